#pragma once
// The number rules of the unit server that need no unit: body-part draws,
// height bands, the hit chance, planning horizons, times, animation masks,
// hit directions, movement layers and sense factors. The unit server applies
// them to its unit; tests check them on their own.
#include <cstdint>

#include "foundation/Vector.h"
#include "objects/UnitServerRecords.h"

// Movement modes.
enum EMoveMode : int32_t { kModeCrawl = 0, kModeSneak = 1, kModeWalk = 2, kModeRun = 3, kModeHold = 4 };

// Height bands of an attack animation.
constexpr uint32_t kBandHigh = 0x1000000;
constexpr uint32_t kBandMiddle = 0x2000000;
constexpr uint32_t kBandLow = 0x3000000;

// Hit directions.
constexpr int32_t kHitFront = 0x800000;
constexpr int32_t kHitBack = 0x400000;
constexpr int32_t kHitLeft = 0xc00000;
constexpr int32_t kHitRight = 0x1000000;

// The body part of one of the 20 equal slots of an attack on any part (u the
// shared generator's next value): head 2, body 6, each hand and leg 3.
int32_t BodyPartOfDraw(uint32_t u);

// The height band of an attack from a unit with foot F and height H at a
// target with foot T and height G, aimed at a body part (0-5); the aim height
// in the overlap is drawn from the shared generator. D is signed: above the
// attacker positive, below negative, in the overlap the aim height less
// F + 0.7 H.
struct SAttackBand {
  uint32_t band = kBandMiddle;
  float d = 0;
};
SAttackBand AttackBand(float F, float H, float T, float G, int32_t part);
// The band of an attack from a distance e above 5: by the slope D / e.
uint32_t DistantBand(float d, float e);

// The hit chance of an attacker against a defender at a 3D distance; the
// spread draw takes the shared generator's next value when the attacker's
// spread is above 0. The defender's size and weight count as at least 0.01;
// never below 0, never NaN.
float HitChance(const SUnitAttackStats& attacker, const SUnitAttackStats& defender, float distance, float defenderSize,
                bool backstab);
// A called shot at a body part loses 25 at the head, 10 at hands and legs.
float CalledShotChance(float chance, int32_t part);

// The ticks a strike plan looks ahead: round(pi / step) + 3; 3 when the turn
// step is not above 0 or not finite (no turn is possible); at most 256.
int32_t PlanningHorizon(float turnStep);
// Whether a unit whose heading is off by the angle (0..pi) can face the
// target after i ticks of turning by the step.
bool CanTurnWithin(float angle, float turnStep, int32_t i);
// The angle between a heading vector and an offset in the ground plane,
// folded into 0..pi.
float HeadingAngle(const Vec3& forward, const Vec3& offset);

// A bound on every time the rules compute, so that tick sums stay in range.
constexpr int32_t kMaxActionTicks = 1 << 24;
// round(15 / attack speed x value); 0 when the attack speed is 0, and kept
// to 0 ... kMaxActionTicks.
int32_t RecoveryTicks(float attackSpeed, float value);
// The use time of a spell: its value 14 is an unsigned 32-bit integer.
int32_t UseTicks(float attackSpeed, uint32_t value14);

// Requirement-mask bits.
uint32_t WeaponBit(int32_t weaponClass);
uint32_t ModeBits(int32_t mode, bool alert, bool humanoid);
uint32_t TurnBits(int32_t mode, bool alert, bool humanoid);

// The direction an attacker stands in: v from the unit to the attacker, F
// the unit's forward direction, X its X axis.
int32_t HitDirection(const Vec3& v, const Vec3& forward, const Vec3& axisX);

// The movement-layer class of a body radius m and height v.
int32_t MoveLayerClass(float m, float v);

// Sense values of a movement mode.
float NoiseOfMode(int32_t mode);
float VisibilityOfMode(int32_t mode);
// The sense-update mask of a walking unit's movement factor.
int32_t SenseMaskOfSpeed(float factor);

// A level from experience: round(ln(experience / modifier) / ln(base));
// experience below 1 counts as 1; 0 when the quotient is not finite.
int32_t LevelOfExperience(float experience, float modifier, float logBase);

// The natural damage of an attack: minimum + (u mod (round(spread x 100) + 1))
// x 0.01 with u the shared generator's next value; the minimum without spread.
float NaturalDamage(float minimum, float spread);

// Whether a value is an unset point's x.
inline bool IsUnsetPoint(float x) { return x == kUnsetPoint; }
// The squared horizontal distance of two points.
inline float Dist2D2(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
inline float Dist3D2(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
