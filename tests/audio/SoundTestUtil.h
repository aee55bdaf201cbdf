#pragma once
// A recording mixer and a decoder whose samples are frame numbers, for the
// sound manager and music tests.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundMixer.h"

struct SFakeVoice {
  bool allocated = false;
  const void* file = nullptr;
  size_t bytes = 0;
  int volume = 127, pan = 64, loopCount = 1;
  int32_t position = 0;
  int started = 0;  // StartSample calls since the last init
  bool playing = false, paused = false;
  bool ended = false;  // set by the test: the sample played out
  float reverb[3] = {0, 0, 0};
  int inits = 0;
  // Stream voices.
  bool stream = false;
  int rate = 0, channels = 0, bits = 0;
  std::vector<std::vector<uint8_t>> loaded;  // every buffer handed over, in order
  std::vector<int> loadedHalf;
  std::vector<std::vector<int>> loadedFormat;  // rate, channels, bits of each buffer handed over
};

class CFakeSoundMixer : public ISoundMixer {
 public:
  SFakeVoice voices[plat::kAudioVoices];
  int openResult = 1;
  int outputOpen = 0;
  // Free halves to report, one per StreamBufferReady call; auto mode reports
  // one free half every other call (one per stream round).
  int freeHalves = 0;
  std::atomic<bool> autoFree{false};  // a test may turn it on while the stream thread runs
  int nextHalf = 0;
  bool toggle = false;
  int minBuffer = 64;  // bytes: small buffers keep the tests readable
  int decodeResult = 1;
  int decodes = 0;
  int totalStarts = 0;

  int OpenOutput() override { return outputOpen = openResult; }
  void CloseOutput() override { outputOpen = 0; }
  int AllocateSample() override {
    for (int i = 0; i < plat::kAudioVoices; ++i)
      if (!voices[i].allocated) {
        voices[i] = SFakeVoice();
        voices[i].allocated = true;
        return i;
      }
    return -1;
  }
  void ReleaseSample(int s) override { voices[s] = SFakeVoice(); }
  void InitSample(int s) override {
    SFakeVoice& v = voices[s];
    const int inits = v.inits + 1;
    v = SFakeVoice();
    v.allocated = true;
    v.inits = inits;
  }
  int SetSampleFile(int s, const void* image, size_t bytes) override {
    voices[s].file = image;
    voices[s].bytes = bytes;
    voices[s].position = 0;
    voices[s].ended = false;
    return 1;
  }
  void StartSample(int s) override {
    ++voices[s].started;
    ++totalStarts;
    voices[s].playing = true;
    voices[s].ended = false;
  }
  void StopSample(int s) override { voices[s].paused = true; }
  void ResumeSample(int s) override { voices[s].paused = false; }
  void EndSample(int s) override {
    voices[s].playing = false;
    voices[s].ended = false;
    voices[s].file = nullptr;
  }
  void SetSampleVolume(int s, int v) override { voices[s].volume = v; }
  void SetSamplePan(int s, int p) override { voices[s].pan = p; }
  void SetSampleLoopCount(int s, int c) override { voices[s].loopCount = c; }
  int32_t SamplePosition(int s) override { return voices[s].position; }
  void SetSamplePosition(int s, int32_t b) override { voices[s].position = b; }
  void SetSampleReverb(int s, float l, float r, float d) override {
    voices[s].reverb[0] = l;
    voices[s].reverb[1] = r;
    voices[s].reverb[2] = d;
  }
  bool SampleEnded(int s) override { return voices[s].ended; }
  int MinimumStreamBufferSize(int, int, int) override { return minBuffer; }
  int InitStream(int s, int rate, int ch, int bits) override {
    SFakeVoice& v = voices[s];
    v.stream = true;
    v.rate = rate;
    v.channels = ch;
    v.bits = bits;
    return 1;
  }
  int SetStreamFormat(int s, int rate, int ch, int bits) override { return InitStream(s, rate, ch, bits); }
  int StreamBufferReady(int) override {
    if (autoFree) {
      toggle = !toggle;
      if (!toggle) return -1;
    } else {
      if (freeHalves <= 0) return -1;
      --freeHalves;
    }
    const int h = nextHalf;
    nextHalf ^= 1;
    return h;
  }
  int StreamLoadBuffer(int s, int half, const void* data, int32_t bytes) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    voices[s].loaded.emplace_back(p, p + bytes);
    voices[s].loadedHalf.push_back(half);
    voices[s].loadedFormat.push_back({voices[s].rate, voices[s].channels, voices[s].bits});
    return 1;
  }
  int DecodeMp3(const void* data, size_t bytes, std::vector<uint8_t>& wav) override {
    ++decodes;
    if (!decodeResult) return 0;
    // A "decoded" image twice the size, so decoded entries are told apart.
    wav.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    wav.insert(wav.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
    return 1;
  }
};

// A track file for the fake decoder: "FAKE <frames> <channels> <base>". Every
// frame it decodes carries base + its frame number in each 16-bit sample.
inline std::string FakeTrack(int frames, int base = 0, int channels = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "FAKE %d %d %d", frames, channels, base);
  return text;
}

class CFakeTrackStream : public IMusicDecoderStream {
 public:
  CFakeTrackStream(int frames, int channels, int base) : m_Frames(frames), m_Channels(channels), m_Base(base) {}
  int Rate() const override { return 44100; }
  int Bits() const override { return 16; }
  int Channels() const override { return m_Channels; }
  int32_t Process(void* dest, int32_t bytes) override {
    const int bpf = 2 * m_Channels;
    int n = std::min(bytes / bpf, m_Frames - m_Next);
    int16_t* out = static_cast<int16_t*>(dest);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < m_Channels; ++c) *out++ = int16_t(m_Base + m_Next + i);
    m_Next += n;
    return n * bpf;
  }
  void Seek(int32_t offset) override {
    if (offset == 0) m_Next = 0;
  }

 private:
  int m_Frames, m_Channels, m_Base;
  int m_Next = 0;
};

class CFakeMusicDecoder : public IMusicDecoder {
 public:
  int opened = 0;
  std::function<void()> onOpen;  // runs first in every OpenStream
  std::unique_ptr<IMusicDecoderStream> OpenStream(plat::AudioReadFn read) override {
    if (onOpen) onOpen();
    char text[64] = {};
    const int32_t got = read(text, sizeof text - 1, 0);
    int frames = 0, channels = 0, base = 0;
    if (got <= 0 || std::sscanf(text, "FAKE %d %d %d", &frames, &channels, &base) != 3) return nullptr;
    ++opened;
    return std::make_unique<CFakeTrackStream>(frames, channels, base);
  }
};

// Frame numbers carried by a buffer of 16-bit stereo frames from the fake
// decoder (silence reads as 0).
inline std::vector<int> FramesOf(const std::vector<uint8_t>& buffer, int channels = 2) {
  std::vector<int> frames;
  for (size_t i = 0; i + 2 * size_t(channels) <= buffer.size(); i += 2 * size_t(channels)) {
    int16_t v;
    std::memcpy(&v, &buffer[i], 2);
    frames.push_back(v);
  }
  return frames;
}
