#pragma once
// CI3DScreenMission: the screen in which a zone is played. It keeps the local
// party's units present in the client world, the selection and the armed
// command, turns clicks, drags and keys into the player protocol's orders,
// and answers the screen events the client player raises (units appearing,
// items, unit events, quest variables, the end of the game). Its panels are
// children: the clock with the speed buttons, the stance buttons and the
// message output with the combat log.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "render/Base3D.h"

class CI3DScrollText;
class CItem;
class CMapObject;
class CParty;
class CPlayerClient;
class CSave;
class CUnit;
class CI3DObjectClock;
class CI3DObjectCommands;
class CI3DObjectOutput;
class CI3DObjectWeapons;
class CI3DObjectFaces;
class CI3DObjectItems;
class CI3DObjectInfo;
class CI3DObjectMap;
class CI3DObjectSkills;
class CI3DObjectSpells;

// What the mission screen asks of the worlds and the session. The default
// reaches the client world, the server world and the game session; tests
// install a scripted one.
class IMissionWorld {
 public:
  virtual ~IMissionWorld() = default;
  virtual bool IsNetworkGame();
  // The server world's game kind is 1 (single player).
  virtual bool IsSinglePlayerServer();
  virtual CPlayerClient* GetPlayerClient();
  // The unit under a screen point, else the nearest other object.
  virtual CMapObject* PickObjectAt(int x, int y);
  // The nearest object of any kind under a screen point.
  virtual CMapObject* FindObjectAt(int x, int y);
  // The ground point under a screen point.
  virtual Vec3 PickScreenPoint(int x, int y);
  virtual void CollectObjectsInRect(const SI3DRect& rect, std::vector<CMapObject*>& out);
  virtual int HitZoneExit(const Vec3& point, int32_t* index);
  virtual CString GetExitTargetName(int32_t index);
  virtual float GetPartyVar(const char* name);
  virtual CParty* GetParty();
  // Whether every listed living hero stands in the exit.
  virtual int ClientQuery(const std::vector<int32_t>& unitIds, int32_t exitIndex);
  virtual CUnit* GetClientUnit(int32_t id);
  virtual bool IsClientPaused();
  virtual void RequestPause(bool paused);
  virtual void SetPaused(bool paused);
  // The client world's selection list.
  virtual void SelectObject(CMapObject* object);
  virtual void ClearSelection();
  // The camera follows the unit of the key; -1 stops following.
  virtual void SetCameraTarget(int32_t key);
  // The key the camera follows, -1 for none.
  virtual int32_t GetFollowedKey();
  // A session player's name, empty when unknown.
  virtual CString GetPlayerName(int32_t playerId);
  // The unit prototype of a session player's hero record, empty when unknown.
  virtual CString GetPlayerHero(int32_t playerId);
  virtual void SetCameraFixedPoint(bool fixed);
  virtual void DrawWorld();
  virtual void StopSounds();
  virtual void ResumeTerrainSounds();
  virtual void LeaveGame(int32_t exit);
  virtual void ReturnToMainMenu();
  virtual bool SaveGame(const char* folder, bool presentFirst);
  virtual void LoadGame(const char* folder);
  virtual bool IsAutosaveOn();
  // Writes a hero's selection byte into the server's first player's roster.
  virtual void WriteServerSelection(int32_t unitId, uint8_t selected);
  // A named text of the quest registry ("quest x", "say y"); empty when missing.
  virtual CString GetNamedText(const char* name);
  // The session's heroes in a network game: the unit ids present in the
  // client world, the person numbers of the others (left, without a hero or
  // with a hero not present) and the own hero's id (-1 for none present).
  virtual void GetSessionHeroes(std::vector<int32_t>& present, std::vector<int32_t>& others, int32_t& own);
  // The local player's item list, in order.
  virtual void GetPlayerItems(std::vector<CItem*>& out);
  virtual CString FormatItemLine(const CItem& item);
  // The item's title line and its description text; empty without texts.
  virtual void DescribeItem(const CItem& item, CString& title, CString& description);
  // A presentation draw in [0, 1) from the client world's own generator.
  virtual float RandomUnit();
  // The session id of the player whose hero the unit is, -1 for none.
  virtual int32_t PlayerIdOfUnit(int32_t unitKey);
  // A leader command of the chat session (4 kick, 5 ban).
  virtual void SendChatCommand(int32_t code, const CString& text);
  // The nearest living unit the local player sees that is hostile to the unit.
  virtual CMapObject* FindNearestHostileUnit(CUnit* unit);
  // The unit is the local player's own hero.
  virtual bool IsOwnHero(const CUnit* unit);
  // The current zone's size from the scenario table in zone units; 0 when unknown.
  virtual void GetZoneSize(float& width, float& height);
  // The current zone's name and its map picture (the scenario table's; empty when unknown).
  virtual CString GetZoneName();
  virtual CString GetZoneMapPicture();
  // The client world's hour of day, 0 to 24.
  virtual float GetHourOfDay();
  // The client world's darkness, 0 (day) to 1.
  virtual float GetNightFactor();
  // What the minimap marks: the units the local player sees, the lights,
  // the centres of the exits that lead somewhere, and the units of the
  // visible-units packet's second list.
  virtual void GetMinimapObjects(std::vector<CUnit*>& seen, std::vector<Vec3>& lights, std::vector<Vec3>& exits,
                                 std::vector<Vec3>& others);
  // The camera's look-at point and its forward direction on the ground.
  virtual void GetCameraGround(float& x, float& y, float& headingX, float& headingY);
  // The camera stops following and looks at the ground point at its height.
  virtual void LookAtGround(float x, float y);
  virtual void SetCameraYaw(float yaw);
  // The names of the quest registry's texts that match the pattern ("pers *").
  virtual void ListNamedTexts(const char* pattern, std::vector<CString>& out);
  // The game tick's step: 55 ms normal, 27 ms fast.
  virtual void SetTickLength(int32_t milliseconds);
};

