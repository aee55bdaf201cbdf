#pragma once
// CAIMap: the server world's walkability model of a zone, built from the
// zone's terrain archive and the AI tile descriptions of "aiinfo.res". Per
// half-unit cell it keeps the ground height, liquid depth and flags, the
// static lock level and a 4-bit passability class for each of the eight
// movement layers; beside it a word per cell with the tile kind and the
// object tiles that lie on it. Its queries, locks, cell evaluation and path
// search are spread over the ai/ files named after them.
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ai/AIGraph.h"
#include "ai/AIGridSearch.h"
#include "ai/AILocks.h"
#include "ai/AIObjects.h"
#include "ai/AIHearing.h"
#include "ai/AITileSet.h"
#include "ai/AITypes.h"
#include "ai/RouteOptimiser.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "objects/Unit.h"

class CMappedResource;

#pragma pack(push, 1)
struct SAIMapCell {
  uint32_t pass;    // nibble i: passability class on layer i
  uint16_t height;  // height units
  uint8_t flags;    // bits 0-5 liquid depth, bit 6 raised, bit 7 liquid flag
  uint8_t spare;
  uint8_t staticLock;
};
#pragma pack(pop)
static_assert(sizeof(SAIMapCell) == 9);

constexpr uint8_t kCellDepthMask = 0x3F;
constexpr uint8_t kCellRaised = 0x40;
constexpr uint8_t kCellLiquid = 0x80;

// Tile word bits.
constexpr uint32_t kTileKindMask = 0x1F;
constexpr uint32_t kTileChain = 1u << 7;
constexpr uint32_t kTileNone = 1u << 8;

struct SAITileKind {
  char name[256] = {};
  int32_t speed = -1;
  int32_t costMul = 1;
  float stepLook = 1.0f;
  float stepSmell = 1.0f;
  float stepSound = 1.0f;
  uint32_t defaultWord = 0;
};

struct SUnitLockOffset {
  int32_t dx, dy;
};

template <class T>
class CAIGrid {
 public:
  void Resize(int w, int h, const T& fill) {
    if (w != m_W || h != m_H) {
      m_W = w;
      m_H = h;
      m_Cells.assign(size_t(w) * size_t(h), fill);
    } else {
      std::fill(m_Cells.begin(), m_Cells.end(), fill);
    }
  }
  T* Row(int y) { return m_Cells.data() + size_t(y) * m_W; }
  const T* Row(int y) const { return m_Cells.data() + size_t(y) * m_W; }
  T& At(int x, int y) { return m_Cells[size_t(y) * m_W + x]; }
  const T& At(int x, int y) const { return m_Cells[size_t(y) * m_W + x]; }
  int Width() const { return m_W; }
  int Height() const { return m_H; }

 private:
  int m_W = 0, m_H = 0;
  std::vector<T> m_Cells;
};

class CAIMap {
 public:
  static constexpr int kLayers = 8;
  static constexpr float kLayerHeight[kLayers] = {2.0f, 0.4f, 1.0f, 1.6f, 2.2f, 1.7f, 3.0f, 6.0f};
  static constexpr float kLayerRadius[kLayers] = {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.7f, 0.7f, 1.5f};
  static constexpr int kCostA = 0, kCostB = 1, kCostC = 2;
  static constexpr int kSlopeTableSize = 1023;

  CAIMap();
  ~CAIMap();
  CAIMap(const CAIMap&) = delete;
  CAIMap& operator=(const CAIMap&) = delete;

  // Everything back to a new map's state.
  void Reset();
  // 1 on success; 0 without a message when no archive lies at the path;
  // every damage of the archive or of "aiinfo.res" is a fatal error.
  int Load(const char* path);
  // The same from an archive image in memory (`path` names it in messages).
  int LoadImage(const void* image, size_t size, const char* path);

