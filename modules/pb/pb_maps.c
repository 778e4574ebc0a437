/* The codec's maps (integer, name and growable string maps), its string hash and wire primitives. */
#include "modules/pb/internal/pb_internal.h"

#include <string.h>

/* Provides the lookup tables and the byte-level encoding used by the rest of the codec. The
   integer and name maps are built once from an array of pairs, while the string map grows as keys
   are added. Collisions stay inside the slot array, chained through next as a slot index plus one,
   so that 0 ends a chain. The name and string maps share one hash and keep key pointers without
   copying the text. The wire functions turn numbers into varint, zigzag and little-endian bytes
   and back; the writers do not check for room, so the caller must provide it. */
uint32_t pbhash_string(const char* text) {
  size_t len = strlen(text);
  uint32_t h = (uint32_t)len;
  /* Texts under 32 bytes are read whole, longer ones are sampled from the end. With 40 bytes the
     step is 2, so the loop reads bytes 39, 37 and so on down to 1, 20 in all. */
  size_t step = (len >> 5) + 1;
  for (int64_t i = (int64_t)len; i >= (int64_t)step; i -= (int64_t)step)
    h = h ^ ((h << 5) + (h >> 2) + (uint32_t)(int32_t)(signed char)text[i - 1]);
  return h;
}

/* ---- integer map ---- */

pbintmap* pbintmap_create(const pbintmap_pair* pairs, int n) {
  int32_t largest = -1;
  int dense = 1;
  for (int i = 0; i < n; ++i) {
    if (pairs[i].id < 0) dense = 0;
    if (pairs[i].id > largest) largest = pairs[i].id;
  }
  /* The direct table is used while the largest id is at most twice the number of pairs: ids 1, 2
     and 6 get a table of 7 cells, ids 1, 2 and 7 get hashed slots. A negative id cannot index a
     table and forces slots too. */
  if ((int64_t)largest > 2 * (int64_t)n) dense = 0;
  pbintmap* m = (pbintmap*)pbmem_alloc(sizeof(pbintmap));
  m->n = n;
  m->dense = dense;
  if (dense) {
    m->size = largest + 1;
    m->u.table = (void**)pbmem_alloc(sizeof(void*) * (size_t)(m->size > 0 ? m->size : 1));
    memset(m->u.table, 0, sizeof(void*) * (size_t)(m->size > 0 ? m->size : 1));
    for (int i = 0; i < n; ++i) m->u.table[pairs[i].id] = pairs[i].pointer;
    return m;
  }
  /* Without pairs largest stays -1 and the branch above is taken, so n is at least 1 here and the
     modulo below cannot divide by zero. */
  m->size = n;
  m->u.slots = (pbintmap_slot*)pbmem_alloc(sizeof(pbintmap_slot) * (size_t)n);
  memset(m->u.slots, 0, sizeof(pbintmap_slot) * (size_t)n);
  /* The cursor only moves forward, since no slot is emptied while building. There are as many
     slots as pairs, so a free one is left for each collision. */
  int cursor = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t home = (uint32_t)pairs[i].id % (uint32_t)n;
    pbintmap_slot* h = &m->u.slots[home];
    if (!h->pointer) {
      h->id = pairs[i].id;
      h->pointer = pairs[i].pointer;
      continue;
    }
    while (m->u.slots[cursor].pointer) ++cursor;
    pbintmap_slot* s = &m->u.slots[cursor];
    s->id = pairs[i].id;
    s->pointer = pairs[i].pointer;
    /* The new entry is linked right behind its home slot. Ids 4 and 10 with n = 2 both have home
       0: 10 goes to slot 1 and slot 0 gets next = 2. */
    s->next = h->next;
    h->next = cursor + 1;
  }
  return m;
}

void* pbintmap_find(const pbintmap* m, int32_t key) {
  if (!m) return NULL;
  if (m->dense) return (key >= 0 && key < m->size) ? m->u.table[key] : NULL;
  if (m->n == 0) return NULL;
  /* The home slot may hold an entry that was displaced from another chain. Chains then run
     together, so the id is compared at each step. */
  const pbintmap_slot* s = &m->u.slots[(uint32_t)key % (uint32_t)m->n];
  for (;;) {
    if (s->pointer && s->id == key) return s->pointer;
    if (!s->next) return NULL;
    s = &m->u.slots[s->next - 1];
  }
}

int pbintmap_is_dense(const pbintmap* m) { return m && m->dense; }

