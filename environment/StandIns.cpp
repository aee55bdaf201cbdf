#include "environment/StandIns.h"

#include <algorithm>
#include <cmath>

#include "environment/TerrainArchive.h"
#include "foundation/MappedResource.h"
#include "objects/StandIns.h"
#include "platform/Files.h"

SPrintsTables g_PrintsTables;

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
