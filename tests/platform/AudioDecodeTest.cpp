/*
 * Checks the WAV parser, the IMA ADPCM block decoder and the MP3 decoder on small files built in
 * memory, so no sound files or audio device are needed. Parser tests assemble RIFF images chunk by
 * chunk and compare the reported format, frame count and data position, or expect 0 for a damaged
 * image. ADPCM output is held against the encoder's own reconstruction, a second decoder written
 * out in the test, and hand-worked values. The MP3 tests use silent streams, so they prove frame
 * counts, format conversion and reader calls rather than sound content.
 */
#include "platform/AudioDecode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/AudioTestUtil.h"

using namespace audiotest;

namespace {

std::vector<uint8_t> Pcm16Wav(const std::vector<int16_t>& s, int channels, int rate) {
  return Riff({{"fmt ", Fmt(1, channels, rate, 2 * channels, 16)}, {"data", Pcm16(s)}});
}

}  // namespace

TEST(WavParseTest, ReadsPcmAndSkipsOtherChunks) {
  // A LIST chunk of odd size (with its pad byte) before fmt, a fact-less PCM file.
  std::vector<int16_t> s = {1, -1, 2, -2, 3, -3};
  // The three LIST bytes are followed by one pad byte that the chunk size does not count. A parser
  // that skipped only three would look for the fmt header one byte early.
  auto img = Riff({{"LIST", {1, 2, 3}}, {"fmt ", Fmt(1, 2, 22050, 4, 16)}, {"data", Pcm16(s)}});
  plat::WavInfo i;
  ASSERT_EQ(plat::ParseWav(img.data(), img.size(), i), 1);
  EXPECT_EQ(i.formatTag, plat::kWavFormatPcm);
  EXPECT_EQ(i.channels, 2);
  EXPECT_EQ(i.rate, 22050);
  EXPECT_EQ(i.bits, 16);
  EXPECT_EQ(i.blockAlign, 4);
  EXPECT_EQ(i.frames, 3u);
  EXPECT_EQ(i.dataBytes, 12u);
  EXPECT_EQ(0, std::memcmp(img.data() + i.dataOffset, Pcm16(s).data(), 12));
}

TEST(WavParseTest, AcceptedVariants) {
  plat::WavInfo i;
  // 8-bit mono; a trailing partial frame is not a frame.
  auto a = Riff({{"fmt ", Fmt(1, 1, 8000, 1, 8)}, {"data", {128, 129, 130}}});
  ASSERT_EQ(plat::ParseWav(a.data(), a.size(), i), 1);
  EXPECT_EQ(i.frames, 3u);
  auto b = Riff({{"fmt ", Fmt(1, 2, 8000, 4, 16)}, {"data", {0, 0, 0, 0, 9}}});
  ASSERT_EQ(plat::ParseWav(b.data(), b.size(), i), 1);
  // Five data bytes at 4 bytes a frame give 5 / 4 = 1 frame; the last byte is left out.
  EXPECT_EQ(i.frames, 1u);
  // The extensible form with the PCM sub-format.
  std::vector<uint8_t> ext(22, 0);
  ext[0] = 16;  // valid bits
  // The extension holds 2 bytes of valid bits, 4 of channel mask and then the 16-byte sub-format
  // id, so the id starts at byte 6.
  ext[6] = 1;   // sub-format id starts with the PCM tag
  auto c = Riff({{"fmt ", Fmt(0xFFFE, 1, 44100, 2, 16, ext)}, {"data", Pcm16({5, 6})}});
  ASSERT_EQ(plat::ParseWav(c.data(), c.size(), i), 1);
  EXPECT_EQ(i.formatTag, plat::kWavFormatPcm);
  EXPECT_EQ(i.frames, 2u);
  // A fact chunk limits the frame count; the last chunk may lack its pad byte.
  auto d = Riff({{"fmt ", Fmt(1, 1, 8000, 1, 8)}, {"fact", {2, 0, 0, 0}}, {"data", {1, 2, 3}}});
  // Removing the pad byte leaves the RIFF size one too large, which would make the file fail as
  // "RIFF size beyond the image". The size at byte 4 is therefore rewritten as the image length
  // less the first 8 bytes.
  d.pop_back();
  const uint32_t riff = uint32_t(d.size() - 8);
  std::memcpy(d.data() + 4, &riff, 4);
  ASSERT_EQ(plat::ParseWav(d.data(), d.size(), i), 1);
  // The data would give 3 one-byte frames, but the fact chunk says 2 and the smaller count wins.
  EXPECT_EQ(i.frames, 2u);
  // No sample data at all is an empty sound, not a broken file.
  auto e = Riff({{"fmt ", Fmt(1, 1, 8000, 1, 8)}, {"data", {}}});
  ASSERT_EQ(plat::ParseWav(e.data(), e.size(), i), 1);
  EXPECT_EQ(i.frames, 0u);
}

