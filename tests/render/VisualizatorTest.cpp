/*
 * Checks the renderer by the calls it makes on a recording device and by the state it exposes:
 * matrix stacks, frame statistics, gamma ramps, ambient light and memory flags. A shared fixture
 * holds the settings, a hand-driven clock and the renderer; a test changes settings or driver
 * capabilities first, creates the renderer, then reads the log or the getters. The expected view
 * matrices are worked out independently from their formulas and compared with the stacks, both at
 * creation and after viewport or camera changes. The camera, the clock, the game settings and the
 * client world are global, so whatever a test alters there has to be put back.
 */
#include "render/Visualizator.h"
#include "render/Light.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <numbers>

#include "DXTestFixture.h"
#include "foundation/GameSettings.h"
#include "foundation/Quaternion.h"
#include "platform/Time.h"
#include "render/Camera.h"
#include "render/DXGeometryProcessor.h"
#include "render/ShadingManager.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/IniWriter.h"
#include "world/WorldClient.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// The time in milliseconds that the renderer sees. It stands still until a test adds to it, which
// makes frame times exact.
uint32_t s_Now = 0;
uint32_t TestClock() { return s_Now; }

class VisualizatorTest : public DXLayerTest {
 protected:
  VisualizatorTest() {
    settings.m_ScreenWidth = 800;
    settings.m_ScreenHeight = 600;
    settings.m_VideoColorDepthInBits = 16;
    settings.m_VideoZBufferDepthInBits = 16;
    settings.m_FullScreen = 0;
    settings.m_DrawingTarget = -1;
    settings.m_FarClipDistance = 100.0f;
    settings.m_FogDayStartDistance = 60.0f;
    // The projection comes from the camera, whatever the settings say.
    settings.m_NearClipDistance = 7.0f;
    // The camera is a global shared with other tests, so its projection is kept here and put back
    // by the destructor.
    g_Camera.GetProjection(keptNear, keptFar, keptFieldOfView);
    g_Camera.m_Near = 2.0f;
    g_Camera.m_Far = 100.0f;
    g_Camera.m_FieldOfView = 2 * std::numbers::pi_v<float> / 7;
    // A start other than 0 lets the creation test tell a time read from the clock (5000) from a
    // field that was merely zeroed.
    s_Now = 5000;
    plat::SetTickSource(&TestClock);
  }
  ~VisualizatorTest() override {
    // The renderer goes first, while the test clock and the camera values it was created with are
    // still in place.
    renderer.reset();
    plat::SetTickSource(nullptr);
    g_Camera.m_Near = keptNear;
    g_Camera.m_Far = keptFar;
    g_Camera.m_FieldOfView = keptFieldOfView;
  }

  CVisualizatorD3D& Create() {
    // The assignment destroys an earlier renderer before the new one's Create runs. A reference
    // from a previous call is therefore dead afterwards, and tests that create twice must go on
    // with the new one.
    renderer = std::make_unique<CVisualizatorD3D>();
    renderer->Create(&window, &settings);
    return *renderer;
  }

  // The calls of the log that start with one of the prefixes, in order.
  std::vector<std::string> CallsOf(std::initializer_list<const char*> prefixes, size_t from = 0) const {
    // Matching is by the start of the line, so a short prefix also takes longer call names, and a
    // line that fits two prefixes is listed twice. A start index at or past the end of the log
    // gives an empty list.
    std::vector<std::string> calls;
    for (size_t i = from; i < rec.log.size(); ++i)
      for (const char* prefix : prefixes)
        if (rec.log[i].rfind(prefix, 0) == 0) calls.push_back(rec.log[i]);
    return calls;
  }
  size_t IndexOf(const std::string& line) const {
    for (size_t i = 0; i < rec.log.size(); ++i)
      if (rec.log[i] == line) return i;
    // A missing line gives the log's size, not an error. Passed on to CallsOf as the start, that
    // yields an empty list, and the caller's size check then fails.
    return rec.log.size();
  }

  // Handed to the renderer by pointer and also written by it: creation can switch m_Mipmapping
  // off, which the filtering test reads back from here.
  CGameSettings settings;
  std::unique_ptr<CVisualizatorD3D> renderer;
  float keptNear = 0, keptFar = 0, keptFieldOfView = 0;
};

