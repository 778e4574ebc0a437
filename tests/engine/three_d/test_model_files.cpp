// Wavefront models read from files the test writes: corners whose indices point past the
// data, and material and texture names that lead out of the resource folders.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/three_d/Bundle3D.h"
#include "engine/three_d/ModelReaders.h"
#include "engine/three_d/Sprite3DCache.h"
#include "engine/three_d/Animation3D.h"
#include "tests/support/GltfWriter.h"
#include "tests/support/LogLines.h"
#include "tests/support/ObjWriter.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Reads three faces over three vertices, two of them naming vertices that do not exist. The bad
// corners become (0, 0, 0), their faces are kept, and the three of them share a single log line.
TEST(ModelFiles, IndicesPastTheDataReadAsZerosWithOneLogLine) {
    testsupport::TempDir tmp;
    // OBJ counts vertices from 1, so 1 to 3 are good here and 40, 50 and 60 are past the data.
    const std::string path = tmp.write("bad.obj", "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\nf 1 2 40\nf 1 50 60\n");
    testsupport::LogLines log;
    auto model = cc::Bundle3D::readModelAt(path, "bad.obj");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    // 9 corners of position and (made) normal; the positions:
    const std::vector<float>& all = model->meshes[0].vertices;
    // 3 faces of 3 corners with 6 floats each make 54: corners are written out for each face, not
    // shared.
    ASSERT_EQ(all.size(), 54u);
    std::vector<float> v;
    // Position comes first in each group of 6 floats, so this keeps the first 3 of each and drops
    // the normal, leaving 27.
    for (size_t i = 0; i < all.size(); i += 6) v.insert(v.end(), all.begin() + i, all.begin() + i + 3);
    EXPECT_EQ((std::vector<float>(v.begin(), v.begin() + 9)), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Face 2's third corner, then face 3: a good corner and two past the data.
    EXPECT_EQ((std::vector<float>(v.begin() + 15, v.end())), (std::vector<float>{0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log.count("point past its vertex data"), 1);
}

// A name that climbs out with ".." costs the model its texture or material, not its mesh: each row
// must still load as one mesh.
TEST(ModelFiles, MaterialAndTextureNamesOutsideTheResourceFoldersAreNotRead) {
    testsupport::TempDir tmp;
    // No skin.png is written at all. The texture path is set from the name, so the first row can
    // expect one without an image on disk.
    tmp.write("models/near.mtl", "newmtl near\nKd 1 0 0\nmap_Kd skin.png\n");
    tmp.write("models/far.mtl", "newmtl far\nKd 1 0 0\nmap_Kd ../../elsewhere/skin.png\n");
    tmp.write("secret/away.mtl", "newmtl away\nKd 0 1 0\n");
    const char* shape = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Row {
        const char* what;
        std::string mtllib, use;
        const char* material;  // the mesh's material name
        bool texture;          // whether it has a texture path
        const char* logged;    // text in the log line, or ""
    };
    const Row rows[] = {
        {"beside the model", "near.mtl", "near", "near", true, ""},
        {"a texture that climbs out", "far.mtl", "far", "far", false, "texture \"../../elsewhere/skin.png\""},
        {"a material file that climbs out", "../secret/away.mtl", "away", "", false, "material file \"../secret/away.mtl\""},
        // An absolute name is taken below the model's folder, where no such file is.
        {"a material file by absolute name", tmp / "secret/away.mtl", "away", "", false, ""},
    };
    for (const Row& row : rows) {
        // The same m.obj is rewritten for each row, so the rows only pass if readModelAt reads the
        // file anew each time.
        const std::string path = tmp.write("models/m.obj", "mtllib " + row.mtllib + "\nusemtl " + row.use + "\n" + shape);
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(path, "m.obj");
        ASSERT_TRUE(model) << row.what;
        ASSERT_EQ(model->meshes.size(), 1u) << row.what;
        // When the material file is not read, `usemtl` names a material without a definition and
        // the mesh's material name stays empty.
        EXPECT_EQ(model->meshes[0].materialName, row.material) << row.what;
        EXPECT_EQ(!model->meshes[0].texturePath.empty(), row.texture) << row.what;
        // An empty text leaves the log unchecked; it does not demand silence.
        if (*row.logged) {
            EXPECT_EQ(log.count(row.logged), 1) << row.what;
        }
    }
}


// Tries one file at the face cap and two past a cap. The refused ones must give no model and one
// log line holding the count that was too large.
TEST(ModelFiles, ObjFacesPastTheCornerCapAreRefusedBeforeTriangulating) {
    testsupport::TempDir tmp;
    // A convex 256-gon (the cap) loads as 254 triangles; a face of 120,000 corners (the
    // attack: minutes of triangulation) and a file of too many faces are refused unread.
    std::string polygon;
    // The corners stand evenly round a unit circle, 2 pi / 256 apart, which makes the polygon
    // convex. Triangulating n corners gives n - 2 triangles, here 254.
    for (int i = 0; i < 256; ++i)
        polygon += "v " + std::to_string(std::cos(i * 6.2831853 / 256)) + " " + std::to_string(std::sin(i * 6.2831853 / 256)) + " 0\n";
    polygon += "f";
    for (int i = 1; i <= 256; ++i) polygon += " " + std::to_string(i);
    std::string huge = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    // The face names vertices 2 and 3 in turn, so three vertices are enough for 120,000 corners:
    // the cap has to count corners and not vertices.
    for (int i = 0; i < 120000; ++i) huge += i % 2 ? " 2" : " 3";
    // 16,600 faces of 256 corners: 8.5 MB making 12,649,200 triangle corners, past the cap.
    std::string face = "f";
    // Each of these faces is at the cap and passes alone, so only the file's total can refuse it:
    // 16,600 * 254 * 3 = 12,649,200.
    for (int i = 0; i < 256; ++i) face += " 1";
    face += "\n";
    std::string many = "v 0 0 0\n";
    // One face line is 514 bytes; reserving the 8.5 MB first avoids copying the string again and
    // again as it grows.
    many.reserve(many.size() + face.size() * 16600);
    for (int i = 0; i < 16600; ++i) many += face;
    struct Row {
        const char* name;
        std::string text;
        size_t corners;  // 0: refused
    };
    const Row rows[] = {{"cap.obj", polygon + "\n", 254 * 3}, {"huge.obj", huge + "\n", 0}, {"many.obj", many, 0}};
    for (const Row& row : rows) {
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(tmp.write(row.name, row.text), row.name);
        if (row.corners == 0) {
            EXPECT_FALSE(model) << row.name;
            // The two refusals are told apart by their text: huge.obj breaks the limit for one
            // face, many.obj the limit for the whole file.
            EXPECT_EQ(log.count(row.name == std::string("huge.obj") ? "the largest of 120000 corners" : "12649200 triangle corners"), 1)
                << row.name;
        } else {
            ASSERT_TRUE(model) << row.name;
            ASSERT_EQ(model->meshes.size(), 1u);
            EXPECT_EQ(model->meshes[0].indices.size(), row.corners);
        }
    }
}

// The file gives no normals, so the reader makes them, and the `s` line decides whether corners at
// the same vertex are averaged.
TEST(ModelFiles, ObjNormalsAreMadePerFaceAndSmoothedWithinAGroup) {
    testsupport::TempDir tmp;
    // Two triangles folded along the edge 1-2: one in the plane z = 0 (normal +z), one in
    // the plane x = 0 (normal +x). Flat, the shared corners keep each face's normal; in one
    // smoothing group they share the average, (1, 0, 1) / sqrt 2.
    const std::string shape = "v 0 0 0\nv 0 1 0\nv -1 0 0\nv 0 0 -1\n";
    // The two faces run along the shared edge in opposite directions, as neighbours of one surface
    // do. With 1 2 3 the cross product of the edges gives +z, with 2 1 4 it gives +x; the same
    // direction in both would flip one normal.
    const std::string faces = "f 1 2 3\nf 2 1 4\n";
    // About 0.7071, the length of each of the two equal parts of a unit vector halfway between +x
    // and +z.
    const float h = std::sqrt(0.5f);
    struct Row {
        const char* group;
        float firstCornerNormal[3];  // of the first face's first corner (vertex 1)
    };
    const Row rows[] = {{"s off\n", {0, 0, 1}}, {"s 1\n", {h, 0, h}}};
    for (const Row& row : rows) {
        auto model = cc::Bundle3D::readModelAt(tmp.write("fold.obj", shape + row.group + faces), "fold.obj");
        ASSERT_TRUE(model) << row.group;
        ASSERT_EQ(model->meshes.size(), 1u);
        const std::vector<float>& v = model->meshes[0].vertices;
        // 2 faces of 3 corners with 6 floats each; smoothing shares normals but does not join
        // corners.
        ASSERT_EQ(v.size(), 36u);
        // Floats 3 to 5 are the normal of the first corner, after its position.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[3 + k], row.firstCornerNormal[k], 1e-5f) << row.group;
        // The first face's third corner (vertex 3) is its own in both cases.
        EXPECT_NEAR(v[12 + 5], 1, 1e-5f) << row.group;
    }
}

// Loads generated models that differ in faces, colours and objects, and checks both the parts that
// come out and the bytes counted for them.
TEST(ModelFiles, ObjFacesInMaterialsOfEqualValuesAreOnePartAndPartsAreCapped) {
    // 60,000 faces, each in a material of its own name (2.6 MB of .obj and .mtl): of 4
    // distinct colours they are 4 parts, each drawn in its colour and named after the first
    // material of that colour; of 60,000 colours, or as 5,000 objects, the model is refused
    // with one line (one part for the rest would draw them in a colour not theirs).
    testsupport::TempDir tmp;
    struct Row {
        const char* name;
        int faces, values;
        bool objects;
        std::size_t parts;    // 0: refused
        const char* logged;   // the refusal's text
    };
    // "atcap" has exactly 4096 parts and must still load. "objects" has a single colour, so its
    // parts come from the objects alone and show that the cap holds for those too.
    const Row rows[] = {
        {"few", 60000, 4, false, 4, ""},
        {"atcap", 4096, 4096, false, 4096, ""},
        {"distinct", 60000, 60000, false, 0, "more than 4096 distinct materials"},
        {"objects", 5000, 1, true, 0, "more than 4096 parts"},
    };
    for (const Row& row : rows) {
        const testsupport::ObjText text = testsupport::manyMaterialObj(std::string(row.name) + ".mtl", row.faces, row.values, row.objects);
        tmp.write(std::string(row.name) + ".mtl", text.mtl);
        const std::string path = tmp.write(std::string(row.name) + ".obj", text.obj);
        // modelBytesHeld is a total over the models held at the moment, so only the difference
        // from this value belongs to the model read below.
        const std::size_t before = cc::model_files::modelBytesHeld();
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(path, row.name);
        if (row.parts == 0) {
            EXPECT_FALSE(model) << row.name;
            EXPECT_EQ(log.count(row.logged), 1) << row.name << ": " << log.first();
            EXPECT_EQ(log.lines().size(), 1u) << row.name;
            // A refused model has to give back whatever it had counted before the refusal, or each
            // failed load would eat into the budget.
            EXPECT_EQ(cc::model_files::modelBytesHeld(), before) << row.name;
            continue;
        }
        ASSERT_TRUE(model) << row.name << ": " << log.first();
        ASSERT_EQ(model->meshes.size(), row.parts) << row.name;
        // Position and made normal, 6 floats, and an index per corner, and each part's record.
        const std::size_t corners = static_cast<std::size_t>(row.faces) * 3;
        // `model` is still held here, so its bytes are in the total. With 4-byte floats and ints a
        // corner costs 6 * 4 + 4 = 28 bytes: 60,000 faces have 180,000 corners and need 5,040,000
        // bytes, plus the part records.
        const std::size_t held = cc::model_files::modelBytesHeld() - before;
        EXPECT_GE(held, corners * (6 * sizeof(float) + sizeof(unsigned int)) + row.parts * sizeof(cc::MeshData)) << row.name;
        // The upper bound leaves 256 bytes a part for what it counts beyond its record, so
        // counting the vertex data twice would fail.
        EXPECT_LE(held, corners * (6 * sizeof(float) + sizeof(unsigned int)) + row.parts * (sizeof(cc::MeshData) + 256))
            << row.name;
        for (std::size_t p = 0; p < model->meshes.size(); ++p) {
            const cc::MeshData& part = model->meshes[p];
            // Parts stand in the order in which their colours first appear, so part p has colour p
            // and takes the name of material p.
            const std::array<float, 3> colour = testsupport::objValueColour(static_cast<int>(p));
            EXPECT_EQ(part.materialName, "m" + std::to_string(p)) << row.name;
            // The faces are spread evenly over the colours: 180,000 corners over 4 parts are
            // 45,000 each, and "atcap" has one triangle a part.
            EXPECT_EQ(part.indices.size(), corners / row.parts) << row.name << " part " << p;
            EXPECT_NEAR(part.diffuseColor.x, colour[0], 1e-5f) << row.name << " part " << p;
            EXPECT_NEAR(part.diffuseColor.y, colour[1], 1e-5f) << row.name << " part " << p;
            EXPECT_NEAR(part.diffuseColor.z, colour[2], 1e-5f) << row.name << " part " << p;
        }
    }
}

// The cap counts definitions over all material files of a model together, so two files that are
// each within it can still be refused.
TEST(ModelFiles, ObjMaterialFilesPastTheDefinitionCapAreRefusedUnparsed) {
    // 262,145 definitions of one colour (3.5 MB), one more than the cap, over two files: refused
    // with one line before the second file's definitions are parsed; one fewer loads, its two
    // faces (of a material from each file) one part.
    testsupport::TempDir tmp;
    // With 131,072 definitions in the first file, an extra of 1 makes 262,145 in all and an extra
    // of -1 makes 262,143.
    for (const int extra : {1, -1}) {
        std::string half;
        const int each = static_cast<int>(cc::model_files::kMaxObjMaterialNames / 2);
        for (int i = 0; i < each; ++i) half += "newmtl a" + std::to_string(i) + "\nKd 1 0 0\n";
        std::string rest;
        // The prefix b keeps these names apart from those of the first file, so none of them
        // replaces an earlier definition and the count is the plain sum.
        for (int i = 0; i < each + extra; ++i) rest += "newmtl b" + std::to_string(i) + "\nKd 1 0 0\n";
        tmp.write("half.mtl", half);
        tmp.write("rest.mtl", rest);
        const std::string path =
            tmp.write("lib.obj", "mtllib half.mtl\nmtllib rest.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a0\nf 1 2 3\n"
                                 "usemtl b7\nf 1 2 3\n");
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(path, "lib.obj");
        if (extra > 0) {
            EXPECT_FALSE(model);
            EXPECT_EQ(log.count("more than 262144 materials"), 1) << log.first();
        } else {
            ASSERT_TRUE(model) << log.first();
            ASSERT_EQ(model->meshes.size(), 1u);
            // Materials a0 and b7 have equal values, so their two triangles land in one part of 6
            // indices.
            EXPECT_EQ(model->meshes[0].indices.size(), 6u);
            EXPECT_EQ(model->meshes[0].diffuseColor.x, 1.0f);
        }
    }
}

// Each row gets a fresh writer, builds one fault into a small model and returns its JSON, which
// must give no model and one log line with the model's name.
TEST(ModelFiles, GltfFilesThatLieAboutTheirDataGiveNilAndOneLogLine) {
    testsupport::TempDir tmp;
    // The file exists and its 64 bytes are more than the triangle's 42 bytes of data, so the row
    // that names it is refused for where it lies, not for being absent or short.
    tmp.write("outside/secret.bin", std::string(64, '\0'));
    struct Row {
        const char* what;
        std::function<std::string(testsupport::GltfWriter&)> build;  // gives the .gltf text
    };
    // A triangle's accessors: positions 0, indices 1.
    const auto triangle = [](testsupport::GltfWriter& w, const std::string& indices) {
        // The numbers written into the JSON depend on the order of these calls, since accessors
        // are numbered as they are added. Swapping them would make the mesh use its indices as
        // positions.
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        w.shorts({0, 1, 2}, "SCALAR");
        w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":" + indices + "}]}");
    };
    // The triangle under these nodes.
    const auto tree = [&](testsupport::GltfWriter& w, const std::string& indices, const std::vector<std::string>& nodes) {
        triangle(w, indices);
        // Nodes are numbered in the order they are added, and the `children` lists and mesh
        // references of the rows count on that.
        for (const std::string& node : nodes) w.add("nodes", node);
        return w.embedded();
    };
    // The triangle moved by a clip of three translation keys at `times`.
    const auto clip = [&](testsupport::GltfWriter& w, const std::vector<float>& times, const std::string& interpolation) {
        // The triangle takes accessors 0 and 1, so the times become 2 and the values 3, as the
        // sampler below names them.
        triangle(w, "1");
        w.floats(times, "SCALAR");
        // Three values are enough for three LINEAR keys. CUBICSPLINE needs a tangent on each side
        // of each value, so three keys call for nine.
        w.floats({0, 0, 0, 1, 1, 1, 2, 2, 2}, "VEC3");
        w.add("nodes", R"({"mesh":0})");
        w.add("animations", "{\"samplers\":[{\"input\":2,\"output\":3,\"interpolation\":\"" + interpolation +
                                "\"}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}");
        return w.embedded();
    };
    const Row rows[] = {
        {"an index past the vertices",
         [&](testsupport::GltfWriter& w) {
             w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
             // Three vertices allow the indices 0 to 2, so 7 points past them.
             w.shorts({0, 1, 7}, "SCALAR");
             w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0},"indices":1}]})");
             w.add("nodes", R"({"mesh":0})");
             return w.embedded();
         }},
        {"an accessor past its view",
         [&](testsupport::GltfWriter& w) {
             triangle(w, "1");
             // View 0 holds the triangle's three positions, 36 bytes, while four VEC3 of floats
             // need 48.
             w.add("accessors", R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"})");
             w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":2}}]})");
             // The node shows mesh 1, the one with the long accessor; mesh 0 of the helper is
             // sound.
             w.add("nodes", R"({"mesh":1})");
             return w.embedded();
         }},
        {"a mesh that names no accessor", [&](testsupport::GltfWriter& w) { return tree(w, "9", {R"({"mesh":0})"}); }},
        {"nodes in a cycle",
         [&](testsupport::GltfWriter& w) { return tree(w, "1", {R"({"mesh":0,"children":[1]})", R"({"children":[0]})"}); }},
        {"a node with two parents",
         [&](testsupport::GltfWriter& w) {
             // Nodes 0 and 1 both claim node 2, but glTF's nodes form trees, in which a node has
             // at most one parent.
             return tree(w, "1", {R"({"children":[2]})", R"({"children":[2]})", R"({"mesh":0})"});
         }},
        {"a joint index past the skin",
         [&](testsupport::GltfWriter& w) {
             w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
             // Four joint indices a vertex. The third vertex names joint 5 with its full weight,
             // while the skin has a single joint and allows only 0.
             w.bytes({0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}, "VEC4");
             w.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
             w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2}}]})");
             w.add("nodes", R"({"mesh":0,"skin":0})");
             w.add("nodes", R"({"name":"bone"})");
             w.add("skins", R"({"joints":[1]})");
             return w.embedded();
         }},
        {"animation key times that are not numbers", [&](testsupport::GltfWriter& w) { return clip(w, {0, NAN, 1}, "LINEAR"); }},
        {"fewer animation values than keys", [&](testsupport::GltfWriter& w) { return clip(w, {0, 1, 2}, "CUBICSPLINE"); }},
        {"a buffer at a remote address",
         [&](testsupport::GltfWriter& w) {
             triangle(w, "1");
             w.add("nodes", R"({"mesh":0})");
             return w.json("http://127.0.0.1:9/model.bin");
         }},
        {"a buffer outside the resource folders",
         [&](testsupport::GltfWriter& w) {
             triangle(w, "1");
             w.add("nodes", R"({"mesh":0})");
             return w.json("../outside/secret.bin");
         }},
        {"a buffer larger than it says",
         [&](testsupport::GltfWriter& w) {
             triangle(w, "1");
             w.add("nodes", R"({"mesh":0})");
             std::string text = w.embedded();
             // Only the stated length changes; the embedded data stays as small as it was. The
             // search relies on the writer printing exactly this text, as replace throws when find
             // gives npos.
             const std::string from = "\"byteLength\":" + std::to_string(w.binary().size());
             return text.replace(text.find(from), from.size(), "\"byteLength\":99999999999");
         }},
        {"JSON nested past the limit",
         [&](testsupport::GltfWriter&) { return "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + std::string(100, '[') + std::string(100, ']') + "}"; }},
    };
    for (const Row& row : rows) {
        testsupport::GltfWriter w;
        // The model lies in a folder of its own, so that a name with one ".." leads to the folder
        // beside it.
        const std::string path = tmp.write("models/bad.gltf", row.build(w));
        testsupport::LogLines log;
        EXPECT_FALSE(cc::Bundle3D::readModelAt(path, "bad.gltf")) << row.what;
        EXPECT_EQ(log.count("cannot read the model \"bad.gltf\""), 1) << row.what;
    }
    // The same triangle, sound, loads: what failed above was the fault each row made.
    testsupport::GltfWriter w;
    triangle(w, "1");
    w.add("nodes", R"({"mesh":0})");
    // The sound model takes its data from a file beside it, which shows that naming a buffer file
    // is not in itself a reason to refuse.
    tmp.write("models/good.bin", w.binary());
    auto model = cc::Bundle3D::readModelAt(tmp.write("models/good.gltf", w.json("good.bin")), "good.gltf");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->meshes.size(), 1u);
    // A binary glTF cut short.
    const std::string glb = w.glb();
    testsupport::LogLines log;
    // The cut takes the last 8 bytes, so the total length stated in the GLB header is more than
    // the file has.
    EXPECT_FALSE(cc::Bundle3D::readModelAt(tmp.write("models/cut.glb", glb.substr(0, glb.size() - 8)), "cut.glb"));
    EXPECT_EQ(log.count("cannot read the model \"cut.glb\""), 1);
}

