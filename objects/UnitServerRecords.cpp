/*
 * Clears, fills, saves and loads the records that describe what a unit is doing: its command, its
 * animation queue, its planned strike and its alarm level. A Load reads fields in the order the
 * matching Save writes them, so the two must change together. Fields that need stream version 72
 * come last in their record behind a version check, which keeps older streams readable. Loads
 * answer 1 or 0 and leave the reaction to the caller; the strike plan's Load passes on a refusal
 * by its animation list.
 */
#include "objects/UnitServerRecords.h"

#include <algorithm>

#include "foundation/Save.h"
#include "rules/Item.h"

uint32_t BytesLeft(CSave& stream) {
  const uint32_t size = stream.GetSize();
  const uint32_t position = stream.GetPosition();
  // A position at or past the end answers 0; a plain unsigned subtraction would wrap to a huge
  // count.
  return position < size ? size - position : 0;
}

// ---------------------------------------------------------------------------
// SUnitCommand

void SUnitCommand::Clear() {
  // param and point are left as they were, so a cleared command can still hold old ones.
  state = kCmdNone;
  target.Release();
  atUsePoint = 0;
  value = 0;
  hurry = 0;
}

void SUnitCommand::Set(int32_t kind, int32_t parameter, CMapObject* object, const Vec3& at, int32_t commandValue,
                       uint8_t hurryFlag) {
  // Resets atUsePoint, which has no parameter here and would otherwise carry over from the
  // previous command.
  Clear();
  state = kind;
  param = parameter;
  target = object;
  point = at;
  value = commandValue;
  hurry = hurryFlag;
}

void SUnitCommand::CopyFrom(const SUnitCommand& other) {
  if (this == &other) return;
  state = other.state;
  param = other.param;
  target = other.target.Get();
  point = other.point;
  atUsePoint = other.atUsePoint;
  value = other.value;
  hurry = other.hurry;
}

void SUnitCommand::SetUseTarget(CMapObject* object, int32_t commandValue) {
  Clear();
  // Which action it is stays in param, which neither this method nor Clear writes.
  state = kCmdObjectAction;
  target = object;
  value = commandValue;
}

void SUnitCommand::Save(CSave& stream) const {
  // Without the target the fields take 26 bytes from version 72 on and 25 before, which leaves 4
  // of kSavedSize for the target key.
  stream.Write<int32_t>(state);
  stream.Write<int32_t>(param);
  target.Save(stream);
  stream.Write<float>(point.x);
  stream.Write<float>(point.y);
  stream.Write<float>(point.z);
  stream.Write<int32_t>(value);
  stream.Write<uint8_t>(hurry);
  // The form of the stream's version, as Load reads it.
  if (stream.version >= 72) stream.Write<uint8_t>(atUsePoint);
}

int SUnitCommand::Load(CSave& stream, CWorld* world) {
  Clear();
  // Held in a local until the checks below pass, so state stays kCmdNone meanwhile.
  const int32_t kind = stream.Read<int32_t>();
  param = stream.Read<int32_t>();
  target.Load(stream, world);
  point.x = stream.Read<float>();
  point.y = stream.Read<float>();
  point.z = stream.Read<float>();
  value = stream.Read<int32_t>();
  hurry = stream.Read<uint8_t>();
  // Reading this byte from an older stream would swallow the first byte of whatever follows the
  // command.
  atUsePoint = stream.version >= 72 ? stream.Read<uint8_t>() : 0;
  // Checked after the last field, so a bad kind still leaves the stream just past the command.
  // Clear then drops the target already loaded.
  if (kind < 0 || kind > kLastCommandKind || !stream.ok) {
    Clear();
    return 0;
  }
  state = kind;
  return 1;
}

// ---------------------------------------------------------------------------
// SL0AnimList

void SL0AnimList::Clear() {
  entries.clear();
  startTick = -1;
}

