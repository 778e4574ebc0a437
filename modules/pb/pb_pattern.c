/* Patterns: encoding and decoding a whole message from and into a native record in one call. */
#include "modules/pb/internal/pb_internal.h"

#include <stdlib.h>
#include <string.h>

/* Translates between protobuf messages and flat native records, driven by a pattern that gives
   each field its number, types, default and byte offset. pbpattern_create parses a text of field
   names and slot types, checks it against the registry and sorts the entries by field number.
   pbpattern_pack walks the entries to write bytes; pbpattern_unpack splits the input into atoms
   and finds their entries by binary search, which relies on that order. Array slots can own memory
   after unpacking, so the caller releases them with pbpattern_free_arrays before reusing or
   dropping the record. */
int pbpattern_slot_size(int ctype) {
  switch (ctype) {
    case PB_CTYPE_INT32: return 4;
    case PB_CTYPE_INT64: return 8;
    case PB_CTYPE_DOUBLE: return 8;
    case PB_CTYPE_FLOAT: return 4;
    case PB_CTYPE_BOOL: return 1;
    case PB_CTYPE_INT8: return 1;
    case PB_CTYPE_INT16: return 2;
    case PB_CTYPE_ARRAY: case PB_CTYPE_PACKED: return PB_ARRAY_SIZE;
    case PB_CTYPE_SLICE: return PB_SLICE_SIZE;
    default: return 0;
  }
}

/* No token exists for a packed slot: %a stands for both kinds of array, and pbpattern_create turns
   it into the packed one by the field's label. */
static int ctype_of_token(const char* tok, size_t len) {
  if (len != 2 || tok[0] != '%') return -1;
  switch (tok[1]) {
    case 'd': return PB_CTYPE_INT32;
    case 'D': return PB_CTYPE_INT64;
    case 'F': return PB_CTYPE_DOUBLE;
    case 'f': return PB_CTYPE_FLOAT;
    case 'b': return PB_CTYPE_BOOL;
    case 'c': return PB_CTYPE_INT8;
    case 'h': return PB_CTYPE_INT16;
    case 'a': return PB_CTYPE_ARRAY;
    case 's': return PB_CTYPE_SLICE;
    default: return -1;
  }
}

/* For single values only the family has to match, not the width. A 64-bit integer field may sit in
   a one-byte slot, and store_slot then cuts the value down. */
static int ctype_check(int label, int ftype, int ctype) {
  if (label == PB_LABEL_REPEATED) return ctype == PB_CTYPE_ARRAY;
  if (label == PB_LABEL_PACKED) return ctype == PB_CTYPE_PACKED;
  switch (ftype) {
    case PB_TYPE_STRING: case PB_TYPE_MESSAGE: case PB_TYPE_BYTES: return ctype == PB_CTYPE_SLICE;
    case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT: return ctype == PB_CTYPE_DOUBLE || ctype == PB_CTYPE_FLOAT;
    case PB_TYPE_ENUM:
      return ctype == PB_CTYPE_INT32 || ctype == PB_CTYPE_INT64 || ctype == PB_CTYPE_INT8 || ctype == PB_CTYPE_INT16;
    default:
      return !(ctype == PB_CTYPE_DOUBLE || ctype == PB_CTYPE_FLOAT || ctype == PB_CTYPE_ARRAY ||
               ctype == PB_CTYPE_SLICE || ctype == PB_CTYPE_PACKED);
  }
}

static int is_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

typedef struct token { const char* s; size_t len; } token;

/* Splits into alternating name and slot-type tokens; 0 pairs unless the text ends right after a slot type. */
static int split_pairs(const char* text, token** out) {
  size_t n = strlen(text);
  *out = NULL;
  if (n == 0 || is_sep(text[n - 1])) return 0;
  /* This pass only counts, so the token array is allocated once at its final size; the second pass
     repeats the scan and fills it. Tokens point into text, and the caller frees the array. */
  int count = 0;
  for (size_t i = 0; i < n;) {
    while (i < n && is_sep(text[i])) ++i;
    if (i >= n) break;
    ++count;
    while (i < n && !is_sep(text[i])) ++i;
  }
  /* An odd count means a name without a slot type, and then the whole text is refused. */
  if (count == 0 || count % 2) return 0;
  token* t = (token*)pbmem_alloc(sizeof(token) * (size_t)count);
  int k = 0;
  for (size_t i = 0; i < n;) {
    while (i < n && is_sep(text[i])) ++i;
    if (i >= n) break;
    t[k].s = text + i;
    while (i < n && !is_sep(text[i])) ++i;
    t[k].len = (size_t)(text + i - t[k].s);
    ++k;
  }
  *out = t;
  return count / 2;
}

