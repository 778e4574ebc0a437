// The renderer: commands queued during the scene visit, sorted by global Z order, batched
// by material and drawn on the current GL context.
//
// How a node class draws (the pattern every drawing node follows):
//
//   class MyNode : public Node {
//       void draw(Renderer* renderer, const Mat4& transform) override {
//           // _verts/_indices are members: they must stay as they are until the queue has
//           // run; setOwner(this) keeps the node alive that long.
//           Triangles tris{_verts.data(), _indices.data(), (unsigned)_verts.size(), (unsigned)_indices.size()};
//           _command.init(getGlobalZOrder(), _texture,
//                         GLProgramState::getOrCreateWithGLProgramName(GLProgramCache::POSITION_TEXTURE_COLOR),
//                         _blendFunc, tris, transform);
//           renderer->addCommand(&_command);
//       }
//       TrianglesCommand _command;   // (constructor: _command.setOwner(this))
//   };
//
// Vertices are in the node's own space (points); the renderer multiplies them by the
// command's model-view matrix on the CPU, so consecutive commands with the same program
// state, texture and blend function become one draw call, drawn with u_MVPMatrix = the
// projection the renderer was given (Renderer::setProjection). Commands of the shared
// "position_texture_color" state (no values of its own) whose blend function and depth
// state agree share a call over up to eight textures (fewer when the context has fewer
// texture units); when those are of one size, format and sampling the call samples them as
// layers of one array texture (TextureArrays.h). Everything queued between two custom or group commands is uploaded once
// (one vertex and one index buffer) and its calls drawn from it; each call's state (program,
// textures, blending, depth and faces) goes to GL as one value through GL::applyDrawState
// (GLState.h, the one owner of GL state), so a call changes only what differs from the one
// before.
// A texture of null draws untextured (use a program that does not sample). QuadCommand
// takes quads (four vertices each: bottom-left, top-left, bottom-right, top-right as
// V3F_C4B_T2F_Quad lays them out) and builds the two triangles of each itself.
// Quads that would join the batch already open can skip the command altogether:
// Renderer::placeQuads places them into the renderer's vertex array at once and keeps their
// place in the order with one renderer-owned command per run of them (see placeQuads).
// CustomCommand runs a function at its place in the order (script drawing, state
// changes); any batch pending is drawn first. GroupCommand opens a queue of its own
// (render textures): between pushGroup and popGroup commands go to that queue, which runs,
// sorted on its own, where the group command stands in its parent queue.
// Without a GL context every command is still sorted and custom commands still run;
// nothing is drawn and the counters stay at zero.
//
// Depth: every command carries a DepthState (all off by default, which is how 2D nodes
// draw). A 3D node sets it on its command, with setDepthState, and marks the command 3D
// with set3D: in a queue, 3D commands at global order 0 draw before the 2D ones of order
// 0, the opaque ones first, then the transparent ones from the farthest to the nearest
// (setTransparent, setDepthInView). Vertices keep their z through the model-view
// multiplication; the projection (for a camera: its projection times its view) maps it
// into the depth range.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cc {

namespace GL {
struct DrawState;
}
class Camera;
class Texture2D;
class GLProgram;
class GLProgramState;
class Renderer;

// The four corners of a textured rectangle.
struct V3F_C4B_T2F_Quad {
    V3F_C4B_T2F bl, tl, br, tr;
};

// Vertices and indices (triangle list) of one draw, owned by the node that queues it.
struct Triangles {
    const V3F_C4B_T2F* verts = nullptr;
    const unsigned short* indices = nullptr;
    unsigned int vertCount = 0;
    unsigned int indexCount = 0;
};

// The depth and face state a command draws with. Depth testing passes fragments at or
// nearer than the stored depth (less or equal); cullFace names the faces dropped (a GL
// face: GL_BACK 0x0405, GL_FRONT 0x0404) when `cull` is on.
struct DepthState {
    bool test = false;
    bool write = false;
    bool cull = false;
    unsigned int cullFace = 0x0405;
    bool operator==(const DepthState& o) const {
        return test == o.test && write == o.write && cull == o.cull && (!cull || cullFace == o.cullFace);
    }
    bool operator!=(const DepthState& o) const { return !(*this == o); }
    bool isDefault() const { return !test && !write && !cull; }
};

