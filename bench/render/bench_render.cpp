// The engine's frame (visit, sort, batch, draw, finish) of 10,000 sprites on the offscreen
// context beside a baseline that draws the same 10,000 quads from one vertex buffer in one
// call with hand-written GL in the same context; 10,000 sprites over 100 textures in random
// global Z (draw calls beside the material changes of the sorted order); and 10,000
// sprites running actions, drawn beside the same frame with the scene hidden; 10,000
// sprites over 8 textures in random global Z beside the one-texture frame; 1,000 sprites
// moved by a Lua function each frame beside the same sprites moved from C++ and left still;
// a draw node cleared and given 10,000 dots (or solid circles) each frame beside the same
// drawings kept. GL calls per frame are counted where the frame draws.
#include "bench/offscreen_context.h"
#include "bridge/LuaEngine.h"
#include "bindings/ModuleInstallers.h"
#include "bridge/LuaRefMaps.h"
#include "engine/actions/Actions.h"
#include "engine/base/Scheduler.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLState.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <random>

namespace {

// Measures what a frame costs when sprites, draw nodes, actions or scripts fill the scene, with
// hand-written GL for comparison. The engine cases build a scene, hand it to runScene, which makes
// it current and runs a first frame, and then time mainLoop, with glFinish where there is a
// context. Several go through runFrames, which also counts GL calls; the others have their own
// loop. The cases share one director, and those that draw share one GL context, so the order in
// which they are registered matters.
constexpr int kSprites = 10000, kWidth = 960, kHeight = 640;

bool ensureContext() { return bench::ensureOffscreenContext(kWidth, kHeight); }

// A 16 x 16 RGBA image starts all at 255 and then has its first byte in every four, the red one,
// set to shade: 200 gives (200, 255, 255, 255). The caller gets the reference from new, and
// nothing here releases it.
cc::Texture2D* solidTexture(unsigned char shade) {
    std::vector<unsigned char> pixels(16 * 16 * 4, 255);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = shade;
    auto* texture = new cc::Texture2D();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, 16,
                          16, cc::Size(16, 16));
    return texture;  // kept for the whole run
}

// texture is an index into the list given to spriteScene, so it must be below that list's size.
struct Placement {
    float x, y, z;
    int texture;
};

// The fixed seed gives the same layout at every call, which lets the engine and the hand-written
// case draw the same quads. The margin of 8 is half a sprite, so each lies wholly inside the
// window. With one texture, z stays 0 and no number is drawn for it. textures must be at least 1,
// or the index range is not valid.
std::vector<Placement> placements(int textures) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(8, kWidth - 8), y(8, kHeight - 8), z(-100, 100);
    std::uniform_int_distribution<int> t(0, textures - 1);
    std::vector<Placement> out(kSprites);
    for (Placement& p : out) p = {x(random), y(random), textures > 1 ? z(random) : 0, t(random)};
    return out;
}

// The first scene of the run needs runWithScene and later ones replace it. The frame of zero
// length keeps the change of scene out of the timed loops.
void runScene(cc::Scene* scene) {
    cc::Director* director = cc::Director::getInstance();
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    director->mainLoop(0);
}

