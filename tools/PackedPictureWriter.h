#pragma once
// Writes packed pictures (texture formats "PNT2" and "PNT3"), which the 2D
// graphics library lays over a picture: the words and their rules are
// described in render/GraphicsProcessor.h.
#include <cstddef>
#include <cstdint>
#include <vector>

// The packed words of `count` A8R8G8B8 pixels, little-endian. Pixels with
// alpha 0 become 0 (the reader skips them); for PNT2 every other pixel gets
// alpha 255, since the reader replaces with full alpha whatever it holds.
std::vector<uint8_t> PackPicture(const uint32_t* argb, size_t count, bool pnt3);

// A whole texture file of one level: the 76-byte header (magic "MMP" and a
// zero byte, width, height, 1 level, the format code, 32 bits, all masks,
// shifts and counts 0), the extra data, then the packed words of the
// width × height pixels (rows top first).
std::vector<uint8_t> WritePackedTexture(int32_t width, int32_t height, const std::vector<uint32_t>& argb, bool pnt3,
                                        const std::vector<uint8_t>& extra = {});
