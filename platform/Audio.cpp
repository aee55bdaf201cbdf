/*
 * Mixes a fixed set of voices into 16-bit stereo for an SDL device and, when asked, a WAV capture.
 * A caller allocates a voice, attaches a wave image or sets up a stream, then starts it; the
 * device callback pulls frames through MixFrames, which sums the playing voices in 32 bits and
 * clamps once. Sources pass through a resampler holding two frames, cur and nxt, filled inline by
 * the run loops or by ReadFrame at loop ends, block edges and buffer changes. The callback and the
 * callers share the voices under lock_; only the ended flag is read without it.
 */
#include "platform/Audio.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

namespace {

constexpr int kMaxReverbFrames = kMixRate;  // reflections at most 1 s apart
// Limits what the delay line can hold, so that a frame plus its echo stays well inside 32 bits
// however long the feedback runs.
constexpr int32_t kReverbClamp = 1 << 20;

int16_t Clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// The stream code divides by channels * (bits / 8); these limits keep that frame size at 1, 2 or 4
// bytes.
bool ValidStreamFormat(int rate, int channels, int bits) {
  return rate >= 1 && rate <= 384000 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16);
}

bool EndsWithMp3(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* e = name + n - 4;
  // Setting bit 0x20 folds the two letters to lower case, so ".MP3" matches as well.
  return e[0] == '.' && (e[1] | 0x20) == 'm' && (e[2] | 0x20) == 'p' && e[3] == '3';
}

// Called once with 0 frames to hold the header's place and again at the end with the real count.
// 44100 frames give 176400 data bytes and a RIFF size of 176436. It leaves the file at its end, so
// samples can follow.
void WriteCaptureHeader(std::FILE* f, uint64_t frames) {
  // A frame is two 16-bit samples, 4 bytes. The cap keeps 36 + dataBytes within the 32-bit RIFF
  // field for a very long capture.
  const uint64_t dataBytes = std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36);
  std::vector<uint8_t> h = MakeWavImage(nullptr, 0, kAudioChannels, kMixRate, 16);
  const uint32_t riff = uint32_t(36 + dataBytes), data = uint32_t(dataBytes);
  for (int i = 0; i < 4; ++i) {
    // The two sizes are patched low byte first, as WAV wants them on any host: the RIFF size at
    // byte 4, the data size at byte 40.
    h[4 + i] = uint8_t(riff >> (8 * i));
    h[40 + i] = uint8_t(data >> (8 * i));
  }
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h.data(), 1, h.size(), f);
  std::fseek(f, 0, SEEK_END);
}

// Whether any sound output can be there: a driver the user named, a sound
// card, or a sound server's socket. Without one the sound libraries are not
// asked at all, each of which would print its own page of errors.
bool SoundOutputMayExist() {
  const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
  if (named != nullptr && *named != '\0') return true;
  if (::access("/dev/snd", F_OK) == 0 || ::access("/dev/dsp", F_OK) == 0) return true;
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  for (const char* socket : {"/pulse/native", "/pipewire-0"})
    if (::access((std::string(runtime) + socket).c_str(), F_OK) == 0) return true;
  return false;
}

}  // namespace

int32_t AudioMinimumStreamBufferSize(int rate, int channels, int bits) {
  if (!ValidStreamFormat(rate, channels, bits)) return 0;
  const int64_t perTenth = int64_t(rate) * channels * (bits / 8) / 10;
  // A tenth of a second, rounded up to whole 4096-byte blocks: 44100 Hz, stereo, 16 bits is 17640
  // bytes, which becomes 20480.
  return int32_t((perTenth + 4095) / 4096 * 4096);
}

// Gains are fixed point with 32768 as 1.0. At pan 64 both sides are full, and moving away lowers
// just the far side: volume 127 and pan 96 give left 31/63, or 16124, and right 32768. VoiceOut
// relies on no gain being above 32768.
void AudioVoiceGains(int volume, int pan, int32_t& left, int32_t& right) {
  volume = std::clamp(volume, 0, 127);
  pan = std::clamp(pan, 0, 127);
  const double v = volume / 127.0;
  const double l = pan <= 64 ? 1.0 : (127 - pan) / 63.0;
  const double r = pan >= 64 ? 1.0 : pan / 64.0;
  left = int32_t(std::lround(32768.0 * v * l));
  right = int32_t(std::lround(32768.0 * v * r));
}

AudioMixer::AudioMixer() = default;

AudioMixer::~AudioMixer() {
  // The device goes first, so no callback is running any more when the capture is finished and the
  // voices are destroyed.
  CloseDevice();
  StopCapture();
}

// --- output ----------------------------------------------------------------

void AudioMixer::DeviceCallback(void* user, uint8_t* stream, int len) {
  static_cast<AudioMixer*>(user)->MixFrames(reinterpret_cast<int16_t*>(stream),
                                            len / int(sizeof(int16_t) * kAudioChannels));
}