pbpattern* pbpattern_alloc(pbenv* env, int count) {
  size_t bytes = sizeof(pbpattern) + sizeof(pbpattern_field) * (size_t)(count > 0 ? count - 1 : 0);
  pbpattern* p = (pbpattern*)pbmem_alloc(bytes);
  memset(p, 0, bytes);
  p->env = env;
  p->count = count;
  return p;
}

static int by_number(const void* a, const void* b) {
  const pbpattern_field* x = (const pbpattern_field*)a;
  const pbpattern_field* y = (const pbpattern_field*)b;
  /* Comparing instead of subtracting avoids overflow for ids that lie far apart. */
  return (x->id > y->id) - (x->id < y->id);
}

void pbpattern_sort(pbpattern* p) { qsort(p->f, (size_t)p->count, sizeof(pbpattern_field), by_number); }

/* With a leading '@' the offsets are computed here; without it offsets[i] belongs to the i-th pair
   in text order. NULL comes back with the error text set, and a returned pattern is the caller's
   to destroy. */
pbpattern* pbpattern_create(pbenv* env, const char* type, const char* text, const int* offsets, int noffsets) {
  pbmessage_type* t = pbenv_find_message(env, type);
  if (!t) {
    pbenv_set_error(env, "Pattern new can't find proto");
    return NULL;
  }
  int at = text[0] == '@';
  if (at) ++text;
  token* tok;
  int n = split_pairs(text, &tok);
  pbpattern* p = pbpattern_alloc(env, n);
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    char name[256];
    size_t nl = tok[2 * i].len < sizeof name - 1 ? tok[2 * i].len : sizeof name - 1;
    memcpy(name, tok[2 * i].s, nl);
    name[nl] = '\0';
    /* Names of up to 254 bytes are looked up. A longer one counts as unknown, so its cut copy
       cannot match some other field. */
    const pbfield* f = tok[2 * i].len < sizeof name - 1 ? pbmessage_field_by_name(t, name) : NULL;
    const char* err = NULL;
    int ctype = ctype_of_token(tok[2 * i + 1].s, tok[2 * i + 1].len);
    /* The order matters: f has to be known before its label and type are read below, and the first
       failure decides the message. */
    if (!f) err = at ? "Pattern @new query none exist field" : "Pattern new query none exist field";
    else if (ctype < 0) err = at ? "Pattern @new use an invalid ctype" : "Pattern new use an invalid ctype";
    else if (!at && i >= noffsets) err = "Pattern new missing offset";
    if (!err) {
      if (ctype == PB_CTYPE_ARRAY && f->label == PB_LABEL_PACKED) ctype = PB_CTYPE_PACKED;
      if (!ctype_check(f->label, f->type, ctype))
        err = at ? "Pattern @new ctype check error" : "Pattern new ctype check error";
    }
    if (err) {
      pbenv_set_error(env, err);
      pbmem_free(tok);
      pbmem_free(p);
      return NULL;
    }
    pbpattern_field* pf = &p->f[i];
    pf->id = f->id;
    pf->ptype = f->type;
    pf->label = f->label;
    pf->ctype = ctype;
    pf->defv = f->defv;
    /* The registry keeps an enum default as number and name, but a slot holds only the number. It
       is moved to the integer cell, where store_slot and holds_default look for it. */
    if (f->type == PB_TYPE_ENUM) {
      int32_t id = f->defv.e.id;
      memset(&pf->defv, 0, sizeof pf->defv);
      pf->defv.i.low = (uint32_t)id;
    }
    if (at) {
      /* Slots follow each other in text order without padding: "@a %d b %D c %b" gives the offsets
         0, 4 and 12. */
      pf->offset = offset;
      offset += pbpattern_slot_size(ctype);
    } else {
      if (offsets[i] < 0) {
        pbenv_set_error(env, "Pattern new missing offset");
        pbmem_free(tok);
        pbmem_free(p);
        return NULL;
      }
      pf->offset = offsets[i];
    }
  }
  pbmem_free(tok);
  /* Sorting comes last, because tokens and offsets are matched by their position in the text up to
     here. */
  pbpattern_sort(p);
  return p;
}

