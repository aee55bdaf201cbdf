/*
 * Draws interface text and shapes into an off-screen surface and blits it onto the back buffer.
 * Drawing goes through a context: GetDC takes the render lock and converts the pixels into an RGBA
 * canvas, the drawing methods change this canvas, and the outermost ReleaseDC packs it back into
 * the surface. Copies of the raw pixels and of their conversion let an unchanged picture skip work
 * at either end. Restore moves the pixels to system memory and back. Blitting, grabbing and
 * greying work on the surface itself, so they see drawing only once its context is closed.
 */
#include "interface/I3DSurface.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "interface/Interface3D.h"
#include "platform/Display.h"
#include "render/DXBase.h"
#include "render/DXDirect3D.h"
#include "render/PixelFormat.h"
#include "render/RenderLock.h"

// Totals over all surfaces: the stored bytes follow the size of m_Parked wherever that buffer is
// replaced or cleared, the allocated bytes follow SurfaceBytes in CreateSurface and
// ReleaseSurface.
int64_t CI3DSurface::s_StoredBytes = 0;
int64_t CI3DSurface::s_AllocBytes = 0;
int64_t CI3DSurface::s_DCConverted = 0;
int64_t CI3DSurface::s_DCReused = 0;
int64_t CI3DSurface::s_DCWritten = 0;
int64_t CI3DSurface::s_DCUnchanged = 0;

namespace {

constexpr uint32_t kShadowColour = 0x080808;

// 0x00BBGGRR as drawing colour.
plat::SColor FromColorRef(uint32_t c) {
  // Red is the lowest byte: 0xA7D7E4 gives red 0xE4, green 0xD7 and blue 0xA7, fully opaque.
  return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF), static_cast<uint8_t>((c >> 16) & 0xFF),
          255};
}

// A text its rectangle cuts off, wider than the rectangle or with more lines
// than its height holds, is named once on the graphics channel: a run's log
// then lists every clipped caption. The extent is what drawing measured.
void ReportClipped(std::string_view text, const plat::STextExtent& extent, const plat::STextRect& r, uint32_t format) {
  // Word-broken, unclipped and measure-only texts are not cut at the box in the sense reported
  // here, so they are left out.
  if (text.empty() || (format & (plat::kTextNoClip | plat::kTextWordBreak | plat::kTextCalcRect))) return;
  if (extent.width <= r.right - r.left && extent.height <= r.bottom - r.top) return;
  static std::mutex guard;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> lock(guard);
  // A bounded list: a text changing every frame names itself a few times only.
  if (reported.size() >= 256 || !reported.emplace(text).second) return;
  LogChannel(kLogGraphics) << "Interface text \"" << text << "\" does not fit its box (" << extent.width << "x"
                           << extent.height << " in " << (r.right - r.left) << "x" << (r.bottom - r.top) << ")."
                           << std::endl;
}

// 0x00BBGGRR as 0xFFRRGGBB.
uint32_t ArgbOfColorRef(uint32_t c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A colour (0x00BBGGRR) that packs to the key in the format would vanish
// where the surface is blitted: each channel then moves to the nearest value
// that packs apart from the key's (near-white text on a white key, say, at
// 16 bits).
uint32_t ApartFromKey(uint32_t colour, uint32_t key, const SPixelFormat& format) {
  // Alpha is masked out on both sides because Blit strips it from the key in the same way; the two
  // must agree on what counts as equal.
  const uint32_t plain = ~format.alpha.mask;
  if ((format.Pack(ArgbOfColorRef(colour)) & plain) != (format.Pack(ArgbOfColorRef(key)) & plain)) return colour;
  const SPixelFormat::SChannel* channels[3] = {&format.red, &format.green, &format.blue};
  uint32_t apart = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t value = (colour >> (8 * i)) & 0xFF;
    const int32_t bits = channels[i]->bits;
    uint32_t moved = value;
    if (bits > 0) {
      // With 5 bits three low bits are dropped: 255 is level 31 and moves to 247, the top of level
      // 30, while 0 has no level below and moves up to 8, the start of level 1.
      const int32_t dropped = 8 - bits;
      const uint32_t level = value >> dropped;
      moved = level > 0 ? (level << dropped) - 1 : 1u << dropped;
    }
    apart |= moved << (8 * i);
  }
  return apart;
}

