/*
 * Holds the state of game items and answers questions about them from shape tables. An item starts
 * from a shape record through InitFromShape, then changes by recharging in Segment, by Wear and by
 * having a spell attached, while figure names, text keys and classes are looked up from its shape
 * index when asked. The derived kinds extend Save, Load, InitFromShape, IsEqual and CopyTo by
 * calling the CItem version first and then handling their own fields, so the common part leads in
 * each record. Save stores a spell only as its key, and Load turns the key back into a spell
 * through the world's spell manager, which must hold that spell by then. The item's value includes
 * the price of a spell put in with AttachSpell.
 */
#include "rules/Item.h"

#include <cstring>

#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "foundation/Save.h"
#include "platform/AsciiCase.h"
#include "rules/RuleText.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "world/World.h"

namespace {

// Each read stands before the && so that it is attempted even after an earlier one failed; the
// result is true only if all of them succeeded.
bool ReadAll(CSave& stream, std::initializer_list<float*> values) {
  bool ok = true;
  for (float* v : values) ok = stream.Read(*v) && ok;
  return ok;
}

void WriteAll(CSave& stream, std::initializer_list<float> values) {
  for (float v : values) stream.Write<float>(v);
}

// The first model name of a weapon or armour shape, or empty.
CString FirstModelName(const SIDBItemGeneralShape* shape) {
  // Both a null shape and an empty first list give an empty name, so callers can pass a failed
  // table lookup straight in.
  return shape && !shape->lists[0].empty() ? shape->lists[0][0] : CString();
}

// The comparison folds ASCII case, so "None" and "NONE" in the shape data count as well.
bool TakesNoMaterial(const SIDBItemGeneralShape& shape) { return plat::EqualFoldedAscii(shape.materialType, "none"); }

}  // namespace

// ---------------------------------------------------------------------------
// CItem

CItem::~CItem() = default;

// Sets only the count and the spell. The numbers come afterwards from InitFromShape, Load or
// CopyTo.
int CItem::Create() {
  m_Count = 1;
  m_Spell.Release();
  return 1;
}

// Drops the references the item holds but leaves its numbers alone. CopyTo relies on this to clear
// a target before filling it.
void CItem::Destroy() {
  m_Spell.Release();
  m_SrcInfo.Release();
  m_RotateItem.Release();
}

// One recharge step: returns 1 when it changed the charge and 0 when the item was already full.
int CItem::Segment() {
  if (m_Charge == m_MaxCharge) return 0;
  // Written as a negated comparison so that a NaN rate is caught along with zero and negative
  // ones; all of these fill the charge at once.
  if (!(m_ChargeRate > 0.0f)) {
    m_Charge = m_MaxCharge;
    return 1;
  }
  // The rate is a fraction of the maximum, not an absolute amount. With the rate 0.001 from
  // InitFromShape and a maximum of 50, a step adds 0.05, so an empty item is full after about 1000
  // steps.
  m_Charge += m_ChargeRate * m_MaxCharge;
  // Capping at exactly the maximum is what lets the equality test at the top report a full item on
  // the next step.
  if (!(m_Charge < m_MaxCharge)) m_Charge = m_MaxCharge;
  return 1;
}

// The order and widths here are the record format: Load must read the same fields in the same
// order, and the derived classes append theirs behind them.
void CItem::Save(CSave& stream) {
  stream.Write<uint32_t>(GetTypeWord());
  WriteAll(stream,
           {m_Durability, m_MaxDurability, m_Charge, m_MaxCharge, m_ChargeRate, m_Weight, m_Value, m_PlainAttribute});
  // Only the key goes into the record, with kKeyNone for no spell; the spell itself has to be kept
  // elsewhere for Load to find it.
  stream.Write<int32_t>(m_Spell ? m_Spell->GetKey() : kKeyNone);
  stream.Write<int32_t>(m_Count);
  stream.Write<int32_t>(m_SpellCapacity);
}

