/*
 * Builds pixel-format records and holds the process-wide display state: the render lock, the
 * installed display system and the OpenGL options. The system and the options are plain globals,
 * read and written without taking that lock.
 */
#include "platform/Display.h"

#include <cstring>

namespace plat {

const Guid kHardwareDeviceGuid = {
    {0x54, 0x45, 0x53, 0x53, 0x41, 0x52, 0x59, 0x4E, 0x2D, 0x48, 0x41, 0x4C, 0x2D, 0x47, 0x4C, 0x33}};

bool operator==(const Guid& a, const Guid& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

PixelFormat MakeRGBFormat(uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  PixelFormat format;
  format.flags = kPfRGB | (a != 0 ? kPfAlphaPixels : 0);
  format.bitCount = bitCount;
  format.rMask = r;
  format.gMask = g;
  format.bMask = b;
  format.aMask = a;
  return format;
}

PixelFormat MakeFourCCFormat(uint32_t fourCC) {
  PixelFormat format;
  format.flags = kPfFourCC;
  format.fourCC = fourCC;
  return format;
}

PixelFormat MakeZFormat(uint32_t zBits, uint32_t stencilBits) {
  PixelFormat format;
  format.flags = kPfZBuffer | (stencilBits != 0 ? kPfStencil : 0);
  format.bitCount = zBits + stencilBits;
  format.rMask = stencilBits;
  // A shift by 32 would be undefined, so a 32-bit depth gets its full mask directly. Depth 24 with
  // stencil 8 gives 0x00FFFFFF here and 0xFF000000 below.
  format.gMask = zBits >= 32 ? 0xFFFFFFFFu : (1u << zBits) - 1u;
  format.bMask = stencilBits == 0 ? 0 : ((1u << stencilBits) - 1u) << zBits;
  return format;
}

RecursiveMutex& RenderLock() {
  // Built on the first call, so static initialisers elsewhere can use it already.
  static RecursiveMutex lock;
  return lock;
}

namespace {
IDisplaySystem* g_Installed = nullptr;
GLDisplayOptions g_GLOptions;
}  // namespace

// Looked up at each call, so an installed system must outlive its use.
IDisplaySystem& GetDisplaySystem() { return g_Installed != nullptr ? *g_Installed : GetGLDisplaySystem(); }
void SetDisplaySystem(IDisplaySystem* system) { g_Installed = system; }
void SetGLDisplayOptions(const GLDisplayOptions& options) { g_GLOptions = options; }
GLDisplayOptions GetGLDisplayOptions() { return g_GLOptions; }

}  // namespace plat
