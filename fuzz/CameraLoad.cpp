// A camera record of a save on arbitrary bytes (the first byte picks the
// save's version: 110, with all eight views, or the current one): loaded
// whole or refused with the camera left as it was.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "render/Camera.h"

namespace {

int32_t VersionOf(uint8_t first) { return first == 0 ? 110 : CSave::kFreshVersion; }

std::vector<uint8_t> SavedCamera(bool old) {
  CCamera camera;
  camera.m_LookAt = {12, 30, 4};
  camera.m_Zoom = 25;
  camera.m_Pitch = 0.5f;
  camera.m_Yaw = QuaternionFromAxisAngle({0, 0, 1}, 0.8f);
  camera.SetTargetKey(42);
  camera.m_Flags |= CCamera::kFirstPerson;
  CMemorySave stream;
  stream.version = VersionOf(old ? 0 : 1);
  camera.Save(stream);
  std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  // Old saves hold views 0 to 3 before the four that are saved now.
  if (old) {
    const std::vector<uint8_t> views(bytes.end() - 4 * sizeof(SCameraView), bytes.end());
    bytes.insert(bytes.end(), views.begin(), views.end());
  }
  return bytes;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> now = SavedCamera(false), old = SavedCamera(true);
  seeds.Add("current", 1, now.data(), now.size());
  seeds.Add("old", 0, old.data(), old.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  CMemorySave stream;
  stream.Write(data + 1, uint32_t(size - 1));
  stream.Seek(0);
  stream.version = VersionOf(data[0]);
  CCamera camera;
  camera.m_Zoom = 17;
  camera.SetTargetKey(5);
  if (!camera.Load(stream)) {
    if (camera.m_Zoom != 17 || camera.GetTargetKey() != 5) __builtin_trap();
    return 0;
  }
  if (!std::isfinite(camera.m_Zoom) || !std::isfinite(camera.m_LookAt.x)) __builtin_trap();
  FuzzAccepted(data[0] == 0 ? "old" : "current");
  return 0;
}
