// Movies come from the game's folders, which players fill: any bytes opened
// as a movie are refused or decoded frame by frame and converted into every
// surface layout, without a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/Movie.h"
#include "platform/TempFolder.h"
#include "tools/MovieWriter.h"

// Small movies of the test writer, with and without sound.
void FuzzSeeds(CFuzzSeeds& seeds) {
  plat::TempFolder folder("movieseed");
  const struct {
    uint32_t width, height, frames;
    int soundRate;
  } shapes[] = {{8, 6, 3, 0}, {16, 4, 2, 11025}};
  for (const auto& s : shapes) {
    const std::string path = folder / "seed.avi";
    std::vector<uint8_t> bytes;
    if (WriteTestMovie(path, s.width, s.height, s.frames, 10, s.soundRate) && plat::ReadWholeFile(path, bytes))
      seeds.Add("movie", std::move(bytes));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::TempFolder folder("moviefuzz");
  const std::string path = folder / "input.avi";
  {
    // A plain write: the whole-file writer's sync would dominate each run.
    plat::File file;
    if (!file.Open(path, plat::OpenMode::kCreate) || file.Write(data, size) != size) return 0;
  }
  plat::Movie movie;
  if (!movie.Open(path, true)) return 0;
  if (movie.Width() == 0 || movie.Height() == 0 || movie.Width() > plat::kMaxMovieSide ||
      movie.Height() > plat::kMaxMovieSide || movie.Frames() == 0)
    __builtin_trap();
  // Small pictures are converted whole; a bounded number of frames.
  const size_t pixels = size_t(movie.Width()) * movie.Height();
  std::vector<uint32_t> buffer(pixels <= 256 * 256 ? pixels : 0);
  bool whole = true;
  for (uint32_t i = 0; i < 8 && i < movie.Frames(); ++i, movie.NextFrame()) {
    if (!movie.DoFrame()) {
      whole = false;
      break;
    }
    if (!buffer.empty()) {
      movie.CopyToBuffer(buffer.data(), int32_t(movie.Width() * 4), movie.Height(), plat::MoviePixels::k8888);
      movie.CopyToBuffer(buffer.data(), int32_t(movie.Width() * 2), movie.Height(), plat::MoviePixels::k565);
    }
  }
  std::vector<int16_t> sound;
  movie.TakeSound(sound);
  if (sound.size() % 2 != 0) __builtin_trap();
  if (whole) FuzzAccepted("movie");
  return 0;
}
