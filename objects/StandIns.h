#pragma once
// STAND-INS. Each class here stands in for one that another part of the game
// owns and has not built yet; each keeps only what the map objects ask of it,
// so that they compile, run and can be tested. Replace a stand-in (delete it
// here) when its real class lands:
//   CFigure (with its bounds record), CFigureManager
//                                                               (render/)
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
#include "render/AnimationSystem.h"
#include "render/BoundingVolume.h"

class CMapObject;
class CObject3D;
class CWorld;

// A part's bounds record, which follows its flags word: two offsets, a
// radius and the lower and upper corner of its box, all in part space. The
// bridge code reads it.
struct SFigureBounds {
  Vec3 offsetA = {0, 0, 0};
  float radius = 0;
  Vec3 lower = {0, 0, 0};
  Vec3 upper = {0, 0, 0};
  Vec3 offsetB = {0, 0, 0};
};

// One part of a figure.
class CFigure : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  CString m_Name;
  int32_t m_Id = 0;
  uint32_t m_PartFlags = 0;
  SFigureBounds m_Bounds;
  int32_t m_TextureId = 0;
  int32_t m_MaterialId = 0;
  float m_Material[4] = {0, 0, 0, 0};
  Vec3 m_Position = {0, 0, 0};
  CQuaternion m_Orientation = {1, 0, 0, 0};
  SBoundingVolume m_Volume;
  CObject3D* m_Owner = nullptr;
  bool m_Loaded = false;
};
void FigureSetOwner(CFigure* figure, CObject3D* object);

// Makes figures and animation systems (kind 12301).
class CFigureManager : public CBaseManager {
 public:
  static constexpr int32_t kAnimationSystemKind = 12301;
  static constexpr int32_t kFigureKind = 12302;

  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // The cached model of a figure name (the stand-in has no models: a token).
  void* GetModel(const char* name);
  // A part figure of the figure and part names, or null.
  CFigure* CreateFigure(const char* figureName, const char* partName, void* model, const float visual[3],
                        uint32_t flags);
  SBoundingVolume MakeNodeVolume(void* model, const char* node, const float visual[3]);
  // Loads a pending part's data.
  void LoadPart(CFigure* part, void* model);
};

// CWorldBase::ShowHitNumbers: hit numbers above an object.
class CHitNumbers {
 public:
  struct SCall {
    int32_t objectId, amount, flags;
  };
  static inline std::vector<SCall> s_Log;
  static void Show(CWorld* world, int32_t objectId, int32_t amount, int32_t flags);
};
