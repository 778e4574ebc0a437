// Zip reading over zlib; every offset read from the archive is checked against the buffer first.
#include "engine/ZipFile.h"
#include "engine/Log.h"
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace cc {

namespace {

// Parses a zip archive from a private copy of the caller's bytes and extracts single entries with
// zlib. createWithBuffer copies the buffer and runs readCentralDirectory, which finds the end
// record, walks the central directory and fills _entries, with _byName mapping a name to its index
// there. getFileData depends on that pass: it uses the stored data offset and compressed size
// without checking them against the buffer again. The walk over the names keeps its place in
// _cursor, so two walks over one object disturb each other.
constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndOfDirSig = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndOfDirSize = 22;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Deflate cannot expand data by more than about 1032:1; a larger claim is a lie
// that would otherwise make us allocate whatever the header says.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Bytes are combined by hand, so alignment and host byte order do not matter: 0x34 0x12 gives
// 0x1234. The caller must have checked that the bytes exist.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

} // namespace

ZipFile* ZipFile::createWithBuffer(const void* buffer, unsigned long size) {
    // readCentralDirectory subtracts the 22 bytes of the end record from an unsigned size, so a
    // smaller buffer must be refused here.
    if (!buffer || size < kEndOfDirSize) return nullptr;
    auto* zip = new ZipFile();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    zip->_buffer.assign(bytes, bytes + size);
    if (!zip->readCentralDirectory()) {
        delete zip;
        return nullptr;
    }
    return zip;
}

bool ZipFile::readCentralDirectory() {
    const unsigned char* b = _buffer.data();
    const size_t size = _buffer.size();

    // The end record sits in the last 22 + 65535 bytes; search backwards for
    // one whose comment reaches exactly to the end of the buffer.
    size_t eocd = SIZE_MAX;
    size_t lowest = size > kEndOfDirSize + 0xFFFF ? size - kEndOfDirSize - 0xFFFF : 0;
    // The test runs before the decrement, so the body sees size - 22 first and lowest last, and
    // the unsigned counter also ends correctly when lowest is 0.
    for (size_t pos = size - kEndOfDirSize + 1; pos-- > lowest;) {
        if (le32(b + pos) == kEndOfDirSig && pos + kEndOfDirSize + le16(b + pos + 20) == size) {
            eocd = pos;
            break;
        }
    }
    if (eocd == SIZE_MAX) {
        cc::log("ZipFile: no end of central directory (truncated or not a zip)");
        return false;
    }
    uint16_t disk = le16(b + eocd + 4), cdDisk = le16(b + eocd + 6);
    uint16_t entriesHere = le16(b + eocd + 8), entriesTotal = le16(b + eocd + 10);
    uint32_t cdSize = le32(b + eocd + 12), cdOffset = le32(b + eocd + 16);
    if (disk != 0 || cdDisk != 0 || entriesHere != entriesTotal) {
        cc::log("ZipFile: multi-disk archives are not supported");
        return false;
    }
    // These all-ones values are the markers that send a reader to the zip64 records.
    if (entriesTotal == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        cc::log("ZipFile: zip64 archives are not supported");
        return false;
    }
    // The limit is the end record, not the buffer size, so the directory cannot overlap it.
    if (!fits(eocd, cdOffset, cdSize)) {
        cc::log("ZipFile: central directory outside the archive");
        return false;
    }

    size_t pos = cdOffset;
    const size_t cdEnd = static_cast<size_t>(cdOffset) + cdSize;
    for (unsigned i = 0; i < entriesTotal; ++i) {
        // The bounds check must stay first: it guards the signature read after it.
        if (!fits(cdEnd, pos, kCentralHeaderSize) || le32(b + pos) != kCentralHeaderSig) {
            cc::log("ZipFile: corrupt central directory entry %u", i);
            return false;
        }
        Entry e;
        uint16_t flags = le16(b + pos + 8);
        e.method = le16(b + pos + 10);
        e.crc = le32(b + pos + 16);
        e.compressedSize = le32(b + pos + 20);
        e.uncompressedSize = le32(b + pos + 24);
        uint16_t nameLen = le16(b + pos + 28), extraLen = le16(b + pos + 30), commentLen = le16(b + pos + 32);
        uint32_t localOffset = le32(b + pos + 42);
        size_t recordLen = kCentralHeaderSize + nameLen + extraLen + commentLen;
        // The fixed 46 bytes were checked above; this covers the variable parts as well, before
        // the name is read.
        if (!fits(cdEnd, pos, recordLen)) {
            cc::log("ZipFile: corrupt central directory entry %u", i);
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(b + pos + kCentralHeaderSize), nameLen);
        // Advanced before the checks that may skip this entry, so that continue moves on to the
        // next record.
        pos += recordLen;

        if (flags & 0x1) {
            cc::log("ZipFile: encrypted entry %s is not supported", e.name.c_str());
            return false;
        }
        // Local header: its own name and extra lengths decide where the data starts.
        if (!fits(cdOffset, localOffset, kLocalHeaderSize) || le32(b + localOffset) != kLocalHeaderSig) {
            cc::log("ZipFile: bad local header for %s", e.name.c_str());
            return false;
        }
        // Summed in 64 bits so that a large offset cannot wrap. A header at 0 with an 8-byte name
        // and 28 extra bytes puts the data at 30 + 8 + 28 = 66.
        uint64_t dataOffset = uint64_t(localOffset) + kLocalHeaderSize + le16(b + localOffset + 26) + le16(b + localOffset + 28);
        if (!fits(cdOffset, dataOffset, e.compressedSize)) {
            cc::log("ZipFile: data of %s runs past the archive", e.name.c_str());
            return false;
        }
        e.dataOffset = static_cast<size_t>(dataOffset);
        // An entry without a name cannot be asked for (and would end a walk over the
        // names); it is left out, and the rest of the archive stays usable.
        if (e.name.empty()) {
            cc::log("ZipFile: entry %u has an empty name; skipped", i);
            continue;
        }
        // A name given twice names the later entry (an archive updated by appending),
        // listed once, where the name first appeared.
        auto known = _byName.find(e.name);
        if (known != _byName.end()) {
            cc::log("ZipFile: %s appears more than once; the later entry is used", e.name.c_str());
            _entries[known->second] = std::move(e);
            continue;
        }
        // The index is the one push_back is about to fill. The name must be copied here, before
        // the entry is moved away.
        _byName.emplace(e.name, _entries.size());
        _entries.push_back(std::move(e));
    }
    return true;
}

std::string ZipFile::getFirstFilename() {
    _cursor = 0;
    return _entries.empty() ? std::string() : _entries[0].name;
}

// With three entries the cursor goes 0, 1, 2 and then rests at 3, so further calls keep returning
// an empty string until getFirstFilename resets it.
std::string ZipFile::getNextFilename() {
    if (_cursor + 1 >= _entries.size()) {
        _cursor = _entries.size();
        return std::string();
    }
    return _entries[++_cursor].name;
}

bool ZipFile::fileExists(const std::string& fileName) const { return _byName.count(fileName) != 0; }

unsigned char* ZipFile::getFileData(const std::string& fileName, ssize_t* size) {
    if (size) *size = 0;
    auto it = _byName.find(fileName);
    if (it == _byName.end()) return nullptr;
    const Entry& e = _entries[it->second];
    const unsigned char* src = _buffer.data() + e.dataOffset;

    // Stored data is copied by its uncompressed size, while only the compressed size was checked
    // against the buffer, so the two must agree.
    if (e.method == kStored && e.compressedSize != e.uncompressedSize) return nullptr;
    // Ten compressed bytes may claim at most 10 * 1032 + 64 = 10384; the 64 leaves slack for tiny
    // entries.
    if (e.method == kDeflated && uint64_t(e.uncompressedSize) > uint64_t(e.compressedSize) * kMaxDeflateRatio + 64) return nullptr;
    if (e.method != kStored && e.method != kDeflated) {
        cc::log("ZipFile: %s uses unsupported compression method %u", fileName.c_str(), e.method);
        return nullptr;
    }

    // malloc(0) may return null, which callers would take for a failure.
    auto* out = static_cast<unsigned char*>(std::malloc(e.uncompressedSize ? e.uncompressedSize : 1));
    if (!out) return nullptr;
    if (e.method == kStored) {
        if (e.uncompressedSize) std::memcpy(out, src, e.uncompressedSize);
    } else {
        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        // Negative window bits select raw deflate, since zip entries carry no zlib header.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            std::free(out);
            return nullptr;
        }
        zs.next_in = const_cast<Bytef*>(src);
        zs.avail_in = e.compressedSize;
        zs.next_out = out;
        zs.avail_out = e.uncompressedSize;
        int rc = inflate(&zs, Z_FINISH);
        // A longer stream runs out of output space and a shorter one fails the total, so just the
        // exact size passes.
        bool ok = rc == Z_STREAM_END && zs.total_out == e.uncompressedSize;
        inflateEnd(&zs);
        if (!ok) {
            cc::log("ZipFile: %s does not inflate to its recorded size", fileName.c_str());
            std::free(out);
            return nullptr;
        }
    }
    if (crc32(0L, out, e.uncompressedSize) != e.crc) {
        cc::log("ZipFile: CRC mismatch in %s", fileName.c_str());
        std::free(out);
        return nullptr;
    }
    if (size) *size = static_cast<ssize_t>(e.uncompressedSize);
    return out;
}

} // namespace cc
