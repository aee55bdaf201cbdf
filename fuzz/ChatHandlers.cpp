// A chat session driven by its objects rather than by raw datagrams, so that
// the handlers behind the link's Read are reached: a chat server, the host's
// own client (the leader) and a rogue remote client on the in-memory network.
// Each record of the input is an action with bytes of its own: the rogue says
// a line, gives a command, proposes a trade with made-up item data, money and
// stamps, changes an item, accepts, asks for a file; the leader gives a
// command or trades with the rogue; the server offers a file or a briefing,
// starts a quest, sets a variable or sends the rogue a command. Every record
// is followed by a few steps of all three. Nothing may crash, hang or grow
// without bound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/Party.h"
#include "fuzz/FuzzSeeds.h"

namespace {

struct SInput {
  const uint8_t* data;
  size_t size;
  size_t off = 0;
  uint8_t Byte() { return off < size ? data[off++] : 0; }
  int32_t Int() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | Byte());
    return v;
  }
  CString Text(size_t n) {
    n = std::min(n, size - off);
    CString t(reinterpret_cast<const char*>(data + off), n);
    off += n;
    return t;
  }
};

class CSession {
 public:
  CSession() {
    game.availableQuests = {"q1", "q2"};
    game.briefings[1]["q1_1"].giveItems = {"cap"};
    game.briefings[1]["q1_3"].exp = 30;
    game.knownItems = {"cap"};
    SetChatGame(&game);
    server = new CChatServer(4);
    g_pChatServer = server;
    host = new CChatClient;
    g_pChatClient = host;
    Appear(*host, "Host", true);
    rogue = NewRogue();
    Step(20);
  }
  ~CSession() {
    rogue = nullptr;
    host = nullptr;
    g_pChatClient = nullptr;
    server = nullptr;
    g_pChatServer = nullptr;
    SetChatGame(nullptr);
  }

  void Appear(CChatClient& c, const CString& name, bool hostFlag) {
    c.m_Appearance->m_PlayerName = name;
    c.m_Appearance->m_HostFlag = hostFlag;
    c.m_Appearance->m_Status = 1;
    c.Connect(LoopbackAddress(server->GetSocket().GetBoundPort()), {});
  }
  CPtr<CChatClient> NewRogue() {
    CPtr<CChatClient> c = new CChatClient;
    Appear(*c, "Rogue", true);  // its host flag grants nothing
    return c;
  }
  void Step(int n, double dt = 0.02) {
    for (int i = 0; i < n; ++i) {
      server->Update(dt);
      host->Update(dt);
      rogue->Update(dt);
    }
    // A kicked or banned rogue comes back as a new client.
    if (rogue->m_State == CCSClient::kIdle && rebirths < 4) {
      ++rebirths;
      rogue = NewRogue();
    }
  }
  static CChatPerson* PersonAt(CChatClient& c, uint8_t index) {
    if (c.m_Persons.empty()) return nullptr;
    auto it = c.m_Persons.begin();
    std::advance(it, index % c.m_Persons.size());
    return *it;
  }
  CCSLink* RogueLinkOnServer() {
    for (CObj<CChatClientState>& s : server->m_ClientStates)
      if (s && IsLinkObjectAlive(s->m_Person) && s->m_Person->m_PlayerName == "Rogue") return s->m_Link;
    return nullptr;
  }

  void Act(SInput& in) {
    const uint8_t op = in.Byte() % 11;
    switch (op) {
      case 0: {
        CObj<CChatCSay> say = new CChatCSay;
        say->m_Text = in.Text(in.Byte());
        rogue->PublishTimed(say.Get(), 60);
        break;
      }
      case 1: {
        const int32_t code = in.Byte() % 8;
        rogue->SendCommand(code, in.Text(in.Byte() % 32));
        break;
      }
      case 2: {
        const int32_t code = in.Byte() % 6;
        host->SendCommand(code, in.Text(in.Byte() % 32));
        break;
      }
      case 3: {
        rogue->StartProposal(PersonAt(*rogue, in.Byte()));
        CChatItemProposal* p = rogue->m_OwnProposal;
        if (!p) break;
        const int items = in.Byte() % 5;
        for (int i = 0; i < items; ++i) {
          CChatItem* item = new CChatItem;
          const CString bytes = in.Text(in.Byte() % 64);
          item->m_ItemData.Write(bytes.data(), uint32_t(bytes.size()));
          p->m_Items.emplace_back(item);
          ownItems.emplace_back(item);
        }
        p->m_Money = in.Int();
        p->m_Accepted = in.Byte() & 1;
        p->m_SeenStamp = in.Int();
        p->m_OfferStamp = in.Int();
        p->Changed();
        break;
      }
      case 4: {
        CChatPerson* partner = nullptr;
        for (CPtr<CChatPerson>& person : host->m_Persons)
          if (person->m_PlayerName == "Rogue") partner = person;
        if (!host->m_OwnProposal || (in.Byte() & 1)) host->StartProposal(partner);
        host->m_TradeParty->m_Money = in.Byte();
        host->BuildExchangeItemList();
        CParty own;
        own.Init();
        host->AcceptOffer(own);
        break;
      }
      case 5: {
        const uint8_t index = in.Byte();
        if (rogue->m_Files.empty()) break;
        auto it = rogue->m_Files.begin();
        std::advance(it, index % rogue->m_Files.size());
        CChatCMQRequest* request = new CChatCMQRequest;
        request->m_File = it->Get();
        rogue->m_Requests.emplace_back(request);
        break;
      }
      case 6: {
        const uint8_t what = in.Byte() % 5;
        const CString text = in.Text(in.Byte() % 24);
        if (what == 0) server->PublishFile(text, std::vector<uint8_t>(in.Byte() * 9u, 7));
        if (what == 1) server->AddAvailableBriefing(text);
        if (what == 2) server->StartQuest(text);
        if (what == 3) server->SetGlobalVar(text, float(in.Int() % 1000));
        if (what == 4) server->OfferQuestCompletion(text);
        break;
      }
      case 7: {
        game.inZone = in.Byte() & 1;
        const int32_t code = in.Byte() % 6;
        const int32_t value = in.Int();
        if (CCSLink* link = RogueLinkOnServer()) server->SendCommandTo(link, code, value, in.Text(in.Byte() % 16));
        break;
      }
      case 8: {
        if (ownItems.empty()) break;
        CChatItem* item = ownItems[in.Byte() % ownItems.size()];
        const CString bytes = in.Text(in.Byte() % 64);
        item->m_ItemData.Clear();
        item->m_ItemData.Write(bytes.data(), uint32_t(bytes.size()));
        item->Changed();
        break;
      }
      case 9: {
        CParty own;
        own.Init();
        rogue->AcceptOffer(own);
        host->AcceptOffer(own);
        break;
      }
      default: rogue->CancelExchange(); break;
    }
    Step(1 + in.Byte() % 8);
  }

