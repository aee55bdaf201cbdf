/*
 * Converts, blends, shrinks and decodes texture pixels in plain integer arithmetic, and draws and
 * softens shadow bitmaps. A 16-bit layout is reduced to a shift and a bit count per channel, which
 * one packing routine uses for both pixel conversion and DXT decoding. Conversion takes its
 * layouts from the object, where they can be replaced, while decoding takes them from the fixed
 * table. Shadows live in the top four bits of 16-bit pixels: triangles raise that alpha, then a
 * horizontal and a vertical pass blur it. Apart from the stored layouts, the calls share no state.
 */
#include "render/GraphicsProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/FatalError.h"
#include "platform/SysInfo.h"

namespace {

// Built byte by byte, so the result depends on neither the alignment of the pointer nor the byte
// order of the machine.
uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Store16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Channels hold 8-bit values in 32-bit fields, so the weighted sums made from them don't wrap.
struct SRgba {
  uint32_t r = 0, g = 0, b = 0, a = 0;
};

// The layouts of the four 16-bit modes, as masks alpha, red, green, blue.
constexpr uint32_t kModeMasks[4][4] = {
    {0, 0xF800, 0x07E0, 0x001F},
    {0, 0x7C00, 0x03E0, 0x001F},
    {0x8000, 0x7C00, 0x03E0, 0x001F},
    {0xF000, 0x0F00, 0x00F0, 0x000F},
};

// True for an empty mask or one unbroken run of set bits. 0x07E0 shifted down is 63, and 63 + 1
// has a single bit; 0x0005 gives 5 + 1 = 6, which has two.
bool OneRun(uint32_t mask) { return mask == 0 || std::has_single_bit((mask >> std::countr_zero(mask)) + 1); }

// An 8-bit channel into a field of `bits` bits at `shift`.
uint32_t Field(uint32_t c, uint32_t shift, uint32_t bits) {
  // Narrowing drops the low bits without rounding: 255 in 5 bits at shift 11 becomes 31 and then
  // 0xF800.
  if (bits == 0) return 0;
  const uint32_t v = bits <= 8 ? c >> (8 - bits) : c << (bits - 8);
  return v << shift;
}

// Where the channels alpha, red, green and blue go in a 16-bit pixel.
struct SFields {
  uint32_t shift[4], bits[4];
};
SFields FieldsOf(const uint32_t masks[4]) {
  SFields f{};
  for (int i = 0; i < 4; ++i) {
    // 0x07E0 gives shift 5 and 6 bits. An empty mask would count 32 trailing zeros, so its shift
    // is set to 0.
    f.shift[i] = masks[i] ? uint32_t(std::countr_zero(masks[i])) : 0;
    f.bits[i] = uint32_t(std::popcount(masks[i]));
  }
  return f;
}
uint32_t Pack(const SFields& f, const SRgba& c) {
  return Field(c.a, f.shift[0], f.bits[0]) | Field(c.r, f.shift[1], f.bits[1]) | Field(c.g, f.shift[2], f.bits[2]) |
         Field(c.b, f.shift[3], f.bits[3]);
}

// 5- and 6-bit channels widened to 8 bits with their top bits repeated, so
// 0 and the maximum stay 0 and 255.
SRgba Expand565(uint16_t c) {
  // A 5-bit 16 becomes 128 | 4 = 132.
  const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
}

// DXT2's premultiplied colours back to plain ones, per 4-bit alpha: the
// colour divided by the alpha (of 255), rounded, at most 255; 0 at alpha 0.
struct SUnpremultiply {
  uint8_t values[16][256];
  constexpr SUnpremultiply() : values() {
    for (uint32_t a4 = 1; a4 < 16; ++a4) {
      const uint32_t a = a4 * 17;
      // Adding half the divisor rounds to nearest: colour 100 at alpha 8 (136 of 255) is 187.5 and
      // gives (51000 + 136) / 272 = 188. Row 0 is never filled and stays 0, which also avoids
      // dividing by zero.
      for (uint32_t v = 0; v < 256; ++v) values[a4][v] = uint8_t(std::min<uint32_t>(255, (v * 510 + a) / (2 * a)));
    }
  }
};
constexpr SUnpremultiply kUnpremultiply;

}  // namespace

