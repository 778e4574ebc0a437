// Plists over tinyxml2: the XML is the library's; the mapping onto Value trees is ours.
#include "engine/files/Plist.h"
#include "engine/base/Base64.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml2.h>
#include <vector>

namespace cc {
namespace plist {

// <plist> and the root value take two of the reader's element levels.
static_assert(kMaxDepth == TINYXML2_MAX_ELEMENT_DEPTH - 4, "the writer's limit follows the reader's");

namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

// Thrown by fail() and caught only in parse() and write(), which turn it into their error string.
// It derives from nothing, so other exceptions such as std::bad_alloc pass through both functions
// to the caller.
struct Failure {
    std::string what;
};

// Does not return, which lets readValue() end in a call to it without a return value. The line is
// added only when the node carries one, as tinyxml2 counts lines from 1.
[[noreturn]] void fail(const std::string& what, const XMLNode* where = nullptr) {
    if (where && where->GetLineNum() > 0) throw Failure{what + " at line " + std::to_string(where->GetLineNum())};
    throw Failure{what};
}

// Encodes one code point as one to four bytes: the lead byte carries the length mark and the top
// bits, each following byte six more bits. U+20AC takes the three-byte branch and gives E2 82 AC.
// The caller has already refused 0 and values above 0x10FFFF.
void appendUtf8(std::string& out, unsigned long cp) {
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

// The document is read with entities left as they are, so that an unknown one
// (which tinyxml2 would pass on as plain text) is refused like any other error.
void appendDecoded(std::string& out, const char* text, const XMLNode* where) {
    for (const char* p = text; *p;) {
        if (*p != '&') {
            out += *p++;
            continue;
        }
        // The semicolon must come within 12 bytes counted from the ampersand, enough for the
        // longest plain form, &#x10FFFF; with its 10. strnlen also keeps the search from running
        // past the end of the text.
        const char* semi = static_cast<const char*>(std::memchr(p, ';', strnlen(p, 12)));
        if (!semi) fail("bad entity", where);
        std::string ent(p + 1, semi);
        if (ent == "lt") out += '<';
        else if (ent == "gt") out += '>';
        else if (ent == "amp") out += '&';
        else if (ent == "quot") out += '"';
        else if (ent == "apos") out += '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
            bool hex = ent[1] == 'x' || ent[1] == 'X';
            const char* digits = ent.c_str() + (hex ? 2 : 1);
            char* stop = nullptr;
            unsigned long cp = std::strtoul(digits, &stop, hex ? 16 : 10);
            // An empty digit string covers "&#;" and "&#x;", and a stop short of the end covers
            // stray characters, as in "&#12z;". Zero is refused like a raw zero byte in
            // readDocument().
            if (*digits == '\0' || *stop != '\0' || cp == 0 || cp > 0x10FFFF) fail("bad character reference", where);
            appendUtf8(out, cp);
        } else {
            fail("unknown entity &" + ent + ";", where);
        }
        p = semi + 1;
    }
}

// The character data of a scalar element: text and CDATA joined, comments skipped.
std::string textOf(const XMLElement* e) {
    std::string out;
    for (const XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        if (const XMLText* t = n->ToText()) {
            // CDATA is taken as it stands, so "&lt;" inside it remains four characters instead of
            // becoming one.
            if (t->CData()) out += t->Value();
            else appendDecoded(out, t->Value(), t);
        } else if (n->ToElement()) {
            fail(std::string("unexpected <") + n->Value() + "> in <" + e->Name() + ">", n);
        }
    }
    // The counterpart of writeText(): a scalar or key that XML text could not carry is marked with
    // this attribute. Decoding waits until all pieces are joined, because a comment or CDATA
    // section may split the base64 anywhere.
    if (const char* encoding = e->Attribute("encoding")) {
        std::string bytes;
        if (std::strcmp(encoding, "base64") != 0) fail(std::string("unknown encoding \"") + encoding + "\"", e);
        if (!base64::decode(out, bytes)) fail(std::string("bad base64 in <") + e->Name() + ">", e);
        out.swap(bytes);
    }
    return out;
}

// The element children of a container; text between them is an error.
std::vector<const XMLElement*> childElements(const XMLNode* parent) {
    // Nodes that are neither element nor text, such as comments, are passed over. Indentation
    // causes no error because the parser drops text that is entirely blank.
    std::vector<const XMLElement*> out;
    for (const XMLNode* n = parent->FirstChild(); n; n = n->NextSibling()) {
        if (const XMLElement* e = n->ToElement()) out.push_back(e);
        else if (n->ToText()) fail(std::string("text in <") + parent->Value() + ">", n);
    }
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Value integer(const std::string& body, const XMLNode* where) {
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // send a small number down the double path below.
    errno = 0;
    char* stop = nullptr;
    // Leading blanks are skipped by strtoll, trailing ones by the loop after it, so " 42 " gives
    // 42 while "42px" stops at the p and is refused. A body of 3000000000 fits a long long but not
    // an int, and comes back as a double.
    long long v = std::strtoll(body.c_str(), &stop, 10);
    while (stop && isBlank(*stop)) ++stop;
    if (body.empty() || *stop != '\0') fail("bad <integer> \"" + body + "\"", where);
    // Value has no 64-bit integer: keep large magnitudes as doubles rather than wrapping.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return Value(std::strtod(body.c_str(), nullptr));
    return Value(static_cast<int>(v));
}

Value real(const std::string& body, const XMLNode* where) {
    char* stop = nullptr;
    double v = std::strtod(body.c_str(), &stop);
    while (stop && isBlank(*stop)) ++stop;
    if (body.empty() || *stop != '\0') fail("bad <real> \"" + body + "\"", where);
    return Value(v);
}

// Recurses once per nested container without counting levels itself: the parser has already
// refused a document nested beyond its element limit, which bounds the recursion.
Value readValue(const XMLElement* e) {
    const std::string name = e->Name();
    if (name == "dict") {
        ValueMap map;
        std::vector<const XMLElement*> children = childElements(e);
        // Children go in pairs, key then value. The check for a missing value must come before
        // children[i + 1] is read. When a key occurs twice, the later value replaces the earlier
        // one.
        for (size_t i = 0; i < children.size(); i += 2) {
            if (std::strcmp(children[i]->Name(), "key") != 0) fail("expected <key> in <dict>", children[i]);
            if (i + 1 == children.size()) fail("<key> without a value", children[i]);
            map[textOf(children[i])] = readValue(children[i + 1]);
        }
        return Value(std::move(map));
    }
    if (name == "array") {
        ValueVector vec;
        for (const XMLElement* child : childElements(e)) vec.push_back(readValue(child));
        return Value(std::move(vec));
    }
    if (name == "true" || name == "false") {
        // Text inside the element makes childElements() itself fail, so this test only has to
        // catch child elements; a comment is let through.
        if (!childElements(e).empty()) fail("<" + name + "> holds content", e);
        return Value(name == "true");
    }
    if (name == "integer") return integer(textOf(e), e);
    if (name == "real") return real(textOf(e), e);
    // Dates and base64 data stay as their text.
    if (name == "string" || name == "date" || name == "data") return Value(textOf(e));
    fail("unsupported element <" + name + ">", e);
}

Value readDocument(const char* data, size_t size) {
    // The parser treats its input as a zero-terminated string, so an embedded zero would end the
    // document early and silently drop the rest.
    if (std::memchr(data, '\0', size)) fail("a zero byte in the document");
    // Whitespace is preserved so that strings keep their leading and trailing blanks and line
    // breaks; the number readers skip blanks themselves for that reason.
    tinyxml2::XMLDocument doc(false, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(data, size) != tinyxml2::XML_SUCCESS) fail(doc.ErrorStr());
    // Declaration, doctype and comments may surround one root element; nothing else.
    const XMLElement* root = nullptr;
    for (const XMLNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        if (n->ToText()) fail("text outside the root element", n);
        if (const XMLElement* e = n->ToElement()) {
            if (root) fail("content after the root element", e);
            root = e;
        }
    }
    if (!root) fail("no root element");
    // The <plist> wrapper is optional: a document whose root is, say, <dict> is read as that value
    // directly.
    if (std::strcmp(root->Name(), "plist") != 0) return readValue(root);
    std::vector<const XMLElement*> values = childElements(root);
    if (values.empty()) fail("<plist> holds no value", root);
    if (values.size() > 1) fail("<plist> holds more than one value", values[1]);
    return readValue(values[0]);
}

// XML 1.0 text cannot hold most control characters, and a carriage return would
// come back as a line feed.
bool needsEncoding(const std::string& s) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would be
    // negative, compare below 0x20 and force base64 on ordinary accented text.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n'; });
}

void writeText(tinyxml2::XMLPrinter& out, const char* tag, const std::string& s) {
    out.OpenElement(tag);
    if (needsEncoding(s)) {
        out.PushAttribute("encoding", "base64");
        out.PushText(base64::encode(reinterpret_cast<const unsigned char*>(s.data()), s.size()).c_str());
    } else if (!s.empty() && std::all_of(s.begin(), s.end(), isBlank)) {
        // The reader drops blank text between tags; in CDATA it is kept.
        out.PushText(s.c_str(), true);
    } else if (!s.empty()) {
        // The printer escapes markup characters here, and appendDecoded() turns them back on
        // reading.
        out.PushText(s.c_str());
    }
    out.CloseElement();
}

// Nine significant digits bring any finite float back exactly, seventeen any finite double. The
// float 0.1 is written as 0.100000001, the double as 0.10000000000000001.
std::string formatReal(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// Declared ahead because writeDict() and writeValue() call each other.
void writeValue(tinyxml2::XMLPrinter& out, const Value& v, int depth);

template <typename Map, typename KeyText>
void writeDict(tinyxml2::XMLPrinter& out, const Map& map, int depth, KeyText keyText) {
    // Holds pointers into the map rather than copies of whole subtrees, so the map must stay
    // unchanged until the loop below ends.
    std::vector<std::pair<std::string, const Value*>> entries;
    entries.reserve(map.size());
    for (const auto& kv : map) entries.emplace_back(keyText(kv.first), &kv.second);
    // Sorting makes the output independent of the map's iteration order. The order is that of the
    // text, so integer keys 2 and 10 are written as "10", then "2".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.OpenElement("dict");
    for (const auto& e : entries) {
        writeText(out, "key", e.first);
        writeValue(out, *e.second, depth + 1);
    }
    out.CloseElement();
}

void writeValue(tinyxml2::XMLPrinter& out, const Value& v, int depth) {
    // The root counts as depth 0. Stopping here keeps write() from producing a file that the
    // parser would refuse as too deep.
    if (depth > kMaxDepth) fail("values nested deeper than " + std::to_string(kMaxDepth) + " levels");
    switch (v.getType()) {
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
    // The three integer types share one tag, so their distinction is lost on reading: integer()
    // returns an int, or a double above INT_MAX.
    case Value::Type::UNSIGNED: writeText(out, "integer", v.asString()); break;
    case Value::Type::FLOAT: writeText(out, "real", formatReal(v.asFloat(), 9)); break;
    case Value::Type::DOUBLE: writeText(out, "real", formatReal(v.asDouble(), 17)); break;
    case Value::Type::BOOLEAN:
        out.OpenElement(v.asBool() ? "true" : "false");
        out.CloseElement();
        break;
    case Value::Type::NONE:
    // Plists have no null, so an empty value is written as a string and is read back as one.
    case Value::Type::STRING: writeText(out, "string", v.asString()); break;
    case Value::Type::VECTOR:
        out.OpenElement("array");
        for (const Value& item : v.asValueVector()) writeValue(out, item, depth + 1);
        out.CloseElement();
        break;
    case Value::Type::MAP:
        writeDict(out, v.asValueMap(), depth, [](const std::string& k) { return k; });
        break;
    case Value::Type::INT_KEY_MAP:
        // Keys become decimal text, and readValue() builds a string-keyed map from them, not an
        // integer-keyed one.
        writeDict(out, v.asIntKeyMap(), depth, [](int k) { return std::to_string(k); });
        break;
    }
}

} // namespace

bool parse(const char* data, size_t size, Value& out, std::string* error) {
    // Cleared first and assigned only after the whole document has been read, so a failure leaves
    // a default Value and no partial tree.
    out = Value();
    if (!data || size == 0) {
        if (error) *error = "empty document";
        return false;
    }
    try {
        out = readDocument(data, size);
        return true;
    } catch (const Failure& f) {
        if (error) *error = f.what;
        return false;
    }
}

bool write(const Value& root, std::string& out, std::string* error) {
    tinyxml2::XMLPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.PushUnknown(
        "DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    printer.OpenElement("plist");
    printer.PushAttribute("version", "1.0");
    try {
        writeValue(printer, root, 0);
    } catch (const Failure& f) {
        if (error) *error = f.what;
        return false;
    }
    printer.CloseElement();
    // Reached only on success, so a failed write leaves the caller's string as it was. CStrSize()
    // counts the terminating zero, which the subtraction leaves out.
    out.assign(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
    return true;
}

} // namespace plist
} // namespace cc
