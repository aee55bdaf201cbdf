/*
 * Gathers the terrain and bridge triangles a shadow falls on into a projector, then closes it and
 * counts its vertices. The projector must be set up beforehand, and it is made and deleted through
 * the two functions here.
 */
#include "world/ShadowProjection.h"

#include <cmath>

#include "environment/Terrain.h"
#include "render/ShadowProjector.h"
#include "world/BridgeManager.h"

CShadowProjector* NewShadowProjector() { return new CShadowProjector; }
void DeleteShadowProjector(CShadowProjector* projector) { delete projector; }

int ProjectShadowOnGround(CShadowProjector& projector, const float quad[16], CTerrain* terrain,
                          const CBridgeManager& bridges, const Vec3& groundPoint, bool testBridge, bool bridgeMeshes) {
  if (terrain && !(testBridge && bridges.IsOnBridge(groundPoint.x, groundPoint.y)))
    terrain->ProjectOnto(projector, quad);
  if (bridgeMeshes) {
    // The bridges are kept as flat rectangles: each gives its two triangles.
    for (const SBridge& bridge : bridges.Bridges()) {
      // A generous radius, using the whole diagonal: lengths 6 and 8 with radius 2 give 2 + 10 =
      // 12.
      const float reach = bridge.radius + std::sqrt(bridge.lengthU * bridge.lengthU + bridge.lengthV * bridge.lengthV);
      if (!projector.MayTouch(bridge.centre, reach)) continue;
      const Vec3 a = bridge.origin;
      const Vec3 b = {a.x + bridge.axisU.x * bridge.lengthU, a.y + bridge.axisU.y * bridge.lengthU,
                      a.z + bridge.axisU.z * bridge.lengthU};
      const Vec3 d = {a.x + bridge.axisV.x * bridge.lengthV, a.y + bridge.axisV.y * bridge.lengthV,
                      a.z + bridge.axisV.z * bridge.lengthV};
      // The corner opposite a, reached by adding both sides; the two triangles share the edge from
      // a to c and wind the same way.
      const Vec3 c = {b.x + d.x - a.x, b.y + d.y - a.y, b.z + d.z - a.z};
      projector.AddTriangle(a, b, c);
      projector.AddTriangle(a, c, d);
    }
  }
  projector.Finish();
  return projector.GetVertexCount();
}
