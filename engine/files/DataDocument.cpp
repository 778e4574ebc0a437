// Reads the engine's data documents from JSON text or CBOR into one flat tree, within limits.
#include "engine/files/DataDocument.h"
#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include <algorithm>
#include <atomic>
#include <cbor.h>
#include <cmath>
#include <cstring>
#include <limits>
// reader.h before error/en.h: rapidjson's stack header then comes by the path that
// cmake/clang-sanitizer-ignore.txt names, not as "rapidjson/error/../internal/stack.h".
#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace cc::doc {

namespace {
// CBOR's self-describing tag (55799), which the binary form starts with.
const unsigned char kBinaryMark[] = {0xd9, 0xd9, 0xf7};
// Atomic, so loads on several threads can add to it without losing counts. It rises once load()
// has read a file's bytes; files refused as missing or too large do not count, nor do bytes handed
// straight to parse().
std::atomic<size_t> s_filesRead{0};
} // namespace

size_t Document::filesRead() { return s_filesRead.load(); }

// The size is tested first, so memcmp is not reached for input shorter than the mark, an empty
// buffer included. Such input is then tried as JSON.
bool isBinary(const void* bytes, size_t size) {
    return size >= sizeof(kBinaryMark) && std::memcmp(bytes, kBinaryMark, sizeof(kBinaryMark)) == 0;
}

// ---- building the tree ------------------------------------------------------------------

// Collects values bottom up: finished values wait on `pending` until their container closes,
// when they move to the document's nodes side by side. Every limit is checked as a value
// arrives, so nothing grows past them.
struct Builder {
    // One container still being filled. Its children are the nodes of `pending` from `start` to
    // the end, and its own placeholder sits at start - 1. An object's keys and values alternate
    // there, two nodes to a member.
    struct Open {
        Kind kind;
        size_t start;        // where its children begin on `pending`
        uint64_t expected;   // children still to come (binary form), or UINT64_MAX
    };
    Document& doc;
    const Limits& limits;
    // For {"a":[1,2]} this grows to object, "a", array, 1, 2. Closing the array moves 1 and 2 out
    // to nodes 0 and 1; closing the object moves "a" and the array to nodes 2 and 3; finish() then
    // adds the object as node 4, the root.
    std::vector<Document::Node> pending;
    // Innermost container last, so its size is the current nesting depth.
    std::vector<Open> open;
    size_t values = 0;
    // The first reason for refusal; empty while nothing is wrong. Once it is set, finish() refuses
    // the document whatever else has arrived.
    std::string why;

    Builder(Document& d, const Limits& l) : doc(d), limits(l) {}

