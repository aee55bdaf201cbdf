#pragma once
// What a unit perceives and remembers: one AI mark that fades, the objects
// near it, the units it sees, the corpses it noticed, targets it ignores for
// a while and sounds that reach it after a delay.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/AIHearing.h"
#include "foundation/Vector.h"
#include "objects/MapObject.h"
#include "objects/UnitParams.h"

class CSave;
class CUnit;
class CUnitAI;

// a + b in 32 bits, wrapping as the counters of a loaded save may need.
inline int32_t AIWrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
class CWorld;

struct SIgnoredTarget {
  CMapObjectPtr object;
  int32_t steps = 0;
};

class CAIIgnoredTargetsList {
 public:
  // A listed object keeps the larger of its steps and `steps`.
  void Add(CMapObject* object, int32_t steps);
  bool Contains(const CMapObject* object) const;
  // Counts every entry down; one that falls below 0 goes.
  void Step();
  void Remove(const CMapObject* object);
  void Clear() { m_Entries.clear(); }

  std::vector<SIgnoredTarget> m_Entries;
};

struct SSound {
  Vec3 position = {0, 0, 0};
  int32_t delay = 0;
  int32_t mask = 0;  // hostility bits; 0: a plain sound heard at the position
  std::string text;
};

class CAIDelayedSoundsList {
 public:
  // Drops the plain sounds due no sooner than the new one first.
  void Add(const Vec3& point, int32_t delay, const std::string& text);
  void AddHostilitySound(int32_t mask, int32_t delay, const std::string& text);
  void RemoveHostilitySounds();
  void Clear() { m_Sounds.clear(); }

  std::vector<SSound> m_Sounds;
};

class CAISenses {
 public:
  static constexpr int32_t kMaxSavedCount = 4096;
  static constexpr int32_t kMaxSoundText = 4096;

  // Steps 1, 2 and 4 of the senses' step around the sight step `sight`
  // (which the AI runs with the unit's world).
  void StepMemory(CUnit* unit);
  // Loaded values may be anything: the sum wraps.
  void FadeMark() { m_MarkPower = AIWrapAdd(m_MarkPower, m_MarkDecay); }

  // True for a notable new mark: far from the old one or much stronger.
  bool SetMark(const Vec3& point, int32_t power, int32_t decay);
  void ClearMark() { m_MarkPower = m_MarkDecay = 0; }
  void Forget();
  bool Knows(const CUnit* unit, const CUnit* other) const;
  CUnit* NearestEnemy(CUnit* unit) const;
  void CollectEnemies(CUnit* unit, std::vector<CUnit*>& out) const;
  // The live units hostile to the unit near the point, and those beyond it
  // already fighting the unit's allies.
  void CollectEnemiesNear(CUnit* unit, std::vector<CUnit*>& out, const Vec3& point, float radius) const;
  void SeeCorpse(CUnit* unit, CUnit* corpse);
  // How near the unit's enemies in the nearby list come to perceiving it, by
  // sight, fourth sense, hearing, (unused) and life: below 1.0 they do.
  void ComputeDetection(CUnit* unit, float out[5]) const;
  // The cells the viewer sees the target in: its cone with a line of sight,
  // its life sense all round and its peripheral vision in front.
  static void BuildViewGrid(CUnit* viewer, CUnit* target, CAIViewGrid& grid);
  void DropObject(const CMapObject* object);
  bool Sees(const CMapObject* object) const;
  bool HasCorpse(const CMapObject* object) const;

  void Save(CSave& stream) const;
  // 0 on a truncated block or a count beyond the bytes left or the bounds.
  int Load(CSave& stream, CWorld* world);

  Vec3 MarkPosition() const { return {m_MarkX, m_MarkY, 0}; }

  float m_MarkX = 0, m_MarkY = 0;
  int32_t m_MarkPower = 0;
  int32_t m_MarkDecay = 0;
  int32_t m_ScanCountdown = 0;
  std::vector<CMapObjectPtr> m_Nearby;
  std::vector<CMapObjectPtr> m_Seen;
  std::vector<CMapObjectPtr> m_Corpses;
  std::vector<CMapObjectPtr> m_FreshCorpses;  // allied corpses noticed this step
  CAIIgnoredTargetsList m_Ignored;
  CAIDelayedSoundsList m_Sounds;
};

// The object as a unit (class id 80), or null.
CUnit* AIAsUnit(CMapObject* object);
float AIDistance(const Vec3& a, const Vec3& b);
// Whether a saved count of `entryBytes`-sized entries fits the bytes left and
// the saved-count bound.
bool AISavedCountFits(CSave& stream, int64_t count, uint32_t entryBytes);
// The unit of the list nearest to `unit` in 3D (the first of equals), or null.
CUnit* AINearest(const CUnit* unit, const std::vector<CUnit*>& list);

// A unit's sense values with the unit server's posture and light factors
// applied: the sight range term (sight factor x sight range), the visibility
// term, life-sense range and life visibility, view-cone cosine and
// peripheral radius, the hearing (run factor x hearing range) and noise
// terms, the fourth sense's range and visibility. A unit without a server
// half perceives nothing and is perceived by nothing.
struct SAISenseValues {
  float sight = 0, visibility = 1, life = 0, lifeVisibility = 0, cone = 0.5f, peripheral = 0;
  float hearing = 0, noise = 1, fourth = 0, fourthVisibility = 0;
};
SAISenseValues AISenseValues(const CUnit* unit);
float AISightReach(const CUnit* observer, const CUnit* observed);
float AILifeReach(const CUnit* observer, const CUnit* observed);
// A unit that cannot walk away: one off the ground layer or of a prototype
// too slow to count as mobile.
bool AIImmobile(const CUnit* unit);
// The AI of the unit's server half, or null.
CUnitAI* AIOfUnit(CUnit* unit);

// Whether side `a` counts side `b` as allied in the unit's server world.
bool AISideAllied(const CUnit* unit, int32_t a, int32_t b);
// An object is allied to the unit when it is a unit whose side the unit's side
// counts as allied.
bool AIIsAlliedUnit(const CUnit* unit, const CMapObject* object);
