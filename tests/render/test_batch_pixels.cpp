// Batching on the offscreen context: sprites over several textures in one draw call with
// their stacking kept, draw calls where materials cannot share one, the GL calls a batch
// makes, and raw GL calls around the renderer leaving nothing wrong behind.
#include "offscreen_frame.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLState.h"
#include "engine/render/MappedVertices.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLProgramCache.h"
#include "engine/scene/Camera.h"
#include <GL/glew.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

class BatchPixels : public OffscreenFrame {
protected:
    // Eight opaque colours, far enough apart that each pixel tells which one it is.
    static const Color4B& colour(int i) {
        static const Color4B colours[8] = {Color4B(255, 0, 0, 255),   Color4B(0, 255, 0, 255),
                                           Color4B(0, 0, 255, 255),   Color4B(255, 255, 0, 255),
                                           Color4B(255, 0, 255, 255), Color4B(0, 255, 255, 255),
                                           Color4B(255, 255, 255, 255), Color4B(128, 64, 0, 255)};
        return colours[i];
    }

    struct Placed {
        float x, y, z;  // centre and global Z
        int texture;
    };

    // 20 x 20 sprites, each a texture of one colour, added in order.
    std::vector<cc::Sprite*> place(const std::vector<Placed>& where, const std::vector<cc::Texture2D*>& textures) {
        std::vector<cc::Sprite*> sprites;
        for (const Placed& p : where) {
            auto* sprite = cc::Sprite::createWithTexture(textures[static_cast<size_t>(p.texture)]);
            sprite->setScale(20.0f / 4);
            sprite->setPosition(Vec2(p.x, p.y));
            sprite->setGlobalZOrder(p.z);
            scene->addChild(sprite);
            sprites.push_back(sprite);
        }
        return sprites;
    }

    // A 20 x 20 sprite of a 4 x 4 texture centred at (x, y), added to the scene.
    cc::Sprite* square(cc::Texture2D* texture, float x, float y) {
        auto* s = cc::Sprite::createWithTexture(texture);
        s->setScale(5);
        s->setPosition(Vec2(x, y));
        scene->addChild(s);
        return s;
    }

    std::vector<cc::Texture2D*> eightTextures() {
        std::vector<cc::Texture2D*> textures;
        for (int i = 0; i < 8; ++i) textures.push_back(solidTexture(4, 4, colour(i)));
        return textures;
    }

    // The colour a pixel centre shows: that of the covering sprite drawn last (highest global
    // Z, then the later one added), black where none covers it.
    static Color4B expected(const std::vector<Placed>& where, int px, int py) {
        const float x = px + 0.5f, y = py + 0.5f;
        int top = -1;
        for (size_t i = 0; i < where.size(); ++i) {
            const Placed& p = where[i];
            if (x < p.x - 10 || x > p.x + 10 || y < p.y - 10 || y > p.y + 10) continue;
            if (top < 0 || p.z >= where[static_cast<size_t>(top)].z) top = static_cast<int>(i);
        }
        return top < 0 ? Color4B(0, 0, 0, 255) : colour(where[static_cast<size_t>(top)].texture);
    }

    void expectFrame(const Frame& frame, const std::vector<Placed>& where) {
        int wrong = 0;
        for (int y = 2; y < kHeight; y += 3)
            for (int x = 2; x < kWidth; x += 3) {
                const Color4B c = expected(where, x, y);
                if (!near(frame.at(x, y), c.r, c.g, c.b, 4) && ++wrong <= 5)
                    ADD_FAILURE() << "at (" << x << ", " << y << "): " << frame.at(x, y) << ", expected ("
                                  << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
            }
        EXPECT_EQ(wrong, 0);
    }

    // Interleaved, overlapping sprites: each one overlaps its neighbours, and textures and
    // global Z are scrambled so that no two neighbours in the drawn order share a texture.
    static std::vector<Placed> interleaved(int count) {
        std::vector<Placed> where;
        for (int i = 0; i < count; ++i) {
            const float x = 20 + static_cast<float>((i * 13) % 200);
            const float y = 20 + static_cast<float>((i * 7) % 120);
            const float z = static_cast<float>((i * 5) % 11);
            where.push_back({x, y, z, (i * 3) % 8});
        }
        return where;
    }
};

TEST_F(BatchPixels, EightTexturesInterleavedKeepTheirStackingInAtMostTwoDrawCalls) {
    const std::vector<Placed> where = interleaved(120);
    place(where, eightTextures());
    const Frame frame = capture();
    expectFrame(frame, where);
    EXPECT_LE(director->getDrawCalls(), 2u);
    // The same frame drawn again (buffers and programs already made) draws the same.
    expectFrame(capture(), where);
    EXPECT_LE(director->getDrawCalls(), 2u);
}

TEST_F(BatchPixels, MaterialsThatCannotShareACallDrawOneCallPerChange) {
    // Alternating blend functions, or a program state with a value of its own: each change
    // of material is a draw call, and the stacking is still right.
    const cc::BlendFunc blends[2] = {cc::BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, cc::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
    struct Case {
        const char* name;
        bool customProgram;
    };
    for (const Case& c : {Case{"blend", false}, Case{"program", true}}) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        const std::vector<Placed> where = interleaved(12);
        std::vector<cc::Sprite*> sprites = place(where, eightTextures());
        cc::GLProgramState* custom = cc::GLProgramState::create(
            cc::GLProgramCache::getInstance()->getGLProgram(cc::GLProgramCache::POSITION_TEXTURE_COLOR));
        custom->setUniformFloat("u_unused", 1);  // a value of its own: not the shared state
        for (size_t i = 0; i < sprites.size(); ++i) {
            if (c.customProgram && i % 2)
                sprites[i]->setGLProgramState(custom);
            else if (!c.customProgram)
                sprites[i]->setBlendFunc(blends[i % 2]);
        }
        const Frame frame = capture();
        expectFrame(frame, where);
        // Material runs of the drawn order (stable by global Z).
        std::vector<size_t> order(where.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return where[a].z < where[b].z; });
        // The program case: the shared state's sprites share calls across textures, the
        // custom state's only while their texture stays the same.
        size_t runs = 1;
        for (size_t i = 1; i < order.size(); ++i) {
            const size_t a = order[i - 1], b = order[i];
            const bool sameTexture = where[a].texture == where[b].texture;
            runs += (a % 2) != (b % 2) || (c.customProgram && b % 2 && !sameTexture);
        }
        EXPECT_EQ(director->getDrawCalls(), runs);
    }
}