static int intmap_pairs(const pbintmap* m, pbintmap_pair* out) {
  int k = 0;
  if (!m) return 0;
  if (m->dense) {
    for (int i = 0; i < m->size; ++i)
      if (m->u.table[i]) { out[k].id = i; out[k].pointer = m->u.table[i]; ++k; }
  } else {
    for (int i = 0; i < m->n; ++i)
      if (m->u.slots[i].pointer) { out[k].id = m->u.slots[i].id; out[k].pointer = m->u.slots[i].pointer; ++k; }
  }
  return k;
}

/* Either map may be NULL and then counts as empty. The new map shares the stored pointers, and
   neither source is freed, so the caller still owns both. */
pbintmap* pbintmap_merge(const pbintmap* a, const pbintmap* b) {
  int total = (a ? a->n : 0) + (b ? b->n : 0);
  pbintmap_pair* pairs = (pbintmap_pair*)pbmem_alloc(sizeof(pbintmap_pair) * (size_t)(total ? total : 1));
  int k = intmap_pairs(a, pairs);
  k += intmap_pairs(b, pairs + k);
  pbintmap* m = pbintmap_create(pairs, k);
  pbmem_free(pairs);
  return m;
}

void pbintmap_destroy(pbintmap* m) {
  if (!m) return;
  pbmem_free(m->dense ? (void*)m->u.table : (void*)m->u.slots);
  pbmem_free(m);
}

/* ---- name map ---- */

pbnamemap* pbnamemap_create(const pbnamemap_pair* pairs, int n) {
  size_t bytes = sizeof(pbnamemap) + sizeof(pbnamemap_slot) * (size_t)(n > 0 ? n - 1 : 0);
  pbnamemap* m = (pbnamemap*)pbmem_alloc(bytes);
  memset(m, 0, bytes);
  m->n = n;
  int cursor = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t hash = pbhash_string(pairs[i].name);
    pbnamemap_slot* h = &m->slots[hash % (uint32_t)n];
    pbnamemap_slot* s = h;
    if (h->key) {
      while (m->slots[cursor].key) ++cursor;
      s = &m->slots[cursor];
      s->next = h->next;
      h->next = cursor + 1;
    }
    s->key = pairs[i].name;
    s->hash = hash;
    s->id = pairs[i].id;
  }
  return m;
}

int pbnamemap_find(const pbnamemap* m, const char* text, int32_t* id) {
  if (!m || m->n == 0) return 1;
  uint32_t hash = pbhash_string(text);
  const pbnamemap_slot* s = &m->slots[hash % (uint32_t)m->n];
  for (;;) {
    if (s->key && s->hash == hash && strcmp(s->key, text) == 0) {
      *id = s->id;
      return 0;
    }
    if (!s->next) return 1;
    s = &m->slots[s->next - 1];
  }
}

void pbnamemap_destroy(pbnamemap* m) { pbmem_free(m); }

/* ---- string map ---- */

static pbstrmap_slot* strmap_slots(int capacity, pbheap* heap) {
  size_t bytes = sizeof(pbstrmap_slot) * (size_t)capacity;
  pbstrmap_slot* s = heap ? (pbstrmap_slot*)pbheap_alloc(heap, bytes) : (pbstrmap_slot*)pbmem_alloc(bytes);
  memset(s, 0, bytes);
  return s;
}

pbstrmap* pbstrmap_create(int expected, pbheap* heap) {
  /* The capacity is a power of two so that masking the hash with capacity - 1 gives a slot; an
     expected count of 5 gives 8. */
  int cap = 1;
  while (cap < expected) cap *= 2;
  pbstrmap* m = heap ? (pbstrmap*)pbheap_alloc(heap, sizeof(pbstrmap)) : (pbstrmap*)pbmem_alloc(sizeof(pbstrmap));
  m->capacity = cap;
  m->count = 0;
  m->heap = heap;
  m->slots = strmap_slots(cap, heap);
  return m;
}

/* Walks in a circle to the next free slot. It would not end on a full table, so callers grow the
   map first when count has reached capacity. */
static int strmap_probe(const pbstrmap* m, int from) {
  int mask = m->capacity - 1;
  int i = from & mask;
  while (m->slots[i].key) i = (i + 1) & mask;
  return i;
}

