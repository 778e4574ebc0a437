// 3D objects drawn on the offscreen context: models through a perspective projection,
// lights by the cosine rule, billboards, sky boxes, terrains and 3D streaks, with the
// pixels each should cover projected by hand.
#include "offscreen_frame.h"
#include "engine/actions/Actions.h"
#include "engine/base/MatrixMath.h"
#include "engine/nodes/DrawNode.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Lights.h"
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/MeshSkin.h"
#include "engine/three_d/Sprite3D.h"
#include "engine/three_d/Scenery.h"
#include "engine/nodes/MotionStreak.h"

#include <cmath>
#include <fstream>

using cc::Color3B;
using cc::Color4B;
using cc::Mat4;
using cc::Vec3;

namespace {

// The default 3D projection of a 240 x 160 frame puts the eye at (120, 80, zEye) with
// zEye = 160 / (2 tan 30 deg); a point at depth z lands zEye / (zEye - z) times as far
// from the frame's centre as its x and y say.
const float kZEye = 160 / 1.154700538379252f;

float projectedX(float x, float z) { return 120 + (x - 120) * kZEye / (kZEye - z); }

// Writes a unit cube centred on the origin, one normal per face, with a material.
void writeCube(const std::string& folder, const std::string& name, const char* diffuse) {
    std::ofstream mtl(folder + "/" + name + ".mtl");
    mtl << "newmtl paint\nKd " << diffuse << "\n";
    std::ofstream obj(folder + "/" + name + ".obj");
    obj << "mtllib " << name << ".mtl\no cube\n";
    for (int i = 0; i < 8; ++i)
        obj << "v " << ((i & 1) ? 0.5 : -0.5) << " " << ((i & 2) ? 0.5 : -0.5) << " " << ((i & 4) ? 0.5 : -0.5) << "\n";
    obj << "vn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 0 0 -1\nusemtl paint\n";
    // Faces wound counter-clockwise seen from outside (obj indices count from 1).
    obj << "f 2//1 4//1 8//1 6//1\n"
           "f 1//2 5//2 7//2 3//2\n"
           "f 3//3 7//3 8//3 4//3\n"
           "f 1//4 2//4 6//4 5//4\n"
           "f 5//5 6//5 8//5 7//5\n"
           "f 1//6 3//6 4//6 2//6\n";
}

// A PNG of one colour.
std::string solidPng(const std::string& folder, const std::string& name, int w, int h, Color4B c) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = c.r;
        pixels[i + 1] = c.g;
        pixels[i + 2] = c.b;
        pixels[i + 3] = c.a;
    }
    cc::Image image;
    EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8));
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(image.saveToFile(path, false));
    return path;
}

// A perspective (60 degrees high, the frame's aspect) looking from `eye` at `target`.
Mat4 lookFrom(const Vec3& eye, const Vec3& target, const Vec3& up = Vec3(0, 1, 0)) {
    const Vec3 f = cc::vec3::normalized(target - eye);
    const Vec3 r = cc::vec3::normalized(Vec3::cross(f, up));
    const Vec3 u = Vec3::cross(r, f);
    Mat4 view;
    const Vec3 rows[3] = {r, u, Vec3(-f.x, -f.y, -f.z)};
    for (int i = 0; i < 3; ++i) {
        view.m[i] = rows[i].x;
        view.m[4 + i] = rows[i].y;
        view.m[8 + i] = rows[i].z;
        view.m[12 + i] = -(rows[i].x * eye.x + rows[i].y * eye.y + rows[i].z * eye.z);
    }
    const float n = 1, fa = 1000, t = 1 / std::tan(3.14159265f / 6);
    Mat4 p;
    p.m[0] = t * 160 / 240;
    p.m[5] = t;
    p.m[10] = (fa + n) / (n - fa);
    p.m[11] = -1;
    p.m[14] = 2 * fa * n / (n - fa);
    p.m[15] = 0;
    return p * view;
}

class ThreeDPixels : public OffscreenFrame {
protected:
    void TearDown() override { director->setProjection(cc::Director::Projection::_3D); }
    void useView(const Mat4& viewProjection) {
        director->setProjection(cc::Director::Projection::CUSTOM);
        director->loadMatrix(cc::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, viewProjection);
    }
    // A flat terrain (ground.png, a black 9 x 9 map) of these detail maps weighed by the
    // alpha map, lit straight down and seen straight down from 100 above: the frame's centre.
    Pixel flatTerrainCentre(const std::string& alphaMap, const std::vector<std::string>& details) {
        cc::Terrain::TerrainData data;
        data._heightMapSrc = folder() + "/ground.png";
        data._alphaMapSrc = folder() + "/" + alphaMap;
        for (size_t i = 0; i < details.size(); ++i) data._detailMaps[i] = cc::Terrain::DetailMap(folder() + "/" + details[i], 10);
        data._detailMapAmount = static_cast<int>(details.size());
        data._mapScale = 10;
        auto* terrain = cc::Terrain::create(data, cc::Terrain::CrackFixedType::SKIRT);
        EXPECT_NE(terrain, nullptr);
        if (!terrain) return Pixel();
        terrain->setLightDir(Vec3(0, -1, 0));
        scene->addChild(terrain);
        useView(lookFrom(Vec3(0, 100, 0), Vec3(0, 0, 0), Vec3(0, 0, -1)));
        return capture().at(120, 80);
    }
};