// The mission screen's world; null puts the default back.
void SetMissionWorld(IMissionWorld* world);
IMissionWorld& MissionWorld();
// Whether the mission screen draws its panels over the world (an unattended
// run may take pictures of the world alone).
extern bool g_MissionPanelsShown;
// The shell installs the tick setter (the tick lives above the screens).
extern void (*g_SetMissionTickLength)(int32_t milliseconds);

// The state the screen keeps in a save game.
struct SMissionState {
  static constexpr uint32_t kMaxSelection = 64;
  static constexpr uint32_t kMaxLogBytes = 1u << 20;

  std::vector<int32_t> selection;
  float minimapZoom = 1.0f;
  uint8_t pause = 0;
  int32_t money = 0;
  CString log;
  uint8_t exitPending = 0;
  int32_t exitIndex = -1;

  void Write(CSave& stream) const;
  // Reads the fields the version holds (the log above 70, the exit above
  // 97); 0 for a short or oversized block.
  int Read(CSave& stream, int32_t version);
};

class CI3DScreenMission : public CI3DScreen {
 public:
  static constexpr int kScreenId = 1;
  static constexpr uint32_t kSelected = 0x10;
  static constexpr uint32_t kHighlighted = 0x100;
  static constexpr int32_t kLeaveZoneBase = 0x10000;
  static constexpr int32_t kGameOverBase = 0x20000;
  static constexpr int32_t kUseDeadKind = 101013;
  static constexpr int kNoBodyPart = 6;
  // Cursor shapes.
  enum : int {
    kCursorDefault = 0,
    kCursorAttack = 1,
    kCursorSpell = 2,
    kCursorUse = 4,
    kCursorCancel = 13,
    kCursorMove = 15,
    kCursorAimed = 16,
    kCursorSpellCancel = 23,
    kCursorSteal = 24,
  };
  // Pending action types.
  enum : int {
    kActionNone = 0,
    kActionSpellOnTarget = 1,
    kActionSpellAtPoint = 2,
    kActionItemOnTarget = 3,
    kActionItemAtPoint = 4,
    kActionUseObject = 5,
    kActionUseKey = 6,
    kActionFollow = 7,
    kActionScience = 8,
  };