uint32_t ReadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  // Pixels narrower than four bytes fill the low bytes on a little-endian machine and the rest
  // stays zero; bytes must not exceed 4.
  std::memcpy(&v, p, size_t(bytes));
  return v;
}

// Writes just the low bytes of v, so the neighbouring pixel in a 16-bit row stays untouched.
void WritePixel(uint8_t* p, int bytes, uint32_t v) { std::memcpy(p, &v, size_t(bytes)); }

// The locked pixels of a surface for one scope.
class CLockedPixels {
 public:
  explicit CLockedPixels(CDXDirectDrawSurface& surface, uint32_t flags = plat::kLockWait) : m_Surface(surface) {
    m_Locked = surface.Lock(nullptr, &m_Desc, flags);
    m_Format.FromDDPixelFormat(m_Desc.pixelFormat);
  }
  // The lock lasts until the scope ends, so code that goes on to release the surface closes the
  // scope first.
  ~CLockedPixels() {
    if (m_Locked && !m_Surface.Unlock(nullptr)) FatalError("Can't unlock surface.\n");
  }
  CLockedPixels(const CLockedPixels&) = delete;
  CLockedPixels& operator=(const CLockedPixels&) = delete;

  // A lock may succeed without giving pixels; Row may be used only after this returns true.
  bool Ok() const { return m_Locked && m_Desc.pixels; }
  // Rows lie a pitch apart, which can be more than the width times the pixel size.
  uint8_t* Row(int y) const { return static_cast<uint8_t*>(m_Desc.pixels) + ptrdiff_t(y) * m_Desc.pitch; }
  int Bytes() const { return static_cast<int>(m_Desc.pixelFormat.bitCount / 8); }

  CDXDirectDrawSurface& m_Surface;
  plat::SurfaceDesc m_Desc{};
  SPixelFormat m_Format;
  bool m_Locked = false;
};

}  // namespace

CI3DSurface::CI3DSurface(CInterface3D* owner, int left, int top, int right, int bottom, int flags, bool scale)
    : m_pOwner(owner), m_Flags(flags | kVisible) {
  m_ScreenRect = {left, top, right, bottom};
  if (scale) owner->LayoutToScreenRect(m_ScreenRect);
  // A reversed rectangle counts as empty; CreateSurface then makes nothing and every drawing call
  // returns early.
  m_Width = std::max(0, m_ScreenRect.right - m_ScreenRect.left);
  m_Height = std::max(0, m_ScreenRect.bottom - m_ScreenRect.top);
  CreateSurface();
  if (m_pSurface) Fill(0);
}

CI3DSurface::CI3DSurface(CInterface3D* owner, const SI3DRect& r, int flags)
    : CI3DSurface(owner, r.left, r.top, r.right, r.bottom, flags, true) {}

// Contexts still open are closed first, since ReleaseDC needs the surface for its write-back and
// gives up the render lock only at depth zero.
CI3DSurface::~CI3DSurface() {
  while (m_DCDepth > 0) ReleaseDC();
  s_StoredBytes -= int64_t(m_Parked.size());
  m_Parked.clear();
  ReleaseSurface();
  m_ScreenRect = {};
}

void CI3DSurface::CreateSurface() {
  CDXDirect3D* device = m_pOwner->GetDevice();
  // Without a device or an area m_pSurface stays null, a state the other methods check for.
  if (!device || m_Width <= 0 || m_Height <= 0) return;
  try {
    m_pSurface = new CDXDirectDrawSurface(device, m_Width, m_Height);
  } catch (const CDXException&) {
    LogChannel(kLogEvent) << "No surface of " << m_Width << "x" << m_Height << " for interface text" << std::endl;
    m_pSurface = nullptr;
    return;
  }
  s_AllocBytes += SurfaceBytes();
}

void CI3DSurface::ReleaseSurface() {
  if (!m_pSurface) return;
  // The size is read from the live surface, so it has to be subtracted before the pointer is
  // dropped.
  s_AllocBytes -= SurfaceBytes();
  m_pSurface = nullptr;
}