void SL0AnimList::AppendOnce(uint8_t number, int32_t ticks, int32_t mode) {
  SL0Animation entry;
  // loop stays kNone, which lets a following AppendLoop complete this entry instead of adding one.
  entry.first = number;
  entry.duration = ticks;
  entry.mode = mode;
  entries.push_back(entry);
}

void SL0AnimList::AppendLoop(uint8_t number, int32_t mode) {
  // AppendOnce(5, 20) and then AppendLoop(7) give one entry with first 5, loop 7 and duration -1.
  // The 20 ticks are dropped, and the entry keeps its own mode, not the one passed here.
  if (!entries.empty() && entries.back().loop == SL0Animation::kNone) {
    entries.back().loop = number;
    entries.back().duration = -1;
    return;
  }
  SL0Animation entry;
  entry.loop = number;
  entry.duration = -1;
  entry.mode = mode;
  entries.push_back(entry);
}

bool SL0AnimList::DropFinished(int32_t now) {
  bool changed = false;
  while (!entries.empty()) {
    const SL0Animation head = entries.front();
    // The end tick itself counts as ended. With start 100, durations 20 and 10 and now 125, the
    // first entry goes, the start becomes 120 and the second stays until 130.
    if (head.duration == -1 || now < startTick + head.duration) break;
    // An empty successor continues the head's animations, so the start tick stays and the
    // durations add up: 20 and 10 from tick 100 become one entry of 30, still ending at 130.
    if (entries.size() > 1 && entries[1].IsEmpty()) {
      SL0Animation& next = entries[1];
      next.first = head.first;
      next.loop = head.loop;
      // An entry that lasts until replaced keeps doing so.
      if (next.duration != -1) next.duration += head.duration;
      if (next.mode == 1) {
        // Moves the start by the ticks overrun, at most one head duration. In the same example at
        // tick 125 the overrun is 5, so the start becomes 105 and the elapsed time is 20, exactly
        // where the head ended.
        const int32_t over = std::min(head.duration, now - startTick - head.duration);
        if (over > 0) startTick += over;
      }
    } else {
      startTick += head.duration;
    }
    entries.erase(entries.begin());
    changed = true;
  }
  return changed;
}

bool SL0AnimList::AllFinite() const {
  // An empty list counts as finite.
  return std::none_of(entries.begin(), entries.end(), [](const SL0Animation& e) { return e.duration == -1; });
}

void SL0AnimList::SaveEntries(CSave& stream) const {
  stream.Write<int32_t>(int32_t(entries.size()));
  for (const SL0Animation& e : entries) {
    stream.Write<uint8_t>(e.first);
    stream.Write<uint8_t>(e.loop);
    stream.Write<uint8_t>(e.flag);
    stream.Write<uint8_t>(e.spare);
    stream.Write<int32_t>(e.duration);
    stream.Write<int32_t>(e.mode);
  }
}

