#pragma once
// The server world's factory of object halves by kind code: 70 ('F') the 3D
// half, 71 ('G') the map-object half, 72 ('H') the unit half, 75 ('K') the
// torch half, 73 ('I') the player's server half (the one the server world's
// send pass talks to); any other kind gives null.
#include "foundation/BaseManager.h"

class CServerSpecificManager : public CBaseManager {
 public:
  CServerSpecificManager() = default;
  ~CServerSpecificManager() override;

  int Create() override { return CBaseManager::Create(); }
  void Destroy() override { CBaseManager::Destroy(); }
  const char* GetClassName() const override { return "CServerSpecificManager"; }
  int GetClassId() const override { return 49; }

  CGameBase* CreateByKind(int32_t kind) override { return CreateSpecific(kind); }
  CGameBase* CreateSpecific(int32_t kind);

  // What the player's half is made by instead of the server world's own
  // player half (tests watch the send pass through it); null restores it.
  using HalfFactory = CGameBase* (*)();
  static void SetPlayerHalfFactory(HalfFactory factory) { s_PlayerHalf = factory; }

 private:
  static inline HalfFactory s_PlayerHalf = nullptr;
};
