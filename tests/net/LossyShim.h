#pragma once
// A lossy relay between a link client and a link server, on loopback (UDP) or
// on the in-memory network. The client talks to the shim's front socket as if
// it were the server; the shim passes each datagram on from its back socket,
// which the server takes for the client. Per direction it drops, duplicates,
// holds back (reorders), delays and corrupts datagrams, drawn from a seeded
// generator, and it can forge datagrams under either peer's address. It is
// stepped with the endpoints on a virtual clock: nothing sleeps.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "net/CSSocket.h"

struct SShimFaults {
  double drop = 0;                    // probability a datagram is lost
  double duplicate = 0;               // probability it is sent twice
  double reorder = 0;                 // probability it is held back behind 1 to 5 later ones
  double corrupt = 0;                 // probability one of its bytes is flipped
  double delayMin = 0, delayMax = 0;  // seconds on the way
};

class CLossyShim {
 public:
  struct SDirection {
    SShimFaults faults;
    uint64_t passed = 0, dropped = 0, duplicated = 0, reordered = 0, corrupted = 0;
    // Drops every datagram for which it returns true (a hole held open).
    std::function<bool(const std::vector<uint8_t>&)> filter;

    struct SHeld {
      std::vector<uint8_t> bytes;
      double due;    // virtual time of delivery
      int holdLeft;  // later datagrams to let by first (reordering)
    };
    std::deque<SHeld> queue;
  };

  // `server`: where the back socket sends; both sockets come from `make`.
  CLossyShim(const std::function<std::unique_ptr<ILinkTransport>()>& make, const SNetAddress& server, uint32_t seed)
      : m_Front(make()), m_Back(make()), m_Server(server), m_Rng(seed) {
    m_Front->Open(true, 0);
    m_Back->Open(true, 0);
  }

  // The address a client connects to, and the one the server sees.
  SNetAddress GetFrontAddress() const { return SNetAddress::Make({127, 0, 0, 1}, m_Front->GetBoundPort()); }
  SNetAddress GetBackAddress() const { return SNetAddress::Make({127, 0, 0, 1}, m_Back->GetBoundPort()); }

  SDirection toServer, toClient;

  // Takes what both sockets received, then delivers what is due. Bounded:
  // at most 4096 datagrams per side per step.
  void Step(double dt) {
    m_Now += dt;
    Take(*m_Front, toServer, true);
    Take(*m_Back, toClient, false);
    Deliver(toServer, *m_Back, m_Server);
    if (m_HaveClient) Deliver(toClient, *m_Front, m_Client);
  }

  // A datagram under the client's address (as the server sees it) to the
  // server, or under the server's address to the client.
  bool ForgeToServer(const std::vector<uint8_t>& bytes) { return m_Back->SendTo(m_Server, bytes.data(), bytes.size()); }
  bool ForgeToClient(const std::vector<uint8_t>& bytes) {
    return m_HaveClient && m_Front->SendTo(m_Client, bytes.data(), bytes.size());
  }
  // The last datagrams seen each way (for replays).
  const std::vector<uint8_t>& LastToServer() const { return m_LastToServer; }
  const std::vector<uint8_t>& LastToClient() const { return m_LastToClient; }

 private:
  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_Rng); }

  void Take(ILinkTransport& socket, SDirection& d, bool fromClient) {
    uint8_t buffer[4096];
    for (int i = 0; i < 4096; ++i) {
      SNetAddress from;
      size_t n = 0;
      const plat::ReceiveResult r = socket.Receive(from, buffer, sizeof buffer, n);
      if (r == plat::ReceiveResult::kNone) break;
      if (r != plat::ReceiveResult::kDatagram) continue;
      if (fromClient) {
        m_Client = from;
        m_HaveClient = true;
      }
      std::vector<uint8_t> bytes(buffer, buffer + n);
      (fromClient ? m_LastToServer : m_LastToClient) = bytes;
      if (d.filter && d.filter(bytes)) {
        ++d.dropped;
        continue;
      }
      const SShimFaults& f = d.faults;
      if (Uniform() < f.drop) {
        ++d.dropped;
        continue;
      }
      const int copies = Uniform() < f.duplicate ? 2 : 1;
      if (copies == 2) ++d.duplicated;
      for (int c = 0; c < copies; ++c) {
        SDirection::SHeld held{bytes, m_Now + f.delayMin + (f.delayMax - f.delayMin) * Uniform(), 0};
        if (!held.bytes.empty() && Uniform() < f.corrupt) {
          held.bytes[m_Rng() % held.bytes.size()] ^= static_cast<uint8_t>(1 + m_Rng() % 255);
          ++d.corrupted;
        }
        if (Uniform() < f.reorder) {
          held.holdLeft = 1 + static_cast<int>(m_Rng() % 5);
          ++d.reordered;
        }
        d.queue.push_back(std::move(held));
      }
    }
  }

  void Deliver(SDirection& d, ILinkTransport& socket, const SNetAddress& to) {
    // A datagram goes when it is due and no longer held back: a held one
    // waits for 1 to 5 later ones to pass it, at most half a second.
    for (int sent = 0; sent < 4096;) {
      auto it = d.queue.begin();
      while (it != d.queue.end() && !(it->due <= m_Now && (it->holdLeft == 0 || m_Now >= it->due + 0.5))) ++it;
      if (it == d.queue.end()) return;
      for (auto j = d.queue.begin(); j != it; ++j)
        if (j->holdLeft > 0) --j->holdLeft;
      socket.SendTo(to, it->bytes.data(), it->bytes.size());
      ++d.passed;
      ++sent;
      d.queue.erase(it);
    }
  }

  std::unique_ptr<ILinkTransport> m_Front, m_Back;
  SNetAddress m_Server, m_Client;
  bool m_HaveClient = false;
  std::mt19937 m_Rng;
  double m_Now = 0;
  std::vector<uint8_t> m_LastToServer, m_LastToClient;
};
