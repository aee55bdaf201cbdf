// Decompressed packets from a host, dispatched by the client half of a
// network game over a few objects it knows: whatever the bytes, the dispatch
// applies them or ends the connection; the program never ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/ChatClient.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "tests/world/ClientWorldFixture.h"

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
      stone->m_Position = {8.0f + float(i), 8, 0};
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

void Dispatch(SFixture& f, const uint8_t* data, size_t size) {
  CPlayerClient& half = f.Half();
  half.SetState(CPlayerClient::kInZone);
  CMemorySave& in = half.IncomingStream();
  in.Clear();
  in.Write(f.creations.GetBuffer(), f.creations.GetSize());
  if (size) in.Write(data, uint32_t(size));
  in.Seek(0);
  in.ok = 1;
  half.DispatchMessages();
  // Nothing of the run stays for the next one.
  f.player->ReleaseObjects();
  g_WorldClient.ClearObjects();
  g_GameSession.m_PendingAction = CGameSession::kNone;
  half.Outgoing().Clear();
  CPlayerClient::s_Notices.clear();
}

}  // namespace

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
  Dispatch(f, data, size);
  g_pChatClient = nullptr;
  return 0;
}
