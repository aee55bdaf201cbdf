// Trades between players under every order of events. The chat server, the
// host's own client and three joiners run on the in-memory network under a
// seeded scheduler that delays, reorders, repeats, bundles and drops
// datagrams (the links resend) and runs frames longer than a send interval;
// some runs let minutes pass, so that object numbers come back. Honest
// players propose, edit, accept in either order, withdraw, leave and trade
// again; hostile joiners write their own proposals, one of them with a second
// client, and a hostile host does the same from its side. After every run:
//   - no money or item is made or lost, over the host's world and every
//     honest party, and each honest joiner's party is what the host holds
//     for it;
//   - no item is in two parties;
//   - an honest pair whose offers stand finishes within a bounded time: an
//     honest trade never hangs;
//   - an honest player's goods end in its party, never on a table.
// A failure prints its seed and the events that led to it.
//
// The test command runs seeds 1 to kSeeds. Replay one seed, with its events:
//   TESSARYN_EXCHANGE_SEED=N build/test/test_net_simulation
// Run more (the first seed and how many):
//   TESSARYN_EXCHANGE_SEEDS=1000:100000 build/test/test_net_simulation
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "interface/ItemScreen.h"
#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/NetLog.h"
#include "net/Party.h"
#include "net/PartyCheck.h"
#include "platform/Time.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "tests/net/SessionTestUtil.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

constexpr uint64_t kSeeds = 400;

double g_Now = 0;
uint32_t SimTick() { return static_cast<uint32_t>(g_Now * 1000.0); }

// ------------------------------------------------------------ the scheduler

// Every datagram of the run passes here: lost, sent twice, held for a while
// (so that later ones pass it), or held with the rest of its path until a
// stall ends (so that they arrive together, read in one frame).
class CScheduler {
 public:
  struct SFaults {
    double drop = 0, repeat = 0, delayMax = 0, stall = 0;
  };
  CScheduler(CMemoryNetwork& network, std::mt19937_64& rng) : m_Network(network), m_Rng(rng) {}

  void Send(const SNetAddress& from, const SNetAddress& to, const void* data, size_t n) {
    if (Uniform() < faults.drop) return;
    const std::string path = AddressToString(from) + ">" + AddressToString(to);
    double& stalled = m_StalledUntil[path];
    if (stalled < g_Now && Uniform() < faults.stall) {
      const double length = 0.2 + 1.5 * Uniform();
      stalled = g_Now + length;
    }
    const int copies = Uniform() < faults.repeat ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      const double delay = faults.delayMax * Uniform();
      const double due = std::max(g_Now + delay, stalled);
      const auto* bytes = static_cast<const uint8_t*>(data);
      m_Queue.push_back({due, m_Order++, from, to, std::vector<uint8_t>(bytes, bytes + n)});
    }
  }
  // Hands every datagram that is due to its socket, in the order they fall due.
  void DeliverDue() {
    std::vector<SQueued> due;
    for (auto it = m_Queue.begin(); it != m_Queue.end();) {
      if (it->due <= g_Now) {
        due.push_back(std::move(*it));
        it = m_Queue.erase(it);
      } else {
        ++it;
      }
    }
    std::sort(due.begin(), due.end(),
              [](const SQueued& a, const SQueued& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    for (SQueued& d : due) m_Network.Deliver(d.from, d.to, d.bytes.data(), d.bytes.size());
  }

  SFaults faults;

 private:
  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(m_Rng); }
  struct SQueued {
    double due;
    uint64_t order;
    SNetAddress from, to;
    std::vector<uint8_t> bytes;
  };
  CMemoryNetwork& m_Network;
  std::mt19937_64& m_Rng;
  std::deque<SQueued> m_Queue;
  std::map<std::string, double> m_StalledUntil;
  uint64_t m_Order = 0;
};

// A socket of the in-memory network whose datagrams go through the scheduler.
class CScheduledTransport : public ILinkTransport {
 public:
  CScheduledTransport(std::unique_ptr<ILinkTransport> inner, const std::array<uint8_t, 4>& ip, CScheduler& scheduler)
      : m_Inner(std::move(inner)), m_Ip(ip), m_Scheduler(scheduler) {}
  // Always bound (a client's socket to any free port): the scheduler sends
  // under the socket's address.
  bool Open(bool bindPort, uint16_t port) override { return m_Inner->Open(true, bindPort ? port : 0); }
  void Close() override { m_Inner->Close(); }
  bool IsOpen() const override { return m_Inner->IsOpen(); }
  uint16_t GetBoundPort() const override { return m_Inner->GetBoundPort(); }
  bool SendTo(const SNetAddress& to, const void* data, size_t n) override {
    m_Scheduler.Send(SNetAddress::Make(m_Ip, m_Inner->GetBoundPort()), to, data, n);
    return true;
  }
  plat::ReceiveResult Receive(SNetAddress& from, void* data, size_t capacity, size_t& n) override {
    return m_Inner->Receive(from, data, capacity, n);
  }

 private:
  std::unique_ptr<ILinkTransport> m_Inner;
  std::array<uint8_t, 4> m_Ip;
  CScheduler& m_Scheduler;
};

// The net log's lines, each handed on as it ends.
class CLineBuffer : public std::streambuf {
 public:
  explicit CLineBuffer(std::function<void(const std::string&)> line) : m_Line(std::move(line)) {}

 protected:
  int overflow(int c) override {
    if (c == EOF) return 0;
    if (c == '\n') {
      m_Line(m_Text);
      m_Text.clear();
    } else {
      m_Text.push_back(char(c));
    }
    return c;
  }

 private:
  std::function<void(const std::string&)> m_Line;
  std::string m_Text;
};

class CSimGame : public CStandInChatGame {
 public:
  void NotifyExchangeChanged(const STradeResult& trade) override {
    if (onTrade) onTrade(trade);
  }
  std::function<void(const STradeResult&)> onTrade;
};