// One clip drives a STEP, a CUBICSPLINE and a linear channel over the same keys, and each is
// sampled where the three ways of interpolating give different numbers.
TEST(ModelFiles, GltfClipsStepLinearlyAndAlongCubicSplines) {
    testsupport::TempDir tmp;
    testsupport::GltfWriter w;
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0}}]})");
    // All three samplers share these keys, so the span between keys is 2 seconds and the clip
    // lasts 2.
    const int times = w.floats({0, 2}, "SCALAR");
    const int steps = w.floats({1, 2, 3, 5, 6, 7}, "VEC3");
    // Cubic: (in tangent, value, out tangent) per key; x from 0 (slope 3) to 10 (slope 0).
    const int cubic = w.floats({0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}, "VEC3");
    const int scales = w.floats({1, 1, 1, 3, 3, 3}, "VEC3");
    w.add("nodes", R"({"name":"a","mesh":0})");
    w.add("nodes", R"({"name":"b"})");
    // The third sampler names no interpolation, for which glTF's default is LINEAR.
    w.add("animations", "{\"name\":\"walk\",\"samplers\":[{\"input\":" + std::to_string(times) + ",\"output\":" +
                            std::to_string(steps) + ",\"interpolation\":\"STEP\"},{\"input\":" + std::to_string(times) +
                            ",\"output\":" + std::to_string(cubic) + ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" +
                            std::to_string(times) + ",\"output\":" + std::to_string(scales) +
                            "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}},"
                            "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}},"
                            "{\"sampler\":2,\"target\":{\"node\":1,\"path\":\"scale\"}}]}");
    const std::string path = tmp.write("walk.glb", w.glb());
    // A clip name the file does not have gives null instead of another clip.
    EXPECT_EQ(cc::Animation3D::create(path, "run"), nullptr);
    cc::Animation3D* clip = cc::Animation3D::create(path, "walk");
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->getDuration(), 2);
    cc::Vec3 t, s(1, 1, 1);
    cc::Quaternion r;
    clip->samplePose("a", 1.9f, &t, &r, &s);
    EXPECT_FLOAT_EQ(t.x, 1);  // STEP holds the first key until the second
    clip->samplePose("a", 2, &t, &r, &s);
    // Exactly at the second key's time the value has already switched to that key's.
    EXPECT_FLOAT_EQ(t.x, 5);
    // Hermite at s = 0.5 over a span of 2: p0 / 2 + m0 * span / 8 + p1 / 2 - m1 * span / 8 = 3 * 2 / 8 + 5.
    clip->samplePose("b", 1, &t, &r, &s);
    // The outgoing tangent of 3 is multiplied by the span of 2 seconds: 0.75 + 5 = 5.75. Left
    // unscaled it would give 3 / 8 + 5 = 5.375.
    EXPECT_NEAR(t.x, 5.75f, 1e-4f);
    EXPECT_NEAR(s.y, 2, 1e-5f);  // linear scale half way
}
} // namespace