int AudioMixer::OpenDevice() {
  if (device_) return 1;
  // The check for possible outputs comes first so that SDL is not started in vain. Each successful
  // start of the subsystem is paired with one quit, here on failure or in CloseDevice.
  if (!SoundOutputMayExist() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = kMixRate;
  want.format = AUDIO_S16SYS;
  want.channels = kAudioChannels;
  want.samples = 1024;
  want.callback = [](void* user, Uint8* stream, int len) { DeviceCallback(user, stream, len); };
  want.userdata = this;
  // No changes allowed: SDL converts to whatever the hardware wants.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  device_ = id;
  // SDL opens a device paused; the callback begins from here.
  SDL_PauseAudioDevice(id, 0);
  return 1;
}

void AudioMixer::CloseDevice() {
  if (!device_) return;
  // Waits for a running callback; the mixer lock must not be held here.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A capture already running is completed first, so its header has the right sizes. A null path
// therefore just ends the old capture and returns 0.
int AudioMixer::StartCapture(const char* path) {
  std::lock_guard<std::mutex> g(lock_);
  if (capture_) {
    WriteCaptureHeader(capture_, captureFrames_);
    std::fclose(capture_);
    capture_ = nullptr;
  }
  if (!path) return 0;
  capture_ = std::fopen(path, "wb");
  if (!capture_) return 0;
  captureFrames_ = 0;
  WriteCaptureHeader(capture_, 0);
  return 1;
}

void AudioMixer::StopCapture() {
  std::lock_guard<std::mutex> g(lock_);
  if (!capture_) return;
  WriteCaptureHeader(capture_, captureFrames_);
  std::fclose(capture_);
  capture_ = nullptr;
}

// Holds the lock for the whole buffer, so a change by a caller takes effect between two callbacks
// and never within one.
void AudioMixer::MixFrames(int16_t* out, int frames) {
  if (!out || frames <= 0) return;
  std::lock_guard<std::mutex> g(lock_);
  const size_t samples = size_t(frames) * kAudioChannels;
  // Grows for the largest request so far and is then reused, with just the part in use set to
  // zero.
  if (acc_.size() < samples) acc_.resize(samples);
  std::fill(acc_.begin(), acc_.begin() + std::ptrdiff_t(samples), 0);
  for (Voice& v : voices_)
    if (v.allocated && v.status == kVoicePlaying) MixVoice(v, acc_.data(), frames);
  // Clamped after all voices are added: 30000 + 20000 - 15000 ends as 35000 and is cut to 32767,
  // while cutting after the second voice would have given 17767.
  for (size_t i = 0; i < samples; ++i) out[i] = Clamp16(acc_[i]);
  if (capture_) {
    std::vector<uint8_t> le(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
      // Written low byte first, so the captured file does not depend on the byte order of the
      // host.
      le[2 * i] = uint8_t(uint16_t(out[i]));
      le[2 * i + 1] = uint8_t(uint16_t(out[i]) >> 8);
    }
    std::fwrite(le.data(), 1, le.size(), capture_);
    captureFrames_ += uint64_t(frames);
  }
}

// --- voices ----------------------------------------------------------------

AudioMixer::Voice* AudioMixer::Get(int voice) {
  if (voice < 0 || voice >= kAudioVoices || !voices_[size_t(voice)].allocated) return nullptr;
  return &voices_[size_t(voice)];
}

const AudioMixer::Voice* AudioMixer::Get(int voice) const {
  if (voice < 0 || voice >= kAudioVoices || !voices_[size_t(voice)].allocated) return nullptr;
  return &voices_[size_t(voice)];
}

// Drops the source and all reading state but keeps volume, pan, loop count, reverb and notify, so
// a new file can be attached with the same settings. data may point into owned, which is why both
// go together.
void AudioMixer::Detach(Voice& v) {
  v.stream = false;
  v.info = WavInfo{};
  v.data = nullptr;
  v.owned.clear();
  v.owned.shrink_to_fit();
  v.block.clear();
  v.cachedBlock = -1;
  v.readIndex = 0;
  v.primed = false;
  v.nxtValid = false;
  v.curIndex = v.nxtIndex = 0;
  v.rs = AudioResampler{};
  // SetCurRate does nothing for an equal rate, so these must be reset together with the fresh
  // resampler; otherwise it could keep a step that belongs to another rate.
  v.readRate = v.curRate = v.nxtRate = kMixRate;
  for (StreamHalf& h : v.halves) {
    h.full = false;
    h.size = h.pos = 0;
  }
  v.playHalf = v.loadHalf = 0;
  v.ended.store(0);
  // A free voice stays free; any other is now done and needs StartVoice before it sounds again.
  if (v.status != kVoiceFree) v.status = kVoiceDone;
}

void AudioMixer::ResetVoice(Voice& v) {
  Detach(v);
  v.loopCount = v.loopsLeft = 1;
  v.volume = 127;
  v.pan = 64;
  AudioVoiceGains(v.volume, v.pan, v.gainL, v.gainR);
  v.reverb.clear();
  v.reverb.shrink_to_fit();
  v.reverbPos = 0;
  v.reverbLevel = v.reverbFeedback = 0;
  v.notify = nullptr;
  v.streamRate = kMixRate;
  v.streamChannels = 2;
  v.streamBits = 16;
}

// Gives the lowest free number, or -1 when all are taken. The status leaves kVoiceFree before the
// reset because Detach would otherwise keep it.
int AudioMixer::AllocateVoice() {
  std::lock_guard<std::mutex> g(lock_);
  for (int i = 0; i < kAudioVoices; ++i) {
    Voice& v = voices_[size_t(i)];
    if (!v.allocated) {
      v.allocated = true;
      v.status = kVoiceDone;
      ResetVoice(v);
      return i;
    }
  }
  return -1;
}

void AudioMixer::ReleaseVoice(int voice) {
  std::lock_guard<std::mutex> g(lock_);
  if (Voice* v = Get(voice)) {
    // Reset while still allocated, then marked free: Detach would leave the status at kVoiceDone.
    ResetVoice(*v);
    v->allocated = false;
    v->status = kVoiceFree;
  }
}

void AudioMixer::InitVoice(int voice) {
  std::lock_guard<std::mutex> g(lock_);
  if (Voice* v = Get(voice)) ResetVoice(*v);
}

// Tries the image as WAV first and decodes it as MP3 only if that fails and the name ends in .mp3.
// A WAV image is not copied: the voice reads the caller's memory, which must live until the voice
// is detached. A decoded MP3 belongs to the voice.
int AudioMixer::AttachSampleFile(int voice, const void* image, size_t bytes, const char* name) {
  // Parse and decode outside the lock: the mixer keeps playing meanwhile.
  WavInfo info;
  std::vector<uint8_t> owned;
  const uint8_t* data = static_cast<const uint8_t*>(image);
  if (!ParseWav(image, bytes, info)) {
    if (!EndsWithMp3(name) || !DecodeMp3ToWav(image, bytes, owned) || !ParseWav(owned.data(), owned.size(), info)) {
      // EndVoice takes the lock itself, and the mutex is not recursive, so this has to happen
      // before the lock below.
      EndVoice(voice);  // nothing of the old file stays attached either
      return 0;
    }
    data = owned.data();
  }
  std::vector<int16_t> block;
  // Room for one decoded block, made here so that reading a block while mixing allocates nothing.
  if (info.formatTag == kWavFormatImaAdpcm) block.resize(size_t(info.samplesPerBlock) * size_t(info.channels));

  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v) return 0;
  Detach(*v);
  v->info = info;
  // Moving the vector hands over its buffer without moving the bytes, so data still points at the
  // decoded image.
  v->owned = std::move(owned);
  v->data = data;
  v->block = std::move(block);
  SetCurRate(*v, info.rate);
  return 1;
}

void AudioMixer::StartVoice(int voice) {
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v || (!v->data && !v->stream)) return;
  // Finish leaves readIndex at the end, so a voice that played out starts again from the first
  // frame.
  if (!v->stream && v->readIndex >= v->info.frames) v->readIndex = 0;
  if (!v->stream && v->primed) {
    // The reader runs ahead of what is heard: with cur at frame 100 and nxt at 101, readIndex is
    // 102. Going back to 100 and priming again repeats neither gap nor jump.
    v->readIndex = v->curIndex;  // start again from where the voice stands
    v->primed = false;
  }
  v->loopsLeft = v->loopCount;
  v->ended.store(0);
  // Clears the echoes of the earlier run, which would otherwise sound under the new start.
  std::fill(v->reverb.begin(), v->reverb.end(), 0);
  v->reverbPos = 0;
  v->status = kVoicePlaying;
}

