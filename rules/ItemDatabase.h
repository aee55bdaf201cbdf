#pragma once
// The item database ("items.idb" of the rule archive): materials and the five
// kinds of shape records from which every item is composed. One global
// instance; a record's position in its table is its index, which items store
// in their type word (shape index in the high 16 bits, material id in the
// low 16 bits), so the record order is part of the saved state.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "rules/RecordTable.h"

class CSave;
class CTagStream;

// Item kind codes: the item manager's factory keys, and what each shape
// record answers.
constexpr int32_t kItemKindWeapon = 12292;
constexpr int32_t kItemKindArmor = 12293;
constexpr int32_t kItemKindQuick = 12294;
constexpr int32_t kItemKindLoot = 12295;
constexpr int32_t kItemKindSpell = 12296;
constexpr int32_t kItemKindQuest = 12297;

struct SIDBMaterial {
  CString name;
  CString type;    // matched against a shape's required material type
  CString code;    // used in part and figure names
  int32_t id = 0;  // equal to the record's index
  float valuePerUnit = 0;
  float weightFactor = 0;
  float chargeBonus = 0;
  int32_t capacityBonus = 0;
  float durabilityFactor = 0;
  uint8_t value9[4] = {};
  float damageFactor = 0;
  float protection[7] = {};  // per damage type
  int32_t flags = 0;
  uint32_t shopMask = 0;  // bit n: the shop with id n + 1 trades it

  void Serialize(CTagStream& stream);
};

// The common part of the five shape records.
struct SIDBItemGeneralShape {
  SIDBItemGeneralShape() = default;
  SIDBItemGeneralShape(const SIDBItemGeneralShape&) = default;
  SIDBItemGeneralShape& operator=(const SIDBItemGeneralShape&) = default;
  virtual ~SIDBItemGeneralShape() = default;
  virtual int32_t GetKindCode() const = 0;
  // The general fields (tags 0 to 15), then the kind's own.
  virtual void Serialize(CTagStream& stream);

  CString name;
  CString category;        // "scroll", "wand" ...
  int32_t shapeClass = 0;  // weapon class, armour class (= slot), ...
  CString materialType;    // required material type, "none" for none
  int32_t value4 = 0;
  int32_t model = 0;
  int32_t variant = 0;
  float baseValue = 0;
  float baseWeight = 0;
  float plainAttribute = 0;
  float maxCharge = 0;
  int32_t spellCapacity = 0;
  float maxDurability = 0;
  uint32_t materialAmount = 0;
  uint32_t shopMask = 0;
  uint8_t constructible = 1;
  // Not carried by items.idb; the first entry of the first is the shape's model name.
  CStringArray lists[2];
};

struct SIDBWeaponShape : SIDBItemGeneralShape {
  int32_t GetKindCode() const override { return kItemKindWeapon; }
  void Serialize(CTagStream& stream) override;

  int32_t recovery = 0;  // tag 21
  uint8_t value22[8] = {};
  float range = 0;
  float minDamage = 0;
  float damageRange = 0;
  float damageByType[7] = {};
  uint8_t attributeBonus[3] = {};
  uint8_t skillBonus[8] = {};
  float attackFactor = 0;
  float attackBase = 0;
};

// A protection block of an armour shape, stored as its 36 bytes.
struct SIDBProtectionBlock {
  float factor;
  float protection[7];
  int32_t flags;
};
static_assert(sizeof(SIDBProtectionBlock) == 36);

struct SIDBArmorShape : SIDBItemGeneralShape {
  int32_t GetKindCode() const override { return kItemKindArmor; }
  void Serialize(CTagStream& stream) override;

  SIDBProtectionBlock first = {};   // the first body part of the slot
  SIDBProtectionBlock second = {};  // the slot's other body parts
  uint8_t value23 = 0;
  int32_t layerOrder = 0;
  uint8_t attributeBonus[3] = {};
  uint8_t skillBonus[8] = {};
};

struct SIDBQuickItemShape : SIDBItemGeneralShape {
  int32_t GetKindCode() const override { return kItemKindQuick; }
  void Serialize(CTagStream& stream) override;

  int32_t quickClass = 0;  // tag 21; class 8 carries the spell of tag 25
  int32_t quickValue = 0;
  int32_t value23 = 0;
  int32_t value24 = 0;
  CString spellText;
  uint8_t attributeBonus[3] = {};
  uint8_t skillBonus[8] = {};
};

struct SIDBQuestItemShape : SIDBItemGeneralShape {
  int32_t GetKindCode() const override { return kItemKindQuest; }
  void Serialize(CTagStream& stream) override;

  int32_t questItemId = 0;
  CStringArray list22;
};

struct SIDBLootItemShape : SIDBItemGeneralShape {
  int32_t GetKindCode() const override { return kItemKindLoot; }
  void Serialize(CTagStream& stream) override;

  int32_t lootKind = 0;         // 0 plain loot, 1 material, 2 instruction
  int32_t instructionKind = 0;  // 0 weapon, 1 armour, 2 quick item, 3 spell prototype, 4 rune
  int32_t recordIndex = 0;
};

// One table: records in order and a name index.
template <class T>
struct SItemTable {
  std::vector<T> records;
  CNameIndex names;

