#include "world/WorldServer.h"
#include "rules/Effect.h"

#include <algorithm>
#include <vector>

#include "foundation/FatalError.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/ServerHalfManager.h"
#include "objects/Unit.h"
#include "platform/Crt.h"
#include "render/FigureManager.h"

// Never destroyed: its destructor would run at exit, after tables it reaches
// (the log channels, the other world) may be gone. Shutdown destroys its
// contents explicitly.
CWorldServer& g_WorldServer = *new CWorldServer;

CWorldServer::CWorldServer() {
  m_StaticPacket.version = 2000000000;
  Reset();
  // A relation set during play (a script's SetDiplomacy) reaches the units of
  // the side at once; a zone's units take theirs when the zone loads.
  m_Diplomacy.SetUnitHook([this](int side, int enemySide, bool hostile) {
    CMapObjectManager* objects = GetMapObjectManager();
    if (!objects) return;
    const uint32_t bit = 1u << enemySide;
    for (const auto& entry : objects->GetInstanceMap().GetMap()) {
      if (!entry.second || entry.second->GetClassId() != kUnitClassId) continue;
      auto* unit = static_cast<CUnit*>(entry.second);
      if (unit->side == side) unit->SetEnemyMask(hostile ? unit->hostileSides | bit : unit->hostileSides & ~bit);
    }
  });
}

CWorldServer::~CWorldServer() { CWorldServer::Destroy(); }

// ---------------------------------------------------------------------------
// Life cycle

int CWorldServer::Create() {
  CWorldServer::Destroy();
  if (!CWorldBase::Create()) FatalError("CWorldServer::Create.\n Can't create base world.\n");
  const CString messageBase = g_ResourcesPath + "SMessBase.reg";
  if (!m_MessageBase.Open(messageBase.c_str()))
    FatalError("CWorldServer::Create.\n Can't opent message base resource \"%s\".\n", messageBase.c_str());

  auto* halves = new CServerSpecificManager;
  halves->AddRef();
  halves->AttachWorld(this);
  m_SpecificManager = halves;

  m_LootRoller = new CHoover;
  m_LootRoller->AddRef();
  m_LootRoller->Create();

  SetWindValues({1, 0, 0}, 0.4f);
  m_ZoneMode = 0;
  m_ScriptRunning = 0;
  m_ZoneExits.clear();
  m_WeatherSetting = 1;
  m_CaveSky = 0;
  m_Recording = 0;
  m_KeepSpecialObjects = 1;
  m_KeepPlainObjects = 1;
  m_ZoneName.clear();
  m_GameKind = 0;
  m_LoadedObjectFiles.clear();
  return 1;
}

void CWorldServer::Destroy() {
  DropAllPlayers();
  if (m_LootRoller) {
    // Made without a manager: its owner deletes it.
    CHoover* roller = m_LootRoller;
    m_LootRoller = nullptr;
    roller->Release();
    if (roller->GetRefCount() == 0) delete roller;
  }
  m_WorldScript.Reset();
  m_WeatherScript.Reset();
  Reset();
  m_MessageBase.Close();
  m_ZoneExits.clear();
  CWorldBase::Destroy();
}

void CWorldServer::Reset() {
  ClearObjects();
  m_MapPath.clear();
  m_Diplomacy.Reset();
  m_WorldScript.Reset();
  m_WeatherScript.Reset();
  m_AIMap.Reset();
  m_ZoneInPlay = 0;
  m_NightFactor = 0;
  for (SStartPoint& point : m_StartPoints) point = SStartPoint{};
  m_NewPlayerViewPoint = {0, 0, 0};
  m_ZoneMode = 0;
  m_ZoneReady = 0;
  m_LastLightningFrame = 0;
  m_LightFactor = 1.0f;
}

void CWorldServer::ClearObjects() {
  ClearCorpseItems();
  m_LoadedObjectFiles.clear();
  m_MaterialLevels.Clear();
  m_ZoneExits.clear();
  m_WorldScript.Reset();
  m_WeatherScript.Reset();
  ReleaseSteppedItems();
  m_SpellEffects.clear();
  ReleasePlayersObjects();

  // Detach everything first, so that no object is left pointing at another
  // that the releases below already freed.
  std::vector<CGameBase*> objects;
  objects.reserve(size_t(m_AllObjects.GetCount()));
  for (const auto& entry : m_AllObjects.GetMap()) objects.push_back(entry.second);
  // The AI grid is kept across object files of one map: what leaves must
  // leave it too, with its locks, or the grid points at freed objects.
  for (CGameBase* object : objects) {
    auto* mapObject = static_cast<CMapObject*>(object);
    if (mapObject->m_Flags & kObjAIFiled) m_AIMap.Objects().RemoveObject(mapObject);
  }
  for (CGameBase* object : objects) object->Detach();
  m_AllObjects.RemoveAll();
  for (CGameBase* object : objects) object->Release();

  m_StaticObjects.RemoveAll();
  m_LiveObjects.RemoveAll();
  m_LiveNonUnits.RemoveAll();
  m_AlwaysSent.RemoveAll();
  m_ActiveObjects.RemoveAll();
  ClearEffects();
  m_ObjectFilePath.clear();
  m_ZoneName.clear();
  if (m_FigureManager) m_FigureManager->FreePools();
  if (m_MapObjectManager) m_MapObjectManager->FreePools();
  if (m_SpecificManager) m_SpecificManager->FreePools();
}

