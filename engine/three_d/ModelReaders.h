// The model file readers behind Bundle3D (Wavefront .obj, glTF 2.0) and the limits they keep.
#pragma once
#include "engine/three_d/Bundle3D.h"

#include <cstddef>
#include <memory>
#include <string>

namespace cc {
namespace model_files {

// Limits on what one model file may ask for; a file past any of them is refused whole.
constexpr std::size_t kMaxFileBytes = 256u << 20;      // a model file or one of its buffers
constexpr std::size_t kMaxMaterialFileBytes = 16u << 20;  // the .mtl files of one .obj together
constexpr std::size_t kMaxObjFaceCorners = 256;        // corners of one .obj face
constexpr std::size_t kMaxObjFaces = 4u << 20;         // faces of one .obj file
// Material definitions (newmtl) in all the material files of one .obj, the distinct materials
// among them (by the values a part is drawn with: diffuse colour, opacity, texture name), and
// the parts of the model (one per object and distinct material). A model past any is refused:
// folding the rest into one part would draw faces in another material's colours.
constexpr std::size_t kMaxObjMaterialNames = 1u << 18;
constexpr std::size_t kMaxObjMaterials = 4096;
constexpr std::size_t kMaxObjParts = 4096;
constexpr std::size_t kMaxVertices = 2u << 20;         // vertices of a whole model, once drawn
constexpr std::size_t kMaxIndices = 12u << 20;         // triangle corners of a whole model
constexpr std::size_t kMaxNodes = 4096;                // glTF nodes (each a bone of the sprite)
constexpr std::size_t kMaxPrimitives = 4096;           // glTF mesh parts drawn, all nodes together
constexpr std::size_t kMaxJoints = 1024;               // joints of one glTF skin
constexpr std::size_t kMaxAnimationKeys = 4u << 20;    // key frames of all of a file's clips
constexpr std::size_t kMaxDataUriBytes = 64u << 20;    // one "data:" URI, as written in the file
// Values read from a glTF file's accessors, every read counted (an accessor of zeros or a
// part drawn by several nodes costs its values each time, with or without bytes behind them).
constexpr std::size_t kMaxAccessorValues = 64u << 20;

// Model data held by the process together (every model read and not yet freed, whoever holds
// it): its meshes' vertices, indices and bone lists, its embedded images and its clips' keys,
// counted from the counts the file declares (an accessor without data costs what it expands
// to). A model that would pass it is refused with one log line.
constexpr std::size_t kMaxModelBytes = 256u << 20;
std::size_t modelBytesHeld();
// The budget in force (kMaxModelBytes unless set otherwise, e.g. by a game that knows its memory).
std::size_t modelBytesBudget();
void setModelBytesBudget(std::size_t bytes);

// What one model being read has taken of the budget: given back when the reader fails, held
// by the model it makes until the model is freed.
class ModelCharge {
public:
    ModelCharge() = default;
    ~ModelCharge();
    ModelCharge(const ModelCharge&) = delete;
    ModelCharge& operator=(const ModelCharge&) = delete;
    // Takes `bytes` more of the budget; false (and why) when it has no room for them.
    bool add(std::size_t bytes, std::string* why);
    // Whether `bytes` more would fit now, for what the reader makes and frees as it goes.
    bool fits(std::size_t bytes, std::string* why) const;
    // The model, holding the charge until it is freed.
    std::shared_ptr<const ModelData> hold(std::unique_ptr<ModelData> model);

private:
    std::size_t _bytes = 0;
};

MeshVertexAttrib floatAttribute(int size, int attrib);
std::string folderOf(const std::string& path);
// The whole file, when it is a regular file of at most `limit` bytes (cc::readRegularFile);
// false otherwise, and why.
bool readWholeFile(const std::string& path, std::size_t limit, std::string* out, std::string* why = nullptr);

std::shared_ptr<const ModelData> readObj(const std::string& fullPath, const std::string& asked);
std::shared_ptr<const ModelData> readGltf(const std::string& fullPath, const std::string& asked);
// The glTF reader on bytes already in memory (the fuzz target's entry); `fullPath` only
// places the files the model names.
std::shared_ptr<const ModelData> readGltfBytes(const std::string& bytes, const std::string& fullPath,
                                               const std::string& asked);

} // namespace model_files
} // namespace cc
