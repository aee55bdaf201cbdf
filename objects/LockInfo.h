#pragma once
// A lock (of a lever, door or chest) and what opens it: a key of the same id
// or a skill of at least the lock's level, as the flags of both allow.
#include <cstddef>
#include <cstdint>

class CSave;

struct SLockInfo {
  static constexpr uint32_t kKeyFlag = 0x8;     // opens with a key
  static constexpr uint32_t kSkillFlags = 0x7;  // opens by skill

  uint32_t flags;
  int32_t keyId;
  int32_t level;

  // Does this opener open the lock?
  bool Opens(const SLockInfo& lock) const;
  // Three little-endian int32 values: flags, key id, level.
  void Save(CSave& stream) const;
  // False when the stream ran short (the missing values read as 0).
  bool Load(CSave& stream);
};
static_assert(sizeof(SLockInfo) == 12);
static_assert(offsetof(SLockInfo, keyId) == 4 && offsetof(SLockInfo, level) == 8);
