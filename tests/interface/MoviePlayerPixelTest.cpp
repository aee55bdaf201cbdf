// The movie players on the real device: movies written by the test writer
// play with their frame rules and input rules, land on the back buffer at
// the place the "Video" setting gives, and the loading movie follows the
// loading progress. Movies the sample lacks are skipped.
#include <map>

#include "interface/MoviePlayer.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "render/DXDirect3D.h"
#include "tests/audio/SoundTestUtil.h"
#include "tests/platform/DrawHarness.h"
#include "tools/IniWriter.h"
#include "tools/MovieWriter.h"
#include "world/LoadingDisplay.h"

namespace {

using namespace drawtest;

// A fake clock that idling moves on, scheduled window messages, and the
// shell's calls written down.
class CScriptedMovieHost : public IMovieHost {
 public:
  uint32_t Now() override { return now; }
  // While a movie plays, the fake clock moves only through this call, 5 ms at a time. Durations
  // are therefore repeatable, and a loop that waited without idling would never end.
  void Idle() override { now += 5; }
  // Hands out the earliest scheduled message once the clock has reached its time, and otherwise
  // leaves it in place. Messages with the same time come out in the order they were added.
  bool TakeMessage(plat::SMessage& message) override {
    auto it = scheduled.begin();
    if (it == scheduled.end() || it->first > now) return false;
    message = it->second;
    scheduled.erase(it);
    ++taken;
    return true;
  }
  void DispatchMessage(const plat::SMessage& message) override { dispatched.push_back(message.message); }
  void SetAppRunning(bool running) override { log.push_back(running ? "running" : "not running"); }
  void StopAllSounds() override { log.push_back("sounds stopped"); }
  void SessionTick() override { ++sessionTicks; }
  CDXDirectDraw* GetDirectDraw() override { return directDraw; }
  ISoundMixer* GetMixer() override { return mixer; }
  CString GetCDROMPath() override { return cdrom; }
  CString GetWorkPath() override { return work; }

  // The time is absolute on the fake clock, so callers add their delay to host.now; 0 is due at
  // once.
  void At(uint32_t time, uint32_t message, uint32_t wParam = 0) {
    scheduled.emplace(time, plat::SMessage{message, wParam, 0});
  }

  uint32_t now = 1000;
  std::multimap<uint32_t, plat::SMessage> scheduled;
  // Counts messages handed out; 0 after a call shows that no loop took the one that was waiting.
  int taken = 0;
  int sessionTicks = 0;
  std::vector<uint32_t> dispatched;
  std::vector<std::string> log;
  CDXDirectDraw* directDraw = nullptr;
  ISoundMixer* mixer = nullptr;
  CString cdrom, work;
};

class MoviePlayerPixels : public testing::Test {
 protected:
  void SetUp() override {
    device = new CDXDirect3D(&SharedState()->window, nullptr, false, 800, 600, 32, 0, 1, 16, 0);
    host.directDraw = device.Get();
    host.cdrom = folder / "cd/";
    host.work = folder / "work/";
    ASSERT_TRUE(plat::MakeFolder(folder / "cd/Movies"));
    ASSERT_TRUE(plat::MakeFolder(folder / "work/Movies"));
    ASSERT_TRUE(plat::MakeFolder(folder / "work/config"));
    // The host is a member of the fixture, so TearDown must withdraw this pointer before the
    // fixture dies.
    SetMovieHost(&host);
    // The settings are global and are put back in TearDown, so that one test's choice does not
    // leak into the next.
    savedVideo = g_GameSettings.m_Video;
    savedAudio = g_GameSettings.m_Audio;
    savedTarget = g_GameSettings.m_DrawingTarget;
    // 0 turns movies off, 1 centres them and 2 stretches them to the screen.
    g_GameSettings.m_Video = 1;
    g_GameSettings.m_Audio = 0;
    g_GameSettings.m_DrawingTarget = 0;
    g_LoadingMovieName = "Progres.bik";
    // A colour other than black, so that a cleared screen and an untouched one can be told apart.
    Fill(0xFF123456u);
    plat::MessageQueue().Clear();
  }
  void TearDown() override {
    // The loading movie outlives the call that opened it, so it is closed while the host and the
    // device still exist.
    CloseLoadingMovie();
    SetMovieHost(nullptr);
    g_GameSettings.m_Video = savedVideo;
    g_GameSettings.m_Audio = savedAudio;
    g_GameSettings.m_DrawingTarget = savedTarget;
    plat::MessageQueue().Clear();
    device = nullptr;
  }
  // A movie under "<root>/Movies/".
  void Write(const std::string& root, const char* name, uint32_t width, uint32_t height, uint32_t frames,
             uint32_t fps = 25, int soundRate = 0) {
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(WriteTestMovie(folder / (root + "/Movies/" + name), width, height, frames, fps, soundRate, &error))
        << error;
  }
  void Fill(uint32_t argb) {
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget, argb, 1.0f, 0));
    ASSERT_TRUE(device->EndScene());
  }
  Image Back() { return Image{ReadPixels(*device->GetBackBuffer()->GetSurface()), 800, 600}; }
  // Drops the alpha byte, so that only the colours are compared.
  static uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }
  // Plays `path` with the arguments and tells how long it took on the fake clock.
  uint32_t Play(const CString& path, int32_t period, bool skippable, bool advances, bool* result = nullptr) {
    // Only idling moves the clock, so the difference is the time the movie spent waiting.
    const uint32_t start = host.now;
    const bool answer = PlayMovie(path.c_str(), period, skippable, advances, true, true);
    if (result) *result = answer;
    return host.now - start;
  }

  plat::TempFolder folder;
  CScriptedMovieHost host;
  CPtr<CDXDirect3D> device;
  int32_t savedVideo = 0, savedAudio = 0, savedTarget = 0;
};

