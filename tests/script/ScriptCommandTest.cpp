/*
 * Checks script commands and functions through a test world that records the calls it gets. A
 * first script fills the globals u, o, l and g, and later one-line texts compiled into the same
 * script refer to them. Run compiles and steps such a text and joins the recorded calls; Value
 * wraps an expression in ConsoleFloat, passes it to Run and cuts out the printed number. Flags and
 * areas show up as state, so they are read from the objects or the script. What one table row
 * changes remains for the next.
 */
#include <cmath>

#include "ScriptLogCapture.h"
#include "ScriptTestFixture.h"
#include "foundation/BaseManager.h"

using testing::ElementsAre;

namespace {

// Unit 7 at (1, 2, 3), plain object 8 at (4, 6, 6), lever 9, in the globals
// u, o and l; group g holds 7 and 8.
class ScriptCommandTest : public ScriptFixture {
 protected:
  // Globals get their values when the WorldScript runs, not when it compiles, so the constructor
  // must load and then step before a test may use them. The objects have to exist before that step
  // because GetObject looks them up then.
  ScriptCommandTest() {
    world.MakeUnit(7, {1, 2, 3});
    world.Make(8, 1, {4, 6, 6});
    world.Make(9, 93);
    world.knownNames = {"sword", "fire", "q", "zone2.mob"};
    Load(
        "GlobalVars( u : object, o : object, l : object, g : group, h : group, i : object ) "
        "WorldScript( u = GetObject(7) o = GetObject(8) l = GetObject(9) AddObject(g, u) AddObject(g, o) )");
    Step();
    world.calls.clear();
  }

  void SPlayerSetup() {
    CScriptTestWorld::SPlayer& p = world.players[0];
    p.money = 120;
    p.loot = 6;
    p.danger = 2;
    p.living = 3;
    p.partyUnits = {7, 8};
    p.sees = {7};
    p.questItems = {12};
    p.variables["v"] = 1.5f;
    world.leaderId = 7;
    // Shares one member with group g, which holds 7 and 8: GroupAdd yields 7, 8 and 9 (size 3),
    // GroupSub leaves 7 and GroupCross leaves 8 (size 1).
    world.State(7).seen = {8, 9};
    // Stored relations 0, 1 and 2 read as 1, 0 and -1 in a script, so this 1 comes back as 0 from
    // GetDiplomacy(3, 1).
    world.diplomacy[3][1] = 1;
  }

