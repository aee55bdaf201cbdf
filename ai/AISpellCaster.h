#pragma once
// The attacks and supports a unit can use, as the AI weighs them.
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"

class CMapObject;
class CSave;
class CUnit;
class CUnitAI;
struct SAIAttackChoice;

class CAISpellCaster {
 public:
  // Versions from which the attacks, then the supports and the full records, are saved.
  static constexpr int32_t kAttacksVersion = 75;
  static constexpr int32_t kFullVersion = 90;

  struct SAIPotentialAttack {
    int32_t type = 0;  // 0 weapon, 1-3 damage spells, 4 enemy effect, 5-6 ally effects, 7 healing
    int32_t slot = -1;
    float range = 1.0f;
    int32_t extraTargets = 0;
    float radius = 0;
    int32_t effect = 0;
    int16_t damage[8] = {};

    float Value() const;
  };

  // The attack type of a spell prototype index; -1 for a spell the AI does not use.
  static int32_t TypeOfPrototype(int32_t index);

  // The weapon attack (none for a natural spell caster) and, unless the unit
  // has a name key, the attacks and supports of its spell slots; then the
  // strength.
  void Rebuild(CUnit* unit);
  const SAIPotentialAttack* FindAttack(int32_t slot) const;
  float ScoreAttack(const Vec3& from, CUnit* attacker, const std::vector<CUnit*>& list, CUnit* current, CUnit* target,
                    float cutOff, const SAIPotentialAttack& attack) const;
  static SAIAttackChoice CurrentChoice(const CUnitAI& ai);
  static bool IsCurrentChoice(const CUnitAI& ai, const SAIAttackChoice& choice);
  bool IsStillValid(const CUnitAI& ai, const SAIAttackChoice& choice) const;
  void ChooseAttack(CUnitAI& ai, SAIAttackChoice& choice, const std::vector<CUnit*>& enemies, const Vec3& from,
                    bool supportOnly, bool inPlace);
  // Whether the unit server would take the choice's command with the unit at the point.
  static bool CanUseFrom(CUnitAI& ai, const Vec3& point, const SAIAttackChoice& choice);
  // Whether the choice can be carried out from where a path to its target ends
  // (or, in place, from where the unit stands).
  static bool CanReach(CUnitAI& ai, const SAIAttackChoice& choice, bool inPlace);
  static void Execute(CUnitAI& ai, const SAIAttackChoice& choice);
  void SupportStep(CUnitAI& ai, bool inPlace);

  void Clear() {
    attacks.clear();
    supports.clear();
    strength = 0;
  }
  void Save(CSave& stream) const;
  // Reads what the stream's version holds; 0 on a truncated block or a
  // count beyond the bytes left or the bound.
  int Load(CSave& stream);

  std::vector<SAIPotentialAttack> attacks;
  std::vector<SAIPotentialAttack> supports;
  float strength = 0;
};
