// A small plist XML reader and writer: only the element kinds value trees need.
#include "engine/Plist.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cc {
namespace plist {

namespace {

// Nesting is bounded so a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 200;

// Recursive-descent reader over a byte range it does not own, so the buffer must outlive it. The
// methods share one cursor, _p, which moves forward only. parseDocument handles the wrapper,
// parseValue reads an opening tag, and parseValueAfterOpen picks the handler by element name; dict
// and array handlers call parseValue again for their children. A method that returns true has
// consumed its element including the closing tag, so the caller continues right after it. False
// means fail() has recorded a message and parsing must stop.
class Parser {
public:
    Parser(const char* data, size_t size) : _begin(data), _p(data), _end(data + size) {}

    // Accepts a value wrapped in <plist> or a bare value as the root. In the bare case the opening
    // tag is already consumed when its name is known, which is why parseValueAfterOpen exists
    // apart from parseValue. `out` may already be filled when trailing content makes this return
    // false.
    bool parseDocument(Value& out) {
        skipMisc();
        std::string name;
        bool selfClosing = false;
        if (!openTag(name, selfClosing)) return false;
        if (name != "plist") return parseValueAfterOpen(name, selfClosing, out, 0) && trailingOnly();
        if (selfClosing) return fail("empty <plist>");
        skipMisc();
        // Checked before parseValue so that an empty wrapper gets its own message; openTag would
        // stop at the '/' and report a missing element name.
        if (peekClose("plist")) return fail("<plist> holds no value");
        if (!parseValue(out, 0)) return false;
        skipMisc();
        if (!closeTag("plist")) return false;
        return trailingOnly();
    }

    std::string error() const { return _error; }

private:
    // Returns false so callers can write `return fail(...)`. Only the first message is kept, so
    // the innermost cause survives while callers unwind. The offset is the cursor's position at
    // that moment, counted from 0.
    bool fail(const std::string& what) {
        if (_error.empty()) _error = what + " at byte " + std::to_string(_p - _begin);
        return false;
    }

    bool trailingOnly() {
        skipMisc();
        return _p == _end || fail("content after the root element");
    }

    // Compares the remaining length first, so memcmp stays inside the buffer, which need not end
    // in a null byte.
    bool startsWith(const char* s) const {
        size_t n = std::strlen(s);
        return static_cast<size_t>(_end - _p) >= n && std::memcmp(_p, s, n) == 0;
    }

    // Leaves the cursor just after the terminator. If there is none, the cursor goes to the end of
    // the input, so a later read there fails instead of scanning the same bytes again.
    bool skipPast(const char* terminator) {
        size_t n = std::strlen(terminator);
        while (static_cast<size_t>(_end - _p) >= n) {
            if (std::memcmp(_p, terminator, n) == 0) {
                _p += n;
                return true;
            }
            ++_p;
        }
        _p = _end;
        return false;
    }

    // Whitespace, the XML declaration, comments and the doctype.
    void skipMisc() {
        // Loops because these items can follow one another in any order, with whitespace between
        // them. An unterminated one moves the cursor to the end, where no prefix matches and the
        // loop returns.
        for (;;) {
            while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\r' || *_p == '\n')) ++_p;
            if (startsWith("<?")) skipPast("?>");
            else if (startsWith("<!--")) skipPast("-->");
            else if (startsWith("<!DOCTYPE")) skipPast(">");
            else return;
        }
    }

    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // Reads from '<' through '>'. The name stops at the first character isNameChar rejects, so
    // <true/> yields "true" and the slash is left for the self-closing test. A closing tag fails
    // here, because '/' cannot start a name.
    bool openTag(std::string& name, bool& selfClosing) {
        if (_p >= _end || *_p != '<') return fail("expected an element");
        ++_p;
        const char* start = _p;
        while (_p < _end && isNameChar(*_p)) ++_p;
        if (_p == start) return fail("expected an element name");
        name.assign(start, _p);
        // Attributes (plist version=...) carry nothing we need.
        while (_p < _end && *_p != '>') {
            // Quoted values are skipped whole so that a '>' inside one does not end the tag. The
            // increment after this block steps over the closing quote.
            if (*_p == '"' || *_p == '\'') {
                char q = *_p++;
                while (_p < _end && *_p != q) ++_p;
                if (_p >= _end) break;
            }
            ++_p;
        }
        if (_p >= _end) return fail("unterminated <" + name + ">");
        // The cursor is on '>', and at least '<' and one name character precede it, so looking one
        // byte back stays in the buffer.
        selfClosing = _p[-1] == '/';
        ++_p;
        return true;
    }

