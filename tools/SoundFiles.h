#pragma once
// Sounds for fixtures and the sample content, made here: tones as WAV images
// and silent MPEG audio for the music tracks (no encoder is at hand).
#include <cstdint>
#include <vector>

// A triangle tone of `hz` lasting `ms` milliseconds that fades out linearly:
// 16-bit mono PCM at 22050 Hz. Integer arithmetic only, so the bytes are the
// same on every machine.
std::vector<uint8_t> BuildToneWav(int hz, int ms);

// Frames whose side information is all zero: every granule codes no spectral
// values, so they decode to silence. MPEG-1 Layer III stereo at 44100 Hz
// (1152 samples, 417 bytes a frame) or MPEG-2 Layer III mono at 22050 Hz
// (576 samples, 208 bytes).
std::vector<uint8_t> BuildSilentMp3(int frames, bool mpeg1Stereo);
