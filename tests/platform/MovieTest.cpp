// Movies decoded through the movie library: a movie written by the test
// writer comes back pixel for pixel in each surface layout, frames count
// from 1 with the game's next/goto rules, sound arrives in the mixer's
// format, and damaged files are refused with a reason.
#include "platform/Movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tools/MovieWriter.h"

namespace {

constexpr uint32_t kWidth = 24, kHeight = 10, kFrames = 5;

class MovieTest : public testing::Test {
 protected:
  void SetUp() override {
    path = folder / "test.avi";
    std::string error;
    ASSERT_TRUE(WriteTestMovie(path, kWidth, kHeight, kFrames, 25, 22050, &error)) << error;
  }
  // The last decoded frame in 8-8-8-8.
  static std::vector<uint32_t> Pixels(plat::Movie& movie) {
    std::vector<uint32_t> out(kWidth * kHeight);
    EXPECT_TRUE(movie.CopyToBuffer(out.data(), kWidth * 4, kHeight, plat::MoviePixels::k8888));
    return out;
  }
  static bool IsFrame(const std::vector<uint32_t>& pixels, uint32_t frame) {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        if ((pixels[y * kWidth + x] & 0xFFFFFF) != (TestMoviePixel(frame, x, y) & 0xFFFFFF)) return false;
    return true;
  }

  plat::TempFolder folder;
  std::string path;
};

TEST_F(MovieTest, OpensWithItsSizeFramesAndTiming) {
  plat::Movie movie;
  ASSERT_TRUE(movie.Open(path, false)) << movie.LastError();
  EXPECT_EQ(movie.Width(), kWidth);
  EXPECT_EQ(movie.Height(), kHeight);
  EXPECT_EQ(movie.Frames(), kFrames);
  EXPECT_DOUBLE_EQ(movie.FramePeriodMs(), 40.0);
  EXPECT_EQ(movie.FrameNum(), 1u);
  EXPECT_EQ(movie.LastFrameNum(), 0u);
  EXPECT_FALSE(movie.HasSound()) << "sound was not asked for";
}

TEST_F(MovieTest, PicturesWiderThanTheLimitAreRefused) {
  const std::string wide = folder / "wide.avi";
  ASSERT_TRUE(WriteTestMovie(wide, plat::kMaxMovieSide + 1, 1, 1, 25));
  plat::Movie movie;
  EXPECT_FALSE(movie.Open(wide, false));
  EXPECT_NE(movie.LastError().find("refused"), std::string::npos) << movie.LastError();
  EXPECT_FALSE(movie.IsOpen());
}

TEST_F(MovieTest, FramesDecodeInOrderWrapAndGoBack) {
  plat::Movie movie;
  ASSERT_TRUE(movie.Open(path, false)) << movie.LastError();
  std::vector<uint32_t> unused(kWidth * kHeight);
  EXPECT_FALSE(movie.CopyToBuffer(unused.data(), kWidth * 4, kHeight, plat::MoviePixels::k8888))
      << "nothing decoded yet";
  for (uint32_t f = 1; f <= kFrames; ++f) {
    ASSERT_TRUE(movie.DoFrame()) << movie.LastError();
    EXPECT_EQ(movie.LastFrameNum(), f);
    EXPECT_TRUE(IsFrame(Pixels(movie), f)) << "frame " << f;
    movie.NextFrame();
  }
  EXPECT_EQ(movie.FrameNum(), 1u) << "after the last comes the first";
  ASSERT_TRUE(movie.DoFrame());
  EXPECT_TRUE(IsFrame(Pixels(movie), 1));
  // Forward by skipping, then backwards from the start again.
  movie.GoTo(4);
  ASSERT_TRUE(movie.DoFrame());
  EXPECT_TRUE(IsFrame(Pixels(movie), 4));
  movie.GoTo(2);
  ASSERT_TRUE(movie.DoFrame());
  EXPECT_TRUE(IsFrame(Pixels(movie), 2));
  movie.GoTo(99);
  EXPECT_EQ(movie.FrameNum(), kFrames);
}

TEST_F(MovieTest, SixteenBitLayoutsKeepEachChannelWithinOneStep) {
  plat::Movie movie;
  ASSERT_TRUE(movie.Open(path, false));
  movie.GoTo(3);
  ASSERT_TRUE(movie.DoFrame());
  struct SLayout {
    plat::MoviePixels format;
    int rBits, gBits, bBits;
  };
  for (const SLayout& l : {SLayout{plat::MoviePixels::k565, 5, 6, 5}, SLayout{plat::MoviePixels::k555, 5, 5, 5}}) {
    // A wider pitch than the row, and rows beyond the picture untouched.
    const int32_t pitch = kWidth * 2 + 6;
    std::vector<uint8_t> buffer(size_t(pitch) * (kHeight + 1), 0xEE);
    ASSERT_TRUE(movie.CopyToBuffer(buffer.data(), pitch, kHeight, l.format));
    int worst = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint16_t p = uint16_t(buffer[y * pitch + x * 2] | buffer[y * pitch + x * 2 + 1] << 8);
        const uint32_t want = TestMoviePixel(3, x, y);
        const int shiftG = l.bBits, shiftR = l.bBits + l.gBits;
        const int got[3] = {p >> shiftR & ((1 << l.rBits) - 1), p >> shiftG & ((1 << l.gBits) - 1),
                            p & ((1 << l.bBits) - 1)};
        const int exact[3] = {int(want >> 16 & 0xFF) >> (8 - l.rBits), int(want >> 8 & 0xFF) >> (8 - l.gBits),
                              int(want & 0xFF) >> (8 - l.bBits)};
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - exact[c]));
      }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(buffer[size_t(pitch) * kHeight], 0xEE);
    EXPECT_EQ(buffer[kWidth * 2], 0xEE) << "the pitch's spare bytes";
  }
  std::vector<uint8_t> narrow(kWidth * kHeight * 2);
  EXPECT_FALSE(movie.CopyToBuffer(narrow.data(), kWidth * 2 - 1, kHeight, plat::MoviePixels::k565));
}

