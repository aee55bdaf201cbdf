/*
 * Writes a zone's terrain and object files, leaving the terrain writer's defaults in place, so the
 * ground is level at height 0.
 */
#include "tools/ZoneFiles.h"

#include "platform/Files.h"
#include "tools/MobWriter.h"
#include "tools/TerrainWriter.h"

bool WriteFlatZoneFiles(const std::string& folder, const std::string& name, int sections) {
  plat::MakeFolder(folder + "maps");
  CTerrainWriter terrain;
  terrain.base = name;
  terrain.sectionsX = terrain.sectionsY = sections;
  SMobContent content;
  // The object file is tried only once the terrain is written.
  return terrain.WriteFile(folder + "maps/" + name + ".mpr") && WriteMobFile(folder + "maps/" + name + ".mob", content);
}

bool WriteMainMenuZone(const std::string& folder) { return WriteFlatZoneFiles(folder, "ZoneMainMenuNew"); }
