// The OpenGL display: the context on the game window, surfaces kept as CPU
// pixels (the back buffer and the z-buffer live in OpenGL), blits, and the
// present pass that shows the back buffer through the gamma ramp.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/GLDisplayImpl.h"
#include "platform/Window.h"

namespace plat {

namespace gl {
// Each pointer starts null and stays so until LoadFunctions runs. The same TESSARYN_GL_FUNCTIONS
// list drives both the definitions and the loading, so an entry added to it gets its pointer and
// its look-up together.
#define TESSARYN_GL_DEFINE(type, name) type name = nullptr;
TESSARYN_GL_FUNCTIONS(TESSARYN_GL_DEFINE)
#undef TESSARYN_GL_DEFINE

bool LoadFunctions() {
  // A missing entry clears the flag but doesn't stop the loop, so one run reports every absent
  // name. A context must be current first, because SDL looks the addresses up through the driver
  // in use; ContextForWindow calls this right after making one.
  bool ok = true;
#define TESSARYN_GL_LOAD(type, name)                                    \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));          \
  if (name == nullptr) {                                                \
    std::fprintf(stderr, "OpenGL entry point %s is missing.\n", #name); \
    ok = false;                                                         \
  }
  TESSARYN_GL_FUNCTIONS(TESSARYN_GL_LOAD)
#undef TESSARYN_GL_LOAD
  return ok;
}
}  // namespace gl

using namespace gl;

namespace gldisplay {

namespace {

std::mutex g_ContextsLock;
// The map holds weak pointers so that it doesn't keep a context alive after the last display,
// surface or other owner lets go. An expired entry stays until ContextForWindow replaces it for
// the same window. Guarded by g_ContextsLock.
std::map<void*, std::weak_ptr<GLContext>> g_Contexts;
// Filled by DrawToWindow only while capturePresented is on: top row first, each pixel 0xAARRGGBB.
// Written and read under RenderLock, as are its two sizes and g_Traffic.
std::vector<uint32_t> g_LastPresented;
DisplayTraffic g_Traffic;
uint32_t g_LastPresentedWidth = 0, g_LastPresentedHeight = 0;
// Displays alive, for the window pump's showing of changed front buffers.
std::mutex g_DisplaysLock;
// Plain pointers that own nothing. The constructor adds and the destructor removes its entry under
// g_DisplaysLock, so a walk that holds the lock meets no display whose destructor has finished.
std::vector<CGLDisplay*> g_Displays;

// No vertex buffer is read: gl_VertexID 0 to 3 gives corners (0,0), (1,0), (0,1) and (1,1), which
// as a triangle strip cover the whole viewport. The blit program shares this shader and leaves vUV
// unused.
const char* const kPresentVertex = R"(#version 330 core
out vec2 vUV;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  // The back buffer keeps screen row 0 in framebuffer row 0; the window's row
  // 0 is at its bottom, so the one flip of the frame happens here.
  vUV = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Adding 0.5 before the cast brings a normalised channel back to its 8-bit value, which is then
// the column in the 256-wide ramp. Under an identity ramp, 200 fetches 200 * 257 = 51400, and
// 51400 >> 8 is 200 again.
const char* const kPresentFragment = R"(#version 330 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uFrame;
uniform usampler2D uRamp;
void main() {
  vec3 c = texture(uFrame, vUV).rgb;
  ivec3 i = ivec3(c * 255.0 + 0.5);
  // A ramp entry's high byte is the shown 8-bit value.
  fragColor = vec4(float(texelFetch(uRamp, ivec2(i.r, 0), 0).r >> 8) / 255.0,
                   float(texelFetch(uRamp, ivec2(i.g, 0), 0).g >> 8) / 255.0,
                   float(texelFetch(uRamp, ivec2(i.b, 0), 0).b >> 8) / 255.0, 1.0);
}
)";

// The present under an identity ramp: the frame as it is.
const char* const kPresentPlainFragment = R"(#version 330 core
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uFrame;
void main() { fragColor = vec4(texture(uFrame, vUV).rgb, 1.0); }
)";

// A blit from a 32-bit surface: each target pixel takes the source pixel the
// processor's copy would (point sampling from pixel centres, integer maths),
// the raw bits compared with the colour key.
const char* const kBlitFragment = R"(#version 330 core
out vec4 fragColor;
uniform usampler2D uPixels;
uniform ivec4 uTarget;  // the blit's destination: left, top, width, height
uniform ivec4 uSource;  // its source rectangle: left, top, width, height
uniform uvec2 uKey;     // low, high
uniform int uKeyed;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy) - uTarget.xy;
  ivec2 from = uSource.xy + ((2 * at + 1) * uSource.zw) / (2 * uTarget.zw);
  uint p = texelFetch(uPixels, from, 0).r;
  if (uKeyed != 0 && p >= uKey.x && p <= uKey.y) discard;
  fragColor = vec4(uvec4(p >> 16, p >> 8, p, p >> 24) & 255u) / 255.0;
}
)";

// Keeps the driver modules the context loaded for the whole run (see the
// window's pinning of the driver): unloaded at exit, their memory shows as
// leaks that cannot be attributed.
void PinDriverModules() {
  // RTLD_NOLOAD opens a module only if it is already in memory, and RTLD_NODELETE then keeps it
  // mapped whatever is closed later. This has to run after the context is made, since creating it
  // is what brings the driver modules in.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        if (name != nullptr && (std::strstr(name, "_dri.so") || std::strstr(name, "libLLVM") ||
                                std::strstr(name, "libgallium") || std::strstr(name, "libglapi")))
          dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero tells dl_iterate_phdr to go on to the next module; any other value would end the
        // walk.
        return 0;
      },
      nullptr);
}

GammaRamp IdentityRamp() {
  GammaRamp ramp;
  // Multiplying by 257 puts the same value in both bytes, so the range is filled exactly: 0 stays
  // 0, 128 becomes 0x8080 and 255 becomes 65535. The high byte, which the present shader shows,
  // equals the index.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(i * 257);
  return ramp;
}
// DrawToWindow compares the primary's ramp with this byte for byte to learn whether the ramp
// look-ups can be skipped.
const GammaRamp kIdentityRamp = IdentityRamp();

// Right and bottom edges are exclusive, so rectangles that only touch, such as columns 0 to 10 and
// 10 to 20, don't intersect. The result is written even when it is empty, and may then have left
// beyond right; use it only after a true return.
bool IntersectRect(const Rect& a, const Rect& b, Rect* out) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// Pixels are read through memcpy because a row may start at an address not aligned for the wider
// type. Three-byte pixels are put together lowest byte first. Any count other than 1, 2 or 3 is
// read as four bytes, so the pixel must have them.
uint32_t ReadPixel(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The counterpart of ReadPixel with the same byte order. Bits of the value above the pixel's size
// are dropped.
void WritePixel(uint8_t* p, uint32_t bytes, uint32_t v) {
  switch (bytes) {
    case 1: p[0] = uint8_t(v); break;
    case 2: {
      uint16_t s = uint16_t(v);
      std::memcpy(p, &s, 2);
      break;
    }
    case 3:
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v >> 16);
      break;
    default: std::memcpy(p, &v, 4); break;
  }
}

// Adds the time from its making to its end to `total`, when there is one.
class CPartTimer {
 public:
  explicit CPartTimer(double* total) : m_Total(total), m_Start(std::chrono::steady_clock::now()) {}
  ~CPartTimer() {
    if (m_Total)
      *m_Total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_Start).count();
  }
  // A copy would add the same stretch of time to the total a second time when it is destroyed.
  CPartTimer(const CPartTimer&) = delete;
  CPartTimer& operator=(const CPartTimer&) = delete;

 private:
  double* m_Total;
  std::chrono::steady_clock::time_point m_Start;
};

// With part timing off this gives null, which makes a CPartTimer leave every total alone.
double* PartTotal(double* total) { return GetGLDisplayOptions().timeFrameParts ? total : nullptr; }

// A view of pixels being blitted: CPU memory of one surface or a read-back copy.
struct PixelView {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  Rect origin{};  // the surface rectangle the view starts at
};

