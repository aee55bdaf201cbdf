#pragma once
// The 2D graphics library: pixel-format conversion, unpacking of packed
// pictures, DXT decoding, mip-level halving and the shadow rasterisers.
//
// The game once loaded this as a run-time library; here it is an ordinary
// module, and loading it is constructing a CGraphicsProcessor. Construction
// keeps the old processor check: without MMX (CPUID leaf 1, EDX bit 23; no
// CPUID counts as none) it is the fatal error "MMX required in this version
// !!!.\n".
//
// Every operation reads and writes pixel memory through byte copies, so
// sources and destinations need no alignment (archives hand out mapped bytes
// at any offset). Operations that read outside input take its byte count and
// return 0, touching nothing, rather than read past it.
//
// 16-bit modes (`EPixelMode`), with the layouts of the texture format codes:
//   0 5-6-5    red 0xF800, green 0x07E0, blue 0x001F
//   1 5-5-5    red 0x7C00, green 0x03E0, blue 0x001F, top bit 0
//   2 1-5-5-5  alpha 0x8000, red 0x7C00, green 0x03E0, blue 0x001F
//   3 4-4-4-4  alpha 0xF000, red 0x0F00, green 0x00F0, blue 0x000F
// An 8-bit channel goes into an n-bit field by keeping its top n bits.
//
// Packed pictures (texture format codes "PNT2" and "PNT3"): the packed source
// is a sequence of 32-bit little-endian A8R8G8B8 words, one per pixel, the
// same layout as format 0x8888. Unpacking lays it over a 32-bit A8R8G8B8
// destination pixel by pixel:
//   PNT2  where the source alpha is not 0 the destination pixel becomes the
//         source colour with alpha 255; where it is 0 the destination stays.
//   PNT3  "over" with non-premultiplied colours: with a_s, a_d the alphas as
//         fractions of 255, a = a_s + a_d (1 - a_s) and each colour channel
//         c = (c_s a_s + c_d a_d (1 - a_s)) / a, 0 when a is 0; alpha and
//         colours are rounded to the nearest (halves up).
// Onto a zeroed destination both give back the picture the packer was handed
// (for PNT2: a picture whose alphas are 0 or 255, colour 0 where alpha is 0).
// tools/PackedPictureWriter.h writes them.
//
// DXT levels (modes `EDXTMode`): 4 × 4 blocks, rows of blocks top first.
// DXT1 blocks are 8 bytes (two 5-6-5 end colours, then 2-bit indices, row 0
// first, pixel 0 in the low bits); the first end colour above the second
// gives four colours (the ends, 2/3 + 1/3 and 1/3 + 2/3 blends), otherwise
// three (the ends and their mean) and index 3 transparent black. DXT2 and
// DXT3 blocks are 16 bytes: sixteen 4-bit alphas (row 0 first, pixel 0 in the
// low nibble), then a colour block that always gives four colours. DXT2's
// colours are premultiplied by alpha: they are divided by it (rounded, at
// most 255; colour 0 where alpha is 0). Blends are computed on the colours
// expanded to 8 bits (a 5-bit c becomes c << 3 | c >> 2, 6-bit c << 2 | c >> 4)
// and rounded. The output is w × h 16-bit pixels, rows back to back (no
// padding). A level narrower or lower than 4 still takes whole blocks of the
// source (a 2 × 2 level is one block) and writes only its own pixels.
// Transparent DXT1 texels are 0 in every mode (so alpha 0 in mode 2).
//
// The shadow bitmap: 64 × 64 pixels in 4-4-4-4, cleared to 0 by its owner.
// A shadow is black with alpha: the rasterisers raise each covered pixel's
// alpha to the triangle's density, leaving colour bits 0; they never lower it.
// A pixel (i, j) spans [i, i + 1) × [j, j + 1) in the projected positions'
// space (x right, y down, the bitmap's pixels) and is covered when its centre
// (i + 0.5, j + 0.5) lies inside the triangle; a centre exactly on an edge
// counts for top and left edges only, so triangles sharing an edge cover each
// of its pixels once. Either winding is drawn. Parts of a triangle outside the
// bitmap are cut off, and a triangle with a non-finite corner draws nothing.
//   RasterizeTriangle     density 15 (full shadow), for selector 0.
//   RasterizeTriangleAlt  density from the selector: its low byte scaled to
//                         0-15 (s × 15 / 255, rounded), at least 1, for a
//                         caster that casts a lighter shadow.
// The corners' texture coordinates are carried for the callers' layout; the
// shadow is the silhouette and does not read them.
//   ShadowPass1  blurs the alpha along rows with weights 1, 2, 1 (/ 4,
//                rounded; outside the bitmap counts as 0).
//   ShadowPass2  the same along columns.
// Together they soften the silhouette's edges by one pixel, and a shadow cut
// by the bitmap's edge fades there instead of stopping hard.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {
struct SProcessorInfo;
}

