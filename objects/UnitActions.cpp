// The unit server's actions: the action state, the animation queue and its
// lists, halting, standing, turning, following a route with its blocking
// rules, chasing, use points and the movement modes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <strings.h>

#include "ai/AIMap.h"
#include "ai/AISettings.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/Quaternion.h"
#include "objects/Object3D.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "rules/SpellDatabase.h"
#include "objects/UnitSearchScope.h"
#include "objects/UnitServer.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/Effect.h"
#include "world/WorldServer.h"

namespace {

// Goes by the class number, so a subclass that keeps it, such as CFakeUnit, passes as well. Null
// gives null.
CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
}

// Turns the unit's facing along a direction in the ground plane.
void FaceAlong(CUnit& unit, const Vec3& direction) {
  // A zero direction has no yaw and a non-finite one would spoil the orientation; in both cases
  // the unit keeps the facing it has.
  if (direction.x == 0 && direction.y == 0) return;
  if (!std::isfinite(direction.x) || !std::isfinite(direction.y)) return;
  CQuaternion facing;
  unit.PlaceOrientation(facing.SetYawFromDirection(direction.x, direction.y));
  unit.MarkChanged(2);
}

}  // namespace

// Answers null without an owner, outside a world and in a client world, so callers test the result
// before they touch the grid or the effects.
CWorldServer* CUnitServer::ServerWorld() const {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  return world && world->GetClassId() == CWorldServer::kClassId ? static_cast<CWorldServer*>(world) : nullptr;
}

// ---------------------------------------------------------------------------
// Animations

// An animation's length and hit frame in ticks, from its .adb record; 10
// and 5 for a record that gives none.
int32_t CUnitServer::AnimationDuration(const uint8_t* record) {
  // The limit is applied while the value is still unsigned, so a huge length is cut to
  // kMaxActionTicks instead of turning negative in the conversion.
  const uint32_t v = reinterpret_cast<const SADEntry*>(record)->Duration();
  return v > 0 ? int32_t(std::min<uint32_t>(v, uint32_t(kMaxActionTicks))) : 10;
}

int32_t CUnitServer::AnimationHitTime(const uint8_t* record) {
  const int32_t v = reinterpret_cast<const SADEntry*>(record)->AttackTime();
  return v > 0 ? std::min(v, kMaxActionTicks) : 5;
}

// Fills `out` only when it answers true. Callers that carry on after a failure have to reset their
// own record first.
bool CUnitServer::LookUpAnimation(uint32_t mask, bool fallback, SFoundAnimation& out) {
  if (!owner) return false;
  const uint8_t* record = owner->FindAnimation(mask, fallback ? 1 : 0);
  const CAdbTable* table = owner->GetAdbTable();
  if (!record || !table) {
    // The figure decides what each bit means; a missing match is worth a
    // line only while the AI channel is shown.
    if (IsLogChannelShown(kLogAI))
      LogChannel(kLogAI) << "unit " << owner->GetKey() << ": no animation for mask " << std::hex << mask << std::dec
                         << std::endl;
    return false;
  }
  // The animation's number is its place in the table: the distance from the first record, past the
  // header, divided by the record size. This requires the record to come from the owner's own
  // table.
  out.number = uint8_t((record - table->Bytes() - CAdbTable::kHeader) / SAdbRecord::kSize);
  out.flags = SAdbRecord{record}.Flags();
  out.duration = AnimationDuration(record);
  out.hitTime = AnimationHitTime(record);
  return true;
}

// Case is ignored and the first record of that name wins. On false, `number` and `repeat` keep
// what the caller put there.
bool CUnitServer::FindNamedAnimation(const char* name, int32_t& number, int32_t& repeat) {
  const CAdbTable* table = owner ? owner->GetAdbTable() : nullptr;
  if (!table) return false;
  for (int i = 0; i < table->Count(); ++i) {
    if (strcasecmp(table->Record(i).Name().c_str(), name) != 0) continue;
    number = i;
    repeat = reinterpret_cast<const SADEntry*>(table->Record(i).data)->RepeatCount();
    return true;
  }
  return false;
}

uint32_t CUnitServer::WeaponBitOfUnit() const {
  const CItem* weapon = WeaponInHand();
  const int32_t weaponClass = weapon ? weapon->GetWeaponClass() : params.naturalAttackKind;
  return WeaponBit(weaponClass);
}

bool CUnitServer::IsHumanoid() const { return owner && owner->GetKind() == kCodeHero; }

void CUnitServer::BuildIdleList(SL0AnimList& list) {
  // Weapon, stance and alertness make up the cache key, so a change in one of them causes a new
  // lookup. An empty list is not taken from the cache, so a failed lookup is tried again on the
  // next call.
  const uint32_t key = WeaponBitOfUnit() + ModeBits(currentMode, currentAlert != 0, IsHumanoid());
  if (int32_t(key) == cachedIdleKey && !cachedIdle.Empty()) {
    // A start tick of -1 makes PlayAnimList stamp the list with the current tick; without it a
    // cached list could begin in the past.
    cachedIdle.startTick = -1;
    list = cachedIdle;
    return;
  }
  cachedIdleKey = int32_t(key);
  cachedIdle.Clear();
  if (currentMode == kModeWalk && !currentAlert) {
    cachedIdle.AppendLoop(CUnit::kIdleByWeapon);
  } else {
    SFoundAnimation found;
    if (LookUpAnimation(key + 0x80580000u, true, found)) cachedIdle.AppendLoop(found.number);
  }
  list = cachedIdle;
}

// The list is an optional opening animation followed by the looping walk or run. Weapon, stance
// and pace form the key under which it is cached.
void CUnitServer::BuildMoveList(SL0AnimList& list) {
  const bool humanoid = IsHumanoid();
  uint32_t modeBits = ModeBits(currentMode, currentAlert != 0, humanoid);
  if (!modeBits && humanoid) modeBits = 0x10000;
  uint32_t base = WeaponBitOfUnit() + modeBits + (owner->moveMode == kModeRun ? 0x100000u : 0x140000u);
  const uint32_t walk = base + 0x80000000u;
  const int32_t key = int32_t(walk);
  if (key != cachedMoveKey || cachedMove.Empty()) {
    cachedMoveKey = key;
    cachedMove.Clear();
    SFoundAnimation found;
    // Looked up without fallback: a figure that lacks an opening animation starts with the loop
    // straight away.
    if (humanoid && LookUpAnimation(base + 0x40000000u, false, found))
      cachedMove.AppendOnce(found.number, found.duration, 2);
    uint32_t walkMask = walk;
    if (humanoid) {
      const float wound = params.legFactor;
      // A lower leg factor means a worse wound. The damageLevel2Value test comes first because a
      // factor below both limits would otherwise be caught by the milder case.
      if (wound <= g_AISettings.damageLevel2Value)
        walkMask += 0x800000;
      else if (wound <= g_AISettings.damageLevel1Value)
        walkMask += 0x400000;
    }
    if (LookUpAnimation(walkMask, true, found)) cachedMove.AppendLoop(found.number, 2);
  }
  list = cachedMove;
  list.startTick = -1;
}