// Goes by the bit count alone and matches the storage CreateGLObjects picks: 32 bits travel as
// 0xAARRGGBB integers, 16 bits as 5-6-5. On false the outputs are left unset, and ReadBack and
// WriteBack then do nothing.
bool ReadBackFormat(const PixelFormat& format, GLenum* layout, GLenum* type) {
  if (format.bitCount == 32) {
    *layout = GL_BGRA;
    *type = GL_UNSIGNED_INT_8_8_8_8_REV;
    return true;
  }
  if (format.bitCount == 16) {
    *layout = GL_RGB;
    *type = GL_UNSIGNED_SHORT_5_6_5;
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Context

GLContext::~GLContext() {
  // A GLContext that never received an SDL context has nothing to release.
  if (context == nullptr) return;
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  // OpenGL names belong to the current context. Deleting them while another context is current
  // would hit that one's objects, so they are deleted by hand only here; otherwise they go when
  // the context itself is deleted below.
  if (current == context && OnOwnerThread()) {
    if (presentProgram) glDeleteProgram(presentProgram);
    if (presentVao) glDeleteVertexArrays(1, &presentVao);
    if (rampTexture) glDeleteTextures(1, &rampTexture);
    if (frontTexture) glDeleteTextures(1, &frontTexture);
    if (blitProgram) glDeleteProgram(blitProgram);
    if (presentPlainProgram) glDeleteProgram(presentPlainProgram);
    // The context is released from the thread before it is deleted, so the thread isn't left with
    // a dead one as its current context.
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), nullptr);
  }
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// Remembers the bound framebuffer to save repeated binds. It works only if framebuffer binds go
// through here: a direct glBindFramebuffer would leave the remembered name stale, and the next
// call could skip a bind that is needed.
void GLContext::BindFramebuffer(GLuint fbo) {
  if (boundFramebuffer == fbo) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  boundFramebuffer = fbo;
}

// Gives the window's live context, or makes one and sets up the present pass on it. The calling
// thread becomes the owner, the one allowed to touch OpenGL objects. Null means failure, with the
// reason on stderr in most cases. The lock is held throughout, so two callers can't make two
// contexts for one window.
std::shared_ptr<GLContext> ContextForWindow(void* sdlWindow) {
  std::lock_guard<std::mutex> guard(g_ContextsLock);
  auto found = g_Contexts.find(sdlWindow);
  if (found != g_Contexts.end()) {
    // An entry whose context has died fails to lock, and a fresh context is made below and stored
    // over it.
    if (auto live = found->second.lock()) return live;
  }
  SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
    std::fprintf(stderr, "The game window was not made for OpenGL.\n");
    return nullptr;
  }
  // SDL reads these attributes when the context is created, so they must be set before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // SDL also makes the new context current on this thread, which the function look-up and all the
  // OpenGL calls below depend on.
  SDL_GLContext made = SDL_GL_CreateContext(window);
  if (made == nullptr) {
    std::fprintf(stderr, "Can't create an OpenGL 3.3 context: %s\n", SDL_GetError());
    return nullptr;
  }
  PinDriverModules();
  // From here on the shared pointer owns the SDL context, so an early return deletes it through
  // the GLContext destructor.
  auto context = std::make_shared<GLContext>();
  context->window = window;
  context->context = made;
  context->owner = std::this_thread::get_id();
  if (!LoadFunctions()) return nullptr;
  // Swaps wait for the display's refresh where the driver grants it; the
  // offscreen driver has no display to wait for.
  const char* driverName = SDL_GetCurrentVideoDriver();
  const bool offscreen = driverName != nullptr && std::strcmp(driverName, "offscreen") == 0;
  // A nonzero return means the driver refused to wait for the refresh; swaps then go out at once.
  if (offscreen || SDL_GL_SetSwapInterval(1) != 0) SDL_GL_SetSwapInterval(0);
  SDL_DisplayMode mode;
  const int displayIndex = SDL_GetWindowDisplayIndex(window);
  // The period is rounded up so that a wait covers at least one refresh: at 60 Hz, (1000 + 59) /
  // 60 = 17 ms. SDL gives a rate of 0 when it doesn't know it, and refreshMs then keeps its
  // initial value.
  if (displayIndex >= 0 && SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0 && mode.refresh_rate > 0)
    context->refreshMs = uint32_t((1000 + mode.refresh_rate - 1) / mode.refresh_rate);
  context->s3tc = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") == SDL_TRUE;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // Whatever the driver reports, the limit lies between 256 and 4096; a driver with 16384 still
  // gives 4096. CreateSurface refuses larger textures.
  context->maxTextureSize = std::clamp(maxSize, 256, 4096);
  // Rows here are packed without padding. With OpenGL's default alignment of 4, a 16-bit row of 3
  // pixels would be taken as 8 bytes long instead of 6, and each following row would be read or
  // written shifted.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Flat-shaded values come from a triangle's first vertex; OpenGL's own default is the last.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);

  // The count passed with this array is 0, so its entry is never read.
  static const char* const kNoAttributes[] = {"unused"};
  context->presentProgram = CompileProgram(kPresentVertex, kPresentFragment, kNoAttributes, 0);
  if (context->presentProgram == 0) return nullptr;
  // glUniform1i writes to the program in use, hence the glUseProgram before it. The units stay
  // with the program: DrawToWindow puts the frame on unit 0 and the ramp on unit 1 to match.
  glUseProgram(context->presentProgram);
  glUniform1i(glGetUniformLocation(context->presentProgram, "uFrame"), 0);
  glUniform1i(glGetUniformLocation(context->presentProgram, "uRamp"), 1);
  context->presentPlainProgram = CompileProgram(kPresentVertex, kPresentPlainFragment, kNoAttributes, 0);
  if (context->presentPlainProgram == 0) return nullptr;
  glUseProgram(context->presentPlainProgram);
  glUniform1i(glGetUniformLocation(context->presentPlainProgram, "uFrame"), 0);
  glUseProgram(0);
  // A core profile refuses to draw without a vertex array bound, even when the shader reads no
  // attributes. The blits use this empty one too.
  glGenVertexArrays(1, &context->presentVao);
  glGenTextures(1, &context->rampTexture);
  glBindTexture(GL_TEXTURE_2D, context->rampTexture);
  // Integer textures can't be filtered, and the default minifying filter expects mipmaps; with
  // either the ramp texture would be incomplete and its fetches undefined.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Starting from an identity ramp lets frames be presented before any SetGammaRamp. DrawToWindow
  // replaces these texels once a ramp has been set.
  GammaRamp identity = IdentityRamp();
  std::vector<uint16_t> texels(256 * 3);
  for (int i = 0; i < 256; ++i) {
    texels[i * 3] = identity.red[i];
    texels[i * 3 + 1] = identity.green[i];
    texels[i * 3 + 2] = identity.blue[i];
  }
  // The integer format keeps the 16-bit entries as they are, so the shader can shift out the high
  // byte. A normalised format would hand it fractions.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16UI, 256, 1, 0, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Stored last, so a setup that failed part way leaves no entry behind.
  g_Contexts[sdlWindow] = context;
  return context;
}

// Compiles and links a program that the caller then owns. Returns 0 on any failure, after printing
// the log and releasing what was made. Attribute i of the list is bound to location i. Needs a
// current context with its functions loaded.
GLuint CompileProgram(const char* vertex, const char* fragment, const char* const* attributes, int count) {
  auto compile = [](GLenum kind, const char* source) -> GLuint {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetShaderInfoLog(shader, sizeof log, nullptr, log);
      std::fprintf(stderr, "Shader compile failed: %s\n%s\n", log, source);
      glDeleteShader(shader);
      return 0;
    }
    return shader;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  // Both shaders are compiled before the check, so errors in both show up in one run, and the one
  // that did compile is released.
  if (vs == 0 || fs == 0) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // A location bound by name takes effect only at the next link, so this must come before
  // glLinkProgram.
  for (int i = 0; i < count; ++i) glBindAttribLocation(program, GLuint(i), attributes[i]);
  glLinkProgram(program);
  // An attached shader is only marked here and goes away with the program, so the program is all
  // there is to delete later.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "Shader link failed: %s\n", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// ---------------------------------------------------------------------------
// Formats

bool Channels::Init(const PixelFormat& format) {
  // Works out shift and width of each channel, in the order alpha, red, green, blue. For 5-6-5,
  // green's mask 0x07E0 gives shift 5 and 6 bits. Refuses formats that aren't plain RGB, pixels
  // that aren't 1 to 4 whole bytes, and channels wider than 8 bits. After a false return the
  // members may be half filled.
  if ((format.flags & kPfRGB) == 0 || format.bitCount == 0 || format.bitCount > 32 || format.bitCount % 8 != 0)
    return false;
  // An alpha mask counts only when the format's flag says that it has alpha; otherwise those bits
  // are ignored.
  const uint32_t masks[4] = {(format.flags & kPfAlphaPixels) ? format.aMask : 0u, format.rMask, format.gMask,
                             format.bMask};
  for (int c = 0; c < 4; ++c) {
    mask[c] = masks[c];
    shift[c] = 0;
    bits[c] = 0;
    // This must come before the shift loop, which would never end on a zero mask.
    if (masks[c] == 0) continue;
    uint32_t m = masks[c];
    while ((m & 1u) == 0) {
      m >>= 1;
      ++shift[c];
    }
    while (m & 1u) {
      m >>= 1;
      ++bits[c];
    }
    if (bits[c] > 8) return false;
  }
  bytes = format.bitCount / 8;
  return true;
}

// Turns a raw pixel into 0xAARRGGBB, the common form between two formats. A format without alpha
// gives 255, fully opaque; a missing colour channel gives 0.
uint32_t Channels::Unpack(uint32_t pixel) const {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    uint32_t v;
    if (bits[c] == 0) {
      v = c == 0 ? 255u : 0u;
    } else {
      v = (pixel & mask[c]) >> shift[c];
      // Widen by repeating the top bits, so that full scale stays full scale.
      uint32_t wide = v << (8 - bits[c]);
      // Each pass copies the filled top bits further down until 8 are there. Five bits of 31 give
      // 0xF8, then 0xF8 | 0x07 = 0xFF; 16 gives 0x80 | 0x04 = 0x84. A single set bit needs seven
      // passes to reach 0xFF.
      for (uint32_t have = bits[c]; have < 8; have += bits[c]) wide |= wide >> bits[c];
      v = wide & 0xFFu;
    }
    out |= v << (24 - 8 * c);
  }
  return out;
}

// The reverse of Unpack: each channel keeps its top bits and the rest is cut off without rounding.
// 0xFFFF8040 in 5-6-5 becomes 31, 32 and 8, together 0xFC08. Channels the format lacks are
// dropped.
uint32_t Channels::Pack(uint32_t argb) const {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    if (bits[c] == 0) continue;
    uint32_t v = (argb >> (24 - 8 * c)) & 0xFFu;
    out |= ((v >> (8 - bits[c])) << shift[c]) & mask[c];
  }
  return out;
}

bool IsCompressed(const PixelFormat& format) { return (format.flags & kPfFourCC) != 0; }

// Compressed formats match by their code alone, others by bit count and masks. An alpha mask
// without its flag counts as none, so two 32-bit formats that differ only in having alpha are
// different, and a blit between them converts each pixel.
bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
  if (IsCompressed(a) || IsCompressed(b)) return IsCompressed(a) && IsCompressed(b) && a.fourCC == b.fourCC;
  uint32_t aa = (a.flags & kPfAlphaPixels) ? a.aMask : 0, ba = (b.flags & kPfAlphaPixels) ? b.aMask : 0;
  return a.bitCount == b.bitCount && a.rMask == b.rMask && a.gMask == b.gMask && a.bMask == b.bMask && aa == ba;
}

// Bytes per stored row. Compressed rows are rows of 4x4 blocks, 8 bytes each for DXT1 and 16
// otherwise, with a part block counted whole: a DXT1 level 5 wide has 2 blocks, 16 bytes. Other
// formats are packed without padding, as the unpack alignment of 1 expects.
uint32_t LevelPitch(const PixelFormat& format, uint32_t width) {
  if (IsCompressed(format)) return std::max(1u, (width + 3) / 4) * (format.fourCC == kFourCCDXT1 ? 8u : 16u);
  return width * (format.bitCount / 8);
}

