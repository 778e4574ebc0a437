// A 256 x 256 map of 16-point tiles scrolled across a 960 x 640 frame on the offscreen
// context, a few points further at each frame (about 61 x 41 = 2,500 tiles in view):
//   handWrittenVisibleRows - the baseline: the whole map's quads in one vertex buffer made
//                            once, each frame one multi-draw of the visible rows' index
//                            ranges with hand-written GL;
//   engineTileLayer        - the engine's frame (visit, queue, draw, finish) of the map node;
//   wholeMapQuadsEachFrame - the engine's frame of a node that queues all 65,536 tile quads
//                            every frame (built, transformed and uploaded on the CPU).
#include "bench/offscreen_context.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Scene.h"
#include "engine/files/Image.h"
#include "engine/tilemaps/TileMaps.h"
#include "engine/render/TextureCache.h"
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The map is 256 * 16 = 4,096 points on each side, larger than the frame both ways, which scrollAt
// needs for its spans to stay positive. The tileset is one strip of 16 kinds, 256 x 16 pixels.
constexpr int kWidth = 960, kHeight = 640, kCells = 256, kTile = 16, kKinds = 16;

bool ensureContext() { return bench::ensureOffscreenContext(kWidth, kHeight); }

// Gives a kind from 0 to 15, for example cell (3, 2) gives (21 + 6) % 16 = 11. The map text and
// the hand-written buffer both take their kinds from here, so the two draw the same picture.
int kindAt(int x, int y) { return (x * 7 + y * 3) % kKinds; }

// A folder of the run holding the tileset image and the map text.
struct MapFiles {
    // Both stay empty when mkdtemp fails. The benchmarks test folder before they use either.
    std::string folder, xml;
    MapFiles() {
        char dir[] = "/tmp/bench-tiles-XXXXXX";
        if (!mkdtemp(dir)) return;
        folder = dir;
        // Filled with 255 so that alpha, the one byte of each pixel the loop leaves alone, is
        // opaque.
        std::vector<unsigned char> pixels(static_cast<size_t>(kTile * kKinds) * kTile * 4, 255);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile * kKinds; ++x) {
                // Rows lie one after another, four bytes a pixel. Pixel (35, 2) is in kind 2 and
                // starts at byte (2 * 256 + 35) * 4 = 2,188, with red 32, green 223 and blue 32.
                unsigned char* p = &pixels[(static_cast<size_t>(y) * kTile * kKinds + x) * 4];
                p[0] = static_cast<unsigned char>(x / kTile * 16);
                p[1] = static_cast<unsigned char>(255 - x / kTile * 16);
                p[2] = static_cast<unsigned char>(y * 16);
            }
        cc::Image image;
        image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kTile * kKinds, kTile, 8);
        image.saveToFile(folder + "/kinds.png", false);
        std::string data;
        for (int y = 0; y < kCells; ++y)
            for (int x = 0; x < kCells; ++x) {
                // The comma goes before each entry but the first, so the list has no trailing
                // comma. Entries are kind + 1 because the tileset's firstgid is 1 and a 0 in a TMX
                // layer means an empty cell.
                if (!data.empty()) data += ',';
                data += std::to_string(kindAt(x, y) + 1);
            }
        const std::string n = std::to_string(kCells), t = std::to_string(kTile);
        xml = "<?xml version=\"1.0\"?>\n<map version=\"1.0\" orientation=\"orthogonal\" width=\"" + n + "\" height=\"" +
              n + "\" tilewidth=\"" + t + "\" tileheight=\"" + t + "\">\n <tileset firstgid=\"1\" name=\"kinds\" tilewidth=\"" +
              t + "\" tileheight=\"" + t + "\">\n  <image source=\"kinds.png\" width=\"" + std::to_string(kTile * kKinds) +
              "\" height=\"" + t + "\"/>\n </tileset>\n <layer name=\"ground\" width=\"" + n + "\" height=\"" + n +
              "\">\n  <data encoding=\"csv\">" + data + "</data>\n </layer>\n</map>";
    }
    ~MapFiles() {
        // Runs at normal exit, since the only instance is the static in files(). The test matters:
        // an empty folder means that nothing was made.
        if (!folder.empty()) (void)std::system(("rm -rf '" + folder + "'").c_str());  // our own mkdtemp folder
    }
};

MapFiles& files() {
    // Built at the first call and shared by the benchmarks. They test ensureContext() first, so
    // without a context the folder is never made.
    static MapFiles f;
    return f;
}

// The scroll of frame i: the map point at the frame's bottom-left corner.
cc::Vec2 scrollAt(long frame) {
    // The spans are 3,072 and 3,392 points, so x stays in 32..3,103 and y in 32..3,423. The far
    // edges reach at most 4,063 of 4,096, so the frame never leaves the map and the baseline can
    // index rows and columns without clamping. Frame 1 gives (35, 37).
    const long spanX = kCells * kTile - kWidth - 64, spanY = kCells * kTile - kHeight - 64;
    return cc::Vec2(static_cast<float>(32 + (frame * 3) % spanX), static_cast<float>(32 + (frame * 5) % spanY));
}

