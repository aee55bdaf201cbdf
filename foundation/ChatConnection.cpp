/*
 * Ties the frame buffer of a stream connection to one chat link: SendRaw hands finished frames to
 * the link, Flush moves received bytes into the buffer, and the ways of ending differ in what
 * becomes of unread bytes.
 */
#include "foundation/ChatConnection.h"

#include <span>

void CChatConnection::Reset() {
  // Content only: the count and flags belong to the holders.
  StopRecording();
  m_SkipNext = 0;
  m_Buffer.Clear();
  m_Link = nullptr;
}

bool CChatConnection::SendRaw(const void* bytes, uint32_t n) {
  if (!IsLinkObjectAlive(m_Link)) return false;
  m_Link->AppendOutgoing(static_cast<const uint8_t*>(bytes), n);
  return true;
}

void CChatConnection::Flush() {
  if (!IsLinkObjectAlive(m_Link)) return;
  const std::span<const uint8_t> received = m_Link->PeekReceived();
  const auto n = static_cast<uint32_t>(received.size());
  // Appended before they are dropped, since the span only views bytes it does not own.
  Append(received.data(), n);
  m_Link->DropReceived(n);
}

void CChatConnection::Disconnect() {
  const uint32_t n = m_Buffer.GetSize();
  if (n > 0 && IsLinkObjectAlive(m_Link)) m_Link->PutBackReceived(m_Buffer.GetBuffer(), n);
  m_Buffer.SetSize(0);
  m_Link = nullptr;
}

void CChatConnection::EndOnPeerFault() {
  // The stream is failed first, because DisconnectDiscarding clears m_Link.
  if (IsLinkObjectAlive(m_Link)) m_Link->FailStream();
  DisconnectDiscarding();
}

void CChatConnection::DisconnectDiscarding() {
  if (IsLinkObjectAlive(m_Link)) m_Link->DropReceived(static_cast<uint32_t>(m_Link->PeekReceived().size()));
  m_Buffer.SetSize(0);
  m_Link = nullptr;
}
