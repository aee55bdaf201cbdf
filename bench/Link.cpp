// The link on loopback UDP (ephemeral ports), plain and through the lossy
// relay (20 % loss, 5 % duplication, reordering), stepped on a virtual clock:
// - LinkGoodput: stream goodput as a fraction of rate x 204/250, and the
//   latency of 1 KB messages sent one at a time (median, 99th percentile);
// - LinkSteadyDatagram: CPU time and heap allocations per datagram with a
//   saturated stream and a few published objects, in steady state;
// - LinkFlood: two honest clients' goodput and round trip, with and without
//   a third client that sends update datagrams far beyond its rate;
// - ChatPublishSet: the chat server's CPU time per datagram while an MQ file
//   of 1 or 65535 parts is sent to the one client that asked for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/ChatConnection.h"
#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/ChatServer.h"
#include "tests/net/LossyShim.h"
#include "tests/net/TestEndpoints.h"

namespace {
// Runs several endpoints in one process and advances them by fixed steps, so link time is a count
// of steps and not a clock reading. Each benchmark first sets the process-wide broadcast list,
// server port and rate, then builds its endpoints, steps until they are joined, and clears the
// settings after tearing them down. Two benchmarks therefore cannot overlap. In the stream tests
// messages go in through a sender on the client's link and are counted at a receiver on the
// server's link. CPU time is measured only around the endpoints' Update calls.
std::atomic<uint64_t> g_Allocations{0};
}  // namespace

