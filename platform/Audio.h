#pragma once
// The sound output: an 18-voice mixer producing signed 16-bit stereo at
// 44100 Hz, played through the sound device or pulled frame by frame (tests,
// or no device at all).
//
// Voices are numbered 0..17. A voice plays a WAV image (PCM 8/16-bit mono or
// stereo at any rate, IMA ADPCM) or an MP3 decoded whole, or it is a stream
// voice fed two buffers at a time. All calls are made from the game's threads;
// the mixer runs on the device's thread and writes nothing that a caller reads
// without the mixer lock except the end flag.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioDecode.h"
#include "platform/AudioResample.h"

namespace plat {

constexpr int kAudioVoices = 18;
constexpr int kAudioChannels = 2;

enum AudioVoiceStatus {
  kVoiceFree = 0,  // not allocated
  kVoiceDone = 1,  // allocated, not playing (never started, played out or ended)
  kVoicePlaying = 2,
  kVoiceStopped = 3,  // paused; resumes where it stopped
};

// Bytes of a stream buffer that the stream player should not go below: about
// 100 ms of sound in the given format, rounded up to 4 KiB.
int32_t AudioMinimumStreamBufferSize(int rate, int channels, int bits);

// The left and right gains (1.0 = 32768) of a voice at volume 0..127 and pan
// 0..127: pan 0 is full left, 64 the centre (both sides full), 127 full right;
// each side falls linearly to 0 towards the far end.
void AudioVoiceGains(int volume, int pan, int32_t& left, int32_t& right);

class AudioMixer {
 public:
  AudioMixer();
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // --- output -------------------------------------------------------------
  // Opens the default sound device (SDL; SDL_AUDIODRIVER=dummy plays into
  // nothing) and starts pulling mixed sound. 1 or 0; 0 at once, asking no
  // sound library, where neither a driver is named nor a sound card or a
  // sound server's socket is there.
  int OpenDevice();
  void CloseDevice();
  bool DeviceOpen() const { return device_ != 0; }
  // Mixes the next `frames` frames into `out` (interleaved left, right). The
  // device calls this; without a device the caller drives the mixer with it.
  void MixFrames(int16_t* out, int frames);
  // Writes everything mixed from now on to a WAV file at `path` until
  // StopCapture or destruction. 1 or 0.
  int StartCapture(const char* path);
  void StopCapture();

  // --- voices -------------------------------------------------------------
  int AllocateVoice();  // a free voice, or -1 when all 18 are taken
  void ReleaseVoice(int voice);
  // Stops the voice, lets go of its data and restores the defaults: volume 127,
  // pan 64, loop count 1, no reverb.
  void InitVoice(int voice);
  // Attaches a sound file held in memory: a WAV image, or (when `name` ends in
  // ".mp3") an MP3 that is decoded whole here. A WAV image is played in place:
  // it must stay valid until the voice is attached again, initialised, ended or
  // released. Position 0 and status done afterwards. 1 or 0 (the voice keeps
  // nothing of a file that fails).
  int AttachSampleFile(int voice, const void* image, size_t bytes, const char* name = nullptr);

  void StartVoice(int voice);   // plays from the current position (from 0 once played out)
  void StopVoice(int voice);    // pauses a playing voice
  void ResumeVoice(int voice);  // continues a paused voice
  void EndVoice(int voice);     // stops for good and lets go of the data

  void SetVolume(int voice, int volume);  // 0..127
  void SetPan(int voice, int pan);        // 0..127
  int Volume(int voice) const;
  int Pan(int voice) const;
  // How often the data plays: 1 once, n times, 0 for ever.
  void SetLoopCount(int voice, int count);
  int LoopCount(int voice) const;
  // Playing position in bytes of the source data (from the start of its data).
  int32_t Position(int voice) const;
  void SetPosition(int voice, int32_t bytes);
  // Reverb of this voice: wet level 0..1, time between reflections and time to
  // fall by 60 dB, both in seconds. Level 0 turns it off.
  void SetReverb(int voice, float level, float reflectionTime, float decayTime);

  AudioVoiceStatus Status(int voice) const;
  // Set by the mixer when the voice has played its data to the end (all its
  // loops); cleared by Start, Attach, Init and End. Lock-free to read.
  bool Ended(int voice) const;