std::string State(uint32_t state, uint32_t value) {
  return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
}

// a × b for row-major matrices of column vectors.
std::array<float, 16> Multiply(const float* a, const float* b) {
  // The result starts at zero because each cell sums four products. The matrix on the right acts
  // first on a column vector, so Multiply(flip, projection) projects and then flips.
  std::array<float, 16> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
  return out;
}

// The view matrices the renderer should build, from their definitions.
struct SExpectedView {
  float projection[16] = {}, screen[16] = {}, flip[16] = {};
  // Depth leaves the projection as 0 at the near plane and 1 at the far plane. With near 2 and far
  // 100, z = 2 gives s × 100 / 98 × (2 - 2) = 0, and z = 100 gives s × 100 over w = s × 100. The
  // screen matrix then takes -1..1 to pixels: for 800 × 600, x becomes 400x + 400 and y becomes
  // 300 - 300y.
  SExpectedView(float fov, float aspect, float nearClip, float farClip, int32_t width, int32_t height) {
    const float c = std::cos(fov / 2), s = std::sin(fov / 2);
    projection[0] = c;
    projection[5] = c * aspect;
    projection[10] = s * farClip / (farClip - nearClip);
    projection[11] = -nearClip * projection[10];
    projection[14] = s;
    screen[0] = screen[3] = float(width >> 1);
    screen[7] = float(height >> 1);
    screen[5] = -float(height >> 1);
    screen[10] = screen[15] = 1;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 × 4 matrix, so this is the identity with its
    // y entry then negated.
    for (int i = 0; i < 16; i += 5) flip[i] = 1;
    flip[5] = -1;
  }
};

void ExpectMatrix(const float* actual, const std::array<float, 16>& expected, const char* what) {
  // The tolerance grows with the expected value: an entry of 0 may be off by 0.0001, one of 400 by
  // about 0.04. A fixed limit would be too strict for the pixel-sized entries or too loose for the
  // small ones.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4f * (1 + std::fabs(expected[i]))) << what << i;
}
void ExpectMatrix(const float* actual, const float* expected, const char* what) {
  std::array<float, 16> copy;
  std::copy(expected, expected + 16, copy.begin());
  ExpectMatrix(actual, copy, what);
}

void ExpectViewStacks(CDXGeometryProcessor& processor, const SExpectedView& view) {
  // The depth of a filled stack equals the number of factors in its top: three for screen × flip ×
  // projection on 0 and 1, two for flip × projection on 2 and 5, one for the single matrices on 6,
  // 7 and 8. All the others must be empty.
  const int depths[16] = {3, 3, 2, 0, 0, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int stack = 0; stack < 16; ++stack) EXPECT_EQ(processor.GetDepth(stack), depths[stack]) << "stack " << stack;
  ExpectMatrix(processor.GetTop(6), view.projection, "P ");
  ExpectMatrix(processor.GetTop(7), view.flip, "F ");
  ExpectMatrix(processor.GetTop(8), view.screen, "S ");
  const std::array<float, 16> fp = Multiply(view.flip, view.projection);
  const std::array<float, 16> sfp = Multiply(view.screen, fp.data());
  ExpectMatrix(processor.GetTop(0), sfp, "SFP on 0 ");
  ExpectMatrix(processor.GetTop(1), sfp, "SFP on 1 ");
  ExpectMatrix(processor.GetTop(2), fp, "FP on 2 ");
  ExpectMatrix(processor.GetTop(5), fp, "FP on 5 ");
}

