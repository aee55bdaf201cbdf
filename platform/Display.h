#pragma once
// The display and the 3D device: DirectDraw-7 and Direct3D-7 style surfaces and
// a device that draws pre-transformed vertices. The game's DirectX layer sits on
// these interfaces; the implementation is OpenGL through SDL (offscreen without a
// display), and tests may install their own (a recording one) instead.
//
// Numbers the game consumes keep DirectX's layouts and values: result codes,
// pixel formats, vertex formats, render and stage states, blend, compare, cull,
// shade, fog and stage-operation values, blit and lock flags. Names are ours.
//
// Every call returns a 32-bit result: 0 on success, a DirectX-style failure code
// otherwise. Objects are shared through std::shared_ptr; none of the types of
// the implementation's libraries appear here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Threads.h"

namespace plat {

class CWindow;

// ---------------------------------------------------------------------------
// Results
using DxResult = uint32_t;
constexpr DxResult kDxOk = 0;
constexpr DxResult kDxFail = 0x80004005u;           // unspecified failure
constexpr DxResult kDxUnsupported = 0x80004001u;    // not offered by this device
constexpr DxResult kDxOutOfMemory = 0x8007000Eu;    // system memory
constexpr DxResult kDxInvalidParams = 0x80070057u;  // a bad argument
constexpr DxResult kDxInvalidObject = 0x88760082u;  // no such surface or block
constexpr DxResult kDxInvalidPixelFormat = 0x88760091u;
constexpr DxResult kDxInvalidRect = 0x88760096u;
constexpr DxResult kDxNoTextureSupport = 0x887602D0u;
constexpr DxResult kDxSceneAlreadyBegun = 0x887602F8u;
constexpr DxResult kDxNotInScene = 0x887602FBu;
constexpr DxResult kDxSurfaceBusy = 0x887601AEu;  // already locked
constexpr DxResult kDxNotLocked = 0x88760248u;
constexpr DxResult kDxOutOfVideoMemory = 0x8876017Cu;
constexpr DxResult kDxNoExclusiveMode = 0x887600E1u;  // display mode change without fullscreen
constexpr DxResult kDxWasStillDrawing = 0x8876021Cu;
constexpr DxResult kDxNotFound = 0x887600FFu;  // no attached surface of that kind

// ---------------------------------------------------------------------------
// Plain records
struct Rect {
  int32_t left, top, right, bottom;
};

// A driver or device identity (16 bytes, compared byte by byte).
struct Guid {
  uint8_t bytes[16];
};
bool operator==(const Guid& a, const Guid& b);

// DirectDraw's pixel-format record, 32 bytes. For RGB formats `bitCount` and the
// four masks; for z-buffer formats `bitCount` is the z depth (with the stencil
// bits counted in, as DirectDraw counts them: 32 for 24 + 8), `rMask` the
// stencil depth, `gMask` the z mask and `bMask` the stencil mask.
struct PixelFormat {
  uint32_t size = 32;
  uint32_t flags = 0;
  uint32_t fourCC = 0;
  uint32_t bitCount = 0;
  uint32_t rMask = 0;
  uint32_t gMask = 0;
  uint32_t bMask = 0;
  uint32_t aMask = 0;
  uint32_t ZDepth() const { return bitCount; }
  uint32_t StencilDepth() const { return rMask; }
};
static_assert(sizeof(PixelFormat) == 32);

constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRGB = 0x40;
constexpr uint32_t kPfZBuffer = 0x400;
constexpr uint32_t kPfStencil = 0x4000;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCCDXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr uint32_t kFourCCDXT2 = MakeFourCC('D', 'X', 'T', '2');
constexpr uint32_t kFourCCDXT3 = MakeFourCC('D', 'X', 'T', '3');

// Formats the OpenGL display offers (also handy for the recording device).
PixelFormat MakeRGBFormat(uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
PixelFormat MakeFourCCFormat(uint32_t fourCC);
PixelFormat MakeZFormat(uint32_t zBits, uint32_t stencilBits);

struct ColorKey {
  uint32_t low = 0;
  uint32_t high = 0;
};

// Surface capability bits (DirectDraw's values).
constexpr uint32_t kCapsBackBuffer = 0x4;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsFlip = 0x10;
constexpr uint32_t kCapsFrontBuffer = 0x20;
constexpr uint32_t kCapsOffscreenPlain = 0x40;
constexpr uint32_t kCapsPrimarySurface = 0x200;
constexpr uint32_t kCapsSystemMemory = 0x800;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCaps3DDevice = 0x2000;
constexpr uint32_t kCapsVideoMemory = 0x4000;
constexpr uint32_t kCapsZBuffer = 0x20000;
constexpr uint32_t kCapsWriteOnly = 0x80000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCapsNonLocalVidMem = 0x8000000;
constexpr uint32_t kCapsLocalVidMem = 0x10000000;
// Second capability word.
constexpr uint32_t kCaps2HintDynamic = 0x4;
constexpr uint32_t kCaps2HintStatic = 0x8;
constexpr uint32_t kCaps2TextureManage = 0x10;
constexpr uint32_t kCaps2Opaque = 0x80;

// Which fields of a SurfaceDesc are set.
constexpr uint32_t kDescCaps = 0x1;
constexpr uint32_t kDescHeight = 0x2;
constexpr uint32_t kDescWidth = 0x4;
constexpr uint32_t kDescPitch = 0x8;
constexpr uint32_t kDescBackBufferCount = 0x20;
constexpr uint32_t kDescZBufferBitDepth = 0x40;
constexpr uint32_t kDescSrcColorKey = 0x10000;
constexpr uint32_t kDescPixelFormat = 0x1000;
constexpr uint32_t kDescMipMapCount = 0x20000;
constexpr uint32_t kDescRefreshRate = 0x40000;

// A surface description: what to create, what a surface is, and what a lock
// gives (pointer and pitch in bytes to the locked rectangle's top-left pixel).
struct SurfaceDesc {
  uint32_t flags = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t pitch = 0;
  uint32_t backBufferCount = 0;
  uint32_t mipMapCount = 0;
  uint32_t refreshRate = 0;
  void* pixels = nullptr;
  ColorKey srcColorKey;
  PixelFormat pixelFormat;
  uint32_t caps = 0;
  uint32_t caps2 = 0;
};

// Lock flags.
constexpr uint32_t kLockWait = 0x1;
constexpr uint32_t kLockReadOnly = 0x10;
constexpr uint32_t kLockWriteOnly = 0x20;
constexpr uint32_t kLockNoSysLock = 0x800;

// Blit flags (Blt) and their effects record.
constexpr uint32_t kBltAsync = 0x200;
constexpr uint32_t kBltColorFill = 0x400;
constexpr uint32_t kBltDDFx = 0x800;
constexpr uint32_t kBltKeySrc = 0x8000;           // the source surface's own key
constexpr uint32_t kBltKeySrcOverride = 0x10000;  // the key in BltFx
constexpr uint32_t kBltWait = 0x1000000;
struct BltFx {
  uint32_t fillColor = 0;  // a pixel in the destination's format
  ColorKey srcColorKey;
};
// BltFast flags.
constexpr uint32_t kBltFastNoColorKey = 0x0;
constexpr uint32_t kBltFastSrcColorKey = 0x1;
constexpr uint32_t kBltFastWait = 0x10;
// Colour-key kinds of SetColorKey.
constexpr uint32_t kColorKeySrcBlt = 0x8;

// Gamma ramp: 256 entries for each of red, green and blue, 0..65535.
struct GammaRamp {
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};
constexpr uint32_t kGammaCalibrate = 0x1;

// ---------------------------------------------------------------------------
// Display capabilities (DirectDraw's bits; only those the game reads).
constexpr uint32_t kDisplayCaps3D = 0x1;
constexpr uint32_t kDisplayCapsBltFourCC = 0x100;
constexpr uint32_t kDisplayCapsOverlay = 0x800;
constexpr uint32_t kDisplayCapsOverlayFourCC = 0x2000;
constexpr uint32_t kDisplayCapsOverlayStretch = 0x4000000;
constexpr uint32_t kDisplayCaps2PrimaryGamma = 0x20000;
constexpr uint32_t kDisplayCaps2NonLocalVidMem = 0x80000;
constexpr uint32_t kDisplayCaps2CanCalibrateGamma = 0x100000;
struct DisplayCaps {
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  uint32_t surfaceCaps = 0;  // kCaps* bits the display can make (kCapsMipMap among them)
  uint32_t vidMemTotal = 0;
  uint32_t vidMemFree = 0;
};

// The texture memory the OpenGL display reports, total and free: drivers share
// memory with the system, so this is a fixed budget the game plans its texture
// cache by (a tenth of it), not a measurement.
constexpr uint32_t kTextureMemoryBytes = 256u * 1024u * 1024u;

// Cooperative-level flags.
constexpr uint32_t kCoopFullscreen = 0x1;
constexpr uint32_t kCoopNormal = 0x8;
constexpr uint32_t kCoopExclusive = 0x10;
constexpr uint32_t kCoopMultithreaded = 0x400;
constexpr uint32_t kCoopFpuSetup = 0x800;

// Flip flags.
constexpr uint32_t kFlipWait = 0x1;

// ---------------------------------------------------------------------------
// Device numbers (Direct3D 7's values).
// Vertex formats.
constexpr uint32_t kFvfXyzRhw = 0x4;
constexpr uint32_t kFvfDiffuse = 0x40;
constexpr uint32_t kFvfSpecular = 0x80;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kFvfTLVertex = 0x1C4;  // x, y, z, rhw, diffuse, specular, u, v: 32 bytes
constexpr uint32_t kFvfTLLine = 0xC4;     // x, y, z, rhw, diffuse, specular: 24 bytes

// Primitive types.
constexpr uint32_t kPrimPointList = 1;
constexpr uint32_t kPrimLineList = 2;
constexpr uint32_t kPrimLineStrip = 3;
constexpr uint32_t kPrimTriangleList = 4;
constexpr uint32_t kPrimTriangleStrip = 5;
constexpr uint32_t kPrimTriangleFan = 6;

// Clear flags.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// Render states.
constexpr uint32_t kRsAntialias = 2;
constexpr uint32_t kRsTexturePerspective = 4;
constexpr uint32_t kRsZEnable = 7;
constexpr uint32_t kRsFillMode = 8;
constexpr uint32_t kRsShadeMode = 9;
constexpr uint32_t kRsZWriteEnable = 14;
constexpr uint32_t kRsAlphaTestEnable = 15;
constexpr uint32_t kRsLastPixel = 16;
constexpr uint32_t kRsSrcBlend = 19;
constexpr uint32_t kRsDestBlend = 20;
constexpr uint32_t kRsCullMode = 22;
constexpr uint32_t kRsZFunc = 23;
constexpr uint32_t kRsAlphaRef = 24;
constexpr uint32_t kRsAlphaFunc = 25;
constexpr uint32_t kRsDitherEnable = 26;
constexpr uint32_t kRsAlphaBlendEnable = 27;
constexpr uint32_t kRsFogEnable = 28;
constexpr uint32_t kRsSpecularEnable = 29;
constexpr uint32_t kRsFogColor = 34;
constexpr uint32_t kRsFogTableMode = 35;
constexpr uint32_t kRsFogStart = 36;
constexpr uint32_t kRsFogEnd = 37;
constexpr uint32_t kRsFogDensity = 38;
constexpr uint32_t kRsColorKeyEnable = 41;
constexpr uint32_t kRsZBias = 47;
constexpr uint32_t kRsStencilEnable = 52;
constexpr uint32_t kRsTextureFactor = 60;
constexpr uint32_t kRsClipping = 136;
constexpr uint32_t kRsLighting = 137;
constexpr uint32_t kRsExtents = 138;
constexpr uint32_t kRsAmbient = 139;
constexpr uint32_t kRsFogVertexMode = 140;
constexpr uint32_t kRsColorVertex = 141;
constexpr uint32_t kRenderStateCount = 256;  // states are numbered below this

// Render-state values.
constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4, kBlendSrcAlpha = 5,
                   kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8, kBlendDestColor = 9,
                   kBlendInvDestColor = 10;
constexpr uint32_t kCmpNever = 1, kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5, kCmpNotEqual = 6,
                   kCmpGreaterEqual = 7, kCmpAlways = 8;
constexpr uint32_t kCullNone = 1, kCullCW = 2, kCullCCW = 3;
constexpr uint32_t kShadeFlat = 1, kShadeGouraud = 2;
constexpr uint32_t kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3;
constexpr uint32_t kFogNone = 0, kFogExp = 1, kFogExp2 = 2, kFogLinear = 3;
constexpr uint32_t kAntialiasNone = 0, kAntialiasSortDependent = 1, kAntialiasSortIndependent = 2;

// Texture stages and their states.
constexpr uint32_t kMaxTextureStages = 8;
constexpr uint32_t kTssColorOp = 1;
constexpr uint32_t kTssColorArg1 = 2;
constexpr uint32_t kTssColorArg2 = 3;
constexpr uint32_t kTssAlphaOp = 4;
constexpr uint32_t kTssAlphaArg1 = 5;
constexpr uint32_t kTssAlphaArg2 = 6;
constexpr uint32_t kTssTexCoordIndex = 11;
constexpr uint32_t kTssAddress = 12;
constexpr uint32_t kTssAddressU = 13;
constexpr uint32_t kTssAddressV = 14;
constexpr uint32_t kTssMagFilter = 16;
constexpr uint32_t kTssMinFilter = 17;
constexpr uint32_t kTssMipFilter = 18;
constexpr uint32_t kTssTextureTransformFlags = 24;
constexpr uint32_t kStageStateCount = 32;  // stage states are numbered below this

// Stage operations.
constexpr uint32_t kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4, kTopModulate2x = 5,
                   kTopModulate4x = 6, kTopAdd = 7, kTopAddSigned = 8, kTopSubtract = 10, kTopBlendDiffuseAlpha = 12,
                   kTopBlendTextureAlpha = 13, kTopBlendCurrentAlpha = 16, kTopBumpEnvMap = 22,
                   kTopBumpEnvMapLuminance = 23;
// The capability bit of a stage operation in DeviceCaps::textureOpCaps.
constexpr uint32_t TextureOpCap(uint32_t op) { return op >= 1 && op <= 32 ? 1u << (op - 1) : 0; }
// Stage arguments.
constexpr uint32_t kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4;
constexpr uint32_t kTaSelectMask = 0xF, kTaComplement = 0x10, kTaAlphaReplicate = 0x20;
// Filters (magnification: point 1, linear 2; minification the same; mip: none 1, point 2, linear 3).
constexpr uint32_t kTexfPoint = 1, kTexfLinear = 2;
constexpr uint32_t kTexfMipNone = 1, kTexfMipPoint = 2, kTexfMipLinear = 3;
constexpr uint32_t kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3;
constexpr uint32_t kTtffDisable = 0, kTtffCount2 = 2;

// Transform kinds.
constexpr uint32_t kTransformWorld = 1, kTransformView = 2, kTransformProjection = 3;

// Render depths (DeviceCaps::renderBitDepths, zBufferBitDepths).
constexpr uint32_t kDepthBits16 = 0x400, kDepthBits24 = 0x200, kDepthBits32 = 0x100;

// Device capability bits.
constexpr uint32_t kDevCapsHwRasterization = 0x80000;
constexpr uint32_t kDevCapsHwTransformAndLight = 0x10000;
constexpr uint32_t kRasterCapsZBias = 0x4000;
constexpr uint32_t kRasterCapsAntialiasSortIndependent = 0x800;
constexpr uint32_t kRasterCapsFogVertex = 0x80;

// Texture capability bits.
constexpr uint32_t kTexCapsPerspective = 0x1;
constexpr uint32_t kTexCapsAlpha = 0x4;

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

struct DeviceCaps {
  uint32_t devCaps = 0;
  uint32_t rasterCaps = 0;
  uint32_t textureCaps = 0;
  uint32_t renderBitDepths = 0;   // kDepthBits*
  uint32_t zBufferBitDepths = 0;  // kDepthBits*
  uint32_t textureOpCaps = 0;     // TextureOpCap bits
  uint32_t maxTextureWidth = 0;
  uint32_t maxTextureHeight = 0;
  uint32_t maxTextureBlendStages = 0;
  uint32_t maxSimultaneousTextures = 0;
  uint32_t fvfCaps = 0;  // low 16 bits: texture coordinate sets
};

struct DriverInfo {
  bool hasGuid = false;  // false: the primary display driver (no GUID)
  Guid guid{};
  std::string name;
  std::string description;
};

struct DeviceInfo {
  Guid guid{};
  std::string name;
  std::string description;
  DeviceCaps caps;
};

// The identity of the one device the OpenGL display offers: a hardware
// rasteriser without hardware transform and lighting.
extern const Guid kHardwareDeviceGuid;

// ---------------------------------------------------------------------------
// Interfaces

class ISurface {
 public:
  virtual ~ISurface() = default;
  virtual DxResult GetSurfaceDesc(SurfaceDesc* out) = 0;
  virtual DxResult GetPixelFormat(PixelFormat* out) = 0;
  // Locks `rect` (none: the whole surface); `out` gets pointer, pitch and
  // format. A surface locks once at a time (kDxSurfaceBusy). The back buffer
  // is read back top row first; a lock without kLockReadOnly puts the pixels
  // back at Unlock. A texture level locks write-only: its pixels reach the
  // device when the device loads the texture from a surface.
  virtual DxResult Lock(const Rect* rect, SurfaceDesc* out, uint32_t flags) = 0;
  virtual DxResult Unlock(const Rect* rect) = 0;
  // Copies `src` (at `srcRect`, none: all of it) into `dstRect` (none: all of
  // this surface), stretching by point sampling when the sizes differ and
  // clipping to both surfaces; kBltColorFill fills `dstRect` with
  // fx->fillColor instead; kBltKeySrc / kBltKeySrcOverride leave destination
  // pixels where the source pixel lies within the key range.
  virtual DxResult Blt(const Rect* dstRect, ISurface* src, const Rect* srcRect, uint32_t flags, const BltFx* fx) = 0;
  virtual DxResult BltFast(uint32_t x, uint32_t y, ISurface* src, const Rect* srcRect, uint32_t flags) = 0;
  // On the primary surface: shows the back buffer.
  virtual DxResult Flip(ISurface* target, uint32_t flags) = 0;
  // The surface attached with these capability bits: the back buffer of the
  // primary, the next mip level of a texture, the z-buffer of a back buffer.
  virtual DxResult GetAttachedSurface(uint32_t caps, std::shared_ptr<ISurface>* out) = 0;
  virtual DxResult AddAttachedSurface(const std::shared_ptr<ISurface>& surface) = 0;
  virtual DxResult SetColorKey(uint32_t kind, const ColorKey* key) = 0;
  virtual DxResult GetColorKey(uint32_t kind, ColorKey* out) = 0;
  // Gamma control: the primary surface only (kDxUnsupported elsewhere).
  virtual DxResult SetGammaRamp(uint32_t flags, const GammaRamp& ramp) = 0;
  virtual DxResult GetGammaRamp(GammaRamp* out) = 0;
  virtual DxResult IsLost() = 0;
  virtual DxResult Restore() = 0;
  virtual DxResult SetPriority(uint32_t priority) = 0;
};

class IDevice {
 public:
  virtual ~IDevice() = default;
  virtual DxResult GetCaps(DeviceCaps* out) = 0;
  virtual DxResult EnumTextureFormats(std::vector<PixelFormat>* out) = 0;
  virtual DxResult SetRenderTarget(const std::shared_ptr<ISurface>& target) = 0;
  virtual DxResult SetViewport(const Viewport& viewport) = 0;
  virtual DxResult GetViewport(Viewport* out) = 0;
  virtual DxResult Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;
  // A second BeginScene answers kDxSceneAlreadyBegun; EndScene outside a scene kDxNotInScene.
  virtual DxResult BeginScene() = 0;
  virtual DxResult EndScene() = 0;
  // Every value set is kept and read back as set.
  virtual DxResult SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual DxResult GetRenderState(uint32_t state, uint32_t* out) = 0;
  virtual DxResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
  virtual DxResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* out) = 0;
  virtual DxResult SetTexture(uint32_t stage, const std::shared_ptr<ISurface>& texture) = 0;
  virtual DxResult GetTexture(uint32_t stage, std::shared_ptr<ISurface>* out) = 0;
  virtual DxResult SetTransform(uint32_t kind, const float matrix[16]) = 0;
  virtual DxResult GetTransform(uint32_t kind, float matrix[16]) = 0;
  // State blocks record the render and stage states set (and textures bound)
  // between Begin and End; applying one sets them again.
  virtual DxResult BeginStateBlock() = 0;
  virtual DxResult EndStateBlock(uint32_t* handle) = 0;
  virtual DxResult ApplyStateBlock(uint32_t handle) = 0;
  virtual DxResult CaptureStateBlock(uint32_t handle) = 0;
  virtual DxResult DeleteStateBlock(uint32_t handle) = 0;
  // `vertices` are raw bytes of format kFvfTLVertex or kFvfTLLine.
  virtual DxResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                 uint32_t flags) = 0;
  virtual DxResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                        const uint16_t* indices, uint32_t indexCount, uint32_t flags) = 0;
  // Copies every level of `src` into the texture `dst` (same size and format)
  // and makes them the pixels the device samples.
  virtual DxResult LoadTexture(ISurface* dst, ISurface* src) = 0;
};

