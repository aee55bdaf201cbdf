#pragma once
// Writer of zone terrain archives: one ".MP" header entry and a ".SEC" entry
// per section, packed into a resource archive. Heights, liquid and tiles come
// from functions of world position, so that neighbouring sections repeat
// their border vertices exactly.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "environment/TerrainArchive.h"

class CResWriter;

class CTerrainWriter {
 public:
  // World height (units) of the vertex at world (x, y); x, y are whole numbers.
  using HeightFn = std::function<float(int x, int y)>;
  // A 16-bit tile-table value of the tile at global tile (tx, ty) (a tile is
  // 2 x 2 units, so section (sx, sy) holds tiles sx x 16 .. sx x 16 + 15).
  using TileFn = std::function<uint16_t(int tx, int ty)>;
  // Section flags (0-3) of section (sx, sy).
  using FlagsFn = std::function<uint8_t(int sx, int sy)>;

  // The .MP entry's name is base + ".MP"; the base takes no dot.
  std::string base = "terrain";
  float maxHeight = 64.0f;
  int32_t sectionsX = 1;
  int32_t sectionsY = 1;
  int32_t pageCount = 1;
  int32_t textureSize = 256;  // read by the terrain renderer
  int32_t tileSize = 32;
  // Material records: the type comes first; the other 40 bytes stay 0
  // unless a look is given for the material.
  std::vector<int32_t> materialTypes;
  struct SMaterialLook {
    float r = 0, g = 0, b = 0;
    float transparency = 0;
    float colourScale = 0;  // glint = min(scale x colour, 1)
    float waveRate = 0;
    float second = 0;
  };
  std::vector<SMaterialLook> materialLooks;
  // Tile table: one entry per tile index (64 a page by default); the kind
  // goes into the low byte, the other bytes stay 0.
  std::vector<uint8_t> tileKinds = std::vector<uint8_t>(kTerrainTilesPerPage, 0);
  // Animated tiles: tile index in the low 16 bits, frame count in the high.
  std::vector<uint32_t> pairs;
  void AddAnimatedTile(uint16_t tile, uint16_t frames) { pairs.push_back(uint32_t(tile) | uint32_t(frames) << 16); }

  HeightFn ground = [](int, int) { return 0.0f; };
  HeightFn liquid;  // liquid surface; used by sections whose flags have bit 0
  // The signed sub-unit offsets (x, y) of a ground vertex (none: 0, 0).
  using OffsetFn = std::function<std::pair<int8_t, int8_t>(int x, int y)>;
  OffsetFn groundOffset;
  TileFn groundTile = [](int, int) { return uint16_t(0); };
  TileFn secondTile = [](int, int) { return kTerrainNoTile; };
  TileFn liquidMaterial = [](int, int) { return kTerrainNoTile; };
  // Default: bit 0 when a liquid function is set.
  FlagsFn sectionFlags;

  // A sample zone of `sx` x `sy` sections (each at most 32) in a style:
  // "flat" (level ground), "hills" (rolling ground whose tile kinds follow
  // the height) or "lake" (the hills around a lake: liquid of material type
  // 2 in the middle, a second tile table of shallows, a few steep rocks).
  // A pond puts that water, smaller, into the hills where it says. False for
  // another style.
  struct SPond {
    float x = 0, y = 0, radius = 0;  // the hollow's middle and reach, in game units
  };
  static bool Sample(const std::string& style, const std::string& base, int sx, int sy, CTerrainWriter& out,
                     const SPond* pond = nullptr);

  // A height as a vertex value: round(h x 65534 / maxHeight) clamped to
  // 0..65534, so that the AI map (65534) and the client terrain (65535)
  // read heights that differ by less than maxHeight / 65535.
  static uint16_t QuantiseHeight(float height, float maxHeight);

  std::vector<uint8_t> BuildHeader() const;
  std::vector<uint8_t> BuildSection(int sx, int sy) const;
  // The archive image with the header entry and every section entry; empty
  // (and WriteFile false) when the base is empty or holds a dot.
  std::vector<uint8_t> Build() const;
  // New file, then rename.
  bool WriteFile(const std::string& path) const;
  // Adds the header entry and every section entry to an archive being built.
  bool Fill(CResWriter& res) const;

 private:
  void PutVertices(std::vector<uint8_t>& out, const HeightFn& height, int sx, int sy, bool ground) const;
  uint8_t FlagsOf(int sx, int sy) const;
};
