/*
 * Scores and carries out the drives that compete to steer a unit: duties such as guarding and
 * patrolling, and reactions such as suspicion, aggression, fear and player orders. A power method
 * rates how much a drive wants control, with -1000 for no claim, and may leave its finding in
 * fields that the matching act method then turns into orders on the unit's AI. Drives also
 * influence each other through the mark in the AI's senses, a place with a power that corpses and
 * events set and that suspicion and fear read. Saved fields are written and read in one fixed
 * order, with later additions guarded by the stream's version.
 */
#include "ai/Motivations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/AISettings.h"
#include "ai/AISpellCaster.h"
#include "ai/UnitAI.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "platform/Crt.h"
#include "world/WorldServer.h"

namespace {

CUnit* AsUnit(CMapObject* object) { return AIAsUnit(object); }

// While the player's units fight, a move keeps what a unit follows and an
// attack does not pull the whole group along.
bool PlayerFighting(const CUnit* unit) { return unit->GetPlayer() && unit->GetPlayer()->GetFightState() == 2; }

// Takes 12 bytes in the order x, y, z, which LoadPoint must mirror.
void SavePoint(CSave& stream, const Vec3& p) {
  stream.Write<float>(p.x);
  stream.Write<float>(p.y);
  stream.Write<float>(p.z);
}

// Stops at the first failed read, so on failure the point may be partly overwritten and the caller
// should give up on the load.
bool LoadPoint(CSave& stream, Vec3& p) { return stream.Read(p.x) && stream.Read(p.y) && stream.Read(p.z); }

// Called before a count from a save sizes a vector or bounds a loop. The entry size is the
// smallest number of bytes one entry can take in the stream.
bool CountFits(CSave& stream, int32_t count, uint32_t entryBytes) {
  return AISavedCountFits(stream, count, entryBytes);
}
float Distance3(const Vec3& a, const Vec3& b) { return AIDistance(a, b); }

// Null when there is no unit or its world is not a server world, so callers have to test the
// result.
CAIMap* MapOf(CUnit* unit) {
  auto* world = unit ? dynamic_cast<CWorldServer*>(unit->GetWorld()) : nullptr;
  return world ? &world->m_AIMap : nullptr;
}

// An object that drew the AI's attention and is no allied unit.
bool HostileEvent(CUnitAI& ai, CMapObject* object) { return object && !AIIsAlliedUnit(ai.GetUnit(), object); }

}  // namespace