  // The per-frame work (the AI marks expire).
  void Update(int32_t frame);
  // The zone's graph data (the region graph's own form); 0 when refused, the
  // graph then unchanged.
  int LoadGraph(CSave& stream) { return m_Graph.Read(stream) ? 1 : 0; }
  void WriteGraph(CSave& stream) const { m_Graph.Write(stream); }
  // The AI marks of a zone state (the senses' part).
  void SaveDynamic(CSave& stream);
  // The saved state holds no area-placement frame: every route of the loaded
  // game counts as planned before the load's frame, so a walker that meets an
  // area's hazard plans once anew.
  int LoadDynamic(CSave& stream, int32_t loadFrame);

  // ---- grids
  bool IsLoaded() const { return m_Loaded; }
  int Width() const { return m_Cells.Width(); }
  int Height() const { return m_Cells.Height(); }
  bool IsCellOnMap(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }
  // round(2x - 0.5), round(2y - 0.5); false when off the map or not finite.
  bool PointToCell(float x, float y, int& cx, int& cy) const;
  SAIMapCell& Cell(int x, int y) { return m_Cells.At(x, y); }
  const SAIMapCell& Cell(int x, int y) const { return m_Cells.At(x, y); }
  uint32_t& TileWord(int x, int y) { return m_TileWords.At(x, y); }
  uint32_t TileWord(int x, int y) const { return m_TileWords.At(x, y); }
  uint8_t& DynamicLock(int x, int y) { return m_DynamicLocks.At(x, y); }
  uint8_t DynamicLock(int x, int y) const { return m_DynamicLocks.At(x, y); }
  // The scratch grid: evaluation classes, and the path search's direction marks.
  uint8_t& Mark(int x, int y) { return m_Scratch.At(x, y); }
  void ClearMarks(int x0, int y0, int x1, int y1);  // end exclusive, clamped
  int ClassOf(int x, int y, int layer) const { return (Cell(x, y).pass >> (4 * layer)) & 15; }
  float HeightScale() const { return m_HeightScale; }
  // A layer's height in height units: round(height x heightScale), kept to
  // 0..65535 (a terrain of a tiny maxHeight has a huge scale).
  int LayerHeightUnits(int layer) const;
  const SAITileKind& TileKind(int i) const { return m_TileKinds[i & 15]; }
  const int32_t* CostTable(int table) const { return m_CostTables[table]; }
  const int32_t* SlopeTable(int layer) const { return layer == 0 ? m_SlopeLayer0 : m_Slope; }
  const std::vector<SUnitLockOffset>& Footprint(int list) const { return m_Footprints[list]; }
  // Slope-table value of a height step; -1 (impassable) beyond +-511.
  static int32_t SlopeValue(const int32_t* table, int step) {
    return (step < -511 || step > 511) ? -1 : table[511 + step];
  }

  CAIObjects& Objects() { return m_Objects; }
  CAIGraph& Graph() { return m_Graph; }
  CAIGridSearch& ForwardSearcher() { return m_Forward; }
  CAIGridSearch& ReverseSearcher() { return m_Reverse; }
  CAIHearing& Hearing() { return m_Hearing; }

