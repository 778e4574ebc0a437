// Data documents from real files: JSON and its binary form give the same tree, getters fall back
// to defaults, hostile bytes give false with one log line, references stay inside the search paths.
#include "engine/base/Log.h"
#include "engine/files/DataDocument.h"
#include "engine/files/FileUtils.h"
#include "tests/support/TempDir.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cc::doc::Document;
using cc::doc::Limits;
using testsupport::TempDir;

// Checks how Document parses, loads and resolves, and how LoadSet shares documents within one
// load. Log output is part of what is tested: a LogLines object collects lines from its
// construction to the end of its scope, so where it is declared decides which calls are counted.
// The fixture points the shared FileUtils at a fresh temporary folder for each test. The parsing
// tests work on bytes in memory, the later ones on files written below that folder's res.
struct LogLines {
    std::vector<std::string> lines;
    // Declared after lines, so the vector exists before the observer that writes to it is
    // registered. The observer holds this object's address, so a LogLines must not be copied or
    // moved.
    int id;
    LogLines() : id(cc::addLogObserver([this](const std::string& l) { lines.push_back(l); })) {}
    ~LogLines() { cc::removeLogObserver(id); }
};

class DataDocumentTest : public ::testing::Test {
protected:
    // The resource root is the only place to look: with no search paths added, "ui/screen.json" is
    // found as res/ui/screen.json below tmp.
    void SetUp() override {
        files = cc::FileUtils::getInstance();
        files->setDefaultResourceRootPath(tmp / "res");
        files->setSearchPaths({});
    }
    // Runs before the fixture's members are destroyed, so the shared instance is dropped while the
    // folder it points to still exists.
    void TearDown() override { cc::FileUtils::destroyInstance(); }
    TempDir tmp;
    cc::FileUtils* files = nullptr;
};

const char* kSample = R"({"format": "sample", "version": 2, "name": "tree", "count": 3, "scale": 1.5,
  "whole": 4.0, "big": 5000000000, "on": true, "none": null, "text": "a\u00e9b",
  "items": [1, -2, {"k": "v"}, [], {}], "dup": 1, "dup": 2})";

// Reads the sample as JSON and as its binary form and checks both the same way.
TEST_F(DataDocumentTest, JsonAndBinaryGiveTheSameTreeAndTypedGetters) {
    Document json("Test");
    // The last argument is the highest version accepted, not an exact match: against 2, the
    // hostile cases below see both 3 and 0 refused.
    ASSERT_TRUE(json.parse(kSample, std::strlen(kSample), "sample.json", "sample", 2));
    // The binary is made from the parsed tree, so the comparison below covers writing and reading
    // the binary form together.
    const std::string binary = cc::doc::toBinary(json.root());
    ASSERT_TRUE(cc::doc::isBinary(binary.data(), binary.size()));
    Document bin("Test");
    ASSERT_TRUE(bin.parse(binary.data(), binary.size(), "sample.bin", "sample", 2));
    EXPECT_TRUE(bin.wasBinary());
    EXPECT_EQ(cc::doc::toJson(json.root(), false), cc::doc::toJson(bin.root(), false));
    EXPECT_LT(binary.size(), std::strlen(kSample));

    for (const Document* d : {&json, &bin}) {
        const auto r = d->root();
        EXPECT_EQ(d->version(), 2);
        EXPECT_EQ(r.getString("name"), "tree");
        EXPECT_EQ(r.getInt("count"), 3);
        EXPECT_FLOAT_EQ(r.getFloat("scale"), 1.5f);
        EXPECT_EQ(r.getInt("whole"), 4);          // a whole float reads as an integer
        EXPECT_EQ(r.getInt("scale", -1), -1);     // a fraction does not
        EXPECT_EQ(r.getInt("big", -1), -1);       // outside int
        EXPECT_EQ(r["big"].asInt64(), 5000000000LL);
        EXPECT_TRUE(r.getBool("on"));
        EXPECT_TRUE(r["none"].isNull());
        // U+00E9 is the two bytes c3 a9 in UTF-8. The literal is split because b is a hex digit
        // and would otherwise be taken into the escape before it.
        EXPECT_EQ(r.getString("text"), "a\xc3\xa9" "b");
        EXPECT_EQ(r.getInt("dup"), 1);            // the first of two equal keys
        // wrong kinds and missing members take the defaults
        EXPECT_EQ(r.getInt("name", 7), 7);
        EXPECT_EQ(r.getString("count", "d"), "d");
        EXPECT_FALSE(r.getBool("count", false));
        // A missing member reads as a null value that can itself be indexed, so a chain of lookups
        // needs no checks on the way and ends in the default.
        EXPECT_EQ(r["missing"]["deeper"][3].getInt("x", 9), 9);
        const auto items = r["items"];
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[1].asInt(), -2);
        EXPECT_EQ(items[2].getString("k"), "v");
        EXPECT_TRUE(items[3].isArray());
        EXPECT_TRUE(items[4].isObject());
        // One past the last of the five items: reading out of range gives null too.
        EXPECT_TRUE(items[5].isNull());
        EXPECT_EQ(r.keyAt(0), "format");
    }
}

