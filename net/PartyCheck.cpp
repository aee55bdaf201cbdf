#include "net/PartyCheck.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "net/Party.h"
#include "objects/UnitDatabase.h"
#include "rules/Item.h"

namespace {

using CAllowance = std::vector<std::pair<const CItem*, int64_t>>;

// Every list of a party that holds items: the inventory and each hero's.
template <typename Party, typename F>
void ForEachItemList(Party& party, F&& f) {
  f(party.m_Inventory);
  for (auto& hero : party.m_Personages) {
    f(hero.quickItems);
    f(hero.weapons);
    f(hero.equipment);
    f(hero.spells);
  }
}

template <typename F>
void ForEachItem(const CParty& party, F&& f) {
  ForEachItemList(party, [&](const CItemList& items) {
    for (const CSmartPtr<CItem>& item : items)
      if (item) f(*item);
  });
}

// Takes up to `count` of the item's stacks out of the list; returns how many
// are still to take.
int64_t TakeStacks(CItemList& items, const CItem& gone, int64_t count) {
  for (size_t i = 0; i < items.size() && count > 0;) {
    CItem* held = items[i];
    if (!held || !held->IsEqual(gone)) {
      ++i;
      continue;
    }
    const int64_t taken = std::min<int64_t>(count, held->m_Count);
    held->m_Count = int32_t(held->m_Count - taken);
    count -= taken;
    if (held->m_Count < 1)
      items.erase(items.begin() + std::ptrdiff_t(i));
    else
      ++i;
  }
  return count;
}

void Allow(CAllowance& allowance, const CParty& party) {
  ForEachItem(party, [&](const CItem& item) {
    for (auto& entry : allowance)
      if (entry.first->IsEqual(item)) {
        entry.second += item.m_Count;
        return;
      }
    allowance.emplace_back(&item, item.m_Count);
  });
}

// What was given away is no longer the party's to bring back.
void Disallow(CAllowance& allowance, const CParty& given) {
  ForEachItem(given, [&](const CItem& item) {
    int64_t left = item.m_Count;
    for (auto& entry : allowance) {
      if (left <= 0) return;
      if (!entry.first->IsEqual(item)) continue;
      const int64_t taken = std::min(left, entry.second);
      entry.second -= taken;
      left -= taken;
    }
  });
}

bool SameParams(const SUnitParams& a, const SUnitParams& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Why the hero the client brings back is not the host's, or null. Items move
// between the pack and the heroes (the item check counts them), so the
// armour layers may follow what the hero now wears, as the camp rebuilds
// them, and the weapon in hand may follow the weapons; everything else of a
// hero is the host's: its names, prototype, statistics, skills and perks.
const char* HeroChange(const CPersonage& held, const CPersonage& update) {
  if (update.prototypeName != held.prototypeName || update.basePrototypeName != held.basePrototypeName)
    return "a hero of another prototype";
  if (update.displayName != held.displayName || update.objectName != held.objectName ||
      update.kindText != held.kindText || update.text1 != held.text1 || update.text2 != held.text2)
    return "a renamed hero";
  if (update.unitKey != held.unitKey) return "another hero's unit";
  if (std::memcmp(update.visual, held.visual, sizeof held.visual) != 0) return "a hero of another look";
  if (update.moveMode != held.moveMode || update.screenFlag != held.screenFlag ||
      update.followedUnit != held.followedUnit || update.swarm != held.swarm)
    return "a hero's orders changed";
  if (update.activeQuickItem != held.activeQuickItem &&
      (update.activeQuickItem < -1 || update.activeQuickItem >= CPersonage::kMaxWeapons))
    return "a weapon in hand out of its places";
  if (SameParams(update.params, held.params)) return nullptr;
  SUnitParams dressed = held.params;
  dressed.ClearEquipmentLayers();
  for (const CSmartPtr<CItem>& armour : update.equipment)
    if (armour) dressed.AddItemArmor(*armour);
  return SameParams(update.params, dressed) ? nullptr : "a hero's statistics changed";
}

}  // namespace

const char* CheckPartyUpdate(const CParty& held, const CParty& update, const CParty& received, int64_t receivedMoney,
                             const CParty& given, int64_t givenMoney) {
  if (update.m_Personages.size() != held.m_Personages.size()) return "another number of heroes";
  for (size_t i = 0; i < held.m_Personages.size(); ++i)
    if (const char* change = HeroChange(held.m_Personages[i], update.m_Personages[i])) return change;
  return CheckPartyGoods(held, update, received, receivedMoney, given, givenMoney);
}

const char* CheckPartyGoods(const CParty& held, const CParty& goods, const CParty& received, int64_t receivedMoney,
                            const CParty& given, int64_t givenMoney) {
  if (goods.m_Money < 0 || int64_t(goods.m_Money) > int64_t(held.m_Money) + receivedMoney - givenMoney)
    return "more money than the party holds";
  CAllowance allowance;
  Allow(allowance, held);
  Allow(allowance, received);
  Disallow(allowance, given);
  const char* fault = nullptr;
  ForEachItem(goods, [&](const CItem& item) {
    if (fault) return;
    if (item.m_Count < 1) {
      fault = "an empty stack";
      return;
    }
    for (auto& entry : allowance)
      if (entry.first->IsEqual(item) && entry.second >= item.m_Count) {
        entry.second -= item.m_Count;
        return;
      }
    fault = "an item the party does not hold";
  });
  return fault;
}

void ApplyTradeCredit(CParty& party, const CParty& received, int64_t receivedMoney, const CParty& given,
                      int64_t givenMoney) {
  // What was received comes in first: goods handed to the party and passed
  // on in a later trade leave it again, money as well as stacks.
  for (const CSmartPtr<CItem>& item : received.m_Inventory)
    if (item) party.AddItem(item, true, true);
  // The given stacks leave the party wherever they sit, as the check counts
  // them: the inventory first, where offers are made from, then the heroes'.
  ForEachItem(given, [&](const CItem& gone) {
    int64_t left = gone.m_Count;
    ForEachItemList(party, [&](CItemList& items) {
      if (left > 0) left = TakeStacks(items, gone, left);
    });
  });
  party.m_Money = PartyMoney(int64_t(party.m_Money) + receivedMoney - givenMoney);
}

const char* CheckUploadedHero(const CParty& upload) {
  if (upload.m_Personages.size() != 1) return "not one hero";
  const CPersonage& hero = upload.m_Personages.front();
  auto playerHero = [](const CString& name) {
    return std::any_of(g_unitDatabase.playerHeroes.begin(), g_unitDatabase.playerHeroes.end(),
                       [&](const SPlayerHeroRecord& record) { return record.prototypeName == name; });
  };
  if (!playerHero(hero.prototypeName)) return "a hero of no player-hero prototype";
  // The voice: a player hero's prototype, or none in files older than it.
  if (!hero.basePrototypeName.empty() && !playerHero(hero.basePrototypeName)) return "a voice of no player hero";
  if (upload.m_Money < 0) return "negative money";
  const char* fault = nullptr;
  ForEachItem(upload, [&](const CItem& item) {
    if (!fault && item.m_Count < 1) fault = "an empty stack";
  });
  return fault;
}
