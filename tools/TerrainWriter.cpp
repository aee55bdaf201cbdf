/*
 * Builds a terrain archive from functions of position: callbacks give heights, tiles and liquid,
 * and Sample fills them in for three ready-made landscapes. Fill adds a header entry and then one
 * entry per section, calling the callbacks with coordinates that run across the whole map. The
 * section flags decide which tables follow the ground vertices, so flags and tables must agree for
 * a reader to find its way.
 */
#include "tools/TerrainWriter.h"

#include <algorithm>
#include <cmath>

#include "platform/Crt.h"
#include "tools/ByteWriter.h"
#include "tools/ResWriter.h"

bool CTerrainWriter::Sample(const std::string& style, const std::string& base, int sx, int sy, CTerrainWriter& out,
                            const SPond* pond) {
  if (style != "flat" && style != "hills" && style != "lake") return false;
  CTerrainWriter w;
  w.base = base;
  w.sectionsX = sx;
  w.sectionsY = sy;
  w.maxHeight = 40.0f;
  // Kinds of the sample AI information: 0 grass, 2 sand, 4 shallows, 5 scree,
  // 8 rock, 12 floor.
  w.tileKinds = std::vector<uint8_t>(kTerrainTilesPerPage, 0);
  const uint8_t kinds[] = {0, 2, 4, 5, 8, 12};
  // The position here is the tile number the callbacks return: tile 3 is of kind 5, scree.
  for (size_t i = 0; i < sizeof kinds; ++i) w.tileKinds[i] = kinds[i];
  // Returns before the water is worked out, so a pond given with this style has no effect.
  if (style == "flat") {
    w.ground = [](int, int) { return 2.0f; };
    w.groundTile = [](int tx, int ty) { return uint16_t((tx / 8 + ty / 8) % 2 ? 5 : 0); };
    out = w;
    return true;
  }
  const float cx = float(sx) * kSectionUnits / 2, cy = float(sy) * kSectionUnits / 2;
  // The water: the lake in the middle, or a pond where it is asked for.
  SPond water;
  if (style == "lake") water = {cx, cy, std::min(cx, cy) * 0.35f};
  if (pond && pond->radius > 0) water = *pond;
  const float lake = water.radius;
  auto hills = [=](int x, int y) {
    const float fx = float(x), fy = float(y);
    float h = 8.0f + 3.0f * std::sin(fx * 0.11f) * std::cos(fy * 0.07f) + 2.0f * std::sin((fx + fy) * 0.05f);
    // Two steep rocks.
    for (const float r : {0.3f, 0.7f}) {
      const float dx = fx - r * 2 * cx, dy = fy - (1 - r) * 2 * cy;
      if (dx * dx + dy * dy < 9.0f) h += 6.0f;
    }
    if (lake > 0) {
      const float d = std::sqrt((fx - water.x) * (fx - water.x) + (fy - water.y) * (fy - water.y));
      // The hollow is a cone: 5 deep in the middle, 2.5 at half the radius and 0 at the rim, so it
      // meets the hills without a step.
      if (d < lake) h -= 5.0f * (1.0f - d / lake);
    }
    return h;
  };
  // The lake's surface stands at 6.5; a pond's 1.5 under the hills around
  // its middle, so that it fills the inner part of its hollow.
  const float level = style == "lake" || lake <= 0 ? 6.5f : hills(int(water.x), int(water.y)) + 3.5f;
  w.ground = hills;
  w.groundTile = [=](int tx, int ty) {
    // A tile spans two units, so the odd coordinate is its middle: tile 3 is judged at 7.
    const float h = hills(2 * tx + 1, 2 * ty + 1);
    return uint16_t(h > 13.0f ? 4 : h > 10.5f ? 3 : h < std::max(6.5f, level) ? 1 : 0);
  };
  if (lake > 0) {
    w.materialTypes = {0, 2};
    // A pond's water lies only in its hollow: elsewhere in its sections the
    // surface stays under the ground.
    const bool pondOnly = style != "lake";
    w.liquid = [=](int x, int y) {
      if (!pondOnly || std::hypot(float(x) - water.x, float(y) - water.y) < lake) return level;
      return std::min(level, hills(x, y) - 1.0f);
    };
    w.liquidMaterial = [](int, int) { return uint16_t(1); };
    w.secondTile = [=](int tx, int ty) {
      // Shallows lie where the water is less than 1 deep, and also on the dry ground above it;
      // deeper places have no second tile.
      return hills(2 * tx + 1, 2 * ty + 1) > level - 1.0f ? uint16_t(2) : kTerrainNoTile;
    };
    // Only the sections the water reaches carry a liquid layer.
    w.sectionFlags = [=](int x, int y) {
      // Clamping the water's middle to the section gives the section's nearest point; the layer is
      // needed when that point is inside the radius. A section that holds the middle gets distance
      // 0 and so has the layer.
      const float nx = std::clamp(water.x, float(x * kSectionUnits), float((x + 1) * kSectionUnits));
      const float ny = std::clamp(water.y, float(y * kSectionUnits), float((y + 1) * kSectionUnits));
      return uint8_t((nx - water.x) * (nx - water.x) + (ny - water.y) * (ny - water.y) < lake * lake ? 1 : 0);
    };
  }
  out = w;
  return true;
}

