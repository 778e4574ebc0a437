// Property files: nested namespaces with names, ids, inherited parents and name = value pairs.
#pragma once
#include "engine/base/Types.h"
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cc {

// The format, one item a line ("//" and "/* */" comments):
//   name [id] [: parentId]     a namespace, followed by "{" (on its line or the next) and closed by "}"
//                              (which may end the same line: "pass p1 {}", "pass p1 { key = value }");
//                              with a parent it inherits the parent's properties and namespaces it lacks
//   key = value                a property; "${var}" in a value reads a variable (setVariable,
//                              else a property of this namespace or an enclosing one)
class Properties {
public:
    enum class Type { NONE, STRING, NUMBER, VECTOR2, VECTOR3, VECTOR4, MATRIX };

    // Reads "file" or "file#id/id..." (a namespace below the file's root) through the
    // file utilities; null, with a log line, when the file is missing or malformed.
    // The caller deletes the result.
    static Properties* createNonRefCounted(const std::string& url);
    // The same over text already in memory.
    static Properties* createFromText(const std::string& text);

    ~Properties();
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    const char* getNamespace() const { return _namespace.c_str(); }
    const char* getId() const { return _id.c_str(); }
    // Namespaces that this one owns; the results stay valid while it lives.
    Properties* getNamespace(const char* id, bool searchNames = false, bool recurse = true) const;
    const char* getNextProperty();
    Properties* getNextNamespace();
    void rewind();

    // A null name means the property last returned by getNextProperty.
    bool exists(const char* name) const;
    Type getType(const char* name = nullptr) const;
    const char* getString(const char* name = nullptr, const char* defaultValue = nullptr) const;
    bool setString(const char* name, const char* value);
    bool getBool(const char* name = nullptr, bool defaultValue = false) const;
    int getInt(const char* name = nullptr) const;
    float getFloat(const char* name = nullptr) const;
    long getLong(const char* name = nullptr) const;
    // The out parameters may be null: the value is then only checked.
    bool getMat4(const char* name, Mat4* out) const;
    bool getVec2(const char* name, Vec2* out) const;
    bool getVec3(const char* name, Vec3* out) const;
    bool getVec4(const char* name, Vec4* out) const;
    bool getQuaternionFromAxisAngle(const char* name, Quaternion* out) const;
    bool getColor(const char* name, Vec3* out) const;
    bool getColor(const char* name, Vec4* out) const;
    // The full path of the file the property names, when the file exists.
    bool getPath(const char* name, std::string* path) const;
    const char* getVariable(const char* name, const char* defaultValue = nullptr) const;
    void setVariable(const char* name, const char* value);

    // "x, y" ... "x, y, z, w"; a colour also as "#rrggbb" or "#rrggbbaa"; an axis and an angle in degrees.
    static bool parseVec2(const char* str, Vec2* out);
    static bool parseVec3(const char* str, Vec3* out);
    static bool parseVec4(const char* str, Vec4* out);
    static bool parseAxisAngle(const char* str, Quaternion* out);
    static bool parseColor(const char* str, Vec3* out);
    static bool parseColor(const char* str, Vec4* out);

private:
    Properties() = default;
    static Properties* fromText(const std::string& text, const std::string& source);
    const std::string* find(const char* name) const;
    std::string expanded(const std::string& value) const;
    std::unique_ptr<Properties> clone(Properties* parent) const;
    // What inheriting may add to a tree: false when it would pass the limits (the file is refused).
    struct InheritBudget;
    bool inherit(Properties* root, std::vector<const Properties*>& chain, InheritBudget& budget);
    // Namespaces (this one included) and properties in this subtree, and its height.
    void measure(size_t* namespaces, size_t* properties, size_t* height) const;

    std::string _namespace;
    std::string _id;
    std::string _parentId;
    std::vector<std::pair<std::string, std::string>> _properties;
    std::vector<std::unique_ptr<Properties>> _namespaces;
    std::map<std::string, std::string> _variables;
    Properties* _parent = nullptr;
    size_t _nextProperty = 0;  // one past the current property
    size_t _nextNamespace = 0;
    mutable std::string _result;
    friend struct PropertiesParser;
};

} // namespace cc
