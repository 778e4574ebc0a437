// Particle scripts and materials of our own JSON format: reading, and the parts they make.
#include "engine/particles/ParticleScript3D.h"
#include "engine/base/Geometry3D.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include <algorithm>
#include <cmath>
#include <rapidjson/document.h>

namespace cc {

namespace {

// Scripts give angles and turning speeds in degrees while the trigonometry here takes radians.
// Dividing by this factor goes the other way, as Align does.
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Two unit vectors across `axis`.
void basisAcross(const Vec3& axis, Vec3* u, Vec3* v) {
    // Normalised first, so the axis may have any non-zero length. With n and u then perpendicular
    // and of length one, v needs no normalising of its own.
    const Vec3 n = vec3::normalized(axis);
    // The helper must not run along n, or the cross product would shrink towards zero and lose its
    // direction. An axis mostly along x takes y instead: n = (1, 0, 0) gives u = (0, 0, 1) and v =
    // (0, -1, 0).
    const Vec3 helper = std::fabs(n.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    *u = vec3::normalized(cross(n, helper));
    *v = cross(n, *u);
}

// `v` turned about the unit `axis` by `radians` (Rodrigues).
Vec3 turned(const Vec3& v, const Vec3& axis, float radians) {
    // The formula holds only for an axis of length one, so callers normalise it first. Turning (1,
    // 0, 0) about (0, 0, 1) by 90 degrees has c = 0 and s = 1 and gives (0, 1, 0).
    const float c = std::cos(radians), s = std::sin(radians);
    return vec3::scaled(v, c) + vec3::scaled(cross(axis, v), s) + vec3::scaled(axis, vec3::dot(axis, v) * (1 - c));
}

} // namespace

// ---- emitter ----

float ShapeEmitter3D::random() const {
    // xorshift32: the same script gives the same particles on every machine.
    _seed ^= _seed << 13;
    // Each shift feeds the next and the result is the state for the following call, so _seed
    // changes even in a const method. A zero state would stay zero, so the seed has to start as
    // something else.
    _seed ^= _seed >> 17;
    _seed ^= _seed << 5;
    // Keeps the upper 24 bits, which a float holds exactly, so the result runs from 0 up to
    // 16777215 / 16777216 and never rounds up to 1.
    return static_cast<float>(_seed >> 8) / static_cast<float>(1u << 24);
}

// Picks a start point from the shape, then a direction, then speed and life. Numbers are drawn
// from random() only where a setting needs them, so adding, dropping or moving a draw changes the
// particles an existing script gives.
void ShapeEmitter3D::initParticle(Particle3D& p) const {
    Vec3 at = position;
    switch (shape) {
        case Shape::Point: break;
        case Shape::Box:
            // The extent is the full side length, centred on the position: an extent.x of 4 gives
            // offsets from -2 up to just under 2.
            at = at + Vec3((random() - 0.5f) * extent.x, (random() - 0.5f) * extent.y, (random() - 0.5f) * extent.z);
            break;
        case Shape::Circle: {
            Vec3 u, v;
            basisAcross(axis, &u, &v);
            // The point lands on the rim, exactly `radius` from the centre, not inside the disc.
            const float a = random() * 2 * 3.14159265f;
            at = at + vec3::scaled(u, std::cos(a) * radius) + vec3::scaled(v, std::sin(a) * radius);
            break;
        }
        case Shape::Sphere: {
            // An even z together with an even turn spreads points evenly over the sphere's
            // surface. The max keeps a rounding error just below zero out of the square root.
            const float z = random() * 2 - 1, a = random() * 2 * 3.14159265f, r = std::sqrt(std::max(0.0f, 1 - z * z));
            at = at + vec3::scaled(Vec3(r * std::cos(a), r * std::sin(a), z), radius);
            break;
        }
        case Shape::Line: at = at + vec3::scaled(lineEnd - position, random()); break;
    }
    Vec3 dir = vec3::normalized(direction);
    if (angle > 0) {
        // Spread: tilted up to `angle` from the direction, at any turn about it.
        Vec3 u, v;
        basisAcross(dir, &u, &v);
        // The tilt is even in angle, not in area, so directions crowd towards the middle of the
        // cone. As dir, u and v are perpendicular and of length one, the tilted direction keeps
        // length one and the speed below is not distorted.
        const float tilt = random() * angle * kDegRad, spin = random() * 2 * 3.14159265f;
        dir = vec3::scaled(dir, std::cos(tilt)) + vec3::scaled(u, std::sin(tilt) * std::cos(spin)) +
              vec3::scaled(v, std::sin(tilt) * std::sin(spin));
    }
    // Equal ends take the value without a draw. This is the usual case for a script that gives a
    // single number, which ScriptReader::range stores in both ends.
    const float speed = velocityMin == velocityMax ? velocityMin : velocityMin + random() * (velocityMax - velocityMin);
    const float life = lifetimeMin == lifetimeMax ? lifetimeMin : lifetimeMin + random() * (lifetimeMax - lifetimeMin);
    p.position = at;
    // From here on `direction` is a velocity, heading and speed in one; the affectors add to it
    // and turn it as such.
    p.direction = vec3::scaled(dir, speed);
    // Both start at the full life. The Colour affector divides one by the other, so
    // totalTimeToLive has to keep the starting value while timeToLive runs down.
    p.timeToLive = p.totalTimeToLive = life;
    p.color = color;
    p.size = size;
    p.rotation = 0;
}

// ---- affectors ----

void ScriptAffector3D::updateAffector(Particle3D& p, float dt) {
    // The fields change meaning with the kind: `vector` is an acceleration for LinearForce, a
    // point for Gravity, growth for Scale and an axis for Vortex. Amounts are per second, hence
    // the factor dt.
    switch (kind) {
        case Kind::LinearForce: p.direction = p.direction + vec3::scaled(vector, dt); break;
        case Kind::Gravity: {
            const Vec3 toward = vector - p.position;
            // Only the heading towards the point is used, so the pull is equally strong at any
            // distance, and a negative strength pushes away. At the point itself there is no
            // heading, and nothing is added.
            if (vec3::length(toward) > 1e-6f) p.direction = p.direction + vec3::scaled(vec3::normalized(toward), strength * dt);
            break;
        }
        // Growth is a fixed amount per second, not a ratio: a rate of (2, 2, 2) over half a second
        // adds 1 to each axis.
        case Kind::Scale: p.size = p.size + vec3::scaled(vector, dt); break;
        // Sets the colour outright, so the one the emitter gave is replaced as soon as there are
        // keys.
        case Kind::Colour: {
            if (keys.empty()) break;
            // The share of life used, 0 at birth and 1 at the end. A particle with no life at all
            // counts as used up, which also avoids dividing by zero.
            const float used = p.totalTimeToLive > 0 ? std::clamp(1 - p.timeToLive / p.totalTimeToLive, 0.0f, 1.0f) : 1;
            // Relies on keys in ascending order. Being strict, the test passes over a key that
            // lies exactly at `used`, so two keys at the same time make a hard step to the later
            // one.
            auto next = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first > used; });
            // Before the first key and after the last, the nearest key's colour holds.
            if (next == keys.begin()) {
                p.color = next->second;
            } else if (next == keys.end()) {
                p.color = keys.back().second;
            } else {
                const auto& a = *(next - 1);
                // With keys at 0.2 and 0.6 and 0.4 of the life used, t = 0.2 / 0.4 = 0.5, halfway
                // between the two colours. The search leaves a.first <= used < next->first, so the
                // span is above zero for ordered keys.
                const float span = next->first - a.first, t = span > 0 ? (used - a.first) / span : 1;
                const Color4F &c0 = a.second, &c1 = next->second;
                p.color = Color4F(c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t, c0.b + (c1.b - c0.b) * t,
                                  c0.a + (c1.a - c0.a) * t);
            }
            break;
        }
        // fmod keeps the sign, so the angle stays between -360 and 360: 350 + 20 becomes 10, and
        // -350 - 20 becomes -10.
        case Kind::Rotation: p.rotation = std::fmod(p.rotation + strength * dt, 360.0f); break;
        case Kind::Align:
            // Only the x and y parts of the motion count: (0, 3, 5) gives 90 degrees. With almost
            // none of either there is no heading to follow, and the last rotation stays.
            if (std::fabs(p.direction.x) + std::fabs(p.direction.y) > 1e-6f)
                p.rotation = std::atan2(p.direction.y, p.direction.x) / kDegRad;
            break;
        case Kind::Jet:
            // The push goes along the present motion, so a particle at rest has no heading to gain
            // speed in and stays at rest.
            if (vec3::length(p.direction) > 1e-6f)
                p.direction = p.direction + vec3::scaled(vec3::normalized(p.direction), strength * dt);
            break;
        // Turns the velocity, not the position, so the heading bends while the speed stays the
        // same. A strength of 90 over half a second turns it by 45 degrees. turned() needs the
        // axis at length one.
        case Kind::Vortex: p.direction = turned(p.direction, vec3::normalized(vector), strength * kDegRad * dt); break;
    }
}