class RenderCommand {
public:
    enum class Type { CUSTOM, TRIANGLES, QUADS, GROUP, PLACED };
    virtual ~RenderCommand() = default;
    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    // An owner, when set, is retained from queueing until the queue has run.
    void setOwner(Ref* owner) { _owner = owner; }
    Ref* getOwner() const { return _owner; }

    // Depth test, depth write and face culling of this command (see the header comment).
    void setDepthState(const DepthState& state) { _depthState = state; }
    const DepthState& getDepthState() const { return _depthState; }
    void set3D(bool is3D) { _is3D = is3D; }
    bool is3D() const { return _is3D; }
    void setTransparent(bool transparent) { _transparent = transparent; }
    bool isTransparent() const { return _transparent; }
    // The distance in front of the camera (Camera::getDepthInView) that orders transparent
    // 3D commands.
    void setDepthInView(float depth) { _depthInView = depth; }
    float getDepthInView() const { return _depthInView; }

protected:
    explicit RenderCommand(Type type) : _type(type) {}
    Type _type;
    float _globalOrder = 0;
    Ref* _owner = nullptr;
    DepthState _depthState;
    bool _is3D = false, _transparent = false;
    float _depthInView = 0;
};

// Runs `func` at its place in the order.
class CustomCommand : public RenderCommand {
public:
    CustomCommand() : RenderCommand(Type::CUSTOM) {}
    void init(float globalZOrder) { _globalOrder = globalZOrder; }
    std::function<void()> func;
    // Whether `func` may test, write or clear the depth or stencil buffer of the frame it
    // draws into (so the frame is drawn where it has them; see Renderer::depthOrStencilQueued).
    // A command knows nothing of the code it runs, so it may unless its owner says otherwise.
    void setUsesDepthOrStencil(bool uses) { _usesDepthOrStencil = uses; }
    bool usesDepthOrStencil() const { return _usesDepthOrStencil; }

private:
    bool _usesDepthOrStencil = true;
};

// Textured triangles with their material (program state, texture, blend function).
class TrianglesCommand : public RenderCommand {
public:
    TrianglesCommand() : RenderCommand(Type::TRIANGLES) {}
    // A null state takes the shared state of "position_texture_color" (or "position_color"
    // when the texture is null).
    void init(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
              const Triangles& triangles, const Mat4& modelView);
    Texture2D* getTexture() const { return _texture; }
    GLProgramState* getProgramState() const { return _state; }
    const BlendFunc& getBlendFunc() const { return _blend; }
    const Triangles& getTriangles() const { return _triangles; }
    const Mat4& getModelView() const { return _modelView; }
    // Whether two commands can share a draw call.
    bool sameMaterial(const TrianglesCommand& other) const {
        return _state == other._state && _texture == other._texture && _blend == other._blend &&
               _depthState == other._depthState;
    }

protected:
    explicit TrianglesCommand(Type type) : RenderCommand(type) {}
    void setMaterial(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                     const Mat4& modelView) {
        _globalOrder = globalZOrder;
        _texture = texture;
        _state = state ? state : sharedState(texture);
        _blend = blend;
        _modelView = modelView;
    }
    // The shared state of the built-in program for a command given none (null without a context).
    static GLProgramState* sharedState(const Texture2D* texture);
    Texture2D* _texture = nullptr;
    GLProgramState* _state = nullptr;
    BlendFunc _blend;
    Triangles _triangles;
    Mat4 _modelView;
};

// Quads (each two triangles) with their material.
class QuadCommand : public TrianglesCommand {
public:
    QuadCommand() : TrianglesCommand(Type::QUADS) {}
    // Inline: every sprite of every frame sets its command again.
    void init(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
              const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView) {
        setMaterial(globalZOrder, texture, state, blend, modelView);
        _quads = quads;
        _quadCount = quads ? quadCount : 0;
        _triangles = Triangles();
    }
    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    size_t getQuadCount() const { return _quadCount; }

private:
    const V3F_C4B_T2F_Quad* _quads = nullptr;
    size_t _quadCount = 0;
};

// A queue of its own inside the queue it is added to (see Renderer::pushGroup).
class GroupCommand : public RenderCommand {
public:
    GroupCommand() : RenderCommand(Type::GROUP) {}
    // Takes a fresh queue of the renderer for its next render.
    void init(float globalZOrder, Renderer* renderer);
    int getRenderQueueID() const { return _queueId; }

private:
    int _queueId = -1;
};

