/*
 * Decides what a unit does and sees that the decision is carried out. A motivation list, built by
 * ApplyLogic or the push methods, competes in ChooseMotivation: senses are refreshed first, the
 * strongest motivation is activated and acts, and its choice lands in m_State and m_ActionTarget.
 * Movement, attack and use orders pass to the attached CUnitServer, whose order state is polled in
 * the same step to tell when a state is over. Sight fills m_Senses, which the enemy check, attack
 * follow-up and calls for help then read or extend. Save and Load must walk the same fields in the
 * same order.
 */
#include "ai/UnitAI.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/AIMap.h"
#include "ai/AISettings.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "platform/Crt.h"
#include "platform/LogFiles.h"
#include "world/WorldServer.h"

namespace {

// StepSight compares against this id before it casts an entry straight to CUnit, so the two must
// stay matched.
constexpr int32_t kUnitClassId = 80;

CUnit* AsUnit(CMapObject* object) { return AsAIUnit(object); }

// The two values of an observed unit that the sight tests read, as
// AISenseValues gives them, without the eight the scan does not need.
struct SVisibility {
  float visibility, lifeVisibility;
};
// A unit without a server yields zero for both, so the sight and life reaches towards it are zero
// and only peripheral vision can notice it.
SVisibility VisibilityOf(const CUnit* unit) {
  const CUnitServer* server = unit->GetServer();
  if (!server) return {0, 0};
  const SSensePair* b = server->params.senseB;
  return {server->visibilityFactor * b[kSenseVisibility].current, b[kSenseLifeVisibility].current};
}

// Null when there is no unit, when the unit is in no world, or when its world is not a
// CWorldServer. A non-null result therefore also proves that the unit exists, which several
// callers rely on.
CWorldServer* ServerOf(const CUnit* unit) { return unit ? dynamic_cast<CWorldServer*>(unit->GetWorld()) : nullptr; }

float Distance3(const Vec3& a, const Vec3& b) { return AIDistance(a, b); }
// Asked before a count read from a save drives a loop or sizes a vector, so that a damaged count
// is refused first.
bool BytesLeft(CSave& stream, int64_t count, uint32_t entryBytes) {
  return AISavedCountFits(stream, count, entryBytes);
}

void SavePoint(CSave& stream, const Vec3& p) {
  stream.Write<float>(p.x);
  stream.Write<float>(p.y);
  stream.Write<float>(p.z);
}

// Stops at the first failed read, so on false the point may be only partly filled.
bool LoadPoint(CSave& stream, Vec3& p) { return stream.Read(p.x) && stream.Read(p.y) && stream.Read(p.z); }

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

CUnit* CUnitAI::GetUnit() const { return m_UnitServer ? m_UnitServer->owner : nullptr; }

// The queued order counts as well as the running one. Otherwise an order that was accepted but not
// yet begun would look finished, and the step would drop the state to idle.
bool CUnitAI::OrderIs(int32_t state) const {
  return m_UnitServer && (m_UnitServer->order.state == state || m_UnitServer->next.state == state);
}

bool CUnitAI::LastOrderFailed() const { return m_UnitServer && m_UnitServer->orderFailed; }

// Does nothing while no server is attached, like the small wrappers below, so the step can call
// them without a test of its own.
void CUnitAI::SetAlert(uint8_t alert) {
  if (m_UnitServer) m_UnitServer->requestedAlert = alert;
}

void CUnitAI::RaiseServerAlarm(int32_t level) {
  if (m_UnitServer) m_UnitServer->alarm.Raise(level);
}

void CUnitAI::MoveTo(const Vec3& point, uint8_t hurry, bool withFollowers, float searchValue) {
  if (m_UnitServer) m_UnitServer->CommandMoveTo(point, hurry, withFollowers, searchValue);
}

void CUnitAI::SendPlayerEvent(int32_t code) {
  if (m_UnitServer) m_UnitServer->SendPlayerEvent(code);
}

void CUnitAI::Stop() {
  if (m_UnitServer) m_UnitServer->CommandStop();
}

// Attaching the same server again keeps the territory. A different one sets both points to
// kUnsetPoint, which SetTerritory reads as having no earlier place.
void CUnitAI::SetUnitServer(CUnitServer* server) {
  if (m_UnitServer == server) return;
  m_UnitServer = server;
  m_TerritoryPrevious = m_TerritoryCurrent = {kUnsetPoint, 0, 0};
}

// Forgets what the unit was doing and sensing, but keeps the server, the logic records and the
// alarm settings. Reset clears those as well.
void CUnitAI::ResetState() {
  ClearMotivations();
  m_State = kAIIdle;
  m_Senses.Forget();
  m_Rally = SAIRallyPoint();
  m_ActionTarget.Release();
  m_EventTarget.Release();
}

void CUnitAI::Reset() {
  ResetState();
  m_UnitServer = nullptr;
  m_AlarmRaised = 0;
  m_AlarmStartPoint = 0;
  // A countdown of 1 runs out on the first step that begins with the alarm raised.
  m_AlarmCountdown = 1;
  m_LogicIndex = 0;
  m_Wait = kWaitIdle;
  m_EnemyInSight = 0;
  m_LogicRecords.clear();
  m_CallForHelpRadius = 10.0f;
  // The server was detached above, so attaching one later counts as a change in SetUnitServer and
  // replaces these zeros with kUnsetPoint.
  m_TerritoryPrevious = m_TerritoryCurrent = {0, 0, 0};
  m_AlarmMode = 0;
  m_ActivateOnApply = 0;
  m_PathRetry = 0;
  m_FollowSteps = 0;
}

// ---------------------------------------------------------------------------
// Motivations

void CUnitAI::AddMotivation(CAIUnitMotivation* motivation) {
  // The reference is taken before the list is touched, so the list and this local share ownership
  // of the new object from here on.
  CPtr<CAIUnitMotivation> added(motivation);
  for (auto it = m_Motivations.begin(); it != m_Motivations.end(); ++it) {
    CAIUnitMotivation* old = it->Get();
    // Keeps two rules: one entry per type, and one duty in the whole list even when the duty types
    // differ. Load refuses a save that breaks either.
    if (old->GetType() != motivation->GetType() && !(motivation->IsDuty() && old->IsDuty())) continue;
    // A replaced current motivation goes without a Deactivate call. With no current one left, the
    // next choice calls Activate on whatever wins, the replacement included.
    if (old == m_Current.Get()) m_Current.Release();
    m_Motivations.erase(it);
    break;
  }
  m_Motivations.push_back(std::move(added));
}

void CUnitAI::RemoveMotivationOfType(int32_t type) {
  // The current reference stays: a removed current motivation lives until the next choice.
  std::erase_if(m_Motivations, [&](const CPtr<CAIUnitMotivation>& m) { return m->GetType() == type; });
  if (m_Motivations.empty()) m_Motivations.shrink_to_fit();
}

// The radii and pace go back to wide defaults along with the list, so nothing set for an old
// motivation outlasts it. Deactivate is not called on the current one.
void CUnitAI::ClearMotivations() {
  m_Motivations.clear();
  m_Current.Release();
  m_TerritoryRadius[0] = m_TerritoryRadius[1] = 100000.0f;
  m_Pace = 1.0f;
}

// Returns a borrowed pointer that the list keeps alive. A list longer than kMaxMotivations is
// taken as corrupt: it is logged and answered as if the type were absent.
CAIUnitMotivation* CUnitAI::FindMotivation(int32_t type) const {
  if (int32_t(m_Motivations.size()) > kMaxMotivations) {
    plat::AppendLogLine("FAULTY MOTIVATIONS LIST");
    return nullptr;
  }
  for (const CPtr<CAIUnitMotivation>& m : m_Motivations)
    if (m->GetType() == type) return m.Get();
  return nullptr;
}

// Gives a target only while aggression is the motivation in charge. Aggression that merely waits
// in the list yields null, so StepSight does not count such a unit as hunting its observer.
CMapObject* CUnitAI::GetAggressionTarget() const {
  auto* aggression = static_cast<CUMAggression*>(FindMotivation(kMotAggression));
  return aggression && aggression == m_Current.Get() ? aggression->target.Get() : nullptr;
}

// The object followed by the player motivation comes first. Otherwise the action target counts,
// but only in the following state, since other states use that field for other things.
CMapObject* CUnitAI::GetFollowedObject() const {
  if (CUMPlayer* player = GetPlayerMotivation(); player && player->followed) return player->followed.Get();
  return m_State == kAIFollowing ? m_ActionTarget.Get() : nullptr;
}

// A negative radius or stay time picks the value from the settings, which is why MakeGuard and
// ApplyLogic pass -1 for the stay time.
void CUnitAI::PushUMGuard(const Vec3& point, float radius, float stayTime) {
  auto* guard = new CUMGuard;
  guard->point = point;
  guard->radius = radius < 0 ? g_AISettings.guardRadius : radius;
  guard->stayTime = stayTime < 0 ? g_AISettings.guardStayTime : stayTime;
  AddMotivation(guard);
}

void CUnitAI::PushUMSentry(const Vec3& point) {
  auto* sentry = new CUMSentry;
  sentry->point = point;
  AddMotivation(sentry);
}

// The list owns the patrol. The borrowed pointer lets ApplyLogic add the points after the
// motivation is in place.
CUMPatrol* CUnitAI::PushUMPatrol() {
  auto* patrol = new CUMPatrol;
  AddMotivation(patrol);
  return patrol;
}

void CUnitAI::PushUMFollow(CMapObject* object) {
  auto* follow = new CUMFollow;
  follow->object = object;
  AddMotivation(follow);
}

void CUnitAI::PushUMSuspection() { AddMotivation(new CUMSuspection); }
void CUnitAI::PushUMAggression() { AddMotivation(new CUMAggression); }

// The same class as plain aggression with the revenge flag set. ApplyLogic pushes one or the other
// according to the record's mode.
void CUnitAI::PushUMRevenge() {
  auto* revenge = new CUMAggression;
  revenge->revenge = 1;
  AddMotivation(revenge);
}

void CUnitAI::PushUMCorpseWatcher() { AddMotivation(new CUMCorpseWatcher); }

void CUnitAI::PushUMFear(uint8_t coward) {
  auto* fear = new CUMFear;
  fear->coward = coward;
  AddMotivation(fear);
}

// Clears the list first, so the player motivation stands alone and no guard duty or reaction can
// outbid it.
void CUnitAI::PushUMPlayer() {
  ClearMotivations();
  AddMotivation(new CUMPlayer);
  StopAction();
}

// The clear has to come first: it would otherwise wipe the new duty, and it also restores the
// default territory radii and pace.
void CUnitAI::MakeGuard(const Vec3& point, float radius) {
  ClearMotivations();
  PushUMGuard(point, radius, -1.0f);
  PushReactions();
}

void CUnitAI::MakeSentry(const Vec3& point) {
  ClearMotivations();
  PushUMSentry(point);
  PushReactions();
}

// What a guard or sentry answers with, and no order yet.
void CUnitAI::PushReactions() {
  PushUMSuspection();
  PushUMAggression();
  PushUMCorpseWatcher();
  PushUMFear(0);
  m_ActionTarget.Release();
  m_State = kAIIdle;
}

// ---------------------------------------------------------------------------
// Orders

void CUnitAI::StopAction() {
  // Changes only the AI's own state. The server is told to stop by the idle case in
  // ChooseMotivation, in the same step if this runs before the switch there, otherwise in a later
  // one.
  m_ActionTarget.Release();
  m_State = kAIIdle;
}

void CUnitAI::CommandMove(const Vec3& point, int32_t a, int32_t b) {
  m_State = kAIMoving;
  MoveTo(point, uint8_t(a), b != 0, 1000000.0f);
}

// A turn shares the moving state, so it ends by the same test as a walk in ChooseMotivation.
void CUnitAI::CommandTurn(const Vec3& point, int32_t a) {
  m_State = kAIMoving;
  if (m_UnitServer) m_UnitServer->CommandTurn(point, uint32_t(a));
}

void CUnitAI::CommandAttack(CMapObject* target) {
  m_State = kAIAttacking;
  m_ActionTarget = target;
  if (!m_UnitServer) return;
  // A player's unit that can strike from where it stands says nothing (255);
  // one that must first walk up answers with its attack phrase (28).
  CUnit* unit = GetUnit();
  int32_t event = 28;
  if (unit && unit->HasPlayer()) {
    SUnitCommand trial;
    // The trial command is only tested, never issued: it tells whether the attack could start from
    // the present place.
    trial.Set(kCmdAttack, kWholeBody, m_ActionTarget.Get(), {0, 0, 0}, 0, 0);
    if (m_UnitServer->CanExecuteCommand(trial)) event = 255;
  }
  m_UnitServer->CommandAttack(m_ActionTarget.Get(), kWholeBody, 0, event);
}

void CUnitAI::CommandPlayerAttack(CMapObject* target, int32_t bodyPart, uint8_t hurry) {
  CUnit* unit = GetUnit();
  CUnit* other = AsUnit(target);
  // A unit without a player may not be sent against a unit its senses do not know. A target that
  // is not a unit passes this test.
  if (unit && !unit->HasPlayer() && other && !m_Senses.Knows(unit, other)) return;
  m_State = kAIAttacking;
  m_ActionTarget = target;
  if (m_UnitServer) m_UnitServer->CommandAttack(target, bodyPart, hurry, 2);
}

void CUnitAI::CommandUseObject(CMapObject* target, int32_t kind, int32_t a, int32_t b) {
  if (!target) return;
  m_State = kAIUsingObject;
  // The target goes to the server alone. If the kind fits no branch below, no order is given, and
  // the follow-up finds no order in state 6 and returns the unit to idle.
  m_ActionTarget.Release();
  if (!m_UnitServer) return;
  const bool unitTarget = target->GetClassId() == kUnitClassId;
  const uint8_t hurry = uint8_t(b);
  if (kind == 0)
    m_UnitServer->CommandScience(target, a, hurry);
  else if (kind == 1 && unitTarget)
    m_UnitServer->CommandSteal(target, hurry);
  else if (kind == 2 && unitTarget)
    m_UnitServer->CommandTame(target, hurry);
  else if (kind == 101013 && unitTarget)
    m_UnitServer->CommandLootBody(target, hurry);
}

void CUnitAI::CommandUseAt(int32_t slot, const Vec3& point, uint8_t flag) {
  // A throw happens at once: there is no use order to wait for.
  if (!m_UnitServer || !m_UnitServer->IsThrowableSlot(slot)) m_State = kAIUsing;
  // m_Wait does double duty: here it holds the slot in use, in a rally the phase or end frame of a
  // look. GoToRally resets it for that reason.
  m_Wait = slot;
  if (m_UnitServer) m_UnitServer->CommandUseAt(slot, point, flag);
}

void CUnitAI::CommandUseOn(int32_t slot, CMapObject* target, uint8_t flag) {
  if (!m_UnitServer || !m_UnitServer->IsThrowableSlot(slot)) m_State = kAIUsing;
  // Kept so that a use order that fails can put this target on the ignored list in
  // ChooseMotivation.
  m_ActionTarget = target;
  m_Wait = slot;
  if (m_UnitServer) m_UnitServer->CommandUseOn(slot, target, flag);
}

// Gives the server no order. StepFollow issues the moves from the follow-up part of each step.
void CUnitAI::CommandFollow(CMapObject* object) {
  m_State = kAIFollowing;
  m_ActionTarget = object;
}

// ---------------------------------------------------------------------------
// Events

void CUnitAI::SetTarget(CMapObject* object) {
  // Lasts for one choice: ChooseMotivation releases it once the motivations have had their turn.
  m_EventTarget = object;
  CUnit* unit = GetUnit();
  // With no known culprit the call points at the unit's own place. For an object that is not
  // allied it points at that object, and for an allied one no call goes out.
  if (!object) {
    if (unit) CallForHelp(unit->m_Position);
  } else if (!AIIsAlliedUnit(unit, object)) {
    CallForHelp(object->m_Position);
  }
  // Alarm mode 1 is raised by such an event, even with a null object. Modes 0 and 2 are raised by
  // sight in ChooseMotivation.
  if (m_AlarmRaised == 0 && m_AlarmMode == 1) m_AlarmRaised = 1;
  if (CUnit* attacker = AsUnit(object); attacker && unit) ForceSee(attacker);
}

// Puts a unit in the seen list without the usual cone and line tests, so an attacker from out of
// view can be answered. One that is already seen changes nothing.
void CUnitAI::ForceSee(CUnit* other) {
  CUnit* unit = GetUnit();
  if (!unit || m_Senses.Sees(other)) return;
  CUnitAI* otherAI = AIOfUnit(other);
  // Targeted means the other unit is attacking or using something with this unit as its action
  // target.
  const bool targeted = otherAI && (otherAI->m_State == kAIAttacking || otherAI->m_State == kAIUsing) &&
                        otherAI->m_ActionTarget.Get() == unit;
  const float d = Distance3(unit->m_Position, other->m_Position);
  // Unless it is aiming at this unit, one inside both reaches is left to the ordinary scan. With a
  // sight reach of 20 and a life reach of 5, one at 3 is left alone and one at 10 is forced into
  // view.
  if (!targeted && d < AISightReach(unit, other) && d < AILifeReach(unit, other)) return;
  // Corpses have a list of their own and must not enter the seen list.
  if (other->IsDead()) {
    m_Senses.SeeCorpse(unit, other);
    return;
  }
  m_Senses.m_Seen.emplace_back() = other;
  if (IsLogChannelShown(kLogAI))
    LogChannel(kLogAI) << "Unit " << unit->GetKey() << " is forced to see unit " << other->GetKey() << " from " << d
                       << "m distance" << std::endl;
}

// Reaches allied units around the caller by placing a sound in their senses. It gives them no
// order, so their own motivations decide how to answer.
void CUnitAI::CallForHelp(const Vec3& point) {
  CUnit* unit = GetUnit();
  CWorldServer* world = ServerOf(unit);
  if (!world) return;
  std::vector<CUnit*> near;
  world->m_AIMap.Objects().CollectObjectsInRadius(unit->m_Position, near, m_CallForHelpRadius);
  for (CUnit* ally : near) {
    if (ally == unit || !AISideAllied(unit, unit->side, ally->side)) continue;
    CUnitAI* ai = AIOfUnit(ally);
    if (!ai) continue;
    // The text only serves the log, so it stays empty while that channel is hidden.
    std::string text;
    if (IsLogChannelShown(kLogAI)) {
      char line[128];
      std::snprintf(line, sizeof line, "Unit %i call for help unit %i from %fm distance", unit->GetKey(),
                    ally->GetKey(), double(Distance3(unit->m_Position, ally->m_Position)));
      text = line;
    }
    // The sound sits at the given point, not at the caller, so helpers hear where the trouble is.
    ai->m_Senses.m_Sounds.Add(point, 26, text);
  }
}

// Drops the references to departed objects from the motivations, both targets and the senses. A
// new member that holds an object needs the same treatment here.
void CUnitAI::OnObjectGone(const CGoneObjects& gone) {
  for (const CPtr<CAIUnitMotivation>& m : m_Motivations) m->OnObjectGone(gone);
  if (gone.Contains(m_ActionTarget.Get())) m_ActionTarget.Release();
  if (gone.Contains(m_EventTarget.Get())) m_EventTarget.Release();
  // A teardown leaves no unit behind, so this stays short.
  for (const CMapObject* object : gone.InOrder()) m_Senses.DropObject(object);
}

void CUnitAI::SetTerritory(const Vec3& point, float radius1, float radius2) {
  // On the first call both points become the same, so the territory is a plain circle. Later calls
  // keep the place just left, and IsNearTerritory accepts the strip between the two.
  m_TerritoryPrevious = m_TerritoryCurrent.x == kUnsetPoint ? point : m_TerritoryCurrent;
  m_TerritoryCurrent = point;
  m_TerritoryRadius[0] = radius1;
  m_TerritoryRadius[1] = radius2;
}

// ---------------------------------------------------------------------------
// The step

void CUnitAI::UpdateEnemyInSight() {
  // Worked out afresh from the seen list, so it must run after StepSenses. Dead enemies do not
  // count.
  m_EnemyInSight = 0;
  CUnit* unit = GetUnit();
  if (!unit) return;
  for (const CMapObjectPtr& entry : m_Senses.m_Seen) {
    CUnit* other = AsUnit(entry.Get());
    if (other && !other->IsDead() && unit->IsEnemyOf(*other)) {
      m_EnemyInSight = 1;
      return;
    }
  }
}

void CUnitAI::ChooseMotivation() {
  CUnit* unit = GetUnit();
  // Counts only while the alarm is raised. A countdown of 3 fires on the third such step, and at
  // zero the first test fails, so it cannot fire twice. It runs down even without a start point,
  // in which case nothing is sent.
  if (m_AlarmRaised && m_AlarmCountdown > 0 && --m_AlarmCountdown == 0 && m_AlarmStartPoint != 0) {
    if (CWorldServer* world = ServerOf(unit)) world->SetStartPoint(m_AlarmStartPoint, unit->m_Position, 0);
    RaiseServerAlarm(8);
  }
  StepSenses();
  UpdateEnemyInSight();
  // A strike in progress is not interrupted: no new choice and no follow-up. The event target and
  // fresh corpses are not cleared on this path, so they remain for the first choice after the
  // strike.
  if (m_UnitServer && m_UnitServer->action == kActionStrike) return;
  if (m_EnemyInSight && !m_AlarmRaised && (m_AlarmMode == 0 || m_AlarmMode == 2)) m_AlarmRaised = 1;

  // Every power is asked each step: the powers carry state.
  int64_t best = 1;
  CAIUnitMotivation* chosen = nullptr;
  if (m_Current) {
    // The bonus of 100 keeps the unit from wavering between near equals. A current power of 500
    // counts as 600, so a rival needs 601 to take over. The sum is 64 bits wide so that it cannot
    // overflow.
    const int64_t kept = int64_t(m_Current->GetPower(*this)) + 100;
    if (kept > 1) {
      best = kept;
      chosen = m_Current.Get();
    }
  }
  // The list may change while powers are asked (a patrol adds a point): walk a copy.
  const std::vector<CPtr<CAIUnitMotivation>> list = m_Motivations;
  for (const CPtr<CAIUnitMotivation>& m : list) {
    // The current motivation was asked above. Asking it again would advance its state twice in one
    // step.
    if (m.Get() == m_Current.Get()) continue;
    const int64_t power = m->GetPower(*this);
    // A strict comparison: on a tie the current motivation stays, or else the earlier list entry
    // wins. As best starts at 1, a newcomer needs at least 2.
    if (power > best) {
      best = power;
      chosen = m.Get();
    }
  }
  if (chosen != m_Current.Get()) {
    if (chosen) {
      if (IsLogChannelShown(kLogAI))
        LogChannel(kLogAI) << "Unit " << (unit ? unit->GetKey() : -1) << " new motivation "
                           << MotivationLogName(chosen->GetType()) << " with power of " << best << std::endl;
      const int32_t type = chosen->GetType();
      // In mode 2 a reaction that takes over raises the alarm too, even with no enemy in sight,
      // for instance over a corpse.
      if ((type == kMotSuspection || type == kMotAggression || type == kMotCorpseWatcher || type == kMotFear) &&
          m_AlarmMode == 2 && !m_AlarmRaised)
        m_AlarmRaised = 1;
    }
    // The local reference keeps the old motivation alive through both calls. It is deactivated
    // before the new one is activated, so it cannot undo what the new one sets up.
    CPtr<CAIUnitMotivation> old = m_Current;
    if (old) old->Deactivate(*this);
    if (chosen) chosen->Activate(*this);
    m_Current = chosen;
  }
  if (m_Current) {
    // Held locally because acting may change the list or the current reference, which could
    // otherwise destroy the motivation in the middle of its own call.
    CPtr<CAIUnitMotivation> acting = m_Current;
    acting->Act(*this);
  } else {
    StopAction();
  }
  // The event target and fresh corpses have now been offered to the motivations and must not be
  // answered again next step.
  m_EventTarget.Release();
  m_Senses.m_FreshCorpses.clear();

  // Checks the state just chosen against the server's orders. A state whose order has ended falls
  // back to idle, so the next choice starts from a true picture.
  switch (m_State) {
    case kAIIdle:
      m_ActionTarget.Release();
      Stop();
      break;
    case kAIMoving:
      m_ActionTarget.Release();
      // Still moving as long as the server reports movement or has an order in state 2, running or
      // queued.
      if (!(m_UnitServer && m_UnitServer->IsMoving()) && !OrderIs(2)) m_State = kAIIdle;
      break;
    case kAIRally:
      m_ActionTarget.Release();
      StepRally();
      break;
    case kAIAttacking: StepAttack(); break;
    case kAIUsing:
      if (OrderIs(4) || OrderIs(5)) break;
      // A target whose use order failed is put on the ignored list before StopAction releases it.
      if (m_ActionTarget && LastOrderFailed()) m_Senses.m_Ignored.Add(m_ActionTarget.Get(), 15);
      StopAction();
      break;
    case kAIUsingObject:
      m_ActionTarget.Release();
      if (!OrderIs(6)) m_State = kAIIdle;
      break;
    case kAIFollowing: StepFollow(); break;
    default: break;
  }
}

// Ends the attack when the target is missing, dead or unknown to the senses, or when the server no
// longer holds a fitting order.
void CUnitAI::StepAttack() {
  CMapObject* target = m_ActionTarget.Get();
  if (!target) {
    m_State = kAIIdle;
    return;
  }
  CUnit* unit = GetUnit();
  if (target->IsDead()) {
    m_State = kAIIdle;
    return;
  }
  if (unit && !unit->HasPlayer()) {
    CUnit* other = AsUnit(target);
    // A unit without a player gives up a target it has lost and leaves the same mark that
    // StepSight leaves for a lost enemy. A player's unit skips this test.
    if (other && !m_Senses.Knows(unit, other)) {
      m_Senses.SetMark(target->m_Position, 1000, -2);
      m_State = kAIIdle;
      return;
    }
  }
  const CUnitServer* server = m_UnitServer;
  // The order must name this very target. An attack on someone else does not keep the state alive.
  const bool attacking = server && ((server->order.state == kCmdAttack && server->order.target.Get() == target) ||
                                    (server->next.state == kCmdAttack && server->next.target.Get() == target));
  // Orders in state 4 or 5 also keep the attack going.
  if (!attacking && !OrderIs(4) && !OrderIs(5)) m_State = kAIIdle;
}

// ---------------------------------------------------------------------------
// Saved form

void CUnitAI::Save(CSave& stream) const {
  stream.Write<int32_t>(m_State);
  m_Rally.Save(stream);
  stream.Write<int32_t>(m_Wait);
  m_ActionTarget.Save(stream);
  m_EventTarget.Save(stream);
  stream.Write<float>(m_CallForHelpRadius);
  stream.Write<float>(m_TerritoryRadius[0]);
  stream.Write<float>(m_TerritoryRadius[1]);
  stream.Write<float>(m_Pace);
  SavePoint(stream, m_TerritoryPrevious);
  SavePoint(stream, m_TerritoryCurrent);
  stream.Write<int32_t>(m_AlarmMode);
  stream.Write<int32_t>(int32_t(m_Motivations.size()));
  // The current motivation is stored as its place in the list. It stays -1 when there is none, or
  // when the current one was already removed from the list.
  int32_t current = -1;
  for (size_t i = 0; i < m_Motivations.size(); ++i)
    if (m_Motivations[i].Get() == m_Current.Get()) current = int32_t(i);
  stream.Write<int32_t>(current);
  for (const CPtr<CAIUnitMotivation>& m : m_Motivations) {
    // The type goes before the body, because Load needs it to create the right object before
    // reading the rest.
    stream.Write<int32_t>(m->GetType());
    m->Save(stream);
  }
  m_Senses.Save(stream);
  stream.Write<uint8_t>(m_AlarmRaised);
  stream.Write<int8_t>(m_AlarmStartPoint);
  stream.Write<int32_t>(int32_t(m_LogicRecords.size()));
  for (const SGeneralUnitLogic& record : m_LogicRecords) record.Write(stream);
  stream.Write<int32_t>(m_AlarmCountdown);
  stream.Write<uint8_t>(m_ActivateOnApply);
  m_SpellCaster.Save(stream);
  // Load tests the same version for this byte. The two tests must agree, or the data after it
  // would be read out of place.
  if (stream.version >= kLogicIndexVersion) stream.Write<uint8_t>(m_LogicIndex);
}

// Returns 1 on success and 0 at the first value that cannot be read or accepted. What was read up
// to then stays in the members, so a failed unit is only partly loaded.
int CUnitAI::Load(CSave& stream, CWorld* world) {
  ClearMotivations();
  if (!stream.Read(m_State) || !m_Rally.Load(stream) || !stream.Read(m_Wait)) return 0;
  m_ActionTarget.Load(stream, world);
  m_EventTarget.Load(stream, world);
  if (!stream.Read(m_CallForHelpRadius) || !stream.Read(m_TerritoryRadius[0]) || !stream.Read(m_TerritoryRadius[1]) ||
      !stream.Read(m_Pace) || !LoadPoint(stream, m_TerritoryPrevious) || !LoadPoint(stream, m_TerritoryCurrent) ||
      !stream.Read(m_AlarmMode))
    return 0;
  int32_t count = 0, current = -1;
  if (!stream.Read(count) || !stream.Read(current) || !BytesLeft(stream, count, 4)) return 0;
  // -1 stands for no current motivation. Other values must point into the list that follows: with
  // three entries, 0 to 2.
  if (current < -1 || current >= count) return 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t type = 0;
    if (!stream.Read(type)) return 0;
    // Nothing gives a motivation's length: an unknown type fails the block.
    CPtr<CAIUnitMotivation> m(CAIUnitMotivation::Create(type));
    if (!m) return 0;
    // Enforces the rules of AddMotivation, one entry per type and one duty, by refusing the save
    // instead of replacing an entry.
    for (const CPtr<CAIUnitMotivation>& have : m_Motivations)
      if (have->GetType() == type || (have->IsDuty() && m->IsDuty())) return 0;
    if (!m->Load(stream, world)) return 0;
    m_Motivations.push_back(m);
    if (i == current) m_Current = m;
  }
  if (!m_Senses.Load(stream, world)) return 0;
  if (!stream.Read(m_AlarmRaised) || !stream.Read(m_AlarmStartPoint)) return 0;
  int32_t records = 0;
  if (!stream.Read(records) || !BytesLeft(stream, records, 4)) return 0;
  // The whole vector is allocated at once, so the count has to be checked against the stream
  // first.
  m_LogicRecords.assign(size_t(records), SGeneralUnitLogic());
  for (SGeneralUnitLogic& record : m_LogicRecords)
    if (!record.Read(stream)) return 0;
  if (!stream.Read(m_AlarmCountdown)) return 0;
  // A saved radius equal to the stock default follows the present setting, while a deliberately
  // different one is kept. ApplyLogic treats records the same way.
  if (m_CallForHelpRadius == g_AISettings.callForHelpRadiusDefault)
    m_CallForHelpRadius = g_AISettings.callForHelpRadius;
  if (!stream.Read(m_ActivateOnApply) || !m_SpellCaster.Load(stream)) return 0;
  // An older save has no such byte, and m_LogicIndex keeps the value it had.
  if (stream.version >= kLogicIndexVersion && !stream.Read(m_LogicIndex)) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Rally points, look orders and free points

void CUnitAI::GoToRally(const SAIRallyPoint& rally) {
  m_ActionTarget.Release();
  m_State = kAIRally;
  // m_Wait may still hold a slot number from a use order, which StepRally would take for a frame
  // number.
  m_Wait = kWaitIdle;
  m_Rally = rally;
  MoveTo(m_Rally.point, 0, false, 1000000.0f);
}

// Works through the look orders after arrival, with m_Wait as the phase: idle starts a turn,
// turning sets the end of the wait, and a frame number is waited out before the cycle begins
// again. An empty order list ends the rally.
void CUnitAI::StepRally() {
  if (OrderIs(1) || OrderIs(2)) return;
  CUnit* unit = GetUnit();
  if (LastOrderFailed() && unit) {
    const float dx = unit->m_Position.x - m_Rally.point.x, dy = unit->m_Position.y - m_Rally.point.y;
    // A failed order within 1 m of the point on the ground still counts as arrival. Farther off,
    // the rally is given up.
    if (dx * dx + dy * dy > 1.0f) {
      StopAction();
      return;
    }
  }
  if (m_Wait == kWaitIdle) {
    if (m_Rally.orders.empty()) {
      StopAction();
      return;
    }
    m_Wait = kWaitTurning;
    const SAITurnLookOrder& first = m_Rally.orders.front();
    if (m_UnitServer)
      m_UnitServer->CommandTurn({std::cos(first.angle), std::sin(first.angle), 0}, uint32_t(first.turnParameter));
  } else if (m_Wait == kWaitTurning) {
    if (m_Rally.orders.empty()) {
      StopAction();
      return;
    }
    // Copied, because the order is erased below while its values are in use.
    const SAITurnLookOrder first = m_Rally.orders.front();
    if (first.hold && m_UnitServer) m_UnitServer->Hold();
    // At frame 1000 a wait of 40 stores 1040. The wait ends at the first step past that frame, and
    // the next turn is given one step later.
    m_Wait = plat::RoundToInt(double(FrameNumber()) + double(first.wait));
    m_Rally.orders.erase(m_Rally.orders.begin());
  } else if (FrameNumber() > m_Wait) {
    m_Wait = kWaitIdle;
  }
}

// Returns 0 when the unit is in no world.
int32_t CUnitAI::FrameNumber() const {
  CUnit* unit = GetUnit();
  CWorldBase* world = unit ? unit->GetWorld() : nullptr;
  return world ? world->m_FrameNumber : 0;
}

void CUnitAI::MakeLookOrders(SAIRallyPoint& rally, const Vec3& direction, float stayTime, bool hold) {
  rally.orders.clear();
  // The two low bits give 0 to 3, hence one to four looks.
  int32_t n = int32_t(IsaacNext(g_IsaacState) & 3) + 1;
  CUnit* unit = GetUnit();
  CWorldServer* world = ServerOf(unit);
  Vec3 eye = rally.point;
  eye.z = (world ? world->m_AIMap.GetSurfaceHeight(rally.point) : 0.0f) + 1.4f;
  // The longest wait in frames for one look. A stay time of 4 gives 60, and each look then draws a
  // wait between 15 and 60. A negative stay time uses 40.
  float w = stayTime < 0 ? 40.0f : stayTime * 15.0f;
  if (hold) {
    // Holding is dropped when an alert is requested or the figure name begins with these letters.
    // The unit then looks around in several separate orders.
    if ((m_UnitServer && m_UnitServer->requestedAlert) || (unit && unit->m_FigureName.rfind("unhu", 0) == 0)) {
      hold = false;
    } else {
      // Holding folds the looks into one long wait: three looks of up to 60 become a single order
      // of up to 180.
      w *= float(n);
      n = 1;
    }
  }
  constexpr double kTwoPi = 6.283185307179586, kRange = 4294967296.0;
  for (int32_t i = 0; i < n; ++i) {
    float lx = 0, ly = 0, wait = 0;
    for (int tries = 0; tries < 7; ++tries) {
      // Two separate statements fix the order in which the random numbers are drawn.
      const uint32_t r1 = IsaacNext(g_IsaacState);
      const uint32_t r2 = IsaacNext(g_IsaacState);
      const float a = float(double(r1) * kTwoPi / kRange);
      wait = w / 4.0f + float(double(r2) * double(w - w / 4.0f) / kRange);
      // The given direction is added to a random unit vector, so the looks lean towards it without
      // being bound to it.
      lx = std::cos(a) + direction.x;
      ly = std::sin(a) + direction.y;
      // The seventh try is taken untested, so each look gets an order even when the unit is walled
      // in.
      if (tries == 6 || !world) break;
      const Vec3 to = {eye.x + 2.0f * lx, eye.y + 2.0f * ly, eye.z + 2.0f * direction.z};
      // Accepts a view only when the line to a point a short way ahead is wholly open.
      if (world->m_AIMap.GetLineFactor(eye, to) == 1.0f) break;
    }
    rally.orders.push_back({std::atan2(ly, lx), 0, wait, uint8_t(hold ? 1 : 0)});
  }
}

bool CUnitAI::FindFreePoint(const Vec3& centre, float radius, Vec3& out) {
  // After a failed path search this many calls are refused outright, which spreads the costly
  // searches over time.
  if (m_PathRetry > 0) {
    --m_PathRetry;
    return false;
  }
  float dx = 0, dy = 0;
  // Draws from a square until the point falls in the circle, which keeps the spread even. About
  // one draw in five misses, and the eleventh is used even if it does.
  for (int draw = 0; draw < 11; ++draw) {
    dx = -radius + 2.0f * radius * float(double(IsaacNext(g_IsaacState)) / 4294967296.0);
    dy = -radius + 2.0f * radius * float(double(IsaacNext(g_IsaacState)) / 4294967296.0);
    if (dx * dx + dy * dy <= radius * radius) break;
  }
  out = {centre.x + dx, centre.y + dy, 0};
  CUnit* unit = GetUnit();
  CWorldServer* world = ServerOf(unit);
  if (!world) return false;
  CAIMap& map = world->m_AIMap;
  // The ground's slope at the point: its largest step to the four cells around.
  if (map.GetMaxStep(out) > 0.3f) return false;
  std::vector<CUnit*> near;
  // The unit is certain to exist here, since the world was obtained through it.
  map.Objects().CollectObjectsInRadius(out, near, 2.5f * unit->GetSize());
  for (CUnit* other : near)
    if (AISideAllied(unit, unit->side, other->side)) return false;
  const float d = Distance3(unit->m_Position, out);
  SUnitRoute route;
  // The limits grow with distance: for a point 10 away the search value is 40, and a route costing
  // more than 100000 is refused.
  if (map.FindPath(unit, out, route, 3.0f * d + 10.0f, 0.0f) && float(route.routeCost) <= 10000.0f * d) return true;
  // A failure at distance 12 refuses the next four calls. From about 30 on the pause stays at ten.
  m_PathRetry = std::min(plat::RoundToInt(double(d) / 3.0), 10);
  return false;
}

// Measures on the ground to the segment between the present and previous territory points. With
// these at (0,0) and (10,0), the point (4,3) gives t = 0.4 and lies 3 away.
bool CUnitAI::IsNearTerritory(const Vec3& point, float distance) const {
  const float cx = m_TerritoryCurrent.x, cy = m_TerritoryCurrent.y;
  const float px = point.x - cx, py = point.y - cy;
  if (px * px + py * py <= distance * distance) return true;
  const float sx = m_TerritoryPrevious.x - cx, sy = m_TerritoryPrevious.y - cy;
  const float len2 = sx * sx + sy * sy;
  // Both points coincide, so the circle test above has already given the answer, and the division
  // below must be avoided.
  if (len2 == 0) return false;
  const float t = std::clamp((px * sx + py * sy) / len2, 0.0f, 1.0f);
  const float qx = px - t * sx, qy = py - t * sy;
  return qx * qx + qy * qy <= distance * distance;
}

// The idle step of the guard, sentry and patrol: now and then an idle sound.
void CUnitAI::IdleStep() {
  // Raised on about one idle step in a thousand.
  if (IsaacNext(g_IsaacState) % 1001 == 1) RaiseServerAlarm(1);
  m_SpellCaster.SupportStep(*this, false);
}

// ---------------------------------------------------------------------------
// Unit logic

void CUnitAI::ApplyLogic(const SGeneralUnitLogic& record, int32_t index) {
  // The record replaces the whole behaviour, so the old list goes before the new duty is pushed.
  ClearMotivations();
  m_CallForHelpRadius =
      record.helpRadius == g_AISettings.callForHelpRadiusDefault ? g_AISettings.callForHelpRadius : record.helpRadius;
  m_AlarmMode = record.alarmMode;
  CUnit* unit = GetUnit();
  CWorldServer* world = ServerOf(unit);
  switch (record.logicType) {
    case 1: PushUMGuard(record.home, record.guardRadius, -1.0f); break;
    case 2: {
      CUMPatrol* patrol = PushUMPatrol();
      for (const SPatrolPoint& p : record.patrolPoints) {
        patrol->AddPoint(p.position);
        for (int i = 0; i < p.actions.GetSize(); ++i) {
          const SActionPoint& a = p.actions[i];
          const float dx = a.position[0] - p.position.x, dy = a.position[1] - p.position.y;
          // The look angle runs from the patrol point towards the action's position, or is 0 when
          // the two coincide.
          const float angle = dx == 0 && dy == 0 ? 0.0f : std::atan2(dy, dx);
          patrol->points.back().AddLookOrder(angle, float(a.actionCode), int32_t(a.actionValue),
                                             (a.actionByte & 1) != 0);
        }
      }
      // Comes after the loop because the way back needs the complete list of points.
      if (record.byteA == 0) patrol->AddReturnRoute();
      break;
    }
    case 3: PushUMSentry(record.home); break;
    // A player's unit gets no reactions: the block after this switch leaves out types 0 and 4.
    case 4: AddMotivation(new CUMPlayer); break;
    case 5:
      // Only the world's five start points can anchor the guard.
      if (world && index >= 0 && index < 5) {
        const CWorldServer::SStartPoint& start = world->m_StartPoints[index];
        PushUMGuard({start.x, start.y, 0}, record.guardRadius, -1.0f);
      }
      break;
    default: break;
  }
  if (record.logicType != 0 && record.logicType != 4) {
    // Mode 0 gives aggression and mode 1 revenge, both with suspicion. Modes 2 and 3 never attack
    // by motivation: they have only the corpse watcher and fear, with the coward flag in mode 3.
    // Other values leave the bare duty.
    switch (record.mode) {
      case 0:
      case 1:
        if (record.mode == 0)
          PushUMAggression();
        else
          PushUMRevenge();
        PushUMSuspection();
        PushUMCorpseWatcher();
        PushUMFear(0);
        break;
      case 2:
        PushUMCorpseWatcher();
        PushUMFear(0);
        break;
      case 3:
        PushUMCorpseWatcher();
        PushUMFear(1);
        break;
      default: break;
    }
  }
  m_ActivateOnApply = (record.flags & SGeneralUnitLogic::kActiveFlag) != 0 ? 1 : 0;
  m_LogicIndex = uint8_t(index);
  m_AlarmStartPoint = int8_t(record.alarmPoint);
  m_AlarmRaised = 0;
  // At least 1, because ChooseMotivation tests the countdown for being above zero before lowering
  // it. A delay of 0 would never fire.
  m_AlarmCountdown = std::max(record.alarmDelay, 1);
  StopAction();
  m_SpellCaster.Rebuild(unit);
  // Activation comes last, when the motivations, the alarm and the spell caster are already set
  // up.
  if (m_ActivateOnApply && world && unit) world->ActivateObject(unit);
}

void CUnitAI::SetLogicRecords(const SGeneralUnitLogic* records, int32_t count) {
  // A negative count is treated as none. The records are then empty and the present motivations
  // stay as they are.
  m_LogicRecords.assign(records, records + std::max(count, 0));
  if (!m_LogicRecords.empty()) ApplyLogic(m_LogicRecords[0], 0);
}

// Record 0 can be chosen at any time, another one only if its byteC is set. The alarm goes out for
// every index in range, even when the record was not applied.
void CUnitAI::SwitchLogic(int32_t index) {
  if (index < 0 || index >= int32_t(m_LogicRecords.size())) return;
  if (m_LogicRecords[size_t(index)].byteC != 0 || index == 0) ApplyLogic(m_LogicRecords[size_t(index)], index);
  RaiseServerAlarm(7);
}

void CUnitAI::ReapplyLogic() {
  if (m_LogicIndex >= m_LogicRecords.size()) return;
  // Old sightings and marks are dropped first, so the renewed duty does not react to them.
  m_Senses.Forget();
  ApplyLogic(m_LogicRecords[m_LogicIndex], m_LogicIndex);
}

// ---------------------------------------------------------------------------
// Sight

void CUnitAI::StepSenses() {
  // Memory is brought up to date before new sightings arrive. The mark fades last, so one set by
  // StepSight already fades in the same step.
  m_Senses.StepMemory(GetUnit());
  StepSight();
  m_Senses.FadeMark();
}

namespace {

// The shared scratch of a scan: the observer's eye and look direction,
// computed on first need.
struct SSightContext {
  Vec3 eye = {0, 0, 0};
  Vec3 look = {0, 0, 0};
  int32_t cellX = 0, cellY = 0;
  bool computed = false;
};
// Shared by the units in turn, and valid only within one StepSight call, which resets it at the
// start.
SSightContext g_Sight;

// Runs at most once per scan, since the eye and the rotation are the same for every candidate.
void ComputeEye(CUnit* unit) {
  if (g_Sight.computed) return;
  g_Sight.eye = unit->GetEyePoint();
  const CQuaternion& q = unit->m_Orientation;
  // The orientation applied to the negative Y axis. An identity quaternion looks along (0, -1, 0).
  g_Sight.look = {-(2.0f * (q.x * q.y - q.w * q.z)), -(q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z),
                  -(2.0f * (q.y * q.z + q.w * q.x))};
  g_Sight.computed = true;
}

}  // namespace

void CUnitAI::StepSight() {
  CUnit* unit = GetUnit();
  if (!unit) return;
  CWorldServer* world = ServerOf(unit);
  g_Sight.eye = unit->m_Position;
  g_Sight.cellX = plat::RoundToInt(2.0 * double(unit->m_Position.x) - 0.5);
  g_Sight.cellY = plat::RoundToInt(2.0 * double(unit->m_Position.y) - 0.5);
  g_Sight.computed = false;
  const SAISenseValues own = AISenseValues(unit);
  const int32_t id = unit->GetKey();
  const bool log = IsLogChannelShown(kLogAI);

  const int32_t countdown = m_Senses.m_ScanCountdown;
  m_Senses.m_ScanCountdown = AIWrapAdd(countdown, -1);
  // The nearby list is rebuilt only every 8 to 11 steps, and the random part keeps units from
  // doing so all together. In between, the list may be stale, but the scan reads current
  // positions.
  if (countdown <= 1) {
    unit->m_Flags |= 0x80000;
    m_Senses.m_ScanCountdown = (plat::CrtRand() & 3) | 8;
    m_Senses.m_Nearby.clear();
    if (world) {
      // Only units: the scan, the detection ratios and the spell caster
      // look at nothing else.
      std::vector<CMapObject*> near;
      world->m_AIMap.Objects().CollectBucketObjects(unit->m_Position, std::max(own.sight, own.life), near);
      for (CMapObject* other : near)
        if (other != unit && AsUnit(other)) m_Senses.m_Nearby.emplace_back() = other;
    }
  }

  // Lost from sight.
  const float m = unit->HasPlayer() ? 1.0f : 1.05f;
  for (size_t i = 0; i < m_Senses.m_Seen.size();) {
    CMapObject* entry = m_Senses.m_Seen[i].Get();
    const int32_t classId = entry->GetClassId();
    bool keep = false;
    CUnit* other = classId == kUnitClassId ? static_cast<CUnit*>(entry) : nullptr;
    if (classId != kUnitClassId && classId != 15 && classId != 81) {
      keep = false;
    } else if (entry->IsDead()) {
      // Noticing the corpse files it in the corpses list.
      if (other && AISideAllied(unit, unit->side, other->side)) m_Senses.SetMark(other->m_Position, 800, -3);
      if (other) m_Senses.SeeCorpse(unit, other);
    } else if (other) {
      const float d = Distance3(unit->m_Position, other->m_Position);
      CUnitAI* otherAI = AIOfUnit(other);
      const SVisibility theirs = VisibilityOf(other);
      // A unit without a player does not lose a living enemy by distance. Others stay while they
      // are alerted and aim at this unit, lie within the sight or life reach, or hunt this unit
      // through aggression.
      keep = (!unit->HasPlayer() && unit->IsEnemyOf(*other)) ||
             (otherAI && otherAI->m_UnitServer && otherAI->m_UnitServer->requestedAlert &&
              otherAI->m_ActionTarget.Get() == unit) ||
             d < m * (own.sight * theirs.visibility) || d < m * (own.life * theirs.lifeVisibility) ||
             (otherAI && otherAI->GetAggressionTarget() == unit);
    }
    if (keep) {
      ++i;
      continue;
    }
    // Every entry that goes, a corpse too, leaves a mark where an enemy was.
    if (log) LogChannel(kLogAI) << "Unit " << id << " lost from sight unit " << entry->GetKey() << std::endl;
    if (other && unit->IsEnemyOf(*other)) m_Senses.SetMark(other->m_Position, 1000, -2);
    // The next entry moves into slot i, so the index is not advanced here.
    m_Senses.m_Seen.erase(m_Senses.m_Seen.begin() + std::ptrdiff_t(i));
  }

  // Scan.
  const bool wide = unit->HasPlayer() || (unit->m_Flags & 0x2000000) != 0;
  unit->m_Flags &= ~0x2000000u;
  for (size_t i = 0; i < m_Senses.m_Nearby.size(); ++i) {
    CUnit* r = AsUnit(m_Senses.m_Nearby[i].Get());
    if (!r) continue;
    const bool dead = r->IsDead();
    if (dead) {
      // Without a wide scan, only corpses that belong neither to an enemy nor to a player are
      // noticed. Corpses already filed are skipped.
      if (!(wide || (!unit->IsEnemyOf(*r) && !r->HasPlayer())) || m_Senses.HasCorpse(r)) continue;
    } else {
      if (!(wide || unit->IsEnemyOf(*r) || r->HasPlayer()) || m_Senses.Sees(r)) continue;
    }
    // An eye point lies over its unit's position: the ground distance needs
    // no eye, and most units fail all three reaches on it.
    const SVisibility theirs = VisibilityOf(r);
    const float reach = own.sight * theirs.visibility;
    const float life = own.life * theirs.lifeVisibility;
    const float gx = r->m_Position.x - unit->m_Position.x, gy = r->m_Position.y - unit->m_Position.y;
    const float d = std::sqrt(gx * gx + gy * gy);
    // Rejects most candidates on distance alone, before eye points and the line through the map
    // are worked out. The life sense does not apply to corpses.
    if (!(d <= reach) && !(d < own.peripheral) && (dead || !(d < life))) continue;
    ComputeEye(unit);
    const Vec3 target = r->GetEyePoint();
    const Vec3 v = {gx, gy, target.z - g_Sight.eye.z};
    const float dot = v.x * g_Sight.look.x + v.y * g_Sight.look.y + v.z * g_Sight.look.z;
    bool perceived = false;
    // The look has unit length, so own.cone acts as a cosine: at distance 10 with a cone of 0.5
    // the dot product must reach 5, about 60 degrees to either side on level ground. Cover
    // shortens the reach, so a factor of 0.5 turns 20 into 10.
    if (d <= reach && dot >= d * own.cone &&
        d < reach * (world ? world->m_AIMap.GetLineFactor(g_Sight.eye, target) : 1.0f)) {
      perceived = true;
    } else if (dot >= 0 && d < own.peripheral) {
      // Peripheral vision covers the whole front half at short range and ignores cover.
      perceived = true;
      if (log)
        LogChannel(kLogAI) << "Unit " << id << " sees unit " << r->GetKey() << " with peripheral vision" << std::endl;
    } else if (!dead && d < life) {
      // The life sense needs neither facing nor a clear line, only distance.
      perceived = true;
      if (log) LogChannel(kLogAI) << "using sense life " << std::endl;
    }
    if (!perceived) continue;
    if (dead) {
      m_Senses.SeeCorpse(unit, r);
      continue;
    }
    // Added after the pass for lost units, so the newcomer is first tested for loss on the next
    // step.
    m_Senses.m_Seen.emplace_back() = r;
    if (log)
      LogChannel(kLogAI) << "Unit " << id << " sees unit " << r->GetKey() << " from "
                         << Distance3(unit->m_Position, r->m_Position) << "m distance" << std::endl;
  }
}

// ---------------------------------------------------------------------------
// Following

void CUnitAI::StepFollow() {
  CUnit* target = AsUnit(m_ActionTarget.Get());
  if (!m_ActionTarget || m_ActionTarget->IsDead()) {
    StopAction();
    return;
  }
  // Decisions wait until eight steps have been counted. Resetting the counter to 0 pauses for
  // eight steps, setting it to 6 for two. Without a reset it stays past the limit and each step
  // decides afresh.
  const int32_t steps = m_FollowSteps;
  m_FollowSteps = AIWrapAdd(steps, steps < INT32_MAX ? 1 : 0);
  if (steps < 8) return;
  CUnit* unit = GetUnit();
  // A followed object that is not a unit gets no further than this.
  if (!unit || !target) return;
  const Vec3 u = unit->m_Position, t = target->m_Position;
  const float d = Distance3(u, t);
  // Squared, so that ground distances can be compared without a root.
  const float max2 = g_AISettings.followMaxDist * g_AISettings.followMaxDist;
  const float min2 = g_AISettings.followMinDist * g_AISettings.followMinDist;
  const int32_t frame = FrameNumber();
  auto ground2 = [](const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
  };
  auto predicted = [&](int32_t ahead) {
    Vec3 p;
    target->GetTargetPoint(p, float(frame + ahead));
    return p;
  };
  // Where the unit is already heading, or its own place if nothing better is known. Comparing
  // against it avoids repeating a move that still fits.
  Vec3 m = u;
  if (m_UnitServer) m_UnitServer->GetMoveTarget(m);
  const CUnitServer* targetServer = target->GetServer();
  if (targetServer && targetServer->IsMoving()) {
    const Vec3 p5 = predicted(5);
    // True when the leader will be nearer in five frames than now and inside the minimum distance.
    if (ground2(u, p5) < d * d && ground2(u, p5) < min2) {
      // The leader comes close: step aside when its path passes the unit.
      float last = ground2(u, p5);
      bool passes = false;
      for (int32_t i = 6; i <= 99; ++i) {
        const float g = ground2(u, predicted(i));
        // Follows the leader's path only while it draws nearer. Once the distance grows, the
        // closest approach is over and the path does not pass the unit.
        if (g > last) break;
        // A squared distance, so the limit is about 1.14 m.
        if (g < 1.3f) {
          passes = true;
          break;
        }
        last = g;
      }
      if (!passes) return;
      const Vec3 p40 = predicted(40);
      // At right angles to the leader's path over the next 40 frames. For a leader moving by (4,
      // 0) this becomes (0, 1.365) after scaling, which clears the 1.14 m limit above.
      Vec3 side = {-(p40.y - t.y), p40.x - t.x, 0};
      const float length = std::sqrt(side.x * side.x + side.y * side.y);
      // The leader gains no ground in 40 frames, so there is no direction to step aside from, and
      // dividing by zero is avoided.
      if (length == 0) return;
      side = {side.x * 1.365f / length, side.y * 1.365f / length, 0};
      // Turns the offset to the side on which the unit already stands, so that it does not cross
      // the leader's path.
      if ((u.x - t.x) * side.x + (u.y - t.y) * side.y < 0) side = {-side.x, -side.y, 0};
      const Vec3 q = {p40.x + side.x, p40.y + side.y, p40.z};
      CWorldServer* world = ServerOf(unit);
      SUnitRoute route;
      // The route must end within about 0.3 m of the chosen spot. Otherwise the unit heads for the
      // leader's predicted place, unless it is already going there.
      if (world && world->m_AIMap.FindPath(unit, q, route, 10.0f, 0.0f) && ground2(route.GetWorldPoint(), q) < 0.1f)
        MoveTo(q, 0, false, 10.0f);
      else if (ground2(m, p40) > 0.5f)
        MoveTo(p40, 0, false, 20.0f);
      else
        return;
      m_FollowSteps = 6;
    } else if (ground2(m, p5) > max2) {
      // The leader is moving away, so the unit aims where it will be in five frames. The search
      // value grows with distance: 25 for a leader 5 away.
      MoveTo(p5, 0, false, 3.0f * d + 10.0f);
      m_FollowSteps = 6;
    }
    return;
  }
  // The leader stands still. Between the minimum and maximum distance nothing is ordered, so small
  // shifts do not make the unit start and stop.
  if (d * d < min2) {
    Stop();
  } else if (ground2(m, t) > max2) {
    MoveTo(t, 0, false, 3.0f * d + 10.0f);
    // A standing leader needs less attention, so the next decision waits eight steps instead of
    // two.
    m_FollowSteps = 0;
  }
}
