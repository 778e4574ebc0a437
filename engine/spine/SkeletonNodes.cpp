// The skeleton nodes over the small runtime.
#include "engine/spine/SkeletonNodes.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include <algorithm>
#include <cmath>

namespace spine {

// ---- SkeletonRenderer ----

SkeletonRenderer::Busy::Busy(SkeletonRenderer* node) : _node(node) {
    _node->retain();
    ++_node->_busy;
}

SkeletonRenderer::Busy::~Busy() {
    if (--_node->_busy == 0) _node->_retired.clear();
    _node->release();  // may destroy the node: the last thing done with it
}

SkeletonRenderer* SkeletonRenderer::create() {
    auto* node = new SkeletonRenderer();
    node->autorelease();
    return node;
}

SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                   float scale) {
    auto* node = new SkeletonRenderer(skeletonFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonRenderer::SkeletonRenderer() = default;

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonFile, const std::string& atlasFile, float scale) {
    initWithJsonFile(skeletonFile, atlasFile, scale);
}

SkeletonRenderer::~SkeletonRenderer() = default;

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonFile, const std::string& atlasFile, float scale) {
    initWithJsonFile(skeletonFile, Atlas::readFile(atlasFile).release(), scale);
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonFile, Atlas* atlas, float scale) {
    std::unique_ptr<Atlas> owned(atlas);
    const std::string text = cc::FileUtils::getInstance()->getStringFromFile(skeletonFile);
    std::string error = "cannot read the file";
    std::unique_ptr<SkeletonData> data = text.empty() ? nullptr : SkeletonData::readJson(text, owned.get(), scale, &error);
    if (!data) cc::log("Spine: skeleton '%s' not loaded: %s", skeletonFile.c_str(), error.c_str());
    const SkeletonData* shown = data.get();
    setData(std::move(owned), std::move(data), shown);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonFile, const std::string& atlasFile, float) {
    cc::log("Spine: skeleton '%s' not loaded: binary skeleton data is not read (atlas '%s')", skeletonFile.c_str(),
            atlasFile.c_str());
    setData(nullptr, nullptr, nullptr);
}

void SkeletonRenderer::initWithData(SkeletonData* data, bool ownsData) {
    setData(nullptr, ownsData ? std::unique_ptr<SkeletonData>(data) : nullptr, data);
}

void SkeletonRenderer::setData(std::unique_ptr<Atlas> atlas, std::unique_ptr<SkeletonData> owned,
                               const SkeletonData* data) {
    retire(std::move(_skeleton));
    retire(std::move(_ownedData));
    retire(std::move(_atlas));
    _atlas = std::move(atlas);
    _ownedData = std::move(owned);
    _data = data;
    initialize();
}

void SkeletonRenderer::initialize() {
    retire(std::move(_skeleton));
    _skeleton = _data ? std::make_unique<Skeleton>(*_data) : nullptr;
    _clipShapes.clear();
}

void SkeletonRenderer::setBonesToSetupPose() {
    if (_skeleton) _skeleton->setBonesToSetupPose(), _skeleton->updateWorldTransform();
}

void SkeletonRenderer::setSlotsToSetupPose() {
    if (_skeleton) _skeleton->setSlotsToSetupPose();
}

void SkeletonRenderer::setToSetupPose() {
    if (_skeleton) _skeleton->setToSetupPose(), _skeleton->updateWorldTransform();
}

bool SkeletonRenderer::setSkin(const std::string& name) {
    if (!_skeleton || !_skeleton->setSkin(name)) return false;
    // Bones and constraints the skin turns on are posed now, not at the next animation step.
    _skeleton->updateWorldTransform();
    return true;
}

bool SkeletonRenderer::setSkin(const char* name) { return name && setSkin(std::string(name)); }

namespace {

// GL blend factors.
constexpr unsigned int kOne = 1, kSrcAlpha = 0x0302, kOneMinusSrcAlpha = 0x0303, kDstColor = 0x0306,
                       kOneMinusSrcColor = 0x0301;

// The blend function of a slot's mode on a page with (or without) premultiplied alpha;
// normal slots take the node's own blend function.
cc::BlendFunc blendOf(BlendMode mode, bool premultipliedAlpha, const cc::BlendFunc& node) {
    switch (mode) {
        case BlendMode::Additive: return {premultipliedAlpha ? kOne : kSrcAlpha, kOne};
        case BlendMode::Multiply: return {kDstColor, kOneMinusSrcAlpha};
        case BlendMode::Screen: return {kOne, kOneMinusSrcColor};
        case BlendMode::Normal: break;
    }
    if (!premultipliedAlpha && node == cc::BlendFunc()) return {kSrcAlpha, kOneMinusSrcAlpha};
    return node;
}

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

} // namespace

