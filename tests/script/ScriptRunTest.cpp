/*
 * Runs script texts step by step against a test world and checks what they print, which world
 * calls they make and at which step. A test loads one or more texts, advances with Step and reads
 * Printed(), world.calls or the script's own counts. Later texts use the globals of earlier ones,
 * which lets MakeGroup prepare a group for several tests. world.calls grows until it is cleared,
 * so a test clears it before the steps it wants to count.
 */
#include "ScriptLogCapture.h"
#include "ScriptTestFixture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class ScriptRunTest : public ScriptFixture {
 protected:
  // Units 1, 2, 3 in the global group g.
  void MakeGroup() {
    for (int key : {3, 1, 2}) world.MakeUnit(key, {float(key), 0, 0});
    Load(
        "GlobalVars( u : object, i : object, g : group, e : group, x : float ) "
        "WorldScript( AddObject(g, GetObject(1)) AddObject(g, GetObject(2)) AddObject(g, GetObject(3)) )");
    Step();
    world.calls.clear();
  }
};

// Sleep(2) begun in a thread's first run lets it go on in its third: steps 1 and 2 print nothing,
// step 3 prints 1.
TEST_F(ScriptRunTest, SleepCountsTheThreadsRuns) {
  Load("Script S()( if() then( KillScript() Sleep(2) ConsoleFloat(1) ) ) WorldScript( S() )");
  EXPECT_EQ(script.GetThreadCount(), 1u);
  Step();  // the WorldScript thread calls S, whose section thread starts at once
  EXPECT_THAT(Printed(), IsEmpty());
  // KillScript took the instance away in step 1, but the section's thread lives on without it.
  EXPECT_EQ(script.GetInstanceCount(), 0u);
  Step();
  EXPECT_THAT(Printed(), IsEmpty());
  Step();
  EXPECT_THAT(Printed(), ElementsAre("1"));
  EXPECT_EQ(script.GetThreadCount(), 1u);
  Step();
  EXPECT_EQ(script.GetThreadCount(), 0u);
}

// Three texts give three threads, and all of them go on in step 3. The first text's thread runs
// after the other two, so it already sees x = 1 and prints last. Sleep(0) does not wait, or z
// would come a step later.
TEST_F(ScriptRunTest, WaitsSeeFreshParameters) {
  Load("GlobalVars( x : float ) WorldScript( SleepUntil(x) ConsoleString(\"go\") )");
  Load("WorldScript( Sleep(2) x = 1 )");
  Load("WorldScript( WaitSegment(3) ConsoleString(\"w\") Sleep(0) ConsoleString(\"z\") )");
  Step(2);
  EXPECT_THAT(Printed(), IsEmpty());
  Step();
  EXPECT_THAT(Printed(), ElementsAre("w", "z", "go"));
}

// Both conditions must hold for S to fire: it prints 0, 1 and 2, then x is 3 and only E goes on. E
// is called after S but prints ahead of it.
TEST_F(ScriptRunTest, SectionsFireEveryStepTheyHold) {
  Load(
      "GlobalVars( x : float ) Script S()( if( IsLess(x, 3) IsLess(-1, x) ) then( ConsoleFloat(x) x = Add(x, 1) ) ) "
      "Script E()( if() then( ConsoleString(\"e\") ) ) WorldScript( S() E() )");
  Step(5);
  EXPECT_THAT(Printed(), ElementsAre("e", "0", "e", "1", "e", "2", "e", "e"));
  EXPECT_EQ(script.GetInstanceCount(), 2u);
}

// S is called by the WorldScript thread before the sections are tested, so it fires in step 1. T
// is called from a section's thread, after that step's tests, and has to wait for step 2.
TEST_F(ScriptRunTest, CallsOfStepTwoAreTestedAtOnceThoseOfStepThreeNextStep) {
  Load(
      "Script T()( if() then( KillScript() ConsoleString(\"T\") ) ) "
      "Script S()( if() then( KillScript() ConsoleString(\"S\") T() ) ) WorldScript( S() )");
  Step();
  EXPECT_THAT(Printed(), ElementsAre("S"));
  EXPECT_EQ(script.GetInstanceCount(), 1u);
  Step();
  EXPECT_THAT(Printed(), ElementsAre("T"));
  EXPECT_EQ(script.GetInstanceCount(), 0u);
}

