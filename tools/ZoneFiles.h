#pragma once
// The files of a flat zone the tools write for the game and for tests: a
// terrain archive "<name>.mpr" of sections x sections flat sections and an
// object file "<name>.mob" without objects (its graph is rebuilt from the map
// when the zone loads), under the maps folder of a work folder.
#include <string>

// The folder path ends with a separator or is empty.
bool WriteFlatZoneFiles(const std::string& folder, const std::string& name, int sections = 1);
// The main-menu zone: "ZoneMainMenuNew" as a flat zone.
bool WriteMainMenuZone(const std::string& folder);
