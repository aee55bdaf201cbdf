#pragma once
// The loot roller: when a unit dies, the server world collects what it leaves
// behind: the items of its prototype's loot list, money rolled from the
// prototype's two money chances, what it carried in its quick-item slots and
// its quest items, and, for a unit placed under a name, its equipment and
// weapons. The world's corpse code places what was collected.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "rules/Item.h"

class CMapObject;
class CWorld;
struct SUnitPrototype;

// One money chance of a prototype: a chance in percent, a minimum and a
// maximum.
struct SLootMoney {
  float chance;
  float minimum;
  float maximum;
};

// The loot a prototype names: its item list (tag 32) and, as its two money
// entries, the sub-blocks of tags 27 and 28 (fields 0, 1 and 2 hold the
// chance, the minimum and the maximum as float patterns).
const CStringArray& LootListOf(const SUnitPrototype& prototype);
SLootMoney LootMoneyOf(const SUnitPrototype& prototype, int entry);

class CHoover : public CGameBase {
 public:
  static constexpr int kClassId = 31;
  // Object flag of a unit that was looted already.
  static constexpr uint32_t kLooted = 0x100000;

  ~CHoover() override;
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override { return "CHoover"; }
  int GetClassId() const override { return kClassId; }

  // Collects the unit's loot: `items` receives every item collected and
  // `newItems` those made from the loot list, each entry holding one
  // reference; `money` the amount rolled. 0, with nothing changed, for a unit
  // looted already; else 1. The spell list is not used.
  virtual int RollUnitLoot(CWorld* world, CMapObject* unit, std::vector<CSmartPtr<CItem>>& items,
                           std::vector<CSmartPtr<CItem>>& newItems, void* spells, int32_t* money);
};
