#include "environment/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/SoundManager.h"
#include "environment/EnvironmentRenderer.h"
#include "platform/Crt.h"
#include "render/TLPipeline.h"
#include "world/WorldClient.h"

namespace {

constexpr int32_t kRainHash[32] = {17, 43,  456, 942, 32,  234, 865, 95, 321, 47,  909, 284, 543, 396, 193, 120,
                                   98, 784, 633, 10,  259, 77,  118, 66, 921, 849, 356, 80,  475, 235, 213, 826};
constexpr int32_t kSnowHash[32] = {5417,  2343,  34456, 12942, 8832,  12234, 45865, 8395,  45321, 8847,  99009,
                                   55284, 76543, 45396, 12193, 98120, 6798,  79784, 11633, 5710,  54259, 3477,
                                   78118, 1266,  97821, 80949, 35786, 8780,  78475, 72235, 34213, 92826};
constexpr char kRainLoop[] = "nature\\rain\\circle.wav";

// A point into lane n mod 4 of position block n / 4.
void PutPoint(float* blocks, int n, float x, float y, float z) {
  float* block = blocks + 16 * (n / 4);
  block[n % 4] = x;
  block[4 + n % 4] = y;
  block[8 + n % 4] = z;
  block[12 + n % 4] = 1;
}

// The fall per step; a wind that holds the drops still (or lifts them) would
// divide by zero in the grid's shift, so the fall is at least 0.01.
float FallPerStep(float windZ, float still) { return std::min(windZ - still, -0.01f); }

// The grid of cells around the camera: its centre cell shifted against the
// wind by the steps a drop takes from height 40 to the camera's, and the
// height window around the camera.
struct SDropGrid {
  float fall;
  int32_t cx, cy;
  float low, high;
};
SDropGrid MakeGrid(const Vec3& camera, const Vec3& wind, float still) {
  const float v = FallPerStep(wind.z, still);
  const float s = (camera.z - 40) / v;
  return {v, plat::RoundToInt((camera.x - wind.x * s) * 2), plat::RoundToInt((camera.y - wind.y * s) * 2),
          std::max(0.0f, camera.z - 30), camera.z + 30};
}

// A signed jitter of -128..127 from bits of L, in 32-bit wrapping arithmetic.
float Jitter(int32_t l, uint32_t factor) { return float(int32_t((uint32_t(l) * factor) & 255) - 128); }

// z moved into [low, low + 60) by whole steps of 60: one division, so a
// window under 60 units tall (a camera below 30) cannot bounce for ever.
float WrapHeight(float z, float low) { return z - 60.0f * std::floor((z - low) / 60.0f); }

}  // namespace

void SWeatherNoise::Build(uint32_t& state, float a) {
  for (float& sample : x) sample = float(plat::CrtRand(state) - 16383);
  for (int i = 1; i < 128; ++i) x[i] = 0.7f * x[i - 1] + 0.3f * x[i];
  for (int j = 126; j >= 0; --j) x[j] = 0.7f * x[j + 1] + 0.3f * x[j];
  std::memmove(x, x + 20, 108 * sizeof(float));  // the last 20 keep their values
  double sum = 0;
  for (float sample : x) sum += double(sample) * sample;
  const double rms = std::sqrt(sum / 128);
  if (rms > 0)
    for (float& sample : x) sample = float(sample * (a / rms));
  m[0] = x[1] - x[0];
  m[127] = x[127] - x[126];
  for (int i = 1; i < 127; ++i) m[i] = (x[i + 1] - x[i - 1]) / 2;
}

float SWeatherNoise::operator()(float t) const {
  if (!(t >= 0 && t < 124)) return 0;
  const int i = int(t);
  const float u = t - float(i), u2 = u * u, u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * x[i] + (u3 - 2 * u2 + u) * m[i] + (-2 * u3 + 3 * u2) * x[i + 1] + (u3 - u2) * m[i + 1];
}

CWeather::CWeather() {
  // Far cells first: 40, -40, 39, -39, ..., 1, -1, 0.
  for (int i = 0; i < 40; ++i) {
    m_CellOffsets[2 * i] = 40 - i;
    m_CellOffsets[2 * i + 1] = -(40 - i);
  }
  m_CellOffsets[80] = 0;
  Reset();
}

