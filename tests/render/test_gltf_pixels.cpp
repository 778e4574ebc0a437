// glTF models written by the test and drawn on the offscreen context: a skinned quad turned
// by its clip, a mesh of two materials, and a node attached to an animated bone. The default
// projection draws the plane z = 0 one unit to one pixel.
#include "offscreen_frame.h"
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/Sprite3D.h"
#include "tests/support/GltfWriter.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Lights.h"

#include <cmath>
#include <fstream>

using cc::Vec3;

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string writeSkinnedQuad(const std::string& folder) {
    const testsupport::GltfWriter w = testsupport::skinnedQuad();
    writeFile(folder + "/quad.bin", w.binary());
    writeFile(folder + "/quad.gltf", w.json("quad.bin"));
    return folder + "/quad.gltf";
}

bool red(const Pixel& p) { return p.r > 128 && p.g < 64; }

class GltfPixels : public OffscreenFrame {};

TEST_F(GltfPixels, SkinnedQuadFollowsItsJointTurningAQuarterInOneSecond) {
    const std::string path = writeSkinnedQuad(folder());
    auto* sprite = cc::Sprite3D::create(path);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->getMeshCount(), 1);
    ASSERT_NE(sprite->getMesh()->getSkin(), nullptr);
    sprite->setPosition3D(Vec3(100, 80, 0));
    sprite->setColor(cc::Color3B(255, 0, 0));
    scene->addChild(sprite);
    auto* clip = cc::Animation3D::create(path, "turn");
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->getDuration(), 1);
    sprite->runAction(cc::Animate3D::create(clip));
    director->mainLoop(0.1f);  // the first step starts the clip at 0 s

    // At 0 s the palette is arm * inverse bind = identity: the quad spans x 120..160, y 70..90.
    int box[4] = {0, 0, 0, 0};
    Frame frame = capture();
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR(box[0], 120, 1);
    EXPECT_NEAR(box[2], 159, 1);
    EXPECT_NEAR(box[1], 70, 1);
    EXPECT_NEAR(box[3], 89, 1);

    // At 1 s: corner (x, y) goes to T(20) R90 T(-20): (20 - y, x - 20), so (20, -10) lands on
    // (30, 0) and (60, 10) on (10, 40): the quad spans x 110..130, y 80..120.
    director->mainLoop(1.0f);
    frame = capture();
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR(box[0], 110, 1);
    EXPECT_NEAR(box[2], 129, 1);
    EXPECT_NEAR(box[1], 80, 1);
    EXPECT_NEAR(box[3], 119, 1);
}

TEST_F(GltfPixels, AttachNodeFollowsItsBone) {
    const std::string path = writeSkinnedQuad(folder());
    auto* sprite = cc::Sprite3D::create(path);
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition3D(Vec3(100, 80, 0));
    scene->addChild(sprite);
    EXPECT_EQ(sprite->getAttachNode("no such bone"), nullptr);
    cc::AttachNode* hand = sprite->getAttachNode("arm");
    ASSERT_NE(hand, nullptr);
    auto* tip = cc::Node::create();
    tip->setPosition(10, 0);
    hand->addChild(tip);
    const auto worldOf = [tip]() {
        const cc::Mat4 m = tip->getNodeToWorldTransform();
        return Vec3(m.m[12], m.m[13], m.m[14]);
    };
    // The arm stands at x 20 in the sprite: the tip 10 further along.
    EXPECT_NEAR(worldOf().x, 130, 1e-3f);
    EXPECT_NEAR(worldOf().y, 80, 1e-3f);
    sprite->runAction(cc::Animate3D::create(cc::Animation3D::create(path, "turn")));
    director->mainLoop(0.1f);
    director->mainLoop(0.5f);
    // Half way the arm has turned 45 degrees: the tip at 20 + 10 (cos 45, sin 45).
    EXPECT_NEAR(worldOf().x, 120 + 10 * std::sqrt(0.5f), 1e-2f);
    EXPECT_NEAR(worldOf().y, 80 + 10 * std::sqrt(0.5f), 1e-2f);
    director->mainLoop(0.5f);
    EXPECT_NEAR(worldOf().x, 120, 1e-2f);
    EXPECT_NEAR(worldOf().y, 90, 1e-2f);
}

