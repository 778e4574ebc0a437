// Hand-written rows of the GL program, program state and render texture classes: creating
// a program from two files, its GL name, uniforms and attributes, uniform setters from
// numbers and number arrays, attribute pointers, and saving a render texture with a Lua callback.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaStack.h"
#include "engine/render/Renderer.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/render/GLProgramState.h"

#include <limits>
#include <memory>

namespace {

cc::GLProgram* program_self(lua_State* L, const char* bindingName) {
    return bind_self<cc::GLProgram>(L, bind_class_cc_GLProgram, bindingName);
}

// @lua static cc.GLProgram:create(vertexFile: string, fragmentFile: string) -> cc.GLProgram
// @does A GL program compiled and linked from a vertex and a fragment shader file (docs/shaders.md).
int create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, "%s wrong number of arguments: %d, was expecting %d\n", "cc.GLProgram:create", argc, 2);
    std::string vertex, fragment;
    lua_read_string(L, 2, &vertex, "cc.GLProgram:create");
    lua_read_string(L, 3, &fragment, "cc.GLProgram:create");
    auto* program = new cc::GLProgram();
    program->autorelease();
    program->initWithFilenames(vertex, fragment);
    lua_push_object(L, "cc.GLProgram", program);
    return 1;
}

// @lua cc.GLProgram:getProgram() -> number
// @does The program's GL name, for the gl module's calls.
int getProgram(lua_State* L) {
    auto* self = program_self(L, "lua_cc_GLProgram_getProgram");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.GLProgram:getProgram", argc, 0);
    lua_pushnumber(L, self->getProgram());
    return 1;
}

// @lua cc.GLProgram:setUniformLocationF32(location: int, x: number[, y: number[, z: number[, w: number]]]) -> nothing
// @does Sets a float, vec2, vec3 or vec4 uniform (by the number of values) at a location of the program.
int setUniformLocationF32(lua_State* L) {
    auto* self = program_self(L, "lua_cc_GLProgram_setUniformLocationF32");
    const int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 5)
        return lua_raise_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "cc.GLProgram:setUniformLocationF32",
                               argc, 2);
    const int location = static_cast<int>(tolua_tonumber(L, 2, 0));
    float f[4];
    for (int i = 0; i < argc - 1; ++i) f[i] = static_cast<float>(tolua_tonumber(L, 3 + i, 0));
    switch (argc) {
    case 2: self->setUniformLocationWith1f(location, f[0]); break;
    case 3: self->setUniformLocationWith2f(location, f[0], f[1]); break;
    case 4: self->setUniformLocationWith3f(location, f[0], f[1], f[2]); break;
    default: self->setUniformLocationWith4f(location, f[0], f[1], f[2], f[3]); break;
    }
    return 0;
}

// getUniform and getVertexAttrib: the record of that name, or nil.
template <class Record, Record* (cc::GLProgram::*Get)(const std::string&), void (*Push)(lua_State*, const Record&)>
int getRecord(lua_State* L, const char* bindingName, const char* messageName) {
    auto* self = program_self(L, bindingName);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, BIND_COUNT_METHOD, messageName, argc, 1);
    std::string name;
    if (!lua_read_string(L, 2, &name, messageName)) return 0;
    if (Record* record = (self->*Get)(name))
        Push(L, *record);
    else
        lua_pushnil(L);
    return 1;
}

// @lua cc.GLProgram:getUniform(name: string) -> Uniform or nil
// @does The active uniform of that name: {location, size, type, name}; nil when the program has none.
int getUniform(lua_State* L) {
    return getRecord<cc::Uniform, &cc::GLProgram::getUniform, lua_push_Uniform>(L, "lua_cc_GLProgram_getUniform",
                                                                              "cc.GLProgram:getUniform:getUniform");
}

// @lua cc.GLProgram:getVertexAttrib(name: string) -> VertexAttrib or nil
// @does The active attribute of that name: {index, size, type, name}; nil when the program has none.
int getVertexAttrib(lua_State* L) {
    return getRecord<cc::VertexAttrib, &cc::GLProgram::getVertexAttrib, lua_push_VertexAttrib>(
        L, "lua_cc_GLProgram_getVertexAttrib", "cc.GLProgram:getVertexAttrib");
}

