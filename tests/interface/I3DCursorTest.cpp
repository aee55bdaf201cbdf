// The software cursor without a display: shapes, the position and animation
// update with a fake clock and pointer, relative mode, and composing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FatalError.h"
#include "interface/I3DCursor.h"
#include "platform/TempFolder.h"
#include "render/Texture.h"
#include "tests/interface/CursorFixtures.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

// Drives CI3DCursor with no display behind it: the fixture gives it a clock read from now and a
// pointer whose place the cases write, so time and motion advance only when a test says so. The
// fixture cases add shapes without pictures, call StartThread, step UpdatePosition by hand and
// read back the rectangles, frame and deltas. SetShape is refused until StartThread has run and
// again after Shutdown. The remaining cases load shapes by name, one of them against a temporary
// archive, and run ComposeCursorPixels on two by two arrays.
class CFakePointer : public ICursorPointer {
 public:
  int x = 0, y = 0;
  int sets = 0;
  bool readable = true;  // false: the pointer has left the window
  // The coordinates are written even when the answer is false, so a cursor that ignored the result
  // would jump to this x and y.
  bool GetPosition(int& px, int& py) override {
    px = x, py = y;
    return readable;
  }
  // Moves the same x and y that GetPosition reports, so a pointer put back by the cursor is seen
  // there at its next read.
  void SetPosition(int px, int py) override {
    x = px, y = py;
    ++sets;
  }
};

class CursorTest : public testing::Test {
 protected:
  void SetUp() override {
    cursor.m_Clock = [this] { return now; };
    cursor.m_pPointer = &pointer;
    cursor.Init(nullptr, 1, false);
    // Init got no display to measure, so the screen is set by hand; the clamping and trimming
    // cases count on 1024 x 768.
    cursor.m_ScreenRect = {0, 0, 1024, 768};
  }
  // A shape of `frames` frames of 48 x 48 with a hot spot.
  void AddShape(int frames, int hotX = 0, int hotY = 0) {
    auto shape = std::make_unique<SCursorShape>();
    shape->frameCount = frames;
    // The width of one frame, not of the whole picture: frame 1 starts at source column 48.
    shape->frameWidth = 48;
    shape->height = 48;
    shape->hotX = hotX, shape->hotY = hotY;
    cursor.AddShape(std::move(shape));
  }

  uint32_t now = 0;
  CFakePointer pointer;
  // Declared last and so destroyed first, while the pointer and the clock value it reaches are
  // still alive.
  CI3DCursor cursor;
};

// An accepted SetShape returns the index it replaces, a refused one -1. The final SetShape(0)
// returning 1 also shows that the two refused calls before it left shape 1 selected.
TEST_F(CursorTest, SetShapeWaitsForTheStartAndRefusesShapesNotLoaded) {
  AddShape(1);
  AddShape(2);
  EXPECT_EQ(cursor.SetShape(1), -1) << "not started";
  EXPECT_EQ(cursor.GetShape(), nullptr);
  cursor.StartThread();
  ASSERT_NE(cursor.GetShape(), nullptr) << "shape 0 at the start";
  EXPECT_EQ(cursor.SetShape(1), 0);
  EXPECT_EQ(cursor.SetShape(2), -1) << "beyond the loaded shapes";
  EXPECT_EQ(cursor.SetShape(-3), -1);
  EXPECT_EQ(cursor.SetShape(0), 1);
  cursor.Shutdown();
  EXPECT_EQ(cursor.SetShape(0), -1);
}

// An update places the rectangle at the position stored by the update before, then reads the
// pointer. So the second call moves the rectangle and still returns false: neither the pointer nor
// the frame changed during it.
TEST_F(CursorTest, AnimationStepsEvery125MsAndThePictureFollowsOneUpdateBehind) {
  AddShape(2, 10, 4);
  cursor.StartThread();
  pointer.x = 100, pointer.y = 50;
  EXPECT_TRUE(cursor.UpdatePosition()) << "moved";
  EXPECT_EQ(cursor.m_NewRect.left, 0) << "placed at the previous position (0, 0), clipped";
  EXPECT_FALSE(cursor.UpdatePosition()) << "no time, no motion";
  // Pointer minus hot spot: 100 - 10 = 90 across and 50 - 4 = 46 down.
  EXPECT_EQ(cursor.m_NewRect.left, 90);
  EXPECT_EQ(cursor.m_NewRect.top, 46);
  EXPECT_EQ(cursor.m_SourceRect.left, 0);

  now = 124;
  EXPECT_FALSE(cursor.UpdatePosition());
  now = 125;
  EXPECT_TRUE(cursor.UpdatePosition()) << "the frame stepped";
  EXPECT_EQ(cursor.GetShape()->frame, 1);
  EXPECT_EQ(cursor.m_SourceRect.left, 48);
  // 435 ms after the last step: three whole steps of 125 and 60 left over. Frame 1 + 3 wraps to 0
  // of two, and the time base moves to 125 + 375 = 500, not to 560, so the remainder counts
  // towards the next step.
  now = 125 + 3 * 125 + 60;
  EXPECT_TRUE(cursor.UpdatePosition());
  EXPECT_EQ(cursor.GetShape()->frame, 0) << "three more frames of two";
  EXPECT_EQ(cursor.m_TimeBase, 500u);
}

