#pragma once
// One endpoint's link to one peer: over the update datagrams it carries a
// reliable ordered byte stream each way, replicates the objects this side
// publishes to the peer, and keeps local copies of the peer's published
// objects. Sequencing, acknowledgement by a 32-packet window, round-trip
// estimation, loss detection, resend and rate pacing serve all three.
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "foundation/ChatLinkStreams.h"
#include "foundation/DataStream.h"
#include "net/DObject.h"
#include "net/NetAddress.h"

class CCSBase;
class CCSLink;
class CLinkReader;
class CLinkWriter;

// The endpoint whose step runs and the link whose datagram is read or built.
// Both are set around those operations and put back to what they were after.
extern CCSBase* g_pCurrentEndpoint;
extern CCSLink* g_pCurrentLink;

template <class T>
class CCurrentScope {
 public:
  CCurrentScope(T*& global, T* value) : m_Global(global), m_Previous(global) { global = value; }
  ~CCurrentScope() { m_Global = m_Previous; }
  CCurrentScope(const CCurrentScope&) = delete;
  CCurrentScope& operator=(const CCurrentScope&) = delete;

 private:
  T*& m_Global;
  T* m_Previous;
};

class CCSLink : public IChatLinkStreams {
 public:
  // Payload of one update datagram after the kind byte.
  static constexpr int kPacketLimit = 220;
  // A new chunk never reaches past this many bytes beyond the oldest
  // unacknowledged stream byte, so the receiver never takes it for old data.
  static constexpr uint32_t kStreamWindow = 32768;
  // Bytes waiting to be sent, or received and not yet read, beyond which the
  // link fails: one whole frame more than the send window.
  static constexpr uint32_t kMaxWaitingBytes = 31999 + 32768;
  // Live or removed copies of the peer's objects one link keeps at most.
  static constexpr size_t kMaxRemoteObjects = 65536;

  // A local object published on this link.
  class CActiveObject : public CObjectBase {
   public:
    void Reset() override;
    CObjectBase* Clone() const override { return new CActiveObject(*this); }

    // The change number last sent (0: must be sent); for a removal 0 = not
    // yet sent, 1 = sent.
    uint32_t m_SentChange = 0;
    uint16_t m_Number = 0;  // 0: none yet
    uint8_t m_TypeId = 0;
    uint8_t m_Priority = 0;
    CPtr<CDObject> m_Object;  // empty once withdrawn
    uint64_t m_Serial = 0;    // order of publishing: the send order inside a priority
    uint32_t m_SyncStamp = 0;
  };

  struct SStreamChunk {
    uint16_t offset = 0;
    uint8_t length = 0;
    uint8_t data[255];
  };

  struct SSentEntry {
    uint8_t kind;  // 0 update, 2 removal
    uint32_t change;
    CPtr<CActiveObject> entry;
  };

  struct SSentPacket {
    double sendTime = 0;
    double lostTime = 0;  // when it was given up
    uint16_t sequence = 0;
    std::vector<SSentEntry> entries;
    SStreamChunk chunk;
    bool lost = false;
  };

  struct SRemoteObject {
    CObj<CDObject> object;  // empty after a removal or before the first data
    int32_t version = 0;    // extended sequence of the last datagram applied
  };

  struct SNumberPool {
    std::vector<uint16_t> free;
    uint16_t last = 0;
    bool exhausted = false;  // every number is out: new objects wait
  };

  explicit CCSLink(uint32_t linkId = 0);
  CCSLink(const CCSLink& other);
  ~CCSLink() override;
  CCSLink& operator=(const CCSLink&) = delete;

  void Reset() override;
  CObjectBase* Clone() const override { return new CCSLink(*this); }

  // The chat connection's side: frames go out in order, received bytes are
  // taken from the front.
  void AppendOutgoing(const uint8_t* bytes, uint32_t n) override;
  std::span<const uint8_t> PeekReceived() const override;
  void DropReceived(uint32_t n) override;
  void PutBackReceived(const uint8_t* bytes, uint32_t n) override;
  // Received bytes go and the link fails at its next step; what the peer
  // sends meanwhile is dropped.
  void FailStream() override;
  // The link layer's side of the two streams (public for test pumps): bytes
  // of the peer appended in order, and the bytes waiting to be sent.
  void AppendReceived(const uint8_t* bytes, uint32_t n);
  std::span<const uint8_t> PeekOutgoing() const;
  void DropOutgoing(uint32_t n);

  // One step of time; false when the link failed and must be dropped.
  bool Update(double dt);
  // Applies one update datagram (reader after the kind byte); false when it
  // was incorrect. Stream errors are the caller's to catch.
  bool ProcessUpdate(CLinkReader& reader);
  // Builds and sends one update datagram; true when everything due fitted.
  bool BuildPacket(int limit);
  // References inside object data. ReadObjectRef throws SFileIOError for a
  // reference of another type than `typeId`, or to an object the peer may
  // not publish.
  void WriteObjectRef(CLinkWriter& writer, CDObject* object);
  CDObject* ReadObjectRef(CLinkReader& reader, uint8_t typeId);
  // Runs the removal handlers for every copy of the peer's objects and
  // releases them.
  void ReleaseRemoteObjects();

