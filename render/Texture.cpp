/*
 * Turns texture file bytes or bitmap pictures into device surfaces in the pixel format the caller
 * has already put in the texture. Both loaders follow one path: they build a system-memory staging
 * surface and a device texture of equal size and level count, fill the staging one under a level
 * lock, then have the device copy it across. For texture files the levels are decoded, repacked or
 * copied as they stand, depending on how the file's format compares with the texture's. The loaded
 * flag is set only after the upload, so a load that stops earlier can be tried again. The texture
 * reference at the end gets its texture from the global manager and balances the reference count.
 */
#include "render/Texture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "environment/Dib.h"
#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "platform/Files.h"
#include "render/GraphicsProcessor.h"
#include "render/PixelFormat.h"
#include "render/RenderLock.h"

CTextureManager* g_pTextureManager = nullptr;

namespace {

int32_t ToInt(plat::DxResult result) { return static_cast<int32_t>(result); }

// The key of a texture's device format (its FOURCC for a compressed one).
uint32_t FormatKeyOf(const plat::PixelFormat& format) {
  if (format.flags & plat::kPfFourCC) return format.fourCC;
  return TextureFormatKey(format);
}

bool IsCompressed(const plat::PixelFormat& format) { return (format.flags & plat::kPfFourCC) != 0; }

// Bytes of one row of a level in the format: whole 4 × 4 blocks for a
// compressed one.
size_t RowBytes(const plat::PixelFormat& format, uint32_t width) {
  // DXT1 blocks take 8 bytes and the others 16, so a DXT1 row 64 wide is 16 blocks, or 128 bytes.
  // Rounding up gives a width of 2 one whole block.
  if (IsCompressed(format)) return size_t(std::max(1u, (width + 3) / 4)) * (format.fourCC == kTexFormatDXT1 ? 8 : 16);
  return size_t(width) * (format.bitCount / 8);
}
uint32_t RowCount(const plat::PixelFormat& format, uint32_t height) {
  // For a compressed format a row is a row of blocks, so a height of 64 gives 16 rows. It must be
  // paired with RowBytes, which counts in the same unit.
  return IsCompressed(format) ? std::max(1u, (height + 3) / 4) : height;
}

// The 2D library's DXT mode for a file format decoded into a device format.
int32_t DecodeMode(uint32_t fileFormat, uint32_t textureKey) {
  // Pairs not listed here, such as DXT1 into 4444, give -1, which CopyLevels treats as fatal.
  if (fileFormat == kTexFormatDXT1) {
    if (textureKey == kTexFormat565) return kDXT1To565;
    if (textureKey == kTexFormat555) return kDXT1To555;
    if (textureKey == kTexFormat1555) return kDXT1To1555;
  } else if (textureKey == kTexFormat4444) {
    if (fileFormat == kTexFormatDXT2) return kDXT2To4444;
    if (fileFormat == kTexFormatDXT3) return kDXT3To4444;
  }
  return -1;
}

// The texture's second-capability hint from its flags.
uint32_t HintCaps(uint32_t flags) {
  // The first match wins: opaque goes before static and static before dynamic, so one hint at most
  // reaches the surface.
  if (flags & CTexture::kHintOpaque) return plat::kCaps2Opaque;
  if (flags & CTexture::kHintStatic) return plat::kCaps2HintStatic;
  if (flags & (CTexture::kHintDynamic | CTexture::kHintDynamic2)) return plat::kCaps2HintDynamic;
  return 0;
}

plat::SurfaceDesc TextureDesc(const plat::PixelFormat& format, int32_t width, int32_t height, int32_t levels,
                              uint32_t caps, uint32_t caps2) {
  plat::SurfaceDesc desc;
  desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
  desc.caps = plat::kCapsTexture | caps;
  desc.caps2 = caps2;
  desc.width = uint32_t(width);
  desc.height = uint32_t(height);
  desc.pixelFormat = format;
  // A single level is described as a plain texture, without the mipmap and complex bits.
  if (levels > 1) {
    desc.flags |= plat::kDescMipMapCount;
    desc.mipMapCount = uint32_t(levels);
    desc.caps |= plat::kCapsMipMap | plat::kCapsComplex;
  }
  return desc;
}

// A level of a texture surface locked for writing, unlocked (and the render
// lock left) when it goes; a failed lock or unlock is fatal with the texts.
class CLevelLock {
 public:
  CLevelLock(plat::ISurface* surface, const char* lockText, const char* unlockText)
      : m_Surface(surface), m_UnlockText(unlockText) {
    // The render lock is taken before the surface lock and held until the destructor, so the pixel
    // pointer is used only while this thread owns both.
    g_RenderLock.lock();
    const plat::DxResult result =
        surface->Lock(nullptr, &m_Desc, plat::kLockWait | plat::kLockWriteOnly | plat::kLockNoSysLock);
    if (result != plat::kDxOk) {
      // The destructor does not run for an object whose constructor throws, so the render lock
      // must be given back here, before the fatal call.
      g_RenderLock.unlock();
      FatalDXError(ToInt(result), "%s", lockText);
    }
  }
  ~CLevelLock() noexcept(false) {
    const plat::DxResult result = m_Surface->Unlock(nullptr);
    g_RenderLock.unlock();
    // A second exception during unwinding would end the program, so a failed unlock is reported
    // only when none is in flight. This is also why the destructor is declared noexcept(false).
    if (result != plat::kDxOk && std::uncaught_exceptions() == 0) FatalDXError(ToInt(result), "%s", m_UnlockText);
  }
  CLevelLock(const CLevelLock&) = delete;
  CLevelLock& operator=(const CLevelLock&) = delete;

