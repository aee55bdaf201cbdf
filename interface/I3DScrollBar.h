#pragma once
// CI3DScrollBar and CI3DHScrollBar: the vertical and horizontal scroll bars
// screens place beside lists and texts. The position runs from 0 to the
// range; the thumb can be dragged, the arrows held (16 steps a second times
// the speed) and the wheel turned over the content beside the bar. Screens
// poll GetChangedPosition once a frame. The artwork is four interface
// figures on the "Scrollbar" texture, drawn with the widget.
#include <array>
#include <cstdint>

#include "interface/I3DFigure.h"
#include "interface/I3DObject.h"

class CI3DScrollBar : public CI3DObject {
 public:
  enum EFigure { kTrack = 0, kThumb = 1, kDecrease = 2, kIncrease = 3 };
  enum EHotspot { kDecreaseSpot = 0, kIncreaseSpot = 1, kContentSpot = 2 };
  enum EMode { kIdle = 0, kDragging = 1, kHoldingDecrease = 2, kHoldingIncrease = 3 };

  CI3DScrollBar(CInterface3D* owner, int left, int top, int right, int bottom, float depth, int range, float speed);

  // Added after the widget's operations, in this order.
  virtual void SetPosition(int position);
  virtual void SetRect(const SI3DRect& rect);

  void Update() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  // Negative becomes 0; 0 hides the artwork. The position is clamped again.
  void SetRange(int range);
  int GetRange() const { return m_Range; }
  int GetPosition() const { return m_Position; }
  // True once after each change; the position is written in every case.
  bool GetChangedPosition(int& position);

  // The figure of an EFigure piece; null when it could not be made.
  const CI3DFigure* Figure(int index) const { return m_pParts[size_t(index)]; }
  const SI3DRect& ThumbRect() const { return m_ThumbRect; }
  int Mode() const { return m_Mode; }

 protected:
  // For the horizontal bar, which places itself with its own slots.
  struct SNoPlacement {};
  CI3DScrollBar(CInterface3D* owner, float depth, int range, float speed, SNoPlacement);
  // Clamps, raises the changed flag and moves the thumb (also when the
  // position stays, when `force`).
  void Place(int position, bool force);
  virtual void MoveThumb(int offset);
  // The point along the thumb's path for a layout point.
  virtual int PathCoordinate(const SI3DPoint& point) const { return point.y - m_GrabY; }
  // Builds a piece over a layout rectangle from a texel rectangle.
  void SetFigure(int index, float left, float top, float right, float bottom, int32_t texLeft, int32_t texTop,
                 int32_t texRight, int32_t texBottom, float depth);
  void PlaceFigure(int index, float x, float y, float depth);

  int32_t m_Range = 0;
  float m_Speed = 0;
  int32_t m_Position = -1;
  int32_t m_TravelStart = 0, m_CrossStart = 0, m_TravelEnd = 0, m_CrossEnd = 0;
  SI3DRect m_ThumbRect;
  int32_t m_GrabX = 0, m_GrabY = 0;
  uint8_t m_Changed = 1;
  float m_Depth = 0;
  int32_t m_Mode = kIdle;
  float m_Accumulator = 0;
  std::array<CI3DFigure*, 4> m_pParts{};  // held by the widget's figure list
};

class CI3DHScrollBar : public CI3DScrollBar {
 public:
  CI3DHScrollBar(CInterface3D* owner, int left, int top, int right, int bottom, float depth, int range, float speed);

  void SetPosition(int position) override;
  void SetRect(const SI3DRect& rect) override;

 protected:
  void MoveThumb(int offset) override;
  int PathCoordinate(const SI3DPoint& point) const override { return point.x - m_GrabX; }
};
