// 2d physics shapes: their chipmunk shapes, mass, moment, material and collision filters.
#include "engine/physics/internal/PhysicsChipmunk.h"
#include "engine/base/internal/Making.h"
#include "engine/base/Log.h"
#include <algorithm>

namespace cc {

using namespace physics2d;

// ---- shapes ----

PhysicsShape* PhysicsShape::create() { return making::autoreleasedIf(new PhysicsShape(), true); }

PhysicsShape::~PhysicsShape() {
    for (cpShape* shape : _cpShapes) {
        // A shape still in a space has to leave it before its memory goes, or the space would keep
        // a dangling pointer.
        if (cpSpace* space = cpShapeGetSpace(shape)) cpSpaceRemoveShape(space, shape);
        // The shape in this object's own block is the first one added. It is destroyed but not
        // freed, because its memory was never allocated separately.
        if (_chipmunkShapeInside && shape == _cpShapes.front())
            cpShapeDestroy(shape); // its memory goes with this shape's block
        else
            freeChipmunkSegment(shape); // the only other kind: an edge's segments
    }
}

// The user data leads from a chipmunk shape back to its owner. Order counts: the destructor
// expects the shape inside the block, if there is one, at the front.
void PhysicsShape::addChipmunkShape(cpShape* shape) {
    cpShapeSetUserData(shape, this);
    _cpShapes.push_back(shape);
}

// Density is not passed on here, since it acts only through the mass. Shapes added later do not
// get these values by themselves, so the create methods set the material after adding theirs.
void PhysicsShape::applyMaterial() {
    for (cpShape* shape : _cpShapes) {
        cpShapeSetElasticity(shape, _material.restitution);
        cpShapeSetFriction(shape, _material.friction);
    }
}

// _area has to be set before this runs, which is why the create methods compute it ahead of
// setMaterial.
void PhysicsShape::updateMassFromGeometry() {
    setMass(_material.density * _area);
}

// The body receives only the differences, so its other shapes' shares stay as they are: going from
// mass 2 to 5 adds 3. A negative mass is ignored.
void PhysicsShape::setMass(float mass) {
    if (mass < 0) return;
    const float oldMass = _mass, oldMoment = _moment;
    _mass = mass;
    // Reads _mass, so the new mass must already be stored. It also replaces a moment given earlier
    // through setMoment.
    _moment = calculateDefaultMoment();
    if (_body) {
        _body->addMass(_mass - oldMass);
        _body->addMoment(_moment - oldMoment);
    }
}

// Holds until the next change of mass, density or material, each of which computes the default
// moment again.
void PhysicsShape::setMoment(float moment) {
    if (moment < 0) return;
    const float old = _moment;
    _moment = moment;
    if (_body) _body->addMoment(_moment - old);
}

void PhysicsShape::setDensity(float density) {
    if (density < 0) return;
    _material.density = density;
    updateMassFromGeometry();
}

void PhysicsShape::setRestitution(float restitution) {
    _material.restitution = restitution;
    applyMaterial();
}

void PhysicsShape::setFriction(float friction) {
    _material.friction = friction;
    applyMaterial();
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material) {
    // Each setter applies its own check: a negative density is skipped while restitution and
    // friction are still taken. A valid density also recomputes mass and moment, replacing values
    // set by hand.
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

void PhysicsShape::setSensor(bool sensor) {
    _sensor = sensor;
    for (cpShape* shape : _cpShapes) cpShapeSetSensor(shape, sensor);
}

bool PhysicsShape::containsPoint(const Vec2& point) const {
    for (cpShape* shape : _cpShapes) {
        // A shape on no body has its own coordinates as world coordinates.
        if (cpShapeGetBody(shape))
            cpShapeCacheBB(shape);
        else
            cpShapeUpdate(shape, cpTransformIdentity);
        cpPointQueryInfo info;
        // The query gives a signed distance, negative inside, so a point exactly on the outline
        // counts as contained.
        if (cpShapePointQuery(shape, toCp(point), &info) <= 0) return true;
    }
    return false;
}

bool PhysicsShape::collides(const PhysicsShape* a, const PhysicsShape* b) {
    // A missing shape does not block the collision.
    if (!a || !b) return true;
    // A shared non-zero group decides alone and the masks are not read: group 3 on both always
    // collides, group -3 on both never does.
    if (a->_group != 0 && a->_group == b->_group) return a->_group > 0;
    // Both sides must agree. If a has category 1 and collision mask 2, and b has category 2 and
    // mask 1, they collide; with b's mask at 4, 1 & 4 is 0 and they do not.
    return (a->_categoryBitmask & b->_collisionBitmask) != 0 && (b->_categoryBitmask & a->_collisionBitmask) != 0;
}

void PhysicsShape::setBody(PhysicsBody* body) {
    _body = body;
    // Chipmunk does not allow a shape's body to be changed while the shape is in a space, so such
    // shapes keep theirs. Mass and moment are not passed to the body here.
    for (cpShape* shape : _cpShapes)
        if (!cpShapeGetSpace(shape)) cpShapeSetBody(shape, body ? body->getCPBody() : nullptr);
}

// The chipmunk shape's room lies in front of the object in the same block. operator delete must
// name the same room, or the start of the block would be computed wrongly.
void* PhysicsShapeCircle::operator new(std::size_t size) { return objectAfterRoom(kChipmunkShapeRoom<cpCircleShape>, size); }

void PhysicsShapeCircle::operator delete(void* object, std::size_t size) noexcept {
    releaseObjectAfterRoom(object, kChipmunkShapeRoom<cpCircleShape>, size);
}

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset) {
    auto* shape = new PhysicsShapeCircle();
    // Refuses zero, negative and NaN radii; the result goes to autoreleasedIf below.
    const bool ok = radius > 0;
    if (ok) {
        shape->_type = Type::CIRCLE;
        shape->_radius = radius;
        shape->_offset = offset;
        auto* inside = roomBefore<cpCircleShape>(shape, kChipmunkShapeRoom<cpCircleShape>);
        shape->_chipmunkShapeInside = true;
        shape->addChipmunkShape(reinterpret_cast<cpShape*>(cpCircleShapeInit(inside, nullptr, radius, toCp(offset))));
        shape->_area = calculateArea(radius);
        // Comes last because it needs the chipmunk shape, the area, the radius and the offset.
        // Radius 10 gives an area of about 314.16, and density 2 then a mass of about 628.3.
        shape->setMaterial(material);
    }
    return making::autoreleasedIf(shape, ok);
}

float PhysicsShapeCircle::calculateArea(float radius) { return static_cast<float>(cpAreaForCircle(0, radius)); }

// The inner radius 0 makes it a full disc, and the offset adds its squared length: mass 2, radius
// 10 and offset (3, 4) give 2 * (50 + 25) = 150.
float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset) {
    return static_cast<float>(cpMomentForCircle(mass, 0, radius, toCp(offset)));
}

