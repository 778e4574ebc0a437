/* Counted allocation, the bump heap, the string pool and the value array of the codec. */
#include "modules/pb/internal/pb_internal.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The codec runs on the Lua thread only, so the counts are plain integers. */
static int g_live_blocks;
static size_t g_live_bytes, g_peak_bytes;

static void count_bytes(void* p) {
  /* Counts the size the allocator reserved, not the one requested, so pbmem_free can subtract the
     same figure from the pointer alone and no size has to be stored. */
  g_live_bytes += malloc_usable_size(p);
  if (g_live_bytes > g_peak_bytes) g_peak_bytes = g_live_bytes;
}

void* pbmem_alloc(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) abort(); /* an exhausted system heap is outside the codec's contract */
  ++g_live_blocks;
  count_bytes(p);
  return p;
}

void pbmem_free(void* block) {
  if (!block) return;
  --g_live_blocks;
  g_live_bytes -= malloc_usable_size(block);
  free(block);
}

void* pbmem_realloc(void* block, size_t size) {
  if (!block) return pbmem_alloc(size);
  /* The old size has to be taken before realloc, because the old block may be gone afterwards. The
     block count does not change, as one block replaces another. */
  size_t before = malloc_usable_size(block);
  void* p = realloc(block, size ? size : 1);
  if (!p) abort();
  g_live_bytes -= before;
  count_bytes(p);
  return p;
}

int pbmem_count(void) { return g_live_blocks; }
size_t pbmem_bytes(void) { return g_live_bytes; }
size_t pbmem_peak_bytes(void) { return g_peak_bytes; }
void pbmem_reset_peak(void) { g_peak_bytes = g_live_bytes; }
void pbmem_report(void) { printf("%d\n", g_live_blocks); }

/* ---- bump heap ---- */

static pbheap_block* heap_block(pbheap* h, pbheap_block* prev, size_t payload) {
  pbheap_block* b = (pbheap_block*)pbmem_alloc(sizeof(pbheap_block) + payload);
  b->prev = prev;
  h->held += sizeof(pbheap_block) + payload;
  /* Passing the limit only sets over; the block is still handed out. A caller that must stay under
     the limit asks pbheap_room first. */
  if (h->limit && h->held > h->limit) h->over = 1;
  return b;
}

pbheap* pbheap_create(size_t hint) {
  pbheap* h = (pbheap*)pbmem_alloc(sizeof(pbheap));
  h->page = 1024;
  while (h->page < hint) h->page *= 2;
  /* These three are set before heap_block, which reads limit and adds to held. With limit 0 the
     first block cannot set over. */
  h->held = 0;
  h->limit = 0;
  h->over = 0;
  h->current = heap_block(h, NULL, h->page);
  h->used = 0;
  return h;
}

int pbheap_room(const pbheap* h, size_t size) {
  if (!h->limit) return 1;
  if (h->over || h->held > h->limit) return 0;
  /* used stays a multiple of 8 and so is page, so a size that fits here still fits after
     pbheap_alloc rounds it up. After an oversized block used exceeds page, and without the first
     test the subtraction would wrap. */
  if (h->used <= h->page && h->page - h->used >= size) return 1;
  size_t block = sizeof(pbheap_block) + (size > h->page ? size : h->page);
  return block <= h->limit - h->held;
}

void* pbheap_alloc(pbheap* h, size_t size) {
  /* 8-byte granules keep doubles and pointers aligned on a 64-bit build. */
  size = (size + 7) & ~(size_t)7;
  if (h->used <= h->page && h->page - h->used >= size) {
    char* p = (char*)(h->current + 1) + h->used;
    h->used += size;
    return p;
  }
  /* A request of at least a page gets a block of its own size and leaves used at or past page, so
     the next allocation opens another block. The rest of the previous block is not used again. */
  size_t payload = size >= h->page ? size : h->page;
  h->current = heap_block(h, h->current, payload);
  h->used = size;
  return h->current + 1;
}

void pbheap_destroy(pbheap* h) {
  if (!h) return;
  pbheap_block* b = h->current;
  while (b) {
    /* prev has to be read before the block that holds it is freed. */
    pbheap_block* prev = b->prev;
    pbmem_free(b);
    b = prev;
  }
  pbmem_free(h);
}

/* ---- string pool ---- */

#define POOL_PAGE 256

pbstringpool* pbstringpool_create(void) {
  pbstringpool* p = (pbstringpool*)pbmem_alloc(sizeof(pbstringpool));
  p->buffer = p->inline_buf;
  p->used = 0;
  p->next = NULL;
  return p;
}

static char* pool_copy(char* dst, const char* text, size_t len) {
  memcpy(dst, text, len);
  dst[len] = '\0'; /* written, never read from the caller's byte after the text */
  return dst;
}

