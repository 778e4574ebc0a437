// Counts the GL draw calls and the vertices (indices for indexed draws) a program submits,
// without touching the program: loaded with LD_PRELOAD, it stands in for the draw entry
// points, both the ones linked directly and the ones looked up through the GLX and EGL
// address queries. A script reads the running totals through LuaJIT's FFI
// (`scene_gl_counters`); the difference between two frames is that frame's work.
#include <GL/gl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

// Each counting wrapper adds to these two process-wide totals and then forwards to the driver
// through its own s_ slot. glDrawArrays and glDrawElements are exported, so directly linked calls
// land in them and they look up the real function themselves. The other wrappers are static and
// reached by address: a program asks a GLX or EGL query, standIn stores the driver's pointer in
// the slot and returns the wrapper. The slots are therefore the state shared between the lookup
// half and the drawing half.
std::atomic<uint64_t> g_draws{0}, g_vertices{0};

// Relaxed order is enough because nothing else is published through the totals. The two additions
// are separate, so a reader on another thread may see a draw before its vertices.
void count(uint64_t vertices) {
    g_draws.fetch_add(1, std::memory_order_relaxed);
    g_vertices.fetch_add(vertices, std::memory_order_relaxed);
}

using AddressQuery = void* (*)(const char*);

// The real entry point: the next definition in the link order, else the GLX / EGL query.
void* realAddress(const char* name) {
    // RTLD_NEXT skips this library. A plain lookup would find the exported wrapper here, which
    // would then call itself without end.
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    // The queries are also fetched with RTLD_NEXT, so the driver's own versions answer and not the
    // ones exported below.
    for (const char* query : {"glXGetProcAddressARB", "eglGetProcAddress"})
        if (auto find = reinterpret_cast<AddressQuery>(dlsym(RTLD_NEXT, query)))
            if (void* found = find(name)) return found;
    return nullptr;
}

// Looks the function up on first use and keeps it in the caller's slot, whose type also sets the
// cast. A failed lookup leaves the slot null, so the next call tries again.
template <typename F>
F real(const char* name, F& slot) {
    if (!slot) slot = reinterpret_cast<F>(realAddress(name));
    return slot;
}

using DrawArrays = void (*)(GLenum, GLint, GLsizei);
using DrawElements = void (*)(GLenum, GLsizei, GLenum, const void*);
using DrawRangeElements = void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
using DrawArraysInstanced = void (*)(GLenum, GLint, GLsizei, GLsizei);
using DrawElementsInstanced = void (*)(GLenum, GLsizei, GLenum, const void*, GLsizei);
using DrawElementsBaseVertex = void (*)(GLenum, GLsizei, GLenum, const void*, GLint);
using DrawRangeElementsBaseVertex = void (*)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*, GLint);
using MultiDrawArrays = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
using MultiDrawElements = void (*)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei);

// Null until real() or standIn() fills them; a wrapper that finds its slot null counts the draw
// but forwards nothing.
DrawArrays s_drawArrays;
DrawElements s_drawElements;
DrawRangeElements s_drawRangeElements;
DrawArraysInstanced s_drawArraysInstanced;
DrawElementsInstanced s_drawElementsInstanced;
DrawElementsBaseVertex s_drawElementsBaseVertex;
DrawRangeElementsBaseVertex s_drawRangeElementsBaseVertex;
MultiDrawArrays s_multiDrawArrays;
MultiDrawElements s_multiDrawElements;

// GL rejects negative counts. Cast directly, -1 would add 2^64 - 1 to the total; here it adds 0.
uint64_t positive(GLsizei n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

}  // namespace

extern "C" {

// Either pointer may be null when the caller wants one total only.
__attribute__((visibility("default"))) void scene_gl_counters(uint64_t* draws, uint64_t* vertices) {
    if (draws) *draws = g_draws.load(std::memory_order_relaxed);
    if (vertices) *vertices = g_vertices.load(std::memory_order_relaxed);
}

__attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei n) {
    count(positive(n));
    if (auto f = real("glDrawArrays", s_drawArrays)) f(mode, first, n);
}

__attribute__((visibility("default"))) void glDrawElements(GLenum mode, GLsizei n, GLenum type, const void* at) {
    count(positive(n));
    if (auto f = real("glDrawElements", s_drawElements)) f(mode, n, type, at);
}

// Does no lookup of its own: standIn has filled the slot before a program can hold this address.
static void drawRangeElements(GLenum mode, GLuint lo, GLuint hi, GLsizei n, GLenum type, const void* at) {
    count(positive(n));
    if (s_drawRangeElements) s_drawRangeElements(mode, lo, hi, n, type, at);
}

static void drawArraysInstanced(GLenum mode, GLint first, GLsizei n, GLsizei instances) {
    // One draw, with the vertices of all its instances: 6 vertices in 100 instances add 600. Both
    // factors are widened to 64 bits first, so the product cannot overflow.
    count(positive(n) * positive(instances));
    if (s_drawArraysInstanced) s_drawArraysInstanced(mode, first, n, instances);
}

