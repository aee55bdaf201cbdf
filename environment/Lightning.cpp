/*
 * Builds flickering bolts by pushing the points of a straight line sideways along curves from a
 * shared noise table. Setup places the main bolt and its strands and fills their random histories;
 * Animate advances the histories and rewrites the points, ComputeBounds encloses them, and Draw
 * hands them to the renderer. Branching strands start on points of the main bolt, so it has to be
 * updated before them. The manager loads the table, lists the bolts and supplies the random state
 * they share.
 */
#include "environment/Lightning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "environment/ClientRandom.h"
#include "foundation/FatalError.h"
#include "foundation/MappedResource.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "world/WorldBase.h"
#include "world/WorldClient.h"

float g_LightningNoise[kLightningCurves * kLightningCurvePoints];

namespace {

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// The vector at length `length`; zero when it has no direction.
Vec3 WithLength(const Vec3& v, float length) {
  const float l = VectorLength(v);
  return l > 0 ? Mul(v, length / l) : Vec3{0, 0, 0};
}

// r in [0, 1): a 32-bit draw times 2^-32.
float Unit(SIsaacState& random) { return float(double(IsaacNext(random)) * 2.3283064365386963e-10); }

// How far back from the end each strand leaves the main bolt: 0.2 branches four fifths of the way
// along, 0.9 close to the start.
constexpr float kFractions[CLightning::kStrands] = {0.2f, 0.3f, 0.5f, 0.8f, 0.9f, 0.9f};
// The strands' sway frequencies about the main bolt's end.
constexpr float kSway[CLightning::kStrands][2] = {{2.0f, 3.0f}, {2.5f, 1.8f}, {0.3f, 0.8f},
                                                  {1.2f, 1.3f}, {3.0f, 5.1f}, {2.1f, 1.76f}};

float Amplitude(float mode) { return mode > 0 ? 1.5f : mode == 0 ? 2.0f : 1.0f; }

// One channel's value at each point: the history's curves under the spline
// weights plus a fresh term from the jitter half of the table.
void Channel(const SLightningNoise history[3], const SLightningNoise& fresh, const float spline[3], int n, float* out) {
  // Curve numbers are drawn from 0-15, so the offset of 16 for the fresh term below lands in rows
  // 16-31 without a range check.
  std::fill(out, out + n, 0.0f);
  auto addCurve = [&](int32_t curve, float weight) {
    const float* table = g_LightningNoise + curve * kLightningCurvePoints;
    for (int i = 0; i < n; ++i) out[i] += table[i] * weight;
  };
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < 2; ++c) addCurve(history[s].curve[c], history[s].weight[c] * spline[s]);
  for (int c = 0; c < 2; ++c) addCurve(fresh.curve[c] + 16, fresh.weight[c]);
}

}  // namespace

void SLightningNoise::Generate(SIsaacState& random, float a) {
  curve[0] = int32_t(IsaacNext(random) & 15);
  curve[1] = int32_t(IsaacNext(random) & 15);
  // 2^-31 maps a draw to about -1 to 1. The pair is then stretched to length a: 0.3 and 0.4 with a
  // = 2 become 1.2 and 1.6.
  weight[0] = float(double(IsaacNext(random)) * 4.656612873077393e-10 - 1.0);
  weight[1] = float(double(IsaacNext(random)) * 4.656612873077393e-10 - 1.0);
  const float length = std::sqrt(weight[0] * weight[0] + weight[1] * weight[1]);
  // Both weights exactly zero cannot be scaled to the amplitude; they stay zero.
  const float scale = length > 0 ? a / length : 0.0f;
  weight[0] *= scale;
  weight[1] *= scale;
}

