/* Decoding: splitting bytes into field atoms, the callback decoder and the read message. */
#include "modules/pb/internal/pb_internal.h"

#include <string.h>

/* ---- decode context ---- */

/* One atom at `p` with `left` bytes; returns bytes used or -1. No byte past `left` is read. */
static int decode_atom(const uint8_t* p, size_t left, size_t offset, pbatom* a) {
  uint64_t tag;
  int n = pbvarint_decode_checked(p, left, &tag);
  if (n < 0 || (tag >> 32) != 0) return -1;
  a->tag = (uint32_t)tag;
  size_t rest = left - (size_t)n;
  const uint8_t* q = p + n;
  switch (tag & 7) {
    case 0: {
      int m = pbvarint_decode_checked(q, rest, &a->u.v);
      if (m < 0) return -1;
      return n + m;
    }
    case 1:
      if (rest < 8) return -1;
      a->u.v = (uint64_t)pbread_le32(q) | ((uint64_t)pbread_le32(q + 4) << 32);
      return n + 8;
    case 2: {
      uint64_t len;
      int m = pbvarint_decode_checked(q, rest, &len);
      if (m < 0 || (len >> 32) != 0 || len > rest - (size_t)m) return -1;
      size_t start = offset + (size_t)n + (size_t)m;
      if (start + len > UINT32_MAX) return -1;
      a->u.range.start = (uint32_t)start;
      a->u.range.end = (uint32_t)(start + len);
      return n + m + (int)len; /* the input is at most 2^31-1 bytes, so this fits */
    }
    case 5:
      if (rest < 4) return -1;
      a->u.v = pbread_le32(q);
      return n + 4;
    default:
      return -1;
  }
}

static pbatom* context_slot(pbcontext* c) {
  if (c->count < PB_CONTEXT_INLINE) return &c->inline_atoms[c->count];
  if (!c->atoms) {
    c->capacity = 64;
    c->atoms = (pbatom*)pbmem_alloc(sizeof(pbatom) * (size_t)c->capacity);
  } else if (c->count == c->capacity) {
    /* Doubling: growing by a fixed step copies the atoms again at every step, quadratic in
     * their number wherever realloc cannot extend in place. */
    c->capacity *= 2;
    c->atoms = (pbatom*)pbmem_realloc(c->atoms, sizeof(pbatom) * (size_t)c->capacity);
  }
  return &c->atoms[c->count];
}

static void context_finish(pbcontext* c) {
  if (c->atoms)
    memcpy(c->atoms, c->inline_atoms, sizeof(c->inline_atoms));
  else
    c->atoms = c->inline_atoms;
}

int pbcontext_open(pbcontext* c, const uint8_t* bytes, size_t size) {
  c->buffer = bytes;
  c->size = size;
  c->count = 0;
  c->capacity = 0;
  c->atoms = NULL;
  if (!bytes || size == 0) {
    c->atoms = c->inline_atoms;
    return 0;
  }
  size_t pos = 0;
  while (pos < size) {
    pbatom* a = context_slot(c);
    /* Lengths are kept as 32-bit offsets; an input beyond that is refused. */
    if (size > 0x7fffffff) {
      context_finish(c);
      return -(c->count + 1);
    }
    int n = decode_atom(bytes + pos, size - pos, pos, a);
    if (n < 0) {
      context_finish(c);
      return -(c->count + 1);
    }
    pos += (size_t)n;
    ++c->count;
  }
  context_finish(c);
  return c->count;
}

int pbcontext_open_packed(pbcontext* c, int type, const uint8_t* bytes, size_t size) {
  c->buffer = bytes;
  c->size = size;
  c->count = 0;
  c->capacity = 0;
  c->atoms = NULL;
  size_t width = 0;
  switch (type) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64: width = 8; break;
    case PB_TYPE_FLOAT: case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32: width = 4; break;
    case PB_TYPE_STRING: case PB_TYPE_GROUP: case PB_TYPE_MESSAGE: case PB_TYPE_BYTES:
      c->atoms = c->inline_atoms;
      return 0;
    default: break;
  }
  size_t pos = 0;
  while (pos < size) {
    pbatom* a = context_slot(c);
    if (width) {
      if (size - pos < width) break;
      a->tag = width == 8 ? 1 : 5;
      a->u.v = pbread_le32(bytes + pos);
      if (width == 8) a->u.v |= (uint64_t)pbread_le32(bytes + pos + 4) << 32;
      pos += width;
    } else {
      int n = pbvarint_decode_checked(bytes + pos, size - pos, &a->u.v);
      if (n < 0) break;
      a->tag = 0;
      pos += (size_t)n;
    }
    ++c->count;
  }
  context_finish(c);
  return c->count;
}

