/*
 * Keeps a zone's ground in sectors of 32 x 32 units, read from the terrain archive on demand, and
 * answers height, material and lighting queries. LoadImage checks the header and fills the tables
 * the sectors use; GetSector then takes a sector through loading, building and lighting as far as
 * the caller asks, and drops idle ones. Point lights are linked to the vertices in reach, so a
 * moving light relights only its rectangle; a sun change only clears lit flags, at once or spread
 * over steps. Segment drives the countdowns, wave phase and ambient sounds.
 */
#include "environment/Terrain.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "audio/SoundManager.h"
#include "environment/TerrainArchive.h"
#include "foundation/FatalError.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogChannels.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/Visualizator.h"
#include "world/WorldBase.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Terrain archives are at most 32 x 32 sections of under 20 KB each.
constexpr size_t kMaxTerrainArchive = 64u << 20;

// The row number is the ground kind itself, as ParseClientHeader takes it from the archive and
// m_KindCounts is indexed, so moving a row changes what stored tiles mean.
const SGroundKind kKinds[kGroundKinds] = {
    {"Grass", 1.0f, -1, 30, 6},    {"Ground", 1.0f, -1, 30, 6}, {"Stone", 1.0f, -1, 30, 6},
    {"sand", 1.0f, -1, 30, 6},     {"rock", 1.5f, -1, 100, 4},  {"field", 1.0f, -1, 30, 6},
    {"water", 3.0f, -1, 100, 6},   {"road", 3.0f, -1, 30, 6},   {"", 0.0f, -1, 100, 0},
    {"snow", 1.0f, -1, 30, 6},     {"Ice", 3.0f, -1, 30, 6},    {"DryGrass", 1.0f, -1, 30, 6},
    {"SnowBall", 1.0f, -1, 30, 6}, {"lava", 3.0f, -1, 100, 0},  {"swamp", 3.0f, -1, 100, 7},
    {"rock", 1.5f, -1, 100, 4},
};

bool Finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

int32_t Round(float v) { return plat::RoundToInt(double(v)); }

// The z of the plane through a, b, c at (x, y); the mean of the three when
// they are nearly in a line.
float PlaneZ(const Vec3& a, const Vec3& b, const Vec3& c, float x, float y) {
  // e is twice the triangle's signed area seen from above, and the divisor below. For a = (0,0,0),
  // b = (1,0,2), c = (0,1,4) it is 1, the slopes are 2 and 4, and (0.5, 0.25) gives z = 2.
  const float e = (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
  if (std::fabs(e) < 0.01f) return (a.z + b.z + c.z) * 0.33333334f;
  const float bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
  const float cx = c.x - a.x, cy = c.y - a.y, cz = c.z - a.z;
  const float alpha = (bz * cy - by * cz) / e;
  const float beta = (bx * cz - bz * cx) / e;
  return a.z + alpha * (x - a.x) + beta * (y - a.y);
}

// Whether (x, y) lies on the other side of the line a-b than `inside`.
bool Beyond(const Vec3& a, const Vec3& b, const Vec3& inside, float x, float y) {
  // The signs of two cross products are compared. A point exactly on the line has c1 = 0 and does
  // not count as beyond, so GetHeight's walk stops on a shared edge instead of stepping back and
  // forth.
  const float c1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
  const float c2 = (b.x - a.x) * (inside.y - a.y) - (b.y - a.y) * (inside.x - a.x);
  return (c1 > 0 && c2 < 0) || (c1 < 0 && c2 > 0);
}

uint8_t ToByte(float v) {
  const int32_t n = plat::TruncToInt(double(v) * 255.0);
  return uint8_t(std::clamp(n, 0, 255));
}

// The adaptor of the sound manager for the ground sounds.
class CManagerSounds : public ITerrainSounds {
 public:
  explicit CManagerSounds(CSoundManager* manager) : m_Manager(manager) {}
  bool Exists(const char* name) override { return m_Manager->HasSound(name); }
  void Listener(float position[3], float forward[3]) override { m_Manager->GetListener(position, forward); }
  int32_t PlayLoop(const char* name, int volume, int pan, int repeats) override {
    return m_Manager->PlaySound(name, 0, volume, pan, repeats, 0, 0, 0);
  }
  void SetVolume(int32_t handle, int volume, int pan) override { m_Manager->SetSoundVolume(handle, volume, pan); }
  void PlayOnce(const char* name, const float position[3], float nearDist, float farDist) override {
    m_Manager->PlaySound3D(name, 0, position, nearDist, farDist, 0, 0);
  }
  void Stop(int32_t handle) override { m_Manager->StopSound(handle); }

 private:
  CSoundManager* m_Manager;
};

Vec3 LightPosition(const CLight* light) { return light->m_Position; }
float LightRadius(const CLight* light) { return light->m_Record.range; }
bool IsSpecularLight(const CLight* light) { return (light->m_Flags & 0x40) != 0; }

// --- the light-node pool ---

struct SNodeBlock {
  // The array never moves while the block lives, so vertices can hold plain pointers into it. The
  // free list points into the same array; when it holds all the nodes, the block is unused.
  std::unique_ptr<SLightNode[]> nodes;
  std::vector<SLightNode*> free;
};
constexpr uint32_t kNodesPerBlock = 1000;
// A released block leaves a null slot behind. Nodes store their slot number, so the vector must
// not be compacted; AllocLightNode refills the gaps instead.
std::vector<std::unique_ptr<SNodeBlock>> g_NodeBlocks;

struct SClientHeader {
  STerrainHeader header;
  std::vector<STerrainMaterial> materials;
  std::vector<int32_t> kinds, frames;
};

// The header with what the client's tables and divisions need beyond the
// archive's own checks: a tile size within the texture, transparencies in
// [0, 1), animated tiles inside the table whose frames stay on their page.
bool ParseClientHeader(const uint8_t* data, size_t size, SClientHeader& out) {
  STerrainHeader& h = out.header;
  if (!ReadTerrainHeader(data, size, h)) return false;
  if (!(h.tileSize > 0 && h.tileSize <= h.textureSize && h.pageCount >= 0)) return false;
  // Tile entries are 16 bits, so no terrain has more pages than they can
  // reach; a larger count would only make the page list unbounded.
  if (h.pageCount > 65536) return false;
  out.materials.clear();
  for (size_t m = 0; m < h.materialCount; ++m) {
    const uint8_t* r = data + h.MaterialsOffset() + m * kTerrainMaterialSize;
    STerrainMaterial mat;
    mat.kind = FromLittle<int32_t>(r);
    mat.r = FromLittle<float>(r + 4);
    mat.g = FromLittle<float>(r + 8);
    mat.b = FromLittle<float>(r + 12);
    mat.transparency = FromLittle<float>(r + 16);
    const float scale = FromLittle<float>(r + 20);
    mat.waveRate = FromLittle<float>(r + 24);
    mat.second = FromLittle<float>(r + 28);
    // Written as a negated range so that NaN is refused too. Staying below 1 keeps the division on
    // the next line finite: 0.5 gives a depth factor of 2, 0.75 gives 4.
    if (!(mat.transparency >= 0.0f && mat.transparency < 1.0f)) return false;
    mat.depthFactor = 1.0f / (1.0f - mat.transparency);
    mat.alpha = int32_t(mat.transparency * 255.0f);
    mat.glint[0] = std::min(scale * mat.r, 1.0f);
    mat.glint[1] = std::min(scale * mat.g, 1.0f);
    mat.glint[2] = std::min(scale * mat.b, 1.0f);
    out.materials.push_back(mat);
  }
  // A page of more tiles than an int holds is no terrain (its count is kept as an int).
  const int64_t side = h.textureSize / h.tileSize, perTexture = side * side;
  if (perTexture > INT32_MAX) return false;
  // Sixteen extra entries leave room for the eight tiles of each of the two optional strips that
  // LoadTextures may add; they read as holes.
  out.kinds.assign(size_t(h.tileCount) + 16, kGroundHole);
  for (size_t i = 0; i < size_t(h.tileCount); ++i) {
    const int32_t kind = FromLittle<int32_t>(data + h.TilesOffset() + 4 * i);
    // An unknown kind becomes a hole here, so later code can index kKinds and the kind counters
    // without testing again.
    out.kinds[i] = (kind >= 0 && kind < kGroundKinds) ? kind : kGroundHole;
  }
  out.frames.assign(size_t(h.tileCount), 0);
  for (size_t a = 0; a < h.pairCount; ++a) {
    const uint8_t* pair = data + h.PairsOffset() + 4 * a;
    const uint16_t tile = FromLittle<uint16_t>(pair), count = FromLittle<uint16_t>(pair + 2);
    // First tile of the next page. With 64 tiles to a page, an animation at tile 60 may have 4
    // frames, up to 64, but not 5, which would run onto another page.
    const int64_t pageEnd = (int64_t(tile) / perTexture + 1) * perTexture;
    if (tile >= h.tileCount || int64_t(tile) + count > pageEnd) return false;
    out.frames[tile] = count;
  }
  return true;
}

}  // namespace

