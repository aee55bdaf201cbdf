/*
 * Turns mouse input into a whole-number position between 0 and the range and keeps the thumb in
 * step with it. A press on the thumb or an arrow makes the bar the owner's captured widget until
 * the button is released. Dragging sets the position at once, while arrows and wheel only add to
 * m_Accumulator, which Update spends in whole steps. Every change of position passes through
 * Place, which clamps it, raises m_Changed and calls the virtual MoveThumb. The horizontal bar
 * shares this logic and replaces the geometry.
 */
#include "interface/I3DScrollBar.h"

#include <cmath>

#include "foundation/Quaternion.h"
#include "interface/Interface3D.h"

namespace {

// A 120-unit wheel notch moves the position by the speed.
constexpr float kWheelStep = 0.008333334f;
// Holding an arrow moves 16 positions a second at speed 1.
constexpr float kArrowRate = 16.0f;
// Every piece is built at this reference scale.
constexpr float kFigureScale = 100.0f;
constexpr int32_t kTextureFormat = 3;

}  // namespace

// Makes the pieces and hotspots without placing them, so that each class can run its own SetRect
// afterwards. They must be added before that, since SetRect reaches the hotspots by their EHotspot
// index.
CI3DScrollBar::CI3DScrollBar(CInterface3D* owner, float depth, int range, float speed, SNoPlacement)
    : CI3DObject(owner), m_Range(range), m_Speed(speed), m_Depth(depth) {
  AddTexture("Scrollbar", kTextureFormat);  // a missing texture leaves the pieces untextured
  for (CI3DFigure*& part : m_pParts) part = AddFigure(nullptr);
  for (int i = 0; i < 3; ++i) AddHotspot();
}

CI3DScrollBar::CI3DScrollBar(CInterface3D* owner, int left, int top, int right, int bottom, float depth, int range,
                             float speed)
    : CI3DScrollBar(owner, depth, range, speed, SNoPlacement{}) {
  // m_Position is still -1 here; the forced Place inside SetRect clamps it to 0 and moves the
  // thumb there.
  CI3DScrollBar::SetRect({left, top, right, bottom});
  CI3DScrollBar::SetPosition(0);
  m_Accumulator = 0;
}

void CI3DScrollBar::SetFigure(int index, float left, float top, float right, float bottom, int32_t texLeft,
                              int32_t texTop, int32_t texRight, int32_t texBottom, float depth) {
  CI3DFigure* figure = m_pParts[size_t(index)];
  if (!figure) return;
  figure->BuildQuad(depth, kFigureScale, left, top, right, bottom, texLeft, texTop, texRight, texBottom);
  // Rebuilding a piece keeps the rule of SetRange: with range 0 there is nothing to scroll and the
  // artwork stays hidden.
  figure->m_Visible = m_Range != 0;
}

void CI3DScrollBar::PlaceFigure(int index, float x, float y, float depth) {
  if (CI3DFigure* figure = m_pParts[size_t(index)]) figure->SetScreenPosition(x, y, depth);
}

void CI3DScrollBar::SetRect(const SI3DRect& rect) {
  const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  m_LayoutRect = rect;
  m_CrossStart = r - 10;
  m_CrossEnd = r;
  // The thumb's centre stops 26 units from each end, 12 for the arrow and 14 for half the thumb.
  // With top 100 and bottom 400 it travels from 126 to 374.
  m_TravelStart = t + 26;
  m_TravelEnd = b - 26;
  SetFigure(kTrack, float(r - 8), float(t + 4), float(r - 2), float(b - 4), 8, 4, 32, 252, m_Depth);
  SetFigure(kThumb, float(r - 10), float(t), float(r), float(t + 28), 40, 8, 80, 120, m_Depth - 0.1f);
  // The decrease arrow is the increase arrow's picture upside down.
  SetFigure(kDecrease, float(r - 10), float(t), float(r), float(t + 12), 40, 176, 80, 128, m_Depth);
  SetFigure(kIncrease, float(r - 10), float(b - 12), float(r), float(b), 40, 128, 80, 176, m_Depth);
  m_Hotspots[kDecreaseSpot]->SetRect(r - 10, t, r, t + 12);
  m_Hotspots[kIncreaseSpot]->SetRect(r - 10, b - 12, r, b);
  m_Hotspots[kContentSpot]->SetRect(l, t, r - 10, b);
  // Forced, because the position is unchanged but its place on the screen is not.
  Place(m_Position, true);
}