    // Looks without consuming. It matches a prefix only, so </dictx> passes for "dict"; closeTag
    // then rejects it because 'x' is not '>'.
    bool peekClose(const char* name) const {
        return startsWith("</") && static_cast<size_t>(_end - _p) > 2 + std::strlen(name) &&
               std::memcmp(_p + 2, name, std::strlen(name)) == 0;
    }

    bool closeTag(const std::string& name) {
        std::string expected = "</" + name;
        if (!startsWith(expected.c_str())) return fail("expected </" + name + ">");
        _p += expected.size();
        while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\r' || *_p == '\n')) ++_p;
        if (_p >= _end || *_p != '>') return fail("expected </" + name + ">");
        ++_p;
        return true;
    }

    // Encodes a code point in one to four bytes; the caller has limited it to 0x10FFFF. For
    // example 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82
    // AC.
    static void appendUtf8(std::string& out, unsigned long cp) {
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Character data up to the closing tag, with entities and CDATA resolved.
    bool text(const std::string& name, std::string& out) {
        while (_p < _end) {
            // CDATA and comments also begin with '<', so they must be tested before the plain '<'
            // case, which expects the closing tag.
            if (startsWith("<![CDATA[")) {
                _p += 9;
                const char* start = _p;
                if (!skipPast("]]>")) return fail("unterminated CDATA");
                // The cursor is past "]]>", so three bytes are taken off. The content is appended
                // raw: an "&lt;" inside CDATA stays four characters.
                out.append(start, _p - 3);
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) return fail("unterminated comment");
            } else if (*_p == '<') {
                return closeTag(name);
            } else if (*_p == '&') {
                // The window of 12 bytes includes '&' and ';', leaving ten for the name. That fits
                // the longest plain references, &#x10FFFF; and &#1114111;, and keeps a stray '&'
                // from pairing with a distant semicolon.
                const char* semi = static_cast<const char*>(std::memchr(_p, ';', std::min<size_t>(_end - _p, 12)));
                if (!semi) return fail("bad entity");
                std::string ent(_p + 1, semi);
                if (ent == "lt") out += '<';
                else if (ent == "gt") out += '>';
                else if (ent == "amp") out += '&';
                else if (ent == "quot") out += '"';
                else if (ent == "apos") out += '\'';
                else if (ent.size() > 1 && ent[0] == '#') {
                    // For "&#x41;" ent is "#x41", digits points at "41" and base 16 gives 65, 'A'.
                    // For "&#65;" only the '#' is skipped and base 10 is used.
                    bool hex = ent[1] == 'x' || ent[1] == 'X';
                    const char* digits = ent.c_str() + (hex ? 2 : 1);
                    char* stop = nullptr;
                    unsigned long cp = std::strtoul(digits, &stop, hex ? 16 : 10);
                    // An empty digit string catches "&#x;", and a leftover character catches
                    // "&#12z;". Zero is refused, as is anything above the last Unicode code point.
                    if (*digits == '\0' || *stop != '\0' || cp == 0 || cp > 0x10FFFF) return fail("bad character reference");
                    appendUtf8(out, cp);
                } else {
                    return fail("unknown entity &" + ent + ";");
                }
                _p = semi + 1;
            } else {
                out += *_p++;
            }
        }
        return fail("unterminated <" + name + ">");
    }

    bool parseValue(Value& out, int depth) {
        std::string name;
        bool selfClosing = false;
        if (!openTag(name, selfClosing)) return false;
        return parseValueAfterOpen(name, selfClosing, out, depth);
    }

