#pragma once
// CWorldServer: the authoritative side of a zone. It owns every world object,
// effect and player of the zone, the zone's AI map, the world and weather
// scripts, the loot roller and the message base, and it is the only place
// where the game's rules run. Clients see it only through the packets its
// players' server halves send, in single-player too.
//
// Objects sit in several id maps at once, each answering one question: does
// it exist (all objects), is it stepped and sent (live), is it parked scenery
// (static), is it sent to everybody (always sent), is it stepped in a game
// zone (active).
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "ai/AIMap.h"
#include "foundation/BaseManager.h"
#include "foundation/Diplomacy.h"
#include "foundation/Packet.h"
#include "foundation/Quaternion.h"
#include "foundation/RegFile.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "rules/EffectSpell.h"
#include "script/Script.h"
#include "world/Hoover.h"
#include "world/ScenarioTable.h"
#include "world/ServerPlayer.h"
#include "world/ServerScriptWorld.h"
#include "objects/UnitLogic.h"
#include "world/LoadingDisplay.h"
#include "world/WorldBase.h"

class CItem;
class CMapObject;
class CParty;
class CPersonage;
class CPlayer;
struct SBriefingRecord;
class CSpell;
class CUnit;
class CMEBasicObject;
class CMEObject;
class CMETorch;
class IServerPlayer;

// What a chain spell's choice of targets asks of the spell, its caster and
// the world; each test left empty holds.
struct SSpellTargeting {
  std::function<bool(CMapObject*)> isDead;
  // The caster may strike it: within its player's object group, or, without
  // a player, known to its AI or on an allied side.
  std::function<bool(CMapObject*)> mayStrike;
  std::function<bool(CMapObject*)> hasSight;
  // The spell's target filter.
  std::function<bool(CMapObject*)> accepts;
  std::function<void(CMapObject* target, const Vec3& point)> castOnce;
};

// Strikes up to count of the candidates (in grid order): the given target
// first while it is one (a unit target is moved to the front), else the
// candidate nearest to the target point, the earliest on equal distance.
// Dead candidates met on the way are dropped; a chosen one that fails a test
// is dropped without using up a strike.
void ChooseSpellTargets(std::vector<CMapObject*> candidates, CMapObject* target, const Vec3& targetPoint, int32_t count,
                        const SSpellTargeting& rules);

// One player variable to send.
struct SVariableChange {
  CString name;
  float value;
};

// The briefing variables of mercenary i (1 to 10): which 1, 2, 3, 8, 9, 10
// and 11 name "b.merc<i>.n<which>_<i>", 0 names "amerc_<i>".
CString MercenaryVariable(int32_t which, int32_t mercenary);
// The mercenary's home zone ("" outside 1 to 10).
const char* MercenaryHome(int32_t mercenary);
// The variables a player is sent for mercenary i, in order, from whether the
// mercenary is in the party, whether the current zone is its home, the
// player's variables N10, amerc and N8, and the player's companions.
void MercenaryVariableChanges(int32_t i, bool inParty, bool atHome, float n10, float amerc, float n8,
                              int32_t companions, std::vector<SVariableChange>& out);
// A briefing name that may go into script source: 1 to 63 letters, digits,
// '_' and '.'.
bool IsBriefingName(const char* name);
// The world-script text that completes a briefing for a player.
CString BriefingCompletionScript(int32_t player, const char* briefing);

class CWorldServer : public CWorldBase {
 public:
  static constexpr int kClassId = 8;
  static constexpr int32_t kMercenaries = 10;
  static constexpr int kMagicTrapClassId = 97;
  // The kind the player manager makes a player of.
  static constexpr int32_t kPlayerKind = 12298;
  // Game kinds.
  enum EGameKind : int32_t { kGameNone = 0, kGameSingle = 1, kGameHosted = 2, kGameMainMenu = 4 };
  // Zone modes the world branches on (the session sets the others).
  enum EZoneMode : int32_t {
    kZoneGame = 1,
    kZoneMainMenu = 2,
    kZoneBriefing = 3,
    kZoneEdge = 4,
    kZoneCommandLine = 7,
    kZoneEndOfGame = 8,
  };
  // Bits of a player's pending world changes.
  enum EWorldChange : uint32_t {
    kChangeZone = 1,
    kChangeWeather = 2,
    kChangeTime = 4,
    kChangeWind = 8,
    kChangeStartGame = 16,
    kChangeWater = 32,
    kChangeAll = 0xFFFFFFFFu,
  };

