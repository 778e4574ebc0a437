// Read-only zip archives held in memory: stored and deflated entries, names in archive order.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace cc {

class ZipFile {
public:
    // Copies the archive and reads its central directory. Returns null (and
    // logs why) when the buffer is not a complete, consistent zip archive:
    // truncated, an entry outside the buffer, encrypted or unsupported
    // (multi-disk, zip64). The caller deletes the returned object.
    static ZipFile* createWithBuffer(const void* buffer, unsigned long size);
    ~ZipFile() = default;

    // Entry names in central-directory order; "" after the last one.
    std::string getFirstFilename();
    std::string getNextFilename();
    bool fileExists(const std::string& fileName) const;
    size_t getFileCount() const { return _entries.size(); }

    // The entry's bytes in a malloc'ed buffer the caller frees (never null for
    // an intact empty entry: a one-byte buffer with *size 0). Null, with *size 0,
    // when the entry is missing, its data is corrupt or its CRC does not match.
    unsigned char* getFileData(const std::string& fileName, ssize_t* size);

private:
    struct Entry {
        std::string name;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        size_t dataOffset = 0;
    };

    ZipFile() = default;
    bool readCentralDirectory();

    std::vector<unsigned char> _buffer;
    std::vector<Entry> _entries;
    std::unordered_map<std::string, size_t> _byName;
    size_t _cursor = 0;
};

} // namespace cc