CGraphicsProcessor::CGraphicsProcessor() : CGraphicsProcessor(plat::QueryProcessor()) {}

CGraphicsProcessor::CGraphicsProcessor(const plat::SProcessorInfo& processor) {
  if (!processor.hasCpuid || !processor.mmx) FatalError("MMX required in this version !!!.\n");
  // Loads the default layouts, so ConvertPixels works before any outside call to SetupConversion.
  for (int mode = 0; mode < 4; ++mode) {
    const uint32_t* m = kModeMasks[mode];
    SetupConversion(mode, m[0], m[1], m[2], m[3]);
  }
}

std::unique_ptr<IGraphicsProcessor> GetGraphicsProcessor() { return std::make_unique<CGraphicsProcessor>(); }

// Replaces the layout ConvertPixels uses for one mode. Each mask must be a single run within 16
// bits, none may overlap, and only alpha may be empty. Everything is checked before the first
// write, so a refused call returns 0 and leaves the old layout in force.
int CGraphicsProcessor::SetupConversion(int32_t mode, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
  if (mode < 0 || mode > 3) return 0;
  const uint32_t masks[4] = {alpha, red, green, blue};
  uint32_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t m = masks[i];
    if (m > 0xFFFF || !OneRun(m) || (m & seen) || (i > 0 && m == 0)) return 0;
    seen |= m;
  }
  const SFields f = FieldsOf(masks);
  std::memcpy(m_Shift[mode], f.shift, sizeof f.shift);
  std::memcpy(m_Bits[mode], f.bits, sizeof f.bits);
  return 1;
}

int CGraphicsProcessor::ConvertPixels(void* dest, const void* src, int32_t mode, size_t count) {
  if (mode < 0 || mode > 3) return 0;
  SFields f;
  std::memcpy(f.shift, m_Shift[mode], sizeof f.shift);
  std::memcpy(f.bits, m_Bits[mode], sizeof f.bits);
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dest);
  // Each pixel is read in full before its shorter result is written, and writing never overtakes
  // reading, so dest may be the same address as src.
  for (size_t i = 0; i < count; ++i, s += 4, d += 2) {
    // Bytes of a little-endian A8R8G8B8 word: blue, green, red, alpha.
    Store16(d, Pack(f, {s[2], s[1], s[0], s[3]}));
  }
  return 1;
}

int CGraphicsProcessor::UnpackPNT(void* dest, const void* src, size_t srcBytes, size_t count, int pnt3) {
  // Dividing the byte count instead of multiplying the pixel count keeps a huge count from
  // wrapping past the check.
  if (count > srcBytes / 4) return 0;
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dest);
  for (size_t i = 0; i < count; ++i, s += 4, d += 4) {
    const uint32_t as = s[3];
    // A fully transparent source leaves the destination pixel as it was. It also keeps the divisor
    // below from being 0.
    if (as == 0) continue;
    if (!pnt3) {
      Store32(d, (Load32(s) & 0x00FFFFFF) | 0xFF000000);
      continue;
    }
    // Everything scaled by 255 squared, so the sums stay integers.
    const uint32_t ad = d[3];
    // This is the resulting alpha times 255. Source 200 at alpha 128 over 100 at alpha 255 gives
    // den 65025 and num 9766500, so the channel becomes 150 and the alpha 255.
    const uint32_t den = as * 255 + ad * (255 - as);
    uint8_t out[4];
    for (int c = 0; c < 3; ++c) {
      const uint32_t num = s[c] * as * 255 + d[c] * ad * (255 - as);
      out[c] = uint8_t((2 * num + den) / (2 * den));
    }
    out[3] = uint8_t((2 * den + 255) / 510);
    std::memcpy(d, out, 4);
  }
  return 1;
}

