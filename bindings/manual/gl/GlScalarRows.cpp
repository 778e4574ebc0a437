// The rows of "gl" that pass only numbers and strings.
#include "bindings/manual/gl/GlRows.h"
#include "bindings/manual/gl/GlRowSupport.h"
#include "engine/render/GLState.h"

#include <GL/glew.h>

using namespace glrows;

namespace {

// A row that makes GL calls: checks, then the context, then the body. GL_CALL refuses an
// entry point that was not loaded instead of calling through a null pointer.
#define GL_ROW(name, errorName, shape, ...)                                                                   \
    int gl_##name(lua_State* L) {                                                                             \
        static const char* const kRow = "gl." #name;                                                          \
        checkArgs(L, shape, errorName);                                                                       \
        requireContext(L, kRow);                                                                              \
        __VA_ARGS__                                                                                           \
    }
#define GL_CALL(fn, ...) (requireEntry(L, loaded(fn), kRow, #fn), fn(__VA_ARGS__))

// Values GL takes for the state the engine's state layer follows; rows hand anything else to
// GL as it is, which refuses it (glGetError tells) and changes nothing.
bool isBlendFactor(uint32_t f) {
    switch (f) {
    case GL_ZERO: case GL_ONE: case GL_SRC_COLOR: case GL_ONE_MINUS_SRC_COLOR: case GL_DST_COLOR:
    case GL_ONE_MINUS_DST_COLOR: case GL_SRC_ALPHA: case GL_ONE_MINUS_SRC_ALPHA: case GL_DST_ALPHA:
    case GL_ONE_MINUS_DST_ALPHA: case GL_CONSTANT_COLOR: case GL_ONE_MINUS_CONSTANT_COLOR: case GL_CONSTANT_ALPHA:
    case GL_ONE_MINUS_CONSTANT_ALPHA: case GL_SRC_ALPHA_SATURATE: return true;
    default: return false;
    }
}
bool isComparison(uint32_t f) { return f >= GL_NEVER && f <= GL_ALWAYS; }
bool isFace(uint32_t f) { return f == GL_FRONT || f == GL_BACK || f == GL_FRONT_AND_BACK; }
bool isStencilOp(uint32_t op) {
    switch (op) {
    case GL_KEEP: case GL_ZERO: case GL_REPLACE: case GL_INCR: case GL_INCR_WRAP: case GL_DECR: case GL_DECR_WRAP:
    case GL_INVERT: return true;
    default: return false;
    }
}

// The switches the state layer follows: set through it (true), or not one of them (false).
bool setCapability(uint32_t cap, bool on) {
    switch (cap) {
    case GL_BLEND: { cc::GL::Blending b = cc::GL::recordedDrawState().blending; b.on = on; cc::GL::setBlending(b); return true; }
    case GL_DEPTH_TEST: { cc::GL::Depth d = cc::GL::recordedDrawState().depth; d.test = on; cc::GL::setDepth(d); return true; }
    case GL_CULL_FACE: { cc::GL::Faces f = cc::GL::recordedDrawState().faces; f.cull = on; cc::GL::setFaces(f); return true; }
    case GL_STENCIL_TEST: { cc::GL::Stencil s = cc::GL::stencil(); s.test = on; cc::GL::setStencil(s); return true; }
    case GL_SCISSOR_TEST: { cc::GL::Scissor s = cc::GL::scissor(); s.test = on; cc::GL::setScissor(s); return true; }
    default: return false;
    }
}
// 1 or 0 for a switch the record holds (once sure of it), -1 for the others.
int capability(uint32_t cap) {
    const cc::GL::DrawState known = cc::GL::knownDrawState();
    switch (cap) {
    case GL_BLEND: return known.parts & cc::GL::DrawState::BLENDING ? known.blending.on : -1;
    case GL_DEPTH_TEST: return known.parts & cc::GL::DrawState::DEPTH ? known.depth.test : -1;
    case GL_CULL_FACE: return known.parts & cc::GL::DrawState::FACES ? known.faces.cull : -1;
    case GL_STENCIL_TEST: return cc::GL::stencil().test;
    case GL_SCISSOR_TEST: return cc::GL::scissor().test;
    default: return -1;
    }
}

