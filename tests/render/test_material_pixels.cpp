// Models drawn with materials read from material files: each pass's program and uniforms,
// its render state (blending, culling, depth), several passes one over the other, and the
// GL state that binding a pass changes and unbinding it puts back.
#include "gl_query_counter.h"
#include "offscreen_frame.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprites.h"
#include "engine/render/GLState.h"
#include "engine/render/Material.h"
#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/three_d/Sprite3D.h"
#include "tests/support/TempDir.h"
#include "engine/nodes/ClippingNode.h"

#include <GL/glew.h>

#include <filesystem>
#include <fstream>

namespace {

// A flat colour from the uniform u_paint, over the position only.
const char* const kVertex = R"(attribute vec4 a_position;
uniform mat4 u_MVPMatrix;
void main() { gl_Position = u_MVPMatrix * a_position; }
)";
const char* const kFragment = R"(uniform vec4 u_paint;
void main() { gl_FragColor = u_paint; }
)";

class MaterialPixels : public OffscreenFrame {
protected:
    void SetUp() override {
        OffscreenFrame::SetUp();
        write("flat.vert", kVertex);
        write("flat.frag", kFragment);
        // A blue frame: blended colours show what lay below.
        director->setClearColor(cc::Color4F(0, 0, 1, 1));
    }
    void TearDown() override { director->setClearColor(cc::Color4F(0, 0, 0, 1)); }

    static void write(const std::string& name, const std::string& text) {
        std::ofstream(folder() + "/" + name) << text;
    }

    // One pass of the flat program painting `paint` ("r, g, b, a") with these render states.
    static std::string pass(const std::string& name, const std::string& paint, const std::string& states) {
        return "        pass " + name + "\n        {\n            shader\n            {\n" +
               "                vertexShader = " + folder() + "/flat.vert\n" +
               "                fragmentShader = " + folder() + "/flat.frag\n" +
               "                u_paint = " + paint + "\n            }\n" +
               "            renderState\n            {\n" + states + "            }\n        }\n";
    }

    // A material file of one technique with these passes; the material read from it.
    static cc::Material* material(const std::string& file, const std::string& passes) {
        write(file, "material test\n{\n    technique only\n    {\n" + passes + "    }\n}\n");
        return cc::Material::createWithFilename(folder() + "/" + file);
    }

    // A square facing the viewer on the plane z = 0, from (60, 40) to (180, 120): the
    // default 3D projection maps that plane one point to one pixel. Texture coordinates
    // run from 0 at the left to 1 at the right.
    cc::Sprite3D* square(cc::Material* material) {
        cc::MeshData data;
        data.name = "square";
        data.vertices = {60, 40, 0, 0, 1, 180, 40, 0, 1, 1, 180, 120, 0, 1, 0, 60, 120, 0, 0, 0};
        cc::MeshVertexAttrib position, texCoord;
        position.size = 3;
        position.type = GL_FLOAT;
        position.vertexAttrib = cc::MeshData::ATTRIB_POSITION;
        position.attribSizeBytes = 12;
        texCoord.size = 2;
        texCoord.type = GL_FLOAT;
        texCoord.vertexAttrib = cc::MeshData::ATTRIB_TEX_COORD;
        texCoord.attribSizeBytes = 8;
        data.attributes = {position, texCoord};
        data.indices = {0, 1, 2, 0, 2, 3};  // counter-clockwise seen from the viewer
        auto* sprite = cc::Sprite3D::create();
        sprite->addMesh(cc::Mesh::create(data));
        if (material) sprite->setMaterial(material);
        scene->addChild(sprite);
        return sprite;
    }
};

TEST_F(MaterialPixels, PassProgramUniformAndBlendingFromTheFile) {
    // Red at alpha 0.5 blended (source alpha, one minus source alpha) over blue:
    // 0.5 * (1, 0, 0) + 0.5 * (0, 0, 1) = (128, 0, 128). Outside the square stays blue.
    cc::Material* blended = material("blended.material",
                                     pass("paint", "1, 0, 0, 0.5",
                                          "                blend = true\n"
                                          "                blendSrc = SRC_ALPHA\n"
                                          "                blendDst = ONE_MINUS_SRC_ALPHA\n"));
    ASSERT_NE(blended, nullptr);
    square(blended);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 128, 0, 128);
    EXPECT_PIXEL(frame, 62, 42, 128, 0, 128);
    EXPECT_PIXEL(frame, 178, 118, 128, 0, 128);
    EXPECT_PIXEL(frame, 30, 80, 0, 0, 255);
    EXPECT_PIXEL(frame, 120, 140, 0, 0, 255);
}

