/*
 * Builds and tears down the managers, constructors and net drivers held by a world, and works out
 * the hour, the night values and object lookups from its state. Create fills the paths and makes
 * each part with one count on it; Destroy takes that count off and deletes the part. The hour is
 * not stored but computed from m_FrameNumber, m_ClockRate and m_HourOffset, so a new rate needs a
 * new offset with it. GetMapsPath reads a path that Create sets, so it needs a created world.
 */
#include "world/WorldBase.h"

#include "rules/Effect.h"

#include "environment/Terrain.h"

#include <cmath>

#include "foundation/BaseManager.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "foundation/Isaac.h"
#include "platform/Paths.h"
#include "foundation/GameSettings.h"
#include "render/FigureManager.h"

CString g_StartPath;
CString g_WorkPath;
CString g_ResourcesPath;
CString g_CDROMPath;

void SetStartPath() {
  // Trailing separators of either kind go first, so "C:\Game" and "C:\Game\" both end as
  // "C:\Game\", and a drive root keeps its one backslash.
  CString folder = plat::GetCurrentFolder();
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  g_StartPath = folder + "\\";
}

CWorldBase* CGameBase::GetWorld() const {
  if (!m_Manager) return nullptr;
  CWorld* world = m_Manager->GetAttachedWorld();
  return world ? world->AsWorldBase() : nullptr;
}

namespace {

// The count taken here is the one DeleteWorldPart takes off again in Destroy.
template <class T>
T* MakeCreated() {
  T* object = new T;
  object->AddRef();
  object->Create();
  return object;
}

}  // namespace

CWorldBase::~CWorldBase() {
  CWorldBase::Destroy();
  m_MaterialLevels.Clear();
  m_MaterialLevels.m_Records.shrink_to_fit();
}

int CWorldBase::Create() {
  // The qualified call tears down the base part alone; a plain Destroy() would run a derived
  // world's override. m_PlayerManager doubles as the sign that Create has run.
  if (m_PlayerManager) CWorldBase::Destroy();  // created twice: start afresh

  m_Paused = 0;
  g_WorkPath = g_GameSettings.m_WorkPath;
  g_ResourcesPath = g_GameSettings.m_ResourcesPath;
  g_CDROMPath = g_GameSettings.m_CDROMPath;

  m_WindDirection = {1, 0, 0};
  m_WindStrength = 0;
  m_FrameNumber = 0;
  m_StepCounter = 0;

  m_PlayerManager = MakeWorldManager<CPlayerManager>(this);
  m_MapObjectManager = MakeWorldManager<CMapObjectManager>(this);
  m_FigureManager = MakeWorldManager<CFigureManager>(this);
  m_EffectManager = MakeWorldManager<CEffectManager>(this);
  m_SpellConstructor = MakeCreated<CSpellConstructor>();
  m_SpellManager = MakeWorldManager<CSpellManager>(this);
  m_ItemConstructor = MakeCreated<CItemConstructor>();
  m_ItemManager = MakeWorldManager<CItemManager>(this);

  m_NetDriver = new CLocalNetDriver;

  // Seeds whichever state m_Random points to, so a derived world with its own state must redirect
  // the pointer before this runs.
  IsaacSeedFromDisk(*m_Random);
  m_MaterialLevels.Clear();
  return 1;
}

void CWorldBase::Destroy() {
  // The spells are detached while the managers still exist; the spell manager itself goes near the
  // end.
  if (m_SpellManager) {
    CBaseManagerIterator it;
    for (CGameBase* spell = it.Start(m_SpellManager); spell; spell = it.Next()) spell->Detach();
  }

  DeleteWorldPart(m_PlayerManager);
  m_NetDriver.Release();
  m_ChatNetDriver.Release();
  DeleteWorldPart(m_MapObjectManager);
  DeleteWorldPart(m_FigureManager);
  if (m_AttachedObject) {
    CRefCount* attached = m_AttachedObject;
    // The member is cleared before the release, so code run by that release finds no attached
    // object.
    m_AttachedObject = nullptr;
    attached->Release();
  }
  DeleteWorldPart(m_SpecificManager);
  DeleteWorldPart(m_ItemConstructor);
  DeleteWorldPart(m_ItemManager);
  DeleteWorldPart(m_SpellConstructor);
  DeleteWorldPart(m_SpellManager);
  DeleteWorldPart(m_EffectManager);
}

