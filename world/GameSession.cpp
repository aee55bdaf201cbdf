#include "world/GameSession.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <ostream>

#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "audio/SoundManager.h"
#include "world/SaveBlock.h"
#include "world/ScenarioTable.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

// Never destroyed: its parties would release their items at exit, into
// managers that may be gone.
CGameSession& g_GameSession = *new CGameSession;
CMemorySave g_InterfaceBlock;
std::vector<CString> g_RuleArchiveReloads;

namespace {

CString& RuleArchive() {
  static CString archive = "database.res";
  return archive;
}

bool EqualNoCase(const CString& a, const char* b) {
  const CString other = b ? b : "";
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i])))
      return false;
  return true;
}

CString SavesPath() { return g_WorkPath + "saves\\"; }
CString CurrentPath() { return SavesPath() + "current\\"; }

// The ostel of a zone of the scenario table ("" when the zone is unknown).
CString OstelOf(const CString& zone) {
  const SScenarioZone* record = g_ScenarioTable.FindZone(zone.c_str());
  return record ? record->ostel : CString();
}

// Whether a saved game keeps the zone's state: the party's ostel, or "bz7g".
bool IsKept(const SScenarioZone& zone, const CString& ostel) {
  return EqualNoCase(zone.name, "bz7g") || EqualNoCase(zone.ostel, ostel.c_str());
}

// Walks the zones the party keeps a state of: a zone of another ostel (but
// "bz7g") loses its mark; a kept zone's state is copied. A failed copy drops
// the mark, or ends the walk with false when `stopOnFailure`.
bool CopyKeptZoneStates(CParty& party, const std::function<bool(const CString& zone)>& copy, bool stopOnFailure) {
  const CString ostel = OstelOf(party.m_ZoneName);
  for (const SScenarioZone& zone : g_ScenarioTable.m_Zones) {
    if (!party.IsZoneSaved(zone.name)) continue;
    if (IsKept(zone, ostel) && IsBareName(zone.name) && copy(zone.name)) continue;
    if (stopOnFailure && IsKept(zone, ostel) && IsBareName(zone.name)) return false;
    party.ClearZoneSaved(zone.name);
  }
  return true;
}

bool ReadFileInto(const CString& path, CMemorySave& out) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes, kMaxSaveBlockContent + 64)) return false;
  out.Clear();
  if (!bytes.empty()) out.Write(bytes.data(), uint32_t(bytes.size()));
  out.Seek(0);
  return true;
}

bool WriteFileFrom(const CString& path, CMemorySave& bytes) {
  return plat::WriteWholeFile(path, bytes.GetBuffer(), bytes.GetSize());
}

// A block as file streams frame it: twice the length in 2 bytes up to 30000
// bytes, else twice the length plus one in 4 bytes, then the bytes.
void WriteFileBlock(CSave& out, CMemorySave& block) {
  const uint32_t n = block.GetSize();
  if (n <= 30000)
    out.Write<uint16_t>(uint16_t(2 * n));
  else
    out.Write<uint32_t>(2 * n + 1);
  if (n) out.Write(block.GetBuffer(), n);
}

bool ReadFileBlock(CSave& in, CMemorySave& block) {
  uint16_t low = 0;
  if (!in.Read(low)) return false;
  uint32_t twice = low;
  if (low & 1) {
    uint16_t high = 0;
    if (!in.Read(high)) return false;
    twice = uint32_t(low) | uint32_t(high) << 16;
  }
  const uint32_t n = twice / 2;
  if (n > in.GetSize() - in.GetPosition()) return false;
  block.Clear();
  std::vector<uint8_t> bytes(n);
  if (n && in.Read(bytes.data(), n) != n) return false;
  if (n) block.Write(bytes.data(), n);
  block.Seek(0);
  return true;
}

CPlayerClient* LocalPlayer() { return g_WorldClient.GetPlayerClient(); }

// The party the local player logs in with, sent when its upload flag is set.
void SetUploadParty(const CParty& party) {
  if (CPlayer* player = g_WorldClient.GetLocalPlayer()) player->SetParty(party);
}

// The player's own command file, run at each new game and load. It is
// optional: without it nothing runs, and the log says so once.
void RunAutoexec() {
  static const char kFile[] = "autoexec.cfg";
  if (plat::FileExists(kFile)) {
    SessionServices().RunConsoleLine((CString("exec ") + kFile).c_str());
    return;
  }
  static bool told = false;
  if (!told)
    LogChannel(kLogEvent) << "No " << kFile << " in the work folder: no commands run at the game's start" << std::endl;
  told = true;
}

}  // namespace

