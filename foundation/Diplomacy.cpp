/*
 * Holds how each side stands toward the others as two bit masks per side, which Get reads and Set
 * changes. Set leaves at most one of a pair's two bits on, while Load takes stored masks over as
 * they are. Only Set calls the unit hook.
 */
#include "foundation/Diplomacy.h"

#include <algorithm>

#include "foundation/Save.h"

void CDiplomacy::Reset() {
  for (int i = 0; i < kSides; ++i) {
    m_Allied[i] = 1u << i;
    m_Hostile[i] = 0;
  }
}

int CDiplomacy::Get(int a, int b) const {
  if (!IsSide(a) || !IsSide(b)) return kNeutral;
  uint32_t bit = 1u << b;
  if (m_Allied[a] & bit) return kAllied;
  if (m_Hostile[a] & bit) return kHostile;
  return kNeutral;
}

uint32_t CDiplomacy::GetHostileMask(int a) const { return IsSide(a) ? m_Hostile[a] : 0xFFFFFFFFu; }

void CDiplomacy::Set(int a, int b, int relation, int apply) {
  if (!IsSide(a) || !IsSide(b)) return;
  uint32_t bit = 1u << b;
  switch (relation) {
    case kAllied:
      m_Allied[a] |= bit;
      m_Hostile[a] &= ~bit;
      break;
    case kNeutral:
      m_Allied[a] &= ~bit;
      m_Hostile[a] &= ~bit;
      break;
    case kHostile:
      m_Hostile[a] |= bit;
      m_Allied[a] &= ~bit;
      break;
    default: return;
  }
  // Runs once the masks are changed; allied and neutral both reach the hook as false.
  if (apply && m_UnitHook) m_UnitHook(a, b, relation == kHostile);
}

void CDiplomacy::ApplyToObjects(int attackerSide, int targetSide,
                                const std::function<void(uint32_t sideBit)>& markTarget) const {
  if (!IsSide(attackerSide) || !IsSide(targetSide)) return;
  uint32_t bit = 1u << attackerSide;
  // The target's view decides: for attacker 3 and target 5, the bit with value 8 is tested in
  // m_Allied[5].
  if (m_Allied[targetSide] & bit) return;
  if (markTarget) markTarget(bit);
}

void CDiplomacy::Save(CSave& stream) const {
  for (uint32_t m : m_Allied) stream.Write<uint32_t>(m);
  for (uint32_t m : m_Hostile) stream.Write<uint32_t>(m);
}

int CDiplomacy::Load(CSave& stream) {
  uint32_t allied[kSides], hostile[kSides];
  bool ok = true;
  // Read stands before ok, so one failure does not skip the later reads.
  for (uint32_t& m : allied) ok = stream.Read(m) && ok;
  for (uint32_t& m : hostile) ok = stream.Read(m) && ok;
  // A cut-off state leaves the relations as they were.
  if (!ok) return 0;
  std::copy(allied, allied + kSides, m_Allied);
  std::copy(hostile, hostile + kSides, m_Hostile);
  return 1;
}
