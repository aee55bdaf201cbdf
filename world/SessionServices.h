#pragma once
// What the client world and the game session ask of the interface, the
// screens, the cursor, movies, the loading display and the console: one
// interface, so the session runs headless. The shell installs the game's
// own; the default records every call, so tests read what the player would
// have seen.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Types.h"

class CSave;
class CUnit;
struct STradeResult;

class ISessionServices {
 public:
  virtual ~ISessionServices() = default;
  // Screens.
  virtual void PopAllScreens() = 0;
  // All screens go at the interface's next update.
  virtual void RequestPopAll() = 0;
  // A box with one OK button. While all screens are asked to go, it waits
  // for the screen of the zone that follows; with none to follow, the
  // screens go first and it lies over what is left.
  virtual void PushMessageBox(const char* titleKey, const char* textKey, bool zoneScreenFollows) = 0;
  // The box that tells the player the network game is lost; its OK closes
  // the network session and returns to the main menu.
  virtual void ShowDisconnectBox() = 0;
  virtual void SetNetworkGameFlag(bool on) = 0;
  virtual void OnUICommand(const char* command) = 0;
  virtual void OnQuestVariable(const char* name, float value) = 0;
  // The chat window, the player list and a completed trade (network games).
  virtual void AddChatMessage(const char* text, int32_t serial) = 0;
  virtual void NotifyPlayerListChanged(int changed) = 0;
  virtual void NotifyExchangeChanged(const STradeResult& trade) = 0;
  // Screens on the interface's stack.
  virtual int32_t ScreenStackSize() = 0;
  // The interface state of a save, and the bottom screen's block.
  virtual void SaveInterface(CSave& stream) = 0;
  virtual int LoadInterface(CSave& stream) = 0;
  virtual void SaveBottomScreenState(CSave& stream) = 0;
  // Sounds, cursor, movies, the loading display.
  virtual void PlayInterfaceSound(const char* name) = 0;
  virtual void SetCursorShape(int32_t shape) = 0;
  // A movie by its file name, found under the movie folders; the screen is
  // cleared and the sounds stopped first.
  virtual void PlayMovie(const char* name, int32_t framePeriod, bool skippable, bool inputAdvances) = 0;
  virtual void ShowLoadingStage(int32_t stage) = 0;
  virtual void CloseLoadingMovie() = 0;
  // A console command line ("exec autoexec.cfg") and a line on the console's channel.
  virtual void RunConsoleLine(const char* line) = 0;
  virtual void ConsolePrint(const char* line) = 0;
  // What the client player tells the interface owner: the screen the server
  // names, the start-game key, items picked up, the party's units coming and
  // going, unit events and the end of the game.
  virtual void ShowScreenById(int32_t /*id*/) {}
  virtual void InterfaceKeyDown(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual void NotifyItemsPickedUp(int32_t /*count*/, int32_t /*money*/, int32_t /*flag*/) {}
  virtual void NotifyUnitAppeared(CUnit* /*unit*/) {}
  virtual void NotifyUnitDisappeared(CUnit* /*unit*/) {}
  virtual void NotifyUnitEvent(int32_t /*key*/, int32_t /*code*/) {}
  virtual void EndOfGame(const char* /*first*/, const char* /*second*/) {}
};

// The default without the shell (tests): records everything, shows nothing.
class CRecordingSessionServices : public ISessionServices {
 public:
  void PopAllScreens() override;
  void RequestPopAll() override;
  void PushMessageBox(const char* titleKey, const char* textKey, bool zoneScreenFollows) override;
  void ShowDisconnectBox() override;
  void SetNetworkGameFlag(bool on) override;
  void OnUICommand(const char* command) override;
  void OnQuestVariable(const char* name, float value) override;
  void AddChatMessage(const char* text, int32_t serial) override;
  void NotifyPlayerListChanged(int changed) override;
  void NotifyExchangeChanged(const STradeResult& trade) override;
  int32_t ScreenStackSize() override { return screens; }
  void SaveInterface(CSave& stream) override;
  int LoadInterface(CSave& stream) override;
  void SaveBottomScreenState(CSave& stream) override;
  void PlayInterfaceSound(const char* name) override;
  void SetCursorShape(int32_t shape) override;
  void PlayMovie(const char* name, int32_t framePeriod, bool skippable, bool inputAdvances) override;
  void ShowLoadingStage(int32_t stage) override;
  void CloseLoadingMovie() override;
  void RunConsoleLine(const char* line) override;
  void ConsolePrint(const char* line) override;
  void ShowScreenById(int32_t id) override;
  void InterfaceKeyDown(int key, int repeat, int flags) override;
  void NotifyItemsPickedUp(int32_t count, int32_t money, int32_t flag) override;
  void NotifyUnitAppeared(CUnit* unit) override;
  void NotifyUnitDisappeared(CUnit* unit) override;
  void NotifyUnitEvent(int32_t key, int32_t code) override;
  void EndOfGame(const char* first, const char* second) override;

  // Everything asked, in order, as one line each ("box error_zone_1 error_zone_2";
  // a box that no zone's screen follows ends in " now").
  CStringArray calls;
  int32_t popAllRequests = 0;
  bool networkGameFlag = false;
  int32_t cursorShape = 0;
  int32_t screens = 1;
  std::vector<std::pair<CString, float>> questVariables;
  std::vector<int32_t> loadingStages;
  // The interface state written into saves.
  int32_t interfaceWord = 0;

  // The calls that begin with the prefix.
  CStringArray Calls(const char* prefix) const;
};

// The services in use; never null (the recording services by default).
ISessionServices& SessionServices();
// Installs services (null: fresh recording services).
void SetSessionServices(ISessionServices* services);
// The recording services when they are the ones in use, else null.
CRecordingSessionServices* RecordedServices();
