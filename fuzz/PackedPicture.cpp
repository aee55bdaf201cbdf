// Packed pictures and DXT levels of any bytes, size and mode. The first byte
// picks the operation (0 PNT2, 1 PNT3, 2 to 6 the DXT modes 0 to 4; others an
// unknown mode), the next two the sides (the pixel count for PNT), the rest is
// the source. Destinations are exactly as large as the pixels asked for, so a
// read or write past either side is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "platform/SysInfo.h"
#include "render/GraphicsProcessor.h"
#include "tools/PackedPictureWriter.h"

namespace {

CGraphicsProcessor& Processor() {
  plat::SProcessorInfo info;
  info.hasCpuid = info.mmx = true;  // the operations do not depend on the processor
  static CGraphicsProcessor gp(info);
  return gp;
}

void AddDXT(CFuzzSeeds& seeds, uint8_t mode, uint8_t w, uint8_t h, const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> bytes{uint8_t(mode + 2), w, h};
  bytes.insert(bytes.end(), blocks.begin(), blocks.end());
  seeds.Add("dxt", bytes);
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint32_t> picture = {0, 0xFF102030, 0x80FFFFFF, 0x01000000, 0xFE7F7F7F, 0x00ABCDEF};
  for (int pnt3 = 0; pnt3 < 2; ++pnt3) {
    const std::vector<uint8_t> packed = PackPicture(picture.data(), picture.size(), pnt3);
    std::vector<uint8_t> bytes{uint8_t(pnt3), uint8_t(picture.size()), 0};
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    seeds.Add(pnt3 ? "pnt3" : "pnt2", bytes);
  }
  // A four-colour and a three-colour DXT1 block; a DXT2/DXT3 block.
  const std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4,
                                     0x1F, 0x00, 0x00, 0xF8, 0x1B, 0x6C, 0xB1, 0xC6};
  std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  dxt3.insert(dxt3.end(), dxt1.begin(), dxt1.begin() + 8);
  for (uint8_t mode = 0; mode < 3; ++mode) AddDXT(seeds, mode, 8, 4, dxt1);
  AddDXT(seeds, 0, 2, 2, dxt1);
  AddDXT(seeds, 3, 4, 4, dxt3);
  AddDXT(seeds, 4, 3, 1, dxt3);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  CGraphicsProcessor& gp = Processor();
  const uint8_t op = data[0];
  const uint8_t* src = data + 3;
  const size_t srcBytes = size - 3;

  if (op < 2) {
    const size_t count = size_t(data[1]) | size_t(data[2]) << 8;
    // Onto zeros the packed pixels come back as they stand (PNT2 at full
    // alpha); over a pattern the alpha never falls.
    std::vector<uint32_t> dest(count, 0), over(count);
    for (size_t i = 0; i < count; ++i) over[i] = uint32_t(i * 0x9E3779B9u);
    const std::vector<uint32_t> before = over;
    const int ok = gp.UnpackPNT(dest.data(), src, srcBytes, count, op);
    if (ok != (gp.UnpackPNT(over.data(), src, srcBytes, count, op))) abort();
    if (ok != (srcBytes >= count * 4)) abort();
    if (!ok) return 0;
    for (size_t i = 0; i < count; ++i) {
      uint32_t word;
      std::memcpy(&word, src + 4 * i, 4);
      const uint32_t want = (word >> 24) == 0 ? 0 : op ? word : word | 0xFF000000;
      if (dest[i] != want) abort();
      if ((over[i] >> 24) < (before[i] >> 24) || (over[i] >> 24) < (word >> 24)) abort();
    }
    FuzzAccepted(op ? "pnt3" : "pnt2");
    return 0;
  }

  const int32_t mode = op - 2, w = data[1], h = data[2];
  std::vector<uint16_t> dest(size_t(w) * size_t(h));
  const int ok = gp.DecodeDXT(dest.data(), src, srcBytes, mode, w, h);
  const size_t need = CGraphicsProcessor::DXTLevelBytes(mode, w, h);
  if (ok != (need != 0 && srcBytes >= need)) abort();
  if (ok) FuzzAccepted("dxt");
  return 0;
}
