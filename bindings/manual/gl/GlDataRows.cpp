// The rows of "gl" that move arrays and strings between Lua and GL. Every size a GL
// call reads or writes through a row's buffer is checked against that buffer first.
#include "bindings/manual/gl/GlRowSupport.h"
#include "bindings/manual/gl/GlRows.h"
#include "engine/render/GLState.h"

#include <GL/glew.h>

#include <new>
#include <string>
#include <vector>

using namespace glrows;

namespace {

// The most elements a row packs or reads in one call.
constexpr int64_t kMaxCount = int64_t(1) << 28;

struct PixelStore {
    int32_t alignment = 4;
    int32_t rowLength = 0;
    int32_t skipRows = 0;
    int32_t skipPixels = 0;
};
PixelStore g_pack;
PixelStore g_unpack;

// The count argument at `index`, refused when negative or larger than a row may allocate.
int64_t countArg(lua_State* L, int index, const char* row) {
    const int64_t n = toI32(num(L, index));
    if (n < 0 || n > kMaxCount) lua_raise_error(L, "%s: count %d is out of range", row, static_cast<int>(n));
    return n;
}

void requireCovered(lua_State* L, const char* row, double needed, int64_t n, const char* what) {
    if (needed > static_cast<double>(n))
        lua_raise_error(L, "%s: %s needs %.0f elements but the count is %d", row, what, needed, static_cast<int>(n));
}

// Bytes per pixel of a format and type, or 0 for a pair the rows do not size.
int bytesPerPixel(uint32_t format, uint32_t type) {
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1: return 2;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_24_8: return 4;
    default: break;
    }
    int components = 0;
    switch (format) {
    case GL_ALPHA: case GL_LUMINANCE: case GL_RED: case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX: components = 1; break;
    case GL_LUMINANCE_ALPHA: case GL_RG: components = 2; break;
    case GL_RGB: case GL_BGR: components = 3; break;
    case GL_RGBA: case GL_BGRA: components = 4; break;
    default: return 0;
    }
    int size = 0;
    switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: size = 1; break;
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: size = 2; break;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: size = 4; break;
    default: return 0;
    }
    return components * size;
}

// Bytes GL reads or writes for a width x height rectangle under the pixel storage given.
double imageBytes(lua_State* L, const char* row, int32_t width, int32_t height, uint32_t format, uint32_t type,
                  const PixelStore& store) {
    if (width <= 0 || height <= 0) return 0;
    const int bpp = bytesPerPixel(format, type);
    if (bpp == 0) lua_raise_error(L, "%s: format 0x%x with type 0x%x is not supported", row, format, type);
    const double rowPixels = store.rowLength > 0 ? store.rowLength : width;
    const double align = store.alignment > 0 ? store.alignment : 1;
    double stride = rowPixels * bpp;
    stride = double(int64_t((stride + align - 1) / align)) * align;
    return (double(store.skipRows) + height - 1) * stride + (double(store.skipPixels) + width) * bpp;
}