TEST(WavParseTest, BrokenFilesFailToOpen) {
  const auto data = Pcm16({1, 2, 3, 4});
  const auto good = Pcm16Wav({1, 2, 3, 4}, 1, 44100);
  struct Case {
    const char* what;
    std::vector<uint8_t> img;
  };
  // A third value in a chunk is the size written in its header in place of the real one: 9 is one
  // more than the 8 data bytes, and 0xFFFFFFF8 would wrap if added to an offset in 32 bits. In the
  // ADPCM rows, a 4-byte mono block is all header, a 12-byte stereo block has 4 data bytes where
  // groups take 8, and an 8-byte mono block holds 1 + 4 * 2 = 9 frames, not 10.
  std::vector<Case> cases = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 11)},
      {"not RIFF", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 16)}, {"data", data}})},
      {"no fmt", Riff({{"data", data}})},
      {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 16)}})},
      {"short fmt", Riff({{"fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0}}, {"data", data}})},
      {"data beyond the end", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 16)}, {"data", data, 9}})},
      {"chunk size near 4 GiB", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 16)}, {"data", data, 0xFFFFFFF8}})},
      {"no channels", Riff({{"fmt ", Fmt(1, 0, 8000, 2, 16)}, {"data", data}})},
      {"three channels", Riff({{"fmt ", Fmt(1, 3, 8000, 6, 16)}, {"data", data}})},
      {"rate 0", Riff({{"fmt ", Fmt(1, 1, 0, 2, 16)}, {"data", data}})},
      {"12 bits", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 12)}, {"data", data}})},
      {"0 bits", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 0)}, {"data", data}})},
      {"unknown format", Riff({{"fmt ", Fmt(3, 1, 8000, 4, 32)}, {"data", data}})},
      {"ADPCM block without data", Riff({{"fmt ", Fmt(0x11, 1, 8000, 4, 4, {1, 0})}, {"data", data}})},
      {"ADPCM stereo block off the 8-byte grid", Riff({{"fmt ", Fmt(0x11, 2, 8000, 12, 4, {9, 0})}, {"data", data}})},
      {"ADPCM frames per block beyond the block", Riff({{"fmt ", Fmt(0x11, 1, 8000, 8, 4, {10, 0})}, {"data", data}})},
      {"extensible fmt too short", Riff({{"fmt ", Fmt(0xFFFE, 1, 8000, 2, 16, {0, 0})}, {"data", data}})},
  };
  // The "not RIFF" row is built with a proper signature and spoiled here, so this index must
  // follow if rows are inserted before it.
  cases[2].img[0] = 'X';
  // RIFF size larger than the image.
  auto big = good;
  big[4] += 2;
  cases.push_back({"RIFF size beyond the image", big});
  for (const Case& c : cases) {
    plat::WavInfo i;
    EXPECT_EQ(plat::ParseWav(c.img.data(), c.img.size(), i), 0) << c.what;
  }
  plat::WavInfo i;
  // The size is not zero here, so the null pointer itself has to be refused.
  EXPECT_EQ(plat::ParseWav(nullptr, 100, i), 0);
}

