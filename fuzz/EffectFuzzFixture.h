#pragma once
// What the effect fuzz targets share: one effect manager for the process and
// effects of every kind made through it.
#include <cstdint>
#include <iterator>

#include "rules/Effect.h"

namespace effectfuzz {

inline constexpr int32_t kKinds[] = {72, 73, 74, 75, 77, 78, 90, 91, 94, 99, 101};

inline CEffectManager& Manager() {
  static CEffectManager* manager = [] {
    auto* m = new CEffectManager;
    m->Create();
    return m;
  }();
  return *manager;
}

inline CEffect* Make(int32_t kind) { return dynamic_cast<CEffect*>(Manager().CreateObject(kind, kKeyNone)); }

}  // namespace effectfuzz