void CI3DScrollBar::SetPosition(int position) { Place(position, false); }

void CI3DScrollBar::Place(int position, bool force) {
  // The upper bound comes first, so the result can't end below 0 whatever the range is.
  if (position > m_Range) position = m_Range;
  if (position < 0) position = 0;
  // Raised before the early return, so setting the same position again still reports a change to
  // the poller.
  m_Changed = 1;
  if (position == m_Position && !force) return;
  m_Position = position;
  int offset = 0;
  // Position 5 of range 10 on a path of 248 units gives offset 124. The test for 0 avoids a
  // division by zero.
  if (m_Range != 0) offset = static_cast<int>(float(position) * float(m_TravelEnd - m_TravelStart) / float(m_Range));
  MoveThumb(offset);
}

void CI3DScrollBar::MoveThumb(int offset) {
  const int centre = m_TravelStart + offset;
  PlaceFigure(kThumb, float(m_CrossStart + 5), float(centre), m_Depth - 0.1f);
  m_ThumbRect = {m_CrossStart, centre - 14, m_CrossStart + 10, centre + 14};
}

void CI3DScrollBar::SetRange(int range) {
  m_Range = range < 0 ? 0 : range;
  m_Changed = 1;
  for (CI3DFigure* figure : m_pParts)
    if (figure) figure->m_Visible = m_Range != 0;
  // The same position lies elsewhere on the path under a new range: position 5 is halfway for
  // range 10 but a quarter of the way for 20.
  Place(m_Position, true);
}

// Reading clears the flag, so a bar can have only one poller; for a CI3DScrollText that is its own
// Draw.
bool CI3DScrollBar::GetChangedPosition(int& position) {
  position = m_Position;
  const bool changed = m_Changed != 0;
  m_Changed = 0;
  return changed;
}

void CI3DScrollBar::OnLButtonDown(uint32_t, int x, int y) {
  SI3DPoint point{x, y};
  m_pOwner->ScreenToLayout(point.x, point.y);
  // The thumb is tested in layout units and before the arrows, while HotspotAt below gets the
  // untouched screen point.
  if (m_ThumbRect.Holds(point.x, point.y)) {
    m_pOwner->m_pCaptured = this;
    m_Mode = kDragging;
    // Remembers how far from the thumb's centre it was gripped. PathCoordinate subtracts this, so
    // the centre does not jump to the pointer.
    m_GrabX = point.x - (m_ThumbRect.left + m_ThumbRect.right) / 2;
    m_GrabY = point.y - (m_ThumbRect.top + m_ThumbRect.bottom) / 2;
    m_Handled = 1;
    return;
  }
  const int spot = HotspotAt(x, y);
  if (spot != kDecreaseSpot && spot != kIncreaseSpot) return;
  m_pOwner->m_pCaptured = this;
  m_Mode = spot == kDecreaseSpot ? kHoldingDecrease : kHoldingIncrease;
  m_Accumulator = 0;
  m_Handled = 1;
}