TEST_F(MoviePlayerPixels, MoviesAreFoundOnTheDiscThenInTheWorkFolderByBareNamesOnly) {
  Write("work", "a.bik", 8, 8, 1);
  Write("cd", "b.bik", 8, 8, 1);
  // The same name in both places: the disc's copy must win.
  Write("work", "b.bik", 8, 8, 1);
  EXPECT_EQ(FindMovie("a.bik"), host.work + "Movies\\a.bik");
  EXPECT_EQ(FindMovie("b.bik"), host.cdrom + "Movies\\b.bik");
  EXPECT_EQ(FindMovie("c.bik"), "");
  // A name with a folder part, an empty one and one that starts with a dot are all refused.
  for (const char* name : {"../work/Movies/a.bik", "..\\a.bik", "x/a.bik", "", ".a"})
    EXPECT_EQ(FindMovie(name), "") << name;
}

TEST_F(MoviePlayerPixels, WithVideoOffEveryMovieCallReturnsAtOnce) {
  Write("cd", "m.bik", 16, 8, 3);
  Write("work", "Progres.bik", 16, 8, 3);
  CIniWriter ini;
  ini.Set("Start", "movies", "m.bik");
  ASSERT_TRUE(ini.WriteFile(folder / "work/config/movie.ini"));
  // Switched off only after the files exist, so a missing movie cannot be the reason that nothing
  // plays.
  g_GameSettings.m_Video = 0;
  // Due from the start, so any message loop would take it and raise the count.
  host.At(0, plat::WM_KEYDOWN, 'A');
  // Video off counts as played to the end: the answer is true, not the false of a cancelled movie.
  EXPECT_TRUE(PlayMovie(FindMovie("m.bik").c_str(), 0, true, false, true, true));
  PlayMovieList("Start", true, true, true, true);
  CBinkPlayer player;
  EXPECT_FALSE(player.Open(FindMovie("m.bik").c_str(), false, true));
  EXPECT_FALSE(player.Step(false, true));
  ShowLoadingProgress(2);
  EXPECT_EQ(GetLoadingMovie(), nullptr);
  EXPECT_EQ(host.taken, 0) << "no message loop ran";
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(Back().At(400, 300), 0xFF123456u) << "nothing drawn";
}

