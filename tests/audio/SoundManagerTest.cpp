/*
 * Runs CSoundManager against a fake mixer, a fake music decoder and a fake clock, so nothing
 * depends on audio hardware or real time. The tests play the part of the hardware: they mark a
 * voice as ended or move the clock, call Segment, and then compare the manager's channels with
 * what the mixer voices recorded. A sound is followed by its handle, which leads to a channel,
 * whose sample number is the index of the mixer voice. A looping sound without a channel has a
 * handle too, but waits in the pending list.
 */
#include "audio/SoundManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "foundation/Isaac.h"
#include "platform/AudioDecode.h"
#include "platform/TempFolder.h"
#include "platform/Time.h"
#include "tests/audio/SoundTestUtil.h"
#include "tools/ResWriter.h"

namespace {

// Milliseconds as the manager sees them. Time stands still until a test adds to it, so ages and
// intervals come out exact.
std::atomic<uint32_t> g_Now{1000};
uint32_t FakeNow() { return g_Now.load(); }

// A 16-bit mono WAV image of `frames` frames at 22050 Hz.
std::vector<uint8_t> Wav(size_t frames) {
  // Two bytes a frame: Wav(1000) holds 2000 bytes of samples, which matters where the cache budget
  // is tested.
  std::vector<int16_t> s(frames, 100);
  return plat::MakeWavImage(s.data(), frames, 1, 22050, 16);
}

// The manager owns the mixer; the fixture keeps a plain pointer to it, valid until m_Sound is
// reset or replaced.
class SoundTest : public ::testing::Test {
 protected:
  // The clock and the random state are set before the manager exists, so each test starts from the
  // same time and the same random sequence.
  void SetUp() override {
    g_Now = 1000;
    plat::SetTickSource(&FakeNow);
    uint32_t seed[256] = {};
    IsaacSeed(g_IsaacState, seed);
    CResWriter res;
    // The two Wav calls make separate temporaries of equal size, and both live until Add returns.
    res.Add("a.wav", Wav(1000).data(), Wav(1000).size());
    res.Add("b.wav", Wav(2000).data(), Wav(2000).size());
    // The fake DecodeMp3 accepts any bytes, so plain text will do as a track.
    res.Add("m.mp3", "not really an mp3");
    ASSERT_TRUE(res.WriteFile(m_Dir / "sfx.res"));
    Make();
  }
  void TearDown() override {
    // The manager goes first, while the fake clock is still installed; m_Mixer dangles from here
    // on.
    m_Sound.reset();
    plat::SetTickSource(nullptr);
  }
  // Replaces the current manager. With openResult 0 the fake refuses to open its output, Open
  // fails, and the result is a closed manager with no archive.
  void Make(int openResult = 1) {
    auto mixer = std::make_unique<CFakeSoundMixer>();
    // Taken before the move below, which leaves mixer empty.
    m_Mixer = mixer.get();
    m_Mixer->openResult = openResult;
    m_Sound = std::make_unique<CSoundManager>(std::move(mixer), std::make_unique<CFakeMusicDecoder>());
    // Switched off before Open so that the tests have the fake to themselves; most of its fields
    // are plain and not guarded against a second thread.
    m_Sound->SetStreamThreadEnabled(0);
    if (m_Sound->Open(nullptr, 1, -1, 44100, 16)) ASSERT_EQ(m_Sound->AddArchive((m_Dir / "sfx.res").c_str()), 1);
  }
  // Null when the handle has no channel, because the sound is pending, displaced or finished. The
  // playing flag is tested as well, so a handle left in a stopped channel does not match.
  const SSoundChannel* ChannelOf(int32_t handle) {
    for (int i = 0; i < kSoundChannels; ++i)
      if (m_Sound->Channel(i).playing && m_Sound->Channel(i).handle == handle) return &m_Sound->Channel(i);
    return nullptr;
  }
  // The handle must be on a channel: a null from ChannelOf is dereferenced here.
  SFakeVoice& VoiceOf(int32_t handle) { return m_Mixer->voices[ChannelOf(handle)->sample]; }
  // The listener faces +x unless told otherwise, so points along y lie straight to the side.
  void Listener(float x, float y, float z, float dx = 1, float dy = 0) {
    const float p[3] = {x, y, z}, d[3] = {dx, dy, 0};
    m_Sound->SetListener(p, d);
  }