// The array rows: (location, values, count) with `Per` values an element; missing or
// non-number entries read as 0.
template <class T, int Per, void (cc::GLProgram::*Set)(int, const T*, unsigned int)>
int setArray(lua_State* L, const char* row) {
    const std::string binding = std::string("lua_cc_GLProgram_") + row;
    const std::string message = std::string("cc.GLProgram:") + row;
    auto* self = program_self(L, binding.c_str());
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return lua_raise_error(L, BIND_COUNT_METHOD, message.c_str(), argc, 3);
    int location = 0;
    unsigned int count = 0;
    if (!lua_read_int32(L, 2, &location, message.c_str()) || !lua_read_uint32(L, 4, &count, message.c_str()))
        return lua_raise_error(L, "Parse params error in the %s", binding.c_str());
    const unsigned long long total = static_cast<unsigned long long>(count) * Per;
    const char* kind = std::is_integral<T>::value ? "intArray" : "matrixArry";
    if (total > std::numeric_limits<size_t>::max() / sizeof(T) || total > (1ull << 28))
        return lua_raise_error(L, "Allocate %s in the %s failed!", kind, binding.c_str());
    // The table pads its last element with zeros, never more: a count is not a size to allocate.
    const unsigned long long given = lua_istable(L, 3) ? static_cast<unsigned long long>(lua_objlen(L, 3)) : 0;
    if (count > (given + Per - 1) / Per)
        return lua_raise_error(L, "%s: a count of %s needs %s values but the table holds %s", message.c_str(),
                               std::to_string(count).c_str(), std::to_string(total).c_str(), std::to_string(given).c_str());
    std::unique_ptr<T[]> values(new (std::nothrow) T[total ? total : 1]);
    if (!values) return lua_raise_error(L, "Allocate %s in the %s failed!", kind, binding.c_str());
    for (unsigned long long i = 0; i < total; ++i)
        values[i] = static_cast<T>(tolua_tofieldnumber(L, 3, static_cast<int>(i + 1), 0));
    (self->*Set)(location, values.get(), count);
    lua_settop(L, 1);
    return 1;
}

// @lua cc.GLProgram:setUniformLocationWith2iv(location: int, values: array of number, count: int) -> self
// @does Sets count ivec2 uniforms from a flat array of numbers (missing values read 0).
int with2iv(lua_State* L) { return setArray<int, 2, &cc::GLProgram::setUniformLocationWith2iv>(L, "setUniformLocationWith2iv"); }
// @lua cc.GLProgram:setUniformLocationWith3iv(location: int, values: array of number, count: int) -> self
// @does Sets count ivec3 uniforms from a flat array of numbers.
int with3iv(lua_State* L) { return setArray<int, 3, &cc::GLProgram::setUniformLocationWith3iv>(L, "setUniformLocationWith3iv"); }
// @lua cc.GLProgram:setUniformLocationWith4iv(location: int, values: array of number, count: int) -> self
// @does Sets count ivec4 uniforms from a flat array of numbers.
int with4iv(lua_State* L) { return setArray<int, 4, &cc::GLProgram::setUniformLocationWith4iv>(L, "setUniformLocationWith4iv"); }
// @lua cc.GLProgram:setUniformLocationWithMatrix2fv(location: int, values: array of number, count: int) -> self
// @does Sets count 2 x 2 matrices (4 numbers each, column by column).
int matrix2fv(lua_State* L) {
    return setArray<float, 4, &cc::GLProgram::setUniformLocationWithMatrix2fv>(L, "setUniformLocationWithMatrix2fv");
}
// @lua cc.GLProgram:setUniformLocationWithMatrix3fv(location: int, values: array of number, count: int) -> self
// @does Sets count 3 x 3 matrices (9 numbers each).
int matrix3fv(lua_State* L) {
    return setArray<float, 9, &cc::GLProgram::setUniformLocationWithMatrix3fv>(L, "setUniformLocationWithMatrix3fv");
}
// @lua cc.GLProgram:setUniformLocationWithMatrix4fv(location: int, values: array of number, count: int) -> self
// @does Sets count 4 x 4 matrices (16 numbers each).
int matrix4fv(lua_State* L) {
    return setArray<float, 16, &cc::GLProgram::setUniformLocationWithMatrix4fv>(L, "setUniformLocationWithMatrix4fv");
}

const ManualRow kProgramRows[] = {
    {"create", create},
    {"getProgram", getProgram},
    {"getUniform", getUniform},
    {"getVertexAttrib", getVertexAttrib},
    {"setUniformLocationF32", setUniformLocationF32},
    {"setUniformLocationWith2iv", with2iv},
    {"setUniformLocationWith3iv", with3iv},
    {"setUniformLocationWith4iv", with4iv},
    {"setUniformLocationWithMatrix2fv", matrix2fv},
    {"setUniformLocationWithMatrix3fv", matrix3fv},
    {"setUniformLocationWithMatrix4fv", matrix4fv},
};

// @lua cc.GLProgramState:setVertexAttribPointer(name: string, size: int, type: int, normalized: bool, stride: int, offset: number) -> self
// @does Points the program's attribute of that name at the bound array buffer (glVertexAttribPointer);
//    with no array buffer bound nothing is sent.
int setVertexAttribPointer(lua_State* L) {
    auto* self = bind_self<cc::GLProgramState>(L, bind_class_cc_GLProgramState, "lua_cc_GLProgramState_setVertexAttribPointer");
    const int argc = lua_gettop(L) - 1;
    const char* message = "cc.GLProgramState:setVertexAttribPointer";
    if (argc != 6) return lua_raise_error(L, BIND_COUNT_METHOD, message, argc, 6);
    std::string name;
    int size = 0, stride = 0;
    unsigned int type = 0;
    bool normalized = false;
    long offset = 0;
    if (!lua_read_string(L, 2, &name, message) || !lua_read_int32(L, 3, &size, message) ||
        !lua_read_uint32(L, 4, &type, message) || !lua_read_bool(L, 5, &normalized, message) ||
        !lua_read_int32(L, 6, &stride, message) || !lua_read_long(L, 7, &offset, message))
        return 0;
    self->setVertexAttribPointer(name, size, type, normalized, stride, offset);
    lua_settop(L, 1);
    return 1;
}

