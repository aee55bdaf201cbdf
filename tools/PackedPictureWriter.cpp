/*
 * Converts pixels to packed words and wraps them in a texture file. WritePackedTexture lays down
 * the header and the extra data first, then appends what PackPicture returns.
 */
#include "tools/PackedPictureWriter.h"

#include <cstdlib>

#include "render/GraphicsProcessor.h"
#include "tools/ByteWriter.h"

std::vector<uint8_t> PackPicture(const uint32_t* argb, size_t count, bool pnt3) {
  CByteWriter out;
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = argb[i];
    // 0x00123456 becomes 0. 0x80123456 becomes 0xFF123456 for PNT2 but stays as it is for PNT3.
    if ((v >> 24) == 0)
      v = 0;
    else if (!pnt3)
      v |= 0xFF000000;
    out.PutU32(v);
  }
  return std::move(out.Bytes());
}

std::vector<uint8_t> WritePackedTexture(int32_t width, int32_t height, const std::vector<uint32_t>& argb, bool pnt3,
                                        const std::vector<uint8_t>& extra) {
  // A picture that does not match its sides is a fixture written wrongly.
  if (width < 1 || height < 1 || argb.size() != size_t(width) * size_t(height)) std::abort();
  CByteWriter out;
  // The explicit length keeps the zero byte, which a plain C string would lose.
  out.PutText(std::string_view("MMP\0", 4));
  out.PutI32(width);
  out.PutI32(height);
  out.PutI32(1);
  out.PutU32(pnt3 ? kFormatPNT3 : kFormatPNT2);
  out.PutI32(32);
  // The six fields above take 24 bytes, these twelve 48 and the extra size 4, which makes the
  // 76-byte header.
  for (int field = 0; field < 12; ++field) out.PutU32(0);
  out.PutU32(uint32_t(extra.size()));
  out.PutBytes(extra.data(), extra.size());
  const std::vector<uint8_t> packed = PackPicture(argb.data(), argb.size(), pnt3);
  out.PutBytes(packed.data(), packed.size());
  return std::move(out.Bytes());
}