namespace {
// getTrianglesList has to apply the transforms of the whole chain of nodes to the points, not just
// hand out the mesh's own coordinates.
TEST(ModelFiles, GltfTrianglesListPlacesMeshesWhereTheirNodesHoldThem) {
    // A triangle under a node 5 along x, under a parent turned a quarter about z: its corner
    // (1, 0, 0) sits at (0, 6, 0).
    testsupport::TempDir tmp;
    testsupport::GltfWriter w;
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0}}]})");
    // glTF writes a rotation as x, y, z, w. The sine and cosine of 45 degrees are both 0.7071,
    // which makes a turn of 90 degrees about z.
    w.add("nodes", R"({"children":[1],"rotation":[0,0,0.70710678,0.70710678]})");
    // The node's own move comes first and the parent's turn after it: (1, 0, 0) goes to (6, 0, 0)
    // and then to (0, 6, 0). In the other order it would end at (5, 1, 0).
    w.add("nodes", R"({"mesh":0,"translation":[5,0,0]})");
    const std::vector<cc::Vec3> points = cc::Bundle3D::getTrianglesList(tmp.write("placed.glb", w.glb()));
    ASSERT_EQ(points.size(), 3u);
    // The corner at the origin moves to (5, 0, 0) and turns to (0, 5, 0).
    EXPECT_NEAR(points[0].x, 0, 1e-5f);
    EXPECT_NEAR(points[0].y, 5, 1e-5f);
    EXPECT_NEAR(points[1].x, 0, 1e-5f);
    EXPECT_NEAR(points[1].y, 6, 1e-5f);
}
} // namespace