// What the last rendered frame drew.
struct RenderStats {
    size_t drawCalls = 0;
    size_t vertices = 0;
    size_t commands = 0;
};

class Renderer {
public:
    Renderer();
    virtual ~Renderer();

    void addCommand(RenderCommand* command);
    // Quads placed by `modelView` into the vertex array now, drawn where a QuadCommand with
    // the same values queued now would be: they join the run of placed quads that is the last
    // command of the current queue when its global order and material are theirs, else start
    // one. Nothing of the caller is read later (the texture is retained until the queue has
    // run). False, with nothing done, while a render is under way, for a null state on a GL
    // context, or past the vertex limit: queue a command then.
    bool placeQuads(float globalZOrder, Texture2D* texture, GLProgramState* state, const BlendFunc& blend,
                    const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView);
    // Commands added between these go into the group's queue.
    void pushGroup(int renderQueueID);
    void popGroup();
    // A new queue for a group command of this frame.
    int createRenderQueue();

    // The projection the batches are drawn with (u_MVPMatrix); custom commands that change
    // it (render textures) set it back when they are done.
    void setProjection(const Mat4& projection) { _projection = projection; }
    const Mat4& getProjection() const { return _projection; }
    // The camera's view inside that projection (identity outside a camera's drawing), for the
    // values shaders bind by name (GLProgramState::setParameterAutoBinding).
    void setView(const Mat4& view) { _view = view; }
    const Mat4& getView() const { return _view; }
    // The camera drawing now: while a camera walks its scene and while its queue runs (none
    // outside a camera's drawing). The camera sets it and puts back the one it replaced;
    // the renderer only keeps it (the scene's Camera, known here by name only).
    const Camera* getDrawingCamera() const { return _drawingCamera; }
    // Returns the camera it replaces.
    const Camera* setDrawingCamera(const Camera* camera) {
        const Camera* replaced = _drawingCamera;
        _drawingCamera = camera;
        return replaced;
    }

    // Whether a command queued for the next render may use the depth or stencil buffer of
    // the frame: a batch command whose depth state tests or writes depth, or a custom command
    // that says it may (group contents count, as they are queued here too). Kept as commands
    // are added, so the answer costs nothing; the 2D depth test (setDepthTestFor2D) is the
    // caller's to add.
    bool depthOrStencilQueued() const { return _depthOrStencilQueued; }
    // Runs `start` once, at the beginning of the next render (before anything of it is drawn):
    // the director opens its frame there, so that a render asked for while the scene is
    // visited draws into the frame too.
    void setRenderStart(std::function<void()> start) { _renderStart = std::move(start); }

    // Sorts, batches and draws every queued command, then empties the queues.
    void render();
    // How many renders have begun: commands queued under one number run in the same render.
    unsigned long getRenderNumber() const { return _renderNumber; }
    // Whether render() is under way (a render asked for inside it does not run).
    bool isRendering() const { return _rendering; }
    // Draws the pending batch now (custom commands that make GL calls get this for free).
    void flush();
    size_t queuedCommands() const;

    // Counters of the last render(), and the running ones of the render under way.
    const RenderStats& getLastStats() const { return _last; }
    size_t getDrawnBatches() const { return _last.drawCalls; }
    size_t getDrawnVertices() const { return _last.vertices; }
    // Draw calls made outside the batches (custom commands) count here.
    void addDrawnBatches(size_t calls, size_t vertices) {
        _current.drawCalls += calls;
        _current.vertices += vertices;
    }

    // The director's switches: without alpha blending every batch overwrites what lies
    // below it; with the 2D depth test the commands of the default (2D) depth state test
    // and write depth as 3D ones do.
    void setAlphaBlending(bool on) { _alphaBlending = on; }
    bool isAlphaBlending() const { return _alphaBlending; }
    void setDepthTestFor2D(bool on) { _depthTestFor2D = on; }
    bool isDepthTestFor2D() const { return _depthTestFor2D; }

    // Called before the current context changes. While a context that goes away (`lost`) is
    // still current, vertices placed into its buffers are kept by every renderer in memory of
    // its own; when another context is made current instead, those of a mapping still open
    // (out of reach now) are dropped with one log line.
    static void beforeContextChange(bool lost);

