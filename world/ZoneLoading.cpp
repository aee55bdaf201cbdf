// Zone loading of the server world: a zone is a terrain map (.mpr) and an
// object file (.mob) with the zone's objects, effects, AI graph and, for
// briefing zones, its script.
#include <cmath>
#include <cstring>

#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/FileSave.h"
#include "foundation/LogChannels.h"
#include "foundation/ScrambledBuffer.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/LeverObject.h"
#include "objects/MapObjectRecords.h"
#include "objects/TorchObject.h"
#include "objects/Traps.h"
#include "rules/Spell.h"
#include "rules/SpellManager.h"
#include "objects/MEObjectsLoader.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "rules/Item.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/LogFiles.h"
#include "rules/Effect.h"
#include "world/WorldServer.h"
#include "objects/UnitServer.h"

namespace {

// The object file is searched for this id and the script container's at its top level. The two
// script ids are looked for inside that container's body, not beside it.
constexpr int32_t kGraphChunk = 0x31415926;
constexpr int32_t kScriptContainerChunk = 0xA000;
// The literal is above the largest int32_t, so the cast keeps its bit pattern as a negative id,
// which is what an int32_t comparison needs.
constexpr int32_t kScrambledScriptChunk = static_cast<int32_t>(0xACCEECCBu);
constexpr int32_t kPlainScriptChunk = static_cast<int32_t>(0xACCEECCAu);

// Effect types of the effect records.
constexpr int32_t kEffectSound = 72;
constexpr int32_t kEffectAmbientSound = 73;
constexpr int32_t kEffectParticle = 74;
constexpr int32_t kEffectLight = 75;

// The tests run left to right, so the second character is read only when the first is not the
// terminator. "c:\a.mpr" passes; null, "" and "a" do not.
bool HasDriveLetter(const char* name) { return name && name[0] && name[1] == ':'; }

// The body of the first top-level chunk with the id, rewound; false when the
// file cannot be opened or holds no such chunk.
bool ReadTopChunk(const CString& path, int32_t id, CMemorySave& out) {
  CFileSave file;
  if (!file.Open(path, CFileSave::kRead)) return false;
  CSaveChunk chunks(file);
  return chunks.Find(id, out);
}

// A name the host or a save may hand over: a bare name, or one under "maps\".
bool IsPlainZoneName(const char* name) {
  if (!name) return false;
  const char* bare = name;
  // The prefix matches in either case and is taken off once: "Maps\a.mob" is judged as "a.mob",
  // while "maps\maps\a.mob" still has to pass IsBareName as "maps\a.mob".
  if (::strncasecmp(name, "maps\\", 5) == 0) bare = name + 5;
  return IsBareName(bare);
}

}  // namespace

// Null gives an empty path and a name with a drive letter is returned unchanged. Otherwise the
// maps path is put in front with no separator added.
CString CWorldServer::MakeZonePath(const char* name) {
  if (!name) return CString();
  if (HasDriveLetter(name)) return name;
  return GetMapsPath() + name;
}

// A name counts as present either as given or under the maps path, the same two places
// ZoneFilePath chooses between.
bool CWorldServer::ZoneFileExists(const CString& name) {
  return plat::FileExists(name) || plat::FileExists(MakeZonePath(name.c_str()));
}

// Names the first of the two files that is missing, map before objects. An empty name is not
// counted as missing, and when neither file is missing the answer falls back to the map.
CString CWorldServer::ZoneFileToBlame(const char* mapPath, const char* objectFilePath) {
  const CString map = mapPath ? mapPath : "", objects = objectFilePath ? objectFilePath : "";
  if (!map.empty() && !ZoneFileExists(map)) return map;
  if (!objects.empty() && !ZoneFileExists(objects)) return objects;
  return map;
}

// The maps folder wins when both places hold the file. The name as given is used only if the maps
// path has no such file and the name itself exists. If neither exists the maps path comes back, so
// error texts show that one.
CString CWorldServer::ZoneFilePath(const char* name) {
  const CString inMaps = MakeZonePath(name);
  if (HasDriveLetter(name) || plat::FileExists(inMaps) || !plat::FileExists(name ? name : "")) return inMaps;
  return name;
}