// Inside the root object, nested(8) makes nine levels, one more than the limit of 8.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The format and version are acceptable here, so the member x is the only thing that can be
// refused.
std::string withRoot(const std::string& member) {
    return R"({"format": "sample", "version": 1, "x": )" + member + "}";
}

TEST_F(DataDocumentTest, HostileBytesGiveFalseAndOneLine) {
    // Small limits let short inputs cross them. Each is passed by a little: 101 numbers against
    // 100 values, 11 members against 10, 17 letters against 16 bytes. The text of 5000 spaces
    // breaks both the string and the size limit, and the expected line shows that the total size
    // is checked first.
    Limits small;
    small.maxValues = 100;
    small.maxMembers = 10;
    small.maxStringBytes = 16;
    small.maxDepth = 8;
    small.maxBytes = 4096;
    std::string manyMembers = "{";
    for (int i = 0; i < 11; ++i) manyMembers += std::string(i ? "," : "") + "\"m" + std::to_string(i) + "\":1";
    manyMembers += "}";
    std::string manyItems = "[";
    for (int i = 0; i < 100; ++i) manyItems += "1,";
    manyItems += "1]";
    // binary containers claiming more items than there are bytes
    const std::string hugeArray = std::string("\xd9\xd9\xf7\x9b\x00\x00\x00\x00\xff\xff\xff\xff", 12);
    const std::string hugeMap = std::string("\xd9\xd9\xf7\xbb\x7f\xff\xff\xff\xff\xff\xff\xff", 12);
    // The explicit length keeps zero bytes that would end a plain C string, as in some of the
    // neighbouring cases. Here it counts 3 bytes of mark, 1 and 8 that follow, and the 2 letters.
    // The letters stand in a literal of their own because they are hex digits and would extend the
    // last escape.
    const std::string hugeText = std::string("\xd9\xd9\xf7\x7b\x7f\xff\xff\xff\xff\xff\xff\xff" "ab", 14);
    const std::string intKey = std::string("\xd9\xd9\xf7\xa1\x01\x02", 6);
    const std::string trailing = std::string("\xd9\xd9\xf7\xa0\x00", 5);
    const std::string indefinite = std::string("\xd9\xd9\xf7\x9f\xff", 5);
    const std::string byteString = std::string("\xd9\xd9\xf7\x41\x00", 5);
    const std::string innerTag = std::string("\xd9\xd9\xf7\x81\xc1\x00", 6);
    struct Case {
        const char* what;
        std::string bytes;
        const char* expect;  // a part of the one log line
    } cases[] = {
        {"empty", "", "not JSON"},
        {"not JSON", "{\"format\": ", "not JSON"},
        {"bad UTF-8", withRoot("\"\xff\xfe\""), "not JSON"},
        {"an array at the root", "[1]", "root: not an object"},
        {"another format", R"({"format": "other", "version": 1})", "format: 'other'"},
        {"no format", R"({"version": 1})", "format: ''"},
        {"a newer version", R"({"format": "sample", "version": 3})", "version: 3"},
        {"version zero", R"({"format": "sample", "version": 0})", "version: 0"},
        {"a version of text", R"({"format": "sample", "version": "1"})", "version: 0"},
        {"too deep", withRoot(nested(8)), "nested deeper than 8"},
        {"too many values", withRoot(manyItems), "more than 100 values"},
        {"too many members", withRoot(manyMembers), "more than 10 members"},
        {"a long text", withRoot("\"" + std::string(17, 'a') + "\""), "more than 16 bytes"},
        {"too large", withRoot("\"" + std::string(5000, ' ') + "\""), "larger than 4096"},
        {"binary: array longer than the data", hugeArray, "array longer than the bytes left"},
        {"binary: object longer than the data", hugeMap, "object longer than the bytes left"},
        {"binary: text longer than the data", hugeText, "ends early"},
        {"binary: a number as key", intKey, "key that is no text"},
        {"binary: bytes after the root", trailing, "bytes after"},
        {"binary: indefinite length", indefinite, "indefinite length"},
        {"binary: byte string", byteString, "byte string"},
        {"binary: a tag inside", innerTag, "tagged value"},
        {"binary: the mark alone", std::string("\xd9\xd9\xf7", 3), "ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new collector for each case, so the count of one line belongs to this parse alone.
        LogLines log;
        Document d("Test");
        EXPECT_FALSE(d.parse(c.bytes.data(), c.bytes.size(), "bad.json", "sample", 2, small));
        // An ASSERT, because the checks below read the first line and there may be none.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("Test: 'bad.json': "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.expect), std::string::npos) << log.lines[0];
        // A refused document may still hold its root. If it does, the format must be readable from
        // it, except in the two cases whose bytes have no such member.
        EXPECT_TRUE(d.root().isNull() || !d.root()["format"].isNull() || std::string(c.what) == "no format" ||
                    std::string(c.what) == "an array at the root");
    }
}

TEST_F(DataDocumentTest, LoadsThroughSearchPathsAndResolvesOnlyInsideThem) {
    tmp.write("res/ui/screen.json", R"({"format": "sample", "version": 1})");
    tmp.write("res/ui/button.png", "png");
    tmp.write("res/shared/font.ttf", "ttf");
    // This file really exists, and from res/ui the reference ../../outside/secret.txt leads
    // exactly to it. It is therefore refused for where it lies, not for being missing.
    tmp.write("outside/secret.txt", "secret");
    Document d("Test");
    ASSERT_TRUE(d.load("ui/screen.json", "sample", 1));
    EXPECT_EQ(d.fullPath(), tmp / "res/ui/screen.json");
    EXPECT_EQ(d.resolve("button.png", "texture"), tmp / "res/ui/button.png");     // beside the document
    EXPECT_EQ(d.resolve("shared/font.ttf", "font"), tmp / "res/shared/font.ttf");  // through the search paths
    struct Refused {
        std::string reference;
        const char* expect;
    } refused[] = {
        {"../../outside/secret.txt", "outside the search paths"},
        {tmp / "outside/secret.txt", "outside the search paths"},
        {"nothing.png", "'nothing.png' is missing"},
        {"", "names no file"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.reference);
        Document fresh("Test");
        ASSERT_TRUE(fresh.load("ui/screen.json", "sample", 1));
        // Begins after the load, so only what resolve says is counted. The second argument of
        // resolve is a label that comes back in the log line to show where the reference stood.
        LogLines log;
        EXPECT_EQ(fresh.resolve(r.reference, "nodes[0].texture"), "");
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("'ui/screen.json': nodes[0].texture: "), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find(r.expect), std::string::npos) << log.lines[0];
    }
    LogLines log;
    Document missing("Test");
    EXPECT_FALSE(missing.load("ui/none.json", "sample", 1));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("'ui/none.json': file: missing"), std::string::npos) << log.lines[0];
}

