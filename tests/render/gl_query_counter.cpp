// The GL state queries, defined in the test executable so that the engine's calls (linked into
// it) reach these first; each is counted and handed on to the library's own. No GL header is
// included here: these definitions stand in for its declarations.
#include "gl_query_counter.h"

#include <dlfcn.h>
#include <cstring>

namespace {
// Shared by the query wrappers below, each of which adds one before handing its call on, so a test
// calls reset(), draws, then reads count(). It is a plain integer: the GL calls and the reading
// belong on one thread.
unsigned long g_queries = 0;

template <class F>
F next(const char* name) {
    // RTLD_NEXT searches only the objects loaded after this one. A default lookup would find the
    // wrapper of the same name here, which would then call itself without end. The name must exist
    // in a later library, as callers use the result directly.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace gl_queries {
unsigned long count() { return g_queries; }
void reset() { g_queries = 0; }
} // namespace gl_queries

namespace {
bool g_recording = false;
std::vector<gl_draws::Draw> g_draws;

using DrawRange = void (*)(unsigned int, unsigned int, unsigned int, int, unsigned int, const void*);
using DrawRangeBase = void (*)(unsigned int, unsigned int, unsigned int, int, unsigned int, const void*, int);
using Proc = void (*)();
using GetProc = Proc (*)(const unsigned char*);
// Both pointers stay null until the loader asks for their names in glXGetProcAddressARB, which
// fills each one before giving out the wrapper that calls through it.
DrawRange g_drawRange = nullptr;
DrawRangeBase g_drawRangeBase = nullptr;

// withBase tells a base-vertex draw whose base is 0 from a draw made without one. The primitive
// mode is not kept.
void note(unsigned int start, unsigned int end, int count, unsigned int type, const void* indices, int base, bool withBase) {
    if (g_recording)
        g_draws.push_back({start, end, count, type, reinterpret_cast<unsigned long>(indices), base, withBase});
}
void drawRange(unsigned int mode, unsigned int start, unsigned int end, int count, unsigned int type, const void* indices) {
    note(start, end, count, type, indices, 0, false);
    g_drawRange(mode, start, end, count, type, indices);
}
void drawRangeBase(unsigned int mode, unsigned int start, unsigned int end, int count, unsigned int type,
                   const void* indices, int base) {
    note(start, end, count, type, indices, base, true);
    g_drawRangeBase(mode, start, end, count, type, indices, base);
}
} // namespace

namespace gl_draws {
void record(bool on) {
    g_recording = on;
    // Cleared when switching off as well as on, so read recorded() before calling record(false).
    g_draws.clear();
}
// This is the live list, not a copy: the next record() empties it, and further recorded draws may
// move its elements.
const std::vector<Draw>& recorded() { return g_draws; }
} // namespace gl_draws

extern "C" {

void glGetIntegerv(unsigned int name, int* values) {
    // Looked up once, on the first call, then kept for later ones.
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

// The entry points GL's loader asks for: the indexed draws come here first.
Proc glXGetProcAddressARB(const unsigned char* name) {
    static auto real = next<GetProc>("glXGetProcAddressARB");
    const Proc proc = real(name);
    // A null answer goes back as it is. Giving out a wrapper instead would make the loader believe
    // in a function that has nothing behind it.
    if (!proc) return proc;
    const char* n = reinterpret_cast<const char*>(name);
    // The whole name is compared because this one is also the beginning of
    // glDrawRangeElementsBaseVertex.
    if (std::strcmp(n, "glDrawRangeElements") == 0) {
        g_drawRange = reinterpret_cast<DrawRange>(proc);
        return reinterpret_cast<Proc>(&drawRange);
    }
    if (std::strcmp(n, "glDrawRangeElementsBaseVertex") == 0) {
        g_drawRangeBase = reinterpret_cast<DrawRangeBase>(proc);
        return reinterpret_cast<Proc>(&drawRangeBase);
    }
    // Other names get the library's own pointer, so a draw through glDrawElements, for example, is
    // not recorded.
    return proc;
}

} // extern "C"