TEST_F(BatchPixels, ABatchMakesOnlyTheCallsThatChangeState) {
    // 40 sprites of one texture whose blend functions alternate: 40 draw calls. After the
    // first frame, a frame sets the program, the texture, the projection and the attribute
    // pointers once, uploads each buffer once, and per batch changes only the blend factors.
    // The counts are the uploaded array's (a mapped upload binds its buffer and leaves the
    // arrays off between frames), whichever tests ran before.
    struct UploadedArray {
        UploadedArray() { cc::MappedVertices::setAllowed(false); }
        ~UploadedArray() { cc::MappedVertices::setAllowed(true); }
    } uploaded;
    cc::Texture2D* texture = solidTexture(4, 4, Color4B(255, 0, 0, 255));
    const cc::BlendFunc blends[2] = {cc::BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, cc::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
    for (int i = 0; i < 40; ++i) {
        auto* sprite = cc::Sprite::createWithTexture(texture);
        sprite->setPosition(Vec2(10 + 5.0f * i, 80));
        sprite->setBlendFunc(blends[i % 2]);
        scene->addChild(sprite);
    }
    director->mainLoop(0);
    cc::GL::CallCounts& counts = cc::GL::callCounts();
    counts = cc::GL::CallCounts();
    director->mainLoop(0);
    const cc::GL::CallCounts frame = counts;
    ASSERT_EQ(director->getDrawCalls(), 40u);
    EXPECT_EQ(frame.draws, 40u);
    EXPECT_EQ(frame.programs, 1u);
    EXPECT_EQ(frame.uniforms, 1u);
    EXPECT_EQ(frame.textureBinds, 1u);
    EXPECT_LE(frame.activeTextures, 1u);
    // The vertices; the quads' indices are the shared quad pattern, made by the first frame.
    EXPECT_EQ(frame.bufferUploads, 1u);
    EXPECT_EQ(frame.bufferBinds, 4u);  // each buffer bound, and unbound once at the end
    EXPECT_EQ(frame.attribPointers, 3u);
    // Set whole once after the camera's begin command (raw GL may have changed them there),
    // left so for every batch after it.
    EXPECT_EQ(frame.attribArrays, 16u);
    EXPECT_EQ(frame.blendState, 41u);   // on once, then one factor change per batch
    // The depth and face state (test, write, function; culling, culled face, front face) go
    // whole where the record is not sure of them: when the render begins and after each custom
    // command (the default camera's begin and end), never per batch.
    EXPECT_EQ(frame.depthState, 3u * 6);
    // draws, blend (and its one enable), program, projection, texture, uploads, binds, pointers,
    // the arrays set whole once.
    EXPECT_EQ(frame.total(), 40u * 2 + 1 + 1 + 1 + 1 + 1 + 4 + 3 + 16 + frame.activeTextures + frame.depthState);
}

TEST_F(BatchPixels, QuadsShareOneIndexPatternAndTrianglesAmongThemDrawRight) {
    // Quads take their indices from one shared pattern while nothing else is queued among
    // them; a draw node's triangles between sprites make the indices written out, and the
    // pattern grows when a frame has more quads than it held. Every drawing lands where it
    // should in each case.
    struct Case {
        const char* name;
        int hiddenQuads;  // sprites off the frame, queued before the visible ones
        bool triangles;   // a draw node between the two visible sprites
    };
    for (const Case& c : {Case{"quads", 0, false}, Case{"triangles among quads", 0, true},
                          Case{"more quads than the pattern held", 5000, false},
                          Case{"many quads, then triangles", 9000, true}}) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();  // the last case's sprites, and their textures with them
        cc::Texture2D* red = solidTexture(4, 4, Color4B(255, 0, 0, 255));
        cc::Texture2D* blue = solidTexture(4, 4, Color4B(0, 0, 255, 255));
        for (int i = 0; i < c.hiddenQuads; ++i) square(red, -100, -100);
        square(red, 40, 80);
        if (c.triangles) {
            auto* node = cc::DrawNode::create();
            node->drawSolidRect(Vec2(110, 70), Vec2(130, 90), cc::Color4F(0, 1, 0, 1));
            scene->addChild(node);
        }
        square(blue, 200, 80);
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {  // buffers made, then used again
            const Frame frame = capture();
            EXPECT_PIXEL(frame, 40, 80, 255, 0, 0);
            EXPECT_PIXEL(frame, 200, 80, 0, 0, 255);
            if (c.triangles)
                EXPECT_PIXEL(frame, 120, 80, 0, 255, 0);
            else
                EXPECT_PIXEL(frame, 120, 80, 0, 0, 0);
            EXPECT_PIXEL(frame, 40, 100, 0, 0, 0);
            if (c.triangles)
                EXPECT_GT(director->getDrawnVertices(), (c.hiddenQuads + 2u) * 4);
            else
                EXPECT_EQ(director->getDrawnVertices(), (c.hiddenQuads + 2u) * 4);
        }
    }
}

