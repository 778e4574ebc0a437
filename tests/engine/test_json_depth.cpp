// JSON that files and downloads carry, nested deeper than any reader allows: refused with one
// line, without recursion, while files within the bound read as before.
#include "engine/assets/Manifest.h"
#include "engine/base/Log.h"
#include "engine/base/internal/BoundedJson.h"
#include "engine/studio/Components.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// `depth` arrays or objects around one number.
std::string nested(size_t depth, bool objects) {
    std::string text;
    // An object level takes six characters, five to open it and one to close it, so 200000 levels
    // reserve 1,200,008 bytes. Arrays need less.
    text.reserve(depth * 6 + 8);
    for (size_t i = 0; i < depth; ++i) text += objects ? "{\"n\":" : "[";
    text += "1";
    for (size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
    return text;
}

// One nested value and whether a reader should accept it once a test has placed it inside an outer
// object.
struct Case {
    const char* what;
    std::string inner;
    bool read;
};

// The outer object adds a level, so kMaxDepth levels here exceed the bound by one and kMaxDepth -
// 1 just fit. Cutting the array text at 200000 characters keeps only the opening brackets.
std::vector<Case> cases() {
    return {
        {"200000 arrays", nested(200000, false), false},
        {"200000 objects", nested(200000, true), false},
        {"a bound's worth plus one", nested(cc::json::kMaxDepth, false), false},
        {"200000 arrays cut short", nested(200000, false).substr(0, 200000), false},
        {"just within the bound", nested(cc::json::kMaxDepth - 1, true), true},
        {"flat", "[1, 2, 3]", true},
    };
}

// Collects the log lines written while `f` runs. The observer refers to the local vector, so it is
// removed before the function returns.
std::vector<std::string> loggedBy(const std::function<void()>& f) {
    std::vector<std::string> lines;
    const int id = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    f();
    cc::removeLogObserver(id);
    return lines;
}

TEST(JsonDepth, ComponentAttributesRefuseDeepNestingWithOneLine) {
    testsupport::TempDir dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // The member inside the outer object adds one level.
        const std::string file = dir.write("attributes.json", "{\"speed\": 3, \"deep\": " + c.inner + "}");
        auto* attribute = cc::studio::ComAttribute::create();
        // Set before parsing, to show that neither a refused nor an accepted file disturbs values
        // already held.
        attribute->setInt("kept", 7);
        bool read = false;
        const auto lines = loggedBy([&] { read = attribute->parse(file); });
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(attribute->getInt("kept"), 7);
        // "speed" comes before the deep member in the text, yet a refused file must not leave it
        // behind: an absent integer reads as 0.
        EXPECT_EQ(attribute->getInt("speed"), c.read ? 3 : 0);
        EXPECT_EQ(lines.size(), c.read ? 0u : 1u);
    }
}

TEST(JsonDepth, ManifestsRefuseDeepNesting) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto* manifest = cc::extension::Manifest::createFromText(
            "{\"version\": \"1.2\", \"assets\": {}, \"extra\": " + c.inner + "}", false, &error);
        // A refusal gives a null manifest and fills `error`, which is checked below.
        EXPECT_EQ(manifest != nullptr, c.read) << error;
        if (manifest) {
            EXPECT_EQ(manifest->getVersion(), "1.2");
        }
        else EXPECT_NE(error.find("not a JSON object"), std::string::npos) << error;
    }
}

TEST(JsonDepth, TheBoundedReaderKeepsEveryKindOfValue) {
    rapidjson::Document doc;
    std::string why;
    ASSERT_TRUE(cc::json::parseBounded(doc, R"({"a": [null, true, -3, 4000000000, -5000000000, 1.5, "s\u00e9"], "b": {}})", &why))
        << why;
    const auto& a = doc["a"];
    ASSERT_EQ(a.Size(), 7u);
    EXPECT_TRUE(a[0].IsNull());
    EXPECT_TRUE(a[1].GetBool());
    EXPECT_EQ(a[2].GetInt(), -3);
    EXPECT_EQ(a[3].GetUint(), 4000000000u);
    EXPECT_EQ(a[4].GetInt64(), -5000000000LL);
    EXPECT_DOUBLE_EQ(a[5].GetDouble(), 1.5);
    EXPECT_EQ(std::string(a[6].GetString()), "s\xc3\xa9");
    EXPECT_TRUE(doc["b"].IsObject());

    // With a bound of 2, three levels fail and two pass, so the bound itself is still allowed.
    EXPECT_FALSE(cc::json::parseBounded(doc, "[[[1]]]", &why, 2));
    EXPECT_NE(why.find("nested deeper than 2"), std::string::npos) << why;
    // The document held an object from the first parse; a failed parse leaves it null instead of
    // keeping old or partial content.
    EXPECT_TRUE(doc.IsNull());
    EXPECT_TRUE(cc::json::parseBounded(doc, "[[1]]", &why, 2));
    EXPECT_FALSE(cc::json::parseBounded(doc, "{} trailing", &why));
    // The final argument lets text follow the value, which the call above refuses.
    EXPECT_TRUE(cc::json::parseBounded(doc, "{} trailing", &why, cc::json::kMaxDepth, true));
}

} // namespace
