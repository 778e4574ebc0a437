// MD5 against RFC 1321 vectors and a textbook implementation; Base64 tables; Lua-facing results.
#include "modules/crypto/Base64.h"
#include "modules/crypto/Crypto.h"
#include "modules/crypto/Md5.h"
#include "bench/crypto/Straightforward.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <lua.hpp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using cc::extra::Crypto;

namespace {

// Takes the length from size(), not from a terminator, so input with zero bytes is hashed whole.
// Later tests use the result as their expected digest, which rests on the fixed vectors in
// Rfc1321Vectors.
std::string hexOf(const std::string& s) { return Crypto::md5Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// The promised length includes the terminating zero byte, and the encoder's return value counts it
// too. For "foo" that is 5: four characters plus the zero. Empty input still yields a buffer of
// one byte, so out.back() is valid, and pop_back leaves just the text.
std::string encode(const std::string& s) {
    std::string out(cc::extra::base64EncodedLength(s.size()), '?');
    size_t n = cc::extra::base64Encode(&out[0], reinterpret_cast<const unsigned char*>(s.data()), s.size());
    EXPECT_EQ(n, out.size());
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

// Unlike the encoder, the decoder returns its count without the zero byte, and the promised size
// is only an upper bound. The input goes in as a C string with no length, so a zero byte in the
// text would end it.
std::string decode(const std::string& text) {
    size_t size = cc::extra::base64DecodedLength(text.c_str());
    std::string out(size + 8, '?'); // room beyond the promised size shows overruns
    size_t n = cc::extra::base64Decode(reinterpret_cast<unsigned char*>(&out[0]), text.c_str());
    EXPECT_LT(n, size) << "decoded bytes plus zero byte must fit the promised size";
    EXPECT_EQ(out[n], '\0');
    // The first byte past the promised size must still hold the filler, which shows that neither
    // data nor the zero byte was written there.
    EXPECT_EQ(out[size], '?');
    return out.substr(0, n);
}

} // namespace

// The last two rows matter for padding. MD5 appends at least 9 bytes, so the 62-byte row spills
// its padding into a second 64-byte block, while the 80-byte row carries 16 bytes of data over
// into one.
TEST(Md5, Rfc1321Vectors) {
    struct Row { const char* input; const char* hex; } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Row& r : rows) EXPECT_EQ(hexOf(r.input), r.hex) << '"' << r.input << '"';
}

TEST(Md5, EveryLengthAndChunkingMatchesTextbookMd5) {
    // A fixed seed gives the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 rng(7);
    std::string data(300, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    // Running through 300 passes the padding edges at 55/56 and 63/64 bytes several times over.
    // Length 0 makes no md5Update call at all, so md5Final must also work straight after md5Init.
    for (size_t len = 0; len <= data.size(); ++len) {
        unsigned char want[16], got[16];
        straightforward::md5(reinterpret_cast<const unsigned char*>(data.data()), len, want);
        // Feed in uneven pieces so block-boundary carries are exercised.
        cc::extra::Md5Context ctx;
        cc::extra::md5Init(&ctx);
        // The steps run 1, 4, 13, 40, 51 and so on, staying within 1 to 70, so pieces may be
        // smaller or larger than a block. The fifth one covers bytes 58 to 108 and crosses the
        // boundary at 64. off advances by the old step before step changes, and std::min trims the
        // last piece.
        for (size_t off = 0, step = 1; off < len; off += step, step = step * 3 % 70 + 1)
            cc::extra::md5Update(&ctx, data.data() + off, std::min(step, len - off));
        cc::extra::md5Final(&ctx, got);
        ASSERT_EQ(0, memcmp(want, got, 16)) << "length " << len;
    }
}

// Both literals need an explicit length, since a std::string built from a plain literal stops at
// the first zero byte.
TEST(Md5, ZeroBytesAreHashed) {
    EXPECT_NE(hexOf(std::string("a\0b", 3)), hexOf("a"));
    EXPECT_EQ(hexOf(std::string("\0", 1)), "93b885adfe0da089cdf634904fd59f71");
}

TEST(Md5, FileDigests) {
    testsupport::TempDir dir;
    std::string kilo(1024, 'x'), big(3000, '\0');
    // The cast keeps the low 8 bits. Because 31 is odd, each run of 256 bytes holds every byte
    // value once, zero included, so the file is binary rather than text.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    for (const std::string& content : {std::string(), kilo, big, std::string("abc")}) {
        std::string path = dir.write("f" + std::to_string(content.size()), content);
        unsigned char digest[16];
        ASSERT_TRUE(Crypto::md5FileDigest(path.c_str(), digest));
        // bytesToHex hands over a heap string that the caller must free. The comparison is by
        // content, as the other side is a std::string.
        char* hex = Crypto::bytesToHex(digest);
        EXPECT_EQ(hex, hexOf(content)) << content.size() << " bytes";
        free(hex);
    }
    // A failed digest must leave the caller's buffer alone; the nonzero first byte serves as the
    // marker for both failures.
    unsigned char untouched[16] = {1, 2, 3};
    EXPECT_FALSE(Crypto::md5FileDigest((dir.path() + "/missing").c_str(), untouched));
    EXPECT_FALSE(Crypto::md5FileDigest(dir.path().c_str(), untouched)) << "a folder is not a file";
    EXPECT_EQ(untouched[0], 1);
}

// The row starting with a zero byte needs its explicit length. Its bytes 00 ff fe split into the
// 6-bit values 0, 15, 63, 62, giving "AP/+", so both non-alphanumeric characters of the alphabet
// are covered.
TEST(Base64, EncodeTable) {
    struct Row { std::string input, expected; } rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        {"\xfb\xff", "+/8="},
    };
    for (const Row& r : rows) EXPECT_EQ(encode(r.input), r.expected) << r.expected;
}

