/*
 * Turns a shape record and a material record into the values of one item. The manager must be set
 * before BeginCreateItem asks it for a bare item; shape, material, spell and count go in after
 * that call, because it resets them. EndCreateItem then runs Build and hands the item over. Build
 * works on a private copy of the shape, so the shared database tables stay unchanged.
 */
#include "rules/ItemConstructor.h"

#include <memory>

#include "foundation/FatalError.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "rules/RuleMath.h"
#include "rules/SpellManager.h"
#include "world/World.h"

namespace {

// A copy of the shape as its own record type with the material's influence
// on the common values; null when the shape is of another type.
// `index` becomes the shape's position in its table.
template <class Shape>
std::unique_ptr<Shape> Compose(const SIDBItemGeneralShape& s, const SIDBMaterial* m, const SItemTable<Shape>& table,
                               int& index) {
  const auto* typed = dynamic_cast<const Shape*>(&s);
  if (!typed) return nullptr;
  // The index is taken from the original record, since the copy lies outside the table.
  index = table.IndexOf(typed);
  auto t = std::make_unique<Shape>(*typed);
  if (m) {
    // A base value of 10, 4 units of material and 2.5 per unit give 10 + 2.5 * 4 = 20. Without a
    // material the copy keeps the shape's plain values.
    t->baseValue = s.baseValue + m->valuePerUnit * static_cast<float>(s.materialAmount);
    t->baseWeight = s.baseWeight * m->weightFactor;
    t->plainAttribute = s.plainAttribute;
    t->maxCharge = s.maxCharge + m->chargeBonus;
    t->maxDurability = s.maxDurability * m->durabilityFactor;
    t->spellCapacity = WrapAdd(s.spellCapacity, m->capacityBonus);
  }
  return t;
}

CSpellManager* WorldSpellManager(const CItem& item) {
  CBaseManager* manager = item.GetManager();
  CWorld* world = manager ? manager->GetAttachedWorld() : nullptr;
  return world ? world->GetSpellManager() : nullptr;
}

}  // namespace

CItemConstructor::~CItemConstructor() { CItemConstructor::Destroy(); }

void CItemConstructor::Clear() {
  m_Manager.Release();
  ReleaseItem();
  m_Material = nullptr;
  m_Shape = nullptr;
  m_Spell = nullptr;
}

int CItemConstructor::Create() {
  Clear();
  return 1;
}

void CItemConstructor::Destroy() { Clear(); }

void CItemConstructor::ReleaseItem() {
  // The field is cleared first, so it does not point at an item that the release may have ended.
  CItem* item = m_Item;
  m_Item = nullptr;
  if (item) item->Release();
}

CItemManager* CItemConstructor::SetManager(CItemManager* manager) {
  m_Manager = manager;
  return manager;
}

bool CItemConstructor::SetShape(const SIDBItemGeneralShape* shape) {
  m_Shape = shape;
  return true;
}

bool CItemConstructor::SetMaterial(const SIDBMaterial* material) {
  m_Material = material;
  return true;
}

bool CItemConstructor::SetSpell(CSpell* spell) {
  m_Spell = spell;
  return true;
}

bool CItemConstructor::BeginCreateItem(int32_t kind, int32_t key) {
  CGameBase* object = m_Manager ? m_Manager->CreateObject(kind, key) : nullptr;
  auto* item = dynamic_cast<CItem*>(object);
  if (!item) {
    // An object of a class other than CItem goes back to the manager before the fatal error. The
    // lines below rely on FatalError not returning.
    if (object) m_Manager->RemoveObject(object);
    FatalError("CItemConstructor::BeginCreateItem.\n");
  }
  ReleaseItem();
  item->AddRef();
  m_Item = item;
  m_Material = nullptr;
  m_Shape = nullptr;
  // A spell left from an earlier item (possibly freed since) must not reach this one.
  m_Spell = nullptr;
  m_Count = 1;
  m_Flags |= kBuilding;
  return true;
}