namespace {

// Twice the signed area of triangle (a, b, c): positive when counter-clockwise.
float cross(const float* a, const float* b, const float* c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool inside(const float* p, const float* a, const float* b, const float* c) {
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

} // namespace

// Ear clipping. Only a corner that turns right (or not at all) can lie in an ear, so an ear
// is tested against those alone; the ears are kept in a list and only the two neighbours of a
// cut ear are tested again. Should the list run dry before the end (an ear that a right turn
// hid until it turned left), the corners left are tested again once for each corner that
// has turned left since.
bool triangulatePolygon(const float* xy, size_t count, std::vector<unsigned short>& out, unsigned long& steps,
                        unsigned long limit) {
    out.clear();
    if (count < 3 || count > 0xFFFF) return true;
    auto spend = [&](unsigned long n) { return (steps += n) <= limit; };
    if (!spend(count)) return out.clear(), false;
    double area = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t j = (i + 1) % count;
        area += double(xy[2 * i]) * xy[2 * j + 1] - double(xy[2 * j]) * xy[2 * i + 1];
    }
    // Ring place k holds corner order[k]; the ring turns counter-clockwise.
    std::vector<unsigned short> order(count);
    std::vector<size_t> prev(count), next(count), reflexList, ears;
    std::vector<char> alive(count, 1), reflex(count, 0), ear(count, 0);
    for (size_t k = 0; k < count; ++k) {
        order[k] = static_cast<unsigned short>(area >= 0 ? k : count - 1 - k);
        prev[k] = (k + count - 1) % count;
        next[k] = (k + 1) % count;
    }
    auto pt = [&](size_t k) { return xy + 2 * order[k]; };
    auto same = [](const float* p, const float* q) { return p[0] == q[0] && p[1] == q[1]; };
    auto turnsLeft = [&](size_t k) { return cross(pt(prev[k]), pt(k), pt(next[k])) > 0; };
    for (size_t k = 0; k < count; ++k)
        if (!turnsLeft(k)) reflex[k] = 1, reflexList.push_back(k);
    auto isEar = [&](size_t k) {
        if (reflex[k]) return false;
        const float *a = pt(prev[k]), *b = pt(k), *c = pt(next[k]);
        for (size_t r : reflexList) {
            if (!alive[r] || !reflex[r] || r == prev[k] || r == next[k]) continue;
            const float* p = pt(r);
            if (!same(p, a) && !same(p, c) && inside(p, a, b, c)) return false;
        }
        return true;
    };
    // Tests every corner left; false when the work would pass the limit.
    auto findEars = [&]() {
        for (size_t k = 0; k < count; ++k) {
            if (!alive[k]) continue;
            if (!spend(1 + (reflex[k] ? 0 : reflexList.size()))) return false;
            ear[k] = isEar(k);
            if (ear[k]) ears.push_back(k);
        }
        return true;
    };
    if (!findEars()) return out.clear(), false;
    size_t left = count, turnedLeft = 0;
    while (left > 3) {
        if (ears.empty()) {
            if (turnedLeft == 0) break;  // not simple: what is left goes as a fan
            turnedLeft = 0;
            if (!findEars()) return out.clear(), false;
            continue;
        }
        const size_t k = ears.back();
        ears.pop_back();
        if (!spend(1)) return out.clear(), false;
        if (!alive[k] || !ear[k]) continue;
        const size_t a = prev[k], c = next[k];
        out.insert(out.end(), {order[a], order[k], order[c]});
        alive[k] = 0;
        --left;
        next[a] = c;
        prev[c] = a;
        for (size_t m : {a, c}) {
            if (!spend(1 + reflexList.size())) return out.clear(), false;
            if (reflex[m] && turnsLeft(m)) reflex[m] = 0, ++turnedLeft;
            const bool now = isEar(m);
            if (now && !ear[m]) ears.push_back(m);
            ear[m] = now;
        }
    }
    size_t first = 0;
    while (!alive[first]) ++first;
    for (size_t k = next[first]; next[k] != first; k = next[k])
        if (cross(pt(first), pt(k), pt(next[k])) > 0) out.insert(out.end(), {order[first], order[k], order[next[k]]});
    if (!spend(left)) return out.clear(), false;
    return true;
}

namespace {

// One clipped point: position and texture coordinates.
struct ClipPoint {
    float x, y, u, v;
};

// Keeps the part of `poly` on the left of the line from a to b (Sutherland-Hodgman); returns
// the points it tested.
size_t clipToEdge(std::vector<ClipPoint>& poly, const float* a, const float* b, std::vector<ClipPoint>& scratch) {
    const size_t tested = poly.size();
    auto side = [&](const ClipPoint& p) { return (b[0] - a[0]) * (p.y - a[1]) - (b[1] - a[1]) * (p.x - a[0]); };
    scratch.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
        const ClipPoint& cur = poly[i];
        const ClipPoint& nxt = poly[(i + 1) % poly.size()];
        const float sc = side(cur), sn = side(nxt);
        if (sc >= 0) scratch.push_back(cur);
        if ((sc >= 0) != (sn >= 0)) {
            const float t = sc / (sc - sn);
            scratch.push_back({cur.x + (nxt.x - cur.x) * t, cur.y + (nxt.y - cur.y) * t, cur.u + (nxt.u - cur.u) * t,
                               cur.v + (nxt.v - cur.v) * t});
        }
    }
    poly.swap(scratch);
    return tested;
}

// Whether a point lies in a counter-clockwise convex polygon (corners x, y; every turn to
// the left): the wedge of the first corner's fan that holds it is found by halving.
bool insideConvex(const std::vector<float>& c, const float* p) {
    const size_t n = c.size() / 2;
    if (cross(&c[0], &c[2], p) < 0 || cross(&c[0], &c[2 * (n - 1)], p) > 0) return false;
    size_t lo = 1, hi = n - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (cross(&c[0], &c[2 * mid], p) >= 0)
            lo = mid;
        else
            hi = mid;
    }
    return cross(&c[2 * lo], &c[2 * hi], p) >= 0;
}

