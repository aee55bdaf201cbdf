/*
 * Builds audio test input in memory as byte vectors and sample vectors, with no fixture files
 * needed. The little-endian Put helpers append to a growing buffer; chunk bodies such as those
 * from Fmt and Pcm16 go into Chunk records, which Riff joins into one image. The ADPCM block
 * function seeds one ImaEncoder per channel from the block header, then feeds it samples in time
 * order, since each nibble depends on the state left by the one before. Sine supplies sample data,
 * and the silent MP3 helper forwards to BuildSilentMp3.
 */
#pragma once
// Fixtures for the audio tests: WAV images, IMA ADPCM encoding and silent MP3
// frames, all generated here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/SoundFiles.h"

namespace audiotest {

// Keeps only the low 16 bits, low byte first. Put32 relies on that truncation when it passes its
// whole value: 0x12345678 comes out as 78 56 34 12.
inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
// Copies exactly four characters without looking for a terminator, so a shorter id must be padded
// with spaces.
inline void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  // Setting it makes the header disagree with the body; 0xFFFFFFFF itself cannot be declared, as
  // it means unset.
  uint32_t declaredSize = 0xFFFFFFFF;  // the body's size unless set
};

// A RIFF/WAVE image from chunks (each padded to an even size).
inline std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  Put32(b, 0);
  PutTag(b, "WAVE");
  for (const Chunk& c : chunks) {
    PutTag(b, c.id.c_str());
    Put32(b, c.declaredSize != 0xFFFFFFFF ? c.declaredSize : uint32_t(c.body.size()));
    b.insert(b.end(), c.body.begin(), c.body.end());
    // Padding follows the real body length, not the declared one, and is not counted in the
    // chunk's own size.
    if (c.body.size() & 1) b.push_back(0);
  }
  // The size is known only now, so it overwrites the zero written earlier. It leaves out the first
  // 8 bytes: one chunk with a 3-byte body gives 12 + 8 + 4 = 24 bytes and a size of 16.
  const uint32_t riff = uint32_t(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

// Returns the chunk body only. It is 16 bytes long without extra; otherwise a 16-bit length and
// the extra bytes follow, so 2 extra bytes make 20.
inline std::vector<uint8_t> Fmt(int tag, int channels, int rate, int blockAlign, int bits,
                                std::vector<uint8_t> extra = {}) {
  std::vector<uint8_t> f;
  Put16(f, uint32_t(tag));
  Put16(f, uint32_t(channels));
  Put32(f, uint32_t(rate));
  Put32(f, uint32_t(rate * blockAlign));
  Put16(f, uint32_t(blockAlign));
  Put16(f, uint32_t(bits));
  if (!extra.empty()) {
    Put16(f, uint32_t(extra.size()));
    f.insert(f.end(), extra.begin(), extra.end());
  }
  return f;
}

inline std::vector<uint8_t> Pcm16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t v : s) Put16(b, uint16_t(v));
  return b;
}

// --- IMA ADPCM encoder ------------------------------------------------------
// The encoder keeps the decoder's state itself, so `decoded` holds exactly what
// a correct decoder must reproduce from the produced bytes.

inline const int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                               25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                               88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                               307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                               1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                               3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                               12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline const int kIndexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaEncoder {
  int predictor = 0;
  int index = 0;
  // Approximates the difference with step, step/2 and step/4, one bit each, plus a sign bit. From
  // predictor 0 and index 0 (step 7), sample 10 sets bits 4 and 2: delta is 0 + 7 + 3, the nibble
  // 6, the predictor 10 and the index 6.
  int Encode(int sample) {
    const int step = kSteps[index];
    int diff = sample - predictor;
    int nibble = 0;
    if (diff < 0) {
      nibble = 8;
      diff = -diff;
    }
    // This part is added even when no magnitude bit is set, so with step 16 a nibble of 0 still
    // moves the predictor by 2.
    int delta = step >> 3;
    if (diff >= step) {
      nibble |= 4;
      diff -= step;
      delta += step;
    }
    if (diff >= step >> 1) {
      nibble |= 2;
      diff -= step >> 1;
      delta += step >> 1;
    }
    if (diff >= step >> 2) {
      nibble |= 1;
      delta += step >> 2;
    }
    predictor += (nibble & 8) ? -delta : delta;
    // Keeps the predictor in 16-bit range, so the int16_t casts in EncodeImaBlock lose nothing.
    predictor = std::clamp(predictor, -32768, 32767);
    index = std::clamp(index + kIndexShift[nibble & 7], 0, 88);
    return nibble;
  }
};

// Encodes one block of interleaved frames (1 + a multiple of 8 frames for
// stereo, any count for mono). `decoded` receives the reconstruction.
inline std::vector<uint8_t> EncodeImaBlock(const std::vector<int16_t>& frames, int channels, int startIndex,
                                           std::vector<int16_t>& decoded) {
  const size_t n = frames.size() / size_t(channels);
  std::vector<uint8_t> out;
  // Room for two channels at most; the input must hold at least one whole frame, and startIndex
  // must lie in 0 to 88.
  ImaEncoder enc[2];
  decoded.assign(frames.size(), 0);
  for (int c = 0; c < channels; ++c) {
    // The first frame is stored uncompressed in the header, so it is reproduced exactly and the
    // nibble loops start at frame 1.
    enc[c].predictor = frames[size_t(c)];
    enc[c].index = startIndex;
    Put16(out, uint16_t(frames[size_t(c)]));
    out.push_back(uint8_t(startIndex));
    out.push_back(0);
    decoded[size_t(c)] = frames[size_t(c)];
  }
  if (channels == 1) {
    for (size_t f = 1; f < n; f += 2) {
      int lo = enc[0].Encode(frames[f]);
      decoded[f] = int16_t(enc[0].predictor);
      // With an even frame count the last byte has one real sample; its high nibble stays 0 and
      // has no entry in decoded.
      int hi = 0;
      if (f + 1 < n) {
        hi = enc[0].Encode(frames[f + 1]);
        decoded[f + 1] = int16_t(enc[0].predictor);
      }
      out.push_back(uint8_t(lo | (hi << 4)));
    }
  } else {
    // Each group holds 4 bytes of channel 0, then 4 of channel 1, and reads all 8 frames without
    // checking n. Nine frames give 8 header bytes plus 8 data bytes.
    for (size_t g = 1; g < n; g += 8) {
      for (int c = 0; c < 2; ++c) {
        for (size_t k = 0; k < 8; k += 2) {
          const int lo = enc[c].Encode(frames[(g + k) * 2 + size_t(c)]);
          decoded[(g + k) * 2 + size_t(c)] = int16_t(enc[c].predictor);
          const int hi = enc[c].Encode(frames[(g + k + 1) * 2 + size_t(c)]);
          decoded[(g + k + 1) * 2 + size_t(c)] = int16_t(enc[c].predictor);
          out.push_back(uint8_t(lo | (hi << 4)));
        }
      }
    }
  }
  return out;
}

// The period is in frames. Each channel is shifted by c radians so that swapped channels show up,
// and amp must not exceed 32767.
inline std::vector<int16_t> Sine(size_t frames, int channels, double period, double amp) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s.push_back(int16_t(std::lround(amp * std::sin(6.283185307179586 * double(i) / period + c))));
  return s;
}

// --- MP3 ----------------------------------------------------------------------
// Silent frames: MPEG-1 frames carry 1152 samples, MPEG-2 frames 576.

inline std::vector<uint8_t> SilentMp3(int frames, bool mpeg1Stereo) { return BuildSilentMp3(frames, mpeg1Stereo); }

}  // namespace audiotest