uint16_t CTerrainWriter::QuantiseHeight(float height, float maxHeight) {
  const double v = double(height) * kTerrainMaxHeightValue / double(maxHeight);
  // Negated so that NaN also becomes 0; heights above maxHeight stop at the top value. With
  // maxHeight 40, a height of 20 maps to half the range.
  if (!(v > 0)) return 0;
  if (v >= kTerrainMaxHeightValue) return kTerrainMaxHeightValue;
  return uint16_t(plat::RoundToInt(v));
}

std::vector<uint8_t> CTerrainWriter::BuildHeader() const {
  STerrainHeader h;
  h.maxHeight = maxHeight;
  h.sectionsX = sectionsX;
  h.sectionsY = sectionsY;
  h.pageCount = pageCount;
  h.textureSize = textureSize;
  h.tileCount = int32_t(tileKinds.size());
  h.tileSize = tileSize;
  h.materialCount = uint16_t(materialTypes.size());
  h.pairCount = uint32_t(pairs.size());
  CByteWriter w;
  w.Bytes().resize(kTerrainHeaderSize);
  WriteTerrainHeader(h, w.Bytes().data());
  for (size_t m = 0; m < materialTypes.size(); ++m) {
    const size_t start = w.Size();
    w.PutI32(materialTypes[m]);
    if (m < materialLooks.size()) {
      const SMaterialLook& look = materialLooks[m];
      for (float v : {look.r, look.g, look.b, look.transparency, look.colourScale, look.waveRate, look.second})
        w.PutFloat(v);
    }
    // Pads each material to its fixed record size, so one without a look has zeros after its type.
    w.Bytes().resize(start + kTerrainMaterialSize, 0);
  }
  for (uint8_t kind : tileKinds) w.PutU32(kind);
  for (uint32_t pair : pairs) w.PutU32(pair);
  return std::move(w.Bytes());
}

uint8_t CTerrainWriter::FlagsOf(int sx, int sy) const {
  // Only the two low bits pass, as BuildSection tests no others. Without the callback, every
  // section has a liquid layer as soon as liquid is set.
  if (sectionFlags) return sectionFlags(sx, sy) & 3;
  return liquid ? 1 : 0;
}

void CTerrainWriter::PutVertices(std::vector<uint8_t>& out, const HeightFn& height, int sx, int sy, bool ground) const {
  CByteWriter w;
  for (int j = 0; j < kSectionVertexSide; ++j)
    for (int i = 0; i < kSectionVertexSide; ++i) {
      const int x = sx * kSectionUnits + i, y = sy * kSectionUnits + j;
      // The normal from central differences of the height function, so that
      // a vertex shared by two sections gets the same record in both.
      const float gx = (height(x + 1, y) - height(x - 1, y)) * 0.5f;
      const float gy = (height(x, y + 1) - height(x, y - 1)) * 0.5f;
      const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
      // Offsets apply to the ground alone; liquid vertices always get (0, 0).
      const auto offset = ground && groundOffset ? groundOffset(x, y) : std::pair<int8_t, int8_t>{0, 0};
      w.PutU8(uint8_t(offset.first));
      w.PutU8(uint8_t(offset.second));
      w.PutU16(QuantiseHeight(height(x, y), maxHeight));
      w.PutU32(PackTerrainNormal(-gx / len, -gy / len, 1.0f / len));
    }
  out.insert(out.end(), w.Bytes().begin(), w.Bytes().end());
}

std::vector<uint8_t> CTerrainWriter::BuildSection(int sx, int sy) const {
  const uint8_t flags = FlagsOf(sx, sy);
  CByteWriter w;
  w.PutU32(kTerrainSectionMagic);
  w.PutU8(flags);
  PutVertices(w.Bytes(), ground, sx, sy, true);
  // A section marked for liquid while no liquid function is set repeats the ground heights as its
  // surface.
  if (flags & 1) PutVertices(w.Bytes(), liquid ? liquid : ground, sx, sy, false);
  auto putTable = [&](const TileFn& fn) {
    for (int ty = 0; ty < kSectionTileSide; ++ty)
      for (int tx = 0; tx < kSectionTileSide; ++tx)
        w.PutU16(fn(sx * kSectionTileSide + tx, sy * kSectionTileSide + ty));
  };
  putTable(groundTile);
  // Either flag bit brings the second tiles, but only bit 0 brings liquid materials.
  if (flags & 3) putTable(secondTile);
  if (flags & 1) putTable(liquidMaterial);
  return std::move(w.Bytes());
}

bool CTerrainWriter::Fill(CResWriter& res) const {
  // Refused before anything is added, so a bad base leaves the archive as it was; Build then
  // returns no bytes and WriteFile writes no file.
  if (base.empty() || base.find('.') != std::string::npos) return false;
  const std::vector<uint8_t> header = BuildHeader();
  res.Add(base + ".MP", header.data(), header.size());
  for (int sy = 0; sy < sectionsY; ++sy)
    for (int sx = 0; sx < sectionsX; ++sx) {
      const std::vector<uint8_t> section = BuildSection(sx, sy);
      res.Add(TerrainSectionName(base, sx, sy), section.data(), section.size());
    }
  return true;
}

std::vector<uint8_t> CTerrainWriter::Build() const {
  CResWriter res;
  if (!Fill(res)) return {};
  return res.Build();
}

bool CTerrainWriter::WriteFile(const std::string& path) const {
  CResWriter res;
  return Fill(res) && res.WriteFile(path);
}