TEST(ImaAdpcmTest, DecodesBlocksAsTheEncoderReconstructs) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    // 1 + 8*k frames fill a stereo block exactly; mono gets an odd count too.
    const size_t frames = channels == 1 ? 506 : 505;
    const auto src = Sine(frames, channels, 37.0, 12000.0);
    std::vector<int16_t> want;
    const auto block = EncodeImaBlock(src, channels, 20, want);
    std::vector<int16_t> got(frames * size_t(channels) + 16, 0x7777);
    const int n = plat::DecodeImaAdpcmBlock(block.data(), block.size(), channels, got.data(), 2000);
    // The 505 nibbles after mono's first frame cannot fill whole bytes, so the decoder also
    // returns frames for the padding. The expected count comes from the block size, and only the
    // encoded frames are compared.
    const int expected = channels == 1 ? int(1 + (block.size() - 4) * 2) : int(frames);
    ASSERT_EQ(n, expected);
    for (size_t k = 0; k < frames * size_t(channels); ++k) ASSERT_EQ(got[k], want[k]) << k;
    // The reconstruction follows the signal.
    for (size_t k = 40 * size_t(channels); k < frames * size_t(channels); ++k) EXPECT_NEAR(got[k], src[k], 1500) << k;
    // maxFrames limits the output; a block shorter than its headers gives nothing.
    EXPECT_EQ(plat::DecodeImaAdpcmBlock(block.data(), block.size(), channels, got.data(), 7), 7);
    // This is one byte short of the headers, which take 4 bytes a channel: 3 bytes for mono, 7 for
    // stereo.
    EXPECT_EQ(plat::DecodeImaAdpcmBlock(block.data(), size_t(4 * channels - 1), channels, got.data(), 9), 0);
  }
}

TEST(ImaAdpcmTest, RandomBlocksDecodeAsTheFormatsArithmetic) {
  // Noise as data drives the predictor into both clamps and the step index
  // over its whole range.
  uint32_t seed = 99;
  for (int round = 0; round < 200; ++round) {
    const int channels = 1 + round % 2;
    // The data is a multiple of 8 bytes, from 8 to 320, so a stereo block always ends on a
    // complete group of 4 bytes for each channel.
    std::vector<uint8_t> block(size_t(4 * channels + 8 * (1 + round % 40)));
    for (uint8_t& b : block) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    // The step index byte becomes 0 to 99: mostly valid values, with 89 to 99 left in to exercise
    // the clamp to 88.
    for (int c = 0; c < channels; ++c) block[size_t(4 * c + 2)] = uint8_t(block[size_t(4 * c + 2)] % 100);
    // The reference: each nibble in the order the layout gives.
    const size_t dataBytes = block.size() - size_t(4 * channels);
    // The header supplies the first frame. Sixteen data bytes then give 32 more in mono, or 16 in
    // stereo, where 8 bytes carry 8 frames.
    const size_t frames = 1 + (channels == 1 ? dataBytes * 2 : dataBytes / 8 * 8);
    std::vector<int16_t> want(frames * size_t(channels));
    for (int c = 0; c < channels; ++c) {
      int predictor = int16_t(uint16_t(block[size_t(4 * c)] | block[size_t(4 * c + 1)] << 8));
      int index = std::min<int>(block[size_t(4 * c + 2)], 88);
      want[size_t(c)] = int16_t(predictor);
      for (size_t f = 1; f < frames; ++f) {
        const size_t i = f - 1;
        // Stereo data alternates 4 bytes of left and 4 of right. For the right channel at f = 10,
        // i is 9 and the byte is 8 + 8 + 4 + 0 = 20; i is odd, so its high nibble is used.
        const size_t at = channels == 1 ? 4 + i / 2 : size_t(8 + (i / 8) * 8 + 4 * size_t(c) + (i % 8) / 2);
        const int nibble = i % 2 == 0 ? block[at] & 0xF : block[at] >> 4;
        const int step = kSteps[index];
        // Each term is truncated on its own, so one multiplication cannot replace the sum: step 7
        // with nibble 7 gives 0 + 7 + 3 + 1 = 11, while 15 * 7 / 8 gives 13.
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        // The index moves only after the sample is computed, so a nibble changes the step of the
        // next sample, not its own.
        index = std::clamp(index + kIndexShift[nibble & 7], 0, 88);
        want[f * size_t(channels) + size_t(c)] = int16_t(predictor);
      }
    }
    std::vector<int16_t> got(want.size() + 16, 0);
    // The limit is 8 frames above what the block holds, and the 16 spare samples cover that even
    // in stereo. A decoder that ran past the block would show up in the returned count.
    ASSERT_EQ(plat::DecodeImaAdpcmBlock(block.data(), block.size(), channels, got.data(), int(frames) + 8),
              int(frames));
    got.resize(want.size());
    ASSERT_EQ(got, want) << "round " << round;
  }
}

