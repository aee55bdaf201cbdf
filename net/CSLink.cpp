/*
 * Runs one end of a datagram link that carries a reliable byte stream in both directions and
 * mirrors a set of published objects at the peer. Update is the timed side: it expires
 * unacknowledged packets, then lets BuildPacket send acknowledgements, one stream chunk and as
 * many changed objects as fit. ProcessUpdate is the receiving side and must read those fields in
 * exactly the order BuildPacket writes them. The two sides meet in the sent-packet lists: an
 * acknowledgement settles what a packet carried, and a loss puts its chunk and object changes back
 * for sending. Nothing is resent as a whole datagram; each new one is built from the current
 * state.
 */
#include "net/CSLink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/StreamGuard.h"
#include "net/CSBase.h"
#include "net/LinkStream.h"
#include "net/NetLog.h"
#include "platform/Time.h"

CCSBase* g_pCurrentEndpoint = nullptr;
// Names the link whose update, packet building, receiving or release of remote objects is running;
// CCurrentScope sets it for the length of those calls.
CCSLink* g_pCurrentLink = nullptr;

namespace {

// Turns a 16-bit stream offset into a slot of the window-sized rings. This needs a window that is
// a power of two, so that slots keep running on evenly when the offset wraps from 65535 to 0.
constexpr uint32_t kWindowMask = CCSLink::kStreamWindow - 1;
// Bytes of an update datagram before its chunk bytes and entries: sequence,
// acknowledged sequence, mask, chunk offset, chunk length, entry count.
constexpr size_t kUpdateHeader = 2 + 2 + 4 + 2 + 1 + 1;

// Type and number together identify an object, since each type counts its own numbers. Type 3,
// number 7 gives 0x30007; shifting right by 16 gives the type back.
uint32_t RemoteKey(uint8_t typeId, uint16_t number) { return uint32_t(typeId) << 16 | number; }

// Makes room for n bytes at the start of a stream used as a plain buffer,
// keeping its first `keep` bytes.
uint8_t* Room(CMemoryStream& stream, size_t n) {
  if (n > stream.GetCapacity()) {
    stream.Seek(0);
    stream.Ensure(n);
  }
  return stream.GetData();
}

// Appends to a buffer whose bytes [read, end) are waiting, moving them to the
// front first when that saves growing.
void AppendWaiting(CMemoryStream& stream, uint32_t& read, uint32_t& end, const uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  // A drained buffer starts again at the front, so a stream that is read as fast as it fills never
  // has to move bytes.
  if (read == end) read = end = 0;
  if (end + size_t(n) > stream.GetCapacity() && read > 0) {
    std::memmove(stream.GetData(), stream.GetData() + read, end - read);
    end -= read;
    read = 0;
  }
  // Asks for half as much again as is needed: with end at 1000 and 200 new bytes the request is
  // 1800. The pointer must be taken from here, after any growth, not before.
  uint8_t* data = Room(stream, size_t(end) + n + (size_t(end) + n) / 2);
  std::memcpy(data + end, bytes, n);
  end += n;
}

}  // namespace

// ------------------------------------------------------------ CActiveObject

void CCSLink::CActiveObject::Reset() {
  m_Object = nullptr;
  // Zero means that the entry has to be sent, and a zero m_Number means that the peer has never
  // been given a number for it.
  m_SentChange = 0;
  m_Number = 0;
  m_TypeId = 0;
  m_Priority = 0;
  m_Serial = 0;
  m_SyncStamp = 0;
}

// ------------------------------------------------------------ construction

CCSLink::CCSLink(uint32_t linkId) {
  InitState();
  m_LinkId = linkId;
}

// The member list has to be kept in step with the class by hand. m_LastCollected is not copied, so
// the copy compares its first collected list with an empty one and walks the set anew if there is
// anything in it.
CCSLink::CCSLink(const CCSLink& other)
    : IChatLinkStreams(other),
      m_pEndpoint(other.m_pEndpoint),
      m_OutgoingSequence(other.m_OutgoingSequence),
      m_NewestReceived(other.m_NewestReceived),
      m_SequenceEpoch(other.m_SequenceEpoch),
      m_Received(other.m_Received),
      m_LinkId(other.m_LinkId),
      m_RoundTripMean(other.m_RoundTripMean),
      m_RoundTripMeanSquare(other.m_RoundTripMeanSquare),
      m_PeerAddress(other.m_PeerAddress),
      m_SendInterval(other.m_SendInterval),
      m_SendBudget(other.m_SendBudget),
      m_IdleTime(other.m_IdleTime),
      m_Clock(other.m_Clock),
      m_PacketLimit(other.m_PacketLimit),
      m_NumberPools(other.m_NumberPools),
      m_NumberGenerations(other.m_NumberGenerations),
      m_GenerationTimer(other.m_GenerationTimer),
      m_OutgoingOffset(other.m_OutgoingOffset),
      m_IncomingOffset(other.m_IncomingOffset),
      m_OutgoingChunks(other.m_OutgoingChunks),
      m_AckWindow(other.m_AckWindow),
      m_LastAcknowledged(other.m_LastAcknowledged),
      m_IncomingStream(other.m_IncomingStream),
      m_OutgoingStream(other.m_OutgoingStream),
      m_Failed(other.m_Failed),
      m_OutgoingRead(other.m_OutgoingRead),
      m_OutgoingEnd(other.m_OutgoingEnd),
      m_IncomingRead(other.m_IncomingRead),
      m_IncomingEnd(other.m_IncomingEnd),
      m_UnackedOffset(other.m_UnackedOffset),
      m_AckedBytes(other.m_AckedBytes),
      m_IncomingRing(other.m_IncomingRing),
      m_IncomingStarts(other.m_IncomingStarts),
      m_IncomingQueuedBytes(other.m_IncomingQueuedBytes),
      m_NextSerial(other.m_NextSerial),
      m_SyncStamp(other.m_SyncStamp) {
  // Published entries are copied; the copies share the published objects and
  // the copied packets name the copied entries.
  std::unordered_map<const CActiveObject*, CActiveObject*> copies;
  for (int p = 0; p < 11; ++p) {
    for (const auto& [serial, entry] : other.m_PriorityLists[p]) {
      CActiveObject* copy = new CActiveObject(*entry);
      copy->m_Object = entry->m_Object.Get();
      copies[entry.Get()] = copy;
      m_PriorityLists[p][serial] = copy;
      if (copy->m_Number) m_PublishedByNumber[RemoteKey(copy->m_TypeId, copy->m_Number)] = copy;
      if (copy->m_Object) m_PublishedByObject[copy->m_Object.Get()] = copy;
    }
  }
  auto copyPackets = [&](const std::list<SSentPacket>& from, std::list<SSentPacket>& to) {
    for (const SSentPacket& p : from) {
      SSentPacket& q = to.emplace_back();
      q.sendTime = p.sendTime;
      q.sequence = p.sequence;
      q.chunk = p.chunk;
      q.lost = p.lost;
      q.lostTime = p.lostTime;
      for (const SSentEntry& e : p.entries) {
        // An entry that has already left the priority lists has no copy, so the packet goes on
        // naming the original. OnPacketAcked compares the entry's address with the one in the list
        // and ignores such a leftover.
        auto it = copies.find(e.entry.Get());
        q.entries.push_back({e.kind, e.change, it == copies.end() ? e.entry.Get() : it->second});
      }
    }
  };
  copyPackets(other.m_InFlight, m_InFlight);
  copyPackets(other.m_Lost, m_Lost);
  // The copies of the peer's objects are the copy's own (its holders clone them).
  for (const auto& [key, remote] : other.m_RemoteObjects) {
    SRemoteObject& r = m_RemoteObjects[key];
    r.version = remote.version;
    r.object = remote.object;
    if (r.object) m_RemoteByObject[r.object.Get()] = key;
  }
}

