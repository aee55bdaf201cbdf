#include "environment/StandIns.h"

#include <algorithm>
#include <cmath>

#include "environment/TerrainArchive.h"
#include "foundation/MappedResource.h"
#include "objects/StandIns.h"
#include "platform/Files.h"

SPrintsTables g_PrintsTables;

// ---------------------------------------------------------------------------
// CTerrain

CTerrain::~CTerrain() = default;
int CTerrain::Create() { return 1; }
void CTerrain::Destroy() { Unload(); }
const char* CTerrain::GetClassName() const { return "CTerrain"; }
int CTerrain::GetClassId() const { return 11; }

namespace {

// Terrain archives are at most 32 x 32 sections of under 20 KB each.
constexpr size_t kMaxTerrainArchive = 64u << 20;

}  // namespace

int CTerrain::Load(const char* mapPath, const char* lightsName, int cave) {
  Unload();
  m_Path = mapPath ? mapPath : "";
  m_LightsName = lightsName ? lightsName : "";
  m_Cave = cave;
  std::vector<uint8_t> image;
  if (!plat::ReadWholeFile(m_Path, image, kMaxTerrainArchive)) return 0;
  if (!CMappedResource::IsArchiveImage(image.data(), image.size())) return 0;
  CMappedResource archive;
  archive.AttachImage(image.data(), image.size());
  CStringArray headers;
  archive.ListEntryNames(headers, "*.mp");
  if (headers.empty()) return 0;
  const std::string base = TerrainBaseName(headers[0]);
  int size = 0;
  const uint8_t* entry = static_cast<const uint8_t*>(archive.GetEntry((base + ".MP").c_str(), &size));
  STerrainHeader header;
  const bool headerOk = entry && ReadTerrainHeader(entry, size_t(size), header);
  std::vector<uint8_t> tileKinds;
  if (headerOk)
    for (int32_t i = 0; i < header.tileCount; ++i) tileKinds.push_back(entry[header.TilesOffset() + 4 * size_t(i)]);
  if (entry) archive.CloseFile(const_cast<uint8_t*>(entry));
  if (!headerOk) return 0;

  const int32_t width = header.sectionsX * kSectionUnits, height = header.sectionsY * kSectionUnits;
  std::vector<float> land(size_t(width + 1) * size_t(height + 1), 0.0f);
  std::vector<float> water(land.size(), -1e30f);
  std::vector<uint8_t> kinds(size_t(width / 2) * size_t(height / 2), 0);
  for (int sy = 0; sy < header.sectionsY; ++sy)
    for (int sx = 0; sx < header.sectionsX; ++sx) {
      int sectionSize = 0;
      const std::string name = TerrainSectionName(base, sx, sy);
      const uint8_t* data = static_cast<const uint8_t*>(archive.GetEntry(name.c_str(), &sectionSize));
      CTerrainSection section;
      const bool ok = data && section.Attach(data, size_t(sectionSize));
      if (ok) {
        for (int j = 0; j < kSectionVertexSide; ++j)
          for (int i = 0; i < kSectionVertexSide; ++i) {
            const size_t at = size_t(sy * kSectionUnits + j) * size_t(width + 1) + size_t(sx * kSectionUnits + i);
            land[at] = TerrainVertexHeight(section.Height(false, i, j), header.maxHeight);
            if (section.HasLiquid()) water[at] = TerrainVertexHeight(section.Height(true, i, j), header.maxHeight);
          }
        for (int ty = 0; ty < kSectionTileSide; ++ty)
          for (int tx = 0; tx < kSectionTileSide; ++tx) {
            const uint16_t tile = section.GroundTile(tx, ty) & kTerrainTileIndexMask;
            const uint8_t kind = tile < tileKinds.size() ? tileKinds[tile] : 0;
            kinds[size_t(sy * kSectionTileSide + ty) * size_t(width / 2) + size_t(sx * kSectionTileSide + tx)] = kind;
          }
      }
      if (data) archive.CloseFile(const_cast<uint8_t*>(data));
      if (!ok) return 0;
    }
  m_Width = width;
  m_Height = height;
  m_Extent = header.maxHeight;
  m_Land = std::move(land);
  m_Water = std::move(water);
  m_Kinds = std::move(kinds);
  m_Function = nullptr;
  m_Loaded = true;
  return 1;
}

void CTerrain::SetHeightFunction(int32_t width, int32_t height, float extent, std::function<float(float, float)> land) {
  Unload();
  m_Width = width;
  m_Height = height;
  m_Extent = extent;
  m_Function = std::move(land);
  m_Kinds.assign(size_t(width / 2) * size_t(height / 2), 0);
  m_Loaded = true;
}

void CTerrain::Unload() {
  m_Loaded = false;
  m_Width = m_Height = 0;
  m_Land.clear();
  m_Water.clear();
  m_Kinds.clear();
  m_Function = nullptr;
}

float CTerrain::Vertex(const std::vector<float>& grid, int32_t i, int32_t j) const {
  i = std::clamp(i, 0, m_Width);
  j = std::clamp(j, 0, m_Height);
  return grid[size_t(j) * size_t(m_Width + 1) + size_t(i)];
}

