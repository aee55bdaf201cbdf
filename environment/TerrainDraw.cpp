// The terrain's drawing side: the tile lists of a sector, its bounds, the
// levels of detail and their seams, the land and water passes, the tile and
// water animation, and the land laid under a projected shadow.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "environment/Terrain.h"
#include "environment/TerrainArchive.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "platform/Crt.h"
#include "platform/Display.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/ShadowProjector.h"
#include "render/TLPipeline.h"
#include "render/Visualizator.h"
#include "world/WorldBase.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2 * kPi;

int32_t Round(float v) { return plat::RoundToInt(double(v)); }

// One turn of a tile's 3 x 3 coordinate grid: each position (row, column)
// takes the pair of the position a quarter turn on.
void TurnOnce(CTerrain::STileUV& t) {
  // The copy keeps the old pairs readable while positions are overwritten: corner 0 takes the pair
  // of corner 2, which itself takes that of corner 8. The centre, index 4, turns onto itself and
  // is left alone.
  const CTerrain::STileUV old = t;
  auto take = [&](int toRow, int toColumn, int fromRow, int fromColumn) {
    t.u[3 * toRow + toColumn] = old.u[3 * fromRow + fromColumn];
    t.v[3 * toRow + toColumn] = old.v[3 * fromRow + fromColumn];
  };
  take(0, 0, 0, 2);
  take(0, 2, 2, 2);
  take(2, 2, 2, 0);
  take(2, 0, 0, 0);
  take(0, 1, 1, 2);
  take(1, 2, 2, 1);
  take(2, 1, 1, 0);
  take(1, 0, 0, 1);
}

// Triangles of one tile by level of detail, over the tile's gathered
// vertices (level 0: the nine in row order; level 1: rows 0-2 of columns 0
// and 2; level 2: the corners).
struct STriangleList {
  int count;
  uint8_t index[8][3];
};
constexpr STriangleList kLevel0 = {
    8, {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {3, 4, 7}, {3, 7, 6}, {4, 5, 8}, {4, 8, 7}}};
// Leaves out vertex 1, the middle of the tile's row 0 edge, so that this edge runs straight from 0
// to 2. A level 1 neighbour has no vertex there, and using it would open a crack.
constexpr STriangleList kLevel0Row0 = {7,
                                       {{0, 2, 4}, {0, 4, 3}, {2, 5, 4}, {3, 4, 7}, {3, 7, 6}, {4, 5, 8}, {4, 8, 7}}};
// The same for the far edge: vertex 7 is left out and the edge runs straight from 6 to 8.
constexpr STriangleList kLevel0Row15 = {7,
                                        {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {3, 4, 6}, {4, 8, 6}, {4, 5, 8}}};
constexpr STriangleList kLevel1 = {4, {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}}};
// Indices count within kGathered1, so local 2 is corner 3, the middle of column 0. It is left out
// here, and local 3 (corner 5) in the next list, to meet a level 2 neighbour that lacks the middle
// row.
constexpr STriangleList kLevel1Column0 = {3, {{0, 1, 3}, {0, 3, 4}, {3, 5, 4}}};
constexpr STriangleList kLevel1Column15 = {3, {{0, 1, 2}, {1, 5, 2}, {2, 5, 4}}};
constexpr STriangleList kLevel2 = {2, {{0, 1, 3}, {0, 3, 2}}};

