/*
 * Saves running scripts to a memory stream, loads them into fresh scripts and checks that they go
 * on as an unsaved twin does. SRun pairs a world with a replaceable script, so the world outlives
 * the reload and decides which effects and objects still exist. CBlockWriter writes the save
 * format by hand, field by field, so that single fields can be made wrong. Two tables then split
 * the damage: faults that Load refuses, leaving the script reset, and faults that it lets through,
 * which end the thread once the command runs.
 */
#include <functional>

#include "ScriptLogCapture.h"
#include "ScriptTestFixture.h"
#include "foundation/MemorySave.h"

using testing::ElementsAre;

namespace {

// Every kind of state a script holds: globals of each type, instances with
// each parameter type, a thread asleep in nested loops, areas and effects.
const char* const kScenario =
    "GlobalVars( n : float, s : string, u : object, v : object, g : group, h : group )\n"
    "Script Watch( who : object, label : string, k : float, pack : group )( if( IsLess(k, 100) ) then(\n"
    "  ConsoleString(label) ConsoleFloat(Add(k, GetObjectID(who))) ConsoleFloat(GroupSize(pack))\n"
    "  For(v, pack)( ConsoleFloat(Mul(GetObjectID(v), 10)) ) ) )\n"
    "Script Once()( if( Not(GroupHas(g, GetObject(2))) ) then( KillScript() ConsoleString(\"once\") ) )\n"
    "WorldScript(\n"
    "  AddObject(g, GetObject(1)) AddObject(g, GetObject(2)) AddObject(g, GetObject(3))\n"
    "  AddRectToArea(4, 0, 0, 10, 10) AddRoundToArea(5, 1, 1, 2)\n"
    "  CreatePointLight(1, 0, 0, 0, 5, 255, 255, 255) MovePointLight(1, 10, 0, 0, 10, 1)\n"
    "  CreateParticleSource(-1, 1, 1, 1, 1, \"Sparks\") MoveParticleSource(-2, 5, 5, 5, 8, 0)\n"
    "  CreateRandomizedFXSource(-1, 0, 0, 0, 5, 50, 3, 7, 2, \"wind.wav\") CreateFXSource(2, 1, 2, 3, 4, 5, "
    "\"fire.wav\")\n"
    "  CreateLightning(-1, 0, 0, 0, 1, 1, 1, 2)\n"
    "  Watch(GetObject(2), \"w\", 7, g) Once()\n"
    "  s = \"text\" u = GetObject(3) h = GroupAdd(g, g)\n"
    "  For(u, g)( For(v, g)( n = Add(n, 1) ) Sleep(1) ConsoleFloat(n) )\n"
    "  Sleep(3) ConsoleFloat(n) ConsoleString(s) ConsoleFloat(Random(100)) ConsoleFloat(GetObjectID(u))\n"
    "  For(u, h)( ConsoleFloat(GetObjectID(u)) ) ConsoleFloat(IsInArea(5, 1, 2)) DeleteLightning(-2) )\n";

struct SRun {
  // Declared first, because the script is built on this world and has to be destroyed before it.
  CScriptTestWorld world;
  std::unique_ptr<CScript> script = std::make_unique<CScript>(world, "zone");
  SRun() {
    // The world gets a bare pointer, so the list has to be set again whenever the script is
    // replaced, as Reload does.
    world.scripts = {script.get()};
    world.AddPlayer(0);
    for (int key = 1; key <= 3; ++key) world.MakeUnit(key, {float(key), 0, 0});
  }
  void Step(int n) {
    for (int i = 0; i < n; ++i) script->RunThreads();
  }
  CMemorySave Save() {
    CMemorySave stream;
    script->Save(stream);
    // Rewound, so that Load starts at the first byte.
    stream.Seek(0);
    return stream;
  }
  // A fresh script in place of the old one, loaded from the stream.
  int Reload(CMemorySave& stream) {
    script = std::make_unique<CScript>(world, "zone");
    world.scripts = {script.get()};
    return script->Load(stream);
  }
};

bool SameBytes(CMemorySave& a, CMemorySave& b) {
  // The sizes are compared first, so memcmp reads no further than either buffer.
  return a.GetSize() == b.GetSize() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetSize()) == 0;
}

