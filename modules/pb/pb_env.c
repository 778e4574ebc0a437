/* The environment: the registry of message types, fields and enums, its queries and destruction. */
#include "modules/pb/internal/pb_internal.h"

#include <string.h>

/* Keeps a registry of message types and enums by name, each message type holding its own fields.
   Descriptors arrive through pbenv_add_enum and pbenv_add_field, which queues message and enum
   fields in a list; pbenv_finish_message then builds a type's index by number, and
   pbenv_resolve_fields binds the queued fields once the types they name are registered. Queries
   read these maps and report a miss as NULL, 0 or -1. Names are kept as pointers, not copied, so
   their text must live as long as the registry. */
pbenv* pbenv_new_empty(void) {
  pbenv* env = (pbenv*)pbmem_alloc(sizeof(pbenv));
  env->files = pbstrmap_create(1, NULL);
  env->enums = pbstrmap_create(1, NULL);
  env->messages = pbstrmap_create(1, NULL);
  env->error = "";
  return env;
}

/* Only the pointer is kept, so the text must stay alive until it has been read; the string
   literals passed by the pattern code do. */
void pbenv_set_error(pbenv* env, const char* text) { env->error = text; }

/* Reading clears the error, so a second call in a row returns an empty string. */
const char* pbenv_error_text(pbenv* env) {
  const char* e = env->error;
  env->error = "";
  return e;
}

pbmessage_type* pbenv_find_message(pbenv* env, const char* name) {
  return (pbmessage_type*)pbstrmap_find(env->messages, name);
}

/* A type can be created here before its own definition is seen, when a field is attached to it
   first. by_number stays NULL until pbenv_finish_message runs, and until then a lookup by number
   finds nothing. */
pbmessage_type* pbenv_message_or_create(pbenv* env, const char* name) {
  pbmessage_type* t = pbenv_find_message(env, name);
  if (t) return t;
  t = (pbmessage_type*)pbmem_alloc(sizeof(pbmessage_type));
  t->name = name;
  t->by_number = NULL;
  t->by_name = pbstrmap_create(1, NULL);
  t->default_message = NULL;
  t->env = env;
  pbstrmap_insert(env->messages, name, t);
  return t;
}

void pbenv_add_enum(pbenv* env, const char* name, const pbnamemap_pair* pairs, int n) {
  if (pbstrmap_find(env->enums, name)) return; /* the first definition stays */
  pbenum* e = (pbenum*)pbmem_alloc(sizeof(pbenum));
  memset(e, 0, sizeof *e);
  e->name = name;
  pbintmap_pair* ip = (pbintmap_pair*)pbmem_alloc(sizeof(pbintmap_pair) * (size_t)(n ? n : 1));
  int k = 0;
  for (int i = 0; i < n; ++i) {
    /* Two names of one number (allow_alias) keep the first name. */
    int dup = 0;
    for (int j = 0; j < k; ++j)
      if (ip[j].id == pairs[i].id) dup = 1;
    if (dup) continue;
    ip[k].id = pairs[i].id;
    ip[k].pointer = (void*)pairs[i].name;
    ++k;
  }
  e->by_number = pbintmap_create(ip, k);
  pbmem_free(ip);
  /* The name map takes every pair, while the number map took only the first name of each number:
     with A = 1 and B = 1 both names give 1, but number 1 gives A. */
  e->by_name = pbnamemap_create(pairs, n);
  /* The first declared value is the enum's default; without values the memset above leaves number
     0 and a NULL name. */
  if (n > 0) {
    e->defv.e.id = pairs[0].id;
    e->defv.e.name = pairs[0].name;
  }
  pbstrmap_insert(env->enums, name, e);
}

pbfield* pbenv_add_field(pbenv* env, const char* message, const pbfield* f, pbarray* to_resolve) {
  pbmessage_type* t = pbenv_message_or_create(env, message);
  pbfield* nf = (pbfield*)pbmem_alloc(sizeof(pbfield));
  *nf = *f;
  nf->ref.any = NULL;
  nf->hash = pbhash_string(nf->name);
  /* The insert does not replace, so a repeated field name keeps both entries. The index by number
     is not updated here; that is left to pbenv_finish_message. */
  pbstrmap_insert(t->by_name, nf->name, nf);
  if ((nf->type == PB_TYPE_MESSAGE || nf->type == PB_TYPE_ENUM) && to_resolve) {
    pbvalue v;
    memset(&v, 0, sizeof v);
    v.p = nf;
    pbarray_push(to_resolve, &v);
  }
  return nf;
}

void pbenv_finish_message(pbenv* env, const char* message) {
  pbmessage_type* t = pbenv_find_message(env, message);
  if (!t) {
    pbenv_message_or_create(env, message);
    return;
  }
  /* The old index goes first, so the function can run again after more fields were added. The
     fields themselves belong to by_name and survive this. */
  pbintmap_destroy(t->by_number);
  int n = pbstrmap_count(t->by_name);
  pbintmap_pair* pairs = (pbintmap_pair*)pbmem_alloc(sizeof(pbintmap_pair) * (size_t)(n ? n : 1));
  int k = 0;
  /* Slot order, walked by index: names may repeat, which pbstrmap_next cannot step over. */
  for (int s = 0; s < t->by_name->capacity; ++s) {
    pbfield* f = (pbfield*)t->by_name->slots[s].value;
    if (!t->by_name->slots[s].key || !f) continue;
    /* A number given twice (a redefinition) keeps the first field for decoding. */
    int dup = 0;
    for (int j = 0; j < k; ++j)
      if (pairs[j].id == f->id) dup = 1;
    if (dup) continue;
    pairs[k].id = f->id;
    pairs[k].pointer = f;
    ++k;
  }
  t->by_number = pbintmap_create(pairs, k);
  pbmem_free(pairs);
}

