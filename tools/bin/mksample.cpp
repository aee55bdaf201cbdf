// Writes the sample content tree that the game starts in.
//   mksample OUTDIR
// Prints how many files and bytes it wrote and how long it took.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/SampleContent.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksample OUTDIR\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!WriteSampleContent(argv[1], &error)) {
    std::fprintf(stderr, "mksample: %s\n", error.c_str());
    return 1;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  int files = 0;
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(argv[1], ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    ++files;
    bytes += it->file_size();
  }
  std::printf("mksample: %d files, %ju bytes in %s (%lld ms)\n", files, bytes, argv[1], static_cast<long long>(ms));
  return 0;
}
