// The unit server's hits and damage: the attack record, the hit roll, a hit
// received, death, the alarm acknowledgements and the per-step routine.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "ai/AIMap.h"
#include "ai/AISenses.h"
#include "ai/AISettings.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "net/Player.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "world/GameSession.h"
#include "rules/Effect.h"
#include "world/WorldServer.h"

namespace {

// The class id is compared before the static cast, so a null object or one of another class comes
// back as null. Callers here test only the result.
CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
}

// An array with no non-zero entry also gives 0, so that result cannot be told apart from a hit on
// the first damage type.
int32_t FirstNonZero(const float values[kDamageTypes]) {
  for (int i = 0; i < kDamageTypes; ++i)
    if (values[i] != 0) return i;
  return 0;
}

// Parts 0 to 5 are single body parts and 6 stands for all of them. OnActionEvent relies on the
// same 6 when it drops an aimed part. Other values are logged as "xz".
const char* PartText(int32_t part) {
  static const char* const kTexts[] = {"Head!", "Body", "LHand", "RHand", "LLeg", "RLeg", "all"};
  return part >= 0 && part <= 6 ? kTexts[part] : "xz";
}

// An attack or defence value as an int; a value that is not a finite number
// counts as 0 (a clamp lets a NaN through, and its cast is undefined).
int32_t AttackValue(float value) {
  // The fraction is cut toward zero, so 3.9 gives 3 and -3.9 gives -3. The bounds of one billion
  // keep the cast inside the range of int32_t.
  return std::isfinite(value) ? int32_t(std::trunc(std::clamp(value, -1e9f, 1e9f))) : 0;
}

int32_t InvulnerabilityOf(const CUnit* unit) { return unit && unit->player ? unit->player->invulnerability : 0; }

}  // namespace

int32_t CUnitServer::PlayerInvulnerability() const { return InvulnerabilityOf(owner); }

// ---------------------------------------------------------------------------
// Attack statistics and the hit roll

int CUnitServer::GetAttackStats(void* out, int) {
  // The caller must pass a SUnitAttackStats behind the void pointer. It is reset first, so fields
  // that a branch below does not fill keep their defaults. The return is 0, with the output
  // untouched, when there is no output or owner.
  if (!out || !owner) return 0;
  SUnitAttackStats& stats = *static_cast<SUnitAttackStats*>(out);
  stats = SUnitAttackStats{};
  CItem* weapon = WeaponInHand();
  const float scale = EffectScaleSmall(owner, 1.0f);
  // Only a unit with a named key that holds a real CItemWeapon fights with the weapon's own
  // figures. Every other unit, even an armed one, takes the natural values below.
  if (IsNamedKey(owner->GetKey()) && weapon && weapon->GetClassId() == CItemWeapon::kClassId) {
    const auto* w = static_cast<const CItemWeapon*>(weapon);
    stats.weaponClass = weapon->GetWeaponClass();
    float damage[kDamageTypes];
    weapon->GetDamageByType(damage);
    stats.damageType = FirstNonZero(damage);
    stats.weight = weapon->m_Weight;
    stats.minDamage = w->m_MinDamage;
    // The item stores a minimum and a range, not a maximum: a minimum of 4 with a range of 3 gives
    // 7.
    stats.maxDamage = w->m_MinDamage + w->m_DamageRange;
    const float skill = params.GetWeaponSkill(stats.weaponClass, owner);
    // dynamic_cast turns a null record, or one of another type, into null, and both bonuses then
    // count as 0.
    const auto* shape = dynamic_cast<const SIDBWeaponShape*>(weapon->GetShapeRecord());
    const float attackBonus = shape ? float(shape->value22[0]) : 0.0f;
    const float defenceBonus = shape ? float(shape->value22[1]) : 0.0f;
    stats.attack = AttackValue(skill + attackBonus);
    stats.defence = AttackValue(skill + defenceBonus);
  } else {
    stats.minDamage = params.naturalDamageMin;
    stats.maxDamage = params.naturalDamageMin + params.naturalDamageRange;
    stats.attack = AttackValue(params.naturalAttack[0]);
    stats.defence = AttackValue(params.naturalAttack[1]);
    stats.weight = params.naturalAttack[2];
    // In this branch a held item supplies only its class and damage type. Damage, attack and
    // defence stay the natural ones set above.
    if (weapon) {
      stats.weaponClass = weapon->GetWeaponClass();
      float damage[kDamageTypes];
      weapon->GetDamageByType(damage);
      stats.damageType = FirstNonZero(damage);
    } else {
      stats.weaponClass = params.naturalAttackKind;
      const SUnitKind* kind = owner->GetKindRecord();
      stats.damageType = kind ? FirstNonZero(kind->damageShare) : 0;
    }
  }
  // These two weapon classes give no defence, whichever branch filled the value. It has to come
  // after both branches, or the skill or natural defence would remain.
  if (stats.weaponClass == 5 || stats.weaponClass == 6) stats.defence = 0;
  stats.minDamage *= scale;
  stats.maxDamage *= scale;
  stats.spread = params.naturalDamageRange;
  // Difficulty changes only units without a named key, and it works on the attack and defence
  // after they have become integers.
  if (!IsNamedKey(owner->GetKey())) ScaleByDifficulty(stats.attack, stats.defence, false);
  return 1;
}