TEST_F(BatchPixels, UploadsEitherSideOf65536VerticesDrawRight) {
    // Indices are 16-bit while an upload's vertices number at most 65,535 and 32-bit from
    // 65,536 on. Hidden sprites off the frame come first, then red at (40, 80) and blue at
    // (200, 80), blue in a batch of its own (another blend function, the same pixels for an
    // opaque texture), so that its indices start part-way into the index buffer. With indices
    // of the wrong width, blue's vertices past 65,535 would be read as the first hidden ones.
    // With a draw node between red and blue, the indices are written out and the limit is
    // crossed by the red sprite, the draw node or blue, so indices already written narrow
    // are widened part-way.
    struct Case {
        int quads;  // sprites in all, red and blue among them
        bool triangles;
    };
    for (const Case& c : {Case{16383, false}, Case{16384, false}, Case{16385, false}, Case{16381, true},
                          Case{16382, true}, Case{16383, true}, Case{16384, true}}) {
        SCOPED_TRACE(std::to_string(c.quads) + (c.triangles ? " quads and a draw node" : " quads"));
        scene->removeAllChildren();
        cc::Texture2D* red = solidTexture(4, 4, Color4B(255, 0, 0, 255));
        cc::Texture2D* blue = solidTexture(4, 4, Color4B(0, 0, 255, 255));
        for (int i = 0; i < c.quads - 2; ++i) square(red, -100, -100);
        square(red, 40, 80);
        if (c.triangles) {
            auto* node = cc::DrawNode::create();
            node->drawSolidRect(Vec2(110, 70), Vec2(130, 90), cc::Color4F(0, 1, 0, 1));
            scene->addChild(node);
        }
        square(blue, 200, 80)->setBlendFunc(cc::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            const Frame frame = capture();
            EXPECT_PIXEL(frame, 40, 80, 255, 0, 0);
            EXPECT_PIXEL(frame, 200, 80, 0, 0, 255);
            EXPECT_PIXEL(frame, 120, 80, 0, c.triangles ? 255 : 0, 0);
            EXPECT_PIXEL(frame, 40, 100, 0, 0, 0);
            EXPECT_PIXEL(frame, 200, 60, 0, 0, 0);
            if (!c.triangles) {
                EXPECT_EQ(director->getDrawnVertices(), c.quads * 4u);
            }
        }
    }
}

TEST_F(BatchPixels, QuadsPastSixteenBitIndicesDrawInCallsWithNoneMissingAtABoundary) {
    // An upload of more than 65,535 vertices of quads draws with 16-bit indices in calls of at
    // most 16,383 quads. Every quad either side of each call boundary (and the first and the
    // last) is an 8 x 8 marker on a grid, its colour from its vertices (a white texture, the
    // sprite's colour) or from one of eight textures sampled by slot; the others lie off the
    // frame. A marker after the first boundary starts a batch of its own (another blend
    // function, the same pixels), so later calls start inside a call's range. With
    // `meddler`, a custom command in the middle binds buffers and vertex arrays of its own and
    // the second upload is larger than the first (the buffer grows within the frame).
    // These are the calls of drivers other than llvmpipe (whose own calls
    // test_quad_pieces_pixels.cpp draws): the renderer is told to draw as there.
    struct AsOtherDrivers {
        AsOtherDrivers() { cc::Renderer::setQuadDraws(cc::Renderer::QuadDraws::Whole); }
        ~AsOtherDrivers() { cc::Renderer::setQuadDraws(cc::Renderer::QuadDraws::Driver); }
    } asOtherDrivers;
    constexpr int kPerCall = 16383;
    struct Case {
        int quads;
        bool textures;  // eight textures (texture slots) instead of vertex colours
        bool meddler;
    };
    struct Marker {
        int index;
        float x, y;
        int colour;
    };
    for (const Case& c : {Case{kPerCall, false, false}, Case{kPerCall + 1, false, false},
                          Case{kPerCall + 2, true, false}, Case{3 * kPerCall + 1, false, false},
                          Case{5 * kPerCall + 7, true, false}, Case{2 * kPerCall + 5, false, true}}) {
        SCOPED_TRACE(std::to_string(c.quads) + " quads" + (c.textures ? ", eight textures" : "") +
                     (c.meddler ? ", a custom command between" : ""));
        scene->removeAllChildren();
        const std::vector<cc::Texture2D*> textures = eightTextures();
        cc::Texture2D* white = solidTexture(4, 4, Color4B(255, 255, 255, 255));
        std::vector<int> wanted = {0, 1, c.quads - 2, c.quads - 1};
        for (int k = kPerCall; k < c.quads; k += kPerCall)
            for (int d = -2; d <= 1 && k + d < c.quads; ++d) wanted.push_back(k + d);
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::vector<Marker> markers;
        for (int index : wanted) {
            const int n = static_cast<int>(markers.size());
            markers.push_back({index, 10.0f + 12 * static_cast<float>(n % 19), 10.0f + 12 * static_cast<float>(n / 19),
                               n % 8});
        }
        const int splitAt = c.meddler ? c.quads / 3 : -1;  // the custom command comes before this quad
        size_t next = 0;
        for (int i = 0; i < c.quads; ++i) {
            if (i == splitAt) {
                struct Meddler : public cc::Node {
                    void draw(cc::Renderer* renderer, const cc::Mat4&) override {
                        command.init(getGlobalZOrder());
                        command.func = [this] {
                            if (!buffers[0]) glGenBuffers(2, buffers);
                            const float junk[12] = {-5, -5, 0, 900, 900, 0, 900, -5, 0, -5, 900, 0};
                            const GLushort indices[6] = {0, 1, 2, 0, 3, 1};
                            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
                            glBufferData(GL_ARRAY_BUFFER, sizeof junk, junk, GL_STREAM_DRAW);
                            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
                            glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STREAM_DRAW);
                            for (GLuint a = 0; a < 4; ++a) glVertexAttribPointer(a, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
                        };
                        renderer->addCommand(&command);
                    }
                    ~Meddler() override {
                        if (buffers[0]) glDeleteBuffers(2, buffers);
                    }
                    cc::CustomCommand command;
                    GLuint buffers[2] = {};
                };
                auto* meddler = new Meddler();
                meddler->autorelease();
                scene->addChild(meddler);
            }
            if (next < markers.size() && markers[next].index == i) {
                const Marker& m = markers[next++];
                cc::Sprite* s = square(c.textures ? textures[static_cast<size_t>(m.colour)] : white, m.x, m.y);
                s->setScale(2);
                if (!c.textures) s->setColor(cc::Color3B(colour(m.colour).r, colour(m.colour).g, colour(m.colour).b));
                if (m.index == kPerCall + 1) s->setBlendFunc(cc::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
            } else {
                square(c.textures ? textures[0] : white, -100, -100);
            }
        }
        // The calls: each batch (split by the blend function and the custom command) in calls
        // of kPerCall quads once its upload passes 65,535 vertices, else one.
        std::vector<int> cuts = {0, c.quads};
        if (kPerCall + 1 < c.quads) cuts.insert(cuts.end(), {kPerCall + 1, std::min(kPerCall + 2, c.quads)});
        if (splitAt > 0) cuts.push_back(splitAt);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        size_t calls = 0;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const bool second = splitAt > 0 && cuts[i] >= splitAt;
            const int uploadQuads = splitAt < 0 ? c.quads : second ? c.quads - splitAt : splitAt;
            const bool split = uploadQuads * 4 > 0xFFFF;
            const int batch = cuts[i + 1] - cuts[i];
            calls += split ? static_cast<size_t>((batch + kPerCall - 1) / kPerCall) : 1;
        }
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            const Frame frame = capture();
            int wrong = 0;
            for (const Marker& m : markers) {
                const Color4B& want = colour(m.colour);
                const int x = static_cast<int>(m.x), y = static_cast<int>(m.y);
                // Inside each corner, and just outside the marker on either side.
                const int inside[5][2] = {{0, 0}, {-3, -3}, {3, -3}, {-3, 3}, {3, 3}};
                for (const auto& d : inside)
                    if (!near(frame.at(x + d[0], y + d[1]), want.r, want.g, want.b, 4) && ++wrong <= 5)
                        ADD_FAILURE() << "quad " << m.index << " at (" << x + d[0] << ", " << y + d[1]
                                      << "): " << frame.at(x + d[0], y + d[1]);
                for (const auto& d : {std::make_pair(-5, 0), std::make_pair(5, 0), std::make_pair(0, -5),
                                      std::make_pair(0, 5)})
                    if (!near(frame.at(x + d.first, y + d.second), 0, 0, 0, 4) && ++wrong <= 5)
                        ADD_FAILURE() << "beside quad " << m.index << " at (" << x + d.first << ", " << y + d.second
                                      << "): " << frame.at(x + d.first, y + d.second);
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(director->getDrawnVertices(), c.quads * 4u);
            EXPECT_EQ(director->getDrawCalls(), calls);
        }
    }
}

