#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupSplashParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
