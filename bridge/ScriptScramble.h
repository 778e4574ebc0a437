// Script chunk format: the trailer-tagged scramble over the engine's shared table, and the UTF-8 mark.
#pragma once
#include <cstddef>

// Constants shared by the reader and the writing tool. Tag byte i must equal
// the shared table's byte at kScrambleTagPositions[i]; the counter mask uses the
// table byte at kScrambleCounterPos, the single-byte mask the one at
// kScrambleSinglePos. All lie outside the masked leading stretch, so the mask
// only changes what windows read.
constexpr int kScrambleTagPositions[4] = {901, 377, 514, 1013};
constexpr int kScrambleCounterPos = 233;
constexpr int kScrambleSinglePos = 786;
constexpr int kScrambleMaskedSpan = 128;
constexpr unsigned char kScrambleMask = 0x6B;

// Modes 1..10 of the trailer: the scheme each mode selects.
enum class ScrambleScheme { None, Counter, Single, Forward, Backward, ForwardExtra };
ScrambleScheme scramble_scheme_of_mode(int mode);

// XORs the leading stretch of the engine's shared table with the mask, once per
// process (a second registration must not undo it).
void mask_script_table();
bool script_table_masked();

// Returns a malloc'ed buffer holding the unscrambled payload plus a 0 byte and
// sets *size to the payload length; NULL (nothing changed) when the chunk has no
// valid trailer or its window does not lie inside the table.
unsigned char* descramble_script_chunk(const unsigned char* data, size_t* size, const char* chunkName);
// The same against an explicit table (the engine's table is the usual one).
unsigned char* descramble_script_chunk_with(const unsigned char* table, size_t tableSize, const unsigned char* data,
                                            size_t* size);

// Advances past EF BB BF when the chunk starts with it.
void skip_utf8_bom(const unsigned char** data, size_t* size);