void pbcontext_close(pbcontext* c) {
  if (c->atoms && c->atoms != c->inline_atoms) pbmem_free(c->atoms);
  c->atoms = NULL;
}

/* ---- one value from an atom ---- */

static const char* enum_name(const pbfield* f, int32_t id) {
  return f && f->ref.en ? (const char*)pbintmap_find(f->ref.en->by_number, id) : NULL;
}

/* Fills `out` from an atom by field type (enum names not yet); -1 when the atom does not fit. */
int pbdecode_atom_value(const pbatom* a, const uint8_t* base, int type, pbvalue* out) {
  int wire = (int)(a->tag & 7);
  memset(out, 0, sizeof *out);
  switch (type) {
    case PB_TYPE_DOUBLE:
      if (wire != 1) return -1;
      memcpy(&out->real, &a->u.v, 8);
      return 0;
    case PB_TYPE_FLOAT: {
      if (wire != 5) return -1;
      uint32_t u = (uint32_t)a->u.v;
      float f;
      memcpy(&f, &u, 4);
      out->real = f;
      return 0;
    }
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64:
      if (wire != 0 && wire != 1) return -1;
      out->i.low = (uint32_t)a->u.v;
      out->i.high = (uint32_t)(a->u.v >> 32);
      return 0;
    case PB_TYPE_INT32: case PB_TYPE_FIXED32: case PB_TYPE_BOOL: case PB_TYPE_UINT32:
    case PB_TYPE_SFIXED32: case PB_TYPE_ENUM:
      if (wire == 2) return -1;
      out->i.low = (uint32_t)a->u.v;
      return 0;
    case PB_TYPE_SINT32:
      if (wire != 0) return -1;
      out->i.low = (uint32_t)a->u.v;
      pbzigzag_decode32(out);
      return 0;
    case PB_TYPE_SINT64:
      if (wire != 0) return -1;
      out->i.low = (uint32_t)a->u.v;
      out->i.high = (uint32_t)(a->u.v >> 32);
      pbzigzag_decode64(out);
      return 0;
    case PB_TYPE_STRING: case PB_TYPE_MESSAGE: case PB_TYPE_BYTES:
      if (wire != 2) return -1;
      out->s.buffer = (const char*)base + a->u.range.start;
      out->s.len = (int32_t)(a->u.range.end - a->u.range.start);
      return 0;
    default:
      return -1;
  }
}

/* ---- packed payloads ---- */

static int packed_width(int type) {
  switch (type) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64: return 8;
    case PB_TYPE_FLOAT: case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32: return 4;
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_INT32: case PB_TYPE_BOOL:
    case PB_TYPE_UINT32: case PB_TYPE_ENUM: case PB_TYPE_SINT32: case PB_TYPE_SINT64: return 0;
    default: return -1;
  }
}

/* Walks a packed payload; `emit` gets each value. Returns the count, or -1. */
typedef int (*packed_sink)(void* ud, pbvalue* v);

static int walk_packed(const uint8_t* p, size_t len, int type, packed_sink sink, void* ud) {
  int width = packed_width(type);
  if (width < 0) return -1;
  if (width > 0 && len % (size_t)width != 0) return -1;
  int count = 0;
  size_t pos = 0;
  while (pos < len) {
    pbvalue v;
    memset(&v, 0, sizeof v);
    if (width == 8) {
      uint64_t u = (uint64_t)pbread_le32(p + pos) | ((uint64_t)pbread_le32(p + pos + 4) << 32);
      if (type == PB_TYPE_DOUBLE) memcpy(&v.real, &u, 8);
      else { v.i.low = (uint32_t)u; v.i.high = (uint32_t)(u >> 32); }
      pos += 8;
    } else if (width == 4) {
      uint32_t u = pbread_le32(p + pos);
      if (type == PB_TYPE_FLOAT) { float f; memcpy(&f, &u, 4); v.real = f; }
      else v.i.low = u;
      pos += 4;
    } else {
      uint64_t u;
      int n = pbvarint_decode_checked(p + pos, len - pos, &u);
      if (n < 0) return -1;
      pos += (size_t)n;
      v.i.low = (uint32_t)u;
      switch (type) {
        case PB_TYPE_INT64: case PB_TYPE_UINT64: v.i.high = (uint32_t)(u >> 32); break;
        case PB_TYPE_SINT32: pbzigzag_decode32(&v); break;
        case PB_TYPE_SINT64: v.i.high = (uint32_t)(u >> 32); pbzigzag_decode64(&v); break;
        default: break;
      }
    }
    if (sink(ud, &v) != 0) return -1;
    ++count;
  }
  return count;
}

