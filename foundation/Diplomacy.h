#pragma once
// Relations between the 32 sides of a zone. Bit b of m_Allied[a] says side a
// counts side b as an ally, bit b of m_Hostile[a] as an enemy; neither means
// neutral. Relations are one-sided.
#include <cstdint>
#include <functional>

class CSave;

class CDiplomacy {
 public:
  enum { kAllied = 0, kNeutral = 1, kHostile = 2, kSides = 32 };

  // Carries a relation change over to the units of side `side`: bit
  // `enemySide` of their enemy masks is set when `hostile`, else cleared.
  // The server world installs the walk over its units (units live above
  // this layer).
  using UnitHook = std::function<void(int side, int enemySide, bool hostile)>;

  CDiplomacy() { Reset(); }

  // Every side allied with itself only, nobody hostile.
  void Reset();
  // 0 allied, 1 neutral, 2 hostile. Sides outside 0 ... 31 read as neutral.
  int Get(int a, int b) const;
  // Enemies of side a; all bits for a side outside 0 ... 31.
  uint32_t GetHostileMask(int a) const;
  // How side a stands toward side b (0, 1 or 2; other values and sides
  // outside 0 ... 31 change nothing). With `apply` the units of side a follow.
  void Set(int a, int b, int relation, int apply);
  // An attack of a unit of attackerSide on a unit of targetSide: unless the
  // target's side counts the attacker's as an ally, `markTarget` is called
  // with the attacker's side bit, which the target and its group add to their
  // enemy masks (the units' part, flag 0x80000 included, is the caller's).
  void ApplyToObjects(int attackerSide, int targetSide, const std::function<void(uint32_t sideBit)>& markTarget) const;

  void SetUnitHook(UnitHook hook) { m_UnitHook = std::move(hook); }

  // 128 bytes of allied masks, then 128 bytes of hostile masks.
  void Save(CSave& stream) const;
  int Load(CSave& stream);

 private:
  static bool IsSide(int s) { return s >= 0 && s < kSides; }

  uint32_t m_Allied[kSides];
  uint32_t m_Hostile[kSides];
  UnitHook m_UnitHook;
};