// Keeps the position, the two resampler frames and the reverb line, so ResumeVoice goes on exactly
// there. Neither does anything in another state.
void AudioMixer::StopVoice(int voice) {
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (v && v->status == kVoicePlaying) v->status = kVoiceStopped;
}

void AudioMixer::ResumeVoice(int voice) {
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (v && v->status == kVoiceStopped) v->status = kVoicePlaying;
}

void AudioMixer::EndVoice(int voice) {
  std::lock_guard<std::mutex> g(lock_);
  if (Voice* v = Get(voice)) Detach(*v);
}

void AudioMixer::SetVolume(int voice, int volume) {
  std::lock_guard<std::mutex> g(lock_);
  if (Voice* v = Get(voice)) {
    v->volume = std::clamp(volume, 0, 127);
    AudioVoiceGains(v->volume, v->pan, v->gainL, v->gainR);
  }
}

void AudioMixer::SetPan(int voice, int pan) {
  std::lock_guard<std::mutex> g(lock_);
  if (Voice* v = Get(voice)) {
    v->pan = std::clamp(pan, 0, 127);
    AudioVoiceGains(v->volume, v->pan, v->gainL, v->gainR);
  }
}

// Reads one member under the lock through a pointer to member; a voice not allocated gives the
// fallback.
template <class T>
T AudioMixer::Field(int voice, T Voice::*field, T none) const {
  std::lock_guard<std::mutex> g(lock_);
  const Voice* v = Get(voice);
  return v ? v->*field : none;
}

int AudioMixer::Volume(int voice) const { return Field(voice, &Voice::volume, 0); }
int AudioMixer::Pan(int voice) const { return Field(voice, &Voice::pan, 0); }
int AudioMixer::LoopCount(int voice) const { return Field(voice, &Voice::loopCount, 0); }
AudioVoiceStatus AudioMixer::Status(int voice) const { return Field(voice, &Voice::status, kVoiceFree); }

void AudioMixer::SetLoopCount(int voice, int count) {
  std::lock_guard<std::mutex> g(lock_);
  // Count 0, or a negative one, loops without end; ReadWavFrame tests for it. Setting loopsLeft
  // too makes the change count for the pass now playing.
  if (Voice* v = Get(voice)) v->loopCount = v->loopsLeft = std::max(count, 0);
}

int32_t AudioMixer::Position(int voice) const {
  std::lock_guard<std::mutex> g(lock_);
  const Voice* v = Get(voice);
  if (!v || !v->data || v->stream) return 0;
  // While primed, the frame heard is cur; readIndex is already past it.
  const uint64_t frame = v->primed ? v->curIndex : v->readIndex;
  const WavInfo& i = v->info;
  uint64_t bytes;
  if (i.formatTag == kWavFormatImaAdpcm) {
    const uint64_t spb = uint64_t(i.samplesPerBlock);
    // Whole blocks first, then the share of the current one. With 505 frames in 256 bytes, frame
    // 600 is 256 + 95 * 256 / 505 = 304.
    bytes = frame / spb * uint64_t(i.blockAlign) + frame % spb * uint64_t(i.blockAlign) / spb;
  } else {
    bytes = frame * uint64_t(i.blockAlign);
  }
  return int32_t(std::min<uint64_t>(bytes, i.dataBytes));
}