// ---------------------------------------------------------------------------

int CWorldServer::NewZone(const char* mapPath, const char* objectFilePath, const char* zoneName) {
  m_CaveSky = 0;
  SelectLoadingMovie(zoneName);
  ReportLoadingProgress(0);
  const CString map = mapPath ? mapPath : "";
  const CString objects = objectFilePath ? objectFilePath : "";
  m_ZoneLoadFault.clear();
  // Both names are checked before the AI map, the objects or the graph are touched, so a missing
  // file returns 0 with the loaded map still in place. Empty names are let through.
  for (const CString& file : {map, objects})
    if (!file.empty() && !ZoneFileExists(file)) {
      m_ZoneLoadFault = "\"" + file + "\" is missing";
      return 0;
    }

  CMemorySave graph;
  graph.version = 2000000000;
  // The graph is read before the update lock is taken, so a failure here has no lock to release.
  if (!LoadAIGraph(map.c_str(), objects.c_str(), graph)) {
    m_ZoneLoadFault = "no AI graph: neither the object file holds one nor \"" + m_GraphSource + "\" can be read (" +
                      plat::GetLastFileError() + ")";
    // Zone files a host names are refused, not fatal.
    if (m_NamedFiles != kOwnFiles) return 0;
    plat::AppendLogLine("Zone \"" + map + "\": " + m_ZoneLoadFault);
    FatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\n");
  }

  // LoadMap skips object files on this list. Emptying it lets the new zone add a file that the
  // previous zone had already added.
  m_LoadedObjectFiles.clear();
  m_AIMap.BeginLockUpdate();
  // This stays 0 until the contents are in, so a load that returns 0 below leaves the zone marked
  // as not ready.
  m_ZoneReady = 0;
  m_AIMap.SetRefreshFlag(false);
  // Start points are blanked before the contents load, so a point the new zone does not set cannot
  // keep the previous zone's values.
  for (SStartPoint& point : m_StartPoints) point = SStartPoint{};

  if (!LoadZoneContents(map.c_str(), objects.c_str(), graph, 0)) {
    if (m_NamedFiles == kOwnFiles) {
      plat::AppendLogLine("Zone \"" + map + "\": " + m_ZoneLoadFault);
      FatalError("CWorldServer::NewZone()\n Can't load map.\n");
    }
    // A refused zone returns to the caller, so the lock taken above has to be given back here as
    // well as on the success path.
    m_AIMap.EndLockUpdate();
    return 0;
  }

  ReportLoadingProgress(6);
  m_ZoneReady = 1;
  m_AIMap.EndLockUpdate();
  m_AIMap.SetRefreshFlag(true);
  // The copy is taken from the AI map and not from the bytes read earlier, so it also holds a
  // graph that LoadZoneContents had to rebuild. The buffer is emptied first because WriteGraph
  // fills it anew.
  m_LoadedGraph.SetSize(0);
  m_AIMap.WriteGraph(m_LoadedGraph);
  ReportLoadingProgress(7);
  // With a null name, as PrepareStaticScenery passes, the previous zone name stays.
  if (zoneName) m_ZoneName = zoneName;
  m_ScriptRunning = 0;
  return 1;
}

