#pragma once
// CItemSrcInfo: where a hero's item came from: the id of its copy in the
// party inventory, so that using the item up in the zone also uses up the
// party's copy. Shared by the item and the world; only held and released.
#include <cstdint>

#include "foundation/ObjectBase.h"

class CItemSrcInfo : public CObjectBase {
 public:
  CItemSrcInfo() = default;
  explicit CItemSrcInfo(int32_t partyItemId) : m_PartyItemId(partyItemId) {}
  // Nothing to reset: the record is its value.
  void Reset() override;
  CObjectBase* Clone() const override;

  int32_t m_PartyItemId = -1;
};
