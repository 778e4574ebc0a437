// Pushing tagged values (native arguments prepared for Lua) as Lua values.
#include "bridge/LuaStack.h"

void LuaStack::pushTaggedValue(const LuaTaggedValue& value) {
    switch (value.kind()) {
    case TaggedInt: pushInteger(value.intValue()); break;
    case TaggedFloat: pushFloatNumber(value.floatValue()); break;
    case TaggedBool: pushBool(value.boolValue()); break;
    // The text ends at its first NUL, as a C string would.
    case TaggedString: pushCString(value.stringValue().c_str()); break;
    case TaggedMap: pushTaggedValueMap(value.mapValue()); break;
    case TaggedList: pushTaggedValueList(value.listValue()); break;
    case TaggedObject:
        // A value without an object pushes nil rather than nothing, so callers' counts hold.
        if (value.objectValue())
            pushRefObject(value.objectValue(), value.typeName() ? value.typeName() : "cc.Ref");
        else
            pushNilValue();
        break;
    default: break;
    }
}

void LuaStack::pushTaggedValueMap(const LuaTaggedValueMap& map) {
    lua_newtable(_state);
    for (const auto& entry : map) {
        lua_pushstring(_state, entry.first.c_str());
        pushTaggedValue(entry.second);
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushTaggedValueList(const LuaTaggedValueList& list) {
    lua_newtable(_state);
    int index = 1;
    for (const LuaTaggedValue& value : list) {
        pushTaggedValue(value);
        lua_rawseti(_state, -2, index++);
    }
}