// The corners of a polygon (either winding) counter-clockwise when it is convex: repeated
// corners left out, every other corner a turn to the left, the edges going round once.
// Empty for any other polygon.
void convexCorners(const std::vector<float>& polygon, std::vector<float>& out) {
    out.clear();
    const size_t count = polygon.size() / 2;
    float area = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t j = (i + 1) % count;
        area += polygon[2 * i] * polygon[2 * j + 1] - polygon[2 * j] * polygon[2 * i + 1];
    }
    if (!(area > 0) && !(area < 0)) return;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = area > 0 ? k : count - 1 - k;
        const float x = polygon[2 * i], y = polygon[2 * i + 1];
        if (out.empty() || out[out.size() - 2] != x || out.back() != y) out.insert(out.end(), {x, y});
    }
    while (out.size() >= 4 && out[0] == out[out.size() - 2] && out[1] == out.back()) out.resize(out.size() - 2);
    const size_t n = out.size() / 2;
    double turning = 0;
    for (size_t i = 0; i < n && n >= 3; ++i) {
        const float* a = &out[2 * ((i + n - 1) % n)];
        const float* b = &out[2 * i];
        const float* c = &out[2 * ((i + 1) % n)];
        const float turn = cross(a, b, c);
        if (!(turn > 0)) {
            out.clear();
            return;
        }
        const double dot = double(b[0] - a[0]) * (c[0] - b[0]) + double(b[1] - a[1]) * (c[1] - b[1]);
        turning += std::atan2(double(turn), dot);
    }
    if (n < 3 || turning > 2 * 3.14159265358979323846 + 1e-3) out.clear();
}

void boxOf(const float* points, size_t count, float* box) {
    box[0] = box[2] = points[0];
    box[1] = box[3] = points[1];
    for (size_t i = 1; i < count; ++i) {
        box[0] = std::min(box[0], points[2 * i]), box[2] = std::max(box[2], points[2 * i]);
        box[1] = std::min(box[1], points[2 * i + 1]), box[3] = std::max(box[3], points[2 * i + 1]);
    }
}

bool boxesMeet(const float* a, const float* b) { return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3]; }

} // namespace

void SkeletonRenderer::clipWorkSpent() {
    if (!_clipWorkLogged)
        cc::log("Spine: clipping needs more than %lu steps in one frame; the rest of what it clips is not drawn",
                kMaxClipWork);
    _clipWorkLogged = true;
    _clipWork = kMaxClipWork;
}

