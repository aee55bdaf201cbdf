/*
 * Generates a movie frame by frame and feeds it to a plat::MovieEncoder. Each pass adds one
 * picture, then that frame's share of the tone, and any encoder failure ends the run with its
 * message.
 */
#include "tools/MovieWriter.h"

#include <cmath>
#include <vector>

#include "platform/Movie.h"

uint32_t TestMoviePixel(uint32_t frame, uint32_t x, uint32_t y) {
  // Each channel wraps at 256. Frame 1 at (0, 0) gives 41, 23 and 61, so 0xFF29173D.
  const uint32_t r = (x * 7 + frame * 41) & 0xFF;
  const uint32_t g = (y * 5 + frame * 23) & 0xFF;
  const uint32_t b = ((x ^ y) * 3 + frame * 61) & 0xFF;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

bool WriteTestMovie(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t framesPerSecond,
                    int soundRate, std::string* error) {
  plat::MovieEncoder encoder;
  auto fail = [&] {
    if (error) *error = encoder.LastError();
    return false;
  };
  if (!encoder.Open(path, width, height, framesPerSecond, soundRate, soundRate > 0 ? 1 : 0)) return fail();
  std::vector<uint32_t> pixels(size_t(width) * height);
  // At 44100 samples and 30 frames a second this is 1470 samples a frame.
  const size_t soundPerFrame = soundRate > 0 ? size_t(soundRate) / framesPerSecond : 0;
  std::vector<int16_t> tone(soundPerFrame);
  // Counts samples over the whole movie, so the sine goes on without a jump where one frame's
  // sound meets the next.
  size_t soundDone = 0;
  for (uint32_t f = 1; f <= frames; ++f) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = TestMoviePixel(f, x, y);
    if (!encoder.AddFrame(pixels.data())) return fail();
    if (soundPerFrame) {
      for (size_t i = 0; i < soundPerFrame; ++i, ++soundDone)
        tone[i] = int16_t(8000 * std::sin(double(soundDone) * 440.0 * 6.283185307179586 / soundRate));
      if (!encoder.AddSound(tone.data(), tone.size())) return fail();
    }
  }
  return encoder.Close() || fail();
}