float PhysicsShapeCircle::calculateDefaultMoment() { return calculateMoment(_mass, _radius, _offset); }

void* PhysicsShapePolygon::operator new(std::size_t size) { return objectAfterRoom(kChipmunkShapeRoom<cpPolyShape>, size); }

void PhysicsShapePolygon::operator delete(void* object, std::size_t size) noexcept {
    releaseObjectAfterRoom(object, kChipmunkShapeRoom<cpPolyShape>, size);
}

bool PhysicsShapePolygon::initPolygon(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset, float radius) {
    if (!points || count < 3 || radius < 0) return false;
    std::vector<cpVect> in = toCpPoints(points, count);
    // The offset is built into the points here, so the default moment later uses a zero offset and
    // does not count it twice.
    for (cpVect& v : in) v = cpvadd(v, toCp(offset));
    std::vector<cpVect> hull(in.size());
    // Only the convex hull is kept: dents are filled and inner points dropped, so getPointsCount
    // can be less than the count passed in.
    const int n = cpConvexHull(count, in.data(), hull.data(), nullptr, 0.0);
    hull.resize(n);
    // Points on one line enclose nothing.
    if (n < 3 || cpAreaForPoly(n, hull.data(), 0) <= 0) return false;
    for (cpVect v : hull) _points.push_back(fromCp(v));
    _center = fromCp(cpCentroidForPoly(n, hull.data()));
    _radius = radius;
    auto* inside = roomBefore<cpPolyShape>(this, kChipmunkShapeRoom<cpPolyShape>);
    _chipmunkShapeInside = true;
    // The raw init takes the points as they are, which is allowed because they already form a
    // hull.
    addChipmunkShape(reinterpret_cast<cpShape*>(cpPolyShapeInitRaw(inside, nullptr, n, hull.data(), radius)));
    // Includes the rounded rim: a 10 by 10 square with radius 1 has 100 + 40 + 3.14, about 143.14.
    _area = static_cast<float>(cpAreaForPoly(n, hull.data(), radius));
    setMaterial(material);
    return true;
}

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset, float radius) {
    auto* shape = new PhysicsShapePolygon();
    shape->_type = Type::POLYGON;
    return making::autoreleasedIf(shape, shape->initPolygon(points, count, material, offset, radius));
}

float PhysicsShapePolygon::calculateArea(const Vec2* points, int count) {
    if (!points || count < 3) return 0;
    std::vector<cpVect> in = toCpPoints(points, count);
    // Clockwise points give a negative area, hence the absolute value. No hull is taken, so a
    // dented outline gives its own area and not that of the shape built from it.
    return std::fabs(static_cast<float>(cpAreaForPoly(count, in.data(), 0)));
}

float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset, float radius) {
    if (!points || count < 3) return 0;
    std::vector<cpVect> in = toCpPoints(points, count);
    std::vector<cpVect> hull(in.size());
    const int n = cpConvexHull(count, in.data(), hull.data(), nullptr, 0.0);
    // Only the first n entries of hull are filled. The offset is passed on, since these points
    // have not been shifted.
    return static_cast<float>(cpMomentForPoly(mass, n, hull.data(), toCp(offset), radius));
}