void pbenv_resolve_fields(pbenv* env, pbarray* list) {
  for (int i = 0; i < pbarray_count(list); ++i) {
    pbfield* f = (pbfield*)pbarray_at(list, i)->p;
    if (f->type == PB_TYPE_MESSAGE) {
      f->ref.message = f->type_name ? pbenv_find_message(env, f->type_name) : NULL;
    } else if (f->type == PB_TYPE_ENUM) {
      pbenum* e = f->type_name ? (pbenum*)pbstrmap_find(env->enums, f->type_name) : NULL;
      /* For an enum field defv still holds the default as text, so it is read before the memset
         below clears it. A field should pass here once, since afterwards defv holds a number and a
         name. */
      const char* text = f->defv.s.buffer;
      int len = f->defv.s.len;
      f->ref.en = e;
      memset(&f->defv, 0, sizeof f->defv);
      if (!e) continue; /* no type: the default stays a zero number without a name */
      int32_t id;
      if (text && len > 0 && pbnamemap_find(e->by_name, text, &id) == 0) {
        f->defv.e.id = id;
        f->defv.e.name = (const char*)pbintmap_find(e->by_number, id);
      } else {
        f->defv = e->defv;
      }
    }
  }
}

int pbfield_value_kind(const pbfield* f, const char** type_name) {
  static const int kinds[19] = {0, 2, 2, 10, 11, 1, 7, 8, 3, 5, 0, 6, 9, 11, 4, 8, 7, 1, 10};
  static const char* const texts[12] = {"invalid", "integer", "real", "boolean", "enum", "string",
                                        "message", "fixed64", "fixed32", "bytes", "int64", "uint"};
  if (!f || f->type < 1 || f->type > 18) {
    if (type_name) *type_name = texts[0];
    return 0;
  }
  int k = kinds[f->type];
  if (type_name) {
    if (f->type == PB_TYPE_MESSAGE || f->type == PB_TYPE_ENUM)
      *type_name = f->type_name ? f->type_name : "";
    else
      *type_name = texts[k];
  }
  /* Kind 0 means invalid and has to stay 0, so it gets no repeated offset. */
  if (k != 0 && (f->label == PB_LABEL_REPEATED || f->label == PB_LABEL_PACKED)) k += PB_KIND_REPEATED;
  return k;
}

const pbfield* pbmessage_field_by_name(const pbmessage_type* t, const char* name) {
  return (const pbfield*)pbstrmap_find(t->by_name, name);
}

const pbfield* pbmessage_field_by_number(const pbmessage_type* t, int id) {
  return (const pbfield*)pbintmap_find(t->by_number, id);
}

/* Returns 0 for an unknown type or field and -1 when the type exists but no field was asked for.
   type_name is written only when the field was found. */
int pbenv_query_type(pbenv* env, const char* type, const char* field, const char** type_name) {
  pbmessage_type* t = pbenv_find_message(env, type);
  if (!t) return 0;
  if (!field) return -1;
  const pbfield* f = pbmessage_field_by_name(t, field);
  if (!f) return 0;
  const char* tn = NULL;
  int k = pbfield_value_kind(f, &tn);
  if (type_name) *type_name = (f->type == PB_TYPE_MESSAGE || f->type == PB_TYPE_ENUM) ? tn : NULL;
  return k;
}

int pbenv_enum_value(pbenv* env, const char* enum_name, const char* value_name) {
  pbenum* e = (pbenum*)pbstrmap_find(env->enums, enum_name);
  int32_t id;
  if (!e || pbnamemap_find(e->by_name, value_name, &id) != 0) return -1;
  return id;
}

int pbenv_field_default(pbmessage_type* t, const char* field, pbvalue* out) {
  const pbfield* f = t ? pbmessage_field_by_name(t, field) : NULL;
  if (!f) {
    memset(out, 0, sizeof *out);
    return -1;
  }
  *out = f->defv;
  return f->type;
}

static void destroy_enum(void* v) {
  pbenum* e = (pbenum*)v;
  pbintmap_destroy(e->by_number);
  pbnamemap_destroy(e->by_name);
  pbmem_free(e);
}

static void destroy_message(void* v) {
  pbmessage_type* t = (pbmessage_type*)v;
  pbintmap_destroy(t->by_number);
  pbmem_free(t->default_message);
  /* by_name owns the fields. by_number holds the same pointers, so only its table is freed above
     and each field is freed once. */
  pbstrmap_each(t->by_name, pbmem_free);
  pbstrmap_destroy(t->by_name);
  pbmem_free(t);
}

static void destroy_pool(void* v) { pbstringpool_destroy((pbstringpool*)v); }

void pbenv_destroy(pbenv* env) {
  if (!env) return;
  pbstrmap_each(env->enums, destroy_enum);
  pbstrmap_destroy(env->enums);
  pbstrmap_each(env->messages, destroy_message);
  pbstrmap_destroy(env->messages);
  pbstrmap_each(env->files, destroy_pool);
  pbstrmap_destroy(env->files);
  pbmem_free(env);
}
