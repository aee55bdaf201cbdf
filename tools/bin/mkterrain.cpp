// Writes a sample zone terrain archive.
//   mkterrain OUTPUT.mpr BASE SECTIONS_X SECTIONS_Y [flat|hills|lake]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/TerrainWriter.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr, "usage: mkterrain OUTPUT.mpr BASE SECTIONS_X SECTIONS_Y [flat|hills|lake]\n");
    return 2;
  }
  // atoi gives 0 for text that does not start with a number, and the range check below then
  // refuses it.
  const int sx = std::atoi(argv[3]), sy = std::atoi(argv[4]);
  if (sx < 1 || sx > kTerrainMaxSections || sy < 1 || sy > kTerrainMaxSections) {
    std::fprintf(stderr, "mkterrain: sections run from 1 to %d per axis\n", kTerrainMaxSections);
    return 2;
  }
  const std::string base = argv[2];
  // Checked here so that a bad base gets its own message instead of failing later as a write
  // error.
  if (base.empty() || base.find('.') != std::string::npos) {
    std::fprintf(stderr, "mkterrain: the base name takes no dot: %s\n", argv[2]);
    return 2;
  }
  CTerrainWriter writer;
  // The default style is one Sample knows, so argv[5] was given whenever the message prints.
  if (!CTerrainWriter::Sample(argc == 6 ? argv[5] : "hills", base, sx, sy, writer)) {
    std::fprintf(stderr, "mkterrain: no such style: %s\n", argv[5]);
    return 2;
  }
  if (!writer.WriteFile(argv[1])) {
    std::fprintf(stderr, "mkterrain: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
