/*
 * Turns plain numbers about units into bands, chances, tick counts, masks and levels, without
 * touching a unit. AttackBand, HitChance and NaturalDamage draw from the shared generator
 * g_IsaacState, and only on some paths, so adding, dropping or reordering a draw shifts the later
 * results of whatever else uses it. BodyPartOfDraw takes a value its caller has drawn. Many range
 * tests are written as a negated comparison so that NaN falls into the rejected case.
 */
#include "objects/UnitServerRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/Isaac.h"
#include "platform/Crt.h"

namespace {

constexpr float kPi = 3.14159265f;

// n + 1 for a modulo of round(x) + 1, at least 1 so that no draw divides by 0.
uint32_t ModuloOfRounded(float x) {
  // Widened to 64 bits so that adding 1 cannot overflow. An x of 7.4 gives 8, hence remainders 0
  // to 7.
  const int64_t n = int64_t(plat::RoundToInt(x)) + 1;
  return n < 1 ? 1u : uint32_t(std::min<int64_t>(n, 0xFFFFFFFFll));
}

}  // namespace

int32_t BodyPartOfDraw(uint32_t u) {
  static constexpr int32_t kSlots[20] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};
  // A part's share is its number of slots: u = 28 leaves 8, which is part 2.
  return kSlots[u % 20];
}

SAttackBand AttackBand(float F, float H, float T, float G, int32_t part) {
  SAttackBand out;
  // The target's foot is above the attacker's top, so there is no overlap to aim in and no draw: F
  // 0, H 2, T 3 give d = 1.
  if (F + H < T) {
    out.band = kBandHigh;
    out.d = T - (F + H);
    return out;
  }
  if (F > T + G) {
    out.band = kBandLow;
    out.d = (T + G) - F;
    return out;
  }
  // From here on the two height ranges overlap or touch; the part then narrows the aim to a slice
  // of the target's height.
  const float low = std::max(F, T), high = std::min(F + H, T + G);
  float aimLow = low, aimHigh = high;
  if (part == 0) {
    aimLow = std::max(low, T + 0.8f * G);
  } else if (part == 4 || part == 5) {
    aimHigh = std::min(high, T + 0.4f * G);
  } else {
    aimLow = std::max(low, T + 0.4f * G);
    aimHigh = std::min(high, T + 0.8f * G);
  }
  int32_t n = plat::RoundToInt((aimHigh - aimLow) * 100.0f);
  // The slice lies outside the overlap or is thinner than a step of 0.01, so the aim falls back to
  // the whole overlap.
  if (n <= 0) {
    aimLow = low;
    n = plat::RoundToInt((high - low) * 100.0f);
  }
  float j = low;
  if (n > 0) {
    const uint32_t u = RandomUpTo(g_IsaacState, uint32_t(n - 1));
    // With F and T 0, H and G 2 and part 0, the slice is 1.6 to 2.0 and n is 40. A draw of 10 aims
    // at 1.7, which is the high band with d = 0.3.
    j = aimLow + 0.01f * float(u);
  }
  if (j >= F && j <= F + 0.4f * H)
    out.band = kBandLow;
  else if (j > F + 0.8f * H)
    out.band = kBandHigh;
  else
    out.band = kBandMiddle;
  out.d = j - (F + 0.7f * H);
  return out;
}

uint32_t DistantBand(float d, float e) {
  // The limits are the tangent of 60 degrees: d 9 at e 5 is 1.8, so high.
  const float slope = d / e;
  if (slope > 1.73205f) return kBandHigh;
  if (slope < -1.73205f) return kBandLow;
  return kBandMiddle;
}

float HitChance(const SUnitAttackStats& attacker, const SUnitAttackStats& defender, float distance, float defenderSize,
                bool backstab) {
  float r = 0;
  if (attacker.spread > 0) {
    const uint32_t u = IsaacNext(g_IsaacState);
    // With spread 10 the modulo is 11, so r runs from -11 to 9 in steps of 2.
    r = 2.0f * float(u % ModuloOfRounded(attacker.spread)) - (attacker.spread + 1.0f);
  }
  // Distance 20 against size 2 costs 1 point. The result has no upper limit here.
  float chance = float(attacker.attack) + r - distance / (10.0f * std::max(0.01f, defenderSize));
  if (!backstab) chance += attacker.weight / (20.0f * std::max(0.01f, defender.weight));
  return chance >= 0 ? chance : 0.0f;  // NaN too
}

float CalledShotChance(float chance, int32_t part) {
  if (part == 0)
    chance -= 25.0f;
  else if (part >= 2 && part <= 5)
    chance -= 10.0f;
  return chance >= 0 ? chance : 0.0f;
}

int32_t PlanningHorizon(float turnStep) {
  if (!(turnStep > 0) || !std::isfinite(turnStep)) return 3;
  const float turns = kPi / turnStep;
  // Caught before rounding, so a tiny step cannot overflow the integer. A step of 0.1 gives 31 + 3
  // = 34.
  if (!(turns < 253.0f)) return 256;
  return std::min(256, plat::RoundToInt(turns) + 3);
}

