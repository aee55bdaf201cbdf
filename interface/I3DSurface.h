#pragma once
// CI3DSurface: a picture of the interface (text, mostly) kept in an
// off-screen surface and blitted onto the back buffer each frame after the
// scene. It covers one rectangle of the screen, can park its pixels in system
// memory while its widget is hidden, and can grab, copy and grey the picture
// of the screen for the backdrop behind overlay screens.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ObjectBase.h"
#include "interface/I3DObject.h"
#include "platform/CodePage.h"
#include "platform/Display.h"
#include "render/DXDirectDrawSurface.h"
#include "platform/Text.h"

class CInterface3D;

// Breaks a text into lines no wider than `limit` (layout units): words at
// blanks, lines at line feeds; a word wider than the limit stands alone. A
// double-byte character counts as one. `measure` gives a text's layout width.
template <class Measure>
std::vector<std::string> WrapTextBlock(const std::string& text, int limit, Measure measure);

// A pixel of the format turned into the dark grey of the backdrop: 5-6-5,
// 5-5-5 and 8-8-8 by their own rules, any other format through 8-bit channels.
uint32_t GreyPixel(uint32_t pixel, const plat::PixelFormat& format);

class CI3DSurface {
 public:
  enum : int { kColorKey = 1, kStretch = 2, kVisible = 4 };

  // The rectangle in screen pixels, or in the layout scaled when `scale`.
  CI3DSurface(CInterface3D* owner, int left, int top, int right, int bottom, int flags, bool scale);
  CI3DSurface(CInterface3D* owner, const SI3DRect& layoutRect, int flags);
  virtual ~CI3DSurface();
  CI3DSurface(const CI3DSurface&) = delete;
  CI3DSurface& operator=(const CI3DSurface&) = delete;

  virtual void Blit();

  // Opens drawing: the render lock is held and the pixels are at hand until
  // ReleaseDC. False without a surface (parked). Drawing calls made without
  // an open context open one for themselves.
  bool GetDC();
  void ReleaseDC();
  bool HasDC() const { return m_DCDepth > 0; }

  // The height of the drawn text in layout units; 0 without a surface.
  int DrawText(const char* text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format, bool shadow);
  // Word-wraps and draws at most `maxLines` lines; the lines the text needs.
  int DrawTextBlock(const char* text, const SI3DRect& rect, int maxLines, int font, uint32_t colour, uint32_t format,
                    bool shadow);
  void Clear() { Fill(m_Background); }
  // colour: 0x00BBGGRR.
  void Fill(uint32_t colour);
  void FrameRect(const SI3DRect& layoutRect, uint32_t colour);
  // In the surface's own pixels, for overlays with a font of their own (the
  // console line): a filled rectangle, and a text drawn in `font`; the text's
  // height in pixels.
  void FillPixels(const SI3DRect& pixels, uint32_t colour);
  int DrawTextInFont(const plat::CFont& font, const char* text, const SI3DRect& pixels, uint32_t colour,
                     uint32_t format);
  void SetRect(int left, int top, int right, int bottom);
  void MoveTo(int x, int y);
  void SetVisible(bool visible, bool release);
  bool IsVisible() const { return (m_Flags & kVisible) != 0; }
  // true: back into a surface; false: park the pixels in system memory.
  void Restore(bool toVideo);
  // 0x00RRGGBB; 0 outside or without a surface.
  uint32_t GetPixel(int x, int y);
  void GrabScreen();
  // width x height 5:6:5 pixels of the picture scaled; empty without a surface.
  std::vector<uint16_t> Copy(int width, int height);
  void MakeGrey();
  // Copies pixels of red, green, blue, alpha bytes into the surface's top left
  // (as much as both hold).
  void CopyPixels(const plat::SPixelBuffer& pixels);

  CDXDirectDrawSurface* GetSurface() const { return m_pSurface; }
  bool IsParked() const { return !m_Parked.empty(); }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }

  // Bytes parked in system memory and bytes of live surfaces.
  static int64_t s_StoredBytes;
  static int64_t s_AllocBytes;
  // Drawing contexts opened: pixels converted for drawing, or found as they
  // were converted last; closed: pixels written back, or left as they were.
  static int64_t s_DCConverted, s_DCReused, s_DCWritten, s_DCUnchanged;

  CInterface3D* m_pOwner;
  int m_Flags = 0;
  int m_Width = 0, m_Height = 0;
  SI3DRect m_ScreenRect;
  uint32_t m_Background = 0;

 private:
  void CreateSurface();
  void ReleaseSurface();
  int32_t SurfaceBytes();
  // Pixels of the open context as RGBA (written back at ReleaseDC).
  plat::SPixelBuffer Canvas();
  SI3DRect ToPixels(const SI3DRect& layout) const;
  // A text colour (0x00BBGGRR) of the open context: on a keyed surface, one
  // that cannot pack to the key, so that no text vanishes in the blit.
  plat::SColor TextColour(uint32_t colour) const;

  CPtr<CDXDirectDrawSurface> m_pSurface;
  std::vector<uint8_t> m_Parked;
  int32_t m_ParkedPitch = 0;
  // The open drawing context.
  int m_DCDepth = 0;
  plat::SurfaceDesc m_DCDesc{};
  std::vector<uint8_t> m_Canvas;
  // The surface's pixels when a context last converted them, and what they
  // converted to: a context on unchanged pixels takes the conversion again,
  // and one that drew nothing new writes nothing back.
  std::vector<uint8_t> m_SeenPixels;
  std::vector<uint8_t> m_SeenCanvas;
};

template <class Measure>
std::vector<std::string> WrapTextBlock(const std::string& text, int limit, Measure measure) {
  std::vector<std::string> lines;
  std::string line, word;
  const std::string all = text + "\n";
  for (size_t i = 0; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    if (c == '\n') {
      if (measure(line + word) > limit) {
        lines.push_back(line);
        lines.push_back(word);
      } else {
        lines.push_back(line + word);
      }
      line.clear();
      word.clear();
    } else if (c == ' ') {
      if (measure(line + word) > limit) {
        lines.push_back(line);
        line = word + " ";
      } else {
        line += word + " ";
      }
      word.clear();
    } else {
      word += static_cast<char>(c);
      // A lead byte of the code page takes its trail byte with it.
      if (plat::IsLeadByte(c) && i + 1 < all.size() && all[i + 1] != '\n') word += all[++i];
    }
  }
  return lines;
}
