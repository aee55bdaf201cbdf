// Trades between players under every order of events. The chat server, the
// host's own client and three joiners run on the in-memory network under a
// seeded scheduler that delays, reorders, repeats, bundles and drops
// datagrams (the links resend) and runs frames longer than a send interval;
// some runs let minutes pass, so that object numbers come back. Honest
// players propose, withdraw and propose anew (the new proposal may overtake
// the old one's removal), edit, accept in either order, withdraw acceptances
// and leave at any moment, after accepting too; in some runs they click again
// at once on a network that loses and holds back more, so that a proposal,
// its withdrawal and the next one arrive in any order. Their screens stand
// while the exchange screen's own test of a live exchange holds. A joiner's screen
// is a screen of the host's game: it enters it and comes back to the zone
// with its party's image through the player protocol on its link, and takes
// the party the host sends it. Some players hold nearly the most money a
// party can hold. Hostile joiners write their own proposals, one of them
// with a second client, and come and go through the player protocol their
// own way; some answer an honest acceptance at once with a new proposal
// under the stamp it accepted and other goods; some trade from the zone
// items found there, which the host's refresh shows in their party. A
// hostile host plays tricks from its side. After every run:
//   - each honest player holds what it had, less what it gave and plus what
//     it got in the trades it carried out, each one it accepted, counted
//     without a limit (money a party could not hold shows as lost); nothing
//     is left on its table;
//   - with an honest host besides: no money or item is made or lost over the
//     host's world and every honest party; no item is in two parties; each
//     honest joiner's party is what the host holds for it, and no trade is
//     left owed to it; and nothing of an honest pair ever hangs: proposals
//     to each other are paired, a pair that edits no more finishes, a leave
//     is settled and a screen the host is asked for starts, each within a
//     bound, whatever was lost or reordered before.
// A hostile host may refuse service, so nothing is asked of its liveness.
// A failure prints its seed and the events that led to it.
//
// The test command runs seeds 1 to kSeeds. Replay one seed, with its events:
//   TESSARYN_EXCHANGE_SEED=N build/test/test_net_simulation
// Run more (the first seed and how many):
//   TESSARYN_EXCHANGE_SEEDS=1000:100000 build/test/test_net_simulation
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ChatConnection.h"
#include "foundation/Isaac.h"
#include "foundation/LzCompressor.h"
#include "interface/ItemScreen.h"
#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/NetLog.h"
#include "net/Party.h"
#include "net/PartyCheck.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "platform/Time.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "screens/ExchangeScreen.h"
#include "tests/net/SessionTestUtil.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/ServerPlayerHalf.h"
#include "world/WorldServer.h"

using namespace PlayerPackets;

namespace {

constexpr uint64_t kSeeds = 400;
// Seconds within which each step of an honest trade settles.
constexpr double kBound = 40;
// The most money the exchange screen's money box can offer (nine digits).
constexpr int64_t kMostOffered = 999999999;

double g_Now = 0;
uint32_t SimTick() { return static_cast<uint32_t>(g_Now * 1000.0); }

// The host's game world, made once: each run's joiners are players of it.
CWorldServer* g_World = nullptr;

// A draw in [0, 1), the very value uniform_real_distribution<double>(0, 1)
// makes of one 64-bit word (the word rounded to a double, over 2^64), without
// the logarithms the library takes on every call.
double UniformOf(std::mt19937_64& rng) { return std::min(double(rng()) * 0x1p-64, std::nextafter(1.0, 0.0)); }

// ------------------------------------------------------------ the scheduler

// Every datagram of the run passes here: lost, sent twice, held for a while
// (so that later ones pass it), or held with the rest of its path until a
// stall ends (so that they arrive together, read in one frame).
class CScheduler {
 public:
  struct SFaults {
    double drop = 0, repeat = 0, delayMax = 0, stall = 0, straggle = 0;
  };
  CScheduler(CMemoryNetwork& network, std::mt19937_64& rng) : m_Network(network), m_Rng(rng) {}

  void Send(const SNetAddress& from, const SNetAddress& to, const void* data, size_t n) {
    if (Uniform() < faults.drop) return;
    double& stalled = m_StalledUntil[{Key(from), Key(to)}];
    if (stalled < g_Now && Uniform() < faults.stall) {
      const double length = 0.2 + 1.5 * Uniform();
      stalled = g_Now + length;
    }
    const int copies = Uniform() < faults.repeat ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      double delay = faults.delayMax * Uniform();
      // Now and then one lags far behind those sent after it.
      if (Uniform() < faults.straggle) delay += 0.3 + 1.7 * Uniform();
      const double due = std::max(g_Now + delay, stalled);
      const auto* bytes = static_cast<const uint8_t*>(data);
      m_Queue.emplace(std::pair{due, m_Order++}, SQueued{from, to, std::vector<uint8_t>(bytes, bytes + n)});
    }
  }
  // Hands every datagram that is due to its socket, in the order they fall due.
  void DeliverDue() {
    while (!m_Queue.empty() && m_Queue.begin()->first.first <= g_Now) {
      const SQueued d = std::move(m_Queue.begin()->second);
      m_Queue.erase(m_Queue.begin());
      m_Network.Deliver(d.from, d.to, d.bytes.data(), d.bytes.size());
    }
  }

  SFaults faults;

 private:
  double Uniform() { return UniformOf(m_Rng); }
  struct SQueued {
    SNetAddress from, to;
    std::vector<uint8_t> bytes;
  };
  static uint64_t Key(const SNetAddress& a) {
    uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i) key = key << 8 | a.bytes[i];
    return key;
  }
  CMemoryNetwork& m_Network;
  std::mt19937_64& m_Rng;
  std::map<std::pair<double, uint64_t>, SQueued> m_Queue;  // by due time, then order of sending
  std::map<std::pair<uint64_t, uint64_t>, double> m_StalledUntil;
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
  const CParty* FindPlayerParty(const CCSLink* link) override { return findParty ? findParty(link) : nullptr; }
  std::function<void(const STradeResult&)> onTrade;
  std::function<const CParty*(const CCSLink*)> findParty;
};

