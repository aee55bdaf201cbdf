/*
 * Collects the distinct looks of units, passes them through a save stream and turns a look into
 * figure part names. AddUnit files a unit in two maps, one split by visual key and one by
 * prototype alone, merging units with equal armour and weapons. Write flattens each map behind a
 * count; Read must consume the fields in the same order and empties both lists on failure.
 * BuildAppearancePartNames works apart from the tables, on a prototype and its code lists.
 */
#include "objects/AppearanceTable.h"

#include "foundation/Save.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/StringArray.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "rules/ItemDatabase.h"
#include "rules/RuleText.h"

namespace {

// The packed type of an item, -1 for none or one outside the shape table or
// the materials.
int32_t CheckedType(const CItem* item, int32_t shapes) {
  if (!item) return -1;
  // The shape index is in the high 16 bits and the material in the low 16: 0x00020005 is shape 2,
  // material 5.
  const uint32_t type = uint32_t(item->GetUserWord());
  const int32_t materials = g_ItemDatabase.materials.Size();
  if (int32_t(type >> 16) >= shapes || int32_t(type & 0xFFFF) >= materials) return -1;
  return int32_t(type);
}

void WriteList(CSave& stream, const std::vector<int32_t>& values) {
  stream.Write<int32_t>(int32_t(values.size()));
  for (int32_t v : values) stream.Write<int32_t>(v);
}

int ReadList(CSave& stream, std::vector<int32_t>& values, int32_t limit) {
  const int32_t count = stream.Read<int32_t>();
  // The count is checked before the resize, at 4 bytes a value, so a damaged count cannot ask for
  // a huge allocation.
  if (!SavedCountFits(stream, count, limit, 4)) return 0;
  values.resize(size_t(count));
  for (int32_t& v : values) stream.Read(v);
  return 1;
}

// The parts armour of slots 0, 1 and 2 changes; "hr" is the hair.
const char* const kSlotParts[3][7] = {
    {"hr", "hd"},
    {"bd", "rh1", "rh2", "rh3", "lh1", "lh2", "lh3"},
    {"hp", "rl1", "rl2", "rl3", "ll1", "ll2", "ll3"},
};

}  // namespace

bool IsValidAppearanceCode(int32_t code) {
  return code != -1 && uint32_t(code) < 0xFFFF0000u && (uint32_t(code) & 0xFFFF) != 0xFFFF;
}

CStringArray ArmourRowParts(int32_t slot, int32_t hair) {
  CStringArray parts;
  if (slot < 0 || slot > 2) return parts;
  for (const char* part : kSlotParts[slot]) {
    if (!part) break;
    if (CString(part) != "hr")
      parts.push_back(part);
    else if (hair != -1)
      parts.push_back(RuleFormat("hr.%.2d", int(hair)));
  }
  return parts;
}

CString ArmouredPartName(const CString& plain, int32_t model) {
  return RuleFormat("%s.armor%.2d", plain.c_str(), int(model));
}

// Appends to both lists without clearing them. A shape of class 0 and model 4 with hair 3 gives
// hr.03.armor04 and hd.armor04; a class outside 0-2 gives no parts. The plain list depends on the
// hair alone, whatever is worn.
void BuildAppearancePartNames(int32_t prototype, const std::vector<int32_t>& armour,
                              const std::vector<int32_t>& weapons, CStringArray& armoured, CStringArray& plain) {
  const SUnitPrototype* record = g_unitDatabase.GetPrototype(prototype);
  const int32_t hair = record ? record->hairNumber : -1;
  for (int32_t code : armour) {
    if (!IsValidAppearanceCode(code)) continue;
    const SIDBArmorShape* shape = GetArmorShape(int(uint32_t(code) >> 16));
    if (!shape) continue;
    for (const CString& part : ArmourRowParts(shape->shapeClass, hair))
      armoured.push_back(ArmouredPartName(part, shape->model));
  }
  for (int32_t code : weapons)
    if (IsValidAppearanceCode(code)) CollectWeaponModelParts(uint32_t(code), armoured);
  for (int32_t slot = 0; slot < 3; ++slot)
    for (const CString& part : ArmourRowParts(slot, hair)) plain.push_back(part);
}

void SAppearanceSet::Write(CSave& stream) const {
  // Prototype 2 bytes, two list counts 4 each, weapon 1 and unit 4 make the 15-byte minimum that
  // CAppearanceTable::Read checks with.
  stream.Write<uint16_t>(uint16_t(prototype));
  WriteList(stream, armour);
  WriteList(stream, weapons);
  stream.Write<uint8_t>(weaponInHand);
  stream.Write<int32_t>(unit);
}

int SAppearanceSet::Read(CSave& stream) {
  const uint16_t index = stream.Read<uint16_t>();
  // Write cuts -1 to 0xFFFF; without this step it would come back as 65535.
  prototype = index == 0xFFFF ? -1 : index;
  if (!ReadList(stream, armour, kMaxArmour) || !ReadList(stream, weapons, kMaxWeapons)) return 0;
  stream.Read(weaponInHand);
  stream.Read(unit);
  return stream.ok ? 1 : 0;
}

