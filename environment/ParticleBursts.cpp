#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupBurstParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