class IDisplay {
 public:
  virtual ~IDisplay() = default;
  virtual DxResult GetCaps(DisplayCaps* hardware, DisplayCaps* emulation) = 0;
  // One entry per display mode (width, height, refresh rate, pixel format).
  virtual DxResult EnumDisplayModes(std::vector<SurfaceDesc>* out) = 0;
  virtual DxResult SetCooperativeLevel(CWindow* window, uint32_t flags) = 0;
  virtual DxResult SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refreshRate) = 0;
  virtual DxResult RestoreDisplayMode() = 0;
  // Around a system dialog: a display in full screen leaves it so that the
  // dialog is seen over the desktop, and returns to it after. Both do
  // nothing for a display in a window.
  virtual DxResult FlipToGDISurface() = 0;
  virtual DxResult ReturnFromGDISurface() = 0;
  // kCapsPrimarySurface (with kDescBackBufferCount and kCapsFlip: a chain whose
  // back buffer is attached), kCapsOffscreenPlain, kCapsTexture (with
  // kCapsMipMap and kDescMipMapCount) or kCapsZBuffer (with a z pixel format).
  virtual DxResult CreateSurface(const SurfaceDesc& desc, std::shared_ptr<ISurface>* out) = 0;
  // Free and total memory of a kind (kCapsVideoMemory, kCapsTexture, kCapsNonLocalVidMem).
  virtual DxResult GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) = 0;
  virtual DxResult RestoreAllSurfaces() = 0;
  virtual DxResult WaitForVerticalBlank(uint32_t flags) = 0;
  // Direct3D: the devices, their z-buffer formats, and a device on a surface.
  virtual DxResult EnumDevices(std::vector<DeviceInfo>* out) = 0;
  virtual DxResult EnumZBufferFormats(const Guid& device, std::vector<PixelFormat>* out) = 0;
  virtual DxResult CreateDevice(const Guid& device, const std::shared_ptr<ISurface>& target,
                                std::shared_ptr<IDevice>* out) = 0;
  // The front buffer is kept as the last presented frame once asked for
  // (read back at each present); blits onto it from any thread change that
  // copy under the render lock and mark it, and ShowFrontBuffer (main thread)
  // puts a marked copy on the window.
  virtual void KeepFrontBuffer(bool keep) = 0;
  virtual void ShowFrontBuffer() = 0;
};