template <typename T>
bool allocate(std::vector<T>& buffer, int64_t n) {
    try {
        buffer.assign(static_cast<size_t>(n), T());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Entries 1..n of the table at `index`, converted; missing entries read as 0.
template <typename T, typename Convert>
bool pack(lua_State* L, int index, int64_t n, std::vector<T>& out, Convert convert) {
    if (!allocate(out, n)) return false;
    for (int64_t i = 0; i < n; ++i) out[size_t(i)] = convert(tolua_tofieldnumber(L, index, int(i + 1), 0));
    return true;
}
float asFloat(double v) { return static_cast<float>(v); }
int32_t asInt(double v) { return toI32(v); }
uint8_t asByte(double v) { return toU8(v); }
uint16_t asShort(double v) { return static_cast<uint16_t>(toInt64(v) & 0xFFFF); }
uint32_t asUInt(double v) { return toU32(v); }

void pushNumbers(lua_State* L, const double* values, size_t count) {
    lua_createtable(L, 0, 0);
    for (size_t i = 0; i < count; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
}

#define GL_ROW(name, errorName, shape, ...)                                                                   \
    int gl_##name(lua_State* L) {                                                                             \
        static const char* const kRow = "gl." #name;                                                          \
        checkArgs(L, shape, errorName);                                                                       \
        __VA_ARGS__                                                                                           \
    }
#define GL_CALL(fn, ...) (requireEntry(L, loaded(fn), kRow, #fn), fn(__VA_ARGS__))
#define NEED_CONTEXT requireContext(L, kRow)

GL_ROW(bufferData, "glBufferData", "nntn", const int64_t n = countArg(L, 2, kRow); NEED_CONTEXT;
       std::vector<float> data; if (!pack(L, 3, n, data, asFloat)) return 0;
       GL_CALL(glBufferData, u32(L, 1), GLsizeiptr(n * 4), n ? data.data() : nullptr, u32(L, 4)); return 0;)
GL_ROW(bufferSubData, "glBufferSubData", "nnnt", const int64_t n = countArg(L, 3, kRow); NEED_CONTEXT;
       std::vector<float> data; if (!pack(L, 4, n, data, asFloat)) return 0;
       GL_CALL(glBufferSubData, u32(L, 1), GLintptr(int64_t(i32(L, 2)) * 4), GLsizeiptr(n * 4), data.data());
       return 0;)

int compressedUpload(lua_State* L, const char* row, int countIndex, int sizeIndex, std::vector<float>& data) {
    const int64_t n = countArg(L, countIndex, row);
    const int32_t imageSize = i32(L, sizeIndex);
    if (imageSize < 0 || int64_t(imageSize) > 4 * n)
        lua_raise_error(L, "%s: imageSize %d is more than the %d bytes given", row, imageSize, int(4 * n));
    requireContext(L, row);
    return pack(L, countIndex + 1, n, data, asFloat) ? imageSize : -1;
}
GL_ROW(compressedTexImage2D, "glCompressedTexImage2D", "nnnnnnnnt", std::vector<float> data;
       const int32_t size = compressedUpload(L, kRow, 8, 7, data); if (size < 0) return 0;
       GL_CALL(glCompressedTexImage2D, u32(L, 1), i32(L, 2), u32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), size,
               data.data());
       return 0;)
GL_ROW(compressedTexSubImage2D, "glCompressedTexSubImage2D", "nnnnnnnnnt", std::vector<float> data;
       const int32_t size = compressedUpload(L, kRow, 9, 8, data); if (size < 0) return 0;
       GL_CALL(glCompressedTexSubImage2D, u32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6),
               u32(L, 7), size, data.data());
       return 0;)

// The pixels of a texture upload: n bytes that must cover width x height in the format.
bool packPixels(lua_State* L, const char* row, int widthIndex, int formatIndex, int countIndex,
                std::vector<uint8_t>& data) {
    const int64_t n = countArg(L, countIndex, row);
    requireCovered(L, row,
                   imageBytes(L, row, i32(L, widthIndex), i32(L, widthIndex + 1), u32(L, formatIndex),
                              u32(L, formatIndex + 1), g_unpack),
                   n, "the image");
    requireContext(L, row);
    return pack(L, countIndex + 1, n, data, asByte);
}
GL_ROW(_texImage2D, "glTexImage2D", "nnnnnnnnnt", std::vector<uint8_t> data;
       if (!packPixels(L, kRow, 4, 7, 9, data)) return 0;
       GL_CALL(glTexImage2D, u32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), u32(L, 7), u32(L, 8),
               data.empty() ? nullptr : data.data());
       return 0;)
// target, level, xoffset, yoffset, width, height, format, type, n, pixels (packed as _texImage2D).
GL_ROW(_texSubImage2D, "glTexSubImage2D", "nnnnnnnnnt", std::vector<uint8_t> data;
       if (!packPixels(L, kRow, 5, 7, 9, data)) return 0;
       GL_CALL(glTexSubImage2D, u32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), i32(L, 5), i32(L, 6), u32(L, 7), u32(L, 8),
               data.empty() ? nullptr : data.data());
       return 0;)