GL_ROW(activeTexture, "glActiveTexture", "n", selectScriptTextureUnit(L, kRow, u32(L, 1)); return 0;)
GL_ROW(blendColor, "glBlendColor", "nnnn", GL_CALL(glBlendColor, f32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4)); return 0;)
GL_ROW(blendEquation, "glBlendEquation", "n", GL_CALL(glBlendEquation, u32(L, 1)); return 0;)
GL_ROW(blendEquationSeparate, "glBlendEquationSeparate", "nn",
       GL_CALL(glBlendEquationSeparate, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(blendFunc, "glBlendFunc", "nn", if (!isBlendFactor(u32(L, 1)) || !isBlendFactor(u32(L, 2))) {
           GL_CALL(glBlendFunc, u32(L, 1), u32(L, 2));  // GL refuses it and says why
           return 0;
       } cc::GL::Blending b = cc::GL::recordedDrawState().blending;
       b.srcRGB = b.srcAlpha = u32(L, 1); b.dstRGB = b.dstAlpha = u32(L, 2); cc::GL::setBlending(b); return 0;)
GL_ROW(blendFuncSeparate, "glBlendFuncSeparate", "nnnn",
       if (!isBlendFactor(u32(L, 1)) || !isBlendFactor(u32(L, 2)) || !isBlendFactor(u32(L, 3)) ||
           !isBlendFactor(u32(L, 4))) {
           GL_CALL(glBlendFuncSeparate, u32(L, 1), u32(L, 2), u32(L, 3), u32(L, 4));
           return 0;
       } cc::GL::Blending b = cc::GL::recordedDrawState().blending;
       b.srcRGB = u32(L, 1); b.dstRGB = u32(L, 2); b.srcAlpha = u32(L, 3); b.dstAlpha = u32(L, 4);
       cc::GL::setBlending(b); return 0;)
GL_ROW(clear, "glClear", "n", cc::GL::settleClears(); GL_CALL(glClear, u32(L, 1)); return 0;)
GL_ROW(clearColor, "glClearColor", "nnnn", cc::GL::setClearColor(cc::GL::ClearColor{f32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4)}); return 0;)
GL_ROW(clearDepthf, "glClearDepthf", "n", requireEntry(L, loaded(glClearDepthf), kRow, "glClearDepthf"); cc::GL::setClearDepth(f32(L, 1)); return 0;)
GL_ROW(clearStencil, "glClearStencil", "n", cc::GL::setClearStencil(i32(L, 1)); return 0;)
GL_ROW(colorMask, "glColorMask", "nnnn",
       cc::GL::setColorMask((toU8(num(L, 1)) ? 1u : 0u) | (toU8(num(L, 2)) ? 2u : 0u) | (toU8(num(L, 3)) ? 4u : 0u) |
                            (toU8(num(L, 4)) ? 8u : 0u));
       return 0;)
GL_ROW(cullFace, "glCullFace", "n", if (!isFace(u32(L, 1))) { GL_CALL(glCullFace, u32(L, 1)); return 0; }
       cc::GL::Faces f = cc::GL::recordedDrawState().faces; f.cullFace = u32(L, 1); cc::GL::setFaces(f); return 0;)
GL_ROW(depthFunc, "glDepthFunc", "n", if (!isComparison(u32(L, 1))) { GL_CALL(glDepthFunc, u32(L, 1)); return 0; }
       cc::GL::Depth d = cc::GL::recordedDrawState().depth; d.func = u32(L, 1); cc::GL::setDepth(d); return 0;)
GL_ROW(depthMask, "glDepthMask", "n", cc::GL::Depth d = cc::GL::recordedDrawState().depth;
       d.write = toU8(num(L, 1)) != 0; cc::GL::setDepth(d); return 0;)
GL_ROW(depthRangef, "glDepthRangef", "nn", GL_CALL(glDepthRangef, f32(L, 1), f32(L, 2)); return 0;)
GL_ROW(disable, "glDisable", "n", if (!setCapability(u32(L, 1), false)) GL_CALL(glDisable, u32(L, 1)); return 0;)
GL_ROW(enable, "glEnable", "n", if (!setCapability(u32(L, 1), true)) GL_CALL(glEnable, u32(L, 1)); return 0;)
GL_ROW(isEnabled, "glIsEnabled", "n", int on = capability(u32(L, 1));
       if (on < 0) on = GL_CALL(glIsEnabled, u32(L, 1)) != 0; lua_pushboolean(L, on); return 1;)
GL_ROW(disableVertexAttribArray, "glDisableVertexAttribArray", "n",
       requireEntry(L, loaded(glDisableVertexAttribArray), kRow, "glDisableVertexAttribArray");
       cc::GL::setVertexAttribArray(u32(L, 1), false); return 0;)
GL_ROW(enableVertexAttribArray, "glEnableVertexAttribArray", "n",
       requireEntry(L, loaded(glEnableVertexAttribArray), kRow, "glEnableVertexAttribArray");
       cc::GL::setVertexAttribArray(u32(L, 1), true); return 0;)
GL_ROW(drawArrays, "glDrawArrays", "nnn", GL_CALL(glDrawArrays, u32(L, 1), i32(L, 2), i32(L, 3)); return 0;)
GL_ROW(finish, "glFinish", "", GL_CALL(glFinish); return 0;)
GL_ROW(flush, "glFlush", "", GL_CALL(glFlush); return 0;)
GL_ROW(frontFace, "glFrontFace", "n", if (u32(L, 1) != GL_CW && u32(L, 1) != GL_CCW) {
           GL_CALL(glFrontFace, u32(L, 1));
           return 0;
       } cc::GL::Faces f = cc::GL::recordedDrawState().faces; f.frontFace = u32(L, 1); cc::GL::setFaces(f); return 0;)
GL_ROW(generateMipmap, "glGenerateMipmap", "n", GL_CALL(glGenerateMipmap, u32(L, 1)); return 0;)
GL_ROW(getError, "glGetError", "", lua_pushnumber(L, GL_CALL(glGetError)); return 1;)
GL_ROW(hint, "glHint", "nn", GL_CALL(glHint, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(lineWidth, "glLineWidth", "n", GL_CALL(glLineWidth, f32(L, 1)); return 0;)
GL_ROW(pixelStorei, "glPixelStorei", "nn", GL_CALL(glPixelStorei, u32(L, 1), i32(L, 2));
       rememberPixelStore(u32(L, 1), i32(L, 2)); return 0;)
GL_ROW(polygonOffset, "glPolygonOffset", "nn", GL_CALL(glPolygonOffset, f32(L, 1), f32(L, 2)); return 0;)
GL_ROW(sampleCoverage, "glSampleCoverage", "nn", GL_CALL(glSampleCoverage, f32(L, 1), toU8(num(L, 2))); return 0;)
GL_ROW(scissor, "glScissor", "nnnn", if (i32(L, 3) < 0 || i32(L, 4) < 0) {
           GL_CALL(glScissor, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4));
           return 0;
       } cc::GL::setScissor(cc::GL::Scissor{cc::GL::scissor().test, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4)});
       return 0;)
GL_ROW(stencilFunc, "glStencilFunc", "nnn", if (!isComparison(u32(L, 1))) {
           GL_CALL(glStencilFunc, u32(L, 1), i32(L, 2), u32(L, 3));
           return 0;
       } cc::GL::Stencil st = cc::GL::stencil(); st.func = u32(L, 1); st.ref = i32(L, 2); st.readMask = u32(L, 3);
       cc::GL::setStencil(st); return 0;)
// A setting per face is more than the engine's record holds: it sends its own again when
// it next sets the stencil.
GL_ROW(stencilFuncSeparate, "glStencilFuncSeparate", "nnnn",
       GL_CALL(glStencilFuncSeparate, u32(L, 1), u32(L, 2), i32(L, 3), u32(L, 4)); cc::GL::forgetStencil(); return 0;)
GL_ROW(stencilMask, "glStencilMask", "n", cc::GL::Stencil st = cc::GL::stencil(); st.writeMask = u32(L, 1);
       cc::GL::setStencil(st); return 0;)
GL_ROW(stencilMaskSeparate, "glStencilMaskSeparate", "nn", GL_CALL(glStencilMaskSeparate, u32(L, 1), u32(L, 2));
       cc::GL::forgetStencil(); return 0;)
GL_ROW(stencilOp, "glStencilOp", "nnn", if (!isStencilOp(u32(L, 1)) || !isStencilOp(u32(L, 2)) || !isStencilOp(u32(L, 3))) {
           GL_CALL(glStencilOp, u32(L, 1), u32(L, 2), u32(L, 3));
           return 0;
       } cc::GL::Stencil st = cc::GL::stencil(); st.fail = u32(L, 1); st.depthFail = u32(L, 2); st.pass = u32(L, 3);
       cc::GL::setStencil(st); return 0;)
GL_ROW(stencilOpSeparate, "glStencilOpSeparate", "nnnn",
       GL_CALL(glStencilOpSeparate, u32(L, 1), u32(L, 2), u32(L, 3), u32(L, 4)); cc::GL::forgetStencil(); return 0;)
GL_ROW(texParameterf, "glTexParameterf", "nnn", GL_CALL(glTexParameterf, u32(L, 1), u32(L, 2), f32(L, 3)); return 0;)
GL_ROW(texParameteri, "glTexParameteri", "nnn", GL_CALL(glTexParameteri, u32(L, 1), u32(L, 2), i32(L, 3)); return 0;)
GL_ROW(getTexParameter, "glGetTexParameterfv", "nn", GLfloat value = 0;
       GL_CALL(glGetTexParameterfv, u32(L, 1), u32(L, 2), &value); lua_pushnumber(L, value); return 1;)
GL_ROW(viewport, "glViewport", "nnnn", if (i32(L, 3) < 0 || i32(L, 4) < 0) {
           GL_CALL(glViewport, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4));
           return 0;
       } cc::GL::setViewport(i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4)); return 0;)
