#pragma once
// The client world's hook for recorded games: a net driver that never offers a
// connection. The recording itself is done by the local player's connection;
// nothing here reads a recording back.
#include "world/NetDriver.h"

// The file the load action records the game's packets to.
constexpr const char* kAutoplayFileName = "autoplay.apl";

class CAutoplayNetDriver : public CLowLevelNetDriver {
 public:
  // Nothing to clear.
  void Reset() override {}
  CObjectBase* Clone() const override { return new CAutoplayNetDriver; }
  bool IsRemote() override { return false; }
  void Update() override {}
  // Hands over nothing: the list comes back empty, each holder released.
  void TakeConnections(CConnectionList& list) override;
};