int drawIndices(lua_State* L, const char* row, uint32_t mode, int32_t count, uint32_t type, const void* indices) {
    // Client indices are read from memory only while no element buffer is bound.
    requireEntry(L, loaded(glBindBuffer), row, "glBindBuffer");
    const unsigned int bound = cc::GL::boundElementBuffer();
    if (indices && bound) cc::GL::bindElementBuffer(0);
    glDrawElements(mode, count, type, indices);
    if (indices && bound) cc::GL::bindElementBuffer(bound);
    return 0;
}
GL_ROW(drawElements, "glDrawElements", "nnnnT", const uint32_t mode = u32(L, 1); const int32_t count = i32(L, 2);
       const uint32_t type = u32(L, 3); const int64_t n = countArg(L, 4, kRow);
       if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) return 0;
       if (n > 0) {
           requireCovered(L, kRow, count, n, "the index count");
           if (!lua_istable(L, 5)) return lua_raise_error(L, "%s: %d indices given without a table", kRow, int(n));
       }
       NEED_CONTEXT;
       if (n == 0) {
           if (cc::GL::boundElementBuffer() == 0) return lua_raise_error(L, "%s: no indices given and no element array buffer bound", kRow);
           return drawIndices(L, kRow, mode, count, type, nullptr);
       }
       if (type == GL_UNSIGNED_BYTE) { std::vector<uint8_t> d; if (!pack(L, 5, n, d, asByte)) return 0;
           return drawIndices(L, kRow, mode, count, type, d.data()); }
       if (type == GL_UNSIGNED_SHORT) { std::vector<uint16_t> d; if (!pack(L, 5, n, d, asShort)) return 0;
           return drawIndices(L, kRow, mode, count, type, d.data()); }
       std::vector<uint32_t> d; if (!pack(L, 5, n, d, asUInt)) return 0;
       return drawIndices(L, kRow, mode, count, type, d.data());)

// Uniform arrays: location, count, n, values; GL reads count x components values.
#define UNIFORM_V(name, glName, T, conv, comps)                                                               \
    GL_ROW(name, #glName, "nnnt", const int32_t count = i32(L, 2); const int64_t n = countArg(L, 3, kRow);     \
           requireCovered(L, kRow, double(count > 0 ? count : 0) * comps, n, "the uniform count");            \
           NEED_CONTEXT; std::vector<T> data; if (!pack(L, 4, n, data, conv)) return 0;                        \
           GL_CALL(glName, i32(L, 1), count, data.data()); return 0;)
UNIFORM_V(uniform1fv, glUniform1fv, float, asFloat, 1)
UNIFORM_V(uniform2fv, glUniform2fv, float, asFloat, 2)
UNIFORM_V(uniform3fv, glUniform3fv, float, asFloat, 3)
UNIFORM_V(uniform4fv, glUniform4fv, float, asFloat, 4)
UNIFORM_V(uniform1iv, glUniform1iv, int32_t, asInt, 1)
UNIFORM_V(uniform2iv, glUniform2iv, int32_t, asInt, 2)
UNIFORM_V(uniform3iv, glUniform3iv, int32_t, asInt, 3)
UNIFORM_V(uniform4iv, glUniform4iv, int32_t, asInt, 4)

// One matrix: location, transpose, n, values.
#define UNIFORM_MATRIX(name, glName, shape, transpose, size)                                                  \
    GL_ROW(name, #glName, shape, const int64_t n = countArg(L, 3, kRow);                                      \
           requireCovered(L, kRow, size, n, "the matrix"); NEED_CONTEXT;                                      \
           std::vector<float> data; if (!pack(L, 4, n, data, asFloat)) return 0;                              \
           GL_CALL(glName, i32(L, 1), 1, transpose, data.data()); return 0;)
