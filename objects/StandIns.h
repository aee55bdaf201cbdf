#pragma once
// STAND-INS. Each class here stands in for one that another part of the game
// owns and has not built yet; each keeps only what the map objects ask of it,
// so that they compile, run and can be tested. Replace a stand-in (delete it
// here) when its real class lands:
//   CAnimationSystem2                                             (render/)
//   CParticle and the particle manager's Add                      (environment/)
//   CHitNumbers: CWorldBase::ShowHitNumbers                       (world/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/ObjectBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/Base3D.h"
#include "render/BoundingVolume.h"
#include "render/Figure.h"

class CMapObject;
class CObject3D;
class CWorld;

// The skeleton and animation player of an object.
class CAnimationSystem2 : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // The skeleton's node figure names; tests register skeletons by name, and
  // a name not registered is read from the resources folder's figures.res.
  static void RegisterSkeleton(const CString& name, const CStringArray& nodes);
  static void ClearSkeletons();

  int LoadSkeleton(const char* name);
  void SetVisualParams(const float visual[3]);
  int SetAnimation(const char* name);
  void SetTime(float time) { m_Time = time; }
  void Reset();
  // 1 when a node of the part's name takes it.
  int AttachByName(CFigure* part);
  void Update() {}

  CGameBase* m_Owner = nullptr;
  CString m_Skeleton;
  CStringArray m_Nodes;
  CString m_Animation;
  float m_Visual[3] = {0, 0, 0};
  float m_Time = 0;
  int32_t m_Resets = 0;
};

// A particle emitter.
class CParticle : public CRefCount {
 public:
  static inline int s_Live = 0;
  static inline std::vector<CParticle*> s_Created;  // every emitter made since the last clear

  explicit CParticle(int32_t type) : m_Type(type) { ++s_Live; }
  ~CParticle() override { --s_Live; }
  void AttachTo(CGameBase* object) { m_AttachedTo = object; }
  void Scale(float factor) { m_Scale *= factor; }
  void Stop() {
    m_Active = false;
    m_AttachedTo = nullptr;
  }
  void Restart() { m_Active = true; }
  void Step() { ++m_Steps; }

  int32_t m_Type;
  CGameBase* m_AttachedTo = nullptr;
  int32_t attachPart = -1;  // the part of the object it sits on; -1 the object itself
  float extentX = 0, extentY = 0;
  Vec3 m_Position = {0, 0, 0};
  float m_Scale = 1.0f;
  bool m_Active = true;
  int32_t m_Steps = 0;
};
// The particle manager's Add: a new emitter of the type (nobody holds it yet).
CParticle* AddParticleEmitter(CWorld* world, int32_t type);

// CWorldBase::ShowHitNumbers: hit numbers above an object.
class CHitNumbers {
 public:
  struct SCall {
    int32_t objectId, amount, flags;
  };
  static inline std::vector<SCall> s_Log;
  static void Show(CWorld* world, int32_t objectId, int32_t amount, int32_t flags);
};