TEST_F(GltfPixels, MeshOfTwoMaterialsDrawsEachPartInItsOwn) {
    // A binary glTF: a quad in a red base colour and one whose base colour texture (a PNG
    // held in the buffer) is green, times a factor of (1, 0.5, 1).
    cc::Image green;
    std::vector<unsigned char> pixels(4 * 4 * 4, 0);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 1] = pixels[i + 3] = 255;
    ASSERT_TRUE(green.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8));
    ASSERT_TRUE(green.saveToFile(folder() + "/green.png", false));
    std::ifstream in(folder() + "/green.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    testsupport::GltfWriter w;
    const int left = w.floats({-30, -10, 0, -10, -10, 0, -30, 10, 0, -10, 10, 0}, "VEC3");
    const int right = w.floats({10, -10, 0, 30, -10, 0, 10, 10, 0, 30, 10, 0}, "VEC3");
    const int uv = w.floats({0, 1, 1, 1, 0, 0, 1, 0}, "VEC2");
    const int indices = w.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
    const int image = w.view(png);
    w.add("images", "{\"bufferView\":" + std::to_string(image) + ",\"mimeType\":\"image/png\"}");
    w.add("textures", R"({"source":0})");
    w.add("materials", R"({"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}})");
    w.add("materials", R"({"name":"print","pbrMetallicRoughness":{"baseColorFactor":[1,0.5,1,1],"baseColorTexture":{"index":0}}})");
    w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(left) + "},\"indices\":" +
                        std::to_string(indices) + ",\"material\":0},{\"attributes\":{\"POSITION\":" + std::to_string(right) +
                        ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"indices\":" + std::to_string(indices) +
                        ",\"material\":1}]}");
    w.add("nodes", R"({"mesh":0})");
    writeFile(folder() + "/two.glb", w.glb());

    auto* sprite = cc::Sprite3D::create(folder() + "/two.glb");
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->getMeshCount(), 2);
    EXPECT_EQ(sprite->getMeshByIndex(1)->getData().materialName, "print");
    ASSERT_NE(sprite->getMeshByIndex(1)->getTexture(), nullptr);
    sprite->setPosition3D(Vec3(120, 80, 0));
    scene->addChild(sprite);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR(box[0], 90, 1);
    EXPECT_NEAR(box[2], 109, 1);
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 64; }, box));
    EXPECT_NEAR(box[0], 130, 1);
    EXPECT_NEAR(box[2], 149, 1);
    EXPECT_PIXEL(frame, 100, 80, 255, 0, 0);
    EXPECT_PIXEL(frame, 140, 80, 0, 128, 0);
}

