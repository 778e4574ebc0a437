// XXTEA byte-string cipher: sizes, round trips, key handling, rejection and a known-answer vector.
#include "bridge/xxtea.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The cipher functions hand over malloc'ed buffers, so they go back through free and not delete.
struct Freed {
    void operator()(unsigned char* p) const { std::free(p); }
};

// Runs one direction and checks the contract shared by both: on failure the length is 0, on
// success a zero byte follows the data. n starts at 12345 so that a length the callee never wrote
// is noticed. A failure returns an empty vector, so callers that care about the difference pass
// ok.
Bytes run(bool encipher, const Bytes& data, const std::string& key, bool* ok = nullptr) {
    size_t n = 12345;
    std::unique_ptr<unsigned char, Freed> out(
        (encipher ? xxtea_encipher_bytes : xxtea_decipher_bytes)(data.data(), data.size(),
                                                                 reinterpret_cast<const unsigned char*>(key.data()),
                                                                 key.size(), &n));
    if (ok) *ok = out != nullptr;
    if (!out) {
        EXPECT_EQ(n, 0u);
        return {};
    }
    // Reading index n is valid only because the buffer is one byte longer than the reported
    // length.
    EXPECT_EQ(out.get()[n], 0) << "a 0 byte follows the data";
    return Bytes(out.get(), out.get() + n);
}

// The bytes run 11, 48, 85 and so on, so a swapped or dropped byte changes the result.
Bytes pattern(size_t n) {
    Bytes b;
    b.reserve(n);
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(i * 37 + 11));
    return b;
}

Bytes from_hex(const std::string& hex) {
    Bytes b;
    // The bound i + 1 leaves out a last single digit instead of reading half a byte.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

TEST(Xxtea, RoundTripsEveryLengthUpTo40) {
    for (size_t len = 1; len <= 40; ++len) {
        const Bytes plain = pattern(len);
        const Bytes cipher = run(true, plain, "2dxLua");
        // The plaintext is filled up to whole 4-byte words and one length word is added: 5 bytes
        // take 2 + 1 words, which is 12 bytes.
        EXPECT_EQ(cipher.size(), 4 * ((len + 3) / 4 + 1)) << len;
        bool ok = false;
        EXPECT_EQ(run(false, cipher, "2dxLua", &ok), plain) << len;
        EXPECT_TRUE(ok) << len;
    }
}

TEST(Xxtea, EmptyInputEnciphersToALengthWordThatDoesNotDecipher) {
    // With no data words just the length word 0 is left, and it comes out as it went in.
    EXPECT_EQ(run(true, {}, "k"), (Bytes{0, 0, 0, 0}));
    bool ok = true;
    run(false, Bytes{0, 0, 0, 0}, "k", &ok);
    EXPECT_FALSE(ok);
    run(false, {}, "k", &ok);
    EXPECT_FALSE(ok);
}

TEST(Xxtea, CipherSizes) {
    struct Row { size_t plain, cipher; } rows[] = {{1, 8}, {4, 8}, {5, 12}, {8, 12}, {9, 16}};
    for (const Row& r : rows) EXPECT_EQ(run(true, pattern(r.plain), "key").size(), r.cipher) << r.plain;
}

TEST(Xxtea, KeysArePaddedOrCutTo16Bytes) {
    const Bytes plain = pattern(23);
    // The two keys agree in their first 16 bytes and differ after that, so the results must match.
    EXPECT_EQ(run(true, plain, "0123456789abcdefXYZ"), run(true, plain, "0123456789abcdefQQ"));
    EXPECT_EQ(run(true, plain, "2dxLua"), run(true, plain, std::string("2dxLua\0\0\0\0\0\0\0\0\0\0", 16)));
    EXPECT_NE(run(true, plain, "2dxLua"), run(true, plain, "2dxLub"));
    // An empty key is sixteen zero bytes.
    EXPECT_EQ(run(true, plain, ""), run(true, plain, std::string(16, '\0')));
}

TEST(Xxtea, RejectsWrongKeysAndShortInputs) {
    const Bytes cipher = run(true, pattern(30), "right");
    bool ok = true;
    // "righ" and "right!" are one character off, so near misses are covered as well as a different
    // word and the empty key.
    for (const char* key : {"wrong", "righ", "right!", ""}) {
        run(false, cipher, key, &ok);
        EXPECT_FALSE(ok) << key;
    }
    // The shortest cipher of a non-empty text is two words, 8 bytes, so these lengths can't be
    // valid.
    for (size_t len = 1; len <= 4; ++len) {
        run(false, pattern(len), "right", &ok);
        EXPECT_FALSE(ok) << len;
    }
    Bytes damaged = cipher;
    // 30 bytes encipher to 36; dropping one leaves 35, which is no whole number of words.
    damaged.pop_back();
    run(false, damaged, "right", &ok);
    EXPECT_FALSE(ok);
}

TEST(Xxtea, ThreeBytePlaintextFromEightBytes) {
    const Bytes cipher = run(true, Bytes{'a', 'b', 'c'}, "0123456789abcdefXYZ");
    ASSERT_EQ(cipher.size(), 8u);
    EXPECT_EQ(run(false, cipher, "0123456789abcdef"), (Bytes{'a', 'b', 'c'}));
}

// Vectors from an independent implementation of the published algorithm.
TEST(Xxtea, KnownAnswers) {
    // Fixed results catch a mistake made alike in both directions, which a round trip would cancel
    // out.
    struct Row { std::string plain, key, hex; } rows[] = {
        {"return 42", "2dxLua", "00ed533a661156da7844fae7f3156c97"},
        {"abc", "0123456789abcdefXYZ", "a568ef932839c67a"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run(true, Bytes(r.plain.begin(), r.plain.end()), r.key), from_hex(r.hex)) << r.plain;
        EXPECT_EQ(run(false, from_hex(r.hex), r.key), Bytes(r.plain.begin(), r.plain.end())) << r.plain;
    }
}

TEST(Xxtea, NullArgumentsFailCleanly) {
    size_t n = 7;
    // A length of 5 with no data must be refused before anything is read.
    EXPECT_EQ(xxtea_encipher_bytes(nullptr, 5, nullptr, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(xxtea_decipher_bytes(nullptr, 0, nullptr, 0, &n), nullptr);
    // Without a place for the length the caller couldn't use a result, so none is returned even
    // though the data is valid.
    EXPECT_EQ(xxtea_encipher_bytes(reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0, nullptr), nullptr);
}

} // namespace