// The polygon's triangles are cut once and kept while what they were cut from stays the same:
// a plain polygon's own vertices with the slot's deform offsets (its bone moves all of them
// alike), a weighted polygon's world corners. The cutting counts in the draw's work; a polygon
// that cannot be cut in what is left of it clips its range to nothing in this draw.
void SkeletonRenderer::startClipping(int slotIndex, const Slot& slot, const Attachment& att,
                                     const std::vector<float>& polygon) {
    _clip.active = true;
    _clip.triangles.clear();
    _clip.boxes.clear();
    _clip.convex.clear();
    const size_t count = polygon.size() / 2;
    // Copying the source, comparing it with the kept one, placing the triangles, the boxes.
    if (_clipWork + 4 * count > kMaxClipWork) return clipWorkSpent();
    _clipWork += 4 * count;
    const Attachment& g = att.geometry();
    std::vector<float>& source = _clipSource;
    if (g.weighted) {
        source = polygon;
    } else {
        source = g.vertices;
        if (slot.attachment == &att && slot.deform.size() == source.size() && static_cast<int>(source.size()) == g.deformLength)
            for (size_t i = 0; i < source.size(); ++i) source[i] += slot.deform[i];
    }
    if (source.size() != polygon.size()) return;  // nothing to clip to
    ClipShape& shape = _clipShapes[slotIndex];
    if (shape.attachment != &att || shape.source != source) {
        shape.attachment = nullptr;
        if (!triangulatePolygon(source.data(), count, shape.triangles, _clipWork, kMaxClipWork)) {
            shape.triangles.clear();
            return clipWorkSpent();
        }
        ++_clipShapings;
        shape.attachment = &att;
        shape.source = source;
    }
    // The bone may mirror the polygon: each triangle is turned counter-clockwise again.
    for (size_t t = 0; t + 2 < shape.triangles.size(); t += 3) {
        const float* a = &polygon[2 * shape.triangles[t]];
        const float* b = &polygon[2 * shape.triangles[t + 1]];
        const float* c = &polygon[2 * shape.triangles[t + 2]];
        const float turn = cross(a, b, c);
        if (!(turn > 0) && !(turn < 0)) continue;
        if (turn < 0) std::swap(b, c);
        _clip.triangles.insert(_clip.triangles.end(), {a[0], a[1], b[0], b[1], c[0], c[1]});
        float box[4];
        boxOf(&_clip.triangles[_clip.triangles.size() - 6], 3, box);
        _clip.boxes.insert(_clip.boxes.end(), box, box + 4);
    }
    if (count > 0) boxOf(polygon.data(), count, _clip.box);
    convexCorners(polygon, _clip.convex);
}

// Each triangle is tried against the polygon's box first: one outside it is dropped. A convex
// polygon keeps a triangle whose corners it holds as it is and cuts the others by its edges
// once; any other polygon cuts each triangle by those of its triangles whose boxes meet the
// triangle's (a triangle inside one of them is kept as it is). Past kMaxClipWork in a draw the
// rest is dropped.
void SkeletonRenderer::clipTriangles(const std::vector<float>& xy, const std::vector<float>& uvs,
                                     const unsigned short* tris, size_t triCount, std::vector<float>& outXy,
                                     std::vector<float>& outUvs, std::vector<unsigned short>& outTris) {
    std::vector<ClipPoint> poly, scratch;
    auto emit = [&]() {
        if (poly.size() < 3 || outXy.size() / 2 + poly.size() > 0xFFFF) return;
        const size_t base = outXy.size() / 2;
        for (const ClipPoint& p : poly) outXy.insert(outXy.end(), {p.x, p.y}), outUvs.insert(outUvs.end(), {p.u, p.v});
        for (size_t k = 1; k + 1 < poly.size(); ++k)
            outTris.insert(outTris.end(), {static_cast<unsigned short>(base), static_cast<unsigned short>(base + k),
                                           static_cast<unsigned short>(base + k + 1)});
    };
    // The triangle's corners counter-clockwise into poly.
    auto start = [&](size_t t) {
        poly.clear();
        for (int k = 0; k < 3; ++k) {
            const size_t i = tris[t + k];
            poly.push_back({xy[2 * i], xy[2 * i + 1], uvs[2 * i], uvs[2 * i + 1]});
        }
        if (cross(&xy[2 * tris[t]], &xy[2 * tris[t + 1]], &xy[2 * tris[t + 2]]) < 0) std::swap(poly[1], poly[2]);
    };
    const std::vector<float>& convex = _clip.convex;
    const size_t corners = convex.size() / 2;
    for (size_t t = 0; t + 2 < triCount; t += 3) {
        // The most work this triangle can take, whichever way it goes.
        const unsigned long most = convex.empty() ? 1 + _clip.boxes.size() / 4 * 16 : 4 + corners * (corners + 3);
        if (_clipWork + most > kMaxClipWork) return clipWorkSpent();
        float box[4];
        const float corner[6] = {xy[2 * tris[t]], xy[2 * tris[t] + 1], xy[2 * tris[t + 1]], xy[2 * tris[t + 1] + 1],
                                 xy[2 * tris[t + 2]], xy[2 * tris[t + 2] + 1]};
        boxOf(corner, 3, box);
        ++_clipWork;
        if (!boxesMeet(box, _clip.box)) continue;
        if (!convex.empty()) {
            start(t);
            _clipWork += 3;
            if (insideConvex(convex, corner) && insideConvex(convex, corner + 2) && insideConvex(convex, corner + 4)) {
                emit();
                continue;
            }
            for (size_t e = 0; e < corners && !poly.empty(); ++e)
                _clipWork += clipToEdge(poly, &convex[2 * e], &convex[2 * ((e + 1) % corners)], scratch);
            emit();
            continue;
        }
        for (size_t c = 0; c + 5 < _clip.triangles.size(); c += 6) {
            const float* tri = &_clip.triangles[c];
            ++_clipWork;
            if (!boxesMeet(box, &_clip.boxes[c / 6 * 4])) continue;
            _clipWork += 3;
            if (inside(corner, tri, tri + 2, tri + 4) && inside(corner + 2, tri, tri + 2, tri + 4) &&
                inside(corner + 4, tri, tri + 2, tri + 4)) {
                start(t);
                emit();
                break;  // the polygon's triangles do not overlap
            }
            start(t);
            for (int e = 0; e < 3 && !poly.empty(); ++e) _clipWork += clipToEdge(poly, tri + 2 * e, tri + 2 * ((e + 1) % 3), scratch);
            emit();
        }
    }
}