TEST_F(VisualizatorTest, CreationSetsTheDeviceStatesInOrderAndBuildsTheViewStacks) {
  settings.m_Filtering = 1;
  settings.m_Mipmapping = 1;
  settings.m_Dithering = 1;
  settings.m_PerspectiveCorrection = 1;
  settings.m_Antialiasing = 0;
  // Without this capability creation switches the mipmapping setting off, so the test grants it
  // before the renderer is made.
  rec.drivers[0].caps.surfaceCaps |= plat::kCapsMipMap;
  CVisualizatorD3D& r = Create();
  ASSERT_TRUE(r.IsCreated());
  EXPECT_FALSE(r.IsActive());
  ASSERT_NE(r.GetDevice(), nullptr);
  ASSERT_NE(r.GetShadingManager(), nullptr);

  using namespace plat;
  // States set before the first view transform are left out; the expected order begins after that
  // call.
  const std::vector<std::string> states = CallsOf({"SetRenderState"}, IndexOf("SetTransform 3"));
  const std::vector<std::string> expected = {State(kRsZEnable, 1),
                                             State(kRsZWriteEnable, 1),
                                             State(kRsFillMode, kFillSolid),
                                             State(kRsShadeMode, kShadeGouraud),
                                             State(kRsAlphaBlendEnable, 1),
                                             State(kRsAlphaTestEnable, 1),
                                             State(kRsAlphaFunc, kCmpGreater),
                                             State(kRsAlphaRef, 200),
                                             State(kRsSrcBlend, kBlendOne),
                                             State(kRsDestBlend, kBlendZero),
                                             State(kRsCullMode, kCullCW),
                                             State(kRsSpecularEnable, 1),
                                             State(kRsDitherEnable, 1),
                                             State(kRsTexturePerspective, 1),
                                             State(kRsAntialias, kAntialiasNone),
                                             State(kRsFogEnable, 1),
                                             State(kRsFogVertexMode, kFogLinear),
                                             State(kRsFogColor, 0),
                                             State(kRsExtents, 0),
                                             State(kRsClipping, 1),
                                             State(kRsLighting, 0),
                                             State(kRsAmbient, 0)};
  // This has to stop the test when too few states were logged, because the next line steps an
  // iterator forward by the expected count. States set after the expected ones are allowed.
  ASSERT_GE(states.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + long(expected.size())), expected);

  // The view of the whole window at 4/3 and the camera's planes.
  const float fov = 2 * std::numbers::pi_v<float> / 7;
  ExpectViewStacks(*r.GetGeometryProcessor(), SExpectedView(fov, 4.0f / 3.0f, 2.0f, 100.0f, 800, 600));
  EXPECT_THAT(CallsOf({"SetViewport"}), testing::Contains("SetViewport 0 0 800 600"));

  // No client world, no sun; the ambient colour (50, 50, 50) and the unlit fill colour.
  EXPECT_EQ(r.GetLight(), nullptr);
  // 50 is 0x32, repeated for red, green and blue under a full alpha byte.
  EXPECT_EQ(r.GetAmbientColor(), 0xFF323232u);
  EXPECT_EQ(r.GetDevice()->m_UnlitFillColor, 0xFF323232u);
  // "DrawingTarget" -1 is not 0: one stage a pass.
  EXPECT_EQ(r.GetShadingManager()->GetDefault(1)->GetPassCount(), 2);

  const CVisualizatorD3D::SFrameStats stats = r.GetFrameStats();
  // The shortest time starts at a huge value, so the first real frame time replaces it. The last
  // frame's end starts at the creation time, from which the first frame is then measured.
  EXPECT_EQ(stats.shortest, 0x80000000u);
  EXPECT_EQ(stats.lastFrameEnd, 5000u);

  // Destroy leaves the object itself alive, and its getters must answer null instead of handing
  // out what was released.
  r.Destroy();
  EXPECT_FALSE(r.IsCreated());
  EXPECT_EQ(r.GetDevice(), nullptr);
  EXPECT_EQ(r.GetLight(), nullptr);
  EXPECT_EQ(r.GetGeometryProcessor(), nullptr);
}

