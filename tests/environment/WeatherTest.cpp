/*
 * Checks the weather effect from its fades down to the vertices it draws. SetRainSnow picks a mode
 * and a fade length, UpdateFade turns a frame number into the current mode and an intensity up to
 * 64, and BuildRain and BuildSnow fill the corner blocks that Corner and Heights read back. Draw
 * runs against a recording renderer and needs a world for its frame number. The sound test
 * replaces the mixer with a fake one to follow the rain loop by its handle. Tests that attach a
 * world call Reset at their end, since the weather belongs to the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "audio/SoundManager.h"
#include "environment/Weather.h"
#include "platform/TempFolder.h"
#include "render/TLPipeline.h"
#include "tests/audio/SoundTestUtil.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"
#include "tools/ResWriter.h"
#include "world/WorldClient.h"

namespace {

class WeatherTest : public ::testing::Test {
 protected:
  // Most tests here need no world; those that play sounds or draw call Init again with one.
  void SetUp() override { weather.Init(nullptr); }

  // Lane n of the corner blocks.
  Vec3 Corner(int n) const {
    // A block holds four corners in 16 floats, by component: four x, four y, four z. Corner 6 is
    // lane 2 of block 1, so its x, y and z are floats 18, 22 and 26.
    const float* block = weather.m_Corners.get() + 16 * (n / 4);
    return {block[n % 4], block[4 + n % 4], block[8 + n % 4]};
  }
  // Heights of the drops by their place, for rain (corner 0 of each drop's
  // block is the head) or snow (one point a flake).
  std::map<std::pair<float, float>, float> Heights(int count, int stride) const {
    // Two drops at the same place share one entry and the later height wins, so the map may hold
    // fewer entries than count.
    std::map<std::pair<float, float>, float> heights;
    for (int d = 0; d < count; ++d) {
      const Vec3 p = Corner(stride * d);
      heights[{p.x, p.y}] = p.z;
    }
    return heights;
  }

  CWeather weather;
};

TEST_F(WeatherTest, AChangeOfWeatherFadesOverItsLength) {
  weather.SetRainSnow(CWeather::kRain, 100);
  EXPECT_EQ(weather.m_CurrentMode, CWeather::kRain) << "from no weather the new one starts at once";
  EXPECT_STREQ(weather.m_Texture, "RainSnow");
  // Halfway through the 100 frames the intensity is half of 64. The end is tested on both sides,
  // at frame 100 and one past it.
  const struct { int32_t frame, intensity, mode; } fadeIn[] = {{0, 0, 1}, {50, 32, 1}, {100, 64, 1}, {101, 64, 1}};
  for (const auto& c : fadeIn) {
    weather.UpdateFade(c.frame);
    EXPECT_EQ(weather.m_Intensity, c.intensity) << c.frame;
    EXPECT_EQ(weather.m_CurrentMode, c.mode) << c.frame;
  }
  EXPECT_EQ(weather.m_FadeLength, 0) << "the fade finished";

  weather.SetRainSnow(CWeather::kNone, 100);
  weather.UpdateFade(25);
  // A straight line would give 48 after a quarter of the fade. The expected 55 matches a cosine
  // ease, 32 * (1 + cos(pi / 4)) = 54.6, which also passes through 32 at the half.
  EXPECT_EQ(weather.m_Intensity, 55) << "fading out";
  EXPECT_EQ(weather.m_CurrentMode, CWeather::kRain) << "the rain keeps drawing while it fades";
  weather.UpdateFade(101);
  EXPECT_EQ(weather.m_CurrentMode, CWeather::kNone);

  weather.SetRainSnow(CWeather::kSnow, 0);
  weather.UpdateFade(7);
  EXPECT_EQ(weather.m_CurrentMode, CWeather::kSnow);
  EXPECT_EQ(weather.m_Intensity, 64) << "no fade: full at once";
}

// A client world whose sound manager (a fake mixer) holds the rain loop and
// one other sound.
class CRainWorld : public CWorldClient {
 public:
  CRainWorld() {
    CResWriter res;
    // The entries hold just the text "RIFF"; the fake mixer stands in for real playback, so names
    // and handles are what matter.
    res.Add("nature\\rain\\circle.wav", "RIFF");
    res.Add("other.wav", "RIFF");
    res.WriteFile(m_Dir / "sfx.res");
    sound = std::make_unique<CSoundManager>(std::make_unique<CFakeSoundMixer>(), std::make_unique<CFakeMusicDecoder>());
    sound->SetStreamThreadEnabled(0);
    sound->Open(nullptr, 0, -1, 44100, 16);
    sound->AddArchive((m_Dir / "sfx.res").c_str());
    m_SoundManager = sound.get();
  }
  // This body runs before the members are destroyed, so the base class destructor that follows
  // finds a null pointer instead of a manager that is already gone.
  ~CRainWorld() override { m_SoundManager = nullptr; }
  const SSoundChannel* Playing(int32_t handle) { return sound->FindChannel(handle); }

  // Declared before the sound manager and so destroyed after it: the folder outlasts the manager
  // that has the archive in it open.
  plat::TempFolder m_Dir{"rainworld"};
  std::unique_ptr<CSoundManager> sound;
};

TEST_F(WeatherTest, TheRainLoopIsFollowedByItsOwnHandleOnly) {
  CRainWorld world;
  weather.Init(&world);
  // A fresh manager hands out 0 first.
  weather.SetRainSnow(CWeather::kRain, 0);
  ASSERT_TRUE(world.Playing(0));
  EXPECT_EQ(world.Playing(0)->volume, 0) << "the loop starts silent";
  weather.UpdateFade(1);
  EXPECT_EQ(world.Playing(0)->volume, 127) << "the finished fade turns the loop up";
  weather.SetRainSnow(CWeather::kNone, 0);
  weather.UpdateFade(2);
  EXPECT_FALSE(world.Playing(0)) << "no weather: the loop is stopped";

  // A zone change stops every sound and hands the handles out again.
  weather.SetRainSnow(CWeather::kRain, 0);
  ASSERT_TRUE(world.Playing(1));
  world.sound->StopAll(1);
  // After StopAll the numbering starts over, so these two sounds take handles 0 and 1, and the
  // second lands on the number the rain loop had.
  world.sound->PlaySound("other.wav", 1, 50, 0, 1, 0, 0, 0);
  world.sound->PlaySound("other.wav", 1, 50, 0, 1, 0, 0, 0);
  ASSERT_TRUE(world.Playing(1));
  // The weather still remembers handle 1, which now belongs to other.wav. It has to notice that
  // and start a new loop, here under handle 2, without stopping the other sound.
  weather.SetRainSnow(CWeather::kRain, 0);
  ASSERT_TRUE(world.Playing(1));
  EXPECT_EQ(world.Playing(1)->name, "other.wav") << "another sound under the old handle plays on";
  ASSERT_TRUE(world.Playing(2));
  EXPECT_EQ(world.Playing(2)->name, "nature\\rain\\circle.wav");
  // Reset must come before the local world is destroyed, as the fixture's weather outlives it. It
  // stops handle 2 and leaves handle 1 playing.
  weather.Reset();
  EXPECT_FALSE(world.Playing(2));
  EXPECT_TRUE(world.Playing(1));
}

TEST_F(WeatherTest, TheHostsValuesOutsideTheirRangeAreIgnored) {
  weather.SetRainSnow(CWeather::kSnow, 40);
  // A mode outside the known ones drops the whole call: neither the snow nor its fade length of 40
  // changes.
  weather.SetRainSnow(3, 10);
  weather.SetRainSnow(-1, 10);
  EXPECT_EQ(weather.m_TargetMode, CWeather::kSnow);
  EXPECT_EQ(weather.m_FadeLength, 40);
  weather.SetRainSnow(CWeather::kRain, -5);
  EXPECT_EQ(weather.m_FadeLength, 0) << "a negative fade is none";
  weather.SetRainSnow(CWeather::kRain, NAN);
  EXPECT_EQ(weather.m_FadeLength, 0);

  // The stored wind is direction times strength, so x becomes 2; the two calls with a NaN or an
  // infinity leave it at that.
  weather.SetWind({1, 0, 0}, 2);
  weather.SetWind({NAN, 0, 0}, 1);
  weather.SetWind({1, 0, 0}, INFINITY);
  EXPECT_EQ(weather.m_Wind.x, 2);
}

TEST_F(WeatherTest, WithoutWindRainFallsHalfAUnitAStepAndSnowATenth) {
  // Without the flakes' wobble their fall shows exactly.
  for (SWeatherNoise& noise : weather.m_Noise) noise = SWeatherNoise{};
  const Vec3 camera{3, 4, 60};
  for (int32_t mode : {CWeather::kRain, CWeather::kSnow}) {
    const bool rain = mode == CWeather::kRain;
    const int stride = rain ? 4 : 1;
    const float fall = rain ? 0.5f : 0.1f;
    const int before = rain ? weather.BuildRain(camera, 1000) : weather.BuildSnow(camera, 1000);
    EXPECT_GT(before, 1000) << mode;
    const auto first = Heights(before, stride);
    // Without wind x and y stay exactly the same from one step to the next, so the exact float
    // pair works as a key for finding a drop again one step later.
    const int after = rain ? weather.BuildRain(camera, 1001) : weather.BuildSnow(camera, 1001);
    const auto second = Heights(after, stride);
    int fell = 0;
    for (const auto& [place, z] : second) {
      auto it = first.find(place);
      if (it != first.end() && std::fabs(it->second - fall - z) < 1e-3f) ++fell;
    }
    // One in ten may go unmatched, which leaves room for drops whose place or height does not pair
    // up between the two steps.
    EXPECT_GT(fell, before * 9 / 10) << mode;
  }
}

TEST_F(WeatherTest, IntensityThinsTheDropsAndOddWindsAndPlacesStayFinite) {
  const Vec3 camera{0, 0, 50};
  EXPECT_EQ(weather.BuildRain(camera, 300), 81 * 81) << "full rain: a drop in every cell";
  weather.m_Intensity = 32;
  const int half = weather.BuildRain(camera, 300);
  // 32 of 64 should keep about half of the 6561 cells; the bounds allow 2187 to 4374, since which
  // cells drop out is not an exact count.
  EXPECT_GT(half, 81 * 81 / 3);
  EXPECT_LT(half, 81 * 81 * 2 / 3);
  weather.m_Intensity = 0;
  EXPECT_EQ(weather.BuildRain(camera, 300), 0);
  EXPECT_EQ(weather.BuildSnow(camera, 300), 0);
  // Back to full, as an intensity of 0 would build no drops and leave the loops below with nothing
  // to check.
  weather.m_Intensity = 64;

  const struct {
    Vec3 wind, camera;
  } odd[] = {
      {{0, 0, 0.5f}, {0, 0, 50}},      // rain held still would divide by zero
      {{0.3f, 0, 0.1f}, {0, 0, 50}},   // snow likewise
      {{0, 0, 0}, {0, 0, 10}},         // a height window under 60 units
      {{1, 1, 0}, {3e9f, -3e9f, 50}},  // cells far out wrap their hashes
  };
  for (const auto& c : odd) {
    weather.m_Wind = c.wind;
    for (int snow = 0; snow < 2; ++snow) {
      const int count = snow ? weather.BuildSnow(c.camera, 77.5f) : weather.BuildRain(c.camera, 77.5f);
      // The builders return drops or flakes, not corners: a raindrop fills four corners and a
      // flake one.
      for (int n = 0; n < count * (snow ? 1 : 4); ++n) {
        const Vec3 p = Corner(n);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << n;
        // Still rain stays around the camera rather than at the grid's far end.
        if (!snow && c.wind.x == 0 && c.wind.z == 0.5f) ASSERT_LT(std::fabs(p.x - c.camera.x), 22) << n;
      }
    }
  }
}

TEST_F(WeatherTest, DrawnDropsLieOnTheScreenBeyondTheNearLimit) {
  CWorldClient& world = g_WorldClient;
  weather.Init(&world);
  world.m_FrameNumber = 500;
  GetTLPipeline()->SetViewportSize(800, 600);
  CRecordingEnvironmentRenderer renderer;
  // Looking down from (0, 0, 100): depth W = 100 - z, Z = W / 2.
  const float look[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, -1, 0, 0, 50, 100};
  std::copy(std::begin(look), std::end(look), renderer.matrix);
  EXPECT_EQ(weather.Draw(renderer), 1) << "no weather: nothing drawn";
  EXPECT_TRUE(renderer.drawn.empty());

  for (int32_t mode : {CWeather::kRain, CWeather::kSnow}) {
    renderer.drawn.clear();
    weather.SetRainSnow(mode, 0);
    weather.SetRainSnow(mode, 0);
    EXPECT_EQ(weather.Draw(renderer), 1);
    ASSERT_FALSE(renderer.drawn.empty()) << mode;
    const std::vector<STLVertex>& vertices = renderer.drawn[0];
    ASSERT_EQ(vertices.size() % 3, 0u);
    // Rain and snow take different rows of the texture; the first two vertices of a triangle lie
    // on that row.
    const float row = mode == CWeather::kRain ? 0.75f : 0.5f;
    for (size_t i = 0; i < vertices.size(); ++i) {
      const STLVertex& v = vertices[i];
      // A flake's corners move in clip space, so a near one may reach past the edge.
      if (mode == CWeather::kRain) EXPECT_TRUE(v.x >= -1 && v.x <= 801 && v.y >= -1 && v.y <= 601) << i;
      EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
      if (i % 3 < 2) EXPECT_EQ(v.v, row);
      // rhw is 1 / W, so the near limit of 4 shows as at most 0.25. Just the first vertex of a
      // triangle, the head, is held to it.
      if (mode == CWeather::kRain && i % 3 == 0) EXPECT_LE(v.rhw, 0.25f) << "a head nearer than 4 is dropped";
    }
  }
  weather.Reset();
  EXPECT_EQ(weather.Draw(renderer), 0) << "no world";
  // The world is a global shared with other tests, so its frame number is put back.
  world.m_FrameNumber = 0;
}

TEST(WeatherNoiseTest, CurvesAreScaledSmoothAndZeroOutsideTheirRange) {
  uint32_t state = 1;
  SWeatherNoise noise;
  noise.Build(state, 0.5f);
  double sum = 0;
  for (float x : noise.x) sum += double(x) * x;
  // The 128 samples are scaled to a root mean square equal to the amplitude given, here 0.5.
  EXPECT_NEAR(std::sqrt(sum / 128), 0.5, 1e-4);
  EXPECT_NE(state, 1u) << "drawn from the state given";
  EXPECT_FLOAT_EQ(noise(7.0f), noise.x[7]);
  // The midpoint of a cubic Hermite curve: the mean of both samples plus an eighth of the
  // difference of their slopes.
  EXPECT_NEAR(noise(7.5f), (noise.x[7] + noise.x[8]) / 2 + (noise.m[7] - noise.m[8]) / 8, 1e-5);
  // The curve ends at 124, short of its 128 samples. NaN fails ordinary range comparisons, so it
  // is tested on its own.
  for (float t : {-0.5f, 124.0f, 1e9f, NAN}) EXPECT_EQ(noise(t), 0) << t;
}

}  // namespace