// The tile corners each level gathers.
constexpr uint8_t kGathered0[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t kGathered1[6] = {0, 2, 3, 5, 6, 8};
constexpr uint8_t kGathered2[4] = {0, 2, 6, 8};

// Module-wide scratch buffers: they only grow.
std::vector<uint16_t> g_PositionIndices;
std::vector<float> g_Transformed;
std::vector<uint8_t> g_Codes;
std::vector<STLVertex> g_Vertices;
std::vector<uint8_t> g_VertexCodes;
std::vector<uint16_t> g_Indices, g_ClipIndices;
std::vector<int32_t> g_Renumber;
std::vector<CSector*> g_Visible;
std::vector<int8_t> g_Lods;

// Gives room for at least n elements. Growing keeps the earlier contents, which DrawSectorSlot
// needs when it enlarges its vertices before clipping, but may move the storage, so a pointer
// taken earlier from the same vector must be fetched again.
template <class T>
T* Room(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

namespace {

// The seams belong to the sector and the edges to the tile; a stitched list is chosen only when
// both name the same side. A tile cannot lie in row 0 and row 15 at once, so the order of the
// tests does not matter. Level 2 is the coarsest and ignores seams.
const STriangleList& TrianglesOf(int32_t lod, uint8_t edges, uint8_t seams) {
  if (lod == 0) {
    if ((seams & CSector::kSeamLow) && (edges & CSector::kEdgeRow0)) return kLevel0Row0;
    if ((seams & CSector::kSeamHigh) && (edges & CSector::kEdgeRow15)) return kLevel0Row15;
    return kLevel0;
  }
  if (lod == 1) {
    if ((seams & CSector::kSeamLow) && (edges & CSector::kEdgeColumn0)) return kLevel1Column0;
    if ((seams & CSector::kSeamHigh) && (edges & CSector::kEdgeColumn15)) return kLevel1Column15;
    return kLevel1;
  }
  return kLevel2;
}

}  // namespace

// The triangle indices count within the corners that TerrainGatheredCorners gives for the same
// level, so both calls must use one lod. The pointer handed out refers to a constant table and
// stays valid.
int TerrainTileTriangles(int32_t lod, uint8_t edges, uint8_t seams, const uint8_t (**triangles)[3]) {
  const STriangleList& list = TrianglesOf(lod, edges, seams);
  *triangles = list.index;
  return list.count;
}

int TerrainGatheredCorners(int32_t lod, const uint8_t** corners) {
  *corners = lod == 0 ? kGathered0 : lod == 1 ? kGathered1 : kGathered2;
  return lod == 0 ? 9 : lod == 1 ? 6 : 4;
}

// ---------------------------------------------------------------------------
// Texture coordinates and textures

CTerrain::STileUV MakeTerrainTileUV(int32_t tilesPerSide, int32_t tileSize, bool extra, int rotation, int tx, int ty) {
  // e is the share of the texture that one tile spans, and g is an inset that keeps the outer
  // coordinates off the tile's border. With 8 tiles per side and tile size 64, e is 0.125 and g is
  // 0.015625, so us is 0.015625, 0.0625 and 0.109375.
  const float e = 1.0f / float(tilesPerSide);
  const float g = e / float(tileSize) * 8.0f;
  const float us[3] = {g, e / 2, e - g};
  // An extra tile is one tile wide but runs the full height of the texture, so its v goes from g
  // to 1 - g.
  const float vs[3] = {g, extra ? 0.5f : e / 2, extra ? 1.0f - g : e - g};
  CTerrain::STileUV t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      t.u[3 * r + c] = us[c];
      t.v[3 * r + c] = vs[r];
    }
  // The turn comes before the shift to column tx and row ty, so it only permutes coordinates
  // inside the tile's own square. An extra tile already fills the height and gets no shift in v.
  for (int k = 0; k < (rotation & 3); ++k) TurnOnce(t);
  for (int k = 0; k < 9; ++k) {
    t.u[k] += e * float(tx);
    if (!extra) t.v[k] += e * float(ty);
  }
  return t;
}

void CTerrain::BuildTileUV() {
  const int32_t side = m_TilesPerSide;
  // Tile entries are 14 bits, so no table needs more tiles than they reach,
  // and no "L" strip lies past the eighth.
  const int32_t tiles = int32_t(std::min<int64_t>(int64_t(side) * side, kTerrainTileIndexMask + 1));
  const int32_t strips = std::min(side, 8);
  // Each of the four turns gets its own table, so building and animating tiles only look
  // coordinates up. With 8 tiles per side, tile 10 lies in column 10 % 8 = 2 and row 10 / 8 = 1.
  for (int r = 0; r < 4; ++r) {
    m_TileUV[r].resize(size_t(std::max(tiles, 0)));
    for (int32_t k = 0; k < tiles; ++k)
      m_TileUV[r][size_t(k)] = MakeTerrainTileUV(side, m_TileSize, false, r, k % side, k / side);
    m_ExtraUV[r].resize(size_t(std::max(strips, 0)));
    for (int32_t k = 0; k < strips; ++k) m_ExtraUV[r][size_t(k)] = MakeTerrainTileUV(side, m_TileSize, true, r, k, 0);
  }
}

// A tile outside the table yields a shared all-zero grid instead of reading past the end, so
// callers can use the reference without a check.
const CTerrain::STileUV& CTerrain::TileUV(bool extra, int rotation, int tile) const {
  static const STileUV kNone = {};
  const std::vector<STileUV>& table = (extra ? m_ExtraUV : m_TileUV)[rotation & 3];
  return tile >= 0 && size_t(tile) < table.size() ? table[size_t(tile)] : kNone;
}

CTexture* CTerrain::SlotTexture(int32_t slot) const {
  if (slot < 0) return nullptr;
  // Water slots follow the land slots and share their textures through the remainder. With 5
  // textures there are 7 slots per layer, so water slot 9 uses texture 2.
  const size_t index = size_t(slot % (m_TextureCount + 2));
  return index < m_Textures.size() ? m_Textures[index].Get() : nullptr;
}

// ---------------------------------------------------------------------------
// Sector geometry

namespace {

// Where a tile entry's texture lies: its slot (without the water offset),
// whether it is an "L" strip, its tile within the texture and its turn;
// false for a hole.
bool DecodeTile(const CTerrain& terrain, uint16_t id, int32_t& slot, bool& extra, int32_t& tile, uint8_t& rotation) {
  // This test must precede the masking: 0xFFFF would otherwise read as tile 16383 with turn 3.
  if (id == kTerrainNoTile) return false;
  const int64_t index = id & kTerrainTileIndexMask;
  rotation = uint8_t(id >> 14);
  // At least 1, so that the divisions below cannot divide by zero.
  const int64_t perTexture = std::max(terrain.TilesPerTexture(), 1);
  const int64_t pages = int64_t(terrain.TextureCount()) * perTexture;
  if (index >= terrain.TileLimit()) return false;
  if (index < pages) {
    slot = int32_t(index / perTexture);
    tile = int32_t(index % perTexture);
    extra = false;
    return true;
  }
  // Indices past the ordinary pages count strips, eight to a slot. With 3 textures of 64 tiles the
  // pages end at 192: index 130 is tile 2 of slot 2, and index 205 gives k = 13, which is strip 5
  // of slot 4 if TileLimit admits it.
  const int64_t k = index - pages;
  slot = terrain.TextureCount() + int32_t(k / 8);
  tile = int32_t(k % 8);
  extra = true;
  // A strip beyond the texture's side has no entry in the coordinate table and counts as a hole.
  return tile < terrain.TilesPerSide();
}

}  // namespace

// Sorts the tiles by quadrant and texture slot, so that a pass can draw each slot with one
// texture. The corners store the addresses of lit vertices, so those vertices must not move while
// the lists are in use.
void CSector::BuildTileLists() {
  CTerrain& t = *m_Terrain;
  const int32_t slots = t.SlotCount();
  for (auto& quadrant : m_Slots) quadrant.assign(size_t(slots), STileList());
  m_AnimatedTiles.clear();
  // The first 256 ids are the ground tiles and the next 256 the water tiles, so the water layer is
  // read only when both halves are present.
  const bool waterTiles = m_HasWater && m_TileIds.size() >= 512 && !m_WaterMaterials.empty();
  for (int layer = 0; layer < (waterTiles ? 2 : 1); ++layer) {
    const bool water = layer == 1;
    for (int ty = 0; ty < 16; ++ty)
      for (int tx = 0; tx < 16; ++tx) {
        const int at = ty * 16 + tx;
        // A water tile without a water material is not drawn.
        if (water && m_WaterMaterials[size_t(at)] < 0) continue;
        const uint16_t id = m_TileIds[size_t(water ? 256 + at : at)];
        int32_t slot = 0, tile = 0;
        bool extra = false;
        uint8_t rotation = 0;
        if (!DecodeTile(t, id, slot, extra, tile, rotation)) continue;
        if (water) slot += t.TextureCount() + 2;
        // Bit 0 of the quadrant is the x half and bit 1 the y half: tile (9, 3) falls in quadrant
        // 1 and tile (2, 12) in quadrant 2. QuadrantBounds and TransformQuadrants rely on the same
        // numbering.
        const int quadrant = tx / 8 + 2 * (ty / 8);
        STileList& list = m_Slots[size_t(quadrant)][size_t(slot)];
        const uint32_t first = uint32_t(list.corners.size());
        const uint32_t index = id & kTerrainTileIndexMask;
        const int32_t frames = (!extra && index < t.m_TileFrames.size()) ? t.m_TileFrames[index] : 0;
        int32_t frame = 0;
        // A random first frame keeps equal tiles from running in step. The remainder keeps it
        // below frames, and frames are consecutive tiles, so tile + frame picks the coordinates.
        if (frames > 0) frame = int32_t(IsaacNext(t.Random()) % uint32_t(frames));
        const CTerrain::STileUV& uv = t.TileUV(extra, rotation, tile + frame);
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) {
            const int k = 3 * r + c;
            // Neighbouring tiles refer to the same lit vertices along their common border, but
            // each keeps its own texture coordinates. Exactly nine corners are added per entry in
            // edges, which is how DrawSectorSlot finds tile t at 9 x t.
            list.corners.push_back({&Lit(water, 2 * tx + c, 2 * ty + r), uv.u[k], 1.0f - uv.v[k]});
          }
        list.edges.push_back(uint8_t((ty == 0 ? kEdgeRow0 : 0) | (ty == 15 ? kEdgeRow15 : 0) |
                                     (tx == 0 ? kEdgeColumn0 : 0) | (tx == 15 ? kEdgeColumn15 : 0)));
        if (frames > 0) {
          SAnimatedTile a;
          a.quadrant = uint8_t(quadrant);
          a.slot = slot;
          a.first = first;
          a.rotation = rotation;
          a.tile = tile;
          a.frame = frame;
          a.frames = frames;
          // The chance is out of 1000 for each animation step; 1000 skips the random test in
          // Animate altogether.
          a.chance = t.TileKindOf(index) == 14 ? 5 : 1000;
          m_AnimatedTiles.push_back(a);
        }
      }
  }
  RefreshBlocks(false);
  if (m_HasWater) RefreshBlocks(true);
}

