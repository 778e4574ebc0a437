// Every loader that reads a file name from a file goes through one door
// (FileUtils::resolveReferencedPath): a name that leads out of the game folders through a
// symbolic link (a folder linked to somewhere else, or a linked file) is refused, and links
// that stay inside the game folders keep working. The fixture is made at test time: a
// resource folder with links into a folder beside it.
#include "engine/base/Log.h"
#include "engine/files/DataDocument.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/particles/ParticleScript3D.h"
#include "engine/particles/ParticleSystem3D.h"
#include "engine/particles/Particles.h"
#include "engine/render/Material.h"
#include "engine/spine/SkeletonData.h"
#include "engine/nodes/Sprites.h"
#include "engine/text/Label.h"
#include "engine/three_d/Bundle3D.h"
#include "engine/tilemaps/TileMaps.h"
#include "tests/support/GltfWriter.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempDir.h"
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The body is put in as it stands, without escaping, so callers pass well-formed key and value
// elements and leave out the outer dict.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

// A sheet of one 2 x 2 frame "f" on the image `texture`.
std::string sheet(const std::string& texture) {
    // Format 0 gives the frame as plain x, y, width and height numbers. The image name is inserted
    // unchanged, so the loader sees exactly the text under test.
    return plist("<key>frames</key><dict><key>f</key><dict><key>x</key><integer>0</integer><key>y</key><integer>0</integer>"
                 "<key>width</key><integer>2</integer><key>height</key><integer>2</integer></dict></dict>"
                 "<key>metadata</key><dict><key>format</key><integer>0</integer><key>textureFileName</key><string>" +
                 texture + "</string></dict>");
}

// Also serves as the fragment shader in the two material cases. They look only at the log for a
// refusal, so whether the program links does not matter.
const char* kVertex = "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";

// Builds a new folder tree for each test. Under res, which is the resource root, `link` leads to
// the folder outside and `inner` to res/real; page.* are links to outside/secret.* and okfile.*
// links to res/real/ok.*. Each outward name has an inward twin, so a loader that fails for some
// other reason shows up too.
class ReferencedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        files = cc::FileUtils::getInstance();
        files->setDefaultResourceRootPath(tmp / "res");
        files->setSearchPaths({});
        // The same kinds of files outside the game folders (secret.*) and inside them (real/ok.*).
        for (const std::string& base : {tmp / "outside/secret", tmp / "res/real/ok"}) {
            fs::create_directories(fs::path(base).parent_path());
            cc::Image image;
            // Four texels of four bytes, 2 * 2 * 4 = 16, matching the 2 x 2 frame that sheet()
            // describes.
            const std::vector<unsigned char> texels(2 * 2 * 4, 200);
            // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no
            // test runs on half a fixture.
            ASSERT_TRUE(image.initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), 2, 2, 8));
            ASSERT_TRUE(image.saveToFile(base + ".png", false));
            // A sheet's image is found beside it, else through the search paths.
            const bool inside = base.find("/res/") != std::string::npos;
            // tmp.write takes a path relative to the temporary folder, so that folder's path and
            // the slash after it are cut off, leaving for example res/real/ok. Loaded as
            // okfile.plist, the inside sheet has real/ok.png beside it; loaded as inner/ok.plist
            // it has not, and the search paths must supply it.
            tmp.write(base.substr(tmp.path().size() + 1) + ".plist", sheet(inside ? "real/ok.png" : "secret.png"));
            tmp.write(base.substr(tmp.path().size() + 1) + ".tsx", "<tileset name=\"t\" tilewidth=\"2\" tileheight=\"2\"/>");
            tmp.write(base.substr(tmp.path().size() + 1) + ".mtl", "newmtl m\nKd 1 0 0\n");
            tmp.write(base.substr(tmp.path().size() + 1) + ".vert", kVertex);
            tmp.write(base.substr(tmp.path().size() + 1) + ".bin", triangle().binary());
        }
        fs::create_directory_symlink(tmp / "outside", tmp / "res/link");
        fs::create_directory_symlink(tmp / "res/real", tmp / "res/inner");
        for (const char* ext : {".png", ".plist", ".tsx", ".mtl", ".vert", ".bin"}) {
            // The slash operator binds tighter than the plus, so the extension is added to the
            // finished path: outside/secret and .png give outside/secret.png.
            fs::create_symlink(tmp / "outside/secret" + ext, tmp / "res/page" + ext);
            fs::create_symlink(tmp / "res/real/ok" + ext, tmp / "res/okfile" + ext);
        }
    }
    void TearDown() override {
        // The frame cache is a singleton that outlives the fixture; a frame "f" left in it could
        // answer for the next test.
        cc::SpriteFrameCache::getInstance()->removeSpriteFrames();
        // The resource root set in SetUp lies in this fixture's own temporary folder, so the
        // instance that holds it is not kept for later tests.
        cc::FileUtils::destroyInstance();
    }
    // A file of its own for each load, so that no cache answers for an earlier one.
    std::string write(const std::string& ext, const std::string& text) {
        // One counter serves every extension, giving file1.json, file2.json and so on. The files
        // lie directly in res, so a name such as link/secret.png is relative to the folder that
        // holds the links.
        return tmp.write("res/file" + std::to_string(++_count) + ext, text);
    }
    // Returns the writer rather than finished text, so that the image case can still add an
    // "images" entry before rendering. The primitive refers to positions as 0 and indices as 1,
    // the order in which they are added here.
    static testsupport::GltfWriter triangle() {
        testsupport::GltfWriter w;
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        w.shorts({0, 1, 2}, "SCALAR");
        w.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]})");
        w.add("nodes", R"({"mesh":0})");
        w.add("materials", R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}})");
        w.add("textures", R"({"source":0})");
        return w;
    }
    testsupport::TempDir tmp;
    cc::FileUtils* files = nullptr;
    int _count = 0;
};

