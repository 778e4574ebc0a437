// The floor of the scene benchmark: the same number of textured quads as a scene drew,
// moved on the CPU each frame and drawn from one vertex buffer with one call, in a GLFW
// window. What a frame costs here is what any engine must at least pay for that geometry
// on this GL; the scene runner sets the engine's figures beside it.
//
//     scene_floor QUADS [WARMUP_S WINDOW_S WINDOW_FRAMES WINDOWS]
//
// Prints one "@@scene" line in the format the scene scripts use (see probe.lua).
//
// FLOOR_TEXTURES picks how the quads are textured, to weigh the ways of drawing quads of
// several textures in one call (each quad takes one of 8 textures at random along the
// drawing order, as in the textures_10k scene):
//   one    one texture for every quad (the default; the reference)
//   chain  8 textures on 8 units, picked per pixel by a chain of comparisons, as the
//          engine's batch over several textures does
//   array  the 8 textures as the layers of one array texture, the layer per vertex
//   atlas  the 8 textures on one page (each with a one-texel border copied from its
//          edge, so that linear filtering never reads a neighbour), texture coordinates
//          moved onto the page on the CPU
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// The projection in main maps these sizes straight onto the viewport, so one unit of a quad's
// position is one pixel, with the origin at the bottom left.
constexpr int kWidth = 960, kHeight = 640;
constexpr float kHalf = 8;  // quads of 16 x 16 pixels, as the sprite scenes'

// Reads any POSIX clock as seconds. Callers only use differences between two readings of the same
// clock, since each clock counts from its own starting point.
double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resident memory as Linux reports it. strtol skips the blanks after the label and stops at the
// unit behind the number. The result is 0 when the file can't be opened or has no such line.
long rssKilobytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

// One corner of a quad as it lies in the vertex buffer: 12 bytes of position, 4 of colour, 8 of
// texture coordinates and 4 of slot, 28 in all. The attribute pointers in the frame take their
// offsets and stride from this struct, but their component counts and types are written out there,
// so a changed field needs its pointer changed too.
struct Vertex {
    float x, y, z;
    unsigned char r, g, b, a;
    float u, v;
    // The quad's texture number, equal at its four corners so that interpolation leaves it as it
    // is. The chain compares it and the array takes it as a layer; the other two fragment shaders
    // don't read it.
    float slot;
};

enum class Texturing { one, chain, array, atlas };
// kCell is a texture plus one border texel on each side, 18 texels, which makes the atlas page 144
// x 18.
constexpr int kTextures = 8, kSide = 16, kCell = kSide + 2;

// A quad's centre in pixels and its velocity in pixels per second.
struct Mover {
    float x, y, vx, vy;
};

// A failed compile is only reported on stderr and the shader is returned all the same; the link in
// texturedProgram then fails and is reported too.
GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) std::fprintf(stderr, "floor: a shader did not compile\n");
    return shader;
}

// The vertex shader is shared by all four ways, so that they differ only in how the fragment
// shader finds its texel. The sampler names written here must match those bindTextures looks up.
GLuint texturedProgram(Texturing texturing) {
    const char* vs =
        "#version 130\n"
        "attribute vec3 a_position; attribute vec4 a_color; attribute vec2 a_texCoord; attribute float a_slot;\n"
        "uniform mat4 u_mvp; varying vec4 v_color; varying vec2 v_texCoord; varying float v_slot;\n"
        "void main() { v_color = a_color; v_texCoord = a_texCoord; v_slot = a_slot;\n"
        "              gl_Position = u_mvp * vec4(a_position, 1.0); }\n";
    std::string fs = "#version 130\nvarying vec4 v_color; varying vec2 v_texCoord; varying float v_slot;\n";
    switch (texturing) {
        case Texturing::one:
        case Texturing::atlas:
            fs += "uniform sampler2D u_texture0;\n"
                  "void main() { gl_FragColor = v_color * texture2D(u_texture0, v_texCoord); }\n";
            break;
        case Texturing::chain:
            for (int i = 0; i < kTextures; ++i) fs += "uniform sampler2D u_texture" + std::to_string(i) + ";\n";
            fs += "vec4 texel() {\n";
            // The last texture needs no test, so 8 textures take 7 comparisons at most. The limits
            // lie halfway between slots, which keeps a slightly inexact interpolated value on the
            // right texture: slot 3 fails at 0.5, 1.5 and 2.5 and is taken at 3.5.
            for (int i = 0; i + 1 < kTextures; ++i)
                fs += "    if (v_slot < " + std::to_string(i) + ".5) return texture2D(u_texture" + std::to_string(i) +
                      ", v_texCoord);\n";
            fs += "    return texture2D(u_texture" + std::to_string(kTextures - 1) + ", v_texCoord);\n}\n";
            fs += "void main() { gl_FragColor = v_color * texel(); }\n";
            break;
        case Texturing::array:
            // The layer coordinate isn't scaled to 0..1 like the other two: GL rounds it to the
            // nearest whole layer, so the slot goes in unchanged.
            fs += "uniform sampler2DArray u_layers;\n"
                  "void main() { gl_FragColor = v_color * texture(u_layers, vec3(v_texCoord, v_slot)); }\n";
            break;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs.c_str()));
    // Locations bound here take effect at the next link, so these calls must stay ahead of
    // glLinkProgram. The numbers are the ones the frame passes to glVertexAttribPointer.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_color");
    glBindAttribLocation(program, 2, "a_texCoord");
    glBindAttribLocation(program, 3, "a_slot");
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) std::fprintf(stderr, "floor: the program did not link\n");
    return program;
}

