#pragma once
// The layout of a figure's .adb table (the animation records of a figure),
// shared by the reader (objects/Object3D.h) and the writer of the tools
// (tools/FigureFiles.h), so that the two cannot drift. All values little-endian.
//
// Header, 44 bytes: int32 at 0 (not read), int32 record count at 4, bytes
// 8-31 zero, three floats at 32, 36 and 40 (the speed factor's a, b and c).
// Records of 88 bytes follow: the name (zero-terminated within 20 bytes) at
// 0, the flags word at 20, bytes 24-27 zero, the chance (0-100) at 28, bytes
// 32-87 zero (the figure's own animation data, which the game reads from the
// figures).
//
// Flags: bits 0-14 a set of wanted bits (weapons), bits 15-17 a group (1 the
// hold stance), bits 18-21 a kind, bits 22-29 an index, bits 30-31 a class.
#include <cstdint>

namespace adb {

constexpr uint32_t kHeaderSize = 44;
constexpr uint32_t kCountAt = 4;
constexpr uint32_t kValuesAt = 32;
constexpr uint32_t kRecordSize = 88;
constexpr uint32_t kNameSize = 20;
constexpr uint32_t kFlagsAt = 20;
constexpr uint32_t kChanceAt = 28;

constexpr uint32_t kWantedMask = 0x7FFF;
constexpr int kGroupShift = 15;
constexpr int kKindShift = 18;
constexpr int kIndexShift = 22;
constexpr int kClassShift = 30;

}  // namespace adb
