#include "world/ShadowProjection.h"

#include "environment/Terrain.h"
#include "render/ShadowProjector.h"
#include "world/BridgeManager.h"

CShadowProjector* NewShadowProjector() { return new CShadowProjector; }
void DeleteShadowProjector(CShadowProjector* projector) { delete projector; }

int ProjectShadowOnGround(CShadowProjector& projector, const float quad[16], CTerrain* terrain,
                          const CBridgeManager& bridges, const Vec3& groundPoint, bool testBridge, bool bridgeMeshes) {
  (void)quad;
  (void)terrain;
  (void)bridges;
  (void)groundPoint;
  (void)testBridge;
  (void)bridgeMeshes;
  projector.Finish();
  return projector.GetVertexCount();
}