static int sink_array(void* ud, pbvalue* v) {
  pbarray_push((pbarray*)ud, v);
  return 0;
}

int pbdecode_packed_into_array(const uint8_t* bytes, size_t size, int type, pbarray* a) {
  return walk_packed(bytes, size, type, sink_array, a);
}

/* ---- the counting pass ---- */

/* Refusals by the decode limits: the pointers tell them apart from other errors. */
const char pb_error_repeated_limit[] = "repeated field holds more values than a decode accepts";
static const char kElementLimit[] = "message holds more values than a decode accepts";
static const char kBudgetLimit[] = "rmessage needs more memory than its bytes allow";

int pbenv_error_is_limit(const pbenv* env) {
  return env->error == pb_error_repeated_limit || env->error == kElementLimit || env->error == kBudgetLimit;
}

/* Values per repeated field of one message, keyed by the field, in a table that grows with
 * the fields present (never with the fields the type could have). */
typedef struct field_tally { const pbfield* field; size_t values; } field_tally;

/* The first atoms of a message are kept from the counting pass (on the stack) with their
 * fields, so a small message is decoded once; atoms past them are decoded again. */
typedef struct scanned_atom { pbatom atom; const pbfield* field; } scanned_atom;

#define PB_TALLY_INLINE 8
#define PB_SCAN_KEPT 64
typedef struct message_scan {
  size_t values; /* values of known fields, packed ones one by one */
  int used, capacity; /* capacity 0: no table yet */
  field_tally* tally;
  field_tally* last; /* the slot of the field counted last: lists usually come in runs */
  size_t resume;     /* where the atom after the kept ones starts */
  field_tally inline_tally[PB_TALLY_INLINE];
  scanned_atom kept[PB_SCAN_KEPT];
} message_scan;

static field_tally* tally_slot(field_tally* table, int capacity, const pbfield* f) {
  uint32_t mask = (uint32_t)capacity - 1;
  uint32_t i = (uint32_t)(((uintptr_t)f >> 4) * 2654435761u) & mask;
  while (table[i].field && table[i].field != f) i = (i + 1) & mask;
  return &table[i];
}

/* Adds n values to a field's count and returns the field's count. */
static size_t tally_add(message_scan* s, const pbfield* f, size_t n) {
  if (s->last && s->last->field == f) return s->last->values += n;
  if (!s->capacity) {
    memset(s->inline_tally, 0, sizeof s->inline_tally);
    s->tally = s->inline_tally;
    s->capacity = PB_TALLY_INLINE;
  }
  field_tally* t = tally_slot(s->tally, s->capacity, f);
  if (!t->field) {
    if ((s->used + 1) * 2 > s->capacity) {
      int cap = s->capacity * 2;
      field_tally* grown = (field_tally*)pbmem_alloc(sizeof(field_tally) * (size_t)cap);
      memset(grown, 0, sizeof(field_tally) * (size_t)cap);
      for (int i = 0; i < s->capacity; ++i)
        if (s->tally[i].field) *tally_slot(grown, cap, s->tally[i].field) = s->tally[i];
      if (s->tally != s->inline_tally) pbmem_free(s->tally);
      s->tally = grown;
      s->capacity = cap;
      t = tally_slot(s->tally, s->capacity, f);
    }
    t->field = f;
    t->values = 0;
    ++s->used;
  }
  s->last = t;
  return t->values += n;
}

/* A field's counted values, handed out once: a list made again for the same field (after a
 * malformed piece emptied it, or another field of its name took its place) grows instead, so
 * the room reserved for a message never exceeds its values. */