// Without a buffer bound to the array target GL would take the offset as a client
// address: the row refuses that.
GL_ROW(vertexAttribPointer, "glVertexAttribPointer", "nnnbnn", const unsigned int bound = cc::GL::boundArrayBuffer();
       if (bound == 0) return lua_raise_error(L, "%s: no buffer is bound to GL_ARRAY_BUFFER", kRow);
       const intptr_t offset = static_cast<intptr_t>(toInt64(num(L, 6)));
       GL_CALL(glVertexAttribPointer, u32(L, 1), i32(L, 2), u32(L, 3), lua_toboolean(L, 4) ? GL_TRUE : GL_FALSE,
               i32(L, 5), reinterpret_cast<const void*>(offset));
       return 0;)

// Buffers, framebuffers, renderbuffers and textures.
GL_ROW(_createBuffer, "glGenBuffers", "", GLuint name = 0; GL_CALL(glGenBuffers, 1, &name); lua_pushnumber(L, name); return 1;)
GL_ROW(_createFramebuffer, "glGenFramebuffers", "n", GLuint name = 0; GL_CALL(glGenFramebuffers, 1, &name);
       lua_pushnumber(L, name); return 1;)
GL_ROW(_createRenderbuffer, "glGenRenderbuffers", "n", GLuint name = 0; GL_CALL(glGenRenderbuffers, 1, &name);
       lua_pushnumber(L, name); return 1;)