TEST_F(BatchPixels, QuadsFaceTheViewer) {
    // A program that shows whether GL sees the triangle's front (green) or its back (red):
    // a sprite faces the viewer, whether its indices come from the shared quad pattern,
    // are written out beside a draw node's triangles, or it lies past 65,535 vertices.
    const char* vertex = "attribute vec4 a_position;\nuniform mat4 u_MVPMatrix;\n"
                         "void main() {\n    gl_Position = u_MVPMatrix * a_position;\n}\n";
    const char* fragment = "void main() {\n    gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : "
                           "vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    cc::GLProgram* facing = cc::GLProgram::createWithByteArrays(vertex, fragment);
    ASSERT_NE(facing, nullptr);
    facing->retain();  // across the frames of every case
    struct Case {
        const char* name;
        int hiddenQuads;
        bool triangles;
    };
    for (const Case& c : {Case{"the quad pattern", 0, false}, Case{"indices written out", 0, true},
                          Case{"past 65,535 vertices", 20000, false}}) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        cc::Texture2D* white = solidTexture(4, 4, Color4B(255, 255, 255, 255));
        auto* state = cc::GLProgramState::create(facing);
        for (int i = 0; i < c.hiddenQuads; ++i) square(white, -100, -100)->setGLProgramState(state);
        if (c.triangles) {
            auto* node = cc::DrawNode::create();
            node->drawSolidRect(Vec2(110, 70), Vec2(130, 90), cc::Color4F(0, 0, 1, 1));
            scene->addChild(node);
        }
        square(white, 40, 80)->setGLProgramState(state);
        square(white, 200, 80)->setGLProgramState(state);
        const Frame frame = capture();
        for (int x : {40, 200}) {
            for (const auto& d : {std::make_pair(0, 0), std::make_pair(-8, -8), std::make_pair(8, 8),
                                  std::make_pair(-8, 8), std::make_pair(8, -8)}) {
                EXPECT_PIXEL(frame, x + d.first, 80 + d.second, 0, 255, 0);
            }
        }
        if (c.triangles) {
            EXPECT_PIXEL(frame, 120, 80, 0, 0, 255);
        }
    }
    scene->removeAllChildren();
    facing->release();
}

