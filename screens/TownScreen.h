#pragma once
// CI3DScreenBase: the screen of a town. The zone is shown behind it, the
// party's leader walks about and the town's people can be talked to. The
// screen keeps the conversation: the topic list of a person, the briefing
// staged with the town's people (partners walking into place, camera shots,
// phrases with voices, rewards) and, in network games, the players' faces.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DScreen.h"
#include "screens/MissionScreen.h"

class CGlobalVarTable;
class CI3DBaseFaces;
class CI3DFigure;
class CI3DScrollBar;
class CI3DScrollText;
class CI3DSurface;
class CTexture;
class CUnit;
class CUnitServer;
struct SBriefingRecord;
struct SScenarioZone;

// What the town asks of the worlds beyond the mission screen's seam. The
// default reaches the client world, the server world and the session; "the
// server's first player" is used only when it exists: without one (a joined
// machine's base zone) the visibility marks act on the local client world,
// camera moves on the local camera, and lost items come from the local party.
// A player of the session as the town's faces strip shows it.
struct STownPerson {
  int32_t number = -1;
  CString name;
  // The prototype of the person's hero (its face and head), empty when unknown.
  CString prototype;
  // 0 in a zone, 1 in the base, 2 in the camp, 3 and 4 connecting.
  int32_t status = 0;
  // The local player's proposal goes to this person; this person's waits for the local player.
  bool weOffer = false, theyOffer = false;
};

class ITownWorld : public IMissionWorld {
 public:
  // The chat client's persons, the local one first; empty while the local
  // person is not live.
  virtual void GetSessionPersons(std::vector<STownPerson>& out);
  // A trade proposal to the person replacing any earlier one; the withdrawal of the own one.
  virtual void ProposeTrade(int32_t number);
  virtual void CancelTrade();
  // Both sides agreed to an exchange.
  virtual bool HasAgreedExchange();
  // The server half of the unit of the key; null when the server world has none.
  virtual CUnitServer* GetServerUnit(int32_t key);
  // The unit under a screen point (dead or alive), null for none.
  virtual CUnit* FindUnitAt(int x, int y);
  virtual void GetPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table);
  virtual CString GetPartyZone();
  // The unit-visibility packet (0 shown, 1 news, 2 no news, 3 none visible).
  virtual void SendUnitFlag(uint8_t mode, int32_t key);
  virtual void SendCamera(const Vec3& position, const Vec3& target, uint8_t fixed);
  virtual void SendPosition(const Vec3& point);
  virtual void SetUnitHeight(int32_t key, float z);
  // The server's reaction to a finished briefing, by its whole variable name.
  virtual void CompleteBriefing(const char* variable);
  // The camera's position and the point one unit along its view axis.
  virtual void GetCameraView(Vec3& position, Vec3& ahead);
  // Camera flags set and cleared; the "#restrict" circle (radius 0: none).
  virtual void SetCameraFlags(uint32_t set, uint32_t clear);
  virtual void SetCameraArea(const Vec3& centre, float radius);
  // The town's music of the ostel.
  virtual void PlayTownMusic(const char* ostel);
  virtual void FadeMusicForSpeech(bool on);
  virtual float GetBorderFade();
  virtual void SetBorderFade(float width);
  virtual void SetWeatherNone();
  // A briefing voice from the sound archives: a handle, -1 for none.
  virtual int32_t PlayVoice(const char* path);
  // Still on a channel or pending.
  virtual bool IsVoicePlaying(int32_t handle);
  virtual void StopVoice(int32_t handle);
  virtual float FrameTime();
  // The client world's generator (gestures).
  virtual uint32_t RandomWord();
  // The program's generator (the voice folder).
  virtual int32_t RandomBelow(int32_t n);
  // Keys of the local player's objects.
  virtual void GetLocalObjectKeys(std::vector<int32_t>& out);
  // Lines of the quest items (class 20) of the server's first player's party.
  virtual void GetQuestItemLines(std::vector<CString>& out);
  // An item made by its name only to format its line; empty when unknown.
  virtual CString ItemLineByName(const char* name);
  virtual const SBriefingRecord* FindBriefingRecord(const char* name);
  // A unit's place: its position and its Y axis (units face against it).
  virtual bool GetUnitPlace(int32_t key, Vec3& position, Vec3& axisY);
  // Byte 40 and 44 of the unit's prototype.
  virtual float PrototypeValue(int32_t key, int which);
  virtual bool IsHumanMale(int32_t key);
  // Puts the unit at once (server half), turned to the facing, its action reset.
  virtual void PlaceUnit(int32_t key, const Vec3& position, const Vec3& facing);
  virtual void CommandMove(int32_t key, const Vec3& point, bool run);
  virtual void CommandTurn(int32_t key, const Vec3& point);
  virtual void StopAction(int32_t key);
  virtual void SetUnitHidden(int32_t key, bool hidden);
  virtual void SetLips(int32_t key, bool on);
  virtual void PlayAnimation(int32_t key, int32_t number);
  virtual void ResetAnimation(int32_t key);
  // The server half's animation-end callback: the town's gesture, or none.
  virtual void SetGestureCallback(int32_t key, bool on);
  // The unit has a server half and no flag 0x800000 (no walk orders from the town).
  virtual bool WalksInTown(int32_t key);
  virtual bool IsButtonHeld();
};

