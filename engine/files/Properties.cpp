// Property files parsed into a tree of namespaces; typed getters over the values.
#include "engine/files/Properties.h"
#include <algorithm>
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace cc {

namespace {

// The root counts as level 0, so a namespace 64 levels below it is still accepted, both when read
// from text and when copied in by inheritance.
constexpr int kMaxDepth = 64;
// What a tree may hold once parents are copied into the namespaces that inherit them, and how
// long a chain of namespaces inheriting one from another may be.
constexpr size_t kMaxNamespaces = 4096;
constexpr size_t kMaxProperties = 65536;
constexpr size_t kMaxInheritChain = 256;

// Text made only of blanks gives an empty string, so callers can test the result with empty()
// alone.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Numbers separated by commas (or spaces); how many were read, or -1 when other text is there.
int parseFloats(const char* str, float* out, int most) {
    if (!str) return -1;
    int n = 0;
    const char* p = str;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (!*p) break;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // The count is tested only after another number has been read, so "1,2,3" with `most` 2
        // fails instead of being cut to two numbers, and `out` is never written past its end.
        if (end == p || n == most) return -1;
        out[n++] = static_cast<float>(v);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        // After a number only the end of the text or a comma is accepted: "1, 2" gives 2, while "1
        // 2" and "12px" give -1.
        if (*p && *p != ',') return -1;
    }
    return n;
}

// N is deduced from the array, so the number of values demanded and the size of the buffer cannot
// drift apart. Too few values fail just as too many do.
template <int N>
bool parseExactly(const char* str, float (&v)[N]) { return parseFloats(str, v, N) == N; }

// The length must match exactly: 7 characters for three components, 9 for four. "#ff0080" gives 1,
// 0 and 128 / 255, about 0.502. On failure some of `out` may already be written, so callers must
// not use it then.
bool parseHexColor(const char* str, float* out, int components) {
    if (!str || str[0] != '#' || std::strlen(str) != static_cast<size_t>(1 + 2 * components)) return false;
    for (int i = 0; i < components; ++i) {
        char pair[3] = {str[1 + 2 * i], str[2 + 2 * i], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (*end) return false;
        out[i] = static_cast<float>(v) / 255.0f;
    }
    return true;
}

} // namespace

// Running totals for one whole pass of inherit(). They start from the size of the tree as parsed
// and grow with each copy, so many small copies count against the limits just as one large copy
// does.
struct Properties::InheritBudget {
    size_t namespaces = 0, properties = 0, height = 0;
};

// Builds the tree line by line.
struct PropertiesParser {
    // Line breaks survive, even those inside block comments, so that the line numbers counted by
    // parse() still match the source text. An unclosed block comment swallows the rest of the text
    // except its line breaks.
    static std::string stripComments(const std::string& text) {
        std::string out;
        bool block = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (block) {
                if (text.compare(i, 2, "*/") == 0) {
                    block = false;
                    ++i;
                } else if (text[i] == '\n') {
                    out += '\n';
                }
            } else if (text.compare(i, 2, "/*") == 0) {
                block = true;
                ++i;
            } else if (text.compare(i, 2, "//") == 0) {
                while (i < text.size() && text[i] != '\n') ++i;
                // The loop above stops on the line break and the outer loop then steps over it, so
                // it has to be added back here or two lines would join.
                out += '\n';
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // A line may open a namespace and go on after its "{" ("pass p1 {}", "a { b = 1 }"):
    // it is read as the lines "pass p1 {", what follows, and one "}" for each namespace
    // the line opened and closes at its end; a line of "}"s closes as many. A "{" after a
    // "=" belongs to a value.
    static std::vector<std::string> splitBraces(std::string line) {
        // Traced for "a { b = 1 }": the first round stores "a {" and leaves "b = 1 }". The loop
        // below strips the last "}" because one namespace is open, then "b = 1" is stored,
        // followed by "}". A blank line gives an empty list, so parse() never sees an empty string
        // and may call back() on each one.
        std::vector<std::string> split;
        int opened = 0;
        for (;;) {
            const size_t brace = line.find('{');
            // A "{" that ends the line needs no splitting; the line is stored whole further down.
            if (brace == std::string::npos || brace + 1 >= line.size()) break;
            const std::string head = line.substr(0, brace);
            if (head.find_first_of("=\"}") != std::string::npos) break;
            split.push_back(line.substr(0, brace + 1));
            line = trim(line.substr(brace + 1));
            if (++opened > kMaxDepth) break;  // refused as nested too deep when read
        }
        int closes = 0;
        // Strips at most as many "}" as this line opened, so a value such as "${x}" on a line of
        // its own keeps its brace.
        while (opened > 0 && !line.empty() && line.back() == '}') {
            line = trim(line.substr(0, line.size() - 1));
            --opened;
            ++closes;
        }
        if (!line.empty() && line.find_first_not_of("} \t") == std::string::npos) {
            closes += static_cast<int>(std::count(line.begin(), line.end(), '}'));  // "} }" closes two
        } else if (!line.empty()) {
            split.push_back(line);
        }
        split.insert(split.end(), static_cast<size_t>(closes), "}");
        return split;
    }

    // Reads "pass p1 : base" as namespace "pass", id "p1" and parent id "base". The id and the
    // parent may be left out, but a third word before the colon or a blank inside the parent id
    // makes the header malformed.
    static bool header(const std::string& line, Properties& ns) {
        std::string head = line, parent;
        size_t colon = head.find(':');
        if (colon != std::string::npos) {
            parent = trim(head.substr(colon + 1));
            head = head.substr(0, colon);
        }
        std::istringstream words(head);
        std::string extra;
        if (!(words >> ns._namespace)) return false;
        words >> ns._id;
        if (words >> extra) return false;
        ns._parentId = parent;
        return parent.find_first_of(" \t") == std::string::npos;
    }

    // `source` names the text in the one log line of a failure (empty: none).
    static std::unique_ptr<Properties> parse(const std::string& text, const std::string& source) {
        std::unique_ptr<Properties> root(new Properties());
        // The path from the root to the namespace being filled; the last entry receives properties
        // and children. The raw pointers stay valid because each node is held by a unique_ptr, so
        // a growing vector of children does not move the node itself.
        std::vector<Properties*> open{root.get()};
        std::unique_ptr<Properties> pending;  // a namespace header waiting for its "{"
        std::istringstream lines(stripComments(text));
        std::string raw;
        int number = 0;
        auto fail = [&](const char* why) {
            cc::log("Properties: %s%sline %d: %s", source.c_str(), source.empty() ? "" : ", ", number, why);
            return std::unique_ptr<Properties>();
        };
        while (std::getline(lines, raw)) {
            ++number;
            for (std::string line : splitBraces(trim(raw))) {
                bool opens = false;
                if (line.back() == '{') {
                    opens = true;
                    line = trim(line.substr(0, line.size() - 1));
                }
                if (pending) {
                    // Once a header has been read without its "{", the next line that is not blank
                    // must start with that brace. Text after the brace on the same line is fine,
                    // since splitBraces() has already made it a line of its own.
                    if (!opens || !line.empty()) return fail("a namespace header must be followed by \"{\"");
                } else if (line == "}") {
                    if (open.size() == 1) return fail("\"}\" without a namespace");
                    open.pop_back();
                    // Properties are tested before headers because a value may contain almost
                    // anything, including a colon. The first "=" ends the name, so "a = b = c"
                    // stores "b = c" under "a".
                    continue;
                } else if (line.find('=') != std::string::npos && !opens) {
                    size_t eq = line.find('=');
                    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
                    if (name.empty()) return fail("a property without a name");
                    // The size test keeps a value that is a single quote character from being
                    // treated as both the opening and the closing quote.
                    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                    open.back()->_properties.emplace_back(name, value);
                    continue;
                } else {
                    pending.reset(new Properties());
                    if (!header(line, *pending)) return fail("malformed namespace header");
                    if (!opens) continue;
                }
                // `open` includes the root, so its size is the level the new namespace would get.
                if (open.size() > kMaxDepth) return fail("namespaces nested too deep");
                pending->_parent = open.back();
                // The raw pointer is taken before the move, which leaves `pending` empty and so
                // also marks the header as finished.
                Properties* ns = pending.get();
                open.back()->_namespaces.push_back(std::move(pending));
                open.push_back(ns);
            }
        }
        if (pending || open.size() != 1) return fail("a namespace is not closed");
        // Inheritance waits until the whole text is read, so a namespace may name a parent that is
        // written further down.
        std::vector<const Properties*> chain;
        Properties::InheritBudget budget;
        root->measure(&budget.namespaces, &budget.properties, &budget.height);
        if (!root->inherit(root.get(), chain, budget))
            return fail("inheriting makes the tree too large or too deep (4096 namespaces, 65536 properties, "
                        "64 levels, chains of 256)");
        return root;
    }
};

// The caller owns the returned object. Malformed text gives null after one log line without a
// source name.
Properties* Properties::createFromText(const std::string& text) { return fromText(text, ""); }

Properties* Properties::fromText(const std::string& text, const std::string& source) {
    std::unique_ptr<Properties> root = PropertiesParser::parse(text, source);
    if (!root) return nullptr;
    // A file that holds one top-level namespace is that namespace.
    if (root->_properties.empty() && root->_namespaces.size() == 1) {
        std::unique_ptr<Properties> only = std::move(root->_namespaces.front());
        // The old root is destroyed when this function returns, so the link to it must be cut or
        // variable lookups would walk into freed memory.
        only->_parent = nullptr;
        return only.release();
    }
    return root.release();
}

// The caller owns the result. With "file#a/b" the search starts at what fromText() returns: if the
// file holds one top-level namespace, "a" is looked up among that namespace's children, not
// matched against its own id.
Properties* Properties::createNonRefCounted(const std::string& url) {
    const size_t hash = url.find('#');
    const std::string file = url.substr(0, hash);
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(file)) {
        cc::log("Properties: cannot find %s", file.c_str());
        return nullptr;
    }
    // A malformed file is logged once, with its name, by the reader.
    std::unique_ptr<Properties> props(fromText(files->getStringFromFile(file), file));
    if (!props) return nullptr;
    if (hash == std::string::npos) return props.release();
    // Follow the ids after "#" from the root; the namespace found is detached from the tree.
    std::unique_ptr<Properties> owner = std::move(props);
    Properties* at = owner.get();
    std::istringstream path(url.substr(hash + 1));
    std::string id;
    // Each step looks only at the ids of direct children. Empty parts are skipped, so "file#"
    // gives the same result as "file".
    while (at && std::getline(path, id, '/'))
        if (!id.empty()) at = at->getNamespace(id.c_str(), false, false);
    if (!at) {
        cc::log("Properties: %s has no namespace %s", file.c_str(), url.substr(hash + 1).c_str());
        return nullptr;
    }
    if (at == owner.get()) return owner.release();
    // `owner` destroys the whole tree on return, so the caller gets a deep copy that has no parent
    // and does not depend on it.
    std::unique_ptr<Properties> found = at->clone(nullptr);
    return found.release();
}

Properties::~Properties() = default;

// Copies the whole subtree and points each copied child at its new parent. The iteration position
// is not carried over. inherit() relies on the copy being independent, because parent and heir may
// each be changed later.
std::unique_ptr<Properties> Properties::clone(Properties* parent) const {
    std::unique_ptr<Properties> copy(new Properties());
    copy->_namespace = _namespace;
    copy->_id = _id;
    copy->_parentId = _parentId;
    copy->_properties = _properties;
    copy->_variables = _variables;
    copy->_parent = parent;
    for (const auto& child : _namespaces) copy->_namespaces.push_back(child->clone(copy.get()));
    return copy;
}

// The namespace counts itself, and height is the number of levels below it: a leaf gives 1
// namespace and height 0, a chain of three gives 3 and 2. All three pointers must be valid.
void Properties::measure(size_t* namespaces, size_t* properties, size_t* height) const {
    size_t n = 1, p = _properties.size(), h = 0;
    for (const auto& child : _namespaces) {
        size_t cn = 0, cp = 0, ch = 0;
        child->measure(&cn, &cp, &ch);
        n += cn;
        p += cp;
        h = std::max(h, ch + 1);
    }
    *namespaces = n;
    *properties = p;
    *height = h;
}

// Copies in what the parent namespace (found by id anywhere in the tree) has and this
// one lacks; parents are completed first. A cycle, or a parent that encloses this namespace
// (whose copy would hold this one again), is reported and left alone. False when the copies
// would pass the limits.
bool Properties::inherit(Properties* root, std::vector<const Properties*>& chain, InheritBudget& budget) {
    for (const Properties* seen : chain)
        if (seen == this) {
            cc::log("Properties: namespace %s inherits from itself", _id.c_str());
            return true;
        }
    // The chain holds the enclosing namespaces being visited as well as the parents being
    // completed, so nesting and inheriting both use up its length and the recursion stays bounded.
    if (chain.size() >= kMaxInheritChain) return false;
    chain.push_back(this);
    if (!_parentId.empty()) {
        Properties* parent = root->getNamespace(_parentId.c_str(), false, true);
        bool encloses = false;
        // The walk starts at this namespace itself, so naming its own id as the parent is caught
        // here too.
        for (const Properties* at = this; at && !encloses; at = at->_parent) encloses = at == parent;
        if (!parent) {
            cc::log("Properties: the parent %s of %s is missing", _parentId.c_str(), _id.c_str());
        } else if (encloses) {
            cc::log("Properties: namespace %s cannot inherit from %s, which encloses it", _id.c_str(), _parentId.c_str());
        } else {
            // Completing the parent first means that what it inherits is already in place, so a
            // grandparent's properties arrive through this single copy.
            if (!parent->inherit(root, chain, budget)) return false;
            // Level of this namespace below the root. A copied child lands at depth + 1 and its
            // deepest descendant at depth + 1 + h: with depth 2 and h 3 that is level 6.
            size_t depth = 0;
            for (const Properties* at = this; at->_parent; at = at->_parent) ++depth;
            // The namespace's own names, sorted for the binary search. An own property wins over
            // the parent's one of the same name.
            std::vector<std::string> names;
            for (const auto& p : _properties) names.push_back(p.first);
            std::sort(names.begin(), names.end());
            for (const auto& p : parent->_properties)
                if (!std::binary_search(names.begin(), names.end(), p.first)) {
                    if (++budget.properties > kMaxProperties) return false;
                    _properties.push_back(p);
                }
            const size_t inherited = parent->_namespaces.size();
            for (size_t i = 0; i < inherited; ++i) {
                const Properties& child = *parent->_namespaces[i];
                // A child with the same name and id as one already here hides the parent's child
                // entirely; the contents of the two are not merged.
                bool have = false;
                for (const auto& mine : _namespaces)
                    have = have || (mine->_namespace == child._namespace && mine->_id == child._id);
                if (have) continue;
                // Measured before cloning, so a copy that would pass the limits is refused without
                // being built.
                size_t n = 0, p = 0, h = 0;
                child.measure(&n, &p, &h);
                budget.namespaces += n;
                budget.properties += p;
                if (budget.namespaces > kMaxNamespaces || budget.properties > kMaxProperties ||
                    depth + 1 + h > static_cast<size_t>(kMaxDepth))
                    return false;
                _namespaces.push_back(child.clone(this));
            }
        }
        // Marks this namespace as done. It may be reached again through other heirs, and without
        // this it would repeat the lookup, the copying and the log lines.
        _parentId.clear();
    }
    // Runs after the copying so that copied children are visited along with the namespace's own.
    for (size_t i = 0; i < _namespaces.size(); ++i)
        if (!_namespaces[i]->inherit(root, chain, budget)) return false;
    chain.pop_back();
    return true;
}

// Direct children are all tried before any is searched in depth, so a near match beats a deeper
// one. The namespace it is called on is never a match itself. The result still belongs to the
// tree.
Properties* Properties::getNamespace(const char* id, bool searchNames, bool recurse) const {
    if (!id) return nullptr;
    for (const auto& child : _namespaces)
        if ((searchNames ? child->_namespace : child->_id) == id) return child.get();
    if (recurse)
        for (const auto& child : _namespaces)
            if (Properties* found = child->getNamespace(id, searchNames, true)) return found;
    return nullptr;
}

const char* Properties::getNextProperty() {
    if (_nextProperty >= _properties.size()) {
        // The position is one past the current property, so it equals the size while the last
        // property is current. One more marks the end: with two properties it goes 1, 2, 3, and
        // find(nullptr) takes 3 as "no current property".
        _nextProperty = _properties.size() + 1;
        return nullptr;
    }
    return _properties[_nextProperty++].first.c_str();
}

Properties* Properties::getNextNamespace() {
    if (_nextNamespace >= _namespaces.size()) return nullptr;
    return _namespaces[_nextNamespace++].get();
}

// Both iterations stay at their end once finished, so this must be called before walking the same
// object again.
void Properties::rewind() {
    _nextProperty = 0;
    _nextNamespace = 0;
}

// A null name means the property last returned by getNextProperty(). When a name occurs twice, the
// first one is found.
const std::string* Properties::find(const char* name) const {
    if (!name) {
        if (_nextProperty == 0 || _nextProperty > _properties.size()) return nullptr;
        return &_properties[_nextProperty - 1].second;
    }
    for (const auto& p : _properties)
        if (p.first == name) return &p.second;
    return nullptr;
}

// With x set to 1, "a${x}b" adds "a", then "1", then "b". Unknown variables become empty text, and
// a "${" without a "}" is copied as it stands. Inserted text is not scanned again, so variables
// that mention each other cannot loop.
std::string Properties::expanded(const std::string& value) const {
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        size_t start = value.find("${", i);
        size_t end = start == std::string::npos ? std::string::npos : value.find('}', start);
        if (end == std::string::npos) {
            out += value.substr(i);
            break;
        }
        out += value.substr(i, start - i);
        const std::string name = value.substr(start + 2, end - start - 2);
        const char* v = getVariable(name.c_str());
        out += v ? v : "";
        i = end + 1;
    }
    return out;
}

bool Properties::exists(const char* name) const { return find(name) != nullptr; }

// Judged from the text after variables are expanded. Only 1, 2, 3, 4 or 16 numbers have a type of
// their own; empty text and other counts are STRING, and NONE means there is no such property.
Properties::Type Properties::getType(const char* name) const {
    const char* value = getString(name);
    if (!value) return Type::NONE;
    float v[16];
    switch (parseFloats(value, v, 16)) {
    case 1: return Type::NUMBER;
    case 2: return Type::VECTOR2;
    case 3: return Type::VECTOR3;
    case 4: return Type::VECTOR4;
    case 16: return Type::MATRIX;
    default: return Type::STRING;
    }
}

const char* Properties::getString(const char* name, const char* defaultValue) const {
    const std::string* value = find(name);
    if (!value) return defaultValue;
    if (value->find("${") == std::string::npos) return value->c_str();
    // The expanded text lives in one buffer per object, so the next getter that expands a value on
    // this object overwrites it. Copy the result if it must outlive that call.
    _result = expanded(*value);
    return _result.c_str();
}

// A null name changes the property last returned by getNextProperty(), and fails if there is none.
// An unknown name is appended. Either way, pointers returned earlier by getString() may no longer
// be valid.
bool Properties::setString(const char* name, const char* value) {
    if (!value) return false;
    if (!name) {
        if (_nextProperty == 0 || _nextProperty > _properties.size()) return false;
        _properties[_nextProperty - 1].second = value;
        return true;
    }
    for (auto& p : _properties)
        if (p.first == name) {
            p.second = value;
            return true;
        }
    _properties.emplace_back(name, value);
    return true;
}

// Only the exact text "true" is true; "1" and "True" are false. The default applies only when the
// property is missing, not when its text is something else.
bool Properties::getBool(const char* name, bool defaultValue) const {
    const char* value = getString(name);
    return value ? std::strcmp(value, "true") == 0 : defaultValue;
}

// Reads the leading decimal digits and ignores the rest: "12px" gives 12. Text without a number
// gives 0, the same as a missing property, so use exists() to tell them apart.
int Properties::getInt(const char* name) const {
    const char* value = getString(name);
    return value ? static_cast<int>(std::strtol(value, nullptr, 10)) : 0;
}

float Properties::getFloat(const char* name) const {
    const char* value = getString(name);
    return value ? std::strtof(value, nullptr) : 0.0f;
}

long Properties::getLong(const char* name) const {
    const char* value = getString(name);
    return value ? std::strtol(value, nullptr, 10) : 0L;
}

bool Properties::getMat4(const char* name, Mat4* out) const {
    float v[16];
    if (!parseExactly(getString(name), v)) return false;
    // The sixteen numbers are copied in the order they are written, without transposing.
    if (out) std::memcpy(out->m, v, sizeof v);
    return true;
}

bool Properties::getVec2(const char* name, Vec2* out) const { return parseVec2(getString(name), out); }
bool Properties::getVec3(const char* name, Vec3* out) const { return parseVec3(getString(name), out); }
bool Properties::getVec4(const char* name, Vec4* out) const { return parseVec4(getString(name), out); }
bool Properties::getQuaternionFromAxisAngle(const char* name, Quaternion* out) const {
    return parseAxisAngle(getString(name), out);
}
bool Properties::getColor(const char* name, Vec3* out) const { return parseColor(getString(name), out); }
bool Properties::getColor(const char* name, Vec4* out) const { return parseColor(getString(name), out); }

// `path` is written only on success and may be null when just the check is wanted.
bool Properties::getPath(const char* name, std::string* path) const {
    const char* value = getString(name);
    if (!value || !*value) return false;
    // Found through the search paths, and only inside the game folders.
    const std::string found =
        FileUtils::getInstance()->resolveReferencedPath(std::string(), value, FileUtils::ReferenceLookup::SearchPaths);
    if (found.empty()) return false;
    if (path) *path = found;
    return true;
}

// Variables of this namespace and all its ancestors are tried before any property, so a variable
// set on the root beats a property of the same name right here.
const char* Properties::getVariable(const char* name, const char* defaultValue) const {
    if (!name) return defaultValue;
    for (const Properties* p = this; p; p = p->_parent) {
        auto it = p->_variables.find(name);
        if (it != p->_variables.end()) return it->second.c_str();
    }
    // Properties that themselves contain "${" are passed over and the search goes on outwards,
    // because expanded() would insert their text unexpanded.
    for (const Properties* p = this; p; p = p->_parent)
        for (const auto& prop : p->_properties)
            if (prop.first == name && prop.second.find("${") == std::string::npos) return prop.second.c_str();
    return defaultValue;
}

// Affects this namespace only. A null value removes the variable, after which one of the same name
// set on an ancestor becomes visible again.
void Properties::setVariable(const char* name, const char* value) {
    if (!name) return;
    if (value) _variables[name] = value;
    else _variables.erase(name);
}

// Like the other parse functions here, it leaves `out` untouched on failure and accepts a null
// `out` to test the text only.
bool Properties::parseVec2(const char* str, Vec2* out) {
    float v[2];
    if (!parseExactly(str, v)) return false;
    if (out) *out = Vec2(v[0], v[1]);
    return true;
}

bool Properties::parseVec3(const char* str, Vec3* out) {
    float v[3];
    if (!parseExactly(str, v)) return false;
    if (out) *out = Vec3(v[0], v[1], v[2]);
    return true;
}

bool Properties::parseVec4(const char* str, Vec4* out) {
    float v[4];
    if (!parseExactly(str, v)) return false;
    if (out) *out = Vec4(v[0], v[1], v[2], v[3]);
    return true;
}

bool Properties::parseAxisAngle(const char* str, Quaternion* out) {
    float v[4];
    if (!parseExactly(str, v)) return false;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // An axis of zero length has no direction and would cause a division by zero below.
    if (length == 0) return false;
    // The angle is in degrees and a quaternion needs half of it in radians, hence 360 and not 180.
    // Dividing by the length lets the axis have any size: "0, 0, 2, 90" has length 2 and gives z =
    // 2 * 0.7071 / 2 = 0.7071 and w = 0.7071.
    const float half = v[3] * static_cast<float>(M_PI) / 360.0f;
    const float s = std::sin(half) / length;
    if (out) *out = Quaternion(v[0] * s, v[1] * s, v[2] * s, std::cos(half));
    return true;
}

// The "#" form is scaled to 0..1, while plain numbers are taken as written: "#ff8000" gives about
// 1, 0.502, 0, and "255, 128, 0" stays at those values.
bool Properties::parseColor(const char* str, Vec3* out) {
    float v[3];
    if (!parseHexColor(str, v, 3) && !parseExactly(str, v)) return false;
    if (out) *out = Vec3(v[0], v[1], v[2]);
    return true;
}

// All four components are required in either form, so "#ff8000" is refused here and no default
// alpha is filled in.
bool Properties::parseColor(const char* str, Vec4* out) {
    float v[4];
    if (!parseHexColor(str, v, 4) && !parseExactly(str, v)) return false;
    if (out) *out = Vec4(v[0], v[1], v[2], v[3]);
    return true;
}

} // namespace cc
