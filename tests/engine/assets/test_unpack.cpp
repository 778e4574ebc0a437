// Update packages unpacked into a storage folder from zip files the test writes byte by byte:
// a good package, and packages that must change nothing (repeated names, entries sharing
// packed bytes, forged or oversized sizes, reserved names, a file where a folder stands).
#include "engine/assets/AssetsStorage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace cc::extension;
using testsupport::TempDir;

namespace {

// Checks that unpackArchive either applies a whole package or leaves the store as it was. A list
// of Entry values describes a package, honest or forged, and zipOf turns it into zip bytes that a
// TempDir keeps beside the store. The store is then read back by listing as one text, so whole
// trees are compared as strings. The helpers keep no state between calls, and each test or table
// row works in a folder of its own.
struct Entry {
    // With the defaults, {"a.txt", "new a"} is a stored entry that declares its true size and has
    // packed bytes of its own.
    Entry(std::string n, std::string d, bool packed = false, std::optional<uint32_t> declared = std::nullopt, int same = -1)
        : name(std::move(n)), data(std::move(d)), deflate(packed), declaredSize(declared), sameBytesAs(same) {}
    std::string name;
    std::string data;
    bool deflate = false;
    std::optional<uint32_t> declaredSize;  // a lie about the unpacked size
    // The index must be that of an earlier entry in the same list. The entry's own data, deflate
    // and declaredSize are then ignored; only its name is used.
    int sameBytesAs = -1;                  // a directory entry pointing at another entry's local header
};

// Zip numbers are little-endian whatever the host is, so the bytes are written one by one. Bits
// above the low 16 are dropped. Through put32, 0x04034b50 becomes the bytes 50 4b 03 04.
void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::string rawDeflate(const std::string& data) {
    z_stream z{};
    // The negative window size makes zlib write a bare deflate stream without its own header and
    // checksum, which is the form zip method 8 holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings made above, so it is asked for after them. With that much
    // room a single Z_FINISH call completes the stream, and total_out then gives the true length.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A zip file with a local header and data per entry (unless it shares another's) and a
// central directory that lists every entry.
std::string zipOf(const std::vector<Entry>& entries) {
    std::string file, directory;
    struct Placed {
        uint32_t offset, crc, packed, size;
        uint16_t method;
    };
    std::vector<Placed> placed;
    for (const Entry& e : entries) {
        if (e.sameBytesAs >= 0) {
            // Copies offset, checksum, sizes and method, and adds nothing to the file. The
            // directory then lists a second name for the same local header. One record is still
            // pushed per entry, so placed keeps the same indexes as entries.
            placed.push_back(placed[static_cast<size_t>(e.sameBytesAs)]);
            continue;
        }
        const std::string body = e.deflate ? rawDeflate(e.data) : e.data;
        // The offset is taken before the header is appended, so it points at the header's first
        // byte. The checksum covers the unpacked data, as zip requires. A declared size replaces
        // only the unpacked size, and it goes into both the local header and the directory, so the
        // two agree on the lie.
        Placed p{static_cast<uint32_t>(file.size()),
                 static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))),
                 static_cast<uint32_t>(body.size()), e.declaredSize.value_or(static_cast<uint32_t>(e.data.size())),
                 static_cast<uint16_t>(e.deflate ? 8 : 0)};
        put32(file, 0x04034b50);
        put16(file, 20), put16(file, 0), put16(file, p.method), put16(file, 0), put16(file, 0x21);
        put32(file, p.crc), put32(file, p.packed), put32(file, p.size);
        put16(file, static_cast<uint32_t>(e.name.size())), put16(file, 0);
        file += e.name + body;
        placed.push_back(p);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const Placed& p = placed[i];
        const std::string& name = entries[i].name;
        put32(directory, 0x02014b50);
        put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, p.method);
        put16(directory, 0), put16(directory, 0x21);
        put32(directory, p.crc), put32(directory, p.packed), put32(directory, p.size);
        put16(directory, static_cast<uint32_t>(name.size())), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, p.offset);
        directory += name;
    }
    // Taken before the directory is appended: the end record must name the place where the
    // directory starts.
    const uint32_t at = static_cast<uint32_t>(file.size());
    file += directory;
    put32(file, 0x06054b50);
    put16(file, 0), put16(file, 0);
    put16(file, static_cast<uint32_t>(entries.size())), put16(file, static_cast<uint32_t>(entries.size()));
    put32(file, static_cast<uint32_t>(directory.size())), put32(file, at), put16(file, 0);
    return file;
}

// Every file below the folder, as "name=contents" lines in name order.
std::string listing(const std::string& folder) {
    std::vector<std::string> lines;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string rel = std::filesystem::relative(item.path(), folder).string();
        // Folders get a line too, ending in a slash, so an empty folder left behind would also
        // make two listings differ.
        lines.push_back(item.is_directory() ? rel + "/" : rel + "=" + TempDir::read(item.path().string()));
    }
    // The iterator promises no order, so without sorting equal trees could give different texts.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST(Unpacking, AGoodPackageReplacesAndAddsFiles) {
    TempDir tmp;
    const std::string store = tmp / "store";
    tmp.write("store/a.txt", "old a");
    tmp.write("store/keep.txt", "kept");
    const std::string zip = tmp.write("good.zip", zipOf({{"a.txt", "new a"},
                                                         {"dir/", ""},
                                                         {"dir/b.txt", std::string(5000, 'b'), true},
                                                         {"deep/er/c.txt", "c"}}));
    std::atomic<bool> cancel{false};
    std::string detail;
    ASSERT_EQ(unpackArchive(zip, store, cancel, &detail), UnpackResult::Done) << detail;
    // The whole tree is compared: keep.txt survives though the package does not name it, deep/er
    // appears without directory entries of its own, and nothing else may remain in the store.
    EXPECT_EQ(listing(store), "a.txt=new a\ndeep/\ndeep/er/\ndeep/er/c.txt=c\ndir/\ndir/b.txt=" + std::string(5000, 'b') +
                                  "\nkeep.txt=kept\n");
}