GL_ROW(_createTexture, "glGenTextures", "", GLuint name = 0; GL_CALL(glGenTextures, 1, &name); lua_pushnumber(L, name); return 1;)
GL_ROW(_deleteBuffer, "glDeleteBuffers", "n", const GLuint name = u32(L, 1); GL_CALL(glDeleteBuffers, 1, &name);
       cc::GL::forgetBuffer(name); return 0;)
GL_ROW(_deleteFramebuffer, "glDeleteFramebuffers", "n", const GLuint name = u32(L, 1);
       GL_CALL(glDeleteFramebuffers, 1, &name); cc::GL::forgetFramebuffer(name); return 0;)
GL_ROW(_deleteRenderbuffer, "glDeleteRenderbuffers", "n", const GLuint name = u32(L, 1);
       GL_CALL(glDeleteRenderbuffers, 1, &name); return 0;)
GL_ROW(_deleteTexture, "glDeleteTextures", "n", const GLuint name = u32(L, 1); GL_CALL(glDeleteTextures, 1, &name);
       cc::GL::forgetTexture(name); return 0;)
// The binds the engine's state layer follows go through it; other targets go to GL as they are.
GL_ROW(_bindBuffer, "glBindBuffer", "nn", requireEntry(L, loaded(glBindBuffer), kRow, "glBindBuffer");
       if (u32(L, 1) == GL_ARRAY_BUFFER) cc::GL::bindArrayBuffer(u32(L, 2));
       else if (u32(L, 1) == GL_ELEMENT_ARRAY_BUFFER) cc::GL::bindElementBuffer(u32(L, 2));
       else glBindBuffer(u32(L, 1), u32(L, 2));
       return 0;)
// Binds a framebuffer (GL's framebuffer binding); its argument errors keep the buffer
// binding's text, which scripts may already match.
GL_ROW(_bindFramebuffer, "glBindBuffer", "nn", requireEntry(L, loaded(glBindFramebuffer), kRow, "glBindFramebuffer");
       if (u32(L, 1) == GL_FRAMEBUFFER) cc::GL::bindFramebuffer(u32(L, 2)); else glBindFramebuffer(u32(L, 1), u32(L, 2));
       return 0;)
GL_ROW(_bindRenderbuffer, "glBindRenderbuffer", "nn", requireEntry(L, loaded(glBindRenderbuffer), kRow, "glBindRenderbuffer");
       if (u32(L, 1) == GL_RENDERBUFFER) cc::GL::bindRenderbuffer(u32(L, 2)); else glBindRenderbuffer(u32(L, 1), u32(L, 2));
       return 0;)
GL_ROW(_bindTexture, "glBindTexture", "nn", if (u32(L, 1) == GL_TEXTURE_2D) cc::GL::bindTexture2D(scriptTextureUnit(), u32(L, 2));
       else if (u32(L, 1) == GL_TEXTURE_CUBE_MAP) cc::GL::bindTextureCube(scriptTextureUnit(), u32(L, 2));
       else GL_CALL(glBindTexture, u32(L, 1), u32(L, 2));
       return 0;)
