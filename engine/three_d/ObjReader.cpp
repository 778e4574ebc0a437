// Wavefront .obj models (with their .mtl files): one mesh part per object and distinct
// material, texture rows counted from the image's bottom, normals made when the file has none.
#include "engine/three_d/ModelReaders.h"
#include "engine/base/Geometry3D.h"

#include "engine/base/Log.h"
#include "engine/base/MatrixMath.h"
#include "engine/files/FileUtils.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <sys/stat.h>

namespace cc {
namespace model_files {

MeshVertexAttrib floatAttribute(int size, int attrib) {
    MeshVertexAttrib a;
    a.size = size;
    a.type = 0x1406;  // GL_FLOAT
    a.vertexAttrib = attrib;
    a.attribSizeBytes = size * static_cast<int>(sizeof(float));
    return a;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool readWholeFile(const std::string& path, std::size_t limit, std::string* out, std::string* why) {
    return readRegularFile(path, limit, *out, why);
}

namespace {

// A material value as drawn: clamped to 0..1, white where the file gives no number.
float drawnUnit(tinyobj::real_t v) { return std::isfinite(v) ? std::max(0.0f, std::min(1.0f, static_cast<float>(v))) : 1.0f; }

// What a part is drawn with, as one comparable string: materials with equal values draw alike.
std::string drawnValues(const tinyobj::material_t& material) {
    const float values[4] = {drawnUnit(material.diffuse[0]), drawnUnit(material.diffuse[1]),
                             drawnUnit(material.diffuse[2]), drawnUnit(material.dissolve)};
    return std::string(reinterpret_cast<const char*>(values), sizeof values) + material.diffuse_texname;
}

bool lineBreak(char c) { return c == '\n' || c == '\r'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The start of the line after the one `at` is on (or the text's end).
std::size_t nextLine(const std::string& text, std::size_t at) {
    while (at < text.size() && !lineBreak(text[at])) ++at;
    while (at < text.size() && lineBreak(text[at])) ++at;
    return at;
}

// Where the first line from `at` (a line's start) that defines a material begins, or the
// text's end. A definition is "newmtl", a space or tab and a name, on one line.
std::size_t nextDefinition(const std::string& text, std::size_t at) {
    const std::size_t n = text.size();
    for (; at < n; at = nextLine(text, at)) {
        std::size_t word = at;
        while (word < n && blank(text[word])) ++word;
        if (text.compare(word, 6, "newmtl") != 0 || word + 6 >= n || !blank(text[word + 6])) continue;
        std::size_t name = word + 6;
        while (name < n && blank(text[name])) ++name;
        if (name < n && !lineBreak(text[name])) return at;
    }
    return n;
}

// The materials of one model's material files, one entry per distinct set of drawn values:
// the name of a material whose values an earlier one has points at the earlier one, so faces
// in either end up in one part. Each definition is parsed by itself, so what the reader holds
// grows with the distinct materials, not with the definitions.
class DistinctMaterials {
public:
    bool read(const std::string& text, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* names,
              std::string* warn) {
        std::size_t definitions = 0;
        for (std::size_t at = nextDefinition(text, 0); at < text.size(); at = nextDefinition(text, nextLine(text, at)))
            ++definitions;
        if (definitions > kMaxObjMaterialNames - std::min(_definitions, kMaxObjMaterialNames)) {
            _refusal = "its material files define more than " + std::to_string(kMaxObjMaterialNames) + " materials";
            return false;
        }
        _definitions += definitions;
        // A file without definitions is one unnamed material, as the parser makes it; lines
        // before the first definition belong to no material.
        if (definitions == 0) return parse(text, materials, names, warn);
        for (std::size_t begin = nextDefinition(text, 0); begin < text.size();) {
            const std::size_t end = nextDefinition(text, nextLine(text, begin));
            if (!parse(text.substr(begin, end - begin), materials, names, warn)) return false;
            begin = end;
        }
        return true;
    }
    // Why the model's materials are refused; empty while they are not.
    const std::string& refusal() const { return _refusal; }

private:
    // One definition (or a file of none).
    bool parse(const std::string& definition, std::vector<tinyobj::material_t>* materials,
               std::map<std::string, int>* names, std::string* warn) {
        std::istringstream in(definition);
        std::vector<tinyobj::material_t> one;
        std::map<std::string, int> oneName;
        std::string parsedWarn, parsedError;
        tinyobj::LoadMtl(&oneName, &one, &in, &parsedWarn, &parsedError);
        if (warn) *warn += parsedWarn;
        return one.empty() || add(std::move(one.front()), materials, names);
    }

    bool add(tinyobj::material_t material, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* names) {
        std::string name = material.name;
        std::string values = drawnValues(material);
        auto found = _byValues.find(values);
        if (found == _byValues.end()) {
            if (_byValues.size() >= kMaxObjMaterials) {
                _refusal = "its material files define more than " + std::to_string(kMaxObjMaterials) +
                           " distinct materials (diffuse colour, opacity and texture)";
                return false;
            }
            found = _byValues.emplace(std::move(values), static_cast<int>(materials->size())).first;
            materials->push_back(std::move(material));
        }
        names->emplace(std::move(name), found->second);  // a repeated name keeps its first material
        return true;
    }

    std::unordered_map<std::string, int> _byValues;
    std::size_t _definitions = 0;
    std::string _refusal;
};

// Reads the material files an .obj names, but only those inside the resource folders (a name
// that leads elsewhere is refused before the file is opened), by the engine's rule for files
// (a FIFO or a device is never waited on) and from memory: tinyobj never opens a file itself. Each file's definitions go through
// DistinctMaterials.
// The material files of one model hold kMaxMaterialFileBytes together, and a file named again
// (under another name) is not read twice, so an .obj of many `mtllib` lines costs no more.
class ContainedMaterialReader : public tinyobj::MaterialReader {
public:
    explicit ContainedMaterialReader(std::string objPath) : _objPath(std::move(objPath)) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn, std::string* /*err*/) override {
        std::string refusal;
        const std::string path = FileUtils::getInstance()->resolveReferencedPath(
            _objPath, name, FileUtils::ReferenceLookup::BesideOnly, &refusal);
        if (!refusal.empty()) {
            log("Bundle3D: the material file \"%s\" of \"%s\" %s; it is not read", name.c_str(), _objPath.c_str(),
                refusal.c_str());
            if (warn) *warn += "material file outside the resource folders: " + name + "\n";
            return false;
        }
        if (path.empty()) {
            log("Bundle3D: the material file \"%s\" of \"%s\" is not there as a regular file; it is not read",
                name.c_str(), _objPath.c_str());
            if (warn) *warn += "material file not found: " + name + "\n";
            return false;
        }
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && !_read.emplace(info.st_dev, info.st_ino).second) return true;
        std::string text, why;
        if (!readRegularFile(path, kMaxMaterialFileBytes - _bytes, text, &why)) {
            log("Bundle3D: the material file \"%s\" of \"%s\" is not read: %s%s", name.c_str(), _objPath.c_str(),
                why.c_str(), _bytes ? " (with the material files read before it)" : "");
            if (warn) *warn += "material file not read: " + name + "\n";
            return false;
        }
        _bytes += text.size();
        return _materials.read(text, materials, names, warn);
    }
    const std::string& refusal() const { return _materials.refusal(); }

private:
    std::string _objPath;
    DistinctMaterials _materials;
    std::set<std::pair<dev_t, ino_t>> _read;  // the material files read (or refused)
    std::size_t _bytes = 0;          // their bytes together
};

// Counts the faces, the corners of the largest face and the triangle corners they make,
// without parsing anything else, so that a file whose triangulation would take too long or
// make too much is refused before it starts.
void countFaces(const std::string& text, std::size_t* faces, std::size_t* largest, std::size_t* triangleCorners) {
    *faces = 0;
    *largest = 0;
    *triangleCorners = 0;
    std::size_t at = 0;
    const std::size_t n = text.size();
    while (at < n) {
        while (at < n && (text[at] == ' ' || text[at] == '\t')) ++at;
        const bool face = at + 1 < n && text[at] == 'f' && (text[at + 1] == ' ' || text[at + 1] == '\t');
        std::size_t corners = 0;
        if (face) {
            ++at;
            bool inToken = false;
            while (at < n && text[at] != '\n' && text[at] != '\r' && text[at] != '#') {
                const bool space = text[at] == ' ' || text[at] == '\t';
                if (!space && !inToken) ++corners;
                inToken = !space;
                ++at;
            }
            ++*faces;
            *largest = std::max(*largest, corners);
            if (corners >= 3) *triangleCorners += (corners - 2) * 3;
        }
        while (at < n && text[at] != '\n') ++at;
        ++at;
    }
}

Vec3 cornerPosition(const tinyobj::attrib_t& attrib, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= attrib.vertices.size() / 3) return Vec3();
    const std::size_t at = static_cast<std::size_t>(index) * 3;
    return Vec3(attrib.vertices[at], attrib.vertices[at + 1], attrib.vertices[at + 2]);
}

// Per-face normals for a shape whose file gives none; faces of one smoothing group (other
// than 0, "off") share the averaged normal at the corners they share.
std::vector<Vec3> makeNormals(const tinyobj::attrib_t& attrib, const tinyobj::mesh_t& mesh) {
    const std::size_t faces = mesh.indices.size() / 3;
    std::vector<Vec3> faceNormals(faces);
    for (std::size_t f = 0; f < faces; ++f) {
        const Vec3 a = cornerPosition(attrib, mesh.indices[f * 3].vertex_index);
        const Vec3 b = cornerPosition(attrib, mesh.indices[f * 3 + 1].vertex_index);
        const Vec3 c = cornerPosition(attrib, mesh.indices[f * 3 + 2].vertex_index);
        const Vec3 n = Vec3::cross(b - a, c - a);
        const float length = std::sqrt(vec3::dot(n, n));
        faceNormals[f] = length > 0 && std::isfinite(length) ? Vec3(n.x / length, n.y / length, n.z / length) : Vec3(0, 0, 1);
    }
    std::map<std::pair<int, unsigned int>, Vec3> smooth;  // (position, group) -> summed normal
    const auto groupOf = [&mesh](std::size_t f) {
        return f < mesh.smoothing_group_ids.size() ? mesh.smoothing_group_ids[f] : 0u;
    };
    for (std::size_t f = 0; f < faces; ++f) {
        if (groupOf(f) == 0) continue;
        for (int k = 0; k < 3; ++k) {
            Vec3& sum = smooth[{mesh.indices[f * 3 + k].vertex_index, groupOf(f)}];
            sum = sum + faceNormals[f];
        }
    }
    std::vector<Vec3> corners(faces * 3);
    for (std::size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            Vec3 n = faceNormals[f];
            if (groupOf(f) != 0) {
                const Vec3 sum = smooth[{mesh.indices[f * 3 + k].vertex_index, groupOf(f)}];
                const float length = std::sqrt(vec3::dot(sum, sum));
                if (length > 1e-6f) n = Vec3(sum.x / length, sum.y / length, sum.z / length);
            }
            corners[f * 3 + k] = n;
        }
    return corners;
}

void applyMaterial(const tinyobj::material_t& material, const std::string& fullPath, const std::string& asked,
                   MeshData* mesh) {
    mesh->materialName = material.name;
    mesh->diffuseColor = Vec3(drawnUnit(material.diffuse[0]), drawnUnit(material.diffuse[1]), drawnUnit(material.diffuse[2]));
    mesh->opacity = drawnUnit(material.dissolve);
    if (!material.diffuse_texname.empty()) {
        // A texture beside the model.
        std::string refusal;
        const std::string texture = FileUtils::getInstance()->resolveReferencedPath(
            fullPath, material.diffuse_texname, FileUtils::ReferenceLookup::BesideOnly, &refusal);
        if (!refusal.empty())
            log("Bundle3D: the texture \"%s\" of \"%s\" %s; it is not read", material.diffuse_texname.c_str(),
                asked.c_str(), refusal.c_str());
        else  // a missing one is the texture reader's to report
            mesh->texturePath = texture.empty() ? folderOf(fullPath) + material.diffuse_texname : texture;
    }
}

} // namespace

std::shared_ptr<const ModelData> readObj(const std::string& fullPath, const std::string& asked) {
    std::string text;
    std::string unread;
    if (!readWholeFile(fullPath, kMaxFileBytes, &text, &unread)) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), unread.c_str());
        return nullptr;
    }
    std::size_t faces = 0, largest = 0, triangleCorners = 0;
    countFaces(text, &faces, &largest, &triangleCorners);
    if (largest > kMaxObjFaceCorners || faces > kMaxObjFaces || triangleCorners > kMaxIndices) {
        log("Bundle3D: cannot read the model \"%s\": %zu faces, the largest of %zu corners, %zu triangle corners (at "
            "most %zu faces of %zu corners, %zu triangle corners)",
            asked.c_str(), faces, largest, triangleCorners, kMaxObjFaces, kMaxObjFaceCorners, kMaxIndices);
        return nullptr;
    }
    // Each triangle corner becomes a vertex of at most 8 floats and an index.
    constexpr std::size_t kCornerBytes = 8 * sizeof(float) + sizeof(unsigned int);
    ModelCharge charge;
    std::string passes;
    if (!charge.fits(triangleCorners * kCornerBytes, &passes)) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), passes.c_str());
        return nullptr;
    }
    std::istringstream in(text);
    text.clear();
    text.shrink_to_fit();
    ContainedMaterialReader materialFiles(fullPath);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, error;
    const bool parsed = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &error, &in, &materialFiles, true, false);
    if (!materialFiles.refusal().empty()) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), materialFiles.refusal().c_str());
        return nullptr;
    }
    if (!parsed) {
        std::string why = error;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), why.empty() ? "not an .obj file" : why.c_str());
        return nullptr;
    }
    auto model = std::make_unique<ModelData>();
    std::size_t outside = 0;  // corners whose index points past the file's lists
    std::size_t corners = 0;
    for (const tinyobj::shape_t& shape : shapes) {
        const auto& indices = shape.mesh.indices;
        const std::size_t triangles = indices.size() / 3;
        if (triangles == 0) continue;
        corners += triangles * 3;
        if (corners > kMaxIndices) {
            log("Bundle3D: cannot read the model \"%s\": more than %zu triangle corners", asked.c_str(), kMaxIndices);
            return nullptr;
        }
        const bool normals = std::all_of(indices.begin(), indices.end(), [](const tinyobj::index_t& i) { return i.normal_index >= 0; });
        const bool texcoords = std::all_of(indices.begin(), indices.end(), [](const tinyobj::index_t& i) { return i.texcoord_index >= 0; });
        const std::vector<Vec3> made = normals ? std::vector<Vec3>() : makeNormals(attrib, shape.mesh);
        // One part per distinct material, in the order the materials first appear in the object.
        std::vector<int> order;
        std::map<int, std::size_t> partOf;
        for (std::size_t f = 0; f < triangles; ++f) {
            const int id = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
            if (partOf.emplace(id, order.size()).second) order.push_back(id);
        }
        if (order.size() > kMaxObjParts - model->meshes.size()) {
            log("Bundle3D: cannot read the model \"%s\": more than %zu parts (one per object and distinct material)",
                asked.c_str(), kMaxObjParts);
            return nullptr;
        }
        std::vector<MeshData> parts(order.size());
        for (std::size_t p = 0; p < parts.size(); ++p) {
            MeshData& mesh = parts[p];
            mesh.name = shape.name;
            mesh.attributes.push_back(floatAttribute(3, MeshData::ATTRIB_POSITION));
            mesh.attributes.push_back(floatAttribute(3, MeshData::ATTRIB_NORMAL));
            if (texcoords) mesh.attributes.push_back(floatAttribute(2, MeshData::ATTRIB_TEX_COORD));
            const int id = order[p];
            if (id >= 0 && static_cast<std::size_t>(id) < materials.size()) applyMaterial(materials[id], fullPath, asked, &mesh);
        }
        for (std::size_t f = 0; f < triangles; ++f) {
            const int id = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
            MeshData& mesh = parts[partOf[id]];
            for (int k = 0; k < 3; ++k) {
                const tinyobj::index_t& index = indices[f * 3 + k];
                const auto take = [&mesh, &outside](const std::vector<tinyobj::real_t>& from, int at, int n) {
                    const bool inside = at >= 0 && static_cast<std::size_t>(at) < from.size() / static_cast<std::size_t>(n);
                    if (!inside) ++outside;
                    for (int c = 0; c < n; ++c)
                        mesh.vertices.push_back(inside ? static_cast<float>(from[static_cast<std::size_t>(at) * n + c]) : 0.0f);
                };
                take(attrib.vertices, index.vertex_index, 3);
                if (normals) {
                    take(attrib.normals, index.normal_index, 3);
                } else {
                    const Vec3& n = made[f * 3 + k];
                    mesh.vertices.insert(mesh.vertices.end(), {n.x, n.y, n.z});
                }
                if (texcoords) {
                    take(attrib.texcoords, index.texcoord_index, 2);
                    // The file counts rows from the image's bottom, textures from its top.
                    mesh.vertices.back() = 1.0f - mesh.vertices.back();
                }
                mesh.indices.push_back(static_cast<unsigned int>(mesh.indices.size()));
            }
        }
        for (MeshData& mesh : parts) model->meshes.push_back(std::move(mesh));
    }
    std::size_t held = 0;
    for (const MeshData& mesh : model->meshes)
        held += sizeof(MeshData) + mesh.name.size() + mesh.materialName.size() + mesh.texturePath.size() +
                mesh.attributes.size() * sizeof(MeshVertexAttrib) + mesh.vertices.size() * sizeof(float) +
                mesh.indices.size() * sizeof(unsigned int);
    if (!charge.add(held, &passes)) {
        log("Bundle3D: cannot read the model \"%s\": %s", asked.c_str(), passes.c_str());
        return nullptr;
    }
    if (outside > 0)
        log("Bundle3D: %zu indices of the model \"%s\" point past its vertex data; they read as zeros", outside,
            asked.c_str());
    return charge.hold(std::move(model));
}

} // namespace model_files
} // namespace cc