TEST_F(ThreeDPixels, CubeCoversItsProjectedFrontFaceInItsMaterialColour) {
    writeCube(folder(), "cube", "0 0.5 1");
    auto* cube = cc::Sprite3D::create(folder() + "/cube.obj");
    ASSERT_NE(cube, nullptr);
    cube->setPosition3D(Vec3(120, 80, 0));
    cube->setScale(40);
    scene->addChild(cube);
    const Frame frame = capture();
    // The front face (z = 20) spans 120 +- 20 * zEye / (zEye - 20) = 96.63 .. 143.37; the
    // sides are edge-on to the eye and the back face lies behind the front one.
    const float lo = projectedX(100, 20), hi = projectedX(140, 20);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.b > 128; }, box));
    EXPECT_NEAR(box[0], std::ceil(lo - 0.5f), 1);
    EXPECT_NEAR(box[2], std::floor(hi - 0.5f), 1);
    EXPECT_NEAR(box[1], std::ceil(lo - 40 - 0.5f), 1);
    EXPECT_NEAR(box[3], std::floor(hi - 40 - 0.5f), 1);
    EXPECT_PIXEL(frame, 120, 80, 0, 128, 255);
    EXPECT_PIXEL(frame, 90, 80, 0, 0, 0);
}

TEST_F(ThreeDPixels, CubeLeftOfTheEyeShowsItsRightSideInPerspective) {
    writeCube(folder(), "cube2", "1 1 1");
    auto* cube = cc::Sprite3D::create(folder() + "/cube2.obj");
    ASSERT_NE(cube, nullptr);
    cube->setPosition3D(Vec3(60, 80, 0));
    cube->setScale(40);
    scene->addChild(cube);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    // Left edge: the front face's at x = 40; right edge: the far right edge (x = 80, z = -20).
    EXPECT_NEAR(box[0], std::ceil(projectedX(40, 20) - 0.5f), 1);
    EXPECT_NEAR(box[2], std::floor(projectedX(80, -20) - 0.5f), 1);
}

TEST_F(ThreeDPixels, DirectionalLightFollowsTheCosineRuleAndTheLightMask) {
    writeCube(folder(), "lit", "1 1 1");
    struct Case {
        unsigned int mask;
        int front, side;  // expected grey of the front face and the right side
    };
    // Light along (-1, 0, -2) / sqrt 5: n . l is 2 / sqrt 5 on the front (+z) face and
    // 1 / sqrt 5 on the right (+x) one; ambient 25 / 255 adds to both.
    const float ambient = 25 / 255.0f, front = 2 / std::sqrt(5.0f), side = 1 / std::sqrt(5.0f);
    const int lit[2] = {static_cast<int>(std::lround((ambient + front) * 255)),
                        static_cast<int>(std::lround((ambient + side) * 255))};
    const Case cases[] = {
        {0xFFFF, lit[0], lit[1]},
        // Only the ambient light (flag LIGHT1) is in the mask.
        {2, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        SetUp();
        auto* cube = cc::Sprite3D::create(folder() + "/lit.obj");
        ASSERT_NE(cube, nullptr);
        cube->setPosition3D(Vec3(60, 80, 0));
        cube->setScale(40);
        cube->setLightMask(c.mask);
        scene->addChild(cube);
        auto* sun = cc::DirectionLight::create(Vec3(-1, 0, -2), Color3B(255, 255, 255));
        sun->setLightFlag(cc::LightFlag::LIGHT0);
        scene->addChild(sun);
        auto* glow = cc::AmbientLight::create(Color3B(25, 25, 25));
        glow->setLightFlag(cc::LightFlag::LIGHT1);
        scene->addChild(glow);
        const Frame frame = capture();
        // The front face's centre at x = 60 projects to 49.9; the right side spans 73.3 .. 85.0.
        EXPECT_PIXEL(frame, 50, 80, c.front, c.front, c.front);
        EXPECT_PIXEL(frame, 79, 80, c.side, c.side, c.side);
    }
}

TEST_F(ThreeDPixels, PointAndSpotLightsReachOnlyWhatTheyShineOn) {
    writeCube(folder(), "spot", "1 1 1");
    auto* cube = cc::Sprite3D::create(folder() + "/spot.obj");
    ASSERT_NE(cube, nullptr);
    cube->setPosition3D(Vec3(120, 80, 0));
    cube->setScale(40);
    scene->addChild(cube);
    // A point light 40 in front of the face's centre with range 80: n . l = 1 there and
    // the light falls off as 1 - distance / range = 0.5.
    scene->addChild(cc::PointLight::create(Vec3(120, 80, 60), Color3B(200, 200, 200), 80));
    // A spot light behind the cube points away from it: it lights nothing.
    scene->addChild(cc::SpotLight::create(Vec3(0, 0, -1), Vec3(120, 80, -60), Color3B(255, 0, 0), 0.3f, 0.5f, 500));
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 100, 100, 100);
}

