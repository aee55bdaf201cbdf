#pragma once
// The rule record of every unit (SUnitParams: experience, attributes, skills,
// perk levels, movement factors, natural attack, six body parts with three
// armour layers each) and the 264-byte summary that clients receive
// (SUnitInfo), with every rule on them: derived values, hit points, armour,
// skills, damage, wear, healing, regeneration and experience.
//
// Both records are stored raw (saves, update channel 4), so their layouts are
// part of the formats; they are trivially copyable and pinned by the asserts
// below. Body parts: 0 head, 1 body, 2 left hand, 3 right hand, 4 left leg,
// 5 right leg (6 in an attack: the whole body). Damage types index every
// seven-value array (objects/AttackInfo.h).
#include <bit>
#include <cstddef>
#include <cstdint>

#include "objects/AttackInfo.h"

class CItem;
class CMapObject;
class CPerkDatabase;
class CSave;
class CUnit;
struct SMapObjectParams;
struct SMapObjectStats;
struct SPerk;

static_assert(std::endian::native == std::endian::little, "the records are stored as they lie in memory");

constexpr int kBodyParts = 6;
constexpr int32_t kWholeBody = 6;
enum EPartState : int32_t { kPartAbsent = 0, kPartCrippled = 1, kPartDown = 2, kPartIntact = 3 };
constexpr int32_t kPartKindHand = 2;  // its damage lowers the rate
constexpr int32_t kPartKindLeg = 3;   // its damage lowers the speed
constexpr int kArmourLayers = 3;      // 0 the part's own, 1 inner, 2 outer
constexpr int kCombatSkills = 3;
constexpr int kSkills = 8;
constexpr int kPerkSlots = 36;

// Flag bits of SUnitParams::flags.
constexpr uint32_t kUnitBackstabbed = 0x1;
constexpr uint32_t kUnitHeadStruck = 0x2;
constexpr uint32_t kUnitElectricalHit = 0x4;
constexpr uint32_t kUnitAlive = 0x8;

// Player events of the unit rules.
constexpr int32_t kEventHandCrippled = 30;
constexpr int32_t kEventLegCrippled = 31;
constexpr int32_t kEventArmourBroke = 35;
constexpr int32_t kEventWeaponBroke = 36;
constexpr int32_t kEventArmourWorn = 37;
constexpr int32_t kEventWeaponWorn = 38;

struct SArmourLayer {
  uint32_t flags;  // the covering items' flag bits, ORed in
  float protection[kDamageTypes];
  float second[kDamageTypes];  // cleared with the layer, otherwise carried
  int32_t state;               // counts at 2 or more; an item sets 3
  uint32_t reserved[2];
};
static_assert(sizeof(SArmourLayer) == 72);
static_assert(offsetof(SArmourLayer, second) == 32 && offsetof(SArmourLayer, state) == 60);

struct SUnitBodyPart {
  int32_t kind;          // 2 hand, 3 leg; 4 after a reset
  uint32_t crippleMask;  // bit t: one blow of type t as large as the maximum cripples
  SArmourLayer layer[kArmourLayers];
  int32_t state;  // EPartState
  float hitPoints;
  float maxHitPoints;
  float weight;  // maximum = unit's maximum x weight / the body's weight
  float share;   // share of the unit's hit points
};
static_assert(sizeof(SUnitBodyPart) == 244);
static_assert(offsetof(SUnitBodyPart, layer) == 8 && offsetof(SUnitBodyPart, state) == 224 &&
              offsetof(SUnitBodyPart, share) == 240);

// One body part in the summary.
struct SUnitPartInfo {
  int32_t kind;
  uint8_t crippleMask;  // low byte
  uint8_t zero;
  uint16_t protection[kDamageTypes];  // the three layers summed, whatever their state
  int32_t state;
  int16_t hitPoints;
  int16_t maxHitPoints;
};
static_assert(sizeof(SUnitPartInfo) == 28);
static_assert(offsetof(SUnitPartInfo, protection) == 6 && offsetof(SUnitPartInfo, state) == 20 &&
              offsetof(SUnitPartInfo, maxHitPoints) == 26);

