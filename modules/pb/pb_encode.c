/* Encoding: the write message, built field by field by name. */
#include "modules/pb/internal/pb_internal.h"

#include <string.h>

/* Serialises one message to protobuf wire bytes, with the caller naming fields one at a time.
   Plain values go straight into a growing buffer, while packed values and nested messages are held
   back until pbwrite_output appends them, packed first and then nested in creation order. Buffers,
   pending lists and child messages live in one heap created by pbwrite_open, shared by the whole
   tree and destroyed when the root is closed. Writers return 0, also when they omit an optional
   field equal to its default, and -1 with an error set on the env for an unknown name or
   unsuitable type. */
static pbwmessage* wmessage_new(pbmessage_type* t, pbheap* heap) {
  pbwmessage* m = (pbwmessage*)pbheap_alloc(heap, sizeof(pbwmessage));
  /* Zeroing matters: it leaves depth 0, owns_heap off and the packed and nested lists empty, so a
     child differs from a root only in what its creator sets afterwards. */
  memset(m, 0, sizeof *m);
  m->type = t;
  m->heap = heap;
  /* The starting capacity must not be zero, because reserve grows by doubling. */
  m->start = (uint8_t*)pbheap_alloc(heap, 64);
  m->pos = m->start;
  m->end = m->start + 64;
  return m;
}

/* An unknown type returns NULL before the heap exists, so there is nothing to release. */
pbwmessage* pbwrite_open(pbenv* env, const char* type) {
  pbmessage_type* t = pbenv_find_message(env, type);
  if (!t) return NULL;
  pbwmessage* m = wmessage_new(t, pbheap_create(0));
  m->owns_heap = 1;
  return m;
}

/* Only the root owns the heap, so closing a child does nothing, and closing the root invalidates
   its children and any output still pointing into the heap. */
void pbwrite_close(pbwmessage* m) {
  if (m && m->owns_heap) pbheap_destroy(m->heap);
}

pbenv* pbwrite_env(const pbwmessage* m) { return m->type->env; }

/* Ensures n free bytes after pos. With 60 of 64 bytes used and n = 100, the capacity doubles to
   128, is still below 160, and ends at 256. start, pos and end may all change, so positions kept
   across a call must be offsets. */
static void reserve(pbwmessage* m, size_t n) {
  if ((size_t)(m->end - m->pos) >= n) return;
  size_t used = (size_t)(m->pos - m->start);
  size_t cap = (size_t)(m->end - m->start);
  do cap *= 2;
  while (cap < used + n);
  uint8_t* buf = (uint8_t*)pbheap_alloc(m->heap, cap); /* the old buffer stays in the heap */
  memcpy(buf, m->start, used);
  m->start = buf;
  m->pos = buf + used;
  m->end = buf + cap;
}

/* Writes the field number and wire type as one varint: id 5 with wire type 2 gives 5 * 8 + 2 = 42.
   It does not check space; the caller reserves first. */
static void put_key(pbwmessage* m, int id, int wire) {
  m->pos += pbvarint_encode32(((uint32_t)id << 3) | (uint32_t)wire, m->pos);
}

/* Finds or creates the value list for a packed field, keyed by field name, so values written
   between other fields still gather in one list. The pending flag is set on each call because an
   earlier output may have cleared it. */
static pbpacked* pending_packed(pbwmessage* m, const pbfield* f) {
  if (!m->packed) m->packed = pbstrmap_create(4, m->heap);
  void** cell = pbstrmap_find_or_add(m->packed, f->name);
  pbpacked* p = (pbpacked*)*cell;
  if (!p) {
    p = (pbpacked*)pbheap_alloc(m->heap, sizeof(pbpacked));
    p->field = f;
    pbarray_init_heap(&p->values, m->heap);
    *cell = p;
  }
  m->packed_pending = 1;
  return p;
}

static int is_integer_type(int type) {
  switch (type) {
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_INT32: case PB_TYPE_FIXED64: case PB_TYPE_FIXED32:
    case PB_TYPE_BOOL: case PB_TYPE_UINT32: case PB_TYPE_ENUM: case PB_TYPE_SFIXED32: case PB_TYPE_SFIXED64:
    case PB_TYPE_SINT32: case PB_TYPE_SINT64:
      return 1;
    default:
      return 0;
  }
}