UNIFORM_MATRIX(uniformMatrix2fv, glUniformMatrix2fv, "nnnt", toU8(num(L, 2)), 4)
UNIFORM_MATRIX(uniformMatrix3fv, glUniformMatrix3fv, "nnnt", toU8(num(L, 2)), 9)
UNIFORM_MATRIX(uniformMatrix4fv, glUniformMatrix4fv, "nbnt", GLboolean(lua_toboolean(L, 2) ? 1 : 0), 16)

#define VERTEX_ATTRIB_V(name, glName, size)                                                                   \
    GL_ROW(name, #glName, "nnt", const int64_t n = countArg(L, 2, kRow);                                      \
           requireCovered(L, kRow, size, n, "the attribute"); NEED_CONTEXT;                                   \
           std::vector<float> data; if (!pack(L, 3, n, data, asFloat)) return 0;                              \
           GL_CALL(glName, u32(L, 1), data.data()); return 0;)
VERTEX_ATTRIB_V(vertexAttrib1fv, glVertexAttrib1fv, 1)
VERTEX_ATTRIB_V(vertexAttrib2fv, glVertexAttrib2fv, 2)
VERTEX_ATTRIB_V(vertexAttrib3fv, glVertexAttrib3fv, 3)
VERTEX_ATTRIB_V(vertexAttrib4fv, glVertexAttrib4fv, 4)

GL_ROW(readPixels, "glReadPixels", "nnnnnnn", const int64_t n = countArg(L, 7, kRow);
       requireCovered(L, kRow, imageBytes(L, kRow, i32(L, 3), i32(L, 4), u32(L, 5), u32(L, 6), g_pack), n,
                      "the rectangle");
       NEED_CONTEXT; std::vector<uint8_t> data; if (!allocate(data, n)) return 0; cc::GL::settleClears();
       GL_CALL(glReadPixels, i32(L, 1), i32(L, 2), i32(L, 3), i32(L, 4), u32(L, 5), u32(L, 6),
               data.empty() ? nullptr : data.data());
       lua_createtable(L, 0, 0);
       for (size_t i = 0; i < data.size(); ++i) { lua_pushnumber(L, data[i]); lua_rawseti(L, -2, int(i + 1)); }
       return 1;)

// Query rows.
GL_ROW(getSupportedExtensions, "glGetSupportedExtensions", "", NEED_CONTEXT;
       const GLubyte* text = GL_CALL(glGetString, GL_EXTENSIONS);
       if (!text) { lua_pushnil(L); return 1; }
       const std::string all(reinterpret_cast<const char*>(text));
       lua_createtable(L, 0, 0); int k = 0; size_t start = 0;
       for (size_t i = 0; i <= all.size(); ++i) {
           if (i == all.size() || all[i] == ' ' || all[i] == ',') {
               lua_pushlstring(L, all.data() + start, i - start);
               lua_rawseti(L, -2, ++k);
               start = i + 1;
           }
       }
       return 1;)

// A text whose length GL gives first: `lengthOf` asks for it, `fetch` fills the buffer.
template <typename Length, typename Fetch>
int pushQueriedText(lua_State* L, Length lengthOf, Fetch fetch) {
    GLint length = 0;
    lengthOf(&length);
    std::string text;
    if (length > 0 && length <= kMaxCount) {
        std::vector<char> buffer;
        if (!allocate(buffer, int64_t(length) + 1)) return 0;
        GLsizei written = 0;
        fetch(length, &written, buffer.data());
        if (written < 0) written = 0;
        if (written > length) written = length;
        buffer[size_t(written)] = '\0';
        text.assign(buffer.data());
    }
    lua_pushstring(L, text.c_str());
    return 1;
}
GL_ROW(_getProgramInfoLog, "glGetProgramInfoLog", "n", NEED_CONTEXT; const GLuint p = u32(L, 1);
       requireEntry(L, loaded(glGetProgramiv) && loaded(glGetProgramInfoLog), kRow, "glGetProgramInfoLog");
       return pushQueriedText(L, [&](GLint* len) { glGetProgramiv(p, GL_INFO_LOG_LENGTH, len); },
                              [&](GLint len, GLsizei* w, char* b) { glGetProgramInfoLog(p, len, w, b); });)