TEST_F(ReferencedLinks, EveryLoaderRefusesANameThatLeadsOutThroughALink) {
    using cc::FileUtils;
    // What each loader took of the file `name` names: true when it read it.
    struct Loader {
        const char* kind;
        const char* ext;
        bool plainNamesOnly;  // names with a folder are refused by their text alone
        std::function<bool(const std::string& name)> took;
    };
    // Gives the answer where the load's result is not examined: true when the load logged no line
    // containing "outside the", false when it logged at least one. The collector must exist before
    // load() runs.
    const auto refusedAsOutside = [](const std::function<void()>& load) {
        testsupport::LogLines log;
        load();
        return log.count("outside the") == 0;
    };
    const Loader loaders[] = {
        {"bitmap font page", ".png", false,
         [&](const std::string& name) {
             const std::string fnt = write(".fnt", "page id=0 file=\"" + name + "\"\ncommon lineHeight=2 base=2\n"
                                                   "char id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=0 xadvance=2 page=0\n");
             return cc::Label::createWithBMFont(fnt, "A") != nullptr;
         }},
        {"character map image", ".png", false,
         [&](const std::string& name) {
             return cc::Label::createWithCharMap(write(".plist", plist(
                        "<key>format</key><string>character-map</string><key>version</key><integer>1</integer>"
                        "<key>image</key><string>" + name + "</string><key>cellWidth</key><integer>1</integer>"
                        "<key>cellHeight</key><integer>1</integer><key>firstCharacter</key><integer>32</integer>"))) != nullptr;
         }},
        {"skeleton atlas page", ".png", true,
         [&](const std::string& name) {
             // A missing atlas and an atlas whose first page has no texture both count as not
             // read.
             auto atlas = spine::Atlas::readFile(write(".atlas", "\n" + name + "\nsize: 2, 2\nr\n  bounds: 0, 0, 2, 2\n"));
             return atlas && atlas->pages()[0].texture != nullptr;
         }},
        {"particle texture", ".png", false,
         [&](const std::string& name) {
             return refusedAsOutside([&] {
                 cc::ParticleSystemQuad::create(write(".plist", plist("<key>maxParticles</key><integer>1</integer>"
                                                                     "<key>textureFileName</key><string>" + name + "</string>")));
             });
         }},
        {"3D particle material texture", ".png", false,
         [&](const std::string& name) {
             const std::string materials = write(".json", R"({"format": "particle-materials-3d", "version": 1,
                 "materials": {"m": {"texture": ")" + name + R"("}}})");
             // Both files lie in res, so the script names the materials file by what follows the
             // last slash of its path.
             const std::string script = write(".json", R"({"format": "particle-script-3d", "version": 1, "materials": ")" +
                                                          materials.substr(materials.rfind('/') + 1) + R"(",
                 "system": {"techniques": [{"material": "m", "render": {"type": "quad"}, "emitters": [{"type": "point"}]}]}})");
             cc::PUParticleSystem3D* system = cc::PUParticleSystem3D::create(script);
             if (!system || system->getTechniques().empty()) return false;
             // The cast yields null for any other renderer, so only a quad renderer that holds a
             // texture counts as success.
             auto* quad = dynamic_cast<cc::Particle3DQuadRender*>(system->getTechniques()[0]->getRender());
             return quad && quad->getTexture() != nullptr;
         }},
        {"material texture", ".png", false,
         [&](const std::string& name) {
             return refusedAsOutside([&] {
                 // Both shaders stay inside the game folders, which leaves the sampler path as the
                 // only name that can lead out.
                 cc::Material::createWithFilename(write(".material",
                     "material m\n{\n technique t\n {\n  pass p\n  {\n   shader\n   {\n    vertexShader = real/ok.vert\n"
                     "    fragmentShader = real/ok.vert\n    sampler u_texture0\n    {\n     path = " + name +
                     "\n    }\n   }\n  }\n }\n}\n"));
             });
         }},
        {"material shader", ".vert", false,
         [&](const std::string& name) {
             return refusedAsOutside([&] {
                 cc::Material::createWithFilename(write(".material",
                     "material m\n{\n technique t\n {\n  pass p\n  {\n   shader\n   {\n    vertexShader = " + name +
                     "\n    fragmentShader = real/ok.vert\n   }\n  }\n }\n}\n"));
             });
         }},
        {"tile map tileset image", ".png", false,
         [&](const std::string& name) {
             // The map is passed as text and has no file of its own, so the folder is handed over
             // with it for the image name to start from.
             return cc::TMXMapInfo::createWithXML(
                        "<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"2\" tileheight=\"2\">"
                        "<tileset firstgid=\"1\" tilewidth=\"2\" tileheight=\"2\"><image source=\"" + name +
                        "\" width=\"2\" height=\"2\"/></tileset></map>",
                        tmp / "res/") != nullptr;
         }},
        {"tile map tileset file", ".tsx", false,
         [&](const std::string& name) {
             return cc::TMXMapInfo::createWithXML(
                        "<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"2\" tileheight=\"2\">"
                        "<tileset firstgid=\"1\" source=\"" + name + "\"/></map>",
                        tmp / "res/") != nullptr;
         }},
        {"sprite sheet texture", ".png", false,
         [&](const std::string& name) {
             cc::SpriteFrameCache* frames = cc::SpriteFrameCache::getInstance();
             // Every sheet calls its frame "f", so one left by an earlier load would pass for this
             // load's frame.
             frames->removeSpriteFrames();
             frames->addSpriteFramesWithFile(write(".plist", sheet(name)));
             return frames->getSpriteFrameByName("f") != nullptr;
         }},
        {"animation file's sheet", ".plist", false,
         [&](const std::string& name) {
             cc::SpriteFrameCache* frames = cc::SpriteFrameCache::getInstance();
             frames->removeSpriteFrames();
             // The animation list is empty; the file matters only for its spritesheets entry, and
             // the frame "f" appearing in the frame cache shows that the sheet was followed.
             cc::AnimationCache::getInstance()->addAnimationsWithFile(write(".plist", plist(
                 "<key>animations</key><dict/><key>properties</key><dict><key>format</key><integer>2</integer>"
                 "<key>spritesheets</key><array><string>" + name + "</string></array></dict>")));
             return frames->getSpriteFrameByName("f") != nullptr;
         }},
        {"OBJ material file", ".mtl", false,
         [&](const std::string& name) {
             auto model = cc::Bundle3D::readModelAt(
                 write(".obj", "mtllib " + name + "\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), "m.obj");
             // A model alone is not enough: its mesh must carry material m, which only the .mtl
             // file defines.
             return model && model->meshes.size() == 1 && model->meshes[0].materialName == "m";
         }},
        {"OBJ texture", ".png", false,
         [&](const std::string& name) {
             const std::string mtl = write(".mtl", "newmtl m\nmap_Kd " + name + "\n");
             auto model = cc::Bundle3D::readModelAt(write(".obj", "mtllib " + mtl.substr(mtl.rfind('/') + 1) +
                                                                      "\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
                                                    "m.obj");
             return model && model->meshes.size() == 1 && !model->meshes[0].texturePath.empty();
         }},
        {"glTF buffer", ".bin", false,
         [&](const std::string& name) { return cc::Bundle3D::readModelAt(write(".gltf", triangle().json(name)), "m.gltf") != nullptr; }},
        {"glTF image", ".png", false,
         [&](const std::string& name) {
             testsupport::GltfWriter w = triangle();
             // Supplies image 0, to which the triangle's texture refers by its source; the buffer
             // comes from real/ok.bin, so only the image name is on trial.
             w.add("images", R"({"uri":")" + name + R"("})");
             auto model = cc::Bundle3D::readModelAt(write(".gltf", w.json("real/ok.bin")), "m.gltf");
             return model && model->meshes.size() == 1 && !model->meshes[0].texturePath.empty();
         }},
        // Studio, builder and armature files name their images, sheets, fonts and sounds
        // through the document they are read from.
        {"studio, builder and armature file", ".png", false,
         [&](const std::string& name) {
             cc::doc::Document document("Test");
             const std::string file = write(".json", R"({"format": "sample", "version": 1})");
             // The document is loaded first because names are resolved through it; an empty path
             // means that the name was not accepted.
             return document.load(file.substr(file.rfind('/') + 1), "sample", 1) && !document.resolve(name, "image").empty();
         }},
    };
    for (const Loader& loader : loaders) {
        SCOPED_TRACE(loader.kind);
        const std::string ext = loader.ext;
        struct Name {
            std::string name;
            bool inside;
            bool folder;
        };
        const Name names[] = {
            {"link/secret" + ext, false, true},  // under a folder linked outside
            {"page" + ext, false, false},        // a file linked outside
            {"okfile" + ext, true, false},       // a file linked inside
            {"inner/ok" + ext, true, true},      // under a folder linked inside
        };
        for (const Name& n : names) {
            // Such a loader turns down inner/ok as well because of the folder in it, so expecting
            // n.inside would fail there.
            if (loader.plainNamesOnly && n.folder) continue;
            SCOPED_TRACE(n.name);
            EXPECT_EQ(loader.took(n.name), n.inside);
        }
    }
}

// The door itself: what a name leads to, and the one line it says when it refuses.
TEST_F(ReferencedLinks, TheDoorSaysWhereANameLeads) {
    using Lookup = cc::FileUtils::ReferenceLookup;
    // a.fnt is never written. Its path only supplies the folder for the lookups beside it and the
    // start of the message.
    const std::string referrer = tmp / "res/a.fnt";
    struct Case {
        const char* name;
        Lookup lookup;
        // An accepted link comes back under its own path, not its target's: okfile.png gives
        // res/okfile.png rather than res/real/ok.png.
        std::string found;  // "" when nothing is found or it is refused
        // Tells the two empty results apart: a missing file is silent, a refused one logs a line.
        bool refused;
    } cases[] = {
        {"okfile.png", Lookup::BesideOnly, tmp / "res/okfile.png", false},
        {"inner/ok.png", Lookup::Beside, tmp / "res/inner/ok.png", false},
        {"real/ok.png", Lookup::SearchPaths, tmp / "res/real/ok.png", false},
        {"page.png", Lookup::Beside, "", true},
        {"link/secret.png", Lookup::SearchPaths, "", true},
        {"none.png", Lookup::Beside, "", false},
        {"../outside/none.png", Lookup::BesideOnly, "", true},  // missing, but its name leads out
        {"", Lookup::Beside, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogLines log;
        EXPECT_EQ(files->resolveReferencedPath(referrer, c.name, c.lookup), c.found);
        EXPECT_EQ(log.lines().size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(log.count(referrer + ": '" + c.name + "' lies outside the resource folders; it is not read"), 1);
        }
        std::string refusal;
        // With a string to fill, the path must be the same and the bare reason goes into the
        // string, without the referrer and the name. For none.png, merely missing, it stays empty.
        // This call comes after the log checks, so nothing it logs is counted in them.
        EXPECT_EQ(files->resolveReferencedPath(referrer, c.name, c.lookup, &refusal), c.found);
        EXPECT_EQ(refusal, c.refused ? "lies outside the resource folders" : "");
    }
}

} // namespace
