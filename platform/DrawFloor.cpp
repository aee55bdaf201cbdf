// The bare program under a frame: a window and OpenGL 3.3 context of its own,
// one textured shader, depth test, and the recorded draws streamed through a
// ring as the device streams them, straight into the window's framebuffer.
#include "platform/DrawFloor.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/GLDisplayImpl.h"

namespace plat {

using namespace gl;

namespace {

// These frames run before timing starts. They add nothing to frameMs, and RunDrawFloor clears the
// waits they push.
constexpr int kWarmFrames = 20;

// The device's placement of pre-transformed vertices, without its stages.
const char* const kFloorVertex = R"(#version 330 core
in vec4 aPos;
in vec4 aDiffuse;
in vec2 aUV;
uniform vec2 uScale;
out vec4 vDiffuse;
out vec2 vUV;
void main() {
  float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;
  vDiffuse = aDiffuse;
  vUV = aUV;
  gl_Position = vec4(((aPos.xy + 0.5) * uScale - 1.0) * w, (2.0 * aPos.z - 1.0) * w, w);
}
)";

// The one sampler reads unit 0, so textures bound to higher units cost a bind but are never
// sampled. With no texture on unit 0 the lookup gives opaque black, and the fragments are still
// rasterised.
const char* const kFloorFragment = R"(#version 330 core
in vec4 vDiffuse;
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uTex;
void main() { fragColor = texture(uTex, vUV) * vDiffuse; }
)";