// Answers the mask bits for the height and distance of the blow and sets `part` to the body part
// aimed at. A target that is no unit, or has no unit server, gets part 1 and a fixed band.
uint32_t CUnitServer::AttackBand(CMapObject* target, const SUnitCommand& command, int32_t& part) {
  CUnit* victim = target && target->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(target) : nullptr;
  CUnitServer* other = victim ? victim->GetServer() : nullptr;
  if (!victim || !other) {
    part = 1;
    return 0x2800000u;
  }
  // The order's part: a named one stays; any part draws one of 20 slots and
  // the target maps a lost part to an intact one.
  if (command.param >= 0 && command.param <= 5)
    part = command.param;
  else if (command.param == 6)
    part = other->params.MapBodyPart(BodyPartOfDraw(IsaacNext(g_IsaacState)));
  else
    part = other->params.MapBodyPart(1);
  const float F = owner->m_Position.z + owner->heightOffset, H = 2.0f * owner->ScaleHeight();
  const float T = victim->m_Position.z + victim->heightOffset, G = 2.0f * victim->ScaleHeight();
  SAttackBand band = ::AttackBand(F, H, T, G, part);
  // The smaller of reach and true distance counts. Above 5 the band from the height comparison is
  // replaced by a distant one.
  const float e = std::min(ReachDistance(command), std::sqrt(Dist3D2(owner->m_Position, victim->m_Position)));
  if (e > 5.0f) band.band = DistantBand(band.d, e);
  uint32_t mask = band.band;
  if (IsHumanoid()) {
    mask += 0x800000u;
  } else {
    // Creatures drop the band worked out above and go by distance alone. With size 0.75, a natural
    // attack value of 1 and a victim's outer radius of 0.5 the reach is 0.75 x 2 + 0.5 = 2, so the
    // close mask applies below 1.85.
    const float attackReach = owner->GetSize() * (params.naturalAttack[3] + 1.0f) + victim->outerRadius;
    mask = std::sqrt(Dist3D2(owner->m_Position, victim->m_Position)) < attackReach - 0.15f ? 0x3800000u : 0x2800000u;
  }
  return mask;
}

void CUnitServer::BuildStrikeAnimation(const SUnitCommand& command, SUnitStrikePlan& plan, int32_t& hitTime) {
  if (command.IsUseOrCast()) {
    uint32_t value14 = 0;
    // An empty slot leaves the value 0, and the use time is then worked out from the rate and 0.
    if (const CSpell* spell = SlotItem(command.param)) std::memcpy(&value14, spell->m_Value14, sizeof(value14));
    BuildUseAnim(plan.animation, hitTime, UseTicks(params.rate, value14));
    return;
  }
  // What this carries depends on the order: the attack band for an attack, the skill number for an
  // object action, and 0 for other orders.
  uint32_t value = 0;
  if (command.state == kCmdAttack) {
    int32_t part = 1;
    value = AttackBand(command.target.Get(), command, part);
    plan.bodyPart = part;
  } else if (command.state == kCmdObjectAction) {
    value = uint32_t(command.param);
  }
  ChooseAnimation(plan.animation, hitTime, command.state, value);
}

// Builds the whole action list and sets `hitTime` counted from the list's start, not from the
// start of the strike animation. StrikeStep needs that, since it plays the list at one tick and
// lands the blow at another.
void CUnitServer::ChooseAnimation(SL0AnimList& list, int32_t& hitTime, int32_t kind, uint32_t value) {
  const uint32_t weaponBit = WeaponBitOfUnit();
  uint32_t mask = value + weaponBit + 0x90000u;
  // The skills are done in the sneak stance: a unit in another one changes
  // into it first and back after.
  bool sneaking = false;
  if (kind == kCmdObjectAction) {
    const bool ranged = HasRangedWeapon();
    bool skill = true;
    switch (int32_t(value)) {
      case kSkillScience: mask = 0x5440000u; break;
      case kSkillSteal: mask = 0x5040000u; break;
      case kSkillTame: mask = 0x4c40000u; break;
      case kSkillLoot:
        mask = currentMode == kModeWalk ? (ranged ? 0xd000000u : 0xc000000u) : (ranged ? 0x5800000u : 0xd400000u);
        break;
      default:
        mask = value + 0x40000u;
        skill = false;
        break;
    }
    if (skill) {
      // Looting while walking is the one skill done upright; the others, and looting in another
      // stance, go through the sneak stance.
      sneaking = int32_t(value) != kSkillLoot || currentMode != kModeWalk;
      mask += (weaponBit ? weaponBit : 0x20u) + 0x40000u;
    }
  }
  SFoundAnimation found;
  // An attack animation counts only when its flags carry the weapon in hand. Otherwise a broader
  // mask is tried, this time with fallback.
  const bool ok = LookUpAnimation(mask, false, found) && (kind != kCmdAttack || (found.flags & weaponBit));
  if (!ok && !(kind == kCmdAttack && LookUpAnimation(weaponBit + 0x2890000u, true, found))) {
    // The figure lacks what the rules ask of it: a note for whoever debugs
    // the content (the diagnostic stream stands in for the debugger's), and
    // the strike goes on with animation 0.
    std::fputs(kMissingAnimationText, stderr);
    // The failed test may have left a record for the wrong weapon in `found`, so its times are
    // reset together with its number.
    found = SFoundAnimation{};
    found.number = 0;
  }
  list.Clear();
  const bool change = sneaking && currentMode != kModeSneak;
  // The change into the sneak stance delays the blow: a change of 12 ticks before an animation
  // that hits at 8 gives a hit time of 20. The change back follows the blow and does not count.
  const int32_t into = change ? AppendModeChange(currentMode, currentAlert, kModeSneak, 0, list) : 0;
  list.AppendOnce(found.number, found.duration);
  if (change) AppendModeChange(kModeSneak, 0, currentMode, currentAlert, list);
  hitTime = into + found.hitTime;
}

// Stretches a use animation to the time the use takes, but does not shorten one that is already
// longer.
void CUnitServer::BuildUseAnim(SL0AnimList& list, int32_t& hitTime, int32_t useTime) {
  uint32_t mask = 0x2890000u;
  if (IsHumanoid()) {
    mask = WeaponBitOfUnit() + 0xc0000u;
    if (currentMode == kModeSneak) {
      mask += 0x2820000u;
    } else {
      if (currentAlert) mask += 0x10000u;
      mask += (IsaacNext(g_IsaacState) & 1) ? 0x1800000u : 0x2800000u;
    }
  }
  SFoundAnimation found;
  if (!LookUpAnimation(mask, true, found)) {
    found = SFoundAnimation{};
    found.number = 0;
  }
  // The hit frame is kept inside the animation, so neither part of a split at that frame gets a
  // negative length.
  const int32_t d = found.duration, e = std::clamp(found.hitTime, 0, std::max(found.duration, 0));
  list.Clear();
  if (d >= useTime) {
    list.AppendOnce(found.number, d);
    hitTime = e;
    return;
  }
  // A use longer than its animation holds it: an immobile unit before it
  // starts, any other on its hit frame; the held entry continues the
  // animation with its phase kept.
  const int32_t x = useTime - d;
  // Example: an animation of 20 ticks that hits at 8, used for 50 ticks, is held for 30. A mobile
  // unit gets entries of 8, 30 and 12 ticks, an immobile one 30 and 20. Both sum to 50 and hit at
  // 38.
  SL0Animation held;
  held.duration = x;
  held.mode = 1;
  SL0Animation rest;
  if (params.legsMatter == 2) {
    held.first = found.number;
    list.entries.push_back(held);
    rest.duration = d;
  } else {
    list.AppendOnce(found.number, e);
    list.entries.push_back(held);
    rest.duration = d - e;
  }
  list.entries.push_back(rest);
  hitTime = e + x;
}