    // Returns false so that callers can pass the refusal on in one statement. A later failure does
    // not replace the first text, which is the one nearest the cause.
    bool failWith(std::string text) {
        if (why.empty()) why = std::move(text);
        return false;
    }
    bool count() {
        if (++values > limits.maxValues)
            return failWith("more than " + std::to_string(limits.maxValues) + " values");
        return true;
    }
    // The gate each value passes, keys and container placeholders included. Keys need no call of
    // their own: an object's position tells them apart, so in {"a":1} the key arrives with 0
    // children present and the value with 1.
    bool add(const Document::Node& node) {
        if (!count()) return false;
        if (!open.empty() && open.back().kind == Kind::Object) {
            const size_t children = pending.size() - open.back().start;
            // an even count means a key is due
            if (children % 2 == 0 && node.kind != Kind::String) return failWith("an object key that is no text");
            // With a limit of 4096, the value of the last permitted member arrives at 8191
            // children, and 8191 / 2 = 4095 passes. A further key arrives at 8192, which gives
            // 4096 and is refused.
            if (children / 2 >= limits.maxMembers)
                return failWith("an object of more than " + std::to_string(limits.maxMembers) + " members");
        }
        // With no container open, a node left on `pending` is a finished top value, so another one
        // would be a second root.
        if (open.empty() && !pending.empty()) return failWith("more than one value at the top");
        pending.push_back(node);
        return true;
    }
    // Kind::Float takes `f` and the other kinds take `i`; the argument that does not apply is
    // ignored. The node must be on `pending` before finishedOne() counts the children, or a binary
    // container would close one child late.
    bool scalar(Kind kind, int64_t i, double f) {
        Document::Node node;
        node.kind = kind;
        if (kind == Kind::Float) node.number.f = f;
        else node.number.i = i;
        return add(node) && finishedOne();
    }
    bool text(const char* bytes, size_t size) {
        // Checked before the size is narrowed to the node's 32-bit count and before any byte is
        // copied.
        if (size > limits.maxStringBytes)
            return failWith("a text of more than " + std::to_string(limits.maxStringBytes) + " bytes");
        Document::Node node;
        node.kind = Kind::String;
        node.count = static_cast<uint32_t>(size);
        // The pool's size before the append is where this text will begin. The append waits until
        // add() has accepted the node, so a refused text leaves the pool as it was.
        node.first = static_cast<uint32_t>(doc._strings.size());
        if (!add(node)) return false;
        doc._strings.append(bytes, size);
        return finishedOne();
    }
    bool start(Kind kind, uint64_t expected) {
        // The containers already open are counted, so with a limit of 64 the 64th level is
        // accepted and the 65th refused, even if it is empty.
        if (open.size() >= limits.maxDepth)
            return failWith("values nested deeper than " + std::to_string(limits.maxDepth) + " levels");
        Document::Node node;
        node.kind = kind;
        if (!add(node)) return false;  // a placeholder, filled when the container closes
        open.push_back({kind, pending.size(), expected});
        // An empty binary container has no child whose arrival could close it, so it closes here.
        // JSON passes UINT64_MAX and waits for the parser's end event instead.
        return expected != 0 || end(kind);
    }
    // Turns the placeholder into a finished node: its children move to the document as one
    // contiguous run, and `first` and `count` describe that run. Containers inside it have closed
    // already, so their children lie earlier in the nodes and the indexes they hold stay valid.
    bool end(Kind kind) {
        if (open.empty() || open.back().kind != kind) return failWith("a container closed that is not open");
        const Open top = open.back();
        const size_t children = pending.size() - top.start;
        if (kind == Kind::Object && children % 2 != 0) return failWith("an object key without a value");
        Document::Node& self = pending[top.start - 1];
        // Must be read before the insert below, as the present size is the index the first child
        // will get.
        self.first = static_cast<uint32_t>(doc._nodes.size());
        self.count = static_cast<uint32_t>(kind == Kind::Object ? children / 2 : children);
        doc._nodes.insert(doc._nodes.end(), pending.begin() + static_cast<std::ptrdiff_t>(top.start), pending.end());
        pending.resize(top.start);
        open.pop_back();
        // The closed container is itself a child that has just completed, so this may close its
        // parent too. In the binary form of [[1]], the 1 closes the inner array and that closes
        // the outer one.
        return finishedOne();
    }
    // A value is complete: a binary container that has all its children closes.
    bool finishedOne() {
        // A JSON container stays open here however many children it has, since its length is
        // unknown until its end event.
        if (open.empty() || open.back().expected == UINT64_MAX) return true;
        const Open& top = open.back();
        const size_t children = pending.size() - top.start;
        // A map's length counts members, while `pending` holds a key and a value for each: a map
        // of 2 is complete at 4 nodes.
        const uint64_t due = top.kind == Kind::Object ? top.expected * 2 : top.expected;
        if (children < due) return true;
        return end(top.kind);
    }
    // Moves the root over last, which is where Document::root() looks for it. Anything but one
    // finished value with no open container means the input stopped short.
    bool finish() {
        if (!why.empty()) return false;
        if (!open.empty() || pending.size() != 1) return failWith("the document ends early");
        doc._nodes.push_back(pending.back());
        pending.clear();
        return true;
    }
};

// ---- JSON text ----------------------------------------------------------------------------

