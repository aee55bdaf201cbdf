/*
 * Lets a test drive the server world with no client behind it and then read what the world tried
 * to send. The Send methods and Flush turn their call into a line through Write, whose result is
 * the success the world sees, while a few other calls push their line straight into the log. The
 * remaining overrides mostly answer from public fields that a test sets beforehand or inspects
 * afterwards. The factory must be installed before the world makes its players; Made and Of then
 * lead back to their recorders.
 */
#pragma once
// A player's server half that logs every write of the server world's step
// and send pass in order, one line each, and keeps the creation records'
// bytes: the object's key and its full-state block. A write or read can be
// made to fail. Install() has the server world's players made with it.
#include <string>
#include <vector>

#include "foundation/ObjectSet.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "net/Player.h"
#include "objects/ServerHalfManager.h"
#include "objects/UnitClient.h"
#include "world/ServerPlayer.h"

class CRecordingPlayer : public CPlayerServer, public IServerPlayer {
 public:
  // Inside a destructor this runs this class's own ReleaseObjects, even if a derived class
  // overrides it.
  ~CRecordingPlayer() override { ReleaseObjects(); }

  // A pooled half is made again: it starts afresh.
  int Create() override {
    CPlayerServer::Create();
    // The lists may still hold objects from the half's earlier use, so they are released before
    // the fields return to the values their initialisers give below.
    ReleaseObjects();
    log.clear();
    prunes = 0;
    connection = nullptr;
    zoneMode = -1;
    readOk = true;
    failOn.clear();
    groupMarker = -1;
    group.clear();
    units.clear();
    gameTimeFrame = 0;
    gtime = 0;
    blockValue = 0;
    state = kStatePlaying;
    pending = 0;
    view = {0, 0, 0};
    zoneState.SetSize(0);
    stream.SetSize(0);
    // Runs on each Create, so a half that the pool makes twice is listed twice; the entries are
    // plain pointers and own nothing.
    Made().push_back(this);
    return 1;
  }
  // Leaves the log and the counters alone, so they can still be read after this call; the next
  // Create clears them.
  void Destroy() override {
    ReleaseObjects();
    connection = nullptr;
  }
  // The world lets the player go.
  void Disconnect() override { log.push_back("Detach"); }
  int Reset() override { return 1; }
  void ResetLists() override {}

  static CGameBase* Make() { return new CRecordingPlayer; }
  // Accepts another factory so that a test can install a class derived from this one.
  static void Install(CServerSpecificManager::HalfFactory make = &Make) {
    CServerSpecificManager::SetPlayerHalfFactory(make);
  }
  static void Uninstall() { CServerSpecificManager::SetPlayerHalfFactory(nullptr); }
  // The recording half of a player of the server world.
  static CRecordingPlayer* Of(CGameBase* player) { return dynamic_cast<CRecordingPlayer*>(ServerPlayerOf(player)); }
  // Every player the manager made (or made again) since the last clear, oldest first.
  static std::vector<CRecordingPlayer*>& Made() {
    static std::vector<CRecordingPlayer*> made;
    return made;
  }

  void SetConnection(CConnection* value) override {
    connection = value;
    if (m_Owner) m_Owner->SetConnection(value);
  }
  void SetZoneMode(int32_t mode) override { zoneMode = mode; }
  bool ReadPackets() override { return readOk; }
  void PruneWatched() override { ++prunes; }
  void RefreshObjectGroup() override {}
  int32_t GetGroupMarker() override { return groupMarker; }
  void GetObjectGroup(std::vector<CMapObject*>& out) override { out = group; }
  std::vector<int32_t>& ExtraVisible() override { return m_ExtraVisible; }
  void SetObjectGroup(const std::vector<CMapObject*>& value) override { group = value; }
  void GetUnits(std::vector<CMapObject*>& out) override { out.assign(units.begin(), units.end()); }
  // Drops at most one entry for each gone object: the break leaves the inner loop right after
  // RemoveAt, before the shifted index could be used again. Release gives back the reference the
  // list held. The line reads the same as SendObjectRemove's but bypasses Write, so failOn has no
  // effect here.
  void ForgetObjects(const CGoneObjects& gone) override {
    for (CMapObject* object : gone.InOrder())
      for (int i = 0; i < sent.GetSize(); ++i)
        if (sent[i] == object) {
          sent.RemoveAt(i);
          object->Release();
          log.push_back("Remove " + std::to_string(object->GetKey()));
          break;
        }
  }
  void ReleaseObjects() override {
    DeletePointerArray(sent);
    DeletePointerArray(sentEffects);
  }
  int32_t& GameTimeFrame() override { return gameTimeFrame; }
  // The name is ignored: all variables share gtime, so setting one changes what a read of any
  // other returns.
  float GetVariable(const char*) override { return gtime; }
  void SetVariable(const char*, float value) override { gtime = value; }

  void SaveZoneBlock(CSave& out) override { out.Write<int32_t>(blockValue); }
  int LoadZoneBlock(CSave& in) override {
    in.Read(blockValue);
    log.push_back("Block " + std::to_string(blockValue));
    return in.ok ? 1 : 0;
  }