// Goods as the checks count them: each item by its tag (its value, unique in
// the run) with its count, and money.
struct SGoods {
  std::map<int32_t, int64_t> items;
  int64_t money = 0;
  void Add(const CParty& party, bool withMoney = true) {
    for (const CSmartPtr<CItem>& item : party.m_Inventory)
      if (item) items[item->m_Value] += item->m_Count;
    if (withMoney) money += party.m_Money;
  }
  bool operator==(const SGoods& o) const {
    auto nonzero = [](const std::map<int32_t, int64_t>& m) {
      std::map<int32_t, int64_t> out;
      for (auto [k, v] : m)
        if (v) out[k] = v;
      return out;
    };
    return money == o.money && nonzero(items) == nonzero(o.items);
  }
  std::string Describe() const {
    std::string s = "money " + std::to_string(money) + " items";
    for (auto [tag, count] : items)
      if (count) s += " " + std::to_string(tag) + (count != 1 ? "x" + std::to_string(count) : "");
    return s;
  }
};
SGoods GoodsOf(const CParty& party, bool withMoney = true) {
  SGoods g;
  g.Add(party, withMoney);
  return g;
}

// What a hostile player does next in its exchange.
enum ETrick {
  kSameStampGoods,  // goods changed under the stamp the partner saw
  kLowerStamp,      // an older stamp with other goods
  kResend,          // the same stamp and goods sent again
  kItemChanged,     // an own item's data changed, the stamp kept
  kItemLate,        // a new item whose data comes later, or never
  kMoneyLimit,      // money at the limits of its field
  kForeignItem,     // an item of another offer named as its own
  kAcceptEarly,     // acceptance of a stamp not yet seen
  kFillRecord,      // the host's record of its gifts full, as after many trades
  kTrickCount
};

struct SPlayer {
  SPlayer() : party(std::make_unique<CParty>()), held(std::make_unique<CParty>()) {
    party->Init();
    held->Init();
  }
  int index = 0;
  CString name;
  bool host = false, hostile = false;
  int32_t hero = -1;
  std::array<uint8_t, 4> ip{};
  CPtr<CChatClient> client;
  std::unique_ptr<CParty> party;  // an honest player's own world
  std::unique_ptr<CParty> held;   // what the host holds for a joiner
  double lastFrame = 0, nextFrame = 0;
  // The exchange screen.
  bool screenOpen = false;
  SPlayer* partner = nullptr;
  double proposedAt = 0, nextAction = 0;
  int editsLeft = 0;
  bool closing = false;  // no more edits: accept what stands and wait
  double pairSince = -1;
  std::vector<std::pair<SGoods, SGoods>> accepted;  // own goods, partner goods
  int trades = 0;
  SGoods initial;
  double planAt = 0;  // the hostile team's next step
};

std::string DescribeOffer(const CChatItemProposal& offer) {
  std::string text = "stamp " + std::to_string(offer.m_OfferStamp) + " money " + std::to_string(offer.m_Money) +
                     (offer.m_Accepted ? " accepted " + std::to_string(offer.m_SeenStamp) : "") +
                     (offer.m_Spent ? " spent" : "") + " items";
  for (const CPtr<CChatItem>& item : offer.m_Items) {
    CParty one;
    one.Init();
    if (!IsLinkObjectAlive(item))
      text += " (none)";
    else if (!item->m_ItemData.GetSize())
      text += " (no data)";
    else if (!ReadTradeItem(item->m_ItemData, one) || one.m_Inventory.empty())
      text += " (unreadable)";
    else
      text += " " + std::to_string(int(one.m_Inventory.front()->m_Value));
  }
  return text;
}

// ------------------------------------------------------------ one run

class CSimulation {
 public:
  CSimulation(uint64_t seed, bool verbose) : m_Seed(seed), m_Verbose(verbose), m_Rng(seed) {}
  ~CSimulation() { TearDown(); }

  // True when every check held; else the report.
  bool Run(std::string& report);

 private:
  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(m_Rng); }
  int Pick(int n) { return static_cast<int>(m_Rng() % uint64_t(n)); }
  bool Chance(double p) { return Uniform() < p; }
  void Event(const std::string& text) {
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(3);
    line << g_Now << " " << text;
    m_Events.push_back(line.str());
    if (m_Events.size() > 4000) m_Events.pop_front();
  }
  void Fail(const std::string& what) {
    if (m_Failure.empty()) m_Failure = what;
    Event("FAILED: " + what);
  }

  void SetUp();
  void TearDown();
  void Step(bool quiet);
  void RunFor(double seconds, bool quiet, const std::function<bool()>& done = {});
  void UpdateEndpoint(SPlayer* p);
  void Behave(SPlayer& p, bool quiet);
  void Screen(SPlayer& p);
  void Honest(SPlayer& p, bool quiet);
  void Hostile(SPlayer& p, bool quiet);
  void HostileHost();
  void OnTrade(SPlayer& p, const STradeResult& trade);
  // The party image a joiner brings back; a greedy one claims all it held
  // and all it was handed.
  void ReturnImage(SPlayer& p, const CParty* image);
  void CheckLiveness();
  // In a replay: every change of the offers as the host holds them.
  void TraceHost();
  std::map<std::string, std::string> m_Traced;
  void CheckEnd();
  void WindDown();
  bool Quiet() const;
  CChatPerson* PersonOf(SPlayer& viewer, const SPlayer& other);
  SPlayer* PlayerOfPerson(const CChatPerson* person, SPlayer& viewer);
  CChatPerson* ServerPerson(const SPlayer& p);
  // An item of the rules with a tag of its own (its value).
  void MakeItem(CParty& party);
  void Publish(SPlayer& p);

  uint64_t m_Seed;
  bool m_Verbose;
  std::mt19937_64 m_Rng;
  CMemoryNetwork m_Network;
  std::unique_ptr<CScheduler> m_Scheduler;
  CSimGame m_Game;
  // The net log goes into the events, but for the link's own chatter.
  CLineBuffer m_LogLines{[this](const std::string& line) {
    if (line.rfind("DUPLICATE", 0) != 0 && line.rfind("SKIP", 0) != 0) Event("net: " + line);
  }};
  std::ostream m_Log{&m_LogLines};
  std::vector<std::unique_ptr<SPlayer>> m_Players;
  SPlayer* m_Current = nullptr;
  double m_ServerLast = 0, m_ServerNext = 0;
  bool m_HostileHost = false;
  std::vector<CPtr<CChatItemXCHG>> m_Finished;  // logged (and held)
  bool m_Stopped = false;                       // nobody proposes
  int32_t m_NextTag = 1000;
  std::deque<std::string> m_Events;
  std::string m_Failure;
  SGoods m_Total;
  int64_t m_Steps = 0;
  // The hostile team's plan: the first names an item the second offers it.
  bool m_TeamPlan = false;
};