// Reads on after a failed field and still sets the type word and the spell, so a result of 0 can
// leave the item partly filled.
int CItem::Load(CSave& stream) {
  uint32_t type = 0;
  int32_t spellKey = kKeyNone;
  bool ok = stream.Read(type);
  ok = ReadAll(stream, {&m_Durability, &m_MaxDurability, &m_Charge, &m_MaxCharge, &m_ChargeRate, &m_Weight, &m_Value,
                        &m_PlainAttribute}) &&
       ok;
  ok = stream.Read(spellKey) && ok;
  ok = stream.Read(m_Count) && ok;
  ok = stream.Read(m_SpellCapacity) && ok;
  SetTypeWord(type);
  // The spell is the world's spell of that key; anything else leaves none.
  CSpell* spell = nullptr;
  if (spellKey != kKeyNone && m_Manager) {
    // The way to the spell runs from the item's manager to its world and on to the spell manager.
    // A gap at any point leaves the item without a spell but does not make the load fail.
    CWorld* world = m_Manager->GetAttachedWorld();
    CSpellManager* spells = world ? world->GetSpellManager() : nullptr;
    CGameBase* found = spells ? spells->Find(spellKey) : nullptr;
    // A key could name an object of another class, so the class id is checked before the
    // static_cast.
    if (found && found->GetClassId() == CSpell::kClassId) spell = static_cast<CSpell*>(found);
  }
  m_Spell = spell;
  return ok ? 1 : 0;
}

// The item starts unworn and fully charged. The value is the bare shape price, so a spell has to
// be attached after this call for its price to be counted.
void CItem::InitFromShape(const SIDBItemGeneralShape& shape) {
  m_Durability = m_MaxDurability = shape.maxDurability;
  m_Charge = m_MaxCharge = shape.maxCharge;
  m_ChargeRate = 0.001f;
  m_Weight = shape.baseWeight;
  m_Value = shape.baseValue;
  m_PlainAttribute = shape.plainAttribute;
  m_SpellCapacity = shape.spellCapacity;
}

// Kind and class id must both match. The derived IsEqual and CopyTo depend on this check when they
// static_cast the other item to their own class.
bool CItem::IsSameKind(const CItem& other) const {
  return m_Kind == other.m_Kind && GetClassId() == other.GetClassId();
}

// The count and the charge rate are not compared, so two stacks of different size can be equal.
bool CItem::IsEqual(const CItem& other) const {
  if (&other == this) return true;
  if (!IsSameKind(other) || GetTypeWord() != other.GetTypeWord()) return false;
  if (m_Durability != other.m_Durability || m_MaxDurability != other.m_MaxDurability || m_Charge != other.m_Charge ||
      m_MaxCharge != other.m_MaxCharge || m_Weight != other.m_Weight || m_Value != other.m_Value ||
      m_PlainAttribute != other.m_PlainAttribute || m_SpellCapacity != other.m_SpellCapacity)
    return false;
  // Two spells match by build and need not be the same object; an item with a spell never equals
  // one without.
  if (m_Spell && other.m_Spell) return m_Spell->HasSameBuild(*other.m_Spell);
  return !m_Spell && !other.m_Spell;
}

// Returns false and leaves the target untouched if the kinds differ. Otherwise the target loses
// what it held and becomes a single item, whatever the count of the source.
bool CItem::CopyTo(CItem& target, CSpellManager* spells) const {
  if (!IsSameKind(target)) return false;
  // Must come before Destroy, which would release this item's own spell when source and target are
  // the same.
  if (&target == this) return true;
  target.Destroy();
  target.SetTypeWord(GetTypeWord());
  target.m_Durability = m_Durability;
  target.m_MaxDurability = m_MaxDurability;
  target.m_Charge = m_Charge;
  target.m_MaxCharge = m_MaxCharge;
  target.m_ChargeRate = m_ChargeRate;
  target.m_Weight = m_Weight;
  target.m_Value = m_Value;
  target.m_PlainAttribute = m_PlainAttribute;
  target.m_SpellCapacity = m_SpellCapacity;
  // The spell is set directly and not through AttachSpell: the value copied above already contains
  // its price, which AttachSpell would add a second time.
  target.m_Spell = m_Spell ? CSpell::CopyPrototype(*m_Spell, spells) : nullptr;
  target.m_Count = 1;
  return true;
}

