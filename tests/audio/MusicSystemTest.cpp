/*
 * Drives CMusicSystem against a CSoundManager whose mixer and decoder are fakes but whose stream
 * thread is real. A test picks a mode or combat state and calls Segment(). It then reads the
 * request left in the sound manager: the stream's name and state, the pending name and type, the
 * fader. Requests are carried out by the stream thread, so a test calls WaitStreamChange() before
 * it checks what a finished change leaves behind. The last test stands apart and plays a generated
 * tone through the default mixer in real time.
 */
#include "audio/MusicSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/Isaac.h"
#include "platform/AudioDecode.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "platform/Time.h"
#include "foundation/FatalError.h"
#include "audio/SoundManager.h"
#include "tests/audio/SoundTestUtil.h"
#include "tools/RegWriter.h"
#include "tools/ResWriter.h"

namespace {

// Stays at 10000 during a test, so times worked out from it are exact. Atomic, so that another
// thread may read it.
std::atomic<uint32_t> g_Tick{10000};
uint32_t FakeTick() { return g_Tick.load(); }

class MusicSystemTest : public ::testing::Test {
 protected:
  // The order matters: the clock and random state are set first, music.reg is on disk before
  // Create() reads it, and the sound manager is open before the music system gets it.
  void SetUp() override {
    g_Tick = 10000;
    plat::SetTickSource(&FakeTick);
    // A fixed seed makes the picks and pauses drawn from g_IsaacState the same on each run.
    uint32_t seed[256] = {1};
    IsaacSeed(g_IsaacState, seed);
    CRegWriter reg;
    reg.SetString("Common", "Credits", "cred");
    reg.SetString("Common", "MainMenu", "menu");
    reg.SetString("Isle", "Briefing", "brief");
    reg.SetString("Isle", "Constructor", "cons");
    reg.SetStringArray("Isle", "CalmOpen", {"calm1"});
    reg.SetStringArray("Isle", "CalmDungeon", {"cave1", "cave2"});
    reg.SetStringArray("Isle", "Combat", {"fight"});
    // A section with no keys still makes a theme, one with empty track lists.
    reg.AddSection("Quiet");
    ASSERT_TRUE(reg.WriteFile(m_Dir / "music.reg"));
    // Long tracks, so that a test can look at a change pending for the track's end before the
    // stream gets there.
    for (const char* track : {"calm1", "cave1", "cave2", "fight", "menu", "brief", "cons", "once"}) {
      const std::string text = FakeTrack(1000000);
      ASSERT_TRUE(plat::WriteWholeFile(m_Dir / (std::string(track) + ".mp3"), text.data(), text.size()));
    }
    auto mixer = std::make_unique<CFakeSoundMixer>();
    mixer->autoFree = true;
    // Borrowed: the sound manager owns the mixer, so this pointer is good only until TearDown()
    // resets m_Sound.
    m_Mixer = mixer.get();
    m_Sound = std::make_unique<CSoundManager>(std::move(mixer), std::make_unique<CFakeMusicDecoder>());
    ASSERT_EQ(m_Sound->Open(nullptr, 0, -1, 44100, 16), 1);
    ASSERT_TRUE(m_Sound->StreamThreadRunning());
    // The fixture writes no streamsn.reg, so these tracks have no markers and a change to combat
    // waits for the track's end.
    m_Sound->SetStreamFolder(m_Dir.GetPath().c_str(), (m_Dir / "streamsn.reg").c_str());
    m_Music.SetSoundManager(m_Sound.get());
    m_Music.SetResourcesPath(m_Dir.GetPath());
    ASSERT_EQ(m_Music.Create(), 1);
  }
  void TearDown() override {
    m_Sound.reset();
    plat::SetTickSource(nullptr);
  }
  // Zone music of `ostel`, no longer held back.
  void EnterZone(const char* ostel, int kind) {
    m_Music.SetZoneMode(ostel, kind);
    m_Music.SetWaiting(0);
  }

