// JSON text read by the host (config files, the menu title table): parsed without
// recursion and with a nesting limit, so a hostile file cannot exhaust the stack.
#pragma once
#include <rapidjson/document.h>
#include <string>

// Deeper nesting than any of the host's files needs; deeper text is refused.
constexpr int kMaxJsonNesting = 64;

struct JsonTextResult {
    bool ok = false;
    bool tooDeep = false; // objects and arrays nested deeper than kMaxJsonNesting
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    size_t offset = 0;
};

// Parses `text` into `doc` (left unchanged unless the parse succeeds).
JsonTextResult parseJsonText(const std::string& text, rapidjson::Document& doc);
