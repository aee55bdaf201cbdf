#pragma once
// Writes zone map-object files (.mob) for fixtures and the sample content:
// a first chunk (kMobContentChunk) with the world settings, the side table,
// the side switch, the zone script in plain and the records, each written by
// its own Write; then, when given, the AI graph and a briefing script as
// further top-level chunks. Scripts are never scrambled. The file is written
// under a new name and renamed over the old one only when complete.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/MEObjectsLoader.h"

// The leaf ids inside the settings and the sides containers (the reader
// takes the leaves in order, whatever their ids).
enum EMobLeaf : uint32_t {
  kMobLeafWindDirection = 0xABD1,
  kMobLeafWindForce = 0xABD2,
  kMobLeafHour = 0xABD3,
  kMobLeafUnusedA = 0xABD4,
  kMobLeafUnusedB = 0xABD5,
  kMobLeafSideTable = 0xDDDDDDD2,
  kMobLeafSideNames = 0xDDDDDDD3,
};

struct SMobContent {
  SZoneSettings settings = {true, {1, 0, 0}, 0.0f, 12.0f, {0.2f, 0.6f}};
  SSideTable sides;
  int applySides = 1;  // 0xC000; 0 writes 0xD000
  CString script;      // the first chunk's plain script
  // Written in order by their own Write; not owned. A unit record's logic
  // homes become its position as it is written.
  std::vector<CMEBasicObject*> records;
  std::vector<uint8_t> graph;  // 0x31415926, when not empty
  CString briefingScript;      // 0xA000 { 0xACCEECCA }, when not empty
};

// False when the file could not be written (the old file is then untouched).
bool WriteMobFile(const std::string& path, SMobContent& content);