// An unknown type gives an empty string, not null, so the result can be printed directly.
const char* MotivationLogName(int32_t type) {
  switch (type) {
    case kMotGuard: return "Guard";
    case kMotPatrol: return "Patrol";
    case kMotSentry: return "Sentry";
    case kMotSuspection: return "Suspection";
    case kMotAggression: return "Aggression";
    case kMotCorpseWatcher: return "CorpseWatcher";
    case kMotPlayer: return "Player";
    case kMotFear: return "Fear";
    case kMotTamed: return "Tamed";
    case kMotFollow: return "Follow";
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// Rally points

void SAIRallyPoint::AddLookOrder(float angle, float wait, int32_t turnParameter, bool hold) {
  // The order's fields run angle, turn parameter, wait, hold, so the wait and the turn parameter
  // swap places compared with the arguments.
  orders.push_back({angle, turnParameter, wait, uint8_t(hold ? 1 : 0)});
}

// Layout is the point, the number of orders, then the orders. The hold byte is written from
// kHoldVersion on, and Load has to make the same version test or the following fields shift.
void SAIRallyPoint::Save(CSave& stream) const {
  SavePoint(stream, point);
  stream.Write<int32_t>(int32_t(orders.size()));
  for (const SAITurnLookOrder& o : orders) {
    stream.Write<float>(o.angle);
    stream.Write<int32_t>(o.turnParameter);
    stream.Write<float>(o.wait);
    if (stream.version >= kHoldVersion) stream.Write<uint8_t>(o.hold);
  }
}

int SAIRallyPoint::Load(CSave& stream) {
  orders.clear();
  int32_t count = 0;
  if (!LoadPoint(stream, point) || !stream.Read(count)) return 0;
  const bool hold = stream.version >= kHoldVersion;
  // An order takes three four-byte values, 12 bytes, plus the hold byte in newer streams, 13. The
  // check comes before the resize so that a damaged count does not decide the allocation.
  if (!CountFits(stream, count, hold ? 13 : 12)) return 0;
  orders.resize(size_t(count));
  for (SAITurnLookOrder& o : orders) {
    stream.Read(o.angle);
    stream.Read(o.turnParameter);
    stream.Read(o.wait);
    if (hold) stream.Read(o.hold);
  }
  // The reads in the loop are not tested one by one; the stream's state reports a failure among
  // them here.
  return stream.ok;
}

// ---------------------------------------------------------------------------
// The family

CAIUnitMotivation::~CAIUnitMotivation() = default;

// An override that wants the running action ended has to call StopAction itself, as the duty,
// aggression and fear versions do. Suspicion issues a new rally order instead.
void CAIUnitMotivation::Activate(CUnitAI& ai) { ai.StopAction(); }

// The caller owns the new object. An unknown type, for instance one from a damaged save, gives
// null.
CAIUnitMotivation* CAIUnitMotivation::Create(int32_t type) {
  switch (type) {
    case kMotGuard: return new CUMGuard;
    case kMotPatrol: return new CUMPatrol;
    case kMotSentry: return new CUMSentry;
    case kMotSuspection: return new CUMSuspection;
    case kMotAggression: return new CUMAggression;
    case kMotCorpseWatcher: return new CUMCorpseWatcher;
    case kMotPlayer: return new CUMPlayer;
    case kMotFear: return new CUMFear;
    case kMotTamed: return new CUMTamed;
    case kMotFollow: return new CUMFollow;
    default: return nullptr;
  }
}

// Alert 0 is the calm level; suspicion, aggression and fear raise it to 1 when they take over.
void CUMDuty::Activate(CUnitAI& ai) {
  ai.StopAction();
  ai.SetAlert(0);
}

// --- guard ---

void CUMGuard::Act(CUnitAI& ai) {
  // The state is read after the idle step, so if that step starts something, no rally order is put
  // on top of it.
  ai.IdleStep();
  if (ai.m_State != kAIIdle) return;
  // The territory is centred on the guarded point and not on the unit, so wandering does not shift
  // it. A radius of 10 gives limits of 45 and 90.
  ai.SetTerritory(point, radius + 35.0f, radius + 80.0f);
  CUnit* unit = ai.GetUnit();
  Vec3 found;
  // After 101 failed searches in a row the search moves to the unit's own position, for a unit
  // that finds no room near its post. One success resets the counter, and the next search is
  // around the post again.
  const Vec3 centre = counter > 100 && unit ? unit->m_Position : point;
  if (!ai.FindFreePoint(centre, radius, found)) {
    // Stops at the largest value, since one more step would overflow a signed integer.
    if (counter < INT32_MAX) ++counter;
    return;
  }
  counter = 0;
  Vec3 bias = {found.x - point.x, found.y - point.y, found.z - point.z};
  if (radius != 0) {
    // The bias points from the post out to the chosen spot, so the unit tends to look outward. Its
    // length becomes distance squared over twice the radius: with radius 10, a spot 10 away gives
    // 5 and a spot 5 away gives 1.25. Radius 0 is handled apart to avoid dividing by zero.
    const float scale = std::sqrt(bias.x * bias.x + bias.y * bias.y + bias.z * bias.z) / radius * 0.5f;
    bias = {bias.x * scale, bias.y * scale, bias.z * scale};
  } else {
    bias = {0, 0, 0};
  }
  // About one stop in eleven is made with the hold flag.
  const bool hold = IsaacNext(g_IsaacState) % 11 == 0;
  SAIRallyPoint rally;
  rally.point = found;
  ai.MakeLookOrders(rally, bias, stayTime, hold);
  ai.GoToRally(rally);
}

int CUMGuard::Load(CSave& stream, CWorld*) {
  // Streams older than kCounterVersion carry no counter, so it has to start from zero here.
  counter = 0;
  if (!stream.Read(radius) || !stream.Read(stayTime) || !LoadPoint(stream, point)) return 0;
  return stream.version < kCounterVersion || stream.Read(counter) ? 1 : 0;
}

void CUMGuard::Save(CSave& stream) const {
  stream.Write<float>(radius);
  stream.Write<float>(stayTime);
  SavePoint(stream, point);
  if (stream.version >= kCounterVersion) stream.Write<int32_t>(counter);
}

// --- patrol ---

void CUMPatrol::AddPoint(const Vec3& p) {
  // Example: an x of 3.2 doubles to 6.4, rounds to cell 6 and is stored as 3.25. The height is
  // dropped and stored as 0.
  SAIRallyPoint& rally = points.emplace_back();
  // The centre of the point's half-unit cell, rounding halves to even as
  // everywhere a point becomes a cell.
  rally.point = {(float(plat::RoundToInt(2.0 * double(p.x))) + 0.5f) / 2.0f,
                 (float(plat::RoundToInt(2.0 * double(p.y))) + 0.5f) / 2.0f, 0.0f};
}

void CUMPatrol::AddReturnRoute() {
  // The count is taken before the loop because the vector grows inside it. Points A, B, C become
  // A, B, C, C, B, A, so both ends appear twice in a row once the route wraps.
  const size_t n = points.size();
  for (size_t i = n; i-- > 0;) points.push_back(points[i]);
}

int32_t CUMPatrol::GetPower(CUnitAI& ai) {
  // A route with points has a steady power of 50. An empty one gets the unit's position as its
  // single point and gives up its claim for this call; from the next call on it returns 50 like
  // any other.
  if (!points.empty()) return 50;
  CUnit* unit = ai.GetUnit();
  if (IsLogChannelShown(kLogAI))
    LogChannel(kLogAI) << "Unit " << (unit ? unit->GetKey() : -1) << " has no patrol points, switching to guard"
                       << std::endl;
  AddPoint(unit ? unit->m_Position : Vec3{0, 0, 0});
  return -1000;
}

void CUMPatrol::Act(CUnitAI& ai) {
  ai.IdleStep();
  if (points.empty() || ai.m_State != kAIIdle) return;
  // Steps on before use and wraps to 0 after the last point: with three points, 2 becomes 0. The
  // test also catches a negative or too large index from a save, and the 64-bit sum keeps the
  // largest index from overflowing.
  index = index >= 0 && int64_t(index) + 1 < int64_t(points.size()) ? index + 1 : 0;
  // Works on a copy, so look orders made up for this visit do not become part of the stored route.
  SAIRallyPoint rally = points[size_t(index)];
  if (rally.orders.empty()) ai.MakeLookOrders(rally, {0, 0, 0}, -1.0f, false);
  ai.GoToRally(rally);
  ai.SetTerritory(rally.point, 35.0f, 80.0f);
}

int CUMPatrol::Load(CSave& stream, CWorld*) {
  points.clear();
  int32_t count = 0;
  // 16 bytes is the smallest rally point: 12 for the position and 4 for an order count of zero.
  if (!stream.Read(count) || !CountFits(stream, count, 16)) return 0;
  points.resize(size_t(count));
  for (SAIRallyPoint& rally : points)
    if (!rally.Load(stream)) return 0;
  // The index is not checked against the route here; Act brings it into range.
  return stream.Read(index) ? 1 : 0;
}

void CUMPatrol::Save(CSave& stream) const {
  stream.Write<int32_t>(int32_t(points.size()));
  for (const SAIRallyPoint& rally : points) rally.Save(stream);
  stream.Write<int32_t>(index);
}

// --- sentry ---

void CUMSentry::Act(CUnitAI& ai) {
  ai.IdleStep();
  if (ai.m_State != kAIIdle) return;
  // About one look in eleven uses the guard's stay time together with the hold flag, the others
  // the sentry's own time.
  const bool longLook = IsaacNext(g_IsaacState) % 11 == 0;
  SAIRallyPoint rally;
  rally.point = point;
  ai.MakeLookOrders(rally, {0, 0, 0}, longLook ? g_AISettings.guardStayTime : g_AISettings.sentryStayTime, longLook);
  ai.GoToRally(rally);
  ai.SetTerritory(point, 35.0f, 80.0f);
}

int CUMSentry::Load(CSave& stream, CWorld*) { return LoadPoint(stream, point) ? 1 : 0; }
void CUMSentry::Save(CSave& stream) const { SavePoint(stream, point); }

// --- follow ---

void CUMFollow::Act(CUnitAI& ai) {
  // The follow order is given again whenever the unit falls idle, so following resumes after an
  // interruption.
  if (ai.m_State != kAIIdle || !object) return;
  ai.CommandFollow(object.Get());
}

void CUMFollow::OnObjectGone(const CGoneObjects& gone) {
  // Drops the reference as soon as the object is reported gone, after which Act does nothing.
  if (gone.Contains(object.Get())) object.Release();
}

int CUMFollow::Load(CSave& stream, CWorld* world) {
  object.Load(stream, world);
  return stream.ok;
}

void CUMFollow::Save(CSave& stream) const { object.Save(stream); }

// --- suspicion ---

int32_t CUMSuspection::GetPower(CUnitAI& ai) {
  CAISenses& senses = ai.m_Senses;
  // A hostile event moves the mark first, so the comparison below already sees the new place.
  if (CMapObject* event = ai.m_EventTarget.Get(); HostileEvent(ai, event)) senses.SetMark(event->m_Position, 1000, -2);
  // While the mark stays put the level can fall but not rise, which preserves what Act subtracts:
  // a level cut from 1000 to 995 stays 995 even if the mark still says 1000. A mark at another
  // place starts over with its full power. The exact comparison works because the point is a copy
  // of the mark's coordinates.
  if (senses.m_MarkX == point.x && senses.m_MarkY == point.y) {
    level = std::min(level, senses.m_MarkPower);
  } else {
    level = senses.m_MarkPower;
    point = {senses.m_MarkX, senses.m_MarkY, 0};
  }
  return level;
}

void CUMSuspection::Act(CUnitAI& ai) {
  CUnit* unit = ai.GetUnit();
  if (ai.m_State != kAIIdle) {
    const float dx = ai.m_Rally.point.x - point.x, dy = ai.m_Rally.point.y - point.y;
    // A rally within about 0.45 units of the suspicious point counts as already heading there, so
    // it is not ordered again.
    if (dx * dx + dy * dy <= 0.2f) {
      if (unit) {
        const float ux = unit->m_Position.x - point.x, uy = unit->m_Position.y - point.y,
                    uz = unit->m_Position.z - point.z;
        // Within 5 units of the point, each act takes 5 from the level, so a unit that finds
        // nothing gradually loses interest.
        if (ux * ux + uy * uy + uz * uz < 25.0f) level = AIWrapAdd(level, -5);
      }
      return;
    }
  }
  SAIRallyPoint rally;
  // A unit busy with some other rally is sent straight at the point. An idle one looks for a free
  // spot within 5 units of it, and a failed search lowers the level so that an unreachable place
  // does not hold the unit for good.
  if (ai.m_State != kAIIdle) {
    rally.point = point;
  } else {
    if (ai.LastOrderFailed()) level = AIWrapAdd(level, -50);
    if (!ai.FindFreePoint(point, 5.0f, rally.point)) {
      level = AIWrapAdd(level, -5);
      return;
    }
  }
  ai.MakeLookOrders(rally, {0, 0, 0}, -1.0f, false);
  ai.GoToRally(rally);
  level = ai.m_Senses.m_MarkPower;
}

void CUMSuspection::Activate(CUnitAI& ai) {
  // There is no StopAction here; the rally order given below takes the place of the earlier
  // action.
  ai.SetAlert(1);
  SAIRallyPoint rally;
  rally.point = point;
  ai.MakeLookOrders(rally, {0, 0, 0}, -1.0f, false);
  ai.GoToRally(rally);
  ai.RaiseServerAlarm(5);
}

void CUMSuspection::Deactivate(CUnitAI& ai) {
  ai.SetAlert(0);
  ai.RaiseServerAlarm(3);
}

int CUMSuspection::Load(CSave& stream, CWorld*) { return LoadPoint(stream, point) && stream.Read(level) ? 1 : 0; }

void CUMSuspection::Save(CSave& stream) const {
  SavePoint(stream, point);
  stream.Write<int32_t>(level);
}

// --- aggression ---

int32_t CUMAggression::GetPower(CUnitAI& ai) {
  // Cleared first so that each early return below leaves Act without a target and it issues no
  // attack.
  choice.target = nullptr;
  CUnit* unit = ai.GetUnit();
  // Revenge pursues one particular target and does not need an enemy in sight. Without a target it
  // adopts the AI's event target, provided that is hostile, not the unit itself and not on the
  // ignored list.
  if (revenge) {
    if (target && target->IsDead()) {
      target.Release();
      return -1000;
    }
    if (!target) {
      CMapObject* event = ai.m_EventTarget.Get();
      if (HostileEvent(ai, event) && event != unit && !ai.m_Senses.m_Ignored.Contains(event)) target = event;
    }
    if (!target) return -1000;
    CUnit* other = AsUnit(target.Get());
    if (!other) {
      target.Release();
      return -1000;
    }
    // The target is kept when the senses do not know it, so revenge can resume as soon as they do,
    // unless Deactivate releases it in between.
    if (!ai.m_Senses.Knows(unit, other)) return -1000;
    choice = {-1, other};
    return 10000;
  }
  // Returning here leaves the previous target in place, and Deactivate relies on that to tell a
  // lost enemy from a dead one.
  if (!ai.m_EnemyInSight || !unit) return -1000;
  static std::vector<CUnit*> enemies;  // shared by every unit, valid during one call
  ai.m_Senses.CollectEnemies(unit, enemies);
  ai.m_SpellCaster.ChooseAttack(ai, choice, enemies, unit->m_Position, false, false);
  target = choice.target;
  return choice.target ? 10000 : -1000;
}

void CUMAggression::Act(CUnitAI& ai) {
  // A chance of about one in a thousand per act, so the alarm sounds now and then during a fight
  // and not at each step.
  if (IsaacNext(g_IsaacState) % 1001 == 1) ai.RaiseServerAlarm(2);
  if (!choice.target) return;
  ai.CallForHelp(choice.target->m_Position);
  // Executes the choice only if it differs from what the unit is doing; otherwise each act would
  // restart the same attack.
  if (!CAISpellCaster::IsCurrentChoice(ai, choice)) CAISpellCaster::Execute(ai, choice);
}

void CUMAggression::Activate(CUnitAI& ai) {
  ai.SetAlert(1);
  ai.StopAction();
  ai.RaiseServerAlarm(6);
}

void CUMAggression::Deactivate(CUnitAI& ai) {
  // Has to come before the release below. A dead or missing target clears the mark, while a living
  // one that was lost leaves it, so suspicion can still lead the unit to that place.
  if (!target || target->IsDead()) ai.m_Senses.ClearMark();
  target.Release();
  ai.SetAlert(0);
  ai.RaiseServerAlarm(4);
}

void CUMAggression::OnObjectGone(const CGoneObjects& gone) {
  if (gone.Contains(target.Get())) target.Release();
}

int CUMAggression::Load(CSave& stream, CWorld* world) {
  target.Load(stream, world);
  return stream.Read(revenge) ? 1 : 0;
}

void CUMAggression::Save(CSave& stream) const {
  target.Save(stream);
  stream.Write<uint8_t>(revenge);
}

// --- corpse watcher ---

int32_t CUMCorpseWatcher::GetPower(CUnitAI& ai) {
  // This drive makes no claim to control; its work is the side effect. Each call takes one corpse
  // off the list and puts the mark on it, for suspicion or fear to react to. Removing the entry
  // keeps one corpse from renewing the mark on later calls.
  std::vector<CMapObjectPtr>& fresh = ai.m_Senses.m_FreshCorpses;
  if (!fresh.empty()) {
    const Vec3 at = fresh.front()->m_Position;
    fresh.erase(fresh.begin());
    ai.m_Senses.SetMark(at, 800, -3);
  }
  return -1000;
}

// --- fear ---

int32_t CUMFear::GetPower(CUnitAI& ai) {
  CUnit* unit = ai.GetUnit();
  CAISenses& senses = ai.m_Senses;
  // Pulls the scatter a third of the way back to 3 per call: 12 becomes 9, then 7. This balances
  // Act, which doubles it at each attempt to flee.
  scatter = (2.0f * scatter + 3.0f) * 0.33333334f;
  if (CMapObject* event = ai.m_EventTarget.Get(); event && unit) {
    senses.SetMark(event->m_Position, 1000, -2);
    // An event widens the flee distance to one and a half times its own distance, so one 20 units
    // away gives at least 30.
    fleeDistance = std::max(fleeDistance, 1.5f * Distance3(unit->m_Position, event->m_Position));
  }
  // Stepping back rates 15000, above the 10000 of aggression, while plain fear of a visible enemy
  // rates 3000, below it. The test comes first because it also prepares the flee point that Act
  // uses.
  if (unit && StepsBack(ai, *unit, senses.NearestEnemy(unit))) return 15000;
  if (ai.m_EnemyInSight) return 3000;
  if (CAIMap* map = MapOf(unit)) {
    if (map->HasHazardAt(unit->m_Position) && AIImmobile(unit)) {
      hazard = unit->m_Position;
      return 350;
    }
    // A hazard noted earlier keeps its claim for as long as the map still shows one there, even
    // after the unit has left. An x of kNoPoint means none is remembered.
    if (hazard.x != kNoPoint && map->HasHazardAt(hazard)) return 350;
  }
  // A coward also fears the nearest seen unit that has a player. Distances are compared as
  // squares, hence the squared flee distance below.
  if (coward && unit) {
    CUnit* nearest = nullptr;
    float best = 0;
    for (const CMapObjectPtr& entry : senses.m_Seen) {
      CUnit* other = AsUnit(entry.Get());
      if (!other || !other->HasPlayer()) continue;
      const float dx = other->m_Position.x - unit->m_Position.x, dy = other->m_Position.y - unit->m_Position.y;
      const float d2 = dx * dx + dy * dy;
      if (!nearest || d2 < best) {
        nearest = other;
        best = d2;
      }
    }
    if (nearest && best < fleeDistance * fleeDistance) senses.SetMark(nearest->m_Position, 1000, -2);
  }
  // Neither hazard test above held, so the remembered place is forgotten.
  hazard.x = kNoPoint;
  const int32_t p = senses.m_MarkPower;
  // A new fright needs the mark within the flee distance, but a drive already in control keeps its
  // claim at any distance, which prevents flickering at the edge. A mark of 1000 gives a power of
  // 166.
  if (p > 50 && unit &&
      (ai.GetCurrentMotivation() == this || Distance3(unit->m_Position, senses.MarkPosition()) < fleeDistance))
    return p / 6;
  // With nothing to fear the flee distance drifts towards 10, by one part in 31 per call: 41
  // becomes 40.
  fleeDistance = (30.0f * fleeDistance + 10.0f) * 0.032258064f;
  return -1000;
}

bool CUMFear::CanStepBack(const CUnit& unit) {
  const CUnitServer* server = unit.GetServer();
  if (!server || unit.moveLayer >= 6 || unit.GetSpellItem(0)) return false;
  const SUnitParams& p = server->params;
  // A weapon in hand decides alone whether the unit counts as ranged; the natural attack matters
  // only with empty hands.
  const bool ranged =
      server->WeaponInHand() ? server->HasRangedWeapon() : p.naturalAttackKind != 16 && server->NaturalRange() > 1.0f;
  return ranged && p.MovementState(false) == 0 && p.legFactor > 0.6f;
}

// Tells whether a ranged unit should back away from an enemy that is too close. When it picks a
// new spot it leaves it in flee for Act, so it has to run before Act in the same round.
bool CUMFear::StepsBack(CUnitAI& ai, CUnit& unit, CUnit* nearest) {
  if (!nearest || !CanStepBack(unit)) return false;
  const float keep =
      ai.GetCurrentMotivationType() == kMotAggression ? g_AISettings.rangedRunDist : g_AISettings.rangedAttackDist;
  const float gx = nearest->m_Position.x - unit.m_Position.x, gy = nearest->m_Position.y - unit.m_Position.y;
  // Written as a negated comparison so that a distance that is not a number also means no step
  // back.
  if (!(std::sqrt(gx * gx + gy * gy) < keep)) return false;
  CUnitServer* server = ai.GetUnitServer();
  // A unit already on the move keeps the claim without a new spot being chosen, which lets it
  // finish its step.
  if (server && server->IsMoving()) return true;
  const Vec3 here = unit.m_Position;
  Vec3 d = {nearest->m_Position.x - here.x, nearest->m_Position.y - here.y, nearest->m_Position.z - here.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The vector is 5 units long towards the enemy and is subtracted below. With the enemy due east,
  // the spot lies 2 to 8 units west and up to 3 units to either side. At zero distance the random
  // part alone decides.
  if (length != 0) d = {d.x * 5.0f / length, d.y * 5.0f / length, d.z * 5.0f / length};
  const float r1 = RandomFloat(g_IsaacState, -3.0f, 3.0f);
  const float r2 = RandomFloat(g_IsaacState, -3.0f, 3.0f);
  const Vec3 candidate = {here.x - d.x + r2, here.y - d.y + r1, here.z - d.z};
  const float D = Distance3(candidate, here);
  CAIMap* map = MapOf(&unit);
  SUnitRoute route;
  if (!map || !map->FindPath(&unit, candidate, route, 3.0f * D + 10.0f, 3.0f)) return false;
  // The route's end is counted in half-unit cells, so it is halved to give world units.
  const Vec3 end = {route.endPoint[0] * 0.5f, route.endPoint[1] * 0.5f, here.z};
  const float dx = end.x - candidate.x, dy = end.y - candidate.y, dz = end.z - candidate.z;
  // The spot is accepted if the route is cheap enough for its length, ends within one unit of it,
  // and the enemy can still be attacked from there. Otherwise the unit would retreat out of the
  // fight.
  if (!(float(route.routeCost) <= 10000.0f * D) || !(dx * dx + dy * dy + dz * dz < 1.0f) ||
      !CAISpellCaster::CanUseFrom(ai, end, SAIAttackChoice{-1, nearest}))
    return false;
  flee[0] = candidate.x;
  flee[1] = candidate.y;
  // Serves as the flag that a spot is waiting; Act clears it when it takes the spot.
  flee[2] = 1.0f;
  return true;
}

void CUMFear::Act(CUnitAI& ai) {
  CUnit* unit = ai.GetUnit();
  if (!unit) return;
  CAISenses& senses = ai.m_Senses;
  CAIMap* map = MapOf(unit);
  // The mark is the fallback threat. A visible enemy replaces it, then a hazard underfoot, then
  // the remembered hazard.
  Vec3 threat = senses.MarkPosition();
  if (ai.m_EnemyInSight) {
    if (CUnit* nearest = senses.NearestEnemy(unit)) {
      threat = nearest->m_Position;
      ai.CallForHelp(nearest->m_Position);
    }
  } else if (map && map->HasHazardAt(unit->m_Position)) {
    threat = unit->m_Position;
  } else if (map && hazard.x != kNoPoint && map->HasHazardAt(hazard)) {
    threat = hazard;
  } else if (!(coward && senses.m_MarkPower > 500)) {
    // The threat was copied before this, so the current act still flees from the old mark.
    senses.ClearMark();
  }
  const Vec3 here = unit->m_Position;
  // Asks for a new flight only when the threat is too close and no move order is running, so the
  // unit does not change direction at each act.
  if (Distance3(here, threat) < fleeDistance && !ai.OrderIs(kCmdMove)) {
    Vec3 target;
    if (flee[2] != 0) {
      target = {flee[0], flee[1], flee[2]};
      flee[2] = 0;
    } else {
      Vec3 d = {threat.x - here.x, threat.y - here.y, threat.z - here.z};
      // Caps the random spread at two and a half times the flee distance, since repeated doubling
      // would otherwise let it grow without limit: a flee distance of 10 allows 25.
      scatter = std::min(2.5f * fleeDistance, scatter);
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (length != 0) d = {d.x * 5.0f / length, d.y * 5.0f / length, d.z * 5.0f / length};
      const float r1 = RandomFloat(g_IsaacState, -scatter, scatter);
      const float r2 = RandomFloat(g_IsaacState, -scatter, scatter);
      target = {here.x - d.x + r2, here.y - d.y + r1, here.z - d.z};
    }
    SUnitRoute route;
    if (map && map->FindPath(unit, target, route, 3.0f * Distance3(target, here) + 10.0f, 3.0f)) {
      ai.m_State = kAIMoving;
      ai.MoveTo(target, 0, false, 1000000.0f);
    }
    // Doubles whether or not a route was found, so a cornered unit tries spots further and further
    // apart.
    scatter *= 2.0f;
  }
  // Support actions wait until the unit is not fleeing, and the look order below is given only if
  // they leave it idle.
  if (ai.m_State == kAIIdle) ai.m_SpellCaster.SupportStep(ai, true);
  if (ai.m_State != kAIIdle) return;
  SAIRallyPoint rally;
  rally.point = here;
  Vec3 look = {threat.x - here.x, threat.y - here.y, threat.z - here.z};
  const float length = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
  // Half a unit long towards the threat. When the unit stands on the threat itself, as with a
  // hazard underfoot, there is no direction and the vector stays zero.
  look = length == 0 ? Vec3{0, 0, 0} : Vec3{look.x / (2 * length), look.y / (2 * length), look.z / (2 * length)};
  ai.MakeLookOrders(rally, look, -1.0f, false);
  ai.GoToRally(rally);
}

void CUMFear::Activate(CUnitAI& ai) {
  ai.SetAlert(1);
  ai.StopAction();
}

void CUMFear::Deactivate(CUnitAI& ai) { ai.SetAlert(0); }

// All fields are reset first, so those an older stream does not carry keep their defaults and not
// values from before the load.
int CUMFear::Load(CSave& stream, CWorld*) {
  *this = CUMFear();
  if (!stream.Read(fleeDistance) || !stream.Read(scatter) || !LoadPoint(stream, hazard)) return 0;
  if (stream.version >= kCowardVersion && !stream.Read(coward)) return 0;
  if (stream.version >= kFleePointVersion && !(stream.Read(flee[0]) && stream.Read(flee[1]) && stream.Read(flee[2])))
    return 0;
  return 1;
}

void CUMFear::Save(CSave& stream) const {
  stream.Write<float>(fleeDistance);
  stream.Write<float>(scatter);
  SavePoint(stream, hazard);
  if (stream.version >= kCowardVersion) stream.Write<uint8_t>(coward);
  if (stream.version >= kFleePointVersion)
    for (float f : flee) stream.Write<float>(f);
}

// --- player ---

void CUMPlayer::OnObjectGone(const CGoneObjects& gone) {
  if (gone.Contains(attackTarget.Get())) attackTarget.Release();
  if (gone.Contains(followed.Get())) followed.Release();
}

int CUMPlayer::Load(CSave& stream, CWorld* world) {
  attackTarget.Load(stream, world);
  followed.Load(stream, world);
  // The hurry flag is not part of the save, so a loaded order goes on without it.
  hurry = 0;
  if (!LoadPoint(stream, point) || !stream.Read(orderKind)) return 0;
  if (stream.version >= kGroupFirstVersion && stream.version <= kGroupLastVersion) {
    // An old object group: its count and that many ids, dropped.
    int32_t count = 0;
    // The count is checked before it bounds the loop. The ids have to be read although they are
    // dropped, or the stream would stand in the wrong place for whatever follows.
    if (!stream.Read(count) || !CountFits(stream, count, 4)) return 0;
    for (int32_t i = 0; i < count; ++i) stream.Read<int32_t>();
  }
  return stream.ok;
}

void CUMPlayer::Save(CSave& stream) const {
  attackTarget.Save(stream);
  followed.Save(stream);
  SavePoint(stream, point);
  stream.Write<int32_t>(orderKind);
  // These versions expect a group here, so an empty one is written to match what Load reads.
  if (stream.version >= kGroupFirstVersion && stream.version <= kGroupLastVersion) stream.Write<int32_t>(0);
}

// ---------------------------------------------------------------------------
// Player orders

namespace {

bool Finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The unit a unit follows: its Player motivation's followed object, else
// its AI's target while it follows.
CUnit* FollowedBy(CUnit* unit) {
  CUnitAI* ai = AIOfUnit(unit);
  if (!ai) return nullptr;
  if (CUMPlayer* player = ai->GetPlayerMotivation(); player && player->followed) return AsUnit(player->followed.Get());
  return ai->m_State == kAIFollowing ? AsUnit(ai->m_ActionTarget.Get()) : nullptr;
}

// Chain walks stop after as many steps as the player has units.
size_t ChainLimit(CUnit* unit) {
  CPlayer* player = unit ? unit->GetPlayer() : nullptr;
  return player ? player->m_Units.Size() + 1 : 1;
}

// A squared distance that ignores height; compare it with a squared limit or take the root.
float Ground2(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// Shared start of both move orders. Coordinates that are not finite are refused before anything
// changes, so the earlier order stays in force.
bool CUMPlayer::TakeMoveOrder(CUnitAI& ai, int32_t kind, const Vec3& p, uint8_t hurryFlag, const Vec3& offset) {
  if (!Finite(p) || !Finite(offset)) return false;
  orderKind = kind;
  point = p;
  const Vec3 placed = {p.x + offset.x, p.y + offset.y, p.z + offset.z};
  // The offset that spreads a group is used only if the shifted spot can be reached from the
  // clicked one, so a unit is not sent behind a wall. Without an offset the test fails at once and
  // the plain point stands.
  if (TestPath(ai, p, placed)) point = placed;
  hurry = hurryFlag;
  if (!PlayerFighting(ai.GetUnit())) followed.Release();
  attackTarget.Release();
  return true;
}

void CUMPlayer::Move(CUnitAI& ai, const Vec3& p, bool withFollowers, uint8_t hurryFlag, const Vec3& offset) {
  if (!TakeMoveOrder(ai, 1, p, hurryFlag, offset)) return;
  ai.m_State = kAIMoving;
  ai.MoveTo(point, hurry, withFollowers, 1000000.0f);
}

void CUMPlayer::MoveTogether(CUnitAI& ai, const Vec3& p, bool withFollowers, uint8_t hurryFlag, const Vec3& offset) {
  if (!TakeMoveOrder(ai, 2, p, hurryFlag, offset)) return;
  // The third float of the point tells the act whether the group walks (1) or
  // waits for its stragglers (0).
  if (PlayerFighting(ai.GetUnit()) || IsGroupTogether(ai, true)) {
    // The height of the point is overwritten with the walk flag, so it no longer carries the
    // ordered height.
    point.z = 1.0f;
    ai.m_State = kAIMoving;
    ai.MoveTo(point, hurry, withFollowers, 1000000.0f);
    return;
  }
  point.z = 0;
  // The route of the unit and its followers is found and reported to the
  // player; the act starts the walk once the group is together.
  if (CUnitServer* server = ai.GetUnitServer()) server->MoveGroup(point, withFollowers, 0, 1000000.0f);
}

void CUMPlayer::Attack(CUnitAI& ai, CMapObject* target, int32_t bodyPart, uint8_t hurryFlag) {
  if (target == ai.GetUnit()) return;
  // Ends a standing move order. The followed object is kept, so outside a fight Act returns to
  // following once the unit falls idle.
  orderKind = 0;
  attackTarget = target;
  ai.CommandPlayerAttack(target, bodyPart, hurryFlag);
}

void CUMPlayer::UseObject(CUnitAI& ai, CMapObject* object, int32_t kind, int32_t value, uint8_t hurryFlag) {
  // With the kind at 0, Act no longer continues an earlier move order over this one.
  orderKind = 0;
  ai.CommandUseObject(object, kind, value, hurryFlag);
}

void CUMPlayer::UseOn(CUnitAI& ai, int32_t slot, CMapObject* target, uint8_t hurryFlag) {
  orderKind = 0;
  ai.CommandUseOn(slot, target, hurryFlag);
}

void CUMPlayer::UseAt(CUnitAI& ai, int32_t slot, const Vec3& p, uint8_t hurryFlag) {
  if (!Finite(p)) return;
  orderKind = 0;
  ai.CommandUseAt(slot, p, hurryFlag);
}

bool CUMPlayer::SetFollowTarget(CUnitAI& ai, CMapObject* object) {
  CUnit* unit = ai.GetUnit();
  // An order to follow itself is how a unit stops following, and it counts as accepted.
  if (object && object == unit) {
    followed.Release();
    return true;
  }
  // A chain that reaches this unit would make the followers a cycle.
  CUnit* link = AsUnit(object);
  // Walks from the new leader up through those it follows. If A follows B and B is told to follow
  // A, the second step reaches B and the order is refused. The step limit ends the walk in a loop
  // that does not contain this unit.
  for (size_t steps = 0; link && steps < ChainLimit(unit); ++steps, link = FollowedBy(link)) {
    if (link != unit) continue;
    if (IsLogChannelShown(kLogAI))
      LogChannel(kLogAI) << "Unit " << unit->GetKey() << " refuses to follow unit " << object->GetKey()
                         << ": its followers lead back" << std::endl;
    return false;
  }
  if (ai.m_State == kAIMoving) StopOrder(ai);
  followed = object;
  return true;
}

void CUMPlayer::StopOrder(CUnitAI& ai) {
  orderKind = 0;
  ai.StopAction();
}

bool CUMPlayer::TestPath(CUnitAI& ai, const Vec3& from, const Vec3& to) {
  // Points less than 0.1 units apart give false, which makes TakeMoveOrder keep the original
  // point.
  if (Ground2(from, to) < 0.01f) return false;
  CUnit* unit = ai.GetUnit();
  CWorldServer* world = unit ? dynamic_cast<CWorldServer*>(unit->GetWorld()) : nullptr;
  if (!world) return false;
  CAIMap& map = world->m_AIMap;
  const Vec3 own = unit->m_Position;
  // The unit is placed at the start point in the map's object records for the search. It has to be
  // put back before leaving, which is why the result is held until after the second move.
  map.Objects().MoveObject(unit, from);
  SUnitRoute route;
  const bool found = map.FindPath(unit, to, route, 2.0f * Distance3(from, to), 0.0f);
  map.Objects().MoveObject(unit, own);
  return found;
}

bool CUMPlayer::IsGroupTogether(CUnitAI& ai, bool wide) {
  CUnit* unit = ai.GetUnit();
  CPlayer* player = unit ? unit->GetPlayer() : nullptr;
  if (!player) return true;
  // The wide limit decides when a walking group must stop, the narrow one when it may go on, and
  // the gap stops it from switching back and forth. With followMaxDist at 10 they are 21 and 15.
  const float limit = g_AISettings.followMaxDist * (wide ? 2.0f : 1.4f) + 1.0f;
  for (const auto& entry : player->m_Units.Map()) {
    CUnit* other = entry.second;
    CUnitAI* otherAI = AIOfUnit(other);
    CUMPlayer* m = otherAI ? otherAI->GetPlayerMotivation() : nullptr;
    // Counts direct followers alone; a unit without followers therefore counts as together.
    if (!m || m->followed.Get() != unit) continue;
    if (Distance3(other->m_Position, unit->m_Position) > limit) return false;
  }
  return true;
}

void CUMPlayer::CollectFollowGroup(CUnitAI& ai, std::vector<CUnit*>& out) {
  out.clear();
  CUnit* unit = ai.GetUnit();
  if (!unit) return;
  out.push_back(unit);
  CPlayer* player = unit->GetPlayer();
  if (!player) return;
  auto listed = [&](CUnit* u) { return std::find(out.begin(), out.end(), u) != out.end(); };
  const size_t limit = ChainLimit(unit);
  CUnit* up = FollowedBy(unit);
  // Climbs from the unit to its leaders and stops at one already listed, which ends a loop.
  for (size_t steps = 0; up && !listed(up) && steps < limit; ++steps, up = FollowedBy(up)) out.push_back(up);
  // Repeats because the map may present a follower before its leader has been listed. If C follows
  // B, and B and D follow A, starting from C gives C, B, A and then D.
  for (size_t pass = 0; pass < limit; ++pass) {
    bool added = false;
    for (const auto& entry : player->m_Units.Map()) {
      CUnit* other = entry.second;
      if (listed(other)) continue;
      CUnit* leader = FollowedBy(other);
      if (leader && listed(leader)) {
        out.push_back(other);
        added = true;
      }
    }
    if (!added) break;
  }
}

// Appends what nearby units of the same player are attacking, without duplicates, so the unit can
// join their fights. Existing entries in the list are kept.
void CUMPlayer::CollectPartyEnemies(CUnitAI& ai, std::vector<CUnit*>& list) {
  CUnit* unit = ai.GetUnit();
  CWorldServer* world = unit ? dynamic_cast<CWorldServer*>(unit->GetWorld()) : nullptr;
  if (!world) return;
  std::vector<CUnit*> near;
  world->m_AIMap.Objects().CollectObjectsInRadius(unit->m_Position, near, g_AISettings.playerCallForHelp);
  for (CUnit* other : near) {
    if (other == unit || other->GetPlayer() != unit->GetPlayer()) continue;
    CUnitAI* otherAI = AIOfUnit(other);
    CUnit* target = otherAI && otherAI->m_State == kAIAttacking ? AsUnit(otherAI->m_ActionTarget.Get()) : nullptr;
    if (target && target->GetPlayer() != other->GetPlayer() &&
        std::find(list.begin(), list.end(), target) == list.end())
      list.push_back(target);
  }
}

void CUMPlayer::AttackStep(CUnitAI& ai) {
  CUnit* unit = ai.GetUnit();
  if (!unit || unit->swarm != 1) return;
  // A target the player named comes before any the unit would choose, as long as it lives and can
  // be reached.
  if (attackTarget && !attackTarget->IsDead() &&
      CAISpellCaster::CanReach(ai, SAIAttackChoice{-1, attackTarget.Get()}, true)) {
    ai.CommandAttack(attackTarget.Get());
    return;
  }
  std::vector<CUnit*> list;
  // A group on the move looks for enemies around its destination, other units around themselves.
  // The point can be zeroed in the second case because no group move is using it.
  if (orderKind == 2) {
    ai.m_Senses.CollectEnemiesNear(unit, list, point, g_AISettings.swarmRadius);
  } else {
    point = {0, 0, 0};
    ai.m_Senses.CollectEnemiesNear(unit, list, point, -1.0f);
  }
  // Drops enemies beyond 1.1 times the larger of their sight and life sense values, measured on
  // the ground: 20 and 10 keep those within 22.
  std::erase_if(list, [&](CUnit* e) {
    const SAISenseValues v = AISenseValues(e);
    return std::sqrt(Ground2(e->m_Position, unit->m_Position)) > 1.1f * std::max(v.sight, v.life);
  });
  // Comes after the filter on purpose: an enemy a companion is already fighting counts even if it
  // is too far away to pass it.
  CollectPartyEnemies(ai, list);
  SAIAttackChoice choice;
  unit->m_Flags |= 0x4000000;  // the choice's path tests use a player's short limit
  ai.m_SpellCaster.ChooseAttack(ai, choice, list, unit->m_Position, false, false);
  // Cleared before the early return below, so the short limit does not reach other path searches.
  unit->m_Flags &= ~0x4000000u;
  CUnit* chosen = AIAsUnit(choice.target);
  if (!chosen) return;
  // Outside a fight the rest of the follow group halts, so its orders do not carry it on while
  // this unit attacks. Members already attacking or using something are left alone.
  if (!PlayerFighting(unit)) {
    std::vector<CUnit*> group;
    CollectFollowGroup(ai, group);
    for (CUnit* member : group) {
      if (member == unit) continue;
      CUnitAI* memberAI = AIOfUnit(member);
      CUMPlayer* m = memberAI ? memberAI->GetPlayerMotivation() : nullptr;
      if (m && memberAI->m_State != kAIAttacking && memberAI->m_State != kAIUsing) m->StopOrder(*memberAI);
    }
  }
  if (!CAISpellCaster::IsCurrentChoice(ai, choice)) ai.CommandAttack(chosen);
  // The ordered target was missing, dead or out of reach, or this point would not be reached.
  // Without it Act treats the attack as the unit's own choice and reconsiders it each time.
  attackTarget.Release();
}

void CUMPlayer::Act(CUnitAI& ai) {
  CUnit* unit = ai.GetUnit();
  if (!unit) return;
  const bool fighting = PlayerFighting(unit);
  if (ai.m_EventTarget && unit->swarm != 1) ai.SendPlayerEvent(32);
  switch (orderKind) {
    case 1:
      // Falling idle is how a plain move ends, whether the unit arrived or could not go on.
      if (ai.m_State == kAIIdle) StopOrder(ai);
      return;
    case 2:
      // The exact comparison works because the flag is set to exactly 1 or 0.
      if (point.z == 1.0f) {
        if (ai.m_State == kAIIdle) {
          StopOrder(ai);
        } else if (!fighting && !IsGroupTogether(ai, true)) {
          ai.SendPlayerEvent(33);
          point.z = 0;
          ai.StopAction();
        }
      } else if (fighting || IsGroupTogether(ai, false)) {
        point.z = 1.0f;
        ai.m_State = kAIMoving;
        ai.MoveTo({point.x, point.y, -1313.0f}, 0, false, 1000000.0f);
      }
      // The kind is tested again because StopOrder may have ended the order just above.
      if (orderKind == 2) AttackStep(ai);
      return;
    case 0: break;
    // Load does not check the kind, so an unknown value from a save ends up here and is dropped.
    default: StopOrder(ai); return;
  }
  if (!followed && ai.m_State == kAIFollowing) ai.StopAction();
  // An attack the unit chose itself is reconsidered at each act. One with a named target passes on
  // to the next test and runs undisturbed.
  if (ai.m_State == kAIAttacking && !attackTarget) {
    AttackStep(ai);
    return;
  }
  if (ai.m_State != kAIIdle && !(ai.m_State == kAIFollowing && followed)) return;
  if (followed) {
    if (!fighting) ai.CommandFollow(followed.Get());
    CUnitAI* leaderAI = AIOfUnit(AsUnit(followed.Get()));
    CUMPlayer* leader = leaderAI ? leaderAI->GetPlayerMotivation() : nullptr;
    // While the leader carries out a plain move, its followers keep up and do not look for
    // enemies; a group move does not hold them back.
    if (leader && leader->orderKind == 1) return;
  }
  AttackStep(ai);
}
