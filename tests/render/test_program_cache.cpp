// The program cache builds a built-in program when it is first asked for: a frame that draws
// nothing compiles no shader, a frame of one texture compiles the textured programs alone, and
// a program asked for once is not compiled again until it is reloaded. Compiles are counted at
// GLEW's entry point, which the engine's calls go through.
#include "offscreen_frame.h"
#include "engine/nodes/Sprite.h"

#include <GL/glew.h>

namespace {

unsigned int g_compiles = 0;
PFNGLCOMPILESHADERPROC g_compile = nullptr;

void GLAPIENTRY countingCompile(GLuint shader) {
    ++g_compiles;
    g_compile(shader);
}

// Counts glCompileShader for its lifetime.
struct CompileCounter {
    CompileCounter() {
        g_compiles = 0;
        g_compile = __glewCompileShader;
        __glewCompileShader = countingCompile;
    }
    ~CompileCounter() { __glewCompileShader = g_compile; }
};

class ProgramCache : public OffscreenFrame {};

TEST_F(ProgramCache, BuiltInProgramsCompileWhenFirstAskedFor) {
    ASSERT_NE(__glewCompileShader, nullptr);
    cc::GLProgramCache::destroyInstance();  // nothing asked for yet on this context
    CompileCounter counter;
    director->mainLoop(0);
    director->mainLoop(0);
    EXPECT_EQ(g_compiles, 0u) << "an empty frame compiles nothing";

    cc::GLProgramCache* cache = cc::GLProgramCache::getInstance();
    EXPECT_EQ(cache->getProgramCount(), 6u) << "every built-in program is there by name";
    cc::GLProgram* colour = cache->getGLProgram(cc::GLProgramCache::POSITION_COLOR);
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(colour->isLinked()) << colour->getProgramLog();
    EXPECT_GE(colour->getUniformLocation(cc::GLProgram::UNIFORM_NAME_MVP_MATRIX), 0);
    EXPECT_EQ(g_compiles, 2u);
    EXPECT_EQ(cache->getGLProgram(cc::GLProgramCache::POSITION_COLOR), colour);
    director->mainLoop(0);
    EXPECT_EQ(g_compiles, 2u) << "asked again, or a frame after: not compiled again";

    // Reloading builds again, in place, only what was asked for.
    cache->reloadDefaultGLPrograms();
    EXPECT_EQ(g_compiles, 4u);
    EXPECT_EQ(cache->getGLProgram(cc::GLProgramCache::POSITION_COLOR), colour);
    EXPECT_TRUE(colour->isLinked());

    // A key given a program of the game's is not built over when first asked for.
    auto* own = cc::GLProgram::createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
        "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    cache->addGLProgram(own, cc::GLProgramCache::POSITION_UCOLOR);
    EXPECT_EQ(g_compiles, 6u);
    EXPECT_EQ(cache->getGLProgram(cc::GLProgramCache::POSITION_UCOLOR), own);
    EXPECT_EQ(g_compiles, 6u);
    EXPECT_EQ(own->getFragmentSource().find("u_color"), std::string::npos);
}

TEST_F(ProgramCache, AFrameOfOneTextureCompilesOnlyTheTexturedProgram) {
    cc::GLProgramCache::destroyInstance();
    CompileCounter counter;
    cc::Texture2D* red = solidTexture(8, 8, cc::Color4B(255, 0, 0, 255));
    cc::Sprite* one = cc::Sprite::createWithTexture(red);
    one->setPosition(cc::Vec2(40, 40));
    scene->addChild(one);
    const Frame first = capture();
    EXPECT_PIXEL(first, 40, 40, 255, 0, 0);
    // The sprite's program and the one its untinted (opaque white) vertices draw with, and
    // nothing for batches over several textures.
    EXPECT_EQ(g_compiles, 4u);
    capture();
    EXPECT_EQ(g_compiles, 4u);

    // A second texture in the same batch builds what batches over textures draw with.
    cc::Texture2D* blue = solidTexture(16, 16, cc::Color4B(0, 0, 255, 255));
    cc::Sprite* two = cc::Sprite::createWithTexture(blue);
    two->setPosition(cc::Vec2(100, 40));
    scene->addChild(two);
    const Frame both = capture();
    EXPECT_PIXEL(both, 40, 40, 255, 0, 0);
    EXPECT_PIXEL(both, 100, 40, 0, 0, 255);
    EXPECT_GT(g_compiles, 4u);
}

} // namespace