static void drawElementsInstanced(GLenum mode, GLsizei n, GLenum type, const void* at, GLsizei instances) {
    count(positive(n) * positive(instances));
    if (s_drawElementsInstanced) s_drawElementsInstanced(mode, n, type, at, instances);
}

static void drawElementsBaseVertex(GLenum mode, GLsizei n, GLenum type, const void* at, GLint base) {
    count(positive(n));
    if (s_drawElementsBaseVertex) s_drawElementsBaseVertex(mode, n, type, at, base);
}

static void drawRangeElementsBaseVertex(GLenum mode, GLuint lo, GLuint hi, GLsizei n, GLenum type, const void* at,
                                        GLint base) {
    count(positive(n));
    if (s_drawRangeElementsBaseVertex) s_drawRangeElementsBaseVertex(mode, lo, hi, n, type, at, base);
}

static void multiDrawArrays(GLenum mode, const GLint* first, const GLsizei* n, GLsizei draws) {
    // Each sub-draw counts as a draw: counts of 3 and 6 add 2 draws and 9 vertices. A zero or
    // negative `draws` adds nothing.
    for (GLsizei i = 0; i < draws; ++i) count(positive(n[i]));
    if (s_multiDrawArrays) s_multiDrawArrays(mode, first, n, draws);
}

static void multiDrawElements(GLenum mode, const GLsizei* n, GLenum type, const void* const* at, GLsizei draws) {
    for (GLsizei i = 0; i < draws; ++i) count(positive(n[i]));
    if (s_multiDrawElements) s_multiDrawElements(mode, n, type, at, draws);
}

}  // extern "C"

namespace {

// Hands out the counting stand-in for a draw entry point, keeping the real one beside it.
void* standIn(const char* name, void* realOne) {
    // A null answer stays null, so a program testing for a missing function still sees it as
    // missing.
    if (!name || !realOne) return realOne;
    struct Entry {
        const char* name;
        void** slot;
        void* wrapper;
    };
    const Entry entries[] = {
        {"glDrawArrays", reinterpret_cast<void**>(&s_drawArrays), reinterpret_cast<void*>(&glDrawArrays)},
        {"glDrawElements", reinterpret_cast<void**>(&s_drawElements), reinterpret_cast<void*>(&glDrawElements)},
        {"glDrawRangeElements", reinterpret_cast<void**>(&s_drawRangeElements),
         reinterpret_cast<void*>(&drawRangeElements)},
        {"glDrawArraysInstanced", reinterpret_cast<void**>(&s_drawArraysInstanced),
         reinterpret_cast<void*>(&drawArraysInstanced)},
        {"glDrawElementsInstanced", reinterpret_cast<void**>(&s_drawElementsInstanced),
         reinterpret_cast<void*>(&drawElementsInstanced)},
        {"glDrawElementsBaseVertex", reinterpret_cast<void**>(&s_drawElementsBaseVertex),
         reinterpret_cast<void*>(&drawElementsBaseVertex)},
        {"glDrawRangeElementsBaseVertex", reinterpret_cast<void**>(&s_drawRangeElementsBaseVertex),
         reinterpret_cast<void*>(&drawRangeElementsBaseVertex)},
        {"glMultiDrawArrays", reinterpret_cast<void**>(&s_multiDrawArrays), reinterpret_cast<void*>(&multiDrawArrays)},
        {"glMultiDrawElements", reinterpret_cast<void**>(&s_multiDrawElements),
         reinterpret_cast<void*>(&multiDrawElements)},
    };
    for (const Entry& e : entries) {
        // Names must match exactly; any other, suffixed variants included, gets the real address
        // back uncounted.
        if (std::strcmp(name, e.name) != 0) continue;
        // The query may itself have found the exported wrapper. Storing that in the slot would
        // make the wrapper call itself.
        if (realOne == e.wrapper) return realOne;
        *e.slot = realOne;
        return e.wrapper;
    }
    return realOne;
}

// One slot for each query, so each exported query forwards to the driver function of its own name.
AddressQuery s_glx, s_glxArb, s_egl;

}  // namespace

extern "C" {

using GLXProc = void (*)();

// With no real query to ask, the answer is null, which standIn passes through.
__attribute__((visibility("default"))) GLXProc glXGetProcAddressARB(const GLubyte* name) {
    auto find = real("glXGetProcAddressARB", s_glxArb);
    const char* text = reinterpret_cast<const char*>(name);
    return reinterpret_cast<GLXProc>(standIn(text, find ? find(text) : nullptr));
}

__attribute__((visibility("default"))) GLXProc glXGetProcAddress(const GLubyte* name) {
    auto find = real("glXGetProcAddress", s_glx);
    const char* text = reinterpret_cast<const char*>(name);
    return reinterpret_cast<GLXProc>(standIn(text, find ? find(text) : nullptr));
}

__attribute__((visibility("default"))) GLXProc eglGetProcAddress(const char* name) {
    auto find = real("eglGetProcAddress", s_egl);
    return reinterpret_cast<GLXProc>(standIn(name, find ? find(name) : nullptr));
}

}  // extern "C"
