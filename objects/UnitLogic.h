#pragma once
// The logic records of a placed unit: what its AI does on its own (a duty at
// a home point or along patrol points, the motivations beside it, radii and
// the alarm). A unit carries five; zone files store them in the unit's record
// and zone saves in the stream form below.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/AArray.h"
#include "foundation/Vector.h"

class CSave;

// A stop at a patrol point, facing from the patrol point toward `position`.
struct SActionPoint {
  float position[3];
  float actionValue;
  int16_t actionCode;
  uint8_t actionByte;
  uint8_t padding;
};
static_assert(sizeof(SActionPoint) == 20);
static_assert(offsetof(SActionPoint, actionCode) == 16 && offsetof(SActionPoint, actionByte) == 18);

struct SPatrolPoint {
  Vec3 position = {0, 0, 0};
  CAArray<SActionPoint> actions;
};

struct SGeneralUnitLogic {
  // Format version from which the stream carries `mode`.
  static constexpr int32_t kModeVersion = 83;
  // Sane bounds of a stored record: a zone's patrol route and its stops.
  static constexpr int32_t kMaxPatrolPoints = 4096;
  static constexpr int32_t kMaxActionPoints = 4096;
  // Flag bit 3: the unit is active in the server world from the start.
  static constexpr uint32_t kActiveFlag = 0x8;

  int32_t logicType = 3;  // 1 guard, 2 patrol, 3 sentry, 4 player's command, 5 guard at a chosen point
  std::vector<SPatrolPoint> patrolPoints;
  Vec3 home = {0, 0, 0};
  int32_t byteA = 1;
  uint32_t flags = 0;
  float guardRadius = 10.0f;  // negative: the AI settings' "GuardRadius"
  float floatB = -1.0f;       // kept in zone files, not in streams
  int32_t alarmPoint = 0;
  int32_t byteC = 0;
  float helpRadius = 10.0f;
  int32_t alarmMode = 0;
  int32_t alarmDelay = 75;
  int32_t mode = 0;  // 0-3: the motivations beside the duty

  void SetFlag(uint32_t mask, bool on);
  void Write(CSave& stream) const;
  // 1 on success; 0 on a short stream or a count that the bytes left or the
  // bounds above cannot hold (the record is then unchanged).
  int Read(CSave& stream);
  // The mode of an old stream, from the flags it had then.
  static int32_t ModeFromOldFlags(uint32_t flags);
};