SLightNode* AllocLightNode() {
  // Takes a node from the first block with one to spare, and makes a block of 1000 only when none
  // has. FreeLightNode clears light and next, so a reused node comes back as empty as a new one.
  for (uint32_t b = 0; b < g_NodeBlocks.size(); ++b)
    if (g_NodeBlocks[b] && !g_NodeBlocks[b]->free.empty()) {
      SLightNode* node = g_NodeBlocks[b]->free.back();
      g_NodeBlocks[b]->free.pop_back();
      return node;
    }
  uint32_t slot = 0;
  while (slot < g_NodeBlocks.size() && g_NodeBlocks[slot]) ++slot;
  if (slot == g_NodeBlocks.size()) g_NodeBlocks.emplace_back();
  auto block = std::make_unique<SNodeBlock>();
  block->nodes = std::make_unique<SLightNode[]>(kNodesPerBlock);
  block->free.reserve(kNodesPerBlock);
  // Pushed from the highest down, so node 1 is the next to be popped. The loop stops before node
  // 0, which goes straight to the caller and must not be in the free list.
  for (uint32_t i = kNodesPerBlock; i-- > 1;) {
    block->nodes[i].block = slot;
    block->free.push_back(&block->nodes[i]);
  }
  block->nodes[0].block = slot;
  SLightNode* node = &block->nodes[0];
  g_NodeBlocks[slot] = std::move(block);
  return node;
}

void FreeLightNode(SLightNode* node) {
  SNodeBlock& block = *g_NodeBlocks[node->block];
  node->light = nullptr;
  node->next = nullptr;
  block.free.push_back(node);
  // Once all its nodes are back the block is deleted, and the freed node with it. Callers must
  // read node->next before they free a node.
  if (block.free.size() == kNodesPerBlock) g_NodeBlocks[node->block].reset();
}

size_t LightNodeBlocks() {
  return size_t(std::count_if(g_NodeBlocks.begin(), g_NodeBlocks.end(), [](const auto& b) { return b != nullptr; }));
}

namespace {
CTerrain* g_ClientTerrain = nullptr;
}

CTerrain* SetClientTerrain(CTerrain* terrain) { return std::exchange(g_ClientTerrain, terrain); }
CTerrain* ClientTerrain() { return g_ClientTerrain; }

const SGroundKind& GroundKind(int32_t kind) { return kKinds[(kind >= 0 && kind < kGroundKinds) ? kind : kGroundHole]; }

const char* DayPhaseName(float hour) {
  // The order of the tests settles the edges: 6 and 18 are day, while exactly 22 and exactly 2
  // fall through to night.
  if (hour >= 6.0f && hour <= 18.0f) return "day";
  if (hour > 18.0f && hour < 22.0f) return "evening";
  if (hour > 2.0f && hour < 6.0f) return "morning";
  return "night";
}

// ---------------------------------------------------------------------------
// CSector

CSector::CSector() = default;
CSector::~CSector() { Reset(); }

void CSector::Reset() {
  // The nodes belong to the shared pool, not to the vertices, so they have to be handed back
  // before m_Lit is cleared or they would stay taken for good.
  for (SLVertex3D& v : m_Lit)
    for (SLightNode* n = v.lights; n;) {
      SLightNode* next = n->next;
      FreeLightNode(n);
      n = next;
    }
  m_Lit.clear();
  m_Positions.clear();
  m_TileIds.clear();
  m_WaterMaterials.clear();
  m_UsedMaterials.clear();
  for (auto& q : m_Slots) q.clear();
  m_AnimatedTiles.clear();
  m_Blocks.clear();
  std::fill(std::begin(m_QuadrantClip), std::end(m_QuadrantClip), uint8_t(0));
  m_Seams[0] = m_Seams[1] = 0;
  m_Lod = 0;
  m_KindCounts.fill(0);
  m_Rotations.fill(0);
  m_Readiness = 0;
  m_Specular = 0;
  m_HasWater = m_TileLayers = 0;
  m_Visibility = 2;
  std::fill(std::begin(m_QuadrantVisibility), std::end(m_QuadrantVisibility), uint8_t(2));
  m_MinZ = m_MaxZ = 0;
  m_RelightDelay = -1;
  m_LastUsed = 0;
}

void CSector::Load(CMappedResource& archive, int32_t sx, int32_t sy, CTerrain& terrain) {
  Reset();
  m_X = sx;
  m_Y = sy;
  m_Terrain = &terrain;
  const std::string name = TerrainSectionName(terrain.m_Name, sx, sy);
  int size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(archive.GetEntry(name.c_str(), &size));
  if (!data) FatalError("%s", ("Unable to locate resource: " + name).c_str());
  CTerrainSection section;
  // The entry is closed before the error is raised, because FatalError does not come back here.
  // GetSector catches what it throws and removes the half-made sector.
  if (size <= 4 || !section.Attach(data, size_t(size))) {
    archive.CloseFile(const_cast<uint8_t*>(data));
    FatalError("%s", ("Wrong format resource: " + name).c_str());
  }
  m_HasWater = section.HasLiquid() ? 1 : 0;
  m_TileLayers = section.Flags() & 3;
  const int32_t materials = int32_t(terrain.m_Materials.size());
  if (m_HasWater) {
    m_WaterMaterials.resize(256);
    for (int t = 0; t < 256; ++t) {
      const uint16_t id = section.LiquidMaterial(t % 16, t / 16);
      // An id past the materials names no water.
      m_WaterMaterials[size_t(t)] = (id == kTerrainNoTile || id >= materials) ? int16_t(-1) : int16_t(id);
    }
  }
  // One id per 2 x 2 unit tile, row by row; the second layer, where there is one, follows from
  // index 256 on.
  m_TileIds.resize(m_TileLayers ? 512 : 256);
  for (int t = 0; t < 256; ++t) {
    m_TileIds[size_t(t)] = section.GroundTile(t % 16, t / 16);
    if (m_TileLayers) m_TileIds[size_t(256 + t)] = section.SecondTile(t % 16, t / 16);
  }
  const float scale = terrain.m_HeightScale;
  m_Positions.resize(size_t(m_HasWater ? 2 : 1) * kVertices);
  for (int j = 0; j < 33; ++j)
    for (int i = 0; i < 33; ++i) {
      Vec3& p = m_Positions[Index(false, i, j)];
      // Vertices can stand off their grid point: a stored offset of 126 moves one by half a unit,
      // 63 by a quarter. GetHeight has to search for the right quad because of this.
      p.x = float(sx * 32 + i) + float(section.OffsetX(false, i, j)) * 0.5f / 126.0f;
      p.y = float(sy * 32 + j) + float(section.OffsetY(false, i, j)) * 0.5f / 126.0f;
      p.z = TerrainClientHeight(section.Height(false, i, j), scale);
    }
  if (m_HasWater) {
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        const auto& n = terrain.m_Neighbours[size_t(i + 33 * j)];
        int32_t material = -1;
        for (int k = 0; k < n[0]; ++k) {
          const int32_t id = m_WaterMaterials[size_t(n[size_t(k + 1)])];
          if (id < 0) continue;
          // A vertex shared by several water tiles takes the material with the lowest wave rate;
          // on a tie the tile listed first wins.
          if (material < 0 || terrain.m_Materials[size_t(id)].waveRate < terrain.m_Materials[size_t(material)].waveRate)
            material = id;
        }
        Vec3& p = m_Positions[Index(true, i, j)];
        p.x = float(sx * 32 + i);
        p.y = float(sy * 32 + j);
        p.z = 0;
        if (material < 0) continue;
        // Water of this material kind takes over the x and y of the land vertex below it, so both
        // layers keep the same outline; other water stays on the even grid.
        if (terrain.m_Materials[size_t(material)].kind == 4) {
          p.x = m_Positions[Index(false, i, j)].x;
          p.y = m_Positions[Index(false, i, j)].y;
        }
        p.z = TerrainClientHeight(section.Height(true, i, j), scale);
      }
  }
  // Normals are kept for the build.
  m_Lit.resize(m_Positions.size());
  for (int layer = 0; layer < (m_HasWater ? 2 : 1); ++layer)
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        SLVertex3D& v = m_Lit[Index(layer != 0, i, j)];
        UnpackTerrainNormal(section.Normal(layer != 0, i, j), v.nx, v.ny, v.nz);
      }
  archive.CloseFile(const_cast<uint8_t*>(data));
  m_Readiness = kLoaded;
}

int32_t CSector::TileKind(bool water, int tx, int ty) const {
  // The water layer is the second half of the list. A sector without that layer has only 256 ids,
  // so asking for its water fails the size test and gives a hole.
  const size_t at = size_t(water ? 256 : 0) + size_t(ty * 16 + tx);
  if (at >= m_TileIds.size()) return kGroundHole;
  const uint16_t id = m_TileIds[at];
  if (id == kTerrainNoTile) return kGroundHole;
  const uint32_t index = id & kTerrainTileIndexMask;
  if (int64_t(index) >= m_Terrain->TileLimit()) return kGroundHole;
  return m_Terrain->TileKindOf(index);
}