TEST(ScriptSaveTest, ResumesMidSleepWithTheSameCalls) {
  SRun plain, saved;
  for (SRun* run : {&plain, &saved}) {
    ASSERT_TRUE(run->script->Compile(kScenario, "zone.scr")) << run->script->FormatError();
    run->Step(2);
  }
  // Both runs must match before the save, or the comparison at the end would prove nothing about
  // it.
  ASSERT_EQ(plain.world.calls, saved.world.calls);

  CMemorySave block = saved.Save();
  ASSERT_TRUE(saved.Reload(block)) << saved.script->GetError().message;
  // Load has to use up the block to its last byte.
  EXPECT_EQ(block.GetPosition(), block.GetSize());
  // What was read writes back the same bytes.
  CMemorySave again = saved.Save();
  EXPECT_TRUE(SameBytes(block, again));
  // A loop body inside a then-part is found again.
  const SScriptThread* then = saved.script->GetDeclaredScripts()[0]->sections[0].then;
  ASSERT_NE(then, nullptr);
  // The last command of Watch's then-part is its For. The body is held by pointer, which a stream
  // cannot carry, so loading has to link it again.
  EXPECT_NE(then->commands.back().loopBody, nullptr);
  // The WorldScript thread sleeps since its first run.
  EXPECT_EQ(saved.script->GetThreads().back().steps, 2);
  // Sleep(3) began in run 1 and the thread has had two runs, so it goes on in run 4, within the
  // steps after the load.
  EXPECT_EQ(saved.script->GetThreads().back().sleepStart, 1);

  for (SRun* run : {&plain, &saved}) {
    run->world.calls.clear();
    run->Step(3);
    // Losing unit 2 makes Once's condition true, so its single firing also comes after the load.
    run->world.RemoveObject(2);
    run->Step(10);
  }
  EXPECT_EQ(plain.world.Calls(), saved.world.Calls());
  // Two empty logs would be equal as well. These lines show that the sleep ended, Once fired and
  // the light went on moving: 10 over 10 steps is 1 a step.
  EXPECT_TRUE(plain.world.Called("Console text"));
  EXPECT_TRUE(plain.world.Called("Console once"));
  EXPECT_TRUE(plain.world.Called("MoveEffect 5000 1 0 0"));
  EXPECT_FALSE(plain.world.CallsOf("CreateSoundEffect wind.wav").empty());
}

TEST(ScriptSaveTest, Version86BlocksHaveNoAreas) {
  SRun run;
  ASSERT_TRUE(run.script->Compile("WorldScript( AddRectToArea(4, 0, 0, 1, 1) SleepUntil(0) )"));
  run.Step(1);
  CMemorySave block = run.Save();
  // The version is a field of the stream, not part of its bytes, which still hold the area.
  block.version = 86;
  ASSERT_TRUE(run.Reload(block));
  EXPECT_TRUE(run.script->GetAreas().empty());
  // The area count and its one element stay unread.
  EXPECT_EQ(block.GetSize() - block.GetPosition(), 4u + 8u + 20u);
  // The same bytes read as version 87 bring the area back.
  block.Seek(0);
  block.version = 87;
  ASSERT_TRUE(run.Reload(block));
  EXPECT_EQ(run.script->GetAreas().size(), 1u);
  // Loading over a script that holds state replaces that state.
  block.Seek(0);
  ASSERT_TRUE(run.script->Load(block));
  EXPECT_EQ(run.script->GetAreas().size(), 1u);
  EXPECT_EQ(run.script->GetWorldBlocks().size(), 1u);
  EXPECT_EQ(run.script->GetThreadCount(), 1u);
}

TEST(ScriptSaveTest, EffectsAndObjectsThatAreGoneLoadAsNone) {
  SRun run;
  ASSERT_TRUE(
      run.script->Compile("GlobalVars( u : object ) WorldScript( u = GetObject(1) CreatePointLight(1, 0, 0, 0, "
                          "5, 1, 1, 1) CreateLightning(3, 0, 0, 0, 1, 1, 1, 1) )"));
  run.Step(1);
  CMemorySave block = run.Save();
  // The block still names the effects and object 1. Load finds neither in the world, so the light
  // and the lightning keep their entries without an effect, and u is empty.
  run.world.effects.clear();
  run.world.RemoveObject(1);
  ASSERT_TRUE(run.Reload(block));
  EXPECT_EQ(run.script->GetLights()[0].effect, -1);
  EXPECT_EQ(run.script->GetLights()[0].id, 1);
  ASSERT_EQ(run.script->GetLightnings().size(), 1u);
  EXPECT_EQ(run.script->GetLightnings().front().effect, -1);
  EXPECT_EQ(run.script->FindGlobalObject("u")->Get(), nullptr);
}