namespace {

// Forwards rapidjson's events to the builder. Each returns the builder's verdict, and a false one
// stops the parser at once, so a broken limit ends the reading there.
struct JsonEvents : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonEvents> {
    Builder& b;
    explicit JsonEvents(Builder& builder) : b(builder) {}
    bool Null() { return b.scalar(Kind::Null, 0, 0); }
    bool Bool(bool v) { return b.scalar(Kind::Bool, v ? 1 : 0, 0); }
    bool Int(int v) { return b.scalar(Kind::Int, v, 0); }
    bool Uint(unsigned v) { return b.scalar(Kind::Int, v, 0); }
    bool Int64(int64_t v) { return b.scalar(Kind::Int, v, 0); }
    bool Uint64(uint64_t v) {
        // Integers above the signed 64-bit range are kept as floats, losing precision instead of
        // wrapping negative: 9223372036854775808 becomes 2^63 as a double.
        if (v > static_cast<uint64_t>(INT64_MAX)) return b.scalar(Kind::Float, 0, static_cast<double>(v));
        return b.scalar(Kind::Int, static_cast<int64_t>(v), 0);
    }
    bool Double(double v) { return b.scalar(Kind::Float, 0, v); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return b.text(s, n); }
    // The same call as for a string value; add() knows from the child count which of the two it
    // is.
    bool Key(const char* s, rapidjson::SizeType n, bool) { return b.text(s, n); }
    bool StartObject() { return b.start(Kind::Object, UINT64_MAX); }
    bool EndObject(rapidjson::SizeType) { return b.end(Kind::Object); }
    bool StartArray() { return b.start(Kind::Array, UINT64_MAX); }
    bool EndArray(rapidjson::SizeType) { return b.end(Kind::Array); }
};

} // namespace

bool Document::fromJson(const char* text, size_t size, const Limits& limits, std::string* why) {
    Builder builder(*this, limits);
    JsonEvents events(builder);
    rapidjson::MemoryStream stream(text, size);
    rapidjson::Reader reader;
    // Iterative: the parser's own stack lives on the heap and follows the depth limit.
    rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream, events);
    // A refusal by the builder also shows up as a parse error, so the builder's own reason is
    // preferred when there is one. The parser's message and byte offset serve for malformed text.
    if (result.IsError() || !builder.finish()) {
        *why = !builder.why.empty() ? builder.why
                                    : "not JSON (byte " + std::to_string(result.Offset()) + ": " +
                                          rapidjson::GetParseError_En(result.Code()) + ")";
        return false;
    }
    return true;
}

// ---- the binary form ----------------------------------------------------------------------

namespace {

// Receives libcbor's callbacks, which are plain functions that return nothing. The object travels
// as the context pointer, and a refusal is remembered in `ok` for the decoding loop to look at
// after each item.
struct BinaryEvents {
    Builder& b;
    size_t remaining = 0;  // bytes after the item being decoded
    bool ok = true;
    bool tagAllowed = true;

    static BinaryEvents& of(void* context) { return *static_cast<BinaryEvents*>(context); }
    // Once false, `ok` stays false, so a later success cannot hide an earlier refusal.
    void keep(bool result) { ok = ok && result; }
    void refuse(const char* what) { keep(b.failWith(what)); }

