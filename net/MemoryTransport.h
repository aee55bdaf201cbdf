#pragma once
// An in-memory datagram network for tests, benchmarks and fuzz targets: every
// transport made from it is a socket at one address, datagrams go straight
// into the queue of the transport bound at the destination, nothing touches
// the system's network.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "net/CSSocket.h"

class CMemoryNetwork {
 public:
  struct SDatagram {
    SNetAddress from;
    std::vector<uint8_t> bytes;
  };
  // Datagrams a socket holds before further ones are dropped, as a full
  // socket buffer drops them.
  static constexpr size_t kQueueLimit = 4096;

  CMemoryNetwork();
  // A socket on the given host address; unbound until opened.
  std::unique_ptr<ILinkTransport> MakeTransport(const std::array<uint8_t, 4>& ip = {127, 0, 0, 1});
  // A factory for SetLinkTransportFactory.
  LinkTransportFactory Factory(const std::array<uint8_t, 4>& ip = {127, 0, 0, 1});
  // Puts a datagram into the queue of whoever is bound at `to`, as if sent
  // from `from`; false when nobody is or the queue is full.
  bool Deliver(const SNetAddress& from, const SNetAddress& to, const void* data, size_t n);

  uint64_t GetDelivered() const;
  uint64_t GetDropped() const;

  struct SState;

 private:
  std::shared_ptr<SState> m_State;
};
