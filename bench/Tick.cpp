// The cost of one game tick and of turning 10 000 input events into messages.
#include <benchmark/benchmark.h>

#include "platform/Events.h"
#include "shell/GameParts.h"
#include "shell/GameTick.h"

namespace {

// An interface with one screen that draws nothing: the tick alone is measured.
class COneScreenInterface : public IInterfaceOwnerPart {
 public:
  bool HasScreen() override { return true; }
};

void BM_GameTick(benchmark::State& state) {
  COneScreenInterface oneScreen;
  GameParts().interfaceOwner = &oneScreen;
  std::uint32_t now = 0;
  GameParts().clock = [&now] { return now; };
  GameParts().renderer->SetActive(true);
  ResetGameTick();
  const std::uint32_t step = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    now += step;
    benchmark::DoNotOptimize(GameTick());
  }
  ResetGameParts();
  ResetGameTick();
}
// 16 ms: a frame with mostly no segment; 55 ms: one of each; 400 ms: a capped stall.
BENCHMARK(BM_GameTick)->Arg(16)->Arg(55)->Arg(400);

void BM_TranslateInputEvents(benchmark::State& state) {
  using namespace plat;
  CMessageQueue queue;
  SMessage message;
  for (auto _ : state) {
    for (int i = 0; i < 10000; i += 5) {
      std::uint16_t key = static_cast<std::uint16_t>(4 + i % 26);
      queue.OnKey({key, 'a' + i % 26, true, false, kModNumLock});
      queue.OnText("\xC3\xA9");
      queue.OnKey({key, 'a' + i % 26, false, false, kModNumLock});
      queue.OnMouseMove({i % 800, i % 600, kButtonLeft, 0});
      queue.OnMouseButton({kButtonLeft, (i & 1) != 0, 1, i % 800, i % 600, kButtonLeft, 0});
    }
    while (queue.Size() > 0) queue.Take(message);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TranslateInputEvents);

}  // namespace
