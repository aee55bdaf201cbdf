// The unit server's strikes: reach, target tests, the strike plan and the
// check that a strike can be made from a place.
#include <algorithm>
#include <cmath>

#include "ai/AIMap.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "platform/Crt.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "world/WorldServer.h"

namespace {

CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
}

bool IsRangedClass(int32_t weaponClass) { return weaponClass == 5 || weaponClass == 6; }

// A spell whose prototype asks for a free line to its target.
bool NeedsFreeLine(const CSpell* spell) {
  // One nonzero value among the four is enough to ask for a free line; no spell or no prototype
  // asks for none.
  const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
  return prototype && (prototype->value15[0] | prototype->value15[1] | prototype->value15[2] | prototype->value15[3]);
}

int16_t ToVectorValue(double value) {
  // Values that are not finite become 0 and the rest are clamped before the cast, because
  // converting a number out of range is undefined. 40000 becomes 32767.
  if (!std::isfinite(value)) return 0;
  return int16_t(std::clamp(value, -32768.0, 32767.0));
}

// Moves an object to a place for the length of a scope.
class CPlaceScope {
 public:
  // The position is saved before the object is moved, and the destructor puts it back on every way
  // out of the scope. The object must not be null and must outlive the scope.
  CPlaceScope(CMapObject* object, const Vec3& at) : m_Object(object), m_Saved(object->m_Position) {
    object->PlacePosition(at);
  }
  ~CPlaceScope() { m_Object->PlacePosition(m_Saved); }

 private:
  CMapObject* m_Object;
  Vec3 m_Saved;
};

// Sets object flag bits for the length of a scope.
class CFlagScope {
 public:
  // Remembers which of the bits were already set, so the end of the scope clears only those it
  // added. With bits 0x6 on flags that held 0x2, the flags end with 0x2 again. Other bits changed
  // meanwhile are kept, and a null object is allowed.
  CFlagScope(CMapObject* object, uint32_t bits) : m_Object(object), m_Had(object ? object->m_Flags & bits : 0) {
    m_Bits = bits;
    if (object) object->m_Flags |= bits;
  }
  ~CFlagScope() {
    if (m_Object) m_Object->m_Flags = (m_Object->m_Flags & ~m_Bits) | m_Had;
  }

 private:
  CMapObject* m_Object;
  uint32_t m_Had;
  uint32_t m_Bits = 0;
};

}  // namespace

// An active slot outside the weapon slots gives null, and the callers then fall back on the unit's
// natural attack.
CItem* CUnitServer::WeaponInHand() const {
  if (!owner) return nullptr;
  const int32_t slot = owner->activeWeapon;
  return slot >= 0 && slot < CUnit::kWeaponSlots ? owner->weapons[size_t(slot)].Get() : nullptr;
}

bool CUnitServer::HasRangedWeapon() const {
  const CItem* weapon = WeaponInHand();
  return weapon && IsRangedClass(weapon->GetWeaponClass());
}

float CUnitServer::WeaponRange() const {
  const CItem* weapon = WeaponInHand();
  if (weapon && weapon->GetClassId() == CItemWeapon::kClassId) return static_cast<const CItemWeapon*>(weapon)->m_Range;
  return NaturalRange();
}

// Gives the distance from which the command can be carried out, as a plain length; PlanStrike
// squares it. The owner must be set.
float CUnitServer::ReachDistance(const SUnitCommand& command) const {
  if (command.atUsePoint) return 0.2f;
  CMapObject* target = command.target.Get();
  const float ownSize = owner->GetSize(), ownRadius = owner->outerRadius;
  if (command.IsUseOrCast()) {
    if (!owner->HasPlayer() && params.naturalAttackKind == 16) return NaturalRange();
    const CSpell* spell = SlotItem(command.param);
    // A slot without a spell falls back on a reach of 10.
    return spell ? spell->m_Range : 10.0f;
  }
  if (command.state == kCmdObjectAction) {
    if (!target) return ownSize;
    // Looting needs the unit almost on the body: sizes of 1 and 2 give 1.6.
    if (command.param == kSkillLoot) return ownSize + 0.3f * target->GetSize();
    if (const CUnit* unit = AsUnit(target)) return ownRadius + unit->outerRadius + 0.6f;
    return target->GetSize() + ownSize - 0.1f;
  }
  const CUnit* unit = AsUnit(target);
  if (!unit) return WeaponRange() + ownSize + (target ? target->GetSize() : 0.0f);
  const float f = owner->HasPlayer() && unit->HasPlayer() ? 0.2f : 0.6f;
  // The floor under the weapon range is 0.2 between units of players and 0.6 otherwise. With a
  // range of 0.1 and two radii of 0.5, the reach is 1.2 or 1.6.
  return std::max(WeaponRange(), f) + ownRadius + unit->outerRadius;
}