    static void uint(void* c, uint64_t v) {
        auto& e = of(c);
        // The same rule as for JSON, so a large integer has the same kind in both forms.
        if (v > static_cast<uint64_t>(INT64_MAX)) e.keep(e.b.scalar(Kind::Float, 0, static_cast<double>(v)));
        else e.keep(e.b.scalar(Kind::Int, static_cast<int64_t>(v), 0));
    }
    static void u8(void* c, uint8_t v) { uint(c, v); }
    static void u16(void* c, uint16_t v) { uint(c, v); }
    static void u32(void* c, uint32_t v) { uint(c, v); }
    // CBOR negative integers carry -1 - n.
    static void negint(void* c, uint64_t n) {
        auto& e = of(c);
        // n = 0 gives -1, and n = INT64_MAX gives INT64_MIN, the lowest value that still fits.
        // Anything larger goes to a float.
        if (n > static_cast<uint64_t>(INT64_MAX)) e.keep(e.b.scalar(Kind::Float, 0, -1.0 - static_cast<double>(n)));
        else e.keep(e.b.scalar(Kind::Int, -1 - static_cast<int64_t>(n), 0));
    }
    static void n8(void* c, uint8_t v) { negint(c, v); }
    static void n16(void* c, uint16_t v) { negint(c, v); }
    static void n32(void* c, uint32_t v) { negint(c, v); }
    static void text(void* c, cbor_data bytes, size_t size) {
        of(c).keep(of(c).b.text(reinterpret_cast<const char*>(bytes), size));
    }
    // Counts come before their items: each item takes a byte at least, so a count larger than
    // the bytes left is refused before anything is reserved for it.
    static void array(void* c, size_t size) {
        auto& e = of(c);
        if (size > e.remaining) return e.refuse("an array longer than the bytes left");
        e.keep(e.b.start(Kind::Array, size));
    }
    static void map(void* c, size_t size) {
        auto& e = of(c);
        // A member takes at least two bytes, one for its key and one for its value, so with 10
        // bytes remaining a map of 6 is refused. Dividing the bytes also avoids doubling a huge
        // size, which could overflow.
        if (size > e.remaining / 2) return e.refuse("an object longer than the bytes left");
        e.keep(e.b.start(Kind::Object, size));
    }
    static void tag(void* c, uint64_t value) {
        auto& e = of(c);
        // The self-describing tag passes only as the very first item, and it adds no value to the
        // tree. Other tags are refused because a node has no place to keep one.
        if (value != 55799 || !e.tagAllowed) e.refuse("a tagged value");
    }
    static void f4(void* c, float v) { of(c).keep(of(c).b.scalar(Kind::Float, 0, v)); }
    static void f8(void* c, double v) { of(c).keep(of(c).b.scalar(Kind::Float, 0, v)); }
    static void null(void* c) { of(c).keep(of(c).b.scalar(Kind::Null, 0, 0)); }
    static void boolean(void* c, bool v) { of(c).keep(of(c).b.scalar(Kind::Bool, v ? 1 : 0, 0)); }
    static void undefined(void* c) { of(c).refuse("an undefined value"); }
    static void bytes(void* c, cbor_data, size_t) { of(c).refuse("a byte string"); }
    static void indefinite(void* c) { of(c).refuse("a value of indefinite length"); }
};

// The empty set's callbacks do nothing, so an item left unassigned would vanish from the tree
// without an error. Kinds the tree cannot hold are therefore given callbacks that refuse them.
cbor_callbacks binaryCallbacks() {
    cbor_callbacks cb = cbor_empty_callbacks;
    cb.uint8 = BinaryEvents::u8;
    cb.uint16 = BinaryEvents::u16;
    cb.uint32 = BinaryEvents::u32;
    cb.uint64 = BinaryEvents::uint;
    cb.negint8 = BinaryEvents::n8;
    cb.negint16 = BinaryEvents::n16;
    cb.negint32 = BinaryEvents::n32;
    cb.negint64 = BinaryEvents::negint;
    cb.byte_string_start = BinaryEvents::indefinite;
    cb.byte_string = BinaryEvents::bytes;
    cb.string = BinaryEvents::text;
    cb.string_start = BinaryEvents::indefinite;
    cb.indef_array_start = BinaryEvents::indefinite;
    cb.array_start = BinaryEvents::array;
    cb.indef_map_start = BinaryEvents::indefinite;
    cb.map_start = BinaryEvents::map;
    cb.tag = BinaryEvents::tag;
    cb.float2 = BinaryEvents::f4;
    cb.float4 = BinaryEvents::f4;
    cb.float8 = BinaryEvents::f8;
    cb.undefined = BinaryEvents::undefined;
    cb.null = BinaryEvents::null;
    cb.boolean = BinaryEvents::boolean;
    // A break ends an item of indefinite length. Those are refused at their start, so a break on
    // its own is refused as well.
    cb.indef_break = BinaryEvents::indefinite;
    return cb;
}

} // namespace