CChatPerson* CSimulation::PersonOf(SPlayer& viewer, const SPlayer& other) {
  if (!viewer.client) return nullptr;
  for (CPtr<CChatPerson>& person : viewer.client->m_Persons)
    if (IsLinkObjectAlive(person) && person->m_PlayerName == other.name) return person;
  return nullptr;
}

SPlayer* CSimulation::PlayerOfPerson(const CChatPerson* person, SPlayer& viewer) {
  for (auto& p : m_Players)
    if (p.get() != &viewer && PersonOf(viewer, *p) == person && person) return p.get();
  return nullptr;
}

CChatPerson* CSimulation::ServerPerson(const SPlayer& p) {
  for (CObj<CChatPerson>& person : g_pChatServer->m_Persons)
    if (person && person->m_PlayerName == p.name) return person;
  return nullptr;
}

void CSimulation::MakeItem(CParty& party) {
  CSmartPtr<CItem> made = party.m_ItemManager->CreateItem(Chance(0.5) ? "cap.iron" : "sword.iron");
  CItem* item = party.AddItem(made, true, false);
  item->m_Value = m_NextTag++;
}

void CSimulation::SetUp() {
  g_Now = 0;
  plat::SetTickSource(&SimTick);
  g_pNetLog = &m_Log;
  g_LinkServerPort = 0;
  // Every link at the rate of a remote one: ten datagrams a second.
  g_LinkLocalRate = g_LinkRemoteRate;
  m_Scheduler = std::make_unique<CScheduler>(m_Network, m_Rng);
  static std::array<uint8_t, 4> s_Ip;
  s_Ip = {127, 0, 0, 1};
  SetLinkTransportFactory(
      [this] { return std::make_unique<CScheduledTransport>(m_Network.MakeTransport(s_Ip), s_Ip, *m_Scheduler); });
  m_Game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  m_Game.onTrade = [this](const STradeResult& t) {
    if (m_Current) OnTrade(*m_Current, t);
  };
  SetChatGame(&m_Game);
  g_pChatServer = new CChatServer(4);
  const uint16_t port = g_pChatServer->GetSocket().GetBoundPort();

  // Who is who: the host's own player, three joiners; some runs have one
  // hostile joiner, or two working together (one player with two clients),
  // or a hostile host.
  const int kind = Pick(20);
  m_HostileHost = kind >= 17;
  const int hostileJoiners = kind < 8 ? 0 : kind < 12 ? 1 : kind < 17 ? 2 : 0;
  m_TeamPlan = hostileJoiners == 2;
  for (int i = 0; i < 4; ++i) {
    auto p = std::make_unique<SPlayer>();
    p->index = i;
    p->host = i == 0;
    p->name = i == 0 ? CString("Host") : CString("P") + std::to_string(i);
    p->hostile = i >= 4 - hostileJoiners;
    p->ip = {127, 0, 0, uint8_t(i == 0 ? 1 : 10 + i)};
    s_Ip = p->ip;
    // A hostile client names relayed items by reference, as its own.
    CChatClient* c = p->hostile ? new CNamingChatClient : new CChatClient;
    p->client = c;
    if (p->host) g_pChatClient = c;
    c->m_Appearance->m_PlayerName = p->name;
    c->m_Appearance->m_HeroName = p->name + " hero";
    c->m_Appearance->m_HostFlag = p->host;
    c->m_Appearance->m_Status = 1;
    c->Connect(SNetAddress::Make({127, 0, 0, 1}, port), {});
    const int items = 2 + Pick(4);
    for (int k = 0; k < items; ++k) MakeItem(p->hostile ? *p->held : *p->party);
    (p->hostile ? p->held : p->party)->m_Money = 20 + Pick(400);
    if (!p->hostile) p->held->CopyFrom(*p->party);
    p->nextFrame = Uniform() * 0.05;
    m_Players.push_back(std::move(p));
  }
  s_Ip = {127, 0, 0, 1};

  // Everyone logs in and sees everyone; the host binds each joiner's link to
  // its player's hero and party.
  const auto everyoneSeen = [this] {
    for (auto& viewer : m_Players)
      for (auto& other : m_Players)
        if (viewer != other && !PersonOf(*viewer, *other)) return false;
    return g_pChatServer->m_Persons.size() == m_Players.size();
  };
  RunFor(60, true, everyoneSeen);
  if (!everyoneSeen()) {
    Fail("the players never all logged in");
    return;
  }
  // The network's mood for this run.
  CScheduler::SFaults& f = m_Scheduler->faults;
  f.drop = Chance(0.3) ? 0 : 0.2 * Uniform();
  f.repeat = 0.1 * Uniform();
  f.delayMax = Chance(0.3) ? 0.01 : 0.4 * Uniform();
  f.stall = 0.02 * Uniform();
  Event("seed " + std::to_string(m_Seed) + ": hostile joiners " + std::to_string(hostileJoiners) +
        (m_HostileHost ? ", hostile host" : "") + ", drop " + std::to_string(f.drop) + ", repeat " +
        std::to_string(f.repeat) + ", delay " + std::to_string(f.delayMax) + ", stall " + std::to_string(f.stall));
  for (auto& p : m_Players) {
    if (p->host) continue;
    CCSLink* link = g_pChatServer->FindLinkOfPerson(ServerPerson(*p));
    p->hero = 100 + p->index;
    g_pChatServer->SetPlayerHero(link, p->hero);
    m_Game.playerParties[link] = p->held.get();
  }
  for (auto& p : m_Players) {
    p->initial = GoodsOf(p->hostile ? *p->held : *p->party);
    m_Total.items.insert(p->initial.items.begin(), p->initial.items.end());
    m_Total.money += p->initial.money;
  }
}

