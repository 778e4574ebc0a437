// The renderer's vertices written straight into a mapped GL buffer, and the same frames
// drawn through the uploaded array (mapping switched off): many quads with their corners and
// colours, frames that outgrow the mapping in the middle, a custom command with buffers of its
// own drawing between two batches, and a render texture drawn in the middle of the frame.
#include "offscreen_frame.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/MappedVertices.h"
#include <GL/glew.h>
#include <string>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

// Sprites in a grid of 10 x 10 cells (24 columns, 16 rows, filled row by row from the
// bottom-left): each an 8 x 8 quad of a 2 x 2 texture, centred in its cell, so that it covers
// the cell's pixels 1..8 and leaves 0 and 9 bare. Two textures take turns, so that a batch
// samples both (the texture slot of each vertex goes to GL too).
class MappedVertexPixels : public OffscreenFrame, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int kColumns = 24, kRows = 16, kCells = kColumns * kRows;

    void SetUp() override {
        cc::MappedVertices::setAllowed(GetParam());
        OffscreenFrame::SetUp();
        if (GetParam()) {
            ASSERT_TRUE(cc::MappedVertices::available()) << "this context cannot map buffers";
        }
        for (int t = 0; t < 2; ++t) {
            textures[t] = texture(t);
            textures[t]->retain();  // kept while the scene's sprites come and go
        }
    }
    void TearDown() override {
        for (cc::Texture2D* t : textures)
            if (t) t->release();
        cc::MappedVertices::setAllowed(true);
    }

    // The colour of quadrant (right, top) of texture `t`: texture 0 is red, green over blue,
    // white; texture 1 yellow, magenta over cyan, grey.
    static Color4B quadrant(int t, bool right, bool top) {
        static const Color4B colours[2][4] = {
            {Color4B(0, 0, 255, 255), Color4B(255, 255, 255, 255), Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255)},
            {Color4B(0, 255, 255, 255), Color4B(128, 128, 128, 255), Color4B(255, 255, 0, 255),
             Color4B(255, 0, 255, 255)}};
        return colours[t][(top ? 2 : 0) + (right ? 1 : 0)];
    }
    // Rows of the image from the top.
    static cc::Texture2D* texture(int t) {
        std::vector<unsigned char> pixels;
        for (bool top : {true, false})
            for (bool right : {false, true}) {
                const Color4B c = quadrant(t, right, top);
                pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
            }
        auto* texture = cc::Texture2D::create();
        texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888,
                              2, 2, cc::Size(2, 2));
        return texture;
    }

    cc::Sprite* cellSprite(int k) {
        auto* sprite = cc::Sprite::createWithTexture(textures[k % 2]);
        sprite->setScale(4);
        sprite->setPosition(Vec2(static_cast<float>(k % kColumns * 10 + 5), static_cast<float>(k / kColumns * 10 + 5)));
        return sprite;
    }
    // Cells [first, last) as sprites of the scene, after what it holds.
    void addCells(int first, int last) {
        for (int k = first; k < last; ++k) scene->addChild(cellSprite(k));
    }

    // The grid's first half, `between`, then its second half, as the scene's children.
    void halvesAround(cc::Node* between) {
        addCells(0, kCells / 2);
        scene->addChild(between);
        addCells(kCells / 2, kCells);
    }

    // What a pixel shows: `over` (when it says so) over the grid's first `cells` cells on black.
    struct Expect {
        int x, y;
        Color4B colour;
    };
    template <class Over>
    void expectGrid(const Frame& frame, int cells, Over over) {
        std::vector<Expect> probes;
        for (int k = 0; k < kCells; ++k) {
            const int x = k % kColumns * 10, y = k / kColumns * 10;
            const bool drawn = k < cells;
            for (bool right : {false, true})
                for (bool top : {false, true})
                    probes.push_back({x + (right ? 7 : 2), y + (top ? 7 : 2),
                                      drawn ? quadrant(k % 2, right, top) : Color4B(0, 0, 0, 255)});
            probes.push_back({x, y, Color4B(0, 0, 0, 255)});  // the bare edge of the cell
        }
        int wrong = 0;
        for (Expect& p : probes) {
            over(p.x, p.y, p.colour);
            if (!near(frame.at(p.x, p.y), p.colour.r, p.colour.g, p.colour.b, 4) && ++wrong <= 5)
                ADD_FAILURE() << "at (" << p.x << ", " << p.y << "): " << frame.at(p.x, p.y) << ", expected ("
                              << int(p.colour.r) << ", " << int(p.colour.g) << ", " << int(p.colour.b) << ")";
        }
        EXPECT_EQ(wrong, 0) << "of " << probes.size() << " pixels";
    }
    void expectGrid(const Frame& frame, int cells) {
        expectGrid(frame, cells, [](int, int, Color4B&) {});
    }

    cc::Texture2D* textures[2] = {};
};

TEST_P(MappedVertexPixels, ManyQuadsKeepEveryCornerAndColourFrameAfterFrame) {
    // 384 quads: more than a first mapping holds (so the first frame leaves it for room), then
    // frames that fit the mapping made for them.
    addCells(0, kCells);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        expectGrid(capture(), kCells);
    }
}