TEST_F(VisualizatorTest, FilteringAndMipmappingOfEveryStage) {
  using namespace plat;
  struct {
    int32_t filtering, mipmapping;
    bool hardwareMipmaps;
    std::vector<uint32_t> stage0;  // min, mag, mip filters as set in order (0 = none set)
    int32_t mipmappingAfter;
  } const cases[] = {
      {0, 1, true, {kTexfPoint, kTexfPoint, kTexfMipPoint}, 1},
      {1, 1, true, {kTexfLinear, kTexfLinear, kTexfMipPoint}, 1},
      {2, 0, true, {kTexfLinear, kTexfLinear, kTexfMipNone}, 0},
      // No mipmaps in hardware: the setting goes off and the mip filter to none.
      {1, 1, false, {kTexfLinear, kTexfLinear, kTexfMipNone}, 0},
      // Another filtering value leaves min and mag alone.
      {3, 1, true, {}, 1},
      {3, 0, true, {kTexfMipNone}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "filtering " << c.filtering << " mipmapping " << c.mipmapping);
    settings.m_Filtering = c.filtering;
    settings.m_Mipmapping = c.mipmapping;
    rec.drivers[0].caps.surfaceCaps = c.hardwareMipmaps ? kCapsMipMap : 0;
    // Only the calls of this case's creation may be in the log, since the filters are read back
    // from it.
    rec.log.clear();
    Create();
    std::vector<uint32_t> stage0;
    // The filter values are taken from the text of the log: the last word of each matching line is
    // the value. The space after the state number in the prefix keeps a state from matching a
    // longer number that begins with the same digits.
    for (const std::string& line : rec.log)
      for (uint32_t state : {kTssMinFilter, kTssMagFilter, kTssMipFilter})
        if (line.rfind("SetTextureStageState 0 " + std::to_string(state) + " ", 0) == 0)
          stage0.push_back(uint32_t(std::stoul(line.substr(line.rfind(' ') + 1))));
    EXPECT_EQ(stage0, c.stage0);
    EXPECT_EQ(settings.m_Mipmapping, c.mipmappingAfter);
    // Every stage the device runs at once gets the same.
    EXPECT_EQ(CallsOf({"SetTextureStageState 7 18 "}).size(), c.stage0.empty() ? 0u : 1u);
    // Otherwise the next Create would tear this renderer down after the log was cleared, and its
    // calls would mix with those being checked.
    renderer.reset();
  }
}

TEST_F(VisualizatorTest, EachFrameTheCameraViewReplacesStackNineAndGoesOntoTheClipDrawAndCopyStacks) {
  CVisualizatorD3D& r = Create();
  CDXGeometryProcessor& processor = *r.GetGeometryProcessor();
  const SExpectedView base(2 * std::numbers::pi_v<float> / 7, 4.0f / 3.0f, 2.0f, 100.0f, 800, 600);
  const std::array<float, 16> fp = Multiply(base.flip, base.projection);
  const std::array<float, 16> sfp = Multiply(base.screen, fp.data());

  // Two frames from two poses; between them the world's draw pops what it pushed on 2, 1 and 5.
  const CQuaternion poses[] = {QuaternionFromAxisAngle({1, 0, 0}, 2.0f), QuaternionFromAxisAngle({0, 1, 1}, 0.7f)};
  // The second pose differs in both place and rotation, so a view left over from the first frame
  // would show up in the comparison.
  const Vec3 places[] = {{10, 10, 20}, {-3, 8, 5}};
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    g_Camera.Place(places[frame], poses[frame]);
    g_Camera.SetViewMatrices();
    float view[16];
    CDXGeometryProcessor::MakeViewMatrix(view, places[frame], poses[frame]);
    EXPECT_EQ(processor.GetDepth(9), 1) << "the last frame's view is dropped";
    ExpectMatrix(processor.GetTop(9), view, "V on 9 ");
    // Indexed by stack number; the entries for 3 and 4 are fillers that the loop skips. Compared
    // with the depths after creation, stacks 1, 2 and 5 are one deeper and stack 0 is unchanged.
    const int depths[] = {3, 4, 3, 0, 0, 3};
    for (int stack : {0, 1, 2, 5}) EXPECT_EQ(processor.GetDepth(stack), depths[stack]) << "stack " << stack;
    ExpectMatrix(processor.GetTop(2), Multiply(fp.data(), view), "FPV on 2 ");
    ExpectMatrix(processor.GetTop(5), Multiply(fp.data(), view), "FPV on 5 ");
    ExpectMatrix(processor.GetTop(1), Multiply(sfp.data(), view), "SFPV on 1 ");
    ExpectMatrix(processor.GetTop(0), sfp, "0 is left alone ");
    // Stack 9 is not popped here because the renderer replaces that view itself. Without these
    // pops the second frame would find stack 1 at depth 5 instead of 4.
    for (int stack : {2, 1, 5}) processor.PopMatrix(stack);
  }

  // A destroyed renderer takes no view.
  r.Destroy();
  // The camera reaches the renderer through this global hook. Destroy has to clear it, or the call
  // below would run into a destroyed renderer.
  EXPECT_EQ(g_SetViewMatricesHook, nullptr);
  g_Camera.SetViewMatrices();
}