void CSimulation::TearDown() {
  for (auto& p : m_Players) p->client = nullptr;
  m_Players.clear();
  g_pChatClient = nullptr;
  g_pChatServer = nullptr;
  SetChatGame(nullptr);
  SetLinkTransportFactory({});
  g_LinkServerPort = kDefaultServerPort;
  g_LinkLocalRate = 12500;
  g_pNetLog = nullptr;
  plat::SetTickSource(nullptr);
}

// ------------------------------------------------------------ frames

void CSimulation::UpdateEndpoint(SPlayer* p) {
  if (!p) {
    g_pChatServer->Update(std::max(g_Now - m_ServerLast, 0.001));
    m_ServerLast = g_Now;
    if (m_Verbose) TraceHost();
    for (CObj<CChatItemXCHG>& x : g_pChatServer->m_Exchanges)
      if (x && x->m_Done &&
          std::none_of(m_Finished.begin(), m_Finished.end(), [&](const auto& f) { return f.Get() == x.Get(); })) {
        m_Finished.emplace_back(x.Get());
        std::string text = "the host finishes an exchange on stamps " + std::to_string(x->m_FirstStamp) + "/" +
                           std::to_string(x->m_SecondStamp) + "; its offers now:";
        for (CChatItemProposal* offer : {x->m_FirstProposal.Get(), x->m_SecondProposal.Get()}) {
          if (!IsLinkObjectAlive(offer)) continue;
          CParty goods;
          goods.Init();
          goods.m_Money = offer->m_Money;
          for (CPtr<CChatItem>& item : offer->m_Items)
            if (IsLinkObjectAlive(item)) ReadTradeItem(item->m_ItemData, goods);
          text += " " + std::string(IsLinkObjectAlive(offer->m_Owner) ? offer->m_Owner->m_PlayerName : CString("?")) +
                  " (stamp " + std::to_string(offer->m_OfferStamp) + ") gives " + GoodsOf(goods).Describe() + ";";
        }
        Event(text);
      }
    return;
  }
  m_Current = p;
  p->client->Update(std::max(g_Now - p->lastFrame, 0.001));
  m_Current = nullptr;
  p->lastFrame = g_Now;
  if (m_Verbose) {
    CChatItemProposal* partner = p->client->FindPartnerProposal();
    std::string now = partner ? DescribeOffer(*partner) : "none";
    CChatClient& c = *p->client;
    now += "; exchange " +
           std::string(!c.m_Exchange          ? "none"
                       : c.m_Exchange->m_Done ? "done"
                                              : "open") +
           (c.m_OwnProposal ? ", own offer" : "") + ", " + std::to_string(c.m_Snapshots.size()) + " snapshots";
    std::string& was = m_Traced[std::string(p->name) + " sees"];
    if (was != now) Event(std::string(p->name) + " sees its partner's offer: " + now);
    was = std::move(now);
  }
}

// One frame of the endpoint due first. Frames are a sixtieth to a tenth of a
// second, now and then longer than a send interval; while nothing happens
// (`quiet`) they are seconds long.
void CSimulation::Step(bool quiet) {
  SPlayer* next = nullptr;
  double at = m_ServerNext;
  for (auto& p : m_Players)
    if (p->nextFrame < at) {
      at = p->nextFrame;
      next = p.get();
    }
  g_Now = std::max(g_Now, at);
  m_Scheduler->DeliverDue();
  UpdateEndpoint(next);
  double frame = 1.0 / 60 + Uniform() * (1.0 / 10 - 1.0 / 60);
  if (Chance(0.03)) frame = 0.15 + 0.5 * Uniform();
  if (quiet) frame = 0.5 + 2 * Uniform();
  if (next) {
    next->nextFrame = g_Now + frame;
    Behave(*next, quiet);
  } else {
    m_ServerNext = g_Now + frame;
    if (m_HostileHost && !quiet) HostileHost();
  }
  ++m_Steps;
}

void CSimulation::RunFor(double seconds, bool quiet, const std::function<bool()>& done) {
  const double end = g_Now + seconds;
  while (g_Now < end && m_Failure.empty()) {
    if (done && done()) return;
    Step(quiet);
    if (!m_HostileHost) CheckLiveness();
  }
}

// ------------------------------------------------------------ players

void CSimulation::Publish(SPlayer& p) {
  CChatClient& c = *p.client;
  if (c.m_OwnProposal && !c.OwnOfferStands()) c.BuildExchangeItemList();
}

void CSimulation::Behave(SPlayer& p, bool quiet) {
  if (p.hostile)
    Hostile(p, quiet);
  else
    Honest(p, quiet);
}

// The exchange screen as the game runs it: it opens when the exchange comes,
// and when the exchange goes without a trade it hands the own offer back.
void CSimulation::Screen(SPlayer& p) {
  CChatClient& c = *p.client;
  const bool live = c.m_Exchange && !c.m_Exchange->m_Done && c.m_OwnProposal;
  if (!p.screenOpen && live) {
    p.screenOpen = true;
    c.m_TradeParty->Clear(true);
    c.BuildExchangeItemList();
    p.editsLeft = Pick(6);
    p.closing = false;
    p.accepted.clear();
    p.nextAction = g_Now + 0.5 * Uniform();
    Event(p.name + " opens the exchange with " + (p.partner ? p.partner->name : CString("?")));
  } else if (p.screenOpen && !live) {
    p.screenOpen = false;
    MoveAllItems(p.party.get(), c.m_TradeParty.get());
    c.m_TradeParty->m_Money = 0;
    c.CancelExchange();
    p.partner = nullptr;
    p.pairSince = -1;
    p.nextAction = g_Now + 2 * Uniform();
    Event(p.name + " closes the exchange: " + GoodsOf(*p.party).Describe());
    if (!p.host) ReturnImage(p, p.party.get());
  }
}

