// 2d physics shapes over chipmunk: circles, polygons, boxes and edges with their material,
// mass, offset and collision filters.
#pragma once
#include "engine/base/RecordPool.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"

#include <vector>

struct cpBody;
struct cpShape;

namespace cc {

class PhysicsBody;

struct PhysicsMaterial {
    float density = 0;
    float restitution = 0;
    float friction = 0;
};

// Defaults when a script leaves the material out: shapes made alone, and shapes a body factory makes.
const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT{0.0f, 0.0f, 0.0f};
const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT{0.1f, 0.5f, 0.5f};
// Mass and moment of a body that cannot move or turn, and "no limit" for the velocity limits.
constexpr float PHYSICS_INFINITY = 3.402823466e+38f;

class PhysicsShape : public Ref {
public:
    enum class Type { UNKNOWN, CIRCLE, BOX, POLYGON, EDGESEGMENT, EDGEBOX, EDGEPOLYGON, EDGECHAIN };

    // A shape without geometry (no area, collides with nothing).
    static PhysicsShape* create();
    ~PhysicsShape() override;
    // From the records' slabs, as bodies are: a large world's shapes lie on huge pages.
    static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, size); }

    PhysicsBody* getBody() const { return _body; }
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    float getMoment() const { return _moment; }
    void setMoment(float moment);
    float getMass() const { return _mass; }
    void setMass(float mass);
    float getDensity() const { return _material.density; }
    void setDensity(float density);
    float getRestitution() const { return _material.restitution; }
    void setRestitution(float restitution);
    float getFriction() const { return _material.friction; }
    void setFriction(float friction);
    const PhysicsMaterial& getMaterial() const { return _material; }
    void setMaterial(const PhysicsMaterial& material);
    bool isSensor() const { return _sensor; }
    void setSensor(bool sensor);
    // The moment of the shape's mass about the body's centre, from its geometry.
    virtual float calculateDefaultMoment() { return 0; }
    virtual Vec2 getOffset() { return Vec2(); }
    virtual Vec2 getCenter() { return getOffset(); }
    // point in world coordinates
    bool containsPoint(const Vec2& point) const;

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    // Shapes of one positive group always collide, of one negative group never.
    int getGroup() const { return _group; }
    void setGroup(int group) { _group = group; }

    // Whether two shapes collide under their groups and bitmasks.
    static bool collides(const PhysicsShape* a, const PhysicsShape* b);
    // Moves the points so that their centroid lands on `center`.
    static void recenterPoints(Vec2* points, int count, const Vec2& center = Vec2());
    // The centroid of a polygon's points.
    static Vec2 getPolygonCenter(const Vec2* points, int count);

    // The engine's side: the body adds and removes its shapes. A chipmunk shape still in a
    // space keeps its chipmunk body until the world takes it out.
    void setBody(PhysicsBody* body);
    const std::vector<cpShape*>& chipmunkShapes() const { return _cpShapes; }

protected:
    PhysicsShape() = default;
    void addChipmunkShape(cpShape* shape);
    // Area, mass and moment from the geometry and the density.
    void updateMassFromGeometry();
    void applyMaterial();

    PhysicsBody* _body = nullptr;
    Type _type = Type::UNKNOWN;
    std::vector<cpShape*> _cpShapes;
    PhysicsMaterial _material;
    float _area = 0, _mass = 0, _moment = 0;
    bool _sensor = false;
    // The first chipmunk shape lives in this shape's block (a circle, polygon or edge segment).
    bool _chipmunkShapeInside = false;
    int _tag = 0;
    int _categoryBitmask = -1, _contactTestBitmask = 0, _collisionBitmask = -1, _group = 0;
};

class PhysicsShapeCircle : public PhysicsShape {
public:
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2());
    static float calculateArea(float radius);
    static float calculateMoment(float mass, float radius, const Vec2& offset = Vec2());
    float calculateDefaultMoment() override;
    float getRadius() const { return _radius; }
    Vec2 getOffset() override { return _offset; }
    // With its chipmunk shape in the same block, just before it.
    static void* operator new(std::size_t size);
    static void operator delete(void* object, std::size_t size) noexcept;

private:
    float _radius = 0;
    Vec2 _offset;
};

class PhysicsShapePolygon : public PhysicsShape {
public:
    // With its chipmunk shape in the same block, just before it.
    static void* operator new(std::size_t size);
    static void operator delete(void* object, std::size_t size) noexcept;
    static PhysicsShapePolygon* create(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       const Vec2& offset = Vec2(), float radius = 0);
    static float calculateArea(const Vec2* points, int count);
    static float calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset = Vec2(), float radius = 0);
    float calculateDefaultMoment() override;
    Vec2 getPoint(int i) const;
    // Writes getPointsCount() points.
    void getPoints(Vec2* outPoints) const;
    int getPointsCount() const { return static_cast<int>(_points.size()); }
    Vec2 getCenter() override { return _center; }

protected:
    bool initPolygon(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset, float radius);
    std::vector<Vec2> _points; // with the offset applied
    Vec2 _center;
    float _radius = 0;
};

class PhysicsShapeBox : public PhysicsShapePolygon {
public:
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                   const Vec2& offset = Vec2(), float radius = 0);
    Size getSize() const { return _size; }
    Vec2 getOffset() override { return _center; }

private:
    Size _size;
};

// Edges have no area and no mass; they suit bodies that do not move.
class PhysicsShapeEdgeSegment : public PhysicsShape {
public:
    // With its chipmunk shape in the same block, just before it.
    static void* operator new(std::size_t size);
    static void operator delete(void* object, std::size_t size) noexcept;
    static PhysicsShapeEdgeSegment* create(const Vec2& a, const Vec2& b, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    Vec2 getPointA() const { return _a; }
    Vec2 getPointB() const { return _b; }
    Vec2 getCenter() override { return (_a + _b) * 0.5f; }

private:
    Vec2 _a, _b;
};

class PhysicsShapeEdgePolygon : public PhysicsShape {
public:
    static PhysicsShapeEdgePolygon* create(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                           float border = 1);
    int getPointsCount() const { return static_cast<int>(_points.size()); }
    // Writes getPointsCount() points.
    void getPoints(Vec2* outPoints) const;
    Vec2 getCenter() override { return _center; }

protected:
    // closed: the last point joins the first
    bool initEdges(const Vec2* points, int count, const PhysicsMaterial& material, float border, bool closed);
    std::vector<Vec2> _points;
    Vec2 _center;
};

class PhysicsShapeEdgeBox : public PhysicsShapeEdgePolygon {
public:
    static PhysicsShapeEdgeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                       float border = 0, const Vec2& offset = Vec2());
    Vec2 getOffset() override { return _center; }
};

class PhysicsShapeEdgeChain : public PhysicsShapeEdgePolygon {
public:
    static PhysicsShapeEdgeChain* create(const Vec2* points, int count, const PhysicsMaterial& material = PHYSICSSHAPE_MATERIAL_DEFAULT,
                                         float border = 1);
};

} // namespace cc
