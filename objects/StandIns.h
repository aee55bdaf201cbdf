#pragma once
// STAND-INS. Each class here stands in for one that another part of the game
// owns and has not built yet; each keeps only what the map objects ask of it,
// so that they compile, run and can be tested. Replace a stand-in (delete it
// here) when its real class lands:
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
#include "render/Figure.h"

class CMapObject;
class CObject3D;
class CWorld;

// CWorldBase::ShowHitNumbers: hit numbers above an object.
class CHitNumbers {
 public:
  struct SCall {
    int32_t objectId, amount, flags;
  };
  static inline std::vector<SCall> s_Log;
  static void Show(CWorld* world, int32_t objectId, int32_t amount, int32_t flags);
};
