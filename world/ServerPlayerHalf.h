#pragma once
// The player's server half as the server world's step and send pass see it:
// the player protocol's server half, answering the world's questions from
// its player and writing the world's decisions with its own writers.
#include <cstdint>
#include <vector>

#include "net/Player.h"
#include "world/ServerPlayer.h"

class CServerPlayerHalf : public CPlayerServer, public IServerPlayer {
 public:
  CServerPlayerHalf() = default;
  ~CServerPlayerHalf() override;

  const char* GetClassName() const override { return "CServerPlayerHalf"; }
  int Reset() override;
  void ResetLists() override;

  // IServerPlayer
  void SetConnection(CConnection* connection) override;
  void SetZoneMode(int32_t mode) override;
  bool ReadPackets() override;
  void PruneWatched() override;
  void RefreshObjectGroup() override;
  int32_t GetGroupMarker() override { return m_GroupMarker; }
  void GetObjectGroup(std::vector<CMapObject*>& group) override;
  std::vector<int32_t>& ExtraVisible() override { return m_ExtraVisible; }
  void SetObjectGroup(const std::vector<CMapObject*>& group) override;
  void GetUnits(std::vector<CMapObject*>& units) override;
  void ForgetObjects(const CGoneObjects& gone) override;
  void ReleaseObjects() override;
  int32_t& GameTimeFrame() override;
  float GetVariable(const char* name) override;
  void SetVariable(const char* name, float value) override;
  void SaveZoneBlock(CSave& stream) override;
  int LoadZoneBlock(CSave& stream) override;
  int32_t GetState() override { return m_State; }
  void SetState(int32_t state) override { m_State = state; }
  uint32_t& PendingChanges() override;
  Vec3& ViewPoint() override { return m_ViewPoint; }
  CAArray<CMapObject*>& SentObjects() override { return m_Sent; }
  CAArray<CGameBase*>& SentEffects() override { return m_SentManaged; }
  int SendLoadZone(CMemorySave& block) override;
  int SendLookAt(float x, float y, float z, int32_t zoneMode) override;
  int SendHeldObjects() override;
  int SendHeldItems() override;
  int SendWeather(uint8_t kind, int16_t strength) override;
  int SendTimeOfDay(float hour, float hourLength) override;
  int SendWind(const Vec3& direction, float strength) override;
  int SendWaterLevels(const CMaterialLevelList& levels) override;
  int SendObjectRemove(CMapObject* object) override;
  int SendObjectCreate(CMapObject* object) override;
  int SendObjectUpdate(CMapObject* object) override;
  int SendManagedRemove(CGameBase* effect) override;
  int SendManagedCreate(CGameBase* effect) override;
  int SendManagedUpdate(CGameBase* effect) override;
  void StepPartyResend() override;
  int SendPlayerUnits() override;
  int SendStartGame() override;
  int SendUnitEvent(CMapObject* object, int32_t value) override;
  int SendObjectNotify(CMapObject* object) override;
  int Flush() override { return FlushToClient(); }
  void TakeStream(CMemorySave& out) override;

  // Kept when the client leaves the zone view, used when it comes back.
  std::vector<SDeployUnitInfo> m_Deploy;
  // What a party refresh put into the party inventory for the items the
  // player holds; the next refresh and leaving take it back first, so the
  // held items are counted once however often the party is refreshed.
  struct SHeldShare {
    int32_t partyItemId;
    int32_t amount;
    bool made;  // the refresh made the entry (else it stacked onto one)
  };
  std::vector<SHeldShare> m_HeldInParty;

 private:
  void ReleaseSent();

  // What the client was told of, one reference each (the send pass diffs them).
  CAArray<CMapObject*> m_Sent;
  CAArray<CGameBase*> m_SentManaged;
};

// The world's own half of a player, or null (no player, or one a test or a
// client world made with another half).
inline CServerPlayerHalf* ServerHalfOf(CPlayer* player) {
  return player ? dynamic_cast<CServerPlayerHalf*>(player->GetSpecific()) : nullptr;
}