bool CUnitServer::TestHit(SUnitAttack& record, CUnitServer& attacker, float* chanceOut) {
  float chance;
  if (record.HasElementalDamage()) {
    chance = kHitRolled;
  } else {
    // An alerted victim cannot be backstabbed. The power is lowered in the record itself, so the
    // defence test in ReceiveAttack and the log see the cancelled value too.
    if (requestedAlert) record.backstabPower = 1.0f;
    const bool backstab = record.backstabPower > 1.0f;
    SUnitAttackStats a, d;
    attacker.GetAttackStats(&a, 0);
    GetAttackStats(&d, 0);
    // Dist3D2 gives a squared distance, and HitChance is passed the plain one.
    const float distance = std::sqrt(Dist3D2(owner->m_Position, attacker.owner->m_Position));
    chance = HitChance(a, d, distance, owner->GetSize(), backstab);
    if (record.calledShot) chance = CalledShotChance(chance, record.bodyPart);
  }
  SUnitAttackStats d;
  GetAttackStats(&d, 0);
  const float defence = record.backstabPower > 1.0f ? 0.0f : float(d.defence);
  // A tie is a hit: with a defence of 30, a chance of 30 hits and 29.5 misses. A backstab faces a
  // defence of 0.
  const bool hit = defence <= chance;
  record.hitResult = hit ? kHitRolled : -kHitRolled;
  if (chanceOut) *chanceOut = chance;
  return hit;
}

// Only an attack order has a recovery time. The weapon's shape record supplies it, and without
// such a record the natural value is used, cut to a whole number.
int32_t CUnitServer::RecoveryTime() const {
  if (order.state != kCmdAttack) return 0;
  const CItem* weapon = WeaponInHand();
  const auto* shape = weapon ? dynamic_cast<const SIDBWeaponShape*>(weapon->GetShapeRecord()) : nullptr;
  const float r = shape ? float(shape->recovery) : std::trunc(params.naturalAttack[4]);
  return RecoveryTicks(params.rate, r);
}

// Fills strike.attack ahead of the blow, and OnActionEvent delivers it later. What is rolled here,
// such as the damage, is therefore fixed before the hit is tested.
void CUnitServer::PrepareAttack(CUnit* target, int32_t bodyPart, uint8_t calledShot) {
  // A backstab needs an attacker with a player, no ranged weapon and a target that passes
  // IsFacing. An alerted target rules it out just below.
  bool backstab = owner->HasPlayer() && !HasRangedWeapon() && target && owner->IsFacing(*target);
  if (const CUnitServer* other = target ? target->GetServer() : nullptr; other && other->requestedAlert)
    backstab = false;
  SUnitAttack& record = strike.attack;
  SUnitStrikePlan::ResetAttack(record);
  CItem* weapon = WeaponInHand();
  if (IsNamedKey(owner->GetKey()) && weapon) {
    weapon->GetDamageByType(record.damageShare);
    record.weaponState =
        weapon->GetClassId() == CItemWeapon::kClassId ? static_cast<CItemWeapon*>(weapon)->m_WeaponState : 0;
    // The draw is spread evenly around zero: 1 gives -4, 3 gives 0 and 5 gives 4.
    record.hitResult = float(2 * RandomOneTo(5) - 6);
    record.damage = weapon->RollDamage();
  } else {
    std::copy(std::begin(params.naturalDamageShare), std::end(params.naturalDamageShare), record.damageShare);
    record.weaponState = 0;
    // The difficulty factor applies only to units without a named key; a named unit fighting
    // without a weapon keeps its plain attack value.
    const float f = IsNamedKey(owner->GetKey()) ? 1.0f : g_AISettings.attack[DifficultyLevel()];
    record.hitResult = params.naturalAttack[0] * f;
    record.damage = NaturalDamage(params.naturalDamageMin, params.naturalDamageRange);
  }
  // Scaled after both branches, so weapon and natural damage get the same effect factor.
  record.damage = EffectScaleSmall(owner, record.damage);
  record.bodyPart = bodyPart;
  record.noReaction = 0;
  record.backstabPower = backstab ? params.BackstabMultiplier() : 1.0f;
  // Init replaces the whole record, including the damage and body part set above, so it must
  // follow them. The calledShot mark is written afterwards and survives.
  if (owner->HasPlayer() && InvulnerabilityOf(owner) >= 2) record.Init();
  record.calledShot = calledShot;
}

