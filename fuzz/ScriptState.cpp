// The script state of a zone save on arbitrary bytes: a block that loads
// runs three steps against the recording world and is saved again. The
// first byte picks a version with or without areas.
#include <cstdint>
#include <cstdlib>

#include "foundation/MemorySave.h"
#include "tests/script/ScriptTestWorld.h"
#include "fuzz/FuzzSeeds.h"

namespace {

CScriptTestWorld& FuzzWorld() {
  static CScriptTestWorld* world = [] {
    auto* w = new CScriptTestWorld;
    w->AddPlayer(0);
    return w;
  }();
  if (!world->FindObject(1)) world->MakeUnit(1, {1, 2, 0});
  world->calls.clear();
  world->effects.clear();
  // Effects the block may name.
  for (int32_t key = 5000; key < 5004; ++key) world->effects[key] = {75, {0, 0, 0}};
  return *world;
}

}  // namespace

// The state of a compiled script that has run, as the script saves it, in
// the newest format.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CScriptTestWorld& world = FuzzWorld();
  CScript script(world, "fuzz");
  world.scripts = {&script};
  if (!script.Compile("GlobalVars( n : float, g : group, u : object )\n"
                      "Script Count( k : float )( if( IsLess(k, 100) ) then( ConsoleFloat(k) ) )\n"
                      "WorldScript( AddObject(g, GetObject(1)) AddRectToArea(4, 0, 0, 10, 10) Count(7)\n"
                      "  For(u, g)( n = Add(n, 1) Sleep(1) ) Sleep(5) ConsoleFloat(n) )\n"))
    abort();
  for (int step = 0; step < 3; ++step) script.RunThreads();
  CMemorySave state;
  script.Save(state);
  seeds.Add("state", uint8_t(0), state.GetBuffer(), state.GetSize());
  world.scripts.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CScriptTestWorld& world = FuzzWorld();
  CMemorySave block;
  if (size > 1) block.Write(data + 1, uint32_t(size - 1));
  block.Seek(0);
  block.version = (data[0] & 1) ? 86 : CSave::kFreshVersion;
  {
    CScript script(world, "fuzz");
    world.scripts = {&script};
    if (script.Load(block)) {
      FuzzAccepted((data[0] & 1) ? "old" : "state");
      for (int step = 0; step < 3; ++step) script.RunThreads();
      CMemorySave again;
      script.Save(again);
    } else if (script.IsRunning() || script.GetThreadCount() || script.GetInstanceCount()) {
      abort();
    }
  }
  world.scripts.clear();
  return 0;
}
