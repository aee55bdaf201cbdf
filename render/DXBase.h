#pragma once
// The root of the DirectX-layer wrappers: counted (CPtr holders keep them) and
// remembering the result of their last device call.
#include <cstdint>

#include "foundation/ObjectBase.h"

class CDXBase : public CRefCount {
 public:
  uint32_t m_LastResult = 0;
};