// Carries out the current order at the moment its action takes effect. An attack order stays in
// force so that blows can repeat, while the use, skill and quick item orders are cancelled once
// done.
void CUnitServer::OnActionEvent(int32_t bodyPart, uint8_t) {
  CMapObject* target = order.target.Get();
  switch (order.state) {
    case kCmdAttack: {
      if (!target) break;
      DeliverAttack(target, strike.attack);
      CUnit* victim = AsUnit(target);
      const CUnitServer* other = victim ? victim->GetServer() : nullptr;
      // Once the aimed part is no longer intact, the attack goes on against 6, the whole body. The
      // order is changed only if it still names this part, so an aim chosen in the meantime is
      // kept.
      if (other && bodyPart >= 0 && bodyPart < 6 && other->params.parts[bodyPart].state != kPartIntact &&
          order.param == bodyPart)
        order.param = 6;
      break;
    }
    case kCmdUseAt:
    case kCmdUseOn:
      ExecuteUse();
      CancelOrder();
      break;
    case kCmdObjectAction:
      UseSkill(target);
      CancelOrder();
      break;
    case kCmdQuickItem:
      UseQuickItem();
      CancelOrder();
      break;
    default: break;
  }
}

void CUnitServer::DeliverAttack(CMapObject* target, const SUnitAttack& record) {
  // ReceiveAttack takes a writable record and TestHit overwrites its hitResult and perhaps its
  // backstabPower. The copy keeps the caller's record as it was prepared.
  SUnitAttack copy = record;
  if (HasRangedWeapon()) {
    // The arrow carries the record and delivers it on arrival; no missile,
    // no attack.
    CWorldServer* world = ServerWorld();
    if (auto* missile =
            world ? dynamic_cast<CEffectArrowFigure*>(MakeEffect(*world, CEffectArrowFigure::kClassId)) : nullptr) {
      missile->SetPosition(owner->GetEyePoint());
      missile->SetTarget(target->GetKey());
      missile->m_Shooter = owner->GetKey();
      missile->m_FromHand = 1;
      missile->m_Attack = copy;
      world->RegisterObject(missile);
    }
  } else if (CUnit* victim = AsUnit(target)) {
    if (CUnitServer* other = victim->GetServer()) other->ReceiveAttack(&copy, owner, owner);
  } else {
    target->ReceiveAttack(&copy, owner, owner);
  }
  // The weapon's spell is cast right after the delivery, whatever the hit test gave, and with a
  // ranged weapon it does not wait for the arrow to arrive.
  CastWeaponSpell(target);
  // A backstab, whose power differs from 1, makes no noise here.
  if (record.backstabPower == 1.0f) MakeNoise(2.0f);
}

namespace {

// The spell an item casts on a hit, when its charge pays for it.
CSpell* ChargedHitSpell(CItem* item) {
  CSpell* spell = item ? item->GetSpell() : nullptr;
  if (!spell || !(spell->m_SpellFlags & CUnitServer::kCastOnHit)) return nullptr;
  // A charge equal to the mana cost is enough.
  return item->m_Charge >= spell->m_ManaCost ? spell : nullptr;
}

}  // namespace

void CUnitServer::CastWeaponSpell(CMapObject* target) {
  CItem* weapon = WeaponInHand();
  CSpell* spell = ChargedHitSpell(weapon);
  CWorldServer* world = ServerWorld();
  if (!spell || !world || !target) return;
  ConsumeCharge(weapon, spell->m_ManaCost);
  world->CastSpell(spell, owner, owner->m_Position, target, target->m_Position, 0);
}