void SetTownWorld(ITownWorld* world);
ITownWorld& TownWorld();

class CI3DScreenBase : public CI3DScreen {
 public:
  static constexpr int kScreenId = 3;
  enum EState : int { kIdle = 0, kTopics = 1, kWalking = 2, kBriefing = 3, kEnding = 4 };
  static constexpr int kTopicRows = 5;
  static constexpr uint32_t kNoTownWalk = 0x800000;
  static constexpr float kWalkTimeout = 30.0f;
  static constexpr int kCursorTalk = 14, kCursorExit = 15, kCursorPick = 13;
  // Key actions of the town.
  static constexpr int kObjectivesKey = 4, kFollowKey = 11, kQuickSaveKey = 53, kQuickLoadKey = 54;

  // One unit walking into place for a briefing (or back from one).
  struct SWalker {
    Vec3 target = {0, 0, 0};
    Vec3 facing = {0, 0, 0};
    int32_t key = -1;
    int state = 1;  // 1 walking, 2 turning, 0 done
    bool wait = false;
    float elapsed = 0;
  };
  struct SActor {
    int32_t key;
    CString name;
  };
  struct SPicture {
    CString name;
    CI3DFigure* picture = nullptr;
    CI3DFigure* frame = nullptr;
    CI3DFigure* back = nullptr;
    CTexture* texture = nullptr;
  };
  // A free camera placement of "#camera" (angle in degrees).
  struct SFreeCamera {
    bool given = false;
    float angle = 0, distance = 0, height = 0;
  };

  explicit CI3DScreenBase(CInterface3D* owner);
  ~CI3DScreenBase() override;

  bool Draw() override;
  void Update() override;
  void CreateLayout() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnUnitAppeared(CUnit* unit) override;
  void OnUnitDisappeared(CUnit* unit) override;
  void OnGameOver(int endOfGame, const char* title, const char* body) override;
  void StartBriefing(const char* name) override;
  bool Autosave() override { return true; }
  void OnPlayerListChanged(bool changed) override;
  void SetMode(int mode) override { m_PickMode = mode; }
  void SaveState() override;
  // For the unattended script: the state, the topics on offer (name=title) and
  // the last briefing's text, its colours left out and its lines joined by " / ".
  CString DescribeForScript() override;

  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;

  bool IsPersonTalkable(const CUnit* unit) const;
  void ReadPersonNames();
  // "b.<person>.<topic>" variables: person keys with news (non-workshop topics).
  void RefreshMarks();
  // Leaves through exit 0 when the leader stands in it (once per leave).
  void CheckLeave();
  bool IsExitOpen();

