#pragma once
// The attacks and supports a unit can use, as the AI weighs them.
#include <cstdint>
#include <vector>

class CSave;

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
