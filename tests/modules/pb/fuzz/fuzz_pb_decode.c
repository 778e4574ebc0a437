/* libFuzzer target: arbitrary bytes through every decoding path of the codec, and what decodes is encoded again.
 * The first byte picks the path; path 7 registers a fuzzed descriptor set over the test schema (so
 * types may be defined twice, with clashing fields) and decodes the rest through every type. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modules/pb/internal/pb_internal.h"

static pbenv* g_env;
static pbpattern* g_pattern;
static int g_baseline;
static char* g_set; /* the test schema's descriptor set */
static long g_set_size;

static const char* const kTypes[] = {"test.AllTypes", "test.Inner", "test.Tree", "google.protobuf.FileDescriptorSet"};

static char* read_file(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* buf = (char*)malloc((size_t)*size + 1);
  if (fread(buf, 1, (size_t)*size, f) != (size_t)*size) *size = 0;
  fclose(f);
  return buf;
}

int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  const char* path = getenv("PB_FUZZ_DESCRIPTOR");
  if (!path) path = PB_FUZZ_DEFAULT_DESCRIPTOR;
  long size = 0;
  char* set = read_file(path, &size);
  if (!set) {
    fprintf(stderr, "cannot read descriptor set %s\n", path);
    abort();
  }
  g_env = pbenv_create();
  pbslice s = {set, (int32_t)size};
  if (pbenv_register_set(g_env, s) != 0) abort();
  g_set = set;
  g_set_size = size;
  g_pattern = pbpattern_create(g_env, "test.AllTypes",
                               "@f_double %F f_float %f f_int64 %D f_int32 %d f_bool %b f_string %s f_inner %s "
                               "f_enum %d f_sint32 %h f_sint64 %D r_int32 %a r_string %a r_inner %a p_int32 %a "
                               "p_double %a p_enum %a p_float %a f_fixed32 %c",
                               NULL, 0);
  if (!g_pattern) abort();
  g_baseline = pbmem_count();
  return 0;
}

static int on_value(void* ud, int kind, const char* type, const pbvalue* v, int id, const char* name) {
  (void)type;
  (void)id;
  (void)name;
  size_t* sum = (size_t*)ud;
  int k = kind & 127;
  if (k == PB_KIND_STRING || k == PB_KIND_BYTES || k == PB_KIND_MESSAGE) {
    for (int32_t i = 0; i < v->s.len; ++i) *sum += (unsigned char)v->s.buffer[i];
  } else if (k == PB_KIND_ENUM) {
    if (v->e.name) *sum += strlen(v->e.name);
  } else {
    *sum += v->i.low;
  }
  return 0;
}

static size_t walk(pbrmessage* m, int depth) {
  size_t sum = 0;
  const char* key = NULL;
  int kind;
  while ((kind = pbread_next(m, &key)) != 0) {
    int n = pbread_count(m, key);
    for (int i = 0; i <= n; ++i) { /* one past the end on purpose */
      int len = 0;
      int k = kind & 127;
      if (k == PB_KIND_MESSAGE) {
        pbrmessage* c = pbread_message(m, key, i);
        if (c && depth < 8) sum += walk(c, depth + 1);
      } else if (k == PB_KIND_STRING || k == PB_KIND_BYTES || k == PB_KIND_ENUM) {
        const char* s = pbread_string(m, key, i, &len);
        for (int j = 0; s && j < len; ++j) sum += (unsigned char)s[j];
      } else if (k == PB_KIND_REAL) {
        sum += (size_t)(pbread_real(m, key, i) != 0.0);
      } else {
        uint32_t high;
        sum += pbread_int(m, key, i, &high) + high;
      }
    }
  }
  return sum;
}

/* Copies every present field of a read message into a write message. Strict: every write must
 * succeed (a well-formed schema); otherwise refused writes are skipped. */
static void copy_read(pbrmessage* r, pbwmessage* w, int depth, int strict) {
  const char* key = NULL;
  while (pbread_next(r, &key)) {
    const pbfield* f = pbmessage_field_by_name(r->type, key);
    int n = pbread_count(r, key);
    for (int i = 0; i < n; ++i) {
      int len = 0;
      const char* s;
      uint32_t high = 0, low;
      switch (f->type) {
        case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT: pbwrite_real(w, key, pbread_real(r, key, i)); break;
        case PB_TYPE_STRING: case PB_TYPE_BYTES:
          s = pbread_string(r, key, i, &len);
          if (pbwrite_string(w, key, len > 0 ? s : "", len) != 0 && strict) abort();
          break;
        case PB_TYPE_MESSAGE: {
          pbrmessage* c = pbread_message(r, key, i);
          pbwmessage* cw = pbwrite_message(w, key);
          if (!cw && strict) abort();
          if (c && cw && depth < PB_MAX_DEPTH + 2) copy_read(c, cw, depth + 1, strict);
          break;
        }
        default:
          low = pbread_int(r, key, i, &high);
          if (pbwrite_int(w, key, low, high) != 0 && strict) abort();
          break;
      }
    }
  }
}

/* A sum over every field of the type, absent ones read as their defaults, so that it
 * does not depend on field order or on whether a default value was written. */
