/*
 * Matches an opener against a lock by their shared flag bits, and stores locks in saves.
 */
#include "objects/LockInfo.h"

#include "foundation/Save.h"

bool SLockInfo::Opens(const SLockInfo& lock) const {
  const uint32_t shared = flags & lock.flags;
  if (shared == 0) return false;
  // A wrong key still falls through to the skill test below.
  if ((shared & kKeyFlag) && keyId == lock.keyId) return true;
  return (shared & kSkillFlags) && level >= lock.level;
}

void SLockInfo::Save(CSave& stream) const {
  stream.Write<uint32_t>(flags);
  stream.Write<int32_t>(keyId);
  stream.Write<int32_t>(level);
}

bool SLockInfo::Load(CSave& stream) {
  bool whole = stream.Read(flags);
  // Reading before the && keeps an earlier failure from skipping this field.
  whole = stream.Read(keyId) && whole;
  whole = stream.Read(level) && whole;
  return whole;
}