// Each output pixel is the average of a 2 by 2 square, taken per byte, so the channel order
// doesn't matter. The source must be a square of twice newSide with 4 bytes a pixel and no padding
// between rows.
int CGraphicsProcessor::HalveMip(void* dest, const void* src, int32_t newSide) {
  if (newSide < 1 || newSide > 0x8000) return 0;
  const size_t side = size_t(newSide), srcPitch = side * 8;
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dest);
  for (size_t y = 0; y < side; ++y) {
    const uint8_t* row0 = s + 2 * y * srcPitch;
    const uint8_t* row1 = row0 + srcPitch;
    for (size_t x = 0; x < side; ++x, d += 4)
      for (size_t c = 0; c < 4; ++c) {
        const size_t at = 8 * x + c;
        // The 2 rounds to nearest: 0, 0, 0, 2 gives 1, while 0, 0, 0, 1 gives 0.
        d[c] = uint8_t((row0[at] + row0[at + 4] + row1[at] + row1[at + 4] + 2) / 4);
      }
  }
  return 1;
}

size_t CGraphicsProcessor::DXTLevelBytes(int32_t mode, int32_t width, int32_t height) {
  if (mode < 0 || mode > 4 || width < 1 || height < 1) return 0;
  const size_t block = mode <= kDXT1To1555 ? 8 : 16;
  // Sides are rounded up to whole 4 by 4 blocks: 5 by 3 pixels take 2 blocks, 16 bytes in DXT1 and
  // 32 otherwise.
  return ((size_t(width) + 3) / 4) * ((size_t(height) + 3) / 4) * block;
}

int CGraphicsProcessor::DecodeDXT(void* dest, const void* src, size_t srcBytes, int32_t mode, int32_t width,
                                  int32_t height) {
  // A size of 0 stands for a bad mode or dimension, so this one test refuses those as well as a
  // source that is too short.
  const size_t need = DXTLevelBytes(mode, width, height);
  if (need == 0 || srcBytes < need) return 0;
  const bool dxt1 = mode <= kDXT1To1555;
  const size_t blockBytes = dxt1 ? 8 : 16;
  const size_t blocksWide = (size_t(width) + 3) / 4;
  const size_t pitch = size_t(width) * 2;
  // DXT1 modes index the mask table directly; the others always produce 4444, which has room for
  // their 4-bit alpha.
  const SFields out = FieldsOf(kModeMasks[dxt1 ? mode : kPixel4444]);
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dest);

  for (size_t by = 0; by * 4 < size_t(height); ++by)
    for (size_t bx = 0; bx < blocksWide; ++bx) {
      const uint8_t* block = s + (by * blocksWide + bx) * blockBytes;
      // In the 16-byte formats the first 8 bytes are the alpha values and the colour part follows.
      const uint8_t* colour = dxt1 ? block : block + 8;
      const uint16_t c0 = Load16(colour), c1 = Load16(colour + 2);
      SRgba pal[4];
      pal[0] = Expand565(c0);
      pal[1] = Expand565(c1);
      // In DXT1 the order of the two end colours selects the palette: c0 above c1 gives four
      // opaque colours, otherwise three and a transparent one. The other formats carry their own
      // alpha and always use four.
      if (!dxt1 || c0 > c1) {
        pal[2] = {(2 * pal[0].r + pal[1].r + 1) / 3, (2 * pal[0].g + pal[1].g + 1) / 3,
                  (2 * pal[0].b + pal[1].b + 1) / 3, 255};
        pal[3] = {(pal[0].r + 2 * pal[1].r + 1) / 3, (pal[0].g + 2 * pal[1].g + 1) / 3,
                  (pal[0].b + 2 * pal[1].b + 1) / 3, 255};
      } else {
        pal[2] = {(pal[0].r + pal[1].r + 1) / 2, (pal[0].g + pal[1].g + 1) / 2, (pal[0].b + pal[1].b + 1) / 2, 255};
        pal[3] = {0, 0, 0, 0};
      }
      const uint32_t indices = Load32(colour + 4);
      for (size_t py = 0; py < 4; ++py) {
        const size_t y = by * 4 + py;
        // Blocks at the right and bottom may reach past the image; their extra texels are skipped,
        // so nothing is written outside width by height.
        if (y >= size_t(height)) break;
        for (size_t px = 0; px < 4; ++px) {
          const size_t x = bx * 4 + px, n = py * 4 + px;
          if (x >= size_t(width)) break;
          // Texel n has its palette index at bit 2n and its alpha in nibble n, low nibble first.
          // Texel 5 uses bits 10 and 11 of the indices and the high half of alpha byte 2.
          SRgba c = pal[(indices >> (2 * n)) & 3];
          if (!dxt1) {
            const uint32_t a4 = (block[n / 2] >> (4 * (n & 1))) & 15;
            c.a = a4 * 17;
            if (mode == kDXT2To4444) {
              // The division comes after the palette lookup because the end colours and the blends
              // between them are all premultiplied.
              const uint8_t* plain = kUnpremultiply.values[a4];
              c = {plain[c.r], plain[c.g], plain[c.b], c.a};
            }
          }
          // Transparent DXT1 texels are 0 whatever the layout.
          const uint32_t v = c.a != 0 || !dxt1 ? Pack(out, c) : 0;
          Store16(d + y * pitch + x * 2, v);
        }
      }
    }
  return 1;
}