GL_ROW(_getShaderInfoLog, "glGetShaderInfoLog", "n", NEED_CONTEXT; const GLuint s = u32(L, 1);
       requireEntry(L, loaded(glGetShaderiv) && loaded(glGetShaderInfoLog), kRow, "glGetShaderInfoLog");
       return pushQueriedText(L, [&](GLint* len) { glGetShaderiv(s, GL_INFO_LOG_LENGTH, len); },
                              [&](GLint len, GLsizei* w, char* b) { glGetShaderInfoLog(s, len, w, b); });)
GL_ROW(_getShaderSource, "glGetShaderSource", "n", NEED_CONTEXT; const GLuint s = u32(L, 1);
       requireEntry(L, loaded(glGetShaderiv) && loaded(glGetShaderSource), kRow, "glGetShaderSource");
       return pushQueriedText(L, [&](GLint* len) { glGetShaderiv(s, GL_SHADER_SOURCE_LENGTH, len); },
                              [&](GLint len, GLsizei* w, char* b) { glGetShaderSource(s, len, w, b); });)

// Size, type and name of an active attribute or uniform (-1, 4294967295, "" when GL refuses).
template <typename Active>
void queryActive(GLuint program, GLenum maxLengthName, GLuint index, Active active, GLint* size, GLenum* type,
                 std::string* name) {
    GLint maxLength = 0;
    glGetProgramiv(program, maxLengthName, &maxLength);
    *size = -1;
    *type = GLenum(-1);
    if (maxLength <= 0 || maxLength > kMaxCount) maxLength = 1;
    std::vector<char> buffer(size_t(maxLength) + 1, '\0');
    GLsizei written = 0;
    active(program, index, maxLength, &written, size, type, buffer.data());
    if (written < 0 || written > maxLength) written = 0;
    name->assign(buffer.data(), size_t(written));
}
// The size and type of the active uniform that holds `location` (an element of an array
// uniform too): the active-uniform index differs from the location in general. -1 and
// 4294967295 when no active uniform has it.
void activeUniformAt(GLuint program, GLint location, GLint* size, GLenum* type) {
    *size = -1;
    *type = GLenum(-1);
    if (location < 0) return;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    if (count < 0 || count > kMaxCount) count = 0;
    for (GLint index = 0; index < count; ++index) {
        GLint elements;
        GLenum kind;
        std::string name;
        queryActive(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, GLuint(index), glGetActiveUniform, &elements, &kind, &name);
        if (elements < 1 || name.empty()) continue;
        const size_t bracket = name.rfind("[0]");
        const std::string base = bracket != std::string::npos && bracket + 3 == name.size() ? name.substr(0, bracket) : name;
        for (GLint element = 0; element < elements && element < kMaxCount; ++element) {
            const std::string elementName = element == 0 ? name : base + "[" + std::to_string(element) + "]";
            if (glGetUniformLocation(program, elementName.c_str()) == location) {
                *size = elements;
                *type = kind;
                return;
            }
        }
    }
}
int pushActive(lua_State* L, const char* row, GLenum maxLengthName, decltype(glGetActiveUniform) active,
               const char* entry) {
    requireContext(L, row);
    requireEntry(L, loaded(glGetProgramiv) && loaded(active), row, entry);
    GLint size;
    GLenum type;
    std::string name;
    queryActive(u32(L, 1), maxLengthName, u32(L, 2), active, &size, &type, &name);
    lua_pushnumber(L, size);
    lua_pushnumber(L, type);
    lua_pushlstring(L, name.data(), name.size());
    return 3;
}
GL_ROW(_getActiveAttrib, "glGetActiveAttrib", "nn",
       return pushActive(L, kRow, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib, "glGetActiveAttrib");)
