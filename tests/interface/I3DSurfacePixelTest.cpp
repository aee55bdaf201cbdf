// Text surfaces on the real device: fills, keyed and clipped blits onto the
// back buffer, parking, grey, copies and solid text, read back against values
// computed here.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/LogChannels.h"
#include "foundation/ObjectBase.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "render/DXDirect3D.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

class SurfacePixels : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    device = new CDXDirect3D(&SharedState()->window, nullptr, false, 800, 600, GetParam(), 0, 1, 16, 0);
    MakeInterface3D();
    g_Interface3D->Create(device);
  }
  void TearDown() override {
    DestroyInterface3D();
    device = nullptr;
  }
  Image Back() { return Image{ReadPixels(*device->GetBackBuffer()->GetSurface()), 800, 600}; }
  void ClearBack(uint32_t argb) {
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget, argb, 1.0f, 0));
    ASSERT_TRUE(device->EndScene());
  }
  // The colour a 0x00RRGGBB value keeps in the surfaces' format (the
  // display's, whatever the device's depth).
  uint32_t InFormat(uint32_t rgb) const {
    CI3DSurface probe(g_Interface3D, 0, 0, 1, 1, 0, false);
    if (probe.GetSurface()->GetBitsPerPixel() == 32) return rgb;
    const uint32_t r = (rgb >> 19) & 0x1F, g = (rgb >> 10) & 0x3F, b = (rgb >> 3) & 0x1F;
    return (r << 19) | (g << 10) | (b << 3);
  }

  CPtr<CDXDirect3D> device;
};

TEST_P(SurfacePixels, AKeyedBlitKeepsTheKeyPixelsAndAClippedOneItsVisiblePart) {
  ClearBack(0xFF2040C0u);
  CI3DSurface keyed(g_Interface3D, 100, 100, 200, 150, CI3DSurface::kColorKey, false);
  keyed.Clear();                  // the key: black
  keyed.FrameRect({}, 0xFFFFFF);  // a white frame round the whole surface
  keyed.Blit();
  CI3DSurface clipped(g_Interface3D, 780, 590, 820, 620, 0, false);
  clipped.Fill(0x0000FF);  // red (0x00BBGGRR)
  clipped.Blit();

  const Image image = Back();
  EXPECT_TRUE(ColorNear(image.At(100, 100), 0xFFFFFFFFu)) << Hex(image.At(100, 100));
  EXPECT_TRUE(ColorNear(image.At(199, 149), 0xFFFFFFFFu));
  EXPECT_TRUE(ColorNear(image.At(150, 125), 0xFF2040C0u, 8))
      << "key pixels leave the picture: " << Hex(image.At(150, 125));
  EXPECT_TRUE(ColorNear(image.At(200, 125), 0xFF2040C0u, 8)) << "the right edge is excluded";
  EXPECT_TRUE(ColorNear(image.At(799, 599), 0xFFFF0000u)) << Hex(image.At(799, 599));
  EXPECT_TRUE(ColorNear(image.At(780, 590), 0xFFFF0000u));
  EXPECT_TRUE(ColorNear(image.At(779, 590), 0xFF2040C0u, 8));
}

TEST_P(SurfacePixels, ParkingKeepsThePixelsAndMovesTheCounters) {
  CI3DSurface surface(g_Interface3D, 0, 0, 40, 20, 0, false);
  surface.Fill(0x336699);
  const int64_t alloc = CI3DSurface::s_AllocBytes, stored = CI3DSurface::s_StoredBytes;
  surface.Restore(false);
  EXPECT_EQ(surface.GetSurface(), nullptr);
  EXPECT_GT(CI3DSurface::s_StoredBytes, stored);
  EXPECT_LT(CI3DSurface::s_AllocBytes, alloc);
  EXPECT_EQ(surface.GetPixel(0, 0), 0u) << "parked: nothing to read";
  surface.Restore(false);  // a second park without a surface changes nothing
  surface.Restore(true);
  EXPECT_EQ(CI3DSurface::s_StoredBytes, stored);
  EXPECT_EQ(CI3DSurface::s_AllocBytes, alloc);
  EXPECT_EQ(surface.GetPixel(39, 19), InFormat(0x996633));
  EXPECT_EQ(surface.GetPixel(40, 0), 0u);
  CDXDirectDrawSurface* before = surface.GetSurface();
  surface.Restore(true);
  EXPECT_EQ(surface.GetSurface(), before) << "a live surface is kept";
}

