#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupColumnParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