// A 20 x 20 quad of a texture drawn through a command of its own with the depth test and
// depth writes on (a 2D node's command with a depth state, as 3D nodes queue them).
class DepthTestedQuad : public cc::Node {
public:
    explicit DepthTestedQuad(cc::Texture2D* texture) : _texture(texture) {
        _texture->retain();
        const float corners[4][2] = {{0, 0}, {0, 20}, {20, 0}, {20, 20}};  // bl, tl, br, tr
        cc::V3F_C4B_T2F* v[4] = {&_quad.bl, &_quad.tl, &_quad.br, &_quad.tr};
        for (int i = 0; i < 4; ++i) {
            v[i]->vertices = cc::Vec3(corners[i][0], corners[i][1], 0);
            v[i]->colors = Color4B(255, 255, 255, 255);
            v[i]->texCoords = cc::Tex2F{corners[i][0] / 20, 1 - corners[i][1] / 20};
        }
        _command.setOwner(this);
    }
    ~DepthTestedQuad() override { _texture->release(); }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        _command.init(getGlobalZOrder(), _texture, nullptr, cc::BlendFunc(), &_quad, 1, transform);
        cc::DepthState depth;
        depth.test = depth.write = true;
        _command.setDepthState(depth);
        renderer->addCommand(&_command);
    }

private:
    cc::Texture2D* _texture;
    cc::V3F_C4B_T2F_Quad _quad;
    cc::QuadCommand _command;
};

TEST_F(BatchPixels, FlatVerticesBesideOnesOffThePlaneOrDepthTestedDrawRight) {
    // Vertices in the plane z = 0 go to GL as two floats of position until something of the
    // same upload needs three: a sprite with a z position, or a command with a depth state.
    // That one comes first, between or last among a red sprite over x 30..50 and a blue one
    // over 60..80 (all 20 high, y 70..90); green, it lies over 15..35, 45..65 or 75..95. The
    // 2D projection maps z to depth only, so the z position moves nothing on the frame; the
    // perspective one (eye h / (2 tan 30) = 138.56 above the centre (120, 80)) enlarges what
    // lies 10 nearer by 138.56 / 128.56 = 1.0778 about the centre: green over 39.2..60.7 and
    // 69.2..90.8. Where two overlap, the one drawn later shows.
    enum Kind { Z_POSITION, DEPTH_TESTED };
    enum Where { FIRST, BETWEEN, LAST };
    struct Case {
        Kind kind;
        Where where;
        bool perspective;
    };
    for (const Case& c : {Case{Z_POSITION, FIRST, false}, Case{Z_POSITION, BETWEEN, false},
                          Case{Z_POSITION, LAST, false}, Case{Z_POSITION, BETWEEN, true},
                          Case{DEPTH_TESTED, FIRST, false}, Case{DEPTH_TESTED, BETWEEN, false},
                          Case{DEPTH_TESTED, LAST, false}}) {
        SCOPED_TRACE(std::string(c.kind == Z_POSITION ? "a z position " : "a depth-tested command ") +
                     (c.where == FIRST ? "first" : c.where == BETWEEN ? "between" : "last") +
                     (c.perspective ? " in perspective" : ""));
        director->setProjection(c.perspective ? cc::Director::Projection::_3D : cc::Director::Projection::_2D);
        scene->removeAllChildren();
        cc::Texture2D* white = solidTexture(4, 4, Color4B(255, 255, 255, 255));
        cc::Texture2D* green = solidTexture(4, 4, Color4B(0, 255, 0, 255));
        const float greenX = c.where == FIRST ? 25 : c.where == BETWEEN ? 55 : 85;
        auto addGreen = [&]() {
            if (c.kind == Z_POSITION) {
                square(green, greenX, 80)->setPositionZ(10);
            } else {
                auto* quad = new DepthTestedQuad(green);
                quad->autorelease();
                quad->setPosition(Vec2(greenX - 10, 70));
                scene->addChild(quad);
            }
        };
        if (c.where == FIRST) addGreen();
        square(white, 40, 80)->setColor(cc::Color3B(255, 0, 0));
        if (c.where == BETWEEN) addGreen();
        square(white, 70, 80)->setColor(cc::Color3B(0, 0, 255));
        if (c.where == LAST) addGreen();
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            const Frame frame = capture();
            EXPECT_PIXEL(frame, 35, 80, 255, 0, 0);
            EXPECT_PIXEL(frame, 70, 80, 0, 0, 255);
            EXPECT_PIXEL(frame, 80, 100, 0, 0, 0);
            EXPECT_PIXEL(frame, 10, 80, 0, 0, 0);
            EXPECT_PIXEL(frame, 100, 80, 0, 0, 0);
            if (c.where == FIRST) {
                EXPECT_PIXEL(frame, 20, 80, 0, 255, 0);
                EXPECT_PIXEL(frame, 33, 80, 255, 0, 0);  // red drawn over it
            } else if (c.perspective) {
                EXPECT_PIXEL(frame, 40, 80, 0, 255, 0);  // enlarged over red
                EXPECT_PIXEL(frame, 55, 69, 0, 255, 0);
                EXPECT_PIXEL(frame, 55, 90, 0, 255, 0);
                EXPECT_PIXEL(frame, 55, 92, 0, 0, 0);
                EXPECT_PIXEL(frame, 62, 80, 0, 0, 255);  // blue over it
            } else if (c.where == BETWEEN) {
                EXPECT_PIXEL(frame, 47, 80, 0, 255, 0);  // over red
                EXPECT_PIXEL(frame, 55, 80, 0, 255, 0);
                EXPECT_PIXEL(frame, 62, 80, 0, 0, 255);  // blue over it
            } else {
                EXPECT_PIXEL(frame, 77, 80, 0, 255, 0);  // over blue
                EXPECT_PIXEL(frame, 90, 80, 0, 255, 0);
            }
            EXPECT_EQ(director->getDrawnVertices(), 12u);
        }
    }
}