// KillScript is allowed only in the first run of a section's thread. The WorldScript thread has no
// instance to kill, and S reaches the command after Sleep(1), in a second run; both times the
// commands behind it are dropped.
TEST_F(ScriptRunTest, KillScriptOutsideAFirstRunEndsOnlyItsThread) {
  CScriptLogCapture log;
  Load("WorldScript( ConsoleString(\"a\")\nKillScript() ConsoleString(\"b\") )");
  Load("Script S()( if() then( Sleep(1) KillScript() ConsoleString(\"s\") ) ) WorldScript( S() )");
  Step(3);
  EXPECT_THAT(Printed(), ElementsAre("a"));
  EXPECT_TRUE(
      log.Has("zone script: KillScript command not allowed here; the thread ends (script WorldScript, test, "
              "line 2)"))
      << log.Text();
  EXPECT_TRUE(log.Has("(script !1!S, test, line 1)")) << log.Text();
  // The instance was not killed: it goes on firing.
  EXPECT_EQ(script.GetInstanceCount(), 1u);
}

// Sleep(5) in a loop body does not wait: it ends the pass, so no 0 is printed and the loop takes
// the next object. Afterwards u keeps the last object, 1. ForIf leaves out id 1 and prints 30 and
// 20, and the empty group e gives no pass.
TEST_F(ScriptRunTest, ForWalksLastToFirstAndAWaitCutsOnlyThePass) {
  MakeGroup();
  Load(
      "WorldScript( For(u, g)( ConsoleFloat(GetObjectID(u)) Sleep(5) ConsoleFloat(0) ) ConsoleFloat(GetObjectID(u)) "
      "ForIf(u, g, IsGreater(GetObjectID(u), 1))( ConsoleFloat(Mul(GetObjectID(u), 10)) ) "
      "For(u, e)( ConsoleFloat(99) ) ConsoleString(\"after\") )");
  Step();
  EXPECT_THAT(Printed(), ElementsAre("3", "2", "1", "1", "30", "20", "after"));
  EXPECT_EQ(script.GetTemporaryCount(), 2u);
}

TEST_F(ScriptRunTest, QuantifiersWalkFirstToLast) {
  MakeGroup();
  Load(
      "WorldScript( ConsoleFloat( Sum(i, g, GetFutureX(i, 0)) ) ConsoleFloat(GetObjectID(i)) "
      "ConsoleFloat( Every(i, e, 0) ) ConsoleFloat( Any(i, e, 1) ) ConsoleFloat( Sum(i, g, 2) ) "
      "ConsoleFloat( Every(i, g, IsLess(GetObjectID(i), 3)) ) ConsoleFloat( Any(i, g, IsEqual(GetObjectID(i), 2)) ) "
      "ConsoleFloat( Every(i, g, 1) ) ConsoleFloat( Any(i, g, 0) ) )");
  Step();
  // The condition is evaluated once while the call is prepared (i still
  // empty), then once per element from the first.
  EXPECT_THAT(world.CallsOf("GetFuturePoint"),
              ElementsAre("GetFuturePoint 1 0", "GetFuturePoint 2 0", "GetFuturePoint 3 0"));
  // From the second number on: i still holds the last element, 3; over the empty group Every gives
  // 1 and Any gives 0; Sum adds 2 three times; object 3 fails the Every test, and object 2 meets
  // the Any test.
  EXPECT_THAT(Printed(), ElementsAre("9", "3", "1", "0", "6", "0", "1", "1", "0"));
}