bool CanTurnWithin(float angle, float turnStep, int32_t i) {
  if (!(turnStep > 0) || !std::isfinite(turnStep)) return false;
  const float q = angle / turnStep;
  if (!(q < 1e9f)) return false;
  // Angle 1.0 with step 0.3 needs 4 ticks; even angle 0 needs 1.
  return i >= plat::TruncToInt(q) + 1;
}

float HeadingAngle(const Vec3& forward, const Vec3& offset) {
  float a = std::atan2(offset.y, offset.x) - std::atan2(forward.y, forward.x);
  a = std::fabs(a);
  // Headings of 3.0 and -3.0 differ by 6.0 but lie only about 0.28 apart across the wrap.
  if (a > kPi) a = 2.0f * kPi - a;
  return a;
}

int32_t RecoveryTicks(float attackSpeed, float value) {
  const float factor = attackSpeed == 0 ? 0.0f : 15.0f / attackSpeed;
  const float ticks = factor * value;
  if (!(ticks > 0)) return 0;  // NaN too
  // Compared as a float before rounding, so a huge product is capped. Speed 30 and value 40 give
  // 20 ticks.
  return ticks >= float(kMaxActionTicks) ? kMaxActionTicks : plat::RoundToInt(ticks);
}

int32_t UseTicks(float attackSpeed, uint32_t value14) { return RecoveryTicks(attackSpeed, float(value14)); }

// The range check also keeps the shift count valid; class 3 gives 8.
uint32_t WeaponBit(int32_t weaponClass) { return weaponClass >= 0 && weaponClass <= 6 ? 1u << weaponClass : 0u; }

uint32_t ModeBits(int32_t mode, bool alert, bool humanoid) {
  // Walk, sneak and crawl are the values 1, 2 and 3 of one two-bit field, so crawl contains the
  // bits of both others.
  switch (mode) {
    case kModeCrawl: return 0x30000;
    case kModeSneak: return 0x20000;
    case kModeWalk: return alert || !humanoid ? 0x10000 : 0;
    case kModeHold: return 0x8000;
    default: return 0;
  }
}

uint32_t TurnBits(int32_t mode, bool alert, bool humanoid) {
  // These are steps of 0x400000 from 1 to 5, not independent bits.
  switch (mode) {
    case kModeCrawl: return 0x1000000;
    case kModeSneak: return 0xc00000;
    case kModeHold: return 0x1400000;
    default: return alert || !humanoid ? 0x800000 : 0x400000;
  }
}

int32_t HitDirection(const Vec3& v, const Vec3& forward, const Vec3& axisX) {
  const float a = v.x * forward.x + v.y * forward.y + v.z * forward.z;
  const float g = -(v.x * axisX.x + v.y * axisX.y + v.z * axisX.z);
  // Only the larger component decides, so v needs no normalising. A tie goes to the sides, and a
  // zero v answers kHitRight.
  if (std::fabs(g) < std::fabs(a)) return a > 0 ? kHitFront : kHitBack;
  return g > 0 ? kHitLeft : kHitRight;
}

int32_t MoveLayerClass(float m, float v) {
  // Radius is tested first; height alone decides at 0.85 and below, where height 1.2 is already
  // class 3.
  if (m > 1.5f) return 7;
  if (m > 0.85f) return v > 1.7f ? 6 : 5;
  if (v < 0.6f) return 1;
  if (v < 1.2f) return 2;
  if (v < 1.9f) return 3;
  return 4;
}

float NoiseOfMode(int32_t mode) {
  switch (mode) {
    // Crawling is louder than sneaking here, though VisibilityOfMode makes it harder to see.
    case kModeCrawl: return 0.4f;
    case kModeSneak: return 0.2f;
    case kModeRun: return 2.0f;
    default: return 1.0f;
  }
}

float VisibilityOfMode(int32_t mode) {
  switch (mode) {
    case kModeCrawl: return 0.5f;
    case kModeSneak: return 0.75f;
    default: return 1.0f;
  }
}

int32_t SenseMaskOfSpeed(float factor) {
  if (factor > 1.2f) return 0;
  if (factor > 0.6f) return 1;
  if (factor > 0.3f) return 3;
  if (factor > 0.15f) return 7;
  // Slower bands add one low bit at a time; NaN also ends here.
  return 15;
}

int32_t LevelOfExperience(float experience, float modifier, float logBase) {
  const double x = experience >= 1.0f ? double(experience) : 1.0;
  // Experience 1000 with modifier 10 and base 10 gives 2; experience below the modifier gives a
  // negative level when the base is above 1.
  const double q = std::log(x / double(modifier)) / std::log(double(logBase));
  if (!std::isfinite(q)) return 0;
  const int32_t level = plat::RoundToInt(q);
  return level == INT32_MIN ? 0 : level;
}

float NaturalDamage(float minimum, float spread) {
  if (spread == 0) return minimum;
  const uint32_t u = IsaacNext(g_IsaacState);
  // Minimum 2 and spread 0.5 give modulo 51, so 2.00 to 2.50 in steps of 0.01.
  return minimum + float(u % ModuloOfRounded(spread * 100.0f)) * 0.01f;
}
