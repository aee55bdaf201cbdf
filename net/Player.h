#pragma once
// A player of a world and the base of its two halves. Every player exists
// twice: a server half in the server world and a client half in the client
// world of the machine it sits at, talking only through the player's
// connection. Each half appends the messages of one step to its outgoing
// stream; a flush compresses the whole stream into one packet with a coder
// state that lives as long as the half, so packets must arrive once and in
// order, and both ends reset their coders together.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Connection.h"
#include "foundation/GameBase.h"
#include "foundation/LzCompressor.h"
#include "foundation/MemorySave.h"
#include "foundation/ObjectBase.h"
#include "foundation/SmartPtr.h"
#include "foundation/Vector.h"
#include "net/Party.h"
#include "net/PlayerPackets.h"
#include "rules/Item.h"

class CGoneObjects;
class CEffect;
class CMapObject;
class CPlayer;
class CUnit;
class CWorldBase;

using CItemPtr = CSmartPtr<CItem>;

// Keys to counted objects, with the largest key seen.
template <class T>
class CKeyedObjects {
 public:
  CKeyedObjects() = default;
  CKeyedObjects(const CKeyedObjects&) = delete;
  CKeyedObjects& operator=(const CKeyedObjects&) = delete;
  ~CKeyedObjects() { RemoveAll(); }

  // Counts the object when its key is new; false when the key was present.
  bool Add(T* object) {
    const int32_t key = object->GetKey();
    if (m_Map.count(key)) return false;
    object->AddRef();
    m_Map[key] = object;
    if (key > m_TopKey) m_TopKey = key;
    return true;
  }
  // Takes the key out and releases its object; false when absent.
  bool Remove(int32_t key) {
    auto it = m_Map.find(key);
    if (it == m_Map.end()) return false;
    T* object = it->second;
    m_Map.erase(it);
    object->Release();
    return true;
  }
  T* Find(int32_t key) const {
    auto it = m_Map.find(key);
    return it == m_Map.end() ? nullptr : it->second;
  }
  void RemoveAll() {
    std::map<int32_t, T*> old;
    old.swap(m_Map);
    m_TopKey = -1;
    for (auto& entry : old) entry.second->Release();
  }
  size_t Size() const { return m_Map.size(); }
  bool Empty() const { return m_Map.empty(); }
  int32_t TopKey() const { return m_TopKey; }
  const std::map<int32_t, T*>& Map() const { return m_Map; }

 private:
  std::map<int32_t, T*> m_Map;
  int32_t m_TopKey = -1;
};

// The base of both halves of a player.
class CPlayerSpecific : public CGameBase {
 public:
  // What a half's player kind is made with in its world's half manager.
  static constexpr int32_t kHalfKind = 73;
  // The start of the party's resend countdown and its random spread.
  static constexpr int32_t kResendBase = 900;
  static constexpr uint32_t kResendSpread = 901;

  CPlayerSpecific() = default;
  ~CPlayerSpecific() override;

  // CGameBase
  int Create() override;
  void Destroy() override;
  void Detach() override {}

  // Player-event interface (the server world calls it through CPlayer).
  virtual void ResetLists() {}
  virtual void OnUnitChanged(CUnit*) {}
  virtual int Reset();
  virtual void Disconnect() {}
  virtual void OnItemsGiven(const std::vector<CItem*>&, int32_t) {}
  virtual void OnItemsCleared() {}
  virtual void OnItemRemoved(CItem*) {}
  virtual void EndOfGame() {}
  virtual void ClearUnitGroup() {}
  virtual void OnItemValue(CItem*) {}
  virtual int DispatchPackets() = 0;

  CPlayer* GetOwner() const { return m_Owner; }
  void SetOwner(CPlayer* owner) { m_Owner = owner; }
  int32_t GetState() const { return m_State; }
  void SetState(int32_t state) { m_State = state; }
  CMemorySave& Outgoing() { return m_Out; }