namespace {
// An image uri is resolved beside the model. One that leads out of the folder leaves the mesh
// without a texture path, and the model still loads.
TEST(ModelFiles, GltfImageFilesAreTakenFromInsideTheResourceFoldersOnly) {
    testsupport::TempDir tmp;
    tmp.write("models/my skin.png", "not read here: the sprite's texture cache reads it");
    tmp.write("elsewhere/skin.png", "never read");
    struct Row {
        const char* uri;
        const char* texture;  // the end of the mesh's texture path, or "" for none
    };
    // In a uri %20 stands for a space, so the path must end in the decoded name; the undecoded one
    // names no file here.
    const Row rows[] = {{"my%20skin.png", "/models/my skin.png"}, {"../elsewhere/skin.png", ""}};
    for (const Row& row : rows) {
        testsupport::GltfWriter w;
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0},"material":0}]})");
        w.add("materials", R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})");
        w.add("textures", R"({"source":0})");
        w.add("images", std::string("{\"uri\":\"") + row.uri + "\"}");
        w.add("nodes", R"({"mesh":0})");
        auto model = cc::Bundle3D::readModelAt(tmp.write("models/skinned.gltf", w.embedded()), "skinned.gltf");
        ASSERT_TRUE(model) << row.uri;
        ASSERT_EQ(model->meshes.size(), 1u);
        const std::string& path = model->meshes[0].texturePath;
        const std::string want = row.texture;
        // Only the end is compared, since the temporary folder differs from run to run. The size
        // is checked first because the unsigned subtraction would wrap round for a shorter path.
        EXPECT_TRUE(want.empty() ? path.empty() : path.size() >= want.size() && path.compare(path.size() - want.size(), want.size(), want) == 0)
            << row.uri << ": " << path;
        // The image is a file of its own, so the mesh carries just its path and no image bytes.
        EXPECT_FALSE(model->meshes[0].textureBytes) << row.uri;
    }
}
} // namespace

