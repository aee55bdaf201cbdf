/*
 * Hands new player connections to a world, from one local slot or from chat links. CChatNetDriver
 * keeps two lists: m_Connections owns the connections, while m_NewConnections only queues them
 * until TakeConnections. AcceptStreamConnections fills both, so it has to run before a take can
 * yield anything.
 */
#include "world/NetDriver.h"

#include "net/ChatServer.h"
#include "net/CSBase.h"
#include "net/CSLink.h"

void CLocalNetDriver::TakeConnections(CConnectionList& list) {
  if (m_Connection) list.emplace_back(m_Connection.Get());
  m_Connection.Release();
}

void CChatNetDriver::Reset() {
  m_Connections.clear();
  m_NewConnections.clear();
}

void CChatNetDriver::TakeConnections(CConnectionList& list) {
  // A connection can die while it is queued; it is then dropped instead of handed over.
  for (CPtr<CChatConnection>& c : m_NewConnections)
    if (IsLinkObjectAlive(c)) list.emplace_back(c.Get());
  m_NewConnections.clear();
}

void CChatNetDriver::AcceptStreamConnections(CCSBase* listener) {
  if (IsLinkObjectAlive(listener)) {
    for (CObj<CCSLink>& link : listener->GetLinks()) {
      bool used = false;
      for (CObj<CChatConnection>& c : m_Connections) used = used || (c && c->GetLink() == link.Get());
      // A link without waiting bytes is looked at again on the next call.
      if (used || !link || link->PeekReceived().empty()) continue;
      if (g_pChatServer && g_pChatServer->IsLinkInZone(link)) {
        CChatConnection* c = new CChatConnection(link);
        m_Connections.emplace_back(c);
        m_NewConnections.emplace_back(c);
      }
    }
  }
  for (auto it = m_Connections.begin(); it != m_Connections.end();) {
    CChatConnection* c = *it;
    if (c) c->Flush();
    if (!c || !IsLinkObjectAlive(c->GetLink()))
      it = m_Connections.erase(it);  // the owner lets go: others see it dead
    else
      ++it;
  }
}

CChatConnection* CChatNetDriver::ConnectLink(CCSLink* link) {
  Reset();
  CChatConnection* c = new CChatConnection(link);
  m_Connections.emplace_back(c);
  c->Flush();
  // Flush has to come first, so that what it delivers is drained here too.
  CPacket stale;
  while (c->HasMessages()) c->Receive(stale);
  return c;
}