// Replaces the running queue. A list whose start lies in the past loses the entries already over
// before its head is shown, so it joins in the middle.
void CUnitServer::PlayAnimList(const SL0AnimList& list) {
  const int32_t now = Now();
  queue = list;
  if (queue.startTick == -1) queue.startTick = now;
  queue.DropFinished(now);
  ShowQueueHead();
}

void CUnitServer::ShowQueueHead() {
  if (!owner || queue.Empty()) return;
  const SL0Animation& head = queue.entries.front();
  // An entry that names neither a first nor a looping animation leaves the unit's animation alone,
  // so what is playing continues.
  if (head.first != SL0Animation::kNone || head.loop != SL0Animation::kNone)
    owner->SetAnimation(head.first, head.loop, queue.startTick, head.flag);
}

// Moves the queue on by one tick. Times are stored as absolute ticks, so a halt is made by pushing
// them forward with the clock.
void CUnitServer::AnimationStep() {
  if (!owner) return;
  // Frozen stops everything: each stored tick moves up by one, so the remaining times stay the
  // same, and the shown mode is passed again so that it does not change.
  if (frozen) {
    ShowAnimationFlags(1, shownMode);
    route.ShiftTime(1);
    ++queue.startTick;
    ++savedQueue.startTick;
    ++strike.strikeTick;
    ++strike.hitTick;
    ++owner->animStart;
    return;
  }
  // Paused holds the route, the strike and the saved queue, while the current queue plays on. A
  // hit reaction can run this way and the interrupted animation resumes at its old phase.
  if (paused) {
    route.ShiftTime(1);
    ++savedQueue.startTick;
    ++strike.strikeTick;
    ++strike.hitTick;
  }
  if (queue.DropFinished(Now())) ShowQueueHead();
  if (queue.Empty()) {
    ShowAnimationFlags(paused, 0);
    return;
  }
  SL0Animation& head = queue.entries.front();
  ShowAnimationFlags(paused, head.mode);
  // A held entry stands still because its start moves along with the clock. Its end would then
  // never come nearer, so its duration is counted down instead.
  if (head.mode == 1) {
    ++queue.startTick;
    if (head.duration > 0) --head.duration;
  }
}

void CUnitServer::ShowAnimationFlags(int32_t pausedFlag, int32_t mode) {
  // The unit's flags change only when the half's own choice does, so that
  // what others set on the unit stands until the half decides anew.
  if (pausedFlag != shownPaused) owner->SetMoving(pausedFlag);
  // A negative mode expresses no choice: it is neither passed to the unit nor remembered.
  if (mode != shownMode && mode >= 0) owner->SetActionState(mode);
  shownPaused = pausedFlag;
  if (mode >= 0) shownMode = mode;
}

// ---------------------------------------------------------------------------
// Actions

void CUnitServer::SetAction(int32_t value) {
  // The action is entered first: the sense factors that the layer's
  // recomputation brings are those of the new action (a walker is heard).
  action = value;
  // A strike keeps the old move layer and radius for ten more ticks, until StrikeStep renews them.
  // Other actions renew them at once and end the casting sound.
  if (value == kActionStrike) {
    layerUpdateTick = Now() + 10;
  } else if (owner) {
    owner->UpdateMoveLayerAndRadius();
    EndLoopedSound();
  }
}

void CUnitServer::EndLoopedSound() {
  CGameBase* sound = loopedSound.Get();
  if (!sound) return;
  // The key is read through the reference, so the world must be told before the reference is let
  // go.
  if (CWorldServer* world = ServerWorld()) world->ReleaseEffect(sound->GetKey());
  loopedSound.Release();
}

void CUnitServer::StartCastingSound() {
  const SUnitKind* kind = owner->GetKindRecord();
  CWorldServer* world = ServerWorld();
  if (!kind || !kind->castingSound || !world) return;
  static constexpr int32_t kBySkill[8] = {8231, 8232, 8233, 8235, 8234, 8237, 8238, 8236};
  auto* sparkle = dynamic_cast<CEffectParticle*>(MakeEffect(*world, CEffectParticle::kClassId));
  if (!sparkle) return;
  const int32_t skill = strike.spellSkill;
  sparkle->m_Type = skill >= 0 && skill < 8 ? kBySkill[skill] : 8203;
  sparkle->m_Size = 1.0f;
  // Bound to the unit: its position is an offset from the unit's.
  sparkle->SetAttachObject(owner->GetKey());
  world->RegisterObject(sparkle);
  // The old sound has to end before the new one is stored, because EndLoopedSound acts on whatever
  // loopedSound refers to.
  EndLoopedSound();
  loopedSound = sparkle;
}

// The grid entry is taken out before the walking mark changes and put back after, since the kind
// of lock depends on the mark. A unit that was not in the grid is not added to it.
void CUnitServer::SetWalkingMark(int32_t value) {
  if (!owner || owner->walking == value) return;
  CWorldServer* world = ServerWorld();
  const bool lifted = world && world->m_AIMap.Objects().RemoveObject(owner);
  owner->SetWalking(value);
  if (lifted) world->m_AIMap.Objects().AddObject(owner);
}

// Replaces the route by an order to stand here with the present facing, so the unit does not turn
// when it stops.
void CUnitServer::Halt() {
  if (!owner) return;
  route.Clear();
  if (route.SetFacingOrder(owner->m_Position, ObjectFacing(*owner), Now())) owner->RestartWalk();
  SetWalkingMark(0);
}

// The result is taken by value on purpose: callers pass route.replan, and Halt clears the route
// before the result is stored.
void CUnitServer::HaltWithResult(uint8_t failed) {
  Halt();
  SetAction(kActionStopped);
  routeFailed = failed;
}

void CUnitServer::ResetAnimationState() {
  EndStrike(true);
  order.Clear();
  next.Clear();
  CommandStop();
}

// Makes the path just found the order being walked. The start time is set before the walker
// restarts, because the walker measures its progress from it.
void CUnitServer::EndMove() {
  // The chunk the search made is the walking order from now on.
  if (!route.chunk.empty()) {
    route.route = route.chunk;
    route.SetPathOrder(route.currentGoal[0], route.currentGoal[1]);
    route.startTime = Now();
  }
  owner->RestartWalk();
  // A unit coming from some other action shows its idle animation while it turns towards the
  // route; RouteStep starts the walk animation once the turn is over.
  if (action != kActionRoute && action != kActionTurn && action != kActionStrike) {
    SL0AnimList idle;
    BuildIdleList(idle);
    if (!idle.SameEntries(queue)) PlayAnimList(idle);
  }
}

bool CUnitServer::FindPathTo(const Vec3& point, SUnitRoute& record, bool uniformCost, float searchValue) {
  CWorldServer* world = ServerWorld();
  if (!owner || !world) return false;
  record.retry = owner->HasPlayer() ? 0 : 1;
  const int32_t old = owner->serverWord;
  // The unit's serverWord tells the search which costs to use. It is lent for this one call and
  // put back whether or not a path is found.
  owner->serverWord = uniformCost ? 1 : 0;
  const bool found = world->m_AIMap.FindPath(owner, {point.x, point.y, searchValue}, record, searchValue, 0.0f);
  owner->serverWord = old;
  return found;
}

