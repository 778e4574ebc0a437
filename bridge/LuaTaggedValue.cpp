// LuaTaggedValue: deep copies and ownership of strings, containers and object references.
#include "bridge/LuaTaggedValue.h"
#include "engine/base/Ref.h"

namespace {
// Returned by reference from the const getters when the kind does not match, so they have to
// outlive the call; a local would leave the caller with a dangling reference.
const std::string kEmptyString;
const LuaTaggedValueMap kEmptyMap;
const LuaTaggedValueList kEmptyList;
} // namespace

LuaTaggedValue::LuaTaggedValue() { _payload.word = 0; }

LuaTaggedValue::LuaTaggedValue(const LuaTaggedValue& other) {
    _payload.word = 0;
    copyFrom(other);
}

// Takes over the pointers without copying or retaining. The source becomes the integer 0, so its
// destructor has nothing left to free or release.
LuaTaggedValue::LuaTaggedValue(LuaTaggedValue&& other) noexcept
    : _payload(other._payload), _kind(other._kind), _typeName(other._typeName) {
    other._payload.word = 0;
    other._kind = TaggedInt;
    other._typeName = nullptr;
}

LuaTaggedValue::~LuaTaggedValue() { release(); }

LuaTaggedValue& LuaTaggedValue::operator=(const LuaTaggedValue& other) {
    if (this != &other) {
        // Copy first: `other` may live inside what this value owns.
        LuaTaggedValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LuaTaggedValue& LuaTaggedValue::operator=(LuaTaggedValue&& other) noexcept {
    // Without this test, moving a value onto itself would release its contents and then read them
    // back as the integer 0.
    if (this != &other) {
        release();
        _payload = other._payload;
        _kind = other._kind;
        _typeName = other._typeName;
        other._payload.word = 0;
        other._kind = TaggedInt;
        other._typeName = nullptr;
    }
    return *this;
}

// Overwrites the fields without freeing them, so it may only be called on a value that owns
// nothing yet, as in the copy constructor.
void LuaTaggedValue::copyFrom(const LuaTaggedValue& other) {
    _kind = other._kind;
    // Enough for numbers and booleans. For strings and containers it briefly shares the other
    // value's pointer, which the switch replaces with a copy of its own.
    _payload = other._payload;
    _typeName = nullptr;
    switch (_kind) {
    case TaggedString:
        _payload.stringValue = new std::string(*other._payload.stringValue);
        break;
    case TaggedMap:
        // Copying the container runs the copy constructor on its elements, so nested maps and
        // lists are duplicated at each level and objects inside them gain a reference.
        _payload.mapValue = new LuaTaggedValueMap(*other._payload.mapValue);
        break;
    case TaggedList:
        _payload.listValue = new LuaTaggedValueList(*other._payload.listValue);
        break;
    case TaggedObject:
        if (_payload.objectValue) _payload.objectValue->retain();
        _typeName = new std::string(other._typeName ? *other._typeName : std::string());
        break;
    default:
        break;
    }
}

// Ends as the integer 0 with no type name, so calling it again, or destroying the value
// afterwards, frees nothing twice.
void LuaTaggedValue::release() {
    switch (_kind) {
    case TaggedString:
        delete _payload.stringValue;
        break;
    case TaggedMap:
        delete _payload.mapValue;
        break;
    case TaggedList:
        delete _payload.listValue;
        break;
    case TaggedObject:
        // Gives back the one reference taken by retain in copyFrom or fromObjectWithTypeString.
        if (_payload.objectValue) _payload.objectValue->release();
        break;
    default:
        break;
    }
    delete _typeName;
    _typeName = nullptr;
    _payload.word = 0;
    _kind = TaggedInt;
}

LuaTaggedValue LuaTaggedValue::fromInt(int32_t value) {
    // The kind is not set here: a default-built value already counts as an integer.
    LuaTaggedValue v;
    v._payload.intValue = value;
    return v;
}

LuaTaggedValue LuaTaggedValue::fromFloat(float value) {
    LuaTaggedValue v;
    v._kind = TaggedFloat;
    v._payload.floatValue = value;
    return v;
}

LuaTaggedValue LuaTaggedValue::fromBool(bool value) {
    LuaTaggedValue v;
    v._kind = TaggedBool;
    v._payload.boolValue = value;
    return v;
}

LuaTaggedValue LuaTaggedValue::fromString(const std::string& value) {
    LuaTaggedValue v;
    v._kind = TaggedString;
    v._payload.stringValue = new std::string(value);
    return v;
}

LuaTaggedValue LuaTaggedValue::fromCString(const char* value) {
    // Null becomes an empty string value, so it reaches Lua as "" and not as nil.
    return fromString(value ? std::string(value) : std::string());
}

LuaTaggedValue LuaTaggedValue::fromMap(const LuaTaggedValueMap& value) {
    LuaTaggedValue v;
    v._kind = TaggedMap;
    v._payload.mapValue = new LuaTaggedValueMap(value);
    return v;
}

LuaTaggedValue LuaTaggedValue::fromList(const LuaTaggedValueList& value) {
    LuaTaggedValue v;
    v._kind = TaggedList;
    v._payload.listValue = new LuaTaggedValueList(value);
    return v;
}

LuaTaggedValue LuaTaggedValue::fromObject(cc::Ref* object, const char* typeName) {
    return fromObjectWithTypeString(object, typeName ? std::string(typeName) : std::string());
}

LuaTaggedValue LuaTaggedValue::fromObjectWithTypeString(cc::Ref* object, const std::string& typeName) {
    // A null object is kept as an object value without an object; it reaches Lua as nil.
    LuaTaggedValue v;
    v._kind = TaggedObject;
    // The value holds its own reference, so the object stays alive for as long as the value does,
    // even if the caller releases theirs.
    if (object) object->retain();
    v._payload.objectValue = object;
    v._typeName = new std::string(typeName);
    return v;
}

const std::string& LuaTaggedValue::stringValue() const {
    // No conversion takes place: a value holding the integer 5 gives the empty string, not "5".
    return _kind == TaggedString ? *_payload.stringValue : kEmptyString;
}

const LuaTaggedValueMap& LuaTaggedValue::mapValue() const {
    return _kind == TaggedMap ? *_payload.mapValue : kEmptyMap;
}

const LuaTaggedValueList& LuaTaggedValue::listValue() const {
    return _kind == TaggedList ? *_payload.listValue : kEmptyList;
}

LuaTaggedValueMap& LuaTaggedValue::mapValue() {
    // Unlike the const overload, this changes the value: one holding the integer 5 loses it and
    // becomes an empty map, ready to be filled through the returned reference. Code that only
    // wants to read should go through a const reference.
    if (_kind != TaggedMap) *this = fromMap({});
    return *_payload.mapValue;
}

LuaTaggedValueList& LuaTaggedValue::listValue() {
    // Same rule as for the map: any other kind is released and replaced by an empty list. The
    // reference is valid only until the value is assigned, moved from or destroyed.
    if (_kind != TaggedList) *this = fromList({});
    return *_payload.listValue;
}