void CSector::BuildGeometry() {
  CTerrain& terrain = *m_Terrain;
  float lo = 1e30f, hi = 0;
  for (size_t k = 0; k < m_Positions.size(); ++k) {
    SLVertex3D& v = m_Lit[k];
    v.alpha = 255;
    std::fill(std::begin(v.base), std::end(v.base), 0.0f);
    v.material = -1;
    v.depth = 0;
    lo = std::min(lo, m_Positions[k].z);
    hi = std::max(hi, m_Positions[k].z);
  }
  m_MinZ = lo - 1;
  m_MaxZ = hi + 1;
  if (m_HasWater) {
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        const auto& n = terrain.m_Neighbours[size_t(i + 33 * j)];
        int32_t material = -1;
        for (int k = 0; k < n[0] && material < 0; ++k) material = m_WaterMaterials[size_t(n[size_t(k + 1)])];
        SLVertex3D& w = m_Lit[Index(true, i, j)];
        const Vec3& p = m_Positions[Index(true, i, j)];
        w.rx = p.x;
        w.ry = p.y;
        w.rz = p.z;
        if (material < 0) continue;
        const STerrainMaterial& m = terrain.m_Materials[size_t(material)];
        w.material = int16_t(material);
        w.alpha = uint8_t(std::clamp(m.alpha, 0, 255));
        std::copy(std::begin(m.glint), std::end(m.glint), w.base);
        // The depth is kept on the land vertex, not on the water, because LightVertex uses it to
        // dim the ground under the surface.
        m_Lit[Index(false, i, j)].depth = p.z - m_Positions[Index(false, i, j)].z;
      }
  }
  m_KindCounts.fill(0);
  for (int t = 0; t < 256; ++t) {
    const uint16_t id = m_TileIds[size_t(t)];
    m_Rotations[size_t(t)] = id == kTerrainNoTile ? 0 : uint8_t(id >> 14);
    // A tile counts as water only if it has both a liquid material and a second-layer tile;
    // otherwise its ground kind is counted. UpdateAmbientSounds chooses its sounds from these
    // counts.
    const bool water =
        m_HasWater && m_WaterMaterials[size_t(t)] >= 0 && m_TileLayers && m_TileIds[size_t(256 + t)] != kTerrainNoTile;
    ++m_KindCounts[size_t(TileKind(water, t % 16, t / 16))];
  }
  BuildTileLists();
  // The flag must be set before the next call: RegisterLight skips sectors that are not built, and
  // the lights already in the terrain would be left out of this one.
  m_Readiness |= kBuilt;
  terrain.RegisterStoredLights(*this);
  if (m_HasWater) {
    m_UsedMaterials.clear();
    for (int16_t id : m_WaterMaterials)
      if (id >= 0 && std::find(m_UsedMaterials.begin(), m_UsedMaterials.end(), uint8_t(id)) == m_UsedMaterials.end())
        m_UsedMaterials.push_back(uint8_t(id));
    // The water was read at rest: a new sector takes each material's current
    // level as its pending shift.
    std::vector<float>& shifts = terrain.m_ShiftInfos[size_t(m_X + m_Y * terrain.m_SectorsX)];
    for (uint8_t id : m_UsedMaterials) shifts[id] = terrain.m_Materials[id].level;
    ApplyShifts();
  }
}

void CSector::ApplyShifts() {
  if (!m_HasWater) return;
  std::vector<float>& shifts = m_Terrain->m_ShiftInfos[size_t(m_X + m_Y * m_Terrain->m_SectorsX)];
  for (uint8_t id : m_UsedMaterials) {
    // A shift is a change still to be made, summed up by SetMaterialLevel since the last call. It
    // is set to 0 once applied, or the water would move again on the next call.
    const float shift = shifts[id];
    if (shift == 0) continue;
    for (int k = 0; k < kVertices; ++k) {
      SLVertex3D& w = m_Lit[size_t(kVertices + k)];
      if (w.material != id) continue;
      m_Positions[size_t(kVertices + k)].z += shift;
      w.rz += shift;
    }
    shifts[id] = 0;
  }
}

// Walks from a vertex towards the sun, one grid step per round, while the ray's height rises;
// ground above the ray means shadow. err decides when the shorter axis steps as well: with step
// counts of 2 in x and 1 in y, the first round moves both axes and the second only x. A ray that
// leaves the terrain, or runs out of rounds, meets nothing and is lit.
bool CSector::InShadow(int gi, int gj, float z) {
  CTerrain& t = *m_Terrain;
  if (t.m_SunBelow) return true;
  const int32_t sx = std::abs(t.m_ShadowSteps[0]), sy = std::abs(t.m_ShadowSteps[1]);
  const int dx = t.m_ShadowSteps[0] < 0 ? -1 : 1, dy = t.m_ShadowSteps[1] < 0 ? -1 : 1;
  const float riseX = std::fabs(t.m_ShadowSlope[0]), riseY = std::fabs(t.m_ShadowSlope[1]);
  int32_t err = 0;
  float ray = z;
  const int32_t rounds = std::max(sx, sy);
  for (int32_t round = 0; round < rounds; ++round) {
    // This may load a neighbouring sector, but only to the loaded stage, so lighting one sector
    // does not set off the building or lighting of others.
    const Vec3* v = t.GetVertex(gi, gj, 0);
    if (!v) return false;
    // Strictly greater, so the starting vertex, where the ray begins at its own height, does not
    // shade itself.
    if (v->z > ray) return true;
    if (2 * sx - sy >= err) {
      gi += dx;
      err += 2 * sy;
      ray += riseX;
    }
    if (!(err < sx && sy < sx)) {
      gj += dy;
      err -= 2 * sx;
      ray += riseY;
    }
  }
  return false;
}

// Works out one vertex's colours in two parts. The sun part, with its shadow walk, is kept in
// v.sun, so a call with pointLightsOnly can start from it and redo just the linked lights. Lights
// are combined by the brightest value per channel, not by adding, so several lights on one spot do
// not wash it out.
void CSector::LightVertex(bool water, int i, int j, bool pointLightsOnly) {
  CTerrain& t = *m_Terrain;
  SLVertex3D& v = m_Lit[Index(water, i, j)];
  const Vec3& p = m_Positions[Index(water, i, j)];
  const Vec3 normal = {v.nx, v.ny, v.nz};
  // A land vertex under water with a material.
  const SLVertex3D* above = (!water && m_HasWater) ? &m_Lit[Index(true, i, j)] : nullptr;
  const bool under = above && above->material >= 0 && v.depth >= 0;
  const float depthFactor = under ? t.m_Materials[size_t(above->material)].depthFactor : 0.0f;
  if (!pointLightsOnly) {
    float a[3] = {t.m_SunColour[0], t.m_SunColour[1], t.m_SunColour[2]};
    float b[3] = {v.base[0], v.base[1], v.base[2]};
    float k = 1;
    if (under) {
      // Water dims with the square of the depth: 1.5 deep with a depth factor of 2 gives h = 0.3
      // and leaves 0.7 of the sun colour; 3 deep gives 1.2, and the fade is held at 0.
      const float h = v.depth * v.depth * depthFactor * (1.0f / 15.0f);
      const float fade = std::max(1.0f - h, 0.0f);
      for (float& c : a) c *= fade;
      const float nl = t.m_SunLight ? LightPosition(t.m_SunLight).z : 0.0f;
      k = std::max(1.0f - nl * nl * h, 0.0f);
      for (int c = 0; c < 3; ++c) b[c] = std::max(above->base[c], v.base[c]);
    }
    const bool shadow = !water && (t.m_Flags & CTerrain::kSelfShadowing) && InShadow(m_X * 32 + i, m_Y * 32 + j, p.z);
    if (shadow) {
      for (int c = 0; c < 3; ++c) v.sun[c] = std::min(a[c] + b[c], 1.0f);
    } else {
      CLight::SColour colour = {b[0], b[1], b[2], 1.0f};
      if (t.m_SunLight) colour = t.m_SunLight->AddDirectional(k, colour, normal);
      v.sun[0] = std::max(colour.r, a[0]);
      v.sun[1] = std::max(colour.g, a[1]);
      v.sun[2] = std::max(colour.b, a[2]);
    }
  }
  float d[3] = {v.sun[0], v.sun[1], v.sun[2]};
  float s[3] = {0, 0, 0};
  bool specular = false;
  for (SLightNode* n = v.lights; n; n = n->next) {
    const Vec3 lp = LightPosition(n->light);
    Vec3 dir = {lp.x - p.x, lp.y - p.y, lp.z - p.z};
    const float distance = VectorLength(dir);
    if (distance > 0) dir.Scale(1.0f / distance);
    float k = 1;
    if (under) k = std::max(1.0f - dir.z * dir.z * v.depth * v.depth * depthFactor * (1.0f / 15.0f), 0.0f);
    const CLight::SColour c = n->light->AddPoint(k, {v.base[0], v.base[1], v.base[2], 1.0f}, dir, normal, distance);
    // Lights with the specular flag collect in s, the others in d. The diffuse colour below still
    // takes the brighter of both, so a specular light brightens the surface too.
    float* target = IsSpecularLight(n->light) ? s : d;
    if (IsSpecularLight(n->light)) specular = true;
    target[0] = std::max(target[0], c.r);
    target[1] = std::max(target[1], c.g);
    target[2] = std::max(target[2], c.b);
  }
  for (int c = 0; c < 3; ++c) d[c] = std::min(std::max(d[c], s[c]), 1.0f);
  v.diffuse = uint32_t(v.alpha) << 24 | uint32_t(ToByte(d[0])) << 16 | uint32_t(ToByte(d[1])) << 8 | ToByte(d[2]);
  const uint32_t fade = t.GetEdgeFade(p);
  // The top byte of the specular colour carries the border fade, not a light value, so it is
  // written for vertices without a specular light as well.
  v.specular = fade << 24;
  if (specular) {
    m_Specular = 1;
    v.specular |= uint32_t(ToByte(s[0])) << 16 | uint32_t(ToByte(s[1])) << 8 | ToByte(s[2]);
  }
}

void CSector::LightRect(bool pointLightsOnly, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1) {
  lx0 = std::max(lx0, 0);
  ly0 = std::max(ly0, 0);
  lx1 = std::min(lx1, 32);
  ly1 = std::min(ly1, 32);
  // Only a sun pass may reset this mark, since it is run for the whole sector. A point-light pass
  // can cover a small rectangle and knows nothing of specular lights elsewhere, so it can only set
  // the mark.
  if (!pointLightsOnly) m_Specular = 0;
  if (m_HasWater)
    for (int j = ly0; j <= ly1; ++j)
      for (int i = lx0; i <= lx1; ++i)
        if (m_Lit[Index(true, i, j)].material >= 0) LightVertex(true, i, j, pointLightsOnly);
  for (int j = ly0; j <= ly1; ++j)
    for (int i = lx0; i <= lx1; ++i) LightVertex(false, i, j, pointLightsOnly);
  m_Readiness |= kLit;
  // The sector now has the current sun, so a relight still waiting from SetSunLight is no longer
  // needed.
  if (!pointLightsOnly) m_RelightDelay = -1;
}