CWeather::~CWeather() = default;
int CWeather::Create() { return 0; }
void CWeather::Destroy() { Reset(); }
int CWeather::Segment() { return 0; }
const char* CWeather::GetClassName() const { return "CWeather"; }
int CWeather::GetClassId() const { return 29; }

void CWeather::Init(CWorldClient* world) {
  if (!m_Corners) {
    m_Corners = std::make_unique<float[]>(size_t(kMaxDrops) * 16);
    m_Codes = std::make_unique<uint8_t[]>(size_t(kMaxDrops) * 4);
    m_Variants = std::make_unique<uint8_t[]>(kMaxDrops);
    m_Transformed = std::make_unique<float[]>(size_t(kMaxDrops) * 16);
    m_Vertices = std::make_unique<STLVertex[]>(size_t(kMaxDrops) * 3);
    m_Indices = std::make_unique<uint16_t[]>(size_t(kMaxDrops) * 3);
    // Drawn in pieces of at most 65 536 vertices, so the indices restart.
    for (size_t i = 0; i < size_t(kMaxDrops) * 3; ++i) m_Indices[i] = uint16_t(i);
  }
  m_World = world;
  // The curves are the client's own draws: the rules' generator stays untouched.
  uint32_t own = 1;
  uint32_t& state = world ? world->m_CrtRandState : own;
  for (SWeatherNoise& noise : m_Noise) noise.Build(state, 0.5f);
}

// The sound manager while the rain loop still plays under its handle. A zone
// change stops every sound and hands its handles out again from 0, so a
// handle that now names another sound is forgotten rather than stopped.
CSoundManager* CWeather::RainLoop() {
  CSoundManager* sound = m_World && m_RainSound >= 0 ? m_World->GetSound() : nullptr;
  const SSoundChannel* channel = sound ? sound->FindChannel(m_RainSound) : nullptr;
  const SPendingSound* pending = sound && !channel ? sound->FindPending(m_RainSound) : nullptr;
  if ((channel && channel->name == kRainLoop) || (pending && pending->name == kRainLoop)) return sound;
  m_RainSound = -1;
  return nullptr;
}

void CWeather::Reset() {
  if (CSoundManager* sound = RainLoop()) sound->StopSound(m_RainSound);
  m_RainSound = -1;
  m_Texture = nullptr;
  m_Wind = {0, 0, 0};
  m_World = nullptr;
  m_CurrentMode = m_TargetMode = kNone;
  m_Intensity = 64;
  m_FadeStart = m_FadeLength = 0;
}

void CWeather::SetRainSnow(int32_t mode, float fadeLength) {
  if (mode < kNone || mode > kSnow) return;
  if (!(fadeLength > 0)) fadeLength = 0;
  m_Texture = "RainSnow";
  if (mode != kNone) {
    if (CSoundManager* sound = RainLoop()) sound->StopSound(m_RainSound);
    m_RainSound = -1;
  }
  CSoundManager* sound = m_World ? m_World->GetSound() : nullptr;
  if (mode == kRain && sound) m_RainSound = sound->PlaySound(kRainLoop, 1000, 0, 0, 1, 0, 0, 0);
  m_TargetMode = mode;
  if (m_CurrentMode == kNone) m_CurrentMode = mode;
  m_FadeStart = m_World ? float(m_World->m_FrameNumber) : 0.0f;
  m_FadeLength = fadeLength;
}

void CWeather::SetWind(const Vec3& direction, float strength) {
  const Vec3 wind{direction.x * strength, direction.y * strength, direction.z * strength};
  if (!std::isfinite(wind.x) || !std::isfinite(wind.y) || !std::isfinite(wind.z)) return;
  m_Wind = wind;
}

// Snow lies from the moment it starts falling until its fade out has ended.
bool CWeather::HasSnowOnGround() { return m_CurrentMode == kSnow; }