void pbpattern_destroy(pbpattern* p) { pbmem_free(p); }
pbenv* pbpattern_env(const pbpattern* p) { return p->env; }

size_t pbpattern_record_size(const pbpattern* p) {
  /* The record ends where the farthest slot ends. The entries are sorted by field number, so the
     last one need not lie last in memory. Slots of 4, 8 and 1 bytes at 0, 4 and 12 give 13. */
  size_t end = 0;
  for (int i = 0; i < p->count; ++i) {
    size_t e = (size_t)p->f[i].offset + (size_t)pbpattern_slot_size(p->f[i].ctype);
    if (e > end) end = e;
  }
  return end;
}

/* ---- slot access (slots sit at any offset, so every access is a byte copy) ---- */

static void load_array(const void* slot, pbarray* a) { memcpy(a, slot, sizeof *a); }
/* The loaded copy shares its values pointer with the record. After a push or release the copy has
   to be stored back, or the record keeps a stale pointer. */
static void store_array(void* slot, const pbarray* a) { memcpy(slot, a, sizeof *a); }

/* Reads a scalar slot into a value cell: integers as 64 bits, reals as double, slices as slice. */
static void load_slot(const pbpattern_field* f, const char* slot, pbvalue* v) {
  /* Clearing first leaves the high half 0 for the narrower slots, which fill only the low one. */
  memset(v, 0, sizeof *v);
  switch (f->ctype) {
    case PB_CTYPE_INT32: {
      int32_t x;
      memcpy(&x, slot, 4);
      v->i.low = (uint32_t)x;
      /* 64-bit signed fields keep the sign; 32-bit ones take the low word. */
      if (x < 0 && (f->ptype == PB_TYPE_INT64 || f->ptype == PB_TYPE_SINT64 || f->ptype == PB_TYPE_SFIXED64))
        v->i.high = 0xffffffffu;
      break;
    }
    case PB_CTYPE_INT64: memcpy(&v->i.low, slot, 4); memcpy(&v->i.high, slot + 4, 4); break;
    case PB_CTYPE_DOUBLE: memcpy(&v->real, slot, 8); break;
    case PB_CTYPE_FLOAT: { float x; memcpy(&x, slot, 4); v->real = x; break; }
    case PB_CTYPE_BOOL: case PB_CTYPE_INT8: v->i.low = (uint8_t)slot[0]; break;
    case PB_CTYPE_INT16: { uint16_t x; memcpy(&x, slot, 2); v->i.low = x; break; }
    case PB_CTYPE_SLICE: memcpy(&v->s, slot, sizeof v->s); break;
    default: break;
  }
}

static void store_slot(const pbpattern_field* f, char* slot, const pbvalue* v) {
  /* Narrow slots keep only the low bytes: 70000 in a 16-bit slot becomes 4464. */
  switch (f->ctype) {
    case PB_CTYPE_INT32: memcpy(slot, &v->i.low, 4); break;
    case PB_CTYPE_INT64: memcpy(slot, &v->i.low, 4); memcpy(slot + 4, &v->i.high, 4); break;
    case PB_CTYPE_DOUBLE: memcpy(slot, &v->real, 8); break;
    case PB_CTYPE_FLOAT: { float x = (float)v->real; memcpy(slot, &x, 4); break; }
    case PB_CTYPE_BOOL: slot[0] = v->i.low != 0; break;
    case PB_CTYPE_INT8: slot[0] = (char)(uint8_t)v->i.low; break;
    case PB_CTYPE_INT16: { uint16_t x = (uint16_t)v->i.low; memcpy(slot, &x, 2); break; }
    case PB_CTYPE_SLICE: memcpy(slot, &v->s, sizeof v->s); break;
    default: break;
  }
}

