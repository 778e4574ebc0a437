// Depth-tested, lit meshes: interleaved float vertices with their index list, drawn with
// the built-in 3D programs (ambient, directional, point and spot lights), and the small
// GL pieces the other 3D drawings share (per-context programs and buffers, depth state).
#pragma once
#include "engine/render/Renderer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cc {

class GLProgram;
class Material;
class Pass;

// Where position, normal, texture coordinate and colour (RGBA, each 0 to 1) of an
// interleaved vertex start, in floats (-1: absent).
struct MeshVertexLayout {
    int stride = 3;
    int position = 0;
    int normal = -1;
    int texCoord = -1;
    int color = -1;
};

// One light as the programs see it: world space, colour already times intensity.
struct MeshLight {
    enum class Kind { AMBIENT, DIRECTIONAL, POINT, SPOT };
    Kind kind = Kind::AMBIENT;
    Vec3 color;
    Vec3 position;
    Vec3 direction{0, 0, -1};  // where the light shines to (unit length)
    float range = 0;
    float cosInner = 1, cosOuter = 1;
};

// The lights the built-in programs take at most, per kind.
constexpr int kMaxMeshLightsPerKind = 4;

// Draws one mesh at its place in the queue, as a 3D command with the depth state given
// (the renderer sets it before the draw). Vertices and indices belong to the node that
// queues the command and stay unchanged until the queue has run; owner them with setOwner.
// The vertices are multiplied by `model` to the world and by the renderer's projection
// (the camera's view and projection) on the GPU, so that z survives and lights are worked
// out per pixel in world space. Without lights the mesh is drawn unlit, in its colour.
// A vertex colour multiplies the command's colour (and the texture) before lighting; its
// alpha counts where the command's alpha mode lets the texture's count.
//
// With a material (setMaterial) whose current technique has passes, the mesh is drawn once
// per pass, in order, each with its pass bound (Pass::bind: the pass's program, uniforms and
// render states over the command's depth state and blend function) and unbound after. The
// pass programs are fed: attributes a_position (location 0, model space), a_texCoord (2)
// and a_normal (where the program has it) from the mesh, a_color (1) the colour the
// command was given (premultiplied when its blend function takes premultiplied colours); uniform u_MVPMatrix = the camera's projection times its view
// times the model. A pass whose program did not link is skipped (logged once).
class MeshCommand : public CustomCommand {
public:
    MeshCommand();
    ~MeshCommand();
    MeshCommand(const MeshCommand&) = delete;
    MeshCommand& operator=(const MeshCommand&) = delete;
    struct Geometry {
        const float* vertices = nullptr;
        size_t vertexCount = 0;
        MeshVertexLayout layout;
        const unsigned int* indices = nullptr;
        size_t indexCount = 0;
    };
    void init(float globalZOrder, Renderer* renderer, const Geometry& geometry, Texture2D* texture,
              const Color4F& color, const BlendFunc& blend, const Mat4& model, const DepthState& depth,
              std::vector<MeshLight> lights);
    // 0: the alpha blends as given; 1: opaque (the texture's alpha is ignored); 2: a
    // cut-out, dropping pixels whose texture alpha is below `cutoff`. Set after init.
    void setAlphaMode(int mode, float cutoff) {
        _alphaMode = mode;
        _alphaCutoff = cutoff;
    }
    // The material to draw with (retained until the next init); null, or one whose current
    // technique has no pass, draws with the built-in programs. Set after init.
    void setMaterial(Material* material);
    Material* getMaterial() const { return _material; }
    const Mat4& getModel() const { return _model; }
    const Color4F& getColor() const { return _color; }
    const std::vector<MeshLight>& getLights() const { return _lights; }
    // The draws made by execute, for tests without pixels.
    unsigned int getExecutions() const { return _executions; }

private:
    void execute();
    // Draws the uploaded mesh once per pass of the material's current technique.
    void drawPasses();
    Renderer* _renderer = nullptr;
    Material* _material = nullptr;
    Geometry _geometry;
    Texture2D* _texture = nullptr;
    Color4F _color{1, 1, 1, 1};
    BlendFunc _blend;
    Mat4 _model;
    std::vector<MeshLight> _lights;
    unsigned int _executions = 0;
    int _alphaMode = 0;
    float _alphaCutoff = 0.5f;
};

namespace mesh_gl {

// A program made from GLSL 1.20 sources once per context (and again after the context
// is lost); null, with one log line, when it does not link.
class ProgramSlot {
public:
    ProgramSlot(const char* vertex, const char* fragment) : _vertex(vertex), _fragment(fragment) {}
    ~ProgramSlot();
    GLProgram* get();
    // The uniform's location in the program `get` last gave (-1 when it has none).
    int uniform(const char* name) const;
    int attribute(const char* name) const;

private:
    const char* _vertex;
    const char* _fragment;
    GLProgram* _program = nullptr;
    unsigned int _generation = 0;
    bool _warned = false;
};

// Uploads interleaved floats and 32-bit indices into buffers of its own, kept per context.
class Buffers {
public:
    ~Buffers();
    // Binds the two buffers with the data in them.
    void upload(const float* vertices, size_t floatCount, const unsigned int* indices, size_t indexCount);
    static void unbind();

private:
    unsigned int _vbo = 0, _ibo = 0, _generation = 0;
};

// Column-major 3 x 3 inverse transpose of the model's upper left 3 x 3 (normals to world).
void normalMatrix(const Mat4& model, float out[9]);
// Points a float attribute into the bound vertex buffer (nothing for location < 0).
void pointAttribute(int location, int size, int strideFloats, int offsetFloats);

} // namespace mesh_gl

} // namespace cc