  // Items left on a corpse for the player of the index (-1: anybody).
  struct SCorpseItems {
    int32_t unitId = -1;
    int32_t playerIndex = -1;
    int32_t money = 0;
    std::vector<CItem*> items;  // counted
  };

  struct SStartPoint {
    uint8_t used = 0;
    int32_t frame = 0;
    float x = 0, y = 0;
  };

  CWorldServer();
  ~CWorldServer() override;

  // CGameBase
  int Create() override;
  void Destroy() override;
  // One server step; 1.
  int Segment() override;
  const char* GetClassName() const override { return "CWorldServer"; }
  int GetClassId() const override { return kClassId; }

  // CWorld
  int IsServer() override { return 1; }
  // The 16-bit height of the AI cell under the point over the height scale.
  float GetCellHeight(float x, float y) override;
  // The same with the low 6 bits of the cell's byte 6 added.
  float GetGroundHeight(float x, float y) override;
  // The server has no bridges.
  float GetCellWalkHeight(float x, float y) override { return GetCellHeight(x, y); }
  float GetWalkHeight(float x, float y) override { return GetGroundHeight(x, y); }
  CGameBase* GetObject(int32_t id) override { return m_AllObjects.Lookup(id); }
  // In game and briefing zones the players' game time is brought up to date
  // first; every player is told and the environment work runs.
  void SetTimeOfDay(float hour) override;
  void SetHourLength(float length) override;

  // --- the step ---
  // Makes a player of every new connection of the driver; nothing while the
  // game kind is 0 (the connections stay with the driver).
  void AcceptConnections(CLowLevelNetDriver* driver);
  // The frame's work: frame number, effects, AI map, water, spell effects,
  // scripts and the object pass.
  void UpdateObjects(int runScript);
  // Steps every registered effect once; those that answer 0 are released.
  void StepEffects();
  // Night factor, weather (game zones only), light factor, the objects told
  // of the change, the players' game time.
  void UpdateWeather();
  // Brings every player's "gtime" up to the frame number, plus extra hours.
  void UpdateGameTime(float extraHours);
  void SetWind(const Vec3& direction, float strength);
  void SetWeatherSetting(int32_t setting);
  void SetSky(int32_t cave) { m_CaveSky = cave; }
  // The water body of the key moves to the level in equal parts over the steps.
  void SetWaterLevel(int32_t key, float level, int32_t steps);

  // Life cycle.
  // Objects, scripts, AI map and zone state back to a world without a zone.
  void Reset();
  // Releases every object, effect and list of the zone.
  void ClearObjects();
  // Ends the game: players and live objects go, the static scenery stays.
  void CloseGame();
  // Takes the object out of every map and the AI object grid, lets scripts,
  // objects and players forget it and releases the maps' reference. Nothing
  // for an id that is not registered.
  void RemoveObject(int32_t id);
  // The same for many at once, in one visit of everything left: a teardown
  // stays linear in the number of objects.
  void RemoveObjects(const std::vector<int32_t>& ids);
  // Into the live map and, unless it is a unit, the live non-units map.
  void AddLiveObject(CMapObject* object);
  // Enters an object into the world: the maps' reference, the all-objects
  // and live maps, the always-sent map when it has a script name, and the AI
  // object grid unless inGrid is false (magic traps).
  void EnterWorld(CMapObject* object, bool inGrid);

  // The game kind is set once per game: a second value is refused until
  // CloseGame. Kind 2 installs the chat net driver. Returns the kind in force.
  int SetGameKind(int32_t kind);
  int32_t GetGameKind() const { return m_GameKind; }
  void SetZoneMode(int32_t mode) { m_ZoneMode = mode; }
  int32_t GetZoneMode() const { return m_ZoneMode; }
  void SetPaused(int paused) { m_Paused = paused ? 1 : 0; }
  bool IsPaused() const { return m_Paused != 0; }

  // The object of the id, or null.
  CMapObject* FindObject(int32_t id) const;
  // The player whose number equals the argument (0 is the first), or null.
  CGameBase* FindPlayer(int32_t number) const;
  // 0 when the index is no exit of the zone; else the exit's target zone and
  // entrance, and 1.
  int GetZoneExit(int32_t index, CString& target, int32_t& entrance) const;
  const std::vector<SZoneExit>& GetZoneExits() const { return m_ZoneExits; }

