/*
 * Keeps a Windows bitmap in memory as a header block and a block of pixel rows, and moves it to
 * and from files, archives and DirectDraw surfaces. Both file readers end in ReadBytes, which
 * checks the picture and fills the object; both writers send the bytes that FileImage builds. A
 * failed read shows a message, leaves the object empty and returns 0. A picture built from a size
 * has no pixels until AllocateBits is called.
 */
#include "environment/Dib.h"

#include <cstring>

#include "foundation/FatalError.h"
#include "foundation/Save.h"
#include "platform/Dialogs.h"
#include "platform/Display.h"
#include "render/DXDirectDrawSurface.h"
#include "platform/Files.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoBytes = 40;
constexpr uint16_t kBitmapType = 19778;  // "BM"

// Assembles the little-endian value byte by byte, so neither alignment nor the machine's byte
// order matters: 1, 2, 0, 0 gives 513.
uint32_t Word32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
void Set32(std::vector<uint8_t>& block, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) block[offset + size_t(i)] = uint8_t(v >> (8 * i));
}

bool KnownDepth(int32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

// Lays out the header and works out the image size, but allocates no pixels. Depths 16 and 32 get
// three masks behind the 40 header bytes, 52 in all; a 3 x 2 picture at 24 bits gets none and an
// image size of 12 * 2 = 24.
CDib::CDib(int32_t width, int32_t height, int32_t bitCount, uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
  const bool masks = bitCount == 16 || bitCount == 32;
  m_MaskBytes = masks ? 12 : 0;
  m_Header.assign(kInfoBytes + size_t(m_MaskBytes), 0);
  Set32(m_Header, 0, kInfoBytes);
  Set32(m_Header, 4, uint32_t(width));
  Set32(m_Header, 8, uint32_t(height));
  m_Header[12] = 1;  // planes
  m_Header[14] = uint8_t(bitCount);
  m_Header[15] = uint8_t(bitCount >> 8);
  if (masks) {
    Set32(m_Header, 16, 3);  // bit fields
    Set32(m_Header, 40, redMask);
    Set32(m_Header, 44, greenMask);
    Set32(m_Header, 48, blueMask);
  }
  m_ColoursOffset = kInfoBytes;
  // Widened before the negation, because the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
  m_ImageSize = int32_t(int64_t(RowBytes(width, bitCount)) * rows);
}

void CDib::Free() {
  m_Header.clear();
  m_Header.shrink_to_fit();
  m_ColoursOffset = 0;
  m_Bits.clear();
  m_Bits.shrink_to_fit();
  m_ImageSize = m_ColourCount = m_MaskBytes = 0;
  m_Palette.clear();
}

// Gives zeroed pixels of the size already worked out. A second call discards the old pixels and
// may invalidate pointers to them.
uint8_t* CDib::AllocateBits() {
  // Whole rows, so that copies of odd widths stay within the stored rows.
  m_Bits.assign(size_t(m_ImageSize), 0);
  return Bits();
}

// A header too short for the word reads as 0, so an empty picture has no width or height.
uint32_t CDib::HeaderWord(size_t offset) const {
  return m_Header.size() >= offset + 4 ? Word32(m_Header.data() + offset) : 0;
}
int32_t CDib::Width() const { return int32_t(HeaderWord(4)); }
int32_t CDib::Height() const { return int32_t(HeaderWord(8)); }
int32_t CDib::BitCount() const { return m_Header.size() >= 16 ? int32_t(m_Header[14] | m_Header[15] << 8) : 0; }
uint32_t CDib::Compression() const { return HeaderWord(16); }

void CDib::GetSize(int32_t& width, int32_t& height) const {
  width = m_Header.empty() ? 0 : Width();
  height = m_Header.empty() ? 0 : Height();
}

// Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (119 >> 5) + 1 = 4
// words, 16 bytes. The product is 64-bit so that it can't overflow; a zero or negative one gives
// 0.
uint32_t CDib::RowBytes(int32_t width, int32_t bitCount) {
  const int64_t bits = int64_t(bitCount) * int64_t(width);
  if (bits <= 0) return 0;
  return uint32_t(((bits - 1) >> 5) + 1) * 4;
}

// Rows are stored bottom first, so in a picture 10 high, row 0 from the top is stored row 9. A
// negative height gives null for every row.
const uint8_t* CDib::RowFromTop(int32_t y) const {
  const int32_t h = Height();
  if (m_Bits.empty() || y < 0 || y >= h) return nullptr;
  return m_Bits.data() + size_t(h - 1 - y) * RowBytes(Width(), BitCount());
}

void CDib::SetColourCount(int32_t bitCount) {
  // A count stated in the header wins over the depth's own, which is 256 for 8 bits. A huge one
  // turns negative in the cast, and ReadBytes tests for that.
  const uint32_t used = HeaderWord(32);
  if (used != 0)
    m_ColourCount = int32_t(used);
  else if (bitCount == 1 || bitCount == 4 || bitCount == 8)
    m_ColourCount = 1 << bitCount;
  else
    m_ColourCount = 0;
}

int CDib::MakePalette() {
  const uint8_t* colours = Colours();
  if (m_ColourCount == 0 || !colours) return 0;
  m_Palette.clear();
  for (int32_t i = 0; i < m_ColourCount; ++i) {
    // The file keeps blue, green, red and a spare byte; the palette wants red first.
    const uint8_t* c = colours + 4 * size_t(i);
    m_Palette.push_back({c[2], c[1], c[0], 0});
  }
  return 1;
}

// Returns 0 so that a reader can fail in one statement, with nothing half-read left behind.
int CDib::Refuse(const char* message) {
  Free();
  plat::ShowMessageBox(message, "", plat::kMbOk);
  return 0;
}

int CDib::Read(std::string_view path) {
  Free();
  std::vector<uint8_t> data;
  // A picture of the biggest sides at 32 bits, with its headers.
  constexpr size_t kMaxFile = size_t(kMaxSide) * kMaxSide * 4 + 4096;
  if (!plat::ReadWholeFile(path, data, kMaxFile)) return Refuse("Read error 1");
  return ReadBytes(data.data(), data.size());
}

// Takes one bitmap from the current position and, on success, leaves the file just behind its
// pixels, so other data may follow. Each size is compared with the bytes left before the buffer
// grows to it.
int CDib::Read(CSave& file) {
  Free();
  const uint32_t size = file.GetSize(), at = file.GetPosition();
  // A position past the end counts as nothing left instead of wrapping round.
  const uint64_t left = size > at ? size - at : 0;
  std::vector<uint8_t> image(kFileHeaderBytes);
  if (left < kFileHeaderBytes || file.Read(image.data(), uint32_t(kFileHeaderBytes)) != kFileHeaderBytes)
    return Refuse("read error 1");
  if (uint16_t(image[0] | image[1] << 8) != kBitmapType) return Refuse("Invalid bitmap file");
  const uint32_t dataOffset = Word32(image.data() + 10);
  if (dataOffset < kFileHeaderBytes + kInfoBytes || dataOffset > left) return Refuse("Read error 1");
  image.resize(dataOffset);
  const uint32_t headerBytes = dataOffset - uint32_t(kFileHeaderBytes);
  if (file.Read(image.data() + kFileHeaderBytes, headerBytes) != headerBytes) return Refuse("Read error 1");
  const uint8_t* info = image.data() + kFileHeaderBytes;
  const int32_t height = int32_t(Word32(info + 8));
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  const uint32_t stated = Word32(info + 20);
  const uint64_t bits =
      stated ? stated : uint64_t(RowBytes(int32_t(Word32(info + 4)), int32_t(info[14] | info[15] << 8))) * rows;
  if (bits > left - dataOffset) return Refuse("Read error 1");
  // Growing the buffer may move it, so info must not be used from here on.
  image.resize(dataOffset + size_t(bits));
  if (file.Read(image.data() + dataOffset, uint32_t(bits)) != bits) return Refuse("Read error 1");
  return ReadBytes(image.data(), image.size());
}

// The data must not point into this object's own blocks, since they are freed before anything is
// read.
int CDib::ReadBytes(const uint8_t* data, size_t size) {
  Free();
  if (!data || size < kFileHeaderBytes) return Refuse("read error 1");
  if (uint16_t(data[0] | data[1] << 8) != kBitmapType) return Refuse("Invalid bitmap file");
  const uint32_t dataOffset = Word32(data + 10);
  // The information header must be there whole, and the colour table and
  // masks must lie within the file.
  if (dataOffset < kFileHeaderBytes + kInfoBytes || dataOffset > size) return Refuse("Read error 1");
  const uint8_t* info = data + kFileHeaderBytes;
  const int32_t width = int32_t(Word32(info + 4));
  const int32_t height = int32_t(Word32(info + 8));
  const int32_t bitCount = int32_t(info[14] | info[15] << 8);
  // Rows are read bottom-up: a top-down (negative) height is not a picture
  // this game reads.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !KnownDepth(bitCount))
    return Refuse("Invalid bitmap file");
  // A 5 x 3 picture at 24 bits needs 16 * 3 = 48 bytes.
  const uint64_t needed = uint64_t(RowBytes(width, bitCount)) * uint64_t(height);
  const uint32_t stated = Word32(info + 20);
  // A stated size smaller than the rows would leave rows without pixels.
  const uint64_t imageSize = stated ? stated : needed;
  if (imageSize < needed || imageSize > size - dataOffset) return Refuse("Read error 1");

  // The block runs from the information header up to the pixels, so it takes in any masks and
  // colour table between them.
  m_Header.assign(data + kFileHeaderBytes, data + dataOffset);
  m_ColoursOffset = kInfoBytes;
  m_ImageSize = int32_t(imageSize);
  m_Bits.assign(data + dataOffset, data + dataOffset + imageSize);
  SetColourCount(bitCount);
  // The colour table must be in the header block.
  if (m_ColourCount < 0 || uint64_t(m_ColourCount) * 4 > m_Header.size() - kInfoBytes) {
    // Up to 8 bits the pixels are indices and mean nothing without their table, so the picture is
    // refused.
    if (bitCount <= 8) return Refuse("Invalid bitmap file");
    m_ColourCount = 0;  // a colours-used count beside true colour describes nothing we use
  }
  MakePalette();
  return 1;
}

std::vector<uint8_t> CDib::FileImage() const {
  std::vector<uint8_t> out;
  if (m_Header.size() < kInfoBytes) return out;
  const uint32_t headerBytes = uint32_t(kInfoBytes) + uint32_t(m_MaskBytes);
  out.reserve(kFileHeaderBytes + headerBytes + size_t(m_ImageSize));
  Put16(out, kBitmapType);
  // The 54 is the 14-byte file header plus the 40-byte information header. A constructed 2 x 2
  // picture at 32 bits has 16 pixel bytes and 12 mask bytes: 82 in all, with the pixels at 66.
  Put32(out, uint32_t(m_ImageSize) + uint32_t(m_MaskBytes) + 54);
  Put32(out, 0);
  Put32(out, uint32_t(m_MaskBytes) + 54);
  const size_t have = std::min<size_t>(headerBytes, m_Header.size());
  out.insert(out.end(), m_Header.begin(), m_Header.begin() + long(have));
  out.resize(kFileHeaderBytes + headerBytes, 0);
  const size_t bits = std::min<size_t>(size_t(m_ImageSize), m_Bits.size());
  out.insert(out.end(), m_Bits.begin(), m_Bits.begin() + long(bits));
  // Missing pixels are filled with zeros, so the length agrees with the size written above.
  out.resize(kFileHeaderBytes + headerBytes + size_t(m_ImageSize), 0);
  return out;
}

int CDib::Write(std::string_view path) const {
  const std::vector<uint8_t> image = FileImage();
  if (image.empty() || !plat::WriteWholeFile(path, image.data(), image.size())) {
    plat::ShowMessageBox("write error", "", plat::kMbOk);
    return 0;
  }
  return 1;
}

int CDib::Write(CSave& file) const {
  const std::vector<uint8_t> image = FileImage();
  if (!image.empty()) file.Write(image.data(), uint32_t(image.size()));
  // The write's outcome is read from the file's ok flag; a picture without a header fails too.
  if (image.empty() || !file.ok) {
    plat::ShowMessageBox("write error", "", plat::kMbOk);
    return 0;
  }
  return 1;
}

const CRuntimeClass CDib::kRuntimeClass = {"CDib", &CDib::CreateObject};

namespace {
// Registers the class during static initialisation; it must stay below the definition of
// kRuntimeClass, which has to be constructed first.
const struct SKnowDib {
  SKnowDib() { CRuntimeClass::Register(CDib::kRuntimeClass); }
} s_KnowDib;
}  // namespace

void CDib::Serialize(CArchive& archive) {
  // The bitmap bypasses the archive and uses its file directly, so the archive is flushed first to
  // keep the bytes in order.
  archive.Flush();
  if (archive.IsLoading())
    Read(archive.GetFile());
  else
    Write(archive.GetFile());
}

// Returns a new picture that the caller owns. Depths other than 16, 24 and 32 skip the copy and
// leave the pixels zero.
CDib* CDib::CopyFromSurface(CDXDirectDrawSurface& surface, const plat::Rect& rect) {
  plat::PixelFormat format;
  if (!surface.GetPixelFormat(&format))
    FatalDXError(int32_t(surface.m_LastResult), "Can't get pixel format from surface.\n");
  plat::SurfaceDesc desc;
  surface.Lock(&rect, &desc, plat::kLockWait | plat::kLockReadOnly);
  const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int32_t bits = int32_t(format.bitCount);
  auto* dib = new CDib(width, height, bits, format.rMask, format.gMask, format.bMask);
  uint8_t* out = dib->AllocateBits();
  const size_t rowBytes = bits == 16 || bits == 24 || bits == 32 ? size_t(width) * size_t(bits / 8) : 0;
  // Only real pixels are copied, while rows lie a padded stride apart: 3 pixels at 16 bits copy 6
  // bytes into a row of 8.
  const uint32_t stride = RowBytes(width, bits);
  if (out && rowBytes && desc.pixels) {
    const auto* in = static_cast<const uint8_t*>(desc.pixels);
    // The surface's last row goes first, which turns its top-down order into the bitmap's
    // bottom-up one.
    for (int32_t n = height - 1, row = 0; n >= 0; --n, ++row)
      std::memcpy(out + size_t(row) * stride, in + ptrdiff_t(n) * desc.pitch, rowBytes);
  }
  if (!surface.Unlock(&rect)) FatalDXError(int32_t(surface.m_LastResult), "Can't unlock surface.\n");
  return dib;
}

CDib* CDXDirectDrawSurface::CopyToDib() {
  const plat::Rect whole{0, 0, GetWidth(), GetHeight()};
  return CDib::CopyFromSurface(*this, whole);
}