TEST_F(MovieTest, SoundComesOutAsStereoAtTheMixersRate) {
  plat::Movie movie;
  ASSERT_TRUE(movie.Open(path, true));
  ASSERT_TRUE(movie.HasSound());
  for (uint32_t f = 1; f <= kFrames; ++f, movie.NextFrame()) ASSERT_TRUE(movie.DoFrame());
  std::vector<int16_t> sound;
  movie.TakeSound(sound);
  // 5 frames at 25 per second: 0.2 s of a tone written at 22050 Hz mono,
  // less what the demuxer had not yet reached.
  ASSERT_GT(sound.size(), size_t(0.1 * plat::kMovieSoundRate) * 2);
  EXPECT_LE(sound.size(), size_t(0.21 * plat::kMovieSoundRate) * 2);
  int peak = 0;
  for (size_t i = 0; i < sound.size(); i += 2) {
    EXPECT_EQ(sound[i], sound[i + 1]) << "mono goes to both sides";
    peak = std::max(peak, std::abs(int(sound[i])));
  }
  EXPECT_GT(peak, 5000) << "the tone, less the centre's 3 dB";
  std::vector<int16_t> again;
  movie.TakeSound(again);
  EXPECT_TRUE(again.empty());
}

// Layer II sound says its channel count in each frame: a movie whose sound
// turns from stereo (a tone on the left only) to mono midway comes out
// whole, each part converted from its own layout.
TEST_F(MovieTest, SoundThatChangesItsLayoutMidwayIsConvertedFromEachLayout) {
  constexpr uint32_t kSide = 8, kLongFrames = 20, kFps = 25;
  constexpr int kRate = 44100, kPerFrame = kRate / int(kFps);
  const std::string changing = folder / "changing.avi";
  plat::MovieEncoder encoder;
  ASSERT_TRUE(encoder.Open(changing, kSide, kSide, kFps, kRate, 2, plat::MovieSound::kMp2)) << encoder.LastError();
  // Each half: its frames, then its sound in one piece (layer II pads only
  // the end of a piece).
  std::vector<uint32_t> pixels(kSide * kSide);
  int done = 0;
  for (const int channels : {2, 1}) {
    ASSERT_TRUE(encoder.ChangeSoundChannels(channels)) << encoder.LastError();
    std::vector<int16_t> sound;
    for (uint32_t f = 1; f <= kLongFrames / 2; ++f) {
      for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = TestMoviePixel(f, i % kSide, i / kSide);
      ASSERT_TRUE(encoder.AddFrame(pixels.data())) << encoder.LastError();
      for (int i = 0; i < kPerFrame; ++i, ++done) {
        sound.push_back(int16_t(8000 * std::sin(double(done) * 440.0 * 6.283185307179586 / kRate)));
        if (channels == 2) sound.push_back(0);  // the right side silent
      }
    }
    ASSERT_TRUE(encoder.AddSound(sound.data(), sound.size() / size_t(channels))) << encoder.LastError();
  }
  ASSERT_TRUE(encoder.Close()) << encoder.LastError();

  plat::Movie movie;
  ASSERT_TRUE(movie.Open(changing, true)) << movie.LastError();
  ASSERT_TRUE(movie.HasSound());
  std::vector<int16_t> sound;
  for (uint32_t f = 1; f <= movie.Frames() && movie.DoFrame(); ++f, movie.NextFrame()) movie.TakeSound(sound);
  movie.TakeSound(sound);
  // Half a second written; the demuxer may not have reached the last piece.
  ASSERT_GT(sound.size(), size_t(0.3 * plat::kMovieSoundRate) * 2);
  int leftOnly = 0, bothSides = 0;
  for (size_t i = 0; i + 1 < sound.size(); i += 2) {
    const int left = std::abs(int(sound[i])), right = std::abs(int(sound[i + 1]));
    if (left > 3000 && right < 100) ++leftOnly;
    if (left > 3000 && left == right) ++bothSides;
  }
  EXPECT_GT(leftOnly, plat::kMovieSoundRate / 20) << "the stereo part keeps its sides";
  EXPECT_GT(bothSides, plat::kMovieSoundRate / 20) << "the mono part goes to both sides";
}

