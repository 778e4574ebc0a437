// The Lua-scripted component: loading its script, filing the script table and calling it.
#include "bindings/manual/cc/ComponentLua.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaErrorReport.h"
#include "bridge/LuaMethodLookup.h"
#include "bridge/LuaRefMaps.h"
#include "engine/base/Data.h"
#include "engine/files/FileUtils.h"
#include <cstring>

namespace cc {

namespace {

const char* const kComponentTable = "component";
// Shared by every Lua-scripted component of the process; indices are never reused.
int s_scriptCounter = 0;

lua_State* luaState() {
    LuaEngine* engine = LuaEngine::existingInstance();
    return engine && engine->stack() ? engine->stack()->state() : nullptr;
}

// Pushes registry["component"]. A missing table is created empty (per Lua state, so a
// second state gets its own) unless only reading, which then pushes nil.
void pushComponentTable(lua_State* L, bool create = true) {
    lua_pushstring(L, kComponentTable);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1) || !create) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, kComponentTable);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Keys of the class table that a script's field must not replace: its events and
// tolua's own entries, and the rows (C functions) that every component shares.
bool keepsOwnEntry(lua_State* L, int metatable, int key) {
    if (lua_type(L, key) == LUA_TSTRING) {
        const char* name = lua_tostring(L, key);
        if (std::strncmp(name, "__", 2) == 0 || name[0] == '.' || std::strncmp(name, "tolua_", 6) == 0) return true;
    }
    lua_pushvalue(L, key);
    lua_rawget(L, metatable);
    const bool row = lua_iscfunction(L, -1) != 0;
    lua_pop(L, 1);
    return row;
}

} // namespace

ComponentLua* ComponentLua::create(const std::string& scriptFileName) {
    if (lua_State* L = luaState()) {
        pushComponentTable(L);
        lua_pop(L, 1);
    }
    std::string name = scriptFileName;
    if (!FileUtils::getInstance()->isFileExist(name)) {
        if (endsWith(name, ".lua"))
            name += "c";
        else if (endsWith(name, ".luac"))
            name.pop_back();
    }
    auto* component = new ComponentLua(name);
    component->autorelease();
    return component;
}

ComponentLua::ComponentLua(const std::string& scriptFileName) : _scriptFileName(scriptFileName) {
    _loaded = loadScript();
}

ComponentLua::~ComponentLua() {
    lua_State* L = luaState();
    if (!_loaded || !L) return;
    const int top = lua_gettop(L);
    pushComponentTable(L, false);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, _index.c_str());
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
}

bool ComponentLua::loadScript() {
    lua_State* L = luaState();
    if (!L) return false;
    LuaStack* stack = LuaEngine::existingInstance()->stack();
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(_scriptFileName);
    if (fullPath.empty()) return false;
    Data data = files->getDataFromFile(fullPath, true);
    if (data.getSize() <= 0) return false;
    const int top = lua_gettop(L);
    if (stack->loadScriptChunk(L, reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()),
                               fullPath.c_str()) != 0) {
        report_lua_load_error(L, fullPath.c_str());
        lua_settop(L, top);
        return false;
    }
    if (lua_pcall_reported(L, 0, 1) != 0 || !lua_istable(L, -1)) {
        lua_settop(L, top);
        return false;
    }
    fileScriptTable();
    lua_settop(L, top);
    return true;
}

// With the script table on top: file it under a fresh index and make its fields reachable
// from every component value.
void ComponentLua::fileScriptTable() {
    lua_State* L = luaState();
    const int script = lua_gettop(L);
    _index = std::to_string(++s_scriptCounter);
    pushComponentTable(L);
    lua_pushstring(L, _index.c_str());
    lua_pushvalue(L, script);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    lua_push_ref_object(L, _ID, &_luaID, this, "cc.ComponentLua");
    if (!lua_getmetatable(L, -1)) {
        lua_settop(L, script);
        return;
    }
    const int metatable = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, script)) {
        if (!keepsOwnEntry(L, metatable, -2)) {
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, metatable);
        }
        lua_pop(L, 1);
    }
    // The class's method lookup keeps rows it found: let it see the new fields.
    lua_lookup_class_changed(L, metatable);
    lua_settop(L, script);
}

void* ComponentLua::getScriptObject() const {
    lua_State* L = luaState();
    if (!L) return nullptr;
    pushComponentTable(L, false);
    if (_index.empty() || !lua_istable(L, -1))
        lua_pushnil(L);
    else {
        lua_pushstring(L, _index.c_str());
        lua_rawget(L, -2);
    }
    lua_remove(L, -2);
    return nullptr;
}

void ComponentLua::callScriptFunction(const char* name, const float* delta) {
    lua_State* L = luaState();
    if (!_loaded || !L) return;
    const int top = lua_gettop(L);
    pushComponentTable(L, false);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, _index.c_str());
        lua_rawget(L, -2);
    }
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    retain(); // the script may remove this component from its node
    lua_push_ref_object(L, _ID, &_luaID, this, "cc.ComponentLua");
    if (delta) lua_pushnumber(L, *delta);
    LuaEngine::existingInstance()->stack()->callTopFunction(delta ? 2 : 1);
    lua_settop(L, top);
    release();
}

void ComponentLua::update(float delta) { callScriptFunction("update", &delta); }
void ComponentLua::onEnter() { callScriptFunction("onEnter", nullptr); }
void ComponentLua::onExit() { callScriptFunction("onExit", nullptr); }

} // namespace cc