void CWorldServer::ClearEffects() {
  std::vector<CGameBase*> effects;
  effects.reserve(size_t(m_Effects.GetCount()));
  for (const auto& entry : m_Effects.GetMap()) effects.push_back(entry.second);
  for (CGameBase* effect : effects) effect->Detach();
  m_Effects.RemoveAll();
  for (CGameBase* effect : effects) effect->Release();
}

void CWorldServer::DropAllPlayers() {
  if (!m_PlayerManager) return;
  std::vector<CGameBase*> players;
  CBaseManagerIterator it;
  for (CGameBase* player = it.Start(m_PlayerManager); player; player = it.Next()) players.push_back(player);
  it.Stop();
  for (CGameBase* player : players) {
    player->Detach();
    player->Release();
  }
}

void CWorldServer::CloseGame() {
  DropAllPlayers();
  m_ZoneInPlay = 0;
  ClearCorpseItems();
  m_LoadedObjectFiles.clear();
  m_AIMap.SetRefreshFlag(false);
  m_WorldScript.Reset();
  m_WeatherScript.Reset();
  m_Diplomacy.Reset();
  // Every live object leaves; the static scenery stays for a backdrop zone.
  RemoveObjects(LiveObjectIds());
  m_SpellEffects.clear();
  ClearEffects();
  // The per-game state of the world base; the frame number runs on, so that
  // no stale change stamp can match a later frame.
  m_MaterialLevels.Clear();
  m_Paused = 0;
  m_GameKind = 0;
  m_ZoneMode = 0;
  m_ZoneName.clear();  // no zone runs; its name must not outlive it
}

void CWorldServer::RemoveObject(int32_t id) { RemoveObjects({id}); }

void CWorldServer::RemoveObjects(const std::vector<int32_t>& ids) {
  CGoneObjects gone;
  for (int32_t id : ids) {
    CGameBase* found = m_AllObjects.Lookup(id);
    if (!found) continue;
    CMapObject* object = static_cast<CMapObject*>(found);
    if (object->GetClassId() != kMagicTrapClassId) m_AIMap.Objects().RemoveObject(object);
    m_ActiveObjects.RemoveKey(id);
    m_AllObjects.RemoveKey(id);
    m_AlwaysSent.RemoveKey(id);
    if (m_StaticObjects.RemoveKey(id) == nullptr) {
      m_LiveObjects.RemoveKey(id);
      m_LiveNonUnits.RemoveKey(id);
    }
    object->Detach();
    object->AddRef();  // for the rest of the removal
    if (auto* unit = dynamic_cast<CUnit*>(object)) unit->SetPlayer(nullptr);
    object->m_Flags |= kObjRemove;
    gone.Add(object);
  }
  if (gone.Empty()) return;
  m_WorldScript.DropRemovedObjects();
  m_WeatherScript.DropRemovedObjects();
  std::vector<CGameBase*> others;
  others.reserve(size_t(m_AllObjects.GetCount()));
  for (const auto& entry : m_AllObjects.GetMap()) others.push_back(entry.second);
  for (CGameBase* other : others) static_cast<CMapObject*>(other)->ForgetObjects(gone);
  ForgetInSpellEffects(gone);
  ForgetInPlayers(gone);
  for (CMapObject* object : gone.InOrder()) {
    object->Release();
    object->Release();  // the maps' reference
  }
}

std::vector<int32_t> CWorldServer::LiveObjectIds() const {
  std::vector<int32_t> live;
  live.reserve(size_t(m_LiveObjects.GetCount()));
  for (const auto& entry : m_LiveObjects.GetMap()) live.push_back(entry.first);
  return live;
}

void CWorldServer::AddLiveObject(CMapObject* object) {
  m_LiveObjects.SetAt(object->GetKey(), object);
  if (object->GetClassId() != kUnitClassId) m_LiveNonUnits.SetAt(object->GetKey(), object);
}

void CWorldServer::EnterWorld(CMapObject* object, bool inGrid) {
  const int32_t id = object->GetKey();
  if (m_AllObjects.Lookup(id) != object) {
    RemoveObject(id);  // an older object under the same id leaves first
    object->AddRef();  // the maps' reference
    m_AllObjects.SetAt(id, object);
  }
  AddLiveObject(object);
  if (!object->m_ScriptName.empty()) m_AlwaysSent.SetAt(id, object);
  if (inGrid) m_AIMap.Objects().AddObject(object);
}

