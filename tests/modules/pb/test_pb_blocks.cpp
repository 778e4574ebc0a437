// The codec's building blocks: heap, string pool, arrays, maps, hash and wire primitives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/pb/internal/pb_internal.h"
#include "pb_test_util.h"

using pbtest::hex;

// Drives the codec's low-level pieces directly and reads their internal fields, so a change to
// page sizes, buffer sizes, growth steps or hashing shows up here first. Where leaks are checked,
// the allocation count is taken before the first create and must be back at that value after the
// last destroy or release. Lookups are tested for misses as well as hits, and the wire primitives
// are compared with fixed byte sequences.
TEST(PbHeap, PagesGrowFromHintAndLargeRequestsGetTheirOwnBlock) {
  int base = pbmem_count();
  pbheap* h = pbheap_create(3000);
  // The hint of 3000 is raised to a 4096-byte page.
  EXPECT_EQ(h->page, 4096u);
  char* a = static_cast<char*>(pbheap_alloc(h, 5));
  char* b = static_cast<char*>(pbheap_alloc(h, 1));
  EXPECT_EQ(b - a, 8);  // rounded to the granule
  pbheap_block* first = h->current;
  // 5000 bytes exceed the page, so the heap makes a block of that size and moves current to it.
  pbheap_alloc(h, 5000);
  EXPECT_NE(h->current, first);
  EXPECT_EQ(h->used, 5000u);
  pbheap_block* large = h->current;
  pbheap_alloc(h, 4);
  EXPECT_NE(h->current, large);  // the large block is full at once
  pbheap_destroy(h);
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbStringPool, BufferBoundaries) {
  int base = pbmem_count();
  pbstringpool* pool = pbstringpool_create();
  std::string s254(254, 'a'), s255(255, 'b'), s300(300, 'c');
  const char* p = pbstringpool_add(pool, s254.c_str(), 254);
  EXPECT_EQ(p, pool->inline_buf);  // fits the first buffer
  // 254 characters and the terminator take 255 bytes. The next string needs 256, which is why it
  // goes to a fresh buffer and fills it.
  EXPECT_EQ(pool->used, 255u);
  const char* q = pbstringpool_add(pool, s255.c_str(), 255);
  EXPECT_EQ(std::string(q), s255);
  EXPECT_EQ(pool->used, 256u);  // a fresh buffer filled exactly
  const char* before = pool->buffer;
  const char* r = pbstringpool_add(pool, s300.c_str(), 300);
  EXPECT_EQ(std::string(r), s300);
  EXPECT_EQ(pool->buffer, before);  // the current buffer is undisturbed
  // Pointers handed out earlier stay valid when the pool moves to another buffer.
  EXPECT_EQ(std::string(p), s254);
  // The terminator is written, not copied from the caller's next byte.
  const char raw[4] = {'x', 'y', 'z', '!'};
  EXPECT_STREQ(pbstringpool_add(pool, raw, 3), "xyz");
  pbstringpool_destroy(pool);
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbArray, GrowsPastInlineRoomAndReleases) {
  int base = pbmem_count();
  pbarray a;
  pbarray_init(&a);
  // The high half is offset by 100, so a mix-up of the two halves would be noticed.
  for (uint32_t i = 0; i < 40; ++i) pbarray_append_int(&a, i, i + 100);
  EXPECT_EQ(pbarray_count(&a), 40);
  for (int i = 0; i < 40; ++i) {
    uint32_t high;
    EXPECT_EQ(pbarray_int(&a, i, &high), static_cast<uint32_t>(i));
    EXPECT_EQ(high, static_cast<uint32_t>(i + 100));
  }
  // Both one past the end and a negative index give null instead of an address outside the array.
  EXPECT_EQ(pbarray_slice(&a, 40), nullptr);
  EXPECT_EQ(pbarray_slice(&a, -1), nullptr);
  pbarray_release(&a);
  EXPECT_EQ(pbmem_count(), base);

  // Arrays are relocatable: a byte copy of an inline array keeps its values.
  pbarray b;
  pbarray_init(&b);
  pbarray_append_real(&b, 1.5);
  pbarray c;
  std::memcpy(&c, &b, sizeof c);
  EXPECT_EQ(pbarray_real(&c, 0), 1.5);

  pbheap* h = pbheap_create(0);
  pbarray d;
  // This array takes its storage from the heap, so destroying the heap frees it and no release
  // call is made.
  pbarray_init_heap(&d, h);
  for (int i = 0; i < 20; ++i) pbarray_append_real(&d, i * 0.5);
  EXPECT_EQ(pbarray_real(&d, 19), 9.5);
  pbheap_destroy(h);
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbIntMap, DenseAndHashedForms) {
  // Only the addresses serve as distinct values; the integers are never set or read. The longest
  // key list has six entries, which sets the array size.
  int v[6];
  struct Row { const char* name; std::vector<int32_t> keys; bool dense; };
  const Row rows[] = {
      {"sparse keys hash", {1, 5, 9}, false},
      {"keys 0..5 are dense", {0, 1, 2, 3, 4, 5}, true},
      {"a negative key hashes", {-1, 2}, false},
      {"colliding keys chain", {3, 6, 9, 12, 15, 100}, false},
  };
  for (const Row& r : rows) {
    std::vector<pbintmap_pair> pairs;
    for (size_t i = 0; i < r.keys.size(); ++i) pairs.push_back({r.keys[i], &v[i]});
    pbintmap* m = pbintmap_create(pairs.data(), static_cast<int>(pairs.size()));
    EXPECT_EQ(pbintmap_is_dense(m) != 0, r.dense) << r.name;
    for (size_t i = 0; i < r.keys.size(); ++i) EXPECT_EQ(pbintmap_find(m, r.keys[i]), &v[i]) << r.name;
    // 7777 is in none of the rows, so it tests a miss in both the dense and the hashed form.
    EXPECT_EQ(pbintmap_find(m, 7777), nullptr) << r.name;
    pbintmap_destroy(m);
  }
  pbintmap* empty = pbintmap_create(nullptr, 0);
  EXPECT_EQ(pbintmap_find(empty, 0), nullptr);
  EXPECT_EQ(pbintmap_find(nullptr, 0), nullptr);
  pbintmap_pair a[] = {{1, &v[0]}}, b[] = {{1000, &v[1]}};
  pbintmap* ma = pbintmap_create(a, 1);
  pbintmap* mb = pbintmap_create(b, 1);
  // The merged map is a separate object: the two inputs are still destroyed on their own.
  pbintmap* merged = pbintmap_merge(ma, mb);
  EXPECT_EQ(pbintmap_find(merged, 1), &v[0]);
  EXPECT_EQ(pbintmap_find(merged, 1000), &v[1]);
  pbintmap_destroy(ma);
  pbintmap_destroy(mb);
  pbintmap_destroy(merged);
  pbintmap_destroy(empty);
}

