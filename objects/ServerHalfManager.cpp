/*
 * Makes a new server half for a kind code, taking the player's half from the installed factory
 * when there is one. Callers must expect null.
 */
#include "objects/ServerHalfManager.h"

#include <new>

#include "net/Player.h"
#include "objects/MapObjectHalves.h"
#include "objects/Object3D.h"
#include "objects/UnitServer.h"
#include "objects/UnitClient.h"
#include "objects/TorchObject.h"
#include "world/ServerPlayerHalf.h"

CServerSpecificManager::~CServerSpecificManager() { Destroy(); }

CGameBase* CServerSpecificManager::CreateSpecific(int32_t kind) {
  try {
    switch (kind) {
      case kHalf3D: return new CObject3DServer;
      case kHalfMapObject: return new CMapObjectServer;
      case kHalfUnit: return new CUnitServer;
      case kHalfTorch: return new CTorchObjectSpecific;
      case CPlayerSpecific::kHalfKind: return s_PlayerHalf ? s_PlayerHalf() : new CServerPlayerHalf;
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory looks the same to the caller as an unknown kind.
    return nullptr;
  }
}
