/*
 * Carries datagrams between sockets inside one process. The transports made from a network share
 * one state object that maps each bound address to the receiving transport's queue. SendTo and
 * Deliver look the destination up there and append a copy of the bytes, and Receive takes them off
 * in order. The shared state lives as long as a network, transport or factory holds it.
 */
#include "net/MemoryTransport.h"

#include <cstring>

struct CMemoryNetwork::SState {
  std::map<SNetAddress, std::deque<SDatagram>*> bound;
  uint16_t nextPort = 40000;
  uint64_t delivered = 0;
  uint64_t dropped = 0;

  uint16_t FreePort(const std::array<uint8_t, 4>& ip) {
    // Starts at nextPort and wraps from 65535 to 1024, so 65536 tries pass every port in that
    // range at least once; 0 means that none was free on this address.
    for (int tries = 0; tries < 65536; ++tries) {
      const uint16_t port = nextPort;
      nextPort = nextPort == 65535 ? 1024 : nextPort + 1;
      if (!bound.count(SNetAddress::Make(ip, port))) return port;
    }
    return 0;
  }
};

namespace {

class CMemoryTransport : public ILinkTransport {
 public:
  CMemoryTransport(std::shared_ptr<CMemoryNetwork::SState> state, const std::array<uint8_t, 4>& ip)
      : m_State(std::move(state)), m_Ip(ip) {}
  ~CMemoryTransport() override { Close(); }

  bool Open(bool bindPort, uint16_t port) override {
    Close();
    m_Open = true;
    if (bindPort) return Bind(port);
    return true;
  }
  void Close() override {
    // The map holds a pointer to m_Queue, so the entry must go before the transport does; the
    // destructor relies on this. A port of 0 means nothing was bound.
    if (m_Port) m_State->bound.erase(SNetAddress::Make(m_Ip, m_Port));
    m_Port = 0;
    m_Open = false;
    m_Queue.clear();
  }
  bool IsOpen() const override { return m_Open; }
  uint16_t GetBoundPort() const override { return m_Port; }

  bool SendTo(const SNetAddress& to, const void* data, size_t n) override {
    // An open but unbound socket takes a free port at its first send, so the receiver gets an
    // address it can answer.
    if (!m_Open || (!m_Port && !Bind(0))) return false;
    CMemoryNetwork::SState& s = *m_State;
    auto it = s.bound.find(to);
    // A datagram nobody receives is lost on the way, as UDP loses it.
    if (it == s.bound.end() || it->second->size() >= CMemoryNetwork::kQueueLimit) {
      ++s.dropped;
      return true;
    }
    it->second->push_back(
        {SNetAddress::Make(m_Ip, m_Port),
         std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n)});
    ++s.delivered;
    return true;
  }

  plat::ReceiveResult Receive(SNetAddress& from, void* data, size_t capacity, size_t& n) override {
    n = 0;
    if (m_Queue.empty()) return plat::ReceiveResult::kNone;
    CMemoryNetwork::SDatagram d = std::move(m_Queue.front());
    m_Queue.pop_front();
    from = d.from;
    // The datagram has already left the queue, so one that is too long is lost; the caller learns
    // its sender but gets a size of 0.
    if (d.bytes.size() > capacity) return plat::ReceiveResult::kTooLong;
    if (!d.bytes.empty()) std::memcpy(data, d.bytes.data(), d.bytes.size());
    n = d.bytes.size();
    return plat::ReceiveResult::kDatagram;
  }

 private:
  bool Bind(uint16_t port) {
    if (port == 0) port = m_State->FreePort(m_Ip);
    const SNetAddress at = SNetAddress::Make(m_Ip, port);
    if (port == 0 || m_State->bound.count(at)) return false;
    m_State->bound[at] = &m_Queue;
    m_Port = port;
    return true;
  }

  std::shared_ptr<CMemoryNetwork::SState> m_State;
  std::array<uint8_t, 4> m_Ip;
  uint16_t m_Port = 0;
  bool m_Open = false;
  std::deque<CMemoryNetwork::SDatagram> m_Queue;
};

}  // namespace

CMemoryNetwork::CMemoryNetwork() : m_State(std::make_shared<SState>()) {}

std::unique_ptr<ILinkTransport> CMemoryNetwork::MakeTransport(const std::array<uint8_t, 4>& ip) {
  return std::make_unique<CMemoryTransport>(m_State, ip);
}

LinkTransportFactory CMemoryNetwork::Factory(const std::array<uint8_t, 4>& ip) {
  std::shared_ptr<SState> state = m_State;
  // Captures the state and not the network, so the factory still works after the network object is
  // gone.
  return [state, ip]() -> std::unique_ptr<ILinkTransport> { return std::make_unique<CMemoryTransport>(state, ip); };
}

bool CMemoryNetwork::Deliver(const SNetAddress& from, const SNetAddress& to, const void* data, size_t n) {
  auto it = m_State->bound.find(to);
  if (it == m_State->bound.end() || it->second->size() >= kQueueLimit) {
    ++m_State->dropped;
    return false;
  }
  it->second->push_back(
      {from, std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n)});
  ++m_State->delivered;
  return true;
}

uint64_t CMemoryNetwork::GetDelivered() const { return m_State->delivered; }
uint64_t CMemoryNetwork::GetDropped() const { return m_State->dropped; }