TEST_F(VisualizatorTest, TheSunIsADirectionalLightOfTheClientWorldsLightManager) {
  // A client world in a work folder of its base content.
  plat::TempFolder folder;
  plat::SetWorkPath(folder.GetPath());
  // The whole settings object is copied so that both path changes can be undone in one assignment
  // at the end.
  const CGameSettings kept = g_GameSettings;
  g_GameSettings.m_WorkPath = "";
  g_GameSettings.m_ResourcesPath = "res\\";
  ASSERT_TRUE(WriteClientBaseContent(""));
  // The world has to exist before the renderer, because a renderer created without a client world
  // gets no sun.
  g_WorldClient.Create();
  ASSERT_NE(g_WorldClient.GetLightManager(), nullptr);
  CVisualizatorD3D& r = Create();
  CLight* sun = r.GetLight();
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->GetManager(), g_WorldClient.GetLightManager());
  EXPECT_EQ(sun->GetKind(), CLight::kKindPlain);
  EXPECT_EQ(sun->m_Record.type, CLight::kDirectional);
  // The direction is normalised: 5² + 8² is 89, and the y part brings the squared length to 114.
  // So x is 5 / 10.68, about 0.468, and z about -0.749.
  const float length = std::sqrt(114.0f);
  EXPECT_NEAR(sun->m_Record.direction.x, 5.0f / length, 1e-6f);
  EXPECT_NEAR(sun->m_Record.direction.z, -8.0f / length, 1e-6f);
  EXPECT_EQ(sun->m_Record.diffuse.r, 1.0f);
  // A squared range of 1e12 is a range of a million units.
  EXPECT_EQ(sun->m_RangeSquared, 1e12f);
  // The renderer goes first at shutdown and hands the sun back to the world's manager.
  renderer.reset();
  // The old sun pointer is compared as an address and not followed, since the light may be gone by
  // now.
  for (CGameBase* light : g_WorldClient.GetLightManager()->GetInstanceList()) EXPECT_NE(light, sun);
  g_WorldClient.Destroy();
  g_GameSettings = kept;
  plat::SetWorkPath("");
}

TEST_F(VisualizatorTest, SetViewportEmptiesEveryStackAndBuildsTheViewOfTheRectangle) {
  CVisualizatorD3D& r = Create();
  CDXGeometryProcessor& processor = *r.GetGeometryProcessor();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Stacks 3 and 9 are empty after creation and stack 1 is three deep. One extra matrix on each
  // shows whether SetViewport empties them before it builds.
  processor.PushMatrix(identity, 3);
  processor.PushMatrix(identity, 9);
  processor.PushMatrix(identity, 1);

  rec.log.clear();
  const plat::Rect rect{0, 0, 400, 300};
  // A field of view of 0 means the camera's own. 400 × 300 has the same 4/3 shape as the window,
  // so the projection stays as it was and the screen matrix changes to 200 and 150.
  r.SetViewport(&rect, 0.0f);
  const float fov = 2 * std::numbers::pi_v<float> / 7;
  ExpectViewStacks(processor, SExpectedView(fov, 400.0f / 300.0f, 2.0f, 100.0f, 400, 300));
  // The list is exact: one transform and one viewport call, in this order, for the whole change.
  EXPECT_THAT(CallsOf({"SetViewport", "SetTransform"}), ElementsAre("SetTransform 3", "SetViewport 0 0 400 300"));

  // A field of view replaces the camera's; none: the window rectangle.
  r.SetViewport(nullptr, 1.0f);
  ExpectViewStacks(processor, SExpectedView(1.0f, 800.0f / 600.0f, 2.0f, 100.0f, 800, 600));
}