CItem* CWorldBase::CreateItem(CItem* description) {
  if (!description || !m_ItemManager) return nullptr;
  // The type word packs two numbers: 0x00020005 gives 2 from the high half and 5 from the low
  // half.
  const uint32_t word = description->GetTypeWord();
  CItem* item = m_ItemManager->CreateItemOfKind(description->GetKind(), static_cast<int32_t>(word >> 16),
                                                static_cast<int32_t>(word & 0xFFFF), kKeyNone);
  if (item) description->CopyTo(*item, m_SpellManager);
  return item;
}

float CWorldBase::GetHour() const {
  const float hours = static_cast<float>(m_FrameNumber) * m_ClockRate + m_HourOffset;
  return static_cast<float>(std::fmod(hours, 24.0f));
}

void CWorldBase::GetTimeOfDay(float& hour, float& hourLength) const {
  // Inverts SetHourLength: a length of 2 gives a rate of 1/30, and 1 / (1/30 × 15) is 2 again.
  hour = GetHour();
  // A standing clock has no hour length; 0 says so instead of an infinity.
  hourLength = m_ClockRate != 0.0f ? 1.0f / (m_ClockRate * 15.0f) : 0.0f;
}

bool CWorldBase::IsRunnableClock(float hour, float hourLength) {
  // An hour a frame: the clock steps 1 / (15 x length) hours a frame.
  constexpr float kMinHourLength = 1.0f / 15.0f;
  return std::isfinite(hour) && std::isfinite(hourLength) && !(hourLength > 0 && hourLength < kMinHourLength);
}

void CWorldBase::SetTimeOfDay(float hour) {
  // The offset makes up the difference to the hours already run. With 30 hours run, 30 mod 24 is
  // 6, so setting 8 stores 2, and GetHour then gives 32 mod 24 = 8.
  const float run = static_cast<float>(m_FrameNumber) * m_ClockRate;
  m_HourOffset = hour - static_cast<float>(std::fmod(run, 24.0f));
}

void CWorldBase::SetHourLength(float length) {
  // The hour must be read under the old rate, then set again under the new one; otherwise a change
  // of speed would make the time of day jump.
  const float hour = GetHour();
  float rate = 0.0f;
  if (length > 0.0f) {
    rate = 1.0f / length;
  } else if (length < 0.0f) {
    // A time scale of 0 or below stands the clock rather than dividing by it.
    const int32_t scale = g_GameSettings.m_DefaultTimeScale;
    rate = scale > 0 ? 1.0f / static_cast<float>(scale) : 0.0f;
  }
  m_ClockRate = rate * (1.0f / 15.0f);
  SetTimeOfDay(hour);
}

const char* CWorldBase::GetDayPhaseName() const { return DayPhaseName(GetHour()); }

int CWorldBase::IsNightTime() const {
  const float hour = GetHour();
  // The night spans midnight, so the two tests are joined by "or": 23 and 3 both count, 6 does
  // not.
  return (hour >= 22.0f || hour < 6.0f) ? 1 : 0;
}

float CWorldBase::GetNightFactor() const {
  const float hour = GetHour();
  // Climbs a quarter per hour: 21 gives 0.25, 22 gives 0.5.
  if (hour > 20.0f) return (hour - 20.0f) * 0.25f;
  if (hour < 8.0f) return 1.0f;
  return 0.0f;
}

void CWorldBase::SetWindValues(const Vec3& direction, float strength) {
  m_WindDirection = direction;
  m_WindStrength = strength;
}

CGameBase* CWorldBase::GetObject(int32_t id) { return m_MapObjectManager ? m_MapObjectManager->Find(id) : nullptr; }

CUnit* CWorldBase::GetUnit(int32_t id) {
  // GetObject is virtual, so a derived world that overrides it has its own lookup used here.
  CGameBase* object = GetObject(id);
  return object && object->GetClassId() == kUnitClassId ? dynamic_cast<CUnit*>(object) : nullptr;
}

CString CWorldBase::GetMapsPath() { return g_WorkPath + "maps\\"; }

void CWorldBase::InstallChatNetDriver() { m_ChatNetDriver = new CChatNetDriver; }

void CWorldBase::DropChatNetDriver() { m_ChatNetDriver.Release(); }

void CWorldBase::SetAttachedObject(CRefCount* object) {
  // The new count is taken before the old one is dropped, so attaching the same object again
  // cannot free it in between.
  if (object) object->AddRef();
  CRefCount* previous = m_AttachedObject;
  m_AttachedObject = object;
  if (previous) previous->Release();
}
