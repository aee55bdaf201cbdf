#pragma once
// The records of a zone's terrain archive: one ".MP" header entry with its
// material, tile and pair tables, and one ".SEC" entry per 32 x 32-unit
// section. The AI map, the client terrain and the terrain writer all read and
// write them through this file, so that they cannot drift apart.
//
// .MP entry (little-endian, 38 bytes, then the tables):
//   0 uint32 magic 0xCE4AF672     4 float maxHeight (world height of 65534)
//   8 int32 sectionsX            12 int32 sectionsY
//  16 int32 texture pages        20 int32 texture size (terrain renderer)
//  24 int32 tileCount            28 int32 tile size (terrain renderer)
//  32 uint16 materialCount       34 uint32 pairCount (unaligned)
//  38 materialCount x 44-byte material records (int32 type first),
//     tileCount x uint32 tile entries (low byte: the ground kind),
//     pairCount x uint32 pair entries (two uint16)
// .SEC entry: uint32 magic 0xCF4BF774, uint8 flags (bit 0 liquid layer; bit 0
//   or 1 second tile table), 33 x 33 ground vertices of 8 bytes (int8 dx,
//   int8 dy, uint16 height, uint32 packed normal), with liquid 33 x 33 liquid
//   vertices, 16 x 16 uint16 ground tiles, with bit 0 or 1 16 x 16 uint16
//   second tiles, with liquid 16 x 16 uint16 liquid materials.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kTerrainMagic = 0xCE4AF672;
constexpr uint32_t kTerrainSectionMagic = 0xCF4BF774;
constexpr size_t kTerrainHeaderSize = 38;
constexpr size_t kTerrainMaterialSize = 44;
// A section is 32 x 32 units with 33 x 33 vertices and 16 x 16 tiles of 2 x 2 units.
constexpr int kSectionUnits = 32;
constexpr int kSectionVertexSide = 33;
constexpr int kSectionTileSide = 16;
constexpr size_t kSectionVertexSize = 8;
constexpr size_t kSectionVertexBlock = kSectionVertexSide * kSectionVertexSide * kSectionVertexSize;  // 8712
constexpr size_t kSectionTileBlock = kSectionTileSide * kSectionTileSide * 2;                         // 512
constexpr size_t kSectionHeaderSize = 5;
// Ground tile indices use bits 0-13 (page x 64 + tile within the page).
constexpr uint16_t kTerrainTileIndexMask = 0x3FFF;
constexpr uint16_t kTerrainNoTile = 0xFFFF;
constexpr int kTerrainTilesPerPage = 64;
// Sections per axis that a terrain may have.
constexpr int kTerrainMaxSections = 32;
// A vertex height v stands for v x maxHeight / 65534 world units.
constexpr uint16_t kTerrainMaxHeightValue = 65534;
constexpr float kTerrainHeightUnit = 1.5259255e-5f;

struct STerrainHeader {
  uint32_t magic = kTerrainMagic;
  float maxHeight = 0;
  int32_t sectionsX = 0;
  int32_t sectionsY = 0;
  int32_t pageCount = 0;
  int32_t textureSize = 0;
  int32_t tileCount = 0;
  int32_t tileSize = 0;
  uint16_t materialCount = 0;
  uint32_t pairCount = 0;

  // The entry size that this header announces.
  uint64_t EntrySize() const;
  size_t MaterialsOffset() const { return kTerrainHeaderSize; }
  size_t TilesOffset() const { return kTerrainHeaderSize + kTerrainMaterialSize * materialCount; }
  size_t PairsOffset() const { return TilesOffset() + 4 * size_t(tileCount); }
};

// Decodes and checks an .MP entry: false when it is shorter than its header,
// has another magic, or its size is not exactly what the header announces;
// also when maxHeight is not a positive finite number, a section count lies
// outside 1-32 or tileCount is negative (such a header would make the grids
// unbounded or the heights meaningless).
bool ReadTerrainHeader(const uint8_t* data, size_t size, STerrainHeader& out);
void WriteTerrainHeader(const STerrainHeader& header, uint8_t out[kTerrainHeaderSize]);

// The bytes of a section with these flags: 9229, 9741 or 18965.
size_t TerrainSectionSize(uint8_t flags);

// A checked view of one section entry.
class CTerrainSection {
 public:
  // False when the entry is shorter than 5 bytes, has another magic or its
  // size does not match its flags.
  bool Attach(const uint8_t* data, size_t size);

  uint8_t Flags() const { return m_Flags; }
  bool HasLiquid() const { return (m_Flags & 1) != 0; }
  bool HasSecondTiles() const { return (m_Flags & 3) != 0; }

  // Vertex (i, j) of the ground (liquid false) or liquid layer, 0 <= i, j < 33.
  uint16_t Height(bool liquid, int i, int j) const;
  int8_t OffsetX(bool liquid, int i, int j) const;
  int8_t OffsetY(bool liquid, int i, int j) const;
  uint32_t Normal(bool liquid, int i, int j) const;
  // Tile (tx, ty), 0 <= tx, ty < 16.
  uint16_t GroundTile(int tx, int ty) const;
  uint16_t SecondTile(int tx, int ty) const;
  uint16_t LiquidMaterial(int tx, int ty) const;

 private:
  const uint8_t* Vertex(bool liquid, int i, int j) const;
  uint16_t TableValue(size_t offset, int tx, int ty) const;

  const uint8_t* m_Data = nullptr;
  uint8_t m_Flags = 0;
  size_t m_GroundTiles = 0, m_SecondTiles = 0, m_LiquidMaterials = 0;
};

// World height of a vertex value: value x maxHeight x (1 / 65534), in floats.
inline float TerrainVertexHeight(uint16_t value, float maxHeight) {
  return float(value) * maxHeight * kTerrainHeightUnit;
}

// The client terrain's height of a vertex value: value x maxHeight / 65535.
// (The AI map keeps its own divisor above; the writer quantises heights so
// that both agree within maxHeight / 65535.)
inline float TerrainClientHeight(uint16_t value, float maxHeight) { return float(value) * maxHeight / 65535.0f; }

// "<base><x><y>.SEC" with x and y as three digits.
std::string TerrainSectionName(const std::string& base, int sx, int sy);
// An entry name up to its first dot.
std::string TerrainBaseName(const std::string& entryName);

// The packed normal of a vertex: nz = (w >> 22) x 0.001,
// nx = (((w >> 11) & 0x7FF) - 1000) x 0.001, ny = ((w & 0x7FF) - 1000) x 0.001.
void UnpackTerrainNormal(uint32_t w, float& nx, float& ny, float& nz);
// The nearest packed form of a normal (components clamped to what the fields hold).
uint32_t PackTerrainNormal(float nx, float ny, float nz);