// ---------------------------------------------------------------------------
// CTerrain: lifecycle

CTerrain::CTerrain() {
  const uint32_t seed[256] = {};
  IsaacSeed(m_OwnRandom, seed);
}

CTerrain::~CTerrain() { Destroy(); }

// Builds the tables that do not depend on a zone: the tiles touching each vertex, the wave phases
// and the sine table. A tile covers three vertices a side, so vertex (2, 2) touches tiles 0, 16, 1
// and 17, while (3, 2) touches only 1 and 17. Entry 0 of each list is its length.
int CTerrain::Create() {
  Destroy();
  m_Neighbours.assign(33 * 33, {0, 0, 0, 0, 0});
  for (int j = 0; j < 33; ++j)
    for (int i = 0; i < 33; ++i) {
      auto& n = m_Neighbours[size_t(i + 33 * j)];
      const int tx = i / 2, ty = j / 2;
      const int cands[4][2] = {{tx - 1, ty - 1}, {tx - 1, ty}, {tx, ty - 1}, {tx, ty}};
      for (const auto& c : cands) {
        if (c[0] < 0 || c[0] > 15 || c[1] < 0 || c[1] > 15) continue;
        if (i < 2 * c[0] || i > 2 * c[0] + 2 || j < 2 * c[1] || j > 2 * c[1] + 2) continue;
        n[size_t(++n[0])] = uint8_t(c[1] * 16 + c[0]);
      }
    }
  // Random wave phases that tile across sectors; the C library's generator
  // of the client world.
  uint32_t ownState = 1;
  auto rnd = [&] { return m_World ? m_World->CrtRandom() : plat::CrtRand(ownState); };
  m_PhaseOffsets.assign(33 * 33, 0.0f);
  for (int n = 0; n < 40; ++n) {
    const int a = rnd();
    const int b = rnd();
    const int c = rnd();
    const int radius = c % 5 + 1;
    const int r2 = radius * radius;
    const int row = b % 33, column = a % 33;
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        const int d2 = (i - column) * (i - column) + (j - row) * (j - row);
        // Each bump falls from a quarter turn at its centre to nothing at its radius: with radius
        // 2, a vertex one away gets 0.75 of it. Overlapping bumps add up.
        if (d2 < r2) m_PhaseOffsets[size_t(i + 33 * j)] += (1.0f - float(d2) / float(r2)) * kPi / 2;
      }
  }
  auto at = [&](int i, int j) -> float& { return m_PhaseOffsets[size_t(i + 33 * j)]; };
  // The same table serves all sectors, so opposite edges must be equal or waves would tear at
  // sector borders. Each pair is set to its mean; the corners meet four sectors and are averaged
  // together below.
  for (int k = 1; k < 32; ++k) {
    const float rows = (at(k, 0) + at(k, 32)) * 0.5f;
    at(k, 0) = at(k, 32) = rows;
    const float columns = (at(0, k) + at(32, k)) * 0.5f;
    at(0, k) = at(32, k) = columns;
  }
  const float corners = (at(0, 0) + at(32, 0) + at(0, 32) + at(32, 32)) * 0.25f;
  at(0, 0) = at(32, 0) = at(0, 32) = at(32, 32) = corners;
  m_SineTable.resize(512);
  // One full turn in 512 steps: entry 128 is the sine of a quarter turn, 1.
  for (int i = 0; i < 512; ++i) m_SineTable[size_t(i)] = std::sin(float(i) * kPi / 256.0f);
  return 1;
}

void CTerrain::Destroy() {
  // Sectors go first, because their vertex nodes hold plain pointers to the lights released next.
  // Unload by itself keeps the lights registered; only this function gives up their counts.
  Unload();
  for (auto& [key, rect] : m_Lights) rect.light->Release();
  m_Lights.clear();
  if (m_SunLight) m_SunLight->Release();
  m_SunLight = nullptr;
  m_MaxLightKey = -1;
  m_Tick = 1;
  m_RelightPeriod = m_RelightCountdown = -1;
  std::fill(std::begin(m_SunColour), std::end(m_SunColour), 0.0f);
  m_ShadowSteps[0] = m_ShadowSteps[1] = -1;
  m_WindDirection = {0, 0, 1};
  m_WaveStrength = m_WaveAmplitude = m_PhaseSpeed = 0;
  m_WavePhase = 2 * kPi;
  m_Name = "none";
  m_GroundSet = "none";
}

void CTerrain::FreeSectors() {
  // The cache list owns the sectors and the grid only points at them, so each is deleted once,
  // from here.
  for (CSector* s : m_Cache) delete s;
  m_Cache.clear();
  m_Grid.clear();
}

void CTerrain::Unload() {
  StopChannels();
  FreeSectors();
  // The archive was attached to m_Image, so it is dropped before those bytes are.
  m_Archive.reset();
  m_Image.clear();
  m_Image.shrink_to_fit();
  m_Loaded = 0;
  m_Flags = 0;
  m_SectorsX = m_SectorsY = -1;
  m_ExtentX = m_ExtentY = 0;
  m_TextureSize = m_TileSize = m_TilesPerTexture = -1;
  m_TextureCount = 0;
  m_Materials.clear();
  m_TileKinds.clear();
  m_TileFrames.clear();
  m_TextureNames.clear();
  m_Textures.clear();
  m_PageMaterials.clear();
  for (int r = 0; r < 4; ++r) {
    m_TileUV[r].clear();
    m_ExtraUV[r].clear();
  }
  m_VisibleX0 = m_VisibleY0 = 0;
  m_VisibleX1 = m_VisibleY1 = -1;
  m_ExtraTextures = 0;
  m_ShiftInfos.clear();
  m_FileCounts.fill(0);
}

// Tells whether a file would load, working on local data only, so a loaded terrain is not
// disturbed. It reads the header and attaches every section, which costs more than a look at the
// header but finds a damaged sector that would otherwise raise a fatal error only when first
// visited.
bool CTerrain::Probe(const char* path) {
  std::vector<uint8_t> image;
  if (!path || !plat::ReadWholeFile(path, image, kMaxTerrainArchive)) return false;
  if (!CMappedResource::IsArchiveImage(image.data(), image.size())) return false;
  CMappedResource archive;
  archive.AttachImage(image.data(), image.size());
  CStringArray headers;
  archive.ListEntryNames(headers, "*.mp");
  if (headers.empty()) return false;
  const std::string name = TerrainBaseName(headers[0]);
  int size = 0;
  const uint8_t* entry = static_cast<const uint8_t*>(archive.GetEntry((name + ".MP").c_str(), &size));
  if (!entry) return false;
  SClientHeader parsed;
  const bool ok = ParseClientHeader(entry, size_t(std::max(size, 0)), parsed);
  archive.CloseFile(const_cast<uint8_t*>(entry));
  if (!ok) return false;
  for (int32_t sy = 0; sy < parsed.header.sectionsY; ++sy)
    for (int32_t sx = 0; sx < parsed.header.sectionsX; ++sx) {
      const std::string section = TerrainSectionName(name, sx, sy);
      const uint8_t* data = static_cast<const uint8_t*>(archive.GetEntry(section.c_str(), &size));
      CTerrainSection view;
      const bool fits = data && size > 4 && view.Attach(data, size_t(size));
      if (data) archive.CloseFile(const_cast<uint8_t*>(data));
      if (!fits) return false;
    }
  return true;
}

int CTerrain::Load(const char* path, const char* ostelName, int isDungeon) {
  // The old terrain goes before the file is read, so a load that fails leaves an empty terrain,
  // not the previous one.
  Unload();
  std::vector<uint8_t> image;
  if (!path || !plat::ReadWholeFile(path, image, kMaxTerrainArchive)) return 0;
  return LoadImage(std::move(image), path, ostelName, isDungeon);
}