TEST_F(BatchPixels, TurnedAndScaledSpritesKeepTheirCornersAndTheirImageTheRightWayRound) {
    // A 2 x 2 image, red top left, green top right, blue bottom left, white bottom right,
    // scaled to 40 x 20 about its centre at (120, 80), turned clockwise or mirrored, sampled
    // nearest. Each texel's quarter of the sprite is checked at its middle, and the sprite's
    // edges one pixel in and out. Worked out from x' = x cos t + y sin t, y' = -x sin t + y cos t (clockwise)
    // for each quarter's middle (+-10, +-5) times the scale's signs.
    const unsigned char rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    struct Case {
        const char* name;
        float rotation, scaleX, scaleY;
        int box[4];                 // x0, y0, x1, y1 of the drawn sprite
        int red[2], green[2], blue[2], white[2];
    };
    const Case cases[] = {
        {"upright", 0, 20, 10, {100, 70, 140, 90}, {110, 85}, {130, 85}, {110, 75}, {130, 75}},
        {"a quarter turn", 90, 20, 10, {110, 60, 130, 100}, {125, 90}, {125, 70}, {115, 90}, {115, 70}},
        {"a half turn", 180, 20, 10, {100, 70, 140, 90}, {130, 75}, {110, 75}, {130, 85}, {110, 85}},
        {"mirrored in x", 0, -20, 10, {100, 70, 140, 90}, {130, 85}, {110, 85}, {130, 75}, {110, 75}},
        {"mirrored in y, a quarter turn", 90, 20, -10, {110, 60, 130, 100}, {115, 90}, {115, 70}, {125, 90}, {125, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        auto* texture = cc::Texture2D::create();
        texture->initWithData(rgba, sizeof rgba, cc::Texture2D::PixelFormat::RGBA8888, 2, 2, cc::Size(2, 2));
        texture->setAliasTexParameters();  // nearest: a quarter shows its texel only
        auto* sprite = cc::Sprite::createWithTexture(texture);
        sprite->setPosition(Vec2(120, 80));
        sprite->setScaleX(c.scaleX);
        sprite->setScaleY(c.scaleY);
        sprite->setRotation(c.rotation);
        scene->addChild(sprite);
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            const Frame frame = capture();
            EXPECT_PIXEL(frame, c.red[0], c.red[1], 255, 0, 0);
            EXPECT_PIXEL(frame, c.green[0], c.green[1], 0, 255, 0);
            EXPECT_PIXEL(frame, c.blue[0], c.blue[1], 0, 0, 255);
            EXPECT_PIXEL(frame, c.white[0], c.white[1], 255, 255, 255);
            const int midX = (c.box[0] + c.box[2]) / 2, midY = (c.box[1] + c.box[3]) / 2;
            const int inside[4][2] = {{c.box[0], midY}, {c.box[2] - 1, midY}, {midX, c.box[1]}, {midX, c.box[3] - 1}};
            const int outside[4][2] = {{c.box[0] - 1, midY}, {c.box[2], midY}, {midX, c.box[1] - 1}, {midX, c.box[3]}};
            for (int i = 0; i < 4; ++i) {
                const Pixel in = frame.at(inside[i][0], inside[i][1]);
                EXPECT_GT(in.r + in.g + in.b, 200) << "inside at (" << inside[i][0] << ", " << inside[i][1] << ")";
                EXPECT_PIXEL(frame, outside[i][0], outside[i][1], 0, 0, 0);
            }
        }
    }
}

TEST_F(BatchPixels, SpritesPlacedAtDrawTimeKeepTheOrderOfEverythingQueuedAmongThem) {
    // Sprites of one material go straight into the renderer's vertices as they are drawn, a
    // run at a time; what comes between two of them must still come between. Red at x 30..50,
    // then something over 45..65, then blue over 60..80 (all 20 high, y 70..90): where they
    // overlap, the later one in the drawn order shows. Each case is drawn twice (the first
    // frame makes the buffers).
    struct Case {
        const char* name;
        enum { GLOBAL_Z, DRAW_NODE, SPRITE_OF_ANOTHER_TEXTURE, TWO_CAMERAS } between;
    };
    for (const Case& c : {Case{"a sprite of a higher global Z between", Case::GLOBAL_Z},
                          Case{"a draw node between", Case::DRAW_NODE},
                          Case{"a sprite of another texture between", Case::SPRITE_OF_ANOTHER_TEXTURE},
                          Case{"two cameras, one in each half", Case::TWO_CAMERAS}}) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        // Red and blue are one white texture tinted: one material, so that only what lies
        // between them may keep them apart.
        cc::Texture2D* white = solidTexture(4, 4, Color4B(255, 255, 255, 255));
        auto sprite = [&](cc::Texture2D* texture, float x, const cc::Color3B& tint) {
            auto* s = cc::Sprite::createWithTexture(texture);
            s->setScale(5);  // 20 x 20
            s->setPosition(Vec2(x, 80));
            s->setColor(tint);
            scene->addChild(s);
            return s;
        };
        const cc::Color3B green(0, 255, 0);
        cc::Sprite* first = sprite(white, 40, cc::Color3B(255, 0, 0));
        if (c.between == Case::DRAW_NODE) {
            auto* node = cc::DrawNode::create();
            node->drawSolidRect(Vec2(45, 70), Vec2(65, 90), cc::Color4F(0, 1, 0, 1));
            scene->addChild(node);
        } else if (c.between == Case::GLOBAL_Z) {
            sprite(white, 55, green)->setGlobalZOrder(1);
        } else if (c.between == Case::SPRITE_OF_ANOTHER_TEXTURE) {
            sprite(solidTexture(4, 4, Color4B(0, 255, 0, 255)), 55, cc::Color3B(255, 255, 255));
        }
        cc::Sprite* last = sprite(white, 70, cc::Color3B(0, 0, 255));
        if (c.between == Case::TWO_CAMERAS) {
            // Each camera squeezes the 240 x 160 frame into its 120-wide half.
            const unsigned short user1 = static_cast<unsigned short>(cc::CameraFlag::USER1);
            first->setCameraMask(user1);
            last->setCameraMask(user1);
            for (float left : {0.0f, 120.0f}) {
                cc::Camera* camera = cc::Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
                camera->setCameraFlag(cc::CameraFlag::USER1);
                cc::experimental::Viewport v;
                v._left = left, v._bottom = 0, v._width = 120, v._height = 160;
                camera->setViewport(v);
                scene->addChild(camera);
            }
        }
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            const Frame frame = capture();
            if (c.between == Case::TWO_CAMERAS) {
                // Halved in x: red 15..25, blue 30..40 (overlapping nothing), in both halves.
                for (int half : {0, 120}) {
                    EXPECT_PIXEL(frame, half + 20, 80, 255, 0, 0);
                    EXPECT_PIXEL(frame, half + 35, 80, 0, 0, 255);
                    EXPECT_PIXEL(frame, half + 50, 80, 0, 0, 0);
                }
                continue;
            }
            const bool greenOnTop = c.between == Case::GLOBAL_Z;
            EXPECT_PIXEL(frame, 35, 80, 255, 0, 0);
            EXPECT_PIXEL(frame, 47, 80, 0, 255, 0);  // the middle one over red
            EXPECT_PIXEL(frame, 55, 80, 0, 255, 0);
            if (greenOnTop)
                EXPECT_PIXEL(frame, 62, 80, 0, 255, 0);  // drawn after blue: a higher global Z
            else
                EXPECT_PIXEL(frame, 62, 80, 0, 0, 255);  // blue over the middle one
            EXPECT_PIXEL(frame, 75, 80, 0, 0, 255);
            EXPECT_PIXEL(frame, 85, 80, 0, 0, 0);
            if (c.between == Case::DRAW_NODE)
                EXPECT_GT(director->getDrawnVertices(), 8u);
            else
                EXPECT_EQ(director->getDrawnVertices(), 12u);
        }
    }
}

