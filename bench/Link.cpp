// The link on loopback UDP (ephemeral ports), plain and through the lossy
// relay (20 % loss, 5 % duplication, reordering), stepped on a virtual clock:
// - LinkGoodput: stream goodput as a fraction of rate x 204/250, and the
//   latency of 1 KB messages sent one at a time (median, 99th percentile);
// - LinkSteadyDatagram: CPU time and heap allocations per datagram with a
//   saturated stream and a few published objects, in steady state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/ChatConnection.h"
#include "tests/net/LossyShim.h"
#include "tests/net/TestEndpoints.h"

namespace {
std::atomic<uint64_t> g_Allocations{0};
}  // namespace

void* operator new(size_t n) {
  ++g_Allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr double kStep = 1.0 / 256;

// A server and a client on loopback UDP, joined directly or through the relay.
struct SPair {
  SPair(int rate, bool lossy) {
    const std::vector<SNetAddress> loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
    CCSSocket::OverrideBroadcastList(&loopback);
    g_LinkServerPort = 0;
    g_LinkLocalRate = rate;
    server = new CTestServer;
    client = new CTestClient;
    SNetAddress to = LoopbackAddress(server->Port());
    if (lossy) {
      shim = std::make_unique<CLossyShim>([] { return std::make_unique<CUdpTransport>(); }, to, 1);
      shim->toServer.faults = shim->toClient.faults = {.drop = 0.2, .duplicate = 0.05, .reorder = 0.1};
      to = shim->GetFrontAddress();
    }
    client->Connect(to, {});
    for (int i = 0; i < 5000 && !(server->FirstLink() && client->FirstLink()); ++i) Step();
    sender = new CChatConnection(client->FirstLink());
    receiver = new CChatConnection(server->FirstLink());
  }
  ~SPair() {
    sender = receiver = nullptr;
    client = nullptr;
    server = nullptr;
    CCSSocket::OverrideBroadcastList(nullptr);
    g_LinkServerPort = kDefaultServerPort;
    g_LinkLocalRate = 12500;
  }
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
    while (pair.now - start < 20) {
      while (pair.client->FirstLink()->GetOutgoingWaiting() < 4000) pair.sender->Send(frame);
      pair.Step();
      arrived += pair.Take();
    }
    fraction = arrived * 1004.0 / ((pair.now - start) * rate * 204.0 / 250.0);
    // Latency: 1 KB messages one at a time, from send to arrival.
    while (pair.client->FirstLink()->GetOutgoingWaiting() || pair.Take() || pair.receiver->HasMessages()) pair.Step();
    for (int i = 0; i < 40; ++i) pair.Step();
    pair.Take();
    std::vector<double> latencies;
    for (int i = 0; i < 100; ++i) {
      const double sent = pair.now;
      pair.sender->Send(frame);
      int got = 0;
      for (int k = 0; k < 256 * 60 && !got; ++k) {
        pair.Step();
        got = pair.Take();
      }
      latencies.push_back(pair.now - sent);
    }
    std::sort(latencies.begin(), latencies.end());
    median = latencies[latencies.size() / 2];
    p99 = latencies[latencies.size() * 99 / 100];
  }
  state.counters["goodput_fraction"] = fraction;
  state.counters["latency_median_ms"] = median * 1000;
  state.counters["latency_p99_ms"] = p99 * 1000;
}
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
  for (int i = 0; i < 2000; ++i) stepFull();  // steady state: buffers and pools at size
  CCSLink* link = pair.client->FirstLink();
  uint64_t datagrams = 0, allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (link->GetOutgoingWaiting() < 4000) pair.sender->Send(frame);
    pair.Take();
    state.ResumeTiming();
    const uint64_t before = g_Allocations;
    const uint16_t sequence = link->m_OutgoingSequence;
    pair.client->Update(kStep);
    pair.server->Update(kStep);
    allocations += g_Allocations - before;
    datagrams += uint16_t(link->m_OutgoingSequence - sequence);
  }
  state.counters["datagrams"] = double(datagrams);
  state.counters["allocations_per_datagram"] = datagrams ? double(allocations) / double(datagrams) : 0;
  state.counters["ns_per_datagram"] =
      benchmark::Counter(double(datagrams), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LinkSteadyDatagram)->Unit(benchmark::kMicrosecond);

}  // namespace