    bool parseValueAfterOpen(const std::string& name, bool selfClosing, Value& out, int depth) {
        // The root has depth 0 and each dict or array adds one for its children, so depth 200 is
        // still accepted and 201 fails. The check sits here because every value passes through
        // this method.
        if (depth > kMaxDepth) return fail("nesting too deep");
        if (name == "dict") return parseDict(selfClosing, out, depth);
        if (name == "array") return parseArray(selfClosing, out, depth);
        if (name == "true" || name == "false") {
            out = Value(name == "true");
            if (selfClosing) return true;
            // The long form <true></true> is accepted too, with only whitespace, comments and the
            // like between the tags.
            skipMisc();
            return closeTag(name);
        }
        if (name != "string" && name != "integer" && name != "real" && name != "date" && name != "data")
            return fail("unsupported element <" + name + ">");
        std::string body;
        // A self-closing element has an empty body: <string/> becomes an empty string, while
        // <integer/> and <real/> are rejected by their converters.
        if (!selfClosing && !text(name, body)) return false;
        if (name == "integer") return integer(body, out);
        if (name == "real") return real(body, out);
        // Dates and base64 data stay as their text.
        out = Value(body);
        return true;
    }

    // Surrounding whitespace is tolerated: strtoll skips it in front, the loop behind. 42 becomes
    // an int, while 3000000000 exceeds INT_MAX and is read again as a double. The second read uses
    // the text because strtoll clamps its result on overflow.
    bool integer(const std::string& body, Value& out) {
        // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE
        // would otherwise be mistaken for one from this call.
        errno = 0;
        char* stop = nullptr;
        long long v = std::strtoll(body.c_str(), &stop, 10);
        while (stop && (*stop == ' ' || *stop == '\n' || *stop == '\r' || *stop == '\t')) ++stop;
        if (body.empty() || *stop != '\0') return fail("bad <integer> \"" + body + "\"");
        // Value has no 64-bit integer: keep large magnitudes as doubles rather than wrapping.
        if (errno == ERANGE || v < INT_MIN || v > INT_MAX) out = Value(std::strtod(body.c_str(), nullptr));
        else out = Value(static_cast<int>(v));
        return true;
    }

    bool real(const std::string& body, Value& out) {
        char* stop = nullptr;
        double v = std::strtod(body.c_str(), &stop);
        while (stop && (*stop == ' ' || *stop == '\n' || *stop == '\r' || *stop == '\t')) ++stop;
        if (body.empty() || *stop != '\0') return fail("bad <real> \"" + body + "\"");
        out = Value(v);
        return true;
    }

    // Alternates <key> and value until </dict>. The map is built locally and moved into `out` only
    // after the closing tag, so a failure inside leaves `out` as it was.
    bool parseDict(bool selfClosing, Value& out, int depth) {
        ValueMap map;
        if (!selfClosing) {
            for (;;) {
                skipMisc();
                if (peekClose("dict")) {
                    if (!closeTag("dict")) return false;
                    break;
                }
                std::string tag;
                bool keySelfClosing = false;
                if (!openTag(tag, keySelfClosing)) return false;
                if (tag != "key") return fail("expected <key> in <dict>");
                std::string key;
                if (!keySelfClosing && !text("key", key)) return false;
                skipMisc();
                Value v;
                if (!parseValue(v, depth + 1)) return false;
                // A repeated key overwrites the earlier entry, so the last one wins.
                map[key] = std::move(v);
            }
        }
        out = Value(std::move(map));
        return true;
    }

    bool parseArray(bool selfClosing, Value& out, int depth) {
        ValueVector vec;
        if (!selfClosing) {
            for (;;) {
                skipMisc();
                if (peekClose("array")) {
                    if (!closeTag("array")) return false;
                    break;
                }
                Value v;
                if (!parseValue(v, depth + 1)) return false;
                vec.push_back(std::move(v));
            }
        }
        out = Value(std::move(vec));
        return true;
    }

