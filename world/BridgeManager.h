#pragma once
// The walkable surfaces that buildings and levers carry above the terrain
// (decks, floors, ramps, lever platforms), kept by the client world as flat
// oriented rectangles, each owned by one map object. The walk height at a
// point is the higher of the terrain and any bridge under it. Only the client
// world has bridges; the server answers walk heights from its AI map.
#include <cstdint>
#include <list>

#include "foundation/GameBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"

struct SBoundingVolume;

struct SBridge {
  int32_t owner = -1;  // key of the map object it belongs to
  Vec3 centre = {0, 0, 0};
  float radius = 0;  // a cheap circle test in x and y
  Vec3 origin = {0, 0, 0};
  Vec3 axisU = {0, 0, 0};
  Vec3 axisV = {0, 0, 0};
  Vec3 normal = {0, 0, 1};
  float lengthU = 0;
  float lengthV = 0;
};

class CBridgeManager : public CGameBase {
 public:
  static constexpr int kClassId = 52;
  // A face whose normal has less upward share than this is not walkable
  // (tilted by more than about 36.9 degrees).
  static constexpr float kMinNormalZ = 0.8f;
  // How far outside its edges a bridge still counts.
  static constexpr float kSurfaceMargin = 0.5f;
  static constexpr float kOnBridgeMargin = 0.1f;

  ~CBridgeManager() override;
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CBridgeManager"; }
  int GetClassId() const override { return kClassId; }

  // The larger of `height` and the surface height of every bridge under the
  // point; the point's own height plays no part.
  float GetWalkHeight(const Vec3& point, float height) const;
  bool IsOnBridge(float x, float y) const;
  // The highest surface above 0 under the point and its normal; else height
  // 0 and the normal (0, 0, 1).
  void GetBridgeSurface(float x, float y, Vec3& normal, float& height) const;
  // Appends a bridge from one corner, the ends of its two edges and its
  // normal; 0 (nothing added) for a face that is too steep or has an edge
  // of no length. The caller fills in owner, centre and radius.
  int AddBridge(const Vec3& origin, const Vec3& endU, const Vec3& endV, const Vec3& normal, SBridge** bridge);
  // The bridges of one walkable part of an object placed at the position and
  // orientation: the faces of the part's box that look up enough.
  void AddPartBridges(int32_t owner, const SBoundingVolume& part, const Vec3& position, const CQuaternion& orientation);
  void RemoveObjectBridges(int32_t owner);
  void Clear() { m_Bridges.clear(); }

  const std::list<SBridge>& Bridges() const { return m_Bridges; }

 private:
  // The surface height of the bridge under (x, y) within the margin, or false.
  static bool SurfaceAt(const SBridge& bridge, float x, float y, float margin, float& height);

  std::list<SBridge> m_Bridges;
};