void runScene(cc::Scene* scene) {
    cc::Director* director = cc::Director::getInstance();
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    // This frame runs before scrolledFrames takes its first counts, so the change of scene is not
    // in the measures.
    director->mainLoop(0);
}

void scrolledFrames(benchmark::State& state, cc::Node* scrolled) {
    cc::Director* director = cc::Director::getInstance();
    long frame = 0;
    director->mainLoop(1.0f / 60);  // the first frame uploads what the node keeps
    // Waits for the first frame's GL work, so that none of it is timed with the first measured
    // frame. The upload count is read after it for the same reason.
    glFinish();
    const size_t uploadedBefore = cc::GL::uploadedBytes();
    size_t vertices = 0;
    for (auto _ : state) {
        const cc::Vec2 scroll = scrollAt(++frame);
        // Moving the node back by the scroll puts that map point at the frame's bottom-left
        // corner: scroll (35, 37) gives position (-35, -37).
        scrolled->setPosition(cc::Vec2(-scroll.x, -scroll.y));
        director->mainLoop(1.0f / 60);
        // Inside the timed loop on purpose: without it the time would cover handing over the
        // commands but not their drawing.
        glFinish();
        vertices += director->getDrawnVertices();
    }
    // At least 1, so the averages below never divide by zero.
    const double frames = static_cast<double>(std::max<long>(frame, 1));
    state.counters["vertices"] = static_cast<double>(vertices) / frames;
    state.counters["bytes_uploaded"] = static_cast<double>(cc::GL::uploadedBytes() - uploadedBefore) / frames;
    // Read once after the loop, so it is the last frame's count, while the two counters above are
    // averages.
    state.counters["draw_calls"] = static_cast<double>(director->getDrawCalls());
}

void engineTileLayer(benchmark::State& state) {
    if (!ensureContext() || files().folder.empty()) return state.SkipWithError("no offscreen context");
    auto* scene = cc::Scene::create();
    // The folder is passed with its slash because the XML names its image by the bare file name
    // "kinds.png".
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(files().xml, files().folder + "/");
    if (!map) return state.SkipWithError("the map did not load");
    scene->addChild(map);
    runScene(scene);
    scrolledFrames(state, map);
}

// Queues every tile quad of the layer at each frame, as tile layers did before they kept buffers.
class WholeMapQuads : public cc::Node {
public:
    // Not a child of this node, so the scene does not visit it. The node owns one reference, taken
    // after loading and given back in the destructor, and it is null when loading failed.
    cc::TMXTiledMap* map = nullptr;
    // A member and not a local, because the renderer is given its address and draws after draw()
    // has returned.
    cc::QuadCommand command;
    ~WholeMapQuads() override {
        if (map) map->release();
    }
    void draw(cc::Renderer* renderer, const cc::Mat4& transform) override {
        cc::TMXLayer* layer = map->getLayer("ground");
        const auto& quads = layer->buildTileQuads();
        command.init(getGlobalZOrder(), layer->getTexture(), nullptr, cc::BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                     quads.data(), quads.size(), transform);
        renderer->addCommand(&command);
    }
};

void wholeMapQuadsEachFrame(benchmark::State& state) {
    if (!ensureContext() || files().folder.empty()) return state.SkipWithError("no offscreen context");
    auto* scene = cc::Scene::create();
    auto* node = new WholeMapQuads();
    node->init();
    // Done before the map is loaded, so the early return below does not leak the node.
    node->autorelease();
    node->map = cc::TMXTiledMap::createWithXML(files().xml, files().folder + "/");
    // draw() uses map without a null test, so the node may join the scene only after this check.
    if (!node->map) return state.SkipWithError("the map did not load");
    node->map->retain();
    scene->addChild(node);
    runScene(scene);
    scrolledFrames(state, node);
}

