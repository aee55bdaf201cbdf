#pragma once
// Stand-ins for the renderer and the interface owner, so that the window, the
// message loop and the tick run before those subsystems exist. Each is
// replaced by the real part as it is built.
#include <cstdint>

#include "shell/GameParts.h"

// Stands in for the renderer: draws nothing; with pacing on, a frame takes at
// least 16 ms, as a flip waiting for the display would.
class CStandInRenderer : public IRendererPart {
 public:
  bool IsCreated() override { return true; }
  bool BeginFrame() override { return true; }
  std::int32_t Flip() override;
  float GetFrameTime() override { return m_FrameTime; }
  bool pacing = true;

 private:
  std::uint32_t m_LastFlip = 0;
  float m_FrameTime = 0.0f;
};

// Stands in for the interface owner: one screen that draws nothing.
class CStandInInterfaceOwner : public IInterfaceOwnerPart {
 public:
  bool HasScreen() override { return true; }
};

struct SStandInGame {
  CStandInRenderer renderer;
  CStandInInterfaceOwner interfaceOwner;

  // Puts these parts into GameParts(); the others keep their idle defaults.
  void Install();
};
