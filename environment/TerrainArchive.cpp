/*
 * Turns little-endian archive bytes into a checked header or a section view, and packs and unpacks
 * vertex normals. A header is copied into a struct, but a section stays in the caller's buffer:
 * Attach keeps the pointer, the flags and the byte offsets of the tables, and the accessors decode
 * from the buffer on each call. The buffer must therefore outlive the view, and Attach must
 * succeed before a vertex or tile is read. The accessors do not check their indices.
 */
#include "environment/TerrainArchive.h"

#include <cmath>
#include <cstdio>

#include "foundation/LittleEndian.h"
#include "platform/Crt.h"

uint64_t STerrainHeader::EntrySize() const {
  // The sum is 64-bit because 4 x pairCount alone can exceed 32 bits. Two materials, 64 tiles and
  // 3 pairs give 38 + 88 + 256 + 12 = 394.
  return uint64_t(kTerrainHeaderSize) + uint64_t(kTerrainMaterialSize) * materialCount +
         4 * uint64_t(uint32_t(tileCount)) + 4 * uint64_t(pairCount);
}

bool ReadTerrainHeader(const uint8_t* data, size_t size, STerrainHeader& out) {
  if (!data || size < kTerrainHeaderSize) return false;
  // Decoding into a local leaves out unchanged when a check fails.
  STerrainHeader h;
  h.magic = FromLittle<uint32_t>(data);
  h.maxHeight = FromLittle<float>(data + 4);
  h.sectionsX = FromLittle<int32_t>(data + 8);
  h.sectionsY = FromLittle<int32_t>(data + 12);
  h.pageCount = FromLittle<int32_t>(data + 16);
  h.textureSize = FromLittle<int32_t>(data + 20);
  h.tileCount = FromLittle<int32_t>(data + 24);
  h.tileSize = FromLittle<int32_t>(data + 28);
  h.materialCount = FromLittle<uint16_t>(data + 32);
  h.pairCount = FromLittle<uint32_t>(data + 34);
  if (h.magic != kTerrainMagic || h.tileCount < 0 || h.EntrySize() != size) return false;
  if (!std::isfinite(h.maxHeight) || !(h.maxHeight > 0)) return false;
  if (h.sectionsX < 1 || h.sectionsX > kTerrainMaxSections || h.sectionsY < 1 || h.sectionsY > kTerrainMaxSections)
    return false;
  out = h;
  return true;
}

void WriteTerrainHeader(const STerrainHeader& h, uint8_t out[kTerrainHeaderSize]) {
  ToLittle(h.magic, out);
  ToLittle(h.maxHeight, out + 4);
  ToLittle(h.sectionsX, out + 8);
  ToLittle(h.sectionsY, out + 12);
  ToLittle(h.pageCount, out + 16);
  ToLittle(h.textureSize, out + 20);
  ToLittle(h.tileCount, out + 24);
  ToLittle(h.tileSize, out + 28);
  ToLittle(h.materialCount, out + 32);
  ToLittle(h.pairCount, out + 34);
}

size_t TerrainSectionSize(uint8_t flags) {
  size_t size = kSectionHeaderSize + kSectionVertexBlock + kSectionTileBlock;
  // Bit 0 decides first: flags 1 and 3 have the same size, since a liquid section carries the
  // second table anyway.
  if (flags & 1)
    size += kSectionVertexBlock + 2 * kSectionTileBlock;
  else if (flags & 2)
    size += kSectionTileBlock;
  return size;
}

bool CTerrainSection::Attach(const uint8_t* data, size_t size) {
  m_Data = nullptr;
  if (!data || size < kSectionHeaderSize || FromLittle<uint32_t>(data) != kTerrainSectionMagic) return false;
  const uint8_t flags = data[4];
  if (size != TerrainSectionSize(flags)) return false;
  m_Data = data;
  m_Flags = flags;
  // Without liquid the ground tiles start at 5 + 8712 = 8717; with it they start at 17429, the
  // second tiles at 17941 and the liquid materials at 18453.
  size_t at = kSectionHeaderSize + kSectionVertexBlock * ((flags & 1) ? 2 : 1);
  m_GroundTiles = at;
  at += kSectionTileBlock;
  // Offset 0 marks an absent table, which TableValue answers with kTerrainNoTile; the header
  // occupies that offset, so no real table can.
  m_SecondTiles = (flags & 3) ? at : 0;
  if (flags & 3) at += kSectionTileBlock;
  m_LiquidMaterials = (flags & 1) ? at : 0;
  return true;
}

const uint8_t* CTerrainSection::Vertex(bool liquid, int i, int j) const {
  // A liquid vertex asked of a section without liquid falls back to the ground vertex.
  const size_t block = kSectionHeaderSize + (liquid && HasLiquid() ? kSectionVertexBlock : 0);
  return m_Data + block + (size_t(j) * kSectionVertexSide + size_t(i)) * kSectionVertexSize;
}

uint16_t CTerrainSection::Height(bool liquid, int i, int j) const {
  return FromLittle<uint16_t>(Vertex(liquid, i, j) + 2);
}
int8_t CTerrainSection::OffsetX(bool liquid, int i, int j) const { return int8_t(Vertex(liquid, i, j)[0]); }
int8_t CTerrainSection::OffsetY(bool liquid, int i, int j) const { return int8_t(Vertex(liquid, i, j)[1]); }
uint32_t CTerrainSection::Normal(bool liquid, int i, int j) const {
  return FromLittle<uint32_t>(Vertex(liquid, i, j) + 4);
}

uint16_t CTerrainSection::TableValue(size_t offset, int tx, int ty) const {
  if (!offset) return kTerrainNoTile;
  return FromLittle<uint16_t>(m_Data + offset + (size_t(ty) * kSectionTileSide + size_t(tx)) * 2);
}
uint16_t CTerrainSection::GroundTile(int tx, int ty) const { return TableValue(m_GroundTiles, tx, ty); }
uint16_t CTerrainSection::SecondTile(int tx, int ty) const { return TableValue(m_SecondTiles, tx, ty); }
uint16_t CTerrainSection::LiquidMaterial(int tx, int ty) const { return TableValue(m_LiquidMaterials, tx, ty); }

std::string TerrainSectionName(const std::string& base, int sx, int sy) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%3.3i%3.3i", sx, sy);
  return base + digits + ".SEC";
}

// A name without a dot comes back whole, because find then returns npos.
std::string TerrainBaseName(const std::string& entryName) { return entryName.substr(0, entryName.find('.')); }

void UnpackTerrainNormal(uint32_t w, float& nx, float& ny, float& nz) {
  nz = float(w >> 22) * 0.001f;
  nx = float(int32_t((w >> 11) & 0x7FF) - 1000) * 0.001f;
  ny = float(int32_t(w & 0x7FF) - 1000) * 0.001f;
}

uint32_t PackTerrainNormal(float nx, float ny, float nz) {
  // The limits follow from the field widths: 10 bits hold 0 to 1023, and 11 bits hold 0 to 2047,
  // which is -1000 to 1047 after the bias of 1000.
  auto field = [](float v, int lo, int hi) {
    int32_t n = plat::RoundToInt(double(v) * 1000.0);
    if (n == INT32_MIN) n = 0;  // NaN
    return n < lo ? lo : (n > hi ? hi : n);
  };
  return (uint32_t(field(nz, 0, 1023)) << 22) | (uint32_t(field(nx, -1000, 1047) + 1000) << 11) |
         uint32_t(field(ny, -1000, 1047) + 1000);
}