    // How batches of quads become draw calls: as the driver asks (the default: on llvmpipe in
    // calls its draw module takes whole, cut around quads it would clip), as on every other
    // driver (`Whole`), or llvmpipe's calls with the arrays pointed at each call's first
    // vertex, as where GL has no base vertex (`PointedPieces`). The switch tests use to reach
    // each way on one driver; tile layers draw llvmpipe's calls under `Driver` only.
    enum class QuadDraws { Driver, Whole, PointedPieces };
    static void setQuadDraws(QuadDraws draws);
    static QuadDraws quadDraws();

    // The hard limits: a command larger than these is dropped with one log line.
    static constexpr size_t kMaxVertices = 1u << 20;
    static constexpr size_t kMaxIndices = 3u << 20;

private:
    struct Impl;
    void visitQueue(int queueId);
    // Sets the GL depth and face state (the 2D state when `state` is the default one).
    void applyDepthState(const DepthState& state);
    // The same state as parts of a draw's state value.
    void depthStateInto(const DepthState& state, GL::DrawState& out) const;
    void appendTriangles(const TrianglesCommand& command);
    // A run of placed quads into the batches (see placeQuads).
    void appendPlaced(const RenderCommand& run);
    // Makes the last batch one that vertices of this material join (opening one when the
    // open batch does not take them); returns the texture slot they sample.
    unsigned int joinBatch(Texture2D* texture, GLProgramState* state, const BlendFunc& blend, const DepthState& depth);
    // Counts the vertices just added to the last batch (the quad pattern's, or `triangles`'s)
    // and writes their indices when the arrays need them written.
    // `colours`: the AND of the added vertices' colours (all ones when each is opaque white).
    void appendIndices(unsigned int slot, size_t vertCount, size_t indexCount, const Triangles* triangles,
                       uint32_t colours);
    // Builds the program of batches over several textures once per context; false when the
    // context cannot have one (fewer than two texture units, or it did not build).
    bool prepareMultiTextureProgram();
    // Builds the program of batches whose textures are layers of one array texture, once per
    // context; false when the context has no array textures or it did not build.
    bool prepareArrayProgram();
    // Gives each batch over several textures of one kind its array texture, the slots made layers.
    void chooseArrayTextures();
    // Uses the program with the projection as its u_MVPMatrix (sent only when not there yet).
    void useProgram(GLProgram* program);
    void drawBatch(size_t index);
    // Points the vertex arrays (and texture slots) of the upload at its vertex `first` on.
    void pointAttribs(size_t first);
    // Lists each batch's quads that llvmpipe's draw module would clip (see QuadCalls.h).
    void findClippedQuads();
    std::vector<std::vector<RenderCommand*>> _queues;
    std::vector<int> _groupStack;
    std::vector<std::vector<RenderCommand*>> _passQueues;  // the queues of the render under way
    Mat4 _projection;
    Mat4 _view;
    const Camera* _drawingCamera = nullptr;
    RenderStats _last, _current;
    Impl* _impl;
    bool _rendering = false;
    unsigned long _renderNumber = 0;
    bool _alphaBlending = true, _depthTestFor2D = false;
    bool _depthOrStencilQueued = false;
    std::function<void()> _renderStart;
};

// Commands a node queues once per visit: a node visited again before the queue has run (once
// for each camera that draws the scene) takes a fresh set, so that the earlier visit's
// commands keep what they queued. The sets are used again once the renderer has rendered.
template <class Commands>
class PerVisitCommands {
public:
    Commands& next(const Renderer* renderer) {
        const unsigned long number = renderer ? renderer->getRenderNumber() : 0;
        if (number != _renderNumber) _used = 0;
        _renderNumber = number;
        // A node visited without end before a render shares its last set (as every visit did once).
        if (_used >= kMaxSets && !_sets.empty()) return *_sets.back();
        if (_used == _sets.size()) _sets.emplace_back(new Commands());
        return *_sets[_used++];
    }
    // The set of the latest visit (null before the first).
    Commands* latest() { return _used ? _sets[_used - 1].get() : (_sets.empty() ? nullptr : _sets[0].get()); }

private:
    static constexpr size_t kMaxSets = 64;
    std::vector<std::unique_ptr<Commands>> _sets;
    size_t _used = 0;
    unsigned long _renderNumber = ~0ul;
};

} // namespace cc