  void Check() {
    if (server->m_Phrases.size() > CChatServer::kMaxPhrases || server->m_Persons.size() > 8) abort();
    for (CPtr<CChatItemProposal>& p : server->m_Proposals)
      if (p && p->m_Items.size() > CChatItemProposal::kMaxItems) abort();
    for (CCSBase* e :
         {static_cast<CCSBase*>(server.Get()), static_cast<CCSBase*>(host.Get()), static_cast<CCSBase*>(rogue.Get())})
      for (CObj<CCSLink>& l : e->GetLinks())
        if (l->m_RemoteObjects.size() > CCSLink::kMaxRemoteObjects) abort();
  }

  CStandInChatGame game;
  CPtr<CChatServer> server;
  CPtr<CChatClient> host, rogue;
  std::vector<CPtr<CChatItem>> ownItems;
  int rebirths = 0;
};

}  // namespace

namespace {

// Records written as SInput reads them.
struct SRecords {
  SRecords& Byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  SRecords& Text(std::string_view t) {
    Byte(uint8_t(t.size()));
    bytes.insert(bytes.end(), t.begin(), t.end());
    return *this;
  }
  SRecords& Int(int32_t v) {
    for (int i = 3; i >= 0; --i) Byte(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> bytes;
};

}  // namespace

// Sessions of records as the session reads them (action, its bytes, steps):
// lines and commands; a file offered and asked for, quests and variables from
// the server; a trade proposed, changed and accepted both ways.
void FuzzSeeds(CFuzzSeeds& seeds) {
  SRecords talk;
  talk.Byte(0).Text("hello all").Byte(3);
  talk.Byte(1).Byte(2).Text("kick").Byte(2);
  talk.Byte(2).Byte(1).Text("Rogue").Byte(2);
  talk.Byte(7).Byte(1).Byte(3).Int(5).Text("q1").Byte(2);
  seeds.Add("session", talk.bytes);

  SRecords files;
  files.Byte(6).Byte(0).Text("f.mq").Byte(20).Byte(4);
  files.Byte(5).Byte(0).Byte(7);
  files.Byte(6).Byte(1).Text("q1_1").Byte(2);
  files.Byte(6).Byte(2).Text("q1").Byte(2);
  files.Byte(6).Byte(3).Text("gold").Int(12).Byte(2);
  files.Byte(6).Byte(4).Text("q1_3").Byte(2);
  seeds.Add("session", files.bytes);

  SRecords trade;
  trade.Byte(3).Byte(0).Byte(1).Text("item bytes").Int(40).Byte(1).Int(1).Int(1).Byte(3);
  trade.Byte(4).Byte(1).Byte(10).Byte(3);
  trade.Byte(8).Byte(0).Text("changed").Byte(3);
  trade.Byte(9).Byte(3);
  trade.Byte(10).Byte(1);
  seeds.Add("session", trade.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
  CCSSocket::OverrideBroadcastList(&loopback);
  g_LinkServerPort = 0;
  {
    CSession session;
    SInput in{data, size};
    for (int records = 0; in.off < size && records < 256; ++records) {
      session.Act(in);
      session.Check();
    }
    if (in.off >= size) FuzzAccepted("session");
  }
  SetLinkTransportFactory({});
  CCSSocket::OverrideBroadcastList(nullptr);
  g_LinkServerPort = kDefaultServerPort;
  return 0;
}
