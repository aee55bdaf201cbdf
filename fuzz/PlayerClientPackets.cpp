// Decompressed packets from a host, dispatched by the client half of a
// network game over a few objects it knows: whatever the bytes, the dispatch
// applies them or ends the connection; the program never ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/SessionServices.h"

namespace {

struct SFixture {
  SFixture() {
    if (!f.ok || !CServerWorkFolder::WriteFlatZone("maps\\zone.mpr") ||
        !CServerWorkFolder::WriteStoneFile("maps\\zone.mob", 0, 1))
      abort();
    player = static_cast<CPlayerManager*>(g_WorldClient.GetPlayerManager())->NewPlayer();
    if (!player || !dynamic_cast<CPlayerClient*>(player->GetSpecific())) abort();
    player->m_Party.Init();
    // The creation records of a few server objects, as the send pass writes them.
    auto* server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    if (!server) abort();
    for (int i = 0; i < 3; ++i) {
      CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
      if (!stone) abort();
      stone->AddRef();
      stones.push_back(stone);
      stone->PlacePosition({8.0f + float(i), 8, 0});
      server->GetSpecific()->SendObjects({stone});
      keys.push_back(stone->GetKey());
    }
    creations = server->GetSpecific()->Outgoing();
    // Only the bytes are kept: the server's side lets go at once.
    server->Detach();
    server->Release();
    for (CMapObject* stone : stones) stone->Release();
  }
  CPlayerClient& Half() { return *static_cast<CPlayerClient*>(player->GetSpecific()); }

  CClientWorldFixture f;
  CPlayer* player = nullptr;
  CMemorySave creations;
  std::vector<int32_t> keys;
  std::vector<CMapObject*> stones;
};

SFixture& Fixture() {
  static auto* fixture = [] {
    auto* f = new SFixture;  // lives until the process ends
    // Its player goes before the worlds do.
    std::atexit([] {
      Fixture().player->Detach();
      Fixture().player->Release();
    });
    return f;
  }();
  return *fixture;
}

// Counted as accepted under the label, when one is given.
void Dispatch(SFixture& f, const uint8_t* data, size_t size, const char* label = nullptr) {
  CPlayerClient& half = f.Half();
  half.SetState(CPlayerClient::kInZone);
  CMemorySave& in = half.IncomingStream();
  in.Clear();
  in.Write(f.creations.GetBuffer(), f.creations.GetSize());
  if (size) in.Write(data, uint32_t(size));
  in.Seek(0);
  in.ok = 1;
  if (half.DispatchMessages() && half.m_Failure.empty() && size && label) FuzzAccepted(label);
  // Nothing of the run stays for the next one.
  f.player->ReleaseObjects();
  g_WorldClient.ClearObjects();
  g_GameSession.m_PendingAction = CGameSession::kNone;
  half.Outgoing().Clear();
  if (CRecordingSessionServices* services = RecordedServices()) services->calls.clear();
}

// What a server half writes, taken as bytes: `write` fills its stream.
template <class Write>
std::vector<uint8_t> ServerBytes(Write write) {
  auto* server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
  if (!server) abort();
  CPlayerSpecific& half = *server->GetSpecific();
  write(*server, half);
  CMemorySave& out = half.Outgoing();
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  server->Detach();
  server->Release();
  return bytes;
}

}  // namespace

// The server half's own messages: objects made, changed in the world's
// values and removed again; the party image with a hero; and the updates of
// the fixture's objects.
void FuzzSeeds(CFuzzSeeds& seeds) {
  SFixture& f = Fixture();
  seeds.Add("objects", ServerBytes([](CPlayer&, CPlayerSpecific& half) {
              std::vector<CMapObject*> stones;
              for (int i = 0; i < 2; ++i) {
                CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
                if (!stone) abort();
                stone->AddRef();
                stone->PlacePosition({20.0f + float(i), 8, 0});
                stones.push_back(stone);
              }
              half.SendObjects(stones);
              half.SendWeather(1, 30);
              half.SendTimeOfDay(13.5f, 2.0f);
              half.SendWind({0, 1, 0}, 0.5f);
              half.SendWorldValue(7);
              half.SendVariable("q.fuzz", 2.0f);
              half.SendRemoveVariable("q.fuzz");
              half.SendUnitEvent(stones[0]->GetKey(), 3);
              half.SendHitNumber(stones[0]->GetKey(), 12.5f);
              half.SendPosition({8, 8, 0}, 1.0f, 0);
              half.SendObjectRemovals(stones);
              for (CMapObject* stone : stones) stone->Release();
            }));
  seeds.Add("party", ServerBytes([](CPlayer& player, CPlayerSpecific& half) {
              player.m_Party.Init();
              player.m_Party.AddPersonage("Hero", "Human Hero", "Hercules");
              player.m_Party.m_Money = 500;
              half.SendParty();
            }));
  (void)f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SFixture& f = Fixture();
  g_pChatClient = new CChatClient;  // a network game: the host is not trusted
  static bool seeded = false;
  if (!seeded) {
    using namespace PlayerPackets;
    // The creations alone must be served whole, then updates of each.
    Dispatch(f, nullptr, 0);
    CMemorySave s;
    for (int32_t key : f.keys) {
      s.Write(uint8_t(SC_ObjectRemove));
      s.Write(key);
    }
    s.Write(uint8_t(SC_WorldValue));
    s.Write(uint8_t(0));
    s.Write(int32_t(5));
    Dispatch(f, s.GetBuffer(), s.GetSize());
    if (g_WorldClient.GetWorldValue() != 5) {
      fprintf(stderr, "seed failed: %s\n", f.Half().m_Failure.c_str());
      abort();
    }
    seeded = true;
  }
  Dispatch(f, data, size, data && size && data[0] == SC_Party ? "party" : "objects");
  g_pChatClient = nullptr;
  return 0;
}
