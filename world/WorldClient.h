#pragma once
// CWorldClient: what the local player sees of the current zone, rebuilt from
// what the server sends: terrain, the client halves of map objects, effects,
// ground prints, sky, weather, fog and lightning. It owns the sound manager,
// the music system and the text manager, and steps once per client step of
// the game tick. It never decides a rule: every object arrives as packets
// from the server world through the local player.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "environment/Lightning.h"
#include "environment/ParticleManager.h"
#include "environment/SkyDome.h"
#include "environment/TerrainPrints.h"
#include "environment/VisibilityFog.h"
#include "environment/Weather.h"
#include "foundation/MemorySave.h"
#include "foundation/ObjectBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "foundation/SmartPtr.h"
#include "net/Player.h"
#include "platform/CursorFile.h"
#include "foundation/BaseManager.h"
#include "render/GeometryContainer.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/Camera.h"
#include "render/DrawTypes.h"
#include "render/VisualizatorEnvironment.h"
#include "world/BridgeManager.h"
#include "world/PartyVars.h"
#include "world/ScenarioTable.h"
#include "world/WorldBase.h"

struct SAppearanceSet;
struct SAppearanceSetEx;
class CAutoplayNetDriver;
class CDXDirect3D;
class CFlyingHitPoints;
class CTexture;
class CItem;
class CMapObject;
class CMusicSystem;
class CParticle;
class CEffectMoshka;
class CShadowProjector;
class CUnit;
class CSoundManager;
class CTerrain;
class IEnvironmentRenderer;
class CTextManager;

// One entry of the pick list: what was drawn where in the current frame.
struct SPickRecord {
  int32_t classId = 0;
  int32_t key = -1;
  int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float depth = 0;
};
static_assert(sizeof(SPickRecord) == 28);

// A hero shown outside the game zone (camp, shop and other screens): what
// its figure is built from. The items are the caller's; the unit takes its
// own references.
struct SHeroFigure {
  int32_t id = -1;
  CString prototype;
  CString name;
  uint8_t animation = 0;
  CString texture, skin;  // skin "none": no skin
  Vec3 position = {0, 0, 0};
  CQuaternion orientation = {1, 0, 0, 0};
  float visual[3] = {0, 0, 0};
  std::vector<CItem*> weapons, armour, quickItems;
};

// The figure records of a party's heroes, under ids from `firstId` up: their
// prototypes, names, looks and items, dressed in the textures the zone entry
// composed for their units (for a hero without a unit, its type's).
std::vector<SHeroFigure> HeroFiguresOf(const CParty& party, int32_t firstId);

// The body parts of a hero's figure; "hr" carries the hair number and goes
// when it is -1.
CStringArray HeroPartNames(int32_t hairNumber);

// A screen point in a rectangle: left and top inside, right and bottom not.
bool PtInRect(const int32_t rect[4], int32_t x, int32_t y);

// One colour table of the lights files: 24 hours of red, green, blue, valid.
using SLightTable = float[24][4];

// Fills a table from the keys of one section of a lights file, in file order
// (hour in the key's fifth and sixth characters, value "r,g,b"), each key
// interpolating from the key before it. Keys outside 0-23 and values of fewer
// than three numbers are ignored; entries no key reaches keep their content.
// Returns the hours given a colour, bit h for hour h; `badKey` (when given)
// takes the first key whose value is not three numbers.
uint32_t ReadLightSection(const CString& path, const char* section, SLightTable& table, CString* badKey = nullptr);

// The time-of-day light of an hour: what the lighting update hands the renderer.
struct SDayLight {
  float sun[4] = {0, 0, 0, 0};
  float ambient[3] = {0, 0, 0};
  float sky[4] = {0, 0, 0, 0};
  Vec3 direction = {0, 0, 0};
  float fogStart = 0, fogEnd = 0;
};
// The light of the hour h from the tables; a cave ignores the hour.
SDayLight ComputeDayLight(float h, bool cave, const SLightTable& sun, const SLightTable& ambient,
                          const SLightTable& sky, float fogDay, float fogNight, float farClip);

// The bits of the phrase situation (see GetSituationMask).
int32_t SituationMask(int32_t orderedMoveMode, const CString& lightsName, float hour, bool cave, int32_t weatherMode);

