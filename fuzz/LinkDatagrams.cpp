// Datagram sequences into a chat server and a chat client that hold live
// links to each other, on the in-memory network: each record of the input is
// a datagram under the peer's address (or a stranger's) to either side,
// followed by a step of both. Nothing may crash, hang or grow without bound;
// links that fail are dropped and their state freed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "fuzz/FuzzSeeds.h"

namespace {

// A socket of the in-memory network that also keeps what it sends.
class CRecordingTransport : public ILinkTransport {
 public:
  struct SSent {
    SNetAddress to;
    std::vector<uint8_t> bytes;
  };
  CRecordingTransport(std::unique_ptr<ILinkTransport> inner, std::vector<SSent>& sent)
      : m_Inner(std::move(inner)), m_Sent(sent) {}
  bool Open(bool bindPort, uint16_t port) override { return m_Inner->Open(bindPort, port); }
  void Close() override { m_Inner->Close(); }
  bool IsOpen() const override { return m_Inner->IsOpen(); }
  uint16_t GetBoundPort() const override { return m_Inner->GetBoundPort(); }
  bool SendTo(const SNetAddress& to, const void* data, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(data);
    m_Sent.push_back({to, std::vector<uint8_t>(p, p + n)});
    return m_Inner->SendTo(to, data, n);
  }
  plat::ReceiveResult Receive(SNetAddress& from, void* data, size_t capacity, size_t& n) override {
    return m_Inner->Receive(from, data, capacity, n);
  }

 private:
  std::unique_ptr<ILinkTransport> m_Inner;
  std::vector<SSent>& m_Sent;
};

// The in-memory network as every session's sockets, for the scope's life.
struct SNetworkScope {
  explicit SNetworkScope(LinkTransportFactory factory) {
    SetLinkTransportFactory(std::move(factory));
    CCSSocket::OverrideBroadcastList(&loopback);
    g_LinkServerPort = 0;
  }
  ~SNetworkScope() {
    SetLinkTransportFactory({});
    CCSSocket::OverrideBroadcastList(nullptr);
    g_LinkServerPort = kDefaultServerPort;
  }
  const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
};

// A server and a client linked to it, a file published and a phrase said,
// as every input finds them.
void Link(CPtr<CChatServer>& server, CPtr<CChatClient>& client) {
  server = new CChatServer(4);
  client = new CChatClient;
  client->m_Appearance->m_PlayerName = "Fuzz";
  client->Connect(LoopbackAddress(server->GetSocket().GetBoundPort()), {});
  server->PublishFile("f.mq", std::vector<uint8_t>(200, 7));
  server->AddPhrase("hello", nullptr);
  for (int i = 0; i < 20; ++i) {
    client->Update(0.01);
    server->Update(0.01);
  }
}

}  // namespace

// The datagrams both sides send after the link is up, while the server adds
// phrases: each under its own sender, one step apart.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemoryNetwork network;
  std::vector<CRecordingTransport::SSent> sent;
  SNetworkScope scope([&] { return std::make_unique<CRecordingTransport>(network.MakeTransport(), sent); });
  {
    CPtr<CChatServer> server;
    CPtr<CChatClient> client;
    Link(server, client);
    const SNetAddress serverAt = LoopbackAddress(server->GetSocket().GetBoundPort());
    sent.clear();
    for (int i = 0; i < 6; ++i) {
      server->AddPhrase("step", nullptr);
      client->Update(0.01);
      server->Update(0.01);
    }
    std::vector<uint8_t> input;
    for (const CRecordingTransport::SSent& datagram : sent) {
      if (datagram.bytes.size() > 255) continue;
      input.push_back(uint8_t(1 << 2 | (datagram.to == serverAt ? 1 : 0)));
      input.push_back(uint8_t(datagram.bytes.size()));
      input.insert(input.end(), datagram.bytes.begin(), datagram.bytes.end());
    }
    seeds.Add("link", std::move(input));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  CMemoryNetwork network;
  SNetworkScope scope(network.Factory());
  {
    CPtr<CChatServer> server;
    CPtr<CChatClient> client;
    Link(server, client);
    const SNetAddress serverAt = LoopbackAddress(server->GetSocket().GetBoundPort());
    const SNetAddress clientAt = LoopbackAddress(client->GetSocket().GetBoundPort());
    const SNetAddress stranger = LoopbackAddress(1);
    size_t off = 0;
    while (off + 2 <= size) {
      const uint8_t control = data[off++];
      size_t n = data[off++];
      if (n > size - off) n = size - off;
      const bool toServer = control & 1;
      const SNetAddress& from = (control & 2) ? stranger : (toServer ? clientAt : serverAt);
      network.Deliver(from, toServer ? serverAt : clientAt, data + off, n);
      off += n;
      const double dt = (control >> 2) * 0.01;
      client->Update(dt);
      server->Update(dt);
      if (control & 0x80) server->AddPhrase("step", nullptr);
      for (CCSBase* e : {static_cast<CCSBase*>(server.Get()), static_cast<CCSBase*>(client.Get())})
        for (CObj<CCSLink>& l : e->GetLinks())
          if (l->GetIncomingQueuedBytes() > CCSLink::kStreamWindow ||
              l->m_RemoteObjects.size() > CCSLink::kMaxRemoteObjects || l->m_Received.size() > 40)
            abort();
      if (server->m_Phrases.size() > CChatServer::kMaxPhrases || server->m_Persons.size() > 8) abort();
    }
    if (size >= 2 && client->IsLive() && !server->GetLinks().empty()) FuzzAccepted("link");
  }
  return 0;
}