float PhysicsShapePolygon::calculateDefaultMoment() {
    if (_points.empty()) return 0;
    std::vector<cpVect> pts = toCpPoints(_points.data(), getPointsCount());
    return static_cast<float>(cpMomentForPoly(_mass, getPointsCount(), pts.data(), cpvzero, _radius));
}

// The caller provides room for every point; nothing is checked here.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const { std::copy(_points.begin(), _points.end(), outPoints); }

void PhysicsShapeEdgePolygon::getPoints(Vec2* outPoints) const { std::copy(_points.begin(), _points.end(), outPoints); }

void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center) {
    if (!points || count <= 0) return;
    // Moves the points in place so that their centre lands on center, keeping the outline's form.
    const Vec2 shift = center - getPolygonCenter(points, count);
    for (int i = 0; i < count; ++i) points[i] = points[i] + shift;
}

// The centroid of the area; points on one line (no area) give their mean.
Vec2 PhysicsShape::getPolygonCenter(const Vec2* points, int count) {
    if (!points || count <= 0) return Vec2();
    std::vector<cpVect> in = toCpPoints(points, count);
    if (count >= 3 && std::fabs(cpAreaForPoly(count, in.data(), 0)) > 0) return fromCp(cpCentroidForPoly(count, in.data()));
    Vec2 sum;
    for (int i = 0; i < count; ++i) sum = sum + points[i];
    return sum * (1.0f / count);
}

Vec2 PhysicsShapePolygon::getPoint(int i) const {
    // An index out of range gives a zero vector, which looks the same as a real point at the
    // origin.
    if (i < 0 || i >= getPointsCount()) return Vec2();
    return _points[static_cast<size_t>(i)];
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset, float radius) {
    auto* shape = new PhysicsShapeBox();
    shape->_type = Type::BOX;
    shape->_size = size;
    const float w = size.width / 2, h = size.height / 2;
    // Counterclockwise around the origin: size 40 by 20 gives corners from (-20, -10) to (20, 10).
    // A box without width or height encloses no area and is refused by initPolygon.
    const Vec2 corners[4] = {Vec2(-w, -h), Vec2(w, -h), Vec2(w, h), Vec2(-w, h)};
    return making::autoreleasedIf(shape, shape->initPolygon(corners, 4, material, offset, radius));
}

bool PhysicsShapeEdgePolygon::initEdges(const Vec2* points, int count, const PhysicsMaterial& material, float border, bool closed) {
    if (!points || count < (closed ? 3 : 2) || border < 0) return false;
    Vec2 sum;
    for (int i = 0; i < count; ++i) {
        _points.push_back(points[i]);
        sum = sum + points[i];
    }
    // The mean of the points, not the centroid of the area as for solid polygons.
    _center = sum * (1.0f / count);
    // Four points make four segments when closed, the last running from point 3 to point 0 through
    // the modulo, and three when open, where the modulo never wraps.
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i)
        addChipmunkShape(reinterpret_cast<cpShape*>(
            cpSegmentShapeInit(newSegmentMemory(), nullptr, toCp(points[i]), toCp(points[(i + 1) % count]), border)));
    setMaterial(material);
    return true;
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgePolygon();
    shape->_type = Type::EDGEPOLYGON;
    return making::autoreleasedIf(shape, shape->initEdges(points, count, material, border, true));
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset) {
    auto* shape = new PhysicsShapeEdgeBox();
    shape->_type = Type::EDGEBOX;
    const float w = size.width / 2, h = size.height / 2;
    // initEdges takes no offset, so it is added to the corners here.
    const Vec2 corners[4] = {offset + Vec2(-w, -h), offset + Vec2(w, -h), offset + Vec2(w, h), offset + Vec2(-w, h)};
    return making::autoreleasedIf(shape, shape->initEdges(corners, 4, material, border, true));
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgeChain();
    shape->_type = Type::EDGECHAIN;
    // An open chain needs only two points, where a closed outline needs three.
    return making::autoreleasedIf(shape, shape->initEdges(points, count, material, border, false));
}

// A single segment fits in the object's block like a circle. Edges of several segments use
// newSegmentMemory instead, which the destructor releases through freeChipmunkSegment.
void* PhysicsShapeEdgeSegment::operator new(std::size_t size) { return objectAfterRoom(kChipmunkShapeRoom<cpSegmentShape>, size); }

void PhysicsShapeEdgeSegment::operator delete(void* object, std::size_t size) noexcept {
    releaseObjectAfterRoom(object, kChipmunkShapeRoom<cpSegmentShape>, size);
}

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border) {
    auto* shape = new PhysicsShapeEdgeSegment();
    const bool ok = border >= 0;
    if (ok) {
        shape->_type = Type::EDGESEGMENT;
        shape->_a = a;
        shape->_b = b;
        auto* inside = roomBefore<cpSegmentShape>(shape, kChipmunkShapeRoom<cpSegmentShape>);
        shape->_chipmunkShapeInside = true;
        shape->addChipmunkShape(reinterpret_cast<cpShape*>(cpSegmentShapeInit(inside, nullptr, toCp(a), toCp(b), border)));
        shape->setMaterial(material);
    }
    return making::autoreleasedIf(shape, ok);
}

} // namespace cc
