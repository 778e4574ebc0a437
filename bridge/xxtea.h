// XXTEA (Corrected Block TEA) over byte strings: one implementation for scripts and the Crypto module.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Enciphers `length` bytes with `key` (only the first 16 key bytes count; a
 * shorter key is zero-padded to 16). The result holds the packed data words
 * plus one little-endian word with `length`, so it is 4 * (ceil(length/4) + 1)
 * bytes. Returns a malloc'ed buffer with one extra 0 byte after the data (not
 * counted in *outLength), or NULL (then *outLength is 0). Free with free().
 */
unsigned char* xxtea_encipher_bytes(const unsigned char* data, size_t length,
                                    const unsigned char* key, size_t keyLength,
                                    size_t* outLength);

/*
 * Reverses xxtea_encipher_bytes. Returns the plaintext in a malloc'ed buffer
 * with one extra 0 byte after it, or NULL when the input is empty, shorter
 * than two words, or its recorded length does not fit (wrong key, damaged
 * data). *outLength is 0 on failure. Free with free().
 */
unsigned char* xxtea_decipher_bytes(const unsigned char* data, size_t length,
                                    const unsigned char* key, size_t keyLength,
                                    size_t* outLength);

#ifdef __cplusplus
}
#endif