void CSimulation::Honest(SPlayer& p, bool quiet) {
  CChatClient& c = *p.client;
  Screen(p);
  if (quiet || g_Now < p.nextAction) return;
  p.nextAction = g_Now + 0.05 + 1.2 * Uniform();
  if (!p.screenOpen) {
    if (m_Stopped) return;
    if (c.m_OwnProposal) {
      // Nobody answered: give up after a while.
      if (g_Now - p.proposedAt > 6 && Chance(0.3)) {
        Event(p.name + " gives up waiting for " + (p.partner ? p.partner->name : CString("?")));
        c.CancelExchange();
        p.partner = nullptr;
      }
      return;
    }
    // Answer a proposal, or make one.
    SPlayer* to = nullptr;
    for (CPtr<CChatItemProposal>& proposal : c.m_Proposals)
      if (IsLinkObjectAlive(proposal) && (to = PlayerOfPerson(proposal->m_FromPerson, p))) break;
    if (!to && Chance(0.4)) to = m_Players[size_t(Pick(int(m_Players.size())))].get();
    if (!to || to == &p || !PersonOf(p, *to)) return;
    Event(p.name + " proposes to " + to->name);
    p.partner = to;
    p.proposedAt = g_Now;
    c.StartProposal(PersonOf(p, *to));
    return;
  }
  CParty& offer = *c.m_TradeParty;
  const bool accepted = c.m_OwnProposal && c.m_OwnProposal->m_Accepted;
  const int roll = Pick(100);
  if (!p.closing && p.editsLeft > 0 && roll < 55) {
    --p.editsLeft;
    const int what = Pick(3);
    if (what == 0 && !p.party->m_Inventory.empty() && offer.m_Inventory.size() < 8) {
      CItem* item = p.party->m_Inventory[size_t(Pick(int(p.party->m_Inventory.size())))];
      Event(p.name + " puts " + std::to_string(int(item->m_Value)) + " on the table");
      offer.AddItem(item, true, true);
      p.party->RemoveItem(item, true);
    } else if (what == 1 && !offer.m_Inventory.empty()) {
      CItem* item = offer.m_Inventory[size_t(Pick(int(offer.m_Inventory.size())))];
      Event(p.name + " takes " + std::to_string(int(item->m_Value)) + " back");
      p.party->AddItem(item, true, true);
      offer.RemoveItem(item, true);
    } else {
      offer.m_Money = Pick(int(std::max(p.party->m_Money, 0)) + 1);
      Event(p.name + " offers money " + std::to_string(offer.m_Money));
    }
    Publish(p);
    return;
  }
  if (p.editsLeft == 0) p.closing = true;
  if (!accepted && roll < 85) {
    const bool fits = c.m_PartnerParty->m_Inventory.size() <= 8;
    if (!fits || p.party->m_Money < offer.m_Money || !c.m_OwnProposal) return;
    if (SOfferSnapshot* s = c.AcceptOffer(*p.party)) {
      p.accepted.emplace_back(GoodsOf(*s->ownGoods), GoodsOf(*s->partnerGoods));
      Event(p.name + " accepts " + GoodsOf(*s->partnerGoods).Describe() + " for " + GoodsOf(*s->ownGoods).Describe() +
            " (stamps " + std::to_string(s->offerStamp) + "/" + std::to_string(s->seenStamp) + ")");
    }
    return;
  }
  if (accepted && !p.closing && roll < 92) {
    Event(p.name + " withdraws its acceptance");
    c.GetOwnProposal();
    return;
  }
  // Leaving is for a player that accepted nothing in this exchange: a leave
  // on its way while the host finishes is a race of its own.
  if (!p.closing && p.accepted.empty() && roll >= 97) {
    Event(p.name + " leaves the exchange");
    c.CancelExchange();
  }
}