int CUnitServer::StartRoute(const Vec3& point, float searchValue) {
  RunControl();
  // Cleared after RunControl, not before: a change of pace there sets routeRestart, and ActionStep
  // would then plan this fresh route a second time.
  routeRestart = routeFailed = 0;
  route.Clear();
  if (!FindPathTo(point, route, owner->serverWord != 0, searchValue)) {
    moveAnimStarted = 0;
    HaltWithResult(route.replan);
    return 0;
  }
  runCheck = 0;
  EndMove();
  if (action != kActionRoute && action != kActionTurn) {
    SL0AnimList idle;
    BuildIdleList(idle);
    PlayAnimList(idle);
  }
  SetAction(kActionRoute);
  // A unit that was walking already keeps its walk animation, and an equal list is not restarted,
  // so a new route does not make the legs jump.
  if (moveAnimStarted) {
    SL0AnimList moving;
    BuildMoveList(moving);
    if (!moving.SameEntries(queue)) PlayAnimList(moving);
  }
  return 1;
}

void CUnitServer::StartTurn(const Vec3& direction, float rate) {
  route.StartTurn(Now(), *owner, direction, rate);
  owner->RestartWalk();
  if (action != kActionRoute && action != kActionTurn) {
    SL0AnimList idle;
    BuildIdleList(idle);
    PlayAnimList(idle);
  }
  SetAction(kActionTurn);
}

void CUnitServer::StartStand() {
  // Repeated calls are cheap, so Approach can ask for standing at each step without restarting the
  // idle animation.
  if (action == kActionStand) return;
  SL0AnimList idle;
  BuildIdleList(idle);
  if (!idle.SameEntries(queue)) {
    // Idle units start out of step with each other.
    if (queue.Empty() && queue.startTick == -1) idle.startTick = Now() - RandomBelow(51);
    PlayAnimList(idle);
  }
  Halt();
  SetAction(kActionStand);
}

// ActionStep watches for the queue to run empty and then calls onAnimationEnd. StartAnimLoop
// differs in that its action has no such end.
void CUnitServer::StartAnimOnce(const SL0AnimList& list) {
  SetAction(kActionAnimOnce);
  PlayAnimList(list);
  Halt();
}

void CUnitServer::StartAnimLoop(const SL0AnimList& list) {
  SetAction(kActionAnimLoop);
  PlayAnimList(list);
  Halt();
}

void CUnitServer::StartStrike(bool chase, bool missed) {
  for (SL0Animation& entry : strike.animation.entries) entry.flag = missed ? 1 : 0;
  // The strike animation is not played here: the unit idles until strikeTick, when StrikeStep
  // starts it.
  if (action != kActionRoute && action != kActionTurn && action != kActionStand) {
    SL0AnimList idle;
    BuildIdleList(idle);
    PlayAnimList(idle);
  }
  SetAction(kActionStrike);
  const int32_t now = Now();
  // A target other than the unit itself is followed, with the hit tick passed on when chasing and
  // the present tick when not. Without such a target the unit turns along the strike's own
  // direction.
  if (CMapObject* target = order.target.Get(); target && target != owner) {
    route.StartFollow(now, *owner, target->GetKey(), chase ? strike.hitTick : now, strike.strikeTick);
  } else {
    route.StartActionTurn(now, *owner, strike.direction, strike.hitTick, strike.strikeTick);
  }
  owner->RestartWalk();
  // Through the grid: a walker's lock is a moving one and must become a
  // standing one.
  SetWalkingMark(0);
}

// A strike has two moments: at strikeTick the animation starts, at hitTick the effect happens.
// Until the hit the unit keeps facing along the walker's direction.
void CUnitServer::StrikeStep() {
  const int32_t now = Now();
  if (now == layerUpdateTick) owner->UpdateMoveLayerAndRadius();
  // An exact match is enough because AnimationStep moves both strike ticks forward whenever the
  // unit is frozen or paused.
  if (now == strike.strikeTick) {
    PlayAnimList(strike.animation);
    if (order.IsUseOrCast()) StartCastingSound();
  }
  if (now < strike.hitTick) {
    const SWalkerState state = owner->EvaluateWalk(float(now));
    FaceAlong(*owner, state.direction);
    return;
  }
  const int32_t part = strike.bodyPart;
  const uint8_t called = strike.calledShot;
  OnActionEvent(part, called);
  strike.Reset();
  // The event may have put the unit into another action, which must stand. Otherwise the rest of
  // the animation plays out as a one-time action. The field is set directly, so the casting sound
  // has to be ended here by hand.
  if (action == kActionStrike) {
    action = kActionAnimOnce;
    EndLoopedSound();
  }
  Halt();
}

// ---------------------------------------------------------------------------
// The action step

void CUnitServer::ActionStep() {
  // Both marks hold for one step: this method and those it calls set them again, and AnimationStep
  // reads them.
  frozen = paused = 0;
  if (action == kActionStrike && !InReach()) EndStrike(false);
  if (owner->m_Flags & kUnitFlag24) {
    frozen = 1;
    return;
  }
  // While a hit reaction plays, the action waits and further hits are dropped. When the queue is
  // empty the interrupted one returns.
  if (savedQueuePending) {
    if (!queue.Empty()) {
      paused = 1;
      pendingHitDirection = -1;
      return;
    }
    savedQueuePending = 0;
    PlayAnimList(savedQueue);
  }
  switch (action) {
    case kActionRoute:
      DrawWeapon();
      if (routeRestart) {
        // Copied because StartRoute takes its point by reference and clears the route before it
        // searches. The z holds the search value, not a height.
        const Vec3 target = route.target;
        if (!StartRoute(target, target.z)) break;
      }
      RouteStep();
      break;
    case kActionTurn:
      DrawWeapon();
      RouteStep();
      break;
    case kActionAnimOnce:
      if (queue.Empty()) {
        // The action is left before the callback runs, so the callback can start a new one.
        // Commands are stepped at once, so the next order does not wait for another step.
        SetAction(kActionStopped);
        if (onAnimationEnd) {
          (this->*onAnimationEnd)();
          StepCommands();
        }
      }
      break;
    case kActionStrike: StrikeStep(); break;
    case kActionStand:
    case kActionAnimLoop:
      DrawWeapon();
      Flinch();
      break;
    default: break;
  }
  pendingHitDirection = -1;
}

void CUnitServer::Flinch() {
  const int32_t direction = pendingHitDirection;
  if (direction == -1 || !owner) return;
  // A crawling unit on a route ignores hits altogether.
  if (currentMode == kModeCrawl && action == kActionRoute) return;
  const bool humanoid = IsHumanoid();
  uint32_t mask = WeaponBitOfUnit() + ModeBits(currentMode, currentAlert != 0, humanoid);
  if (humanoid) {
    mask = currentMode == kModeCrawl ? mask + 0x6030000u : (mask & ~0x10000u) + 0x6000000u;
  } else {
    mask += 0x6000000u;
    // Creatures have separate reactions for some directions; hits from left and right share the
    // plain mask.
    if (direction != kHitLeft && direction != kHitRight) mask += uint32_t(direction);
  }
  mask += 0x200000u;
  SL0AnimList reaction;
  SFoundAnimation found;
  if (currentMode != kModeCrawl && LookUpAnimation(mask, true, found))
    reaction.AppendOnce(found.number, found.duration);
  if (reaction.Empty()) return;
  // A reaction that would outlast the recovery of a standing attack is left
  // out, so that the next strike comes on time.
  if (order.state == kCmdAttack && action == kActionStand && Now() + found.duration > readyTick) return;
  // The running queue must be saved first, as playing the reaction overwrites it. ActionStep
  // restores it later.
  savedQueue = queue;
  savedQueuePending = 1;
  PlayAnimList(reaction);
  paused = 1;
}