void CWeather::UpdateFade(int32_t frame) {
  CSoundManager* sound = RainLoop();
  const float ratio = m_FadeLength != 0 ? (float(frame) - m_FadeStart) / m_FadeLength : 2.0f;
  if (ratio <= 1) {
    const float c = std::cos(ratio * 3.14159f);
    const float level = m_TargetMode != kNone ? (1 - c) / 2 : (1 + c) / 2;
    if (sound) sound->SetSoundVolume(m_RainSound, plat::RoundToInt(level * 100), 0);
    m_Intensity = plat::RoundToInt(level * 64);
    return;
  }
  m_CurrentMode = m_TargetMode;
  if (sound) {
    if (m_CurrentMode == kRain) {
      sound->SetSoundVolume(m_RainSound, 100, 0);
    } else if (m_CurrentMode == kNone) {
      sound->StopSound(m_RainSound);
      m_RainSound = -1;
    }
  }
  m_FadeLength = 0;
  m_Intensity = 64;
}

int CWeather::BuildRain(const Vec3& camera, float time) {
  if (!m_Corners) return 0;
  const SDropGrid grid = MakeGrid(camera, m_Wind, 0.5f);
  const float v = grid.fall, low = grid.low;
  const int32_t cx = grid.cx, cy = grid.cy;
  const float windLength = VectorLength(Vec3{m_Wind.x, m_Wind.y, m_Wind.z - 0.5f});
  const float tailX = windLength > 0 ? m_Wind.x / windLength : 0.0f;
  const float tailY = windLength > 0 ? m_Wind.y / windLength : 0.0f;
  int count = 0;
  for (int32_t dy : m_CellOffsets)
    for (int32_t dx : m_CellOffsets) {
      if (count == kMaxDrops) return count;
      const uint32_t X = uint32_t(cx) + uint32_t(dx), Y = uint32_t(cy) + uint32_t(dy);
      const uint32_t hash =
          (X * 172u + uint32_t(kRainHash[((Y & 255u) + X * X) & 31u]) + (Y * 13u & 0xFFFFu)) & 0xFFFFu;
      float k = time + float(hash);
      const int32_t l = plat::RoundToInt(k * 0.005f);
      if ((l & 63) >= m_Intensity) continue;
      k -= 200.0f * float(l);
      float z = WrapHeight(v * k + 40, low);
      z += Jitter(l, uint32_t(-127)) * 10 / 128;
      const float x = float(int32_t(X)) * 0.5f + m_Wind.x * k + 0.5f * Jitter(l, uint32_t(-59)) / 128;
      const float y = float(int32_t(Y)) * 0.5f + m_Wind.y * k + 0.5f * Jitter(l, 67) / 128;
      // The head's width lies across the line of sight to the cell.
      const bool acrossY = std::abs(dy) < std::abs(dx);
      const float hx = acrossY ? 0.0f : 0.033f, hy = acrossY ? 0.033f : 0.0f;
      const int n = 4 * count;
      PutPoint(m_Corners.get(), n, x - hx, y - hy, z);
      PutPoint(m_Corners.get(), n + 1, x + hx, y + hy, z);
      PutPoint(m_Corners.get(), n + 2, x - tailX, y - tailY, z + 1);
      PutPoint(m_Corners.get(), n + 3, x, y, z);
      m_Variants[count++] = uint8_t(l & 3);
    }
  return count;
}

int CWeather::BuildSnow(const Vec3& camera, float time) {
  if (!m_Corners) return 0;
  const SDropGrid grid = MakeGrid(camera, m_Wind, 0.1f);
  const float v = grid.fall, low = grid.low, high = grid.high;
  const int32_t cx = grid.cx, cy = grid.cy;
  int count = 0;
  for (int32_t dy : m_CellOffsets)
    for (int32_t dx : m_CellOffsets) {
      if (count == kMaxDrops) return count;
      const uint32_t X = uint32_t(cx) + uint32_t(dx), Y = uint32_t(cy) + uint32_t(dy);
      const uint32_t hash =
          (uint32_t(kSnowHash[((Y & 255u) + X * X) & 31u]) + (Y * 17843u & 0xFFFFu) - X * 30064u) & 0xFFFFu;
      float k = time + float(hash);
      const int32_t l = plat::RoundToInt(k * 0.001f);
      if ((l & 63) >= m_Intensity) continue;
      k -= 1000.0f * float(l);
      float z = v * k + 40;
      if (!(z >= low && z <= high)) continue;
      z += Jitter(l, uint32_t(-127)) * 10 / 128;
      float x = float(int32_t(X)) * 0.5f + m_Wind.x * k + 0.5f * Jitter(l, uint32_t(-59)) / 128;
      float y = float(int32_t(Y)) * 0.5f + m_Wind.y * k + 0.5f * Jitter(l, 67) / 128;
      x += m_Noise[2](std::fmod(x + 1000, 50.0f)) + m_Noise[0](z);
      y += m_Noise[3](std::fmod(y + 1000, 50.0f)) + m_Noise[1](z);
      z += m_Noise[4](z);
      PutPoint(m_Corners.get(), count, x, y, z);
      m_Variants[count++] = uint8_t(l & 3);
    }
  // The unused lanes of the last block stay out of the transforms' results.
  for (int n = count; n % 4 != 0; ++n) PutPoint(m_Corners.get(), n, camera.x, camera.y, camera.z + 1000);
  return count;
}

