// The OpenGL device: Direct3D 7's render and stage states kept as set, state
// blocks, and draws of pre-transformed vertices through a fragment program
// generated for each stage setup (cached).
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/DrawFloor.h"
#include "platform/GLDisplayImpl.h"

namespace plat::gldisplay {

using namespace gl;

namespace {

// The draws being recorded for the floor program, and their textures' indices.
FloorFrame* g_Recording = nullptr;
// Index of each recorded texture in the frame's textureSizes list. The key is the shared texture
// object, so surfaces that share one get a single entry; the map is emptied whenever
// RecordDeviceDraws is called.
std::map<const TextureShared*, int32_t> g_RecordedTextures;

// Each unit of z bias brings a draw this much of the depth range nearer.
constexpr float kZBiasStep = 1.0f / 32768.0f;
// The most vertices one draw may pass, so a 16-bit index reaches each of them. The largest batch
// is 65535 * 32 = 2097120 bytes, and two of those fit in the vertex ring before it wraps.
constexpr uint32_t kMaxVertices = 0xFFFF;
constexpr size_t kVertexRing = 4u << 20;
// Room for 524288 16-bit indices. Draw sets no limit on the index count, so a longer list makes
// StreamToRing grow the buffer.
constexpr size_t kIndexRing = 1u << 20;
// Vertex offsets in the ring are multiples of both strides (24 and 32 bytes).
constexpr size_t kVertexAlign = 96;

// Render states are plain 32-bit numbers, and those with a float meaning hold its bit pattern:
// 1.0f is kept as 0x3F800000. The copy through memcpy avoids the undefined behaviour of a pointer
// cast.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Splits a colour packed as 0xAARRGGBB into red, green, blue and alpha from 0 to 1. 0x80FF0000
// gives 1, 0, 0 and 128 / 255, about 0.502.
void ArgbToFloats(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// A value without a case counts as GL_ONE, so a bad state still gives glBlendFunc a valid factor.
GLenum BlendFactor(uint32_t blend) {
  switch (blend) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

// Zero and unknown values compare as "always". CompareOp follows the same rule, so the depth test
// and the alpha test treat odd values alike.
GLenum CompareFunc(uint32_t cmp) {
  switch (cmp) {
    case kCmpNever: return GL_NEVER;
    case kCmpLess: return GL_LESS;
    case kCmpEqual: return GL_EQUAL;
    case kCmpLessEqual: return GL_LEQUAL;
    case kCmpGreater: return GL_GREATER;
    case kCmpNotEqual: return GL_NOTEQUAL;
    case kCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The comparison as shader text for the alpha test. It has two special answers that BuildProgram
// tells apart: null means no pixel passes, and an empty string means every pixel passes, so no
// test is written.
const char* CompareOp(uint32_t cmp) {
  switch (cmp) {
    case kCmpNever: return nullptr;
    case kCmpLess: return "<";
    case kCmpEqual: return "==";
    case kCmpLessEqual: return "<=";
    case kCmpGreater: return ">";
    case kCmpNotEqual: return "!=";
    case kCmpGreaterEqual: return ">=";
    default: return "";
  }
}

// Writes one stage argument as shader text. The low bits pick the source, then the modifiers wrap
// it, alpha replication before the complement. A texture argument with both, for the colour, gives
// "(vec4(1.0) - vec4(tex.a)).rgb"; the parentheses make the suffix apply to the whole value.
std::string ArgExpr(uint32_t arg, bool alpha) {
  std::string base;
  switch (arg & kTaSelectMask) {
    case kTaDiffuse: base = "vDiffuse"; break;
    case kTaCurrent: base = "cur"; break;
    case kTaTexture: base = "tex"; break;
    case kTaTFactor: base = "uTFactor"; break;
    case kTaSpecular: base = "vSpecular"; break;
    default: base = "cur"; break;
  }
  if (arg & kTaAlphaReplicate) base = "vec4(" + base + ".a)";
  if (arg & kTaComplement) base = "(vec4(1.0) - " + base + ")";
  return base + (alpha ? ".a" : ".rgb");
}

// Writes the operation of one stage as shader text. The arguments come from ArgExpr and end in a
// component suffix, so they need no parentheses here. The result may leave the range 0 to 1;
// BuildProgram clamps it after each stage.
std::string OpExpr(uint32_t op, const std::string& a1, const std::string& a2, bool alpha) {
  const std::string keep = alpha ? "cur.a" : "cur.rgb";
  switch (op) {
    case kTopSelectArg1: return a1;
    case kTopSelectArg2: return a2;
    case kTopModulate: return a1 + " * " + a2;
    case kTopModulate2x: return a1 + " * " + a2 + " * 2.0";
    case kTopModulate4x: return a1 + " * " + a2 + " * 4.0";
    case kTopAdd: return a1 + " + " + a2;
    case kTopAddSigned: return a1 + " + " + a2 + " - 0.5";
    case kTopSubtract: return a1 + " - " + a2;
    // mix(a2, a1, f) is a2 * (1 - f) + a1 * f, so the first argument shows fully at alpha 1 and
    // the second at alpha 0. The argument order must stay reversed.
    case kTopBlendDiffuseAlpha: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case kTopBlendTextureAlpha: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case kTopBlendCurrentAlpha: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    default: return keep;  // disabled alpha and operations not offered pass the current value on
  }
}

}  // namespace

GLenum PrimitiveMode(uint32_t primitive) {
  switch (primitive) {
    case kPrimPointList: return GL_POINTS;
    case kPrimLineList: return GL_LINES;
    case kPrimLineStrip: return GL_LINE_STRIP;
    case kPrimTriangleList: return GL_TRIANGLES;
    case kPrimTriangleStrip: return GL_TRIANGLE_STRIP;
    case kPrimTriangleFan: return GL_TRIANGLE_FAN;
    default: return GL_NONE;
  }
}

void ApplyCullMode(uint32_t cullMode) {
  // Screen rows are not flipped, so a triangle clockwise on the screen
  // (y down) is counter-clockwise in OpenGL's window coordinates.
  switch (cullMode) {
    // With counter-clockwise set as front, GL_FRONT names the triangles that are clockwise on the
    // screen. Swapping either setting alone would hide the wrong side.
    case kCullCW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(GL_FRONT);
      break;
    case kCullCCW:
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(GL_BACK);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }
}

// Both rings live on the array-buffer binding: the element binding belongs to
// the vertex array, and the draw reads the indices from the buffer bound there.
size_t StreamToRing(GLuint buffer, size_t* offset, size_t* capacity, size_t align, const void* data, size_t bytes) {
  // Appends data to a streaming buffer and returns the byte offset where it starts. The mapping is
  // unsynchronized, so nothing waits for the GPU; that works because the offset only moves forward
  // within one storage, and bytes an earlier draw may still be reading are not written again.
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Rounds the offset up to the alignment: offset 100 with alignment 96 gives (100 + 95) / 96 * 96
  // = 192.
  size_t at = (*offset + align - 1) / align * align;
  if (at + bytes > *capacity) {
    if (bytes > *capacity) *capacity = std::max(bytes, *capacity * 2);
    // A full ring gets new storage instead of being overwritten from the start. OpenGL keeps the
    // old storage alive until pending draws have read it, so writing at 0 cannot disturb them.
    // Passing null leaves the new content undefined, and each draw writes its own range first.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(*capacity), nullptr, GL_STREAM_DRAW);
    at = 0;
  }
  void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(at), GLsizeiptr(bytes),
                                  GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
  if (mapped != nullptr) {
    std::memcpy(mapped, data, bytes);
    glUnmapBuffer(GL_ARRAY_BUFFER);
  }
  *offset = at + bytes;
  return at;
}

namespace {

// A program key: five bytes of render states, then one StageKey per running stage.
constexpr size_t kKeyHead = 5;

// Everything about one stage that changes the shader text. All fields are single bytes, so the
// struct has no padding and its raw bytes can serve as part of the key. A wider field could bring
// in padding with undefined content and make equal setups look different.
struct StageKey {
  uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, bound;
};

// A linked program with its uniform locations and the values it last received. OpenGL keeps
// uniform values per program, so the record of what was sent has to be per program too.
struct Program {
  GLuint program = 0;
  GLint scale = -1, zBias = -1, tFactor = -1, fogColor = -1, alphaRef = -1;
  // Uniform values last given to this program.
  float lastScale[2] = {-1, -1};
  // A bias is never negative, so -1 cannot match and the first draw sends the uniform. The scale
  // above works the same way.
  float lastZBias = -1;
  uint32_t lastTFactor = 0, lastFogColor = 0, lastAlphaRef = 0xFFFFFFFFu;
  // True until the first SetUniforms. Any 32-bit value is a possible colour, so no starting value
  // could mark the two colour uniforms as not yet sent.
  bool fresh = true;
};

// The states set between BeginStateBlock and EndStateBlock. Only what was set has an entry, so
// applying or capturing a block leaves all other states alone.
struct StateBlock {
  std::map<uint32_t, uint32_t> render;
  std::map<uint32_t, uint32_t> stage;  // stage * kStageStateCount + state
  std::map<uint32_t, std::shared_ptr<ISurface>> textures;
};

// Setters only store values and mark what changed; Clear and Draw turn the marks into OpenGL calls
// under the render lock and on the context's owner thread. Many changes between two draws
// therefore cost one update, and a value set back to what it was costs little.
class CGLDevice final : public IDevice {
 public:
  CGLDevice(std::shared_ptr<GLContext> context, std::shared_ptr<CGLSurface> target)
      : m_Context(std::move(context)), m_Target(std::move(target)) {
    std::fill(std::begin(m_Render), std::end(m_Render), 0u);
    m_Render[kRsTexturePerspective] = 1;
    m_Render[kRsZEnable] = m_Target->m_ZBuffer ? 1 : 0;
    m_Render[kRsFillMode] = kFillSolid;
    m_Render[kRsShadeMode] = kShadeGouraud;
    m_Render[kRsZWriteEnable] = 1;
    m_Render[kRsLastPixel] = 1;
    m_Render[kRsSrcBlend] = kBlendOne;
    m_Render[kRsDestBlend] = kBlendZero;
    m_Render[kRsCullMode] = kCullCCW;
    m_Render[kRsZFunc] = kCmpLessEqual;
    m_Render[kRsAlphaFunc] = kCmpAlways;
    m_Render[kRsFogEnd] = FloatBits(1.0f);
    m_Render[kRsFogDensity] = FloatBits(1.0f);
    m_Render[kRsTextureFactor] = 0xFFFFFFFFu;
    m_Render[kRsClipping] = 1;
    m_Render[kRsLighting] = 1;
    m_Render[kRsColorVertex] = 1;
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
      uint32_t* t = m_Stage[s];
      std::fill(t, t + kStageStateCount, 0u);
      // Only stage 0 runs at first. ProgramKey stops at the first stage whose colour operation is
      // disabled, so the stages after it add nothing to the shader.
      t[kTssColorOp] = s == 0 ? kTopModulate : kTopDisable;
      t[kTssColorArg1] = kTaTexture;
      t[kTssColorArg2] = kTaCurrent;
      t[kTssAlphaOp] = s == 0 ? kTopSelectArg1 : kTopDisable;
      t[kTssAlphaArg1] = kTaTexture;
      t[kTssAlphaArg2] = kTaCurrent;
      t[kTssTexCoordIndex] = s;
      t[kTssAddress] = t[kTssAddressU] = t[kTssAddressV] = kAddressWrap;
      t[kTssMagFilter] = kTexfPoint;
      t[kTssMinFilter] = kTexfPoint;
      t[kTssMipFilter] = kTexfMipNone;
    }
    m_Viewport.width = m_Target->m_Width;
    m_Viewport.height = m_Target->m_Height;
    // Identity matrices: in a 4 by 4 matrix stored flat, the diagonal is at 0, 5, 10 and 15, the
    // multiples of 5.
    for (auto& m : m_Transforms)
      for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }

  ~CGLDevice() override {
    // Deleting needs this context current on its own thread. Otherwise the names could belong to
    // objects of another context, so the OpenGL objects are then left alone.
    if (!m_Context->OnOwnerThread() || SDL_GL_GetCurrentContext() != m_Context->context) return;
    for (auto& [key, program] : m_Programs) glDeleteProgram(program.program);
    if (m_Samplers[0]) glDeleteSamplers(GLsizei(kMaxTextureStages), m_Samplers);
    if (m_Vao[0]) glDeleteVertexArrays(2, m_Vao);
    if (m_Buffers[0]) glDeleteBuffers(2, m_Buffers);
  }

  // Makes the samplers, both rings and two vertex arrays, one per vertex layout. Must run once,
  // with the context current, before the first draw; CreateGLDevice does this and drops the device
  // if it fails.
  bool Init() {
    glGenSamplers(GLsizei(kMaxTextureStages), m_Samplers);
    glGenBuffers(2, m_Buffers);
    glGenVertexArrays(2, m_Vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_VertexCapacity), nullptr, GL_STREAM_DRAW);
    for (int v = 0; v < 2; ++v) {
      // Both layouts start with a four-float position (bytes 0 to 15), the diffuse colour at 16
      // and the specular colour at 20. The 32-byte one adds two texture coordinates at 24; the
      // 24-byte one is for lines.
      const GLsizei stride = v == 0 ? 32 : 24;
      glBindVertexArray(m_Vao[v]);
      glBindBuffer(GL_ARRAY_BUFFER, m_Buffers[0]);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
      glEnableVertexAttribArray(1);
      // A colour 0xAARRGGBB lies in little-endian memory as blue, green, red, alpha. GL_BGRA puts
      // the components back in order, and the normalize flag scales bytes to 0 to 1.
      glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(20));
      if (v == 0) {
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
      } else {
        glDisableVertexAttribArray(3);
      }
      // The vertex array remembers this binding, so it is made once for each of them, and a draw
      // has only to bind the vertex array to get the index ring.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffers[1]);
    }
    // Needs a vertex array still bound, since the element binding belongs to it. Moving this below
    // the unbind would leave no buffer to allocate.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_IndexCapacity), nullptr, GL_STREAM_DRAW);
    glBindVertexArray(0);
    m_BoundVao = 0;
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) UpdateSampler(s);
    return glGetError() == GL_NO_ERROR;
  }

  DxResult GetCaps(DeviceCaps* out) override {
    if (out == nullptr) return kDxInvalidParams;
    *out = HardwareDeviceInfo(m_Context.get()).caps;
    return kDxOk;
  }

  DxResult EnumTextureFormats(std::vector<PixelFormat>* out) override {
    if (out == nullptr) return kDxInvalidParams;
    *out = TextureFormats(*m_Context);
    return kDxOk;
  }

  DxResult SetRenderTarget(const std::shared_ptr<ISurface>& target) override {
    auto back = std::dynamic_pointer_cast<CGLSurface>(target);
    if (!back || back->m_Kind != CGLSurface::Kind::kBackBuffer) return kDxInvalidParams;
    m_Target = back;
    // The size and the depth buffer of the new target feed the viewport and the depth state, so
    // all of it is sent again at the next draw.
    m_Dirty = ~0u;
    return kDxOk;
  }

  DxResult SetViewport(const Viewport& viewport) override {
    // The sums are made in 64 bits so that they cannot wrap: x = 0xFFFFFFFF with width 2 would
    // come out as 1 in 32 bits and pass.
    if (uint64_t(viewport.x) + viewport.width > m_Target->m_Width ||
        uint64_t(viewport.y) + viewport.height > m_Target->m_Height || viewport.width == 0 || viewport.height == 0)
      return kDxInvalidParams;
    // No dirty bit is needed: ApplyFixedState compares the viewport with the last scissor box at
    // each draw.
    m_Viewport = viewport;
    return kDxOk;
  }

  DxResult GetViewport(Viewport* out) override {
    if (out == nullptr) return kDxInvalidParams;
    *out = m_Viewport;
    return kDxOk;
  }

  DxResult Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override {
    if (rectCount != 0 && rects == nullptr) return kDxInvalidParams;
    if ((flags & (kClearZBuffer | kClearStencil)) && !m_Target->m_ZBuffer) return kDxInvalidParams;
    if ((flags & kClearStencil) && m_Target->m_ZBuffer->m_Format.StencilDepth() == 0) return kDxInvalidParams;
    std::lock_guard<RecursiveMutex> guard(RenderLock());
    if (!m_Context->OnOwnerThread()) return kDxFail;
    // Binds the target first, so that the clear reaches it even when another user of the context
    // had a different framebuffer bound.
    Prepare();
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
      float c[4];
      ArgbToFloats(color, c);
      glClearColor(c[0], c[1], c[2], 1.0f);
      // glClear obeys the write masks. Alpha is masked off, so the fourth byte of the target keeps
      // its value.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
      glClearDepth(std::clamp(z, 0.0f, 1.0f));
      // A draw may have left depth writes off, and the clear would then skip the depth buffer
      // without an error.
      glDepthMask(GL_TRUE);
      mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
      glClearStencil(GLint(stencil));
      mask |= GL_STENCIL_BUFFER_BIT;
    }
    Rect view{int32_t(m_Viewport.x), int32_t(m_Viewport.y), int32_t(m_Viewport.x + m_Viewport.width),
              int32_t(m_Viewport.y + m_Viewport.height)};
    glEnable(GL_SCISSOR_TEST);
    // Clears one rectangle cut to the viewport: with a view 640 wide, a rectangle from 600 to 700
    // clears 40 columns. Nothing left after the cut is skipped, as glScissor refuses a negative
    // size. The top serves directly as the scissor's y because rows are not flipped.
    auto clearRect = [&](const Rect& r) {
      Rect c{std::max(r.left, view.left), std::max(r.top, view.top), std::min(r.right, view.right),
             std::min(r.bottom, view.bottom)};
      if (c.left >= c.right || c.top >= c.bottom) return;
      glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
      glClear(mask);
    };
    // No rectangles means the whole viewport, not the whole target.
    if (rectCount == 0) clearRect(view);
    for (uint32_t i = 0; i < rectCount; ++i) clearRect(rects[i]);
    // The masks and the scissor are the draw's again at the next draw.
    m_Dirty |= kDirtyDepth | kDirtyScissor;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    return kDxOk;
  }

