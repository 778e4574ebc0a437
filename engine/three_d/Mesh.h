// A mesh: one drawable part of a model, and the lights it is drawn with.
#pragma once
#include "engine/base/Geometry3D.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Material.h"
#include "engine/render/MeshCommand.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/three_d/Bundle3D.h"
#include <string>
#include <vector>

namespace cc {

class Camera;
class MeshSkin;
class Scene;

// Index data comes from the engine's own model formats only; it is named here so that
// meshes can hold it.
class MeshIndexData : public Ref {};

// One drawable part of a model: its vertices, a material or texture, and a box.
class Mesh : public Ref {
public:
    // A mesh of its own copy of the data.
    static Mesh* create(const MeshData& data);
    // A mesh drawing data it shares (a model's, with every sprite made from the model).
    static Mesh* create(std::shared_ptr<const MeshData> data);
    Mesh() = default;
    ~Mesh() override;

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    ssize_t getMeshVertexAttribCount() const { return static_cast<ssize_t>(_data->attributes.size()); }
    // An index outside the attributes gives an empty record.
    const MeshVertexAttrib& getMeshVertexAttribute(int index);
    int getVertexSizeInBytes() const;
    ssize_t getVertexCount() const;
    ssize_t getIndexCount() const { return static_cast<ssize_t>(_data->indices.size()); }
    const MeshData& getData() const { return *_data; }

    void setTexture(Texture2D* texture);
    void setTexture(const std::string& path);
    Texture2D* getTexture() const { return _texture; }
    // A material whose current technique has passes (one read from a material file, say)
    // draws the mesh once per pass with the pass's program and render state (MeshCommand);
    // the built-in materials (no passes) leave the built-in programs drawing.
    void setMaterial(Material* material);
    Material* getMaterial() const { return _material; }
    void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return _programState; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    bool isVisible() const { return _visible; }
    void setVisible(bool visible) { _visible = visible; }
    void setForce2DQueue(bool force) { _force2DQueue = force; }
    bool getForce2DQueue() const { return _force2DQueue; }
    // A null index data is refused with a log line; skins may be removed with null.
    void setMeshIndexData(MeshIndexData* data);
    MeshIndexData* getMeshIndexData() const { return _indexData; }
    void setSkin(MeshSkin* skin);
    MeshSkin* getSkin() const { return _skin; }

    // The box of the mesh's positions in model space, as read.
    void calculateAABB();
    const AABB& getAABB() const { return _aabb; }
    // The box of the positions as the skin's bones pose them now (getAABB without a skin).
    AABB getPosedAABB() const;
    // Queues the mesh with the lights that the mask lets through, of those the renderer's
    // drawing camera sees (the running scene's outside a camera's drawing); a null renderer
    // is refused with a log line.
    void draw(Renderer* renderer, float globalZ, const Mat4& transform, unsigned int lightMask,
              const Vec4& color, bool forceDepthWrite);
    // Queues the mesh with the lights given, for `camera` (none outside a camera's drawing),
    // in a command of this visit's own; `color` is the node's (times the material's).
    void queue(Renderer* renderer, const Camera* camera, float globalZ, const Mat4& transform, const Color4F& color,
               const DepthState& depth, std::vector<MeshLight> lights);
    int getDrawCount() const { return _draws; }

    // The vertices as drawn last: skinned by the bones when the mesh has a skin and bone data.
    const std::vector<float>& getDrawnVertices() const { return _skinned.empty() ? _data->vertices : _skinned; }

private:
    std::string _name;
    std::shared_ptr<const MeshData> _data = std::make_shared<const MeshData>();
    MeshVertexAttrib _noAttribute;
    Texture2D* _texture = nullptr;
    Material* _material = nullptr;
    GLProgramState* _programState = nullptr;
    MeshIndexData* _indexData = nullptr;
    MeshSkin* _skin = nullptr;
    BlendFunc _blendFunc;
    AABB _aabb;
    bool _visible = true;
    bool _force2DQueue = false;
    bool _translucentColours = false;  // a vertex colour's alpha is below 1
    int _draws = 0;
    // A command per visit: each camera drawing the mesh in a frame queues its own.
    PerVisitCommands<MeshCommand> _commands;
    std::vector<float> _skinned;
    void skinVertices();
    // The vertices a skin places (0 without a skin or a bone list for every vertex).
    size_t skinnedVertexCount() const;
    // Vertex `v` placed by the palette: its position, and its normal at `normal` when >= 0.
    void skinVertex(const std::vector<Mat4>& palette, size_t v, float* out, int normal) const;
    // The texture of a mesh read from a file, sampled as the file asks (null without one).
    static Texture2D* textureOf(const MeshData& data);
};

// The lights that shine on a node with this light mask (enabled, their flag in the mask)
// among those `camera` sees (the scene's outside a camera's drawing), in world space,
// colours times intensity.
std::vector<MeshLight> collectLights(const Camera* camera, const Scene* scene, unsigned int lightMask);

} // namespace cc
