// The zone state: the complete state of the running zone as one record, for
// zone travel and save games. Static scenery and the unchanged AI graph are
// not in it: both come again from the zone files, and the graph is stored as
// its difference to the graph as loaded.
//
// A zone state is outside input (save files): every count is checked against
// the bytes that remain and a limit, every id against the world, and a record
// that fails leaves the world closed. Only the zone's own files stay fatal.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/LockParts.h"
#include "net/Player.h"
#include "rules/Effect.h"
#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/StringArray.h"
#include "platform/Files.h"
#include "render/FigureManager.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "world/SaveBlock.h"
#include "world/ServerPlayer.h"
#include "world/WorldServer.h"

#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"

namespace {

// Limits of a zone state, far above what a zone holds.
constexpr int32_t kMaxZoneObjects = 1000000;
constexpr int32_t kMaxWaterLevels = 4096;
constexpr int32_t kMaxPlayerBlocks = 256;
constexpr int32_t kMaxLoadedObjectFiles = 4096;
constexpr int32_t kMaxCorpses = 100000;
constexpr int32_t kMaxCorpseItems = 10000;

uint32_t Remaining(CSave& stream) {
  const uint32_t size = stream.GetSize(), position = stream.GetPosition();
  return position < size ? size - position : 0;
}

bool HasExtension(const CString& name, const char* extension) {
  const size_t n = std::strlen(extension);
  return name.size() > n && ::strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

// A zone file name of a record: a bare name, optionally under "maps\".
bool IsRecordZoneName(const CString& name) {
  const char* bare = name.c_str();
  if (::strncasecmp(bare, "maps\\", 5) == 0) bare += 5;
  return IsBareName(bare);
}

std::vector<int32_t> SortedKeys(const CObjectHashMap& map) {
  std::vector<int32_t> ids;
  ids.reserve(size_t(map.GetCount()));
  for (const auto& entry : map.GetMap()) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

void WriteIdList(CSave& stream, const std::vector<int32_t>& ids) {
  for (int32_t id : ids) stream.Write<int32_t>(id);
  stream.Write<int32_t>(-1);
}

bool ReadIdList(CSave& stream, std::vector<int32_t>& ids) {
  ids.clear();
  for (;;) {
    int32_t id = 0;
    if (!stream.Read(id)) return false;
    if (id < 0) return true;
    if (int32_t(ids.size()) >= kMaxZoneObjects) return false;
    ids.push_back(id);
  }
}

int CWorldServer::SaveZone(CSave& stream) {
  // The difference to the graph as loaded: without one of the same size the
  // rest of the record could not be read back, so nothing is written.
  CMemorySave current;
  m_AIMap.WriteGraph(current);
  if (current.GetSize() != m_LoadedGraph.GetSize()) {
    LogChannel(kLogEvent) << "Zone state not saved: the AI graph changed its size" << std::endl;
    return 0;
  }

  if (m_ZoneMode == kZoneGame || m_ZoneMode == kZoneBriefing) UpdateGameTime(0);
  for (CBaseManager* manager :
       {static_cast<CBaseManager*>(m_MapObjectManager), static_cast<CBaseManager*>(m_EffectManager),
        static_cast<CBaseManager*>(m_SpellManager), static_cast<CBaseManager*>(m_ItemManager)})
    if (manager) manager->ReleaseListed();

  stream.WriteString(m_ObjectFilePath);
  stream.WriteString(m_MapPath);
  stream.WriteString(m_ZoneName);
  stream.Write<float>(m_WindDirection.x);
  stream.Write<float>(m_WindDirection.y);
  stream.Write<float>(m_WindDirection.z);
  stream.Write<float>(m_WindStrength);
  stream.Write<float>(m_NightFactor);
  for (const SStartPoint& point : m_StartPoints) {
    const uint8_t used[4] = {point.used, 0, 0, 0};
    stream.Write(used, 4);
    stream.Write<int32_t>(point.frame);
    stream.Write<float>(point.x);
    stream.Write<float>(point.y);
  }
  stream.Write<int32_t>(m_FrameNumber);
  stream.Write<int32_t>(m_WeatherKind);
  stream.Write<float>(m_WeatherStrength);
  float hour = 0, hourLength = 0;
  GetTimeOfDay(hour, hourLength);
  stream.Write<float>(hour);
  stream.Write<float>(hourLength);
  stream.Write<int32_t>(m_LastLightningFrame);
  stream.Write<int32_t>(m_ZoneMode);

  // 15: the graph difference.
  m_LoadedGraph.Seek(0);
  current.Seek(0);
  stream.WriteDiff(m_LoadedGraph, current);

  // 16: live object instances.
  const std::vector<int32_t> live = SortedKeys(m_LiveObjects);
  for (int32_t id : live) {
    CGameBase* object = m_LiveObjects.Lookup(id);
    stream.Write<int32_t>(id);
    stream.Write<int32_t>(object->GetKind());
    stream.Write<int32_t>(object->GetUserWord());
  }
  stream.Write<int32_t>(-1);
  // 17: the instance lists of the effect, spell and item managers.
  m_EffectManager->Save(stream);
  m_SpellManager->Save(stream);
  m_ItemManager->Save(stream);
  // 18: live object states.
  for (int32_t id : live) {
    auto* object = static_cast<CMapObject*>(m_LiveObjects.Lookup(id));
    stream.Write<int32_t>(id);
    stream.WriteString(PrototypeNameOf(object));
    object->Save(stream);
    CUpdateHistorySet& history = object->GetHistory();
    stream.Write<int32_t>(int32_t(history.AccumulatedMask() | history.StepMask() | history.DirtyMask()));
  }
  stream.Write<int32_t>(-1);
  // 19: the instance states.
  m_EffectManager->SaveStates(stream);
  m_SpellManager->SaveStates(stream);
  m_ItemManager->SaveStates(stream);
  // 20: registered effects.
  WriteIdList(stream, SortedKeys(m_Effects));
  // 21: spell effects.
  for (CPtr<CEffectSpell>& effect : m_SpellEffects) {
    stream.Write<uint8_t>(1);
    effect->Save(stream);
  }
  stream.Write<uint8_t>(0);
  // 22-27.
  m_AIMap.SaveDynamic(stream);
  m_WorldScript.Save(stream);
  m_Diplomacy.Save(stream);
  stream.Write<int32_t>(m_WeatherSetting);
  stream.Write<int32_t>(m_CaveSky);
  m_MaterialLevels.Write(stream);
  // 28: stepped items.
  for (CItem* item : m_SteppedItems) stream.Write<int32_t>(item->GetKey());
  stream.Write<int32_t>(-1);
  // 29: one block per player, counted.
  SavePlayerBlocks(stream);
  // 30-33.
  stream.Write<uint8_t>(m_Paused);
  // 31: item origins.
  for (CGameBase* instance : m_ItemManager->GetInstanceList()) {
    auto* item = dynamic_cast<CItem*>(instance);
    if (!item || !item->m_SrcInfo) continue;
    stream.Write<int32_t>(item->GetKey());
    stream.Write<int32_t>(item->m_SrcInfo->m_PartyItemId);
  }
  stream.Write<int32_t>(-1);
  SaveStringArray(stream, m_LoadedObjectFiles);
  stream.Write<int32_t>(int32_t(m_CorpseItems.size()));
  for (const SCorpseItems& record : m_CorpseItems) {
    stream.Write<int32_t>(record.unitId);
    stream.Write<int32_t>(record.playerIndex);
    stream.Write<int32_t>(record.money);
    stream.Write<int32_t>(int32_t(record.items.size()));
    for (CItem* item : record.items) stream.Write<int32_t>(item->GetKey());
  }
  return 1;
}

void CWorldServer::SavePlayerBlocks(CSave& stream) {
  // Counted and sized, so that a record read with fewer or more players
  // keeps its later fields in place.
  const std::vector<CGameBase*> players = Players();
  stream.Write<int32_t>(int32_t(players.size()));
  for (CGameBase* player : players) {
    CMemorySave block;
    block.version = stream.version;
    if (IServerPlayer* server = ServerPlayerOf(player)) server->SaveZoneBlock(block);
    stream.Write<int32_t>(int32_t(block.GetSize()));
    stream.Write(block.GetBuffer(), block.GetSize());
  }
}

int CWorldServer::LoadPlayerBlocks(CSave& stream) {
  const std::vector<CGameBase*> players = Players();
  auto restored = [this](CGameBase* player, CSave& block) {
    IServerPlayer* server = ServerPlayerOf(player);
    if (!server) return true;
    server->GameTimeFrame() = m_FrameNumber;
    return server->LoadZoneBlock(block) != 0;
  };
  if (stream.version < kZoneStateVersion) {
    // Older records carry one uncounted block per player, in manager order.
    for (CGameBase* player : players)
      if (!restored(player, stream)) return 0;
    return 1;
  }
  int32_t count = 0;
  if (!stream.Read(count) || count < 0 || count > kMaxPlayerBlocks) return 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!stream.Read(length) || length < 0 || uint32_t(length) > Remaining(stream)) return 0;
    if (size_t(i) >= players.size()) {
      stream.Seek(stream.GetPosition() + uint32_t(length));  // no player for it
      continue;
    }
    CMemorySave block;
    block.SetSize(uint32_t(length));
    if (length > 0 && stream.Read(block.GetBuffer(), uint32_t(length)) != uint32_t(length)) return 0;
    block.Seek(0);
    block.version = stream.version;
    if (!restored(players[size_t(i)], block)) return 0;
  }
  return 1;
}

CString CWorldServer::PrototypeNameOf(CMapObject* object) {
  if (auto* unit = object->GetClassId() == CUnit::kClassId ? dynamic_cast<CUnit*>(object) : nullptr) {
    const SUnitPrototype* prototype = unit->GetPrototype();
    return prototype ? prototype->name : CString();
  }
  return object->m_FigureName;
}

int CWorldServer::RefuseZoneState(const char* why) {
  LogChannel(kLogEvent) << "Zone state refused: " << why << std::endl;
  m_LastRefusal = why;
  CloseGame();
  Reset();
  for (CBaseManager* manager :
       {static_cast<CBaseManager*>(m_MapObjectManager), static_cast<CBaseManager*>(m_EffectManager),
        static_cast<CBaseManager*>(m_SpellManager), static_cast<CBaseManager*>(m_ItemManager)})
    if (manager) manager->ReleaseListed();
  return 0;
}

int CWorldServer::LoadSave(CSave& stream, const char* mapPath) {
  m_LastRefusal.clear();
  m_GameKind = 0;
  m_ScriptRunning = 0;
  if (m_PlayerManager && m_PlayerManager->GetInstanceCount() > 0) {
    m_GameKind = kGameSingle;
    m_ScriptRunning = 1;
    ReleasePlayersObjects();
  }
  m_AIMap.BeginLockUpdate();
  m_ZoneReady = 0;
  m_AIMap.SetRefreshFlag(false);

  const int32_t version = stream.version;
  CString objectFile = stream.ReadCString();
  CString map = stream.ReadCString();
  const CString zoneName = stream.ReadCString();
  if (mapPath && *mapPath) map = mapPath;
  if (!stream.ok) return RefuseZoneState("cut short in its paths");
  if (!IsRecordZoneName(objectFile) || !IsRecordZoneName(map))
    return RefuseZoneState("a zone file is not a plain name");
  // The map is opened as a terrain archive, whose damage is fatal: a saved
  // record may name only a terrain archive there.
  if (!HasExtension(map, ".mpr")) return RefuseZoneState("its map is not a terrain archive (.mpr)");
  // Another file in the object file's place (the map, a graph) is no
  // map-object file: refused here rather than by its reader.
  if (!HasExtension(objectFile, ".mob")) return RefuseZoneState("its object file is not a map-object file (.mob)");
  m_ZoneName = zoneName;
  SelectLoadingMovie(m_ZoneName.c_str());
  ReportLoadingProgress(0);
  MarkPlayers(kChangeAll);

  Vec3 wind;
  stream.Read(wind.x);
  stream.Read(wind.y);
  stream.Read(wind.z);
  const float windStrength = stream.Read<float>();
  SetWindValues(wind, windStrength);
  m_NightFactor = stream.Read<float>();
  for (SStartPoint& point : m_StartPoints) {
    uint8_t used[4];
    stream.Read(used, 4);
    point.used = used[0];
    stream.Read(point.frame);
    stream.Read(point.x);
    stream.Read(point.y);
  }
  m_FrameNumber = stream.Read<int32_t>();
  m_WeatherKind = stream.Read<int32_t>();
  m_WeatherStrength = stream.Read<float>();
  const float hour = stream.Read<float>();
  const float hourLength = version <= 75 ? float(stream.Read<int32_t>()) : stream.Read<float>();
  if (version > 115) m_LastLightningFrame = stream.Read<int32_t>();
  const int32_t zoneMode = stream.Read<int32_t>();
  if (!stream.ok) return RefuseZoneState("cut short in its world values");
  // Set only once the zone is built, but refused before: a clock that cannot
  // run would leave the hour NaN and every player's game time infinite.
  if (!IsRunnableClock(hour, hourLength)) {
    char why[96];
    std::snprintf(why, sizeof why, "its clock cannot run (hour %g, hour length %g)", double(hour), double(hourLength));
    return RefuseZoneState(why);
  }

  // The zone's files must be there, its AI graph among them.
  if (!ZoneFileExists(map) || !ZoneFileExists(objectFile)) return RefuseZoneState("its zone files are missing");
  CMemorySave graph;
  if (!LoadAIGraph(map.c_str(), objectFile.c_str(), graph))
    return RefuseZoneState(
        ("its zone has no AI graph: \"" + m_GraphSource + "\" cannot be read (" + plat::GetLastFileError() + ")")
            .c_str());
  // The files a save names are read as a host's are: a bad one is refused.
  const uint8_t named = m_NamedFiles;
  m_NamedFiles = kSaveNamedFiles;
  const int built = LoadZoneContents(map.c_str(), objectFile.c_str(), graph, 1);
  m_NamedFiles = named;
  if (!built) return RefuseZoneState(("its zone files cannot be loaded: " + m_ZoneLoadFault).c_str());
  m_ZoneName = zoneName;  // a different object file cleared it
  m_ZoneMode = zoneMode;

  // 15: the graph difference against the graph as loaded.
  m_LoadedGraph.SetSize(0);
  m_AIMap.WriteGraph(m_LoadedGraph);
  m_LoadedGraph.Seek(0);
  CMemorySave patched;
  if (m_LoadedGraph.GetSize() == 0) {
    // The difference of two empty graphs is one empty group (0, 0), which
    // the difference reader, producing nothing, would not read.
    uint8_t group[2] = {1, 1};
    stream.Read(group, 2);
    if (group[0] != 0 || group[1] != 0) return RefuseZoneState("its AI graph does not fit");
  } else if (!patched.ApplyDiff(m_LoadedGraph, stream) || !stream.ok) {
    return RefuseZoneState("its AI graph does not fit");
  }
  patched.Seek(0);
  if (patched.GetSize() > 0 && std::memcmp(patched.GetBuffer(), m_LoadedGraph.GetBuffer(), patched.GetSize()) != 0 &&
      !m_AIMap.LoadGraph(patched))
    return RefuseZoneState("its AI graph was refused");
  ReportLoadingProgress(1);

  // 16: live object instances.
  for (int32_t count = 0;; ++count) {
    int32_t id = 0;
    if (!stream.Read(id)) return RefuseZoneState("cut short in its objects");
    if (id == -1) break;
    const int32_t kind = stream.Read<int32_t>();
    const int32_t dataWord = stream.Read<int32_t>();
    if (!stream.ok || id < 0 || count >= kMaxZoneObjects) return RefuseZoneState("a bad object instance");
    if (m_AllObjects.Contains(id) || m_MapObjectManager->Find(id)) return RefuseZoneState("an object id used twice");
    CGameBase* object = m_MapObjectManager->CreateObject(kind, id);
    if (!object) return RefuseZoneState("an object of an unknown kind");
    object->SetUserWord(dataWord);
  }
  // 17.
  if (!m_EffectManager->Load(stream) || !m_SpellManager->Load(stream) || !m_ItemManager->Load(stream))
    return RefuseZoneState("a bad instance list");
  ReportLoadingProgress(5);

  // 18: live object states.
  for (;;) {
    int32_t id = 0;
    if (!stream.Read(id)) return RefuseZoneState("cut short in its object states");
    if (id == -1) break;
    auto* object = dynamic_cast<CMapObject*>(m_MapObjectManager->Find(id));
    // Its state bytes cannot be skipped: the load fails.
    if (!object || m_AllObjects.Contains(id)) return RefuseZoneState("a state of an object it does not hold");
    const CString name = version > 88 ? stream.ReadCString() : CString();
    if (version > 88) object->BuildParamsFromPrototype(name.c_str());
    object->FlushUpdate();
    if (!object->Load(stream) || !stream.ok) return RefuseZoneState("a bad object state");
    const uint32_t mask = stream.Read<uint32_t>();
    if (!stream.ok) return RefuseZoneState("cut short in an object state");
    object->FlushUpdate();
    const bool magicTrap = object->GetKind() == kCodeMagicTrap;
    static const CStringArray kNoParts;
    if (!magicTrap) {
      const auto* half = dynamic_cast<CMapObjectServer*>(object->GetHalf());
      CNamedContentScope named(this, true);
      if (!object->LoadFigure(object->m_FigureName.c_str(), half ? half->partNames : kNoParts, 1))
        return RefuseZoneState(("an object's figure \"" + object->m_FigureName + "\" is not in the game").c_str());
      // Its lock is built from these parts: each must be a node of its figure.
      if (!IsAIUnit(object))
        for (const CString& part : LockPartNames(*object))
          if (LockPartVolume(*object, part) < 0)
            return RefuseZoneState(
                ("an object's part \"" + part + "\" is not in its figure \"" + object->m_FigureName + "\"").c_str());
    }
    EnterWorld(object, !magicTrap);
    if (auto* unit = dynamic_cast<CUnit*>(object)) CopyKindAppearance(unit);
    for (int channel = 0; channel < 16; ++channel)
      if (mask & (1u << channel)) object->MarkChanged(channel);
    if (object->GetClassId() != kUnitClassId || IsUnitBusy(object)) ActivateObject(object);
  }
  // 19.
  if (!m_EffectManager->LoadStates(stream) || !m_SpellManager->LoadStates(stream) || !m_ItemManager->LoadStates(stream))
    return RefuseZoneState("a bad instance state");
  ReportLoadingProgress(6);
  // 20: registered effects; ids not found are skipped.
  std::vector<int32_t> ids;
  if (!ReadIdList(stream, ids)) return RefuseZoneState("cut short in its effects");
  for (int32_t id : ids)
    if (CGameBase* effect = m_EffectManager->Find(id); effect && !m_Effects.Contains(id)) {
      // A loaded effect keeps the start frame it was saved with.
      auto* own = dynamic_cast<CEffect*>(effect);
      const int32_t start = own ? own->m_StartFrame : 0;
      RegisterObject(effect);
      if (own) own->m_StartFrame = start;
    }
  // 21: spell effects.
  m_SpellEffects.clear();
  for (int32_t count = 0;; ++count) {
    const uint8_t more = stream.Read<uint8_t>();
    if (!stream.ok || more > 1 || count >= kMaxZoneObjects) return RefuseZoneState("bad spell effects");
    if (!more) break;
    CPtr<CEffectSpell> effect = new CEffectSpell;
    if (!effect->Load(stream, *this)) return RefuseZoneState("a bad spell effect");
    m_SpellEffects.push_back(effect);
  }
  // 22-27.
  if (!m_AIMap.LoadDynamic(stream, m_FrameNumber) || !m_WorldScript.Load(stream) || !m_Diplomacy.Load(stream))
    return RefuseZoneState("a bad AI map, script or relation state");
  m_WeatherSetting = stream.Read<int32_t>();
  m_CaveSky = stream.Read<int32_t>();
  m_MaterialLevels.Clear();
  if (version > 77 && !m_MaterialLevels.Read(stream, kMaxWaterLevels))
    return RefuseZoneState("a bad water level count");
  // 28: stepped items; ids the item manager does not hold are skipped.
  if (!ReadIdList(stream, ids)) return RefuseZoneState("cut short in its stepped items");
  for (int32_t id : ids) AddSteppedItem(dynamic_cast<CItem*>(m_ItemManager->Find(id)));
  // 29.
  if (!LoadPlayerBlocks(stream)) return RefuseZoneState("bad player blocks");
  // 30-31.
  m_Paused = stream.Read<uint8_t>();
  if (version > 84) {
    for (int32_t count = 0;; ++count) {
      int32_t id = 0;
      if (!stream.Read(id)) return RefuseZoneState("cut short in its item origins");
      if (id == -1) break;
      const int32_t partyItem = stream.Read<int32_t>();
      if (!stream.ok) return RefuseZoneState("cut short in its item origins");
      if (auto* item = dynamic_cast<CItem*>(m_ItemManager->Find(id))) item->SetOrigin(new CItemSrcInfo(partyItem));
      if (count >= kMaxZoneObjects) return RefuseZoneState("too many item origins");
    }
  }
  if (!stream.ok) return RefuseZoneState("cut short");
  ReportLoadingProgress(7);

  CWorldServer::SetHourLength(hourLength);
  CWorldServer::SetTimeOfDay(hour);
  m_ZoneReady = 1;
  m_AIMap.EndLockUpdate();
  m_AIMap.SetRefreshFlag(true);
  PlacementCheck();

  // 32-33.
  m_LoadedObjectFiles.clear();
  if (version > 95) {
    if (!LoadStringArray(stream, m_LoadedObjectFiles, kMaxLoadedObjectFiles))
      return RefuseZoneState("a bad object file count");
    for (const CString& file : m_LoadedObjectFiles)
      if (!IsRecordZoneName(file)) return RefuseZoneState("a loaded object file that is not a plain name");
  }
  ClearCorpseItems();
  if (version > 109) {
    const int32_t corpses = stream.Read<int32_t>();
    if (!stream.ok || corpses < 0 || corpses > kMaxCorpses || uint64_t(corpses) * 16 > Remaining(stream))
      return RefuseZoneState("a bad corpse count");
    for (int32_t i = 0; i < corpses; ++i) {
      SCorpseItems record;
      stream.Read(record.unitId);
      stream.Read(record.playerIndex);
      stream.Read(record.money);
      const int32_t items = stream.Read<int32_t>();
      if (!stream.ok || items < 0 || items > kMaxCorpseItems || uint64_t(items) * 4 > Remaining(stream))
        return RefuseZoneState("a bad corpse record");
      for (int32_t k = 0; k < items; ++k) {
        // Items the item manager does not hold are left out.
        if (auto* item = dynamic_cast<CItem*>(m_ItemManager->Find(stream.Read<int32_t>()))) {
          item->AddRef();
          record.items.push_back(item);
        }
      }
      m_CorpseItems.push_back(std::move(record));
    }
  }
  if (!stream.ok) return RefuseZoneState("cut short at its end");
  m_LastRefusal.clear();
  for (CBaseManager* manager :
       {static_cast<CBaseManager*>(m_MapObjectManager), static_cast<CBaseManager*>(m_EffectManager),
        static_cast<CBaseManager*>(m_SpellManager), static_cast<CBaseManager*>(m_ItemManager)})
    if (manager) manager->ReleaseListed();
  return 1;
}

void CWorldServer::PlacementCheck() {
  std::vector<CUnit*> blocked;
  for (int32_t id : SortedKeys(m_AllObjects))
    if (auto* unit = dynamic_cast<CUnit*>(m_AllObjects.Lookup(id)); unit && !m_AIMap.IsPlaceFree(unit))
      blocked.push_back(unit);
  for (CUnit* unit : blocked) {
    const int32_t id = unit->GetKey();
    if (m_AllObjects.Lookup(id) != unit) continue;
    if (id <= 100000000) {
      RemoveObject(id);
      continue;
    }
    m_AIMap.Objects().RemoveObject(unit);
    Vec3 free = unit->m_Position;
    if (m_AIMap.AdjustToFreeCell(unit, unit->m_Position, free)) unit->PlacePosition(free);
    m_AIMap.Objects().AddObject(unit);
    CUnitServer::ResetActionOf(unit);
  }
}

void CWorldServer::RestoreUnitBodies() {
  for (int32_t id : SortedKeys(m_LiveObjects)) {
    auto* unit = dynamic_cast<CUnit*>(m_LiveObjects.Lookup(id));
    if (!unit || unit->IsDead()) continue;
    if (CUnitServer* server = unit->GetServer()) {
      server->params.RestoreParts();
      server->RecalcCombatValues();
    }
  }
}