  // Rows are found by the surface's pitch, which may be larger than the bytes of the pixels in a
  // row.
  uint8_t* Row(uint32_t y) const { return static_cast<uint8_t*>(m_Desc.pixels) + size_t(y) * size_t(m_Desc.pitch); }
  const plat::SurfaceDesc& Desc() const { return m_Desc; }

 private:
  plat::ISurface* m_Surface;
  const char* m_UnlockText;
  plat::SurfaceDesc m_Desc;
};

void StorePixel(uint8_t* at, uint32_t value, uint32_t bytes) {
  // Lowest byte first: 0xF800 in two bytes is stored as 00 F8.
  for (uint32_t i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint32_t ReadWord(const uint8_t* at) {
  // Built byte by byte, so the source needs no alignment and the result does not depend on the
  // machine's byte order.
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Copies the device's texture from a source surface (all levels) under
// the render lock; a refusal is fatal.
void TextureLoadFromSurface(CDXDirect3D* device, CDXDirectDrawSurface* texture, CDXDirectDrawSurface* source) {
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  const plat::DxResult result = device->GetDevice()->LoadTexture(texture->GetSurface(), source->GetSurface());
  if (result != plat::kDxOk) FatalDXError(ToInt(result), "Can't load texture from source surface to destination.");
}

// The levels of a header an upload may use: those whose sides are at least
// 1 (4 for a compressed file, whose levels are whole blocks), at least one.
int32_t UsableLevels(const SMmpHeader& header) {
  // A compressed 64 x 16 file with 7 levels gives 3: 32 x 8 and 16 x 4 pass, but 8 x 2 has a side
  // below 4. The top level counts whatever its size.
  const int32_t least = IsDXTFormat(header.format) ? 4 : 1;
  int32_t n = 1;
  while (n < header.mipLevels && (header.width >> n) >= least && (header.height >> n) >= least) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture files

void FillMmpFormat(SMmpHeader& header, uint32_t key) {
  struct SChannel {
    uint32_t mask;
    int32_t shift, bits;
  };
  // Each channel's mask is its bit count shifted into place: green of 565 is 6 bits at shift 5,
  // 0x3F << 5 = 0x07E0. An empty brace pair zeroes a channel.
  auto set = [&](int32_t bits, SChannel a, SChannel r, SChannel g, SChannel b) {
    header.bitsPerPixel = bits;
    header.alphaMask = a.mask, header.alphaShift = a.shift, header.alphaBits = a.bits;
    header.redMask = r.mask, header.redShift = r.shift, header.redBits = r.bits;
    header.greenMask = g.mask, header.greenShift = g.shift, header.greenBits = g.bits;
    header.blueMask = b.mask, header.blueShift = b.shift, header.blueBits = b.bits;
  };
  header.format = key;
  switch (key) {
    case kTexFormat565: set(16, {0, 0, 0}, {0xF800, 11, 5}, {0x07E0, 5, 6}, {0x001F, 0, 5}); break;
    case kTexFormat1555: set(16, {0x8000, 15, 1}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}); break;
    case kTexFormat4444: set(16, {0xF000, 12, 4}, {0x0F00, 8, 4}, {0x00F0, 4, 4}, {0x000F, 0, 4}); break;
    case kTexFormat8888:
      set(32, {0xFF000000u, 24, 8}, {0x00FF0000, 16, 8}, {0x0000FF00, 8, 8}, {0x000000FF, 0, 8});
      break;
    case kTexFormatPNT2:
    case kTexFormatPNT3: set(32, {}, {}, {}, {}); break;
    default: set(0, {}, {}, {}, {}); break;
  }
}

// ---------------------------------------------------------------------------
// CTexture

CTexture::~CTexture() { CTexture::Clear(); }

// Leaves the flags and the work buffer alone. Clear resets those but keeps the name, sizes, format
// and extra data, so neither one is a full reset by itself.
int CTexture::Init() {
  m_Name.clear();
  m_Surface.Release();
  m_Width = m_Height = 0;
  m_Size = 0;
  m_PixelFormat = plat::PixelFormat();
  m_Extra.clear();
  return 1;
}

void CTexture::Clear() {
  m_Surface.Release();
  m_WorkBuffer.clear();
  // Clearing a vector keeps its memory, so this asks for it to be given back as well.
  m_WorkBuffer.shrink_to_fit();
  m_Flags = 0;
}

int CTexture::CreateSurface(CDXDirect3D* device, const SMmpHeader& header) {
  if (!device) return 0;
  const bool system = (m_Flags & kSystemMemory) != 0;
  const plat::SurfaceDesc desc =
      TextureDesc(m_PixelFormat, header.width, header.height, header.mipLevels, system ? plat::kCapsSystemMemory : 0,
                  (system ? 0 : plat::kCaps2TextureManage) | HintCaps(m_Flags));
  CDXDirectDrawSurface* surface = device->CreateSurface(desc);
  if (!surface) return 0;
  m_Surface = surface;
  m_Width = header.width;
  m_Height = header.height;
  // Multiplied in 64 bits because the bit count of a large picture can pass 32 bits before the
  // division by 8. It covers the top level only: 64 x 64 at 16 bits gives 8192.
  m_Size = uint32_t(uint64_t(m_PixelFormat.bitCount) * uint64_t(header.width) * uint64_t(header.height) / 8);
  return 1;
}

bool CTexture::Lock(plat::SurfaceDesc* desc) {
  if (!m_Surface) return false;
  return m_Surface->Lock(nullptr, desc, plat::kLockWait | plat::kLockWriteOnly | plat::kLockNoSysLock);
}

bool CTexture::Unlock() { return m_Surface && m_Surface->Unlock(nullptr); }

// Walks the file's levels and the staging surface's mip chain side by side. File level
// `firstLevel` goes into the staging top level, so with 1 and three levels, file levels 1, 2 and 3
// fill staging levels 0, 1 and 2.
uint32_t CTexture::CopyLevels(CDXDirect3D* device, CDXDirectDrawSurface* staging, const SMmpHeader& header, size_t size,
                              int32_t firstLevel, int32_t levels) {
  const auto* file = reinterpret_cast<const uint8_t*>(&header);
  // The extra data lies between the header and the pixels, so level offsets count from behind it.
  const uint64_t pixelsAt = sizeof(SMmpHeader) + uint64_t(header.extraLength);
  const uint32_t textureKey = FormatKeyOf(m_PixelFormat);
  // A DXT file whose format is also the texture's needs no decoding and takes the plain copy
  // below. A DXT1 file for a 565 texture is decoded, and an 8888 file for a 16-bit texture is
  // packed pixel by pixel.
  const bool decode = IsDXTFormat(header.format) && textureKey != header.format;
  const bool pack = !decode && header.format == kTexFormat8888 && m_PixelFormat.bitCount != 32;
  int32_t mode = -1;
  if (decode) {
    // Settled before any level is locked, so an impossible pair stops the load with no surface
    // lock held.
    mode = DecodeMode(header.format, textureKey);
    if (mode < 0) FatalError("Can't find decode format.\n");
  }
  IGraphicsProcessor* processor = device ? device->GetGraphicsProcessor() : nullptr;
  SPixelFormat packer;
  if (pack && !packer.FromDDPixelFormat(m_PixelFormat)) FatalError("Can't find decode format.\n");

  uint32_t written = 0;
  std::shared_ptr<plat::ISurface> level = staging->GetSurfacePtr();
  for (int32_t k = firstLevel; k < firstLevel + levels && level; ++k) {
    const uint32_t w = uint32_t(header.width >> k), h = uint32_t(header.height >> k);
    const uint64_t at = pixelsAt + MmpLevelOffset(header, k);
    const uint8_t* source = file + at;
    // Bytes left in the file from this level on. The test keeps the unsigned subtraction from
    // wrapping when the level would start past the end.
    const size_t available = at < size ? size_t(size - at) : 0;
    if (decode) {
      // Two bytes a pixel, since the decode modes all end in 16-bit formats. The buffer is zeroed
      // for each level, so without a processor the level is logged and uploaded as zeros, not as
      // remains of the level before.
      m_WorkBuffer.assign(size_t(w) * h * 2, 0);
      if (!processor || !processor->DecodeDXT(m_WorkBuffer.data(), source, available, mode, int32_t(w), int32_t(h)))
        LogChannel(kLogGraphics) << "Texture \"" << m_Name << "\": level " << k << " cannot be decoded." << std::endl;
      CLevelLock lock(level.get(), "CTexture::UnpackToSurface\n Can't lock render surface\n",
                      "CTexture::UnpackToSurface\n Can't unlock render surface\n");
      // Copied row by row because the buffer is tightly packed while the surface's rows are a
      // pitch apart.
      for (uint32_t y = 0; y < h; ++y) std::memcpy(lock.Row(y), m_WorkBuffer.data() + size_t(y) * w * 2, size_t(w) * 2);
      written += w * h * 2;
    } else if (pack) {
      const uint32_t bytes = m_PixelFormat.bitCount / 8;
      CLevelLock lock(level.get(), "CTexture::CopyToSurface\n Can't lock surface\n",
                      "CTexture::CopyToSurface\n Can't unlock surface\n");
      for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = lock.Row(y);
        const uint8_t* in = source + size_t(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x) StorePixel(row + size_t(x) * bytes, packer.Pack(ReadWord(in + 4 * x)), bytes);
      }
      written += w * h * bytes;
    } else {
      const size_t rowBytes = RowBytes(m_PixelFormat, w);
      const uint32_t rows = RowCount(m_PixelFormat, h);
      CLevelLock lock(level.get(), "CTexture::CopyToSurface\n Can't lock surface\n",
                      "CTexture::CopyToSurface\n Can't unlock surface\n");
      for (uint32_t y = 0; y < rows; ++y) {
        const size_t from = size_t(y) * rowBytes;
        // A short file fills what it can: with 128-byte rows and 300 bytes left, rows 0 and 1 are
        // whole, row 2 gets 44 bytes and the loop stops at row 3. The returned count still
        // includes the whole level.
        if (from >= available) break;
        std::memcpy(lock.Row(y), source + from, std::min(rowBytes, available - from));
      }
      written += uint32_t(rowBytes * rows);
    }
    std::shared_ptr<plat::ISurface> next;
    // The next level is asked for only while more are wanted. If the chain ends early, `next`
    // stays null and the outer loop stops.
    if (k + 1 < firstLevel + levels) level->GetAttachedSurface(plat::kCapsMipMap, &next);
    level = next;
  }
  m_WorkBuffer.clear();
  return written;
}

// `header` must point to the start of the whole file in memory, because the extra data and pixels
// are read from behind it.
int CTexture::LoadMmp(CDXDirect3D* device, const SMmpHeader* header, size_t size, int32_t firstLevel) {
  if (m_Flags & kLoaded) return 1;
  if (!device || !header) return 0;
  const int32_t usable = UsableLevels(*header);
  // A request beyond the chain falls back to its last usable level: with 3 usable levels, 5
  // becomes 2.
  int32_t f = std::clamp(firstLevel, 0, usable - 1);
  const CTextureManager* manager = dynamic_cast<const CTextureManager*>(m_Manager);
  // A texture without a texture manager counts as not small. With small textures a 1024 x 1024
  // file steps through 1024 and 512 to 256, so `f` ends at 2 if the chain reaches that far.
  const bool small = manager ? manager->HasSmallTextures() : false;
  // Too big for the device: start lower down the chain, but never past its end.
  while (small && f < usable - 1 && ((header->width >> f) >= 512 || (header->height >> f) >= 512)) ++f;
  const int32_t w = header->width >> f, h = header->height >> f;
  int32_t levels = usable - f;
  // Without mipmapping only level `f` is uploaded, so the skipping above still decides the size.
  if (!g_GameSettings.m_Mipmapping) levels = 1;

  // Size, format and level count must match those of the texture below, because the upload copies
  // the whole chain from one to the other.
  CPtr<CDXDirectDrawSurface> staging =
      device->CreateSurface(TextureDesc(m_PixelFormat, w, h, levels, plat::kCapsSystemMemory, 0));
  CPtr<CDXDirectDrawSurface> texture = device->CreateSurface(
      TextureDesc(m_PixelFormat, w, h, levels, plat::kCapsWriteOnly, plat::kCaps2TextureManage | HintCaps(m_Flags)));
  if (!staging || !texture) {
    LogChannel(kLogGraphics) << "Texture \"" << m_Name << "\": no surface of " << w << " x " << h << "." << std::endl;
    return 0;
  }
  m_Surface = texture.Get();
  m_Width = w;
  m_Height = h;
  m_Size = CopyLevels(device, staging, *header, size, f, levels);
  TextureLoadFromSurface(device, texture, staging);

  // The old alpha bits go first, so a texture loaded again cannot carry two of them. The new one
  // follows the file's header, not the texture's format: an 8-bit alpha file stored as 4444 still
  // gets kAlpha8.
  m_Flags &= ~kAlphaMask;
  switch (header->alphaBits) {
    case 0: m_Flags |= kAlpha0; break;
    case 1: m_Flags |= kAlpha1; break;
    case 4: m_Flags |= kAlpha4; break;
    case 8: m_Flags |= kAlpha8; break;
    default: break;
  }
  m_Flags |= kLoaded;
  texture->GetSurface()->SetPriority(100);
  const auto* extra = reinterpret_cast<const uint8_t*>(header) + sizeof(SMmpHeader);
  // Copied, so the extra data outlives the caller's file buffer.
  m_Extra.assign(extra, extra + header->extraLength);
  return 1;
}

// Does not look at kLoaded, so a direct call loads the picture again; LoadBmpByName makes that
// test.
int CTexture::LoadBmp(CDXDirect3D* device, const char* colourPath, const char* alphaPath) {
  if (!device || !colourPath) return 0;
  CDib colour;
  if (!plat::FileExists(colourPath) || !colour.Read(colourPath)) return 0;
  if (colour.BitCount() != 24) {
    LogChannel(kLogGraphics) << "Picture \"" << colourPath << "\" is not 24-bit colour." << std::endl;
    return 0;
  }
  const int32_t w = colour.Width(), h = colour.Height();
  CDib alpha;
  bool withAlpha = alphaPath && plat::FileExists(alphaPath) && alpha.Read(alphaPath);
  // An alpha picture that is missing, unreadable, not 8-bit or of another size is ignored without
  // failing the load, and the picture becomes fully opaque.
  withAlpha = withAlpha && alpha.BitCount() == 8 && alpha.Width() == w && alpha.Height() == h;

  SPixelFormat packer;
  // Tested before any surface is made, so a format the packer cannot handle leaves the texture as
  // it was.
  if (!packer.FromDDPixelFormat(m_PixelFormat)) return 0;
  CPtr<CDXDirectDrawSurface> staging =
      device->CreateSurface(TextureDesc(m_PixelFormat, w, h, 1, plat::kCapsSystemMemory, 0));
  CPtr<CDXDirectDrawSurface> texture = device->CreateSurface(
      TextureDesc(m_PixelFormat, w, h, 1, plat::kCapsWriteOnly, plat::kCaps2TextureManage | HintCaps(m_Flags)));
  if (!staging || !texture) return 0;
  m_Surface = texture.Get();
  m_Width = w;
  m_Height = h;
  const uint32_t bytes = m_PixelFormat.bitCount / 8;
  {
    // The block around this lock ends it before the upload, which needs the staging surface
    // unlocked.
    CLevelLock lock(staging->GetSurface(), "Can't lock surface.\n", "Can't unlock surface.\n");
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = colour.RowFromTop(y);
      const uint8_t* a = withAlpha ? alpha.RowFromTop(y) : nullptr;
      uint8_t* out = lock.Row(uint32_t(y));
      for (int32_t x = 0; x < w; ++x) {
        // Bitmap pixels are stored blue, green, red: bytes 10 20 30 (hex) without an alpha picture
        // become 0xFF302010.
        const uint32_t argb = uint32_t(a ? a[x] : 255) << 24 | uint32_t(in[3 * x + 2]) << 16 |
                              uint32_t(in[3 * x + 1]) << 8 | uint32_t(in[3 * x]);
        StorePixel(out + size_t(x) * bytes, packer.Pack(argb), bytes);
      }
    }
  }
  m_Size = uint32_t(uint64_t(w) * uint64_t(h) * bytes);
  TextureLoadFromSurface(device, texture, staging);
  m_Flags |= kLoaded;
  return 1;
}

int CTexture::LoadBmpByName(CDXDirect3D* device, const char* colourPath) {
  if (m_Flags & kLoaded) return 1;
  if (!colourPath) return 0;
  const CString path = colourPath;
  const size_t slash = path.find_last_of("\\/");
  // The prefix goes on the file name, not the folder: "textures\rock.bmp" gives
  // "textures\a_rock.bmp", and a bare "rock.bmp" gives "a_rock.bmp". The file need not exist,
  // since LoadBmp checks.
  const size_t at = slash == CString::npos ? 0 : slash + 1;
  const CString alphaPath = path.substr(0, at) + "a_" + path.substr(at);
  return LoadBmp(device, path.c_str(), alphaPath.c_str());
}

// ---------------------------------------------------------------------------
// CTextureRef

void CTextureRef::Load(int32_t kind, const char* name) {
  // Let go before the manager is tested, so the reference ends up empty when there is none.
  m_Texture.Release();
  if (!g_pTextureManager) return;
  CTexture* texture = g_pTextureManager->GetOrCreateTexture(kind, name);
  m_Texture = texture;
  // The manager's answer already carries a count for the caller. The reference has taken its own
  // by now, so the extra one is dropped; doing this before the assignment could let go of the last
  // holder.
  if (texture) texture->Release();
}