// A grid of 16-unit cells, each a list of counted objects.
class CObjectGrid {
 public:
  ~CObjectGrid() { Clear(); }
  // An unchanged size keeps the grid; another one rebuilds it empty.
  void SetSize(int32_t columns, int32_t rows);
  // The cell of a position; false outside the grid (any negative coordinate too).
  bool CellOf(const Vec3& position, int32_t& column, int32_t& row) const;
  void Add(CGameBase* object, const Vec3& position);
  void Remove(CGameBase* object, const Vec3& position);
  void Clear();
  const std::vector<CGameBase*>& Cell(int32_t column, int32_t row) const {
    return m_Cells[size_t(row) * size_t(m_Columns) + size_t(column)];
  }
  int32_t Columns() const { return m_Columns; }
  int32_t Rows() const { return m_Rows; }

 private:
  int32_t m_Columns = 0, m_Rows = 0;
  std::vector<std::vector<CGameBase*>> m_Cells;
};

class CWorldClient : public CWorldBase {
 public:
  static constexpr int kClassId = 7;
  static constexpr int kUnitClassId = 80;
  static constexpr int kTreeClassId = 82;
  static constexpr int kBuildingClassId = 84;
  static constexpr int kLeverClassId = 93;
  static constexpr int32_t kFirstLocalId = -100000;
  static constexpr int32_t kExitMarkerParticle = 8248;
  static constexpr int32_t kSwarmParticle = 0x203C;
  static constexpr int32_t kSkyKey = -666;
  // Drawing pass switches of the world's flags.
  static constexpr uint32_t kPassScenery = 0x40, kPassUnits = 0x80, kPassTerrain = 0x100, kPassShadows = 0x200,
                            kPassEnvironment = 0x400, kPassSky = 0x1000, kPassHitPoints = 0x2000;

  CWorldClient();
  CWorldClient(const CWorldClient&) = delete;
  ~CWorldClient() override;

  // CGameBase
  int Create() override;
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override { return "CWorldClient"; }
  int GetClassId() const override { return kClassId; }

  // CWorld
  const char* GetTexturesPath() override { return m_TexturesPath.c_str(); }
  float GetCellHeight(float x, float y) override;
  float GetGroundHeight(float x, float y) override;
  float GetCellWalkHeight(float x, float y) override;
  float GetWalkHeight(float x, float y) override;
  CMaterialManager* GetMaterialManager() override { return m_MaterialManager; }
  CTextureManager* GetTextureManager() override { return m_TextureManager; }
  CLightManager* GetLightManager() override { return m_LightManager; }
  CParticleManager* GetParticleManager() override { return m_ParticleManager; }
  CGameBase* GetObject(int32_t id) override;
  void MoveObjectInGrid(CGameBase* object, const Vec3& position) override;
  virtual void MoveObjectInMarkGrid(CGameBase* object, const Vec3& position);

  // --- objects ---
  // Takes over one count; an object already listed is not added again. 1.
  int AddObject(CMapObject* object);
  void RemoveObject(int32_t id);
  void RemoveObjects(const std::vector<int32_t>& ids);
  // A lever into the stepped list and the id index only; false when listed.
  bool AddSteppedObject(CMapObject* object);
  void AddObjectBridges(CMapObject* object);
  void RebuildObjectBridges(CMapObject* object);
  // Server objects and lists go; objects the client made itself stay.
  void ClearObjects();
  void ClearEffects();
  // Steps every effect the host sent, then flies the bird.
  void StepEffects();
  int32_t NextLocalId() { return m_NextLocalId--; }
  size_t GetObjectCount() const { return m_ObjectList.size(); }
  const std::list<CMapObject*>& GetObjectList() const { return m_ObjectList; }
  const std::list<CMapObject*>& GetSteppedList() const { return m_SteppedList; }
  const std::list<CMapObject*>& GetNamedObjects() const { return m_NamedObjects; }
  bool IsStepped(int32_t id) const { return m_SteppedIndex.count(id) != 0; }
  int32_t GetHighestId() const { return m_HighestId; }
  CObjectGrid& GetObjectGrid() { return m_ObjectGrid; }
  CObjectGrid& GetMarkGrid() { return m_MarkGrid; }

  // Visible and marker lists.
  void MarkObjectVisible(CMapObject* object);
  void RemoveVisibleObject(CMapObject* object);
  const std::vector<int32_t>& GetVisibleList() const { return m_VisibleList; }
  std::vector<int32_t> m_MarkerList;
  // An arrow over every living listed object; the dead get their colours back
  // and leave the list, keys of objects gone stay.
  void DrawMarkers();