void ConnectClientLocally() {
  g_WorldClient.ConnectLocal(static_cast<CLocalNetDriver*>(g_WorldServer.m_NetDriver.Get()));
  g_GameSession.m_NetworkWorldLink = g_GameSession.IsNetworkGame();
  if (CPlayerClient* player = LocalPlayer()) player->m_UploadParty = 0;
}

const CString& CurrentRuleArchive() { return RuleArchive(); }

void PublishMissionFile(const CString& name, const std::vector<uint8_t>& bytes) {
  if (g_pChatServer && g_pChatServer->IsLive()) g_pChatServer->PublishFile(name, bytes);
}

void ClearFolder(const CString& folder) {
  plat::MakeFolder(folder);
  for (const plat::FileEntry& entry : plat::ListFiles(folder + "*.*"))
    if (!entry.isFolder) plat::DeleteFile(folder + entry.name);
}

CString ZoneStatePath(const CString& zone) { return CurrentPath() + zone + ".sav"; }

// ---------------------------------------------------------------------------
// Queueing and the pending action

void CGameSession::Reset() {
  *this = CGameSession();
  RuleArchive() = "database.res";
  g_InterfaceBlock.Clear();
  g_RuleArchiveReloads.clear();
}

void CGameSession::RequestMainMenu() {
  CloseNetwork();
  m_PendingAction = kMainMenu;
}

void CGameSession::QueueLoadGame(const char* name, int autoplay) {
  m_PendingAction = kLoadGame;
  m_Name = name ? name : "";
  m_Autoplay = autoplay != 0;
}

void CGameSession::QueueNewGame() { m_PendingAction = kNewGame; }

void CGameSession::QueueGoToZone(const char* name) {
  m_PendingAction = kGoToZone;
  m_Name = name ? name : "";
}

void CGameSession::QueueJoin(const char* name, const CParty& party) {
  m_PendingAction = kJoin;
  m_Name = name ? name : "";
  if (!m_Party) m_Party = std::make_unique<CParty>();
  m_Party->CopyFrom(party);
}

void CGameSession::QueueHost(const char* name, const CParty& party) {
  m_PendingAction = kHost;
  m_Name = name ? name : "";
  if (!m_Party) m_Party = std::make_unique<CParty>();
  m_Party->CopyFrom(party);
}

void CGameSession::RunPendingAction() {
  if (m_PendingAction == kNone) return;
  const int32_t action = m_PendingAction;
  const int32_t kind = g_WorldServer.GetGameKind(), mode = g_WorldServer.GetZoneMode();
  if (action == kGoToZone && kind == CWorldServer::kGameSingle &&
      (mode == CWorldServer::kZoneGame || mode == CWorldServer::kZoneBriefing)) {
    CParty party;
    g_PartyRoster.RestoreParty(party);
    SaveZoneState(party);
    g_PartyRoster.StoreParty(party);
  } else if (action == kGoToZone && kind == CWorldServer::kGameHosted && mode == CWorldServer::kZoneGame) {
    CParty empty;
    SaveZoneState(empty);
  }
  SessionServices().PopAllScreens();
  g_WorldServer.CloseGame();
  // A camera path plays in the zone that started it (the main menu's flight,
  // a scene's): left running, it would keep the camera off the next zone's
  // placement and the party would start out of sight.
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->m_Flags &= ~CCamera::kOnPath;
  SelectDatabase(IsNetworkGame());

  // Cleared first: an action queued while this one runs is the next frame's.
  m_PendingAction = kNone;
  const CString name = m_Name;
  switch (action) {
    case kMainMenu:
      SessionServices().RequestPopAll();
      GoToZone("MainMenu", CWorldServer::kZoneMainMenu);
      break;
    case kLoadGame:
      ConnectClientLocally();
      g_WorldServer.SetGameKind(CWorldServer::kGameSingle);
      for (int i = 0; i < 2; ++i) {
        g_WorldClient.Segment();
        g_WorldServer.Segment();
      }
      if (LoadGame(name.c_str()) && m_Autoplay)
        if (CPlayerClient* player = LocalPlayer()) player->StartRecording("autoplay.apl");
      break;
    case kNewGame: StartNewGame(); break;
    case kGoToZone: GoToZone(name.c_str(), 0); break;
    case kJoin:
      // A mission's party, or in the base zone the network hero's.
      SetUploadParty(m_Party ? *m_Party : NetworkHeroParty());
      g_WorldServer.CloseGame();
      if (g_WorldClient.ConnectChat()) {
        m_NetworkWorldLink = 1;
      } else {
        // Queued for the next frame when it is the base zone.
        if (IsNetworkGame())
          StartNetworkBase();
        else
          GoToZone("MainMenu", CWorldServer::kZoneMainMenu);
      }
      if (CPlayerClient* player = LocalPlayer()) player->m_UploadParty = 1;
      break;
    case kHost: {
      CString why;
      if (!StartNetworkGame(name.c_str(), &why)) {
        ZoneFailure("the hosted game's zone \"" + name + "\" cannot be built" + (why.empty() ? CString() : ": " + why));
        break;
      }
      if (m_Party) SetUploadParty(*m_Party);
      ConnectClientLocally();
      if (CPlayerClient* player = LocalPlayer()) player->m_UploadParty = 1;
      break;
    }
    default: break;
  }
  SessionTick();
}

