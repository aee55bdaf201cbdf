/*
 * Replaces the parts that the main loop and the game tick work on with fakes that count or record
 * their calls and answer from public fields. A test sets those fields, runs ticks and then reads
 * what was called. CScriptedGame owns one fake of each kind, points the global part table at them
 * and supplies a clock that moves only when the test moves it. The table refers into that object,
 * so it must stay in place until its destructor resets the table. A test may replace single
 * entries of the table after construction. CConsoleCapture is independent of this and holds the
 * console's print sink for as long as it lives.
 */
#pragma once
// Scripted parts for the main loop and tick tests, and a console capture.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/StringUtils.h"
#include "platform/Events.h"
#include "shell/GameParts.h"
#include "shell/GameTick.h"
#include "shell/GameWindow.h"
#include "foundation/LogChannels.h"

// Collects every line that reaches the console while it lives.
class CConsoleCapture {
 public:
  // The sink keeps a pointer to this object, which therefore must not be copied or moved while it
  // captures. Text is not passed on to the earlier sink.
  CConsoleCapture() {
    m_Previous = SetConsolePrintSink([this](const CString& text) {
      CStringArray lines;
      SplitString(text, lines, '\n');
      // Text that ends in a newline leaves an empty last piece, which is no line of its own:
      // "a\nb\n" gives "a" and "b". Text without a newline is stored as a line by itself and is
      // not joined with the next print.
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      this->lines.insert(this->lines.end(), lines.begin(), lines.end());
    });
  }
  // Puts back the sink found at construction, so nested captures must end in the reverse order of
  // their start.
  ~CConsoleCapture() { SetConsolePrintSink(m_Previous); }
  // Hands over the lines so far and leaves none, so the next call returns only what was printed in
  // between.
  CStringArray Take() {
    CStringArray taken;
    taken.swap(lines);
    return taken;
  }
  CStringArray lines;

 private:
  ConsolePrintSink m_Previous;
};

// Counts its steps and returns the result the test has set, so a test can make the server's step
// report whatever it needs.
struct SFakeServerWorld : IServerWorldPart {
  int Segment() override {
    ++segments;
    return result;
  }
  int segments = 0;
  int result = 1;
};

// A client that consumes one waiting packet per step while in play.
struct SFakeClientWorld : IClientWorldPart {
  int Segment() override {
    ++segments;
    // Packets go down only in play: with 3 waiting, three steps in play empty the queue, while out
    // of play they wait for as long as the test likes.
    if (inPlay && packets > 0) --packets;
    return result;
  }
  bool IsInPlay() override { return inPlay; }
  bool IsConnectionLost() override { return connectionLost; }
  bool PollPacketWaiting() override { return packets > 0; }
  int PollPacketCount() override { return packets; }
  bool IsPaused() override { return paused; }
  // The step counter is the number of Segment calls, so it rises by one with each step.
  int GetStepCounter() override { return segments; }
  int segments = 0;
  int result = 1;
  bool inPlay = false;
  int packets = 0;
  bool connectionLost = false;
  bool paused = false;
};

// Requests are only counted and change no state here; a test that expects the session to turn busy
// has to set the field itself.
struct SFakeSession : IGameSessionPart {
  bool IsBusy() override { return busy; }
  bool IsNetworkGame() override { return networkGame; }
  void RecreateChatClient() override { ++chatClientsRecreated; }
  void RequestMainMenu() override { ++mainMenuRequests; }
  void RunPendingAction() override { ++pendingActionRuns; }
  void SessionTick() override { ++sessionTicks; }
  bool busy = false, networkGame = false;
  int chatClientsRecreated = 0, mainMenuRequests = 0, pendingActionRuns = 0, sessionTicks = 0;
};

// Keeps the arguments in call order, so a test can check both how often the camera was called and
// with what times.
struct SFakeCamera : ICameraPart {
  void Update(float steps) override { updates.push_back(steps); }
  bool IsRecordingPath() override { return recording; }
  bool IsPlayingPath() override { return playing; }
  void RecordPathKey(float time) override { recordedKeys.push_back(time); }
  void PlayPath(float time) override { playedTimes.push_back(time); }
  std::vector<float> updates, recordedKeys, playedTimes;
  bool recording = false, playing = false;
};

struct SFakeRenderer : IRendererPart {
  bool IsCreated() override { return created; }
  std::int32_t RestoreAllSurfaces() override {
    ++surfaceRestores;
    return restoreResult;
  }
  bool BeginFrame() override { return true; }
  void EndFrame() override { ++frames; }
  std::int32_t Flip() override {
    ++flips;
    // The hook runs after the count and before the result is read, so it can change flipResult for
    // this very flip.
    if (onFlip) onFlip();
    return flipResult;
  }
  bool created = true;
  int surfaceRestores = 0, frames = 0, flips = 0;
  std::int32_t restoreResult = 0, flipResult = 0;
  std::function<void()> onFlip;
};

