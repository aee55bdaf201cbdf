#pragma once
// One attack, as the attacker's unit server fills it and hands it to the
// victim (directly or inside a missile). The damage of type t is
// damage x damageShare[t]. Stored raw in saves and missiles: 60 bytes.
#include <cstddef>
#include <cstdint>

constexpr int kDamageTypes = 7;  // 0 impaling ... 6 general

// The hit result of an attack that hit, and of one that missed; any value in
// between means the hit has not been rolled yet.
constexpr float kHitRolled = 3.4028235e38f;

struct SAttackInfo {
  float damageShare[kDamageTypes];
  int32_t weaponState;  // the weapon's state value; 0 for natural attacks
  float hitResult;      // +-kHitRolled once rolled
  float damage;
  float factor;         // scales the armour that the damage meets
  int32_t bodyPart;     // 0-5, or 6 for the whole body
  int32_t noReaction;   // non-zero: the victim shows no hit reaction
  float backstabPower;  // 1.0 no backstab; above 1 it multiplies what passes
  uint8_t calledShot;   // 1 when the order named the body part
  uint8_t padding[3];

  // The lethal record: every share 1, hit and damage 3.4e36, the whole body.
  void Init();
  // The thermal, chemical or electrical share is not 0.
  bool HasElementalDamage() const { return damageShare[3] != 0 || damageShare[4] != 0 || damageShare[5] != 0; }
  bool IsRolled() const { return !(hitResult < kHitRolled && hitResult > -kHitRolled); }
};
using SUnitAttack = SAttackInfo;
static_assert(sizeof(SAttackInfo) == 60);
static_assert(offsetof(SAttackInfo, weaponState) == 28 && offsetof(SAttackInfo, hitResult) == 32 &&
              offsetof(SAttackInfo, damage) == 36 && offsetof(SAttackInfo, factor) == 40 &&
              offsetof(SAttackInfo, bodyPart) == 44 && offsetof(SAttackInfo, noReaction) == 48 &&
              offsetof(SAttackInfo, backstabPower) == 52 && offsetof(SAttackInfo, calledShot) == 56);