  plat::TempFolder m_Dir{"musicsys"};
  CFakeSoundMixer* m_Mixer = nullptr;
  std::unique_ptr<CSoundManager> m_Sound;
  CMusicSystem m_Music;
};

// Each section but Common gives two themes in a row, kind 0 with the CalmOpen tracks and kind 1
// with the CalmDungeon ones. Isle and Quiet thus make four, and t[2] is Quiet's first.
TEST_F(MusicSystemTest, ThemesComeFromEveryOstelSectionInBothKinds) {
  const auto& t = m_Music.Themes();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].name, "Isle");
  EXPECT_EQ(t[0].kind, 0);
  EXPECT_EQ(t[0].calm, (CStringArray{"calm1"}));
  EXPECT_EQ(t[1].kind, 1);
  EXPECT_EQ(t[1].calm, (CStringArray{"cave1", "cave2"}));
  EXPECT_EQ(t[1].combat, (CStringArray{"fight"}));
  EXPECT_EQ(t[1].briefing, "brief");
  EXPECT_TRUE(t[2].calm.empty());
  EXPECT_EQ(m_Music.GetCreditsTrack(), "cred");
  EXPECT_EQ(m_Music.GetMainMenuTrack(), "menu");

  // While this lives a fatal error arrives as an exception, which both the loop and the
  // SetZoneMode() check below depend on.
  CFatalErrorCapture capture;
  // A file missing, of another kind or cut short is refused, naming it and
  // what is wrong with it.
  std::string whole;
  ASSERT_TRUE(plat::ReadWholeFile(m_Dir / "music.reg", whole));
  const struct {
    const char* folder;
    std::string text;
    const char* why;
  } broken[] = {{"nowhere/", "", "No such file"},
                {"short/", whole.substr(0, 5), "it is no keyed file"},
                {"cut/", whole.substr(0, whole.size() - 3), "past its end"},
                {"halved/", whole.substr(0, whole.size() / 2), "past its end"}};
  for (const auto& b : broken) {
    // A fresh object for each case, so that a failed load leaves m_Music intact for the check
    // after the loop.
    CMusicSystem music;
    music.SetResourcesPath(m_Dir / b.folder);
    // This folder is left unmade, so that opening the file itself fails.
    if (std::string(b.folder) != "nowhere/") {
      ASSERT_TRUE(plat::MakeFolder(m_Dir / b.folder));
      ASSERT_TRUE(plat::WriteWholeFile(m_Dir / b.folder + "music.reg", b.text.data(), b.text.size()));
    }
    const std::string text = FatalTextOf([&] { music.Create(); });
    const std::string head = "CMusicSystem::Create()\nUnable to open file \"" + (m_Dir / b.folder) + "music.reg\": ";
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with head.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find(b.why), std::string::npos) << text;
  }
  try {
    m_Music.SetZoneMode("Atlantis", 0);
    FAIL() << "no fatal error";
  } catch (const SFatalErrorRaised& e) {
    EXPECT_EQ(e.text, "CMusicSystem::SetZoneMode()\nUnable to find sound theme for ostel \"Atlantis\"");
  }
}