// The body removes the very object the loop stands on. All five passes must still run, from the
// last object to the first.
TEST_F(ScriptRunTest, LoopBodiesThatRemoveObjectsNeitherFreeNorSkip) {
  for (int key = 1; key <= 5; ++key) world.MakeUnit(key);
  world.players[0].sees = {1, 2, 3, 4, 5};
  Load("GlobalVars( u : object ) WorldScript( For(u, PlayerSee(0))( RemoveObjectFromServer(u) ConsoleFloat(1) ) )");
  Step();
  EXPECT_THAT(world.CallsOf("RemoveObject"),
              ElementsAre("RemoveObject 5", "RemoveObject 4", "RemoveObject 3", "RemoveObject 2", "RemoveObject 1"));
  EXPECT_EQ(Printed().size(), 5u);
  EXPECT_EQ(script.GetTemporaryCount(), 2u);
  EXPECT_EQ(script.FindGlobalObject("u")->Get(), nullptr);
}

// The first pass, with u at 3, removes object 1; object 2 still gets its pass and 1 does not.
TEST_F(ScriptRunTest, LoopsSkipObjectsRemovedBeforeTheirTurn) {
  MakeGroup();
  Load("WorldScript( For(u, g)( RemoveObjectFromServer(GetObject(1)) ConsoleFloat(GetObjectID(u)) ) )");
  Step();
  EXPECT_THAT(Printed(), ElementsAre("3", "2"));
}

TEST_F(ScriptRunTest, RemovedObjectsLeaveVariablesAndGroups) {
  MakeGroup();
  Load(
      "Script S( o : object )( if( IsLess(x, 5) ) then( ConsoleFloat(GetObjectID(o)) x = Add(x, 1) Sleep(1) "
      "ConsoleFloat(GetObjectID(o)) ) ) WorldScript( u = GetObject(2) S(GetObject(2)) )");
  Step();
  EXPECT_THAT(Printed(), ElementsAre("2"));
  world.RemoveObject(2);
  EXPECT_EQ(script.FindGlobalObject("u")->Get(), nullptr);
  EXPECT_EQ(script.FindGlobalGroup("g")->Size(), 2);
  // x is 1, so S fires again with its emptied parameter, while the first thread wakes from
  // Sleep(1) with its emptied local; GetObjectID gives 0 for both.
  Step();
  // The waiting thread's local and the instance's parameter are empty now.
  EXPECT_THAT(Printed(), ElementsAre("0", "0"));
}

TEST_F(ScriptRunTest, StepDoesNothingBeforeATextCompiles) {
  EXPECT_FALSE(script.IsRunning());
  EXPECT_FALSE(script.Compile("WorldScript( ConsoleFloat(1) ) Sleep"));
  EXPECT_FALSE(script.IsRunning());
  Step();
  EXPECT_TRUE(world.calls.empty());
  // The failed text's WorldScript block got no thread.
  Load("WorldScript( ConsoleFloat(2) )");
  Step();
  EXPECT_THAT(Printed(), ElementsAre("2"));
}

TEST_F(ScriptRunTest, RestartAndReset) {
  MakeGroup();
  Load(
      "Script S()( if() then( ConsoleString(\"s\") ) ) WorldScript( x = 7 S() CreatePointLight(1, 0, 0, 0, 5, 255, 0, "
      "0) SleepUntil(0) )");
  Step();
  world.calls.clear();
  // Restart drops instances, global values and effects but keeps the compiled blocks, while Reset
  // further down drops blocks and declarations too.
  script.Restart();
  EXPECT_EQ(script.GetInstanceCount(), 0u);
  EXPECT_EQ(script.FindGlobalGroup("g")->Size(), 0);
  EXPECT_EQ(script.GetGlobals().floatValues[0], 0.0f);
  EXPECT_THAT(world.CallsOf("RemoveEffect"), ElementsAre("RemoveEffect 5000"));
  // Both WorldScript blocks start again.
  EXPECT_EQ(script.GetThreadCount(), 2u);
  Step();
  EXPECT_EQ(script.FindGlobalGroup("g")->Size(), 3);
  EXPECT_EQ(script.GetGlobals().floatValues[0], 7.0f);

  script.Reset();
  EXPECT_FALSE(script.IsRunning());
  EXPECT_EQ(script.GetCompileCounter(), 0);
  EXPECT_TRUE(script.GetDeclaredScripts().empty() && script.GetBlocks().empty() && script.GetWorldBlocks().empty());
  EXPECT_EQ(script.GetGlobals().Count(kScriptGroup), 0);
  EXPECT_EQ(script.GetLights().size(), 256u);
  EXPECT_TRUE(world.effects.empty());
}