// ---------------------------------------------------------------------------
// Network objects and the rule archive

bool CGameSession::IsNetworkGame() const { return g_pChatClient && g_pChatClient->IsLive(); }

void CGameSession::CloseNetwork() {
  SessionServices().SetNetworkGameFlag(false);
  g_pChatServer = nullptr;
  g_pChatClient = nullptr;
}

void CGameSession::CloseNetworkAndSelectDatabase() {
  CloseNetwork();
  SelectDatabase(false);
}

void CGameSession::RecreateChatClient() {
  g_pChatClient = nullptr;
  g_pChatClient = new CChatClient;
}

void CGameSession::SelectDatabase(bool network) {
  const char* wanted = network ? "databaseLMP.res" : "database.res";
  if (RuleArchive() == wanted) return;
  RuleArchive() = wanted;
  g_RuleArchiveReloads.push_back(wanted);
  // Each loader replaces its tables; a missing archive or entry is fatal.
  g_unitDatabase.Load(g_ResourcesPath, wanted);
  if (CSoundManager* sound = g_WorldClient.GetSound()) g_unitDatabase.LoadSoundLists(*sound);
  g_perkDatabase.Load(g_ResourcesPath, wanted);
  g_SpellDatabase.Reset();
  CSpellManager::LoadSpells(g_ResourcesPath.c_str(), wanted);
  LoadItemDatabase(g_ResourcesPath.c_str(), wanted);
  if (network) {
    g_GameSettings.m_StoredDifficulty = g_GameSettings.m_CurrentDifficulty;
    g_GameSettings.m_CurrentDifficulty = 0;
  } else {
    g_GameSettings.m_CurrentDifficulty = g_GameSettings.m_StoredDifficulty;
  }
}

// ---------------------------------------------------------------------------
// Travel

void CGameSession::ZoneFailure(const CString& why) {
  // On the console's channel, which every run shows.
  SessionServices().ConsolePrint(("Zone not entered: " + why).c_str());
  m_Busy = 1;
  SessionServices().PopAllScreens();
  SessionServices().PlayInterfaceSound("buttons\\gameover.wav");
  // A network game keeps its session and its zone mode: once the box is
  // closed, the lost connection is answered with a fresh chat client. No
  // zone's screen comes there to lay the box over: it goes over what is
  // left. A single-player game leaves the main menu under the box, so that
  // the player is left with a screen that acts.
  const bool network = IsNetworkGame();
  if (!network) GoToZone("MainMenu", CWorldServer::kZoneMainMenu);
  SessionServices().PushMessageBox("error_zone_1", "error_zone_2", !network);
}

