#pragma once
// STAND-IN for the link layer's link to one peer (CCSLink): only the two byte
// streams that a chat connection uses. The real link, with its datagrams,
// sequencing and resend, replaces this file.
#include <cstdint>
#include <vector>

#include "foundation/ChatLinkStreams.h"

class CCSLink : public IChatLinkStreams {
 public:
  // Bytes the connection appends whole frames to; the link layer sends them in order.
  std::vector<uint8_t> m_Outgoing;
  // Bytes of the peer in order, appended by the link layer.
  std::vector<uint8_t> m_Received;

  void Reset() override {
    m_Outgoing.clear();
    m_Received.clear();
  }
  CObjectBase* Clone() const override { return new CCSLink(*this); }

  void AppendOutgoing(const uint8_t* bytes, uint32_t n) override {
    m_Outgoing.insert(m_Outgoing.end(), bytes, bytes + n);
  }
  std::span<const uint8_t> PeekReceived() const override { return m_Received; }
  void DropReceived(uint32_t n) override { m_Received.erase(m_Received.begin(), m_Received.begin() + n); }
  void PutBackReceived(const uint8_t* bytes, uint32_t n) override {
    m_Received.insert(m_Received.begin(), bytes, bytes + n);
  }
};