TEST_F(GltfPixels, SamplersWrapAndFilterEachTexture) {
    // Five faces of 20 x 20 side by side, face k (1..5) with u running from k to k + 1 left
    // to right, textured by a 2 x 1 image beside the model: its left texel red, its right
    // green. Placed at (20, 60): face k covers x 20k..20k + 20, y 60..80. A face shows
    // the whole image when it repeats, its mirror on odd faces when it mirrors, the right
    // edge (green) when clamped. Nearest filtering keeps a pixel near the middle of a face
    // pure; linear filtering mixes it.
    cc::Image image;
    const unsigned char texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(image.initWithRawData(texels, sizeof texels, 2, 1, 8));
    ASSERT_TRUE(image.saveToFile(folder() + "/stripes.png", false));
    std::vector<float> positions, uvs;
    std::vector<uint16_t> indices;
    for (int k = 1; k <= 5; ++k) {
        const float x0 = 20.0f * (k - 1), x1 = x0 + 20;
        positions.insert(positions.end(), {x0, 0, 0, x1, 0, 0, x0, 20, 0, x1, 20, 0});
        uvs.insert(uvs.end(), {float(k), 1, float(k + 1), 1, float(k), 0, float(k + 1), 0});
        const auto base = static_cast<uint16_t>(4 * (k - 1));
        indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 1),
                                       uint16_t(base + 3)});
    }
    enum Shows { RED, GREEN, MIXED };
    struct Case {
        const char* what;
        const char* sampler;  // "" for none
        Shows left[5], nearMiddle[5], right[5];  // per face at 5, 10 and 15 pixels in
    };
    const Case cases[] = {
        {"no sampler: repeat, linear", "", {RED, RED, RED, RED, RED}, {MIXED, MIXED, MIXED, MIXED, MIXED},
         {GREEN, GREEN, GREEN, GREEN, GREEN}},
        {"repeat, nearest", R"({"wrapS":10497,"magFilter":9728,"minFilter":9728})", {RED, RED, RED, RED, RED},
         {GREEN, GREEN, GREEN, GREEN, GREEN}, {GREEN, GREEN, GREEN, GREEN, GREEN}},
        {"clamped to the edge", R"({"wrapS":33071,"magFilter":9728})", {GREEN, GREEN, GREEN, GREEN, GREEN},
         {GREEN, GREEN, GREEN, GREEN, GREEN}, {GREEN, GREEN, GREEN, GREEN, GREEN}},
        {"mirrored", R"({"wrapS":33648,"magFilter":9728})", {GREEN, RED, GREEN, RED, GREEN},
         {RED, GREEN, RED, GREEN, RED}, {RED, GREEN, RED, GREEN, RED}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        testsupport::GltfWriter w;
        const int p = w.floats(positions, "VEC3"), t = w.floats(uvs, "VEC2"), i = w.shorts(indices, "SCALAR");
        w.add("images", R"({"uri":"stripes.png"})");
        w.add("textures", *c.sampler ? R"({"source":0,"sampler":0})" : R"({"source":0})");
        if (*c.sampler) w.add("samplers", c.sampler);
        w.add("materials", R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})");
        w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" +
                            std::to_string(t) + "},\"indices\":" + std::to_string(i) + ",\"material\":0}]}");
        w.add("nodes", R"({"mesh":0})");
        const std::string path = folder() + "/faces" + std::to_string(n++) + ".glb";
        writeFile(path, w.glb());
        auto* sprite = cc::Sprite3D::create(path);
        ASSERT_NE(sprite, nullptr);
        sprite->setPosition3D(Vec3(20, 60, 0));
        scene->addChild(sprite);
        const Frame frame = capture();
        const auto expect = [&frame](int x, Shows shows) {
            const Pixel px = frame.at(x, 70);
            const bool ok = shows == RED     ? px.r > 200 && px.g < 40
                            : shows == GREEN ? px.g > 200 && px.r < 40
                                             : px.r > 60 && px.r < 200 && px.g > 60 && px.g < 200;
            EXPECT_TRUE(ok) << "at " << x << ": " << px << ", expected " << (shows == RED ? "red" : shows == GREEN ? "green" : "a mix");
        };
        for (int k = 0; k < 5; ++k) {
            expect(20 + 20 * k + 5, c.left[k]);
            expect(20 + 20 * k + 10, c.nearMiddle[k]);
            expect(20 + 20 * k + 15, c.right[k]);
        }
        // The image file's own texture, as sprites share it, still clamps.
        cc::Texture2D* shared = director->getTextureCache()->addImage(folder() + "/stripes.png");
        ASSERT_NE(shared, nullptr);
        EXPECT_NE(sprite->getMesh()->getTexture(), shared);
        EXPECT_NE(shared->getTexParameters().wrapS, 10497u);
    }
}

TEST_F(GltfPixels, AlphaModesBlendIgnoreOrCutTheMaterialsAlpha) {
    // A red quad of base colour alpha 0.5 over the black frame: BLEND shows half of it,
    // OPAQUE all of it, MASK all of it or nothing as the alpha passes its cutoff.
    struct Case {
        const char* material;
        int r;
    };
    const Case cases[] = {
        {R"("alphaMode":"BLEND")", 128},
        {R"("alphaMode":"OPAQUE")", 255},
        {R"("alphaMode":"MASK","alphaCutoff":0.4)", 255},
        {R"("alphaMode":"MASK","alphaCutoff":0.6)", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        SetUp();
        testsupport::GltfWriter w;
        const int positions = w.floats({-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0}, "VEC3");
        const int indices = w.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
        w.add("materials", std::string(R"({"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,0.5]},)") + c.material + "}");
        w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(positions) +
                            "},\"indices\":" + std::to_string(indices) + ",\"material\":0}]}");
        w.add("nodes", R"({"mesh":0})");
        const std::string path = folder() + "/alpha" + std::to_string(n++) + ".glb";
        writeFile(path, w.glb());
        auto* sprite = cc::Sprite3D::create(path);
        ASSERT_NE(sprite, nullptr);
        sprite->setPosition3D(Vec3(120, 80, 0));
        scene->addChild(sprite);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 120, 80, c.r, 0, 0);
    }
}

