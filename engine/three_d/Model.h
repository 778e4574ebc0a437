// 3d models: meshes, skeletons, attachment nodes, materials, the model node
// Sprite3D, its cache and the model file reader Bundle3D.
#pragma once
#include "engine/scene/Cameras.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/base/Geometry3D.h"
#include "engine/scene/Node.h"
#include "engine/render/Renderer.h"
#include "engine/render/MeshCommand.h"
#include "engine/render/Material.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Vector.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

class Renderer;
class Sprite3D;

// Triangles of one mesh as read from a model file: interleaved vertices
// (position, then normal and texture coordinate when the file has them) and indices.
struct MeshData {
    // The attribute numbers of MeshVertexAttrib::vertexAttrib.
    enum { ATTRIB_POSITION = 0, ATTRIB_TEX_COORD = 2, ATTRIB_NORMAL = 3 };
    std::string name;
    std::vector<float> vertices;
    std::vector<MeshVertexAttrib> attributes;
    std::vector<unsigned int> indices;
    std::string texturePath;  // the material's diffuse map, resolved against the model's folder
    std::string materialName;
    // The material's diffuse colour and opacity (white and opaque without a material).
    Vec3 diffuseColor{1, 1, 1};
    float opacity = 1;
    // Skinned meshes: four bone indices (into the mesh's skin) and four weights a vertex.
    std::vector<unsigned short> boneIndices;
    std::vector<float> boneWeights;
    // Meshes of a model with a node tree: the bones (by name) the indices above count in,
    // each with its inverse bind pose; the sprite makes the MeshSkin from them.
    std::vector<std::string> skinBones;
    std::vector<Mat4> inverseBindPoses;
    // An image file held inside the model (used when texturePath is empty), and the key
    // its texture is cached under.
    std::shared_ptr<const std::string> textureBytes;
    std::string textureKey;
    // How the texture is sampled (GL wrap modes and filters); all 0: the engine's default
    // (clamped to the edge, linear). A texture sampled otherwise is cached apart from the
    // one sprites share, under its key with the sampling appended.
    TexParams textureSampling;
    // How the texture's and material's alpha count: as given (blended), ignored (OPAQUE),
    // or as a cut-out below alphaCutoff (MASK).
    enum AlphaMode { ALPHA_BLEND = 0, ALPHA_OPAQUE = 1, ALPHA_MASK = 2 };
    int alphaMode = ALPHA_BLEND;
    float alphaCutoff = 0.5f;
    int vertexFloats() const;
};

struct Animation3DData;

// A node of a model's tree: it becomes a bone (of this name) of the sprite's skeleton.
struct ModelNode {
    std::string name;  // unique within the model
    int parent = -1;   // index of the parent node, -1 for a root
    Vec3 translation;
    Quaternion rotation;
    Vec3 scale{1, 1, 1};
};

// Everything one model file holds, shared by the sprites made from it.
struct ModelData {
    std::vector<MeshData> meshes;
    std::vector<ModelNode> nodes;
    // The file's clips by name, in the file's order.
    std::vector<std::pair<std::string, std::shared_ptr<const Animation3DData>>> animations;
};

// What a model file says of its materials, node tree, skins and clips, for callers
// that take a model apart. Wavefront files have materials and meshes only.
struct MaterialDatas {
    struct Entry {
        std::string name, texturePath;
    };
    std::vector<Entry> materials;
};
struct NodeDatas {
    std::vector<std::string> meshNames;
};
struct SkinData {
    std::vector<std::string> boneNames;
};

// Index data and skins come from the engine's own model formats only; they are
// named here so that meshes can hold them.
class MeshIndexData : public Ref {};
class Bone3D;
class Skeleton3D;

// The bones a skinned mesh follows, each with the inverse of its pose when the mesh was
// bound to it; a vertex's place is the weighted sum of (bone pose * inverse bind) * vertex.
class MeshSkin : public Ref {
public:
    // Null, with a log line, when a name is not a bone of the skeleton or the counts differ.
    static MeshSkin* create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                            const std::vector<Mat4>& inverseBindPoses);
    ssize_t getBoneCount() const { return static_cast<ssize_t>(_bones.size()); }
    // One matrix a bone: its pose in the skeleton's space times its inverse bind pose.
    void computePalette(std::vector<Mat4>* palette) const;

private:
    Vector<Bone3D*> _bones;
    std::vector<Mat4> _inverseBindPoses;
};

