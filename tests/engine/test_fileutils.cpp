// File utilities against real folders: search-path order, whole-file I/O, the writable folder, plists.
#include "engine/files/FileUtils.h"
#include "engine/files/Plist.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using cc::FileUtils;
using cc::Value;
using cc::ValueMap;
using cc::ValueVector;
using testsupport::TempDir;

// Resolves names, writes files and reads them back through one FileUtils instance working on a
// temporary folder on the real disk. Each test begins with that folder as the resource root and an
// empty search list, so a bare name such as "f.txt" is looked up inside it. Search paths, the path
// encoding and the writable path belong to the instance and can change later lookups, so TearDown
// destroys it; the file name encoding is static and is cleared on its own. Refusals are checked in
// two ways, by the returned value and by what is left on disk afterwards.
class FileUtilsTest : public ::testing::Test {
protected:
    // The root is set before the list because the list is completed with it. With an empty list
    // the root is still searched, and tests that add no search path depend on that.
    void SetUp() override {
        fu = FileUtils::getInstance();
        fu->setDefaultResourceRootPath(tmp.path());
        fu->setSearchPaths({});
    }
    void TearDown() override {
        // This map is set through a static call and not on the instance, so destroying the
        // instance is not relied on to drop it. A map left behind would rename files for the next
        // test.
        FileUtils::setFileNameEncoding({});
        FileUtils::destroyInstance();
    }
    // As a member, the folder is made before SetUp runs and goes away after TearDown, so it
    // outlives the FileUtils instance that points into it.
    TempDir tmp;
    FileUtils* fu = nullptr;
};

TEST_F(FileUtilsTest, FirstSearchPathInOrderWins) {
    tmp.write("a/only_root_sibling.txt", "a");
    tmp.write("b/shared.txt", "b");
    tmp.write("c/shared.txt", "c");
    tmp.write("c/only_c.txt", "c");
    tmp.write("sub/dir/deep.txt", "deep");
    tmp.write("at_root.txt", "root");

    // Three spellings on purpose: relative, absolute, and with a slash at the end. All three come
    // back absolute with one closing slash, and the resource root is added as a fourth entry.
    fu->setSearchPaths({"a", tmp / "b", "c/"});
    EXPECT_EQ(fu->getSearchPaths(),
              (std::vector<std::string>{tmp / "a/", tmp / "b/", tmp / "c/", tmp.path() + "/"}));

    struct Row { const char* name; std::string expected; };
    const Row rows[] = {
        {"shared.txt", tmp / "b/shared.txt"},
        {"only_c.txt", tmp / "c/only_c.txt"},
        {"at_root.txt", tmp / "at_root.txt"},       // the resource root stays searchable, last
        {"sub/dir/deep.txt", tmp / "sub/dir/deep.txt"},
        {"missing.txt", ""},
        {"", ""},
        {"/abs/not/there.txt", "/abs/not/there.txt"},  // absolute paths are taken as they are
    };
    // "shared.txt" is missing from a/ and found in b/, so the copy in c/ is not chosen. A relative
    // name that is found nowhere gives an empty string, but an absolute path is handed back even
    // though no such file exists, so a non-empty answer does not prove existence.
    for (const auto& r : rows) EXPECT_EQ(fu->fullPathForFilename(r.name), r.expected) << r.name;

    // Moving "c" to the front changes the answer although "b"'s answer was cached.
    fu->addSearchPath("c", true);
    EXPECT_EQ(fu->fullPathForFilename("shared.txt"), tmp / "c/shared.txt");
    EXPECT_EQ(fu->getSearchPaths().front(), tmp / "c/");
    // The list is now c/, a/, b/ and the root. A second entry for c/ would have made it five.
    EXPECT_EQ(fu->getSearchPaths().size(), 4u) << "re-adding moves, never duplicates";

    // A cached hit whose file disappeared falls through to the next match.
    std::remove((tmp / "c/shared.txt").c_str());
    EXPECT_EQ(fu->fullPathForFilename("shared.txt"), tmp / "b/shared.txt");

    // Resolution-order folders are tried inside each search path.
    tmp.write("b/hd/shared.txt", "hd");
    // c/ and a/ still come before b/ but hold no shared.txt at this point, with or without hd/, so
    // b/hd/ gives the first match.
    fu->setSearchResolutionsOrder({"hd", ""});
    // The last answer, b/shared.txt, still exists on disk, so a cached entry would look valid and
    // could hide the new file in hd/. Dropping the cache forces a new search.
    fu->purgeCachedEntries();
    EXPECT_EQ(fu->fullPathForFilename("shared.txt"), tmp / "b/hd/shared.txt");
}