    // Start of the input, kept only to compute offsets for error messages.
    const char* _begin;
    // Next unread byte. _begin <= _p <= _end must hold, since the remaining length is cast to
    // size_t and a negative difference would become huge.
    const char* _p;
    const char* _end;
    std::string _error;
};

// Works in one pass over the source, so the '&' of an entity just written is not escaped again.
// The apostrophe can stay as it is because the text goes between tags, not into attributes. Bytes
// of multi-byte UTF-8 characters pass through unchanged.
void escape(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
}

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

// The body sits directly between the tags, since text() would read added whitespace as content.
// `tag` is written unescaped and must be a plain element name.
void element(std::string& out, const char* tag, const std::string& body, int depth) {
    indent(out, depth);
    out += '<';
    out += tag;
    out += '>';
    escape(out, body);
    out += "</";
    out += tag;
    out += ">\n";
}

// Callers pass 9 digits for float and 17 for double, enough to recover the same binary value on
// reading. The price is longer text: a float 0.1 is written as 0.100000001.
std::string formatReal(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// Declared early because writeDict and writeValue call each other.
void writeValue(std::string& out, const Value& v, int depth);

// Serves both map kinds; keyText turns a key into its text.
template <typename Map, typename KeyText>
void writeDict(std::string& out, const Map& map, int depth, KeyText keyText) {
    if (map.empty()) {
        indent(out, depth);
        out += "<dict/>\n";
        return;
    }
    // Holds pointers to the values to avoid copying whole subtrees; they stay valid because the
    // map is not changed during the call.
    std::vector<std::pair<std::string, const Value*>> entries;
    entries.reserve(map.size());
    for (const auto& kv : map) entries.emplace_back(keyText(kv.first), &kv.second);
    // Keys are compared as text, so the integer keys 2 and 10 come out as "10", "2".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    indent(out, depth);
    out += "<dict>\n";
    for (const auto& e : entries) {
        element(out, "key", e.first, depth + 1);
        writeValue(out, *e.second, depth + 1);
    }
    indent(out, depth);
    out += "</dict>\n";
}

// Writes one value and its subtree, a line or block at `depth` tabs. Some types do not survive a
// round trip: a float returns as a double, and an integer-keyed map as a string-keyed one.
void writeValue(std::string& out, const Value& v, int depth) {
    switch (v.getType()) {
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    case Value::Type::UNSIGNED: element(out, "integer", v.asString(), depth); break;
    case Value::Type::FLOAT: element(out, "real", formatReal(v.asFloat(), 9), depth); break;
    case Value::Type::DOUBLE: element(out, "real", formatReal(v.asDouble(), 17), depth); break;
    case Value::Type::BOOLEAN:
        indent(out, depth);
        out += v.asBool() ? "<true/>\n" : "<false/>\n";
        break;
    case Value::Type::NONE:
    case Value::Type::STRING: element(out, "string", v.asString(), depth); break;
    case Value::Type::VECTOR: {
        const ValueVector& vec = v.asValueVector();
        indent(out, depth);
        if (vec.empty()) {
            out += "<array/>\n";
            break;
        }
        out += "<array>\n";
        for (const Value& item : vec) writeValue(out, item, depth + 1);
        indent(out, depth);
        out += "</array>\n";
        break;
    }
    case Value::Type::MAP:
        writeDict(out, v.asValueMap(), depth, [](const std::string& k) { return k; });
        break;
    case Value::Type::INT_KEY_MAP:
        writeDict(out, v.asIntKeyMap(), depth, [](int k) { return std::to_string(k); });
        break;
    }
}

} // namespace

bool parse(const char* data, size_t size, Value& out, std::string* error) {
    out = Value();
    if (!data || size == 0) {
        if (error) *error = "empty document";
        return false;
    }
    Parser parser(data, size);
    // Parsed into a separate value because parseDocument can fail after filling its result, and
    // `out` must stay null then.
    Value root;
    if (!parser.parseDocument(root)) {
        if (error) *error = parser.error();
        return false;
    }
    out = std::move(root);
    return true;
}

std::string write(const Value& root) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeValue(out, root, 0);
    out += "</plist>\n";
    return out;
}

} // namespace plist
} // namespace cc
