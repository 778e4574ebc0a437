// An owned byte buffer, as file reads return it.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cc {

// A byte buffer that the engine may resize in place (new bytes are zero).
class ResizableBuffer {
public:
    virtual ~ResizableBuffer() = default;
    virtual void resize(size_t size) = 0;
    virtual void* buffer() const = 0;
    virtual size_t size() const = 0;
};

template <class T>
class ResizableBufferAdapter;

// Over a string: resizing the buffer resizes the string.
template <>
class ResizableBufferAdapter<std::string> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(std::string* s) : _s(s) {}
    void resize(size_t size) override { _s->resize(size, '\0'); }
    void* buffer() const override { return _s->empty() ? nullptr : &(*_s)[0]; }
    size_t size() const override { return _s->size(); }

private:
    std::string* _s;
};

class Data {
public:
    static const Data Null;
    Data() = default;
    Data(const Data& other) { copy(other._bytes, other._size); }
    Data(Data&& other) noexcept : _bytes(other._bytes), _size(other._size) {
        other._bytes = nullptr;
        other._size = 0;
    }
    ~Data() { clear(); }
    Data& operator=(const Data& other) {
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
    bool isNull() const { return _bytes == nullptr || _size == 0; }

    // Copies `size` bytes.
    void copy(const unsigned char* bytes, ssize_t size) {
        clear();
        if (size > 0 && bytes) {
            _bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
            std::memcpy(_bytes, bytes, static_cast<size_t>(size));
            _size = static_cast<size_t>(size);
        }
    }
    // Takes ownership of a malloc'ed buffer.
    void fastSet(unsigned char* bytes, ssize_t size) {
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