TEST_F(MaterialPixels, SamplerTextureReachesThePassProgram) {
    // A 2 x 1 texture, green on the left and red on the right, sampled at the mesh's texture
    // coordinates (nearest): the square's left half green, its right half red.
    const std::vector<unsigned char> texels = {0, 255, 0, 255, 255, 0, 0, 255};
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(texels.data(), static_cast<ssize_t>(texels.size()), 2, 1, 8));
    ASSERT_TRUE(image.saveToFile(folder() + "/halves.png", false));
    write("textured.vert", R"(attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying vec2 v_texCoord;
void main() { gl_Position = u_MVPMatrix * a_position; v_texCoord = a_texCoord; }
)");
    write("textured.frag", R"(uniform sampler2D u_texture0;
varying vec2 v_texCoord;
void main() { gl_FragColor = texture2D(u_texture0, v_texCoord); }
)");
    write("textured.material", "material textured\n{\n    technique only\n    {\n        pass one\n        {\n"
                               "            shader\n            {\n"
                               "                vertexShader = " + folder() + "/textured.vert\n"
                               "                fragmentShader = " + folder() + "/textured.frag\n"
                               "                sampler u_texture0\n                {\n"
                               "                    path = " + folder() + "/halves.png\n"
                               "                    minFilter = NEAREST\n                    magFilter = NEAREST\n"
                               "                }\n            }\n        }\n    }\n}\n");
    cc::Material* textured = cc::Material::createWithFilename(folder() + "/textured.material");
    ASSERT_NE(textured, nullptr);
    square(textured);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 90, 80, 0, 255, 0);
    EXPECT_PIXEL(frame, 150, 80, 255, 0, 0);
}

// Shaders and textures a material names that lie outside its own folder, the search paths and
// the writable folder are refused, by absolute path or by a name climbing out, before they are read.
TEST_F(MaterialPixels, FilesOutsideItsFolderAndTheSearchPathsAreRefused) {
    testsupport::TempDir outside;
    const std::string vert = outside.write("flat.vert", kVertex), frag = outside.write("flat.frag", kFragment);
    const std::string png = outside.path() + "/halves.png";
    cc::Image image;
    const std::vector<unsigned char> texels = {0, 255, 0, 255};
    ASSERT_TRUE(image.initWithRawData(texels.data(), 4, 1, 1, 8));
    ASSERT_TRUE(image.saveToFile(png, false));
    const std::string climbing = "../" + outside.path().substr(outside.path().rfind('/') + 1);
    const std::vector<std::string> searchPaths = cc::FileUtils::getInstance()->getSearchPaths();
    cc::FileUtils::getInstance()->addSearchPath(folder() + "/");
    auto shader = [](const std::string& v, const std::string& f, const std::string& sampler) {
        return "        pass one\n        {\n            shader\n            {\n                vertexShader = " + v +
               "\n                fragmentShader = " + f + "\n" + sampler + "            }\n        }\n";
    };
    const std::string inside = folder() + "/flat.vert", insideFrag = folder() + "/flat.frag";
    // Links in the material's folder: to a shader, a texture and a folder outside it, and one
    // to a shader beside it.
    std::error_code linkError;
    std::filesystem::create_symlink(vert, folder() + "/away.vert", linkError);
    std::filesystem::create_symlink(png, folder() + "/away.png", linkError);
    std::filesystem::create_symlink(outside.path(), folder() + "/away", linkError);
    std::filesystem::create_symlink(inside, folder() + "/again.vert", linkError);
    ASSERT_TRUE(std::filesystem::is_symlink(folder() + "/again.vert"));
    const struct {
        const char* what;
        std::string pass;
    } cases[] = {
        {"vertex shader by absolute path", shader(vert, insideFrag, "")},
        {"fragment shader by absolute path", shader(inside, frag, "")},
        {"vertex shader climbing out", shader(climbing + "/flat.vert", insideFrag, "")},
        {"texture by absolute path",
         shader(inside, insideFrag, "                sampler u_texture0\n                {\n                    path = " + png +
                                        "\n                }\n")},
        {"vertex shader through a link leading out", shader(folder() + "/away.vert", insideFrag, "")},
        {"vertex shader by name through a link leading out", shader("away.vert", insideFrag, "")},
        {"fragment shader in a linked folder outside", shader(inside, "away/flat.frag", "")},
        {"texture through a link leading out",
         shader(inside, insideFrag, "                sampler u_texture0\n                {\n                    path = away.png"
                                    "\n                }\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(material("outside.material", c.pass), nullptr);
        cc::removeLogObserver(observer);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find("lies outside the search paths"), std::string::npos) << lines.front();
    }
    // The same files beside the material (and a name through the search paths) are read, also
    // through a link that stays beside it.
    EXPECT_NE(material("beside.material", shader("flat.vert", insideFrag, "")), nullptr);
    EXPECT_NE(material("linked.material", shader("again.vert", insideFrag, "")), nullptr);
    EXPECT_NE(material("linked2.material", shader(folder() + "/again.vert", insideFrag, "")), nullptr);
    cc::FileUtils::getInstance()->setSearchPaths(searchPaths);
}

TEST_F(MaterialPixels, SecondPassDrawsOverTheFirstWithItsOwnState) {
    // Pass one paints opaque red without blending; pass two adds green (one, one): yellow.
    cc::Material* twoPasses = material("two.material",
                                       pass("base", "1, 0, 0, 1", "                blend = false\n") +
                                           pass("glow", "0, 1, 0, 1",
                                                "                blend = true\n"
                                                "                blendSrc = ONE\n"
                                                "                blendDst = ONE\n"));
    ASSERT_NE(twoPasses, nullptr);
    ASSERT_EQ(twoPasses->getTechnique()->getPassCount(), 2);
    square(twoPasses);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 255, 255, 0);
    EXPECT_PIXEL(frame, 30, 80, 0, 0, 255);
}