// Works only for an item that has a manager, since the copy is created there. The spell manager
// passed in is handed to CopyTo for copying the spell.
CItem* CItem::Clone(CSpellManager* spells) const {
  CBaseManager* manager = GetManager();
  if (!manager) return nullptr;
  CGameBase* object = manager->CreateObject(m_Kind, kKeyNone);
  auto* item = dynamic_cast<CItem*>(object);
  if (item && CopyTo(*item, spells)) return item;
  // The object was already made in the manager, so it is removed again if it is no item or refuses
  // the copy.
  if (object) manager->RemoveObject(object);
  return nullptr;
}

// The same index means a different record in each table, so the kind has to choose the table. A
// kind without a case here has no shape record, and callers must expect null.
const SIDBItemGeneralShape* CItem::GetShapeRecord() const {
  const int index = GetShapeIndex();
  switch (m_Kind) {
    case kItemKindWeapon: return GetWeaponShape(index);
    case kItemKindArmor: return GetArmorShape(index);
    case kItemKindQuick: return GetQuickItemShape(index);
    case kItemKindLoot: return GetLootShape(index);
    case kItemKindQuest: return GetQuestItemShape(index);
    default: return nullptr;
  }
}

// What the number means depends on the kind of the shape, so classes of different kinds must not
// be compared. The largest int32 stands for no shape or an unknown kind.
int32_t CItem::GetShapeClass() const {
  const SIDBItemGeneralShape* shape = GetShapeRecord();
  if (!shape) return 2147483647;
  switch (shape->GetKindCode()) {
    case kItemKindWeapon: return static_cast<const SIDBWeaponShape*>(shape)->recovery;
    case kItemKindArmor: {
      // Tag 21 of an armour shape is its first protection block: its first word.
      int32_t word;
      // Copies the raw bits without converting them: a float 1.0 stored there would come out as
      // 1065353216, not 1.
      std::memcpy(&word, &static_cast<const SIDBArmorShape*>(shape)->first.factor, sizeof word);
      return word;
    }
    case kItemKindQuick: return static_cast<const SIDBQuickItemShape*>(shape)->quickClass;
    case kItemKindLoot: return static_cast<const SIDBLootItemShape*>(shape)->lootKind;
    case kItemKindQuest: return static_cast<const SIDBQuestItemShape*>(shape)->questItemId;
    default: return 2147483647;
  }
}

int32_t CItem::GetWeaponClass() const {
  const SIDBWeaponShape* shape = m_Kind == kItemKindWeapon ? GetWeaponShape(GetShapeIndex()) : nullptr;
  return shape ? shape->shapeClass : -1;
}

// Gives 0 for anything without an armour shape, which is also what a shape of class 0 gives; check
// the kind first where the difference matters.
int32_t CItem::GetArmorSlot() const {
  const SIDBArmorShape* shape = m_Kind == kItemKindArmor ? GetArmorShape(GetShapeIndex()) : nullptr;
  return shape ? shape->shapeClass : 0;
}

// Shape classes 0 to 2 give layer 2. Other classes, and items without an armour shape, give layer
// 1.
int32_t CItem::GetArmorLayer() const {
  const SIDBArmorShape* shape = m_Kind == kItemKindArmor ? GetArmorShape(GetShapeIndex()) : nullptr;
  return shape && shape->shapeClass >= 0 && shape->shapeClass <= 2 ? 2 : 1;
}