void CGameSession::GoToZone(const char* name, int32_t mode) {
  SessionServices().SetCursorShape(3);
  SessionServices().RequestPopAll();
  const CString zoneName = name ? name : "";
  const SScenarioZone* zone = nullptr;
  if (IsZonelessTarget(zoneName))
    mode = CWorldServer::kZoneEndOfGame;
  else
    zone = g_ScenarioTable.FindZone(zoneName.c_str());
  g_WorldServer.CloseGame();
  if (mode == 0 && zone) {
    if (zone->kind == SScenarioZone::kGame) mode = CWorldServer::kZoneGame;
    if (zone->kind == SScenarioZone::kEdge) mode = CWorldServer::kZoneEdge;
    if (zone->kind == SScenarioZone::kBrief) mode = CWorldServer::kZoneBriefing;
  }
  g_WorldServer.SetHourLength(float(g_GameSettings.m_DefaultTimeScale));

  int32_t kind = CWorldServer::kGameSingle;
  if (mode == CWorldServer::kZoneMainMenu) {
    // Fatal, naming the file that is missing.
    static const char kMap[] = "ZoneMainMenuNew.mpr", kObjects[] = "ZoneMainMenuNew.mob";
    if (!g_WorldServer.NewZone(kMap, kObjects, nullptr))
      FatalError("Can't load map \"%s\".\n", CWorldServer::ZoneFileToBlame(kMap, kObjects).c_str());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    g_WorldServer.SetTimeOfDay(float(local.tm_hour) + float(local.tm_min) * (1.0f / 60.0f));
    kind = CWorldServer::kGameMainMenu;
  } else if (mode != CWorldServer::kZoneEndOfGame) {
    // A zone missing from the table cannot be built: the failure box, not an end.
    CParty party;
    g_PartyRoster.RestoreParty(party);
    CString why = "\"" + zoneName + "\" is not in the scenario table";
    if (!zone || !ChangeZone(party, &why)) {
      ZoneFailure(why);
      return;
    }
    g_PartyRoster.StoreParty(party);
    g_WorldServer.SetTimeOfDay(std::fmod(PartyVar(party, "gtime"), 24.0f));
    g_WorldServer.SetWeatherSetting(zone->weather);
    g_WorldServer.SetSky(zone->sky);
  }
  g_WorldServer.SetZoneMode(mode);
  if (mode == CWorldServer::kZoneGame) g_GameSettings.m_DrawVisibleOnly = 1;
  g_WorldServer.SetGameKind(kind);
  ConnectClientLocally();
}

int CGameSession::ChangeZone(CParty& party, CString* why) {
  auto fail = [why](const CString& text) {
    if (why) *why = text;
    return 0;
  };
  const SScenarioZone* zone = g_ScenarioTable.FindZone(party.m_ZoneName.c_str());
  if (!zone) return fail("\"" + party.m_ZoneName + "\" is not in the scenario table");
  if (!IsBareName(zone->name)) return fail("\"" + zone->name + "\" is no plain zone name");
  const CString zoneName = zone->name;
  // The town movie stays owed until the party reaches the town.
  if (PartyVar(party, "movie") != 1.0f) {
    SetPartyVar(party, "movie", 0);
  } else if (EqualNoCase(zoneName, "bz3g")) {
    SessionServices().PlayMovie("dcity.bik", 0, true, true);
    SetPartyVar(party, "movie", 0);
  }

  CString map = zone->resA.empty() ? CString() : zone->resA + ".mpr";
  if (EqualNoCase(zoneName, "gz6g")) map = PartyVar(party, "z.gz6g.frozen") != 0.0f ? "zone6_2.mpr" : "zone6.mpr";
  m_CatchUpSteps = 0;
  if (party.IsZoneSaved(zoneName)) {
    if (!RestoreZoneState(zoneName, map.empty() ? nullptr : map.c_str()))
      return fail("its kept state " + ZoneStatePath(zoneName) + " cannot be restored");
    if (party.m_Entry >= 0 && size_t(party.m_Entry) < zone->exits.size()) {
      const SZoneExit& entrance = zone->exits[size_t(party.m_Entry)];
      const float away = (PartyVar(party, "gtime") - PartyVar(party, ("zt." + zoneName).c_str())) * 100.0f;
      const int32_t steps = std::isfinite(away) ? int32_t(std::min(away, 1000.0f)) : 0;
      const Vec3 centre = {(entrance.deployArea[0] + entrance.deployArea[2]) * 0.5f,
                           (entrance.deployArea[1] + entrance.deployArea[3]) * 0.5f, 0};
      for (int32_t i = 0; i < steps; ++i) {
        g_WorldServer.ActivateObjectsAround(centre, 70.0f);
        g_WorldServer.UpdateObjects(0);
        ++m_CatchUpSteps;
      }
    }
  } else if (!zone->resA.empty()) {
    const CString objects = zone->resB + ".mob";
    if (!g_WorldServer.NewZone(map.c_str(), objects.c_str(), zoneName.c_str()))
      return fail(g_WorldServer.m_ZoneLoadFault);
    g_WorldServer.SetTimeOfDay(4.0f);
  }
  if (zone->kind == SScenarioZone::kBrief)
    g_WorldServer.LoadZoneScript((zone->resB + ".mob").c_str());
  else
    g_WorldServer.m_WorldScript.Restart();  // the run state goes, the compiled scripts stay
  g_WorldServer.SetZoneExits(zone->exits);
  return 1;
}

namespace {

constexpr const char* kNoZoneStateBlock = " is no zone-state block of a known version, or is damaged";

// What follows a zone-state file's name when the server world would not
// restore it.
CString ZoneStateRefusal() {
  const CString& refusal = g_WorldServer.m_LastRefusal;
  return refusal.empty() ? CString(kNoZoneStateBlock) : ": its zone state was refused: " + refusal;
}

}  // namespace