// Called twice per blow that gets through: with true before the damage, when all but healing
// spells fire, and with false from OnDamaged if the unit lives, when only healing fires.
void CUnitServer::CastArmourSpells(bool onHit) {
  CWorldServer* world = ServerWorld();
  if (!world || !owner) return;
  for (int slot = 0; slot < CUnit::kEquipmentSlots; ++slot) {
    CSpell* spell = ChargedHitSpell(owner->equipment[size_t(slot)].Get());
    // Healing fires only once the unit has survived the damage.
    if (!spell || (spell->GetPrototypeIndex() == kHealingPrototype) == onHit) continue;
    world->CastSpell(spell, owner, owner->m_Position, owner, owner->m_Position, 0);
  }
}

// ---------------------------------------------------------------------------
// Receiving attacks

int CUnitServer::ReceiveAttack(void* a, void* b, void* c) {
  if (!a || !owner) return 0;
  SUnitAttack& record = *static_cast<SUnitAttack*>(a);
  CUnit* attacker = static_cast<CUnit*>(b);
  CMapObject* attackerObject = static_cast<CMapObject*>(c);
  CUnitServer* attackerHalf = attacker ? attacker->GetServer() : nullptr;
  // Both states are read before any damage, because the blow can change them. They decide whether
  // this is a fresh death and whether the victim earns experience for its killer.
  const bool wasDead = owner->IsDead() != 0;
  const bool hadPlayer = owner->HasPlayer();
  // The log tells the chance the roll met; the roll leaves only a hit or a
  // miss marker in the record.
  float chance = record.hitResult;
  // A record already rolled keeps its result, and without an attacker's half there is nothing to
  // roll against, so hitResult is then used as it came.
  if (!record.IsRolled() && attackerHalf) TestHit(record, *attackerHalf, &chance);
  if (!wasDead) {
    if (CWorldServer* world = ServerWorld()) world->ActivateObject(owner);
    if (IsLogChannelShown(kLogAI)) {
      std::ostream& log = LogChannel(kLogAI);
      log << "Unit " << owner->GetKey() << " was attacked by ";
      if (attacker)
        log << attacker->GetKey();
      else
        log << "xz";
      log << " skill=";
      if (chance >= kHitRolled)
        log << "hit";
      else if (chance <= -kHitRolled)
        log << "missed";
      else
        log << chance;
      log << " damage=" << record.damage;
      if (record.backstabPower > 1.0f) log << " backstab with power=" << record.backstabPower;
      if (record.calledShot) log << " called shot";
      log << " destHL=" << PartText(record.bodyPart) << std::endl;
    }
  }
  // The exits for immunity come after the roll, the waking of the unit and the log line, so such
  // attacks still show in the log. They skip damage, spells and hostility alike.
  if (hadPlayer && InvulnerabilityOf(owner) > 0) return 0;
  const CUnit* attackerUnit = AsUnit(attackerObject);
  // Units of different players cannot hurt each other. Attackers without a player, and units of
  // the same player, pass this test.
  if (hadPlayer && attackerUnit && attackerUnit->player && attackerUnit->player != owner->player) return 0;
  SUnitAttackStats stats;
  GetAttackStats(&stats, 0);
  const float defence = record.backstabPower > 1.0f ? 0.0f : float(stats.defence);
  SMapObjectParams* derived = Derived();
  // A missed roll left a negative marker, which cannot reach a defence of 0 or more. A record that
  // was not rolled is compared by its own hitResult.
  if (defence <= record.hitResult && derived) {
    params.flags |= 0x10;
    owner->MarkChanged(4);
    CastArmourSpells(true);
    CItem* weapon = attackerHalf ? attackerHalf->WeaponInHand() : nullptr;
    if (params.TakeAttack(owner, *derived, record, weapon)) {
      // The kind of the last blow is 7 without an attacker or with elemental damage, the weapon
      // class for a hero, and otherwise the low 16 bits of the attacker's user word plus 16, so a
      // word of 3 gives 19.
      if (!attacker || record.HasElementalDamage())
        owner->info.lastBlowKind = 7;
      else if (attacker->GetKind() == kCodeHero)
        owner->info.lastBlowKind = int16_t(weapon ? weapon->GetWeaponClass() : attackerHalf->params.naturalAttackKind);
      else
        owner->info.lastBlowKind = int16_t((attacker->GetUserWord() & 0xFFFF) + 16);
      OnEffectsChanged(0);
      owner->MarkChanged(0);
      owner->MarkChanged(4);
      // A body can still take damage, but it must not go through OnDamaged again, nor give
      // experience a second time.
      if (wasDead) return 1;
      OnDamaged(attacker, record.noReaction);
      if (owner->IsDead() && attackerUnit && attackerUnit->player && !hadPlayer) {
        const SUnitPrototype* prototype = owner->GetPrototype();
        const int32_t experience = prototype ? prototype->killExperience : 0;
        // A network game shares it among every player's party.
        CPlayer* sharer = g_GameSession.IsNetworkGame() ? nullptr : attackerUnit->player;
        if (CWorldServer* world = ServerWorld()) world->DistributeExperience(sharer, float(experience));
      }
      return 1;
    }
  }
  // Reached by a miss or by a blow that TakeAttack turned down: being attacked is enough to make
  // the attacker an enemy and a target.
  if (attacker) {
    ApplyHostility(*attacker, *owner);
    ai.SetTarget(attacker);
  }
  return 0;
}