// All seven entries are written in every case, with zeros for an item that has no weapon shape, so
// the caller need not clear the array.
void CItem::GetDamageByType(float out[7]) const {
  const SIDBWeaponShape* shape = m_Kind == kItemKindWeapon ? GetWeaponShape(GetShapeIndex()) : nullptr;
  for (int k = 0; k < 7; ++k) out[k] = shape ? shape->damageByType[k] : 0.0f;
}

// Rolls from the item's own damage fields, not from the shape table. With a minimum of 3 and a
// range of 2 the roll lies between 3 and 5.
float CItem::RollDamage() const {
  const auto* weapon = dynamic_cast<const CItemWeapon*>(this);
  if (!weapon) return 0.0f;
  // A fixed damage returns before the random call, so it draws nothing from the shared generator
  // state; changing that would shift the later rolls.
  if (weapon->m_DamageRange == 0.0f) return weapon->m_MinDamage;
  return RandomFloat(g_IsaacState, weapon->m_MinDamage, weapon->m_MinDamage + weapon->m_DamageRange);
}

int32_t CItem::GetSkillBonus(int32_t skill) const {
  // Keeps the index inside the bonus arrays, which are read below without another check.
  if (skill < 0 || skill > 7) return 0;
  const SIDBItemGeneralShape* shape = GetShapeRecord();
  // The casts also deal with a missing shape: a null record fails all three and ends at 0, as do
  // loot and quest shapes.
  if (const auto* weapon = dynamic_cast<const SIDBWeaponShape*>(shape)) return weapon->skillBonus[skill];
  if (const auto* armor = dynamic_cast<const SIDBArmorShape*>(shape)) return armor->skillBonus[skill];
  if (const auto* quick = dynamic_cast<const SIDBQuickItemShape*>(shape)) return quick->skillBonus[skill];
  return 0;
}

// Hardness divides the wear: an amount of 6 costs 2 points at hardness 3. Zero or negative
// hardness takes the full amount, which also avoids dividing by zero.
void CItem::Wear(float amount) {
  const int32_t hardness = GetHardness();
  m_Durability -= hardness > 0 ? amount / static_cast<float>(hardness) : amount;
}

CString CItem::GetMaterialCode() const {
  const SIDBMaterial* material = GetMaterialRecord(GetMaterialId());
  return material ? material->code : CString("uq");
}

// Keeps the value in step with the spell. An item worth 100 that includes a spell priced 30
// becomes 120 when given one priced 50, and 70 when given null. The price of a held spell must not
// change in between, or the wrong sum is taken off.
void CItem::AttachSpell(CSpell* spell) {
  if (m_Spell) m_Value -= m_Spell->m_Price;
  m_Spell = spell;
  if (m_Spell) m_Value += m_Spell->m_Price;
}

// For a value that already counts the spell's price: a later AttachSpell will subtract that price
// all the same.
void CItem::AttachSpellKeepValue(CSpell* spell) { m_Spell = spell; }

// ---------------------------------------------------------------------------
// CItemWeapon

void CItemWeapon::Save(CSave& stream) {
  CItem::Save(stream);
  stream.Write<int32_t>(m_WeaponState);
  WriteAll(stream, {m_MinDamage, m_DamageRange, m_Range});
}

int CItemWeapon::Load(CSave& stream) {
  bool ok = CItem::Load(stream) != 0;
  ok = stream.Read(m_WeaponState) && ok;
  return ReadAll(stream, {&m_MinDamage, &m_DamageRange, &m_Range}) && ok ? 1 : 0;
}

// A shape of another type sets only the common fields and leaves the damage and range as they
// were. The weapon state is not touched in either case.
void CItemWeapon::InitFromShape(const SIDBItemGeneralShape& shape) {
  CItem::InitFromShape(shape);
  if (const auto* weapon = dynamic_cast<const SIDBWeaponShape*>(&shape)) {
    m_MinDamage = weapon->minDamage;
    m_DamageRange = weapon->damageRange;
    m_Range = weapon->range;
  }
}

