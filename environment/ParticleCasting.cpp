#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupCastingParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