// Loads map, graph and objects, reusing what is already there: the map is read only if its name
// differs from m_MapPath, and scenery is kept if the object file is the same. fromSave means
// special objects are not taken from the object file. On failure it returns 0 with the reason in
// m_ZoneLoadFault.
int CWorldServer::LoadZoneContents(const char* mapPath, const char* objectFilePath, CMemorySave& graph, int fromSave) {
  const CString map = mapPath ? mapPath : "";
  const CString objects = objectFilePath ? objectFilePath : "";
  m_ZoneLoadFault.clear();
  // Names are compared as given, before ZoneFilePath resolves them, so two spellings of one file
  // count as different maps.
  if (map != m_MapPath) {
    m_AIMap.Reset();
    m_AIMap.BeginLockUpdate();
    const CString path = ZoneFilePath(map.c_str());
    if (!m_AIMap.Load(path.c_str())) {
      m_ZoneLoadFault = "\"" + path + "\" is missing";
      return 0;
    }
    m_MapPath = map;
    m_ObjectFilePath.clear();  // the objects are loaded again
  }
  graph.Seek(0);
  if (graph.GetSize() > 0) {
    if (!m_AIMap.LoadGraph(graph)) {
      m_ZoneLoadFault = "the AI graph of \"" + m_GraphSource + "\" is damaged";
      return 0;
    }
  } else {
    // An empty graph (an empty chunk or .grp) would leave a newly loaded
    // map without regions, and no path could be found on it: the AI map
    // builds the graph from the map instead.
    m_AIMap.RebuildGraph();
  }

  // With the same object file, script, relations, live objects and effects are dropped but scenery
  // stays. Plain objects are then switched off, or reading the file again would add the scenery a
  // second time.
  if (objects == m_ObjectFilePath) {
    // The scenery is already there.
    m_WorldScript.Reset();
    m_WeatherScript.Reset();
    m_Diplomacy.Reset();
    RemoveAllLiveObjects();
    ClearEffects();
    m_KeepPlainObjects = 0;
    m_KeepSpecialObjects = fromSave ? 0 : 1;
    m_AIMap.m_ZoneCounter = 0;
  } else {
    // A different object file shares nothing with the old one, so all objects go and plain ones
    // are accepted again.
    ClearObjects();
    m_KeepPlainObjects = 1;
    m_KeepSpecialObjects = fromSave ? 0 : 1;
  }

  MarkPlayers(kChangeAll);
  m_ZoneInPlay = 1;
  m_WeatherKind = 0;
  m_WeatherStrength = 0;
  MarkPlayers(kChangeWeather);

  // The two flags decide what AddObject lets in. New game, new file: both kinds. New game, same
  // file: special only. Save, new file: plain only. Save, same file: neither, so the file is not
  // read at all.
  if (m_KeepSpecialObjects || m_KeepPlainObjects) {
    m_ObjectFilePath = objects;
    // The loader is told it serves a save exactly when special objects are unwanted.
    if (!LoadMapObjects(objects.c_str(), m_KeepSpecialObjects ? 0 : 1)) {
      m_ZoneLoadFault = "the object file \"" + ZoneFilePath(objects.c_str()) + "\" cannot be read";
      return 0;
    }
    if (!m_KeepSpecialObjects) {
      // A saved zone brings its own script and relations.
      m_WorldScript.Reset();
      m_Diplomacy.Reset();
    }
    // Parking is needed only when this load created scenery; otherwise the scenery is left from an
    // earlier load.
    if (m_KeepPlainObjects) ParkStaticObjects();
  }
  if (fromSave) {
    RemoveAllLiveObjects();
    ClearEffects();
  }
  // Both kinds are let in again once loading is over. Objects made later, such as those of
  // AddTrap, pass through the same KeepNewObject test and would be turned away otherwise.
  m_KeepSpecialObjects = 1;
  m_KeepPlainObjects = 1;
  return 1;
}

// Tries the graph chunk of the object file first, then a .grp file named after the map.
// m_GraphSource holds the path tried last, which the callers put into their error texts. An empty
// graph still counts as success; LoadZoneContents rebuilds it.
bool CWorldServer::LoadAIGraph(const char* mapPath, const char* objectFilePath, CMemorySave& out) {
  out.SetSize(0);
  m_GraphSource = objectFilePath ? ZoneFilePath(objectFilePath) : CString();
  if (objectFilePath && *objectFilePath && ReadTopChunk(m_GraphSource, kGraphChunk, out)) return true;
  // The failed search may have left bytes in the buffer, so it is emptied before the second source
  // is tried.
  out.SetSize(0);
  CString graphFile = mapPath ? mapPath : "";
  // The extension is cut at the last dot: "zone.mpr" gives "zone.grp". A name without a dot just
  // has ".grp" appended.
  const size_t dot = graphFile.rfind('.');
  if (dot != CString::npos) graphFile.resize(dot);
  graphFile += ".grp";
  CFileSave file;
  m_GraphSource = ZoneFilePath(graphFile.c_str());
  // No larger file can hold a graph: one is refused before it is read in.
  if (!file.Open(m_GraphSource, CFileSave::kRead, CAIGraph::kMaxBytes)) return false;
  out.CopyFrom(file);
  // The buffer is rewound after the copy so that it is handed over at its start, as ReadTopChunk
  // hands over a chunk.
  out.Seek(0);
  return true;
}

