#pragma once
// The region graph of a zone as the engine builds it: the zone's terrain
// loaded into an AI map in the zone's order (one lock batch), the graph built
// once the batch closes, and written in the graph data form (the zone's
// ".grp").
#include <cstdint>
#include <string>
#include <vector>

// The AI information archive is read from the resources folder given (with
// a trailing separator). False with a reason when the terrain is missing.
// A damaged terrain or AI information archive is a fatal error, as in the game.
bool BuildZoneGraph(const std::string& terrainPath, const std::string& resourcesFolder, std::vector<uint8_t>& out,
                    std::string* error);
// The same, written to a new file swapped in.
bool WriteZoneGraph(const std::string& terrainPath, const std::string& resourcesFolder, const std::string& graphPath,
                    std::string* error);