static size_t tally_take(message_scan* s, const pbfield* f) {
  if (!s->capacity) return 0;
  field_tally* t = tally_slot(s->tally, s->capacity, f);
  size_t n = t->values;
  t->values = 0;
  return n;
}

static void scan_close(message_scan* s) {
  if (s->capacity && s->tally != s->inline_tally) pbmem_free(s->tally);
  s->tally = NULL;
  s->capacity = 0;
  s->last = NULL;
}

/* Values a packed payload holds, counted without decoding them (at most that many decode). */
static size_t packed_count(int type, const uint8_t* p, size_t len) {
  int width = packed_width(type);
  if (width > 0) return len / (size_t)width;
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) n += p[i] < 0x80;
  return n;
}

/* Walks the atoms of a message once, keeping only the first few: each is checked, and the
 * values of every repeated field and of the message are counted. Returns the atom count (0
 * for an empty range) or -(i + 1) for a malformed atom i, as a decode context would; a count
 * past the limits sets the error and returns PB_SCAN_REFUSED. */
#define PB_SCAN_REFUSED (-0x7fffffff - 1)

static int scan_message(const pbmessage_type* t, const uint8_t* bytes, size_t size, message_scan* s) {
  s->values = 0;
  s->used = 0;
  s->capacity = 0;
  s->tally = NULL;
  s->last = NULL;
  s->resume = 0;
  if (!bytes || size == 0) return 0;
  if (size > 0x7fffffff) return -1; /* lengths are kept as 32-bit offsets */
  int count = 0;
  size_t pos = 0;
  while (pos < size) {
    pbatom tmp;
    pbatom* a = count < PB_SCAN_KEPT ? &s->kept[count].atom : &tmp;
    int n = decode_atom(bytes + pos, size - pos, pos, a);
    if (n < 0) return -(count + 1);
    pos += (size_t)n;
    const pbfield* f = pbmessage_field_by_number(t, (int)(a->tag >> 3));
    if (count < PB_SCAN_KEPT) {
      s->kept[count].field = f;
      s->resume = pos;
    }
    ++count;
    if (!f || f->type == PB_TYPE_GROUP) continue;
    size_t values = 1;
    if (f->label == PB_LABEL_REPEATED || f->label == PB_LABEL_PACKED) {
      if ((a->tag & 7) == 2 && packed_width(f->type) >= 0)
        values = packed_count(f->type, bytes + a->u.range.start, a->u.range.end - a->u.range.start);
      if (tally_add(s, f, values) > PB_MAX_REPEATED) {
        pbenv_set_error(t->env, pb_error_repeated_limit);
        return PB_SCAN_REFUSED;
      }
    }
    s->values += values;
  }
  return count;
}

/* Atom i of a scanned message, in order: a kept one, or the next one decoded again from
 * `*pos` (which the scan has checked already). */
static const pbatom* scanned_atom_at(const message_scan* s, int i, const pbmessage_type* t, const uint8_t* bytes,
                                     size_t size, size_t* pos, pbatom* tmp, const pbfield** field) {
  if (i < PB_SCAN_KEPT) {
    *field = s->kept[i].field;
    *pos = s->resume;
    return &s->kept[i].atom;
  }
  *pos += (size_t)decode_atom(bytes + *pos, size - *pos, *pos, tmp);
  *field = pbmessage_field_by_number(t, (int)(tmp->tag >> 3));
  return tmp;
}

/* Adds a message's values to those of its decode; past the limit the decode is refused. */
static int charge_elements(pbenv* env, size_t* elements, size_t values) {
  if (values > PB_MAX_ELEMENTS - *elements) {
    pbenv_set_error(env, kElementLimit);
    return -1;
  }
  *elements += values;
  return 0;
}

/* ---- callback decoder ---- */

typedef struct decode_walk {
  pbdecode_callback cb;
  void* ud;
  const pbfield* f;
  int kind;
  const char* type_name;
} decode_walk;

static int sink_callback(void* ud, pbvalue* v) {
  decode_walk* w = (decode_walk*)ud;
  if (w->f->type == PB_TYPE_ENUM) v->e.name = enum_name(w->f, v->e.id);
  return w->cb(w->ud, w->kind, w->type_name, v, w->f->id, w->f->name);
}