const ManualRow kStateRows[] = {
    {"setVertexAttribPointer", setVertexAttribPointer},
};

// A script handler held by an engine callback: let go once it has run, or when the
// callback is dropped without running (a later save replaced it, or the texture went).
class HeldHandler {
public:
    explicit HeldHandler(int handler) : _handler(handler), _engine(LuaEngine::existingInstance()) {}
    ~HeldHandler() { release(); }
    HeldHandler(const HeldHandler&) = delete;
    HeldHandler& operator=(const HeldHandler&) = delete;
    int id() const { return _handler; }
    void release() {
        // A handler of a script state since closed (a restart) is not this engine's to let go.
        LuaEngine* engine = LuaEngine::existingInstance();
        if (_handler != 0 && engine && engine == _engine) engine->releaseHandler(_handler);
        _handler = 0;
    }

private:
    int _handler;
    LuaEngine* _engine;
};

// saveToFileLua: the forms tried in order; the callback's handler is let go after its call.
// @lua cc.RenderTexture:saveToFileLua(file: string[, isRGBA: bool]) -> bool
// @lua cc.RenderTexture:saveToFileLua(file: string, format: int[, isRGBA: bool]) -> bool
// @lua cc.RenderTexture:saveToFileLua(file: string, isRGBA: bool, handler: function) -> bool
// @lua cc.RenderTexture:saveToFileLua(file: string, format: int, isRGBA: bool, handler: function) -> bool
// @does Saves what the texture holds into the writable folder as PNG or JPEG by the file's
//    ending (.png, .jpg); a format (1 PNG, 0 JPEG) must agree with it. true when the file was written.
// @calls handler(texture, path) right after the file is written, before the row returns, with
//    the render texture and the file's full path; its return value is ignored.
int saveToFileLua(lua_State* L) {
    auto* self = bind_self<cc::RenderTexture>(L, bind_class_cc_RenderTexture, "lua_cc_RenderTexture_saveToFileLua");
    const int argc = lua_gettop(L) - 1;
    const char* message = "cc.RenderTexture:saveToFileLua";
    std::string name;
    if (argc < 1 || argc > 4 || !lua_read_string(L, 2, &name, message))
        return lua_raise_error(L, BIND_COUNT_METHOD, message, argc, 1);
    auto callback = [](int handler) {
        auto held = std::make_shared<HeldHandler>(handler);
        return [held](cc::RenderTexture* texture, const std::string& path) {
            LuaEngine* engine = LuaEngine::existingInstance();
            LuaStack* stack = engine ? engine->stack() : nullptr;
            if (!stack || held->id() == 0) return;
            lua_State* S = stack->state();
            tolua_pushusertype(S, texture, "cc.RenderTexture");
            lua_pushlstring(S, path.data(), path.size());
            stack->callHandler(held->id(), 2);
            stack->resetStack();
            held->release();
        };
    };
    int format = 0;
    bool rgba = true;
    bool saved = false;
    bool called = false;
    if (argc == 1) {
        saved = self->saveToFile(name, true), called = true;
    } else if (argc == 2) {
        if (lua_read_int32(L, 3, &format, message))
            saved = self->saveToFile(name, static_cast<cc::Image::Format>(format), true), called = true;
        else if (lua_read_bool(L, 3, &rgba, message))
            saved = self->saveToFile(name, rgba), called = true;
    } else if (argc == 3) {
        bool rgba3 = true;
        if (lua_read_int32(L, 3, &format, message) && lua_read_bool(L, 4, &rgba3, message)) {
            saved = self->saveToFile(name, static_cast<cc::Image::Format>(format), rgba3), called = true;
        } else if (lua_read_bool(L, 3, &rgba, message)) {
            const int handler = lua_isfunction(L, 4) ? lua_ref_function(L, 4) : 0;
            if (handler != 0) saved = self->saveToFile(name, rgba, callback(handler)), called = true;
        }
    } else if (lua_read_int32(L, 3, &format, message) && lua_read_bool(L, 4, &rgba, message)) {
        const int handler = lua_isfunction(L, 5) ? lua_ref_function(L, 5) : 0;
        if (handler != 0)
            saved = self->saveToFile(name, static_cast<cc::Image::Format>(format), rgba, callback(handler)), called = true;
    }
    if (!called) return lua_raise_error(L, BIND_COUNT_METHOD, message, argc, 1);
    lua_pushboolean(L, saved);
    return 1;
}

const ManualRow kRenderTextureRows[] = {
    {"saveToFileLua", saveToFileLua},
};

} // namespace

void extend_cc_GLProgram(lua_State* L) { extend_class(L, "cc.GLProgram", kProgramRows); }
void extend_cc_GLProgramState(lua_State* L) { extend_class(L, "cc.GLProgramState", kStateRows); }
void extend_cc_RenderTexture(lua_State* L) { extend_class(L, "cc.RenderTexture", kRenderTextureRows); }
