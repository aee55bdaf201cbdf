#pragma once
// CInterface3D: the one owner of the 3D interface. It keeps the stack of
// screens (only the top one is live), routes every mouse and keyboard message
// to a captured handler, the console line, the chat window or the top screen,
// maps between screen pixels and the 800 x 600 layout, carries out once per
// frame the screen changes that screens asked for, pauses a single-player game
// under an overlay screen with a frozen picture behind it, draws the interface
// and passes the game's events to the top screen.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DObject.h"
#include "platform/Text.h"

class CDXDirect3D;
class CI3DChat;
class CI3DConsole;
class CI3DFader;
class CI3DHandler;
class CI3DScreen;
class CI3DSurface;
class CSave;
class CTextReader;
class CUnit;

// What the owner asks of the shell and the game session. The defaults stand
// for a headless single-player game with nothing around it; the shell installs
// its own, tests install scripted ones.
class IInterfaceHost {
 public:
  virtual ~IInterfaceHost() = default;
  // Hands every waiting window message to the input routing.
  virtual void PumpMessages() {}
  // The shell's present routine.
  virtual void PresentFrame(bool /*flip*/, bool /*drawInterface*/) {}
  virtual bool IsNetworkGame() { return false; }
  virtual bool IsPaused() { return false; }
  virtual void SetPaused(bool /*paused*/) {}
  // The game session's modal flag.
  virtual void ClearModalFlag() {}
  // Closes the network session and asks for the main menu.
  virtual void LeaveNetworkGame() {}
  // The chat client's link is up.
  virtual bool IsChatLinkActive() { return true; }
  virtual bool IsLowVideoMemory() { return false; }
  // Milliseconds, wrapping at 32 bits.
  virtual uint32_t Now();
  // The key binding's action of a scan code, -1 for none.
  virtual int KeyAction(int /*scanCode*/) { return -1; }
  // The name of the key bound to an action, null for none.
  virtual const char* KeyNameOfAction(int /*actionId*/) { return nullptr; }
  virtual void LoadKeyBindings() {}
  virtual void SaveKeyBindings() {}
  // The software cursor.
  virtual void SetCursorShape(int /*shape*/) {}
  virtual void GetCursorPosition(int& x, int& y) { x = y = 0; }
  // The text tables; none: every key stands for itself.
  virtual CTextReader* GetTexts() { return nullptr; }
  // The game session's work path ("" is the current folder).
  virtual CString GetWorkPath() { return CString(); }
  // The console line of the shell (the interface's own comes with the controls).
  virtual bool IsConsoleOpen() { return false; }
  virtual void ToggleConsole() {}
  virtual void ConsoleKeyDown(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual void ConsoleChar(int /*character*/, int /*repeat*/, int /*flags*/) {}
  virtual void ConsoleKeyUp(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual void ConsolePrint(const char* /*text*/) {}
  // The debug information overlay.
  virtual void SetDebugEntry(const char* /*name*/, const char* /*text*/) {}
  virtual void DrawDebugInfo() {}
  virtual void SetDebugInfoRect(const SI3DRect& /*layoutRect*/) {}
  // Asks the program to end with the exit code.
  virtual void RequestQuit(int /*code*/) {}
  // Interface sounds: a handle, -1 for none.
  virtual int PlaySound(const char* /*name*/, bool /*loop*/) { return -1; }
  virtual void StopSound(int /*handle*/) {}
};

// Set while a screen is on the stack; no frame is drawn while it is clear.
extern uint8_t g_InterfaceActive;

class CInterface3D {
 public:
  static constexpr int kLayoutWidth = 800;
  static constexpr int kLayoutHeight = 600;
  static constexpr int kCursorDefault = 0;
  static constexpr int kCursorWait = 3;
  static constexpr int kDisconnectBoxId = 0x990000;
  static constexpr int kTutorialAction = 59;
  static constexpr int kFontCount = 3;

  explicit CInterface3D(IInterfaceHost* host = nullptr);
  ~CInterface3D();
  CInterface3D(const CInterface3D&) = delete;
  CInterface3D& operator=(const CInterface3D&) = delete;

  // --- life ---
  // Keeps the device (none: a screen of SetScreenSize), makes the fonts, loads
  // the key bindings, clears the state and reads the tutorial table.
  void Create(CDXDirect3D* device);
  // Pops every screen, writes the tutorial table and the key bindings, frees
  // what Create made.
  void Shutdown();
  // The screen size without a device (tests, headless runs).
  void SetScreenSize(int width, int height);
  void SetHost(IInterfaceHost* host);
  IInterfaceHost& Host() { return *m_pHost; }

  // --- screen stack ---
  void PushScreen(CI3DScreen* screen, bool capture, bool keep);
  void SetScreen(CI3DScreen* screen);
  // A box over what the player sees. While all screens are asked to go (a
  // zone change), it waits for the screen the next zone sets when one
  // follows; when none follows, the screens go first and it lies over what
  // is left.
  void PushBox(CI3DScreen* box, bool screenFollows);
  // The disconnect box (kDisconnectBoxId) over what is left once screens
  // asked to go have gone; its OK leaves the network game. Without a screen
  // factory the game leaves at once, as if it had been pressed.
  void ShowDisconnectBox();
  void RequestPop(int result);
  void PopScreens();
  void PopAllScreens();
  void PopAllScreensIfRequested();
  CI3DScreen* GetTopScreen() const { return m_Screens.empty() ? nullptr : m_Screens.back(); }
  int GetScreenCount() const { return static_cast<int>(m_Screens.size()); }
  CI3DScreen* GetScreen(int index) const { return m_Screens[size_t(index)]; }

  // --- input ---
  void OnLButtonDown(uint32_t keys, int x, int y);
  void OnLButtonUp(uint32_t keys, int x, int y);
  void OnMouseMove(uint32_t keys, int x, int y);
  void OnRButtonDown(uint32_t keys, int x, int y);
  void OnRButtonUp(uint32_t keys, int x, int y);
  void OnLButtonDblClk(uint32_t keys, int x, int y);
  void OnRButtonDblClk(uint32_t keys, int x, int y);
  int OnMouseWheel(uint32_t keys, int delta, int x, int y);
  void OnKeyDown(int key, int repeat, int flags);
  void OnChar(int character, int repeat, int flags);
  void OnKeyUp(int key, int repeat, int flags);
  void CancelInput();

  // --- layout mapping (truncating) ---
  void LayoutToScreen(int& x, int& y) const;
  void LayoutToScreenRect(SI3DRect& rect) const;
  void ScreenToLayout(int& x, int& y) const;
  void ScreenToLayoutRect(SI3DRect& rect) const;
  int GetScreenWidth() const { return m_ScreenWidth; }
  int GetScreenHeight() const { return m_ScreenHeight; }

  // --- notifications to the top screen ---
  void NotifyItemsPickedUp(int32_t a, int32_t b, int32_t c);
  void NotifyUnitAppeared(CUnit* unit);
  void NotifyUnitDisappeared(CUnit* unit);
  void EndOfGame(const char* a, const char* b);
  void NotifyUnitEvent(int32_t objectKey, int code);
  void NotifyPlayerListChanged(bool changed);
  void NotifyExchangeChanged(int32_t a, int32_t b, int32_t c);
  // To the BOTTOM screen.
  void SaveBottomScreenState();
  void OnQuestVariable(const char* name, float value);
  void OnUICommand(const char* command);
  // Builds the screen of a server's screen id and sets it; an id outside the
  // table is logged and ignored.
  void ShowScreenById(int id);
  // Makes a screen for an id of the factory; tests and the menus replace it.
  std::function<CI3DScreen*(CInterface3D&, int)> m_ScreenFactory;

  // --- frame ---
  bool Draw();
  void DrawFrame();
  void EnableFpsDisplay(bool on);
  // The interface render-state block (the device's recorded one), at each screen draw.
  void ApplyInterfaceStateBlock();

  // --- saved state, tutorial table ---
  void Save(CSave& stream);
  // Reads the block by the stream's version; 0 for a short or bad block.
  int Load(CSave& stream);
  void ResetMissionPanelState();
  // Lines "name page"; later lines replace earlier ones; one-word lines skipped.
  void ReadTutorialTable(const char* bytes, size_t size);
  CString WriteTutorialTable() const;
  // The top screen's hint: once per name by itself while "ShowTutorial" is
  // on, and always with force (the tutorial key).
  void ShowTutorialForScreen(bool force);
  // Without force the next queued hint becomes the current one; with force
  // the current one opens again at its page.
  void ShowQueuedTutorial(bool force);
  // Makes the hint screen (name, page, from the queue); none: no hints.
  std::function<CI3DScreen*(CInterface3D&, const CString&, int32_t, bool)> m_TutorialFactory;

  // --- text ---
  plat::CFont* GetFont(int index);
  // Size of a text in layout units.
  SI3DPoint MeasureText(const char* text, int font);
  // Layout tests measure with a fixed advance per byte (pixels); 0 turns it off.
  void SetMeasureHook(int advance, int height) {
    m_MeasureAdvance = advance;
    m_MeasureHeight = height;
  }
  void ShowScreenMessage(const char* text);

  // --- forwarders ---
  void ConsolePrint(const char* text);
  void SetDebugInfoRect(const SI3DRect& layoutRect);
  void AddChatMessage(const char* text, int32_t serial);
  void ActivateChat();
  void ClearChat();

  // --- overlays (chat window, console line, fader), owned ---
  // Made by Create for the screen size of the moment; tests call it after
  // SetScreenSize.
  void CreateOverlays();
  void DestroyOverlays();
  CI3DChat* GetChat() const { return m_pChat; }
  CI3DConsole* GetConsole() const { return m_pConsole; }
  CI3DFader* GetFader() const { return m_pFader; }
  // The console commands' "consolepos", "history" and "fadeout".
  void SetConsoleRect(const SI3DRect& layoutRect);
  void SetConsoleLines(int count);
  void StartFade(int milliseconds);

  CDXDirect3D* GetDevice() const { return m_pDevice; }

  // Fields, in the design's order where they have one.
  int m_ScreenWidth = 800;
  int m_ScreenHeight = 600;
  CDXDirect3D* m_pDevice = nullptr;
  CI3DHandler* m_pCaptured = nullptr;
  CI3DSurface* m_pFpsSurface = nullptr;
  uint32_t m_FpsSampleTime = 0;
  int m_FrameCount = 0;
  std::vector<CI3DScreen*> m_Screens;
  uint8_t m_PopAllRequest = 0;
  CI3DScreen* m_pBoxAfterNextSet = nullptr;  // owned until pushed
  int m_PopResult = 0;
  uint8_t m_PopRequest = 0;
  int m_BackdropMode = 0;
  CI3DSurface* m_pBackdrop = nullptr;
  CI3DSurface* m_pSavedBackdrop = nullptr;
  std::vector<uint16_t> m_Thumbnail;  // 256 x 192 5:6:5, empty when none
  uint8_t m_PausedBeforeOverlay = 0;
  CI3DSurface* m_pScreenMessage = nullptr;
  int m_CursorX = 0, m_CursorY = 0;
  uint8_t m_CtrlDown = 0, m_ShiftDown = 0, m_AltDown = 0;
  uint8_t m_LeftDoubleClick = 0;
  uint8_t m_RightButtonDown = 0;
  uint8_t m_AutosaveRequest = 0;
  std::list<CString> m_TutorialQueue;
  uint8_t m_DisconnectWatch = 0;
  uint8_t m_MissionPanelBytes[3] = {0, 0, 0};
  int32_t m_MissionPanelInts[3] = {0, 0, 0};
  std::map<CString, int32_t> m_TutorialTable;
  CString m_CurrentTutorial;
  int32_t m_CurrentTutorialPage = 0;
  CString m_LastQuestStep;
  CI3DChat* m_pChat = nullptr;
  CI3DConsole* m_pConsole = nullptr;
  CI3DFader* m_pFader = nullptr;
  // The screenshot number to try next.
  int m_ShotCounter = 0;

 private:
  // To the captured handler, else the top screen's handler.
  void SendMouse(void (CI3DHandler::*operation)(uint32_t, int, int), uint32_t keys, int x, int y);
  void ClearInputFlags();
  void SetCursorShape(int shape);
  // The message pump, counted as a stack operation in progress.
  void Drain();
  void ActivateScreen(CI3DScreen* screen);
  void DestroyTop();
  void PopAllNow();
  void DestroyBackdrops();
  CI3DSurface* MakeBackdrop();
  void CaptureBackdrop();
  void TakeScreenshot();
  bool InStackOperation() const { return m_StackDepth > 0; }
  // In a network game the open chat edit line takes keys and characters.
  bool ChatTakesKeys();
  // The interface's own console line, or the host's where there is none.
  bool IsConsoleOpen();
  // The console log channel's sink before the console line took it.
  std::function<void(const CString&)> m_PreviousConsoleSink;

  IInterfaceHost* m_pHost;
  std::unique_ptr<IInterfaceHost> m_DefaultHost;
  plat::CFont m_Fonts[kFontCount];
  int m_MeasureAdvance = 0;
  int m_MeasureHeight = 0;
  // Push, set and pop operations in progress (each drains messages).
  int m_StackDepth = 0;
};

// The one owner; made and destroyed explicitly so that tests take a fresh one.
extern CInterface3D* g_Interface3D;
CInterface3D* MakeInterface3D(IInterfaceHost* host = nullptr);
void DestroyInterface3D();

// The text of a key from the owner's text tables; the key itself when missing.
bool FindInterfaceText(const char* key, CString& out);
// The text of an event code with a name put into its first "%s".
CString FormatEventMessage(int code, const char* text);
// A peer's name (control bytes dropped, at most 64 bytes) in place of the
// first "%s" of an event text; the rest of the text stays as it is.
CString FillEventText(const CString& format, const char* name);
// Interface sounds through the owner's host.
int PlayInterfaceSound(const char* name, bool loop);
void StopInterfaceSound(int handle);