bool Document::fromBinary(const unsigned char* bytes, size_t size, const Limits& limits, std::string* why) {
    static const cbor_callbacks callbacks = binaryCallbacks();
    Builder builder(*this, limits);
    BinaryEvents events{builder};
    size_t at = 0;
    // One item is decoded per turn, containers being just their header. The loop ends at a
    // refusal, at the end of the bytes, or when nothing is open and one value is finished; the
    // leading tag leaves `pending` empty, so reading goes on after it.
    while (events.ok && at < size && !(builder.open.empty() && !builder.pending.empty())) {
        events.remaining = size - at;
        cbor_decoder_result r = cbor_stream_decode(bytes + at, size - at, &callbacks, &events);
        // A decoder error, or a read count of zero or past the end, stops the loop with `at` still
        // on the failing item, which is the byte the message gives. Requiring progress also rules
        // out an endless loop.
        if (r.status != CBOR_DECODER_FINISHED || r.read == 0 || r.read > size - at) {
            builder.failWith(r.status == CBOR_DECODER_NEDATA ? "the data ends early" : "not CBOR");
            break;
        }
        at += r.read;
        events.tagAllowed = false;
    }
    // The loop stops as soon as the top value is complete, so bytes may remain. They are refused,
    // as the JSON parser also refuses text after its root.
    if (events.ok && builder.why.empty() && at != size && builder.open.empty() && !builder.pending.empty())
        builder.failWith("bytes after the document");
    if (!builder.finish()) {
        *why = builder.why + " (byte " + std::to_string(at) + ")";
        return false;
    }
    return true;
}

// ---- the document -------------------------------------------------------------------------

void Document::clear() {
    _nodes.clear();
    _strings.clear();
    _format.clear();
    _version = 0;
    _failed = false;
}

// Callable on a const document because the flag is mutable: a loader that holds a read-only
// document can still report a fault found in its contents. Later faults are dropped until clear()
// resets the flag.
void Document::fail(const std::string& place, const std::string& what) const {
    if (_failed) return;
    _failed = true;
    log("%s: '%s': %s: %s", _reader.c_str(), _fileName.c_str(), place.c_str(), what.c_str());
}

bool Document::load(const std::string& fileName, const char* format, int maxVersion, const Limits& limits) {
    clear();
    _fileName = fileName;
    auto* files = FileUtils::getInstance();
    const std::string path = fileName.empty() ? std::string() : files->fullPathForFilename(fileName);
    if (path.empty() || !files->isFileExist(path)) {
        fail("file", "missing");
        return false;
    }
    const long size = files->getFileSize(path);
    // The size is asked for before the file is read, so an oversized file is turned away without
    // its bytes being loaded.
    if (size < 0 || static_cast<unsigned long>(size) > limits.maxBytes) {
        fail("file", "larger than " + std::to_string(limits.maxBytes) + " bytes");
        return false;
    }
    const Data data = files->getDataFromFile(path);
    ++s_filesRead;
    const bool ok = parse(data.getBytes(), static_cast<size_t>(data.getSize()), fileName, format, maxVersion, limits);
    // Has to follow parse(), which empties the full path because bytes given directly have none.
    // It is set even when parsing failed.
    _fullPath = path;
    return ok;
}

bool Document::parse(const void* bytes, size_t size, const std::string& fileName, const char* format, int maxVersion,
                     const Limits& limits) {
    clear();
    _fileName = fileName;
    _fullPath.clear();
    // Measures the bytes actually at hand. This covers direct callers, and a file that grew
    // between load()'s size check and the read.
    if (size > limits.maxBytes) {
        fail("file", "larger than " + std::to_string(limits.maxBytes) + " bytes");
        return false;
    }
    std::string why;
    _binary = isBinary(bytes, size);
    const bool read = _binary ? fromBinary(static_cast<const unsigned char*>(bytes), size, limits, &why)
                              : fromJson(static_cast<const char*>(bytes), size, limits, &why);
    if (!read) {
        // Drops the half-built tree. It also resets the failed flag, so it has to come before
        // fail() or the document would no longer count as failed.
        clear();
        fail("file", why);
        return false;
    }
    const Value top = root();
    if (!top.isObject()) {
        fail("root", "not an object");
        return false;
    }
    // A missing or non-text "format" reads as an empty string and a missing or unfit "version" as
    // 0. Neither is an error in itself; expect() refuses them when a format is asked for.
    _format = top.getString("format");
    _version = top.getInt("version", 0);
    return !format || expect({format}, maxVersion);
}

