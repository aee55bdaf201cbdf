#pragma once
// STAND-INS of the terrain and environment effects: each keeps only what the
// client world asks of it, records what tests look at, and draws nothing.
// Replace a stand-in (delete it here) when its real class lands:
//   CParticleManager                  the particle system (environment/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CParticle;
class CSave;

// The particle emitters of the client world, one count each.
class CParticleManager : public CBaseManager {
 public:
  ~CParticleManager() override;
  CGameBase* CreateByKind(int32_t kind) override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // A new emitter of the type, held by the manager.
  virtual CParticle* Add(int32_t type);
  // Steps every emitter (while paused none); drops the stopped ones.
  virtual void Step(int paused);
  // Drops every emitter that nothing but the manager holds.
  virtual void DropUnheld();
  virtual void Draw();

  std::vector<CParticle*> m_Particles;
  int32_t m_Steps = 0;
};