// A hostile joiner trades like anyone, offering what the host holds for it,
// and writes its own proposal now and then.
void CSimulation::Hostile(SPlayer& p, bool quiet) {
  CChatClient& c = *p.client;
  if (quiet || g_Now < p.nextAction) return;
  p.nextAction = g_Now + 0.05 + 0.8 * Uniform();
  CChatItemProposal* own = c.m_OwnProposal;
  const bool live = c.m_Exchange && !c.m_Exchange->m_Done && own;
  SPlayer* mate = nullptr;
  for (auto& q : m_Players)
    if (q.get() != &p && q->hostile) mate = q.get();

  if (Chance(0.05)) {
    Event(p.name + " brings back an image of all it held and was handed");
    ReturnImage(p, nullptr);
  }
  // Under the team's plan the first of the two only offers the second an
  // item, for the second to name in its offers to others.
  const bool lender = m_TeamPlan && mate && p.index < mate->index;
  if (lender && own) return;
  if (!own) {
    if (m_Stopped) return;
    if (c.m_Exchange) c.m_Exchange = nullptr;
    SPlayer* to = nullptr;
    if (lender) {
      to = mate;
    } else if (m_TeamPlan && mate) {
      to = m_Players[size_t(Pick(int(m_Players.size())))].get();
      if (to == mate) return;
    } else {
      for (CPtr<CChatItemProposal>& proposal : c.m_Proposals)
        if (IsLinkObjectAlive(proposal) && (to = PlayerOfPerson(proposal->m_FromPerson, p))) break;
      if (!to) to = m_Players[size_t(Pick(int(m_Players.size())))].get();
    }
    if (to == &p || !PersonOf(p, *to)) return;
    Event(p.name + " (hostile) proposes to " + to->name);
    c.StartProposal(PersonOf(p, *to));
    p.partner = to;
    p.proposedAt = g_Now;
    c.m_TradeParty->Clear(true);
    for (const CSmartPtr<CItem>& item : p.held->m_Inventory)
      if (Chance(0.5) && c.m_TradeParty->m_Inventory.size() < 8) c.m_TradeParty->AddItem(item.Get(), true, false);
    c.m_TradeParty->m_Money = Pick(int(p.held->m_Money) + 1);
    c.BuildExchangeItemList();
    return;
  }
  if (g_Now - p.proposedAt > 15 && Chance(0.2)) {
    Event(p.name + " (hostile) drops its proposal");
    c.CancelExchange();
    return;
  }
  if (!live) return;
  CChatItemProposal* partner = c.FindPartnerProposal();
  // The team's plan, once the item is named: a while later this player
  // accepts the partner's offer and its mate turns the named item into one
  // this player holds, while the partner may be accepting what it saw.
  if (p.planAt > 0) {
    if (g_Now < p.planAt) return;
    p.planAt = 0;
    if (!partner || !mate || !mate->client->m_OwnProposal || p.held->m_Inventory.empty()) return;
    if (!own->m_Accepted || own->m_SeenStamp != partner->m_OfferStamp) {
      own->m_Accepted = 1;
      own->m_SeenStamp = partner->m_OfferStamp;
      own->Changed();
      Event(p.name + " accepts");
      p.planAt = g_Now + 0.3 + Uniform();
      return;
    }
    for (CPtr<CChatItem>& mine : mate->client->m_OwnProposal->m_Items) {
      if (!IsLinkObjectAlive(mine)) continue;
      for (CPtr<CChatItem>& named : own->m_Items) {
        if (!IsLinkObjectAlive(named) || named->m_ItemData.GetSize() != mine->m_ItemData.GetSize() ||
            !std::equal(named->m_ItemData.GetBuffer(), named->m_ItemData.GetBuffer() + named->m_ItemData.GetSize(),
                        mine->m_ItemData.GetBuffer()))
          continue;
        WriteTradeItem(*p.held->m_Inventory.front(), mine->m_ItemData);
        mine->Changed();
        Event(mate->name + " turns the named item into " + std::to_string(int(p.held->m_Inventory.front()->m_Value)));
        return;
      }
    }
    return;
  }
  const int roll = Pick(100);
  if (roll < 40) {
    // Accepts as an honest client would.
    if (partner && !own->m_Accepted && c.AcceptOffer(*p.held)) Event(p.name + " (hostile) accepts");
    return;
  }
  ETrick trick = ETrick(Pick(kTrickCount));
  if (m_TeamPlan && Chance(0.5)) trick = kForeignItem;
  switch (trick) {
    case kSameStampGoods:
      own->m_Money = Pick(int(p.held->m_Money) + 1);
      Event(p.name + " changes its money to " + std::to_string(own->m_Money) + " under stamp " +
            std::to_string(own->m_OfferStamp));
      if (partner && Chance(0.5)) {
        own->m_Accepted = 1;
        own->m_SeenStamp = partner->m_OfferStamp;
      }
      break;
    case kLowerStamp:
      own->m_OfferStamp -= 1 + Pick(2);
      own->m_Money = Pick(int(p.held->m_Money) + 1);
      Event(p.name + " lowers its stamp to " + std::to_string(own->m_OfferStamp));
      break;
    case kResend: Event(p.name + " sends its proposal again"); break;
    case kItemChanged:
      if (own->m_Items.empty() || p.held->m_Inventory.empty()) return;
      {
        CChatItem* item = own->m_Items[size_t(Pick(int(own->m_Items.size())))];
        if (!IsLinkObjectAlive(item)) return;
        WriteTradeItem(*p.held->m_Inventory[size_t(Pick(int(p.held->m_Inventory.size())))], item->m_ItemData);
        item->Changed();
      }
      Event(p.name + " changes an item's data under stamp " + std::to_string(own->m_OfferStamp));
      break;
    case kItemLate: {
      if (p.held->m_Inventory.empty() || own->m_Items.size() >= 8) return;
      CPtr<CChatItem> item = new CChatItem;
      own->m_Items.push_back(item);
      ++own->m_OfferStamp;
      Event(p.name + " names an item without data");
      if (Chance(0.7)) {
        WriteTradeItem(*p.held->m_Inventory[size_t(Pick(int(p.held->m_Inventory.size())))], item->m_ItemData);
        item->Changed();
      }
      break;
    }
    case kMoneyLimit: {
      const int32_t limits[] = {INT32_MAX, INT32_MIN, -1, 0, int32_t(p.held->m_Money)};
      own->m_Money = limits[Pick(5)];
      if (Chance(0.5)) ++own->m_OfferStamp;
      Event(p.name + " offers money " + std::to_string(own->m_Money));
      break;
    }
    case kForeignItem: {
      // An item of an offer it was sent, named as its own: under the team's
      // plan its mate then changes that item's data into something this
      // player holds, while the partner's acceptance is on its way.
      std::vector<CChatItem*> foreign;
      for (CPtr<CChatItemProposal>& proposal : c.m_Proposals)
        if (IsLinkObjectAlive(proposal) && (!mate || PersonOf(p, *mate) == proposal->m_FromPerson.Get()))
          for (CPtr<CChatItem>& item : proposal->m_Items)
            if (IsLinkObjectAlive(item) && item->m_ItemData.GetSize()) foreign.push_back(item);
      if (foreign.empty()) return;
      CChatItem* item = foreign[size_t(Pick(int(foreign.size())))];
      if (std::any_of(own->m_Items.begin(), own->m_Items.end(), [&](auto& i) { return i.Get() == item; })) return;
      own->m_Items.push_back(item);
      ++own->m_OfferStamp;
      own->m_Accepted = 0;
      Event(p.name + " names an item of another offer");
      if (m_TeamPlan) p.planAt = g_Now + 0.3 + 2 * Uniform();
      break;
    }
    case kAcceptEarly:
      own->m_Accepted = 1;
      own->m_SeenStamp = partner ? partner->m_OfferStamp + Pick(3) - 1 : Pick(5);
      Event(p.name + " accepts stamp " + std::to_string(own->m_SeenStamp));
      break;
    case kFillRecord: {
      // Stands in for a thousand items given in trades before: copies of an
      // item nobody holds.
      CParty none;
      none.Init();
      MakeItem(none);
      CMemorySave data;
      WriteTradeItem(*none.m_Inventory.front(), data);
      STradeCredit& credit = g_pChatServer->m_TradeCredits[p.hero];
      credit.givenItems.resize(CChatServer::kMaxCreditItems, data);
      Event(p.name + "'s record of gifts is full");
      return;
    }
    case kTrickCount: break;
  }
  own->Changed();
}