  // ---- queries
  float GetHeight(const Vec3& point) const;
  float GetSurfaceHeight(const Vec3& point) const;
  float GetCellHeight(const Vec3& point) const;
  bool GetCellFlag(const Vec3& point) const;
  int GetTileKindIndex(const Vec3& point) const;
  const SAITileKind& GetTileKind(const Vec3& point) const;
  float GetMaxStep(const Vec3& point) const;
  float GetMaxStepAlong(const Vec3& from, const Vec3& to) const;
  static int GetLayerClearance(int layer);
  static int GetObjectClearance(CMapObject* object);
  bool IsPassable(int layer, const Vec3& point) const;
  bool IsObjectOnPassableCell(CMapObject* object) const;
  bool IsLockedBy(int n, const Vec3& point) const;
  bool CanEnterCell(CMapObject* object, int x, int y, int* reason) const;
  bool CanMoveIntoCell(CMapObject* object, int x, int y, int* reason) const;
  bool CanStandOnCell(CMapObject* object, int x, int y) const;
  bool IsPointFreeFor(CMapObject* object, const Vec3& point);
  bool IsPlaceFree(CMapObject* object) const;
  bool CanStand(CUnit* unit) const;
  bool AdjustToFreeCell(CMapObject* object, const Vec3& from, Vec3& target);
  bool HasHazardTile(int x, int y) const;
  bool HasHazardAt(const Vec3& point) const;
  float GetLineFactor(const Vec3& from, const Vec3& to) const;
  void MarkVisibleCells(const Vec3& eye, float range, const Vec3& direction, float cosLimit, float heightOffset,
                        CAIViewGrid& grid) const;
  CUnit* FindBlockingObject(CMapObject* object, const Vec3& point);

  // ---- locks
  static const CLockMatrix* GetLockMatrix(float radius);
  bool PlaceObjectLock(CMapObject* object, int cx, int cy);
  bool RemoveObjectLock(CMapObject* object, int cx, int cy);
  bool BuildObjectLocks(CMapObject* object, bool remove);
  void PinDynamicLocks(const Vec3& point, bool place);
  void SetObjectOrientation(CMapObject* object, const CQuaternion& q);

  // ---- cell evaluation
  void UpdateRect(int x0, int x1, int y0, int y1);
  void BeginLockUpdate();
  void EndLockUpdate();
  bool IsBatchOpen() const { return m_BatchOpen; }
  int CellClass(int layer, int layerHeight, int x, int y) const;
  void InitKindWords();
  bool ApplyTileSet(const SAITileSet& set, bool remove);
  bool AddObjectTile(const SAITileEntry& entry);
  bool RemoveObjectTile(const SAITileEntry& entry);
  bool GetRaisedGroundTop(int x, int y, int& top) const;
  bool ApplyRaisedGround(SAITileSet& set, bool remove);
  bool PlaceAreaTiles(const SAITileSet& set);
  bool RemoveAreaTiles(const SAITileSet& set);
  // The frame of the last area placed: routes planned before it may cross
  // the area unawares (the lowest value when none was placed).
  int32_t AreaPlacedTick() const { return m_AreaPlacedTick; }
  bool GetRefreshFlag() const { return m_RefreshGraph; }
  void SetRefreshFlag(bool on) { m_RefreshGraph = on; }
  // The whole region graph anew with the units lifted (for a zone whose
  // graph data is empty or missing); waits for an open lock batch to close.
  void RebuildGraph();

  // ---- path search
  bool FindPath(CUnit* unit, const Vec3& target, SUnitRoute& route, float maxLength, float startRing);
  bool ContinueRoute(CUnit* unit, SUnitRoute& route);
  bool SearchRoute(CUnit* unit, int sx, int sy, int gx, int gy, SUnitRoute& route, bool retry, int maxCells);
  bool FindShortRoute(CUnit* unit, int sx, int sy, int gx, int gy, CRouteList& out, int32_t* totalCost);
  bool AdjustTarget(CMapObject* object, float& px, float& py, int mode, float startRing);
  bool TraceDirections(int x, int y, CRouteList& out);
  void NextRouteChunk(CUnit* unit, SUnitRoute& route);
  // Cost contexts of a layer, of a unit's searches and of its moves.
  SAICostContext LayerContext(int layer) const;
  SAICostContext SearchContext(CUnit* unit) const;
  SAICostContext MoveContext(CUnit* unit) const;

