#pragma once
// The device-independent bitmap: reads Windows bitmap files (.bmp) for
// textures, makes the palette of a palettised image, builds a bitmap of a
// size and pixel format, and writes one back as a .bmp file (screenshots).
// Rows are kept bottom-up, as in the file.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Archive.h"

class CDXDirectDrawSurface;
class CSave;
namespace plat {
struct Rect;
}

class CDib : public CObject {
 public:
  struct SPaletteEntry {
    uint8_t red, green, blue, flags;
  };
  // Known by the name "CDib": an archive's reader makes one from the name.
  static const CRuntimeClass kRuntimeClass;
  static CObject* CreateObject() { return new CDib; }

  CDib() = default;
  // A header of the size and format; 16 and 32 bits carry the three masks
  // (bit fields). No bits until AllocateBits.
  CDib(int32_t width, int32_t height, int32_t bitCount, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
  ~CDib() override { Free(); }
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;

  void Free();
  uint8_t* AllocateBits();
  // (width, height); (0, 0) without a header.
  void GetSize(int32_t& width, int32_t& height) const;
  void SetColourCount(int32_t bitCount);
  // 1, or 0 without colours.
  int MakePalette();

  // 1 when the file was read; 0 with a message box and an empty bitmap.
  int Read(std::string_view path);
  int ReadBytes(const uint8_t* data, size_t size);
  // The same from a stream's position on: a bitmap file's bytes, each part
  // read only when the stream holds it.
  int Read(CSave& file);
  // 1 when written; 0 with a message box, the file left as it was.
  int Write(std::string_view path) const;
  // The bitmap file's bytes into a stream; 0 with a message box when the
  // stream failed.
  int Write(CSave& file) const;

  const CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
  // Reads the bitmap from the archive's file when it is loading, else writes it there.
  void Serialize(CArchive& archive) override;

  // A new bitmap of the surface's region, in its depth and masks, rows
  // copied bottom-up under the surface's lock (so under the render lock).
  // Failures to read the format or to unlock are fatal.
  static CDib* CopyFromSurface(CDXDirectDrawSurface& surface, const plat::Rect& rect);

  // The file header (14 bytes) + information header, masks and bits.
  std::vector<uint8_t> FileImage() const;

  // Bytes of one stored row: whole four-byte words.
  static uint32_t RowBytes(int32_t width, int32_t bitCount);

  int32_t Width() const;
  int32_t Height() const;
  int32_t BitCount() const;
  uint32_t Compression() const;
  // The colour table (blue, green, red, reserved per entry), null without one.
  const uint8_t* Colours() const { return m_ColoursOffset ? m_Header.data() + m_ColoursOffset : nullptr; }
  const uint8_t* Bits() const { return m_Bits.empty() ? nullptr : m_Bits.data(); }
  uint8_t* Bits() { return m_Bits.empty() ? nullptr : m_Bits.data(); }
  // Row y counted from the top of the picture.
  const uint8_t* RowFromTop(int32_t y) const;
  int32_t ImageSize() const { return m_ImageSize; }
  int32_t ColourCount() const { return m_ColourCount; }
  int32_t MaskBytes() const { return m_MaskBytes; }
  const std::vector<SPaletteEntry>& Palette() const { return m_Palette; }

  // The biggest picture read: sides up to 16384 pixels.
  static constexpr int32_t kMaxSide = 16384;

 private:
  uint32_t HeaderWord(size_t offset) const;
  int Refuse(const char* message);

  std::vector<uint8_t> m_Header;  // information header, masks or colour table
  size_t m_ColoursOffset = 0;     // 40 when there is a header
  std::vector<uint8_t> m_Bits;
  int32_t m_ImageSize = 0;
  int32_t m_ColourCount = 0;
  int32_t m_MaskBytes = 0;
  std::vector<SPaletteEntry> m_Palette;
};