TEST_P(SurfacePixels, GreyAndCopyFollowThePixelFormat) {
  CI3DSurface surface(g_Interface3D, 0, 0, 8, 8, 0, false);
  surface.Fill(0x3264C8);  // red 200, green 100, blue 50
  const uint32_t c = surface.GetPixel(3, 3);
  const std::vector<uint16_t> copy = surface.Copy(4, 4);
  ASSERT_EQ(copy.size(), 16u);
  EXPECT_EQ(copy[5], ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));

  plat::PixelFormat format;
  ASSERT_TRUE(surface.GetSurface()->GetPixelFormat(&format));
  surface.MakeGrey();
  // The grey of the surface's own pixel, read back as 0x00RRGGBB.
  const uint32_t v = (2 * ((c >> 16) & 0xFF) + 4 * ((c >> 8) & 0xFF) + (c & 0xFF)) >> 4;
  const uint32_t grey = surface.GetPixel(3, 3);
  if (format.bitCount == 32) EXPECT_EQ(grey, v * 0x010101u) << Hex(grey);
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF) << Hex(grey);
  EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF) << Hex(grey);
}

TEST_P(SurfacePixels, TextOnAKeyedSurfaceIsSolid) {
  CI3DSurface surface(g_Interface3D, 0, 0, 200, 40, CI3DSurface::kColorKey, false);
  ASSERT_TRUE(surface.GetDC());
  surface.Clear();
  const int height = surface.DrawText("Wag", {}, 2, 0xFFFFFF, plat::kTextLeft, true);
  surface.ReleaseDC();
  EXPECT_GT(height, 0);
  std::set<uint32_t> colours;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) colours.insert(surface.GetPixel(x, y));
  EXPECT_TRUE(colours.count(InFormat(0xFFFFFF)));
  for (uint32_t colour : colours)
    EXPECT_TRUE(colour == 0 || colour == InFormat(0xFFFFFF) || colour == InFormat(0x080808)) << Hex(colour);
}

// A caption its box cuts off is named once on the graphics channel, with the
// size drawing measured; one that fits, and a word-broken block, are not.
TEST_P(SurfacePixels, ATextItsBoxCutsOffIsNamedOnce) {
  std::vector<CString> lines;
  const int32_t savedMask = g_LogFilterMask;
  g_LogFilterMask = 1 << kLogGraphics;
  const ConsolePrintSink saved = SetConsolePrintSink([&](const CString& text) { lines.push_back(text); });
  CI3DSurface surface(g_Interface3D, 0, 0, 200, 40, 0, false);
  const std::string cut = "Accept the exchange " + std::to_string(GetParam());
  ASSERT_TRUE(surface.GetDC());
  surface.DrawText(cut.c_str(), {0, 0, 30, 30}, 2, 0xFFFFFF, plat::kTextLeft, false);
  surface.DrawText(cut.c_str(), {0, 0, 30, 30}, 2, 0xFFFFFF, plat::kTextLeft, false);
  surface.DrawText("Ok", {0, 0, 190, 30}, 2, 0xFFFFFF, plat::kTextLeft, false);
  surface.DrawText(cut.c_str(), {0, 0, 30, 30}, 2, 0xFFFFFF, plat::kTextWordBreak, false);
  surface.ReleaseDC();
  SetConsolePrintSink(saved);
  g_LogFilterMask = savedMask;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Interface text \"" + cut + "\" does not fit its box (", 0), 0u) << lines[0];
}

