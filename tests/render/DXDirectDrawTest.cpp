/*
 * Checks driver selection, display setup, presenting and fatal error texts of the DirectDraw layer
 * against a recording display instead of real hardware. A test describes the machine through
 * `rec`: its drivers, supported FourCC codes and the calls that must fail. The code under test
 * then runs, and the test reads back results, the call log or the text captured by `FatalTextOf`.
 * Driver searches work on the global `g_DriverList`, so `BuildDriverList` has to run again after
 * `rec.drivers` changes.
 */
#include "render/DXDirectDraw.h"

#include <gmock/gmock.h>

#include "DXTestFixture.h"

using testing::ElementsAre;
using testing::StartsWith;

namespace {

using DXDirectDrawTest = DXLayerTest;

// Builds one fake driver entry. The id goes into the first GUID byte, so entries with different
// ids stay distinct; `opens` set to false models a driver whose display can't be created.
SRecording::SDriver Driver(const char* description, uint32_t caps, uint32_t caps2, uint8_t id, bool opens = true) {
  SRecording::SDriver driver;
  driver.info.hasGuid = true;
  driver.info.guid.bytes[0] = id;
  driver.info.description = description;
  driver.caps.caps = caps;
  driver.caps.caps2 = caps2;
  driver.opens = opens;
  return driver;
}

// Three drivers plus the list head form a ring of four positions, so results repeat every four
// steps in either direction. Index 4 passes the head and lands on A again, -2 steps back past the
// head to C, and both 3 and -5 stop on the head, which holds no driver.
TEST_F(DXDirectDrawTest, DriverByIndexStepsAroundTheListAndTheHeadIsFatal) {
  rec.drivers = {Driver("A", 0, 0, 1), Driver("B", 0, 0, 2), Driver("C", 0, 0, 3)};
  BuildDriverList();
  ASSERT_EQ(g_DriverList.size(), 3u);
  struct {
    int32_t index;
    const char* driver;  // none: the head, fatal
  } const cases[] = {{0, "A"},      {1, "B"},  {2, "C"},  {3, nullptr}, {4, "A"},
                     {-1, nullptr}, {-2, "C"}, {-3, "B"}, {-4, "A"},    {-5, nullptr}};
  for (const auto& c : cases) {
    if (c.driver == nullptr) {
      EXPECT_EQ(FatalTextOf([&] { FindDriverByIndex(c.index); }), "Can't find driver by index.\n") << c.index;
    } else {
      EXPECT_EQ(FindDriverByIndex(c.index).description, c.driver) << c.index;
    }
  }
}

// A driver with both capabilities ends the search, so "later full" is never chosen. Without one,
// the last driver with 3D wins: "second" replaces "first", while "none" is passed over because it
// lacks 3D.
TEST_F(DXDirectDrawTest, HardwareDriverChoice) {
  const uint32_t k3D = plat::kDisplayCaps3D, kNonLocal = plat::kDisplayCaps2NonLocalVidMem;
  struct {
    const char* name;
    std::vector<SRecording::SDriver> drivers;
    const char* chosen;  // none: fatal
  } const cases[] = {
      {"3D with non-local memory is taken at once",
       {Driver("3D", k3D, 0, 1), Driver("full", k3D, kNonLocal, 2), Driver("later full", k3D, kNonLocal, 3)},
       "full"},
      {"a later 3D-only driver replaces the candidate",
       {Driver("first", k3D, 0, 1), Driver("none", 0, kNonLocal, 2), Driver("second", k3D, 0, 3)},
       "second"},
      {"drivers without a display are skipped",
       {Driver("broken", k3D, kNonLocal, 1, false), Driver("3D", k3D, 0, 2)},
       "3D"},
      {"no 3D at all", {Driver("2D", 0, kNonLocal, 1)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec.drivers = c.drivers;
    // Rebuilding must replace the previous list. The last case would otherwise still find a 3D
    // driver from an earlier one and not end fatally.
    BuildDriverList();
    if (c.chosen == nullptr) {
      EXPECT_EQ(FatalTextOf([] { FindHardware3DDriver(); }), "Can't find any driver with HW 3D.\n");
    } else {
      EXPECT_EQ(FindHardware3DDriver().description, c.chosen);
    }
  }

  // The quotes and the %s must reach the fatal text unchanged, which shows that the description is
  // not itself used as a format string.
  rec.drivers = {Driver("Odd \"card\" %s", k3D, 0, 1)};
  BuildDriverList();
  // A display that can't be opened is skipped, but one that opens and then fails to report its
  // caps is fatal.
  rec.failures["GetDisplayCaps"] = plat::kDxFail;
  EXPECT_THAT(FatalTextOf([] { FindHardware3DDriver(); }),
              StartsWith("Can't get caps from IDirectDraw# object for driver \"Odd \"card\" %s\".\n (0x80004005)"));
  // Assigning the whole map also drops the GetDisplayCaps failure set above.
  rec.failures = {{"EnumDrivers", plat::kDxFail}};
  EXPECT_THAT(FatalTextOf([] { BuildDriverList(); }), StartsWith("Can't enumerate direct draw drivers.\n"));
}

// Presenting takes one of three paths: a windowed display copies the back buffer, a fullscreen one
// flips, and with no back buffer there is nothing to do, yet the call still succeeds.
TEST_F(DXDirectDrawTest, WindowedAndFullscreenBuffersAndPresent) {
  struct {
    bool fullscreen;
    int32_t backBuffers;
    uint32_t cooperativeLevel;
    std::vector<std::string> present;
  } const cases[] = {
      {false, 1, 0x8 | 0x400 | 0x800, {"BltFast #1 0 0 #2 0x10"}},
      {true, 1, 0x11 | 0x400 | 0x800, {"Flip #1 #2 0x0"}},
      {false, 0, 0x8 | 0x400 | 0x800, {}},  // the back buffer is the primary
  };
  for (const auto& c : cases) {
    // The recorder outlives each case, so calls left from the previous one would spoil the counts.
    rec.log.clear();
    CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, c.fullscreen, 640, 480, 16, 0, c.backBuffers, false);
    char level[48];
    // The flags are joined before formatting: 0x8 | 0x400 | 0x800 is logged as 0xC08, and the
    // fullscreen set as 0xC11.
    std::snprintf(level, sizeof level, "SetCooperativeLevel 0x%X", c.cooperativeLevel);
    EXPECT_THAT(rec.Calls("SetCooperativeLevel"), ElementsAre(level));
    EXPECT_EQ(rec.Count("SetDisplayMode 640 480 16 0"), c.fullscreen ? 1u : 0u);
    EXPECT_EQ(draw->GetBackBuffer() == draw->GetPrimary(), c.backBuffers == 0);
    EXPECT_EQ(draw->GetBackBuffer()->GetWidth(), 640);
    EXPECT_EQ(draw->GetBltFourCC(), 0u);  // the probe finds none

    // Drops the setup calls so that the whole log can be compared with what Present alone does.
    // The setup checks must therefore come before this.
    rec.log.clear();
    EXPECT_EQ(draw->Present(), plat::kDxOk);
    EXPECT_EQ(rec.log, c.present);
    // Released by hand because the mode is restored on destruction, which has to happen before the
    // log is checked.
    draw.Release();
    EXPECT_EQ(rec.Count("RestoreDisplayMode"), c.fullscreen ? 1u : 0u);
  }
}

TEST_F(DXDirectDrawTest, FourCCProbeTakesTheFirstCandidateTheDisplayMakes) {
  rec.drivers.front().caps.caps |=
      plat::kDisplayCapsBltFourCC | plat::kDisplayCapsOverlayFourCC | plat::kDisplayCapsOverlayStretch;
  // YV12 stands first here, yet UYVY is expected: the order of preference comes from the probing
  // code, not from the display's list.
  rec.fourCCs = {plat::MakeFourCC('Y', 'V', '1', '2'), plat::MakeFourCC('U', 'Y', 'V', 'Y')};
  CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 640, 480, 16, 0, 1, false);
  EXPECT_EQ(draw->GetBltFourCC(), plat::MakeFourCC('U', 'Y', 'V', 'Y'));
  EXPECT_EQ(draw->GetOverlayFourCC(), plat::MakeFourCC('U', 'Y', 'V', 'Y'));
  EXPECT_EQ(draw->GetOverlayStretch(), plat::kDisplayCapsOverlayStretch);
  // Two candidates tried for each probe, each surface let go at once.
  EXPECT_EQ(rec.Count("CreateSurface"), 2u + 2u + 2u);
}

// Rows are fullscreen where the failing call belongs to fullscreen setup. The last row fails
// through its argument, as 11 back buffers exceed the limit of ten.
TEST_F(DXDirectDrawTest, DisplayCreationFailuresGiveTheirTexts) {
  struct {
    const char* call;
    bool fullscreen;
    int32_t backBuffers;
    const char* text;
  } const cases[] = {
      {"CreateDisplay", false, 1, "Can't create IDirectDraw# object.\n (0x80004005)"},
      {"EnumDisplayModes", false, 1, "Can't enumerate display modes.\n (0x80004005)"},
      {"SetCooperativeLevel", false, 1, "pDD->SetCooperativeLevel: DDSCL_FPUSETUP | dwCooperativeLevelFlags.\n"},
      {"SetDisplayMode", true, 1, "Can't set display mode.\n (0x80004005)"},
      {"GetAttachedSurface", true, 1, "Can't get back buffer, attached to primary surface.\n (0x80004005)"},
      {"GetPixelFormat", false, 1, "Can't get pixel format from primary surface.\n (0x80004005)"},
      {"GetSurfaceDesc", false, 1, "pDXSRender->GetSurfaceDesc (back).\n (0x80004005)"},
      {"", false, 11, "Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n"},
  };
  for (const auto& c : cases) {
    // Replaces the earlier row's failure; if CreateDisplay kept failing, later steps would never
    // be reached.
    rec.failures = {{c.call, plat::kDxFail}};
    EXPECT_THAT(FatalTextOf([&] {
                  CPtr<CDXDirectDraw> draw(
                      new CDXDirectDraw(&window, nullptr, c.fullscreen, 640, 480, 16, 0, c.backBuffers, false));
                }),
                StartsWith(c.text))
        << c.call;
  }
  rec.failures.clear();

  EXPECT_EQ(FatalTextOf([&] {
              CPtr<CDXDirectDraw> draw(new CDXDirectDraw(nullptr, nullptr, false, 640, 480, 16, 0, 1, false));
            }),
            "CDXDirectDraw::SetCooperativeLevel.\n No valid window handle.\n");
  rec.videoMemory = false;
  EXPECT_EQ(FatalTextOf([&] {
              CPtr<CDXDirectDraw> draw(new CDXDirectDraw(&window, nullptr, false, 640, 480, 16, 0, 1, false));
            }),
            "Back buffer is not in video memory.\n");
  // Construction that breaks off midway must still let go of the surfaces it had already made.
  EXPECT_EQ(CDXDirectDrawSurface::GetLiveCount(), 0);
}

}  // namespace
