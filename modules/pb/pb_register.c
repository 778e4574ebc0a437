/* Creating an environment with its built-in description, and registering serialized descriptor sets. */
#include "modules/pb/internal/pb_internal.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* Scans every slot, so the cost follows capacity rather than the number of entries. It tests for
   the key alone and ignores the stored value, which matters because the built-in file is entered
   with a NULL value and still has to count as present. */
static int strmap_has(const pbstrmap* m, const char* key) {
  for (int i = 0; i < m->capacity; ++i)
    if (m->slots[i].key && strcmp(m->slots[i].key, key) == 0) return 1;
  return 0;
}

/* ---- the built-in description ---- */

typedef struct boot_file {
  pbslice name;
  /* The counts cut the flat columns into runs. With field_counts {2, 3}, message 0 owns fields 0
     and 1 and message 1 owns fields 2 to 4; value_counts divides value_names and value_numbers
     among the enums in the same way. */
  pbarray deps, message_names, field_counts, fields, enum_names, value_counts, value_names, value_numbers;
} boot_file;

/* Decoded form of one entry of boot_file.fields. Which default member counts depends on type, and
   an empty type_name means the field refers to no other type. */
typedef struct boot_field {
  pbslice name;
  int32_t number, label, type;
  pbslice type_name;
  int32_t default_int;
  pbslice default_text;
  double default_real;
} boot_field;

/* Fills slot i of a decoding pattern. The offset says where in the target struct the value goes,
   so ptype, ctype and label have to agree with the member found there. */
static void boot_slot(pbpattern* p, int i, int id, int offset, int ptype, int ctype, int label) {
  pbpattern_field* f = &p->f[i];
  f->id = id;
  f->offset = offset;
  f->ptype = ptype;
  f->ctype = ctype;
  f->label = label;
  memset(&f->defv, 0, sizeof f->defv);
  /* The memset leaves a null buffer, so strings get a valid empty text of length 0 as their
     default instead. */
  if (ptype == PB_TYPE_STRING) f->defv.s.buffer = "";
}

/* The size given to pbpattern_alloc must equal the number of slots filled below. A new member of
   boot_file needs its own slot, a field number and a larger size here. */
