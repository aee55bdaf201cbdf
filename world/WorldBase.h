#pragma once
// CWorldBase: what the client world and the server world share. It owns one
// manager of each kind of world object and the net drivers, keeps the game
// clock (hour of the day from the world's frame number), the wind and the
// water levels.
#include <cstdint>
#include <vector>

#include "foundation/Isaac.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "platform/Crt.h"
#include "objects/MapObjectManager.h"
#include "foundation/BaseManager.h"
#include "rules/ItemConstructor.h"
#include "rules/ItemManager.h"
#include "rules/SpellConstructor.h"
#include "rules/SpellManager.h"
#include "world/NetDriver.h"
#include "environment/MaterialLevelList.h"
#include "foundation/ObjectBase.h"
#include "world/ItemSrcInfo.h"
#include "world/World.h"

class CPlayer;
class CSoundManager;
class CUnit;

// Makes a manager, holds one count on it and attaches it to the world.
template <class T>
T* MakeWorldManager(CWorld* world) {
  T* manager = new T;
  manager->AddRef();
  manager->AttachWorld(world);
  return manager;
}

// Takes the world's count off and deletes the object.
template <class T>
void DeleteWorldPart(T*& object) {
  if (!object) return;
  --object->m_RefCount;
  delete object;
  object = nullptr;
}

// The folder the program started in, with a trailing backslash.
extern CString g_StartPath;
// Copied from the settings when a world is created; each ends with a separator.
extern CString g_WorkPath;
extern CString g_ResourcesPath;
extern CString g_CDROMPath;

// g_StartPath becomes the current folder followed by "\".
void SetStartPath();

class CWorldBase : public CWorld {
 public:
  static constexpr int kUnitClassId = 80;

  CWorldBase() = default;
  CWorldBase(const CWorldBase&) = delete;
  ~CWorldBase() override;

  // CGameBase
  int Create() override;
  void Destroy() override;
  int Segment() override { return 1; }
  int Load(CSave&) override { return 1; }
  void Save(CSave&) override {}

  // The random state of this world's draws. The server world's is the rules'
  // g_IsaacState (rules, scripts, saves); the client world keeps its own, so
  // that what is drawn, heard or shown, and how often, never moves the rules'
  // sequence.
  SIsaacState& RandomState() { return *m_Random; }
  // The C library's rand over this world's own state.
  int32_t CrtRandom() { return plat::CrtRand(m_CrtRandState); }
  uint32_t m_CrtRandState = 1;

  // CWorld
  CWorldBase* AsWorldBase() override { return this; }
  CEffectManager* GetEffectManager() override { return m_EffectManager; }
  CFigureManager* GetFigureManager() override { return m_FigureManager; }
  CItemConstructor* GetItemConstructor() override { return m_ItemConstructor; }
  CSpellConstructor* GetSpellConstructor() override { return m_SpellConstructor; }
  CItemManager* GetItemManager() override { return m_ItemManager; }
  CMapObjectManager* GetMapObjectManager() override { return m_MapObjectManager; }
  CPlayerManager* GetPlayerManager() override { return m_PlayerManager; }
  CBaseManager* GetSpecificManager() override { return m_SpecificManager; }
  CSpellManager* GetSpellManager() override { return m_SpellManager; }
  CRefCount* GetAttachedObject() override { return m_AttachedObject; }
  CItem* CreateItem(CItem* description) override;
  const char* GetTexturesPath() override { return nullptr; }
  int IsServer() override { return 0; }
  void SetTimeOfDay(float hour) override;
  void SetHourLength(float length) override;
  CMaterialManager* GetMaterialManager() override { return nullptr; }
  CTextureManager* GetTextureManager() override { return nullptr; }
  CLightManager* GetLightManager() override { return nullptr; }
  CParticleManager* GetParticleManager() override { return nullptr; }
  CBaseManager* GetFurtherManager1() override { return nullptr; }
  CBaseManager* GetFurtherManager2() override { return nullptr; }
  void* Reserved() override { return nullptr; }
  CGameBase* GetObject(int32_t id) override;
  void MoveObjectInGrid(CGameBase*, const Vec3&) override {}

  // The hour of the day, 0 to 24.
  float GetHour() const;
  // The hour and the hour length (an hour lasts 15 × length frames); the
  // length is 0 while the clock stands.
  void GetTimeOfDay(float& hour, float& hourLength) const;
  // Whether a clock from outside (a host's message, a saved zone) can run:
  // the hour must stay a number, since the lighting floors it into an index.
  // An infinite or NaN hour or length would make it NaN, and so would a
  // length so short that the clock's rate overflows: none is shorter than a
  // frame of the clock. A length of 0 stands the clock, one below 0 takes the
  // default.
  static bool IsRunnableClock(float hour, float hourLength);
  // 1 from 22 o'clock until before 6.
  int IsNightTime() const;
  // "day", "evening", "night" or "morning" for the current hour.
  const char* GetDayPhaseName() const;
  // Darkness 0-1: rising from 20 o'clock to 1 at midnight, 1 until 8.
  float GetNightFactor() const;
  void SetWindValues(const Vec3& direction, float strength);
  // The map object with that key when it is a unit, else null.
  CUnit* GetUnit(int32_t id);
  // A number rising from a unit (its hit-point change or experience gain);
  // only the client world shows them.
  virtual void ShowHitNumbers(int32_t /*objectId*/, int32_t /*amount*/, int32_t /*flags*/) {}
  // The work path followed by "maps\".
  static CString GetMapsPath();

  // A new chat net driver in the chat slot; dropping it lets it go as its
  // owner (a driver still held elsewhere is reset and marked dead).
  void InstallChatNetDriver();
  void DropChatNetDriver();

  // Takes one count on the object (the client world's geometry manager).
  void SetAttachedObject(CRefCount* object);
  // The client world's sound manager (the client world owns it); null in the
  // server world and while audio is off.
  CSoundManager* GetSoundManager() const { return m_SoundManager; }

  float m_HourOffset = 0;
  float m_ClockRate = 0;  // hours per frame; 0 stands the clock
  Vec3 m_WindDirection = {0, 0, 0};
  float m_WindStrength = 0;
  CRefCount* m_AttachedObject = nullptr;
  CSoundManager* m_SoundManager = nullptr;
  // The local player of a client world (its units arrive on channel 11).
  CPlayer* m_OwnPlayer = nullptr;
  CPlayerManager* m_PlayerManager = nullptr;
  CFigureManager* m_FigureManager = nullptr;
  CMapObjectManager* m_MapObjectManager = nullptr;
  CBaseManager* m_SpecificManager = nullptr;  // set by the derived world
  CEffectManager* m_EffectManager = nullptr;
  CSpellManager* m_SpellManager = nullptr;
  CSpellConstructor* m_SpellConstructor = nullptr;
  CItemManager* m_ItemManager = nullptr;
  CItemConstructor* m_ItemConstructor = nullptr;
  CObj<CLowLevelNetDriver> m_NetDriver;      // always the local driver
  CObj<CLowLevelNetDriver> m_ChatNetDriver;  // null outside network games
  int32_t m_FrameNumber = 0;
  int32_t m_StepCounter = 0;
  uint8_t m_Paused = 0;
  CMaterialLevelList m_MaterialLevels;

 protected:
  SIsaacState* m_Random = &g_IsaacState;

 public:
};