namespace {

// Covers the pixels whose centres lie inside the triangle (top and left
// edges included), raising their alpha to `density`.
void FillShadow(const SShadowTriangle& t, uint32_t density) {
  constexpr int32_t side = CGraphicsProcessor::kShadowSide;
  if (!t.pixels || t.pitch < side * 2) return;
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    // A corner that is NaN or infinite drops the whole triangle, since it has no usable range of
    // pixels.
    if (!std::isfinite(t.corners[k].x) || !std::isfinite(t.corners[k].y)) return;
    x[k] = t.corners[k].x;
    y[k] = t.corners[k].y;
  }
  double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (area == 0) return;
  // Swapping two corners gives both windings the same orientation, which the sign test of the edge
  // functions relies on.
  if (area < 0) {
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
  }
  // Edge k runs from corner k to corner k + 1; inside is where every edge
  // function is positive. A top edge (horizontal, running right) or a left
  // edge (running up) also keeps the centres lying on it.
  double ex[3], ey[3];
  bool keepsTies[3];
  for (int k = 0; k < 3; ++k) {
    const int n = (k + 1) % 3;
    ex[k] = x[n] - x[k];
    ey[k] = y[n] - y[k];
    // Two triangles sharing an edge run along it in opposite directions, so a centre exactly on it
    // is kept by one of them and not by both.
    keepsTies[k] = (ey[k] == 0 && ex[k] > 0) || ey[k] < 0;
  }
  // Finds the pixels whose centres may lie between lo and hi: 2.3 to 5.2 gives 1 to 5, a little
  // wide, and the edge test settles the rest. Clamping before the cast keeps huge coordinates
  // within int32_t. A range wholly off the bitmap comes out with first above last, so the loops
  // don't run.
  auto clampRange = [](double lo, double hi, int32_t& first, int32_t& last) {
    first = int32_t(std::clamp(std::floor(lo - 0.5), 0.0, double(side)));
    last = int32_t(std::clamp(std::ceil(hi - 0.5), -1.0, double(side - 1)));
  };
  int32_t x0, x1, y0, y1;
  clampRange(std::min({x[0], x[1], x[2]}), std::max({x[0], x[1], x[2]}), x0, x1);
  clampRange(std::min({y[0], y[1], y[2]}), std::max({y[0], y[1], y[2]}), y0, y1);
  auto* rows = static_cast<uint8_t*>(t.pixels);
  for (int32_t j = y0; j <= y1; ++j) {
    const double cy = j + 0.5;
    uint8_t* row = rows + size_t(j) * size_t(t.pitch);
    for (int32_t i = x0; i <= x1; ++i) {
      const double cx = i + 0.5;
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        const double e = ex[k] * (cy - y[k]) - ey[k] * (cx - x[k]);
        inside = e > 0 || (e == 0 && keepsTies[k]);
      }
      if (!inside) continue;
      const uint16_t v = Load16(row + i * 2);
      // Alpha is only ever raised, so overlapping triangles don't add up and their order doesn't
      // matter. The low 12 bits are kept.
      if ((v >> 12) < density) Store16(row + i * 2, (v & 0x0FFFu) | density << 12);
    }
  }
}