int32_t CWorldServer::ActivitySpread(const CGameBase* object) {
  // Keys are stable for an object's life; a multiplicative hash spreads
  // neighbouring keys.
  return int32_t((uint32_t(object->GetKey()) * 2654435761u) >> 28);
}

void CWorldServer::ActivateObject(CMapObject* object) {
  object->m_ActivityCounter = 128 + ActivitySpread(object);
  m_ActiveObjects.SetAt(object->GetKey(), object);
}

void CWorldServer::ActivateObjectsAround(const Vec3& point, float radius) {
  // The buckets the grid's table lists for radius / 32, whole: a unit in
  // them wakes however far from the point it stands.
  std::vector<CUnit*> found;
  m_AIMap.Objects().CollectSpiralUnits(point, radius / 32.0f, found);
  for (CUnit* unit : found) ActivateObject(unit);
}

void CWorldServer::RegisterObject(CGameBase* effect) {
  if (!effect) return;
  if (auto* own = dynamic_cast<CEffect*>(effect)) {
    own->m_StartFrame = m_FrameNumber;
    own->SetChanged();
  }
  effect->AddRef();
  // A key made anew (a zone file naming one twice) lets the old effect go;
  // the same effect twice keeps one count.
  if (CGameBase* displaced = m_Effects.SetAt(effect->GetKey(), effect)) {
    if (displaced != effect) displaced->m_Flags |= kObjRemove;
    displaced->Release();
  }
}

void CWorldServer::ReleaseEffect(int32_t id) {
  CGameBase* effect = m_Effects.RemoveKey(id);
  if (!effect) return;
  effect->m_Flags |= kObjRemove;
  effect->Release();
}

void CWorldServer::RemoveAllLiveObjects() {
  RemoveObjects(LiveObjectIds());
  m_SpellEffects.clear();
  ReleaseSteppedItems();
  m_MaterialLevels.Clear();
}

void CWorldServer::ParkStaticObjects() {
  m_StaticPacket.SetSize(0);
  std::vector<CMapObject*> parked;
  for (const auto& entry : m_AllObjects.GetMap()) {
    auto* object = static_cast<CMapObject*>(entry.second);
    if (!m_LiveObjects.Contains(entry.first) || object->IsSpecial()) continue;
    m_StaticObjects.SetAt(entry.first, object);
    parked.push_back(object);
  }
  // In key order, so that the same files give the same packet.
  std::sort(parked.begin(), parked.end(),
            [](const CMapObject* a, const CMapObject* b) { return a->GetKey() < b->GetKey(); });
  for (CMapObject* object : parked) {
    m_LiveObjects.RemoveKey(object->GetKey());
    m_LiveNonUnits.RemoveKey(object->GetKey());
  }
  WriteStaticPacket(parked);
}

void CWorldServer::SetWeather(int32_t kind, float strength) {
  m_WeatherKind = kind;
  m_WeatherStrength = strength;
  MarkPlayers(kChangeWeather);
}

int CWorldServer::SetGameKind(int32_t kind) {
  if (m_GameKind != 0) return m_GameKind;
  m_GameKind = kind;
  if (kind == kGameHosted) {
    InstallChatNetDriver();
    if (m_ChatNetDriver) m_ChatNetDriver->Reset();
  }
  return m_GameKind;
}

// ---------------------------------------------------------------------------
// Lookups

CMapObject* CWorldServer::FindObject(int32_t id) const { return static_cast<CMapObject*>(m_AllObjects.Lookup(id)); }

CGameBase* CWorldServer::FindPlayer(int32_t number) const {
  if (!m_PlayerManager || number < 0) return nullptr;
  int32_t index = 0;
  for (CGameBase* player : m_PlayerManager->GetInstanceList())
    if (index++ == number) return player;
  return nullptr;
}

int CWorldServer::GetZoneExit(int32_t index, CString& target, int32_t& entrance) const {
  if (index < 0 || size_t(index) >= m_ZoneExits.size()) return 0;
  target = m_ZoneExits[size_t(index)].targetZone;
  entrance = m_ZoneExits[size_t(index)].entrance;
  return 1;
}

// ---------------------------------------------------------------------------
// Heights

float CWorldServer::GetCellHeight(float x, float y) {
  int cx, cy;
  if (!m_AIMap.PointToCell(x, y, cx, cy)) return 0.0f;
  return float(m_AIMap.Cell(cx, cy).height) / m_AIMap.HeightScale();
}

float CWorldServer::GetGroundHeight(float x, float y) { return m_AIMap.GetCellHeight({x, y, 0}); }
