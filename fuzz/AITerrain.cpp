// Zone terrain archives from outside, built from the bytes by the archive
// writer and loaded into an AI map with fatal errors captured: every input
// ends in a loaded map, a missing archive or a fatal error with a message,
// never a crash, hang or unbounded allocation.
// Input: uint16 length L, then L bytes of the ".MP" entry; then a flags byte
// and an int8 size change for a writer-made section, and bytes XORed into
// that section from its start. Every section the header declares gets it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ai/AIMap.h"
#include "environment/TerrainArchive.h"
#include "foundation/FatalError.h"
#include "fuzz/AIFuzzFixture.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/TerrainFuzzInput.h"

#include "tools/ResWriter.h"
#include "tools/TerrainWriter.h"

namespace {

// The terrain every input's sections are made from.
CTerrainWriter FuzzTerrain(uint8_t flags) {
  CTerrainWriter writer;
  writer.base = "fz";
  writer.materialTypes = {2, 3};
  writer.ground = [](int x, int y) { return float((x * 7 + y * 3) % 20); };
  writer.liquid = [](int x, int) { return float(x % 23); };
  writer.groundTile = [](int tx, int ty) { return uint16_t(tx * 5 + ty * 1000); };
  writer.secondTile = [](int tx, int) { return tx % 3 ? uint16_t(tx * 9) : kTerrainNoTile; };
  writer.liquidMaterial = [](int tx, int ty) { return uint16_t((tx + ty) % 4); };
  writer.sectionFlags = [flags](int, int) { return uint8_t(flags); };
  return writer;
}

}  // namespace

// Headers of one and of 2 x 2 sections, with and without liquid, as the
// terrain writer builds them; the sections stay unchanged.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (int32_t sections : {1, 2})
    for (uint8_t flags : {0, 1}) {
      CTerrainWriter writer = FuzzTerrain(flags);
      writer.sectionsX = writer.sectionsY = sections;
      const std::vector<uint8_t> header = writer.BuildHeader();
      std::vector<uint8_t> input{uint8_t(header.size()), uint8_t(header.size() >> 8)};
      input.insert(input.end(), header.begin(), header.end());
      input.push_back(flags);
      input.push_back(0);
      seeds.Add("terrain", std::move(input));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AIFuzzFolder();
  STerrainFuzzInput in;
  if (!ReadTerrainFuzzInput(data, size, in)) return 0;
  const std::vector<uint8_t>& header = in.header;
  const uint8_t flags = in.flags;
  const int8_t change = in.change;
  const int sectionsX = in.sectionsX, sectionsY = in.sectionsY;
  size_t at = in.at;
  const CTerrainWriter writer = FuzzTerrain(flags);
  std::vector<uint8_t> section = writer.BuildSection(0, 0);
  section[4] = flags;  // the whole byte, not only bits 0-1
  section.resize(size_t(std::max<int>(0, int(section.size()) + change)), 0);
  for (size_t k = 0; at + k < size && k < section.size(); ++k) section[k] ^= data[at + k];

  CResWriter res;
  res.Add("fz.MP", header.data(), header.size());
  for (int sy = 0; sy < sectionsY; ++sy)
    for (int sx = 0; sx < sectionsX; ++sx) res.Add(TerrainSectionName("fz", sx, sy), section.data(), section.size());
  const std::vector<uint8_t> image = res.Build();
  CFatalErrorCapture capture;
  CAIMap map;
  try {
    if (map.LoadImage(image.data(), image.size(), "fuzz") != 1) abort();
    // A loaded map answers its queries.
    for (float p : {0.0f, 7.3f, 15.9f, 31.99f}) {
      map.GetHeight({p, p, 0});
      map.GetLineFactor({p, 1, 2}, {31 - p, 30, 1});
      map.IsPassable(3, {p, 31 - p, 0});
    }
    FuzzAccepted("terrain");
  } catch (const SFatalErrorRaised&) {
  }
  return 0;
}