  // Declared before m_Sound and so destroyed after it: the folder outlasts the manager that has an
  // archive open in it.
  plat::TempFolder m_Dir{"sound"};
  CFakeSoundMixer* m_Mixer = nullptr;
  std::unique_ptr<CSoundManager> m_Sound;
};

TEST_F(SoundTest, VolumeFollowsHeightAndGroupAndPanFollowsTheStereoSetting) {
  // Group 0 scales by the effects volume and group 1 by the speech volume. With fade set, height
  // gives full volume at 30, half at 50 and none from 70 up. Half of 127 is 63.5, expected as 64;
  // speech at 40 gives 50.8, expected as 51.
  struct {
    int fade, group, volume;
    float height;
    int sfx, speech, want;
  } cases[] = {
      {1, 0, 100, 30, 100, 100, 127}, {1, 0, 100, 50, 100, 100, 64},  {1, 0, 100, 70, 100, 100, 0},
      {1, 0, 100, 90, 100, 100, 0},   {0, 0, 100, 90, 100, 100, 127}, {0, 0, 50, 0, 100, 100, 64},
      {0, 1, 100, 0, 100, 40, 51},    {0, 0, 100, 0, 40, 100, 51},    {0, 0, 0, 0, 100, 100, 0},
  };
  for (const auto& c : cases) {
    m_Sound->SetSfxVolume(c.sfx);
    m_Sound->SetSpeechVolume(c.speech);
    EXPECT_EQ(m_Sound->ComputeVolume(c.fade, c.group, c.volume, c.height), c.want)
        << c.fade << " " << c.group << " " << c.volume << " " << c.height;
  }
  // Settings above 100 are clamped.
  m_Sound->SetSfxVolume(150);
  EXPECT_EQ(m_Sound->GetSfxVolume(), 100);
  // Pan runs from -100 to 100 and the mixer's from 127 down to 0, so the direction is turned
  // round. The middle, 63.5, is cut to 63 here, not rounded up as volumes are.
  EXPECT_EQ(m_Sound->MixerPan(100), 0);
  EXPECT_EQ(m_Sound->MixerPan(-100), 127);
  EXPECT_EQ(m_Sound->MixerPan(0), 63);
  // Reverse stereo swaps the two ends.
  m_Sound->SetReverseStereo(1);
  EXPECT_EQ(m_Sound->MixerPan(100), 127);
  EXPECT_EQ(m_Sound->MixerPan(-100), 0);
}

TEST_F(SoundTest, FlatSoundsStartWithTheirVolumePanAndReverb) {
  m_Sound->SetReverb(0.3f, 1.0f, 3.0f);
  // After the name come priority, volume, pan, the loop flag and the height fade flag; the last
  // argument asks for the sample to be decoded.
  const int32_t h = m_Sound->PlaySound("a.wav", 5, 50, 100, 0, 0, 0, 0);
  ASSERT_GE(h, 0);
  SFakeVoice& v = VoiceOf(h);
  EXPECT_EQ(v.volume, 64);
  EXPECT_EQ(v.pan, 0);
  EXPECT_EQ(v.started, 1);
  // A loop count of 1 plays once; 0 repeats without end.
  EXPECT_EQ(v.loopCount, 1);
  EXPECT_FLOAT_EQ(v.reverb[0], 0.3f);
  EXPECT_NEAR(ChannelOf(h)->duration, 1000 / 22050.0, 1e-6);
  // Volume 0 without loop does not start; a missing sample fails.
  EXPECT_EQ(m_Sound->PlaySound("a.wav", 5, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(m_Sound->PlaySound("none.wav", 5, 50, 0, 0, 0, 0, 0), -1);
  // Height fade brings a flat sound to 0 but it still starts.
  Listener(0, 0, 80);
  // At height 80 the computed volume is 0, but the requested 50 is what decides whether a flat
  // sound starts.
  const int32_t faded = m_Sound->PlaySound("a.wav", 5, 50, 0, 0, 1, 0, 0);
  ASSERT_GE(faded, 0);
  EXPECT_EQ(VoiceOf(faded).volume, 0);
  // An unknown handle is answered with 0.
  EXPECT_EQ(m_Sound->SetSoundVolume(12345, 50, 0), 0);
}

TEST_F(SoundTest, PositionedSoundsFallOffWithDistanceAndPanToTheSide) {
  Listener(0, 0, 0);
  const float p[3] = {0, 5, 0};
  // Near is 10 and far is 30; the flag after them makes the sound loop.
  const int32_t h = m_Sound->PlaySound3D("a.wav", 5, p, 10, 30, 1, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ChannelOf(h)->volume, 127);  // inside near
  EXPECT_EQ(ChannelOf(h)->pan, -100);    // straight to the side
  const float at20[3] = {20, 0, 0};
  // Distance 20 leaves (30 - 20) / (30 - 10) = 0.5 of the volume, and 127 * 0.5 becomes 64.
  m_Sound->SetSoundPosition(h, at20, 10, 30);
  EXPECT_EQ(ChannelOf(h)->volume, 64);  // half way: 50 of 100
  EXPECT_EQ(ChannelOf(h)->pan, 0);      // ahead
  const float atFar[3] = {0, -30, 0};
  m_Sound->SetSoundPosition(h, atFar, 10, 30);
  EXPECT_EQ(ChannelOf(h)->volume, 0);
  EXPECT_EQ(ChannelOf(h)->pan, 100);  // exactly at far: a fresh pan
  const float beyond[3] = {0, 31, 0};
  // This point is on the opposite side from the last one, so a freshly computed pan would be -100.
  // Finding 100 shows that the old pan was kept.
  m_Sound->SetSoundPosition(h, beyond, 10, 30);
  EXPECT_EQ(ChannelOf(h)->volume, 0);
  EXPECT_EQ(ChannelOf(h)->pan, 100);  // beyond far: the pan stays
  // Far not beyond near: full inside near, silent outside, no division.
  const float in[3] = {3, 0, 0}, out[3] = {12, 0, 0};
  // Near equals far, so the falloff formula would divide by 10 - 10.
  m_Sound->SetSoundPosition(h, in, 10, 10);
  EXPECT_EQ(ChannelOf(h)->volume, 127);
  m_Sound->SetSoundPosition(h, out, 10, 5);
  EXPECT_EQ(ChannelOf(h)->volume, 0);
  // A point that is not a number is silent whatever the range.
  const float nan[3] = {std::nanf(""), 0, 0};
  // Comparisons with a NaN are false, so a distance check can let it slip past both the near and
  // the far test; the result still has to be 0.
  m_Sound->SetSoundPosition(h, nan, 10, 30);
  EXPECT_EQ(ChannelOf(h)->volume, 0);
  m_Sound->SetSoundPosition(h, nan, 10, 10);
  EXPECT_EQ(ChannelOf(h)->volume, 0);
  // So is an infinite point within an infinite range.
  const float inf[3] = {std::numeric_limits<float>::infinity(), 0, 0};
  // Here the falloff would be infinity minus infinity, which is again not a number.
  m_Sound->SetSoundPosition(h, inf, 1, std::numeric_limits<float>::infinity());
  EXPECT_EQ(ChannelOf(h)->volume, 0);
  // A positioned sound out of range that does not loop is not started.
  EXPECT_EQ(m_Sound->PlaySound3D("a.wav", 5, beyond, 10, 30, 0, 0), -1);
  // Height fades every positioned sound.
  m_Sound->SetSoundPosition(h, in, 10, 30);
  // The height fade reaches a playing channel straight from SetListener, with no Segment in
  // between. The sound was back at full volume, so height 50 halves it to 64.
  Listener(0, 0, 50);
  EXPECT_EQ(ChannelOf(h)->volume, 64);
}

TEST_F(SoundTest, SixteenthLoopBecomesPendingAndResumesWhenAChannelFrees) {
  std::vector<int32_t> handles;
  // Fills the channels with loops of equal priority, so that the next sound finds none free and
  // none it may displace.
  for (int i = 0; i < kSoundChannels; ++i) handles.push_back(m_Sound->PlaySound("a.wav", 3, 80, 0, 1, 0, 0, 0));
  EXPECT_EQ(VoiceOf(handles[0]).loopCount, 0);
  // The loop gets a valid handle although no channel is free.
  const int32_t extra = m_Sound->PlaySound("b.wav", 3, 80, 0, 1, 0, 0, 0);
  ASSERT_GE(extra, 0);
  EXPECT_EQ(ChannelOf(extra), nullptr);
  ASSERT_NE(m_Sound->FindPending(extra), nullptr);
  EXPECT_TRUE(m_Sound->IsPlaying(extra)) << "a sound waiting for a channel still plays";
  // A pending sound takes changes too. Giving it a position turns it from flat into positioned,
  // which shows in the flat field once it has a channel.
  EXPECT_EQ(m_Sound->SetSoundVolume(extra, 20, 10), 1);
  const float p[3] = {1, 1, 0};
  EXPECT_EQ(m_Sound->SetSoundPosition(extra, p, 10, 20), 1);
  // Equal priority does not displace; a non-looping sound gets nothing.
  EXPECT_EQ(m_Sound->PlaySound("a.wav", 3, 80, 0, 0, 0, 0, 0), -1);
  // A channel frees: the pending loop takes it under its own handle.
  const int sample = ChannelOf(handles[4])->sample;
  m_Mixer->voices[sample].ended = true;
  // Segment notices the ended voice, frees its channel and hands it to the pending loop in the
  // same call.
  m_Sound->Segment();
  ASSERT_NE(ChannelOf(extra), nullptr);
  EXPECT_EQ(ChannelOf(extra)->sample, sample);
  EXPECT_EQ(ChannelOf(extra)->name, "b.wav");
  EXPECT_EQ(ChannelOf(extra)->flat, 0);
  EXPECT_EQ(m_Sound->PendingCount(), 0u);
  // StopSound returns -1, the value that stands for no handle, so a caller can store the result
  // over the old handle.
  EXPECT_EQ(m_Sound->StopSound(extra), -1);
  EXPECT_EQ(ChannelOf(extra), nullptr);
  EXPECT_FALSE(m_Sound->IsPlaying(extra));
}

TEST_F(SoundTest, HigherPriorityDisplacesTheLowestAndTheLoopResumesFromItsPosition) {
  std::vector<int32_t> handles;
  // Channels 7 and 9 share the lowest priority, 1, against 5 for the rest, and of these two 7
  // loops and 9 does not.
  for (int i = 0; i < kSoundChannels; ++i)
    handles.push_back(m_Sound->PlaySound("a.wav", i == 7 || i == 9 ? 1 : 5, 80, 0, i == 7, 0, 0, 0));
  // Read now, because the handle loses its channel once it is displaced.
  const int sample7 = ChannelOf(handles[7])->sample;
  // Stands for how far the loop has played; the manager must read it before it gives the voice
  // away.
  m_Mixer->voices[sample7].position = 1234;
  // The first of the two lowest (channel 7, looping) is displaced and kept.
  const int32_t loud = m_Sound->PlaySound("b.wav", 6, 80, 0, 0, 0, 0, 0);
  ASSERT_GE(loud, 0);
  EXPECT_EQ(ChannelOf(loud)->sample, sample7);
  SPendingSound* kept = m_Sound->FindPending(handles[7]);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->resumePosition, 1234);
  // Channel 9 (not looping) is displaced and simply gone.
  const int32_t second = m_Sound->PlaySound("b.wav", 6, 80, 0, 0, 0, 0, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(m_Sound->FindPending(handles[9]), nullptr);
  EXPECT_EQ(ChannelOf(handles[9]), nullptr);
  // When the loud sound ends, the loop comes back at its saved position.
  m_Mixer->voices[sample7].ended = true;
  m_Sound->Segment();
  ASSERT_NE(ChannelOf(handles[7]), nullptr);
  SFakeVoice& v = VoiceOf(handles[7]);
  // The fake's SetSampleFile puts the position back to 0, so this holds only if the saved position
  // is set after the sample.
  EXPECT_EQ(v.position, 1234);
  EXPECT_EQ(v.loopCount, 0);
  // The voice had been started for two sounds before this one; a count of 1 shows it was
  // initialised again.
  EXPECT_EQ(v.started, 1);
}

TEST_F(SoundTest, FinishedChannelsEndAndStopAllResetsHandles) {
  const int32_t h = m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0);
  EXPECT_NE(m_Sound->FindChannel(h), nullptr);
  VoiceOf(h).ended = true;
  // FindChannel itself asks the mixer whether the sample has ended, so a finished sound is gone
  // without waiting for Segment.
  EXPECT_EQ(m_Sound->FindChannel(h), nullptr);  // ended on the spot
  EXPECT_FALSE(m_Sound->IsPlaying(h));
  // The channel gave up its use of the sample, but the entry stays cached.
  EXPECT_EQ(m_Sound->Cache().front().useCount, 0);
  m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0);
  m_Sound->PlaySound("a.wav", 5, 80, 0, 1, 0, 0, 0);
  m_Sound->StopAll(0);
  // StopAll starts the handle numbering again at 0, so handles kept from before it may name new
  // sounds.
  EXPECT_EQ(m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0), 0);
  m_Sound->PauseAll();
  EXPECT_TRUE(VoiceOf(0).paused);
  m_Sound->ResumeAll();
  EXPECT_FALSE(VoiceOf(0).paused);
}