CCSLink::~CCSLink() = default;

void CCSLink::InitState() {
  uint16_t start = static_cast<uint16_t>(plat::GetTickMs() & 0xFFFF);
  // The first sequence number comes from the clock, but never is 0, which on the wire means that
  // nothing has been heard yet.
  m_OutgoingSequence = start ? start : 1;
  m_NewestReceived = 0;
  // Received sequence numbers are widened to 32 bits starting at 65536, which leaves room to step
  // one epoch back without reaching 0. Zero stays free to mean no update yet in m_NewestReceived
  // and no data yet in an object's version.
  m_SequenceEpoch = 65536;
  m_Received.clear();
  m_LinkId = 0;
  const double cap = m_pEndpoint ? m_pEndpoint->m_RetransmissionCap
                                 : (g_pCurrentEndpoint ? g_pCurrentEndpoint->m_RetransmissionCap : 5.0);
  // The mean starts at the cap and the mean square at its square, so the deviation is 0 and the
  // first timeout equals the cap until real round trips are measured.
  m_RoundTripMean = static_cast<float>(cap);
  m_RoundTripMeanSquare = m_RoundTripMean * m_RoundTripMean;
  m_PeerAddress = SNetAddress();
  m_SendInterval = 250.0f / 2500.0f;
  m_SendBudget = 0;
  m_IdleTime = 0;
  m_Clock = 0;
  m_PacketLimit = kPacketLimit;
  for (SNumberPool& pool : m_NumberPools) {
    pool.free.clear();
    pool.last = 0;
    pool.exhausted = false;
  }
  // Two generations are always present: released numbers go into the back one and the front one is
  // emptied at each turnover. A number therefore rests for between one and two periods, 75 to 150
  // s at the default of 75.
  m_NumberGenerations.clear();
  m_NumberGenerations.emplace_back();
  m_NumberGenerations.emplace_back();
  m_GenerationTimer = 0;
  m_OutgoingOffset = 0;
  m_IncomingOffset = 0;
  m_AckWindow = 0;
  m_LastAcknowledged = 0;
  m_Failed = false;
  m_OutgoingRead = m_OutgoingEnd = 0;
  m_IncomingRead = m_IncomingEnd = 0;
  m_UnackedOffset = 0;
  m_AckedBytes.fill(0);
  m_IncomingRing.assign(kStreamWindow, 0);
  // Each slot holds the length of the chunk that starts there, and 0 means none does. Empty chunks
  // are never queued, so the two cannot be confused.
  m_IncomingStarts.assign(kStreamWindow, 0);
  m_IncomingQueuedBytes = 0;
  m_NextSerial = 1;
  m_SyncStamp = 0;
}

void CCSLink::Reset() {
  // Everything the link holds goes; a held link stays a dead, empty shell.
  m_PublishedByNumber.clear();
  m_PublishedByObject.clear();
  for (auto& list : m_PriorityLists) list.clear();
  m_InFlight.clear();
  m_Lost.clear();
  m_FreePackets.clear();
  m_OutgoingChunks.clear();
  m_FreeChunks.clear();
  m_RemoteByObject.clear();
  m_RemoteObjects.clear();
  m_Collected.clear();
  m_LastCollected.clear();
  m_pEndpoint = nullptr;
  // Runs after m_pEndpoint is cleared, so the round trip cap is taken from the current endpoint,
  // or is 5 s if there is none.
  InitState();
}

// ------------------------------------------------------------ streams

void CCSLink::AppendOutgoing(const uint8_t* bytes, uint32_t n) {
  AppendWaiting(m_OutgoingStream, m_OutgoingRead, m_OutgoingEnd, bytes, n);
}

// The failure is sticky: bytes waiting to be read are dropped, AppendReceived ignores later ones,
// and the next Update that gets to its end returns false. The message is logged once.
void CCSLink::FailStream() {
  if (!m_Failed) NetLogLine("ERROR: stream from " + AddressToString(m_PeerAddress) + " broken, the link ends");
  m_Failed = true;
  m_IncomingRead = m_IncomingEnd = 0;
}

void CCSLink::AppendReceived(const uint8_t* bytes, uint32_t n) {
  if (m_Failed) return;
  AppendWaiting(m_IncomingStream, m_IncomingRead, m_IncomingEnd, bytes, n);
}

// The span points into the stream's buffer, so it holds only until the next AppendOutgoing, which
// may move the bytes or grow the buffer.
std::span<const uint8_t> CCSLink::PeekOutgoing() const {
  return {m_OutgoingStream.GetData() + m_OutgoingRead, m_OutgoingEnd - m_OutgoingRead};
}

void CCSLink::DropOutgoing(uint32_t n) {
  m_OutgoingRead += std::min(n, GetOutgoingWaiting());
  if (m_OutgoingRead == m_OutgoingEnd) m_OutgoingRead = m_OutgoingEnd = 0;
}