void CI3DScrollBar::OnLButtonUp(uint32_t, int, int) {
  m_Mode = kIdle;
  // Another widget may have taken the capture meanwhile, and that one must keep it.
  if (m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
  m_Accumulator = 0;
  m_Handled = 1;
}

void CI3DScrollBar::OnMouseMove(uint32_t, int x, int y) {
  m_Handled = 1;
  if (m_Mode != kDragging) return;
  SI3DPoint point{x, y};
  m_pOwner->ScreenToLayout(point.x, point.y);
  const int path = m_TravelEnd - m_TravelStart;
  // With travel from 126 to 374, range 10 and coordinate 296, 170 * 10 / 248 is 6.85, cut to 6. A
  // pointer beyond the ends gives a value outside the range, which Place clamps.
  int position = 0;
  if (path != 0)
    position = static_cast<int>(float(PathCoordinate(point) - m_TravelStart) * float(m_Range) / float(path));
  SetPosition(position);
}

int CI3DScrollBar::OnMouseWheel(uint32_t, int delta, int x, int y) {
  if (HotspotAt(x, y) != kContentSpot) return 0;
  // A positive delta moves towards 0. One notch of 120 at speed 20 takes 20 from the accumulator,
  // and the position follows in the next Update.
  m_Accumulator -= float(delta) * m_Speed * kWheelStep;
  m_Handled = 1;
  return 1;
}

void CI3DScrollBar::Update() {
  const float step = GetTimeSeconds() * m_Speed * kArrowRate;
  if (m_Mode == kHoldingDecrease) m_Accumulator -= step;
  if (m_Mode == kHoldingIncrease) m_Accumulator += step;
  // Only whole steps are spent and the fraction waits for later frames: -1.25 moves by -1 and
  // leaves -0.25. Steps beyond an end are lost in the clamp, so they don't pile up.
  const float whole = std::trunc(m_Accumulator);
  m_Accumulator -= whole;
  if (whole != 0) SetPosition(m_Position + static_cast<int>(whole));
}

// --- horizontal ---

CI3DHScrollBar::CI3DHScrollBar(CInterface3D* owner, int left, int top, int right, int bottom, float depth, int range,
                               float speed)
    : CI3DScrollBar(owner, depth, range, speed, SNoPlacement{}) {
  // By now the base constructor is done, so the MoveThumb called from Place is the horizontal one.
  CI3DHScrollBar::SetRect({left, top, right, bottom});
  CI3DHScrollBar::SetPosition(0);
  m_Accumulator = 0;
}

void CI3DHScrollBar::SetPosition(int position) { Place(position, false); }

void CI3DHScrollBar::SetRect(const SI3DRect& rect) {
  const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  m_LayoutRect = rect;
  m_TravelStart = l + 26;
  m_TravelEnd = r - 26;
  m_CrossStart = b - 10;
  m_CrossEnd = b;
  // The vertical artwork turned a quarter: sizes are given before the turn.
  const CQuaternion quarterTurn(1.5707964f, Vec3{0, 0, 1});
  // Width and height swap on the screen: the thumb, built 10 by 30, appears 30 wide and 10 high.
  // The x and y given are its centre.
  auto placeTurned = [&](int index, float w, float h, float x, float y, int32_t tl, int32_t tt, int32_t tr, int32_t tb,
                         float depth) {
    SetFigure(index, 0, 0, w, h, tl, tt, tr, tb, depth);
    if (CI3DFigure* figure = m_pParts[size_t(index)]) figure->m_LocalOrientation = quarterTurn;
    PlaceFigure(index, x, y, depth);
  };
  placeTurned(kTrack, 6, float(r - l - 8), float(l + r) / 2, float(b - 5), 8, 4, 32, 252, m_Depth);
  placeTurned(kThumb, 10, 30, float(l + 26), float(b - 5), 40, 8, 80, 120, m_Depth - 0.1f);
  // After the turn the kDecrease picture stands at the right end and kIncrease at the left. Clicks
  // follow the hotspots below, where decreasing is at the left, at position 0.
  placeTurned(kDecrease, 10, 12, float(r - 6), float(b - 5), 40, 176, 80, 128, m_Depth);
  placeTurned(kIncrease, 10, 12, float(l + 6), float(b - 5), 40, 128, 80, 176, m_Depth);
  m_Hotspots[kDecreaseSpot]->SetRect(l, b - 10, l + 12, b);
  m_Hotspots[kIncreaseSpot]->SetRect(r - 12, b - 10, r, b);
  m_Hotspots[kContentSpot]->SetRect(l, t, r, b - 10);
  Place(m_Position, true);
}

// The travel runs along x here and m_CrossStart is the bar's top edge, so the coordinates are
// swapped against the vertical version.
void CI3DHScrollBar::MoveThumb(int offset) {
  const int centre = m_TravelStart + offset;
  PlaceFigure(kThumb, float(centre), float(m_CrossStart + 5), m_Depth - 0.1f);
  m_ThumbRect = {centre - 14, m_CrossStart, centre + 14, m_CrossStart + 10};
}
