#pragma once
// The session services of the running game until the interface owner, the
// screens, the cursor and the movie player exist: console lines run on the
// console, its messages go to the console channel, and message boxes to
// log.log and stderr. Nothing is kept per call, so a long game or a host
// flooded with chat lines costs no memory.
#include "world/SessionServices.h"

class CShellSessionServices : public ISessionServices {
 public:
  void PopAllScreens() override {}
  void RequestPopAll() override {}
  void PushMessageBox(const char* titleKey, const char* textKey) override;
  void SetNetworkGameFlag(bool on) override { m_NetworkGame = on; }
  void OnUICommand(const char* command) override;
  void OnQuestVariable(const char*, float) override {}
  // Peer text: on the NET channel, control characters replaced.
  void AddChatMessage(const char* text, int32_t serial) override;
  void NotifyPlayerListChanged(int) override {}
  void NotifyExchangeChanged(const STradeResult&) override {}
  // The stand-in interface owner's one screen.
  int32_t ScreenStackSize() override { return 1; }
  // The interface state: one word, as the stand-in interface keeps it.
  void SaveInterface(CSave& stream) override;
  int LoadInterface(CSave& stream) override;
  void SaveBottomScreenState(CSave&) override {}
  void PlayInterfaceSound(const char*) override {}
  void SetCursorShape(int32_t) override {}
  void PlayMovie(const char*) override {}
  void ShowLoadingStage(int32_t) override {}
  void CloseLoadingMovie() override {}
  void RunConsoleLine(const char* line) override;
  void ConsolePrint(const char* line) override;

  bool m_NetworkGame = false;
};

// Puts the services in place (the recording stand-in otherwise) and takes them back.
void InstallShellSessionServices();
void RemoveShellSessionServices();