int pbwrite_int(pbwmessage* m, const char* key, uint32_t low, uint32_t high) {
  const pbfield* f = pbmessage_field_by_name(m->type, key);
  if (!f) {
    pbenv_set_error(m->type->env, "wmessage_interger query key error");
    return -1;
  }
  /* A value that this field cannot carry is a failure, not a silent success. */
  if (!is_integer_type(f->type)) {
    pbenv_set_error(m->type->env, "wmessage_integer field type error");
    return -1;
  }
  if (f->label == PB_LABEL_PACKED) {
    pbarray_append_int(&pending_packed(m, f)->values, low, high);
    return 0;
  }
  if (f->label == PB_LABEL_OPTIONAL) {
    /* An enum default is just a 32-bit id, so high is ignored for it; other types must match in
       both halves. */
    if (f->type == PB_TYPE_ENUM ? low == (uint32_t)f->defv.e.id : (low == f->defv.i.low && high == f->defv.i.high))
      return 0;
  }
  /* Covers the worst case here: a key of up to 5 bytes plus a varint of up to 10. */
  reserve(m, 20);
  switch (f->type) {
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_INT32:
      put_key(m, f->id, 0);
      m->pos += pbvarint_encode64(low, high, m->pos);
      break;
    case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64:
      put_key(m, f->id, 1);
      pbwrite_le64(m->pos, low, high);
      m->pos += 8;
      break;
    case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32:
      put_key(m, f->id, 5);
      pbwrite_le32(m->pos, low);
      m->pos += 4;
      break;
    case PB_TYPE_BOOL: case PB_TYPE_UINT32: case PB_TYPE_ENUM:
      put_key(m, f->id, 0);
      m->pos += pbvarint_encode32(low, m->pos);
      break;
    case PB_TYPE_SINT32:
      put_key(m, f->id, 0);
      m->pos += pbzigzag_encode32((int32_t)low, m->pos);
      break;
    case PB_TYPE_SINT64:
      put_key(m, f->id, 0);
      m->pos += pbzigzag_encode64(low, high, m->pos);
      break;
    default:
      break;
  }
  return 0;
}

int pbwrite_real(pbwmessage* m, const char* key, double v) {
  const pbfield* f = pbmessage_field_by_name(m->type, key);
  if (!f) {
    pbenv_set_error(m->type->env, "wmessage_real query key error");
    return -1;
  }
  if (f->type != PB_TYPE_DOUBLE && f->type != PB_TYPE_FLOAT) {
    pbenv_set_error(m->type->env, "wmessage_real field type error");
    return -1;
  }
  if (f->label == PB_LABEL_PACKED) {
    pbarray_append_real(&pending_packed(m, f)->values, v);
    return 0;
  }
  /* NaN compares unequal to everything, so it is written even if the default is NaN. */
  if (f->label == PB_LABEL_OPTIONAL && v == f->defv.real) return 0;
  reserve(m, 18);
  if (f->type == PB_TYPE_DOUBLE) {
    put_key(m, f->id, 1);
    pbwrite_double(m->pos, v);
    m->pos += 8;
  } else {
    put_key(m, f->id, 5);
    pbwrite_float(m->pos, (float)v);
    m->pos += 4;
  }
  return 0;
}

/* Looks an enum value name up; the name is terminated in a copy, never by reading past it. */
static int enum_number(const pbfield* f, const char* text, int len, int32_t* id) {
  if (!f->ref.en) return -1;
  /* When the given length already includes a terminator, the text can be looked up in place
     without a copy. */
  if (len > 0 && text[len - 1] == '\0') return pbnamemap_find(f->ref.en->by_name, text, id) == 0 ? 0 : -1;
  char small[128];
  /* Names of up to 127 bytes fit the stack buffer with their terminator; longer ones take a
     temporary allocation, freed below. */
  char* name = (size_t)len < sizeof small ? small : (char*)pbmem_alloc((size_t)len + 1);
  memcpy(name, text, (size_t)len);
  name[len] = '\0';
  int r = pbnamemap_find(f->ref.en->by_name, name, id) == 0 ? 0 : -1;
  if (name != small) pbmem_free(name);
  return r;
}

/* Handles strings, bytes and enum values given by name. A null text counts as empty, and a len of
   0 means the length is measured, so binary data needs a positive len. */
