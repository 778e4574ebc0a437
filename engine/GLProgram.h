// Shader program records: uniforms and vertex attributes.
#pragma once
#include <string>

namespace cc {

struct Uniform {
    int location = -1;
    int size = 0;
    unsigned int type = 0;
    std::string name;
};

struct VertexAttrib {
    unsigned int index = 0;
    int size = 0;
    unsigned int type = 0;
    std::string name;
};

// Layout of one vertex attribute of a 3d mesh.
struct MeshVertexAttrib {
    int size = 0;
    unsigned int type = 0;
    int vertexAttrib = 0;
    int attribSizeBytes = 0;
};

} // namespace cc