// Turns down only live units of move layer 0 that are too high up, for object actions and for
// attacks without a ranged weapon. Everything else passes, a missing target included.
bool CUnitServer::IsTargetValid(const SUnitCommand& command) const {
  if (command.state != kCmdAttack && command.state != kCmdObjectAction) return true;
  CUnit* unit = AsUnit(command.target.Get());
  if (!unit || unit->IsDead() || unit->moveLayer != 0) return true;
  if (command.state == kCmdAttack && HasRangedWeapon()) return true;
  // The kind's figure offset is the unit's base height.
  const SUnitKind* kind = unit->GetKindRecord();
  const float base = kind ? kind->figureOffset : 0.0f;
  // A base of 0.5 and an offset of 1.2 make 1.7, which is out of reach.
  const float elevation = base + unit->heightOffset;
  return elevation < 1.5f;
}

bool CUnitServer::IsTargetUsable(const SUnitCommand& command) const {
  if (command.IsUseOrCast() && owner && (owner->m_Flags & kUnitNoCast)) return false;
  if (CMapObject* target = command.target.Get()) {
    if (!target->IsDead()) return true;
    // The dead can only be looted or worked on with science.
    return command.state == kCmdObjectAction && (command.param == kSkillLoot || command.param == kSkillScience);
  }
  if (command.IsUseOrCast()) {
    const CSpell* spell = SlotItem(command.param);
    // Without a target, only a spell that carries the area flag has something to act on.
    return spell && (spell->m_SpellFlags & CSpell::kAreaNoTarget);
  }
  return false;
}

// Tests the current order against the strike already planned, so the target's place is taken at
// the planned hit tick and not at the present one.
bool CUnitServer::InReach() const {
  if (order.IsUseOrCast() && owner && (owner->m_Flags & kUnitNoCast)) return false;
  if (order.state == kCmdUseAt || order.state == kCmdQuickItem) return true;
  if (!IsTargetUsable(order)) return false;
  CMapObject* target = order.target.Get();
  if (!target) return true;
  Vec3 at;
  target->GetTargetPoint(at, float(strike.hitTick));
  // planRadius holds a squared distance, as PlanStrike stores it, so it is compared with the
  // squared distance here.
  return Dist2D2(owner->m_Position, at) <= strike.planRadius;
}