// The baseline: the map's quads laid out once in one buffer (four vertices of position and
// texture coordinates per cell, row by row from the top row), each frame the visible rows'
// index ranges in one multi-draw call, after the same clear and with the same finish.
void handWrittenVisibleRows(benchmark::State& state) {
    if (!ensureContext() || files().folder.empty()) return state.SkipWithError("no offscreen context");
    cc::Texture2D* texture = cc::Director::getInstance()->getTextureCache()->addImage(files().folder + "/kinds.png");
    if (!texture) return state.SkipWithError("the tileset did not load");
    texture->prepareForDraw();
    cc::GLProgram* program = cc::GLProgramCache::getInstance()->getGLProgram(cc::GLProgramCache::POSITION_TEXTURE_COLOR);
    if (!program || !program->isLinked()) return state.SkipWithError("the textured program did not link");
    std::vector<float> verts;
    std::vector<GLuint> indices;
    // Sixteen floats a cell, four vertices of x, y, u and v: 1,048,576 floats for the map.
    verts.reserve(static_cast<size_t>(kCells) * kCells * 16);
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            // Map rows count down from the top while GL's y grows upward, so row 0 lies at y =
            // 4,080 and row 255 at 0.
            const float px = static_cast<float>(x * kTile), py = static_cast<float>((kCells - 1 - y) * kTile);
            // Each kind is a sixteenth of the strip: kind 3 spans 0.1875 to 0.25.
            const float u0 = static_cast<float>(kindAt(x, y)) / kKinds, u1 = u0 + 1.0f / kKinds;
            // Order: bottom left, top left, bottom right, top right. The bottom corners take v = 1
            // because the image's first row is its top and lies at v = 0.
            const float corners[4][4] = {{px, py, u0, 1}, {px, py + kTile, u0, 0}, {px + kTile, py, u1, 1},
                                         {px + kTile, py + kTile, u1, 0}};
            for (const auto& c : corners) verts.insert(verts.end(), c, c + 4);
            // The map has 262,144 vertices, more than 16-bit indices can reach, hence GLuint here
            // and GL_UNSIGNED_INT in the draw.
            const GLuint base = static_cast<GLuint>((y * kCells + x) * 4);
            // Two triangles that share the diagonal between corners 1 and 2. The offsets below
            // count on exactly six indices a cell.
            for (GLuint i : {0u, 1u, 2u, 3u, 2u, 1u}) indices.push_back(base + i);
        }
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(float)), verts.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                 GL_STATIC_DRAW);
    const GLint mvpLocation = program->getUniformLocation("u_MVPMatrix");
    // Kept outside the loop so that clear() leaves their storage for the next frame.
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;
    long frame = 0;
    size_t vertices = 0;
    for (auto _ : state) {
        const cc::Vec2 scroll = scrollAt(++frame);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        cc::Mat4 mvp;  // the frame's orthographic projection after the scroll
        // Column-major: 0 and 5 scale, 12 and 13 move. Map x = scroll.x lands on -1 and scroll.x +
        // 960 on 1. The other entries rely on a new Mat4 being the identity.
        mvp.m[0] = 2.0f / kWidth;
        mvp.m[5] = 2.0f / kHeight;
        mvp.m[12] = -1 - scroll.x * 2.0f / kWidth;
        mvp.m[13] = -1 - scroll.y * 2.0f / kHeight;
        // First column rounded down, end column rounded up and exclusive, so partly visible tiles
        // are drawn. Scroll (35, 37) gives columns 2 to 62 and rows 2 to 42 from the bottom, 61 x
        // 41 tiles.
        const int x0 = static_cast<int>(scroll.x) / kTile, x1 = static_cast<int>(std::ceil((scroll.x + kWidth) / kTile));
        const int bottom = static_cast<int>(scroll.y) / kTile,
                  top = static_cast<int>(std::ceil((scroll.y + kHeight) / kTile));
        counts.clear();
        offsets.clear();
        for (int k = bottom; k < top; ++k) {
            // k counts from the bottom but the buffer starts with the top row: k = 2 is row 253.
            const int row = kCells - 1 - k;
            counts.push_back((x1 - x0) * 6);
            // A byte offset into the bound index buffer, not a pointer to memory. Row 253 from
            // column 2 starts at (253 * 256 + 2) * 6 * 4 = 1,554,480.
            offsets.push_back(reinterpret_cast<const void*>(static_cast<size_t>(row * kCells + x0) * 6 * sizeof(GLuint)));
        }
        vertices += static_cast<size_t>(x1 - x0) * static_cast<size_t>(top - bottom) * 4;
        glUseProgram(program->getProgram());
        glUniformMatrix4fv(mvpLocation, 1, GL_FALSE, mvp.m);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture->getName());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableVertexAttribArray(0);
        // With this array off, every vertex reads the constant (1, 1, 1, 1) set below, so the
        // buffer carries no colours.
        glDisableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttrib4f(1, 1, 1, 1, 1);
        // The stride is four floats, 16 bytes, with the texture coordinates 8 bytes in.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(), static_cast<GLsizei>(counts.size()));
        glFinish();
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    // Attribute constants belong to the context, which the engine's benchmarks share, so this puts
    // back GL's default.
    glVertexAttrib4f(1, 0, 0, 0, 1);
    // 0x5 is bits 0 and 2, the two arrays the loop left enabled.
    cc::GL::enableVertexAttribs(0x5);  // the engine's record matches what is enabled
    state.counters["vertices"] = static_cast<double>(vertices) / static_cast<double>(std::max<long>(frame, 1));
    state.counters["draw_calls"] = 1;
}

} // namespace

// Google Benchmark runs these in the order registered, baseline first. One iteration is one frame,
// so the times are microseconds a frame.
BENCHMARK(handWrittenVisibleRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(engineTileLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeMapQuadsEachFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