TEST(ImaAdpcmTest, OutOfRangeStepIndexIsClamped) {
  // A step index above 88 in a block header: decoding must stay in bounds.
  std::vector<uint8_t> block = {0, 0, 200, 0, 0x77, 0x77, 0xFF, 0x88};
  int16_t out[9];
  ASSERT_EQ(plat::DecodeImaAdpcmBlock(block.data(), block.size(), 1, out, 9), 9);
  // Step 32767: each full nibble moves by 61436 and the result saturates.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[4], 32767);
  // The move is 4095 + 32767 + 16383 + 8191 = 61436. The four 7 nibbles hold the output at the
  // upper limit, the first F brings it to -28669 and the second reaches the lower limit.
  EXPECT_EQ(out[5], 32767 - 61436);
  EXPECT_EQ(out[6], -32768);
}

TEST(ImaAdpcmTest, WavFrameCountCoversBlocksAndAShortLastBlock) {
  // Mono blocks of 256 bytes hold 505 frames; 2 full blocks plus 10 bytes.
  std::vector<uint8_t> data(2 * 256 + 10, 0);
  // The extra bytes are 0x01F9 = 505 in little-endian order, which equals 1 + (256 - 4) * 2.
  auto img = Riff({{"fmt ", Fmt(0x11, 1, 22050, 256, 4, {0xF9, 0x01})}, {"data", data}});
  plat::WavInfo i;
  ASSERT_EQ(plat::ParseWav(img.data(), img.size(), i), 1);
  EXPECT_EQ(i.formatTag, plat::kWavFormatImaAdpcm);
  EXPECT_EQ(i.samplesPerBlock, 505);
  // The 10 leftover bytes are a 4-byte header and 6 data bytes, so they add 1 + 12 = 13 frames,
  // for 1023 in all.
  EXPECT_EQ(i.frames, 2u * 505 + 1 + 6 * 2);
  // Without the frames-per-block field it is computed from the block size.
  auto img2 = Riff({{"fmt ", Fmt(0x11, 2, 22050, 2048, 4)}, {"data", std::vector<uint8_t>(2048, 0)}});
  ASSERT_EQ(plat::ParseWav(img2.data(), img2.size(), i), 1);
  // A stereo block has 8 header bytes, so 2040 data bytes give 2040 frames and the header one
  // more.
  EXPECT_EQ(i.samplesPerBlock, 2041);
  EXPECT_EQ(i.frames, 2041u);
}

// --- MP3 ----------------------------------------------------------------------

TEST(Mp3Test, GarbageDoesNotOpen) {
  std::vector<uint8_t> wav;
  std::vector<uint8_t> junk(5000);
  // Each byte is 7 above the one before, modulo 256, so 0xFF is always followed by 0x06 and no MP3
  // frame sync can occur.
  for (size_t k = 0; k < junk.size(); ++k) junk[k] = uint8_t(k * 7 + 3);
  EXPECT_EQ(plat::DecodeMp3ToWav(junk.data(), junk.size(), wav), 0);
  EXPECT_EQ(plat::DecodeMp3ToWav(nullptr, 0, wav), 0);
  EXPECT_EQ(plat::Mp3Stream::Open([](void*, int32_t, int32_t) { return 0; }), nullptr);
  // A reader that misbehaves (negative counts) reads as the end.
  EXPECT_EQ(plat::Mp3Stream::Open([](void*, int32_t, int32_t) { return -5; }), nullptr);
  EXPECT_EQ(plat::Mp3Stream::Open(nullptr), nullptr);
}