// Decoding stops at the first character outside the alphabet, '=' included, and keeps whatever
// whole bytes it has: two leftover characters give one byte, three give two, one gives none. In
// "Zh==" the values 25 and 33 form the bits 01100110 0001; the first eight are 'f' and the last
// four are dropped.
TEST(Base64, DecodeTable) {
    struct Row { const char* name; std::string input, expected; } rows[] = {
        {"empty", "", ""},
        {"padded", "Zm9vYmE=", "fooba"},
        {"unpadded same as padded", "Zm9vYmE", "fooba"},
        {"two pads", "Zg==", "f"},
        {"two chars no pad", "Zg", "f"},
        {"single char gives nothing", "Z", ""},
        {"4k+1 ignores the last char", "Zm9vY", "foo"},
        {"blank ends input", "Zm9v YmFy", "foo"},
        {"line break ends input", "Zm9v\r\nYmFy", "foo"},
        {"high bit byte ends input", "Zm9v\xc3\xa9YmFy", "foo"},
        {"leading pad gives nothing", "=Zm9v", ""},
        {"text after padding ignored", "Zg==Zm9v", "f"},
        {"low bits dropped unchecked", "Zh==", "f"},
        {"all alphabet", "+/+/", "\xfb\xff\xbf"},
    };
    for (const Row& r : rows) EXPECT_EQ(decode(r.input), r.expected) << r.name;
}

