// The upload messages on the wire, the names the file server accepts, its folders and its record of uploaded files.
#include "engine/files/FileUtils.h"
#include "engine/base/Scheduler.h"
#include "runtime/FileServer.h"
#include "tests/support/TempDir.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error. Appending one char
// at a time also keeps zero bytes, at which a C string would end.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Each key byte is the field number times 8 plus the wire type: 0x0A is field 1 with a length (5,
// then the name), 0x10 and 0x18 are fields 2 and 3 as varints. Fields set to zero are still
// written.
TEST(FileTransferMessages, ResultEncodingIsTheWireFormat) {
    runtime::FileSendComplete result;
    result.set_target_path("a.lua");
    result.set_outcome(runtime::FileSendComplete::SUCCESS);
    result.set_os_error(0);
    EXPECT_EQ(result.SerializeAsString(), bytes({0x0A, 0x05, 'a', '.', 'l', 'u', 'a', 0x10, 0x00, 0x18, 0x00}));

    result.set_outcome(runtime::FileSendComplete::OPEN_FAILED);
    result.set_os_error(-1); // a negative int32 takes ten bytes
    // The -1 is sign-extended to 64 bits: nine bytes of 0xFF carry seven bits each, 63 in all, and
    // the final 0x01 carries the last one.
    EXPECT_EQ(result.SerializeAsString(),
              bytes({0x0A, 0x05, 'a', '.', 'l', 'u', 'a', 0x10, 0x03, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0x01}));
}

TEST(FileTransferMessages, HeadersParseOnlyWhenComplete) {
    const std::string name = bytes({0x0A, 0x02, 'x', 'y'});
    struct Row {
        const char* what;
        std::string wire;
        bool parses;
    };
    // In these rows 0x20 is the key of the payload size and 0x28 that of the compression; 0x78 is
    // field 15 (15 * 8). An enum value the message does not know counts as not set, so compression
    // 2 fails like a missing one.
    const Row rows[] = {
        {"all required fields, zero values included", name + bytes({0x10, 0x01, 0x18, 0x01, 0x20, 0x00, 0x28, 0x00}), true},
        {"unknown field 15 skipped", name + bytes({0x78, 0x07, 0x10, 0x01, 0x18, 0x01, 0x20, 0x00, 0x28, 0x01}), true},
        {"compression missing", name + bytes({0x10, 0x01, 0x18, 0x01, 0x20, 0x00}), false},
        {"compression 2 is not a value", name + bytes({0x10, 0x01, 0x18, 0x01, 0x20, 0x00, 0x28, 0x02}), false},
        {"payload size missing", name + bytes({0x10, 0x01, 0x18, 0x01, 0x28, 0x00}), false},
    };
    for (const Row& row : rows) {
        runtime::FileSendProtos header;
        EXPECT_EQ(header.ParseFromString(row.wire), row.parses) << row.what;
        if (row.parses) {
            EXPECT_EQ(header.target_path(), "xy") << row.what;
            EXPECT_EQ(header.chunk_index(), 1) << row.what;
        }
    }
}

TEST(FileServerNames, OnlyPlainRelativeNamesAreWritten) {
    struct Row {
        std::string name;
        bool safe;
    };
    // Two dots are refused only as a whole path part, so "a..b.lua" and "..lua" pass while "a/.."
    // does not. A backslash separates parts just as a slash does. The name with a zero byte needs
    // its explicit length 3; without it the string would be just "a", an acceptable name.
    const Row rows[] = {
        {"a.lua", true},
        {"src/app/main.lua", true},
        {"./a.lua", true},
        {"a..b.lua", true},
        {"..lua", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\x", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..\\x", false},
        {"a\\..\\..\\x", false},
        {std::string("a\0b", 3), false},
        {"folder/", false},
        {"folder/.", false},
        {std::string(5000, 'n'), false},
    };
    for (const Row& row : rows) EXPECT_EQ(upload::isSafeRelativeName(row.name), row.safe) << row.name;
}