static int holds_default(const pbpattern_field* f, const char* slot) {
  const pbvalue* d = &f->defv;
  switch (f->ctype) {
    case PB_CTYPE_INT32: { uint32_t x; memcpy(&x, slot, 4); return x == d->i.low; }
    case PB_CTYPE_INT64: {
      uint32_t x[2];
      memcpy(x, slot, 8);
      return x[0] == d->i.low && x[1] == d->i.high;
    }
    case PB_CTYPE_DOUBLE: { double x; memcpy(&x, slot, 8); return x == d->real; }
    /* The default is kept as a double and narrowed before the comparison; otherwise a slot holding
       0.1 as a float would never equal a default of 0.1. */
    case PB_CTYPE_FLOAT: { float x; memcpy(&x, slot, 4); return x == (float)d->real; }
    case PB_CTYPE_BOOL: return (uint8_t)slot[0] == ((d->i.low | d->i.high) != 0);
    case PB_CTYPE_INT8: return (uint8_t)slot[0] == (uint8_t)d->i.low;
    case PB_CTYPE_INT16: { uint16_t x; memcpy(&x, slot, 2); return x == (uint16_t)d->i.low; }
    case PB_CTYPE_SLICE: {
      pbslice s;
      memcpy(&s, slot, sizeof s);
      if (f->ptype == PB_TYPE_STRING) {
        const char* dt = d->s.buffer ? d->s.buffer : "";
        int32_t dl = d->s.buffer ? d->s.len : 0;
        if (!s.buffer) return dl == 0;
        /* An empty slice may point at the end of the input: compare lengths, never read it. */
        if (s.len == 0) return dl == 0;
        /* A negative length marks a zero-terminated text, so its end is found by strcmp and not by
           len. */
        if (s.len < 0) return strcmp(s.buffer, dt) == 0;
        return s.len == dl && memcmp(s.buffer, dt, (size_t)dl) == 0;
      }
      /* Only a NULL buffer counts as the default here, so an empty bytes value with a buffer is
         still written. */
      if (f->ptype == PB_TYPE_BYTES) return s.buffer == NULL;
      return 0;
    }
    default: return 0;
  }
}

/* ---- packing ---- */

typedef struct outbuf { uint8_t* pos; size_t room; } outbuf;

static int put_varint64(outbuf* o, uint32_t low, uint32_t high) {
  /* Ten bytes is the longest varint, so with this much room it is encoded in place. Nearer the end
     it goes to tmp first, since a short one may still fit: with one byte left the value 5 is
     written and 300 is refused. */
  if (o->room >= 10) {
    int n = pbvarint_encode64(low, high, o->pos);
    o->pos += n;
    o->room -= (size_t)n;
    return 0;
  }
  uint8_t tmp[10];
  int n = pbvarint_encode64(low, high, tmp);
  if ((size_t)n > o->room) return -1;
  memcpy(o->pos, tmp, (size_t)n);
  o->pos += n;
  o->room -= (size_t)n;
  return 0;
}

static int put_bytes(outbuf* o, const void* p, size_t n) {
  if (n > o->room) return -1;
  if (n) memcpy(o->pos, p, n);
  o->pos += n;
  o->room -= n;
  return 0;
}

static int wire_of(int ptype) {
  switch (ptype) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64: return 1;
    case PB_TYPE_FLOAT: case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32: return 5;
    case PB_TYPE_STRING: case PB_TYPE_MESSAGE: case PB_TYPE_BYTES: return 2;
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_INT32: case PB_TYPE_BOOL: case PB_TYPE_UINT32:
    case PB_TYPE_ENUM: case PB_TYPE_SINT32: case PB_TYPE_SINT64:
      return 0;
    default: return -1; /* groups, and type codes no descriptor should carry: nothing is written */
  }
}

/* Writes the payload of one value (no key). */
static int put_value(outbuf* o, int ptype, const pbvalue* v) {
  /* Ten bytes hold the longest payload built here, a 64-bit zigzag varint. */
  uint8_t tmp[10];
  switch (ptype) {
    case PB_TYPE_DOUBLE: pbwrite_double(tmp, v->real); return put_bytes(o, tmp, 8);
    case PB_TYPE_FLOAT: pbwrite_float(tmp, (float)v->real); return put_bytes(o, tmp, 4);
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_INT32: return put_varint64(o, v->i.low, v->i.high);
    case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64: pbwrite_le64(tmp, v->i.low, v->i.high); return put_bytes(o, tmp, 8);
    case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32: pbwrite_le32(tmp, v->i.low); return put_bytes(o, tmp, 4);
    case PB_TYPE_BOOL: case PB_TYPE_UINT32: case PB_TYPE_ENUM: return put_varint64(o, v->i.low, 0);
    /* The encoder fills tmp while the length argument is worked out, so the bytes are there when
       put_bytes copies them. */
    case PB_TYPE_SINT32: return put_bytes(o, tmp, (size_t)pbzigzag_encode32((int32_t)v->i.low, tmp));
    case PB_TYPE_SINT64: return put_bytes(o, tmp, (size_t)pbzigzag_encode64(v->i.low, v->i.high, tmp));
    default: return 0;
  }
}