// Takes 5 points per unit of length, held at 50 below 10 units and 75 above 15, then cut to a
// multiple of four: 13 units give 64 points, 30 give 72. The capped length sizes the displacement
// axes alone; the step still spans the whole distance.
void SLightningBolt::SetEnds(const Vec3& s, const Vec3& e) {
  const Vec3 d = Sub(e, s);
  float length = VectorLength(d);
  float count;
  if (length < 10)
    count = 50;
  else if (length > 15) {
    count = 75;
    length = 15;
  } else
    count = 5 * length;
  const int n = std::clamp(plat::RoundToInt(count) & ~3, 4, kLightningCurvePoints);
  start = s;
  // The helper vector leans slightly off the vertical, so an exactly vertical bolt still gets a
  // sideways axis. Coinciding ends give zero axes.
  u = WithLength(Cross(d, Vec3{0.013f, -0.0666f, 1.0f}), length);
  v = WithLength(Cross(u, d), length);
  step = Mul(d, 1.0f / float(n));
  points.SetSize(n);
}

void SLightningBolt::Init(SIsaacState& random, const Vec3& s, const Vec3& e, float t0, float a) {
  SetEnds(s, e);
  time = t0;
  for (SLightningNoise& sample : x) sample.Generate(random, a);
  for (SLightningNoise& sample : y) sample.Generate(random, a);
}

void SLightningBolt::Update(SIsaacState& random, float t, float a) {
  // One call makes at most 99 new samples, however long the bolt went without an update; later
  // calls catch up on the rest.
  float k = std::min(t - time, 100.0f);
  while (k > 1) {
    for (SLightningNoise* channel : {x, y}) {
      channel[2] = channel[1];
      channel[1] = channel[0];
      channel[0].Generate(random, a);
    }
    time += 1;
    k -= 1;
  }
  const float f = k;
  // Quadratic spline weights that add up to 1. They are 0, 0.5, 0.5 at f = 0 and 0.5, 0.5, 0 at f
  // = 1, so the shape does not jump when the history shifts by one sample.
  const float spline[3] = {f * f / 2, f + 0.5f - f * f, f * f / 2 + 0.5f - f};
  const int n = Count();
  if (n == 0) return;
  float xs[kLightningCurvePoints], ys[kLightningCurvePoints];
  SLightningNoise fresh;
  fresh.Generate(random, a);
  Channel(x, fresh, spline, n, xs);
  fresh.Generate(random, a);
  Channel(y, fresh, spline, n, ys);
  // Taking away the line from first to last value pins the bolt to its ends: displacement is 0 at
  // point 0 and an n-th of the drift at the last, such as 0.1 for a drift of 4.8 over 48 points.
  const float xSlope = (xs[n - 1] - xs[0]) / float(n), ySlope = (ys[n - 1] - ys[0]) / float(n);
  const float x0 = xs[0], y0 = ys[0];
  SLightningPoint* out = points.GetData();
  for (int i = 0; i < n; ++i) {
    const float dx = xs[i] - (x0 + float(i) * xSlope), dy = ys[i] - (y0 + float(i) * ySlope);
    const Vec3 p = Add(Add(Add(start, Mul(step, float(i))), Mul(u, dx)), Mul(v, dy));
    out[i] = {p.x, p.y, p.z, 0.0f};
  }
}

int CLightning::Create() {
  m_Mode = 1.0f;
  m_Wobble = 0.1f;
  m_BoltTexture = m_GlowTexture = nullptr;
  // The list's counted pointer keeps the bolt alive until DrawAll finds no other holder. Before
  // Setup has named a texture, Draw returns 0.
  if (auto* manager = dynamic_cast<CLightningManager*>(GetManager())) manager->m_DrawList.emplace_back(this);
  return 1;
}

void CLightning::Destroy() {
  m_Mode = 1.0f;
  m_Wobble = 0.1f;
  m_BoltTexture = m_GlowTexture = nullptr;
}

const char* CLightning::GetClassName() const { return "CLightning"; }
int CLightning::GetClassId() const { return 30; }

SIsaacState& CLightning::Random() const {
  if (auto* manager = dynamic_cast<CLightningManager*>(GetManager())) return manager->Random();
  // A lightning outside any manager (never in the game) draws from a state of its own.
  static SIsaacState own{};
  return own;
}

