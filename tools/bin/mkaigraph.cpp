// Builds a zone's region graph from its terrain archive as the engine does
// when the zone loads, and writes it as the zone's graph data.
//   mkaigraph TERRAIN.mpr OUTPUT.grp [RESOURCES_FOLDER]
// The resources folder (default "res\") holds aiinfo.res.
#include <cstdio>
#include <string>

#include "tools/ZoneGraphWriter.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: mkaigraph TERRAIN.mpr OUTPUT.grp [RESOURCES_FOLDER]\n");
    return 2;
  }
  std::string resources = argc == 4 ? argv[3] : "res\\";
  if (!resources.empty() && resources.back() != '/' && resources.back() != '\\') resources += '/';
  std::string error;
  if (!WriteZoneGraph(argv[1], resources, argv[2], &error)) {
    std::fprintf(stderr, "mkaigraph: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