void AudioMixer::SetPosition(int voice, int32_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v || !v->data || v->stream) return;
  const WavInfo& i = v->info;
  const uint64_t b = uint64_t(std::max(bytes, 0));
  uint64_t frame;
  if (i.formatTag == kWavFormatImaAdpcm) {
    const uint64_t ba = uint64_t(i.blockAlign), spb = uint64_t(i.samplesPerBlock);
    // The reverse of Position, rounded down: in the same layout byte 304 gives frame 599, so a
    // round trip may lose a frame.
    frame = b / ba * spb + b % ba * spb / ba;
  } else {
    frame = b / uint64_t(i.blockAlign);
  }
  v->readIndex = uint32_t(std::min<uint64_t>(frame, i.frames));
  // Makes the mixer read both resampler frames again from the new place instead of playing out the
  // old pair.
  v->primed = false;
}

void AudioMixer::SetReverb(int voice, float level, float reflectionTime, float decayTime) {
  // Sized outside the lock; the mixer never allocates.
  const bool on = level > 0.0f && std::isfinite(level) && std::isfinite(reflectionTime);
  // The reflection time becomes the length of the delay line, at least one frame; length 0 means
  // the reverb is off.
  const int delay = on ? std::clamp(int(std::lround(double(reflectionTime) * kMixRate)), 1, kMaxReverbFrames) : 0;
  double feedback = 0.0;
  if (on && decayTime > 0.0f && std::isfinite(decayTime))
    feedback = std::clamp(std::pow(10.0, -3.0 * (double(delay) / kMixRate) / double(decayTime)), 0.0, 0.9);
  std::vector<int32_t> line(size_t(delay), 0);

  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v) return;
  // The old line ends up in the local vector, which is destroyed after the lock is released, so
  // its memory is not freed while the mixer waits.
  v->reverb.swap(line);
  v->reverbPos = 0;
  v->reverbLevel = on ? int32_t(std::lround(std::min(double(level), 1.0) * 32768.0)) : 0;
  v->reverbFeedback = int32_t(std::lround(feedback * 32768.0));
}

bool AudioMixer::Ended(int voice) const {
  if (voice < 0 || voice >= kAudioVoices) return false;
  // Takes no lock, so it does not wait for a mix in progress. The acquire pairs with the release
  // in Finish: whoever sees 1 also sees what was written before it.
  return voices_[size_t(voice)].ended.load(std::memory_order_acquire) != 0;
}

// --- stream voices ---------------------------------------------------------

int AudioMixer::InitStream(int voice, int rate, int channels, int bits) {
  if (!ValidStreamFormat(rate, channels, bits)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v) return 0;
  Detach(*v);
  v->stream = true;
  v->streamRate = rate;
  v->streamChannels = channels;
  v->streamBits = bits;
  v->readRate = rate;
  SetCurRate(*v, rate);
  return 1;
}

// Applies to buffers loaded from now on; a half already filled keeps the format it was loaded
// with.
int AudioMixer::SetStreamFormat(int voice, int rate, int channels, int bits) {
  if (!ValidStreamFormat(rate, channels, bits)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v || !v->stream) return 0;
  v->streamRate = rate;
  v->streamChannels = channels;
  v->streamBits = bits;
  return 1;
}

// Gives the half to fill next, or -1 while it still waits to be played. StreamLoadBuffer accepts
// no other half, which keeps the buffers in order.
int AudioMixer::StreamBufferReady(int voice) const {
  std::lock_guard<std::mutex> g(lock_);
  const Voice* v = Get(voice);
  if (!v || !v->stream || v->halves[size_t(v->loadHalf)].full) return -1;
  return v->loadHalf;
}

int AudioMixer::StreamLoadBuffer(int voice, int half, const void* data, int32_t bytes) {
  if (bytes < 0 || (bytes > 0 && !data)) return 0;
  std::lock_guard<std::mutex> g(lock_);
  Voice* v = Get(voice);
  if (!v || !v->stream || half != v->loadHalf || v->halves[size_t(half)].full) return 0;
  StreamHalf& h = v->halves[size_t(half)];
  h.rate = v->streamRate;
  h.channels = v->streamChannels;
  h.bits = v->streamBits;
  const size_t frameBytes = size_t(h.channels) * size_t(h.bits / 8);
  // Cuts off an incomplete frame at the end: with 4-byte frames, 1003 bytes become 1000. Without
  // this the reader could step past the data.
  const size_t usable = size_t(bytes) / frameBytes * frameBytes;
  // Reuses the half's storage; grows it only for a larger buffer than before.
  if (h.bytes.size() < usable) h.bytes.resize(usable);
  if (usable) std::memcpy(h.bytes.data(), data, usable);
  h.size = usable;
  h.pos = 0;
  if (usable == 0) return 1;  // nothing to play: the half stays free
  h.full = true;
  v->loadHalf ^= 1;
  return 1;
}

void AudioMixer::SetStreamNotify(int voice, std::function<void()> notify) {
  std::lock_guard<std::mutex> g(lock_);
  // The function is called by the mixer with the lock held, so it must not call back into methods
  // that take the lock, StreamLoadBuffer among them; it can wake another thread to do so.
  if (Voice* v = Get(voice)) v->notify = std::move(notify);
}

// --- mixing (mixer lock held) ----------------------------------------------