  // --- connection ---
  void ConnectLocal(CLocalNetDriver* driver);
  bool ConnectChat();
  int UpdateDriversAndCount();
  bool UpdateDriversAndPeek();
  bool IsLoggedIn();
  bool IsInPlay();
  bool IsConnectionLost();
  // The local player (its party, its known objects) and its client half.
  CPlayer* GetLocalPlayer() const { return m_LocalPlayer; }
  CPlayerClient* GetPlayerClient() const;
  // The local player's state: the screen the server last showed it (1 the
  // mission, 3 the town, ...; 0 while a zone loads), which the fade of new
  // units, the draw filter, the attack sounds and the quest hand-over read.
  // Not the protocol state of its client half, which has left its login
  // states before any object arrives.
  static constexpr int32_t kStateMission = 1;
  static constexpr int32_t kStateTown = 3;
  int32_t GetLocalPlayerState() const;

  // --- blocks the server sends ---
  // A sequence of records (marker, key, kind, user word, state) ending in a
  // zero marker; any failure leaves no half-made object. 1 or 0.
  int ReadManagedObjects(CBaseManager* manager, CSave& stream);
  int ReadSessionBlock(CSave& stream);
  // The managers' instances and states; 0 (managers emptied) on a bad block.
  int ReadWorldBlock(CSave& stream);
  void ReleaseItemsAndSpells();
  void AddRefItemsAndSpells();
  // The material level list, each level applied to the terrain; 0 on a bad list.
  int ReadWaterLevels(CSave& stream);
  void SetWind(const Vec3& direction, float strength);
  void SetWorldValue(int32_t value) { m_WorldValue = value; }
  int32_t GetWorldValue() const { return m_WorldValue; }
  void LookAt(const Vec3& position);
  // The local player tells the server its flag (CS_PlayerFlag, 0 or 1).
  void SendPlayerFlag(int32_t flag);
  // The camera drawn through; it takes its ground, objects and listener from this world.
  void SetCamera(CCamera* camera);
  CCamera* GetCamera() const { return m_Camera; }

  // --- zone entry ---
  // Rebuilds the zone from a zone-state packet. 1; 0 when the packet is
  // refused (a network game then detaches from its host).
  int LoadZone(CSave& stream);
  // The exits of a zone-state packet; 0 on a bad list.
  int ReadZoneExits(CSave& stream);
  // The hero textures and the unit figures of the zone's appearance table.
  void CreateAppearanceTextures(const std::vector<SAppearanceSetEx>& units, const std::vector<SAppearanceSet>& heroes);
  // The layers of a hero's large texture: the body's layers, then the
  // textures of equipment slots 3-6 on the model, then slots 1 and 2 in their
  // items' layer order (lower first); an empty slot gives none.
  static void BuildPartLayers(const CStringArray& bodyLayers, const SAppearanceSet& hero, const CString& model,
                              CStringArray& layers);
  // Every unit's client half finds or loads its mouth texture.
  void LoadMouthTextures();
  void CreateExitMarkers();
  void UpdateExitMarkers();
  const std::vector<SZoneExit>& GetZoneExits() const { return m_ZoneExits; }
  std::vector<SZoneExit>& ZoneExits() { return m_ZoneExits; }
  const std::vector<CParticle*>& GetExitMarkers() const { return m_ExitMarkers; }

