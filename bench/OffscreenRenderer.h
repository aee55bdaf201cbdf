#pragma once
// The renderer the drawing benchmarks measure: an 800 x 600 window, headless
// on Mesa's software OpenGL, a work folder of their own, and frames finished
// by a one-pixel read-back so that the device's work is in the time.
#include <cstdlib>

#include "foundation/GameSettings.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "world/WorldBase.h"

// The work folder (with "res" and "textures") the game's paths lead into.
inline void UseBenchWorkFolder(const plat::TempFolder& folder) {
  plat::SetWorkPath(folder.GetPath());
  plat::ClearPathCache();
  g_WorkPath = "";
  g_ResourcesPath = "res\\";
  plat::MakeFolder("res");
  plat::MakeFolder("textures");
}

// False when there is no display to draw on.
inline bool StartOffscreenRenderer(plat::CWindow& window, CGameSettings& settings, const char* title) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  if (!window.Create(title, 800, 600, true)) return false;
  settings = g_GameSettings;
  settings.m_ScreenWidth = 800;
  settings.m_ScreenHeight = 600;
  settings.m_VideoColorDepthInBits = 32;
  settings.m_VideoZBufferDepthInBits = 24;
  settings.m_FullScreen = 0;
  settings.m_DrawingTarget = -1;
  settings.m_NearClipDistance = 1;
  settings.m_FarClipDistance = 200;
  MakeVisualizator()->Create(&window, &settings);
  g_Visualizator->SetActive(true);
  return g_Visualizator->GetDevice() != nullptr;
}

inline void EndFrameWithReadBack() {
  g_Visualizator->EndFrame();
  plat::SurfaceDesc desc;
  plat::Rect one{0, 0, 1, 1};
  plat::ISurface* back = g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface();
  if (back->Lock(&one, &desc, plat::kLockReadOnly) == plat::kDxOk) back->Unlock(&one);
}