bool CItemWeapon::IsEqual(const CItem& other) const {
  if (!CItem::IsEqual(other)) return false;
  // The cast is valid because CItem::IsEqual has just confirmed the same class id.
  const auto& o = static_cast<const CItemWeapon&>(other);
  return m_WeaponState == o.m_WeaponState && m_MinDamage == o.m_MinDamage && m_DamageRange == o.m_DamageRange &&
         m_Range == o.m_Range;
}

// The base call does the checking and clears the target, so it must come first. For a copy onto
// itself it returns true, and the assignments below then change nothing.
bool CItemWeapon::CopyTo(CItem& target, CSpellManager* spells) const {
  if (!CItem::CopyTo(target, spells)) return false;
  auto& t = static_cast<CItemWeapon&>(target);
  t.m_WeaponState = m_WeaponState;
  t.m_MinDamage = m_MinDamage;
  t.m_DamageRange = m_DamageRange;
  t.m_Range = m_Range;
  return true;
}

CString CItemWeapon::GetPartName() const { return FormatWeaponName(GetShapeIndex(), GetMaterialId()); }

CString CItemWeapon::GetShapeModel() const { return FirstModelName(GetWeaponShape(GetShapeIndex())); }

CString CItemWeapon::GetFigureName() const { return "unhuma" + GetPartName(); }

CString CItemWeapon::GetTextKey() const {
  const SIDBWeaponShape* shape = GetWeaponShape(GetShapeIndex());
  if (!shape) return CString();
  // The key is built from the class code and the unpadded model number: code "xx" and model 3
  // would give "initwexx3weapon".
  return RuleFormat("initwe%s%dweapon", WeaponClassCode(shape->shapeClass), static_cast<int>(shape->model));
}

// ---------------------------------------------------------------------------
// CItemArmor

void CItemArmor::Save(CSave& stream) {
  CItem::Save(stream);
  for (float v : m_FirstProtection) stream.Write<float>(v);
  for (float v : m_OtherProtection) stream.Write<float>(v);
}

int CItemArmor::Load(CSave& stream) {
  bool ok = CItem::Load(stream) != 0;
  for (float& v : m_FirstProtection) ok = stream.Read(v) && ok;
  for (float& v : m_OtherProtection) ok = stream.Read(v) && ok;
  return ok ? 1 : 0;
}

void CItemArmor::InitFromShape(const SIDBItemGeneralShape& shape) {
  CItem::InitFromShape(shape);
  if (const auto* armor = dynamic_cast<const SIDBArmorShape*>(&shape)) {
    // The byte count comes from the item's array, so the shape's array must be at least as long;
    // the same holds for the second block.
    std::memcpy(m_FirstProtection, armor->first.protection, sizeof m_FirstProtection);
    std::memcpy(m_OtherProtection, armor->second.protection, sizeof m_OtherProtection);
  }
}

bool CItemArmor::IsEqual(const CItem& other) const {
  if (!CItem::IsEqual(other)) return false;
  const auto& o = static_cast<const CItemArmor&>(other);
  // The protections are compared byte by byte, which is stricter than comparing floats: 0.0 and
  // -0.0 count as different here.
  return std::memcmp(m_FirstProtection, o.m_FirstProtection, sizeof m_FirstProtection) == 0 &&
         std::memcmp(m_OtherProtection, o.m_OtherProtection, sizeof m_OtherProtection) == 0 &&
         m_FirstFlags == o.m_FirstFlags && m_OtherFlags == o.m_OtherFlags;
}

bool CItemArmor::CopyTo(CItem& target, CSpellManager* spells) const {
  if (!CItem::CopyTo(target, spells)) return false;
  auto& t = static_cast<CItemArmor&>(target);
  std::memcpy(t.m_FirstProtection, m_FirstProtection, sizeof m_FirstProtection);
  std::memcpy(t.m_OtherProtection, m_OtherProtection, sizeof m_OtherProtection);
  t.m_FirstFlags = m_FirstFlags;
  t.m_OtherFlags = m_OtherFlags;
  return true;
}

