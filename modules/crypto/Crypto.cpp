// Crypto: byte-level forms and the Lua-facing wrappers that push one result each.
#include "modules/crypto/Crypto.h"
#include "modules/crypto/Base64.h"
#include "modules/crypto/Md5.h"
#include "bridge/xxtea.h"
#include <lua.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cc {
namespace extra {

namespace {

// The byte-level functions work on plain buffers and hand the work to the Base64, MD5 and XXTEA
// code. The Lua-facing ones compute their result first, then empty the Lua stack and push it. That
// order matters because an input pointer may belong to a string on that stack, which Lua may
// collect once it is popped. Base64 and XXTEA each share one body for both directions, chosen by a
// flag. Buffers that come from malloc are held with this deleter, since the default one would call
// delete on them.
struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};

} // namespace

size_t Crypto::encodeBase64Buffer(char* out, const unsigned char* data, size_t length) {
    return base64Encode(out, data, length);
}
size_t Crypto::encodeBase64Length(size_t length) { return base64EncodedLength(length); }
size_t Crypto::decodeBase64Buffer(unsigned char* out, const char* text) { return base64Decode(out, text); }
size_t Crypto::decodeBase64Length(const char* text) { return base64DecodedLength(text); }

// The context lives on this call's stack, so concurrent calls do not affect each other. Init,
// update and final must run in this order.
void Crypto::md5Digest(const unsigned char* data, size_t length, unsigned char digest[16]) {
    Md5Context ctx;
    md5Init(&ctx);
    md5Update(&ctx, data, length);
    md5Final(&ctx, digest);
}

bool Crypto::md5FileDigest(const char* path, unsigned char digest[16]) {
    if (!path) return false;
    // Regular files only: a device or pipe ("/dev/zero", a FIFO) would never end,
    // and opening a FIFO without a writer would block before the first read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The check uses the open descriptor, not the path, so the file examined is the one that is
    // read even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // On success the stream owns the descriptor and fclose closes both. On failure the descriptor
    // still belongs to this function and must be closed here.
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return false;
    }
    Md5Context ctx;
    md5Init(&ctx);
    unsigned char block[1024];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) md5Update(&ctx, block, n);
    // A read error (a folder, a vanished device) must not pass for the digest of a shorter file.
    bool ok = !ferror(f);
    fclose(f);
    // The digest goes to a local array first, so a read error leaves the caller's array untouched.
    // md5Final runs in both cases because it also wipes the context.
    unsigned char result[16];
    md5Final(&ctx, result);
    if (ok) std::copy(result, result + 16, digest);
    return ok;
}

// The high half of each byte comes first, so 0xA5 becomes "a5". Returns null when the allocation
// fails, which callers must check.
char* Crypto::bytesToHex(const unsigned char digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    char* hex = static_cast<char*>(malloc(33));
    if (!hex) return nullptr;
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[32] = '\0';
    return hex;
}

// An empty string means the hex buffer could not be allocated; empty input still gives 32 digits.
std::string Crypto::md5Hex(const unsigned char* data, size_t length) {
    unsigned char digest[16];
    md5Digest(data, length, digest);
    std::unique_ptr<char, FreeDeleter> hex(bytesToHex(digest));
    return hex ? std::string(hex.get(), 32) : std::string();
}

unsigned char* Crypto::xxteaEncryptBuffer(const unsigned char* data, size_t dataLength, const unsigned char* key,
                                          size_t keyLength, size_t* outLength) {
    return xxtea_encipher_bytes(data, dataLength, key, keyLength, outLength);
}

unsigned char* Crypto::xxteaDecryptBuffer(const unsigned char* data, size_t dataLength, const unsigned char* key,
                                          size_t keyLength, size_t* outLength) {
    return xxtea_decipher_bytes(data, dataLength, key, keyLength, outLength);
}

int Crypto::MD5(lua_State* L, const char* data, size_t length, bool raw) {
    unsigned char digest[16];
    // Null data is hashed as empty input whatever length was passed, so the result is a digest and
    // not nil.
    md5Digest(reinterpret_cast<const unsigned char*>(data ? data : ""), data ? length : 0, digest);
    lua_settop(L, 0);
    if (raw) {
        // The raw digest may contain zero bytes, so it is pushed with its explicit length.
        lua_pushlstring(L, reinterpret_cast<const char*>(digest), 16);
        return 1;
    }
    std::unique_ptr<char, FreeDeleter> hex(bytesToHex(digest));
    if (hex)
        lua_pushstring(L, hex.get());
    else
        lua_pushnil(L);
    return 1;
}

