// The software cursor on the real display: where the main thread draws it,
// the cursor thread moving it on the front buffer, and both threads at work
// together while the main thread presents, changes shapes, toggles relative
// mode and reloads (the ThreadSanitizer build runs these cases too).
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/ObjectBase.h"
#include "interface/I3DCursor.h"
#include "platform/Time.h"
#include "render/DXDirectDraw.h"
#include "render/MmpHeader.h"
#include "render/RenderLock.h"
#include "tests/interface/CursorFixtures.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

constexpr int32_t kScreen = 64;
constexpr uint32_t kBackground = 0x204060u;
constexpr uint32_t kPicture = 0xFF0000u;

using cursortest::CAtomicPointer;
using cursortest::Picture;

class CursorPixels : public testing::Test {
 protected:
  void SetUp() override {
    directDraw = new CDXDirectDraw(&SharedState()->window, nullptr, false, kScreen, kScreen, 32, 0, 1, false);
    ASSERT_NE(directDraw->GetPrimary(), nullptr);
    ASSERT_NE(directDraw->GetBackBuffer(), nullptr);
    cursor.m_pPointer = &pointer;
  }
  void TearDown() override {
    cursor.Shutdown();
    directDraw = nullptr;
  }
  // Init, an 8-pixel shape with the hot spot (12, 6) of a 48-pixel cursor
  // (4, 2 here) and a two-frame one, then the start.
  void Start(int mode) {
    cursor.Init(directDraw, mode, true);
    const std::vector<uint8_t> still = Picture(8, 1, kPicture), animated = Picture(8, 2, kPicture);
    ASSERT_TRUE(cursor.AddShape(still.data(), still.size(), 12, 6, true));
    ASSERT_TRUE(cursor.AddShape(animated.data(), animated.size(), 0, 0, true));
    cursor.StartThread();
  }
  void FillBack() {
    plat::BltFx fx{};
    fx.fillColor = kBackground;
    directDraw->GetBackBuffer()->Blt(nullptr, nullptr, nullptr, plat::kBltColorFill | plat::kBltWait, &fx);
  }
  // The frame presentation of the shell.
  void Present() {
    cursor.Lock();
    cursor.Draw();
    directDraw->Present();
    cursor.Unlock();
    plat::ShowChangedFrontBuffers();
  }
  // A surface's pixels, read between the cursor thread's redraws.
  Image Read(CDXDirectDrawSurface& surface) {
    cursor.Lock();
    std::lock_guard render(g_RenderLock);
    Image image{ReadPixels(*surface.GetSurface()), kScreen, kScreen};
    cursor.Unlock();
    return image;
  }

  CPtr<CDXDirectDraw> directDraw;
  CAtomicPointer pointer;
  CI3DCursor cursor;
};

// A picture whose header does not hold with its bytes is refused before any
// byte past its end is read; extra data before the pixels is skipped.
TEST_F(CursorPixels, PicturesWhoseHeaderDoesNotFitTheirBytesAreRefused) {
  cursor.Init(directDraw, 1, true);
  const std::vector<uint8_t> good = Picture(8, 1, kPicture);
  auto changed = [&](const std::function<void(SMmpHeader&)>& change, size_t cut = 0) {
    std::vector<uint8_t> bytes = good;
    SMmpHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    change(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.resize(bytes.size() - cut);
    return bytes;
  };
  std::vector<uint8_t> withExtra = changed([](SMmpHeader& h) { h.extraLength = 4; });
  withExtra.insert(withExtra.begin() + sizeof(SMmpHeader), 4, 0xEE);
  struct SCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  } const cases[] = {
      {"four bytes of extra data before the pixels", withExtra, true},
      {"an extra length far past the end", changed([](SMmpHeader& h) { h.extraLength = 0x7FFFFFF0; }), false},
      {"extra data that leaves the pixels short", changed([](SMmpHeader& h) { h.extraLength = 4; }), false},
      {"a negative extra length", changed([](SMmpHeader& h) { h.extraLength = -4; }), false},
      {"the pixels cut by a byte", changed([](SMmpHeader&) {}, 1), false},
      {"no levels", changed([](SMmpHeader& h) { h.mipLevels = 0; }), false},
      {"a huge side", changed([](SMmpHeader& h) { h.width = 1 << 20; }), false},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 40), false},
  };
  for (const SCase& c : cases) EXPECT_EQ(cursor.AddShape(c.bytes.data(), c.bytes.size(), 0, 0, true), c.ok) << c.what;
  ASSERT_EQ(cursor.GetShapeCount(), 1);
  cursor.StartThread();
  const SCursorShape* shape = cursor.GetShape();
  ASSERT_NE(shape, nullptr);
  EXPECT_NE(shape->mask[0], 0u) << "the first column, transparent, read after the extra data";
  EXPECT_EQ(shape->mask[1], 0u);
}

