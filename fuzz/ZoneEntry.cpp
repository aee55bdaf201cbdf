// Zone-state packets from a host into a client world of a network game:
// whatever the bytes, LoadZone returns (a refusal detaches from the host and
// asks for the main menu); nothing is fatal, nothing is read past the packet.
#include <cstdint>
#include <cstdlib>

#include "net/ChatClient.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

CClientWorldFixture& Fixture() {
  static auto* fixture = [] {
    auto* f = new CClientWorldFixture;  // lives until the process ends
    if (!f->ok || !CServerWorkFolder::WriteFlatZone("maps\\zone.mpr") ||
        !CServerWorkFolder::WriteStoneFile("maps\\zone.mob", 0, 1))
      abort();
    return f;
  }();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Fixture();
  g_pChatClient = new CChatClient;  // a network game: the host is not trusted
  CMemorySave packet;
  if (size) packet.Write(data, uint32_t(size));
  packet.Seek(0);
  g_WorldClient.LoadZone(packet);
  g_GameSession.m_PendingAction = CGameSession::kNone;
  g_pChatClient = nullptr;
  return 0;
}