bool AudioMixer::ReadWavFrame(Voice& v, int32_t f[2], uint32_t& index) {
  const WavInfo& i = v.info;
  if (v.readIndex >= i.frames) {
    if (i.frames == 0) return false;
    if (v.loopCount != 0 && v.loopsLeft <= 1) return false;
    if (v.loopCount != 0) --v.loopsLeft;
    v.readIndex = 0;
  }
  index = v.readIndex++;
  const uint8_t* d = v.data + i.dataOffset;
  if (i.formatTag == kWavFormatImaAdpcm) {
    const uint32_t spb = uint32_t(i.samplesPerBlock);
    const int64_t blk = index / spb;
    // One block is kept decoded, so frames in sequence decode each block once; a jump or a loop
    // simply asks for another.
    if (blk != v.cachedBlock) {
      const size_t start = size_t(blk) * size_t(i.blockAlign);
      const size_t len = std::min(size_t(i.blockAlign), i.dataBytes - start);
      const int got = DecodeImaAdpcmBlock(d + start, len, i.channels, v.block.data(), int(spb));
      // The last block may be cut short. What could not be decoded becomes silence instead of
      // samples left from the block before.
      std::fill(v.block.begin() + std::ptrdiff_t(got) * i.channels, v.block.end(), int16_t(0));
      v.cachedBlock = blk;
    }
    const size_t at = size_t(index % spb) * size_t(i.channels);
    f[0] = v.block[at];
    // With one channel this is the same sample again, so mono plays on both sides.
    f[1] = v.block[at + size_t(i.channels - 1)];
    return true;
  }
  const uint8_t* p = d + size_t(index) * size_t(i.blockAlign);
  for (int c = 0; c < 2; ++c) {
    const int ch = std::min(c, i.channels - 1);
    // 8-bit samples are unsigned around 128: 0 becomes -32768 and 255 becomes 32512, the range of
    // the 16-bit ones.
    f[c] = i.bits == 8 ? (int32_t(p[ch]) - 128) << 8 : int32_t(int16_t(uint16_t(p[2 * ch] | (p[2 * ch + 1] << 8))));
  }
  return true;
}

void AudioMixer::ReadStreamFrame(Voice& v, int32_t f[2]) {
  StreamHalf& h = v.halves[size_t(v.playHalf)];
  if (!h.full) {  // starved: silence until a buffer arrives
    f[0] = f[1] = 0;
    return;
  }
  v.readRate = h.rate;
  const uint8_t* p = h.bytes.data() + h.pos;
  for (int c = 0; c < 2; ++c) {
    const int ch = std::min(c, h.channels - 1);
    f[c] = h.bits == 8 ? (int32_t(p[ch]) - 128) << 8 : int32_t(int16_t(uint16_t(p[2 * ch] | (p[2 * ch + 1] << 8))));
  }
  h.pos += size_t(h.channels) * size_t(h.bits / 8);
  if (h.pos >= h.size) {
    // The half is freed and the other one selected before notify runs, so whoever it wakes finds
    // the half ready to fill.
    h.full = false;
    h.size = h.pos = 0;
    v.playHalf ^= 1;
    if (v.notify) v.notify();
  }
}

bool AudioMixer::ReadFrame(Voice& v, int32_t f[2], uint32_t& index) {
  if (v.stream) {
    ReadStreamFrame(v, f);
    index = 0;
    // A stream has no end of its own: when it runs dry it gives silence and the voice keeps
    // playing.
    return true;
  }
  return ReadWavFrame(v, f, index);
}

// Fills cur and nxt before the first output. It fails when there is nothing to read, an empty wave
// or one at its end with no loops left, and MixVoice then finishes the voice.
bool AudioMixer::Prime(Voice& v) {
  v.rs.Reset();
  if (!ReadFrame(v, v.rs.cur, v.curIndex)) return false;
  // Before ReadNext, which may already read from a buffer with another rate; the step must follow
  // the frame in cur.
  if (v.stream) SetCurRate(v, v.readRate);
  ReadNext(v);
  v.primed = true;
  return true;
}

void AudioMixer::SetCurRate(Voice& v, int rate) {
  if (v.curRate == rate) return;
  v.curRate = rate;
  v.rs.SetRate(rate);
}

void AudioMixer::ReadNext(Voice& v) {
  v.nxtValid = ReadFrame(v, v.rs.nxt, v.nxtIndex);
  // After the last frame nxt repeats cur, so interpolation holds that sample for its remaining
  // time instead of sliding to an old value.
  if (!v.nxtValid) std::copy(v.rs.cur, v.rs.cur + 2, v.rs.nxt);
  v.nxtRate = v.readRate;
}

void AudioMixer::Finish(Voice& v) {
  v.status = kVoiceDone;
  v.primed = false;
  // With primed off and the index at the end, Position reports the full length and StartVoice
  // knows to rewind.
  v.readIndex = v.info.frames;
  v.ended.store(1, std::memory_order_release);
}

void AudioMixer::SetMixByFrames(bool byFrames) {
  std::lock_guard<std::mutex> g(lock_);
  // True sends every voice through the plain frame loop instead of the run loops.
  byFrames_ = byFrames;
}

namespace {

enum { kRunPcm16 = 1, kRunPcm8 = 2, kRunAdpcm = 3 };
// How a run moves through its source: one frame per output frame, half a
// frame, or any step.
enum { kStepAny = 0, kStepUnit = 1, kStepHalf = 2 };

inline int32_t Pcm16At(const uint8_t* p) { return int32_t(int16_t(uint16_t(p[0] | (p[1] << 8)))); }

}  // namespace

// The first index that may not be read inline. For ADPCM that is the end of the decoded block:
// with 505 frames a block and block 1 cached, 1010 or the end of the wave, whichever comes first.
uint32_t AudioMixer::RunLimit(const Voice& v) const {
  const WavInfo& i = v.info;
  if (i.formatTag != kWavFormatImaAdpcm) return i.frames;
  const uint32_t spb = uint32_t(i.samplesPerBlock);
  const int64_t blk = v.readIndex / spb;
  if (blk != v.cachedBlock) return v.readIndex;  // the general reader decodes it first
  return uint32_t(std::min<uint64_t>(uint64_t(blk + 1) * spb, i.frames));
}