TEST_F(ThreeDPixels, SkinnedMeshFollowsItsAnimatedBone) {
    // A 20 x 20 square whose right half follows the bone "tip"; the clip moves the bone
    // 40 to the right over one second.
    cc::MeshData data;
    data.attributes.resize(1);
    data.attributes[0].size = 3;
    data.attributes[0].vertexAttrib = cc::MeshData::ATTRIB_POSITION;
    data.vertices = {-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0};
    data.indices = {0, 1, 2, 2, 1, 3};
    data.boneIndices = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    data.boneWeights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    auto* sprite = cc::Sprite3D::create();
    cc::Bone3D* root = cc::Bone3D::create("root");
    cc::Bone3D* tip = cc::Bone3D::create("tip");
    ASSERT_TRUE(root->addChildBone(tip));
    sprite->getSkeleton()->addBone(root);
    cc::Mesh* mesh = cc::Mesh::create(data);
    mesh->setSkin(cc::MeshSkin::create(sprite->getSkeleton(), {"root", "tip"}, {Mat4(), Mat4()}));
    ASSERT_NE(mesh->getSkin(), nullptr);
    sprite->addMesh(mesh);
    sprite->setPosition3D(Vec3(100, 80, 0));
    scene->addChild(sprite);

    cc::Animation3DData clip;
    clip._totalTime = 1;
    clip._translationKeys["tip"] = {{0, Vec3(0, 0, 0)}, {1, Vec3(40, 0, 0)}};
    auto* animation = new cc::Animation3D();
    ASSERT_TRUE(animation->init(clip));
    animation->autorelease();
    sprite->runAction(cc::Animate3D::create(animation));
    director->mainLoop(0.1f);  // the action's first step starts the clip
    director->mainLoop(0.5f);  // halfway: the bone is 20 to the right
    const Frame frame = capture();
    const std::vector<float>& drawn = mesh->getDrawnVertices();
    ASSERT_EQ(drawn.size(), 12u);
    EXPECT_NEAR(drawn[3], 30, 0.5f);
    EXPECT_NEAR(drawn[0], -10, 1e-4f);
    // The stretched square now runs from x 90 to 130 on the z = 0 plane (1:1 with pixels).
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_NEAR(box[0], 90, 1);
    EXPECT_NEAR(box[2], 129, 1);
}

TEST_F(ThreeDPixels, BillboardFacesTheCameraAfterItTurns) {
    // The eye stands 138.56 along +x from the origin and looks back at it: a flat sprite
    // in the plane z = 0 is edge-on, a billboard shows its full 20 x 20 square at the
    // frame's centre (20 * 138.56 / 138.56 pixels, as at the default depth).
    useView(lookFrom(Vec3(kZEye, 0, 0), Vec3(0, 0, 0)));
    for (auto mode : {cc::BillBoard::Mode::VIEW_PLANE_ORIENTED, cc::BillBoard::Mode::VIEW_POINT_ORIENTED}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SetUp();
        useView(lookFrom(Vec3(kZEye, 0, 0), Vec3(0, 0, 0)));
        auto* board = cc::BillBoard::createWithTexture(solidTexture(20, 20, Color4B(255, 0, 0, 255)), mode);
        ASSERT_NE(board, nullptr);
        scene->addChild(board);
        auto* flat = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(0, 255, 0, 255)));
        flat->setPosition3D(Vec3(0, 40, 0));  // its plane (z = 0) holds the eye
        scene->addChild(flat);
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
        EXPECT_NEAR(box[0], 110, 1);
        EXPECT_NEAR(box[2], 129, 1);
        EXPECT_NEAR(box[1], 70, 1);
        EXPECT_NEAR(box[3], 89, 1);
        // The flat sprite is edge-on: at most a line of it shows.
        if (frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box)) {
            EXPECT_LE(box[2] - box[0], 1);
        }
    }
}