// ---- observers ----

void ScriptObserver3D::observe(PUParticleSystem3D& system, float) {
    // An observer acts once: _done is set before the handler runs, and later calls end here even
    // while the condition still holds.
    if (_done) return;
    // The threshold is a time or a particle count, depending on the condition. Comparing with "at
    // least" means a frame that jumps past the value still fires.
    const bool met = condition == Condition::OnTime ? system.getTimeElapsedSinceStart() >= threshold
                                                    : system.getAliveParticleCount() >= threshold;
    if (!met) return;
    _done = true;
    if (handler == Handler::StopSystem) {
        system.stopParticleSystem();
        return;
    }
    // Every emitter with the name is switched, not just the first. The cast skips emitters of
    // other types, which have no script name to compare.
    for (PUEmitter* e : system.getEmitters())
        if (auto* named = dynamic_cast<ShapeEmitter3D*>(e); named && named->name == emitter) named->setEnabled(enable);
}

// ---- box and sphere render ----

Particle3DShapeRender* Particle3DShapeRender::create(Shape shape) {
    // The first reference is handed to the autorelease pool, so the caller does not own the result
    // and has to give it to an owner before the pool drains.
    auto* render = new Particle3DShapeRender();
    render->_shape = shape;
    render->autorelease();
    return render;
}

Particle3DShapeRender* Particle3DShapeRender::createModel(std::vector<Vec3> triangles) {
    Particle3DShapeRender* render = create(Shape::Model);
    // Cuts off one or two points left at the end that make no triangle: 8 points become 6. The
    // index list then always holds whole triangles.
    triangles.resize(triangles.size() / 3 * 3);
    render->_model = std::move(triangles);
    return render;
}

namespace {
// A static inside a function is set up on first use, so the reader can be registered even while
// other static objects are being built. It is null until then, and buildParticleSystem3D refuses
// model renders while it is.
ParticleModelReader& modelReader() {
    static ParticleModelReader reader = nullptr;
    return reader;
}
} // namespace

// Has to be called before a script with a model render is built; passing null switches such
// renders off again.
void setParticleModelReader(ParticleModelReader reader) { modelReader() = reader; }