// Builds 10,000 sprites in the order of where, makes their scene the running one and returns it.
cc::Scene* spriteScene(const std::vector<cc::Texture2D*>& textures, const std::vector<Placement>& where, bool actions) {
    auto* scene = cc::Scene::create();
    for (const Placement& p : where) {
        auto* sprite = cc::Sprite::createWithTexture(textures[static_cast<size_t>(p.texture)]);
        sprite->setPosition(cc::Vec2(p.x, p.y));
        sprite->setGlobalZOrder(p.z);
        scene->addChild(sprite);
        // Each sprite gets actions of its own, because an action keeps the state of the one node
        // it runs on. A round lasts 0.5 + 0.3 + 0.2 = 1 second, or about 60 frames at the step
        // used here, and then starts again.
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
    // The benchmark library may call the function several times to settle on an iteration count;
    // static keeps that from making another unreleased texture each time.
    static cc::Texture2D* texture = solidTexture(200);
    spriteScene({texture}, placements(1), false);
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) {
        director->mainLoop(1.0f / 60);
        // Waits until GL has finished the frame, so drawing is charged to the iteration that asked
        // for it.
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
    // The loop below binds the texture by its name without going through a sprite, so the engine's
    // preparation is asked for here, once.
    texture->prepareForDraw();
    std::vector<cc::V3F_C4B_T2F> verts;
    std::vector<GLuint> indices;
    for (const Placement& p : placements(1)) {
        const GLuint base = static_cast<GLuint>(verts.size());
        // Each row is an x and y offset from the centre, then u and v. v runs against y: the lower
        // corners have v = 1 and the upper ones 0. The order is lower left, upper left, lower
        // right, upper right.
        const float corners[4][4] = {{-8, -8, 0, 1}, {-8, 8, 0, 0}, {8, -8, 1, 1}, {8, 8, 1, 0}};
        for (const auto& c : corners) {
            cc::V3F_C4B_T2F v;
            v.vertices = cc::Vec3(p.x + c[0], p.y + c[1], 0);
            v.colors = cc::Color4B(255, 255, 255, 255);
            v.texCoords = {c[2], c[3]};
            verts.push_back(v);
        }
        // Two triangles share the diagonal between corners 1 and 2. The second quad has base 4 and
        // gives 4, 5, 6, 7, 6, 5; in all 10,000 quads make 40,000 vertices and 60,000 indices.
        for (GLuint i : {0u, 1u, 2u, 3u, 2u, 1u}) indices.push_back(base + i);
    }
    cc::GLProgram* program = cc::GLProgramCache::getInstance()->getGLProgram(cc::GLProgramCache::POSITION_TEXTURE_COLOR);
    if (!program || !program->isLinked()) return state.SkipWithError("the textured program did not link");
    // Maps window points to clip space, column by column: x becomes 2x / 960 - 1, so 0 goes to -1,
    // 480 to 0 and 960 to 1, and y does the same over 640. The remaining entries stay as the
    // constructor leaves them.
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
        // The vertices do not change, yet they are uploaded again in every iteration, so the
        // baseline includes the transfer of a full frame's data.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(cc::V3F_C4B_T2F)), verts.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STREAM_DRAW);
        for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        const GLsizei stride = sizeof(cc::V3F_C4B_T2F);
        // With a buffer bound to GL_ARRAY_BUFFER, these pointers are byte offsets into it, so
        // buffers[0] has to be bound first. The colour bytes are normalised, 255 becoming 1.0.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(cc::V3F_C4B_T2F, vertices)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(cc::V3F_C4B_T2F, colors)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(cc::V3F_C4B_T2F, texCoords)));
        // The null pointer means offset 0 in the bound index buffer.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    // 0x7 has bits 0, 1 and 2 set, the three attributes the loop enabled with direct GL calls.
    cc::GL::enableVertexAttribs(0x7);  // the engine's record matches what is enabled
    state.counters["draw_calls"] = 1;
}

void engineHundredTextures(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static std::vector<cc::Texture2D*> textures;
    // Filled at the first call only. The shades run from 0 to 198 in steps of 2, so no two
    // textures are alike.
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
    // Sprites with equal z keep the order in which they were added to the scene, which is the
    // order of where.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Placement& a, const Placement& b) { return a.z < b.z; });
    // Counts runs of one texture, the first run included: textures 3, 3, 7, 3 make 3 runs. With
    // 100 textures at random, neighbours differ 99 times in 100, so about 9,900 runs are expected
    // for 10,000 sprites.
    size_t changes = sorted.empty() ? 0 : 1;
    for (size_t i = 1; i < sorted.size(); ++i) changes += sorted[i].texture != sorted[i - 1].texture;
    state.counters["draw_calls"] = static_cast<double>(director->getDrawCalls());
    state.counters["material_runs"] = static_cast<double>(changes);
}

// Runs frames as the loop does, with the GL calls of each counted.
void runFrames(benchmark::State& state) {
    cc::Director* director = cc::Director::getInstance();
    // An untimed frame first, so that work done only once for a new scene stays out of both the
    // time and the call counts. The scene must already be running.
    director->mainLoop(1.0f / 60);
    cc::GL::CallCounts& counts = cc::GL::callCounts();
    // counts refers to the engine's live record, so this assignment sets the record itself back to
    // its starting values.
    counts = cc::GL::CallCounts();
    for (auto _ : state) {
        director->mainLoop(1.0f / 60);
        // The headless cases come through here too, and without a context no GL function may be
        // called.
        if (cc::GL::hasContext()) glFinish();
    }
    // At least 1, so the division below is defined even if no iteration ran. gl_calls is an
    // average over the timed frames, while draw_calls is read once after the last.
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["draw_calls"] = static_cast<double>(director->getDrawCalls());
    state.counters["gl_calls"] = static_cast<double>(counts.total()) / frames;
}

void engineEightTextures(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static std::vector<cc::Texture2D*> textures;
    if (textures.empty())
        for (int i = 0; i < 8; ++i) textures.push_back(solidTexture(static_cast<unsigned char>(i * 30)));
    // Random z mixes the 8 textures through the drawing order, where the one-texture case leaves
    // every z at 0.
    spriteScene(textures, placements(8), false);
    runFrames(state);
}

// The scene of engineOneTexture again, timed by runFrames so that its GL calls can be set beside
// those of the eight-texture case.
void engineOneTextureCounted(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static cc::Texture2D* texture = solidTexture(200);
    spriteScene({texture}, placements(1), false);
    runFrames(state);
}

// 1,000 sprites; each frame every one is placed anew, by a Lua function the scheduler calls
// (as a game's script does), or by a C++ function doing the same, or not at all.
enum class Mover { LUA, CPP, NONE };

// Drawn on the offscreen context, or (run before any benchmark opens it) without a context:
// then the frame is the engine's own work (scheduler, script, visit, transforms, commands,
// sort) with no GL driver in it.
void movedSprites(benchmark::State& state, Mover mover, bool drawn) {
    if (drawn && !ensureContext()) return state.SkipWithError("no offscreen context");
    // A view stays set for the rest of the run once a drawing case has asked for the context, even
    // if opening it failed, so a headless case that comes later is skipped.
    if (!drawn && cc::Director::getInstance()->getOpenGLView())
        return state.SkipWithError("a context is open: run the headless cases alone or first");
    static cc::Texture2D* texture = solidTexture(90);
    // The engine and its bindings are set up at the first call. Later calls and the other movers
    // use the same Lua state, so globals left by one run are seen by the next.
    static LuaEngine* engine = nullptr;
    if (!engine) {
        engine = LuaEngine::getInstance();
        cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        register_all_module_bindings(engine->stack()->state());
    }
    lua_State* L = engine->stack()->state();
    lua_push_object<cc::Texture2D>(L, "cc.Texture2D", texture);
    lua_setglobal(L, "benchTexture");
    // Multiplying by 37 and 53 and taking the remainder spreads the sprites without random
    // numbers: sprite 1 stands at (57, 73) and sprite 25 at x = 20 + 925 % 920 = 25. benchMove
    // shifts them all sideways by up to 10 points along a sine of the time passed. All three
    // movers start from this scene, whether or not benchMove is ever scheduled.
    const char* script = R"(
        local scene = cc.Scene:create()
        local sprites = {}
        for i = 1, 1000 do
            local s = cc.Sprite:createWithTexture(benchTexture)
            s:setPosition(20 + (i * 37) % 920, 20 + (i * 53) % 600)
            scene:addChild(s)
            sprites[i] = s
        end
        benchScene, benchSprites = scene, sprites
        local t = 0
        benchMove = function(dt)
            t = t + dt
            benchMoves = (benchMoves or 0) + 1
            local d = math.sin(t) * 10
            for i = 1, 1000 do
                sprites[i]:setPosition(20 + (i * 37) % 920 + d, 20 + (i * 53) % 600)
            end
        end
    )";
    if (luaL_dostring(L, script) != 0) return state.SkipWithError(lua_tostring(L, -1));
    lua_getglobal(L, "benchScene");
    auto* scene = static_cast<cc::Scene*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    cc::Scheduler* scheduler = cc::Director::getInstance()->getScheduler();
    unsigned int luaEntry = 0;
    // A copy of the pointers in child order, which is the order the script added them in, so
    // element i is the script's sprite i + 1.
    std::vector<cc::Node*> children(scene->getChildren().begin(), scene->getChildren().end());
    float t = 0;
    if (mover == Mover::LUA) {
        // An interval of 0 asks for a call in every frame. The entry number is left on the Lua
        // stack and is needed later to unschedule it.
        luaL_dostring(L, "return cc.Director:getInstance():getScheduler():scheduleScriptFunc(benchMove, 0, false)");
        luaEntry = static_cast<unsigned int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    } else if (mover == Mover::CPP) {
        // The callback refers to t and children of this call, so it has to be unscheduled before
        // the function returns.
        scheduler->schedule(
            [&](float dt) {
                t += dt;
                const float d = std::sin(t) * 10;
                for (size_t i = 0; i < children.size(); ++i) {
                    // Lua counts from 1, so the index is raised by one to give each sprite the
                    // position the script gives it.
                    const int n = static_cast<int>(i) + 1;
                    children[i]->setPosition(20.0f + static_cast<float>((n * 37) % 920) + d,
                                             20.0f + static_cast<float>((n * 53) % 600));
                }
            },
            scene, 0, false, "bench move");
    }
    // The mover is already scheduled here, so it also runs in the untimed frames; the frame of
    // zero length adds nothing to t.
    runScene(scene);
    runFrames(state);
    if (mover == Mover::LUA) {
        scheduler->unscheduleScriptEntry(luaEntry);
        // benchMoves is not among the globals cleared below, so the counter is the total of all
        // calls so far, untimed frames included.
        lua_getglobal(L, "benchMoves");
        state.counters["lua_moves"] = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    if (mover == Mover::CPP) scheduler->unschedule("bench move", scene);
    // Lets the collector take the script's references to this scene and its sprites now, so they
    // are not collected during the next case.
    luaL_dostring(L, "benchScene, benchSprites, benchMove = nil, nil, nil collectgarbage()");
}

// These wrappers give each combination of mover and drawing the plain signature and the name of
// its own that BENCHMARK needs.
void luaMovedSprites(benchmark::State& state) { movedSprites(state, Mover::LUA, true); }
void cppMovedSprites(benchmark::State& state) { movedSprites(state, Mover::CPP, true); }
void stillSprites(benchmark::State& state) { movedSprites(state, Mover::NONE, true); }
void luaMovedSpritesHeadless(benchmark::State& state) { movedSprites(state, Mover::LUA, false); }
void cppMovedSpritesHeadless(benchmark::State& state) { movedSprites(state, Mover::CPP, false); }
void stillSpritesHeadless(benchmark::State& state) { movedSprites(state, Mover::NONE, false); }

// A draw node given 10,000 dots or solid circles, anew each frame or once.
void drawNodeFrame(benchmark::State& state, bool redrawn, bool circles) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    auto* scene = cc::Scene::create();
    auto* node = cc::DrawNode::create();
    scene->addChild(node);
    // The seed is fixed, so dots and circles, redrawn or kept, are placed at the same 10,000
    // points.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight);
    std::vector<cc::Vec2> points(10000);
    for (cc::Vec2& p : points) p = cc::Vec2(x(random), y(random));
    const cc::Color4F colour(0.2f, 0.6f, 1.0f, 0.8f);
    // Clears first, so the node holds 10,000 shapes however often this runs; without that each
    // frame would add another 10,000.
    auto drawAll = [&] {
        node->clear();
        for (const cc::Vec2& p : points)
            if (circles)
                node->drawSolidCircle(p, 3, 0, 12, colour);
            else
                node->drawDot(p, 2, colour);
    };
    // The kept cases draw here and not again; the redrawn ones repeat it in every frame.
    drawAll();
    if (redrawn) scene->schedule([&](float) { drawAll(); }, 0, "bench draw");
    runScene(scene);
    runFrames(state);
    // The scene stays the running one after this function returns, and its callback refers to
    // drawAll, points and node in this call, so it must not outlive it.
    if (redrawn) scene->unschedule("bench draw");
}