  // --- writers shared by the server's send pass and other subsystems -----
  void SendZoneData(CMemorySave& block);
  void SetZoneSent();
  void SendTrackedItems();
  void SendWeather(uint8_t mode, uint16_t fadeSteps);
  void SendTimeOfDay(float hour, float hourLength);
  void SendWind(const Vec3& direction, float strength);
  void SendMaterialLevels(const std::vector<PlayerPackets::SMaterialLevel>& levels);
  void SendStartGame(int32_t frame);
  void SendObjectRemovals(const std::vector<CMapObject*>& objects);
  // Each object's pending changes are flushed and its full-state block follows
  // its creation record.
  void SendObjects(const std::vector<CMapObject*>& objects);
  // Only objects changed in `frame`.
  void SendObjectUpdates(const std::vector<CMapObject*>& objects, int32_t frame);
  // Effects travel as managed objects: a changed effect is recorded once
  // before its creation or update record, so that every player of a step
  // gets the same bytes.
  void SendEffectRemovals(const std::vector<CEffect*>& effects);
  void SendEffectCreations(const std::vector<CEffect*>& effects);
  // Only effects changed in `stamp` (the server's segment counter).
  void SendEffectUpdates(const std::vector<CEffect*>& effects, int32_t stamp);
  // The server world removes the objects: they leave what the client knows.
  void ForgetObjects(const CGoneObjects& gone);
  void SendPosition(const Vec3& point, float angle, int32_t view);
  void SendCamera(const Vec3& position, const Vec3& target, uint8_t fixed);
  void SendUnitEvent(int32_t key, int32_t code);
  void SendHitNumber(int32_t unit, float value);
  void SendLevelValues(float value);
  void SendQuickSlotEmptied(int32_t unit, int32_t slot);
  void SendUnitSignal(int32_t unit);
  void SendUnitFlag(uint8_t mode, int32_t unit);
  // The unit's movement order in update-history form follows unless the
  // route mode is 3; nothing without a unit.
  void SendRouteMarks(int32_t unit, CMemorySave* order, float x, float y, int32_t routeMode, int32_t mark,
                      float lastDot);
  void SendMusic(const char* track);
  void SendUICommand(const char* text);
  void SendWorldValue(int32_t value);
  void SendVariable(const char* name, float value);
  // The larger of the change and the current value; sent only when different.
  void SetVariable(const char* name, float change);
  void SendRemoveVariable(const char* name);
  void SendParty();
  void SendPartyUpdate();
  // The unit group of this step: the script's choice when it set the marker,
  // else the player's units with the script's objects.
  void BuildUnitGroup();
  // SC_PlayerUnits with the pause flag and the alert level: 2 when a unit of
  // the group fights, else 1 when a unit of the player is low on any
  // condition value, else 0.
  void SendPlayerUnits(uint8_t paused);
  bool IsInUnitGroup(const CGameBase* object) const;
  // The stream's bytes become those of the server half's outgoing stream
  // (the static scenery's creation records are kept so).
  void CopyOutgoing(CMemorySave& stream);
  // Whether the player's party stands in the zone (a loaded zone state
  // brings it in).
  void SetPartyPlaced(uint8_t flag) { m_PartyPlaced = flag; }

  // The group of script objects a script chose, and the one last sent.
  std::vector<int32_t> m_ScriptGroup;
  std::vector<int32_t> m_UnitGroup;
  // Keys of objects the player sees besides what its units see (a
  // Clairvoyence fills it each step it lasts); the next send merges and
  // empties it.
  std::vector<int32_t> m_ExtraVisible;
  int32_t m_GroupMarker = -1;
  int32_t m_AlertLevel = 0;
  int32_t m_ResendCountdown = kResendBase;
  Vec3 m_ViewPoint = {0, 0, 0};
  uint8_t m_PartyPlaced = 0;

 protected:
  void WriteId(uint8_t id) { m_Out.Write(id); }
  void RestartResendCountdown();

  CPlayer* m_Owner = nullptr;
  int32_t m_State = 0;
  CMemorySave m_Out;
  CLzCompressor m_Compressor;
  CLzCompressor m_Decompressor;
};

// The server half.
class CPlayerServer : public CPlayerSpecific {
 public:
  static constexpr int kClassId = 59;
  // Server states.
  enum EState : int32_t { kAwaitingLogin = 0, kInZone = 1, kInScreen = 2, kClosed = 3, kZoneSent = 4 };