void CSector::RefreshBlocks(bool water) {
  const size_t count = m_Positions.size();
  // Four positions share a block of 16 floats: four x, four y, four z, then four w. For 1089
  // positions that makes 273 blocks, with the last position alone in lane 0 of the final one.
  m_Blocks.resize((count + 3) / 4 * 16);
  // Ground positions come first and water positions from kVertices on, so a water refresh leaves
  // the ground lanes as they are.
  const size_t from = water ? size_t(kVertices) : 0, to = water ? count : std::min(count, size_t(kVertices));
  for (size_t p = from; p < to; ++p) {
    float* block = m_Blocks.data() + (p / 4) * 16;
    const size_t lane = p % 4;
    block[lane] = m_Positions[p].x;
    block[4 + lane] = m_Positions[p].y;
    block[8 + lane] = m_Positions[p].z;
    block[12 + lane] = 1.0f;
  }
  // The spare lanes of the last block repeat the last position.
  for (size_t p = count; p % 4 != 0; ++p) {
    // With no positions the loop does not start, so count - 1 cannot wrap around.
    float* block = m_Blocks.data() + (p / 4) * 16;
    const size_t lane = p % 4;
    block[lane] = m_Positions[count - 1].x;
    block[4 + lane] = m_Positions[count - 1].y;
    block[8 + lane] = m_Positions[count - 1].z;
    block[12 + lane] = 1.0f;
  }
}

