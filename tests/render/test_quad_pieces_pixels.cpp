// Batches of quads in the draw calls llvmpipe takes whole (at most 85 quads each, 16-bit
// indices from 0, the first vertex as base vertex), in the calls of other drivers, and with the
// arrays pointed at each call's first vertex: every quad lands where its position says, at
// the ends of each call and across them, with one texture, eight (as layers of an array
// texture, and as units of the many-texture program), with triangles or a custom command
// between two batches, mapped and uploaded, frame after frame; and the calls GL is asked for.
#include "offscreen_frame.h"
#include "gl_query_counter.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/MappedVertices.h"
#include "engine/render/Renderer.h"
#include <GL/glew.h>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

constexpr size_t kPiece = 85;  // the most quads a call draws on llvmpipe

// A custom command that leaves buffers of its own bound to the array and element targets
// (holding nothing the renderer's draws could use), as a game's raw GL may.
class ForeignBuffers : public cc::Node {
public:
    ~ForeignBuffers() override {
        if (_buffer) glDeleteBuffers(1, &_buffer);
    }
    void draw(cc::Renderer* renderer, const cc::Mat4&) override {
        _command.init(getGlobalZOrder());
        _command.func = [this] {
            if (!_buffer) glGenBuffers(1, &_buffer);
            const unsigned short junk[64] = {};
            glBindBuffer(GL_ARRAY_BUFFER, _buffer);
            glBufferData(GL_ARRAY_BUFFER, sizeof junk, junk, GL_STREAM_DRAW);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffer);
            ++runs;
        };
        renderer->addCommand(&_command);
    }
    int runs = 0;

private:
    cc::CustomCommand _command;
    GLuint _buffer = 0;
};

enum class Textures { One, EightLayers, EightUnits };
enum class Between { Nothing, Triangles, Custom };

struct Case {
    size_t quads;
    Textures textures;
    Between between;
};

std::string name(const Case& c) {
    static const char* const textures[] = {"one texture", "eight layers", "eight units"};
    static const char* const between[] = {"", ", triangles between", ", a custom command between"};
    return std::to_string(c.quads) + " quads, " + textures[static_cast<int>(c.textures)] +
           between[static_cast<int>(c.between)];
}

