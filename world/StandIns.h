#pragma once
// STAND-INS. Each class here stands in for one that another part of the game
// owns and has not built yet; each keeps only what the world base needs to
// create, attach and delete it. Replace a stand-in (delete it here) when its
// real class lands:
//   CEffectManager      effects (rules/); it makes only the stand-in effects
//                       of world/EffectStandIns.h
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <utility>

#include "foundation/BaseManager.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "world/ItemSrcInfo.h"

class CStandInManager : public CBaseManager {
 public:
  CGameBase* CreateByKind(int32_t kind) override;
};

class CEffectManager : public CStandInManager {
 public:
  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override;
  int GetClassId() const override;
};