  // What one client may cost the host. Each bound is far above what an
  // honest client sends or asks for, so only a hostile one meets it.
  //
  // Plain bytes of one client packet. An honest client's largest packet is
  // its upload and login, or a party update: one party image of a few KB.
  static constexpr uint32_t kMaxPacketSize = 256u << 10;
  // Messages served to one client in one server step; the rest wait for the
  // next step. An honest client sends one packet per server packet (its
  // world steps only on one), holding its view point and the few orders of
  // a player's clicks in one 55 ms step.
  static constexpr int32_t kMaxMessagesPerStep = 256;
  // Server steps in a row that a client may leave messages waiting (about
  // one second) before it is dropped: an honest client catches up at once.
  static constexpr int32_t kMaxBusySteps = 16;
  // Server steps a connection may stay without a login (about 33 s at
  // 55 ms a step). An honest client's upload and login are the first bytes
  // it sends, and the host makes the connection only once bytes arrived.
  static constexpr int32_t kMaxLoginSteps = 600;
  // Uploads of a party one connection may make: the client sends its party
  // once, before its login.
  static constexpr int32_t kMaxUploads = 1;

  // The most messages served to one client in one step, and the most reply
  // bytes a step's messages queued, since the start (the unattended run's
  // state reports them).
  static inline int32_t s_MostMessagesInAStep = 0;
  static inline uint32_t s_MostReplyBytesInAStep = 0;
  // Clients dropped for a fault of their packets since the start, and the
  // last one's net log line.
  static inline int32_t s_Refusals = 0;
  static inline CString s_LastRefusal;

  CPlayerServer();
  ~CPlayerServer() override;

  const char* GetClassName() const override { return "CPlayerServer"; }
  int GetClassId() const override { return kClassId; }
  int Segment() override { return 0; }

  int Reset() override;
  void ResetLists() override;
  void Disconnect() override;
  void OnItemsGiven(const std::vector<CItem*>& items, int32_t flag) override;
  void OnItemsCleared() override;
  void OnItemRemoved(CItem* item) override;
  void ClearUnitGroup() override { m_ScriptGroup.clear(); }
  void OnItemValue(CItem* item) override;
  int DispatchPackets() override;
  // The message loop over Incoming() from its position: 1 when the messages
  // were served (or ignored before the login), 0 when the player must go.
  int DispatchMessages();

  // Compresses the outgoing stream into one packet and sends it; an empty
  // stream still makes a packet, which paces the client. 0 without a
  // connection or when the send fails; the stream is emptied all the same.
  int FlushToClient();

  // Handlers of the client's messages: 1 on success, 0 when the body cannot
  // be used, which drops the player.
  int OnLogin();
  int OnLeave();
  int OnRequestParty();
  int OnTravelByExit();
  int OnEnterScreen();
  int OnReturnToZone();
  int OnTravelToZone();
  int OnBriefingComplete();
  int OnUploadParty();
  int OnZoneLoaded();
  int OnPause();
  int OnMoveUnits();
  int OnUnitsTarget();
  int OnUnitOrderAtPoint();
  int OnUnitOrderOnTarget();
  int OnUnitMode();
  int OnUnitStance();
  int OnUnitsUseObject();
  int OnReserved55();
  int OnUnitPing();
  int OnUnitFollow();
  int OnUnitsAtPoint();
  int OnUnitSwarm();
  int OnClientState();
  int OnPartyUpdate();

  // Travel: only in the zone; closes the half and sends the target.
  void GoToZone(const char* zone, int32_t entry);
  // What this step's dispatch served, and the messages it left for later.
  int32_t MessagesThisStep() const { return m_StepMessages; }
  uint32_t WaitingBytes() const { return m_Backlog.GetSize(); }
  int32_t Uploads() const { return m_Uploads; }
  // Only in the zone with the party placed: the party goes to the client again.
  void ResendParty();
  // Outside network games the client ends the game; the hero's unit is told.
  void EndOfGame() override;
  void GameOver(const char* first, const char* second);
  // The view point's height while the world must not turn the camera to the
  // placed party.
  static constexpr float kNoCameraTurn = -1313.0f;

