#include "shell/NetSession.h"

#include "foundation/LogChannels.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/NetLog.h"
#include "net/Player.h"
#include "shell/Console.h"
#include "shell/ShellSessionServices.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "world/GameSession.h"
#include "world/SessionChatGame.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {
bool ChatClientLive() { return g_pChatClient && g_pChatClient->IsLive(); }
}  // namespace

CNetSessionPart::CNetSessionPart() { g_pNetLog = &LogChannel(kLogNet); }
bool CNetSessionPart::IsBusy() { return g_GameSession.m_Busy != 0; }
bool CNetSessionPart::IsNetworkGame() { return g_GameSession.IsNetworkGame(); }
void CNetSessionPart::RecreateChatClient() { g_GameSession.RecreateChatClient(); }
void CNetSessionPart::RequestMainMenu() { g_GameSession.RequestMainMenu(); }
void CNetSessionPart::RunPendingAction() { g_GameSession.RunPendingAction(); }
void CNetSessionPart::SessionTick() { ::SessionTick(); }

bool CNetConsoleHost::IsNetworkGame() { return ChatClientLive(); }

bool CNetConsoleHost::SendChatCommand(int code, const CString& text) {
  if (!ChatClientLive()) return false;
  g_pChatClient->SendCommand(code, text);
  return true;
}

bool CNetConsoleHost::CanChoosePlayer() {
  return ChatClientLive() && g_pChatServer && g_Interface3D && g_Interface3D->GetTopScreen();
}

void CNetConsoleHost::OpenPlayerChoice(int value) {
  if (CI3DScreen* top = g_Interface3D ? g_Interface3D->GetTopScreen() : nullptr) top->SetMode(value);
}

void CNetConsoleHost::SetLinkRate(bool local, int bytesPerSecond) {
  CStandInConsoleHost::SetLinkRate(local, bytesPerSecond);
  (local ? g_LinkLocalRate : g_LinkRemoteRate) = bytesPerSecond;
}

void CNetConsoleHost::SetTrafficLevel(bool server, int level) {
  CStandInConsoleHost::SetTrafficLevel(server, level);
  CPlayerManager* players = server ? g_WorldServer.GetPlayerManager() : g_WorldClient.GetPlayerManager();
  if (!players) return;
  for (CGameBase* each : players->GetInstanceList()) {
    auto* player = dynamic_cast<CPlayer*>(each);
    if (!player) continue;
    // The client world holds only the local player; the server's first is the host's.
    player->m_LogTraffic = level;
    break;
  }
}

void InstallNetSession() {
  static CNetSessionPart session;
  static CNetConsoleHost console;
  g_pNetLog = &LogChannel(kLogNet);
  GameParts().session = &session;
  SetConsoleHost(&console);
  InstallSessionChatGame();
  InstallShellSessionServices();
}

void CloseNetSession() {
  g_pChatClient = nullptr;
  g_pChatServer = nullptr;
  SetConsoleHost(nullptr);
  RemoveSessionChatGame();
  RemoveShellSessionServices();
  g_pNetLog = nullptr;
}

void CNetConsoleHost::SetDebugInfoRect(const SConsoleRect& rect) {
  CStandInConsoleHost::SetDebugInfoRect(rect);
  if (g_Interface3D) g_Interface3D->SetDebugInfoRect({rect.left, rect.top, rect.right, rect.bottom});
}

void CNetConsoleHost::SetConsoleRect(const SConsoleRect& rect) {
  CStandInConsoleHost::SetConsoleRect(rect);
  if (g_Interface3D) g_Interface3D->SetConsoleRect({rect.left, rect.top, rect.right, rect.bottom});
}

void CNetConsoleHost::SetConsoleHistory(int lines) {
  CStandInConsoleHost::SetConsoleHistory(lines);
  if (g_Interface3D) g_Interface3D->SetConsoleLines(lines);
}

void CNetConsoleHost::StartFade(int milliseconds) {
  CStandInConsoleHost::StartFade(milliseconds);
  if (g_Interface3D) g_Interface3D->StartFade(milliseconds);
}

void CNetConsoleHost::SetFrameRateShown(bool shown) {
  CStandInConsoleHost::SetFrameRateShown(shown);
  if (g_Interface3D) g_Interface3D->EnableFpsDisplay(shown);
}