int32_t CI3DSurface::SurfaceBytes() {
  plat::SurfaceDesc desc;
  if (!m_pSurface || !m_pSurface->GetSurfaceDesc(&desc)) return 0;
  // Without a reported pitch the rows count as tightly packed: 100 by 20 pixels at 16 bits make
  // 100 * 2 * 20 = 4000 bytes.
  const int32_t pitch = desc.pitch > 0 ? desc.pitch : m_Width * (m_pSurface->GetBitsPerPixel() / 8);
  return pitch * m_Height;
}

SI3DRect CI3DSurface::ToPixels(const SI3DRect& layout) const {
  SI3DRect r = layout;
  m_pOwner->LayoutToScreenRect(r);
  return r;
}

// --- drawing context ---

namespace {

// For 32-bit pixels with 8-bit red, green and blue at bits 16, 8 and 0 and
// alpha at bits 24 or none, packing and unpacking only keep these bits (the
// mask returned); 0 for every other format, which goes channel by channel.
uint32_t PlainChannels(const SPixelFormat& format, int bytes) {
  if (bytes != 4 || format.red.mask != 0xFF0000u || format.green.mask != 0xFF00u || format.blue.mask != 0xFFu ||
      (format.alpha.mask != 0 && format.alpha.mask != 0xFF000000u))
    return 0;
  // Gives 0xFFFFFFFF with alpha and 0x00FFFFFF without, so the result is nonzero for each plain
  // format and can serve as both test and mask.
  return format.alpha.mask | 0x00FFFFFFu;
}

// Whether two canvases write the same pixels into a surface of this format:
// the bytes of the channels it keeps match (a format without alpha drops the
// alpha byte; other formats compare whole).
bool SameWhenWritten(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const plat::SurfaceDesc& desc) {
  if (a.size() != b.size()) return false;
  SPixelFormat format;
  format.FromDDPixelFormat(desc.pixelFormat);
  const uint32_t keep = PlainChannels(format, int(desc.pixelFormat.bitCount / 8));
  if (keep == 0 || (keep >> 24) != 0) return a == b;
  // Canvas bytes are red, green, blue, alpha.
  for (size_t i = 0; i < a.size(); i += 4)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return false;
  return true;
}

}  // namespace

bool CI3DSurface::GetDC() {
  if (!m_pSurface) return false;
  // Nested calls only count up: the lock, the conversion and the canvas belong to the outermost
  // context.
  if (m_DCDepth++ > 0) return true;
  // Held until the matching outermost ReleaseDC, across all drawing in between.
  g_RenderLock.lock();
  // Read-only: a context that draws nothing new leaves the surface as it was.
  if (!m_pSurface->Lock(nullptr, &m_DCDesc, plat::kLockWait | plat::kLockReadOnly) || !m_DCDesc.pixels) {
    // The lock and the depth are put back before the error is raised, so that neither is left as
    // if a context were open.
    g_RenderLock.unlock();
    m_DCDepth = 0;
    FatalError("Can't get surface's DC.\n");
  }
  const int bytes = static_cast<int>(m_DCDesc.pixelFormat.bitCount / 8);
  const size_t rowBytes = size_t(m_Width) * size_t(bytes);
  // Without the display's savings every context converts and writes back.
  const bool lean = plat::GetGLDisplayOptions().leanFrame;
  // The size test also tells whether there is a snapshot at all: ReleaseDC empties m_SeenPixels
  // after writing. The rows are then compared one by one, because the snapshot is packed tightly
  // and the surface may have padding. Changes made by a blit or by MakeGrey are found here too.
  bool same = lean && m_SeenPixels.size() == rowBytes * size_t(m_Height);
  for (int y = 0; same && y < m_Height; ++y)
    same = std::memcmp(m_SeenPixels.data() + size_t(y) * rowBytes,
                       static_cast<uint8_t*>(m_DCDesc.pixels) + ptrdiff_t(y) * m_DCDesc.pitch, rowBytes) == 0;
  if (same) {
    ++s_DCReused;
    // A copy, not a move: m_SeenCanvas must survive as the reference ReleaseDC compares the
    // drawing with.
    m_Canvas = m_SeenCanvas;
    return true;
  }
  ++s_DCConverted;
  SPixelFormat format;
  format.FromDDPixelFormat(m_DCDesc.pixelFormat);
  const uint32_t keep = PlainChannels(format, bytes);
  m_Canvas.resize(size_t(m_Width) * size_t(m_Height) * 4);
  m_SeenPixels.resize(rowBytes * size_t(m_Height));
  for (int y = 0; y < m_Height; ++y) {
    const uint8_t* row = static_cast<uint8_t*>(m_DCDesc.pixels) + ptrdiff_t(y) * m_DCDesc.pitch;
    std::memcpy(m_SeenPixels.data() + size_t(y) * rowBytes, row, rowBytes);
    uint8_t* out = m_Canvas.data() + size_t(y) * size_t(m_Width) * 4;
    for (int x = 0; x < m_Width; ++x, out += 4) {
      uint32_t argb;
      if (keep) {
        std::memcpy(&argb, row + x * 4, 4);
        argb &= keep;
      } else {
        argb = format.Unpack(ReadPixel(row + x * bytes, bytes));
      }
      // The canvas holds bytes in the order red, green, blue, alpha: 0xFF102030 is stored as 10 20
      // 30 FF.
      out[0] = uint8_t(argb >> 16), out[1] = uint8_t(argb >> 8), out[2] = uint8_t(argb), out[3] = uint8_t(argb >> 24);
    }
  }
  m_SeenCanvas = m_Canvas;
  return true;
}

