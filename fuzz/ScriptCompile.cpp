// The script compiler on arbitrary text. A text that compiles runs three
// steps against the recording world; then its state is saved, loaded into a
// fresh script and saved again, and both blocks must be the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "tests/script/ScriptTestWorld.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/SampleZones.h"

// The scripts of the sample's zones.
void FuzzSeeds(CFuzzSeeds& seeds) {
  std::vector<SSampleZone> zones;
  std::string why;
  if (!ReadSampleZones(FindSampleText("zones.txt"), zones, &why)) {
    fprintf(stderr, "zones.txt: %s\n", why.c_str());
    abort();
  }
  for (const SSampleZone& zone : zones)
    if (!zone.script.empty()) seeds.AddText("script", zone.script);
}

namespace {

// One object only: loops may nest deeply, and a one-element group keeps the
// nested walks short.
CScriptTestWorld& FuzzWorld() {
  static CScriptTestWorld* world = [] {
    auto* w = new CScriptTestWorld;
    w->AddPlayer(0);
    w->knownNames = {"sword", "fire", "q"};
    return w;
  }();
  if (!world->FindObject(1)) world->MakeUnit(1, {1, 2, 0});
  world->calls.clear();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  CScriptTestWorld& world = FuzzWorld();
  const CString text(reinterpret_cast<const char*>(data), size);
  {
    CScript script(world, "fuzz");
    world.scripts = {&script};
    if (script.Compile(text)) {
      FuzzAccepted("script");
      for (int step = 0; step < 3; ++step) script.RunThreads();
      CMemorySave first;
      script.Save(first);
      first.Seek(0);
      CScript loaded(world, "fuzz");
      world.scripts = {&loaded};
      if (!loaded.Load(first)) abort();
      CMemorySave second;
      loaded.Save(second);
      if (second.GetSize() != first.GetSize() || std::memcmp(second.GetBuffer(), first.GetBuffer(), first.GetSize()))
        abort();
    }
  }
  world.scripts.clear();
  world.effects.clear();
  return 0;
}
