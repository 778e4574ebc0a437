// User defaults survive a fresh instance reading the same file.
#include "engine/files/FileUtils.h"
#include "engine/files/UserDefault.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

// Points FileUtils' writable path at a temporary folder for each case, then calls destroyInstance
// so that the next getInstance reads UserDefault.xml from there. Values go in through the setters,
// and a second destroyInstance and getInstance bring them back through the file rather than from
// memory. The singleton and the writable path are shared by the whole process, so the path is set
// before the instance is made, and the pointer is fetched again after a destroyInstance. Each test
// ends with destroyInstance, so the next one does not start from its values.
TEST(UserDefault, ValuesPersistAcrossInstancesAndDefaultsApply) {
    testsupport::TempDir dir;
    cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    cc::UserDefault::destroyInstance();
    auto* ud = cc::UserDefault::getInstance();
    // The folder is fresh and holds no file yet, so the caller's fallback of 7 comes back.
    EXPECT_EQ(ud->getIntegerForKey("missing", 7), 7);
    ud->setBoolForKey("b", true);
    ud->setIntegerForKey("i", -42);
    ud->setDoubleForKey("d", 2.5);
    // The string has a two-byte UTF-8 character and the characters <, & and >, which are markup in
    // XML, so the escaping on write and the unescaping on read must undo each other.
    ud->setStringForKey("s", "h\xc3\xa9llo <&>");
    // Zeros at both ends and a 255 in the middle show up any copy that stops at a nul or treats
    // the bytes as text.
    const unsigned char raw[] = {0, 1, 2, 255, 0};
    cc::Data data;
    data.copy(raw, sizeof(raw));
    ud->setDataForKey("data", data);
    // Set and deleted before the reload, so the fresh instance must give the fallback and not "x".
    ud->setStringForKey("gone", "x");
    ud->deleteValueForKey("gone");

    cc::UserDefault::destroyInstance();
    ud = cc::UserDefault::getInstance();
    EXPECT_EQ(cc::UserDefault::getXMLFilePath(), dir.path() + "/UserDefault.xml");
    EXPECT_TRUE(ud->getBoolForKey("b"));
    EXPECT_EQ(ud->getIntegerForKey("i"), -42);
    EXPECT_DOUBLE_EQ(ud->getDoubleForKey("d"), 2.5);
    EXPECT_EQ(ud->getStringForKey("s"), "h\xc3\xa9llo <&>");
    cc::Data back = ud->getDataForKey("data");
    // An ASSERT, because the memcmp below reads five bytes and must not run on a shorter buffer.
    ASSERT_EQ(back.getSize(), 5);
    EXPECT_EQ(0, memcmp(back.getBytes(), raw, 5));
    EXPECT_EQ(ud->getStringForKey("gone", "default"), "default");
    cc::UserDefault::destroyInstance();
}

TEST(UserDefault, AnUnreadableFileStartsEmptyAndIsReplacedOnTheNextWrite) {
    testsupport::TempDir dir;
    // Both elements are left open and the key has no value, so this text does not parse as XML.
    dir.write("UserDefault.xml", "<plist><dict><key>a</key>");
    cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    cc::UserDefault::destroyInstance();
    auto* ud = cc::UserDefault::getInstance();
    EXPECT_EQ(ud->getIntegerForKey("a", 3), 3);
    // Reading 4 back after a reload needs a file that parses, so this write has to replace the bad
    // text instead of adding to it.
    ud->setIntegerForKey("a", 4);
    cc::UserDefault::destroyInstance();
    EXPECT_EQ(cc::UserDefault::getInstance()->getIntegerForKey("a"), 4);
    cc::UserDefault::destroyInstance();
}

