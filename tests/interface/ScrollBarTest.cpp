// Scroll bars, the switcher and the edit box driven through the owner's
// input entry points with a fixed frame time (screen = layout at 800 x 600).
#include <cmath>
#include <string>
#include <vector>

#include "interface/I3DEditBox.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSwitcher.h"
#include "tests/interface/ControlsHarness.h"

namespace {

using itest::ControlsTest;

// Controls are placed in the layout and driven by mouse, wheel and key events sent to the owner,
// which passes them on. Held arrows advance in PopScreens by the frame time set on the clock,
// while drags, switcher clicks and typed characters show their effect straight after the event.
// Results are read from the controls' getters and, for scroll bars, from where their four figures
// stand on the screen.
bool AllFigures(const CI3DScrollBar& bar, bool visible) {
  // A missing piece gives false whichever state is asked for, so a true result also proves that
  // all four exist.
  for (int i = 0; i < 4; ++i)
    if (!bar.Figure(i) || (bar.Figure(i)->m_Visible != 0) != visible) return false;
  return true;
}

// Where a piece stands in the layout (x, y) and its depth.
struct SPlace {
  float x, y, depth;
};
SPlace PlaceOf(const CI3DScrollBar& bar, int piece) {
  SPlace p{};
  // The piece must exist: its pointer is used without a check.
  bar.Figure(piece)->GetScreenPosition(p.x, p.y, p.depth);
  return p;
}
::testing::AssertionResult At(const CI3DScrollBar& bar, int piece, float x, float y, float depth) {
  const SPlace p = PlaceOf(bar, piece);
  // The depth has the tighter tolerance. Returning an AssertionResult lets a failure print where
  // the piece really stands.
  if (std::abs(p.x - x) < 1e-3f && std::abs(p.y - y) < 1e-3f && std::abs(p.depth - depth) < 1e-5f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "at (" << p.x << ", " << p.y << ", " << p.depth << ")";
}

TEST_F(ControlsTest, ScrollBarPositionClampsAndReportsEachChangeOnce) {
  // Path of the thumb: y from 126 to 374 (248 long).
  auto* bar = Place(new CI3DScrollBar(&owner(), 100, 100, 200, 400, 1.0f, 10, 1.0f));
  // The bar cannot report -7, so reading 0 proves that the value was written. A new bar reports
  // its starting position once.
  int position = -7;
  EXPECT_TRUE(bar->GetChangedPosition(position));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(bar->GetChangedPosition(position));

  // The thumb stands at 126 + 248 * position / range: position 5 of 10 gives 250, and 25 is
  // clamped to 10, which gives 374. The last case repeats the one before it to show that setting
  // an equal position is still reported.
  struct Case {
    int set, expected;
    float thumbY;
  } cases[] = {{25, 10, 374}, {-3, 0, 126}, {5, 5, 250}, {5, 5, 250}};
  for (const Case& c : cases) {
    bar->SetPosition(c.set);
    EXPECT_TRUE(bar->GetChangedPosition(position)) << c.set;  // also when it stays
    EXPECT_EQ(position, c.expected) << c.set;
    EXPECT_TRUE(At(*bar, CI3DScrollBar::kThumb, 195.0f, c.thumbY, 0.9f)) << c.set;
  }

  // With nothing to scroll the bar hides its pieces and its position falls from 5 to 0. A negative
  // range counts as 0, and a positive one brings the pieces back.
  bar->SetRange(0);
  EXPECT_TRUE(AllFigures(*bar, false));
  EXPECT_EQ(bar->GetPosition(), 0);
  bar->SetRange(-4);
  EXPECT_EQ(bar->GetRange(), 0);
  bar->SetRange(4);
  EXPECT_TRUE(AllFigures(*bar, true));
  bar->SetPosition(8);
  EXPECT_EQ(bar->GetPosition(), 4);
  bar->SetRange(2);  // the thumb follows the clamped position to the end
  EXPECT_EQ(bar->GetPosition(), 2);
  EXPECT_TRUE(At(*bar, CI3DScrollBar::kThumb, 195.0f, 374.0f, 0.9f));
}

TEST_F(ControlsTest, HeldArrowsStepSixteenTimesTheSpeedPerSecondAndTheWheelBySpeed) {
  auto* bar = Place(new CI3DScrollBar(&owner(), 100, 100, 200, 400, 1.0f, 100, 0.75f));
  clock->SetFrameTime(125);            // 1.5 steps a frame: the half carries over
  owner().OnLButtonDown(0, 195, 395);  // the increase arrow
  EXPECT_EQ(owner().m_pCaptured, bar);
  EXPECT_EQ(bar->Mode(), CI3DScrollBar::kHoldingIncrease);
  std::vector<int> seen;
  for (int i = 0; i < 8; ++i) {
    owner().PopScreens();
    seen.push_back(bar->GetPosition());
  }
  // The running totals are 1.5, 3, 4.5, 6 and so on, cut to whole positions. Rounding each frame
  // by itself would end at 8 or 16, not 12.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 6, 7, 9, 10, 12}));
  owner().OnLButtonUp(0, 0, 0);  // anywhere: the captured bar takes it
  EXPECT_EQ(owner().m_pCaptured, nullptr);
  // A further frame after the release shows that the stepping has ended.
  owner().PopScreens();
  EXPECT_EQ(bar->GetPosition(), 12);

  owner().OnLButtonDown(0, 195, 105);  // the decrease arrow
  // A full second makes 16 * 0.75 = 12 steps, just enough to bring the position from 12 back to 0.
  clock->SetFrameTime(1000);
  owner().PopScreens();
  EXPECT_EQ(bar->GetPosition(), 0);
  owner().OnLButtonUp(0, 0, 0);

  auto* fast = Place(new CI3DScrollBar(&owner(), 300, 100, 400, 400, 1.0f, 100, 3.0f));
  // With no time passing, only the wheel can move the bar.
  clock->SetFrameTime(0);
  // The cases build on each other: one notch is 120 and moves by the speed of 3, so the position
  // goes 0, 3, then 3 + 2 * 3 = 9. At x 395 the cursor is over the strip of the bar itself, and 9
  // stays.
  struct Case {
    int delta, x, y, expected;
    const char* what;
  } cases[] = {
      {120, 320, 200, 0, "away from the user, towards 0, where it stops"},
      {-120, 320, 200, 3, "a notch towards the user scrolls down the range"},
      {-240, 320, 200, 9, "two notches"},
      {-120, 395, 200, 9, "over the bar itself nothing happens"},
  };
  for (const Case& c : cases) {
    owner().OnMouseWheel(0, c.delta, c.x, c.y);
    owner().PopScreens();
    EXPECT_EQ(fast->GetPosition(), c.expected) << c.what;
  }
}

TEST_F(ControlsTest, DraggingTheThumbKeepsTheGrabPointAndReachesTheFullRange) {
  auto* bar = Place(new CI3DScrollBar(&owner(), 100, 100, 200, 400, 1.0f, 50, 1.0f));
  owner().OnLButtonDown(0, 195, 130);  // 4 below the thumb's centre (126)
  EXPECT_EQ(bar->Mode(), CI3DScrollBar::kDragging);
  // Less the grab offset of 4, the thumb's centre is at 250, which is 124 of 248 along the path
  // and so 25 of 50.
  owner().OnMouseMove(0, 10, 130 + 124);  // half the path; x does not matter
  EXPECT_EQ(bar->GetPosition(), 25);
  owner().OnMouseMove(0, 195, 374 + 4);
  EXPECT_EQ(bar->GetPosition(), 50);
  // Past the end of the path the position holds at the full range.
  owner().OnMouseMove(0, 195, 590);
  EXPECT_EQ(bar->GetPosition(), 50);
  owner().OnLButtonUp(0, 195, 590);
  EXPECT_EQ(bar->Mode(), CI3DScrollBar::kIdle);

  // A bar made before its content is known stays at 0 whatever is done.
  auto* empty = Place(new CI3DScrollBar(&owner(), 300, 100, 400, 400, 1.0f, 0, 1.0f));
  EXPECT_TRUE(At(*empty, CI3DScrollBar::kThumb, 395.0f, 126.0f, 0.9f));
  EXPECT_TRUE(AllFigures(*empty, false));
  // The press lands where the hidden thumb stands, so this would start a drag if the bar had a
  // range.
  owner().OnLButtonDown(0, 395, 126);
  owner().OnMouseMove(0, 395, 300);
  owner().OnLButtonUp(0, 395, 300);
  owner().OnMouseWheel(0, -120, 320, 200);
  owner().PopScreens();
  EXPECT_EQ(empty->GetPosition(), 0);

  // The horizontal bar runs along x: path 126 .. 374 at y 390 .. 400.
  auto* across = Place(new CI3DHScrollBar(&owner(), 100, 300, 400, 400, 1.0f, 10, 1.0f));
  // The thumb is 28 long: centred on 126 it covers 112 to 140, and at the far end, 374, it covers
  // 360 to 388.
  EXPECT_EQ(across->ThumbRect(), (SI3DRect{112, 390, 140, 400}));
  owner().OnLButtonDown(0, 126, 395);
  // Here y is the axis that does not matter: the cursor leaves the bar, yet the drag goes on.
  owner().OnMouseMove(0, 374, 10);
  owner().OnLButtonUp(0, 374, 10);
  EXPECT_EQ(across->GetPosition(), 10);
  EXPECT_EQ(across->ThumbRect(), (SI3DRect{360, 390, 388, 400}));
  EXPECT_TRUE(At(*across, CI3DScrollBar::kThumb, 374.0f, 395.0f, 0.9f));
}

TEST_F(ControlsTest, TheBarsArtworkIsFourFiguresLaidAlongTheBar) {
  auto* bar = Place(new CI3DScrollBar(&owner(), 100, 100, 200, 400, 1.0f, 10, 1.0f));
  ASSERT_EQ(bar->m_Figures.size(), 4u) << "held and drawn by the widget";
  EXPECT_TRUE(At(*bar, CI3DScrollBar::kTrack, 195.0f, 250.0f, 1.0f));
  EXPECT_TRUE(At(*bar, CI3DScrollBar::kThumb, 195.0f, 126.0f, 0.9f)) << "in front of the track";
  EXPECT_TRUE(At(*bar, CI3DScrollBar::kDecrease, 195.0f, 106.0f, 1.0f));
  EXPECT_TRUE(At(*bar, CI3DScrollBar::kIncrease, 195.0f, 394.0f, 1.0f));
  EXPECT_EQ(bar->Figure(CI3DScrollBar::kTrack)->m_LocalOrientation.w, 1.0f) << "upright";

  // The horizontal bar: the same pieces turned a quarter about the view axis.
  auto* across = Place(new CI3DHScrollBar(&owner(), 100, 300, 400, 400, 1.0f, 10, 1.0f));
  EXPECT_TRUE(At(*across, CI3DScrollBar::kTrack, 250.0f, 395.0f, 1.0f));
  EXPECT_TRUE(At(*across, CI3DScrollBar::kDecrease, 394.0f, 395.0f, 1.0f));
  EXPECT_TRUE(At(*across, CI3DScrollBar::kIncrease, 106.0f, 395.0f, 1.0f));
  for (int piece = 0; piece < 4; ++piece) {
    // A quarter turn about z has sin 45° in z and cos 45° in w, hence the same number twice.
    const CQuaternion& turn = across->Figure(piece)->m_LocalOrientation;
    EXPECT_NEAR(turn.z, 0.70710677f, 1e-6f) << piece;
    EXPECT_NEAR(turn.w, 0.70710677f, 1e-6f) << piece;
  }
}

TEST_F(ControlsTest, SwitcherCyclesOnClicksAndIgnoresTheSecondClickOfADoubleClick) {
  auto* sw = Place(new CI3DSwitcher(&owner(), 10, 10, 110, 30, "low"));
  sw->AddValue("middle");
  // A null caption still adds a value, with an empty text; the cycle below therefore has three
  // stops.
  sw->AddValue(nullptr);
  int value = -1;
  EXPECT_TRUE(sw->GetChangedValue(value));
  EXPECT_EQ(value, 0);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    owner().OnLButtonDown(0, 20, 20);
    EXPECT_TRUE(sw->GetChangedValue(value));
    seen.push_back(value);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(sw->Caption(2), "");
  owner().OnLButtonDblClk(0, 20, 20);
  EXPECT_FALSE(sw->GetChangedValue(value));
  // When nothing has changed the caller's variable is left as it was.
  EXPECT_EQ(value, 1);
  // An index past the end selects the first value. It neither keeps the current 1 nor wraps, as 7
  // modulo 3 would also be 1.
  sw->SetValue(7);
  EXPECT_EQ(sw->GetValue(), 0);
}

TEST_F(ControlsTest, EditBoxAcceptsOnlyItsClassesWithinItsLimits) {
  // The cases fix the class of each character: a blank counts as a letter, the full stop and colon
  // are punctuation, and the hyphen falls under the others. Refused characters are skipped and
  // typing goes on.
  struct Case {
    uint32_t mask;
    const char* typed;
    const char* expected;
  } cases[] = {
      {CI3DEditBox::kAllClasses, "a1 .:-", "a1 .:-"},
      {CI3DEditBox::kDigits, "a1 .:-9", "19"},
      {CI3DEditBox::kLetters, "a1 .:-Z", "a Z"},
      {CI3DEditBox::kOthers, "a1 .:-", "-"},
      {CI3DEditBox::kPunctuation | CI3DEditBox::kDigits, "a1 .:-", "1.:"},
  };
  for (const Case& c : cases) {
    auto* box = Place(new CI3DEditBox(&owner(), 0, 0, 790, 20));
    box->SetLayout(c.mask, false, 1, 50, 0xFFFFFF, 0xFF);
    for (const char* p = c.typed; *p; ++p) owner().OnChar(*p, 1, 0);
    EXPECT_EQ(box->m_Text, c.expected) << c.typed;
    box->SetActive(false);  // the next case's box alone takes keys
  }
}

TEST_F(ControlsTest, EditBoxReplacesItsPresetOnTheFirstEditButNotAfterAMove) {
  auto* box = Place(new CI3DEditBox(&owner(), 0, 0, 400, 20));
  box->SetText("name");
  owner().OnChar('x', 1, 0);
  EXPECT_EQ(box->m_Text, "x");
  EXPECT_EQ(box->m_Caret, 1);

  // SetText makes the text a preset again, although the box has been edited before.
  box->SetText("name");
  owner().OnKeyDown(36, 1, 0);  // Home: the first move starts at the end, then goes home
  EXPECT_EQ(box->m_Caret, 0);
  owner().OnChar('x', 1, 0);
  EXPECT_EQ(box->m_Text, "xname");
  owner().OnKeyDown(36, 1, 0);
  owner().OnKeyDown(8, 1, 0);  // nothing before the caret
  EXPECT_EQ(box->m_Text, "xname");
  // The caret is still at 0, so this key removes the character after it, the "x".
  owner().OnKeyDown(46, 1, 0);
  EXPECT_EQ(box->m_Text, "name");

  box->SetText("name");
  owner().OnKeyDown(8, 1, 0);  // an editing key also empties the preset
  EXPECT_EQ(box->m_Text, "");

  box->SetText("ab");
  // This key moves the caret as well, so the preset is kept and "c" joins its end.
  owner().OnKeyDown(35, 1, 0);
  owner().OnChar('c', 1, 0);
  EXPECT_EQ(box->m_Text, "abc");
  owner().OnKeyDown(17, 1, 0x1D);  // Ctrl held: no character
  owner().OnChar('d', 1, 0);
  EXPECT_EQ(box->m_Text, "abc");
  owner().OnKeyUp(17, 1, 0x1D);
  owner().OnChar('d', 1, 0);
  EXPECT_EQ(box->m_Text, "abcd");
}

TEST_F(ControlsTest, EditBoxRefusesTheCharacterPastItsLengthOrWidth) {
  auto* box = Place(new CI3DEditBox(&owner(), 0, 0, 790, 20));  // 98 bytes fit
  for (int i = 0; i < 60; ++i) owner().OnChar('i', 1, 0);
  // The length limit of 50 stops the text here, well before the width would.
  EXPECT_EQ(box->m_Text.size(), 50u);
  box->SetLayout(CI3DEditBox::kAllClasses, true, 1, 50, 0xFFFFFF, 0xFF);
  // The second layout argument centres the text: the middle of the box is 395, the text is 50 * 8
  // = 400 wide, and the caret after it stands at 395 - 200 + 400 = 595.
  EXPECT_EQ(box->CaretX(), 395 + 400 - 200);

  auto* narrow = Place(new CI3DEditBox(&owner(), 0, 30, 41, 50));  // 5 bytes fit, 40 < 41
  // The first box must give up the keys so that the narrow one receives them.
  box->SetActive(false);
  for (int i = 0; i < 8; ++i) owner().OnChar('w', 1, 0);
  EXPECT_EQ(narrow->m_Text, "wwwww");
  EXPECT_EQ(narrow->CaretX(), 40);
}

}  // namespace
