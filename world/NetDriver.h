#pragma once
// Where a world finds the connections of its players: the local driver holds
// the server's end of the in-process pair, the chat driver wraps each link of
// the chat layer whose player entered the game.
#include <list>

#include "foundation/ChatConnection.h"
#include "foundation/Connection.h"
#include "foundation/ObjectBase.h"

class CCSBase;
class CCSLink;

using CConnectionList = std::list<CPtr<CConnection>>;

class CLowLevelNetDriver : public CObjectBase {
 public:
  virtual bool IsRemote() = 0;
  // Empty in every driver; the worlds call it before taking connections.
  virtual void Update() {}
  // Appends the new connections to list and forgets them.
  virtual void TakeConnections(CConnectionList& list) = 0;
};

class CLocalNetDriver : public CLowLevelNetDriver {
 public:
  void Reset() override { m_Connection = nullptr; }
  // The clone shares the connection.
  CObjectBase* Clone() const override { return new CLocalNetDriver(*this); }
  bool IsRemote() override { return false; }
  // The connection is handed over once.
  void TakeConnections(CConnectionList& list) override;

  // The server's end of a new in-process pair goes here.
  CPtr<CConnection>& ConnectionSlot() { return m_Connection; }

 private:
  CPtr<CConnection> m_Connection;
};

class CChatNetDriver : public CLowLevelNetDriver {
 public:
  void Reset() override;
  // The clone owns clones of the connections and shares the queued ones.
  CObjectBase* Clone() const override { return new CChatNetDriver(*this); }
  bool IsRemote() override { return true; }
  void TakeConnections(CConnectionList& list) override;

  // Per step: wraps the links of the listener (the chat server or the chat
  // client) whose client the chat server reports in the zone and that have
  // bytes waiting, flushes every connection and drops those whose link died.
  void AcceptStreamConnections(CCSBase* listener);
  // The one connection of a joining client over its link to the host; what
  // was already buffered on it is dropped.
  CChatConnection* ConnectLink(CCSLink* link);

  size_t ConnectionCount() const { return m_Connections.size(); }

 private:
  std::list<CObj<CChatConnection>> m_Connections;
  std::list<CPtr<CChatConnection>> m_NewConnections;
};