TEST_F(MoviePlayerPixels, MissingMoviesAreSkipped) {
  // A movie the content does not ship is no fault: said once on the event
  // channel for a name in any spelling, never on the console.
  std::vector<CString> lines;
  const int32_t savedMask = g_LogFilterMask;
  g_LogFilterMask = 2;  // the event channel
  // The sink refers to the local lines, so it has to be replaced before the test returns.
  const ConsolePrintSink saved = SetConsolePrintSink([&](const CString& text) { lines.push_back(text); });
  CIniWriter ini;
  ini.Set("Start", "movies", "intro.bik, logo.bik");
  ini.Set("Empty", "movies", "");
  ASSERT_TRUE(ini.WriteFile(folder / "work/config/movie.ini"));
  PlayMovieList("Start", false, false, true, true);
  PlayMovieList("Empty", false, false, true, true);
  EXPECT_TRUE(PlayMovie((host.cdrom + "Movies\\none.bik").c_str(), 0, true, false, true, true));
  EXPECT_EQ(host.taken, 0);
  EXPECT_TRUE(host.log.empty() || host.log == std::vector<std::string>{"sounds stopped"});
  for (const char* name : {"Gone.bik", "gone.bik"}) {
    g_LoadingMovieName = name;
    ShowLoadingProgress(0);
    // Without the close the second spelling would not be tried at all, because a failed loading
    // movie blocks further attempts.
    CloseLoadingMovie();
  }
  // The second run of the list must add no line, as both names have been reported.
  PlayMovieList("Start", false, false, true, true);
  SetConsolePrintSink(saved);
  g_LogFilterMask = savedMask;
  auto missing = [](const CString& name) { return "Movie " + name + " is not in the content: not played\n"; };
  // Seven attempts leave four lines: the list's second run and the spelling "gone.bik" add none.
  // The list reports bare names, the other two calls report full paths.
  const std::vector<CString> expected = {missing("intro.bik"), missing("logo.bik"),
                                         missing(host.cdrom + "Movies\\none.bik"),
                                         missing(host.work + "Movies\\Gone.bik")};
  EXPECT_EQ(lines, expected);
  g_LoadingMovieName = "Progres.bik";
  // A loading movie that fails to open is not tried again until closed.
  ShowLoadingProgress(0);
  EXPECT_EQ(GetLoadingMovie(), nullptr);
  // The file is there now, yet the next call still shows nothing; only the close clears the
  // earlier failure.
  Write("work", "Progres.bik", 16, 8, 4);
  ShowLoadingProgress(1);
  EXPECT_EQ(GetLoadingMovie(), nullptr);
  CloseLoadingMovie();
  ShowLoadingProgress(1);
  EXPECT_NE(GetLoadingMovie(), nullptr);
}

TEST_F(MoviePlayerPixels, AMovieIsCentredOrStretchedAndItsFramesReachTheBackBufferExactly) {
  Write("cd", "big.bik", 640, 480, 2);
  const CString path = FindMovie("big.bik");
  g_GameSettings.m_Video = 1;
  Play(path, 0, true, false);
  Image image = Back();
  // Centred, the movie starts at ((800 - 640) / 2, (600 - 480) / 2) = (80, 60). Frames count from
  // 1, so 2 is the last, which stays on the back buffer after playing.
  EXPECT_EQ(Rgb(image.At(80, 60)), Rgb(TestMoviePixel(2, 0, 0)));
  EXPECT_EQ(Rgb(image.At(80 + 639, 60 + 479)), Rgb(TestMoviePixel(2, 639, 479)));
  EXPECT_EQ(Rgb(image.At(80 + 123, 60 + 45)), Rgb(TestMoviePixel(2, 123, 45)));
  EXPECT_EQ(Rgb(image.At(79, 59)), 0u) << "the screen was cleared first";
  // The movie's last pixel is (719, 539), so this is the first one diagonally beyond it.
  EXPECT_EQ(Rgb(image.At(720, 540)), 0u);

  // Wipes the centred picture, so that its leftovers cannot pass for the stretched one.
  Fill(0xFF123456u);
  g_GameSettings.m_Video = 2;
  Play(path, 0, true, false);
  image = Back();
  EXPECT_EQ(Rgb(image.At(0, 0)), Rgb(TestMoviePixel(2, 0, 0)));
  EXPECT_EQ(Rgb(image.At(799, 599)), Rgb(TestMoviePixel(2, 639, 479)));
  EXPECT_EQ(MovieDestination(640, 480, 800, 600, true).bottom, 600);
  const plat::Rect wide = MovieDestination(640, 240, 800, 600, true);
  EXPECT_EQ(wide.top, 150);
  EXPECT_EQ(wide.bottom, 450);
}

