#pragma once
// The client world's particle manager: makes emitters by type id and holds
// one reference on each, steps them, keeps the pool of particle records and
// draws the emitters back to front.
#include <cstdint>
#include <deque>
#include <vector>

#include "environment/EnvironmentRenderer.h"
#include "environment/Particle.h"
#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"

class CParticleManager : public CBaseManager {
 public:
  CParticleManager();
  ~CParticleManager() override;

  int Create() override;
  void Destroy() override;
  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // True for the ids emitters are made of. Ids from packets, saves and
  // scripts pass here first: Add ends the game on any other.
  static bool IsKnownType(int32_t type);
  // A new emitter of the type, held by the manager; the caller adds a
  // reference of its own when it wants to stop it later.
  virtual CParticle* Add(int32_t type);
  // Steps every emitter (while paused only those stepped while paused) and
  // lets go of those whose effect ended.
  virtual void Update(int paused);
  // Lets go of every emitter that nothing but the manager holds.
  virtual void ReleaseOrphans();
  // Draws every emitter back to front along the view axis; 0 when a draw failed.
  virtual int Draw(IEnvironmentRenderer& renderer);

  SSingleParticle* TakeParticle();
  void GiveParticle(SSingleParticle* particle);
  int PoolSize() const { return int(m_Pool.size()); }
  // Particle records made so far (they are recycled, never freed while the manager lives).
  int RecordCount() const { return int(m_Records.size()); }

  // The random state the emitters draw from: a test's, else the client world's.
  SIsaacState& Random();
  // The part of a client step elapsed since the last step: the client
  // world's, else the one a test gave.
  float StepFraction() const;
  // The view axis the draw sorts along: the camera's, unless a test gave one.
  Vec3 ViewAxis() const;

  SIsaacState* m_Random = nullptr;
  float m_StepFraction = 0;
  const Vec3* m_ViewAxis = nullptr;
  // Blend switches and draw calls of the last draw, for tests and benchmarks.
  int32_t m_BlendSwitches = 0;
  int32_t m_DrawCalls = 0;

 private:
  struct SSort {
    float key;
    CParticle* emitter;
  };
  void ReleaseHeld(std::vector<CParticle*>& list);

  std::deque<SSingleParticle> m_Records;
  std::vector<SSingleParticle*> m_Pool;
  std::vector<CParticle*> m_Ending;
  std::vector<SSort> m_Sort;
};

// The particle manager of the world, or null (the server's world has none).
CParticleManager* ParticleManagerOf(CWorld* world);