// Reads one object file into the world, with fromSave passed on to the loader. How a failure ends
// depends on m_NamedFiles: the game's own files are fatal, files named by a host or a save are
// logged and give 0.
int CWorldServer::LoadMapObjects(const char* objectFilePath, int fromSave) {
  const CString path = ZoneFilePath(objectFilePath);
  CGameMOBFile file;
  // Files a host or a save named are refused, not fatal: a peer or a
  // damaged save must not end the game.
  auto unreadable = [&](const char* where, const CString& why) {
    if (m_NamedFiles == kOwnFiles) {
      plat::AppendLogLine("The object file \"" + path + "\": " + why);
      FatalError("%s\nUnable to read file \"%s\"\n", where, path.c_str());
    }
    LogChannel(m_NamedFiles == kHostNamedFiles ? kLogNet : kLogEvent)
        << "Refused the object file \"" << path << "\" named by "
        << (m_NamedFiles == kHostNamedFiles ? "the host" : "a save") << ": " << why << std::endl;
    return 0;
  };
  if (!file.Open(path.c_str())) return unreadable("CWorldServer::LoadMapObjects()", plat::GetLastFileError());
  // The size has to be taken while the file is open; it is used only after Close.
  const bool empty = file.GetFile() && file.GetFile()->GetSize() == 0;
  CMEObjectsLoader loader(*this, file);
  const bool loaded = loader.Load(fromSave);
  // The file is closed before the result is looked at, so the failure path leaves no open file
  // behind.
  file.Close();
  if (!loaded)
    return unreadable("CWorldServer::LoadMapObjects",
                      "its chunk tree is damaged (a size runs past its parent, or the file ends early)");
  // An empty file reads as a zone without objects, which is worth a word.
  if (empty)
    LogChannel(m_NamedFiles == kHostNamedFiles ? kLogNet : kLogConsole)
        << "The object file \"" << path << "\" is empty: the zone has no objects" << std::endl;
  return 1;
}

// Adds another object file to the zone. A file already on the list returns 1 without being read,
// so its objects are not created twice.
int CWorldServer::LoadMap(const char* objectFilePath) {
  const CString path = objectFilePath ? objectFilePath : "";
  for (const CString& loaded : m_LoadedObjectFiles)
    if (loaded == path) return 1;
  // The old value is saved and put back instead of being set to 0, so a caller that had already
  // suppressed the display keeps it suppressed.
  const uint8_t suppressed = g_LoadingDisplaySuppressed;
  g_LoadingDisplaySuppressed = 1;
  const int loaded = LoadMapObjects(path.c_str(), 0);
  g_LoadingDisplaySuppressed = suppressed;
  if (!loaded) {
    m_ZoneInPlay = 0;
    FatalError("CWorldServer::LoadMap.\n Can't load .mob file \"%s\".\n", path.c_str());
  }
  // The name is recorded only after a successful load, since the list means that the file's
  // objects are in the zone.
  m_LoadedObjectFiles.push_back(path);
  return 1;
}

