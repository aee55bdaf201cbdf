#pragma once
// What the interface tests share: a fresh owner per case on a scripted host
// (fake clock, pause and network flags, a message pump that delivers queued
// input, key bindings), probe screens and widgets that log what reaches them,
// and a frame step. Input goes only through the owner's entry points.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"

namespace itest {

class CFakeHost : public IInterfaceHost {
 public:
  // Input waiting in the window's queue: each runs once at the next pump.
  std::deque<std::function<void()>> queued;
  std::vector<std::string> log;
  bool network = false;
  bool paused = false;
  bool chatLinkActive = true;
  bool lowVideoMemory = false;
  bool consoleOpen = false;
  uint32_t now = 0;
  std::map<int, int> bindings;
  std::vector<int> cursorShapes;
  std::map<std::string, std::string> debugEntries;
  int pumps = 0;
  int presents = 0;

  void PumpMessages() override {
    ++pumps;
    while (!queued.empty()) {
      auto input = std::move(queued.front());
      queued.pop_front();
      input();
    }
  }
  void PresentFrame(bool flip, bool drawInterface) override {
    ++presents;
    log.push_back(std::string("present ") + (flip ? "flip" : "noflip") + (drawInterface ? " ui" : ""));
    if (drawInterface && g_Interface3D) {
      g_Interface3D->Draw();
      g_Interface3D->DrawFrame();
    }
  }
  bool IsNetworkGame() override { return network; }
  bool IsPaused() override { return paused; }
  void SetPaused(bool p) override { paused = p; }
  void ClearModalFlag() override { log.push_back("modal cleared"); }
  void LeaveNetworkGame() override { log.push_back("leave network game"); }
  bool IsChatLinkActive() override { return chatLinkActive; }
  bool IsLowVideoMemory() override { return lowVideoMemory; }
  uint32_t Now() override { return now; }
  // Key names of actions for tool tips.
  std::map<int, std::string> keyNames;
  const char* KeyNameOfAction(int action) override {
    auto it = keyNames.find(action);
    return it == keyNames.end() ? nullptr : it->second.c_str();
  }
  int KeyAction(int scan) override {
    auto it = bindings.find(scan);
    return it == bindings.end() ? 0 : it->second;
  }
  void SetCursorShape(int shape) override { cursorShapes.push_back(shape); }
  bool IsConsoleOpen() override { return consoleOpen; }
  void ToggleConsole() override {
    consoleOpen = !consoleOpen;
    log.push_back("console toggled");
  }
  void ConsoleKeyDown(int key, int, int) override { log.push_back("console key " + std::to_string(key)); }
  void ConsoleChar(int c, int, int) override { log.push_back("console char " + std::to_string(c)); }
  void SetDebugEntry(const char* name, const char* text) override { debugEntries[name] = text; }
};

// A log shared by the probes of one case, one line per call ("A lbd 10 20").
inline std::vector<std::string>& ProbeLog() {
  static std::vector<std::string> log;
  return log;
}

// A widget that logs the messages it gets and handles those named in `handles`.
class CProbeWidget : public CI3DObject {
 public:
  CProbeWidget(CInterface3D* owner, std::string name, SI3DRect rect, std::string handles = "")
      : CI3DObject(owner), m_Name(std::move(name)), m_Handles(std::move(handles)) {
    m_LayoutRect = rect;
  }
  ~CProbeWidget() override { Note("destroyed"); }
  void Note(const std::string& what) { ProbeLog().push_back(m_Name + " " + what); }
  void Take(const char* what) {
    if (m_Handles.find(what) != std::string::npos) m_Handled = 1;
  }
  void OnCancel() override { Note("cancel"); }
  void OnLButtonDown(uint32_t, int x, int y) override {
    Note("lbd " + std::to_string(x) + " " + std::to_string(y));
    Take("lbd");
  }
  void OnKeyDown(int key, int, int) override {
    Note("key " + std::to_string(key));
    Take("key");
  }
  int OnMouseWheel(uint32_t, int delta, int, int) override {
    Note("wheel " + std::to_string(delta));
    Take("wheel");
    return 0;
  }
  void Update() override { Note("update"); }