int CTerrain::LoadImage(std::vector<uint8_t> image, const char* path, const char* ostelName, int isDungeon) {
  Unload();
  // Needed once, for the tables that outlive a zone. Create also calls Destroy, which would drop
  // the registered lights, so it is not run again while the tables exist.
  if (m_Neighbours.empty()) Create();
  const std::string where = path ? path : "";
  // Data that is no archive at all is reported by returning 0; an archive with a missing or
  // malformed header raises a fatal error further down.
  if (!CMappedResource::IsArchiveImage(image.data(), image.size())) return 0;
  m_Image = std::move(image);
  m_Archive = std::make_unique<CMappedResource>();
  m_Archive->AttachImage(m_Image.data(), m_Image.size());
  CStringArray headers;
  m_Archive->ListEntryNames(headers, "*.mp");
  const size_t dot = where.rfind('.');
  m_BasePath = dot == std::string::npos ? where : where.substr(0, dot);
  const std::string missing = "Unable to open file \"" + where + "\"";
  const std::string wrong = "Wrong file format: " + where;
  if (headers.empty()) FatalError("%s", missing.c_str());
  m_Name = TerrainBaseName(headers[0]);
  int size = 0;
  const uint8_t* entry = static_cast<const uint8_t*>(m_Archive->GetEntry((m_Name + ".MP").c_str(), &size));
  if (!entry) FatalError("%s", missing.c_str());
  std::vector<uint8_t> bytes(entry, entry + size);
  m_Archive->CloseFile(const_cast<uint8_t*>(entry));
  SClientHeader parsed;
  if (!ParseClientHeader(bytes.data(), bytes.size(), parsed)) FatalError("%s", wrong.c_str());
  const STerrainHeader& h = parsed.header;
  m_TilesPerSide = h.textureSize / h.tileSize;
  m_TilesPerTexture = m_TilesPerSide * m_TilesPerSide;
  std::vector<STerrainMaterial>& materials = parsed.materials;
  std::vector<int32_t>& kinds = parsed.kinds;
  std::vector<int32_t>& frames = parsed.frames;
  m_SectorsX = h.sectionsX;
  m_SectorsY = h.sectionsY;
  m_Grid.assign(size_t(m_SectorsX) * size_t(m_SectorsY), nullptr);
  m_ExtentX = float(m_SectorsX * kSectorUnits);
  m_ExtentY = float(m_SectorsY * kSectorUnits);
  m_HeightScale = h.maxHeight;
  m_TextureSize = h.textureSize;
  m_TextureCount = h.pageCount;
  m_TileSize = h.tileSize;
  m_Materials = std::move(materials);
  m_TileKinds = std::move(kinds);
  m_TileFrames = std::move(frames);
  // A page without pixels was said; the zone is drawn all the same.
  LoadTextures(m_TextureCount);
  BuildTileUV();
  m_Loaded = 1;
  const std::string ostel = ostelName ? ostelName : "";
  auto same = [&](const char* name) {
    return ostel.size() == std::strlen(name) && std::equal(ostel.begin(), ostel.end(), name, [](char a, char b) {
             return std::tolower(a) == std::tolower(b);
           });
  };
  m_GroundSet = isDungeon ? "Dungeon" : same("Raruv") ? "Raruv" : same("Vaziveduz") ? "Vaziveduz" : "Zediv";
  // Needs m_GroundSet, which is part of the file names it looks for, so it comes after the choice
  // above.
  CountAmbientSounds();
  m_Flags = 0xFFFF;
  m_ShiftInfos.assign(m_Grid.size(), std::vector<float>(m_Materials.size(), 0.0f));
  return 1;
}

int CTerrain::LoadTextures(int32_t n) {
  // Without a texture manager (tools, tests) only the names are kept.
  m_TextureNames.clear();
  m_Textures.clear();
  m_PageMaterials.clear();
  m_ExtraTextures = 0;
  CMaterialManager* materials = m_World ? m_World->GetMaterialManager() : nullptr;
  int result = 1;
  char name[300];
  // n pages and then at most two strips. Page 7 of a terrain is its name followed by 007, the
  // first strip its name followed by L00.
  for (int32_t b = 0; b < n + 2; ++b) {
    if (b < n) {
      std::snprintf(name, sizeof name, "%s%3.3i", m_Name.c_str(), b);
    } else {
      std::snprintf(name, sizeof name, "%sL%2.2i", m_Name.c_str(), b - n);
      // The "L" strips are optional: the first one missing ends the list.
      if (!g_pTextureManager || !g_pTextureManager->HasEntry((std::string(name) + ".mmp").c_str())) break;
      ++m_ExtraTextures;
    }
    m_TextureNames.push_back(name);
    CTextureRef texture;
    texture.Load(kTextureKind, name);
    m_Textures.push_back(texture);
    // Every page has its plain grey material.
    CMaterial* material = materials ? materials->CreateMaterial(kPageMaterialKind) : nullptr;
    if (material) {
      material->m_Name = "Wood";
      material->m_Desc = CMaterialManager::DefaultDesc();
    }
    m_PageMaterials.emplace_back(material);
    if (material) material->Release();  // the list holds it
    if (!texture) continue;
    EnsureTextureLoaded(&texture);
    // A page without pixels is said, and the zone goes on with it drawn
    // plain: one missing picture does not cost the player the zone.
    if (!texture->IsLoaded() && g_pTextureManager->GetDevice()) {
      LogChannel(kLogGraphics) << "Terrain texture \"" << name << "\" could not be loaded." << std::endl;
      result = 0;
    }
  }
  return result;
}

int32_t CTerrain::TileKindOf(uint32_t tileIndex) const {
  return tileIndex < m_TileKinds.size() ? m_TileKinds[tileIndex] : kGroundHole;
}

int64_t CTerrain::TileLimit() const {
  // Tile indexes run through the pages first and then through eight tiles per strip: 3 pages of 64
  // tiles and 1 strip give 200.
  return int64_t(m_TextureCount) * std::max(m_TilesPerTexture, 0) + 8 * int64_t(m_ExtraTextures);
}

SIsaacState& CTerrain::Random() { return m_World ? m_World->RandomState() : m_OwnRandom; }

void CTerrain::SetSoundManager(CSoundManager* manager) {
  // The adaptor keeps only the pointer, so the manager must outlive it or be replaced here first.
  // LoadImage counts the one-shot files with the manager set by then, so set it before loading.
  m_OwnSounds = manager ? std::make_unique<CManagerSounds>(manager) : nullptr;
  m_Sounds = m_OwnSounds.get();
}

// ---------------------------------------------------------------------------
// Sector cache and queries

CSector* CTerrain::GetSector(int32_t sx, int32_t sy, uint8_t readiness, bool create) {
  // readiness names the stage wanted. With create, an absent sector is loaded, then built and lit
  // if the stage asks for it. Without create nothing is made or advanced: an absent sector, or one
  // that has not reached the stage, gives null, as do places outside the grid.
  if (!m_Loaded || sx < 0 || sy < 0 || sx >= m_SectorsX || sy >= m_SectorsY) return nullptr;
  CSector*& cell = m_Grid[size_t(sx + sy * m_SectorsX)];
  CSector* sector = cell;
  if (sector) {
    if (sector->m_LastUsed < m_Tick) {
      sector->m_LastUsed = m_Tick;
      // The first use in a tick moves the sector to the front, so the list stays ordered by last
      // use and the idle ones gather at the back. splice keeps the node iterator valid.
      m_Cache.splice(m_Cache.begin(), m_Cache, sector->m_Node);
    }
  } else {
    if (!create) return nullptr;
    if (!m_Cache.empty() && m_Cache.back()->m_LastUsed < m_Tick - kIdleTicks) {
      // The oldest idle sector is reused for the new place, and any others past the limit are
      // deleted. Each grid cell must be cleared too, or it would go on pointing at a sector that
      // has moved or gone.
      sector = m_Cache.back();
      m_Cache.pop_back();
      m_Grid[size_t(sector->m_X + sector->m_Y * m_SectorsX)] = nullptr;
      while (!m_Cache.empty() && m_Cache.back()->m_LastUsed < m_Tick - kIdleTicks) {
        CSector* old = m_Cache.back();
        m_Cache.pop_back();
        m_Grid[size_t(old->m_X + old->m_Y * m_SectorsX)] = nullptr;
        delete old;
      }
    } else {
      sector = new CSector;
    }
    m_Cache.push_front(sector);
    sector->m_Node = m_Cache.begin();
    cell = sector;
    try {
      sector->Load(*m_Archive, sx, sy, *this);
    } catch (...) {
      // A fatal error caught by a test leaves no half-made sector.
      m_Cache.erase(sector->m_Node);
      cell = nullptr;
      delete sector;
      throw;
    }
    // Load's Reset has cleared the stamp. It is set before building and lighting, because the
    // shadow walk can come back here for a neighbour, and a sector with a stamp of 0 would look
    // idle and could be taken away in mid-work.
    sector->m_LastUsed = m_Tick;
  }
  if (create) {
    if (readiness > CSector::kLoaded && !(sector->m_Readiness & CSector::kBuilt)) sector->BuildGeometry();
    if (readiness > 3 && !(sector->m_Readiness & CSector::kLit)) sector->LightRect(false, 0, 0, 32, 32);
  }
  return (sector->m_Readiness & readiness) ? sector : nullptr;
}

const Vec3* CTerrain::GetVertex(int32_t ix, int32_t iy, int layer) {
  if (ix < 0 || iy < 0 || float(ix) > m_ExtentX || float(iy) > m_ExtentY) return nullptr;
  int32_t sx = ix / 32, lx = ix % 32, sy = iy / 32, ly = iy % 32;
  // A vertex on a border exists in both sectors; it is read from the lower one. Vertex 64 becomes
  // sector 1, local 32. This also makes the vertex at the far edge valid, where no further sector
  // follows.
  if (lx == 0 && sx > 0) {
    --sx;
    lx = 32;
  }
  if (ly == 0 && sy > 0) {
    --sy;
    ly = 32;
  }
  CSector* sector = GetSector(sx, sy, CSector::kLoaded, true);
  if (!sector || (layer && !sector->HasWater())) return nullptr;
  // Points into the sector's own array, so it is good only while the sector stays cached.
  return &sector->Position(layer != 0, lx, ly);
}

