// Read-only zip archives held in memory (minizip): stored and deflated entries, zip64 included, names in archive order.
#pragma once
#include <cstdint>
#include <memory>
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
    // (multi-disk). The caller deletes the returned object.
    static ZipFile* createWithBuffer(const void* buffer, unsigned long size);
    ~ZipFile();

    // Entry names in central-directory order; "" after the last one.
    std::string getFirstFilename();
    std::string getNextFilename();
    bool fileExists(const std::string& fileName) const;
    size_t getFileCount() const { return _entries.size(); }

    // The entry's bytes in a malloc'ed buffer the caller frees (never null for
    // an intact empty entry: a one-byte buffer with *size 0). Null, with *size 0,
    // when the entry is missing, its data is corrupt or its CRC does not match.
    unsigned char* getFileData(const std::string& fileName, ssize_t* size);

    // The archive as minizip reads it: a cursor over the copied bytes.
    struct Stream {
        std::vector<unsigned char> bytes;
        uint64_t pos = 0;
        bool shortRead = false;
    };

private:
    struct Entry {
        std::string name;
        uint64_t directoryOffset = 0; // where minizip finds it again
        uint64_t index = 0;
        unsigned long method = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
    };

    ZipFile() = default;
    bool readCentralDirectory();
    bool goTo(const Entry& e);

    std::unique_ptr<Stream> _stream;
    void* _archive = nullptr;
    std::vector<Entry> _entries;
    std::unordered_map<std::string, size_t> _byName;
    size_t _cursor = 0;
};

} // namespace cc