// 10001 objects give one call more than the limit of 10000 instances, so one is refused. N's
// condition never holds, so its instances pile up without starting threads.
TEST_F(ScriptRunTest, ThreadsAndInstancesAreCapped) {
  CScriptLogCapture log;
  for (int key = 1; key <= 10001; ++key) world.Make(key);
  for (int key = 1; key <= 10001; ++key) script.GetGlobals();
  Load(
      "GlobalVars( u : object, g : group ) Script W()( if() then( KillScript() SleepUntil(0) ) ) "
      "Script N()( if( IsLess(1, 0) ) then() )");
  CScriptObjectGroup& g = *script.FindGlobalGroup("g");
  for (int key = 1; key <= 10001; ++key) g.Insert(world.Lookup(key));
  Load("WorldScript( For(u, g)( N() ) )");
  Step();
  EXPECT_EQ(script.GetInstanceCount(), 10000u);
  EXPECT_TRUE(log.Has("instance of N refused: 10000 instances run already")) << log.Text().substr(0, 300);

  script.Reset();
  // W kills its instance in its first run and leaves a thread on SleepUntil(0), which never ends,
  // so here it is the thread limit that is reached.
  Load("GlobalVars( u : object, g : group ) Script W()( if() then( KillScript() SleepUntil(0) ) )");
  for (int key = 1; key <= 10001; ++key) script.FindGlobalGroup("g")->Insert(world.Lookup(key));
  Load("WorldScript( For(u, g)( W() ) )");
  Step();
  EXPECT_EQ(script.GetThreadCount(), 10000u);
  EXPECT_TRUE(log.Has("thread refused: 10000 threads run already"));
}

TEST_F(ScriptRunTest, LightsMoveAndGoAway) {
  Load("WorldScript( CreatePointLight(4, 0, 0, 0, 10, 255, 51, 0) MovePointLight(4, 10, 5, 1, 2, 1) )");
  // The step that makes the light moves it first.
  Step(3);
  // Colours are divided by 255, so 51 becomes 0.2. MoveEffect gets the offset for one step, not a
  // target: (10, 5, 1) over 2 steps is (5, 2.5, 0.5). The last argument of MovePointLight, 1,
  // takes the light away once the move is over.
  EXPECT_THAT(world.calls, ElementsAre("CreateLightEffect 0 0 0 10 1 0.2 0", "GetEffectPosition 5000",
                                       "MoveEffect 5000 5 2.5 0.5", "MoveEffect 5000 5 2.5 0.5", "RemoveEffect 5000"));
  EXPECT_EQ(script.GetLights()[0].effect, -1);

  // A move over 0 steps stops at the next step; 2.6 steps round to 3, and the
  // light arrives exactly.
  Load(
      "WorldScript( CreatePointLight(1, 0, 0, 0, 10, 0, 0, 0) MovePointLight(1, 3, 3, 3, 0, 1) "
      "CreatePointLight(2, 0, 0, 0, 10, 0, 0, 0) MovePointLight(2, 3, 6, 9, 2.6, 0) )");
  world.calls.clear();
  Step(5);
  // (3, 6, 9) over 3 steps is (1, 2, 3) a step. Light 1, moved over 0 steps, goes without any
  // MoveEffect; light 2 stays because its last argument is 0.
  EXPECT_THAT(world.CallsOf("MoveEffect"),
              ElementsAre("MoveEffect 5002 1 2 3", "MoveEffect 5002 1 2 3", "MoveEffect 5002 1 2 3"));
  EXPECT_THAT(world.CallsOf("RemoveEffect"), ElementsAre("RemoveEffect 5001"));
}