int pbdecode_message(pbenv* env, const char* type, pbslice bytes, pbdecode_callback cb, void* ud) {
  size_t elements = 0;
  return pbdecode_message_counted(env, type, bytes, cb, ud, &elements);
}

int pbdecode_message_counted(pbenv* env, const char* type, pbslice bytes, pbdecode_callback cb, void* ud,
                             size_t* elements) {
  pbmessage_type* t = pbenv_find_message(env, type);
  if (!t) {
    pbenv_set_error(env, "Proto not found");
    return -1;
  }
  if (bytes.len <= 0 || !bytes.buffer) return 0;
  const uint8_t* base = (const uint8_t*)bytes.buffer;
  size_t size = (size_t)bytes.len;
  /* The atoms are checked and counted first and then walked again (only the first few are
   * kept): a malformed or oversized message makes no callback, as when all atoms were held. */
  message_scan scan;
  int r = scan_message(t, base, size, &scan);
  scan_close(&scan);
  if (r == PB_SCAN_REFUSED) return -1;
  if (r <= 0) {
    pbenv_set_error(env, "decode context error");
    return r - 1;
  }
  if (charge_elements(env, elements, scan.values) != 0) return -1;
  int count = r;
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    pbatom atom;
    const pbfield* f;
    const pbatom* a = scanned_atom_at(&scan, i, t, base, size, &pos, &atom, &f);
    int id = (int)(a->tag >> 3);
    pbvalue v;
    memset(&v, 0, sizeof v);
    int fail = 0;
    if (!f) {
      switch (a->tag & 7) {
        case 0:
          v.i.low = (uint32_t)a->u.v; v.i.high = (uint32_t)(a->u.v >> 32);
          fail = cb(ud, PB_KIND_INTEGER, "integer", &v, id, NULL);
          break;
        case 1:
          v.i.low = (uint32_t)a->u.v; v.i.high = (uint32_t)(a->u.v >> 32);
          fail = cb(ud, PB_KIND_FIXED64, "fixed64", &v, id, NULL);
          break;
        case 2:
          v.s.buffer = (const char*)base + a->u.range.start;
          v.s.len = (int32_t)(a->u.range.end - a->u.range.start);
          fail = cb(ud, PB_KIND_BYTES, "bytes", &v, id, NULL);
          break;
        default:
          v.i.low = (uint32_t)a->u.v;
          fail = cb(ud, PB_KIND_FIXED32, "fixed32", &v, id, NULL);
          break;
      }
    } else if (f->type == PB_TYPE_GROUP) {
      continue; /* groups are not decoded; skipping keeps the rest of the message */
    } else {
      decode_walk w;
      w.cb = cb;
      w.ud = ud;
      w.f = f;
      w.kind = pbfield_value_kind(f, &w.type_name);
      if (w.kind & PB_KIND_REPEATED && (a->tag & 7) == 2 && packed_width(f->type) >= 0) {
        /* Repeated scalars may arrive packed whatever the schema says; parsers take both forms. */
        fail = walk_packed(base + a->u.range.start, a->u.range.end - a->u.range.start, f->type,
                           sink_callback, &w) < 0;
      } else if (f->label == PB_LABEL_PACKED && packed_width(f->type) < 0) {
        fail = 1;
      } else {
        fail = pbdecode_atom_value(a, base, f->type, &v) != 0 || sink_callback(&w, &v) != 0;
      }
    }
    if (fail) return -(i + 1);
  }
  return count;
}

/* ---- read message ---- */

/* Lists get the room their field's counted values need when they are made, so most never
 * grow; a list that must grow doubles (what it leaves behind stays on the heap). */
static void list_reserve(pblist* l, pbheap* heap, size_t n) {
  if (n == 0) return;
  l->values = (pbvalue*)pbheap_alloc(heap, n * sizeof(pbvalue));
  l->capacity = (int32_t)n;
}

static void list_push(pblist* l, pbheap* heap, const pbvalue* v) {
  if (l->count == l->capacity) {
    int32_t cap = l->capacity ? l->capacity * 2 : 4;
    pbvalue* grown = (pbvalue*)pbheap_alloc(heap, (size_t)cap * sizeof(pbvalue));
    if (l->count) memcpy(grown, l->values, (size_t)l->count * sizeof(pbvalue));
    l->values = grown;
    l->capacity = cap;
  }
  l->values[l->count++] = *v;
}

