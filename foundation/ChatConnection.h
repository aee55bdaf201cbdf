#pragma once
// A stream connection over a link of the chat layer: frames go to the end of
// the link's outgoing stream, the link's received bytes are taken on Flush.
#include "foundation/Connection.h"
#include "foundation/ChatLinkStreams.h"

class CChatConnection : public CStreamConnection {
 public:
  explicit CChatConnection(IChatLinkStreams* link = nullptr) : m_Link(link) {}
  // Copies the receive buffer and shares the link.
  CChatConnection(const CChatConnection& other) = default;
  ~CChatConnection() override = default;

  void Reset() override;
  CObjectBase* Clone() const override { return new CChatConnection(*this); }

  bool IsConnected() override { return IsLinkObjectAlive(m_Link); }
  bool IsOpen() override { return true; }
  void Flush() override;
  // Bytes not yet taken as messages go back to the link, in front of what it
  // still holds, for the next connection over the same link.
  void Disconnect() override;
  // Lets the link go with every byte still to be read, the link's included,
  // thrown away: after a peer's fault they belong to its coder, and would
  // garble the next connection over the same link.
  void DisconnectDiscarding();
  // The link's stream fails with the connection: bytes the peer sends after a
  // broken frame never make a new connection.
  void EndOnPeerFault() override;
  bool SendRaw(const void* bytes, uint32_t n) override;

  IChatLinkStreams* GetLink() const { return m_Link; }

 private:
  CPtr<IChatLinkStreams> m_Link;
};
