#include "shell/NetSession.h"

#include "foundation/LogChannels.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/NetLog.h"
#include "shell/Console.h"

namespace {
bool ChatClientLive() { return g_pChatClient && g_pChatClient->IsLive(); }
}  // namespace

CNetSessionPart::CNetSessionPart() { g_pNetLog = &LogChannel(kLogNet); }
bool CNetSessionPart::IsNetworkGame() { return ChatClientLive(); }
void CNetSessionPart::SessionTick() { ::SessionTick(); }

bool CNetConsoleHost::IsNetworkGame() { return ChatClientLive(); }

bool CNetConsoleHost::SendChatCommand(int code, const CString& text) {
  if (!ChatClientLive()) return false;
  g_pChatClient->SendCommand(code, text);
  return true;
}

void CNetConsoleHost::SetLinkRate(bool local, int bytesPerSecond) {
  CStandInConsoleHost::SetLinkRate(local, bytesPerSecond);
  (local ? g_LinkLocalRate : g_LinkRemoteRate) = bytesPerSecond;
}

void InstallNetSession() {
  static CNetSessionPart session;
  static CNetConsoleHost console;
  g_pNetLog = &LogChannel(kLogNet);
  GameParts().session = &session;
  SetConsoleHost(&console);
}

void CloseNetSession() {
  g_pChatClient = nullptr;
  g_pChatServer = nullptr;
  SetConsoleHost(nullptr);
  g_pNetLog = nullptr;
}
