#pragma once
// One attack, as the attacker's unit server fills it and hands it to the
// victim. The damage of type t is total x damageShare[t].
#include <cstddef>
#include <cstdint>

constexpr int kDamageTypes = 7;  // 0 impaling ... 6 general

struct SAttackInfo {
  float damageShare[kDamageTypes];
  float reserved1;
  float bound;
  float total;
  float armourFactor;
  int32_t bodyPart;  // 0-5, or 6 for the whole body
  int32_t reserved2;
  float power;  // backstab multiplier, only above 1
  int32_t reserved3;

  void Init();
  // The thermal, chemical or electrical share is not 0.
  bool HasElementalDamage() const { return damageShare[3] != 0 || damageShare[4] != 0 || damageShare[5] != 0; }
};
static_assert(sizeof(SAttackInfo) == 60);
static_assert(offsetof(SAttackInfo, total) == 36 && offsetof(SAttackInfo, bodyPart) == 44);
