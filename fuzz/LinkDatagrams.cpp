// Datagram sequences into a chat server and a chat client that hold live
// links to each other, on the in-memory network: each record of the input is
// a datagram under the peer's address (or a stranger's) to either side,
// followed by a step of both. Nothing may crash, hang or grow without bound;
// links that fail are dropped and their state freed.
#include <cstdint>
#include <cstdlib>

#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "fuzz/FuzzSeeds.h"

// The kept inputs of fuzz/corpus are its seeds.
void FuzzSeeds(CFuzzSeeds&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
  CCSSocket::OverrideBroadcastList(&loopback);
  g_LinkServerPort = 0;
  {
    CPtr<CChatServer> server = new CChatServer(4);
    CPtr<CChatClient> client = new CChatClient;
    client->m_Appearance->m_PlayerName = "Fuzz";
    client->Connect(LoopbackAddress(server->GetSocket().GetBoundPort()), {});
    server->PublishFile("f.mq", std::vector<uint8_t>(200, 7));
    server->AddPhrase("hello", nullptr);
    for (int i = 0; i < 20; ++i) {
      client->Update(0.01);
      server->Update(0.01);
    }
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
  SetLinkTransportFactory({});
  CCSSocket::OverrideBroadcastList(nullptr);
  g_LinkServerPort = kDefaultServerPort;
  return 0;
}
