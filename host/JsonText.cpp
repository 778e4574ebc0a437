// Iterative JSON parsing with a nesting limit.
#include "host/JsonText.h"
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

// Passes every event to the document and stops the parse when nesting gets too deep.
struct NestingLimitedHandler {
    rapidjson::Document& doc;
    int depth = 0;
    bool tooDeep = false;

    // Counts the level before testing it, so 64 nested levels pass and the 65th is refused.
    // Returning false makes the reader stop, and the flag tells this case from a syntax error.
    bool enter() {
        if (++depth <= kMaxJsonNesting) return true;
        tooDeep = true;
        return false;
    }
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned u) { return doc.Uint(u); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t u) { return doc.Uint64(u); }
    bool Double(double d) { return doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    // The depth check comes first, so the document never receives the start of a refused level.
    bool StartObject() { return enter() && doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --depth; return doc.EndObject(n); }
    bool StartArray() { return enter() && doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --depth; return doc.EndArray(n); }
};

} // namespace

// Parses into a separate document and swaps it in only on success, which is what keeps the
// caller's `doc` intact after a failure.
JsonTextResult parseJsonText(const std::string& text, rapidjson::Document& doc) {
    JsonTextResult result;
    rapidjson::Document parsed;
    rapidjson::MemoryStream stream(text.data(), text.size());
    auto generate = [&](rapidjson::Document& target) {
        NestingLimitedHandler handler{target};
        rapidjson::Reader reader;
        // Iterative: the parser keeps its own stack instead of recursing per level.
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
        // The handler and reader end with this lambda, so their findings are copied out here.
        result.tooDeep = handler.tooDeep;
        result.code = reader.GetParseErrorCode();
        result.offset = reader.GetErrorOffset();
        result.ok = !reader.HasParseError();
        return result.ok;
    };
    // Populate takes over the root value only when the generator returns true; the result
    // therefore has to reflect the reader's error state.
    parsed.Populate(generate);
    if (result.ok) doc.Swap(parsed);
    return result;
}
