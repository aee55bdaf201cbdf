#pragma once
// The session services of the running game: the screens' requests, the
// client player's notifications and the saved interface state go to the
// interface owner (when it exists); console lines run on the console, its
// messages go to the console channel, and message boxes (until the menus
// land) to log.log and stderr. Nothing is kept per call, so a long game or a
// host flooded with chat lines costs no memory.
#include "world/SessionServices.h"

class CShellSessionServices : public ISessionServices {
 public:
  void PopAllScreens() override;
  void RequestPopAll() override;
  void PushMessageBox(const char* titleKey, const char* textKey, bool zoneScreenFollows) override;
  void ShowDisconnectBox() override;
  // The interface owner's disconnect watch: a lost link then opens the box.
  void SetNetworkGameFlag(bool on) override;
  void OnUICommand(const char* command) override;
  void OnQuestVariable(const char* name, float value) override;
  // Peer text: on the NET channel, control characters replaced.
  void AddChatMessage(const char* text, int32_t serial) override;
  void NotifyPlayerListChanged(int changed) override;
  // The trade's completion reaches the exchange screen wherever it lies.
  void NotifyExchangeChanged(const STradeResult& trade) override;
  int32_t ScreenStackSize() override;
  // The owner's state block (a blank owner's before it exists).
  void SaveInterface(CSave& stream) override;
  int LoadInterface(CSave& stream) override;
  void SaveBottomScreenState(CSave& stream) override;
  void ShowScreenById(int32_t id) override;
  void InterfaceKeyDown(int key, int repeat, int flags) override;
  void NotifyItemsPickedUp(int32_t count, int32_t money, int32_t flag) override;
  void NotifyUnitAppeared(CUnit* unit) override;
  void NotifyUnitDisappeared(CUnit* unit) override;
  void NotifyUnitEvent(int32_t key, int32_t code) override;
  void EndOfGame(const char* first, const char* second) override;
  void PlayInterfaceSound(const char* name) override;
  void SetCursorShape(int32_t shape) override;
  // The interface's movie players.
  void PlayMovie(const char* name, int32_t framePeriod, bool skippable, bool inputAdvances) override;
  void ShowLoadingStage(int32_t stage) override;
  void CloseLoadingMovie() override;
  void RunConsoleLine(const char* line) override;
  void ConsolePrint(const char* line) override;
};

// Puts the shell's services in place (until then the session reaches a host
// that only records what it asked) and takes them back.
void InstallShellSessionServices();
void RemoveShellSessionServices();