static int pack_one(outbuf* o, const pbpattern_field* f, const pbvalue* v) {
  int wire = wire_of(f->ptype);
  if (wire < 0) return 0;
  /* The key holds the field number above three bits of wire type: field 2 with wire type 0 gives
     0x10, field 1 with wire type 2 gives 0x0a. */
  if (put_varint64(o, ((uint32_t)f->id << 3) | (uint32_t)wire, 0)) return -1;
  if (wire != 2) return put_value(o, f->ptype, v);
  const char* p = v->s.buffer;
  /* A NULL buffer keeps the length 0, so the key is followed by an empty payload. */
  size_t len = 0;
  if (p && v->s.len >= 0) {
    len = (size_t)v->s.len;
  } else if (p && f->ptype == PB_TYPE_STRING) {
    /* A zero-terminated text: -1 takes the terminator along, nothing reaches past it. */
    len = strlen(p) + 1;
  }
  if (len > 0x7fffffff) return -1;
  if (put_varint64(o, (uint32_t)len, 0)) return -1;
  return put_bytes(o, p, len);
}

static int pack_packed(outbuf* o, const pbpattern_field* f, pbarray* a) {
  int n = a->count;
  /* An empty array writes nothing, not even its key. */
  if (n == 0) return 0;
  int width = wire_of(f->ptype) == 1 ? 8 : wire_of(f->ptype) == 5 ? 4 : 0;
  if (wire_of(f->ptype) == 2 || wire_of(f->ptype) < 0) return 0; /* not packable: nothing is written */
  if (put_varint64(o, ((uint32_t)f->id << 3) | 2, 0)) return -1;
  if (width) {
    size_t len = (size_t)width * (size_t)n;
    /* The room for all values is checked once here, which is why the loop can ignore the result of
       put_value. */
    if (put_varint64(o, (uint32_t)len, 0) || o->room < len) return -1;
    for (int i = 0; i < n; ++i) put_value(o, f->ptype, pbarray_at(a, i));
    return 0;
  }
  /* Assume one byte per value, then fix the length (moving the payload when its size changes). */
  uint8_t* lenpos = o->pos;
  if (put_varint64(o, (uint32_t)n, 0)) return -1;
  int lensize = (int)(o->pos - lenpos);
  uint8_t* payload = o->pos;
  for (int i = 0; i < n; ++i)
    if (put_value(o, f->ptype, pbarray_at(a, i))) return -1;
  size_t actual = (size_t)(o->pos - payload);
  /* Each value takes at least one byte, so equality means that every value took exactly one and
     the guessed length stands. */
  if (actual == (size_t)n) return 0;
  uint8_t tmp[10];
  int newsize = pbvarint_encode32((uint32_t)actual, tmp);
  /* With 100 values of two bytes each the guess 100 took one byte, but the real length 200 needs
     two, C8 01, so the payload moves up by one. */
  if (newsize != lensize) {
    if (newsize > lensize && o->room < (size_t)(newsize - lensize)) return -1;
    /* The ranges overlap, hence memmove. It has to run before the length is written, or a longer
       length would overwrite the start of the payload. */
    memmove(lenpos + newsize, payload, actual);
    o->pos += newsize - lensize;
    o->room -= (size_t)(newsize - lensize);
  }
  memcpy(lenpos, tmp, (size_t)newsize);
  return 0;
}