// A hostile host: finishes exchanges nobody accepted, makes a second one for
// a pair, changes the offers it relays, ends exchanges.
void CSimulation::HostileHost() {
  CChatServer& s = *g_pChatServer;
  if (!Chance(0.05) || s.m_Exchanges.empty()) return;
  CChatItemXCHG& x = **std::next(s.m_Exchanges.begin(), Pick(int(s.m_Exchanges.size())));
  switch (Pick(4)) {
    case 0:
      x.m_Done = 1;
      if (IsLinkObjectAlive(x.m_FirstProposal) && IsLinkObjectAlive(x.m_SecondProposal)) {
        x.m_FirstStamp = x.m_FirstProposal->m_OfferStamp + Pick(2);
        x.m_SecondStamp = x.m_SecondProposal->m_OfferStamp + Pick(2);
      }
      x.Changed();
      Event("the host sets an exchange done");
      break;
    case 1: {
      CChatItemXCHG* second = new CChatItemXCHG;
      second->m_FirstProposal = x.m_FirstProposal;
      second->m_SecondProposal = x.m_SecondProposal;
      second->m_FirstPerson = x.m_FirstPerson;
      second->m_SecondPerson = x.m_SecondPerson;
      s.m_Exchanges.emplace_back(second);
      Event("the host makes a second exchange for a pair");
      break;
    }
    case 2:
      if (IsLinkObjectAlive(x.m_FirstProposal)) {
        x.m_FirstProposal->m_Money += 1 + Pick(50);
        x.m_FirstProposal->Changed();
        Event("the host changes a relayed offer's money");
      }
      break;
    default:
      Event("the host ends an exchange");
      s.m_Exchanges.remove_if([&x](const CObj<CChatItemXCHG>& e) { return e.Get() == &x; });
      break;
  }
}

void CSimulation::TraceHost() {
  for (CPtr<CChatItemProposal>& p : g_pChatServer->m_Proposals) {
    if (!IsLinkObjectAlive(p) || !IsLinkObjectAlive(p->m_Owner)) continue;
    const std::string key = std::string(p->m_Owner->m_PlayerName) + ">" +
                            (IsLinkObjectAlive(p->m_Addressee) ? std::string(p->m_Addressee->m_PlayerName) : "?");
    std::string now = DescribeOffer(*p);
    for (CPtr<CChatItem>& item : p->m_Items) {
      if (!item) continue;
      now += " [change " + std::to_string(item->m_ChangeNumber);
      for (CObj<CCSLink>& link : g_pChatServer->GetLinks()) {
        auto it = link->m_PublishedByObject.find(item.Get());
        if (it != link->m_PublishedByObject.end())
          now += " sent " + std::to_string(it->second->m_SentChange) + " #" + std::to_string(it->second->m_Number);
      }
      now += "]";
    }
    if (m_Traced[key] != now) Event("host holds " + key + ": " + now);
    m_Traced[key] = std::move(now);
  }
}

// The screen carries the trade out (as the exchange screen's completion).
void CSimulation::OnTrade(SPlayer& p, const STradeResult& trade) {
  if (p.hostile) return;
  const SGoods own = GoodsOf(*trade.ownGoods), partner = GoodsOf(*trade.partnerGoods);
  Event(p.name + " carries out the trade: gives " + own.Describe() + ", gets " + partner.Describe());
  if (!std::any_of(p.accepted.begin(), p.accepted.end(),
                   [&](const auto& a) { return a.first == own && a.second == partner; }))
    Fail(p.name + " carried out a trade it never accepted");
  CParty& party = *p.party;
  party.ClearInventory();
  for (const CParty* from : {trade.ownParty, trade.partnerGoods})
    for (const CSmartPtr<CItem>& item : from->m_Inventory)
      if (item) party.AddItem(item.Get(), true, true);
  party.m_Money = PartyMoney(int64_t(trade.ownParty->m_Money) + trade.partnerGoods->m_Money - trade.ownGoods->m_Money);
  ++p.trades;
}

// The party image a joiner brings back from its screen, as the host takes it.
void CSimulation::ReturnImage(SPlayer& p, const CParty* honest) {
  STradeCredit credit = g_pChatServer->TakeTradeCredit(p.hero);
  CParty received, given, greedy;
  received.Init();
  given.Init();
  greedy.Init();
  for (CMemorySave& item : credit.items) ReadTradeItem(item, received);
  for (CMemorySave& item : credit.givenItems) ReadTradeItem(item, given);
  greedy.CopyFrom(*p.held);
  for (const CSmartPtr<CItem>& item : received.m_Inventory) greedy.AddItem(item.Get(), true, true);
  greedy.m_Money = PartyMoney(int64_t(greedy.m_Money) + credit.money);
  const CParty& image = honest ? *honest : greedy;
  if (const char* fault = CheckPartyUpdate(*p.held, image, received, credit.money, given, credit.givenMoney)) {
    Event("the host refuses " + p.name + "'s image (" + fault + ") and carries the trades out itself");
    ApplyTradeCredit(*p.held, received, credit.money, given, credit.givenMoney);
    return;
  }
  p.held->CopyFrom(image);
}

// ------------------------------------------------------------ checks

// Two honest players whose screens are open on each other and who edit no
// more accept and finish within a bounded time.
void CSimulation::CheckLiveness() {
  constexpr double kBound = 40;
  for (auto& p : m_Players) {
    SPlayer* q = p->partner;
    const bool pair = !p->hostile && q && !q->hostile && q->partner == p.get() && p->screenOpen && q->screenOpen &&
                      p->closing && q->closing;
    if (!pair) {
      p->pairSince = -1;
      continue;
    }
    if (p->pairSince < 0) p->pairSince = g_Now;
    if (g_Now - p->pairSince > kBound) {
      Fail("the honest trade of " + std::string(p->name) + " and " + std::string(q->name) + " hangs (" +
           (p->client->m_PartnerOfferValid ? "offer read" : "offer never read whole") + ", accepted " +
           std::to_string(p->client->m_OwnProposal && p->client->m_OwnProposal->m_Accepted) + ")");
      return;
    }
  }
}