TEST_F(CursorPixels, TheMainThreadDrawsThePictureWithItsHotSpotOnThePointer) {
  Start(1);
  EXPECT_FALSE(cursor.IsThreadRunning());
  pointer.x = 30, pointer.y = 20;
  cursor.Draw();  // placed one update behind: at the previous position
  FillBack();
  cursor.Draw();
  const Image image = Read(*directDraw->GetBackBuffer());
  // The picture spans (26, 18)-(34, 26); its first column is transparent.
  EXPECT_TRUE(ColorNear(image.At(26, 20), kBackground)) << "transparent column";
  EXPECT_TRUE(ColorNear(image.At(27, 18), kPicture));
  EXPECT_TRUE(ColorNear(image.At(33, 25), kPicture));
  EXPECT_TRUE(ColorNear(image.At(34, 20), kBackground));
  EXPECT_TRUE(ColorNear(image.At(30, 17), kBackground));
  EXPECT_TRUE(ColorNear(image.At(30, 26), kBackground));
}

TEST_F(CursorPixels, TheThreadMovesTheCursorOnTheFrontBufferAndRestoresWhatWasUnder) {
  Start(2);
  ASSERT_TRUE(cursor.IsThreadRunning());
  pointer.x = 10, pointer.y = 10;
  FillBack();
  Present();  // the renderer is ready: the thread may draw from now on
  FillBack();
  Present();
  const uint32_t redraws = cursor.m_ThreadRedraws;
  pointer.x = 40, pointer.y = 40;
  // The thread draws one update behind the pointer, and a step may have
  // read the pointer just before it moved: three redraws (a wait bounded
  // only against a hang: a loaded machine may hold the thread long).
  for (int i = 0; i < 3000 && cursor.m_ThreadRedraws < redraws + 3; ++i) plat::SleepMs(10);
  ASSERT_GE(cursor.m_ThreadRedraws, redraws + 3);
  const Image front = Read(*directDraw->GetPrimary());
  EXPECT_TRUE(ColorNear(front.At(37, 38), kPicture)) << "drawn at the pointer minus the hot spot (4, 2)";
  EXPECT_TRUE(ColorNear(front.At(9, 10), kBackground)) << "the old place restored";
  EXPECT_TRUE(ColorNear(front.At(12, 12), kBackground));

  // A short move: the old and new places overlap and are redrawn together.
  const uint32_t before = cursor.m_ThreadRedraws;
  pointer.x = 43, pointer.y = 41;
  for (int i = 0; i < 3000 && cursor.m_ThreadRedraws < before + 3; ++i) plat::SleepMs(10);
  ASSERT_GE(cursor.m_ThreadRedraws, before + 3);
  const Image moved = Read(*directDraw->GetPrimary());
  EXPECT_TRUE(ColorNear(moved.At(40, 40), kPicture)) << "now at (39, 39)";
  EXPECT_TRUE(ColorNear(moved.At(46, 46), kPicture));
  EXPECT_TRUE(ColorNear(moved.At(37, 40), kBackground)) << "the part of the old place left uncovered";
  EXPECT_TRUE(ColorNear(moved.At(39, 42), kBackground)) << "the new transparent column shows no old cursor";
  cursor.Shutdown();
  EXPECT_FALSE(cursor.IsThreadRunning());
  EXPECT_FALSE(cursor.IsThreadLost());
}

TEST_F(CursorPixels, BothThreadsDrawWhileTheMainThreadPresentsChangesShapesTogglesRelativeModeAndReloads) {
  Start(2);
  uint32_t redraws = 0;
  // A count of steps, not a time: a loaded machine runs them all.
  for (int i = 0; i < 160; ++i) {
    // Read first, while the thread may just have summed motion.
    int dx = 0, dy = 0;
    cursor.GetRelativeDelta(dx, dy);
    if (i % 15 == 0) cursor.ResetRelativeDelta();
    pointer.x = (i * 7) % kScreen;
    pointer.y = (i * 3) % kScreen;
    cursor.SetShape(i % 2);
    if (i % 10 == 0) cursor.SetRelativeMode(i % 20 == 0);
    if (i % 60 == 59) {
      redraws += cursor.m_ThreadRedraws;
      cursor.m_ThreadRedraws = 0;
      cursor.Shutdown();
      ASSERT_FALSE(cursor.IsThreadLost());
      Start(2);
    }
    if (i % 25 == 0) cursor.SetVisible(i % 50 != 0);
    // A slow game: a frame every fourth step, so the thread has moves to draw.
    if (i % 4 == 0) {
      FillBack();
      Present();
    }
    plat::SleepMs(12);
  }
  // The thread drew meanwhile, or draws the next moves.
  cursor.SetVisible(true);
  for (int i = 0; i < 3000 && redraws + cursor.m_ThreadRedraws == 0; ++i) {
    pointer.x = (i * 7) % kScreen;
    FillBack();
    Present();
    plat::SleepMs(10);
  }
  redraws += cursor.m_ThreadRedraws;
  EXPECT_GT(redraws, 0u);
  EXPECT_TRUE(cursor.IsThreadRunning());
  cursor.Shutdown();
  EXPECT_FALSE(cursor.IsThreadRunning());
}

}  // namespace
