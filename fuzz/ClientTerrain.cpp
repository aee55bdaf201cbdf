// Zone terrain archives from outside, loaded into the client's terrain with
// fatal errors captured, then asked heights, kinds, fades and lights at
// points from the input (numbers, far points and non-numbers alike): every
// input ends in answers, a refused archive or a fatal error with a message,
// never a crash, hang or unbounded allocation.
// Input: uint16 length L, then L bytes of the ".MP" entry; a flags byte and
// an int8 size change for a writer-made section, a uint16 count C of bytes
// XORed into that section from its start, then float pairs of query points.
#include <cstdint>
#include <cstring>
#include <vector>

#include "environment/Terrain.h"
#include "render/Light.h"
#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/TerrainFuzzInput.h"
#include "tools/ResWriter.h"
#include "tools/TerrainWriter.h"

namespace {

CTerrainWriter FuzzTerrain(uint8_t flags) {
  CTerrainWriter w;
  w.base = "fz";
  w.materialTypes = {2, 4};
  w.materialLooks = {{0.2f, 0.3f, 0.4f, 0.5f, 2, 1, 0}, {0.1f, 0.1f, 0.1f, 0, 1, 0.5f, 0}};
  w.tileKinds[3] = 6;
  w.AddAnimatedTile(5, 3);
  w.ground = [](int x, int y) { return float((x * 7 + y * 3) % 20); };
  w.liquid = [](int x, int) { return float(x % 23); };
  w.groundOffset = [](int x, int y) { return std::pair<int8_t, int8_t>{int8_t(x * 13), int8_t(y * 29)}; };
  w.groundTile = [](int tx, int ty) { return uint16_t(tx * 5 + ty * 3); };
  w.secondTile = [](int tx, int) { return tx % 3 ? uint16_t(tx * 9) : kTerrainNoTile; };
  w.liquidMaterial = [](int tx, int ty) { return uint16_t((tx + ty) % 4); };
  w.sectionFlags = [flags](int, int) { return flags; };
  return w;
}

float FloatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  for (int32_t sections : {1, 2})
    for (uint8_t flags : {0, 1, 2}) {
      CTerrainWriter w = FuzzTerrain(flags);
      w.sectionsX = w.sectionsY = sections;
      const std::vector<uint8_t> header = w.BuildHeader();
      std::vector<uint8_t> input{uint8_t(header.size()), uint8_t(header.size() >> 8)};
      input.insert(input.end(), header.begin(), header.end());
      input.insert(input.end(), {flags, 0, 0, 0});
      for (float v : {3.3f, 7.9f, 31.5f, 32.0f, 40.25f, 12.0f}) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        input.insert(input.end(), b, b + 4);
      }
      seeds.Add("terrain", std::move(input));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  STerrainFuzzInput in;
  if (!ReadTerrainFuzzInput(data, size, in)) return 0;
  const std::vector<uint8_t>& header = in.header;
  const uint8_t flags = in.flags;
  const int8_t change = in.change;
  const int sectionsX = in.sectionsX, sectionsY = in.sectionsY;
  size_t at = in.at;
  size_t xors = 0;
  if (at + 1 < size) {
    xors = data[at] | (data[at + 1] << 8);
    at += 2;
  }
  const CTerrainWriter writer = FuzzTerrain(flags & 3);
  std::vector<uint8_t> section = writer.BuildSection(0, 0);
  section[4] = flags;
  section.resize(size_t(std::max<int>(0, int(section.size()) + change)), 0);
  for (size_t k = 0; k < xors && at < size && k < section.size(); ++k) section[k] ^= data[at++];

  CResWriter res;
  res.Add("fz.MP", header.data(), header.size());
  for (int sy = 0; sy < sectionsY; ++sy)
    for (int sx = 0; sx < sectionsX; ++sx) res.Add(TerrainSectionName("fz", sx, sy), section.data(), section.size());
  CFatalErrorCapture capture;
  // The lights outlive the terrain that holds them, also past a fatal error.
  CLight light;
  light.AddRef();
  light.SetRange(5);
  CLight sun;
  sun.AddRef();
  sun.SetDirectional({1, 1, 1}, {0.3f, -0.2f, -0.9f});
  CTerrain terrain;
  terrain.Create();
  try {
    if (terrain.LoadImage(res.Build(), "fuzz", "zediv", 0) != 1) return 0;
    terrain.SetRelightPeriod(3);
    const float colour[4] = {0.2f, 0.2f, 0.2f, 1};
    terrain.SetSunLight(&sun, colour);
    for (int n = 0; n < 16 && at + 8 <= size; ++n, at += 8) {
      const float x = FloatAt(data + at), y = FloatAt(data + at + 4);
      terrain.GetHeight(x, y, n & 1);
      float h, d;
      terrain.GetHeights(x, y, h, d);
      terrain.GetTileMaterialAt(x, y);
      terrain.GetEdgeFade({x, y, 0});
      light.m_Position = {x, y, 2};
      if (n % 4 == 0) terrain.AddLight(&light);
      if (n % 4 == 1) terrain.MoveLight(&light, {y, x, 0});
      terrain.GetSector(int32_t(n % 3), int32_t(n / 8), CSector::kLit, true);
      terrain.Segment();
    }
    for (float p : {0.0f, 7.3f, 32.0f, 63.99f, -1.0f, 1e30f})
      if (terrain.GetHeight(p, p, 0) != terrain.GetHeight(p, p, 0)) abort();  // repeatable
    terrain.RemoveLight(&light);
    terrain.Destroy();
    FuzzAccepted("terrain");
  } catch (const SFatalErrorRaised&) {
  }
  return 0;
}
