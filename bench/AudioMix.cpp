// Mixing cost: 18 voices (PCM at 22050 Hz, IMA ADPCM at 44100 Hz, a stream
// voice) mixed in 1024-frame periods, with and without reverb (first
// argument), by runs or frame by frame (second argument: the general path the
// runs must match). Real time needs 44100 frames a second; items_per_second
// counts mixed frames, x_realtime seconds of sound a second.
#include "platform/Audio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Wav(int tag, int channels, int rate, int blockAlign, int bits, const std::vector<uint8_t>& data,
                         uint16_t framesPerBlock = 0) {
  std::vector<uint8_t> w;
  auto put = [&w](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(uint8_t(v >> (8 * i)));
  };
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  put(0, 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(framesPerBlock ? 20 : 16, 4);
  put(uint32_t(tag), 2);
  put(uint32_t(channels), 2);
  put(uint32_t(rate), 4);
  put(uint32_t(rate * blockAlign), 4);
  put(uint32_t(blockAlign), 2);
  put(uint32_t(bits), 2);
  if (framesPerBlock) {
    put(2, 2);
    put(framesPerBlock, 2);
  }
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put(uint32_t(data.size()), 4);
  w.insert(w.end(), data.begin(), data.end());
  const uint32_t riff = uint32_t(w.size() - 8);
  std::memcpy(w.data() + 4, &riff, 4);
  return w;
}

void BM_Mix18Voices(benchmark::State& state) {
  const bool reverb = state.range(0) != 0;
  const bool byFrames = state.range(1) != 0;
  std::vector<uint8_t> pcm(22050 * 4);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const int16_t s = int16_t(8000 * std::sin(double(i) * 0.05));
    pcm[2 * i] = uint8_t(s);
    pcm[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
  }
  std::vector<uint8_t> adpcm(256 * 200);
  for (size_t i = 0; i < adpcm.size(); ++i) adpcm[i] = uint8_t(i % 256 == 2 ? 40 : i * 13);
  const auto a = Wav(1, 2, 22050, 4, 16, pcm);
  const auto b = Wav(0x11, 1, 44100, 256, 4, adpcm, 505);

  plat::AudioMixer mixer;
  mixer.SetMixByFrames(byFrames);
  for (int i = 0; i < plat::kAudioVoices - 1; ++i) {
    const int v = mixer.AllocateVoice();
    const auto& img = i % 2 ? a : b;
    mixer.AttachSampleFile(v, img.data(), img.size());
    mixer.SetLoopCount(v, 0);
    mixer.SetPan(v, i * 7);
    if (reverb) mixer.SetReverb(v, 0.3f, 0.1f, 3.0f);
    mixer.StartVoice(v);
  }
  const int stream = mixer.AllocateVoice();
  mixer.InitStream(stream, 44100, 2, 16);
  mixer.StartVoice(stream);
  std::vector<uint8_t> buffer(8192, 1);
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    for (int half; (half = mixer.StreamBufferReady(stream)) >= 0;)
      mixer.StreamLoadBuffer(stream, half, buffer.data(), int32_t(buffer.size()));
    mixer.MixFrames(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
  // Seconds of sound mixed per second of work.
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * 1024.0 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix18Voices)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

}  // namespace