 private:
  void Init();
  int LoadArchive(CMappedResource& archive, const std::string& path);
  void LoadTileDescriptions();
  void LoadNormals();
  void ConvertSection(int sx, int sy, const uint8_t* data, size_t size, const std::string& name);
  void FillSlopeTables();
  // Updates the rectangle now, or widens an open batch's rectangle.
  void RequestUpdate(int x0, int x1, int y0, int y1);
  void RefreshGraphAround(int ox0, int ox1, int oy0, int oy1);
  void RebuildGraphNow();
  // An object tile's type, bottom and top in the tile word or a record.
  void SetInlineTile(uint32_t& word, int top, int bottom, int type, int transparency);
  bool SearchRouteOnce(CUnit* unit, int sx, int sy, int gx, int gy, SUnitRoute& route, int maxCells, bool& retried,
                       SAIGraphVertice& failedRegion, bool& failedAtGoal);

 public:
  // The plain path search: every seed search run afresh, the search window
  // copied out and back at each leg, each move priced anew. It finds the
  // same routes as the quick one and is kept as the reference the tests hold
  // the quick one against.
  void SetReferenceSearch(bool on);
  bool IsReferenceSearch() const { return m_ReferenceSearch; }

  // A per-zone counter that the world starts again with each zone.
  int32_t m_ZoneCounter = 0;
  // Path searches and sight lines asked for since the map was made, for the
  // benchmarks.
  uint64_t m_PathSearches = 0;
  mutable uint64_t m_LineFactors = 0;

 private:
  bool m_Loaded = false;
  bool m_BatchOpen = false;
  bool m_ReferenceSearch = false;
  bool m_RefreshGraph = false;
  int32_t m_AreaPlacedTick = INT32_MIN;
  bool m_GraphRebuildPending = false;
  int m_PendingX0 = 10000, m_PendingX1 = 0, m_PendingY0 = 10000, m_PendingY1 = 0;
  int32_t m_CostTables[3][16];
  int32_t m_Slope[kSlopeTableSize];
  int32_t m_SlopeLayer0[kSlopeTableSize];
  SAITileKind m_TileKinds[16];
  struct SHeightOverride {
    uint16_t height;
    uint8_t flags;
    uint8_t kind;
  };
  std::unordered_map<int32_t, SHeightOverride> m_HeightOverrides;
  float m_HeightScale = 1.0f;
  float m_MaxHeight = 511.0f;
  CAIObjects m_Objects;
  SAITileSet m_TileSet;
  SAITileSet m_RaisedSet;
  CAIGrid<uint8_t> m_DynamicLocks;
  std::vector<SUnitLockOffset> m_Footprints[6];
  CAIStaticLockManager m_StaticLocks{this};
  CAIDynamicLockManager m_DynamicLockManager{this};
  CAIRouteOptimiser m_Optimiser;
  CAIGraph m_Graph;
  CAIGridSearch m_Forward;
  CAIGridSearch m_Reverse;
  CAIGrid<SAIMapCell> m_Cells;
  CAIGrid<uint32_t> m_TileWords;
  CAIGrid<uint8_t> m_Scratch;
  CAIHearing m_Hearing;
  // The material types and ground kinds of the loaded terrain.
  std::vector<int32_t> m_MaterialTypes;
  std::vector<uint8_t> m_TileTableKinds;
  int64_t m_TileIndexLimit = 0;
  uint8_t m_Normals[4096] = {};
  CLockMatrix m_PinMatrix;
};

// A map object's AI radius and movement layer: a unit's own; other objects
// have none (0) and stand on layer 0.
float AIObjectRadius(CMapObject* object);
int AIObjectLayer(CMapObject* object);
// A unit: class id 80 (and of the unit's class). Almost every one is a
// plain unit, known by its exact type without the search a cast makes.
inline CUnit* AsAIUnit(CMapObject* object) {
  if (!object || object->GetClassId() != CUnit::kClassId) return nullptr;
  if (typeid(*object) == typeid(CUnit)) return static_cast<CUnit*>(object);
  return dynamic_cast<CUnit*>(object);
}
inline bool IsAIUnit(CMapObject* object) { return AsAIUnit(object) != nullptr; }