TEST(PbNameMap, FindsEveryNameAndNothingElse) {
  pbnamemap_pair pairs[] = {{1, "alpha"}, {2, "beta"}, {3, "gamma"}, {-1, "minus"}};
  pbnamemap* m = pbnamemap_create(pairs, 4);
  for (auto& p : pairs) {
    int32_t id = 0;
    // The return value reports success as 0 and a miss as 1, because -1 is a valid id here and
    // could not signal failure. A miss leaves the output variable alone.
    EXPECT_EQ(pbnamemap_find(m, p.name, &id), 0);
    EXPECT_EQ(id, p.id);
  }
  int32_t untouched = 99;
  EXPECT_EQ(pbnamemap_find(m, "delta", &untouched), 1);
  EXPECT_EQ(untouched, 99);
  pbnamemap_destroy(m);
  pbnamemap* empty = pbnamemap_create(nullptr, 0);
  EXPECT_EQ(pbnamemap_find(empty, "x", &untouched), 1);
  pbnamemap_destroy(empty);
}

TEST(PbStrMap, GrowsAndWalksInSlotOrder) {
  int base = pbmem_count();
  pbstrmap* m = pbstrmap_create(0, nullptr);
  EXPECT_EQ(pbstrmap_capacity(m), 1);
  std::vector<std::string> keys;
  // All keys are built before the first insert, so their c_str pointers do not move while the map
  // is in use.
  for (int i = 0; i < 100; ++i) keys.push_back("key" + std::to_string(i));
  std::vector<int> values(100);
  for (int i = 0; i < 100; ++i) {
    pbstrmap_insert(m, keys[i].c_str(), &values[i]);
    // Capacity doubles only when a key no longer fits: four keys fill four slots, and the fifth
    // brings it to 8.
    if (i == 1) { EXPECT_EQ(pbstrmap_capacity(m), 2); }
    if (i == 3) { EXPECT_EQ(pbstrmap_capacity(m), 4); }
    if (i == 4) { EXPECT_EQ(pbstrmap_capacity(m), 8); }
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(pbstrmap_find(m, keys[i].c_str()), &values[i]);
  EXPECT_EQ(pbstrmap_find(m, "absent"), nullptr);
  int walked = 0;
  // A null key starts the walk, and the key is null again when it ends, so the loop tests the key
  // and ignores the returned value.
  const char* key = nullptr;
  while (pbstrmap_next(m, &key), key) ++walked;
  EXPECT_EQ(walked, 100);
  // A new name gets a null cell that the caller fills through the pointer; asking again for an
  // existing name returns the same cell.
  void** cell = pbstrmap_find_or_add(m, "fresh");
  EXPECT_EQ(*cell, nullptr);
  *cell = &values[0];
  EXPECT_EQ(pbstrmap_find(m, "fresh"), &values[0]);
  EXPECT_EQ(pbstrmap_find_or_add(m, "key7"), pbstrmap_find_or_add(m, "key7"));
  pbstrmap_destroy(m);
  EXPECT_EQ(pbmem_count(), base);
}

TEST(PbHash, EmptyTextAndSignedBytes) {
  EXPECT_EQ(pbhash_string(""), 0u);
  // One byte 0xE4 counts as -28: h = 1 ^ ((1 << 5) + (1 >> 2) - 28) = 1 ^ 4 = 5.
  EXPECT_EQ(pbhash_string("\xE4"), 5u);
  // Long texts are sampled, never read past their start (odd lengths included).
  std::string longText(41, 'z');
  EXPECT_NE(pbhash_string(longText.c_str()), 0u);
}

TEST(PbVarint, DecodeEncodeAndZigzag) {
  uint64_t v;
  std::string b = hex("AC 02");
  // The unchecked decoder is given no length, so the buffer is padded to ten bytes, the longest
  // varint. AC 02 decodes as 44 + 2 * 128 = 300.
  b.resize(10, '\0');
  EXPECT_EQ(pbvarint_decode(reinterpret_cast<const uint8_t*>(b.data()), &v), 2);
  EXPECT_EQ(v, 300u);
  std::string ff(10, '\xFF');
  // With the continuation bit set in all ten bytes, the unchecked form reports ten bytes and the
  // value 0, while the checked form returns -1.
  EXPECT_EQ(pbvarint_decode(reinterpret_cast<const uint8_t*>(ff.data()), &v), 10);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(pbvarint_decode_checked(reinterpret_cast<const uint8_t*>(ff.data()), 10, &v), -1);
  // A length of 1 cuts the number off after AC, which announces another byte.
  EXPECT_EQ(pbvarint_decode_checked(reinterpret_cast<const uint8_t*>(b.data()), 1, &v), -1);

  uint8_t out[10];
  // Nine bytes carry 63 bits in groups of seven, so the last bit needs a tenth byte, 01.
  int n = pbvarint_encode64(0xffffffffu, 0xffffffffu, out);
  EXPECT_EQ(pbtest::toHex(std::string(reinterpret_cast<char*>(out), n)), "FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(pbvarint_encode32(150, out), 2);
  EXPECT_EQ(pbtest::toHex(std::string(reinterpret_cast<char*>(out), 2)), "96 01");

  pbvalue z{};
  z.i.low = 1;
  pbzigzag_decode32(&z);
  EXPECT_EQ(static_cast<int32_t>(z.i.low), -1);
  EXPECT_EQ(z.i.high, 0xffffffffu);
  // The high word still holds ones from the previous decode, so this also shows that it is
  // overwritten for a positive result.
  z.i.low = 0xfffffffeu;
  pbzigzag_decode32(&z);
  EXPECT_EQ(z.i.low, 2147483647u);
  EXPECT_EQ(z.i.high, 0u);
  EXPECT_EQ(pbzigzag_encode32(-1, out), 1);
  EXPECT_EQ(out[0], 1);
  // Zigzag maps -1 to 1 and -2 to 3, so small negative numbers fit in one byte.
  EXPECT_EQ(pbzigzag_encode64(0xfffffffeu, 0xffffffffu, out), 1);  // -2
  EXPECT_EQ(out[0], 3);
}