  // The endpoint that made the link (cleared when it goes).
  CCSBase* m_pEndpoint = nullptr;

  uint16_t m_OutgoingSequence;
  int32_t m_NewestReceived = 0;
  int32_t m_SequenceEpoch = 65536;
  std::vector<int32_t> m_Received;
  uint32_t m_LinkId = 0;
  float m_RoundTripMean;
  float m_RoundTripMeanSquare;
  SNetAddress m_PeerAddress;
  float m_SendInterval = 250.0f / 2500.0f;
  float m_SendBudget = 0;
  float m_IdleTime = 0;
  double m_Clock = 0;
  int32_t m_PacketLimit = kPacketLimit;

  std::array<SNumberPool, 256> m_NumberPools;
  std::list<std::vector<std::pair<uint16_t, uint8_t>>> m_NumberGenerations;
  float m_GenerationTimer = 0;

  std::unordered_map<uint32_t, CPtr<CActiveObject>> m_PublishedByNumber;
  std::unordered_map<CDObject*, CPtr<CActiveObject>> m_PublishedByObject;
  std::array<std::map<uint64_t, CPtr<CActiveObject>>, 11> m_PriorityLists;

  std::list<SSentPacket> m_InFlight;
  std::list<SSentPacket> m_Lost;

  std::unordered_map<uint32_t, SRemoteObject> m_RemoteObjects;
  std::unordered_map<CDObject*, uint32_t> m_RemoteByObject;

  uint16_t m_OutgoingOffset = 0;
  uint16_t m_IncomingOffset = 0;
  // Lost chunks waiting to be sent again, oldest offset first when taken.
  std::list<SStreamChunk> m_OutgoingChunks;

  uint32_t m_AckWindow = 0;
  uint16_t m_LastAcknowledged = 0;

  CMemoryStream m_IncomingStream;
  CMemoryStream m_OutgoingStream;

  // Set when the link must fail at its next step (its stream broke).
  bool m_Failed = false;

  // Bytes waiting in the outgoing stream, and received bytes not yet read.
  uint32_t GetOutgoingWaiting() const { return m_OutgoingEnd - m_OutgoingRead; }
  uint32_t GetIncomingWaiting() const { return m_IncomingEnd - m_IncomingRead; }
  // The oldest stream position the peer has not acknowledged.
  uint16_t GetUnacknowledgedOffset() const { return m_UnackedOffset; }
  size_t GetIncomingQueuedBytes() const { return m_IncomingQueuedBytes; }
  // Walks of the published set against the endpoint's list: only when the
  // list changed.
  uint64_t GetSetWalks() const { return m_SetWalks; }

 private:
  void InitState();
  void SyncPublished();
  void AddActiveObject(CDObject* object, int priority);
  void RemoveActiveObject(CActiveObject* entry);
  bool AssignNumber(CActiveObject& entry);
  void ReleaseNumber(CActiveObject& entry);
  void WriteAcks(CLinkWriter& writer);
  void ReadAcks(CLinkReader& reader);
  void Acknowledge(uint16_t sequence);
  void OnPacketAcked(SSentPacket& packet);
  void OnPacketLost(SSentPacket& packet);
  void MarkChunkAcked(uint16_t offset, uint8_t length);
  bool IsChunkAcked(const SStreamChunk& chunk) const;
  // The chunk of the next datagram: a lost one first, else a new one.
  void PrepareChunk(int limit, SStreamChunk& chunk);
  bool QueueIncoming(const SStreamChunk& chunk);
  void AssembleIncoming();
  bool AcceptUpdate(int32_t sequence);
  bool ReadObjectEntry(CLinkReader& reader, int32_t version);
  CDObject* CreateRemoteObject(uint8_t typeId);
  void RunHandlers(int event, uint8_t typeId, CDObject& object);
  SSentPacket& NewPacket(std::list<SSentPacket>& into);
  void FreePacket(std::list<SSentPacket>& from, std::list<SSentPacket>::iterator it);

  // Read positions in the two streams: bytes before them are consumed.
  uint32_t m_OutgoingRead = 0, m_OutgoingEnd = 0;
  uint32_t m_IncomingRead = 0, m_IncomingEnd = 0;

  // Acknowledged stream bytes from the oldest unacknowledged one on, one bit
  // per byte position modulo the window.
  uint16_t m_UnackedOffset = 0;
  std::array<uint64_t, kStreamWindow / 64> m_AckedBytes{};

  // Chunks received ahead of the incoming offset: their bytes at their stream
  // positions modulo the window, and at each chunk's first position its length.
  std::vector<uint8_t> m_IncomingRing;
  std::vector<uint8_t> m_IncomingStarts;
  size_t m_IncomingQueuedBytes = 0;
  uint64_t m_NextSerial = 1;
  uint32_t m_SyncStamp = 0;
  // Set while an object is written when a reference in it found no number.
  bool m_ReferenceHeldBack = false;
  // The version of the update whose entry is being read (0: none).
  int32_t m_ReadingVersion = 0;
  std::vector<std::pair<CDObject*, int>> m_Collected;
  std::vector<std::pair<CPtr<CDObject>, int>> m_LastCollected;
  uint64_t m_SetWalks = 0;
  std::list<SSentPacket> m_FreePackets;
  std::list<SStreamChunk> m_FreeChunks;
};