CString CItemArmor::GetPartName() const { return FormatArmorName(GetShapeIndex(), GetMaterialId()); }

CString CItemArmor::GetShapeModel() const { return FirstModelName(GetArmorShape(GetShapeIndex())); }

CString CItemArmor::GetFigureName() const { return "unhuma" + GetPartName(); }

CString CItemArmor::GetTextKey() const {
  const SIDBArmorShape* shape = GetArmorShape(GetShapeIndex());
  if (!shape) return CString();
  return RuleFormat("initar%s%darmor", ArmorClassCode(shape->shapeClass), static_cast<int>(shape->model));
}

// ---------------------------------------------------------------------------
// CItemQuick and CItemSpell

void CItemQuick::Save(CSave& stream) {
  CItem::Save(stream);
  stream.Write<int32_t>(m_QuickValue);
}

int CItemQuick::Load(CSave& stream) {
  bool ok = CItem::Load(stream) != 0;
  return stream.Read(m_QuickValue) && ok ? 1 : 0;
}

void CItemQuick::InitFromShape(const SIDBItemGeneralShape& shape) {
  CItem::InitFromShape(shape);
  if (const auto* quick = dynamic_cast<const SIDBQuickItemShape*>(&shape)) m_QuickValue = quick->quickValue;
}

bool CItemQuick::IsEqual(const CItem& other) const {
  return CItem::IsEqual(other) && m_QuickValue == static_cast<const CItemQuick&>(other).m_QuickValue;
}

bool CItemQuick::CopyTo(CItem& target, CSpellManager* spells) const {
  if (!CItem::CopyTo(target, spells)) return false;
  static_cast<CItemQuick&>(target).m_QuickValue = m_QuickValue;
  return true;
}

// The material code is added only for a shape that takes a material: model 5 gives "qitem0005", or
// "qitem0005.uq" when its material has no record. A missing shape uses model -1, which prints as
// "qitem-001".
CString CItemQuick::GetFigureName() const {
  const SIDBQuickItemShape* shape = GetQuickItemShape(GetShapeIndex());
  const int model = shape ? shape->model : -1;
  if (shape && !TakesNoMaterial(*shape)) return RuleFormat("qitem%04d.%s", model, GetMaterialCode().c_str());
  return RuleFormat("qitem%04d", model);
}

CString CItemQuick::GetTextKey() const {
  const SIDBQuickItemShape* shape = GetQuickItemShape(GetShapeIndex());
  return RuleFormat("initqi%ditem", shape ? static_cast<int>(shape->model) : -1);
}

// The name comes from the attached spell's prototype and not from an item shape, so it is empty
// while no spell is attached.
CString CItemSpell::GetFigureName() const {
  const SSpellPrototype* prototype = m_Spell ? m_Spell->GetPrototype() : nullptr;
  return prototype ? RuleFormat("spell%04d", static_cast<int>(prototype->figureNumber)) : CString();
}

// ---------------------------------------------------------------------------
// CItemQuest

void CItemQuest::Save(CSave& stream) {
  CItem::Save(stream);
  stream.Write<int32_t>(m_QuestItemId);
}

int CItemQuest::Load(CSave& stream) {
  bool ok = CItem::Load(stream) != 0;
  return stream.Read(m_QuestItemId) && ok ? 1 : 0;
}

void CItemQuest::InitFromShape(const SIDBItemGeneralShape& shape) {
  CItem::InitFromShape(shape);
  if (const auto* quest = dynamic_cast<const SIDBQuestItemShape*>(&shape)) m_QuestItemId = quest->questItemId;
}

bool CItemQuest::IsEqual(const CItem& other) const {
  return CItem::IsEqual(other) && m_QuestItemId == static_cast<const CItemQuest&>(other).m_QuestItemId;
}

