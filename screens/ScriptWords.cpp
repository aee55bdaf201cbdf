/*
 * Turns item lists and a party's money and inventory into one line of plain text.
 */
#include "screens/ScriptWords.h"

#include "rules/Item.h"

CString DescribeItemsForScript(const CItemList& items) {
  CString text;
  for (const CSmartPtr<CItem>& item : items) {
    // Null entries are skipped, so a list of nothing else also gives "-".
    if (!item) continue;
    CString key = item->GetTextKey();
    if (key.empty()) key = item->GetClassName();
    text += (text.empty() ? "" : ", ") + key + " x" + std::to_string(item->m_Count);
  }
  return text.empty() ? CString("-") : text;
}

CString DescribeGoodsForScript(const CParty& party) {
  return "money " + std::to_string(party.m_Money) + " items " + DescribeItemsForScript(party.m_Inventory);
}
