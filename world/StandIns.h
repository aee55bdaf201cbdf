#pragma once
// STAND-INS. Each class here stands in for one that another part of the game
// owns and has not built yet; each keeps only what the world base needs to
// create, attach and delete it. Replace a stand-in (delete it here) when its
// real class lands:
//   CPlayerManager      players (net/)
//   CEffectManager      effects (rules/)
//   CSpellManager, CSpellConstructor, CItemManager, CItemConstructor (rules/)
//   CWaterLevels        water levels (environment/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>

#include "foundation/BaseManager.h"
#include "foundation/Types.h"

class CStandInManager : public CBaseManager {
 public:
  CGameBase* CreateByKind(int32_t kind) override;
};

class CPlayerManager : public CStandInManager {
 public:
  const char* GetClassName() const override;
  int GetClassId() const override;
};

class CEffectManager : public CStandInManager {
 public:
  const char* GetClassName() const override;
  int GetClassId() const override;
};

class CSpellManager : public CStandInManager {
 public:
  const char* GetClassName() const override;
  int GetClassId() const override;
};

class CItemManager : public CStandInManager {
 public:
  const char* GetClassName() const override;
  int GetClassId() const override;
  // The resource folder of items.
  const char* GetResourceName() const { return "items"; }
  // A new item of the kind with shape and material under the key (-1 fresh),
  // or null (the stand-in makes none).
  CGameBase* CreateItemOfKind(int32_t kind, int32_t shape, int32_t material, int32_t key);
};

class CStandInConstructor : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
};

class CSpellConstructor : public CStandInConstructor {
 public:
  const char* GetClassName() const override;
  int GetClassId() const override;
};

class CItemConstructor : public CStandInConstructor {
 public:
  const char* GetClassName() const override;
  int GetClassId() const override;
};

class CWaterLevels {
 public:
  // One water body: its key, the steps left to its target, its level and
  // the change per frame.
  struct SLevel {
    int32_t key;
    int32_t remainingSteps;
    float level;
    float stepPerFrame;
  };
  static_assert(sizeof(SLevel) == 16);
};
