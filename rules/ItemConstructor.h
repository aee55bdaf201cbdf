#pragma once
// CItemConstructor: the one place where an item receives its values. Set the
// manager, begin an item of a kind, set a shape and a material (and
// optionally a spell or a count), end the item, clear the manager. Ending
// composes a shape record from the shape and the material, hands it to the
// item and attaches the spell.
#include <cstdint>

#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "rules/ItemDatabase.h"

class CItem;
class CItemManager;
class CSpell;

class CItemConstructor : public CGameBase {
 public:
  static constexpr int kClassId = 28;
  // Flag of the base's flags word while an item is being built.
  static constexpr uint32_t kBuilding = 0x8;

  CItemConstructor() = default;
  CItemConstructor(const CItemConstructor&) = delete;
  ~CItemConstructor() override;

  // Both reset: the manager's count goes back, the item is released, the
  // records and the spell are cleared.
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CItemConstructor"; }
  int GetClassId() const override { return kClassId; }

  CItemManager* SetManager(CItemManager* manager);
  bool SetShape(const SIDBItemGeneralShape* shape);
  bool SetMaterial(const SIDBMaterial* material);
  // The spell to attach (not counted: the caller keeps it until the end).
  bool SetSpell(CSpell* spell);
  void SetCount(int32_t count) { m_Count = count; }
  // Asks the manager for an item of the kind under the key (-1: a new key);
  // no manager or a kind it cannot make is fatal.
  bool BeginCreateItem(int32_t kind, int32_t key);
  // The built item, handed over to the caller (nobody holds it yet); null
  // when it cannot be built (no item, no shape, a shape of another kind, a
  // weapon or armour without material), the item then going back to its manager.
  CItem* EndCreateItem();
  // Abandons the item being built.
  bool Reset();
  // The spell capacity and maximum charge of the shape with the material;
  // false for a weapon or armour without material.
  bool GetSpellLimits(int32_t& capacity, float& maxCharge) const;

  CItem* GetItem() const { return m_Item; }
  int32_t GetCount() const { return m_Count; }

 private:
  void Clear();
  void ReleaseItem();
  bool Build();

  CSmartPtr<CItemManager> m_Manager;
  const SIDBMaterial* m_Material = nullptr;
  const SIDBItemGeneralShape* m_Shape = nullptr;
  CItem* m_Item = nullptr;  // counted while held
  CSpell* m_Spell = nullptr;
  int32_t m_Count = 0;
};
