#pragma once
// CGameSession: moves the program between the main-menu zone, a campaign,
// zone travel, saved games and network games. Screens, console commands and
// network callbacks never change the worlds directly: they queue a pending
// action, which the game tick runs once per frame after the world steps.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/Types.h"
#include "net/NetAddress.h"
#include "net/Party.h"
#include "world/PartyVars.h"

struct SHeroFigure;
struct SScenarioZone;
class CGlobalVarTable;
class CPlayer;
class CPlayerClient;
class CTextManager;

// The kind of a mission by its map: 0 for "zone2" to "zone9" with
// "zone3obr", 1 "zone12" and "zone13", 2 "zone17" and "zone18", 3 any other.
int32_t MissionKind(const CString& mapName);

// Creates the folder when needed and deletes every file in it.
void ClearFolder(const CString& folder);
// When hosting, the file goes to every client (a mission archive).
void PublishMissionFile(const CString& name, const std::vector<uint8_t>& bytes);
// The rule archive in force ("database.res" or "databaseLMP.res").
const CString& CurrentRuleArchive();
// The server world's first player: the local client's in a game of this
// process, the host's own in a hosted one. Null without players.
CPlayer* ServerFirstPlayer();

// A file written into a save folder beside the game's own.
struct SSaveExtraFile {
  CString name;
  std::vector<uint8_t> bytes;
};

class CGameSession {
 public:
  enum EAction : int32_t {
    kNone = 0,
    kMainMenu = 1,
    kLoadGame = 2,
    kNewGame = 3,
    kGoToZone = 4,
    kJoin = 5,
    kHost = 6,
  };

  // Back to a session that has done nothing (the rule archive too).
  void Reset();

  // --- queueing: a later request in the same frame replaces an earlier one ---
  // Closes the network objects at once.
  void RequestMainMenu();
  void QueueLoadGame(const char* name, int autoplay);
  void QueueNewGame();
  void QueueGoToZone(const char* name);
  // The party goes to the server on login (a copy is kept).
  void QueueJoin(const char* name, const CParty& party);
  void QueueHost(const char* name, const CParty& party);
  // Runs the pending action, cleared first so that one it queues runs next frame.
  void RunPendingAction();

  // --- network objects ---
  // True while the chat client exists and its state is not negative.
  bool IsNetworkGame() const;
  // Releases the chat server and the chat client.
  void CloseNetwork();
  void CloseNetworkAndSelectDatabase();
  void RecreateChatClient();
  // A chat server for the game kind and the host's own chat client logged
  // into it; an empty server name becomes "Server", an open game registers
  // with the master server. When the server port cannot be opened there is
  // no chat server afterwards (logged on NET) and the client connects nowhere.
  void HostGame(const char* serverName, int32_t maxPlayers, int32_t gameKind, const char* password, int closed,
                int32_t gameValue);
  // A fresh chat client; it logs in later (ConnectChatClient).
  void JoinGame();
  // The login with the password in 20 zero-padded bytes (cut at 20).
  void ConnectChatClient(const SNetAddress& address, const char* password);
  // Network rules; the hero party without quest items and variables shows
  // itself through the own appearance.
  void PrepareNetworkPlayer();

  // --- network games ---
  // Builds the hosted game's zone (every exit leads back to the base); 1, or
  // 0 when the zone is no game zone of the table or cannot be built; `why`
  // then says why its kept zone state could not be restored, if that was it.
  int StartNetworkGame(const char* name, CString* why = nullptr);
  // The chat server starts (or, with an empty name, forgets) the hosted game.
  void BeginHostedGame(const char* name);
  // Queues the way into the base zone of the network game kind.
  void StartNetworkBase();
  // Between the base zone and the mission.
  void ToggleMission();
  CString GetNetworkBaseZone() const;
  // Keeps "z.MPGame1" of the local party in step with the session.
  void UpdateMissionVariable();
  CString GetNetworkGameQuestText();
  // The party's variables rebuilt from the session's briefings and quest
  // variables (network games).
  void StartNetworkIntro();
  void RefreshPartyData();
  void RefreshNetworkIntro();
  // Files of the maps folder; names must be bare.
  bool MapsFileExists(const char* name);
  bool WriteMapsFile(const char* name, const std::vector<uint8_t>& bytes);
  // A world script reports the running quest of that name done: the session
  // drops it and offers its completion briefing.
  bool EndNetworkMission(const char* name);
  // Network games switch between base and mission, others leave by the exit.
  void LeaveGame(int32_t exit);
  void SendChatCommand(const char* text);
  // The hero party a network player brings, and its file under mp\ ("" none).
  CParty& NetworkHeroParty();
  CString m_NetworkHeroFile;