TEST_F(BatchPixels, RawGLCallsAroundTheRendererLeaveNothingWrong) {
    // Between frames and inside a custom command in the middle of the queue, raw GL unbinds
    // the textures, the program and the buffers, turns the colour and texture coordinate
    // arrays off and blending off: the sprites after it draw as they should, with their
    // vertex colours and blending (half-transparent blue over red).
    cc::Texture2D* red = solidTexture(4, 4, Color4B(255, 0, 0, 255));
    cc::Texture2D* blue = solidTexture(4, 4, Color4B(0, 0, 255, 128));
    auto* below = cc::Sprite::createWithTexture(red);
    below->setScale(10);
    below->setPosition(Vec2(60, 80));
    scene->addChild(below);
    struct Meddler : public cc::Node {
        void draw(cc::Renderer* renderer, const cc::Mat4&) override {
            command.init(getGlobalZOrder());
            command.func = [] {
                for (GLenum unit = 0; unit < 8; ++unit) {
                    glActiveTexture(GL_TEXTURE0 + unit);
                    glBindTexture(GL_TEXTURE_2D, 0);
                }
                glUseProgram(0);
                glBindBuffer(GL_ARRAY_BUFFER, 0);
                glDisableVertexAttribArray(cc::GLProgram::VERTEX_ATTRIB_COLOR);
                glDisableVertexAttribArray(cc::GLProgram::VERTEX_ATTRIB_TEX_COORD);
                glDisable(GL_BLEND);
            };
            renderer->addCommand(&command);
        }
        cc::CustomCommand command;
    };
    auto* meddler = new Meddler();
    meddler->autorelease();
    scene->addChild(meddler);
    auto* above = cc::Sprite::createWithTexture(blue);
    above->setScale(10);
    above->setPosition(Vec2(60, 80));
    scene->addChild(above);
    auto* other = cc::Sprite::createWithTexture(red);  // a second texture in the same batch
    other->setScale(5);
    other->setPosition(Vec2(150, 80));
    scene->addChild(other);
    director->mainLoop(0);
    for (GLenum unit = 0; unit < 8; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE3);
    glUseProgram(0);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisableVertexAttribArray(cc::GLProgram::VERTEX_ATTRIB_COLOR);
    const Frame frame = capture();
    // Non-premultiplied blue at alpha 128/255 over red: 255 * (1 - 128/255) = 127 red, 128 blue.
    EXPECT_PIXEL(frame, 60, 80, 127, 0, 128);
    EXPECT_PIXEL(frame, 150, 80, 255, 0, 0);
}

TEST_F(BatchPixels, DrawNodesPastOnePieceDrawEveryPiece) {
    // Over 65,536 vertices a draw node is queued in pieces. Dots far off the frame fill the
    // first piece, so the dot drawn last lands in a later one (pieces that are windows of the
    // mesh); a filled polygon of 70,000 points is one fan whose triangles all share its first
    // vertex, more than one piece can hold (pieces that copy their vertices). Both kinds draw
    // every drawing, the ones after them too.
    struct Case {
        const char* name;
        bool bigFan;
    };
    for (const Case& c : {Case{"windows", false}, Case{"copies", true}}) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        auto* node = cc::DrawNode::create(2);
        for (int i = 0; i < 1500; ++i) node->drawDot(Vec2(-200.0f - static_cast<float>(i % 50), -200), 3, cc::Color4F(0, 1, 0, 1));
        if (c.bigFan) {
            // The rectangle (150, 40)-(200, 120), its outline walked in 70,000 points.
            std::vector<Vec2> ring;
            for (int i = 0; i < 70000; ++i) {
                const float t = static_cast<float>(i) / 70000 * 4;
                if (t < 1) ring.emplace_back(150 + 50 * t, 40);
                else if (t < 2) ring.emplace_back(200, 40 + 80 * (t - 1));
                else if (t < 3) ring.emplace_back(200 - 50 * (t - 2), 120);
                else ring.emplace_back(150, 120 - 80 * (t - 3));
            }
            node->drawSolidPoly(ring.data(), static_cast<unsigned int>(ring.size()), cc::Color4F(0, 0, 1, 1));
        }
        node->drawDot(Vec2(60, 80), 10, cc::Color4F(1, 0, 0, 1));
        scene->addChild(node);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 60, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 60, 95, 0, 0, 0);
        if (c.bigFan) {
            EXPECT_PIXEL(frame, 175, 80, 0, 0, 255);
            EXPECT_PIXEL(frame, 152, 42, 0, 0, 255);
            EXPECT_PIXEL(frame, 198, 118, 0, 0, 255);
            EXPECT_PIXEL(frame, 205, 80, 0, 0, 0);
        }
        EXPECT_GE(director->getDrawnVertices(), 65536u);
    }
}

} // namespace

