#include "environment/Particle.h"
#include "environment/ParticleTypes.h"

void SetupMarkerParticle(CParticle& emitter) { SetupPlainParticle(emitter); }
