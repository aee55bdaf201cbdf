// Zone states from save files into a small zone of stones: the first byte
// picks the record's version (70 to 117), the rest is the record. Whatever
// the bytes, the load ends with 1 or with 0 and a closed world, and the
// world stays usable: it saves, steps and loads its own record again.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/MemorySave.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/SaveBlock.h"
#include "world/WorldServer.h"

namespace {

struct SFixture {
  SFixture() {
    if (!work.ok || !work.MakeStoneZone(2) || !world.Create()) abort();
  }
  CServerWorkFolder work;
  CWorldServer world;
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CWorldServer& world = Fixture().world;
  CMemorySave record;
  if (size > 1) record.Write(data + 1, uint32_t(size - 1));
  record.Seek(0);
  record.version = 70 + data[0] % 48;
  const int loaded = world.LoadSave(record, nullptr);
  if (!loaded && (world.m_ZoneInPlay != 0 || world.m_LiveObjects.GetCount() != 0)) abort();
  if (loaded) {
    world.UpdateObjects(0);
    CMemorySave again;
    if (!world.SaveZone(again)) return 0;
    again.Seek(0);
    again.version = kZoneStateVersion;
    if (!world.LoadSave(again, nullptr)) abort();
  }
  return 0;
}