// Records every routed input call as text.
struct SFakeInterfaceOwner : IInterfaceOwnerPart {
  void OnKeyDown(int k, int r, int f) override { Note("KeyDown", k, r, f); }
  void OnKeyUp(int k, int r, int f) override { Note("KeyUp", k, r, f); }
  void OnChar(int c, int r, int f) override { Note("Char", c, r, f); }
  void OnMouseMove(unsigned k, unsigned x, unsigned y) override { Note("MouseMove", k, x, y); }
  void OnLButtonDown(unsigned k, unsigned x, unsigned y) override { Note("LButtonDown", k, x, y); }
  void OnLButtonUp(unsigned k, unsigned x, unsigned y) override { Note("LButtonUp", k, x, y); }
  void OnLButtonDblClk(unsigned k, unsigned x, unsigned y) override { Note("LButtonDblClk", k, x, y); }
  void OnRButtonDown(unsigned k, unsigned x, unsigned y) override { Note("RButtonDown", k, x, y); }
  void OnRButtonUp(unsigned k, unsigned x, unsigned y) override { Note("RButtonUp", k, x, y); }
  void OnRButtonDblClk(unsigned k, unsigned x, unsigned y) override { Note("RButtonDblClk", k, x, y); }
  // Four arguments do not fit Note, so the text is built here in the same form. The values are
  // unsigned: a turn of -120 passed in appears as 4294967176.
  void OnMouseWheel(unsigned k, unsigned d, unsigned x, unsigned y) override {
    calls.push_back("MouseWheel " + std::to_string(k) + " " + std::to_string(d) + " " + std::to_string(x) + " " +
                    std::to_string(y));
  }
  void PopScreens() override { ++screenPops; }
  void PopAllScreensIfRequested() override { ++popAllChecks; }
  void CancelInput() override { ++inputCancels; }
  bool HasScreen() override { return hasScreen; }
  bool IsDrawingEnabled() override { return drawingEnabled; }
  void Draw() override {
    ++draws;
    // The draw is counted before the hook runs, so the hook sees the number of the current draw.
    if (onDraw) onDraw();
  }
  void DrawFrame() override { ++frameInfos; }

  template <typename A, typename B, typename C>
  void Note(const char* name, A a, B b, C c) {
    // Gives one line such as "KeyDown 13 0 28", with the numbers in decimal and in the order of
    // the parameters.
    calls.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  std::vector<std::string> calls;
  int screenPops = 0, popAllChecks = 0, inputCancels = 0, draws = 0, frameInfos = 0;
  bool hasScreen = true, drawingEnabled = true;
  std::function<void()> onDraw;
};

struct SFakeServices : IShellServicesPart {
  void SetCursorVisible(bool visible) override { events.push_back(visible ? "cursor on" : "cursor off"); }
  void ReloadCursor() override { events.push_back("cursor reload"); }
  void SetMouseAcquired(bool acquired) override { events.push_back(acquired ? "mouse on" : "mouse off"); }
  void PauseAllSounds() override { events.push_back("sounds paused"); }
  void ResumeAllSounds() override { events.push_back("sounds resumed"); }
  void LockCursor() override { events.push_back("lock"); }
  void UnlockCursor() override { events.push_back("unlock"); }
  // One list for cursor, mouse and sound calls, so that their order relative to each other can be
  // checked.
  std::vector<std::string> events;
};

// Installs the fakes with a scripted clock; puts everything back afterwards.
class CScriptedGame {
 public:
  // Clears the state an earlier test left before the fakes go in.
  CScriptedGame() {
    ResetGameTick();
    ResetAppState();
    plat::MessageQueue().Clear();
    SGameParts& parts = GameParts();
    // Replaces the whole table at once. The clock entry reads `now` through this object, so a
    // change to `now` is seen by the next tick without further calls.
    parts = {&server, &client, &session, &camera, &renderer, &owner, &services, [this] { return now; }};
    renderer.SetActive(true);
    g_AppActive = true;
  }
  // The table is reset first, while the fakes still exist, so that it never points at destroyed
  // members.
  ~CScriptedGame() {
    ResetGameParts();
    ResetGameTick();
    ResetAppState();
    plat::MessageQueue().Clear();
  }
  // Runs a tick `milliseconds` after the previous one.
  bool TickAfter(std::uint32_t milliseconds) {
    // The clock moves before the tick runs, so the tick sees the new time. With 0 it runs again at
    // the same time.
    now += milliseconds;
    return GameTick();
  }

  // The scripted time in milliseconds; from this start, TickAfter(55) gives a tick at 1055.
  std::uint32_t now = 1000;
  SFakeServerWorld server;
  SFakeClientWorld client;
  SFakeSession session;
  SFakeCamera camera;
  SFakeRenderer renderer;
  SFakeInterfaceOwner owner;
  SFakeServices services;
};
