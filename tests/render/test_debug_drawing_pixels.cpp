// Debug pictures drawn over the scene on the offscreen context: a 2d body's outline, a 3d
// body's wireframe and a navigation mesh's polygons, each only while switched on.
#include "offscreen_frame.h"
#include "engine/base/MatrixMath.h"
#include "engine/navmesh/NavMesh.h"
#include "engine/physics/Physics.h"
#include "engine/physics3d/ScenePhysics.h"
#include "engine/physics3d/Physics3D.h"
#include "engine/scene/Camera.h"
#include "NavMeshTiles.h"
#include "tests/support/TempDir.h"
#include <cmath>

using cc::Vec2;
using cc::Vec3;

namespace {

class DebugDrawingPixels : public OffscreenFrame {
protected:
    // Where a world point lands with the director's perspective: the eye at (120, 80, zEye)
    // with zEye = 80 / tan(30 degrees); the plane z = 0 maps one point to one pixel.
    static Vec2 project(const Vec3& p) {
        const double zEye = 80 / std::tan(3.14159265358979 / 6), k = zEye / (zEye - p.z);
        return Vec2(static_cast<float>(120 + (p.x - 120) * k), static_cast<float>(80 + (p.y - 80) * k));
    }
    static bool inked(const Pixel& p) { return p.r > 40 || p.g > 40 || p.b > 40; }
    // The same through a camera of the same perspective at (eyeX, 80, zEye) looking straight
    // down -z: the frame's centre shows x = eyeX.
    static Vec2 projectFrom(float eyeX, const Vec3& p) {
        const Vec2 q = project(Vec3(p.x - eyeX + 120, p.y, p.z));
        return q;
    }
    // The screen box of the cube's eight corners seen from x = eyeX.
    static void cubeBox(float eyeX, float out[4]) {
        out[0] = out[1] = 1e9f;
        out[2] = out[3] = -1e9f;
        for (int i = 0; i < 8; ++i) {
            const Vec2 q = projectFrom(eyeX, Vec3((i & 1) ? 140 : 100, (i & 2) ? 100 : 60, (i & 4) ? 20 : -20));
            out[0] = std::min(out[0], q.x);
            out[1] = std::min(out[1], q.y);
            out[2] = std::max(out[2], q.x);
            out[3] = std::max(out[3], q.y);
        }
    }
    static cc::Camera* cameraAt(float eyeX) {
        const float zEye = static_cast<float>(80 / std::tan(3.14159265358979 / 6));
        cc::Camera* camera = cc::Camera::createPerspective(60, 240.0f / 160.0f, 1, 1000);
        camera->setPosition3D(Vec3(eyeX, 80, zEye));
        camera->lookAt(Vec3(eyeX, 80, 0));
        return camera;
    }
    // A floor at height 0 from x 40..200 and z -70..0, the scene's navigation mesh (polygons
    // eroded by the agent's radius, 2).
    cc::NavMesh* floorInTheScene() {
        const std::vector<float> verts = {40, 0, -70, 200, 0, -70, 200, 0, 0, 40, 0, 0};
        const std::vector<int> tris = {0, 2, 1, 0, 3, 2};
        navtest::TileSetOptions options;
        options.cellSize = 1;
        options.cellHeight = 0.5f;
        options.agentRadius = 2;
        options.agentHeight = 4;
        options.agentMaxClimb = 1;
        options.tileSize = 64;
        const std::string file = _dir / "floor.bin";
        if (navtest::writeTileCacheFile(file, verts, tris, options) <= 0) return nullptr;
        cc::NavMesh* mesh = cc::NavMesh::create(file, "");
        if (mesh) scene->setNavMesh(mesh);
        return mesh;
    }
    testsupport::TempDir _dir;
    // A 40-sided cube centred on (120, 80, 0) in the scene's 3d world, wireframe shown.
    cc::Physics3DWorld* cubeInTheWorld() {
        cc::initSceneWithPhysics(scene);
        cc::Physics3DWorld* world = scene->getPhysics3DWorld();
        if (!world) return nullptr;
        cc::Physics3DRigidBodyDes des;
        des.shape = cc::Physics3DShape::createBox(Vec3(40, 40, 40));
        des.originalTransform = cc::matrix::createTranslation(Vec3(120, 80, 0));
        world->addPhysics3DObject(cc::Physics3DRigidBody::create(&des));
        world->setDebugDrawEnable(true);
        return world;
    }
};

TEST_F(DebugDrawingPixels, BodyOutlineOnlyWhileTheMaskAsks) {
    // A 40 x 40 box on a node at (120, 80): its outline runs along x = 100 and 140,
    // y = 60 and 100, 1.5 wide; inside stays dark.
    cc::initSceneWithPhysics(scene);
    auto* node = cc::Node::create();
    node->setPosition(Vec2(120, 80));
    auto* body = cc::PhysicsBody::createBox(cc::Size(40, 40));
    body->setDynamic(false);
    node->setPhysicsBody(body);
    scene->addChild(node);
    cc::PhysicsWorld* world = scene->getPhysicsWorld();
    ASSERT_TRUE(world);

    const Frame off = capture();
    int box[4] = {0, 0, 0, 0};
    EXPECT_FALSE(off.inkedBox(inked, box));

    world->setDebugDrawMask(cc::PhysicsWorld::DEBUGDRAW_ALL);
    const Frame on = capture();
    ASSERT_TRUE(on.inkedBox(inked, box));
    EXPECT_NEAR(box[0], 99, 1);
    EXPECT_NEAR(box[1], 59, 1);
    EXPECT_NEAR(box[2], 140, 1);
    EXPECT_NEAR(box[3], 100, 1);
    EXPECT_TRUE(inked(on.at(100, 80))) << on.at(100, 80);
    EXPECT_TRUE(inked(on.at(120, 100))) << on.at(120, 100);
    EXPECT_FALSE(inked(on.at(120, 80))) << on.at(120, 80);
    EXPECT_FALSE(inked(on.at(95, 80))) << on.at(95, 80);

    world->setDebugDrawMask(cc::PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_FALSE(capture().inkedBox(inked, box));
}

TEST_F(DebugDrawingPixels, ContactPointsOnlyWhileTheMaskAsks) {
    // A static 40 x 40 box at (100, 80) and a dynamic one at (130, 80) overlap in x 110..120:
    // after one step their contact points lie in that strip (y 60..100), each drawn as a ring
    // of radius 3 with an 8-point line along the normal (+x or -x, by which shape the pair
    // names first). Neither outline is drawn.
    cc::initSceneWithPhysics(scene);
    cc::PhysicsWorld* world = scene->getPhysicsWorld();
    ASSERT_TRUE(world);
    world->setGravity(Vec2(0, 0));
    world->setAutoStep(false);
    for (float x : {100.0f, 130.0f}) {
        auto* node = cc::Node::create();
        node->setPosition(Vec2(x, 80));
        auto* body = cc::PhysicsBody::createBox(cc::Size(40, 40));
        body->setDynamic(x > 100);
        node->setPhysicsBody(body);
        scene->addChild(node);
    }
    capture(); // the bodies join the world
    world->step(1.0f / 60);

    int box[4] = {0, 0, 0, 0};
    world->setDebugDrawMask(cc::PhysicsWorld::DEBUGDRAW_SHAPE);
    ASSERT_TRUE(capture().inkedBox(inked, box));
    EXPECT_LT(box[0], 85); // the outlines reach the static box's left edge

    world->setDebugDrawMask(cc::PhysicsWorld::DEBUGDRAW_CONTACT);
    const Frame on = capture();
    ASSERT_TRUE(on.inkedBox(inked, box));
    EXPECT_GE(box[0], 100);
    EXPECT_LE(box[2], 130);
    EXPECT_GE(box[1], 54);
    EXPECT_LE(box[3], 106);
    EXPECT_FALSE(inked(on.at(80, 80))) << on.at(80, 80);

    world->setDebugDrawMask(cc::PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_FALSE(capture().inkedBox(inked, box));
}

TEST_F(DebugDrawingPixels, RigidBodyWireframeInTheWorld) {
    // A 40-sided cube centred on (120, 80, 0): its front edges (z = 20) are the farthest
    // out on screen, 20 * zEye / (zEye - 20) from the centre; the centre stays dark (a
    // wireframe's lines only).
    cc::initSceneWithPhysics(scene);
    cc::Physics3DWorld* world = scene->getPhysics3DWorld();
    ASSERT_TRUE(world);
    cc::Physics3DRigidBodyDes des;
    des.shape = cc::Physics3DShape::createBox(Vec3(40, 40, 40));
    des.originalTransform = cc::matrix::createTranslation(Vec3(120, 80, 0));
    world->addPhysics3DObject(cc::Physics3DRigidBody::create(&des));

    int box[4] = {0, 0, 0, 0};
    EXPECT_FALSE(capture().inkedBox(inked, box));

    world->setDebugDrawEnable(true);
    const Frame on = capture();
    ASSERT_TRUE(on.inkedBox(inked, box));
    const Vec2 lo = project(Vec3(100, 60, 20)), hi = project(Vec3(140, 100, 20));
    EXPECT_NEAR(box[0], lo.x, 2);
    EXPECT_NEAR(box[1], lo.y, 2);
    EXPECT_NEAR(box[2], hi.x, 2);
    EXPECT_NEAR(box[3], hi.y, 2);
    EXPECT_FALSE(inked(on.at(120, 80))) << on.at(120, 80);
    // The back face's left edge, at x = 100, z = -20.
    const Vec2 back = project(Vec3(100, 80, -20));
    bool found = false;
    for (int dx = -1; dx <= 1; ++dx) found = found || inked(on.at(static_cast<int>(back.x) + dx, 80));
    EXPECT_TRUE(found) << "back edge near x = " << back.x;
    EXPECT_GE(world->getDebugDrawCount(), 1u);
}

TEST_F(DebugDrawingPixels, RigidBodyWireframeThroughTheDebugCamera) {
    // The debug camera looks from x = 60: the cube's corners land where that camera puts
    // them, right of where the default camera shows them (the back face's left edge is now
    // the leftmost); drawn once a frame.
    cc::Physics3DWorld* world = cubeInTheWorld();
    ASSERT_TRUE(world);
    cc::Camera* debugCamera = cameraAt(60);
    scene->setPhysics3DDebugCamera(debugCamera);
    EXPECT_EQ(scene->getPhysics3DDebugCamera(), debugCamera);
    const unsigned int before = world->getDebugDrawCount();
    const Frame frame = capture();
    EXPECT_EQ(world->getDebugDrawCount(), before + 1);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(inked, box));
    float expected[4];
    cubeBox(60, expected);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 2) << i;

    // Without it, the default camera again.
    scene->setPhysics3DDebugCamera(nullptr);
    ASSERT_TRUE(capture().inkedBox(inked, box));
    cubeBox(120, expected);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 2) << i;
}