std::span<const uint8_t> CCSLink::PeekReceived() const {
  return {m_IncomingStream.GetData() + m_IncomingRead, m_IncomingEnd - m_IncomingRead};
}

void CCSLink::DropReceived(uint32_t n) {
  // Dropping more than is waiting empties the buffer instead of moving the read position past the
  // end.
  m_IncomingRead += std::min(n, GetIncomingWaiting());
  if (m_IncomingRead == m_IncomingEnd) m_IncomingRead = m_IncomingEnd = 0;
}

// Returns bytes to the front of the incoming stream so that the next PeekReceived sees them first.
// They must go back before anything else is read, or the order of the stream changes.
void CCSLink::PutBackReceived(const uint8_t* bytes, uint32_t n) {
  if (n == 0) return;
  // Bytes already consumed leave a gap before the read position. If it is large enough nothing has
  // to move; after a full drain the position is 0 and the slower path below is taken.
  if (n <= m_IncomingRead) {
    m_IncomingRead -= n;
    std::memcpy(m_IncomingStream.GetData() + m_IncomingRead, bytes, n);
    return;
  }
  const uint32_t waiting = GetIncomingWaiting();
  uint8_t* data = Room(m_IncomingStream, size_t(waiting) + n);
  std::memmove(data + n, data + m_IncomingRead, waiting);
  std::memcpy(data, bytes, n);
  m_IncomingRead = 0;
  m_IncomingEnd = waiting + n;
}

// ------------------------------------------------------------ step

bool CCSLink::Update(double dt) {
  CCurrentScope<CCSLink> current(g_pCurrentLink, this);
  // Holds the link while packets are built, so that it can be dropped by its owner in the meantime
  // and IsDead can still be asked.
  CPtr<CCSLink> keep(this);
  m_IdleTime += static_cast<float>(dt);
  m_Clock += dt;
  const float cap = m_pEndpoint ? float(m_pEndpoint->m_RetransmissionCap) : 5.0f;

  // The timeout is the mean round trip plus three standard deviations, the variance being the
  // difference of mean square and squared mean. fabs guards the root against a slightly negative
  // variance from rounding.
  float rto = m_RoundTripMean + 3.0f * std::sqrt(std::fabs(m_RoundTripMean * m_RoundTripMean - m_RoundTripMeanSquare));
  rto = std::min(std::max(rto, 0.1f), cap);

  // Packets are appended in the order they are sent, so the oldest is in front and the loop can
  // stop at the first one still within its time.
  while (!m_InFlight.empty() && m_Clock - m_InFlight.front().sendTime > rto) {
    OnPacketLost(m_InFlight.front());
    m_InFlight.front().lost = true;
    m_InFlight.front().lostTime = m_Clock;
    m_Lost.splice(m_Lost.end(), m_InFlight, m_InFlight.begin());
  }
  // A lost packet is kept for late acknowledgements as long again.
  while (!m_Lost.empty() && m_Clock - m_Lost.front().lostTime > cap) FreePacket(m_Lost, m_Lost.begin());

  // Pacing: one datagram per interval, more while data waits; a link with
  // nothing to say still sends one per interval with its acknowledgements.
  // After a long step the link catches up on the whole step's budget; the
  // session clock counts no gap above 5 s, so a burst stays bounded.
  m_SendBudget += static_cast<float>(dt);
  while (m_SendInterval > 0 && m_SendBudget > m_SendInterval) {
    m_SendBudget -= m_SendInterval;
    const bool all = BuildPacket(m_PacketLimit);
    if (IsDead()) return false;
    if (all && m_OutgoingChunks.empty() && GetOutgoingWaiting() == 0) break;
  }
  // No burst builds up: the leftover budget is drained below one interval.
  if (m_SendInterval > 0 && m_SendBudget > m_SendInterval) {
    // Takes off whole intervals at once: with 0.35 s left and an interval of 0.1 s it removes
    // ceil(2.5) = 3 of them and leaves 0.05 s. The loop after it catches what float rounding
    // leaves over.
    m_SendBudget -= m_SendInterval * std::ceil(m_SendBudget / m_SendInterval - 1.0f);
    while (m_SendBudget > m_SendInterval) m_SendBudget -= m_SendInterval;
  }

  const float turnover = m_pEndpoint ? float(m_pEndpoint->m_TurnoverPeriod) : 75.0f;
  m_GenerationTimer += static_cast<float>(dt);
  if (m_GenerationTimer > turnover) {
    m_GenerationTimer = 0;
    // Only now may the numbers be given to new objects. Reusing one at once could let a delayed
    // datagram about the old object be taken for the new one. A type that had run out can assign
    // numbers again, and may log again if it runs out once more.
    for (auto [number, typeId] : m_NumberGenerations.front()) {
      m_NumberPools[typeId].free.push_back(number);
      m_NumberPools[typeId].exhausted = false;
    }
    m_NumberGenerations.pop_front();
    m_NumberGenerations.emplace_back();
  }

  const float idleTimeout = m_pEndpoint ? float(m_pEndpoint->m_IdleTimeout) : 60.0f;
  // False once the stream has failed, the peer has been silent for the timeout, or more than the
  // allowed bytes pile up in either direction.
  return !m_Failed && m_IdleTime < idleTimeout && GetOutgoingWaiting() <= kMaxWaitingBytes &&
         GetIncomingWaiting() <= kMaxWaitingBytes;
}

// ------------------------------------------------------------ sending

CCSLink::SSentPacket& CCSLink::NewPacket(std::list<SSentPacket>& into) {
  // Spent packets are reused by moving their list nodes, which keeps references to other packets
  // valid and avoids allocating for each datagram.
  if (m_FreePackets.empty()) return into.emplace_back();
  into.splice(into.end(), m_FreePackets, m_FreePackets.begin());
  SSentPacket& p = into.back();
  p.entries.clear();
  p.lost = false;
  return p;
}

void CCSLink::FreePacket(std::list<SSentPacket>& from, std::list<SSentPacket>::iterator it) {
  // Clearing the entries here, not on reuse, lets go of the published entries as soon as the
  // packet is settled.
  it->entries.clear();
  m_FreePackets.splice(m_FreePackets.end(), from, it);
}