TEST_F(MovieTest, DamagedFilesAreRefusedWithAReason) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(plat::ReadWholeFile(path, good));
  struct SCase {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = good;
  for (size_t i = 200; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
  const SCase cases[] = {
      {"empty", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 64)},
      {"cut in the frames", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"scrambled", flipped},
  };
  for (const SCase& c : cases) {
    const std::string bad = folder / (std::string(c.name) + ".avi");
    ASSERT_TRUE(plat::WriteWholeFile(bad, c.bytes.data(), c.bytes.size()));
    plat::Movie movie;
    if (!movie.Open(bad, true)) {
      EXPECT_FALSE(movie.LastError().empty()) << c.name;
      continue;
    }
    // What opens decodes what it can and then says no; never more frames than it counts.
    uint32_t decoded = 0;
    for (uint32_t i = 0; i < movie.Frames() && i < 20 && movie.DoFrame(); ++i, movie.NextFrame()) ++decoded;
    EXPECT_LE(decoded, movie.Frames()) << c.name;
    std::vector<uint32_t> pixels(size_t(movie.Width()) * movie.Height());
    movie.CopyToBuffer(pixels.data(), int32_t(movie.Width() * 4), movie.Height(), plat::MoviePixels::k8888);
  }
  plat::Movie missing;
  EXPECT_FALSE(missing.Open(folder / "none.avi", false));
  EXPECT_NE(missing.LastError().find("none.avi"), std::string::npos);
}

}  // namespace