// Counts rows of blocks for compressed formats, so LevelPitch times LevelRows is the storage a
// level needs. A level 1 or 2 pixels high still takes one row of blocks.
uint32_t LevelRows(const PixelFormat& format, uint32_t height) {
  return IsCompressed(format) ? std::max(1u, (height + 3) / 4) : height;
}

std::vector<PixelFormat> TextureFormats(const GLContext& context) {
  std::vector<PixelFormat> formats = {
      MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0), MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0),
      MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000), MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
      MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)};
  // Compressed formats are offered only if the driver has S3TC and the options don't hide them.
  // CreateSurface checks compressed textures against this same list.
  if (context.s3tc && !GetGLDisplayOptions().hideCompressedTextures) {
    formats.push_back(MakeFourCCFormat(kFourCCDXT1));
    formats.push_back(MakeFourCCFormat(kFourCCDXT3));
  }
  return formats;
}

// Finds the OpenGL formats that take the surface's pixels as they are, with no conversion on the
// processor. A false return means that there is none, which CreateSurface uses to refuse the
// texture. alphaOne says that the stored alpha bits mean nothing and sampling must return 1.
bool TextureUploadFormat(const PixelFormat& format, GLenum* internal, GLenum* layout, GLenum* type, bool* alphaOne) {
  *alphaOne = false;
  // Layout and type are 0 because glCompressedTexImage2D takes neither.
  if (IsCompressed(format)) {
    *layout = *type = 0;
    if (format.fourCC == kFourCCDXT1)
      *internal = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    else if (format.fourCC == kFourCCDXT3)
      *internal = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    else
      return false;
    return true;
  }
  uint32_t alpha = (format.flags & kPfAlphaPixels) ? format.aMask : 0;
  if (format.bitCount == 16 && format.rMask == 0xF800 && format.gMask == 0x07E0 && format.bMask == 0x1F) {
    *internal = GL_RGB565;
    *layout = GL_RGB;
    *type = GL_UNSIGNED_SHORT_5_6_5;
    return true;
  }
  // Both 5-5-5 variants share one layout with bit 15 as alpha. Where the format declares no alpha,
  // that bit may hold anything, so alphaOne hides it.
  if (format.bitCount == 16 && format.rMask == 0x7C00 && format.gMask == 0x03E0 && format.bMask == 0x1F &&
      (alpha == 0 || alpha == 0x8000)) {
    *internal = GL_RGB5_A1;
    *layout = GL_BGRA;
    *type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
    *alphaOne = alpha == 0;
    return true;
  }
  if (format.bitCount == 16 && format.rMask == 0x0F00 && format.gMask == 0xF0 && format.bMask == 0xF &&
      alpha == 0xF000) {
    *internal = GL_RGBA4;
    *layout = GL_BGRA;
    *type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
    return true;
  }
  if (format.bitCount == 32 && format.rMask == 0xFF0000 && format.gMask == 0xFF00 && format.bMask == 0xFF) {
    *internal = GL_RGBA8;
    *layout = GL_BGRA;
    *type = GL_UNSIGNED_INT_8_8_8_8_REV;
    *alphaOne = alpha == 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Surfaces

CGLSurface::CGLSurface(std::shared_ptr<GLContext> context, CGLDisplay* display, Kind kind, uint32_t width,
                       uint32_t height, const PixelFormat& format, uint32_t caps, uint32_t caps2)
    : m_Context(std::move(context)),
      m_Display(display),
      m_Kind(kind),
      m_Width(width),
      m_Height(height),
      m_Format(format),
      m_Caps(caps),
      m_Caps2(caps2) {
  // A z-buffer has no colour channels, and blocks of a compressed format can't be taken apart
  // pixel by pixel, so neither gets a channel layout.
  if (kind != Kind::kZBuffer && !IsCompressed(format)) m_Channels.Init(format);
  if (kind == Kind::kZBuffer) return;
  m_Pitch = int32_t(LevelPitch(format, width));
  // A back buffer's pixels live in its OpenGL texture, so it has a pitch but an empty m_Pixels;
  // code that uses m_Pixels directly must rule that kind out first. The others start zeroed.
  if (kind != Kind::kBackBuffer) m_Pixels.assign(size_t(m_Pitch) * LevelRows(format, height), 0);
  if (kind == Kind::kPrimary) m_Ramp = IdentityRamp();
}

CGLSurface::~CGLSurface() {
  // Only the context's thread deletes OpenGL objects; elsewhere they go with the context.
  if (m_Context && m_Context->OnOwnerThread() && SDL_GL_GetCurrentContext() == m_Context->context) {
    if (m_Framebuffer) {
      // Unbinding through the context keeps its remembered name right. OpenGL may hand the deleted
      // name out again, and a stale match would then skip a bind.
      if (m_Context->boundFramebuffer == m_Framebuffer) m_Context->BindFramebuffer(0);
      glDeleteFramebuffers(1, &m_Framebuffer);
    }
    if (m_ColorTexture) glDeleteTextures(1, &m_ColorTexture);
    if (m_DepthBuffer) glDeleteRenderbuffers(1, &m_DepthBuffer);
    // All levels of a texture share one TextureShared, so only level 0 deletes the OpenGL texture;
    // the same test below keeps the byte count from being taken off once per level.
    if (m_Texture && m_Level == 0 && m_Texture->texture) glDeleteTextures(1, &m_Texture->texture);
    if (m_BlitTexture) glDeleteTextures(1, &m_BlitTexture);
  }
  // This is plain bookkeeping without OpenGL calls, so it happens on whichever thread drops the
  // surface.
  if (m_Texture && m_Level == 0 && m_Context) m_Context->textureBytes -= m_Texture->bytes;
}

// Makes the objects of the two kinds that live in OpenGL and must run on the context's thread. If
// it fails, the caller drops the surface and the destructor frees what had been made. Textures get
// their OpenGL object later, in UploadIfDirty.
bool CGLSurface::CreateGLObjects() {
  ++m_Context->epoch;
  if (m_Kind == Kind::kBackBuffer) {
    GLenum internal = m_Format.bitCount == 16 ? GL_RGB565 : GL_RGBA8;
    glGenTextures(1, &m_ColorTexture);
    glBindTexture(GL_TEXTURE_2D, m_ColorTexture);
    // The null pointer reserves storage with undefined contents; the clear below gives it its
    // first ones.
    glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(m_Width), GLsizei(m_Height), 0,
                 m_Format.bitCount == 16 ? GL_RGB : GL_BGRA,
                 m_Format.bitCount == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_Framebuffer);
    m_Context->BindFramebuffer(m_Framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_ColorTexture, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
      // The X byte of the back buffer reads as opaque.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(0, 0, 0, 1);
      // glClear obeys both the scissor and the colour mask, so either one left over from earlier
      // drawing could keep part of the new buffer uncleared.
      glDisable(GL_SCISSOR_TEST);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    return complete;
  }
  if (m_Kind == Kind::kZBuffer) {
    GLenum internal = GL_DEPTH_COMPONENT24;
    // The z depth includes the stencil bits, so 32 bits with 8 of stencil leave 24 of depth.
    uint32_t z = m_Format.ZDepth() - m_Format.StencilDepth();
    if (m_Format.StencilDepth() != 0)
      internal = GL_DEPTH24_STENCIL8;
    else if (z == 16)
      internal = GL_DEPTH_COMPONENT16;
    else if (z == 32)
      internal = GL_DEPTH_COMPONENT32F;
    glGenRenderbuffers(1, &m_DepthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_DepthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(m_Width), GLsizei(m_Height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // glRenderbufferStorage returns nothing, so a failed allocation shows up only in the error
    // flag.
    return glGetError() == GL_NO_ERROR;
  }
  return true;
}

// Overwrites the whole description, whatever the caller had put in it. Lock builds its answer on
// this one and then replaces the pixels and the pitch.
DxResult CGLSurface::GetSurfaceDesc(SurfaceDesc* out) {
  if (out == nullptr) return kDxInvalidParams;
  *out = SurfaceDesc{};
  out->flags = kDescCaps | kDescWidth | kDescHeight | kDescPixelFormat | kDescPitch;
  out->width = m_Width;
  out->height = m_Height;
  out->pitch = m_Pitch;
  out->pixelFormat = m_Format;
  out->caps = m_Caps;
  out->caps2 = m_Caps2;
  if (m_Texture) {
    uint32_t levels = 0;
    // Counts from this level down, not the whole texture: level 1 of a chain of 4 reports 3.
    for (const CGLSurface* s = this; s != nullptr; s = s->m_NextLevel.get()) ++levels;
    out->flags |= kDescMipMapCount;
    out->mipMapCount = levels;
  }
  if (m_Kind == Kind::kPrimary && m_BackBuffer) {
    out->flags |= kDescBackBufferCount;
    out->backBufferCount = 1;
  }
  if (m_HasSrcKey) {
    out->flags |= kDescSrcColorKey;
    out->srcColorKey = m_SrcKey;
  }
  return kDxOk;
}

DxResult CGLSurface::GetPixelFormat(PixelFormat* out) {
  if (out == nullptr) return kDxInvalidParams;
  *out = m_Format;
  return kDxOk;
}

// Gives the caller direct access to a rectangle until Unlock. RenderLock is held only for the
// call; m_Locked is what turns away a second Lock and blits in between. CPU surfaces hand out a
// pointer into m_Pixels, while a back buffer hands out a scratch copy that Unlock writes back.
DxResult CGLSurface::Lock(const Rect* rect, SurfaceDesc* out, uint32_t flags) {
  if (out == nullptr) return kDxInvalidParams;
  if (m_Kind == Kind::kZBuffer) return kDxUnsupported;
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  if (m_Locked) return kDxSurfaceBusy;
  Rect whole{0, 0, int32_t(m_Width), int32_t(m_Height)};
  Rect r = rect ? *rect : whole;
  if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
      r.top >= r.bottom)
    return kDxInvalidRect;
  // Compressed pixels can be addressed only in whole 4x4 blocks, so a given rectangle must start
  // on a block corner.
  if (IsCompressed(m_Format) && rect != nullptr && (r.left % 4 || r.top % 4)) return kDxInvalidRect;
  GetSurfaceDesc(out);
  if (m_Kind == Kind::kBackBuffer) {
    // Reading and writing the back buffer are OpenGL calls, which only the context's thread may
    // make.
    if (!m_Context->OnOwnerThread()) return kDxFail;
    const uint32_t bytes = m_Format.bitCount / 8;
    // The scratch holds just the rectangle, tightly packed: 100 by 50 pixels at 32 bits have a
    // pitch of 400, not the surface's own. Callers must step rows by the returned pitch.
    int32_t pitch = (r.right - r.left) * int32_t(bytes);
    m_LockScratch.resize(size_t(pitch) * size_t(r.bottom - r.top));
    // A write-only lock skips the slow read-back and leaves whatever the scratch last held. Unlock
    // still writes the whole rectangle, so the caller must fill every pixel of it.
    if ((flags & kLockWriteOnly) == 0) ReadBack(r, m_LockScratch.data(), pitch);
    out->pixels = m_LockScratch.data();
    out->pitch = pitch;
  } else {
    const uint32_t rowBytes = IsCompressed(m_Format) ? 0 : m_Format.bitCount / 8;
    uint32_t top = IsCompressed(m_Format) ? uint32_t(r.top) / 4 : uint32_t(r.top);
    // For compressed data the offset counts blocks: in DXT1, left 8 is two blocks, 16 bytes, and
    // top 8 is two rows of blocks down.
    uint32_t left = IsCompressed(m_Format) ? uint32_t(r.left) / 4 * (m_Format.fourCC == kFourCCDXT1 ? 8 : 16)
                                           : uint32_t(r.left) * rowBytes;
    out->pixels = m_Pixels.data() + size_t(top) * size_t(m_Pitch) + left;
    out->pitch = m_Pitch;
  }
  out->flags |= kDescPitch;
  m_Locked = true;
  // Without the read-only flag Unlock treats the pixels as changed, whether or not the caller
  // touched them.
  m_LockWrites = (flags & kLockReadOnly) == 0;
  m_LockRect = r;
  return kDxOk;
}

// The rectangle passed in is ignored; the one kept from Lock decides what is written back. A
// read-only lock ends without marking anything as changed.
DxResult CGLSurface::Unlock(const Rect*) {
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  if (!m_Locked) return kDxNotLocked;
  m_Locked = false;
  if (!m_LockWrites) return kDxOk;
  // DrawBlit compares this count with the one of its last upload to see whether its copy of the
  // pixels is out of date.
  ++m_Writes;
  if (m_Kind == Kind::kBackBuffer) {
    WriteBack(m_LockRect, m_LockScratch.data(), (m_LockRect.right - m_LockRect.left) * int32_t(m_Format.bitCount / 8));
  } else if (m_Kind == Kind::kTexture) {
    // The flag is shared by all levels, so writing one level sends the whole chain up again at the
    // next UploadIfDirty.
    m_Texture->dirty = true;
  } else if (m_Kind == Kind::kPrimary) {
    // Nothing is drawn here. ShowFrontBuffer puts the changed pixels on the window when the pump
    // next asks.
    m_FrontChanged = true;
  }
  return kDxOk;
}

// Copies a rectangle of the back buffer to CPU memory. The caller must be on the context's thread
// and the rectangle inside the surface. It makes the processor wait for the drawing queued so far,
// so the traffic counters record each read.
void CGLSurface::ReadBack(const Rect& r, uint8_t* out, int32_t pitch) {
  GLenum layout, type;
  if (!ReadBackFormat(m_Format, &layout, &type)) return;
  m_Context->BindFramebuffer(m_Framebuffer);
  CPartTimer timer(PartTotal(&g_Traffic.readBackMs));
  ++g_Traffic.readBacks;
  g_Traffic.readBackPixels += uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top);
  const int32_t rowBytes = (r.right - r.left) * int32_t(m_Format.bitCount / 8);
  // Packed rows come in one call. For a longer pitch each row is read by itself, because no pack
  // row length is set.
  if (pitch == rowBytes) {
    // Screen row y is framebuffer row y: rows arrive top row first.
    glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, layout, type, out);
    return;
  }
  for (int32_t y = r.top; y < r.bottom; ++y)
    glReadPixels(r.left, y, r.right - r.left, 1, layout, type, out + size_t(y - r.top) * size_t(pitch));
}

// Copies CPU pixels into the back buffer's texture, on the context's thread. It changes the
// texture binding of the active unit, so it raises the epoch.
void CGLSurface::WriteBack(const Rect& r, const uint8_t* in, int32_t pitch) {
  GLenum layout, type;
  if (!ReadBackFormat(m_Format, &layout, &type)) return;
  ++m_Context->epoch;
  ++g_Traffic.writeBacks;
  g_Traffic.writeBackPixels += uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top);
  glBindTexture(GL_TEXTURE_2D, m_ColorTexture);
  // The row length is in pixels, not bytes: a pitch of 400 at 32 bits is 100. It goes back to 0
  // afterwards because the other uploads count on rows as long as their image.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / int32_t(m_Format.bitCount / 8));
  glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, layout, type, in);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Sends the chain to OpenGL if any level has changed since the last upload. This surface becomes
