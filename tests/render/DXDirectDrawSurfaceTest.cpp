#include "render/DXDirectDrawSurface.h"

#include <gmock/gmock.h>

#include <cstring>
#include <thread>

#include "DXTestFixture.h"
#include "render/MmpHeader.h"
#include "render/RenderLock.h"

using testing::ElementsAre;
using testing::StartsWith;

namespace {

using DXDirectDrawSurfaceTest = DXLayerTest;

// Whether another thread can take the render lock just now.
bool OtherThreadCanTakeRenderLock() {
  bool taken = false;
  std::thread other([&] {
    taken = g_RenderLock.try_lock();
    if (taken) g_RenderLock.unlock();
  });
  other.join();
  return taken;
}

// A ".mmp" picture in memory: header, four bytes of extra data, pixels.
std::vector<uint8_t> Picture(int32_t width, int32_t height, uint32_t format, const std::vector<uint32_t>& pixels) {
  SMmpHeader header{};
  std::memcpy(header.magic, "MMP", 4);
  header.width = width;
  header.height = height;
  header.mipLevels = 1;
  header.format = format;
  header.bitsPerPixel = 32;
  header.extraLength = 4;
  std::vector<uint8_t> bytes(sizeof header + 4 + pixels.size() * 4, 0xEE);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header + 4, pixels.data(), pixels.size() * 4);
  return bytes;
}

// The surface's pixels, row by row, each widened to 32 bits.
std::vector<uint32_t> ReadPixels(CDXDirectDrawSurface& surface) {
  plat::SurfaceDesc desc;
  surface.Lock(nullptr, &desc, plat::kLockReadOnly);
  std::vector<uint32_t> pixels;
  const uint32_t bytes = desc.pixelFormat.bitCount / 8;
  for (uint32_t y = 0; y < desc.height; ++y) {
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, static_cast<uint8_t*>(desc.pixels) + y * uint32_t(desc.pitch) + x * bytes, bytes);
      pixels.push_back(pixel);
    }
  }
  surface.Unlock(nullptr);
  return pixels;
}

TEST_F(DXDirectDrawSurfaceTest, LockHoldsTheRenderLockUntilUnlockHasUnlocked) {
  CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
  CPtr<CDXDirectDrawSurface> surface = new CDXDirectDrawSurface(draw.Get(), 4, 4);
  plat::SurfaceDesc desc;
  ASSERT_TRUE(surface->Lock(nullptr, &desc, plat::kLockWait));
  ASSERT_NE(desc.pixels, nullptr);
  EXPECT_FALSE(OtherThreadCanTakeRenderLock());

  bool heldWhileUnlocking = false;
  rec.onUnlock = [&] { heldWhileUnlocking = !OtherThreadCanTakeRenderLock(); };
  EXPECT_TRUE(surface->Unlock(nullptr));
  EXPECT_TRUE(heldWhileUnlocking);
  EXPECT_TRUE(OtherThreadCanTakeRenderLock());

  // A refused lock is fatal and leaves the render lock free.
  rec.failures["Lock"] = plat::kDxSurfaceBusy;
  EXPECT_THAT(FatalTextOf([&] { surface->Lock(nullptr, &desc, 0); }), StartsWith("Can't lock surface.\n (0x887601AE)"));
  EXPECT_TRUE(OtherThreadCanTakeRenderLock());
  rec.failures = {{"Unlock", plat::kDxNotLocked}};
  rec.onUnlock = nullptr;
  EXPECT_THAT(FatalTextOf([&] { surface->Unlock(nullptr); }), StartsWith("Can't unlock surface.\n (0x88760248)"));
}