// Replaces the world script with the one in the object file and starts its threads. If the file
// has no script, the text stays empty and the old script is still reset.
void CWorldServer::LoadZoneScript(const char* objectFilePath) {
  CString text;
  CMemorySave container;
  if (ReadTopChunk(ZoneFilePath(objectFilePath), kScriptContainerChunk, container)) {
    CMemorySave body;
    CSaveChunk inner(container);
    // The scrambled form is preferred; the plain one is looked for only when the container has no
    // scrambled chunk.
    if (inner.Find(kScrambledScriptChunk, body)) {
      CScrambledBuffer::ReadString(body.GetBuffer(), body.GetSize(), text);
    } else if (inner.Find(kPlainScriptChunk, body) && body.GetSize() > 0) {
      const char* bytes = reinterpret_cast<const char*>(body.GetBuffer());
      // The chunk need not end in a zero byte, so the length is limited by its size. A body of
      // "ab", zero, "cd" gives "ab"; a body of "abc" without a zero gives all three characters.
      text.assign(bytes, strnlen(bytes, body.GetSize()));
    }
  }
  m_WorldScript.Reset();
  if (!m_WorldScript.Compile(text, objectFilePath ? objectFilePath : "zone script"))
    LogChannel(kLogEvent) << "Zone script: " << m_WorldScript.FormatError() << std::endl;
  m_WorldScript.RunThreads();
}

// The given list replaces the old exits. An exit without a target zone is dropped silently, one
// with a negative entrance is dropped with a log line.
void CWorldServer::SetZoneExits(const std::vector<SZoneExit>& exits) {
  m_ZoneExits.clear();
  for (const SZoneExit& exit : exits) {
    if (exit.targetZone.empty()) continue;
    // Mission texts of a host can add exits: a bad one is left out, not fatal.
    if (exit.entrance < 0 && exit.targetZone != "none") {
      // Target "none" is exempt because no entrance is looked up for it here: "none" with entrance
      // -1 is kept, another zone with -1 is skipped, and entrance 0 is valid.
      LogChannel(kLogEvent) << "Wrong entrance number in zone exits data: exit to \"" << exit.targetZone << "\" skipped"
                            << std::endl;
      continue;
    }
    m_ZoneExits.push_back(exit);
  }
}

// Picks the loading movie by the zone's ostel. A null name or a zone the scenario table lacks
// leaves ostel empty, which matches no case and keeps the default.
void CWorldServer::SelectLoadingMovie(const char* zoneName) {
  const SScenarioZone* zone = zoneName ? g_ScenarioTable.FindZone(zoneName) : nullptr;
  const CString ostel = zone ? zone->ostel : CString();
  const char* movie = "progres.bik";
  if (ostel == "zediv" || ostel == "zediv2")
    movie = "progres2.bik";
  else if (ostel == "raruv")
    movie = "progres3.bik";
  else if (ostel == "vaziveduz")
    movie = "progres4.bik";
  else if (ostel == "jigran")
    movie = "progres5.bik";
  // This test comes last so that it overrides the choice by ostel for these two zones.
  if (zoneName && (::strcasecmp(zoneName, "gz1g") == 0 || ::strcasecmp(zoneName, "bz7g") == 0)) movie = "progres1.bik";
  g_LoadingMovieName = movie;
}

// Returns 0 when these files are already loaded, 1 when the zone was built, and -1 when the names
// were refused or the load failed.
int CWorldServer::PrepareStaticScenery(const char* mapPath, const char* objectFilePath) {
  const CString map = mapPath ? mapPath : "";
  const CString objects = objectFilePath ? objectFilePath : "";
  if (map == m_MapPath && objects == m_ObjectFilePath) return 0;
  // The host names these files: they must stay in the maps folder.
  if (!IsPlainZoneName(map.c_str()) || !IsPlainZoneName(objects.c_str())) {
    LogChannel(kLogNet) << "Refused zone files from the host: \"" << map << "\", \"" << objects << "\"" << std::endl;
    return -1;
  }
  // While this is set, NewZone and LoadMapObjects return 0 on a bad file instead of ending the
  // game. It goes back to kOwnFiles right after the call, or later loads of the game's own files
  // would lose their fatal check.
  m_NamedFiles = kHostNamedFiles;
  const int built = NewZone(map.c_str(), objects.c_str(), nullptr);
  m_NamedFiles = kOwnFiles;
  CloseGame();
  // The client builds the scenery from the static packet alone: a world that
  // runs no zone keeps nothing else of it (nor anything half-read).
  Reset();
  return built ? 1 : -1;
}

