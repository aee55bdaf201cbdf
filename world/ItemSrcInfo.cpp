/*
 * Clones an item's source record from its party item id alone.
 */
#include "world/ItemSrcInfo.h"

void CItemSrcInfo::Reset() {}

CObjectBase* CItemSrcInfo::Clone() const { return new CItemSrcInfo(m_PartyItemId); }
