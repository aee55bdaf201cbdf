#pragma once
// The socket of a link endpoint: one non-blocking UDP socket, or whatever a
// test puts in its place through the transport seam, and the list of local
// broadcast addresses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/DataStream.h"
#include "net/NetAddress.h"

// Where the datagrams of one socket go: the system's UDP socket, or an
// in-memory network in tests, benchmarks and fuzz targets.
class ILinkTransport {
 public:
  virtual ~ILinkTransport() = default;
  // Binds the port when bindPort (port 0: any free one); false on failure.
  virtual bool Open(bool bindPort, uint16_t port) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint16_t GetBoundPort() const = 0;
  virtual bool SendTo(const SNetAddress& to, const void* data, size_t n) = 0;
  virtual plat::ReceiveResult Receive(SNetAddress& from, void* data, size_t capacity, size_t& n) = 0;
};

class CUdpTransport : public ILinkTransport {
 public:
  bool Open(bool bindPort, uint16_t port) override { return m_Socket.Open(bindPort, port); }
  void Close() override { m_Socket.Close(); }
  bool IsOpen() const override { return m_Socket.IsOpen(); }
  uint16_t GetBoundPort() const override { return m_Socket.GetBoundPort(); }
  bool SendTo(const SNetAddress& to, const void* data, size_t n) override { return m_Socket.SendTo(to, data, n); }
  plat::ReceiveResult Receive(SNetAddress& from, void* data, size_t capacity, size_t& n) override {
    return m_Socket.Receive(from, data, capacity, n);
  }

 private:
  plat::UdpSocket m_Socket;
};

using LinkTransportFactory = std::function<std::unique_ptr<ILinkTransport>()>;
// The transport every new socket takes; empty restores UDP.
void SetLinkTransportFactory(LinkTransportFactory factory);
std::unique_ptr<ILinkTransport> MakeLinkTransport();

class CCSSocket {
 public:
  static constexpr size_t kReceiveSize = 2048;

  // Fills the list of local broadcast addresses; the socket stays closed.
  CCSSocket();
  ~CCSSocket();
  CCSSocket(const CCSSocket&) = delete;
  CCSSocket& operator=(const CCSSocket&) = delete;

  // Closes a previous socket and opens a new one, bound when the port is 1 or
  // more (or when bindAny, to any free port for a port below 1).
  bool Open(int port, bool bindAny = false);
  void Close();
  bool IsOpen() const { return m_Transport && m_Transport->IsOpen(); }
  uint16_t GetBoundPort() const { return m_Transport ? m_Transport->GetBoundPort() : 0; }

  // The stream's whole content as one datagram; true when every byte went.
  bool SendTo(const SNetAddress& address, CMemoryStream& stream);
  bool SendTo(const SNetAddress& address, const void* data, size_t n);
  // At most 2048 bytes into the stream, which then holds exactly the
  // datagram (read position 0); the sender's address is normalised.
  plat::ReceiveResult Receive(SNetAddress& address, CMemoryStream& stream);

  // 127.0.0.1, and any address in the network of a local broadcast address.
  bool IsLocal(const SNetAddress& address) const;
  // The index-th broadcast address with the port; false past the end.
  bool GetBroadcastAddress(SNetAddress& address, int index, uint16_t port) const;
  const std::vector<SNetAddress>& GetBroadcastAddresses() const { return m_Broadcast; }
  void SetBroadcastAddresses(std::vector<SNetAddress> list) { m_Broadcast = std::move(list); }

  // The transport of the next Open (tests put an in-memory one here).
  void SetTransport(std::unique_ptr<ILinkTransport> transport);

  // The classful broadcast address of a host address (a.255.255.255,
  // a.b.255.255, a.b.c.255; unchanged for 0, 127 and 224 and above).
  static SNetAddress ClassfulBroadcast(const std::array<uint8_t, 4>& ip);
  // Every new socket takes this list instead of asking the system (tests:
  // loopback addresses only). Null restores the system's.
  static void OverrideBroadcastList(const std::vector<SNetAddress>* list);

 private:
  std::unique_ptr<ILinkTransport> m_Transport;
  std::vector<SNetAddress> m_Broadcast;
};