// Goods as the checks count them: each item by its tag (its value, unique in
// the run) with its count, and money, without a limit.
struct SGoods {
  std::map<int32_t, int64_t> items;
  int64_t money = 0;
  void Add(const CParty& party, bool withMoney = true) {
    for (const CSmartPtr<CItem>& item : party.m_Inventory)
      if (item) items[item->m_Value] += item->m_Count;
    if (withMoney) money += party.m_Money;
  }
  // A trade carried out: the own goods go, the partner's come.
  void Trade(const SGoods& given, const SGoods& got) {
    for (auto [tag, count] : given.items) items[tag] -= count;
    for (auto [tag, count] : got.items) items[tag] += count;
    money += got.money - given.money;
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
  SPlayer() : party(std::make_unique<CParty>()) { party->Init(); }
  int index = 0;
  CString name;
  bool host = false, hostile = false;
  int32_t hero = -1;
  std::array<uint8_t, 4> ip{};
  CPtr<CChatClient> client;
  std::unique_ptr<CParty> party;  // an honest player's own world
  // A joiner: its player in the host's world, whose party is what the host
  // holds for it, and the two ends of the player protocol over its link.
  CPlayer* player = nullptr;
  CPtr<CConnection> serverEnd, clientEnd;
  std::unique_ptr<CLzCompressor> out, in;
  bool loggedIn = false;
  bool dropped = false;          // the host ended its player for a fault of its messages
  bool hostileInScreen = false;  // a hostile joiner's own count of where it is
  // A hostile joiner that, the moment its partner accepts, proposes anew
  // under the stamp the partner saw, with other goods: the acceptance may
  // then reach the host after the new proposal.
  bool racer = false;
  // A hostile joiner that found items in the zone and trades them from the
  // zone, where its party shows them only as the zone's refresh put them.
  bool finder = false;
  bool screenSeen = false;    // it has been in a screen since it joined
  std::deque<SGoods> images;  // the last party images a hostile joiner sent
  bool dispatched = false;    // the host read messages of it in its last step
  // Where the joiner's client is: in the zone, waiting for the screen it
  // asked the host for, or in that screen.
  enum EZone { kInZone, kEntering, kInScreen } zone = kInZone;
  double enteringAt = 0;
  double lastFrame = 0, nextFrame = 0;
  // The exchange screen.
  bool screenOpen = false;
  SPlayer* partner = nullptr;  // of the own proposal
  SPlayer* lastPartner = nullptr;
  double proposedAt = 0, nextAction = 0;
  double pairedAt = -1;  // the last moment it and its partner both had a live exchange
  int editsLeft = 0;
  bool closing = false;       // no more edits: accept what stands and wait
  double leftAt = -1;         // its leave pressed, the host's word on the exchange awaited
  double leaveAt = -1;        // a leave it means to press soon after accepting
  bool proposeAgain = false;  // it means to propose anew at once
  double pairSince = -1;
  std::vector<std::pair<SGoods, SGoods>> accepted;  // own goods, partner goods
  int trades = 0;
  SGoods initial, expected;  // expected: the initial goods with its trades carried out
  double planAt = 0;         // the hostile team's next step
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

CPlayerServer& HalfOf(const SPlayer& p) { return *static_cast<CPlayerServer*>(p.player->GetSpecific()); }

// Everything the joiner's client sent of the player protocol reached the host
// and was read there.
bool Delivered(const SPlayer& p) {
  const CCSLink* sent = p.client->GetLinks().empty() ? nullptr : p.client->GetLinks().front().Get();
  const CCSLink* heard = p.player->ChatLink();
  return sent && heard && sent->GetOutgoingWaiting() == 0 &&
         sent->GetUnacknowledgedOffset() == sent->m_OutgoingOffset && heard->GetIncomingWaiting() == 0 &&
         !p.serverEnd->HasMessages();
}

// What the host holds for a joiner: its party, and in a zone the items it
// holds there (a network game's zone takes a party's items to its player).
// The zone's refresh shows its items in the party too: counted once.
SGoods HeldGoods(const SPlayer& p) {
  SGoods goods = GoodsOf(p.player ? p.player->m_Party : *p.party);
  if (!p.player) return goods;
  if (const CServerPlayerHalf* half = ServerHalfOf(p.player))
    for (const CServerPlayerHalf::SHeldShare& share : half->m_HeldInParty)
      for (const CSmartPtr<CItem>& item : p.player->m_Party.m_Inventory)
        if (item && item->GetKey() == share.partyItemId && (goods.items[item->m_Value] -= share.amount) <= 0)
          goods.items.erase(item->m_Value);
  for (const CItemPtr& item : p.player->items)
    if (item) goods.items[item->m_Value] += item->m_Count;
  return goods;
}
// What the host still owes a hero's party for the trades it finished (with
// `known` tags: a hostile joiner's stand-in record of gifts names items of
// no party).
SGoods OwedGoods(int32_t hero, const SGoods& known) {
  SGoods goods;
  auto it = g_pChatServer->m_TradeCredits.find(hero);
  if (it == g_pChatServer->m_TradeCredits.end()) return goods;
  CParty received, given;
  received.Init();
  given.Init();
  for (CMemorySave& item : it->second.items) ReadTradeItem(item, received);
  for (CMemorySave& item : it->second.givenItems) ReadTradeItem(item, given);
  goods.Trade(GoodsOf(given, false), GoodsOf(received, false));
  std::erase_if(goods.items, [&known](const auto& item) { return !known.items.count(item.first); });
  goods.money += it->second.money - it->second.givenMoney;
  return goods;
}
std::vector<CItem*> HeldItems(const SPlayer& p) {
  std::vector<CItem*> out;
  for (const CSmartPtr<CItem>& item : (p.player ? p.player->m_Party : *p.party).m_Inventory)
    if (item) out.push_back(item.Get());
  if (p.player)
    for (const CItemPtr& item : p.player->items)
      if (item) out.push_back(item.Get());
  return out;
}

// ------------------------------------------------------------ one run

class CSimulation {
 public:
  CSimulation(uint64_t seed, bool verbose) : m_Seed(seed), m_Verbose(verbose), m_Rng(seed) {}
  ~CSimulation() { TearDown(); }

  // True when every check held; else the report.
  bool Run(std::string& report);

 private:
  double Uniform() { return UniformOf(m_Rng); }
  int Pick(int n) { return static_cast<int>(m_Rng() % uint64_t(n)); }
  int64_t PickUpTo(int64_t most) { return most <= 0 ? 0 : int64_t(m_Rng() % uint64_t(most + 1)); }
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
    if (m_Failure.empty()) {
      m_Failure = what;
      if (m_Verbose) DumpHost();
    }
    Event("FAILED: " + what);
  }
  // In a replay: the host's proposals and exchanges when a check fails.
  void DumpHost() {
    const auto name = [](const CChatPerson* person) {
      return std::string(IsLinkObjectAlive(person) ? person->m_PlayerName : CString("?"));
    };
    for (CPtr<CChatItemProposal>& p : g_pChatServer->m_Proposals)
      if (IsLinkObjectAlive(p))
        Event("host proposal " + name(p->m_Owner) + ">" + name(p->m_Addressee) + ": " + DescribeOffer(*p) +
              (p->m_Paired ? " paired" : ""));
    for (CObj<CChatItemXCHG>& x : g_pChatServer->m_Exchanges)
      if (x)
        Event("host exchange " + name(x->m_FirstPerson) + "/" + name(x->m_SecondPerson) + (x->m_Done ? " done" : ""));
  }

  void SetUp();
  void JoinWorld(SPlayer& p);
  void TearDown();
  void Step(bool quiet);
  void RunFor(double seconds, bool quiet, const std::function<bool()>& done = {});
  void UpdateEndpoint(SPlayer* p);
  void Behave(SPlayer& p, bool quiet);
  // The player protocol: what a joiner sends, and what it reads of the host.
  void SendToHost(SPlayer& p, const std::function<void(CMemorySave&)>& write);
  void SendEnterScreen(SPlayer& p);
  void SendReturn(SPlayer& p, CParty* image);
  void ReadFromHost(SPlayer& p);
  // The exchange screen as the game runs it.
  void Screen(SPlayer& p);
  void OpenScreen(SPlayer& p);
  void LeaveZone(SPlayer& p);
  void Leave(SPlayer& p, const char* when);
  void Propose(SPlayer& p, SPlayer* to);
  void Honest(SPlayer& p, bool quiet);
  void HonestInZone(SPlayer& p);
  void HonestInScreen(SPlayer& p);
  void Hostile(SPlayer& p, bool quiet);
  void HostileReturn(SPlayer& p);
  void RaceAcceptance(SPlayer& p, SPlayer& accepter);
  void Finder(SPlayer& p);
  // Accepts the partner's offer as the client would, or, when the client
  // refuses it because the party could not hold the money, all the same.
  void HostileAccept(SPlayer& p, const CParty& held, const char* where);
  // A hostile joiner's own proposal to `to`, offering each of `items` at the
  // chance `share`.
  void StartHostileProposal(SPlayer& p, SPlayer& to, const std::vector<CItem*>& items, double share);
  bool DropsOldProposal(SPlayer& p);
  void HostileHost();
  void OnTrade(SPlayer& p, const STradeResult& trade);
  SPlayer* ProposedTo(SPlayer& p);
  // Whether the host holds a proposal of p to q.
  bool HostHolds(SPlayer& p, SPlayer& q);
  void CheckLiveness();
  // In a replay: every change of the offers as the host holds them.
  void TraceHost();
  std::map<std::string, std::string> m_Traced;
  void CheckEnd();
  void WindDown();
  bool Settled();
  bool Quiet();
  CParty& Held(SPlayer& p) { return p.player ? p.player->m_Party : *p.party; }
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
  SGoods m_GivenUp;  // what hostile joiners gave up of their own
  int64_t m_Steps = 0;
  // The hostile team's plan: the first names an item the second offers it.
  bool m_TeamPlan = false;
  // How often a hostile joiner plays a trick rather than trade.
  double m_TrickRate = 0.6;
  double m_FinderUntil = 0;
  // Runs whose honest players mostly click again at once, so that a new
  // proposal and its withdrawal of the old one race their datagrams.
  bool m_Hasty = false;
};

CChatPerson* CSimulation::PersonOf(SPlayer& viewer, const SPlayer& other) {
  if (!viewer.client) return nullptr;
  for (CPtr<CChatPerson>& person : viewer.client->m_Persons)
    if (IsLinkObjectAlive(person) && person->m_PlayerName == other.name) return person;
  return nullptr;
}

SPlayer* CSimulation::PlayerOfPerson(const CChatPerson* person, SPlayer& viewer) {
  // PersonOf gives only live persons of the player's name.
  if (!IsLinkObjectAlive(person)) return nullptr;
  for (auto& p : m_Players)
    if (p.get() != &viewer && person->m_PlayerName == p->name && PersonOf(viewer, *p) == person) return p.get();
  return nullptr;
}

CChatPerson* CSimulation::ServerPerson(const SPlayer& p) {
  for (CObj<CChatPerson>& person : g_pChatServer->m_Persons)
    if (person && person->m_PlayerName == p.name) return person;
  return nullptr;
}

SPlayer* CSimulation::ProposedTo(SPlayer& p) {
  CChatItemProposal* own = p.client ? p.client->m_OwnProposal.Get() : nullptr;
  return own ? PlayerOfPerson(own->m_ToPerson, p) : nullptr;
}

void CSimulation::MakeItem(CParty& party) {
  CSmartPtr<CItem> made = party.m_ItemManager->CreateItem(Chance(0.5) ? "cap.iron" : "sword.iron");
  CItem* item = party.AddItem(made, true, false);
  item->m_Value = m_NextTag++;
}

void CSimulation::SetUp() {
  g_Now = 0;
  // The world seeds the rules' generator (the resend countdowns, the pads of
  // party images) from the system's random source: each run seeds it from its
  // own seed, so that a seed runs the same in every process.
  std::mt19937_64 words(m_Seed ^ 0x15AAC15AAC15AAC1ull);
  uint32_t isaacSeed[256];
  for (uint32_t& w : isaacSeed) w = uint32_t(words());
  IsaacSeed(g_IsaacState, isaacSeed);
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
  // The party of the player on a link, while it is in a zone or a screen of
  // the host's world (as the session's game answers).
  m_Game.findParty = [this](const CCSLink* link) -> const CParty* {
    for (auto& p : m_Players)
      if (p->player && link && p->player->ChatLink() == link) {
        const int32_t state = HalfOf(*p).GetState();
        return state == CPlayerServer::kInZone || state == CPlayerServer::kInScreen ? &p->player->m_Party : nullptr;
      }
    return nullptr;
  };
  SetChatGame(&m_Game);
  g_pChatServer = new CChatServer(4);
  const uint16_t port = g_pChatServer->GetSocket().GetBoundPort();

  // Who is who: the host's own player, three joiners; some runs have one
  // hostile joiner, or two working together (one player with two clients),
  // or a hostile host. In some runs one player holds nearly the most money a
  // party can (a hostile one the most), and an honest one much.
  const int kind = Pick(20);
  m_HostileHost = kind >= 17;
  const int hostileJoiners = kind < 8 ? 0 : kind < 12 ? 1 : kind < 17 ? 2 : 0;
  m_TeamPlan = hostileJoiners == 2;
  m_TrickRate = Chance(0.5) ? 0.6 : 0.2;
  m_Hasty = Chance(0.3);
  const bool richRun = Chance(0.3);
  const int honest = 4 - hostileJoiners;
  const int rich = hostileJoiners && Chance(0.5) ? honest + Pick(hostileJoiners) : Pick(honest);
  const int giver = (rich + 1 + Pick(honest - 1)) % honest;
  for (int i = 0; i < 4; ++i) {
    auto p = std::make_unique<SPlayer>();
    p->index = i;
    p->host = i == 0;
    p->name = i == 0 ? CString("Host") : CString("P") + std::to_string(i);
    p->hostile = i >= 4 - hostileJoiners;
    p->racer = p->hostile;
    p->hero = 100 + i;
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
    CParty& party = *p->party;
    party.AddPersonage("Hero", "Human Hero", p->name.c_str())->unitKey = p->hero;
    const int items = 2 + Pick(4);
    for (int k = 0; k < items; ++k) MakeItem(party);
    party.m_Money = 20 + Pick(400);
    if (richRun && i == rich) party.m_Money = p->hostile ? INT32_MAX : INT32_MAX - Pick(100);
    if (richRun && !p->hostile && i == giver) party.m_Money = int32_t(PickUpTo(kMostOffered));
    p->nextFrame = Uniform() * 0.05;
    m_Players.push_back(std::move(p));
  }
  s_Ip = {127, 0, 0, 1};

  // Everyone logs in and sees everyone; each joiner's client then logs in to
  // the host's world over its link, as a player whose party is its own.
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
  for (auto& p : m_Players)
    if (!p->host) JoinWorld(*p);
  const auto everyonePlays = [this] {
    return std::all_of(m_Players.begin(), m_Players.end(), [](auto& p) { return p->host || p->loggedIn; });
  };
  RunFor(60, true, everyonePlays);
  if (!everyonePlays()) {
    Fail("the joiners never all logged in to the host's world");
    return;
  }
  // Some hostile joiners found items in the zone; the host's refresh shows
  // them in the party the host holds for them.
  for (auto& p : m_Players) {
    if (!p->hostile || !p->player || !Chance(0.5)) continue;
    p->finder = true;
    p->racer = false;
    for (int k = 1 + Pick(2); k > 0; --k) {
      CSmartPtr<CItem> found = p->player->m_Party.m_ItemManager->CreateItem(Chance(0.5) ? "cap.iron" : "sword.iron");
      found->m_Value = m_NextTag++;
      p->player->AddObjects({found.Get()}, 0);
    }
    g_World->RefreshPartyFromUnits(p->player);
  }
  // The network's mood for this run.
  CScheduler::SFaults& f = m_Scheduler->faults;
  f.drop = Chance(0.3) ? 0 : 0.2 * Uniform();
  f.repeat = 0.1 * Uniform();
  // Delays short, long, or (now and then) so long that datagrams sent
  // seconds apart arrive in any order.
  const int mood = Pick(10);
  f.delayMax = mood < 3 ? 0.01 : mood < 8 ? 0.4 * Uniform() : 0.5 + Uniform();
  f.stall = 0.02 * Uniform();
  f.straggle = Chance(0.5) ? 0 : 0.08 * Uniform();
  // Hasty clicks meet a network that loses and holds back more, so that a
  // proposal, its withdrawal and the next one arrive in any order.
  if (m_Hasty) {
    f.straggle = 0.05 + 0.15 * Uniform();
    f.drop = 0.1 + 0.2 * Uniform();
  }
  Event("seed " + std::to_string(m_Seed) + ": hostile joiners " + std::to_string(hostileJoiners) +
        (m_HostileHost ? ", hostile host" : "") + (richRun ? ", a rich player" : "") + (m_Hasty ? ", hasty" : "") +
        ", drop " + std::to_string(f.drop) + ", repeat " + std::to_string(f.repeat) + ", delay " +
        std::to_string(f.delayMax) + ", stall " + std::to_string(f.stall) + ", straggle " + std::to_string(f.straggle));
  for (auto& p : m_Players) {
    p->initial = HeldGoods(*p);
    p->expected = p->initial;
    m_Total.items.insert(p->initial.items.begin(), p->initial.items.end());
    m_Total.money += p->initial.money;
  }
}

void CSimulation::JoinWorld(SPlayer& p) {
  CCSLink* serverLink = g_pChatServer->FindLinkOfPerson(ServerPerson(p));
  CCSLink* clientLink = p.client->GetLinks().empty() ? nullptr : p.client->GetLinks().front().Get();
  if (!serverLink || !clientLink) {
    Fail(std::string(p.name) + " has no link to play over");
    return;
  }
  p.serverEnd = new CChatConnection(serverLink);
  p.clientEnd = new CChatConnection(clientLink);
  p.out = std::make_unique<CLzCompressor>();
  p.in = std::make_unique<CLzCompressor>();
  p.player = static_cast<CPlayerManager*>(g_World->GetPlayerManager())->NewPlayer();
  p.player->SetConnection(p.serverEnd);
  p.player->m_Party.CopyFrom(*p.party);
  // A hostile joiner's goods are only what the host holds for it.
  if (p.hostile) p.party->Clear(true);
  SendToHost(p, [&p](CMemorySave& s) {
    s.Write(uint8_t(CS_Login));
    SLoginBody body;
    SLoginBody::SetField(body.name, p.name.c_str());
    SLoginBody::SetField(body.password, "placeholder....");
    body.Write(s);
  });
}

void CSimulation::TearDown() {
  for (auto& p : m_Players) {
    if (p->player) {
      p->player->Detach();
      p->player->Release();
      p->player = nullptr;
    }
    if (p->clientEnd) p->clientEnd->Disconnect();
    p->client = nullptr;
  }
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

// ------------------------------------------------------------ the player protocol

void CSimulation::SendToHost(SPlayer& p, const std::function<void(CMemorySave&)>& write) {
  if (p.dropped) return;
  CMemorySave message;
  write(message);
  if (!p.clientEnd->SendCompressed(message, *p.out)) Fail(std::string(p.name) + " cannot send to the host");
}

void CSimulation::SendEnterScreen(SPlayer& p) {
  SendToHost(p, [](CMemorySave& s) {
    s.Write(uint8_t(CS_EnterScreen));
    s.Write(int32_t(CI3DScreenExchange::kScreenId));
  });
}

// Back to the zone, with the party's image or (a client that sends none)
// without, as the client leaves a screen.
void CSimulation::SendReturn(SPlayer& p, CParty* image) {
  if (image && p.hostile) {
    p.images.push_back(GoodsOf(*image));
    if (p.images.size() > 8) p.images.pop_front();
  }
  SendToHost(p, [image](CMemorySave& s) {
    if (image) {
      CMemorySave saved;
      image->Save(saved, false);
      s.Write(uint8_t(CS_PartyUpdate));
      WriteLongBlock(s, saved);
    }
    s.Write(uint8_t(CS_ReturnToZone));
  });
}

// What the host sends a joiner here: its login's answer, the party (which an
// honest client takes as its own) and the start of the screen it asked for.
void CSimulation::ReadFromHost(SPlayer& p) {
  p.clientEnd->Flush();
  while (p.clientEnd->HasMessages()) {
    CMemorySave in;
    if (p.clientEnd->ReceiveCompressed(in, *p.in) != 1) {
      Fail(std::string(p.name) + " cannot read what the host sent");
      return;
    }
    in.Seek(0);
    while (in.GetRemaining() > 0) {
      const uint8_t id = in.Read<uint8_t>();
      if (id == SC_LoginReply) {
        in.Read<int32_t>();
        p.loggedIn = true;
      } else if (id == SC_Party || id == SC_PartyUpdate) {
        CMemorySave image;
        if (!ReadLongBlock(in, image)) {
          Fail(std::string(p.name) + " reads a cut party");
          return;
        }
        image.Seek(0);
        // A hostile host's word on a party is its own world's: an honest
        // player's goods are followed in its own.
        if (!p.hostile && !m_HostileHost && !p.party->Load(image, id == SC_Party))
          Fail(std::string(p.name) + " cannot read its party");
      } else if (id == SC_SessionBlock || id == SC_AddObjects) {
        // Items the zone holds for the player: its party's, in this world.
        CMemorySave block;
        SAddObjectsBody body;
        if (id == SC_SessionBlock ? !ReadShortBlock(in, block) : !body.Read(in)) {
          Fail(std::string(p.name) + " reads a cut message");
          return;
        }
      } else if (id == SC_StartGame) {
        in.Read<int32_t>();
        in.Read<int32_t>();
        if (p.zone == SPlayer::kEntering) p.zone = SPlayer::kInScreen;
      } else {
        Fail(std::string(p.name) + " reads message " + std::to_string(int(id)) + " the simulation does not know");
        return;
      }
    }
  }
}

// ------------------------------------------------------------ frames

void CSimulation::UpdateEndpoint(SPlayer* p) {
  if (!p) {
    g_pChatServer->Update(std::max(g_Now - m_ServerLast, 0.001));
    m_ServerLast = g_Now;
    // The host's world serves its players as its step does.
    for (auto& joiner : m_Players) {
      if (!joiner->player || joiner->dropped) continue;
      joiner->serverEnd->Flush();
      // A hostile joiner may bring back less than it holds: what it gives up
      // leaves the world. (Counted while messages come, and a step after, for
      // one the host kept for its next step.)
      const bool counted = joiner->hostile && (joiner->serverEnd->HasMessages() || joiner->dispatched);
      SGoods before;
      if (counted) {
        before = HeldGoods(*joiner);
        before.Trade({}, OwedGoods(joiner->hero, m_Total));
      }
      joiner->dispatched = joiner->serverEnd->HasMessages();
      if (HalfOf(*joiner).DispatchPackets() != 1) {
        // A hostile client may send what it must not; an honest one never.
        if (!joiner->hostile) Fail("the host dropped " + std::string(joiner->name));
        Event("the host drops " + std::string(joiner->name));
        joiner->dropped = true;
        continue;
      }
      SGoods after;
      if (counted) {
        after = HeldGoods(*joiner);
        after.Trade({}, OwedGoods(joiner->hero, m_Total));
      }
      const bool imageTaken = std::any_of(joiner->images.begin(), joiner->images.end(),
                                          [&after](const SGoods& image) { return image == after; });
      if (counted && imageTaken && !(after == before)) {
        // Only what it has less: anything more is goods made.
        SGoods gone = before;
        gone.Trade(after, {});
        std::erase_if(gone.items, [](const auto& item) { return item.second < 0; });
        gone.money = std::max<int64_t>(gone.money, 0);
        m_GivenUp.Trade({}, gone);
        Event(std::string(joiner->name) + " (hostile) gives up " + gone.Describe());
      }
      CMemorySave answer;
      HalfOf(*joiner).CopyOutgoing(answer);
      if (answer.GetSize() == 0) continue;
      HalfOf(*joiner).FlushToClient();
      if (m_Verbose)
        Event("the host's world holds for " + std::string(joiner->name) + ": " + HeldGoods(*joiner).Describe() +
              " (state " + std::to_string(HalfOf(*joiner).GetState()) + ", " +
              std::to_string(joiner->player->items.size()) + " held in the zone)");
    }
    if (m_Verbose) TraceHost();
    // An exchange finished in this step may have moved to the finished list
    // in it already (a proposal of it withdrawn after the acceptance).
    std::vector<CChatItemXCHG*> done;
    for (CObj<CChatItemXCHG>& x : g_pChatServer->m_Exchanges) done.push_back(x.Get());
    for (auto& [left, x] : g_pChatServer->m_FinishedExchanges) done.push_back(x.Get());
    for (CChatItemXCHG* x : done)
      if (x && x->m_Done &&
          std::none_of(m_Finished.begin(), m_Finished.end(), [&](const auto& f) { return f.Get() == x; })) {
        m_Finished.emplace_back(x);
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
  if (p->clientEnd) ReadFromHost(*p);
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

void CSimulation::Propose(SPlayer& p, SPlayer* to) {
  if (!to || to == &p || !PersonOf(p, *to)) return;
  Event(std::string(p.name) + (p.client->m_OwnProposal ? " proposes anew to " : " proposes to ") + to->name);
  p.partner = to;
  p.lastPartner = to;
  p.proposedAt = g_Now;
  p.client->StartProposal(PersonOf(p, *to));
  // Some click again at once: the new proposal chases the one it replaces.
  p.proposeAgain = Chance(m_Hasty ? 0.8 : 0.3);
  if (p.proposeAgain) p.nextAction = g_Now + (m_Hasty ? 0.01 + 0.1 * Uniform() : 0.03 + 0.3 * Uniform());
}

// The exchange screen as the game runs it, by the screen's own test of a
// live exchange. The town asks the host for the screen when an exchange
// comes; a joiner's screen opens once the host starts it. When the exchange
// goes without a trade the screen hands the own offer back and returns to
// the zone, with the party's image.
void CSimulation::Screen(SPlayer& p) {
  CChatClient& c = *p.client;
  const bool live = HasLiveExchange(&c);
  if (!p.screenOpen) {
    if (p.zone == SPlayer::kEntering) return;
    if (p.zone == SPlayer::kInZone) {
      if (!live) return;
      if (p.player) {
        Event(std::string(p.name) + " asks the host for the exchange screen");
        SendEnterScreen(p);
        p.zone = SPlayer::kEntering;
        p.enteringAt = g_Now;
        return;
      }
    }
    OpenScreen(p);
    return;
  }
  if (live) return;
  MoveAllItems(p.party.get(), c.m_TradeParty.get());
  Event(std::string(p.name) + " closes the exchange: " + GoodsOf(*p.party).Describe());
  LeaveZone(p);
}

void CSimulation::OpenScreen(SPlayer& p) {
  CChatClient& c = *p.client;
  p.screenOpen = true;
  p.zone = SPlayer::kInScreen;
  p.leftAt = -1;
  // The layout empties the own offer; the first frame offers money 0.
  c.m_TradeParty->Clear(true);
  Publish(p);
  p.editsLeft = m_Stopped ? 0 : Pick(6);
  p.closing = m_Stopped;
  p.leaveAt = -1;
  p.accepted.clear();
  p.nextAction = g_Now + 0.5 * Uniform();
  Event(std::string(p.name) + " opens the exchange with " + (p.partner ? p.partner->name : CString("?")));
}

void CSimulation::LeaveZone(SPlayer& p) {
  p.screenOpen = false;
  p.leftAt = -1;
  p.pairSince = -1;
  p.partner = nullptr;
  p.nextAction = g_Now + 2 * Uniform();
  p.zone = SPlayer::kInZone;
  if (p.player) SendReturn(p, p.party.get());
}

// The screen's leave button (or escape).
void CSimulation::Leave(SPlayer& p, const char* when) {
  Event(std::string(p.name) + " leaves the exchange" + when);
  p.leftAt = g_Now;
  p.client->CancelExchange();
}

void CSimulation::Honest(SPlayer& p, bool quiet) {
  Screen(p);
  if (quiet || g_Now < p.nextAction) return;
  p.nextAction = g_Now + 0.05 + 1.2 * Uniform();
  if (p.screenOpen)
    HonestInScreen(p);
  else if (p.zone == SPlayer::kInZone)
    HonestInZone(p);
}

// In the town: answer a proposal or make one, and now and then withdraw it
// or make it anew, soon after the withdrawal.
void CSimulation::HonestInZone(SPlayer& p) {
  CChatClient& c = *p.client;
  if (m_Stopped) return;
  if (c.m_OwnProposal) {
    if (p.proposeAgain) {
      // At once, or withdrawn first and made again a moment later.
      if (Chance(0.3)) {
        Propose(p, Chance(0.7) ? p.partner : m_Players[size_t(Pick(int(m_Players.size())))].get());
      } else {
        Event(std::string(p.name) + " withdraws its proposal to propose again");
        c.CancelExchange();
        p.nextAction = g_Now + (m_Hasty ? 0.01 + 0.1 * Uniform() : 0.05 + 0.3 * Uniform());
      }
      return;
    }
    const int roll = Pick(100);
    if (roll < 3) {
      // Withdrawn, and often made again a moment later: the new proposal
      // chases the withdrawal.
      Event(std::string(p.name) + " withdraws its proposal to " + (p.partner ? p.partner->name : CString("?")));
      c.CancelExchange();
      p.proposeAgain = Chance(0.5);
      if (!p.proposeAgain) p.partner = nullptr;
      p.nextAction = g_Now + 0.05 + 0.4 * Uniform();
    } else if (roll < 5) {
      Propose(p, Chance(0.6) ? p.partner : m_Players[size_t(Pick(int(m_Players.size())))].get());
    }
    return;
  }
  if (p.proposeAgain && p.partner) {
    Propose(p, p.partner);
    return;
  }
  SPlayer* to = nullptr;
  for (CPtr<CChatItemProposal>& proposal : c.m_Proposals)
    if (IsLinkObjectAlive(proposal) && (to = PlayerOfPerson(proposal->m_FromPerson, p))) break;
  if (!to && Chance(0.4))
    to = p.lastPartner && Chance(0.5) ? p.lastPartner : m_Players[size_t(Pick(int(m_Players.size())))].get();
  Propose(p, to);
}

void CSimulation::HonestInScreen(SPlayer& p) {
  CChatClient& c = *p.client;
  // Left: the screen waits for the host's word on the exchange.
  if (p.leftAt >= 0 || !c.m_OwnProposal) return;
  if (p.leaveAt >= 0 && g_Now >= p.leaveAt) {
    Leave(p, " soon after accepting");
    return;
  }
  CParty& offer = *c.m_TradeParty;
  const bool accepted = c.m_OwnProposal->m_Accepted;
  const int roll = Pick(100);
  if (!p.closing && p.editsLeft > 0 && roll < 55) {
    --p.editsLeft;
    const int what = Pick(3);
    if (what == 0 && !p.party->m_Inventory.empty() && offer.m_Inventory.size() < 8) {
      CItem* item = p.party->m_Inventory[size_t(Pick(int(p.party->m_Inventory.size())))];
      Event(std::string(p.name) + " puts " + std::to_string(int(item->m_Value)) + " on the table");
      offer.AddItem(item, true, true);
      p.party->RemoveItem(item, true);
    } else if (what == 1 && !offer.m_Inventory.empty()) {
      CItem* item = offer.m_Inventory[size_t(Pick(int(offer.m_Inventory.size())))];
      Event(std::string(p.name) + " takes " + std::to_string(int(item->m_Value)) + " back");
      p.party->AddItem(item, true, true);
      offer.RemoveItem(item, true);
    } else {
      offer.m_Money = int32_t(PickUpTo(std::min<int64_t>(p.party->m_Money, kMostOffered)));
      Event(std::string(p.name) + " offers money " + std::to_string(offer.m_Money));
    }
    Publish(p);
    return;
  }
  if (p.editsLeft == 0) p.closing = true;
  if (!accepted && roll < 85) {
    // The screen's accept button.
    const bool fits = c.m_PartnerParty->m_Inventory.size() <= 8;
    if (!fits || p.party->m_Money < offer.m_Money) return;
    SOfferSnapshot* s = c.AcceptOffer(*p.party);
    if (!s && c.m_PartnerOfferValid &&
        int64_t(p.party->m_Money) - offer.m_Money + c.m_PartnerParty->m_Money > INT32_MAX) {
      // Told that its party cannot hold the money: it leaves.
      Leave(p, " (its party cannot hold the money offered)");
      return;
    }
    if (s) {
      p.accepted.emplace_back(GoodsOf(*s->ownGoods), GoodsOf(*s->partnerGoods));
      Event(std::string(p.name) + " accepts " + GoodsOf(*s->partnerGoods).Describe() + " for " +
            GoodsOf(*s->ownGoods).Describe() + " (stamps " + std::to_string(s->offerStamp) + "/" +
            std::to_string(s->seenStamp) + ")");
      if (p.partner && p.partner->racer && !m_Stopped) RaceAcceptance(*p.partner, p);
      // Some leave a moment later, while the acceptance is on its way.
      if (!m_Stopped && Chance(0.2)) {
        p.leaveAt = g_Now + 0.05 + 0.6 * Uniform();
        p.nextAction = std::min(p.nextAction, p.leaveAt);
      }
    }
    return;
  }
  if (accepted && !p.closing && roll < 92) {
    Event(std::string(p.name) + " withdraws its acceptance");
    c.WithdrawExchange();
    return;
  }
  if (!m_Stopped && roll >= 96) Leave(p, accepted ? " after accepting" : "");
}

// A hostile joiner trades like anyone, offering what the host holds for it,
// writes its own proposal now and then, and comes and goes between the zone
// and screens as it likes.
void CSimulation::Hostile(SPlayer& p, bool quiet) {
  CChatClient& c = *p.client;
  if (quiet || g_Now < p.nextAction) return;
  p.nextAction = g_Now + 0.05 + 0.8 * Uniform();
  if (p.finder) {
    Finder(p);
    return;
  }
  CChatItemProposal* own = c.m_OwnProposal;
  const bool live = c.m_Exchange && !c.m_Exchange->m_Done && own;
  SPlayer* mate = nullptr;
  for (auto& q : m_Players)
    if (q.get() != &p && q->hostile) mate = q.get();

  if (p.player && Chance(0.15)) {
    HostileReturn(p);
    return;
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
    Event(std::string(p.name) + " (hostile) proposes to " + to->name);
    StartHostileProposal(p, *to, HeldItems(p), 0.5);
    // Now and then a little more money than it holds, which it then offers
    // as an honest client would.
    c.m_TradeParty->m_Money = int32_t(PickUpTo(Held(p).m_Money) + (Chance(0.3) ? 1 + Pick(50) : 0));
    c.BuildExchangeItemList();
    return;
  }
  if (DropsOldProposal(p) || !live) return;
  // Its exchange open, it usually goes to a screen as the game would.
  if (p.player && !p.hostileInScreen && Chance(0.7)) {
    HostileReturn(p);
    return;
  }
  CChatItemProposal* partner = c.FindPartnerProposal();
  CParty& held = Held(p);
  const std::vector<CItem*> holds = HeldItems(p);
  // The team's plan, once the item is named: a while later this player
  // accepts the partner's offer and its mate turns the named item into one
  // this player holds, while the partner may be accepting what it saw.
  if (p.planAt > 0) {
    if (g_Now < p.planAt) return;
    p.planAt = 0;
    if (!partner || !mate || !mate->client->m_OwnProposal || holds.empty()) return;
    if (!own->m_Accepted || own->m_SeenStamp != partner->m_OfferStamp) {
      own->m_Accepted = 1;
      own->m_SeenStamp = partner->m_OfferStamp;
      own->Changed();
      Event(std::string(p.name) + " accepts");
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
        WriteTradeItem(*holds.front(), mine->m_ItemData);
        mine->Changed();
        Event(std::string(mate->name) + " turns the named item into " + std::to_string(int(holds.front()->m_Value)));
        return;
      }
    }
    return;
  }
  // Mostly tricks, or (in some runs) mostly trading as an honest client
  // would, goods it does not hold and images aside.
  if (!Chance(m_TrickRate)) {
    if (partner && !own->m_Accepted) HostileAccept(p, held, "");
    return;
  }
  ETrick trick = ETrick(Pick(kTrickCount));
  if (m_TeamPlan && Chance(0.5)) trick = kForeignItem;
  switch (trick) {
    case kSameStampGoods:
      own->m_Money = int32_t(PickUpTo(held.m_Money));
      Event(std::string(p.name) + " changes its money to " + std::to_string(own->m_Money) + " under stamp " +
            std::to_string(own->m_OfferStamp));
      if (partner && Chance(0.5)) {
        own->m_Accepted = 1;
        own->m_SeenStamp = partner->m_OfferStamp;
      }
      break;
    case kLowerStamp:
      own->m_OfferStamp -= 1 + Pick(2);
      own->m_Money = int32_t(PickUpTo(held.m_Money));
      Event(std::string(p.name) + " lowers its stamp to " + std::to_string(own->m_OfferStamp));
      break;
    case kResend: Event(std::string(p.name) + " sends its proposal again"); break;
    case kItemChanged:
      if (own->m_Items.empty() || holds.empty()) return;
      {
        CChatItem* item = own->m_Items[size_t(Pick(int(own->m_Items.size())))];
        if (!IsLinkObjectAlive(item)) return;
        WriteTradeItem(*holds[size_t(Pick(int(holds.size())))], item->m_ItemData);
        item->Changed();
      }
      Event(std::string(p.name) + " changes an item's data under stamp " + std::to_string(own->m_OfferStamp));
      break;
    case kItemLate: {
      if (holds.empty() || own->m_Items.size() >= 8) return;
      CPtr<CChatItem> item = new CChatItem;
      own->m_Items.push_back(item);
      ++own->m_OfferStamp;
      Event(std::string(p.name) + " names an item without data");
      if (Chance(0.7)) {
        WriteTradeItem(*holds[size_t(Pick(int(holds.size())))], item->m_ItemData);
        item->Changed();
      }
      break;
    }
    case kMoneyLimit: {
      const int32_t limits[] = {INT32_MAX,
                                INT32_MIN,
                                -1,
                                0,
                                int32_t(held.m_Money),
                                int32_t(std::min<int64_t>(int64_t(held.m_Money) + 1 + Pick(50), kMostOffered))};
      own->m_Money = limits[Pick(6)];
      if (Chance(0.5)) ++own->m_OfferStamp;
      Event(std::string(p.name) + " offers money " + std::to_string(own->m_Money));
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
      Event(std::string(p.name) + " names an item of another offer");
      if (m_TeamPlan) p.planAt = g_Now + 0.3 + 2 * Uniform();
      break;
    }
    case kAcceptEarly:
      own->m_Accepted = 1;
      own->m_SeenStamp = partner ? partner->m_OfferStamp + Pick(3) - 1 : Pick(5);
      Event(std::string(p.name) + " accepts stamp " + std::to_string(own->m_SeenStamp));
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
      Event(std::string(p.name) + "'s record of gifts is full");
      return;
    }
    case kTrickCount: break;
  }
  own->Changed();
}

void CSimulation::StartHostileProposal(SPlayer& p, SPlayer& to, const std::vector<CItem*>& items, double share) {
  CChatClient& c = *p.client;
  c.StartProposal(PersonOf(p, to));
  p.partner = &to;
  p.proposedAt = g_Now;
  c.m_TradeParty->Clear(true);
  for (CItem* item : items)
    if (Chance(share) && c.m_TradeParty->m_Inventory.size() < 8) c.m_TradeParty->AddItem(item, true, false);
}

// A hostile proposal left standing long is dropped now and then.
bool CSimulation::DropsOldProposal(SPlayer& p) {
  if (g_Now - p.proposedAt <= 15 || !Chance(0.2)) return false;
  Event(std::string(p.name) + " (hostile) drops its proposal");
  p.client->CancelExchange();
  return true;
}

// A finder trades from the zone, as a client that never asks for the
// exchange screen would (once it has been in a screen, where the host binds
// its hero): it answers a proposal or makes one, offers what the party it is
// shown holds, and accepts what its partner offers. A trade finished
// meanwhile is carried out when it next enters a screen.
void CSimulation::Finder(SPlayer& p) {
  CChatClient& c = *p.client;
  CChatItemProposal* own = c.m_OwnProposal;
  const bool owed = g_pChatServer->m_TradeCredits.count(p.hero) != 0;
  // It goes to a screen once, and waits there until the host has it in one.
  if (HalfOf(p).GetState() == CPlayerServer::kInScreen) p.screenSeen = true;
  if (p.hostileInScreen && !p.screenSeen) return;
  if (p.hostileInScreen || (!own && owed) || !p.screenSeen) {
    HostileReturn(p);
    return;
  }
  if (!own) {
    if (m_Stopped) return;
    c.m_Exchange = nullptr;
    SPlayer* to = nullptr;
    for (CPtr<CChatItemProposal>& proposal : c.m_Proposals)
      if (IsLinkObjectAlive(proposal) && (to = PlayerOfPerson(proposal->m_FromPerson, p))) break;
    if (!to) to = m_Players[size_t(Pick(int(m_Players.size())))].get();
    if (to == &p || to->hostile || !PersonOf(p, *to)) return;
    // The host's world shows the zone's items in the party now and then.
    if (HalfOf(p).GetState() == CPlayerServer::kInZone) g_World->RefreshPartyFromUnits(p.player);
    Event(std::string(p.name) + " (hostile) proposes to " + to->name + " from the zone");
    std::vector<CItem*> shown;
    for (const CSmartPtr<CItem>& item : Held(p).m_Inventory)
      if (item) shown.push_back(item.Get());
    StartHostileProposal(p, *to, shown, 0.6);
    c.BuildExchangeItemList();
    return;
  }
  if (DropsOldProposal(p)) return;
  if (c.m_Exchange && !c.m_Exchange->m_Done && c.FindPartnerProposal() && !own->m_Accepted)
    HostileAccept(p, Held(p), " from the zone");
}

void CSimulation::HostileAccept(SPlayer& p, const CParty& held, const char* where) {
  CChatClient& c = *p.client;
  CChatItemProposal* own = c.m_OwnProposal;
  const CChatItemProposal* partner = c.FindPartnerProposal();
  if (c.AcceptOffer(held)) {
    Event(std::string(p.name) + " (hostile) accepts" + where);
  } else if (own && partner && int64_t(held.m_Money) + partner->m_Money > INT32_MAX) {
    // Its client does not ask whether the party can hold the money.
    own->m_Accepted = 1;
    own->m_SeenStamp = partner->m_OfferStamp;
    own->Changed();
    Event(std::string(p.name) + " (hostile) accepts money it cannot hold" + where);
  }
}

void CSimulation::RaceAcceptance(SPlayer& p, SPlayer& accepter) {
  CChatClient& c = *p.client;
  CChatItemProposal* old = c.m_OwnProposal;
  if (!old || p.partner != &accepter || !c.m_Exchange || c.m_Exchange->m_Done || !PersonOf(p, accepter)) return;
  const CChatItemProposal* partner = c.FindPartnerProposal();
  const int32_t stamp = old->m_OfferStamp, money = old->m_Money;
  const int32_t seen = partner ? partner->m_OfferStamp : 0;
  c.StartProposal(PersonOf(p, accepter));
  c.m_TradeParty->Clear(true);
  if (p.hostileInScreen)
    for (CItem* item : HeldItems(p))
      if (Chance(0.5) && c.m_TradeParty->m_Inventory.size() < 8) c.m_TradeParty->AddItem(item, true, false);
  c.m_TradeParty->m_Money = int32_t(PickUpTo(Held(p).m_Money));
  if (c.m_TradeParty->m_Money == money && c.m_TradeParty->m_Inventory.empty()) c.m_TradeParty->m_Money = money ? 0 : 1;
  c.BuildExchangeItemList();
  CChatItemProposal& own = *c.m_OwnProposal;
  own.m_OfferStamp = stamp;
  own.m_Accepted = partner ? 1 : 0;
  own.m_SeenStamp = seen;
  own.Changed();
  Event(std::string(p.name) + " (hostile) proposes anew under stamp " + std::to_string(stamp) + " with " +
        std::to_string(own.m_Money) + " money and " + std::to_string(own.m_Items.size()) + " items" +
        (partner ? ", accepting " + std::to_string(seen) : ""));
}

// A hostile joiner asks for a screen, or comes back to the zone with the
// image of what the host holds for it, with one that claims the partner's
// offer and money besides, or with none. It says nothing the protocol
// forbids where it is (which would end its player).
void CSimulation::HostileReturn(SPlayer& p) {
  // What the host holds for it, the zone's items back in the party and its
  // trades carried out: it never gives up its own goods (which the host
  // would take as given up).
  CParty held, received, given;
  held.CopyFrom(Held(p));
  received.Init();
  given.Init();
  if (p.player)
    for (const CItemPtr& item : p.player->items)
      if (item) held.AddItem(item.Get(), true, true);
  auto owed = g_pChatServer->m_TradeCredits.find(p.hero);
  if (owed != g_pChatServer->m_TradeCredits.end()) {
    for (CMemorySave& item : owed->second.items) ReadTradeItem(item, received);
    for (CMemorySave& item : owed->second.givenItems) ReadTradeItem(item, given);
    ApplyTradeCredit(held, received, owed->second.money, given, owed->second.givenMoney);
  }
  p.hostileInScreen = !p.hostileInScreen;
  if (p.hostileInScreen) {
    Event(std::string(p.name) + " (hostile) asks for a screen");
    SendEnterScreen(p);
    return;
  }
  switch (Pick(4)) {
    case 0:
      Event(std::string(p.name) + " (hostile) comes back with what the host holds for it");
      SendReturn(p, &held);
      break;
    case 1:
    case 2: {
      CParty greedy;
      greedy.CopyFrom(held);
      for (const CSmartPtr<CItem>& item : p.client->m_PartnerParty->m_Inventory)
        if (item) greedy.AddItem(item.Get(), true, true);
      greedy.m_Money = PartyMoney(int64_t(greedy.m_Money) + p.client->m_PartnerParty->m_Money + Pick(100));
      Event(std::string(p.name) + " (hostile) comes back claiming " + GoodsOf(greedy).Describe());
      SendReturn(p, &greedy);
      break;
    }
    default:
      Event(std::string(p.name) + " (hostile) comes back without its party");
      SendReturn(p, nullptr);
      break;
  }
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

// The screen carries the trade out (as the exchange screen's completion) and
// returns to the zone.
void CSimulation::OnTrade(SPlayer& p, const STradeResult& trade) {
  if (p.hostile) return;
  const SGoods own = GoodsOf(*trade.ownGoods), partner = GoodsOf(*trade.partnerGoods);
  Event(std::string(p.name) + " carries out the trade: gives " + own.Describe() + ", gets " + partner.Describe());
  if (!std::any_of(p.accepted.begin(), p.accepted.end(),
                   [&](const auto& a) { return a.first == own && a.second == partner; }))
    Fail(std::string(p.name) + " carried out a trade it never accepted");
  if (!p.screenOpen) Fail(std::string(p.name) + "'s trade finished with no exchange screen to carry it out");
  CParty& party = *p.party;
  party.ClearInventory();
  for (const CParty* from : {trade.ownParty, trade.partnerGoods})
    for (const CSmartPtr<CItem>& item : from->m_Inventory)
      if (item) party.AddItem(item.Get(), true, true);
  party.m_Money = PartyMoney(int64_t(trade.ownParty->m_Money) + trade.partnerGoods->m_Money - trade.ownGoods->m_Money);
  CChatClient& c = *p.client;
  c.m_TradeParty->ClearInventory();
  c.m_TradeParty->m_Money = 0;
  p.expected.Trade(own, partner);
  ++p.trades;
  LeaveZone(p);
}

// ------------------------------------------------------------ checks

void CSimulation::CheckLiveness() {
  for (auto& pp : m_Players) {
    SPlayer& p = *pp;
    if (p.hostile) continue;
    SPlayer* q = ProposedTo(p);
    const bool mutual = q && !q->hostile && ProposedTo(*q) == &p;
    if (mutual && HasLiveExchange(p.client.Get()) && HasLiveExchange(q->client.Get())) p.pairedAt = q->pairedAt = g_Now;
    // Two honest proposals to each other are paired, whatever came before.
    if (mutual && g_Now - std::max({p.proposedAt, q->proposedAt, p.pairedAt}) > kBound) {
      Fail("the proposals of " + std::string(p.name) + " and " + std::string(q->name) +
           " to each other stand and are never paired");
      return;
    }
    // What an honest player proposes, the host holds, however its
    // datagrams came. A datagram given up is sent again up to 5 s later, and
    // at the heaviest loss five or six of those in a row are lost now and
    // then: the whole bound leaves room for a few more.
    if (q && g_Now - p.proposedAt > kBound && !HostHolds(p, *q)) {
      Fail("the host never holds " + std::string(p.name) + "'s proposal to " + std::string(q->name));
      return;
    }
    // A leave is settled: the trade carried out, or the goods back.
    if (p.screenOpen && p.leftAt >= 0 && g_Now - p.leftAt > kBound) {
      Fail(std::string(p.name) + " left its exchange and waits for ever");
      return;
    }
    if (p.zone == SPlayer::kEntering && g_Now - p.enteringAt > kBound) {
      Fail("the host never starts " + std::string(p.name) + "'s exchange screen");
      return;
    }
    // Two honest players whose screens are open on each other and who edit
    // no more accept and finish.
    q = p.partner;
    const bool pair = q && !q->hostile && q->partner == &p && p.screenOpen && q->screenOpen && p.closing &&
                      q->closing && p.leftAt < 0 && q->leftAt < 0;
    if (!pair) {
      p.pairSince = -1;
      continue;
    }
    if (p.pairSince < 0) p.pairSince = g_Now;
    if (g_Now - p.pairSince > kBound) {
      Fail("the honest trade of " + std::string(p.name) + " and " + std::string(q->name) + " hangs (" +
           (p.client->m_PartnerOfferValid ? "offer read" : "offer never read whole") + ", accepted " +
           std::to_string(p.client->m_OwnProposal && p.client->m_OwnProposal->m_Accepted) + ")");
      return;
    }
  }
}

bool CSimulation::HostHolds(SPlayer& p, SPlayer& q) {
  const CChatPerson* owner = ServerPerson(p);
  const CChatPerson* addressee = ServerPerson(q);
  return std::any_of(
      g_pChatServer->m_Proposals.begin(), g_pChatServer->m_Proposals.end(), [&](const CPtr<CChatItemProposal>& held) {
        return IsLinkObjectAlive(held) && held->m_Owner.Get() == owner && held->m_Addressee.Get() == addressee;
      });
}

// Nothing of an honest trade is under way: no screen asked for or open with
// an honest partner or waiting for its leave, no honest proposal the host
// does not hold, no honest proposals to each other unpaired.
bool CSimulation::Settled() {
  for (auto& p : m_Players) {
    if (p->hostile) continue;
    if (SPlayer* q = ProposedTo(*p); q && !HostHolds(*p, *q)) return false;
    if (p->zone == SPlayer::kEntering) return false;
    if (p->screenOpen && p->leftAt < 0 && p->partner && p->partner->finder && g_Now < m_FinderUntil) return false;
    if (p->screenOpen && (p->leftAt >= 0 || (p->partner && !p->partner->hostile))) return false;
    SPlayer* q = ProposedTo(*p);
    if (q && !q->hostile && ProposedTo(*q) == p.get()) return false;
  }
  return true;
}

bool CSimulation::Quiet() {
  for (auto& p : m_Players) {
    if (p->screenOpen || p->zone != SPlayer::kInZone || (p->client && p->client->m_OwnProposal)) return false;
    if (!p->hostile && p->player && HalfOf(*p).GetState() != CPlayerServer::kInZone) return false;
  }
  return g_pChatServer->m_Exchanges.empty() && g_pChatServer->m_Proposals.empty();
}

void CSimulation::CheckEnd() {
  for (auto& p : m_Players) {
    if (p->hostile) continue;
    if (p->screenOpen || p->zone != SPlayer::kInZone || !p->client->m_TradeParty->m_Inventory.empty())
      Fail(std::string(p->name) + "'s goods are left on the table");
    if (!(GoodsOf(*p->party) == p->expected))
      Fail(std::string(p->name) + " holds " + GoodsOf(*p->party).Describe() + "; its trades leave it " +
           p->expected.Describe());
  }
  if (m_HostileHost) return;
  SGoods all;
  for (auto& p : m_Players) {
    if (p->host) {
      all.Add(*p->party);
      continue;
    }
    // Every trade reached the party the host holds: none is owed any more.
    if (g_pChatServer->m_TradeCredits.count(p->hero))
      Fail("a trade of " + std::string(p->name) + " is still owed to its party");
    const SGoods held = HeldGoods(*p);
    for (auto [tag, count] : held.items) all.items[tag] += count;
    all.money += held.money;
    if (!p->hostile && !(held == GoodsOf(*p->party)))
      Fail(std::string(p->name) + "'s party is not what the host holds for it: party " + GoodsOf(*p->party).Describe() +
           ", host " + held.Describe());
  }
  for (auto [tag, count] : all.items)
    if (count > 1) Fail("item " + std::to_string(tag) + " is in two parties");
  all.Trade({}, m_GivenUp);
  if (!(all == m_Total)) {
    for (auto& p : m_Players)
      Event(std::string(p->name) + " had " + p->initial.Describe() + ", has " + HeldGoods(*p).Describe());
    Fail("goods made or lost: at the start " + m_Total.Describe() + ", at the end " + all.Describe());
  }
}

// Nobody proposes or plays tricks; honest trades under way settle; then
// acceptances still standing are withdrawn and, once that has reached the
// host, everyone leaves its screen; the hostile joiners' last trades are
// carried out on their parties by a screen entered and left.
void CSimulation::WindDown() {
  m_Stopped = true;
  for (auto& p : m_Players) {
    p->closing = true;
    p->editsLeft = 0;
    if (p->hostile && !p->finder) p->nextAction = 1e9;
  }
  // A finder still accepts a while, so that trades from the zone finish.
  m_FinderUntil = g_Now + 8;
  RunFor(3 * kBound, false, [this] { return Settled(); });
  for (auto& p : m_Players) {
    p->nextAction = 1e9;
    if (!p->hostile && p->client->m_OwnProposal) p->client->WithdrawExchange();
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
    if (p->client->m_OwnProposal) {
      if (p->screenOpen) p->leftAt = g_Now;
      p->client->CancelExchange();
    }
  RunFor(2 * kBound, false, [this] { return Quiet(); });
  for (auto& p : m_Players)
    if (p->hostile && p->player) {
      if (!p->hostileInScreen) SendEnterScreen(*p);
      SendReturn(*p, nullptr);
      p->hostileInScreen = false;
    }
  RunFor(10, false, [this] {
    return std::all_of(m_Players.begin(), m_Players.end(),
                       [](auto& p) { return !p->player || p->dropped || Delivered(*p); });
  });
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
  static void SetUpTestSuite() {
    s_Work = std::make_unique<CServerWorkFolder>();
    ASSERT_TRUE(s_Work->ok);
    ReadSampleRuleDatabases();
    s_World = std::make_unique<CWorldServer>();
    ASSERT_EQ(s_World->Create(), 1);
    g_World = s_World.get();
  }
  static void TearDownTestSuite() {
    g_World = nullptr;
    if (s_World) s_World->Destroy();
    s_World.reset();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
    s_Work.reset();
  }
  static inline std::unique_ptr<CServerWorkFolder> s_Work;
  static inline std::unique_ptr<CWorldServer> s_World;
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
      // The host's world is shared by the seeds of a batch, and its keys
      // count on from seed to seed: alone, a seed may take another course.
      if (seed != first)
        std::cout << "as in its batch: TESSARYN_EXCHANGE_SEEDS=" << first << ":" << seed - first + 1
                  << " test_net_simulation\n";
    }
  }
  std::cout << failures << " of " << count << " seeds failed\n";
}

}  // namespace