  int32_t GetState() override { return state; }
  void SetState(int32_t value) override { state = value; }
  uint32_t& PendingChanges() override { return pending; }
  Vec3& ViewPoint() override { return view; }
  CAArray<CMapObject*>& SentObjects() override { return sent; }
  CAArray<CGameBase*>& SentEffects() override { return sentEffects; }
  // The block is kept before Write decides the result, so a send made to fail still leaves its
  // content in zoneState.
  int SendLoadZone(CMemorySave& block) override {
    zoneState.SetSize(0);
    zoneState.CopyFrom(block);
    return Write("LoadZone");
  }
  // The casts cut towards zero, so 12.9 is logged as 12 and -0.5 as 0; the last two arguments are
  // not logged.
  int SendLookAt(float x, float y, float, int32_t) override {
    return Write("LookAt " + std::to_string(int(x)) + " " + std::to_string(int(y)));
  }
  int SendHeldObjects() override { return Write("HeldObjects"); }
  int SendHeldItems() override { return Write("HeldItems"); }
  int SendWeather(uint8_t kind, int16_t strength) override {
    return Write("Weather " + std::to_string(kind) + " " + std::to_string(strength));
  }
  int SendTimeOfDay(float, float) override { return Write("Time"); }
  int SendWind(const Vec3&, float) override { return Write("Wind"); }
  int SendWaterLevels(const CMaterialLevelList&) override { return Write("Water"); }
  int SendObjectRemove(CMapObject* object) override { return Write("Remove " + std::to_string(object->GetKey())); }
  int SendObjectCreate(CMapObject* object) override {
    // Pending changes are flushed before the full state is built from the object.
    if (object->m_Flags & kObjDirty) object->FlushUpdateAndNotify();
    CMemorySave& full = object->BuildFullState();
    // Each record is a 4-byte key, a 4-byte size and then the block, so a 10-byte state adds 18
    // bytes. The record is added even when Write then reports failure.
    stream.Write<int32_t>(object->GetKey());
    stream.Write<uint32_t>(full.GetSize());
    stream.Write(full.GetBuffer(), full.GetSize());
    return Write("Create " + std::to_string(object->GetKey()));
  }
  int SendObjectUpdate(CMapObject* object) override {
    if (object->m_Flags & kObjDirty) object->FlushUpdateAndNotify();
    return Write("Update " + std::to_string(object->GetKey()));
  }
  int SendManagedRemove(CGameBase* effect) override { return Write("EffectRemove " + Key(effect)); }
  int SendManagedCreate(CGameBase* effect) override { return Write("EffectCreate " + Key(effect)); }
  int SendManagedUpdate(CGameBase* effect) override { return Write("EffectUpdate " + Key(effect)); }
  void StepPartyResend() override { log.push_back("PartyResend"); }
  int SendPlayerUnits() override { return Write("Units"); }
  int SendStartGame() override { return Write("StartGame"); }
  int SendUnitEvent(CMapObject* object, int32_t value) override {
    return Write("UnitEvent " + std::to_string(object->GetKey()) + " " + std::to_string(value));
  }
  int SendObjectNotify(CMapObject* object) override { return Write("Notify " + std::to_string(object->GetKey())); }
  int Flush() override { return Write("Flush"); }
  // Hands over the records gathered since the last take and empties the stream, so no record is
  // delivered twice.
  void TakeStream(CMemorySave& out) override {
    out.Write(stream.GetBuffer(), stream.GetSize());
    stream.SetSize(0);
  }

  // The log's lines from the first that starts with `from`, through the next "Flush".
  std::vector<std::string> LastSend() const {
    std::vector<std::string> lines;
    // Scans back to the last "Flush", then to the one before it, and returns the lines between,
    // closing "Flush" included. With Create 1, Flush, Update 2, Flush, Notify 3, start stops at 4
    // and begin at 2, giving Update 2 and Flush. Without a "Flush" the result is empty.
    size_t start = log.size();
    while (start > 0 && log[start - 1] != "Flush") --start;
    if (start > 0) {
      size_t begin = start - 1;
      while (begin > 0 && log[begin - 1] != "Flush") --begin;
      lines.assign(log.begin() + long(begin), log.begin() + long(start));
    }
    return lines;
  }

  std::vector<std::string> log;
  int prunes = 0;
  CPtr<CConnection> connection;
  int32_t zoneMode = -1;
  bool readOk = true;
  std::string failOn;  // a write whose line starts with this fails
  int32_t groupMarker = -1;
  std::vector<CMapObject*> group;
  int32_t gameTimeFrame = 0;
  float gtime = 0;
  int32_t blockValue = 0;  // the zone-state block
  int32_t state = kStatePlaying;
  uint32_t pending = 0;
  Vec3 view = {0, 0, 0};
  // An entry must carry a reference of its own, because ForgetObjects releases one for each entry
  // it removes.
  CAArray<CMapObject*> sent;
  CAArray<CGameBase*> sentEffects;
  std::vector<CMapObject*> units;  // what GetUnits answers
  CMemorySave zoneState;
  CMemorySave stream;

 private:
  static std::string Key(CGameBase* effect) { return std::to_string(effect->GetKey()); }
  // Logs first, so a failed write still shows up. The match is by prefix: failOn "Update 1" also
  // fails "Update 12", and an empty failOn fails nothing.
  int Write(const std::string& line) {
    log.push_back(line);
    return failOn.empty() || line.compare(0, failOn.size(), failOn) != 0;
  }
};
