#include "platform/Audio.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform/AudioTestUtil.h"

using namespace audiotest;

namespace {

std::vector<uint8_t> Wav16(const std::vector<int16_t>& s, int channels, int rate) {
  return Riff({{"fmt ", Fmt(1, channels, rate, 2 * channels, 16)}, {"data", Pcm16(s)}});
}

std::vector<int16_t> Ramp(int frames, int start = 100, int step = 100) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i) s.push_back(int16_t(start + i * step));
  return s;
}

struct Mix {
  plat::AudioMixer mixer;
  std::vector<int16_t> Pull(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    mixer.MixFrames(out.data(), frames);
    return out;
  }
  // Attaches and starts; the image must outlive the voice's use.
  int Play(const std::vector<uint8_t>& img, int loops = 1) {
    const int v = mixer.AllocateVoice();
    EXPECT_GE(v, 0);
    EXPECT_EQ(mixer.AttachSampleFile(v, img.data(), img.size()), 1);
    mixer.SetLoopCount(v, loops);
    mixer.StartVoice(v);
    return v;
  }
};

}  // namespace

TEST(AudioMixerTest, PlaysPcmUnchangedAtFullVolumeThenEnds) {
  Mix m;
  const auto src = Ramp(50);
  const auto img = Wav16(src, 1, 44100);
  const int v = m.Play(img);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoicePlaying);
  const auto out = m.Pull(60);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(out[2 * size_t(i)], src[size_t(i)]) << i;
    ASSERT_EQ(out[2 * size_t(i) + 1], src[size_t(i)]) << i;
  }
  for (int i = 50; i < 60; ++i) ASSERT_EQ(out[2 * size_t(i)], 0) << i;
  EXPECT_TRUE(m.mixer.Ended(v));
  EXPECT_EQ(m.mixer.Status(v), plat::kVoiceDone);
  EXPECT_EQ(m.mixer.Position(v), 100);  // at the end of the data
  // Starting again plays from the start and clears the end flag.
  m.mixer.StartVoice(v);
  EXPECT_FALSE(m.mixer.Ended(v));
  EXPECT_EQ(m.Pull(1)[0], src[0]);
}

TEST(AudioMixerTest, SourceFormatsAndStereoChannels) {
  Mix m;
  // 8-bit unsigned: 128 is silence, 192 is +16384.
  const auto a = Riff({{"fmt ", Fmt(1, 2, 44100, 2, 8)}, {"data", {192, 64, 128, 255}}});
  const int va = m.Play(a);
  auto out = m.Pull(2);
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[1], -16384);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 127 << 8);
  m.mixer.ReleaseVoice(va);
  // 16-bit stereo keeps its sides apart; two voices add up and clip.
  const auto b = Wav16({1000, -2000, 30000, -30000}, 2, 44100);
  m.Play(b);
  m.Play(b);
  out = m.Pull(2);
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[1], -4000);
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[3], -32768);
}

TEST(AudioMixerTest, VolumeAndPanLaw) {
  const auto img = Wav16(std::vector<int16_t>(8, 16384), 1, 44100);
  struct Case {
    int volume, pan, left, right;
  };
  const Case cases[] = {
      {127, 64, 16384, 16384},                       // full, centre: unchanged
      {127, 0, 16384, 0},                            // hard left
      {127, 127, 0, 16384},                          // hard right
      {0, 64, 0, 0},                                 // silent
      {64, 64, 8257, 8257},                          // 64/127 of the level
      {127, 32, 16384, 8192},                        // half way left: the right side at half
      {127, 96, 8062, 16384},                        // the left side at 31/63
      {100, 0, 12900, 0},      {200, -5, 16384, 0},  // out-of-range values are clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << "/" << c.pan);
    Mix m;
    const int v = m.mixer.AllocateVoice();
    ASSERT_EQ(m.mixer.AttachSampleFile(v, img.data(), img.size()), 1);
    m.mixer.SetVolume(v, c.volume);
    m.mixer.SetPan(v, c.pan);
    m.mixer.StartVoice(v);
    const auto out = m.Pull(1);
    EXPECT_NEAR(out[0], c.left, 1);
    EXPECT_NEAR(out[1], c.right, 1);
  }
  // Volume and pan read back clamped; init restores the defaults.
  Mix m;
  const int v = m.mixer.AllocateVoice();
  m.mixer.SetVolume(v, 300);
  m.mixer.SetPan(v, -1);
  EXPECT_EQ(m.mixer.Volume(v), 127);
  EXPECT_EQ(m.mixer.Pan(v), 0);
  m.mixer.InitVoice(v);
  EXPECT_EQ(m.mixer.Pan(v), 64);
  EXPECT_EQ(m.mixer.LoopCount(v), 1);
}