// One unit is four world steps, and Update makes one noise sample per unit: frame 10 with a step
// fraction of 0.5 gives 2.625.
float CLightning::Time() const {
  auto* manager = dynamic_cast<CLightningManager*>(GetManager());
  if (!manager) return 0;
  if (CWorld* world = manager->GetAttachedWorld()) {
    const CWorldBase* base = world->AsWorldBase();
    const auto* client = dynamic_cast<const CWorldClient*>(base);
    return (float(base->m_FrameNumber) + (client ? client->m_StepFraction : 0.0f)) / 4;
  }
  return manager->m_Steps / 4;
}

void CLightning::Setup(const Vec3& start, const Vec3& end, float mode, bool demon) {
  if (!Finite(start) || !Finite(end) || !std::isfinite(mode)) return;
  SIsaacState& random = Random();
  m_Mode = mode;
  m_Wobble = mode > 0 ? 0.05f : 0.3f;
  // Ends 30 apart in height get the small sway. This changes negative modes alone: positive ones
  // already have 0.05, and mode 0 does not use the wobble.
  if (std::fabs(std::fabs(end.z - start.z) - 30.0f) <= 0.01f) m_Wobble = 0.05f;
  const float a = Amplitude(mode), t0 = Time();
  m_Main.Init(random, start, end, t0, a);
  m_Main.width = mode > 0 ? std::fabs(mode) : mode == 0 ? 4.0f : 1.5f * std::fabs(mode);
  if (mode == 0) {
    // Both ends of a copy move by the same offset, up to 5% of the length per axis, so it stays
    // parallel to the main bolt.
    const float spread = 0.05f * VectorLength(Sub(end, start));
    for (SLightningBolt& strand : m_Strands) {
      const float ox = -spread + 2 * spread * Unit(random);
      const float oy = -spread + 2 * spread * Unit(random);
      const float oz = -spread + 2 * spread * Unit(random);
      const Vec3 o{ox, oy, oz};
      strand.Init(random, Add(start, o), Add(end, o), t0, 2.0f);
      const float r = Unit(random);
      strand.width = 2.45f + 2.8f * r;
    }
  } else {
    for (int k = 0; k < kStrands; ++k) {
      const float f = m_Fractions[k] = kFractions[k];
      m_Strands[k].Init(random, Add(Mul(end, 1 - f), Mul(start, f)), end, t0, a);
      const float r = Unit(random);
      m_Strands[k].width = std::fabs(mode) * (0.7f + 0.8f * r) * 0.5f;
    }
  }
  // The bounds are computed from the points, so Animate has to fill those first. The radius is
  // taken again after the box has been widened.
  Animate();
  ComputeBounds();
  m_Bounds.min = Sub(m_Bounds.min, Vec3{1, 1, 1});
  m_Bounds.max = Add(m_Bounds.max, Vec3{1, 1, 1});
  m_Bounds.radius = VectorLength(m_Bounds.max);
  m_BoltTexture = demon ? "DemonLightning" : "Lightning";
  m_GlowTexture = demon ? "DemonLight" : "SmtgLight";
}

void CLightning::SetPoints(const Vec3& start, const Vec3& end) {
  // Ends from a host's effect state may be anything: the bolt keeps its place.
  if (!Finite(start) || !Finite(end)) return;
  m_Main.SetEnds(start, end);
  if (m_Mode == 0) {
    SIsaacState& random = Random();
    const float spread = 0.05f * VectorLength(Sub(end, start));
    for (SLightningBolt& strand : m_Strands) {
      const float ox = -spread + 2 * spread * Unit(random);
      const float oy = -spread + 2 * spread * Unit(random);
      const float oz = -spread + 2 * spread * Unit(random);
      const Vec3 o{ox, oy, oz};
      strand.SetEnds(Add(start, o), Add(end, o));
    }
  } else {
    for (int k = 0; k < kStrands; ++k)
      m_Strands[k].SetEnds(Add(Mul(end, 1 - m_Fractions[k]), Mul(start, m_Fractions[k])), end);
  }
  // Draw does not animate a still bolt, so its points must be rebuilt here; other modes are
  // rebuilt by the next Draw in view.
  if (m_Mode < 0) Animate();
  ComputeBounds();
}

