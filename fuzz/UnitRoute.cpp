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

namespace {

SUnitRoute PathOrder() {
  SUnitRoute r;
  r.startTime = 12;
  r.point[0] = 10.5f;
  r.point[1] = 20.25f;
  r.angle = 1.25f;
  r.route = {{5, 7, 512, 1}, {6, 7, 700, 6}, {6, 6, 0, 0}, {8, 6, 0, 0}};
  r.SetPathOrder(30.5f, 40.5f);
  return r;
}

void Walk(const SUnitRoute& order) {
  CUnitWalker walker;
  walker.Reset(order);
  for (float t : {0.0f, 5.0f, 50.0f, 5000.0f}) walker.EvaluateOrder(nullptr, order, float(order.startTime) + t);
}

}  // namespace

// A path order as channel 10 sends it, and a route state as a unit saves it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const SUnitRoute order = PathOrder();
  CUpdateHistory history;
  history.Restart(true);
  order.Write(history);
  history.EndUpdate();
  CMemorySave& sent = history.ReferenceDifference();
  sent.FlushBits();
  seeds.Add("order", sent.GetBuffer(), sent.GetSize());

  SUnitRoute saved = order;
  saved.cellRoute = {{9, 9, 512, 0}, {10, 9, 512, 0}};
  saved.endPoint[0] = 10;
  saved.endPoint[1] = 9;
  CMemorySave state;
  saved.SaveRoute(state);
  seeds.Add("route", state.GetBuffer(), state.GetSize());
}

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

  // A failed order read leaves the stream failed: the route reads afresh.
  source.Seek(0);
  source.ok = 1;
  SUnitRoute saved;
  if (saved.LoadRoute(source)) {
    FuzzAccepted("route");
    if (saved.cellRoute.size() + saved.route.size() > size / 8) __builtin_trap();
    Walk(saved);
  }
  return 0;
}
