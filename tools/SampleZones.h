#pragma once
// The sample's zones as described in tools/sample/zones.txt: each becomes a
// terrain archive (maps\NAME.mpr), an object file (maps\NAME.mob) and the
// region graph the engine builds from them (maps\NAME.grp).
#include <cstdint>
#include <map>
#include <string>

#include "tools/TerrainWriter.h"
#include <utility>
#include <vector>

#include "foundation/Vector.h"
#include "tools/TerrainWriter.h"

struct SSampleObject {
  int line = 0;
  std::string kind;  // tree, building, stone, stuff, trap, torch, lever, unit
  int32_t id = -1;
  float x = 0, y = 0;
  std::string prototype;  // units
  std::map<std::string, std::string> keys;
};

struct SSampleZone {
  int line = 0;
  std::string name;
  std::string style;
  int32_t sectionsX = 1, sectionsY = 1;
  bool hasSettings = false;
  Vec3 windDirection = {0, 0, 0};
  float windForce = 0;
  float hour = 0;
  CTerrainWriter::SPond pond;  // radius 0: none
  std::vector<std::pair<int32_t, int32_t>> hostile;
  std::vector<SSampleObject> objects;
  std::string script;
  std::string briefingScript;  // a briefing zone's script, which it loads apart from the objects
};

// Reads the zone description; false with a message naming the line.
bool ReadSampleZones(const char* text, std::vector<SSampleZone>& zones, std::string* error);

// Writes the zone's three files into the maps folder (with a trailing
// separator). The region graph needs the AI information archive in the
// resources folder. Unit kinds come from the sample's unit database.
bool WriteSampleZone(const SSampleZone& zone, const std::string& mapsFolder, const std::string& resourcesFolder,
                     std::string* error);