float CTerrain::GetHeight(float x, float y, int layer) {
  if (!m_Loaded || !Finite(x, y)) return 0.0f;
  // Far outside the grid no corner exists; this also keeps the rounding in range.
  if (x < -2 || y < -2 || x > m_ExtentX + 2 || y > m_ExtentY + 2) return 0.0f;
  // Vertices can be shifted from their grid points, so the quad at the rounded place may not be
  // the one that holds (x, y). The loop starts there and moves to the neighbour across whichever
  // edge the point lies beyond, for at most ten rounds.
  int32_t e = Round(x), g = Round(y);
  // Within half a unit of the far edges the rounded quad would lie outside:
  // such points start from the last quad inside.
  if (x >= 0 && x <= m_ExtentX) e = std::min(e, int32_t(m_ExtentX) - 1);
  if (y >= 0 && y <= m_ExtentY) g = std::min(g, int32_t(m_ExtentY) - 1);
  for (int round = 1; round <= 10; ++round) {
    const Vec3* r = GetVertex(e, g, layer);
    const Vec3* s = GetVertex(e + 1, g, layer);
    const Vec3* p = GetVertex(e, g + 1, layer);
    const Vec3* q = GetVertex(e + 1, g + 1, layer);
    if (!r || !q || (!s && !p)) return 0.0f;
    if (!s) return PlaneZ(*r, *q, *p, x, y);
    if (!p) return PlaneZ(*r, *s, *q, x, y);
    // A triangle of zero or reversed area means the shifted corners have folded the quad. Its
    // planes are no use then, so the mean of two corners is returned.
    if ((q->x - s->x) * (r->y - s->y) - (r->x - s->x) * (q->y - s->y) <= 0 ||
        (r->x - p->x) * (q->y - p->y) - (q->x - p->x) * (r->y - p->y) <= 0)
      return (q->z + p->z) * 0.5f;
    // The quad is split along the diagonal from r to q. This side selects the triangle with s,
    // otherwise the one with p is used.
    const bool sSide = (x - r->x) * (q->y - r->y) - (y - r->y) * (q->x - r->x) > 0;
    if (sSide) {
      // In the last round the plane is taken even if the point is outside the triangle, so a walk
      // that keeps moving still ends with a height.
      if (round == 10) return PlaneZ(*r, *s, *q, x, y);
      if (Beyond(*r, *s, *q, x, y)) {
        --g;
        continue;
      }
      if (Beyond(*s, *q, *r, x, y)) {
        ++e;
        continue;
      }
      return PlaneZ(*r, *s, *q, x, y);
    }
    if (round == 10) return PlaneZ(*r, *q, *p, x, y);
    if (Beyond(*r, *p, *q, x, y)) {
      --e;
      continue;
    }
    if (Beyond(*p, *q, *r, x, y)) {
      ++g;
      continue;
    }
    return PlaneZ(*r, *q, *p, x, y);
  }
  return 0.0f;
}

void CTerrain::GetHeights(float x, float y, float& height, float& depth) {
  height = GetHeight(x, y, 0);
  const float water = GetHeight(x, y, 1);
  depth = water > height ? water - height : 0.0f;
}

int32_t CTerrain::GetTileMaterialAt(float x, float y) {
  if (!m_Loaded || !Finite(x, y)) return kGroundNone;
  if (x < -1 || y < -1 || x > m_ExtentX + 1 || y > m_ExtentY + 1) return kGroundNone;
  const int32_t ix = Round(x), iy = Round(y);
  if (ix < 0 || iy < 0 || float(ix) >= m_ExtentX || float(iy) >= m_ExtentY) return kGroundNone;
  CSector* sector = GetSector(ix / 32, iy / 32, CSector::kBuilt, true);
  if (!sector) return kGroundNone;
  // Tiles are two units wide: x = 37 is local 5 in sector 1, hence tile column 2.
  const int tx = (ix % 32) / 2, ty = (iy % 32) / 2;
  // Water answers only where its surface is above the ground at this very point; a tile at the
  // shore can be water in one part and land in the other.
  const bool water = sector->HasWater() && sector->m_WaterMaterials[size_t(ty * 16 + tx)] >= 0 &&
                     GetHeight(x, y, 1) > GetHeight(x, y, 0);
  return sector->TileKind(water && sector->m_TileLayers, tx, ty);
}

uint8_t CTerrain::GetEdgeFade(const Vec3& p) const {
  if (!Finite(p.x, p.y)) return 0;
  const float m = m_FadeMargin;
  if (!(m_Flags & kBorderFade) || !(m > 0)) return 255;
  // Signed distances to a frame lying one unit plus the margin inside the terrain, positive inside
  // it. Only the negative ones count for the fade.
  const float a = p.x - m - 1, b = p.y - m - 1, c = m_ExtentX - m - p.x - 1, e = m_ExtentY - m - p.y - 1;
  if (a >= 0 && b >= 0 && c >= 0 && e >= 0) return 255;
  const float na = std::min(a, 0.0f), nb = std::min(b, 0.0f), nc = std::min(c, 0.0f), ne = std::min(e, 0.0f);
  const float d = std::min(std::sqrt(na * na + nb * nb + nc * nc + ne * ne), m);
  // With a margin of 10, a point at x = 6 is 5 outside the frame: 127.5 is cut to 127 and the
  // result is 128. At x = 1 it reaches 0, and the limit on d keeps it there further out.
  return uint8_t(255 - plat::TruncToInt(double(255.0f * d / m)));
}

// ---------------------------------------------------------------------------
// Per step, sun, wind

int CTerrain::Segment() {
  // Handing back the same sun starts a new round of relighting, which is how a changed light
  // direction reaches sectors already lit.
  if (m_RelightCountdown > 0 && --m_RelightCountdown == 0) {
    m_RelightCountdown = m_RelightPeriod;
    SetSunLight(m_SunLight, m_SunColour);
  }
  for (CSector* s : m_Cache) {
    if (!(s->m_Readiness & CSector::kLit) || s->m_RelightDelay < 0) continue;
    // A delay of 3 clears the lit flag on the third step, and 1 on the next one. Clearing is all
    // that happens here; the lighting is done when GetSector is next asked for the lit stage.
    if (s->m_RelightDelay >= 2) {
      --s->m_RelightDelay;
    } else {
      s->m_RelightDelay = -1;
      s->m_Readiness &= uint8_t(~CSector::kLit);
    }
  }
  if (m_Flags & kAmbientSounds) UpdateAmbientSounds();
  m_WavePhase += m_PhaseSpeed;
  ++m_Tick;
  AnimateVisible();
  return 1;
}

void CTerrain::SetRelightPeriod(int32_t n) {
  m_RelightPeriod = n;
  if (n < 0) m_RelightCountdown = -1;
  // The countdown is only ever raised here: with 20 left, a period of 50 makes it 50, but with 80
  // left it stays at 80 and the new period starts afterwards. A period of 0 leaves it at 0, which
  // Segment ignores.
  if (m_RelightCountdown < n) m_RelightCountdown = n;
}

void CTerrain::SetFadeMargin(float margin) {
  if (margin == m_FadeMargin) return;
  m_FadeMargin = margin;
  // The fade is baked into each vertex's specular colour, so the new margin shows only after
  // relighting.
  for (CSector* s : m_Cache) s->m_Readiness &= uint8_t(~CSector::kLit);
}

void CTerrain::SetSunLight(CLight* light, const float colour[4]) {
  ++m_SunLightSets;
  if (light != m_SunLight) {
    if (light) light->AddRef();
    if (m_SunLight) m_SunLight->Release();
    m_SunLight = light;
  }
  // Segment passes m_SunColour itself, and std::copy must not be given a target that is the start
  // of its own source.
  if (colour != m_SunColour) std::copy(colour, colour + 4, m_SunColour);
  if (light) {
    float v[3] = {-light->m_Record.direction.x, -light->m_Record.direction.y, -light->m_Record.direction.z};
    // Very small components are pushed to 0.01 so that the slopes below never divide by zero.
    for (float& c : v)
      if (std::fabs(c) < 0.01f) c = c < 0 ? -0.01f : 0.01f;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float& c : v) c /= len;
    m_ShadowSlope[0] = v[2] / v[0];
    m_ShadowSlope[1] = v[2] / v[1];
    // The shadow walk is 95 units long along the direction to the sun. For (0.6, 0, 0.8) that
    // makes 57 steps in x and 1 in y, the y having been raised to 0.01, and the ray rises 1.33 per
    // step in x.
    m_ShadowSteps[0] = Round(95.0f * v[0]);
    m_ShadowSteps[1] = Round(95.0f * v[1]);
    m_SunBelow = v[2] < 0;
  }
  std::vector<CSector*> lit;
  for (CSector* s : m_Cache)
    if (s->m_Readiness & CSector::kLit) lit.push_back(s);
  if (m_RelightPeriod <= 0) {
    for (CSector* s : lit) s->m_Readiness &= uint8_t(~CSector::kLit);
    return;
  }
  std::sort(lit.begin(), lit.end(),
            [](const CSector* a, const CSector* b) { return a->m_Y != b->m_Y ? a->m_Y < b->m_Y : a->m_X < b->m_X; });
  const int32_t n = int32_t(lit.size());
  for (int32_t k = 0; k < n; ++k) {
    CSector* s = lit[size_t(k)];
    // Spreads the relighting over the period: 4 lit sectors and a period of 9 get the delays 0, 2,
    // 4 and 6. All are below the period, so one round is finished before the next begins.
    const int32_t delay = plat::RoundToInt(double(k) * double(m_RelightPeriod - 1) / double(n));
    // Only a delay that is running counts as one the sector already has.
    if (s->m_RelightDelay < 0 || delay < s->m_RelightDelay) s->m_RelightDelay = delay;
    if (s->m_RelightDelay == 0) s->m_Readiness &= uint8_t(~CSector::kLit);
  }
}

void CTerrain::SetWaveStrength(float s) {
  // Written this way round, NaN becomes 0 as well as negative values. Together with the upper
  // limit this keeps the asin argument below between 0 and 1.
  if (!(s > 0)) s = 0;
  s = std::min(s, 1.0f);
  m_WaveStrength = s;
  m_WaveAmplitude = 0.3f * s;
  // At full strength the phase makes one whole turn in 42 steps.
  m_PhaseSpeed = -kPi / 21.0f * s;
  const float len = VectorLength(m_WindDirection);
  if (len > 0 && std::isfinite(len)) m_WindDirection.Scale(1.0f / len);
  // c runs from about 3.14 in still air to 1.57 at full strength. It scales the phase change per
  // unit of distance, so stronger wind gives waves twice as long.
  const float c = std::asin(1.0f - s) + 1.5715823f;
  m_PhaseX = c * kPi / 7.0f * m_WindDirection.x;
  m_PhaseY = c * kPi / 7.0f * m_WindDirection.y;
}