// A joint of a skeleton: a local pose (translation, rotation, scale) under its parent.
class Bone3D : public Ref {
public:
    static Bone3D* create(const std::string& name);
    const std::string& getName() const { return _name; }
    Bone3D* getParentBone() const { return _parent; }
    const Vector<Bone3D*>& getChildBones() const { return _children; }
    // Adds a child (retained); a bone that already has a parent, or one of this bone's
    // ancestors, is refused with a log line.
    bool addChildBone(Bone3D* child);
    void setLocalPose(const Vec3& translation, const Quaternion& rotation, const Vec3& scale);
    const Vec3& getTranslation() const { return _translation; }
    const Quaternion& getRotation() const { return _rotation; }
    const Vec3& getScale() const { return _scale; }
    // The pose in the skeleton's space, as updateBoneMatrix last computed it.
    const Mat4& getWorldMat() const { return _world; }
    void updateWorldMat();

private:
    std::string _name;
    Bone3D* _parent = nullptr;  // not retained: the parent holds its children
    Vector<Bone3D*> _children;
    Vec3 _translation, _scale{1, 1, 1};
    Quaternion _rotation;
    Mat4 _world;
};

class Skeleton3D : public Ref {
public:
    static Skeleton3D* create();
    ~Skeleton3D() override;
    void removeAllBones();
    // Adds a bone (retained) with its children; a bone without a parent becomes a
    // root. Null and bones already in the skeleton are ignored.
    void addBone(Bone3D* bone);
    // The first bone added under that name.
    Bone3D* getBoneByName(const std::string& name) const;
    Bone3D* getBoneByIndex(unsigned int index) const;
    Bone3D* getRootBone(int index) const;
    ssize_t getRootCount() const { return static_cast<ssize_t>(_roots.size()); }
    ssize_t getBoneCount() const { return static_cast<ssize_t>(_bones.size()); }
    // -1 for a bone the skeleton does not hold.
    int getBoneIndex(Bone3D* bone) const;
    void updateBoneMatrix();

private:
    Vector<Bone3D*> _bones;
    Vector<Bone3D*> _roots;
    std::unordered_map<std::string, Bone3D*> _byName;
};

// A node that follows one bone of its sprite's skeleton.
class AttachNode : public Node {
public:
    // Null, with a log line, for a null bone.
    static AttachNode* create(Bone3D* attachBone);
    ~AttachNode() override;
    Bone3D* getAttachBone() const { return _bone; }
    // The bone's pose in the sprite's space.
    Mat4 getBoneTransform() const;
    // Takes the bone's current pose as this node's place under the sprite (its own
    // position, rotation and scale apply within the bone's space).
    void followBone();

private:
    Bone3D* _bone = nullptr;
};

// One drawable part of a model: its vertices, a material or texture, and a box.
class Mesh : public Ref {
public:
    static Mesh* create(const MeshData& data);
    Mesh() = default;
    ~Mesh() override;

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    ssize_t getMeshVertexAttribCount() const { return static_cast<ssize_t>(_data.attributes.size()); }
    // An index outside the attributes gives an empty record.
    const MeshVertexAttrib& getMeshVertexAttribute(int index);
    int getVertexSizeInBytes() const;
    ssize_t getVertexCount() const;
    ssize_t getIndexCount() const { return static_cast<ssize_t>(_data.indices.size()); }
    const MeshData& getData() const { return _data; }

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
    // Queues the mesh with the lights of the running scene that the mask lets through;
    // a null renderer is refused with a log line.
    void draw(Renderer* renderer, float globalZ, const Mat4& transform, unsigned int lightMask,
              const Vec4& color, bool forceDepthWrite);
    // Queues the mesh with the lights given; `color` is the node's (times the material's).
    void queue(Renderer* renderer, float globalZ, const Mat4& transform, const Color4F& color,
               const DepthState& depth, std::vector<MeshLight> lights);
    int getDrawCount() const { return _draws; }
    const MeshCommand& getCommand() const { return _command; }
    // The vertices as drawn last: skinned by the bones when the mesh has a skin and bone data.
    const std::vector<float>& getDrawnVertices() const { return _skinned.empty() ? _data.vertices : _skinned; }

private:
    std::string _name;
    MeshData _data;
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
    int _draws = 0;
    MeshCommand _command;
    std::vector<float> _skinned;
    void skinVertices();
    // The vertices a skin places (0 without a skin or a bone list for every vertex).
    size_t skinnedVertexCount() const;
    // Vertex `v` placed by the palette: its position, and its normal at `normal` when >= 0.
    void skinVertex(const std::vector<Mat4>& palette, size_t v, float* out, int normal) const;
    // The texture of a mesh read from a file, sampled as the file asks (null without one).
    static Texture2D* textureOf(const MeshData& data);
};

