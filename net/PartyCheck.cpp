#include "net/PartyCheck.h"

#include <utility>

#include "net/Party.h"
#include "rules/Item.h"

namespace {

using CAllowance = std::vector<std::pair<const CItem*, int64_t>>;

template <typename F>
void ForEachItem(const CParty& party, F&& f) {
  auto list = [&](const CItemList& items) {
    for (const CSmartPtr<CItem>& item : items)
      if (item) f(*item);
  };
  list(party.m_Inventory);
  for (const CPersonage& hero : party.m_Personages) {
    list(hero.quickItems);
    list(hero.weapons);
    list(hero.equipment);
    list(hero.spells);
  }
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

}  // namespace

const char* CheckPartyUpdate(const CParty& held, const CParty& update, const CParty& received, int64_t receivedMoney) {
  if (update.m_Money < 0 || int64_t(update.m_Money) > int64_t(held.m_Money) + receivedMoney)
    return "more money than the party holds";
  CAllowance allowance;
  Allow(allowance, held);
  Allow(allowance, received);
  const char* fault = nullptr;
  ForEachItem(update, [&](const CItem& item) {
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