// OpenGL level 0, so call it on the first level. The texture is left bound to the active unit.
void CGLSurface::UploadIfDirty() {
  if (!m_Texture || !m_Texture->dirty) return;
  GLenum internal, layout, type;
  bool alphaOne;
  if (!TextureUploadFormat(m_Format, &internal, &layout, &type, &alphaOne)) return;
  if (m_Texture->texture == 0) glGenTextures(1, &m_Texture->texture);
  glBindTexture(GL_TEXTURE_2D, m_Texture->texture);
  GLint level = 0;
  ++g_Traffic.uploads;
  for (CGLSurface* s = this; s != nullptr; s = s->m_NextLevel.get(), ++level) {
    g_Traffic.uploadBytes += s->m_Pixels.size();
    if (IsCompressed(m_Format))
      glCompressedTexImage2D(GL_TEXTURE_2D, level, internal, GLsizei(s->m_Width), GLsizei(s->m_Height), 0,
                             GLsizei(s->m_Pixels.size()), s->m_Pixels.data());
    else
      glTexImage2D(GL_TEXTURE_2D, level, GLint(internal), GLsizei(s->m_Width), GLsizei(s->m_Height), 0, layout, type,
                   s->m_Pixels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // After the loop, level is the number of levels sent, so the last index is one less. Without
  // this limit a chain that stops before 1x1 would be incomplete and wouldn't sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
  // A format without alpha samples as opaque.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, alphaOne ? GL_ONE : GL_ALPHA);
  m_Texture->dirty = false;
}

namespace {

// Pixels of a surface for a blit: CPU memory directly, or a copy of the back
// buffer's rectangle (written back afterwards when it is the destination).
struct BlitAccess {
  CGLSurface* surface = nullptr;
  Rect rect{};
  std::vector<uint8_t> copy;
  uint8_t* base = nullptr;
  int32_t pitch = 0;

  // The rectangle must already be clipped to the surface. Pass readOld as false only if every
  // pixel of it will be written, because Close sends the whole copy back and unread pixels would
  // overwrite the buffer. Fails for a back buffer off the context's thread.
  bool Open(CGLSurface* s, const Rect& r, bool readOld) {
    surface = s;
    rect = r;
    const uint32_t bytes = s->m_Format.bitCount / 8;
    if (s->m_Kind == CGLSurface::Kind::kBackBuffer) {
      if (!s->m_Context->OnOwnerThread()) return false;
      pitch = (r.right - r.left) * int32_t(bytes);
      copy.resize(size_t(pitch) * size_t(r.bottom - r.top));
      if (readOld) s->ReadBack(r, copy.data(), pitch);
      base = copy.data();
    } else {
      pitch = s->m_Pitch;
      base = s->m_Pixels.data() + size_t(r.top) * size_t(pitch) + size_t(r.left) * bytes;
    }
    return true;
  }
  // Rows count from the top of the opened rectangle, not of the surface.
  uint8_t* Row(int32_t y) { return base + size_t(y) * size_t(pitch); }
  // To be called on the destination once its pixels are written; there is no destructor that does
  // it, and without it the changes to a back buffer stay in the copy. A source needs no Close.
  void Close() {
    if (!surface) return;
    ++surface->m_Writes;
    if (surface->m_Kind == CGLSurface::Kind::kBackBuffer) surface->WriteBack(rect, copy.data(), pitch);
  }
};

}  // namespace

// Tries the ways of copying in order: colour fill, the present of a back buffer onto the primary,
// a draw by OpenGL, and last the processor's own copy, which takes any mix of uncompressed
// formats, scaling and colour key. An empty rectangle is an error, but one clipped away to nothing
// is a success that changes nothing.
DxResult CGLSurface::Blt(const Rect* dstRect, ISurface* srcSurface, const Rect* srcRect, uint32_t flags,
                         const BltFx* fx) {
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  if (m_Kind == Kind::kZBuffer || IsCompressed(m_Format) || m_Locked) return m_Locked ? kDxSurfaceBusy : kDxUnsupported;
  Rect whole{0, 0, int32_t(m_Width), int32_t(m_Height)};
  Rect dst = dstRect ? *dstRect : whole;
  if (dst.left >= dst.right || dst.top >= dst.bottom) return kDxInvalidRect;

  if (flags & kBltColorFill) {
    if (fx == nullptr) return kDxInvalidParams;
    Rect clipped;
    if (!IntersectRect(dst, whole, &clipped)) return kDxOk;
    BlitAccess out;
    // The old pixels aren't read because the fill covers the whole clipped rectangle.
    if (!out.Open(this, clipped, false)) return kDxFail;
    const uint32_t bytes = m_Format.bitCount / 8;
    // The fill colour is a raw pixel in this surface's own format and is written without
    // conversion.
    for (int32_t y = 0; y < clipped.bottom - clipped.top; ++y) {
      uint8_t* row = out.Row(y);
      for (int32_t x = 0; x < clipped.right - clipped.left; ++x) WritePixel(row + x * bytes, bytes, fx->fillColor);
    }
    out.Close();
    if (m_Kind == Kind::kPrimary) m_FrontChanged = true;
    return kDxOk;
  }

  // The cast gives null for a null source as well as for a surface of another implementation.
  auto* src = dynamic_cast<CGLSurface*>(srcSurface);
  if (src == nullptr) return kDxInvalidParams;
  if (src->m_Kind == Kind::kZBuffer || IsCompressed(src->m_Format) || src->m_Locked) return kDxSurfaceBusy;
  Rect srcWhole{0, 0, int32_t(src->m_Width), int32_t(src->m_Height)};
  Rect from = srcRect ? *srcRect : srcWhole;
  if (from.left >= from.right || from.top >= from.bottom) return kDxInvalidRect;

  // The back buffer onto the primary is the present of the frame.
  if (m_Kind == Kind::kPrimary && src->m_Kind == Kind::kBackBuffer && m_Display != nullptr)
    return m_Display->Present(this, src);

  // Clip the destination to this surface and the source to its surface,
  // keeping the scale between them (point sampling from pixel centres).
  const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  // The sizes are 64-bit so that the products in srcX and srcY don't overflow.
  const int64_t sw = from.right - from.left, sh = from.bottom - from.top;
  Rect target;
  if (!IntersectRect(dst, whole, &target)) return kDxOk;
  // Maps a target pixel's centre to the source column under it. Stretching 2 columns to 4 gives 0,
  // 0, 1, 1; shrinking 8 to 4 gives 1, 3, 5, 7. It works from the unclipped rectangle, so clipping
  // never shifts the picture.
  auto srcX = [&](int32_t x) { return int32_t(from.left + ((2 * int64_t(x - dst.left) + 1) * sw) / (2 * dw)); };
  auto srcY = [&](int32_t y) { return int32_t(from.top + ((2 * int64_t(y - dst.top) + 1) * sh) / (2 * dh)); };
  // Shrink the target to pixels whose source lies within the source surface.
  while (target.left < target.right && srcX(target.left) < 0) ++target.left;
  while (target.right > target.left && srcX(target.right - 1) >= srcWhole.right) --target.right;
  while (target.top < target.bottom && srcY(target.top) < 0) ++target.top;
  while (target.bottom > target.top && srcY(target.bottom - 1) >= srcWhole.bottom) --target.bottom;
  // This must come before need is worked out, which looks at the last column and row of the
  // target.
  if (target.left >= target.right || target.top >= target.bottom) return kDxOk;
  // The smallest source rectangle the copy touches, so that no more of a back buffer is read than
  // necessary. The added 1 makes right and bottom exclusive.
  Rect need{srcX(target.left), srcY(target.top), srcX(target.right - 1) + 1, srcY(target.bottom - 1) + 1};

  const bool keyed = (flags & (kBltKeySrc | kBltKeySrcOverride)) != 0;
  ColorKey key = src->m_SrcKey;
  // A key passed with the call wins over the one set on the source. Asking for a key that isn't
  // there, either way, is an error and not an unkeyed copy.
  if (flags & kBltKeySrcOverride) {
    if (fx == nullptr) return kDxInvalidParams;
    key = fx->srcColorKey;
  } else if ((flags & kBltKeySrc) && !src->m_HasSrcKey) {
    return kDxInvalidParams;
  }

  // A false from DrawBlit means that nothing was drawn, and the processor's copy below does the
  // work instead.
  if (m_Kind == Kind::kBackBuffer && GetGLDisplayOptions().leanFrame && DrawBlit(src, target, dst, from, keyed, key))
    return kDxOk;
  BlitAccess in;
  if (!in.Open(src, need, true)) return kDxFail;
  // Reading the source first keeps an overlapping blit within one surface right.
  std::vector<uint8_t> sourceCopy;
  if (src == this) {
    sourceCopy.assign(in.base, in.base + size_t(in.pitch) * size_t(need.bottom - need.top));
    in.base = sourceCopy.data();
  }
  BlitAccess out;
  // With a colour key some target pixels are skipped and must keep their old values, so these are
  // read first. Without one every pixel is replaced and the read is saved.
  if (!out.Open(this, target, keyed)) return kDxFail;
  const uint32_t sb = src->m_Format.bitCount / 8, db = m_Format.bitCount / 8;
  const bool same = SameFormat(src->m_Format, m_Format);
  const bool unscaled = sw == dw && sh == dh;
  // Equal formats, no key and no scaling leave each row's bytes as they are, so whole rows are
  // copied at once.
  const bool straight = same && !keyed && unscaled;
  for (int32_t y = target.top; y < target.bottom; ++y) {
    const uint8_t* srow = in.Row(srcY(y) - need.top);
    uint8_t* drow = out.Row(y - target.top);
    if (straight) {
      std::memcpy(drow, srow + size_t(srcX(target.left) - need.left) * sb, size_t(target.right - target.left) * db);
      continue;
    }
    for (int32_t x = target.left; x < target.right; ++x) {
      // Without stretching the source column follows the target's one for one.
      const int32_t sx = unscaled ? from.left + (x - dst.left) : srcX(x);
      uint32_t pixel = ReadPixel(srow + size_t(sx - need.left) * sb, sb);
      // The key is compared with the raw source pixel, before any conversion, and both ends of its
      // range count as transparent.
      if (keyed && pixel >= key.low && pixel <= key.high) continue;
      if (!same) pixel = m_Channels.Pack(src->m_Channels.Unpack(pixel));
      WritePixel(drow + size_t(x - target.left) * db, db, pixel);
    }
  }
  out.Close();
  if (m_Kind == Kind::kPrimary) m_FrontChanged = true;
  return kDxOk;
}

// Draws the blit on the graphics card instead of reading the back buffer to the processor and
// writing it back. Takes only 32-bit sources with CPU pixels in the same format as the target, on
// the context's thread. All refusals come before the draw, so the caller can fall back after a
// false.
bool CGLSurface::DrawBlit(CGLSurface* src, const Rect& target, const Rect& dst, const Rect& from, bool keyed,
                          const ColorKey& key) {
  if ((src->m_Kind != Kind::kPlain && src->m_Kind != Kind::kTexture) || m_Format.bitCount != 32 ||
      !SameFormat(src->m_Format, m_Format) || !m_Context->OnOwnerThread())
    return false;
  // The shader's integer maths stays within 32 bits.
  const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  const int64_t sw = from.right - from.left, sh = from.bottom - from.top;
  // With sizes up to 16384 the largest product in the shader is 32767 * 16384, about 537 million,
  // well under the 2147 million a signed 32-bit integer holds.
  if (dw > 16384 || dh > 16384 || sw > 16384 || sh > 16384 || dst.left < -16384 || dst.top < -16384) return false;
  GLContext& c = *m_Context;
  // Compiled at the first blit that needs it. After a failure the program stays 0, so the next
  // blit tries again.
  if (c.blitProgram == 0) {
    static const char* const kNoAttributes[] = {"unused"};
    c.blitProgram = CompileProgram(kPresentVertex, kBlitFragment, kNoAttributes, 0);
    if (c.blitProgram == 0) return false;
    c.blitTarget = glGetUniformLocation(c.blitProgram, "uTarget");
    c.blitSource = glGetUniformLocation(c.blitProgram, "uSource");
    c.blitKey = glGetUniformLocation(c.blitProgram, "uKey");
    c.blitKeyed = glGetUniformLocation(c.blitProgram, "uKeyed");
    glUseProgram(c.blitProgram);
    glUniform1i(glGetUniformLocation(c.blitProgram, "uPixels"), 0);
  }
  // The texture, program and fixed state set below replace what was bound before; the epoch
  // records that.
  ++c.epoch;
  glActiveTexture(GL_TEXTURE0);
  // A sampler object left on the unit would override the texture's own nearest filter, and an
  // integer texture with a smoothing filter can't be read.
  glBindSampler(0, 0);
  if (src->m_BlitTexture == 0) {
    glGenTextures(1, &src->m_BlitTexture);
    glBindTexture(GL_TEXTURE_2D, src->m_BlitTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  } else {
    glBindTexture(GL_TEXTURE_2D, src->m_BlitTexture);
  }
  // The pixels go up only when the source has been written since its last upload, so an unchanged
  // picture drawn every frame costs no transfer. The whole surface is sent, not just the rectangle
  // needed.
  if (src->m_BlitTextureWrites != src->m_Writes) {
    ++g_Traffic.uploads;
    g_Traffic.uploadBytes += src->m_Pixels.size();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, src->m_Pitch / 4);
    // One unsigned integer per pixel keeps the raw bits, which the shader needs for an exact
    // colour key test.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, GLsizei(src->m_Width), GLsizei(src->m_Height), 0, GL_RED_INTEGER,
                 GL_UNSIGNED_INT, src->m_Pixels.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    src->m_BlitTextureWrites = src->m_Writes;
  }
  c.BindFramebuffer(m_Framebuffer);
  glViewport(0, 0, GLsizei(m_Width), GLsizei(m_Height));
  // Screen row y is framebuffer row y.
  glEnable(GL_SCISSOR_TEST);
  // The quad covers the whole back buffer, and the scissor cuts it down to the clipped target.
  glScissor(target.left, target.top, target.right - target.left, target.bottom - target.top);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // The processor's copy writes the fourth byte too.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(c.blitProgram);
  // The shader gets the unclipped rectangle, so that it computes the same source pixel as srcX and
  // srcY whatever was cut off.
  glUniform4i(c.blitTarget, dst.left, dst.top, GLint(dw), GLint(dh));
  glUniform4i(c.blitSource, from.left, from.top, GLint(sw), GLint(sh));
  glUniform2ui(c.blitKey, key.low, key.high);
  glUniform1i(c.blitKeyed, keyed ? 1 : 0);
  glBindVertexArray(c.presentVao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  ++m_Writes;
  return true;
}

// A blit without scaling: the target takes its size from the source rectangle. The source colour
// key is the only flag looked at, and clipping, checks and locking are left to Blt.
DxResult CGLSurface::BltFast(uint32_t x, uint32_t y, ISurface* src, const Rect* srcRect, uint32_t flags) {
  auto* source = dynamic_cast<CGLSurface*>(src);
  if (source == nullptr) return kDxInvalidParams;
  Rect from = srcRect ? *srcRect : Rect{0, 0, int32_t(source->m_Width), int32_t(source->m_Height)};
  Rect dst{int32_t(x), int32_t(y), int32_t(x) + (from.right - from.left), int32_t(y) + (from.bottom - from.top)};
  return Blt(&dst, src, &from, (flags & kBltFastSrcColorKey) ? kBltKeySrc : 0, nullptr);
}

// The buffers aren't exchanged. The back buffer is drawn to the window and keeps its contents
// afterwards.
DxResult CGLSurface::Flip(ISurface*, uint32_t) {
  if (m_Kind != Kind::kPrimary || !m_BackBuffer || m_Display == nullptr) return kDxUnsupported;
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  return m_Display->Present(this, m_BackBuffer.get());
}

// Only one surface is returned even if several caps are asked for: the back buffer first, then the
// next mip level, then the z-buffer. Calling it again on each returned level walks down a mip
// chain.
DxResult CGLSurface::GetAttachedSurface(uint32_t caps, std::shared_ptr<ISurface>* out) {
  if (out == nullptr) return kDxInvalidParams;
  out->reset();
  if ((caps & kCapsBackBuffer) && m_BackBuffer)
    *out = m_BackBuffer;
  else if ((caps & kCapsMipMap) && m_NextLevel)
    *out = m_NextLevel;
  else if ((caps & kCapsZBuffer) && m_ZBuffer)
    *out = m_ZBuffer;
  return *out ? kDxOk : kDxNotFound;
}

// Ties a z-buffer of exactly the same size to this back buffer's framebuffer. Holding the shared
// pointer keeps the renderbuffer alive as long as it is attached here.
DxResult CGLSurface::AddAttachedSurface(const std::shared_ptr<ISurface>& surface) {
  auto z = std::dynamic_pointer_cast<CGLSurface>(surface);
  if (!z || z->m_Kind != Kind::kZBuffer || m_Kind != Kind::kBackBuffer) return kDxInvalidParams;
  if (z->m_Width != m_Width || z->m_Height != m_Height) return kDxInvalidParams;
  if (!m_Context->OnOwnerThread()) return kDxFail;
  m_Context->BindFramebuffer(m_Framebuffer);
  // With stencil bits the same renderbuffer serves both depth and stencil, so it goes to the
  // combined attachment point.
  GLenum attachment = z->m_Format.StencilDepth() != 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, z->m_DepthBuffer);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return kDxInvalidPixelFormat;
  m_ZBuffer = z;
  return kDxOk;
}

DxResult CGLSurface::SetColorKey(uint32_t kind, const ColorKey* key) {
  if (kind != kColorKeySrcBlt) return kDxUnsupported;
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  // A null key removes the key. The old values remain in m_SrcKey, but m_HasSrcKey keeps them from
  // being used.
  m_HasSrcKey = key != nullptr;
  if (key) m_SrcKey = *key;
  return kDxOk;
}

DxResult CGLSurface::GetColorKey(uint32_t kind, ColorKey* out) {
  if (kind != kColorKeySrcBlt || out == nullptr) return kDxInvalidParams;
  if (!m_HasSrcKey) return kDxNotFound;
  *out = m_SrcKey;
  return kDxOk;
}

DxResult CGLSurface::SetGammaRamp(uint32_t, const GammaRamp& ramp) {
  if (m_Kind != Kind::kPrimary) return kDxUnsupported;
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  // Only stored here; DrawToWindow sends it to OpenGL with the next frame shown, so a new ramp
  // isn't visible before that.
  m_Ramp = ramp;
  m_RampSet = true;
  return kDxOk;
}

DxResult CGLSurface::GetGammaRamp(GammaRamp* out) {
  if (m_Kind != Kind::kPrimary) return kDxUnsupported;
  if (out == nullptr) return kDxInvalidParams;
  *out = m_Ramp;
  return kDxOk;
}

// ---------------------------------------------------------------------------
// Display

CGLDisplay::CGLDisplay(bool) {
  std::lock_guard<std::mutex> guard(g_DisplaysLock);
  g_Displays.push_back(this);
}

CGLDisplay::~CGLDisplay() {
  {
    // The list's lock is let go at the end of this block, before RenderLock is taken, so the two
    // aren't held together here.
    std::lock_guard<std::mutex> guard(g_DisplaysLock);
    g_Displays.erase(std::remove(g_Displays.begin(), g_Displays.end(), this), g_Displays.end());
  }
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  // A primary may outlive its display. With the pointer cleared, its Flip and Blt no longer call
  // into the destroyed object.
  if (auto primary = m_Primary.lock()) primary->m_Display = nullptr;
}

DxResult CGLDisplay::GetCaps(DisplayCaps* hardware, DisplayCaps* emulation) {
  DisplayCaps caps;
  caps.caps = kDisplayCaps3D;
  caps.caps2 = kDisplayCaps2NonLocalVidMem | kDisplayCaps2PrimaryGamma;
  caps.surfaceCaps = kCapsBackBuffer | kCapsComplex | kCapsFlip | kCapsFrontBuffer | kCapsOffscreenPlain |
                     kCapsPrimarySurface | kCapsSystemMemory | kCapsTexture | kCaps3DDevice | kCapsVideoMemory |
                     kCapsZBuffer | kCapsMipMap | kCapsLocalVidMem | kCapsNonLocalVidMem;
  uint32_t total = 0, free = 0;
  GetAvailableVidMem(kCapsVideoMemory, &total, &free);
  caps.vidMemTotal = total;
  caps.vidMemFree = free;
  // The hardware gets the full description, the emulation an empty one. Either pointer may be
  // null.
  if (hardware) *hardware = caps;
  if (emulation) *emulation = DisplayCaps{};
  return kDxOk;
}

DxResult CGLDisplay::EnumDisplayModes(std::vector<SurfaceDesc>* out) {
  if (out == nullptr) return kDxInvalidParams;
  out->clear();
  static const uint32_t kSizes[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1152, 864},
                                       {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const auto& s : kSizes) sizes.emplace_back(s[0], s[1]);
  SDL_DisplayMode desktop;
  // The desktop's size joins the list only if it isn't there yet. SDL can answer only once its
  // video part is running, so that is asked first.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0 &&
      std::find(sizes.begin(), sizes.end(), std::make_pair(uint32_t(desktop.w), uint32_t(desktop.h))) == sizes.end())
    sizes.emplace_back(desktop.w, desktop.h);
  // All 16-bit modes come before the 32-bit ones. The 8 fixed sizes give 16 entries, or 18 when
  // the desktop adds a size.
  for (uint32_t bits : {16u, 32u}) {
    for (const auto& [w, h] : sizes) {
      SurfaceDesc mode;
      mode.flags = kDescWidth | kDescHeight | kDescPixelFormat | kDescRefreshRate | kDescPitch;
      mode.width = w;
      mode.height = h;
      mode.refreshRate = 60;
      mode.pixelFormat =
          bits == 16 ? MakeRGBFormat(16, 0xF800, 0x07E0, 0x1F, 0) : MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
      mode.pitch = int32_t(w * bits / 8);
      out->push_back(mode);
    }
  }
  return kDxOk;
}

DxResult CGLDisplay::SetCooperativeLevel(CWindow* window, uint32_t flags) {
  if (window == nullptr || window->GetNativeHandle() == nullptr) return kDxInvalidParams;
  if ((flags & kCoopFullscreen) && (flags & kCoopExclusive) == 0) return kDxInvalidParams;
  // The first successful call makes the context, and its thread becomes the one for OpenGL work.
  // Later calls only replace the window and the flags. Surfaces and devices can't be created
  // before this.
  if (!m_Context) {
    m_Context = ContextForWindow(window->GetNativeHandle());
    if (!m_Context) return kDxFail;
  }
  m_Window = window;
  m_CoopFlags = flags;
  return kDxOk;
}

namespace {

// Full screen on a display; none with SDL's offscreen driver, which has none.
void SetFullscreen(CWindow* window, bool on) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (window == nullptr || window->GetNativeHandle() == nullptr) return;
  // Only entering full screen is skipped with the offscreen driver; leaving it is always passed on
  // to SDL.
  if (on && driver != nullptr && SDL_strcmp(driver, "offscreen") == 0) return;
  SDL_SetWindowFullscreen(static_cast<SDL_Window*>(window->GetNativeHandle()), on ? SDL_WINDOW_FULLSCREEN : 0);
}

}  // namespace

