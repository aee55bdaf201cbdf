#pragma once
// The distinct looks of a zone's units, sent to a joining client with the
// zone state so that it can prepare figures, skins and equipment textures
// before the units appear. The server collects one entry per look (AddUnit
// for every unit of the zone) and writes two tables: looks by prototype and
// visual parameters (with the figure's part names of units that are no
// humanoid heroes), and looks by prototype alone. The client reads them back
// into two flat lists.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/Types.h"

class CSave;
class CUnit;

// One look: what a humanoid wears and holds (packed item types, -1 for none
// or an item outside the item tables), and the first unit of that look (-1
// once a second one shares it).
struct SAppearanceSet {
  static constexpr int32_t kMaxArmour = 7;
  static constexpr int32_t kMaxWeapons = 4;

  int32_t prototype = -1;  // stored in 16 bits; 0xFFFF reads back as -1
  std::vector<int32_t> armour;
  std::vector<int32_t> weapons;
  uint8_t weaponInHand = 255;
  int32_t unit = -1;

  bool SameEquipment(const SAppearanceSet& other) const { return armour == other.armour && weapons == other.weapons; }
  // The code of an armour slot; -1 for a slot past the list.
  int32_t ArmourCode(size_t slot) const { return slot < armour.size() ? armour[slot] : -1; }
  // The code of the weapon in hand; -1 when the index is past the weapons.
  int32_t WeaponInHandCode() const { return weaponInHand < weapons.size() ? weapons[weaponInHand] : -1; }
  void Write(CSave& stream) const;
  // 0 when a count is beyond its slots or the bytes that remain.
  int Read(CSave& stream);
};

// A look with the unit's visual parameters and, for units that are no
// humanoid heroes, the part names of its figure.
struct SAppearanceSetEx : SAppearanceSet {
  static constexpr int32_t kMaxNames = 4096;

  float visual[3] = {0, 0, 0};
  CStringArray names;

  void Write(CSave& stream) const;
  int Read(CSave& stream);
};

// An appearance code that names an item: not -1, below 0xFFFF0000 and with
// a material other than 0xFFFF.
bool IsValidAppearanceCode(int32_t code);

// The plain parts armour of slot 0, 1 or 2 changes, hair as "hr.%.2d" of the
// hair number (left out for -1); empty for any other slot.
CStringArray ArmourRowParts(int32_t slot, int32_t hair);
// A plain part's armoured version for an armour model: "%s.armor%.2d".
CString ArmouredPartName(const CString& plain, int32_t model);

// The figure parts a look needs, so that a figure can be loaded ahead of its
// units: into `armoured` the armoured parts of its armour of slots 0-2 (hair
// with the prototype's hair number, none without hair) and the model parts
// of its weapons; into `plain` every plain part of those three slots' rows.
void BuildAppearancePartNames(int32_t prototype, const std::vector<int32_t>& armour,
                              const std::vector<int32_t>& weapons, CStringArray& armoured, CStringArray& plain);

class CAppearanceTable {
 public:
  // A table holding more records is refused.
  static constexpr int32_t kMaxRecords = 1 << 16;

  // The 30-bit key of three visual parameters, each kept in 127ths.
  static uint32_t PackVisualKey(const float visual[3]);

  void AddUnit(const CUnit& unit);
  // Table A (prototype and visual key order), then table B.
  void Write(CSave& stream) const;
  // 0 when the block is refused (the lists are then empty).
  static int Read(CSave& stream, std::vector<SAppearanceSetEx>& extended, std::vector<SAppearanceSet>& plain);
  void Clear();

  // Table A: prototype -> packed visual key -> looks.
  std::map<int32_t, std::map<uint32_t, std::vector<SAppearanceSetEx>>> byVisual;
  // Table B: prototype -> looks.
  std::map<int32_t, std::vector<SAppearanceSet>> byPrototype;
};