// Texture `t`'s pixels: a 16 x 16 disc, opaque inside and clear outside, like the scenes'
// sprite.png; each texture has its own colour.
std::vector<unsigned char> discPixels(int t) {
    std::vector<unsigned char> pixels(kSide * kSide * 4, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The centre lies between texels 7 and 8. Texel (0, 7) has a squared distance of 56.25
            // + 0.25 = 56.5 and is inside 64; the corner (0, 0) has 112.5 and is outside.
            const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
            unsigned char* p = &pixels[static_cast<size_t>((y * kSide + x) * 4)];
            // The colour is written outside the disc as well, so linear filtering at the rim fades
            // the alpha without mixing in black. For t up to 7 the three channels stay within a
            // byte: the last texture has 100, 130 and 220.
            p[0] = static_cast<unsigned char>(240 - t * 20), p[1] = static_cast<unsigned char>(200 - t * 10);
            p[2] = static_cast<unsigned char>(80 + t * 20);
            p[3] = dx * dx + dy * dy <= 64 ? 255 : 0;
        }
    return pixels;
}

// Acts on the texture bound to the active unit, so it must follow glBindTexture. The minifying
// filter has to be set because GL's default one expects mipmaps, and none are made here.
void linearFiltering(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Makes the textures `texturing` draws with and binds them for `program`.
void bindTextures(Texturing texturing, GLuint program) {
    // glUniform1i writes to the program in use, so this comes before the samplers are set.
    glUseProgram(program);
    if (texturing == Texturing::one || texturing == Texturing::chain) {
        const int count = texturing == Texturing::one ? 1 : kTextures;
        for (int t = 0; t < count; ++t) {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            // Each texture stays bound to its own unit for the whole run; the frame itself binds
            // no textures.
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + t));
            glBindTexture(GL_TEXTURE_2D, texture);
            linearFiltering(GL_TEXTURE_2D);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, discPixels(t).data());
            glUniform1i(glGetUniformLocation(program, ("u_texture" + std::to_string(t)).c_str()), t);
        }
    } else if (texturing == Texturing::array) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
        linearFiltering(GL_TEXTURE_2D_ARRAY);
        // A null pointer only reserves storage for all the layers; the loop below fills them one
        // at a time.
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, kSide, kSide, kTextures, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        for (int t = 0; t < kTextures; ++t)
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, t, kSide, kSide, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                            discPixels(t).data());
        glUniform1i(glGetUniformLocation(program, "u_layers"), 0);
    } else {
        const int width = kCell * kTextures;
        std::vector<unsigned char> page(static_cast<size_t>(width * kCell * 4), 0);
        for (int t = 0; t < kTextures; ++t) {
            const std::vector<unsigned char> pixels = discPixels(t);
            for (int y = 0; y < kCell; ++y)
                for (int x = 0; x < kCell; ++x) {
                    // Moves back by the border and clamps to the texture, which repeats the edge
                    // texels: x = 0 and x = 1 both read column 0, x = 16 and x = 17 both read
                    // column 15.
                    const int sx = std::clamp(x - 1, 0, kSide - 1), sy = std::clamp(y - 1, 0, kSide - 1);
                    std::memcpy(&page[static_cast<size_t>((y * width + t * kCell + x) * 4)],
                                &pixels[static_cast<size_t>((sy * kSide + sx) * 4)], 4);
                }
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        linearFiltering(GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, kCell, 0, GL_RGBA, GL_UNSIGNED_BYTE, page.data());
        glUniform1i(glGetUniformLocation(program, "u_texture0"), 0);
    }
}