void drawNodeDotsRedrawn(benchmark::State& state) { drawNodeFrame(state, true, false); }
void drawNodeDotsKept(benchmark::State& state) { drawNodeFrame(state, false, false); }
void drawNodeCirclesRedrawn(benchmark::State& state) { drawNodeFrame(state, true, true); }
void drawNodeCirclesKept(benchmark::State& state) { drawNodeFrame(state, false, true); }

void actionsFrame(benchmark::State& state, bool drawn) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    static cc::Texture2D* texture = solidTexture(120);
    cc::Scene* scene = spriteScene({texture}, placements(1), true);
    // Hiding the scene leaves the actions running and takes the drawing away, so the gap between
    // the two cases is what drawing the moving sprites costs.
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

// The headless cases first: the others open the context for the rest of the run.
BENCHMARK(stillSpritesHeadless)->Unit(benchmark::kMicrosecond);
BENCHMARK(cppMovedSpritesHeadless)->Unit(benchmark::kMicrosecond);
BENCHMARK(luaMovedSpritesHeadless)->Unit(benchmark::kMicrosecond);
// Benchmarks run in the order they are registered, so this is the first to open the context, and
// the headless cases have to stay above it.
BENCHMARK(handWrittenOneCall)->Unit(benchmark::kMillisecond);
BENCHMARK(engineOneTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(engineHundredTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(actionsUndrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(actionsDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(engineOneTextureCounted)->Unit(benchmark::kMillisecond);
BENCHMARK(engineEightTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(stillSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(cppMovedSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(luaMovedSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(drawNodeDotsKept)->Unit(benchmark::kMillisecond);
BENCHMARK(drawNodeDotsRedrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(drawNodeCirclesKept)->Unit(benchmark::kMillisecond);
BENCHMARK(drawNodeCirclesRedrawn)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