TEST(UserDefault, ADamagedValueLosesOnlyItselfAndTheFileIsKeptBeside) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Each damaged entry is placed after "best" and before "name" and "sound", so a reader that
    // gives up at the damage loses the last two.
    const struct {
        const char* what;
        std::string damaged;  // the entry of "broken"
    } cases[] = {
        {"a value that is no number", "<key>broken</key><integer>12x</integer>"},
        {"a tag misspelt", "<key>broken</key><integer>5</intger>"},
        {"an element no plist has", "<key>broken</key><blob>5</blob>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string original = head + "<key>best</key><integer>9120</integer>\n" + c.damaged +
                                     "\n<key>name</key><string>Ada</string>\n<key>sound</key><false/>\n</dict>\n</plist>\n";
        dir.write("UserDefault.xml", original);
        cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/");
        cc::UserDefault::destroyInstance();
        auto* ud = cc::UserDefault::getInstance();
        EXPECT_EQ(ud->getIntegerForKey("best"), 9120);
        EXPECT_EQ(ud->getStringForKey("name"), "Ada");
        // The stored value is false and the fallback true, so only a value really read from the
        // file passes.
        EXPECT_FALSE(ud->getBoolForKey("sound", true));
        // The fallback of -1 differs from both 12 and 5, so taking the leading digits of "12x" or
        // accepting the misspelt tag would show.
        EXPECT_EQ(ud->getIntegerForKey("broken", -1), -1);
        // The damaged file stays beside, as it was.
        EXPECT_EQ(cc::FileUtils::getInstance()->getStringFromFile(dir.path() + "/UserDefault.xml.damaged"), original);
        // The next write keeps every value that was read.
        ud->setIntegerForKey("level", 3);
        cc::UserDefault::destroyInstance();
        ud = cc::UserDefault::getInstance();
        EXPECT_EQ(ud->getIntegerForKey("best"), 9120);
        EXPECT_EQ(ud->getStringForKey("name"), "Ada");
        EXPECT_EQ(ud->getIntegerForKey("level"), 3);
        cc::UserDefault::destroyInstance();
    }
}

// A write that cannot finish (here the process may not write files past a few hundred bytes)
// leaves the file of the last write whole, and no temporary beside it.
TEST(UserDefault, AWriteThatFailsLeavesTheLastFileWhole) {
    testsupport::TempDir dir;
    cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    cc::UserDefault::destroyInstance();
    auto* ud = cc::UserDefault::getInstance();
    ud->setStringForKey("name", "Ada");
    ud->setIntegerForKey("best", 9120);
    // Puts the small file on disk now, so that its text can be kept as the state the failed write
    // must leave behind.
    ASSERT_TRUE(ud->flush());
    const std::string path = dir.path() + "/UserDefault.xml";
    const std::string written = testsupport::TempDir::read(path);
    ASSERT_FALSE(written.empty());

    // The size limit and the signal handling belong to the whole process, so both are saved here
    // and put back below; later tests could not write larger files otherwise.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write call fail with an error that flush can report.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered, since an unprivileged process cannot raise its hard limit
    // again. The old text would still fit with 64 bytes to spare; the note of 100,000 bytes
    // cannot.
    small.rlim_cur = written.size() + 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ud->setStringForKey("notes", std::string(100000, 'n'));
    EXPECT_FALSE(ud->flush());
    cc::UserDefault::writeChangedValues(); // a failed write is not tried again every frame
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(testsupport::TempDir::read(path), written);
    EXPECT_EQ(cc::FileUtils::getInstance()->listFiles(dir.path()), std::vector<std::string>{path});
    cc::UserDefault::destroyInstance();
    EXPECT_EQ(cc::UserDefault::getInstance()->getIntegerForKey("best"), 9120);
    cc::UserDefault::destroyInstance();
}

// The setters write nothing themselves: the values changed in a frame reach the file once, at
// its end (writeChangedValues); what is still unwritten goes at flush and destroyInstance.
TEST(UserDefault, ValuesChangedInAFrameAreWrittenOnceAtItsEnd) {
    testsupport::TempDir dir;
    cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    cc::UserDefault::destroyInstance();
    auto* ud = cc::UserDefault::getInstance();
    const std::string path = dir.path() + "/UserDefault.xml";
    ud->setIntegerForKey("a", 1);
    ud->setStringForKey("b", "x");
    ud->deleteValueForKey("b");
    EXPECT_FALSE(cc::UserDefault::isXMLFileExist()) << "written before the frame's end";
    cc::UserDefault::writeChangedValues();
    std::string text = testsupport::TempDir::read(path);
    EXPECT_NE(text.find("<key>a</key>"), std::string::npos);
    EXPECT_EQ(text.find("<key>b</key>"), std::string::npos);

    // Nothing changed since: no write.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The file has just been removed, so a write without any change would show by bringing it
    // back.
    cc::UserDefault::writeChangedValues();
    EXPECT_FALSE(cc::UserDefault::isXMLFileExist());
    ud->setBoolForKey("c", true);
    cc::UserDefault::writeChangedValues();
    text = testsupport::TempDir::read(path);
    // The file was gone, so "a" can only come from memory: a write puts out all values held, not
    // just the changed "c".
    EXPECT_NE(text.find("<key>a</key>"), std::string::npos);
    EXPECT_NE(text.find("<key>c</key>"), std::string::npos);

    // Set and gone before any frame end: destroyInstance writes it first.
    ud->setIntegerForKey("d", 4);
    cc::UserDefault::destroyInstance();
    EXPECT_EQ(cc::UserDefault::getInstance()->getIntegerForKey("d"), 4);
    cc::UserDefault::destroyInstance();
}
