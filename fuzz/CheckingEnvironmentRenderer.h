#pragma once
// An environment renderer for fuzz targets: draws nothing, answers a chosen
// view test, and traps when a particle's texture rectangle leaves the atlas
// or, while the inputs were sane, when a particle is not finite.
#include <cmath>

#include "environment/EnvironmentRenderer.h"
#include "render/TLPipeline.h"

class CCheckingEnvironmentRenderer : public IEnvironmentRenderer {
 public:
  int ClassifyBounds(const SBoundingVolume&) override { return view; }
  bool DrawParticles(bool, const SParticle* particles, int count) override {
    if (count < 0) __builtin_trap();
    for (int i = 0; i < count; ++i) {
      const SParticle& p = particles[i];
      if (!(p.u0 >= 0 && p.u1 <= 1 && p.v1 >= 0 && p.v0 <= 1)) __builtin_trap();
      if (sane && !(std::isfinite(p.centre.x) && std::isfinite(p.centre.y) && std::isfinite(p.centre.z) &&
                    std::isfinite(p.size)))
        __builtin_trap();
    }
    return true;
  }
  Vec3 CameraPosition() override { return {0, 0, 50}; }
  ITLPipeline& Pipeline() override { return *GetTLPipeline(); }
  const float* WorldToClip() override { return matrix; }
  bool DrawTLIndexed(STLVertex*, int, const uint16_t*, int) override { return true; }

  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int view = 0;
  bool sane = true;
};

// Whether each of the n values lies within ±limit (NaN does not).
inline bool SaneValues(const float* values, int n, float limit) {
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(values[i]) <= limit)) return false;
  return true;
}