TEST_F(MoviePlayerPixels, InputRulesOfTheModalLoop) {
  Write("cd", "m.bik", 16, 8, 3);
  const CString path = FindMovie("m.bik");
  struct SCase {
    const char* name;
    uint32_t message, key;
    bool skippable;
    bool answer;
    bool endsEarly;
  };
  // Only Escape in a skippable movie answers false; a skip ends the movie early but still answers
  // true.
  const SCase cases[] = {
      {"Escape cancels", plat::WM_KEYDOWN, plat::VK_ESCAPE, true, false, true},
      {"Space skips", plat::WM_KEYDOWN, plat::VK_SPACE, true, true, true},
      {"a left click skips", plat::WM_LBUTTONDOWN, 0, true, true, true},
      {"a right click skips", plat::WM_RBUTTONDOWN, 0, true, true, true},
      {"another key is dropped", plat::WM_KEYDOWN, 'A', true, true, false},
      {"a key-up is dropped", plat::WM_KEYUP, plat::VK_ESCAPE, true, true, false},
      {"unskippable ignores Escape", plat::WM_KEYDOWN, plat::VK_ESCAPE, false, true, false},
  };
  // 3 frames at 25 per second: 80 ms to the last frame.
  for (const SCase& c : cases) {
    host.scheduled.clear();
    // 10 ms falls within the first frame's 40 ms, so a movie that obeys the input ends well before
    // 80 ms.
    host.At(host.now + 10, c.message, c.key);
    bool answer = false;
    const uint32_t took = Play(path, 0, c.skippable, false, &answer);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(took < 80, c.endsEarly) << c.name << " took " << took;
    // Ignored input is consumed as well, or a key pressed during a movie would act in the game
    // afterwards.
    EXPECT_TRUE(host.scheduled.empty()) << c.name << ": taken and not left for the game";
  }
  EXPECT_FALSE(plat::MessageQueue().Size()) << "nothing reached the game";
  EXPECT_EQ(host.log.front(), "sounds stopped");
}

TEST_F(MoviePlayerPixels, AnUnskippableMovieWithAFramePeriodAdvancesOnInput) {
  Write("cd", "exit.bik", 16, 8, 3);
  const CString path = FindMovie("exit.bik");
  // Alone each frame stays 30 s, the last one too.
  EXPECT_EQ(Play(path, 30000, false, true), 90000u);
  // Each key or click moves on at once; after the last frame it ends.
  const uint32_t start = host.now;
  // Three inputs for three frames: the first shows frame 2, the second frame 3, and the third ends
  // the movie. Escape only advances here, so the answer stays true.
  host.At(start + 100, plat::WM_KEYDOWN, plat::VK_SPACE);
  host.At(start + 200, plat::WM_LBUTTONDOWN);
  host.At(start + 300, plat::WM_KEYDOWN, plat::VK_ESCAPE);
  bool answer = false;
  const uint32_t took = Play(path, 30000, false, true, &answer);
  EXPECT_TRUE(answer);
  // The last input is due at 300 ms; the margin allows for the clock's steps of 5 ms.
  EXPECT_LE(took, 310u);
  // A 16 x 8 movie centred on 800 x 600 begins at (392, 296).
  EXPECT_EQ(Rgb(Back().At(400 - 8, 300 - 4)), Rgb(TestMoviePixel(3, 0, 0)));
  // The quit flag is cleared for the movie and set again.
  EXPECT_EQ(host.log, (std::vector<std::string>{"sounds stopped", "not running", "running", "sounds stopped",
                                                "not running", "running"}));
}

