// A movement order on arbitrary bytes, read as a client reads channel 10
// and as a saved route state; each order read is walked: nothing may crash,
// hang or read out of bounds, and no read appends more cells than its bytes
// could carry.
#include <cstdint>

#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "objects/UnitRoute.h"
#include "objects/UnitWalker.h"
#include "fuzz/FuzzSeeds.h"

// The kept inputs of fuzz/corpus are its seeds.
void FuzzSeeds(CFuzzSeeds&) {}

namespace {

void Walk(const SUnitRoute& order) {
  CUnitWalker walker;
  walker.Reset(order);
  for (float t : {0.0f, 5.0f, 50.0f, 5000.0f}) walker.EvaluateOrder(nullptr, order, float(order.startTime) + t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  CMemorySave source;
  if (size) source.Write(data, uint32_t(size));
  source.Seek(0);
  CUpdateHistory history;
  history.BeginUpdate(false, &source);
  SUnitRoute order;
  const int read = order.Read(history, &source);
  history.EndUpdate();
  if (order.route.size() > size / 2) __builtin_trap();
  if (read) {
    FuzzAccepted("order");
    order.SnapToWire();
    Walk(order);
  }

  source.Seek(0);
  SUnitRoute saved;
  if (saved.LoadRoute(source)) {
    FuzzAccepted("route");
    if (saved.cellRoute.size() + saved.route.size() > size / 8) __builtin_trap();
    Walk(saved);
  }
  return 0;
}