// Quads of 6 x 6 in cells of 8 x 8 (30 columns, 20 rows from the bottom-left). The quads at
// the ends of every call (and of every batch) each have a cell of their own; the others all lie
// on the last cell, the one drawn last on top. Triangles between two batches fill the cell
// before it, in a colour no texture has.
class QuadPiecesPixels : public OffscreenFrame,
                         public ::testing::WithParamInterface<std::tuple<bool, cc::Renderer::QuadDraws>> {
protected:
    static constexpr int kColumns = 30, kCells = 30 * 20;
    static constexpr int kHeap = kCells - 1, kTriangles = kCells - 2;

    void SetUp() override {
        cc::MappedVertices::setAllowed(std::get<0>(GetParam()));
        cc::Renderer::setQuadDraws(std::get<1>(GetParam()));
        OffscreenFrame::SetUp();
    }
    void TearDown() override {
        cc::Renderer::setQuadDraws(cc::Renderer::QuadDraws::Driver);
        cc::MappedVertices::setAllowed(true);
    }

    static Color4B colour(int i) {
        static const Color4B colours[8] = {Color4B(255, 0, 0, 255),   Color4B(0, 255, 0, 255),
                                           Color4B(0, 0, 255, 255),   Color4B(255, 255, 0, 255),
                                           Color4B(255, 0, 255, 255), Color4B(0, 255, 255, 255),
                                           Color4B(255, 255, 255, 255), Color4B(128, 64, 0, 255)};
        return colours[i];
    }
    static Vec2 cellCentre(int cell) {
        return Vec2(static_cast<float>(cell % kColumns * 8 + 4), static_cast<float>(cell / kColumns * 8 + 4));
    }

    // The quads' textures: one red one, eight of one size (an array texture's layers), or eight
    // of eight sizes (no array can hold them: the many-texture program samples them).
    std::vector<cc::Texture2D*> textures(Textures kind) {
        std::vector<cc::Texture2D*> out;
        const int count = kind == Textures::One ? 1 : 8;
        for (int i = 0; i < count; ++i)
            out.push_back(solidTexture(kind == Textures::EightUnits ? 2 + i : 4, kind == Textures::EightUnits ? 2 + i : 4,
                                       colour(i)));
        return out;
    }

    // Builds the case's scene; returns, per cell, the colour expected there.
    std::vector<Color4B> build(const Case& c, ForeignBuffers*& custom) {
        std::vector<cc::Texture2D*> tex = textures(c.textures);
        // The batches: [0, half) and [half, quads) when something comes between, else one.
        const size_t half = c.between == Between::Nothing ? c.quads : c.quads / 2;
        std::set<size_t> ends;
        for (const auto& batch : {std::make_pair(size_t(0), half), std::make_pair(half, c.quads)}) {
            if (batch.first == batch.second) continue;
            for (size_t q = batch.first; q < batch.second; q += kPiece) {
                ends.insert(q);
                ends.insert(std::min(q + kPiece, batch.second) - 1);
            }
        }
        std::vector<Color4B> expected(kCells, Color4B(0, 0, 0, 255));
        int cell = 0;
        custom = nullptr;
        for (size_t q = 0; q < c.quads; ++q) {
            if (q == half) {
                if (c.between == Between::Triangles) {
                    auto* node = cc::DrawNode::create();
                    const Vec2 at = cellCentre(kTriangles);
                    node->drawSolidRect(at - Vec2(3, 3), at + Vec2(3, 3), cc::Color4F(0.5f, 0.5f, 0.5f, 1));
                    scene->addChild(node);
                    expected[kTriangles] = Color4B(128, 128, 128, 255);
                } else if (c.between == Between::Custom) {
                    custom = new ForeignBuffers();
                    custom->autorelease();
                    scene->addChild(custom);
                }
            }
            const int t = static_cast<int>(q % tex.size());
            const bool own = ends.count(q) != 0;
            EXPECT_LT(cell, kTriangles) << "more ends than cells";
            const int at = own ? cell++ : kHeap;
            auto* sprite = cc::Sprite::createWithTexture(tex[static_cast<size_t>(t)]);
            sprite->setScale(6.0f / tex[static_cast<size_t>(t)]->getPixelsWide());
            sprite->setPosition(cellCentre(at));
            scene->addChild(sprite);
            expected[static_cast<size_t>(at)] = colour(t);
        }
        return expected;
    }

    // Each cell's inside (pixels 2 and 5 of it, both ways) and its bare corner.
    void expectCells(const Frame& frame, const std::vector<Color4B>& expected) {
        int wrong = 0;
        for (int k = 0; k < kCells; ++k) {
            const int x = k % kColumns * 8, y = k / kColumns * 8;
            const Color4B c = expected[static_cast<size_t>(k)];
            for (int dx : {2, 5})
                for (int dy : {2, 5})
                    if (!near(frame.at(x + dx, y + dy), c.r, c.g, c.b, 4) && ++wrong <= 5)
                        ADD_FAILURE() << "cell " << k << " at (" << x + dx << ", " << y + dy
                                      << "): " << frame.at(x + dx, y + dy) << ", expected (" << int(c.r) << ", "
                                      << int(c.g) << ", " << int(c.b) << ")";
            if (!near(frame.at(x, y), 0, 0, 0, 4) && ++wrong <= 5)
                ADD_FAILURE() << "cell " << k << "'s bare corner: " << frame.at(x, y);
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_P(QuadPiecesPixels, EveryQuadLandsAtTheEndsOfEachCallAndAcrossThem) {
    const Case cases[] = {
        {84, Textures::One, Between::Nothing},           {85, Textures::One, Between::Triangles},
        {86, Textures::EightLayers, Between::Nothing},   {86, Textures::EightUnits, Between::Custom},
        {171, Textures::One, Between::Custom},           {683, Textures::EightLayers, Between::Triangles},
        {1365, Textures::EightUnits, Between::Nothing},  {20000, Textures::One, Between::Nothing},
        {20000, Textures::EightLayers, Between::Custom}, {20000, Textures::EightUnits, Between::Triangles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        scene->removeAllChildren();
        ForeignBuffers* custom = nullptr;
        const std::vector<Color4B> expected = build(c, custom);
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            expectCells(capture(), expected);
            if (custom) {
                EXPECT_EQ(custom->runs, frame + 1);
            }
        }
    }
}

std::string paramName(const ::testing::TestParamInfo<std::tuple<bool, cc::Renderer::QuadDraws>>& info) {
    static const char* const draws[] = {"Driver", "PointedPieces", "Whole"};
    return std::string(std::get<0>(info.param) ? "Mapped" : "Uploaded") + draws[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Draws, QuadPiecesPixels,
                         ::testing::Combine(::testing::Values(true, false),
                                            ::testing::Values(cc::Renderer::QuadDraws::Driver,
                                                              cc::Renderer::QuadDraws::PointedPieces,
                                                              cc::Renderer::QuadDraws::Whole)),
                         paramName);

// The draw calls of one batch of N quads on this context (llvmpipe): ceil(N / 85), each of
// 16-bit indices from the start of the pattern over vertices from 0, the call's first vertex
// given as base vertex (or, without one, the arrays pointed there: no base vertex at all).
class QuadPieceCalls : public OffscreenFrame {
protected:
    void TearDown() override {
        gl_draws::record(false);
        cc::Renderer::setQuadDraws(cc::Renderer::QuadDraws::Driver);
    }
};

TEST_F(QuadPieceCalls, ABatchOfNQuadsMakesCeilNOver85CallsOf16BitIndicesFromZero) {
    // One texture, and eight of one size (one batch sampling the layers of an array texture).
    std::vector<cc::Texture2D*> textures;
    for (int i = 0; i < 8; ++i) {
        textures.push_back(solidTexture(4, 4, Color4B(static_cast<unsigned char>(30 * i), 0, 0, 255)));
        textures.back()->retain();  // kept while the scene's sprites come and go
    }
    struct Release {
        std::vector<cc::Texture2D*>& t;
        ~Release() {
            for (cc::Texture2D* each : t) each->release();
        }
    } release{textures};
    const unsigned char* renderer = glGetString(GL_RENDERER);
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(std::string(reinterpret_cast<const char*>(renderer)).find("llvmpipe"), std::string::npos)
        << "the render tests run on llvmpipe";
    const size_t sizes[] = {1, 84, 85, 86, 171, 1365, 20000};
    for (bool base : {true, false})
        for (size_t kinds : {size_t(1), size_t(8)})
            for (size_t quads : sizes) {
                cc::Renderer::setQuadDraws(base ? cc::Renderer::QuadDraws::Driver : cc::Renderer::QuadDraws::PointedPieces);
                SCOPED_TRACE(std::to_string(quads) + " quads of " + std::to_string(kinds) + " textures" +
                             (base ? ", base vertex" : ", arrays pointed"));
                scene->removeAllChildren();
                for (size_t q = 0; q < quads; ++q) {
                    auto* sprite = cc::Sprite::createWithTexture(textures[q % kinds]);
                    sprite->setPosition(Vec2(static_cast<float>(q % 200 + 20), static_cast<float>(q % 120 + 20)));
                    scene->addChild(sprite);
                }
                director->mainLoop(0);  // buffers made
                gl_draws::record(true);
                director->mainLoop(0);
                const std::vector<gl_draws::Draw> draws = gl_draws::recorded();
                gl_draws::record(false);
                const size_t calls = (quads + kPiece - 1) / kPiece;
                ASSERT_EQ(draws.size(), calls);
                EXPECT_EQ(director->getDrawCalls(), calls);
                for (size_t i = 0; i < calls; ++i) {
                    const size_t count = std::min(kPiece, quads - i * kPiece);
                    const gl_draws::Draw& d = draws[i];
                    EXPECT_EQ(d.type, static_cast<unsigned int>(GL_UNSIGNED_SHORT)) << "call " << i;
                    EXPECT_EQ(d.start, 0u) << "call " << i;
                    EXPECT_EQ(d.end, count * 4 - 1) << "call " << i;
                    EXPECT_EQ(static_cast<size_t>(d.count), count * 6) << "call " << i;
                    EXPECT_EQ(d.offset, 0u) << "call " << i;
                    EXPECT_EQ(d.withBaseVertex, base) << "call " << i;
                    if (base) {
                        EXPECT_EQ(static_cast<size_t>(d.baseVertex), i * kPiece * 4) << "call " << i;
                    }
                }
            }
}

} // namespace