// Primes the voice if needed, then picks a loop. Format, channels, reverb and step are fixed for
// the whole buffer, so they become template arguments and need no test per sample.
void AudioMixer::MixVoice(Voice& v, int32_t* acc, int frames) {
  if (!v.primed && !Prime(v)) {
    Finish(v);
    return;
  }
  const bool reverb = v.reverbLevel > 0 && !v.reverb.empty();
  if (byFrames_) {
    MixVoiceByFrames(v, acc, frames);
    return;
  }
  if (v.stream) {
    reverb ? MixStreamRuns<true>(v, acc, frames) : MixStreamRuns<false>(v, acc, frames);
    return;
  }
  const WavInfo& i = v.info;
  // The run loops know ADPCM with a valid block size and PCM of 8 or 16 bits; anything else takes
  // the plain loop.
  if (i.formatTag == kWavFormatImaAdpcm ? i.samplesPerBlock <= 0 : i.bits != 8 && i.bits != 16) {
    MixVoiceByFrames(v, acc, frames);
    return;
  }
  // A 44100 Hz source at phase 0 stays there: each output frame is a source
  // frame as it stands. A 22050 Hz source stays at phase 0 or 1/2.
  const int step = v.rs.step == (uint64_t(1) << 32) && v.rs.phase == 0                   ? kStepUnit
                   : v.rs.step == (uint64_t(1) << 31) && (v.rs.phase & 0x7fffffffu) == 0 ? kStepHalf
                                                                                         : kStepAny;
  const int kind = i.formatTag == kWavFormatImaAdpcm ? kRunAdpcm : i.bits == 8 ? kRunPcm8 : kRunPcm16;
  const bool stereo = i.channels == 2;
// Turns the run-time step into a template argument; the macro below does the same for the reverb.
#define TESSARYN_MIX_STEP(K, C, R)                  \
  if (step == kStepUnit)                            \
    MixWavRuns<K, C, R, kStepUnit>(v, acc, frames); \
  else if (step == kStepHalf)                       \
    MixWavRuns<K, C, R, kStepHalf>(v, acc, frames); \
  else                                              \
    MixWavRuns<K, C, R, kStepAny>(v, acc, frames);
#define TESSARYN_MIX_RUNS(K, C)    \
  if (reverb) {                    \
    TESSARYN_MIX_STEP(K, C, true)  \
  } else {                         \
    TESSARYN_MIX_STEP(K, C, false) \
  }
  // The kinds are 1 to 3, so the cases run from 2 to 7: 8-bit mono is 4, 8-bit stereo 5. The
  // default is ADPCM stereo.
  switch (kind * 2 + stereo) {
    case kRunPcm16 * 2: TESSARYN_MIX_RUNS(kRunPcm16, 1) break;
    case kRunPcm16 * 2 + 1: TESSARYN_MIX_RUNS(kRunPcm16, 2) break;
    case kRunPcm8 * 2: TESSARYN_MIX_RUNS(kRunPcm8, 1) break;
    case kRunPcm8 * 2 + 1: TESSARYN_MIX_RUNS(kRunPcm8, 2) break;
    case kRunAdpcm * 2: TESSARYN_MIX_RUNS(kRunAdpcm, 1) break;
    default: TESSARYN_MIX_RUNS(kRunAdpcm, 2) break;
  }
#undef TESSARYN_MIX_RUNS
#undef TESSARYN_MIX_STEP
}

namespace {

// The run loops keep the voice's state in locals only when their helpers
// are inlined into them.
#define TESSARYN_INLINE __attribute__((always_inline))

// One output frame of a voice added to the mix: the reverb's delay line on
// the mono sum, then the gains. Kept in locals for the length of a run.
template <bool kReverb>
struct VoiceOut {
  // Moves on by one stereo frame per Add, and the wave loop also uses it as its counter against
  // end.
  int32_t* acc;
  int32_t gainL, gainR;
  int32_t* line;
  // pos is a working copy; the loops must write it back to the voice, or the echo would jump at
  // the next buffer.
  size_t size, pos;
  // Fixed point, 32768 as 1.0.
  int32_t feedback, level;

  TESSARYN_INLINE void Add(int32_t s0, int32_t s1) {
    if constexpr (kReverb) {
      int32_t& slot = line[pos];
      // Read before the slot is overwritten, so what comes out went in exactly size frames ago.
      // The input is fed back with the echo, but the echo alone is scaled by level for the mix.
      const int32_t wet = slot;
      const int32_t in = (s0 + s1) / 2;
      slot = std::clamp(in + int32_t((int64_t(wet) * feedback) >> 15), -kReverbClamp, kReverbClamp);
      if (++pos == size) pos = 0;
      const int32_t add = int32_t((int64_t(wet) * level) >> 15);
      s0 += add;
      s1 += add;
    }
    if constexpr (kReverb) {
      // With the echo added a sample can reach beyond 2^20, and times the gain that no longer fits
      // 32 bits, hence the wider product.
      acc[0] += int32_t((int64_t(s0) * gainL) >> 15);
      acc[1] += int32_t((int64_t(s1) * gainR) >> 15);
    } else {
      // A source sample (or one between two) times a gain of at most 32768
      // stays within 2^30: the same result in 32 bits.
      acc[0] += (s0 * gainL) >> 15;
      acc[1] += (s1 * gainR) >> 15;
    }
    acc += 2;
  }
};

// Interpolated sample between the resampler's two frames.
inline int32_t Lerp(int32_t cur, int32_t nxt, uint32_t phase) {
  // phase counts in 2^-32 of a source frame: from 100 to 200 at phase 0x40000000 the result is
  // 125. The product needs more than 32 bits.
  return cur + int32_t((int64_t(nxt - cur) * int64_t(phase)) >> 32);
}

// A stream half's frame at `p` in its own format.
inline void StreamFrameAt(const uint8_t* p, int channels, int bits, int32_t f[2]) {
  const int last = channels - 1;
  if (bits == 8) {
    f[0] = (int32_t(p[0]) - 128) << 8;
    f[1] = (int32_t(p[last]) - 128) << 8;
  } else {
    f[0] = Pcm16At(p);
    f[1] = Pcm16At(p + 2 * last);
  }
}

}  // namespace