// Returns true only if every pending entry that could go did go and the datagram was sent. False
// makes Update try another datagram while its budget lasts.
bool CCSLink::BuildPacket(int limit) {
  CCurrentScope<CCSLink> current(g_pCurrentLink, this);
  CCSBase* endpoint = m_pEndpoint;
  if (!endpoint) return false;
  SyncPublished();
  if (IsDead()) return false;

  // The room beyond the limit lets an entry be written in full before its size is checked; one
  // that runs over is rewound.
  CLinkWriter w(endpoint->m_SendStream, size_t(limit) + 1024);
  w.U8(LINK_UPDATE);
  const uint16_t sequence = m_OutgoingSequence;
  w.U16(sequence);
  // Sequence 0 is never sent: a peer that heard nothing acknowledges 0.
  if (++m_OutgoingSequence == 0) m_OutgoingSequence = 1;
  WriteAcks(w);

  SSentPacket& packet = NewPacket(m_InFlight);
  packet.sendTime = m_Clock;
  packet.sequence = sequence;
  // A lost chunk waiting to go again comes back whole, whatever limit is given; the limit only
  // bounds new bytes.
  PrepareChunk(limit - 16, packet.chunk);
  w.U16(packet.chunk.offset);
  w.U8(packet.chunk.length);
  w.Bytes(packet.chunk.data, packet.chunk.length);

  // The number of entries is known only at the end, so a zero is written here and patched before
  // the datagram is closed.
  const size_t countAt = w.GetPosition();
  w.U8(0);
  int count = 0;
  bool all = true;
  // Higher priorities go first, and once an entry does not fit, lower ones wait for the next
  // datagram even if they are smaller.
  for (int priority = 10; priority >= 0 && all; --priority) {
    auto& list = m_PriorityLists[priority];
    for (auto it = list.begin(); it != list.end();) {
      CActiveObject& entry = *it->second;
      CDObject* object = entry.m_Object;
      bool removal = false;
      if (IsLinkObjectAlive(object)) {
        // An entry is passed over when its current change has been sent already or when no number
        // is free for it. The number is assigned just before the first send, so objects that die
        // earlier never use one up.
        if (static_cast<uint32_t>(object->m_ChangeNumber) == entry.m_SentChange ||
            !(entry.m_Number || AssignNumber(entry))) {
          ++it;
          continue;
        }
      } else {
        if (entry.m_Number == 0) {
          // It never reached the peer: it simply goes.
          if (object) m_PublishedByObject.erase(object);
          it = list.erase(it);
          continue;
        }
        if (entry.m_Object) {
          m_PublishedByObject.erase(object);
          entry.m_Object = nullptr;
          entry.m_SentChange = 0;
        }
        // For an entry without an object, nonzero means that its removal is on the way. It stays
        // in the list until the acknowledgement comes, and a loss sets it back to 0.
        if (entry.m_SentChange != 0) {
          ++it;
          continue;
        }
        removal = true;
      }
      // The count is a single byte, so a datagram carries at most 255 entries.
      if (count == 255) {
        all = false;
        break;
      }
      const CBitStream::SMark mark = w.Mark();
      const size_t before = w.GetPosition();
      w.Bit(!removal);
      w.U8(entry.m_TypeId);
      w.U16(entry.m_Number);
      // WriteObjectRef sets this from inside object->Write, so it has to be cleared before each
      // entry.
      m_ReferenceHeldBack = false;
      if (!removal) object->Write(w);
      if (m_ReferenceHeldBack) {
        // It names an object that has no number yet: both wait for numbers.
        w.Rewind(mark);
        ++it;
        continue;
      }
      // The limit does not count the leading message byte, hence the 1; kUpdateHeader leaves it
      // out as well. With a limit of 1000, an entry of 988 bytes waits for a later datagram, while
      // one of 989 is skipped because 989 + 12 is over.
      if (w.GetPosition() - 1 > size_t(limit)) {
        const size_t size = w.GetPosition() - before;
        w.Rewind(mark);
        if (size + kUpdateHeader > size_t(limit)) {
          // It would not fit an empty datagram either: it waits for its next change.
          NetLogLine("SKIP object of type " + std::to_string(entry.m_TypeId) + " too big to send (" +
                     std::to_string(size) + " bytes)");
          entry.m_SentChange = static_cast<uint32_t>(object->m_ChangeNumber);
          ++it;
          continue;
        }
        all = false;
        break;
      }
      ++count;
      if (removal) {
        packet.entries.push_back({2, 0, &entry});
        // Any nonzero value would do here; it only marks the removal as sent.
        entry.m_SentChange = 1;
      } else {
        const uint32_t change = static_cast<uint32_t>(object->m_ChangeNumber);
        packet.entries.push_back({0, change, &entry});
        entry.m_SentChange = change;
      }
      ++it;
    }
  }
  w.Patch(countAt, static_cast<uint8_t>(count));
  w.Close();

  if (!endpoint->GetSocket().SendTo(m_PeerAddress, endpoint->m_SendStream)) {
    // A failed send is treated as an immediate loss, so its chunk and entries are pending again.
    // The packet was appended last, so it is the one freed.
    OnPacketLost(packet);
    FreePacket(m_InFlight, std::prev(m_InFlight.end()));
    return false;
  }
  return all;
}

// Acknowledges the newest update and, in the mask, the 32 before it: bit 0 stands for the newest
// minus 1. With 100 newest and 99 and 97 received, the mask is 5.
void CCSLink::WriteAcks(CLinkWriter& w) {
  w.U16(static_cast<uint16_t>(m_NewestReceived));
  uint32_t mask = 0;
  for (int32_t s : m_Received) {
    const int64_t i = int64_t(m_NewestReceived) - s;
    if (i >= 1 && i <= 32) mask |= 1u << (i - 1);
  }
  w.U32(mask);
  std::erase_if(m_Received, [this](int32_t s) { return int64_t(s) < int64_t(m_NewestReceived) - 32; });
}

