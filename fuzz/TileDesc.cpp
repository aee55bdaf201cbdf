// Tile descriptions from outside: any image as "tileDesc.reg" of the AI
// information archive, read by the AI map's load. Every input ends in a
// loaded map (with defaults where the image says nothing usable) or the
// fatal error of an unreadable image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ai/AIMap.h"
#include "foundation/FatalError.h"
#include "fuzz/AIFuzzFixture.h"
#include "fuzz/FuzzSeeds.h"

#include "tools/ResWriter.h"
#include "tools/TerrainWriter.h"

// The sample tile descriptions, as the AI information writer builds them.
void FuzzSeeds(CFuzzSeeds& seeds) { seeds.Add("tiles", CAIInfoWriter::Sample().BuildTileDesc()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::vector<uint8_t> terrain = [] {
    CTerrainWriter w;
    w.base = "t";
    w.groundTile = [](int tx, int) { return uint16_t(tx % 16); };
    w.tileKinds.clear();
    for (int i = 0; i < 64; ++i) w.tileKinds.push_back(uint8_t(i));
    return w.Build();
  }();
  const plat::TempFolder& folder = AIFuzzFolder();
  CResWriter res;
  res.Add("tileDesc.reg", data, size);
  const std::vector<uint8_t> normals(4096);
  res.Add("normal.dat", normals.data(), normals.size());
  if (!res.WriteFile(folder / "aiinfo.res")) abort();
  CFatalErrorCapture capture;
  CAIMap map;
  try {
    if (map.LoadImage(terrain.data(), terrain.size(), "t") != 1) abort();
    for (int k = 0; k < 16; ++k)
      if (map.TileKind(k).name[255] != 0) abort();
    FuzzAccepted("tiles");
  } catch (const SFatalErrorRaised&) {
  }
  return 0;
}
