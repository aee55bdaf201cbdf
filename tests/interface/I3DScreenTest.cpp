// Widgets, hotspots and the screen's routing to its handlers and children.
#include "tests/interface/InterfaceHarness.h"

#include "interface/I3DSurface.h"
#include "interface/I3DToolTip.h"

namespace {

using namespace itest;

// Covers both shapes of a hotspot: a rectangle that leaves out its right and bottom edges, and a
// polygon built up corner by corner.
TEST(I3DHotspot, HitTests) {
  CI3DHotspot rect(nullptr);
  rect.SetRect(0, 0, 10, 10);
  EXPECT_TRUE(rect.HitTest(0, 0));
  EXPECT_TRUE(rect.HitTest(9, 9));
  EXPECT_FALSE(rect.HitTest(10, 5)) << "right edge excluded";
  EXPECT_FALSE(rect.HitTest(5, 10)) << "bottom edge excluded";
  // The offset is added to the rectangle and not to the point: x = 105 is 5 inside the moved area,
  // while x = 5 now lies 95 to its left.
  rect.m_OffsetX = 100;
  EXPECT_TRUE(rect.HitTest(105, 5)) << "the offset follows a moved drawing";
  EXPECT_FALSE(rect.HitTest(5, 5));

  // A triangle, clockwise on the screen: (0,0) (20,0) (0,20).
  CI3DHotspot triangle(nullptr);
  // Each call adds a corner and also grows the bounding rectangle. The hotspot takes no hits until
  // a third corner closes an area.
  triangle.ExtendRect(0, 0);
  triangle.ExtendRect(20, 0);
  EXPECT_FALSE(triangle.m_Enabled) << "two corners make no polygon";
  EXPECT_FALSE(triangle.HitTest(2, 1));
  triangle.ExtendRect(0, 20);
  EXPECT_TRUE(triangle.m_Enabled);
  EXPECT_EQ(triangle.m_Rect, (SI3DRect{0, 0, 20, 20}));
  struct SCase {
    int x, y;
    bool hit;
  };
  // The slanted side is the line x + y = 20, which counts as inside. So (19, 1) hits with a sum of
  // 20, (19, 2) misses with 21, and (15, 15) misses although the bounding rectangle holds it.
  const SCase cases[] = {{2, 2, true},    {10, 9, true}, {10, 10, true} /* on the edge */,
                         {15, 15, false}, {19, 1, true}, {19, 2, false}};
  for (const SCase& c : cases) EXPECT_EQ(triangle.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;

  // SetRect drops the corners.
  triangle.SetRect(0, 0, 20, 20);
  // The same point missed the triangle, so a hit here proves that the rectangle decides again.
  EXPECT_TRUE(triangle.HitTest(15, 15));
  EXPECT_TRUE(triangle.m_Points.empty());
}

TEST_F(InterfaceTest, HotspotAtAnswersTheFirstHitInScreenPixels) {
  // Twice the 800 by 600 layout, so each screen pixel counts as half a layout unit.
  owner().SetScreenSize(1600, 1200);
  CProbeWidget widget(g_Interface3D, "w", {0, 0, 800, 600});
  widget.AddHotspot()->SetRect(10, 10, 20, 20);
  widget.AddHotspot()->SetRect(0, 0, 50, 50);
  // Both hotspots hold this point, and the one added first wins.
  EXPECT_EQ(widget.HotspotAt(30, 30), 0) << "(15, 15) in the layout";
  EXPECT_EQ(widget.HotspotAt(60, 60), 1);
  // Halved, this is (50, 50), just on the excluded corner of the larger hotspot.
  EXPECT_EQ(widget.HotspotAt(100, 100), -1);
  EXPECT_TRUE(widget.ContainsPoint(1599, 1199));
  EXPECT_FALSE(widget.ContainsPoint(1600, 10));
}

TEST_F(InterfaceTest, TooltipsByIdAndTheirStates) {
  CI3DHotspot hotspot(g_Interface3D);
  hotspot.SetRect(0, 0, 10, 10);
  EXPECT_EQ(hotspot.SetTooltipById(0)->m_Text, "");
  CI3DToolTip* tip = hotspot.SetTooltipById(17);
  EXPECT_EQ(tip->m_Text, "tip 17") << "no text tables: the key itself";
  hotspot.UpdateTooltip(5, 5);
  EXPECT_EQ(tip->m_State, CI3DToolTip::kWaiting);
  EXPECT_FALSE(hotspot.IsTooltipShown()) << "a waiting tip is not shown";
  // Set by hand, so the test does not depend on how long a tip waits before it shows.
  tip->m_State = CI3DToolTip::kShown;
  EXPECT_TRUE(hotspot.IsTooltipShown());
  hotspot.UpdateTooltip(50, 5);
  EXPECT_FALSE(hotspot.IsTooltipShown());
}

// Sends input through one screen and compares the exact order of log entries. The last string
// given to a widget lists the inputs it takes; the others it only logs before they pass on.
TEST_F(InterfaceTest, ScreenRouting) {
  CProbeScreen* screen = Screen("screen");
  screen->AddHandler(new CProbeHandler(g_Interface3D, "handler", false));
  auto* a = new CProbeWidget(g_Interface3D, "A", {0, 0, 100, 100}, "lbd");
  auto* b = new CProbeWidget(g_Interface3D, "B", {0, 0, 400, 400}, "lbd key");
  auto* hidden = new CProbeWidget(g_Interface3D, "H", {0, 0, 800, 600}, "lbd key wheel");
  // The hidden child comes first, covers the whole screen and would take all three inputs, so any
  // routing that forgot visibility would show up in every case.
  hidden->m_Visible = 0;
  screen->AddChild(hidden);
  screen->AddChild(a);
  screen->AddChild(b);
  // Null children and handlers are accepted and leave no trace in the logs below.
  screen->AddChild(nullptr);
  screen->AddHandler(nullptr);
  owner().SetScreen(screen);

  struct SCase {
    const char* what;
    std::function<void()> input;
    std::vector<std::string> reaches;
    bool handled;
  };
  const std::vector<SCase> cases = {
      {"the earlier child under the point takes the click",
       [&] { owner().OnLButtonDown(0, 50, 50); },
       {"screen lbd", "handler lbd", "A lbd 50 50"},
       true},
      {"outside A: B",
       [&] { owner().OnLButtonDown(0, 200, 200); },
       {"screen lbd", "handler lbd", "B lbd 200 200"},
       true},
      {"outside every child", [&] { owner().OnLButtonDown(0, 500, 500); }, {"screen lbd", "handler lbd"}, false},
      {"a key goes to the first visible child that takes it, wherever the mouse is",
       [&] { owner().OnKeyDown('K', 1, 0x25); },
       {"screen key 75 1", "A key 75", "B key 75"},
       true},
      {"the wheel",
       [&] { EXPECT_EQ(owner().OnMouseWheel(0, -120, 50, 50), 1); },
       {"A wheel -120", "B wheel -120"},
       false},
  };
  // The cases share one screen, so the log is emptied before each input.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeLog().clear();
    c.input();
    EXPECT_EQ(ProbeLog(), c.reaches);
    EXPECT_EQ(screen->m_Handled, c.handled);
  }

  // A handler that takes the click keeps it from every child.
  delete screen->m_Handlers.front();
  // The screen holds its handlers as plain pointers, so the freed slot is refilled before any
  // further input reaches it.
  screen->m_Handlers.front() = new CProbeHandler(g_Interface3D, "taker", true);
  ProbeLog().clear();
  owner().OnLButtonDown(0, 50, 50);
  EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"screen lbd", "taker lbd"}));

  // Hidden children get updates and cancels but no drawing or input.
  ProbeLog().clear();
  owner().CancelInput();
  EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"taker cancel", "H cancel", "A cancel", "B cancel"}));
  ProbeLog().clear();
  screen->Update();
  EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"screen update", "H update", "A update", "B update"}));
}

