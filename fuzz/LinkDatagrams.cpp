// Datagram sequences into a server and a client that hold live links to each
// other, on the in-memory network: each record of the input is a datagram
// under the peer's address (or a stranger's) to either side, followed by a
// step of both. Nothing may crash, hang or grow without bound; links that
// fail are dropped and their state freed.
#include <cstdint>
#include <cstdlib>

#include "net/MemoryTransport.h"
#include "tests/net/TestEndpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
  CCSSocket::OverrideBroadcastList(&loopback);
  g_LinkServerPort = 0;
  {
    CPtr<CTestServer> server = new CTestServer;
    CPtr<CTestClient> client = new CTestClient;
    CObj<CTestObject> a = new CTestObject, b = new CTestObject;
    CObj<CTestRefObject> ref = new CTestRefObject;
    ref->target = a.Get();
    a->Set(1, "a");
    server->published = {{a.Get(), 2}, {ref.Get(), 3}};
    client->published = {{b.Get(), 1}};
    client->Connect(LoopbackAddress(server->Port()), {});
    for (int i = 0; i < 20; ++i) {
      client->Update(0.01);
      server->Update(0.01);
    }
    const SNetAddress serverAt = LoopbackAddress(server->Port());
    const SNetAddress clientAt = LoopbackAddress(client->Port());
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
      if (control & 0x80) a->Set(int32_t(off));
      for (CCSBase* e : {static_cast<CCSBase*>(server.Get()), static_cast<CCSBase*>(client.Get())})
        for (CObj<CCSLink>& l : e->GetLinks())
          if (l->GetIncomingQueuedBytes() > CCSLink::kStreamWindow ||
              l->m_RemoteObjects.size() > CCSLink::kMaxRemoteObjects || l->m_Received.size() > 40)
            abort();
    }
  }
  SetLinkTransportFactory({});
  CCSSocket::OverrideBroadcastList(nullptr);
  g_LinkServerPort = kDefaultServerPort;
  return 0;
}