TEST(AudioMixerTest, LoopCounts) {
  const auto src = Ramp(10);
  const auto img = Wav16(src, 1, 44100);
  for (int loops : {1, 2, 3}) {
    SCOPED_TRACE(loops);
    Mix m;
    const int v = m.Play(img, loops);
    const auto out = m.Pull(10 * loops + 5);
    for (int i = 0; i < 10 * loops; ++i) ASSERT_EQ(out[2 * size_t(i)], src[size_t(i % 10)]) << i;
    for (int i = 10 * loops; i < 10 * loops + 5; ++i) ASSERT_EQ(out[2 * size_t(i)], 0) << i;
    EXPECT_TRUE(m.mixer.Ended(v));
  }
  // 0 plays for ever, seamlessly.
  Mix m;
  const int v = m.Play(img, 0);
  for (int round = 0; round < 20; ++round) {
    const auto out = m.Pull(333);
    for (int i = 0; i < 333; ++i)
      ASSERT_EQ(out[2 * size_t(i)], src[size_t((round * 333 + i) % 10)]) << round << " " << i;
  }
  EXPECT_FALSE(m.mixer.Ended(v));
  EXPECT_EQ(m.mixer.Status(v), plat::kVoicePlaying);
  // Changing the count to 1 while it plays lets it finish this pass.
  m.mixer.SetLoopCount(v, 1);
  m.Pull(20);
  EXPECT_TRUE(m.mixer.Ended(v));
}

TEST(AudioMixerTest, PositionInSourceBytes) {
  Mix m;
  std::vector<int16_t> src;
  for (int i = 0; i < 200; ++i) {
    src.push_back(int16_t(i));
    src.push_back(int16_t(-i));
  }
  const auto img = Wav16(src, 2, 44100);  // 4 bytes a frame
  const int v = m.Play(img);
  EXPECT_EQ(m.mixer.Position(v), 0);
  m.Pull(100);
  EXPECT_EQ(m.mixer.Position(v), 400);
  // Setting rounds down to a frame, and playing goes on from there.
  m.mixer.SetPosition(v, 4 * 150 + 3);
  EXPECT_EQ(m.mixer.Position(v), 600);
  auto out = m.Pull(2);
  EXPECT_EQ(out[0], 150);
  EXPECT_EQ(out[1], -150);
  EXPECT_EQ(out[2], 151);
  // Paused: silence, the position holds; resumed: it goes on.
  m.mixer.StopVoice(v);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoiceStopped);
  const int32_t held = m.mixer.Position(v);
  out = m.Pull(10);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(m.mixer.Position(v), held);
  m.mixer.ResumeVoice(v);
  EXPECT_EQ(m.Pull(1)[0], 152);
  // A position past the end is the end.
  m.mixer.SetPosition(v, 1 << 30);
  EXPECT_EQ(m.mixer.Position(v), 800);
  m.Pull(1);
  EXPECT_TRUE(m.mixer.Ended(v));

  // A sound taken off a voice resumes elsewhere from its saved position.
  const int a = m.Play(img, 0);
  m.Pull(77);
  const int32_t saved = m.mixer.Position(a);
  m.mixer.EndVoice(a);
  const int b = m.mixer.AllocateVoice();
  ASSERT_EQ(m.mixer.AttachSampleFile(b, img.data(), img.size()), 1);
  m.mixer.SetPosition(b, saved);
  m.mixer.StartVoice(b);
  EXPECT_EQ(m.Pull(1)[0], 77);
}

