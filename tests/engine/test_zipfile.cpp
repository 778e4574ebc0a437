// Zip archives made by Python's zipfile read back exactly; damaged ones never yield wrong bytes.
#include "engine/files/ZipFile.h"
#include "engine/files/ZipUtils.h"
#include "engine/base/Log.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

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
// A zip64 archive has zip64 fields in its local headers (force_zip64) and ends
// with the zip64 end record and its locator (Python's entry-count threshold
// lowered to 0). With `sizesInExtra`, Python's size threshold is lowered too, so
// the central directory keeps sizes and offsets only in its zip64 fields.
std::unique_ptr<Fixture> makeArchive(bool zip64 = false, bool sizesInExtra = false) {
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
    if (zip64) script += "zipfile.ZIP_FILECOUNT_LIMIT = 0\n";
    if (sizesInExtra) script += "zipfile.ZIP64_LIMIT = 0\n";
    for (const auto& e : entries) {
        f->tmp.write("in/" + e.first, e.second.first);
        f->contents[e.first] = e.second.first;
        f->order.push_back(e.first);
        if (zip64) {
            script += "i = zipfile.ZipInfo('" + e.first + "')\ni.compress_type = zipfile." + e.second.second +
                      "\nwith z.open(i, 'w', force_zip64=True) as d: d.write(open(sys.argv[2] + '/" + e.first +
                      "', 'rb').read())\n";
        } else {
            script += "z.write(sys.argv[2] + '/" + e.first + "', '" + e.first + "', zipfile." + e.second.second + ")\n";
        }
    }
    script += "z.close()\n";
    f->tmp.write("make.py", script);
    std::string cmd = "/usr/bin/python3 '" + (f->tmp / "make.py") + "' '" + (f->tmp / "a.zip") + "' '" + (f->tmp / "in") + "'";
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

class ZipFormats : public ::testing::TestWithParam<bool> {};

TEST_P(ZipFormats, StoredAndDeflatedEntriesReadBackExactly) {
    auto f = makeArchive(GetParam());
    ASSERT_TRUE(f) << "python3 could not build the archive";
    // The stored entry sits uncompressed in the archive; the text entry does not.
    EXPECT_NE(f->archive.find("plain stored bytes"), std::string::npos);
    EXPECT_EQ(f->archive.find("line 100 of"), std::string::npos);
    // A zip64 archive ends with the zip64 end record and its locator.
    EXPECT_EQ(f->archive.find("PK\x06\x06"s) != std::string::npos, GetParam());
    EXPECT_EQ(f->archive.find("PK\x06\x07"s) != std::string::npos, GetParam());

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

TEST_P(ZipFormats, EveryTruncationGivesNull) {
    auto f = makeArchive(GetParam());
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
TEST_P(ZipFormats, CorruptionNeverYieldsWrongBytes) {
    auto f = makeArchive(GetParam());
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
            if (ok) {
                EXPECT_EQ(got, kv.second) << kv.first << " with byte " << pos << " flipped";
            }
            else ++rejectedEntries;
        }
    }
    EXPECT_GT(rejectedArchives, 0);
    EXPECT_GT(rejectedEntries, 0);
}

// The central directory of this archive says 0xFFFFFFFF for its sizes and offsets
// and gives them only in zip64 fields, which Debian's minizip does not read on
// 64-bit systems: the archive is refused with a log line, never misread.
TEST(ZipFile, SizesOnlyInZip64FieldsAreRefused) {
    auto f = makeArchive(true, true);
    ASSERT_TRUE(f);
    std::vector<std::string> logged;
    int observer = cc::addLogObserver([&](const std::string& line) { logged.push_back(line); });
    std::unique_ptr<cc::ZipFile> zip(cc::ZipFile::createWithBuffer(f->archive.data(), f->archive.size()));
    cc::removeLogObserver(observer);
    EXPECT_EQ(zip, nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("stored.txt keeps its sizes in zip64 fields"), std::string::npos) << logged[0];
}

// 65535 entries fill the end record's count without a zip64 record; the walk stops there.
TEST(ZipFile, FullEntryCountWithoutZip64) {
    TempDir tmp;
    // Written record by record (Python's zipfile takes long for so many entries).
    tmp.write("make.py", "import struct, sys, zlib\n"
                         "local, central = bytearray(), bytearray()\n"
                         "for i in range(65535):\n"
                         "    name, data = b'%x' % i, b'' if i else b'first'\n"
                         "    crc = zlib.crc32(data)\n"
                         "    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0, crc, len(data),\n"
                         "                           len(data), len(name), 0, 0, 0, 0, 0, len(local)) + name\n"
                         "    local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, crc, len(data), len(data),\n"
                         "                         len(name), 0) + name + data\n"
                         "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 65535, 65535, len(central), len(local), 0)\n"
                         "open(sys.argv[1], 'wb').write(local + central + end)\n");
    const std::string cmd = "/usr/bin/python3 '" + (tmp / "make.py") + "' '" + (tmp / "full.zip") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string archive = TempDir::read(tmp / "full.zip");
    ASSERT_EQ(archive.find("PK\x06\x06"s), std::string::npos);
    std::unique_ptr<cc::ZipFile> zip(cc::ZipFile::createWithBuffer(archive.data(), archive.size()));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->getFileCount(), 65535u);
    bool ok = false;
    EXPECT_EQ(readEntry(*zip, "0", &ok), "first");
    EXPECT_TRUE(zip->fileExists("fffe"));
}

