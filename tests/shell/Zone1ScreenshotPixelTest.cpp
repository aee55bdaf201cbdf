// zone1 as the game draws it, checked from its frames: a seeded new game in
// this process on the sample content, seen from a fixed camera (a one-key
// camera path this test writes, started through the console's script line),
// the world paused, frames read back with passes of the client world switched
// off. Where a frame is checked against a place, the place is projected by
// this test's own camera maths. No frame is compared with a stored picture.
// The zones drawn here (zone1, the main menu's and the town) leave no texture
// they asked for unloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/SampleGameRun.h"
#include "environment/Dib.h"
#include "environment/TerrainPrints.h"
#include "foundation/GameSettings.h"
#include "foundation/RegistryKey.h"
#include "interface/I3DCursor.h"
#include "net/Party.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "platform/Files.h"
#include "render/Camera.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "shell/MainLoop.h"
#include "shell/Screenshot.h"
#include "tests/interface/MissingInterfaceTextures.h"
#include "tests/shell/ScreenPictures.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// The back buffer as the game left it after its last present.
SFrame ReadBackBuffer() {
  SFrame frame;
  CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
  plat::ISurface* surface = device && device->GetBackBuffer() ? device->GetBackBuffer()->GetSurface() : nullptr;
  plat::SurfaceDesc desc;
  if (!surface || surface->Lock(nullptr, &desc, plat::kLockWait | plat::kLockReadOnly) != plat::kDxOk) return frame;
  EXPECT_EQ(desc.pixelFormat.bitCount, 32u);
  EXPECT_EQ(desc.pixelFormat.rMask, 0xFF0000u);
  frame.width = int32_t(desc.width);
  frame.height = int32_t(desc.height);
  for (uint32_t y = 0; y < desc.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(desc.pixels) + y * desc.pitch);
    for (uint32_t x = 0; x < desc.width; ++x) frame.pixels.push_back(row[x] & 0xFFFFFFu);
  }
  surface->Unlock(nullptr);
  return frame;
}