TEST_F(MaterialPixels, CullAndDepthStatesDecideWhatIsDrawn) {
    // Opaque red, with these states: culling the front faces or a depth test that never
    // passes leaves the frame blue; culling the back faces (the square faces the viewer)
    // or a depth test that always passes draws it.
    struct Case {
        const char* states;
        bool drawn;
    } cases[] = {
        {"                cullFace = true\n                cullFaceSide = FRONT\n", false},
        {"                cullFace = true\n                cullFaceSide = BACK\n", true},
        {"                depthTest = true\n                depthFunc = NEVER\n", false},
        {"                depthTest = true\n                depthFunc = ALWAYS\n", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.states);
        cc::Material* red = material("state" + std::to_string(++n) + ".material", pass("paint", "1, 0, 0, 1", c.states));
        ASSERT_NE(red, nullptr);
        cc::Sprite3D* sprite = square(red);
        const Frame frame = capture();
        if (c.drawn)
            EXPECT_PIXEL(frame, 120, 80, 255, 0, 0);
        else
            EXPECT_PIXEL(frame, 120, 80, 0, 0, 255);
        sprite->removeFromParent();
    }
}

TEST_F(MaterialPixels, MaterialAndTechniqueStatesReachThePassesBelowThem) {
    // The material culls the front faces; its pass sets nothing of its own: nothing drawn.
    write("owner.material", "material owner\n{\n    renderState\n    {\n        cullFace = true\n"
                            "        cullFaceSide = FRONT\n    }\n    technique only\n    {\n" +
                                pass("paint", "1, 0, 0, 1", "") + "    }\n}\n");
    cc::Material* owner = cc::Material::createWithFilename(folder() + "/owner.material");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(owner->getStateBlock(), nullptr);
    EXPECT_EQ(owner->getStateBlock()->getSetStates(),
              uint32_t(cc::RenderState::StateBlock::CULL_FACE | cc::RenderState::StateBlock::CULL_FACE_SIDE));
    square(owner);
    EXPECT_PIXEL(capture(), 120, 80, 0, 0, 255);
}