GL_ROW(isBuffer, "glIsBuffer", "n", lua_pushboolean(L, GL_CALL(glIsBuffer, u32(L, 1)) != 0); return 1;)
GL_ROW(isFramebuffer, "glIsFramebuffer", "n", lua_pushboolean(L, GL_CALL(glIsFramebuffer, u32(L, 1)) != 0); return 1;)
GL_ROW(isRenderbuffer, "glIsRenderbuffer", "n", lua_pushboolean(L, GL_CALL(glIsRenderbuffer, u32(L, 1)) != 0); return 1;)
GL_ROW(isTexture, "glIsTexture", "n", lua_pushboolean(L, GL_CALL(glIsTexture, u32(L, 1)) != 0); return 1;)
GL_ROW(checkFramebufferStatus, "glCheckFramebufferStatus", "n",
       lua_pushnumber(L, GL_CALL(glCheckFramebufferStatus, u32(L, 1))); return 1;)
GL_ROW(framebufferRenderbuffer, "glFramebufferRenderbuffer", "nnnn",
       GL_CALL(glFramebufferRenderbuffer, u32(L, 1), u32(L, 2), u32(L, 3), u32(L, 4)); return 0;)
GL_ROW(framebufferTexture2D, "glFramebufferTexture2D", "nnnnn",
       GL_CALL(glFramebufferTexture2D, u32(L, 1), u32(L, 2), u32(L, 3), u32(L, 4), i32(L, 5)); return 0;)
GL_ROW(renderbufferStorage, "glRenderbufferStorage", "nnnn",
       GL_CALL(glRenderbufferStorage, u32(L, 1), u32(L, 2), i32(L, 3), i32(L, 4)); return 0;)
GL_ROW(copyTexImage2D, "glCopyTexImage2D", "nnnnnnnn", cc::GL::settleClears();
       GL_CALL(glCopyTexImage2D, u32(L, 1), i32(L, 2), u32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), i32(L, 7), i32(L, 8));
       return 0;)
GL_ROW(copyTexSubImage2D, "glCopyTexSubImage2D", "nnnnnnnn", cc::GL::settleClears();
       GL_CALL(glCopyTexSubImage2D, u32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), i32(L, 7),
               i32(L, 8));
       return 0;)

// Shaders and programs.
GL_ROW(_createProgram, "glCreateProgram", "", lua_pushnumber(L, GL_CALL(glCreateProgram)); return 1;)
GL_ROW(_createShader, "glCreateShader", "n", lua_pushnumber(L, GL_CALL(glCreateShader, u32(L, 1))); return 1;)
GL_ROW(_deleteProgram, "glDeleteProgram", "n", GL_CALL(glDeleteProgram, u32(L, 1)); cc::GL::forgetProgram(u32(L, 1));
       return 0;)