// Picks the chunk for the next datagram: the oldest lost one if there is any, otherwise new bytes.
// An empty chunk is a valid result and is sent with length 0.
void CCSLink::PrepareChunk(int limit, SStreamChunk& chunk) {
  // Lost chunks the peer has had meanwhile (through a late acknowledgement)
  // need not go again.
  for (auto it = m_OutgoingChunks.begin(); it != m_OutgoingChunks.end();) {
    auto next = std::next(it);
    if (IsChunkAcked(*it)) m_FreeChunks.splice(m_FreeChunks.end(), m_OutgoingChunks, it);
    it = next;
  }
  if (!m_OutgoingChunks.empty()) {
    auto oldest = m_OutgoingChunks.begin();
    // The oldest goes first because the peer cannot pass on later bytes until that gap is closed.
    // The signed 16-bit difference keeps the order across the wrap: 65500 - 10 becomes -46, so
    // 65500 is older than 10.
    for (auto it = std::next(oldest); it != m_OutgoingChunks.end(); ++it)
      if (static_cast<int16_t>(static_cast<uint16_t>(it->offset - oldest->offset)) < 0) oldest = it;
    chunk = *oldest;
    m_FreeChunks.splice(m_FreeChunks.end(), m_OutgoingChunks, oldest);
    return;
  }
  chunk.offset = m_OutgoingOffset;
  chunk.length = 0;
  // New bytes stop when a full chunk of 255 might not fit the window any more. Without this, two
  // unacknowledged bytes could share a slot in m_AckedBytes.
  if (uint32_t(static_cast<uint16_t>(m_OutgoingOffset - m_UnackedOffset)) + 255 > kStreamWindow) return;
  const uint32_t n = std::min<uint32_t>(std::min(limit, 255), GetOutgoingWaiting());
  if (n == 0) return;
  std::memcpy(chunk.data, m_OutgoingStream.GetData() + m_OutgoingRead, n);
  m_OutgoingRead += n;
  if (m_OutgoingRead == m_OutgoingEnd) m_OutgoingRead = m_OutgoingEnd = 0;
  m_OutgoingOffset = static_cast<uint16_t>(m_OutgoingOffset + n);
  chunk.length = static_cast<uint8_t>(n);
}

// Testing the first byte is enough, since a chunk is resent with the same offset and length and so
// is acknowledged as a whole.
bool CCSLink::IsChunkAcked(const SStreamChunk& chunk) const {
  const uint16_t d = static_cast<uint16_t>(chunk.offset - m_UnackedOffset);
  if (d >= kStreamWindow) return true;  // behind the oldest unacknowledged byte
  const uint32_t bit = chunk.offset & kWindowMask;
  return (m_AckedBytes[bit / 64] >> (bit % 64)) & 1;
}

// Chunks may be acknowledged out of order. With the oldest unacknowledged byte at 1000, an
// acknowledgement for 1200 to 1299 only sets bits; one for 1000 to 1199 then moves m_UnackedOffset
// to 1300 in one go.
void CCSLink::MarkChunkAcked(uint16_t offset, uint8_t length) {
  const uint16_t d = static_cast<uint16_t>(offset - m_UnackedOffset);
  const uint16_t pending = static_cast<uint16_t>(m_OutgoingOffset - m_UnackedOffset);
  // Ranges not wholly between the oldest unacknowledged byte and the last one sent are ignored,
  // such as a second acknowledgement of a chunk that went twice.
  if (d >= pending || uint32_t(d) + length > pending) return;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t bit = (offset + i) & kWindowMask;
    m_AckedBytes[bit / 64] |= uint64_t(1) << (bit % 64);
  }
  while (m_UnackedOffset != m_OutgoingOffset) {
    const uint32_t bit = m_UnackedOffset & kWindowMask;
    if (!((m_AckedBytes[bit / 64] >> (bit % 64)) & 1)) break;
    // The bit is cleared as the offset passes, because the same slot serves a new byte one window
    // later.
    m_AckedBytes[bit / 64] &= ~(uint64_t(1) << (bit % 64));
    ++m_UnackedOffset;
  }
}

// ------------------------------------------------------------ published set

void CCSLink::SyncPublished() {
  if (!m_pEndpoint) return;
  m_Collected.clear();
  m_pEndpoint->CollectObjects(m_Collected);
  // The same list as at the last walk changes nothing: a file's 65535 parts
  // are not looked up again for every datagram. The last list holds its
  // objects, so an address in it is never another object's.
  if (m_Collected.size() == m_LastCollected.size() &&
      std::equal(m_Collected.begin(), m_Collected.end(), m_LastCollected.begin(),
                 [](const std::pair<CDObject*, int>& a, const std::pair<CPtr<CDObject>, int>& b) {
                   return a.first == b.first.Get() && a.second == b.second;
                 }))
    return;
  ++m_SetWalks;
  // Each walk has its own stamp. Entries found in the collected list, and new ones from
  // AddActiveObject, carry it; whatever still has an older stamp in the second loop is no longer
  // published.
  ++m_SyncStamp;
  for (auto [object, priority] : m_Collected) {
    if (!object) continue;
    auto it = m_PublishedByObject.find(object);
    if (it != m_PublishedByObject.end()) {
      // Already published: a new priority is not taken.
      it->second->m_SyncStamp = m_SyncStamp;
      continue;
    }
    if (IsLinkObjectAlive(object)) AddActiveObject(object, priority);
  }
  for (auto it = m_PublishedByObject.begin(); it != m_PublishedByObject.end();) {
    if (it->second->m_SyncStamp == m_SyncStamp) {
      ++it;
      continue;
    }
    // Holds the entry past its erasure from the map, since RemoveActiveObject still uses it.
    CPtr<CActiveObject> entry = it->second;
    it = m_PublishedByObject.erase(it);
    RemoveActiveObject(entry);
  }
  m_LastCollected.assign(m_Collected.begin(), m_Collected.end());
}

// Enters the object in both the map by object and the list of its priority, still without a
// number. Priorities outside 0 to 10 are clamped, as they index the lists.
void CCSLink::AddActiveObject(CDObject* object, int priority) {
  const int typeId = m_pEndpoint->GetTypeId(*object);
  if (typeId < 0) return;  // a class without a type id is never published
  CActiveObject* entry = new CActiveObject;
  entry->m_TypeId = static_cast<uint8_t>(typeId);
  entry->m_Object = object;
  entry->m_Priority = static_cast<uint8_t>(std::clamp(priority, 0, 10));
  entry->m_Serial = m_NextSerial++;
  entry->m_SyncStamp = m_SyncStamp;
  m_PublishedByObject[object] = entry;
  m_PriorityLists[entry->m_Priority][entry->m_Serial] = entry;
}

