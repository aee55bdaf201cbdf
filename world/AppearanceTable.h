#pragma once
// STAND-IN for the appearance table of the unit object (CAppearanceTable):
// how the units of a zone and the party's heroes are dressed, as the
// zone-state packet carries it. Replace it (delete this file) when the unit
// object lands. Its virtual functions are defined out of line, so a real
// class of the same name landing beside it fails the link instead of mixing
// quietly.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"

class CSave;

struct SAppearance {
  uint16_t unitType = 0;           // index of the unit prototype
  std::vector<int32_t> equipment;  // item codes per slot, -1 empty (7 slots)
  std::vector<int32_t> weapons;    // item codes
  uint8_t weaponInHand = 0;        // index into weapons
  int32_t portrait = -1;           // -1 none
  int32_t figure[3] = {0, 0, 0};   // unit records only
  CStringArray bodyParts;          // unit records only

  // The item code of an equipment slot; -1 for a slot past the list.
  int32_t Slot(size_t i) const { return i < equipment.size() ? equipment[i] : -1; }
  // The weapon in hand; -1 when the index is past the weapons.
  int32_t WeaponInHand() const { return weaponInHand < weapons.size() ? weapons[weaponInHand] : -1; }
};

class CAppearanceTable {
 public:
  virtual ~CAppearanceTable();
  // Every count is bounded by the bytes left; false on a short or lying table.
  virtual bool Read(CSave& stream);
  virtual void Write(CSave& stream) const;

  std::vector<SAppearance> units;
  std::vector<SAppearance> heroes;
};