TEST_F(DXDirectDrawSurfaceTest, LoadPictureCopiesOrConvertsRowsByTheSurfaceFormat) {
  const std::vector<uint32_t> source = {0xFF89ABCD, 0x7FFFFFFF, 0x00000000, 0x12345678};
  struct {
    const char* name;
    plat::PixelFormat format;
    std::vector<uint32_t> expected;
  } const cases[] = {
      {"8-8-8-8 as it stands",
       plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
       {0xFF89ABCD, 0x7FFFFFFF, 0x00000000, 0x12345678}},
      {"5-6-5", plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0), {0x8D59, 0xFFFF, 0x0000, 0x32AF}},
      {"5-5-5", plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0), {0x46B9, 0x7FFF, 0x0000, 0x194F}},
      {"1-5-5-5", plat::MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000), {0xC6B9, 0x7FFF, 0x0000, 0x194F}},
  };
  const std::vector<uint8_t> picture = Picture(2, 2, kTexFormat8888, source);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec.primaryFormat = c.format;
    CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
    rec.log.clear();
    CPtr<CDXDirectDrawSurface> surface = new CDXDirectDrawSurface(draw.Get(), picture.data(), picture.size(), true);
    EXPECT_EQ(surface->GetWidth(), 2);
    EXPECT_EQ(surface->GetBitsPerPixel(), int32_t(c.format.bitCount));
    // One off-screen surface in video memory.
    EXPECT_THAT(rec.Calls("CreateSurface"), ElementsAre(testing::EndsWith(" 0x4040 2x2")));
    EXPECT_THAT(rec.Calls("Lock"), ElementsAre("Lock #" + std::to_string(RecordedSurfaceId(surface->GetSurface())) +
                                               " 0x21"));  // waiting, write-only
    EXPECT_EQ(ReadPixels(*surface), c.expected);
  }

  // Into a surface it already holds, of the same size, without making another.
  rec.primaryFormat = plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 32, 0, 1, false);
  CPtr<CDXDirectDrawSurface> held = new CDXDirectDrawSurface(draw.Get(), 2, 2);
  rec.log.clear();
  const std::vector<uint8_t> four = Picture(2, 2, kTexFormat8888, {1, 2, 3, 4});
  held->LoadPicture(four.data(), four.size(), false);
  EXPECT_EQ(rec.Count("CreateSurface"), 0u);
  EXPECT_EQ(ReadPixels(*held), (std::vector<uint32_t>{1, 2, 3, 4}));
  // A system-memory picture surface.
  const std::vector<uint8_t> one = Picture(1, 1, kTexFormat8888, {5});
  CPtr<CDXDirectDrawSurface> system = new CDXDirectDrawSurface(draw.Get(), one.data(), one.size(), false);
  EXPECT_THAT(rec.Calls("CreateSurface").back(), testing::EndsWith(" 0x840 1x1"));
}