  // "databaseLMP.res" for a network game, else "database.res"; a change
  // reloads the rule databases and keeps network games at difficulty 0.
  void SelectDatabase(bool network);

  // --- travel ---
  // Mode 0 takes the zone's kind; 2 builds the main menu; "endofgame" (any
  // case) ends the game.
  void GoToZone(const char* name, int32_t mode);
  // Builds the party's target zone in the server world; 0 when it cannot be,
  // with `why` (when given) naming the file or record at fault.
  int ChangeZone(CParty& party, CString* why = nullptr);
  // Writes the current zone's state beside its old one in the saves\current folder
  // and marks it in the party; a failed write leaves the zone unmarked.
  int SaveZoneState(CParty& party);
  void StartNewGame();

  // --- saves ---
  // 1 when saved; on any failure the old save and the game stay as they were,
  // and the reason (in m_SaveFailure) goes to the console line and stderr.
  // The extra files (a description, a picture) go into the new folder before
  // it replaces the old one, so a failure loses neither.
  int SaveGame(const char* name, const std::vector<SSaveExtraFile>& extras = {});
  int SaveGameNamed(const char* name) { return SaveGame(name); }
  // The saved games under saves\ (bare folder names, not "current"), after
  // any save interrupted between its renames is brought back.
  CStringArray ListSaves();
  // 1 when loaded; a failed load ends in the main menu with the failure box.
  int LoadGame(const char* name);
  // The zone restore's result; 0 when the block cannot be read.
  int LoadMissionSave(CMemorySave& file);
  // The zone state as a tag-258 block.
  void WriteMissionSave(CMemorySave& file);
  // Bytes a save may need (the save screen's space check): 1000000 plus the
  // files of saves\current\.
  uint64_t GetSavesCurrentSize() const;

