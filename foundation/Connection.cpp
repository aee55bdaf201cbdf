/*
 * Carries messages between two ends, either through the queues of a local pair or as
 * length-prefixed frames in a byte stream. SendCompressed packs a message and passes it to the
 * virtual Send; ReceiveCompressed asks HasMessages, takes one packet with Receive and expands it.
 * The stream buffer has to begin at a frame's 4-byte little-endian length, and Receive keeps it so
 * by removing whole frames from the front. A message that cannot be sent or expanded ends the
 * connection.
 */
#include "foundation/Connection.h"

#include <cstring>
#include <ostream>
#include <vector>

#include "foundation/LzCompressor.h"
#include "foundation/LogChannels.h"

CConnection::CConnection(const CConnection& other)
    : CObjectBase(other), m_Recording(other.m_Recording), m_SkipNext(other.m_SkipNext) {}

bool CConnection::Send(CPacket&) { return true; }

bool CConnection::Receive(CPacket& packet) {
  if (m_Recording) {
    if (m_SkipNext)
      m_SkipNext = 0;
    else
      m_RecordingFile.WriteBlock(packet);
  }
  return true;
}

void CConnection::StartRecording(std::string_view path) {
  m_RecordingFile.Open(path, CFileSave::kCreate);
  m_Recording = 1;
  // The first packet received after this is left out of the recording.
  m_SkipNext = 1;
}

void CConnection::StopRecording() {
  m_RecordingFile.Close();
  m_Recording = 0;
}

bool CConnection::SendCompressed(CMemorySave& message, CLzCompressor& codec, uint32_t* packetSize) {
  CPacket packet;
  CPacket::Compress(message, codec, packet);
  if (packetSize) *packetSize = packet.GetSize();
  if (Send(packet)) return true;
  LogChannel(kLogNet) << "Connection ended: a message of " << packet.GetSize() << " bytes could not be sent"
                      << std::endl;
  // A stream connection has already disconnected inside its failed Send, so Disconnect must bear a
  // second call.
  Disconnect();
  return false;
}

int CConnection::ReceiveCompressed(CMemorySave& message, CLzCompressor& codec) {
  // A result of 0 means either that no whole message is waiting or that the connection has just
  // ended.
  if (!HasMessages()) return 0;
  CPacket packet;
  if (!Receive(packet) || !CPacket::Decompress(packet, codec, message)) {
    LogChannel(kLogNet) << "Connection ended: a received message of " << packet.GetSize()
                        << " bytes could not be expanded" << std::endl;
    EndOnPeerFault();
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------

CLocalConnection::CLocalConnection(const CLocalConnection& other)
    : CConnection(other), m_Queue(other.m_Queue), m_Peer(other.m_Peer) {}

CLocalConnection* CLocalConnection::CreatePair(CPtr<CConnection>& holder) {
  CLocalConnection* a = new CLocalConnection;
  CLocalConnection* b = new CLocalConnection;
  holder = a;
  a->m_Peer = b;
  b->m_Peer = a;
  return b;
}

void CLocalConnection::Reset() {
  // Content only: the count and flags belong to the holders.
  StopRecording();
  m_SkipNext = 0;
  m_Queue.clear();
  m_Peer = nullptr;
}

bool CLocalConnection::Send(CPacket& packet) {
  if (!IsLinkObjectAlive(m_Peer)) return false;
  m_Peer->m_Queue.emplace_back();
  m_Peer->m_Queue.back().CopyFrom(packet);
  return true;
}

bool CLocalConnection::Receive(CPacket& packet) {
  if (m_Queue.empty()) return false;
  packet.CopyFrom(m_Queue.front());
  m_Queue.pop_front();
  return CConnection::Receive(packet);
}

void CLocalConnection::Disconnect() {
  CPtr<CLocalConnection> peer = m_Peer;
  // Cleared before the peer is told, because the peer calls back: that call finds no peer here and
  // the recursion stops. Packets already queued stay and can still be received.
  m_Peer = nullptr;
  if (peer) peer->Disconnect();
}

// ---------------------------------------------------------------------------

CStreamConnection::CStreamConnection(const CStreamConnection& other) : CConnection(other), m_Buffer(other.m_Buffer) {}

// Callers make sure that 4 bytes lie at offset. The range check keeps a negative length from
// turning huge in their unsigned sums; after false the buffer is empty, so they must return at
// once.
bool CStreamConnection::ReadLength(uint32_t offset, int32_t* length) {
  *length = CSave::FromLittle<int32_t>(m_Buffer.GetBuffer() + offset);
  if (*length >= 0 && *length <= kMaxPayload) return true;
  // Nothing after a broken frame can be found again: drop the bytes and end.
  LogChannel(kLogNet) << "Connection ended: frame length " << *length << std::endl;
  m_Buffer.SetSize(0);
  EndOnPeerFault();
  return false;
}

void CStreamConnection::Append(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  m_Buffer.Seek(m_Buffer.GetSize());
  m_Buffer.Write(bytes, uint32_t(n));
}

// Not a pure query: a bad length ends the connection. A length of 10 needs 14 bytes in the buffer.
bool CStreamConnection::HasMessages() {
  if (m_Buffer.GetSize() < 4) return false;
  int32_t length = 0;
  if (!ReadLength(0, &length)) return false;
  return m_Buffer.GetSize() - 4 >= uint32_t(length);
}

int CStreamConnection::CountMessages() {
  int count = 0;
  uint32_t pos = 0;
  // pos never passes the buffer's size, so the subtraction cannot wrap. Frames of 3 and 5 bytes
  // followed by 2 more bytes move pos to 7, then 16, and count 2.
  while (m_Buffer.GetSize() - pos >= 4) {
    int32_t length = 0;
    if (!ReadLength(pos, &length)) return 0;
    if (length < 1 || m_Buffer.GetSize() - pos - 4 < uint32_t(length)) break;
    pos += 4 + uint32_t(length);
    ++count;
  }
  return count;
}

bool CStreamConnection::Send(CPacket& packet) {
  const uint32_t n = packet.GetSize();
  if (n > uint32_t(kMaxPayload)) {
    // The sender's codec already took this message in: end rather than
    // let the two ends drift apart.
    Disconnect();
    return false;
  }
  // Large enough for the length and the payload, because longer packets were refused above.
  uint8_t frame[kMaxPayload + 4];
  CSave::ToLittle<int32_t>(int32_t(n), frame);
  packet.Seek(0);
  packet.Read(frame + 4, n);
  if (!SendRaw(frame, n + 4)) {
    Disconnect();
    return false;
  }
  return true;
}

bool CStreamConnection::Receive(CPacket& packet) {
  if (m_Buffer.GetSize() < 4) return false;
  int32_t length = 0;
  if (!ReadLength(0, &length)) return false;
  const uint32_t size = m_Buffer.GetSize();
  const uint32_t n = uint32_t(length);
  // An incomplete frame stays in the buffer until the rest of it arrives.
  if (size - 4 < n) return false;
  packet.FlushBits();
  packet.SetSize(n);
  if (n > 0) std::memcpy(packet.GetBuffer(), m_Buffer.GetBuffer() + 4, n);
  packet.Seek(0);
  // With 20 bytes held and a length of 6, the 10 bytes behind the frame move to the front. The
  // ranges may overlap, hence memmove.
  const uint32_t rest = size - 4 - n;
  if (rest > 0) std::memmove(m_Buffer.GetBuffer(), m_Buffer.GetBuffer() + 4 + n, rest);
  m_Buffer.SetSize(rest);
  return true;
}