// ---------------------------------------------------------------------------

bool CWorldServer::KeepNewObject(CMapObject* object) {
  const bool keep = object->IsSpecial() ? m_KeepSpecialObjects != 0 : m_KeepPlainObjects != 0;
  if (!keep) {
    // A new object has no holder yet, so taking one reference and dropping it is what ends its
    // life.
    object->AddRef();
    object->Release();  // back to its manager
  }
  return keep;
}

// A zone file's light, sound or particle record gives its effect its place
// and values; a placed sound repeats.
void CWorldServer::TakeEffectRecord(CEffect& effect, const CMEBasicObject& record) {
  effect.SetPosition(record.position);
  // Both sides are tested: the cast shows that the effect is a light, and the record type makes
  // the static_cast of the record below valid.
  if (auto* light = dynamic_cast<CEffectPointLight*>(&effect); light && record.type == CMEBasicObject::kLight) {
    const auto& source = static_cast<const CMELight&>(record);
    light->m_Range = source.radius;
    light->m_Colour = source.colour;
  }
  if (record.type == CMEBasicObject::kSound) {
    const auto& source = static_cast<const CMESound&>(record);
    if (auto* sound = dynamic_cast<CEffectSound*>(&effect)) {
      // A placed sound plays one name, the first of the list, and gets an empty name if there is
      // none. The ambient sound below takes the whole list.
      sound->SetName(source.soundNames.empty() ? "" : source.soundNames.front().c_str());
      sound->m_Near = float(source.rangeA);
      sound->m_Far = float(source.rangeB);
      sound->m_Loop = 1;
    }
    if (auto* ambient = dynamic_cast<CEffectAmbientSound*>(&effect)) {
      ambient->SetNames(source.soundNames);
      ambient->m_Near = float(source.rangeA);
      ambient->m_Far = float(source.rangeB);
      ambient->m_ParamA = source.delayMin;
      ambient->m_ParamB = source.delayMax;
    }
  }
  if (auto* particle = dynamic_cast<CEffectParticle*>(&effect); particle && record.type == CMEBasicObject::kParticle) {
    const auto& source = static_cast<const CMEParticle&>(record);
    particle->m_Type = source.particleKind;
    particle->m_Size = source.particleScale;
  }
}

// Creates the object for one record and returns its key, or -1 when nothing was added. The created
// object is also left in record.object, where AddTrap picks it up.
int32_t CWorldServer::AddObject(CMEBasicObject& record) {
  switch (record.type) {
    case CMEBasicObject::kLight:
    case CMEBasicObject::kSound:
    case CMEBasicObject::kParticle: {
      // Effects count as special objects, so a load that wants scenery alone adds none of them.
      if (!m_KeepSpecialObjects || !m_EffectManager) return -1;
      int32_t effectType = kEffectLight;
      if (record.type == CMEBasicObject::kParticle) effectType = kEffectParticle;
      if (record.type == CMEBasicObject::kSound) {
        const auto& sound = static_cast<const CMESound&>(record);
        effectType = sound.ambient ? kEffectAmbientSound : kEffectSound;
        if (sound.soundNames.empty()) plat::ShowMessageBox("Adding sound without wave name", "", plat::kMbOk);
      }
      auto* effect = dynamic_cast<CEffect*>(m_EffectManager->CreateObject(effectType, record.id));
      if (!effect) return -1;
      TakeEffectRecord(*effect, record);
      RegisterObject(effect);
      record.object = effect;
      return effect->GetKey();
    }
    case CMEBasicObject::kObject:
    case CMEBasicObject::kUnit:
    case CMEBasicObject::kTorch:
    case CMEBasicObject::kMagicTrap:
    case CMEBasicObject::kLever:
    case CMEBasicObject::kTrap: break;
    default: return -1;
  }
  // Only the six kinds that broke out of the switch get here, and the cast relies on that.
  auto& placed = static_cast<CMEObject&>(record);
  CMapObject* object =
      m_MapObjectManager ? m_MapObjectManager->CreateMapObject(placed.factoryType, placed.id) : nullptr;
  if (!object) return -1;
  const bool takesFlags = record.type == CMEBasicObject::kObject || record.type == CMEBasicObject::kUnit ||
                          record.type == CMEBasicObject::kLever || record.type == CMEBasicObject::kTrap;
  // The mark has to be set before KeepNewObject sorts the object into special or plain. A script
  // name alone is enough to make an object special.
  if (takesFlags && (placed.special || !placed.scriptName.empty())) object->m_Flags |= kObjSpecial;
  if (!KeepNewObject(object)) return -1;
  const int32_t id = object->GetKey();
  if (id == kKeyNone) return -1;
  // A record with id -1 leaves the choice of key to the manager and learns it here.
  if (record.id == -1) record.id = id;
  record.object = object;
  if (record.type == CMEBasicObject::kTorch) LightTorch(static_cast<CMETorch&>(record), object);
  return AddPlacedObject(placed, object);
}

