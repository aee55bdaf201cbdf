#pragma once
// The words in which the screens tell an unattended script's test what they
// show: items and a party's goods on one line.
#include "foundation/Types.h"
#include "net/Party.h"

// "KEY xCOUNT, ..." for the items (an item without a text key by its class);
// "-" for none.
CString DescribeItemsForScript(const CItemList& items);
// "money M items ...".
CString DescribeGoodsForScript(const CParty& party);
