// XXTEA cipher with the byte packing, key padding and length word shared by scripts and Crypto.
#include "bridge/xxtea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Enciphers and deciphers byte strings by packing them into 32-bit words, mixing the words in
// place and unpacking them again. Both public functions share one routine, which pads the key,
// frees its word buffers and leaves the caller only the result. Enciphering adds a word with the
// byte length before mixing; deciphering reads it back to find where the text ends and refuses a
// length that does not fit.
constexpr uint32_t kDelta = 0x9E3779B9u;

inline uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void xxtea_encipher_words(uint32_t* v, uint32_t n, const uint32_t* k) {
    if (n < 2) return;
    uint32_t z = v[n - 1], y, sum = 0;
    // Short inputs get more rounds: 2 words give 6 + 26 = 32, and from 53 words on it stays at 6.
    // Deciphering must arrive at the same count.
    uint32_t q = 6 + 52 / n;
    while (q-- > 0) {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx(sum, y, z, p, e, k);
        }
        // The last word's right neighbour wraps round to v[0], which this round has already
        // changed; p is n - 1 here.
        y = v[0];
        z = v[n - 1] += mx(sum, y, z, p, e, k);
    }
}

void xxtea_decipher_words(uint32_t* v, uint32_t n, const uint32_t* k) {
    if (n < 2) return;
    uint32_t z, y = v[0];
    uint32_t q = 6 + 52 / n;
    uint32_t sum = q * kDelta;
    // kDelta is odd and q is at most 32, so the wrapping sum reaches 0 only after q subtractions.
    while (sum != 0) {
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        // Words are undone last to first. Each was mixed with its new left neighbour and its old
        // right one, and in this order the left is still enciphered while the right is already
        // restored.
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= mx(sum, y, z, p, e, k);
        sum -= kDelta;
    }
}

// Little-endian packing; the last partial word is zero-filled. With
// `appendLength` one more word records the byte count.
uint32_t* xxtea_bytes_to_words(const unsigned char* data, size_t length, bool appendLength, uint32_t* outCount) {
    size_t n = (length + 3) / 4 + (appendLength ? 1 : 0);
    uint32_t* words = static_cast<uint32_t*>(std::calloc(n ? n : 1, sizeof(uint32_t)));
    if (!words) return nullptr;
    // Byte 5 lands in word 1, shifted by 8. The OR relies on calloc having zeroed the words.
    for (size_t i = 0; i < length; ++i) words[i >> 2] |= static_cast<uint32_t>(data[i]) << ((i & 3) << 3);
    if (appendLength) words[n - 1] = static_cast<uint32_t>(length);
    *outCount = static_cast<uint32_t>(n);
    return words;
}

// Unpacks n words; with `checkLength` the last word is the plaintext length and
// must lie in [4n-7, 4n-4] (unsigned, so a single word never passes).
unsigned char* xxtea_words_to_bytes(const uint32_t* words, uint32_t n, bool checkLength, size_t* outLength) {
    uint32_t count = n << 2;
    if (checkLength) {
        uint32_t m = words[n - 1];
        // With three words count is 12, so m must be 5 to 8: two data words hold at most 8 bytes,
        // and 4 or fewer would have needed only one.
        if (m < count - 7 || m > count - 4) return nullptr;
        count = m;
    }
    unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (!out) return nullptr;
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(words[i >> 2] >> ((i & 3) << 3));
    out[count] = 0;
    *outLength = count;
    return out;
}

void xxtea_pad_key16(const unsigned char* key, size_t length, unsigned char out[16]) {
    std::memset(out, 0, 16);
    if (key && length) std::memcpy(out, key, length < 16 ? length : 16);
}

unsigned char* xxtea_run(const unsigned char* data, size_t length, const unsigned char* key, size_t keyLength,
                         size_t* outLength, bool encipher) {
    if (outLength) *outLength = 0;
    if (!outLength || (!data && length)) return nullptr;
    // The length word is 32-bit; larger inputs cannot be represented.
    if (length > 0xFFFFFFF0u) return nullptr;
    if (!encipher && length == 0) return nullptr;

    unsigned char padded[16];
    xxtea_pad_key16(key, keyLength, padded);
    uint32_t k[4];
    uint32_t kn = 0;
    uint32_t* kw = xxtea_bytes_to_words(padded, 16, false, &kn);
    if (!kw) return nullptr;
    std::memcpy(k, kw, sizeof k);
    std::free(kw);

    uint32_t n = 0;
    // The direction flag also decides on the length word. Enciphering empty input gives a single
    // zero word, which the cipher leaves unchanged because it needs two.
    uint32_t* v = xxtea_bytes_to_words(data, length, encipher, &n);
    if (!v) return nullptr;
    unsigned char* out;
    if (encipher) {
        xxtea_encipher_words(v, n, k);
        out = xxtea_words_to_bytes(v, n, false, outLength);
    } else {
        xxtea_decipher_words(v, n, k);
        out = xxtea_words_to_bytes(v, n, true, outLength);
    }
    std::free(v);
    return out;
}

} // namespace

extern "C" unsigned char* xxtea_encipher_bytes(const unsigned char* data, size_t length, const unsigned char* key,
                                               size_t keyLength, size_t* outLength) {
    return xxtea_run(data, length, key, keyLength, outLength, true);
}

extern "C" unsigned char* xxtea_decipher_bytes(const unsigned char* data, size_t length, const unsigned char* key,
                                               size_t keyLength, size_t* outLength) {
    return xxtea_run(data, length, key, keyLength, outLength, false);
}
