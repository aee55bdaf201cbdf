// MP3 files of any bytes (music tracks and sounds of the archives), decoded
// whole into the mixer's WAV image or streamed piece by piece as the music
// player does: whatever the bytes, decoding ends, stays inside the file and
// gives whole frames of the format it announced. The first byte picks the
// way (bit 0: streamed) and, for a stream, the size of each read (bits 1-7);
// the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "platform/AudioDecode.h"
#include "tools/SoundFiles.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  for (bool mpeg1Stereo : {true, false}) {
    const std::vector<uint8_t> track = BuildSilentMp3(6, mpeg1Stereo);
    seeds.Add("whole", uint8_t(0), track.data(), track.size());
    seeds.Add("stream", uint8_t(1 | 0x40), track.data(), track.size());
    seeds.Add("stream", uint8_t(1 | 0x02), track.data(), track.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t mode = data[0];
  // An exact-size copy, so that a read past the file shows.
  const std::vector<uint8_t> file(data + 1, data + size);
  if (!(mode & 1)) {
    std::vector<uint8_t> wav;
    if (!plat::DecodeMp3ToWav(file.data(), file.size(), wav)) return 0;
    plat::WavInfo info;
    if (!plat::ParseWav(wav.data(), wav.size(), info) || info.channels != 2 || info.rate != 44100) abort();
    FuzzAccepted("whole");
    return 0;
  }
  const int32_t chunk = 1 + (mode >> 1) * 37;
  size_t at = 0;
  auto stream = plat::Mp3Stream::Open([&](void* dest, int32_t bytes, int32_t offset) -> int32_t {
    if (offset >= 0) at = size_t(offset);
    if (bytes <= 0 || at >= file.size()) return 0;
    const size_t count = std::min({size_t(bytes), size_t(chunk), file.size() - at});
    std::memcpy(dest, file.data() + at, count);
    at += count;
    return int32_t(count);
  });
  if (!stream) return 0;
  if (stream->Channels() < 1 || stream->Channels() > 2) abort();
  const int32_t frameBytes = 2 * stream->Channels();
  std::vector<uint8_t> out(4099);
  int32_t total = 0;
  // A bounded number of pieces, a restart from the top and a decoder reset.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 64; ++i) {
      const int32_t got = stream->Process(out.data(), int32_t(out.size()));
      if (got < 0 || got > int32_t(out.size()) || got % frameBytes != 0) abort();
      if (got == 0) break;
      total += got;
    }
    stream->Seek(round == 0 ? 0 : -1);
  }
  if (total > 0) FuzzAccepted("stream");
  return 0;
}