TEST_F(ThreeDPixels, SkyboxShowsTheFaceInTheViewDirection) {
    const Color4B colours[6] = {{255, 0, 0, 255}, {0, 255, 0, 255},   {0, 0, 255, 255},
                                {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    const char* names[6] = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};
    std::string faces[6];
    for (int i = 0; i < 6; ++i) faces[i] = solidPng(folder(), names[i], 8, 8, colours[i]);
    struct Case {
        Vec3 look;
        int face;
    };
    const Case cases[] = {{Vec3(0, 0, -1), 5}, {Vec3(1, 0, 0), 0}, {Vec3(-1, 0, 0), 1}, {Vec3(0, 0, 1), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        SetUp();
        useView(lookFrom(Vec3(5, 5, 5), Vec3(5 + c.look.x, 5 + c.look.y, 5 + c.look.z)));
        auto* sky = cc::Skybox::create(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
        ASSERT_NE(sky, nullptr);
        scene->addChild(sky);
        const Frame frame = capture();
        const Color4B& want = colours[c.face];
        EXPECT_PIXEL(frame, 120, 80, want.r, want.g, want.b);
        EXPECT_PIXEL(frame, 10, 10, want.r, want.g, want.b);
    }
}

TEST_F(ThreeDPixels, SkyboxStaysBehindAModel) {
    writeCube(folder(), "front", "1 1 1");
    std::string faces[6];
    for (int i = 0; i < 6; ++i) faces[i] = solidPng(folder(), "f" + std::to_string(i) + ".png", 4, 4, Color4B(0, 0, 255, 255));
    auto* cube = cc::Sprite3D::create(folder() + "/front.obj");
    cube->setPosition3D(Vec3(120, 80, 0));
    cube->setScale(40);
    scene->addChild(cube);
    // Added after the cube, drawn after it: depth keeps it behind.
    scene->addChild(cc::Skybox::create(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]));
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 255, 255, 255);
    EXPECT_PIXEL(frame, 20, 20, 0, 0, 255);
}

TEST_F(ThreeDPixels, TerrainHeightShowsWhereItsFarEdgeMeetsTheView) {
    // A 33 x 33 height map, all 255: with map scale 1 and height 20 the terrain is a
    // plateau at y = 20 over x, z in -16 .. 16. The eye at (0, 40, 80) looks along -z:
    // the far edge (z = -16, 96 away, 20 below) lands 20 * 138.56 / 96 = 28.87 below
    // the centre row, at y = 51.13; the plateau fills the rows below it.
    solidPng(folder(), "plateau.png", 33, 33, Color4B(255, 255, 255, 255));
    cc::Terrain::TerrainData data;
    data._heightMapSrc = folder() + "/plateau.png";
    data._mapHeight = 20;
    data._mapScale = 1;
    data._chunkSize = cc::Size(16, 16);
    auto* terrain = cc::Terrain::create(data, cc::Terrain::CrackFixedType::INCREASE_LOWER);
    ASSERT_NE(terrain, nullptr);
    terrain->setLightDir(Vec3(0, -1, 0));
    scene->addChild(terrain);
    useView(lookFrom(Vec3(0, 40, 80), Vec3(0, 40, 0)));
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_NEAR(box[3], 50, 1);
    EXPECT_PIXEL(frame, 120, 45, 255, 255, 255);
    EXPECT_PIXEL(frame, 120, 55, 0, 0, 0);
    // At the far edge the plateau is 32 wide: 120 +- 16 * 138.56 / 96 = 96.9 .. 143.1.
    EXPECT_PIXEL(frame, 100, 50, 255, 255, 255);
    EXPECT_PIXEL(frame, 92, 50, 0, 0, 0);
    EXPECT_NEAR(terrain->getHeight(3, -5), 20, 1e-4f);
}

TEST_F(ThreeDPixels, TerrainBlendsDetailMapsThroughTheAlphaMap) {
    // Alpha map (r 255, g 0): only the first detail map (red) shows; (r 0, g 255): only the green one.
    solidPng(folder(), "ground.png", 9, 9, Color4B(0, 0, 0, 255));
    solidPng(folder(), "red.png", 4, 4, Color4B(255, 0, 0, 255));
    solidPng(folder(), "green.png", 4, 4, Color4B(0, 255, 0, 255));
    struct Case {
        Color4B alpha;
        int r, g;
    };
    const Case cases[] = {{Color4B(255, 0, 0, 255), 255, 0}, {Color4B(0, 255, 0, 255), 0, 255},
                          {Color4B(128, 127, 0, 255), 128, 127}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        SetUp();
        const std::string alpha = "alpha" + std::to_string(n++) + ".png";
        solidPng(folder(), alpha, 4, 4, c.alpha);
        const Pixel centre = flatTerrainCentre(alpha, {"red.png", "green.png"});
        EXPECT_TRUE(near(centre, c.r, c.g, 0)) << centre;
    }
}

TEST(TerrainChunks, LevelsGrowWithDistanceAndSkirtsHangOnlyWhenAsked) {
    char dir[] = "/tmp/terrain-chunks-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Ridges: odd rows (z) high, even rows flat at 0.
    std::vector<unsigned char> pixels(65 * 65 * 4, 255);
    for (int j = 0; j < 65; ++j)
        for (int i = 0; i < 65; ++i)
            for (int k = 0; k < 3; ++k) pixels[(j * 65 + i) * 4 + k] = static_cast<unsigned char>(j % 2 ? 200 : 0);
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 65, 65, 8));
    const std::string path = std::string(dir) + "/ramp.png";
    ASSERT_TRUE(image.saveToFile(path, false));
    cc::Terrain::TerrainData data;
    data._heightMapSrc = path;
    data._mapScale = 1;
    data._mapHeight = 10;
    data._chunkSize = cc::Size(16, 16);
    for (auto type : {cc::Terrain::CrackFixedType::SKIRT, cc::Terrain::CrackFixedType::INCREASE_LOWER}) {
        auto* terrain = cc::Terrain::create(data, type);
        ASSERT_NE(terrain, nullptr);
        terrain->retain();
        ASSERT_EQ(terrain->getChunkCountX(), 4);
        ASSERT_EQ(terrain->getChunkCountZ(), 4);
        terrain->setLODDistance(10, 40, 60);
        // The viewer above the corner chunk (x, z = -24): that chunk is finest, the
        // opposite corner (about 68 away) coarsest.
        terrain->updateChunks(Vec3(-24, 5, -24));
        EXPECT_EQ(terrain->getChunkLOD(0, 0), 0);
        EXPECT_EQ(terrain->getChunkLOD(1, 0), 1);
        EXPECT_EQ(terrain->getChunkLOD(3, 3), 3);
        const size_t near = terrain->getBuiltIndices().size();
        terrain->updateChunks(Vec3(500, 0, 500));
        EXPECT_EQ(terrain->getChunkLOD(0, 0), 3);
        EXPECT_LT(terrain->getBuiltIndices().size(), near) << "coarser chunks have fewer triangles";
        terrain->updateChunks(Vec3(-24, 5, -24));
        if (type == cc::Terrain::CrackFixedType::SKIRT) {
            EXPECT_GT(terrain->getSkirtVertexCount(), 0u);
        } else {
            EXPECT_EQ(terrain->getSkirtVertexCount(), 0u);
            // Where chunk (0, 0) (lod 0) meets chunk (1, 0) (lod 1) at pixel column 16, the
            // coarser side samples even rows only (all 0); the finer side's odd rows (200
            // in the map) are brought down onto that straight edge, so nothing on the
            // column stands up.
            const std::vector<float>& v = terrain->getBuiltVertices();
            const float x16 = 16 - 32.0f;
            int onEdge = 0;
            for (size_t k = 0; k + 8 <= v.size(); k += 8)
                if (std::fabs(v[k] - x16) < 1e-4f) {
                    EXPECT_NEAR(v[k + 1], 0, 1e-4f) << "at z " << v[k + 2];
                    ++onEdge;
                }
            EXPECT_GT(onEdge, 0);
        }
        terrain->release();
    }
    std::string command = std::string("rm -rf '") + dir + "'";
    (void)std::system(command.c_str());
}