TEST_F(CursorTest, AtTheRightEdgeTheRectangleAndTheSourceAreTrimmedAlike) {
  AddShape(2);
  cursor.StartThread();
  now = 125;  // frame 1
  pointer.x = 1000, pointer.y = 700;
  cursor.UpdatePosition();
  // The first update only stored (1000, 700); this one places the picture there. Its 48 columns
  // would end at 1048, so 24 are cut from both rectangle and source, while 700 + 48 = 748 fits the
  // height.
  cursor.UpdatePosition();
  EXPECT_EQ(cursor.m_NewRect.right, 1024);
  EXPECT_EQ(cursor.m_NewRect.bottom, 748);
  EXPECT_EQ(cursor.m_SourceRect.left, 48);
  EXPECT_EQ(cursor.m_SourceRect.right, 48 + 24);
  pointer.x = 5000;
  cursor.UpdatePosition();
  EXPECT_EQ(cursor.m_LastX, 1024) << "clamped to the screen";
}

TEST_F(CursorTest, RelativeModePinsThePointerAndSumsItsMotion) {
  AddShape(1);
  cursor.StartThread();
  pointer.x = 300, pointer.y = 200;
  // Stores (300, 200) as the last position, the point that relative mode then pins.
  cursor.UpdatePosition();
  cursor.SetRelativeMode(true);
  pointer.x = 310, pointer.y = 190;
  cursor.UpdatePosition();
  // Only x is set: y must already be back at 200, or the -10 of the first move would be summed
  // twice. The sums are 10 + 5 across and -10 + 0 down.
  pointer.x = 305;
  cursor.UpdatePosition();
  int dx = 0, dy = 0;
  cursor.GetRelativeDelta(dx, dy);
  EXPECT_EQ(dx, 15);
  EXPECT_EQ(dy, -10);
  EXPECT_EQ(pointer.x, 300) << "put back on the pinned point";
  EXPECT_EQ(cursor.m_LastX, 300);
  cursor.SetRelativeMode(false);
  cursor.GetRelativeDelta(dx, dy);
  EXPECT_EQ(dx, 0) << "off: nothing whatever was summed";
  cursor.SetRelativeMode(true);
  cursor.ResetRelativeDelta();
  cursor.GetRelativeDelta(dx, dy);
  EXPECT_EQ(dx, 0);
}

// Where the system pointer cannot be read (outside the window, or input a
// script posts) the mouse messages place the cursor: the hover and the edge
// scrolling read that place at once, the drawn cursor follows at its next
// update; a readable pointer wins again, and a pinned one is left alone.
TEST_F(CursorTest, MouseMessagesPlaceTheCursorWhileThePointerCannotBeRead) {
  AddShape(1);
  cursor.StartThread();
  // The fake still hands out (0, 0), so the 400 and 300 below can only come from the message.
  pointer.readable = false;
  cursor.PointerMoved(400, 300);
  int x = -1, y = -1;
  cursor.GetPointedPosition(x, y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 300);
  cursor.GetLastPosition(x, y);
  EXPECT_EQ(x, 0) << "drawn at the next update";
  EXPECT_TRUE(cursor.UpdatePosition());
  EXPECT_EQ(cursor.m_LastX, 400);
  EXPECT_EQ(cursor.m_LastY, 300);
  cursor.PointerMoved(5000, -20);
  cursor.GetPointedPosition(x, y);
  EXPECT_EQ(x, 1024) << "kept on the screen";
  EXPECT_EQ(y, 0);

  pointer.readable = true;
  pointer.x = 20, pointer.y = 30;
  cursor.UpdatePosition();
  cursor.GetPointedPosition(x, y);
  EXPECT_EQ(x, 20) << "the pointer, once readable";
  cursor.SetRelativeMode(true);
  cursor.PointerMoved(600, 500);
  cursor.UpdatePosition();
  cursor.GetPointedPosition(x, y);
  EXPECT_EQ(x, 20) << "a pinned pointer stays";
  EXPECT_EQ(y, 30);
}

