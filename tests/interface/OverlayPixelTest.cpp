// The overlays on the real device: a chat line's colour runs where the
// window measured them, and the console line's background, output text and
// caret, read back from the back buffer.
#include "interface/I3DChat.h"
#include "interface/I3DConsole.h"
#include "interface/Interface3D.h"
#include "render/DXDirect3D.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

class OverlayPixels : public testing::Test {
 protected:
  void SetUp() override {
    device = new CDXDirect3D(&SharedState()->window, nullptr, false, 800, 600, 32, 0, 1, 16, 0);
    MakeInterface3D();
    g_Interface3D->Create(device);
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget, 0xFF2040C0u, 1.0f, 0));
    ASSERT_TRUE(device->EndScene());
  }
  void TearDown() override {
    DestroyInterface3D();
    device = nullptr;
  }
  Image Back() { return Image{ReadPixels(*device->GetBackBuffer()->GetSurface()), 800, 600}; }
  // Pixels of a colour in a rectangle, and the leftmost and rightmost x of them.
  struct SFound {
    int count = 0, left = 800, right = -1;
  };
  static SFound Find(const Image& image, uint32_t argb, int x0, int y0, int x1, int y1) {
    SFound f;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (image.At(uint32_t(x), uint32_t(y)) == argb) {
          ++f.count;
          f.left = std::min(f.left, x);
          f.right = std::max(f.right, x);
        }
    return f;
  }

  CPtr<CDXDirect3D> device;
};

TEST_F(OverlayPixels, AChatLineDrawsEachColourRunAtItsPlace) {
  CI3DChat& chat = *g_Interface3D->GetChat();
  chat.AddMessage("^4Hello ^2world", 0);
  const auto& segments = chat.Lines().front().segments;
  ASSERT_EQ(segments.size(), 2u);
  chat.BlitSurfaces();
  const Image image = Back();
  const SFound red = Find(image, 0xFFFF0000u, 0, 0, 800, 40), green = Find(image, 0xFF00FF00u, 0, 0, 800, 40);
  ASSERT_GT(red.count, 20);
  ASSERT_GT(green.count, 20);
  EXPECT_GE(red.left, 10);
  EXPECT_LT(red.right, 10 + segments[1].x);
  EXPECT_GE(green.left, 10 + segments[1].x);
  EXPECT_TRUE(ColorNear(image.At(5, 15), 0xFF2040C0u, 8)) << "the key leaves the picture beside the line";
}

TEST_F(OverlayPixels, TheConsoleShowsItsOutputAboveTheInputLine) {
  g_Interface3D->OnKeyDown(192, 1, 0x29);
  CI3DConsole& console = *g_Interface3D->GetConsole();
  ASSERT_TRUE(console.IsOpen());
  g_Interface3D->ConsolePrint("Hello console");
  g_Interface3D->OnChar('x', 1, 0);
  console.Blit();
  const Image image = Back();
  EXPECT_EQ(image.At(2, 2), 0xFF282828u);
  EXPECT_EQ(image.At(799, 149), 0xFF282828u);
  EXPECT_TRUE(ColorNear(image.At(400, 160), 0xFF2040C0u, 8)) << "below the console";
  // The newest output line sits just above the input area (150 - 31).
  EXPECT_GT(Find(image, 0xFFB4B4B4u, 8, 150 - 46, 400, 150 - 26).count, 10);
  EXPECT_EQ(Find(image, 0xFFB4B4B4u, 8, 8, 400, 90).count, 0);
  // Prompt, typed text and the caret in white.
  EXPECT_GT(Find(image, 0xFFFFFFFFu, 8, 150 - 23, 200, 150 - 3).count, 10);
}

}  // namespace