  // The calls one command makes, joined by "|".
  CString Run(const CString& command) {
    world.calls.clear();
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void and this one
    // returns the calls.
    EXPECT_TRUE(script.Compile("WorldScript( " + command + " )")) << command << ": " << script.FormatError();
    Step();
    CString out;
    for (const CString& line : world.calls) out += (out.empty() ? "" : "|") + line;
    return out;
  }
  // What a float function gives, as ConsoleFloat prints it.
  CString Value(const CString& expression) {
    CString calls = Run("ConsoleFloat( " + expression + " )");
    // The search goes from the end because lookups made by the expression are recorded first:
    // FindObject 99|Console 1e+30 gives 1e+30. The 8 added below is the length of the search text
    // with its trailing space.
    size_t at = calls.rfind("Console ");
    return at == CString::npos ? "?" : calls.substr(at + 8);
  }
};

// The expected text fixes both the arguments and the order of the calls. Lookups made for
// arguments come first, as in FindObject 99|CommandFollow 7 -, where the dash is the empty target
// that Follow passes on and Attack does not.
TEST_F(ScriptCommandTest, CommandsCallTheWorld) {
  // Some rows pin down derived values. RotateTo(u, 5, 5) from (1, 2, 3) gives 4 3 -3, the target
  // at height 0 minus the position. SetScience packs its last four arguments 1, 0, 1, 1 as bits,
  // lowest first: 1 + 4 + 8 = 13. SetDiplomacy maps positive, zero and negative to 0, 1 and 2.
  // SetEnemy(u, 33) gives mask 2, since 33 modulo 32 is 1.
  struct {
    // Commands in one text run left to right. GodMode cuts 2.7 to 2 and GiveIntelligence cuts -3.5
    // to -3, toward zero, but SetWaterLevel turns 1.6 into 2.
    const char* command;
    // Empty means the command must not reach the world. In a row with several commands a missing
    // entry says the same, as for InvokeAlarm with 5 and -1.
    const char* calls;
  } cases[] = {
      // Unit orders; objects that are not units, and empty targets, do nothing.
      {"MoveToPoint(u, 1.5, 2)", "CommandMove 7 1.5 2 0"},
      {"MoveToPoint(o, 1, 2)", ""},
      {"MoveToObject(u, o)", "CommandMove 7 4 6 0"},
      {"MoveToObject(u, GetObject(99))", "FindObject 99"},
      {"RotateTo(u, 5, 5)", "CommandTurn 7 4 3 -3"},
      {"Follow(u, GetObject(99))", "FindObject 99|CommandFollow 7 -"},
      {"Attack(u, o)", "CommandAttack 7 8"},
      {"Attack(u, GetObject(99))", "FindObject 99"},
      {"Cast(u, 1, 2)", "GetCellHeight 1 2|CommandUseAt 7 0 1 2 0.5"},
      {"Lie(u) Crawl(u) Stand(u) Walk(u) Run(u)",
       "SetMoveMode 7 0|SetMoveMode 7 1|SetMoveMode 7 2|SetMoveMode 7 2|SetMoveMode 7 3"},
      {"Rest(u)", "Hold 7"},
      {"Idle(u)", "ClearMotivations 7|StopAction 7"},
      {"Guard(u, 1, 2, 3) Sentry(u, 4, 5) ResetTarget(u)", "MakeGuard 7 1 2 3|MakeSentry 7 4 5|ReapplyLogic 7"},
      {"PlayAnimation(u, \"wave\")", "PlayAnimation 7 wave"},
      {"KillUnit(o)", "ReceiveAttack 8 1 1 3.40282e+36 3.40282e+36 1 6"},
      {"InflictDamage(u, 12)", "UnitReceiveAttack 7 0 1 100 12 1 1"},
      {"InflictDamage(o, 12)", ""},
      // Motivations.
      {"UMClear(u) UMSentry(u, 1, 2) UMGuard(u, 1, 2, 3) UMGuardEx(u, 1, 2, 3, 4)",
       "ClearMotivations 7|PushUMSentry 7 1 2|PushUMGuard 7 1 2 3 -1|PushUMGuard 7 1 2 3 4"},
      {"UMPatrol(u) UMPatrolClear(u)", "PushUMPatrol 7|ClearPatrolPoints 7"},
      {"UMPatrolAddPoint(u, 1.3, 2.25)", "AddPatrolPoint 7 1.75 2.25 0"},
      {"UMPatrolAddPointLook(u, 90, 5, 1)", "AddPatrolLookOrder 7 90 5 1065353216 0"},
      {"UMStandard(u)", "PushUMAggression 7|PushUMSuspection 7|PushUMCorpseWatcher 7"},
      {"UMAggression(u) UMRevenge(u) UMSuspection(u) UMCorpseWatcher(u) UMPlayer(u)",
       "PushUMAggression 7|PushUMRevenge 7|PushUMSuspection 7|PushUMCorpseWatcher 7|PushUMPlayer 7"},
      {"UMFear(u, 0.5) UMFear(u, 0) UMFollow(u, o)", "PushUMFear 7 1|PushUMFear 7 0|PushUMFollow 7 8"},
      {"UMAg(u, 2)",
       "RemoveMotivationOfType 7 3|RemoveMotivationOfType 7 4|RemoveMotivationOfType 7 5|RemoveMotivationOfType 7 "
       "7|PushUMRevenge 7|PushUMFear 7 0|PushUMSuspection 7|PushUMCorpseWatcher 7"},
      {"UMAg(u, 0.4)",
       "RemoveMotivationOfType 7 3|RemoveMotivationOfType 7 4|RemoveMotivationOfType 7 5|RemoveMotivationOfType 7 "
       "7|PushUMFear 7 1|PushUMSuspection 7|PushUMCorpseWatcher 7"},
      {"UMAg(u, 5)",
       "RemoveMotivationOfType 7 3|RemoveMotivationOfType 7 4|RemoveMotivationOfType 7 5|RemoveMotivationOfType 7 7"},
      // Sides, players and alarms; sides outside their range are ignored.
      {"SetPlayer(u, 3)", "GetHostileMask 3|SetEnemyMask 7 2048|SetSide 7 3"},
      {"SetPlayer(u, 32) SetPlayer(u, -1)", ""},
      {"SetEnemy(u, 33) SetEnemy(u, -1)", "AddEnemyMask 7 2"},
      {"SetDiplomacy(1, 2, 0.5) SetDiplomacy(1, 2, 0) SetDiplomacy(1, 2, -0.5)",
       "SetDiplomacy 1 2 0|SetDiplomacy 1 2 1|SetDiplomacy 1 2 2"},
      {"AddUnitUnderControl(0, u) AddUnitUnderControl(5, u) RemoveUnitFromControl(3, u)",
       "HasPlayer 0|SetUnitPlayer 7 0|HasPlayer 5|SetUnitPlayer 7 -1"},
      {"GodMode(0, 2.7)", "SetGodMode 0 2"},
      {"InvokeAlarm(0, 1, 2) InvokeAlarm(5, 1, 2) InvokeAlarm(-1, 1, 2)", "InvokeAlarm 0 1 2"},
      {"SendEvent(1, 2) SendStringEvent(3, \"t\")", "SendEvent 1 2|SendStringEvent 3 t"},
      {"GameOver() GameOverMsg(\"a\", \"b\")", "GameOver|GameOverWithText a b"},
      // Effects and presentation.
      {"CreateFX(1, 2, 3, 4, 5, \"a\\\\b.wav\")", "CreateSoundEffect a\\\\b.wav 1 2 3 4 5 0"},
      {"CreateFXSource(-1, 1, 2, 3, 4, 5, \"s.wav\")", "CreateSoundEffect s.wav 1 2 3 4 5 1"},
      {"CreateLightning(-1, 1, 2, 3, 4, 5, 6, 7)", "CreateLightningEffect 1 2 3 4 5 6 7"},
      {"SetWind(1, 0, 0, 2)", "SetWind 1 0 0 2"},
      {"SetBackGroundColor(255, 128, 0)", "SetBackgroundColour 255 128 0"},
      {"SetWaterLevel(1.6, 3, 0)", "SetWaterLevel 2 3 1"},
      {"RunWorldTime(6) FixWorldTime(12)", "SetHourLength -1|SetTimeOfDay 6|SetHourLength 0|SetTimeOfDay 12"},
      {"AddMob(\"zone2.mob\") PlayCamera(\"intro.cam\") PlayMovie(\"a.bik\") PlayMusic(0, \"t\")",
       "LoadMap zone2.mob|PlayCamera intro.cam|PlayMovie a.bik|PlayMusic 0 t"},
      {"LeaveToZone(1, \"zone2\", 3.7) LeaveToZone(0, \"..\\\\x\", 1)", "GoToZone 1 zone2 3"},
      {"ConsoleFloat(0.1) ConsoleFloat(10000000000) ConsoleFloat(-2.5) ConsoleString(\"x y\")",
       "Console 0.1|Console 1e+10|Console -2.5|Console x y"},
      // Objects.
      {"AddUnitToServer(\"n\", \"k\", \"t\", 1, 2, 3)", "AddUnitToServer n k t 1 2 3"},
      {"RemoveUnitFromServer(GetObject(99))", "FindObject 99"},
      {"SetCP(o, 1, 2, 3) SetCPFast(u, 4, 5, 6)", "SetObjectPosition 8 1 2 3 1|SetObjectPosition 7 4 5 6 0"},
      {"EnableLever(l, 1) EnableLever(l, 0) EnableLever(o, 1)", "EnableLever 9 1|EnableLever 9 0"},
      {"SwitchLeverState(l, 2.9) SwitchLeverStateEx(l, 1, 3.5)", "SwitchLever 9 2 -1|SwitchLever 9 1 3.5"},
      {"SetScience(l, 1.9, 2, 1, 0, 1, 1)", "SetLeverScience 9 1 2 13"},
      // Game state, items and quests.
      {"GSSetVar(0, \"v\", 2) GSSetVarMax(0, \"v\", 1) GSDelVar(0, \"v\")",
       "SetGameVariable 0 v 2 0|SetGameVariable 0 v 1 1|DeleteGameVariable 0 v"},
      {"GiveItem(0, \"sword\") GiveQuestItem(0, \"sword\") EraseQuestItem(0, 5.9)",
       "GiveItem 0 sword|GiveItem 0 sword|EraseQuestItem 0 5"},
      {"GiveUnitQuestItem(u, \"sword\") RemoveQuestItem(u, 3) GiveUnitSpell(u, \"fire\")",
       "GiveUnitQuestItem 7 sword|RemoveUnitQuestItem 7 3|GiveUnitSpell 7 fire"},
      {"GiveMoney(0, 10.7)", "GiveMoney 0 10"},
      {"CastSpellPoint(\"fire\", 1, 2, 3, 4)", "CastSpell fire 1 2 0 - 3 4 0"},
      {"CastSpellUnit(\"fire\", 1, 2, u) CastSpellUnit(\"fire\", 1, 2, GetObject(99))",
       "CastSpell fire 1 2 0 7 1 2 3|FindObject 99"},
      {"GiveSkill(u, \"Science\", 2) GiveSkill(u, \"STEALTH\", 3.9) GiveSkill(u, \"cooking\", 1)",
       "RaiseSkill 7 0 0 2|RaiseSkill 7 1 6 3"},
      {"GiveStrength(u, 1) GiveDexterity(u, 2) GiveIntelligence(u, -3.5)",
       "RaiseAttribute 7 0 1|RaiseAttribute 7 1 2|RaiseAttribute 7 2 -3"},
      {"QuestComplete(0, \"q\") FixItems()", "QuestComplete 0 q|FixItems"},
      // Parties: "P::N" names member N of party P.
      {"AddUnitToParty(0, \"P::N\", \"k\") AddUnitToParty(0, \"N\", \"k\") RemoveUnitFromParty(0, \"a::b::c\")",
       "AddUnitToParty 0 [P] N k|AddUnitToParty 0 [] N k|RemoveUnitFromParty 0 [a] b::c"},
      {"CreateParty(0, \"p\") RemoveParty(0, \"p\") SetCurrentParty(0, \"p\")",
       "CreateParty 0 p|RemoveParty 0 p|SetCurrentParty 0 p"},
      {"CopyStats(0, \"A::x\", \"y\") CopyItems(0, \"x\", \"B::y\")", "CopyStats 0 [A] x [] y|CopyItems 0 [] x [B] y"},
      {"AddLoot(0, \"a\", \"b\") CopyLoot(0, \"b\", \"a\") RedeployParty(0) RecalcMercBriefings()",
       "AddLoot 0 a b|CopyLoot 0 b a|RedeployParty 0|RecalcMercBriefings"},
      // Accepted, without effect.
      {"SetSunLight(1, 2, 3, 4, 5, 6, 7, 8, 9) StartAnimation(u, \"a\") SetDirectionToObject(1) WaitEndAnimation() "
       "SetCameraPosition(1, 2, 3) SetCameraOrientation(1) PlayFX(1, 2, 3, 4, \"a\") ShowBitmap(1, \"a\") "
       "SetSpellAggression(u, 1) ShowCredits(\"a\") SetPlayerAggression(1, 2)",
       ""},
  };
  world.cellHeight = 0.5f;
  for (const auto& c : cases) EXPECT_EQ(Run(c.command), c.calls) << c.command;
}

TEST_F(ScriptCommandTest, FlagsOfObjects) {
  // The mask 0x890000 covers 0x800000, 0x80000 and 0x10000. HideObject and ActivateTrap set the
  // lower two on object 8, together 0x90000. BlockUnit must leave 0x800000 clear there because 8
  // is no unit; on unit 7 it sets that bit.
  Run("HideObject(o, 1) ActivateTrap(o, 2) BlockUnit(u, 1) BlockUnit(o, 1)");
  EXPECT_EQ(world.Lookup(8)->GetFlags() & 0x890000u, 0x90000u);
  EXPECT_EQ(world.Lookup(7)->GetFlags() & 0x800000u, 0x800000u);
  Run("HideObject(o, 0) ActivateTrap(o, 0) BlockUnit(u, 0)");
  EXPECT_EQ(world.Lookup(8)->GetFlags() & 0x890000u, 0u);
  EXPECT_EQ(world.Lookup(7)->GetFlags() & 0x800000u, 0u);
}

// Unknown names and names that would leave their folder do nothing and are
// logged with the script, its source and the line.
TEST_F(ScriptCommandTest, RefusedNamesAreLogged) {
  CScriptLogCapture log;
  // The calls column separates two kinds of refusal. An unknown name still reaches the world
  // before the message is logged; a refused path is stopped earlier, so the column is empty. Even
  // a plain folder is too much for a map, though zone2.mob alone is known.
  struct {
    const char* command;
    const char* calls;
    const char* logged;
  } cases[] = {
      {"GiveItem(0, \"rock\")", "GiveItem 0 rock", "unknown item \"rock\""},
      {"GiveUnitQuestItem(u, \"rock\")", "GiveUnitQuestItem 7 rock", "unknown item \"rock\""},
      {"GiveUnitSpell(u, \"zap\")", "GiveUnitSpell 7 zap", "unknown spell \"zap\""},
      {"CastSpellPoint(\"zap\", 1, 2, 3, 4)", "CastSpell zap 1 2 0 - 3 4 0", "unknown spell \"zap\""},
      {"QuestComplete(0, \"nq\")", "QuestComplete 0 nq", "unknown quest \"nq\""},
      {"AddMob(\"nomap\")", "LoadMap nomap", "unknown map \"nomap\""},
      {"AddMob(\"..\\\\zone2.mob\")", "", "file name refused: \"..\\\\zone2.mob\""},
      {"AddMob(\"maps\\\\zone2.mob\")", "", "file name refused: \"maps\\\\zone2.mob\""},
      {"PlayMovie(\"../../x.bik\")", "", "file name refused: \"../../x.bik\""},
      {"PlayCamera(\"C:\\\\x.cam\")", "", "file name refused: \"C:\\\\x.cam\""},
      {"CreateFX(1, 2, 3, 4, 5, \"..\\\\x.wav\")", "", "sound name refused: \"..\\\\x.wav\""},
      {"CreateFXSource(1, 1, 2, 3, 4, 5, \"/x.wav\")", "", "sound name refused: \"/x.wav\""},
  };
  for (const auto& c : cases) {
    // Keeps a message of an earlier row from satisfying this one.
    log.Clear();
    EXPECT_EQ(Run(c.command), c.calls) << c.command;
    EXPECT_TRUE(log.Has(c.logged)) << c.command << ": " << log.Text();
    EXPECT_TRUE(log.Has("(script WorldScript, text, line 1)")) << log.Text();
  }
}

TEST_F(ScriptCommandTest, FloatFunctions) {
  world.State(7).hasParams = true;
  world.State(7).params = {10, 20, 3, 4, false};
  // Bit 1 is set in both masks. IsEnemy(u, 33) finds it, as 33 modulo 32 is 1, while side 2 asks
  // for bit 2, which is clear. The low five bits of -31 are also 1, so its expected 0 shows that
  // negative sides are refused and do not wrap.
  world.State(7).masks[0] = world.State(7).masks[1] = 2;
  world.State(7).aiClass = 4;
  world.State(7).player = 2;
  world.State(9).leverState = 2;
  world.diplomacy[1][2] = 2;
  world.diplomacy[2][1] = 0;
  // The alarm number is rounded, so IsAlarm(0.6) finds alarm 1. Numbers outside the table, such as
  // 5 and -1, answer 0.
  world.alarms[1] = {true, 77, 1.5f, 2.5f};
  // With a dt of 2.5 the frame asked for below is 12.5, which becomes 12.
  world.frame = 10;
  // GetZ adds the ground to the object's own height, and its source differs by kind: unit 7 gives
  // 3 + 5 = 8 from this value, object 8 gives 6 + 0.25 = 6.25 from cellHeight.
  world.unitGround = 5;
  world.cellHeight = 0.25f;
  world.surfaceHeight = 0.75f;
  world.liquid = true;
  world.night = 0.5f;
  world.worldTime = 13.5f;
  SPlayerSetup();
  // Two bits at once: 0x800000, the one BlockUnit sets, makes IsUnitBlocked(u) 1, and 0x100000
  // makes WasLooted(u) 1.
  world.Lookup(7)->m_Flags |= 0x900000;

  // The global i stays unassigned throughout the table and stands for an empty object. It mostly
  // yields 0, but distances give 1e+30, which keeps a condition like IsLess(distance, 7) false,
  // and WasLooted gives 1.
  struct {
    // GetObjectByID skips leading blanks and stops at the first character that is no digit, so "
    // 8x" finds 8; a number too large for an ID finds nothing.
    const char* expression;
    const char* value;
  } cases[] = {
      {"IsLess(1, 2)", "1"},
      {"IsGreater(1, 1)", "0"},
      {"IsEqual(2, 2)", "1"},
      {"Not(0.5)", "0"},
      {"Not(0)", "1"},
      {"IsEqualString(\"a\", \"A\")", "0"},
      {"IsEqualString(\"a b\", \"a b\")", "1"},
      {"Add(1, 2)", "3"},
      {"Sub(1, 2)", "-1"},
      {"Mul(2, 3)", "6"},
      {"Div(1, 4)", "0.25"},
      {"Div(1, 0)", "inf"},
      {"HP(u)", "10"},
      {"MaxHP(u)", "20"},
      {"Mana(u)", "3"},
      {"MaxMana(u)", "4"},
      {"HP(o)", "0"},
      {"IsAlive(u)", "1"},
      {"IsDead(u)", "0"},
      {"IsAlive(o)", "0"},
      {"IsDead(o)", "0"},
      {"DistanceUnitUnit(u, o)", "5"},
      {"DistanceUnitUnit(u, GetObject(99))", "1e+30"},
      {"IsLess(DistanceUnitUnit(i, u), 7)", "0"},
      {"DistanceUnitPoint(u, 4, 6)", "5"},
      {"DistanceUnitPoint(i, 4, 6)", "1e+30"},
      {"GetX(u)", "1"},
      {"GetY(o)", "6"},
      {"GetX(i)", "0"},
      {"GetZ(u)", "8"},
      {"GetZ(o)", "6.25"},
      {"GetZ(i)", "0"},
      {"GroupSize(g)", "2"},
      {"GroupHas(g, u)", "1"},
      {"GroupHas(g, l)", "0"},
      {"GetDiplomacy(1, 2)", "-1"},
      {"GetDiplomacy(2, 1)", "1"},
      {"GetDiplomacy(3, 1)", "0"},
      {"IsEnemy(u, 33)", "1"},
      {"IsEnemy(u, 2)", "0"},
      {"IsEnemy(u, -31)", "0"},
      {"IsEnemy(o, 1)", "0"},
      {"GetPlayer(u)", "2"},
      {"GetPlayer(o)", "0"},
      {"GetObjectID(u)", "7"},
      {"GetObjectID(i)", "0"},
      {"IsAlarm(1)", "1"},
      {"IsAlarm(0.6)", "1"},
      {"IsAlarm(2)", "0"},
      {"IsAlarm(5)", "0"},
      {"IsAlarm(-1)", "0"},
      {"AlarmTime(1)", "77"},
      {"AlarmPosX(1)", "1.5"},
      {"AlarmPosY(1)", "2.5"},
      {"AlarmTime(7)", "0"},
      {"HaveItem(0, 12.7)", "1"},
      {"HaveItem(0, 13)", "0"},
      {"HaveItem(3, 12)", "0"},
      {"GSGetVar(0, \"v\")", "1.5"},
      {"GSGetVar(5, \"v\")", "0"},
      {"GetAIClass(u)", "4"},
      {"GetAIClass(o)", "-1"},
      {"GetLeverState(l)", "2"},
      {"GetLeverState(o)", "0"},
      {"IsUnitInWater(u)", "1"},
      {"IsUnitInWater(i)", "0"},
      {"IsCameraPlaying()", "0"},
      {"IsNight()", "0.5"},
      {"IsPlayerInDanger(0)", "1"},
      {"IsPlayerInSafety(0)", "0"},
      {"IsPlayerInSafety(4)", "0"},
      {"GetWorldTime()", "13.5"},
      {"IsInSquare(1, 2, 0, 0, 1, 2)", "1"},
      {"IsInSquare(1, 2, 2, 0, 1, 3)", "0"},
      {"UnitInSquare(u, 0, 0, 1, 2)", "1"},
      {"UnitInSquare(u, 0, 0, 0.5, 2)", "0"},
      {"UnitInSquare(i, 0, 0, 1, 2)", "0"},
      {"GetZValue(1, 2)", "0.25"},
      {"GetBSZValue(1, 2)", "0.75"},
      {"GetFutureX(u, 2.5)", "2"},
      {"GetFutureY(u, 0)", "4"},
      {"GetFutureX(i, 0)", "0"},
      {"GetMercsNumber(0)", "2"},
      {"GetMercsNumber(4)", "0"},
      {"GetLootItemsCount(0)", "6"},
      {"GetMoney(0)", "120"},
      {"GetMoney(4)", "0"},
      {"WasLooted(u)", "1"},
      {"WasLooted(o)", "0"},
      {"WasLooted(i)", "1"},
      {"IsUnitBlocked(u)", "1"},
      {"IsUnitBlocked(i)", "0"},
      {"IsUnitVisible(u)", "1"},
      {"IsUnitVisible(o)", "0"},
      {"GetObjectID(GetObject(8.9))", "8"},
      {"GetObjectID(GetObjectByID(\"  8x\"))", "8"},
      {"GetObjectID(GetObjectByID(\"99999999999999\"))", "0"},
      {"GetObjectID(GetUnitOfPlayer(0, 0.6))", "8"},
      {"GetObjectID(GetUnitOfPlayer(0, 5))", "0"},
      {"GetObjectID(GetLeader())", "7"},
      {"GroupSize(GroupAdd(g, UnitSee(u)))", "3"},
      {"GroupSize(GroupSub(g, UnitSee(u)))", "1"},
      {"GroupSize(GroupCross(g, UnitSee(u)))", "1"},
      {"GroupSize(UnitSee(o))", "0"},
      {"GroupSize(GroupSee(g))", "2"},
      {"GroupSize(GetPlayerUnits(2))", "1"},
      {"GroupSize(PlayerSee(0))", "1"},
      {"GroupSize(PlayerSee(3))", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.expression), c.value) << c.expression;
  // The frame asked for is the current one plus dt, rounded.
  EXPECT_EQ(Run("ConsoleFloat( GetFutureY(u, 2.5) )"), "GetFrameNumber|GetFuturePoint 7 12|Console 4");

  // A name's key finds its object.
  world.Make(NameToKey("hero"));
  // Runs after the table because it fills i, which the rows above need empty. HERO finds the
  // object made for hero, so a key ignores case.
  Run("i = GetObjectByName(\"HERO\")");
  ASSERT_NE(script.FindGlobalObject("i")->Get(), nullptr);
  EXPECT_EQ(script.FindGlobalObject("i")->Get()->GetKey(), NameToKey("hero"));
}

TEST_F(ScriptCommandTest, RandomStaysBelowItsBound) {
  // Random scales a 32-bit value to its bound: 0x80000000 is half the range, so Random(10) gives
  // 5. 0xFFFFFFFF is the critical one, as it rounds up to 2^32 in a float and a plain float
  // division would reach the bound itself.
  world.forcedRandom = {0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0};
  EXPECT_EQ(Value("Random(16777216)"), "1.67772e+07");
  EXPECT_EQ(Value("Random(10)"), "5");
  world.forcedRandom = {0xFFFFFFFFu};
  // The printed six digits cannot tell 16777215 from 16777216, so the script itself compares.
  // 16777215 is the nearest float below that bound of 2^24.
  Run("ConsoleFloat( IsLess( Random(16777216), 16777216 ) )");
  EXPECT_TRUE(world.Called("Console 1"));
  world.forcedRandom = {0xFFFFFFFFu};
  Run("ConsoleFloat( IsGreater( Random(-16777216), -16777216 ) )");
  EXPECT_TRUE(world.Called("Console 1"));
  EXPECT_EQ(Value("Random(0)"), "0");
}

TEST_F(ScriptCommandTest, AreasAreMadeByAsking) {
  // Asking for an unknown area answers 0 and also adds an empty area with that id.
  EXPECT_EQ(Value("IsInArea(9, 0, 0)"), "0");
  ASSERT_EQ(script.GetAreas().size(), 1u);
  EXPECT_EQ(script.GetAreas()[0].id, 9);
  EXPECT_TRUE(script.GetAreas()[0].elements.empty());
  // The id 2.4 lands in area 2, which thus has a rectangle and a circle. The rectangle includes
  // its corner (2, 2); the circle holds (10, 10.5) at distance 0.5 but not (10, 11) at exactly its
  // radius. Area 3 has reversed x bounds, 5 to 4, which are not swapped, so 4.5 lies outside.
  Run("AddRectToArea(2.4, 0, 0, 2, 2) AddRoundToArea(2, 10, 10, 1) AddRectToArea(3, 5, 5, 4, 6)");
  EXPECT_EQ(Value("IsInArea(2, 2, 2)"), "1");
  EXPECT_EQ(Value("IsInArea(2, 10, 10.5)"), "1");
  EXPECT_EQ(Value("IsInArea(2, 10, 11)"), "0");
  EXPECT_EQ(Value("IsInArea(3, 4.5, 5.5)"), "0");
  Run("DeleteArea(2)");
  EXPECT_EQ(Value("IsInArea(2, 2, 2)"), "0");
  // Areas 9 and 3, plus area 2, which is present after the question above despite its deletion.
  EXPECT_EQ(script.GetAreas().size(), 3u);
}

}  // namespace