// Checks a strike from where the owner stands now: sight range, other units in the way, the ban on
// casting, and last the free line of aim. Only a unit without a player is held to its sight.
bool CUnitServer::CanStrikeAt(const SUnitCommand& command, const Vec3& point, int32_t tick) {
  CMapObject* target = command.target.Get();
  if (target == owner || command.atUsePoint) return true;
  if (!owner->HasPlayer() && target) {
    // The life sense reaches all round regardless of light: the least reach.
    const float sight =
        std::max(sightFactor * params.senseA[kSenseSightRange].current, params.senseA[kSenseLifeRange].current);
    // Allows five percent beyond sight: a range of 20 reaches to 21.
    const float limit = 1.05f * sight;
    if (Dist3D2(owner->m_Position, point) > limit * limit) return false;
  }
  const bool melee = command.state == kCmdAttack && !HasRangedWeapon() && WeaponRange() < 3.0f;
  if (melee || command.state == kCmdObjectAction) {
    const Vec3 from = owner->m_Position;
    const float dx = point.x - from.x, dy = point.y - from.y;
    const float length2 = dx * dx + dy * dy;
    for (CMapObject* seen : SeenObjects()) {
      if (seen == target || seen == owner || seen->IsDead() || !AsUnit(seen)) continue;
      // With no distance to cover nobody can stand between, and the division below would be by
      // zero.
      if (!(length2 > 0)) break;
      Vec3 at;
      seen->GetTargetPoint(at, float(tick));
      // The place of the seen unit along the line, 0 at the owner and 1 at the point. The first
      // and last tenth are skipped, so units crowding either end do not block.
      const float along = ((at.x - from.x) * dx + (at.y - from.y) * dy) / length2;
      if (along < 0.1f || along > 0.9f) continue;
      const float side = ((at.x - from.x) * dy - (at.y - from.y) * dx);
      // The cross product is the sideways distance times the line's length, so this blocks within
      // 0.3 of the line without a square root. On a line of length 4, a unit 0.2 aside gives 0.64
      // against 1.44 and blocks.
      if (side * side < 0.09f * length2) return false;
    }
  }
  if (command.IsUseOrCast() && (owner->m_Flags & kUnitNoCast)) return false;

  // The aim test: a free line from the eye to the aim point.
  CMapObject* aimed = nullptr;
  float radius2 = 0;
  Vec3 aim = point;
  bool tested = false;
  if (command.state == kCmdAttack && AsUnit(target)) {
    aimed = target;
    // This is a squared distance: attacks from within about 3.16 skip the line test.
    radius2 = 10.0f;
    tested = true;
  } else if (command.IsUseOrCast()) {
    if (NeedsFreeLine(SlotItem(command.param))) {
      tested = true;
      if (CUnit* unit = AsUnit(target)) {
        aimed = unit;
        const float r = owner->outerRadius + unit->outerRadius + 0.3f;
        radius2 = r * r;
      }
    }
  }
  if (!tested) return true;
  // For a spell aimed at no unit the radius is 0, so the line is tested unless the owner stands on
  // the point itself.
  if (Dist2D2(owner->m_Position, point) <= radius2) return true;
  CWorldServer* world = ServerWorld();
  if (!world) return true;
  const CUnit* aimedUnit = AsUnit(aimed);
  // The point's own height is not used: the aim is at the target's eye height above the ground, or
  // 1.0 above it without a unit.
  aim.z = world->GetCellHeight(point.x, point.y) + (aimedUnit ? aimedUnit->GetEyeHeight() : 1.0f);
  Vec3 eye = owner->m_Position;
  eye.z = world->GetCellHeight(eye.x, eye.y) + owner->GetEyeHeight();
  return world->m_AIMap.GetLineFactor(eye, aim) >= 0.1f;
}

