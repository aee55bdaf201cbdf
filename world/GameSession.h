#pragma once
// CGameSession: moves the program between the main-menu zone, a campaign,
// zone travel, saved games and network games. Screens, console commands and
// network callbacks never change the worlds directly: they queue a pending
// action, which the game tick runs once per frame after the world steps.
#include <cstdint>

#include "foundation/Types.h"

class CGameSession {
 public:
  enum EAction : int32_t {
    kNone = 0,
    kMainMenu = 1,
    kLoadGame = 2,
    kNewGame = 3,
    kGoToZone = 4,
    kJoin = 5,
    kHost = 6,
  };

  // Back to a session that has done nothing.
  void Reset();

  // Queueing: a later request in the same frame replaces an earlier one.
  // The main-menu request closes the network objects at once.
  void RequestMainMenu();
  void QueueLoadGame(const char* name, int autoplay);
  void QueueNewGame();
  void QueueGoToZone(const char* name);

  // True while the chat client exists and its state is not negative.
  bool IsNetworkGame() const;
  // Releases the chat server and the chat client.
  void CloseNetwork();

  int32_t m_PendingAction = kNone;
  uint8_t m_Busy = 0;
  CString m_Name;
  int32_t m_Autoplay = 0;
  CString m_HostedGameName;
  uint8_t m_InMission = 0;
};

// The one game session of the process.
extern CGameSession g_GameSession;