TEST(AudioMixerTest, EndAndResumeRules) {
  Mix m;
  const auto img = Wav16(Ramp(100), 1, 44100);
  const int v = m.Play(img);
  m.Pull(10);
  m.mixer.EndVoice(v);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoiceDone);
  EXPECT_FALSE(m.mixer.Ended(v));  // ended by the caller, not played out
  // An ended voice has let go of its data: starting it plays nothing.
  m.mixer.StartVoice(v);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoiceDone);
  EXPECT_EQ(m.Pull(1)[0], 0);
  // Resume only continues a paused voice.
  ASSERT_EQ(m.mixer.AttachSampleFile(v, img.data(), img.size()), 1);
  m.mixer.ResumeVoice(v);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoiceDone);
  // A broken file leaves the voice with nothing, not with the file before it.
  std::vector<uint8_t> bad(img.begin(), img.begin() + 20);
  EXPECT_EQ(m.mixer.AttachSampleFile(v, bad.data(), bad.size()), 0);
  m.mixer.StartVoice(v);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoiceDone);
  EXPECT_EQ(m.mixer.AttachSampleFile(v, bad.data(), bad.size(), "x.mp3"), 0);
  // Calls on voices that do not exist are ignored.
  m.mixer.StartVoice(-1);
  m.mixer.SetVolume(99, 5);
  EXPECT_EQ(m.mixer.Position(18), 0);
  EXPECT_FALSE(m.mixer.Ended(1000));
  EXPECT_EQ(m.mixer.Status(17), plat::kVoiceFree);
}

TEST(AudioMixerTest, EighteenVoices) {
  Mix m;
  std::vector<int> got;
  for (int i = 0; i < plat::kAudioVoices; ++i) got.push_back(m.mixer.AllocateVoice());
  for (int i = 0; i < plat::kAudioVoices; ++i) EXPECT_EQ(got[size_t(i)], i);
  EXPECT_EQ(m.mixer.AllocateVoice(), -1);
  m.mixer.ReleaseVoice(5);
  EXPECT_EQ(m.mixer.AllocateVoice(), 5);
}

TEST(AudioMixerTest, ResamplesToMixRate) {
  Mix m;
  // 22050 Hz: every source frame lasts two output frames, the second halfway
  // to the next frame; 11025 Hz: four, a quarter step each.
  const auto img = Wav16({0, 400, 800}, 1, 22050);
  const int v = m.Play(img);
  auto out = m.Pull(7);
  const int16_t want[] = {0, 200, 400, 600, 800, 800, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[2 * size_t(i)], want[i]) << i;
  EXPECT_TRUE(m.mixer.Ended(v));
  const auto img2 = Wav16({0, 400}, 1, 11025);
  m.Play(img2);
  out = m.Pull(4);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(out[4], 200);
  EXPECT_EQ(out[6], 300);
  // 48000 Hz: 480 frames last 441 output frames (and a sliver).
  const auto img3 = Wav16(Ramp(480), 1, 48000);
  const int v3 = m.Play(img3);
  m.Pull(441);
  EXPECT_FALSE(m.mixer.Ended(v3));
  m.Pull(1);
  EXPECT_TRUE(m.mixer.Ended(v3));
}

TEST(AudioMixerTest, PlaysImaAdpcm) {
  // One 256-byte mono block holds 505 frames.
  const auto src = Sine(505, 1, 50.0, 10000.0);
  std::vector<int16_t> want;
  const auto block = EncodeImaBlock(src, 1, 10, want);
  ASSERT_EQ(block.size(), 256u);
  std::vector<uint8_t> data = block;
  data.insert(data.end(), block.begin(), block.end());  // two blocks
  const auto img = Riff({{"fmt ", Fmt(0x11, 1, 44100, 256, 4, {0xF9, 0x01})}, {"data", data}});
  Mix m;
  const int v = m.Play(img);
  const auto out = m.Pull(1010);
  for (size_t i = 0; i < 1010; ++i) ASSERT_EQ(out[2 * i], want[i % 505]) << i;
  EXPECT_TRUE(m.mixer.Ended(v));
  // Positions are bytes of the compressed data: the second block starts at 256.
  m.mixer.StartVoice(v);
  m.mixer.SetPosition(v, 256);
  EXPECT_EQ(m.mixer.Position(v), 256);
  EXPECT_EQ(m.Pull(1)[0], want[0]);
  m.Pull(252);
  const int32_t p = m.mixer.Position(v);
  EXPECT_GT(p, 256 + 100);
  EXPECT_LT(p, 256 + 150);
}

TEST(AudioMixerTest, Mp3FileIsDecodedOnAttach) {
  const auto mp3 = SilentMp3(4, true);
  Mix m;
  const int v = m.mixer.AllocateVoice();
  EXPECT_EQ(m.mixer.AttachSampleFile(v, mp3.data(), mp3.size()), 0);  // no name: not guessed
  ASSERT_EQ(m.mixer.AttachSampleFile(v, mp3.data(), mp3.size(), "speech\\Hello.MP3"), 1);
  m.mixer.StartVoice(v);
  m.Pull(4 * 1152 - 1);
  EXPECT_FALSE(m.mixer.Ended(v));
  m.Pull(1);
  EXPECT_TRUE(m.mixer.Ended(v));
}