  explicit CI3DScreenMission(CInterface3D* owner);
  ~CI3DScreenMission() override;

  bool Draw() override;
  void Update() override;
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnItemsPickedUp(int32_t a, int32_t b, int32_t c) override;
  void OnUnitAppeared(CUnit* unit) override;
  void OnUnitDisappeared(CUnit* unit) override;
  void OnGameOver(int endOfGame, const char* title, const char* body) override;
  void OnUnitEvent(int32_t unitId, int code, const char* text) override;
  void OnQuestVariable(const char* name, float value) override;
  bool Autosave() override;
  void SetMode(int mode) override { m_ChoiceMode = mode; }
  void SaveState() override;
  // "selected IDS pending TYPE INDEX VALUE exit N camera KEY X Y log LINE":
  // the selected units' keys (or -), the pending action, the armed exit (-1
  // none), what the camera follows and where it looks, and the log's last
  // line without its colours.
  CString DescribeForScript() override;

  void OnCancel() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnKeyUp(int key, int repeat, int flags) override;
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  // The saved state, or the first hero preselected with the arrival save pending.
  void RestoreState(CSave* saved);
  void RefreshPanels();
  CUnit* GetFirstSelected(int& count, int& index) const;
  bool IsPartyUnit(const CMapObject* object) const;
  void TrackPartyUnit(int index);
  CString GetUnitDisplayName(CUnit* unit) const;
  // The person names: every "pers NAME" text's first line under NAME's key.
  void ReadPersonNames();

  void OnHover(CMapObject* object, int x, int y);
  void OnWorldClick(CMapObject* object, int x, int y);
  void SelectPartyUnit(int index);
  void SelectAll();

  void MoveSelectedTo(const Vec3& point, bool atPoint, uint8_t flag);
  void AttackTarget(CMapObject* target, uint8_t flag);
  void UseDeadUnit(CMapObject* object, uint8_t flag);
  void UseOnTarget(CMapObject* target, bool quickItem, uint8_t flag);
  void UseAtPoint(Vec3 point, CMapObject* target, bool quickItem);
  void SetPendingAction(int type, int index, int value);
  void ClearPendingAction() { SetPendingAction(kActionNone, -1, -1); }
  // The first held aimed-attack key: 0 head, 1 body, 2 left hand, 3 right
  // hand, 4 left leg, 5 right leg; 6 for none.
  int HeldBodyPart() const;
  std::vector<int32_t> SelectedIds() const;
  // The faces again, each marked by its unit's selection.
  void RebuildFaces(bool ownFound = false);
  void MarkFaces();

  CI3DObjectClock* GetClock() const { return m_pClock; }
  CI3DObjectCommands* GetCommands() const { return m_pCommands; }
  CI3DObjectOutput* GetOutput() const { return m_pOutput; }
  CI3DObjectWeapons* GetWeapons() const { return m_pWeapons; }
  CI3DObjectFaces* GetFaces() const { return m_pFaces; }
  CI3DObjectItems* GetItems() const { return m_pItems; }
  CI3DObjectMap* GetMap() const { return m_pMap; }
  CI3DObjectInfo* GetInfo() const { return m_pInfo; }
  CI3DObjectSpells* GetSpells() const { return m_pSpells; }
  CI3DObjectSkills* GetSkills() const { return m_pSkills; }
  CI3DScrollText* GetTextView() const { return m_pTextView; }
  // The side panels' two pictures (0, 1) and "battle00" (2); null when missing.
  CTexture* GetPanelTexture(int i) const { return i >= 0 && i < 3 ? m_pPanelTextures[i] : nullptr; }