TEST_F(DebugDrawingPixels, RigidBodyWireframeOnceWithTheDefaultCameraBesideAnother) {
    // A second camera of the scene (looking from x = 180) draws the scene's nodes, not the
    // wireframe: the picture is the default camera's alone.
    cc::Physics3DWorld* world = cubeInTheWorld();
    ASSERT_TRUE(world);
    cc::Camera* other = cameraAt(180);
    other->setCameraFlag(cc::CameraFlag::USER1);
    scene->addChild(other);
    const unsigned int before = world->getDebugDrawCount();
    const Frame frame = capture();
    EXPECT_EQ(world->getDebugDrawCount(), before + 1);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(inked, box));
    float expected[4];
    cubeBox(120, expected);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 2) << i;
}

TEST_F(DebugDrawingPixels, NavigationMeshPolygonsSeenFromAbove) {
    // A floor at height 0 from x 40..200 and z -70..0 (short of the far plane, 80 behind
    // z = 0), seen from the eye 80 above it: its polygons (eroded by the agent's radius, 2)
    // cover the lower part of the frame, from the near edge (z = -2) up to the far one
    // (z = -68).
    cc::NavMesh* mesh = floorInTheScene();
    ASSERT_TRUE(mesh);

    int box[4] = {0, 0, 0, 0};
    EXPECT_FALSE(capture().inkedBox(inked, box));

    mesh->setDebugDrawEnable(true);
    const Frame on = capture();
    ASSERT_TRUE(on.inkedBox(inked, box));
    const Vec2 nearLeft = project(Vec3(42, 0, -2)), farRight = project(Vec3(198, 0, -68));
    EXPECT_NEAR(box[0], nearLeft.x, 3);
    EXPECT_NEAR(box[1], nearLeft.y, 3);
    EXPECT_NEAR(box[2], std::max(project(Vec3(198, 0, -2)).x, farRight.x), 3);
    EXPECT_NEAR(box[3], farRight.y, 3);
    // Inside: the fill (0, 0.75, 1) at a quarter over black, or an edge drawn darker.
    const Vec2 mid = project(Vec3(120, 0, -35));
    EXPECT_TRUE(inked(on.at(static_cast<int>(mid.x), static_cast<int>(mid.y)))) << mid.x << ", " << mid.y;
    EXPECT_FALSE(inked(on.at(120, 120)));
    scene->setNavMesh(nullptr);
}

