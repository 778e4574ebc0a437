// Reading JSON that a file or a download carries: without recursion, and refusing arrays and
// objects nested deeper than a limit, so a hostile file can exhaust neither the stack nor the heap
// through nesting.
#pragma once
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <string>

namespace cc::json {

// Deeper than any file the engine reads needs.
constexpr unsigned kMaxDepth = 256;

namespace detail {

// Hands every event to the document, counting the arrays and objects open.
struct DepthLimitedBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthLimitedBuilder> {
    using Ch = char;
    using SizeType = rapidjson::SizeType;
    rapidjson::Document& doc;
    unsigned maxDepth;
    unsigned depth = 0;
    bool tooDeep = false;

    DepthLimitedBuilder(rapidjson::Document& d, unsigned limit) : doc(d), maxDepth(limit) {}

    bool open() {
        if (++depth > maxDepth) tooDeep = true;
        return !tooDeep;
    }
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned i) { return doc.Uint(i); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t i) { return doc.Uint64(i); }
    bool Double(double d) { return doc.Double(d); }
    bool RawNumber(const Ch* s, SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
    bool String(const Ch* s, SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool Key(const Ch* s, SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool StartObject() { return open() && doc.StartObject(); }
    bool EndObject(SizeType n) {
        --depth;
        return doc.EndObject(n);
    }
    bool StartArray() { return open() && doc.StartArray(); }
    bool EndArray(SizeType n) {
        --depth;
        return doc.EndArray(n);
    }
};

} // namespace detail

// Parses `text` (one JSON value; what follows it is ignored when `stopWhenDone`) into `doc`.
// False, with `doc` left null and a short reason in `why`, for text that is not JSON or that
// nests arrays and objects deeper than `maxDepth`.
inline bool parseBounded(rapidjson::Document& doc, const std::string& text, std::string* why = nullptr,
                         unsigned maxDepth = kMaxDepth, bool stopWhenDone = false) {
    detail::DepthLimitedBuilder builder(doc, maxDepth);
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document&) {
        rapidjson::MemoryStream bytes(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
        rapidjson::Reader reader;
        result = stopWhenDone
                     ? reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, builder)
                     : reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
        return !result.IsError();
    };
    doc.SetNull();
    doc.Populate(generate);
    if (!result.IsError()) return true;
    doc.SetNull();
    if (why) {
        *why = builder.tooDeep ? "values nested deeper than " + std::to_string(maxDepth) + " levels"
                               : "not JSON (offset " + std::to_string(result.Offset()) + ")";
    }
    return false;
}

} // namespace cc::json