// The reaction of a humanoid hit on the move, with its own mask for running. The list stays empty
// for creatures and crawlers, and their walk then goes on undisturbed.
void CUnitServer::BuildHitAnim(SL0AnimList& list) {
  list.Clear();
  if (!IsHumanoid() || currentMode == kModeCrawl) return;
  const bool running = currentMode == kModeWalk && currentRun;
  const uint32_t mask = WeaponBitOfUnit() + (ModeBits(currentMode, currentAlert != 0, true) & ~0x10000u) +
                        (running ? 0x2010000u : 0x4000000u) + 0x200000u;
  SFoundAnimation found;
  if (LookUpAnimation(mask, true, found)) list.AppendOnce(found.number, found.duration, 2);
}

int32_t CUnitServer::PlayingCategory() const {
  const CAdbTable* table = owner && !queue.Empty() ? owner->GetAdbTable() : nullptr;
  if (!table) return -1;
  const SL0Animation& head = queue.entries.front();
  // The first animation counts before the loop. 255 stands for none and gives -1, as does a number
  // beyond the table.
  const int32_t number = head.first != 255 ? head.first : head.loop;
  if (number == 255 || number >= table->Count()) return -1;
  return int32_t(table->Record(number).Kind());
}

void CUnitServer::DrawWeapon() {
  if (owner && owner->weaponToDraw != owner->activeWeapon) SelectWeapon(owner->weaponToDraw);
}

// One step along the order. It asks the walker where the unit should be, settles who is in the
// way, then acts on `answer`: 0 moves the unit, 1 plans a new path, 2 waits a step. A turn in
// place runs through the same code.
void CUnitServer::RouteStep() {
  CWorldServer* world = ServerWorld();
  if (!world) return;
  const int32_t now = Now();
  const SWalkerState state = owner->EvaluateWalk(float(now));
  // The walk animation waits until the first turn is over, so the unit does not stride on the
  // spot.
  if (!state.turning && !moveAnimStarted) {
    moveAnimStarted = 1;
    SL0AnimList moving;
    BuildMoveList(moving);
    PlayAnimList(moving);
  }
  if (pendingHitDirection != -1) {
    if (state.turning) {
      Flinch();
      return;
    }
    // A reaction already under way is not restarted.
    if (PlayingCategory() != kHitReactionKind) {
      SL0AnimList reaction;
      BuildHitAnim(reaction);
      SL0AnimList moving;
      BuildMoveList(moving);
      // The endless walk loop (duration -1) is put behind the reaction, so the unit walks on after
      // the flinch without another decision.
      if (!moving.Empty() && moving.entries.back().duration == -1) reaction.entries.push_back(moving.entries.back());
      if (!reaction.Empty()) PlayAnimList(reaction);
    }
  }
  // The walker counts in grid units of half a world unit: grid position 10, 7 is world position 5,
  // 3.5.
  const Vec3 position = {state.position.x * 0.5f, state.position.y * 0.5f, owner->m_Position.z};
  CAIMap& map = world->m_AIMap;
  int answer = 0;
  bool marking = false;
  if (state.cellX >= 0) {
    // The unit is lifted off the grid during the test, or its own lock could block it. It must be
    // back before the move below.
    const bool lifted = map.Objects().RemoveObject(owner);
    int reason = 0;
    if (!map.CanMoveIntoCell(owner, state.cellX, state.cellY, &reason)) {
      answer = reason;
      if (CUnit* blocker = map.FindBlockingObject(owner, position)) {
        answer = BlockedBy(*blocker, answer, marking);
      } else {
        // A refused cell with no blocker to be found does not stop the unit here; MoveObject has
        // the final word.
        answer = 0;
      }
    }
    if (lifted) map.Objects().AddObject(owner);
  }
  // A route older than the last placed area is planned again when it runs into a hazard. With a
  // start at 100 and an area placed at 120 it re-plans; the new start time is past 120, so this
  // does not repeat. Alerted units walk on.
  if (answer == 0 && action == kActionRoute && map.HasHazardAt(position) && route.startTime < map.AreaPlacedTick() &&
      !requestedAlert) {
    answer = 1;
    marking = false;
  }
  if (answer == 0) {
    if (!map.Objects().MoveObject(owner, position)) {
      answer = 2;
    } else {
      SetWalkingMark(action == kActionRoute ? 1 : 0);
      owner->PlacePosition({position.x, position.y, owner->GetWalkHeight(position.x, position.y)});
      owner->MarkChanged(2);
      FaceAlong(*owner, state.direction);
      // The order is used up. A turn or the last chunk ends here; otherwise the search continues
      // from where the last chunk stopped.
      if (!state.result) {
        if (route.lastChunk || action == kActionTurn) {
          HaltWithResult(route.replan);
        } else if (map.ContinueRoute(owner, route)) {
          EndMove();
        } else {
          HaltWithResult(0);
        }
      }
      RunStep();
      return;
    }
  }
  if (answer == 1) {
    // The locks of moving units are pinned while searching, so that the new path reckons with the
    // blocker. They must be released on failure too, which is why that comes before the test of
    // the result.
    if (marking) map.PinDynamicLocks(position, true);
    const Vec3 target = route.target;
    route.Clear();
    const bool found = FindPathTo(target, route, owner->serverWord != 0, target.z);
    if (marking) map.PinDynamicLocks(position, false);
    if (found)
      EndMove();
    else
      HaltWithResult(route.replan);
    return;
  }
  // Wait a step.
  if (params.legsMatter == 2)
    paused = 1;
  else
    frozen = 1;
  // While it waits, the unit counts as standing for the others. An immobile unit is merely paused,
  // so its animation goes on; others freeze.
  SetWalkingMark(0);
}

// Decides how to treat a unit in the way: 1 plans around it, 2 waits, and `marking` asks for
// pinned locks. If no rule applies, the grid's own answer stands.
int CUnitServer::BlockedBy(CUnit& blocker, int answer, bool& marking) {
  CUnitServer* other = blocker.GetServer();
  const bool samePlayer = blocker.player == owner->player;
  // In the first two ticks of an order the unit waits for a companion who follows it, giving him
  // time to move off. It also goes on waiting behind a unit it has queued behind.
  if ((samePlayer && other && other->ai.GetFollowedObject() == owner && Now() - orderStartTick < 2) ||
      queuedBehind.Get() == &blocker)
    return 2;
  // Units of one side and layer going for the same target line up instead of pushing past each
  // other, as long as the target is more than about 7.7 away (60 is a squared distance).
  if (other && blocker.side == owner->side && blocker.moveLayer == owner->moveLayer && IsStrikeOrder() &&
      other->IsStrikeOrder() && other->order.target.Get() == order.target.Get() && other->action != kActionStrike &&
      order.target && Dist3D2(owner->m_Position, order.target->m_Position) > 60.0f) {
    // Lining up here would close a circle in which everyone waits for someone else. Both units
    // leave the queue and this one plans a way around.
    if (QueueLeadsBackTo(blocker)) {
      queuedBehind.Release();
      queued = 0;
      other->queuedBehind.Release();
      other->queued = 0;
      marking = true;
      return 1;
    }
    queued = 1;
    queuedBehind = &blocker;
    return 2;
  }
  // A slower unit ahead is overtaken rather than followed.
  if (blocker.GetStanceFactor() < owner->GetStanceFactor() && answer == 2) {
    marking = true;
    return 1;
  }
  return answer;
}