int CGameSession::RestoreZoneState(const CString& zone, const char* mapPath, CString* why) {
  const CString named = "saves\\current\\" + zone + ".sav";
  auto fail = [&](const CString& reason) {
    if (why) *why = named + reason;
    return 0;
  };
  CMemorySave file, state;
  if (!ReadFileInto(ZoneStatePath(zone), file)) return fail(" cannot be read (" + plat::GetLastFileError() + ")");
  if (!ReadSaveBlock(state, kSaveTagZone, kZoneStateVersion, kOldestSaveVersion, file)) return fail(kNoZoneStateBlock);
  if (!g_WorldServer.LoadSave(state, mapPath)) return fail(ZoneStateRefusal());
  return 1;
}

int CGameSession::SaveZoneState(CParty& party) {
  const CString zone = g_WorldServer.m_ZoneName;
  if (!IsBareName(zone)) {
    LogChannel(kLogEvent) << "Zone state not kept: \"" << zone << "\" is no plain name" << std::endl;
    return 0;
  }
  if (CCamera* camera = g_WorldClient.GetCamera()) {
    if (g_WorldServer.GetZoneMode() == CWorldServer::kZoneGame) camera->StoreView(7);
    if (g_WorldServer.GetZoneMode() == CWorldServer::kZoneBriefing) camera->StoreView(6);
  }
  CMemorySave state, file;
  state.version = kZoneStateVersion;
  g_WorldServer.SaveZone(state);
  WriteSaveBlock(file, kSaveTagZone, kZoneStateVersion, state);
  plat::MakeFolder(CurrentPath());
  if (!WriteFileFrom(ZoneStatePath(zone), file)) {
    LogChannel(kLogEvent) << "Zone state not kept: " << plat::GetLastFileError() << std::endl;
    party.ClearZoneSaved(zone);
    return 0;
  }
  party.SetZoneSaved(zone);
  SetPartyVar(party, ("zt." + zone).c_str(), PartyVar(party, "gtime"));
  return 1;
}

void CGameSession::StartNewGame() {
  RunAutoexec();
  SessionServices().RequestPopAll();
  g_PartyRoster.NewSinglePlayerGame();
  ClearFolder(CurrentPath());
  CParty party;
  g_PartyRoster.RestoreParty(party);
  GoToZone(party.m_ZoneName.c_str(), 0);
}

// ---------------------------------------------------------------------------
// Saves

uint64_t CGameSession::GetSavesCurrentSize() const {
  uint64_t bytes = 1000000;
  for (const plat::FileEntry& entry : plat::ListFiles(SavesPath() + "current\\*.*"))
    if (!entry.isFolder && entry.size > 0) bytes += uint64_t(entry.size);
  return bytes;
}