  // --- zone loading ---
  // Builds a zone from its files: 1 when built, 0 when the map file or the
  // object file does not exist; any other failure of the zone's own files is
  // fatal.
  int NewZone(const char* mapPath, const char* objectFilePath, const char* zoneName);
  // What a new zone and a restored one share (see the keep flags).
  int LoadZoneContents(const char* mapPath, const char* objectFilePath, CMemorySave& graph, int fromSave);
  // The zone's AI graph: chunk 0x31415926 of the object file, else the map's
  // ".grp" file; false when neither is there.
  bool LoadAIGraph(const char* mapPath, const char* objectFilePath, CMemorySave& out);
  int LoadMapObjects(const char* objectFilePath, int fromSave);
  // Adds a further object file to the running zone once.
  int LoadMap(const char* objectFilePath);
  // Compiles the zone script of the object file (briefing zones).
  void LoadZoneScript(const char* objectFilePath);
  void SetZoneExits(const std::vector<SZoneExit>& exits);
  // The zone-state packet's body for a new client: frame, map and object
  // paths, exits, cave sky and the appearance table of its units.
  void WriteZoneEntry(CSave& body);
  void SelectLoadingMovie(const char* zoneName);
  // Builds the static scenery of a zone and its creation records without
  // keeping the zone: 1 when built, 0 when the files are those of the zone
  // already there, -1 when they cannot be (paths that are not plain names,
  // missing files).
  int PrepareStaticScenery(const char* mapPath, const char* objectFilePath);
  // The id of the object or effect made from the record, or -1.
  int32_t AddObject(CMEBasicObject& record);
  // The effect takes the place and values of a light, sound or particle record.
  static void TakeEffectRecord(CEffect& effect, const CMEBasicObject& record);
  void AddTrap(CGameBase* item, const Vec3& position);
  // A drunk quick item: a trap carrying its effect where the unit stands.
  void ApplyItemAtUnit(CGameBase* item, CMapObject* unit);
  // Whether the loading flags keep a new object; one not kept goes back to its manager.
  bool KeepNewObject(CMapObject* object);
  // A zone file's path: as given with a drive letter, else under the maps folder.
  static CString MakeZonePath(const char* name);
  // The file to name when a zone cannot be built: the first of the two that
  // is missing (as given or under "maps\"), else the map.
  static CString ZoneFileToBlame(const char* mapPath, const char* objectFilePath);

  // --- zone state ---
  // Writes the zone state; 0 (nothing written) when the AI graph no longer
  // has the size of the graph as loaded.
  int SaveZone(CSave& stream);
  // Restores the zone from a zone state (a given map path replaces the
  // record's). 0 when the record is refused or its zone files are missing:
  // the world is then closed. A zone whose files cannot be built is fatal.
  int LoadSave(CSave& stream, const char* mapPath);
  // Every living unit gets its body parts back (before a zone is kept for a
  // later visit).
  void RestoreUnitBodies();

