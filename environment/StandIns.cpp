#include "environment/StandIns.h"

#include <algorithm>
#include <cmath>

#include "environment/TerrainArchive.h"
#include "foundation/MappedResource.h"
#include "objects/StandIns.h"
#include "platform/Files.h"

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