// The summary of a unit's record that every client receives.
struct SUnitInfo {
  uint8_t zero[4];
  int32_t experience;
  int32_t freeExperience;  // pool + experience - spent
  uint8_t strength, dexterity, intelligence;
  uint8_t legsMatter;
  uint8_t modeFactor[4];  // x 127.5
  uint8_t speed;          // x 25.5
  uint8_t rate;
  int16_t carryLimit;
  uint8_t naturalAttack[5];
  uint8_t naturalDamageMin;
  uint8_t naturalDamageRange;
  uint8_t naturalAttackKind;
  int16_t lastBlowKind;  // set by the unit server, not by BuildInfo
  uint8_t senseA[6];
  uint8_t senseB[6];
  uint8_t zero2[2];
  SUnitPartInfo parts[kBodyParts];
  uint8_t combatSkill[kCombatSkills];  // science, then the two further special skills
  uint8_t skill[kSkills];
  uint8_t perkLevel[kPerkSlots];
  uint8_t flags;  // low byte

  uint8_t ScienceLevel() const { return combatSkill[0]; }

  // Zeroes the record; last blow kind 7, each part's kind 4.
  void Reset();
  // Skill byte i, the governing attribute's distance from 25 and the item's
  // skill-i bonus (when an item is given).
  float GetSkill(int i, const CItem* item) const;
  const SPerk* GetPerk(int slot) const;
  float GetWeaponSkill(int kind, const CItem* item) const;
  // Sight range at a darkness of 0 (day) to 1.
  float SightRange(float night) const;
  float IntelligenceRatio() const;
  // The mana factor of casting: 25 / intelligence, dividing by at least 1 so
  // that a cast never adds mana.
  float LevelRatio() const { return 25.0f / (intelligence >= 1.0f ? intelligence : 1.0f); }
  // The protection per damage type shown for a unit: for a player's unit the
  // parts above state 1 weighed by kind, then scaled and added to the
  // statistics block's armour.
  void ProtectionDisplay(const SMapObjectStats& stats, float out[kDamageTypes], bool isPlayerUnit) const;
};
static_assert(sizeof(SUnitInfo) == 264);
static_assert(offsetof(SUnitInfo, carryLimit) == 22 && offsetof(SUnitInfo, lastBlowKind) == 32 &&
              offsetof(SUnitInfo, senseA) == 34 && offsetof(SUnitInfo, parts) == 48 &&
              offsetof(SUnitInfo, combatSkill) == 216 && offsetof(SUnitInfo, perkLevel) == 227 &&
              offsetof(SUnitInfo, flags) == 263);

// A sense value: the base and the current one (base at every recalculation,
// then changed by effects).
struct SSensePair {
  float base;
  float current;
};

// Where the parameter record keeps the senses: the first sense array holds
// what the unit perceives with, the second how it is perceived (the spell
// effects agree: invisibility lowers the visibility, silence the noise,
// lichdom the life visibility).
enum EUnitSenseA : int32_t {
  kSenseSightRange = 0,
  kSenseNightSight = 1,
  kSenseLifeRange = 2,
  kSenseHearingRange = 3,
  kSenseFourthRange = 4,
  kSensePeripheralRadius = 5,
};
enum EUnitSenseB : int32_t {
  kSenseVisibility = 0,
  kSenseViewCone = 1,  // the cosine of half the cone
  kSenseLifeVisibility = 2,
  kSenseNoise = 3,
  kSenseFourthVisibility = 4,
};

struct SUnitParams {
  static constexpr uint32_t kSize = 1796;

  int32_t reserved0;
  float experience;
  float experienceSpent;
  float strengthBase, strength;
  float dexterityBase, dexterity;
  float intelligenceBase, intelligence;
  float speedBase, speed;
  float rateBase, rate;
  float modeFactor[4];  // run, walk, sneak, crawl
  float namedMark;      // -2 for named units after a recalculation
  uint8_t reserved72[8];
  float carriedWeight;
  float carryLimit;
  float legFactor;
  float armFactor;
  int32_t legsMatter;
  int32_t zoneValue;   // from a zone file's unit record
  int16_t zoneValueA;  // 104
  int16_t reserved106;
  int16_t zoneValueB;  // 108
  int16_t zoneValueC;  // 110
  float naturalAttack[5];
  float naturalDamageMin;
  float naturalDamageRange;
  uint8_t reserved140[4];
  float naturalDamageShare[kDamageTypes];
  int32_t naturalAttackKind;
  SSensePair senseA[6];  // by EUnitSenseA
  SSensePair senseB[6];  // by EUnitSenseB
  SUnitBodyPart parts[kBodyParts];
  uint8_t combatSkill[kCombatSkills];
  uint8_t skill[kSkills];  // indexed like the perk groups
  uint8_t perkLevel[kPerkSlots];
  uint8_t padding;
  uint32_t flags;
  float storedMaxHitPoints;  // of units without a named key
  float experiencePool;

