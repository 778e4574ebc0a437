// Variant value: scalars inline, strings and containers on the heap.
#include "engine/base/Value.h"
#include <cstdlib>
#include <sstream>

namespace cc {

// A tagged union: _type says which member of _field is valid, and strings and containers are heap
// objects owned by exactly one Value. Copying is therefore deep, while moving hands over the
// pointer and leaves the source as NONE. Every change of type goes through clear(), which deletes
// by the old tag, so tag and field must always change together. The as... readers convert where
// they can and give zero, false or something empty where they can't, but the mutable container
// accessors change the value itself.
const Value Value::Null;

// Returned by reference from the const accessors when the value holds another type, so that they
// need not allocate or return a temporary.
static const ValueVector s_emptyVector;
static const ValueMap s_emptyMap;
static const ValueMapIntKey s_emptyIntKeyMap;

Value::Value() { _field.doubleVal = 0; }
Value::Value(unsigned char v) : _type(Type::BYTE) { _field.byteVal = v; }
Value::Value(int v) : _type(Type::INTEGER) { _field.intVal = v; }
Value::Value(unsigned int v) : _type(Type::UNSIGNED) { _field.unsignedVal = v; }
Value::Value(float v) : _type(Type::FLOAT) { _field.floatVal = v; }
Value::Value(double v) : _type(Type::DOUBLE) { _field.doubleVal = v; }
Value::Value(bool v) : _type(Type::BOOLEAN) { _field.boolVal = v; }
// Null becomes an empty string. Without this overload a string literal would convert to bool
// rather than to std::string.
Value::Value(const char* v) : _type(Type::STRING) { _field.strVal = new std::string(v ? v : ""); }
Value::Value(const std::string& v) : _type(Type::STRING) { _field.strVal = new std::string(v); }
Value::Value(const ValueVector& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(v); }
// Only the vector object is new; the elements are taken over from `v`, not copied.
Value::Value(ValueVector&& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(std::move(v)); }
Value::Value(const ValueMap& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(v); }
Value::Value(ValueMap&& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(std::move(v)); }
Value::Value(const ValueMapIntKey& v) : _type(Type::INT_KEY_MAP) { _field.intKeyMapVal = new ValueMapIntKey(v); }
Value::Value(ValueMapIntKey&& v) : _type(Type::INT_KEY_MAP) { _field.intKeyMapVal = new ValueMapIntKey(std::move(v)); }

// The assignment ends in clear() on this object, so it relies on _type starting out as a type that
// owns nothing.
Value::Value(const Value& other) { *this = other; }

Value::Value(Value&& other) noexcept : _type(other._type), _field(other._field) {
    // The source must forget the pointer, or both destructors would delete the same object.
    other._type = Type::NONE;
    other._field.doubleVal = 0;
}

Value::~Value() { clear(); }

// Leaves the value as NONE, so that a second call, or the destructor after it, deletes nothing.
// Deleting a container destroys the values nested in it through this same path.
void Value::clear() {
    switch (_type) {
    case Type::STRING: delete _field.strVal; break;
    case Type::VECTOR: delete _field.vectorVal; break;
    case Type::MAP: delete _field.mapVal; break;
    case Type::INT_KEY_MAP: delete _field.intKeyMapVal; break;
    default: break;
    }
    _type = Type::NONE;
    _field.doubleVal = 0;
}

Value& Value::operator=(const Value& other) {
    if (this == &other) return *this;
    // The copy is complete before the old contents go. If an allocation throws, this value is
    // unchanged, and `other` may be an element of the container this value holds.
    Value copy;
    copy._type = other._type;
    switch (other._type) {
    case Type::STRING: copy._field.strVal = new std::string(*other._field.strVal); break;
    case Type::VECTOR: copy._field.vectorVal = new ValueVector(*other._field.vectorVal); break;
    case Type::MAP: copy._field.mapVal = new ValueMap(*other._field.mapVal); break;
    case Type::INT_KEY_MAP: copy._field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal); break;
    default: copy._field = other._field; break;
    }
    *this = std::move(copy);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    // Without this, clear() would destroy the very contents about to be taken.
    if (this == &other) return *this;
    clear();
    _type = other._type;
    _field = other._field;
    other._type = Type::NONE;
    other._field.doubleVal = 0;
    return *this;
}

bool Value::operator==(const Value& other) const {
    // No conversion between types: an INTEGER 1 and a DOUBLE 1.0 are unequal.
    if (_type != other._type) return false;
    switch (_type) {
    case Type::NONE: return true;
    case Type::BYTE: return _field.byteVal == other._field.byteVal;
    case Type::INTEGER: return _field.intVal == other._field.intVal;
    case Type::UNSIGNED: return _field.unsignedVal == other._field.unsignedVal;
    case Type::FLOAT: return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE: return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal == other._field.boolVal;
    case Type::STRING: return *_field.strVal == *other._field.strVal;
    // Containers compare by content, coming back to this operator for their elements.
    case Type::VECTOR: return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP: return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP: return *_field.intKeyMapVal == *other._field.intKeyMapVal;
    }
    return false;
}

