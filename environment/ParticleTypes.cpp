/*
 * Maps a particle type id to its atlas, flags, blending and setup function, and holds the steps
 * that the setups and update functions share. A type is found with FindParticleType; its setup
 * function then fills the emitter through ApplyParticleParams and adds its own operations and
 * sources. ParticleFrames and ParticleLifeAndFrames advance one particle by one step and return 0
 * when it has ended, the same convention the families' own update functions follow. The table is
 * found by position alone, so a row that is moved or left out shifts every id after it.
 */
#include "environment/ParticleTypes.h"

#include "environment/Particle.h"

namespace {

// Indexed by id - 0x2000.
const SParticleType kTypes[kParticleTypeCount] = {
    {"FireSmoke", 0x01, 0, SetupSmokeParticle},        // 0x2000
    {"TendriSmoke", 0x01, 0, SetupSmokeParticle},      // 0x2001
    {"Explosion", 0x01, 0, SetupBurstParticle},        // 0x2002
    {"TendriSmoke", 0x01, 0, SetupSmokeParticle},      // 0x2003
    {"TendriSmoke", 0x01, 0, SetupSmokeParticle},      // 0x2004
    {"Vulkan", 0x01, 0, SetupSmokeParticle},           // 0x2005
    {"Healing", 0x03, 1, SetupAuraParticle},           // 0x2006
    {"PoisonCloud", 0x01, 0, SetupSmokeParticle},      // 0x2007
    {"PoisonCloud", 0x01, 0, SetupSmokeParticle},      // 0x2008
    {"Fireworks", 0x01, 1, SetupBurstParticle},        // 0x2009
    {"Tornado", 0x01, 0, SetupColumnParticle},         // 0x200A
    {"FireSmoke", 0x03, 0, SetupAuraParticle},         // 0x200B
    {"AcidRay", 0x01, 0, SetupAuraParticle},           // 0x200C
    {"Banshee", 0x03, 0, SetupAuraParticle},           // 0x200D
    {"ChangeHero", 0x01, 0, SetupBurstParticle},       // 0x200E
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x200F
    {"TendriSmoke", 0x01, 0, SetupSmokeParticle},      // 0x2010
    {"FireArrowSmoke", 0x01, 0, SetupSmokeParticle},   // 0x2011
    {"AcidRay", 0x01, 0, SetupSmokeParticle},          // 0x2012
    {"Stench", 0x03, 0, SetupSmokeParticle},           // 0x2013
    {"Link", 0x01, 0, SetupMarkerParticle},            // 0x2014
    {"ProtectionA", 0x03, 1, SetupAuraParticle},       // 0x2015
    {"ProtectionE", 0x03, 1, SetupAuraParticle},       // 0x2016
    {"ProtectionF", 0x03, 1, SetupAuraParticle},       // 0x2017
    {"ClayRing", 0x01, 1, SetupBurstParticle},         // 0x2018
    {"Teleport", 0x01, 0, SetupColumnParticle},        // 0x2019
    {"AntiMagic", 0x03, 1, SetupAuraParticle},         // 0x201A
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x201B
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x201C
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x201D
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x201E
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x201F
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2020
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2021
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2022
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2023
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2024
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2025
    {"Stun", 0x03, 0, SetupMarkerParticle},            // 0x2026
    {"FireSmoke", 0x13, 0, SetupCastingParticle},      // 0x2027
    {"Casting8", 0x13, 0, SetupCastingParticle},       // 0x2028
    {"Casting7", 0x13, 0, SetupCastingParticle},       // 0x2029
    {"Casting4", 0x13, 1, SetupCastingParticle},       // 0x202A
    {"Casting2", 0x03, 0, SetupCastingParticle},       // 0x202B
    {"Casting3", 0x03, 0, SetupCastingParticle},       // 0x202C
    {"Casting6", 0x03, 0, SetupCastingParticle},       // 0x202D
    {"Casting1", 0x03, 0, SetupCastingParticle},       // 0x202E
    {"Teleport", 0x03, 0, SetupCastingParticle},       // 0x202F
    {"TendriLight", 0x01, 1, SetupBurstParticle},      // 0x2030
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2031
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2032
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2033
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2034
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2035
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2036
    {"RainSnow", 0x13, 0, SetupSplashParticle},        // 0x2037
    {"ZoneExit", 0x21, 0, SetupSplashParticle},        // 0x2038
    {"ShapeChange", 0x09, 0, SetupColumnParticle},     // 0x2039
    {"ShapeChange", 0x09, 0, SetupColumnParticle},     // 0x203A
    {"ShapeChange", 0x09, 0, SetupColumnParticle},     // 0x203B
    {"Bag", 0x03, 0, SetupColumnParticle},             // 0x203C
    {"Casting6", 0x01, 0, SetupMarkerParticle},        // 0x203D
    {"Teleport", 0x01, 1, SetupColumnParticle},        // 0x203E
    {"Casting2", 0x03, 0, SetupCastingParticle},       // 0x203F
    {"Casting1", 0x03, 0, SetupCastingParticle},       // 0x2040
    {"FireArrowSmoke", 0x13, 0, SetupMarkerParticle},  // 0x2041
    {"AcidRay", 0x13, 0, SetupMarkerParticle},         // 0x2042
    {"Casting6", 0x13, 1, SetupMarkerParticle},        // 0x2043
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x2044
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x2045
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x2046
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x2047
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x2048
    {"Link", 0x13, 1, SetupMarkerParticle},            // 0x2049
    {"VisionFog", 0x03, 1, SetupSplashParticle},       // 0x204A
    {"VisionFog", 0x03, 1, SetupSplashParticle},       // 0x204B
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x204C
    {"Stun", 0x13, 1, SetupMarkerParticle},            // 0x204D
    {"RikArrowSmoke", 0x01, 0, SetupSmokeParticle},    // 0x204E
    {"Healing", 0x13, 1, SetupMarkerParticle},         // 0x204F
    {"Tornado", 0x13, 0, SetupColumnParticle},         // 0x2050
    {"ZoneExit", 0x13, 0, SetupSplashParticle},        // 0x2051
    {"ChangeHero", 0x01, 0, SetupBurstParticle},       // 0x2052
};

}  // namespace