void SkeletonRenderer::attachmentPoints(const Slot& slot, std::vector<float>& xy) const {
    const Attachment& att = *slot.attachment;
    xy.clear();
    if (att.kind == Attachment::Kind::Mesh) {
        computeWorldVertices(*_skeleton, slot, att, xy);
        return;
    }
    if (att.kind != Attachment::Kind::Region || !att.region) return;
    // The original image is width x height centred on (x, y), turned by `rotation` and
    // scaled; the packed rectangle lies inside it at its offset.
    const AtlasRegion* region = att.region;
    const Bone& bone = *slot.bone;
    const float ow = static_cast<float>(std::max(1, region->originalWidth));
    const float oh = static_cast<float>(std::max(1, region->originalHeight));
    const float sx = att.width / ow, sy = att.height / oh;
    const float left = -att.width / 2 + region->offsetX * sx, bottom = -att.height / 2 + region->offsetY * sy;
    const float right = left + region->width * sx, top = bottom + region->height * sy;
    const float r = att.rotation * kDegRad, c = std::cos(r), s = std::sin(r);
    const float corners[4][2] = {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    for (const auto& p : corners) {
        const float lx = p[0] * att.scaleX, ly = p[1] * att.scaleY;
        const float ax = att.x + lx * c - ly * s, ay = att.y + lx * s + ly * c;
        xy.push_back(bone.a * ax + bone.b * ay + bone.worldX);
        xy.push_back(bone.c * ax + bone.d * ay + bone.worldY);
    }
}

// The box around the region and mesh attachments the next draw shows (before clipping),
// in the parent's space; a node without any has its content box.
cc::Rect SkeletonRenderer::getBoundingBox() const {
    if (!_skeleton) return Node::getBoundingBox();
    std::vector<float> xy;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (int index : _skeleton->drawOrder()) {
        const Slot& slot = _skeleton->slots()[index];
        if (!slot.attachment || slot.color.a <= 0 || !slot.bone->active || !slot.attachment->region) continue;
        attachmentPoints(slot, xy);
        for (size_t i = 0; i + 1 < xy.size(); i += 2) {
            if (!any) minX = maxX = xy[i], minY = maxY = xy[i + 1];
            minX = std::min(minX, xy[i]), maxX = std::max(maxX, xy[i]);
            minY = std::min(minY, xy[i + 1]), maxY = std::max(maxY, xy[i + 1]);
            any = true;
        }
    }
    return any ? boxInParent(cc::Rect(minX, minY, maxX - minX, maxY - minY)) : Node::getBoundingBox();
}

void SkeletonRenderer::appendAttachment(const Slot& slot, const cc::Color4B& tint) {
    const Attachment& att = *slot.attachment;
    const AtlasRegion* region = att.region;
    const Atlas* atlas = _data ? _data->atlas : nullptr;
    if ((att.kind != Attachment::Kind::Region && att.kind != Attachment::Kind::Mesh) || !region || !atlas ||
        region->page < 0 || static_cast<size_t>(region->page) >= atlas->pages().size())
        return;
    const AtlasPage& page = atlas->pages()[region->page];
    if (!page.texture) return;
    const Attachment& geometry = att.geometry();
    // Skeleton-space points of the attachment, two floats each, with their (u, v) in the region.
    std::vector<float>& xy = _scratch;
    std::vector<float> regionUvs;
    const std::vector<float>* uvs = &geometry.uvs;
    static const unsigned short kQuad[6] = {0, 1, 2, 2, 3, 0};
    const unsigned short* tris = geometry.triangles.data();
    size_t triCount = geometry.triangles.size();
    attachmentPoints(slot, xy);
    if (att.kind == Attachment::Kind::Region) {
        regionUvs = {0, 1, 0, 0, 1, 0, 1, 1};
        uvs = &regionUvs;
        tris = kQuad;
        triCount = 6;
    }
    size_t count = xy.size() / 2;
    if (count == 0 || count * 2 != uvs->size() || count > 0xFFFF) return;

    // Inside a clipping range only the parts of the triangles inside the polygon are drawn.
    std::vector<float> clippedXy, clippedUvs;
    std::vector<unsigned short> clippedTris;
    if (_clip.active) {
        clipTriangles(xy, *uvs, tris, triCount, clippedXy, clippedUvs, clippedTris);
        xy.swap(clippedXy);
        uvs = &clippedUvs;
        tris = clippedTris.data();
        triCount = clippedTris.size();
        count = xy.size() / 2;
        if (count == 0) return;
    }

    const bool pma = page.texture->hasPremultipliedAlpha();
    const cc::BlendFunc blend = blendOf(slot.data->blend, pma, _blendFunc);
    cc::GLProgramState* state = slot.data->hasDark ? twoColorState(slot.dark, pma) : nullptr;
    if (_batches.empty() || _batches.back().texture != page.texture || !(_batches.back().blend == blend) ||
        _batches.back().state != state || _drawVerts.size() - _batches.back().firstVertex + count > 0xFFFF) {
        Batch b;
        b.texture = page.texture;
        b.blend = blend;
        b.state = state;
        b.firstVertex = _drawVerts.size();
        b.firstIndex = _drawIndices.size();
        _batches.push_back(b);
    }
    Batch& batch = _batches.back();
    const float a = tint.a / 255.0f * slot.color.a * att.color.a;
    const float k = pma ? a : 1.0f;
    const cc::Color4B color(channel(tint.r / 255.0f * slot.color.r * att.color.r * k),
                            channel(tint.g / 255.0f * slot.color.g * att.color.g * k),
                            channel(tint.b / 255.0f * slot.color.b * att.color.b * k), channel(a));
    const size_t base = _drawVerts.size() - batch.firstVertex;
    for (size_t i = 0; i < count; ++i) {
        cc::V3F_C4B_T2F v;
        v.vertices = cc::Vec3(xy[2 * i], xy[2 * i + 1], 0);
        v.colors = color;
        region->texCoords(page, (*uvs)[2 * i], (*uvs)[2 * i + 1], &v.texCoords.u, &v.texCoords.v);
        _drawVerts.push_back(v);
    }
    for (size_t i = 0; i < triCount; ++i) _drawIndices.push_back(static_cast<unsigned short>(base + tris[i]));
    batch.indexCount += triCount;
}

// Two-colour tint: the light colour (the vertex colour) multiplies the texture as usual,
// the dark colour fills what the texture leaves dark: straight alpha
// rgb = tex * light + (1 - tex) * dark; premultiplied pages the same with the texture's
// and the light's alpha folded in. One shared program, a state per dark colour in use.
cc::GLProgramState* SkeletonRenderer::twoColorState(const cc::Color4F& dark, bool premultiplied) {
    static const char* kVertex =
        "#version 120\nattribute vec4 a_position;\nattribute vec4 a_color;\nattribute vec2 a_texCoord;\n"
        "uniform mat4 u_MVPMatrix;\nvarying vec4 v_color;\nvarying vec2 v_texCoord;\n"
        "void main() {\n    gl_Position = u_MVPMatrix * a_position;\n    v_color = a_color;\n"
        "    v_texCoord = a_texCoord;\n}\n";
    static const char* kFragment =
        "#version 120\nuniform sampler2D u_texture0;\nuniform vec4 u_dark;\nvarying vec4 v_color;\n"
        "varying vec2 v_texCoord;\n"
        "void main() {\n    vec4 t = texture2D(u_texture0, v_texCoord);\n"
        "    vec3 darkShare = mix(vec3(1.0), vec3(t.a), u_dark.a) - t.rgb;\n"
        "    float lightAlpha = mix(1.0, v_color.a, u_dark.a);\n"
        "    gl_FragColor = vec4(t.rgb * v_color.rgb + darkShare * u_dark.rgb * lightAlpha, t.a * v_color.a);\n}\n";
    const uint32_t key = (static_cast<uint32_t>(channel(dark.r)) << 24) | (static_cast<uint32_t>(channel(dark.g)) << 16) |
                         (static_cast<uint32_t>(channel(dark.b)) << 8) | (premultiplied ? 1u : 0u);
    auto it = _twoColorStates.find(key);
    if (it != _twoColorStates.end()) return it->second.get();
    if (_twoColorStates.size() >= 256) return nullptr;  // a flood of dark colours draws plainly
    cc::GLProgramCache* cache = cc::GLProgramCache::getInstance();
    cc::GLProgram* program = cache->getGLProgram("spine_two_color");
    if (!program) {
        program = cc::GLProgram::createWithByteArrays(kVertex, kFragment);
        if (!program) return nullptr;
        cache->addGLProgram(program, "spine_two_color");
    }
    cc::GLProgramState* state = cc::GLProgramState::create(program);
    if (!state) return nullptr;
    state->setUniformVec4("u_dark", cc::Vec4(dark.r, dark.g, dark.b, premultiplied ? 1.0f : 0.0f));
    state->retain();
    auto owned = std::unique_ptr<cc::GLProgramState, void (*)(cc::GLProgramState*)>(
        state, [](cc::GLProgramState* s) { s->release(); });
    return _twoColorStates.emplace(key, std::move(owned)).first->second.get();
}

void SkeletonRenderer::draw(cc::Renderer* renderer, const cc::Mat4& transform) {
    ++_drawCount;
    _drawnAttachments = 0;
    if (!_skeleton) return;
    _drawVerts.clear();
    _drawIndices.clear();
    _batches.clear();
    _clip.active = false;
    _clipWork = 0;
    _clipShapings = 0;
    const cc::Color4B tint = cc::displayedColorOf(this);
    int clipEnd = -1;
    bool clipping = false;
    std::vector<float> polygon;
    for (int index : _skeleton->drawOrder()) {
        const Slot& slot = _skeleton->slots()[index];
        const Attachment* att = slot.attachment;
        if (att && att->kind == Attachment::Kind::Clipping && !clipping && slot.bone->active) {
            // Clipping runs from the next slot to its end slot (itself clipped) or the last.
            computeWorldVertices(*_skeleton, slot, *att, polygon);
            startClipping(index, slot, *att, polygon);
            clipping = true;
            clipEnd = att->endSlot;
        } else if (att && slot.color.a > 0 && slot.bone->active) {
            ++_drawnAttachments;
            appendAttachment(slot, tint);
        }
        if (clipping && index == clipEnd) {
            clipping = false;
            _clip.active = false;
        }
    }
    _clip.active = false;
    if (!renderer || _batches.empty()) return;
    while (_commands.size() < _batches.size()) {
        _commands.emplace_back();
        _commands.back().setOwner(this);
    }
    cc::GLProgramState* plain = cc::drawStateOf(this, cc::GLProgramCache::POSITION_TEXTURE_COLOR);
    for (size_t i = 0; i < _batches.size(); ++i) {
        const Batch& b = _batches[i];
        const size_t end = i + 1 < _batches.size() ? _batches[i + 1].firstVertex : _drawVerts.size();
        cc::Triangles tris{&_drawVerts[b.firstVertex], &_drawIndices[b.firstIndex],
                           static_cast<unsigned int>(end - b.firstVertex), static_cast<unsigned int>(b.indexCount)};
        _commands[i].init(getGlobalZOrder(), b.texture, b.state ? b.state : plain, b.blend, tris, transform);
        renderer->addCommand(&_commands[i]);
    }
}

// ---- SkeletonAnimation ----

SkeletonAnimation* SkeletonAnimation::create() {
    auto* node = new SkeletonAnimation();
    node->autorelease();
    return node;
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                         float scale) {
    auto* node = new SkeletonAnimation();
    node->initWithJsonFile(skeletonFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& skeletonFile,
                                                           const std::string& atlasFile, float scale) {
    auto* node = new SkeletonAnimation();
    node->initWithBinaryFile(skeletonFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation() { initialize(); }

SkeletonAnimation::~SkeletonAnimation() {
    // Nothing is told once the node is going: the state dies silently.
    for (auto& l : _listeners) l = nullptr;
    unscheduleUpdate();
}

void SkeletonAnimation::initialize() {
    SkeletonRenderer::initialize();
    retire(std::move(_state));
    _state.reset();
    if (const SkeletonData* data = getSkeletonData()) {
        _state = std::make_unique<AnimationState>(*data);
        _state->setListener([this](TrackEventType type, TrackEntry* entry, Event* event) { onTrackEvent(type, entry, event); });
    }
    scheduleUpdate();
}

void SkeletonAnimation::update(float delta) {
    if (!_state || !getSkeleton()) return;
    Busy busy(this);
    _state->update(delta * _timeScale, *getSkeleton());
}

TrackEntry* SkeletonAnimation::setAnimation(int track, const std::string& name, bool loop) {
    return changeTracks([&] { return _state->setAnimation(track, name, loop); }, name);
}

TrackEntry* SkeletonAnimation::addAnimation(int track, const std::string& name, bool loop, float delay) {
    return changeTracks([&] { return _state->addAnimation(track, name, loop, delay); }, name);
}

template <class F>
TrackEntry* SkeletonAnimation::changeTracks(F change, const std::string& name) {
    if (!_state) {
        cc::log("Spine: Animation not found: %s", name.c_str());
        return nullptr;
    }
    TrackEntry* entry;
    bool outlives;
    {
        Busy busy(this);
        entry = change();
        outlives = getReferenceCount() > 1;  // else a listener let the node go
    }
    return outlives ? entry : nullptr;
}

void SkeletonAnimation::clearTrack(int track) {
    if (!_state) return;
    Busy busy(this);
    _state->clearTrack(track);
}

void SkeletonAnimation::clearTracks() {
    if (!_state) return;
    Busy busy(this);
    _state->clearTracks();
}

TrackEntry* SkeletonAnimation::getCurrent(int track) const { return _state ? _state->getCurrent(track) : nullptr; }

const Animation* SkeletonAnimation::findAnimation(const std::string& name) const {
    return getSkeletonData() ? getSkeletonData()->findAnimation(name) : nullptr;
}

void SkeletonAnimation::setMix(const std::string& from, const std::string& to, float duration) {
    if (_state) _state->setMix(from, to, duration);
}

void SkeletonAnimation::onTrackEvent(TrackEventType type, TrackEntry* entry, Event* event) {
    const int i = static_cast<int>(type);
    // Copies: a listener may replace itself while it runs.
    if (EventListener own = entry->listeners[i]) own(entry, event);
    if (EventListener node = _listeners[i]) node(entry, event);
}

void SkeletonAnimation::setNodeListener(TrackEventType type, EventListener listener) {
    _listeners[static_cast<int>(type)] = std::move(listener);
}

void SkeletonAnimation::setEntryListener(TrackEntry* entry, TrackEventType type, EventListener listener) {
    if (entry) entry->listeners[static_cast<int>(type)] = std::move(listener);
}

namespace {
SkeletonAnimation::EventListener withoutEvent(const SkeletonAnimation::EntryListener& listener) {
    if (!listener) return nullptr;
    return [listener](TrackEntry* entry, Event*) { listener(entry); };
}
} // namespace

void SkeletonAnimation::setStartListener(const EntryListener& l) { setNodeListener(TrackEventType::Start, withoutEvent(l)); }
void SkeletonAnimation::setInterruptListener(const EntryListener& l) {
    setNodeListener(TrackEventType::Interrupt, withoutEvent(l));
}
void SkeletonAnimation::setEndListener(const EntryListener& l) { setNodeListener(TrackEventType::End, withoutEvent(l)); }
void SkeletonAnimation::setCompleteListener(const EntryListener& l) {
    setNodeListener(TrackEventType::Complete, withoutEvent(l));
}
void SkeletonAnimation::setDisposeListener(const EntryListener& l) {
    setNodeListener(TrackEventType::Dispose, withoutEvent(l));
}
void SkeletonAnimation::setEventListener(const EventListener& l) { setNodeListener(TrackEventType::Event, l); }

void SkeletonAnimation::setTrackStartListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Start, withoutEvent(l));
}
void SkeletonAnimation::setTrackInterruptListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Interrupt, withoutEvent(l));
}
void SkeletonAnimation::setTrackEndListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::End, withoutEvent(l));
}
void SkeletonAnimation::setTrackCompleteListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Complete, withoutEvent(l));
}
void SkeletonAnimation::setTrackDisposeListener(TrackEntry* e, const EntryListener& l) {
    setEntryListener(e, TrackEventType::Dispose, withoutEvent(l));
}
void SkeletonAnimation::setTrackEventListener(TrackEntry* e, const EventListener& l) {
    setEntryListener(e, TrackEventType::Event, l);
}

} // namespace spine