  // --- state ---------------------------------------------------------------
  // The state after construction; keeps the mode factors, namedMark, the
  // carried weight, leg and arm factors, legsMatter, the stored maximum, each
  // part's weight and share, the layers' second values and the reserved words.
  void Reset();
  void Save(CSave& stream) const;
  // Zeroes the pool, then reads 1784, 1788, 1792 or 1796 bytes for format
  // versions up to 68, up to 79, up to 98 and later. False on a short stream
  // or on a number that is not finite (the record keeps its values but the
  // pool).
  bool Load(CSave& stream);
  // Every number of the record is finite (the reserved words aside).
  bool IsFinite() const;

  // --- derived values ------------------------------------------------------
  void Recalculate(SMapObjectParams& derived, CUnit* unit);
  void RecalculateHitPoints(SMapObjectParams& derived, CUnit* unit);
  void RecalculateMaxima(SMapObjectParams& derived, CUnit* unit);
  void RecalculateBare(float carriedWeight);
  float MaxHitPoints() const;
  float MaxMana() const;
  float CurrentHitPoints(float maxHitPoints) const;
  float CrippledRemainder(float x) const;
  float LegFactor() const;
  float ArmFactor() const;
  // 2 overloaded (running only), 1 may not run, 0 free.
  int32_t MovementState(bool running) const;
  int32_t RunBlocked(bool running) const { return MovementState(running); }
  void ScaleParts(float maxHitPoints);
  void RescaleParts(float maxHitPoints);
  // The part a blow aimed at `wanted` strikes (a draw of the shared
  // generator when no neighbour is intact).
  int32_t PickIntactPart(int32_t wanted);
  int32_t MapBodyPart(int32_t wanted) { return PickIntactPart(wanted); }
  float CarryLimit() const;
  float BackstabMultiplier() const;
  void BodyShape(float& out1, float& out2) const;
  float StrengthFactor() const;
  float DexterityFactor() const;
  float RatePreview() const;
  float IntelligenceRatio() const;
  // The mana factor of casting: 25 / intelligence, dividing by at least 1 so
  // that a cast never adds mana.
  float LevelRatio() const { return 25.0f / (intelligence >= 1.0f ? intelligence : 1.0f); }
  // The statistics block's armour: the object's protection plus the body's
  // counting layers (all three for named units), rounded.
  void BodyArmor(const CMapObject* unit, const SMapObjectParams& objectParams, int16_t out[kDamageTypes]) const;
  void BuildInfo(const CUnit* unit, SUnitInfo& info) const;

  // --- armour from equipment -----------------------------------------------
  void ClearEquipmentLayers();
  void AddItemArmor(const CItem& item);
  void RebuildArmor(const CUnit* unit);

  // --- skills and perks ----------------------------------------------------
  uint8_t GetSkillByte(int i) const { return i >= 0 && i < kSkills ? skill[i] : 0; }
  uint8_t GetCombatSkillByte(int i) const { return i >= 0 && i < kCombatSkills ? combatSkill[i] : 0; }
  float GetSkillLevel(int i) const;
  float GetCombatSkill(int i, const CUnit* unit) const;
  float GetWeaponSkillBase(int i, const CUnit* unit) const;
  float GetWeaponSkill(int weaponKind, const CUnit* unit) const;
  float GetRawWeaponSkill(int weaponKind) const;
  float GetSkill(int kind) const;
  // The record of the unit's level of the slot (of the global database), or
  // null; a level byte above 3 counts as 3.
  const SPerk* GetPerk(int slot) const;
  float GetPerkValue(int slot) const;
  bool CanTakePerk(const CPerkDatabase& database, const SPerk& perk) const;
  void TakePerk(const CPerkDatabase& database, const SPerk& perk);
  int32_t PerkCost(const SPerk& perk) const;