  // The stream every server half reads its client's messages from (one
  // half is dispatched at a time).
  static CMemorySave& Incoming();
  // Hero unit keys start here; keys in use are skipped.
  static inline int32_t s_HeroKeyCounter = 1000000013;

  // The map objects and effects the client was last told about.
  std::vector<CSmartPtr<CMapObject>> m_SentObjects;
  std::vector<CSmartPtr<CMapObject>> m_SentEffects;

 private:
  using Handler = int (CPlayerServer::*)();
  void InstallHandlers();
  // Logs the fault on NET, closes the half and returns 0.
  int Refuse(const char* what, uint8_t previous, uint8_t current);
  // A unit of the sender that may take an order; null (and logged) for any
  // other.
  CUnit* OwnUnit(int32_t key, bool allowOutOfPlay = false, bool allowDead = false);
  // The sender's units of a list, at most as many as it has.
  std::vector<CUnit*> OwnUnits(const std::vector<int32_t>& keys);
  bool IsRemote() const;
  // The move orders; `together` keeps the units' group walking as one.
  int GroupOrder(bool together);
  // Outside network games the client ends the game (with the texts when
  // given); in one the hero returns under a new key, and its corpse keeps
  // what it lost.
  void EndGame(const char* first, const char* second);

  // Messages a client may have served once per step: each costs a whole
  // party image, a hero made again or path searches, and a client asks for
  // it once per click or screen. A repeat waits for the next step.
  static bool IsOncePerStep(uint8_t id);
  // The rest of the incoming stream, from `from`, waits for the next step.
  void KeepForNextStep(uint32_t from);

  std::array<Handler, 256> m_Handlers{};
  // Counters of the step being dispatched.
  int32_t m_StepMessages = 0;
  uint64_t m_StepOnce = 0;  // a bit per id (all below 64) served this step
  // Messages left for the next step, and the steps in a row that left some.
  CMemorySave m_Backlog;
  int32_t m_BusySteps = 0;
  int32_t m_LoginSteps = 0;
  int32_t m_Uploads = 0;
};

// The client half: the local player's end in the client world.
class CPlayerClient : public CPlayerSpecific {
 public:
  static constexpr int kClassId = 60;
  // Client states.
  enum EState : int32_t { kNew = 0, kLoginSent = 1, kInZone = 2, kInScreen = 3 };
  // The name and the placeholder password of the login: the real sign-in is
  // the chat session's, so these carry no credential and are checked for
  // their form only.
  static constexpr const char* kLoginName = "Roziv";
  static constexpr const char* kLoginPassword = "placeholder....";

  CPlayerClient();
  ~CPlayerClient() override;

  const char* GetClassName() const override { return "CPlayerClient"; }
  int GetClassId() const override { return kClassId; }
  // Login, keep-alive and flush of one client step.
  int Segment() override;
  int Reset() override;
  void OnUnitChanged(CUnit* unit) override;
  // Receives and dispatches one packet; 0 when the connection must end
  // (a bad packet from the host ends it, never the program).
  int DispatchPackets() override;
  // The message loop over the incoming stream from its position; 0 when the
  // connection must end.
  int DispatchMessages();

  // 1 without a connection (the stream is kept); 0 when it is not connected
  // or the send fails; the stream is emptied all the same.
  int FlushToServer();
  // Appends another stream's messages after those of the packet being read.
  void AppendIncoming(CMemorySave& stream);
  CMemorySave& IncomingStream() { return m_In; }