// The window, context and objects of one floor run; gone with it.
class CFloorProgram {
 public:
  // Cleans up after a Start that stopped at any point, since each handle is tested first. GL
  // objects go while their context still exists, then the context, the window and the video
  // subsystem. If LoadFunctions failed, the object names are still zero and no GL function is
  // called.
  ~CFloorProgram() {
    if (m_Context) {
      if (!m_Textures.empty()) glDeleteTextures(GLsizei(m_Textures.size()), m_Textures.data());
      if (m_Buffers[0]) glDeleteBuffers(2, m_Buffers);
      if (m_Vao) glDeleteVertexArrays(1, &m_Vao);
      if (m_Program) glDeleteProgram(m_Program);
      if (m_Query) glDeleteQueries(1, &m_Query);
      SDL_GL_DeleteContext(m_Context);
    }
    if (m_Window) SDL_DestroyWindow(m_Window);
    // Keeps the 3.3 core request from carrying over to the next context this process creates.
    SDL_GL_ResetAttributes();
    if (m_Video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Keeps a pointer to the frame, which must therefore outlive this object. The program, vertex
  // array and depth state set here stay current, and DrawFrame relies on them without setting them
  // again.
  bool Start(const FloorFrame& frame) {
    m_Frame = &frame;
    // A new context has no texture bound, so -1 is its true state and a first draw that asks for
    // -1 costs no bind.
    std::fill(std::begin(m_Bound), std::end(m_Bound), -1);
    m_Video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!m_Video) return false;
    // The attributes must be in place before the window is created, because its pixel format is
    // chosen from them.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    m_Window = SDL_CreateWindow("floor", 0, 0, int(frame.width), int(frame.height), SDL_WINDOW_OPENGL);
    if (!m_Window) return false;
    m_Context = SDL_GL_CreateContext(m_Window);
    if (!m_Context || !LoadFunctions()) return false;
    // With vertical sync on, the swap could wait for the display and the times would show its
    // refresh rate instead of the drawing.
    SDL_GL_SetSwapInterval(0);
    int depthBits = 0;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depthBits);
    // Only a warning: without a depth buffer every depth test passes, so both fragment figures
    // would come out alike.
    if (depthBits == 0) std::fprintf(stderr, "DrawFloor: the window has no depth buffer\n");

    static const char* const kAttributes[] = {"aPos", "aDiffuse", "aUV"};
    m_Program = gldisplay::CompileProgram(kFloorVertex, kFloorFragment, kAttributes, 3);
    if (!m_Program) return false;
    glUseProgram(m_Program);
    glUniform1i(glGetUniformLocation(m_Program, "uTex"), 0);
    // Turns pixels into clip units. At width 640 the factor is 0.003125, so x = 319.5 gives 320 *
    // 0.003125 - 1 = 0, the middle of the window.
    glUniform2f(glGetUniformLocation(m_Program, "uScale"), 2.0f / float(frame.width), 2.0f / float(frame.height));

    glGenBuffers(2, m_Buffers);
    glGenVertexArrays(1, &m_Vao);
    glBindVertexArray(m_Vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_VertexCapacity), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    // Each pointer captures the buffer now bound to GL_ARRAY_BUFFER, so these calls must come
    // before that target is bound to the index buffer. A vertex holds four position floats at 0,
    // the colour at 16 and two UV floats at 24; bytes 20 to 23 are not read.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    // GL_BGRA swaps the stored blue-first bytes into RGBA order, and GL_TRUE scales 0..255 to
    // 0..1.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 32, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    // The vertex array remembers this binding, so indexed draws find their buffer through it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffers[1]);
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_IndexCapacity), nullptr, GL_STREAM_DRAW);

    // Textures of the recorded sizes, linear filtered, a grey check.
    m_Textures.resize(frame.textureSizes.size());
    if (!m_Textures.empty()) glGenTextures(GLsizei(m_Textures.size()), m_Textures.data());
    for (size_t t = 0; t < m_Textures.size(); ++t) {
      const auto [w, h] = frame.textureSizes[t];
      std::vector<uint32_t> texels(size_t(w) * h);
      // Bit 3 of the index and of the row pick the shade. At width 64, texel 8 is light, texel 512
      // (row 8, column 0) is light and texel 520 is dark, which makes squares of 8 by 8. A zero
      // width leaves no texels, so the division is not reached.
      for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = ((i ^ (i / w)) & 8) ? 0xFFC0C0C0u : 0xFF808080u;
      glBindTexture(GL_TEXTURE_2D, m_Textures[t]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
      // Only level 0 exists; the default minifying filter wants mipmaps and would leave the
      // texture incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glGenQueries(1, &m_Query);
    glViewport(0, 0, GLsizei(frame.width), GLsizei(frame.height));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    return glGetError() == GL_NO_ERROR;
  }

  // One frame: clear, the draws, present, a one-pixel read-back that waits
  // for the rasteriser. The figures count what the frame asked.
  void DrawFrame(FloorFigures* figures) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    uint32_t drawCalls = 0, triangles = 0, binds = 0;
    for (const FloorDraw& draw : m_Frame->draws) {
      const GLenum mode = gldisplay::PrimitiveMode(draw.primitive);
      if (mode == GL_NONE || draw.vertexCount == 0) continue;
      for (size_t s = 0; s < draw.textures.size() && s < std::size(m_Bound); ++s) {
        // The bindings survive from frame to frame. A frame using a single texture binds it once
        // in the first frame and not at all later, while one alternating between two textures on a
        // stage keeps paying for both.
        if (m_Bound[s] == draw.textures[s]) continue;
        m_Bound[s] = draw.textures[s];
        glActiveTexture(GLenum(GL_TEXTURE0 + s));
        glBindTexture(GL_TEXTURE_2D, draw.textures[s] >= 0 ? m_Textures[size_t(draw.textures[s])] : 0);
        ++binds;
      }
      if (draw.cullMode != m_Cull) {
        m_Cull = draw.cullMode;
        gldisplay::ApplyCullMode(m_Cull);
      }
      // The ring returns a byte offset; divided by the 32-byte stride it becomes a vertex number,
      // so 96 gives base 3.
      const GLint base = GLint(gldisplay::StreamToRing(m_Buffers[0], &m_VertexOffset, &m_VertexCapacity, 32,
                                                       m_Frame->vertices.data() + size_t(draw.firstVertex) * 32,
                                                       size_t(draw.vertexCount) * 32) /
                               32);
      if (draw.indexCount == 0) {
        glDrawArrays(mode, base, GLsizei(draw.vertexCount));
        // Strips and fans are divided by three as well: a strip of 4 vertices counts as 1.
        triangles += draw.vertexCount / 3;
      } else {
        const size_t at =
            gldisplay::StreamToRing(m_Buffers[1], &m_IndexOffset, &m_IndexCapacity, 4,
                                    m_Frame->indices.data() + draw.firstIndex, size_t(draw.indexCount) * 2);
        // The base is added to each index, so the recorded indices stay relative to the draw's
        // first vertex: index 2 with base 3 reads vertex 5.
        glDrawElementsBaseVertex(mode, GLsizei(draw.indexCount), GL_UNSIGNED_SHORT, reinterpret_cast<void*>(at), base);
        triangles += draw.indexCount / 3;
      }
      ++drawCalls;
    }
    const auto drawn = std::chrono::steady_clock::now();
    SDL_GL_SwapWindow(m_Window);
    uint32_t pixel = 0;
    // The pixel's value is not used. Reading it back makes the CPU wait until the queued drawing
    // is done.
    glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
    figures->waitMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawn).count());
    figures->drawCalls = drawCalls;
    figures->triangles = triangles;
    figures->binds = binds;
  }

  // Fragments the frame rasterises per pixel, with the depth test off and on.
  void CountFragments(FloorFigures* figures) {
    const double pixels = double(m_Frame->width) * double(m_Frame->height);
    for (const bool depth : {false, true}) {
      glDepthFunc(depth ? GL_LEQUAL : GL_ALWAYS);
      glBeginQuery(GL_SAMPLES_PASSED, m_Query);
      FloorFigures ignored;
      DrawFrame(&ignored);
      glEndQuery(GL_SAMPLES_PASSED);
      GLuint64 samples = 0;
      // Asking for the result blocks until the count is ready. At 640 by 480, 614400 samples over
      // 307200 pixels give 2.0.
      glGetQueryObjectui64v(m_Query, GL_QUERY_RESULT, &samples);
      (depth ? figures->passedPerPixel : figures->fragmentsPerPixel) = double(samples) / pixels;
    }
  }

 private:
  const FloorFrame* m_Frame = nullptr;
  bool m_Video = false;
  SDL_Window* m_Window = nullptr;
  SDL_GLContext m_Context = nullptr;
  GLuint m_Program = 0, m_Vao = 0, m_Query = 0;
  GLuint m_Buffers[2] = {};
  std::vector<GLuint> m_Textures;
  // Holds indices into textureSizes, not GL names.
  int32_t m_Bound[kMaxTextureStages];
  // A value meant to match no recorded mode, so that the first draw applies its own.
  uint32_t m_Cull = ~0u;
  size_t m_VertexOffset = 0, m_VertexCapacity = 4u << 20;
  size_t m_IndexOffset = 0, m_IndexCapacity = 1u << 20;
};

}  // namespace

bool RunDrawFloor(const FloorFrame& frame, int frames, FloorFigures* out) {
  *out = FloorFigures{};
  if (frame.width == 0 || frame.height == 0 || frame.draws.empty()) return false;
  CFloorProgram program;
  if (!program.Start(frame)) return false;
  program.CountFragments(out);
  for (int i = 0; i < kWarmFrames; ++i) program.DrawFrame(out);
  // Drops the warm and counting waits, so that waitMs and frameMs match entry for entry.
  out->waitMs.clear();
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    program.DrawFrame(out);
    const auto now = std::chrono::steady_clock::now();
    out->frameMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  return true;
}

}  // namespace plat
