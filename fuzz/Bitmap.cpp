// Bitmap files on arbitrary bytes: a file is read whole or refused with an
// empty bitmap; every row of an accepted one lies within its bits, and it
// writes back.
#include <cstdint>
#include <vector>

#include "environment/Dib.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Dialogs.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  for (int bits : {16, 24, 32}) {
    CDib dib(5, 3, bits, 0xF800, 0x07E0, 0x001F);
    dib.AllocateBits();
    const std::vector<uint8_t> file = dib.FileImage();
    seeds.Add("picture", file.data(), file.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static plat::ScopedMessageBoxHook quiet([](const char*, const char*, unsigned) { return int(plat::kIdOk); });
  std::vector<uint8_t> bytes(data, data + size);
  CDib dib;
  if (!dib.ReadBytes(bytes.data(), bytes.size())) {
    if (dib.Bits() || dib.Width() != 0) __builtin_trap();
    return 0;
  }
  FuzzAccepted("picture");
  const uint32_t row = CDib::RowBytes(dib.Width(), dib.BitCount());
  volatile uint32_t sum = 0;
  for (int32_t y = 0; y < dib.Height(); ++y) {
    const uint8_t* p = dib.RowFromTop(y);
    if (!p) __builtin_trap();
    sum = sum + p[0] + p[row - 1];
  }
  if (dib.FileImage().size() != 54 + size_t(dib.MaskBytes()) + size_t(dib.ImageSize())) __builtin_trap();
  return 0;
}
