// zone1 as the game draws it, checked from its screenshots: a seeded new game
// seen from a fixed camera that looks at the hero, the world paused, the
// frames taken with passes of the client world switched off and without the
// mission screen's panels, which keep moving in a pause. No frame is
// compared with a stored picture: only frames of one run with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "environment/Dib.h"
#include "foundation/GameSettings.h"
#include "foundation/RegistryKey.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "render/Camera.h"
#include "tests/RunProgram.h"
#include "tools/SampleContent.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// The hero of a new game stands at its deploy point (14, 14) on the hills
// (the state line of a run tells its height); the camera stands 6 units
// north-east of it and 4 above, looking at its middle.
constexpr float kHeroX = 14, kHeroY = 14, kHeroMiddle = 0.9f;

class Zone1ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig = old;
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    const std::string general = std::string(g_ProductKeyPath) + "\\General Settings";
    static const char kResolution[] = "320x240";
    ASSERT_TRUE(plat::RegCreateKey(g_ProductKeyPath) && plat::RegCreateKey(general) &&
                plat::RegSetValue(general, "VideoResolution", plat::kRegString, kResolution, sizeof kResolution));
    CRegistryKey settings;
    ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
    ASSERT_EQ(settings.SetString("Game Specific Settings", "DebugAccessWord", "Open-Sesame"), 1);
  }
  void TearDown() override {
    if (savedConfig.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  }

  // A one-key camera path at `eye` looking at `target`.
  bool WriteFixedCamera(const Vec3& eye, const Vec3& target) {
    CCamera camera;
    camera.PlaceAt(eye, target);
    SCameraPathKey key{};
    key.position = eye;
    key.orientation = camera.m_Orientation;
    return plat::WriteWholeFile(folder / "game/camera/fixed.cam", &key, sizeof key);
  }

  SProgramRun Run(const std::string& script) {
    const std::string path = folder / "game/shots.txt";
    EXPECT_TRUE(plat::WriteWholeFile(path, script.data(), script.size()));
    return RunProgram("tessaryn", {"-ticks_200", "-script_shots.txt"}, folder / "game",
                      {"XDG_CONFIG_HOME=" + folder / "config", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  }

  // The screenshot's pixels (16 bits each), rows from the top.
  std::vector<uint16_t> Shot(const char* name) {
    CDib dib;
    std::vector<uint16_t> pixels;
    if (!dib.Read(folder / "game/" + name)) return pixels;
    EXPECT_EQ(dib.Width(), kWidth);
    EXPECT_EQ(std::abs(dib.Height()), kHeight);
    EXPECT_EQ(dib.BitCount(), 16);
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = dib.RowFromTop(y);
      for (int32_t x = 0; x < kWidth; ++x) pixels.push_back(uint16_t(row[2 * x] | row[2 * x + 1] << 8));
    }
    return pixels;
  }

  plat::TempFolder folder{"zone1shots"};
  std::string savedConfig;
};

TEST_F(Zone1ScreenshotTest, TheHeroAndTheGroundAreDrawnWhereTheFixedCameraLooks) {
  // The hero's height from a first run of the same seeded game.
  const std::string first = Run("1 seed 7\n"
                                "2 newgame\n"
                                "30 state\n"
                                "31 quit 0\n")
                                .output;
  const size_t at = first.find("hero ");
  ASSERT_NE(at, std::string::npos) << first;
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(first.c_str() + at, "hero %*d at %f %f %f", &x, &y, &z), 3) << first;
  ASSERT_NEAR(x, kHeroX, 0.01f) << first;
  ASSERT_NEAR(y, kHeroY, 0.01f) << first;
  const Vec3 middle = {kHeroX, kHeroY, z + kHeroMiddle};
  const Vec3 eye = {kHeroX + 6, kHeroY + 6, z + 4};
  ASSERT_TRUE(WriteFixedCamera(eye, middle));

  const SProgramRun run =
      Run("1 console OPEN-SESAME\n"
          "1 seed 7\n"
          "2 newgame\n"
          "30 draw shadows off\n"
          "30 draw panels off\n"
          "30 console @PlayCamera(\"fixed.cam\")\n"
          "35 pause on\n"
          "40 screenshot all.bmp\n"
          "41 screenshot again.bmp\n"
          "41 draw units off\n"
          "42 screenshot nounits.bmp\n"
          "42 draw terrain off\n"
          "43 screenshot noterrain.bmp\n"
          "44 quit 0\n");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<uint16_t> all = Shot("all.bmp"), again = Shot("again.bmp");
  const std::vector<uint16_t> noUnits = Shot("nounits.bmp"), noTerrain = Shot("noterrain.bmp");
  const size_t n = size_t(kWidth) * kHeight;
  ASSERT_EQ(all.size(), n);
  ASSERT_EQ(again.size(), n);
  ASSERT_EQ(noUnits.size(), n);
  ASSERT_EQ(noTerrain.size(), n);
  const auto pixel = [](const std::vector<uint16_t>& image, int32_t px, int32_t py) {
    return image[size_t(py) * kWidth + size_t(px)];
  };

  // The hero's middle is where the camera looks: the centre of the frame.
  EXPECT_NE(pixel(all, kWidth / 2, kHeight / 2), pixel(noUnits, kWidth / 2, kHeight / 2)) << "the hero is drawn";
  // Nothing but the hero changes without the units: no pixel further from
  // the centre than a sphere of 1.5 units around its middle reaches.
  const float distance = std::sqrt(6.0f * 6 + 6 * 6 + (4 - kHeroMiddle) * (4 - kHeroMiddle));
  const float pixelsPerUnit = float(kHeight) / 2 / (distance * std::tan(float(M_PI) / 7));
  const float reach = 1.5f * pixelsPerUnit * 1.25f;
  int outside = 0, inside = 0;
  for (int32_t py = 0; py < kHeight; ++py)
    for (int32_t px = 0; px < kWidth; ++px) {
      if (pixel(all, px, py) == pixel(noUnits, px, py)) continue;
      const bool near = std::hypot(float(px - kWidth / 2), float(py - kHeight / 2)) <= reach;
      (near ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0) << "pixels changed beyond the hero (reach " << reach << " pixels)";

  // The paused world drawn again is the same frame.
  int changed = 0;
  for (size_t i = 0; i < n; ++i) changed += all[i] != again[i];
  EXPECT_EQ(changed, 0);

  // Under the hero lies the ground: without the terrain the frame's lower
  // half changes.
  int ground = 0;
  for (int32_t py = kHeight / 2; py < kHeight; ++py)
    for (int32_t px = 0; px < kWidth; ++px) ground += pixel(noUnits, px, py) != pixel(noTerrain, px, py);
  EXPECT_GT(ground, kWidth * kHeight / 4) << "most of the lower half is ground";
}

}  // namespace