TEST_F(DebugDrawingPixels, NavigationMeshThroughItsDebugCamera) {
    // The debug camera looks from x = 60: the floor's near left corner lands 60 right of
    // where the default camera shows it, its right part leaves the frame; drawn once a frame
    // however many cameras the scene has.
    cc::NavMesh* mesh = floorInTheScene();
    ASSERT_TRUE(mesh);
    mesh->setDebugDrawEnable(true);
    cc::Camera* other = cameraAt(180);
    other->setCameraFlag(cc::CameraFlag::USER1);
    scene->addChild(other);
    scene->setNavMeshDebugCamera(cameraAt(60));
    const int before = mesh->getDebugDrawCount();
    const Frame frame = capture();
    EXPECT_EQ(mesh->getDebugDrawCount(), before + 1);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(inked, box));
    const Vec2 nearLeft = projectFrom(60, Vec3(42, 0, -2)), farLeft = projectFrom(60, Vec3(42, 0, -68));
    EXPECT_NEAR(box[0], std::min(nearLeft.x, farLeft.x), 3);
    EXPECT_NEAR(box[1], nearLeft.y, 3);
    EXPECT_EQ(box[2], 239);
    EXPECT_NEAR(box[3], farLeft.y, 3);

    // Without it, each camera that draws the scene's nodes draws the mesh too, as before:
    // with the default camera alone, the default camera's picture.
    scene->setNavMeshDebugCamera(nullptr);
    scene->removeChild(other);
    ASSERT_TRUE(capture().inkedBox(inked, box));
    EXPECT_NEAR(box[0], project(Vec3(42, 0, -2)).x, 3);
    scene->setNavMesh(nullptr);
}

} // namespace