// The frame loop of MixVoiceByFrames with the voice's state in locals and the
// source read inline while it stays inside the data (and the decoded block);
// loop ends, block edges and the end of the voice go through the general
// reader. A unit step at phase 0 adds source frames as they stand, a stretch
// at a time.
template <int kKind, int kChannels, bool kReverb, int kStep>
void AudioMixer::MixWavRuns(Voice& v, int32_t* acc, int frames) {
  // Expects a primed voice. v is out of date while the loop runs: store must come before any call
  // that reads the voice, and reload after ReadNext.
  const WavInfo& info = v.info;
  const uint8_t* data = v.data + info.dataOffset;
  constexpr size_t kLast = kChannels - 1;  // the right side reads the last channel
  constexpr size_t kAlign = kKind == kRunPcm16 ? 2 * kChannels : kChannels;
  // PCM has no blocks; 1 merely keeps the value usable.
  const uint32_t spb = uint32_t(info.samplesPerBlock > 0 ? info.samplesPerBlock : 1);
  VoiceOut<kReverb> out{acc,         v.gainL,          v.gainR,      v.reverb.data(), v.reverb.size(),
                        v.reverbPos, v.reverbFeedback, v.reverbLevel};
  int32_t* const end = acc + 2 * size_t(frames);
  AudioResampler rs = v.rs;
  bool nxtValid = v.nxtValid;
  // A wave frame read is always readIndex - 1 once read: the next frame's
  // index needs no variable of its own.
  uint32_t readIndex = v.readIndex, curIndex = v.curIndex;
  uint32_t limit = 0;
  // Stays valid throughout, since ReadWavFrame decodes into the same storage without resizing it.
  const int16_t* block = v.block.data();
  uint32_t blockBase = 0;
  auto reload = [&]() TESSARYN_INLINE {
    rs = v.rs;
    nxtValid = v.nxtValid;
    readIndex = v.readIndex;
    limit = RunLimit(v);
    if constexpr (kKind == kRunAdpcm) blockBase = uint32_t(v.cachedBlock < 0 ? 0 : v.cachedBlock) * spb;
  };
  auto store = [&]() TESSARYN_INLINE {
    v.rs = rs;
    v.readIndex = readIndex;
    v.curIndex = curIndex;
    // nxt was the last frame read, so its index follows from readIndex, also just after a loop,
    // when readIndex is 1 and nxt is frame 0.
    if (nxtValid) v.nxtIndex = readIndex - 1;
    v.reverbPos = out.pos;
  };
  // Source frame `index`, inside the run limit.
  auto at = [&](uint32_t index, int32_t f[2]) TESSARYN_INLINE {
    if constexpr (kKind == kRunAdpcm) {
      // The decoded block starts at frame blockBase, so the index is taken relative to it.
      const int16_t* s = block + size_t(index - blockBase) * kChannels;
      f[0] = s[0];
      f[1] = s[kLast];
    } else {
      const uint8_t* p = data + size_t(index) * kAlign;
      if constexpr (kKind == kRunPcm8) {
        f[0] = (int32_t(p[0]) - 128) << 8;
        f[1] = (int32_t(p[kLast]) - 128) << 8;
      } else {
        f[0] = Pcm16At(p);
        f[1] = Pcm16At(p + 2 * kLast);
      }
    }
  };
  // Moves the resampler one source frame on; false when the voice ended.
  auto step = [&]() TESSARYN_INLINE -> bool {
    // cur was the last frame and its time is now used up, so the voice ends here and the rest of
    // the buffer gets nothing from it.
    if (!nxtValid) {
      store();
      Finish(v);
      return false;
    }
    rs.cur[0] = rs.nxt[0];
    rs.cur[1] = rs.nxt[1];
    curIndex = readIndex - 1;
    // Below the limit the frame is read directly; at it, the general reader loops, decodes the
    // next block or reports the end.
    if (readIndex < limit) {
      at(readIndex++, rs.nxt);
    } else {
      store();
      ReadNext(v);
      reload();
    }
    return true;
  };
  reload();

  if constexpr (kStep == kStepUnit) {
    while (out.acc != end) {
      if (nxtValid && readIndex < limit) {
        // The next m frames each move on by one frame read inline: they add
        // cur, nxt and then the source from readIndex on, as they stand.
        const uint32_t m = std::min(uint32_t(end - out.acc) / 2, limit - readIndex);
        // With cur 10, nxt 11, readIndex 12 and m = 4, frames 10, 11, 12 and 13 are added.
        // Afterwards cur is 14, nxt 15 and readIndex 16, just as four single steps would leave
        // them.
        const uint32_t r = readIndex;
        out.Add(rs.cur[0], rs.cur[1]);
        if (m >= 2) {
          out.Add(rs.nxt[0], rs.nxt[1]);
          int32_t f[2];
          for (uint32_t k = r; k + 2 < r + m; ++k) {
            at(k, f);
            out.Add(f[0], f[1]);
          }
          curIndex = r + m - 2;
          at(curIndex, rs.cur);
        } else {
          rs.cur[0] = rs.nxt[0];
          rs.cur[1] = rs.nxt[1];
          curIndex = r - 1;
        }
        at(r + m - 1, rs.nxt);
        readIndex = r + m;
        continue;
      }
      out.Add(rs.cur[0], rs.cur[1]);
      if (!step()) return;
    }
  } else {
    while (out.acc != end) {
      if constexpr (kStep == kStepHalf) {
        // Works from phase 0 only. A buffer that begins or ends between two source frames is
        // brought into line by the single-frame path below.
        if (rs.phase == 0 && nxtValid && readIndex < limit) {
          // Two output frames a source frame: the frame, then halfway to the
          // next (the interpolation at phase 1/2, without its multiply).
          const uint32_t m = std::min(uint32_t(end - out.acc) / 4, limit - readIndex);
          for (uint32_t k = 0; k < m; ++k) {
            out.Add(rs.cur[0], rs.cur[1]);
            out.Add(rs.cur[0] + ((rs.nxt[0] - rs.cur[0]) >> 1), rs.cur[1] + ((rs.nxt[1] - rs.cur[1]) >> 1));
            rs.cur[0] = rs.nxt[0];
            rs.cur[1] = rs.nxt[1];
            at(readIndex++, rs.nxt);
          }
          if (m > 0) {
            // nxt is readIndex - 1, so cur is the one before it. When m is 0, one output frame is
            // left and the path below adds it.
            curIndex = readIndex - 2;
            continue;
          }
        }
      }
      out.Add(Lerp(rs.cur[0], rs.nxt[0], rs.phase), Lerp(rs.cur[1], rs.nxt[1], rs.phase));
      // Advance gives the number of source frames passed: none for many outputs of a slow source,
      // several for one faster than the mix rate.
      for (uint32_t n = rs.Advance(); n > 0; --n)
        if (!step()) return;
    }
  }
  store();
}