TEST_F(ThreeDPixels, MotionStreak3DSweepsItsRibbonAlongItsAxis) {
    // The streak moves from x 60 to 180 along y = 80 in steps of 20; a stroke of 20 along
    // the y axis gives a band 70 .. 90 high; along z the band is edge-on to the eye.
    struct Case {
        Vec3 axis;
        bool band;
    };
    const Case cases[] = {{Vec3(0, 1, 0), true}, {Vec3(0, 0, 1), false}};
    for (const Case& c : cases) {
        SetUp();
        auto* streak = cc::MotionStreak3D::create(10, 1, 20, Color3B(255, 255, 255), solidTexture(4, 4, Color4B(255, 255, 255, 255)));
        ASSERT_NE(streak, nullptr);
        streak->setSweepAxis(c.axis);
        scene->addChild(streak);
        for (float x = 60; x <= 180; x += 20) {
            streak->setPosition(cc::Vec2(x, 80));
            director->mainLoop(0.01f);
        }
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        const bool inked = frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box);
        if (c.band) {
            ASSERT_TRUE(inked);
            EXPECT_NEAR(box[1], 70, 1);
            EXPECT_NEAR(box[3], 89, 1);
            EXPECT_PIXEL(frame, 120, 80, 255, 255, 255);
        } else {
            EXPECT_FALSE(inked && box[3] - box[1] > 2) << "an edge-on ribbon shows at most a line";
        }
    }
}

} // namespace

namespace {

using cc::Camera;
using cc::CameraFlag;
const unsigned short kUser1 = static_cast<unsigned short>(CameraFlag::USER1);

// A 60 degree perspective camera for the 240 x 160 frame that draws the nodes of USER1.
Camera* userCamera(const Vec3& eye, const Vec3& target) {
    Camera* camera = Camera::createPerspective(60, 240.0f / 160.0f, 1, 1000);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition3D(eye);
    camera->lookAt(target);
    return camera;
}

TEST_F(ThreeDPixels, BillboardTurnsWithACameraThatMoves) {
    // First the camera looks down -z at the origin from zEye away: both the billboard
    // (red, at the origin) and a flat sprite (green, 40 higher, in the plane z = 0) show
    // 20 x 20 squares. Then the camera moves to +x and looks back: the billboard still
    // shows its square, the flat sprite is edge-on.
    Camera* camera = userCamera(Vec3(0, 0, kZEye), Vec3(0, 0, 0));
    scene->addChild(camera);
    auto* board = cc::BillBoard::createWithTexture(solidTexture(20, 20, Color4B(255, 0, 0, 255)),
                                                   cc::BillBoard::Mode::VIEW_POINT_ORIENTED);
    board->setCameraMask(kUser1);
    scene->addChild(board);
    auto* flat = cc::Sprite::createWithTexture(solidTexture(20, 20, Color4B(0, 255, 0, 255)));
    flat->setPosition3D(Vec3(0, 40, 0));
    flat->setCameraMask(kUser1);
    scene->addChild(flat);
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        if (turn == 1) {
            camera->setPosition3D(Vec3(kZEye, 0, 0));
            camera->lookAt(Vec3(0, 0, 0));
        }
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
        EXPECT_NEAR(box[0], 110, 1);
        EXPECT_NEAR(box[2], 129, 1);
        EXPECT_NEAR(box[1], 70, 1);
        EXPECT_NEAR(box[3], 89, 1);
        const bool green = frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box);
        if (turn == 0) {
            ASSERT_TRUE(green);
            EXPECT_NEAR(box[1], 110, 1);
            EXPECT_NEAR(box[3], 129, 1);
        } else if (green) {
            EXPECT_LE(box[2] - box[0], 1);
        }
    }
}

