#include "tools/TerrainWriter.h"

#include <cmath>

#include "platform/Crt.h"
#include "tools/ByteWriter.h"
#include "tools/ResWriter.h"

uint16_t CTerrainWriter::QuantiseHeight(float height, float maxHeight) {
  const double v = double(height) * kTerrainMaxHeightValue / double(maxHeight);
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
  for (int32_t type : materialTypes) {
    w.PutI32(type);
    w.Bytes().resize(w.Size() + kTerrainMaterialSize - 4, 0);
  }
  for (uint8_t kind : tileKinds) w.PutU32(kind);
  for (uint32_t pair : pairs) w.PutU32(pair);
  return std::move(w.Bytes());
}

uint8_t CTerrainWriter::FlagsOf(int sx, int sy) const {
  if (sectionFlags) return sectionFlags(sx, sy) & 3;
  return liquid ? 1 : 0;
}

void CTerrainWriter::PutVertices(std::vector<uint8_t>& out, const HeightFn& height, int sx, int sy) const {
  CByteWriter w;
  for (int j = 0; j < kSectionVertexSide; ++j)
    for (int i = 0; i < kSectionVertexSide; ++i) {
      const int x = sx * kSectionUnits + i, y = sy * kSectionUnits + j;
      // The normal from central differences of the height function, so that
      // a vertex shared by two sections gets the same record in both.
      const float gx = (height(x + 1, y) - height(x - 1, y)) * 0.5f;
      const float gy = (height(x, y + 1) - height(x, y - 1)) * 0.5f;
      const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
      w.PutU8(0);
      w.PutU8(0);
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
  PutVertices(w.Bytes(), ground, sx, sy);
  if (flags & 1) PutVertices(w.Bytes(), liquid ? liquid : ground, sx, sy);
  auto putTable = [&](const TileFn& fn) {
    for (int ty = 0; ty < kSectionTileSide; ++ty)
      for (int tx = 0; tx < kSectionTileSide; ++tx)
        w.PutU16(fn(sx * kSectionTileSide + tx, sy * kSectionTileSide + ty));
  };
  putTable(groundTile);
  if (flags & 3) putTable(secondTile);
  if (flags & 1) putTable(liquidMaterial);
  return std::move(w.Bytes());
}

bool CTerrainWriter::Fill(CResWriter& res) const {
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