TEST(Mp3Test, WholeFileDecodesToStereo44100Wav) {
  struct Case {
    bool mpeg1Stereo;
    int frames;
    uint32_t samples;  // at 44100 Hz
  };
  // Both rows come to 13824 samples: the second has 576 to a frame at 22050 Hz, doubled by the
  // conversion to 44100 Hz.
  for (const Case c : {Case{true, 12, 12 * 1152}, Case{false, 12, 12 * 576 * 2}}) {
    SCOPED_TRACE(c.mpeg1Stereo);
    const auto mp3 = SilentMp3(c.frames, c.mpeg1Stereo);
    std::vector<uint8_t> wav;
    ASSERT_EQ(plat::DecodeMp3ToWav(mp3.data(), mp3.size(), wav), 1);
    plat::WavInfo i;
    ASSERT_EQ(plat::ParseWav(wav.data(), wav.size(), i), 1);
    EXPECT_EQ(i.channels, 2);
    EXPECT_EQ(i.rate, 44100);
    EXPECT_EQ(i.bits, 16);
    EXPECT_EQ(i.frames, c.samples);
    bool silent = true;
    for (size_t k = i.dataOffset; k < i.dataOffset + i.dataBytes; ++k) silent &= wav[k] == 0;
    EXPECT_TRUE(silent);
  }
}

TEST(Mp3Test, StreamReadsThroughTheCallbackAndRestarts) {
  const auto mp3 = SilentMp3(20, false);
  std::vector<int32_t> offsets;
  size_t pos = 0;
  // An offset of 0 or more moves the reader there first; a negative one continues from the current
  // position. The lambda refers to locals declared before the stream, so they outlive it.
  auto s = plat::Mp3Stream::Open([&](void* dest, int32_t n, int32_t offset) -> int32_t {
    offsets.push_back(offset);
    if (offset >= 0) pos = size_t(offset);
    if (pos >= mp3.size()) return 0;  // beyond the file: nothing
    const size_t c = std::min(size_t(n), mp3.size() - pos);
    std::memcpy(dest, mp3.data() + pos, c);
    pos += c;
    return int32_t(c);
  });
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Rate(), 22050);
  EXPECT_EQ(s->Channels(), 1);
  EXPECT_EQ(s->Bits(), 16);
  ASSERT_FALSE(offsets.empty());
  EXPECT_EQ(offsets[0], 0);
  // Opening reads from the start once and then only onward, with no second rewind.
  for (size_t k = 1; k < offsets.size(); ++k) EXPECT_EQ(offsets[k], -1);

  auto drain = [&] {
    std::vector<uint8_t> buf(3001);  // odd: only whole frames are handed out
    int32_t total = 0;
    for (int32_t got; (got = s->Process(buf.data(), int32_t(buf.size()))) > 0;) {
      EXPECT_EQ(got % 2, 0);
      total += got;
    }
    return total;
  };
  s->Seek(-1);  // only a reset: nothing is lost
  // The total is 20 frames of 576 mono samples at 2 bytes, 23040 bytes. It includes whatever was
  // decoded while opening, so that must not be dropped.
  EXPECT_EQ(drain(), 20 * 576 * 2);
  EXPECT_EQ(s->Process(nullptr, 0), 0);
  // Clearing the log makes its first entry the first read after the seek, which must ask for
  // offset 0. The full total again shows that the seek also undoes the end reached above.
  offsets.clear();
  s->Seek(0);
  EXPECT_EQ(drain(), 20 * 576 * 2);
  ASSERT_FALSE(offsets.empty());
  EXPECT_EQ(offsets[0], 0);
}
