// Image outlines: visible regions traced along their pixels' edges, simplified, pushed out to
// cover what the simplification cut off, and cut into triangles.
#include "engine/base/Log.h"
#include "engine/files/Image.h"
#include "engine/nodes/Sprites.h"
#include "engine/scene/Director.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace cc {

namespace {

// Outlining needs a byte per pixel of the rect; larger rects get their quad.
constexpr int64_t kMaxOutlinedPixels = 4096LL * 4096LL;
// All outlines together; a sprite's indices are 16-bit.
constexpr size_t kMaxOutlineVertices = 8192;
// One outline cut into triangles (ear clipping costs the square of this, or more).
constexpr size_t kMaxPolygonVertices = 1024;
// Regions and traced corners before anything is simplified (a noisy image has many).
constexpr size_t kMaxRegions = 4096;
// 1,048,576 corners. The sum is compared before a new region is started, so the last ring may go
// past the limit.
constexpr size_t kMaxTracedPoints = 1u << 20;

struct XY {
    double x, y;
};

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of o->a with y
// upwards. (0,0), (1,0), (0,1) gives 1.
double cross(const XY& o, const XY& a, const XY& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Shoelace formula: positive for a counter-clockwise ring with y upwards, negative for a clockwise
// one. The callers use the sign to turn rings round and the size to spot collapsed ones.
double signedArea(const std::vector<XY>& poly) {
    double area = 0;
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
        const XY& a = poly[i];
        const XY& b = poly[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    return area / 2;
}

// The pixels of the rect that are visible, one byte each, rows from the top.
class Mask {
public:
    // The rect must lie inside the image, as pixelRect() leaves it. A threshold of 0.05 becomes
    // floor(12.75) = 12, and the comparison is strict, so alpha 13 and up is visible. At 1 the cut
    // is 255 and nothing passes; an image without alpha is visible throughout.
    Mask(const Image& image, int x0, int y0, int w, int h, float threshold) : _w(w), _h(h) {
        _solid.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        const unsigned char* data = image.getData();
        const bool alpha = image.hasAlpha();
        const int cut = static_cast<int>(std::floor(std::clamp(threshold, 0.0f, 1.0f) * 255.0f));
        const size_t stride = static_cast<size_t>(image.getWidth()) * (alpha ? 4 : 3);
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = data + static_cast<size_t>(y0 + y) * stride;
            for (int x = 0; x < w; ++x) {
                const bool visible = !alpha || row[static_cast<size_t>(x0 + x) * 4 + 3] > cut;
                _solid[index(x, y)] = visible ? 1 : 0;
            }
        }
    }
    int width() const { return _w; }
    int height() const { return _h; }
    // Pixels outside the mask count as empty, which lets the tracer look past the border. seen()
    // has no such check, so it is asked only after solid() has said yes.
    bool solid(int x, int y) const { return x >= 0 && y >= 0 && x < _w && y < _h && (_solid[index(x, y)] & 1); }
    bool seen(int x, int y) const { return (_solid[index(x, y)] & 2) != 0; }

    // Marks the region (pixels joined by a side) of the pixel as seen.
    void markRegion(int x, int y) {
        // A stack of its own instead of recursion, since a region can hold millions of pixels.
        // Pixels are marked when pushed, not when popped, so none is pushed twice.
        std::vector<std::pair<int, int>> stack{{x, y}};
        _solid[index(x, y)] |= 2;
        while (!stack.empty()) {
            auto [px, py] = stack.back();
            stack.pop_back();
            const int next[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
            for (const auto& n : next) {
                if (solid(n[0], n[1]) && !seen(n[0], n[1])) {
                    _solid[index(n[0], n[1])] |= 2;
                    stack.emplace_back(n[0], n[1]);
                }
            }
        }
    }

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(_w) + static_cast<size_t>(x); }
    int _w, _h;
    std::vector<unsigned char> _solid;  // bit 0 visible, bit 1 region already outlined
};

enum class Step { None, Up, Down, Left, Right };

// Walks the edge of the region whose top-left pixel is (sx, sy), keeping it on the left
// (rows counted downwards), from pixel corner to pixel corner. Returns the corners where
// the walk turns, in pixel coordinates.
std::vector<XY> traceRegion(const Mask& mask, int sx, int sy) {
    std::vector<XY> corners;
    int x = sx, y = sy;
    Step previous = Step::Left;  // so that a diagonal neighbour up-left is not followed
    Step first = Step::None;
    // Four directions from each pixel corner, plus a little room: a walk longer than this is going
    // round without closing.
    const int64_t most = 4LL * (mask.width() + 1) * (mask.height() + 1) + 8;
    for (int64_t walked = 0; walked < most; ++walked) {
        // The four pixels around the corner as bits: 1 up-left, 2 up-right, 4 down-left, 8
        // down-right. A lone pixel at (0,0) gives 8, 2, 1 and 4 in turn, so the walk goes down,
        // right, up and left and returns four corners.
        const int state = (mask.solid(x - 1, y - 1) ? 1 : 0) | (mask.solid(x, y - 1) ? 2 : 0) |
                          (mask.solid(x - 1, y) ? 4 : 0) | (mask.solid(x, y) ? 8 : 0);
        Step step = Step::None;
        switch (state) {
        case 1: case 5: case 13: step = Step::Up; break;
        case 2: case 3: case 7: step = Step::Right; break;
        case 4: case 12: case 14: step = Step::Left; break;
        case 8: case 10: case 11: step = Step::Down; break;
        // Here and in case 9 two pixels touch only at this corner. The direction of arrival tells
        // which of them is being followed, and the turn stays with it, because markRegion() does
        // not join pixels diagonally.
        case 6: step = previous == Step::Up ? Step::Left : Step::Right; break;
        case 9: step = previous == Step::Right ? Step::Up : Step::Down; break;
        default: return {};  // not on an edge: cannot happen for a region's corner
        }
        if (first == Step::None) {
            first = step;
        } else if (x == sx && y == sy && step == first) {
            return corners;  // the start corner is the first one
        }
        // Only turns are kept, so a straight run of 100 pixels costs no more than its ends. The
        // start is among them: nothing above or left of the region's first pixel is visible, so
        // the first step is Down, which differs from the initial Left.
        if (step != previous) corners.push_back({static_cast<double>(x), static_cast<double>(y)});
        previous = step;
        switch (step) {
        case Step::Up: --y; break;
        case Step::Down: ++y; break;
        case Step::Left: --x; break;
        case Step::Right: ++x; break;
        case Step::None: break;
        }
    }
    return {};  // the walk did not close
}

double distanceToSegment(const XY& p, const XY& a, const XY& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    // Held to the segment's ends: from (13,4) to the segment (0,0)-(10,0), t drops from 1.3 to 1
    // and the distance is 5. A segment of no length gives the distance to its point.
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Ramer-Douglas-Peucker over a closed ring, without recursion.
std::vector<XY> simplifyRing(const std::vector<XY>& ring, double epsilon) {
    const size_t n = ring.size();
    if (n <= 3) return ring;
    // A ring has no ends to start from, so it is split at point 0 and at the point farthest from
    // it, and each half is simplified as an open line.
    size_t far = 0;
    double best = -1;
    for (size_t i = 1; i < n; ++i) {
        const double d = std::hypot(ring[i].x - ring[0].x, ring[i].y - ring[0].y);
        if (d > best) {
            best = d;
            far = i;
        }
    }
    std::vector<char> keep(n, 0);
    keep[0] = keep[far] = 1;
    // Spans as (from, to) indices along the ring; `to` may be n, meaning point 0.
    std::vector<std::pair<size_t, size_t>> spans{{0, far}, {far, n}};
    while (!spans.empty()) {
        auto [from, to] = spans.back();
        spans.pop_back();
        const XY& a = ring[from];
        const XY& b = ring[to % n];
        double worst = -1;
        size_t at = from;
        for (size_t i = from + 1; i < to; ++i) {
            const double d = distanceToSegment(ring[i], a, b);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        // The farthest point stays and splits the span. It lies strictly between the ends, so
        // spans shrink until the loop runs out; a span with no points inside keeps worst at -1 and
        // ends here.
        if (worst > epsilon) {
            keep[at] = 1;
            spans.emplace_back(from, at);
            spans.emplace_back(at, to);
        }
    }
    // Collected in ring order, so the direction is kept. As few as two points can remain, which
    // traceOutlines() checks for.
    std::vector<XY> out;
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(ring[i]);
    return out;
}

// True only for a proper crossing, each segment having its ends strictly on both sides of the
// other. Touching and overlapping edges give false and are left to the distance test in
// isSimple().
bool segmentsCross(const XY& a, const XY& b, const XY& c, const XY& d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return false;
}

// No two edges that are not neighbours cross or touch.
bool isSimple(const std::vector<XY>& poly) {
    const size_t n = poly.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            // Neighbouring edges share a point and would count as touching; the first and the last
            // edge are neighbours too.
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;
            const XY &a = poly[i], &b = poly[(i + 1) % n], &c = poly[j], &d = poly[(j + 1) % n];
            if (segmentsCross(a, b, c, d)) return false;
            // Refuses a ring that meets itself, such as two loops joined at one point; the small
            // distance allows for rounding.
            if (distanceToSegment(c, a, b) < 1e-9 || distanceToSegment(a, c, d) < 1e-9) return false;
        }
    }
    return true;
}

// Moves every edge of a counter-clockwise ring outwards by `by` (mitred corners, the mitre
// held to three times `by`) and keeps the points inside [0, w] x [0, h].
std::vector<XY> pushOut(const std::vector<XY>& ring, double by, double w, double h) {
    const size_t n = ring.size();
    std::vector<XY> out(n);
    for (size_t i = 0; i < n; ++i) {
        const XY& p = ring[(i + n - 1) % n];
        const XY& c = ring[i];
        const XY& q = ring[(i + 1) % n];
        // For the edge (0,0)->(1,0) this gives (0,-1), which is below and so outside a
        // counter-clockwise ring. An edge of no length has no direction and adds nothing to the
        // sum.
        auto normal = [](const XY& a, const XY& b) {
            const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
            return len > 0 ? XY{dy / len, -dx / len} : XY{0, 0};  // right of a->b: outside
        };
        const XY n1 = normal(p, c), n2 = normal(c, q);
        XY m{n1.x + n2.x, n1.y + n2.y};
        const double len = std::hypot(m.x, m.y);
        double scale = by;
        if (len > 1e-9) {
            m = {m.x / len, m.y / len};
            // Moving the corner by by / cosHalf moves both edges by exactly `by`: at a right angle
            // cosHalf is about 0.707, so the corner moves about 1.414 times `by`. On sharp points
            // this would grow without bound, hence the limit.
            const double cosHalf = m.x * n1.x + m.y * n1.y;
            scale = cosHalf > 1.0 / 3 ? by / cosHalf : by * 3;
        } else {
            // The two normals cancel out where the ring doubles back, so there is no middle
            // direction; the first edge's normal is used.
            m = n1;
        }
        out[i] = {std::clamp(c.x + m.x * scale, 0.0, w), std::clamp(c.y + m.y * scale, 0.0, h)};
    }
    return out;
}

// Counts the edges to the right of the point; an odd count means inside. The comparison of the two
// ends skips horizontal edges, which rules out a division by zero, and counts a corner shared by
// two edges only once.
bool insideRing(const std::vector<XY>& ring, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const XY &a = ring[i], &b = ring[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// The triangle must be counter-clockwise. Points on its sides count as inside, so a ring point
// lying on a side also keeps the triangle from being cut off.
bool insideTriangle(const XY& p, const XY& a, const XY& b, const XY& c) {
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// The rect in pixels of the image, or false when it holds no pixel.
bool pixelRect(const Image& image, const Rect& rect, int* x0, int* y0, int* w, int* h) {
    const float scale = Director::getInstance()->getContentScaleFactor();
    // A rect without width and height stands for the whole image.
    if (rect.size.width == 0 && rect.size.height == 0) {
        *x0 = *y0 = 0;
        *w = image.getWidth();
        *h = image.getHeight();
    } else {
        const float values[] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
        // Checked first because converting NaN to int further down would be undefined.
        for (float v : values)
            if (!std::isfinite(v)) return false;
        // Rounded outwards to whole pixels, then cut to the image: at scale 2, x = 1.25 with width
        // 3 runs from 2.5 to 8.5, so pixels 2 up to 9, seven of them.
        const double left = std::max(0.0, std::floor(static_cast<double>(rect.origin.x) * scale));
        const double top = std::max(0.0, std::floor(static_cast<double>(rect.origin.y) * scale));
        const double right = std::min<double>(image.getWidth(), std::ceil(static_cast<double>(rect.getMaxX()) * scale));
        const double bottom = std::min<double>(image.getHeight(), std::ceil(static_cast<double>(rect.getMaxY()) * scale));
        // Compared while still double, so a rect wholly beside the image is refused before the
        // casts.
        if (right <= left || bottom <= top) return false;
        *x0 = static_cast<int>(left);
        *y0 = static_cast<int>(top);
        *w = static_cast<int>(right - left);
        *h = static_cast<int>(bottom - top);
    }
    return *w > 0 && *h > 0;
}

} // namespace

// Marks the visible pixels, traces one ring for each separate region, then simplifies, pushes out
// and converts the rings to points. `result` starts as NoPixels, so the early exits need not set
// it.
std::vector<AutoPolygon::Outline> AutoPolygon::traceOutlines(const Rect& rect, float epsilon, float threshold,
                                                            TraceResult* result) const {
    std::vector<Outline> outlines;
    if (result) *result = TraceResult::NoPixels;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    if (!_image->getData()) return outlines;  // the constructor logged it
    if (!pixelRect(*_image, rect, &x0, &y0, &w, &h)) {
        cc::log("AutoPolygon: the rect holds no pixel of '%s'", _filename.c_str());
        return outlines;
    }
    // Multiplied in 64 bits so that a large rect cannot overflow the product.
    if (static_cast<int64_t>(w) * h > kMaxOutlinedPixels) {
        cc::log("AutoPolygon: '%s' is too large to outline (%d x %d pixels)", _filename.c_str(), w, h);
        if (result) *result = TraceResult::TooComplex;
        return outlines;
    }
    const double scale = Director::getInstance()->getContentScaleFactor();
    // The tolerance is given in points and used in pixels: 2 at scale 2 is 4 pixels. Negative or
    // non-finite values become 0, which drops only points on a straight line and turns the pushing
    // out off.
    const double eps = std::isfinite(epsilon) ? std::max(0.0, static_cast<double>(epsilon) * scale) : 0.0;
    Mask mask(*_image, x0, y0, w, h, std::isfinite(threshold) ? threshold : 0.05f);

    // Rings in pixels with y upwards, counter-clockwise; the traced ones before simplifying.
    std::vector<std::vector<XY>> traced;
    size_t tracedPoints = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are scanned from the top and from the left, so the first unseen visible pixel
            // is the top-left one of its region, as traceRegion() needs.
            if (!mask.solid(x, y) || mask.seen(x, y)) continue;
            if (traced.size() >= kMaxRegions || tracedPoints > kMaxTracedPoints) {
                cc::log("AutoPolygon: '%s' has too many visible regions to outline", _filename.c_str());
                if (result) *result = TraceResult::TooComplex;
                return {};
            }
            // Marked before the test below, so the other pixels of a region that is skipped are
            // not tested again.
            mask.markRegion(x, y);
            bool covered = false;
            // A region inside an earlier ring is already covered, since rings follow outer edges
            // and take in their holes. An enclosing region reaches higher and so was traced first.
            // The pixel's centre is tested with y turned upwards: (2,0) in a height of 10 becomes
            // (2.5, 9.5).
            for (const auto& ring : traced) covered = covered || insideRing(ring, x + 0.5, h - (y + 0.5));
            if (covered) continue;
            std::vector<XY> ring = traceRegion(mask, x, y);
            if (ring.size() < 3) continue;
            // Rows count downwards, the outlines upwards. The direction is then made
            // counter-clockwise, because pushOut() takes the right side of each edge as outside.
            for (XY& p : ring) p.y = h - p.y;
            if (signedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
            tracedPoints += ring.size();
            traced.push_back(std::move(ring));
        }
    }
    // Simplify; where that leaves too many points, simplify harder.
    double tolerance = eps;
    for (;;) {
        outlines.clear();
        size_t total = 0;
        bool tooMany = false;
        for (const auto& ring : traced) {
            std::vector<XY> simple = simplifyRing(ring, tolerance);
            // A thin region can collapse to a line when simplified; its traced ring is used in
            // full instead of losing it.
            if (simple.size() < 3 || std::fabs(signedArea(simple)) < 1e-9) simple = ring;
            if (simple.size() > kMaxPolygonVertices) tooMany = true;
            if (tolerance > 0) {
                // Simplifying may cut off up to `tolerance`, so the ring is pushed out by the same
                // amount. When that turns it inside out or makes it meet itself, the ring stays as
                // it was before the push.
                std::vector<XY> pushed = pushOut(simple, tolerance, w, h);
                if (signedArea(pushed) > 0 && isSimple(pushed)) simple = std::move(pushed);
            }
            total += simple.size();
            // Back from pixels to points, measured from the lower left corner of the rect and not
            // of the image.
            Outline outline;
            for (const XY& p : simple)
                outline.points.emplace_back(static_cast<float>(p.x / scale), static_cast<float>(p.y / scale));
            outlines.push_back(std::move(outline));
        }
        if (!tooMany && total <= kMaxOutlineVertices) break;
        // A tolerance of 0 goes on to 1, 2, 4 and so on, and 1.5 to 3. Every round starts from the
        // traced rings, so errors do not add up. Past w + h the attempt is given up: a 100 x 50
        // rect is still tried at 128 but not at 256.
        tolerance = std::max(1.0, tolerance * 2);
        if (tolerance > w + h) {
            cc::log("AutoPolygon: '%s' has too many visible regions to outline", _filename.c_str());
            if (result) *result = TraceResult::TooComplex;
            return {};
        }
    }
    if (result) *result = outlines.empty() ? TraceResult::NothingVisible : TraceResult::Outlined;
    return outlines;
}

// Cuts off ears, corners whose triangle holds no other ring point, until three points remain. The
// outputs are appended to only at the very end, so a false result leaves both as they were.
bool AutoPolygon::triangulate(const std::vector<Vec2>& polygon, std::vector<Vec2>* verts,
                              std::vector<unsigned short>* indices) {
    std::vector<XY> ring;
    for (const Vec2& v : polygon) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
        ring.push_back({v.x, v.y});
    }
    // The vertices are shared by several outlines, and their numbers must fit in 16 bits.
    if (ring.size() < 3 || verts->size() + ring.size() > 65535) return false;
    if (signedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
    if (!isSimple(ring)) return false;
    // Triangles number the points from the ring's place in the shared list. A square added after
    // four vertices gives 7, 4, 5 and then 5, 6, 7.
    const size_t base = verts->size();
    std::vector<size_t> left(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) left[i] = i;
    std::vector<unsigned short> found;
    while (left.size() > 3) {
        bool clipped = false;
        const size_t n = left.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t ia = left[(k + n - 1) % n], ib = left[k], ic = left[(k + 1) % n];
            const XY &a = ring[ia], &b = ring[ib], &c = ring[ic];
            const double turn = cross(a, b, c);
            if (turn == 0) {  // a straight or doubled-back point adds no triangle
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
                clipped = true;
                break;
            }
            // The ring is counter-clockwise, so a right turn is an inward corner and cannot be an
            // ear.
            if (turn < 0) continue;
            bool ear = true;
            for (size_t m = 0; m < n && ear; ++m) {
                const size_t im = left[m];
                if (im == ia || im == ib || im == ic) continue;
                const XY& p = ring[im];
                // Another point at the same place as a corner would count as inside and block the
                // ear, so it is passed over.
                if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y) || (p.x == c.x && p.y == c.y)) continue;
                if (insideTriangle(p, a, b, c)) ear = false;
            }
            if (!ear) continue;
            found.insert(found.end(), {static_cast<unsigned short>(base + ia), static_cast<unsigned short>(base + ib),
                                       static_cast<unsigned short>(base + ic)});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
            clipped = true;
            break;
        }
        // No corner could be removed, so another round would find the same; giving up here keeps
        // the loop from running forever.
        if (!clipped) return false;
    }
    if (cross(ring[left[0]], ring[left[1]], ring[left[2]]) != 0)
        found.insert(found.end(), {static_cast<unsigned short>(base + left[0]), static_cast<unsigned short>(base + left[1]),
                                   static_cast<unsigned short>(base + left[2])});
    // Points dropped as straight are written too, since the indices count places in the full ring.
    for (const XY& p : ring) verts->emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    indices->insert(indices->end(), found.begin(), found.end());
    return true;
}