TEST_F(ThreeDPixels, SkyBoxBrushPaintsTheFaceTheCameraLooksAt) {
    cc::installSkyBoxBrushDrawing();
    const Color4B colours[6] = {{255, 0, 0, 255}, {0, 255, 0, 255},   {0, 0, 255, 255},
                                {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    std::string faces[6];
    for (int i = 0; i < 6; ++i) faces[i] = solidPng(folder(), "brush" + std::to_string(i) + ".png", 8, 8, colours[i]);
    Camera* camera = userCamera(Vec3(0, 0, 0), Vec3(0, 0, -1));
    auto* brush = cc::CameraBackgroundBrush::createSkyboxBrush(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    ASSERT_NE(brush, nullptr);
    camera->setBackgroundBrush(brush);
    scene->addChild(camera);
    struct Case {
        Vec3 look;
        int face;
    };
    const Case cases[] = {{Vec3(0, 0, -1), 5}, {Vec3(1, 0, 0), 0}, {Vec3(0, 0, 1), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        camera->lookAt(c.look);
        const Frame frame = capture();
        const Color4B& want = colours[c.face];
        EXPECT_PIXEL(frame, 120, 80, want.r, want.g, want.b);
        EXPECT_PIXEL(frame, 230, 150, want.r, want.g, want.b);
    }
}

TEST_F(ThreeDPixels, LightsReachOnlyTheCamerasTheirMaskNames) {
    writeCube(folder(), "masked", "1 1 1");
    struct Case {
        unsigned short lightMask;
        int front;  // grey of the face toward the camera
    };
    // Light (100, 100, 100) straight along -z: n . l = 1 on the front face. A light the
    // camera does not see leaves the cube unlit, in its own white.
    const Case cases[] = {{kUser1, 100}, {1, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lightMask);
        SetUp();
        scene->addChild(userCamera(Vec3(0, 0, kZEye), Vec3(0, 0, 0)));
        auto* cube = cc::Sprite3D::create(folder() + "/masked.obj");
        ASSERT_NE(cube, nullptr);
        cube->setScale(40);
        cube->setCameraMask(kUser1);
        scene->addChild(cube);
        auto* light = cc::DirectionLight::create(Vec3(0, 0, -1), Color3B(100, 100, 100));
        light->setCameraMask(c.lightMask);
        scene->addChild(light);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 120, 80, c.front, c.front, c.front);
    }
}

// A 60 degree perspective camera for one 120 x 160 half of the frame (its viewport starts
// at x = left), looking from `eye` at the origin.
Camera* halfFrameCamera(CameraFlag flag, const Vec3& eye, float left) {
    Camera* camera = Camera::createPerspective(60, 120.0f / 160.0f, 1, 1000);
    camera->setCameraFlag(flag);
    camera->setPosition3D(eye);
    camera->lookAt(Vec3(0, 0, 0));
    cc::experimental::Viewport half;
    half._left = left, half._bottom = 0, half._width = 120, half._height = 160;
    camera->setViewport(half);
    return camera;
}

// Two cameras draw the same model in one frame, each in its half of the frame and from its
// own side, each with the lights it sees: every drawing keeps its own camera's, though the
// second visit comes before the first drawing runs. Grey (100) shines along -z for both,
// red (150) along -z for the left camera only, green (200) along -x for the right one only.
// The left camera looks down -z at the cube's +z face: grey + red = (250, 100, 100); the
// right one looks down -x at its +x face: green alone, (0, 200, 0). Each face, 20 units from
// the centre, fills +-23 pixels around its half's centre (60, 80) and (180, 80).
TEST_F(ThreeDPixels, TwoCamerasDrawOneModelEachWithItsOwnViewAndLights) {
    writeCube(folder(), "shared", "1 1 1");
    const unsigned short kUser2 = static_cast<unsigned short>(CameraFlag::USER2);
    scene->addChild(halfFrameCamera(CameraFlag::USER1, Vec3(0, 0, kZEye), 0));
    scene->addChild(halfFrameCamera(CameraFlag::USER2, Vec3(kZEye, 0, 0), 120));
    auto* cube = cc::Sprite3D::create(folder() + "/shared.obj");
    ASSERT_NE(cube, nullptr);
    cube->setScale(40);
    cube->setCameraMask(kUser1 | kUser2);
    scene->addChild(cube);
    struct Light {
        Vec3 direction;
        Color3B colour;
        unsigned short mask;
    } lights[] = {{Vec3(0, 0, -1), Color3B(100, 100, 100), static_cast<unsigned short>(kUser1 | kUser2)},
                  {Vec3(0, 0, -1), Color3B(150, 0, 0), kUser1},
                  {Vec3(-1, 0, 0), Color3B(0, 200, 0), kUser2}};
    for (const Light& l : lights) {
        auto* light = cc::DirectionLight::create(l.direction, l.colour);
        light->setCameraMask(l.mask);
        scene->addChild(light);
    }
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 60, 80, 250, 100, 100);
    EXPECT_PIXEL(frame, 180, 80, 0, 200, 0);
    // The faces' edges: each camera's projection in its own viewport.
    EXPECT_PIXEL(frame, 60 + 20, 80, 250, 100, 100);
    EXPECT_PIXEL(frame, 60 + 27, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 180 - 20, 80, 0, 200, 0);
    EXPECT_PIXEL(frame, 180 - 27, 80, 0, 0, 0);
    EXPECT_EQ(director->getRenderer()->getDrawingCamera(), nullptr);
}

// Two cameras draw one view-point billboard in one frame, each in its half: the left one
// looks down -z from (0, 0, zEye), the right one down -x from (zEye, 0, 0). Turned to each
// camera, the 20 x 20 red board at the origin is a 20 x 20 square zEye away: x 50..69 in the
// left half and 170..189 in the right one, y 70..89 in both.
// With one quad command per sprite, both cameras' drawings ran with the turn of the camera
// that visited last: the left camera drew the board turned to the right one, edge-on, and
// its square was missing.
TEST_F(ThreeDPixels, TwoCamerasDrawOneBillboardEachTurnedToItself) {
    Camera* front = halfFrameCamera(CameraFlag::USER1, Vec3(0, 0, kZEye), 0);
    front->setDepth(1);
    Camera* side = halfFrameCamera(CameraFlag::USER1, Vec3(kZEye, 0, 0), 120);
    side->setDepth(2);
    scene->addChild(front);
    scene->addChild(side);
    auto* board = cc::BillBoard::createWithTexture(solidTexture(20, 20, Color4B(255, 0, 0, 255)),
                                                   cc::BillBoard::Mode::VIEW_POINT_ORIENTED);
    board->setCameraMask(kUser1);
    scene->addChild(board);
    const Frame frame = capture();
    for (int left : {0, 120}) {
        SCOPED_TRACE(left == 0 ? "left camera" : "right camera");
        // The red pixels' box within this half.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        for (int y = 0; y < 160; ++y)
            for (int x = left; x < left + 120; ++x)
                if (frame.at(x, y).r > 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ASSERT_GE(x1, 0) << "no red in this half";
        EXPECT_NEAR(x0, left + 50, 1);
        EXPECT_NEAR(x1, left + 69, 1);
        EXPECT_NEAR(y0, 70, 1);
        EXPECT_NEAR(y1, 89, 1);
        EXPECT_PIXEL(frame, left + 60, 80, 255, 0, 0);
    }
}

} // namespace

namespace {

// Terrains refuse, when made, what they could never draw or rebuild in time: a height map
// over 1025 x 1025 pixels (known from its header, before it is decoded) and chunk sizes that
// cut the map into more than 16384 chunks.
TEST(TerrainChunks, LimitsAreAppliedWhenTheTerrainIsMade) {
    char dir[] = "/tmp/terrain-large-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    struct Case {
        int side, chunk;
        bool made;
    };
    const Case cases[] = {{1100, 32, false}, {257, 1, false}, {257, 2, true}, {1025, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " chunk " + std::to_string(c.chunk));
        std::vector<unsigned char> pixels(static_cast<size_t>(c.side) * c.side * 4, 255);
        cc::Image image;
        ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), c.side, c.side, 8));
        const std::string path = std::string(dir) + "/map" + std::to_string(c.side) + ".png";
        ASSERT_TRUE(image.saveToFile(path, false));
        cc::Terrain::TerrainData data;
        data._heightMapSrc = path;
        data._mapHeight = 3;
        data._chunkSize = cc::Size(static_cast<float>(c.chunk), static_cast<float>(c.chunk));
        auto* terrain = cc::Terrain::create(data);
        EXPECT_EQ(terrain != nullptr, c.made);
        if (terrain) {
            EXPECT_NEAR(terrain->getHeight(0, 0), 3, 1e-4f);
        }
    }
    std::string command = std::string("rm -rf '") + dir + "'";
    (void)std::system(command.c_str());
}

} // namespace

