// The unit server's commands: the issuers that fill the next command, the
// check of a command with its route preview and answer event, and the
// queries of the two command slots.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "objects/UnitSearchScope.h"
#include "objects/UnitServer.h"
#include "ai/AIMap.h"
#include "platform/Crt.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "world/WorldServer.h"

namespace {

// False for NaN or an infinity in any coordinate. The issuers test a point with it before the
// point goes into the next command.
bool IsFinitePoint(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Compares the exact class id, so null and an object of another class both give null and callers
// can test just the result.
CUnit* AsUnit(CMapObject* object) {
  return object && object->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(object) : nullptr;
}

}  // namespace

// The pending command is cleared before the point is tested, so a bad point leaves nothing pending
// instead of an older command. The z of the stored point carries the search value, not a height:
// StartNextCommand hands it to StartRoute and takes the unit's own z for the destination.
void CUnitServer::CommandMoveTo(const Vec3& point, uint8_t hurry, bool withFollowers, float searchValue) {
  next.Clear();
  if (!IsFinitePoint(point) || !std::isfinite(searchValue)) return;
  next.Set(kCmdMove, withFollowers ? 1 : 0, nullptr, {point.x, point.y, searchValue}, 0, hurry);
  // A unit without a player, or a point with an unset z, still gets its move, just without a route
  // report. Under group movement MoveGroup sends the report at once. Otherwise value 1 asks
  // StartNextCommand to report when it searches the route.
  if (!owner || !owner->HasPlayer() || IsUnsetPoint(point.z)) return;
  if (const CWorldServer* world = ServerWorld(); world && world->m_GroupMove)
    MoveGroup(point, withFollowers, hurry, searchValue);
  else
    next.value = 1;
}

// The rate is a float that travels bit for bit in the integer value, and StartNextCommand copies
// it back the same way. A rate of 1.0f is carried as 1065353216, so the value must not be read or
// converted as a number.
void CUnitServer::CommandTurn(const Vec3& direction, uint32_t rateBits) {
  next.Clear();
  if (!IsFinitePoint(direction)) return;
  int32_t value;
  std::memcpy(&value, &rateBits, sizeof(value));
  next.Set(kCmdTurn, 0, nullptr, direction, value, 0);
}

void CUnitServer::CommandStop() {
  // The AI's idle check relies on a standing order staying untouched, even
  // with a command pending.
  if (order.state == kCmdStand) return;
  // A waiting animation is kept; another waiting command is replaced by the stand.
  if (next.state == kCmdAnimOnce || next.state == kCmdAnimLoop) return;
  next.Set(kCmdStand, 0, nullptr, {0, 0, 0}, 0, 0);
}

// With a hold already running the waiting command stays as it is; otherwise the hold replaces it.
// The change of move mode happens later, in StartNextCommand.
void CUnitServer::Hold() {
  if (order.state == kCmdHold) return;
  next.Set(kCmdHold, 0, nullptr, {0, 0, 0}, 0, 0);
}

void CUnitServer::CommandAttack(CMapObject* target, int32_t bodyPart, uint8_t hurry, int32_t answerEvent) {
  next.Clear();
  if (!target || target == owner) return;
  // Packets may name any part; what is not a part attacks any.
  if (bodyPart < 0 || bodyPart > 6) bodyPart = 6;
  // A called part has to be intact on a victim that has a server half; otherwise the attack falls
  // back to 6, any part. With 6 the lookup is skipped.
  if (CUnit* victim = AsUnit(target); victim && bodyPart < 6) {
    const CUnitServer* victimHalf = victim->GetServer();
    if (!victimHalf || victimHalf->params.parts[bodyPart].state != kPartIntact) bodyPart = 6;
  }
  // The command is filled in before it is checked, because both checks read it from next and
  // CheckCommand may write a use point into next. Each refusal clears it again.
  next.Set(kCmdAttack, bodyPart, target, {0, 0, 0}, 0, hurry);
  if (IsTargetValid(next)) {
    if (!CheckCommand(next, answerEvent)) next.Clear();
  } else {
    SendPlayerEvent(12);
    next.Clear();
  }
}

void CUnitServer::CommandUseAt(int32_t slot, const Vec3& point, uint8_t hurry) {
  next.Clear();
  if (!IsFinitePoint(point)) return;
  IssueUse(kCmdUseAt, slot, nullptr, point, hurry);
}

void CUnitServer::CommandUseOn(int32_t slot, CMapObject* target, uint8_t hurry) {
  next.Clear();
  if (!target) return;
  IssueUse(kCmdUseOn, slot, target, {0, 0, 0}, hurry);
}

// Both callers have cleared the next command already, so each early return here leaves nothing
// pending. A throwable negative slot is thrown at once and never becomes a command; other negative
// slots go on to the same tests as the rest.
void CUnitServer::IssueUse(int32_t kind, int32_t slot, CMapObject* target, const Vec3& point, uint8_t hurry) {
  if (slot < 0) {
    if (IsThrowableSlot(slot)) {
      ThrowItem(slot, target, target ? target->m_Position : point);
      return;
    }
  }
  if (!MayUseSlot(slot)) {
    SendPlayerEvent(19);
    return;
  }
  next.Set(kind, slot, target, point, 0, hurry);
  // An empty slot changes only the answer event here, from 3 to -1. The refusal for missing
  // charges comes in ExecuteCommand, when the unit is about to strike.
  const int32_t answer = HasCharges(slot) ? 3 : -1;
  if (!CheckCommand(next, answer)) next.Clear();
}

// The skill travels in param and its extra data in value, such as the tool key of CommandScience.
// A failed check leaves no command pending.
void CUnitServer::CommandObjectAction(CMapObject* target, int32_t param, int32_t value, uint8_t hurry,
                                      int32_t answerEvent) {
  next.Clear();
  next.Set(kCmdObjectAction, param, target, {0, 0, 0}, value, hurry);
  if (!CheckCommand(next, answerEvent)) next.Clear();
}

void CUnitServer::CommandSteal(CMapObject* target, uint8_t hurry) {
  // These refusals come before CommandObjectAction clears the next command, so a steal that is
  // turned down here leaves the pending command in place, unlike a refused attack.
  if (!target || target == owner || target->IsDead()) return;
  CommandObjectAction(target, kSkillSteal, 0, hurry, 6);
}

void CUnitServer::CommandTame(CMapObject* target, uint8_t hurry) {
  if (!target || target == owner || target->IsDead()) return;
  const CUnit* victim = AsUnit(target);
  // Two units without a player count as having the same one.
  const CPlayer* theirs = victim ? victim->player : nullptr;
  // A target that is not a unit also counts as having no player, so an owner without a player is
  // turned down for it as well.
  if (owner && theirs == owner->player) return;
  if (target->GetUserWord() == 50) return;
  CommandObjectAction(target, kSkillTame, 0, hurry, 5);
}

void CUnitServer::CommandScience(CMapObject* target, int32_t toolKey, uint8_t hurry) {
  CommandObjectAction(target, kSkillScience, toolKey, hurry, 5);
}

void CUnitServer::CommandLootBody(CMapObject* target, uint8_t hurry) {
  // The reverse of steal and tame: here the target has to be dead.
  if (!target || target == owner || !target->IsDead()) return;
  CommandObjectAction(target, kSkillLoot, 0, hurry, 4);
}

// An unknown name returns 0 and leaves the pending command alone. A negative repeat from the
// lookup selects the looped command, zero or more the single one, and the animation number goes
// into value.
int CUnitServer::CommandPlayAnimation(const char* name) {
  int32_t number = -1, repeat = 0;
  if (!owner || !name || !FindNamedAnimation(name, number, repeat)) return 0;
  next.Set(repeat >= 0 ? kCmdAnimOnce : kCmdAnimLoop, 0, nullptr, {0, 0, 0}, number, 0);
  return 1;
}

// The running move wins over a waiting one, and out stays untouched when neither slot holds a
// move. For a move given by CommandMoveTo the z is the stored search value, not a height.
bool CUnitServer::GetMoveTarget(Vec3& out) const {
  if (order.state == kCmdMove) {
    out = order.point;
    return true;
  }
  if (next.state == kCmdMove) {
    out = next.point;
    return true;
  }
  return false;
}

// The order is cleared first because CommandStop returns early while a stand is the order. A
// command already waiting is kept and starts next; a stand is queued just when the slot is empty.
void CUnitServer::CancelOrder() {
  order.Clear();
  if (next.state == kCmdNone) CommandStop();
}

void CUnitServer::OnObjectGone(const CGoneObjects& gone) {
  if (gone.Empty()) return;
  if (gone.Contains(order.target.Get())) CancelOrder();
  if (gone.Contains(next.target.Get())) CommandStop();
  // The strike under way holds its target as a key, so it is tested separately from the targets of
  // the two command slots.
  if (action == kActionStrike && gone.ContainsKey(strike.targetId)) EndStrike(false);
  ai.OnObjectGone(gone);
  if (gone.Contains(queuedBehind.Get())) {
    queuedBehind.Release();
    queued = 0;
  }
}

// ---------------------------------------------------------------------------
// Checking and starting commands

void CUnitServer::SendRoutePreview(const SUnitRoute* shown, const Vec3& point, int32_t kind, int32_t failure,
                                   float approachTime) {
  CPlayerSpecific* half = owner && owner->player ? owner->player->GetSpecific() : nullptr;
  if (!half) return;
  // The route goes as the wire carries a movement order, against an empty
  // history.
  CMemorySave order;
  if (shown && kind != kPreviewNoRoute) {
    SUnitRoute wire;
    wire.CopyOrder(*shown);
    wire.SnapToWire();
    CUpdateHistory history;
    history.Restart(true);
    wire.Write(history);
    history.EndUpdate();
    order = history.ReferenceDifference();
  }
  // Without a route, null goes in place of the order and the kind is forced to kPreviewNoRoute,
  // whatever the caller passed.
  half->SendRouteMarks(owner->GetKey(), shown ? &order : nullptr, point.x, point.y, shown ? kind : kPreviewNoRoute,
                       failure, approachTime);
}

// Decides whether a command can be carried out, and for a player's unit sends one route preview
// and one event with the verdict. It tries the unit's present place first, then the end of the
// route to the use point or the target. Units without a player pass at once, except for object
// actions, which still need a use point.
bool CUnitServer::CheckCommand(const SUnitCommand& command, int32_t answerEvent) {
  if (!owner) return false;
  const bool playerUnit = owner->HasPlayer();
  if (!playerUnit && command.state != kCmdObjectAction) return true;
  CMapObject* target = command.target.Get();
  const Vec3 point = target ? target->m_Position : command.point;
  SUnitCommand checked;
  checked.CopyFrom(command);
  SUnitRoute useRoute;
  if (!FindUsePoint(checked, &useRoute)) {
    SendRoutePreview(nullptr, point, kPreviewNoRoute, 1, kUnmeasured);
    SendPlayerEvent(command.state == kCmdAttack ? 11 : 14);
    return false;
  }
  // The use point goes into the member next, since the check works on a copy. Callers therefore
  // have to pass next itself, as the issuers do, for the point to reach the command that is
  // started.
  if (checked.atUsePoint) next.point = checked.point, next.atUsePoint = 1;
  if (!playerUnit) return true;
  // The unit can act from where it stands, so the preview carries no route and no failure.
  if (IsTargetValid(checked) && CanExecuteCommand(checked)) {
    SendRoutePreview(nullptr, point, kPreviewNoRoute, 0, kUnmeasured);
    SendPlayerEvent(answerEvent);
    return true;
  }
  // The preview is marked as an attack for attack commands and for slot items whose prototype has
  // school 0, and as a use for everything else.
  int32_t kind = kPreviewUse;
  if (checked.state == kCmdAttack) {
    kind = kPreviewAttack;
  } else if (checked.IsUseOrCast()) {
    const CSpell* spell = SlotItem(checked.param);
    const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    if (prototype && prototype->school == 0) kind = kPreviewAttack;
  }
  bool accepted = false;
  float approach = kUnmeasured;
  SUnitRoute preview;
  if (checked.atUsePoint) {
    preview = useRoute;
    // Route end points count in half units: a stored 21 is the coordinate 10.5.
    const Vec3 end = {preview.endPoint[0] * 0.5f, preview.endPoint[1] * 0.5f, checked.point.z};
    accepted = CanExecuteCommandFrom(checked, end);
  } else {
    bool found;
    {
      // The inner block ends the search scope right after the path search, before the checks that
      // follow.
      CSearchScope scope(ServerWorld(), target);
      found = FindPathTo(point, preview, true, 1000000.0f);
    }
    // Without a path the preview becomes a stand, and the test is made from the unit's own
    // position.
    if (!found) preview.StartStand(*owner);
    const Vec3 end =
        found ? Vec3{preview.endPoint[0] * 0.5f, preview.endPoint[1] * 0.5f, owner->m_Position.z} : owner->m_Position;
    accepted = CanExecuteCommandFrom(checked, end);
    if (accepted) approach = ApproachTime(checked, preview);
  }
  // The approach time is measured only for an accepted command whose path was searched here. With
  // a use point, or on a refusal, it stays kUnmeasured.
  SendRoutePreview(&preview, point, kind, accepted ? 0 : 1, approach);
  if (accepted)
    SendPlayerEvent(answerEvent);
  else
    SendPlayerEvent(command.state == kCmdAttack ? 11 : 14);
  return accepted;
}

// Moves the waiting command into the order slot and frees the slot, so a command issued from here
// on waits behind this one.
void CUnitServer::TakeNextCommand() {
  order.CopyFrom(next);
  next.Clear();
  orderStartTick = Now();
  if (order.hurry && !owner->walking) {
    // A hurrying unit is asked to walk unless it can strike from where it is, which spares it a
    // needless change of stance. The range test relies on the command values from kCmdAttack to
    // kCmdObjectAction lying together.
    const bool strikesAtOnce = order.state >= kCmdAttack && order.state <= kCmdObjectAction && IsTargetValid(order) &&
                               CanExecuteCommand(order);
    if (!strikesAtOnce) owner->SetMoveModes(owner->moveMode, kModeWalk);
  }
  RefreshMoveModes();
}

// Returns 1 when a command was started or a change of move mode is under way, and 0 otherwise.
// StepCommands ends its step on 1 and goes on to the running order on 0.
int CUnitServer::StartNextCommand() {
  if (next.state == kCmdNone) return 0;
  // Any command but another hold first brings the unit out of hold mode. While that change runs,
  // next is left untaken, so a later step tries the same command again.
  if (next.state != kCmdHold && owner->moveMode == kModeHold) {
    owner->SetMoveModes(owner->moveMode, kModeWalk);
    RefreshMoveModes();
    if (ApplyMoveModeChange()) return 1;
  }
  switch (next.state) {
    case kCmdStand:
      TakeNextCommand();
      StartStand();
      break;
    case kCmdMove: {
      orderFailed = 0;
      TakeNextCommand();
      if (ApplyMoveModeChange()) return 1;
      // The destination takes the unit's own height, so a difference in z cannot make a reached
      // point look distant.
      const Vec3 destination = {order.point.x, order.point.y, owner->m_Position.z};
      if (Dist3D2(owner->m_Position, destination) < 0.02f) {
        // The unit is already there. CancelOrder queues a stand if nothing else waits, and the
        // nested call starts whichever command is then pending.
        CancelOrder();
        return StartNextCommand();
      }
      std::vector<CMapObject*> followers;
      // The collected units are out of the object grid during the search. PutBack has to follow
      // the search before any return, or they would stay missing from the grid.
      CollectFollowers(followers, destination, order.param != 0);
      CWorldServer* world = ServerWorld();
      owner->serverWord = world && world->m_AIMap.GetCellFlag(owner->m_Position) ? 1 : 0;
      const bool found = StartRoute(destination, order.point.z) != 0;
      PutBack(followers);
      // Value 1 is the report request left by CommandMoveTo; it is reset so that the report goes
      // out once. A failed search to a point practically under the unit is not reported.
      if (order.value == 1) {
        order.value = 0;
        if (found || Dist2D2(owner->m_Position, destination) >= 0.001f) ReportRoute(found);
      }
      // On failure the follow-up command is started, yet the result is 0, so StepCommands goes on
      // to step that new order in the same call.
      if (!found) {
        orderFailed = 1;
        CancelOrder();
        StartNextCommand();
        return 0;
      }
      break;
    }
    case kCmdTurn: {
      TakeNextCommand();
      float rate;
      std::memcpy(&rate, &order.value, sizeof(rate));
      StartTurn(order.point, rate);
      break;
    }
    case kCmdAttack:
    case kCmdUseAt:
    case kCmdUseOn:
    case kCmdObjectAction:
      // Clearing the flags of an earlier order comes first, because CheckOrder cancels when
      // routeFailed is set. CheckOrder then either executes the order or drops it.
      orderFailed = 0;
      TakeNextCommand();
      routeFailed = 0;
      CheckOrder();
      break;
    case kCmdAnimOnce: {
      TakeNextCommand();
      SL0AnimList list;
      // The low byte of the value is the animation number. An animation without a record is listed
      // with a duration of 0.
      const uint8_t number = uint8_t(order.value & 0xFF);
      const uint8_t* record = owner->GetAnimation(number);
      list.AppendOnce(number, record ? AnimationDuration(record) : 0);
      StartAnimOnce(list);
      break;
    }
    case kCmdAnimLoop: {
      TakeNextCommand();
      SL0AnimList list;
      list.AppendLoop(uint8_t(order.value & 0xFF));
      StartAnimLoop(list);
      break;
    }
    case kCmdQuickItem: {
      TakeNextCommand();
      // A quick item strikes as the first skill does.
      int32_t h = 1;
      strike.Reset();
      ChooseAnimation(strike.animation, h, kCmdObjectAction, uint32_t(kSkillScience));
      const int32_t now = Now();
      strike.strikeTick = now;
      // The hit falls at least one tick after the strike starts: with now at 200, an h of 0 gives
      // 201 and an h of 12 gives 212.
      strike.hitTick = now + std::max(h, 1);
      strike.animation.startTick = now;
      StartStrike(true, false);
      break;
    }
    case kCmdHold:
      // A hold takes two passes. The first asks for hold mode and leaves the command waiting while
      // the change runs; a later one finds the mode reached, takes the command and stands.
      if (owner->moveMode == kModeHold) {
        TakeNextCommand();
        StartStand();
        break;
      }
      owner->SetMoveModes(owner->moveMode, kModeHold);
      RefreshMoveModes();
      if (ApplyMoveModeChange()) return 1;
      // No change came about, so the hold is given up. It is cleared before CancelOrder, which
      // would otherwise keep it as the waiting command instead of queueing a stand.
      SendPlayerEvent(27);
      next.Clear();
      CancelOrder();
      return 0;
    default: return 0;
  }
  return 1;
}

void CUnitServer::ReportRoute(bool found) { ReportRouteOf(route, order.point, found); }

void CUnitServer::ReportRouteOf(const SUnitRoute& shown, const Vec3& destination, bool found) {
  if (!owner || !owner->player || ai.m_State == kAIFollowing) return;
  // A unit that follows an object still gets its route marks, but no event.
  const bool tell = ai.GetFollowedObject() == nullptr;
  if (found) {
    const Vec3 end = {shown.endPoint[0] * 0.5f, shown.endPoint[1] * 0.5f, 0};
    // The route counts as reaching its goal when the distance left at its end, times 100, is below
    // the starting distance, both by Dist2D2. From 400, an end at 3 reaches (300) and an end at 5
    // does not (500).
    const bool reaches = Dist2D2(end, destination) * 100.0f < Dist2D2(owner->m_Position, destination);
    SendRoutePreview(&shown, destination, kPreviewMove, reaches ? 0 : 1, kUnmeasured);
    if (tell) SendPlayerEvent(reaches ? 1 : 14);
    return;
  }
  SendRoutePreview(nullptr, destination, kPreviewNoRoute, 1, kUnmeasured);
  if (tell) SendPlayerEvent(14);
}

bool CUnitServer::IsBusy() const {
  // A stand or a hold, given or waiting, and a looped animation leave the
  // unit where it is: no work under way.
  const auto rests = [](int32_t state) {
    return state == kCmdStand || state == kCmdNone || state == kCmdHold || state == kCmdAnimLoop;
  };
  if (!rests(order.state) || !rests(next.state)) return true;
  // The action is tested apart from the commands, since a movement or strike can still be running
  // when both slots are at rest.
  return action != kActionStand && action != kActionStopped && action != kActionAnimLoop;
}

// A waiting command comes before the running order; once one is started, or a mode change is under
// way, the order is left for the next step.
void CUnitServer::StepCommands() {
  if (StartNextCommand()) {
    idleCounter = 0;
    return;
  }
  RefreshMoveModes();
  if (ApplyMoveModeChange()) return;
  switch (order.state) {
    case kCmdMove:
    case kCmdTurn:
      // A move or turn is over when its action has stopped. The fallthrough then queues a stand
      // and starts it in the same step, and the test for a single animation below does not apply
      // to it.
      if (action != kActionStopped) break;
      if (routeFailed) {
        orderFailed = 1;
        if (!ai.GetFollowedObject()) SendPlayerEvent(14);
      }
      [[fallthrough]];
    case kCmdAnimOnce:
      if (order.state == kCmdAnimOnce && action != kActionStopped) break;
      CommandStop();
      StartNextCommand();
      break;
    case kCmdAttack:
    case kCmdUseAt:
    case kCmdUseOn:
    case kCmdObjectAction: CheckOrder(); break;
    default: break;
  }
}

// Runs when a strike order starts and again on each step that reaches it, so a target that becomes
// unusable or unknown ends the order midway.
void CUnitServer::CheckOrder() {
  bool allowed = true;
  CMapObject* target = order.target.Get();
  // A body leaves the seen list for the noticed corpses, and stays known there.
  if (owner->HasPlayer() && AsUnit(target) && !ai.m_Senses.Knows(owner, AsUnit(target)) &&
      !(target->IsDead() && ai.m_Senses.HasCorpse(target)))
    allowed = IsScriptObjectOfPlayer(target);
  if (IsTargetUsable(order) && !routeFailed && allowed) {
    ExecuteCommand();
    return;
  }
  // An unusable target by itself ends the order without an event; only a failed route or a target
  // the unit may not act on is reported.
  if (routeFailed) SendPlayerEvent(order.state == kCmdAttack ? 11 : 14);
  if (!allowed) SendPlayerEvent(18);
  CancelOrder();
  if (action == kActionStrike) EndStrike(false);
}

// Matches by key in the script group of the player's half; false without a player, a half or an
// object.
bool CUnitServer::IsScriptObjectOfPlayer(CMapObject* object) const {
  const CPlayerSpecific* half = owner && owner->player ? owner->player->GetSpecific() : nullptr;
  if (!half || !object) return false;
  const std::vector<int32_t>& listed = half->m_ScriptGroup;
  return std::find(listed.begin(), listed.end(), object->GetKey()) != listed.end();
}

// Carries the order one step further: the unit approaches, changes its stance, gives the order up
// or starts the strike. CheckOrder calls it again on later steps, so each early return resumes
// from the top with fresh tests.
void CUnitServer::ExecuteCommand() {
  stanceChange = 0;
  const int32_t now = Now();
  // Only attacks wait for the recovery tick; until then the unit keeps approaching. Uses, casts
  // and object actions ignore it.
  if (!(now >= readyTick || order.state != kCmdAttack)) {
    Approach();
    return;
  }
  DrawWeapon();
  SUnitStrikePlan plan;
  if (!PlanStrike(order, plan)) {
    Approach();
    return;
  }
  if (order.state == kCmdObjectAction && order.param == kSkillLoot && IsBodyTaken(order.target.Get())) {
    CancelOrder();
    return;
  }
  // Object actions keep the ordered mode. A humanoid may use or cast in any mode but a crawl,
  // which becomes a sneak. Attacks, and uses by other figures, need a walk.
  int32_t wanted = owner->orderedMoveMode;
  if (order.IsUseOrCast() && IsHumanoid()) {
    if (wanted == kModeCrawl) wanted = kModeSneak;
  } else if (order.state != kCmdObjectAction && wanted != kModeWalk) {
    wanted = kModeWalk;
  }
  if (wanted != owner->orderedMoveMode) {
    owner->SetMoveModes(owner->moveMode, wanted);
    RefreshMoveModes();
    // A refused change sets the request back to the current mode, so it is
    // known by the mode and alert flag asked for not being taken.
    const int32_t askedMode = requestedMode;
    const uint8_t askedAlert = requestedAlert;
    if (ApplyMoveModeChange()) {
      // The flag also counts for others: IsBodyTaken treats a looter that is changing its stance
      // as having claimed the body.
      stanceChange = 1;
      return;
    }
    if (currentMode != askedMode || currentAlert != askedAlert) {
      orderFailed = 1;
      CancelOrder();
      return;
    }
  }
  if (!IsTargetValid(order)) {
    SendPlayerEvent(12);
    CancelOrder();
    return;
  }
  if (order.state == kCmdAttack && plan.strikeTick < readyTick) {
    Approach();
    return;
  }
  // The recovery counts from now and never moves the ready tick back: at tick 120 a recovery of 30
  // gives 150, unless readyTick is already later.
  if (order.state == kCmdAttack) readyTick = std::max(readyTick, now + RecoveryTime());
  // Charges are tested after the stance change and the target check, just before the strike. A
  // negative slot reports event 17, others 15.
  if (order.IsUseOrCast() && !HasCharges(order.param)) {
    SendPlayerEvent(order.param < 0 ? 17 : 15);
    orderFailed = 1;
    CancelOrder();
    return;
  }
  CUnit* victim = AsUnit(order.target.Get());
  const CUnitServer* victimHalf = victim ? victim->GetServer() : nullptr;
  // There is no chase when the victim's own order is aimed at this unit.
  const bool chase = !(victimHalf && victimHalf->order.target.Get() == owner);
  strike = plan;
  bool missed = false;
  if (order.state == kCmdAttack && victim) {
    PrepareAttack(victim, strike.bodyPart, strike.calledShot);
    // The victim's half decides hit or miss before the strike starts, so StartStrike already knows
    // the outcome. A victim without a server half is not missed.
    if (victimHalf) missed = !const_cast<CUnitServer*>(victimHalf)->TestHit(strike.attack, *this);
  }
  StartStrike(chase, missed);
}

// Null counts as taken, so the loot order is dropped. For a body flagged with corpse items the
// world answers for this unit's key. Otherwise another living unit in sight claims the body while
// it strikes or changes stance to loot it; one still approaching has no claim.
bool CUnitServer::IsBodyTaken(CMapObject* body) const {
  if (!body) return true;
  if (body->m_Flags & kUnitCorpseItems) {
    CWorldServer* world = ServerWorld();
    return world && !world->HasCorpseItems(body->GetKey(), owner->GetKey());
  }
  for (CMapObject* seen : SeenObjects()) {
    CUnit* unit = AsUnit(seen);
    const CUnitServer* other = unit && !unit->IsDead() ? unit->GetServer() : nullptr;
    if (!other || other == this) continue;
    if (other->order.state == kCmdObjectAction && other->order.param == kSkillLoot &&
        other->order.target.Get() == body && (other->action == kActionStrike || other->stanceChange))
      return true;
  }
  return false;
}

// The order has to be cleared before CommandStop, which does nothing while a stand is the order.
// StartStand then acts at once instead of waiting for the next step.
void CUnitServer::ResetAction() {
  order.Clear();
  CommandStop();
  RefreshMoveModes();
  SetAction(kActionStopped);
  owner->UpdateMoveLayerAndRadius();
  owner->weaponToDraw = 0;
  DrawWeapon();
  StartStand();
}

void CUnitServer::ResetActionOf(CMapObject* object) {
  // ResetAction uses the owner without a test, so halves that have none are left out here.
  if (CUnit* unit = AsUnit(object))
    if (CUnitServer* half = unit->GetServer(); half && half->owner) half->ResetAction();
}

// Takes units out of the object grid so that they do not block a path search. Only those
// RemoveObject confirms go on the list, so PutBack returns just what was taken. The caller must
// call PutBack after its search.
void CUnitServer::CollectFollowers(std::vector<CMapObject*>& list, const Vec3& point, bool withFollowers) {
  list.clear();
  CWorldServer* world = ServerWorld();
  CPlayer* player = owner->player;
  if (!world || !player) return;
  CAIObjects& grid = world->m_AIMap.Objects();
  // A group makes room at a far destination, except for what the player's
  // scripts name.
  if (world->m_GroupMove && Dist2D2(owner->m_Position, point) > 16.0f) {
    std::vector<CUnit*> near;
    grid.CollectObjectsInRadius(point, near, 4.0f);
    for (CUnit* unit : near)
      if (unit != owner && !IsScriptObjectOfPlayer(unit) && grid.RemoveObject(unit)) list.push_back(unit);
  }
  for (const auto& entry : player->m_Units.Map()) {
    CUnit* unit = entry.second;
    if (unit == owner) continue;
    CUnitServer* other = unit->GetServer();
    if (!other) continue;
    // Moving units of the same player step aside only when followers were asked for; units that
    // follow this one do so in either case.
    const bool moves = withFollowers && other->IsMoving();
    if ((moves || other->ai.GetFollowedObject() == owner) && grid.RemoveObject(unit)) list.push_back(unit);
  }
}

// Searches and reports a route without touching the order or the next command; the movement itself
// starts later in StartNextCommand.
void CUnitServer::MoveGroup(const Vec3& point, bool withFollowers, uint8_t hurry, float searchValue) {
  CWorldServer* world = ServerWorld();
  if (!owner || !world || !IsFinitePoint(point) || !std::isfinite(searchValue)) return;
  std::vector<CMapObject*> followers;
  CollectFollowers(followers, point, withFollowers);
  // A hurrying unit that neither walks nor runs searches as the walker it
  // will be, when it may stand as one.
  // The search goes by the layer, which follows the ordered mode.
  const int32_t ordered = owner->orderedMoveMode, layer = owner->moveLayer;
  const bool asWalker =
      hurry && owner->moveMode != kModeWalk && owner->moveMode != kModeRun && CanUseMoveMode(kModeWalk);
  if (asWalker) {
    owner->orderedMoveMode = kModeWalk;
    owner->UpdateMoveLayerAndRadius();
  }
  SUnitRoute found;
  const bool reached = FindPathTo({point.x, point.y, owner->m_Position.z}, found,
                                  world->m_AIMap.GetCellFlag(owner->m_Position) != 0, searchValue);
  // The ordered mode is restored before the layer and radius are worked out again, and the saved
  // layer is written last, so the unit leaves with the layer it came with.
  if (asWalker) {
    owner->orderedMoveMode = ordered;
    owner->UpdateMoveLayerAndRadius();
    owner->moveLayer = layer;
  }
  PutBack(followers);
  ReportRouteOf(found, {point.x, point.y, searchValue}, reached);
}

// The counterpart of CollectFollowers, which returns an empty list when there is no world, so
// nothing is lost by returning early here.
void CUnitServer::PutBack(const std::vector<CMapObject*>& list) {
  CWorldServer* world = ServerWorld();
  if (!world) return;
  for (CMapObject* object : list) world->m_AIMap.Objects().AddObject(object);
}