int CGameSession::SaveGame(const char* name, const std::vector<SSaveExtraFile>& extras) {
  const CString saveName = name ? name : "";
  m_SaveFailure.clear();
  // Said where the player sees it: the console line, and stderr.
  auto refuse = [&](const CString& why) {
    m_SaveFailure = why;
    LogChannel(kLogConsole) << "Game not saved: " << why << std::endl;
    return 0;
  };
  if (g_WorldServer.GetGameKind() != CWorldServer::kGameSingle) return refuse("only a single-player game is saved");
  if (!IsBareName(saveName) || EqualNoCase(saveName, "current")) return refuse("no plain save name");
  SessionServices().SetCursorShape(3);
  RecoverInterruptedSaves();  // before the folders beside the save are cleared
  const CString target = SavesPath() + saveName;
  const CString fresh = SavesPath() + "." + saveName + ".new";
  const CString aside = SavesPath() + "." + saveName + ".old";
  plat::DeleteTree(fresh);
  // Each step below is a file operation that names its file and the
  // system's reason when it fails.
  auto fail = [&](const CString& why = plat::GetLastFileError()) {
    plat::DeleteTree(fresh);
    SessionServices().SetCursorShape(0);
    return refuse(why);
  };
  if (!plat::MakeFolder(fresh)) return fail();

  // In an edge zone the party stands in the world, not in the roster.
  CParty party;
  CPlayer* first = g_WorldServer.GetZoneMode() == CWorldServer::kZoneEdge ? ServerFirstPlayer() : nullptr;
  if (first)
    party.CopyFrom(first->m_Party);
  else
    g_PartyRoster.RestoreParty(party);
  if (!CopyKeptZoneStates(
          party, [&](const CString& zone) { return plat::CopyFile(ZoneStatePath(zone), fresh + "\\" + zone + ".sav"); },
          true))
    return fail();

  CMemorySave content, file;
  content.version = kSaveVersion;
  CParty before;
  g_PartyRoster.RestoreParty(before);
  g_PartyRoster.StoreParty(party);
  CMemorySave roster;
  g_PartyRoster.SaveToBlock(roster, kSaveVersion);
  g_PartyRoster.StoreParty(before);  // the game changes only when the save is in
  WriteFileBlock(content, roster);
  SessionServices().SaveInterface(content);
  g_InterfaceBlock.Clear();
  SessionServices().SaveBottomScreenState(g_InterfaceBlock);
  WriteFileBlock(content, g_InterfaceBlock);
  g_InterfaceBlock.Clear();
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->Save(content);
  WriteSaveBlock(file, kSaveTagScenario, kSaveVersion, content);
  if (!WriteFileFrom(fresh + "\\scenario.sav", file)) return fail();

  if (const SScenarioZone* zone = g_ScenarioTable.FindZone(party.m_ZoneName.c_str()))
    if (zone->kind == SScenarioZone::kGame || zone->kind == SScenarioZone::kBrief) {
      CMemorySave mission;
      WriteMissionSave(mission);
      if (!WriteFileFrom(fresh + "\\mission.sav", mission)) return fail();
    }

  for (const SSaveExtraFile& extra : extras) {
    if (!IsBareName(extra.name)) return fail("\"" + extra.name + "\" is no plain file name");
    if (!plat::WriteWholeFile(fresh + "\\" + extra.name, extra.bytes.data(), extra.bytes.size())) return fail();
  }

  // The new save in: swapped with the old one in one step where the file
  // system can; otherwise the old one goes aside first, and a kill between
  // the two renames leaves both whole for RecoverInterruptedSaves.
  plat::DeleteTree(aside);
  bool unsupported = true;
  if (!plat::FolderExists(target)) {
    if (!plat::RenamePath(fresh, target)) return fail();
  } else if (plat::ExchangePaths(fresh, target, &unsupported)) {
    plat::DeleteTree(fresh);  // the old save now
  } else if (!unsupported) {
    return fail();
  } else {
    if (!plat::RenamePath(target, aside)) return fail();
    if (!plat::RenamePath(fresh, target)) {
      const CString why = plat::GetLastFileError();
      plat::RenamePath(aside, target);
      return fail(why);
    }
    plat::DeleteTree(aside);
  }
  g_PartyRoster.StoreParty(party);
  SessionServices().SetCursorShape(0);
  SessionServices().ConsolePrint(("Saved " + saveName).c_str());
  return 1;
}