namespace {

TEST_F(ThreeDPixels, TexturedMeshDrawsItsTextureTimesItsMaterialColour) {
    // A unit square facing +z with texture coordinates, its material's map a solid
    // (128, 255, 64) image and its diffuse colour (1, 0.5, 1): (128, 128, 64) on screen.
    solidPng(folder(), "paint.png", 4, 4, Color4B(128, 255, 64, 255));
    {
        std::ofstream mtl(folder() + "/square.mtl");
        mtl << "newmtl painted\nKd 1 0.5 1\nmap_Kd paint.png\n";
        std::ofstream obj(folder() + "/square.obj");
        obj << "mtllib square.mtl\no square\n"
               "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl painted\n"
               "f 1/1/1 2/2/1 3/3/1 4/4/1\n";
    }
    auto* square = cc::Sprite3D::create(folder() + "/square.obj");
    ASSERT_NE(square, nullptr);
    ASSERT_NE(square->getMesh()->getTexture(), nullptr);
    square->setPosition3D(Vec3(120, 80, 0));
    square->setScale(40);
    scene->addChild(square);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 64; }, box));
    EXPECT_NEAR(box[0], 100, 1);
    EXPECT_NEAR(box[2], 139, 1);
    EXPECT_NEAR(box[1], 60, 1);
    EXPECT_NEAR(box[3], 99, 1);
    EXPECT_PIXEL(frame, 120, 80, 128, 128, 64);
}

TEST(BillBoardModes, ViewPlaneKeepsTheViewsFacingAndViewPointTurnsToTheEye) {
    // The eye at the origin looking down -z; a billboard 100 to the right and 100 ahead.
    // Facing the view plane it faces +z; facing the eye it faces (-1, 0, 1) / sqrt 2.
    const Mat4 viewProjection = lookFrom(Vec3(0, 0, 0), Vec3(0, 0, -1));
    const cc::ViewerPose pose = cc::viewerPoseOf(viewProjection);
    EXPECT_NEAR(pose.eye.x, 0, 1e-3f);
    EXPECT_NEAR(pose.eye.z, 0, 1e-3f);
    EXPECT_NEAR(pose.forward.z, -1, 1e-5f);
    struct Case {
        cc::BillBoard::Mode mode;
        Vec3 normal;
    };
    const float k = 1 / std::sqrt(2.0f);
    const Case cases[] = {{cc::BillBoard::Mode::VIEW_PLANE_ORIENTED, Vec3(0, 0, 1)},
                          {cc::BillBoard::Mode::VIEW_POINT_ORIENTED, Vec3(-k, 0, k)}};
    cc::Renderer renderer;
    renderer.setProjection(viewProjection);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto* board = cc::BillBoard::create(c.mode);
        ASSERT_NE(board, nullptr);
        board->retain();
        Mat4 at;
        at.m[12] = 100;
        at.m[14] = -100;
        board->draw(&renderer, at);
        const Mat4& turned = board->getBillboardTransform();
        EXPECT_NEAR(turned.m[8], c.normal.x, 1e-4f);
        EXPECT_NEAR(turned.m[9], c.normal.y, 1e-4f);
        EXPECT_NEAR(turned.m[10], c.normal.z, 1e-4f);
        EXPECT_NEAR(turned.m[12], 100, 1e-3f);
        EXPECT_NEAR(turned.m[14], -100, 1e-3f);
        board->release();
    }
}

} // namespace

namespace {

TEST_F(ThreeDPixels, BillboardBehindAModelIsHiddenByIt) {
    // The cube's front face (z = 20) covers the frame's centre; a red billboard 40 behind
    // the cube's centre is hidden there, and shows where the cube does not reach.
    writeCube(folder(), "wall", "1 1 1");
    auto* cube = cc::Sprite3D::create(folder() + "/wall.obj");
    ASSERT_NE(cube, nullptr);
    cube->setPosition3D(Vec3(120, 80, 0));
    cube->setScale(40);
    scene->addChild(cube);
    auto* board = cc::BillBoard::createWithTexture(solidTexture(100, 20, Color4B(255, 0, 0, 255)));
    board->setPosition3D(Vec3(120, 80, -40));
    scene->addChild(board);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 255, 255, 255);
    // 50 from the centre at z = -40 is 50 * zEye / (zEye + 40) = 38.8 on the frame: the
    // board shows beyond the cube's 23.4 but within its own 38.8.
    EXPECT_PIXEL(frame, 120 + 30, 80, 255, 0, 0);
}

} // namespace

