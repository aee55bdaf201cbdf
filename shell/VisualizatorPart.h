#pragma once
// The renderer as the main loop and the window procedure see it, over
// g_Visualizator; and the debug overlay as the place where the renderer shows
// its frame figures.
#include <cstdint>

#include "render/Visualizator.h"
#include "shell/GameParts.h"

class CVisualizatorPart : public IRendererPart {
 public:
  bool IsCreated() override;
  bool IsActive() override;
  void SetActive(bool active) override;
  bool IsFullScreen() override;
  std::int32_t RestoreAllSurfaces() override;
  std::int32_t RestoreDisplayMode() override;
  void RestoreSurfaces() override;
  bool BeginFrame() override;
  void EndFrame() override;
  // Shows the back buffer; with pacing on, a frame takes at least 16 ms, as
  // a flip waiting for the display would (the display does not wait).
  std::int32_t Flip() override;
  float GetFrameTime() override;

  bool pacing = true;

 private:
  std::uint32_t m_LastFlip = 0;
};

// The renderer's figures reach the panel while the client world's debug
// flags ask for them: "FPS" with the frame rate, the counts with the render
// information.
class CDebugInfoFrameSink : public IFrameInfoSink {
 public:
  void SetFrameInfo(const char* name, const char* text) override;
};

// The installed DirectX version as 0xMMmm: the display layer offers what
// DirectX 7 did (0x700) once a display driver is there, else 0.
std::uint32_t GetDirectXVersion();