SBoundingVolume CSector::Bounds() const {
  SBoundingVolume b;
  b.flags = 3;
  // The centre is in world units, while min and max are relative to it. Sector (2, 1) has its
  // centre at x 80, y 48.
  b.centre = {float(m_X * 32 + 16), float(m_Y * 32 + 16), (m_MinZ + m_MaxZ) / 2};
  // The extra unit gives even a flat sector a box with some height: heights 10 to 30 give centre
  // 20 and half height 11.
  const float hz = (m_MaxZ - m_MinZ) / 2 + 1;
  b.min = {-16, -16, -hz};
  b.max = {16, 16, hz};
  b.radius = VectorLength(b.max);
  return b;
}

SBoundingVolume CSector::QuadrantBounds(int quadrant) const {
  // The height range stays that of the whole sector; only x and y shrink to a 16 x 16 quarter, so
  // the radius has to be worked out again.
  SBoundingVolume b = Bounds();
  b.centre.x += (quadrant & 1) ? 8.0f : -8.0f;
  b.centre.y += (quadrant & 2) ? 8.0f : -8.0f;
  b.min.x = b.min.y = -8;
  b.max.x = b.max.y = 8;
  b.radius = VectorLength(b.max);
  return b;
}

// ---------------------------------------------------------------------------
// Animation

void CSector::Animate(int32_t tick) {
  CTerrain& t = *m_Terrain;
  // Tiles change frame on every third tick only.
  if ((t.m_Flags & CTerrain::kTileAnimation) && tick % 3 == 0) {
    for (SAnimatedTile& a : m_AnimatedTiles) {
      // Only frame 0 can wait, so a started sequence runs through to its end. With chance 5 a
      // resting tile starts on 5 of 1000 draws; with chance 1000 the test ends before a random
      // number is taken.
      if (a.frame == 0 && a.chance < 1000 && int32_t(IsaacNext(t.Random()) % 1000) + 1 > a.chance) continue;
      a.frame = (a.frame + 1) % a.frames;
      STileList& list = m_Slots[a.quadrant][size_t(a.slot)];
      const CTerrain::STileUV& uv = t.TileUV(false, a.rotation, a.tile + a.frame);
      for (int k = 0; k < 9; ++k) {
        // Only the texture coordinates change; the corner keeps its vertex pointer, and first
        // stays right as long as the lists are not rebuilt.
        STXVertex& corner = list.corners[a.first + uint32_t(k)];
        corner.u = uv.u[k];
        corner.v = 1.0f - uv.v[k];
      }
    }
  }
  if (!(t.m_Flags & CTerrain::kWaterWaves) || !m_HasWater || t.m_SineTable.size() < 512) return;
  const float* sine = t.m_SineTable.data();
  // A full turn maps to 512 table entries, which is why the table must hold at least 512. The mask
  // wraps both ways: an angle of pi / 2 gives entry 128, and index -1 gives 511.
  auto table = [sine](float angle) { return sine[Round(angle * 256.0f / kPi) & 511]; };
  const float px = t.m_PhaseX, py = t.m_PhaseY;
  const float frames = t.m_World ? float(t.m_World->m_FrameNumber) : float(t.m_Tick);
  const float time = (frames + t.m_StepFraction) * 0.05f;
  const SLVertex3D& origin = Lit(true, 0, 0);
  // The start phase comes from the first vertex's rx and ry; each column then adds px and each row
  // py, so the wave depends on where the sector lies.
  float row = std::fmod(px * origin.rx + py * origin.ry + kTwoPi, kTwoPi);
  int32_t material = -1;
  float phase = 0, height = 0, glint[3] = {0, 0, 0};
  int32_t kind = 0;
  for (int j = 0; j < 33; ++j) {
    float g = row;
    for (int i = 0; i < 33; ++i, g += px) {
      SLVertex3D& w = Lit(true, i, j);
      // Skipped vertices still advance the phase, because g grows in the loop header.
      if (w.material < 0) continue;
      if (w.material != material) {
        material = w.material;
        const STerrainMaterial& m = t.m_Materials[size_t(material)];
        // On a change of material only the difference from the phase already applied is added, to
        // the current row and to the rows after it. Going from a phase of 1.0 to 2.5 adds 1.5, and
        // going back takes 1.5 off again.
        const float shift = std::fmod(t.m_WavePhase * m.waveRate, kTwoPi) - phase;
        phase += shift;
        g += shift;
        row += shift;
        kind = m.kind;
        height = m.waveRate * t.m_WaveAmplitude;
        const float strength = m.waveRate * t.m_WaveStrength * 50.0f;
        glint[0] = strength * m.r;
        glint[1] = strength * m.g;
        glint[2] = strength * m.b;
      }
      const float s = sine[Round((g + t.m_PhaseOffsets[size_t(i + 33 * j)]) * 256.0f / kPi) & 511];
      uint32_t rgb = 0;
      // Only the upper half of the wave glints; below zero the colour stays black. The masks keep
      // each channel within its own byte.
      if (s >= 0)
        rgb = uint32_t(Round(s * glint[0]) & 255) << 16 | uint32_t(Round(s * glint[1]) & 255) << 8 |
              uint32_t(Round(s * glint[2]) & 255);
      // The top byte of the specular colour is kept, since only the three colour channels belong
      // to the wave.
      w.specular = (w.specular & 0xFF000000u) | rgb;
      // Material kind 4 glints but does not move.
      if (kind == 4) continue;
      Vec3& p = m_Positions[Index(true, i, j)];
      // The offsets start from rx, ry and rz each time, so they do not add up from step to step.
      // The result reaches the transform only when RefreshBlocks(true) copies it.
      p.z = w.rz + s * height * 0.25f;
      p.x = w.rx + height * 3 * table(float(i) * kPi / 4 + time);
      p.y = w.ry + height * 3 * table(float(j) * kPi / 4 + time);
    }
    row += py;
  }
}

