#pragma once
// Writers of the figure data the objects read before anything is drawn: the
// skeleton link lists (".lnk") and the animation tables (".adb", in the layout
// of objects/AdbLayout.h that the objects read in place).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A skeleton: a uint32 count, then per link the node name and its parent's
// name, each a uint32 byte length and the bytes (an empty parent: a root).
std::vector<uint8_t> BuildSkeletonLinks(const std::vector<std::pair<std::string, std::string>>& links);

// One animation record: its name (at most 20 bytes, cut there), its flags
// word (bits 0-14 wanted bits, 15-17 group, 18-21 kind, 22-29 index, 30-31
// class) and its chance (0-100). The record's other bytes stay 0.
struct SAdbRecordDesc {
  std::string name;
  uint32_t flags = 0;
  int32_t chance = 100;
};
// The flags word of a record from its parts.
uint32_t AdbFlags(uint32_t kind, uint32_t index, uint32_t cls = 0, uint32_t group = 0, uint32_t bits = 0);
// An .adb table: the header with the three values, then the records.
std::vector<uint8_t> BuildAdbTable(const std::vector<SAdbRecordDesc>& records, float a = 0, float b = 0, float c = 0);