namespace {
// Follows the texture of a material to its sampler and checks the four values that reach the mesh.
// Whatever is absent or not known falls back to REPEAT and LINEAR.
TEST(ModelFiles, GltfSamplersGiveEachTextureItsWrapAndFilters) {
    // glTF's numbers are GL's: REPEAT 10497, CLAMP_TO_EDGE 33071, MIRRORED_REPEAT 33648,
    // NEAREST 9728, LINEAR 9729, NEAREST_MIPMAP_LINEAR 9986, LINEAR_MIPMAP_NEAREST 9985.
    struct Row {
        const char* what;
        const char* texture;  // the texture object
        const char* sampler;  // the sampler object, or "" for none
        unsigned int wrapS, wrapT, minFilter, magFilter;
    };
    // A mipmap filter keeps the part that says how to sample within one image and drops the choice
    // between levels, so 9986 becomes 9728. An unknown wrapS or magFilter affects only itself and
    // does not refuse the model.
    const Row rows[] = {
        {"no sampler: repeat, linear", R"({"source":0})", "", 10497, 10497, 9729, 9729},
        {"a sampler without values", R"({"source":0,"sampler":0})", "{}", 10497, 10497, 9729, 9729},
        {"clamp and mirror, nearest", R"({"source":0,"sampler":0})",
         R"({"wrapS":33071,"wrapT":33648,"minFilter":9728,"magFilter":9728})", 33071, 33648, 9728, 9728},
        {"mipmap filters sample the image", R"({"source":0,"sampler":0})", R"({"minFilter":9986,"magFilter":9729})", 10497,
         10497, 9728, 9729},
        {"numbers glTF does not name", R"({"source":0,"sampler":0})", R"({"wrapS":7,"magFilter":1})", 10497, 10497, 9729,
         9729},
        {"a sampler that does not exist", R"({"source":0,"sampler":3})", "", 10497, 10497, 9729, 9729},
    };
    testsupport::TempDir tmp;
    for (const Row& row : rows) {
        testsupport::GltfWriter w;
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0},"material":0}]})");
        w.add("materials", R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})");
        w.add("textures", row.texture);
        // With an empty text no sampler is written at all. In the last row the texture's sampler 3
        // therefore points at nothing, and the model must still load with the defaults.
        if (*row.sampler) w.add("samplers", row.sampler);
        w.add("images", R"({"uri":"skin.png"})");
        w.add("nodes", R"({"mesh":0})");
        auto model = cc::Bundle3D::readModelAt(tmp.write("sampled.gltf", w.embedded()), "sampled.gltf");
        ASSERT_TRUE(model) << row.what;
        const cc::TexParams& p = model->meshes[0].textureSampling;
        EXPECT_EQ(p.wrapS, row.wrapS) << row.what;
        EXPECT_EQ(p.wrapT, row.wrapT) << row.what;
        EXPECT_EQ(p.minFilter, row.minFilter) << row.what;
        EXPECT_EQ(p.magFilter, row.magFilter) << row.what;
    }
}

// A triangle whose one morph target moves its third corner 10 up, a clip of morph weights
// only ("blink", 1.5 s), a clip moving the node and keying weights ("nod", 1 s), a camera,
// a light and the extensions they come with.
std::string writeMorphed(const testsupport::TempDir& tmp) {
    testsupport::GltfWriter w;
    const int base = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // A morph target holds offsets from the base and not positions, so the two corners that stay
    // put have zeros.
    const int moved = w.floats({0, 0, 0, 0, 0, 0, 0, 10, 0}, "VEC3");
    const int times = w.floats({0, 1.5f}, "SCALAR");
    const int weights = w.floats({0, 1}, "SCALAR");
    const int shortTimes = w.floats({0, 1}, "SCALAR");
    const int steps = w.floats({0, 0, 0, 5, 0, 0}, "VEC3");
    const auto n = [](int i) { return std::to_string(i); };
    // The mesh's starting weight is 0, so the base shape is also the shape the file asks for
    // before any clip runs.
    w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(base) + "},\"targets\":[{\"POSITION\":" +
                        n(moved) + "}]}],\"weights\":[0]}");
    w.add("nodes", R"({"name":"face","mesh":0})");
    // The camera and the light hang on a node without a mesh, so leaving them out does not change
    // what is drawn.
    w.add("nodes", R"({"name":"eye","camera":0,"extensions":{"KHR_lights_punctual":{"light":0}}})");
    w.add("cameras", R"({"type":"perspective","perspective":{"yfov":1,"znear":0.1}})");
    w.add("animations", "{\"name\":\"blink\",\"samplers\":[{\"input\":" + n(times) + ",\"output\":" + n(weights) +
                            "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}]}");
    // This clip has the second of the two weight channels; the first is in "blink". Together they
    // are the 2 in the expected log line.
    w.add("animations", "{\"name\":\"nod\",\"samplers\":[{\"input\":" + n(shortTimes) + ",\"output\":" + n(steps) +
                            "},{\"input\":" + n(shortTimes) + ",\"output\":" + n(weights) +
                            "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}},"
                            "{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"weights\"}}]}");
    std::string json = w.json("morph.bin");
    // Puts the extension entries before the last character, which relies on the JSON ending in its
    // closing brace with nothing after it. The text begins with a comma because other members come
    // before it.
    json.insert(json.size() - 1, R"(,"extensionsUsed":["KHR_lights_punctual","KHR_materials_emissive_strength"],)"
                                 R"("extensions":{"KHR_lights_punctual":{"lights":[{"type":"point"}]}})");
    // The .gltf names its buffer without a folder, so morph.bin has to lie beside it.
    tmp.write("morph.bin", w.binary());
    return tmp.write("morph.gltf", json);
}

// What the reader leaves out is told once for the whole model, with counts, while the model and
// its clips stay usable.
TEST(ModelFiles, GltfPartsThatAreNotDrawnAreNamedInOneLine) {
    testsupport::TempDir tmp;
    const std::string path = writeMorphed(tmp);
    testsupport::LogLines log;
    auto model = cc::Bundle3D::readModelAt(path, "morph.gltf");
    ASSERT_TRUE(model);
    // The base mesh, as written.
    ASSERT_EQ(model->meshes.size(), 1u);
    const std::vector<float>& v = model->meshes[0].vertices;
    ASSERT_EQ(v.size(), 18u);  // position and (made) normal
    // Float 13 is the y of the third vertex, 2 * 6 + 1. Adding the target's offset would make it
    // 11.
    EXPECT_FLOAT_EQ(v[13], 1) << "the third corner stands where the base mesh has it";
    EXPECT_EQ(log.count("Bundle3D: the model \"morph.gltf\" is drawn without its morph targets of mesh parts (1); "
                        "animation channels of morph weights (2); cameras (1); lights (1); extensions "
                        "KHR_lights_punctual, KHR_materials_emissive_strength"),
              1);
    // Checked before the clips are made, because "blink" adds a line of its own.
    EXPECT_EQ(log.lines().size(), 1u);
    // A clip of weights only lasts as its keys do and says it moves nothing; one that also
    // moves a node plays as before, without a line.
    cc::Animation3D* blink = cc::Animation3D::create(path, "blink");
    ASSERT_NE(blink, nullptr);
    EXPECT_FLOAT_EQ(blink->getDuration(), 1.5f);
    // A weights channel makes no curve for its node, although the channel names that node as its
    // target.
    EXPECT_FALSE(blink->hasCurve("face"));
    EXPECT_EQ(log.count("Animation3D: the animation \"blink\" of \"" + path +
                        "\" only changes morph target weights, which are not drawn: it lasts 1.5 seconds and moves nothing"),
              1);
    cc::Animation3D* nod = cc::Animation3D::create(path, "nod");
    ASSERT_NE(nod, nullptr);
    EXPECT_FLOAT_EQ(nod->getDuration(), 1);
    EXPECT_TRUE(nod->hasCurve("face"));
    // Still the one line from "blink", so "nod" added none although it too keys weights.
    EXPECT_EQ(log.count("Animation3D:"), 1);
    // Empties the shared cache and the pool, so that later tests do not meet what was made here.
    cc::Sprite3DCache::getInstance()->removeAllSprite3DData();
    cc::AutoreleasePool::getInstance()->clear();
}
} // namespace

namespace {
// The positions of a primitive's drawn vertices (each triangle's corners, without normals).
std::vector<float> positionsOf(const cc::MeshData& mesh) {
    std::vector<float> out;
    const std::size_t stride = static_cast<std::size_t>(mesh.vertexFloats());
    // Steps one whole vertex at a time and takes its first three floats, which relies on position
    // being the first attribute.
    for (std::size_t i = 0; i + 3 <= mesh.vertices.size(); i += stride) out.insert(out.end(), &mesh.vertices[i], &mesh.vertices[i + 3]);
    return out;
}

// A triangle whose POSITION is the accessor made by `positions`, under one node.
std::string sparseTriangle(testsupport::GltfWriter& w, const std::function<int(testsupport::GltfWriter&)>& positions) {
    // Has to run first: it adds the accessor whose number goes into the mesh.
    const int p = positions(w);
    w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + "}}]}");
    w.add("nodes", R"({"mesh":0})");
    return w.embedded();
}

