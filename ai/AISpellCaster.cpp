/*
 * Builds a unit's list of usable attacks and supports, scores them against the units around it and
 * turns the best workable one into a command. Rebuild fills both lists and the strength from the
 * weapon and spell slots; the choosing code works from these copies, so a change of weapon or
 * spells shows only after the next Rebuild. ChooseAttack takes the running action's score as the
 * bar, gathers what ScoreAttack rates higher and tries it from the best down, and Execute gives
 * the command. Slot -1 means the weapon, and a choice without a target means no action.
 */
#include "ai/AISpellCaster.h"

#include <algorithm>
#include <cmath>

#include "ai/AISenses.h"
#include "ai/UnitAI.h"
#include "ai/AIMap.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "objects/UnitServerRecords.h"
#include "rules/Item.h"
#include "world/WorldServer.h"
#include "platform/Crt.h"
#include "rules/Spell.h"
#include "foundation/BaseManager.h"
#include "foundation/Save.h"

// Takes the largest single damage type, not the sum, and leaves out entry 0. A type 2 spell with
// 40 and 10 rates 40 x 1.3 = 52.
float CAISpellCaster::SAIPotentialAttack::Value() const {
  const float largest = float(*std::max_element(damage + 1, damage + 8));
  switch (type) {
    case 0: return largest;
    case 1:
    case 2:
    case 3: return largest * 1.3f;
    case 4:
    case 5:
    case 6: return 1.0f;
    case 7: return 10.0f;
    default: return 0.0f;
  }
}

namespace {

// Bytes of one record: six 4-byte fields and eight 2-byte damages make 40, two such fields and the
// damages make 24. They must follow any change to SaveRecords, as LoadRecords checks the count
// with them.
constexpr uint32_t kFullRecord = 40, kOldRecord = 24;

void SaveRecords(CSave& stream, const std::vector<CAISpellCaster::SAIPotentialAttack>& list) {
  stream.Write<int32_t>(int32_t(list.size()));
  const bool full = stream.version >= CAISpellCaster::kFullVersion;
  for (const auto& a : list) {
    if (full) {
      stream.Write<int32_t>(a.type);
      stream.Write<int32_t>(a.slot);
      stream.Write<float>(a.range);
      stream.Write<int32_t>(a.extraTargets);
      stream.Write<float>(a.radius);
      stream.Write<int32_t>(a.effect);
    } else {
      stream.Write<int32_t>(a.slot);
      stream.Write<int32_t>(0);
    }
    for (int16_t d : a.damage) stream.Write<int16_t>(d);
  }
}

bool LoadRecords(CSave& stream, std::vector<CAISpellCaster::SAIPotentialAttack>& list) {
  list.clear();
  const bool full = stream.version >= CAISpellCaster::kFullVersion;
  int32_t count = 0;
  // The count is checked against the stream before any record is made, so a damaged one cannot
  // grow the list.
  if (!stream.Read(count) || !AISavedCountFits(stream, count, full ? kFullRecord : kOldRecord)) return false;
  for (int32_t i = 0; i < count; ++i) {
    CAISpellCaster::SAIPotentialAttack& a = list.emplace_back();
    if (full) {
      stream.Read(a.type);
      stream.Read(a.slot);
      stream.Read(a.range);
      stream.Read(a.extraTargets);
      stream.Read(a.radius);
      stream.Read(a.effect);
    } else {
      stream.Read(a.slot);
      stream.Read<int32_t>();
      // The old layout has no type, so it is rebuilt from the slot: a spell slot becomes type 1,
      // slot -1 the weapon's 0. Range, radius, extra targets and effect keep their defaults.
      a.type = a.slot >= 0 ? 1 : 0;
    }
    for (int16_t& d : a.damage) stream.Read(d);
  }
  return stream.ok;
}

}  // namespace

