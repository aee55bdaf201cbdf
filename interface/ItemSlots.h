#pragma once
// What the current hero carries: four weapon cells from the left and four
// quick item cells from the right across the top, with the armour doll's
// seven cells around the hero's figure in the camp; and a strip of eight
// spell cells. Both report clicks with panel type 0.
#include <cstdint>

#include "interface/ItemScreen.h"

class CI3DObjectQuickSlots : public CI3DItemObject {
 public:
  static constexpr int32_t kArmourSlots = 7;
  // The centre of the armour cell of each slot.
  static constexpr int32_t kArmourCentre[kArmourSlots][2] = {{250, 150}, {250, 300}, {250, 450}, {550, 150},
                                                             {550, 350}, {550, 450}, {550, 250}};

  explicit CI3DObjectQuickSlots(CI3DItemScreen* screen) : CI3DItemObject(screen, kPanelEquipment) {}

  void Setup(bool armourDoll);
  void SetUnitActiveItem(CItem* item);
  void FindItemSlot(CItem* item);

  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  bool Draw() override;
  // With the doll: a weapon cell holding a weapon becomes the active one;
  // any cell re-dresses the figure.
  void OnRButtonDown(uint32_t keys, int x, int y) override;

  uint8_t m_ArmourDoll = 0;
  int32_t m_SelectedQuickSlot = -1;
};

class CI3DObjectSpellSlots : public CI3DItemObject {
 public:
  explicit CI3DObjectSpellSlots(CI3DItemScreen* screen) : CI3DItemObject(screen, kPanelEquipment) {}

  void Setup(bool top);
  void FindSpellSlot(CItem* item);

  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  bool Draw() override;

  int32_t m_Top = 500;
  int32_t m_SelectedSpellSlot = -1;
};