int Crypto::MD5File(lua_State* L, const char* path) {
    unsigned char digest[16];
    bool ok = md5FileDigest(path, digest);
    // The message copies the path before the stack is emptied, because the path may point into a
    // Lua string there. A null path fails in md5FileDigest and is shown as an empty name.
    std::string message = ok ? std::string() : "cannot open file '" + std::string(path ? path : "") + "'";
    lua_settop(L, 0);
    if (!ok) {
        lua_pushnil(L);
        lua_pushstring(L, message.c_str());
        return 2;
    }
    std::unique_ptr<char, FreeDeleter> hex(bytesToHex(digest));
    if (hex)
        lua_pushstring(L, hex.get());
    else
        lua_pushnil(L);
    return 1;
}

int Crypto::encodeBase64(lua_State* L, const char* data, size_t length) {
    return codeBase64ForLua(L, false, data, length);
}

int Crypto::decodeBase64(lua_State* L, const char* text) {
    return codeBase64ForLua(L, true, text, text ? strlen(text) : 0);
}

// The length counts only when encoding; decoding finds the end of its input in the text itself.
int Crypto::codeBase64ForLua(lua_State* L, bool decoding, const char* data, size_t length) {
    if (!data) data = "";
    size_t size = decoding ? base64DecodedLength(data) : base64EncodedLength(length);
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(malloc(size)));
    size_t produced = 0;
    // The encoder counts its zero byte and the decoder does not, hence the subtraction of 1 in the
    // encoding branch. Three bytes give 5 - 1 = 4 characters. A failed allocation leaves the count
    // at 0, which ends as nil just like an empty result.
    if (buffer) {
        if (decoding)
            produced = base64Decode(buffer.get(), data);
        else
            produced = base64Encode(reinterpret_cast<char*>(buffer.get()),
                                    reinterpret_cast<const unsigned char*>(data), length) - 1;
    }
    lua_settop(L, 0);
    if (produced > 0)
        lua_pushlstring(L, reinterpret_cast<const char*>(buffer.get()), produced);
    else
        lua_pushnil(L);
    return 1;
}

int Crypto::xxteaForLua(lua_State* L, bool decrypt, const char* data, size_t dataLength, const char* key,
                        size_t keyLength) {
    size_t outLength = 0;
    std::unique_ptr<unsigned char, FreeDeleter> result;
    // Null data skips the cipher and ends as nil, while a null key is passed on as a key of length
    // 0.
    if (data) {
        const auto* d = reinterpret_cast<const unsigned char*>(data);
        const auto* k = reinterpret_cast<const unsigned char*>(key ? key : "");
        size_t kl = key ? keyLength : 0;
        // The smart pointer takes over the cipher's malloc'd buffer and frees it on return, after
        // lua_pushlstring has made Lua's own copy.
        result.reset(decrypt ? xxteaDecryptBuffer(d, dataLength, k, kl, &outLength)
                             : xxteaEncryptBuffer(d, dataLength, k, kl, &outLength));
    }
    lua_settop(L, 0);
    if (result && outLength > 0)
        lua_pushlstring(L, reinterpret_cast<const char*>(result.get()), outLength);
    else
        lua_pushnil(L);
    return 1;
}

int Crypto::encryptXXTEA(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength) {
    return xxteaForLua(L, false, data, dataLength, key, keyLength);
}

int Crypto::decryptXXTEA(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength) {
    return xxteaForLua(L, true, data, dataLength, key, keyLength);
}

int Crypto::getAES256KeyLength() { return 0; }

// Both AES functions end here without looking at their arguments. Emptying the stack first leaves
// nil as the frame's only value, as in the other Lua-facing functions.
int Crypto::noAES256Result(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int Crypto::encryptAES256(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength) {
    return noAES256Result(L);
}

int Crypto::decryptAES256(lua_State* L, const char* data, size_t dataLength, const char* key, size_t keyLength) {
    return noAES256Result(L);
}

} // namespace extra
} // namespace cc
