// The address book as stored (a tagged block stream) read into a chat
// client, its cached descriptions read back, refreshed and written again; and
// the same bytes as a typed server address. Host names are never looked up
// on the network here, and the refreshes the book's servers get go into an
// in-memory network, whatever address a seed names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "net/ChatClient.h"
#include "net/LinkStream.h"
#include "net/MemoryTransport.h"
#include "fuzz/FuzzSeeds.h"

namespace {
bool NoNetworkLookUp(const std::string& name, std::array<uint8_t, 4>& ip) {
  if (name != "host.example") return false;
  ip = {10, 0, 0, 1};
  return true;
}
}  // namespace

// A book of two servers, one with a cached description, as the chat client
// stores it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CChatServerInfo info;
  info.m_ServerName = "Camp";
  info.m_QuestText = "q1";
  info.m_Players = 2;
  info.m_MaxPlayers = 4;
  CMemoryStream description;
  CLinkWriter writer(description, 1024);
  info.Write(writer);
  const size_t n = writer.Close();
  CPtr<CChatClient> client = new CChatClient;
  client->m_KnownServers = {
      {SNetAddress::Make({10, 0, 0, 1}, 8888), {description.GetData(), description.GetData() + n}},
      {SNetAddress::Make({127, 0, 0, 1}, 9000), {}}};
  client->m_KnownIndex = 1;
  CMemorySave stored;
  CTagStream out;
  out.Open(stored, false);
  client->SerializeKnownServers(out);
  out.Close(stored);
  seeds.Add("book", stored.GetBuffer(), stored.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  SetHostLookUp(&NoNetworkLookUp);
  SNetAddress typed;
  ParseNetAddress(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300)), 8888, typed);

  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
  CCSSocket::OverrideBroadcastList(&loopback);
  {
    CPtr<CChatClient> client = new CChatClient;
    CMemorySave stored;
    if (size) stored.Write(data, uint32_t(size));
    stored.Seek(0);
    CTagStream in;
    in.Open(stored, true);
    client->SerializeKnownServers(in);
    in.Close();
    if (client->m_KnownServers.size() > CCSClient::kMaxKnownServers) abort();
    for (const SKnownServer& k : client->m_KnownServers)
      if (k.cache.size() > CCSClient::kMaxCachedDescription) abort();
    if (!client->m_KnownServers.empty()) FuzzAccepted("book");
    client->SetKnownServers(client->m_KnownServers, client->m_KnownIndex);
    for (int i = 0; i < 3; ++i) client->RefreshServers();
    client->Update(0.01);
    CMemorySave out;
    CTagStream write;
    write.Open(out, false);
    client->SerializeKnownServers(write);
    write.Close(out);
  }
  CCSSocket::OverrideBroadcastList(nullptr);
  SetLinkTransportFactory({});
  SetHostLookUp(nullptr);
  return 0;
}