// Joins the values with commas, three decimals each: 8 and 9.5 become 8.000,9.500. An empty list
// gives an empty string.
std::string joined(const std::vector<double>& values) {
    std::string out;
    char text[32];
    for (double v : values) {
        std::snprintf(text, sizeof text, "%s%.3f", out.empty() ? "" : ",", v);
        out += text;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scene_floor QUADS [WARMUP_S WINDOW_S WINDOW_FRAMES WINDOWS]\n");
        return 2;
    }
    // Text that isn't a number parses as 0 and is raised to 1. The upper limit means at most 8
    // million vertices and 12 million indices, which fit the 32-bit types GL takes them in.
    const long quads = std::clamp(std::strtol(argv[1], nullptr, 10), 1L, 2000000L);
    const double warmup = argc > 2 ? std::clamp(std::atof(argv[2]), 0.0, 60.0) : 0.5;
    const double windowSeconds = argc > 3 ? std::clamp(std::atof(argv[3]), 0.0, 60.0) : 0.4;
    const long windowFrames = argc > 4 ? std::clamp(std::strtol(argv[4], nullptr, 10), 1L, 100000L) : 8;
    const long windows = argc > 5 ? std::clamp(std::strtol(argv[5], nullptr, 10), 1L, 100L) : 5;

    if (!glfwInit()) {
        std::fprintf(stderr, "floor: no display\n");
        return 1;
    }
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "floor", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "floor: no window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    // Without this, a swap could wait for the display's refresh and the wall time would measure
    // the monitor, not the work.
    glfwSwapInterval(0);
    // Makes GLEW load entry points even where the driver doesn't list their extension. It must be
    // set before glewInit, which in turn needs the context made current above.
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::fprintf(stderr, "floor: no GL entry points\n");
        return 1;
    }

    const char* mode = std::getenv("FLOOR_TEXTURES");
    // Unset and empty both mean the default.
    const std::string texturingName = mode && *mode ? mode : "one";
    Texturing texturing = Texturing::one;
    if (texturingName == "chain") texturing = Texturing::chain;
    else if (texturingName == "array") texturing = Texturing::array;
    else if (texturingName == "atlas") texturing = Texturing::atlas;
    else if (texturingName != "one") {
        std::fprintf(stderr, "floor: FLOOR_TEXTURES is one, chain, array or atlas\n");
        return 2;
    }

    // The fixed seed gives the same quads on every run of a build. Slots are drawn only after all
    // the movers, so positions and speeds don't depend on the texturing chosen.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> px(kHalf, kWidth - kHalf), py(kHalf, kHeight - kHalf), pv(-120, 120);
    std::vector<Mover> movers(static_cast<size_t>(quads));
    for (Mover& m : movers) m = {px(random), py(random), pv(random), pv(random)};
    std::uniform_int_distribution<int> pick(0, kTextures - 1);
    std::vector<int> slots(movers.size(), 0);
    if (texturing != Texturing::one)
        for (int& slot : slots) slot = pick(random);
    std::vector<Vertex> verts(movers.size() * 4);
    std::vector<GLuint> indices;
    indices.reserve(movers.size() * 6);
    // Two triangles per quad, sharing the diagonal between corners 1 and 2. Quad 1 gets 4, 5, 6,
    // 7, 6, 5. The order of the corners is that of the table in the frame.
    for (GLuint q = 0; q < static_cast<GLuint>(movers.size()); ++q)
        for (GLuint i : {0u, 1u, 2u, 3u, 2u, 1u}) indices.push_back(q * 4 + i);

    const GLuint program = texturedProgram(texturing);
    bindTextures(texturing, program);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    // Filled once: the quads move, but which vertices form them doesn't change.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                 GL_STATIC_DRAW);
    // Column by column, as GL reads it: x = 0 goes to -1, 480 to 0 and 960 to 1, and y likewise
    // over the height.
    const float mvp[16] = {2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);

    // A fixed step, not the time that passed, so the motion is the same however fast frames come.
    // At 120 pixels per second a quad moves at most 2 pixels a frame along each axis.
    const float dt = 1.0f / 60;
    auto frame = [&] {
        for (size_t q = 0; q < movers.size(); ++q) {
            Mover& m = movers[q];
            m.x += m.vx * dt;
            m.y += m.vy * dt;
            // The position isn't clamped; the turned velocity brings the quad back in the next
            // step. At 60 pixels per second, 8.5 goes to 7.5, turns, and returns to 8.5.
            if (m.x < kHalf || m.x > kWidth - kHalf) m.vx = -m.vx;
            if (m.y < kHalf || m.y > kHeight - kHalf) m.vy = -m.vy;
            // Offset from the centre, then texture coordinates. v is 1 at the lower corners
            // because the first row of pixels uploaded is at v = 0, and it belongs at the top.
            const float corners[4][4] = {{-kHalf, -kHalf, 0, 1}, {-kHalf, kHalf, 0, 0}, {kHalf, -kHalf, 1, 1},
                                         {kHalf, kHalf, 1, 0}};
            const float slot = static_cast<float>(slots[q]);
            for (int c = 0; c < 4; ++c) {
                float u = corners[c][2], v = corners[c][3];
                if (texturing == Texturing::atlas) {
                    // Skips the cells before this one and its border texel: slot 2 spans 37/144 to
                    // 53/144 across, and every slot spans 1/18 to 17/18 down.
                    u = (slot * kCell + 1 + u * kSide) / (kCell * kTextures);
                    v = (1 + v * kSide) / kCell;
                }
                verts[q * 4 + static_cast<size_t>(c)] = {m.x + corners[c][0], m.y + corners[c][1], 0, 255, 255, 255,
                                                         255, u, v, slot};
            }
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "u_mvp"), 1, GL_FALSE, mvp);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // Specifying the whole store anew each frame lets the driver hand out fresh memory instead
        // of waiting for a draw that still reads the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(Vertex)), verts.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        // A single texture needs no slot, so that attribute stays disabled and isn't fetched from
        // the buffer.
        for (GLuint a = 0; a < (texturing == Texturing::one ? 3u : 4u); ++a) glEnableVertexAttribArray(a);
        const GLsizei stride = sizeof(Vertex);
        // Each pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so the
        // bind above must come first. The colour is normalized, which turns 255 into 1.0 and
        // leaves the texel's colour unchanged.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, r)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, u)));
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, slot)));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glfwSwapBuffers(window);
        glfwPollEvents();
    };

    const double warmupEnd = seconds(CLOCK_MONOTONIC) + warmup;
    // At least three frames run even with a warm-up of 0.
    for (int n = 0; n < 3 || seconds(CLOCK_MONOTONIC) < warmupEnd; ++n) frame();

    std::vector<double> frames, wall, thread, process;
    for (long w = 0; w < windows; ++w) {
        const double wall0 = seconds(CLOCK_MONOTONIC), thread0 = seconds(CLOCK_THREAD_CPUTIME_ID),
                     process0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        long n = 0;
        // A window ends once it has both enough frames and enough time. With the defaults, frames
        // of 10 ms give about 40 in 0.4 s, while frames of 100 ms still run to 8 and take 0.8 s.
        while (n < windowFrames || seconds(CLOCK_MONOTONIC) - wall0 < windowSeconds) {
            frame();
            ++n;
        }
        frames.push_back(static_cast<double>(n));
        // Totals for the window in milliseconds, not per frame; dividing by the matching entry of
        // frames gives that.
        wall.push_back((seconds(CLOCK_MONOTONIC) - wall0) * 1000);
        thread.push_back((seconds(CLOCK_THREAD_CPUTIME_ID) - thread0) * 1000);
        // Process time also counts other threads, such as any the GL driver runs, which the thread
        // time leaves out.
        process.push_back((seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) * 1000);
    }
    std::vector<double> draws(frames.size()), vertices(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each frame makes one draw call, so the two counts are equal. The vertices counted are
        // indices, six to a quad: 10,000 quads over 8 frames give 480,000.
        draws[i] = frames[i];
        vertices[i] = frames[i] * static_cast<double>(indices.size());
    }
    std::printf("@@scene side=floor textures=%s objects=%ld frames=%s wall_ms=%s thread_ms=%s process_ms=%s draws=%s verts=%s rss_kb=%ld\n",
                texturingName.c_str(), quads, joined(frames).c_str(), joined(wall).c_str(), joined(thread).c_str(), joined(process).c_str(),
                joined(draws).c_str(), joined(vertices).c_str(), rssKilobytes());
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