void SAppearanceSetEx::Write(CSave& stream) const {
  SAppearanceSet::Write(stream);
  for (float v : visual) stream.Write<float>(v);
  SaveStringArray(stream, names);
}

int SAppearanceSetEx::Read(CSave& stream) {
  if (!SAppearanceSet::Read(stream)) return 0;
  for (float& v : visual) stream.Read(v);
  return LoadStringArray(stream, names, kMaxNames);
}

// ---------------------------------------------------------------------------

uint32_t CAppearanceTable::PackVisualKey(const float visual[3]) {
  // The first parameter ends up in the top ten bits. For 1, 0.5 and 0 the steps are 127, 63 and 0,
  // giving 127 << 20 | 63 << 10; a negative such as -1 keeps its low ten bits, 897.
  uint32_t key = 0;
  for (int i = 0; i < 3; ++i) key = key << 10 | (uint32_t(plat::TruncToInt(visual[i] * 127.0f)) & 0x3FF);
  return key;
}

void CAppearanceTable::AddUnit(const CUnit& unit) {
  SAppearanceSetEx look;
  look.prototype = unit.GetUserWord();
  look.unit = unit.GetKey();
  std::copy(unit.m_Visual, unit.m_Visual + 3, look.visual);
  if (unit.GetKind() == kCodeHero) {
    // Empty slots go in as -1 so that list positions remain slot numbers, which ArmourCode relies
    // on.
    for (const CItemPtr& item : unit.equipment)
      look.armour.push_back(CheckedType(item.Get(), g_ItemDatabase.armors.Size()));
    for (const CItemPtr& item : unit.weapons)
      look.weapons.push_back(CheckedType(item.Get(), g_ItemDatabase.weapons.Size()));
    look.weaponInHand = uint8_t(unit.activeWeapon);
  } else if (const auto* half = dynamic_cast<const CMapObjectServer*>(unit.GetHalf())) {
    look.names = half->partNames;
  }

  // Visuals that truncate to the same key share a list. A merged look keeps the first unit's
  // visuals, names and weapon in hand, as SameEquipment compares armour and weapons alone.
  std::vector<SAppearanceSetEx>& sameVisual = byVisual[look.prototype][PackVisualKey(look.visual)];
  bool found = false;
  for (SAppearanceSetEx& record : sameVisual)
    if (record.SameEquipment(look)) {
      record.unit = -1;
      found = true;
      break;
    }
  if (!found) sameVisual.push_back(look);

  // Here visuals do not count: two units that differ in their visual key alone get two records
  // above but one here, with unit -1.
  std::vector<SAppearanceSet>& samePrototype = byPrototype[look.prototype];
  for (SAppearanceSet& record : samePrototype)
    if (record.SameEquipment(look)) {
      record.unit = -1;
      return;
    }
  samePrototype.push_back(look);
}

void CAppearanceTable::Write(CSave& stream) const {
  // The reader needs the count ahead of the records, so the nested lists are summed first. The map
  // keys are not written, since each record holds its prototype and visuals.
  int32_t count = 0;
  for (const auto& [prototype, keys] : byVisual)
    for (const auto& [key, records] : keys) count += int32_t(records.size());
  stream.Write<int32_t>(count);
  for (const auto& [prototype, keys] : byVisual)
    for (const auto& [key, records] : keys)
      for (const SAppearanceSetEx& record : records) record.Write(stream);
  count = 0;
  for (const auto& [prototype, records] : byPrototype) count += int32_t(records.size());
  stream.Write<int32_t>(count);
  for (const auto& [prototype, records] : byPrototype)
    for (const SAppearanceSet& record : records) record.Write(stream);
}

int CAppearanceTable::Read(CSave& stream, std::vector<SAppearanceSetEx>& extended, std::vector<SAppearanceSet>& plain) {
  extended.clear();
  plain.clear();
  // Every record takes 15 bytes at least (a plain one with empty lists).
  auto refuse = [&]() {
    extended.clear();
    plain.clear();
    return 0;
  };
  int32_t count = stream.Read<int32_t>();
  if (!SavedCountFits(stream, count, kMaxRecords, 15)) return refuse();
  extended.resize(size_t(count));
  for (SAppearanceSetEx& record : extended)
    if (!record.Read(stream)) return refuse();
  // The second count directly follows the last extended record, so it can be found only after all
  // of those have been read.
  count = stream.Read<int32_t>();
  if (!SavedCountFits(stream, count, kMaxRecords, 15)) return refuse();
  plain.resize(size_t(count));
  for (SAppearanceSet& record : plain)
    if (!record.Read(stream)) return refuse();
  return 1;
}

void CAppearanceTable::Clear() {
  byVisual.clear();
  byPrototype.clear();
}
