// Writer side of the script chunk format (not shipped): scramble trailer, cipher layer, UTF-8 mark.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scramble_tool {

using Bytes = std::vector<unsigned char>;

struct ScrambleParams {
    int mode = 2;              // 1..10
    unsigned char seed = 7;    // counter seed c (modes 1, 9)
    uint16_t start = 200;      // window start (modes 3..8)
    uint16_t end = 263;        // window end (modes 3..8)
    unsigned char extra = 0x5C; // extra mask byte x (modes 3, 6)
};

// Scrambles `payload` against `table` and appends the trailer for p.mode.
// Modes outside 1..10 are written as given (the reader must leave them alone).
Bytes scramble(const unsigned char* table, size_t tableSize, const Bytes& payload, const ScrambleParams& p);

// The sign followed by the XXTEA ciphertext of `plain` under `key`.
Bytes encipher(const Bytes& plain, const std::string& key, const std::string& sign);

// A copy of `table` as a running program sees it after set-up (leading stretch masked).
Bytes masked_table(const unsigned char* table, size_t tableSize);

Bytes with_bom(const Bytes& text);
Bytes to_bytes(const std::string& s);

} // namespace scramble_tool
