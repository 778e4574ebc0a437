// Zip archives made by Python's zipfile read back exactly; damaged ones never yield wrong bytes.
#include "engine/ZipFile.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using testsupport::TempDir;

struct Fixture {
    TempDir tmp;
    std::map<std::string, std::string> contents;
    std::vector<std::string> order;
    std::string archive;
};

// Entries are written as files, then zipped by python3 in the listed order
// with the listed methods, so the reader is checked against an independent writer.
std::unique_ptr<Fixture> makeArchive() {
    auto f = std::make_unique<Fixture>();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a compressible text\n";
    std::string binary;
    unsigned x = 12345;
    for (int i = 0; i < 700; ++i) {
        x = x * 1103515245u + 12345u;
        binary += static_cast<char>(x >> 24);
    }
    const std::vector<std::pair<std::string, std::pair<std::string, const char*>>> entries = {
        {"stored.txt", {"plain stored bytes\0with a nul"s, "ZIP_STORED"}},
        {"deflated.txt", {text, "ZIP_DEFLATED"}},
        {"src/noise.bin", {binary, "ZIP_DEFLATED"}},
        {"empty.lua", {"", "ZIP_DEFLATED"}},
        {"empty_stored", {"", "ZIP_STORED"}},
    };
    std::string script = "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const auto& e : entries) {
        f->tmp.write("in/" + e.first, e.second.first);
        f->contents[e.first] = e.second.first;
        f->order.push_back(e.first);
        script += "z.write(sys.argv[2] + '/" + e.first + "', '" + e.first + "', zipfile." + e.second.second + ")\n";
    }
    script += "z.close()\n";
    f->tmp.write("make.py", script);
    std::string cmd = "python3 '" + (f->tmp / "make.py") + "' '" + (f->tmp / "a.zip") + "' '" + (f->tmp / "in") + "'";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    f->archive = TempDir::read(f->tmp / "a.zip");
    return f;
}

std::string readEntry(cc::ZipFile& zip, const std::string& name, bool* ok) {
    ssize_t size = -1;
    unsigned char* data = zip.getFileData(name, &size);
    *ok = data != nullptr;
    std::string out = data ? std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)) : std::string();
    if (!data) {
        EXPECT_EQ(size, 0);
    }
    std::free(data);
    return out;
}

TEST(ZipFile, StoredAndDeflatedEntriesReadBackExactly) {
    auto f = makeArchive();
    ASSERT_TRUE(f) << "python3 could not build the archive";
    // The stored entry sits uncompressed in the archive; the text entry does not.
    EXPECT_NE(f->archive.find("plain stored bytes"), std::string::npos);
    EXPECT_EQ(f->archive.find("line 100 of"), std::string::npos);

    std::unique_ptr<cc::ZipFile> zip(cc::ZipFile::createWithBuffer(f->archive.data(), f->archive.size()));
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (std::string n = zip->getFirstFilename(); !n.empty(); n = zip->getNextFilename()) names.push_back(n);
    EXPECT_EQ(names, f->order);
    EXPECT_EQ(zip->getNextFilename(), "");
    EXPECT_EQ(zip->getFirstFilename(), f->order.front()) << "iteration restarts";

    for (const auto& kv : f->contents) {
        bool ok = false;
        EXPECT_EQ(readEntry(*zip, kv.first, &ok), kv.second) << kv.first;
        EXPECT_TRUE(ok) << kv.first;
    }
    bool ok = true;
    readEntry(*zip, "absent", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(zip->fileExists("src/noise.bin"));
    EXPECT_FALSE(zip->fileExists("src/"));
}

TEST(ZipFile, EveryTruncationGivesNull) {
    auto f = makeArchive();
    ASSERT_TRUE(f);
    EXPECT_EQ(cc::ZipFile::createWithBuffer(nullptr, 100), nullptr);
    for (size_t len = 0; len < f->archive.size(); ++len) {
        // A copy of exactly `len` bytes lets ASan catch any read past the end.
        std::vector<char> prefix(f->archive.begin(), f->archive.begin() + static_cast<long>(len));
        std::unique_ptr<cc::ZipFile> zip(cc::ZipFile::createWithBuffer(prefix.data(), prefix.size()));
        EXPECT_EQ(zip, nullptr) << "prefix of " << len << " bytes";
    }
}

// Flipping any single byte either makes the archive unreadable or leaves every
// entry readable as the original bytes or null, never as different bytes.
TEST(ZipFile, CorruptionNeverYieldsWrongBytes) {
    auto f = makeArchive();
    ASSERT_TRUE(f);
    int rejectedArchives = 0, rejectedEntries = 0;
    for (size_t pos = 0; pos < f->archive.size(); ++pos) {
        std::string damaged = f->archive;
        damaged[pos] = static_cast<char>(damaged[pos] ^ 0x5A);
        std::unique_ptr<cc::ZipFile> zip(cc::ZipFile::createWithBuffer(damaged.data(), damaged.size()));
        if (!zip) {
            ++rejectedArchives;
            continue;
        }
        for (const auto& kv : f->contents) {
            bool ok = false;
            std::string got = readEntry(*zip, kv.first, &ok);
            if (ok) EXPECT_EQ(got, kv.second) << kv.first << " with byte " << pos << " flipped";
            else ++rejectedEntries;
        }
    }
    EXPECT_GT(rejectedArchives, 0);
    EXPECT_GT(rejectedEntries, 0);
}

} // namespace