TEST_F(SoundTest, CacheReusesSamplesAndFreesOldOrOverBudgetEntriesNotInUse) {
  const int32_t a = m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0);
  // Saved before StopSound, since the fake clears the voice's file when a sample is ended.
  const void* image = VoiceOf(a).file;
  m_Sound->StopSound(a);
  const int32_t again = m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0);
  // The same address means the cached image was used and nothing was loaded again.
  EXPECT_EQ(VoiceOf(again).file, image);
  EXPECT_EQ(m_Sound->CacheHits(), 1u);
  EXPECT_EQ(m_Sound->Cache().size(), 1u);
  m_Sound->StopSound(again);
  CResWriter big;
  const std::vector<uint8_t> bigImage = Wav(1500000);  // ~3 MB each
  for (const char* name : {"big1.wav", "big2.wav", "big3.wav"}) big.Add(name, bigImage.data(), bigImage.size());
  ASSERT_TRUE(big.WriteFile(m_Dir / "big.res"));
  ASSERT_EQ(m_Sound->AddArchive((m_Dir / "big.res").c_str()), 1);
  // Three large samples: the third would pass 8 MiB, so the least recently
  // used unused one goes; one in use is never freed.
  const int32_t big1 = m_Sound->PlaySound("big1.wav", 5, 80, 0, 0, 0, 0, 0);
  // Two large samples take about 6,000,000 bytes, which fits in 8 MiB (8,388,608); a third would
  // make 9,000,000.
  m_Sound->PlaySound("big2.wav", 5, 80, 0, 0, 0, 0, 0);
  m_Sound->StopAll(0);
  (void)big1;
  // Playing big1 again both protects it and makes it the most recently used.
  const int32_t keep = m_Sound->PlaySound("big1.wav", 5, 80, 0, 0, 0, 0, 0);  // big1 in use again
  // a.wav is the oldest but frees only about 2 KB, so big2.wav has to go as well.
  m_Sound->PlaySound("big3.wav", 5, 80, 0, 0, 0, 0, 0);
  std::vector<std::string> names;
  // The cache is listed with the most recently used first.
  for (const SSoundLRU& e : m_Sound->Cache()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"big3.wav", "big1.wav"})) << "a.wav and big2.wav freed";
  EXPECT_LE(m_Sound->CacheBytes(), kSoundCacheBudget);
  m_Sound->StopAll(0);
  (void)keep;
  // Entries unused for 60 s go before the next sample even within budget.
  m_Sound->StopAll(0);
  m_Sound->PlaySound("b.wav", 5, 80, 0, 0, 0, 0, 0);
  m_Sound->StopAll(0);
  // Exactly 60000 ms already counts as too old.
  g_Now += 60000;
  m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0);
  names.clear();
  for (const SSoundLRU& e : m_Sound->Cache()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav"}));
}

