#include "render/MmpHeader.h"

uint32_t TextureKeyFromBits(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  if (red == 5 && green == 6 && blue == 5) return kTexFormat565;
  if (red == 5 && green == 5 && blue == 5) return alpha == 0 ? kTexFormat555 : alpha == 1 ? kTexFormat1555 : 0;
  if (red == 4 && green == 4 && blue == 4 && alpha == 4) return kTexFormat4444;
  if (red == 8 && green == 8 && blue == 8 && alpha == 8) return kTexFormat8888;
  return 0;
}

uint32_t MmpDecodedKey(const SMmpHeader& header) {
  // Unlike the device's formats, a decoded 5-6-5 carries no alpha bits.
  if (header.redBits == 5 && header.greenBits == 6 && header.blueBits == 5 && header.alphaBits != 0) return 0;
  return TextureKeyFromBits(header.redBits, header.greenBits, header.blueBits, header.alphaBits);
}
