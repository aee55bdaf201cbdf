#include "world/GameSession.h"

#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "world/SessionServices.h"

CGameSession g_GameSession;

void CGameSession::Reset() { *this = CGameSession(); }

void CGameSession::RequestMainMenu() {
  CloseNetwork();
  m_PendingAction = kMainMenu;
}

void CGameSession::QueueLoadGame(const char* name, int autoplay) {
  m_PendingAction = kLoadGame;
  m_Name = name ? name : "";
  m_Autoplay = autoplay != 0;
}

void CGameSession::QueueNewGame() { m_PendingAction = kNewGame; }

void CGameSession::QueueGoToZone(const char* name) {
  m_PendingAction = kGoToZone;
  m_Name = name ? name : "";
}

bool CGameSession::IsNetworkGame() const { return g_pChatClient && g_pChatClient->IsLive(); }

void CGameSession::CloseNetwork() {
  SessionServices().SetNetworkGameFlag(false);
  g_pChatServer = nullptr;
  g_pChatClient = nullptr;
}
