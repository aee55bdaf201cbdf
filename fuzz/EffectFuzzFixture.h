#pragma once
// What the effect fuzz targets share: one effect manager for the process and
// effects of every kind made through it.
#include <cstdint>
#include <iterator>

#include "environment/Particle.h"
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

// An effect for a seed: particles, walls and arrows name an emitter the
// particle system knows, as every one the game makes does.
inline CEffect* MakeSeed(int32_t kind) {
  CEffect* effect = Make(kind);
  if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) particle->m_Type = kParticleFirstType;
  if (auto* arrow = dynamic_cast<CEffectArrow*>(effect)) arrow->m_ParticleType = kParticleFirstType;
  return effect;
}

}  // namespace effectfuzz