namespace {

// The program the last draw of the frame used.
unsigned int programInUse() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return static_cast<unsigned int>(program);
}

} // namespace

TEST_F(BatchPixels, UntintedBatchesDrawWithoutTheColourAndEveryOtherBatchKeepsIt) {
    // A texel of (200, 100, 60) opaque, another of it at alpha 128 (straight alpha, blended as
    // src * a + dst * (1 - a) over the black background), and a 2 x 1 image, red left, blue
    // right, sampled nearest. A batch whose vertices are all opaque white draws with the
    // program without the colour; tint or opacity anywhere in it keeps the coloured program,
    // and the pixels are the texels times the vertex colour either way:
    // 200 * 128 / 255 = 100.4, 100 * 128 / 255 = 50.2, 60 * 128 / 255 = 30.1.
    cc::GLProgramCache* cache = cc::GLProgramCache::getInstance();
    const unsigned int untinted = cache->getGLProgram(cc::GLProgramCache::POSITION_TEXTURE)->getProgram();
    const unsigned int tinted = cache->getGLProgram(cc::GLProgramCache::POSITION_TEXTURE_COLOR)->getProgram();
    cc::Texture2D* opaque = solidTexture(4, 4, Color4B(200, 100, 60, 255));
    cc::Texture2D* half = solidTexture(4, 4, Color4B(200, 100, 60, 128));
    const unsigned char redBlue[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    auto* pair = cc::Texture2D::create();
    pair->initWithData(redBlue, sizeof redBlue, cc::Texture2D::PixelFormat::RGBA8888, 2, 1, cc::Size(2, 1));
    pair->setAliasTexParameters();
    for (cc::Texture2D* t : {opaque, half, pair}) t->retain();  // past each case's sprites
    // The 20 x 20 square given one triangle over its lower-left half.
    const auto lowerLeftHalf = [](cc::Sprite* sprite) {
        cc::PolygonInfo triangle;
        triangle.setRect(cc::Rect(0, 0, 4, 4));
        triangle.setTriangles({Vec2(0, 0), Vec2(4, 0), Vec2(0, 4)}, {0, 1, 2});
        sprite->setPolygonInfo(triangle);
        return sprite;
    };
    struct Look {
        int x, y, r, g, b;
    };
    struct Case {
        const char* name;
        std::function<void()> build;
        bool untintedProgram;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"untinted, opaque", [&] { square(opaque, 60, 80); }, true, {{60, 80, 200, 100, 60}, {75, 80, 0, 0, 0}}},
        {"untinted, half transparent", [&] { square(half, 60, 80); }, true, {{60, 80, 100, 50, 30}}},
        {"tinted", [&] { square(opaque, 60, 80)->setColor(cc::Color3B(128, 255, 0)); }, false,
         {{60, 80, 100, 100, 0}}},
        {"half opacity", [&] { square(opaque, 60, 80)->setOpacity(128); }, false, {{60, 80, 100, 50, 30}}},
        {"white beside tinted in one batch",
         [&] {
             square(opaque, 60, 80);
             square(opaque, 180, 80)->setColor(cc::Color3B(128, 255, 0));
         },
         false, {{60, 80, 200, 100, 60}, {180, 80, 100, 100, 0}}},
        {"turned and scaled",
         [&] {
             cc::Sprite* s = square(opaque, 120, 80);
             s->setRotation(30);
             s->setScale(8);
         },
         true, {{120, 80, 200, 100, 60}, {120, 96, 200, 100, 60}, {150, 80, 0, 0, 0}}},
        {"flipped",
         [&] {
             cc::Sprite* s = square(pair, 120, 80);
             s->setScaleX(20);
             s->setScaleY(10);
             s->setFlippedX(true);
         },
         true, {{110, 80, 0, 0, 255}, {130, 80, 255, 0, 0}}},
        {"off the plane (vertices with z)", [&] { square(opaque, 60, 80)->setPositionZ(1); }, true,
         {{60, 80, 200, 100, 60}}},
        // Three vertices: a batch that is not whole quads (the lower-left half of the square).
        {"one triangle", [&] { lowerLeftHalf(square(opaque, 60, 80)); }, true,
         {{53, 73, 200, 100, 60}, {67, 87, 0, 0, 0}}},
        {"one triangle, tinted", [&] { lowerLeftHalf(square(opaque, 60, 80))->setColor(cc::Color3B(128, 255, 0)); },
         false, {{53, 73, 100, 100, 0}, {67, 87, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        c.build();
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            const Frame frame = capture();
            for (const Look& l : c.looks) EXPECT_PIXEL(frame, l.x, l.y, l.r, l.g, l.b);
            EXPECT_EQ(programInUse(), c.untintedProgram ? untinted : tinted);
        }
    }

    // A game's program under the untinted key is not drawn with in place of the built-in.
    scene->removeAllChildren();
    auto* own = cc::GLProgram::createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
        "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    cache->addGLProgram(own, cc::GLProgramCache::POSITION_TEXTURE);
    square(opaque, 60, 80);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 60, 80, 200, 100, 60);
    EXPECT_EQ(programInUse(), tinted);
    scene->removeAllChildren();
    cc::GLProgramCache::destroyInstance();  // the built-ins come back for the next case
    for (cc::Texture2D* t : {opaque, half, pair}) t->release();
}