int CWeather::Draw(IEnvironmentRenderer& renderer) {
  if (!m_World) return 0;
  if (m_CurrentMode == kNone) return 1;
  UpdateFade(m_World->m_FrameNumber);
  if (m_CurrentMode == kNone) return 1;
  if (!m_Texture || !renderer.SetTexture(m_Texture) || !m_Corners) return 1;
  ITLPipeline& tl = renderer.Pipeline();
  const float* matrix = renderer.WorldToClip();
  const Vec3 camera = renderer.CameraPosition();
  const float time = float(m_World->m_FrameNumber) + m_World->m_StepFraction;
  const bool rain = m_CurrentMode == kRain;
  const int drops = rain ? BuildRain(camera, time) : BuildSnow(camera, time);
  const int blocks = rain ? drops : (drops + 3) / 4;
  if (blocks == 0) return 1;
  // The codes come from the clipping transform; the vertices stay in clip
  // space (no division yet) so that the flakes' corners move there and the
  // library projects every kept vertex alike.
  tl.TransformClip(matrix, m_Corners.get(), m_Transformed.get(), m_Codes.get(), blocks);
  float point[4], clip[4];
  int vertices = 0;
  const float row = rain ? 0.75f : 0.5f;
  const float tipV = rain ? 1.0f : 0.74f;
  for (int d = 0; d < drops; ++d) {
    const float u = float(m_Variants[d]) * 0.25f;
    const float us[3] = {u, u + 0.25f, u + 0.125f}, vs[3] = {row, row, tipV};
    if (rain) {
      const uint8_t* codes = m_Codes.get() + 4 * d;
      if (codes[0] | codes[1] | codes[2]) continue;
      const float* block = m_Corners.get() + 16 * d;
      STLVertex* out = m_Vertices.get() + vertices;
      for (int c = 0; c < 3; ++c) {
        point[0] = block[c], point[1] = block[4 + c], point[2] = block[8 + c], point[3] = 1;
        tl.TransformByMatrix(matrix, point, clip, 1);
        if (c == 0 && clip[3] < 4) break;  // too near the eye
        out[c] = {clip[0], clip[1], clip[2], clip[3], 0, 0, us[c], vs[c]};
        if (c == 2) vertices += 3;
      }
    } else {
      if (m_Codes[d] != 0) continue;
      const float* block = m_Corners.get() + 16 * (d / 4);
      point[0] = block[d % 4], point[1] = block[4 + d % 4], point[2] = block[8 + d % 4], point[3] = 1;
      tl.TransformByMatrix(matrix, point, clip, 1);
      static constexpr float kShape[3][2] = {{-0.1f, -0.06f}, {0.1f, -0.06f}, {0.0f, 0.14f}};
      STLVertex* out = m_Vertices.get() + vertices;
      for (int c = 0; c < 3; ++c)
        out[c] = {clip[0] + kShape[c][0], clip[1] + kShape[c][1], clip[2], clip[3], 0, 0, us[c], vs[c]};
      vertices += 3;
    }
  }
  if (vertices == 0) return 1;
  tl.PrepareVertices(m_Vertices.get(), vertices);
  // 16-bit indices reach 65 535: larger lists go in pieces.
  for (int first = 0; first < vertices; first += 65535 - 65535 % 3) {
    const int n = std::min(vertices - first, 65535 - 65535 % 3);
    renderer.DrawTLIndexed(m_Vertices.get() + first, n, m_Indices.get(), n);
  }
  return 1;
}