  std::vector<CUnit*> m_PartyUnits;
  std::vector<int32_t> m_RestoredSelection;
  int m_PendingType = 0;
  int m_PendingIndex = -1;
  int m_PendingValue = -1;
  int32_t m_ExitIndex = -1;
  uint8_t m_ExitPending = 0;
  // Head, body, left hand, right hand, left leg, right leg.
  uint8_t m_HeldKeys[6] = {};
  uint8_t m_Pressed = 0;
  uint8_t m_Dragging = 0;
  int m_PressX = 0, m_PressY = 0;
  SI3DRect m_DragRect;
  std::map<int32_t, CString> m_PersonNames;
  int m_QuestSound = 0;
  uint8_t m_ArrivalAutosave = 0;
  int32_t m_OwnUnitId = -1;
  std::vector<int32_t> m_SessionPresent, m_SessionOthers;
  int m_ChoiceMode = 0;
  int32_t m_KeyRecord[3] = {1, 0, 0};
  // The minimap zoom and message log of the saved state, for the panels.
  float m_RestoredZoom = 1.0f;
  CString m_RestoredLog;

 private:
  void PressButton(uint32_t keys, int x, int y);
  void EndDrag();
  // The drag rectangle over the world, in window pixels as the mouse gave it.
  void DrawDragRect();
  void ClickAction(int action);
  int DragThreshold() const;
  // Whether the object is a unit that the party sees (kObjInUnitGroup).
  static bool IsSeen(const CMapObject* object);
  int PartyIndexOf(const CMapObject* object) const;
  void AppendText(const CString& text);
  // In a network game the party follows the session's players.
  void FollowSession();
  void ArmLeaveZone(const Vec3& point);
  void Nod(int partyIndex);

  // A mouse message reached the screen; the hover of each drawn frame waits for it.
  bool m_PointerSeen = false;
  bool m_Redrawing = false;
  CTexture* m_pPanelTextures[3] = {};
  CI3DObjectWeapons* m_pWeapons = nullptr;
  CI3DObjectItems* m_pItems = nullptr;
  CI3DObjectSpells* m_pSpells = nullptr;
  CI3DObjectSkills* m_pSkills = nullptr;
  CI3DObjectFaces* m_pFaces = nullptr;
  CI3DObjectInfo* m_pInfo = nullptr;
  CI3DObjectMap* m_pMap = nullptr;
  CI3DObjectClock* m_pClock = nullptr;
  CI3DObjectCommands* m_pCommands = nullptr;
  CI3DScrollText* m_pTextView = nullptr;
  CI3DObjectOutput* m_pOutput = nullptr;
};

// The camera key and shape tables the input uses, by key action.
namespace MissionKeys {
constexpr int kPause = 1, kDecel = 2, kAccel = 3, kObjectives = 4, kCameraTrack = 11, kCameraNorth = 12;
constexpr int kAimedFirst = 17, kAimedLast = 22;
constexpr int kCrawl = 23, kRun = 26, kSwarm = 27, kFollow = 28, kScience = 29;
constexpr int kSpellFirst = 30, kSpellLast = 37, kWeaponFirst = 38, kWeaponLast = 41;
constexpr int kItemFirst = 42, kItemLast = 45, kInfoFirst = 46, kInfoLast = 49;
constexpr int kText1 = 50, kText2 = 51, kMinimap = 52, kQuickSave = 53, kQuickLoad = 54;
constexpr int kSelectFirst = 55, kSelectLast = 57, kSelectAll = 58, kTutorial = 59;
// The held byte of each aimed-attack action (cs_head ... cs_lhand).
constexpr int kAimedByte[6] = {0, 1, 5, 4, 3, 2};
}  // namespace MissionKeys