bool CUnitServer::QueueLeadsBackTo(CUnit& start) const {
  // A chain longer than the number of units is a cycle.
  const CWorldServer* world = ServerWorld();
  const size_t limit = world ? size_t(world->m_AllObjects.GetCount()) + 1 : 4096;
  const CMapObject* at = &start;
  for (size_t steps = 0; at && steps < limit; ++steps) {
    if (at == owner) return true;
    const CUnit* unit = AsUnit(const_cast<CMapObject*>(at));
    const CUnitServer* half = unit ? unit->GetServer() : nullptr;
    at = half ? half->queuedBehind.Get() : nullptr;
  }
  // Still on a unit after the last allowed step means a circle without the owner; that counts as
  // leading back, for such a queue would not move either.
  return at != nullptr;
}

// ---------------------------------------------------------------------------
// Running

void CUnitServer::RunStep() {
  if (!owner->walking || currentMode != kModeWalk || requestedMode != kModeWalk) return;
  // An invulnerable player's units run for free.
  if (currentRun && owner->HasPlayer() && PlayerInvulnerability() <= 0) {
    SMapObjectParams* derived = Derived();
    CWorldServer* world = ServerWorld();
    if (derived) {
      if (derived->mana <= 0) {
        StopRunning();
      } else if (!world || world->GetGameKind() != 3) {
        // Each running step costs a 150th of the maximum: with 75 mana that is 0.5, and a full
        // store lasts 150 steps. In game kind 3 nothing is taken, though an empty store still
        // stops the run.
        derived->mana -= derived->maxMana / 150.0f;
        owner->MarkChanged(0);
        if (derived->mana < 0) {
          derived->mana = 0;
          SendPlayerEvent(29);
          StopRunning();
        }
      }
    }
  }
  RunControl();
}

// Ends the run but leaves requestedRun alone, so RunControl can take it up again once there is
// mana.
void CUnitServer::StopRunning() {
  currentRun = 0;
  owner->SetMoveModes(kModeWalk, owner->orderedMoveMode);
}

// Brings the actual pace in line with the requested one. In requestedRun, bit 1 is the wish to run
// and bit 2 is set for a hurried order; the tests here look at bit 1.
void CUnitServer::RunControl() {
  if (!owner) return;
  const int32_t a = params.MovementState(true);
  CWorldServer* world = ServerWorld();
  // No running through liquid.
  const bool mapAllows = !world || !world->m_AIMap.GetCellFlag(owner->m_Position);
  const uint8_t wasRunning = currentRun;
  // A unit whose condition forbids running has the wish withdrawn, with an event to the player, so
  // the refusal is not repeated each step.
  if (a != 0 && (requestedRun & 1)) {
    SendPlayerEvent(a == 1 ? 21 : 20);
    order.hurry = 0;
    requestedRun = 0;
    owner->SetMoveModes(owner->moveMode, requestedMode);
  }
  if (currentRun) {
    if ((requestedRun & 1) && mapAllows && a == 0) {
      runCheck = 0;
    } else if (!(requestedRun & 1) || ++runCheck > 5) {
      currentRun = 0;
      owner->SetMoveModes(currentMode, owner->orderedMoveMode);
    }
  } else if (currentMode == kModeWalk && (requestedRun & 1) && a == 0 && mapAllows) {
    const SMapObjectParams* derived = Derived();
    if (!owner->HasPlayer() || PlayerInvulnerability() > 0 || !derived || derived->mana > 0) {
      runCheck = 0;
      currentRun = 1;
      owner->SetMoveModes(kModeRun, owner->orderedMoveMode);
    }
  }
  // Only a change of pace re-plans the route; re-planning every step would
  // start the walk anew from where the unit stands.
  if (currentRun != wasRunning) {
    owner->UpdateMoveLayerAndRadius();
    routeRestart = 1;
  }
}

// ---------------------------------------------------------------------------
// Movement modes

void CUnitServer::RefreshMoveModes() {
  // Splits the unit's modes into a stance and a run mark: run (3) becomes walk (2) with the mark
  // set. An attack order makes the unit alert, a player's unit is otherwise calm, and others keep
  // their alertness.
  if (order.state == kCmdAttack)
    currentAlert = 1;
  else if (owner->HasPlayer())
    currentAlert = 0;
  currentMode = owner->moveMode == kModeRun ? kModeWalk : owner->moveMode;
  currentRun = owner->moveMode == kModeRun ? 1 : 0;
  requestedMode = owner->orderedMoveMode == kModeRun ? kModeWalk : owner->orderedMoveMode;
  requestedRun = owner->orderedMoveMode == kModeRun ? 1 : 0;
  requestedAlert = order.state == kCmdAttack ? 1 : (owner->HasPlayer() ? 0 : requestedAlert);
  if (order.hurry && currentMode == kModeWalk) requestedRun |= 2;
  if (!owner->HasPlayer() && requestedAlert) requestedRun |= 1;
}

void CUnitServer::RefileReach() {
  if (!owner) return;
  CWorldServer* world = ServerWorld();
  const int32_t cx = owner->m_AICell[0], cy = owner->m_AICell[1];
  // A unit outside the grid (being made or loaded) gets its reach as it
  // enters. The lock matrix follows the radius: it comes off first.
  if (!world || (cx == -1 && cy == -1)) return;
  world->m_AIMap.RemoveObjectLock(owner, cx, cy);
  owner->UpdateMoveLayerAndRadius();
  world->m_AIMap.PlaceObjectLock(owner, cx, cy);
}