// A numbered entry stays in its list without an object, so that BuildPacket sends the removal
// until it is acknowledged. One without a number is unknown to the peer and goes at once.
void CCSLink::RemoveActiveObject(CActiveObject* entry) {
  if (entry->m_Number) {
    entry->m_Object = nullptr;
    entry->m_SentChange = 0;  // its removal goes out
  } else {
    m_PriorityLists[entry->m_Priority].erase(entry->m_Serial);
  }
}

// Takes a released number if there is one and otherwise counts up from 1 to 65535. Returns false
// when both sources are used up, and the caller tries again at a later datagram.
bool CCSLink::AssignNumber(CActiveObject& entry) {
  SNumberPool& pool = m_NumberPools[entry.m_TypeId];
  uint16_t number;
  if (!pool.free.empty()) {
    number = pool.free.back();
    pool.free.pop_back();
  } else {
    if (pool.last == 65535) {
      // Never wrap to 0, the null reference: new objects of the type wait
      // until released numbers come back with a turnover.
      if (!pool.exhausted)
        NetLogLine("WARNING: out of object numbers for type " + std::to_string(entry.m_TypeId) + " on link to " +
                   AddressToString(m_PeerAddress) + ", new objects wait");
      pool.exhausted = true;
      return false;
    }
    number = ++pool.last;
  }
  entry.m_Number = number;
  m_PublishedByNumber[RemoteKey(entry.m_TypeId, number)] = &entry;
  return true;
}

// Call this only once the peer has acknowledged the removal. References to the number resolve to
// null from here on, but it is not free until its generation comes to the front.
void CCSLink::ReleaseNumber(CActiveObject& entry) {
  m_PublishedByNumber.erase(RemoteKey(entry.m_TypeId, entry.m_Number));
  m_NumberGenerations.back().emplace_back(entry.m_Number, entry.m_TypeId);
}

// ------------------------------------------------------------ acknowledgements

void CCSLink::ReadAcks(CLinkReader& r) {
  const uint16_t a = r.U16();
  const uint32_t m = r.U32();
  // The signed distance from the last acknowledged number allows for the wrap: from 65535 to 2 it
  // is 3, and an acknowledgement that arrives late gives a negative one.
  int d = static_cast<uint16_t>(a - m_LastAcknowledged);
  if (d > 32768) d -= 65536;
  // The window moves so that its bits line up with the new number. From 100 to 103 the shift by d
  // places 100 itself at bit 2, as 103 - 3. Distances past the 32 bits give 0, since a shift that
  // wide is undefined.
  if (d > 0)
    m_AckWindow = d - 1 >= 32 ? 0 : ((m_AckWindow << 1) | 1) << (d - 1);
  else
    m_AckWindow = -d >= 32 ? 0 : m_AckWindow >> -d;
  // Only bits not seen before are looked up. Each number is normally repeated in the masks of many
  // datagrams, and every lookup that finds nothing walks both lists.
  const uint32_t fresh = m & ~m_AckWindow;
  m_AckWindow |= m;
  m_LastAcknowledged = a;
  Acknowledge(a);
  for (int i = 1; i <= 32; ++i)
    if ((fresh >> (i - 1)) & 1) Acknowledge(static_cast<uint16_t>(a - i));
}

// Settles one packet and frees it. Numbers that are no longer in either list, or that were never
// sent, are ignored.
void CCSLink::Acknowledge(uint16_t sequence) {
  // Recent packets are acknowledged most: search from the newest.
  for (std::list<SSentPacket>* list : {&m_InFlight, &m_Lost}) {
    for (auto it = list->end(); it != list->begin();) {
      --it;
      if (it->sequence != sequence) continue;
      OnPacketAcked(*it);
      FreePacket(*list, it);
      return;
    }
  }
}

void CCSLink::OnPacketAcked(SSentPacket& packet) {
  const double d = m_Clock - packet.sendTime;
  // Moving averages with a weight of 0.07 for the new sample. From a mean of 5 s, a trip of 0.1 s
  // gives 4.657 and a mean square of 23.25, so the timeout is still held at a cap of 5. Late
  // acknowledgements count too, which lengthens a timeout that was too short.
  m_RoundTripMean = static_cast<float>(0.93 * m_RoundTripMean + 0.07 * d);
  m_RoundTripMeanSquare = static_cast<float>(0.93 * m_RoundTripMeanSquare + 0.07 * d * d);
  for (SSentEntry& e : packet.entries) {
    if (e.kind != 2) continue;
    CActiveObject& entry = *e.entry;
    auto& list = m_PriorityLists[entry.m_Priority];
    auto it = list.find(entry.m_Serial);
    // A removal that was resent can be acknowledged twice. The second time the entry is gone from
    // its list, and without this check its number would be released twice and given to two
    // objects.
    if (it == list.end() || it->second.Get() != &entry) continue;
    ReleaseNumber(entry);
    list.erase(it);
  }
  if (packet.chunk.length) MarkChunkAcked(packet.chunk.offset, packet.chunk.length);
}

void CCSLink::OnPacketLost(SSentPacket& packet) {
  for (SSentEntry& e : packet.entries) {
    // If change 7 was sent and then change 8, the loss of the packet with 7 does nothing, because
    // m_SentChange is 8 by then. A lost removal always has to go again.
    if (e.kind == 2)
      e.entry->m_SentChange = 0;
    else if (e.entry->m_SentChange == e.change)
      e.entry->m_SentChange = 0;  // only while it is the current one
  }
  if (packet.chunk.length == 0) return;
  if (m_FreeChunks.empty())
    m_OutgoingChunks.push_back(packet.chunk);
  else {
    m_OutgoingChunks.splice(m_OutgoingChunks.end(), m_FreeChunks, m_FreeChunks.begin());
    m_OutgoingChunks.back() = packet.chunk;
  }
}

// ------------------------------------------------------------ receiving

