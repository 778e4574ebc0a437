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
constexpr std::size_t kMaxObjFaceCorners = 256;        // corners of one .obj face
constexpr std::size_t kMaxObjFaces = 4u << 20;         // faces of one .obj file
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

MeshVertexAttrib floatAttribute(int size, int attrib);
std::string folderOf(const std::string& path);
// The whole file, when it is a regular file of at most `limit` bytes; false otherwise.
bool readWholeFile(const std::string& path, std::size_t limit, std::string* out);

std::shared_ptr<const ModelData> readObj(const std::string& fullPath, const std::string& asked);
std::shared_ptr<const ModelData> readGltf(const std::string& fullPath, const std::string& asked);
// The glTF reader on bytes already in memory (the fuzz target's entry); `fullPath` only
// places the files the model names.
std::shared_ptr<const ModelData> readGltfBytes(const std::string& bytes, const std::string& fullPath,
                                               const std::string& asked);

} // namespace model_files
} // namespace cc
