// The main menu and the escape menu as a player meets them with the sample
// content: the entries are drawn where the menus' rectangles lie, and
// hovering one changes that entry alone; the credits' first page shows its
// white lines beside the gold ones at either colour depth. Measured on the
// frames the game draws, never compared with a stored picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/SampleGameRun.h"
#include "interface/I3DCursor.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/FigureManager.h"
#include "render/PixelFormat.h"
#include "render/Visualizator.h"
#include "screens/EndGameScreen.h"
#include "shell/GameWindow.h"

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
  SPixelFormat format;
  format.FromDDPixelFormat(desc.pixelFormat);
  const uint32_t bytes = desc.pixelFormat.bitCount / 8;
  for (uint32_t y = 0; y < desc.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(desc.pixels) + y * desc.pitch;
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, row + x * bytes, bytes);
      frame.pixels.push_back(format.Unpack(pixel) & 0xFFFFFFu);
    }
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

// Pixels of the rectangle whose colour `is` takes.
template <class Test>
int Count(const SFrame& f, const SMenuRect& r, Test is) {
  int count = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) count += is(f.pixels[size_t(y) * size_t(f.width) + size_t(x)]);
  return count;
}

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

TEST(MenusPixelTest, TheCreditsFirstPageShowsItsWhiteLinesAtEitherColourDepth) {
  // The sample's first page: gold headings, near-white lines under them, on
  // a page keyed on white. Its frame is read once the page has stood for two
  // frames.
  const std::string script =
      "1 seed 3\n"
      "12 click 660 360\n";
  for (const std::uint32_t bits : {16u, 32u}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    SFrame page;
    std::uint32_t shownAt = 0;
    auto hook = [&](std::uint32_t tick) {
      if (g_Cursor) g_Cursor->SetVisible(false);
      auto* credits = g_Interface3D ? dynamic_cast<CI3DScreenEndGame*>(g_Interface3D->GetTopScreen()) : nullptr;
      if (!credits || !page.pixels.empty() || credits->DescribeForScript().find(" page people.rtf") == CString::npos)
        return;
      if (shownAt == 0) shownAt = tick;
      if (tick < shownAt + 2) return;
      page = ReadBackBuffer();
      RequestQuit(0);
    };
    const int code =
        RunSampleGame({"-ticks_600", "-script_credits.txt"}, hook,
                      [&](const std::string& folder) {
                        ASSERT_TRUE(plat::WriteWholeFile(folder + "/credits.txt", script.data(), script.size()));
                      },
                      {800, 600, bits});
    ASSERT_EQ(code, 0);
    ASSERT_EQ(page.width, 800) << "the credits' first page never showed";
    ASSERT_EQ(page.height, 600);
    const SMenuRect box{10, 150, 790, 450};
    const int white = Count(page, box, [](uint32_t p) {
      return (p >> 16 & 0xFF) >= 0xE0 && (p >> 8 & 0xFF) >= 0xE0 && (p & 0xFF) >= 0xE0;
    });
    const int gold = Count(page, box, [](uint32_t p) {
      const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
      return r >= 0xC0 && g >= 0xA8 && g < 0xE0 && b < 0x90;
    });
    EXPECT_GT(gold, 400) << "the headings \"Tessaryn\" and \"Made by\"";
    EXPECT_GT(white, 400) << "the lines under the headings (" << gold << " gold pixels)";
  }
}
