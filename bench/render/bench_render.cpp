// The engine's frame (visit, sort, batch, draw, finish) of 10,000 sprites on the offscreen
// context beside a baseline that draws the same 10,000 quads from one vertex buffer in one
// call with hand-written GL in the same context; 10,000 sprites over 100 textures in random
// global Z (draw calls beside the material changes of the sorted order); and 10,000
// sprites running actions, drawn beside the same frame with the scene hidden.
#include "engine/actions/Actions.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <algorithm>
#include <cstddef>
#include <random>

namespace {

constexpr int kSprites = 10000, kWidth = 960, kHeight = 640;

bool ensureContext() {
    cc::Director* director = cc::Director::getInstance();
    if (director->getOpenGLView()) return cc::GL::hasContext();
    cc::GLViewImpl* view = cc::GLViewImpl::createWithRect("bench", cc::Rect(0, 0, kWidth, kHeight));
    const bool ok = view->openOffscreenContext();
    director->setOpenGLView(view);
    director->setProjection(cc::Director::Projection::_2D);
    return ok;
}

cc::Texture2D* solidTexture(unsigned char shade) {
    std::vector<unsigned char> pixels(16 * 16 * 4, 255);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = shade;
    auto* texture = new cc::Texture2D();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, 16,
                          16, cc::Size(16, 16));
    return texture;  // kept for the whole run
}

struct Placement {
    float x, y, z;
    int texture;
};

std::vector<Placement> placements(int textures) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(8, kWidth - 8), y(8, kHeight - 8), z(-100, 100);
    std::uniform_int_distribution<int> t(0, textures - 1);
    std::vector<Placement> out(kSprites);
    for (Placement& p : out) p = {x(random), y(random), textures > 1 ? z(random) : 0, t(random)};
    return out;
}

void runScene(cc::Scene* scene) {
    cc::Director* director = cc::Director::getInstance();
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    director->mainLoop(0);
}

cc::Scene* spriteScene(const std::vector<cc::Texture2D*>& textures, const std::vector<Placement>& where, bool actions) {
    auto* scene = cc::Scene::create();
    for (const Placement& p : where) {
        auto* sprite = cc::Sprite::createWithTexture(textures[static_cast<size_t>(p.texture)]);
        sprite->setPosition(cc::Vec2(p.x, p.y));
        sprite->setGlobalZOrder(p.z);
        scene->addChild(sprite);
        if (actions) {
            cc::Vector<cc::FiniteTimeAction*> steps;
            steps.pushBack(cc::MoveBy::create(0.5f, cc::Vec2(10, 0)));
            steps.pushBack(cc::RotateBy::create(0.3f, 90));
            steps.pushBack(cc::FadeTo::create(0.2f, 100));
            sprite->runAction(cc::RepeatForever::create(cc::Sequence::create(steps)));
        }
    }
    runScene(scene);
    return scene;
}

void engineOneTexture(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static cc::Texture2D* texture = solidTexture(200);
    spriteScene({texture}, placements(1), false);
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) {
        director->mainLoop(1.0f / 60);
        glFinish();
    }
    state.counters["draw_calls"] = static_cast<double>(director->getDrawCalls());
    state.counters["vertices"] = static_cast<double>(director->getDrawnVertices());
}

// The same quads, transformed once, drawn each frame from one buffer in one call with the
// engine's textured program, after the same clear and with the same finish.
void handWrittenOneCall(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static cc::Texture2D* texture = solidTexture(200);
    texture->prepareForDraw();
    std::vector<cc::V3F_C4B_T2F> verts;
    std::vector<GLuint> indices;
    for (const Placement& p : placements(1)) {
        const GLuint base = static_cast<GLuint>(verts.size());
        const float corners[4][4] = {{-8, -8, 0, 1}, {-8, 8, 0, 0}, {8, -8, 1, 1}, {8, 8, 1, 0}};
        for (const auto& c : corners) {
            cc::V3F_C4B_T2F v;
            v.vertices = cc::Vec3(p.x + c[0], p.y + c[1], 0);
            v.colors = cc::Color4B(255, 255, 255, 255);
            v.texCoords = {c[2], c[3]};
            verts.push_back(v);
        }
        for (GLuint i : {0u, 1u, 2u, 3u, 2u, 1u}) indices.push_back(base + i);
    }
    cc::GLProgram* program = cc::GLProgramCache::getInstance()->getGLProgram(cc::GLProgramCache::POSITION_TEXTURE_COLOR);
    if (!program || !program->isLinked()) return state.SkipWithError("the textured program did not link");
    cc::Mat4 projection;
    projection.m[0] = 2.0f / kWidth;
    projection.m[5] = 2.0f / kHeight;
    projection.m[12] = -1;
    projection.m[13] = -1;
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glUseProgram(program->getProgram());
        glUniformMatrix4fv(program->getUniformLocation("u_MVPMatrix"), 1, GL_FALSE, projection.m);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture->getName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(cc::V3F_C4B_T2F)), verts.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STREAM_DRAW);
        for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        const GLsizei stride = sizeof(cc::V3F_C4B_T2F);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(cc::V3F_C4B_T2F, vertices)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(cc::V3F_C4B_T2F, colors)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(cc::V3F_C4B_T2F, texCoords)));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    cc::GL::enableVertexAttribs(0x7);  // the engine's record matches what is enabled
    state.counters["draw_calls"] = 1;
}

void engineHundredTextures(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static std::vector<cc::Texture2D*> textures;
    if (textures.empty())
        for (int i = 0; i < 100; ++i) textures.push_back(solidTexture(static_cast<unsigned char>(i * 2)));
    const std::vector<Placement> where = placements(100);
    spriteScene(textures, where, false);
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) {
        director->mainLoop(1.0f / 60);
        glFinish();
    }
    // Material changes of the order the renderer draws in: stable by global Z.
    std::vector<Placement> sorted = where;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Placement& a, const Placement& b) { return a.z < b.z; });
    size_t changes = sorted.empty() ? 0 : 1;
    for (size_t i = 1; i < sorted.size(); ++i) changes += sorted[i].texture != sorted[i - 1].texture;
    state.counters["draw_calls"] = static_cast<double>(director->getDrawCalls());
    state.counters["material_runs"] = static_cast<double>(changes);
}

void actionsFrame(benchmark::State& state, bool drawn) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static cc::Texture2D* texture = solidTexture(120);
    cc::Scene* scene = spriteScene({texture}, placements(1), true);
    scene->setVisible(drawn);
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) {
        director->mainLoop(1.0f / 60);
        glFinish();
    }
    state.counters["draw_calls"] = static_cast<double>(director->getDrawCalls());
}

void actionsDrawn(benchmark::State& state) { actionsFrame(state, true); }
void actionsUndrawn(benchmark::State& state) { actionsFrame(state, false); }

} // namespace

BENCHMARK(handWrittenOneCall)->Unit(benchmark::kMillisecond);
BENCHMARK(engineOneTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(engineHundredTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(actionsUndrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(actionsDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