TEST(AudioMixerTest, Reverb) {
  // An impulse, then silence: the echo comes one reflection time later at the
  // wet level (of the mono mix), and again, weaker, one more later.
  std::vector<int16_t> src(3000, 0);
  src[0] = 20000;
  const auto img = Wav16(src, 1, 44100);
  Mix m;
  const int v = m.mixer.AllocateVoice();
  ASSERT_EQ(m.mixer.AttachSampleFile(v, img.data(), img.size()), 1);
  m.mixer.SetReverb(v, 0.5f, 0.01f, 0.1f);  // 441 frames apart, 60 dB in 0.1 s
  m.mixer.StartVoice(v);
  const auto out = m.Pull(1000);
  EXPECT_EQ(out[0], 20000);
  EXPECT_EQ(out[2 * 440], 0);
  EXPECT_NEAR(out[2 * 441], 10000, 2);
  EXPECT_NEAR(out[2 * 441 + 1], 10000, 2);
  EXPECT_NEAR(out[2 * 882], 10000 * 0.501, 20);  // 10^(-3 * 0.01 / 0.1)
  // Level 0 turns it off; a fresh start clears the old tail.
  m.mixer.SetReverb(v, 0.0f, 0.01f, 0.1f);
  m.mixer.StartVoice(v);
  m.mixer.SetPosition(v, 0);
  const auto dry = m.Pull(1000);
  EXPECT_EQ(dry[2 * 441], 0);
}

TEST(AudioMixerTest, RunMixingMatchesTheFrameByFrameMix) {
  // Sources of every kind: PCM 16 and 8 bits, mono and stereo, at the mix
  // rate and others (up and down), IMA ADPCM with a short last block.
  std::vector<std::vector<uint8_t>> images;
  auto pcm16 = [&](int channels, int rate, size_t frames) {
    images.push_back(Riff(
        {{"fmt ", Fmt(1, channels, rate, 2 * channels, 16)}, {"data", Pcm16(Sine(frames, channels, 37.0, 20000.0))}}));
  };
  auto pcm8 = [&](int channels, int rate, size_t frames) {
    std::vector<uint8_t> d;
    for (int16_t s : Sine(frames, channels, 23.0, 30000.0)) d.push_back(uint8_t((s >> 8) + 128));
    images.push_back(Riff({{"fmt ", Fmt(1, channels, rate, channels, 8)}, {"data", d}}));
  };
  auto adpcm = [&](int channels, int rate, int blocks) {
    const int perBlock = channels == 1 ? 505 : 249;  // frames of a 256-byte block
    std::vector<uint8_t> data;
    std::vector<int16_t> dummy;
    for (int b = 0; b < blocks; ++b) {
      const auto block = EncodeImaBlock(Sine(size_t(perBlock), channels, 41.0 + b, 15000.0), channels, 20, dummy);
      data.insert(data.end(), block.begin(), block.end());
    }
    data.resize(data.size() - 40);  // a short last block
    const uint16_t spb = uint16_t(perBlock);
    images.push_back(
        Riff({{"fmt ", Fmt(0x11, channels, rate, 256, 4, {uint8_t(spb), uint8_t(spb >> 8)})}, {"data", data}}));
  };
  pcm16(2, 22050, 3000);
  pcm16(1, 44100, 2500);
  pcm16(2, 48000, 4000);
  pcm16(1, 7993, 700);
  pcm8(2, 11025, 900);
  pcm8(1, 44100, 1800);
  adpcm(1, 44100, 5);
  adpcm(2, 22050, 4);
  adpcm(1, 8000, 3);

  plat::AudioMixer runs, frames;
  frames.SetMixByFrames(true);
  auto both = [&](auto&& act) {
    act(runs);
    act(frames);
  };
  const int loops[] = {0, 3, 1, 2, 0, 1, 4, 0, 2};
  std::vector<int> voices;
  for (size_t k = 0; k < images.size(); ++k) {
    int v = -1;
    both([&](plat::AudioMixer& m) {
      v = m.AllocateVoice();
      ASSERT_EQ(m.AttachSampleFile(v, images[k].data(), images[k].size()), 1);
      m.SetLoopCount(v, loops[k]);
      m.SetPan(v, int(k) * 15);
      m.SetVolume(v, 127 - int(k) * 9);
      if (k % 3 == 1) m.SetReverb(v, 0.4f, 0.01f + 0.003f * float(k), 0.5f);
      m.StartVoice(v);
    });
    voices.push_back(v);
  }
  int stream = -1;
  std::vector<uint8_t> buffer(4096);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7);
  both([&](plat::AudioMixer& m) {
    stream = m.AllocateVoice();
    m.InitStream(stream, 44100, 2, 16);
    m.StartVoice(stream);
  });

  const int periods[] = {1, 7, 256, 1024, 333, 2048, 5, 1000};
  for (int round = 0; round < 48; ++round) {
    SCOPED_TRACE(round);
    const int n = periods[round % 8];
    both([&](plat::AudioMixer& m) {
      if (round % 5 == 0) m.SetStreamFormat(stream, round % 2 ? 22050 : 44100, 1 + round % 2, round % 3 ? 16 : 8);
      for (int half; (half = m.StreamBufferReady(stream)) >= 0;)
        m.StreamLoadBuffer(stream, half, buffer.data(), int32_t(buffer.size() - size_t(round)));
      // Changes between periods: a seek, a pause, a restart, a new volume.
      if (round == 9) m.SetPosition(voices[6], 300);
      if (round == 11) m.SetPosition(voices[0], 1001);
      if (round == 13) m.StopVoice(voices[2]);
      if (round == 17) m.ResumeVoice(voices[2]);
      if (round == 19) m.StartVoice(voices[5]);
      if (round == 23) m.SetVolume(voices[7], 40);
    });
    std::vector<int16_t> a(size_t(n) * 2), b(size_t(n) * 2);
    runs.MixFrames(a.data(), n);
    frames.MixFrames(b.data(), n);
    ASSERT_EQ(a, b);
    for (int v : voices) {
      ASSERT_EQ(runs.Position(v), frames.Position(v)) << "voice " << v;
      ASSERT_EQ(runs.Ended(v), frames.Ended(v)) << "voice " << v;
      ASSERT_EQ(runs.Status(v), frames.Status(v)) << "voice " << v;
    }
  }
}