  // --- senders ---
  void SendMoveUnits(const std::vector<int32_t>& units, const Vec3& point, int32_t flag);
  void SendUnitsAtPoint(const std::vector<int32_t>& units, const Vec3& point, int32_t flag);
  void SendUnitsTarget(const std::vector<int32_t>& units, int32_t target, int32_t order, int32_t flag);
  void SendUseObject(const std::vector<int32_t>& units, int32_t object, int32_t order, int32_t parameter, int32_t flag);
  void SendUseObject(const std::vector<int32_t>& units, int32_t object, int32_t flag);
  void SendOrderAtPoint(int32_t order, int32_t unit, const Vec3& point, int32_t flag);
  void SendUseItemAtPoint(int32_t slot, int32_t unit, const Vec3& point, int32_t flag);
  void SendOrderOnTarget(int32_t order, int32_t unit, int32_t target, int32_t flag);
  void SendUseItemOnTarget(int32_t slot, int32_t unit, int32_t target, int32_t flag);
  void SendUnitMode(int32_t unit, uint8_t value);
  void SendUnitStance(int32_t unit, uint8_t mode);
  void SendSwarm(int32_t unit, uint8_t flag);
  void SendFollow(int32_t unit, int32_t followed);
  void SendPause(int32_t flag);
  void SendEnterScreen(int32_t screen);
  void SendReturnToZone();
  void SendTravelByExit(int32_t exit);
  void SendTravelToZone(const char* zone, int32_t entry);
  void SendZoneLoaded();
  void SendPartyUpdateToServer();
  void StartRecording(const char* file);
  void StopRecording();

  uint8_t m_SkipStart = 0;
  uint8_t m_UploadParty = 0;
  std::vector<int32_t> m_Group;  // the unit group of the last SC_PlayerUnits
  std::vector<int32_t> m_ExtraObjects;
  // The message that ended the connection, for the lost-connection path.
  CString m_Failure;

 private:
  // A throwing item's stack on the client loses the piece being thrown at
  // once (the host takes it on its side).
  void TakeThrownPiece(int32_t slot, int32_t unit);
  using Handler = int (CPlayerClient::*)();
  void InstallHandlers();
  int Fail(const char* what, uint8_t previous, uint8_t current);
  void SendUnitList(uint8_t id, const std::vector<int32_t>& units);
  void LeaveScreen();

  int OnLoginReply();
  int OnDetach();
  int OnLoadZone();
  int OnWorldBlock();
  int OnLookAt();
  int OnSessionBlock();
  int OnAddObjects();
  int OnStartGame();
  int OnGoToZone();
  int OnEndOfGame();
  int OnRemoveItemOfPlayer();
  int OnUnitEvent();
  int OnObjectValues();
  int OnPlayMusic();
  int OnEffect();
  int OnCamera();
  int OnWorldValue();
  int OnUICommand();
  int OnAddItemOfPlayer();
  int OnLevelValues();
  int OnUnequip();
  int OnClearItems();
  int OnHitNumber();
  int OnUnitVisibility();
  int OnGameOverText();
  int OnObjectCreate();
  int OnObjectUpdate();
  int OnObjectRemove();
  int OnObjectNotify();
  int OnManagedCreate();
  int OnManagedUpdate();
  int OnManagedRemove();
  int OnPlayerUnits();
  int OnWeather();
  int OnTimeOfDay();
  int OnWind();
  int OnMaterialLevels();
  int OnParty();
  int OnSetVariable();
  int OnRemoveVariable();
  int OnPartyUpdate();

  std::array<Handler, 256> m_Handlers{};
  CMemorySave m_In;
};

// Makes the client half for the client world's half manager.
void InstallPlayerClientHalf();

class CPlayerManager;
class CCSLink;

class CPlayer : public CGameBase {
 public:
  static constexpr int kClassId = 15;
  static constexpr int32_t kPlayerKind = 12298;
  // Dirty flags of the send pass.
  enum : int32_t {
    kDirtyZone = 0x1,
    kDirtyWeather = 0x2,
    kDirtyTime = 0x4,
    kDirtyWind = 0x8,
    kDirtyStart = 0x10,
    kDirtyMaterials = 0x20,
  };

  CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;
  ~CPlayer() override;

  int Create() override;
  void Destroy() override;
  // Lets the connection go after the half's Disconnect.
  void Detach() override;
  const char* GetClassName() const override { return "CPlayer"; }
  int GetClassId() const override { return kClassId; }

  void Clear();
  // The old connection is let go; returns the half's Reset.
  int SetConnection(CConnection* connection);
  CConnection* GetConnection() const { return m_Connection; }
  void SetSpecific(CPlayerSpecific* half);
  CPlayerSpecific* GetSpecific() const { return m_Specific; }
  // The fight state: 2 while the player's units fight (its half's alert level).
  int32_t GetFightState() const { return m_Specific ? m_Specific->m_AlertLevel : 0; }
  int32_t GetId() const { return m_Id; }
  void SetId(int32_t id) { m_Id = id; }

