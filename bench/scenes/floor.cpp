// The floor of the scene benchmark: the same number of textured quads as a scene drew,
// moved on the CPU each frame and drawn from one vertex buffer with one call, in a GLFW
// window. What a frame costs here is what any engine must at least pay for that geometry
// on this GL; the scene runner sets the engine's figures beside it.
//
//     scene_floor QUADS [WARMUP_S WINDOW_S WINDOW_FRAMES WINDOWS]
//
// Prints one "@@scene" line in the format the scene scripts use (see probe.lua).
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

constexpr int kWidth = 960, kHeight = 640;
constexpr float kHalf = 8;  // quads of 16 x 16 pixels, as the sprite scenes'

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

struct Vertex {
    float x, y, z;
    unsigned char r, g, b, a;
    float u, v;
};

struct Mover {
    float x, y, vx, vy;
};

GLuint compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) std::fprintf(stderr, "floor: a shader did not compile\n");
    return shader;
}

GLuint texturedProgram() {
    const char* vs =
        "#version 120\n"
        "attribute vec3 a_position; attribute vec4 a_color; attribute vec2 a_texCoord;\n"
        "uniform mat4 u_mvp; varying vec4 v_color; varying vec2 v_texCoord;\n"
        "void main() { v_color = a_color; v_texCoord = a_texCoord; gl_Position = u_mvp * vec4(a_position, 1.0); }\n";
    const char* fs =
        "#version 120\n"
        "uniform sampler2D u_texture; varying vec4 v_color; varying vec2 v_texCoord;\n"
        "void main() { gl_FragColor = v_color * texture2D(u_texture, v_texCoord); }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_color");
    glBindAttribLocation(program, 2, "a_texCoord");
    glLinkProgram(program);
    return program;
}

GLuint spriteTexture() {
    // A 16 x 16 disc, opaque inside and clear outside, like the scenes' sprite.png.
    std::vector<unsigned char> pixels(16 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
            unsigned char* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
            p[0] = 240, p[1] = 200, p[2] = 80;
            p[3] = dx * dx + dy * dy <= 64 ? 255 : 0;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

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
    glfwSwapInterval(0);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::fprintf(stderr, "floor: no GL entry points\n");
        return 1;
    }

    std::mt19937 random(7);
    std::uniform_real_distribution<float> px(kHalf, kWidth - kHalf), py(kHalf, kHeight - kHalf), pv(-120, 120);
    std::vector<Mover> movers(static_cast<size_t>(quads));
    for (Mover& m : movers) m = {px(random), py(random), pv(random), pv(random)};
    std::vector<Vertex> verts(movers.size() * 4);
    std::vector<GLuint> indices;
    indices.reserve(movers.size() * 6);
    for (GLuint q = 0; q < static_cast<GLuint>(movers.size()); ++q)
        for (GLuint i : {0u, 1u, 2u, 3u, 2u, 1u}) indices.push_back(q * 4 + i);

    const GLuint program = texturedProgram();
    const GLuint texture = spriteTexture();
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                 GL_STATIC_DRAW);
    const float mvp[16] = {2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);

    const float dt = 1.0f / 60;
    auto frame = [&] {
        for (size_t q = 0; q < movers.size(); ++q) {
            Mover& m = movers[q];
            m.x += m.vx * dt;
            m.y += m.vy * dt;
            if (m.x < kHalf || m.x > kWidth - kHalf) m.vx = -m.vx;
            if (m.y < kHalf || m.y > kHeight - kHalf) m.vy = -m.vy;
            const float corners[4][4] = {{-kHalf, -kHalf, 0, 1}, {-kHalf, kHalf, 0, 0}, {kHalf, -kHalf, 1, 1},
                                         {kHalf, kHalf, 1, 0}};
            for (int c = 0; c < 4; ++c)
                verts[q * 4 + static_cast<size_t>(c)] = {m.x + corners[c][0], m.y + corners[c][1], 0, 255, 255, 255,
                                                         255, corners[c][2], corners[c][3]};
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "u_mvp"), 1, GL_FALSE, mvp);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(Vertex)), verts.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        const GLsizei stride = sizeof(Vertex);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, r)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, u)));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glfwSwapBuffers(window);
        glfwPollEvents();
    };

    const double warmupEnd = seconds(CLOCK_MONOTONIC) + warmup;
    for (int n = 0; n < 3 || seconds(CLOCK_MONOTONIC) < warmupEnd; ++n) frame();

    std::vector<double> frames, wall, thread, process;
    for (long w = 0; w < windows; ++w) {
        const double wall0 = seconds(CLOCK_MONOTONIC), thread0 = seconds(CLOCK_THREAD_CPUTIME_ID),
                     process0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        long n = 0;
        while (n < windowFrames || seconds(CLOCK_MONOTONIC) - wall0 < windowSeconds) {
            frame();
            ++n;
        }
        frames.push_back(static_cast<double>(n));
        wall.push_back((seconds(CLOCK_MONOTONIC) - wall0) * 1000);
        thread.push_back((seconds(CLOCK_THREAD_CPUTIME_ID) - thread0) * 1000);
        process.push_back((seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) * 1000);
    }
    std::vector<double> draws(frames.size()), vertices(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        draws[i] = frames[i];
        vertices[i] = frames[i] * static_cast<double>(indices.size());
    }
    std::printf("@@scene side=floor objects=%ld frames=%s wall_ms=%s thread_ms=%s process_ms=%s draws=%s verts=%s rss_kb=%ld\n",
                quads, joined(frames).c_str(), joined(wall).c_str(), joined(thread).c_str(), joined(process).c_str(),
                joined(draws).c_str(), joined(vertices).c_str(), rssKilobytes());
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