// ---------------------------------------------------------------------------
// Visible range, levels of detail and the passes

void CTerrain::SetVisibleRange(float x, float y, float radius) {
  // The range starts out empty, with the last index below the first, so input that is refused
  // makes DrawPass and AnimateVisible do nothing.
  m_VisibleX0 = 0, m_VisibleX1 = -1, m_VisibleY0 = 0, m_VisibleY1 = -1;
  if (!m_Loaded || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) return;
  // Far outside the grid the rounding would leave the int range.
  auto clampTo = [](float v, int32_t sectors) {
    const float limit = float(sectors + 1) * 32.0f;
    // Clamping before the rounding keeps the value in int range. In a grid of 8 sectors, x 100
    // with radius 50 selects columns 1 to 4. A view beyond the grid still selects the border
    // sector, and there must be at least one sector for the bounds to be in order.
    return std::clamp(Round(std::clamp(v, -limit, limit)) / 32, 0, sectors - 1);
  };
  m_VisibleX0 = clampTo(x - radius - 0.5f, m_SectorsX);
  m_VisibleX1 = clampTo(x + radius - 0.5f, m_SectorsX);
  m_VisibleY0 = clampTo(y - radius - 0.5f, m_SectorsY);
  m_VisibleY1 = clampTo(y + radius - 0.5f, m_SectorsY);
}

int32_t CTerrain::LodOf(float distance) {
  // A distance equal to a limit already belongs to the coarser level.
  if (distance < g_GameSettings.m_LOD1) return 0;
  if (distance < g_GameSettings.m_LOD2) return 1;
  return 2;
}

// Both passes return 1 on success, also when there is nothing to draw, and 0 when the device or
// processor is missing or a draw call fails.
int CTerrain::DrawLand(CVisualizatorD3D& renderer) { return DrawPass(renderer, false); }
int CTerrain::DrawWater(CVisualizatorD3D& renderer) { return DrawPass(renderer, true); }

