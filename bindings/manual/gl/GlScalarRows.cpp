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

GL_ROW(activeTexture, "glActiveTexture", "n", GL_CALL(glActiveTexture, u32(L, 1)); return 0;)
GL_ROW(blendColor, "glBlendColor", "nnnn", GL_CALL(glBlendColor, f32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4)); return 0;)
GL_ROW(blendEquation, "glBlendEquation", "n", GL_CALL(glBlendEquation, u32(L, 1)); return 0;)
GL_ROW(blendEquationSeparate, "glBlendEquationSeparate", "nn",
       GL_CALL(glBlendEquationSeparate, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(blendFunc, "glBlendFunc", "nn", GL_CALL(glBlendFunc, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(blendFuncSeparate, "glBlendFuncSeparate", "nnnn",
       GL_CALL(glBlendFuncSeparate, u32(L, 1), u32(L, 2), u32(L, 3), u32(L, 4)); return 0;)
GL_ROW(clear, "glClear", "n", GL_CALL(glClear, u32(L, 1)); return 0;)
GL_ROW(clearColor, "glClearColor", "nnnn", GL_CALL(glClearColor, f32(L, 1), f32(L, 2), f32(L, 3), f32(L, 4)); return 0;)
GL_ROW(clearDepthf, "glClearDepthf", "n", GL_CALL(glClearDepthf, f32(L, 1)); return 0;)
GL_ROW(clearStencil, "glClearStencil", "n", GL_CALL(glClearStencil, i32(L, 1)); return 0;)
GL_ROW(colorMask, "glColorMask", "nnnn",
       GL_CALL(glColorMask, toU8(num(L, 1)), toU8(num(L, 2)), toU8(num(L, 3)), toU8(num(L, 4))); return 0;)
GL_ROW(cullFace, "glCullFace", "n", GL_CALL(glCullFace, u32(L, 1)); return 0;)
GL_ROW(depthFunc, "glDepthFunc", "n", GL_CALL(glDepthFunc, u32(L, 1)); return 0;)
GL_ROW(depthMask, "glDepthMask", "n", GL_CALL(glDepthMask, toU8(num(L, 1))); return 0;)
GL_ROW(depthRangef, "glDepthRangef", "nn", GL_CALL(glDepthRangef, f32(L, 1), f32(L, 2)); return 0;)
GL_ROW(disable, "glDisable", "n", GL_CALL(glDisable, u32(L, 1)); return 0;)
GL_ROW(enable, "glEnable", "n", GL_CALL(glEnable, u32(L, 1)); return 0;)
GL_ROW(isEnabled, "glIsEnabled", "n", lua_pushboolean(L, GL_CALL(glIsEnabled, u32(L, 1)) != 0); return 1;)
GL_ROW(disableVertexAttribArray, "glDisableVertexAttribArray", "n",
       GL_CALL(glDisableVertexAttribArray, u32(L, 1)); cc::GL::noteVertexAttribArray(u32(L, 1), false); return 0;)
GL_ROW(enableVertexAttribArray, "glEnableVertexAttribArray", "n",
       GL_CALL(glEnableVertexAttribArray, u32(L, 1)); cc::GL::noteVertexAttribArray(u32(L, 1), true); return 0;)
GL_ROW(drawArrays, "glDrawArrays", "nnn", GL_CALL(glDrawArrays, u32(L, 1), i32(L, 2), i32(L, 3)); return 0;)
GL_ROW(finish, "glFinish", "", GL_CALL(glFinish); return 0;)
GL_ROW(flush, "glFlush", "", GL_CALL(glFlush); return 0;)
GL_ROW(frontFace, "glFrontFace", "n", GL_CALL(glFrontFace, u32(L, 1)); return 0;)
GL_ROW(generateMipmap, "glGenerateMipmap", "n", GL_CALL(glGenerateMipmap, u32(L, 1)); return 0;)
GL_ROW(getError, "glGetError", "", lua_pushnumber(L, GL_CALL(glGetError)); return 1;)
GL_ROW(hint, "glHint", "nn", GL_CALL(glHint, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(lineWidth, "glLineWidth", "n", GL_CALL(glLineWidth, f32(L, 1)); return 0;)
GL_ROW(pixelStorei, "glPixelStorei", "nn", GL_CALL(glPixelStorei, u32(L, 1), i32(L, 2));
       rememberPixelStore(u32(L, 1), i32(L, 2)); return 0;)
GL_ROW(polygonOffset, "glPolygonOffset", "nn", GL_CALL(glPolygonOffset, f32(L, 1), f32(L, 2)); return 0;)
GL_ROW(sampleCoverage, "glSampleCoverage", "nn", GL_CALL(glSampleCoverage, f32(L, 1), toU8(num(L, 2))); return 0;)
GL_ROW(scissor, "glScissor", "nnnn", GL_CALL(glScissor, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4)); return 0;)
GL_ROW(stencilFunc, "glStencilFunc", "nnn", GL_CALL(glStencilFunc, u32(L, 1), i32(L, 2), u32(L, 3)); return 0;)
GL_ROW(stencilFuncSeparate, "glStencilFuncSeparate", "nnnn",
       GL_CALL(glStencilFuncSeparate, u32(L, 1), u32(L, 2), i32(L, 3), u32(L, 4)); return 0;)
GL_ROW(stencilMask, "glStencilMask", "n", GL_CALL(glStencilMask, u32(L, 1)); return 0;)
GL_ROW(stencilMaskSeparate, "glStencilMaskSeparate", "nn", GL_CALL(glStencilMaskSeparate, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(stencilOp, "glStencilOp", "nnn", GL_CALL(glStencilOp, u32(L, 1), u32(L, 2), u32(L, 3)); return 0;)
GL_ROW(stencilOpSeparate, "glStencilOpSeparate", "nnnn",
       GL_CALL(glStencilOpSeparate, u32(L, 1), u32(L, 2), u32(L, 3), u32(L, 4)); return 0;)
GL_ROW(texParameterf, "glTexParameterf", "nnn", GL_CALL(glTexParameterf, u32(L, 1), u32(L, 2), f32(L, 3)); return 0;)
GL_ROW(texParameteri, "glTexParameteri", "nnn", GL_CALL(glTexParameteri, u32(L, 1), u32(L, 2), i32(L, 3)); return 0;)
GL_ROW(getTexParameter, "glGetTexParameterfv", "nn", GLfloat value = 0;
       GL_CALL(glGetTexParameterfv, u32(L, 1), u32(L, 2), &value); lua_pushnumber(L, value); return 1;)
GL_ROW(viewport, "glViewport", "nnnn", GL_CALL(glViewport, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4)); return 0;)
// Without a buffer bound to the array target GL would take the offset as a client
// address: the row refuses that.
GL_ROW(vertexAttribPointer, "glVertexAttribPointer", "nnnbnn", GLint bound = 0;
       GL_CALL(glGetIntegerv, GL_ARRAY_BUFFER_BINDING, &bound);
       if (bound == 0) return luaL_error(L, "%s: no buffer is bound to GL_ARRAY_BUFFER", kRow);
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
GL_ROW(_deleteBuffer, "glDeleteBuffers", "n", const GLuint name = u32(L, 1); GL_CALL(glDeleteBuffers, 1, &name); return 0;)
GL_ROW(_deleteFramebuffer, "glDeleteFramebuffers", "n", const GLuint name = u32(L, 1);
       GL_CALL(glDeleteFramebuffers, 1, &name); return 0;)
GL_ROW(_deleteRenderbuffer, "glDeleteRenderbuffers", "n", const GLuint name = u32(L, 1);
       GL_CALL(glDeleteRenderbuffers, 1, &name); return 0;)
GL_ROW(_deleteTexture, "glDeleteTextures", "n", const GLuint name = u32(L, 1); GL_CALL(glDeleteTextures, 1, &name); return 0;)
GL_ROW(_bindBuffer, "glBindBuffer", "nn", GL_CALL(glBindBuffer, u32(L, 1), u32(L, 2)); return 0;)
// Binds a framebuffer (GL's framebuffer binding); its argument errors keep the buffer
// binding's text, which scripts may already match.
GL_ROW(_bindFramebuffer, "glBindBuffer", "nn", GL_CALL(glBindFramebuffer, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(_bindRenderbuffer, "glBindRenderbuffer", "nn", GL_CALL(glBindRenderbuffer, u32(L, 1), u32(L, 2)); return 0;)
GL_ROW(_bindTexture, "glBindTexture", "nn", GL_CALL(glBindTexture, u32(L, 1), u32(L, 2)); return 0;)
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
GL_ROW(copyTexImage2D, "glCopyTexImage2D", "nnnnnnnn",
       GL_CALL(glCopyTexImage2D, u32(L, 1), i32(L, 2), u32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), i32(L, 7), i32(L, 8));
       return 0;)
GL_ROW(copyTexSubImage2D, "glCopyTexSubImage2D", "nnnnnnnn",
       GL_CALL(glCopyTexSubImage2D, u32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), i32(L, 7),
               i32(L, 8));
       return 0;)

// Shaders and programs.
GL_ROW(_createProgram, "glCreateProgram", "", lua_pushnumber(L, GL_CALL(glCreateProgram)); return 1;)
GL_ROW(_createShader, "glCreateShader", "n", lua_pushnumber(L, GL_CALL(glCreateShader, u32(L, 1))); return 1;)
GL_ROW(_deleteProgram, "glDeleteProgram", "n", GL_CALL(glDeleteProgram, u32(L, 1)); return 0;)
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
GL_ROW(_useProgram, "glUseProgram", "n", GL_CALL(glUseProgram, u32(L, 1)); return 0;)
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