static const pbvalue* list_at(const pblist* l, int index) {
  return index >= 0 && index < l->count ? &l->values[index] : NULL;
}

typedef struct list_sink { pblist* list; pbheap* heap; } list_sink;

static int sink_list(void* ud, pbvalue* v) {
  list_sink* k = (list_sink*)ud;
  list_push(k->list, k->heap, v);
  return 0;
}

/* One read message's parse: its heap (with the byte budget), the values counted so far, and
 * the one empty map that every empty nested message shares (none is ever added to). */
typedef struct parse_state {
  pbheap* heap;
  pbenv* env;
  pbstrmap* empty;
  size_t elements;
  int refused; /* a limit was passed: the whole message is refused, not just a field left out */
} parse_state;

static pbrmessage* parse_message(pbmessage_type* t, const uint8_t* bytes, size_t len, parse_state* st, int depth);

static int refuse(parse_state* st, const char* why) {
  pbenv_set_error(st->env, why);
  st->refused = 1;
  return -1;
}

static int stored_value(const pbatom* a, const uint8_t* base, const pbfield* f, parse_state* st, int depth,
                        pbvalue* out) {
  if (f->type == PB_TYPE_GROUP) return -1;
  if (pbdecode_atom_value(a, base, f->type, out) != 0) return -1;
  if (f->type == PB_TYPE_ENUM) {
    out->e.name = enum_name(f, out->e.id);
  } else if (f->type == PB_TYPE_STRING) {
    int32_t n = out->s.len;
    if (n == 0) {
      out->s.buffer = "";
    } else if (out->s.buffer[n - 1] != '\0') {
      if (!pbheap_room(st->heap, (size_t)n + 1)) return refuse(st, kBudgetLimit);
      char* copy = (char*)pbheap_alloc(st->heap, (size_t)n + 1);
      memcpy(copy, out->s.buffer, (size_t)n);
      copy[n] = '\0';
      out->s.buffer = copy;
    }
  } else if (f->type == PB_TYPE_MESSAGE) {
    if (!f->ref.message) return -1;
    pbrmessage* m = parse_message(f->ref.message, base + a->u.range.start,
                                  a->u.range.end - a->u.range.start, st, depth + 1);
    if (!m) return -1;
    memset(out, 0, sizeof *out);
    out->p = m;
  }
  return 0;
}