// One load's documents: each file read once however often it is named, nested references and
// bytes bounded, and a refusal says why without reading the file.
TEST_F(DataDocumentTest, ALoadSetReadsEachFileOnceWithinItsBudgets) {
    const std::string padded = R"({"format": "sample", "version": 1, "pad": ")" + std::string(1000, 'x') + "\"}";
    for (const char* name : {"a.json", "b.json", "c.json"}) tmp.write(std::string("res/") + name, padded);
    tmp.write("res/other.json", R"({"format": "other", "version": 1})");
    // Room for four nested references and for two padded files with 10 bytes to spare. A padded
    // file is 1045 bytes, so the budget is 2100.
    cc::doc::LoadSet set("Test", 4, 2 * padded.size() + 10);
    std::string why;
    // The count is shared by all documents, so only differences are compared.
    const size_t before = Document::filesRead();
    // The false marks the top document, which does not count as a nested reference. The set keeps
    // the documents it hands out, so the pointers are not deleted here.
    const Document* top = set.open("a.json", "sample", 1, false, &why);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->root().getString("pad").size(), 1000u);
    EXPECT_EQ(set.open(tmp / "res/a.json", "sample", 1, true, &why), top) << "the same file, by its full path";
    EXPECT_NE(set.open("b.json", "sample", 1, true, &why), nullptr);
    // Both calls count although neither reads the file again. With a.json by its full path and the
    // first b.json they make the four references checked below.
    EXPECT_EQ(set.open("b.json", "sample", 1, true, &why), set.open("b.json", "sample", 1, true, &why));
    EXPECT_EQ(Document::filesRead() - before, 2u);
    EXPECT_EQ(set.references(), 4u);
    EXPECT_EQ(set.bytesRead(), 2 * padded.size());
    // The fifth nested reference is refused, read or not.
    EXPECT_EQ(set.open("a.json", "sample", 1, true, &why), nullptr);
    EXPECT_NE(why.find("more than 4 nested files in one load"), std::string::npos) << why;

    // Plenty of references this time, so only the bytes can run out. After two files 100 of the
    // 2190 bytes are left: too few for c.json, enough for the 33 bytes of other.json.
    cc::doc::LoadSet small("Test", 16, 2 * padded.size() + 100);
    ASSERT_NE(small.open("a.json", "sample", 1, false, &why), nullptr);
    ASSERT_NE(small.open("b.json", "sample", 1, true, &why), nullptr);
    const size_t read = Document::filesRead();
    EXPECT_EQ(small.open("c.json", "sample", 1, true, &why), nullptr);
    EXPECT_NE(why.find("the files of one load pass"), std::string::npos) << why;
    EXPECT_EQ(Document::filesRead(), read) << "refused from its size, before it is read";
    // A file that does not read (or is of another format) logs its own line; `why` stays empty.
    LogLines log;
    // The text from the refusal of c.json is still in why, so finding it empty afterwards shows
    // that open clears it.
    EXPECT_EQ(small.open("other.json", "sample", 1, true, &why), nullptr);
    EXPECT_TRUE(why.empty());
    ASSERT_EQ(log.lines.size(), 1u);
    // The set remembers the failure: asking again gives null once more but adds no second line.
    EXPECT_EQ(small.open("other.json", "sample", 1, true, &why), nullptr);
    EXPECT_EQ(log.lines.size(), 1u) << "said once";
}

} // namespace