TEST_F(ScriptRunTest, LightSlots) {
  CScriptLogCapture log;
  // The same id twice keeps one light; a free slot before it takes a new one.
  Load(
      "WorldScript( CreatePointLight(1, 0, 0, 0, 1, 0, 0, 0) CreatePointLight(2, 0, 0, 0, 1, 0, 0, 0) "
      "CreatePointLight(1, 0, 0, 0, 1, 0, 0, 0) DeletePointLight(2) DeletePointLight(1.9) "
      "CreatePointLight(3, 0, 0, 0, 1, 0, 0, 0) CreatePointLight(1, 0, 0, 0, 1, 0, 0, 0) )");
  Step();
  // Effects are numbered from 5000 in the order they are made. Creating light 1 again removes 5000
  // and makes 5002; then light 2 goes with 5001, and 1.9 is cut to id 1, which removes 5002.
  EXPECT_THAT(world.CallsOf("RemoveEffect"),
              ElementsAre("RemoveEffect 5000", "RemoveEffect 5001", "RemoveEffect 5002"));
  EXPECT_EQ(script.GetLights()[0].id, 3);
  EXPECT_EQ(script.GetLights()[1].id, 1);
  EXPECT_EQ(script.GetLights()[2].effect, -1);

  // A 257th light is refused.
  CString text = "WorldScript(";
  for (int id = 10; id < 10 + 256; ++id) text += " CreatePointLight(" + std::to_string(id) + ", 0, 0, 0, 1, 0, 0, 0)";
  Load(text + ")");
  world.calls.clear();
  Step();
  // Lights 3 and 1 hold two slots, so 254 of the 256 new ones fit, ids 10 to 263; 264 and 265 are
  // refused.
  EXPECT_EQ(world.CallsOf("CreateLightEffect").size(), 254u);
  EXPECT_TRUE(log.Has("point light 265 refused: all 256 light slots hold lights")) << log.Text();
}

TEST_F(ScriptRunTest, ParticleSourcesLiveTheirLifetime) {
  Load(
      "WorldScript( CreateParticleSource(-1, 0, 0, 0, 1, \"firestar\") CreateParticleSource(-5, 0, 0, 0, 1, "
      "\"Smoke\") CreateParticleSource(7, 1, 2, 3, 2, \"NoSuchType\") MoveParticleSource(-3, 0, 4, 0, 2, 1) )");
  Step();
  EXPECT_THAT(world.CallsOf("CreateParticleEffect"),
              ElementsAre("CreateParticleEffect 8257 0 0 0 1", "CreateParticleEffect 8196 0 0 0 1"));
  // The negative ids -1 and -5 ask for automatic ones, handed out downwards from -2. The unknown
  // type makes no source.
  const std::list<SParticleInfo>& sources = script.GetParticles();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources.front().id, -2);
  EXPECT_EQ(sources.back().id, -3);
  // The smoke moves in two steps and goes at the third; the fire star lives
  // 20 steps and goes at the 21st step that updates it.
  Step(2);
  EXPECT_THAT(world.CallsOf("MoveEffect"), ElementsAre("MoveEffect 5001 0 2 0", "MoveEffect 5001 0 2 0"));
  // 1 + 2 + 17 makes 20 steps, counting the one that made the source, so the fire star is still
  // there.
  Step(17);
  EXPECT_EQ(script.GetParticles().size(), 1u);
  Step();
  EXPECT_TRUE(script.GetParticles().empty());
  EXPECT_THAT(world.CallsOf("RemoveEffect"), ElementsAre("RemoveEffect 5001", "RemoveEffect 5000"));
}

TEST_F(ScriptRunTest, RandomSoundSources) {
  Load(
      "WorldScript( CreateRandomizedFXSource(-1, 10, 20, 1, 5, 50, 10, 10, 2, \"wind\\\\howl.wav\") "
      "CreateRandomizedFXSource(3, 0, 0, 0, 5, 50, 10, 4, 0, \"bird.wav\") )");
  std::vector<int> fired[2];
  for (int step = 1; step <= 31; ++step) {
    world.calls.clear();
    Step();
    for (const CString& line : world.CallsOf("CreateSoundEffect"))
      fired[line.find("bird") != CString::npos].push_back(step);
  }
  // Fires at the first step and then every 10 steps; a longest interval
  // below the shortest takes the shortest.
  EXPECT_THAT(fired[0], ElementsAre(1, 11, 21, 31));
  EXPECT_THAT(fired[1], ElementsAre(1, 11, 21, 31));
  const SFXInfo& source = script.GetSounds().front();
  EXPECT_EQ(source.id, -2);
  EXPECT_EQ(source.countdown, 10);
  // Each firing takes the last sound away and places a new one within the scatter.
  EXPECT_EQ(world.effects.size(), 2u);
}