// A block written by hand: no effects, the given ordinary blocks, one
// WorldScript block with the given commands run by one thread, the given
// globals and declared scripts.
class CBlockWriter {
 public:
  using Writer = std::function<void(CBlockWriter&)>;

  void Int(int32_t v) { out.Write<int32_t>(v); }
  void Float(float v) { out.Write<float>(v); }
  void String(const char* s) { out.WriteString(s); }
  // A command: id, floats, strings, object and group slot counts, references
  // and calls written by the callers, then the loop body.
  void Command(int32_t id, std::vector<float> floats, std::vector<const char*> strings, int objects, int groups,
               const Writer& refsAndCalls = nullptr, int32_t body = -1) {
    Int(id);
    Int(int32_t(floats.size()));
    for (float f : floats) Float(f);
    Int(int32_t(strings.size()));
    for (const char* s : strings) String(s);
    Int(objects);
    Int(groups);
    if (refsAndCalls)
      refsAndCalls(*this);
    else
      NoRefsOrCalls();
    // -1 stands for no loop body; any other value is the number of the block to loop over.
    Int(body);
  }
  void NoRefsOrCalls() {
    // Three counts: two lists of references and one list of calls. A reference is three ints:
    // type, slot and variable number. A call is a type and a slot followed by a whole nested
    // command.
    Int(0);
    Int(0);
    Int(0);
  }
  void EmptyVariables() {
    // One count for each variable type, floats first. A float entry is its value and then its
    // name.
    for (int i = 0; i < 4; ++i) Int(0);
  }

  CMemorySave Build(int lights, const Writer& ordinary, const Writer& worldCommands, const Writer& globals,
                    const Writer& declared) {
    // Starts from an empty stream, because the return at the end moves the previous one out of the
    // writer.
    out = CMemorySave();
    Int(lights);
    for (int i = 0; i < lights; ++i) {
      // A light slot is five ints, the first of them -1, and three floats: 32 bytes.
      for (int k = 0; k < 5; ++k) Int(k == 0 ? -1 : 0);
      for (int k = 0; k < 3; ++k) Float(0);
    }
    Int(0);  // particle sources
    Int(0);  // sound sources
    Int(0);  // lightnings
    Int(-2);
    Int(-2);
    if (ordinary)
      ordinary(*this);
    else
      Int(0);
    Int(1);
    // The top bit sets this block's number apart from ordinary block 1. The thread below repeats
    // the number, which ties it to these commands.
    Int(int32_t(0x80000001u));
    worldCommands(*this);
    // In the stream the declared scripts come before the globals, the other way round from the
    // parameters.
    if (declared)
      declared(*this);
    else
      Int(0);
    if (globals)
      globals(*this);
    else
      EmptyVariables();
    Int(0);  // instances
    Int(1);  // one thread on the WorldScript block
    Int(int32_t(0x80000001u));
    Int(0);
    Int(0);
    Int(-1);
    Int(-1);
    EmptyVariables();
    Int(1);
    Int(1);
    Int(0);  // areas
    out.Seek(0);
    return std::move(out);
  }

  CMemorySave out;
};

// One ConsoleFloat(1) command: a WorldScript block holding only it.
void PrintOne(CBlockWriter& w) {
  // The number of commands in the block comes first.
  w.Int(1);
  w.Command(125, {1.0f}, {}, 0, 0);
}

TEST(ScriptSaveTest, HandWrittenBlockRuns) {
  SRun run;
  CBlockWriter w;
  CMemorySave block = w.Build(256, nullptr, PrintOne, nullptr, nullptr);
  ASSERT_TRUE(run.Reload(block)) << run.script->GetError().message;
  run.Step(1);
  EXPECT_THAT(run.world.calls, ElementsAre("Console 1"));
}

