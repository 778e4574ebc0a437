// Sprite3D: the node that shows a 3d model with its meshes, skeleton and attachment nodes.
#pragma once
#include "engine/scene/Node.h"
#include "engine/three_d/AttachNode.h"
#include "engine/three_d/Bundle3D.h"
#include "engine/three_d/Mesh.h"
#include "engine/three_d/Skeleton3D.h"
#include <functional>
#include <map>
#include <string>

namespace cc {

// A node that shows a 3d model: its meshes, skeleton and attachment nodes.
class Sprite3D : public Node {
public:
    using AsyncCallback = std::function<void(Sprite3D*, void*)>;

    static Sprite3D* create();
    // Null, with a log line, when the model does not load.
    static Sprite3D* create(const std::string& modelPath);
    static Sprite3D* create(const std::string& modelPath, const std::string& texturePath);
    // Reads the model on the task pool's IO thread and calls back on the main thread
    // with the sprite (null when it does not load).
    static void createAsync(const std::string& modelPath, const AsyncCallback& callback, void* userParam);
    static void createAsync(const std::string& modelPath, const std::string& texturePath,
                            const AsyncCallback& callback, void* userParam);

    Sprite3D();
    ~Sprite3D() override;
    bool init() override;
    bool initWithFile(const std::string& path);
    // Builds the meshes of a model already read.
    void buildFrom(const std::shared_ptr<const ModelData>& model);

    void setTexture(Texture2D* texture);
    void setTexture(const std::string& path);
    void setMaterial(Material* material);
    // meshIndex -1: every mesh; an index outside the meshes is ignored.
    void setMaterial(Material* material, int meshIndex);
    Material* getMaterial(int meshIndex) const;
    // A built-in material for each mesh, by whether it has a texture (lit when asked).
    void genMaterial(bool useLight = false);

    Mesh* getMesh() const { return _meshes.empty() ? nullptr : _meshes.at(0); }
    Mesh* getMeshByIndex(int index) const;
    Mesh* getMeshByName(const std::string& name) const;
    ssize_t getMeshCount() const { return static_cast<ssize_t>(_meshes.size()); }
    const Vector<Mesh*>& getMeshes() const { return _meshes; }
    Skeleton3D* getSkeleton() const { return _skeleton; }
    // Adds a mesh built by the caller (a skinned one, say).
    void addMesh(Mesh* mesh);

    void draw(Renderer* renderer, const Mat4& transform) override;

    // The node of that bone (made once, as a child of the sprite); null without such a bone.
    // It follows the bone as the sprite is drawn and as its clips step.
    AttachNode* getAttachNode(const std::string& boneName);
    void updateAttachNodes();
    void removeAttachNode(const std::string& boneName);
    void removeAllAttachNode();

    // The box of the visible meshes in world space, skinned meshes as their bones pose them
    // now (empty for no mesh).
    const AABB& getAABB() const;

    void setBlendFunc(const BlendFunc& blend);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setCullFaceEnabled(bool enabled) { _cullFaceEnabled = enabled; }
    bool isCullFaceEnabled() const { return _cullFaceEnabled; }
    void setCullFace(unsigned int side) { _cullFace = side; }
    unsigned int getCullFace() const { return _cullFace; }
    unsigned int getLightMask() const { return _lightMask; }
    void setLightMask(unsigned int mask) { _lightMask = mask; }
    bool isForceDepthWrite() const { return _forceDepthWrite; }
    void setForceDepthWrite(bool value) { _forceDepthWrite = value; }
    void setForce2DQueue(bool force);
    const std::string& getModelPath() const { return _modelPath; }

private:
    std::string _modelPath;
    Vector<Mesh*> _meshes;
    Skeleton3D* _skeleton = nullptr;
    std::map<std::string, AttachNode*> _attachments;  // retained
    BlendFunc _blendFunc;
    mutable AABB _aabb;
    bool _cullFaceEnabled = true;
    unsigned int _cullFace = 0x0405;  // back
    unsigned int _lightMask = 0xFFFF;
    bool _forceDepthWrite = false;
};

} // namespace cc