// Through the game's own screenshot path, read back by CDib.
SFrame TakeScreenshot(const std::string& path) {
  CString why;
  EXPECT_TRUE(WriteScreenshot(path, why)) << why;
  return ReadScreenshot(path);
}

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Unit(const Vec3& v) {
  const float length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

// The camera of the key: at `eye`, looking at `target`, no roll; a
// horizontal field of view of 2 pi / 7 over the width, square pixels, pixel
// centres at whole coordinates.
struct SProjection {
  Vec3 eye, forward, right, up;
  float halfWidth, halfHeight, scale;
  SProjection(const Vec3& from, const Vec3& target, int32_t width, int32_t height) : eye(from) {
    forward = Unit(Minus(target, eye));
    right = Unit(Cross(forward, {0, 0, 1}));
    up = Cross(right, forward);
    halfWidth = float(width / 2);
    halfHeight = float(height / 2);
    scale = halfWidth / std::tan(float(M_PI) / 7);
  }
  // The pixel a point falls on (x right, y down).
  void Project(const Vec3& p, float& px, float& py) const {
    const Vec3 d = Minus(p, eye);
    const float depth = Dot(d, forward);
    px = halfWidth + scale * Dot(d, right) / depth;
    py = halfHeight - scale * Dot(d, up) / depth;
  }
};

struct SScreenBox {
  int32_t left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int32_t centreX = 0, centreY = 0;
  bool Contains(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The sample's figures, as their builder makes them: a humanoid 1.8 units
// tall reaching 0.6 from its middle (arms and feet), a beast 1.2 tall
// reaching 1.1 (muzzle and tail).
struct SFigureSize {
  float height, reach;
};
constexpr SFigureSize kHumanoid = {1.8f, 0.6f}, kBeast = {1.2f, 1.1f};

// A unit's box on the screen: its figure's box standing at its place, turned
// any way about z, projected, with a pixel around for rasterising; its centre
// pixel.
SScreenBox ProjectUnit(const Vec3& at, const SFigureSize& size, const SProjection& camera) {
  const float reach = size.reach + 0.05f, low = at.z - 0.05f, high = at.z + size.height + 0.05f;
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p = {at.x + (corner & 1 ? reach : -reach), at.y + (corner & 2 ? reach : -reach),
                    corner & 4 ? high : low};
    float x, y;
    camera.Project(p, x, y);
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  SScreenBox box;
  box.left = int32_t(std::floor(left)) - 1;
  box.top = int32_t(std::floor(top)) - 1;
  box.right = int32_t(std::ceil(right)) + 1;
  box.bottom = int32_t(std::ceil(bottom)) + 1;
  float x, y;
  camera.Project({at.x, at.y, at.z + size.height / 2}, x, y);
  box.centreX = int32_t(std::lround(x));
  box.centreY = int32_t(std::lround(y));
  return box;
}

// The test's lights: no sun, a grey ambient light, and a sky colour that
// changes every hour (red up, green down, blue in steps of 7).
constexpr int kAmbient = 150;
void SkyRecord(int hour, int rgb[3]) {
  rgb[0] = 10 * hour;
  rgb[1] = 250 - 10 * hour;
  rgb[2] = (40 + 7 * hour) % 256;
}
std::string TestLights() {
  std::string text = "[sunlight]\n";
  for (int h = 0; h < 24; ++h) text += "Hour" + std::string(h < 10 ? "0" : "") + std::to_string(h) + "=0,0,0\n";
  text += "[ambient]\n";
  for (int h = 0; h < 24; ++h)
    text += "Hour" + std::string(h < 10 ? "0" : "") + std::to_string(h) + "=" + std::to_string(kAmbient) + "," +
            std::to_string(kAmbient) + "," + std::to_string(kAmbient) + "\n";
  text += "[sky]\n";
  for (int h = 0; h < 24; ++h) {
    int rgb[3];
    SkyRecord(h, rgb);
    text += "Hour" + std::string(h < 10 ? "0" : "") + std::to_string(h) + "=" + std::to_string(rgb[0]) + "," +
            std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + "\n";
  }
  return text;
}

// The client world's textures that are not loaded, and the interface's that
// the screens did not get.
std::set<std::string> UnloadedTextures(const CMissingInterfaceTextures& missing) {
  std::set<std::string> names = missing.Names();
  if (CTextureManager* textures = g_WorldClient.GetTextureManager()) {
    auto note = [&](CGameBase* object) {
      const auto* texture = dynamic_cast<const CTexture*>(object);
      if (texture && !texture->IsLoaded() && !texture->m_Name.empty()) names.insert(texture->m_Name);
    };
    for (const auto& entry : textures->GetInstanceMap().GetMap()) note(entry.second);
    for (CGameBase* object : textures->GetInstanceList()) note(object);
  }
  return names;
}

// Lets the console's debug commands run.
void OpenConsole() {
  CRegistryKey settings;
  ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
  ASSERT_EQ(settings.SetString("Game Specific Settings", "DebugAccessWord", "Open-Sesame"), 1);
}

// The local player's hero and a beast as the client world shows them.
CUnit* ClientHero() {
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  if (!player || player->GetParty().m_Personages.empty()) return nullptr;
  return g_WorldClient.GetUnit(player->GetParty().m_Personages.front().unitKey);
}
constexpr int32_t kBeastKey = 201;  // zone1's patrolling beast

// How many pixels of the rectangle [x0, x1) x [y0, y1) are darker in `with`
// than in `without`, and how many brighter.
std::pair<int, int> DarkerAndBrighter(const SFrame& with, const SFrame& without, int32_t x0, int32_t y0, int32_t x1,
                                      int32_t y1) {
  auto brightness = [](uint32_t p) { return int(p >> 16 & 0xFF) + int(p >> 8 & 0xFF) + int(p & 0xFF); };
  int darker = 0, brighter = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const int a = brightness(with.At(x, y)), b = brightness(without.At(x, y));
      darker += a < b;
      brighter += a > b;
    }
  return {darker, brighter};
}

}  // namespace

TEST(Zone1ScreenshotPixelTest, TheSkyTheFiguresAndTheGroundAreDrawnWhereTheFixedCameraLooks) {
  constexpr int32_t kWidth = 800, kHeight = 600;
  const std::string script =
      "1 console OPEN-SESAME\n"
      "1 seed 7\n"
      "2 newgame\n"
      "26 console @PlayCamera(\"fixed.cam\")\n"
      "30 pause on\n"
      "30 draw shadows off\n"
      // The mission screen's panels keep moving in a pause.
      "30 draw panels off\n";
  std::string work;
  Vec3 eye{}, target{};
  bool placed = false;
  float hour = -1;
  SFrame all, again, noUnits, noTerrain, noSky, shot;
  SScreenBox hero, beast;
  std::vector<SScreenBox> units;
  std::set<std::string> unloaded;
  CMissingInterfaceTextures missing;
  auto hook = [&](std::uint32_t tick) {
    if (tick == 25) {
      // The frames are the world's: the cursor stays out of them.
      if (g_Cursor) g_Cursor->SetVisible(false);
      // The beast need not be in the party's sight yet: every unit is drawn,
      // not only those the party sees.
      g_GameSettings.m_DrawVisibleOnly = false;
      // The camera stands a little behind the hero and to its side, looking
      // past it toward the beast at the ground between them, so that both
      // stand in the frame, apart.
      const CUnit* h = ClientHero();
      const CUnit* b = g_WorldClient.GetUnit(kBeastKey);
      if (!h || !b) return;
      const Vec3 along = Unit({b->m_Position.x - h->m_Position.x, b->m_Position.y - h->m_Position.y, 0});
      const Vec3 side = {along.y, -along.x, 0};
      const float mx = (h->m_Position.x + b->m_Position.x) / 2, my = (h->m_Position.y + b->m_Position.y) / 2;
      target = {mx, my, g_WorldClient.GetGroundHeight(mx, my)};
      eye = {h->m_Position.x - 11 * along.x - 5 * side.x, h->m_Position.y - 11 * along.y - 5 * side.y,
             h->m_Position.z + 3.4f};
      CCamera camera;
      camera.PlaceAt(eye, target);
      SCameraPathKey key{};
      key.position = eye;
      key.orientation = camera.m_Orientation;
      placed = plat::WriteWholeFile(work + "/camera/fixed.cam", &key, sizeof key);
    } else if (tick == 40) {
      all = ReadBackBuffer();
      shot = TakeScreenshot(work + "/all.bmp");
      hour = g_WorldClient.GetHour();
      const SProjection camera(eye, target, kWidth, kHeight);
      const CUnit* h = ClientHero();
      const CUnit* b = g_WorldClient.GetUnit(kBeastKey);
      for (CMapObject* object : g_WorldClient.GetObjectList())
        if (const auto* unit = dynamic_cast<const CUnit*>(object)) {
          const SScreenBox box =
              ProjectUnit(unit->m_Position, unit->m_FigureName == "unbeast" ? kBeast : kHumanoid, camera);
          units.push_back(box);
          if (unit == h) hero = box;
          if (unit == b) beast = box;
        }
      unloaded = UnloadedTextures(missing);
      g_WorldClient.m_Flags &= ~CWorldClient::kPassUnits;
    } else if (tick == 41) {
      noUnits = ReadBackBuffer();
      g_WorldClient.m_Flags |= CWorldClient::kPassUnits;
      g_WorldClient.m_Flags &= ~CWorldClient::kPassTerrain;
    } else if (tick == 42) {
      noTerrain = ReadBackBuffer();
      g_WorldClient.m_Flags |= CWorldClient::kPassTerrain;
    } else if (tick == 43) {
      again = ReadBackBuffer();
      g_WorldClient.m_Flags &= ~CWorldClient::kPassSky;
    } else if (tick == 44) {
      noSky = ReadBackBuffer();
      g_WorldClient.m_Flags |= CWorldClient::kPassSky;
    }
  };
  const int code = RunSampleGame({"-ticks_45", "-script_shots.txt"}, hook, [&](const std::string& folder) {
    work = folder;
    OpenConsole();
    const std::string lights = TestLights();
    ASSERT_TRUE(plat::WriteWholeFile(folder + "/config/LightsZediv.ini", lights.data(), lights.size()));
    ASSERT_TRUE(plat::WriteWholeFile(folder + "/shots.txt", script.data(), script.size()));
  });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(placed) << "the hero and the beast were in the client world";
  ASSERT_EQ(all.width, kWidth);
  ASSERT_EQ(all.height, kHeight);
  for (const SFrame* frame : {&again, &noUnits, &noTerrain, &noSky, &shot})
    ASSERT_EQ(frame->pixels.size(), all.pixels.size());

  // Every texture the zone's drawing asked for is loaded.
  for (const std::string& name : unloaded) ADD_FAILURE() << "unloaded texture " << name;

  // The screenshot is the frame; the paused world drawn again is the same.
  EXPECT_EQ(CountDifferent(shot, all), 0);
  EXPECT_EQ(CountDifferent(again, all), 0);

  // Sky: behind the top rows lies only the sky. Without its figure they show
  // the background, the hour's blend of its two sky records; the figure is
  // its white texture in that colour, fogged toward the black fog colour by
  // its glow: the same share of each channel.
  ASSERT_GE(hour, 0.0f);
  const int whole = int(std::floor(hour)) % 24, next = (whole + 1) % 24;
  const float f = hour - std::floor(hour);
  int a[3], b[3], expected[3];
  SkyRecord(whole, a);
  SkyRecord(next, b);
  for (int c = 0; c < 3; ++c) expected[c] = int(float(a[c]) + float(b[c] - a[c]) * f);
  constexpr int32_t kSkyRows = 8;
  int wrongBackground = 0, wrongDome = 0;
  for (int32_t y = 0; y < kSkyRows; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t p = noSky.At(x, y), q = all.At(x, y);
      const int background[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
      const int dome[3] = {int(q >> 16 & 0xFF), int(q >> 8 & 0xFF), int(q & 0xFF)};
      const float share = float(dome[1]) / float(expected[1]);  // green, the largest
      bool near = share > 0.2f && share <= 1.01f, far = false;
      for (int c = 0; c < 3; ++c) {
        far = far || std::abs(background[c] - expected[c]) > 1;
        near = near && std::fabs(float(dome[c]) - share * float(expected[c])) <= 2.0f;
      }
      wrongBackground += far;
      wrongDome += !near;
    }
  EXPECT_EQ(wrongBackground, 0) << "hour " << hour << ": the sky colour " << expected[0] << "," << expected[1] << ","
                                << expected[2] << ", the first pixel " << std::hex << noSky.At(0, 0);
  EXPECT_EQ(wrongDome, 0) << "the sky figure's first pixel " << std::hex << all.At(0, 0);

  // Figures: the hero's and the beast's box centres change with the units
  // pass off, and nothing outside the units' boxes does.
  for (const SScreenBox* box : {&hero, &beast}) {
    SCOPED_TRACE(box == &hero ? "the hero" : "the beast");
    ASSERT_TRUE(box->centreX >= 0 && box->centreX < kWidth && box->centreY >= 0 && box->centreY < kHeight)
        << box->centreX << "," << box->centreY;
    EXPECT_NE(all.At(box->centreX, box->centreY), noUnits.At(box->centreX, box->centreY))
        << box->centreX << "," << box->centreY;
  }
  int outside = 0, inside = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      if (all.At(x, y) == noUnits.At(x, y)) continue;
      const bool boxed = std::any_of(units.begin(), units.end(), [&](const SScreenBox& u) { return u.Contains(x, y); });
      (boxed ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(outside, 0);

  // Ground: under the look-at point lies the terrain.
  float lookX, lookY;
  SProjection(eye, target, kWidth, kHeight).Project(target, lookX, lookY);
  const int32_t cx = int32_t(std::lround(lookX)), cy = int32_t(std::lround(lookY));
  ASSERT_EQ(cx, kWidth / 2);
  ASSERT_EQ(cy, kHeight / 2);
  EXPECT_NE(all.At(cx, cy), noTerrain.At(cx, cy));
}

TEST(Zone1ScreenshotPixelTest, TheMenuScreenshotReadBackEqualsTheFrameAtAnOddSize) {
  // An odd width pads the file's rows; an odd height has no middle row.
  constexpr int32_t kWidth = 801, kHeight = 601;
  std::string work;
  SFrame frame, shot;
  std::set<std::string> unloaded;
  CMissingInterfaceTextures missing;
  const int code = RunSampleGame(
      {"-ticks_12"},
      [&](std::uint32_t tick) {
        if (tick != 10) return;
        frame = ReadBackBuffer();
        shot = TakeScreenshot(work + "/menu.bmp");
        unloaded = UnloadedTextures(missing);
      },
      [&](const std::string& folder) { work = folder; }, {kWidth, kHeight, 32});
  ASSERT_EQ(code, 0);
  ASSERT_EQ(frame.width, kWidth);
  ASSERT_EQ(frame.height, kHeight);
  ASSERT_EQ(shot.width, kWidth);
  ASSERT_EQ(shot.height, kHeight);
  EXPECT_EQ(CountDifferent(shot, frame), 0);
  for (const std::string& name : unloaded) ADD_FAILURE() << "unloaded texture " << name;
  // Not a blank frame: the menu zone is drawn.
  EXPECT_GT(std::count_if(frame.pixels.begin(), frame.pixels.end(), [&](uint32_t p) { return p != frame.pixels[0]; }),
            kWidth * kHeight / 10);
}

TEST(Zone1ScreenshotPixelTest, TheTownTravelledToIsLitAndLeavesNoTextureItAskedForUnloaded) {
  const std::string script =
      "1 seed 7\n"
      "2 newgame\n"
      "20 zone bz1g\n"
      "21 wait zone bz1g\n";
  // Some frames after the client world is in play in the town.
  uint32_t arrived = 0;
  bool checked = false;
  SFrame frame;
  std::set<std::string> unloaded;
  CMissingInterfaceTextures missing;
  const int code = RunSampleGame(
      {"-ticks_400", "-script_town.txt"},
      [&](std::uint32_t tick) {
        if (checked || g_WorldServer.m_ZoneName != "bz1g" || !g_WorldClient.IsInPlay()) return;
        if (!arrived) arrived = tick;
        if (tick < arrived + 10) return;
        unloaded = UnloadedTextures(missing);
        frame = ReadBackBuffer();
        checked = true;
        g_TickLimit = tick + 1;
      },
      [&](const std::string& folder) {
        ASSERT_TRUE(plat::WriteWholeFile(folder + "/town.txt", script.data(), script.size()));
      });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(checked) << "the town was reached and drawn";
  for (const std::string& name : unloaded) ADD_FAILURE() << "unloaded texture " << name;
  // The town's screen fades only a narrow band at the zone's border: its
  // ground is lit, not faded into the black of the fog (which took a
  // quarter of this view). The camera frames the hero, who arrives near the
  // zone's south edge: the rows from a sixth to two thirds of the picture
  // down show the town round it, the rows below the edge's band.
  ASSERT_FALSE(frame.pixels.empty());
  size_t black = 0;
  const size_t from = frame.pixels.size() / 6, to = frame.pixels.size() * 2 / 3;
  for (size_t i = from; i < to; ++i) {
    const uint32_t p = frame.pixels[i];
    black += std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}) < 24;
  }
  EXPECT_LT(black, (to - from) / 8) << black << " of " << (to - from) << " pixels black";
}

TEST(Zone1ScreenshotPixelTest, WithShadowsChosenTheShadowPassDarkensTheGroundAroundTheUnits) {
  const std::string script =
      "1 console OPEN-SESAME\n"
      "1 seed 7\n"
      "2 newgame\n"
      "30 pause on\n"
      "30 draw panels off\n";
  SFrame shadows, none;
  const int code = RunSampleGame(
      {"-ticks_45", "-script_shots.txt"},
      [&](std::uint32_t tick) {
        if (tick == 25 && g_Cursor) g_Cursor->SetVisible(false);
        if (tick == 40) {
          shadows = ReadBackBuffer();
          g_WorldClient.m_Flags &= ~CWorldClient::kPassShadows;
        } else if (tick == 41) {
          none = ReadBackBuffer();
        }
      },
      [&](const std::string& folder) {
        OpenConsole();
        CRegistryKey settings;
        ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
        ASSERT_EQ(settings.SetInt("Shadow Settings", "ShadowQuality", 1), 1);
        ASSERT_TRUE(plat::WriteWholeFile(folder + "/shots.txt", script.data(), script.size()));
      });
  ASSERT_EQ(code, 0);
  ASSERT_FALSE(shadows.pixels.empty());
  ASSERT_EQ(shadows.pixels.size(), none.pixels.size());
  // The camera follows the hero: its shadow falls on the ground around the
  // middle of the view and darkens it there. (The particles move in a pause
  // too: the rest of the view is left out.)
  const auto [darker, brighter] = DarkerAndBrighter(shadows, none, 250, 200, 550, 440);
  EXPECT_GT(darker, 200);
  EXPECT_LT(brighter * 10, darker) << brighter << " brighter, " << darker << " darker";
}
