#pragma once
// The records that a unit's server half, its AI, the scripts and the effects
// exchange: the command record with its two slots in every unit server, the
// animation queue entry and its list, the strike plan, the attack statistics
// of a fight, the continuous-spell entry and the alarm state.
#include <cstdint>
#include <vector>

#include "foundation/SmartPtr.h"
#include "foundation/Vector.h"
#include "objects/AttackInfo.h"
#include "objects/MapObject.h"
#include "objects/UnitHalf.h"

class CItem;
class CSave;
class CWorld;

// Command kinds (SUnitCommand::state).
enum EUnitCommand : int32_t {
  kCmdStand = 0,
  kCmdMove = 1,
  kCmdTurn = 2,
  kCmdAttack = 3,
  kCmdUseAt = 4,
  kCmdUseOn = 5,
  kCmdObjectAction = 6,
  kCmdAnimOnce = 7,
  kCmdAnimLoop = 8,
  kCmdNone = 9,
  kCmdQuickItem = 10,
  kCmdHold = 11,
};
constexpr int32_t kLastCommandKind = kCmdHold;

// Object actions (param of kind 6).
constexpr int32_t kSkillScience = 0;
constexpr int32_t kSkillSteal = 1;
constexpr int32_t kSkillTame = 2;
constexpr int32_t kSkillLoot = 101013;

// The x of a point that is not set; as the third value of a move's point: no
// route report wanted.
constexpr float kUnsetPoint = -1313.0f;

// One command. A counted reference holds the target.
struct SUnitCommand {
  // Bytes of a saved command (one of its version gates drops the last one).
  static constexpr uint32_t kSavedSize = 30;

  int32_t state = kCmdNone;
  int32_t param = 0;
  CMapObjectPtr target;
  Vec3 point = {0, 0, 0};
  uint8_t atUsePoint = 0;
  int32_t value = 0;
  uint8_t hurry = 0;

  // State 9, the target released, atUsePoint, value and hurry 0.
  void Clear();
  // Cleared, then filled.
  void Set(int32_t kind, int32_t parameter, CMapObject* object, const Vec3& at, int32_t commandValue,
           uint8_t hurryFlag);
  // Every field, the target shared.
  void CopyFrom(const SUnitCommand& other);
  // An object action (6) on the object with the value (the order code).
  void SetUseTarget(CMapObject* object, int32_t commandValue);

  bool IsUseOrCast() const { return state == kCmdUseAt || state == kCmdUseOn; }
  bool IsStrike() const { return state == kCmdAttack || IsUseOrCast(); }

  // state, param, target key (-1 none), point, value, hurry, atUsePoint.
  void Save(CSave& stream) const;
  // The atUsePoint byte only from version 72; a target that is gone loads as
  // none. 0 on a state outside 0-11 or a short stream.
  int Load(CSave& stream, CWorld* world);
};

// One entry of an animation list (12 bytes).
struct SL0Animation {
  static constexpr uint8_t kNone = 255;
  uint8_t first = kNone;  // played once
  uint8_t loop = kNone;   // looped after it
  uint8_t flag = 0;       // passed to the animation channel (a strike's miss flag)
  uint8_t spare = 0;
  int32_t duration = -1;  // ticks; -1 until replaced
  int32_t mode = 0;       // 0 plain, 1 keeps the phase when continuing, 2 movement

  bool IsEmpty() const { return first == kNone && loop == kNone; }
  bool operator==(const SL0Animation& other) const {
    return first == other.first && loop == other.loop && flag == other.flag && duration == other.duration &&
           mode == other.mode;
  }
};
static_assert(sizeof(SL0Animation) == 12);

// An animation list: entries played in order, from a start tick.
struct SL0AnimList {
  // A saved list above this many entries is refused.
  static constexpr int32_t kMaxSaved = 4096;

  std::vector<SL0Animation> entries;
  int32_t startTick = -1;  // -1: now

  // Entries emptied, start tick -1.
  void Clear();
  bool Empty() const { return entries.empty(); }
  // A one-shot entry of the animation for the ticks.
  void AppendOnce(uint8_t number, int32_t ticks, int32_t mode = 0);
  // The loop of the last entry when it has none yet, else a new entry; either
  // way the entry lasts until replaced.
  void AppendLoop(uint8_t number, int32_t mode = 0);
  // Count and every entry's first, loop, flag, duration and mode.
  bool SameEntries(const SL0AnimList& other) const { return entries == other.entries; }
  // Drops the head entries that have ended by the tick, moving the start
  // tick on; an empty entry after the head inherits the head's animations.
  // True when the head changed.
  bool DropFinished(int32_t now);
  // True when no entry lasts until replaced.
  bool AllFinite() const;

  // Count and the entries (not the start tick).
  void SaveEntries(CSave& stream) const;
  // 0 on a count that is negative, above kMaxSaved or beyond the bytes left.
  int LoadEntries(CSave& stream);
};

// The strike being prepared or carried out.
struct SUnitStrikePlan {
  SL0AnimList animation;  // its start tick is the plan's list start tick
  int32_t strikeTick = 0;
  int32_t hitTick = 0;
  int32_t targetId = -1;
  float planRadius = 1e38f;  // squared
  uint8_t useFlag = 0;
  int32_t bodyPart = 1;
  uint8_t calledShot = 0;
  int32_t spellSkill = 8;
  Vec3 direction = {0, 0, 0};
  SUnitAttack attack{};

  // Every field to its reset value; the attack record zeroed with factor 1.
  void Reset();
  static void ResetAttack(SUnitAttack& record);

  // The plan but its attack record, which saves apart.
  void Save(CSave& stream) const;
  // The direction only from version 72. 0 on a bad list or a short stream.
  int Load(CSave& stream);
};

// A worn item whose spell is cast again and again.
struct SContSpellInfo {
  CSmartPtr<CItem> item;
  int32_t countdown = 0;
  uint8_t seen = 0;  // scratch while the list is rebuilt; not saved
};

// The alarm acknowledgements of a unit.
struct SUnitAlarmState {
  int32_t heard = 0;
  int32_t requested = 0;
  int32_t acknowledged = 0;
  int32_t countdown = 0;

  // requested := max(requested, level); answers the previous request.
  int32_t Raise(int32_t level);
  void Clear() { heard = requested = acknowledged = countdown = 0; }
  void Save(CSave& stream) const;
  int Load(CSave& stream);
  // The log text of an acknowledged level, and its phrase event (-1 none).
  static const char* LevelText(int32_t level);
  static int32_t LevelPhraseEvent(int32_t level);
};

// Bytes left to read in a stream.
uint32_t BytesLeft(CSave& stream);