// Runs after the hit points were lowered and splits into death, which returns early, and survival.
// Kinds outside the hero to building range only get a flag, with no death handling.
void CUnitServer::OnDamaged(CUnit* attacker, int32_t noReaction) {
  const int32_t kind = owner->GetKind();
  if (kind < kCodeHero || kind > kCodeBuilding) {
    owner->m_Flags |= 0x1;
    return;
  }
  const int32_t direction = HitDirectionOf(attacker, noReaction);
  if (SMapObjectParams* derived = Derived(); derived && derived->hitPoints <= 0 && !owner->IsDead()) {
    if (attacker) {
      if (attacker->player) {
        if (CUnitServer* other = attacker->GetServer()) other->SendPlayerEvent(48);
      } else if (owner->player) {
        if (CUnitServer* other = attacker->GetServer()) other->alarm.Raise(9);
      }
    }
    // Must come before SetDead, so that the witnesses judge what they see while the victim is not
    // yet marked dead.
    if (attacker && attacker != owner) WitnessKilling(attacker);
    owner->RemoveAllSpellEffects();
    SetWalkingMark(0);
    CWorldServer* world = ServerWorld();
    // The unit leaves the map before its state changes and goes back afterwards, so the map takes
    // it in as a dead object. It is put back only if it was there before.
    const bool lifted = world && world->m_AIMap.Objects().RemoveObject(owner);
    owner->SetDead(1);
    if (lifted) world->m_AIMap.Objects().AddObject(owner);
    EndLoopedSound();
    if (IsLogChannelShown(kLogAI)) LogChannel(kLogAI) << "Unit " << owner->GetKey() << " damaged to death" << std::endl;
    SL0AnimList fall;
    BuildFall(direction, fall);
    frozen = paused = 0;
    StartAnimOnce(fall);
    if (world) world->m_AIMap.Hearing().RemoveUnitMarks(owner->GetKey(), owner->side);
    if (owner->player) {
      // Only the first other unit in the player's map is told about the body; the loop then ends.
      for (const auto& entry : owner->player->m_Units.Map())
        if (CUnit* unit = entry.second; unit != owner) {
          if (CUnitServer* other = unit->GetServer()) other->ai.m_Senses.SeeCorpse(unit, owner);
          break;
        }
      // What the fallen hero carried is left as a corpse record, which
      // looting its body hands over.
      if (g_GameSession.IsNetworkGame()) owner->m_Flags |= kUnitCorpseItems;
    }
    return;
  }
  CastArmourSpells(false);
  if (attacker) {
    ApplyHostility(*attacker, *owner);
    ai.SetTarget(attacker);
  }
  // SpreadEnemyKnowledge does nothing without this flag. Setting it here makes the survivor warn
  // its allies at once rather than in a later step.
  owner->m_Flags |= 0x80000;
  SpreadEnemyKnowledge();
  // While a saved queue is pending, the earlier hit direction is kept.
  if (!savedQueuePending) pendingHitDirection = direction;
}

