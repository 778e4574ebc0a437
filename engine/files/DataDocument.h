// Documents of the engine's own file formats (studio scenes, ui layouts, timelines, armatures,
// action lists, builder files): one in-memory tree read from JSON text or from its binary form
// (CBOR, the same tree), whose root names its format and version.
//
// Every loader of these formats reads through this layer, so they share its guarantees:
// - limits (file size, nesting depth, value count, members of one object, string length) are
//   checked as the bytes are read, before anything of that size is allocated;
// - the typed getters never fail: a missing member or a value of another kind gives the default
//   the caller names;
// - a fault logs one line, "<reader>: '<file>': <place>: <what>", once per document;
// - files a document names resolve only below the search paths (or the document's own folder,
//   itself found through them), never elsewhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cc::doc {

// Bounds of what one document may hold; the defaults suit every format of the family.
struct Limits {
    size_t maxBytes = 8u << 20;        // the whole file
    unsigned maxDepth = 64;            // arrays and objects inside each other
    size_t maxValues = 1u << 20;       // values of the whole document (keys count too)
    size_t maxMembers = 4096;          // members of one object
    size_t maxStringBytes = 1u << 20;  // one text
};

enum class Kind : uint8_t { Null, Bool, Int, Float, String, Array, Object };

class Document;

// A view of one value of a document; valid while the document lives. A default or missing
// value is null, and every getter of a null value gives its default.
class Value {
public:
    Value() = default;
    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Float; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Scalars: a value of another kind, or a number outside the type's range, gives `def`.
    // Numbers read as either integers (a whole float) or floats (an integer).
    bool asBool(bool def = false) const;
    int64_t asInt64(int64_t def = 0) const;
    int asInt(int def = 0) const;
    double asDouble(double def = 0) const;
    float asFloat(float def = 0) const;
    std::string_view asView(std::string_view def = {}) const;
    std::string asString(const std::string& def = std::string()) const { return std::string(asView(def)); }

    // Arrays and objects: the count of items or members (0 for any other kind).
    size_t size() const;
    // Item `i` of an array; null past the end or for any other kind.
    Value operator[](size_t i) const;
    Value operator[](int i) const { return i < 0 ? Value() : (*this)[static_cast<size_t>(i)]; }
    // The first member named `key` of an object; null when missing or for any other kind.
    Value operator[](std::string_view key) const;
    Value operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    bool has(std::string_view key) const { return !(*this)[key].isNull(); }
    // Member `i` of an object, in the document's order.
    std::string_view keyAt(size_t i) const;
    Value valueAt(size_t i) const;

    // Member shorthands with defaults.
    bool getBool(std::string_view key, bool def = false) const { return (*this)[key].asBool(def); }
    int getInt(std::string_view key, int def = 0) const { return (*this)[key].asInt(def); }
    float getFloat(std::string_view key, float def = 0) const { return (*this)[key].asFloat(def); }
    std::string getString(std::string_view key, const std::string& def = std::string()) const {
        return (*this)[key].asString(def);
    }

private:
    friend class Document;
    Value(const Document* doc, uint32_t index) : _doc(doc), _index(index) {}
    const Document* _doc = nullptr;
    uint32_t _index = 0;
};

class Document {
public:
    // `reader` names the loader in log lines ("CSLoader", "SceneReader"...).
    explicit Document(std::string reader = "Document") : _reader(std::move(reader)) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads the file (found through the search paths) and checks that its root is an object
    // whose "format" is `format` and whose "version" lies in 1..maxVersion; a null `format`
    // takes any format and version. False, with one log line, otherwise.
    bool load(const std::string& fileName, const char* format, int maxVersion, const Limits& limits = Limits());
    // The same for bytes already read; `fileName` names them in log lines.
    bool parse(const void* bytes, size_t size, const std::string& fileName, const char* format, int maxVersion,
               const Limits& limits = Limits());