static pbpattern* boot_file_pattern(pbenv* env) {
  pbpattern* p = pbpattern_alloc(env, 9);
  boot_slot(p, 0, 1, offsetof(boot_file, name), PB_TYPE_STRING, PB_CTYPE_SLICE, PB_LABEL_OPTIONAL);
  boot_slot(p, 1, 2, offsetof(boot_file, deps), PB_TYPE_STRING, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 2, 3, offsetof(boot_file, message_names), PB_TYPE_STRING, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 3, 4, offsetof(boot_file, field_counts), PB_TYPE_INT32, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 4, 5, offsetof(boot_file, fields), PB_TYPE_MESSAGE, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 5, 6, offsetof(boot_file, enum_names), PB_TYPE_STRING, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 6, 7, offsetof(boot_file, value_counts), PB_TYPE_INT32, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 7, 8, offsetof(boot_file, value_names), PB_TYPE_STRING, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  boot_slot(p, 8, 9, offsetof(boot_file, value_numbers), PB_TYPE_INT32, PB_CTYPE_ARRAY, PB_LABEL_REPEATED);
  return p;
}

/* Pairs with boot_field as boot_file_pattern does with boot_file. There are no repeated slots, so
   unpacking into a boot_field leaves no arrays to free. */
static pbpattern* boot_field_pattern(pbenv* env) {
  pbpattern* p = pbpattern_alloc(env, 8);
  boot_slot(p, 0, 1, offsetof(boot_field, name), PB_TYPE_STRING, PB_CTYPE_SLICE, PB_LABEL_OPTIONAL);
  boot_slot(p, 1, 2, offsetof(boot_field, number), PB_TYPE_INT32, PB_CTYPE_INT32, PB_LABEL_OPTIONAL);
  boot_slot(p, 2, 3, offsetof(boot_field, label), PB_TYPE_INT32, PB_CTYPE_INT32, PB_LABEL_OPTIONAL);
  boot_slot(p, 3, 4, offsetof(boot_field, type), PB_TYPE_INT32, PB_CTYPE_INT32, PB_LABEL_OPTIONAL);
  boot_slot(p, 4, 5, offsetof(boot_field, type_name), PB_TYPE_STRING, PB_CTYPE_SLICE, PB_LABEL_OPTIONAL);
  boot_slot(p, 5, 6, offsetof(boot_field, default_int), PB_TYPE_INT32, PB_CTYPE_INT32, PB_LABEL_OPTIONAL);
  boot_slot(p, 6, 7, offsetof(boot_field, default_text), PB_TYPE_STRING, PB_CTYPE_SLICE, PB_LABEL_OPTIONAL);
  boot_slot(p, 7, 8, offsetof(boot_field, default_real), PB_TYPE_DOUBLE, PB_CTYPE_DOUBLE, PB_LABEL_OPTIONAL);
  return p;
}

/* A count column shorter than its name column reads as zero for the missing entries, so those
   messages or enums simply get no members. */
static int boot_count(pbarray* a, int i) { return i < a->count ? (int32_t)pbarray_int(a, i, NULL) : 0; }

/* Decodes the built-in block in two stages: the outer pattern yields the columns, then each entry
   of fields is decoded with the inner one. Returns 0 on success and 1 if the outer block can't be
   unpacked. Names are passed on by buffer without a length, so the texts in the block must carry
   their own zero byte. */
int pbenv_bootstrap(pbenv* env) {
  pbpattern* fieldp = boot_field_pattern(env);
  pbpattern* filep = boot_file_pattern(env);
  boot_file file;
  memset(&file, 0, sizeof file);
  pbslice block = {(const char*)pb_bootstrap_block, (int32_t)pb_bootstrap_block_size};
  int result = 1;
  if (pbpattern_unpack(filep, block, &file) == 0) {
    result = 0;
    /* Entering the name satisfies files that depend on it and makes register_pass skip another
       file of the same name. The value is NULL because no string pool belongs to this file. */
    pbstrmap_insert(env->files, file.name.buffer, NULL);
    /* Runs on across all enums and is not reset for each one, as the values of every enum lie end
       to end. */
    int v = 0;
    for (int e = 0; e < file.enum_names.count; ++e) {
      int n = boot_count(&file.value_counts, e);
      /* A negative count, or one reaching past either value column, ends the whole loop: the start
         of each later enum depends on this count being right. */
      if (n < 0 || v + n > file.value_names.count || v + n > file.value_numbers.count) break;
      /* Asks for at least one pair, so an enum without values doesn't lead to a request for zero
         bytes. */
      pbnamemap_pair* pairs = (pbnamemap_pair*)pbmem_alloc(sizeof(pbnamemap_pair) * (size_t)(n ? n : 1));
      for (int k = 0; k < n; ++k, ++v) {
        pairs[k].name = pbarray_slice(&file.value_names, v)->buffer;
        pairs[k].id = (int32_t)pbarray_int(&file.value_numbers, v, NULL);
      }
      pbenv_add_enum(env, pbarray_slice(&file.enum_names, e)->buffer, pairs, n);
      pbmem_free(pairs);
    }
    /* Shared by all messages and passed on only after the last one, because a field may name a
       type that is described later. */
    pbarray resolve;
    pbarray_init(&resolve);
    int fi = 0;
    for (int m = 0; m < file.message_names.count; ++m) {
      const char* mname = pbarray_slice(&file.message_names, m)->buffer;
      int n = boot_count(&file.field_counts, m);
      for (int k = 0; k < n && fi < file.fields.count; ++k, ++fi) {
        boot_field bf;
        /* An entry that can't be decoded is dropped, but the loop still advances fi, so the fields
           after it stay matched to their messages. */
        if (pbpattern_unpack(fieldp, *pbarray_slice(&file.fields, fi), &bf) != 0) continue;
        pbfield f;
        memset(&f, 0, sizeof f);
        f.id = bf.number;
        f.name = bf.name.buffer;
        f.label = bf.label;
        f.type = bf.type;
        f.type_name = bf.type_name.len > 0 ? bf.type_name.buffer : NULL;
        /* The default goes into the member of defv that suits the type. Enum defaults are kept as
           text, as in read_field, and not as a number. */
        if (f.type == PB_TYPE_DOUBLE || f.type == PB_TYPE_FLOAT) f.defv.real = bf.default_real;
        else if (f.type == PB_TYPE_STRING || f.type == PB_TYPE_ENUM) f.defv.s = bf.default_text;
        else { f.defv.i.low = (uint32_t)bf.default_int; }
        pbenv_add_field(env, mname, &f, &resolve);
      }
      pbenv_finish_message(env, mname);
    }
    pbenv_resolve_fields(env, &resolve);
    pbarray_release(&resolve);
    /* Has to come after the loops above, which read their slices and counts out of these arrays. */
    pbpattern_free_arrays(filep, &file);
  }
  pbpattern_destroy(fieldp);
  pbpattern_destroy(filep);
  return result;
}

/* The built-in description is loaded before the caller sees env, since pbenv_register_set opens
   its input by type name and needs that type to be known. */
pbenv* pbenv_create(void) {
  pbenv* env = pbenv_new_empty();
  (void)pbenv_bootstrap(env);
  return env;
}

/* ---- registering descriptor sets ---- */

typedef struct reg_file {
  pbenv* env;
  /* Holds the names and default texts handed to env. It is stored in env->files and not released
     here, so those texts outlive the register_file call. */
  pbstringpool* pool;
  /* Points at an array on the stack of register_file, which resolves and releases it at the end;
     it must not be kept beyond that call. */
  pbarray* resolve;
} reg_file;

/* A text of a read message without a trailing zero byte; "" when absent. */
static const char* read_text(pbrmessage* m, const char* key, int index, int* len) {
  int n = 0;
  const char* s = pbread_string(m, key, index, &n);
  if (!s) {
    *len = 0;
    return "";
  }
  /* Drops at most one zero byte: "abc" stored with its terminator has length 4 and is reported as
     3. The text may also come without a terminator, so callers must use the length or make a copy. */
  if (n > 0 && s[n - 1] == '\0') --n;
  *len = n;
  return s;
}

/* Pooled variant of read_text, for texts that must outlast the message being read or serve as C
   strings. len may be NULL when the caller needs only the text. */
static const char* pool_text(reg_file* r, pbrmessage* m, const char* key, int index, int* len) {
  int n;
  const char* s = read_text(m, key, index, &n);
  if (len) *len = n;
  return pbstringpool_add(r->pool, s, (size_t)n);
}

/* Joins a scope and a name with a dot: "pkg" and "Msg" give 3 + 1 + 3 = 7 bytes, "pkg.Msg". An
   empty scope gives the bare name, without a leading dot. */
static const char* qualified(reg_file* r, const char* prefix, int plen, const char* name, int nlen) {
  if (plen <= 0) return pbstringpool_add(r->pool, name, (size_t)nlen);
  size_t total = (size_t)plen + 1 + (size_t)nlen;
  char small[256];
  char* buf = total < sizeof small ? small : (char*)pbmem_alloc(total + 1);
  memcpy(buf, prefix, (size_t)plen);
  buf[plen] = '.';
  memcpy(buf + plen + 1, name, (size_t)nlen);
  /* buf has no terminator and is about to go out of use, so the pool is given the exact length and
     has to hold its own copy. */
  const char* q = pbstringpool_add(r->pool, buf, total);
  if (buf != small) pbmem_free(buf);
  return q;
}

/* Fills everything in f but the name. The callers set that, because plain fields use a bare name
   while extensions use a qualified one. */
static void read_field(reg_file* r, pbrmessage* fd, pbfield* f) {
  f->id = (int32_t)pbread_int(fd, "number", 0, NULL);
  f->type = (int)pbread_int(fd, "type", 0, NULL);
  /* Descriptor labels count from 1 and the internal ones from 0, so 3 (repeated) becomes 2.
     Anything outside 1 to 3 is stored as 0. */
  int label = (int)pbread_int(fd, "label", 0, NULL) - 1;
  f->label = label < 0 || label > 2 ? 0 : label;
  pbrmessage* opts = pbread_message(fd, "options", 0);
  /* Packed replaces the label rather than adding a flag, so code that tests for repeated fields
     has to accept this label too. */
  if (opts && pbread_int(opts, "packed", 0, NULL)) f->label = PB_LABEL_PACKED;
  f->type_name = NULL;
  if (f->type == PB_TYPE_MESSAGE || f->type == PB_TYPE_ENUM) {
    int n;
    const char* tn = read_text(fd, "type_name", 0, &n);
    /* A leading dot marks a fully qualified name. Names built by qualified have none, so
       ".pkg.Msg" must become "pkg.Msg" to match. */
    if (n > 0 && tn[0] == '.') { ++tn; --n; }
    f->type_name = pbstringpool_add(r->pool, tn, (size_t)n);
  }
  memset(&f->defv, 0, sizeof f->defv);
  int dlen;
  const char* dtext = pool_text(r, fd, "default_value", 0, &dlen);
  /* Without a default text, numbers keep the zero from the memset, while strings and bytes get an
     empty buffer in place of a null one. */
  if (dlen == 0) {
    if (f->type == PB_TYPE_STRING || f->type == PB_TYPE_BYTES) f->defv.s.buffer = "";
    return;
  }
  switch (f->type) {
    case PB_TYPE_DOUBLE: case PB_TYPE_FLOAT: f->defv.real = strtod(dtext, NULL); break;
    case PB_TYPE_INT64: case PB_TYPE_UINT64: case PB_TYPE_FIXED64: case PB_TYPE_SFIXED64: case PB_TYPE_SINT64: {
      uint64_t v = (uint64_t)strtoll(dtext, NULL, 10);
      /* The value is stored as two 32-bit halves, so -1 gives 0xffffffff in both. */
      f->defv.i.low = (uint32_t)v;
      f->defv.i.high = (uint32_t)(v >> 32);
      break;
    }
    case PB_TYPE_INT32: case PB_TYPE_FIXED32: case PB_TYPE_SFIXED32: case PB_TYPE_SINT32: {
      int32_t v = (int32_t)strtol(dtext, NULL, 10);
      f->defv.i.low = (uint32_t)v;
      /* Extends the sign into the upper half so that both halves together form the same number: -5
         gives low 0xfffffffb and high 0xffffffff. */
      f->defv.i.high = v < 0 ? 0xffffffffu : 0;
      break;
    }
    case PB_TYPE_UINT32: f->defv.i.low = (uint32_t)strtoul(dtext, NULL, 10); break;
    case PB_TYPE_BOOL: f->defv.i.low = strcmp(dtext, "true") == 0; break;
    /* An enum default is the name of a value, so it stays text here. dtext comes from the pool and
       can be stored without another copy. */
    case PB_TYPE_STRING: case PB_TYPE_ENUM: f->defv.s.buffer = dtext; f->defv.s.len = dlen; break;
    case PB_TYPE_BYTES: f->defv.s.buffer = ""; break;
    default: break;
  }
}

/* Adds the extensions declared inside owner, a file or a message, to the messages they extend. The
   prefix is the scope of the declaration, not the extended message. */
static void register_extensions(reg_file* r, pbrmessage* owner, const char* prefix, int plen) {
  int n = pbread_count(owner, "extension");
  /* Remembers the extended message of the current run, so that finishing happens once per run. For
     A, A, B, message A is finished on reaching B, and B after the loop. With A, B, A, message A is
     finished twice. */
  const char* last = NULL;
  for (int i = 0; i < n; ++i) {
    pbrmessage* ext = pbread_message(owner, "extension", i);
    if (!ext) continue;
    int nl;
    const char* name = read_text(ext, "name", 0, &nl);
    pbfield f;
    memset(&f, 0, sizeof f);
    f.name = qualified(r, prefix, plen, name, nl);
    read_field(r, ext, &f);
    int el;
    const char* extendee = read_text(ext, "extendee", 0, &el);
    if (el > 0 && extendee[0] == '.') { ++extendee; --el; }
    /* Pooled because last still needs this text in later iterations and strcmp needs a terminated
       string. */
    extendee = pbstringpool_add(r->pool, extendee, (size_t)el);
    if (last && strcmp(last, extendee) != 0) pbenv_finish_message(r->env, last);
    pbenv_add_field(r->env, extendee, &f, r->resolve);
    last = extendee;
  }
  if (last) pbenv_finish_message(r->env, last);
}

static void register_enum(reg_file* r, pbrmessage* ed, const char* prefix, int plen) {
  int nl;
  const char* name = read_text(ed, "name", 0, &nl);
  int n = pbread_count(ed, "value");
  pbnamemap_pair* pairs = (pbnamemap_pair*)pbmem_alloc(sizeof(pbnamemap_pair) * (size_t)(n ? n : 1));
  /* Counts the values actually read. Unreadable ones are skipped without leaving a gap, and k
     rather than n is the length passed on. */
  int k = 0;
  for (int i = 0; i < n; ++i) {
    pbrmessage* v = pbread_message(ed, "value", i);
    if (!v) continue;
    pairs[k].name = pool_text(r, v, "name", 0, NULL);
    pairs[k].id = (int32_t)pbread_int(v, "number", 0, NULL);
    ++k;
  }
  pbenv_add_enum(r->env, qualified(r, prefix, plen, name, nl), pairs, k);
  pbmem_free(pairs);
}

/* Adds the message's own fields first, then its extensions and enums, and recurses into nested
   types with its full name as the prefix: "Inner" inside "pkg.Outer" becomes "pkg.Outer.Inner". At
   the depth limit the message itself is still registered and only its children are left out. */
static void register_message(reg_file* r, pbrmessage* md, const char* prefix, int plen, int depth) {
  int nl;
  const char* name = read_text(md, "name", 0, &nl);
  const char* full = qualified(r, prefix, plen, name, nl);
  int flen = (int)strlen(full);
  int n = pbread_count(md, "field");
  for (int i = 0; i < n; ++i) {
    pbrmessage* fd = pbread_message(md, "field", i);
    if (!fd) continue;
    pbfield f;
    memset(&f, 0, sizeof f);
    f.name = pool_text(r, fd, "name", 0, NULL);
    read_field(r, fd, &f);
    pbenv_add_field(r->env, full, &f, r->resolve);
  }
  /* Also runs for a message without fields, and comes before the extensions, which may add fields
     to this or another message and finish it again. */
  pbenv_finish_message(r->env, full);
  register_extensions(r, md, full, flen);
  n = pbread_count(md, "enum_type");
  for (int i = 0; i < n; ++i) {
    pbrmessage* ed = pbread_message(md, "enum_type", i);
    if (ed) register_enum(r, ed, full, flen);
  }
  if (depth >= PB_MAX_DEPTH) return; /* the reader refuses deeper nesting anyway */
  n = pbread_count(md, "nested_type");
  for (int i = 0; i < n; ++i) {
    pbrmessage* nd = pbread_message(md, "nested_type", i);
    if (nd) register_message(r, nd, full, flen, depth + 1);
  }
}

static void register_file(pbenv* env, pbrmessage* file) {
  reg_file r;
  r.env = env;
  r.pool = pbstringpool_create();
  pbarray resolve;
  pbarray_init(&resolve);
  r.resolve = &resolve;
  const char* fname = pool_text(&r, file, "name", 0, NULL);
  /* From here env->files holds the pool, and later files that depend on this name count as ready. */
  pbstrmap_insert(env->files, fname, r.pool);
  int plen;
  const char* package = read_text(file, "package", 0, &plen);
  package = pbstringpool_add(r.pool, package, (size_t)plen);
  int n = pbread_count(file, "enum_type");
  for (int i = 0; i < n; ++i) {
    pbrmessage* ed = pbread_message(file, "enum_type", i);
    if (ed) register_enum(&r, ed, package, plen);
  }
  n = pbread_count(file, "message_type");
  for (int i = 0; i < n; ++i) {
    pbrmessage* md = pbread_message(file, "message_type", i);
    if (md) register_message(&r, md, package, plen, 0);
  }
  register_extensions(&r, file, package, plen);
  /* Waits until all enums, messages and extensions of the file are in, since a field may refer to
     a type declared further down. Types from other files are there already, because register_pass
     checks the dependencies first. */
  pbenv_resolve_fields(env, &resolve);
  pbarray_release(&resolve);
}

/* One pass: registers every file whose dependencies are present; returns how many still wait. */
static int register_pass(pbenv* env, pbrmessage** files, char* done, int n) {
  int waiting = 0;
  for (int i = 0; i < n; ++i) {
    if (done[i]) continue;
    int len;
    const char* name = read_text(files[i], "name", 0, &len);
    char small[256];
    /* strmap_has needs a terminated string. A name of 255 bytes still fits the stack buffer with
       its zero; one of 256 goes to the heap. */
    char* key = (size_t)len < sizeof small ? small : (char*)pbmem_alloc((size_t)len + 1);
    memcpy(key, name, (size_t)len);
    key[len] = '\0';
    int known = strmap_has(env->files, key);
    if (key != small) pbmem_free(key);
    /* The name may come from an earlier set, the built-in description or an earlier file in this
       set. The first registration stays, and the repeat counts as done, not as waiting. */
    if (known) {
      done[i] = 1;
      continue;
    }
    int ready = 1;
    int nd = pbread_count(files[i], "dependency");
    for (int d = 0; d < nd && ready; ++d) {
      int dl;
      const char* dep = read_text(files[i], "dependency", d, &dl);
      char dsmall[256];
      char* dk = (size_t)dl < sizeof dsmall ? dsmall : (char*)pbmem_alloc((size_t)dl + 1);
      memcpy(dk, dep, (size_t)dl);
      dk[dl] = '\0';
      ready = strmap_has(env->files, dk);
      if (dk != dsmall) pbmem_free(dk);
    }
    if (!ready) {
      ++waiting;
      continue;
    }
    /* Takes effect at once, so a file later in this pass can already depend on this one. A file
       placed before its dependency has to wait for another pass. */
    register_file(env, files[i]);
    done[i] = 1;
  }
  return waiting;
}

/* Returns 0 on success, or 1 after setting an error text on env. Files registered before a
   dependency error stay registered. */
int pbenv_register_set(pbenv* env, pbslice bytes) {
  pbrmessage* set = pbread_open(env, "google.protobuf.FileDescriptorSet", bytes);
  if (!set) {
    pbenv_set_error(env, "register open google.protobuf.FileDescriptorSet fail");
    return 1;
  }
  int n = pbread_count(set, "file");
  if (n == 0) {
    pbread_close(set);
    pbenv_set_error(env, "register empty");
    return 1;
  }
  pbrmessage** files = (pbrmessage**)pbmem_alloc(sizeof(pbrmessage*) * (size_t)n);
  char* done = (char*)pbmem_alloc((size_t)n);
  memset(done, 0, (size_t)n);
  int result = 0;
  /* Opens every file before registering the first, so an unreadable entry fails the call while no
     file of the set has been added yet. */
  for (int i = 0; i < n; ++i) {
    files[i] = pbread_message(set, "file", i);
    if (!files[i]) {
      pbenv_set_error(env, "register open fail");
      result = 1;
      break;
    }
  }
  /* Each pass must lower this number, which guarantees an end. If a needs b, b needs c and they
     arrive as a, b, c, the passes leave 2, 1 and 0 waiting. If a and b need each other, 2 stay
     waiting out of 2, and that is the error. */
  int pending = n;
  while (result == 0) {
    int waiting = register_pass(env, files, done, n);
    if (waiting == 0) break;
    if (waiting == pending) {
      pbenv_set_error(env, "register dependency error");
      result = 1;
      break;
    }
    pending = waiting;
  }
  pbmem_free(done);
  pbmem_free(files);
  /* Comes last because the entries of files were obtained from set and are used by every pass. */
  pbread_close(set);
  return result;
}
