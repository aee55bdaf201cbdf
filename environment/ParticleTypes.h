#pragma once
// The emitter types: per type id its atlas, its flags on top of emitting,
// whether it draws additively, and the family operation that sets its
// parameters, operations and sources.
#include <cstdint>

#include "foundation/Vector.h"

class CParticle;
struct SSingleParticle;

struct SParticleType {
  const char* atlas;
  uint32_t flags;
  int32_t additive;
  void (*setup)(CParticle& emitter);
};

// The type of the id, or null outside the table.
const SParticleType* FindParticleType(int32_t id);

// The families; each sets up the ids of its own file.
void SetupSmokeParticle(CParticle& emitter);
void SetupBurstParticle(CParticle& emitter);
void SetupAuraParticle(CParticle& emitter);
void SetupSplashParticle(CParticle& emitter);
void SetupMarkerParticle(CParticle& emitter);
void SetupCastingParticle(CParticle& emitter);
void SetupColumnParticle(CParticle& emitter);

// A type's parameters; what a type leaves out keeps the value of a new emitter.
struct SParticleParams {
  int32_t chance = 100;
  int32_t count = 0;
  float spacing = 1000.0f;
  int32_t max = 500;
  int32_t frames = 16;
  int32_t frameTime = 10000;
  int32_t life = -1;
  float size = 1.0f;
  float growth = 0;
  float damping = 0;
  Vec3 spreadMin = {0, 0, 0};
  Vec3 spreadMax = {0, 0, 0};
};
void ApplyParticleParams(CParticle& emitter, const SParticleParams& params);

// The common rule: life falls and ends the particle at 0; the frame timer
// falls and at 0 the frame grows (ending the particle at the frame count)
// and the timer reloads. 0 when the particle ends.
int ParticleLifeAndFrames(CParticle& emitter, SSingleParticle& particle);
// The frame rule alone.
int ParticleFrames(CParticle& emitter, SSingleParticle& particle);