    // After a load or parse that took any format: true when the document's format is one of
    // `formats` and its version lies in 1..maxVersion; false with one log line otherwise.
    bool expect(std::initializer_list<const char*> formats, int maxVersion) const;

    Value root() const { return _nodes.empty() ? Value() : Value(this, static_cast<uint32_t>(_nodes.size() - 1)); }
    const std::string& format() const { return _format; }
    int version() const { return _version; }
    const std::string& fileName() const { return _fileName; }
    // The file's full path ("" for bytes given directly).
    const std::string& fullPath() const { return _fullPath; }
    bool wasBinary() const { return _binary; }
    // The values the document holds (keys count too).
    size_t valueCount() const { return _nodes.size(); }
    // Files read by load() in this process so far (for tests of what a load costs).
    static size_t filesRead();

    // Logs "<reader>: '<file>': <place>: <what>" for the first fault of the document only.
    void fail(const std::string& place, const std::string& what) const;
    bool failed() const { return _failed; }

    // The full path of a file the document names: in the document's folder or found through
    // the search paths, and inside them once "." and ".." are resolved. "" with one log line
    // (naming `place`) when it is missing or lies elsewhere.
    std::string resolve(const std::string& reference, const std::string& place) const;

private:
    friend class Value;
    friend struct Builder;
    struct Node {
        Kind kind = Kind::Null;
        uint32_t count = 0;   // items, members, or string bytes
        uint32_t first = 0;   // first child node, or the string's offset in the pool
        union {
            int64_t i;
            double f;
        } number{};
    };
    bool fromJson(const char* text, size_t size, const Limits& limits, std::string* why);
    bool fromBinary(const unsigned char* bytes, size_t size, const Limits& limits, std::string* why);
    void clear();

    std::string _reader;
    std::string _fileName, _fullPath, _format;
    int _version = 0;
    bool _binary = false;
    mutable bool _failed = false;
    std::vector<Node> _nodes;  // children before parents; the root last
    std::string _strings;      // every text's bytes
};

// The documents one load reads, the top one and those it names and they name in turn: each
// distinct file is read and parsed once per load, however often it is named, and the load as
// a whole stays within a count of references to nested files, a total of bytes read and a
// total of values held (the documents are kept until the load ends).
class LoadSet {
public:
    static constexpr size_t kMaxReferences = 256;          // nested files named in one load
    static constexpr size_t kMaxBytes = size_t(64) << 20;  // bytes read in one load
    static constexpr size_t kMaxValues = size_t(1) << 22;  // values of the documents held

    explicit LoadSet(std::string reader, size_t maxReferences = kMaxReferences, size_t maxBytes = kMaxBytes)
        : _reader(std::move(reader)), _maxReferences(maxReferences), _maxBytes(maxBytes) {}
    LoadSet(const LoadSet&) = delete;
    LoadSet& operator=(const LoadSet&) = delete;

    // The document of `fileName` (found through the search paths), read at its first use in
    // this load and kept until the set goes; `nested` counts the use as a reference from
    // another document. Null when the references are used up or the file would take the load
    // past its bytes or values (`why` says which, for the caller's log line), or when it cannot be read
    // or is not of `format` (the document logged why; `why` is empty).
    const Document* open(const std::string& fileName, const char* format, int maxVersion, bool nested,
                         std::string* why);
    size_t references() const { return _references; }
    size_t bytesRead() const { return _bytes; }

private:
    std::string _reader;
    size_t _maxReferences, _maxBytes;
    size_t _references = 0, _bytes = 0, _values = 0;
    std::map<std::string, std::unique_ptr<Document>> _documents; // by full path
};

// Whether the bytes are the binary form (they start with CBOR's self-describing tag).
bool isBinary(const void* bytes, size_t size);
// A value and what it holds as JSON text (indented when `pretty`) or as the binary form.
std::string toJson(const Value& value, bool pretty = true);
std::string toBinary(const Value& value);

} // namespace cc::doc