/* A cell of an array, read as the field type dictates. */
int pbpattern_pack(pbpattern* p, const void* record, pbslice* s) {
  outbuf o;
  /* On entry s gives the output buffer and its room; on success s->len becomes the number of bytes
     written and the room left is returned. On -1 s->len is unchanged, though the buffer may
     already hold part of the message. */
  o.pos = (uint8_t*)s->buffer;
  o.room = s->len > 0 ? (size_t)s->len : 0;
  const char* rec = (const char*)record;
  for (int i = 0; i < p->count; ++i) {
    const pbpattern_field* f = &p->f[i];
    const char* slot = rec + f->offset;
    if (f->ctype == PB_CTYPE_ARRAY || f->ctype == PB_CTYPE_PACKED) {
      pbarray a;
      load_array(slot, &a);
      if (f->ctype == PB_CTYPE_PACKED) {
        if (pack_packed(&o, f, &a)) return -1;
      } else {
        for (int k = 0; k < a.count; ++k)
          if (pack_one(&o, f, pbarray_at(&a, k))) return -1;
      }
      continue;
    }
    /* Only optional fields are dropped when they hold their default. A required one is written
       whatever its value, and array elements are written without this test. */
    if (f->label == PB_LABEL_OPTIONAL && holds_default(f, slot)) continue;
    pbvalue v;
    load_slot(f, slot, &v);
    if (pack_one(&o, f, &v)) return -1;
  }
  s->len = (int32_t)((const char*)o.pos - s->buffer);
  return (int)o.room;
}

/* ---- unpacking ---- */

static void set_default(const pbpattern_field* f, char* slot) {
  if (f->ctype == PB_CTYPE_ARRAY || f->ctype == PB_CTYPE_PACKED) {
    memset(slot, 0, PB_ARRAY_SIZE);
    return;
  }
  pbvalue d = f->defv;
  /* A message slice has no default content, so the slot gets a NULL buffer and length 0. */
  if (f->ctype == PB_CTYPE_SLICE && f->ptype == PB_TYPE_MESSAGE) memset(&d, 0, sizeof d);
  store_slot(f, slot, &d);
}

/* Slots are overwritten without releasing what they held, so a record that still owns arrays goes
   through pbpattern_free_arrays first. */
void pbpattern_set_defaults(pbpattern* p, void* record) {
  for (int i = 0; i < p->count; ++i) set_default(&p->f[i], (char*)record + p->f[i].offset);
}

/* The release works on a copy, and storing it back clears the pointer in the record, so a second
   call finds nothing to free. */
void pbpattern_free_arrays(pbpattern* p, void* record) {
  for (int i = 0; i < p->count; ++i) {
    if (p->f[i].ctype != PB_CTYPE_ARRAY && p->f[i].ctype != PB_CTYPE_PACKED) continue;
    char* slot = (char*)record + p->f[i].offset;
    pbarray a;
    load_array(slot, &a);
    pbarray_release(&a);
    store_array(slot, &a);
  }
}

/* Strings, messages and bytes use wire type 2 for a single element. This test lets unpack_atom
   tell such an element from a packed run of scalars, which arrives with the same wire type. */
static int packable(int ptype) {
  int w = wire_of(ptype);
  return w == 0 || w == 1 || w == 5;
}

static int unpack_atom(const pbpattern_field* f, const pbatom* a, const uint8_t* base, char* slot) {
  pbvalue v;
  if (f->ctype == PB_CTYPE_ARRAY || f->ctype == PB_CTYPE_PACKED) {
    pbarray arr;
    load_array(slot, &arr);
    int r = 0;
    if ((a->tag & 7) == 2 && packable(f->ptype)) {
      /* Repeated scalars may come packed whatever the schema says. */
      r = pbdecode_packed_into_array(base + a->u.range.start, a->u.range.end - a->u.range.start, f->ptype, &arr) < 0;
    } else if (f->ptype == PB_TYPE_GROUP || pbdecode_atom_value(a, base, f->ptype, &v) != 0) {
      r = 1;
    } else {
      pbarray_push(&arr, &v);
    }
    /* The array is stored back even after a failure: a push may have moved its buffer, and the
       error path of pbpattern_unpack releases what the record points to. */
    store_array(slot, &arr);
    /* The limit is checked after the atom's values were added, so -2 leaves the array filled until
       the caller releases it. */
    if (!r && arr.count > PB_MAX_REPEATED) return -2;
    return r ? -1 : 0;
  }
  if (f->ptype == PB_TYPE_GROUP || pbdecode_atom_value(a, base, f->ptype, &v) != 0) return -1;
  /* store_slot picks the member of the value cell by slot type, while the decoder filled it by
     field type. A pair from different families is refused here, as it would store the wrong
     member. */
  switch (f->ptype) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT:
      if (f->ctype != PB_CTYPE_DOUBLE && f->ctype != PB_CTYPE_FLOAT) return -1;
      break;
    case PB_TYPE_STRING: case PB_TYPE_MESSAGE: case PB_TYPE_BYTES:
      if (f->ctype != PB_CTYPE_SLICE) return -1;
      break;
    default:
      if (f->ctype == PB_CTYPE_DOUBLE || f->ctype == PB_CTYPE_FLOAT || f->ctype == PB_CTYPE_SLICE) return -1;
      break;
  }
  /* A single field that occurs again is simply overwritten, so its last occurrence wins. */
  store_slot(f, slot, &v);
  return 0;
}

