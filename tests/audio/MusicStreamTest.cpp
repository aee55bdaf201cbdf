#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "platform/Time.h"
#include "audio/SoundManager.h"
#include "foundation/LogChannels.h"
#include "tests/audio/SoundTestUtil.h"
#include "tools/RegWriter.h"

namespace {

std::atomic<uint32_t> g_Clock{5000};
uint32_t FakeClock() { return g_Clock.load(); }

// Buffers of 32 frames (the fake mixer's minimum of 64 bytes, doubled).
constexpr int kN = 32;

std::vector<int> Range(int from, int to) {  // from .. to inclusive
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MusicStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Clock = 5000;
    plat::SetTickSource(&FakeClock);
    Track("a.mp3", FakeTrack(200));
    Track("b.mp3", FakeTrack(100000, 1000));
    Track("short.mp3", FakeTrack(50));
    Track("loop.mp3", FakeTrack(100));
    Track("broken.mp3", "not a track");
    CRegWriter reg;
    reg.SetIntArray("a.mp3", "Markers1", {50, 120});
    reg.SetIntArray("loop.mp3", "Markers2", {40});
    ASSERT_TRUE(reg.WriteFile(m_Dir / "streamsn.reg"));
  }
  void TearDown() override {
    m_Sound.reset();
    plat::SetTickSource(nullptr);
  }
  void Track(const char* name, const std::string& text) {
    ASSERT_TRUE(plat::WriteWholeFile(m_Dir / name, text.data(), text.size()));
  }
  void Open(int thread = 0) {
    auto mixer = std::make_unique<CFakeSoundMixer>();
    m_Mixer = mixer.get();
    auto decoder = std::make_unique<CFakeMusicDecoder>();
    m_Decoder = decoder.get();
    m_Sound = std::make_unique<CSoundManager>(std::move(mixer), std::move(decoder));
    m_Sound->SetStreamThreadEnabled(thread);
    if (thread) m_Mixer->autoFree = true;
    ASSERT_EQ(m_Sound->Open(nullptr, 0, -1, 44100, 16), 1);
    ASSERT_EQ(m_Sound->SetStreamFolder(m_Dir.GetPath().c_str(), (m_Dir / "streamsn.reg").c_str()), 1);
  }
  // Runs stream rounds that each hand one buffer to the mixer.
  void Rounds(int n) {
    for (int i = 0; i < n; ++i) {
      m_Mixer->freeHalves = 1;
      m_Sound->StreamRound();
    }
  }
  SFakeVoice& Output() { return m_Mixer->voices[m_Sound->Music().output]; }
  // Every frame handed to the mixer, after the silent buffer of the set-up.
  std::vector<int> Played() {
    std::vector<int> all;
    for (size_t i = 1; i < Output().loaded.size(); ++i) all = all + FramesOf(Output().loaded[i]);
    return all;
  }
  // Starts `name` at once and hands over its first buffer.
  void Start(const char* name) {
    ASSERT_EQ(m_Sound->PlayMusicStream(name, 4), 1);
    Rounds(2);
    ASSERT_EQ(m_Sound->GetMusicStreamState(), 1);
  }

  plat::TempFolder m_Dir{"music"};
  CFakeSoundMixer* m_Mixer = nullptr;
  CFakeMusicDecoder* m_Decoder = nullptr;
  std::unique_ptr<CSoundManager> m_Sound;
};

TEST_F(MusicStreamTest, RequestWhileIdleStartsWithinOneBufferAndTheTrackWrapsAtItsEnd) {
  Open();
  EXPECT_EQ(m_Sound->Music().framesPerBuffer, kN);
  EXPECT_EQ(m_Sound->PlayMusicStream("short.mp3", 1), 1);  // idle: taken as "at once"
  EXPECT_EQ(m_Sound->Music().pendingType, 4);
  Rounds(1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "short.mp3");
  Rounds(4);
  EXPECT_EQ(Played(), Range(0, 49) + Range(0, 49) + Range(0, 27));
  EXPECT_EQ(Output().loadedHalf, (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST_F(MusicStreamTest, LoopMarkerWrapsExactlyOnEveryPass) {
  Open();
  Start("loop.mp3");
  Rounds(6);
  std::vector<int> want;
  for (int i = 0; i < 7 * kN; ++i) want.push_back(i % 40);
  EXPECT_EQ(Played(), want);
}

TEST_F(MusicStreamTest, ChangeAtTheEndHappensAtTheLoopPointOfALoopingTrack) {
  Open();
  Start("loop.mp3");
  Rounds(1);
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 1), 1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "loop.mp3");
  Rounds(2);
  // The second pass was already prepared; the third ends at the loop point.
  EXPECT_EQ(Played(), Range(0, 39) + Range(0, 39) + Range(0, 39) + Range(1000, 1007));
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "b.mp3");
}