// Sets up the flame from the record alone, since AddPlacedObject gives the object its position
// only afterwards.
void CWorldServer::LightTorch(CMETorch& record, CMapObject* object) {
  // The flame's world position is the torch's plus the offset. Height 0.5 with offset 0.1 gives
  // 0.6, under the 0.7 limit, so a campfire is cast; offset 1.5 gives 2.0 and none. The limit
  // applies to the absolute value, so it covers flames just below zero too.
  const Vec3 flame = {record.position.x + record.flameOffset.x, record.position.y + record.flameOffset.y,
                      record.position.z + record.flameOffset.z};
  // A flame at ground level gets a campfire.
  if (std::fabs(record.position.z + record.flameOffset.z) < 0.7f && m_SpellManager) {
    CSmartPtr<CSpell> campfire = m_SpellManager->CreateSpellFromString("campfire");
    if (campfire) CastSpell(campfire.Get(), nullptr, flame, nullptr, flame, 0);
  }
  auto* torch = dynamic_cast<CTorchObject*>(object);
  CTorchObjectSpecific* half = torch ? torch->GetTorchHalf() : nullptr;
  if (!half) return;
  static constexpr float kFlameColour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  // These calls take the offset itself, not the world position worked out above. The light gets
  // ten times the flame radius: 0.3 gives 3.
  half->SetParticle(CTorchObjectSpecific::kFireParticle, record.flameOffset, record.flameRadius);
  half->SetLight(record.flameOffset, 10.0f * record.flameRadius, kFlameColour);
  half->SetSound(record.flameSound);
  object->MarkChanged(CTorchObject::kChannel);
}

