#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupAuraParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