TEST_F(InterfaceTest, ADestroyedScreenDestroysItsHandlersThenItsChildren) {
  CProbeScreen* screen = Screen("screen");
  screen->AddChild(new CProbeWidget(g_Interface3D, "A", {}));
  screen->AddChild(new CProbeWidget(g_Interface3D, "B", {}));
  owner().SetScreen(screen);
  // Removes the entries from setup, leaving only those of the teardown.
  ProbeLog().clear();
  owner().PopAllScreens();
  // The children are cancelled before the screen closes, and they are destroyed only after the
  // screen's own entry.
  EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"A cancel", "B cancel", "screen close", "screen destroyed",
                                                  "A destroyed", "B destroyed"}));
}

}  // namespace

namespace {

// Grey is (2 * red + 4 * green + blue) >> 4. A 6-bit green already runs to twice the range of the
// 5-bit channels, so in 5-6-5 it is weighted by 2 instead.
TEST(I3DSurfaceGrey, EachFormatByItsRule) {
  const plat::PixelFormat f565 = plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  const plat::PixelFormat f555 = plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0);
  const plat::PixelFormat f888 = plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
  const plat::PixelFormat f4444 = plat::MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  struct SCase {
    const plat::PixelFormat* format;
    uint32_t pixel, grey;
  };
  // Red 25, green 25 (of 63) / 12 (of 31), blue 6 in the narrow formats; 200, 100, 50 in 8-8-8.
  const SCase cases[] = {
      {&f565, (25u << 11) | (25u << 5) | 6u, ((2 * 25 + 2 * 25 + 6) >> 4) * 0x0841u},
      {&f555, (25u << 10) | (12u << 5) | 6u, ((2 * 25 + 4 * 12 + 6) >> 4) * 0x0421u},
      {&f888, 0xFFC86432u, ((2 * 200 + 4 * 100 + 50) >> 4) * 0x010101u},
      // 4-4-4-4 through 8-bit channels: 0xC0, 0x60, 0x30 give 0x33 (4 bits: 3), alpha kept.
      {&f4444, 0xFC63u, 0xF333u},
      {&f565, 0xFFFFu, 0x6B4Du},  // white ends at 43 percent
  };
  for (const SCase& c : cases) EXPECT_EQ(GreyPixel(c.pixel, *c.format), c.grey) << std::hex << c.pixel;
}

}  // namespace
