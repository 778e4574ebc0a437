// Plain, textbook C implementations of MD5, Base64 and XXTEA: the benchmark's baselines
// and the tests' oracle for the script cipher.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace straightforward {

// MD5 as the loop over 64 steps with table-driven shifts and constants.
inline void md5(const unsigned char* msg, size_t len, unsigned char out[16]) {
    // Indexed by step, like K. The rotations run from 4 to 23, so neither s[i] nor 32 - s[i]
    // reaches 32, a shift that would be undefined for a uint32_t.
    static const uint32_t s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // Room for the message, the 0x80 byte and the 8-byte length in whole 64-byte blocks. With len
    // 55, 63 / 64 + 1 gives one block, filled exactly; with len 56 it gives two.
    size_t padded = ((len + 8) / 64 + 1) * 64;
    // The zeros from calloc are the padding between the 0x80 byte and the length.
    unsigned char* m = static_cast<unsigned char*>(calloc(padded, 1));
    memcpy(m, msg, len);
    m[len] = 0x80;
    uint64_t bits = uint64_t(len) * 8;
    for (int i = 0; i < 8; ++i) m[padded - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t off = 0; off < padded; off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m[off + 4 * i]) | uint32_t(m[off + 4 * i + 1]) << 8 | uint32_t(m[off + 4 * i + 2]) << 16 |
                   uint32_t(m[off + 4 * i + 3]) << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t f, g;
            if (i < 16) { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
            else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
            else { f = c ^ (b | ~d); g = (7 * i) % 16; }
            // f was worked out before b, c and d move along, and x still reads the old a, so a
            // takes the saved d last.
            uint32_t t = d;
            d = c;
            c = b;
            uint32_t x = a + f + K[i] + w[g];
            b = b + ((x << s[i]) | (x >> (32 - s[i])));
            a = t;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    }
    free(m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(h[i] >> (8 * j));
}

inline std::string base64Encode(const unsigned char* data, size_t len) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        acc = (acc << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            // Bits already written remain higher up in acc, and the mask drops them. At most 13
            // bits are pending here, so the overflow of acc loses nothing needed.
            out += alphabet[(acc >> bits) & 63];
        }
    }
    // Two input bytes give two characters and leave 4 bits; shifted up by 2 they make a third, and
    // one '=' completes the group.
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

inline std::string base64Decode(const char* text) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (const char* p = text; *p; ++p) {
        const char* pos = strchr(alphabet, *p);
        // '=', a line break or any other character outside the alphabet ends the decoding, and the
        // bytes so far are returned. "TWE=" yields two bytes; the 2 bits left over are dropped.
        if (!pos) break;
        acc = (acc << 6) | uint32_t(pos - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

// XXTEA with little-endian packing, a zero-padded 16-byte key and a trailing length word.
inline void xxteaWords(uint32_t* v, uint32_t n, const uint32_t k[4], bool encipher) {
    const uint32_t delta = 0x9E3779B9;
    if (n < 2) return;
    // Short arrays get more rounds: 32 for n = 2, 7 for n = 52, and 6 from n = 53 on.
    uint32_t q = 6 + 52 / n, y, z, sum, e, p;
// Reads y, z, sum, e and p as they stand where it is expanded: z is the word before v[p] and y the
// one after, wrapping round at the ends. Both must be set before each use.
#define SF_MX ((((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)))
    if (encipher) {
        z = v[n - 1];
        sum = 0;
        while (q-- > 0) {
            sum += delta;
            e = (sum >> 2) & 3;
            for (p = 0; p < n - 1; p++) { y = v[p + 1]; z = v[p] += SF_MX; }
            y = v[0];
            // Relies on p having ended the loop at n - 1, which selects the key word for the last
            // element.
            z = v[n - 1] += SF_MX;
        }
    } else {
        y = v[0];
        // The value sum had after the last enciphering round, modulo 2^32, so the rounds are
        // undone from last to first until sum is back at 0.
        sum = q * delta;
        while (sum != 0) {
            e = (sum >> 2) & 3;
            for (p = n - 1; p > 0; p--) { z = v[p - 1]; y = v[p] -= SF_MX; }
            z = v[n - 1];
            // Here p has counted down to 0, and v[0] is undone last because enciphering changed it
            // first in each round.
            y = v[0] -= SF_MX;
            sum -= delta;
        }
    }
#undef SF_MX
}

inline unsigned char* xxteaCipher(bool encipher, const unsigned char* data, uint32_t len, const unsigned char* key,
                                  uint32_t keyLen, uint32_t* outLen) {
    *outLen = 0;
    if (!encipher && len == 0) return nullptr;
    unsigned char k16[16] = {0};
    // Key bytes past the sixteenth are ignored.
    if (key && keyLen) memcpy(k16, key, keyLen < 16 ? keyLen : 16);
    uint32_t k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(k16[4 * i]) | uint32_t(k16[4 * i + 1]) << 8 | uint32_t(k16[4 * i + 2]) << 16 |
               uint32_t(k16[4 * i + 3]) << 24;
    // Enciphering adds a word for the length: 5 bytes take 2 data words and 1 more, so 12 bytes
    // come out.
    uint32_t n = (len + 3) / 4 + (encipher ? 1 : 0);
    uint32_t* v = static_cast<uint32_t*>(calloc(n, 4));
    // ORs each byte into place, which needs the zeroed words from calloc.
    for (uint32_t i = 0; i < len; ++i) v[i / 4] |= uint32_t(data[i]) << (8 * (i % 4));
    if (encipher) v[n - 1] = len;
    xxteaWords(v, n, k, encipher);
    uint32_t outBytes = 4 * n;
    if (!encipher) {
        uint32_t m = v[n - 1];
        // The data fills n - 1 words with at most 3 bytes of padding, so for n = 3 only lengths 5
        // to 8 can be right. Other values mean a wrong key or damaged data. For n = 1 the lower
        // bound wraps round and every value is refused.
        if (m < 4 * n - 7 || m > 4 * n - 4) {
            free(v);
            return nullptr;
        }
        outBytes = m;
    }
    // One byte more than *outLen reports, for a terminating zero. The caller releases the buffer
    // with free.
    unsigned char* out = static_cast<unsigned char*>(malloc(outBytes + 1));
    for (uint32_t i = 0; i < outBytes; ++i) out[i] = static_cast<unsigned char>(v[i / 4] >> (8 * (i % 4)));
    out[outBytes] = 0;
    free(v);
    *outLen = outBytes;
    return out;
}

inline unsigned char* xxteaEncipher(const unsigned char* d, uint32_t l, const unsigned char* k, uint32_t kl,
                                    uint32_t* o) {
    return xxteaCipher(true, d, l, k, kl, o);
}
inline unsigned char* xxteaDecipher(const unsigned char* d, uint32_t l, const unsigned char* k, uint32_t kl,
                                    uint32_t* o) {
    return xxteaCipher(false, d, l, k, kl, o);
}

} // namespace straightforward