TEST_F(MusicStreamTest, ChangeAtTheEndOfATrackWithoutMarkers) {
  Open();
  Start("short.mp3");
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 1), 1);  // the wrap is already prepared
  Rounds(3);
  EXPECT_EQ(Played(), Range(0, 49) + Range(0, 49) + Range(1000, 1027));
}

TEST_F(MusicStreamTest, SwitchMarkerChangesAtTheNextMarkerOrTheFirstOfTheNextPass) {
  Open();
  Start("a.mp3");
  // At 32 with 32..63 prepared: the first marker from 64 on.
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 3), 1);
  EXPECT_EQ(m_Sound->Music().switchPosition, 120);
  Rounds(3);
  EXPECT_EQ(Played(), Range(0, 119) + Range(1000, 1007));

  Open();
  Start("a.mp3");
  Rounds(3);  // position 128: past the last marker within reach
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 3), 1);
  EXPECT_EQ(m_Sound->Music().switchPosition, 50);
  Rounds(4);
  const std::vector<int> played = Played();
  EXPECT_EQ(played, Range(0, 199) + Range(0, 49) + Range(1000, 1000 + int(played.size()) - 251));
}

TEST_F(MusicStreamTest, ImmediateChangeStartsWithTheNextPreparedBuffer) {
  Open();
  Start("a.mp3");
  Rounds(1);
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 4), 1);
  Rounds(2);
  EXPECT_EQ(Played(), Range(0, 95) + Range(1000, 1031));
}

TEST_F(MusicStreamTest, ChangeInsideABufferLeavesThatBufferInTheOldFormat) {
  Track("mono.mp3", FakeTrack(1000, 2000, 1));
  Open();
  Start("a.mp3");
  ASSERT_EQ(m_Sound->PlayMusicStream("mono.mp3", 3), 1);  // at 120, inside the buffer 96..127
  Rounds(4);
  // Each buffer read in the format the mixer was given for it.
  std::vector<int> heard;
  for (size_t i = 1; i < Output().loaded.size(); ++i) {
    ASSERT_EQ(Output().loadedFormat[i][2], 16);
    heard = heard + FramesOf(Output().loaded[i], Output().loadedFormat[i][1]);
  }
  EXPECT_EQ(heard, Range(0, 119) + std::vector<int>(8, 0) + Range(2000, 2063));
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "mono.mp3");
}

TEST_F(MusicStreamTest, FadeOutChangeWaitsForSilenceThenRestoresAfterFourSeconds) {
  Open();
  Start("a.mp3");
  EXPECT_EQ(Output().volume, 127);
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 2), 1);
  int rounds = 0, last = 127;
  while (m_Sound->GetMusicStreamName() != "b.mp3" && rounds < 200) {
    Rounds(1);
    ++rounds;
    EXPECT_LE(Output().volume, last);
    last = Output().volume;
  }
  EXPECT_NEAR(rounds, 97, 1);  // 9.6 s at the round's pace
  EXPECT_EQ(Output().volume, 0);
  // The new track starts at the start of a buffer, in silence, then comes
  // back at full volume 4 s later.
  Rounds(1);
  EXPECT_EQ(FramesOf(Output().loaded.back()), Range(1000, 1000 + kN - 1));
  EXPECT_EQ(Output().volume, 0);
  g_Clock += 4000;
  Rounds(1);
  EXPECT_EQ(Output().volume, 127);
}

TEST_F(MusicStreamTest, RequestForThePlayingTrackCancelsTheFadeAndFadesBackIn) {
  Open();
  Start("a.mp3");
  m_Sound->PlayMusicStream("b.mp3", 2);
  Rounds(10);
  EXPECT_LT(Output().volume, 127);
  m_Sound->PlayMusicStream("a.mp3", 1);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 1);
  EXPECT_EQ(m_Sound->Music().fader.mode, 1);
  Rounds(12);
  EXPECT_EQ(Output().volume, 127);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "a.mp3");
  // A pending change of the same name and a larger type is kept.
  m_Sound->PlayMusicStream("b.mp3", 4);
  m_Sound->PlayMusicStream("b.mp3", 1);
  EXPECT_EQ(m_Sound->Music().pendingType, 4);
}