PolygonInfo AutoPolygon::generateTriangles(const Rect& rect, float epsilon, float threshold) const {
    PolygonInfo info;
    info.setFilename(_filename);
    int x0 = 0, y0 = 0, w = 0, h = 0;
    // The rect is worked out here before tracing does it again, because the info needs it; leaving
    // now also keeps the message from being logged twice.
    if (!_image->getData() || !pixelRect(*_image, rect, &x0, &y0, &w, &h)) {
        if (_image->getData()) cc::log("AutoPolygon: the rect holds no pixel of '%s'", _filename.c_str());
        return info;
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The rect in points after rounding to whole pixels, so it can be slightly larger than the one
    // asked for.
    const Rect points(x0 / scale, y0 / scale, w / scale, h / scale);
    TraceResult traced = TraceResult::NoPixels;
    std::vector<Outline> outlines = traceOutlines(rect, epsilon, threshold, &traced);
    info.rect = points;
    if (traced == TraceResult::TooComplex) {  // logged; the whole rect is shown
        info.setQuadRect(points);
        return info;
    }
    if (outlines.empty()) {
        cc::log("AutoPolygon: '%s' has no pixel above the alpha threshold %g", _filename.c_str(),
                static_cast<double>(threshold));
        return info;
    }
    std::vector<Vec2> verts;
    std::vector<unsigned short> indices;
    for (const Outline& outline : outlines) {
        // One failed outline gives up the triangles of all: a quad over the whole rect still shows
        // every region, while leaving one out would lose part of the image.
        if (!triangulate(outline.points, &verts, &indices)) {
            cc::log("AutoPolygon: an outline of '%s' cannot be cut into triangles; its rect is used",
                    _filename.c_str());
            info.setQuadRect(points);
            return info;
        }
    }
    info.setTriangles(std::move(verts), std::move(indices));
    return info;
}

PolygonInfo AutoPolygon::generatePolygon(const std::string& filename, const Rect& rect, float epsilon,
                                         float threshold) {
    // The image is loaded for this call and released on return, so repeated calls for one file are
    // better made on a single AutoPolygon.
    AutoPolygon source(filename);
    return source.generateTriangles(rect, epsilon, threshold);
}

} // namespace cc