int SL0AnimList::LoadEntries(CSave& stream) {
  entries.clear();
  const int32_t count = stream.Read<int32_t>();
  // Tested before the resize, so a corrupt count cannot cause a huge allocation. A saved entry
  // takes 12 bytes, the same as sizeof, so 1000 entries need 12000 bytes left; the 64-bit product
  // cannot overflow.
  if (!stream.ok || count < 0 || count > kMaxSaved || uint64_t(count) * sizeof(SL0Animation) > BytesLeft(stream))
    return 0;
  entries.resize(size_t(count));
  for (SL0Animation& e : entries) {
    e.first = stream.Read<uint8_t>();
    e.loop = stream.Read<uint8_t>();
    e.flag = stream.Read<uint8_t>();
    e.spare = stream.Read<uint8_t>();
    e.duration = stream.Read<int32_t>();
    e.mode = stream.Read<int32_t>();
  }
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// SUnitStrikePlan

void SUnitStrikePlan::ResetAttack(SUnitAttack& record) {
  record = SUnitAttack{};
  record.factor = 1.0f;
}

void SUnitStrikePlan::Reset() {
  animation.Clear();
  strikeTick = 0;
  hitTick = 0;
  targetId = -1;
  // A squared distance close to the largest float (about 3.4e38), so in effect no limit until a
  // plan sets one.
  planRadius = 1e38f;
  useFlag = 0;
  bodyPart = 1;
  calledShot = 0;
  spellSkill = 8;
  direction = {0, 0, 0};
  ResetAttack(attack);
}

void SUnitStrikePlan::Save(CSave& stream) const {
  animation.SaveEntries(stream);
  stream.Write<int32_t>(animation.startTick);
  stream.Write<int32_t>(strikeTick);
  stream.Write<int32_t>(hitTick);
  stream.Write<int32_t>(targetId);
  stream.Write<int32_t>(bodyPart);
  stream.Write<float>(planRadius);
  stream.Write<uint8_t>(useFlag);
  stream.Write<uint8_t>(calledShot);
  stream.Write<int32_t>(spellSkill);
  // Anything written below this return is absent from older streams, so fields common to both
  // forms must go above it.
  if (stream.version < 72) return;
  stream.Write<float>(direction.x);
  stream.Write<float>(direction.y);
  stream.Write<float>(direction.z);
}

int SUnitStrikePlan::Load(CSave& stream) {
  // On a refused list the other fields keep their former values.
  if (!animation.LoadEntries(stream)) return 0;
  animation.startTick = stream.Read<int32_t>();
  strikeTick = stream.Read<int32_t>();
  hitTick = stream.Read<int32_t>();
  targetId = stream.Read<int32_t>();
  bodyPart = stream.Read<int32_t>();
  planRadius = stream.Read<float>();
  useFlag = stream.Read<uint8_t>();
  calledShot = stream.Read<uint8_t>();
  spellSkill = stream.Read<int32_t>();
  // An older stream has no direction, and without this the former one would survive the load.
  direction = {0, 0, 0};
  if (stream.version >= 72) {
    direction.x = stream.Read<float>();
    direction.y = stream.Read<float>();
    direction.z = stream.Read<float>();
  }
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// SUnitAlarmState

int32_t SUnitAlarmState::Raise(int32_t level) {
  const int32_t previous = requested;
  // A request can rise but not fall here: from 3, Raise(5) answers 3 and stores 5, then Raise(2)
  // answers 5 and keeps 5.
  requested = std::max(requested, level);
  return previous;
}

void SUnitAlarmState::Save(CSave& stream) const {
  stream.Write<int32_t>(heard);
  stream.Write<int32_t>(requested);
  stream.Write<int32_t>(acknowledged);
  stream.Write<int32_t>(countdown);
}

int SUnitAlarmState::Load(CSave& stream) {
  // Levels are not range-checked on loading; LevelText and LevelPhraseEvent catch odd ones in
  // their default cases.
  heard = stream.Read<int32_t>();
  requested = stream.Read<int32_t>();
  acknowledged = stream.Read<int32_t>();
  countdown = stream.Read<int32_t>();
  return stream.ok ? 1 : 0;
}

const char* SUnitAlarmState::LevelText(int32_t level) {
  switch (level) {
    case 1:
    case 2: return "idleSound = AAn4XyU";
    case 3: return "back from Suspection";
    case 4: return "back from Aggression";
    case 5: return "to Suspection";
    case 6: return "to Aggression";
    case 7: return "to Alarm!";
    case 8: return "ALARM ALARM ALARM";
    case 9: return "poluchi gadina";
    default: return "error... :)";
  }
}

int32_t SUnitAlarmState::LevelPhraseEvent(int32_t level) {
  switch (level) {
    case 1: return 49;
    case 2: return 50;
    case 5: return 47;
    case 6: return 46;
    case 9: return 48;
    // Levels 3, 4, 7 and 8 have a log text but no phrase, so they end here too.
    default: return -1;
  }
}