// "ISLE" finds the section "Isle", as ostel names match in any case. Kind 0 has a single calm
// track, so the pick is certain.
TEST_F(MusicSystemTest, CalmTrackPlaysOnceThenCombatAndItsEnd) {
  EnterZone("ISLE", 0);
  EXPECT_EQ(m_Music.GetMode(), 1);
  m_Music.SetWaiting(1);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "") << "held back while waiting";
  m_Music.SetWaiting(0);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "calm1.mp3");
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "calm1.mp3");
  EXPECT_EQ(m_Sound->Music().pendingName, "");  // falls silent at its end
  EXPECT_EQ(m_Sound->Music().pendingType, 1);

  m_Music.SetCombatState(2);
  m_Music.Segment();
  EXPECT_EQ(m_Music.GetCurrentTrack(), "fight.mp3");
  EXPECT_EQ(m_Sound->Music().pendingName, "fight.mp3");
  EXPECT_EQ(m_Sound->Music().pendingType, 1);  // no markers: at the track's end

  m_Music.SetCombatState(0);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->Music().pendingType, 2);
  EXPECT_EQ(m_Sound->Music().pendingName, "");
  // The pause is 2 to 3 minutes: with the clock at 10000 the next calm time lies from 130000 to
  // 190000. A time already past would wrap to a huge unsigned number and fail the upper bound.
  const uint32_t wait = m_Music.GetNextCalmTime() - g_Tick.load();
  EXPECT_GE(wait, 120000u);
  EXPECT_LE(wait, 180000u);
}

TEST_F(MusicSystemTest, PicksAndPausesDrawFromTheStateHandedInNeverTheRules) {
  // What is heard must not move the rules' sequence, however often it plays.
  SIsaacState client{};
  uint32_t seed[256] = {7};
  IsaacSeed(client, seed);
  m_Music.SetRandomState(&client);
  const SIsaacState rulesBefore = g_IsaacState;
  const SIsaacState clientBefore = client;
  EnterZone("ISLE", 1);  // two cave tracks: a pick
  m_Music.Segment();
  m_Music.SetCombatState(2);
  m_Music.Segment();
  m_Music.SetCombatState(0);
  m_Music.Segment();  // a calm pause
  // Comparing whole states shows even a single draw, whichever of the picks or pauses made it.
  EXPECT_EQ(std::memcmp(&g_IsaacState, &rulesBefore, sizeof rulesBefore), 0);
  EXPECT_NE(std::memcmp(&client, &clientBefore, sizeof client), 0);
}

TEST_F(MusicSystemTest, CombatWhileItsTrackFadesOutCancelsTheFade) {
  EnterZone("isle", 1);
  m_Music.SetCombatState(2);
  m_Music.Segment();
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "fight.mp3");
  m_Music.SetCombatState(0);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->Music().fader.mode, 2);
  m_Music.SetCombatState(2);
  m_Music.Segment();
  // State 1 is a track playing with no change pending, 2 a change still to come, 0 silence. Asking
  // for the track that is fading out drops the pending silence and turns the fader from mode 2 to
  // 1.
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 1);
  EXPECT_EQ(m_Sound->Music().fader.mode, 1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "fight.mp3");
}

// Empty lists must be no error: neither calm nor combat has a track to pick, so nothing is
// requested.
TEST_F(MusicSystemTest, ThemeWithoutTracksStaysSilent) {
  EnterZone("Quiet", 0);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
  m_Music.SetCombatState(2);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
  EXPECT_EQ(m_Music.GetCurrentTrack(), "");
}

TEST_F(MusicSystemTest, OneShotPlaysOnlyPlainNamesDuringZoneMusic) {
  m_Music.PlayOneShot("once");
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0) << "not in zone music";
  EnterZone("Isle", 0);
  // Separators, a drive colon and two dots in a row are refused, even inside a name as in "a..b",
  // so a one-shot stays within the track folder.
  for (const char* bad : {"../once", "x/once", "x\\once", "c:once", "..", "a..b"}) {
    m_Music.PlayOneShot(bad);
    EXPECT_EQ(m_Music.GetOneShot(), 0) << bad;
  }
  m_Music.PlayOneShot("once");
  EXPECT_EQ(m_Music.GetOneShot(), 1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "once.mp3");
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  m_Music.SetCombatState(2);
  m_Music.Segment();
  EXPECT_EQ(m_Sound->Music().pendingName, "") << "combat waits for the one-shot";
  EXPECT_TRUE(IsPlainTrackName("battle_2"));
}