void RecoverInterruptedSaves() {
  // The names whose hidden folders lie beside no save.
  CStringArray names;
  for (const plat::FileEntry& entry : plat::ListFiles(SavesPath() + "*")) {
    const CString& folder = entry.name;
    if (!entry.isFolder || folder.size() < 6 || folder[0] != '.') continue;
    const CString ending = folder.substr(folder.size() - 4);
    if (ending != ".new" && ending != ".old") continue;
    const CString name = folder.substr(1, folder.size() - 5);
    if (!IsBareName(name) || EqualNoCase(name, "current") || plat::FolderExists(SavesPath() + name)) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  for (const CString& name : names) {
    const CString target = SavesPath() + name;
    const CString fresh = SavesPath() + "." + name + ".new";
    const CString aside = SavesPath() + "." + name + ".old";
    // The old save goes aside only once the new one is whole: with both
    // there the new one is whole. A lone new one may be a first save cut
    // short; it stays for the next save under the name to clear.
    if (!plat::FolderExists(aside)) continue;
    if (plat::FolderExists(fresh) && plat::RenamePath(fresh, target)) {
      plat::DeleteTree(aside);
    } else if (!plat::RenamePath(aside, target)) {
      LogChannel(kLogEvent) << "Save \"" << name << "\" not recovered: " << plat::GetLastFileError() << std::endl;
      continue;
    }
    LogChannel(kLogEvent) << "Save \"" << name << "\" recovered after an interrupted save" << std::endl;
  }
}

CStringArray CGameSession::ListSaves() {
  RecoverInterruptedSaves();
  CStringArray saves;
  for (const plat::FileEntry& entry : plat::ListFiles(SavesPath() + "*"))
    if (entry.isFolder && IsBareName(entry.name) && !EqualNoCase(entry.name, "current")) saves.push_back(entry.name);
  return saves;
}

void CGameSession::NoteLoadFailure(const CString& why) {
  // On the console channel, which every run shows: a headless one on stderr.
  m_LoadFailure = why;
  SessionServices().ConsolePrint(("Game not loaded: " + why).c_str());
}

int CGameSession::FailLoad(const CString& why) {
  NoteLoadFailure(why);
  SessionServices().RequestPopAll();
  GoToZone("MainMenu", CWorldServer::kZoneMainMenu);
  SessionServices().PushMessageBox("error_zone_1", "error_zone_2", true);
  return 0;
}

int CGameSession::LoadGame(const char* name) {
  const CString saveName = name ? name : "";
  const int32_t kind = g_WorldServer.GetGameKind();
  if (kind == CWorldServer::kGameHosted || kind == 3 || IsNetworkGame()) return 0;
  if (!IsBareName(saveName) || EqualNoCase(saveName, "current"))
    return FailLoad("\"" + saveName + "\" is no plain save name");
  RunAutoexec();
  SessionServices().SetCursorShape(3);
  SessionServices().RequestPopAll();
  ClearFolder(CurrentPath());
  RecoverInterruptedSaves();

  const CString folder = SavesPath() + saveName + "\\";
  const CString scenario = "saves\\" + saveName + "\\scenario.sav";
  CMemorySave file, content;
  if (!ReadFileInto(folder + "scenario.sav", file))
    return FailLoad(scenario + " cannot be read (" + plat::GetLastFileError() + ")");
  if (!ReadSaveBlock(content, kSaveTagScenario, kSaveVersion, kOldestSaveVersion, file))
    return FailLoad(scenario + " is no scenario block of a known version, or is damaged");
  CMemorySave roster;
  if (!ReadFileBlock(content, roster) || !g_PartyRoster.LoadFromBlock(roster, content.version))
    return FailLoad(scenario + ": a bad party roster");
  if (content.version > 70) {
    g_InterfaceBlock.Clear();
    if (!SessionServices().LoadInterface(content) || !ReadFileBlock(content, g_InterfaceBlock))
      return FailLoad(scenario + ": a bad interface state");
    g_InterfaceBlock.version = content.version;
  }
  // A save written while no camera was attached holds no camera block; the
  // camera then stays as it is.
  if (content.version > 81 && content.GetPosition() < content.GetSize())
    if (CCamera* camera = g_WorldClient.GetCamera())
      if (!camera->Load(content)) return FailLoad(scenario + ": a bad camera state");
  if (!content.ok) return FailLoad(scenario + " is cut short");

  CParty party;
  g_PartyRoster.RestoreParty(party);
  // The party's game time sets the world's hour at every journey, by the
  // rule a kept zone's clock must meet: one that is no number would leave
  // the hour NaN.
  const float gameTime = PartyVar(party, "gtime");
  if (!CWorldBase::IsRunnableClock(gameTime, 0.0f)) {
    char why[80];
    std::snprintf(why, sizeof why, ": the party's game time cannot run (%g)", double(gameTime));
    return FailLoad(scenario + why);
  }
  CopyKeptZoneStates(
      party, [&](const CString& zone) { return plat::CopyFile(folder + zone + ".sav", ZoneStatePath(zone)); }, false);
  g_PartyRoster.StoreParty(party);

  const SScenarioZone* zone = g_ScenarioTable.FindZone(party.m_ZoneName.c_str());
  if (!zone) return FailLoad("the party's zone \"" + party.m_ZoneName + "\" is not in the scenario table");
  if (zone->kind == SScenarioZone::kEdge) {
    GoToZone(zone->name.c_str(), 0);
    if (m_Busy) {
      NoteLoadFailure("the party's zone \"" + zone->name + "\" cannot be built");
      return 0;
    }
  } else {
    const CString missionName = "saves\\" + saveName + "\\mission.sav";
    CMemorySave mission;
    if (!ReadFileInto(folder + "mission.sav", mission))
      return FailLoad(missionName + " cannot be read (" + plat::GetLastFileError() + ")");
    g_WorldServer.m_LastRefusal.clear();
    if (!LoadMissionSave(mission)) return FailLoad(missionName + ZoneStateRefusal());
    g_WorldServer.SetGameKind(CWorldServer::kGameSingle);  // a restore without players leaves none
    g_WorldServer.SetZoneExits(zone->exits);
  }
  m_LoadFailure.clear();
  SessionServices().SetCursorShape(0);
  SessionServices().ConsolePrint(("Loaded " + saveName).c_str());
  return 1;
}

int CGameSession::LoadMissionSave(CMemorySave& file) {
  if (CSoundManager* sound = g_WorldClient.GetSound()) sound->StopAll(1);
  CMemorySave state;
  if (!ReadSaveBlock(state, kSaveTagZone, kZoneStateVersion, kOldestSaveVersion, file)) return 0;
  if (state.version < 82)
    if (CCamera* camera = g_WorldClient.GetCamera())
      if (!camera->Load(state)) return 0;
  if (state.version < 71) {
    g_InterfaceBlock.Clear();
    if (!SessionServices().LoadInterface(state) || !ReadFileBlock(state, g_InterfaceBlock)) return 0;
    g_InterfaceBlock.version = state.version;
  }
  return g_WorldServer.LoadSave(state, nullptr);
}

void CGameSession::WriteMissionSave(CMemorySave& file) {
  CMemorySave state;
  state.version = kZoneStateVersion;
  g_WorldServer.SaveZone(state);
  WriteSaveBlock(file, kSaveTagZone, kZoneStateVersion, state);
}

// ---------------------------------------------------------------------------
// Accessors

float CGameSession::GetClientFrameTime() const {
  return float(g_WorldClient.m_FrameNumber) + g_WorldClient.m_StepFraction;
}
float CGameSession::GetGameHour() const { return g_WorldServer.GetHour(); }
CParty* CGameSession::GetParty() {
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  return player ? &player->m_Party : nullptr;
}
CString CGameSession::GetPartyZone() {
  CParty* party = GetParty();
  return party ? party->m_ZoneName : CString();
}
float CGameSession::GetPartyVar(const char* name) {
  CParty* party = GetParty();
  return party ? PartyVar(*party, name) : 0.0f;
}
int CGameSession::HitZoneExit(const Vec3& point, int32_t* index) { return g_WorldClient.HitZoneExit(point, index); }
CString CGameSession::GetExitTargetName(int32_t index) {
  const auto& exits = g_WorldClient.GetZoneExits();
  return index >= 0 && size_t(index) < exits.size() ? exits[size_t(index)].targetZone : CString();
}
void CGameSession::SetPaused(int paused) { g_WorldServer.SetPaused(paused); }
bool CGameSession::IsPaused() const { return g_WorldServer.IsPaused(); }
bool CGameSession::IsClientPaused() const { return g_WorldClient.m_Paused != 0; }
void CGameSession::SendPlayerFlag(int flag) { g_WorldClient.SendPlayerFlag(flag); }

int CGameSession::ClientQuery(const std::vector<int32_t>& unitIds, int32_t exitIndex, std::vector<int32_t>& out) {
  return g_WorldClient.CollectUnitsInExit(unitIds, exitIndex, out);
}
CGameBase* CGameSession::GetUnitById(int32_t id) { return g_WorldClient.GetUnit(id); }

void CGameSession::StrikeLightning(float x1, float y1, float z1, float x2, float y2, float z2) {
  const CString text = LightningText(x1, y1, z1, x2, y2, z2);
  g_WorldServer.m_WeatherScript.Compile(text, "lightning");
  g_WorldServer.m_WeatherScript.RunThreads();
}

CString CGameSession::LightningText(float x1, float y1, float z1, float x2, float y2, float z2) {
  const uint32_t choice = IsaacNext(g_IsaacState);
  const uint32_t sound = IsaacNext(g_IsaacState);
  auto f = [](float v) { return FormatScriptFloat(v); };
  CString text;
  if ((choice & 3) != 0) {
    const CString bolt = f(x1) + "," + f(y1) + "," + f(z1) + "," + f(x2) + "," + f(y2) + "," + f(z2);
    text = "WorldScript(CreatePointLight(1," + f((x1 + x2) * 0.5f) + "," + f((y1 + y2) * 0.5f) + "," +
           f((z1 + z2) * 0.5f) + ",80,255,255,255 ) CreateFX( " + f(x1) + "," + f(y1) + "," + f(z1) +
           ",60,150,\"nature\\lightning\\" + std::to_string(sound % 3 + 1) + ".wav\" ) CreateLightning(1," + bolt +
           ",-7)Sleep(1) DeleteLightning(1) Sleep(1)CreateLightning(2," + bolt +
           ",-7)Sleep(1) DeleteLightning(2) DeletePointLight(1) )";
  } else {
    text = "WorldScript(CreateFX( " + f(x1) + "," + f(y1) + "," + f(z1) + ",60,150,\"nature\\thunder\\" +
           std::to_string((sound & 3) + 1) + ".wav\" ) )";
  }
  return text;
}