GL_ROW(_deleteShader, "glDeleteShader", "n", GL_CALL(glDeleteShader, u32(L, 1)); return 0;)
GL_ROW(isProgram, "glIsProgram", "n", lua_pushboolean(L, GL_CALL(glIsProgram, u32(L, 1)) != 0); return 1;)
GL_ROW(isShader, "glIsShader", "n", lua_pushboolean(L, GL_CALL(glIsShader, u32(L, 1)) != 0); return 1;)
GL_ROW(_attachShader, "glAttachShader", "nn", GL_CALL(glAttachShader, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(detachShader, "glDetachShader", "nn", GL_CALL(glDetachShader, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(_bindAttribLocation, "glBindAttribLocation", "nns",
       GL_CALL(glBindAttribLocation, u32(L, 1), u32(L, 2), tolua_tostring(L, 3, "")); return 0;)
GL_ROW(_shaderSource, "glShaderSource", "ns", const GLchar* source = tolua_tostring(L, 2, "");
       GL_CALL(glShaderSource, u32(L, 1), 1, &source, nullptr); return 0;)
GL_ROW(_compileShader, "glCompileShader", "n", GL_CALL(glCompileShader, u32(L, 1)); return 0;)
GL_ROW(_linkProgram, "glLinkProgram", "n", GL_CALL(glLinkProgram, u32(L, 1)); return 0;)
GL_ROW(_useProgram, "glUseProgram", "n", requireEntry(L, loaded(glUseProgram), kRow, "glUseProgram");
       cc::GL::useProgram(u32(L, 1)); return 0;)
GL_ROW(_validateProgram, "glValidateProgram", "n", GL_CALL(glValidateProgram, u32(L, 1)); return 0;)
GL_ROW(releaseShaderCompiler, "glReleaseShaderCompiler", "", GL_CALL(glReleaseShaderCompiler); return 0;)
GL_ROW(_getAttribLocation, "glGetAttribLocation", "ns",
       lua_pushnumber(L, GL_CALL(glGetAttribLocation, u32(L, 1), tolua_tostring(L, 2, ""))); return 1;)
GL_ROW(_getUniformLocation, "glGetUniformLocation", "ns",
       lua_pushnumber(L, GL_CALL(glGetUniformLocation, u32(L, 1), tolua_tostring(L, 2, ""))); return 1;)
GL_ROW(_getProgramParameter, "glGetProgramiv", "nn", GLint value = 0;
       GL_CALL(glGetProgramiv, u32(L, 1), u32(L, 2), &value); lua_pushnumber(L, value); return 1;)
GL_ROW(_getShaderParameter, "glGetShaderiv", "nn", GLint value = 0;
       GL_CALL(glGetShaderiv, u32(L, 1), u32(L, 2), &value); lua_pushnumber(L, value); return 1;)

// Uniforms and vertex attributes, one value per component.
GL_ROW(uniform1f, "glUniform1f", "nn", GL_CALL(glUniform1f, i32(L, 1), f32(L, 2)); return 0;)
GL_ROW(uniform2f, "glUniform2f", "nnn", GL_CALL(glUniform2f, i32(L, 1), f32(L, 2), f32(L, 3)); return 0;)
GL_ROW(uniform3f, "glUniform3f", "nnnn", GL_CALL(glUniform3f, i32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4)); return 0;)
GL_ROW(uniform4f, "glUniform4f", "nnnnn",
       GL_CALL(glUniform4f, i32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4), f32(L, 5)); return 0;)
GL_ROW(uniform1i, "glUniform1i", "nn", GL_CALL(glUniform1i, i32(L, 1), i32(L, 2)); return 0;)
GL_ROW(uniform2i, "glUniform2i", "nnn", GL_CALL(glUniform2i, i32(L, 1), i32(L, 2), i32(L, 3)); return 0;)
GL_ROW(uniform3i, "glUniform3i", "nnnn", GL_CALL(glUniform3i, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4)); return 0;)
GL_ROW(uniform4i, "glUniform4i", "nnnnn",
       GL_CALL(glUniform4i, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), i32(L, 5)); return 0;)
GL_ROW(vertexAttrib1f, "glVertexAttrib1f", "nn", GL_CALL(glVertexAttrib1f, u32(L, 1), f32(L, 2)); return 0;)
GL_ROW(vertexAttrib2f, "glVertexAttrib2f", "nnn", GL_CALL(glVertexAttrib2f, u32(L, 1), f32(L, 2), f32(L, 3)); return 0;)
GL_ROW(vertexAttrib3f, "glVertexAttrib3f", "nnnn",
       GL_CALL(glVertexAttrib3f, u32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4)); return 0;)
GL_ROW(vertexAttrib4f, "glVertexAttrib4f", "nnnnn",
       GL_CALL(glVertexAttrib4f, u32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4), f32(L, 5)); return 0;)

// Not a GL function: the engine's record of enabled vertex attribute arrays, which
// also switches the arrays when a context is current.
int gl_glEnableVertexAttribs(lua_State* L) {
    checkArgs(L, "n", "glEnableVertexAttribs");
    cc::GL::enableVertexAttribs(u32(L, 1));
    return 0;
}

} // namespace