int pbwrite_string(pbwmessage* m, const char* key, const char* text, int len) {
  const pbfield* f = pbmessage_field_by_name(m->type, key);
  pbenv* env = m->type->env;
  if (!f) {
    pbenv_set_error(env, "wmessage_string query key error");
    return -1;
  }
  if (f->type != PB_TYPE_STRING && f->type != PB_TYPE_BYTES && f->type != PB_TYPE_ENUM) {
    pbenv_set_error(env, "wmessage_string field type error");
    return -1;
  }
  if (!text) {
    text = "";
    len = 0;
  }
  /* For "abc", len 0 becomes 3 and len -1 becomes 4, so the zero byte is then written as part of a
     string or bytes value. */
  if (len <= 0) {
    /* A zero-terminated text; a negative length takes the terminator along, never more. */
    len = (int)strlen(text) + (len < 0 ? 1 : 0);
  }
  if (f->label == PB_LABEL_PACKED) {
    int32_t id;
    if (f->type != PB_TYPE_ENUM) {
      pbenv_set_error(env, "wmessage_string field type error");
      return -1;
    }
    /* The name is resolved now rather than at output, so a bad one fails here and adds nothing to
       the pending list. */
    if (enum_number(f, text, len, &id) != 0) {
      pbenv_set_error(env, "wmessage_string packed invalid enum");
      return -1;
    }
    pbarray_append_int(&pending_packed(m, f)->values, (uint32_t)id, 0);
    return 0;
  }
  if (f->type == PB_TYPE_ENUM) {
    int32_t id;
    if (enum_number(f, text, len, &id) != 0) {
      pbenv_set_error(env, "wmessage_string invalid enum");
      return -1;
    }
    if (f->label == PB_LABEL_OPTIONAL && id == f->defv.e.id) return 0;
    reserve(m, 20);
    put_key(m, f->id, 0);
    m->pos += pbvarint_encode32((uint32_t)id, m->pos);
    return 0;
  }
  /* A string is omitted when it matches its default in length and content, a missing default
     counting as empty. Bytes are omitted only when empty, without consulting a default. */
  if (f->label == PB_LABEL_OPTIONAL) {
    if (f->type == PB_TYPE_STRING) {
      const char* d = f->defv.s.buffer ? f->defv.s.buffer : "";
      int dl = f->defv.s.buffer ? f->defv.s.len : 0;
      if (len == dl && memcmp(text, d, (size_t)len) == 0) return 0;
    } else if (len == 0) {
      return 0;
    }
  }
  reserve(m, 20 + (size_t)len);
  put_key(m, f->id, 2);
  m->pos += pbvarint_encode32((uint32_t)len, m->pos);
  memcpy(m->pos, text, (size_t)len);
  m->pos += len;
  return 0;
}

/* Returns a child to be filled with the same write functions. It has its own buffer, and its bytes
   reach the parent only when the parent's output is taken, so fill it before then. */
pbwmessage* pbwrite_message(pbwmessage* m, const char* key) {
  const pbfield* f = pbmessage_field_by_name(m->type, key);
  if (!f) {
    pbenv_set_error(m->type->env, "wmessage_message query key error");
    return NULL;
  }
  if (f->type != PB_TYPE_MESSAGE || !f->ref.message) {
    pbenv_set_error(m->type->env, "wmessage_message field type error");
    return NULL;
  }
  /* The reader refuses nesting beyond this depth, so the writer never produces it. */
  if (m->depth >= PB_MAX_DEPTH) {
    pbenv_set_error(m->type->env, "wmessage nesting too deep");
    return NULL;
  }
  pbwmessage* child = wmessage_new(f->ref.message, m->heap);
  child->depth = m->depth + 1;
  pbnested* n = (pbnested*)pbheap_alloc(m->heap, sizeof(pbnested));
  n->next = NULL;
  n->msg = child;
  n->field = f;
  /* Appending at the tail keeps repeated messages in the order they were created. */
  if (m->nested_tail) m->nested_tail->next = n;
  else m->nested_head = n;
  m->nested_tail = n;
  return child;
}