// Carries out a requested change of stance or alertness. It answers 1 when the change took hold
// and interrupts the current order, and 0 when there was nothing to do, the change was undone, or
// a walking unit merely changed alertness.
int CUnitServer::ApplyMoveModeChange() {
  if (requestedMode == currentMode && requestedAlert == currentAlert) return 0;
  CWorldServer* world = ServerWorld();
  CAIMap* map = world ? &world->m_AIMap : nullptr;
  // Asked before the unit leaves the grid and changes its layer, as the old state is the measure
  // for the new one.
  const bool wasPassable = !map || map->IsObjectOnPassableCell(owner);
  if (map) map->Objects().RemoveObject(owner);
  const int32_t oldMode = currentMode;
  const uint8_t oldAlert = currentAlert, oldRun = currentRun;
  const int32_t oldUnitMode = owner->moveMode;
  currentMode = requestedMode;
  currentAlert = requestedAlert;
  currentRun = requestedRun & 1;
  owner->SetMoveModes((requestedRun & 1) ? kModeRun : requestedMode, owner->orderedMoveMode);
  owner->UpdateMoveLayerAndRadius();
  bool suits = true;
  // A unit that stood on passable ground must still do so in its new stance; one that did not must
  // at least find the place free.
  if (map && currentMode != oldMode) suits = wasPassable ? map->IsObjectOnPassableCell(owner) : map->IsPlaceFree(owner);
  const bool back = suits && (!map || map->Objects().AddObject(owner));
  owner->MarkChanged(6);
  if (!back) {
    currentMode = oldMode;
    currentAlert = oldAlert;
    currentRun = oldRun;
    // The request is taken back as well, otherwise the same change would be tried and refused at
    // each step.
    requestedMode = currentMode;
    if (requestedMode != kModeWalk) requestedRun = 0;
    owner->SetMoveModes(oldUnitMode, requestedMode);
    owner->UpdateMoveLayerAndRadius();
    if (map) map->Objects().AddObject(owner);
    if (owner->HasPlayer()) SendPlayerEvent(13);
    return 0;
  }
  if (action == kActionRoute) {
    // On a route the stance changes without a transition animation; the unit stops, and a new path
    // has to be found for the new layer.
    if (currentMode != oldMode) HaltWithResult(0);
    return currentMode != oldMode ? 1 : 0;
  }
  if (order.state != kCmdAttack) {
    SL0AnimList change;
    BuildModeChange(oldMode, oldAlert, change);
    if (!change.Empty()) {
      SetAction(kActionStopped);
      StartAnimOnce(change);
    }
  }
  owner->UpdateMoveLayerAndRadius();
  // The order is parked as the next one, so it can resume after the transition. An order already
  // waiting there is not overwritten.
  if (next.state == kCmdNone) next.CopyFrom(order);
  return 1;
}

void CUnitServer::BuildModeChange(int32_t oldMode, uint8_t oldAlert, SL0AnimList& list) {
  AppendModeChange(oldMode, oldAlert, currentMode, currentAlert, list);
}

// Adds the transition animation and answers its length in ticks, 0 when none is needed or found.
// ChooseAnimation adds this length to the hit time.
int32_t CUnitServer::AppendModeChange(int32_t from, uint8_t fromAlert, int32_t to, uint8_t toAlert, SL0AnimList& list) {
  const bool humanoid = IsHumanoid();
  if (!humanoid && from != kModeHold && to != kModeHold) return 0;
  // Alertness matters between two walking stances only; elsewhere equal modes need no transition.
  if (from == to && (from != kModeWalk || fromAlert == toAlert)) return 0;
  const uint32_t mask =
      WeaponBitOfUnit() + ModeBits(from, fromAlert != 0, humanoid) + 0x240000u + TurnBits(to, toAlert != 0, humanoid);
  SFoundAnimation found;
  if (!LookUpAnimation(mask, true, found)) return 0;
  list.AppendOnce(found.number, found.duration);
  return found.duration;
}

bool CUnitServer::CanUseMoveMode(int32_t mode) {
  const int32_t asWalk = mode == kModeRun ? kModeWalk : mode;
  if (asWalk == currentMode) return true;
  CWorldServer* world = ServerWorld();
  if (!world) return true;
  const int32_t saved = owner->moveMode, savedOrdered = owner->orderedMoveMode;
  const int32_t savedLayer = owner->moveLayer;
  // The mode is put on the unit for a trial, since the layer is computed from the unit's own
  // fields. Everything is restored before returning.
  owner->orderedMoveMode = mode;
  owner->UpdateMoveLayerAndRadius();
  const bool fits = world->m_AIMap.IsObjectOnPassableCell(owner);
  owner->moveMode = saved;
  owner->orderedMoveMode = savedOrdered;
  owner->UpdateMoveLayerAndRadius();
  // Restored last, because the recomputation just before it writes the layer.
  owner->moveLayer = savedLayer;
  return fits;
}

void CUnitServer::SetMoveMode(int32_t mode) {
  if (mode < kModeCrawl || mode > kModeHold) return;
  idleCounter = 0;
  // Records the wish; ApplyMoveModeChange carries it out later. Event 9 confirms it when the
  // stance fits the place and running is not ruled out by the unit's condition.
  owner->SetMoveModes(owner->moveMode, mode);
  if (CanUseMoveMode(mode)) {
    if (!(mode == kModeRun && params.MovementState(true) != 0)) SendPlayerEvent(9);
  }
  if (mode != kModeWalk && mode != kModeRun) order.hurry = 0;
}

void CUnitServer::SetWeaponToDraw(int32_t slot) {
  if (slot < -1 || slot >= CUnit::kWeaponSlots) return;
  idleCounter = 0;
  // The change of weapon happens later, when ActionStep reaches DrawWeapon in an action that
  // allows it. -1 means no weapon.
  owner->weaponToDraw = slot;
}

// ---------------------------------------------------------------------------
// Chasing and use points

void CUnitServer::Approach() {
  CWorldServer* world = ServerWorld();
  CMapObject* target = order.target.Get();
  const int32_t now = Now();
  const float reach = ReachDistance(order);
  // A fixed place needs one route. It is good enough if it ends within 0.3 (0.09 squared) of the
  // point, or where the command can be carried out; otherwise the order is cancelled and the
  // player told.
  if (!target || order.atUsePoint) {
    const Vec3 point = order.point;
    if (action == kActionRoute && Dist2D2(route.GetWorldPoint(), point) <= 0.09f) return;
    const bool found = StartRoute(point, 1000000.0f) != 0;
    const Vec3 end = route.GetWorldPoint();
    if (found && (Dist2D2(end, point) <= 0.09f || CanExecuteCommandFrom(order, end))) return;
    SendPlayerEvent(order.state == kCmdAttack ? 11 : 14);
    orderFailed = 1;
    CancelOrder();
    return;
  }
  owner->serverWord = 1;
  Vec3 at;
  target->GetPosition(at);
  const float half = 0.5f * owner->GetStanceFactor();
  bool needMove = true;
  if (target->IsWalking()) {
    const int32_t t = readyTick - now + 16;
    if (t > 0) {
      target->GetTargetPoint(at, float(readyTick + 16));
      const float d = std::sqrt(Dist2D2(owner->m_Position, at));
      // The unit stays if it can cover the gap in time. With reach 2, distance 5 and `half` 0.1
      // the way takes 30 ticks; ready in 20 ticks gives t = 36, so it waits.
      if (half > 0 && float(t) > (d - reach) / half) needMove = false;
    }
  } else if (Dist2D2(owner->m_Position, at) <= reach * reach && CanStrikeAt(order, at, now)) {
    needMove = false;
  }
  if (!needMove) {
    StartStand();
    return;
  }
  // A chase under way keeps its route until 15 ticks before the next planned search, which limits
  // the number of searches.
  if (action != kActionStopped && action != kActionStand && replanTick - now > 15) return;
  CMapObject* chased = target;
  if (CUnit* ahead = AsUnit(queuedBehind.Get())) {
    CUnitServer* other = ahead->GetServer();
    // A unit in a queue chases the one ahead instead of the target. It leaves the queue when that
    // one turns to another target or begins to strike.
    if (!other || other->order.target.Get() != target || other->action == kActionStrike) {
      queuedBehind.Release();
      queued = 0;
    } else {
      chased = ahead;
    }
  }
  Vec3 chasedAt = chased->m_Position;
  const float distance = std::sqrt(Dist2D2(owner->m_Position, chasedAt));
  float speed = owner->GetStanceFactor();
  if (CUnit* unit = AsUnit(chased); unit && unit->IsWalking()) {
    const Vec3 facing = ObjectFacing(*unit);
    const Vec3 line = {owner->m_Position.x - chasedAt.x, owner->m_Position.y - chasedAt.y, 0};
    const float length = std::sqrt(line.x * line.x + line.y * line.y);
    // Adds the part of the target's speed that points at this unit: positive when it approaches,
    // negative when it flees.
    if (length > 0) speed += unit->GetStanceFactor() * (facing.x * line.x + facing.y * line.y) / length;
  }
  // The number of ticks to look ahead, from gap and closing speed: distance 10, reach 2 and speed
  // 0.5 give 16. The floor of 0.1 keeps a fleeing target from causing a zero or negative divisor.
  float h = (distance - reach) / std::max(0.1f, speed);
  h = std::isfinite(h) ? std::clamp(h, 2.0f, 64.0f) : 64.0f;
  Vec3 goal;
  chased->GetTargetPoint(goal, float(now) + h);
  const float limit = owner->RangeLimit(distance) + 5.0f;
  if (action == kActionRoute) {
    // The tolerance grows with distance: at 9 the old route may end up to 1 away from the new
    // goal. Then only the search limit is renewed, in target.z, where a restart reads it.
    const float near = (distance + 1.0f) * 0.1f;
    if (Dist2D2(route.GetWorldPoint(), goal) <= near * near) {
      route.target.z = limit;
      return;
    }
  }
  if (action == kActionStand && Dist2D2(owner->m_Position, goal) <= 0.1f) return;
  {
    const CSearchScope scope(world, chased);
    const Vec3 pulled = {goal.x * 0.999f + owner->m_Position.x * 0.001f, goal.y * 0.999f + owner->m_Position.y * 0.001f,
                         goal.z};
    if (!StartRoute(pulled, limit)) routeFailed = 1;
  }
  // A path that ends out of reach of the goal is no use for the strike and counts as failed.
  if (action == kActionRoute && Dist2D2(route.GetWorldPoint(), goal) > reach * reach) HaltWithResult(1);
  replanTick = now + int32_t(h);
}