// The mix of a busy scene (looping IMA ADPCM at the mix rate, PCM at 22050
// Hz and two other rates, a stream) against a plain loop over the same voices
// decoded at set-up: every output sample equal, by runs and frame by frame.
TEST(AudioMixerTest, BusyMixMatchesAPlainLoopOverDecodedVoices) {
  struct Source {
    std::vector<uint8_t> image;
    std::vector<int32_t> left, right;  // decoded frames
    int rate = 0;
  };
  std::vector<Source> sources;
  for (int k = 0; k < 9; ++k) {  // mono ADPCM, 3..11 blocks, a short last block
    std::vector<uint8_t> data;
    std::vector<int16_t> dummy;
    for (int b = 0; b < 3 + k; ++b) {
      const auto block = EncodeImaBlock(Sine(505, 1, 29.0 + 7 * k + b, 12000.0), 1, 10 + b, dummy);
      data.insert(data.end(), block.begin(), block.end());
    }
    data.resize(data.size() - size_t(17 * k));
    Source src;
    src.image = Riff({{"fmt ", Fmt(0x11, 1, 44100, 256, 4, {0xF9, 0x01})}, {"data", data}});
    plat::WavInfo info;
    ASSERT_EQ(plat::ParseWav(src.image.data(), src.image.size(), info), 1);
    std::vector<int16_t> block(505);
    for (size_t at = 0; src.left.size() < info.frames; at += 256) {
      const int got =
          plat::DecodeImaAdpcmBlock(data.data() + at, std::min<size_t>(256, data.size() - at), 1, block.data(), 505);
      for (int f = 0; f < got && src.left.size() < info.frames; ++f) src.left.push_back(block[size_t(f)]);
    }
    src.right = src.left;
    src.rate = 44100;
    sources.push_back(std::move(src));
  }
  const int pcmRates[8] = {22050, 22050, 22050, 22050, 22050, 22050, 32000, 11025};
  for (int k = 0; k < 8; ++k) {  // stereo PCM 16
    const auto frames = Sine(size_t(3000 + 611 * k), 2, 41.0 + 5 * k, 20000.0);
    Source src;
    src.image = Riff({{"fmt ", Fmt(1, 2, pcmRates[k], 4, 16)}, {"data", Pcm16(frames)}});
    for (size_t f = 0; f < frames.size(); f += 2) {
      src.left.push_back(frames[f]);
      src.right.push_back(frames[f + 1]);
    }
    src.rate = pcmRates[k];
    sources.push_back(std::move(src));
  }

  plat::AudioMixer runs, byFrames;
  byFrames.SetMixByFrames(true);
  int stream = -1;
  for (plat::AudioMixer* m : {&runs, &byFrames}) {
    for (size_t k = 0; k < sources.size(); ++k) {
      const int v = m->AllocateVoice();
      ASSERT_EQ(m->AttachSampleFile(v, sources[k].image.data(), sources[k].image.size()), 1);
      m->SetLoopCount(v, 0);
      m->SetPan(v, int(k * 7) % 128);
      m->SetVolume(v, 127 - int(k) * 5);
      m->StartVoice(v);
    }
    stream = m->AllocateVoice();
    m->InitStream(stream, 44100, 2, 16);
    m->StartVoice(stream);
  }

  // The plain loop: a voice's output frame sits `phase` of the way from its
  // frame `index` to the next, looping over the decoded frames.
  struct Plain {
    uint64_t index = 0;
    uint32_t phase = 0;
    uint64_t step = 0;
    int32_t gainL = 0, gainR = 0;
  };
  std::vector<Plain> plain(sources.size());
  for (size_t k = 0; k < sources.size(); ++k) {
    plain[k].step = (uint64_t(sources[k].rate) << 32) / 44100;
    plat::AudioVoiceGains(127 - int(k) * 5, int(k * 7) % 128, plain[k].gainL, plain[k].gainR);
  }
  std::vector<int16_t> streamFrames;  // every frame handed to the stream, in order
  size_t streamAt = 0;
  uint8_t fill = 0;

  const int periods[] = {1024, 1, 333, 2048, 7, 1000, 1024, 256};
  for (int round = 0; round < 96; ++round) {
    const int n = periods[round % 8];
    std::vector<uint8_t> buffer(8192);
    for (int half; (half = runs.StreamBufferReady(stream)) >= 0;) {
      for (uint8_t& b : buffer) b = fill += 13;
      ASSERT_EQ(byFrames.StreamBufferReady(stream), half);
      runs.StreamLoadBuffer(stream, half, buffer.data(), int32_t(buffer.size()));
      byFrames.StreamLoadBuffer(stream, half, buffer.data(), int32_t(buffer.size()));
      for (size_t i = 0; i < buffer.size(); i += 2) streamFrames.push_back(int16_t(buffer[i] | (buffer[i + 1] << 8)));
    }
    std::vector<int16_t> want(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
      int32_t acc[2] = {streamFrames[2 * streamAt], streamFrames[2 * streamAt + 1]};
      ++streamAt;
      for (size_t k = 0; k < sources.size(); ++k) {
        Plain& p = plain[k];
        const Source& src = sources[k];
        const size_t count = src.left.size();
        const size_t a = size_t(p.index % count), b = size_t((p.index + 1) % count);
        const int32_t l = src.left[a] + int32_t((int64_t(src.left[b] - src.left[a]) * p.phase) >> 32);
        const int32_t r = src.right[a] + int32_t((int64_t(src.right[b] - src.right[a]) * p.phase) >> 32);
        acc[0] += int32_t((int64_t(l) * p.gainL) >> 15);
        acc[1] += int32_t((int64_t(r) * p.gainR) >> 15);
        const uint64_t moved = uint64_t(p.phase) + p.step;
        p.phase = uint32_t(moved);
        p.index += moved >> 32;
      }
      want[2 * size_t(i)] = int16_t(std::clamp(acc[0], -32768, 32767));
      want[2 * size_t(i) + 1] = int16_t(std::clamp(acc[1], -32768, 32767));
    }
    std::vector<int16_t> a(size_t(n) * 2), b(size_t(n) * 2);
    runs.MixFrames(a.data(), n);
    byFrames.MixFrames(b.data(), n);
    ASSERT_EQ(a, want) << "round " << round;
    ASSERT_EQ(b, want) << "round " << round;
  }
}