double Value::asDouble() const {
    switch (_type) {
    case Type::BYTE: return _field.byteVal;
    case Type::INTEGER: return _field.intVal;
    case Type::UNSIGNED: return _field.unsignedVal;
    case Type::FLOAT: return _field.floatVal;
    case Type::DOUBLE: return _field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal ? 1.0 : 0.0;
    // Reads the leading number and ignores the rest: "12abc" gives 12, and text with no number
    // gives 0.
    case Type::STRING: return std::atof(_field.strVal->c_str());
    default: return 0.0;
    }
}

int Value::asInt() const {
    switch (_type) {
    case Type::INTEGER: return _field.intVal;
    // Not clamped like the doubles below: 4294967295 becomes -1.
    case Type::UNSIGNED: return static_cast<int>(_field.unsignedVal);
    case Type::STRING: return std::atoi(_field.strVal->c_str());
    default: {
        // Bytes, floats, doubles and booleans come this way; 3e9 gives 2147483647. A NaN fails
        // both comparisons of the range check and gives the lowest int.
        double d = asDouble();
        // Out-of-range doubles have no int value; clamp rather than invoke undefined behaviour.
        if (!(d >= -2147483648.0 && d < 2147483648.0)) return d > 0 ? 2147483647 : -2147483647 - 1;
        // Truncates toward zero: -2.7 gives -2.
        return static_cast<int>(d);
    }
    }
}

// Unsigned values and strings skip asInt, so 3000000000 survives. Other types go through it: a
// double of 3e9 is clamped to 2147483647, and an int of -1 wraps to 4294967295.
unsigned int Value::asUnsignedInt() const {
    if (_type == Type::UNSIGNED) return _field.unsignedVal;
    if (_type == Type::STRING) return static_cast<unsigned int>(std::strtoul(_field.strVal->c_str(), nullptr, 10));
    return static_cast<unsigned int>(asInt());
}

// Keeps the low eight bits, without clamping: 300 gives 44 and -1 gives 255.
unsigned char Value::asByte() const { return static_cast<unsigned char>(asInt()); }
float Value::asFloat() const { return static_cast<float>(asDouble()); }

bool Value::asBool() const {
    switch (_type) {
    case Type::BOOLEAN: return _field.boolVal;
    // Just these three spellings are false, matched exactly: "0.0" and "False" are true.
    case Type::STRING: return !(*_field.strVal == "0" || *_field.strVal == "false" || _field.strVal->empty());
    case Type::NONE: case Type::VECTOR: case Type::MAP: case Type::INT_KEY_MAP: return false;
    default: return asDouble() != 0.0;
    }
}

std::string Value::asString() const {
    std::ostringstream out;
    switch (_type) {
    case Type::STRING: return *_field.strVal;
    // As an unsigned char the stream would write a character, not its number.
    case Type::BYTE: out << static_cast<int>(_field.byteVal); break;
    case Type::INTEGER: out << _field.intVal; break;
    case Type::UNSIGNED: out << _field.unsignedVal; break;
    // The stream's default precision is six significant digits, here and for doubles: 1234567 is
    // written as 1.23457e+06, so reading the text back can lose digits.
    case Type::FLOAT: out << _field.floatVal; break;
    case Type::DOUBLE: out << _field.doubleVal; break;
    case Type::BOOLEAN: return _field.boolVal ? "true" : "false";
    default: return std::string();
    }
    return out.str();
}

void Value::reset(Type type) {
    // Contents of the right type are kept, which is what lets the mutable accessors be called
    // repeatedly on one container.
    if (_type == type) return;
    // Must run before _type changes, since it picks what to delete by the old type.
    clear();
    _type = type;
    switch (type) {
    case Type::STRING: _field.strVal = new std::string(); break;
    case Type::VECTOR: _field.vectorVal = new ValueVector(); break;
    case Type::MAP: _field.mapVal = new ValueMap(); break;
    case Type::INT_KEY_MAP: _field.intKeyMapVal = new ValueMapIntKey(); break;
    // A scalar type keeps the zeroed field that clear() left.
    default: break;
    }
}

// The mutable accessors turn the value into the container they return.
ValueVector& Value::asValueVector() { reset(Type::VECTOR); return *_field.vectorVal; }
// Unlike the mutable form, leaves a value of another type untouched and shows it as empty.
const ValueVector& Value::asValueVector() const { return _type == Type::VECTOR ? *_field.vectorVal : s_emptyVector; }
// Contents of another type are dropped for an empty map, so calling this just to look at a value
// can destroy it.
ValueMap& Value::asValueMap() { reset(Type::MAP); return *_field.mapVal; }
const ValueMap& Value::asValueMap() const { return _type == Type::MAP ? *_field.mapVal : s_emptyMap; }
ValueMapIntKey& Value::asIntKeyMap() { reset(Type::INT_KEY_MAP); return *_field.intKeyMapVal; }
const ValueMapIntKey& Value::asIntKeyMap() const { return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : s_emptyIntKeyMap; }

} // namespace cc
