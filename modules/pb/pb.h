/* Protocol-buffer codec driven by run-time descriptor sets: plain functions over handles. */
#ifndef PB_PB_H
#define PB_PB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slot sizes of native records. We build 64-bit only, so a slice (pointer plus
 * 32-bit length) takes 16 bytes and a value cell 16; an array slot stays at 64
 * bytes. The "@" pattern offsets, the Lua module's record walker and the
 * pattern packer all read these, so they agree by construction. */
#define PB_SLICE_SIZE 16
#define PB_VALUE_SIZE 16
#define PB_ARRAY_SIZE 64
#define PB_POINTER_SIZE 8
#define PB_ARRAY_INLINE 2

/* Nested messages deeper than this are refused: the bytes come from a server. */
#define PB_MAX_DEPTH 100

/* What one decode may build, whatever its bytes claim (docs/limits.md). A message whose
 * repeated field holds more values, or a decode (a read message with everything nested in
 * it, or an outermost `_decode` with the calls its callbacks make) that would build more
 * values, is refused before anything is built. */
#define PB_MAX_REPEATED 1048576 /* values of one repeated field in one message */
#define PB_MAX_ELEMENTS 2097152 /* values of one decode, nested messages' included */
/* A read message holds at most this many bytes of its own per byte of payload, plus the
 * fixed allowance; its heap grows in pages of at most PB_READ_PAGE bytes. */
#define PB_READ_BYTES_PER_BYTE 80
#define PB_READ_FIXED_BYTES 262144
#define PB_READ_PAGE 65536

enum {
  PB_TYPE_DOUBLE = 1, PB_TYPE_FLOAT = 2, PB_TYPE_INT64 = 3, PB_TYPE_UINT64 = 4,
  PB_TYPE_INT32 = 5, PB_TYPE_FIXED64 = 6, PB_TYPE_FIXED32 = 7, PB_TYPE_BOOL = 8,
  PB_TYPE_STRING = 9, PB_TYPE_GROUP = 10, PB_TYPE_MESSAGE = 11, PB_TYPE_BYTES = 12,
  PB_TYPE_UINT32 = 13, PB_TYPE_ENUM = 14, PB_TYPE_SFIXED32 = 15, PB_TYPE_SFIXED64 = 16,
  PB_TYPE_SINT32 = 17, PB_TYPE_SINT64 = 18
};

enum { PB_LABEL_OPTIONAL = 0, PB_LABEL_REQUIRED = 1, PB_LABEL_REPEATED = 2, PB_LABEL_PACKED = 3 };

/* Value kinds handed to decode callbacks; PB_KIND_REPEATED is added for repeated fields. */
enum {
  PB_KIND_INVALID = 0, PB_KIND_INTEGER = 1, PB_KIND_REAL = 2, PB_KIND_BOOLEAN = 3,
  PB_KIND_ENUM = 4, PB_KIND_STRING = 5, PB_KIND_MESSAGE = 6, PB_KIND_FIXED64 = 7,
  PB_KIND_FIXED32 = 8, PB_KIND_BYTES = 9, PB_KIND_INT64 = 10, PB_KIND_UINT = 11,
  PB_KIND_REPEATED = 128
};

/* Pattern slot types. */
enum {
  PB_CTYPE_INT32 = 1, PB_CTYPE_INT64 = 2, PB_CTYPE_DOUBLE = 3, PB_CTYPE_FLOAT = 4,
  PB_CTYPE_BOOL = 6, PB_CTYPE_INT8 = 7, PB_CTYPE_INT16 = 8, PB_CTYPE_ARRAY = 9,
  PB_CTYPE_SLICE = 10, PB_CTYPE_PACKED = 11
};

typedef struct pbslice {
  const char* buffer;
  int32_t len; /* negative: a marker (zero-terminated text) where a caller says so */
} pbslice;

typedef union pbvalue {
  struct { uint32_t low, high; } i;
  double real;
  pbslice s;
  struct { int32_t id; const char* name; } e;
  void* p;
} pbvalue;

struct pbheap;

/* A growable value array. Values live inline while count <= PB_ARRAY_INLINE, so
 * the record holds no pointer to itself and may be copied byte for byte (records
 * place array slots at unaligned offsets). An all-zero array is empty. */
