#pragma once
// The emitter types: per type id its atlas, its flags on top of emitting,
// whether it draws additively, and the family operation that sets its
// parameters, operations and sources.
#include <cstdint>

class CParticle;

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

// A plain emitter: particles of the base size that live particleLife steps.
// Families start from it for types whose own operations are still to come.
void SetupPlainParticle(CParticle& emitter);
