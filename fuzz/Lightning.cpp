// Lightning from arbitrary ends, modes and noise tables: a bolt set up, re-aimed
// and drawn over many frames; with sane inputs nothing non-finite reaches the
// renderer, and any input neither crashes nor loops.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "environment/Lightning.h"
#include "fuzz/CheckingEnvironmentRenderer.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/LightningNoiseWriter.h"

namespace {

// Sits byte for byte at the front of the input: ten floats and four bytes, 44 in all, then the
// noise table. The floats must stay first and adjacent, because the sanity check reads them as one
// run of ten from start.
struct SControl {
  float start[3], end[3], mode, aim[3];
  uint8_t frames, demon, view, pad;
};

class CCheckingRenderer : public CCheckingEnvironmentRenderer {
 public:
  bool SetTexture(const char*) override { return true; }
  void DrawLightningStrip(const float* points, int count, float width, int, float uLength, float vStart,
                          float vLength) override {
    // The count is checked for any input; the checks for finite values below apply only when the
    // inputs are sane.
    if (count < 4 || count > kLightningCurvePoints) __builtin_trap();
    if (!sane) return;
    // Four floats per point; the fourth is not checked.
    for (int i = 0; i < 4 * count; ++i)
      if (i % 4 != 3 && !std::isfinite(points[i])) __builtin_trap();
    if (!std::isfinite(width) || !std::isfinite(uLength) || !std::isfinite(vStart) || !std::isfinite(vLength))
      __builtin_trap();
  }
};

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::string noise = LightningNoiseData();
  const struct {
    const char* label;
    SControl control;
  } cases[] = {
      {"bolt", {{0, 0, 0}, {12, 3, 1}, 1.5f, {2, 2, 2}, 6, 0, 0, 0}},
      {"bolt", {{5, 5, 40}, {5, 5, 10}, 0, {5, 6, 0}, 4, 1, 1, 0}},
      {"bolt", {{0, 0, 0}, {40, 0, 0}, -2, {0, 30, 0}, 3, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(sizeof c.control);
    std::memcpy(bytes.data(), &c.control, sizeof c.control);
    // Each seed carries only the first 3200 bytes of noise; the target zeroes whatever part of the
    // table an input leaves out.
    bytes.insert(bytes.end(), noise.begin(), noise.begin() + 3200);
    seeds.Add(c.label, bytes);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The upper bound keeps both copies into g_LightningNoise within the table.
  if (size < sizeof(SControl) || size > sizeof(SControl) + sizeof g_LightningNoise) return 0;
  SControl control;
  std::memcpy(&control, data, sizeof control);
  // The table is global, so without this a short input would run with noise left by the one
  // before.
  std::memset(g_LightningNoise, 0, sizeof g_LightningNoise);
  std::memcpy(g_LightningNoise, data + sizeof control, size - sizeof control);

  static SIsaacState random{};
  CLightningManager manager;
  manager.m_Random = &random;
  manager.Create();
  std::memset(g_LightningNoise, 0, sizeof g_LightningNoise);  // Create loaded the (missing) archive
  std::memcpy(g_LightningNoise, data + sizeof control, size - sizeof control);

  CCheckingRenderer renderer;
  renderer.view = control.view % 3;
  const float* ends = control.start;
  // Judged after the second fill, on the noise the frames will draw with.
  renderer.sane =
      SaneValues(ends, 10, 1e5f) && SaneValues(g_LightningNoise, kLightningCurves * kLightningCurvePoints, 1e4f);

  auto* lightning = dynamic_cast<CLightning*>(manager.CreateObject(0, -1));
  if (!lightning) __builtin_trap();
  lightning->AddRef();
  const Vec3 start{control.start[0], control.start[1], control.start[2]};
  const Vec3 end{control.end[0], control.end[1], control.end[2]};
  const Vec3 aim{control.aim[0], control.aim[1], control.aim[2]};
  lightning->Setup(start, end, control.mode, control.demon & 1);
  // At most 15 frames. The re-aim needs a remainder of 3 or more: 3 re-aims on its last frame,
  // while 18 gives 2 frames and none.
  for (int frame = 0; frame < control.frames % 16; ++frame) {
    manager.m_Steps = float(frame) * 1.7f;
    if (frame == 2) lightning->SetPoints(start, aim);
    manager.DrawAll(renderer);
  }
  if (renderer.sane) FuzzAccepted("bolt");
  // Our reference goes before the manager is destroyed.
  lightning->Release();
  manager.Destroy();
  return 0;
}