Particle3DShapeRender::~Particle3DShapeRender() {
    if (_texture) _texture->release();
}

void Particle3DShapeRender::setTexture(Texture2D* texture) {
    // Retaining first matters when the same texture is set again: releasing first could destroy
    // it. Null is accepted and leaves the render without a texture.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

namespace {

// The unit shape's corners (offsets from the centre, half size 0.5) with texture
// coordinates, and its triangles.
void unitShape(Particle3DShapeRender::Shape shape, const std::vector<Vec3>& model, std::vector<Vec3>* points,
               std::vector<Tex2F>* uvs, std::vector<unsigned short>* tris) {
    if (shape == Particle3DShapeRender::Shape::Model) {
        // Model points are taken as they are, neither centred nor brought to unit size. Each has
        // its own 16-bit index, so a model must stay within 65535 points. All texture coordinates
        // are (0, 0), so a texture adds one colour, not a picture.
        for (size_t i = 0; i < model.size(); ++i) {
            points->push_back(model[i]);
            uvs->push_back(Tex2F{0, 0});
            tris->push_back(static_cast<unsigned short>(i));
        }
        return;
    }
    if (shape == Particle3DShapeRender::Shape::Box) {
        // Four corners a face, so each face takes the whole texture.
        const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // Six faces of four corners give 24 points, and two triangles a face give 36 indices.
        for (const Vec3& n : normals) {
            Vec3 u, v;
            basisAcross(n, &u, &v);
            const unsigned short base = static_cast<unsigned short>(points->size());
            const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                points->push_back(vec3::scaled(n, 0.5f) + vec3::scaled(u, 0.5f * su[k]) + vec3::scaled(v, 0.5f * sv[k]));
                // Turns the corner signs into coordinates from 0 to 1, with the second one
                // flipped: corner (-1, -1) gets (0, 1) and corner (1, 1) gets (1, 0).
                uvs->push_back(Tex2F{(su[k] + 1) / 2, (1 - sv[k]) / 2});
            }
            tris->insert(tris->end(), {base, static_cast<unsigned short>(base + 1), static_cast<unsigned short>(base + 2),
                                       base, static_cast<unsigned short>(base + 2), static_cast<unsigned short>(base + 3)});
        }
        return;
    }
    // The grid has 7 rows of 9 points, 63 in all, and 6 * 8 cells of two triangles, which makes
    // 288 indices.
    const int stacks = 6, slices = 8;
    for (int i = 0; i <= stacks; ++i) {
        const float phi = 3.14159265f * i / stacks;
        // The ninth column repeats the place of the first but with texture coordinate 1. Without
        // it the last slice would run from 7/8 back to 0 and squeeze the whole picture in
        // backwards.
        for (int j = 0; j <= slices; ++j) {
            const float theta = 2 * 3.14159265f * j / slices;
            points->push_back(Vec3(0.5f * std::sin(phi) * std::cos(theta), 0.5f * std::cos(phi), 0.5f * std::sin(phi) * std::sin(theta)));
            uvs->push_back(Tex2F{static_cast<float>(j) / slices, static_cast<float>(i) / stacks});
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // A row holds slices + 1 points, so b lies straight below a in the next row: i = 1, j
            // = 2 gives a = 11 and b = 20.
            const unsigned short a = static_cast<unsigned short>(i * (slices + 1) + j), b = static_cast<unsigned short>(a + slices + 1);
            tris->insert(tris->end(), {a, b, static_cast<unsigned short>(a + 1), static_cast<unsigned short>(a + 1), b,
                                       static_cast<unsigned short>(b + 1)});
        }
}

// Clamping before the cast keeps bright colours from wrapping round: 1.2 becomes 255. Rounding
// takes 0.5, which is 127.5, to 128.
uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

} // namespace

// Makes the shape once, stamps a copy of it for each live particle into _vertices and _indices,
// then cuts those buffers into draw commands small enough for 16-bit indices.
void Particle3DShapeRender::render(Renderer* renderer, const Mat4& transform, ParticleSystem3D* system) {
    std::vector<Vec3> points;
    std::vector<Tex2F> uvs;
    std::vector<unsigned short> tris;
    unitShape(_shape, _model, &points, &uvs, &tris);
    // A model without triangles draws nothing; leaving here also keeps the division by
    // points.size() below from being by zero.
    if (points.empty()) return;
    // Particles of a system that does not keep them local are in the world: they are taken
    // into the node's space, where the renderer expects vertices.
    Mat4 worldToNode;
    const bool local = system->isKeepLocal();
    if (!local && !matrix::inverse(system->getNodeToWorldTransform(), &worldToNode)) return;
    const Color4B tint = displayedColorOf(system);
    const auto& particles = system->getParticlePool().getActiveDataList();
    // How many whole particles fit in one command: 65535 / 24 = 2730 boxes or 65535 / 63 = 1040
    // spheres. The shape may not have more than 65535 points, or this would be 0.
    const size_t perCommand = 0xFFFF / points.size();
    _vertices.clear();
    _indices.clear();
    _vertices.reserve(particles.size() * points.size());
    _indices.reserve(particles.size() * tris.size());
    for (const Particle3D* p : particles) {
        // Only the centre is taken into node space. The corner offsets are added there, so the
        // node's own scale and turn act on the shapes in both cases.
        const Vec3 centre = local ? p->position : vec3::transformPoint(worldToNode, p->position);
        // The tint runs from 0 to 255 while the other two factors run from 0 to 1, hence the
        // single division by 255.
        const float a = color.a * p->color.a * tint.a / 255.0f;
        const Color4B c(channel(color.r * p->color.r * tint.r / 255.0f * a), channel(color.g * p->color.g * tint.g / 255.0f * a),
                        channel(color.b * p->color.b * tint.b / 255.0f * a), channel(a));
        // Indices count from the first vertex of their own command, so the base goes back to 0
        // when a new one begins: after 1040 spheres, 65520 % 65520 = 0. The loop that makes the
        // commands must cut at the same perCommand.
        const size_t base = _vertices.size() % (perCommand * points.size());
        for (size_t k = 0; k < points.size(); ++k) {
            V3F_C4B_T2F v;
            // The render's size and the particle's size multiply, axis by axis: a corner at 0.5
            // with sizes 2 and 3 lies 3 units from the centre.
            v.vertices = centre + Vec3(points[k].x * size * p->size.x, points[k].y * size * p->size.y, points[k].z * size * p->size.z);
            v.colors = c;
            v.texCoords = uvs[k];
            _vertices.push_back(v);
        }
        for (unsigned short t : tris) _indices.push_back(static_cast<unsigned short>(base + t));
    }
    const size_t count = particles.size();
    GLProgramState* state = drawStateOf(system, _texture ? GLProgramCache::POSITION_TEXTURE_COLOR : GLProgramCache::POSITION_COLOR);
    size_t command = 0;
    // 2500 spheres become commands of 1040, 1040 and 420. With no live particles the loop adds
    // none.
    for (size_t first = 0; first < count; first += perCommand, ++command) {
        const size_t n = std::min(perCommand, count - first);
        // Commands are kept from call to call and added only when more are needed. They are held
        // by pointer, so growing the list does not move one already given to the renderer.
        if (_commands.size() <= command) {
            _commands.push_back(std::make_unique<TrianglesCommand>());
            _commands.back()->setOwner(this);
        }
        // These are raw pointers into the member buffers, so both have to be full before this loop
        // and must stay untouched until the renderer has drawn them.
        Triangles t{&_vertices[first * points.size()], &_indices[first * tris.size()],
                    static_cast<unsigned int>(n * points.size()), static_cast<unsigned int>(n * tris.size())};
        _commands[command]->init(system->getGlobalZOrder(), _texture, state, system->getBlendFunc(), t, transform);
        renderer->addCommand(_commands[command].get());
    }
}

// ---- reading ----

namespace {

using JsonValue = rapidjson::Value;

// Readers for single JSON values and whole parts. They return false on bad input and leave the
// reason in `error`, so calls can be chained with || or && and stop at the first failure.
struct ScriptReader {
    std::string error;

    bool fail(const std::string& why) {
        // The first reason is kept, as it is closest to the cause. Returning false lets callers
        // write `return fail(...)`.
        if (error.empty()) error = why;
        return false;
    }

    // A finite number within the magnitude limit (absent: `def`).
    bool number(const JsonValue& obj, const char* key, float def, float* out, float lo = -ParticleScriptLimits::kMaxMagnitude,
                float hi = ParticleScriptLimits::kMaxMagnitude) {
        auto it = obj.FindMember(key);
        // The default is stored without being held against lo and hi, so callers have to pass one
        // that fits.
        if (it == obj.MemberEnd()) return *out = def, true;
        if (!it->value.IsNumber()) return fail(std::string("\"") + key + "\" is not a number");
        const double v = it->value.GetDouble();
        // Both bounds are allowed values. The test is made on the double, before narrowing to
        // float.
        if (!std::isfinite(v) || v < lo || v > hi) return fail(std::string("\"") + key + "\" is out of range");
        *out = static_cast<float>(v);
        return true;
    }

    // A number, or [min, max].
    bool range(const JsonValue& obj, const char* key, float def, float* lo, float* hi, float min, float max) {
        auto it = obj.FindMember(key);
        if (it != obj.MemberEnd() && it->value.IsArray()) {
            const JsonValue& a = it->value;
            if (a.Size() != 2 || !a[0].IsNumber() || !a[1].IsNumber()) return fail(std::string("\"") + key + "\" is not [min, max]");
            const double l = a[0].GetDouble(), h = a[1].GetDouble();
            // Equal ends are accepted, while reversed ones such as [5, 2] are refused.
            if (!std::isfinite(l) || !std::isfinite(h) || l < min || h > max || l > h)
                return fail(std::string("\"") + key + "\" is out of range");
            *lo = static_cast<float>(l), *hi = static_cast<float>(h);
            return true;
        }
        // A single number, or the default, fills both ends, which makes the value fixed for the
        // emitter.
        if (!number(obj, key, def, lo, min, max)) return false;
        *hi = *lo;
        return true;
    }

    // The list must have exactly `count` entries. A failure part way leaves the earlier entries in
    // `out`, which is why vec and colour read into an array of their own and set their result only
    // on success.
    bool numbers(const JsonValue& obj, const char* key, size_t count, const float* def, float* out) {
        auto it = obj.FindMember(key);
        if (it == obj.MemberEnd()) {
            std::copy(def, def + count, out);
            return true;
        }
        if (!it->value.IsArray() || it->value.Size() != count)
            return fail(std::string("\"") + key + "\" is not a list of " + std::to_string(count) + " numbers");
        for (size_t i = 0; i < count; ++i) {
            const JsonValue& v = it->value[static_cast<rapidjson::SizeType>(i)];
            if (!v.IsNumber() || !std::isfinite(v.GetDouble()) || std::fabs(v.GetDouble()) > ParticleScriptLimits::kMaxMagnitude)
                return fail(std::string("\"") + key + "\" holds a bad number");
            out[i] = static_cast<float>(v.GetDouble());
        }
        return true;
    }

    bool vec(const JsonValue& obj, const char* key, const Vec3& def, Vec3* out) {
        const float d[3] = {def.x, def.y, def.z};
        float v[3];
        if (!numbers(obj, key, 3, d, v)) return false;
        *out = Vec3(v[0], v[1], v[2]);
        return true;
    }

    // `out` is the default as well as the result, so callers set it beforehand. Channels outside 0
    // to 1 are clamped, not refused: 1.5 becomes 1.
    bool colour(const JsonValue& obj, const char* key, Color4F* out) {
        const float d[4] = {out->r, out->g, out->b, out->a};
        float v[4];
        if (!numbers(obj, key, 4, d, v)) return false;
        *out = Color4F(std::clamp(v[0], 0.0f, 1.0f), std::clamp(v[1], 0.0f, 1.0f), std::clamp(v[2], 0.0f, 1.0f),
                       std::clamp(v[3], 0.0f, 1.0f));
        return true;
    }

    // A missing value and one that is not a string both read as empty. No error is recorded here;
    // callers that need a value have to refuse the empty one themselves.
    static std::string text(const JsonValue& obj, const char* key) {
        auto it = obj.FindMember(key);
        return it != obj.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
    }

    // The list under `key` (absent: empty), at most `limit` objects.
    const JsonValue* list(const JsonValue& obj, const char* key, size_t limit) {
        // Static, so the pointer stays good after the return. An absent list is thus not an error,
        // and only a null result means failure.
        static const JsonValue empty(rapidjson::kArrayType);
        auto it = obj.FindMember(key);
        if (it == obj.MemberEnd()) return &empty;
        if (!it->value.IsArray()) return fail(std::string("\"") + key + "\" is not a list"), nullptr;
        if (it->value.Size() > limit)
            return fail(std::string("more than ") + std::to_string(limit) + " entries in \"" + key + "\""), nullptr;
        // Checked here so that callers can look up members of the entries at once, which RapidJSON
        // allows only on objects.
        for (const JsonValue& v : it->value.GetArray())
            if (!v.IsObject()) return fail(std::string("an entry of \"") + key + "\" is not an object"), nullptr;
        return &it->value;
    }

    bool emitter(const JsonValue& v, ShapeEmitter3D& e) {
        static const std::pair<const char*, ShapeEmitter3D::Shape> shapes[] = {
            {"point", ShapeEmitter3D::Shape::Point}, {"box", ShapeEmitter3D::Shape::Box},
            {"circle", ShapeEmitter3D::Shape::Circle}, {"sphere", ShapeEmitter3D::Shape::Sphere},
            {"line", ShapeEmitter3D::Shape::Line}};
        const std::string type = text(v, "type");
        auto it = std::find_if(std::begin(shapes), std::end(shapes), [&](const auto& s) { return type == s.first; });
        if (it == std::end(shapes)) return fail("unknown emitter type '" + type + "'");
        e.shape = it->second;
        e.name = text(v, "name");
        float rate, size;
        auto sz = v.FindMember("size");
        // "size" may be one number for all axes or a list of three. The kind is settled first
        // because vec would refuse a plain number.
        const bool sizeIsNumber = sz != v.MemberEnd() && sz->value.IsNumber();
        // The chain runs from left to right, and "position" has to come before "end": the position
        // just read is the default end, so a line without one shrinks to a point.
        if (!number(v, "rate", 10, &rate, 0, ParticleScriptLimits::kMaxRate) ||
            !range(v, "lifetime", 1, &e.lifetimeMin, &e.lifetimeMax, 0, 1e5f) ||
            !range(v, "velocity", 0, &e.velocityMin, &e.velocityMax, 0, ParticleScriptLimits::kMaxMagnitude) ||
            !number(v, "angle", 0, &e.angle, 0, 180) || !number(v, "radius", 0, &e.radius, 0, ParticleScriptLimits::kMaxMagnitude) ||
            !vec(v, "position", Vec3(), &e.position) || !vec(v, "direction", Vec3(0, 1, 0), &e.direction) ||
            !vec(v, "box", Vec3(), &e.extent) || !vec(v, "axis", Vec3(0, 1, 0), &e.axis) ||
            !vec(v, "end", e.position, &e.lineEnd) || !colour(v, "color", &e.color))
            return false;
        if (sizeIsNumber) {
            if (!number(v, "size", 1, &size, 0, ParticleScriptLimits::kMaxMagnitude)) return false;
            e.size = Vec3(size, size, size);
        } else if (!vec(v, "size", Vec3(1, 1, 1), &e.size)) {
            return false;
        }
        e.setEmissionRate(rate);
        // Only a plain false turns the emitter off; a missing value or one of another type leaves
        // it on.
        e.setEnabled(!v.HasMember("enabled") || !v["enabled"].IsBool() || v["enabled"].GetBool());
        return true;
    }

    bool affector(const JsonValue& v, ScriptAffector3D& a) {
        using K = ScriptAffector3D::Kind;
        const std::string type = text(v, "type");
        if (type == "linearForce") {
            a.kind = K::LinearForce;
            return vec(v, "force", Vec3(), &a.vector);
        }
        if (type == "gravity") {
            a.kind = K::Gravity;
            return vec(v, "position", Vec3(), &a.vector) && number(v, "strength", 0, &a.strength);
        }
        if (type == "scale") {
            a.kind = K::Scale;
            return vec(v, "rate", Vec3(), &a.vector);
        }
        if (type == "colour") {
            a.kind = K::Colour;
            const JsonValue* keys = v.HasMember("keys") && v["keys"].IsArray() ? &v["keys"] : nullptr;
            // The message spells the limit out, so it has to change along with kMaxColourKeys.
            if (!keys || keys->Size() == 0 || keys->Size() > ParticleScriptLimits::kMaxColourKeys)
                return fail("a colour affector's \"keys\" is not a list of 1 to 32 keys");
            // Lies below the smallest allowed "at", so the first key passes the order check even
            // at 0.
            float last = -1;
            for (const JsonValue& k : keys->GetArray()) {
                if (!k.IsObject()) return fail("a colour key is not an object");
                float at;
                Color4F c(1, 1, 1, 1);
                if (!number(k, "at", 0, &at, 0, 1) || !colour(k, "color", &c)) return false;
                // Equal times pass, which is how a script asks for a hard colour step. The search
                // in updateAffector depends on this order. A key without "at" counts as 0 and so
                // fails after any later one.
                if (at < last) return fail("colour keys are not in order");
                last = at;
                a.keys.emplace_back(at, c);
            }
            return true;
        }
        if (type == "rotation") {
            a.kind = K::Rotation;
            return number(v, "speed", 0, &a.strength);
        }
        if (type == "align") {
            a.kind = K::Align;
            return true;
        }
        if (type == "jet") {
            a.kind = K::Jet;
            return number(v, "acceleration", 0, &a.strength);
        }
        if (type == "vortex") {
            a.kind = K::Vortex;
            return vec(v, "axis", Vec3(0, 1, 0), &a.vector) && number(v, "speed", 0, &a.strength);
        }
        return fail("unknown affector type '" + type + "'");
    }

    // `emitters` holds the emitters of the same technique, so a handler cannot name one from
    // another technique.
    bool observer(const JsonValue& v, ScriptObserver3D& o, const std::vector<ShapeEmitter3D*>& emitters) {
        const std::string type = text(v, "type");
        if (type == "onTime") {
            o.condition = ScriptObserver3D::Condition::OnTime;
            if (!number(v, "after", 0, &o.threshold, 0)) return false;
        } else if (type == "onCount") {
            o.condition = ScriptObserver3D::Condition::OnCount;
            if (!number(v, "atLeast", 0, &o.threshold, 0)) return false;
        } else {
            return fail("unknown observer type '" + type + "'");
        }
        auto h = v.FindMember("handler");
        if (h == v.MemberEnd() || !h->value.IsObject()) return fail("an observer has no handler");
        const std::string kind = text(h->value, "type");
        if (kind == "stopSystem") {
            o.handler = ScriptObserver3D::Handler::StopSystem;
        } else if (kind == "enableEmitter") {
            o.handler = ScriptObserver3D::Handler::EnableEmitter;
            o.emitter = text(h->value, "emitter");
            o.enable = !h->value.HasMember("enabled") || !h->value["enabled"].IsBool() || h->value["enabled"].GetBool();
            // Checked at load time because observe would just switch nothing if no emitter had the
            // name.
            if (std::none_of(emitters.begin(), emitters.end(), [&](const ShapeEmitter3D* e) { return e->name == o.emitter; }))
                return fail("an observer names an unknown emitter '" + o.emitter + "'");
        } else {
            return fail("unknown handler type '" + kind + "'");
        }
        return true;
    }
};

// A plain relative name: no folder climbing, not absolute.
bool plainRelative(const std::string& name) {
    // Accepts "fx/smoke.png" and refuses "/smoke.png", "fx\\smoke.png" and an empty name; the loop
    // below then looks at each folder part.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // The <= matters for a trailing slash: in "fx/" the last start equals the length, the part is
    // empty and the name is refused. "fx//a" and "fx/../a" fail on their middle part.
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == ".." || part.empty()) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// The root object of a file of the given format and version 1.
bool rootOf(rapidjson::Document& doc, const std::string& text, const char* format, std::string* error) {
    if (text.size() > ParticleScriptLimits::kMaxFileBytes) return *error = "larger than 1 MiB", false;
    // The iterative parser keeps its nesting on the heap, so a deeply nested file cannot exhaust
    // the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return *error = "not a JSON object", false;
    auto f = doc.FindMember("format");
    // Keeps the two kinds of file apart: a material file passed as a script stops here with a
    // clear reason.
    if (f == doc.MemberEnd() || !f->value.IsString() || std::string(f->value.GetString()) != format)
        return *error = std::string("\"format\" is not \"") + format + "\"", false;
    auto v = doc.FindMember("version");
    // Must be written as the integer 1; RapidJSON reads 1.0 as a double, and IsInt then refuses
    // it.
    if (v == doc.MemberEnd() || !v->value.IsInt() || v->value.GetInt() != 1)
        return *error = "unsupported \"version\" (this engine reads 1)", false;
    return true;
}

// Names have to match exactly, and no name means normal. An unknown name clears `ok`, so callers
// test that before they use the result.
BlendFunc blendNamed(const std::string& name, bool* ok) {
    *ok = true;
    if (name.empty() || name == "normal") return {0x0302, 0x0303};
    if (name == "additive") return {0x0302, 1};
    if (name == "opaque") return {1, 0};
    if (name == "multiply") return {0x0306, 0x0303};
    *ok = false;
    return {};
}

} // namespace

// Adds to `out` without clearing it, and a name already there is replaced. On failure the
// materials read before the bad one remain, so the caller should drop the map.
bool readParticleMaterials3D(const std::string& text, std::map<std::string, ParticleMaterial3D>* out, std::string* error) {
    rapidjson::Document doc;
    if (!rootOf(doc, text, "particle-materials-3d", error)) return false;
    auto m = doc.FindMember("materials");
    if (m == doc.MemberEnd() || !m->value.IsObject()) return *error = "no \"materials\" object", false;
    if (m->value.MemberCount() > 1024) return *error = "more than 1024 materials", false;
    ScriptReader r;
    for (const auto& entry : m->value.GetObject()) {
        if (!entry.value.IsObject()) return *error = "a material is not an object", false;
        ParticleMaterial3D mat;
        mat.texture = ScriptReader::text(entry.value, "texture");
        if (!mat.texture.empty() && !plainRelative(mat.texture))
            return *error = "material '" + std::string(entry.name.GetString()) + "': the texture is not a plain relative name", false;
        bool ok;
        mat.blend = blendNamed(ScriptReader::text(entry.value, "blend"), &ok);
        if (!ok) return *error = "material '" + std::string(entry.name.GetString()) + "': unknown blend", false;
        if (!r.colour(entry.value, "color", &mat.color)) return *error = r.error, false;
        (*out)[entry.name.GetString()] = mat;
    }
    return true;
}

// `folder` is where textures are looked for and `scriptFolder` where models are. The latter is put
// straight before the model's name, so it has to end in a slash or be empty.
bool buildParticleSystem3D(PUParticleSystem3D& system, const std::string& text,
                           const std::map<std::string, ParticleMaterial3D>& materials, const std::string& folder,
                           std::string* error, const std::string& scriptFolder) {
    rapidjson::Document doc;
    if (!rootOf(doc, text, "particle-script-3d", error)) return false;
    auto sys = doc.FindMember("system");
    if (sys == doc.MemberEnd() || !sys->value.IsObject()) return *error = "no \"system\" object", false;
    const JsonValue& s = sys->value;
    ScriptReader r;
    float scaleVelocity = 1;
    const JsonValue* techniques = r.list(s, "techniques", ParticleScriptLimits::kMaxTechniques);
    if (!techniques || !r.number(s, "scaleVelocity", 1, &scaleVelocity)) return *error = r.error, false;
    if (techniques->Size() == 0) return *error = "no technique", false;
    // Everything is read and checked before the system changes.
    std::vector<PUParticleSystem3D*> built;
    // Takes its message from r.error, so a failing path has to call r.fail first. The technique
    // being read is already in `built` and is released with the rest.
    auto discard = [&] {
        for (PUParticleSystem3D* t : built) t->release();
        *error = r.error;
        return false;
    };
    for (const JsonValue& t : techniques->GetArray()) {
        auto* technique = new PUParticleSystem3D();
        technique->init();
        built.push_back(technique);
        technique->setName(ScriptReader::text(t, "name"));
        float quota;
        if (!r.number(t, "quota", 500, &quota, 0, static_cast<float>(ParticleScriptLimits::kMaxQuota))) return discard();
        // A fraction is dropped, so 99.9 gives 99. The lower bound of 0 above keeps the cast to
        // unsigned well defined.
        technique->setParticleQuota(static_cast<unsigned int>(quota));
        // The reverse of "enabled": only a plain true switches this on.
        technique->setKeepLocal(t.HasMember("keepLocal") && t["keepLocal"].IsBool() && t["keepLocal"].GetBool());
        technique->setParticleSystemScaleVelocity(scaleVelocity);
        const JsonValue* emitters = r.list(t, "emitters", ParticleScriptLimits::kMaxParts);
        const JsonValue* affectors = r.list(t, "affectors", ParticleScriptLimits::kMaxParts);
        const JsonValue* observers = r.list(t, "observers", ParticleScriptLimits::kMaxParts);
        if (!emitters || !affectors || !observers) return discard();
        std::vector<ShapeEmitter3D*> shapeEmitters;
        for (const JsonValue& v : emitters->GetArray()) {
            auto* e = new ShapeEmitter3D();
            // Added before it is read, so the technique holds it and a failed read needs no
            // clean-up of its own: discard releases the technique and its parts with it. Affectors
            // and observers follow the same order.
            technique->addEmitter(e);
            e->release();
            if (!r.emitter(v, *e)) return discard();
            shapeEmitters.push_back(e);
        }
        for (const JsonValue& v : affectors->GetArray()) {
            auto* a = new ScriptAffector3D();
            technique->addAffector(a);
            a->release();
            if (!r.affector(v, *a)) return discard();
        }
        // Observers come after all emitters because their handlers are checked against
        // shapeEmitters.
        for (const JsonValue& v : observers->GetArray()) {
            auto* o = new ScriptObserver3D();
            technique->addObserver(o);
            o->release();
            if (!r.observer(v, *o, shapeEmitters)) return discard();
        }
        // The material: texture, blend and colour for the render.
        ParticleMaterial3D material;
        const std::string materialName = ScriptReader::text(t, "material");
        // No name means the default material, while an unknown name fails the whole script. A
        // texture that cannot be had is only logged below, and the particles are drawn without it.
        if (!materialName.empty()) {
            auto m = materials.find(materialName);
            if (m == materials.end()) return r.fail("unknown material '" + materialName + "'"), discard();
            material = m->second;
            technique->setMaterialName(materialName);
        }
        technique->setBlendFunc(material.blend);
        Texture2D* texture = nullptr;
        if (!material.texture.empty()) {
            // Beside the material file; a link there that leads out of the game folders is refused.
            std::string refusal;
            const std::string path = FileUtils::getInstance()->resolveReferencedPath(
                folder, material.texture, FileUtils::ReferenceLookup::BesideOnly, &refusal);
            if (!path.empty()) texture = TextureCache::getShared()->addImage(path);
            if (!texture)
                log("PUParticleSystem3D: texture \"%s\" %s; particles are drawn plain", material.texture.c_str(),
                    refusal.empty() ? "not loaded" : refusal.c_str());
        }
        auto rit = t.FindMember("render");
        if (rit != t.MemberEnd()) {
            const JsonValue& rv = rit->value;
            if (!rv.IsObject()) return r.fail("\"render\" is not an object"), discard();
            const std::string type = ScriptReader::text(rv, "type");
            float size;
            // Starts from the material's colour, so a "color" in the render replaces it and is not
            // multiplied with it.
            Color4F c = material.color;
            if (!r.number(rv, "size", 1, &size, 0) || !r.colour(rv, "color", &c)) return discard();
            if (type == "quad") {
                auto* q = Particle3DQuadRender::create();
                q->setQuadSize(size);
                q->setColor(c);
                q->setTexture(texture);
                technique->setRender(q);
            } else if (type == "model") {
                const std::string model = ScriptReader::text(rv, "model");
                if (!plainRelative(model)) return r.fail("a model render's \"model\" is not a plain relative name"), discard();
                if (!modelReader()) return r.fail("model renders are not available"), discard();
                std::vector<Vec3> triangles = modelReader()(scriptFolder + model);
                if (triangles.empty()) return r.fail("model '" + model + "' not loaded"), discard();
                // The vector counts points, three for each triangle. At the limit, 4096 triangles
                // make 12288 points, which lets Particle3DShapeRender put 5 particles in one
                // command.
                if (triangles.size() > 3 * kMaxParticleModelTriangles)
                    return r.fail("model '" + model + "' has more than 4096 triangles"), discard();
                auto* m = Particle3DShapeRender::createModel(std::move(triangles));
                m->size = size;
                m->color = c;
                m->setTexture(texture);
                technique->setRender(m);
            } else if (type == "box" || type == "sphere") {
                auto* b = Particle3DShapeRender::create(type == "box" ? Particle3DShapeRender::Shape::Box
                                                                      : Particle3DShapeRender::Shape::Sphere);
                b->size = size;
                b->color = c;
                b->setTexture(texture);
                technique->setRender(b);
            } else {
                return r.fail("unknown render type '" + type + "'"), discard();
            }
        }
    }
    // No step from here on returns false, so the old techniques go only once their replacements
    // are complete.
    for (PUParticleSystem3D* t : system.getTechniques()) t->removeFromParent();
    for (PUParticleSystem3D* t : built) {
        // The system takes its own reference here; the release after it gives up the one from
        // `new`. The other way round the technique would be destroyed before it was added.
        system.addChild(t);
        t->release();
    }
    return true;
}

// Reads the script, finds and reads its material file if there is one, then hands both to
// buildParticleSystem3D, which alone changes the system.
bool loadParticleScript3D(PUParticleSystem3D& system, const std::string& file, const std::string& materialFile,
                          std::string* error) {
    FileUtils* files = FileUtils::getInstance();
    auto readCapped = [&](const std::string& path, std::string* out) {
        const std::string full = files->fullPathForFilename(path);
        if (full.empty() || !files->isFileExist(full)) return *error = "\"" + path + "\" does not exist", false;
        // The size is asked for before reading, so an oversized file is never loaded into memory.
        const long size = files->getFileSize(full);
        if (size < 0 || static_cast<size_t>(size) > ParticleScriptLimits::kMaxFileBytes)
            return *error = "\"" + path + "\" is larger than 1 MiB", false;
        *out = files->getStringFromFile(full);
        return true;
    };
    std::string script;
    if (!readCapped(file, &script)) return false;
    const std::string full = files->fullPathForFilename(file);
    const size_t slash = full.find_last_of('/');
    // Keeps the final slash, which the joins below and the model names in buildParticleSystem3D
    // count on.
    const std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    // The material file: the one given, else the one the script names beside it.
    std::string materialPath = materialFile;
    if (materialPath.empty()) {
        rapidjson::Document doc;
        // Parsed here just to find the material file's name. If that fails, the path stays empty
        // and buildParticleSystem3D parses the text again and reports the error.
        doc.Parse<rapidjson::kParseIterativeFlag>(script.c_str(), script.size());
        if (doc.IsObject() && doc.HasMember("materials") && doc["materials"].IsString()) {
            const std::string named = doc["materials"].GetString();
            if (!plainRelative(named)) return *error = "the material file it names is not a plain relative name", false;
            std::string refusal;
            materialPath = files->resolveReferencedPath(full, named, FileUtils::ReferenceLookup::BesideOnly, &refusal);
            // A refusal ends the load with its own reason; an empty path without one goes on to
            // the plain join below.
            if (!refusal.empty()) return *error = "the material file it names " + refusal, false;
            if (materialPath.empty()) materialPath = folder + named;  // reported missing below
        }
    }
    std::map<std::string, ParticleMaterial3D> materials;
    // Textures are looked for beside the material file and models beside the script. The two
    // folders differ when the caller passes a material file from elsewhere.
    std::string materialFolder = folder;
    if (!materialPath.empty()) {
        std::string text;
        if (!readCapped(materialPath, &text)) return false;
        std::string why;
        if (!readParticleMaterials3D(text, &materials, &why)) return *error = "material file: " + why, false;
        const std::string mfull = files->fullPathForFilename(materialPath);
        const size_t mslash = mfull.find_last_of('/');
        materialFolder = mslash == std::string::npos ? "" : mfull.substr(0, mslash + 1);
    }
    return buildParticleSystem3D(system, script, materials, materialFolder, error, folder);
}

} // namespace cc