// A sparse accessor is a base, a view or all zeros, with some elements replaced through a list of
// indices and a list of values. The rows cover the three index types and a missing base, and must
// load without a log line.
TEST(ModelFiles, GltfSparseAccessorsSubstituteTheirValues) {
    using W = testsupport::GltfWriter;
    const std::vector<float> base = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    struct Row {
        const char* what;
        // Adds the accessor to the writer it is given and returns the accessor's number.
        std::function<int(W&)> positions;
        std::vector<float> want;
    };
    const Row rows[] = {
        {"unsigned byte indices over a view",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {2}, W::UNSIGNED_BYTE, {5, 6, 7}); },
         {0, 0, 0, 1, 0, 0, 5, 6, 7}},
        {"unsigned short indices over a view",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0, 2}, W::UNSIGNED_SHORT, {-1, -2, -3, 4, 5, 6}); },
         {-1, -2, -3, 1, 0, 0, 4, 5, 6}},
        {"unsigned int indices over a view",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {1}, W::UNSIGNED_INT, {9, 9, 9}); },
         {0, 0, 0, 9, 9, 9, 0, 1, 0}},
        {"over zeros (no view)",
         [&](W& w) { return w.sparse(-1, 3, "VEC3", {1, 2}, W::UNSIGNED_SHORT, {3, 0, 0, 0, 3, 0}); },
         {0, 0, 0, 3, 0, 0, 0, 3, 0}},
    };
    testsupport::TempDir tmp;
    for (const Row& row : rows) {
        testsupport::GltfWriter w;
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(tmp.write("sparse.gltf", sparseTriangle(w, row.positions)), "sparse.gltf");
        ASSERT_TRUE(model) << row.what << ": " << log.first();
        ASSERT_EQ(model->meshes.size(), 1u) << row.what;
        // The mesh has no index list, so its vertices are drawn in the accessor's order. The
        // values are small whole numbers, which floats hold exactly, so plain equality is enough.
        EXPECT_EQ(positionsOf(model->meshes[0]), row.want) << row.what;
        EXPECT_TRUE(log.lines().empty()) << row.what << ": " << log.first();
    }
}

// Each row contradicts itself in one way and must be refused with a single line that also says
// why.
TEST(ModelFiles, GltfSparseAccessorsThatLieAreRefusedWithOneLogLine) {
    using W = testsupport::GltfWriter;
    const std::vector<float> base = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    struct Row {
        const char* what;
        std::function<int(W&)> positions;
        const char* why;
    };
    // Where sparse gets a last argument, it is the count the file states, whatever was really
    // written. One short index takes 2 bytes, so a stated count of 3, needing 6, runs past the
    // view, and a stated count of 0 makes the list empty. Indices have to rise strictly, so both
    // {2, 1} and {1, 1} are refused.
    const Row rows[] = {
        {"more substitutions than elements",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0, 1, 2, 3}, W::UNSIGNED_BYTE, std::vector<float>(12, 1)); },
         "substitutes 4 of its 3 elements"},
        {"an index past the elements",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0, 3}, W::UNSIGNED_SHORT, std::vector<float>(6, 1)); },
         "sparse index 3 is past its 3 elements"},
        {"a huge index",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0xFFFFFFFFu}, W::UNSIGNED_INT, {1, 1, 1}); },
         "sparse index 4294967295 is past its 3 elements"},
        {"indices that go back",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {2, 1}, W::UNSIGNED_BYTE, std::vector<float>(6, 1)); },
         "sparse indices do not increase"},
        {"an index twice",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {1, 1}, W::UNSIGNED_BYTE, std::vector<float>(6, 1)); },
         "sparse indices do not increase"},
        {"indices past their view",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0}, W::UNSIGNED_SHORT, std::vector<float>(9, 1), 3); },
         "sparse index list runs past its view"},
        {"values past their view",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0, 1, 2}, W::UNSIGNED_SHORT, {1, 1, 1}); },
         "sparse value list runs past its view"},
        {"indices of floats",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0}, W::FLOAT, {1, 1, 1}); },
         "sparse indices are not unsigned integers"},
        {"no substitutions",
         [&](W& w) { return w.sparse(w.floatView(base), 3, "VEC3", {0}, W::UNSIGNED_BYTE, {1, 1, 1}, 0); },
         "sparse with no substitutions"},
        {"a base view too short",
         [&](W& w) { return w.sparse(w.floatView({0, 0, 0}), 3, "VEC3", {0}, W::UNSIGNED_BYTE, {1, 1, 1}); },
         "(accessor 0) runs past its view"},
        {"indices in no view",
         [&](W& w) {
             // These two calls make views 0 and 1. The accessor is then written by hand, so that
             // its index list can name view 7, which does not exist.
             w.floatView(base);
             w.floatView({1, 1, 1});
             return w.add("accessors", R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","sparse":{"count":1,)"
                                       R"("indices":{"bufferView":7,"componentType":5121},"values":{"bufferView":1}}})");
         },
         "sparse index list names no buffer view"},
    };
    testsupport::TempDir tmp;
    for (const Row& row : rows) {
        testsupport::GltfWriter w;
        testsupport::LogLines log;
        EXPECT_FALSE(cc::Bundle3D::readModelAt(tmp.write("sparse.gltf", sparseTriangle(w, row.positions)), "sparse.gltf"))
            << row.what;
        // One line in all, so a refusal is not repeated by each layer it passes through.
        EXPECT_EQ(log.lines().size(), 1u) << row.what;
        EXPECT_EQ(log.count("Bundle3D: cannot read the model \"sparse.gltf\""), 1) << row.what;
        EXPECT_EQ(log.count(row.why), 1) << row.what << ": " << log.first();
    }
}

// The limit is on values read and not on bytes in the file, and a second read of the same accessor
// counts again.
TEST(ModelFiles, GltfAccessorsOfZerosCostTheirValuesEachRead) {
    // One sparse accessor over zeros of 2,000,000 positions, one triangle of them drawn by
    // 12 parts: 72,000,000 values read from a file of a few hundred bytes. The reads are
    // paid for: the model is refused, instead of going over the same nothing for as long as
    // the file has parts.
    testsupport::GltfWriter w;
    // The -1 asks for no base view, so the elements are zeros that take no room in the file. One
    // read is 2,000,000 * 3 = 6,000,000 values: eleven parts make 66,000,000, still under
    // 67,108,864, and the twelfth passes it.
    const int points = w.sparse(-1, 2000000, "VEC3", {0}, testsupport::GltfWriter::UNSIGNED_BYTE, {1, 1, 1});
    const int triangle = w.shorts({0, 1, 2}, "SCALAR");
    std::string primitives;
    for (int i = 0; i < 12; ++i)
        primitives += std::string(i ? "," : "") + "{\"attributes\":{\"POSITION\":" + std::to_string(points) +
                      "},\"indices\":" + std::to_string(triangle) + "}";
    w.add("meshes", "{\"primitives\":[" + primitives + "]}");
    w.add("nodes", R"({"mesh":0})");
    testsupport::TempDir tmp;
    testsupport::LogLines log;
    EXPECT_FALSE(cc::Bundle3D::readModelAt(tmp.write("points.gltf", w.embedded()), "points.gltf"));
    EXPECT_EQ(log.count("more than 67108864 accessor values read"), 1) << log.first();
}

