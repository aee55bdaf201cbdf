#pragma once
// The OpenGL display's classes, shared by its display and device sources.
// Internal to the platform layer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Display.h"
#include "platform/GLFunctions.h"

namespace plat::gldisplay {

// One OpenGL context on one SDL window, shared by the display, its surfaces
// and its device; it goes when the last of them does. Only the thread that
// made it calls OpenGL.
struct GLContext {
  void* window = nullptr;   // SDL_Window
  void* context = nullptr;  // SDL_GLContext
  std::thread::id owner;
  bool s3tc = false;
  int maxTextureSize = 2048;
  GLuint presentProgram = 0;
  GLuint presentPlainProgram = 0;
  bool rampIdentity = true;  // the ramp texture holds the identity ramp
  GLuint presentVao = 0;
  GLuint rampTexture = 0;
  GLuint frontTexture = 0;
  // Blits of processor-side surfaces onto a back buffer (made at the first).
  GLuint blitProgram = 0;
  GLint blitTarget = -1, blitSource = -1, blitKey = -1, blitKeyed = -1;
  uint32_t frontTextureWidth = 0, frontTextureHeight = 0, frontTextureBits = 0;
  GLuint boundFramebuffer = 0xFFFFFFFFu;
  // Counts changes of OpenGL state made outside the device (present, uploads),
  // so that the device sets its state again.
  uint64_t epoch = 0;
  std::atomic<uint64_t> textureBytes{0};
  // One refresh of the display (60 Hz when it does not say), the longest a
  // wait for the next swap lasts.
  uint32_t refreshMs = 17;
  // Swaps shown so far; other threads wait here for the next one.
  std::mutex swapLock;
  std::condition_variable swapped;
  uint64_t swaps = 0;

  ~GLContext();
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }
  void BindFramebuffer(GLuint fbo);
};

std::shared_ptr<GLContext> ContextForWindow(void* sdlWindow);

// Channel layout of a pixel format, for conversions.
struct Channels {
  uint32_t mask[4];  // a, r, g, b
  uint32_t shift[4];
  uint32_t bits[4];
  uint32_t bytes;  // per pixel
  bool Init(const PixelFormat& format);
  uint32_t Unpack(uint32_t pixel) const;  // 0xAARRGGBB, missing alpha reads 255
  uint32_t Pack(uint32_t argb) const;
};

bool IsCompressed(const PixelFormat& format);
bool SameFormat(const PixelFormat& a, const PixelFormat& b);
// Bytes of one level: rows of pixels, or rows of 4 x 4 blocks.
uint32_t LevelPitch(const PixelFormat& format, uint32_t width);
uint32_t LevelRows(const PixelFormat& format, uint32_t height);

class CGLDisplay;

struct TextureShared {
  GLuint texture = 0;
  bool dirty = true;
  uint32_t levels = 1;
  uint64_t bytes = 0;
};

class CGLSurface final : public ISurface, public std::enable_shared_from_this<CGLSurface> {
 public:
  enum class Kind { kPrimary, kBackBuffer, kPlain, kTexture, kZBuffer };

  CGLSurface(std::shared_ptr<GLContext> context, CGLDisplay* display, Kind kind, uint32_t width, uint32_t height,
             const PixelFormat& format, uint32_t caps, uint32_t caps2);
  ~CGLSurface() override;

  DxResult GetSurfaceDesc(SurfaceDesc* out) override;
  DxResult GetPixelFormat(PixelFormat* out) override;
  DxResult Lock(const Rect* rect, SurfaceDesc* out, uint32_t flags) override;
  DxResult Unlock(const Rect* rect) override;
  DxResult Blt(const Rect* dstRect, ISurface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx) override;
  DxResult BltFast(uint32_t x, uint32_t y, ISurface* src, const Rect* srcRect, uint32_t flags) override;
  DxResult Flip(ISurface* target, uint32_t flags) override;
  DxResult GetAttachedSurface(uint32_t caps, std::shared_ptr<ISurface>* out) override;
  DxResult AddAttachedSurface(const std::shared_ptr<ISurface>& surface) override;
  DxResult SetColorKey(uint32_t kind, const ColorKey* key) override;
  DxResult GetColorKey(uint32_t kind, ColorKey* out) override;
  DxResult SetGammaRamp(uint32_t flags, const GammaRamp& ramp) override;
  DxResult GetGammaRamp(GammaRamp* out) override;
  DxResult IsLost() override { return kDxOk; }
  DxResult Restore() override { return kDxOk; }
  DxResult SetPriority(uint32_t) override { return kDxOk; }

  // Makes the OpenGL objects (framebuffer, depth buffer); false on failure.
  bool CreateGLObjects();
  // Uploads a texture's levels when they changed; binds nothing else.
  void UploadIfDirty();
  // Blits `need` of a processor-side surface of the same 32-bit format onto
  // this back buffer's `target` by drawing, as the processor would copy it;
  // false when it cannot (the caller copies instead).
  bool DrawBlit(CGLSurface* src, const Rect& target, const Rect& dst, const Rect& from, bool keyed,
                const ColorKey& key);
  // Reads the back buffer's rectangle (top row first) into `out` (pitch = width × bytes).
  void ReadBack(const Rect& rect, uint8_t* out, int32_t pitch);
  void WriteBack(const Rect& rect, const uint8_t* in, int32_t pitch);

