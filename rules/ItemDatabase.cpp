/*
 * Holds the item rules in memory: one table of materials and five of shapes, read from and written
 * to a tagged stream. LoadItemDatabase fills the global database, and the free functions below it
 * look records up there by index. A type word joins two such indices, the shape in the high half
 * and the material in the low half, and the weapon functions split it again to work out values
 * without an item. The last part turns the same records into part and model names.
 */
#include "rules/ItemDatabase.h"

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/RuleArchive.h"
#include "rules/RuleText.h"
#include "rules/TagLists.h"

// The free functions read this one instance. Loading replaces its tables, so record pointers taken
// earlier must not be used afterwards.
CItemDatabase g_ItemDatabase;

namespace {

constexpr const char* kDatabaseName = "items.idb";

template <class T>
void SerializeTable(CTagStream& s, uint8_t tag, SItemTable<T>& table, const char* name) {
  // The name lookup is derived from the records and is not stored in the stream, so it is rebuilt
  // after a table has been read.
  if (SerializeBoundedTable(s, tag, table.records, CItemDatabase::kMaxRecords, kDatabaseName, name) && s.IsReading())
    table.RebuildNames();
}

template <class T>
void ListNames(const SItemTable<T>& table, CStringArray& names) {
  // Names follow table order, so a name's position in the list is the record's index.
  names.clear();
  for (const T& record : table.records) names.push_back(record.name);
}

// The weapon shape and material of a type word, or false.
bool WeaponOfType(uint32_t type, const SIDBWeaponShape*& shape, const SIDBMaterial*& material) {
  // Type 0x00030005 asks for shape 3 and material 5. A low half of 0 asks for material 0 here, not
  // for none. Both outputs are set even on false, and either may then be null.
  shape = GetWeaponShape(static_cast<int>(type >> 16));
  material = GetMaterialRecord(static_cast<int>(type & 0xFFFF));
  return shape && material;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

void SIDBMaterial::Serialize(CTagStream& s) {
  // One list of calls serves reading and writing, the stream's mode deciding the direction. The
  // numbers identify the fields in stored data, so a field must keep its number.
  s.SerializeString(0, name);
  s.SerializeString(1, type);
  s.SerializeString(2, code);
  s.Serialize(3, id);
  s.Serialize(4, valuePerUnit);
  s.Serialize(5, weightFactor);
  s.Serialize(6, chargeBonus);
  s.Serialize(7, capacityBonus);
  s.Serialize(8, durabilityFactor);
  s.Serialize(9, value9);
  s.Serialize(10, damageFactor);
  s.Serialize(11, protection);
  s.Serialize(12, flags);
  s.Serialize(13, shopMask);
}

void SIDBItemGeneralShape::Serialize(CTagStream& s) {
  // These tags run from 0 to 15. The derived shapes write into the same record and start at 21, so
  // a new common field must not take a number they use.
  s.SerializeString(0, name);
  s.SerializeString(1, category);
  s.Serialize(2, shapeClass);
  s.SerializeString(3, materialType);
  s.Serialize(4, value4);
  s.Serialize(5, model);
  s.Serialize(6, variant);
  s.Serialize(7, baseValue);
  s.Serialize(8, baseWeight);
  s.Serialize(9, plainAttribute);
  s.Serialize(10, maxCharge);
  s.Serialize(11, spellCapacity);
  s.Serialize(12, maxDurability);
  s.Serialize(13, materialAmount);
  s.Serialize(14, shopMask);
  s.Serialize(15, constructible);
}

void SIDBWeaponShape::Serialize(CTagStream& s) {
  SIDBItemGeneralShape::Serialize(s);
  s.Serialize(21, recovery);
  s.Serialize(22, value22);
  s.Serialize(23, range);
  s.Serialize(24, minDamage);
  s.Serialize(25, damageRange);
  s.Serialize(26, damageByType);
  s.Serialize(27, attributeBonus);
  s.Serialize(28, skillBonus);
  s.Serialize(29, attackFactor);
  s.Serialize(30, attackBase);
}

void SIDBArmorShape::Serialize(CTagStream& s) {
  SIDBItemGeneralShape::Serialize(s);
  // Each of the two parts carries seven protections and a factor of its own; the item constructor
  // multiplies them together with the material's protection.
  s.Serialize(21, first);
  s.Serialize(22, second);
  s.Serialize(23, value23);
  s.Serialize(24, layerOrder);
  s.Serialize(25, attributeBonus);
  s.Serialize(26, skillBonus);
}

void SIDBQuickItemShape::Serialize(CTagStream& s) {
  SIDBItemGeneralShape::Serialize(s);
  s.Serialize(21, quickClass);
  s.Serialize(22, quickValue);
  s.Serialize(23, value23);
  s.Serialize(24, value24);
  // For quick class 8 the item constructor creates the item's spell from this text.
  s.SerializeString(25, spellText);
  s.Serialize(26, attributeBonus);
  s.Serialize(27, skillBonus);
}

void SIDBQuestItemShape::Serialize(CTagStream& s) {
  SIDBItemGeneralShape::Serialize(s);
  s.Serialize(21, questItemId);
  SerializeStringList(s, 22, list22);
}

void SIDBLootItemShape::Serialize(CTagStream& s) {
  SIDBItemGeneralShape::Serialize(s);
  s.Serialize(21, lootKind);
  s.Serialize(22, instructionKind);
  // For loot kind 1 built with a material, the item gets the material's id in place of this stored
  // index.
  s.Serialize(23, recordIndex);
}

// ---------------------------------------------------------------------------
// The database

void CItemDatabase::Reset() { *this = CItemDatabase(); }

void CItemDatabase::Serialize(CTagStream& s) {
  SerializeTable(s, 1, materials, "materials");
  SerializeTable(s, 2, weapons, "weapon shapes");
  SerializeTable(s, 3, armors, "armor shapes");
  SerializeTable(s, 4, quickItems, "quick item shapes");
  SerializeTable(s, 5, questItems, "quest item shapes");
  SerializeTable(s, 6, loot, "loot shapes");
  if (!s.IsReading()) return;
  // Items keep the material id in their type word and find the material by it.
  for (size_t i = 0; i < materials.records.size(); ++i) {
    const SIDBMaterial& m = materials.records[i];
    // If record 2 had id 5, an item built from it would carry 5 in its type word and later find
    // record 5, with other factors. Loading stops instead.
    if (m.id != static_cast<int32_t>(i))
      FatalError("%s: material \"%s\" (record %d) has id %d; a material's id is its index.\n", kDatabaseName,
                 m.name.c_str(), static_cast<int>(i), static_cast<int>(m.id));
  }
}

// Does not clear the tables itself; LoadItemDatabase resets the database first. The result is the
// stream's damage text, taken after closing.
CString CItemDatabase::Read(CSave& image) {
  CTagStream s;
  s.Open(image, true);
  Serialize(s);
  s.Close();
  return s.GetDamage();
}

// Not const, because Serialize is shared with reading and takes the tables by plain reference.
void CItemDatabase::Write(CSave& image) {
  CTagStream s;
  s.Open(image, false);
  Serialize(s);
  s.Close(image);
}

// The tables are searched in a fixed order and the first match wins, so a weapon hides a loot
// shape of the same name. Null when no table has the name.
const SIDBItemGeneralShape* CItemDatabase::FindAnyShape(const CString& name) const {
  if (const SIDBItemGeneralShape* shape = weapons.Find(name)) return shape;
  if (const SIDBItemGeneralShape* shape = armors.Find(name)) return shape;
  if (const SIDBItemGeneralShape* shape = quickItems.Find(name)) return shape;
  if (const SIDBItemGeneralShape* shape = questItems.Find(name)) return shape;
  return loot.Find(name);
}

// The index counts within the shape's own table, so it identifies a shape only together with its
// kind. The casts rely on GetKindCode matching the record's real type. Null and other kinds give
// -1.
int CItemDatabase::IndexOfShape(const SIDBItemGeneralShape* shape) const {
  if (!shape) return -1;
  switch (shape->GetKindCode()) {
    case kItemKindWeapon: return weapons.IndexOf(static_cast<const SIDBWeaponShape*>(shape));
    case kItemKindArmor: return armors.IndexOf(static_cast<const SIDBArmorShape*>(shape));
    case kItemKindQuick: return quickItems.IndexOf(static_cast<const SIDBQuickItemShape*>(shape));
    case kItemKindQuest: return questItems.IndexOf(static_cast<const SIDBQuestItemShape*>(shape));
    case kItemKindLoot: return loot.IndexOf(static_cast<const SIDBLootItemShape*>(shape));
    default: return -1;
  }
}

bool LoadItemDatabase(const char* folder, const char* archive) {
  // The two parts are joined without a separator, so a folder must end with its own; null counts
  // as empty. The old database stays until the callback receives the image, and is then reset so
  // that no earlier record remains.
  ReadRuleDatabase(CString(folder ? folder : "") + (archive ? archive : ""), kDatabaseName,
                   "Can't open items database\n", [](CMemorySave& image) {
                     g_ItemDatabase.Reset();
                     return g_ItemDatabase.Read(image);
                   });
  return true;
}

// The results can be null, so callers test them before use.
const SIDBMaterial* GetMaterialRecord(int index) { return g_ItemDatabase.materials.At(index); }
const SIDBWeaponShape* GetWeaponShape(int index) { return g_ItemDatabase.weapons.At(index); }
const SIDBArmorShape* GetArmorShape(int index) { return g_ItemDatabase.armors.At(index); }
const SIDBQuickItemShape* GetQuickItemShape(int index) { return g_ItemDatabase.quickItems.At(index); }
const SIDBQuestItemShape* GetQuestItemShape(int index) { return g_ItemDatabase.questItems.At(index); }
const SIDBLootItemShape* GetLootShape(int index) { return g_ItemDatabase.loot.At(index); }

int IndexOfWeaponShape(const SIDBWeaponShape* shape) { return g_ItemDatabase.weapons.IndexOf(shape); }
int IndexOfQuestItemShape(const SIDBQuestItemShape* shape) { return g_ItemDatabase.questItems.IndexOf(shape); }
int IndexOfLootShape(const SIDBLootItemShape* shape) { return g_ItemDatabase.loot.IndexOf(shape); }

void ListMaterialNames(CStringArray& names) { ListNames(g_ItemDatabase.materials, names); }
void ListWeaponNames(CStringArray& names) { ListNames(g_ItemDatabase.weapons, names); }
void ListArmorNames(CStringArray& names) { ListNames(g_ItemDatabase.armors, names); }
void ListQuickItemNames(CStringArray& names) { ListNames(g_ItemDatabase.quickItems, names); }

// ---------------------------------------------------------------------------
// Weapon type words

int32_t GetWeaponClassOfType(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  // Needs a valid material as well, though the class comes from the shape alone.
  return WeaponOfType(type, shape, material) ? shape->shapeClass : -1;
}

int32_t GetWeaponDamageKind(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  if (!WeaponOfType(type, shape, material)) return 6;
  // The first type with a non-zero share wins: {0, 0, 5, 0, 3, 0, 0} gives 2. A shape with only
  // zeros gives 6, the same as an unknown type word.
  for (int k = 0; k < 7; ++k)
    if (shape->damageByType[k] != 0.0f) return k;
  return 6;
}

float GetWeaponFactorOfType(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  return WeaponOfType(type, shape, material) ? shape->attackFactor : 0.0f;
}

float GetWeaponBaseOfType(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  return WeaponOfType(type, shape, material) ? shape->attackBase : 0.0f;
}

float GetWeaponMinDamageOfType(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  // The same product as in CItemConstructor::Build, so it matches the damage of a built item.
  return WeaponOfType(type, shape, material) ? shape->minDamage * material->damageFactor : 0.0f;
}

float GetWeaponMaxDamageOfType(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  // Minimum 4, range 6 and factor 1.5 give (4 + 6) * 1.5 = 15, the top of the built item's range.
  return WeaponOfType(type, shape, material) ? (shape->minDamage + shape->damageRange) * material->damageFactor : 0.0f;
}

float GetWeaponWeightOfType(uint32_t type) {
  const SIDBWeaponShape* shape;
  const SIDBMaterial* material;
  return WeaponOfType(type, shape, material) ? shape->baseWeight * material->weightFactor : 0.0f;
}

int32_t GetArmorLayerOrder(int index) {
  const SIDBArmorShape* shape = GetArmorShape(index);
  // A missing shape gives 0, which a caller cannot tell from a stored order of 0.
  return shape ? shape->layerOrder : 0;
}

// ---------------------------------------------------------------------------
// Part and model names

const char* WeaponClassCode(int32_t weaponClass) {
  // The position is the weapon class and the code becomes part of formatted names, so the order
  // must stay. A class outside 0 to 6 gives an empty code.
  static const char* const kCodes[] = {"sw", "ax", "dg", "sp", "hm", "bw", "cb"};
  return weaponClass >= 0 && weaponClass < 7 ? kCodes[weaponClass] : "";
}

const char* ArmorClassCode(int32_t armorClass) {
  static const char* const kCodes[] = {"hl", "pl", "lg", "sh", "pt", "bt", "gl"};
  return armorClass >= 0 && armorClass < 7 ? kCodes[armorClass] : "";
}

// Class 1, model 3, material code "xx" and variant 2 give "ax_03.xx.2"; the model is padded to two
// digits. The name is empty when either record is missing.
CString FormatWeaponName(int shapeIndex, int materialIndex) {
  const SIDBWeaponShape* shape = GetWeaponShape(shapeIndex);
  const SIDBMaterial* material = GetMaterialRecord(materialIndex);
  if (!shape || !material) return CString();
  return RuleFormat("%s_%.2d.%s.%d", WeaponClassCode(shape->shapeClass), static_cast<int>(shape->model),
                    material->code.c_str(), static_cast<int>(shape->variant));
}

// Built like the weapon name but with the armour codes: class 0, model 12, code "xx" and variant 1
// give "hl_12.xx.1".
CString FormatArmorName(int shapeIndex, int materialIndex) {
  const SIDBArmorShape* shape = GetArmorShape(shapeIndex);
  const SIDBMaterial* material = GetMaterialRecord(materialIndex);
  if (!shape || !material) return CString();
  return RuleFormat("%s_%.2d.%s.%d", ArmorClassCode(shape->shapeClass), static_cast<int>(shape->model),
                    material->code.c_str(), static_cast<int>(shape->variant));
}

// Class 3 with model 7 gives "basepike07". Classes 5 and 6 have one fixed name for every model,
// and other classes share a fallback, still with true. Only an unknown shape gives false, and the
// name is then left as it was.
bool GetWeaponBaseModelName(int shapeIndex, CString& name) {
  const SIDBWeaponShape* shape = GetWeaponShape(shapeIndex);
  if (!shape) return false;
  static const char* const kWords[] = {"sword", "axe", "dagger", "pike", "club"};
  const int32_t c = shape->shapeClass;
  if (c >= 0 && c <= 4)
    name = RuleFormat("base%s%.2d", kWords[c], static_cast<int>(shape->model));
  else if (c == 5)
    name = "basearrow00";
  else if (c == 6)
    name = "basearrow01";
  else
    name = "baser_hand3";
  return true;
}

void ListWeaponModelParts(int shapeIndex, CStringArray& parts) {
  parts.clear();
  // The index moves to the high half, where the collector expects it; the material half stays 0
  // and is not read.
  CollectWeaponModelParts(static_cast<uint32_t>(shapeIndex) << 16, parts);
}

// Appends without clearing, so parts of several weapons can be gathered in one list. An unknown
// shape or class adds nothing.
void CollectWeaponModelParts(uint32_t type, CStringArray& parts) {
  const SIDBWeaponShape* shape = GetWeaponShape(static_cast<int>(type >> 16));
  if (!shape) return;
  // Model 4 becomes "04", so a class 0 shape yields "rh3.sword04".
  const CString nn = RuleFormat("%.2d", static_cast<int>(shape->model));
  switch (shape->shapeClass) {
    case 0: parts.push_back("rh3.sword" + nn); break;
    case 1: parts.push_back("rh3.axe" + nn); break;
    case 2: parts.push_back("rh3.dagger" + nn); break;
    case 3: parts.push_back("rh3.pike" + nn); break;
    case 4: parts.push_back("rh3.club" + nn); break;
    case 5:
      // The quiver, the arrows and the hand arrow carry no model number and are the same for every
      // class 5 shape. They are wrapped in CString because the elements of such a braced list must
      // share one type.
      for (const CString& part : {"lh3.bwpartb" + nn, "bwparta" + nn, "bwtetivaa" + nn, "bwtetivab" + nn,
                                  CString("quiver"), CString("arrows"), CString("rh3.arrow00")})
        parts.push_back(part);
      break;
    case 6:
      // Class 6 also yields seven parts, but the model number stands in the middle of the name:
      // model 2 gives "rh3.crbow02main". There is no separate hand arrow here.
      for (const CString& part :
           {"rh3.crbow" + nn + "main", "crbow" + nn + "part01", "crbow" + nn + "part02", "crbow" + nn + "tetiva01",
            "crbow" + nn + "tetiva02", CString("quiver"), CString("arrows")})
        parts.push_back(part);
      break;
    default: break;
  }
}