TEST_F(MaterialPixels, UnbindPutsBackWhatBindChanged) {
    // The states a pass and a render state bind, read back from GL before and after.
    cc::Material* strict = material("strict.material",
                                    pass("paint", "1, 0, 0, 1",
                                         "                blend = true\n"
                                         "                blendSrc = DST_COLOR\n"
                                         "                blendDst = ZERO\n"
                                         "                cullFace = true\n"
                                         "                cullFaceSide = FRONT\n"
                                         "                frontFace = CW\n"
                                         "                depthTest = true\n"
                                         "                depthWrite = false\n"
                                         "                depthFunc = GREATER\n"));
    ASSERT_NE(strict, nullptr);
    cc::Pass* first = strict->getTechnique()->getPassByIndex(0);
    cc::Texture2D* texture = solidTexture(2, 2, cc::Color4B(1, 2, 3, 255));
    strict->setTexture(texture);

    // The state in force before, set through the state layer (the one owner of GL state).
    cc::GL::DrawState before;
    before.setBlending(cc::GL::Blending());
    before.setFaces(cc::GL::Faces());
    cc::GL::Depth depth;
    depth.func = GL_LEQUAL;
    before.setDepth(depth);
    before.setTexture(0, 0);
    before.setProgram(0);
    cc::GL::applyDrawState(before);
    auto integer = [](GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    };
    auto depthMask = [] {
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        return mask == GL_TRUE;
    };

    first->bind(cc::Mat4());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_DST_COLOR);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CW);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(depthMask());
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_GREATER);
    // The material's texture (the pass's owner's owner) on unit 0, the pass's program in use.
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture->getName()));
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(first->getGLProgramState()->getGLProgram()->getProgram()));
    EXPECT_TRUE(first->hasKeptState());

    first->unbind();
    EXPECT_FALSE(first->hasKeptState());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CCW);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(depthMask());
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);

    // A render state bound for the pass applies its own block and texture only; the pass
    // puts back what was in force before.
    strict->getTechnique()->bind(first);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);  // the technique has no texture
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    strict->bind(first);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture->getName()));
    first->unbind();
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
    // Unbinding again, with nothing kept, changes nothing.
    cc::GL::setBlend(true, GL_ONE, GL_ZERO);
    first->unbind();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    cc::GL::setBlend(false, GL_ONE, GL_ZERO);
}

} // namespace

namespace {

// A frame of the drawings that set GL state (sprites of two textures, shapes, stencil and
// scissor clipping, a render texture drawn by itself, a model drawn through material passes
// that blend, cull and test depth) asks GL nothing: the state layer's record answers. The
// pixels show the state each drawing needed was in force.
TEST_F(MaterialPixels, AFrameAsksGLForNoState) {
    cc::Material* tint = material("query.material", pass("paint", "0, 1, 0, 0.5",
                                                         "                blend = true\n"
                                                         "                blendSrc = SRC_ALPHA\n"
                                                         "                blendDst = ONE_MINUS_SRC_ALPHA\n"
                                                         "                cullFace = true\n"
                                                         "                depthTest = true\n"));
    ASSERT_NE(tint, nullptr);
    square(tint);
    for (int i = 0; i < 2; ++i) {
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(4, 4, cc::Color4B(255, 0, 0, 255)));
        sprite->setScale(5);
        sprite->setPosition(cc::Vec2(20 + 10.0f * i, 20));
        scene->addChild(sprite);
    }
    auto* circle = cc::DrawNode::create();
    circle->drawSolidCircle(cc::Vec2(210, 140), 10, 0, 32, cc::Color4F(1, 1, 1, 1));
    auto* stencil = cc::ClippingNode::create(circle);
    auto* clipped = cc::DrawNode::create();
    clipped->drawSolidRect(cc::Vec2(190, 120), cc::Vec2(230, 160), cc::Color4F(1, 1, 0, 1));
    stencil->addChild(clipped);
    scene->addChild(stencil);
    auto* window = cc::ClippingRectangleNode::create(cc::Rect(0, 140, 20, 20));
    auto* inside = cc::DrawNode::create();
    inside->drawSolidRect(cc::Vec2(0, 120), cc::Vec2(40, 160), cc::Color4F(1, 0, 1, 1));
    window->addChild(inside);
    scene->addChild(window);
    auto* target = cc::RenderTexture::create(16, 16);
    target->setAutoDraw(true);
    target->setClearFlags(GL_COLOR_BUFFER_BIT);
    target->setClearColor(cc::Color4F(1, 1, 1, 1));
    target->setPosition(cc::Vec2(120, 150));
    scene->addChild(target);

    director->mainLoop(0);  // programs built, textures uploaded, buffers made
    gl_queries::reset();
    for (int i = 0; i < 2; ++i) director->mainLoop(0);
    EXPECT_EQ(gl_queries::count(), 0u);
    // The count sees a query made here.
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
    EXPECT_EQ(gl_queries::count(), 1u);

    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 0, 128, 128);   // half green over the blue frame
    EXPECT_PIXEL(frame, 25, 20, 255, 0, 0);      // the sprites
    EXPECT_PIXEL(frame, 210, 140, 255, 255, 0);  // inside the stencil
    EXPECT_PIXEL(frame, 192, 122, 0, 0, 255);    // outside it
    EXPECT_PIXEL(frame, 10, 150, 255, 0, 255);   // inside the scissor
    EXPECT_PIXEL(frame, 30, 130, 0, 0, 255);     // outside it
    EXPECT_PIXEL(frame, 120, 150, 255, 255, 255);  // the render texture's cleared buffer
}

} // namespace