// A track that is missing, or there but not playable (a pipe, which must not
// hang the stream, a folder, not a track, or one without a frame of sound),
// is silence; the main thread's next segment names one that is there on the
// console, at the default filter.
TEST_F(MusicStreamTest, MissingOrBrokenTrackAndStopGiveSilence) {
  Track("empty.mp3", FakeTrack(0));
  ASSERT_EQ(mkfifo((m_Dir / "pipe.mp3").c_str(), 0644), 0);
  ASSERT_TRUE(std::filesystem::create_directory(m_Dir / "folder.mp3"));
  Open();
  const struct {
    const char* name;
    int32_t state;      // after the change: a track without sound loops its silence
    const char* named;  // null: nothing is said
  } cases[] = {{"none.mp3", 0, nullptr},
               {"broken.mp3", 0, "broken.mp3\" is no MP3 track the decoder can play"},
               {"pipe.mp3", 0, "pipe.mp3\" cannot be read ("},
               {"folder.mp3", 0, "folder.mp3\" is a folder, not a track"},
               {"empty.mp3", 1, "empty.mp3\" holds no sound the decoder can read"}};
  for (const auto& c : cases) {
    m_Sound->PlayMusicStream(c.name, 4);
    Rounds(2);
    EXPECT_EQ(m_Sound->GetMusicStreamState(), c.state) << c.name;
    CString logged;
    const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
    m_Sound->Segment();
    m_Sound->Segment();
    SetConsolePrintSink(previous);
    if (!c.named) {
      EXPECT_EQ(m_Sound->GetMusicStreamName(), "");
      EXPECT_EQ(logged, "") << c.name;
      continue;
    }
    EXPECT_EQ(logged.rfind("Music track \"", 0), 0u) << logged;
    EXPECT_NE(logged.find(c.named), CString::npos) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << "said once: " << logged;
  }
  m_Sound->StopMusicStream(4);
  // Two buffers each, less the first, all of them silent.
  EXPECT_EQ(Played(), std::vector<int>((2 * std::size(cases) - 1) * kN, 0));
  Start("a.mp3");
  EXPECT_EQ(m_Sound->StopMusicStream(4), 0);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "");
  EXPECT_NE(m_Sound->Music().fader.restoreTime, 0u);
  const size_t before = Output().loaded.size();
  Rounds(2);
  EXPECT_EQ(FramesOf(Output().loaded[before + 1]), std::vector<int>(kN, 0));
  // A stop at the end falls silent when the track runs out.
  Start("short.mp3");
  m_Sound->StopMusicStream(1);
  Rounds(3);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
}

// Playing a track once is a change at once and a stop at its end; the end is
// asked for by the round that makes the change, so the call needs no round.
TEST_F(MusicStreamTest, PlayOnceAsksForTheEndInTheRoundThatStartsTheTrack) {
  Open();
  ASSERT_EQ(m_Sound->PlayMusicStreamOnce("short.mp3"), 1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "short.mp3");
  EXPECT_EQ(m_Sound->Music().pendingType, 4);
  Rounds(1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "short.mp3");
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 2);
  EXPECT_EQ(m_Sound->Music().pendingName, "");
  EXPECT_EQ(m_Sound->Music().pendingType, 1);
  Rounds(3);
  EXPECT_EQ(Played(), Range(0, 49) + std::vector<int>(3 * kN - 50, 0));
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);

  // The track already playing: the end is asked for at once.
  Start("b.mp3");
  ASSERT_EQ(m_Sound->PlayMusicStreamOnce("b.mp3"), 1);
  EXPECT_EQ(m_Sound->Music().pendingName, "");
  EXPECT_EQ(m_Sound->Music().pendingType, 1);
  // Two in a row: the second waits for the first's change.
  m_Sound->PlayMusicStreamOnce("a.mp3");
  m_Sound->PlayMusicStreamOnce("short.mp3");
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "short.mp3");
  Rounds(1);
  EXPECT_EQ(m_Sound->Music().pendingName, "short.mp3");
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "short.mp3");
  Rounds(1);
  EXPECT_EQ(m_Sound->Music().currentName, "short.mp3");
  EXPECT_EQ(m_Sound->Music().pendingName, "");
  EXPECT_EQ(m_Sound->Music().pendingType, 1);
}

