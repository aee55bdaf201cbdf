/*
 * Keeps one macro list of OpenGL entry points and expands it into extern function pointers inside
 * plat::gl, each with the name of the OpenGL function it stands for. Code in that namespace, or
 * with a using directive for it, then writes ordinary-looking calls that go through the pointers.
 * LoadFunctions has to succeed with a context current before such calls are made. Defining
 * GL_GLEXT_PROTOTYPES would make glcorearb.h declare global functions of the same names, and calls
 * that rely on a using directive would become ambiguous.
 */
#pragma once
// OpenGL 3.3 core entry points, loaded from the current context. Internal to
// the platform layer: nothing outside platform/ includes this header.
#include <GL/glcorearb.h>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// S3TC is an extension rather than part of core OpenGL, so the core header may lack these tokens,
// and a context must offer the extension before a texture uses them. The guard tests this name
// only, and the DXT3 token depends on the same test. Both formats store blocks of 4 x 4 pixels,
// here 8 bytes each, so a 256 x 256 level takes 64 * 64 * 8 = 32768 bytes.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
// Blocks take 16 bytes, twice those of DXT1, because each pixel carries four explicit bits of
// alpha; the same 256 x 256 level takes 65536 bytes.
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif

// Calls X(type, name) once per entry point, so whatever is generated from the list stays in step
// with it. The type must be the glcorearb.h pointer type of that very function, since a wrong
// pairing would call through the wrong signature. An entry newer than OpenGL 3.3 would make
// LoadFunctions fail on a context that stops at 3.3, even if nothing calls it. Each line but the
// last ends in a backslash, and a // comment between entries would swallow the rest of the list,
// because lines are joined before comments are removed.
#define TESSARYN_GL_FUNCTIONS(X)                                   \
  X(PFNGLGETSTRINGPROC, glGetString)                               \
  X(PFNGLGETSTRINGIPROC, glGetStringi)                             \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                           \
  X(PFNGLGETERRORPROC, glGetError)                                 \
  X(PFNGLENABLEPROC, glEnable)                                     \
  X(PFNGLDISABLEPROC, glDisable)                                   \
  X(PFNGLVIEWPORTPROC, glViewport)                                 \
  X(PFNGLSCISSORPROC, glScissor)                                   \
  X(PFNGLCLEARCOLORPROC, glClearColor)                             \
  X(PFNGLCLEARDEPTHPROC, glClearDepth)                             \
  X(PFNGLCLEARSTENCILPROC, glClearStencil)                         \
  X(PFNGLCLEARPROC, glClear)                                       \
  X(PFNGLCOLORMASKPROC, glColorMask)                               \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                               \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                               \
  X(PFNGLDEPTHRANGEPROC, glDepthRange)                             \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                               \
  X(PFNGLCULLFACEPROC, glCullFace)                                 \
  X(PFNGLFRONTFACEPROC, glFrontFace)                               \
  X(PFNGLPOLYGONMODEPROC, glPolygonMode)                           \
  X(PFNGLPROVOKINGVERTEXPROC, glProvokingVertex)                   \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                           \
  X(PFNGLREADPIXELSPROC, glReadPixels)                             \
  X(PFNGLFINISHPROC, glFinish)                                     \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                           \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                     \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                           \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                       \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                             \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                       \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D)         \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                       \
  X(PFNGLGENSAMPLERSPROC, glGenSamplers)                           \
  X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                     \
  X(PFNGLBINDSAMPLERPROC, glBindSampler)                           \
  X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)               \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)             \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                   \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)         \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)   \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)     \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                 \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)           \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                 \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)           \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                             \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                       \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                             \
  X(PFNGLBUFFERDATAPROC, glBufferData)                             \
  X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                     \
  X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                           \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                   \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)             \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                   \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)           \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)   \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
  X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f)                     \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                             \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)     \
  X(PFNGLCREATESHADERPROC, glCreateShader)                         \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                         \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                         \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                       \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                           \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                 \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                       \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                       \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                         \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)             \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                           \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)               \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)             \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                               \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                               \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                               \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                               \
  X(PFNGLUNIFORM4IPROC, glUniform4i)                               \
  X(PFNGLUNIFORM2UIPROC, glUniform2ui)                             \
  X(PFNGLGENQUERIESPROC, glGenQueries)                             \
  X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                       \
  X(PFNGLBEGINQUERYPROC, glBeginQuery)                             \
  X(PFNGLENDQUERYPROC, glEndQuery)                                 \
  X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)

namespace plat::gl {

// The semicolon belongs to this macro because the list puts no separator between its entries; the
// first one becomes "extern PFNGLGETSTRINGPROC glGetString;". The helper is undefined right after
// use, while the list itself stays available to files that include this header.
#define TESSARYN_GL_DECLARE(type, name) extern type name;
// These are declarations only, so exactly one source file must define the pointers. They are plain
// globals, one set for the whole process rather than one per context or thread.
TESSARYN_GL_FUNCTIONS(TESSARYN_GL_DECLARE)
#undef TESSARYN_GL_DECLARE

// Loads every entry point from the current context; false when one is missing.
bool LoadFunctions();

}  // namespace plat::gl
