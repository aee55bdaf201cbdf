#pragma once
// The renderer of the pixel tests, on the display the pixel executables
// share: windowed, 32-bit colour, 24-bit depth, drawing to the back buffer.
// The settings stay the caller's: the renderer keeps reading them.
#include "foundation/GameSettings.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"

// False when the renderer could not be made; else it is made and active.
inline bool CreatePixelRenderer(CGameSettings& settings, int width, int height, float nearClip, float farClip) {
  settings.m_ScreenWidth = width;
  settings.m_ScreenHeight = height;
  settings.m_VideoColorDepthInBits = 32;
  settings.m_VideoZBufferDepthInBits = 24;
  settings.m_FullScreen = 0;
  settings.m_DrawingTarget = -1;
  settings.m_NearClipDistance = nearClip;
  settings.m_FarClipDistance = farClip;
  DestroyVisualizator();
  MakeVisualizator()->Create(&drawtest::SharedState()->window, &settings);
  if (!g_Visualizator->IsCreated()) return false;
  g_Visualizator->SetActive(true);
  return true;
}
