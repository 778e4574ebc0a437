// Crypto: MD5, Base64 and XXTEA for native callers and, through Lua-facing forms, for scripts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace cc {
namespace extra {

class Crypto {
public:
    // ---- byte level (any thread; no state kept between calls) ----
    static size_t encodeBase64Buffer(char* out, const unsigned char* data, size_t length);
    static size_t encodeBase64Length(size_t length);
    static size_t decodeBase64Buffer(unsigned char* out, const char* text);
    static size_t decodeBase64Length(const char* text);

    static void md5Digest(const unsigned char* data, size_t length, unsigned char digest[16]);
    // False (digest untouched) when the file cannot be opened or read.
    static bool md5FileDigest(const char* path, unsigned char digest[16]);
    // 32 lowercase hex digits and a zero byte in a new buffer; the caller free()s it.
    static char* bytesToHex(const unsigned char digest[16]);
    static std::string md5Hex(const unsigned char* data, size_t length);

    // The script cipher's byte-buffer entry points (bridge/xxtea.h): a new malloc'd buffer
    // with a zero byte after the data (not counted in *outLength), or null with *outLength 0.
    static unsigned char* xxteaEncryptBuffer(const unsigned char* data, size_t dataLength, const unsigned char* key,
                                             size_t keyLength, size_t* outLength);
    static unsigned char* xxteaDecryptBuffer(const unsigned char* data, size_t dataLength, const unsigned char* key,
                                             size_t keyLength, size_t* outLength);

    // ---- Lua-facing (main thread): each reads nothing from the Lua stack, empties the
    // calling frame, pushes its result and returns the number of values pushed ----
    // Hashes all `length` bytes, zero bytes included; raw: 16 bytes, else 32 hex digits.
    static int MD5(lua_State* L, const char* data, size_t length, bool raw);
    // Hex digest, or nil and "cannot open file '<path>'" when the file cannot be read.
    static int MD5File(lua_State* L, const char* path);
    static int encodeBase64(lua_State* L, const char* data, size_t length);
    static int decodeBase64(lua_State* L, const char* text);
    // Encoded text or decoded bytes; nil when the result is empty.
    static int codeBase64ForLua(lua_State* L, bool decoding, const char* data, size_t length);
    static int encryptXXTEA(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength);
    static int decryptXXTEA(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength);

    // AES-256 has no implementation on this system: key length 0, results nil.
    static int getAES256KeyLength();
    static int encryptAES256(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength);
    static int decryptAES256(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength);

private:
    static int noAES256Result(lua_State* L);
    static int xxteaForLua(lua_State* L, bool decrypt, const char* data, size_t dataLength, const char* key,
                           size_t keyLength);
};

} // namespace extra
} // namespace cc