// COLOR_0 may come as floats, bytes or shorts with three or four channels. Whatever the file has,
// the mesh holds four floats a vertex.
TEST(ModelFiles, GltfVertexColoursAreReadAsRgbaFromZeroToOne) {
    using W = testsupport::GltfWriter;
    struct Row {
        const char* what;
        std::function<int(W&)> colours;  // three vertices
        std::vector<float> want;         // RGBA of the three
    };
    // Integers are divided by their type's largest value: 51 / 255 and 13107 / 65535 are both 0.2,
    // and 102 / 255 is 0.4. Three-channel colours get an alpha of 1, and floats outside 0 to 1 are
    // clamped, so 2 becomes 1 and -1 becomes 0.
    const Row rows[] = {
        {"floats, RGB", [](W& w) { return w.floats({1, 0.5f, 0, 0, 1, 0.25f, 0.2f, 0.4f, 0.6f}, "VEC3"); },
         {1, 0.5f, 0, 1, 0, 1, 0.25f, 1, 0.2f, 0.4f, 0.6f, 1}},
        {"floats, RGBA, out of range clamped",
         [](W& w) { return w.floats({2, -1, 0.5f, 0.5f, 0, 0, 0, 0, 1, 1, 1, 1}, "VEC4"); },
         {1, 0, 0.5f, 0.5f, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"normalized unsigned bytes, RGBA",
         [](W& w) { return w.bytes({255, 0, 51, 102, 0, 255, 0, 255, 255, 255, 255, 0}, "VEC4", true); },
         {1, 0, 0.2f, 0.4f, 0, 1, 0, 1, 1, 1, 1, 0}},
        {"normalized unsigned shorts, RGB",
         [](W& w) { return w.shorts({65535, 0, 13107, 0, 65535, 0, 65535, 65535, 65535}, "VEC3", true); },
         {1, 0, 0.2f, 1, 0, 1, 0, 1, 1, 1, 1, 1}},
        {"unsigned bytes the file forgot to call normalized",
         [](W& w) { return w.bytes({255, 0, 51, 0, 255, 0, 255, 255, 255}, "VEC3"); },
         {1, 0, 0.2f, 1, 0, 1, 0, 1, 1, 1, 1, 1}},
    };
    testsupport::TempDir tmp;
    for (const Row& row : rows) {
        testsupport::GltfWriter w;
        const int p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        // Normals are given in the file, so the attribute order is position, normal, colour and
        // the stride is 3 + 3 + 4 = 10 floats.
        const int normals = w.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
        const int c = row.colours(w);
        w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"NORMAL\":" +
                            std::to_string(normals) + ",\"COLOR_0\":" + std::to_string(c) + "}}]}");
        w.add("nodes", R"({"mesh":0})");
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(tmp.write("coloured.gltf", w.embedded()), "coloured.gltf");
        ASSERT_TRUE(model) << row.what << ": " << log.first();
        const cc::MeshData& mesh = model->meshes[0];
        ASSERT_EQ(mesh.attributes.size(), 3u) << row.what;
        EXPECT_EQ(mesh.attributes[2].vertexAttrib, cc::MeshData::ATTRIB_COLOR) << row.what;
        EXPECT_EQ(mesh.attributes[2].size, 4) << row.what;
        ASSERT_EQ(mesh.vertexFloats(), 10) << row.what;
        ASSERT_EQ(mesh.vertices.size(), 30u) << row.what;
        // The colour starts at float 6 of each vertex. A small tolerance is needed because a value
        // such as 51 / 255 has no exact float.
        for (std::size_t v = 0; v < 3; ++v)
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(mesh.vertices[v * 10 + 6 + k], row.want[v * 4 + k], 1e-6f) << row.what << " vertex " << v << " channel " << k;
        EXPECT_TRUE(log.lines().empty()) << row.what << ": " << log.first();
    }
    // Colours of a type the format does not allow, or fewer than the vertices, are refused.
    for (const std::string& colours : {std::string(R"({"bufferView":0,"componentType":5120,"count":3,"type":"VEC3"})"),
                                       std::string(R"({"bufferView":0,"componentType":5126,"count":2,"type":"VEC3"})"),
                                       std::string(R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC2"})")}) {
        testsupport::GltfWriter w;
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        // This becomes accessor 1 over the positions' own view. That view's 36 bytes are enough
        // for each of the three, so the refusal is for the signed byte type, the count of 2 for
        // three vertices, or the two channels.
        w.add("accessors", colours);
        w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1}}]})");
        w.add("nodes", R"({"mesh":0})");
        testsupport::LogLines log;
        EXPECT_FALSE(cc::Bundle3D::readModelAt(tmp.write("coloured.gltf", w.embedded()), "coloured.gltf")) << colours;
        EXPECT_EQ(log.count("COLOR_0"), 1) << colours << ": " << log.first();
    }
}

// A clip whose keys start before 0 is moved as a whole, and keys out of order are sorted together
// with their values. Either is noted in the log, not refused.
TEST(ModelFiles, GltfClipsStartingBeforeZeroMoveAndKeysOutOfOrderAreSorted) {
    // Three clips moving node "a" along x: "early" keys from -0.5 s (and a rotation channel
    // from -0.5 s to 1 s, moved with it), "shuffled" has its keys out of order, "plain" is sound.
    testsupport::TempDir tmp;
    testsupport::GltfWriter w;
    w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0}}]})");
    w.add("nodes", R"({"name":"a","mesh":0})");
    const auto n = [](int i) { return std::to_string(i); };
    // Moved by 0.5 s, these keys stand at 0, 1 and 2, and those of the turn at 0 and 1.5. All
    // channels of a clip move by the same amount, or the turn would fall out of step with the
    // walk.
    const int early = w.floats({-0.5f, 0.5f, 1.5f}, "SCALAR");
    const int earlyTurn = w.floats({-0.5f, 1}, "SCALAR");
    // Paired with x values of 0, 1 and 2, so in time order x is 0 at 0 s, 2 at 1 s and 1 at 2 s.
    // Sorting the times without their values would give 1 at 1 s.
    const int shuffled = w.floats({0, 2, 1}, "SCALAR");
    const int plain = w.floats({0, 1}, "SCALAR");
    const int along = w.floats({0, 0, 0, 1, 0, 0, 2, 0, 0}, "VEC3");
    const int alongTwo = w.floats({0, 0, 0, 1, 0, 0}, "VEC3");
    // The identity, then (0, 0, 1, 0), which is a half turn about z.
    const int turns = w.floats({0, 0, 0, 1, 0, 0, 1, 0}, "VEC4");
    // `more` is the text of a second sampler. When it is given, a rotation channel that uses it is
    // added as well.
    const auto clip = [&](const std::string& name, int times, int values, const std::string& more) {
        w.add("animations", "{\"name\":\"" + name + "\",\"samplers\":[{\"input\":" + n(times) + ",\"output\":" + n(values) +
                                "}" + (more.empty() ? "" : "," + more) + "],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,"
                                "\"path\":\"translation\"}}" + (more.empty() ? "" : R"(,{"sampler":1,"target":{"node":0,"path":"rotation"}})") + "]}");
    };
    clip("early", early, along, "{\"input\":" + n(earlyTurn) + ",\"output\":" + n(turns) + "}");
    clip("shuffled", shuffled, along, "");
    clip("plain", plain, alongTwo, "");
    const std::string path = tmp.write("clips.gltf", w.embedded());
    testsupport::LogLines log;
    auto model = cc::Bundle3D::readModelAt(path, "clips.gltf");
    ASSERT_TRUE(model) << log.first();
    // Both kinds of repair share one line, and "plain" is not named in it.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("Bundle3D: the model \"clips.gltf\" has clips with keys before 0 seconds, moved to start at 0: \"early\"; "
                        "clips with key times out of order, put in order: \"shuffled\""),
              1)
        << log.first();

    struct Sample {
        const char* clip;
        float time, x;
    };
    const Sample samples[] = {{"early", 0, 0},    {"early", 1, 1},    {"early", 2, 2},  {"early", 0.5f, 0.5f},
                              {"shuffled", 0, 0}, {"shuffled", 1, 2}, {"shuffled", 2, 1}, {"plain", 1, 1}};
    // "early" runs from -0.5 s to 1.5 s and so lasts 2 s after the move.
    const float durations[] = {2, 2, 1};
    const char* names[] = {"early", "shuffled", "plain"};
    for (int i = 0; i < 3; ++i) {
        cc::Animation3D* clipMade = cc::Animation3D::create(path, names[i]);
        ASSERT_NE(clipMade, nullptr) << names[i];
        EXPECT_FLOAT_EQ(clipMade->getDuration(), durations[i]) << names[i];
        for (const Sample& s : samples) {
            // The samples of the three clips share one list, so those of the other two are passed
            // over.
            if (std::string(s.clip) != names[i]) continue;
            cc::Vec3 t, scale(1, 1, 1);
            cc::Quaternion r;
            clipMade->samplePose("a", s.time, &t, &r, &scale);
            EXPECT_NEAR(t.x, s.x, 1e-5f) << s.clip << " at " << s.time;
        }
    }
    // The turn of "early" moved with it: half way (0.75 s after its start) at 0.75 s.
    cc::Animation3D* turning = cc::Animation3D::create(path, "early");
    cc::Vec3 t, scale(1, 1, 1);
    cc::Quaternion r;
    turning->samplePose("a", 1.5f, &t, &r, &scale);
    // The last rotation key now stands at 1.5 s, where z is 1. The absolute value is taken because
    // a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::abs(r.z), 1, 1e-5f);
    turning->samplePose("a", 0, &t, &r, &scale);
    // At the moved first key the rotation is the identity, so w is 1 or -1.
    EXPECT_NEAR(std::abs(r.w), 1, 1e-5f);
    cc::Sprite3DCache::getInstance()->removeAllSprite3DData();
    cc::AutoreleasePool::getInstance()->clear();
}

