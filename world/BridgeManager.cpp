/*
 * Keeps flat rectangular faces taken from the boxes of map objects and answers height queries over
 * them. AddPartBridges turns a part's box into six world-space faces, and AddBridge keeps those
 * that face upward enough. The queries test faces through SurfaceAt. Each face from a part carries
 * its owner's key, so the client world can drop an object's faces and build them again.
 */
#include "world/BridgeManager.h"

#include "objects/MapObject.h"
#include "render/BoundingVolume.h"
#include "render/Figure.h"
#include "world/WorldClient.h"

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// v turned by the orientation whose matrix rows are the images of the axes.
Vec3 Turn(const float m[][4], const Vec3& v) {
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

}  // namespace

CBridgeManager::~CBridgeManager() { m_Bridges.clear(); }

int CBridgeManager::Create() {
  m_Bridges.clear();
  return 1;
}

void CBridgeManager::Destroy() { m_Bridges.clear(); }

bool CBridgeManager::SurfaceAt(const SBridge& b, float x, float y, float margin, float& height) {
  const float cx = x - b.centre.x, cy = y - b.centre.y;
  // A circle around the part's centre, seen from above, rejects far points before the plane is
  // worked out.
  if (cy * cy + cx * cx > b.radius * b.radius) return false;
  // The point's vertical projection onto the bridge's plane.
  const float dx = x - b.origin.x, dy = y - b.origin.y;
  // Solves normal . (dx, dy, dz) = 0 for dz: with normal (0.6, 0, 0.8) and dx = 4, dz = -2.4 / 0.8
  // = -3. AddBridge bounds the divisor by refusing a normal.z below kMinNormalZ.
  const float dz = -(dx * b.normal.x + dy * b.normal.y) / b.normal.z;
  const float u = dx * b.axisU.x + dy * b.axisU.y + dz * b.axisU.z;
  const float v = dx * b.axisV.x + dy * b.axisV.y + dz * b.axisV.z;
  // u and v are distances along the unit edges, which holds only while the edges meet at right
  // angles. The margin widens the rectangle on all four sides, and there the height simply
  // continues the plane.
  if (u < -margin || u > b.lengthU + margin || v < -margin || v > b.lengthV + margin) return false;
  height = b.origin.z + u * b.axisU.z + v * b.axisV.z;
  return true;
}

float CBridgeManager::GetWalkHeight(const Vec3& point, float height) const {
  // The highest surface wins, and the height passed in is the floor of the result; point.z plays
  // no part.
  for (const SBridge& b : m_Bridges) {
    float surface;
    if (SurfaceAt(b, point.x, point.y, kSurfaceMargin, surface) && surface > height) height = surface;
  }
  return height;
}

bool CBridgeManager::IsOnBridge(float x, float y) const {
  float surface;
  for (const SBridge& b : m_Bridges)
    if (SurfaceAt(b, x, y, kOnBridgeMargin, surface)) return true;
  return false;
}

void CBridgeManager::GetBridgeSurface(float x, float y, Vec3& normal, float& height) const {
  // A face counts only when it rises above 0; with none, the answer is height 0 and an upright
  // normal.
  height = 0;
  normal = {0, 0, 1};
  for (const SBridge& b : m_Bridges) {
    float surface;
    if (SurfaceAt(b, x, y, kSurfaceMargin, surface) && surface > height) {
      height = surface;
      normal = b.normal;
    }
  }
}

int CBridgeManager::AddBridge(const Vec3& origin, const Vec3& endU, const Vec3& endV, const Vec3& normal,
                              SBridge** bridge) {
  if (bridge) *bridge = nullptr;
  // Written as a negated comparison so that a NaN is refused as well.
  if (!(normal.z >= kMinNormalZ)) return 0;
  const Vec3 u = Sub(endU, origin), v = Sub(endV, origin);
  const float lengthU = VectorLength(u), lengthV = VectorLength(v);
  // An edge of no length has no direction: such a face holds nobody.
  if (!(lengthU > 0.0f) || !(lengthV > 0.0f)) return 0;
  SBridge b;
  b.origin = origin;
  b.lengthU = lengthU;
  b.lengthV = lengthV;
  b.axisU = {u.x / lengthU, u.y / lengthU, u.z / lengthU};
  b.axisV = {v.x / lengthV, v.y / lengthV, v.z / lengthV};
  b.normal = normal;
  m_Bridges.push_back(b);
  // Points at the list's own element, so that the caller can fill in owner, centre and radius,
  // which are not set here.
  if (bridge) *bridge = &m_Bridges.back();
  return 1;
}

void CBridgeManager::AddPartBridges(int32_t owner, const SBoundingVolume& part, const Vec3& position,
                                    const CQuaternion& orientation) {
  float m[3][4];
  orientation.ToRotationMatrix(m);
  const Vec3 offset = Add(part.centre, part.offset);
  const Vec3 lo = part.min, hi = part.max;
  // The corner is shifted in the object's own space first, then turned, then moved to the world
  // position; another order would misplace turned objects.
  auto corner = [&](float x, float y, float z) { return Add(Turn(m, Add(Vec3{x, y, z}, offset)), position); };
  struct SFace {
    Vec3 normal, origin, endU, endV;
  };
  // Each face has an outward normal, one corner and the far ends of the two edges that meet there.
  // For a box from (0, 0, 0) to (4, 2, 1) the top face starts at (4, 2, 1) with lengths 4 and 2.
  const SFace faces[6] = {
      {{0, 0, -1}, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}},
      {{-1, 0, 0}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, hi.z}},
      {{0, 1, 0}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}},
      {{0, 0, 1}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
      {{1, 0, 0}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, lo.z}},
      {{0, -1, 0}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}},
  };
  const Vec3 centre = Add(Turn(m, offset), position);
  for (const SFace& f : faces) {
    SBridge* bridge = nullptr;
    if (!AddBridge(corner(f.origin.x, f.origin.y, f.origin.z), corner(f.endU.x, f.endU.y, f.endU.z),
                   corner(f.endV.x, f.endV.y, f.endV.z), Turn(m, f.normal), &bridge))
      continue;
    bridge->owner = owner;
    // Centre and radius belong to the whole part, so its faces share one circle test.
    bridge->centre = centre;
    bridge->radius = part.radius;
  }
}

void CBridgeManager::RemoveObjectBridges(int32_t owner) {
  m_Bridges.remove_if([owner](const SBridge& b) { return b.owner == owner; });
}

// ---------------------------------------------------------------------------
// The client world's side

void CWorldClient::AddObjectBridges(CMapObject* object) {
  if (!object) return;
  const int classId = object->GetClassId();
  if (classId != kBuildingClassId && classId != kLeverClassId) return;
  for (CFigure* part : object->m_Parts)
    if (part && (part->m_Volume.flags & kPartBridges))
      m_BridgeManager.AddPartBridges(object->GetKey(), part->m_Volume, object->m_Position, object->m_Orientation);
}

void CWorldClient::RebuildObjectBridges(CMapObject* object) {
  // Only the object listed under its key may rebuild; another one with the same key would remove
  // faces that are not its own.
  if (!object || FindListed(object->GetKey()) != object) return;
  // The old faces go first, or they would remain beside the new ones.
  m_BridgeManager.RemoveObjectBridges(object->GetKey());
  AddObjectBridges(object);
}