GL_ROW(_getActiveUniform, "glGetActiveUniform", "nn",
       return pushActive(L, kRow, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform, "glGetActiveUniform");)

GL_ROW(_getAttachedShaders, "glGetAttachedShaders", "n", NEED_CONTEXT; const GLuint p = u32(L, 1);
       requireEntry(L, loaded(glGetProgramiv) && loaded(glGetAttachedShaders), kRow, "glGetAttachedShaders");
       GLint count = 0; glGetProgramiv(p, GL_ATTACHED_SHADERS, &count);
       if (count < 0 || count > kMaxCount) count = 0;
       std::vector<GLuint> names; if (!allocate(names, count)) return 0;
       GLsizei written = 0; if (count > 0) glGetAttachedShaders(p, count, &written, names.data());
       lua_createtable(L, 0, 0);
       for (size_t i = 0; i < names.size(); ++i) { lua_pushnumber(L, names[i]); lua_rawseti(L, -2, int(i + 1)); }
       return 1;)

GL_ROW(_getUniform, "glGetUniformfv", "nn", NEED_CONTEXT; const GLuint p = u32(L, 1); const GLint loc = i32(L, 2);
       requireEntry(L, loaded(glGetActiveUniform) && loaded(glGetUniformLocation) && loaded(glGetUniformfv) && loaded(glGetUniformiv), kRow,
                    "glGetUniformfv");
       GLint size; GLenum type;
       activeUniformAt(p, loc, &size, &type);
       int floats = 0, ints = 0;
       switch (type) {
       case GL_FLOAT: floats = 1; break; case GL_FLOAT_VEC2: floats = 2; break;
       case GL_FLOAT_VEC3: floats = 3; break; case GL_FLOAT_VEC4: floats = 4; break;
       case GL_FLOAT_MAT2: floats = 4; break; case GL_FLOAT_MAT3: floats = 9; break;
       case GL_FLOAT_MAT4: floats = 16; break;
       case GL_INT: ints = 1; break; case GL_INT_VEC2: ints = 2; break;
       case GL_INT_VEC3: ints = 3; break; case GL_INT_VEC4: ints = 4; break;
       default:
           // The record names no argument: the text is rendered here, with no stack slot read.
           return lua_raise_error(L, "error in function 'glGetUniformfv'.\n     uniform type %u cannot be read",
                                  unsigned(type));
       }
       double values[16] = {0};
       if (floats) { GLfloat f[16] = {0}; glGetUniformfv(p, loc, f); for (int i = 0; i < floats; ++i) values[i] = f[i]; }
       else { GLint v[4] = {0}; glGetUniformiv(p, loc, v); for (int i = 0; i < ints; ++i) values[i] = v[i]; }
       pushNumbers(L, values, size_t(floats + ints)); return 1;)

} // namespace

void rememberPixelStore(uint32_t pname, int32_t value) {
    switch (pname) {
    case GL_PACK_ALIGNMENT: if (value == 1 || value == 2 || value == 4 || value == 8) g_pack.alignment = value; break;
    case GL_UNPACK_ALIGNMENT: if (value == 1 || value == 2 || value == 4 || value == 8) g_unpack.alignment = value; break;
    case GL_PACK_ROW_LENGTH: if (value >= 0) g_pack.rowLength = value; break;
    case GL_UNPACK_ROW_LENGTH: if (value >= 0) g_unpack.rowLength = value; break;
    case GL_PACK_SKIP_ROWS: if (value >= 0) g_pack.skipRows = value; break;
    case GL_UNPACK_SKIP_ROWS: if (value >= 0) g_unpack.skipRows = value; break;
    case GL_PACK_SKIP_PIXELS: if (value >= 0) g_pack.skipPixels = value; break;
    case GL_UNPACK_SKIP_PIXELS: if (value >= 0) g_unpack.skipPixels = value; break;
    default: break;
    }
}

