/*
 * Keeps a unit's attributes, skills, perks, body parts and armour, and derives its fighting values
 * from them. Recalculate starts from the base values, adds perks, spell effects and carried
 * weight, and writes the results both here and into the map object's parameters. Hit points live
 * in the body parts: attacks and healing change the parts, and the unit's total is then computed
 * from them by CurrentHitPoints. Named units get their maxima from experience and attributes,
 * while Recalculate gives others a stored maximum. BuildInfo packs the state into the small
 * SUnitInfo, whose own methods repeat some of the formulas on the rounded bytes. Perk bonuses come
 * from g_perkDatabase and the tuning numbers from g_AISettings, so both must be loaded first.
 */
#include "objects/UnitParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "ai/AISettings.h"
#include "foundation/BaseManager.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/Save.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/PerkDatabase.h"
#include "objects/Unit.h"
#include "platform/Crt.h"

namespace {

constexpr const char* kDamageNames[kDamageTypes] = {"impaling", "slashing",   "crushing", "termical",
                                                    "chemical", "electrical", "general"};

// Body parts that an equipment slot covers: the first receives the item's
// primary values, the others its secondary ones; 7 is none.
constexpr int32_t kSlotParts[7][3] = {{0, 7, 7}, {1, 2, 3}, {7, 4, 5}, {1, 2, 3}, {7, 4, 5}, {7, 4, 5}, {7, 2, 3}};

// Neighbours that a blow aimed at a part falls to, in order; -1 ends.
constexpr int32_t kNeighbours[kBodyParts][6] = {
    {1, 2, 3, -1}, {0, 2, 3, 4, 5, -1}, {3, 1, -1}, {2, 1, -1}, {5, 1, -1}, {4, 1, -1},
};

// Weights of the part kinds in the protection display.
constexpr float kKindDisplayWeight[6] = {10, 30, 15, 15, 15, 35};

// Null counts as unnamed, so code behind a true answer may use the pointer without another test.
bool IsNamed(const CGameBase* unit) { return unit && IsNamedKey(unit->GetKey()); }

// Summary fields: rounded to the nearest (halves to even) through 32 bits,
// then the low bits of the field's width; capped fields saturate at 255 first.
int32_t Rounded(float value) { return plat::RoundToInt(value); }
uint8_t RoundedByte(float value) { return static_cast<uint8_t>(Rounded(value)); }
// 300 gives 255 here but 44 in RoundedByte, which keeps just the low eight bits.
uint8_t CappedByte(float value) { return static_cast<uint8_t>(std::min(Rounded(value), 255)); }
int16_t RoundedShort(float value) { return static_cast<int16_t>(Rounded(value)); }
uint8_t TruncatedByte(float value) { return static_cast<uint8_t>(plat::TruncToInt(value)); }

// The same test as for breaking in WearItem: a durability of 0.4 rounds to 0, so the item counts
// as broken although something is left.
bool Durable(const CItem* item) { return item && plat::RoundToInt(item->m_Durability) > 0; }

void SendEvent(CUnit* unit, int32_t code) {
  if (CUnitServer* server = unit ? unit->GetServer() : nullptr) server->SendPlayerEvent(code);
}

// The map-object server half's rule values, when the unit's half is one.
SMapObjectParams* ServerParamsOf(CUnit* unit) {
  // The class id is compared before the cast, because a half of another class has no such params.
  // Null here makes the experience and raising methods refuse to act.
  CMapObjectSpecific* half = unit ? unit->GetHalf() : nullptr;
  return half && half->GetClassId() == CMapObjectServer::kClassId ? &static_cast<CMapObjectServer*>(half)->params
                                                                  : nullptr;
}

// Every item a unit carries but its quest items.
template <class Visit>
void ForCarriedItems(const CUnit& unit, Visit visit) {
  for (const auto* slots : {&unit.weapons, &unit.quickItems, &unit.spells, &unit.equipment})
    for (const CItemPtr& item : *slots)
      if (item) visit(*item);
}

// The attribute that governs skill i: the first letter of the first name of
// perk group i.
float AttributeOf(int i, float strength, float dexterity, float intelligence) {
  const auto& groups = g_perkDatabase.groups;
  // 25 is the neutral attribute value: the callers subtract 25, so a skill without a known group
  // is left unadjusted.
  if (i < 0 || size_t(i) >= groups.size() || groups[size_t(i)].names.empty() || groups[size_t(i)].names[0].empty())
    return 25.0f;
  switch (groups[size_t(i)].names[0][0]) {
    case 'd': return dexterity;
    case 'i': return intelligence;
    case 's': return strength;
    default: return 25.0f;
  }
}

// The level of a slot as the rules read it: a damaged byte above 3 is 3.
int LevelOf(const uint8_t levels[kPerkSlots], int slot) {
  return slot >= 0 && slot < kPerkSlots ? std::min<int>(levels[slot], 3) : 0;
}

const SPerk* PerkOfLevel(const CPerkDatabase& database, int slot, int level) {
  // The table holds three records in a row for each slot, one per level. Slot 2 at level 3 is
  // record 3 * 2 + 3 - 1 = 8; level 0 means that no perk is held.
  return level == 0 ? nullptr : database.At(3 * slot + level - 1);
}

float FactorBelow(float lowest) {
  // Tested first so that a fraction under both thresholds takes damageLevel2Value.
  if (lowest <= g_AISettings.damageLevel2) return g_AISettings.damageLevel2Value;
  if (lowest <= g_AISettings.damageLevel1) return g_AISettings.damageLevel1Value;
  return 1.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings, scaling, costs

int32_t DifficultyLevel() { return std::clamp(g_GameSettings.m_CurrentDifficulty, 0, 2); }

namespace {

// Effect 29 enlarges and effect 30 shrinks. With x 100 and factor 0.005, a strength of 40 gives
// 120 for effect 29 and about 83.3 for effect 30. Without a unit x passes unchanged, except that
// the result is never below 1.
float GrowthScale(const CMapObject* unit, float x, float factor) {
  const float g = unit ? unit->GetEffectStrength(29) : 0.0f;
  const float s = unit ? unit->GetEffectStrength(30) : 0.0f;
  return std::max(1.0f, x * (1.0f + factor * g) / (1.0f + factor * s));
}

}  // namespace

float EffectScale(const CMapObject* unit, float x) { return GrowthScale(unit, x, 0.005f); }
float EffectScaleSmall(const CMapObject* unit, float x) { return GrowthScale(unit, x, 0.003f); }

// Named units are exempt. For others the scaled values are cut toward zero: an attack of 15 at a
// factor of 0.9 becomes 13.
void ScaleByDifficulty(int32_t& attack, int32_t& defence, bool named) {
  if (named) return;
  const int32_t level = DifficultyLevel();
  attack = plat::TruncToInt(float(attack) * g_AISettings.attack[level]);
  defence = plat::TruncToInt(float(defence) * g_AISettings.defence[level]);
}

// The price is the difference between two points of one growing curve, so raising in steps costs
// the same as raising at once, apart from the truncation of each step. With skillVal1 100 and
// skillVal2 10, going from 0 to 20 costs 100 * 1.61^2 - 100 = 159.21, cut to 159.
int32_t SkillCost(int32_t from, int32_t to) {
  const float k = g_AISettings.skillVal1;
  const float s = g_AISettings.skillVal2;
  return plat::TruncToInt(k * std::pow(1.61f, float(to) / s) - k * std::pow(1.61f, float(from) / s));
}

void WearItem(CItem* item, CUnit* unit, float amount, int32_t eventBroken, int32_t eventWorn) {
  // Written as !(amount > 0) so that a NaN is turned away along with zero and negative wear.
  if (!item || !unit || !(amount > 0)) return;
  const float critical = item->m_MaxDurability * g_AISettings.itemDurabilityCritical;
  // Taken before Wear so that the worn event is sent on crossing the critical value and not on
  // each later hit. With a critical value of 25, going from 26 to 24 sends it and going from 24 to
  // 22 does not.
  const float old = item->m_Durability;
  item->Wear(amount);
  if (plat::RoundToInt(item->m_Durability) <= 0)
    SendEvent(unit, eventBroken);
  else if (old >= critical && item->m_Durability < critical)
    SendEvent(unit, eventWorn);
}

// Weapon classes 0 to 4 and 8 draw on skill 0, classes 5 and 6 on skill 1. GetWeaponSkill and
// GetRawWeaponSkill group the classes in the same way, so a change belongs in all of them.
float WeaponSkillBonus(const CItem* item) {
  if (!item) return 0;
  const int32_t kind = item->GetWeaponClass();
  if ((kind >= 0 && kind <= 4) || kind == 8) return float(item->GetSkillBonus(0));
  if (kind == 5 || kind == 6) return float(item->GetSkillBonus(1));
  return 0;
}

int32_t DamageVector::Largest() const { return *std::max_element(values, values + kDamageTypes); }

// A type in which the other vector is larger counts as 0 and does not offset the rest: 10 and 5
// against 4 and 9 give 6, not 2.
int32_t DamageVector::Excess(const DamageVector& other) const {
  int32_t sum = 0;
  for (int t = 0; t < kDamageTypes; ++t) sum += std::max(0, int32_t(values[t]) - int32_t(other.values[t]));
  return sum;
}

// ---------------------------------------------------------------------------
// State

void SUnitParams::Reset() {
  // Some fields keep what they had, among them storedMaxHitPoints, modeFactor, and the weight and
  // share of the parts, so these have to be set by whoever fills the record.
  experience = experienceSpent = experiencePool = 0;
  strengthBase = strength = dexterityBase = dexterity = intelligenceBase = intelligence = 0;
  speedBase = speed = rateBase = rate = 0;
  carryLimit = 0;
  std::fill(std::begin(naturalAttack), std::end(naturalAttack), 0.0f);
  naturalAttack[2] = 1.0f;
  naturalDamageMin = naturalDamageRange = 0;
  std::fill(std::begin(naturalDamageShare), std::end(naturalDamageShare), 0.0f);
  naturalAttackKind = 8;
  for (SSensePair& pair : senseA) pair = {0, 0};
  for (SSensePair& pair : senseB) pair = {0, 0};
  std::fill(std::begin(combatSkill), std::end(combatSkill), uint8_t(0));
  std::fill(std::begin(skill), std::end(skill), uint8_t(0));
  std::fill(std::begin(perkLevel), std::end(perkLevel), uint8_t(0));
  flags = 0;
  for (SUnitBodyPart& part : parts) {
    part.kind = 4;
    part.crippleMask = 0;
    // Code here compares states by order: absent is below crippled, crippled below down, and down
    // below intact. An absent part is skipped by scaling, damage and healing until it gets another
    // state.
    part.state = kPartAbsent;
    part.hitPoints = part.maxHitPoints = 0;
    for (SArmourLayer& layer : part.layer) {
      layer.flags = 0;
      std::fill(std::begin(layer.protection), std::end(layer.protection), 0.0f);
      layer.state = 0;
      layer.reserved[0] = layer.reserved[1] = 0;
    }
  }
}

namespace {

// Bytes of the record in a save of a format version.
uint32_t SavedParamsSize(int32_t v) { return v <= 68 ? 1784 : v <= 79 ? 1788 : v <= 98 ? 1792 : 1796; }

}  // namespace

// The form of the stream's version, as Load reads it.
void SUnitParams::Save(CSave& stream) const { stream.Write(this, SavedParamsSize(stream.version)); }

bool SUnitParams::Load(CSave& stream) {
  // Cleared before the read so that the pool is 0 unless the stored record brings its own value.
  // It stays cleared when loading fails.
  experiencePool = 0;
  const uint32_t n = SavedParamsSize(stream.version);
  // Read into a local buffer first, so a short stream does not leave the record half overwritten.
  uint8_t bytes[kSize];
  if (stream.Read(bytes, n) != n) return false;
  const SUnitParams before = *this;
  // The record is stored as its plain memory image. The order and size of the fields are therefore
  // the save format, and a shorter record of an older version fills only the first n bytes.
  std::memcpy(static_cast<void*>(this), bytes, n);
  if (IsFinite()) return true;
  // A NaN or an infinity would reach every derived value and the casts to int.
  *this = before;
  return false;
}

// The layers' second values are carried, never counted with: saves hold
// whatever bytes were there, so they are not asked.
bool SUnitParams::IsFinite() const {
  auto finite = [](const float* values, size_t count) {
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
  };
  // A new float field must be added to these checks by hand; nothing else would notice a NaN in
  // it.
  const float scalars[] = {
      experience,         experienceSpent,    strengthBase,  strength,  dexterityBase, dexterity,
      intelligenceBase,   intelligence,       speedBase,     speed,     rateBase,      rate,
      namedMark,          carriedWeight,      carryLimit,    legFactor, armFactor,     naturalDamageMin,
      naturalDamageRange, storedMaxHitPoints, experiencePool};
  if (!finite(scalars, std::size(scalars)) || !finite(modeFactor, std::size(modeFactor)) ||
      !finite(naturalAttack, std::size(naturalAttack)) || !finite(naturalDamageShare, std::size(naturalDamageShare)))
    return false;
  for (const SSensePair* senses : {senseA, senseB})
    for (int i = 0; i < 6; ++i)
      if (!std::isfinite(senses[i].base) || !std::isfinite(senses[i].current)) return false;
  for (const SUnitBodyPart& part : parts) {
    const float values[] = {part.hitPoints, part.maxHitPoints, part.weight, part.share};
    if (!finite(values, std::size(values))) return false;
    for (const SArmourLayer& layer : part.layer)
      if (!finite(layer.protection, std::size(layer.protection))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Derived values

float SUnitParams::MaxHitPoints() const {
  // The logarithm needs experience above 0. At experience hp[2] the power is 1, and each further
  // factor of hp[4] multiplies it by hp[3]. With settings of 25, 100, 1000, 2 and 10, experience
  // 10000 gives 2, strength 30 makes it 2 * 30 / 25 * 100 = 240, and a perk bonus of 10 in slot 16
  // raises it to 264.
  if (!(experience > 0)) return 0.0f;
  const float* hp = g_AISettings.hpVal;
  return std::pow(hp[3], std::log(experience / hp[2]) / std::log(hp[4])) * strength / hp[0] * hp[1] *
         (1.0f + 0.01f * GetPerkValue(16));
}

float SUnitParams::MaxMana() const {
  // The curve of MaxHitPoints with its own settings, scaled by dexterity, with the perk of slot
  // 17.
  if (!(experience > 0)) return 0.0f;
  const float* mp = g_AISettings.mpVal;
  return std::pow(mp[3], std::log(experience / mp[2]) / std::log(mp[4])) * dexterity / mp[0] * mp[1] *
         (1.0f + 0.01f * GetPerkValue(17));
}

// Each part takes away its share of m in proportion to its wound, and never more than that share.
// With m 100 and share 0.2, a part at half its maximum costs 10, and one far below zero costs 20.
// The result grows in step with m, so m must be the maximum the caller means.
float SUnitParams::CurrentHitPoints(float m) const {
  float lost = 0;
  for (const SUnitBodyPart& part : parts) {
    if (part.state <= kPartAbsent || part.maxHitPoints == 0) continue;
    if (part.hitPoints >= 0)
      lost += m * part.share * (part.maxHitPoints - part.hitPoints) / part.maxHitPoints;
    else
      lost += m * part.share;
  }
  return m - lost;
}

// Only crippled parts count, each with its whole share: with x 100 and two crippled legs of share
// 0.15, 70 remains.
float SUnitParams::CrippledRemainder(float x) const {
  float rest = x;
  for (const SUnitBodyPart& part : parts)
    if (part.state == kPartCrippled) rest -= x * part.share;
  return rest;
}

namespace {

// The lowest health fraction of the damaged parts of a kind.
float LowestOfKind(const SUnitBodyPart (&parts)[kBodyParts], int32_t kind) {
  // Stays 1 when no part of the kind is damaged. A part below zero gives a negative fraction, down
  // to -5 for a crippled one, so FactorBelow sees it as worse than a part at zero.
  float lowest = 1.0f;
  for (const SUnitBodyPart& part : parts)
    if (part.kind == kind && part.state != kPartAbsent && part.hitPoints != part.maxHitPoints && part.maxHitPoints != 0)
      lowest = std::min(lowest, part.hitPoints / part.maxHitPoints);
  return lowest;
}

}  // namespace

float SUnitParams::LegFactor() const { return FactorBelow(LowestOfKind(parts, kPartKindLeg)); }
float SUnitParams::ArmFactor() const { return FactorBelow(LowestOfKind(parts, kPartKindHand)); }

int32_t SUnitParams::MovementState(bool running) const {
  // Overload is asked first and matters only when running, so it hides the answer 1 for damaged
  // legs.
  if (running && carriedWeight > carryLimit) return 2;
  return LowestOfKind(parts, kPartKindLeg) < g_AISettings.damageLevelRunLimit ? 1 : 0;
}

// Part 1 is the measure: its maximum becomes m, and the others get m times their weight over its
// weight. With m 100, a part of half that weight gets 50. A zero weight there makes all these
// maxima 0 instead of dividing by it.
void SUnitParams::ScaleParts(float m) {
  const float body = parts[1].weight;
  const float unitShare = body > 0 ? m / body : 0.0f;
  for (SUnitBodyPart& part : parts) {
    if (part.state <= kPartAbsent) continue;
    part.maxHitPoints = unitShare * part.weight;
    // Hit points are only capped, not scaled, so a raised maximum leaves the part with a larger
    // wound; RescaleParts keeps the proportion instead.
    part.hitPoints = std::min(part.hitPoints, part.maxHitPoints);
  }
}

// Like ScaleParts, but a wound keeps its proportion: a part at 30 of 60 whose maximum becomes 90
// gets 45, where ScaleParts would leave 30.
void SUnitParams::RescaleParts(float m) {
  const float body = parts[1].weight;
  const float unitShare = body > 0 ? m / body : 0.0f;
  for (SUnitBodyPart& part : parts) {
    if (part.state <= kPartAbsent) continue;
    const float fresh = unitShare * part.weight;
    // A part without a maximum yet takes its new one whole.
    part.hitPoints = part.maxHitPoints == 0 ? fresh : std::min(fresh / part.maxHitPoints * part.hitPoints, fresh);
    // Stored last, as the line above still needs the old maximum for the ratio.
    part.maxHitPoints = fresh;
  }
}

int32_t SUnitParams::PickIntactPart(int32_t wanted) {
  if (wanted >= 0 && wanted < kBodyParts) {
    if (parts[wanted].state == kPartIntact) return wanted;
    // The first intact neighbour in table order takes the blow. For part 2 that is part 3, then
    // part 1.
    for (const int32_t* n = kNeighbours[wanted]; *n >= 0; ++n)
      if (parts[*n].state == kPartIntact) return *n;
  }
  int32_t intact[kBodyParts];
  uint32_t count = 0;
  for (int32_t i = 0; i < kBodyParts; ++i)
    if (parts[i].state == kPartIntact) intact[count++] = i;
  // With nothing intact the answer is part 1, and the caller has to cope with its state.
  if (count == 0) return 1;
  // Drawn only when neither the wanted part nor a neighbour will do. The generator's state is
  // shared, so an extra draw would shift the numbers that later callers get.
  const uint32_t r = IsaacNext(g_IsaacState);
  return intact[r % count];
}

// Strength 25 with a perk bonus of 10 in slot 21 gives 25 * 12 * 1.1 = 330.
float SUnitParams::CarryLimit() const { return strength * 12.0f * (1.0f + 0.01f * GetPerkValue(21)); }
float SUnitParams::BackstabMultiplier() const { return g_AISettings.backstabAdd + 0.01f * GetPerkValue(22); }

// Dexterity lowers a, from 1 at 15 to 0 at 35, and strength raises b over the same span. Both at
// 25 give a = b = 0.5, so out1 is 0.5 and out2 is 0.5 * 0.8 + 0.2 = 0.6. Attributes outside that
// span are not clamped.
void SUnitParams::BodyShape(float& out1, float& out2) const {
  const float a = 1.0f - (dexterity - 15.0f) / 20.0f;
  const float b = (strength - 15.0f) / 20.0f;
  out1 = 0.3f * a + 0.7f * b;
  out2 = (0.8f * a + 0.2f * b) * 0.8f + 0.2f;
}

float SUnitParams::StrengthFactor() const { return strength / g_AISettings.hpVal[0]; }
float SUnitParams::DexterityFactor() const { return dexterity / g_AISettings.mpVal[0]; }
float SUnitParams::RatePreview() const {
  return ArmFactor() * (1.0f + 0.01f * GetPerkValue(20)) * (dexterity * 0.2f + 10.0f);
}
// 25 is the neutral value and gives 1; intelligence 50 halves the result.
float SUnitParams::IntelligenceRatio() const { return 25.0f / intelligence; }

namespace {

// The first steps of both recalculations: attributes and senses from their
// bases, night sight, then the attribute perks.
void ApplyBasesAndPerks(SUnitParams& p) {
  // Starting from the bases keeps repeated recalculations from piling the bonuses up.
  p.strength = p.strengthBase;
  p.dexterity = p.dexterityBase;
  p.intelligence = p.intelligenceBase;
  for (SSensePair& pair : p.senseA) pair.current = pair.base;
  for (SSensePair& pair : p.senseB) pair.current = pair.base;
  // A perk of value 0 leaves night sight alone (not multiplied by 1).
  if (p.GetPerk(15)) {
    const float v = p.GetPerkValue(15);
    if (v != 0) p.senseA[1].current += p.senseA[1].current * v * 0.01f;
  }
  // Added as points, not as percent. This must come before the maxima, the carry limit and the
  // rate, which read the raised attributes.
  p.strength += p.GetPerkValue(23);
  p.dexterity += p.GetPerkValue(24);
  p.intelligence += p.GetPerkValue(25);
}

}  // namespace

void SUnitParams::Recalculate(SMapObjectParams& derived, CUnit* unit) {
  const bool named = IsNamed(unit);
  ApplyBasesAndPerks(*this);
  for (auto& pair : derived.protection) pair.current = pair.base;

  // Only the strongest effect of each kind counts: strengths 10 and 15 of one kind give 15. Kinds
  // of 40 and above have no place in the array and are passed over.
  float e[40] = {};
  if (unit)
    for (const CSpellEffect& effect : unit->m_Effects)
      if (effect.kind < 40) e[effect.kind] = std::max(e[effect.kind], effect.strength);
  // Kind 26 covers the thermal, electrical and chemical types together. The stronger of it and the
  // type's own kind counts, not their sum: 10 and 15 add 15.
  derived.protection[3].current += std::max(e[9], e[26]);
  derived.protection[5].current += std::max(e[10], e[26]);
  derived.protection[4].current += std::max(e[11], e[26]);
  senseA[kSenseSightRange].current += e[12];
  senseA[kSenseNightSight].current += e[13];
  senseA[kSenseLifeRange].current += e[14];
  // These strengths are hundredths, so 30 takes 0.3 off the visibility. The three lowered senses
  // stop at 0.
  senseB[kSenseVisibility].current = std::max(0.0f, senseB[kSenseVisibility].current - e[15] * 0.01f);
  senseB[kSenseNoise].current = std::max(0.0f, senseB[kSenseNoise].current - e[16]);
  senseB[kSenseLifeVisibility].current = std::max(0.0f, senseB[kSenseLifeVisibility].current - e[17]);
  senseB[kSenseFourthVisibility].current += e[19];
  // Kept for the rate further down, where it is added after the multipliers and so is not scaled
  // by arm wounds or the perk.
  const float extra = e[33] - e[34];

  float maximum;
  if (named) {
    maximum = MaxHitPoints();
    derived.maxMana = MaxMana();
  } else {
    // An unnamed unit's maximum comes from its record, and its mana maximum is left as it was.
    maximum = storedMaxHitPoints;
  }
  derived.maxHitPoints = EffectScale(unit, maximum);
  // The parts and the hit points follow the scaled maximum (at least 1).
  maximum = derived.maxHitPoints;
  // Must come before CurrentHitPoints at the end, which reads the maxima set here.
  ScaleParts(maximum);

  if (named) {
    namedMark = -2.0f;
    carryLimit = CarryLimit();
  } else {
    // In effect no limit, so an unnamed unit does not count as overloaded by normal loads.
    carryLimit = 1000000.0f;
  }
  carriedWeight = 0;
  if (unit) ForCarriedItems(*unit, [this](const CItem& item) { carriedWeight += item.m_Weight; });
  // Leg wounds slow only units whose legsMatter is 1.
  legFactor = legsMatter == 1 ? LegFactor() : 1.0f;
  speed = speedBase * legFactor;
  armFactor = ArmFactor();
  // Dexterity 25 gives a named unit 15, the same as the fixed value of the others.
  rateBase = named ? dexterity * 0.2f + 10.0f : 15.0f;
  // With healthy arms, a perk bonus of 10, a base of 15 and 5 from effects the rate is 1.1 * 15 +
  // 5 = 21.5. The floor of 1 keeps weakening effects from taking it to zero or below.
  rate = std::max(1.0f, armFactor * (1.0f + 0.01f * GetPerkValue(20)) * rateBase + extra);
  derived.hitPoints = CurrentHitPoints(maximum);
}

// A recalculation without a map object: no spell effects or items are looked at, the carried
// weight is given by the caller, and the unit is treated as named. Leg wounds count here whatever
// legsMatter says.
void SUnitParams::RecalculateBare(float carried) {
  ApplyBasesAndPerks(*this);
  namedMark = -2.0f;
  ScaleParts(MaxHitPoints());
  carriedWeight = carried;
  carryLimit = CarryLimit();
  legFactor = LegFactor();
  speed = speedBase * legFactor;
  armFactor = ArmFactor();
  rateBase = dexterity * 0.2f + 10.0f;
  rate = armFactor * rateBase * (1.0f + 0.01f * GetPerkValue(20));
}

// Uses the attributes as they stand and does not rebuild them from the bases. Wounds keep their
// proportion through RescaleParts.
void SUnitParams::RecalculateHitPoints(SMapObjectParams& derived, CUnit* unit) {
  float maximum = IsNamed(unit) ? MaxHitPoints() : storedMaxHitPoints;
  maximum = EffectScale(unit, maximum);
  derived.maxHitPoints = maximum;
  RescaleParts(maximum);
  derived.hitPoints = CurrentHitPoints(maximum);
  // The flag is only set here, never cleared.
  if (derived.hitPoints > 0) flags |= kUnitAlive;
}

// Lets the parts' hit points grow with a raised maximum. The raising methods call it before
// Recalculate, whose ScaleParts only caps them.
void SUnitParams::RecalculateMaxima(SMapObjectParams& derived, CUnit* unit) {
  const float maximum = EffectScale(unit, MaxHitPoints());
  derived.maxHitPoints = maximum;
  derived.maxMana = MaxMana();
  RescaleParts(maximum);
  derived.hitPoints = CurrentHitPoints(maximum);
}

void SUnitParams::BodyArmor(const CMapObject* unit, const SMapObjectParams& objectParams,
                            int16_t out[kDamageTypes]) const {
  // An unnamed unit has only its own layer 0 counted; equipment layers are for named ones.
  const int layers = IsNamed(unit) ? kArmourLayers : 1;
  const SUnitBodyPart& body = parts[1];
  for (int t = 0; t < kDamageTypes; ++t) {
    float value = objectParams.protection[t].current;
    for (int l = 0; l < layers; ++l)
      if (body.layer[l].state >= 2) value += body.layer[l].protection[t];
    out[t] = StatFromFloat(value);
  }
}

void SUnitParams::BuildInfo(const CUnit*, SUnitInfo& info) const {
  std::fill(std::begin(info.zero), std::end(info.zero), uint8_t(0));
  info.experience = Rounded(experience);
  // A negative pool is a debt and lowers what is free: 1000 earned, 800 spent and a pool of -50
  // leave 150.
  info.freeExperience = Rounded(experiencePool + experience - experienceSpent);
  info.strength = RoundedByte(strength);
  info.dexterity = RoundedByte(dexterity);
  info.intelligence = RoundedByte(intelligence);
  info.legsMatter = static_cast<uint8_t>(legsMatter);
  // Scaled so that a factor of 2 fills the byte: 1 becomes 128 and 2 becomes 255. The speed below
  // fills it at 10.
  for (int i = 0; i < 4; ++i) info.modeFactor[i] = CappedByte(modeFactor[i] * 127.5f);
  info.speed = CappedByte(speed * 25.5f);
  info.rate = RoundedByte(rate);
  info.carryLimit = RoundedShort(carryLimit);
  for (int i = 0; i < 5; ++i) info.naturalAttack[i] = RoundedByte(naturalAttack[i]);
  // Cut toward zero, unlike the neighbouring fields, so 7.9 is shown as 7.
  info.naturalDamageMin = TruncatedByte(naturalDamageMin);
  info.naturalDamageRange = TruncatedByte(naturalDamageRange);
  info.naturalAttackKind = static_cast<uint8_t>(naturalAttackKind);
  for (int i = 0; i < 6; ++i) {
    info.senseA[i] = RoundedByte(senseA[i].current);
    info.senseB[i] = RoundedByte(senseB[i].current);
  }
  info.zero2[0] = info.zero2[1] = 0;
  for (int p = 0; p < kBodyParts; ++p) {
    const SUnitBodyPart& part = parts[p];
    SUnitPartInfo& out = info.parts[p];
    out.kind = part.kind;
    out.crippleMask = static_cast<uint8_t>(part.crippleMask);
    out.zero = 0;
    for (int t = 0; t < kDamageTypes; ++t) {
      float sum = 0;
      // Sums all the layers whatever their state, while BodyArmor counts only layers of state 2
      // and above.
      for (const SArmourLayer& layer : part.layer) sum += layer.protection[t];
      out.protection[t] = static_cast<uint16_t>(Rounded(sum));
    }
    out.state = part.state;
    out.hitPoints = RoundedShort(part.hitPoints);
    out.maxHitPoints = RoundedShort(part.maxHitPoints);
  }
  std::copy(std::begin(combatSkill), std::end(combatSkill), info.combatSkill);
  std::copy(std::begin(skill), std::end(skill), info.skill);
  std::copy(std::begin(perkLevel), std::end(perkLevel), info.perkLevel);
  info.flags = static_cast<uint8_t>(flags);
}

// ---------------------------------------------------------------------------
// Armour from equipment

namespace {

void ClearLayers(SUnitParams& p, bool withState) {
  // Starts from layer 1, as layer 0 is not from equipment and has to survive. Without withState
  // the layers keep their states although their values are gone.
  for (SUnitBodyPart& part : p.parts)
    for (int l = 1; l < kArmourLayers; ++l) {
      SArmourLayer& layer = part.layer[l];
      layer.flags = 0;
      std::fill(std::begin(layer.protection), std::end(layer.protection), 0.0f);
      std::fill(std::begin(layer.second), std::end(layer.second), 0.0f);
      if (withState) layer.state = 0;
    }
}

}  // namespace

void SUnitParams::ClearEquipmentLayers() { ClearLayers(*this, false); }

void SUnitParams::AddItemArmor(const CItem& item) {
  const int32_t slot = item.GetArmorSlot();
  if (slot < 0 || slot > 6) return;
  const int32_t l = item.GetArmorLayer();
  if (l < 0 || l >= kArmourLayers) return;
  const auto* armour = dynamic_cast<const CItemArmor*>(&item);
  for (int cell = 0; cell < 3; ++cell) {
    const int32_t p = kSlotParts[slot][cell];
    // 7 is past the last part, so it must be skipped before it is used as an index. Slot 3 gives
    // its first values to part 1 and its others to parts 2 and 3; slot 4 has no first part at all.
    if (p == 7 || parts[p].state == kPartAbsent) continue;
    SArmourLayer& layer = parts[p].layer[l];
    // The first part of the slot takes the first block, the others the second.
    if (armour) {
      const float* values = cell == 0 ? armour->m_FirstProtection : armour->m_OtherProtection;
      // Added, not assigned, because two slots can reach the same part and layer, as 3 and 6 do
      // for parts 2 and 3. The layers must therefore be cleared before a rebuild, or the values
      // would pile up.
      for (int t = 0; t < kDamageTypes; ++t) layer.protection[t] += values[t];
      layer.flags |= static_cast<uint32_t>(cell == 0 ? armour->m_FirstFlags : armour->m_OtherFlags);
    }
    // State 3 passes the test for at least 2 by which BodyArmor and ApplyDamage count a layer. An
    // item that is not a CItemArmor still marks it.
    layer.state = 3;
  }
}

void SUnitParams::RebuildArmor(const CUnit* unit) {
  // Without a unit the equipment layers simply end up empty. Broken items add nothing below, so
  // wear shows in the protection only after a rebuild.
  ClearLayers(*this, true);
  if (!unit) return;
  for (int slot = 0; slot < CUnit::kEquipmentSlots; ++slot)
    if (const CItem* item = unit->GetEquipped(slot); Durable(item)) AddItemArmor(*item);
}

// ---------------------------------------------------------------------------
// Skills and perks

float SUnitParams::GetSkillLevel(int i) const {
  // The governing attribute shifts the skill point for point around 25: a byte of 40 with
  // attribute 30 gives 45.
  return float(GetSkillByte(i)) + (AttributeOf(i, strength, dexterity, intelligence) - 25.0f);
}

float SUnitParams::GetCombatSkill(int i, const CUnit* unit) const {
  if (!IsNamed(unit)) return float(GetCombatSkillByte(i));
  float c;
  switch (i) {
    case 0: c = float(combatSkill[0]) + dexterity - 25.0f; break;
    case 1: c = float(combatSkill[1]) + dexterity - 25.0f; break;
    case 2: c = float(combatSkill[2]) + intelligence - 25.0f; break;
    default: c = 0; break;
  }
  // The best bonus among all the carried weapons counts, not their sum and not just the active
  // weapon. Starting from 0 ignores negative bonuses.
  int32_t b = 0;
  for (const CItemPtr& weapon : unit->weapons)
    if (weapon) b = std::max(b, weapon->GetSkillBonus(i));
  return c + float(b);
}

float SUnitParams::GetWeaponSkillBase(int i, const CUnit* unit) const {
  if (!IsNamed(unit)) return float(GetSkillByte(i));
  // An active slot of -1, or one past the list, means empty hands and adds no bonus.
  const int32_t active = unit->activeWeapon;
  const CItem* held =
      active >= 0 && size_t(active) < unit->weapons.size() ? unit->weapons[size_t(active)].Get() : nullptr;
  return GetSkillLevel(i) + (held ? float(held->GetSkillBonus(i)) : 0.0f);
}

float SUnitParams::GetWeaponSkill(int kind, const CUnit* unit) const {
  // Classes 0 to 6 use the perk slot of the same number. Class 8 shares skill 0 but has no perk.
  if (kind >= 0 && kind <= 4) return GetWeaponSkillBase(0, unit) + GetPerkValue(kind);
  if (kind == 5 || kind == 6) return GetWeaponSkillBase(1, unit) + GetPerkValue(kind);
  if (kind == 8) return GetWeaponSkillBase(0, unit);
  return 0;
}

float SUnitParams::GetRawWeaponSkill(int kind) const {
  if ((kind >= 0 && kind <= 4) || kind == 8) return float(skill[0]);
  if (kind == 5 || kind == 6) return float(skill[1]);
  return 0;
}

float SUnitParams::GetSkill(int kind) const {
  // Kinds are merged before the perk lookup, so merged kinds share both the skill byte and the
  // perk. Kind 6 becomes 5 and takes skill[5] and perk slot 12.
  if (kind == 4) kind = 3;
  if (kind == 6 || kind == 7) kind = 5;
  float byte = 0;
  if (kind >= 0 && kind <= 2)
    byte = skill[3];
  else if (kind == 3)
    byte = skill[4];
  else if (kind == 5)
    byte = skill[5];
  return byte + GetPerkValue(kind + 7) + intelligence - 25.0f;
}

const SPerk* SUnitParams::GetPerk(int slot) const {
  return PerkOfLevel(g_perkDatabase, slot, LevelOf(perkLevel, slot));
}

// A slot without a perk gives 0, which is neutral both where the value is added and where it is
// taken as a percentage.
float SUnitParams::GetPerkValue(int slot) const {
  const SPerk* perk = GetPerk(slot);
  return perk ? float(perk->bonus) : 0.0f;
}

bool SUnitParams::CanTakePerk(const CPerkDatabase& database, const SPerk& perk) const {
  if (perk.available == 0) return false;
  // Compared with the current attributes, so points from attribute perks help to meet the minimum.
  if (strength < perk.minStrength || dexterity < perk.minDexterity || intelligence < perk.minIntelligence) return false;
  // An empty name and "none" both mean no requirement. A name whose skill index is unknown refuses
  // the perk instead of letting it through.
  if (!perk.requiredSkillName.empty() && perk.requiredSkillName != "none") {
    if (perk.requiredSkill == SPerk::kNoSkill) return false;
    if (perk.requiredSkill < 0 || perk.requiredSkill >= kSkills) return false;
    // The bare skill byte is compared, without the attribute's share.
    if (skill[perk.requiredSkill] < perk.requiredSkillLevel) return false;
  }
  if (!perk.requiredPerk.empty() && perk.requiredPerk != "none") {
    // An unknown name gives -1: slot 0 (division toward zero) at level 0.
    const int32_t r = database.IndexByName(perk.requiredPerk.c_str());
    // Index 7 is slot 7 / 3 = 2 at level 7 % 3 + 1 = 2. The held level must be exactly that one.
    if (LevelOf(perkLevel, r / 3) != r % 3 + 1) return false;
  }
  const int32_t own = database.IndexOf(&perk);
  // The perk's own slot is left out of the exclusion test, since a lower level of the same perk
  // would otherwise block the next.
  const int32_t ownSlot = own >= 0 ? own / 3 : -1;
  for (int slot = 0; slot <= 25; ++slot) {
    const SPerk* held = PerkOfLevel(database, slot, LevelOf(perkLevel, slot));
    if (held && held->exclusiveGroup == perk.exclusiveGroup && slot != ownSlot) return false;
  }
  const int32_t b = database.IndexByName(perk.name.c_str());
  // The new level must be above the held one: record 7 is allowed at held level 1, since 0 < 1,
  // and refused at level 2.
  return LevelOf(perkLevel, b / 3) - 1 < b % 3;
}

void SUnitParams::TakePerk(const CPerkDatabase& database, const SPerk& perk) {
  const float m = MaxHitPoints();
  const float h = CurrentHitPoints(m);
  const int32_t c = database.IndexOf(&perk);
  if (c < 0 || c / 3 >= kPerkSlots) return;
  // A level only goes up; taking the same or a lower one changes nothing.
  if (LevelOf(perkLevel, c / 3) >= c % 3 + 1) return;
  perkLevel[c / 3] = static_cast<uint8_t>(c % 3 + 1);
  const float m2 = MaxHitPoints();
  if (m > 1 && m2 > 1) Heal(m2, m2 * h / m - CurrentHitPoints(m2));
}

int32_t SUnitParams::PerkCost(const SPerk& perk) const {
  // Negative: the level cannot be priced (not in the table, or no price fits).
  const int32_t c = g_perkDatabase.IndexOf(&perk);
  if (c < 0) return -1;
  const int32_t level = c % 3;
  // A higher level costs only the step from the record before it, which is the previous level of
  // the same slot.
  const int32_t base =
      level == 0 ? SkillCost(0, perk.cost) : SkillCost(g_perkDatabase.perks[size_t(c - 1)].cost, perk.cost);
  uint8_t n = 0;
  // Adds up the levels over all slots, so each perk already held makes the next one dearer. A base
  // of 100, a power base of 1.1 and two levels held give 121.
  for (uint8_t l : perkLevel) n = static_cast<uint8_t>(n + l);
  const float e = float(base) * std::pow(g_AISettings.perkPowerBase, float(n));
  if (!std::isfinite(e)) return -1;
  if (!(e > 0)) return 0;
  // Rounds to one leading digit, or to two when the first is below 4: 5678 becomes 6000 and 1234
  // becomes 1200. Prices below 40 are only rounded up to a whole number, so 37.2 becomes 38. The
  // logarithm needs a price above 0, hence the return before it.
  float r = std::pow(10.0f, std::floor(std::log10(e)));
  if (e / r < 4.0f) {
    if (r <= 10.0f) return plat::TruncToInt(std::ceil(e));
    r /= 10.0f;
  }
  return plat::TruncToInt(std::floor(e / r + 0.5f) * r);
}

// ---------------------------------------------------------------------------
// Damage

int SUnitParams::TakeAttack(CUnit* unit, SMapObjectParams& objectParams, const SAttackInfo& attack, CItem* weapon) {
  if (attack.bodyPart < 0 || attack.bodyPart >= 7) return 0;
  // The marks are set before the damage is looked at, so a blow that is fully absorbed leaves them
  // too.
  if (attack.bodyPart == 0) flags |= kUnitHeadStruck;
  if (attack.damageShare[5] != 0) flags |= kUnitElectricalHit;
  SAttackInfo copy = attack;
  // Must come before the divisions by the damage below.
  if (attack.damage == 0) return 0;
  // A player's unit gets its full protection; for others the difficulty scales it.
  const float absorption = unit && unit->HasPlayer() ? 1.0f : g_AISettings.absorption[DifficultyLevel()];
  float sum = 0;
  for (int t = 0; t < kDamageTypes; ++t) {
    const float x = std::max(
        0.0f, attack.damage * attack.damageShare[t] - attack.factor * objectParams.protection[t].current * absorption);
    sum += x;
    // Shares stay relative to the whole damage. With damage 100, share 0.4 and protection 10 at
    // factor 1, 30 of 40 passes and the new share is 0.3. The weapon wears by the 10 that were
    // stopped.
    copy.damageShare[t] = x / attack.damage;
    if (weapon) WearItem(weapon, unit, attack.damage * attack.damageShare[t] - x, kEventWeaponBroke, kEventWeaponWorn);
  }
  if (!(sum > 0)) return 0;
  int result = 0;
  if (attack.bodyPart == kWholeBody) {
    float d = 0;
    for (const SUnitBodyPart& part : parts)
      if (part.state > kPartCrippled) d += part.share;
    // Nothing left to share the blow (a unit whose parts are all down).
    if (!(d * objectParams.maxHitPoints > 0)) return 0;
    // Damage per hit point of the parts that can still take it, so each gets a blow in proportion
    // to its maximum. Damage 50 on a maximum of 100 with all the shares present gives 0.5, and a
    // part of 20 takes 10. When some parts are crippled, the rest take more.
    const float ratio = attack.damage / (d * objectParams.maxHitPoints);
    for (int j = 0; j < kBodyParts; ++j) {
      // The armour factor shrinks along with the part's damage; at full size armour would be
      // subtracted anew for each part. In that case 10 of 50 leaves a fifth of it.
      copy.factor = attack.factor / attack.damage * ratio * parts[j].maxHitPoints;
      copy.damage = ratio * parts[j].maxHitPoints;
      copy.bodyPart = j;
      if (ApplyDamage(unit, objectParams, copy, weapon)) result = 1;
    }
  } else {
    result = ApplyDamage(unit, objectParams, copy, weapon);
  }
  // Broken items leave only after the last part is done, because wear during the blow still looks
  // them up in the equipment.
  if (unit) unit->DropBrokenItems();
  return result;
}

int SUnitParams::ApplyDamage(CUnit* unit, SMapObjectParams& objectParams, const SAttackInfo& attack, CItem* weapon) {
  const bool named = IsNamed(unit);
  if (attack.bodyPart < 0 || attack.bodyPart >= kBodyParts) return 0;
  SUnitBodyPart& part = parts[attack.bodyPart];
  // Absent and crippled parts take no more damage, but a part that is merely down can still be
  // crippled.
  if (part.state < kPartDown) return 0;
  int result = 0;
  for (int t = 0; t < kDamageTypes; ++t) {
    float x = attack.damageShare[t] * attack.damage;
    if (!(x > 0)) continue;
    if (named) {
      // From the highest layer inward, each taking its protection off what the one above let
      // through: 30 against 10 and then 5 leaves 20 and then 15.
      for (int l = kArmourLayers - 1; l >= 0; --l) {
        if (part.layer[l].state < 2) continue;
        x -= attack.factor * part.layer[l].protection[t];
        // Armour wears by what passed through it, while the weapon wears by what was stopped.
        WearArmour(unit, attack.bodyPart, l, std::max(0.0f, x));
        if (!(x > 0)) break;
      }
    }
    if (weapon)
      WearItem(weapon, unit, attack.damageShare[t] * attack.damage - std::max(0.0f, x), kEventWeaponBroke,
               kEventWeaponWorn);
    if (!(x > 0)) continue;
    // Applied after the armour, so the armour is set against the plain blow, and the wear does not
    // grow with the multiplier.
    if (attack.backstabPower > 1) x *= attack.backstabPower;
    part.hitPoints -= x;
    // Two ways to be crippled: one hit of at least the part's maximum, of a type whose bit is set
    // in the mask, or hit points below -5 times the maximum. A part of maximum 20 with mask 0x2 is
    // crippled by a slashing hit of 20, otherwise only below -100.
    if ((x >= part.maxHitPoints && (part.crippleMask >> t & 1)) || part.hitPoints < -5.0f * part.maxHitPoints) {
      // The remaining damage types still run on a part that is already crippled, so the old state
      // is tested to send the event once.
      if (part.state > kPartCrippled) {
        if (part.kind == kPartKindHand) SendEvent(unit, kEventHandCrippled);
        if (part.kind == kPartKindLeg) SendEvent(unit, kEventLegCrippled);
      }
      part.state = kPartCrippled;
      part.hitPoints = -5.0f * part.maxHitPoints;
    } else if (part.hitPoints <= 0) {
      part.state = kPartDown;
    }
    if (IsLogChannelShown(kLogRPG)) {
      std::ostream& trace = LogChannel(kLogRPG);
      trace << kDamageNames[t] << " passed damage = " << x;
      if (part.state == kPartCrippled) trace << " HL was crippled";
      if (part.state == kPartDown) trace << " HL is dead";
      trace << std::endl;
    }
    result = 1;
  }
  if (attack.backstabPower != 1.0f) flags |= kUnitBackstabbed;
  // The unit's total is always computed again from the parts, never lowered directly, so the two
  // cannot drift apart.
  objectParams.hitPoints = CurrentHitPoints(objectParams.maxHitPoints);
  return result;
}

void SUnitParams::WearArmour(CUnit* unit, int32_t part, int32_t layer, float amount) {
  // This also turns away null and layer 0, which belongs to no item.
  if (!IsNamed(unit) || (layer != 1 && layer != 2) || part < 0 || part >= kBodyParts) return;
  // The reverse of kSlotParts: layer 2 comes from slots 0 to 2 and layer 1 from slots 3 to 6. The
  // two must be changed together. Where two slots cover the part, both items wear by the full
  // amount.
  int32_t slots[2] = {-1, -1};
  switch (part) {
    case 0:
      if (layer == 2) slots[0] = 0;
      break;
    case 1: slots[0] = layer == 1 ? 3 : 1; break;
    case 2:
    case 3:
      if (layer == 1) {
        slots[0] = 3;
        slots[1] = 6;
      } else {
        slots[0] = 1;
      }
      break;
    default:
      if (layer == 1) {
        slots[0] = 4;
        slots[1] = 5;
      } else {
        slots[0] = 2;
      }
      break;
  }
  for (int32_t slot : slots)
    if (CItem* item = slot >= 0 ? unit->GetEquipped(slot) : nullptr)
      WearItem(item, unit, amount, kEventArmourBroke, kEventArmourWorn);
}

// ---------------------------------------------------------------------------
// Healing and regeneration

void SUnitParams::Heal(float maxHitPoints, float amount) {
  if (std::fabs(amount) <= 0.001f) return;
  // Crippled parts do not count as wounded, so ordinary healing never restores them.
  auto wounded = [](const SUnitBodyPart& part) {
    return part.state >= kPartDown && part.hitPoints < part.maxHitPoints;
  };
  float d = 0;
  for (const SUnitBodyPart& part : parts)
    if (wounded(part)) d += part.share;
  if (!(d * maxHitPoints > 0)) return;
  // Each wounded part gains the same fraction of its own maximum. Healing 10 of 100 with wounded
  // shares of 0.2 and 0.3 gives e = 0.2. What would lift a part above its maximum is lost, not
  // passed to the others.
  const float e = amount / (d * maxHitPoints);
  for (SUnitBodyPart& part : parts) {
    if (!wounded(part)) continue;
    part.hitPoints = std::min(e * part.maxHitPoints + part.hitPoints, part.maxHitPoints);
    // A part that is still below zero after healing stays down.
    if (part.hitPoints >= 0.001f) part.state = kPartIntact;
  }
}

void SUnitParams::HealObject(SMapObjectParams& objectParams, float amount) {
  Heal(objectParams.maxHitPoints, amount);
  objectParams.hitPoints = CurrentHitPoints(objectParams.maxHitPoints);
}

void SUnitParams::RestoreParts() {
  // Fills hit points alone; the state of a part is not changed, and crippled parts are left out.
  for (SUnitBodyPart& part : parts)
    if (part.state > kPartCrippled) part.hitPoints = part.maxHitPoints;
}

void SUnitParams::ResetBodyPartStates() {
  // Unlike Heal and RestoreParts, this also brings crippled parts back.
  for (SUnitBodyPart& part : parts)
    if (part.state > kPartAbsent) {
      part.state = kPartIntact;
      part.hitPoints = part.maxHitPoints;
    }
}

bool SUnitParams::Regenerate(SMapObjectParams& p, CMapObject* unit, bool noMana) {
  ++p.regenTicks;
  // Works on each fifteenth call: the counter runs through 1 to 14 and is then set to 0. A counter
  // outside that range acts at once, so the cycle recovers from odd values.
  if (p.regenTicks >= 1 && p.regenTicks <= 14) return false;
  p.regenTicks = 0;
  bool changed = false;
  if (!noMana && p.mana < p.maxMana) {
    const float rate = p.manaRegen * (1.0f + 0.01f * GetPerkValue(19));
    // The rate is a fraction of the maximum: 0.02 with a perk bonus of 50 is 0.03, or 3 points of
    // 100.
    p.mana = std::min(p.mana + p.maxMana * rate, p.maxMana);
    changed = true;
  }
  if (p.hitPoints < p.maxHitPoints) {
    float rate = p.hitPointRegen * (1.0f + 0.01f * GetPerkValue(18));
    if (unit) {
      const float strength31 = unit->GetEffectStrength(31);
      // Multiplied only when the effect is present, as a strength of 0 would stop the healing.
      if (strength31 > 0) rate *= strength31;
    }
    // Goes through the parts, so a unit with a crippled part stays below its maximum and keeps
    // reporting a change.
    Heal(p.maxHitPoints, rate * p.maxHitPoints);
    p.hitPoints = CurrentHitPoints(p.maxHitPoints);
    changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Experience and raising

void SUnitParams::AddExperience(float x) { AddExperienceRaw(x * std::pow(1.04f, intelligence - 25.0f)); }

void SUnitParams::AddExperienceRaw(float x) {
  // A negative pool is paid off before experience grows: with a pool of -30, a gain of 50 adds 20
  // to experience, and a gain of 20 just leaves a pool of -10.
  experiencePool += x;
  if (experiencePool > 0) {
    experience += experiencePool;
    experiencePool = 0;
  }
}

// The cost is taken from the pool alone, leaving experience, and the maxima computed from it,
// untouched.
void SUnitParams::ConsumeExperience(float x) { experiencePool -= x; }

bool SUnitParams::GainExperience(CUnit* unit, float x) {
  SMapObjectParams* derived = ServerParamsOf(unit);
  // Tested before the gain, so a unit without a map-object server half gets nothing instead of
  // experience with stale maxima.
  if (!derived) return false;
  AddExperience(x);
  RecalculateMaxima(*derived, unit);
  return true;
}

namespace {

// Raises a skill byte and pays for it from the pool: a pool that is then
// above 0 counts as earned and spent at once.
void RaiseByte(SUnitParams& params, uint8_t& byte, int amount) {
  const int32_t b = byte;
  // From a pool of -40, a cost of 60 leaves 20, which goes to both experience and experienceSpent,
  // so their difference stays the same.
  params.experiencePool += float(SkillCost(b, b + amount));
  // The sum has to stay within 0 to 255, as the cast keeps only the low eight bits.
  byte = static_cast<uint8_t>(b + amount);
  if (params.experiencePool > 0) {
    params.experience += params.experiencePool;
    params.experienceSpent += params.experiencePool;
    params.experiencePool = 0;
  }
}

}  // namespace

bool SUnitParams::RaiseSkill(int index, int amount, CUnit* unit) {
  SMapObjectParams* derived = ServerParamsOf(unit);
  if (!derived || index < 0 || index >= kSkills) return false;
  RaiseByte(*this, skill[index], amount);
  // First the maxima, because the payment may have raised experience and the wounds should keep
  // their proportion; then the full recalculation from the bases.
  RecalculateMaxima(*derived, unit);
  Recalculate(*derived, unit);
  return true;
}

bool SUnitParams::RaiseCombatSkill(int index, int amount, CUnit* unit) {
  SMapObjectParams* derived = ServerParamsOf(unit);
  if (!derived || index < 0 || index >= kCombatSkills) return false;
  RaiseByte(*this, combatSkill[index], amount);
  RecalculateMaxima(*derived, unit);
  Recalculate(*derived, unit);
  return true;
}

bool SUnitParams::RaiseStrength(float amount, CUnit* unit) {
  SMapObjectParams* derived = ServerParamsOf(unit);
  if (!derived) return false;
  strengthBase += amount;
  RecalculateMaxima(*derived, unit);
  // The base and current shape both move by a fixed 0.2, whatever the amount. Each change is
  // marked only after its values are in place.
  unit->m_BaseVisual[0] += 0.2f;
  unit->m_Visual[0] += 0.2f;
  unit->MarkChanged(1);
  Recalculate(*derived, unit);
  unit->MarkChanged(4);
  return true;
}

bool SUnitParams::RaiseDexterity(float amount, CUnit* unit) {
  SMapObjectParams* derived = ServerParamsOf(unit);
  if (!derived) return false;
  dexterityBase += amount;
  RecalculateMaxima(*derived, unit);
  // Dexterity moves this shape value down, and 0 is its lower end.
  unit->m_BaseVisual[1] = std::max(0.0f, unit->m_BaseVisual[1] - 0.2f);
  unit->m_Visual[1] = std::max(0.0f, unit->m_Visual[1] - 0.2f);
  unit->MarkChanged(1);
  Recalculate(*derived, unit);
  unit->MarkChanged(4);
  return true;
}

bool SUnitParams::RaiseIntelligence(float amount, CUnit* unit) {
  SMapObjectParams* derived = ServerParamsOf(unit);
  if (!derived) return false;
  // Intelligence does not alter the shape, so nothing is marked as changed here.
  intelligenceBase += amount;
  RecalculateMaxima(*derived, unit);
  Recalculate(*derived, unit);
  return true;
}

// ---------------------------------------------------------------------------
// The summary's reads

void SUnitInfo::Reset() {
  // These two fields do not rest at zero, so they are set after the clearing. Kind 4 is also what
  // SUnitParams::Reset gives an empty part.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  lastBlowKind = 7;
  for (SUnitPartInfo& part : parts) part.kind = 4;
}

float SUnitInfo::GetSkill(int i, const CItem* item) const {
  // Works on the rounded attribute bytes, so the result can differ by a fraction from
  // SUnitParams::GetSkillLevel. The bonus comes from the item the caller passes.
  const float byte = i >= 0 && i < kSkills ? float(skill[i]) : 0.0f;
  const float attribute = AttributeOf(i, float(strength), float(dexterity), float(intelligence));
  return byte + (attribute - 25.0f) + (item ? float(item->GetSkillBonus(i)) : 0.0f);
}

const SPerk* SUnitInfo::GetPerk(int slot) const { return PerkOfLevel(g_perkDatabase, slot, LevelOf(perkLevel, slot)); }

float SUnitInfo::GetWeaponSkill(int kind, const CItem* item) const {
  auto perkValue = [this](int slot) {
    const SPerk* perk = GetPerk(slot);
    return perk ? float(perk->bonus) : 0.0f;
  };
  // GetSkill gets null here because the item's bonus is already added; passing the item would
  // count it twice.
  if (kind >= 0 && kind <= 4)
    return perkValue(kind) + (item ? float(item->GetSkillBonus(0)) : 0.0f) + GetSkill(0, nullptr);
  if (kind == 5 || kind == 6)
    return perkValue(kind) + (item ? float(item->GetSkillBonus(1)) : 0.0f) + GetSkill(1, nullptr);
  if (kind == 8) return GetSkill(0, item);
  return 0;
}

float SUnitInfo::SightRange(float night) const {
  // Blends day and night: at night 0 the range is senseA[0], at night 1 only senseA[1] percent of
  // it. Range 40 with night sight 50 gives 20 at full night and 30 at night 0.5.
  return (float(senseA[1]) * night * 0.01f + (1.0f - night)) * float(senseA[0]);
}

float SUnitInfo::IntelligenceRatio() const { return 25.0f / float(intelligence); }

void SUnitInfo::ProtectionDisplay(const SMapObjectStats& stats, float out[kDamageTypes], bool isPlayerUnit) const {
  std::fill(out, out + kDamageTypes, 0.0f);
  float total = 0;
  if (isPlayerUnit)
    for (const SUnitPartInfo& part : parts) {
      // Parts of state 1 or lower are left out, and the kind is checked because it indexes the
      // table of six weights.
      if (part.state <= 1 || part.kind < 0 || part.kind > 5) continue;
      const float w = kKindDisplayWeight[part.kind];
      for (int t = 0; t < kDamageTypes; ++t) out[t] += w * float(part.protection[t]);
      total += w;
    }
  // A weighted mean over the parts counted: weight 10 with protection 20 and weight 30 with
  // protection 4 give 320 / 40 = 8. The unit's own armour is added to that. With no part counted,
  // f stays 0 and only that armour shows.
  const float f = total > 0 ? 1.0f / total : 0.0f;
  // Matches TakeAttack, where the difficulty scales the protection of units without a player.
  const float c = isPlayerUnit ? 1.0f : g_AISettings.absorption[DifficultyLevel()];
  for (int t = 0; t < kDamageTypes; ++t) out[t] = c * (f * out[t] + float(stats.armour[t]));
}