void CAISpellCaster::Save(CSave& stream) const {
  // Versions 75 to 89 get the attacks alone, later ones also the supports and the strength. Load
  // has to stop at the same points.
  if (stream.version < kAttacksVersion) return;
  SaveRecords(stream, attacks);
  if (stream.version < kFullVersion) return;
  SaveRecords(stream, supports);
  stream.Write<float>(strength);
}

int CAISpellCaster::Load(CSave& stream) {
  Clear();
  if (stream.version < kAttacksVersion) return 1;
  if (!LoadRecords(stream, attacks)) return 0;
  if (stream.version < kFullVersion) return 1;
  return LoadRecords(stream, supports) && stream.Read(strength) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Choosing attacks

namespace {

// kNever lies below kNoScore, so an action that is ruled out can be told from one that merely
// scores badly.
constexpr float kNever = -1e30f;
constexpr float kNoScore = -1e20f;

// A sum taken as the 16-bit value it is stored in.
int32_t Wrap16(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

// The unit's protection against a damage type, as its combat values hold it.
int32_t Armour(CUnit* unit, int32_t type) {
  const CUnitServer* server = unit ? unit->GetServer() : nullptr;
  return server ? server->combatValues[type + 1] : 0;
}

float HitPoints(CUnit* unit) {
  const CUnitServer* server = unit ? unit->GetServer() : nullptr;
  const SMapObjectParams* derived = server ? server->Derived() : nullptr;
  return derived ? derived->hitPoints : 0.0f;
}

// The maximum less the shares of the crippled body parts.
float UncrippledMaxHitPoints(CUnit* unit) {
  const CUnitServer* server = unit ? unit->GetServer() : nullptr;
  const SMapObjectParams* derived = server ? server->Derived() : nullptr;
  return derived ? server->params.CrippledRemainder(derived->maxHitPoints) : 0.0f;
}

// Each damage type is cut by its own armour and stops at 0: 30 and 10 against armour 12 and 25
// give 18 + 0 = 18. Entry 0 stays out, which keeps the 0x7fff that Rebuild puts there from
// counting.
int32_t Through(const CAISpellCaster::SAIPotentialAttack& p, CUnit* x) {
  int64_t sum = 0;
  for (int type = 0; type < 7; ++type) sum += std::max(0, int32_t(p.damage[type + 1]) - Armour(x, type));
  return Wrap16(sum);
}

float Ground(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The target counts only by being in the list itself, where its distance of 0 puts it within the
// radius.
int32_t Area(const CAISpellCaster::SAIPotentialAttack& p, const std::vector<CUnit*>& list, CUnit* target) {
  int64_t sum = 0;
  for (CUnit* x : list)
    if (Ground(x->m_Position, target->m_Position) <= p.radius) sum += Through(p, x);
  return Wrap16(sum);
}

}  // namespace

// Types 1 to 4 end up among the attacks and 5 to 7 among the supports, so moving an index can also
// change which units it is scored against. Rebuild passes over -1.
int32_t CAISpellCaster::TypeOfPrototype(int32_t index) {
  switch (index) {
    case 0:
    case 1:
    case 2:
    case 40:
    case 41: return 1;
    case 3:
    case 4:
    case 5: return 2;
    case 6:
    case 7:
    case 8: return 3;
    case 25:
    case 30:
    case 32: return 4;
    case 9:
    case 10:
    case 11:
    case 26:
    case 29: return 5;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 31:
    case 33: return 6;
    case 24: return 7;
    default: return -1;
  }
}

namespace {

// The natural class of a unit that attacks only with its spells.
constexpr int32_t kNaturalSpellCaster = 16;

int16_t Clamp16(float v) {
  // Only NaN differs from itself. It has to go first, as converting it to an integer has no
  // defined result.
  if (!(v == v)) return 0;
  return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

// The weapon attack's damage: the largest blow scaled, spread by the damage
// shares of the weapon in a player's unit's hand, else of the natural attack.
void WeaponDamage(CUnitServer& server, int16_t out[8]) {
  SUnitAttackStats stats;
  server.GetAttackStats(&stats, 0);
  float shares[kDamageTypes];
  CItem* weapon = server.WeaponInHand();
  if (weapon && server.owner->HasPlayer())
    weapon->GetDamageByType(shares);
  else
    std::copy(server.params.naturalDamageShare, server.params.naturalDamageShare + kDamageTypes, shares);
  out[0] = 0;
  for (int t = 0; t < kDamageTypes; ++t) out[t + 1] = Clamp16(std::round(stats.maxDamage * shares[t]));
}

}  // namespace

void CAISpellCaster::Rebuild(CUnit* unit) {
  Clear();
  CUnitServer* server = unit ? unit->GetServer() : nullptr;
  if (!server) return;
  const bool named = IsNamedKey(unit->GetKey());
  const bool natural = server->params.naturalAttackKind == kNaturalSpellCaster;
  // A unit with a name key gets the weapon even as a natural spell caster, because its spell slots
  // are passed over below.
  if (named || !natural) {
    SAIPotentialAttack weapon;
    weapon.type = 0;
    weapon.slot = -1;
    weapon.range = server->WeaponRange();
    weapon.extraTargets = 0;
    WeaponDamage(*server, weapon.damage);
    attacks.push_back(weapon);
  }
  if (!named) {
    for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot) {
      const CSpell* spell = server->SlotItem(slot);
      const int32_t type = spell ? TypeOfPrototype(spell->GetPrototypeIndex()) : -1;
      if (type < 0) continue;
      SAIPotentialAttack a;
      a.type = type;
      a.slot = slot;
      a.range = natural ? server->NaturalRange() : spell->m_Range;
      a.extraTargets = std::max(1, spell->m_TargetCount) - 1;
      if (type == 2 || type == 3) a.radius = spell->m_Effect.radius;
      if (type == 3) a.effect = spell->m_Effect.power;
      // ScoreAttack looks for this index among the target's effects, so that one still in force is
      // not cast again.
      if (type >= 4 && type <= 6) a.effect = spell->GetPrototypeIndex();
      if (type == 7) a.radius = spell->m_Effect.strength;
      if (type >= 1 && type <= 3) {
        a.damage[0] = 0x7fff;
        a.damage[spell->GetDamageType() + 1] = Clamp16(std::trunc(spell->m_Effect.strength));
      }
      (type <= 4 ? attacks : supports).push_back(a);
    }
  }
  // Supports do not count here. A weapon at 30 and a type 1 spell at 25 give max(30, 32.5) = 32.5,
  // which a healer later reads as the worth of this unit.
  for (const SAIPotentialAttack& a : attacks) strength = std::max(strength, a.Value());
}

// The result points into the lists, so it must not be kept across a Rebuild, Clear or Load.
const CAISpellCaster::SAIPotentialAttack* CAISpellCaster::FindAttack(int32_t slot) const {
  for (const SAIPotentialAttack& a : attacks)
    if (a.slot == slot) return &a;
  for (const SAIPotentialAttack& a : supports)
    if (a.slot == slot) return &a;
  return nullptr;
}

// Rates one action on one target: the gain first, then the distance, then the blows needed. The
// list holds the units that could be hit or helped along with the target. A result below cutOff
// may be unfinished and serves only to reject the action.
float CAISpellCaster::ScoreAttack(const Vec3& from, CUnit* attacker, const std::vector<CUnit*>& list, CUnit* current,
                                  CUnit* target, float cutOff, const SAIPotentialAttack& p) const {
  const int32_t n = int32_t(list.size()), c = n - 1;
  float w = target == current ? 10.0f : 0.0f;
  int32_t d = 0;
  switch (p.type) {
    case 0:
      d = Through(p, target);
      w += float(d);
      break;
    case 1:
      d = Through(p, target);
      // Extra targets count only as far as there are other units: damage 20, three units in the
      // list and one extra target give 26 + 3 + 20 = 49.
      w += 1.3f * float(d) + 3.0f + float(d) * float(std::min(c, p.extraTargets));
      break;
    case 2:
      d = Area(p, list, target);
      w += 1.3f * float(d) + 3.0f + float(d) * float(std::min(n, p.extraTargets));
      break;
    case 3: {
      const CUnitServer* targetServer = target->GetServer();
      if (targetServer && targetServer->action == kActionRoute) return kNever;
      // The division drops the remainder: an effect of 20 doubles the area damage, one of 7 makes
      // it 0.
      d = Wrap16(int64_t(Area(p, list, target)) * (p.effect / 8));
      w += 1.3f * float(d) + 3.0f + float(d) * float(std::min(n, p.extraTargets));
      break;
    }
    case 4:
    case 5:
    case 6:
      if (target->HasSpellEffect(p.effect)) return kNever;
      w += 1.0f + float(std::min(c, p.extraTargets));
      break;
    case 7: {
      w += 3.0f;
      const float h = HitPoints(target), m = std::round(UncrippledMaxHitPoints(target));
      // Crippled parts lower the maximum used here. With a maximum of 60, hit points above 58 rule
      // healing out, 20 to 58 earn the mild bonus and less than 20 the urgent score.
      if (h > m - 2.0f) return kNever;
      if (3.0f * h >= m) {
        w += 2.0f + 2.0f * float(std::min(c, p.extraTargets));
      } else {
        CUnitAI* targetAI = AIOfUnit(target);
        const float s = targetAI ? targetAI->m_SpellCaster.strength : 0.0f;
        // Replaces what was gathered so far, the bonus for the present target included. A target
        // of strength 30 is worth 90, or 120 when the healer itself has all its hit points.
        w = 3.0f * s + (HitPoints(attacker) >= UncrippledMaxHitPoints(attacker) ? s : 0.0f);
      }
      break;
    }
    default: break;
  }
  if (w < cutOff) return w;
  const bool support = p.type >= 5;
  const float v = support ? p.range : 0.0f, t = support ? 10.0f : 1.0f;
  // An attack loses 25 for each unit of distance, a support 250 but only beyond its range: 4 units
  // cost an attack 100, and a support of range 6 loses 1000 at 10 units.
  w -= std::max(0.0f, Ground(from, target->m_Position) - v) * 25.0f * t;
  if (w < cutOff) return w;
  // Takes off 2 for each whole blow the target can absorb: 95 hit points at 20 a blow give 4, so
  // 8. An attack that does no damage counts as 20 blows, which also avoids a division by 0.
  if (p.type <= 3) w -= 2.0f * float(d != 0 ? int64_t(plat::TruncToInt(HitPoints(target))) / d : 20);
  return w;
}

SAIAttackChoice CAISpellCaster::CurrentChoice(const CUnitAI& ai) {
  SAIAttackChoice choice;
  CUnit* target = AIAsUnit(ai.m_ActionTarget.Get());
  if (ai.m_State == kAIAttacking) choice = {-1, target};
  // In this state m_Wait is read as the spell slot.
  if (ai.m_State == kAIUsing) choice = {ai.m_Wait, target};
  if (!choice.target) choice.slot = -1;
  return choice;
}

bool CAISpellCaster::IsCurrentChoice(const CUnitAI& ai, const SAIAttackChoice& choice) {
  const SAIAttackChoice current = CurrentChoice(ai);
  return current.target == choice.target && (!choice.target || current.slot == choice.slot);
}

bool CAISpellCaster::IsStillValid(const CUnitAI& ai, const SAIAttackChoice& choice) const {
  if (!choice.target) return true;
  const SAIPotentialAttack* attack = FindAttack(choice.slot);
  if (!attack) return false;
  CUnit* unit = ai.GetUnit();
  // Only types 2 and 3 cast by an immobile unit go on to the tests below. An immobile ally within
  // 7 of the target then forbids the spell.
  const float splash = (attack->type == 2 || attack->type == 3) && unit && AIImmobile(unit) ? 7.0f : 0.0f;
  if (splash == 0) return true;
  for (const CMapObjectPtr& entry : ai.m_Senses.m_Nearby) {
    CUnit* other = AIAsUnit(entry.Get());
    if (other && Ground(other->m_Position, choice.target->m_Position) <= splash &&
        AISideAllied(other, other->side, unit->side) && AIImmobile(other))
      return false;
  }
  // The caster must stand outside its own blast: a radius of 5 refuses a target 5 away or nearer.
  return Ground(choice.target->m_Position, unit->m_Position) > attack->radius;
}

void CAISpellCaster::ChooseAttack(CUnitAI& ai, SAIAttackChoice& choice, const std::vector<CUnit*>& enemies,
                                  const Vec3& from, bool supportOnly, bool inPlace) {
  choice = SAIAttackChoice();
  if (supports.empty() && (enemies.empty() || attacks.empty())) return;
  SAIAttackChoice current = CurrentChoice(ai);
  if (!IsStillValid(ai, current)) current = SAIAttackChoice();
  float best = kNoScore;
  CUnit* currentTarget = nullptr;
  CUnit* unit = ai.GetUnit();
  if (current.target) {
    if (enemies.size() == 1 && supports.empty()) {
      choice = current;
      return;
    }
    if (const SAIPotentialAttack* attack = FindAttack(current.slot)) {
      currentTarget = AIAsUnit(current.target);
      best = ScoreAttack(from, unit, enemies, currentTarget, currentTarget, kNoScore, *attack);
      // The running action has been ruled out, for example a type 4 effect the target already has,
      // so it is dropped and the bar falls back.
      if (best < kNoScore) {
        current = SAIAttackChoice();
        best = kNoScore;
      }
    } else {
      current = SAIAttackChoice();
    }
  }
  struct SCandidate {
    int32_t slot;
    CUnit* target;
    float score;
  };
  std::vector<SCandidate> candidates;
  // The bar stays at the running action's score instead of rising with each find, so weaker
  // candidates remain as fallbacks when the best one fails its tests.
  if (!supportOnly)
    for (CUnit* e : enemies)
      for (const SAIPotentialAttack& a : attacks)
        if (const float score = ScoreAttack(from, unit, enemies, currentTarget, e, best, a); score > best)
          candidates.push_back({a.slot, e, score});
  if (!supports.empty() && unit) {
    std::vector<CUnit*> allies = {unit};
    for (const CMapObjectPtr& entry : ai.m_Senses.m_Nearby) {
      CUnit* other = AIAsUnit(entry.Get());
      if (other && !other->IsDead() && !ai.m_Senses.m_Ignored.Contains(other) &&
          AISideAllied(unit, unit->side, other->side))
        allies.push_back(other);
    }
    for (CUnit* ally : allies)
      for (const SAIPotentialAttack& a : supports) {
        if (supportOnly && a.type == 6) continue;
        if (const float score = ScoreAttack(from, unit, allies, currentTarget, ally, best, a); score > best)
          candidates.push_back({a.slot, ally, score});
      }
  }
  while (!candidates.empty()) {
    choice = current;
    size_t top = candidates.size();
    // The earliest of equal scores wins, which puts attacks before supports; top equal to the size
    // means none found yet.
    for (size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].score > kNever && (top == candidates.size() || candidates[i].score > candidates[top].score))
        top = i;
    if (top == candidates.size()) break;
    const SCandidate c = candidates[top];
    // A running support was rated against the enemies and then again against the allies, so it can
    // turn up among the candidates. It simply goes on.
    if (c.target == current.target && c.slot == current.slot) return;
    const SAIAttackChoice trial = {c.slot, c.target};
    const bool usable =
        !supportOnly || ai.IsNearTerritory(c.target->m_Position, 30.0f) || CanUseFrom(ai, unit->m_Position, trial);
    // CanReach may search a path, so it comes after the cheaper tests.
    if (IsStillValid(ai, trial) && usable && CanReach(ai, trial, inPlace)) {
      choice = trial;
      return;
    }
    candidates.erase(candidates.begin() + std::ptrdiff_t(top));
    const bool shared =
        std::any_of(candidates.begin(), candidates.end(), [&](const SCandidate& o) { return o.target == c.target; });
    // Once its last candidate fails, a target goes into the ignored list, which keeps it out of
    // the allies gathered above. The current target is spared.
    if (!shared && c.target != currentTarget) ai.m_Senses.m_Ignored.Add(c.target, 20);
  }
  choice = current;
}

bool CAISpellCaster::CanUseFrom(CUnitAI& ai, const Vec3& point, const SAIAttackChoice& choice) {
  CUnitServer* server = ai.GetUnitServer();
  if (!server || !choice.target) return false;
  SUnitCommand trial;
  if (choice.slot < 0)
    trial.Set(kCmdAttack, kWholeBody, choice.target, {0, 0, 0}, 0, 0);
  else
    trial.Set(kCmdUseOn, choice.slot, choice.target, {0, 0, 0}, 0, 0);
  return server->CanExecuteCommandFrom(trial, point);
}

bool CAISpellCaster::CanReach(CUnitAI& ai, const SAIAttackChoice& choice, bool inPlace) {
  CUnit* unit = ai.GetUnit();
  CUnitServer* server = ai.GetUnitServer();
  if (!unit || !server || !choice.target) return false;
  if (choice.slot >= 0) {
    const CSpell* spell = server->SlotItem(choice.slot);
    CUnit* target = AIAsUnit(choice.target);
    if (spell && (spell->m_SpellFlags & CSpell::kAreaNoTarget) && !(target && AIImmobile(target))) return false;
  }
  Vec3 point = unit->m_Position;
  CWorldServer* world = dynamic_cast<CWorldServer*>(unit->GetWorld());
  if (choice.target != unit && !inPlace && world) {
    CAIObjects& grid = world->m_AIMap.Objects();
    CUnit* target = AIAsUnit(choice.target);
    // The target leaves the grid so that its own footprint does not block the way to it, and must
    // go back after the search. A unit that was not in the grid is not added.
    const bool lifted = target && grid.RemoveObject(target);
    const float d = AIDistance(unit->m_Position, choice.target->m_Position);
    const float limit = unit->RouteLimit(d);
    SUnitRoute route;
    const Vec3 goal = {choice.target->m_Position.x, choice.target->m_Position.y, limit};
    // Route points count half-unit cells: 41 becomes 20.5. Without a path the point stays where
    // the unit stands, and the command is tested from there.
    if (world->m_AIMap.FindPath(unit, goal, route, limit, unit->GetSize() + choice.target->GetSize()))
      point = {route.endPoint[0] * 0.5f, route.endPoint[1] * 0.5f, unit->m_Position.z};
    if (lifted) grid.AddObject(target);
  }
  return CanUseFrom(ai, point, choice);
}

void CAISpellCaster::Execute(CUnitAI& ai, const SAIAttackChoice& choice) {
  if (!choice.target || IsCurrentChoice(ai, choice)) return;
  if (choice.slot >= 0)
    ai.CommandUseOn(choice.slot, choice.target, 0);
  else
    ai.CommandAttack(choice.target);
}

void CAISpellCaster::SupportStep(CUnitAI& ai, bool inPlace) {
  CUnit* unit = ai.GetUnit();
  if (!unit) return;
  SAIAttackChoice choice;
  // With no enemies passed, only supports are gathered as candidates. The result can still be the
  // attack under way, which Execute then leaves running.
  ChooseAttack(ai, choice, {}, unit->m_Position, true, inPlace);
  if (choice.target) Execute(ai, choice);
}
