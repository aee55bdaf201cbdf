#pragma once
// STAND-INS of the server world. Each class here stands in for one that
// another part of the game owns and has not built yet; each keeps only what
// the server world asks of it. Replace a stand-in (delete it here) when its
// real class lands:
//   ShowLoadingProgress and the loading movie                          (interface/)
//   CEffectSpell    the life of one applied spell at one target          (rules/, effects)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/ObjectBase.h"
#include "foundation/MemorySave.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "foundation/Types.h"
#include "objects/StandIns.h"
#include "objects/UnitLogic.h"

class CGoneObjects;
class CMapObject;
class CWorld;
class CWorldServer;

// The loading display: the stages shown (0 to 9), the movie chosen, and a
// byte that suppresses it while a further object file loads into a zone.
struct SLoadingDisplay {
  std::vector<int32_t> stages;
  CString movie = "Progres.bik";
  uint8_t suppressed = 0;
};
extern SLoadingDisplay g_LoadingDisplay;
void ShowLoadingProgress(int32_t stage);

class CSpell;

// A spell applied at one target: the stand-in records its start and ends at
// its first step.
class CEffectSpell : public CObjectBase {
 public:
  struct SStart {
    CSpell* spell;
    CMapObject* caster;
    Vec3 source;
    CMapObject* target;
    Vec3 point;
    int32_t extra;
  };
  static inline std::vector<SStart> s_Starts;  // every start since the last clear

  ~CEffectSpell() override;
  void Reset() override {}
  CObjectBase* Clone() const override { return new CEffectSpell(*this); }
  // Stores the values and runs the first phase; 1 when the effect goes on.
  virtual int Start(CWorldServer* world, CSpell* spell, CMapObject* caster, const Vec3& source, CMapObject* target,
                    const Vec3& point, int32_t extra);
  // One step; 0 when the effect has ended.
  virtual int Update();
  // 0 when the effect's target is among the gone objects (the effect ends).
  virtual int OnObjectsRemoved(const CGoneObjects& gone);
  virtual void Save(CSave& stream);
  virtual int Load(CSave& stream);

  CMapObject* m_Target = nullptr;
  int32_t m_Steps = 0;  // steps left
};