void CUnitServer::WitnessKilling(CUnit* killer) {
  CUnitServer* killerHalf = killer->GetServer();
  // The victim's allies that it saw, and those the killer saw.
  const std::vector<CMapObject*> lists[2] = {SeenObjects(),
                                             killerHalf ? killerHalf->SeenObjects() : std::vector<CMapObject*>{}};
  for (int l = 0; l < 2; ++l)
    for (CMapObject* seen : lists[l]) {
      CUnit* unit = AsUnit(seen);
      CUnitServer* half = unit ? unit->GetServer() : nullptr;
      if (!half || unit == owner || unit == killer || !AISideAllied(owner, owner->side, unit->side)) continue;
      unit->m_Flags |= 0x2000000u;
      // The senses are refreshed first, since the test below would otherwise rest on the witness's
      // last step. An ally from the first list must see the victim, one from the second the
      // killer.
      half->ai.StepSenses();
      if (!half->ai.m_Senses.Sees(l == 0 ? owner : killer)) continue;
      // Only an ally from the victim's list can get here without seeing the killer. The killer is
      // then added to what it sees, so that it can react to it.
      if (!half->ai.m_Senses.Sees(killer)) {
        half->ai.m_Senses.m_Seen.emplace_back() = killer;
        if (IsLogChannelShown(kLogAI))
          LogChannel(kLogAI) << "Unit " << unit->GetKey() << " has seen murder and is forced to see unit "
                             << killer->GetKey() << std::endl;
      }
      ApplyHostility(*killer, *unit);
    }
}

int32_t CUnitServer::HitDirectionOf(CUnit* attacker, int32_t noReaction) const {
  if (!attacker || noReaction) return 0;
  const Vec3 v = {attacker->m_Position.x - owner->m_Position.x, attacker->m_Position.y - owner->m_Position.y,
                  attacker->m_Position.z - owner->m_Position.z};
  const CQuaternion& q = owner->m_Orientation;
  // The unit's local x axis in world space, taken from the rotation quaternion. With no turn it is
  // (1, 0, 0), and a quarter turn about z gives (0, 1, 0).
  const Vec3 axisX = {q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z, 2 * (q.x * q.y + q.w * q.z),
                      2 * (q.x * q.z - q.w * q.y)};
  return HitDirection(v, ObjectFacing(*owner), axisX);
}

// Adds up the key of the fall animation from weapon, mode and direction. The list stays as it was
// when neither lookup finds an animation.
void CUnitServer::BuildFall(int32_t direction, SL0AnimList& list) {
  const bool humanoid = IsHumanoid();
  uint32_t mask = WeaponBitOfUnit() + (ModeBits(currentMode, currentAlert != 0, humanoid) & ~0x10000u);
  if (humanoid) {
    if (currentMode == kModeWalk) mask += uint32_t(direction);
    mask += currentMode == kModeCrawl ? 0x6030000u : 0x6000000u;
  } else {
    mask = WeaponBitOfUnit() + ModeBits(currentMode, currentAlert != 0, humanoid) + 0x6000000u;
    // Other figures drop the left and right directions from the key, while humanoids use the
    // direction only when walking.
    if (direction != kHitLeft && direction != kHitRight) mask += uint32_t(direction);
  }
  mask += 0x1c0000u;
  SFoundAnimation found;
  if (LookUpAnimation(mask, true, found) || LookUpAnimation(mask & ~0x1c00000u, true, found))
    list.AppendOnce(found.number, found.duration);
}

void CUnitServer::OnFigureChanged() {
  if (!owner || owner->IsDead()) return;
  CWorldServer* world = ServerWorld();
  CAIMap* map = world ? &world->m_AIMap : nullptr;
  // Taken off the map before the figure is reloaded, so the unit's own old place does not count
  // when the new size is tested.
  const bool lifted = map && map->Objects().RemoveObject(owner);
  owner->ReloadFigureAtScale();
  RecalcSpeed();
  owner->UpdateMoveLayerAndRadius();
  if (map && !map->IsPlaceFree(owner)) {
    Vec3 free = owner->m_Position;
    if (map->AdjustToFreeCell(owner, owner->m_Position, free)) {
      owner->PlacePosition(free);
      owner->MarkChanged(2);
    } else {
      // With no free cell, the unit receives an attack with the values from Init. No attacker is
      // passed, so there is no roll, no hostility and no experience.
      SUnitAttack lethal;
      lethal.Init();
      ReceiveAttack(&lethal, nullptr, nullptr);
    }
  }
  if (lifted || map) map->Objects().AddObject(owner);
}