TEST(FileServerFolders, MakeDirectoriesCreatesEveryMissingFolder) {
    TempDir dir;
    EXPECT_TRUE(FileServer::makeDirectories(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(FileServer::makeDirectories(dir / "a/b/c/")); // already there
    dir.write("file", "x");
    // A plain file stands where a parent folder is needed, so the call has to report failure.
    EXPECT_FALSE(FileServer::makeDirectories(dir / "file/d"));
}

class FileRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops a server left by an earlier test, so that the next getInstance() makes one under
        // this test's writable folder.
        FileServer::destroyInstance();
        cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/save/");
        fs::create_directories(dir / "save/debugruntime");
    }
    // Runs before the fixture's members are destroyed, so the scheduler still exists when the
    // server goes.
    void TearDown() override { FileServer::destroyInstance(); }

    TempDir dir;
    cc::Scheduler scheduler; // outlives the server, which retains it
    // Built from `dir`, so it has to stay declared after it.
    const std::string path = dir / "save/debugruntime/fileinfo_debug.json";
};

TEST_F(FileRecord, SavedEveryFiveSecondsOfSchedulerTime) {
    dir.write("save/debugruntime/fileinfo_debug.json", R"({"old.lua":"7","x.lua":"5"})");
    FileServer* server = FileServer::getInstance();
    EXPECT_EQ(server->fileInfoPath(), path);
    server->loadFileInfo(&scheduler);
    server->recordFileInfo("a.lua", 123);
    // The largest unsigned 64-bit value, which a JSON number read as a double could not hold
    // exactly; the record keeps it as a string. x.lua was loaded from the file, so it is replaced
    // in its old place ahead of a.lua.
    server->recordFileInfo("x.lua", 18446744073709551615ull);
    server->removeFileInfo("old.lua");
    // Removing a name that was never recorded changes nothing.
    server->removeFileInfo("never.lua");

    // 4.9 seconds are short of the interval, so the file still has its old text; the next 0.2
    // bring the total to 5.1 and the record is written.
    scheduler.update(4.9f);
    EXPECT_EQ(TempDir::read(path), R"({"old.lua":"7","x.lua":"5"})");
    scheduler.update(0.2f);
    EXPECT_EQ(TempDir::read(path), R"({"x.lua":"18446744073709551615","a.lua":"123"})");

    server->recordFileInfo("b.lua", 1);
    scheduler.update(4.0f);
    EXPECT_EQ(TempDir::read(path), R"({"x.lua":"18446744073709551615","a.lua":"123"})");
    // 4.0 + 1.0 makes the second full interval, which shows that the save repeats.
    scheduler.update(1.0f);
    EXPECT_EQ(TempDir::read(path), R"({"x.lua":"18446744073709551615","a.lua":"123","b.lua":"1"})");

    FileServer::destroyInstance();
    // The timer has to go with the server, or a later update would call into a destroyed object.
    EXPECT_FALSE(scheduler.isScheduled("fileinfo", server));
}

TEST_F(FileRecord, ARecordThatIsNotAnObjectStartsEmpty) {
    // Valid JSON of the wrong kind and broken JSON are treated alike: the old text is dropped and
    // the next save writes an empty object.
    for (const char* text : {"[1,2]", "{broken", "\"text\""}) {
        dir.write("save/debugruntime/fileinfo_debug.json", text);
        FileServer::getInstance()->loadFileInfo(&scheduler);
        scheduler.update(5.0f);
        EXPECT_EQ(TempDir::read(path), "{}") << text;
        // Without this the next round would get the same server again, not one that starts fresh.
        FileServer::destroyInstance();
    }
    // Without a folder to write into, saving does nothing (and says nothing).
    fs::remove_all(dir / "save");
    FileServer::getInstance()->loadFileInfo(&scheduler);
    scheduler.update(5.0f);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
