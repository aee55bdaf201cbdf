// What a remote client may bring back from a screen: its party image is
// taken only when it holds nothing beyond what the host knew the party held,
// less what finished trades took from it, plus what they handed to it. And
// what a joining client's hero may be.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"

class CParty;

// The goods finished trades moved for one hero's party since it entered a
// screen, items as they travelled: the partner's offer it was handed, and
// its own offer it gave away.
struct STradeCredit {
  int64_t money = 0;
  std::vector<CMemorySave> items;
  int64_t givenMoney = 0;
  std::vector<CMemorySave> givenItems;
};

// Null when `update` is within `held` less `given` plus `received` (items
// matched by sameness, counting stacks, wherever in the party they sit;
// money not above held + received − given) and its heroes are the held ones
// (a trade changes no hero: only the armour worn and the weapon in hand may
// follow the items moved); else why not.
const char* CheckPartyUpdate(const CParty& held, const CParty& update, const CParty& received, int64_t receivedMoney,
                             const CParty& given, int64_t givenMoney);
// The goods part of that check alone, for goods a party's player offers in a
// trade: `goods` (money and items wherever they sit) within `held` less
// `given` plus `received`; null, or why not.
const char* CheckPartyGoods(const CParty& held, const CParty& goods, const CParty& received, int64_t receivedMoney,
                            const CParty& given, int64_t givenMoney);

// The finished trades carried out on the host's own image of the party, for
// an image it refused: the goods given away leave the inventory (stacks by
// sameness; money down to 0 at most), the goods received join it.
void ApplyTradeCredit(CParty& party, const CParty& received, int64_t receivedMoney, const CParty& given,
                      int64_t givenMoney);

// Null when a joining client's uploaded party can be a hero this host's rules
// made: one personage of a player-hero prototype, money not negative, no
// empty stack; else why not.
const char* CheckUploadedHero(const CParty& upload);