INSTANTIATE_TEST_SUITE_P(ZipFile, ZipFormats, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Zip64" : "Plain"; });

// zlib's own deflate; `windowBits` 15 writes a zlib stream, 31 a gzip one.
std::string packed(const std::string& in, int windowBits = 15) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, in.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST(ZipUtils, InflationStopsAtItsBound) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    const std::string zlib = packed(text), gzip = packed(text, 31);
    std::string cut = zlib;
    cut.resize(cut.size() / 2);
    const struct {
        const char* what;
        std::string stream;
        size_t limit;
        bool whole;
        size_t size;
    } cases[] = {
        {"zlib at its size", zlib, text.size(), true, text.size()},
        {"gzip at its size", gzip, text.size(), true, text.size()},
        {"zlib under a larger bound", zlib, text.size() * 2, true, text.size()},
        {"one byte over the bound", zlib, text.size() - 1, false, 0},
        {"gzip far over the bound", gzip, 100, false, 0},
        {"nothing packed", packed(""), 0, true, 0},
        {"cut short", cut, text.size(), false, 0},
        {"no stream", text, text.size(), false, 0},
    };
    for (const auto& c : cases) {
        std::string out = "kept", why;
        EXPECT_EQ(cc::ZipUtils::inflateBounded(c.stream, out, c.limit, &why), c.whole) << c.what;
        if (c.whole) {
            EXPECT_EQ(out.size(), c.size) << c.what;
        } else {
            EXPECT_EQ(out, "kept") << c.what << ": nothing changes on a refusal";
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }

    // The prefix of a long stream, and the whole of a short one.
    std::string head;
    ASSERT_TRUE(cc::ZipUtils::inflatePrefix(zlib, head, 12));
    EXPECT_EQ(head, text.substr(0, 12));
    ASSERT_TRUE(cc::ZipUtils::inflatePrefix(packed("ab"), head, 12));
    EXPECT_EQ(head, "ab");
    EXPECT_FALSE(cc::ZipUtils::inflatePrefix(text, head, 12));
}

TEST(ZipUtils, TheGeneralInflaterRefusesStreamsPastItsMaximumWithOneLine) {
    std::vector<std::string> lines;
    const int id = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    std::string small = packed(std::string(1 << 20, 'a')), out;
    EXPECT_TRUE(cc::ZipUtils::myUncompress(small, out));
    EXPECT_EQ(out.size(), size_t(1) << 20);
    EXPECT_TRUE(lines.empty());
    // A kilobyte-sized stream of zeros one byte past the maximum.
    std::string bomb = packed(std::string(cc::ZipUtils::MAX_INFLATED_SIZE + 1, '\0'));
    EXPECT_LT(bomb.size(), 200000u);
    out = "kept";
    EXPECT_FALSE(cc::ZipUtils::myUncompress(bomb, out));
    EXPECT_EQ(out, "kept");
    cc::removeLogObserver(id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("inflates to more than"), std::string::npos) << lines[0];
}

} // namespace