  void ReleaseObjects();
  // Forgets what was sent and marks every flag dirty.
  void ForgetSent();
  void AddUnit(CUnit* unit);
  void RemoveUnit(CUnit* unit);
  void AddObjects(const std::vector<CItem*>& items, int32_t flag);
  void ClearItems();
  int RemoveItemByKey(int32_t key);
  int RemoveQuestItem(int32_t questId);
  int HasQuestItem(int32_t questId) const;
  // The first of what the player holds (its items, then its units' quest
  // items) that the match takes for the value.
  CItem* FindHeldItem(bool (*match)(const CItem* item, int32_t value), int32_t value) const;
  void TrackItem(CItem* item);
  void StepTrackedItems();
  // Detaches every unit that answers the leave test (the unit server's taming
  // passes one); all are chosen first, then detached, since detaching takes
  // them out of the units map.
  void DropMarkedUnits(const std::function<bool(CUnit&)>& leaves);
  int IsLinkedObject(const CGameBase* object) const;
  void SetParty(const CParty& party);
  CParty& GetParty() { return m_Party; }

  // Disconnects and lets the connection go; a server half's chat link keeps
  // none of the bytes its client still sent.
  void LetConnectionGo();
  // The party the player uploaded leaves the roster with it.
  void ReleaseUpload();
  // "key KEY (ADDRESS, PERSON)": who the player is for the net log, so that
  // an operator can tell who sent what: its key (the id is 0 for every
  // player), the peer's address and chat name, or "local" for the process's
  // own client. Describe puts the id in front.
  CString PeerText() const;
  // The chat link its connection runs over, or null (local, none, or gone).
  CCSLink* ChatLink() const;
  CString Describe() const;

  // What the player learns of a weapon that broke in a unit's slot: nothing
  // yet, since the unit hands the weapon itself to the player.
  void ReportBrokenWeapon(int32_t unitId, int32_t slot);

  CPtr<CConnection> m_Connection;
  CSmartPtr<CPlayerSpecific> m_Specific;
  int32_t m_Id = -1;
  CKeyedObjects<CGameBase> m_KnownObjects;
  CKeyedObjects<CUnit> m_Units;
  CKeyedObjects<CGameBase> m_KnownEffects;
  CParty m_Party;
  std::vector<CItemPtr> items;
  int32_t m_RosterKey = 0;
  int32_t m_ScreenId = 0;
  int32_t m_PreviousScreenId = 0;
  uint8_t m_Saved = 0;
  int32_t m_LogTraffic = 0;
  int32_t m_GameTimeFrame = -1;
  std::vector<int32_t> m_TrackedItems;
  int32_t m_DirtyFlags = 0;
  // A client's own player with this flag takes every unit a unit's channel 11
  // names, whatever the player id.
  bool allUnits = false;
  // Read by the unit server: 0 none; 1 no damage and free running; 2 and more
  // also lethal attacks.
  int32_t invulnerability = 0;
  // Whether the player's idle units make remarks.
  uint8_t idleRemarks = 1;
  // The loot count scripts ask for; no rule of the player counts it yet, so
  // it stays 0 unless set. Not saved.
  int32_t lootCount = 0;
};

class CPlayerManager : public CBaseManager {
 public:
  static constexpr int kClassId = 46;

  CPlayerManager() = default;
  ~CPlayerManager() override;

  const char* GetClassName() const override { return "CPlayerManager"; }
  int GetClassId() const override { return kClassId; }
  CGameBase* CreateByKind(int32_t kind) override { return CreatePlayer(kind); }
  CGameBase* CreatePlayer(int32_t kind);

  // A player under a fresh key with its world's half; null when it cannot be made.
  CPlayer* NewPlayer();
  void ReleasePlayer(CPlayer* player) { player->Release(); }
  // 0 when another player holds the key.
  int ReKey(CPlayer* player, int32_t key);
  void BroadcastWorldValue(int32_t value);
  void BroadcastUICommand(const char* text);
};