static pbrmessage* parse_message(pbmessage_type* t, const uint8_t* bytes, size_t len, parse_state* st, int depth) {
  pbenv* env = t->env;
  pbheap* heap = st->heap;
  if (depth > PB_MAX_DEPTH) {
    pbenv_set_error(env, "rmessage nesting too deep");
    return NULL;
  }
  message_scan scan;
  int r = scan_message(t, bytes, len, &scan);
  if (r == PB_SCAN_REFUSED || (r >= 0 && charge_elements(env, &st->elements, scan.values) != 0)) {
    scan_close(&scan);
    st->refused = 1;
    return NULL;
  }
  if (r < 0) {
    scan_close(&scan);
    pbenv_set_error(env, "rmessage decode context error");
    return NULL;
  }
  pbrmessage* m = (pbrmessage*)pbheap_alloc(heap, sizeof(pbrmessage));
  m->type = t;
  m->heap = NULL;
  if (r == 0) {
    if (!st->empty) st->empty = pbstrmap_create(1, heap);
    m->values = st->empty;
    scan_close(&scan);
    return m;
  }
  /* One cell per field present: never more than the atoms, nor than the type's fields. */
  int fields = pbstrmap_count(t->by_name);
  m->values = pbstrmap_create(r < fields ? r : fields, heap);
  size_t pos = 0;
  for (int i = 0; i < r; ++i) {
    if (heap->over) {
      refuse(st, kBudgetLimit);
      break;
    }
    pbatom atom;
    const pbfield* f;
    const pbatom* a = scanned_atom_at(&scan, i, t, bytes, len, &pos, &atom, &f);
    if (!f) continue;
    if (f->label == PB_LABEL_REPEATED || f->label == PB_LABEL_PACKED) {
      void** cell = pbstrmap_find_or_add_hashed(m->values, f->name, f->hash);
      pbstored* s = (pbstored*)*cell;
      /* Cells stay typed: values are appended only to the list this very field made. A cell
       * of another field of the same name (a message type registered twice) is replaced,
       * as a later occurrence replaces an earlier one. */
      if (!s || s->field != f || s->kind != PB_STORED_REPEATED) {
        size_t room = tally_take(&scan, f);
        if (!pbheap_room(heap, sizeof(pbstored) + room * sizeof(pbvalue))) {
          refuse(st, kBudgetLimit);
          break;
        }
        s = (pbstored*)pbheap_alloc(heap, sizeof(pbstored));
        s->field = f;
        s->kind = PB_STORED_REPEATED;
        memset(&s->u.list, 0, sizeof s->u.list);
        list_reserve(&s->u.list, heap, room);
        *cell = s;
      }
      if ((a->tag & 7) == 2 && packed_width(f->type) >= 0) {
        int before = s->u.list.count;
        list_sink sink = {&s->u.list, heap};
        int n = walk_packed(bytes + a->u.range.start, a->u.range.end - a->u.range.start, f->type, sink_list, &sink);
        if (n <= 0) {
          pbenv_set_error(env, "Unpack packed field error");
          s->u.list.count = before; /* a malformed piece adds nothing */
        } else if (f->type == PB_TYPE_ENUM) {
          for (int k = before; k < s->u.list.count; ++k) {
            pbvalue* v = &s->u.list.values[k];
            v->e.name = enum_name(f, v->e.id);
          }
        }
      } else {
        pbvalue v;
        if (stored_value(a, bytes, f, st, depth, &v) == 0) list_push(&s->u.list, heap, &v);
        if (st->refused) break;
      }
      if (s->u.list.count == 0) {
        *cell = NULL;
        pbenv_set_error(env, f->label == PB_LABEL_PACKED ? "rmessage decode packed data error"
                                                         : "rmessage decode repeated data error");
      }
    } else {
      pbvalue v;
      if (stored_value(a, bytes, f, st, depth, &v) != 0) {
        if (st->refused) break;
        pbenv_set_error(env, "rmessage decode data error");
        continue;
      }
      /* A field given twice keeps its last occurrence, as other parsers do; its cell is
       * reused, so repeating a field costs nothing more. */
      void** cell = pbstrmap_find_or_add_hashed(m->values, f->name, f->hash);
      pbstored* s = (pbstored*)*cell;
      if (!s || s->field != f || s->kind == PB_STORED_REPEATED) {
        s = (pbstored*)pbheap_alloc(heap, sizeof(pbstored));
        s->field = f;
      }
      if (f->type == PB_TYPE_MESSAGE) {
        s->kind = PB_STORED_MESSAGE;
        s->u.msg = (pbrmessage*)v.p;
      } else {
        s->kind = PB_STORED_SINGLE;
        s->u.v = v;
      }
      *cell = s;
    }
  }
  scan_close(&scan);
  if (!st->refused && heap->over) refuse(st, kBudgetLimit);
  return st->refused ? NULL : m;
}

pbrmessage* pbread_open(pbenv* env, const char* type, pbslice bytes) {
  pbmessage_type* t = pbenv_find_message(env, type);
  if (!t) {
    pbenv_set_error(env, "Proto not found");
    return NULL;
  }
  size_t len = bytes.len > 0 && bytes.buffer ? (size_t)bytes.len : 0;
  parse_state st;
  memset(&st, 0, sizeof st);
  st.env = env;
  st.heap = pbheap_create(len < PB_READ_PAGE ? len : PB_READ_PAGE);
  st.heap->limit = PB_READ_FIXED_BYTES + len * PB_READ_BYTES_PER_BYTE;
  pbheap* heap = st.heap;
  pbrmessage* m = parse_message(t, (const uint8_t*)bytes.buffer, len, &st, 0);
  if (!m) {
    pbheap_destroy(heap);
    return NULL;
  }
  m->heap = heap;
  return m;
}

void pbread_close(pbrmessage* m) {
  if (m && m->heap) pbheap_destroy(m->heap);
}

int pbread_is_default(const pbrmessage* m) { return m && m->values == NULL; }
pbenv* pbread_env(const pbrmessage* m) { return m->type->env; }

/* The stored value for a key and index; otherwise `def`, filled with the default of the
 * field that `field` names, so that a value and its field always belong together (two
 * fields may share a name when a message type was registered twice). */