// A text kept at its end, as the briefing keeps its phrases, in lines of two
// heights (a speaker's big line, then smaller ones): the box's top rows hold
// no cut glyphs, the lines start whole at its top and its last line shows.
TEST_P(SurfacePixels, AScrollTextKeptAtItsEndStartsWithAWholeLine) {
  constexpr int kHeight = 144, kWidth = 470 - 14;
  auto text = std::make_unique<CI3DScrollText>(g_Interface3D, "", 165, 426, 635, 426 + kHeight, 10.0f);
  // Lines are added until the last page would begin near the middle of a
  // line, where a cut shows.
  const auto cutInMiddle = [&] {
    int total = 0;
    for (const SScrollTextLine& line : text->Lines()) total += line.height;
    const int hidden = total - kHeight;
    if (hidden <= 0) return false;
    int top = 0;
    for (const SScrollTextLine& line : text->Lines()) {
      if (top + line.height > hidden) return 3 * (hidden - top) > line.height && 3 * (hidden - top) < 2 * line.height;
      top += line.height;
    }
    return false;
  };
  std::string all = "\aF2The Elder:\n\aF1";
  for (int i = 0; i < 40 && !cutInMiddle(); ++i) {
    all += "Wag the beast " + std::to_string(i) + "\n";
    text->SetText(all.c_str());
  }
  ASSERT_TRUE(cutInMiddle());
  text->AppendText("Item received: Iron cap");
  ASSERT_EQ(text->GetPosition(), text->GetRange());
  text->DrawText(text->GetPosition());
  // The first word in the box (a line ending at the box's top is drawn
  // above it, unseen) begins at or below its top.
  const auto& drawn = text->LastDraw();
  const auto first =
      std::find_if(drawn.begin(), drawn.end(), [](const SScrollTextDraw& d) { return d.rect.bottom > 0; });
  ASSERT_NE(first, drawn.end());
  EXPECT_GE(first->rect.top, 0) << first->word;
  EXPECT_EQ(text->LastDraw().back().word, "cap");
  EXPECT_LE(text->LastDraw().back().rect.bottom, kHeight);
  CI3DSurface* surface = text->m_Surfaces.back();
  int inkTop = 0, ink = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inked = surface->GetPixel(x, y) != 0;
      ink += inked;
      if (y < 2) inkTop += inked;
    }
  EXPECT_GT(ink, 500) << "the lines are drawn";
  EXPECT_EQ(inkTop, 0) << "a line cut by the box's top edge";
}

INSTANTIATE_TEST_SUITE_P(Depths, SurfacePixels, testing::Values(16, 32));

}  // namespace

namespace {

TEST(InterfacePixels, ScrollLockWritesTheFirstFreeShotAndKeepsEarlierOnes) {
  CPtr<CDXDirect3D> device = new CDXDirect3D(&SharedState()->window, nullptr, false, 800, 600, 32, 0, 1, 16, 0);
  MakeInterface3D();
  g_Interface3D->SetScreenSize(800, 600);
  g_Interface3D->m_pDevice = device;
  const std::filesystem::path before = std::filesystem::current_path();
  const plat::TempFolder temp("shots");
  const std::filesystem::path folder = temp.GetPath();
  std::filesystem::current_path(folder);
  ASSERT_TRUE(plat::WriteWholeFile("shot0000.bmp", "old", 3));
  g_Interface3D->OnKeyDown(145, 1, 0x46);
  g_Interface3D->OnKeyDown(145, 1, 0x46);
  std::string old;
  EXPECT_TRUE(plat::ReadWholeFile("shot0000.bmp", old));
  EXPECT_EQ(old, "old") << "an earlier run's picture stays";
  EXPECT_GT(plat::GetFileSize("shot0001.bmp"), 54);
  EXPECT_GT(plat::GetFileSize("shot0002.bmp"), 54);
  std::filesystem::current_path(before);
  DestroyInterface3D();
}

}  // namespace
