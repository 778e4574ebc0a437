// The GL state queries, defined in the test executable so that the engine's calls (linked into
// it) reach these first; each is counted and handed on to the library's own. No GL header is
// included here: these definitions stand in for its declarations.
#include "gl_query_counter.h"

#include <dlfcn.h>

namespace {
unsigned long g_queries = 0;

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace gl_queries {
unsigned long count() { return g_queries; }
void reset() { g_queries = 0; }
} // namespace gl_queries

extern "C" {

void glGetIntegerv(unsigned int name, int* values) {
    static auto real = next<void (*)(unsigned int, int*)>("glGetIntegerv");
    ++g_queries;
    real(name, values);
}

void glGetBooleanv(unsigned int name, unsigned char* values) {
    static auto real = next<void (*)(unsigned int, unsigned char*)>("glGetBooleanv");
    ++g_queries;
    real(name, values);
}

void glGetFloatv(unsigned int name, float* values) {
    static auto real = next<void (*)(unsigned int, float*)>("glGetFloatv");
    ++g_queries;
    real(name, values);
}

unsigned char glIsEnabled(unsigned int capability) {
    static auto real = next<unsigned char (*)(unsigned int)>("glIsEnabled");
    ++g_queries;
    return real(capability);
}

unsigned int glGetError() {
    static auto real = next<unsigned int (*)()>("glGetError");
    ++g_queries;
    return real();
}

void glGetTexParameteriv(unsigned int target, unsigned int name, int* values) {
    static auto real = next<void (*)(unsigned int, unsigned int, int*)>("glGetTexParameteriv");
    ++g_queries;
    real(target, name, values);
}

void glGetTexLevelParameteriv(unsigned int target, int level, unsigned int name, int* values) {
    static auto real = next<void (*)(unsigned int, int, unsigned int, int*)>("glGetTexLevelParameteriv");
    ++g_queries;
    real(target, level, name, values);
}

void glGetTexImage(unsigned int target, int level, unsigned int format, unsigned int type, void* pixels) {
    static auto real = next<void (*)(unsigned int, int, unsigned int, unsigned int, void*)>("glGetTexImage");
    ++g_queries;
    real(target, level, format, type, pixels);
}

} // extern "C"
