#pragma once
// The client world's shadow projection onto the ground and the bridges,
// kept apart from the client world's header: the projector's position
// blocks and the geometry containers' blocks of the same name cannot meet
// in one file.
#include "foundation/Vector.h"

class CBridgeManager;
class CShadowProjector;
class CTerrain;

CShadowProjector* NewShadowProjector();
void DeleteShadowProjector(CShadowProjector* projector);
// With a projector already set up: the terrain's triangles under its quad
// (none when `testBridge` is set and the ground point lies on a bridge), with
// `bridgeMeshes` the bridges whose circle meets its volume, then Finish.
// Answers the number of vertices made.
int ProjectShadowOnGround(CShadowProjector& projector, const float quad[16], CTerrain* terrain,
                          const CBridgeManager& bridges, const Vec3& groundPoint, bool testBridge, bool bridgeMeshes);
