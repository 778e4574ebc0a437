// The model file reader Bundle3D and the records it reads: meshes, the node tree, materials.
#pragma once
#include "engine/base/Types.h"
#include "engine/render/GLProgram.h"
#include "engine/render/Texture2D.h"
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cc {

struct Animation3DData;

// Triangles of one mesh as read from a model file: interleaved vertices (position, then
// normal, texture coordinate and colour when the file has them) and indices. A vertex
// colour (RGBA, each 0 to 1) multiplies the diffuse colour and texture.
struct MeshData {
    // The attribute numbers of MeshVertexAttrib::vertexAttrib.
    enum { ATTRIB_POSITION = 0, ATTRIB_COLOR = 1, ATTRIB_TEX_COORD = 2, ATTRIB_NORMAL = 3 };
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

} // namespace cc
