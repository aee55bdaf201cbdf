#pragma once
// The chat session in the shell: the tick's session step runs the session's
// network pump, and the game's console host answers the console's commands
// from the interface owner, both worlds, the game session, the chat layer,
// the renderer and the phrase database.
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

class CNetConsoleHost : public CRecordingConsoleHost {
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
  // "show": the client world's debug flags and the panel's entries. Render
  // information off also drops the renderer's own counts.
  void SetClientDebugFlag(int flag, bool on) override;
  void RemoveDebugInfoEntry(const CString& name) override;
  CStringArray GetClientManagerNames() override;
  // "lastfps": the renderer's last frame, 0 without one.
  float GetLastFrameTime() override;
  // "listvar", "loadvar", "give": a network game lists the local player's
  // variables, else the server world's player of that number (one with a
  // server half) answers.
  bool ListPlayerVariables(int player, std::vector<std::pair<CString, float>>& variables) override;
  bool HasServerPlayer(int player) override;
  // Set as given and sent to the player's client.
  void SetPlayerVariable(int player, const CString& name, float value) override;
  // The party gains the money, or each personage an equal share of the
  // experience, and goes to the client again.
  void GivePartyMoney(int player, int amount) override;
  void GivePartyExperience(int player, int amount) override;
  // "partyresend": the server world's first player.
  void ResendParty() override;
  void LootAll() override;
  // The local client player lets its connection go.
  void DisconnectLocalPlayer() override;
  // "join" and "server": the game session's join or host action with a
  // party of that one personage.
  void QueueJoin(const CString& server, const CString& kind, const CString& type, const CString& name) override;
  void QueueHost(const CString& map, const CString& kind, const CString& type, const CString& name) override;
  // "generateacks": every phrase of the three sections in stored order, its
  // sound name and its text.
  void VisitAckPhrases(const std::function<void(const CString& id, const CString& text)>& visit) override;
  CString GetWorkPath() override;
};

// Puts the session part into GameParts(), the console host and the shell's
// session services in place.
void InstallNetSession();
// Lets the chat client and the chat server go (peers are told) and takes the
// console host back, at shutdown.
void CloseNetSession();