  // --- parties ---
  // Only for index 0 to 4, and only when the point is free or reset is set
  // (index 0 with reset clears all five first); units without a player
  // switch to that rally point.
  void SetStartPoint(int32_t index, const Vec3& point, int reset);
  // Places the player's party in the zone: its quest items for the zone,
  // then (in game and briefing zones in play) its heroes made at the party's
  // entrance, or where the deploy info has them; the info is emptied.
  void EnterZone(CPlayer* player, std::vector<SDeployUnitInfo>* deploy, int runScripts);
  // Takes the party out: held items into its inventory, then (in game and
  // briefing zones in play) its heroes written back into the personages,
  // with their places into deployOut when given. A hero whose unit is gone,
  // or dead outside a network game, leaves the party.
  void LeaveZone(CPlayer* player, std::vector<SDeployUnitInfo>* deployOut);
  // The deploy info the player's server half keeps between leaving the zone
  // view and coming back, or null.
  std::vector<SDeployUnitInfo>* KeptDeploy(CPlayer* player);
  void CreateHeroes(CPlayer* player, std::vector<CPersonage>& personages, const Vec3& entry,
                    const CQuaternion& orientation, const std::vector<SDeployUnitInfo>* deploy);
  // A living unit leaves the zone into its personage; a dead one stays as a
  // corpse without its player.
  void SyncPartyFromUnits(std::vector<CPersonage>& personages, CParty& party, std::vector<SDeployUnitInfo>* deployOut);
  // Brings the party up to date while its heroes stay in the zone: the held
  // items join its inventory, and each living hero's items and record are
  // copied into its personage; the hero's items learn their party copies.
  void RefreshPartyFromUnits(CPlayer* player);
  void ClearPartyInventory(CPlayer* player);
  // A hero of no player made from a party of one personage of that
  // prototype; null when the prototype is unknown.
  CUnit* CreateSingleHero(int32_t unitId, const char* prototype, const char* name, const Vec3& entry);
  // A new personage of the player's party (its unit id the key of keyName)
  // whose hero enters the zone at the point, its script text then taking one
  // extra step. Null, with the party unchanged, without a player, for an
  // empty key name, an unknown prototype or a unit id the party already has.
  CUnit* AddHeroToParty(CPlayer* player, const char* keyName, const char* prototype, const char* name,
                        const Vec3& entry);
  void GiveZoneQuestItems(CPlayer* player);
  // Copies made in this world go to the player; the party's items go.
  void GiveItems(CPlayer* player, const std::vector<CItem*>& items);
  // Shared by the player's living humanoid heroes, or, without a player, by
  // every player's one hero weighted by the root of its experience.
  void DistributeExperience(CPlayer* player, float amount);
  // The living heroes of the player minus one (0 without the player).
  int32_t CountCompanions(int32_t playerNumber) const;
  void UpdateMercenaryVariables();
  void ApplyMercenaryBriefing(CPlayer* player, const char* briefing);
  // Only names IsBriefingName accepts go into the script line.
  void OnBriefingComplete(int32_t playerNumber, const char* briefing);
  // A finished briefing's reward and consequences for the player.
  void ApplyBriefingRecord(CPlayer* player, const SBriefingRecord& record);

  // --- spells ---
  // Applies a spell: at the target alone, or at up to its target count of
  // the objects within its range (a chain spell). Outside game zones only
  // casts without a caster take effect; kinds 21, 27 and 36 are never cast.
  void CastSpell(CSpell* spell, CMapObject* caster, const Vec3& source, CMapObject* target, const Vec3& targetPoint,
                 int32_t extra);
  // Starts the spell's effect at one target (or at the ground point); a
  // hostile kind turns the target unit on its caster.
  void CastSpellOnce(CSpell* spell, CMapObject* caster, const Vec3& source, CMapObject* target, const Vec3& targetPoint,
                     int32_t extra);

  // --- items and corpses ---
  // A copy of the item made in this world: its charge too, and it is stepped
  // while its charge is below its maximum.
  CItem* CreateItem(CItem* description) override;
  // Through the world's item manager; null when the name or text makes none.
  CItem* CreateItemByName(const char* name);
  CItem* CreateSpellScroll(const char* spellText);
  // Appends the item to the stepped items unless it is there; nothing for none.
  void AddSteppedItem(CItem* item);
  // The item's charge changed while the unit held it: listed once until the
  // step tells the unit's player (see TellChangedItems).
  void NotifyItemChanged(CItem* item, CUnit* holder);
  // Each listed item recharges from now on (stepped while below its maximum);
  // the party's copy takes its charge and the holder's player tracks the copy,
  // which sends the charge to its client. The list is emptied.
  void TellChangedItems();
  // The owner's player index is the session's for the unit when this process
  // hosts, else -1 (anybody).
  void AddCorpseItems(int32_t unitId, int32_t money, const std::vector<CItem*>& items);
  // Whether a corpse record of the corpse is for the searcher's player or anybody.
  bool HasCorpseItems(int32_t corpseId, int32_t searcherId) const;
  // The corpses that still exist whose records are for the hero's player or anybody.
  void FindCorpsesOf(int32_t heroId, std::vector<CMapObject*>& corpses) const;
  void ClearCorpseItems();
  // One piece of the item is used; the party's copy (found through the
  // item's origin) loses one too and is returned. Null and nothing changed
  // for an item of count 0.
  CItem* ConsumeItem(CUnit* unit, CItem* item);
  // The party's copy of a unit's item, when the unit is one of its player's
  // personages.
  static CItem* PartyCopyOf(CUnit* unit, const CItem* item);
  // The corpse's record for the searcher's player (or for anybody) goes to
  // the player; false for a living unit of a player or without a record.
  bool LootCorpse(CUnit* unit, CPlayer* player);
  // The console's "lootall": the first player searches every dead unit of
  // the zone, and each searched unit leaves the world. Nothing without a
  // first player.
  void LootAll();