// Looks for the first of the next K ticks on which the target is in reach and the owner can have
// turned to it, then fills the plan for that tick. The plan is reset and partly filled before the
// later tests, so it is meaningful only when true is returned.
bool CUnitServer::PlanStrike(const SUnitCommand& command, SUnitStrikePlan& plan) {
  CMapObject* target = command.target.Get();
  const float reachDistance = ReachDistance(command);
  if (command.atUsePoint && Dist2D2(owner->m_Position, command.point) > reachDistance * reachDistance) return false;
  plan.Reset();
  int32_t h = 1;
  BuildStrikeAnimation(command, plan, h);
  // The hit comes at least one tick after the strike starts.
  h = std::max(h, 1);
  // The distance to a use point was settled above, so the huge reach keeps the loop from testing
  // it again.
  const float reach = command.atUsePoint ? 1e10f : reachDistance;

  float move = 0, turnStep = 0;
  owner->GetStanceFactors(move, turnStep);
  const int32_t K = PlanningHorizon(turnStep);
  const Vec3 forward = ObjectFacing(*owner);
  const int32_t now = Now();

  const float A = reach * reach;
  // W is the squared radius the finished plan allows, wider than the squared reach A for a unit
  // target, so that some movement does not spoil the strike.
  float W = A;
  bool follow = false;
  int32_t flight = 0;
  Vec3 targetPoint = target ? target->m_Position : command.point;
  if (CUnit* unit = AsUnit(target)) {
    const Vec3 offset = {targetPoint.x - owner->m_Position.x, targetPoint.y - owner->m_Position.y,
                         targetPoint.z - owner->m_Position.z};
    const float horizontal = std::sqrt(Dist2D2(owner->m_Position, targetPoint));
    const float dot = forward.x * offset.x + forward.y * offset.y + forward.z * offset.z;
    // For a facing of length 1 on level ground, this means within 60 degrees of straight ahead.
    if (horizontal <= reach && dot > 0.5f * horizontal) {
      const float m = unit->GetStanceFactor();
      // The margin grows with the time until the hit: reach 2, factor 0.1, h 10 and K 20 give 2 +
      // 1 + 0.5 = 3.5, so W is 12.25.
      const float w = reach + m * float(h + K / 2) * 0.5f + 0.5f;
      W = w * w;
    } else {
      W = (reach + 0.5f) * (reach + 0.5f);
      follow = unit->IsWalking() != 0;
    }
    if (command.IsUseOrCast() && !command.atUsePoint && unit->IsWalking()) {
      follow = true;
      const CSpell* spell = SlotItem(command.param);
      if (spell && (spell->m_SpellFlags & CSpell::kAreaNoTarget) && spell->m_Speed > 0) {
        // Leads a walking target by the spell's flight: distance 20 at speed 30 gives 10 - 3 = 7
        // ticks. The speed test above prevents a division by zero, and the clamp keeps the cast in
        // range.
        const float t = horizontal * 15.0f / spell->m_Speed - 3.0f;
        if (std::isfinite(t)) flight = int32_t(std::clamp(t, 0.0f, float(kMaxActionTicks)));
      }
    }
  }

  float best = 1e30f;
  int32_t chosen = -1;
  Vec3 chosenPoint = targetPoint;
  for (int32_t i = 0; i < K; ++i) {
    Vec3 at = targetPoint;
    // The target is placed where it will be when the hit lands, not where it is when the strike
    // starts.
    if (follow && target) target->GetTargetPoint(at, float(now + h + i + flight));
    const float D = Dist2D2(owner->m_Position, at);
    if (D > A) {
      // A target out of reach but not moving off is waited for. Once it draws away, it is given up
      // at W or beyond but may still be struck inside it: with A at 4 and W at 6.25, squared
      // distances of 5 then 5.5 go on to the turn test, 5 then 7 fail.
      if (D <= best) {
        best = D;
        continue;
      }
      if (D >= W) return false;
    }
    const Vec3 offset = {at.x - owner->m_Position.x, at.y - owner->m_Position.y, 0};
    const float angle = HeadingAngle(forward, offset);
    // No turn is needed on the same spot, against oneself or within 0.01 of the heading; otherwise
    // the turn must fit into the i ticks waited.
    if ((offset.x == 0 && offset.y == 0) || target == owner || angle <= 0.01f || CanTurnWithin(angle, turnStep, i)) {
      chosen = i;
      chosenPoint = at;
      break;
    }
    best = D;
  }
  if (chosen < 0) return false;
  if (!CanStrikeAt(command, chosenPoint, now + chosen + h)) return false;

  plan.targetId = target ? target->GetKey() : -1;
  plan.strikeTick = now + chosen;
  plan.hitTick = now + chosen + h;
  plan.animation.startTick = plan.strikeTick;
  // Stored squared, for InReach.
  plan.planRadius = W;
  plan.direction = {chosenPoint.x - owner->m_Position.x, chosenPoint.y - owner->m_Position.y,
                    chosenPoint.z - owner->m_Position.z};
  plan.calledShot = command.state == kCmdAttack && command.param != 6 ? 1 : 0;
  if (command.IsUseOrCast()) {
    plan.useFlag = 1;
    const CSpell* spell = SlotItem(command.param);
    const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    if (prototype) {
      const int index = spell->GetPrototypeIndex();
      // Prototypes 40 and 41 have their skill fixed here and override the one in the prototype.
      plan.spellSkill = index == 40 ? 1 : index == 41 ? 0 : prototype->skill;
    }
    // An area spell is planned by its direction and place, so it does not hold on to the target.
    if (spell && (spell->m_SpellFlags & CSpell::kAreaNoTarget)) plan.targetId = -1;
  }
  return true;
}

// Makes a full plan and throws it away; only the answer counts. The target carries
// kUnitPlainTarget just while planning, and a missing target is allowed.
bool CUnitServer::CanExecuteCommand(const SUnitCommand& command) {
  if (!IsTargetValid(command)) return false;
  CFlagScope planning(command.target.Get(), kUnitPlainTarget);
  SUnitStrikePlan plan;
  return PlanStrike(command, plan);
}

// The owner is moved to the point for the test and put back after the answer is known, so reach,
// turning and lines are all measured from there.
bool CUnitServer::CanExecuteCommandFrom(const SUnitCommand& command, const Vec3& point) {
  CPlaceScope moved(owner, point);
  return CanExecuteCommand(command);
}