// The source of displays: the OpenGL one unless a test installed another.
class IDisplaySystem {
 public:
  virtual ~IDisplaySystem() = default;
  virtual DxResult EnumDrivers(std::vector<DriverInfo>* out) = 0;
  // `driver` none: the primary display driver.
  virtual DxResult CreateDisplay(const Guid* driver, std::shared_ptr<IDisplay>* out) = 0;
};

// The installed display system (the OpenGL one by default).
IDisplaySystem& GetDisplaySystem();
// Installs `system` (not owned; none restores the OpenGL one).
void SetDisplaySystem(IDisplaySystem* system);
IDisplaySystem& GetGLDisplaySystem();

// Options of the OpenGL display, read when a display is created.
struct GLDisplayOptions {
  // Hides the compressed texture formats even when the driver offers them.
  bool hideCompressedTextures = false;
  // The depth of the desktop, which a windowed primary surface takes (16 or 32).
  uint32_t desktopBits = 32;
  // Keeps a copy of each frame shown on the window (see GetLastPresentedFrame).
  bool capturePresented = false;
  // Spares the frame work that changes no pixel of it: blits from
  // processor-side surfaces onto a back buffer are drawn by the rasteriser
  // from a copy of the source kept there (sent again only when the source
  // changed), not copied through a read-back of the back buffer, which waits
  // for every draw before it; an identity gamma ramp is not looked up at
  // present; callers read it to spare work of their own that changes no
  // pixel. Off, the frame takes the long way to the same picture.
  bool leanFrame = true;
  // Times the parts of each frame for the frame benchmark (DisplayTraffic):
  // the main thread's waits in read-backs, and the present pass, which it
  // waits for to time it. The waits themselves cost time.
  bool timeFrameParts = false;
};
void SetGLDisplayOptions(const GLDisplayOptions& options);
GLDisplayOptions GetGLDisplayOptions();
// What the OpenGL display moved between the processor and the rasteriser
// since the start, for the frame benchmark: texture uploads, read-backs of
// the back buffer (each waits for the draws before it) and writes into it.
struct DisplayTraffic {
  uint64_t uploads = 0, uploadBytes = 0;
  uint64_t readBacks = 0, readBackPixels = 0;
  uint64_t writeBacks = 0, writeBackPixels = 0;
  // With timeFrameParts: milliseconds the main thread spent reading back
  // (waiting for the rasteriser, then copying; the frame's end is waited for
  // here too), of them the copies of presented frames kept for the cursor
  // thread, and the present passes.
  double readBackMs = 0, frontCopyMs = 0, presentPassMs = 0;

  // What moved between `before` and this.
  DisplayTraffic Since(const DisplayTraffic& before) const {
    return {uploads - before.uploads,
            uploadBytes - before.uploadBytes,
            readBacks - before.readBacks,
            readBackPixels - before.readBackPixels,
            writeBacks - before.writeBacks,
            writeBackPixels - before.writeBackPixels,
            readBackMs - before.readBackMs,
            frontCopyMs - before.frontCopyMs,
            presentPassMs - before.presentPassMs};
  }
};
DisplayTraffic GetDisplayTraffic();
// The last frame the OpenGL display put on the window, as 0xAARRGGBB pixels
// top row first, after the gamma ramp; false when none was captured.
bool GetLastPresentedFrame(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height);
// Main thread: puts front buffers changed by blits on their windows. The
// window pump calls it.
void ShowChangedFrontBuffers();

// The process's one render lock (recursive): held around every surface
// lock-to-unlock, blit, clear, scene and draw. The game's g_RenderLock names it.
RecursiveMutex& RenderLock();

}  // namespace plat