TEST_F(FileUtilsTest, ExistenceAndAbsolutePaths) {
    tmp.write("res/f.txt", "x");
    fu->addSearchPath("res");
    // The file is reachable by its bare name through the search path as well as by its full path.
    EXPECT_TRUE(fu->isFileExist("f.txt"));
    EXPECT_TRUE(fu->isFileExist(tmp / "res/f.txt"));
    EXPECT_FALSE(fu->isFileExist("res"));  // a folder is not a file
    EXPECT_FALSE(fu->isFileExist("g.txt"));
    EXPECT_TRUE(fu->isDirectoryExist("res"));
    EXPECT_TRUE(fu->isDirectoryExist(tmp.path()));
    EXPECT_FALSE(fu->isDirectoryExist("f.txt"));
    EXPECT_FALSE(fu->isDirectoryExist(""));
    // The file holds the single byte "x". A missing file gives -1, which no real size can be, so
    // callers must test for it before using the number as a length.
    EXPECT_EQ(fu->getFileSize("f.txt"), 1);
    EXPECT_EQ(fu->getFileSize("nope"), -1);

    struct Row { const char* path; bool absolute; };
    // What counts is a leading slash. "./a", the empty string and the drive form "C:/x" are all
    // relative here.
    for (const Row& r : {Row{"/", true}, Row{"/a/b", true}, Row{"a/b", false}, Row{"./a", false}, Row{"", false},
                         Row{"C:/x", false}})
        EXPECT_EQ(fu->isAbsolutePath(r.path), r.absolute) << r.path;

    // The last part of the second argument is replaced: "/x/y/a.plist" loses "a.plist" and "/x/y/"
    // gains "b.png". If the first argument is absolute, the second has no effect.
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", "/x/y/a.plist"), "/x/y/b.png");
    EXPECT_EQ(fu->fullPathFromRelativeFile("/z/b.png", "/x/y/a.plist"), "/z/b.png");
}

TEST_F(FileUtilsTest, WholeFileReadAndWrite) {
    // The length is passed because a zero byte inside the text would otherwise end it. Eleven
    // takes the ten characters written plus the literal's own closing zero, so the data has a zero
    // byte in the middle and one at the end.
    const std::string bytes("bin\0ary\xff\r\n", 11);
    ASSERT_TRUE(fu->writeStringToFile(bytes, tmp / "out.bin"));
    EXPECT_EQ(fu->getStringFromFile("out.bin"), bytes);
    EXPECT_EQ(fu->getStringFromFile("out.bin", true), bytes);  // the script flag leaves bytes alone
    cc::Data d = fu->getDataFromFile(tmp / "out.bin", true);
    ASSERT_EQ(d.getSize(), 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.getBytes()), 11), bytes);

    // Overwrite is whole; a write into a missing folder fails and creates nothing.
    ASSERT_TRUE(fu->writeDataToFile(d, tmp / "out.bin"));
    // Five bytes replace eleven. A write that did not cut the file to its new length would leave
    // six old bytes after "short".
    ASSERT_TRUE(fu->writeStringToFile("short", tmp / "out.bin"));
    EXPECT_EQ(TempDir::read(tmp / "out.bin"), "short");
    EXPECT_FALSE(fu->writeStringToFile("x", tmp / "no/such/dir/f.txt"));
    // The first missing parent is checked, since a writer that made folders on the way would have
    // left "no" behind even if the write itself failed.
    EXPECT_FALSE(fu->isDirectoryExist(tmp / "no"));
    EXPECT_EQ(fu->listFiles(tmp.path()), std::vector<std::string>{tmp / "out.bin"}) << "no temporary left behind";

    EXPECT_TRUE(fu->getDataFromFile("missing").isNull());
    // The text form gives the same empty string for a missing file and for the empty one below. A
    // caller that must tell them apart needs another check, such as isNull on the data form for
    // the missing one.
    EXPECT_EQ(fu->getStringFromFile("missing"), "");
    ASSERT_TRUE(fu->writeStringToFile("", tmp / "empty"));
    EXPECT_EQ(fu->getStringFromFile("empty"), "");
}

