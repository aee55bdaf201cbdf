// What a remote client may bring back from a screen: its party image is
// taken only when it holds nothing beyond what the host knew the party held
// plus what finished trades handed to it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"

class CParty;

// The goods finished trades handed to one hero's party since it entered a
// screen: the partner's money and its items as they travelled.
struct STradeCredit {
  int64_t money = 0;
  std::vector<CMemorySave> items;
};

// Null when `update` is within `held` plus `received` (items matched by
// sameness, counting stacks, wherever in the party they sit; money not above
// the sum); else why not.
const char* CheckPartyUpdate(const CParty& held, const CParty& update, const CParty& received, int64_t receivedMoney);