TEST(CursorShapes, HotSpotsScaleToSmallCursorsAndThreadedModeFallsBackToTheMainThread) {
  CI3DCursor cursor;
  cursor.Init(nullptr, 2, true);
  EXPECT_EQ(cursor.GetCursorWidth(), 16);
  EXPECT_EQ(cursor.m_Mode, 1);
  // Hot spots are given for a 48-pixel cursor; at 16 pixels they are divided by three and cut to
  // whole numbers, 32 to 10 and 16 to 5.
  cursor.LoadShape("cursor_scroll_r", 32, 16, false);  // no picture: an empty shape with its hot spot
  cursor.StartThread();
  ASSERT_NE(cursor.GetShape(), nullptr);
  EXPECT_EQ(cursor.GetShape()->hotX, 10);
  EXPECT_EQ(cursor.GetShape()->hotY, 5);
  cursor.Lock();  // nothing in mode 1
  cursor.Unlock();
}

// A shape whose picture the texture archives lack ends start-up, named.
TEST(CursorShapes, APictureMissingFromTheArchivesIsFatalAndNamed) {
  plat::TempFolder folder{"cursors"};
  CResWriter archive;
  const std::vector<uint8_t> talk = cursortest::Picture(48, 1, 0x808080u);
  archive.Add("cursor_talk.mmp", talk.data(), talk.size());
  ASSERT_TRUE(archive.WriteFile(folder / "textures.res"));
  // The resource path is global, so it is saved here and put back at the end for the tests that
  // follow.
  const CString savedPath = g_ResourcesPath;
  g_ResourcesPath = folder.GetPath().c_str();
  auto* textures = new CTextureManager;
  textures->AddRef();
  textures->AttachWorld(nullptr);
  textures->Create();
  ASSERT_EQ(g_pTextureManager, textures);
  {
    // The inner scope ends the cursor before the texture manager is destroyed.
    CI3DCursor cursor;
    cursor.Init(nullptr, 1, false);
    // While this lives a fatal error arrives as an exception carrying its text, which lets the
    // case go on and look for the file name.
    CFatalErrorCapture capture;
    // Present, with nothing to draw on: an empty shape.
    EXPECT_NO_THROW(cursor.LoadShape("cursor_talk", 0, 0, false));
    try {
      cursor.LoadShape("cursor_steal", 0, 0, false);
      ADD_FAILURE() << "no fatal error";
    } catch (const SFatalErrorRaised& raised) {
      EXPECT_NE(raised.text.find("\"cursor_steal.mmp\""), std::string::npos) << raised.text;
    }
  }
  textures->Destroy();
  --textures->m_RefCount;
  delete textures;
  g_ResourcesPath = savedPath;
}

TEST(CursorShapes, ComposeKeepsTheBackgroundUnderTransparentPixels) {
  // Two by two pixels of 16 bits: picture pixels 0 are transparent.
  const uint16_t picture[4] = {0, 0x1234, 0xF800, 0};
  const uint32_t mask[4] = {0xFFFF, 0, 0, 0xFFFF};
  const uint16_t background[4] = {0x0101, 0x0202, 0x0303, 0x0404};
  uint16_t work[4] = {};
  ComposeCursorPixels(reinterpret_cast<uint8_t*>(work), 4, reinterpret_cast<const uint8_t*>(background), 4,
                      reinterpret_cast<const uint8_t*>(picture), 4, mask, 2, 2, 2, 16);
  EXPECT_EQ(work[0], 0x0101);
  EXPECT_EQ(work[1], 0x1234);
  EXPECT_EQ(work[2], 0xF800);
  EXPECT_EQ(work[3], 0x0404);

  const uint32_t picture32[4] = {0xFF000000u, 0x00ABCDEFu, 0, 0x00000001u};
  const uint32_t mask32[4] = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
  const uint32_t background32[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  uint32_t work32[4] = {};
  // The mask picks the background bits to keep and the picture is then ORed in: 0x11111111 with
  // 0xFF000000 gives 0xFF111111, where an exclusive or would give 0xEE111111.
  ComposeCursorPixels(reinterpret_cast<uint8_t*>(work32), 8, reinterpret_cast<const uint8_t*>(background32), 8,
                      reinterpret_cast<const uint8_t*>(picture32), 8, mask32, 2, 2, 2, 32);
  EXPECT_EQ(work32[0], 0xFF111111u) << "a black pixel with alpha only is still transparent";
  EXPECT_EQ(work32[1], 0x00ABCDEFu);
  EXPECT_EQ(work32[2], 0x33333333u);
  EXPECT_EQ(work32[3], 0x00000001u);

  // Filled with 7 beforehand, so that a write at depth 24 would show.
  uint16_t untouched[4] = {7, 7, 7, 7};
  ComposeCursorPixels(reinterpret_cast<uint8_t*>(untouched), 4, reinterpret_cast<const uint8_t*>(background), 4,
                      reinterpret_cast<const uint8_t*>(picture), 4, mask, 2, 2, 2, 24);
  EXPECT_EQ(untouched[0], 7) << "other depths draw nothing";
}

}  // namespace
