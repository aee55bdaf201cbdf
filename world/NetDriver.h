#pragma once
// STAND-IN for the net drivers, which are built with the connections: only
// the interface the worlds and the autoplay driver need. Replace this file
// with the real drivers when they land.
//
// A net driver is where a world finds the connections of its players: the
// server world takes new connections from its drivers in every step.
#include <list>

#include "foundation/ObjectBase.h"

class CConnection;
using CConnectionList = std::list<CPtr<CConnection>>;

class CLowLevelNetDriver : public CObjectBase {
 public:
  virtual bool IsRemote() = 0;
  virtual void Update() = 0;
  // Appends new connections to the list and forgets them.
  virtual void TakeConnections(CConnectionList& list) = 0;
};

// Stand-in: never holds a connection until the connections land.
class CLocalNetDriver : public CLowLevelNetDriver {
 public:
  void Reset() override;
  CObjectBase* Clone() const override;
  bool IsRemote() override;
  void Update() override;
  void TakeConnections(CConnectionList& list) override;
};

// Stand-in: offers no connection until the chat layer lands.
class CChatNetDriver : public CLowLevelNetDriver {
 public:
  void Reset() override;
  CObjectBase* Clone() const override;
  bool IsRemote() override;
  void Update() override;
  void TakeConnections(CConnectionList& list) override;
};