typedef struct pbarray {
  int32_t count;
  int32_t capacity; /* of separate storage; 0 while inline */
  struct pbheap* heap;
  pbvalue* values; /* separate storage, used when count > PB_ARRAY_INLINE */
  pbvalue inline_values[PB_ARRAY_INLINE];
  char reserved[PB_ARRAY_SIZE - 24 - PB_ARRAY_INLINE * PB_VALUE_SIZE];
} pbarray;

typedef struct pbheap pbheap;
typedef struct pbstringpool pbstringpool;
typedef struct pbintmap pbintmap;
typedef struct pbnamemap pbnamemap;
typedef struct pbstrmap pbstrmap;
typedef struct pbenv pbenv;
typedef struct pbmessage_type pbmessage_type;
typedef struct pbfield pbfield;
typedef struct pbenum pbenum;
typedef struct pbrmessage pbrmessage;
typedef struct pbwmessage pbwmessage;
typedef struct pbpattern pbpattern;

/* ---- counted allocation ---- */
void* pbmem_alloc(size_t size);
void pbmem_free(void* block);
void* pbmem_realloc(void* block, size_t size);
int pbmem_count(void); /* live blocks */
size_t pbmem_bytes(void); /* live bytes, as the system heap counts them */
size_t pbmem_peak_bytes(void); /* the most live bytes since the last reset */
void pbmem_reset_peak(void);
void pbmem_report(void);

/* ---- bump heap ---- */
pbheap* pbheap_create(size_t hint);
void* pbheap_alloc(pbheap* heap, size_t size);
void pbheap_destroy(pbheap* heap);

/* ---- string pool ---- */
pbstringpool* pbstringpool_create(void);
const char* pbstringpool_add(pbstringpool* pool, const char* text, size_t len);
void pbstringpool_destroy(pbstringpool* pool);

/* ---- value array ---- */
void pbarray_init(pbarray* a);
void pbarray_init_heap(pbarray* a, pbheap* heap);
void pbarray_push(pbarray* a, const pbvalue* v);
void pbarray_release(pbarray* a);
int pbarray_count(const pbarray* a);
pbvalue* pbarray_at(pbarray* a, int index); /* NULL outside 0..count-1 */
uint32_t pbarray_int(pbarray* a, int index, uint32_t* high);
double pbarray_real(pbarray* a, int index);
pbslice* pbarray_slice(pbarray* a, int index);
void pbarray_append_int(pbarray* a, uint32_t low, uint32_t high);
void pbarray_append_real(pbarray* a, double v);
void pbarray_append_slice(pbarray* a, pbslice s);

/* ---- maps ---- */
typedef struct pbintmap_pair { int32_t id; void* pointer; } pbintmap_pair;
pbintmap* pbintmap_create(const pbintmap_pair* pairs, int n);
void* pbintmap_find(const pbintmap* map, int32_t key);
pbintmap* pbintmap_merge(const pbintmap* a, const pbintmap* b);
void pbintmap_destroy(pbintmap* map);
int pbintmap_is_dense(const pbintmap* map);

typedef struct pbnamemap_pair { int32_t id; const char* name; } pbnamemap_pair;
pbnamemap* pbnamemap_create(const pbnamemap_pair* pairs, int n);
int pbnamemap_find(const pbnamemap* map, const char* text, int32_t* id);
void pbnamemap_destroy(pbnamemap* map);

pbstrmap* pbstrmap_create(int expected, pbheap* heap);
void pbstrmap_insert(pbstrmap* map, const char* key, void* value);
void* pbstrmap_find(const pbstrmap* map, const char* key);
void** pbstrmap_find_or_add(pbstrmap* map, const char* key);
void* pbstrmap_next(const pbstrmap* map, const char** key);
void pbstrmap_each(const pbstrmap* map, void (*fn)(void* value));
void pbstrmap_each_with(const pbstrmap* map, void (*fn)(void* value, void* context), void* context);
int pbstrmap_capacity(const pbstrmap* map);
int pbstrmap_count(const pbstrmap* map);
void pbstrmap_destroy(pbstrmap* map);

uint32_t pbhash_string(const char* text);