namespace {

// The positions of the vertices of a sector's quadrants at its level of
// detail through the geometry processor into the sector's lit vertices; the
// quadrants drawn get their visibility (0 inside, 1 crossing the view).
// Neighbouring quadrants share their border vertices, and the processor
// leaves a crossing quadrant's vertices in clip space but projects an inside
// one's: when any quadrant crosses, every shown quadrant goes through one
// clipping transform, so that no quadrant draws its neighbour's clip-space
// vertices as screen positions.
void TransformQuadrants(CSector& s, const uint8_t views[4], CDXGeometryProcessor& processor) {
  // Level 1 skips odd columns but keeps every row, and level 2 skips odd rows too, matching the
  // corners in kGathered1 and kGathered2. Skipped vertices keep old screen values, which no tile
  // reads at that level.
  const int step = s.m_Lod >= 1 ? 2 : 1, rowStep = s.m_Lod >= 2 ? 2 : 1;
  const bool crossing = std::find(views, views + 4, uint8_t(1)) != views + 4;
  // Room for the worst case: four quadrants, two layers and 17 x 17 vertices each, 2312 in all.
  uint16_t* indices = Room(g_PositionIndices, 4 * 2 * 17 * 17);
  size_t n = 0;
  auto gather = [&](int q) {
    const int i0 = 16 * (q & 1), j0 = 16 * (q >> 1);
    for (int layer = 0; layer < (s.HasWater() ? 2 : 1); ++layer)
      for (int j = j0; j <= j0 + 16; j += rowStep)
        for (int i = i0; i <= i0 + 16; i += step) indices[n++] = uint16_t(CSector::Index(layer == 1, i, j));
  };
  auto transform = [&](const SBoundingVolume* bounds) {
    float* out = Room(g_Transformed, 4 * n);
    uint8_t* codes = Room(g_Codes, n);
    std::fill(codes, codes + n, uint8_t(0));
    const int result = processor.TransformIndexedVertices(s.m_Blocks.data(), int32_t(s.m_Blocks.size() / 16), indices,
                                                          int32_t(n), out, codes, bounds);
    // Nothing is copied for a rejected group, and the callers leave its quadrants at the
    // visibility 2 that DrawPass set beforehand.
    if (result == 2) return result;
    for (size_t k = 0; k < n; ++k) {
      SLVertex3D& v = s.m_Lit[indices[k]];
      v.sx = out[4 * k], v.sy = out[4 * k + 1], v.sz = out[4 * k + 2], v.rhw = out[4 * k + 3];
      v.clip = codes[k];
    }
    return result;
  };
  if (crossing) {
    for (int q = 0; q < 4; ++q)
      if (views[q] != 2) gather(q);
    const int result = transform(nullptr);
    if (result == 2) return;
    for (int q = 0; q < 4; ++q)
      if (views[q] != 2) {
        s.m_QuadrantVisibility[q] = views[q];
        // The flag follows the joint result and not views[q]: an inside quadrant must be clipped
        // and projected too when its vertices came back in clip space.
        s.m_QuadrantClip[q] = result == 1 ? 1 : 0;
      }
    return;
  }
  for (int q = 0; q < 4; ++q) {
    if (views[q] == 2) continue;
    // Each quadrant is transformed on its own here, so the index list starts afresh.
    n = 0;
    gather(q);
    const SBoundingVolume bounds = s.QuadrantBounds(q);
    const int result = transform(&bounds);
    if (result == 2) continue;
    s.m_QuadrantVisibility[q] = views[q];
    s.m_QuadrantClip[q] = result == 1 ? 1 : 0;
  }
}

// Lets DrawPass skip sectors without tiles in a slot, so a texture that nothing uses is not set.
bool HasTiles(const CSector& s, int32_t slot) {
  for (int q = 0; q < 4; ++q)
    if (s.m_QuadrantVisibility[q] != 2 && size_t(slot) < s.m_Slots[size_t(q)].size() &&
        !s.m_Slots[size_t(q)][size_t(slot)].edges.empty())
      return true;
  return false;
}

// One slot of one sector: per quadrant the tiles' gathered vertices and
// triangles, clipped when the quadrant crosses the view, drawn as one list.
bool DrawSectorSlot(CSector& s, int32_t slot, CVisualizatorD3D& renderer, ITLPipeline& pipeline) {
  const uint8_t* gathered = nullptr;
  const int perTile = TerrainGatheredCorners(s.m_Lod, &gathered);
  for (int q = 0; q < 4; ++q) {
    if (s.m_QuadrantVisibility[q] == 2) continue;
    const STileList& list = s.m_Slots[size_t(q)][size_t(slot)];
    const size_t tiles = list.edges.size();
    if (tiles == 0) continue;
    STLVertex* v = Room(g_Vertices, tiles * size_t(perTile));
    uint8_t* codes = Room(g_VertexCodes, tiles * size_t(perTile));
    // 24 is the most indices a tile can need: 8 triangles of 3 at level 0.
    uint16_t* indices = Room(g_Indices, tiles * 24);
    int32_t vertexCount = 0, indexCount = 0;
    for (size_t t = 0; t < tiles; ++t) {
      const STXVertex* corners = list.corners.data() + 9 * t;
      const int32_t base = vertexCount;
      for (int k = 0; k < perTile; ++k) {
        const STXVertex& c = corners[gathered[k]];
        const SLVertex3D& lit = *c.vertex;
        // Position and colours come from the shared lit vertex and the coordinates from the tile's
        // corner, so a vertex is written once for each tile that uses it.
        v[vertexCount] = {lit.sx, lit.sy, lit.sz, lit.rhw, lit.diffuse, lit.specular, c.u, c.v};
        codes[vertexCount++] = lit.clip;
      }
      const uint8_t(*triangles)[3] = nullptr;
      const int count = TerrainTileTriangles(s.m_Lod, list.edges[t], s.m_Seams[0], &triangles);
      for (int k = 0; k < count; ++k)
        for (int e = 0; e < 3; ++e) indices[indexCount++] = uint16_t(base + triangles[k][e]);
    }
    if (s.m_QuadrantClip[q]) {
      // Each triangle cut by the six planes gains at most six corners and
      // becomes at most seven triangles.
      const int32_t triangles = indexCount / 3;
      // The cap of 65536 is what 16-bit indices can reach. One level 0 tile with 9 vertices and 8
      // triangles needs room for 9 + 48 = 57 vertices and 168 indices.
      const int32_t vertexRoom = std::min<int32_t>(vertexCount + 6 * triangles, 65536);
      const int32_t indexRoom = 21 * triangles;
      // The buffers may move as they grow, so these pointers are fetched again; the vertices
      // gathered above are kept.
      v = Room(g_Vertices, size_t(vertexRoom));
      codes = Room(g_VertexCodes, size_t(vertexRoom));
      uint16_t* clipped = Room(g_ClipIndices, size_t(indexRoom));
      indices = g_Indices.data();
      pipeline.ClipTriangles(v, codes, indices, clipped, &vertexCount, &indexCount, vertexRoom, indexRoom);
      // The corners no triangle uses any more go; the rest are renumbered.
      int32_t* renumber = Room(g_Renumber, size_t(vertexCount));
      std::fill(renumber, renumber + vertexCount, -1);
      // A mark of 0 means used and -1 unused. If only 0, 2 and 3 of four vertices are used, they
      // become 0, 1 and 2.
      for (int32_t k = 0; k < indexCount; ++k) renumber[clipped[k]] = 0;
      int32_t kept = 0;
      for (int32_t k = 0; k < vertexCount; ++k)
        if (renumber[k] == 0) {
          renumber[k] = kept;
          // kept never passes k, so moving vertices down in place cannot overwrite one that is
          // still to be read.
          v[kept++] = v[k];
        }
      for (int32_t k = 0; k < indexCount; ++k) clipped[k] = uint16_t(renumber[clipped[k]]);
      vertexCount = kept;
      indices = clipped;
      // Projection waits until the unused corners are gone, since those may lie outside the view.
      pipeline.ProjectVertices(v, vertexCount);
    }
    // Clipping may leave no triangle at all, and then there is nothing to draw.
    if (indexCount == 0) continue;
    CDXDirect3D* device = renderer.GetDevice();
    device->SetRenderState(plat::kRsSpecularEnable, 1);
    const bool drawn = renderer.DrawTLIndexed(v, vertexCount, indices, indexCount);
    // Specular is switched off before the result is tested, so a failed draw does not leave it on.
    device->SetRenderState(plat::kRsSpecularEnable, 0);
    if (!drawn) return false;
    ++s.m_Terrain->m_DrawCalls;
  }
  return true;
}

}  // namespace