TEST_F(FileUtilsTest, FoldersFilesAndRenames) {
    // None of the three folders exists yet, so one call has to make the whole chain.
    EXPECT_TRUE(fu->createDirectory(tmp / "x/y/z"));
    EXPECT_TRUE(fu->writeStringToFile("1", tmp / "x/y/z/f"));
    // This form takes the folder once and two names relative to it; RenamingInAFolderStaysInIt
    // covers the names it refuses.
    EXPECT_TRUE(fu->renameFile(tmp / "x/y/z", "f", "g"));
    EXPECT_EQ(TempDir::read(tmp / "x/y/z/g"), "1");
    // The relative folder is resolved like a resource, but the entries come back as full paths. A
    // folder is marked by its closing slash, and the listing does not go down into it, so g is not
    // reported.
    EXPECT_EQ(fu->listFiles("x/y"), std::vector<std::string>{tmp / "x/y/z/"});
    EXPECT_TRUE(fu->removeFile(tmp / "x/y/z/g"));
    // Removing a file that is already gone counts as a failure.
    EXPECT_FALSE(fu->removeFile(tmp / "x/y/z/g"));
    // x still contains y/z, so the removal has to work on a folder that is not empty.
    EXPECT_TRUE(fu->removeDirectory(tmp / "x"));
    EXPECT_FALSE(fu->isDirectoryExist(tmp / "x"));
}