TEST_F(MoviePlayerPixels, ACloseEndsTheMovieAndGoesOnToTheGame) {
  // 50 frames at 25 per second last 2 s, so a list that ends within 100 ms has cut the first movie
  // short and not played the second.
  Write("cd", "m.bik", 16, 8, 50);
  Write("cd", "n.bik", 16, 8, 50);
  CIniWriter ini;
  ini.Set("Start", "movies", "m.bik,n.bik");
  ASSERT_TRUE(ini.WriteFile(folder / "work/config/movie.ini"));
  host.At(host.now + 30, plat::WM_PAINT);
  // Losing the focus is passed on like the paint message and does not end the movie.
  host.At(host.now + 31, plat::WM_ACTIVATE, plat::WA_INACTIVE);
  host.At(host.now + 40, plat::WM_CLOSE);
  const uint32_t start = host.now;
  PlayMovieList("Start", true, true, true, true);
  EXPECT_LT(host.now - start, 100u) << "the list stops too";
  EXPECT_TRUE(MovieQuitPending());
  EXPECT_EQ(host.dispatched, (std::vector<uint32_t>{plat::WM_PAINT, plat::WM_ACTIVATE}));
  plat::SMessage message;
  // The close is not dispatched by the loop but put into the platform's queue, where the game
  // finds it.
  ASSERT_TRUE(plat::MessageQueue().Take(message));
  EXPECT_EQ(message.message, plat::WM_CLOSE);
}

TEST_F(MoviePlayerPixels, TheLoadingMovieFollowsTheProgressForwardOnly) {
  Write("work", "Progres.bik", 16, 8, 6);
  ShowLoadingProgress(3);
  ASSERT_NE(GetLoadingMovie(), nullptr);
  EXPECT_EQ(GetLoadingMovie()->LastFrameNum(), 3u);
  EXPECT_EQ(Rgb(Back().At(0, 0)), Rgb(TestMoviePixel(3, 0, 0))) << "the whole screen";
  // The loading movie fills the screen although "Video" is 1, and without keeping proportions: 16
  // x 8 would otherwise cover only 800 x 400.
  EXPECT_EQ(Rgb(Back().At(799, 599)), Rgb(TestMoviePixel(3, 15, 7)));
  const uint32_t next = GetLoadingMovie()->FrameNum();
  // A smaller progress neither decodes a frame nor moves the movie's position, so the display
  // never runs backwards.
  ShowLoadingProgress(2);
  EXPECT_EQ(GetLoadingMovie()->LastFrameNum(), 3u) << "nothing decoded";
  EXPECT_EQ(GetLoadingMovie()->FrameNum(), next);
  ShowLoadingProgress(0);
  EXPECT_EQ(GetLoadingMovie()->LastFrameNum(), 3u);
  // Progress beyond the movie is held at the frame before the last: 6 - 1 = 5.
  ShowLoadingProgress(11);
  EXPECT_EQ(GetLoadingMovie()->LastFrameNum(), 5u) << "the last frame is never reached";
  EXPECT_EQ(Rgb(Back().At(0, 0)), Rgb(TestMoviePixel(5, 0, 0)));
  // Each of the four calls so far ticked the session, the two that showed nothing new included.
  EXPECT_EQ(host.sessionTicks, 4);
  // While a further object file loads the display stays as it is.
  g_LoadingDisplaySuppressed = 1;
  CloseLoadingMovie();
  // While suppressed the call opens no movie but still ticks the session, which makes five.
  ShowLoadingProgress(1);
  g_LoadingDisplaySuppressed = 0;
  EXPECT_EQ(GetLoadingMovie(), nullptr);
  EXPECT_EQ(host.sessionTicks, 5);
  // Reopened, progress 0 and 1 both show the first frame.
  ShowLoadingProgress(0);
  EXPECT_EQ(GetLoadingMovie()->LastFrameNum(), 1u);
  ShowLoadingProgress(1);
  EXPECT_EQ(GetLoadingMovie()->LastFrameNum(), 1u);
}