void CUnitServer::EndStrike(bool forced) {
  const int32_t now = Now();
  // A strike that has begun is allowed to play out, but only if every queued animation has an end;
  // otherwise, or when forced, the unit stops at once.
  if (!forced && now >= strike.strikeTick && queue.AllFinite() && !queue.Empty()) {
    // A stretched use cut off while it holds on its hit frame plays the rest
    // of its animation at once: the hold ends now.
    const std::vector<SL0Animation>& planned = strike.animation.entries;
    SL0Animation& head = queue.entries.front();
    // Three planned entries with two left mean the opening has played and the hold in the middle
    // is now at the head.
    if (planned.size() == 3 && planned[1].mode == 1 && queue.entries.size() == 2 && head.mode == 1) {
      // Cuts the hold to the time already spent: started at tick 100 and ended at 112, it lasts
      // 12.
      head.duration = std::max(now - queue.startTick, 0);
      if (queue.DropFinished(now)) ShowQueueHead();
    }
    SetAction(kActionAnimOnce);
  } else {
    SetAction(kActionStopped);
  }
  // The reset comes last because the strike's tick and animation are read above.
  strike.Reset();
  Halt();
}

bool CUnitServer::IsWeaponStrike() const {
  if (order.state == kCmdAttack) return true;
  if (!order.IsUseOrCast()) return false;
  const CSpell* spell = SlotItem(order.param);
  const int index = spell ? spell->GetPrototypeIndex() : -1;
  // Without a spell the index is -1, which would pass the test below 9, so the spell is checked as
  // well.
  return spell && (index < 9 || index == 26);
}

void CUnitServer::SpellDamageVector(int32_t slot, int16_t out[8]) const {
  std::fill(out, out + 8, int16_t(0));
  out[0] = 0x7fff;
  const CSpell* spell = SlotItem(slot);
  if (!spell) return;
  const int type = spell->GetDamageType();
  // Slot 0 holds 0x7fff and the damage types follow from slot 1: strength 12.7 of type 2 puts 12
  // in out[3]. A type out of range leaves the others at zero.
  if (type >= 0 && type < kDamageTypes) out[1 + type] = ToVectorValue(std::trunc(double(spell->m_Effect.strength)));
}

void CUnitServer::DamageVector(int16_t out[8]) const {
  out[0] = 0x7fff;
  float shares[kDamageTypes];
  float maximum;
  // Only a player's unit with an active slot below 4 counts its weapon; the rest use their natural
  // damage.
  const CItem* weapon = owner && owner->HasPlayer() && owner->activeWeapon < 4 ? WeaponInHand() : nullptr;
  if (weapon && weapon->GetClassId() == CItemWeapon::kClassId) {
    const auto* w = static_cast<const CItemWeapon*>(weapon);
    weapon->GetDamageByType(shares);
    maximum = w->m_MinDamage + w->m_DamageRange;
  } else {
    std::copy(std::begin(params.naturalDamageShare), std::end(params.naturalDamageShare), shares);
    maximum = params.naturalDamageMin + params.naturalDamageRange;
  }
  maximum = DamageScaling(owner, maximum);
  for (int i = 0; i < kDamageTypes; ++i) {
    const double value = double(maximum) * double(shares[i]);
    // Each type gets its share of the scaled maximum: 20 with a share of 0.25 gives 5. The inner
    // clamp keeps the rounding within the integer range.
    out[1 + i] = std::isfinite(value) ? ToVectorValue(plat::RoundToInt(std::clamp(value, -1e9, 1e9))) : 0;
  }
}

// Only spells that ask for a free line are tested. Without a caster the line starts at the given
// height, and a target's eye point takes the place of the point passed in.
bool CUnitServer::LineOfFire(CWorldServer* world, const CSpell* spell, CUnit* caster, const Vec3& from,
                             CMapObject* target, const Vec3& point) {
  if (!NeedsFreeLine(spell) || !world) return true;
  Vec3 start = from;
  if (caster) start.z = world->GetGroundHeight(from.x, from.y) + caster->GetEyeHeight();
  Vec3 end = point;
  if (target)
    end = target->GetEyePoint();
  else
    end.z = world->GetGroundHeight(point.x, point.y) + 1.0f;
  return world->m_AIMap.GetLineFactor(start, end) >= 0.1f;
}