void CUnitServer::SpreadEnemyKnowledge() {
  if (!owner || !(owner->m_Flags & 0x80000)) return;
  // Cleared before the exchange, so one change of enemies is spread once. ApplyHostility sets the
  // flag again when a new side is added.
  owner->m_Flags &= ~0x80000u;
  knownEnemies |= owner->hostileSides;
  for (CMapObject* seen : SeenObjects()) {
    CUnit* unit = AsUnit(seen);
    CUnitServer* other = unit ? unit->GetServer() : nullptr;
    if (!other || other == this || !AISideAllied(owner, owner->side, unit->side)) continue;
    // Both sides are squared, which saves the root. An ally exactly at the radius is already out
    // of reach.
    if (Dist2D2(owner->m_Position, unit->m_Position) >= ai.m_CallForHelpRadius * ai.m_CallForHelpRadius) continue;
    if (owner->hostileSides == other->knownEnemies) continue;
    // Only sides the ally does not know are passed on: hostile sides 0110 against known sides 0010
    // leave 0100. The next line does the same in the other direction.
    if (const uint32_t news = owner->hostileSides & ~other->knownEnemies) other->ClaimEnemies(owner, news);
    if (const uint32_t back = unit->hostileSides & ~knownEnemies) ClaimEnemies(unit, back);
  }
}

// Each side bit goes to the target and to every unit of its player, but only the target is flagged
// to spread the news.
void CUnitServer::ApplyHostility(const CDiplomacy& diplomacy, const CUnit& attacker, CUnit& target) {
  diplomacy.ApplyToObjects(attacker.side, target.side, [&target](uint32_t sideBit) {
    target.AddEnemyMask(sideBit);
    target.m_Flags |= 0x80000u;
    if (CPlayer* player = target.GetPlayer())
      for (const auto& entry : player->m_Units.Map()) entry.second->AddEnemyMask(sideBit);
  });
}

void CUnitServer::ApplyHostility(const CUnit& attacker, CUnit& target) const {
  if (CWorldServer* world = ServerWorld()) {
    ApplyHostility(world->m_Diplomacy, attacker, target);
  } else {
    // Without a server world, a default CDiplomacy decides which sides become hostile.
    ApplyHostility(CDiplomacy(), attacker, target);
  }
}

void CUnitServer::ClaimEnemies(CUnit* informer, uint32_t sides) {
  // Recorded at once, so the same news is not claimed again by the next ally. Each set bit then
  // adds one sentence to the message: sides 101 name players 0 and 2.
  knownEnemies |= sides;
  std::string message;
  for (int side = 0; side < 32; ++side)
    if (sides & (1u << side))
      message += "Unit " + std::to_string(informer ? informer->GetKey() : -1) + " claims that player " +
                 std::to_string(side) + " are enemies! ";
  ai.m_Senses.m_Sounds.AddHostilitySound(int32_t(sides), 30, message);
}

// ---------------------------------------------------------------------------
// The alarm and the step

void CUnitServer::AlarmUpdate() {
  if (alarm.requested) {
    // A request counts only if it is higher than what allies have already called out, so a group
    // does not repeat the same alarm. The request is cleared either way.
    if (alarm.heard < alarm.requested) {
      alarm.acknowledged = alarm.requested;
      alarm.countdown = 20;
      if (IsLogChannelShown(kLogUnitAcks))
        LogChannel(kLogUnitAcks) << "Unit " << owner->GetKey() << " acknowledges with "
                                 << SUnitAlarmState::LevelText(alarm.acknowledged) << std::endl;
      const int32_t phrase = SUnitAlarmState::LevelPhraseEvent(alarm.acknowledged);
      if (CWorldServer* world = ServerWorld(); world && phrase >= 0) world->SendUnitEvent(owner, phrase);
    }
    alarm.requested = 0;
  }
  // Cleared after the comparison, so a level counts only if an ally calls it out again before this
  // unit's next update.
  alarm.heard = 0;
  if (alarm.acknowledged) {
    // The old value is tested: from 20, allies hear the alarm in 19 steps, and the 20th, with the
    // old value at 1, ends it.
    const int32_t before = alarm.countdown--;
    if (before >= 2) {
      for (CMapObject* seen : SeenObjects()) {
        CUnit* unit = AsUnit(seen);
        CUnitServer* other = unit ? unit->GetServer() : nullptr;
        if (!other || other == this || !AISideAllied(owner, owner->side, unit->side)) continue;
        other->alarm.heard = std::max(other->alarm.heard, alarm.acknowledged);
      }
    } else {
      alarm.acknowledged = 0;
    }
  }
}