  // Client units of kind 50 showing heroes; the building stops at the first
  // one that cannot be made. With allArmour false only items with an armour
  // slot are put on.
  void CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool allArmour);
  // prefix + the item's texture text from its shape (high 16 bits) and
  // material (low 16 bits) + ".mmp".
  static CString ArmorTextureName(int32_t code, const CString& prefix);
  static CString WeaponTextureName(int32_t code, const CString& prefix);

  // Start-up's drawing resources: the texture manager's device, the sky, the
  // flying hit numbers, the geometry manager and the units' sound lists.
  void CreateOverlays(CDXDirect3D* device);
  // Hit-point changes and experience gains of units rise as numbers.
  void ShowHitNumbers(int32_t objectId, int32_t amount, int32_t flags) override;
  CFlyingHitPoints* GetFlyingHitPoints() const { return m_FlyingHitPoints.get(); }

  // One frame of the zone: the lighting brought to the hour, then the passes
  // the flag bits switch on (sky, land, objects, water, environment, vertex
  // lists, hit points), the network pumped between them. 1.
  int Draw();

  // --- draw lists ---
  // The classes the draw lists keep apart.
  enum EDrawClass { kDrawUnits, kDrawTrees, kDrawBuildings, kDrawLevers, kDrawOthers, kDrawClasses };
  static EDrawClass DrawClassOf(const CMapObject* object);
  // An object of a draw list with its view-space position (z: the view depth).
  struct SDrawEntry {
    CMapObject* object = nullptr;
    Vec3 view = {0, 0, 0};
  };
  struct SDrawLists {
    std::vector<SDrawEntry> inView[kDrawClasses];
    // In view, or out of it with a shadow that may still be seen.
    std::vector<SDrawEntry> all[kDrawClasses];
    std::vector<CMapObject*> relight;
    std::vector<CMapObject*> pendingUnits;  // counted
  };
  // The objects of the cells around the camera's view point through the
  // visibility pass, the relighting rationed, then scenery, units, ground
  // prints, shadows and marker arrows by their pass bits. 0 without a loaded
  // terrain, else 1.
  int DrawObjects();
  void ResetDrawLists();
  // The visibility pass over a list of objects (`cameraMatrix` the view
  // matrix, rows for column vectors); in the collecting mode (`process`
  // false) units are set aside on the pending list. Answers how many objects
  // went on the relight list.
  int BuildDrawLists(CMapObject* const* objects, size_t count, const float cameraMatrix[16], float frameTime,
                     uint32_t nowMs, bool process, bool includeNamedUnits);
  // Material in use, then geometry container, then view depth.
  static bool DrawOrderLess(const SDrawEntry& a, const SDrawEntry& b);
  const SDrawLists& GetDrawLists() const { return m_DrawLists; }
  // The indexed vertex lists drawn after the environment, by key.
  std::map<int32_t, SLineStrip3D> m_VertexLists;
  void DrawVertexLists();
  // The world's shadow projector: a shadow's caller sets it up (Begin with
  // the quad, its direction and the output buffers), then ProjectShadow
  // adds the terrain under the quad (unless `testBridge` and the ground point
  // lies on a bridge) and, with `bridgeMeshes`, the bridges it meets, and
  // finishes it. `quad` is the position block given to Begin (four x, four
  // y, four z, four w). Answers the number of vertices made.
  int ProjectShadow(const float quad[16], const Vec3& groundPoint, bool testBridge, bool bridgeMeshes);
  CShadowProjector& GetShadowProjector();
  // What the passes did in the last frame, in order (for the tests and the
  // overlay): one letter a pass.
  std::string m_LastPasses;
  // A new texture of a format or a material of an id (one count for the
  // caller); null without the manager.
  CTexture* CreateTexture(int32_t format);
  CMaterial* CreateMaterial(int32_t id);
  // The class names of the figure, map-object, texture, particle and light managers on the console.
  void ListManagers();
  // Objects whose class casts no shadow under the settings free their shadow buffers.
  void FreeUnusedShadows();

  // --- lighting ---
  // Reads the lights file's three sections into the tables (hours it leaves
  // out keep their colour). 1 when it is a readable file whose every section
  // gives a colour and whose every key is three numbers; else 0, with `fault`
  // (when given) naming the file and what is wrong with it.
  int LoadLightsConfig(const char* fileName, CString* fault = nullptr);
  void UpdateLighting();
  // The sky object; its figure comes from "nask0sky.fig" (none without it).
  void CreateSky();
  void DestroySky();
  SLightTable m_SunTable = {}, m_AmbientTable = {}, m_SkyTable = {};
  CString m_LightsName = "zediv";
  // The hour of the last terrain relight; -1 when a full update is due.
  static inline float s_LastRelightHour = -1.0f;

  // --- queries ---
  Vec3 PickGroundPoint(float sx, float sy);
  Vec3 PickWalkPoint(float sx, float sy);
  void AddPickRecord(CMapObject* object, const int32_t rect[4]);
  void CollectPickRecords(int32_t x, int32_t y, bool byParts, std::vector<SPickRecord>& out);
  // The objects of the pick list still there whose drawn parts meet the rectangle, in pick-list order.
  void CollectPickedObjects(const int32_t rect[4], std::vector<CMapObject*>& out);
  void SortPickRecords(std::vector<SPickRecord>& records);
  CMapObject* NextPickedObject();
  CMapObject* FindObjectAt(int32_t x, int32_t y);
  CMapObject* FindObjectAtByUnitTest(int32_t x, int32_t y);
  CMapObject* FindUnitAt(int32_t x, int32_t y);
  CMapObject* FindUnitAtByObjectTest(int32_t x, int32_t y);
  CMapObject* PickUnit(int32_t x, int32_t y);
  std::vector<SPickRecord> m_PickList;
  std::vector<SPickRecord> m_PickBuffer;
  size_t m_PickCursor = 0;
  void FindObjectsInRadius(const Vec3& centre, float radius, std::vector<CMapObject*>& out);
  // Shows every hidden footprint within radius x its own factor of the
  // centre (in x and y).
  void RevealFootPrints(const Vec3& centre, float radius);
  int HitZoneExit(const Vec3& point, int32_t* index);
  void GetExitCentre(int32_t index, Vec3& point);
  int32_t GetSituationMask(CMapObject* unit);
  // The nearest living unit of the local player's unit list that is hostile
  // to the object's side, or null.
  CMapObject* FindNearestOwnUnit(CMapObject* object);
  // The listed units standing in the exit; 0 when none was tested, else 1
  // only when every tested unit stood in it.
  int CollectUnitsInExit(const std::vector<int32_t>& unitIds, int32_t exitIndex, std::vector<int32_t>& out);
  CString PartyVariableName(const char* objectName);
  void OnPartyVariable(const char* name, float value);
  void ApplyPartyVariables();
  // The same from a given party: the player whose party the host just sent.
  void ApplyPartyVariables(const CParty& party);
  void StartSwarm();

  // --- ground prints ---
  // Each takes the description of the ground kind under (x, y), by day or
  // night (PrintsSecondSet); nothing is made when its setting is off, the kind has none, or
  // its alpha, life or fade steps are not above 0. Print turns come from the
  // world's own C-library state.
  void AddBloodPrint(float x, float y, float size, float targetSize, int32_t variant, uint8_t noTracks);
  // A footprint in a blood pool that leaves tracks turns bloody with the
  // pool's blood set; so does one given a blood set (a walker still bloody
  // from a pool). `scale` is the walker's gait's size factor, which the print
  // keeps for RevealFootPrints. Answers the blood set of the pool stepped
  // in, else -1.
  int32_t AddFootPrint(float x, float y, float halfWidth, float halfHeight, float angle, int32_t variant, float scale,
                       uint8_t visible, int32_t bloodSet);
  // Whether new prints take their descriptions' second set: by night, and
  // while the weather has snow lying on the ground.
  bool PrintsSecondSet();
  void AddFirePrint(float x, float y, float halfWidth, float halfHeight, float angle, float alpha);
  // The blood, foot and fire lists, each while its setting is on. 1, or 0
  // when a draw failed.
  int DrawPrints(IEnvironmentRenderer& renderer);
  void StepPrints(std::vector<std::unique_ptr<CTerrainPrints>>& list);
  void ClearPrints(std::vector<std::unique_ptr<CTerrainPrints>>& list);
  std::vector<std::unique_ptr<CTerrainPrints>> m_BloodPrints, m_FootPrints, m_FirePrints;

  // --- parts ---
  CTerrain* GetTerrain() const { return m_Terrain; }
  CSoundManager* GetSound() const { return m_SoundManager; }
  CMusicSystem* GetMusicSystem() const { return m_MusicSystem; }
  CTextManager* GetTextManager() const { return m_TextManager; }
  CWeather& GetWeather() { return m_Weather; }
  CBridgeManager& GetBridgeManager() { return m_BridgeManager; }
  CSkyDome& GetSky() { return m_Sky; }
  CEffectMoshka* GetSwarm() const { return m_Swarm; }
  // What the environment effects (fog, lightning, weather) draw through.
  IEnvironmentRenderer& GetEnvironmentRenderer() { return m_EnvironmentRenderer; }

  // What the debug-information panel shows of this world and the renderer,
  // switched by the console's "show".
  static constexpr int32_t kDebugFps = 1, kDebugRenderInfo = 2, kDebugManagers = 4, kDebugWorldData = 8;
  int32_t m_DebugFlags = kDebugFps | kDebugRenderInfo | kDebugWorldData;

  // The world base's paused byte is the client's pause.
  int32_t m_CaveFlag = 0;
  int32_t m_CombatState = 0;
  int32_t m_WorldValue = -1;
  float m_StepFraction = 0;
  int32_t m_RelightCountdown = 0;
  float m_SunColour[4] = {0, 0, 0, 0};
  int32_t m_SkyFlag = 0;
  CString m_WindowTitle = "Tessaryn";
  CString m_WindowClass = "TessarynClass";
  CString m_InactiveTitle = "Tessaryn Paused";
  CString m_GiPath;
  // The shape of "wincurs\Df0000.cur" (null when it is not there), read as
  // the window is made. Kept only: the system pointer stays hidden, since the
  // game draws its cursor itself.
  std::unique_ptr<plat::SCursorShape> m_Cursor;
  // What the last zone-state packet named.
  CString m_MapPath, m_ObjectPath;

  // The managers the effects draw through.
  CLightningManager* GetLightningManager() const { return m_LightningManager; }
  CVisFogManager* GetVisFogManager() const { return m_VisFogManager; }
  // Keys of objects only this client makes (effect figures): counted down,
  // far from the keys the server hands out.
  int32_t NextClientOnlyKey() { return m_ClientOnlyKey--; }
  int32_t m_ClientOnlyKey = kNamedKeyBase - 1;

 private:
  struct SSteppedEntry {
    std::list<CMapObject*>::iterator node;
  };
  void ReleaseObjectList();
  CMapObject* FindListed(int32_t id) const;
  // The first picked object under the point (the first unit when unitsOnly).
  CMapObject* PickFirst(int32_t x, int32_t y, bool byParts, bool unitsOnly);
  // Detaches from the host with a NET line and the disconnect box (network
  // games); single player keeps the fatal error.
  int RefuseHostInput(const char* why);

  SIsaacState m_OwnRandom{};
  std::vector<SZoneExit> m_ZoneExits;
  std::vector<CParticle*> m_ExitMarkers;  // counted
  int32_t m_NextLocalId = kFirstLocalId;
  std::list<CMapObject*> m_NamedObjects;  // counted
  std::list<CMapObject*> m_ObjectList;    // counted
  std::unordered_map<int32_t, std::list<CMapObject*>::iterator> m_ObjectIndex;
  std::list<CMapObject*> m_SteppedList;  // not counted: the object list holds them
  std::unordered_map<int32_t, std::list<CMapObject*>::iterator> m_SteppedIndex;
  std::vector<int32_t> m_StepScratch;
  int32_t m_HighestId = 0;
  CObjectGrid m_ObjectGrid, m_MarkGrid;
  std::vector<int32_t> m_VisibleList;
  CTerrain* m_Terrain = nullptr;
  CMaterialManager* m_MaterialManager = nullptr;
  CTextureManager* m_TextureManager = nullptr;
  CLightManager* m_LightManager = nullptr;
  CParticleManager* m_ParticleManager = nullptr;
  CLightningManager* m_LightningManager = nullptr;
  CVisFogManager* m_VisFogManager = nullptr;
  CMusicSystem* m_MusicSystem = nullptr;
  CTextManager* m_TextManager = nullptr;
  // The numbers rising from units, with the texture "numbers".
  std::unique_ptr<CFlyingHitPoints> m_FlyingHitPoints;
  CSkyDome m_Sky;
  CObj<CAutoplayNetDriver> m_AutoplayDriver;
  CWeather m_Weather;
  CVisualizatorEnvironment m_EnvironmentRenderer;
  SDrawLists m_DrawLists;
  std::vector<CMapObject*> m_DrawScratch;
  std::vector<std::pair<uint32_t, CMapObject*>> m_RelightScratch;
  struct SProjectorDelete {
    void operator()(CShadowProjector* projector) const;
  };
  std::unique_ptr<CShadowProjector, SProjectorDelete> m_ShadowProjector;
  CBridgeManager m_BridgeManager;
  CPlayer* m_LocalPlayer = nullptr;  // counted
  CCamera* m_Camera = nullptr;
  CString m_TexturesPath;
  CEffectMoshka* m_Swarm = nullptr;  // owned
  bool m_Created = false;
};

// The one client world of the process; created and destroyed explicitly.
extern CWorldClient& g_WorldClient;
