/*
 * Makes sounds from arithmetic alone: a fading triangle tone, handed to the platform layer as
 * 16-bit samples to wrap as WAV, and MP3 frames built from a fixed header and zero bytes.
 */
#include "tools/SoundFiles.h"

#include "platform/AudioDecode.h"

std::vector<uint8_t> BuildToneWav(int hz, int ms) {
  constexpr int kRate = 22050;
  constexpr int kAmplitude = 12000;
  const int frames = ms > 0 ? kRate / 1000 * ms : 0;
  const int period = hz > 0 ? kRate / hz : kRate;
  std::vector<int16_t> samples(size_t(frames), 0);
  for (int i = 0; i < frames; ++i) {
    // Triangle from -A to A over the period, scaled down toward the end.
    const int phase = i % period;
    const int half = period / 2 > 0 ? period / 2 : 1;
    const int up = phase < half ? phase : period - phase;
    // At 441 Hz the period is 50 and half is 25: phase 0 gives -12000 and phase 25 gives 12000. 64
    // bits leave room for the product with the frame count below.
    const int64_t wave = int64_t(kAmplitude) * (2 * up - half) / half;
    samples[size_t(i)] = int16_t(wave * (frames - i) / frames);
  }
  return plat::MakeWavImage(samples.data(), size_t(frames), 1, kRate, 16);
}

std::vector<uint8_t> BuildSilentMp3(int frames, bool mpeg1Stereo) {
  std::vector<uint8_t> out;
  for (int i = 0; i < frames; ++i) {
    std::vector<uint8_t> f;
    if (mpeg1Stereo) {
      // No CRC, 128 kbit/s.
      f = {0xFF, 0xFB, 0x90, 0x00};
      f.resize(417, 0);
    } else {
      // No CRC, 64 kbit/s.
      f = {0xFF, 0xF3, 0x80, 0xC0};
      f.resize(208, 0);
    }
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}