// The frame loop of MixVoiceByFrames for a stream voice, reading frames of the
// playing half inline while they are not its last and share the rate of the
// frames around them; a half's end (which hands the next half over and may
// signal the filling thread), a starved stream and a rate change go through
// the general reader.
template <bool kReverb>
void AudioMixer::MixStreamRuns(Voice& v, int32_t* acc, int frames) {
  VoiceOut<kReverb> out{acc,         v.gainL,          v.gainR,      v.reverb.data(), v.reverb.size(),
                        v.reverbPos, v.reverbFeedback, v.reverbLevel};
  AudioResampler rs = v.rs;
  for (int i = 0; i < frames; ++i) {
    out.Add(Lerp(rs.cur[0], rs.nxt[0], rs.phase), Lerp(rs.cur[1], rs.nxt[1], rs.phase));
    for (uint32_t n = rs.Advance(); n > 0; --n) {
      if (!v.nxtValid) {
        v.rs = rs;
        v.reverbPos = out.pos;
        Finish(v);
        return;
      }
      rs.cur[0] = rs.nxt[0];
      rs.cur[1] = rs.nxt[1];
      v.curIndex = v.nxtIndex;
      StreamHalf& h = v.halves[size_t(v.playHalf)];
      const size_t fb = size_t(h.channels) * size_t(h.bits / 8);
      // The strict comparison leaves the last frame of a half to the general reader, which hands
      // over and notifies: with 16 bytes and 4-byte frames, positions 0, 4 and 8 are read here and
      // 12 is not.
      if (h.full && h.pos + fb < h.size && h.rate == v.curRate && h.rate == v.nxtRate) {
        StreamFrameAt(h.bytes.data() + h.pos, h.channels, h.bits, rs.nxt);
        h.pos += fb;
        v.nxtIndex = 0;
      } else {
        // SetCurRate and ReadNext work on the voice's own resampler, so the local copy goes out
        // before them and comes back after.
        v.rs = rs;
        SetCurRate(v, v.nxtRate);
        ReadNext(v);
        rs = v.rs;
      }
    }
  }
  v.rs = rs;
  v.reverbPos = out.pos;
}

// The plain form of the mix, with each source frame taken through ReadNext and all state kept in
// the voice. The run loops follow the same steps, so a change to the reverb, gain or end handling
// belongs in both.
void AudioMixer::MixVoiceByFrames(Voice& v, int32_t* acc, int frames) {
  const bool reverb = v.reverbLevel > 0 && !v.reverb.empty();
  for (int i = 0; i < frames; ++i) {
    int32_t s[2];
    v.rs.Sample(s);
    if (reverb) {
      int32_t& slot = v.reverb[v.reverbPos];
      const int32_t wet = slot;
      const int32_t in = (s[0] + s[1]) / 2;
      slot = std::clamp(in + int32_t((int64_t(wet) * v.reverbFeedback) >> 15), -kReverbClamp, kReverbClamp);
      if (++v.reverbPos == v.reverb.size()) v.reverbPos = 0;
      const int32_t add = int32_t((int64_t(wet) * v.reverbLevel) >> 15);
      s[0] += add;
      s[1] += add;
    }
    acc[2 * i] += int32_t((int64_t(s[0]) * v.gainL) >> 15);
    acc[2 * i + 1] += int32_t((int64_t(s[1]) * v.gainR) >> 15);
    for (uint32_t n = v.rs.Advance(); n > 0; --n) {
      if (!v.nxtValid) {
        Finish(v);
        return;
      }
      v.rs.cur[0] = v.rs.nxt[0];
      v.rs.cur[1] = v.rs.nxt[1];
      v.curIndex = v.nxtIndex;
      // A stream frame lasts as long as the rate of the buffer it came from.
      if (v.stream) SetCurRate(v, v.nxtRate);
      ReadNext(v);
    }
  }
}

}  // namespace plat
