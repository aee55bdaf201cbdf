#pragma once
// Sound file decoding: WAV images (PCM 8/16-bit, IMA ADPCM) and MP3, whole or
// streamed. Every header field is outside data and is checked before use.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

constexpr int kWavFormatPcm = 1;
constexpr int kWavFormatImaAdpcm = 0x11;

// What a WAV image holds. Offsets are from the start of the image.
struct WavInfo {
  int formatTag = 0;        // kWavFormatPcm or kWavFormatImaAdpcm
  int channels = 0;         // 1 or 2
  int rate = 0;             // frames per second
  int bits = 0;             // 8 or 16 for PCM, 4 for IMA ADPCM
  int blockAlign = 0;       // bytes per frame (PCM) or per block (ADPCM)
  int samplesPerBlock = 0;  // ADPCM frames per full block; 1 for PCM
  size_t dataOffset = 0;    // first byte of the sample data
  size_t dataBytes = 0;     // bytes of sample data
  uint32_t frames = 0;      // frames (samples per channel) in the data
};

// Reads the header of a WAV image. Returns 1 when the image holds a format the
// mixer plays and every chunk lies inside the image, else 0.
int ParseWav(const void* image, size_t bytes, WavInfo& info);

// Decodes one IMA ADPCM block of `blockBytes` bytes (possibly a short last
// block) into interleaved 16-bit frames. Returns the frames written, at most
// `maxFrames`; 0 when the block is too short to hold its headers.
int DecodeImaAdpcmBlock(const uint8_t* block, size_t blockBytes, int channels, int16_t* out, int maxFrames);

// Builds a PCM WAV image from interleaved samples (16-bit, or 8-bit unsigned
// when bits is 8).
std::vector<uint8_t> MakeWavImage(const void* samples, size_t frames, int channels, int rate, int bits);

// Reads bytes of an MP3 file for the stream decoder: copies at most `bytes` bytes
// to `dest` from `offset` (when offset >= 0) or from where the last read ended
// (offset -1), and returns the count; 0 at the end or on an error.
using AudioReadFn = std::function<int32_t(void* dest, int32_t bytes, int32_t offset)>;

// An MP3 decoded piece by piece, with its bytes fetched through a read callback.
class Mp3Stream {
 public:
  ~Mp3Stream();
  Mp3Stream(const Mp3Stream&) = delete;
  Mp3Stream& operator=(const Mp3Stream&) = delete;

  // Null when the data does not start a decodable MP3 (no frame found, or a
  // stream without channels or sample width).
  static std::unique_ptr<Mp3Stream> Open(AudioReadFn read);

  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  int Bits() const { return 16; }

  // Fills `dest` with up to `bytes` bytes of interleaved signed 16-bit frames
  // (whole frames only); fewer at the end of the track. Returns bytes written.
  int32_t Process(void* dest, int32_t bytes);
  // 0 restarts the track from its first byte; -1 only resets the decoder
  // (nothing is lost: the next Process continues where it was).
  void Seek(int32_t offset);

 private:
  Mp3Stream() = default;
  int Restart();
  int Feed();

  struct Handle;
  AudioReadFn read_;
  Handle* h_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  bool eof_ = false;
  bool needOffset_ = true;  // the next read starts again from byte 0
};

// Decodes a whole MP3 held in memory to a 16-bit 44100 Hz stereo WAV image.
// Returns 1 and fills `wav`, or 0 when the data does not decode.
int DecodeMp3ToWav(const void* data, size_t bytes, std::vector<uint8_t>& wav);

// Converts interleaved 16-bit frames of any rate and 1 or 2 channels to
// 44100 Hz stereo by linear interpolation, the same way the mixer does.
std::vector<int16_t> ResampleToMixFormat(const int16_t* frames, size_t count, int channels, int rate);

}  // namespace plat
