/*
 * Records hit numbers instead of drawing them: each call appends the object id, amount and flags
 * to s_Log in call order, and the world argument is ignored.
 */
#include "objects/StandIns.h"

#include <algorithm>
#include <new>
#include <set>

#include "foundation/FatalError.h"
#include "foundation/MappedResource.h"
#include "foundation/Save.h"
#include "objects/MapObject.h"
#include "objects/Object3D.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "render/ModelData.h"
#include "world/World.h"
#include "world/WorldBase.h"

// ---------------------------------------------------------------------------
// Hit numbers

void CHitNumbers::Show(CWorld*, int32_t objectId, int32_t amount, int32_t flags) {
  s_Log.push_back({objectId, amount, flags});
}