int CTerrain::DrawPass(CVisualizatorD3D& renderer, bool water) {
  m_DrawnSectors = 0;
  m_DrawCalls = 0;
  if (!m_Loaded || m_VisibleX1 < m_VisibleX0 || m_VisibleY1 < m_VisibleY0) return 1;
  CDXGeometryProcessor* processor = renderer.GetGeometryProcessor();
  // Both early returns stand before the matrices are pushed, which keeps the stacks balanced.
  if (!processor || !renderer.GetDevice()) return 0;
  // The terrain stands at the origin unturned: its matrix is the identity.
  processor->PushMatrix(kIdentity, CDXGeometryProcessor::kStackClip);
  processor->PushMatrix(kIdentity, CDXGeometryProcessor::kStackScreen);
  const int32_t columns = m_VisibleX1 - m_VisibleX0 + 1, rows = m_VisibleY1 - m_VisibleY0 + 1;
  CSector** visible = Room(g_Visible, size_t(columns) * size_t(rows));
  int8_t* lods = Room(g_Lods, size_t(columns) * size_t(rows));
  // A sector outside the range or not available answers -1, which matches no level in the seam
  // tests, so that side is not stitched.
  auto lodAt = [&](int32_t sx, int32_t sy) -> int {
    if (sx < m_VisibleX0 || sx > m_VisibleX1 || sy < m_VisibleY0 || sy > m_VisibleY1) return -1;
    return lods[size_t(sx - m_VisibleX0) + size_t(sy - m_VisibleY0) * size_t(columns)];
  };
  // The levels of all sectors are settled in a loop of their own, because the seams below also
  // look at neighbours that come later in the order.
  for (int32_t sy = m_VisibleY0; sy <= m_VisibleY1; ++sy)
    for (int32_t sx = m_VisibleX0; sx <= m_VisibleX1; ++sx) {
      const size_t at = size_t(sx - m_VisibleX0) + size_t(sy - m_VisibleY0) * size_t(columns);
      CSector* s = GetSector(sx, sy, CSector::kLit, true);
      visible[at] = s;
      lods[at] = -1;
      if (!s) continue;
      const Vec3 centre = {(float(sx) + 0.5f) * 32.0f, (float(sy) + 0.5f) * 32.0f, (s->m_MinZ + s->m_MaxZ) / 2};
      s->m_Lod = LodOf(VectorLength(Vec3{centre.x - m_Eye.x, centre.y - m_Eye.y, centre.z - m_Eye.z}));
      lods[at] = int8_t(s->m_Lod);
      s->m_Visibility = uint8_t(processor->ClassifyBounds(s->Bounds()));
    }
  for (int32_t sy = m_VisibleY0; sy <= m_VisibleY1; ++sy)
    for (int32_t sx = m_VisibleX0; sx <= m_VisibleX1; ++sx) {
      CSector* s = visible[size_t(sx - m_VisibleX0) + size_t(sy - m_VisibleY0) * size_t(columns)];
      if (!s) continue;
      // Every quadrant starts as hidden, and TransformQuadrants marks only those it has really
      // transformed; otherwise values from an earlier pass would be drawn.
      std::fill(std::begin(s->m_QuadrantVisibility), std::end(s->m_QuadrantVisibility), uint8_t(2));
      if (s->m_Visibility == 2) continue;
      // Only the finer side of a seam stitches: level 0 against level 1 in
      // y, level 1 against level 2 in x; level 0 beside 2 is left as it is.
      s->m_Seams[0] = 0;
      if (s->m_Lod == 0)
        s->m_Seams[0] = uint8_t((lodAt(sx, sy - 1) == 1 ? CSector::kSeamLow : 0) |
                                (lodAt(sx, sy + 1) == 1 ? CSector::kSeamHigh : 0));
      else if (s->m_Lod == 1)
        s->m_Seams[0] = uint8_t((lodAt(sx - 1, sy) == 2 ? CSector::kSeamLow : 0) |
                                (lodAt(sx + 1, sy) == 2 ? CSector::kSeamHigh : 0));
      if (s->HasWater()) {
        // The blocks are copied from the water positions, so the refresh has to follow the shifts
        // and come before the transform that reads the blocks.
        s->ApplyShifts();
        s->RefreshBlocks(true);
      }
      uint8_t views[4];
      for (int q = 0; q < 4; ++q) views[q] = uint8_t(processor->ClassifyBounds(s->QuadrantBounds(q)));
      TransformQuadrants(*s, views, *processor);
      ++m_DrawnSectors;
    }
  // With 5 textures the land uses slots 0 to 6 and the water slots 7 to 13.
  const int32_t firstSlot = water ? m_TextureCount + 2 : 0;
  const int32_t lastSlot = water ? 2 * m_TextureCount + 3 : m_TextureCount + 1;
  int result = 1;
  // Slots form the outer loop so that a texture is set at most once per slot, when the first
  // sector with tiles for it turns up.
  for (int32_t slot = firstSlot; slot <= lastSlot && result; ++slot) {
    bool textureSet = false;
    for (size_t k = 0; k < size_t(columns) * size_t(rows) && result; ++k) {
      CSector* s = visible[k];
      if (!s || s->m_Visibility == 2 || !HasTiles(*s, slot)) continue;
      if (!textureSet) {
        renderer.SetTexture(0, SlotTexture(slot));
        textureSet = true;
      }
      // A failure ends both loops through result instead of returning, so the matrices are still
      // popped.
      if (!DrawSectorSlot(*s, slot, renderer, *processor->GetPipeline())) result = 0;
    }
  }
  processor->PopMatrix(CDXGeometryProcessor::kStackScreen);
  processor->PopMatrix(CDXGeometryProcessor::kStackClip);
  return result;
}

