// Wavefront model text for tests and benchmarks: one triangle a face, each face in a material
// of its own name, the materials taking a given number of distinct diffuse colours.
#pragma once
#include <array>
#include <string>

namespace testsupport {

struct ObjText {
    std::string obj, mtl;
};

// The diffuse colour of value `v`: red v % 256, green v / 256 % 256, blue v / 65536 % 256,
// each out of 255.
inline std::array<float, 3> objValueColour(int v) {
    return {(v % 256) / 255.0f, (v / 256 % 256) / 255.0f, (v / 65536 % 256) / 255.0f};
}

// `faces` triangles, face i in the material "m<i>" of value i % values, the materials in
// `mtlName` (which the .obj names); with `objects`, face i is also the object "o<i>".
inline ObjText manyMaterialObj(const std::string& mtlName, int faces, int values, bool objects = false) {
    ObjText t;
    t.obj = "mtllib " + mtlName + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < faces; ++i) {
        const std::array<float, 3> c = objValueColour(i % values);
        t.mtl += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                 std::to_string(c[2]) + "\n";
        if (objects) t.obj += "o o" + std::to_string(i) + "\n";
        t.obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    }
    return t;
}

} // namespace testsupport