TEST_F(VisualizatorTest, FrameStatistics) {
  CVisualizatorD3D& r = Create();
  // Inactive: nothing cleared, no scene, not drawn.
  rec.log.clear();
  EXPECT_FALSE(r.BeginFrame());
  EXPECT_TRUE(rec.log.empty());
  r.SetActive(true);

  // Each row gives the clock's advance and the figures expected after that frame. The average
  // changes when a window closes, and the count then restarts at 0: 20 + 0 + 30 + 20 + 1000 is
  // 1070 ms over five frames, 214 each. The second window gets 999 + 10 = 1009 ms over two frames,
  // and 504.5 is cut to 504.
  struct {
    uint32_t advance;  // ms since the last frame's begin
    uint32_t shortest, longest, average, windowCount;
  } const frames[] = {
      {20, 20, 20, 0, 1},                             // the first frame is timed from the end of creation
      {0, 20, 20, 0, 2},                              // 0 never becomes the shortest
      {30, 20, 30, 0, 3},     {20, 20, 30, 0, 4},     // equal to the shortest: no change
      {1000, 20, 30, 214, 0},                         // 1000 ms is never the longest; the window closes at 1070 ms
      {999, 20, 999, 214, 1}, {10, 10, 999, 504, 0},  // 1009 ms over two frames
  };
  uint32_t total = 0, count = 0;
  for (const auto& f : frames) {
    // The clock moves before BeginFrame and stands still until EndFrame, so the whole advance
    // counts as the time between two frames.
    s_Now += f.advance;
    total += f.advance;
    ++count;
    rec.log.clear();
    ASSERT_TRUE(r.BeginFrame());
    EXPECT_THAT(CallsOf({"Clear", "BeginScene"}), ElementsAre(testing::StartsWith("Clear"), "BeginScene"));
    r.EndFrame();
    const CVisualizatorD3D::SFrameStats stats = r.GetFrameStats();
    EXPECT_EQ(r.GetFrameTime(), f.advance);
    EXPECT_EQ(stats.shortest, f.shortest) << "after " << count;
    EXPECT_EQ(stats.longest, f.longest) << "after " << count;
    EXPECT_EQ(stats.average, f.average) << "after " << count;
    EXPECT_EQ(stats.windowCount, f.windowCount) << "after " << count;
    EXPECT_EQ(stats.total, total);
    EXPECT_EQ(stats.count, count);
  }
}

class CFrameInfoCapture : public IFrameInfoSink {
 public:
  // A name reported again overwrites its earlier text, so the map holds the latest frame's values.
  void SetFrameInfo(const char* name, const char* text) override { entries[name] = text; }
  std::map<std::string, std::string> entries;
};

TEST_F(VisualizatorTest, EndFrameShowsTheFrameRateAndTheSceneCounts) {
  CVisualizatorD3D& r = Create();
  r.SetActive(true);
  CFrameInfoCapture capture;
  SetFrameInfoSink(&capture);
  // 40 ms since the last frame gives 1000 / 40 = 25 frames a second.
  s_Now += 40;
  r.BeginFrame();
  STLVertex vertices[3] = {};
  const uint16_t indices[3] = {0, 1, 2};
  r.DrawTLIndexed(vertices, 3, indices, 3);
  r.EndFrame();
  EXPECT_EQ(capture.entries["FPS"], "25");
  EXPECT_EQ(capture.entries["num verts"], "3");
  EXPECT_EQ(capture.entries["num trias"], "1");
  // A frame within the clock's step shows 0 rather than dividing by it.
  r.BeginFrame();
  r.EndFrame();
  EXPECT_EQ(capture.entries["FPS"], "0");
  // The sink is a pointer to a local object, and the renderer outlives this function, so it has to
  // be unhooked here.
  SetFrameInfoSink(nullptr);
}

