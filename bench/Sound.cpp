// The sound output's costs: the mixer with all 18 voices busy (how many times
// faster than real time it mixes), MP3 decoding (whole and streamed), the
// sound manager's sample cache (a hit against a miss that reads the archive),
// and what starting a music track costs the main thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/Audio.h"
#include "platform/AudioDecode.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "platform/Time.h"
#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "tests/platform/AudioTestUtil.h"
#include "tools/RegWriter.h"
#include "tools/ResWriter.h"

namespace {

std::vector<uint8_t> Tone(size_t frames, int channels, int rate) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(int16_t(6000 * std::sin(0.05 * double(i) + c)));
  return plat::MakeWavImage(s.data(), frames, channels, rate, 16);
}

// One second of 44100 Hz output per iteration; the "x_realtime" rate is
// seconds of sound mixed per second of work.
void BM_Mix18Voices(benchmark::State& state) {
  plat::AudioMixer mixer;
  // Mixed sources: stereo at the output rate, mono at half rate (resampled).
  const std::vector<uint8_t> stereo = Tone(44100, 2, 44100), mono = Tone(22050, 1, 22050);
  for (int i = 0; i < plat::kAudioVoices; ++i) {
    const int v = mixer.AllocateVoice();
    const std::vector<uint8_t>& img = i % 2 ? mono : stereo;
    mixer.AttachSampleFile(v, img.data(), img.size());
    mixer.SetLoopCount(v, 0);
    mixer.SetPan(v, (i * 7) % 128);
    if (state.range(0) && i % 3 == 0) mixer.SetReverb(v, 0.3f, 1.0f, 3.0f);
    mixer.StartVoice(v);
  }
  std::vector<int16_t> out(2 * 44100);
  for (auto _ : state) {
    mixer.MixFrames(out.data(), 44100);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix18Voices)->Arg(0)->Arg(1)->ArgName("reverb")->Unit(benchmark::kMillisecond);

// Ten seconds of MPEG-1 stereo frames (silent ones: the only MP3 this project
// can make without an encoder, so this is the decoder's floor).
void BM_Mp3DecodeWhole(benchmark::State& state) {
  const std::vector<uint8_t> mp3 = audiotest::SilentMp3(383, true);
  std::vector<uint8_t> wav;
  for (auto _ : state) {
    plat::DecodeMp3ToWav(mp3.data(), mp3.size(), wav);
    benchmark::DoNotOptimize(wav.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3DecodeWhole)->Unit(benchmark::kMillisecond);

void BM_Mp3DecodeStream(benchmark::State& state) {
  const std::vector<uint8_t> mp3 = audiotest::SilentMp3(383, true);
  std::vector<uint8_t> buffer(35280);
  for (auto _ : state) {
    size_t at = 0;
    auto s = plat::Mp3Stream::Open([&](void* dest, int32_t bytes, int32_t offset) -> int32_t {
      if (offset >= 0) at = size_t(offset);
      const size_t n = std::min(size_t(bytes), mp3.size() - std::min(at, mp3.size()));
      std::memcpy(dest, mp3.data() + at, n);
      at += n;
      return int32_t(n);
    });
    while (s && s->Process(buffer.data(), int32_t(buffer.size())) > 0) benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mp3DecodeStream)->Unit(benchmark::kMillisecond);

// Play and stop one sound: range 1 plays the same cached sample each time,
// range 0 one of 64 samples that never fit (each 200 KB, budget forced out
// by a sample in use), so every play reads and copies from the archive.
void BM_SoundCache(benchmark::State& state) {
  plat::TempFolder dir("soundbench");
  CResWriter res;
  const std::vector<uint8_t> img = Tone(50000, 1, 22050);
  for (int i = 0; i < 64; ++i) res.Add("s" + std::to_string(i) + ".wav", img.data(), img.size());
  const std::vector<uint8_t> huge = Tone(4100000, 1, 22050);  // ~8 MB: fills the budget
  res.Add("huge.wav", huge.data(), huge.size());
  res.WriteFile(dir / "sfx.res");
  CSoundManager sound(std::make_unique<CPlatformSoundMixer>(0));
  sound.SetStreamThreadEnabled(0);
  sound.Open(nullptr, 0, -1, 44100, 16);
  sound.AddArchive((dir / "sfx.res").c_str());
  sound.PlaySound("huge.wav", 100, 50, 0, 1, 0, 0, 0);
  const bool hits = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    const std::string name = "s" + std::to_string(hits ? 0 : (i++ % 64)) + ".wav";
    sound.StopSound(sound.PlaySound(name.c_str(), 5, 80, 0, 0, 0, 0, 0));
  }
  state.counters["hits"] = benchmark::Counter(double(sound.CacheHits()) / double(state.iterations()));
  state.counters["cache_MB"] = double(sound.CacheBytes()) / 1048576.0;
}
BENCHMARK(BM_SoundCache)->Arg(1)->Arg(0)->ArgName("same");

// A one-shot track ordered in zone music, as the server orders it: the time
// the main thread spends in the call, with the stream thread running on the
// sound device (SDL's dummy driver unless one is chosen). Between calls the
// music is stopped and the stream thread left to run a few rounds, so each
// call starts from silence at a different point of the stream's rounds.
void BM_MusicTrackChange(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  plat::TempFolder dir("musicbench");
  CRegWriter reg;
  reg.SetString("Common", "MainMenu", "menu");
  reg.SetStringArray("Isle", "CalmOpen", {"calm"});
  reg.WriteFile(dir / "music.reg");
  const std::vector<uint8_t> mp3 = audiotest::SilentMp3(383, true);  // 10 s
  plat::WriteWholeFile(dir / "once.mp3", mp3.data(), mp3.size());
  CSoundManager sound;
  if (sound.Open(nullptr, 0, -1, 44100, 16) != 1 || !sound.StreamThreadRunning()) {
    state.SkipWithError("no sound device");
    return;
  }
  sound.SetStreamFolder(dir.GetPath().c_str(), (dir / "streamsn.reg").c_str());
  CMusicSystem music;
  music.SetSoundManager(&sound);
  music.SetResourcesPath(dir.GetPath());
  music.Create();
  music.SetZoneMode("Isle", 0);
  music.SetWaiting(0);
  double worst = 0;
  int started = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    music.PlayOneShot("once");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    worst = std::max(worst, s);
    // Let the change happen, then fall silent again.
    plat::SleepMs(350);
    started += sound.GetMusicStreamName() == "once.mp3";
    sound.StopMusicStream(4);
    plat::SleepMs(37 * (state.iterations() % 7));
  }
  state.counters["worst_ms"] = worst * 1000;
  state.counters["started"] = double(started) / double(state.iterations());
}
BENCHMARK(BM_MusicTrackChange)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