// @lua gl.bufferData(target: int, count: int, values: array of number, usage: int) -> nothing
// @does glBufferData with count values packed as 32-bit floats.
// @lua gl.bufferSubData(target: int, offset: int, count: int, values: array of number) -> nothing
// @does glBufferSubData: count floats at offset floats in.
// @lua gl.compressedTexImage2D(target: int, level: int, format: int, width: int, height: int, border: int, imageSize: int, count: int, data: array of number) -> nothing
// @does glCompressedTexImage2D.
// @lua gl.compressedTexSubImage2D(target: int, level: int, xoffset: int, yoffset: int, width: int, height: int, format: int, imageSize: int, count: int, data: array of number) -> nothing
// @does glCompressedTexSubImage2D.
// @lua gl.drawElements(mode: int, count: int, type: int, n: int[, indices: array of number]) -> nothing
// @does glDrawElements with n indices of the type from the table, or (n = 0) from the bound element buffer.
// @lua gl.uniform1fv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform1fv.
// @lua gl.uniform2fv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform2fv.
// @lua gl.uniform3fv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform3fv.
// @lua gl.uniform4fv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform4fv.
// @lua gl.uniform1iv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform1iv.
// @lua gl.uniform2iv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform2iv.
// @lua gl.uniform3iv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform3iv.
// @lua gl.uniform4iv(location: int, count: int, n: int, values: array of number) -> nothing
// @does glUniform4iv.
// @lua gl.uniformMatrix2fv(location: int, transpose: int, n: int, values: array of number) -> nothing
// @does glUniformMatrix2fv: one matrix.
// @lua gl.uniformMatrix3fv(location: int, transpose: int, n: int, values: array of number) -> nothing
// @does glUniformMatrix3fv: one matrix.
// @lua gl.uniformMatrix4fv(location: int, transpose: bool, n: int, values: array of number) -> nothing
// @does glUniformMatrix4fv: one matrix.
// @lua gl.vertexAttrib1fv(index: int, n: int, values: array of number) -> nothing
// @does glVertexAttrib1fv.
// @lua gl.vertexAttrib2fv(index: int, n: int, values: array of number) -> nothing
// @does glVertexAttrib2fv.
// @lua gl.vertexAttrib3fv(index: int, n: int, values: array of number) -> nothing
// @does glVertexAttrib3fv.
// @lua gl.vertexAttrib4fv(index: int, n: int, values: array of number) -> nothing
// @does glVertexAttrib4fv.
// @lua gl.readPixels(x: int, y: int, width: int, height: int, format: int, type: int, n: int) -> array of number
// @does glReadPixels: the n bytes read, one number each.
// @lua gl.getSupportedExtensions() -> array of string
// @does The GL extensions of the context.
void registerGlDataRows(lua_State* L) {
#define REG(name) tolua_function(L, #name, gl_##name)
    REG(bufferData); REG(bufferSubData); REG(compressedTexImage2D); REG(compressedTexSubImage2D);
    REG(_texImage2D); REG(_texSubImage2D); REG(drawElements);
    REG(uniform1fv); REG(uniform2fv); REG(uniform3fv); REG(uniform4fv);
    REG(uniform1iv); REG(uniform2iv); REG(uniform3iv); REG(uniform4iv);
    REG(uniformMatrix2fv); REG(uniformMatrix3fv); REG(uniformMatrix4fv);
    REG(vertexAttrib1fv); REG(vertexAttrib2fv); REG(vertexAttrib3fv); REG(vertexAttrib4fv);
    REG(readPixels); REG(getSupportedExtensions); REG(_getActiveAttrib); REG(_getActiveUniform);
    REG(_getAttachedShaders); REG(_getProgramInfoLog); REG(_getShaderInfoLog); REG(_getShaderSource);
    REG(_getUniform);
#undef REG
}