// Replaces the global operator for the whole process, so library allocations count too, and
// callers compare two readings. A size of 0 becomes 1 because malloc(0) may return null, which
// would be taken here for lack of memory.
void* operator new(size_t n) {
  ++g_Allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must free with std::free, since the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// A power of two, so adding it up gives no rounding error: 20 s is exactly 5120 steps.
constexpr double kStep = 1.0 / 256;

// A server and a client on loopback UDP, joined directly or through the relay.
struct SPair {
  // The settings come before the endpoints that are to run under them. With port 0 the system
  // picks a free port, so the address is asked of the server afterwards. Joining may take up to
  // 5000 steps, about 19.5 s of link time.
  SPair(int rate, bool lossy) {
    const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
    CCSSocket::OverrideBroadcastList(&loopback);
    g_LinkServerPort = 0;
    g_LinkLocalRate = rate;
    server = new CTestServer;
    client = new CTestClient;
    SNetAddress to = LoopbackAddress(server->Port());
    if (lossy) {
      // The client connects to the relay's front address instead of the server's, and both
      // directions get the same faults.
      shim = std::make_unique<CLossyShim>([] { return std::make_unique<CUdpTransport>(); }, to, 1);
      shim->toServer.faults = shim->toClient.faults = {.drop = 0.2, .duplicate = 0.05, .reorder = 0.1};
      to = shim->GetFrontAddress();
    }
    client->Connect(to, {});
    for (int i = 0; i < 5000 && !(server->FirstLink() && client->FirstLink()); ++i) Step();
    sender = new CChatConnection(client->FirstLink());
    receiver = new CChatConnection(server->FirstLink());
  }
  // The chat connections go first, because they were built on links that belong to the client and
  // the server. The settings are reset last, for the next benchmark.
  ~SPair() {
    sender = receiver = nullptr;
    client = nullptr;
    server = nullptr;
    CCSSocket::OverrideBroadcastList(nullptr);
    g_LinkServerPort = kDefaultServerPort;
    g_LinkLocalRate = 12500;
  }
  // One step runs in the order of travel: client, relay, server. The relay's second turn, after
  // the server's, passes 0 so that its time advances by only one kStep per step.
  void Step() {
    client->Update(kStep);
    if (shim) shim->Step(kStep);
    server->Update(kStep);
    if (shim) shim->Step(0);
    now += kStep;
  }
  // Messages that arrived.
  int Take() {
    receiver->Flush();
    int n = 0;
    CPacket got;
    while (receiver->HasMessages() && receiver->Receive(got)) ++n;
    return n;
  }

  CPtr<CTestServer> server;
  CPtr<CTestClient> client;
  std::unique_ptr<CLossyShim> shim;
  CPtr<CChatConnection> sender, receiver;
  // Link time in seconds. It already includes the joining steps, so measurements use differences.
  double now = 0;
};

void LinkGoodput(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool lossy = state.range(1) != 0;
  double fraction = 0, median = 0, p99 = 0;
  for (auto _ : state) {
    SPair pair(rate, lossy);
    // Goodput: keep the stream full for 20 s of link time.
    CPacket frame;
    std::vector<uint8_t> bytes(1000, 0x42);
    frame.Write(bytes.data(), uint32_t(bytes.size()));
    int arrived = 0;
    const double start = pair.now;
    // The stream is topped up before each step, so that the link's rate and not the sender limits
    // what arrives.
    while (pair.now - start < 20) {
      while (pair.client->FirstLink()->GetOutgoingWaiting() < 4000) pair.sender->Send(frame);
      pair.Step();
      arrived += pair.Take();
    }
    // 1.0 means the full share of the rate. At rate 12500 that is 10200 bytes a second, or 204000
    // in 20 s, which is about 203 messages counted at 1004 bytes.
    fraction = arrived * 1004.0 / ((pair.now - start) * rate * 204.0 / 250.0);
    // Latency: 1 KB messages one at a time, from send to arrival.
    while (pair.client->FirstLink()->GetOutgoingWaiting() || pair.Take() || pair.receiver->HasMessages()) pair.Step();
    // Another 40 steps, about 156 ms, let stragglers arrive. They are thrown away, or one of them
    // would pass for the arrival of the first timed message.
    for (int i = 0; i < 40; ++i) pair.Step();
    pair.Take();
    std::vector<double> latencies;
    for (int i = 0; i < 100; ++i) {
      const double sent = pair.now;
      pair.sender->Send(frame);
      int got = 0;
      // Waits at most 60 s of link time; a message still missing then is recorded with that full
      // wait. The resolution is one step, about 3.9 ms, which is also the smallest possible
      // result.
      for (int k = 0; k < 256 * 60 && !got; ++k) {
        pair.Step();
        got = pair.Take();
      }
      latencies.push_back(pair.now - sent);
    }
    std::sort(latencies.begin(), latencies.end());
    median = latencies[latencies.size() / 2];
    // With 100 samples this is index 99, the largest one, and the median is index 50.
    p99 = latencies[latencies.size() * 99 / 100];
  }
  state.counters["goodput_fraction"] = fraction;
  state.counters["latency_median_ms"] = median * 1000;
  state.counters["latency_p99_ms"] = p99 * 1000;
}
// One iteration is enough, since the results are counters taken from link time and each iteration
// would overwrite them.
BENCHMARK(LinkGoodput)
    ->ArgsProduct({{2500, 12500, 50000}, {0, 1}})
    ->ArgNames({"rate", "lossy"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void LinkSteadyDatagram(benchmark::State& state) {
  SPair pair(50000, false);
  std::vector<CObj<CTestObject>> objects;
  for (int i = 0; i < 8; ++i) {
    objects.emplace_back(new CTestObject);
    objects.back()->Set(i, "object");
    pair.server->published.push_back({objects.back().Get(), 2});
  }
  CPacket frame;
  std::vector<uint8_t> bytes(1000, 0x42);
  frame.Write(bytes.data(), uint32_t(bytes.size()));
  auto stepFull = [&] {
    while (pair.client->FirstLink()->GetOutgoingWaiting() < 4000) pair.sender->Send(frame);
    pair.Step();
    pair.Take();
  };
  // 2000 steps are about 7.8 s of link time.
  for (int i = 0; i < 2000; ++i) stepFull();  // steady state: buffers and pools at size
  CCSLink* link = pair.client->FirstLink();
  uint64_t datagrams = 0, allocations = 0;
  for (auto _ : state) {
    // Filling and draining the stream stay outside both the timing and the allocation count, which
    // leaves the two Update calls.
    state.PauseTiming();
    while (link->GetOutgoingWaiting() < 4000) pair.sender->Send(frame);
    pair.Take();
    state.ResumeTiming();
    const uint64_t before = g_Allocations;
    const uint16_t sequence = link->m_OutgoingSequence;
    pair.client->Update(kStep);
    pair.server->Update(kStep);
    allocations += g_Allocations - before;
    // The cast takes the difference modulo 65536, so a wrap does no harm: from 65530 to 4 gives
    // 10. Only the client's datagrams are counted, while time and allocations cover both ends.
    datagrams += uint16_t(link->m_OutgoingSequence - sequence);
  }
  state.counters["datagrams"] = double(datagrams);
  state.counters["allocations_per_datagram"] = datagrams ? double(allocations) / double(datagrams) : 0;
  // Rate and invert together give time divided by datagrams. The library holds it in seconds and
  // prints small values with a suffix, such as 850n.
  state.counters["ns_per_datagram"] =
      benchmark::Counter(double(datagrams), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LinkSteadyDatagram)->Unit(benchmark::kMicrosecond);

// A server with two honest clients and a flooder, on loopback UDP.
struct SFloodRig {
  static constexpr int kHonest = 2;
  // Extra datagrams the flooder sends each step beside its paced ones (at
  // 256 steps a second: about 4000 a second, some 80 times its rate), each
  // full of object updates.
  static constexpr int kFloodPerStep = 16;
  static constexpr int kFloodObjects = 12;

  // Joining ends when the server has three links, the honest clients' and the flooder's, or after
  // 5000 steps.
  explicit SFloodRig(bool flood) : flooding(flood) {
    const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
    CCSSocket::OverrideBroadcastList(&loopback);
    g_LinkServerPort = 0;
    g_LinkLocalRate = 12500;
    server = new CTestServer;
    for (int i = 0; i < kHonest; ++i) {
      honest[i] = new CTestClient;
      honest[i]->Connect(LoopbackAddress(server->Port()), {});
    }
    flooder = new CTestClient;
    flooder->Connect(LoopbackAddress(server->Port()), {});
    for (int i = 0; i < 5000 && server->GetLinks().size() < size_t(kHonest + 1); ++i) Step();
    for (int i = 0; i < kHonest; ++i) {
      sender[i] = new CChatConnection(honest[i]->FirstLink());
      // The server's links may be in any order, so each receiver finds its client's link by the
      // port that client is bound to.
      const uint16_t port = honest[i]->GetSocket().GetBoundPort();
      receiver[i] = new CChatConnection(server->FindLink(LoopbackAddress(port)));
    }
    for (int i = 0; i < kFloodObjects; ++i) {
      objects.emplace_back(new CTestObject);
      flooder->published.push_back({objects.back().Get(), 2});
    }
  }
  // The rate is not reset here, because this rig sets the same 12500 that SPair puts back.
  ~SFloodRig() {
    for (auto& c : sender) c = nullptr;
    for (auto& c : receiver) c = nullptr;
    for (auto& c : honest) c = nullptr;
    flooder = nullptr;
    server = nullptr;
    CCSSocket::OverrideBroadcastList(nullptr);
    g_LinkServerPort = kDefaultServerPort;
  }
  void Step() {
    for (auto& c : honest) c->Update(kStep);
    flooder->Update(kStep);
    // Flooding stops by itself if the flooder has no link any more.
    if (flooding && flooder->FirstLink()) {
      // These packets are built outside the flooder's own Update, so it is made the current
      // endpoint for this block.
      CCurrentScope<CCSBase> current(g_pCurrentEndpoint, flooder.Get());
      for (int k = 0; k < kFloodPerStep; ++k) {
        // Every object changes before each packet, so each of the 16 has new values to carry.
        for (CObj<CTestObject>& o : objects) o->Set(o->value + 1, "flood");
        flooder->FirstLink()->BuildPacket(CCSLink::kPacketLimit);
      }
    }
    server->Update(kStep);
    // Emptied each step so that the list does not grow over a long run.
    server->events.clear();
    now += kStep;
  }
  int Take(int i) {
    receiver[i]->Flush();
    int n = 0;
    CPacket got;
    while (receiver[i]->HasMessages() && receiver[i]->Receive(got)) ++n;
    return n;
  }

  bool flooding;
  CPtr<CTestServer> server;
  CPtr<CTestClient> honest[kHonest];
  CPtr<CTestClient> flooder;
  CPtr<CChatConnection> sender[kHonest], receiver[kHonest];
  std::vector<CObj<CTestObject>> objects;
  double now = 0;
};

void LinkFlood(benchmark::State& state) {
  const bool flood = state.range(0) != 0;
  double fraction = 0, median = 0, floodDatagrams = 0;
  bool honestAlive = true;
  for (auto _ : state) {
    SFloodRig rig(flood);
    CPacket frame;
    std::vector<uint8_t> bytes(1000, 0x42);
    frame.Write(bytes.data(), uint32_t(bytes.size()));
    // Goodput: both honest clients keep their streams full for 10 s.
    int arrived = 0;
    const double start = rig.now;
    const uint16_t floodStart = rig.flooder->FirstLink() ? rig.flooder->FirstLink()->m_OutgoingSequence : 0;
    while (rig.now - start < 10) {
      for (int i = 0; i < SFloodRig::kHonest; ++i)
        while (rig.honest[i]->FirstLink() && rig.honest[i]->FirstLink()->GetOutgoingWaiting() < 4000)
          rig.sender[i]->Send(frame);
      rig.Step();
      for (int i = 0; i < SFloodRig::kHonest; ++i) arrived += rig.Take(i);
    }
    // The 16-bit difference is enough for 10 s: 16 extra datagrams over 2560 steps make 40960,
    // below 65536. Past about 16 s the count would wrap.
    if (rig.flooder->FirstLink())
      floodDatagrams = double(uint16_t(rig.flooder->FirstLink()->m_OutgoingSequence - floodStart));
    const double rate = 12500.0 * 204.0 / 250.0;
    // Both clients' arrivals are added up, so the full share is divided by kHonest too.
    fraction = arrived * 1004.0 / ((rig.now - start) * rate * SFloodRig::kHonest);
    // Round trip of the first honest client: 1 KB messages one at a time.
    for (int i = 0; i < 256 * 30 && rig.honest[0]->FirstLink()->GetOutgoingWaiting(); ++i) {
      rig.Step();
      rig.Take(0);
      rig.Take(1);
    }
    std::vector<double> latencies;
    for (int i = 0; i < 50; ++i) {
      const double sent = rig.now;
      rig.sender[0]->Send(frame);
      int got = 0;
      for (int k = 0; k < 256 * 60 && !got; ++k) {
        rig.Step();
        got = rig.Take(0);
      }
      // The time runs from the send to the arrival at the server.
      latencies.push_back(rig.now - sent);
    }
    std::sort(latencies.begin(), latencies.end());
    median = latencies[latencies.size() / 2];
    for (auto& c : rig.honest) honestAlive = honestAlive && c->FirstLink() != nullptr;
  }
  state.counters["honest_goodput_fraction"] = fraction;
  state.counters["honest_latency_median_ms"] = median * 1000;
  state.counters["honest_links_alive"] = honestAlive;
  state.counters["flood_datagrams_in_10s"] = floodDatagrams;
}
BENCHMARK(LinkFlood)->Arg(0)->Arg(1)->ArgName("flood")->Iterations(1)->Unit(benchmark::kMillisecond);

void ChatPublishSet(benchmark::State& state) {
  const size_t parts = size_t(state.range(0));
  const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
  CCSSocket::OverrideBroadcastList(&loopback);
  g_LinkServerPort = 0;
  g_LinkLocalRate = 12500;
  // Declared outside the inner block so that it outlives the server and client that run against
  // it.
  CStandInChatGame game;
  SetChatGame(&game);
  {
    CPtr<CChatServer> server = new CChatServer(4);
    g_pChatServer = server;
    // Each part gets 64 bytes, so 65535 parts make a file of 4194240 bytes.
    server->PublishFile("big.mq", std::vector<uint8_t>(parts * 64, 7));
    CPtr<CChatClient> client = new CChatClient;
    client->m_Appearance->m_PlayerName = "Reader";
    client->Connect(LoopbackAddress(server->GetSocket().GetBoundPort()), {});
    // Steps both ends until the client's file request has reached the server, so the timed loop
    // starts with the request in place.
    for (int i = 0; i < 5000 && server->m_FileRequests.empty(); ++i) {
      server->Update(kStep);
      client->Update(kStep);
    }
    // Stays null if nobody joined, and the datagram count is then 0.
    CCSLink* link = server->GetLinks().empty() ? nullptr : server->GetLinks().front().Get();
    uint64_t datagrams = 0;
    for (auto _ : state) {
      const uint16_t sequence = link ? link->m_OutgoingSequence : 0;
      server->Update(kStep);
      if (link) datagrams += uint16_t(link->m_OutgoingSequence - sequence);
      state.PauseTiming();
      // The client must keep running for the transfer to go on, but its time is not the server's
      // and is left out.
      client->Update(kStep);
      game.calls.clear();
      state.ResumeTiming();
    }
    state.counters["requested"] = double(server->m_FileRequests.size());
    state.counters["datagrams"] = double(datagrams);
    state.counters["ns_per_datagram"] =
        benchmark::Counter(double(datagrams), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    client = nullptr;
    g_pChatServer = nullptr;
  }
  SetChatGame(nullptr);
  CCSSocket::OverrideBroadcastList(nullptr);
  g_LinkServerPort = kDefaultServerPort;
}
// A fixed count makes both file sizes cover the same span, 2000 steps or about 7.8 s.
BENCHMARK(ChatPublishSet)->Arg(1)->Arg(65535)->ArgName("parts")->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