// Tells apart what a file merely uses from what it requires: the first is left out with a note,
// the second refuses the model.
TEST(ModelFiles, GltfAttributesAndExtensionsNotReadAreNamedAndRequiredOnesRefuse) {
    testsupport::TempDir tmp;
    const auto write = [&tmp](const std::string& name, const std::string& extensions) {
        testsupport::GltfWriter w;
        const int p = w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const int uv = w.floats({0, 0, 1, 0, 0, 1}, "VEC2");
        const int tangents = w.floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, "VEC4");
        const auto n = [](int i) { return std::to_string(i); };
        // TEXCOORD_1 and _WEAR reuse the accessor of TEXCOORD_0, so each is sound as data and is
        // left out only because of its name.
        w.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + n(p) + ",\"TEXCOORD_0\":" + n(uv) +
                            ",\"TEXCOORD_1\":" + n(uv) + ",\"TANGENT\":" + n(tangents) + ",\"_WEAR\":" + n(uv) + "}}]}");
        w.add("nodes", R"({"mesh":0})");
        std::string json = w.embedded();
        // Goes in before the closing brace, so `extensions` has to begin with a comma and hold
        // whole members.
        json.insert(json.size() - 1, extensions);
        return tmp.write(name, json);
    };
    {
        testsupport::LogLines log;
        // The extension is only listed as used, so the file can still be drawn without it.
        auto model = cc::Bundle3D::readModelAt(write("used.gltf", R"(,"extensionsUsed":["KHR_texture_transform"])"), "used.gltf");
        ASSERT_TRUE(model) << log.first();
        EXPECT_EQ(model->meshes.size(), 1u);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("Bundle3D: the model \"used.gltf\" is drawn without its attributes TANGENT, TEXCOORD_1, _WEAR; "
                            "extensions KHR_texture_transform"),
                  1)
            << log.first();
    }
    {
        testsupport::LogLines log;
        // An entry in extensionsRequired says the file cannot be shown properly without that
        // extension, so it is refused even though this triangle is stored plainly.
        EXPECT_FALSE(cc::Bundle3D::readModelAt(
            write("required.gltf", R"(,"extensionsUsed":["KHR_draco_mesh_compression"],"extensionsRequired":["KHR_draco_mesh_compression"])"),
            "required.gltf"));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("Bundle3D: cannot read the model \"required.gltf\": it requires the extension "
                            "KHR_draco_mesh_compression, which is not read"),
                  1)
            << log.first();
    }
}
} // namespace

// The budget covers the models held at the same time and not one file, so the same text passes or
// fails depending on what is still referenced.
TEST(ModelFiles, ModelsHeldTogetherStayWithinTheirBudget) {
    // A file of a few hundred bytes whose accessors have no data and 2,097,152 elements each:
    // they expand to 152 MiB of model data. Four copies under four names are four models, and
    // the models held together stay within the budget: the first loads, the others are refused
    // with one line each, and freeing a model gives its bytes back.
    testsupport::GltfWriter w;
    // These accessors name no buffer view, and glTF has such elements read as zeros, so a few
    // characters of JSON stand for millions of values. A vertex takes 3 + 3 + 2 + 4 = 12 floats.
    for (const char* type : {"VEC3", "VEC3", "VEC2", "VEC4"})
        w.add("accessors", std::string(R"({"componentType":5126,"count":2097152,"type":")") + type + "\"}");
    w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2,"COLOR_0":3}}]})");
    w.add("nodes", R"({"mesh":0})");
    const std::string text = w.embedded();
    ASSERT_LT(text.size(), 1024u);
    testsupport::TempDir tmp;
    const std::size_t before = cc::model_files::modelBytesHeld();
    std::vector<std::shared_ptr<const cc::ModelData>> loaded;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "copy" + std::to_string(i) + ".gltf";
        testsupport::LogLines log;
        auto model = cc::Bundle3D::readModelAt(tmp.write(name, text), name);
        // Keeping the pointer is what keeps the bytes counted. One model takes 152 MiB, so a
        // second would make 304 MiB against a budget of 256 MiB.
        if (model) loaded.push_back(model);
        else EXPECT_EQ(log.count("would pass the budget of 268435456 bytes for the models held"), 1) << log.first();
        EXPECT_LE(log.lines().size(), 1u) << name;
        // Checked after refusals as well: a refused model must not leave the total above the
        // budget.
        EXPECT_LE(cc::model_files::modelBytesHeld(), cc::model_files::kMaxModelBytes);
    }
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->meshes.at(0).vertices.size(), 2097152u * 12);
    // 2,097,152 * 76 bytes are the 152 MiB named above.
    EXPECT_GE(cc::model_files::modelBytesHeld() - before, 2097152u * 76);
    // Drops the last reference to the one model held, which has to bring the total back to where
    // it started.
    loaded.clear();
    EXPECT_EQ(cc::model_files::modelBytesHeld(), before);
    testsupport::LogLines log;
    // This copy was refused in the loop and loads now that there is room, so a refusal does not
    // stick to a file. The result is a temporary that is freed at the end of the statement, which
    // is why the total is back at `before` on the next line.
    EXPECT_TRUE(cc::Bundle3D::readModelAt(tmp.path() + "/copy3.gltf", "copy3.gltf")) << log.first();
    EXPECT_EQ(cc::model_files::modelBytesHeld(), before);
}