  // The scene flag checks only that begin and end come in pairs; draws and clears do not look at
  // it.
  DxResult BeginScene() override {
    if (m_InScene) return kDxSceneAlreadyBegun;
    m_InScene = true;
    return kDxOk;
  }

  DxResult EndScene() override {
    if (!m_InScene) return kDxNotInScene;
    m_InScene = false;
    return kDxOk;
  }

  DxResult SetRenderState(uint32_t state, uint32_t value) override {
    if (state >= kRenderStateCount) return kDxInvalidParams;
    // While a block is recorded, the value goes into the block and the live state stays as it is,
    // so a Get call still returns the old value.
    if (m_Recording) {
      m_Recording->render[state] = value;
      return kDxOk;
    }
    if (m_Render[state] == value) return kDxOk;
    m_Render[state] = value;
    m_Dirty |= DirtyOfRenderState(state);
    return kDxOk;
  }

  DxResult GetRenderState(uint32_t state, uint32_t* out) override {
    if (state >= kRenderStateCount || out == nullptr) return kDxInvalidParams;
    *out = m_Render[state];
    return kDxOk;
  }

  DxResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
    if (stage >= kMaxTextureStages || state >= kStageStateCount) return kDxInvalidParams;
    if (m_Recording) {
      // Stage and state share one number; dividing by kStageStateCount gives the stage back and
      // the remainder gives the state, as ApplyStateBlock does.
      m_Recording->stage[stage * kStageStateCount + state] = value;
      return kDxOk;
    }
    if (m_Stage[stage][state] == value) return kDxOk;
    m_Stage[stage][state] = value;
    if (state == kTssAddress) m_Stage[stage][kTssAddressU] = m_Stage[stage][kTssAddressV] = value;
    if (state >= kTssColorOp && state <= kTssAlphaArg2) m_Dirty |= kDirtyProgram;
    if (state == kTssAddress || state == kTssAddressU || state == kTssAddressV || state == kTssMagFilter ||
        state == kTssMinFilter || state == kTssMipFilter)
      m_SamplerDirty |= 1u << stage;
    return kDxOk;
  }

  DxResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* out) override {
    if (stage >= kMaxTextureStages || state >= kStageStateCount || out == nullptr) return kDxInvalidParams;
    *out = m_Stage[stage][state];
    return kDxOk;
  }

  DxResult SetTexture(uint32_t stage, const std::shared_ptr<ISurface>& texture) override {
    if (stage >= kMaxTextureStages) return kDxInvalidParams;
    if (texture) {
      auto* surface = dynamic_cast<CGLSurface*>(texture.get());
      if (surface == nullptr || surface->m_Kind != CGLSurface::Kind::kTexture) return kDxInvalidParams;
    }
    if (m_Recording) {
      m_Recording->textures[stage] = texture;
      return kDxOk;
    }
    if (m_Textures[stage] == texture) return kDxOk;
    // The program depends only on whether a texture is bound, not on which one. Swapping one
    // texture for another needs a new binding but no new program lookup.
    if (bool(m_Textures[stage]) != bool(texture)) m_Dirty |= kDirtyProgram;
    m_Textures[stage] = texture;
    m_TextureDirty |= 1u << stage;
    return kDxOk;
  }

  DxResult GetTexture(uint32_t stage, std::shared_ptr<ISurface>* out) override {
    if (stage >= kMaxTextureStages || out == nullptr) return kDxInvalidParams;
    *out = m_Textures[stage];
    return kDxOk;
  }

  // Matrices are stored and handed back, but draws do not use them: the vertices arrive already in
  // screen coordinates. Kinds count from 1, hence the index kind - 1.
  DxResult SetTransform(uint32_t kind, const float matrix[16]) override {
    if (kind < kTransformWorld || kind > kTransformProjection || matrix == nullptr) return kDxInvalidParams;
    std::memcpy(m_Transforms[kind - 1], matrix, sizeof(float) * 16);
    return kDxOk;
  }

  DxResult GetTransform(uint32_t kind, float matrix[16]) override {
    if (kind < kTransformWorld || kind > kTransformProjection || matrix == nullptr) return kDxInvalidParams;
    std::memcpy(matrix, m_Transforms[kind - 1], sizeof(float) * 16);
    return kDxOk;
  }

  DxResult BeginStateBlock() override {
    if (m_Recording) return kDxInvalidParams;
    m_Recording = std::make_unique<StateBlock>();
    return kDxOk;
  }

  DxResult EndStateBlock(uint32_t* handle) override {
    if (!m_Recording || handle == nullptr) return kDxInvalidParams;
    *handle = m_NextBlock++;
    m_Blocks[*handle] = std::move(*m_Recording);
    m_Recording.reset();
    return kDxOk;
  }

  DxResult ApplyStateBlock(uint32_t handle) override {
    // Refused while recording, because the setters called below would write into the block being
    // recorded instead of the live state.
    if (m_Recording) return kDxInvalidParams;
    auto found = m_Blocks.find(handle);
    if (found == m_Blocks.end()) return kDxInvalidObject;
    const StateBlock& block = found->second;
    for (const auto& [state, value] : block.render) SetRenderState(state, value);
    for (const auto& [key, value] : block.stage)
      SetTextureStageState(key / kStageStateCount, key % kStageStateCount, value);
    for (const auto& [stage, texture] : block.textures) SetTexture(stage, texture);
    return kDxOk;
  }

  // Refreshes the values of a block from the live state. It changes only entries the block already
  // has; the set of states in it was fixed when it was recorded.
  DxResult CaptureStateBlock(uint32_t handle) override {
    if (m_Recording) return kDxInvalidParams;
    auto found = m_Blocks.find(handle);
    if (found == m_Blocks.end()) return kDxInvalidObject;
    StateBlock& block = found->second;
    for (auto& [state, value] : block.render) value = m_Render[state];
    for (auto& [key, value] : block.stage) value = m_Stage[key / kStageStateCount][key % kStageStateCount];
    for (auto& [stage, texture] : block.textures) texture = m_Textures[stage];
    return kDxOk;
  }

  DxResult DeleteStateBlock(uint32_t handle) override { return m_Blocks.erase(handle) != 0 ? kDxOk : kDxInvalidObject; }

  DxResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount, uint32_t) override {
    return Draw(type, fvf, vertices, vertexCount, nullptr, 0);
  }

  DxResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                const uint16_t* indices, uint32_t indexCount, uint32_t) override {
    if (indices == nullptr && indexCount != 0) return kDxInvalidParams;
    // Must return here: Draw takes null indices to mean a plain, unindexed draw, and mapping a
    // range of zero bytes is an error in OpenGL.
    if (indexCount == 0) return kDxOk;
    return Draw(type, fvf, vertices, vertexCount, indices, indexCount);
  }

  // Copies pixels in memory level by level, ending with the shorter mip chain, and makes no OpenGL
  // call. The dirty mark has the next draw with this texture bound upload it.
  DxResult LoadTexture(ISurface* dstSurface, ISurface* srcSurface) override {
    auto* dst = dynamic_cast<CGLSurface*>(dstSurface);
    auto* src = dynamic_cast<CGLSurface*>(srcSurface);
    if (dst == nullptr || src == nullptr || dst->m_Kind != CGLSurface::Kind::kTexture ||
        src->m_Kind != CGLSurface::Kind::kTexture || !SameFormat(dst->m_Format, src->m_Format))
      return kDxInvalidParams;
    std::lock_guard<RecursiveMutex> guard(RenderLock());
    if (dst->m_Locked || src->m_Locked) return kDxSurfaceBusy;
    CGLSurface* d = dst;
    for (CGLSurface* s = src; s != nullptr && d != nullptr; s = s->m_NextLevel.get(), d = d->m_NextLevel.get()) {
      if (s->m_Width != d->m_Width || s->m_Height != d->m_Height) return kDxInvalidParams;
      d->m_Pixels = s->m_Pixels;
      ++d->m_Writes;
    }
    dst->m_Texture->dirty = true;
    return kDxOk;
  }

 private:
  // Groups of OpenGL state to send at the next draw, one bit each, so that they can be combined. A
  // state that feeds a group must be listed in DirtyOfRenderState, or its change would not be
  // seen.
  enum : uint32_t {
    kDirtyProgram = 1,
    kDirtyBlend = 2,
    kDirtyDepth = 4,
    kDirtyCull = 8,
    kDirtyFill = 16,
    kDirtyScissor = 32,
  };

  static uint32_t DirtyOfRenderState(uint32_t state) {
    switch (state) {
      case kRsSpecularEnable:
      case kRsFogEnable:
      case kRsAlphaTestEnable:
      case kRsAlphaFunc:
      case kRsTexturePerspective:
      case kRsShadeMode: return kDirtyProgram;
      case kRsAlphaBlendEnable:
      case kRsSrcBlend:
      case kRsDestBlend: return kDirtyBlend;
      case kRsZEnable:
      case kRsZWriteEnable:
      case kRsZFunc: return kDirtyDepth;
      case kRsCullMode: return kDirtyCull;
      case kRsFillMode: return kDirtyFill;
      default: return 0;  // read at each draw, or not drawn by
    }
  }

  // Binds the target and puts the shared OpenGL state back when another user
  // (present, read-back, upload) changed it.
  void Prepare() {
    // The context's epoch differs when other code has touched the shared state. Everything
    // remembered as bound is then forgotten. Sampler settings and uniforms are not reset, as they
    // live in this device's own objects.
    if (m_Epoch != m_Context->epoch) {
      m_Epoch = m_Context->epoch;
      m_Dirty = ~0u;
      m_TextureDirty = 0xFF;
      m_BoundProgram = 0xFFFFFFFFu;
      m_BoundVao = 0xFFFFFFFFu;
    }
    m_Context->BindFramebuffer(m_Target->m_Framebuffer);
    if (m_BoundTarget != m_Target.get()) {
      m_BoundTarget = m_Target.get();
      m_Dirty |= kDirtyScissor;
    }
  }

  // Packs all that shapes the shader text into a string that serves as the cache key. A new state
  // that changes the shader must be added here as well as in BuildProgram. One running stage gives
  // 5 + 7 = 12 bytes; zero bytes inside are fine in a std::string.
  std::string ProgramKey() const {
    std::string key;
    // A disabled alpha test is stored as 0, whatever function is set, so such setups share one
    // program.
    const uint32_t alphaFunc = m_Render[kRsAlphaTestEnable] ? m_Render[kRsAlphaFunc] : 0;
    key.push_back(char(m_Render[kRsSpecularEnable] ? 1 : 0));
    key.push_back(char(m_Render[kRsFogEnable] ? 1 : 0));
    key.push_back(char(alphaFunc & 0xF));
    key.push_back(char(m_Render[kRsTexturePerspective] ? 1 : 0));
    key.push_back(char(m_Render[kRsShadeMode] == kShadeFlat ? 1 : 0));
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
      const uint32_t* t = m_Stage[s];
      if (t[kTssColorOp] == kTopDisable) break;
      StageKey k{uint8_t(t[kTssColorOp]),       uint8_t(t[kTssColorArg1]), uint8_t(t[kTssColorArg2]),
                 uint8_t(t[kTssAlphaOp]),       uint8_t(t[kTssAlphaArg1]), uint8_t(t[kTssAlphaArg2]),
                 uint8_t(m_Textures[s] ? 1 : 0)};
      key.append(reinterpret_cast<const char*>(&k), sizeof k);
    }
    return key;
  }

  // Generates, compiles and caches the program for a key. It reads the key and not the live state,
  // so the same key gives the same program. Null on failure, and then nothing is cached.
  Program* BuildProgram(const std::string& key) {
    const bool specular = key[0] != 0, fog = key[1] != 0, perspective = key[3] != 0, flat = key[4] != 0;
    const uint32_t alphaFunc = uint32_t(uint8_t(key[2]));
    const size_t stages = (key.size() - kKeyHead) / sizeof(StageKey);
    // The qualifiers must be the same on the vertex shader's outputs and the fragment shader's
    // inputs, so both sides use these two strings.
    const std::string colorQual = flat ? "flat " : "";
    const std::string uvQual = perspective ? "" : "noperspective ";
    std::string vs =
        "#version 330 core\n"
        "in vec4 aPos;\nin vec4 aDiffuse;\nin vec4 aSpecular;\nin vec2 aUV;\n"
        "uniform vec2 uScale;\nuniform float uZBias;\n";
    vs += colorQual + "out vec4 vDiffuse;\n" + colorQual + "out vec4 vSpecular;\n" + uvQual + "out vec2 vUV;\n";
    // The fourth position component is the reciprocal of w. Multiplying by w here is undone by the
    // hardware's divide, so the screen position stays as given while texture coordinates get
    // perspective correction. On a target 640 wide, x = 0 gives 0.5 * 2 / 640 - 1, which lands at
    // window x 0.5.
    vs +=
        "void main() {\n"
        "  float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;\n"
        "  vDiffuse = aDiffuse;\n  vSpecular = aSpecular;\n  vUV = aUV;\n"
        // Screen (x, y) is a pixel centre: window x + 0.5; screen row y is framebuffer row y.
        "  vec2 ndc = (aPos.xy + 0.5) * uScale - 1.0;\n"
        // The bias draws towards the eye but never past the near plane, so
        // that a biased outline at depth 0 stays on the screen.
        "  float z = aPos.z - min(uZBias, max(aPos.z, 0.0));\n"
        "  gl_Position = vec4(ndc * w, (2.0 * z - 1.0) * w, w);\n"
        "}\n";
    std::string fs = "#version 330 core\n";
    fs += colorQual + "in vec4 vDiffuse;\n" + colorQual + "in vec4 vSpecular;\n" + uvQual + "in vec2 vUV;\n";
    fs += "out vec4 fragColor;\nuniform vec4 uTFactor;\nuniform vec4 uFogColor;\nuniform float uAlphaRef;\n";
    for (size_t s = 0; s < stages; ++s) fs += "uniform sampler2D uTex" + std::to_string(s) + ";\n";
    fs += "void main() {\n  vec4 cur = vDiffuse;\n  vec4 tex = vec4(1.0);\n  vec3 c;\n  float a;\n";
    for (size_t s = 0; s < stages; ++s) {
      StageKey k;
      std::memcpy(&k, key.data() + kKeyHead + s * sizeof k, sizeof k);
      // An unbound stage reads white.
      fs += k.bound ? "  tex = texture(uTex" + std::to_string(s) + ", vUV);\n" : "  tex = vec4(1.0);\n";
      // Colour and alpha go into separate variables first, so that both read the value from the
      // previous stage. Writing the colour straight into cur would not change alpha today, but an
      // alpha-first order would break the next line's inputs.
      fs += "  c = " + OpExpr(k.colorOp, ArgExpr(k.colorArg1, false), ArgExpr(k.colorArg2, false), false) + ";\n";
      fs += "  a = " + OpExpr(k.alphaOp, ArgExpr(k.alphaArg1, true), ArgExpr(k.alphaArg2, true), true) + ";\n";
      fs += "  cur = clamp(vec4(c, a), 0.0, 1.0);\n";
    }
    // Specular is added after all stages and before the fog, so the fog also covers the
    // highlights.
    if (specular) fs += "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    // Vertex fog: the specular alpha is the share of the drawn colour.
    if (fog) fs += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, vSpecular.a);\n";
    // Alpha is rounded to a whole number from 0 to 255 before it meets the reference, so that
    // equality works: 0.502 becomes 128. The shader discards when the comparison does not hold.
    if (alphaFunc != 0) {
      const char* op = CompareOp(alphaFunc);
      if (op == nullptr)
        fs += "  discard;\n";
      else if (*op != 0)
        fs += std::string("  if (!(floor(cur.a * 255.0 + 0.5) ") + op + " uAlphaRef)) discard;\n";
    }
    fs += "  fragColor = cur;\n}\n";
    static const char* const kAttributes[] = {"aPos", "aDiffuse", "aSpecular", "aUV"};
    Program program;
    program.program = CompileProgram(vs.c_str(), fs.c_str(), kAttributes, 4);
    if (program.program == 0) return nullptr;
    // glUniform1i writes to the program in use, so it must be bound before the texture units are
    // set. The units do not change later: stage s reads unit s.
    glUseProgram(program.program);
    m_BoundProgram = program.program;
    for (size_t s = 0; s < stages; ++s)
      glUniform1i(glGetUniformLocation(program.program, ("uTex" + std::to_string(s)).c_str()), GLint(s));
    program.scale = glGetUniformLocation(program.program, "uScale");
    program.zBias = glGetUniformLocation(program.program, "uZBias");
    program.tFactor = glGetUniformLocation(program.program, "uTFactor");
    program.fogColor = glGetUniformLocation(program.program, "uFogColor");
    program.alphaRef = glGetUniformLocation(program.program, "uAlphaRef");
    // The map keeps its elements in place when it grows, so the returned pointer, held in
    // m_Program, stays valid as more programs are added.
    auto [it, added] = m_Programs.emplace(key, program);
    return &it->second;
  }

  void UpdateSampler(uint32_t s) {
    const uint32_t* t = m_Stage[s];
    const GLuint sampler = m_Samplers[s];
    auto address = [](uint32_t a) -> GLint {
      switch (a) {
        case kAddressMirror: return GL_MIRRORED_REPEAT;
        case kAddressClamp: return GL_CLAMP_TO_EDGE;
        case 4: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
      }
    };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, address(t[kTssAddressU]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, address(t[kTssAddressV]));
    // Filters beyond linear are treated as linear.
    const bool magLinear = t[kTssMagFilter] >= kTexfLinear;
    const bool minLinear = t[kTssMinFilter] >= kTexfLinear;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    GLint min;
    // Direct3D sets the filter within a level and between levels apart, while OpenGL has one value
    // for both. Linear within and point between gives GL_LINEAR_MIPMAP_NEAREST.
    switch (t[kTssMipFilter]) {
      case kTexfMipPoint: min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
      case kTexfMipLinear: min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
      default: min = minLinear ? GL_LINEAR : GL_NEAREST; break;
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
  }

  void ApplyFixedState() {
    if (m_Dirty & kDirtyBlend) {
      if (m_Render[kRsAlphaBlendEnable]) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(m_Render[kRsSrcBlend]), BlendFactor(m_Render[kRsDestBlend]));
      } else {
        glDisable(GL_BLEND);
      }
    }
    if (m_Dirty & kDirtyDepth) {
      const bool hasZ = m_Target->m_ZBuffer != nullptr;
      if (hasZ && m_Render[kRsZEnable]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(m_Render[kRsZFunc]));
        glDepthMask(m_Render[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
      } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
      }
      // The X byte of the back buffer stays opaque.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    if (m_Dirty & kDirtyCull) ApplyCullMode(m_Render[kRsCullMode]);
    if (m_Dirty & kDirtyFill) {
      const uint32_t fill = m_Render[kRsFillMode];
      glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint ? GL_POINT : fill == kFillWireframe ? GL_LINE : GL_FILL);
    }
    if (m_Dirty & kDirtyScissor) {
      // The OpenGL viewport covers the whole target because vertices are in target pixels. The
      // device's viewport only clips, through the scissor box below.
      glViewport(0, 0, GLsizei(m_Target->m_Width), GLsizei(m_Target->m_Height));
      glEnable(GL_SCISSOR_TEST);
      // Forgets the last box, so that the comparison below sends the scissor again after a clear
      // or a change of target.
      m_ScissorSet = Viewport{};
    }
    if (m_ScissorSet.x != m_Viewport.x || m_ScissorSet.y != m_Viewport.y || m_ScissorSet.width != m_Viewport.width ||
        m_ScissorSet.height != m_Viewport.height) {
      glScissor(GLint(m_Viewport.x), GLint(m_Viewport.y), GLsizei(m_Viewport.width), GLsizei(m_Viewport.height));
      m_ScissorSet = m_Viewport;
    }
  }

  // Checks the input, uploads changed textures, brings program and states up to date, then streams
  // the vertices and draws. All checks of the arguments come before the first OpenGL call, so a
  // refused draw changes nothing.
  DxResult Draw(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount, const uint16_t* indices,
                uint32_t indexCount) {
    if (fvf != kFvfTLVertex && fvf != kFvfTLLine) return kDxInvalidParams;
    const GLenum mode = PrimitiveMode(type);
    if (mode == GL_NONE) return kDxInvalidParams;
    if (vertexCount == 0) return kDxOk;
    if (vertices == nullptr || vertexCount > kMaxVertices) return kDxInvalidParams;
    // Each index must name a vertex that was passed; a larger one would read other data in the
    // ring.
    for (uint32_t i = 0; i < indexCount; ++i)
      if (indices[i] >= vertexCount) return kDxInvalidParams;
    std::lock_guard<RecursiveMutex> guard(RenderLock());
    if (!m_Context->OnOwnerThread()) return kDxFail;
    Prepare();
    const bool textured = fvf == kFvfTLVertex;

    // Textures first: an upload changes the bindings of the active unit.
    for (uint32_t s = 0; s < kMaxTextureStages; ++s) {
      if (!m_Textures[s]) continue;
      auto* texture = static_cast<CGLSurface*>(m_Textures[s].get());
      if (texture->m_Texture->dirty) {
        glActiveTexture(GL_TEXTURE0 + s);
        texture->UploadIfDirty();
        // The upload binds the texture for its own use, so this stage's binding is made again
        // below.
        m_TextureDirty |= 1u << s;
      }
    }
    if (m_Dirty & kDirtyProgram) {
      m_ProgramKey = ProgramKey();
      auto found = m_Programs.find(m_ProgramKey);
      m_Program = found != m_Programs.end() ? &found->second : BuildProgram(m_ProgramKey);
      // The dirty bits are still set here, so the next draw tries again and does not run with a
      // null program.
      if (m_Program == nullptr) return kDxFail;
    }
    ApplyFixedState();
    m_Dirty = 0;
    if (m_BoundProgram != m_Program->program) {
      glUseProgram(m_Program->program);
      m_BoundProgram = m_Program->program;
    }
    SetUniforms(*m_Program);
    const size_t stages = (m_ProgramKey.size() - kKeyHead) / sizeof(StageKey);
    // Only running stages are updated. The bits of the others stay set until a program uses those
    // stages, so no change is lost.
    for (uint32_t s = 0; s < stages; ++s) {
      if (m_SamplerDirty & (1u << s)) {
        UpdateSampler(s);
        m_SamplerDirty &= ~(1u << s);
      }
      if (m_TextureDirty & (1u << s)) {
        glActiveTexture(GL_TEXTURE0 + s);
        auto* texture = static_cast<CGLSurface*>(m_Textures[s].get());
        glBindTexture(GL_TEXTURE_2D, texture ? texture->m_Texture->texture : 0);
        glBindSampler(s, m_Samplers[s]);
        m_TextureDirty &= ~(1u << s);
      }
    }

    // Recorded after the state is settled, so the stage count is the one this draw uses. The
    // normal draw follows all the same.
    if (g_Recording) Record(type, textured, vertices, vertexCount, indices, indexCount, stages);
    const size_t stride = textured ? 32 : 24;
    const size_t bytes = stride * vertexCount;
    // The byte offset becomes a vertex number. It is a multiple of 96, so it divides evenly by
    // both strides: offset 192 is vertex 6 at 32 bytes or vertex 8 at 24.
    const GLint baseVertex =
        GLint(StreamToRing(m_Buffers[0], &m_VertexOffset, &m_VertexCapacity, kVertexAlign, vertices, bytes) / stride);
    const GLuint vao = m_Vao[textured ? 0 : 1];
    if (m_BoundVao != vao) {
      glBindVertexArray(vao);
      m_BoundVao = vao;
    }
    if (indices == nullptr) {
      glDrawArrays(mode, baseVertex, GLsizei(vertexCount));
    } else {
      const size_t at =
          StreamToRing(m_Buffers[1], &m_IndexOffset, &m_IndexCapacity, 4, indices, size_t(indexCount) * 2);
      // The pointer argument is a byte offset into the bound index ring. The base vertex is added
      // to each index, so the caller's indices go in unchanged.
      glDrawElementsBaseVertex(mode, GLsizei(indexCount), GL_UNSIGNED_SHORT, reinterpret_cast<void*>(at), baseVertex);
    }
    return kDxOk;
  }

  // Copies the draw into the frame, since the caller's arrays need not outlive the call. Indices
  // stay relative to the draw's firstVertex.
  void Record(uint32_t type, bool textured, const void* vertices, uint32_t vertexCount, const uint16_t* indices,
              uint32_t indexCount, size_t stages) {
    FloorFrame& frame = *g_Recording;
    frame.width = m_Target->m_Width;
    frame.height = m_Target->m_Height;
    FloorDraw draw;
    draw.primitive = type;
    draw.cullMode = m_Render[kRsCullMode];
    // The frame keeps vertices as raw bytes, 32 for each, so 320 bytes already there make this
    // draw start at vertex 10.
    draw.firstVertex = uint32_t(frame.vertices.size() / 32);
    draw.vertexCount = vertexCount;
    const auto* in = static_cast<const uint8_t*>(vertices);
    for (uint32_t v = 0; v < vertexCount; ++v) {
      // Line vertices get texture coordinates (0, 0): the floor draws everything textured.
      uint8_t out[32] = {};
      std::memcpy(out, in + size_t(v) * (textured ? 32 : 24), textured ? 32 : 24);
      frame.vertices.insert(frame.vertices.end(), out, out + 32);
    }
    draw.firstIndex = uint32_t(frame.indices.size());
    draw.indexCount = indexCount;
    if (indices) frame.indices.insert(frame.indices.end(), indices, indices + indexCount);
    for (size_t s = 0; s < stages; ++s) {
      const auto* texture = static_cast<const CGLSurface*>(m_Textures[s].get());
      // Stays -1 for a running stage without a texture. The list gets an entry for each running
      // stage, so its position is the stage number.
      int32_t index = -1;
      if (texture) {
        // The candidate index is the current list length and is used only when the texture is new:
        // the third different texture gets 2, and later draws with it find 2 again.
        auto [at, added] = g_RecordedTextures.emplace(texture->m_Texture.get(), int32_t(frame.textureSizes.size()));
        if (added) frame.textureSizes.emplace_back(texture->m_Width, texture->m_Height);
        index = at->second;
      }
      draw.textures.push_back(index);
    }
    frame.draws.push_back(std::move(draw));
  }

  // Sends only values that differ from what this program last received. The program must be in use
  // already, since glUniform calls act on the current one.
  void SetUniforms(Program& p) {
    const float scale[2] = {2.0f / float(m_Target->m_Width), 2.0f / float(m_Target->m_Height)};
    if (p.lastScale[0] != scale[0] || p.lastScale[1] != scale[1]) {
      glUniform2f(p.scale, scale[0], scale[1]);
      p.lastScale[0] = scale[0];
      p.lastScale[1] = scale[1];
    }
    // The bias is capped at 16 steps, so a draw moves at most 16 / 32768 = 1 / 2048 of the depth
    // range.
    const float zBias = float(std::min(m_Render[kRsZBias], 16u)) * kZBiasStep;
    if (p.lastZBias != zBias) {
      glUniform1f(p.zBias, zBias);
      p.lastZBias = zBias;
    }
    float c[4];
    if (p.fresh || p.lastTFactor != m_Render[kRsTextureFactor]) {
      ArgbToFloats(m_Render[kRsTextureFactor], c);
      glUniform4f(p.tFactor, c[0], c[1], c[2], c[3]);
      p.lastTFactor = m_Render[kRsTextureFactor];
    }
    if (p.fresh || p.lastFogColor != m_Render[kRsFogColor]) {
      ArgbToFloats(m_Render[kRsFogColor], c);
      glUniform4f(p.fogColor, c[0], c[1], c[2], 1.0f);
      p.lastFogColor = m_Render[kRsFogColor];
    }
    if (p.lastAlphaRef != m_Render[kRsAlphaRef]) {
      // Only the low byte counts, on the same 0 to 255 scale to which the shader rounds its alpha.
      glUniform1f(p.alphaRef, float(m_Render[kRsAlphaRef] & 0xFF));
      p.lastAlphaRef = m_Render[kRsAlphaRef];
    }
    p.fresh = false;
  }

  std::shared_ptr<GLContext> m_Context;
  std::shared_ptr<CGLSurface> m_Target;
  uint32_t m_Render[kRenderStateCount];
  uint32_t m_Stage[kMaxTextureStages][kStageStateCount];
  // Shared ownership keeps a bound texture alive after its creator lets go of it, so Draw can use
  // the surfaces without further checks.
  std::shared_ptr<ISurface> m_Textures[kMaxTextureStages];
  float m_Transforms[3][16];
  Viewport m_Viewport;
  bool m_InScene = false;
  // Set only between BeginStateBlock and EndStateBlock; its presence is what sends the setters'
  // values into the block.
  std::unique_ptr<StateBlock> m_Recording;
  std::map<uint32_t, StateBlock> m_Blocks;
  uint32_t m_NextBlock = 1;

  std::unordered_map<std::string, Program> m_Programs;
  std::string m_ProgramKey;
  // Points into m_Programs and belongs to m_ProgramKey; both change together in Draw when the
  // program bit is set.
  Program* m_Program = nullptr;
  uint32_t m_Dirty = ~0u;
  // One bit per stage, as in m_TextureDirty; a bit is cleared once its stage has been updated in a
  // draw.
  uint32_t m_SamplerDirty = 0xFF;
  uint32_t m_TextureDirty = 0xFF;
  uint64_t m_Epoch = ~0ull;
  GLuint m_BoundProgram = 0xFFFFFFFFu;
  GLuint m_BoundVao = 0xFFFFFFFFu;
  // Compared by address only, to notice a change of target; it does not keep the surface alive.
  const CGLSurface* m_BoundTarget = nullptr;
  Viewport m_ScissorSet;
  GLuint m_Samplers[kMaxTextureStages] = {};
  // The first is the vertex ring and the second the index ring. In m_Vao the first is for textured
  // vertices and the second for lines.
  GLuint m_Buffers[2] = {};
  GLuint m_Vao[2] = {};
  size_t m_VertexOffset = 0, m_VertexCapacity = kVertexRing;
  size_t m_IndexOffset = 0, m_IndexCapacity = kIndexRing;
};

}  // namespace

// Must be called on the context's owner thread. The output is written only on success, so after a
// failure the caller's pointer is as before.
DxResult CreateGLDevice(const std::shared_ptr<GLContext>& context, const std::shared_ptr<CGLSurface>& target,
                        std::shared_ptr<IDevice>* out) {
  if (!context->OnOwnerThread()) return kDxFail;
  auto device = std::make_shared<CGLDevice>(context, target);
  if (!device->Init()) return kDxFail;
  *out = device;
  return kDxOk;
}

}  // namespace plat::gldisplay

namespace plat {
// Starts recording into the frame, or stops it when given null. The frame is emptied first and is
// not owned here, so it must outlive the recording. The texture indices are cleared with it,
// because they number that frame's own list.
void RecordDeviceDraws(FloorFrame* frame) {
  gldisplay::g_Recording = frame;
  gldisplay::g_RecordedTextures.clear();
  if (frame) *frame = FloorFrame{};
}
}  // namespace plat
