#pragma once
// IServerPlayer: what the server world's step and send pass ask of one
// player: reading its packets, its units and object group, its sets of what
// its client was told, and the writers of the packets the world decides on.
// The player protocol's server player answers it. Every writer returns 0
// when the write fails; the world then drops the player.
#include <cstdint>
#include <vector>

#include "foundation/AArray.h"
#include "foundation/Connection.h"
#include "foundation/GameBase.h"
#include "foundation/MemorySave.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "world/ItemSrcInfo.h"

class CGoneObjects;
class CMaterialLevelList;
class CMapObject;

// Where a unit stood when its party left the zone, so that it stands there
// again when the party comes back.
struct SDeployUnitInfo {
  int32_t unitId = -1;
  Vec3 position = {0, 0, 0};
  CQuaternion orientation = {1, 0, 0, 0};
  int32_t moveMode = 2;
  int32_t stance = 0;
};

class IServerPlayer {
 public:
  // States of the server half the send pass branches on.
  enum EState : int32_t {
    kStateLogin = 0,
    kStatePlaying = 1,
    kStateLeaving = 2,
    kStateHeld = 3,  // neither flushed nor dropped
    kStateZoneSent = 4,
  };

  virtual ~IServerPlayer() = default;

  // --- the step
  virtual void SetConnection(CConnection* connection) = 0;
  virtual void SetZoneMode(int32_t mode) = 0;
  // Connected, and every waiting packet read and handled.
  virtual bool ReadPackets() = 0;
  // Drops the watched objects that are gone or whose step reports the end.
  virtual void PruneWatched() = 0;
  virtual void RefreshObjectGroup() = 0;
  // Negative normally; not negative while a one-shot group assignment waits.
  virtual int32_t GetGroupMarker() = 0;
  virtual void GetObjectGroup(std::vector<CMapObject*>& group) = 0;
  virtual void SetObjectGroup(const std::vector<CMapObject*>& group) = 0;
  virtual void GetUnits(std::vector<CMapObject*>& units) = 0;
  // The keys of the objects the player sees this step besides its units'
  // sight; the send merges them and empties the list.
  virtual std::vector<int32_t>& ExtraVisible() = 0;
  // The objects leave the player's sets; its client is told they are gone.
  virtual void ForgetObjects(const CGoneObjects& gone) = 0;
  // Releases every object the player holds (its sets included).
  virtual void ReleaseObjects() = 0;
  // The frame up to which the player's "gtime" counts.
  virtual int32_t& GameTimeFrame() = 0;
  virtual float GetVariable(const char* name) = 0;
  // Sets the variable and sends it to the client.
  virtual void SetVariable(const char* name, float value) = 0;

  // --- zone states
  // The player's block: its value, party, zone mode, items, flag and
  // watched objects.
  virtual void SaveZoneBlock(CSave& stream) = 0;
  // Reads a block of the record's version (stream.version); the restored
  // heroes are in the zone already, so the party is sent and the player
  // marked entered. 0 when the block is refused.
  virtual int LoadZoneBlock(CSave& stream) = 0;

  // --- the send pass
  virtual int32_t GetState() = 0;
  virtual void SetState(int32_t state) = 0;
  // The pending world changes (CWorldServer::EWorldChange bits).
  virtual uint32_t& PendingChanges() = 0;
  virtual Vec3& ViewPoint() = 0;
  // What the client was told of, sorted by identity, one reference each.
  virtual CAArray<CMapObject*>& SentObjects() = 0;
  virtual CAArray<CGameBase*>& SentEffects() = 0;
  virtual int SendLoadZone(CMemorySave& block) = 0;
  virtual int SendLookAt(float x, float y, float z, int32_t zoneMode) = 0;
  // The objects the player holds (SC_AddObjects).
  virtual int SendHeldObjects() = 0;
  // The player's items that its party's item manager still holds.
  virtual int SendHeldItems() = 0;
  virtual int SendWeather(uint8_t kind, int16_t strength) = 0;
  virtual int SendTimeOfDay(float hour, float hourLength) = 0;
  virtual int SendWind(const Vec3& direction, float strength) = 0;
  virtual int SendWaterLevels(const CMaterialLevelList& levels) = 0;
  virtual int SendObjectRemove(CMapObject* object) = 0;
  // The creation record carries the object's full state.
  virtual int SendObjectCreate(CMapObject* object) = 0;
  virtual int SendObjectUpdate(CMapObject* object) = 0;
  virtual int SendManagedRemove(CGameBase* effect) = 0;
  virtual int SendManagedCreate(CGameBase* effect) = 0;
  virtual int SendManagedUpdate(CGameBase* effect) = 0;
  // In zone mode 1 of a network game: counts down to the party's resend
  // and sends it when due while no unit of the player is in danger.
  virtual void StepPartyResend() = 0;
  // The report of the player's units with the alert value.
  virtual int SendPlayerUnits() = 0;
  virtual int SendStartGame() = 0;
  virtual int SendUnitEvent(CMapObject* object, int32_t value) = 0;
  virtual int SendObjectNotify(CMapObject* object) = 0;
  // Sends the written stream as one compressed packet.
  virtual int Flush() = 0;
  // Appends the written, unflushed bytes to out and empties the stream.
  virtual void TakeStream(CMemorySave& out) = 0;
};

// The player's server side, or null.
IServerPlayer* ServerPlayerOf(CGameBase* player);
