// Zone-state packets from a host into a client world of a network game:
// whatever the bytes, LoadZone returns (a refusal detaches from the host and
// asks for the main menu); nothing is fatal, nothing is read past the packet.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "net/ChatClient.h"
#include "objects/MapObjectManager.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

CClientWorldFixture& Fixture() {
  static auto* fixture = [] {
    auto* f = new CClientWorldFixture;  // lives until the process ends
    // The zone comes with its region graph: built at each entry, it would
    // take most of the time of an input.
    if (!f->ok || !f->work.MakeStoneZone()) abort();
    return f;
  }();
  return *fixture;
}

}  // namespace

// The server world's own entry of the fixture zone: as loaded, and with
// units (their appearances) standing in it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  Fixture();
  auto add = [&](const char* label) {
    CMemorySave body;
    g_WorldServer.WriteZoneEntry(body);
    seeds.Add(label, body.GetBuffer(), body.GetSize());
  };
  if (g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone") != 1) abort();
  add("zone");
  for (int32_t id : {5000, 5001}) {
    CMapObject* unit = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeHero, id);
    if (!unit) abort();
    unit->PlacePosition({8.0f + float(id % 7), 8.0f, 0});
    g_WorldServer.EnterWorld(unit, true);
  }
  add("zone");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Fixture();
  g_pChatClient = new CChatClient;  // a network game: the host is not trusted
  CMemorySave packet;
  if (size) packet.Write(data, uint32_t(size));
  packet.Seek(0);
  if (g_WorldClient.LoadZone(packet) && g_GameSession.m_PendingAction == CGameSession::kNone) FuzzAccepted("zone");
  g_GameSession.m_PendingAction = CGameSession::kNone;
  g_pChatClient = nullptr;
  return 0;
}