void CLightning::Animate() {
  SIsaacState& random = Random();
  const float time = Time(), a = Amplitude(m_Mode);
  m_Main.Update(random, time, a);
  const int n = m_Main.Count();
  if (m_Mode != 0 && n > 0) {
    const Vec3 mainEnd = Add(m_Main.start, Mul(m_Main.step, float(n)));
    for (int k = 0; k < kStrands; ++k) {
      SLightningBolt& strand = m_Strands[k];
      const float f = m_Fractions[k];
      // The main bolt's point nearest the branch: f = 0.2 with 48 points gives index 38. The cap
      // keeps it inside the array.
      const int index = std::min(plat::RoundToInt((1 - f) * float(n)), n - 1);
      const SLightningPoint& p = m_Main.points[index];
      strand.start = {p.x, p.y, p.z};
      const float su = std::sin(time * kSway[k][0] * 0.25f), sv = std::sin(time * kSway[k][1] * 0.25f);
      const Vec3 sway = Add(Mul(m_Main.u, su), Mul(m_Main.v, sv));
      // Strands that branch early sway wider: with axes 15 long and a wobble of 0.05, f = 0.9
      // allows 0.675 along each axis, f = 0.2 allows 0.15.
      const Vec3 target = Add(mainEnd, Mul(sway, f * m_Wobble));
      if (strand.Count() > 0) strand.step = Mul(Sub(target, strand.start), 1.0f / float(strand.Count()));
    }
  }
  for (SLightningBolt& strand : m_Strands) strand.Update(random, time, a);
}