float CTerrain::Interpolate(const std::vector<float>& grid, float x, float y) const {
  if (grid.empty() || !std::isfinite(x) || !std::isfinite(y)) return 0.0f;
  x = std::clamp(x, 0.0f, float(m_Width));
  y = std::clamp(y, 0.0f, float(m_Height));
  const int32_t i = int32_t(x), j = int32_t(y);
  const float fx = x - float(i), fy = y - float(j);
  const float a = Vertex(grid, i, j) + (Vertex(grid, i + 1, j) - Vertex(grid, i, j)) * fx;
  const float b = Vertex(grid, i, j + 1) + (Vertex(grid, i + 1, j + 1) - Vertex(grid, i, j + 1)) * fx;
  return a + (b - a) * fy;
}

float CTerrain::GetHeight(float x, float y, int water) {
  if (!m_Loaded) return 0.0f;
  if (m_Function) return water ? -1e30f : m_Function(x, y);
  return Interpolate(water ? m_Water : m_Land, x, y);
}

void CTerrain::GetLandAndWater(float x, float y, float& land, float& depth) {
  land = GetHeight(x, y, 0);
  const float level = GetHeight(x, y, 1);
  depth = level > land ? level - land : 0.0f;
}

int32_t CTerrain::GetTileMaterialAt(float x, float y) {
  if (!m_Loaded || m_Kinds.empty() || !std::isfinite(x) || !std::isfinite(y)) return 0;
  const int32_t tx = std::clamp(int32_t(x / 2), 0, m_Width / 2 - 1);
  const int32_t ty = std::clamp(int32_t(y / 2), 0, m_Height / 2 - 1);
  return m_Kinds[size_t(ty) * size_t(m_Width / 2) + size_t(tx)];
}

void CTerrain::Relight() { ++m_Relights; }

void CTerrain::SetView(float x, float y, float radius) {
  m_View[0] = x;
  m_View[1] = y;
  m_View[2] = radius;
}

void CTerrain::SetWind(const Vec3& direction, float strength) {
  m_WindDirection = direction;
  m_WindStrength = strength;
}

void CTerrain::SetWindForce(float force) { m_WindForce = std::clamp(force, 0.0f, 1.0f); }
void CTerrain::StopAmbientChannels() { ++m_AmbientStops; }
void CTerrain::SetRelightInterval(int32_t interval) { m_RelightInterval = interval; }
void CTerrain::SetWaterLevel(int32_t key, float level) { m_WaterLevels.emplace_back(key, level); }

// ---------------------------------------------------------------------------
// Particles, lightning, fog, weather, sky

CParticleManager::~CParticleManager() { CParticleManager::Destroy(); }
CGameBase* CParticleManager::CreateByKind(int32_t) { return nullptr; }
const char* CParticleManager::GetClassName() const { return "CParticleManager"; }
int CParticleManager::GetClassId() const { return 44; }

void CParticleManager::Destroy() {
  std::vector<CParticle*> particles;
  particles.swap(m_Particles);
  for (CParticle* p : particles) p->Release();
  CBaseManager::Destroy();
}

CParticle* CParticleManager::Add(int32_t type) {
  auto* particle = new CParticle(type);
  particle->AddRef();
  m_Particles.push_back(particle);
  return particle;
}

void CParticleManager::Step(int paused) {
  ++m_Steps;
  if (paused) return;
  std::vector<CParticle*> kept;
  for (CParticle* p : m_Particles) {
    if (p->m_Active) {
      p->Step();
      kept.push_back(p);
    } else {
      p->Release();
    }
  }
  m_Particles.swap(kept);
}

void CParticleManager::DropUnheld() {
  std::vector<CParticle*> kept;
  for (CParticle* p : m_Particles) {
    if (p->GetRefCount() == 1)
      p->Release();
    else
      kept.push_back(p);
  }
  m_Particles.swap(kept);
}

void CParticleManager::Draw() {}

int CSkyFigure::Create() { return 1; }
void CSkyFigure::Destroy() {}
const char* CSkyFigure::GetClassName() const { return "CSkyFigure"; }
int CSkyFigure::GetClassId() const { return 68; }
void CSkyFigure::SetSun(const float colour[4], const Vec3& direction) {
  std::copy(colour, colour + 4, m_SunColour);
  m_SunDirection = direction;
  ++m_SunCalls;
}
void CSkyFigure::Draw() {}

// ---------------------------------------------------------------------------
// Ground prints

CTerrainPrints::CTerrainPrints(float x, float y, float size, float width, float height, uint8_t seen)
    : m_Position{x, y, 0}, m_Size(size), m_Width(width), m_Height(height), m_Seen(seen) {}
CTerrainPrints::~CTerrainPrints() = default;
int CTerrainPrints::Segment() { return --m_Life > 0 ? 1 : 0; }

CBloodPrints::~CBloodPrints() = default;

CFootPrints::CFootPrints(float x, float y, float size, float width, float height, float factor, int32_t index)
    : CTerrainPrints(x, y, size, width, height, 0) {
  m_Factor = factor;
  m_Index = index;
}
CFootPrints::~CFootPrints() = default;

CFirePrints::~CFirePrints() = default;