static uint64_t checksum(pbrmessage* m, int depth) {
  uint64_t sum = 0;
  pbstrmap* fields = m->type->by_name;
  for (int slot = 0; slot < fields->capacity; ++slot) {
    const pbfield* f = (const pbfield*)fields->slots[slot].value;
    if (!fields->slots[slot].key || !f) continue;
    int n = pbread_count(m, f->name);
    uint64_t h = (uint64_t)f->id * 1000003u;
    for (int i = 0; i < (n ? n : 1); ++i) {
      int len = 0;
      uint32_t high = 0;
      if (f->type == PB_TYPE_MESSAGE) {
        pbrmessage* c = n ? pbread_message(m, f->name, i) : NULL;
        if (c && depth < PB_MAX_DEPTH + 2) h += checksum(c, depth + 1) + 1;
      } else if (f->type == PB_TYPE_STRING || f->type == PB_TYPE_BYTES) {
        const char* s = pbread_string(m, f->name, i, &len);
        for (int j = 0; s && j < len; ++j) h = h * 31 + (unsigned char)s[j];
        h += (uint64_t)len;
      } else if (f->type == PB_TYPE_DOUBLE || f->type == PB_TYPE_FLOAT) {
        double d = pbread_real(m, f->name, i);
        uint64_t bits = 0;
        if (d != 0.0) memcpy(&bits, &d, 8); /* -0.0 equals a zero default and may be left out */
        h += bits;
      } else {
        uint32_t low = pbread_int(m, f->name, i, &high);
        h += ((uint64_t)high << 32 | low) * 7;
      }
    }
    sum += h;
  }
  return sum;
}

/* Decoded bytes, written again and read back, carry the same values (strict: under a
 * well-formed schema; otherwise they only have to read back). */
static void reencode(pbenv* env, const char* type, pbrmessage* m, int strict) {
  pbwmessage* w = pbwrite_open(env, type);
  if (!w) abort();
  copy_read(m, w, 0, strict);
  pbslice out;
  pbwrite_output(w, &out);
  pbslice again;
  pbwrite_output(w, &again); /* a second take adds nothing */
  if (again.len != out.len) abort();
  char* copy = (char*)malloc(out.len ? (size_t)out.len : 1);
  memcpy(copy, out.buffer, (size_t)out.len);
  pbslice cs = {copy, out.len};
  pbrmessage* m2 = pbread_open(env, type, cs);
  if (!m2) {
    fprintf(stderr, "re-encoded bytes do not decode: %s\n", pbenv_error_text(env));
    abort();
  }
  if (!strict) {
    (void)walk(m2, 0);
  } else if (checksum(m, 0) != checksum(m2, 0)) {
    fprintf(stderr, "values changed through encoding\n");
    abort();
  }
  pbread_close(m2);
  free(copy);
  pbwrite_close(w);
}

/* Every decoding path for one type: callbacks, the read message, re-encoding. */
static size_t decode_all_ways(pbenv* env, const char* type, pbslice s, int strict) {
  size_t acc = 0;
  pbdecode_message(env, type, s, on_value, &acc);
  pbrmessage* m = pbread_open(env, type, s);
  if (m) {
    acc += walk(m, 0);
    reencode(env, type, m, strict);
    pbread_close(m);
  }
  return acc;
}

/* Two length bytes, a descriptor set registered over the test schema, then message bytes
 * decoded as every registered type. */
static size_t fuzz_schema(const char* bytes, size_t n) {
  if (n < 2) return 0;
  size_t set_len = (size_t)(unsigned char)bytes[0] | (size_t)(unsigned char)bytes[1] << 8;
  if (set_len > n - 2) set_len = n - 2;
  size_t msg_len = n - 2 - set_len;
  /* Exact-size copies of both parts, so that a read past either is caught. */
  char* set = (char*)malloc(set_len ? set_len : 1);
  char* msg = (char*)malloc(msg_len ? msg_len : 1);
  memcpy(set, bytes + 2, set_len);
  memcpy(msg, bytes + 2 + set_len, msg_len);
  pbenv* env = pbenv_create();
  pbslice base = {g_set, (int32_t)g_set_size};
  if (pbenv_register_set(env, base) != 0) abort();
  pbslice ss = {set, (int32_t)set_len};
  size_t acc = 0;
  if (pbenv_register_set(env, ss) == 0) {
    pbslice ms = {msg, (int32_t)msg_len};
    pbstrmap* types = env->messages;
    for (int slot = 0, done = 0; slot < types->capacity && done < 64; ++slot) {
      if (!types->slots[slot].key || !types->slots[slot].value) continue;
      acc += decode_all_ways(env, types->slots[slot].key, ms, 0);
      ++done;
    }
  }
  acc += (size_t)pbenv_query_type(env, "x", NULL, NULL);
  (void)pbenv_error_text(env);
  pbenv_destroy(env);
  free(set);
  free(msg);
  return acc;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int mode = data[0] & 7;
  /* An exact-size copy: a read one byte too far is caught. */
  size_t n = size - 1;
  char* bytes = (char*)malloc(n ? n : 1);
  memcpy(bytes, data + 1, n);
  pbslice s = {bytes, (int32_t)n};
  const char* type = kTypes[mode & 3];
  volatile size_t sum = 0;
  size_t acc = 0;
  if (mode == 7) {
    acc += fuzz_schema(bytes, n);
  } else if (mode >= 4) {
    char record[1024];
    memset(record, 0, sizeof record);
    if (pbpattern_unpack(g_pattern, s, record) == 0) {
      char out[4096];
      pbslice o = {out, (int32_t)sizeof out};
      pbpattern_pack(g_pattern, record, &o);
      pbpattern_free_arrays(g_pattern, record);
    }
  } else {
    acc += decode_all_ways(g_env, type, s, 1);
  }
  sum = acc;
  (void)sum;
  (void)pbenv_error_text(g_env);
  free(bytes);
  if (pbmem_count() != g_baseline) {
    fprintf(stderr, "codec allocation count %d, expected %d\n", pbmem_count(), g_baseline);
    abort();
  }
  return 0;
}