// A matching name settles the outcome: if its version is out of range the remaining names are not
// tried, and the log line speaks of the version. The list of names is built up for the case where
// none matches.
bool Document::expect(std::initializer_list<const char*> formats, int maxVersion) const {
    std::string names;
    for (const char* name : formats) {
        if (_format == name) {
            if (_version >= 1 && _version <= maxVersion) return true;
            fail("version", std::to_string(_version) + " where 1 to " + std::to_string(maxVersion) + " is read");
            return false;
        }
        names += (names.empty() ? "'" : " or '") + std::string(name) + "'";
    }
    fail("format", "'" + _format + "' where " + names + " is expected");
    return false;
}

std::string Document::resolve(const std::string& reference, const std::string& place) const {
    // A NUL inside the name is refused because C file functions end a path there, so the file
    // opened could differ from the one that was checked.
    if (reference.empty() || reference.find('\0') != std::string::npos) {
        fail(place, "names no file");
        return std::string();
    }
    // Beside the document, else through the search paths; bytes given directly have no
    // folder of their own, so only the search paths count for them.
    std::string refusal;
    const std::string path = FileUtils::getInstance()->resolveReferencedPath(
        _fullPath, reference, FileUtils::ReferenceLookup::Beside, &refusal);
    if (!refusal.empty()) {
        fail(place, "'" + reference + "' lies outside the search paths");
        return std::string();
    }
    if (path.empty()) fail(place, "'" + reference + "' is missing");
    return path;
}

// ---- loads of several documents --------------------------------------------------------

const Document* LoadSet::open(const std::string& fileName, const char* format, int maxVersion, bool nested,
                              std::string* why) {
    why->clear();
    // Counted before the lookup, so naming a file already held uses up a reference too. With the
    // default of 256, the 257th nested use is refused even if all of them name one file.
    if (nested && ++_references > _maxReferences) {
        *why = "more than " + std::to_string(_maxReferences) + " nested files in one load";
        return nullptr;
    }
    auto* files = FileUtils::getInstance();
    const std::string path = fileName.empty() ? std::string() : files->fullPathForFilename(fileName);
    // This creates an empty slot when the key is new, and `kept` refers to the slot itself. A file
    // that was not found is keyed by the name given, so its failed document is kept as well and
    // its fault is logged once.
    auto& kept = _documents[path.empty() ? fileName : path];
    // The outcome of the first use is repeated: a document that failed gives null again, without
    // another read or log line and with `why` empty.
    if (kept) return kept->failed() || kept->root().isNull() ? nullptr : kept.get();
    if (_values >= kMaxValues) {
        *why = "the files of one load hold more than " + std::to_string(kMaxValues) + " values";
        kept.reset();
        return nullptr;
    }
    kept = std::make_unique<Document>(_reader);
    Limits limits;
    // A document gets its own limit or what the load has left, whichever is smaller. This keeps
    // `_values` at or below kMaxValues, so the subtraction cannot wrap.
    limits.maxValues = std::min(limits.maxValues, kMaxValues - _values);
    if (!path.empty() && files->isFileExist(path)) {
        const long size = files->getFileSize(path);
        // Refuses a file that would fit a document's own limit but not the bytes left for the
        // load. One above its own limit goes on to load(), which refuses and logs it. `_bytes`
        // does not pass `_maxBytes`, so the difference cannot wrap.
        if (size > 0 && static_cast<unsigned long>(size) <= limits.maxBytes &&
            static_cast<size_t>(size) > _maxBytes - _bytes) {
            *why = "the files of one load pass " + std::to_string(_maxBytes) + " bytes";
            kept.reset();
            return nullptr;
        }
        // Checked again as the file is read, should it have grown meanwhile.
        limits.maxBytes = std::min(limits.maxBytes, _maxBytes - _bytes);
        // Charged before the load and capped at the reduced limit, so the total stays within
        // `_maxBytes`. A file that then fails to parse has still used its share.
        if (size > 0) _bytes += std::min(static_cast<size_t>(size), limits.maxBytes);
    }
    const bool loaded = kept->load(fileName, format, maxVersion, limits);
    // Added for failed documents too: one refused for its format or version still holds its nodes,
    // while one that could not be parsed has been cleared and adds 0.
    _values += kept->valueCount();
    return loaded ? kept.get() : nullptr;
}

