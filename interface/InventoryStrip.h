#pragma once
// Inventory strips: a band of eight cells across the layout at the top
// (y 0-100) or the bottom (y 500-600) of an item screen, with an arrow at
// each end and six category buttons. A held arrow steps a cell every 0.1 s
// and a spring settles the strip on whole cells; the wheel moves a cell per
// notch; Shift with an arrow jumps to an end. The items strip shows a
// party's items by category with counts and prices, the faces strip hero
// faces to choose from.
#include <cstdint>
#include <vector>

#include "foundation/SmartPtr.h"
#include "interface/ItemScreen.h"

class CI3DSurface;

class CI3DObjectInventory : public CI3DItemObject {
 public:
  static constexpr int32_t kCells = 8;
  static constexpr int32_t kCategories = 6;
  // Hotspots in order.
  enum : int32_t { kLeftArrow = 0, kRightArrow = 1, kFirstButton = 2, kStripArea = 8 };

  CI3DObjectInventory(CI3DItemScreen* screen, int32_t panel) : CI3DItemObject(screen, panel) {}

  // Top strip (y 0, depth 8) or bottom strip (y 500, depth 4): rectangle,
  // hotspots and figures, everything at rest, category 5.
  void SetupStrip(bool top);
  void SetCategory(int32_t category);
  // Both only with the "switch_filters" setting on.
  void SwitchCategory(int32_t category);
  void CycleCategory(int32_t first, int32_t count);
  void SetPriceIndex(int32_t index) { m_PriceIndex = index; }

  // The entries of the current list again.
  virtual void RebuildList() = 0;

  // One update of the scrolling by a frame of dt seconds.
  void Step(float dt);
  void Update() override { Step(GetTimeSeconds()); }

  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  float& Scroll() { return m_Scroll[m_Category]; }
  float GetScroll() const { return m_Scroll[m_Category]; }
  int32_t GetCategory() const { return m_Category; }

  int32_t m_Category = 5;
  int32_t m_Direction = 0;  // 1 left arrow held, 2 right
  float m_RepeatTimer = 0;
  float m_Scroll[kCategories] = {};
  float m_Pending = 0;
  float m_Speed = 0;
  int32_t m_Selected = -1;
  int32_t m_Top = 500;
  float m_Depth = 4.0f;
  int32_t m_Count = 0;
  uint8_t m_ButtonsEnabled = 1;
  int32_t m_PriceIndex = 9;

 protected:
  // The shared part of a click: arrows, buttons; whether a hotspot took it.
  int32_t OnStripClick(int x, int y);
  // Lets go of a held arrow: the strip finishes at least half a cell on.
  void StopArrow();
  // The cell index under a layout x.
  int32_t IndexAt(int32_t layoutX) const;
  // Arrows lit where the strip can move, background and frames slid by the
  // fraction of the scroll.
  void PlaceStripFigures();
};

class CI3DObjectInventoryItems : public CI3DObjectInventory {
 public:
  CI3DObjectInventoryItems(CI3DItemScreen* screen, int32_t panel) : CI3DObjectInventory(screen, panel) {}

  // The strip over a party's item list, with its counts and prices surfaces.
  void SetupPage(std::vector<CSmartPtr<CItem>>* source, bool top);
  // The category set: 0 party inventory, 1 spell stock, 2 item stock.
  void SetMode(int32_t set);
  // Brings the last entry equal to the item into view.
  void SelectItem(CItem* item);

  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  void RebuildList() override;
  bool Draw() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;

  int32_t m_Set = 0;
  std::vector<CItem*> m_Shown;
  std::vector<CSmartPtr<CItem>>* m_pSource = nullptr;
};

class CI3DObjectInventoryFaces : public CI3DObjectInventory {
 public:
  CI3DObjectInventoryFaces(CI3DItemScreen* screen, int32_t panel) : CI3DObjectInventory(screen, panel) {}

  void SetupMerchantPage(const CStringArray* names, bool top, bool withoutTooltips);
  // The faces strip reports no item and leaves the area as it was.
  CItem* ItemAt(int32_t, int32_t, int32_t&) override { return nullptr; }
  void RebuildList() override { m_Count = m_pNames ? int32_t(m_pNames->size()) : 0; }
  bool Draw() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;

  const CStringArray* m_pNames = nullptr;
};

// The category of an item in a category set (0-2), 0 to 5.
int32_t ItemCategory(const CItem* item, int32_t set);
