#pragma once
// STAND-INS of the server world. Each class here stands in for one that
// another part of the game owns and has not built yet; each keeps only what
// the server world asks of it. Replace a stand-in (delete it here) when its
// real class lands:
//   CAIMap      the zone's AI map with its object grid and graph      (ai/)
//   CScript     the world script and the weather script                (script/)
//   CHoover     the loot roller                                        (world/, map-object files)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/MemorySave.h"
#include "foundation/Types.h"
#include "objects/StandIns.h"

class CMapObject;
class CWorld;

// The AI map: no terrain (every height 0, every cell free), the graph kept as
// loaded and written back unchanged, and the stand-in object grid.
class CAIMap {
 public:
  virtual ~CAIMap();
  virtual void Reset();
  // 1: the stand-in reads no terrain.
  virtual int Load(const char* path);
  // Keeps the graph bytes; 1.
  virtual int LoadGraph(CMemorySave& stream);
  // The graph as loaded.
  virtual void WriteGraph(CMemorySave& stream);
  virtual void BeginLockUpdate() { ++m_LockBatches; }
  virtual void EndLockUpdate() {
    if (m_LockBatches > 0) --m_LockBatches;
  }
  // The per-frame work.
  virtual void Update(int32_t frame);
  // The map's cell record under the half-unit cell, or null outside the map
  // (the stand-in has no cells).
  virtual const uint8_t* CellAt(int32_t cx, int32_t cy) const;
  virtual void SaveDynamic(CSave& stream);
  virtual int LoadDynamic(CSave& stream);
  virtual bool IsPlaceFree(CMapObject* object);

  float m_HeightScale = 1.0f;
  // Map size in game units.
  float m_Width = 512.0f;
  float m_Height = 512.0f;
  uint8_t m_Ready = 0;
  int32_t m_ZoneCounter = 0;
  int32_t m_LockBatches = 0;
  CMemorySave m_Graph;
  CAIObjects m_Objects;
};

// The world script: no groups, idle steps, a compile keeping its text, an
// empty state.
class CScript {
 public:
  virtual ~CScript();
  // Drops everything compiled and every thread.
  virtual void Reset();
  // Drops the threads and the run state; the compiled scripts stay.
  virtual void ClearRunState();
  // Appends the text; with run set, runs it at once. 1.
  virtual int Compile(const char* text, int run);
  virtual int LoadFile(const char* path);
  // One step of every thread.
  virtual void RunThreads();
  virtual void ForgetObject(CGameBase* object);
  virtual void Save(CSave& stream);
  virtual int Load(CSave& stream);

  // Everything compiled since the last reset, in order; the steps run.
  CStringArray m_Texts;
  int32_t m_Steps = 0;
};

// The loot roller: rolls nothing.
class CHoover : public CGameBase {
 public:
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override;
  int GetClassId() const override;
  // 0: the stand-in collects nothing and changes nothing.
  virtual int RollUnitLoot(CWorld* world, CMapObject* unit, std::vector<CGameBase*>& items,
                           std::vector<CGameBase*>& newItems, void* spells, int32_t* money);
};