TEST_F(SoundTest, DecodedSamplesGoLastAndFreeingOneKeepsTheIndexOfANewerCopy) {
  // The final 1 asks for decoding. Such a request decodes afresh even when a copy is cached, so
  // the next one leaves two entries under one name.
  const int32_t first = m_Sound->PlaySound("m.mp3", 5, 80, 0, 0, 0, 0, 1);
  ASSERT_GE(first, 0);
  m_Sound->StopSound(first);
  const int32_t second = m_Sound->PlaySound("m.mp3", 5, 80, 0, 1, 0, 0, 1);  // stays in use
  ASSERT_GE(second, 0);
  EXPECT_EQ(m_Mixer->decodes, 2);
  EXPECT_EQ(m_Sound->Cache().size(), 2u);
  // The newer copy was also put at the back, behind the unused first one.
  EXPECT_EQ(m_Sound->Cache().back().useCount, 1);
  g_Now += 60000;
  m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0);  // frees the old decoded copy only
  EXPECT_EQ(m_Sound->Cache().size(), 2u);
  const uint32_t hits = m_Sound->CacheHits();
  // Without the decode flag the sample is looked up by name. Had freeing the old copy removed the
  // name from the index, this would not be a hit.
  EXPECT_GE(m_Sound->PlaySound("m.mp3", 5, 80, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(m_Sound->CacheHits(), hits + 1) << "the newer copy is still found by name";
  m_Mixer->decodeResult = 0;
  // A failed decode fails the play, although a decoded copy is cached.
  EXPECT_EQ(m_Sound->PlaySound("m.mp3", 5, 80, 0, 0, 0, 0, 1), -1);
}

TEST_F(SoundTest, AmbientSlotsFireOnTheirIntervalsScaledByDistance) {
  CStringArray names{"a.wav"};
  const float at[3] = {0, 0, 0};
  Listener(0, 0, 0);
  // Equal shortest and longest intervals leave nothing to chance: the slot is due once every 1000
  // ms.
  const int slot = m_Sound->AddAmbientSlot(names, at, 10, 50, 1000, 1000);
  ASSERT_EQ(slot, 0);
  // Moves the clock in steps of 100 ms with a Segment after each, and returns the times at which
  // the mixer started a sample.
  auto run = [&](uint32_t ms) {
    std::vector<uint32_t> fired;
    for (uint32_t t = 0; t < ms; t += 100) {
      g_Now += 100;
      const int starts = m_Mixer->totalStarts;
      m_Sound->Segment();
      if (m_Mixer->totalStarts != starts) fired.push_back(g_Now.load());
    }
    return fired;
  };
  // The clock began at 1000, so the first sound comes after a whole interval and not at once.
  EXPECT_EQ(run(3000), (std::vector<uint32_t>{2000, 3000, 4000}));
  // At 30 of 10..50 the intervals double.
  m_Sound->StopAll(0);
  const float mid[3] = {30, 0, 0};
  m_Sound->SetAmbientSlot(slot, mid, 10, 50, 1000, 1000);
  // 30 is half way from 10 to 50, so the interval becomes 2000 ms and four seconds hold two
  // starts.
  EXPECT_EQ(run(4000).size(), 2u);
  // Beyond far: silent.
  const float far[3] = {60, 0, 0};
  m_Sound->SetAmbientSlot(slot, far, 10, 50, 1000, 1000);
  EXPECT_TRUE(run(3000).empty());
  // A slot without names is refused and uses up no place.
  EXPECT_EQ(m_Sound->AddAmbientSlot(CStringArray{}, at, 1, 2, 0, 0), -1);
  // Slot 0 is still taken, so the numbering goes on from 1 until the table is full.
  for (int i = 1; i < kAmbientSlots; ++i) EXPECT_EQ(m_Sound->AddAmbientSlot(names, at, 1, 2, 0, 0), i);
  EXPECT_EQ(m_Sound->AddAmbientSlot(names, at, 1, 2, 0, 0), -1);
  m_Sound->RemoveAmbientSlot(3);
  // The freed place is the one given out again.
  EXPECT_EQ(m_Sound->AddAmbientSlot(names, at, 1, 2, 0, 0), 3);
}

// Picks the first name, then the second with the loop flag added to its index; a looping choice
// keeps the stream on that sound.
int32_t OnceThenSecondLooping(int32_t, int32_t chosen) { return chosen == 0 ? 0 : (1 | kStreamSelectLoop); }

TEST_F(SoundTest, StreamSlotsPlayInTurnAndRefuseStaleHandles) {
  Listener(0, 0, 0);
  const float at[3] = {1, 0, 0};
  const int32_t slot = m_Sound->PlayStream(CStringArray{"a.wav", "b.wav"}, 4, at, 10, 20, 0, 3, nullptr);
  // The handle is the slot index plus 256 times a number that grows with each use of the slot,
  // which is how an old handle is told from a new one.
  ASSERT_EQ(slot, 0 + 1 * 256);
  std::vector<std::string> played;
  // Five rounds allow for more than the three sounds asked for, so a stream that ran on too long
  // would show up in the list.
  for (int round = 0; round < 5; ++round) {
    const SSoundStreamSlot& s = m_Sound->StreamSlot(0);
    if (!s.active) break;
    const SSoundChannel* ch = ChannelOf(s.current);
    ASSERT_NE(ch, nullptr);
    played.push_back(ch->name);
    m_Mixer->voices[ch->sample].ended = true;
    m_Sound->Segment();
  }
  // The third sound wraps round to the first name.
  EXPECT_EQ(played, (std::vector<std::string>{"a.wav", "b.wav", "a.wav"}));
  EXPECT_EQ(m_Sound->StreamSlot(0).handle, -1);
  EXPECT_EQ(m_Sound->SetStreamSlotPosition(slot, at), 0);  // stale
  const int32_t reused =
      m_Sound->PlayStream(CStringArray{"a.wav", "b.wav"}, 4, at, 10, 20, 0, 0, OnceThenSecondLooping);
  EXPECT_EQ(reused, 0 + 2 * 256);
  // 256 and 512 name the same slot 0; the use number alone makes the old handle stale.
  EXPECT_EQ(m_Sound->SetStreamSlotPosition(slot, at), 0);
  // The use number is right but the slot byte is 255, and that is refused too.
  EXPECT_EQ(m_Sound->SetStreamSlotPosition(reused | 0xFF, at), 0);
  // With a selector the count is the number of sounds chosen so far.
  EXPECT_EQ(m_Sound->SetStreamSlot(reused, at, 5, 30, 1), 1);
  // New distances reach the channel that is already playing.
  EXPECT_EQ(ChannelOf(m_Sound->StreamSlot(0).current)->farDist, 30);
  m_Mixer->voices[ChannelOf(m_Sound->StreamSlot(0).current)->sample].ended = true;
  m_Sound->Segment();
  const SSoundChannel* looping = ChannelOf(m_Sound->StreamSlot(0).current);
  ASSERT_NE(looping, nullptr);
  EXPECT_EQ(looping->name, "b.wav");
  EXPECT_EQ(looping->looping, 1);
  EXPECT_EQ(m_Sound->StopStream(reused), -1);
  // The pointer still leads to the channel after the stop, so it can show that the channel was
  // silenced with its stream.
  EXPECT_EQ(looping->playing, 0);
  // Out of range at once: the slot is freed.
  const float far[3] = {100, 0, 0};
  // The point is 100 away with far at 20, so the first sound cannot start.
  EXPECT_EQ(m_Sound->PlayStream(CStringArray{"a.wav"}, 4, far, 10, 20, 0, 1, nullptr), -1);
  EXPECT_EQ(m_Sound->PlayStream(CStringArray{}, 4, at, 10, 20, 0, 1, nullptr), -1);
}

TEST_F(SoundTest, ClosedManagerAnswersAsClosed) {
  // Replaces the open manager from SetUp with one whose output failed to open.
  Make(0);
  EXPECT_EQ(m_Sound->IsOpened(), 0);
  EXPECT_EQ(m_Sound->PlaySound("a.wav", 5, 80, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(m_Sound->StopSound(0), -1);
  // The answer is 1 even when closed, so it does not tell whether music plays; no track name is
  // kept.
  EXPECT_EQ(m_Sound->PlayMusicStream("x.mp3", 4), 1);
  EXPECT_EQ(m_Sound->GetMusicStreamName(), "");
  m_Sound->Segment();
  // TearDown still deletes the manager afterwards, so Destroy has to leave it fit for its
  // destructor.
  m_Sound->Destroy();  // no thread was started: nothing to wait for
}

}  // namespace