void CI3DSurface::ReleaseDC() {
  // A call without an open context does nothing, and an inner one only counts down.
  if (m_DCDepth == 0 || --m_DCDepth > 0) return;
  // The comparison needs the pixel format in m_DCDesc and the canvas as GetDC left it in
  // m_SeenCanvas, so it comes before either changes.
  const bool drawn = !plat::GetGLDisplayOptions().leanFrame || !SameWhenWritten(m_Canvas, m_SeenCanvas, m_DCDesc);
  // The lock from GetDC is read-only. It has to end before the surface can be locked again for
  // writing.
  bool unlocked = m_pSurface->Unlock(nullptr);
  if (drawn && unlocked) {
    ++s_DCWritten;
    unlocked = m_pSurface->Lock(nullptr, &m_DCDesc, plat::kLockWait) && m_DCDesc.pixels;
    if (!unlocked) {
      g_RenderLock.unlock();
      FatalError("Can't release surface's DC.\n");
    }
    SPixelFormat format;
    format.FromDDPixelFormat(m_DCDesc.pixelFormat);
    const int bytes = static_cast<int>(m_DCDesc.pixelFormat.bitCount / 8);
    const uint32_t keep = PlainChannels(format, bytes);
    for (int y = 0; y < m_Height; ++y) {
      uint8_t* row = static_cast<uint8_t*>(m_DCDesc.pixels) + ptrdiff_t(y) * m_DCDesc.pitch;
      const uint8_t* in = m_Canvas.data() + size_t(y) * size_t(m_Width) * 4;
      for (int x = 0; x < m_Width; ++x, in += 4) {
        // Reverses the byte order of GetDC: 10 20 30 FF becomes 0xFF102030 again before masking or
        // packing.
        const uint32_t argb = (uint32_t(in[3]) << 24) | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        if (keep) {
          const uint32_t pixel = argb & keep;
          std::memcpy(row + x * 4, &pixel, 4);
        } else {
          WritePixel(row + x * bytes, bytes, format.Pack(argb));
        }
      }
    }
    // The next context converts the written pixels afresh.
    m_SeenPixels.clear();
    unlocked = m_pSurface->Unlock(nullptr);
  } else if (!drawn) {
    ++s_DCUnchanged;
  }
  // The render lock is given up last on the normal path, after the surface is unlocked, and before
  // a failure is reported.
  m_Canvas.clear();
  g_RenderLock.unlock();
  if (!unlocked) FatalError("Can't release surface's DC.\n");
}