  // Topics.
  void BuildTopics(int32_t key);
  void TalkTo(CUnit* unit);
  void RedrawTopics();
  CString GetTopicTitle(const CString& topic) const;
  void ChooseTopic(int row);
  void OpenTopic(bool immediate, bool rememberPlaces);
  // The workshop number of a topic ("constr_1" gives 1); -1 when none.
  static int32_t WorkshopNumber(const CString& topic);
  // A script line's fields, separated by blanks.
  static CStringArray SplitFields(const CString& line);

  // Briefing.
  // The partners' spots and walks once the script named them.
  void StageBriefing(bool immediate, bool rememberPlaces);
  void BeginBriefing();
  void RunBriefing(bool skip);
  void EndBriefing();
  void ShowActor(const CString& name, int32_t number);
  void HideActor(const CString& name, bool skip, bool run);
  void MoveIntoPlace(int32_t key, const Vec3& position, const Vec3& facing, bool wait, bool atOnce, bool run);
  void StepWalkers();
  void SetShot(int shot);
  // Subject -1 the middle, 0 the leader, 1 the first partner, 2 the second; angle in radians.
  void PlaceCamera(int subject, float angle, float distance, float height);
  void Gesture(int32_t key, bool talking);
  static void GestureCallback(int32_t key);
  void AddRewards(bool skip);
  void RemovePictures();
  // The shown picture of that name, if any, with its figures and texture.
  void RemovePicture(const CString& name);
  // The line of the script reader, the reader moved past it; false at the end.
  bool NextScriptLine(CString& line);
  int32_t LeaderKey() const { return m_pLeader ? m_LeaderKey : -1; }
  CI3DScrollText* GetBriefingText() const { return m_pBriefingText; }
  CI3DScrollBar* GetTopicBar() const { return m_pTopicBar; }
  CI3DBaseFaces* GetFaces() const { return m_pFaces; }

  int m_State = kIdle;
  int m_PickMode = 0;
  CString m_PendingTopic;
  bool m_StartedByGame = false;
  CStringArray m_Topics;
  int m_FirstTopic = 0;
  int m_HoverTopic = -1;
  std::vector<CUnit*> m_Units;
  CUnit* m_pLeader = nullptr;
  int32_t m_LeaderKey = -1;
  int32_t m_ExitIndex = 0;
  bool m_LeaveCheck = true;
  bool m_Leaving = false;
  uint8_t m_Cage = 0;
  std::map<int32_t, CString> m_PersonNames;
  std::vector<int32_t> m_NamedPeople;
  float m_SavedBorderFade = 0;
  // Briefing.
  int32_t m_Partner[2] = {-1, -1};
  Vec3 m_Spot[3] = {};
  Vec3 m_Facing[3] = {};
  Vec3 m_RestorePos[2] = {};
  Vec3 m_RestoreFacing[2] = {};
  Vec3 m_SavedCameraPos = {0, 0, 0}, m_SavedCameraAhead = {0, 0, 0};
  std::list<SWalker> m_Walkers;
  std::vector<SActor> m_Actors;
  std::vector<SPicture> m_Pictures;
  CString m_Text;
  float m_PhraseTimer = 0;
  int32_t m_Voice = -1;
  int32_t m_Speaking = -1;
  bool m_FirstPhrase = false;
  // The script's lines and the reader's place.
  CStringArray m_Script;
  size_t m_ScriptLine = 0;

 private:
  bool HandleBriefingKey(int key);
  void HideAll();
  CString SpeakerName(const CString& field) const;
  int PartnerIndex(int32_t key) const;
  void PushObjectives();

  CI3DSurface* m_pTopicSurface = nullptr;
  CI3DSurface* m_pNameLabel = nullptr;
  CI3DScrollBar* m_pTopicBar = nullptr;
  CI3DScrollText* m_pBriefingText = nullptr;
  CI3DBaseFaces* m_pFaces = nullptr;
  // Topic back and frame, briefing back and frame.
  CI3DFigure* m_pPanels[4] = {};
  int32_t m_TopicHotspots = -1;
  bool m_NameShown = false;
};
