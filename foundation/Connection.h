#pragma once
// Packet connections between the client and server halves of a player: the
// in-process pair of local connections, and stream connections that frame
// each message as an int32 length and its bytes.
#include <cstdint>
#include <deque>
#include <string_view>

#include "foundation/FileSave.h"
#include "foundation/MemorySave.h"
#include "foundation/ObjectBase.h"
#include "foundation/Packet.h"

class CLzCompressor;

class CConnection : public CObjectBase {
 public:
  CConnection() = default;
  // A copy keeps the recording flags and gets a new closed recording file.
  CConnection(const CConnection& other);
  CConnection& operator=(const CConnection&) = delete;
  ~CConnection() override = default;

  virtual bool IsConnected() = 0;
  virtual bool IsOpen() = 0;
  virtual bool HasMessages() = 0;
  virtual int CountMessages() { return HasMessages() ? 1 : 0; }
  virtual bool Send(CPacket& packet);
  // Records the packet when recording; true.
  virtual bool Receive(CPacket& packet);
  virtual void Flush() {}
  virtual void Disconnect() = 0;
  virtual int Reserved() { return 0; }
  // Ends the connection after the peer sent what cannot be read (a broken
  // frame, a message that does not expand).
  virtual void EndOnPeerFault() { Disconnect(); }

  // Received packets after the next one are written to path as file blocks.
  void StartRecording(std::string_view path);
  void StopRecording();
  bool IsRecording() const { return m_Recording != 0; }

  // The message compressed by the sender's codec and sent. The codec moved on
  // even when the send is refused, so the peers can no longer agree: a
  // refused send ends the connection. packetSize, when given, gets the size
  // of the packet sent.
  bool SendCompressed(CMemorySave& message, CLzCompressor& codec, uint32_t* packetSize = nullptr);
  // 1 with the next message expanded into message; 0 when none waits or it
  // cannot be expanded, which ends the connection.
  int ReceiveCompressed(CMemorySave& message, CLzCompressor& codec);

 protected:
  uint8_t m_Recording = 0;
  uint8_t m_SkipNext = 0;
  CFileSave m_RecordingFile;
};

// One end of an in-process pair: its queue holds what the peer sent.
class CLocalConnection : public CConnection {
 public:
  CLocalConnection() = default;
  // Copies the queue and shares the peer.
  CLocalConnection(const CLocalConnection& other);
  ~CLocalConnection() override = default;

  // Two connected ends: holder takes one (the server's end), the other is
  // returned for the client side.
  static CLocalConnection* CreatePair(CPtr<CConnection>& holder);

  void Reset() override;
  CObjectBase* Clone() const override { return new CLocalConnection(*this); }

  bool IsConnected() override { return IsLinkObjectAlive(m_Peer); }
  // Still readable after the peer left, until the queue is empty.
  bool IsOpen() override { return !m_Queue.empty() || IsConnected(); }
  bool HasMessages() override { return !m_Queue.empty(); }
  int CountMessages() override { return int(m_Queue.size()); }
  bool Send(CPacket& packet) override;
  bool Receive(CPacket& packet) override;
  void Disconnect() override;

 private:
  std::deque<CPacket> m_Queue;
  CPtr<CLocalConnection> m_Peer;
};

// Frames messages in a byte stream: int32 length n (at most kMaxPayload),
// then n bytes. Stream connections do not record.
class CStreamConnection : public CConnection {
 public:
  static constexpr int32_t kMaxPayload = 32764;

  CStreamConnection() = default;
  CStreamConnection(const CStreamConnection& other);
  ~CStreamConnection() override = default;

  bool HasMessages() override;
  int CountMessages() override;
  bool Send(CPacket& packet) override;
  bool Receive(CPacket& packet) override;

  virtual bool SendRaw(const void* bytes, uint32_t n) = 0;

  CMemorySave& Buffer() { return m_Buffer; }

 protected:
  // Reads the length at offset; false (and the connection ended) when it
  // can only come from a broken or hostile peer.
  bool ReadLength(uint32_t offset, int32_t* length);
  // Appends bytes at the end of the receive buffer.
  void Append(const uint8_t* bytes, size_t n);

  CMemorySave m_Buffer;
};