TEST_F(ScriptRunTest, QuestCompletesAtTheExpectedStep) {
  world.MakeUnit(5);
  world.State(5).hasParams = true;
  world.MakeUnit(9, {3, 3, 0});
  Load("GlobalVars( i : object, Heroes : group ) WorldScript( AddObject(Heroes, GetObject(9)) )");
  Load("WorldScript( QStart(\"q\") QObjKillUnit(\"GetObject(5)\") QObjArea(3) QFinish() )");
  Step(3);  // the quest text compiles in step 1, its first objective waits from step 2
  EXPECT_TRUE(world.CallsOf("SetGameVariable").empty());
  world.State(5).params.dead = true;
  Step();
  // One step closes the first objective with 2 and opens the second with 1.
  EXPECT_THAT(world.CallsOf("SetGameVariable"),
              ElementsAre("SetGameVariable 0 q.q.q.1 2 0", "SetGameVariable 0 q.q.q.2 1 0"));
  world.calls.clear();
  Step();  // the hero is not in area 3 yet
  EXPECT_TRUE(world.calls.empty()) << world.Calls();
  // The round area has its centre at (3, 3), where unit 9 of Heroes stands. The new thread adds it
  // early enough for the waiting objective to see it in the same step.
  Load("WorldScript( AddRoundToArea(3, 3, 3, 1) )");
  Step();
  EXPECT_THAT(world.CallsOf("SetGameVariable"), ElementsAre("SetGameVariable 0 q.q.q.2 2 0"));
  EXPECT_TRUE(world.CallsOf("QuestComplete").empty());
  world.calls.clear();
  Step();
  EXPECT_THAT(world.calls, ElementsAre("QuestComplete 0 q", "SetGameVariable 0 q.q.q 2 0"));
  EXPECT_EQ(script.GetInstanceCount(), 0u);

  // No objectives: the quest completes at the next step.
  Load("WorldScript( QStart(\"e\") QFinish() )");
  world.calls.clear();
  Step();
  EXPECT_TRUE(world.CallsOf("QuestComplete").empty());
  Step();
  EXPECT_THAT(world.CallsOf("QuestComplete"), ElementsAre("QuestComplete 0 e"));
}

}  // namespace

namespace {

// A world whose operations step or reset the script that calls them, as a
// zone change started from a command would.
class CReenteringWorld : public CScriptTestWorld {
 public:
  // Not owned, and has to be set before the first step, as the overrides below call through it.
  CScript* script = nullptr;
  void RecalcMercBriefings() override {
    CScriptTestWorld::RecalcMercBriefings();
    script->RunThreads();
  }
  void RedeployParty(int player) override {
    CScriptTestWorld::RedeployParty(player);
    script->Reset();
  }
  void FixItems() override {
    CScriptTestWorld::FixItems();
    script->Restart();
  }
};

TEST(ScriptReentryTest, StepsAndResetsAskedForDuringAStepWait) {
  CScriptLogCapture log;
  CReenteringWorld world;
  CScript script(world, "zone");
  world.script = &script;
  // The world calls ask for a step, a restart and a reset, all inside one step. A restart done at
  // once would clear n and begin the block anew, and a reset would end the thread before it prints
  // 3.
  ASSERT_TRUE(
      script.Compile("GlobalVars( n : float ) WorldScript( RecalcMercBriefings() n = 1 FixItems() n = 2 "
                     "ConsoleFloat(n) RedeployParty(0) ConsoleFloat(3) )"));
  script.RunThreads();
  EXPECT_TRUE(log.Has("a step asked for inside a step is ignored")) << log.Text();
  // The restart and the reset came after the step: the thread ran to its end.
  EXPECT_TRUE(world.Called("Console 2"));
  EXPECT_TRUE(world.Called("Console 3"));
  EXPECT_FALSE(script.IsRunning());
  EXPECT_EQ(script.GetThreadCount(), 0u);
}

}  // namespace