  std::shared_ptr<GLContext> m_Context;
  CGLDisplay* m_Display;  // the primary's display; cleared when it goes
  Kind m_Kind;
  uint32_t m_Width, m_Height;
  PixelFormat m_Format;
  Channels m_Channels{};
  uint32_t m_Caps, m_Caps2;
  int32_t m_Pitch = 0;
  std::vector<uint8_t> m_Pixels;  // CPU pixels (plain, texture level, the primary's front copy)
  bool m_Locked = false;
  bool m_LockWrites = false;
  Rect m_LockRect{};
  std::vector<uint8_t> m_LockScratch;  // a back buffer's locked pixels
  bool m_HasSrcKey = false;
  ColorKey m_SrcKey;
  std::shared_ptr<CGLSurface> m_BackBuffer;  // of the primary
  std::shared_ptr<CGLSurface> m_NextLevel;   // of a texture level
  std::shared_ptr<CGLSurface> m_ZBuffer;     // of a back buffer
  std::shared_ptr<TextureShared> m_Texture;  // every level of one texture shares it
  uint32_t m_Level = 0;
  GLuint m_Framebuffer = 0, m_ColorTexture = 0, m_DepthBuffer = 0;
  bool m_FrontChanged = false;  // the primary's front copy waits to be shown
  // Counts writes of the processor-side pixels; the copy of them the
  // rasteriser blits from is current while its count matches.
  uint64_t m_Writes = 0;
  GLuint m_BlitTexture = 0;
  uint64_t m_BlitTextureWrites = ~0ull;
  GammaRamp m_Ramp{};
  bool m_RampSet = false;
};

class CGLDisplay final : public IDisplay {
 public:
  explicit CGLDisplay(bool primaryDriver);
  ~CGLDisplay() override;
  DxResult GetCaps(DisplayCaps* hardware, DisplayCaps* emulation) override;
  DxResult EnumDisplayModes(std::vector<SurfaceDesc>* out) override;
  DxResult SetCooperativeLevel(CWindow* window, uint32_t flags) override;
  DxResult SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refreshRate) override;
  DxResult RestoreDisplayMode() override;
  DxResult FlipToGDISurface() override;
  DxResult ReturnFromGDISurface() override;
  DxResult CreateSurface(const SurfaceDesc& desc, std::shared_ptr<ISurface>* out) override;
  DxResult GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) override;
  DxResult RestoreAllSurfaces() override { return kDxOk; }
  // Waits for the window's next swap, at most one refresh period; takes no
  // render lock and makes no OpenGL call, so any thread may wait.
  DxResult WaitForVerticalBlank(uint32_t flags) override;
  DxResult EnumDevices(std::vector<DeviceInfo>* out) override;
  DxResult EnumZBufferFormats(const Guid& device, std::vector<PixelFormat>* out) override;
  DxResult CreateDevice(const Guid& device, const std::shared_ptr<ISurface>& target,
                        std::shared_ptr<IDevice>* out) override;
  void KeepFrontBuffer(bool keep) override { m_KeepFront = keep; }
  void ShowFrontBuffer() override;

  // Shows the back buffer on the window through the gamma ramp.
  DxResult Present(CGLSurface* primary, CGLSurface* back);

  PixelFormat ModeFormat() const;

  std::shared_ptr<GLContext> m_Context;
  CWindow* m_Window = nullptr;
  uint32_t m_CoopFlags = 0;
  uint32_t m_ModeWidth = 0, m_ModeHeight = 0, m_ModeBits = 0;
  bool m_ModeSet = false;
  bool m_AtDesktop = false;  // left full screen for a dialog
  std::weak_ptr<CGLSurface> m_Primary;
  bool m_KeepFront = false;

 private:
  void DrawToWindow(GLuint texture, const CGLSurface& primary);
};

// The device on a back buffer.
DxResult CreateGLDevice(const std::shared_ptr<GLContext>& context, const std::shared_ptr<CGLSurface>& target,
                        std::shared_ptr<IDevice>* out);
// The one device the display offers.
DeviceInfo HardwareDeviceInfo(const GLContext* context);
// The texture formats the device offers.
std::vector<PixelFormat> TextureFormats(const GLContext& context);
// OpenGL's upload parameters for a texture format; false for none.
bool TextureUploadFormat(const PixelFormat& format, GLenum* internal, GLenum* layout, GLenum* type, bool* alphaOne);
GLuint CompileProgram(const char* vertex, const char* fragment, const char* const* attributes, int count);
// OpenGL's primitive for a kPrim* type; GL_NONE for none.
GLenum PrimitiveMode(uint32_t primitive);
// Culling as the device's kCull* mode asks it of screen-space triangles.
void ApplyCullMode(uint32_t cullMode);
// Copies bytes into a streamed ring buffer without waiting for draws that
// still read it (a full ring starts on fresh storage); returns their offset.
size_t StreamToRing(GLuint buffer, size_t* offset, size_t* capacity, size_t align, const void* data, size_t bytes);

}  // namespace plat::gldisplay
