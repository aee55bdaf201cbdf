// The menus' rectangles ("menus.reg" of "menus.res") of any bytes, read by
// the figure manager as it opens the game's resources and made into the
// main and escape menus' hotspots. The input is the keyed file. A damaged
// file of the game's own content is a fatal error, caught here; what is read
// whole gives every entry its four numbers, and each hotspot takes its
// rectangle's own corner.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "interface/I3DObject.h"
#include "render/FigureManager.h"
#include "tools/RegWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

// The sample's rectangles, and rectangles at the edges of the numbers.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("rects", SampleKeyedFile("menus.txt"));
  CRegWriter edges;
  int i = 0;
  for (const char* key : {"NewGame", "LoadGame", "ExitGame", "Options", "Credits", "Multiplayer"})
    edges.SetIntArray("MainMenu", key, {i - 1, -i, 800 + i, 600 * i}), i += 1000;
  for (const char* key : {"SaveGame", "LoadGame", "ResumeGame", "ExitMM", "Options"})
    edges.SetIntArray("EscMenu", key, {INT32_MIN + i, i, INT32_MAX, i + 1}), ++i;
  seeds.Add("rects", edges.Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string folder = FuzzFolder().GetPath() + "/";
  CResWriter menus;
  menus.Add("menus.reg", data, size);
  if (!menus.WriteFile(folder + "menus.res")) abort();
  g_ResourcesPath = folder;
  g_MenuRects = SMenuRects{};
  bool read = false;
  {
    // Attached, the manager opens the archives and reads the rectangles.
    auto manager = std::make_unique<CFigureManager>();
    try {
      CFatalErrorCapture capture;
      read = manager->AttachWorld(nullptr) == 1;
    } catch (const SFatalErrorRaised&) {
    }
    manager->Destroy();
  }
  if (!read) return 0;
  const SMenuRect* rects[] = {&g_MenuRects.newGame,     &g_MenuRects.loadGame,    &g_MenuRects.exitGame,
                              &g_MenuRects.options,     &g_MenuRects.credits,     &g_MenuRects.multiplayer,
                              &g_MenuRects.escSaveGame, &g_MenuRects.escLoadGame, &g_MenuRects.escResumeGame,
                              &g_MenuRects.escExitMM,   &g_MenuRects.escOptions};
  for (const SMenuRect* r : rects) {
    CI3DHotspot hotspot(nullptr);
    hotspot.SetRect(r->left, r->top, r->right, r->bottom);
    const bool empty = r->right <= r->left || r->bottom <= r->top;
    if (hotspot.HitTest(r->left, r->top) == empty) abort();
  }
  FuzzAccepted("rects");
  return 0;
}
