#pragma once
// What the sound manager asks of the mixer and of the music decoder, behind
// small interfaces so that tests can record every call. The real ones sit on
// the platform's 18-voice mixer and its MP3 stream decoder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Audio.h"
#include "platform/AudioDecode.h"

class ISoundMixer {
 public:
  virtual ~ISoundMixer() = default;

  // Starts the output; 1 or 0.
  virtual int OpenOutput() = 0;
  virtual void CloseOutput() = 0;

  // Voice handles are 0..17; -1 when none is free.
  virtual int AllocateSample() = 0;
  virtual void ReleaseSample(int sample) = 0;
  virtual void InitSample(int sample) = 0;
  // Attaches a WAV image held in memory (kept by the caller while it plays).
  virtual int SetSampleFile(int sample, const void* image, size_t bytes) = 0;
  virtual void StartSample(int sample) = 0;
  virtual void StopSample(int sample) = 0;
  virtual void ResumeSample(int sample) = 0;
  virtual void EndSample(int sample) = 0;
  virtual void SetSampleVolume(int sample, int volume) = 0;  // 0..127
  virtual void SetSamplePan(int sample, int pan) = 0;        // 0..127
  virtual void SetSampleLoopCount(int sample, int count) = 0;
  virtual int32_t SamplePosition(int sample) = 0;
  virtual void SetSamplePosition(int sample, int32_t bytes) = 0;
  virtual void SetSampleReverb(int sample, float level, float reflection, float decay) = 0;
  // The end-of-sample flag: the only thing the mixer's thread writes.
  virtual bool SampleEnded(int sample) = 0;

  // Stream voices: two halves the player fills in turn.
  virtual int MinimumStreamBufferSize(int rate, int channels, int bits) = 0;
  virtual int InitStream(int sample, int rate, int channels, int bits) = 0;
  virtual int SetStreamFormat(int sample, int rate, int channels, int bits) = 0;
  virtual int StreamBufferReady(int sample) = 0;  // the free half, or -1
  virtual int StreamLoadBuffer(int sample, int half, const void* data, int32_t bytes) = 0;

  // Decodes a whole MP3 to a 16-bit 44100 Hz stereo WAV image; 1 or 0.
  virtual int DecodeMp3(const void* data, size_t bytes, std::vector<uint8_t>& wav) = 0;
};

// One open track of the music decoder.
class IMusicDecoderStream {
 public:
  virtual ~IMusicDecoderStream() = default;
  virtual int Rate() const = 0;
  virtual int Bits() const = 0;
  virtual int Channels() const = 0;
  // Fills up to `bytes` bytes of PCM; returns the bytes produced (fewer at
  // the end of the track).
  virtual int32_t Process(void* dest, int32_t bytes) = 0;
  // 0 restarts the track; -1 only resets the decoder.
  virtual void Seek(int32_t offset) = 0;
};

class IMusicDecoder {
 public:
  virtual ~IMusicDecoder() = default;
  // Null when the data fetched through `read` does not start a track.
  virtual std::unique_ptr<IMusicDecoderStream> OpenStream(plat::AudioReadFn read) = 0;
};

// The platform mixer, played through the sound device when OpenOutput finds
// one (or pulled by the caller through Mixer().MixFrames).
class CPlatformSoundMixer : public ISoundMixer {
 public:
  // `useDevice` 0: no device is opened; the owner pulls the sound.
  explicit CPlatformSoundMixer(int useDevice = 1) : m_UseDevice(useDevice) {}
  plat::AudioMixer& Mixer() { return m_Mixer; }

  int OpenOutput() override { return m_UseDevice ? m_Mixer.OpenDevice() : 1; }
  void CloseOutput() override { m_Mixer.CloseDevice(); }
  int AllocateSample() override { return m_Mixer.AllocateVoice(); }
  void ReleaseSample(int s) override { m_Mixer.ReleaseVoice(s); }
  void InitSample(int s) override { m_Mixer.InitVoice(s); }
  int SetSampleFile(int s, const void* image, size_t bytes) override {
    return m_Mixer.AttachSampleFile(s, image, bytes);
  }
  void StartSample(int s) override { m_Mixer.StartVoice(s); }
  void StopSample(int s) override { m_Mixer.StopVoice(s); }
  void ResumeSample(int s) override { m_Mixer.ResumeVoice(s); }
  void EndSample(int s) override { m_Mixer.EndVoice(s); }
  void SetSampleVolume(int s, int v) override { m_Mixer.SetVolume(s, v); }
  void SetSamplePan(int s, int p) override { m_Mixer.SetPan(s, p); }
  void SetSampleLoopCount(int s, int c) override { m_Mixer.SetLoopCount(s, c); }
  int32_t SamplePosition(int s) override { return m_Mixer.Position(s); }
  void SetSamplePosition(int s, int32_t b) override { m_Mixer.SetPosition(s, b); }
  void SetSampleReverb(int s, float l, float r, float d) override { m_Mixer.SetReverb(s, l, r, d); }
  bool SampleEnded(int s) override { return m_Mixer.Ended(s); }
  int MinimumStreamBufferSize(int rate, int channels, int bits) override {
    return plat::AudioMinimumStreamBufferSize(rate, channels, bits);
  }
  int InitStream(int s, int rate, int ch, int bits) override { return m_Mixer.InitStream(s, rate, ch, bits); }
  int SetStreamFormat(int s, int rate, int ch, int bits) override { return m_Mixer.SetStreamFormat(s, rate, ch, bits); }
  int StreamBufferReady(int s) override { return m_Mixer.StreamBufferReady(s); }
  int StreamLoadBuffer(int s, int half, const void* data, int32_t bytes) override {
    return m_Mixer.StreamLoadBuffer(s, half, data, bytes);
  }
  int DecodeMp3(const void* data, size_t bytes, std::vector<uint8_t>& wav) override {
    return plat::DecodeMp3ToWav(data, bytes, wav);
  }

 private:
  int m_UseDevice;
  plat::AudioMixer m_Mixer;
};

// The MP3 stream decoder of the platform.
class CMp3MusicDecoder : public IMusicDecoder {
 public:
  std::unique_ptr<IMusicDecoderStream> OpenStream(plat::AudioReadFn read) override;
};