TEST_F(MoviePlayerPixels, AScreensPlayerStepsAtTheMoviesPaceAndLoops) {
  // 10 frames per second make a frame last 100 ms, which the clock steps below rely on.
  Write("work", "loop.bik", 16, 8, 3, 10);
  CBinkPlayer player;
  ASSERT_TRUE(player.Open(FindMovie("loop.bik").c_str(), false, true));
  // "Video" 1 centres it on the 800 x 600 screen.
  EXPECT_EQ(player.GetScreen().destination.left, 392);
  // The first step shows frame 1 at once, without waiting for a frame's time to pass.
  EXPECT_TRUE(player.Step(false, false));
  EXPECT_EQ(player.GetMovie()->LastFrameNum(), 1u);
  EXPECT_EQ(Rgb(Back().At(392, 296)), Rgb(TestMoviePixel(1, 0, 0)));
  host.now += 50;
  player.Step(false, false);
  EXPECT_EQ(player.GetMovie()->LastFrameNum(), 1u) << "the next frame is not due";
  std::vector<uint32_t> shown;
  for (int i = 0; i < 4; ++i) {
    // A screen's player has no loop of its own, so the test moves the clock by one frame before
    // each step.
    host.now += 100;
    player.Step(false, false);
    shown.push_back(player.GetMovie()->LastFrameNum());
  }
  EXPECT_EQ(shown, (std::vector<uint32_t>{2, 3, 1, 2})) << "without stopAtEnd it loops";
  host.now += 100;
  // Goes from frame 2 to frame 3; with stopAtEnd the step that shows the last frame already
  // answers false.
  EXPECT_FALSE(player.Step(false, true)) << "frame 3 is the last";
  host.now += 100;
  EXPECT_FALSE(player.Step(false, true));
  EXPECT_EQ(player.GetMovie()->LastFrameNum(), 3u) << "and it stays there";
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  // Stepping a closed player is allowed and answers false.
  EXPECT_FALSE(player.Step(false, false));
}

// A mixer that keeps what each voice had when it was let go.
class CKeepingMixer : public CFakeSoundMixer {
 public:
  void ReleaseSample(int s) override {
    // Copied before the base class lets the voice go, so the checks see it as it was while
    // playing.
    released.push_back(voices[s]);
    CFakeSoundMixer::ReleaseSample(s);
  }
  std::vector<SFakeVoice> released;
};

TEST_F(MoviePlayerPixels, WithAudioOnTheSoundPlaysThroughAStreamVoiceInTheMixersFormat) {
  // Written at 22050 Hz, while the voice is expected at 44100 Hz, stereo and 16 bits: the sound is
  // converted to the mixer's format.
  Write("cd", "talk.bik", 16, 8, 10, 25, 22050);
  CKeepingMixer mixer;
  mixer.autoFree = true;
  // Sets the size of the buffer halves, which the checks on the loaded data expect to be 1024
  // bytes each.
  mixer.minBuffer = 1024;
  host.mixer = &mixer;
  g_GameSettings.m_Audio = 1;
  EXPECT_TRUE(PlayMovie(FindMovie("talk.bik").c_str(), 0, true, false, true, true));
  // An ASSERT, because the next line indexes the list.
  ASSERT_EQ(mixer.released.size(), 1u) << "one voice, given back at the end";
  const SFakeVoice& voice = mixer.released[0];
  EXPECT_TRUE(voice.stream);
  EXPECT_EQ(voice.rate, 44100);
  EXPECT_EQ(voice.channels, 2);
  EXPECT_EQ(voice.bits, 16);
  EXPECT_EQ(voice.volume, 126) << "32758 of 32768";
  EXPECT_EQ(voice.started, 1);
  ASSERT_FALSE(voice.loaded.empty());
  for (const auto& half : voice.loaded) EXPECT_EQ(half.size(), 1024u);

  // With "Audio" off nothing reaches the mixer.
  g_GameSettings.m_Audio = 0;
  // Forgets the first play's voice, so that a voice found below could only come from the silent
  // one.
  mixer.released.clear();
  PlayMovie(FindMovie("talk.bik").c_str(), 0, true, false, true, true);
  EXPECT_TRUE(mixer.released.empty());
  // Checks the voice itself too: one taken but not given back would be missing from the released
  // list.
  EXPECT_FALSE(mixer.voices[0].allocated);
}

}  // namespace
