// The options screen: settings read into rows and written back by their
// conversions on OK, the group pages, previews that Cancel takes back (all
// but the stereo reversal), and binding keys with the question asked when
// another action holds the key.
#include <gtest/gtest.h>

#include "audio/SoundManager.h"
#include "foundation/GameSettings.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSwitcher.h"
#include "screens/MessageBox.h"
#include "screens/OptionsScreen.h"
#include "tests/screens/SessionScreenFixture.h"
#include "world/WorldClient.h"

namespace {

// Scan codes index g_KeyBindings and the screen's m_LocalBindings. Each entry there holds the id
// of the key action bound to that key.
constexpr int kScanW = 17, kScanEscape = 1;

// Opens the options screen over the screen the base fixture provides. The settings and the key
// table are globals the screen writes on OK, so they are put back after each test and no change
// leaks into the next one.
class OptionsScreenTest : public SessionScreenTest {
 protected:
  void SetUp() override {
    SessionScreenTest::SetUp();
    savedSettings = g_GameSettings;
    std::copy(std::begin(g_KeyBindings), std::end(g_KeyBindings), savedBindings);
    // An empty table leaves just the bindings a test makes itself, so the key counts checked on
    // the action rows do not depend on what was bound before.
    std::fill(std::begin(g_KeyBindings), std::end(g_KeyBindings), uint8_t(0));
  }
  void TearDown() override {
    g_GameSettings = savedSettings;
    std::copy(std::begin(savedBindings), std::end(savedBindings), g_KeyBindings);
    SessionScreenTest::TearDown();
  }
  CI3DScreenOptions* Open() {
    auto* screen = new CI3DScreenOptions(g_Interface3D);
    g_Interface3D->PushScreen(screen, true, true);
    return screen;
  }
  // Not a plain query: it runs one frame before it looks at the top screen, so the closing has a
  // frame to take effect. After it returns true the tests drop the old screen pointer and call
  // Open again.
  bool Closed() {
    Frame();
    return g_Interface3D->GetTopScreen() == below;
  }
  // Selects the page row that holds the key action (its group first).
  static void SelectAction(CI3DScreenOptions& screen, int id) {
    // The row is counted within its group's page, so the group has to be chosen first.
    // g_KeyActionDescs is indexed by the action id itself, while m_ActionRows starts at id 1:
    // action 5 is m_ActionRows[4].
    screen.SelectGroup(g_KeyActionDescs[id].group);
    screen.m_SelectedRow = g_KeyActionDescs[id].row;
  }

