// Quads drawn in calls that llvmpipe sets up as rectangles.
//
// llvmpipe's draw module tests every vertex against the view volume before it hands a call's
// triangles to the rasteriser: -w <= x, y, z <= w in clip space, the exact view, whatever
// guard band the rasteriser has. One vertex outside sends the whole call (as much of it as its
// draw module takes at once) through its clipping pipeline, triangle by triangle, and none of its
// quads is set up as one rectangle. So quads that stick out of the view (sprites across the
// window's edge, the edge rows and columns of a scrolled tile map) go in calls of their own,
// and the quads around them keep the rectangle path. Order is kept: calls follow the quads.
//
// QuadClipTest says which quads the draw module would clip, from the matrix that takes their
// vertices to clip space; drawQuadCalls cuts a run of quads into calls around them.
#pragma once
#include "engine/base/Types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cc {

// The most quads one call draws on llvmpipe (510 indices). Its draw module hands a triangle
// list of more than 1,023 indices to the rasteriser in pieces of 1,023, which cut quads in two,
// and only a whole quad's two triangles are set up and binned as one rectangle (where the
// framebuffer allows it), about half the work and memory. It takes a call whole when its
// indices are 16-bit, start at index 0 of their buffer (the call's first vertex given as base
// vertex) and end before the buffer's end: a pattern for such calls holds one quad more.
constexpr size_t kQuadsPerPiece = 85;

// The two triangles of each of `quads` quads whose corners (bl, tl, br, tr) start at vertex
// `first`: (bl, br, tl) and (tr, tl, br), counter-clockwise on the screen as GL's y goes up,
// so that a quad faces the viewer (GL's default front face). llvmpipe also sets up such
// triangles with less work than the other winding (about 30 instructions a triangle).
template <class Index>
void writeQuadIndices(Index* idx, size_t first, size_t quads) {
    for (size_t q = 0; q < quads; ++q) {
        const Index v = static_cast<Index>(first + q * 4);
        idx[0] = v; idx[1] = static_cast<Index>(v + 2); idx[2] = static_cast<Index>(v + 1);
        idx[3] = static_cast<Index>(v + 3); idx[4] = static_cast<Index>(v + 1); idx[5] = static_cast<Index>(v + 2);
        idx += 6;
    }
}


namespace quadcalls_detail {
template <class V, class = void>
struct HasZ : std::false_type {};
template <class V>
struct HasZ<V, std::void_t<decltype(std::declval<V>().z)>> : std::true_type {};
} // namespace quadcalls_detail

class QuadClipTest {
public:
    // `m` takes a vertex's (x, y, z, 1) to clip space.
    explicit QuadClipTest(const Mat4& m) : _m(m) {
        const float* a = m.m;
        // A matrix that keeps the plane z = 0 facing the view unrotated (a 2D camera's): x and y
        // each go by a scale and an offset, w and z are the same for every vertex of the plane.
        _flatPlane = a[1] == 0 && a[4] == 0 && a[2] == 0 && a[6] == 0 && a[3] == 0 && a[7] == 0 && a[15] > 0;
        // There, a z outside the view clips every vertex: no cut would win anything.
        _planeInside = !(0 > a[14] + a[15]) && !(a[14] > a[15]);
    }

    // Whether the draw module would clip the quad of these four corners (x, y and, where the
    // vertex has one, z). A quad judged inside that is not costs its call the rectangle path
    // only (the driver clips anyway); the tests are the draw module's own comparisons.
    template <class V>
    bool clipped(const V* v) const {
        if constexpr (!quadcalls_detail::HasZ<V>::value) {
            if (_flatPlane) return clippedInPlane(v);
        }
        for (int i = 0; i < 4; ++i)
            if (cornerClipped(v[i])) return true;
        return false;
    }

    // Whether cutting can keep anything out of the clipping pipeline: false when every vertex
    // of the plane z = 0 lies outside the view's depth (vertices of that plane only).
    bool worthCutting() const { return !_flatPlane || _planeInside; }

private:
    template <class V>
    bool clippedInPlane(const V* v) const {
        // x and y go through one scale and offset each, so the extremes of the four corners
        // decide (rounding keeps the order).
        const float* a = _m.m;
        const float x0 = std::min(std::min(v[0].x, v[1].x), std::min(v[2].x, v[3].x));
        const float x1 = std::max(std::max(v[0].x, v[1].x), std::max(v[2].x, v[3].x));
        const float y0 = std::min(std::min(v[0].y, v[1].y), std::min(v[2].y, v[3].y));
        const float y1 = std::max(std::max(v[0].y, v[1].y), std::max(v[2].y, v[3].y));
        const float w = a[15];
        float cx0 = a[0] * x0 + a[12], cx1 = a[0] * x1 + a[12];
        float cy0 = a[5] * y0 + a[13], cy1 = a[5] * y1 + a[13];
        if (a[0] < 0) std::swap(cx0, cx1);
        if (a[5] < 0) std::swap(cy0, cy1);
        return cx1 > w || 0 > cx0 + w || cy1 > w || 0 > cy0 + w || !_planeInside;
    }

    template <class V>
    bool cornerClipped(const V& v) const {
        const float* a = _m.m;
        float z = 0;
        if constexpr (quadcalls_detail::HasZ<V>::value) z = v.z;
        const float x = v.x, y = v.y;
        const float cx = a[0] * x + a[4] * y + a[8] * z + a[12];
        const float cy = a[1] * x + a[5] * y + a[9] * z + a[13];
        const float cz = a[2] * x + a[6] * y + a[10] * z + a[14];
        const float cw = a[3] * x + a[7] * y + a[11] * z + a[15];
        return cx > cw || 0 > cx + cw || cy > cw || 0 > cy + cw || cz > cw || 0 > cz + cw;
    }

    Mat4 _m;
    bool _flatPlane = false, _planeInside = false;
};

// Inside quads fewer than this between two clipped ones (or between one and the end of the
// run) go in the clipped quads' call: a call of their own would cost the main thread more
// than their rectangles save.
constexpr size_t kQuadCallJoinGap = 6;

// Draws `count` quads in calls of at most `perCall`, by `draw(first, quads)` in order, so that
// the quads listed in `clipped` (ascending indices into the run, [clipped, clippedEnd)) share
// no call with the inside quads around them, but for gaps shorter than kQuadCallJoinGap.
// Returns the calls made.
template <class Draw>
size_t drawQuadCalls(size_t count, const uint32_t* clipped, const uint32_t* clippedEnd, size_t perCall, Draw&& draw) {
    size_t calls = 0;
    auto emit = [&](size_t first, size_t end) {
        for (size_t q = first; q < end; q += perCall) {
            draw(q, std::min(perCall, end - q));
            ++calls;
        }
    };
    size_t done = 0;
    while (clipped != clippedEnd && *clipped < count) {
        // A span of clipped quads with short gaps between them, widened to the run's ends
        // when those are near.
        size_t first = *clipped, last = *clipped++;
        while (clipped != clippedEnd && *clipped < count && *clipped - last <= kQuadCallJoinGap) last = *clipped++;
        if (first - done < kQuadCallJoinGap) first = done;
        size_t end = last + 1;
        const bool moreClipped = clipped != clippedEnd && *clipped < count;
        if (!moreClipped && count - end < kQuadCallJoinGap) end = count;
        emit(done, first);
        emit(first, end);
        done = end;
    }
    emit(done, count);
    return calls;
}

} // namespace cc
