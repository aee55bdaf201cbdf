#pragma once
// No stand-in is left here; the header keeps the includes the files that
// include it still rely on, until they include what they use themselves.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/ObjectBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/Base3D.h"
#include "render/AnimationSystem.h"
#include "render/BoundingVolume.h"
#include "render/Figure.h"

class CMapObject;
class CObject3D;
class CWorld;
