#include "shell/DebugInfoSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Time.h"

namespace {

uint32_t g_Now = 0;
uint32_t FakeClock() { return g_Now; }

// A screen of 1000 x 750 (layout units scale by 1.25) that counts the panel's draws.
class CTestHost : public CDebugInfoHost {
 public:
  int32_t GetScreenWidth() const override { return 1000; }
  int32_t GetScreenHeight() const override { return 750; }
  void DrawSurface(const plat::SPixelBuffer& pixels, const SDebugInfoRect& panelRect) override {
    ++draws;
    lastSize = {0, 0, pixels.width, pixels.height};
    lastPanel = panelRect;
  }
  int draws = 0;
  SDebugInfoRect lastSize, lastPanel;
};

// Lit (not black) pixels of the panel's surface in rows [top, bottom) and columns [left, right).
bool AnyLit(const plat::SPixelBuffer& s, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom && y < s.height; ++y)
    for (int x = left; x < right && x < s.width; ++x)
      if (s.pixels[static_cast<size_t>(y) * s.pitch + x * 4] != 0) return true;
  return false;
}

class DebugInfoSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 1000;
    plat::SetTickSource(FakeClock);
  }
  void TearDown() override { plat::SetTickSource(nullptr); }
  CTestHost host;
  CDebugInfoSystem overlay;
};

TEST_F(DebugInfoSystemTest, EntriesAreOrderedByteWise) {
  overlay.SetEntry("World Time", "12:00");
  overlay.SetEntry("FPS", "30");
  overlay.SetEntry("FP", "prefix first");
  overlay.SetEntry("fps", "lower case after upper");
  overlay.SetEntry("FPS", "31");  // replaces, keeps its place
  overlay.RemoveEntry("missing");
  std::vector<std::string> order;
  for (const auto& [name, text] : overlay.GetEntries()) order.push_back(name + "=" + text);
  EXPECT_EQ(order,
            (std::vector<std::string>{"FP=prefix first", "FPS=31", "World Time=12:00", "fps=lower case after upper"}));
  overlay.RemoveEntry("FP");
  EXPECT_EQ(overlay.GetEntries().size(), 3u);
  GetDebugInfoSystem()->SetEntry("through the interface", "x");
  EXPECT_EQ(g_DebugInfoSystem.GetEntries().count("through the interface"), 1u);
  GetDebugInfoSystem()->RemoveEntry("through the interface");
}

TEST_F(DebugInfoSystemTest, RectangleIsKeptWithinSizeLimits) {
  overlay.Create(&host);
  EXPECT_TRUE(overlay.HasFont());
  EXPECT_FALSE(overlay.IsVisible());
  EXPECT_EQ(overlay.GetPanelRect(), (SDebugInfoRect{12, 12, 362, 362}));  // (10, 10, 290, 290) scaled
  EXPECT_EQ(overlay.GetSurfaceRect(), (SDebugInfoRect{9, 9, 289, 289}));  // back to layout units, rounded down

  overlay.SetRect({20, 20, 40, 25});                                     // 20 x 5 layout units
  EXPECT_EQ(overlay.GetPanelRect(), (SDebugInfoRect{25, 25, 125, 40}));  // raised to 100 x 15 pixels
  overlay.SetRect({510, 10, 1790, 1590});
  EXPECT_EQ(overlay.GetPanelRect(), (SDebugInfoRect{637, 12, 1637, 762}));  // cut to the screen's size
  EXPECT_FALSE(overlay.IsVisible());                                        // placing does not show
  EXPECT_EQ(overlay.GetSurface(), nullptr);
}

TEST_F(DebugInfoSystemTest, ShowBuildsTheSurfaceAndRowsStopAtTheBottom) {
  overlay.Create(&host);
  overlay.SetRect({0, 0, 160, 80});  // 200 x 100 pixels
  for (int i = 0; i < 10; ++i) overlay.SetEntry("entry " + std::to_string(i), "value " + std::to_string(i));
  overlay.Show(true);
  const plat::SPixelBuffer* surface = overlay.GetSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width, 200);
  EXPECT_EQ(surface->height, 100);
  // Rows 15 pixels apart, each 20 high: six rows end within 100 pixels.
  EXPECT_EQ(overlay.GetDrawnRowCount(), 6);
  EXPECT_TRUE(AnyLit(*surface, 0, 0, 100, 15));     // first name
  EXPECT_TRUE(AnyLit(*surface, 100, 0, 200, 15));   // first text
  EXPECT_TRUE(AnyLit(*surface, 0, 75, 100, 95));    // sixth row
  EXPECT_FALSE(AnyLit(*surface, 0, 97, 200, 100));  // nothing of a seventh row
  EXPECT_EQ(surface->pixels[3], 255);               // opaque black ground

  // A visible panel that is moved is rebuilt at its new size.
  overlay.SetRect({0, 0, 160, 12});  // 200 x 15 pixels
  ASSERT_NE(overlay.GetSurface(), nullptr);
  EXPECT_EQ(overlay.GetSurface()->height, 15);
  EXPECT_EQ(overlay.GetDrawnRowCount(), 1);  // the first row is always drawn

  overlay.Show(false);
  EXPECT_EQ(overlay.GetSurface(), nullptr);
  overlay.Show(true);
  overlay.ReleaseSurfaces();
  EXPECT_EQ(overlay.GetSurface(), nullptr);
  EXPECT_FALSE(overlay.HasFont());
}

TEST_F(DebugInfoSystemTest, UpdateRedrawsEveryHalfSecondAndShowsTheSurface) {
  overlay.Create(&host);
  overlay.Update();
  EXPECT_EQ(host.draws, 0);  // hidden: nothing to show

  overlay.SetEntry("FPS", "30");
  overlay.Show(true);
  EXPECT_EQ(overlay.GetDrawnRowCount(), 1);
  overlay.SetEntry("World Time", "06:00");
  g_Now += 500;
  overlay.Update();
  EXPECT_EQ(overlay.GetDrawnRowCount(), 1);  // not yet redrawn
  EXPECT_EQ(host.draws, 1);
  EXPECT_EQ(host.lastPanel, overlay.GetPanelRect());
  EXPECT_EQ(host.lastSize, (SDebugInfoRect{0, 0, 350, 350}));
  g_Now += 1;
  overlay.Update();
  EXPECT_EQ(overlay.GetDrawnRowCount(), 2);
  EXPECT_EQ(host.draws, 2);
}

TEST_F(DebugInfoSystemTest, WithoutTheInterfaceTheSettingsGiveTheScreen) {
  overlay.SetRect({20, 20, 40, 25});  // never created: the stand-in at 800 x 600
  EXPECT_EQ(overlay.GetPanelRect(), (SDebugInfoRect{20, 20, 120, 35}));
  overlay.Show(true);  // no font: a black panel, rows still counted
  overlay.SetEntry("FPS", "30");
  g_Now += 501;
  overlay.Update();
  EXPECT_EQ(overlay.GetDrawnRowCount(), 1);
  EXPECT_FALSE(AnyLit(*overlay.GetSurface(), 0, 0, 100, 15));
}

}  // namespace
