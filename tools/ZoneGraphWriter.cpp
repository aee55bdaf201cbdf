/*
 * Loads a terrain archive into an AI map, rebuilds its region graph and returns the serialised
 * graph as bytes or writes them to a file.
 */
#include "tools/ZoneGraphWriter.h"

#include "ai/AIMap.h"
#include "foundation/MemorySave.h"
#include "platform/Files.h"
#include "world/WorldBase.h"

bool BuildZoneGraph(const std::string& terrainPath, const std::string& resourcesFolder, std::vector<uint8_t>& out,
                    std::string* error) {
  // The resources path is a global, so it is swapped for the load and put back before either
  // return.
  const CString resources = g_ResourcesPath;
  g_ResourcesPath = resourcesFolder;
  CAIMap map;
  map.BeginLockUpdate();
  const int loaded = map.Load(terrainPath.c_str());
  // The zone's objects join the map here once zone loading places them.
  if (loaded) map.RebuildGraph();
  // The batch is closed after a failed load too.
  map.EndLockUpdate();
  g_ResourcesPath = resources;
  if (!loaded) {
    if (error) *error = "no terrain archive at " + terrainPath;
    return false;
  }
  // The graph is copied into out because the buffer goes away with this local object.
  CMemorySave graph;
  map.WriteGraph(graph);
  out.assign(graph.GetBuffer(), graph.GetBuffer() + graph.GetSize());
  return true;
}

bool WriteZoneGraph(const std::string& terrainPath, const std::string& resourcesFolder, const std::string& graphPath,
                    std::string* error) {
  std::vector<uint8_t> bytes;
  if (!BuildZoneGraph(terrainPath, resourcesFolder, bytes, error)) return false;
  if (plat::WriteWholeFile(graphPath, bytes.data(), bytes.size())) return true;
  if (error) *error = "cannot write " + graphPath;
  return false;
}
