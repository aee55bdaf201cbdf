#pragma once
// Vision fog: a cloud of small animated puffs, one per half-unit cell, that
// fade in where a unit's view grid marks a cell and fade out where it no
// longer does. A visibility effect owns one fog and hands it new grids; the
// client world's manager steps the fogs, drops the finished ones and draws
// them all with one texture.
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "render/BoundingVolume.h"

class IEnvironmentRenderer;

struct SFogPuff {
  int16_t cellX, cellY;
  float x, y, z;
  float alpha;  // 0-1
  uint8_t active;
  uint8_t frame;  // 0-14
};

// A view grid: origin and size in cells, then height rows of width flags.
struct SFogGrid {
  int32_t x0 = 0, y0 = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> flags;
};

class CVisibilityFog : public CGameBase {
 public:
  // Fogs larger than this are culled by their bounds.
  static constexpr size_t kCullFrom = 12000;

  int Create() override;
  void Destroy() override;
  // Non-zero while someone besides the manager holds the fog or puffs remain.
  int Segment() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  virtual void SetCells(const SFogGrid& grid);
  virtual int Draw(IEnvironmentRenderer& renderer);
  void ComputeBounds();

  SBoundingVolume m_Bounds;
  std::unordered_map<uint32_t, SFogPuff> m_Puffs;
  bool m_BoundsValid = false;
};

class CVisFogManager : public CBaseManager {
 public:
  ~CVisFogManager() override;
  int Create() override;
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override;
  int GetClassId() const override;
  CGameBase* CreateByKind(int32_t kind) override;

  // A new fog in the list; the caller takes its own reference.
  virtual CVisibilityFog* CreateFog();
  // 0 when the texture cannot be set or a fog's draw fails.
  virtual int Draw(IEnvironmentRenderer& renderer);

  SIsaacState& Random();
  SIsaacState* m_Random = nullptr;
  const char* m_Texture = nullptr;    // "VisionFog" once created
  std::list<CVisibilityFog*> m_Fogs;  // one reference each
  // The atlas cells of frames 0-15 (u0, v0, u1, v1).
  static float s_Frames[16][4];
};
