// Map-object files of any bytes read into a server world standing in a
// small zone: the reading pass ends true or false, never crashes, and a
// false ends it before any object is made. What a file made is removed
// again, so that every input meets the same zone. The zone's own files are
// the game's content: a record that names parts its figure lacks is a fatal
// error with its text, after which the zone is built anew.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "objects/MEObjectsLoader.h"
#include "platform/Files.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/WorldServer.h"

namespace {

struct SFixture {
  SFixture() {
    if (!work.ok || !work.MakeStoneZone(1) || !world.Create() || !world.NewZone("zone.mpr", "zone.mob", nullptr))
      abort();
    world.SetGameKind(CWorldServer::kGameSingle);
  }
  CServerWorkFolder work;
  CWorldServer world;
};

SFixture* g_Fixture = nullptr;  // lives until the process ends

SFixture& Fixture() {
  if (!g_Fixture) g_Fixture = new SFixture;
  return *g_Fixture;
}

}  // namespace

// The fixture's own object files, as the object-file writer made them.
void FuzzSeeds(CFuzzSeeds& seeds) {
  Fixture();
  for (const char* path : {"maps\\zone.mob", "maps\\other.mob"}) {
    std::vector<uint8_t> bytes;
    if (!plat::ReadWholeFile(path, bytes)) abort();
    seeds.Add("objects", std::move(bytes));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CWorldServer& world = Fixture().world;
  {
    plat::File out;  // no swap-in: this file is ours alone
    if (!out.Open("maps\\fuzz.mob", plat::OpenMode::kCreate) || out.Write(data, size) != size) return 0;
  }
  std::vector<int32_t> before;
  for (const auto& [id, object] : world.m_AllObjects.GetMap()) before.push_back(id);
  const int32_t count = world.m_AllObjects.GetCount();
  CGameMOBFile file;
  if (!file.Open("maps\\fuzz.mob")) return 0;
  CMEObjectsLoader loader(world, file);
  bool loaded = false;
  try {
    CFatalErrorCapture capture;
    loaded = loader.Load(size > 0 ? data[0] & 1 : 0);
  } catch (const SFatalErrorRaised&) {
    delete g_Fixture;
    g_Fixture = nullptr;
    return 0;
  }
  if (!loaded && world.m_AllObjects.GetCount() != count) abort();
  if (loaded) FuzzAccepted("objects");
  std::vector<int32_t> made;
  for (const auto& [id, object] : world.m_AllObjects.GetMap())
    if (std::find(before.begin(), before.end(), id) == before.end()) made.push_back(id);
  for (int32_t id : made) world.RemoveObject(id);
  world.m_WorldScript.Reset();
  world.m_Diplomacy.Reset();
  return 0;
}