static const pbvalue* read_value(pbrmessage* m, const char* key, int index, const pbfield** field, pbvalue* def) {
  pbstored* s = m->values ? (pbstored*)pbstrmap_find(m->values, key) : NULL;
  const pbfield* f = s ? s->field : pbmessage_field_by_name(m->type, key);
  *field = f;
  if (s) {
    if (s->kind == PB_STORED_REPEATED) {
      const pbvalue* v = list_at(&s->u.list, index);
      if (v) return v;
    } else if (s->kind == PB_STORED_SINGLE) {
      return &s->u.v;
    }
  }
  if (f) *def = f->defv;
  else memset(def, 0, sizeof *def);
  return def;
}

static int is_integer_field(const pbfield* f) {
  switch (f->type) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT: case PB_TYPE_STRING: case PB_TYPE_GROUP:
    case PB_TYPE_MESSAGE: case PB_TYPE_BYTES:
      return 0;
    default:
      return 1;
  }
}

uint32_t pbread_int(pbrmessage* m, const char* key, int index, uint32_t* high) {
  const pbfield* f;
  pbvalue def;
  const pbvalue* v = read_value(m, key, index, &f, &def);
  if (f && !is_integer_field(f)) {
    /* Texts, messages and reals have no integer reading: their cells hold addresses or bits. */
    if (high) *high = 0;
    return 0;
  }
  if (high) *high = (f && f->type == PB_TYPE_ENUM) ? 0 : v->i.high;
  return v->i.low;
}

double pbread_real(pbrmessage* m, const char* key, int index) {
  const pbfield* f;
  pbvalue def;
  const pbvalue* v = read_value(m, key, index, &f, &def);
  if (f && f->type != PB_TYPE_DOUBLE && f->type != PB_TYPE_FLOAT) return 0.0;
  return v->real;
}

const char* pbread_string(pbrmessage* m, const char* key, int index, int* len) {
  const pbfield* f;
  pbvalue def;
  const pbvalue* v = read_value(m, key, index, &f, &def);
  if (f && f->type == PB_TYPE_ENUM) {
    if (len) *len = v->e.name ? (int)strlen(v->e.name) : 0;
    return v->e.name;
  }
  if (!f || (f->type != PB_TYPE_STRING && f->type != PB_TYPE_BYTES)) {
    /* Numbers have no text; their cells must not be read as a pointer. */
    if (len) *len = 0;
    return NULL;
  }
  int32_t n = v->s.len;
  if (len) *len = n < 0 ? -n : n;
  return v->s.buffer;
}

pbrmessage* pbread_message(pbrmessage* m, const char* key, int index) {
  pbstored* s = m->values ? (pbstored*)pbstrmap_find(m->values, key) : NULL;
  if (s) {
    if (s->field->type != PB_TYPE_MESSAGE) return NULL;
    if (s->kind == PB_STORED_MESSAGE) return s->u.msg;
    const pbvalue* v = list_at(&s->u.list, index);
    return v ? (pbrmessage*)v->p : NULL;
  }
  const pbfield* f = pbmessage_field_by_name(m->type, key);
  if (!f) {
    pbenv_set_error(m->type->env, "Invalid key for sub-message");
    return NULL;
  }
  if (f->type != PB_TYPE_MESSAGE || !f->ref.message) return NULL;
  pbmessage_type* t = f->ref.message;
  if (!t->default_message) {
    t->default_message = (pbrmessage*)pbmem_alloc(sizeof(pbrmessage));
    t->default_message->type = t;
    t->default_message->values = NULL;
    t->default_message->heap = NULL;
  }
  return t->default_message;
}

int pbread_count(pbrmessage* m, const char* key) {
  pbstored* s = m->values ? (pbstored*)pbstrmap_find(m->values, key) : NULL;
  if (!s) return 0;
  return s->kind == PB_STORED_REPEATED ? s->u.list.count : 1;
}

int pbread_next(pbrmessage* m, const char** key) {
  if (!m->values) {
    *key = NULL;
    return 0;
  }
  for (;;) {
    pbstored* s = (pbstored*)pbstrmap_next(m->values, key);
    if (!*key) return 0;
    if (s) return pbfield_value_kind(s->field, NULL);
    /* a cleared entry (a repeated field without values) is skipped */
  }
}