// ---------------------------------------------------------------------------
// Shadows laid on the ground

int CTerrain::ProjectOnto(CShadowProjector& projector, const float quad[16]) {
  // Returns the number of triangles added, or 0 when the terrain is not loaded, the input is not
  // finite or the box is empty.
  if (!m_Loaded || !quad) return 0;
  auto corner = [&](int k) { return Vec3{quad[k], quad[4 + k], quad[8 + k]}; };
  const Vec3 c0 = corner(0), c2 = corner(2), c3 = corner(3);
  // Column 1 of the quad is not read; the corner opposite c3 completes the parallelogram. With c3
  // at (0, 0), c0 at (4, 0) and c2 at (0, 4) it is (4, 4).
  const Vec3 c1 = {c0.x + c2.x - c3.x, c0.y + c2.y - c3.y, c0.z + c2.z - c3.z};
  const Vec3 corners[4] = {c0, c1, c2, c3};
  const float reference = c3.z;
  const Vec3 step = projector.m_HeightStep;
  for (const Vec3& c : corners)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return 0;
  if (!std::isfinite(reference) || !std::isfinite(step.x) || !std::isfinite(step.y)) return 0;
  float estimate = reference;
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  const int32_t maxX = m_SectorsX * kSectorUnits, maxY = m_SectorsY * kSectorUnits;
  // Each round can only lower the estimate, and the box is bounded by the
  // terrain: the walk ends (bounded all the same).
  for (int round = 0; round < 64; ++round) {
    // The box slides along the projector's step as lower ground is found. With reference 20,
    // estimate 12 and step.x 0.5 the corners move 4 units in x.
    const float shift = reference - estimate;
    float lx = 1e30f, ly = 1e30f, hx = -1e30f, hy = -1e30f;
    for (const Vec3& c : corners) {
      const float x = c.x + step.x * shift, y = c.y + step.y * shift;
      lx = std::min(lx, x), ly = std::min(ly, y), hx = std::max(hx, x), hy = std::max(hy, y);
    }
    const float limitX = float(maxX), limitY = float(maxY);
    x0 = Round(std::clamp(lx - 1, 0.0f, limitX));
    y0 = Round(std::clamp(ly - 1, 0.0f, limitY));
    x1 = Round(std::clamp(hx + 1, 0.0f, limitX));
    y1 = Round(std::clamp(hy + 1, 0.0f, limitY));
    // Starting from the estimate means lowest is either that very value or a lower vertex height,
    // so the exact comparison below is a sound end test.
    float lowest = estimate;
    for (int32_t j = y0; j <= y1; ++j)
      for (int32_t i = x0; i <= x1; ++i)
        if (const Vec3* v = GetVertex(i, j, 0)) lowest = std::min(lowest, v->z);
    if (lowest == estimate) break;
    estimate = lowest;
  }
  // The bounds so far were vertices; from here they limit cells, and a box without width or depth
  // has none.
  if (x1 <= x0 || y1 <= y0) return 0;
  projector.Reserve(2 * (x1 - x0) * (y1 - y0));
  int32_t added = 0;
  for (int32_t j = y0; j < y1; ++j)
    for (int32_t i = x0; i < x1; ++i) {
      const Vec3* a = GetVertex(i, j, 0);
      const Vec3* b = GetVertex(i + 1, j, 0);
      const Vec3* c = GetVertex(i + 1, j + 1, 0);
      const Vec3* d = GetVertex(i, j + 1, 0);
      if (!a || !b || !c || !d) continue;
      // Copies: fetching a vertex may load another sector.
      const Vec3 va = *a, vb = *b, vc = *c, vd = *d;
      // The cell is split from (i, j) to (i + 1, j + 1), the diagonal that kLevel0 uses, so the
      // shadow lies on the same triangles as unstitched land at level 0.
      projector.AddTriangle(va, vb, vc);
      projector.AddTriangle(va, vc, vd);
      added += 2;
    }
  return added;
}

// The visible sectors' animation, each step after the wave phase moved.
void CTerrain::AnimateVisible() {
  if (!m_Loaded || m_VisibleX1 < m_VisibleX0 || m_VisibleY1 < m_VisibleY0) return;
  for (int32_t sy = m_VisibleY0; sy <= m_VisibleY1; ++sy)
    for (int32_t sx = m_VisibleX0; sx <= m_VisibleX1; ++sx) {
      CSector* s = GetSector(sx, sy, CSector::kLit, false);
      // m_Visibility is the value stored by the latest DrawPass, so a sector that was out of view
      // then is not animated.
      if (s && s->m_Visibility != 2) s->Animate(m_Tick);
    }
}