// The lengths reach all three remainders modulo 3. Comparing with a second encoder comes first,
// because a matching mistake in encode and decode would still survive the round trip.
TEST(Base64, RoundTripsEveryByteAndLengthLikeTextbookCoder) {
    std::mt19937 rng(11);
    for (size_t len = 0; len < 260; ++len) {
        std::string data(len, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        std::string text = encode(data);
        ASSERT_EQ(text, straightforward::base64Encode(reinterpret_cast<const unsigned char*>(data.data()), len));
        ASSERT_EQ(decode(text), data) << "length " << len;
    }
}

// ---- Lua-facing forms: one result on a cleared frame ----

class CryptoLua : public ::testing::Test {
protected:
    // The leftover string makes the stack top 1 before the first call. A function that pushes its
    // result without clearing the frame then fails the lua_gettop check in result().
    void SetUp() override {
        L = luaL_newstate();
        lua_pushstring(L, "argument left behind");
    }
    void TearDown() override { lua_close(L); }
    // The single result as a string ("<nil>" for nil); the frame must hold exactly `count` values.
    std::string result(int count, int expected = 1) {
        // The Crypto call runs as the argument, before this body, so count is its return value.
        // Results are left on the stack on purpose: the next call in the same test again has to
        // clear a used frame.
        EXPECT_EQ(count, expected);
        EXPECT_EQ(lua_gettop(L), expected);
        if (lua_isnil(L, 1)) return "<nil>";
        size_t n = 0;
        const char* s = lua_tolstring(L, 1, &n);
        return s ? std::string(s, n) : "<not a string>";
    }
    lua_State* L = nullptr;
};

TEST_F(CryptoLua, Md5RawAndHex) {
    std::string data("a\0bc", 4);
    EXPECT_EQ(result(Crypto::MD5(L, "abc", 3, false)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(result(Crypto::MD5(L, data.data(), data.size(), false)), hexOf(data));
    // The raw form may contain zero bytes, which is why result() reads the string with its length.
    // The two bytes checked are the first and last pairs of the hex digest.
    std::string raw = result(Crypto::MD5(L, "abc", 3, true));
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x90);
    EXPECT_EQ(static_cast<unsigned char>(raw[15]), 0x72);
}

TEST_F(CryptoLua, Md5FileReportsUnreadableFiles) {
    testsupport::TempDir dir;
    std::string path = dir.write("abc.txt", "abc");
    EXPECT_EQ(result(Crypto::MD5File(L, path.c_str())), "900150983cd24fb0d6963f7d28e17f72");
    std::string missing = dir.path() + "/nope";
    EXPECT_EQ(result(Crypto::MD5File(L, missing.c_str()), 2), "<nil>");
    EXPECT_EQ(std::string(lua_tostring(L, 2)), "cannot open file '" + missing + "'");

    // Only regular files are hashed: a device never ends, a FIFO without a writer blocks the open.
    std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // All three must give the same two values as a missing path. If one of them were opened and
    // read like an ordinary file, the test would hang instead of failing.
    for (const std::string& other : {std::string("/dev/zero"), fifo, dir.path()}) {
        EXPECT_EQ(result(Crypto::MD5File(L, other.c_str()), 2), "<nil>") << other;
        EXPECT_EQ(std::string(lua_tostring(L, 2)), "cannot open file '" + other + "'");
    }
}

// "Z" is not empty, but it decodes to no bytes, so it ends as nil just like empty input.
TEST_F(CryptoLua, Base64EmptyResultsAreNil) {
    EXPECT_EQ(result(Crypto::encodeBase64(L, "", 0)), "<nil>");
    EXPECT_EQ(result(Crypto::decodeBase64(L, "")), "<nil>");
    EXPECT_EQ(result(Crypto::decodeBase64(L, "Z")), "<nil>");
    EXPECT_EQ(result(Crypto::encodeBase64(L, "fo", 2)), "Zm8=");
    EXPECT_EQ(result(Crypto::decodeBase64(L, "AP/+")), std::string("\0\xff\xfe", 3));
}

TEST_F(CryptoLua, XxteaMatchesTheTextbookCipher) {
    // Every length around the word boundaries, against the published algorithm.
    std::string plain = "The quick brown fox jumps over the lazy dog";
    // Lengths 1 to 40 cover one to ten 32-bit words with every remainder. Both ciphers return heap
    // buffers, which the loop frees.
    for (size_t len = 1; len <= 40; ++len) {
        size_t n32 = 0;
        uint32_t n = 0;
        unsigned char* want = straightforward::xxteaEncipher(reinterpret_cast<const unsigned char*>(plain.data()),
                                                             static_cast<uint32_t>(len),
                                                             reinterpret_cast<const unsigned char*>("2dxLua"), 6, &n);
        unsigned char* got = Crypto::xxteaEncryptBuffer(reinterpret_cast<const unsigned char*>(plain.data()), len,
                                                        reinterpret_cast<const unsigned char*>("2dxLua"), 6, &n32);
        ASSERT_EQ(n32, n) << len;
        EXPECT_EQ(0, memcmp(want, got, n)) << len;
        free(want);
        free(got);
    }
    // result() copies the sealed bytes into a std::string, so they stay valid when the next call
    // clears the Lua frame. Three bytes fill one 32-bit word and XXTEA works on at least two,
    // hence 8 bytes. A wrong key must give nil, not garbled text.
    std::string sealed = result(Crypto::encryptXXTEA(L, "abc", 3, "key", 3));
    EXPECT_EQ(sealed.size(), 8u);
    EXPECT_EQ(result(Crypto::decryptXXTEA(L, sealed.data(), sealed.size(), "key", 3)), "abc");
    EXPECT_EQ(result(Crypto::decryptXXTEA(L, sealed.data(), sealed.size(), "yek", 3)), "<nil>");
    EXPECT_EQ(result(Crypto::decryptXXTEA(L, "", 0, "key", 3)), "<nil>");
}

// The functions still exist for scripts to call, but report a key length of 0 and give a single
// nil, with no message as a second value.
TEST_F(CryptoLua, Aes256IsAbsent) {
    EXPECT_EQ(Crypto::getAES256KeyLength(), 0);
    EXPECT_EQ(result(Crypto::encryptAES256(L, "abc", 3, "k", 1)), "<nil>");
    EXPECT_EQ(result(Crypto::decryptAES256(L, "abc", 3, "k", 1)), "<nil>");
}
