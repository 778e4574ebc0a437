// Zip reading over minizip's unzip API; minizip reads the archive through a bounded in-memory stream.
#include "engine/files/ZipFile.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <minizip/unzip.h>

namespace cc {

namespace {

constexpr unsigned long kStored = 0;
constexpr unsigned long kDeflated = Z_DEFLATED;
// Deflate cannot expand data by more than about 1032:1; a larger claim is a lie
// that would otherwise make us allocate whatever the header says.
constexpr uint64_t kMaxDeflateRatio = 1032;

ZipFile::Stream* streamOf(voidpf opaque) { return static_cast<ZipFile::Stream*>(opaque); }

voidpf ZCALLBACK openStream(voidpf opaque, const void*, int mode) {
    return (mode & ZLIB_FILEFUNC_MODE_READ) && !(mode & ZLIB_FILEFUNC_MODE_CREATE) ? opaque : nullptr;
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buf, uLong size) {
    ZipFile::Stream* s = streamOf(stream);
    uint64_t n = std::min<uint64_t>(size, s->bytes.size() - s->pos);
    if (n) std::memcpy(buf, s->bytes.data() + s->pos, static_cast<size_t>(n));
    s->pos += n;
    // minizip takes a short read of a header field for success unless the stream reports an error.
    if (n < size) s->shortRead = true;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) { return streamOf(stream)->pos; }

// Positions outside the archive are refused, so a bad offset fails where it is used.
long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    ZipFile::Stream* s = streamOf(stream);
    const uint64_t size = s->bytes.size();
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : origin == ZLIB_FILEFUNC_SEEK_END ? size : 0;
    if (origin != ZLIB_FILEFUNC_SEEK_SET && origin != ZLIB_FILEFUNC_SEEK_CUR && origin != ZLIB_FILEFUNC_SEEK_END) return -1;
    if (offset > size || base > size - offset) return -1;
    s->pos = base + offset;
    return 0;
}

int ZCALLBACK closeStream(voidpf, voidpf) { return 0; }
int ZCALLBACK streamError(voidpf, voidpf stream) { return streamOf(stream)->shortRead ? 1 : 0; }

// minizip finds a zip64 archive by its locator alone; an archive is only whole when it
// also ends with the end-of-central-directory record, whose comment reaches the last byte.
bool endsWithEndRecord(const std::vector<unsigned char>& b) {
    constexpr size_t kEndRecordSize = 22;
    const size_t size = b.size();
    if (size < kEndRecordSize) return false;
    const size_t lowest = size > kEndRecordSize + 0xFFFF ? size - kEndRecordSize - 0xFFFF : 0;
    for (size_t pos = size - kEndRecordSize + 1; pos-- > lowest;) {
        const unsigned char* p = b.data() + pos;
        if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6 && pos + kEndRecordSize + (p[20] | p[21] << 8) == size)
            return true;
    }
    return false;
}

} // namespace

ZipFile* ZipFile::createWithBuffer(const void* buffer, unsigned long size) {
    if (!buffer || size == 0) return nullptr;
    auto* zip = new ZipFile();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    zip->_stream = std::make_unique<Stream>();
    zip->_stream->bytes.assign(bytes, bytes + size);
    zlib_filefunc64_def io{openStream, readStream, writeStream, tellStream, seekStream, closeStream, streamError,
                           zip->_stream.get()};
    if (endsWithEndRecord(zip->_stream->bytes)) zip->_archive = unzOpen2_64("(memory)", &io);
    if (!zip->_archive) cc::log("ZipFile: not a readable zip archive (truncated, damaged or multi-disk)");
    if (!zip->_archive || !zip->readCentralDirectory()) {
        delete zip;
        return nullptr;
    }
    return zip;
}

ZipFile::~ZipFile() {
    if (_archive) unzClose(_archive);
}

bool ZipFile::goTo(const Entry& e) {
    unz64_file_pos pos{e.directoryOffset, e.index};
    return unzGoToFilePos64(_archive, &pos) == UNZ_OK;
}