  // --- registry ---
  // Sets the activity counter to 128 plus the object's spread and enters
  // the active map.
  void ActivateObject(CMapObject* object);
  // Activates every unit filed in the AI grid buckets around the point.
  void ActivateObjectsAround(const Vec3& point, float radius);
  // A stable spread 0..15 per object, so that expiries spread over 16 frames.
  static int32_t ActivitySpread(const CGameBase* object);
  // Stamps the effect with the frame number, takes a reference and enters it.
  void RegisterObject(CGameBase* effect);
  // Marks the effect removed, releases it and forgets the id.
  void ReleaseEffect(int32_t id);
  // Every live object leaves; then the spell effects, stepped items and water levels.
  void RemoveAllLiveObjects();
  // Parks the plain live objects as static scenery and writes their creation
  // records into the static packet.
  void ParkStaticObjects();
  // Detaches, releases and forgets every registered effect.
  void ClearEffects();
  // ORs the bits into every player's pending world changes.
  void MarkPlayers(uint32_t bits);
  void SetWeather(int32_t kind, float strength);

  // --- players and the send ---
  // A player with its server half, held by the player manager's list until
  // it is dropped; null when none can be made.
  CPlayer* NewPlayer();
  // The players of the player manager, in its order.
  std::vector<CGameBase*> Players() const;
  // The player's number (0 the first), or -1.
  int32_t PlayerNumber(const CGameBase* player) const;
  // Logs it, takes its connection and releases it.
  void DropPlayer(CGameBase* player);
  // The step's send to one player: world changes, then removals, creations
  // and updates of objects, then of effects; a new client's first send is the
  // zone state alone. 0 when a write failed (the player is to be dropped).
  int SendPlayerUpdates(CGameBase* player);
  // The value to every player whose object group holds the object.
  void SendUnitEvent(CMapObject* object, int32_t value);
  // Tells every player whose object group holds the object; nothing for none.
  void NotifyObject(CMapObject* object);
  // The zone for a new client (SC_LoadZone), then what the player holds.
  int SendZoneState(CGameBase* player);
  // The objects that concern the player this step (repeats allowed).
  void CollectObjectInterest(CGameBase* player, CAArray<CMapObject*>& out);
  void CollectEffectInterest(CGameBase* player, CAArray<CGameBase*>& out);

  // The message base, "SMessBase.reg" under the resources path.
  const CRegFile& GetMessageBase() const { return m_MessageBase; }

  // --- fields, in the order of the design ---
  float m_NightFactor = 0;
  float m_LightFactor = 1.0f;
  SStartPoint m_StartPoints[5];
  int32_t m_WeatherSetting = 1;
  int32_t m_CaveSky = 0;
  int32_t m_WeatherKind = 0;
  float m_WeatherStrength = 0;
  std::vector<SZoneExit> m_ZoneExits;
  uint8_t m_ZoneReady = 0;
  CObjectHashMap m_ActiveObjects;
  uint8_t m_Recording = 0;
  uint8_t m_KeepSpecialObjects = 1;
  uint8_t m_KeepPlainObjects = 1;
  CString m_ZoneName;
  CStringArray m_LoadedObjectFiles;
  int32_t m_GameKind = 0;
  int32_t m_LastLightningFrame = 0;
  CHoover* m_LootRoller = nullptr;  // counted
  CRegFile m_MessageBase;
  // The group-move mode: a player's move order searches and reports the
  // route of the unit and its followers at once, with room made at the
  // destination.
  uint8_t m_GroupMove = 0;
  int32_t m_ZoneInPlay = 0;
  int32_t m_ScriptRunning = 0;
  Vec3 m_NewPlayerViewPoint = {0, 0, 0};
  CAIMap m_AIMap;
  // What the scripts ask of the world.
  CServerScriptWorld m_ScriptWorld{*this};
  // The zone's script, and the one for console lines, lightning and thunder.
  CScript m_WorldScript{m_ScriptWorld, "zone"};
  CScript m_WeatherScript{m_ScriptWorld, "weather"};
  CDiplomacy m_Diplomacy;
  int32_t m_ZoneMode = 0;
  CString m_ObjectFilePath;
  CString m_MapPath;
  CObjectHashMap m_AllObjects;
  CObjectHashMap m_StaticObjects;
  CObjectHashMap m_LiveObjects;
  CObjectHashMap m_LiveNonUnits;
  CObjectHashMap m_AlwaysSent;
  CObjectHashMap m_Effects;
  CPacket m_StaticPacket;
  std::list<CPtr<CEffectSpell>> m_SpellEffects;
  std::vector<CItem*> m_SteppedItems;  // counted
  // By keys: an item may leave with its unit before the step.
  struct SChangedItem {
    int32_t item;
    int32_t holder;  // the unit's key
  };
  std::vector<SChangedItem> m_ChangedItems;
  std::list<SCorpseItems> m_CorpseItems;
  // The AI graph as the zone was loaded (from its files, or rebuilt): zone
  // states store the difference to it.
  CMemorySave m_LoadedGraph;
  // Who named the zone files being read: files of a host or a save are
  // outside input, so a bad one is refused, not fatal.
  enum ENamedFiles : uint8_t { kOwnFiles = 0, kHostNamedFiles = 1, kSaveNamedFiles = 2 };
  uint8_t m_NamedFiles = kOwnFiles;
  // Why the last zone state was refused ("" after one was read whole).
  CString m_LastRefusal;
  // The file the last AI graph read by LoadAIGraph came from, and why the
  // last NewZone or LoadZoneContents failed, naming the file.
  CString m_GraphSource;
  CString m_ZoneLoadFault;

