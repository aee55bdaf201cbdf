// Weather from the host and the camera: any mode, fade, wind and view, then
// rain or snow built and drawn on a recording renderer. Values outside their
// ranges are ignored, and what reaches the renderer is finite.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "environment/EnvironmentRenderer.h"
#include "environment/Weather.h"
#include "fuzz/FuzzSeeds.h"
#include "render/TLPipeline.h"
#include "world/WorldClient.h"

namespace {

// Twelve four-byte fields, 48 bytes with no padding, so the struct itself is the input format:
// FuzzSeeds stores it raw and the entry point copies it back. Reordering or resizing a field
// changes what existing inputs mean.
struct SInput {
  int32_t mode;
  float fade;
  float direction[3], strength;
  float camera[3];
  int32_t frame;
  float fraction;
  int32_t secondMode;
};

class CCheckingRenderer : public IEnvironmentRenderer {
 public:
  bool SetTexture(const char*) override { return true; }
  int ClassifyBounds(const SBoundingVolume&) override { return 0; }
  void DrawLightningStrip(const float*, int, float, int, float, float, float) override {}
  bool DrawParticles(bool, const SParticle*, int) override { return true; }
  Vec3 CameraPosition() override { return camera; }
  ITLPipeline& Pipeline() override { return *GetTLPipeline(); }
  const float* WorldToClip() override { return matrix; }
  bool DrawTLIndexed(STLVertex* vertices, int count, const uint16_t* indices, int indexCount) override {
    // A batch of 65535 vertices has 65534 as its highest valid index, which still fits the 16-bit
    // indices. The index count must equal the vertex count.
    if (count <= 0 || count > 65535 || indexCount != count) __builtin_trap();
    for (int i = 0; i < indexCount; ++i)
      if (indices[i] >= count) __builtin_trap();
    if (sane)
      for (int i = 0; i < count; ++i)
        if (!std::isfinite(vertices[i].u) || !std::isfinite(vertices[i].v)) __builtin_trap();
    return true;
  }
  Vec3 camera{0, 0, 0};
  bool sane = true;
  // For a row vector (x, y, z, 1) this gives w = 100 - z, so a point at z 60 gets w 40.
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, -1, 0, 0, 50, 100};
};

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const SInput inputs[] = {
      {1, 40, {1, 0, 0}, 0.2f, {0, 0, 60}, 100, 0.5f, 1},
      {2, 0, {0, 1, 0}, 0.1f, {10, -4, 45}, 3000, 0.25f, 0},
      {1, 10, {0, 0, 1}, 0.5f, {0, 0, 10}, 7, 0, 2},
  };
  for (const SInput& input : inputs) seeds.Add("weather", &input, sizeof input);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Shorter inputs are skipped, and bytes beyond the struct are ignored.
  if (size < sizeof(SInput)) return 0;
  SInput in;
  std::memcpy(&in, data, sizeof in);
  static CWeather weather;
  weather.Init(&g_WorldClient);
  GetTLPipeline()->SetViewportSize(800, 600);
  g_WorldClient.m_FrameNumber = in.frame;
  // Only a non-finite fraction is replaced; finite values outside 0 to 1 go through as they are.
  g_WorldClient.m_StepFraction = std::isfinite(in.fraction) ? in.fraction : 0;
  weather.SetRainSnow(in.mode, in.fade);
  if (weather.m_CurrentMode < 0 || weather.m_CurrentMode > 2) __builtin_trap();
  // Written as a negated comparison so that NaN traps too, which a plain "less than 0" would let
  // pass.
  if (!(weather.m_FadeLength >= 0)) __builtin_trap();
  weather.SetWind({in.direction[0], in.direction[1], in.direction[2]}, in.strength);
  if (!std::isfinite(weather.m_Wind.x) || !std::isfinite(weather.m_Wind.y) || !std::isfinite(weather.m_Wind.z))
    __builtin_trap();
  CCheckingRenderer renderer;
  renderer.camera = {in.camera[0], in.camera[1], in.camera[2]};
  weather.Draw(renderer);
  // Switches mode without a fade while the first mode's state, wind and camera are still in place,
  // then draws again.
  weather.SetRainSnow(in.secondMode, 0);
  weather.Draw(renderer);
  FuzzAccepted("weather");
  weather.Reset();
  return 0;
}