bool CCSLink::ProcessUpdate(CLinkReader& r) {
  CCurrentScope<CCSLink> current(g_pCurrentLink, this);
  CPtr<CCSLink> keep(this);
  // Any update from the peer shows it is there, a repeat or a late one too:
  // a peer whose datagrams the network repeats is not idle.
  m_IdleTime = 0;
  const uint16_t s = r.U16();
  // Widens the 16-bit number to the value nearest the newest one. With 65530 newest in the first
  // epoch, a 5 looks 65525 behind and so opens the next epoch; a late 65531 then looks 65526 ahead
  // and is put back into the previous one.
  int32_t e = m_SequenceEpoch + s;
  if (m_NewestReceived == 0) m_NewestReceived = e;
  const int64_t d = int64_t(e) - m_NewestReceived;
  if (d > 32768) {
    e -= 65536;
  } else if (d < -32768) {
    if (m_SequenceEpoch > INT32_MAX - 3 * 65536) return false;  // cannot go on counting
    m_SequenceEpoch += 65536;
    e += 65536;
  }
  // A repeated or outdated update is no error: nothing more of it is read and the link goes on.
  if (!AcceptUpdate(e)) return true;
  ReadAcks(r);

  SStreamChunk chunk;
  chunk.offset = r.U16();
  chunk.length = r.U8();
  r.Bytes(chunk.data, chunk.length);
  if (!QueueIncoming(chunk)) return false;

  const int count = r.U8();
  // References in the entries are read as of this update.
  m_ReadingVersion = e;
  // Sets the version back to 0 on every way out, including the exceptions thrown while references
  // are read.
  struct SReading {
    int32_t& version;
    ~SReading() { version = 0; }
  } reading{m_ReadingVersion};
  for (int i = 0; i < count; ++i) {
    if (!ReadObjectEntry(r, e)) return false;
    if (IsDead()) return true;  // a handler removed this link
  }
  return true;
}

bool CCSLink::AcceptUpdate(int32_t e) {
  // The oldest update accepted is 32 behind the newest, as far back as the acknowledgement mask
  // reaches. With 100 newest, 68 is still taken and 67 is not; beyond that, repeats could no
  // longer be told apart.
  if (int64_t(e) + 32 < m_NewestReceived) {
    NetLogLine("SKIP too old update, dif=" + std::to_string(int64_t(m_NewestReceived) - e));
    return false;
  }
  m_NewestReceived = std::max(m_NewestReceived, e);
  if (std::find(m_Received.begin(), m_Received.end(), e) != m_Received.end()) {
    NetLogLine("DUPLICATE update received from " + AddressToString(m_PeerAddress));
    return false;
  }
  m_Received.push_back(e);
  std::erase_if(m_Received, [this](int32_t s) { return int64_t(s) < int64_t(m_NewestReceived) - 32; });
  return true;
}

// Takes a chunk at any place within the window and passes bytes on only in order. Returns false
// when too much is queued ahead, which makes ProcessUpdate fail.
bool CCSLink::QueueIncoming(const SStreamChunk& chunk) {
  if (chunk.length == 0) return true;
  const uint16_t d = static_cast<uint16_t>(chunk.offset - m_IncomingOffset);
  if (d > kStreamWindow) return true;  // already received
  if (uint32_t(d) + chunk.length > kStreamWindow) {
    NetLogLine("SKIP stream chunk beyond the window from " + AddressToString(m_PeerAddress));
    return true;
  }
  const uint32_t start = chunk.offset & kWindowMask;
  if (m_IncomingStarts[start]) return true;  // the same chunk is already queued
  // The direct path needs an empty ring. If chunks are waiting, this one goes through the ring
  // too, so that AssembleIncoming joins them: with 600 to 649 queued, the arrival of 500 to 599
  // releases all 150 bytes.
  if (d == 0 && m_IncomingQueuedBytes == 0) {
    // In order: straight into the stream.
    AppendReceived(chunk.data, chunk.length);
    m_IncomingOffset = static_cast<uint16_t>(m_IncomingOffset + chunk.length);
    return true;
  }
  if (m_IncomingQueuedBytes + chunk.length > kStreamWindow) {
    NetLogLine("ERROR: too many stream bytes ahead from " + AddressToString(m_PeerAddress));
    return false;
  }
  for (uint32_t i = 0; i < chunk.length; ++i) m_IncomingRing[(start + i) & kWindowMask] = chunk.data[i];
  m_IncomingStarts[start] = chunk.length;
  m_IncomingQueuedBytes += chunk.length;
  AssembleIncoming();
  return true;
}

void CCSLink::AssembleIncoming() {
  for (;;) {
    const uint32_t start = m_IncomingOffset & kWindowMask;
    const uint32_t length = m_IncomingStarts[start];
    if (length == 0) return;
    // A chunk may run over the end of the ring; its rest then lies at the front and is appended
    // second.
    const uint32_t first = std::min(length, kStreamWindow - start);
    AppendReceived(&m_IncomingRing[start], first);
    if (first < length) AppendReceived(&m_IncomingRing[0], length - first);
    // Chunks starting inside the bytes just taken are behind the offset now.
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t& s = m_IncomingStarts[(start + i) & kWindowMask];
      m_IncomingQueuedBytes -= s;
      // Clearing the starts matters for the next round as well: a length left behind would look
      // like a queued chunk when the window comes back to this slot.
      s = 0;
    }
    m_IncomingOffset = static_cast<uint16_t>(m_IncomingOffset + length);
  }
}

CDObject* CCSLink::CreateRemoteObject(uint8_t typeId) {
  return m_pEndpoint ? m_pEndpoint->CreateObject(typeId) : nullptr;
}

// The events are 0 for an object whose first data has come, 1 for a later change and 2 for its
// removal.
void CCSLink::RunHandlers(int event, uint8_t typeId, CDObject& object) {
  if (m_pEndpoint) m_pEndpoint->RunHandlers(event, typeId, object);
}

