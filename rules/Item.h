#pragma once
// CItem: an item of the game, composed from a shape record and usually a
// material record of the item database. Its base's user word is its type
// word: the shape's index in its table in the high 16 bits and the material
// id in the low 16 bits (0 without material). It can carry one spell and
// stands for a stack of `m_Count` equal pieces. Items are owned by their
// world's item manager and held by counted references.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/ObjectBase.h"
#include "foundation/SmartPtr.h"
#include "rules/ItemDatabase.h"
#include "rules/Spell.h"
#include "world/ItemSrcInfo.h"

class CSpellManager;

// The quest ids an item answers: {0, 0, 0}, or {8, quest item id, 0} for a quest item.
struct SItemQuestIds {
  int32_t values[3] = {0, 0, 0};
  bool operator==(const SItemQuestIds&) const = default;
};

class CItem : public CGameBase {
 public:
  // Bytes of the common save record.
  static constexpr uint32_t kSaveSize = 48;

  CItem() = default;
  ~CItem() override;

  // Count 1; the spell is dropped.
  int Create() override;
  // Releases the spell and the source info.
  void Destroy() override;
  // Charge regeneration, one step: whether the charge changed.
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  // Slot order of the item operations is part of the design; keep it.
  // Takes the item's values from a composed shape record of its class.
  virtual void InitFromShape(const SIDBItemGeneralShape& shape);
  // Whether two items may stack.
  virtual bool IsEqual(const CItem& other) const;
  // Copies this item into another of the same kind (false and nothing
  // changed for another kind); its spell is copied through the manager.
  virtual bool CopyTo(CItem& target, CSpellManager* spells) const;
  virtual float GetValue() const { return m_Value; }
  virtual CString GetPartName() const { return CString(); }
  virtual CString GetShapeModel() const { return CString(); }
  virtual CString GetFigureName() const { return CString(); }
  virtual CString GetTextKey() const { return CString(); }
  virtual SItemQuestIds GetQuestIds() const { return SItemQuestIds(); }

  // A new item of the same kind from this item's manager, copied from this
  // one; null when the copy fails.
  CItem* Clone(CSpellManager* spells) const;
  // The shape record of the item's kind at its shape index; null for spell
  // items, unknown kinds and an index beyond the table.
  const SIDBItemGeneralShape* GetShapeRecord() const;
  // Tag 21 of the shape record; 2147483647 without one.
  int32_t GetShapeClass() const;
  // The weapon class (-1), the armour slot (0) and layer (1; 2 for armour
  // classes 0, 1 and 2); the values in brackets for a wrong kind or shape.
  int32_t GetWeaponClass() const;
  int32_t GetArmorSlot() const;
  int32_t GetArmorLayer() const;
  // The weapon shape's damage by type; zeros for an index out of range.
  void GetDamageByType(float out[7]) const;
  // A weapon's damage draw: the minimum when the range is 0, else uniform in
  // minimum ... minimum + range (the game's ISAAC generator). 0 for other kinds.
  float RollDamage() const;
  // The skill bonus byte (skills 0-7) of the item's weapon, armour or quick
  // item shape; 0 for other items, skills and shapes beyond their table.
  int32_t GetSkillBonus(int32_t skill) const;
  // The integer the wear rule divides by (0 or below: none). The item's one
  // integer of the common fields is its spell capacity, which serves.
  int32_t GetHardness() const { return m_SpellCapacity; }
  // Durability loses amount / hardness, or the whole amount without a hardness.
  void Wear(float amount);
  // The material's code, or "uq" when the material id is beyond the table.
  CString GetMaterialCode() const;
  // Replaces the spell; the value loses the old spell's price and gains the new one's.
  void AttachSpell(CSpell* spell);
  void AttachSpellKeepValue(CSpell* spell);

  // Stores the source info with a reference, releasing the previous one.
  void SetOrigin(CItemSrcInfo* origin) { m_SrcInfo = origin; }
  // The interface's spin state of the shown item: held by count, the
  // previous one released. Copies and saves do not carry it.
  void SetRotateItem(CObjectBase* state) { m_RotateItem = state; }
  CObjectBase* GetRotateItem() const { return m_RotateItem.Get(); }
  // The picture and the interface figure the item panels show.
  CString GetPictureName() const { return GetFigureName(); }
  CString GetIconFigureName() const { return GetTextKey(); }

  uint32_t GetTypeWord() const { return static_cast<uint32_t>(m_UserWord); }
  void SetTypeWord(uint32_t word) { m_UserWord = static_cast<int32_t>(word); }
  int GetShapeIndex() const { return static_cast<int>(GetTypeWord() >> 16); }
  int GetMaterialId() const { return static_cast<int>(GetTypeWord() & 0xFFFF); }
  CSpell* GetSpell() const { return m_Spell; }

