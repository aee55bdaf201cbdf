#pragma once
// What the main loop, the game tick and the window procedure ask of the rest of
// the game: the two worlds, the game session, the camera, the renderer, the
// interface owner, and the cursor, mouse and sound services.
//
// Each part is reached through GameParts(). Every operation has a default that
// stands for "not there": the start-up code installs the real parts as they are
// created, and tests install scripted ones.
#include <cstdint>
#include <functional>

class IServerWorldPart {
 public:
  virtual ~IServerWorldPart() = default;
  // One segment of server time; 0 after a fatal condition.
  virtual int Segment() { return 1; }
};

class IClientWorldPart {
 public:
  virtual ~IClientWorldPart() = default;
  // One segment of client time; 0 after a fatal condition.
  virtual int Segment() { return 1; }
  // The local client player is playing.
  virtual bool IsInPlay() { return false; }
  // A client player exists and its connection is missing, dead or not connected.
  virtual bool IsConnectionLost() { return false; }
  // Pump the net drivers, then report whether / how many packets wait on the
  // client player's connection.
  virtual bool PollPacketWaiting() { return false; }
  virtual int PollPacketCount() { return 0; }
  virtual bool IsPaused() { return false; }
  virtual int GetStepCounter() { return 0; }
};

class IGameSessionPart {
 public:
  virtual ~IGameSessionPart() = default;
  // Set while the message box of a failed zone change is up.
  virtual bool IsBusy() { return false; }
  virtual bool IsNetworkGame() { return false; }
  virtual void RecreateChatClient() {}
  virtual void RequestMainMenu() {}
  virtual void RunPendingAction() {}
  // The network session layer's timer step.
  virtual void SessionTick() {}
};

class ICameraPart {
 public:
  virtual ~ICameraPart() = default;
  // Advances by `steps` units of 55 ms.
  virtual void Update(float /*steps*/) {}
  virtual bool IsRecordingPath() { return false; }
  virtual bool IsPlayingPath() { return false; }
  virtual void RecordPathKey(float /*time*/) {}
  virtual void PlayPath(float /*time*/) {}
};

class IRendererPart {
 public:
  virtual ~IRendererPart() = default;
  virtual bool IsCreated() { return false; }
  virtual bool IsActive() { return m_Active; }
  virtual void SetActive(bool active) { m_Active = active; }
  virtual bool IsFullScreen() { return false; }
  // Results are DirectX-style: 0 for success.
  virtual std::int32_t RestoreAllSurfaces() { return 0; }
  virtual std::int32_t RestoreDisplayMode() { return 0; }
  // Restores lost surfaces and reloads textures.
  virtual void RestoreSurfaces() {}
  virtual bool BeginFrame() { return false; }
  virtual void EndFrame() {}
  virtual std::int32_t Flip() { return 0; }
  // Milliseconds of the last frame.
  virtual float GetFrameTime() { return 0.0f; }

 private:
  bool m_Active = false;
};

class IInterfaceOwnerPart {
 public:
  virtual ~IInterfaceOwnerPart() = default;
  virtual void OnKeyDown(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual void OnKeyUp(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual void OnChar(int /*character*/, int /*repeat*/, int /*flags*/) {}
  virtual void OnMouseMove(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnLButtonDown(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnLButtonUp(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnLButtonDblClk(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnRButtonDown(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnRButtonUp(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnRButtonDblClk(unsigned /*keys*/, unsigned /*x*/, unsigned /*y*/) {}
  virtual void OnMouseWheel(unsigned /*keys*/, unsigned /*distance*/, unsigned /*x*/, unsigned /*y*/) {}
  // Carries out the screen pops that screens asked for.
  virtual void PopScreens() {}
  virtual void PopAllScreensIfRequested() {}
  // Drops the modifier flags and cancels the top screen's pending input.
  virtual void CancelInput() {}
  virtual bool HasScreen() { return false; }
  // The owner's drawing switch: cleared when it pops all its screens (and by
  // screens leaving for the menu or a new zone), set when it shows a screen.
  virtual bool IsDrawingEnabled() { return true; }
  virtual void Draw() {}
  // Frame rate and surface statistics.
  virtual void DrawFrame() {}
};

// The software cursor, the mouse device and the sound manager.
class IShellServicesPart {
 public:
  virtual ~IShellServicesPart() = default;
  virtual void SetCursorVisible(bool /*visible*/) {}
  virtual void ReloadCursor() {}
  virtual void LockCursor() {}
  virtual void UnlockCursor() {}
  virtual void DrawCursor() {}
  virtual void SetMouseAcquired(bool /*acquired*/) {}
  virtual void PauseAllSounds() {}
  virtual void ResumeAllSounds() {}
  virtual void InvalidateScreen() {}
};

struct SGameParts {
  IServerWorldPart* serverWorld;
  IClientWorldPart* clientWorld;
  IGameSessionPart* session;
  ICameraPart* camera;
  IRendererPart* renderer;
  IInterfaceOwnerPart* interfaceOwner;
  IShellServicesPart* services;
  // The millisecond clock; wraps at 32 bits.
  std::function<std::uint32_t()> clock;
};

// The parts in use. Never null: missing parts are idle defaults.
SGameParts& GameParts();
// Puts back the idle defaults and the system clock.
void ResetGameParts();
// The platform's millisecond tick, wrapping at 32 bits.
std::uint32_t SystemClockMs();
