/*
 * Computes what a unit perceives and turns noises into memories. A reach is the observer's range
 * times how perceivable the observed unit is, both taken from AISenseValues, and detection values,
 * view grids and the hearing test build on such products. Noise goes from PropagateStepNoise
 * through PropagateSound into the delayed list of a hostile listener; StepMemory counts the delay
 * down and SetMark then stores the place. The enemy queries filter the remembered lists without
 * changing them. Save and Load must keep the same field order.
 */
#include "ai/AISenses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "ai/UnitAI.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "ai/AIMap.h"
#include "world/WorldServer.h"

namespace {

CUnit* AsUnit(CMapObject* object) { return AIAsUnit(object); }
float Distance3(const Vec3& a, const Vec3& b) { return AIDistance(a, b); }

bool Listed(const std::vector<CMapObjectPtr>& list, const CMapObject* object) {
  for (const CMapObjectPtr& entry : list)
    if (entry.Get() == object) return true;
  return false;
}

void EraseObject(std::vector<CMapObjectPtr>& list, const CMapObject* object) {
  std::erase_if(list, [&](const CMapObjectPtr& entry) { return entry.Get() == object; });
}

bool CountFits(CSave& stream, int32_t count, uint32_t entryBytes) {
  return AISavedCountFits(stream, count, entryBytes);
}

void SaveList(CSave& stream, const std::vector<CMapObjectPtr>& list) {
  stream.Write<int32_t>(int32_t(list.size()));
  for (const CMapObjectPtr& entry : list) entry.Save(stream);
}

bool LoadList(CSave& stream, CWorld* world, std::vector<CMapObjectPtr>& list) {
  list.clear();
  int32_t count = 0;
  // An entry takes at least 4 bytes, so a damaged count is refused before the loop starts. With 10
  // bytes left a count of 3 fails, as it would need 12.
  if (!stream.Read(count) || !CountFits(stream, count, 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CMapObjectPtr entry;
    entry.Load(stream, world);
    // Objects that left the world since the save are skipped.
    if (entry) list.push_back(std::move(entry));
  }
  return stream.ok;
}

// A text of at most `limit` characters and its terminator.
bool ReadBoundedText(CSave& stream, std::string& text, int32_t limit) {
  text.clear();
  for (;;) {
    uint8_t c = 0;
    if (!stream.Read(c)) return false;
    if (c == 0) return true;
    // The terminator is tested before the limit, so a text of exactly `limit` characters still
    // passes when its zero byte follows, and one more character fails.
    if (int32_t(text.size()) >= limit) return false;
    text.push_back(char(c));
  }
}

}  // namespace

CUnit* AIAsUnit(CMapObject* object) { return AsAIUnit(object); }

float AIDistance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool AISavedCountFits(CSave& stream, int64_t count, uint32_t entryBytes) {
  if (count < 0 || count > CAISenses::kMaxSavedCount) return false;
  const uint32_t size = stream.GetSize(), position = stream.GetPosition();
  return uint64_t(count) * entryBytes <= uint64_t(size > position ? size - position : 0);
}

CUnit* AINearest(const CUnit* unit, const std::vector<CUnit*>& list) {
  CUnit* best = nullptr;
  float bestDistance = 0;
  for (CUnit* other : list) {
    const float d = AIDistance(unit->m_Position, other->m_Position);
    if (!best || d < bestDistance) {
      best = other;
      bestDistance = d;
    }
  }
  return best;
}

SAISenseValues AISenseValues(const CUnit* unit) {
  const CUnitServer* server = unit ? unit->GetServer() : nullptr;
  // All ten values are spelled out because the struct's defaults leave visibility and noise at 1.
  // With zeros the reach products are 0, and no distance lies below 0.
  if (!server) return {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  const SSensePair* a = server->params.senseA;
  const SSensePair* b = server->params.senseB;
  SAISenseValues v;
  v.sight = server->sightFactor * a[kSenseSightRange].current;
  v.visibility = server->visibilityFactor * b[kSenseVisibility].current;
  v.life = a[kSenseLifeRange].current;
  v.lifeVisibility = b[kSenseLifeVisibility].current;
  v.cone = b[kSenseViewCone].current;
  v.peripheral = a[kSensePeripheralRadius].current;
  v.hearing = server->runFactor * a[kSenseHearingRange].current;
  v.noise = server->noiseFactor * b[kSenseNoise].current;
  v.fourth = a[kSenseFourthRange].current;
  v.fourthVisibility = b[kSenseFourthVisibility].current;
  return v;
}

float AISightReach(const CUnit* observer, const CUnit* observed) {
  return AISenseValues(observer).sight * AISenseValues(observed).visibility;
}

float AILifeReach(const CUnit* observer, const CUnit* observed) {
  return AISenseValues(observer).life * AISenseValues(observed).lifeVisibility;
}

bool AIImmobile(const CUnit* unit) {
  const SUnitPrototype* prototype = unit->GetPrototype();
  return unit->moveLayer != 0 || (prototype && prototype->mobility < 0.5f);
}

CUnitAI* AIOfUnit(CUnit* unit) {
  CUnitServer* server = unit ? unit->GetServer() : nullptr;
  return server ? &server->ai : nullptr;
}

bool AISideAllied(const CUnit* unit, int32_t a, int32_t b) {
  CWorldBase* world = unit ? unit->GetWorld() : nullptr;
  // The question runs from `a` to `b`. Without a server world, or with a null unit, equal sides
  // are the sole test.
  if (auto* server = dynamic_cast<CWorldServer*>(world)) return server->m_Diplomacy.Get(a, b) == CDiplomacy::kAllied;
  return a == b;
}

bool AIIsAlliedUnit(const CUnit* unit, const CMapObject* object) {
  const CUnit* other = AsUnit(const_cast<CMapObject*>(object));
  return unit && other && AISideAllied(unit, unit->side, other->side);
}

// ---------------------------------------------------------------------------

void CAIIgnoredTargetsList::Add(CMapObject* object, int32_t steps) {
  for (SIgnoredTarget& entry : m_Entries)
    if (entry.object.Get() == object) {
      entry.steps = std::max(entry.steps, steps);
      return;
    }
  SIgnoredTarget& entry = m_Entries.emplace_back();
  entry.object = object;
  entry.steps = steps;
}

bool CAIIgnoredTargetsList::Contains(const CMapObject* object) const {
  for (const SIgnoredTarget& entry : m_Entries)
    if (entry.object.Get() == object) return true;
  return false;
}

void CAIIgnoredTargetsList::Step() {
  // An entry with 2 steps survives two calls, at 1 and 0, and goes on the third, when it reaches
  // -1.
  std::erase_if(m_Entries, [](SIgnoredTarget& entry) { return (entry.steps = AIWrapAdd(entry.steps, -1)) < 0; });
}

void CAIIgnoredTargetsList::Remove(const CMapObject* object) {
  std::erase_if(m_Entries, [&](const SIgnoredTarget& entry) { return entry.object.Get() == object; });
}

void CAIDelayedSoundsList::Add(const Vec3& point, int32_t delay, const std::string& text) {
  std::erase_if(m_Sounds, [&](const SSound& s) { return s.mask == 0 && s.delay >= delay; });
  m_Sounds.push_back({point, delay, 0, text});
}

void CAIDelayedSoundsList::AddHostilitySound(int32_t mask, int32_t delay, const std::string& text) {
  // The mask must not be 0: StepMemory tells the two kinds apart by it alone and would treat such
  // an entry as a plain sound at the origin.
  m_Sounds.push_back({{0, 0, 0}, delay, mask, text});
}

void CAIDelayedSoundsList::RemoveHostilitySounds() {
  std::erase_if(m_Sounds, [](const SSound& s) { return s.mask != 0; });
}

// ---------------------------------------------------------------------------

void CAISenses::StepMemory(CUnit* unit) {
  m_Ignored.Step();
  std::vector<SSound> due;
  std::erase_if(m_Sounds.m_Sounds, [&](SSound& s) {
    // A delay of 26 has come down to 0 after 26 steps, and the sound falls due on the 27th.
    if ((s.delay = AIWrapAdd(s.delay, -1)) >= 0) return false;
    due.push_back(std::move(s));
    return true;
  });
  // A masked sound hands its bits to the unit's enemy mask. A plain one sets a mark of 900 that
  // fades by 3, so 300 calls of FadeMark bring it to 0. SetMark is the first operand of its
  // condition so that the mark is set even while the log channel is hidden.
  for (const SSound& s : due) {
    if (s.mask != 0) {
      if (IsLogChannelShown(kLogAI))
        LogChannel(kLogAI) << "Unit " << (unit ? unit->GetKey() : -1) << " hear delayed sound: " << s.text << std::endl;
      if (unit) unit->AddEnemyMask(uint32_t(s.mask));
    } else if (SetMark(s.position, 900, -3) && IsLogChannelShown(kLogAI)) {
      LogChannel(kLogAI) << "Delayed sound: " << s.text << std::endl;
    }
  }
}

bool CAISenses::SetMark(const Vec3& point, int32_t power, int32_t decay) {
  // An equal power does not replace the old mark either. A false result therefore has two
  // meanings: the mark was refused, or it was stored but is not notable.
  if (m_MarkPower >= power) return false;
  const float dx = point.x - m_MarkX, dy = point.y - m_MarkY;
  // The distance is compared squared, so 10.0 stands for about 3.16 units. The power difference is
  // taken in 64 bits because a loaded power may be near the 32-bit limits.
  const bool notable = int64_t(power) - m_MarkPower > 100 || dx * dx + dy * dy + point.z * point.z > 10.0f;
  m_MarkX = point.x;
  m_MarkY = point.y;
  m_MarkPower = power;
  m_MarkDecay = decay;
  return notable;
}

void CAISenses::Forget() {
  m_Nearby.clear();
  m_Seen.clear();
  m_Corpses.clear();
  m_FreshCorpses.clear();
  m_MarkX = m_MarkY = 0;
  m_MarkPower = m_MarkDecay = 0;
  m_ScanCountdown = 0;
  m_Ignored.Clear();
  m_Sounds.Clear();
}

bool CAISenses::Knows(const CUnit* unit, const CUnit* other) const {
  if (!unit || !other) return false;
  return unit->side == other->side || unit->GetPlayer() == other->GetPlayer() || Sees(other);
}

bool CAISenses::Sees(const CMapObject* object) const { return Listed(m_Seen, object); }
bool CAISenses::HasCorpse(const CMapObject* object) const { return Listed(m_Corpses, object); }

CUnit* CAISenses::NearestEnemy(CUnit* unit) const {
  CUnit* best = nullptr;
  float bestDistance = 0;
  for (const CMapObjectPtr& entry : m_Seen) {
    CUnit* other = AsUnit(entry.Get());
    if (!other || other->IsDead() || !unit->IsEnemyOf(*other)) continue;
    const float d = Distance3(unit->m_Position, other->m_Position);
    if (!best || d < bestDistance) {
      best = other;
      bestDistance = d;
    }
  }
  return best;
}

void CAISenses::CollectEnemies(CUnit* unit, std::vector<CUnit*>& out) const {
  out.clear();
  for (const CMapObjectPtr& entry : m_Seen) {
    CUnit* other = AsUnit(entry.Get());
    if (other && !other->IsDead() && unit->IsEnemyOf(*other) && !m_Ignored.Contains(other)) out.push_back(other);
  }
}

void CAISenses::CollectEnemiesNear(CUnit* unit, std::vector<CUnit*>& out, const Vec3& point, float radius) const {
  out.clear();
  for (const CMapObjectPtr& entry : m_Seen) {
    CUnit* other = AsUnit(entry.Get());
    // Hostility is asked from the other unit's point of view here, whereas CollectEnemies and
    // NearestEnemy ask the unit itself.
    if (!other || other->IsDead() || !other->IsEnemyOf(*unit) || m_Ignored.Contains(other)) continue;
    const float dx = other->m_Position.x - point.x, dy = other->m_Position.y - point.y,
                dz = other->m_Position.z - point.z;
    // A radius of 0 or less switches the distance test off, leaving just the enemies that qualify
    // by their fight below.
    bool take = radius > 0 && std::sqrt(dx * dx + dy * dy + dz * dz) < radius;
    if (!take) {
      const CUnitAI* ai = AIOfUnit(other);
      const auto* aggression = ai ? static_cast<const CUMAggression*>(ai->FindMotivation(kMotAggression)) : nullptr;
      // An enemy not taken by distance needs an aggression motivation, and one with `revenge` set
      // must also have a target. The cast above relies on kMotAggression yielding a CUMAggression.
      if (aggression && !(aggression->revenge && !aggression->target)) {
        CUnit* fought = ai->GetAggressionTarget() ? AsUnit(ai->GetAggressionTarget()) : nullptr;
        take = fought && AISideAllied(unit, unit->side, fought->side) && ai->m_EnemyInSight;
      }
    }
    if (take) out.push_back(other);
  }
}

void CAISenses::SeeCorpse(CUnit* unit, CUnit* corpse) {
  if (IsLogChannelShown(kLogAI))
    LogChannel(kLogAI) << "Unit " << unit->GetKey() << " sees corpse of unit " << corpse->GetKey() << std::endl;
  // No duplicate test is made, so a caller asks HasCorpse first if the corpse may already be
  // listed.
  m_Corpses.emplace_back() = corpse;
  if (AISideAllied(unit, unit->side, corpse->side)) m_FreshCorpses.emplace_back() = corpse;
}

void CAISenses::DropObject(const CMapObject* object) {
  EraseObject(m_Nearby, object);
  EraseObject(m_Seen, object);
  EraseObject(m_Corpses, object);
  EraseObject(m_FreshCorpses, object);
  m_Ignored.Remove(object);
}

void CAISenses::Save(CSave& stream) const {
  SaveList(stream, m_Nearby);
  SaveList(stream, m_Seen);
  SaveList(stream, m_Corpses);
  SaveList(stream, m_FreshCorpses);
  stream.Write<float>(m_MarkX);
  stream.Write<float>(m_MarkY);
  stream.Write<int32_t>(m_MarkPower);
  stream.Write<int32_t>(m_ScanCountdown);
  stream.Write<int32_t>(int32_t(m_Ignored.m_Entries.size()));
  for (const SIgnoredTarget& entry : m_Ignored.m_Entries) {
    entry.object.Save(stream);
    stream.Write<int32_t>(entry.steps);
  }
  stream.Write<int32_t>(int32_t(m_Sounds.m_Sounds.size()));
  for (const SSound& s : m_Sounds.m_Sounds) {
    stream.Write<float>(s.position.x);
    stream.Write<float>(s.position.y);
    stream.Write<float>(s.position.z);
    stream.Write<int32_t>(s.delay);
    stream.WriteString(s.text);
    stream.Write<int32_t>(s.mask);
  }
  stream.Write<int32_t>(m_MarkDecay);
}

int CAISenses::Load(CSave& stream, CWorld* world) {
  Forget();
  // Forget leaves the decay at 0; -1 stands until the last field is read, so after a load that
  // stops early the mark's power still goes down.
  m_MarkDecay = -1;
  if (!LoadList(stream, world, m_Nearby) || !LoadList(stream, world, m_Seen) || !LoadList(stream, world, m_Corpses) ||
      !LoadList(stream, world, m_FreshCorpses))
    return 0;
  if (!stream.Read(m_MarkX) || !stream.Read(m_MarkY) || !stream.Read(m_MarkPower) || !stream.Read(m_ScanCountdown))
    return 0;
  int32_t count = 0;
  if (!stream.Read(count) || !CountFits(stream, count, 8)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    SIgnoredTarget entry;
    entry.object.Load(stream, world);
    // The steps are read even when the object is gone, because skipping them would shift every
    // later field.
    if (!stream.Read(entry.steps)) return 0;
    if (entry.object) m_Ignored.m_Entries.push_back(std::move(entry));
  }
  // 21 bytes is the smallest sound: 12 for the position, 4 for the delay, 1 for an empty text's
  // terminator and 4 for the mask.
  if (!stream.Read(count) || !CountFits(stream, count, 21)) return 0;
  for (int32_t i = 0; i < count; ++i) {
    SSound& s = m_Sounds.m_Sounds.emplace_back();
    if (!stream.Read(s.position.x) || !stream.Read(s.position.y) || !stream.Read(s.position.z) ||
        !stream.Read(s.delay) || !ReadBoundedText(stream, s.text, kMaxSoundText) || !stream.Read(s.mask))
      return 0;
  }
  int32_t decay = 0;
  if (!stream.Read(decay)) return 0;
  m_MarkDecay = decay;
  return 1;
}

// ---------------------------------------------------------------------------
// Detection, view grids and sounds

namespace {

CAIMap* MapOf(CUnit* unit) {
  auto* server = unit ? dynamic_cast<CWorldServer*>(unit->GetWorld()) : nullptr;
  return server ? &server->m_AIMap : nullptr;
}

// A distance of 5 against a product of 20 gives 0.25, and 100 against 20 is cut from 5 to 3. A
// product of 0 gives 3 without dividing.
float Ratio(float d, float product) { return product == 0 ? 3.0f : std::min(3.0f, d / product); }

Vec3 LookOf(const CUnit* unit) {
  // This is the local -Y axis turned by the orientation; the identity quaternion gives (0, -1, 0).
  // The result has length 1 only for a unit quaternion.
  const CQuaternion& q = unit->m_Orientation;
  return {-(2.0f * (q.x * q.y - q.w * q.z)), -(q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z),
          -(2.0f * (q.y * q.z + q.w * q.x))};
}

}  // namespace

void CAISenses::ComputeDetection(CUnit* unit, float out[5]) const {
  // 3.0 is the far end of the scale, so a unit with no enemy nearby reports 3.0 in every slot.
  // Slot 3 is never lowered.
  for (int i = 0; i < 5; ++i) out[i] = 3.0f;
  if (!unit) return;
  // The map and the unit's own values are looked up at the first enemy:
  // most nearby lists hold none.
  CAIMap* map = nullptr;
  SAISenseValues own;
  bool first = true;
  for (const CMapObjectPtr& entry : m_Nearby) {
    CUnit* e = AsUnit(entry.Get());
    if (!e || e->IsDead() || !unit->IsEnemyOf(*e)) continue;
    if (first) {
      map = MapOf(unit);
      own = AISenseValues(unit);
      first = false;
    }
    const SAISenseValues v = AISenseValues(e);
    const float d = Distance3(unit->m_Position, e->m_Position);
    // The roles are turned round: the enemy observes, so its ranges are multiplied by this unit's
    // visibility terms.
    const float reach = v.sight * own.visibility;
    // The line factor is looked up only inside the unobstructed reach. With d 10, reach 20 and a
    // factor of 0.5 the ratio is 10 / 10 = 1.0, just not perceived; without a map the factor is 1.
    if (d < reach) {
      const float f = map ? map->GetLineFactor(e->GetEyePoint(), unit->GetEyePoint()) : 1.0f;
      out[0] = std::min(out[0], Ratio(d, reach * f));
    }
    out[1] = std::min(out[1], Ratio(d, v.fourth * own.fourthVisibility));
    out[2] = std::min(out[2], Ratio(d, v.hearing * own.noise));
    out[4] = std::min(out[4], Ratio(d, v.life * own.lifeVisibility));
  }
}

void CAISenses::BuildViewGrid(CUnit* viewer, CUnit* target, CAIViewGrid& grid) {
  grid.Clear();
  CAIMap* map = MapOf(viewer);
  if (!map || !viewer || !target) return;
  const SAISenseValues v = AISenseValues(viewer), t = AISenseValues(target);
  const Vec3 eye = viewer->GetEyePoint(), look = LookOf(viewer);
  map->MarkVisibleCells(eye, std::max(0.0f, v.sight * t.visibility), look, v.cone, target->GetEyeHeight(), grid);
  // A cosine is never below -1, so a cone of -2.0 shuts out no direction, while the 0.0 used for
  // peripheral vision limits it to the half in front.
  if (const float life = v.life * t.lifeVisibility; life != 0)
    map->MarkVisibleCells(eye, life, look, -2.0f, -200.0f, grid);
  if (v.peripheral != 0) map->MarkVisibleCells(eye, v.peripheral, look, 0.0f, -200.0f, grid);
}

void CAIHearing::PropagateSound(CUnit* maker, float loudness, int32_t delay, const Vec3* point) {
  if (!maker || !m_Map) return;
  const Vec3 at = point ? *point : maker->m_Position;
  // Only enemies hear: the others are left out as the grid is walked.
  std::vector<CUnit*> near;
  // The 50-unit radius caps hearing however loud the sound is: a reach of 80 still stops at 50.
  m_Map->Objects().CollectHostileInRadius(at, near, 50.0f, *maker);
  for (CUnit* listener : near) {
    CUnitAI* ai = AIOfUnit(listener);
    if (!ai || ai->m_Senses.m_MarkPower >= 900) continue;
    // With a hearing term of 10 and a loudness of 1.5, a listener at 14 hears and one at 15 does
    // not.
    if (!(Distance3(at, listener->m_Position) < AISenseValues(listener).hearing * loudness)) continue;
    std::string text;
    if (IsLogChannelShown(kLogAI)) {
      char line[128];
      std::snprintf(line, sizeof line, "Unit %i heard unit %i from %fm distance", listener->GetKey(), maker->GetKey(),
                    double(Distance3(listener->m_Position, maker->m_Position)));
      text = line;
    }
    // The maker's position is what the listener will mark, even if `point` set where the distance
    // was measured from.
    ai->m_Senses.m_Sounds.Add(maker->m_Position, delay, text);
  }
}

void CAIHearing::PropagateStepNoise(const Vec3& point, CUnit* maker) {
  if (!maker || !m_Map) return;
  const SAISenseValues v = AISenseValues(maker);
  // `point` just selects the tile whose step sound scales the maker's noise; the null argument
  // makes the sound start at the maker.
  PropagateSound(maker, v.noise * m_Map->GetTileKind(point).stepSound, 26, nullptr);
}