  const T* At(int index) const { return RecordAt(records, index); }
  const T* Find(const CString& name) const { return At(names.Find(name)); }
  int IndexOf(const CString& name) const { return names.Find(name); }
  // The record's position, or -1 for a record of another table.
  int IndexOf(const T* record) const {
    if (!record || records.empty() || record < records.data() || record >= records.data() + records.size()) return -1;
    return static_cast<int>(record - records.data());
  }
  int Size() const { return static_cast<int>(records.size()); }
  void RebuildNames() {
    names.Clear();
    for (size_t i = 0; i < records.size(); ++i) names.Set(records[i].name, static_cast<int>(i));
  }
};

class CItemDatabase {
 public:
  // Item type words hold a record index in 16 bits.
  static constexpr int kMaxRecords = 65535;

  // Rebuilds the database empty.
  void Reset();
  // The six tables in tag order 1 to 6. Reading an absent table keeps its
  // records; every table read is checked (fatal on too many records or a
  // material whose id is not its index) and its names indexed.
  void Serialize(CTagStream& stream);
  // What the reader found damaged (empty when nothing).
  CString Read(CSave& image);
  void Write(CSave& image);

  const SIDBMaterial* FindMaterial(const CString& name) const { return materials.Find(name); }
  const SIDBWeaponShape* FindWeaponShape(const CString& name) const { return weapons.Find(name); }
  const SIDBArmorShape* FindArmorShape(const CString& name) const { return armors.Find(name); }
  const SIDBQuickItemShape* FindQuickItemShape(const CString& name) const { return quickItems.Find(name); }
  const SIDBQuestItemShape* FindQuestItemShape(const CString& name) const { return questItems.Find(name); }
  const SIDBLootItemShape* FindLootShape(const CString& name) const { return loot.Find(name); }
  int WeaponIndexOf(const CString& name) const { return weapons.IndexOf(name); }
  int ArmorIndexOf(const CString& name) const { return armors.IndexOf(name); }
  int QuickItemIndexOf(const CString& name) const { return quickItems.IndexOf(name); }
  // The first shape of that name, asked in the order weapons, armour, quick
  // items, quest items, loot; null when none has it.
  const SIDBItemGeneralShape* FindAnyShape(const CString& name) const;
  // The position of any shape record in its own table, or -1.
  int IndexOfShape(const SIDBItemGeneralShape* shape) const;

  SItemTable<SIDBMaterial> materials;
  SItemTable<SIDBWeaponShape> weapons;
  SItemTable<SIDBArmorShape> armors;
  SItemTable<SIDBQuickItemShape> quickItems;
  SItemTable<SIDBQuestItemShape> questItems;
  SItemTable<SIDBLootItemShape> loot;
};

extern CItemDatabase g_ItemDatabase;

// Reads "items.idb" of the archive folder + archive into the global database,
// which starts empty. Every failure is fatal. Returns true.
bool LoadItemDatabase(const char* folder, const char* archive);

// Records of the global database by index; null when the index is out of range.
const SIDBMaterial* GetMaterialRecord(int index);
const SIDBWeaponShape* GetWeaponShape(int index);
const SIDBArmorShape* GetArmorShape(int index);
const SIDBQuickItemShape* GetQuickItemShape(int index);
const SIDBQuestItemShape* GetQuestItemShape(int index);
const SIDBLootItemShape* GetLootShape(int index);

// Positions of records in the global tables; -1 for a foreign record.
int IndexOfWeaponShape(const SIDBWeaponShape* shape);
int IndexOfQuestItemShape(const SIDBQuestItemShape* shape);
int IndexOfLootShape(const SIDBLootItemShape* shape);

// The names of a table's records, in order.
void ListMaterialNames(CStringArray& names);
void ListWeaponNames(CStringArray& names);
void ListArmorNames(CStringArray& names);
void ListQuickItemNames(CStringArray& names);

// Values of a weapon type word (shape index << 16 | material id). A word whose
// shape or material lies outside its table gives class -1, damage kind 6 and
// zeros for the rest.
int32_t GetWeaponClassOfType(uint32_t type);
int32_t GetWeaponDamageKind(uint32_t type);
float GetWeaponFactorOfType(uint32_t type);
float GetWeaponBaseOfType(uint32_t type);
float GetWeaponMinDamageOfType(uint32_t type);
float GetWeaponMaxDamageOfType(uint32_t type);
float GetWeaponWeightOfType(uint32_t type);
// Tag 24 of the armour shape at the index, or 0.
int32_t GetArmorLayerOrder(int index);

// Two-letter codes of weapon classes 0-6 ("sw", "ax" ...) and armour classes
// 0-6 ("hl", "pl" ...); empty for any other class.
const char* WeaponClassCode(int32_t weaponClass);
const char* ArmorClassCode(int32_t armorClass);
// The part names "%s_%.2d.%s.%d" (class code, model, material code, variant);
// empty when either index is beyond its table.
CString FormatWeaponName(int shapeIndex, int materialIndex);
CString FormatArmorName(int shapeIndex, int materialIndex);
// "base" + the class's model word and the two-digit model number; false for
// an index beyond the table.
bool GetWeaponBaseModelName(int shapeIndex, CString& name);
// The model parts a weapon shows; nothing for an invalid index.
void ListWeaponModelParts(int shapeIndex, CStringArray& parts);
void CollectWeaponModelParts(uint32_t type, CStringArray& parts);