const char* pbstringpool_add(pbstringpool* pool, const char* text, size_t len) {
  size_t need = len + 1;
  /* The comparison is strict: with 250 bytes used, a need of 6 goes to a new node. */
  if (need < POOL_PAGE - pool->used) {
    char* dst = pool->buffer + pool->used;
    pool->used += need;
    return pool_copy(dst, text, len);
  }
  /* An oversized text gets a node behind the head, so the head's partly filled buffer stays in use
     for later short texts. */
  if (need > POOL_PAGE) {
    pbstringpool* big = (pbstringpool*)pbmem_alloc(offsetof(pbstringpool, inline_buf) + need);
    /* The node's storage runs past its declared inline room, so it is addressed as raw bytes. */
    big->buffer = (char*)big + offsetof(pbstringpool, inline_buf);
    big->used = need;
    big->next = pool->next;
    pool->next = big;
    return pool_copy(big->buffer, text, len);
  }
  /* The new node takes over the description of the full buffer; the head moves on. */
  pbstringpool* n = (pbstringpool*)pbmem_alloc(sizeof(pbstringpool));
  n->buffer = pool->buffer;
  n->used = pool->used;
  n->next = pool->next;
  pool->next = n;
  /* No text is moved, so pointers handed out earlier stay good. A node's buffer may now lie inside
     another node, which is why destruction frees the nodes and never buffer itself. */
  pool->buffer = n->inline_buf;
  pool->used = need;
  return pool_copy(pool->buffer, text, len);
}

void pbstringpool_destroy(pbstringpool* pool) {
  while (pool) {
    pbstringpool* next = pool->next;
    pbmem_free(pool);
    pool = next;
  }
}

/* ---- value array ---- */

_Static_assert(sizeof(pbvalue) == PB_VALUE_SIZE, "value cell size");
_Static_assert(sizeof(pbslice) == PB_SLICE_SIZE, "slice size");
_Static_assert(sizeof(pbarray) == PB_ARRAY_SIZE, "array slot size");

void pbarray_init(pbarray* a) { memset(a, 0, sizeof(*a)); }

void pbarray_init_heap(pbarray* a, pbheap* heap) {
  memset(a, 0, sizeof(*a));
  a->heap = heap;
}

static pbvalue* array_values(pbarray* a) {
  /* The count alone decides where the values live: up to PB_ARRAY_INLINE they sit in the struct,
     beyond that all of them sit in values. pbarray_push therefore copies the inline ones out when
     it crosses that line. */
  return a->count > PB_ARRAY_INLINE ? a->values : a->inline_values;
}

void pbarray_push(pbarray* a, const pbvalue* v) {
  if (a->count == PB_ARRAY_INLINE) {
    int cap = 4;
    pbvalue* s = a->heap ? (pbvalue*)pbheap_alloc(a->heap, cap * sizeof(pbvalue))
                         : (pbvalue*)pbmem_alloc(cap * sizeof(pbvalue));
    memcpy(s, a->inline_values, sizeof(a->inline_values));
    a->values = s;
    a->capacity = cap;
  } else if (a->count > PB_ARRAY_INLINE && a->count == a->capacity) {
    /* Room doubles from 4 to 8 to 16. On a heap the old buffer cannot be given back, so it stays
       until the heap is destroyed. */
    int cap = a->capacity * 2;
    if (a->heap) {
      pbvalue* s = (pbvalue*)pbheap_alloc(a->heap, (size_t)cap * sizeof(pbvalue));
      memcpy(s, a->values, (size_t)a->count * sizeof(pbvalue));
      a->values = s;
    } else {
      a->values = (pbvalue*)pbmem_realloc(a->values, (size_t)cap * sizeof(pbvalue));
    }
    a->capacity = cap;
  }
  if (a->count < PB_ARRAY_INLINE)
    a->inline_values[a->count] = *v;
  else
    a->values[a->count] = *v;
  ++a->count;
}

void pbarray_release(pbarray* a) {
  /* Storage from a heap is left to that heap. The heap pointer is kept, so the array can be filled
     again from the same place. */
  if (!a->heap && a->values) pbmem_free(a->values);
  a->values = NULL;
  a->capacity = 0;
  a->count = 0;
}

int pbarray_count(const pbarray* a) { return a->count; }

/* The pointer is good only until the next push, which may move the values. */
pbvalue* pbarray_at(pbarray* a, int index) {
  if (index < 0 || index >= a->count) return NULL;
  return array_values(a) + index;
}

uint32_t pbarray_int(pbarray* a, int index, uint32_t* high) {
  pbvalue* v = pbarray_at(a, index);
  /* An index out of range reads as 0 in both halves, so a caller that must tell it from a stored 0
     checks the count. */
  if (high) *high = v ? v->i.high : 0;
  return v ? v->i.low : 0;
}

double pbarray_real(pbarray* a, int index) {
  pbvalue* v = pbarray_at(a, index);
  return v ? v->real : 0.0;
}

pbslice* pbarray_slice(pbarray* a, int index) { return pbarray_at(a, index) ? &pbarray_at(a, index)->s : NULL; }

void pbarray_append_int(pbarray* a, uint32_t low, uint32_t high) {
  pbvalue v;
  memset(&v, 0, sizeof v);
  v.i.low = low;
  v.i.high = high;
  pbarray_push(a, &v);
}

void pbarray_append_real(pbarray* a, double d) {
  pbvalue v;
  memset(&v, 0, sizeof v);
  v.real = d;
  pbarray_push(a, &v);
}

void pbarray_append_slice(pbarray* a, pbslice s) {
  pbvalue v;
  memset(&v, 0, sizeof v);
  v.s = s;
  pbarray_push(a, &v);
}
