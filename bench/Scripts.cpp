// World scripts. Counters: lines per second compiling a generated
// 20 000-line text, and tokenizing it alone; the time per quest text and per
// lightning text compiled inside a step; commands per second of RunThreads
// for a For over 10 000 objects with nested Add/Mul/GetX assignments and for
// 1 000 instances testing their conditions, each beside the same work in
// plain C++ (the ratio is the script's time over the plain time).
#include <benchmark/benchmark.h>

#include <vector>

#include "script/ScriptLexer.h"
#include "tests/script/ScriptTestWorld.h"

namespace {

constexpr int kLines = 20000;

// Scripts of 16 command lines each, in the shapes zone scripts use.
CString GeneratedText(int lines) {
  CString text = "GlobalVars( n : float, u : object, g : group, s : string )\n#define TWO 2\n";
  int count = 2;
  for (int script = 0; count < lines; ++script) {
    text += "Script S" + std::to_string(script) + "( k : float, o : object )( if( IsLess(k, 10) IsAlive(o) ) then(\n";
    ++count;
    for (int i = 0; i < 16 && count < lines - 1; ++i, ++count) {
      switch (i % 5) {
        case 0: text += "  n = Add(Mul(n, 1.5), GetX(GetObject(3))) // the running sum\n"; break;
        case 1: text += "  ConsoleString(\"value of the line\") Sleep(2)\n"; break;
        case 2: text += "  For(u, g)( n = Sub(n, GetY(u)) )\n"; break;
        case 3: text += "  /* a note */ MoveToPoint(o, Add(k, 1), 2.25)\n"; break;
        case 4: text += "  CreatePointLight(TWO, 1, 2, 3, 10, 255, 128, 0) n = TWO\n"; break;
      }
    }
    text += ") )\n";
    ++count;
  }
  return text;
}

void BM_CompileText(benchmark::State& state) {
  const CString text = GeneratedText(kLines);
  CScriptTestWorld world;
  for (auto _ : state) {
    CScript script(world, "bench");
    if (!script.Compile(text)) state.SkipWithError(script.FormatError().c_str());
    benchmark::DoNotOptimize(script.GetBlocks().size());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CompileText)->Unit(benchmark::kMillisecond);

void BM_TokenizeText(benchmark::State& state) {
  CString text = GeneratedText(kLines);
  SScriptError error;
  ScriptLexer::Preprocess(text, error);
  std::vector<SLexeme> lexemes;
  for (auto _ : state) {
    ScriptLexer::Tokenize(text, lexemes, error);
    benchmark::DoNotOptimize(lexemes.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_TokenizeText)->Unit(benchmark::kMillisecond);

// The quest text of three objectives, built and compiled into the zone
// script as QFinish does inside a step.
void BM_QuestText(benchmark::State& state) {
  CScriptTestWorld world;
  CScript script(world, "bench");
  const CString zone = "GlobalVars( i : object, Heroes : group )";
  script.Compile(zone);
  int built = 0;
  for (auto _ : state) {
    CScript::QuestName() = "q";
    CScript::QuestObjectives() = {{215, "", 3}, {218, "GetObject(5)", 0}, {220, "GetObject(9)", 2}};
    script.BuildQuestScript();
    if (++built == 500) {
      state.PauseTiming();
      script.Reset();
      script.Compile(zone);
      built = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuestText)->Unit(benchmark::kMicrosecond);

// The weather script's lightning strike: compiled and run one step at once.
void BM_LightningText(benchmark::State& state) {
  CScriptTestWorld world;
  CScript script(world, "bench");
  const CString text =
      "WorldScript(CreatePointLight(1,100.500000,200.250000,20.000000,80,255,255,255 ) CreateFX( "
      "100.000000,200.000000,40.000000,60,150,\"nature\\lightning\\2.wav\" ) "
      "CreateLightning(1,100.000000,200.000000,40.000000,101.000000,200.500000,0.000000,-7)Sleep(1) "
      "DeleteLightning(1) Sleep(1)CreateLightning(2,100.000000,200.000000,40.000000,101.000000,200.500000,0.000000,-7)"
      "Sleep(1) DeleteLightning(2) DeletePointLight(1) )";
  int built = 0;
  for (auto _ : state) {
    script.Compile(text);
    script.RunThreads();
    if (++built == 500) {
      state.PauseTiming();
      script.Reset();
      world.calls.clear();
      world.effects.clear();
      built = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LightningText)->Unit(benchmark::kMicrosecond);

struct SObjects {
  CScriptTestWorld world;
  std::vector<CMapObject*> objects;
  explicit SObjects(int n) {
    for (int key = 1; key <= n; ++key) objects.push_back(world.Make(key, 1, {float(key % 97), float(key % 89), 0}));
  }
};

// Every step a section thread walks the group: one assignment with three
// nested calls per object.
void BM_ForLoopScript(benchmark::State& state) {
  SObjects scene(10000);
  CScript script(scene.world, "bench");
  script.Compile(
      "GlobalVars( u : object, g : group, n : float ) "
      "Script S()( if() then( For(u, g)( n = Add(n, Mul(GetX(u), 2)) ) ) ) WorldScript( S() )");
  script.FindGlobalGroup("g")->InsertList(scene.objects);
  script.RunThreads();
  for (auto _ : state) {
    script.RunThreads();
    benchmark::DoNotOptimize(script.GetGlobals().floatValues[0]);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ForLoopScript)->Unit(benchmark::kMillisecond);

void BM_ForLoopPlain(benchmark::State& state) {
  SObjects scene(10000);
  float n = 0;
  for (auto _ : state) {
    for (CMapObject* object : scene.objects) {
      benchmark::DoNotOptimize(object);
      n = n + object->m_Position.x * 2.0f;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ForLoopPlain)->Unit(benchmark::kMillisecond);

// 1 000 instances, each testing a condition that does not hold.
void BM_ConditionsScript(benchmark::State& state) {
  SObjects scene(1000);
  CScript script(scene.world, "bench");
  script.Compile(
      "GlobalVars( u : object, g : group ) Script W( o : object )( if( IsLess(GetX(o), -5) ) then() ) "
      "WorldScript( For(u, g)( W(u) ) )");
  script.FindGlobalGroup("g")->InsertList(scene.objects);
  script.RunThreads();
  if (script.GetInstanceCount() != 1000) state.SkipWithError("instances missing");
  for (auto _ : state) script.RunThreads();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ConditionsScript)->Unit(benchmark::kMicrosecond);

void BM_ConditionsPlain(benchmark::State& state) {
  SObjects scene(1000);
  int fired = 0;
  for (auto _ : state) {
    for (CMapObject* object : scene.objects) {
      benchmark::DoNotOptimize(object);
      if (object->m_Position.x < -5.0f) ++fired;
    }
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ConditionsPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