/* ---- wire primitives ---- */
int pbvarint_decode(const uint8_t* bytes, uint64_t* value); /* reads up to 10 bytes */
/* Bounded form: bytes used, or -1 when the varint runs past `avail` or never ends. */
int pbvarint_decode_checked(const uint8_t* bytes, size_t avail, uint64_t* value);
int pbvarint_encode32(uint32_t value, uint8_t* out);
int pbvarint_encode64(uint32_t low, uint32_t high, uint8_t* out);
int pbzigzag_encode32(int32_t value, uint8_t* out);
int pbzigzag_encode64(uint32_t low, uint32_t high, uint8_t* out);
void pbzigzag_decode32(pbvalue* v);
void pbzigzag_decode64(pbvalue* v);
void pbwrite_le32(uint8_t* out, uint32_t v);
void pbwrite_le64(uint8_t* out, uint32_t low, uint32_t high);
void pbwrite_float(uint8_t* out, float v);
void pbwrite_double(uint8_t* out, double v);
uint32_t pbread_le32(const uint8_t* in);

/* ---- environment ---- */
pbenv* pbenv_create(void);
int pbenv_bootstrap(pbenv* env);
void pbenv_destroy(pbenv* env);
int pbenv_register_set(pbenv* env, pbslice bytes);
int pbenv_query_type(pbenv* env, const char* type, const char* field, const char** type_name);
int pbenv_enum_value(pbenv* env, const char* enum_name, const char* value_name);
const char* pbenv_error_text(pbenv* env);
/* Whether the pending error is a refusal by one of the decode limits above. */
int pbenv_error_is_limit(const pbenv* env);
void pbenv_set_error(pbenv* env, const char* text);
pbmessage_type* pbenv_find_message(pbenv* env, const char* name);
int pbenv_field_default(pbmessage_type* type, const char* field, pbvalue* out);
int pbfield_value_kind(const pbfield* field, const char** type_name);

/* ---- decoding ---- */
/* Returns 0 to go on; anything else stops the walk (the decoder then fails). */
typedef int (*pbdecode_callback)(void* ud, int kind, const char* type_name, const pbvalue* v,
                                 int id, const char* name);
int pbdecode_message(pbenv* env, const char* type, pbslice bytes, pbdecode_callback cb, void* ud);
/* The same, adding the values the message holds to `*elements` (shared by the decodes of one
 * tree) and refusing, before any callback, a tree past PB_MAX_ELEMENTS. */
int pbdecode_message_counted(pbenv* env, const char* type, pbslice bytes, pbdecode_callback cb, void* ud,
                             size_t* elements);
int pbdecode_packed_into_array(const uint8_t* bytes, size_t size, int type, pbarray* a);

pbrmessage* pbread_open(pbenv* env, const char* type, pbslice bytes);
void pbread_close(pbrmessage* m);
uint32_t pbread_int(pbrmessage* m, const char* key, int index, uint32_t* high);
double pbread_real(pbrmessage* m, const char* key, int index);
const char* pbread_string(pbrmessage* m, const char* key, int index, int* len);
pbrmessage* pbread_message(pbrmessage* m, const char* key, int index);
int pbread_count(pbrmessage* m, const char* key);
int pbread_next(pbrmessage* m, const char** key);
int pbread_is_default(const pbrmessage* m); /* the shared empty message of an absent field */
pbenv* pbread_env(const pbrmessage* m);

/* ---- encoding ---- */
pbwmessage* pbwrite_open(pbenv* env, const char* type);
void pbwrite_close(pbwmessage* m);
int pbwrite_int(pbwmessage* m, const char* key, uint32_t low, uint32_t high);
int pbwrite_real(pbwmessage* m, const char* key, double v);
int pbwrite_string(pbwmessage* m, const char* key, const char* text, int len);
pbwmessage* pbwrite_message(pbwmessage* m, const char* key);
const char* pbwrite_output(pbwmessage* m, pbslice* out);
pbenv* pbwrite_env(const pbwmessage* m);

/* ---- patterns ---- */
/* A text starting with "@" computes its offsets; otherwise `offsets` gives one per field. */
pbpattern* pbpattern_create(pbenv* env, const char* type, const char* text,
                            const int* offsets, int noffsets);
void pbpattern_destroy(pbpattern* p);
int pbpattern_pack(pbpattern* p, const void* record, pbslice* s);
int pbpattern_unpack(pbpattern* p, pbslice bytes, void* record);
void pbpattern_free_arrays(pbpattern* p, void* record);
void pbpattern_set_defaults(pbpattern* p, void* record);
size_t pbpattern_record_size(const pbpattern* p); /* bytes the slots reach */
pbenv* pbpattern_env(const pbpattern* p);
int pbpattern_slot_size(int ctype);

#ifdef __cplusplus
}
#endif
#endif