static void strmap_put(pbstrmap* m, const char* key, uint32_t hash, void* value) {
  int mask = m->capacity - 1;
  int home = (int)(hash & (uint32_t)mask);
  pbstrmap_slot* h = &m->slots[home];
  if (!h->key) {
    h->key = key;
    h->hash = hash;
    h->value = value;
    h->next = 0;
  } else {
    int i = strmap_probe(m, home + 1);
    pbstrmap_slot* s = &m->slots[i];
    s->key = key;
    s->hash = hash;
    s->value = value;
    s->next = h->next;
    h->next = i + 1;
  }
  ++m->count;
}

/* Doubling changes the mask, so every key is placed again, using its stored hash. Slot and value
   addresses taken before are stale afterwards. On a heap the old slots stay allocated until the
   heap is destroyed. */
static void strmap_grow(pbstrmap* m) {
  pbstrmap_slot* old = m->slots;
  int oldcap = m->capacity;
  m->capacity *= 2;
  m->slots = strmap_slots(m->capacity, m->heap);
  m->count = 0;
  for (int i = 0; i < oldcap; ++i)
    if (old[i].key) strmap_put(m, old[i].key, old[i].hash, old[i].value);
  if (!m->heap) pbmem_free(old);
}

/* Adds without looking for an equal key, so duplicates can exist side by side;
   pbstrmap_find_or_add is the way to keep keys unique. */
void pbstrmap_insert(pbstrmap* m, const char* key, void* value) {
  if (m->count >= m->capacity) strmap_grow(m);
  strmap_put(m, key, pbhash_string(key), value);
}

/* Field names are short: a plain loop beats a library call here. */
static inline int text_equal(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

static pbstrmap_slot* strmap_lookup(const pbstrmap* m, const char* key, uint32_t hash, pbstrmap_slot** last) {
  pbstrmap_slot* s = &m->slots[hash & (uint32_t)(m->capacity - 1)];
  if (last) *last = NULL;
  if (!s->key) return NULL;
  for (;;) {
    if (s->key == key || (s->hash == hash && text_equal(s->key, key))) return s;
    if (last) *last = s;
    if (!s->next) return NULL;
    s = &m->slots[s->next - 1];
  }
}

void* pbstrmap_find(const pbstrmap* m, const char* key) {
  if (!m) return NULL;
  pbstrmap_slot* s = strmap_lookup(m, key, pbhash_string(key), NULL);
  return s ? s->value : NULL;
}

void** pbstrmap_find_or_add(pbstrmap* m, const char* key) { return pbstrmap_find_or_add_hashed(m, key, pbhash_string(key)); }

/* Returns the address of the value cell, which holds NULL when the key is new; it is good only
   until the map grows. The hash must be the one pbhash_string gives for the key, or later lookups
   miss it. */
void** pbstrmap_find_or_add_hashed(pbstrmap* m, const char* key, uint32_t hash) {
  for (;;) {
    pbstrmap_slot* last;
    pbstrmap_slot* s = strmap_lookup(m, key, hash, &last);
    if (s) return &s->value;
    if (m->count >= m->capacity) {
      /* Growing moves every slot, so last is stale and the lookup has to run again. */
      strmap_grow(m);
      continue;
    }
    int home = (int)(hash & (uint32_t)(m->capacity - 1));
    pbstrmap_slot* n = &m->slots[home];
    if (n->key) {
      int i = strmap_probe(m, home + 1);
      n = &m->slots[i];
      last->next = i + 1; /* appended at the end of the home chain */
    }
    n->key = key;
    n->hash = hash;
    n->value = NULL;
    n->next = 0;
    ++m->count;
    return &n->value;
  }
}

/* Start with *key set to NULL. Each call looks up the previous key again and goes on from the slot
   behind it, so the map must not grow in between. At the end *key is NULL, which tells the end
   from a NULL value. */
void* pbstrmap_next(const pbstrmap* m, const char** key) {
  int i = 0;
  if (*key) {
    pbstrmap_slot* s = strmap_lookup(m, *key, pbhash_string(*key), NULL);
    if (!s) {
      *key = NULL;
      return NULL;
    }
    i = (int)(s - m->slots) + 1;
  }
  for (; i < m->capacity; ++i) {
    if (m->slots[i].key) {
      *key = m->slots[i].key;
      return m->slots[i].value;
    }
  }
  *key = NULL;
  return NULL;
}

/* fn may free the value, since the slot is not read again after the call. NULL values are skipped. */
void pbstrmap_each(const pbstrmap* m, void (*fn)(void*)) {
  for (int i = 0; i < m->capacity; ++i)
    if (m->slots[i].key && m->slots[i].value) fn(m->slots[i].value);
}

void pbstrmap_each_with(const pbstrmap* m, void (*fn)(void*, void*), void* ctx) {
  for (int i = 0; i < m->capacity; ++i)
    if (m->slots[i].key && m->slots[i].value) fn(m->slots[i].value, ctx);
}

int pbstrmap_capacity(const pbstrmap* m) { return m->capacity; }
int pbstrmap_count(const pbstrmap* m) { return m->count; }

void pbstrmap_destroy(pbstrmap* m) {
  if (!m || m->heap) return;
  pbmem_free(m->slots);
  pbmem_free(m);
}

/* ---- wire primitives ---- */

int pbvarint_decode(const uint8_t* b, uint64_t* value) {
  /* Up to ten bytes are read without a length check, so b must have them. AC 02 gives 0x2c plus 2
     << 7, which is 300, and returns 2. */
  uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    v |= (uint64_t)(b[i] & 0x7f) << (7 * i);
    if (b[i] < 0x80) {
      *value = v;
      return i + 1;
    }
  }
  *value = 0;
  return 10;
}

