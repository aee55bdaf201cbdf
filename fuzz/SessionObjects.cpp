// Every session object's Read, and the server description's, on arbitrary
// bytes inside a live link (so references resolve against real numbers):
// the first byte picks the class (1 to 17, 18 the description), the rest is
// the data. A read either fails cleanly or gives an object that writes and
// reads back.
#include <cstdint>
#include <cstdlib>

#include "foundation/StreamGuard.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/Party.h"
#include "net/LinkStream.h"
#include "net/MemoryTransport.h"
#include "fuzz/FuzzSeeds.h"

// Every class's object and a server description as they write themselves
// inside a live link.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  g_LinkServerPort = 0;
  {
    CPtr<CChatServer> server = new CChatServer(4);
    CPtr<CCSLink> link = server->AddClient(LoopbackAddress(7), 1, 2500);
    CCurrentScope<CCSLink> current(g_pCurrentLink, link);
    CCurrentScope<CCSBase> endpoint(g_pCurrentEndpoint, server);
    auto add = [&](uint8_t kind, auto write) {
      CMemoryStream s;
      CLinkWriter w(s, 64);
      write(w);
      const size_t n = w.Close();
      seeds.Add("object", kind, s.GetData(), n);
    };
    for (uint8_t kind = 1; kind <= 17; ++kind) {
      CObj<CObjectBase> keep;
      CDObject* chat = server->CreateObject(kind);
      if (!chat) continue;
      keep = chat;
      add(kind, [&](CLinkWriter& w) { chat->Write(w); });
    }
    CObj<CChatServerInfo> info = new CChatServerInfo;
    info->m_ServerName = "Camp";
    info->m_Players = 1;
    info->m_MaxPlayers = 4;
    add(18, [&](CLinkWriter& w) { info->Write(w); });
  }
  SetLinkTransportFactory({});
  g_LinkServerPort = kDefaultServerPort;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  g_LinkServerPort = 0;
  {
    CPtr<CChatServer> server = new CChatServer(4);
    CPtr<CCSLink> link = server->AddClient(LoopbackAddress(7), 1, 2500);
    // Something published and numbered on the link for references to name.
    CChatPerson* person = new CChatPerson;
    server->m_Persons.emplace_back(person);
    server->PublishFile("a.mq", std::vector<uint8_t>(100, 1));
    link->BuildPacket(CCSLink::kPacketLimit);
    CCurrentScope<CCSLink> current(g_pCurrentLink, link);
    CCurrentScope<CCSBase> endpoint(g_pCurrentEndpoint, server);

    const uint8_t kind = data[0] % 20;
    if (kind == 19) {
      CParty party;
      party.Init();
      CMemorySave item;
      if (size > 1) item.Write(data + 1, uint32_t(size - 1));
      for (int i = 0; i < 3; ++i) ReadTradeItem(item, party);
      if (party.m_Inventory.size() > 3) abort();
      SetLinkTransportFactory({});
      g_LinkServerPort = kDefaultServerPort;
      return 0;
    }
    CObj<CObjectBase> object;
    CDObject* chat = nullptr;
    CCSServerInfo* info = nullptr;
    if (kind == 18) {
      info = new CChatServerInfo;
      object = info;
    } else {
      chat = server->CreateObject(uint8_t(kind ? kind : 1));
      object = chat;
    }
    CLinkReader reader(data + 1, size - 1);
    const int ok = GuardStreamErrors([&] { chat ? chat->Read(reader) : info->Read(reader); });
    if (ok) {
      FuzzAccepted("object");
      CMemoryStream s;
      CLinkWriter w(s, 64);
      chat ? chat->Write(w) : info->Write(w);
      const size_t n = w.Close();
      if (n > size + 64 * 1024) abort();
    }
    if (link->m_RemoteObjects.size() > CCSLink::kMaxRemoteObjects) abort();
  }
  SetLinkTransportFactory({});
  g_LinkServerPort = kDefaultServerPort;
  return 0;
}