TEST(Unpacking, RefusedPackagesChangeNothing) {
    // Three of these make 1800 bytes, past the row's cap of 1500, while the first two (1200) still
    // fit. So it is the sum that is refused, not one entry.
    const std::string big(600, 'x');
    struct Row {
        const char* what;
        std::vector<Entry> entries;
        UnpackResult result;
        uint64_t maxBytes;
    };
    // In most rows a harmless entry comes before the bad one, so a package applied entry by entry
    // would already have changed the store. A file and a folder of one name are tried in both
    // orders, since either may come first. The two size lies go both ways: 4 bytes declared as 8,
    // and 3000 declared as 10.
    const std::vector<Row> rows = {
        {"a name used twice", {{"a.txt", "new a"}, {"n/b.txt", "b"}, {"a.txt", "again"}}, UnpackResult::ConflictingEntry,
         kDefaultMaxUnpackedBytes},
        {"a file where a folder must be", {{"a.txt", "new a"}, {"x", "file"}, {"x/y", "under"}},
         UnpackResult::ConflictingEntry, kDefaultMaxUnpackedBytes},
        {"a folder where a file must be", {{"x/y", "under"}, {"x", "file"}}, UnpackResult::ConflictingEntry,
         kDefaultMaxUnpackedBytes},
        {"entries sharing packed bytes",
         {{"a000", std::string(100000, 'z'), true}, {"a001", "", false, std::nullopt, 0}, {"a002", "", false, std::nullopt, 0}},
         UnpackResult::ConflictingEntry, kDefaultMaxUnpackedBytes},
        {"the staging folder's name", {{"a.txt", "new a"}, {".unpacking.1/x", "x"}}, UnpackResult::ConflictingEntry,
         kDefaultMaxUnpackedBytes},
        {"more than the cap in total", {{"a.txt", big}, {"b.txt", big}, {"c.txt", big}}, UnpackResult::TooLarge, 1500},
        {"a size no packing reaches", {{"a.txt", "new a"}, {"z.bin", std::string(64, 'q'), true, 200000000u}},
         UnpackResult::TooLarge, kDefaultMaxUnpackedBytes},
        {"fewer bytes than declared", {{"a.txt", "new a"}, {"short.txt", "1234", false, 8u}}, UnpackResult::WriteFailed,
         kDefaultMaxUnpackedBytes},
        {"more bytes than declared", {{"a.txt", "new a"}, {"long.txt", std::string(3000, 'l'), true, 10u}},
         UnpackResult::WriteFailed, kDefaultMaxUnpackedBytes},
        {"an entry that climbs out", {{"a.txt", "new a"}, {"../out.txt", "x"}}, UnpackResult::UnsafeEntry,
         kDefaultMaxUnpackedBytes},
    };
    for (const Row& row : rows) {
        TempDir tmp;
        const std::string store = tmp / "store";
        tmp.write("store/a.txt", "old a");
        const std::string before = listing(store);
        // The package lies next to the store, not in it, so it does not show up in the listing.
        const std::string zip = tmp.write("p.zip", zipOf(row.entries));
        std::atomic<bool> cancel{false};
        std::string detail;
        EXPECT_EQ(unpackArchive(zip, store, cancel, &detail, row.maxBytes), row.result) << row.what;
        EXPECT_EQ(listing(store), before) << row.what;
        EXPECT_FALSE(describeUnpackFailure(row.result, detail).empty());
    }
}

TEST(Unpacking, AnArchiveThatIsNotARegularFileIsUnreadableAtOnce) {
    // A FIFO without a writer (opened by the C library it would be waited on for good), a
    // device and a folder.
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "pipe.zip").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((tmp / "folder.zip").c_str(), 0700), 0);
    // Stays false throughout, so a cancel cannot be what ends these calls.
    std::atomic<bool> cancel{false};
    for (const std::string& zip : {tmp / "pipe.zip", std::string("/dev/zero"), tmp / "folder.zip"}) {
        std::string detail;
        EXPECT_EQ(unpackArchive(zip, tmp / "store", cancel, &detail), UnpackResult::Unreadable) << zip;
    }
}

TEST(Unpacking, AFileWhereAFolderStandsOrACancelChangesNothing) {
    TempDir tmp;
    const std::string store = tmp / "store";
    tmp.write("store/a.txt", "old a");
    tmp.write("store/taken/inside.txt", "in");
    const std::string before = listing(store);
    std::atomic<bool> cancel{false};
    std::string detail;
    // The entry that cannot be placed comes last, after one that would replace a file and one that
    // would need a new folder. Neither may leave a trace when "taken" fails.
    const std::string zip = tmp.write("p.zip", zipOf({{"a.txt", "new a"}, {"new/b.txt", "b"}, {"taken", "file"}}));
    EXPECT_EQ(unpackArchive(zip, store, cancel, &detail), UnpackResult::WriteFailed);
    EXPECT_EQ(detail, "taken");
    EXPECT_EQ(listing(store), before);
    // Set before the call, with a package that has nothing else wrong, so the flag alone decides
    // the result. The listing from the start still serves, because the first call changed nothing.
    cancel = true;
    const std::string good = tmp.write("good.zip", zipOf({{"a.txt", "new a"}}));
    EXPECT_EQ(unpackArchive(good, store, cancel, &detail), UnpackResult::Cancelled);
    EXPECT_EQ(listing(store), before);
}

} // namespace