TEST_F(GltfPixels, VertexColoursMultiplyTheBaseColourLitAndUnlit) {
    // A box of side 40 centred on the frame's centre (on the camera's axis), each face's four
    // vertices of one colour, but the front face (+z) one colour on its left corners and
    // another on its right: seven colours. The base colour factor is 0.8 (and, in one case, a texture
    // of one colour). The sprite is turned so that each face in turn faces the camera; the
    // pixel at the centre shows it: the vertex colour (the front face's two averaged) times
    // 0.8 times the texture times the light.
    struct Rgb {
        int r, g, b;
    };
    const Rgb frontLeft{200, 64, 128}, frontRight{100, 160, 128};
    enum Face { FRONT, BACK, RIGHT, LEFT, TOP, BOTTOM };
    const Rgb faceColour[6] = {{0, 0, 0}, {128, 128, 255}, {255, 255, 0}, {0, 128, 255}, {255, 0, 255}, {64, 192, 32}};
    // Each face's corners (counter-clockwise from outside) and normal.
    const float h = 20;
    const float corners[6][4][3] = {
        {{-h, -h, h}, {h, -h, h}, {-h, h, h}, {h, h, h}},      // front: left corners first
        {{h, -h, -h}, {-h, -h, -h}, {h, h, -h}, {-h, h, -h}},  // back
        {{h, -h, h}, {h, -h, -h}, {h, h, h}, {h, h, -h}},      // right
        {{-h, -h, -h}, {-h, -h, h}, {-h, h, -h}, {-h, h, h}},  // left
        {{-h, h, h}, {h, h, h}, {-h, h, -h}, {h, h, -h}},      // top
        {{-h, -h, -h}, {h, -h, -h}, {-h, -h, h}, {h, -h, h}},  // bottom
    };
    const float normal[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    std::vector<Rgb> colours;
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            positions.insert(positions.end(), corners[f][c], corners[f][c] + 3);
            normals.insert(normals.end(), normal[f], normal[f] + 3);
            colours.push_back(f == FRONT ? (c % 2 == 0 ? frontLeft : frontRight) : faceColour[f]);
        }
        const auto b = static_cast<uint16_t>(4 * f);
        indices.insert(indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)});
    }
    // The turn that brings each face to the front (about y by +90 degrees takes -x to +z...).
    const float s = std::sqrt(0.5f);
    const cc::Quaternion turns[6] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {0, -s, 0, s}, {0, s, 0, s}, {s, 0, 0, s}, {-s, 0, 0, s}};

    // A texture of one colour for the textured case.
    cc::Image image;
    const unsigned char texel[] = {255, 128, 192, 255};
    ASSERT_TRUE(image.initWithRawData(texel, sizeof texel, 1, 1, 8));
    ASSERT_TRUE(image.saveToFile(folder() + "/tint.png", false));

    enum Encoding { FLOAT_RGB, FLOAT_RGBA, BYTE_RGBA, SHORT_RGB };
    struct Case {
        const char* what;
        Encoding encoding;
        bool lit, textured;
        int alpha;  // the vertex colours' alpha (RGBA encodings), the material blending when below 255
    };
    const Case cases[] = {
        {"floats, RGB, unlit", FLOAT_RGB, false, false, 255},
        {"floats, RGBA, lit", FLOAT_RGBA, true, false, 255},
        {"normalized bytes, RGBA, textured", BYTE_RGBA, false, true, 255},
        {"normalized shorts, RGB, lit and textured", SHORT_RGB, true, true, 255},
        {"normalized bytes, RGBA of alpha 102, blended", BYTE_RGBA, false, false, 102},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::GltfWriter w;
        const int p = w.floats(positions, "VEC3"), no = w.floats(normals, "VEC3"), i = w.shorts(indices, "SCALAR");
        int colour = 0;
        if (c.encoding == FLOAT_RGB || c.encoding == FLOAT_RGBA) {
            std::vector<float> values;
            for (const Rgb& k : colours) {
                values.insert(values.end(), {k.r / 255.0f, k.g / 255.0f, k.b / 255.0f});
                if (c.encoding == FLOAT_RGBA) values.push_back(c.alpha / 255.0f);
            }
            colour = w.floats(values, c.encoding == FLOAT_RGB ? "VEC3" : "VEC4");
        } else if (c.encoding == BYTE_RGBA) {
            std::vector<uint8_t> values;
            for (const Rgb& k : colours) values.insert(values.end(), {uint8_t(k.r), uint8_t(k.g), uint8_t(k.b), uint8_t(c.alpha)});
            colour = w.bytes(values, "VEC4", true);
        } else {
            std::vector<uint16_t> values;  // v * 257 / 65535 == v / 255
            for (const Rgb& k : colours) values.insert(values.end(), {uint16_t(k.r * 257), uint16_t(k.g * 257), uint16_t(k.b * 257)});
            colour = w.shorts(values, "VEC3", true);
        }
        std::string uv;
        if (c.textured) {
            w.add("images", R"({"uri":"tint.png"})");
            w.add("textures", R"({"source":0})");
            uv = ",\"TEXCOORD_0\":" + std::to_string(w.floats(std::vector<float>(positions.size() / 3 * 2, 0.5f), "VEC2"));
        }
        w.add("materials", std::string(R"({"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.8,0.8,1])") +
                               (c.textured ? R"(,"baseColorTexture":{"index":0})" : "") + "}" +
                               (c.alpha < 255 ? R"(,"alphaMode":"BLEND")" : "") + "}");
        w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"NORMAL\":" +
                            std::to_string(no) + ",\"COLOR_0\":" + std::to_string(colour) + uv + "},\"indices\":" +
                            std::to_string(i) + ",\"material\":0}]}");
        w.add("nodes", R"({"mesh":0})");
        const std::string name = "box" + std::to_string(n++);
        writeFile(folder() + "/" + name + ".bin", w.binary());
        const std::string path = folder() + "/" + name + ".gltf";
        writeFile(path, w.json(name + ".bin"));

        // Lit: ambient 50 and 150 from straight ahead light the face towards the camera by 200 / 255.
        const float light = c.lit ? 200.0f / 255 : 1;
        const float alpha = c.alpha / 255.0f;  // over the black frame
        const auto expected = [&](float channel, int textureChannel) {
            return static_cast<int>(std::lround(channel * 0.8f * (c.textured ? textureChannel / 255.0f : 1) * light * alpha));
        };
        for (int f = 0; f < 6; ++f) {
            SCOPED_TRACE("face " + std::to_string(f));
            SetUp();
            if (c.lit) {
                scene->addChild(cc::AmbientLight::create(cc::Color3B(50, 50, 50)));
                scene->addChild(cc::DirectionLight::create(Vec3(0, 0, -1), cc::Color3B(150, 150, 150)));
            }
            auto* sprite = cc::Sprite3D::create(path);
            ASSERT_NE(sprite, nullptr);
            sprite->setPosition3D(Vec3(120, 80, 0));
            sprite->setRotationQuat(turns[f]);
            scene->addChild(sprite);
            const Frame frame = capture();
            const Rgb& k = faceColour[f];
            const float r = f == FRONT ? (frontLeft.r + frontRight.r) / 2.0f : k.r;
            const float g = f == FRONT ? (frontLeft.g + frontRight.g) / 2.0f : k.g;
            const float b = f == FRONT ? (frontLeft.b + frontRight.b) / 2.0f : k.b;
            EXPECT_PIXEL(frame, 120, 80, expected(r, texel[0]), expected(g, texel[1]), expected(b, texel[2]));
        }
    }
}