// ---- values -------------------------------------------------------------------------------

Kind Value::kind() const { return _doc ? _doc->_nodes[_index].kind : Kind::Null; }

bool Value::asBool(bool def) const { return kind() == Kind::Bool ? _doc->_nodes[_index].number.i != 0 : def; }

// An integer is returned as it is. A float counts when it is whole: 3.0 gives 3, while 3.5,
// infinity and NaN give the default.
int64_t Value::asInt64(int64_t def) const {
    if (kind() == Kind::Int) return _doc->_nodes[_index].number.i;
    if (kind() == Kind::Float) {
        const double f = _doc->_nodes[_index].number.f;
        // whole floats inside the range only (9.2e18 is the last double below 2^63)
        if (std::isfinite(f) && f == std::floor(f) && f >= -9.2e18 && f <= 9.2e18) return static_cast<int64_t>(f);
    }
    return def;
}

int Value::asInt(int def) const {
    // INT64_MIN serves as the mark for "no integer". It lies outside the range of int, so no
    // usable value is lost by it.
    const int64_t v = asInt64(INT64_MIN);
    if (v == INT64_MIN || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
    return static_cast<int>(v);
}

double Value::asDouble(double def) const {
    if (kind() == Kind::Int) return static_cast<double>(_doc->_nodes[_index].number.i);
    if (kind() == Kind::Float && std::isfinite(_doc->_nodes[_index].number.f)) return _doc->_nodes[_index].number.f;
    return def;
}

float Value::asFloat(float def) const {
    // NaN marks a missing or unfit number here, as asDouble() does not return one from the
    // document. A finite number too large for a float, such as 1e39, gives the default instead of
    // infinity.
    const double v = asDouble(std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(v) || std::fabs(v) > std::numeric_limits<float>::max()) return def;
    return static_cast<float>(v);
}

// The view points into the document's string pool, and nothing is copied. It carries its own
// length, so a text may contain NUL bytes and is not NUL-terminated at its end.
std::string_view Value::asView(std::string_view def) const {
    if (kind() != Kind::String) return def;
    const auto& node = _doc->_nodes[_index];
    return std::string_view(_doc->_strings.data() + node.first, node.count);
}

size_t Value::size() const {
    const Kind k = kind();
    return k == Kind::Array || k == Kind::Object ? _doc->_nodes[_index].count : 0;
}

Value Value::operator[](size_t i) const {
    if (kind() != Kind::Array || i >= size()) return Value();
    return Value(_doc, _doc->_nodes[_index].first + static_cast<uint32_t>(i));
}

Value Value::operator[](std::string_view key) const {
    if (kind() != Kind::Object) return Value();
    const auto& node = _doc->_nodes[_index];
    // Looks at the members in document order, so the first of two equal keys wins and the cost
    // grows with the number of members. Member m has its key at first + 2m and its value right
    // after it.
    for (uint32_t m = 0; m < node.count; ++m) {
        const Value name(_doc, node.first + 2 * m);
        if (name.asView() == key) return Value(_doc, node.first + 2 * m + 1);
    }
    return Value();
}

std::string_view Value::keyAt(size_t i) const {
    if (kind() != Kind::Object || i >= size()) return {};
    return Value(_doc, _doc->_nodes[_index].first + 2 * static_cast<uint32_t>(i)).asView();
}

Value Value::valueAt(size_t i) const {
    if (kind() != Kind::Object || i >= size()) return Value();
    return Value(_doc, _doc->_nodes[_index].first + 2 * static_cast<uint32_t>(i) + 1);
}

// ---- writing ------------------------------------------------------------------------------

namespace {

// Works with both of rapidjson's writers, which share these calls but no base class. Members go
// out in document order, repeated keys included.
template <typename Writer>
void writeJson(Writer& w, const Value& v) {
    // The tree is bounded in depth by the reader's limit, so recursion stays shallow.
    switch (v.kind()) {
    case Kind::Null: w.Null(); break;
    case Kind::Bool: w.Bool(v.asBool()); break;
    case Kind::Int: w.Int64(v.asInt64()); break;
    // asDouble() gives 0 for infinity and NaN, which the binary form can carry and JSON cannot, so
    // a number is still written and the text stays valid.
    case Kind::Float: w.Double(v.asDouble()); break;
    case Kind::String: {
        const std::string_view s = v.asView();
        w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
        break;
    }
    case Kind::Array:
        w.StartArray();
        for (size_t i = 0; i < v.size(); ++i) writeJson(w, v[i]);
        w.EndArray();
        break;
    case Kind::Object:
        w.StartObject();
        for (size_t i = 0; i < v.size(); ++i) {
            const std::string_view k = v.keyAt(i);
            w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
            writeJson(w, v.valueAt(i));
        }
        w.EndObject();
        break;
    }
}

// Writes a value depth first with definite lengths, which is what fromBinary() accepts: a
// container's header states its count, and the items follow with no end mark.
struct CborOut {
    std::string bytes;
    template <typename F>
    void put(F encode) {
        // Enough for anything encoded through it: a CBOR header or number takes at most 9 bytes,
        // one for the type and up to eight for the value. Text bytes do not pass through here.
        unsigned char scratch[16];
        const size_t n = encode(scratch, sizeof scratch);
        bytes.append(reinterpret_cast<const char*>(scratch), n);
    }
    void text(std::string_view s) {
        put([&](unsigned char* b, size_t n) { return cbor_encode_string_start(s.size(), b, n); });
        bytes.append(s.data(), s.size());
    }
    void value(const Value& v) {
        switch (v.kind()) {
        case Kind::Null: put([](unsigned char* b, size_t n) { return cbor_encode_null(b, n); }); break;
        case Kind::Bool: put([&](unsigned char* b, size_t n) { return cbor_encode_bool(v.asBool(), b, n); }); break;
        case Kind::Int: {
            const int64_t i = v.asInt64();
            // CBOR stores a negative integer as -1 - i, the reverse of negint(): -1 is written as
            // 0 and -500 as 499. For INT64_MIN this gives INT64_MAX, so the subtraction does not
            // overflow.
            if (i >= 0) put([&](unsigned char* b, size_t n) { return cbor_encode_uint(static_cast<uint64_t>(i), b, n); });
            else put([&](unsigned char* b, size_t n) { return cbor_encode_negint(static_cast<uint64_t>(-1 - i), b, n); });
            break;
        }
        case Kind::Float: {
            // Single precision where it loses nothing, which most coordinates are.
            const double d = v.asDouble();
            const float f = static_cast<float>(d);
            // Comparing after the round trip shows whether anything was lost: 0.5 survives and
            // takes 5 bytes, while 0.1 does not and takes 9.
            if (static_cast<double>(f) == d) put([&](unsigned char* b, size_t n) { return cbor_encode_single(f, b, n); });
            else put([&](unsigned char* b, size_t n) { return cbor_encode_double(d, b, n); });
            break;
        }
        case Kind::String: text(v.asView()); break;
        case Kind::Array:
            put([&](unsigned char* b, size_t n) { return cbor_encode_array_start(v.size(), b, n); });
            for (size_t i = 0; i < v.size(); ++i) value(v[i]);
            break;
        case Kind::Object:
            put([&](unsigned char* b, size_t n) { return cbor_encode_map_start(v.size(), b, n); });
            for (size_t i = 0; i < v.size(); ++i) {
                text(v.keyAt(i));
                value(v.valueAt(i));
            }
            break;
        }
    }
};

} // namespace

std::string toJson(const Value& value, bool pretty) {
    rapidjson::StringBuffer buffer;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 2);
        // Keeps each array on one line, so lists of numbers do not spread over a line per item;
        // objects are still indented.
        writer.SetFormatOptions(rapidjson::kFormatSingleLineArray);
        writeJson(writer, value);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writeJson(writer, value);
    }
    // Built with the buffer's size, so the length does not depend on finding a terminator.
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string toBinary(const Value& value) {
    CborOut out;
    // Without the mark in front, isBinary() would not recognise the result and parse() would try
    // to read it as JSON.
    out.bytes.assign(reinterpret_cast<const char*>(kBinaryMark), sizeof kBinaryMark);
    out.value(value);
    return out.bytes;
}

} // namespace cc::doc