void CUnitServer::RemoveFromScriptLists() {
  CWorldServer* world = ServerWorld();
  if (!world) return;
  const int32_t key = owner->GetKey();
  for (CGameBase* entry : world->Players()) {
    auto* player = dynamic_cast<CPlayer*>(entry);
    CPlayerSpecific* half = player ? player->GetSpecific() : nullptr;
    if (!half) continue;
    std::vector<int32_t>& listed = half->m_ScriptGroup;
    listed.erase(std::remove(listed.begin(), listed.end(), key), listed.end());
  }
}

// One step of the unit. A dead unit only sinks to the ground and is cleaned up once, while a
// living one goes through senses, alarm, commands and action. Both end with the animation step,
// which a body needs for its fall.
int CUnitServer::Segment() {
  // A unit outside a server world has no map or time to step against.
  if (!owner || !ServerWorld()) return 1;
  if (owner->IsDead()) {
    if (owner->heightOffset > 0) {
      // The speed grows with each step, so from rest the first three steps lower the unit by 0.01,
      // 0.02 and 0.03. The height stops at 0.
      fallSpeed += 0.01f;
      owner->heightOffset = std::max(0.0f, owner->heightOffset - fallSpeed);
      owner->MarkChanged(2);
    }
    // Waits until the queue has run empty, and deathHandled keeps it from running twice.
    if (!deathHandled && queue.Empty()) {
      deathHandled = 1;
      RemoveFromScriptLists();
      // The player is remembered before the unit is detached, because the check for the linked
      // hero below still needs it.
      CPlayer* former = owner->player;
      if (former) owner->SetPlayer(nullptr);
      order.Clear();
      next.Clear();
      if (CPlayerSpecific* specific = former ? former->GetSpecific() : nullptr;
          specific && former->IsLinkedObject(owner)) {
        // The player's hero died: the game ends for that player (a network
        // game brings the hero back under a new key; the body stays).
        specific->EndOfGame();
      } else {
        ai.Reset();
        alarm.Clear();
      }
    }
  } else {
    if (SMapObjectParams* derived = Derived();
        derived && params.Regenerate(*derived, owner, order.state != kCmdStand)) {
      OnEffectsChanged(0);
      owner->MarkChanged(0);
      owner->MarkChanged(4);
    }
    // Footsteps reach the enemies' hearing as often as the pace asks.
    if ((Now() & senseMask) == 0)
      if (CWorldServer* world = ServerWorld()) world->m_AIMap.Hearing().PropagateStepNoise(owner->m_Position, owner);
    ContinuousSpellsStep();
    if (owner->player) {
      float ratios[5];
      ai.m_Senses.ComputeDetection(owner, ratios);
      // The unit is marked as changed only when a ratio differs, so unchanged values cause no
      // update.
      if (!std::equal(std::begin(ratios), std::end(ratios), std::begin(owner->statusValues))) {
        std::copy(std::begin(ratios), std::end(ratios), std::begin(owner->statusValues));
        owner->MarkChanged(12);
      }
      ++idleCounter;
      // Past 500 steps, each step has a chance of 1 in 1001. After a remark the count restarts at
      // 400, so at least 101 more steps pass. With remarks off it restarts at 0.
      if (idleCounter > 500 && RandomBelow(1001) == 0) {
        if (owner->player->idleRemarks) {
          SendPlayerEvent(41);
          idleCounter = 400;
        } else {
          idleCounter = 0;
        }
      }
    }
    AlarmUpdate();
    ai.ChooseMotivation();
    owner->m_Flags &= ~0x8000u;
    SpreadEnemyKnowledge();
    // New commands are taken up only while the unit routes, turns, stands or has stopped. Other
    // actions run to their end, except a strike, which a waiting move order may break off.
    const bool busy =
        (owner->m_Flags & kUnitFlag24) || savedQueuePending ||
        !(action == kActionRoute || action == kActionTurn || action == kActionStand || action == kActionStopped);
    if (busy) {
      if (action == kActionStrike && next.state == kCmdMove) EndStrike(true);
    } else {
      StepCommands();
    }
    ActionStep();
  }
  AnimationStep();
  return 1;
}