bool CItemConstructor::Build() {
  if (!m_Item || !m_Shape) return false;
  CItem& item = *m_Item;
  const SIDBItemGeneralShape& s = *m_Shape;
  const SIDBMaterial* m = m_Material;
  const int classId = item.GetClassId();
  // The weapon and armour cases below read the material without a test, so it must be present
  // here.
  if ((classId == CItemWeapon::kClassId || classId == CItemArmor::kClassId) && !m) return false;

  std::unique_ptr<SIDBItemGeneralShape> composed;
  int index = -1;
  switch (classId) {
    case CItemWeapon::kClassId: {
      auto t = Compose(s, m, g_ItemDatabase.weapons, index);
      if (t) {
        const auto& w = static_cast<const SIDBWeaponShape&>(s);
        t->range = w.range;
        // Minimum 4, range 6 and damage factor 1.5 give 6 and 9, so the item's damage runs from 6
        // to 15.
        t->minDamage = w.minDamage * m->damageFactor;
        t->damageRange = w.damageRange * m->damageFactor;
      }
      composed = std::move(t);
      break;
    }
    case CItemArmor::kClassId: {
      auto t = Compose(s, m, g_ItemDatabase.armors, index);
      if (t) {
        const auto& a = static_cast<const SIDBArmorShape&>(s);
        for (int k = 0; k < 7; ++k) {
          t->first.protection[k] = a.first.protection[k] * m->protection[k] * a.first.factor;
          t->second.protection[k] = m->protection[k] * a.second.protection[k] * a.second.factor;
        }
      }
      composed = std::move(t);
      break;
    }
    case CItemQuick::kClassId:
    case CItemSpell::kClassId: composed = Compose(s, m, g_ItemDatabase.quickItems, index); break;
    case CItemQuest::kClassId: composed = Compose(s, m, g_ItemDatabase.questItems, index); break;
    case CItemLoot::kClassId: {
      auto t = Compose(s, m, g_ItemDatabase.loot, index);
      // Loot of kind 1 stands for a material, so its record index becomes the material's id, in
      // the copy only.
      if (t && t->lootKind == 1 && m) t->recordIndex = m->id;
      composed = std::move(t);
      break;
    }
    default: break;
  }
  // A shape of another kind than the item's class builds nothing.
  if (!composed) return false;
  item.InitFromShape(*composed);

  const auto* quick = dynamic_cast<const SIDBQuickItemShape*>(&s);
  // Only class 19 takes this path; a spell item with such a shape still gets the spell set by the
  // caller. Here the shape's spell replaces one given through SetSpell.
  if (classId == CItemQuick::kClassId && quick && quick->quickClass == 8) {
    // The shape's own spell; its price is not added.
    CSpellManager* spells = WorldSpellManager(item);
    // The local pointer holds the new spell until the item has taken it, as m_Spell is not
    // counted.
    CSmartPtr<CSpell> spell = spells ? spells->CreateSpellFromString(quick->spellText) : nullptr;
    m_Spell = spell;
    item.AttachSpellKeepValue(spell);
  } else if (m_Spell) {
    item.AttachSpell(m_Spell);
  }
  const uint32_t materialId = m ? static_cast<uint32_t>(m->id) & 0xFFFF : 0;
  // Shape index 3 with material id 5 gives 0x00030005.
  item.SetTypeWord(static_cast<uint32_t>(index) << 16 | materialId);
  item.m_Count = m_Count;
  return true;
}

CItem* CItemConstructor::EndCreateItem() {
  if (!m_Item) return nullptr;
  if (!Build()) {
    ReleaseItem();
    m_Spell = nullptr;
    m_Flags &= ~kBuilding;
    return nullptr;
  }
  m_Flags &= ~kBuilding;
  // The caller takes the item over: the constructor's count goes without a release.
  CItem* item = m_Item;
  m_Item = nullptr;
  --item->m_RefCount;
  m_Spell = nullptr;
  m_Count = 0;
  return item;
}

bool CItemConstructor::Reset() {
  ReleaseItem();
  m_Spell = nullptr;
  m_Material = nullptr;
  m_Shape = nullptr;
  return true;
}

// Gives the same sums as Compose before the item is built. Both outputs stay untouched on false;
// with no item begun, the class counts as 0 and a material is not required.
bool CItemConstructor::GetSpellLimits(int32_t& capacity, float& maxCharge) const {
  if (!m_Shape) return false;
  const int classId = m_Item ? m_Item->GetClassId() : 0;
  if ((classId == CItemWeapon::kClassId || classId == CItemArmor::kClassId) && !m_Material) return false;
  capacity = m_Shape->spellCapacity;
  maxCharge = m_Shape->maxCharge;
  if (m_Material) {
    capacity = WrapAdd(capacity, m_Material->capacityBonus);
    maxCharge += m_Material->chargeBonus;
  }
  return true;
}
