/* Private records of the protocol-buffer codec, shared by its source files and white-box tests. */
#ifndef PB_INTERNAL_H
#define PB_INTERNAL_H

#include "modules/pb/pb.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pbheap_block { struct pbheap_block* prev; } pbheap_block;

struct pbheap {
  pbheap_block* current;
  size_t page;
  size_t used;
  size_t held;  /* bytes of every block, headers included */
  size_t limit; /* 0: none; past it `over` is set (allocations still succeed) */
  int over;
};

/* Whether `size` more bytes stay within the heap's limit. */
int pbheap_room(const pbheap* heap, size_t size);

struct pbstringpool {
  char* buffer;
  size_t used;
  struct pbstringpool* next;
  char inline_buf[256];
};

typedef struct pbintmap_slot { int32_t id; int32_t next; void* pointer; } pbintmap_slot;
struct pbintmap {
  int dense;
  int n;    /* pairs */
  int size; /* dense: table size; hashed: slots (= n) */
  union { void** table; pbintmap_slot* slots; } u;
};

typedef struct pbnamemap_slot { const char* key; uint32_t hash; int32_t id; int32_t next; } pbnamemap_slot;
struct pbnamemap { int n; pbnamemap_slot slots[1]; };

typedef struct pbstrmap_slot { const char* key; void* value; uint32_t hash; int32_t next; } pbstrmap_slot;
struct pbstrmap {
  int capacity;
  int count;
  pbstrmap_slot* slots;
  pbheap* heap;
};

struct pbenv {
  pbstrmap* files;
  pbstrmap* enums;
  pbstrmap* messages;
  const char* error;
};

struct pbmessage_type {
  const char* name;
  pbintmap* by_number;
  pbstrmap* by_name;
  pbrmessage* default_message;
  pbenv* env;
};

struct pbfield {
  int32_t id;
  const char* name;
  int type;
  int label;
  pbvalue defv;
  const char* type_name; /* message or enum type, without the leading "." */
  uint32_t hash;         /* of the name, for the read message's lookups */
  union { pbmessage_type* message; pbenum* en; void* any; } ref; /* NULL when unresolved */
};

struct pbenum {
  const char* name;
  pbintmap* by_number; /* -> name text */
  pbnamemap* by_name;
  pbvalue defv; /* e.id, e.name of the first value */
};

typedef struct pbatom {
  uint32_t tag;
  union {
    uint64_t v; /* wire types 0, 1, 5 */
    struct { uint32_t start, end; } range; /* wire type 2, offsets from the range start */
  } u;
} pbatom;

#define PB_CONTEXT_INLINE 20
typedef struct pbcontext {
  const uint8_t* buffer;
  size_t size;
  int count;
  int capacity;
  pbatom* atoms;
  pbatom inline_atoms[PB_CONTEXT_INLINE];
} pbcontext;

int pbcontext_open(pbcontext* c, const uint8_t* bytes, size_t size);
int pbcontext_open_packed(pbcontext* c, int type, const uint8_t* bytes, size_t size);
void pbcontext_close(pbcontext* c);

/* A stored field of a read message. */
enum { PB_STORED_SINGLE = 0, PB_STORED_MESSAGE = 1, PB_STORED_REPEATED = 2 };
/* The values of a repeated field, on the read message's heap. */
typedef struct pblist {
  int32_t count;
  int32_t capacity;
  pbvalue* values;
} pblist;
typedef struct pbstored {
  const pbfield* field;
  int kind;
  union { pbvalue v; pbrmessage* msg; pblist list; } u;
} pbstored;

struct pbrmessage {
  pbmessage_type* type;
  pbstrmap* values; /* NULL for a type's default message */
  pbheap* heap;     /* only the top-level message owns it */
};

typedef struct pbnested {
  struct pbnested* next;
  pbwmessage* msg;
  const pbfield* field;
} pbnested;

typedef struct pbpacked {
  const pbfield* field;
  pbarray values;
} pbpacked;

struct pbwmessage {
  pbmessage_type* type;
  uint8_t* start;
  uint8_t* pos;
  uint8_t* end;
  pbnested* nested_head;
  pbnested* nested_tail;
  pbnested* nested_done; /* last nested message already appended by an output */
  pbstrmap* packed;
  int packed_pending;
  pbheap* heap;
  int owns_heap;
  int depth; /* 0 for a top-level message */
};

typedef struct pbpattern_field {
  int32_t id;
  int offset;
  int ptype; /* field type */
  int ctype; /* slot type */
  int label;
  pbvalue defv;
} pbpattern_field;

struct pbpattern {
  pbenv* env;
  int count;
  pbpattern_field f[1];
};

pbpattern* pbpattern_alloc(pbenv* env, int count);
void pbpattern_sort(pbpattern* p);

/* A find-or-add whose key hash the caller already knows. */
void** pbstrmap_find_or_add_hashed(pbstrmap* map, const char* key, uint32_t hash);

/* Shared decoding helpers. */
int pbdecode_atom_value(const pbatom* a, const uint8_t* base, int type, pbvalue* out);
pbmessage_type* pbenv_message_or_create(pbenv* env, const char* name);
void pbenv_add_enum(pbenv* env, const char* name, const pbnamemap_pair* pairs, int n);
pbfield* pbenv_add_field(pbenv* env, const char* message, const pbfield* f, pbarray* to_resolve);
void pbenv_finish_message(pbenv* env, const char* message);
void pbenv_resolve_fields(pbenv* env, pbarray* list);
pbenv* pbenv_new_empty(void);
const pbfield* pbmessage_field_by_name(const pbmessage_type* t, const char* name);
const pbfield* pbmessage_field_by_number(const pbmessage_type* t, int id);

/* The error text of a repeated field past PB_MAX_REPEATED, whichever decoder refuses it. */
extern const char pb_error_repeated_limit[];

extern const unsigned char pb_bootstrap_block[];
extern const size_t pb_bootstrap_block_size;

#ifdef __cplusplus
}
#endif
#endif