bool ZipFile::readCentralDirectory() {
    const uint64_t archiveSize = _stream->bytes.size();
    // The walk goes by the recorded count: minizip does not stop by itself after an
    // archive of exactly 65535 entries.
    unz_global_info64 global;
    if (unzGetGlobalInfo64(_archive, &global) != UNZ_OK) return false;
    for (uint64_t i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info;
        unz64_file_pos pos;
        std::vector<char> name;
        bool read = (i == 0 ? unzGoToFirstFile(_archive) : unzGoToNextFile(_archive)) == UNZ_OK &&
                    unzGetCurrentFileInfo64(_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
        if (read) {
            name.resize(info.size_filename + 1);
            read = unzGetCurrentFileInfo64(_archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                           nullptr, 0) == UNZ_OK &&
                   unzGetFilePos64(_archive, &pos) == UNZ_OK;
        }
        if (!read) {
            cc::log("ZipFile: corrupt central directory entry %llu", static_cast<unsigned long long>(i));
            return false;
        }
        Entry e;
        e.name.assign(name.data(), info.size_filename);
        e.directoryOffset = pos.pos_in_zip_directory;
        e.index = pos.num_of_file;
        e.method = info.compression_method;
        e.compressedSize = info.compressed_size;
        e.uncompressedSize = info.uncompressed_size;
        if (info.compressed_size == 0xFFFFFFFFu || info.uncompressed_size == 0xFFFFFFFFu) {
            cc::log("ZipFile: %s keeps its sizes in zip64 fields, which minizip does not read here", e.name.c_str());
            return false;
        }
        if (info.flag & 0x1) {
            cc::log("ZipFile: encrypted entry %s is not supported", e.name.c_str());
            return false;
        }
        // The local header must agree with the directory, and the data must lie in the archive.
        if (e.method == kStored || e.method == kDeflated) {
            bool fits = unzOpenCurrentFile(_archive) == UNZ_OK;
            if (fits) {
                uint64_t dataOffset = unzGetCurrentFileZStreamPos64(_archive);
                fits = dataOffset <= archiveSize && e.compressedSize <= archiveSize - dataOffset;
                unzCloseCurrentFile(_archive);
            }
            if (!fits) {
                cc::log("ZipFile: bad local header or data of %s", e.name.c_str());
                return false;
            }
        }
        // An entry without a name cannot be asked for (and would end a walk over the
        // names); it is left out, and the rest of the archive stays usable.
        if (e.name.empty()) {
            cc::log("ZipFile: entry %llu has an empty name; skipped", static_cast<unsigned long long>(i));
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
        _byName.emplace(e.name, _entries.size());
        _entries.push_back(std::move(e));
    }
    return true;
}

std::string ZipFile::getFirstFilename() {
    _cursor = 0;
    return _entries.empty() ? std::string() : _entries[0].name;
}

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

    if (e.method != kStored && e.method != kDeflated) {
        cc::log("ZipFile: %s uses unsupported compression method %lu", fileName.c_str(), e.method);
        return nullptr;
    }
    if (e.method == kStored && e.compressedSize != e.uncompressedSize) return nullptr;
    if (e.method == kDeflated && e.uncompressedSize > e.compressedSize * kMaxDeflateRatio + 64) return nullptr;
    if (!goTo(e) || unzOpenCurrentFile(_archive) != UNZ_OK) return nullptr;

    auto* out = static_cast<unsigned char*>(std::malloc(e.uncompressedSize ? static_cast<size_t>(e.uncompressedSize) : 1));
    uint64_t got = 0;
    int rc = out ? 1 : -1;
    while (rc > 0 && got < e.uncompressedSize) {
        unsigned step = static_cast<unsigned>(std::min<uint64_t>(e.uncompressedSize - got, 1u << 30));
        rc = unzReadCurrentFile(_archive, out + got, step);
        if (rc > 0) got += static_cast<uint64_t>(rc);
    }
    // The data must end exactly at the recorded size; the CRC is checked on closing.
    unsigned char extra;
    bool whole = rc >= 0 && got == e.uncompressedSize && unzReadCurrentFile(_archive, &extra, 1) == 0;
    int closed = unzCloseCurrentFile(_archive);
    if (!whole || closed != UNZ_OK) {
        if (out && closed == UNZ_CRCERROR) cc::log("ZipFile: CRC mismatch in %s", fileName.c_str());
        else if (out) cc::log("ZipFile: %s does not inflate to its recorded size", fileName.c_str());
        std::free(out);
        return nullptr;
    }
    if (size) *size = static_cast<ssize_t>(e.uncompressedSize);
    return out;
}

} // namespace cc