// Looks for the place at an object where the science skill is used. Other commands, and objects
// without such places, answer true with the point's z at -1.
bool CUnitServer::FindUsePoint(SUnitCommand& command, SUnitRoute* out) {
  command.point.z = -1.0f;
  CMapObject* target = command.target.Get();
  if (command.state != kCmdObjectAction || command.param != kSkillScience || !target) return true;
  std::vector<Vec3> points;
  target->GetUsePoints(points, owner->GetSize());
  if (points.empty()) return true;
  CWorldServer* world = ServerWorld();
  if (!world) return false;
  int32_t bestCost = 0;
  bool found = false;
  SUnitRoute best;
  for (const Vec3& point : points) {
    SUnitRoute trial;
    if (!world->m_AIMap.FindPath(owner, {point.x, point.y, 1000000.0f}, trial, 1000000.0f, 0.0f)) continue;
    const Vec3 end = {trial.endPoint[0] * 0.5f, trial.endPoint[1] * 0.5f, 0};
    // A path counts if it ends within 0.2 of the use point. Among those the cheapest wins, and the
    // earlier one on a tie.
    if (Dist2D2(end, point) >= 0.04f) continue;
    if (found && trial.routeCost >= bestCost) continue;
    found = true;
    bestCost = trial.routeCost;
    command.point = point;
    best = trial;
  }
  if (!found) return false;
  command.atUsePoint = 1;
  if (out) *out = best;
  return true;
}

float CUnitServer::ApproachTime(const SUnitCommand& command, const SUnitRoute& record) {
  if (record.type != SUnitRoute::kPath) return 0;
  // Works on a copy, so that the trial walk does not disturb the unit's real movement.
  CUnitWalker walker = owner->walker;
  walker.Reset(record);
  CMapObject* target = command.target.Get();
  const Vec3 goal = target ? target->m_Position : command.point;
  const float reach = ReachDistance(command);
  Vec3 last = {-1e30f, -1e30f, 0};
  // The walk is sampled every 5 ticks, so the answer is a multiple of 5. The target is taken to
  // stay where it is now.
  for (int32_t t = 0; t < kMaxActionTicks; t += 5) {
    const SWalkerState state = walker.EvaluateOrder(World(), record, float(record.startTime + t));
    const Vec3 at = {state.position.x * 0.5f, state.position.y * 0.5f, owner->m_Position.z};
    if (Dist2D2(at, goal) <= reach * reach && CanExecuteCommandFrom(command, at)) return float(t);
    // The route's end: the position stops changing.
    if (!state.result || (at.x == last.x && at.y == last.y)) return float(t);
    last = at;
  }
  return kUnmeasured;
}

// ---------------------------------------------------------------------------
// Speed and senses

void CUnitServer::RecalcSpeed() {
  if (!owner) return;
  if (params.legsMatter == 2) {
    params.zoneValueA = 0;
    params.reserved106 = 0;
    return;
  }
  const float m = owner->GetBodyRadius();
  const SUnitKind* kind = owner->GetKindRecord();
  // Derives movement classes from the body radius and three heights: full, 0.2 and 0.6 of it. A
  // humanoid of twice 1.0 with size factor 1 is capped from 2 to 1.89, which gives 0.378 and 1.134
  // for the others.
  float v = 2.0f * owner->ScaleHeight() * (kind ? kind->sizeFactor : 1.0f);
  if (IsHumanoid()) v = std::min(v, 1.89f);
  params.zoneValueA = int16_t(MoveLayerClass(m, v));
  params.reserved106 = int16_t(MoveLayerClass(m, 0.2f * v));
  params.zoneValueB = int16_t(MoveLayerClass(m, 0.6f * v));
}

void CUnitServer::RecalcSenseFactors() {
  if (!owner) return;
  // Depends on the action as well as the mode, which is why SetAction stores the action first. Off
  // a route the unit makes no noise and has the full sense mask of 15.
  const bool walkingRoute = action == kActionRoute;
  noiseFactor = walkingRoute ? NoiseOfMode(owner->moveMode) : 0.0f;
  runFactor = walkingRoute && owner->moveMode == kModeRun ? 0.5f : 1.0f;
  visibilityFactor = VisibilityOfMode(owner->moveMode);
  if (action == kActionStrike && order.IsUseOrCast()) {
    const CSpell* spell = SlotItem(order.param);
    const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    // Casting a spell of a school other than 1 makes the unit half again as visible.
    if (prototype && prototype->school != 1) visibilityFactor *= 1.5f;
  }
  RecalcSightFactor();
  senseMask = walkingRoute ? SenseMaskOfSpeed(owner->GetStanceFactor()) : 15;
}

void CUnitServer::RecalcSightFactor() {
  if (!owner || owner->moveMode == kModeCrawl) return;
  const CWorldServer* world = ServerWorld();
  const float L = world ? world->m_NightFactor : 0.0f;
  const float E = world ? world->m_LightFactor : 1.0f;
  const float s = params.senseA[kSenseNightSight].current;
  // Night sight counts by the share of night. With a night factor of 0.5, a skill of 60 and light
  // 1 the result is 0.5 + 0.5 x 0.6 = 0.8; by day the skill has no effect. A crawling unit keeps
  // its last value.
  sightFactor = ((1.0f - L) + L * s * 0.01f) * E;
}