// Applies one entry, using the number of the update that brought it as the object's version, so
// that updates arriving out of order cannot undo newer ones. A removal has no data after its
// header.
bool CCSLink::ReadObjectEntry(CLinkReader& r, int32_t version) {
  const bool exists = r.Bit();
  const uint8_t typeId = r.U8();
  const uint16_t number = r.U16();
  if (!m_pEndpoint || number == 0 || !m_pEndpoint->IsRemoteTypeAllowed(typeId)) {
    NetLogLine("ERROR: entry of type " + std::to_string(typeId) + " number " + std::to_string(number) +
               " refused from " + AddressToString(m_PeerAddress));
    return false;
  }
  const uint32_t key = RemoteKey(typeId, number);
  auto it = m_RemoteObjects.find(key);

  if (!exists) {
    if (it == m_RemoteObjects.end()) {
      if (m_RemoteObjects.size() >= kMaxRemoteObjects) return false;
      // A tombstone: a later stale update will not revive it.
      m_RemoteObjects[key].version = version;
      return true;
    }
    SRemoteObject& remote = it->second;
    if (remote.version >= version) {
      NetLogLine("SKIP remove, newer version of object is already here");
      return true;
    }
    // Version 0 marks an object made only because a reference named it before its data came. This
    // has to be read before the version is overwritten.
    const bool appeared = remote.version != 0;
    remote.version = version;
    // Object and map entry are taken out before the handler runs, so the handler finds the object
    // already gone. The record itself stays, with the version of the removal.
    CObj<CDObject> gone = std::move(remote.object);
    if (gone) {
      m_RemoteByObject.erase(gone.Get());
      // An object that never had its data never appeared either.
      if (appeared) RunHandlers(2, typeId, *gone);
    }
    return true;
  }

  if (it != m_RemoteObjects.end() && it->second.version >= version) {
    NetLogLine("SKIP update, newer version of object is already here");
    // The data of an outdated entry still has to be read to reach the next one, and only an object
    // of the type knows how long it is. This one is thrown away.
    CObj<CDObject> skip = CreateRemoteObject(typeId);
    if (!skip) return false;
    skip->Read(r);
    return true;
  }
  if (it == m_RemoteObjects.end()) {
    if (m_RemoteObjects.size() >= kMaxRemoteObjects) {
      NetLogLine("ERROR: too many objects from " + AddressToString(m_PeerAddress));
      return false;
    }
    it = m_RemoteObjects.emplace(key, SRemoteObject()).first;
  }
  SRemoteObject& remote = it->second;
  // No object means a new number or one whose removal was received. In the second case the version
  // goes back to 0, so the handlers see an appearance and not a change.
  if (!remote.object) {
    CDObject* made = CreateRemoteObject(typeId);
    if (!made) return false;
    remote.object = made;
    remote.version = 0;
    m_RemoteByObject[made] = key;
  }
  // Holds the object while it is read and handled. A handler may clear the remote map, so the
  // record must not be used after RunHandlers; its version is set before.
  CPtr<CDObject> object = remote.object.Get();
  object->Read(r);
  const bool changed = remote.version != 0;
  remote.version = version;
  RunHandlers(changed ? 1 : 0, typeId, *object);
  return true;
}

// ------------------------------------------------------------ references

void CCSLink::WriteObjectRef(CLinkWriter& w, CDObject* object) {
  // An object of this side is written with a false bit, one of the peer's with true, which tells
  // the reader to look among its own. A published object gets its number here if need be, so a
  // reference can arrive before the object's data.
  if (IsLinkObjectAlive(object)) {
    auto published = m_PublishedByObject.find(object);
    if (published != m_PublishedByObject.end()) {
      CActiveObject& entry = *published->second;
      if (entry.m_Number || AssignNumber(entry)) {
        w.Bit(false);
        w.U8(entry.m_TypeId);
        w.U16(entry.m_Number);
        return;
      }
      m_ReferenceHeldBack = true;
    }
    auto remote = m_RemoteByObject.find(object);
    if (remote != m_RemoteByObject.end()) {
      w.Bit(true);
      w.U8(static_cast<uint8_t>(remote->second >> 16));
      w.U16(static_cast<uint16_t>(remote->second));
      return;
    }
  }
  // Number 0 is the null reference, used for dead objects and for those neither published here nor
  // received from the peer.
  w.Bit(false);
  w.U8(0);
  w.U16(0);
}

CDObject* CCSLink::ReadObjectRef(CLinkReader& r, uint8_t expectedType) {
  const bool readersOwn = r.Bit();
  const uint8_t typeId = r.U8();
  const uint16_t number = r.U16();
  // Null is recognised before the type is compared, because it is written with type 0 whatever
  // type is expected.
  if (number == 0) return nullptr;
  if (typeId != expectedType) throw SFileIOError("reference of a wrong type");
  const uint32_t key = RemoteKey(typeId, number);
  if (readersOwn) {
    auto it = m_PublishedByNumber.find(key);
    // The object may have been removed here while the reference was on its way; that is normal and
    // reads as null.
    if (it == m_PublishedByNumber.end() || !IsLinkObjectAlive(it->second->m_Object)) return nullptr;
    return it->second->m_Object;
  }
  if (!m_pEndpoint || !m_pEndpoint->IsRemoteTypeAllowed(typeId)) throw SFileIOError("reference to a foreign type");
  auto it = m_RemoteObjects.find(key);
  // A reference read in an update older than the object's removal names the
  // removed object: it stays removed, or an empty copy would wait for data
  // and a removal the peer sent already. A newer one names the object that
  // took its number when it came back.
  if (it != m_RemoteObjects.end() && (it->second.object || it->second.version >= m_ReadingVersion))
    return it->second.object;
  if (it == m_RemoteObjects.end() && m_RemoteObjects.size() >= kMaxRemoteObjects)
    throw SFileIOError("too many objects");
  // The reference has come before the object's own data. An empty object takes its place, and
  // ReadObjectEntry later fills this same one, so the pointers handed out here stay right.
  CDObject* made = CreateRemoteObject(typeId);
  if (!made) throw SFileIOError("reference to a type without factory");
  SRemoteObject& remote = m_RemoteObjects[key];
  remote.object = made;
  remote.version = 0;
  m_RemoteByObject[made] = key;
  return made;
}

// Removes every object of the peer and tells the handlers about those that had appeared. Objects
// known only from references go without an event, as in ReadObjectEntry.
void CCSLink::ReleaseRemoteObjects() {
  CCurrentScope<CCSLink> current(g_pCurrentLink, this);
  CPtr<CCSLink> keep(this);
  // Taken out first, so that handlers never see the maps half walked.
  struct SGone {
    uint32_t key;
    bool appeared;
    CObj<CDObject> object;
  };
  std::vector<SGone> gone;
  for (auto& [key, remote] : m_RemoteObjects)
    if (remote.object) gone.push_back({key, remote.version != 0, std::move(remote.object)});
  m_RemoteObjects.clear();
  m_RemoteByObject.clear();
  // Sorting by key gives the handlers a fixed order, by type and then by number, that does not
  // depend on how the map is walked.
  std::sort(gone.begin(), gone.end(), [](const SGone& a, const SGone& b) { return a.key < b.key; });
  for (SGone& g : gone)
    if (g.appeared) RunHandlers(2, static_cast<uint8_t>(g.key >> 16), *g.object);
}