TEST_F(FileUtilsTest, NothingIsWrittenThroughALinkToNothing) {
    tmp.write("real.txt", "old");
    // The folder "missing" does not exist either, so the link leads to a place where no file could
    // be made.
    ASSERT_EQ(::symlink((tmp / "missing/target.txt").c_str(), (tmp / "dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "real.txt").c_str(), (tmp / "live.txt").c_str()), 0);
    EXPECT_FALSE(fu->writeStringToFile("x", tmp / "dangling.txt"));
    EXPECT_FALSE(fu->isFileExist(tmp / "missing/target.txt"));
    char target[256] = {};
    // readlink gives the length of the link's text, or -1 if the path is not a link. A positive
    // result therefore shows that the link was not replaced by a plain file. It adds no closing
    // zero, hence the cleared buffer and the byte kept back.
    EXPECT_GT(::readlink((tmp / "dangling.txt").c_str(), target, sizeof target - 1), 0);  // the link stays
    // A writer that moves a finished file onto the given name would replace the link itself, so
    // the link must be followed first.
    EXPECT_TRUE(fu->writeStringToFile("new", tmp / "live.txt"));
    EXPECT_EQ(fu->getStringFromFile(tmp / "live.txt"), "new");
    // The write went through the link: the target changed and the link stays a link.
    EXPECT_EQ(TempDir::read(tmp / "real.txt"), "new");
    EXPECT_GT(::readlink((tmp / "live.txt").c_str(), target, sizeof target - 1), 0);
}

TEST_F(FileUtilsTest, RenamingInAFolderStaysInIt) {
    tmp.write("in/a.txt", "a");
    tmp.write("in/sub/b.txt", "b");
    struct Row { const char* from; const char* to; bool ok; };
    const Row rows[] = {
        {"a.txt", "../out.txt", false}, {"../in/a.txt", "c.txt", false}, {"a.txt", "sub/../../x", false},
        {"a.txt", "", false}, {"", "x", false}, {"a.txt", "..", false},
        {"a.txt", "sub/a.txt", true}, {"sub/b.txt", "b..txt", true},
    };
    // The rows share one folder and run in order: the six refusals must leave a.txt in place for
    // the seventh row to move it. "sub/../../x" begins inside the folder but ends above it, and
    // "../in/a.txt" is refused although it leads back to the same file. The ban is on ".." as a
    // whole path part, so "b..txt" is a legal name.
    for (const Row& r : rows) EXPECT_EQ(fu->renameFile(tmp / "in", r.from, r.to), r.ok) << r.from << " -> " << r.to;
    // This is where "../out.txt" would have landed.
    EXPECT_FALSE(fu->isFileExist(tmp / "out.txt"));
    EXPECT_EQ(TempDir::read(tmp / "in/sub/a.txt"), "a");
    EXPECT_EQ(TempDir::read(tmp / "in/b..txt"), "b");
}

TEST_F(FileUtilsTest, EncodedStringsDecodeOnlyWhenAsked) {
    fu->setEncodeWriteStringEnabled(true);
    // Fourteen is the exact count with the inner zero byte and without the literal's closing one.
    ASSERT_TRUE(fu->writeStringToFile(std::string("text\0with zero", 14), tmp / "enc.bin"));
    ASSERT_TRUE(fu->writeStringToFile("", tmp / "empty.bin"));
    // The switch concerns writing; it goes off again before the reads, which choose decoding
    // through their own flag.
    fu->setEncodeWriteStringEnabled(false);
    const std::string raw = fu->getStringFromFile(tmp / "enc.bin");
    // Without the flag the file comes back as stored: as many bytes as the text, plus the mark.
    EXPECT_EQ(raw.size(), 14u + sizeof(FileUtils::kEncodedMark));
    EXPECT_EQ(fu->getStringFromFile(tmp / "enc.bin", true), std::string("text\0with zero", 14));
    EXPECT_EQ(fu->getStringFromFile(tmp / "empty.bin", true), "");

    struct Row { std::string in; bool hex; bool ok; };
    // Three hex digits do not make whole bytes and "z" is not a hex digit, so both are refused.
    // Empty input succeeds with hex on or off.
    const Row rows[] = {{"abc", true, false}, {"zz", true, false}, {"", true, true}, {"", false, true}};
    for (const auto& r : rows) {
        std::string s = r.in;
        // The adapter works on s itself, so s shows what decode did to the buffer.
        cc::ResizableBufferAdapter<std::string> buffer(&s);
        EXPECT_EQ(FileUtils::decode(&buffer, static_cast<unsigned>(s.size()), 3, r.hex), r.ok) << r.in;
        if (!r.ok) {
            // A refused decode must leave the caller's text as it was.
            EXPECT_EQ(s, r.in);
        }
    }
    std::string s = "ab";
    cc::ResizableBufferAdapter<std::string> buffer(&s);
    EXPECT_FALSE(FileUtils::decode(&buffer, 3, 0, false));  // never past the buffer
}

TEST_F(FileUtilsTest, WritablePathIsCreatedOnDemand) {
    fu->setWritablePath(tmp / "w/sub");
    // The path gains a closing slash, so a file name can be appended directly, and by now the
    // nested folder exists.
    EXPECT_EQ(fu->getWritablePath(), tmp / "w/sub/");
    EXPECT_TRUE(fu->isDirectoryExist(tmp / "w/sub"));

    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may make the pointer from getenv invalid. Afterwards the
    // pointer serves just to tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    // An empty path drops the explicit choice, and the folder is then worked out from
    // XDG_DATA_HOME.
    fu->setWritablePath("");
    EXPECT_EQ(fu->getWritablePath(), tmp / "xdg/gamehost/");
    EXPECT_TRUE(fu->isDirectoryExist(tmp / "xdg/gamehost"));
    // The environment belongs to the whole process, so it is put back for later tests. A variable
    // that was not set is removed rather than set to an empty text. The checks above are
    // non-fatal, so this is reached even when one fails.
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

TEST_F(FileUtilsTest, EncodedNamesAreIdentityUntilMapped) {
    EXPECT_EQ(FileUtils::encodeFileName("a.png"), "a.png");
    EXPECT_EQ(fu->encodePath("ui/main/a.png"), "ui/main/a.png");

    // Two separate maps take part: a static one for file names and one on the instance for folder
    // names.
    FileUtils::setFileNameEncoding({{"a.png", "q1"}});
    fu->setPathEncoding({{"ui", "d7"}});
    EXPECT_EQ(FileUtils::encodeFileName("a.png"), "q1");
    // The path is mapped part by part: "ui" becomes "d7", "main" has no entry and stays, "a.png"
    // becomes "q1".
    EXPECT_EQ(fu->encodePath("ui/main/a.png"), "d7/main/q1");
    // With no file name after the slash, the folder is mapped and the slash is kept.
    EXPECT_EQ(fu->encodePath("ui/"), "d7/");

    // A resource stored under its encoded name is found by its plain name.
    tmp.write("d7/main/q1", "png");
    EXPECT_EQ(fu->fullPathForFilename("ui/main/a.png"), tmp / "d7/main/q1");
    EXPECT_EQ(fu->getStringFromFile("ui/main/a.png"), "png");
}

TEST_F(FileUtilsTest, PlistRoundTrip) {
    ValueMap inner{{"n", Value(-7)}, {"list", Value(ValueVector{Value("x"), Value(2.5), Value(false), Value(ValueVector{})})}};
    // The values sit at the edges of their types: 2147483647 is the largest 32-bit int, and 0.1
    // and 1e-300 compare equal afterwards only if enough digits are written. Empty texts, maps and
    // arrays must be stored too, not left out.
    ValueMap map{
        {"int", Value(2147483647)},
        {"neg", Value(-1)},
        {"real", Value(0.1)},
        {"tiny", Value(1e-300)},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"text", Value("a <b> & \"c\" 'd' \xe4\xb8\xad")},
        {"empty", Value("")},
        {"emptyMap", Value(ValueMap{})},
        {"inner", Value(inner)},
    };
    ASSERT_TRUE(fu->writeValueMapToFile(map, tmp / "r.plist"));
    EXPECT_EQ(fu->getValueMapFromFile("r.plist"), map);

    ValueVector vec{Value(1), Value("two"), Value(map)};
    ASSERT_TRUE(fu->writeValueVectorToFile(vec, tmp / "v.plist"));
    EXPECT_EQ(fu->getValueVectorFromFile("v.plist"), vec);
    // A valid plist with the wrong kind of root gives an empty map, the same answer as a malformed
    // one.
    EXPECT_TRUE(fu->getValueMapFromFile("v.plist").empty()) << "an array root is not a map";
}

// Texts XML cannot hold as they are (zero bytes, carriage returns, other control
// characters, blank-only texts) come back whole, as values and as keys, and the
// file stays well-formed XML.
TEST_F(FileUtilsTest, PlistTextsComeBackWhole) {
    const std::vector<std::string> texts = {"a\0b"s, "\r\n", "line\r", "   ", "\t\n ", " lead", "trail\n", "\x01\x1f\x7f",
                                            "]]> <![CDATA[", "&amp; &#0;", "\xe4\xb8\xad\xff", ""};
    ValueMap map;
    ValueVector vec;
    // Each text is tried in three places: as a map value, as part of a key, and as an array
    // element. The words in front keep the two kinds of keys apart, and the empty text yields the
    // key "key ".
    for (size_t i = 0; i < texts.size(); ++i) {
        map["value " + std::to_string(i)] = Value(texts[i]);
        map["key " + texts[i]] = Value(static_cast<int>(i));
        vec.push_back(Value(texts[i]));
    }
    map["list"] = Value(vec);
    ASSERT_TRUE(fu->writeValueMapToFile(map, tmp / "t.plist"));
    EXPECT_EQ(fu->getValueMapFromFile("t.plist"), map);
    const std::string file = TempDir::read(tmp / "t.plist");
    // The cast matters where char is signed: the UTF-8 bytes from 0x80 up would be negative and
    // pass for control characters.
    EXPECT_TRUE(std::none_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n'; }));
}

// The writer refuses what the reader could not read back, and writes nothing.
TEST_F(FileUtilsTest, PlistNestingLimitHoldsBothWays) {
    // Wraps a text in depth arrays, so nested(2) is [["leaf"]]. Depth must be at least 1, since
    // the result is taken as an array.
    auto nested = [](int depth) {
        Value v("leaf");
        for (int i = 0; i < depth; ++i) v = Value(ValueVector{v});
        return v.asValueVector();
    };
    // The limit is inclusive: kMaxDepth levels pass in both directions, and one more is refused.
    ASSERT_TRUE(fu->writeValueVectorToFile(nested(cc::plist::kMaxDepth), tmp / "deepest.plist"));
    EXPECT_EQ(fu->getValueVectorFromFile("deepest.plist"), nested(cc::plist::kMaxDepth));
    EXPECT_FALSE(fu->writeValueVectorToFile(nested(cc::plist::kMaxDepth + 1), tmp / "deeper.plist"));
    EXPECT_FALSE(fu->isFileExist(tmp / "deeper.plist"));
    std::string error;
    // A preset text shows that a refused write leaves the output string alone and does not hand
    // over a half-built document.
    std::string out = "untouched";
    EXPECT_FALSE(cc::plist::write(Value(nested(cc::plist::kMaxDepth + 1)), out, &error));
    EXPECT_EQ(out, "untouched");
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

TEST_F(FileUtilsTest, PlistReaderAcceptsHandWrittenFiles) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<!-- a comment -->
<plist version="1.0">
<dict>
  <key>frames</key>
  <dict>
    <key>a&amp;b.png</key><string>&lt;&#65;&#x42;&gt;</string>
    <key>cdata</key><string><![CDATA[<raw> & ]]></string>
    <key>joined</key><string>a<!-- c -->b&#13;<![CDATA[ c]]></string>
    <key>coded</key><string encoding="base64">AAE=</string>
    <key>wrapped</key><string encoding="base64">
      QUJD
      REVG
    </string>
  </dict>
  <key>big</key><integer>4294967296</integer>
  <key>empty</key><string/>
  <key>flag</key><true></true>
  <key>arr</key><array><integer> 3 </integer><real>-1.5e2</real><dict/></array>
</dict>
</plist>)";
    // The length is given without the closing zero, because a zero byte after the document makes
    // it malformed, as a case in MalformedPlistsGiveEmptyMaps shows.
    ValueMap m = fu->getValueMapFromData(text, static_cast<int>(std::string(text).size()));
    ASSERT_EQ(m.size(), 5u);
    // Entities are resolved in keys and in values: &#65; is "A" and &#x42; is "B", in decimal and
    // in hex.
    EXPECT_EQ(m["frames"].asValueMap().at("a&b.png").asString(), "<AB>");
    EXPECT_EQ(m["frames"].asValueMap().at("cdata").asString(), "<raw> & ");
    // One text is put together from several pieces: the comment drops out, &#13; becomes a
    // carriage return, and the CDATA part keeps its leading blank.
    EXPECT_EQ(m["frames"].asValueMap().at("joined").asString(), "ab\r c");
    EXPECT_EQ(m["frames"].asValueMap().at("coded").asString(), "\0\1"s);
    // Blanks and line breaks inside base64 text are skipped, so the two lines decode as one run.
    EXPECT_EQ(m["frames"].asValueMap().at("wrapped").asString(), "ABCDEF");
    // 4294967296 does not fit a 32-bit int, so it is read as a double, which holds this number
    // exactly.
    EXPECT_EQ(m["big"].getType(), Value::Type::DOUBLE);
    EXPECT_EQ(m["big"].asDouble(), 4294967296.0);
    EXPECT_EQ(m["empty"], Value(""));
    EXPECT_EQ(m["flag"], Value(true));
    // Blanks around a number are ignored, and -1.5e2 is read as -150.
    EXPECT_EQ(m["arr"], Value(ValueVector{Value(3), Value(-150.0), Value(ValueMap{})}));
}

TEST_F(FileUtilsTest, MalformedPlistsGiveEmptyMaps) {
    std::string deep = "<plist>";
    // Opens 5000 arrays and closes none. The reader has to turn this down and return, not run out
    // of stack on the way.
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    // An error rejects the whole document instead of being read as far as it goes: "1x" is not
    // taken as 1, and the text after the padding in "AAE=ignored" is not dropped.
    const std::vector<std::string> bad = {
        "",
        "<plist><dict><key>a</key></dict></plist>",              // key without a value
        "<plist><dict><string>x</string></dict></plist>",        // value without a key
        "<plist><dict><key>a</key><integer>1x</integer></dict></plist>",
        "<plist><dict><key>a</key><string>unterminated",
        "<plist><dict><key>a</key><blob/></dict></plist>",
        "<plist><dict><key>a</key><string>&bogus;</string></dict></plist>",
        "<plist><dict/></plist><extra/>",
        "text<plist><dict/></plist>",
        "<plist><dict/><dict/></plist>",
        "<plist><dict><key>a</key><string encoding=\"base64\">*</string></dict></plist>",
        // Base64 with text after its padding, too much padding, or a lone last character.
        "<plist><dict><key>a</key><string encoding=\"base64\">AAE=ignored</string></dict></plist>",
        "<plist><dict><key>a</key><string encoding=\"base64\">AAE=AAE=</string></dict></plist>",
        "<plist><dict><key>a</key><string encoding=\"base64\">AA===</string></dict></plist>",
        "<plist><dict><key>a</key><string encoding=\"base64\">AAEAA</string></dict></plist>",
        "<plist><dict><key>a</key><string encoding=\"rot13\">n</string></dict></plist>",
        "<plist><dict><key>a</key><string>x<b/></string></dict></plist>",
        "<plist><dict><key>a</key><true>yes</true></dict></plist>",
        "<plist><dict><key>a</key><string>x</string></dict></plist>\0"s,
        deep,
    };
    // The size comes from the string and not from a search for a zero, so the document ending in a
    // zero byte is passed in full. The message is cut to 60 characters because the nested one is
    // about 35,000 long.
    for (const auto& doc : bad)
        EXPECT_TRUE(fu->getValueMapFromData(doc.data(), static_cast<int>(doc.size())).empty()) << doc.substr(0, 60);
}

TEST(FileUtilsTable, FixedAndVaried) {
    std::set<unsigned char> distinct(FileUtils::a, FileUtils::a + FileUtils::kTableSize);
    // A byte has 256 possible values, so more than 200 different ones leave little room for
    // repeats.
    EXPECT_GT(distinct.size(), 200u);
}

} // namespace
