#pragma once
// What the console commands ask of the rest of the game.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "world/WorldServer.h"

struct SConsoleRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SConsoleRect&) const = default;
};

class IConsoleHost {
 public:
  virtual ~IConsoleHost() = default;

  virtual bool IsNetworkGame() = 0;
  // Compiles and runs a world-script text; 0 with `error` set on failure.
  virtual int RunWorldScript(const CString& script, CString& error) = 0;

  // Interface: the debug-information panel, the console line, fader, frame rate.
  virtual void SetDebugInfoRect(const SConsoleRect& rect) = 0;
  virtual void SetConsoleRect(const SConsoleRect& rect) = 0;
  virtual void SetConsoleHistory(int lines) = 0;
  virtual void StartFade(int milliseconds) = 0;
  virtual void SetFrameRateShown(bool shown) = 0;
  virtual void RemoveDebugInfoEntry(const CString& name) = 0;

  // Client world: debug display flags (1 fps, 2 render info, 4 managers,
  // 8 world data) and the names of its managers.
  virtual void SetClientDebugFlag(int flag, bool on) = 0;
  virtual CStringArray GetClientManagerNames() = 0;
  // Renderer: milliseconds of the last frame.
  virtual float GetLastFrameTime() = 0;

  // Players. A network game lists the local client player's variables, else
  // those of the server world's player `player`; false when there is none.
  virtual bool ListPlayerVariables(int player, std::vector<std::pair<CString, float>>& variables) = 0;
  virtual bool HasServerPlayer(int player) = 0;
  virtual void SetPlayerVariable(int player, const CString& name, float value) = 0;
  virtual void GivePartyMoney(int player, int amount) = 0;
  virtual void GivePartyExperience(int player, int amount) = 0;
  virtual void RefreshShopAssortment() = 0;
  virtual void ResendParty() = 0;
  virtual void LootAll() = 0;
  virtual void DisconnectLocalPlayer() = 0;
  virtual void SetTrafficLevel(bool server, int level) = 0;

  // Session: join or host with a one-personage party.
  virtual void QueueJoin(const CString& server, const CString& kind, const CString& type, const CString& name) = 0;
  virtual void QueueHost(const CString& map, const CString& kind, const CString& type, const CString& name) = 0;

  // Chat layer.
  virtual bool SendChatCommand(int code, const CString& text) = 0;
  virtual bool CanChoosePlayer() = 0;
  virtual void OpenPlayerChoice(int value) = 0;
  virtual void SetLinkRate(bool local, int bytesPerSecond) = 0;

  // Acknowledgement phrases, section by section in stored order.
  virtual void VisitAckPhrases(const std::function<void(const CString& id, const CString& text)>& visit) = 0;
  // With a trailing separator, or empty for the current folder.
  virtual CString GetWorkPath() = 0;
};

// The console host without a game around it (tests, and the console before
// the shell installs the game's host): no players, no network game, no
// phrases; the settings the commands make are kept here so that they can be
// seen. The game's host builds on it for the world-script and shop answers.
class CRecordingConsoleHost : public IConsoleHost {
 public:
  bool IsNetworkGame() override { return networkGame; }
  // Compiled into the server world's second script and run one step.
  int RunWorldScript(const CString& script, CString& error) override {
    lastScript = script;
    CScript& console = g_WorldServer.m_WeatherScript;
    if (!console.Compile(script, "console")) {
      error = console.FormatError();
      return 0;
    }
    console.RunThreads();
    return 1;
  }
  void SetDebugInfoRect(const SConsoleRect& rect) override { debugInfoRect = rect; }
  void SetConsoleRect(const SConsoleRect& rect) override { consoleRect = rect; }
  void SetConsoleHistory(int lines) override { consoleHistory = lines; }
  void StartFade(int milliseconds) override { fadeMilliseconds = milliseconds; }
  void SetFrameRateShown(bool shown) override { frameRateShown = shown; }
  void RemoveDebugInfoEntry(const CString& name) override { removedDebugEntries.push_back(name); }
  void SetClientDebugFlag(int flag, bool on) override {
    clientDebugFlags = on ? (clientDebugFlags | flag) : (clientDebugFlags & ~flag);
  }
  CStringArray GetClientManagerNames() override { return {}; }
  float GetLastFrameTime() override { return lastFrameTime; }
  bool ListPlayerVariables(int, std::vector<std::pair<CString, float>>&) override { return false; }
  bool HasServerPlayer(int) override { return false; }
  void SetPlayerVariable(int, const CString&, float) override {}
  void GivePartyMoney(int, int) override {}
  void GivePartyExperience(int, int) override {}
  // The top screen fills its shop with everything there is (the camp does).
  void RefreshShopAssortment() override {
    if (CI3DScreen* top = g_Interface3D ? g_Interface3D->GetTopScreen() : nullptr) top->RefreshConstruction();
  }
  void ResendParty() override {}
  void LootAll() override {}
  void DisconnectLocalPlayer() override {}
  void SetTrafficLevel(bool server, int level) override { (server ? serverTraffic : clientTraffic) = level; }
  void QueueJoin(const CString& server, const CString&, const CString&, const CString&) override {
    queued = "join " + server;
  }
  void QueueHost(const CString& map, const CString&, const CString&, const CString&) override {
    queued = "host " + map;
  }
  bool SendChatCommand(int, const CString&) override { return false; }
  bool CanChoosePlayer() override { return false; }
  void OpenPlayerChoice(int) override {}
  void SetLinkRate(bool local, int bytesPerSecond) override { (local ? localRate : remoteRate) = bytesPerSecond; }
  void VisitAckPhrases(const std::function<void(const CString&, const CString&)>&) override {}
  CString GetWorkPath() override { return workPath; }

  bool networkGame = false;
  CString lastScript;
  SConsoleRect debugInfoRect{10, 10, 290, 590};
  SConsoleRect consoleRect;
  int consoleHistory = 0;
  int fadeMilliseconds = 0;
  bool frameRateShown = false;
  CStringArray removedDebugEntries;
  int clientDebugFlags = 1 | 2 | 8;
  float lastFrameTime = 0.0f;
  int clientTraffic = 0, serverTraffic = 0;
  CString queued;
  int remoteRate = 2500, localRate = 12500;
  CString workPath;
};
