#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupSmokeParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
