// A camera path file on arbitrary bytes: parsed into whole keys or refused,
// then played over a sweep of times before, across and after its keys. The
// camera always stands on a key pair's pose, never past the key list.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/Camera.h"
#include "tools/CameraPathWriter.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("single", WriteCameraPath({{0, 1, 2, 3, 1, 0, 0, 0}}));
  seeds.Add("walk", WriteCameraPath({{0, 0, 0, 10, 1, 0, 0, 0},
                                     {5, 10, 0, 10, 0.7071068f, 0, 0, 0.7071068f},
                                     {5, 10, 5, 10, 0, 0, 0, 1},
                                     {12, 0, 5, 4, -1, 0, 0, 0}}));
  std::vector<uint8_t> ragged = WriteCameraPath({{0, 0, 0, 0, 1, 0, 0, 0}, {3, 1, 1, 1, 1, 0, 0, 0}});
  ragged.insert(ragged.end(), {1, 2, 3, 4, 5});
  seeds.Add("ragged", ragged);
  for (const SSampleSeed& path : SampleCameraPaths()) seeds.Add("path", path.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // An exact-size copy, so that a read past the file shows.
  std::vector<uint8_t> bytes(data, data + size);
  CCamera camera;
  if (!camera.ParsePath(bytes.data(), bytes.size())) {
    if (camera.m_PathKeys.GetSize() != 0 || size >= sizeof(SCameraPathKey)) __builtin_trap();
    return 0;
  }
  const int n = camera.m_PathKeys.GetSize();
  if (n != int(size / sizeof(SCameraPathKey))) __builtin_trap();
  if (!camera.GoToPathStart()) __builtin_trap();

  float first = camera.m_PathKeys[0].time, last = camera.m_PathKeys[n - 1].time;
  if (!std::isfinite(first)) first = 0;
  if (!std::isfinite(last)) last = first + 10;
  camera.StartPath(100.0f);
  const float offset = 100.0f - first;
  constexpr int kSteps = 64;
  for (int i = -2; i <= kSteps + 2; ++i) {
    const float now = offset + first + (last - first) * float(i) / float(kSteps);
    camera.PlayPath(now);
    if (camera.m_PathIndex < 0 || camera.m_PathIndex > n - 1) __builtin_trap();
  }
  for (float now : {NAN, INFINITY, -INFINITY}) camera.PlayPath(now);
  if (n == 1) FuzzAccepted("single");
  if (n == 4) FuzzAccepted("walk");
  if (size % sizeof(SCameraPathKey) != 0) FuzzAccepted("ragged");
  if (size % sizeof(SCameraPathKey) == 0 && n > 1) FuzzAccepted("path");
  return 0;
}
