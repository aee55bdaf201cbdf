#pragma once
// CWorld: the operations through which every other part of the game reaches a
// world (client or server): its managers, item creation, ground and walk
// heights, the clock and object lookup by id. Every manager a world creates is
// attached to it, so an object reaches its world through its manager
// (CGameBase::GetWorld).
#include <cstdint>

#include "foundation/GameBase.h"
#include "foundation/Vector.h"

class CBaseManager;
class CEffectManager;
class CFigureManager;
class CItem;
class CItemConstructor;
class CItemManager;
class CLightManager;
class CMapObjectManager;
class CMaterialManager;
class CParticleManager;
class CPlayerManager;
class CRefCount;
class CSpellConstructor;
class CSpellManager;
class CTextureManager;
class CWorldBase;

class CWorld : public CGameBase {
 public:
  // Slot order of the operations is part of the design; keep it.
  virtual CWorldBase* AsWorldBase() = 0;
  virtual CEffectManager* GetEffectManager() = 0;
  virtual CFigureManager* GetFigureManager() = 0;
  virtual CItemConstructor* GetItemConstructor() = 0;
  virtual CSpellConstructor* GetSpellConstructor() = 0;
  virtual CItemManager* GetItemManager() = 0;
  virtual CMapObjectManager* GetMapObjectManager() = 0;
  virtual CPlayerManager* GetPlayerManager() = 0;
  // The maker of the world's object halves (client or server specific manager).
  virtual CBaseManager* GetSpecificManager() = 0;
  virtual CSpellManager* GetSpellManager() = 0;
  // The client world's geometry manager; null in the server world.
  virtual CRefCount* GetAttachedObject() = 0;
  // A new item made after the description item (kind, shape and material
  // from its type word, then its properties copied in), or null.
  virtual CItem* CreateItem(CItem* description) = 0;
  virtual const char* GetTexturesPath() = 0;
  virtual int IsServer() = 0;
  // Height of the ground cell under the point.
  virtual float GetCellHeight(float x, float y) = 0;
  // Interpolated ground height.
  virtual float GetGroundHeight(float x, float y) = 0;
  // Cell height including walkable surfaces above the ground.
  virtual float GetCellWalkHeight(float x, float y) = 0;
  // Interpolated height including walkable surfaces.
  virtual float GetWalkHeight(float x, float y) = 0;
  virtual void SetTimeOfDay(float hour) = 0;
  // One hour lasts 15 × length frames; 0 stops the clock, a negative length
  // takes the "DefaultTimeScale" setting.
  virtual void SetHourLength(float length) = 0;
  virtual CMaterialManager* GetMaterialManager() = 0;
  virtual CTextureManager* GetTextureManager() = 0;
  virtual CLightManager* GetLightManager() = 0;
  virtual CParticleManager* GetParticleManager() = 0;
  virtual CBaseManager* GetFurtherManager1() = 0;
  virtual CBaseManager* GetFurtherManager2() = 0;
  virtual void* Reserved() = 0;
  // The map object with that key, or null.
  virtual CGameBase* GetObject(int32_t id) = 0;
  virtual void MoveObjectInGrid(CGameBase* object, const Vec3& position) = 0;
};