void CTerrain::SetWind(const Vec3& direction, float strength) {
  // A direction with a non-finite part is ignored and the old one stays, but the strength is still
  // applied.
  if (std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z))
    m_WindDirection = direction;
  SetWaveStrength(strength);
}

// ---------------------------------------------------------------------------
// Lights

// A light's manager key; a light outside any manager (it has no key) is
// known by its identity, below every key, so that two of them never share one.
CTerrain::LightKey CTerrain::KeyOf(const CLight* light) {
  if (light->GetKey() >= 0) return LightKey(light->GetKey());
  // Halving the address keeps it in the positive half of a signed key, so the result is -1 or
  // lower. The lost bit does no harm, as two lights cannot start one byte apart.
  return -1 - LightKey(reinterpret_cast<uintptr_t>(light) >> 1);
}

SLightRect CTerrain::RectOf(float x, float y, float r) const {
  SLightRect rect;
  auto low = [](float v, float extent, int32_t& sector, int32_t& local) {
    int32_t i = plat::TruncToInt(double(v));
    i = std::clamp(i, 0, int32_t(extent));
    sector = i / 32;
    local = i % 32;
    // The lower end names a border vertex in the sector before it, the upper end in the sector
    // after it, so both copies are covered. x = 70 with radius 6 runs from sector 1, local 32, to
    // sector 2, local 12. The upper end is not clamped; ForRect and the vertex loops cut it off.
    if (local == 0 && sector > 0) {
      --sector;
      local = 32;
    }
  };
  auto high = [](float v, int32_t& sector, int32_t& local) {
    const int32_t i = plat::TruncToInt(std::floor(double(v) + 0.5));
    sector = i / 32;
    local = i % 32;
  };
  low(x - r, m_ExtentX, rect.x0, rect.lx0);
  low(y - r, m_ExtentY, rect.y0, rect.ly0);
  high(x + r, rect.x1, rect.lx1);
  high(y + r, rect.y1, rect.ly1);
  return rect;
}

template <class F>
void CTerrain::ForRect(const SLightRect& rect, F&& f) {
  // Visits only sectors that exist and loads none; one made later gets its lights through
  // RegisterStoredLights. The local limits apply only in the rectangle's first and last sector of
  // each axis, and sectors between are passed whole, 0 to 32.
  for (int32_t sy = std::max(rect.y0, 0); sy <= std::min(rect.y1, m_SectorsY - 1); ++sy)
    for (int32_t sx = std::max(rect.x0, 0); sx <= std::min(rect.x1, m_SectorsX - 1); ++sx) {
      CSector* sector = m_Grid[size_t(sx + sy * m_SectorsX)];
      if (!sector) continue;
      const int32_t lx0 = sx == rect.x0 ? rect.lx0 : 0, lx1 = sx == rect.x1 ? rect.lx1 : 32;
      const int32_t ly0 = sy == rect.y0 ? rect.ly0 : 0, ly1 = sy == rect.y1 ? rect.ly1 : 32;
      f(*sector, lx0, ly0, lx1, ly1);
    }
}

void CTerrain::RegisterLight(CSector& sector, CLight* light, const Vec3& at, int32_t lx0, int32_t ly0, int32_t lx1,
                             int32_t ly1, bool keepInside) {
  // A sector not yet built is left alone, since BuildGeometry links the stored lights itself.
  if (!(sector.m_Readiness & CSector::kBuilt)) return;
  const float radius = LightRadius(light);
  for (int layer = 0; layer < (sector.HasWater() ? 2 : 1); ++layer)
    for (int j = std::max(ly0, 0); j <= std::min(ly1, 32); ++j)
      for (int i = std::max(lx0, 0); i <= std::min(lx1, 32); ++i) {
        const Vec3& p = sector.Position(layer != 0, i, j);
        SLVertex3D& v = sector.Lit(layer != 0, i, j);
        const float d = VectorLength({p.x - at.x, p.y - at.y, p.z - at.z});
        const bool inside = keepInside && d < radius;
        // link points at the pointer leading to the current node, so the first node and later ones
        // are unlinked the same way. A light in reach that is already listed is kept, which
        // prevents duplicates; with keepInside false nothing is in reach and the call only
        // removes.
        SLightNode** link = &v.lights;
        bool listed = false;
        while (*link) {
          if ((*link)->light == light) {
            if (inside) {
              listed = true;
              link = &(*link)->next;
              continue;
            }
            SLightNode* gone = *link;
            *link = gone->next;
            FreeLightNode(gone);
            continue;
          }
          link = &(*link)->next;
        }
        if (inside && !listed) {
          SLightNode* node = AllocLightNode();
          node->light = light;
          node->next = v.lights;
          v.lights = node;
        }
      }
}

void CTerrain::RegisterStoredLights(CSector& sector) {
  for (auto& [key, rect] : m_Lights) {
    if (sector.m_X < rect.x0 || sector.m_X > rect.x1 || sector.m_Y < rect.y0 || sector.m_Y > rect.y1) continue;
    const int32_t lx0 = sector.m_X == rect.x0 ? rect.lx0 : 0, lx1 = sector.m_X == rect.x1 ? rect.lx1 : 32;
    const int32_t ly0 = sector.m_Y == rect.y0 ? rect.ly0 : 0, ly1 = sector.m_Y == rect.y1 ? rect.ly1 : 32;
    RegisterLight(sector, rect.light, LightPosition(rect.light), lx0, ly0, lx1, ly1, true);
  }
}

void CTerrain::RelightRect(const SLightRect& rect) {
  ForRect(rect, [&](CSector& sector, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1) {
    // An unlit sector is passed over because its next full lighting will read the changed light
    // lists anyway.
    if (sector.m_Readiness & CSector::kLit) sector.LightRect(true, lx0, ly0, lx1, ly1);
  });
}

void CTerrain::DropLightRecord(std::unordered_map<LightKey, SLightRect>::iterator it) {
  // Copied, because erasing the entry ends the life of what the iterator refers to.
  const SLightRect rect = it->second;
  m_Lights.erase(it);
  ForRect(rect, [&](CSector& sector, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1) {
    RegisterLight(sector, rect.light, {0, 0, 0}, lx0, ly0, lx1, ly1, false);
  });
  RelightRect(rect);
  // Given up last: until the loop above has unlinked them, vertices still point at the light, and
  // this may be its last count.
  rect.light->Release();
}

void CTerrain::AddLight(CLight* light) {
  if (!m_Loaded || !light) return;
  const Vec3 at = LightPosition(light);
  const float radius = LightRadius(light);
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || !std::isfinite(radius)) return;
  const LightKey key = KeyOf(light);
  // A key already registered first gives up its old record, so that no
  // vertex keeps a light the record no longer holds.
  if (auto old = m_Lights.find(key); old != m_Lights.end()) DropLightRecord(old);
  // This count belongs to the record in m_Lights and is given back by DropLightRecord or Destroy.
  // The tests above return before it is taken.
  light->AddRef();
  SLightRect rect = RectOf(at.x, at.y, radius);
  rect.light = light;
  m_MaxLightKey = std::max(m_MaxLightKey, key);
  m_Lights[key] = rect;
  ForRect(rect, [&](CSector& sector, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1) {
    RegisterLight(sector, light, at, lx0, ly0, lx1, ly1, true);
  });
  RelightRect(rect);
}

void CTerrain::MoveLight(CLight* light, const Vec3& delta) {
  if (!m_Loaded || !light) return;
  auto it = m_Lights.find(KeyOf(light));
  if (it == m_Lights.end() || it->second.light != light) return;
  const Vec3 old = LightPosition(light);
  const Vec3 to = {old.x + delta.x, old.y + delta.y, old.z + delta.z};
  if (!std::isfinite(to.x) || !std::isfinite(to.y) || !std::isfinite(to.z)) return;
  const float radius = LightRadius(light);
  // The stored rectangle widened towards the move.
  const SLightRect moved = RectOf(to.x, to.y, radius);
  // Must cover the old and the new reach, so that vertices left behind lose the light and are
  // darkened. Only the sides in the direction of the move are widened: going right, x1 grows while
  // x0 stays at its old place.
  SLightRect wide = it->second;
  if (delta.x < 0 && (moved.x0 < wide.x0 || (moved.x0 == wide.x0 && moved.lx0 < wide.lx0))) {
    wide.x0 = moved.x0;
    wide.lx0 = moved.lx0;
  }
  if (delta.x > 0 && (moved.x1 > wide.x1 || (moved.x1 == wide.x1 && moved.lx1 > wide.lx1))) {
    wide.x1 = moved.x1;
    wide.lx1 = moved.lx1;
  }
  if (delta.y < 0 && (moved.y0 < wide.y0 || (moved.y0 == wide.y0 && moved.ly0 < wide.ly0))) {
    wide.y0 = moved.y0;
    wide.ly0 = moved.ly0;
  }
  if (delta.y > 0 && (moved.y1 > wide.y1 || (moved.y1 == wide.y1 && moved.ly1 > wide.ly1))) {
    wide.y1 = moved.y1;
    wide.ly1 = moved.ly1;
  }
  ForRect(wide, [&](CSector& sector, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1) {
    RegisterLight(sector, light, to, lx0, ly0, lx1, ly1, true);
  });
  // LightVertex reads the position from the light itself, so the target is put in for the
  // relighting and the old position restored after it. When the call returns, the vertices and the
  // stored rectangle are at the new place while the light's own field is not.
  light->m_Position = to;
  RelightRect(wide);
  light->m_Position = old;
  SLightRect stored = moved;
  stored.light = light;
  it->second = stored;
}