// Needs exclusive mode from SetCooperativeLevel. Surfaces that already exist keep their size and
// format: the mode counts for those created afterwards, through ModeFormat and the primary's size.
DxResult CGLDisplay::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t) {
  if ((m_CoopFlags & kCoopExclusive) == 0 || m_Window == nullptr) return kDxNoExclusiveMode;
  if (bits != 16 && bits != 32) return kDxInvalidPixelFormat;
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return kDxInvalidParams;
  m_ModeWidth = width;
  m_ModeHeight = height;
  m_ModeBits = bits;
  m_ModeSet = true;
  // The size is set first because SDL picks the full-screen mode from the window's size.
  SDL_SetWindowSize(static_cast<SDL_Window*>(m_Window->GetNativeHandle()), int(width), int(height));
  SetFullscreen(m_Window, true);
  m_AtDesktop = false;
  return kDxOk;
}

DxResult CGLDisplay::RestoreDisplayMode() {
  if (m_ModeSet) SetFullscreen(m_Window, false);
  // With no mode set, ModeFormat goes back to the desktop's bit count from the options.
  m_ModeSet = false;
  m_AtDesktop = false;
  return kDxOk;
}

DxResult CGLDisplay::FlipToGDISurface() {
  // Leaves full screen but keeps m_ModeSet, so ReturnFromGDISurface can go back to the same mode.
  // m_AtDesktop makes a repeated call do nothing.
  if (!m_ModeSet || m_AtDesktop || (m_CoopFlags & kCoopFullscreen) == 0) return kDxOk;
  SetFullscreen(m_Window, false);
  m_AtDesktop = true;
  return kDxOk;
}

