/*
 * Strips a unit of its loot: items are created from the prototype's list, money is rolled from two
 * prototype blocks, and what the unit carries moves into the caller's vectors. LootListOf and
 * LootMoneyOf read the prototype for RollUnitLoot, which flags the unit at the end, so a second
 * call collects nothing.
 */
#include "world/Hoover.h"

#include <algorithm>
#include <bit>

#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "rules/ItemManager.h"
#include "world/World.h"

const CStringArray& LootListOf(const SUnitPrototype& prototype) { return prototype.itemList; }

SLootMoney LootMoneyOf(const SUnitPrototype& prototype, int entry) {
  // Entry 0 reads blockA; any other value reads blockB.
  const int32_t* block = entry == 0 ? prototype.blockA : prototype.blockB;
  return {std::bit_cast<float>(block[0]), std::bit_cast<float>(block[1]), std::bit_cast<float>(block[2])};
}

CHoover::~CHoover() = default;

int CHoover::RollUnitLoot(CWorld* world, CMapObject* object, std::vector<CItemPtr>& items,
                          std::vector<CItemPtr>& newItems, void*, int32_t* money) {
  auto* unit = dynamic_cast<CUnit*>(object);
  if (!unit || (unit->m_Flags & kLooted)) return 0;
  const bool named = IsNamedKey(unit->GetKey());

  int64_t total = 0;
  if (const SUnitPrototype* prototype = unit->GetPrototype()) {
    CItemManager* manager = world ? world->GetItemManager() : nullptr;
    for (const CString& name : LootListOf(*prototype)) {
      CItem* item = manager ? manager->CreateItem(name) : nullptr;
      if (!item) continue;
      items.emplace_back(item);
      newItems.emplace_back(item);
    }
    for (int entry = 0; entry < 2; ++entry) {
      const SLootMoney m = LootMoneyOf(*prototype, entry);
      int64_t amount = plat::RoundToInt(m.minimum);
      // Without a maximum above the minimum the rounded minimum is paid; a drawn amount is
      // truncated instead, so 14.9 pays 14.
      if (m.maximum > m.minimum) {
        const float drawn = RandomFloat(g_IsaacState, m.minimum, m.maximum);
        amount = plat::TruncToInt(drawn);
      }
      const int32_t rolled = plat::CrtRand();
      // r runs from 1 to 100: a roll of kCrtRandMax scales to 100, which % 100 turns into 0,
      // giving 1 rather than 101. A chance of 100 therefore always pays and a chance of 0 never
      // does.
      const int32_t r = rolled * 100 / plat::kCrtRandMax % 100 + 1;
      if (float(r) <= m.chance) total += amount;
    }
  }
  // The two amounts never overflow a 64-bit sum; the result stays in range.
  total = std::clamp<int64_t>(total, 0, INT32_MAX);

  for (int i = 0; i < CUnit::kQuickSlots; ++i) {
    CItem* item = unit->GetQuickItem(i);
    if (!item) continue;
    items.emplace_back(item);
    unit->RemoveQuickItem(i);
  }
  // Copying is finished before the removal starts, because removing shrinks this list.
  for (const CItemPtr& quest : unit->questItems)
    if (quest) items.push_back(quest);
  while (!unit->questItems.empty()) unit->RemoveQuestItem(int(unit->questItems.size()) - 1);

  if (named) {
    for (int i = 0; i < CUnit::kEquipmentSlots; ++i) {
      CItem* item = unit->GetEquipped(i);
      if (!item) continue;
      items.emplace_back(item);
      // Off the slot it sits in: the slot its record names could be another.
      unit->UnequipSlot(i);
    }
    for (int i = 0; i < CUnit::kWeaponSlots; ++i) {
      CItem* item = unit->GetWeapon(i);
      if (!item) continue;
      items.emplace_back(item);
      unit->RemoveWeapon(i);
    }
  }
  unit->m_Flags |= kLooted;
  if (money) *money = int32_t(total);
  return 1;
}