// A 1-2-1 blur of the alpha nibbles of `count` pixels `step` bytes apart.
void BlurAlpha(uint8_t* first, size_t count, size_t step, std::vector<uint32_t>& alphas) {
  alphas.resize(count);
  // The old alphas are copied first, because blurring in place would feed already changed
  // neighbours into the next pixel.
  for (size_t i = 0; i < count; ++i) alphas[i] = Load16(first + i * step) >> 12;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t before = i > 0 ? alphas[i - 1] : 0, after = i + 1 < count ? alphas[i + 1] : 0;
    // Outside pixels count as 0, so the shadow fades at the border. A lone 15 spreads to 4, 8, 4,
    // and a run of 15s stays (60 + 2) / 4 = 15, so the result always fits its four bits.
    const uint32_t a = (before + 2 * alphas[i] + after + 2) / 4;
    uint8_t* p = first + i * step;
    Store16(p, (Load16(p) & 0x0FFFu) | a << 12);
  }
}

bool ShadowBitmapOk(void* pixels, int32_t width, int32_t height, int32_t& pitch) {
  // The pitch is passed by reference, so a 0 is replaced in the caller by that of tightly packed
  // rows.
  if (pitch == 0) pitch = width * 2;
  return pixels && width > 0 && height > 0 && width <= 0x4000 && pitch >= width * 2;
}

}  // namespace

void CGraphicsProcessor::RasterizeTriangle(const SShadowTriangle& triangle) { FillShadow(triangle, 15); }

void CGraphicsProcessor::RasterizeTriangleAlt(const SShadowTriangle& triangle) {
  // Scales the low byte of the selector from 0..255 to 0..15, rounded: 128 gives 4095 / 510 = 8.
  // The minimum of 1 lets even a selector of 0 leave a faint mark.
  const uint32_t s = triangle.selector & 0xFF;
  FillShadow(triangle, std::max<uint32_t>(1, (s * 15 * 2 + 255) / 510));
}

// Blurs along each row. Together with ShadowPass2 it spreads alpha over a 3 by 3 square.
void CGraphicsProcessor::ShadowPass1(void* pixels, int32_t width, int32_t height, int32_t pitch) {
  if (!ShadowBitmapOk(pixels, width, height, pitch)) return;
  std::vector<uint32_t> alphas;
  for (int32_t j = 0; j < height; ++j)
    BlurAlpha(static_cast<uint8_t*>(pixels) + size_t(j) * size_t(pitch), size_t(width), 2, alphas);
}

void CGraphicsProcessor::ShadowPass2(void* pixels, int32_t width, int32_t height, int32_t pitch) {
  if (!ShadowBitmapOk(pixels, width, height, pitch)) return;
  std::vector<uint32_t> alphas;
  // The same blur down each column: stepping by the pitch moves one row at a time.
  for (int32_t i = 0; i < width; ++i)
    BlurAlpha(static_cast<uint8_t*>(pixels) + size_t(i) * 2, size_t(height), size_t(pitch), alphas);
}