TEST(AudioStreamTest, DoubleBufferedPlayback) {
  Mix m;
  const int v = m.mixer.AllocateVoice();
  int notified = 0;
  ASSERT_EQ(m.mixer.InitStream(v, 44100, 2, 16), 1);
  m.mixer.SetStreamNotify(v, [&] { ++notified; });
  m.mixer.StartVoice(v);
  // Nothing loaded: silence, and the voice keeps running.
  EXPECT_EQ(m.Pull(10)[0], 0);
  EXPECT_EQ(m.mixer.Status(v), plat::kVoicePlaying);

  auto buffer = [](int first) {
    std::vector<int16_t> b;
    for (int i = 0; i < 100; ++i) {
      b.push_back(int16_t(first + i));
      b.push_back(int16_t(-(first + i)));
    }
    return b;
  };
  const auto b0 = buffer(1000), b1 = buffer(2000), b2 = buffer(3000);
  EXPECT_EQ(m.mixer.StreamBufferReady(v), 0);
  EXPECT_EQ(m.mixer.StreamLoadBuffer(v, 1, b0.data(), 400), 0);  // not that half
  ASSERT_EQ(m.mixer.StreamLoadBuffer(v, 0, b0.data(), 400), 1);
  EXPECT_EQ(m.mixer.StreamBufferReady(v), 1);
  ASSERT_EQ(m.mixer.StreamLoadBuffer(v, 1, b1.data(), 400), 1);
  EXPECT_EQ(m.mixer.StreamBufferReady(v), -1);
  EXPECT_EQ(m.mixer.StreamLoadBuffer(v, 0, b2.data(), 400), 0);  // still full

  // Output starts after the two silent frames the voice had read ahead.
  auto out = m.Pull(102);
  EXPECT_EQ(out[4], 1000);
  EXPECT_EQ(out[5], -1000);
  EXPECT_EQ(out[2 * 101], 1099);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(m.mixer.StreamBufferReady(v), 0);
  ASSERT_EQ(m.mixer.StreamLoadBuffer(v, 0, b2.data(), 400), 1);
  out = m.Pull(200);
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[2 * 100], 3000);
  EXPECT_EQ(notified, 3);  // the third buffer has been read ahead to its end
  // Starved again: silence, no end.
  out = m.Pull(10);
  EXPECT_EQ(out[2 * 9], 0);
  EXPECT_FALSE(m.mixer.Ended(v));
}