bool CItemQuest::CopyTo(CItem& target, CSpellManager* spells) const {
  if (!CItem::CopyTo(target, spells)) return false;
  static_cast<CItemQuest&>(target).m_QuestItemId = m_QuestItemId;
  return true;
}

// Unlike weapon and armour text keys, which are empty without a shape, a missing shape still
// yields a name here, built from model -1.
CString CItemQuest::GetFigureName() const {
  const SIDBQuestItemShape* shape = GetQuestItemShape(GetShapeIndex());
  return RuleFormat("quitem%04d", shape ? static_cast<int>(shape->model) : -1);
}

CString CItemQuest::GetTextKey() const {
  const SIDBQuestItemShape* shape = GetQuestItemShape(GetShapeIndex());
  return RuleFormat("initqu%ditem", shape ? static_cast<int>(shape->model) : -1);
}

SItemQuestIds CItemQuest::GetQuestIds() const { return SItemQuestIds{{8, m_QuestItemId, 0}}; }

// ---------------------------------------------------------------------------
// CItemLoot

void CItemLoot::Save(CSave& stream) {
  CItem::Save(stream);
  stream.Write<int32_t>(m_LootKind);
  stream.Write<int32_t>(m_InstructionKind);
  stream.Write<int32_t>(m_RecordIndex);
}

int CItemLoot::Load(CSave& stream) {
  bool ok = CItem::Load(stream) != 0;
  ok = stream.Read(m_LootKind) && ok;
  ok = stream.Read(m_InstructionKind) && ok;
  ok = stream.Read(m_RecordIndex) && ok;
  return ok ? 1 : 0;
}

// These three fields steer GetValue and LootNames: the loot kind says whether the record index is
// used, and for loot kind 2 the instruction kind says which table it points into.
void CItemLoot::InitFromShape(const SIDBItemGeneralShape& shape) {
  CItem::InitFromShape(shape);
  if (const auto* loot = dynamic_cast<const SIDBLootItemShape*>(&shape)) {
    m_LootKind = loot->lootKind;
    m_InstructionKind = loot->instructionKind;
    m_RecordIndex = loot->recordIndex;
  }
}

bool CItemLoot::IsEqual(const CItem& other) const {
  if (!CItem::IsEqual(other)) return false;
  const auto& o = static_cast<const CItemLoot&>(other);
  return m_LootKind == o.m_LootKind && m_InstructionKind == o.m_InstructionKind && m_RecordIndex == o.m_RecordIndex;
}

bool CItemLoot::CopyTo(CItem& target, CSpellManager* spells) const {
  if (!CItem::CopyTo(target, spells)) return false;
  auto& t = static_cast<CItemLoot&>(target);
  t.m_LootKind = m_LootKind;
  t.m_InstructionKind = m_InstructionKind;
  t.m_RecordIndex = m_RecordIndex;
  return true;
}

// Only loot kind 0 uses the item's own value; kinds 1 and 2 take the price from the record they
// name. The result is for one unit, as the count is not applied, and -1 means that no price was
// found.
float CItemLoot::GetValue() const {
  if (m_LootKind == 0) return m_Value;
  if (m_LootKind == 1) {
    const SIDBMaterial* material = GetMaterialRecord(m_RecordIndex);
    return material ? material->valuePerUnit : -1.0f;
  }
  if (m_LootKind != 2) return -1.0f;
  const SIDBItemGeneralShape* shape = nullptr;
  // The instruction kinds select the same tables as in LootNames below, so a new kind has to be
  // added in both places.
  switch (m_InstructionKind) {
    case 0: shape = GetWeaponShape(m_RecordIndex); break;
    case 1: shape = GetArmorShape(m_RecordIndex); break;
    case 2: shape = GetQuickItemShape(m_RecordIndex); break;
    case 3: {
      const SSpellPrototype* prototype = GetSpellPrototypeByIndex(m_RecordIndex);
      return prototype ? prototype->basePrice : -1.0f;
    }
    case 4: {
      const SSpellRune* rune = GetSpellRune(m_RecordIndex);
      return rune ? rune->price : -1.0f;
    }
    default: break;
  }
  return shape ? shape->baseValue : -1.0f;
}

