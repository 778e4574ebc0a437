// An owned byte buffer, as file reads return it.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace cc {

class Data {
public:
    static const Data Null;
    Data() = default;
    Data(const Data& other) { copy(other._bytes, other._size); }
    // Steals the buffer and empties the source, so that the two destructors do not free the same
    // block.
    Data(Data&& other) noexcept : _bytes(other._bytes), _size(other._size) {
        other._bytes = nullptr;
        other._size = 0;
    }
    ~Data() { clear(); }
    Data& operator=(const Data& other) {
        // copy() frees the old buffer before reading the new one, so self-assignment would read
        // freed memory without this test.
        if (this != &other) copy(other._bytes, other._size);
        return *this;
    }
    Data& operator=(Data&& other) noexcept {
        if (this != &other) {
            clear();
            _bytes = other._bytes;
            _size = other._size;
            other._bytes = nullptr;
            other._size = 0;
        }
        return *this;
    }

    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return static_cast<ssize_t>(_size); }
    // fastSet() can leave a non-null pointer with size 0. That counts as null here, yet the block
    // is still owned and clear() frees it.
    bool isNull() const { return _bytes == nullptr || _size == 0; }

    // Copies `size` bytes.
    void copy(const unsigned char* bytes, ssize_t size) {
        // Runs before the input is read, so bytes must not point into this object's own buffer.
        // Null bytes or a size of 0 or less leave the object empty.
        clear();
        if (size > 0 && bytes) {
            _bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
            std::memcpy(_bytes, bytes, static_cast<size_t>(size));
            _size = static_cast<size_t>(size);
        }
    }
    // Takes ownership of a malloc'ed buffer.
    void fastSet(unsigned char* bytes, ssize_t size) {
        // Frees the previous buffer first; passing the pointer already held would leave it
        // dangling.
        clear();
        _bytes = bytes;
        _size = size > 0 ? static_cast<size_t>(size) : 0;
    }
    // Gives up ownership; the caller frees with free().
    unsigned char* takeBuffer(ssize_t* size) {
        unsigned char* b = _bytes;
        if (size) *size = static_cast<ssize_t>(_size);
        _bytes = nullptr;
        _size = 0;
        return b;
    }
    void clear() {
        std::free(_bytes);
        _bytes = nullptr;
        _size = 0;
    }

private:
    unsigned char* _bytes = nullptr;
    size_t _size = 0;
};

} // namespace cc