TEST(AudioStreamTest, FormatChangesApplyToLaterBuffers) {
  Mix m;
  const int v = m.mixer.AllocateVoice();
  ASSERT_EQ(m.mixer.InitStream(v, 44100, 2, 16), 1);
  m.mixer.StartVoice(v);
  m.Pull(2);  // the voice has read ahead two silent frames
  const std::vector<int16_t> stereo = {500, -500, 500, -500};
  ASSERT_EQ(m.mixer.StreamLoadBuffer(v, 0, stereo.data(), 8), 1);
  // The next buffer is 8-bit mono at 22050 Hz: each frame lasts two outputs.
  ASSERT_EQ(m.mixer.SetStreamFormat(v, 22050, 1, 8), 1);
  const std::vector<uint8_t> mono8 = {192, 192, 192};
  ASSERT_EQ(m.mixer.StreamLoadBuffer(v, 1, mono8.data(), 3), 1);
  // Two silent frames were read ahead; then two stereo frames, then three
  // mono frames lasting two outputs each, the last gliding to silence.
  const auto out = m.Pull(11);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[4], 500);
  EXPECT_EQ(out[5], -500);
  EXPECT_EQ(out[7], -500);
  for (int i = 4; i < 9; ++i) EXPECT_EQ(out[2 * size_t(i)], 16384) << i;
  EXPECT_EQ(out[2 * 9 + 1], 8192);
  EXPECT_EQ(out[2 * 10], 0);
  EXPECT_EQ(m.mixer.InitStream(v, 44100, 3, 16), 0);
  EXPECT_EQ(m.mixer.SetStreamFormat(v, 44100, 2, 24), 0);
  EXPECT_EQ(plat::AudioMinimumStreamBufferSize(44100, 2, 16), 20480);
  EXPECT_EQ(plat::AudioMinimumStreamBufferSize(0, 2, 16), 0);
}

