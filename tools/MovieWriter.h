#pragma once
// Writes tiny movies for tests and benchmarks: lossless frames whose pixels
// are computed from the frame number (so a test knows each one without
// storing a picture), with an optional tone as 16-bit sound.
#include <cstdint>
#include <string>

// The pixel (0xFFRRGGBB) at (x, y) of frame `frame` (from 1).
uint32_t TestMoviePixel(uint32_t frame, uint32_t x, uint32_t y);

// Writes `frames` frames of width x height at `framesPerSecond` to `path`
// (a content path); `soundRate` 0 writes no sound, else a mono tone at that
// rate lasting the movie. False with the reason in `error`.
bool WriteTestMovie(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, uint32_t framesPerSecond,
                    int soundRate = 0, std::string* error = nullptr);
