#pragma once
// Movies: whatever the movie library opens, decoded frame by frame and
// converted into a surface's pixel layout, with its sound turned into the
// mixer's format. The player knows no container or codec; it counts frames
// from 1 as the game's movie calls do.
//
// The encoding half (MovieEncoder) exists for tools that write test movies.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Pixel layouts a frame is copied into: the surfaces' 16-bit 5-6-5 and
// X-5-5-5 and their 32-bit 8-8-8-8 (0xAARRGGBB words, alpha opaque).
enum class MoviePixels { k565, k555, k8888 };

// Movies wider or higher than this are refused at the open.
constexpr uint32_t kMaxMovieSide = 4096;

// Sound handed out by a movie: signed 16-bit, interleaved stereo at this rate.
constexpr int kMovieSoundRate = 44100;
constexpr int kMovieSoundChannels = 2;
// Sound not taken is dropped beyond this many frames (a player without a
// sound output never grows the buffer).
constexpr size_t kMaxMovieSoundFrames = 4 * kMovieSoundRate;

class Movie {
 public:
  Movie();
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  // Opens a movie file (a content path). Refused: no video stream, a codec
  // the library lacks, a width or height of 0 or above kMaxMovieSide, no
  // frames. `withSound` decodes the first sound stream too. False with the
  // reason in LastError().
  bool Open(std::string_view path, bool withSound);
  void Close();
  bool IsOpen() const;
  const std::string& LastError() const { return m_Error; }

  uint32_t Width() const { return m_Width; }
  uint32_t Height() const { return m_Height; }
  // From the container; else its duration times the frame rate.
  uint32_t Frames() const { return m_Frames; }
  // The next frame to decode (from 1) and the last decoded (0 before the first).
  uint32_t FrameNum() const { return m_FrameNum; }
  uint32_t LastFrameNum() const { return m_LastFrameNum; }
  // Milliseconds one frame is shown by the movie's own timing.
  double FramePeriodMs() const { return m_FramePeriodMs; }
  bool HasSound() const { return m_HasSound; }

  // Decodes frame FrameNum(); a frame before the decoder's position restarts
  // it from the beginning. False when the frame cannot be decoded (the movie
  // then counts only the frames it had).
  bool DoFrame();
  // FrameNum() + 1, the first again after the last.
  void NextFrame();
  // The frame the next DoFrame decodes (clamped to 1..Frames()).
  void GoTo(uint32_t frame);
  // Copies the last decoded frame into `pixels` (rows of `pitch` bytes, at
  // most `rows` of them) in `format`. False before a frame was decoded or
  // when a row cannot hold the width.
  bool CopyToBuffer(void* pixels, int32_t pitch, uint32_t rows, MoviePixels format);
  // Moves the sound decoded so far (interleaved frames) to the end of `out`.
  void TakeSound(std::vector<int16_t>& out);

 private:
  struct Impl;
  bool Fail(std::string reason);
  bool ReadVideoFrame();

  std::unique_ptr<Impl> m_Impl;
  std::string m_Error;
  uint32_t m_Width = 0, m_Height = 0, m_Frames = 0;
  uint32_t m_FrameNum = 1, m_LastFrameNum = 0;
  uint32_t m_Decoded = 0;  // frames taken from the decoder since its start
  double m_FramePeriodMs = 0;
  bool m_HasSound = false;
};

// How a test movie's sound is stored: 16-bit PCM, or MPEG audio layer II,
// whose frames each say their channel count.
enum class MovieSound { kPcm, kMp2 };

// Writes a movie of lossless frames (FFV1, 32-bit pixels) with optional
// sound, in AVI. For tools and tests only.
class MovieEncoder {
 public:
  MovieEncoder();
  ~MovieEncoder();
  MovieEncoder(const MovieEncoder&) = delete;
  MovieEncoder& operator=(const MovieEncoder&) = delete;

  // `soundChannels` 0: no sound.
  bool Open(std::string_view path, uint32_t width, uint32_t height, uint32_t framesPerSecond, int soundRate = 0,
            int soundChannels = 0, MovieSound soundKind = MovieSound::kPcm);
  // One frame of width x height 0xAARRGGBB pixels, top row first.
  bool AddFrame(const uint32_t* pixels);
  // Interleaved 16-bit sound frames; layer II sound is padded with silence to
  // its whole frames.
  bool AddSound(const int16_t* samples, size_t frames);
  // Layer II only: the sound from here on has that many channels (the
  // stream's header keeps the first count), as a movie that changes its
  // layout midway.
  bool ChangeSoundChannels(int channels);
  // Writes the rest and the index. False when anything failed.
  bool Close();
  const std::string& LastError() const { return m_Error; }

 private:
  struct Impl;
  bool Fail(std::string reason);
  bool Drain(bool video, bool flush);

  std::unique_ptr<Impl> m_Impl;
  std::string m_Error;
};

}  // namespace plat