// Texture format codes of packed pictures (the bytes "PNT2", "PNT3" read as a
// little-endian word).
constexpr uint32_t kFormatPNT2 = 'P' | 'N' << 8 | 'T' << 16 | uint32_t('2') << 24;
constexpr uint32_t kFormatPNT3 = 'P' | 'N' << 8 | 'T' << 16 | uint32_t('3') << 24;

enum EPixelMode : int32_t {
  kPixelNone = -1,
  kPixel565 = 0,
  kPixel555 = 1,
  kPixel1555 = 2,
  kPixel4444 = 3,
};

enum EDXTMode : int32_t {
  kDXT1To565 = 0,
  kDXT1To555 = 1,
  kDXT1To1555 = 2,
  kDXT2To4444 = 3,
  kDXT3To4444 = 4,
};

// One shadow triangle as the figure and geometry code hand it over: three
// corners (the projected position as ProjectPositions writes it, then u and v
// as round(u × 255), round(v × 255)), the selector (0 or a word of the
// shadow-casting object), and the shadow code's destination: the bitmap's
// pixels, 512, and its pitch in bytes.
struct SShadowTriangle {
  struct SCorner {
    float x, y;
    int32_t u, v;
  };
  SCorner corners[3];
  uint32_t selector;
  void* pixels;
  int32_t scale;  // 512, as the shadow code fills it; not read
  int32_t pitch;
};
static_assert(sizeof(SShadowTriangle::SCorner) == 16);
static_assert(offsetof(SShadowTriangle, corners) == 0);
static_assert(offsetof(SShadowTriangle, selector) == 48);

class IGraphicsProcessor {
 public:
  virtual ~IGraphicsProcessor() = default;

  // The masks ConvertPixels uses for `mode` from now on (in place of the
  // mode's own layout). Each mask must be one run of bits within 16 bits and
  // the masks must not overlap (alpha may be 0); otherwise 0 and nothing
  // changes.
  virtual int SetupConversion(int32_t mode, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) = 0;
  // `count` A8R8G8B8 source pixels to 16-bit pixels of `mode`; 0 for a mode
  // outside 0-3.
  virtual int ConvertPixels(void* dest, const void* src, int32_t mode, size_t count) = 0;
  // Lays `count` packed pixels over the 32-bit destination (PNT3 when `pnt3`
  // is non-zero, else PNT2). 0 when the source holds fewer than 4 × count
  // bytes.
  virtual int UnpackPNT(void* dest, const void* src, size_t srcBytes, size_t count, int pnt3) = 0;
  // A square 32-bit image of side 2 × newSide to side newSide, each pixel the
  // rounded mean of its 2 × 2 source pixels per channel. 0 when newSide < 1.
  virtual int HalveMip(void* dest, const void* src, int32_t newSide) = 0;
  virtual void RasterizeTriangle(const SShadowTriangle& triangle) = 0;
  virtual void RasterizeTriangleAlt(const SShadowTriangle& triangle) = 0;
  // One DXT level of width × height into 16-bit pixels. 0 for an unknown
  // mode, a side below 1 or a source shorter than DXTLevelBytes.
  virtual int DecodeDXT(void* dest, const void* src, size_t srcBytes, int32_t mode, int32_t width, int32_t height) = 0;
  // Over the shadow bitmap after its triangles, first 1 then 2. The pitch in
  // bytes; 0 means width × 2.
  virtual void ShadowPass1(void* pixels, int32_t width, int32_t height, int32_t pitch = 0) = 0;
  virtual void ShadowPass2(void* pixels, int32_t width, int32_t height, int32_t pitch = 0) = 0;
};

class CGraphicsProcessor : public IGraphicsProcessor {
 public:
  // Checks the processor of this machine.
  CGraphicsProcessor();
  // Checks the processor described (tests pass their own).
  explicit CGraphicsProcessor(const plat::SProcessorInfo& processor);

  int SetupConversion(int32_t mode, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) override;
  int ConvertPixels(void* dest, const void* src, int32_t mode, size_t count) override;
  int UnpackPNT(void* dest, const void* src, size_t srcBytes, size_t count, int pnt3) override;
  int HalveMip(void* dest, const void* src, int32_t newSide) override;
  void RasterizeTriangle(const SShadowTriangle& triangle) override;
  void RasterizeTriangleAlt(const SShadowTriangle& triangle) override;
  int DecodeDXT(void* dest, const void* src, size_t srcBytes, int32_t mode, int32_t width, int32_t height) override;
  void ShadowPass1(void* pixels, int32_t width, int32_t height, int32_t pitch = 0) override;
  void ShadowPass2(void* pixels, int32_t width, int32_t height, int32_t pitch = 0) override;

  // The source bytes a DXT level of that size takes in `mode`; 0 for an
  // unknown mode or a side below 1.
  static size_t DXTLevelBytes(int32_t mode, int32_t width, int32_t height);

  static constexpr int32_t kShadowSide = 64;

 private:
  // Per mode, where alpha, red, green and blue go.
  uint32_t m_Shift[4][4] = {}, m_Bits[4][4] = {};
};

// A new graphics processor; the processor check may end the program.
std::unique_ptr<IGraphicsProcessor> GetGraphicsProcessor();
