#pragma once
// The layout of a figure's .adb table (the animation records of a figure),
// shared by the readers (objects/Object3D.h, the animation system of
// render/AnimationSystem.h) and the writer of the tools (tools/FigureFiles.h),
// so that they cannot drift. All values little-endian.
//
// Header, 44 bytes: int32 at 0 (not read), int32 record count at 4, bytes
// 8-31 zero, three floats at 32, 36 and 40: the size at morph parameter 0,
// the base size and the size at morph parameter 1 (the root motion scale
// and the walking speed read them).
//
// Records of 88 bytes follow:
//   0  name, zero-terminated within 20 bytes
//  20  uint32 flags word
//  24  zero
//  28  int32 chance (0-100)
//  32  uint32 duration, in animation key intervals (server ticks)
//  36  int32 attack event time (the hit frame), in key intervals
//  40  int32 repeat count (negative: endless)
//  44  float sound event time
//  48  4 x uint8 sound numbers (0 ends the list)
//  52  uint32 bow flags (bit 0: a bow animation)
//  56  4 x float step event times (0 ends the list)
//  72  float bow release time
//  76  float bow reload time
//  80  float ground speed base (0: the unit's default speed factor)
//  84  float blend of the header's first two sizes for the ground speed
//
// Flags: bits 0-14 a set of wanted bits (weapons), bits 15-17 a group (1 the
// hold stance), bits 18-21 a kind, bits 22-29 an index, bits 30-31 a class
// (binary 10 makes the animation loop in the animation system).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/LittleEndian.h"

namespace adb {

constexpr uint32_t kHeaderSize = 44;
constexpr uint32_t kCountAt = 4;
constexpr uint32_t kValuesAt = 32;
constexpr uint32_t kRecordSize = 88;
constexpr uint32_t kNameSize = 20;
constexpr uint32_t kFlagsAt = 20;
constexpr uint32_t kChanceAt = 28;
constexpr uint32_t kDurationAt = 32;
constexpr uint32_t kAttackTimeAt = 36;
constexpr uint32_t kRepeatAt = 40;
constexpr uint32_t kSoundTimeAt = 44;
constexpr uint32_t kSoundsAt = 48;
constexpr uint32_t kBowFlagsAt = 52;
constexpr uint32_t kStepTimesAt = 56;
constexpr uint32_t kBowReleaseAt = 72;
constexpr uint32_t kBowReloadAt = 76;
constexpr uint32_t kGroundSpeedAt = 80;
constexpr uint32_t kBlendAt = 84;
constexpr int kSoundCount = 4;
constexpr int kStepCount = 4;

constexpr uint32_t kWantedMask = 0x7FFF;
constexpr int kGroupShift = 15;
constexpr int kKindShift = 18;
constexpr int kIndexShift = 22;
constexpr int kClassShift = 30;

// Class bits that make an animation loop.
constexpr uint32_t kLoopMask = 0xC0000000u;
constexpr uint32_t kLoopValue = 0x80000000u;

}  // namespace adb

// One record of an .adb table, used in place: a pointer to it is also a
// pointer to the animation's name. Byte-wise, so the table needs no alignment.
struct SADEntry {
  uint8_t bytes[adb::kRecordSize];

  // The name, never read past its 20 bytes (a full field has no terminator).
  std::string_view Name() const {
    size_t n = 0;
    while (n < adb::kNameSize && bytes[n] != 0) ++n;
    return {reinterpret_cast<const char*>(bytes), n};
  }
  uint32_t Flags() const { return FromLittle<uint32_t>(bytes + adb::kFlagsAt); }
  int32_t Chance() const { return FromLittle<int32_t>(bytes + adb::kChanceAt); }
  uint32_t Duration() const { return FromLittle<uint32_t>(bytes + adb::kDurationAt); }
  int32_t AttackTime() const { return FromLittle<int32_t>(bytes + adb::kAttackTimeAt); }
  int32_t RepeatCount() const { return FromLittle<int32_t>(bytes + adb::kRepeatAt); }
  float SoundTime() const { return FromLittle<float>(bytes + adb::kSoundTimeAt); }
  uint8_t Sound(int i) const { return bytes[adb::kSoundsAt + i]; }
  uint32_t BowFlags() const { return FromLittle<uint32_t>(bytes + adb::kBowFlagsAt); }
  float StepTime(int i) const { return FromLittle<float>(bytes + adb::kStepTimesAt + 4 * i); }
  float BowReleaseTime() const { return FromLittle<float>(bytes + adb::kBowReleaseAt); }
  float BowReloadTime() const { return FromLittle<float>(bytes + adb::kBowReloadAt); }
  float GroundSpeedBase() const { return FromLittle<float>(bytes + adb::kGroundSpeedAt); }
  float Blend() const { return FromLittle<float>(bytes + adb::kBlendAt); }
  bool Loops() const { return (Flags() & adb::kLoopMask) == adb::kLoopValue; }
};
static_assert(sizeof(SADEntry) == adb::kRecordSize && alignof(SADEntry) == 1);
