// Wavefront models read from files the test writes: corners whose indices point past the
// data, and material and texture names that lead out of the resource folders.
#include "engine/base/Log.h"
#include "engine/three_d/Model.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The engine's log lines while it lives.
struct LogLines {
    LogLines() {
        id = cc::addLogObserver([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    ~LogLines() { cc::removeLogObserver(id); }
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    int id = 0;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(ModelFiles, IndicesPastTheDataReadAsZerosWithOneLogLine) {
    testsupport::TempDir tmp;
    const std::string path = tmp.write("bad.obj", "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\nf 1 2 40\nf 1 50 60\n");
    LogLines log;
    auto model = cc::Bundle3D::readModelAt(path, "bad.obj");
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    const std::vector<float>& v = model->meshes[0].vertices;
    ASSERT_EQ(v.size(), 27u);  // 9 corners of 3 floats
    EXPECT_EQ((std::vector<float>(v.begin(), v.begin() + 9)), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Face 2's third corner, then face 3: a good corner and two past the data.
    EXPECT_EQ((std::vector<float>(v.begin() + 15, v.end())), (std::vector<float>{0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log.count("point past its vertex data"), 1);
}

TEST(ModelFiles, MaterialAndTextureNamesOutsideTheResourceFoldersAreNotRead) {
    testsupport::TempDir tmp;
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
        const std::string path = tmp.write("models/m.obj", "mtllib " + row.mtllib + "\nusemtl " + row.use + "\n" + shape);
        LogLines log;
        auto model = cc::Bundle3D::readModelAt(path, "m.obj");
        ASSERT_TRUE(model) << row.what;
        ASSERT_EQ(model->meshes.size(), 1u) << row.what;
        EXPECT_EQ(model->meshes[0].materialName, row.material) << row.what;
        EXPECT_EQ(!model->meshes[0].texturePath.empty(), row.texture) << row.what;
        if (*row.logged) {
            EXPECT_EQ(log.count(row.logged), 1) << row.what;
        }
    }
}

} // namespace