void CLightning::ComputeBounds() {
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  auto take = [&](const SLightningBolt& bolt) {
    for (int i = 0; i < bolt.Count(); ++i) {
      const SLightningPoint& p = bolt.points[i];
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  };
  take(m_Main);
  for (const SLightningBolt& strand : m_Strands) take(strand);
  if (lo.x > hi.x) lo = hi = m_Main.start;  // no points yet
  m_Bounds.flags = 3;
  m_Bounds.centre = Mul(Add(lo, hi), 0.5f);
  m_Bounds.min = Sub(lo, m_Bounds.centre);
  m_Bounds.max = Sub(hi, m_Bounds.centre);
  m_Bounds.radius = VectorLength(m_Bounds.max);
  m_Bounds.offset = {0, 0, 0};
}

int CLightning::Draw(IEnvironmentRenderer& renderer) {
  if (!m_BoltTexture || !renderer.SetTexture(m_BoltTexture)) return 0;
  const int view = renderer.ClassifyBounds(m_Bounds);
  // Out of view counts as success and skips Animate, so a hidden bolt draws no random numbers;
  // Update makes up the missed time later.
  if (view == 2) return 1;
  if (m_Mode >= 0) Animate();
  SIsaacState& random = Random();
  auto strip = [&](const SLightningBolt& bolt) {
    if (bolt.Count() == 0) return;
    if (m_Mode < 0) {
      renderer.DrawLightningStrip(&bolt.points.GetData()->x, bolt.Count(), bolt.width, view, 0.0f, 0.0f, 0.25f);
    } else {
      const float uLength = 0.6f * VectorLength(bolt.step) * float(bolt.Count());
      const float vStart = 0.25f * float(IsaacNext(random) & 3);
      renderer.DrawLightningStrip(&bolt.points.GetData()->x, bolt.Count(), bolt.width, view, uLength, vStart, 0.25f);
    }
  };
  strip(m_Main);
  for (const SLightningBolt& strand : m_Strands) strip(strand);
  const Vec3 mainEnd = Add(m_Main.start, Mul(m_Main.step, float(m_Main.Count())));
  // The glow follows the bolt's length: 8 units give 0.88, and with a positive mode 20 units give
  // 1.2 instead of 2.2. A still bolt has none.
  float glow = 0.11f * VectorLength(Sub(mainEnd, m_Main.start));
  if (m_Mode > 0) glow = std::clamp(glow, 0.5f, 1.2f);
  if (m_Mode >= 0) DrawGlow(renderer, mainEnd, glow);
  if (m_Mode == 0) DrawGlow(renderer, m_Main.start, glow);
  return 1;
}

// Stacks eight quads from the point towards the camera, sized like slices of a ball: the first has
// full size at the point, the fifth sits half that size nearer and is 0.866 as large.
void CLightning::DrawGlow(IEnvironmentRenderer& renderer, const Vec3& point, float size) {
  if (!m_GlowTexture || !renderer.SetTexture(m_GlowTexture)) return;
  const Vec3 toCamera = WithLength(Sub(renderer.CameraPosition(), point), 1.0f);
  int64_t steps = 0;
  if (auto* manager = dynamic_cast<CLightningManager*>(GetManager())) {
    if (CWorld* world = manager->GetAttachedWorld())
      steps = world->AsWorldBase()->m_FrameNumber;
    else
      steps = int64_t(manager->m_Steps);
  }
  // A point far out rounds to the FPU's indefinite value; the frame stays in 0-14.
  const int64_t s = steps + plat::RoundToInt(point.x * 15.0f);
  IEnvironmentRenderer::SParticle glows[8];
  for (int i = 0; i < 8; ++i) {
    const float v = float(i) / 8;
    // Adding 15 before the second remainder turns a negative phase into a valid frame: -4 becomes
    // 11. Steps of two frames give the eight quads eight different frames.
    const int64_t frame = ((s + 2 * i) % 15 + 15) % 15;
    glows[i].centre = Add(point, Mul(toCamera, size * v));
    glows[i].size = size * std::sqrt(1 - v * v);
    glows[i].colour = 0xA0FFFFFFu;
    // The cell at (0.25 column, 0.75 - 0.25 row), a quarter wide and high.
    glows[i].u0 = 0.25f * float(frame & 3);
    // Frame 6 is column 2, row 1: u runs from 0.5 to 0.75, v from 0.5 to 0.75 at the top edge.
    glows[i].v1 = 0.75f - 0.25f * float((frame >> 2) & 3);
    glows[i].u1 = glows[i].u0 + 0.25f;
    glows[i].v0 = glows[i].v1 + 0.25f;
  }
  renderer.DrawParticles(false, glows, 8);
}

int CLightningManager::Create() {
  static bool loaded = false;
  // The table is shared by all managers. The flag is set before loading, so a missing archive is
  // not tried again by the next manager.
  if (!loaded) {
    loaded = true;
    LoadNoiseTable();
  }
  return CBaseManager::Create();
}

void CLightningManager::Destroy() {
  m_DrawList.clear();
  CBaseManager::Destroy();
}

CGameBase* CLightningManager::CreateByKind(int32_t) { return new CLightning; }
const char* CLightningManager::GetClassName() const { return "CLightningManager"; }
int CLightningManager::GetClassId() const { return 53; }

SIsaacState& CLightningManager::Random() { return ClientRandom(*this, m_Random); }

void CLightningManager::DrawAll(IEnvironmentRenderer& renderer) {
  for (CSmartPtr<CLightning>& lightning : m_DrawList) lightning->Draw(renderer);
  // A bolt its effect still holds stays listed; one the list alone holds goes.
  m_DrawList.remove_if([](const CSmartPtr<CLightning>& lightning) { return lightning->GetRefCount() <= 1; });
}

void CLightningManager::LoadNoiseTable() {
  // Clearing first leaves a defined table on the early returns below; bolts shaped by a zero table
  // come out as straight lines.
  std::memset(g_LightningNoise, 0, sizeof g_LightningNoise);
  const CString path = g_ResourcesPath + "gfx.res";
  if (!plat::FileExists(path.c_str())) return;
  CMappedResource archive;
  if (!archive.OpenResource(path.c_str(), 0)) return;
  int size = 0;
  void* entry = archive.GetEntry("lightning.dat", &size);
  if (!entry) FatalError("Unable to open file gfx.res\\lightning.dat");
  // A shorter entry leaves the rest of the table zero.
  std::memcpy(g_LightningNoise, entry, std::min<size_t>(size_t(std::max(size, 0)), sizeof g_LightningNoise));
  archive.CloseFile(entry);
}