namespace {

// A loot item's figure name and text key: both follow its kinds and what its
// record index names; an index outside its table names nothing.
struct SLootNames {
  CString figure, textKey;
};

SLootNames LootNames(const CItemLoot& loot) {
  const int32_t index = loot.m_RecordIndex;
  // Material names use the record index itself: index 7 gives "material0007" and "initlimt7item".
  if (loot.m_LootKind == 1) {
    if (!GetMaterialRecord(index)) return {};
    return {RuleFormat("material%04d", static_cast<int>(index)), RuleFormat("initlimt%ditem", static_cast<int>(index))};
  }
  // Loot kinds other than 1 and 2 are named after the item's own loot shape, and the record index
  // plays no part.
  if (loot.m_LootKind != 2) {
    const SIDBLootItemShape* shape = GetLootShape(loot.GetShapeIndex());
    const int model = shape ? static_cast<int>(shape->model) : -1;
    return {RuleFormat("litem%04d", model), RuleFormat("initlitr%ditem", model)};
  }
  switch (loot.m_InstructionKind) {
    case 0:
      if (const SIDBWeaponShape* s = GetWeaponShape(index)) {
        const char* code = WeaponClassCode(s->shapeClass);
        const int model = static_cast<int>(s->model);
        // The model is padded to two digits in the figure name but not in the text key: model 5,
        // variant 1 gives the class code followed by "_05.1", while the key contains a plain 5.
        return {RuleFormat("%s_%.2d.%d", code, model, static_cast<int>(s->variant)),
                RuleFormat("initwe%s%dweapon", code, model)};
      }
      break;
    case 1:
      if (const SIDBArmorShape* s = GetArmorShape(index)) {
        const char* code = ArmorClassCode(s->shapeClass);
        const int model = static_cast<int>(s->model);
        return {RuleFormat("%s_%.2d.%d", code, model, static_cast<int>(s->variant)),
                RuleFormat("initar%s%darmor", code, model)};
      }
      break;
    case 2:
      if (const SIDBQuickItemShape* s = GetQuickItemShape(index))
        return {RuleFormat("qitem%04d", static_cast<int>(s->model)),
                RuleFormat("initqi%ditem", static_cast<int>(s->model))};
      break;
    case 3:
      // The figure follows the prototype's figure number, which need not equal the record index.
      // The rune case below uses the index itself, and both share one fixed text key.
      if (const SSpellPrototype* p = GetSpellPrototypeByIndex(index))
        return {RuleFormat("prototype%04d", static_cast<int>(p->figureNumber)), "initqi1item"};
      break;
    case 4:
      if (GetSpellRune(index)) return {RuleFormat("modifier%04d", static_cast<int>(index)), "initqi1item"};
      break;
    default: break;
  }
  return {};
}

}  // namespace

// Both strings are built on each call and one is thrown away, so a caller that needs them often
// should keep the result.
CString CItemLoot::GetFigureName() const { return LootNames(*this).figure; }

CString CItemLoot::GetTextKey() const { return LootNames(*this).textKey; }

// ---------------------------------------------------------------------------

void AddItemToLists(std::vector<CSmartPtr<CItem>>& items, std::vector<CSmartPtr<CSpell>>& spells, CItem* item) {
  // A null item is skipped, so the result of a failed creation can be passed in directly.
  if (!item) return;
  items.emplace_back(item);
  // Only items with a spell add to the second list, so positions in the two lists do not
  // correspond. A spell shared by two items is entered twice.
  if (item->GetSpell()) spells.emplace_back(item->GetSpell());
}