  // --- accessors the interface and the screens use ---
  CString GetWorkPath() const;
  CString GetCDROMPath() const;
  // The text manager the texts and the mission archives are read through.
  CTextManager* GetQuestRegistry() const;
  CPlayerClient* GetPlayerClient() const;
  float GetClientFrameTime() const;
  // The server world's game kind (1: single player).
  int32_t GetServerGameKind() const;
  float GetGameHour() const;
  CParty* GetParty();
  CString GetPartyZone();
  float GetPartyVar(const char* name);
  void GetClientPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table);
  // From the local party in a network game, else from the server's first player.
  void GetPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table);
  float GetPartyVarAnywhere(const char* name);
  // "constr.current" of the server's first player.
  void SetConstructorVariable(float value);
  // Moves a server object to the height through the AI object grid when it differs.
  void SetUnitHeight(int32_t id, float z);
  int HitZoneExit(const Vec3& point, int32_t* index);
  CString GetExitTargetName(int32_t index);
  void SetPaused(int paused);
  bool IsPaused() const;
  bool IsClientPaused() const;
  void SendPlayerFlag(int flag);
  void SendEnterZone(int32_t screen);
  void SendLeaveZone();
  void SendGoToZone(const char* zone, int32_t entrance);
  // With a name the local player records its packets to that file; without, it stops.
  void SetAutoplay(const char* name);
  uint8_t m_Recording = 0;
  int DrawWorld();
  // Heroes shown outside the game zone (camp, shop); all armour or only what has an armour slot.
  void CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool allArmour);
  void AdvanceGameTime(float hours);
  void SetWeather(int32_t kind, float strength);
  float GetBorderFogDistance() const;
  void SetBorderFogDistance(float distance);
  void StopAllSounds(int streams);
  // The terrain's ambient sounds; stopping silences its channels too.
  void StopTerrainSounds();
  void ResumeTerrainSounds();
  // Loads a path of "camera\" and puts the camera at its start. A file that
  // cannot be loaded gives false with `why` (when given) naming it and its fault.
  bool LoadCameraPath(const char* name, CString* why = nullptr);
  bool IsCameraOnPath() const;
  // Plays the path from its key n, its time running from now; 0 when it cannot be loaded.
  int StartCameraPathAt(const char* name, int32_t n);
  void PlayMusicStream(const char* name);
  // The renderer's clear colour from red, green and blue 0..255.
  void SetBackgroundColour(float r, float g, float b);
  void RemoveClientObjects(const std::vector<int32_t>& ids);
  // Compiles the text into the server world's script; run at once when asked.
  int RunScriptText(const char* text, int now);
  // The listed units standing in the exit; 1 only when every tested one does.
  int ClientQuery(const std::vector<int32_t>& unitIds, int32_t exitIndex, std::vector<int32_t>& out);
  CGameBase* GetUnitById(int32_t id);
  // "%f" texts for generated scripts: a strike between the points or a thunder clap.
  void StrikeLightning(float x1, float y1, float z1, float x2, float y2, float z2);
  // The strike's script text (three times in four) or the thunder clap's,
  // drawn from the program's generator.
  CString LightningText(float x1, float y1, float z1, float x2, float y2, float z2);

  // --- mission texts, briefings and network quests ---
  struct SMission {
    CString title, map;
    int32_t kind;
  };
  // One shared quest variable of a network game with its sequence number.
  struct SQuestEntry {
    CString name;
    float value;
    uint32_t sequence;
  };
  // Adds title + ".mq" of the maps folder to the text manager once (and
  // offers it to the clients when hosting); false when it is missing, damaged
  // or the title is no plain name.
  bool LoadMissionText(const char* title);
  // A mission's quest registry and scenario table, read once.
  void ReadQuestRegistry(const char* title);
  void UnloadMissionTexts();
  // The mission list of the maps folder's ".mq" files, filled once.
  void LoadMissionQuests();
  // One title per map among the missions of the kind, drawn from the
  // program's generator; the title to avoid only when another is left.
  void PickMissions(CStringArray& out, int32_t kind, const char* avoid);
  CString GetBriefingHero(const char* name);
  // "b." + hero + "." + name ("b.elder." + name without a hero).
  CString MakeBriefingVariable(const char* name);
  void ClearBriefing(const char* name);
  void MarkBriefingHeard(const char* name);
  // A "q." variable goes to the interface and the client world's objects.
  void ApplyQuestVariable(const char* name, float value);
  // Applies the entries in sequence order from the next expected number and
  // writes them into the party (in play); out of play they are only written.
  void SequenceQuestVariables(const std::vector<SQuestEntry>& entries, bool inPlay);

  std::vector<SMission> m_Missions;
  CStringArray m_LoadedMissionArchives;
  CStringArray m_ReadMissions;
  uint32_t m_QuestNext = 0;  // the next expected sequence number
  uint32_t m_QuestSeen = 0;  // the highest seen

  // The party handed to a join or host action.
  std::unique_ptr<CParty> m_Party;
  std::unique_ptr<CParty> m_NetworkHeroParty;

  int32_t m_PendingAction = kNone;
  uint8_t m_Busy = 0;
  CString m_Name;
  int32_t m_Autoplay = 0;
  CString m_HostedGameName;
  uint8_t m_InMission = 0;
  // Whether the local client's world link was made in the network game: a
  // party still on its way over an older link (the main menu's empty one) is
  // not the hero's.
  uint8_t m_NetworkWorldLink = 0;
  // Why the last load was refused, naming the file ("" after a load).
  CString m_LoadFailure;
  // Why the last save failed: the file and the system's reason ("" after a
  // save).
  CString m_SaveFailure;
  // Steps the last return to a kept zone made up (tests, benchmarks).
  int32_t m_CatchUpSteps = 0;

 private:
  // Restores the zone from its state in saves\current\; 0 when the file or
  // its block cannot be read or the restore fails, with `why` naming the file
  // and the reason.
  int RestoreZoneState(const CString& zone, const char* mapPath, CString* why = nullptr);
  // The load failed: the main menu with the failure box; 0.
  int FailLoad(const CString& why);
  // Keeps why and says it on the console's channel.
  void NoteLoadFailure(const CString& why);
  // The zone-change failure: why on the console, busy, screens gone, the
  // game-over sound, and the box over the main menu.
  void ZoneFailure(const CString& why);
};

// The interface block of the last loaded or saved game and the version it was read at.
extern CMemorySave g_InterfaceBlock;

// The one game session of the process.
extern CGameSession& g_GameSession;

// Joins the client world to the server world through a new in-process pair
// (the upload-party flag cleared).
void ConnectClientLocally();

// A save killed between its two renames leaves no folder under its name
// but the new save and the old one beside it (".name.new", ".name.old"):
// the new one, or a lone old one, is put back under the name.
void RecoverInterruptedSaves();

// The file of a zone's state in saves\current\ (the name must be bare).
CString ZoneStatePath(const CString& zone);
// The archives the rule databases were reloaded from, in order (tests).
extern std::vector<CString> g_RuleArchiveReloads;