TEST_F(VisualizatorTest, GammaRamps) {
  // Without this capability SetGamma refuses its values, which the next test checks.
  rec.drivers[0].caps.caps2 |= plat::kDisplayCaps2PrimaryGamma;
  CVisualizatorD3D& r = Create();

  // (0, 0, 0): the identity ramp i × 65280 / 255.
  ASSERT_TRUE(r.SetGamma(0, 0, 0));
  for (int i = 0; i < 256; ++i) {
    // 65280 / 255 is exactly 256, so entry i holds i × 256 and the top entry is 65280, not 65535.
    EXPECT_EQ(rec.gammaRamp.red[i], i * 256) << i;
    EXPECT_EQ(rec.gammaRamp.blue[i], i * 256) << i;
  }
  EXPECT_THAT(CallsOf({"SetGammaRamp"}), ElementsAre("SetGammaRamp #1 0x0"));

  // Brightness 1 lifts everything by half, to white from the middle up.
  ASSERT_TRUE(r.SetGamma(1, 0, 0));
  // Brightness 1 adds 0.5: entry 0 becomes 0.5 × 65280 = 32640, and entry 128 reaches about 1.002
  // and is clamped to full white.
  EXPECT_EQ(rec.gammaRamp.green[0], 32640);
  EXPECT_EQ(rec.gammaRamp.green[128], 65280);
  // Brightness -1: black up to the middle.
  ASSERT_TRUE(r.SetGamma(-1, 0, 0));
  // Brightness -1 subtracts 0.5: 127 / 255 falls just below zero and is clamped to 0, while the
  // top entry keeps 0.5, which is 32640.
  EXPECT_EQ(rec.gammaRamp.green[127], 0);
  EXPECT_EQ(rec.gammaRamp.green[255], 32640);
  // Contrast 1: factor 3 about the middle; values beyond 1 are clamped.
  ASSERT_TRUE(r.SetGamma(0, 5, 0));
  EXPECT_EQ(rec.gammaRamp.red[0], 0);
  EXPECT_EQ(rec.gammaRamp.red[255], 65280);
  // The contrast of 5 acts as 1, which turns x into 3x - 1. For entry 128 that is about 0.506, or
  // some 33024, and 0.5 maps to itself.
  EXPECT_EQ(rec.gammaRamp.red[128], uint16_t((128.0f / 255.0f * 3.0f - 1.0f) * 65280.0f));
  float b, c, g;
  r.GetGamma(&b, &c, &g);
  EXPECT_EQ(c, 5.0f) << "the values are kept as given";
  // Gamma 1: exponent 1 / 3.5.
  ASSERT_TRUE(r.SetGamma(0, 0, 1));
  // The exponent below 1 brightens the middle tones: 64 / 255 is about 0.25 and comes out near
  // 0.67, while black and white stay put.
  EXPECT_EQ(rec.gammaRamp.red[64], uint16_t(std::pow(64.0f / 255.0f, 1.0f / 3.5f) * 65280.0f));

  // With the calibration capability the primary's ramp is calibrated.
  rec.drivers[0].caps.caps2 |= plat::kDisplayCaps2CanCalibrateGamma;
  rec.log.clear();
  // This Create destroys the renderer behind r, so r may not be used from here on.
  ASSERT_TRUE(Create().SetGamma(0, 0, 0));
  EXPECT_THAT(CallsOf({"SetGammaRamp"}), ElementsAre(testing::EndsWith(" 0x1")));
}

TEST_F(VisualizatorTest, GammaWithoutADeviceOrItsCapabilityIsRefusedAndNotKept) {
  CVisualizatorD3D empty;
  EXPECT_FALSE(empty.SetGamma(1, 1, 1));
  EXPECT_FALSE(empty.RestoreSurfaces());

  CVisualizatorD3D& r = Create();  // the display has no gamma capability
  EXPECT_FALSE(r.SetGamma(0.5f, 0.5f, 0.5f));
  // Starting from 1 shows that GetGamma really writes the value, and the 0 it writes shows that
  // the refused 0.5 was not stored.
  float b = 1, c = 1, g = 1;
  r.GetGamma(&b, &c, &g);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(rec.Count("SetGammaRamp"), 0u);
}