  std::string m_Name;
  std::string m_Handles;
};

// A handler (not a widget) of a screen.
class CProbeHandler : public CI3DHandler {
 public:
  CProbeHandler(CInterface3D* owner, std::string name, bool takeClicks)
      : CI3DHandler(owner), m_Name(std::move(name)), m_TakeClicks(takeClicks) {}
  void OnCancel() override { ProbeLog().push_back(m_Name + " cancel"); }
  void OnLButtonDown(uint32_t, int, int) override {
    ProbeLog().push_back(m_Name + " lbd");
    if (m_TakeClicks) m_Handled = 1;
  }
  std::string m_Name;
  bool m_TakeClicks;
};

// A screen that logs its life and notifications; hooks let a case act
// inside a call (request a pop from a click, from OnChildClosed, ...).
class CProbeScreen : public CI3DScreen {
 public:
  CProbeScreen(CInterface3D* owner, std::string name) : CI3DScreen(owner), m_Name(std::move(name)) {}
  ~CProbeScreen() override { Note("destroyed"); }
  void Note(const std::string& what) { ProbeLog().push_back(m_Name + " " + what); }

  void CreateLayout() override { Note("layout"); }
  void Close() override { Note("close"); }
  void OnChildClosed(int result) override {
    Note("child closed " + std::to_string(result));
    if (onChildClosed) onChildClosed();
  }
  void OnLButtonDown(uint32_t keys, int x, int y) override {
    Note("lbd");
    if (onClick) onClick();
    CI3DScreen::OnLButtonDown(keys, x, y);
  }
  void OnLButtonUp(uint32_t keys, int x, int y) override {
    Note(std::string("lbu dbl=") + std::to_string(m_pOwner->m_LeftDoubleClick));
    CI3DScreen::OnLButtonUp(keys, x, y);
  }
  void OnKeyDown(int key, int repeat, int flags) override {
    Note("key " + std::to_string(key) + " " + std::to_string(repeat));
    CI3DScreen::OnKeyDown(key, repeat, flags);
  }
  void OnChar(int c, int repeat, int flags) override {
    Note("char " + std::to_string(c));
    CI3DScreen::OnChar(c, repeat, flags);
  }
  void OnKeyUp(int key, int repeat, int flags) override {
    Note("keyup " + std::to_string(key));
    CI3DScreen::OnKeyUp(key, repeat, flags);
  }
  void OnUnitEvent(int32_t key, int code, const char* text) override {
    Note("event " + std::to_string(key) + " " + std::to_string(code) + " " + (text ? text : "(null)"));
  }
  void OnGameOver(int fromCommand, const char*, const char*) override {
    Note("game over " + std::to_string(fromCommand));
  }
  void StartBriefing(const char* name) override { Note(std::string("briefing ") + name); }
  void OnQuestVariable(const char* name, float) override { Note(std::string("quest ") + name); }
  void SaveState() override { Note("save state"); }
  bool Autosave() override {
    Note("autosave");
    return autosaveAnswers-- <= 0;
  }
  void Update() override {
    Note("update");
    CI3DScreen::Update();
  }
  const char* GetTutorialName() override { return tutorial.empty() ? nullptr : tutorial.c_str(); }

  std::string m_Name;
  std::string tutorial;
  int autosaveAnswers = 0;  // Autosave answers false this many times first
  std::function<void()> onClick;
  std::function<void()> onChildClosed;
};

class InterfaceTest : public testing::Test {
 protected:
  void SetUp() override {
    ProbeLog().clear();
    MakeInterface3D(&host);
    owner().SetScreenSize(800, 600);
    // Layout tests measure 8 pixels a byte, 16 a line.
    owner().SetMeasureHook(8, 16);
  }
  void TearDown() override {
    DestroyInterface3D();
    ProbeLog().clear();
  }
  CInterface3D& owner() { return *g_Interface3D; }
  CProbeScreen* Screen(const std::string& name) { return new CProbeScreen(g_Interface3D, name); }
  // n frames: the per-frame update, then the frame drawn.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      owner().PopScreens();
      owner().Draw();
      owner().DrawFrame();
    }
  }
  // The probe lines that begin with the prefix.
  static std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : ProbeLog())
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
  static bool Logged(const std::string& line) {
    for (const std::string& l : ProbeLog())
      if (l == line) return true;
    return false;
  }

  CFakeHost host;
};

}  // namespace itest