// @lua gl.activeTexture(texture: int) -> nothing
// @does glActiveTexture: selects the texture unit (gl.TEXTURE0 + n).
// @lua gl.blendColor(red: number, green: number, blue: number, alpha: number) -> nothing
// @does glBlendColor.
// @lua gl.blendEquation(mode: int) -> nothing
// @does glBlendEquation.
// @lua gl.blendEquationSeparate(modeRGB: int, modeAlpha: int) -> nothing
// @does glBlendEquationSeparate.
// @lua gl.blendFunc(src: int, dst: int) -> nothing
// @does glBlendFunc.
// @lua gl.blendFuncSeparate(srcRGB: int, dstRGB: int, srcAlpha: int, dstAlpha: int) -> nothing
// @does glBlendFuncSeparate.
// @lua gl.clear(mask: int) -> nothing
// @does glClear with a mask of gl.COLOR_BUFFER_BIT, gl.DEPTH_BUFFER_BIT, gl.STENCIL_BUFFER_BIT.
// @lua gl.clearColor(red: number, green: number, blue: number, alpha: number) -> nothing
// @does glClearColor (0..1).
// @lua gl.clearDepthf(depth: number) -> nothing
// @does glClearDepthf.
// @lua gl.clearStencil(s: int) -> nothing
// @does glClearStencil.
// @lua gl.colorMask(red: int, green: int, blue: int, alpha: int) -> nothing
// @does glColorMask (0 or 1 each).
// @lua gl.cullFace(mode: int) -> nothing
// @does glCullFace.
// @lua gl.depthFunc(func: int) -> nothing
// @does glDepthFunc.
// @lua gl.depthMask(flag: int) -> nothing
// @does glDepthMask (0 or 1).
// @lua gl.depthRangef(near: number, far: number) -> nothing
// @does glDepthRangef.
// @lua gl.disable(cap: int) -> nothing
// @does glDisable.
// @lua gl.enable(cap: int) -> nothing
// @does glEnable.
// @lua gl.isEnabled(cap: int) -> bool
// @does glIsEnabled.
// @lua gl.disableVertexAttribArray(index: int) -> nothing
// @does glDisableVertexAttribArray.
// @lua gl.enableVertexAttribArray(index: int) -> nothing
// @does glEnableVertexAttribArray.
// @lua gl.drawArrays(mode: int, first: int, count: int) -> nothing
// @does glDrawArrays.
// @lua gl.finish() -> nothing
// @does glFinish.
// @lua gl.flush() -> nothing
// @does glFlush.
// @lua gl.frontFace(mode: int) -> nothing
// @does glFrontFace.
// @lua gl.generateMipmap(target: int) -> nothing
// @does glGenerateMipmap.
// @lua gl.getError() -> number
// @does glGetError.
// @lua gl.hint(target: int, mode: int) -> nothing
// @does glHint.
// @lua gl.lineWidth(width: number) -> nothing
// @does glLineWidth.
// @lua gl.pixelStorei(name: int, param: int) -> nothing
// @does glPixelStorei (the packing the gl rows' pixel sizes follow).
// @lua gl.polygonOffset(factor: number, units: number) -> nothing
// @does glPolygonOffset.
// @lua gl.sampleCoverage(value: number, invert: int) -> nothing
// @does glSampleCoverage.
// @lua gl.scissor(x: int, y: int, width: int, height: int) -> nothing
// @does glScissor, in the framebuffer's pixels.
// @lua gl.stencilFunc(func: int, ref: int, mask: int) -> nothing
// @does glStencilFunc.
// @lua gl.stencilFuncSeparate(face: int, func: int, ref: int, mask: int) -> nothing
// @does glStencilFuncSeparate.
// @lua gl.stencilMask(mask: int) -> nothing
// @does glStencilMask.
// @lua gl.stencilMaskSeparate(face: int, mask: int) -> nothing
// @does glStencilMaskSeparate.
// @lua gl.stencilOp(fail: int, zfail: int, zpass: int) -> nothing
// @does glStencilOp.
// @lua gl.stencilOpSeparate(face: int, fail: int, zfail: int, zpass: int) -> nothing
// @does glStencilOpSeparate.
// @lua gl.texParameterf(target: int, name: int, value: number) -> nothing
// @does glTexParameterf.
// @lua gl.texParameteri(target: int, name: int, value: int) -> nothing
// @does glTexParameteri.
// @lua gl.getTexParameter(target: int, name: int) -> number
// @does glGetTexParameterfv: one value.
// @lua gl.viewport(x: int, y: int, width: int, height: int) -> nothing
// @does glViewport, in the framebuffer's pixels.
// @lua gl.vertexAttribPointer(index: int, size: int, type: int, normalized: bool, stride: int, offset: number) -> nothing
// @does glVertexAttribPointer into the bound array buffer (an error when none is bound).
// @lua gl.glEnableVertexAttribs(flags: int) -> nothing
// @does Switches the engine's vertex attribute arrays to the flags (position 1, colour 2, texture coordinates 4).
// @lua gl.isBuffer(buffer: int) -> bool
// @does glIsBuffer.
// @lua gl.isFramebuffer(framebuffer: int) -> bool
// @does glIsFramebuffer.
// @lua gl.isRenderbuffer(renderbuffer: int) -> bool
// @does glIsRenderbuffer.
// @lua gl.isTexture(texture: int) -> bool
// @does glIsTexture.
// @lua gl.checkFramebufferStatus(target: int) -> number
// @does glCheckFramebufferStatus.
// @lua gl.framebufferRenderbuffer(target: int, attachment: int, renderbufferTarget: int, renderbuffer: int) -> nothing
// @does glFramebufferRenderbuffer.
// @lua gl.framebufferTexture2D(target: int, attachment: int, textarget: int, texture: int, level: int) -> nothing
// @does glFramebufferTexture2D.
// @lua gl.renderbufferStorage(target: int, format: int, width: int, height: int) -> nothing
// @does glRenderbufferStorage.
// @lua gl.copyTexImage2D(target: int, level: int, format: int, x: int, y: int, width: int, height: int, border: int) -> nothing
// @does glCopyTexImage2D.
// @lua gl.copyTexSubImage2D(target: int, level: int, xoffset: int, yoffset: int, x: int, y: int, width: int, height: int) -> nothing
// @does glCopyTexSubImage2D.
// @lua gl.isProgram(program: int) -> bool
// @does glIsProgram.
// @lua gl.isShader(shader: int) -> bool
// @does glIsShader.
// @lua gl.detachShader(program: int, shader: int) -> nothing
// @does glDetachShader.
// @lua gl.releaseShaderCompiler() -> nothing
// @does glReleaseShaderCompiler.
// @lua gl.uniform1f(location: int, x: number) -> nothing
// @does glUniform1f.
// @lua gl.uniform2f(location: int, x: number, y: number) -> nothing
// @does glUniform2f.
// @lua gl.uniform3f(location: int, x: number, y: number, z: number) -> nothing
// @does glUniform3f.
// @lua gl.uniform4f(location: int, x: number, y: number, z: number, w: number) -> nothing
// @does glUniform4f.
// @lua gl.uniform1i(location: int, x: int) -> nothing
// @does glUniform1i.
// @lua gl.uniform2i(location: int, x: int, y: int) -> nothing
// @does glUniform2i.
// @lua gl.uniform3i(location: int, x: int, y: int, z: int) -> nothing
// @does glUniform3i.
// @lua gl.uniform4i(location: int, x: int, y: int, z: int, w: int) -> nothing
// @does glUniform4i.
// @lua gl.vertexAttrib1f(index: int, x: number) -> nothing
// @does glVertexAttrib1f.
// @lua gl.vertexAttrib2f(index: int, x: number, y: number) -> nothing
// @does glVertexAttrib2f.
// @lua gl.vertexAttrib3f(index: int, x: number, y: number, z: number) -> nothing
// @does glVertexAttrib3f.
// @lua gl.vertexAttrib4f(index: int, x: number, y: number, z: number, w: number) -> nothing
// @does glVertexAttrib4f.
void registerGlScalarRows(lua_State* L) {
#define REG(name) tolua_function(L, #name, gl_##name)
    REG(activeTexture); REG(blendColor); REG(blendEquation); REG(blendEquationSeparate); REG(blendFunc);
    REG(blendFuncSeparate); REG(clear); REG(clearColor); REG(clearDepthf); REG(clearStencil); REG(colorMask);
    REG(cullFace); REG(depthFunc); REG(depthMask); REG(depthRangef); REG(disable); REG(enable); REG(isEnabled);
    REG(disableVertexAttribArray); REG(enableVertexAttribArray); REG(drawArrays); REG(finish); REG(flush);
    REG(frontFace); REG(generateMipmap); REG(getError); REG(hint); REG(lineWidth); REG(pixelStorei);
    REG(polygonOffset); REG(sampleCoverage); REG(scissor); REG(stencilFunc); REG(stencilFuncSeparate);
    REG(stencilMask); REG(stencilMaskSeparate); REG(stencilOp); REG(stencilOpSeparate); REG(texParameterf);
    REG(texParameteri); REG(getTexParameter); REG(viewport); REG(vertexAttribPointer); REG(glEnableVertexAttribs);
    REG(_createBuffer); REG(_createFramebuffer); REG(_createRenderbuffer); REG(_createTexture); REG(_deleteBuffer);
    REG(_deleteFramebuffer); REG(_deleteRenderbuffer); REG(_deleteTexture); REG(_bindBuffer);
    REG(_bindFramebuffer);
    REG(_bindRenderbuffer); REG(_bindTexture); REG(isBuffer); REG(isFramebuffer); REG(isRenderbuffer);
    REG(isTexture); REG(checkFramebufferStatus); REG(framebufferRenderbuffer); REG(framebufferTexture2D);
    REG(renderbufferStorage); REG(copyTexImage2D); REG(copyTexSubImage2D);
    REG(_createProgram); REG(_createShader); REG(_deleteProgram); REG(_deleteShader); REG(isProgram);
    REG(isShader); REG(_attachShader); REG(detachShader); REG(_bindAttribLocation); REG(_shaderSource);
    REG(_compileShader); REG(_linkProgram); REG(_useProgram); REG(_validateProgram); REG(releaseShaderCompiler);
    REG(_getAttribLocation); REG(_getUniformLocation); REG(_getProgramParameter); REG(_getShaderParameter);
    REG(uniform1f); REG(uniform2f); REG(uniform3f); REG(uniform4f); REG(uniform1i); REG(uniform2i);
    REG(uniform3i); REG(uniform4i); REG(vertexAttrib1f); REG(vertexAttrib2f); REG(vertexAttrib3f);
    REG(vertexAttrib4f);
#undef REG
}