// Damaged blocks are refused with a message, never crash, and leave the
// script reset.
TEST(ScriptSaveTest, DamagedBlocksAreRefused) {
  using W = CBlockWriter;
  // The leading 1 is the block's command count. The command is captured by value, since the writer
  // runs only after this lambda has returned.
  auto one = [](std::function<void(W&)> command) {
    return [command](W& w) {
      w.Int(1);
      command(w);
    };
  };
  // The text in what is both the message expected from Load and the label of the case.
  struct {
    const char* what;
    int lights;
    W::Writer ordinary, world, globals, declared;
  } cases[] = {
      {"bad count of light slots: 257", 257, nullptr, PrintOne, nullptr, nullptr},
      {"bad count of commands", 0, nullptr, [](W& w) { w.Int(100000); }, nullptr, nullptr},
      {"unknown command id 5000", 0, nullptr, one([](W& w) { w.Command(5000, {}, {}, 0, 0); }), nullptr, nullptr},
      {"unknown command id 110", 0, nullptr, one([](W& w) { w.Command(110, {}, {}, 0, 0); }), nullptr, nullptr},
      {"parameters of Sleep do not match its signature", 0, nullptr, one([](W& w) { w.Command(7, {}, {}, 0, 0); }),
       nullptr, nullptr},
      {"bad count of object slots", 0, nullptr, one([](W& w) { w.Command(7, {1}, {}, 100000, 0); }), nullptr, nullptr},
      {"bad reference type", 0, nullptr, one([](W& w) {
         // One entry in the first reference list, with type 7; the two zeros at the end are the
         // other counts.
         w.Command(125, {1}, {}, 0, 0, [](W& x) {
           x.Int(1);
           x.Int(7);
           x.Int(0);
           x.Int(0);
           x.Int(0);
           x.Int(0);
         });
       }),
       nullptr, nullptr},
      {"bad reference slot", 0, nullptr, one([](W& w) {
         // Type 1 is float, and the command has a single float, slot 0, so slot 3 does not exist.
         w.Command(125, {1}, {}, 0, 0, [](W& x) {
           x.Int(0);
           x.Int(1);
           x.Int(1);
           x.Int(3);
           x.Int(0);
           x.Int(0);
         });
       }),
       nullptr, nullptr},
      {"bad call type", 0, nullptr, one([](W& w) {
         w.Command(125, {1}, {}, 0, 0, [](W& x) {
           x.Int(0);
           x.Int(0);
           x.Int(1);
           x.Int(5);
           x.Int(0);
           x.Command(77, {0}, {}, 0, 0);
         });
       }),
       nullptr, nullptr},
      {"calls nested deeper than 64 levels", 0, nullptr, one([](W& w) {
         // Each level writes one call whose command holds the next level, down to depth 70, past
         // the limit of 64. The function captures itself by reference, which holds because all the
         // writing ends before the enclosing lambda returns.
         std::function<void(W&, int)> nest = [&nest](W& x, int depth) {
           if (depth == 70) return x.Command(77, {0}, {}, 0, 0);
           x.Command(77, {0}, {}, 0, 0, [&nest, depth](W& y) {
             y.Int(0);
             y.Int(0);
             y.Int(1);
             y.Int(1);
             y.Int(0);
             nest(y, depth + 1);
           });
         };
         w.Command(125, {1}, {}, 0, 0, [&nest](W& x) {
           x.Int(0);
           x.Int(0);
           x.Int(1);
           x.Int(1);
           x.Int(0);
           nest(x, 1);
         });
       }),
       nullptr, nullptr},
      {"loops nested too deep or in a circle", 0,
       [](W& w) {
         // Ordinary block 1 loops over itself.
         w.Int(1);
         w.Int(1);
         w.Int(1);
         // Command 107 is a loop, and its body is block 1, the block it stands in. Following such
         // links without a limit would never end.
         w.Command(107, {}, {}, 1, 1, nullptr, 1);
       },
       PrintOne, nullptr, nullptr},
      {"bad script signature", 0, nullptr, PrintOne, nullptr,
       [](W& w) {
         w.Int(1);
         w.Int(0);
         w.String("S");
         // The f is a float parameter, but x is no parameter type.
         w.String("fx");
         w.Int(0);
         w.EmptyVariables();
       }},
      {"bad count of float variables", 0, nullptr, PrintOne, [](W& w) { w.Int(-1); }, nullptr},
  };
  CScriptLogCapture log;
  for (const auto& c : cases) {
    SRun run;
    CBlockWriter w;
    CMemorySave block = w.Build(c.lights, c.ordinary, c.world, c.globals, c.declared);
    log.Clear();
    EXPECT_FALSE(run.Reload(block)) << c.what;
    EXPECT_NE(run.script->GetError().message.find(c.what), CString::npos)
        << c.what << ": " << run.script->GetError().message;
    EXPECT_TRUE(log.Has("damaged script state")) << c.what;
    EXPECT_FALSE(run.script->IsRunning());
    EXPECT_EQ(run.script->GetThreadCount(), 0u);
    // A refused load leaves the full 256 slots, even where the block gave 0 or 257.
    EXPECT_EQ(run.script->GetLights().size(), 256u);
  }
  // Every prefix of a good block is refused the same way.
  SRun good;
  ASSERT_TRUE(good.script->Compile(kScenario));
  good.Step(2);
  CMemorySave whole = good.Save();
  // 7 is not a multiple of 4, so the cuts fall inside four-byte fields as well as between them.
  // Size 0 tries the empty stream.
  for (uint32_t size = 0; size < whole.GetSize(); size += 7) {
    CMemorySave part;
    part.Write(whole.GetBuffer(), size);
    part.Seek(0);
    SRun run;
    EXPECT_FALSE(run.Reload(part)) << size;
  }
}