  // --- stream voices ------------------------------------------------------
  // Makes the voice a stream voice with this data format (8-bit unsigned or
  // 16-bit signed, 1 or 2 channels, any rate). Both halves are emptied; it
  // plays silence until a buffer is loaded. 1 or 0.
  int InitStream(int voice, int rate, int channels, int bits);
  // Changes the format of the buffers loaded from now on (those already
  // loaded keep theirs). 1 or 0.
  int SetStreamFormat(int voice, int rate, int channels, int bits);
  // The half to load next when it has played out, or -1 when both are full.
  int StreamBufferReady(int voice) const;
  // Copies `bytes` bytes into the half that StreamBufferReady named. 1 or 0.
  int StreamLoadBuffer(int voice, int half, const void* data, int32_t bytes);
  // Called on the mixer's thread, with the mixer locked, each time a half has
  // played out: it may only signal (wake the filling thread), never call the
  // mixer.
  void SetStreamNotify(int voice, std::function<void()> notify);

  // Mixes every voice one output frame at a time through the general frame
  // reader: the straightforward form that the run mixing must match sample
  // for sample. For checks and measurements.
  void SetMixByFrames(bool byFrames);

 private:
  struct StreamHalf {
    std::vector<uint8_t> bytes;
    size_t size = 0;
    size_t pos = 0;
    int rate = kMixRate, channels = 2, bits = 16;
    bool full = false;
  };
  struct Voice {
    bool allocated = false;
    std::atomic<int> ended{0};
    AudioVoiceStatus status = kVoiceFree;
    bool stream = false;
    // A WAV source.
    WavInfo info;
    const uint8_t* data = nullptr;
    std::vector<uint8_t> owned;  // a decoded MP3's image
    std::vector<int16_t> block;  // the ADPCM block being played
    int64_t cachedBlock = -1;
    uint32_t readIndex = 0;  // next source frame to read
    int loopCount = 1;
    int loopsLeft = 1;
    // Rate conversion.
    AudioResampler rs;
    bool primed = false;
    bool nxtValid = false;
    uint32_t curIndex = 0, nxtIndex = 0;
    int volume = 127, pan = 64;
    int32_t gainL = 32768, gainR = 32768;
    // Reverb: one feedback delay line on the mono mix of the voice.
    std::vector<int32_t> reverb;
    size_t reverbPos = 0;
    int32_t reverbLevel = 0, reverbFeedback = 0;
    // A stream source.
    std::array<StreamHalf, 2> halves;
    int playHalf = 0, loadHalf = 0;
    int streamRate = kMixRate, streamChannels = 2, streamBits = 16;
    int readRate = kMixRate;  // rate of the buffer the last frame came from
    int curRate = kMixRate, nxtRate = kMixRate;
    std::function<void()> notify;
  };

  template <class T>
  T Field(int voice, T Voice::*field, T none) const;
  Voice* Get(int voice);
  const Voice* Get(int voice) const;
  void ResetVoice(Voice& v);
  void Detach(Voice& v);
  bool Prime(Voice& v);
  void ReadNext(Voice& v);
  static void SetCurRate(Voice& v, int rate);
  bool ReadFrame(Voice& v, int32_t f[2], uint32_t& index);
  bool ReadWavFrame(Voice& v, int32_t f[2], uint32_t& index);
  void ReadStreamFrame(Voice& v, int32_t f[2]);
  void Finish(Voice& v);
  void MixVoice(Voice& v, int32_t* acc, int frames);
  void MixVoiceByFrames(Voice& v, int32_t* acc, int frames);
  template <int kKind, int kChannels, bool kReverb, int kStep>
  void MixWavRuns(Voice& v, int32_t* acc, int frames);
  template <bool kReverb>
  void MixStreamRuns(Voice& v, int32_t* acc, int frames);
  // The source frames the run mixing may read without the general reader:
  // up to the end of the data or of the decoded ADPCM block.
  uint32_t RunLimit(const Voice& v) const;
  static void DeviceCallback(void* user, uint8_t* stream, int len);

  mutable std::mutex lock_;
  std::array<Voice, kAudioVoices> voices_;
  std::vector<int32_t> acc_;
  uint32_t device_ = 0;
  std::FILE* capture_ = nullptr;
  uint64_t captureFrames_ = 0;
  bool byFrames_ = false;
};

}  // namespace plat