// The row is the id's distance from the first type: 0x2038 gives row 0x38, the "ZoneExit" entry.
// The range test has to come first, because the subtraction is used directly as an array index.
const SParticleType* FindParticleType(int32_t id) {
  if (id < kParticleFirstType || id > kParticleLastType) return nullptr;
  return &kTypes[id - kParticleFirstType];
}

// Overwrites all twelve fields on each call, also those the caller did not name, which take the
// defaults of SParticleParams: {.count = 10, .max = 600} also sets a frameTime of 10000 and a life
// of -1. A setup function must therefore call it before it adjusts one of these fields by hand.
// Sources, attachment part, extents and operations are not touched.
void ApplyParticleParams(CParticle& emitter, const SParticleParams& params) {
  emitter.emitChance = params.chance;
  emitter.emitCount = params.count;
  emitter.trailSpacing = params.spacing;
  emitter.maxParticles = params.max;
  emitter.frameCount = params.frames;
  emitter.frameTime = params.frameTime;
  emitter.particleLife = params.life;
  emitter.baseSize = params.size;
  emitter.growth = params.growth;
  emitter.damping = params.damping;
  emitter.spreadMin = params.spreadMin;
  emitter.spreadMax = params.spreadMax;
}

// One step of the animation. With frameTimer and frameTime both 3, two calls only count down and
// the third moves to the next frame. A timer that starts at 0 or 1 moves on at the first call.
int ParticleFrames(CParticle& emitter, SSingleParticle& p) {
  if (--p.frameTimer > 0) return 1;
  // The frame is raised before the test, so with 16 frames the last one shown is 15, and the ended
  // particle is left holding 16.
  if (++p.frame >= emitter.frameCount) return 0;
  // The timer is reloaded from the emitter, not the particle, so a changed frameTime takes effect
  // at each particle's next frame.
  p.frameTimer = emitter.frameTime;
  return 1;
}

// Life is tested first, and a particle that ends there has its frame and timer left alone. A life
// of 6 survives five calls and ends on the sixth. The default life of -1 would end at the first
// call, so a type using this function needs a positive life.
int ParticleLifeAndFrames(CParticle& emitter, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  return ParticleFrames(emitter, p);
}