bool CSimulation::Quiet() const {
  for (auto& p : m_Players)
    if (p->screenOpen || (p->client && p->client->m_OwnProposal)) return false;
  return g_pChatServer->m_Exchanges.empty() && g_pChatServer->m_Proposals.empty();
}

void CSimulation::CheckEnd() {
  for (auto& p : m_Players) {
    if (p->hostile) continue;
    if (p->screenOpen || !p->client->m_TradeParty->m_Inventory.empty())
      Fail(std::string(p->name) + "'s goods are left on the table");
  }
  if (m_HostileHost) return;
  SGoods all;
  for (auto& p : m_Players) {
    if (p->host) {
      all.Add(*p->party);
      continue;
    }
    // What the host still owes or took is carried out on its image.
    STradeCredit credit = g_pChatServer->TakeTradeCredit(p->hero);
    CParty received, given;
    received.Init();
    given.Init();
    for (CMemorySave& item : credit.items) ReadTradeItem(item, received);
    for (CMemorySave& item : credit.givenItems) ReadTradeItem(item, given);
    ApplyTradeCredit(*p->held, received, credit.money, given, credit.givenMoney);
    all.Add(*p->held);
    if (!p->hostile && !(GoodsOf(*p->held) == GoodsOf(*p->party)))
      Fail(std::string(p->name) + "'s party is not what the host holds for it: party " + GoodsOf(*p->party).Describe() +
           ", host " + GoodsOf(*p->held).Describe());
  }
  for (auto [tag, count] : all.items)
    if (count > 1) Fail("item " + std::to_string(tag) + " is in two parties");
  if (!(all == m_Total)) {
    for (auto& p : m_Players)
      Event(std::string(p->name) + " had " + p->initial.Describe() + ", has " +
            GoodsOf(p->hostile || (!p->host && m_HostileHost) ? *p->held
                    : p->host                                 ? *p->party
                                                              : *p->held)
                .Describe());
    Fail("goods made or lost: at the start " + m_Total.Describe() + ", at the end " + all.Describe());
  }
}

// Nobody proposes or plays tricks; trades both honest sides accepted finish;
// acceptances still standing are withdrawn and, once that has reached the
// host, everyone leaves its screen.
void CSimulation::WindDown() {
  m_Stopped = true;
  for (auto& p : m_Players) {
    p->closing = true;
    p->editsLeft = 0;
    if (p->hostile) p->nextAction = 1e9;
  }
  RunFor(45, false, [this] {
    for (auto& p : m_Players)
      if (!p->hostile && p->screenOpen && p->partner && !p->partner->hostile) return false;
    return true;
  });
  for (auto& p : m_Players) {
    p->nextAction = 1e9;
    if (!p->hostile && p->client->m_OwnProposal) p->client->GetOwnProposal();
  }
  // Until the host heard every withdrawal (an acceptance may still be on its
  // way when it is made), and every side of a trade it finished heard so.
  RunFor(12, true);
  RunFor(30, false, [this] {
    for (CPtr<CChatItemProposal>& proposal : g_pChatServer->m_Proposals) {
      SPlayer* owner = nullptr;
      for (auto& p : m_Players)
        if (IsLinkObjectAlive(proposal) && proposal->m_Owner.Get() == ServerPerson(*p)) owner = p.get();
      if (owner && !owner->hostile && (proposal->m_Accepted || proposal->m_Spent)) return false;
    }
    return true;
  });
  for (auto& p : m_Players)
    if (p->client->m_OwnProposal) p->client->CancelExchange();
  RunFor(20, false, [this] { return Quiet(); });
  RunFor(2, false);
  for (auto& p : m_Players) p->nextAction = g_Now;
}

bool CSimulation::Run(std::string& report) {
  SetUp();
  if (m_Failure.empty()) {
    // Trading; in some runs a pause of minutes, then trading again.
    RunFor(4 + 8 * Uniform(), false);
    if (Chance(0.35)) {
      Event("everyone stops trading for minutes");
      WindDown();
      RunFor(160 + 100 * Uniform(), true);
      Event("trading again");
      m_Stopped = false;
      for (auto& p : m_Players)
        if (p->hostile) p->nextAction = g_Now;
      RunFor(4 + 8 * Uniform(), false);
    }
    // The end: nobody edits or plays tricks; trades both sides accepted
    // finish; then everyone leaves its screen.
    Event("the end");
    WindDown();
    if (m_Failure.empty()) CheckEnd();
  }
  if (m_Failure.empty() && !m_Verbose) return true;
  std::ostringstream out;
  out << "seed " << m_Seed << (m_Failure.empty() ? " passed" : ": " + m_Failure) << " (" << m_Steps
      << " frames)\nevents:\n";
  for (const std::string& e : m_Events) out << "  " << e << "\n";
  out << "replay: TESSARYN_EXCHANGE_SEED=" << m_Seed << " test_net_simulation\n";
  report = out.str();
  return m_Failure.empty();
}

// ------------------------------------------------------------ the test

class ExchangeSimulation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ReadSampleRuleDatabases(); }
  static void TearDownTestSuite() {
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
};

TEST_F(ExchangeSimulation, EveryOrderOfEventsKeepsTheGoods) {
  uint64_t first = 1, count = kSeeds;
  bool verbose = false;
  if (const char* one = std::getenv("TESSARYN_EXCHANGE_SEED")) {
    first = std::strtoull(one, nullptr, 10);
    count = 1;
    verbose = true;
  } else if (const char* range = std::getenv("TESSARYN_EXCHANGE_SEEDS")) {
    char* end = nullptr;
    first = std::strtoull(range, &end, 10);
    count = *end == ':' ? std::strtoull(end + 1, nullptr, 10) : 1;
  }
  int failures = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    std::string report;
    bool ok;
    {
      CSimulation sim(seed, verbose);
      ok = sim.Run(report);
    }
    // The first failures in full, the rest by their first line.
    if (!report.empty() && (verbose || failures < 3))
      std::cout << report << std::flush;
    else if (!report.empty())
      std::cout << report.substr(0, report.find('\n') + 1) << std::flush;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " failed";
    }
  }
  std::cout << failures << " of " << count << " seeds failed\n";
}

}  // namespace