// A material for meshes, of one of the built-in kinds or read from a material file.
class Sprite3DMaterial : public Material {
public:
    enum class MaterialType { UNLIT, UNLIT_NOTEX, VERTEX_LIT, DIFFUSE, DIFFUSE_NOTEX, BUMPED_DIFFUSE, CUSTOM };

    // Makes the built-in materials (skinned and plain) once.
    static void createBuiltInMaterial();
    static void releaseBuiltInMaterial();
    // A copy of the built-in material of that kind; null for CUSTOM or an unknown kind.
    static Sprite3DMaterial* createBuiltInMaterial(MaterialType type, bool skinned);
    // A copy of the file's material; files read once stay cached until releaseCachedMaterial.
    static Sprite3DMaterial* createWithFilename(const std::string& path);
    static Sprite3DMaterial* createWithGLStateProgram(GLProgramState* programState);
    static void releaseCachedMaterial();

    MaterialType getMaterialType() const { return _type; }
    Material* clone() const override;

private:
    Sprite3DMaterial() = default;
    MaterialType _type = MaterialType::CUSTOM;
};

// Reads model files. Wavefront .obj (with its .mtl) and glTF 2.0 (.gltf, .glb) are read; the engine's own
// binary and text formats (.c3b, .c3t) are not described to this engine: reading
// them fails with a log line naming the file.
class Bundle3D {
public:
    // A bundle destroyBundle may end; bundles made with `new` belong to their owner.
    static Bundle3D* createBundle();
    // Ends a bundle made by createBundle; any other pointer is refused with a log line
    // (its owner frees it), so no bundle is freed twice.
    static void destroyBundle(Bundle3D* bundle);
    // The corners of every triangle of the model, three points a triangle; empty when
    // the file does not load.
    static std::vector<Vec3> getTrianglesList(const std::string& path);

    Bundle3D() = default;
    virtual ~Bundle3D() = default;
    virtual bool load(const std::string& path);
    virtual void clear();
    // The parts of the loaded model; false (with a log line) without a model, or for
    // skins and clips, which Wavefront files do not hold.
    bool loadMaterials(MaterialDatas* materials);
    bool loadNodes(NodeDatas* nodes);
    bool loadSkinData(const std::string& id, SkinData* skin);
    bool loadAnimationData(const std::string& id, Animation3DData* animation);
    const std::string& getPath() const { return _path; }
    const std::shared_ptr<const ModelData>& getModel() const { return _model; }

    // Reads a model file by its extension; null, with a log line, when it cannot.
    static std::shared_ptr<const ModelData> readModel(const std::string& path);
    // The two halves of readModel: the file's full path by the search paths (false, with
    // a log line, for a missing file or a format this engine does not read), and the
    // reading of that file, which touches nothing shared (the asynchronous load runs it
    // on a worker thread).
    static bool locateModel(const std::string& path, std::string* fullPath);
    static std::shared_ptr<const ModelData> readModelAt(const std::string& fullPath, const std::string& name);

private:
    std::string _path;
    std::shared_ptr<const ModelData> _model;
};

// Models read once per path, shared by the sprites made from them.
class Sprite3DCache {
public:
    static Sprite3DCache* getInstance();
    // Empties the shared cache; the object stays, since scripts hold it as a plain value.
    static void destroyInstance();
    Sprite3DCache() = default;
    std::shared_ptr<const ModelData> getModel(const std::string& key) const;
    void addModel(const std::string& key, std::shared_ptr<const ModelData> model);
    void removeSprite3DData(const std::string& key);
    void removeAllSprite3DData();
    std::size_t size() const { return _models.size(); }

private:
    std::map<std::string, std::shared_ptr<const ModelData>> _models;
};

// The lights that shine on a node with this light mask (enabled, their flag in the mask)
// among those the visiting camera sees (the scene's outside a camera's drawing), in world
// space, colours times intensity.
std::vector<MeshLight> collectLights(const Scene* scene, unsigned int lightMask);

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
    void buildFrom(const ModelData& model);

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