TEST_F(MusicStreamTest, RequestsMadeBeforeAPlayOnceChangeRunAfterIt) {
  Open();
  m_Sound->PlayMusicStreamOnce("a.mp3");
  ASSERT_EQ(m_Sound->PlayMusicStream("b.mp3", 3), 1);
  EXPECT_EQ(m_Sound->Music().pendingName, "a.mp3");
  Rounds(1);
  // a.mp3 started, its end was asked for, then b.mp3 at a's next marker.
  EXPECT_EQ(m_Sound->Music().pendingName, "b.mp3");
  EXPECT_EQ(m_Sound->Music().switchPosition, 50);
  Rounds(3);
  EXPECT_EQ(Played(), Range(0, 49) + Range(1000, 1045));

  // A stop at once drops the track and what waits behind it.
  Open();
  m_Sound->PlayMusicStreamOnce("a.mp3");
  m_Sound->PlayMusicStream("b.mp3", 4);
  EXPECT_EQ(m_Sound->StopMusicStream(4), 0);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "");
  Rounds(3);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
  EXPECT_EQ(Played(), std::vector<int>(2 * kN, 0));

  // A change no round makes in time is given up: the end asked for then
  // replaces it, as after a bounded wait.
  Open();
  m_Sound->PlayMusicStreamOnce("a.mp3");
  g_Clock += kStreamWaitMs - 1;
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "a.mp3");
  g_Clock += 1;
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "");
  EXPECT_EQ(m_Sound->Music().pendingName, "");
  EXPECT_EQ(m_Sound->Music().pendingType, 1);
  Rounds(2);
  EXPECT_EQ(m_Sound->GetMusicStreamState(), 0);
}

TEST_F(MusicStreamTest, VolumeAndFadesGoThroughTheFader) {
  Open();
  EXPECT_EQ(m_Sound->SetStreamVolume(150), 100);
  EXPECT_EQ(m_Sound->SetStreamVolume(50), 50);
  EXPECT_EQ(Output().volume, 64);
  MusicFadeOut(m_Sound.get());
  Rounds(48);
  EXPECT_EQ(Output().volume, 32);
  MusicFadeIn(m_Sound.get());
  Rounds(48);
  EXPECT_EQ(Output().volume, 64);
}

TEST_F(MusicStreamTest, StreamFolderChangesWaitForTheStreamRound) {
  Open();
  ASSERT_EQ(m_Sound->PlayMusicStream("a.mp3", 4), 1);
  // The round stops inside the track's opening until the test lets it go.
  std::promise<void> entered, go;
  std::shared_future<void> goSignal = go.get_future().share();
  m_Decoder->onOpen = [&] {
    entered.set_value();
    goSignal.wait();
  };
  std::thread round([&] { Rounds(1); });
  entered.get_future().wait();
  std::atomic<bool> changed{false};
  std::thread change([&] {
    m_Sound->SetStreamFolder(m_Dir.GetPath().c_str(), (m_Dir / "streamsn.reg").c_str());
    changed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(changed.load()) << "the folder changed under a running stream round";
  go.set_value();
  round.join();
  change.join();
  EXPECT_TRUE(changed.load());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "a.mp3");
}

TEST_F(MusicStreamTest, StreamThreadStartsAndStops) {
  plat::SetTickSource(nullptr);
  Open(1);
  ASSERT_TRUE(m_Sound->StreamThreadRunning());
  ASSERT_EQ(m_Sound->PlayMusicStream("a.mp3", 4), 1);
  EXPECT_TRUE(m_Sound->WaitStreamChange());
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "a.mp3");
  m_Sound->Destroy();
  EXPECT_FALSE(m_Sound->StreamThreadRunning());
}

TEST_F(MusicStreamTest, WaitOnAStalledStreamIsBounded) {
  plat::SetTickSource(nullptr);
  Open(1);
  m_Mixer->autoFree = false;  // the mixer never frees a half: no change ever happens
  ASSERT_EQ(m_Sound->PlayMusicStream("a.mp3", 4), 1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_Sound->WaitStreamChange());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_GE(ms.count(), int(kStreamWaitMs) - 5);
  // Bounded: it ends, however late a loaded machine wakes it.
  EXPECT_LT(ms.count(), int(60 * kStreamWaitMs));
}

}  // namespace