// A view into m_Canvas, valid only while the context is open: GetDC resizes the buffer and
// ReleaseDC clears it.
plat::SPixelBuffer CI3DSurface::Canvas() { return {m_Canvas.data(), m_Width, m_Height, m_Width * 4}; }

// Opens a drawing context for a call made without one.
class CAutoDC {
 public:
  // Inside an open context this only raises the depth, so a row of drawing calls under one GetDC
  // shares a single conversion and a single write-back.
  explicit CAutoDC(CI3DSurface& surface) : m_Surface(surface), m_Ok(surface.GetDC()) {}
  ~CAutoDC() {
    if (m_Ok) m_Surface.ReleaseDC();
  }
  CAutoDC(const CAutoDC&) = delete;
  CAutoDC& operator=(const CAutoDC&) = delete;
  bool Ok() const { return m_Ok; }

 private:
  CI3DSurface& m_Surface;
  bool m_Ok;
};

int CI3DSurface::DrawText(const char* text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format,
                          bool shadow) {
  CAutoDC dc(*this);
  if (!dc.Ok()) return 0;
  // An empty rectangle means the whole surface, already in pixels; any other is in layout units
  // and gets two extra pixels at the right and bottom after scaling.
  plat::STextRect r{0, 0, m_Width, m_Height};
  if (!rect.IsEmpty()) {
    const SI3DRect p = ToPixels(rect);
    r = {p.left, p.top, p.right + 2, p.bottom + 2};
  }
  // A colour-keyed surface takes solid glyphs: no blended pixel may near the key.
  if (m_Flags & kColorKey) format |= plat::kTextSolid;
  plat::SPixelBuffer canvas = Canvas();
  const plat::CFont& f = *m_pOwner->GetFont(font);
  const std::string_view view = text ? text : "";
  // The shadow goes one pixel down and right and is drawn first, so that the text covers it where
  // they overlap.
  if (shadow) {
    plat::STextRect moved{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    plat::DrawText(f, view, moved, format, TextColour(kShadowColour), &canvas);
  }
  plat::STextExtent extent;
  int height = plat::DrawText(f, view, r, format, TextColour(colour), &canvas, &extent);
  ReportClipped(view, extent, r, format);
  // ScreenToLayout converts a pair; only the height matters, x is a placeholder.
  int x = 0;
  m_pOwner->ScreenToLayout(x, height);
  return height;
}

int CI3DSurface::DrawTextBlock(const char* text, const SI3DRect& rect, int maxLines, int font, uint32_t colour,
                               uint32_t format, bool shadow) {
  if (!m_pSurface) return 0;
  // The limit stays in layout units, as MeasureText's width is what it is compared with.
  const int limit = rect.right - rect.left;
  const std::vector<std::string> lines = WrapTextBlock(
      text ? text : "", limit, [&](const std::string& s) { return m_pOwner->MeasureText(s.c_str(), font).x; });
  // The rectangle describes the first line, and each further line moves down by its height: from
  // 10 to 26, the third line lies from 42 to 58.
  const int height = rect.bottom - rect.top;
  // One context around the loop spares a conversion and a comparison for every line.
  CAutoDC dc(*this);
  for (int i = 0; i < maxLines && i < static_cast<int>(lines.size()); ++i) {
    SI3DRect line = rect;
    line.top += i * height;
    line.bottom += i * height;
    DrawText(lines[size_t(i)].c_str(), line, font, colour, format, shadow);
  }
  // Counts all wrapped lines, even those beyond maxLines, so the caller can tell that some were
  // not drawn.
  return static_cast<int>(lines.size());
}

void CI3DSurface::Fill(uint32_t colour) {
  CAutoDC dc(*this);
  if (!dc.Ok()) return;
  plat::SPixelBuffer canvas = Canvas();
  plat::FillRect(canvas, {0, 0, m_Width, m_Height}, FromColorRef(colour));
}

void CI3DSurface::FrameRect(const SI3DRect& layoutRect, uint32_t colour) {
  CAutoDC dc(*this);
  if (!dc.Ok()) return;
  const SI3DRect r = layoutRect.IsEmpty() ? SI3DRect{0, 0, m_Width, m_Height} : ToPixels(layoutRect);
  plat::SPixelBuffer canvas = Canvas();
  const plat::SColor c = FromColorRef(colour);
  // Four strips one pixel thick, lying inside the rectangle: right and bottom are exclusive, hence
  // the last row is bottom - 1.
  plat::FillRect(canvas, {r.left, r.top, r.right, r.top + 1}, c);
  plat::FillRect(canvas, {r.left, r.bottom - 1, r.right, r.bottom}, c);
  plat::FillRect(canvas, {r.left, r.top, r.left + 1, r.bottom}, c);
  plat::FillRect(canvas, {r.right - 1, r.top, r.right, r.bottom}, c);
}

void CI3DSurface::FillPixels(const SI3DRect& pixels, uint32_t colour) {
  CAutoDC dc(*this);
  if (!dc.Ok()) return;
  plat::SPixelBuffer canvas = Canvas();
  plat::FillRect(canvas, {pixels.left, pixels.top, pixels.right, pixels.bottom}, FromColorRef(colour));
}

int CI3DSurface::DrawTextInFont(const plat::CFont& font, const char* text, const SI3DRect& pixels, uint32_t colour,
                                uint32_t format) {
  CAutoDC dc(*this);
  if (!dc.Ok()) return 0;
  if (m_Flags & kColorKey) format |= plat::kTextSolid;
  plat::SPixelBuffer canvas = Canvas();
  // Taken as pixels without layout scaling or the extra margin of DrawText, and the height
  // returned is in pixels too.
  plat::STextRect r{pixels.left, pixels.top, pixels.right, pixels.bottom};
  return plat::DrawText(font, text ? text : "", r, format, TextColour(colour), &canvas);
}

plat::SColor CI3DSurface::TextColour(uint32_t colour) const {
  if (!(m_Flags & kColorKey)) return FromColorRef(colour);
  // m_DCDesc describes the surface only while a context is open, so this must be called between
  // GetDC and ReleaseDC.
  SPixelFormat format;
  format.FromDDPixelFormat(m_DCDesc.pixelFormat);
  return FromColorRef(ApartFromKey(colour, m_Background, format));
}

void CI3DSurface::SetRect(int left, int top, int right, int bottom) {
  // Changes only where the picture lands on the screen; m_Width, m_Height and the surface keep
  // their size.
  m_ScreenRect = {left, top, right, bottom};
  m_pOwner->LayoutToScreenRect(m_ScreenRect);
}

void CI3DSurface::MoveTo(int x, int y) {
  m_pOwner->LayoutToScreen(x, y);
  // The stored rectangle is already in screen pixels, so only the new corner is converted and the
  // size is carried over unscaled.
  const int w = m_ScreenRect.right - m_ScreenRect.left, h = m_ScreenRect.bottom - m_ScreenRect.top;
  m_ScreenRect = {x, y, x + w, y + h};
}

void CI3DSurface::SetVisible(bool visible, bool release) {
  if (visible) {
    m_Flags |= kVisible;
    if (IsParked()) Restore(true);
  } else {
    m_Flags &= ~kVisible;
    // Without release the surface stays allocated and showing it again costs nothing; with it the
    // pixels are parked.
    if (release) Restore(false);
  }
}

void CI3DSurface::Restore(bool toVideo) {
  if (!toVideo) {
    if (!m_pSurface) return;
    {
      CLockedPixels locked(*m_pSurface, plat::kLockWait | plat::kLockReadOnly);
      // When the lock fails the surface is kept, since releasing it would lose the picture.
      if (!locked.Ok()) return;
      // A buffer left from an earlier parking is replaced, so its bytes leave the total before the
      // new ones enter.
      s_StoredBytes -= int64_t(m_Parked.size());
      m_ParkedPitch = locked.m_Desc.pitch;
      m_Parked.assign(locked.Row(0), locked.Row(0) + size_t(m_ParkedPitch) * size_t(m_Height));
      s_StoredBytes += int64_t(m_Parked.size());
    }
    ReleaseSurface();
    return;
  }
  if (!m_pSurface) {
    CreateSurface();
    // The parked pixels stay when no surface can be made, so a later call can try again.
    if (!m_pSurface) return;
  }
  if (m_Parked.empty()) return;
  {
    CLockedPixels locked(*m_pSurface);
    if (!locked.Ok()) return;
    // A new surface may have another pitch: each row takes what both hold.
    const size_t row = size_t(std::min(m_ParkedPitch, locked.m_Desc.pitch));
    for (int y = 0; y < m_Height; ++y)
      std::memcpy(locked.Row(y), m_Parked.data() + size_t(y) * size_t(m_ParkedPitch), row);
  }
  // Reached only after the rows are copied; clearing the buffer is also what makes IsParked false.
  s_StoredBytes -= int64_t(m_Parked.size());
  m_Parked.clear();
  m_Parked.shrink_to_fit();
}

uint32_t CI3DSurface::GetPixel(int x, int y) {
  if (!m_pSurface || x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
  // While a context is open the newest drawing exists only in the canvas, so the pixel is read
  // there.
  if (HasDC()) {
    const uint8_t* p = m_Canvas.data() + (size_t(y) * size_t(m_Width) + size_t(x)) * 4;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  CLockedPixels locked(*m_pSurface, plat::kLockWait | plat::kLockReadOnly);
  if (!locked.Ok()) return 0;
  return locked.m_Format.Unpack(ReadPixel(locked.Row(y) + x * locked.Bytes(), locked.Bytes())) & 0xFFFFFF;
}

void CI3DSurface::Blit() {
  if (!m_pSurface || !IsVisible()) return;
  CDXDirect3D* device = m_pOwner->GetDevice();
  CDXDirectDrawSurface* back = device ? device->GetBackBuffer() : nullptr;
  if (!back) return;
  // The rectangle is clipped to the screen, and the source is cut by the same amounts: a left edge
  // at -10 and a right edge at 90 give target columns 0 to 90 and source columns 10 to 100.
  plat::Rect target{std::max(0, m_ScreenRect.left), std::max(0, m_ScreenRect.top),
                    std::min(m_pOwner->GetScreenWidth(), m_ScreenRect.right),
                    std::min(m_pOwner->GetScreenHeight(), m_ScreenRect.bottom)};
  if (target.right <= target.left || target.bottom <= target.top) return;
  plat::Rect source{target.left - m_ScreenRect.left, target.top - m_ScreenRect.top, target.right - m_ScreenRect.left,
                    target.bottom - m_ScreenRect.top};
  // A stretched picture is taken whole, whatever part of its rectangle the clipping left.
  if (m_Flags & kStretch) source = {0, 0, m_Width, m_Height};
  uint32_t flags = plat::kBltWait | plat::kBltAsync;
  plat::BltFx fx;
  if (m_Flags & kColorKey) {
    plat::SurfaceDesc desc;
    SPixelFormat format;
    if (m_pSurface->GetSurfaceDesc(&desc)) format.FromDDPixelFormat(desc.pixelFormat);
    // The key is the background packed in the surface's own format, the same value TextColour
    // keeps text away from.
    const uint32_t key = format.Pack(ArgbOfColorRef(m_Background)) & ~format.alpha.mask;
    fx.srcColorKey = {key, key};
    flags |= plat::kBltKeySrcOverride;
  }
  std::lock_guard lock(g_RenderLock);
  back->Blt(&target, m_pSurface, &source, flags, &fx);
}

void CI3DSurface::GrabScreen() {
  CDXDirect3D* device = m_pOwner->GetDevice();
  CDXDirectDrawSurface* back = device ? device->GetBackBuffer() : nullptr;
  if (!m_pSurface || !back) return;
  const plat::Rect source{m_ScreenRect.left, m_ScreenRect.top, m_ScreenRect.right, m_ScreenRect.bottom};
  std::lock_guard lock(g_RenderLock);
  m_pSurface->Blt(nullptr, back, &source, plat::kBltWait, nullptr);
}

std::vector<uint16_t> CI3DSurface::Copy(int width, int height) {
  std::vector<uint16_t> out;
  CDXDirect3D* device = m_pOwner->GetDevice();
  if (!m_pSurface || !device || width <= 0 || height <= 0) return out;
  CPtr<CDXDirectDrawSurface> scaled;
  try {
    // The blit into a temporary surface of the wanted size does the scaling; the pixels are then
    // read from there.
    scaled = new CDXDirectDrawSurface(device, width, height);
  } catch (const CDXException&) {
    return out;
  }
  {
    std::lock_guard lock(g_RenderLock);
    scaled->Blt(nullptr, m_pSurface, nullptr, plat::kBltWait, nullptr);
  }
  CLockedPixels locked(*scaled, plat::kLockWait | plat::kLockReadOnly);
  if (!locked.Ok()) return out;
  out.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c =
          locked.m_Format.Unpack(ReadPixel(locked.Row(y) + x * locked.Bytes(), locked.Bytes())) & 0xFFFFFF;
      // Keeps the top 5, 6 and 5 bits: 0xFF8040 gives 0xF800, 0x0400 and 0x0008, together 0xFC08.
      out[size_t(y) * size_t(width) + size_t(x)] =
          static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
    }
  return out;
}

uint32_t GreyPixel(uint32_t px, const plat::PixelFormat& f) {
  const bool is565 = f.bitCount == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F;
  const bool is555 = f.bitCount == 16 && f.rMask == 0x7C00 && f.gMask == 0x03E0 && f.bMask == 0x001F;
  const bool is888 = f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0xFF00 && f.bMask == 0xFF;
  // Red, green and blue weigh 2, 4 and 1 sixteenths, so white ends below half brightness. Green
  // has six bits here and counts double already, hence the factor 2. White gives (62 + 126 + 31)
  // >> 4 = 13, and the multiplication puts 13 into red and blue and 26 into green.
  if (is565) return ((2 * (px >> 11 & 0x1F) + 2 * ((px >> 5) & 0x3F) + (px & 0x1F)) >> 4) * 0x0841;
  if (is555) return ((2 * ((px >> 10) & 0x1F) + 4 * ((px >> 5) & 0x1F) + (px & 0x1F)) >> 4) * 0x0421;
  // White gives 1785 >> 4 = 111, so 0x6F6F6F; the top byte comes out zero.
  if (is888) return ((2 * ((px >> 16) & 0xFF) + 4 * ((px >> 8) & 0xFF) + (px & 0xFF)) >> 4) * 0x010101;
  SPixelFormat format;
  format.FromDDPixelFormat(f);
  const uint32_t c = format.Unpack(px);
  const uint32_t v = (2 * ((c >> 16) & 0xFF) + 4 * ((c >> 8) & 0xFF) + (c & 0xFF)) >> 4;
  // Unlike the 32-bit rule above, this path keeps the alpha it unpacked.
  return format.Pack((c & 0xFF000000u) | v * 0x010101);
}

void CI3DSurface::MakeGrey() {
  if (!m_pSurface) return;
  // Works in place on the surface without a canvas; the next GetDC finds the changed bytes and
  // converts afresh.
  CLockedPixels locked(*m_pSurface);
  if (!locked.Ok()) return;
  const int bytes = locked.Bytes();
  for (int y = 0; y < m_Height; ++y) {
    uint8_t* row = locked.Row(y);
    for (int x = 0; x < m_Width; ++x)
      WritePixel(row + x * bytes, bytes, GreyPixel(ReadPixel(row + x * bytes, bytes), locked.m_Desc.pixelFormat));
  }
}

void CI3DSurface::CopyPixels(const plat::SPixelBuffer& pixels) {
  CAutoDC dc(*this);
  if (!dc.Ok() || !pixels.pixels) return;
  // Only the part both pictures hold is copied; the rest of the canvas keeps what it had.
  const int width = std::min(m_Width, pixels.width), height = std::min(m_Height, pixels.height);
  for (int y = 0; y < height; ++y)
    std::memcpy(m_Canvas.data() + size_t(y) * size_t(m_Width) * 4, pixels.pixels + ptrdiff_t(y) * pixels.pitch,
                size_t(width) * 4);
}