DxResult CGLDisplay::ReturnFromGDISurface() {
  if (!m_AtDesktop) return kDxOk;
  m_AtDesktop = false;
  if (m_ModeSet) SetFullscreen(m_Window, true);
  return kDxOk;
}

PixelFormat CGLDisplay::ModeFormat() const {
  uint32_t bits = m_ModeSet ? m_ModeBits : GetGLDisplayOptions().desktopBits;
  return bits == 16 ? MakeRGBFormat(16, 0xF800, 0x07E0, 0x1F, 0) : MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
}

// The caps decide what is made, and the first match wins: primary, z-buffer, texture, render
// target, then plain CPU surface. A description without a pixel format gets the display mode's.
DxResult CGLDisplay::CreateSurface(const SurfaceDesc& desc, std::shared_ptr<ISurface>* out) {
  if (out == nullptr) return kDxInvalidParams;
  out->reset();
  if (!m_Context) return kDxFail;  // no cooperative level yet
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  const uint32_t caps = (desc.flags & kDescCaps) ? desc.caps : 0;
  // Surfaces that live in OpenGL are made on the context's thread; CPU ones anywhere.
  if ((caps & (kCapsPrimarySurface | kCapsZBuffer | kCaps3DDevice)) && !m_Context->OnOwnerThread()) return kDxFail;
  const uint32_t caps2 = (desc.flags & kDescCaps) ? desc.caps2 : 0;
  PixelFormat format = (desc.flags & kDescPixelFormat) ? desc.pixelFormat : ModeFormat();

  if (caps & kCapsPrimarySurface) {
    // m_Primary is a weak pointer, so a new primary can be made as soon as the last owner has
    // dropped the old one.
    if (m_Primary.lock()) return kDxInvalidParams;  // one primary per display
    int w = 0, h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(m_Window->GetNativeHandle()), &w, &h);
    if (m_ModeSet) {
      w = int(m_ModeWidth);
      h = int(m_ModeHeight);
    }
    // A primary always has the mode's format, whatever the description asks for.
    format = ModeFormat();
    auto primary = std::make_shared<CGLSurface>(m_Context, this, CGLSurface::Kind::kPrimary, uint32_t(w), uint32_t(h),
                                                format, caps | kCapsFrontBuffer | kCapsVideoMemory, 0);
    // One back buffer is made for any count from 1 to 3. It has no display of its own; presenting
    // goes through the primary's.
    if ((desc.flags & kDescBackBufferCount) && desc.backBufferCount > 0) {
      if (desc.backBufferCount > 3) return kDxInvalidParams;
      auto back = std::make_shared<CGLSurface>(
          m_Context, nullptr, CGLSurface::Kind::kBackBuffer, uint32_t(w), uint32_t(h), format,
          kCapsBackBuffer | kCapsFlip | kCapsVideoMemory | kCapsLocalVidMem | (caps & kCaps3DDevice), 0);
      if (!back->CreateGLObjects()) return kDxInvalidPixelFormat;
      primary->m_BackBuffer = back;
    }
    m_Primary = primary;
    *out = primary;
    return kDxOk;
  }

  if ((desc.flags & (kDescWidth | kDescHeight)) != (kDescWidth | kDescHeight)) return kDxInvalidParams;
  if (desc.width == 0 || desc.height == 0 || desc.width > 8192 || desc.height > 8192) return kDxInvalidParams;

  if (caps & kCapsZBuffer) {
    if ((format.flags & kPfZBuffer) == 0) return kDxInvalidPixelFormat;
    uint32_t z = format.ZDepth() - format.StencilDepth();
    // Accepts depths of 16, 24 or 32 bits without stencil, or 24 with 8 of stencil, the set that
    // EnumZBufferFormats lists and CreateGLObjects can store.
    if (!(z == 16 || z == 24 || z == 32) || !(format.StencilDepth() == 0 || (z == 24 && format.StencilDepth() == 8)))
      return kDxInvalidPixelFormat;
    auto surface = std::make_shared<CGLSurface>(m_Context, nullptr, CGLSurface::Kind::kZBuffer, desc.width, desc.height,
                                                format, caps | kCapsVideoMemory, caps2);
    if (!surface->CreateGLObjects()) return kDxOutOfVideoMemory;
    *out = surface;
    return kDxOk;
  }

  if (caps & kCapsTexture) {
    GLenum internal, layout, type;
    bool alphaOne;
    if (!TextureUploadFormat(format, &internal, &layout, &type, &alphaOne)) return kDxInvalidPixelFormat;
    // TextureUploadFormat knows the compressed codes even where the driver lacks them, so the list
    // of offered formats has the last word.
    if (IsCompressed(format)) {
      bool offered = false;
      for (const PixelFormat& f : TextureFormats(*m_Context)) offered = offered || SameFormat(f, format);
      if (!offered) return kDxInvalidPixelFormat;
    }
    if (desc.width > uint32_t(m_Context->maxTextureSize) || desc.height > uint32_t(m_Context->maxTextureSize))
      return kDxInvalidParams;
    uint32_t levels = 1;
    if ((caps & kCapsMipMap) && (desc.flags & kDescMipMapCount)) {
      uint32_t most = 1;
      // Counts the halvings down to 1: 256x64 allows 9 levels, 256 through 1. The larger side
      // decides, as the smaller one stays at 1 once it gets there.
      for (uint32_t s = std::max(desc.width, desc.height); s > 1; s >>= 1) ++most;
      if (desc.mipMapCount == 0 || desc.mipMapCount > most) return kDxInvalidParams;
      levels = desc.mipMapCount;
    }
    auto shared = std::make_shared<TextureShared>();
    // One record for the whole chain holds the OpenGL texture, the dirty flag and the byte count.
    shared->levels = levels;
    std::shared_ptr<CGLSurface> first, previous;
    uint32_t w = desc.width, h = desc.height;
    for (uint32_t level = 0; level < levels; ++level) {
      auto surface = std::make_shared<CGLSurface>(m_Context, nullptr, CGLSurface::Kind::kTexture, w, h, format,
                                                  caps | kCapsVideoMemory | (level ? kCapsMipMap : 0), caps2);
      surface->m_Texture = shared;
      surface->m_Level = level;
      shared->bytes += surface->m_Pixels.size();
      // Each level owns the next, so the caller's pointer to the first keeps the whole chain
      // alive.
      if (previous)
        previous->m_NextLevel = surface;
      else
        first = surface;
      previous = surface;
      // Halving stops at 1 for each side separately: 8x2, 4x1, 2x1, 1x1.
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
    // Staging textures in system memory use none of the texture memory.
    if (caps & kCapsSystemMemory) shared->bytes = 0;
    // The destructor of level 0 takes the same amount off again, so shared->bytes mustn't change
    // after this.
    m_Context->textureBytes += shared->bytes;
    *out = first;
    return kDxOk;
  }

  if (IsCompressed(format)) return kDxInvalidPixelFormat;
  Channels check;
  if (!check.Init(format)) return kDxInvalidPixelFormat;
  // A surface the device draws into is a back buffer; others keep CPU pixels.
  if (caps & kCaps3DDevice) {
    // Only these two depths can be stored, read back and written back as a back buffer.
    if (!(format.bitCount == 16 || format.bitCount == 32)) return kDxInvalidPixelFormat;
    auto back = std::make_shared<CGLSurface>(m_Context, nullptr, CGLSurface::Kind::kBackBuffer, desc.width, desc.height,
                                             format, caps | kCapsVideoMemory | kCapsLocalVidMem, caps2);
    if (!back->CreateGLObjects()) return kDxInvalidPixelFormat;
    *out = back;
    return kDxOk;
  }
  uint32_t where = (caps & kCapsSystemMemory) ? 0 : kCapsVideoMemory;
  *out = std::make_shared<CGLSurface>(
      m_Context, nullptr, CGLSurface::Kind::kPlain, desc.width, desc.height, format,
      caps | where | (caps & (kCapsSystemMemory | kCapsVideoMemory) ? 0 : kCapsOffscreenPlain), caps2);
  return kDxOk;
}