namespace {

// Writes <name>.mtl and <name>.obj into the folder; gives the .obj's path.
std::string writeObj(const std::string& folder, const std::string& name, const std::string& mtl, const std::string& obj) {
    std::ofstream(folder + "/" + name + ".mtl") << mtl;
    std::ofstream(folder + "/" + name + ".obj") << "mtllib " << name << ".mtl\n" << obj;
    return folder + "/" + name + ".obj";
}

// Writes a 4 x 4 PNG whose top two rows are `top` and bottom two rows `bottom`.
std::string twoBandPng(const std::string& path, Color4B top, Color4B bottom) {
    std::vector<unsigned char> pixels(4 * 4 * 4);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) {
            const Color4B c = row < 2 ? top : bottom;
            unsigned char* p = &pixels[static_cast<size_t>(row * 4 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    cc::Image image;
    EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8));
    EXPECT_TRUE(image.saveToFile(path, false));
    return path;
}

TEST_F(ThreeDPixels, ObjObjectWithTwoMaterialsDrawsEachFaceInItsOwn) {
    // A third face in "scarlet", of red's values, joins red's part and is drawn red.
    auto* pair = cc::Sprite3D::create(writeObj(folder(), "pair", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl scarlet\nKd 1 0 0\n",
                                               "o pair\n"
                                               "v -1.5 -0.5 0\nv -0.5 -0.5 0\nv -0.5 0.5 0\nv -1.5 0.5 0\n"
                                               "v 0.5 -0.5 0\nv 1.5 -0.5 0\nv 1.5 0.5 0\nv 0.5 0.5 0\nvn 0 0 1\n"
                                               "v 2.5 -0.5 0\nv 3.5 -0.5 0\nv 3.5 0.5 0\nv 2.5 0.5 0\n"
                                               "usemtl red\nf 1//1 2//1 3//1 4//1\nusemtl blue\nf 5//1 6//1 7//1 8//1\n"
                                               "usemtl scarlet\nf 9//1 10//1 11//1 12//1\n"));
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->getMeshCount(), 2);
    EXPECT_EQ(pair->getMeshByIndex(0)->getData().materialName, "red");
    EXPECT_EQ(pair->getMeshByIndex(1)->getData().materialName, "blue");
    pair->setPosition3D(Vec3(120, 80, 0));
    pair->setScale(20);
    scene->addChild(pair);
    const Frame frame = capture();
    // Squares at x 90..110, 130..150 and 170..190.
    EXPECT_PIXEL(frame, 100, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 140, 80, 0, 0, 255);
    EXPECT_PIXEL(frame, 180, 80, 255, 0, 0);
}

TEST_F(ThreeDPixels, ObjWithoutNormalsIsLitAndItsTextureStandsUpright) {
    // vt 0 0 is the image's lower-left corner: the square's bottom shows the image's bottom
    // rows (green), its top the top rows (red). The file has no normals: the square's face
    // normal (+z) takes ambient 50 plus the light straight at it, 150: 200 / 255 of the texel.
    twoBandPng(folder() + "/bands.png", Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255));
    auto* square = cc::Sprite3D::create(writeObj(folder(), "bands", "newmtl print\nKd 1 1 1\nmap_Kd bands.png\n",
                                                 "o square\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl print\nf 1/1 2/2 3/3 4/4\n"));
    ASSERT_NE(square, nullptr);
    square->setPosition3D(Vec3(120, 80, 0));
    square->setScale(40);
    scene->addChild(square);
    scene->addChild(cc::AmbientLight::create(Color3B(50, 50, 50)));
    scene->addChild(cc::DirectionLight::create(Vec3(0, 0, -1), Color3B(150, 150, 150)));
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 66, 0, 200, 0);
    EXPECT_PIXEL(frame, 120, 94, 200, 0, 0);
}

TEST_F(ThreeDPixels, TerrainWeighsFourDetailMapsByTheAlphaMapAsStored) {
    // colour = red * a.r + green * a.g + blue * a.b + yellow * a.a, with the alpha map's
    // channels as the file stores them (not multiplied by its alpha).
    solidPng(folder(), "ground.png", 9, 9, Color4B(0, 0, 0, 255));
    const char* names[4] = {"d0.png", "d1.png", "d2.png", "d3.png"};
    const Color4B colours[4] = {Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255),
                                Color4B(255, 255, 0, 255)};
    for (int i = 0; i < 4; ++i) solidPng(folder(), names[i], 4, 4, colours[i]);
    struct Case {
        Color4B weights;
        int r, g, b;
    };
    const Case cases[] = {
        {Color4B(255, 0, 0, 0), 255, 0, 0},
        {Color4B(0, 255, 0, 0), 0, 255, 0},
        {Color4B(0, 0, 255, 0), 0, 0, 255},
        {Color4B(0, 0, 0, 255), 255, 255, 0},
        {Color4B(0, 0, 255, 128), 128, 128, 255},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        SetUp();
        const std::string alpha = "weights" + std::to_string(n++) + ".png";
        solidPng(folder(), alpha, 4, 4, c.weights);
        const Pixel centre = flatTerrainCentre(alpha, {names[0], names[1], names[2], names[3]});
        EXPECT_TRUE(near(centre, c.r, c.g, c.b)) << centre;
    }
}

} // namespace