/* Needs the entries in ascending field number, the order pbpattern_sort makes. A pattern filled by
   hand after pbpattern_alloc must be sorted before it gets here. */
static const pbpattern_field* find_field(const pbpattern* p, int id) {
  int lo = 0, hi = p->count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (p->f[mid].id == id) return &p->f[mid];
    if (p->f[mid].id < id) lo = mid + 1;
    else hi = mid - 1;
  }
  return NULL;
}

int pbpattern_unpack(pbpattern* p, pbslice bytes, void* record) {
  char* rec = (char*)record;
  /* Empty input is a message without fields: every slot gets its default and the call succeeds. */
  if (bytes.len <= 0 || !bytes.buffer) {
    pbpattern_set_defaults(p, record);
    return 0;
  }
  pbcontext c;
  const uint8_t* base = (const uint8_t*)bytes.buffer;
  int r = pbcontext_open(&c, base, (size_t)bytes.len);
  if (r <= 0) {
    pbenv_set_error(p->env, "Pattern unpack open context error");
    pbcontext_close(&c);
    /* r is 0 or less here, so subtracting one keeps the result negative and apart from the 0 that
       means success. */
    return r - 1;
  }
  char seen_inline[64];
  /* One flag per pattern entry tells which slots the input has filled. Up to 64 entries fit on the
     stack; a larger pattern takes a block that is freed at the end. */
  char* seen = p->count <= 64 ? seen_inline : (char*)pbmem_alloc((size_t)p->count);
  memset(seen, 0, (size_t)(p->count > 0 ? p->count : 0));
  int result = 0;
  for (int i = 0; i < c.count; ++i) {
    const pbpattern_field* f = find_field(p, (int)(c.atoms[i].tag >> 3));
    /* Fields the pattern does not name are skipped without an error. */
    if (!f) continue;
    int k = (int)(f - p->f);
    char* slot = rec + f->offset;
    if (!seen[k]) {
      seen[k] = 1;
      /* The record may come in uninitialised, so an array slot is zeroed at its first atom, before
         load_array reads it. Later atoms of the same field append to it. */
      if (f->ctype == PB_CTYPE_ARRAY || f->ctype == PB_CTYPE_PACKED) memset(slot, 0, PB_ARRAY_SIZE);
    }
    int bad = unpack_atom(f, &c.atoms[i], base, slot);
    if (bad != 0) {
      /* Only arrays seen during this call are released. The other slots still hold whatever the
         record held before, and reading them as arrays could free a stray pointer. */
      for (int j = 0; j < p->count; ++j) {
        if (!seen[j] || (p->f[j].ctype != PB_CTYPE_ARRAY && p->f[j].ctype != PB_CTYPE_PACKED)) continue;
        pbarray a;
        load_array(rec + p->f[j].offset, &a);
        pbarray_release(&a);
        store_array(rec + p->f[j].offset, &a);
      }
      pbenv_set_error(p->env, bad == -2 ? pb_error_repeated_limit : "Pattern unpack field error");
      result = -(i + 1);
      break;
    }
  }
  pbcontext_close(&c);
  /* Defaults wait until all atoms are read, since only then is it known which fields were absent.
     After a failure the unseen slots are left as they were. */
  if (result == 0)
    for (int j = 0; j < p->count; ++j)
      if (!seen[j]) set_default(&p->f[j], rec + p->f[j].offset);
  if (seen != seen_inline) pbmem_free(seen);
  return result;
}
