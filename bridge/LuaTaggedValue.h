// LuaTaggedValue: a self-contained tagged value with which native code prepares arguments for Lua.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace cc {
class Ref;
}

// The Lua stack dispatches on these numbers; they are fixed.
enum LuaTaggedValueKind : int32_t {
    TaggedInt = 0,
    TaggedFloat = 1,
    TaggedBool = 2,
    TaggedString = 3,
    TaggedMap = 4,
    TaggedList = 5,
    TaggedObject = 6,
};

class LuaTaggedValue;
// Ordered by key, bytes compared as unsigned values.
using LuaTaggedValueMap = std::map<std::string, LuaTaggedValue>;
using LuaTaggedValueList = std::list<LuaTaggedValue>;

class LuaTaggedValue {
public:
    static LuaTaggedValue fromInt(int32_t value);
    static LuaTaggedValue fromFloat(float value);
    static LuaTaggedValue fromBool(bool value);
    static LuaTaggedValue fromString(const std::string& value);
    static LuaTaggedValue fromCString(const char* value);
    static LuaTaggedValue fromMap(const LuaTaggedValueMap& value);
    static LuaTaggedValue fromList(const LuaTaggedValueList& value);
    // The value holds one reference on the object and its own copy of the Lua class
    // name. A null object gives an object value without object, pushed as nil.
    static LuaTaggedValue fromObject(cc::Ref* object, const char* typeName);
    static LuaTaggedValue fromObjectWithTypeString(cc::Ref* object, const std::string& typeName);

    LuaTaggedValue();
    LuaTaggedValue(const LuaTaggedValue& other);
    LuaTaggedValue(LuaTaggedValue&& other) noexcept;
    ~LuaTaggedValue();
    LuaTaggedValue& operator=(const LuaTaggedValue& other);
    LuaTaggedValue& operator=(LuaTaggedValue&& other) noexcept;

    // Deep copy of `other` into a value that holds nothing.
    void copyFrom(const LuaTaggedValue& other);

    LuaTaggedValueKind kind() const { return _kind; }
    int32_t intValue() const { return _payload.intValue; }
    float floatValue() const { return _payload.floatValue; }
    bool boolValue() const { return _payload.boolValue; }
    const std::string& stringValue() const;
    const LuaTaggedValueMap& mapValue() const;
    const LuaTaggedValueList& listValue() const;
    LuaTaggedValueMap& mapValue();
    LuaTaggedValueList& listValue();
    cc::Ref* objectValue() const { return _kind == TaggedObject ? _payload.objectValue : nullptr; }
    // Lua class name of an object value; null for every other kind.
    const char* typeName() const { return _typeName ? _typeName->c_str() : nullptr; }

private:
    void release();

    // The payload word must hold a pointer: 64 bits on our 64-bit builds. Small
    // kinds zero the whole word first, so a boolean true also reads as the integer 1.
    union Payload {
        uint64_t word;
        int32_t intValue;
        float floatValue;
        bool boolValue;
        std::string* stringValue;
        LuaTaggedValueMap* mapValue;
        LuaTaggedValueList* listValue;
        cc::Ref* objectValue;
    } _payload;
    LuaTaggedValueKind _kind = TaggedInt;
    std::string* _typeName = nullptr;
};