void CTerrain::RemoveLight(CLight* light) {
  if (!m_Loaded || !light) return;
  auto it = m_Lights.find(KeyOf(light));
  if (it == m_Lights.end() || it->second.light != light) return;
  DropLightRecord(it);
}

bool CTerrain::HasLight(const CLight* light) const { return FindLightRect(light) != nullptr; }

const SLightRect* CTerrain::FindLightRect(const CLight* light) const {
  auto it = m_Lights.find(KeyOf(light));
  return it != m_Lights.end() && it->second.light == light ? &it->second : nullptr;
}

void CTerrain::SetMaterialLevel(int32_t material, float level) {
  if (material < 0 || size_t(material) >= m_Materials.size() || !std::isfinite(level)) return;
  STerrainMaterial& m = m_Materials[size_t(material)];
  const float delta = level - m.level;
  m.level = level;
  // Every sector gets the change, loaded or not, and adds it up until ApplyShifts uses it: going
  // from 0 to 0.3 and then to 0.2 leaves 0.2 waiting. A sector built later has its sum replaced by
  // the full level.
  for (std::vector<float>& shifts : m_ShiftInfos) shifts[size_t(material)] += delta;
}

// ---------------------------------------------------------------------------
// Ambient sounds

void CTerrain::CountAmbientSounds() {
  m_FileCounts.fill(0);
  if (!m_Sounds) return;
  char name[512];
  for (int32_t kind = 0; kind < kGroundKinds; ++kind) {
    if (kKinds[kind].redirect >= 0) continue;
    // A kind without a name has no folder of its own.
    if (!*kKinds[kind].name) continue;
    // Files are numbered from 1 without gaps: with 1, 2 and 4 present the count is 2. Only the day
    // folder is looked at, and the count is used for the other phases too.
    for (int32_t n = 1; n < 1000; ++n) {
      std::snprintf(name, sizeof name, "ambient\\%s\\%s\\day\\%i.wav", m_GroundSet.c_str(), kKinds[kind].name, n);
      if (!m_Sounds->Exists(name)) break;
      m_FileCounts[size_t(kind)] = n;
    }
  }
}

void CTerrain::StopAmbientChannels() {
  ++m_AmbientStops;
  StopChannels();
}

void CTerrain::StopChannels() {
  for (SChannel& c : m_Channels) {
    if (c.handle >= 0 && m_Sounds) m_Sounds->Stop(c.handle);
    c = SChannel{};
  }
}

// Chooses up to three ground kinds from the nine sectors around the listener, gives each a looping
// channel and now and then plays a single sound from one of their sectors. Loops of kinds that
// stay chosen carry on with new volume and pan, so they are not heard restarting.
void CTerrain::UpdateAmbientSounds() {
  if (!m_Sounds || !m_Loaded) return;
  float L[3] = {0, 0, 0}, F[3] = {1, 0, 0};
  m_Sounds->Listener(L, F);
  // The limit keeps the rounding below within the range of an int.
  if (!std::isfinite(L[0]) || !std::isfinite(L[1]) || std::fabs(L[0]) > 1e6f || std::fabs(L[1]) > 1e6f) return;
  const int32_t cx = Round(L[0]) / 32, cy = Round(L[1]) / 32;
  struct SSample {
    int32_t kind = -1;
    float closeness = 0;
    Vec3 offset = {0, 0, 0};
  };
  SSample samples[3][3];
  float sums[kGroundKinds] = {};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      const int32_t sx = cx + column - 1, sy = cy + row - 1;
      CSector* sector = GetSector(sx, sy, CSector::kBuilt, true);
      if (!sector) continue;
      SSample& s = samples[row][column];
      const float px = (float(sx) + 0.5f) * 32, py = (float(sy) + 0.5f) * 32;
      const float z = std::max(GetHeight(px, py, 1), GetHeight(px, py, 0));
      s.offset = {px - L[0], py - L[1], z - L[2]};
      const float d2 = s.offset.x * s.offset.x + s.offset.y * s.offset.y;
      // 2304 is 48 squared, so a sector centre 48 or more away counts nothing; at 24 the closeness
      // is 75.
      s.closeness = (2304.0f - std::min(2304.0f, d2)) / 2304.0f * 100.0f;
      float scores[kGroundKinds] = {};
      for (int32_t k = 0; k < kGroundKinds; ++k) {
        const int32_t into = kKinds[k].redirect >= 0 ? kKinds[k].redirect : k;
        scores[into] += kKinds[k].weight * float(sector->m_KindCounts[size_t(k)]);
      }
      int32_t best = 0;
      for (int32_t k = 1; k < kGroundKinds; ++k)
        if (scores[k] > scores[best]) best = k;
      s.kind = best;
      // Squares are summed and the volume is the root of the sum: two sectors at 60 and 80 give
      // 100. Several sectors of one kind are louder than one, but less than their plain total.
      sums[best] += s.closeness * s.closeness;
    }
  int32_t order[kGroundKinds];
  for (int32_t k = 0; k < kGroundKinds; ++k) order[k] = k;
  // Stable, so kinds with equal sums keep the order of their numbers and the choice does not
  // depend on the sort.
  std::stable_sort(order, order + kGroundKinds, [&](int32_t a, int32_t b) { return sums[a] > sums[b]; });
  int32_t selected[3];
  int count = 0;
  for (int32_t k : order)
    if (count < 3 && sums[k] > 0.001f) selected[count++] = k;

  const char* phase = m_World ? m_World->GetDayPhaseName() : "day";
  char name[512];
  int32_t volumes[3], pans[3];
  for (int n = 0; n < count; ++n) {
    const int32_t kind = selected[n];
    const SGroundKind& info = kKinds[kind];
    float D[2] = {0, 0};
    for (auto& row : samples)
      for (SSample& s : row)
        if (s.kind == kind) {
          D[0] += s.closeness * s.offset.x;
          D[1] += s.closeness * s.offset.y;
        }
    volumes[n] = std::min(Round(std::sqrt(sums[kind])), 100);
    // a / w is the cosine between the listener's forward direction and the weighted direction to
    // the sound. Angles past a quarter turn are folded back, so a sound behind pans like one in
    // front; straight to the side gives 100, before the kind's own limit. The cross product then
    // settles the side.
    const float a = F[0] * D[0] + F[1] * D[1];
    const float w = std::sqrt(D[0] * D[0] + D[1] * D[1]);
    float pan = 0;
    if (w >= 1e-6f && !(a > w)) {
      float theta = std::acos(std::clamp(a / w, -1.0f, 1.0f));
      if (theta > kPi / 2) theta = kPi - theta;
      pan = 100.0f / (kPi / 2) * theta;
      if (F[0] * D[1] > F[1] * D[0]) pan = -pan;
    }
    pan = std::clamp(pan, -info.maxPan, info.maxPan);
    pans[n] = Round(pan);
    // A one-shot from a sector of this kind.
    if (int32_t(IsaacNext(Random()) % 100) + 1 <= info.chance) {
      const SSample* sample = nullptr;
      // Draws sectors at random until one has this kind. A chosen kind has at least one among the
      // nine; the limit only keeps the loop from running on.
      for (int tries = 0; tries < 10000 && !sample; ++tries) {
        const uint32_t row = IsaacNext(Random()) % 3;
        const uint32_t column = IsaacNext(Random()) % 3;
        if (samples[row][column].kind == kind) sample = &samples[row][column];
      }
      if (sample && m_FileCounts[size_t(kind)] > 0) {
        const int32_t file = int32_t(IsaacNext(Random()) % uint32_t(m_FileCounts[size_t(kind)])) + 1;
        std::snprintf(name, sizeof name, "ambient\\%s\\%s\\%s\\%i.wav", m_GroundSet.c_str(), info.name, phase, file);
        // Up to half a sector either way from the centre, so the sound comes from somewhere inside
        // the chosen sector.
        const float ox = RandomFloat(Random(), -16.0f, 16.0f);
        const float oy = RandomFloat(Random(), -16.0f, 16.0f);
        const float at[3] = {L[0] + sample->offset.x + ox, L[1] + sample->offset.y + oy, L[2] + sample->offset.z};
        m_Sounds->PlayOnce(name, at, 32.0f, 48.0f);
      }
    }
  }
  // Channels: a kind still selected keeps its channel.
  std::array<SChannel, 3> next;
  for (int n = 0; n < count; ++n) {
    const int32_t kind = selected[n];
    SChannel* playing = nullptr;
    for (SChannel& c : m_Channels)
      if (c.kind == kind) playing = &c;
    if (playing) {
      next[size_t(n)] = *playing;
      // Marks the old entry as moved to the new list; without it the loop at the end would stop a
      // handle that is still in use.
      playing->kind = -2;  // taken over
      if (next[size_t(n)].handle >= 0) m_Sounds->SetVolume(next[size_t(n)].handle, volumes[n], pans[n]);
    } else {
      std::snprintf(name, sizeof name, "ambient\\%s\\%s\\circle.wav", m_GroundSet.c_str(), kKinds[kind].name);
      next[size_t(n)] = {m_Sounds->PlayLoop(name, volumes[n], pans[n], 1000), kind};
    }
  }
  // What is left belongs to kinds no longer chosen. Channels without a sound have a negative
  // handle and are skipped.
  for (SChannel& c : m_Channels)
    if (c.kind != -2 && c.handle >= 0) m_Sounds->Stop(c.handle);
  m_Channels = next;
}