// Faults that only a damaged save can hold end the thread that meets them,
// logged, and never the program.
TEST(ScriptSaveTest, FaultsFromSavesEndTheirThread) {
  using W = CBlockWriter;
  // The faulty command goes first and ConsoleFloat(2) second, so any Console call would show that
  // the thread went on past the fault.
  auto thenPrint = [](const std::function<void(W&)>& command) {
    return [command](W& w) {
      w.Int(2);
      command(w);
      w.Command(125, {2.0f}, {}, 0, 0);
    };
  };
  // Load has to accept these blocks; what is wrong with them shows only when the command runs.
  struct {
    const char* logged;
    W::Writer world;
  } cases[] = {
      {"variable 5 of type 1 does not exist", thenPrint([](W& w) {
         // A float reference to variable 5, while Build writes no variables at all for these
         // cases.
         w.Command(125, {1}, {}, 0, 0, [](W& x) {
           x.Int(0);
           x.Int(1);
           x.Int(1);
           x.Int(0);
           x.Int(5);
           x.Int(0);
         });
       })},
      {"Function does not return float at SSCCmd::CalcFunction", thenPrint([](W& w) {
         // The call of type 1 has to give a float for slot 0, but command 7, Sleep, is no float
         // function.
         w.Command(125, {1}, {}, 0, 0, [](W& x) {
           x.Int(0);
           x.Int(0);
           x.Int(1);
           x.Int(1);
           x.Int(0);
           x.Command(7, {1}, {}, 0, 0);
         });
       })},
      {"Function does not return string at SSCCmd::CalcFunction", thenPrint([](W& w) {
         // The call of type 2 has to give a string, but command 73, Add, gives a float.
         w.Command(126, {}, {"a"}, 0, 0, [](W& x) {
           x.Int(0);
           x.Int(0);
           x.Int(1);
           x.Int(2);
           x.Int(0);
           x.Command(73, {1, 2}, {}, 0, 0);
         });
       })},
      {"Wrong number of script S float parameters", thenPrint([](W& w) {
         // The first float is the number of the script, 0, and the others are its arguments: two
         // of them, where the signature f takes one.
         w.Command(8, {0, 1, 2}, {"S"}, 0, 0);
       })},
      {"call of script number 3, which is not declared", thenPrint([](W& w) { w.Command(8, {3}, {"S"}, 0, 0); })},
      {"assignment to variable 9 of type 1, which does not exist", thenPrint([](W& w) {
         w.Command(120, {9, 0, 1}, {}, 0, 0);
       })},
      {"no command Add (73)", thenPrint([](W& w) {
         // Add exists only as a function, so it cannot stand as a command of its own.
         w.Command(73, {1, 2}, {}, 0, 0);
       })},
      {"loop without its variable", thenPrint([](W& w) { w.Command(107, {}, {}, 1, 1); })},
  };
  // Declares script 0, S, with one float parameter p, for the cases that call it.
  auto declared = [](W& w) {
    w.Int(1);
    w.Int(0);
    w.String("S");
    w.String("f");
    w.Int(0);
    w.Int(1);
    w.Float(0);
    w.String("p");
    w.Int(0);
    w.Int(0);
    w.Int(0);
  };
  CScriptLogCapture log;
  for (const auto& c : cases) {
    SRun run;
    CBlockWriter w;
    CMemorySave block = w.Build(0, nullptr, c.world, nullptr, declared);
    ASSERT_TRUE(run.Reload(block)) << c.logged << ": " << run.script->GetError().message;
    log.Clear();
    run.Step(2);
    EXPECT_TRUE(log.Has(CString(c.logged) + "; the thread ends (script WorldScript, saved game, line 0)"))
        << c.logged << ": " << log.Text();
    EXPECT_TRUE(run.world.CallsOf("Console").empty()) << c.logged << ": " << run.world.Calls();
    EXPECT_EQ(run.script->GetThreadCount(), 0u);
  }
}

}  // namespace
