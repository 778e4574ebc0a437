// Materials for meshes: the built-in kinds and those read from material files.
#pragma once
#include "engine/render/GLProgramState.h"
#include "engine/render/Material.h"
#include <string>

namespace cc {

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

} // namespace cc