TEST(AudioStreamTest, FedFromAWorkerThread) {
  // A filling thread woken by the notify callback, as the music player runs.
  Mix m;
  const int v = m.mixer.AllocateVoice();
  ASSERT_EQ(m.mixer.InitStream(v, 44100, 1, 16), 1);
  std::mutex mu;
  std::condition_variable cv;
  bool wake = true, stop = false;
  m.mixer.SetStreamNotify(v, [&] {
    std::lock_guard<std::mutex> g(mu);
    wake = true;
    cv.notify_one();
  });
  int next = 1;
  std::thread filler([&] {
    std::unique_lock<std::mutex> g(mu);
    while (!stop) {
      cv.wait(g, [&] { return wake || stop; });
      wake = false;
      g.unlock();
      for (int half; (half = m.mixer.StreamBufferReady(v)) >= 0;) {
        std::vector<int16_t> b(64);
        for (int16_t& s : b) s = int16_t(next++ % 30000);
        m.mixer.StreamLoadBuffer(v, half, b.data(), int32_t(b.size() * 2));
      }
      g.lock();
    }
  });
  // Let the filler load both halves before the voice starts.
  while (m.mixer.StreamBufferReady(v) != -1) std::this_thread::yield();
  m.mixer.StartVoice(v);
  std::vector<int16_t> heard;
  for (int round = 0; round < 50; ++round) {
    const auto out = m.Pull(32);
    for (size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
    // Give the filler time to catch up, as a real device's period would.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.mixer.StreamBufferReady(v) != -1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
    cv.notify_one();
  }
  filler.join();
  m.mixer.SetStreamNotify(v, nullptr);
  // Every frame heard continues the count without a gap.
  ASSERT_EQ(heard.size(), 1600u);
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], int16_t(i + 1)) << i;
}

// No driver named, no sound card and no sound server: the device stays
// closed without asking any sound library, so none prints its errors.
TEST(AudioDeviceTest, WithoutAnySoundOutputNoLibraryIsAsked) {
  if (::access("/dev/snd", F_OK) == 0 || ::access("/dev/dsp", F_OK) == 0) GTEST_SKIP() << "a sound card is here";
  const char* names[] = {"SDL_AUDIODRIVER", "PULSE_SERVER", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(value ? value : "", value != nullptr);
    ::unsetenv(name);
  }
  const auto runtime = std::filesystem::temp_directory_path() / ("tessaryn_runtime_" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  testing::internal::CaptureStderr();
  int opened = -1;
  {
    plat::AudioMixer mixer;
    opened = mixer.OpenDevice();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second)
      ::setenv(names[i], saved[i].first.c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
  std::filesystem::remove_all(runtime);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(said, "");
}

TEST(AudioDeviceTest, PlaysThroughTheDummyDriverAndCaptures) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (!driver || std::string(driver) != "dummy") setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto dir = std::filesystem::temp_directory_path() / ("tessaryn_audio_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "capture.wav").string();
  {
    plat::AudioMixer mixer;
    ASSERT_EQ(mixer.OpenDevice(), 1);
    EXPECT_TRUE(mixer.DeviceOpen());
    ASSERT_EQ(mixer.StartCapture(path.c_str()), 1);
    const auto img = Wav16(Ramp(2205, 1, 1), 1, 44100);  // 50 ms
    const int v = mixer.AllocateVoice();
    ASSERT_EQ(mixer.AttachSampleFile(v, img.data(), img.size()), 1);
    mixer.StartVoice(v);
    const auto start = std::chrono::steady_clock::now();
    while (!mixer.Ended(v) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(mixer.Ended(v));
    mixer.CloseDevice();
    EXPECT_FALSE(mixer.DeviceOpen());
    mixer.StopCapture();
  }
  // The capture holds what was mixed: the ramp, in order, on both sides.
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> wav((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  plat::WavInfo i;
  ASSERT_EQ(plat::ParseWav(wav.data(), wav.size(), i), 1);
  EXPECT_EQ(i.channels, 2);
  EXPECT_EQ(i.rate, 44100);
  EXPECT_GE(i.frames, 2205u);
  const auto* s = reinterpret_cast<const int16_t*>(wav.data() + i.dataOffset);
  size_t first = 0;
  while (first < i.frames && s[2 * first] == 0) ++first;
  ASSERT_LE(first + 2205, size_t(i.frames));
  for (size_t k = 0; k < 2205; ++k) {
    ASSERT_EQ(s[2 * (first + k)], int16_t(k + 1)) << k;
    ASSERT_EQ(s[2 * (first + k) + 1], int16_t(k + 1)) << k;
  }
  std::filesystem::remove_all(dir);
}