TEST_F(VisualizatorTest, AmbientColourFeedsTheLibraryAndTheUnlitFillColour) {
  CVisualizatorD3D& r = Create();
  r.SetAmbientRGB(255.0f, 127.5f, 0.4f);
  // Rounded half to even: 127.5 gives 128.
  EXPECT_EQ(r.GetAmbientColor(), 0xFFFF8000u);
  EXPECT_EQ(r.GetDevice()->m_UnlitFillColor, 0xFFFF8000u);
  // A colour given whole keeps its own alpha byte, here 0x80; the call that takes three floats
  // fills in FF.
  r.SetAmbientColor(0x80102030u);
  EXPECT_EQ(r.GetDevice()->m_UnlitFillColor, 0x80102030u);
}

TEST_F(VisualizatorTest, ClearUsesTheClearColourAndRestoreReloadsTheSurfaces) {
  CVisualizatorD3D& r = Create();
  r.SetClearColor(0xFF102030u);
  rec.log.clear();
  EXPECT_TRUE(r.Clear());
  EXPECT_THAT(CallsOf({"Clear"}), ElementsAre(testing::HasSubstr("0xFF102030")));

  rec.log.clear();
  EXPECT_TRUE(r.RestoreSurfaces());
  // Windowed: no new cooperative level; the primary, back buffer and z-buffer each.
  EXPECT_THAT(CallsOf({"RestoreAllSurfaces", "Restore #", "SetCooperativeLevel"}),
              ElementsAre("RestoreAllSurfaces", "Restore #1", "Restore #2", "Restore #3"));

  // Fullscreen: the cooperative level and the display mode are set again first.
  settings.m_FullScreen = 1;
  CVisualizatorD3D& full = Create();
  rec.log.clear();
  EXPECT_TRUE(full.RestoreSurfaces());
  // The order matters as much as the calls: the mode comes back at the size and depth of the
  // fixture's settings before the surfaces are restored.
  EXPECT_THAT(CallsOf({"RestoreAllSurfaces", "SetCooperativeLevel", "SetDisplayMode"}),
              ElementsAre("SetCooperativeLevel 0xC11", "SetDisplayMode 800 600 16 0", "RestoreAllSurfaces"));

  // The recorder is told to fail this one call. The renderer must then end in a fatal message and
  // not return as if the surfaces were back.
  rec.failures["RestoreAllSurfaces"] = plat::kDxFail;
  EXPECT_THAT(FatalTextOf([&] { full.RestoreSurfaces(); }), testing::StartsWith("Can't restore all surfaces"));
}

}  // namespace

namespace {

TEST_F(VisualizatorTest, VideoMemoryProbe) {
  CVisualizatorD3D& r = Create();
  constexpr uint32_t kMiB = 1024 * 1024;
  // The limit is 8 MiB, and exactly 8 MiB still counts as low: the second row's texture memory is
  // low, while one byte more of non-local memory is not. In the third row the texture figure
  // exceeds the video figure, and that must not make video memory look low.
  struct {
    uint32_t video, texture, nonLocal;
    bool lowVideo, lowTexture, lowAgp;
  } const cases[] = {
      {64 * kMiB, 32 * kMiB, 64 * kMiB, false, false, false},
      // Texture memory is part of the video memory: 16 - 8 leaves 8, which is low.
      {16 * kMiB, 8 * kMiB, 8 * kMiB + 1, true, true, false},
      {8 * kMiB + 1, 16 * kMiB, 0, false, false, true},
  };
  for (const auto& c : cases) {
    rec.freeMemory = {
        {plat::kCapsVideoMemory, c.video}, {plat::kCapsTexture, c.texture}, {plat::kCapsNonLocalVidMem, c.nonLocal}};
    ProbeVideoMemory(r.GetDevice(), 0);
    EXPECT_EQ(g_LowVideoMemory, c.lowVideo) << c.video;
    EXPECT_EQ(g_LowTextureMemory, c.lowTexture) << c.video;
    EXPECT_EQ(g_LowAgpMemory, c.lowAgp) << c.video;
    EXPECT_FALSE(g_UseSecondaryDevice);
  }
  // A target of -1 sets the secondary-device flag, which the calls with 0 above left off.
  ProbeVideoMemory(r.GetDevice(), -1);
  EXPECT_TRUE(g_UseSecondaryDevice);
}

}  // namespace
