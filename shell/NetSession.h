#pragma once
// The chat session in the shell: the tick's session step runs the session's
// network pump, and the console's "rate", "localrate", "kick", "ban" and
// "net zone" reach the link layer and the chat client. The other console
// hooks stay with the stand-in host until their subsystems exist.
#include "shell/ConsoleHost.h"
#include "shell/GameParts.h"

// The game session as the tick sees it.
class CNetSessionPart : public IGameSessionPart {
 public:
  // Points the network log at the NET channel.
  CNetSessionPart();
  bool IsBusy() override;
  bool IsNetworkGame() override;
  void RecreateChatClient() override;
  void RequestMainMenu() override;
  void RunPendingAction() override;
  void SessionTick() override;
};

class CNetConsoleHost : public CStandInConsoleHost {
 public:
  bool IsNetworkGame() override;
  // Publishes the command through the chat client; false without one.
  bool SendChatCommand(int code, const CString& text) override;
  // "kick" and "ban" without a name: the host picks the player on the top
  // screen (the mission screen's faces).
  bool CanChoosePlayer() override;
  void OpenPlayerChoice(int value) override;
  void SetLinkRate(bool local, int bytesPerSecond) override;
  // "net client 0/1" logs the local player's packet sizes, "net server 0/1"
  // those of the server world's first player.
  void SetTrafficLevel(bool server, int level) override;
  // The interface owner's debug panel rectangle and frame-rate display.
  void SetDebugInfoRect(const SConsoleRect& rect) override;
  void SetFrameRateShown(bool shown) override;
  // The interface owner's console line and fader.
  void SetConsoleRect(const SConsoleRect& rect) override;
  void SetConsoleHistory(int lines) override;
  void StartFade(int milliseconds) override;
};

// Puts the session part into GameParts(), the console host and the shell's
// session services in place.
void InstallNetSession();
// Lets the chat client and the chat server go (peers are told) and takes the
// console host back, at shutdown.
void CloseNetSession();