int pbvarint_decode_checked(const uint8_t* b, size_t avail, uint64_t* value) {
  uint64_t v = 0;
  size_t n = avail < 10 ? avail : 10;
  for (size_t i = 0; i < n; ++i) {
    v |= (uint64_t)(b[i] & 0x7f) << (7 * i);
    if (b[i] < 0x80) {
      *value = v;
      return (int)i + 1;
    }
  }
  *value = 0;
  return -1; /* runs past the input, or never ends within ten bytes */
}

static int varint_write(uint64_t v, uint8_t* out) {
  int n = 0;
  while (v >= 0x80) {
    out[n++] = (uint8_t)(v | 0x80);
    v >>= 7;
  }
  out[n++] = (uint8_t)v;
  return n;
}

int pbvarint_encode32(uint32_t v, uint8_t* out) { return varint_write(v, out); }

int pbvarint_encode64(uint32_t low, uint32_t high, uint8_t* out) {
  return varint_write(((uint64_t)high << 32) | low, out);
}

int pbzigzag_encode32(int32_t value, uint8_t* out) {
  /* The right shift spreads the sign over all bits, which gives small negative numbers small
     codes: -3 becomes 0xfffffffa ^ 0xffffffff = 5. */
  uint32_t z = ((uint32_t)value << 1) ^ (uint32_t)(value >> 31);
  return pbvarint_encode32(z, out);
}

int pbzigzag_encode64(uint32_t low, uint32_t high, uint8_t* out) {
  int64_t n = (int64_t)(((uint64_t)high << 32) | low);
  uint64_t z = ((uint64_t)n << 1) ^ (uint64_t)(n >> 63);
  return pbvarint_encode64((uint32_t)z, (uint32_t)(z >> 32), out);
}

void pbzigzag_decode32(pbvalue* v) {
  uint32_t r = v->i.low;
  int32_t d = (int32_t)((r >> 1) ^ (0u - (r & 1)));
  v->i.low = (uint32_t)d;
  /* The sign is carried into the high half, so the cell reads as the same number in 64 bits. */
  v->i.high = d < 0 ? 0xffffffffu : 0;
}

void pbzigzag_decode64(pbvalue* v) {
  uint64_t r = ((uint64_t)v->i.high << 32) | v->i.low;
  uint64_t d = (r >> 1) ^ (0 - (r & 1));
  v->i.low = (uint32_t)d;
  v->i.high = (uint32_t)(d >> 32);
}

void pbwrite_le32(uint8_t* out, uint32_t v) {
  out[0] = (uint8_t)v;
  out[1] = (uint8_t)(v >> 8);
  out[2] = (uint8_t)(v >> 16);
  out[3] = (uint8_t)(v >> 24);
}

void pbwrite_le64(uint8_t* out, uint32_t low, uint32_t high) {
  pbwrite_le32(out, low);
  pbwrite_le32(out + 4, high);
}

void pbwrite_float(uint8_t* out, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  pbwrite_le32(out, u);
}

void pbwrite_double(uint8_t* out, double d) {
  uint64_t u;
  memcpy(&u, &d, 8);
  pbwrite_le64(out, (uint32_t)u, (uint32_t)(u >> 32));
}

uint32_t pbread_le32(const uint8_t* in) {
  return (uint32_t)in[0] | ((uint32_t)in[1] << 8) | ((uint32_t)in[2] << 16) | ((uint32_t)in[3] << 24);
}