// The tick never waits for the stream thread: with a sound device that takes
// no buffer, no round can start the track, yet the one-shot is under way and
// holds the zone music back until a round has started it and it has ended.
TEST_F(MusicSystemTest, OneShotDoesNotWaitForTheStreamThread) {
  EnterZone("Isle", 0);
  // Set before the request, so that no round can take it up early.
  m_Mixer->autoFree = false;
  m_Music.PlayOneShot("once");
  EXPECT_EQ(m_Music.GetOneShot(), 1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "once.mp3");
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 2);
  m_Music.SetCombatState(2);
  m_Music.Segment();
  EXPECT_EQ(m_Music.GetOneShot(), 1);
  EXPECT_EQ(m_Music.GetCurrentTrack(), "") << "combat waits for the one-shot";
  m_Mixer->autoFree = true;
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "once.mp3");
  EXPECT_EQ(m_Sound->Music().pendingName, "");
  EXPECT_EQ(m_Sound->Music().pendingType, 1);
}

TEST_F(MusicSystemTest, ScreenTracksPlayAtOnce) {
  m_Music.PlayMainMenu();
  EXPECT_EQ(m_Music.GetMode(), 4);
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "menu.mp3");
  m_Music.PlayBriefing("isle");
  EXPECT_EQ(m_Music.GetMode(), 2);
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "brief.mp3");
  // Unlike SetZoneMode(), an unknown ostel is no fatal error here: the mode still changes and the
  // briefing track falls silent.
  m_Music.PlayConstructor("Nowhere");
  EXPECT_EQ(m_Music.GetMode(), 3);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
  m_Music.PlayConstructor("Isle");
  ASSERT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "cons.mp3");
  // No wait is needed after this, as a stop at once takes effect within the call.
  m_Music.StopMusicNow();
  EXPECT_EQ(m_Music.GetMode(), 0);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
}

// The real mixer on the sound device (SDL's dummy driver in tests).
TEST(SoundDeviceTest, GeneratedTonePlaysToItsEnd) {
  plat::TempFolder dir("sounddev");
  std::vector<int16_t> tone(4410);
  // A square wave: 50 samples low, 50 high, so 100 to a period, or 220.5 Hz at 22050 samples a
  // second.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t((i / 50) % 2 ? 8000 : -8000);
  const std::vector<uint8_t> wav = plat::MakeWavImage(tone.data(), tone.size(), 1, 22050, 16);  // 0.2 s
  CResWriter res;
  res.Add("tone.wav", wav.data(), wav.size());
  ASSERT_TRUE(res.WriteFile(dir / "sfx.res"));
  CSoundManager sound;
  ASSERT_EQ(sound.Open(nullptr, 1, -1, 44100, 16), 1);
  ASSERT_EQ(sound.AddArchive((dir / "sfx.res").c_str()), 1);
  const int32_t h = sound.PlaySound("tone.wav", 5, 100, 0, 0, 0, 0, 0);
  ASSERT_GE(h, 0);
  const SSoundChannel* ch = sound.FindChannel(h);
  ASSERT_NE(ch, nullptr);
  // Copied out now, because the channel behind ch may end while the loop is still asking for the
  // position.
  const int sample = ch->sample;
  EXPECT_NEAR(ch->duration, 0.2f, 1e-3f);
  const auto start = std::chrono::steady_clock::now();
  int32_t last = 0;
  bool advanced = false;
  // Normally ends when the channel is gone, after some 0.2 s. The 60 s limit only keeps a stuck
  // device from hanging the test, and the last check tells the two apart.
  while (sound.FindChannel(h) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const int32_t pos = sound.Mixer().SamplePosition(sample);
    // The first step up from 0 does not count. Positions 0, 300, 700 set the flag only at 700,
    // which proves that playback kept moving.
    if (pos > last && last > 0) advanced = true;
    last = pos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(advanced);
  EXPECT_EQ(sound.FindChannel(h), nullptr) << "the end flag ended the channel";
  sound.Destroy();
}

}  // namespace