TEST_F(DXDirectDrawSurfaceTest, LoadPictureRefusals) {
  const std::vector<uint8_t> picture = Picture(2, 2, kTexFormat8888, {0, 0, 0, 0});
  const std::vector<uint8_t> picture4444 = Picture(2, 2, kTexFormat4444, {0, 0, 0, 0});
  const plat::PixelFormat x4444 = plat::MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
  const plat::PixelFormat x888 = plat::MakeRGBFormat(24, 0xFF0000, 0xFF00, 0xFF, 0);
  const plat::PixelFormat x565 = plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  // The extra length runs past the bytes; the pixels end a byte short.
  std::vector<uint8_t> farExtra = picture, cut = picture;
  const int32_t far = 0x7FFFFFF0;
  std::memcpy(farExtra.data() + offsetof(SMmpHeader, extraLength), &far, 4);
  cut.pop_back();
  struct {
    const char* name;
    const std::vector<uint8_t>* picture;
    plat::PixelFormat format;
    const char* failing;
    const char* text;
    bool held = false;  // into a 2 × 2 surface made beforehand
  } const cases[] = {
      {"no picture", nullptr, x565, "", "Can't load picture from NULL pointer.\n"},
      {"not 8-8-8-8", &picture4444, x565, "", "Can't load picture from non-8888 format.\n"},
      {"extra data past the end", &farExtra, x565, "", "Can't load picture: its header does not fit its 96 bytes.\n"},
      {"cut by a byte", &cut, x565, "", "Can't load picture: its header does not fit its 95 bytes.\n"},
      {"16 bits matching no mode", &picture, x4444, "", "Can't load picture to 16bit surface of this pixel format!\n"},
      {"24 bits", &picture, x888, "", "Can't load picture to 24bit surface! Only 32bit and 16bit supported\n"},
      {"no surface", &picture, x565, "CreateSurface", "Can't create surface to load picture 2:2:34952.\n"},
      {"no format", &picture, x565, "GetPixelFormat", "Can't get surface pixel format to load picture.\n", true},
      {"no lock", &picture, x565, "Lock", "Can't lock surface to load picture.\n"},
      {"no unlock", &picture, x565, "Unlock", "Can't unlock surface after load picture.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec.primaryFormat = c.format;
    rec.failures.clear();
    CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
    CPtr<CDXDirectDrawSurface> held = c.held ? new CDXDirectDrawSurface(draw.Get(), 2, 2) : nullptr;
    rec.failures = {{c.failing, plat::kDxFail}};
    const int32_t live = CDXDirectDrawSurface::GetLiveCount();
    try {
      const void* bytes = c.picture ? c.picture->data() : nullptr;
      const size_t size = c.picture ? c.picture->size() : 0;
      if (held != nullptr) {
        held->LoadPicture(bytes, size, true);
      } else {
        CPtr<CDXDirectDrawSurface> surface = new CDXDirectDrawSurface(draw.Get(), bytes, size, true);
      }
      ADD_FAILURE() << "loaded";
    } catch (const CDXException& exception) {
      EXPECT_THAT(exception.GetMessage(), StartsWith(c.text));
    }
    EXPECT_EQ(CDXDirectDrawSurface::GetLiveCount(), live);
    EXPECT_TRUE(OtherThreadCanTakeRenderLock());
  }

  rec.failures.clear();
  rec.primaryFormat = x565;
  CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
  CPtr<CDXDirectDrawSurface> other = new CDXDirectDrawSurface(draw.Get(), 3, 2);
  rec.log.clear();
  try {
    other->LoadPicture(picture.data(), picture.size(), true);
    ADD_FAILURE() << "loaded";
  } catch (const CDXException& exception) {
    EXPECT_STREQ(exception.GetMessage(), "Dimentions of the DD surface are differ from dimentions of the MMP file");
  }
  EXPECT_EQ(rec.Count("Lock"), 0u);
}

TEST_F(DXDirectDrawSurfaceTest, ConstructionAndBlits) {
  CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
  const int32_t live = CDXDirectDrawSurface::GetLiveCount();
  {
    CPtr<CDXDirectDrawSurface> surface = new CDXDirectDrawSurface(draw.Get(), 8, 4);
    EXPECT_EQ(CDXDirectDrawSurface::GetLiveCount(), live + 1);
    EXPECT_EQ(surface->GetBitsPerPixel(), 16);

    rec.log.clear();
    EXPECT_EQ(surface->Blt(nullptr, draw->GetBackBuffer(), nullptr, plat::kBltKeySrc, nullptr), plat::kDxOk);
    EXPECT_EQ(surface->BltFastToPrimary(5, 7, nullptr, plat::kBltFastWait), plat::kDxOk);
    EXPECT_EQ(draw->GetPrimary()->BltFastToPrimary(0, 0, nullptr, 0), plat::kDxOk);  // nothing
    const std::string id = std::to_string(RecordedSurfaceId(surface->GetSurface()));
    EXPECT_THAT(rec.log, ElementsAre("Blt #" + id + " #2 0x8000", "BltFast #1 5 7 #" + id + " 0x10"));
    // The named blits go to and from the front (#1) and back (#2) buffers;
    // a buffer never blits onto itself.
    rec.log.clear();
    const plat::Rect r{1, 2, 3, 4};
    EXPECT_EQ(surface->BlitToPrimary(&r, nullptr, plat::kBltWait, nullptr), plat::kDxOk);
    EXPECT_EQ(surface->BlitToBackBuffer(&r, nullptr, plat::kBltWait, nullptr), plat::kDxOk);
    EXPECT_EQ(surface->BlitFromPrimary(nullptr, &r, plat::kBltWait, nullptr), plat::kDxOk);
    EXPECT_EQ(surface->BlitFromBackBuffer(nullptr, &r, plat::kBltWait, nullptr), plat::kDxOk);
    EXPECT_EQ(draw->GetPrimary()->BlitToPrimary(nullptr, nullptr, 0, nullptr), plat::kDxNotFound);
    EXPECT_EQ(draw->GetBackBuffer()->BlitFromBackBuffer(nullptr, nullptr, 0, nullptr), plat::kDxNotFound);
    EXPECT_THAT(rec.log, ElementsAre("Blt #1 #" + id + " 0x1000000", "Blt #2 #" + id + " 0x1000000",
                                     "Blt #" + id + " #1 0x1000000", "Blt #" + id + " #2 0x1000000"));
    rec.failures["Blt"] = plat::kDxInvalidRect;
    EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, 0, nullptr), plat::kDxInvalidRect);
    rec.failures.clear();
  }
  EXPECT_EQ(CDXDirectDrawSurface::GetLiveCount(), live);

  rec.failures["CreateSurface"] = plat::kDxOutOfVideoMemory;
  try {
    CPtr<CDXDirectDrawSurface> surface = new CDXDirectDrawSurface(draw.Get(), 8, 4);
    ADD_FAILURE() << "made";
  } catch (const CDXException& exception) {
    EXPECT_THAT(exception.GetMessage(), StartsWith("Can't create DDSurface 8:4 with default BPP.\n (0x8876017C)"));
  }
  EXPECT_EQ(CDXDirectDrawSurface::GetLiveCount(), live);
  EXPECT_EQ(draw->CreateSurface(plat::SurfaceDesc()), nullptr);
  rec.failures.clear();

  EXPECT_EQ(FatalTextOf([&] { CPtr<CDXDirectDrawSurface> s(new CDXDirectDrawSurface(draw.Get(), nullptr)); }),
            "Creating DXDDSurface from empty DDSurface!\n");
  CPtr<CDXDirectDrawSurface> orphan = new CDXDirectDrawSurface(nullptr, draw->GetPrimary()->GetSurfacePtr());
  EXPECT_EQ(FatalTextOf([&] { orphan->CreateDDSurface(plat::SurfaceDesc()); }),
            "CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
}

}  // namespace