  CGameSettings savedSettings;
  uint8_t savedBindings[kKeyBindingCount];
};

// The settings the options rows stand for, as numbers.
std::vector<float> OptionSettings() {
  // Gathering the settings in one vector lets a test compare them all with a single exact check. A
  // setting left out of this list could change on OK without that check noticing.
  const CGameSettings& s = g_GameSettings;
  return {float(s.m_AudioSFX),
          float(s.m_AudioStreaming),
          float(s.m_AudioSpeech),
          s.m_CameraDefaultScrollPowerKeyboard,
          s.m_CameraDefaultRotatePowerKeyboard,
          s.m_CameraDefaultPitchPowerKeyboard,
          s.m_CameraDefaultZoomPowerKeyboard,
          s.m_CameraDefaultScrollPowerMouse,
          s.m_CameraDefaultRotatePowerMouse,
          s.m_CameraDefaultPitchPowerMouse,
          s.m_CameraDefaultZoomPowerMouse,
          float(s.m_CameraBorderScrollArea),
          float(s.m_CameraFrameSelectionSensetiveArea),
          float(s.m_UnitShadow),
          float(s.m_BuildingShadow),
          float(s.m_FloraShadow),
          float(s.m_EnableBloodprints),
          float(s.m_EnableFootprints),
          float(s.m_SelectionType),
          float(s.m_DrawPath),
          s.m_Brightness,
          s.m_Contrast,
          s.m_Gamma,
          float(s.m_DrawFlyingHP),
          float(s.m_ShowTutorial),
          float(s.m_Autosave),
          s.m_ToolTipTime,
          float(s.m_SwitchFilters),
          s.m_CameraFlipXAxis,
          s.m_CameraFlipYAxis,
          float(s.m_ReverseStereo),
          float(s.m_CurrentDifficulty),
          float(s.m_StoredDifficulty)};
}

TEST_F(OptionsScreenTest, RowsTakeTheSettingsByTheirConversionsAndOkWritesTheChangedOnesBack) {
  g_GameSettings.m_CameraDefaultScrollPowerKeyboard = 1.3f;
  g_GameSettings.m_CameraDefaultZoomPowerKeyboard = 0.9f;
  // Several of these values lie between two steps of their sliders. 25 shows as 2, which would go
  // back as 20; the tooltip time 1.6 shows as 6, which would go back as 1.5. If OK wrote unchanged
  // rows too, the comparison with the settings taken before would fail.
  g_GameSettings.m_CameraFrameSelectionSensetiveArea = 25;
  g_GameSettings.m_ToolTipTime = 1.6f;
  g_GameSettings.m_Brightness = 0.2f;
  g_GameSettings.m_Contrast = 0.1234f;
  g_GameSettings.m_CameraFlipXAxis = -1.0f;
  g_GameSettings.m_CameraFlipYAxis = 1.0f;
  g_GameSettings.m_UnitShadow = 3;
  g_GameSettings.m_CurrentDifficulty = g_GameSettings.m_StoredDifficulty = 1;

  // OK without a change leaves every setting as it was.
  const std::vector<float> before = OptionSettings();
  CI3DScreenOptions* screen = Open();
  // The expected positions follow from the conversions: scroll power 1.3 * 50 = 65, selection area
  // 25 / 10 cut to 2, tooltip time 1.6 * 4 = 6.4 cut to 6, brightness (0.2 + 1) * 50 = 60. A flip
  // of -1 is switch value 1, and a flip of 1 is 0.
  const struct {
    int id;
    int value;
  } rows[] = {{3, 65}, {6, 2}, {20, 6}, {14, 60}, {15, 56}, {22, 1}, {23, 0}, {7, 1}, {25, 1}};
  for (const auto& r : rows) EXPECT_EQ(screen->m_OptionRows[size_t(r.id)].value, r.value) << "option " << r.id;
  EXPECT_EQ(screen->m_OptionRows[3].slider->GetPosition(), 65);
  EXPECT_EQ(screen->m_OptionRows[22].switcher->GetValue(), 1);
  Frame();
  g_Interface3D->OnLButtonDown(0, 250, 550);  // OK
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(BelowGot(CI3DScreenOptions::kResult));
  EXPECT_EQ(OptionSettings(), before);

  // Changed rows go back by their reverse conversions.
  screen = Open();
  // The way back: 40 / 50 = 0.8, 3 * 10 = 30, 7 / 4 = 1.75 and 75 / 50 - 1 = 0.5. The contrast and
  // the shadow rows are left alone on purpose, to see that their settings survive an OK that
  // writes others.
  screen->m_OptionRows[3].slider->SetPosition(40);
  screen->m_OptionRows[6].slider->SetPosition(3);
  screen->m_OptionRows[20].slider->SetPosition(7);
  screen->m_OptionRows[14].slider->SetPosition(75);
  screen->m_OptionRows[22].switcher->SetValue(0);
  screen->m_OptionRows[25].switcher->SetValue(0);
  Frame();
  g_Interface3D->OnLButtonDown(0, 250, 550);
  EXPECT_TRUE(Closed());
  EXPECT_FLOAT_EQ(g_GameSettings.m_CameraDefaultScrollPowerKeyboard, 0.8f);
  // Zoom started at 0.9, apart from the scroll power, so 0.8 here can only come from the one
  // slider that stands for the keyboard powers.
  EXPECT_FLOAT_EQ(g_GameSettings.m_CameraDefaultZoomPowerKeyboard, 0.8f) << "all four keyboard powers";
  EXPECT_EQ(g_GameSettings.m_CameraFrameSelectionSensetiveArea, 30);
  EXPECT_FLOAT_EQ(g_GameSettings.m_ToolTipTime, 1.75f);
  EXPECT_NEAR(g_GameSettings.m_Brightness, 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(g_GameSettings.m_Contrast, 0.1234f) << "unchanged";
  EXPECT_FLOAT_EQ(g_GameSettings.m_CameraFlipXAxis, 1.0f);
  EXPECT_EQ(g_GameSettings.m_UnitShadow, 3) << "unchanged";
  // One switch writes both the current and the stored difficulty.
  EXPECT_EQ(g_GameSettings.m_CurrentDifficulty, 0);
  EXPECT_EQ(g_GameSettings.m_StoredDifficulty, 0);

  // In a network game the difficulty stays, even after OK.
  host.network = true;
  screen = Open();
  screen->m_OptionRows[25].switcher->SetValue(1);
  Frame();
  Key(13, 0x1C);  // Enter on the first row of the video page: a switch
  Frame();
  g_Interface3D->OnLButtonDown(0, 250, 550);
  EXPECT_TRUE(Closed());
  EXPECT_EQ(g_GameSettings.m_CurrentDifficulty, 0);
  // This change shows that OK did write its rows, so the difficulty above was held back by the
  // network game and not by an OK that did nothing.
  EXPECT_EQ(g_GameSettings.m_UnitShadow, 0) << "Enter turned the unit shadows off";
}

TEST_F(OptionsScreenTest, PagesShowTheirGroupsRowsAndPageKeysStopAtTheEnds) {
  CI3DScreenOptions* screen = Open();
  EXPECT_EQ(screen->m_CurrentGroup, 0);
  Key(33, 0x49);
  EXPECT_EQ(screen->m_CurrentGroup, 0) << "page up on the first group stays";
  Key(34, 0x51);
  EXPECT_EQ(screen->m_CurrentGroup, 1);
  // In a page slot, first is a key action counted from 0 and second is an option id, with -1 where
  // the row has no option.
  EXPECT_EQ(screen->m_PageSlots[0].second, 0);
  EXPECT_EQ(screen->m_PageSlots[4].second, 24) << "the stereo reversal on row 4";
  EXPECT_EQ(screen->m_PageSlots[3].second, -1);
  EXPECT_TRUE(screen->m_OptionRows[0].slider->m_Visible);
  EXPECT_FALSE(screen->m_OptionRows[7].switcher->m_Visible) << "a video switch is hidden on the sound page";
  // Three presses from row 0 go to 1, 2 and then 4.
  Key(40, 0x50);
  Key(40, 0x50);
  Key(40, 0x50);
  EXPECT_EQ(screen->m_SelectedRow, 4) << "down skips the empty row 3";
  // The tabs are 24 pixels high and start at y 156, so tab 10 begins at 396 and the click lands 5
  // pixels into it.
  g_Interface3D->OnLButtonDown(0, 150, 156 + 24 * 10 + 5);  // the last tab
  EXPECT_EQ(screen->m_CurrentGroup, 10);
  Key(34, 0x51);
  EXPECT_EQ(screen->m_CurrentGroup, 10) << "page down on the last group stays";
  EXPECT_EQ(screen->m_PageSlots[11].second, 18);
  EXPECT_EQ(screen->m_PageSlots[10].first, 58) << "tutorial_script is key action 59";
}

TEST_F(OptionsScreenTest, CancelTakesBackTheVolumesAndTheStereoReversal) {
  CSoundManager* sound = g_WorldClient.GetSoundManager();
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->Open(nullptr, 1, -1, 44100, 16), 1) << "the dummy audio driver";
  // The settings and the sound manager are set separately but to the same values, so what Cancel
  // brings back can be checked on both sides.
  g_GameSettings.m_AudioSFX = 70;
  g_GameSettings.m_ReverseStereo = 0;
  sound->SetSfxVolume(70);
  sound->SetReverseStereo(0);
  CI3DScreenOptions* screen = Open();
  screen->m_OptionRows[0].slider->SetPosition(20);
  screen->m_OptionRows[24].switcher->SetValue(1);
  Frame();
  EXPECT_EQ(sound->GetSfxVolume(), 20) << "heard at once";
  EXPECT_EQ(sound->GetReverseStereo(), 1);
  Key(27, kScanEscape);
  EXPECT_TRUE(Closed());
  EXPECT_EQ(sound->GetSfxVolume(), 70);
  EXPECT_EQ(sound->GetReverseStereo(), 0) << "the previewed reversal goes back too";
  EXPECT_EQ(g_GameSettings.m_ReverseStereo, 0);
  EXPECT_EQ(g_GameSettings.m_AudioSFX, 70);
}

TEST_F(OptionsScreenTest, BindingAKeyAnotherActionHoldsAsksFirst) {
  // Must be set before Open, because the screen edits a copy of the table, m_LocalBindings, and
  // its action rows list the keys found there.
  g_KeyBindings[kScanW] = 28;  // follow
  CI3DScreenOptions* screen = Open();
  EXPECT_EQ(screen->m_ActionRows[27].keys.size(), 1u);
  SelectAction(*screen, 5);  // camera_up
  Key(13, 0x1C);
  ASSERT_TRUE(screen->m_Capturing);
  EXPECT_EQ(screen->GetTutorialName(), nullptr) << "no hint while capturing";
  Key(27, kScanEscape);
  EXPECT_FALSE(screen->m_Capturing) << "Escape ends the capture";
  EXPECT_EQ(g_Interface3D->GetTopScreen(), screen) << "and leaves the screen open";

  Key(13, 0x1C);
  Key(0, 0x7F);  // no key of the table
  EXPECT_TRUE(screen->m_Capturing) << "an unknown key cannot be bound";

  // W belongs to follow: Cancel in the question leaves both as they were.
  Key('W', kScanW);
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(g_Interface3D->GetTopScreen());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_Title, "key_already_mapped");
  Key(27, kScanEscape);
  Frame();
  EXPECT_EQ(g_Interface3D->GetTopScreen(), screen);
  EXPECT_EQ(screen->m_LocalBindings[kScanW], 28);
  EXPECT_TRUE(screen->m_ActionRows[4].keys.empty());

  // OK moves it.
  Key(13, 0x1C);
  Key('W', kScanW);
  Key(13, 0x1C);  // OK in the box
  Frame();
  // A scan code has one entry and so one action: giving W to action 5 takes it from action 28, and
  // the key lists of both rows must follow.
  EXPECT_EQ(screen->m_LocalBindings[kScanW], 5);
  ASSERT_EQ(screen->m_ActionRows[4].keys.size(), 1u);
  EXPECT_EQ(screen->m_ActionRows[4].keys[0]->scanCode, kScanW);
  EXPECT_TRUE(screen->m_ActionRows[27].keys.empty());
  EXPECT_EQ(g_KeyBindings[kScanW], 28) << "nothing reaches the table before OK";
  g_Interface3D->OnLButtonDown(0, 250, 550);
  EXPECT_TRUE(Closed());
  EXPECT_EQ(g_KeyBindings[kScanW], 5);
}

}  // namespace