  CPtr<CItemSrcInfo> m_SrcInfo;
  float m_Durability = -1.0f;
  float m_MaxDurability = -1.0f;
  float m_Charge = -1.0f;
  float m_MaxCharge = -1.0f;
  float m_ChargeRate = -1.0f;  // part of the maximum restored per step
  float m_Weight = -1.0f;
  float m_Value = -1.0f;  // includes the attached spell's price
  float m_PlainAttribute = -1.0f;
  int32_t m_SpellCapacity = 0;
  CSmartPtr<CSpell> m_Spell;
  int32_t m_Count = 1;
  CSmartPtr<CObjectBase> m_RotateItem;

 protected:
  // Whether the other item is of this item's kind and class.
  bool IsSameKind(const CItem& other) const;
};

class CItemWeapon : public CItem {
 public:
  static constexpr int kClassId = 17;
  static constexpr uint32_t kSaveSize = 64;

  const char* GetClassName() const override { return "CItemWeapon"; }
  int GetClassId() const override { return kClassId; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void InitFromShape(const SIDBItemGeneralShape& shape) override;
  bool IsEqual(const CItem& other) const override;
  bool CopyTo(CItem& target, CSpellManager* spells) const override;
  CString GetPartName() const override;
  CString GetShapeModel() const override;
  CString GetFigureName() const override;
  CString GetTextKey() const override;

  int32_t m_WeaponState = 0;
  float m_MinDamage = -1.0f;
  float m_DamageRange = -1.0f;
  float m_Range = -1.0f;
};

class CItemArmor : public CItem {
 public:
  static constexpr int kClassId = 18;
  static constexpr uint32_t kSaveSize = 104;

  const char* GetClassName() const override { return "CItemArmor"; }
  int GetClassId() const override { return kClassId; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void InitFromShape(const SIDBItemGeneralShape& shape) override;
  bool IsEqual(const CItem& other) const override;
  bool CopyTo(CItem& target, CSpellManager* spells) const override;
  CString GetPartName() const override;
  CString GetShapeModel() const override;
  CString GetFigureName() const override;
  CString GetTextKey() const override;

  float m_FirstProtection[7] = {};
  float m_OtherProtection[7] = {};
  int32_t m_FirstFlags = 0;
  int32_t m_OtherFlags = 0;
};

class CItemQuick : public CItem {
 public:
  static constexpr int kClassId = 19;
  static constexpr uint32_t kSaveSize = 52;

  const char* GetClassName() const override { return "CItemQuick"; }
  int GetClassId() const override { return kClassId; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void InitFromShape(const SIDBItemGeneralShape& shape) override;
  bool IsEqual(const CItem& other) const override;
  bool CopyTo(CItem& target, CSpellManager* spells) const override;
  CString GetFigureName() const override;
  CString GetTextKey() const override;

  int32_t m_QuickValue = 0;
};

class CItemQuest : public CItem {
 public:
  static constexpr int kClassId = 20;
  static constexpr uint32_t kSaveSize = 52;

  const char* GetClassName() const override { return "CItemQuest"; }
  int GetClassId() const override { return kClassId; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void InitFromShape(const SIDBItemGeneralShape& shape) override;
  bool IsEqual(const CItem& other) const override;
  bool CopyTo(CItem& target, CSpellManager* spells) const override;
  CString GetFigureName() const override;
  CString GetTextKey() const override;
  SItemQuestIds GetQuestIds() const override;

  int32_t m_QuestItemId = 0;
};

class CItemLoot : public CItem {
 public:
  static constexpr int kClassId = 21;
  static constexpr uint32_t kSaveSize = 60;

  const char* GetClassName() const override { return "CItemLoot"; }
  int GetClassId() const override { return kClassId; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  void InitFromShape(const SIDBItemGeneralShape& shape) override;
  bool IsEqual(const CItem& other) const override;
  bool CopyTo(CItem& target, CSpellManager* spells) const override;
  // By loot kind: the value field, a material's value per unit, or an
  // instruction's base value or price; -1.0 for unknown kinds and indices.
  float GetValue() const override;
  CString GetFigureName() const override;
  CString GetTextKey() const override;

  int32_t m_LootKind = 0;
  int32_t m_InstructionKind = 0;
  int32_t m_RecordIndex = 0;
};

class CItemSpell : public CItemQuick {
 public:
  static constexpr int kClassId = 22;

  const char* GetClassName() const override { return "CItemSpell"; }
  int GetClassId() const override { return kClassId; }
  // "spell%04d" with the figure number of the spell's prototype; empty
  // without a spell or with an unknown prototype.
  CString GetFigureName() const override;
  CString GetTextKey() const override { return "initqi1item"; }
};

// Appends the item to the item list and its spell (when it has one) to the
// spell list; nothing for a null item.
void AddItemToLists(std::vector<CSmartPtr<CItem>>& items, std::vector<CSmartPtr<CSpell>>& spells, CItem* item);
