/*
 * Runs the life of particle emitters and lends them the records they draw with. Add takes one
 * counted reference on an emitter and marks it with m_Held, and ReleaseHeld gives that reference
 * back. Update and ReleaseOrphans gather emitters in m_Ending during the walk and release them
 * once it has stopped. m_Records owns the particle records while m_Pool lists the idle ones, so
 * emitters must return theirs before either is cleared. Draw rebuilds its sort list on each call
 * and changes the blend state only between emitters that differ in it.
 */
#include "environment/ParticleManager.h"

#include <algorithm>
#include <cmath>

#include "environment/ClientRandom.h"
#include "environment/ParticleTypes.h"
#include "foundation/FatalError.h"
#include "objects/MapObject.h"
#include "objects/Object3D.h"
#include "render/Camera.h"
#include "world/WorldClient.h"

using namespace particle_math;

CParticleManager::CParticleManager() {
  m_Pool.reserve(64);
  m_Ending.reserve(16);
  m_Sort.reserve(64);
}

CParticleManager::~CParticleManager() { CParticleManager::Destroy(); }

const char* CParticleManager::GetClassName() const { return "CParticleManager"; }
int CParticleManager::GetClassId() const { return 44; }

// The kind is not needed here, as every emitter is of the same class; the functions set for its
// type make the difference.
CGameBase* CParticleManager::CreateByKind(int32_t) { return new CParticle; }

int CParticleManager::Create() {
  m_Ending.clear();
  m_Sort.clear();
  return CBaseManager::Create();
}

void CParticleManager::Destroy() {
  std::vector<CParticle*> held;
  CBaseManagerIterator it;
  for (CGameBase* object = it.Start(this); object; object = it.Next()) {
    auto* emitter = static_cast<CParticle*>(object);
    // Records go back before the store that holds them goes.
    emitter->StopAll();
    if (emitter->m_Held) held.push_back(emitter);
  }
  it.Stop();
  // Released after the walk and before the base class tears down its list, so the iterator does
  // not step over an object that has just gone.
  ReleaseHeld(held);
  CBaseManager::Destroy();
  // The pool points into the records, so it is emptied before them.
  m_Pool.clear();
  m_Records.clear();
}

bool CParticleManager::IsKnownType(int32_t type) { return FindParticleType(type) != nullptr; }

CParticle* CParticleManager::Add(int32_t type) {
  // Unknown ids end the game in Create, before any emitter is registered for them.
  if (!IsKnownType(type)) FatalError("CParticle::Create().\nUnknown ETypeID.\n");
  auto* emitter = static_cast<CParticle*>(CreateObject(type, kKeyNone));
  emitter->AddRef();
  emitter->m_Held = true;
  return emitter;
}

void CParticleManager::ReleaseHeld(std::vector<CParticle*>& list) {
  for (CParticle* emitter : list) {
    // The flag goes first, because Release may end the emitter and it must not be touched
    // afterwards.
    emitter->m_Held = false;
    emitter->Release();
  }
  list.clear();
}

void CParticleManager::Update(int paused) {
  m_Ending.clear();
  CBaseManagerIterator it;
  for (CGameBase* object = it.Start(this); object; object = it.Next()) {
    auto* emitter = static_cast<CParticle*>(object);
    if (paused && (emitter->m_Flags & kParticleWhilePaused) == 0) continue;
    // Detaching inside the step may drop the object's reference: keep the
    // emitter whole until its step is over.
    emitter->AddRef();
    const int lives = emitter->Segment();
    // An emitter that is no longer held is left out, so the manager's reference is not given back
    // twice.
    if (!lives && emitter->m_Held) m_Ending.push_back(emitter);
    emitter->Release();
  }
  it.Stop();
  // Released after the walk, so that none is pooled under it.
  ReleaseHeld(m_Ending);
}

void CParticleManager::ReleaseOrphans() {
  m_Ending.clear();
  CBaseManagerIterator it;
  for (CGameBase* object = it.Start(this); object; object = it.Next()) {
    auto* emitter = static_cast<CParticle*>(object);
    // A count of 1 on a held emitter is the manager's own reference. No temporary reference may be
    // taken in this walk, or the test would fail.
    if (emitter->m_Held && emitter->GetRefCount() == 1) m_Ending.push_back(emitter);
  }
  it.Stop();
  ReleaseHeld(m_Ending);
}

SSingleParticle* CParticleManager::TakeParticle() {
  if (m_Pool.empty()) {
    // A deque keeps its elements in place when it grows at the end, so pointers already lent out
    // stay valid; a vector could move them.
    m_Records.emplace_back();
    return &m_Records.back();
  }
  SSingleParticle* p = m_Pool.back();
  m_Pool.pop_back();
  return p;
}

// Each record may be returned once only: a second return would lend it to two users at the same
// time.
void CParticleManager::GiveParticle(SSingleParticle* particle) { m_Pool.push_back(particle); }

SIsaacState& CParticleManager::Random() { return ClientRandom(*this, m_Random); }

float CParticleManager::StepFraction() const {
  if (CWorld* world = GetAttachedWorld())
    if (const auto* client = dynamic_cast<const CWorldClient*>(world->AsWorldBase())) return client->m_StepFraction;
  return m_StepFraction;
}

Vec3 CParticleManager::ViewAxis() const {
  if (m_ViewAxis) return *m_ViewAxis;
  const CQuaternion& q = g_Camera.m_Orientation;
  // The camera's z axis, turned by its orientation; an identity orientation gives (0, 0, 1).
  return {2 * (q.w * q.y + q.x * q.z), 2 * (q.y * q.z - q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

int CParticleManager::Draw(IEnvironmentRenderer& renderer) {
  m_Sort.clear();
  m_BlendSwitches = 0;
  m_DrawCalls = 0;
  const Vec3 axis = ViewAxis();
  CBaseManagerIterator it;
  for (CGameBase* object = it.Start(this); object; object = it.Next()) {
    auto* emitter = static_cast<CParticle*>(object);
    const Vec3 p = emitter->PlacedPosition();
    // The camera's position is left out, as it would shift every key by the same amount and not
    // change the order.
    const float key = Dot(axis, p);
    // A lost emitter would break the ordering of all others.
    if (!Finite(p) || !std::isfinite(key)) continue;
    m_Sort.push_back({key, emitter});
  }
  it.Stop();
  std::sort(m_Sort.begin(), m_Sort.end(), [](const SSort& a, const SSort& b) { return a.key > b.key; });

  const float t = StepFraction();
  bool additive = false;
  for (const SSort& entry : m_Sort) {
    CParticle* emitter = entry.emitter;
    if (emitter->m_Flags & kParticleHidden) continue;
    if (CObject3D* object = emitter->attached)
      if (object->GetClassId() == kParticleUnitClassId && (object->m_Flags & kObjInUnitGroup) == 0) continue;
    // Emitters in the order normal, additive, additive, normal cost two switches instead of one
    // each.
    if (emitter->additive && !additive) {
      renderer.SetAlphaBlend(5, 2);
      additive = true;
      ++m_BlendSwitches;
    } else if (!emitter->additive && additive) {
      renderer.SetAlphaBlend(5, 6);
      additive = false;
      ++m_BlendSwitches;
    }
    if (!emitter->particles.empty()) ++m_DrawCalls;
    if (!emitter->Draw(renderer, t)) return 0;
  }
  return 1;
}

CParticleManager* ParticleManagerOf(CWorld* world) { return world ? world->GetParticleManager() : nullptr; }