static void write_packed(pbwmessage* m, pbpacked* p) {
  const pbfield* f = p->field;
  int n = p->values.count;
  /* Lists already flushed stay in the map with a count of 0, so this also stops a later output
     from writing an empty field for them. */
  if (n == 0) return;
  reserve(m, 10);
  put_key(m, f->id, 2);
  switch (f->type) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64:
      reserve(m, 8 * (size_t)n + 10);
      m->pos += pbvarint_encode32((uint32_t)(8 * n), m->pos);
      for (int i = 0; i < n; ++i) {
        pbvalue* v = pbarray_at(&p->values, i);
        if (f->type == PB_TYPE_DOUBLE) pbwrite_double(m->pos, v->real);
        else pbwrite_le64(m->pos, v->i.low, v->i.high);
        m->pos += 8;
      }
      break;
    case PB_TYPE_FLOAT: case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32:
      reserve(m, 4 * (size_t)n + 10);
      m->pos += pbvarint_encode32((uint32_t)(4 * n), m->pos);
      for (int i = 0; i < n; ++i) {
        pbvalue* v = pbarray_at(&p->values, i);
        if (f->type == PB_TYPE_FLOAT) pbwrite_float(m->pos, (float)v->real);
        else pbwrite_le32(m->pos, v->i.low);
        m->pos += 4;
      }
      break;
    default: {
      /* Write an estimate of the length, then correct it (moving the payload if its size changes). */
      uint32_t estimate = (uint32_t)(f->type == PB_TYPE_BOOL ? n : 2 * n);
      reserve(m, estimate + 10);
      /* Offsets are kept instead of pointers because reserve inside the loop may move the buffer. */
      size_t lenoff = (size_t)(m->pos - m->start);
      int lensize = pbvarint_encode32(estimate, m->pos);
      m->pos += lensize;
      size_t payoff = (size_t)(m->pos - m->start);
      for (int i = 0; i < n; ++i) {
        pbvalue* v = pbarray_at(&p->values, i);
        /* The estimate can be too low, so each element secures its own worst case of 10 bytes. */
        reserve(m, 10);
        switch (f->type) {
          case PB_TYPE_INT64: case PB_TYPE_UINT64: m->pos += pbvarint_encode64(v->i.low, v->i.high, m->pos); break;
          case PB_TYPE_INT32: case PB_TYPE_BOOL: case PB_TYPE_UINT32: case PB_TYPE_ENUM:
            m->pos += pbvarint_encode32(v->i.low, m->pos);
            break;
          case PB_TYPE_SINT32: m->pos += pbzigzag_encode32((int32_t)v->i.low, m->pos); break;
          case PB_TYPE_SINT64: m->pos += pbzigzag_encode64(v->i.low, v->i.high, m->pos); break;
          default:
            pbenv_set_error(m->type->env, "wmessage type error when pack packed");
            *m->pos++ = 0;
            break;
        }
      }
      uint32_t actual = (uint32_t)((size_t)(m->pos - m->start) - payoff);
      /* With 100 int32 values of 5, the estimate 200 takes a 2-byte length but the payload is 100
         bytes, whose length takes 1, so the payload moves back by one. With 50 values of 10 bytes
         each, 100 becomes 500 and it moves forward by one. The move must come before the length is
         copied in, or a longer length would overwrite the first payload byte. */
      if (actual != estimate) {
        uint8_t tmp[10];
        int newsize = pbvarint_encode32(actual, tmp);
        if (newsize != lensize) {
          if (newsize > lensize) reserve(m, (size_t)(newsize - lensize));
          memmove(m->start + payoff + (newsize - lensize), m->start + payoff, actual);
          m->pos += newsize - lensize;
        }
        memcpy(m->start + lenoff, tmp, (size_t)newsize);
      }
      break;
    }
  }
}

/* Map callback: value is a field's pending list and ctx the message being written. */
static void flush_packed(void* value, void* ctx) {
  pbpacked* p = (pbpacked*)value;
  write_packed((pbwmessage*)ctx, p);
  p->values.count = 0; /* written once; later values form a further piece */
}

const char* pbwrite_output(pbwmessage* m, pbslice* out) {
  /* Taking the output again appends only what was added since, never the same parts twice. */
  if (m->packed && m->packed_pending) {
    pbstrmap_each_with(m->packed, flush_packed, m);
    m->packed_pending = 0;
  }
  /* Resumes after the last child already copied, or at the head on the first call. */
  pbnested* n = m->nested_done ? m->nested_done->next : m->nested_head;
  for (; n; n = n->next) {
    pbslice child;
    /* The child is completed recursively first, since its length must precede its bytes. An empty
       child still yields a key and length 0, so its presence is kept: field 3 gives the bytes 26
       and 0. */
    pbwrite_output(n->msg, &child);
    reserve(m, (size_t)child.len + 20);
    put_key(m, n->field->id, 2);
    m->pos += pbvarint_encode32((uint32_t)child.len, m->pos);
    memcpy(m->pos, child.buffer, (size_t)child.len);
    m->pos += child.len;
    /* Once marked, a child is not visited again, so values added to it later do not reach this
       message. */
    m->nested_done = n;
  }
  /* The slice points into the message's own buffer, not a copy, and no terminator is added, so the
     returned pointer alone does not tell the length. */
  if (out) {
    out->buffer = (const char*)m->start;
    out->len = (int32_t)(m->pos - m->start);
  }
  return (const char*)m->start;
}