// Fills a new object from its record and puts it into the world: names and prototype first, then
// unit data, position, kind-specific data and figure. Entering the world comes after these, and
// activation last.
int32_t CWorldServer::AddPlacedObject(CMEObject& record, CMapObject* object) {
  const bool isUnit = record.type == CMEBasicObject::kUnit;
  object->SetFigureName(record.figureName.c_str());
  object->SetScriptName(record.scriptName.c_str());
  CMapObjectServer* half = nullptr;
  // The class id check makes the static_cast valid. An object without a server half goes on with
  // half left null, which the later uses allow for.
  if (object->GetHalf() && object->GetHalf()->GetClassId() == CMapObjectServer::kClassId)
    half = static_cast<CMapObjectServer*>(object->GetHalf());
  if (half) {
    half->textureName = record.nameC;
    half->skinName = record.nameD;
    half->partNames = record.description;
  }
  const CString prototype = isUnit ? static_cast<CMEUnit&>(record).unitPrototype : record.prototypeName;
  auto* unit = isUnit ? dynamic_cast<CUnit*>(object) : nullptr;
  if (unit)
    m_MapObjectManager->ApplyPrototype(*unit, prototype.c_str());
  else
    object->BuildParamsFromPrototype(prototype.c_str());
  object->FlushUpdate();
  if (unit) {
    unit->SetPlayer(nullptr);
    unit->SetSide(record.side);
    // The mask follows the relations as they stand now, so they must be reset or loaded before
    // units are added.
    unit->SetEnemyMask(m_Diplomacy.GetHostileMask(record.side));
    // A unit of no prototype has no kit (its own content's mistake, not fatal).
    if (g_unitDatabase.FindPrototype(prototype.c_str())) m_MapObjectManager->CreateUnitKit(*unit, prototype.c_str());
    // The record's own properties come after prototype and kit, so that they have the last word
    // over the defaults.
    ApplyObjectProperties(static_cast<CMEUnit&>(record).unitInfo, unit);
    CopyKindAppearance(unit);
    for (int channel : {5, 6, 11}) unit->MarkChanged(channel);
  }

  object->SetBaseVisual(record.visual);
  // The byte count comes from the object's array, so the record's array must be at least as large.
  std::memcpy(object->m_Visual, record.visual, sizeof(object->m_Visual));
  object->PlacePosition(record.position);
  object->PlaceOrientation(record.orientation);
  if (record.type == CMEBasicObject::kMagicTrap) {
    if (auto* trap = dynamic_cast<CMagicTrapObject*>(object)) trap->InitFromRecord(static_cast<CMEMagicTrap&>(record));
    object->m_Flags |= kObjNoShadow;
    object->MarkChanged(2);
    // A magic trap ends here: it loads no figure, enters the world with the second argument false,
    // unlike the other kinds, and is activated at once.
    EnterWorld(object, false);
    ActivateObject(object);
    object->FlushUpdate();
    return object->GetKey();
  }
  if (record.type == CMEBasicObject::kLever)
    if (auto* lever = dynamic_cast<CLeverObject*>(object)) {
      lever->InitFromRecord(static_cast<CMELever&>(record));
      object->MarkChanged(CLeverObject::kChannel);
    }
  for (int channel : {2, 6, 7, 8}) object->MarkChanged(channel);
  if (!record.state) object->m_Flags |= kObjNoShadow;
  static const CStringArray kNoParts;
  object->LoadFigure(record.figureName.c_str(), half ? half->partNames : kNoParts, 1);
  if (unit) CUnitServer::ResetActionOf(unit);
  EnterWorld(object, true);
  // Levers and traps are recognised by the class of the created object, so one placed through a
  // plain object record is activated too. Torches go by record type.
  const int classId = object->GetClassId();
  if (record.type == CMEBasicObject::kTorch || classId == CLeverObject::kClassId || classId == CTrapObject::kClassId)
    ActivateObject(object);
  if (object->m_Flags & kObjDirty) object->FlushUpdate();
  return object->GetKey();
}

// Builds a trap record in code and sends it through AddObject, so a laid trap is set up like one
// from a zone file.
void CWorldServer::AddTrap(CGameBase* item, const Vec3& position) {
  CMETrap record;
  record.id = -1;
  record.figureName = "st.tr.130";
  record.prototypeName = "unhuma";
  record.factoryType = kCodeTrap;
  // Only x and y are taken over; the height is set to 0 whatever the given position has.
  record.position = {position.x, position.y, 0};
  AddObject(record);
  (void)item;  // the trap's kit item is the unit's to give up
  if (auto* trap = dynamic_cast<CTrapObject*>(record.object)) trap->Arm();
}

// The trap is laid where the unit stands, whichever item is passed; without a unit nothing
// happens.
void CWorldServer::ApplyItemAtUnit(CGameBase* item, CMapObject* unit) {
  if (unit) AddTrap(item, unit->m_Position);
}

void CWorldServer::CopyKindAppearance(CUnit* unit) {
  // A unit without a kind record keeps the animation speeds it has.
  if (const SUnitKind* kind = unit->GetKindRecord()) unit->CopyAnimationSpeeds(*kind);
}
