/*
 * Resolves a generator by fallback, ending in one zero-started static that managers without a
 * world share.
 */
#include "environment/ClientRandom.h"

#include "foundation/BaseManager.h"
#include "world/WorldBase.h"

SIsaacState& ClientRandom(const CBaseManager& manager, SIsaacState* given) {
  if (given) return *given;
  if (CWorld* world = manager.GetAttachedWorld()) return world->AsWorldBase()->RandomState();
  static SIsaacState own{};
  return own;
}