  // --- damage, wear, healing -----------------------------------------------
  // 1 when some body part lost hit points.
  int TakeAttack(CUnit* unit, SMapObjectParams& objectParams, const SAttackInfo& attack, CItem* weapon);
  int ApplyDamage(CUnit* unit, SMapObjectParams& objectParams, const SAttackInfo& attack, CItem* weapon);
  void WearArmour(CUnit* unit, int32_t part, int32_t layer, float amount);
  void Heal(float maxHitPoints, float amount);
  void HealObject(SMapObjectParams& objectParams, float amount);
  void RestoreParts();
  void RestoreBodyParts() { RestoreParts(); }
  void ResetBodyPartStates();
  // One regeneration step (every 15th call acts); whether anything changed.
  bool Regenerate(SMapObjectParams& objectParams, CMapObject* unit, bool noMana);

  // --- experience and raising ----------------------------------------------
  void AddExperience(float x);
  void AddExperienceRaw(float x);
  void ConsumeExperience(float x);
  bool GainExperience(CUnit* unit, float x);
  bool RaiseSkill(int index, int amount, CUnit* unit);
  bool RaiseCombatSkill(int index, int amount, CUnit* unit);
  bool RaiseStrength(float amount, CUnit* unit);
  bool RaiseDexterity(float amount, CUnit* unit);
  bool RaiseIntelligence(float amount, CUnit* unit);
};
static_assert(sizeof(SUnitParams) == SUnitParams::kSize);
static_assert(offsetof(SUnitParams, modeFactor) == 52 && offsetof(SUnitParams, namedMark) == 68 &&
              offsetof(SUnitParams, carriedWeight) == 80 && offsetof(SUnitParams, legsMatter) == 96 &&
              offsetof(SUnitParams, zoneValueA) == 104 && offsetof(SUnitParams, zoneValueB) == 108 &&
              offsetof(SUnitParams, naturalAttack) == 112 && offsetof(SUnitParams, naturalDamageShare) == 144 &&
              offsetof(SUnitParams, naturalAttackKind) == 172 && offsetof(SUnitParams, senseA) == 176 &&
              offsetof(SUnitParams, senseB) == 224 && offsetof(SUnitParams, parts) == 272 &&
              offsetof(SUnitParams, combatSkill) == 1736 && offsetof(SUnitParams, skill) == 1739 &&
              offsetof(SUnitParams, perkLevel) == 1747 && offsetof(SUnitParams, flags) == 1784 &&
              offsetof(SUnitParams, storedMaxHitPoints) == 1788 && offsetof(SUnitParams, experiencePool) == 1792);

// The difficulty level in force (0, 1 or 2).
int32_t DifficultyLevel();
// x scaled by the growth effects (kinds 29 and 30) of the object, at least 1;
// the small form is the one of attack values.
float EffectScale(const CMapObject* unit, float x);
float EffectScaleSmall(const CMapObject* unit, float x);
inline float DamageScaling(const CMapObject* unit, float x) { return EffectScaleSmall(unit, x); }
// The attack and defence values of a unit's fight: units without a named key
// take the difficulty's factors, truncated.
void ScaleByDifficulty(int32_t& attack, int32_t& defence, bool named);
inline void ApplyDifficulty(int32_t& attack, int32_t& defence, bool named) {
  ScaleByDifficulty(attack, defence, named);
}
// Experience to raise a skill from `from` to `to`.
int32_t SkillCost(int32_t from, int32_t to);
// Wears the item by `amount` and sends eventBroken when it is broken, or
// eventWorn when it just fell below the critical durability.
void WearItem(CItem* item, CUnit* unit, float amount, int32_t eventBroken, int32_t eventWorn);
// The bonus an item's kind record gives the skill of its weapon kind.
float WeaponSkillBonus(const CItem* item);

// A lead value and seven per-damage-type values, as the unit AI weighs them.
struct DamageVector {
  int16_t lead;
  int16_t values[kDamageTypes];

  int32_t Largest() const;
  // The sum of the positive differences this - other.
  int32_t Excess(const DamageVector& other) const;
};
