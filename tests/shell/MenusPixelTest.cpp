// The main menu and the escape menu as a player meets them with the sample
// content: the entries are drawn where the menus' rectangles lie, and
// hovering one changes that entry alone. Measured on the frames the game
// draws, never compared with a stored picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/SampleGameRun.h"
#include "interface/I3DCursor.h"
#include "platform/Files.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/FigureManager.h"
#include "render/Visualizator.h"

namespace {

// 0x00RRGGBB pixels, rows from the top.
struct SFrame {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  int Luma(int32_t x, int32_t y) const {
    const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
    return int(p >> 16 & 0xFF) * 3 + int(p >> 8 & 0xFF) * 6 + int(p & 0xFF);
  }
};

SFrame ReadBackBuffer() {
  SFrame frame;
  CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
  plat::ISurface* surface = device && device->GetBackBuffer() ? device->GetBackBuffer()->GetSurface() : nullptr;
  plat::SurfaceDesc desc;
  if (!surface || surface->Lock(nullptr, &desc, plat::kLockWait | plat::kLockReadOnly) != plat::kDxOk) return frame;
  frame.width = int32_t(desc.width);
  frame.height = int32_t(desc.height);
  for (uint32_t y = 0; y < desc.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(desc.pixels) + y * desc.pitch);
    for (uint32_t x = 0; x < desc.width; ++x) frame.pixels.push_back(row[x] & 0xFFFFFFu);
  }
  surface->Unlock(nullptr);
  return frame;
}

// Strong steps between neighbouring pixels inside the rectangle: the strokes
// of a word on its plate (a flat plate, sky or stone has next to none).
int Edges(const SFrame& f, const SMenuRect& r) {
  int edges = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x + 1 < r.right; ++x) edges += std::abs(f.Luma(x + 1, y) - f.Luma(x, y)) > 400;
  return edges;
}

// Pixels of the rectangle that differ between two frames.
int Changed(const SFrame& a, const SFrame& b, const SMenuRect& r) {
  int changed = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) changed += std::abs(a.Luma(x, y) - b.Luma(x, y)) > 60;
  return changed;
}

int Area(const SMenuRect& r) { return (r.right - r.left) * (r.bottom - r.top); }

}  // namespace

TEST(MenusPixelTest, TheMenusDrawTheirEntriesOverTheirRectanglesAndHoveringChangesOneAlone) {
  // Main menu: first at rest, then with the mouse on "New game"; then a new
  // game, the escape menu at rest and with the mouse on "Save game".
  const std::string script =
      "1 seed 3\n"
      "12 move 660 160\n"
      "24 newgame\n"
      "48 key ESCAPE\n"
      "55 move 400 200\n";
  SFrame menu, menuHovered, escape, escapeHovered;
  SMenuRect mainRects[6] = {}, escRects[5] = {};
  auto hook = [&](std::uint32_t tick) {
    if (g_Cursor) g_Cursor->SetVisible(false);  // the frames are the screens'
    if (tick == 10) {
      menu = ReadBackBuffer();
      const SMenuRect* all[6] = {&g_MenuRects.newGame, &g_MenuRects.loadGame, &g_MenuRects.multiplayer,
                                 &g_MenuRects.options, &g_MenuRects.credits,  &g_MenuRects.exitGame};
      for (int i = 0; i < 6; ++i) mainRects[i] = *all[i];
      const SMenuRect* esc[5] = {&g_MenuRects.escSaveGame, &g_MenuRects.escLoadGame, &g_MenuRects.escOptions,
                                 &g_MenuRects.escResumeGame, &g_MenuRects.escExitMM};
      for (int i = 0; i < 5; ++i) escRects[i] = *esc[i];
    }
    if (tick == 22) menuHovered = ReadBackBuffer();
    if (tick == 54) escape = ReadBackBuffer();
    if (tick == 60) escapeHovered = ReadBackBuffer();
  };
  const int code = RunSampleGame({"-ticks_62", "-script_menus.txt"}, hook, [&](const std::string& folder) {
    ASSERT_TRUE(plat::WriteWholeFile(folder + "/menus.txt", script.data(), script.size()));
  });
  ASSERT_EQ(code, 0);
  for (const SFrame* f : {&menu, &menuHovered, &escape, &escapeHovered}) {
    ASSERT_EQ(f->width, 800);
    ASSERT_EQ(f->height, 600);
  }
  // Each entry's word is there, inside its rectangle: many strokes over a
  // rectangle's area (a word of a few letters has hundreds).
  for (const SMenuRect& r : mainRects) {
    SCOPED_TRACE("main menu " + std::to_string(r.left) + "," + std::to_string(r.top));
    EXPECT_GT(Edges(menu, r), 80);
  }
  for (const SMenuRect& r : escRects) {
    SCOPED_TRACE("escape menu " + std::to_string(r.left) + "," + std::to_string(r.top));
    EXPECT_GT(Edges(escape, r), 80);
  }
  // Hovering the first entry changes much of its rectangle and next to
  // nothing of the others'.
  EXPECT_GT(Changed(menu, menuHovered, mainRects[0]), Area(mainRects[0]) / 3);
  for (int i = 1; i < 6; ++i) EXPECT_LT(Changed(menu, menuHovered, mainRects[i]), Area(mainRects[i]) / 20) << i;
  EXPECT_GT(Changed(escape, escapeHovered, escRects[0]), Area(escRects[0]) / 3);
  for (int i = 1; i < 5; ++i) EXPECT_LT(Changed(escape, escapeHovered, escRects[i]), Area(escRects[i]) / 20) << i;
}