DxResult CGLDisplay::GetAvailableVidMem(uint32_t, uint32_t* total, uint32_t* free) {
  uint64_t used = m_Context ? m_Context->textureBytes.load() : 0;
  if (total) *total = kTextureMemoryBytes;
  // Use beyond the budget reports 0; a plain subtraction would wrap round to a huge amount of free
  // memory.
  if (free) *free = used >= kTextureMemoryBytes ? 0 : uint32_t(kTextureMemoryBytes - used);
  return kDxOk;
}

DeviceInfo HardwareDeviceInfo(const GLContext* context) {
  DeviceInfo device;
  device.guid = kHardwareDeviceGuid;
  device.name = "OpenGL device";
  device.description = "Pre-transformed vertices drawn through OpenGL 3.3";
  DeviceCaps& caps = device.caps;
  caps.devCaps = kDevCapsHwRasterization;
  caps.rasterCaps = kRasterCapsZBias | kRasterCapsFogVertex;
  caps.textureCaps = kTexCapsPerspective | kTexCapsAlpha;
  caps.renderBitDepths = kDepthBits16 | kDepthBits32;
  caps.zBufferBitDepths = kDepthBits16 | kDepthBits24 | kDepthBits32;
  for (uint32_t op :
       {kTopDisable, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopModulate2x, kTopModulate4x, kTopAdd,
        kTopAddSigned, kTopSubtract, kTopBlendDiffuseAlpha, kTopBlendTextureAlpha, kTopBlendCurrentAlpha})
    caps.textureOpCaps |= TextureOpCap(op);
  // Before there is a context the real limit isn't known, and 2048 is reported instead.
  caps.maxTextureWidth = caps.maxTextureHeight = context ? uint32_t(context->maxTextureSize) : 2048u;
  caps.maxTextureBlendStages = kMaxTextureStages;
  caps.maxSimultaneousTextures = kMaxTextureStages;
  caps.fvfCaps = 1;
  return device;
}

DxResult CGLDisplay::EnumDevices(std::vector<DeviceInfo>* out) {
  if (out == nullptr) return kDxInvalidParams;
  *out = {HardwareDeviceInfo(m_Context.get())};
  return kDxOk;
}