TEST_P(MappedVertexPixels, FramesThatOutgrowTheMappingInTheMiddleDrawEveryQuad) {
    // A small frame sizes the mapping; the next one has more quads than it holds, and the
    // one after that as many again; then fewer.
    for (int cells : {40, 300, 384, 384, 60, 384}) {
        SCOPED_TRACE(std::to_string(cells) + " quads");
        scene->removeAllChildren();
        addCells(0, cells);
        expectGrid(capture(), cells);
    }
}

// A yellow rectangle over x 0..119 of the frame drawn from buffers of its own, left bound
// (the array, element and copy targets) when it is done: by a custom command in its turn, or
// at once while the scene is visited (as a script's GL would).
class OwnBuffers : public cc::Node {
public:
    explicit OwnBuffers(bool atOnce = false) : _atOnce(atOnce) {}
    ~OwnBuffers() override {
        if (_program) {
            glDeleteProgram(_program);
            glDeleteBuffers(3, _buffers);
        }
    }
    void draw(cc::Renderer* renderer, const cc::Mat4&) override {
        if (_atOnce) return run();
        _command.init(getGlobalZOrder());
        _command.func = [this] { run(); };
        renderer->addCommand(&_command);
    }
    int runs = 0;  // the rectangle's draws

private:
    static GLuint shader(GLenum kind, const char* source) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    }
    void run() {
        ++runs;
        if (!_program) {
            _program = glCreateProgram();
            const GLuint v = shader(GL_VERTEX_SHADER,
                                    "#version 120\nattribute vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n");
            const GLuint f = shader(GL_FRAGMENT_SHADER,
                                    "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n");
            glAttachShader(_program, v);
            glAttachShader(_program, f);
            glBindAttribLocation(_program, 0, "p");
            glLinkProgram(_program);
            glDeleteShader(v);
            glDeleteShader(f);
            glGenBuffers(3, _buffers);
        }
        // x from -1 to 0 in clip space: pixels 0..119 of 240.
        const float corners[] = {-1, -1, 0, -1, -1, 1, 0, 1};
        const GLushort indices[] = {0, 1, 2, 2, 1, 3};
        const float junk[64] = {};
        glBindBuffer(GL_COPY_WRITE_BUFFER, _buffers[2]);
        glBufferData(GL_COPY_WRITE_BUFFER, sizeof junk, junk, GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, _buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STREAM_DRAW);
        glUseProgram(_program);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    cc::CustomCommand _command;
    bool _atOnce = false;
    GLuint _program = 0;
    GLuint _buffers[3] = {};
};

TEST_P(MappedVertexPixels, ACustomCommandWithBuffersOfItsOwnDrawsBetweenTwoBatches) {
    // Half the grid, the yellow rectangle, the other half: the first half is yellow left of
    // x 120; the second half lies over the yellow, its bare edges yellow there.
    auto* own = new OwnBuffers();
    own->autorelease();
    halvesAround(own);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        expectGrid(capture(), kCells, [](int x, int y, Color4B& c) {
            const bool secondHalf = y / 10 * kColumns + x / 10 >= kCells / 2;
            const bool bare = x % 10 == 0 || x % 10 == 9 || y % 10 == 0 || y % 10 == 9;
            if (x < 120 && (!secondHalf || bare)) c = Color4B(255, 255, 0, 255);
        });
    }
}

TEST_P(MappedVertexPixels, GLDrawnAtOnceBetweenPlacingAndDrawingLeavesTheSpritesWhole) {
    // Half the grid placed, the yellow rectangle drawn at once during the visit (the
    // sprites' vertices wait in the mapping meanwhile, the arrays of the last frame's draw
    // still pointing into it), then the other half: every sprite draws whole. The frame is
    // cleared after the visit (where its commands tell what it needs), so the yellow drawn
    // before that does not show.
    auto* own = new OwnBuffers(true);
    own->autorelease();
    halvesAround(own);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const int runs = own->runs;
        expectGrid(capture(), kCells);
        EXPECT_EQ(own->runs, runs + 1);
    }
}

TEST_P(MappedVertexPixels, ARenderTextureDrawnInTheMiddleOfTheFrameHoldsItsSpritesAndTheOthersDrawToo) {
    // Half the grid, a 64 x 64 buffer cleared blue each frame holding a red 16 x 16 sprite at
    // its centre, shown centred on (200, 40) (over 168..231 x 8..71, the red over 192..207 x
    // 32..47), then the other half of the grid (rows 8 on, above the buffer).
    auto* target = cc::RenderTexture::create(64, 64);
    ASSERT_NE(target, nullptr);
    target->setAutoDraw(true);
    target->setClearColor(cc::Color4F(0, 0, 1, 1));
    target->setClearFlags(GL_COLOR_BUFFER_BIT);
    auto* inner = cc::Sprite::createWithTexture(solidTexture(16, 16, Color4B(255, 0, 0, 255)));
    inner->setPosition(Vec2(32, 32));
    target->addChild(inner);
    target->setPosition(Vec2(200, 40));
    halvesAround(target);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        expectGrid(capture(), kCells, [](int x, int y, Color4B& c) {
            if (x < 168 || x > 231 || y < 8 || y > 71) return;
            const bool red = x >= 192 && x <= 207 && y >= 32 && y <= 47;
            c = red ? Color4B(255, 0, 0, 255) : Color4B(0, 0, 255, 255);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(MappedAndUploaded, MappedVertexPixels, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mapped" : "Uploaded"; });

} // namespace