  // After a zone state is read: units standing where they cannot are moved
  // to a free cell (heroes, ids above 100000000) or removed.
  void PlacementCheck();

 private:
  // A unit's animation speed factors from its kind record.
  static void CopyKindAppearance(CUnit* unit);
  void StepSpellEffects();
  // Every spell effect is told; one whose target is gone ends.
  void ForgetInSpellEffects(const CGoneObjects& gone);
  int32_t PlayerIndexOfHero(int32_t heroId) const;
  void StepItems();
  void ReleaseSteppedItems();
  void SavePlayerBlocks(CSave& stream);
  int LoadPlayerBlocks(CSave& stream);
  // What a saved object rebuilds its parameters from: a unit's prototype,
  // another object's figure.
  static CString PrototypeNameOf(CMapObject* object);
  // Logs why, closes the world; 0.
  int RefuseZoneState(const char* why);
  void ObjectPass();
  bool IsUnitBusy(CMapObject* unit);
  // True when a level moved.
  void SpawnTornado();
  void StrikeLightning(const Vec3& upper, const Vec3& ground);

  // Runs of the environment work left before the weather may change again.
  int32_t m_WeatherCountdown = 0;

  // Detaches and releases every player of the player manager.
  void DropAllPlayers();
  std::vector<int32_t> LiveObjectIds() const;
  // The script's "Heroes" joined with every player's group, for every player
  // without a pending group assignment; the script's group stays.
  void ShareHeroesGroup();
  void ForgetInPlayers(const CGoneObjects& gone);
  // The players whose object group holds the object.
  std::vector<IServerPlayer*> PlayersFollowing(CMapObject* object) const;
  void ReleasePlayersObjects();
  // The creation records of the objects into the static packet.
  void WriteStaticPacket(const std::vector<CMapObject*>& objects);
  // The file a zone file name opens: with a drive letter as given, else
  // under the maps folder, else as given when only that exists.
  static CString ZoneFilePath(const char* name);
  // Whether a zone file is there, as given or under "maps\".
  static bool ZoneFileExists(const CString& name);
  // The plain and unit records' common part of AddObject.
  int32_t AddPlacedObject(CMEObject& record, CMapObject* object);
  // A torch record's campfire and the fire of its torch half.
  void LightTorch(CMETorch& record, CMapObject* object);
};

// An id list of a zone state: the ids, then -1.
void WriteIdList(CSave& stream, const std::vector<int32_t>& ids);
// Ids up to the end mark; false when the stream runs out first or the list
// grows beyond the limit of a zone's objects.
bool ReadIdList(CSave& stream, std::vector<int32_t>& ids);

// A float as "%f" writes it in the "C" locale, for generated script texts.
CString FormatScriptFloat(float value);

// The one server world of the process.
extern CWorldServer& g_WorldServer;
