// Custom widget readers: their registrations and the calls of their two Lua functions.
#include "bindings/manual/studio/CustomGUIReader.h"
#include "bridge/LuaEngine.h"
#include "engine/base/RefKeeper.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include <lua.hpp>
#include <memory>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <tolua++.h>

namespace cc::studio {

namespace {

LuaStack* engineStack() {
    LuaEngine* engine = LuaEngine::existingInstance();
    LuaStack* stack = engine ? engine->stack() : nullptr;
    return stack && stack->state() ? stack : nullptr;
}

} // namespace

CustomGUIReader* CustomGUIReader::create(const std::string& className, int createHandler, int propertyHandler) {
    auto* reader = new CustomGUIReader();
    reader->init(className, createHandler, propertyHandler);
    // The registrations hold the reader; a reader replaced under its class name goes with its functions.
    reader->autorelease();
    return reader;
}

CustomGUIReader::~CustomGUIReader() {
    LuaEngine* engine = LuaEngine::existingInstance();
    if (engine && _createHandler) engine->releaseHandler(_createHandler);
    if (engine && _propertyHandler) engine->releaseHandler(_propertyHandler);
    _createHandler = _propertyHandler = 0;
}

void CustomGUIReader::init(const std::string& className, int createHandler, int propertyHandler) {
    _className = className;
    _createHandler = createHandler;
    _propertyHandler = propertyHandler;
    ObjectFactory::TInfo info;
    info._class = _className;
    // The factory's function keeps the reader alive until the class is registered anew.
    auto kept = std::make_shared<RefKeeper>(this);
    info._func = [this, kept]() { return createInstance(); };
    ObjectFactory::getInstance()->registerType(info);
    GUIReader::getInstance()->registerCustomObject(
        _className, this, [this](const std::string& classType, Ref* widget, const rapidjson::Value& options) {
            applyProperties(classType, widget, options);
        });
}

Ref* CustomGUIReader::createInstance() {
    LuaStack* stack = engineStack();
    if (!stack || !_createHandler) return nullptr;
    Ref* made = nullptr;
    stack->callFunctionWithResults(_createHandler, 0, 1, [&made](lua_State* L, int count) {
        if (count > 0) made = static_cast<Ref*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, count);
    });
    return made;
}

void CustomGUIReader::applyProperties(const std::string& classType, Ref* widget, const rapidjson::Value& options) {
    LuaStack* stack = engineStack();
    if (!stack || !_propertyHandler) return;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    options.Accept(writer);
    RefKeeper keep(this);  // the function may register the class anew
    stack->pushSizedString(classType.data(), classType.size());
    stack->pushRefObject(widget, "cc.Ref");
    stack->pushSizedString(buffer.GetString(), buffer.GetSize());
    stack->callHandler(_propertyHandler, 3);
}

} // namespace cc::studio

namespace {

using cc::studio::CustomGUIReader;

// @lua static ccs.CustomGUIReader:create(className: string, create: function, setProperties: function) -> ccs.CustomGUIReader
// @does Teaches the ui reader a widget class of the game's own: layouts naming className are
//    built by the two functions.
// @calls create() makes the widget and returns it (a ccui.Widget); setProperties(className,
//    widget, optionsJson) then gets the widget and its options from the file as JSON text
//    (its return value is ignored).
int reader_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    std::string className;
    if (argc != 3 || !lua_read_string(L, 2, &className, "ccs.CustomGUIReader:create"))
        return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d", "ccs.CustomGUIReader:create", argc, 3);
    const int createHandler = lua_ref_function(L, 3);
    const int propertyHandler = lua_ref_function(L, 4);
    CustomGUIReader* reader = CustomGUIReader::create(className, createHandler, propertyHandler);
    lua_push_ref_object(L, reader->_ID, &reader->_luaID, reader, "ccs.CustomGUIReader");
    return 1;
}

} // namespace

// @class ccs.CustomGUIReader A widget class of the game's own that ui layout files may name.
int register_studio_CustomGUIReader(lua_State* L) {
    tolua_module(L, "ccs", 0);
    tolua_beginmodule(L, "ccs");
    tolua_usertype(L, "ccs.CustomGUIReader");
    tolua_cclass(L, "CustomGUIReader", "ccs.CustomGUIReader", "cc.Ref", nullptr);
    tolua_beginmodule(L, "CustomGUIReader");
    tolua_function(L, "create", reader_create);
    tolua_endmodule(L);
    lua_register_class_type<CustomGUIReader>("CustomGUIReader", "ccs.CustomGUIReader");
    tolua_endmodule(L);
    return 1;
}