TEST_F(GltfPixels, SparsePositionsDrawWhereTheSubstitutionsPutThem) {
    // A 20 x 20 square (x -10..10, y -10..10) whose positions are a sparse accessor over the
    // square: its two right corners (1 and 3) are moved to x = 30 and its top right corner
    // also up to y = 20. At (120, 80) the red shape spans x 110..150; its top edge runs from
    // (110, 90) to (150, 100).
    testsupport::GltfWriter w;
    const int square = w.floatView({-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0});
    const int positions = w.sparse(square, 4, "VEC3", {1, 3}, testsupport::GltfWriter::UNSIGNED_BYTE, {30, -10, 0, 30, 20, 0});
    const int indices = w.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
    w.add("materials", R"({"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}})");
    w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(positions) + "},\"indices\":" +
                        std::to_string(indices) + ",\"material\":0}]}");
    w.add("nodes", R"({"mesh":0})");
    writeFile(folder() + "/sparse.glb", w.glb());
    auto* sprite = cc::Sprite3D::create(folder() + "/sparse.glb");
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition3D(Vec3(120, 80, 0));
    scene->addChild(sprite);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_NEAR(box[0], 110, 1);
    EXPECT_NEAR(box[2], 149, 1);
    EXPECT_NEAR(box[1], 70, 1);
    EXPECT_NEAR(box[3], 99, 1);
    // The left edge stays where the base view has it: 20 high; the right edge is 30 high.
    EXPECT_TRUE(red(frame.at(111, 88)));
    EXPECT_FALSE(red(frame.at(111, 93)));
    EXPECT_TRUE(red(frame.at(148, 98)));
}

} // namespace