DxResult CGLDisplay::EnumZBufferFormats(const Guid& device, std::vector<PixelFormat>* out) {
  if (out == nullptr) return kDxInvalidParams;
  if (!(device == kHardwareDeviceGuid)) return kDxInvalidParams;
  *out = {MakeZFormat(16, 0), MakeZFormat(24, 0), MakeZFormat(32, 0), MakeZFormat(24, 8)};
  return kDxOk;
}

DxResult CGLDisplay::CreateDevice(const Guid& device, const std::shared_ptr<ISurface>& target,
                                  std::shared_ptr<IDevice>* out) {
  if (out == nullptr) return kDxInvalidParams;
  out->reset();
  if (!(device == kHardwareDeviceGuid) || !m_Context) return kDxInvalidParams;
  auto back = std::dynamic_pointer_cast<CGLSurface>(target);
  // Drawing needs a framebuffer, which only a back buffer surface has.
  if (!back || back->m_Kind != CGLSurface::Kind::kBackBuffer) return kDxInvalidPixelFormat;
  return CreateGLDevice(m_Context, back, out);
}

// Draws a texture over the whole window through the gamma ramp and swaps. Present passes the back
// buffer's texture, ShowFrontBuffer the uploaded front pixels. Both hold RenderLock and are on the
// context's thread. A drawable of another size stretches the picture to fit.
void CGLDisplay::DrawToWindow(GLuint texture, const CGLSurface& primary) {
  SDL_Window* window = static_cast<SDL_Window*>(m_Context->window);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  m_Context->BindFramebuffer(0);
  ++m_Context->epoch;
  glViewport(0, 0, w, h);
  // Device drawing and blits leave their own state behind, and any of these settings could clip,
  // hide or tint the frame.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, m_Context->rampTexture);
  // Until a ramp is set, the texture keeps the identity ramp from ContextForWindow. Afterwards the
  // ramp is sent with every frame.
  if (primary.m_RampSet) {
    m_Context->rampIdentity = std::memcmp(&primary.m_Ramp, &kIdentityRamp, sizeof kIdentityRamp) == 0;
    std::vector<uint16_t> texels(256 * 3);
    for (int i = 0; i < 256; ++i) {
      texels[i * 3] = primary.m_Ramp.red[i];
      texels[i * 3 + 1] = primary.m_Ramp.green[i];
      texels[i * 3 + 2] = primary.m_Ramp.blue[i];
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, texels.data());
  }
  // An identity ramp changes no value: the present skips its look-ups.
  const bool plain = m_Context->rampIdentity && GetGLDisplayOptions().leanFrame;
  glUseProgram(plain ? m_Context->presentPlainProgram : m_Context->presentProgram);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  {
    CPartTimer timer(PartTotal(&g_Traffic.presentPassMs));
    glBindVertexArray(m_Context->presentVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    // Without waiting here the timer would see only the time to queue the draw, not to carry it
    // out.
    if (GetGLDisplayOptions().timeFrameParts) glFinish();
  }
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The capture must come before the swap, after which the window buffer's contents are undefined.
  if (GetGLDisplayOptions().capturePresented) {
    std::vector<uint32_t> rows(size_t(w) * size_t(h));
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    g_LastPresented.resize(rows.size());
    // OpenGL returns the bottom row first, so the rows are turned over: at 480 rows, row 0 comes
    // from row 479.
    for (int y = 0; y < h; ++y)
      std::memcpy(&g_LastPresented[size_t(y) * size_t(w)], &rows[size_t(h - 1 - y) * size_t(w)], size_t(w) * 4);
    g_LastPresentedWidth = uint32_t(w);
    g_LastPresentedHeight = uint32_t(h);
  }
  SDL_GL_SwapWindow(window);
  {
    // Counting under swapLock means that a thread in WaitForVerticalBlank can't miss the change
    // between its check and its sleep.
    std::lock_guard<std::mutex> swapGuard(m_Context->swapLock);
    ++m_Context->swaps;
  }
  m_Context->swapped.notify_all();
  // Samplers and programs of the device are bound again at its next draw.
}

// Shows the back buffer on the window. Reached from Flip and from a blit of the back buffer onto
// the primary. Fails off the context's thread and while the back buffer is locked.
DxResult CGLDisplay::Present(CGLSurface* primary, CGLSurface* back) {
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  if (!m_Context || !m_Context->OnOwnerThread()) return kDxFail;
  if (back->m_Locked) return kDxSurfaceBusy;
  // Waiting for the queued drawing first keeps its time out of the parts measured after this; it
  // is added to the read-back total.
  if (GetGLDisplayOptions().timeFrameParts) {
    CPartTimer timer(&g_Traffic.readBackMs);
    glFinish();
  }
  // With m_KeepFront set, the primary's CPU pixels get a copy of the shown frame, so a later Lock
  // of the primary reads what is on the screen. ReadBack neither converts nor scales, hence the
  // test for equal size and format.
  if (m_KeepFront && primary->m_Width == back->m_Width && primary->m_Height == back->m_Height &&
      SameFormat(primary->m_Format, back->m_Format)) {
    CPartTimer timer(PartTotal(&g_Traffic.frontCopyMs));
    back->ReadBack(Rect{0, 0, int32_t(back->m_Width), int32_t(back->m_Height)}, primary->m_Pixels.data(),
                   primary->m_Pitch);
  }
  DrawToWindow(back->m_ColorTexture, *primary);
  // The window now shows this frame. Leaving the flag set would make the next ShowFrontBuffer draw
  // the primary's CPU pixels over it.
  primary->m_FrontChanged = false;
  return kDxOk;
}

// Waits for the next swap, or for one refresh period if none comes. On the thread that does the
// swaps it always runs the full period, as no swap can happen meanwhile. RenderLock isn't taken,
// so another thread can go on presenting.
DxResult CGLDisplay::WaitForVerticalBlank(uint32_t) {
  std::shared_ptr<GLContext> context = m_Context;
  if (!context) return kDxOk;
  std::unique_lock<std::mutex> guard(context->swapLock);
  // Comparing the count with the one seen at the start filters out wake-ups without a swap.
  const uint64_t seen = context->swaps;
  context->swapped.wait_for(guard, std::chrono::milliseconds(context->refreshMs),
                            [&] { return context->swaps != seen; });
  return kDxOk;
}

void CGLDisplay::ShowFrontBuffer() {
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  auto primary = m_Primary.lock();
  // Does nothing unless the primary's pixels were changed by a Lock or a blit since the last frame
  // shown, so the pump can call it freely.
  if (!primary || !primary->m_FrontChanged || !m_Context || !m_Context->OnOwnerThread()) return;
  GLContext& c = *m_Context;
  ++c.epoch;
  const uint32_t bits = primary->m_Format.bitCount;
  if (c.frontTexture == 0) glGenTextures(1, &c.frontTexture);
  glBindTexture(GL_TEXTURE_2D, c.frontTexture);
  GLenum layout = bits == 16 ? GL_RGB : GL_BGRA;
  GLenum type = bits == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_INT_8_8_8_8_REV;
  // Storage is made anew only when size or depth differ from the last upload; otherwise the pixels
  // go into the existing texture.
  if (c.frontTextureWidth != primary->m_Width || c.frontTextureHeight != primary->m_Height ||
      c.frontTextureBits != bits) {
    glTexImage2D(GL_TEXTURE_2D, 0, bits == 16 ? GL_RGB565 : GL_RGBA8, GLsizei(primary->m_Width),
                 GLsizei(primary->m_Height), 0, layout, type, primary->m_Pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    c.frontTextureWidth = primary->m_Width;
    c.frontTextureHeight = primary->m_Height;
    c.frontTextureBits = bits;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(primary->m_Width), GLsizei(primary->m_Height), layout, type,
                    primary->m_Pixels.data());
  }
  DrawToWindow(c.frontTexture, *primary);
  primary->m_FrontChanged = false;
}

// ---------------------------------------------------------------------------
// Display system

namespace {

class CGLDisplaySystem final : public IDisplaySystem {
 public:
  DxResult EnumDrivers(std::vector<DriverInfo>* out) override {
    if (out == nullptr) return kDxInvalidParams;
    out->clear();
    DriverInfo driver;
    driver.name = "display";
    driver.description = "OpenGL display";
    out->push_back(driver);
    return kDxOk;
  }
  DxResult CreateDisplay(const Guid* driver, std::shared_ptr<IDisplay>* out) override {
    if (out == nullptr) return kDxInvalidParams;
    out->reset();
    // A null driver means the primary display. EnumDrivers gives no guid, so any other value can't
    // name a driver known here.
    if (driver != nullptr) return kDxInvalidParams;  // only the primary display driver
    *out = std::make_shared<CGLDisplay>(true);
    return kDxOk;
  }
};

}  // namespace

}  // namespace gldisplay

IDisplaySystem& GetGLDisplaySystem() {
  // Built at the first call and shared by all callers; the language makes that first call safe
  // between threads.
  static gldisplay::CGLDisplaySystem system;
  return system;
}

// Holds g_DisplaysLock while each display takes RenderLock. The list's mutex isn't recursive, so
// nothing called from the loop may create or destroy a display. A display whose context belongs to
// another thread is passed over.
void ShowChangedFrontBuffers() {
  std::lock_guard<std::mutex> guard(gldisplay::g_DisplaysLock);
  for (auto* display : gldisplay::g_Displays) display->ShowFrontBuffer();
}

DisplayTraffic GetDisplayTraffic() {
  // The totals are copied under RenderLock, so they don't change half way through the copy.
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  return gldisplay::g_Traffic;
}

bool GetLastPresentedFrame(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
  std::lock_guard<RecursiveMutex> guard(RenderLock());
  // False until a frame has been shown with capturePresented on; the outputs are then left alone.
  // Any of the three pointers may be null.
  if (gldisplay::g_LastPresented.empty()) return false;
  if (pixels) *pixels = gldisplay::g_LastPresented;
  if (width) *width = gldisplay::g_LastPresentedWidth;
  if (height) *height = gldisplay::g_LastPresentedHeight;
  return true;
}

}  // namespace plat
