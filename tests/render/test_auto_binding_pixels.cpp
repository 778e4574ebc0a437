// Uniforms bound by name to the engine's values: a sprite whose shader takes its matrices that
// way draws where the same sprite with the matrices set by hand does, and the time reaches it.
#include "offscreen_frame.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/GLProgramState.h"
#include <string>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

class AutoBindingPixels : public OffscreenFrame {
protected:
    // A textured program whose vertices are placed by `placement` (GLSL over a_position) and
    // whose colour is the texel times the vertex colour times `tint` (GLSL vec4).
    static cc::GLProgram* program(const std::string& uniforms, const std::string& placement,
                                  const std::string& tint = "vec4(1.0)") {
        const std::string vertex = "attribute vec4 a_position;\nattribute vec4 a_color;\nattribute vec2 a_texCoord;\n" +
                                   uniforms + "varying vec4 v_color;\nvarying vec2 v_texCoord;\nvoid main() {\n" +
                                   "    gl_Position = " + placement + ";\n    v_color = a_color;\n" +
                                   "    v_texCoord = a_texCoord;\n}\n";
        const std::string fragment = "uniform sampler2D u_texture0;\n" + uniforms +
                                     "varying vec4 v_color;\nvarying vec2 v_texCoord;\nvoid main() {\n" +
                                     "    gl_FragColor = texture2D(u_texture0, v_texCoord) * v_color * " + tint + ";\n}\n";
        cc::GLProgram* made = cc::GLProgram::createWithByteArrays(vertex.c_str(), fragment.c_str());
        EXPECT_NE(made, nullptr);
        return made;
    }

    // A 20 x 20 sprite of `color` centred at `at` drawn with `state`.
    cc::Sprite* sprite(Color4B color, Vec2 at, cc::GLProgramState* state) {
        auto* made = cc::Sprite::createWithTexture(solidTexture(20, 20, color));
        made->setPosition(at);
        made->setGLProgramState(state);
        scene->addChild(made);
        return made;
    }
};

TEST_F(AutoBindingPixels, MatricesBoundByNameDrawWhereTheMatricesSetByHandDo) {
    // Each sprite covers 10 points to each side of its position, on the plane z = 0 that the
    // default projection maps one point to one pixel.
    cc::GLProgram* single = program("uniform mat4 u_mvp;\n", "u_mvp * a_position");
    cc::GLProgram* split = program("uniform mat4 u_p;\nuniform mat4 u_mv;\n", "u_p * u_mv * a_position");
    ASSERT_TRUE(single && split);
    auto* byHand = cc::GLProgramState::create(single);
    byHand->setUniformMat4("u_mvp", director->getMatrix(cc::MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    auto* viewProjection = cc::GLProgramState::create(single);
    viewProjection->setParameterAutoBinding("u_mvp", "VIEW_PROJECTION_MATRIX");
    auto* modelViewProjection = cc::GLProgramState::create(single);
    modelViewProjection->setParameterAutoBinding("u_mvp", "MODEL_VIEW_PROJECTION_MATRIX");
    auto* projectionAndModelView = cc::GLProgramState::create(split);
    projectionAndModelView->setParameterAutoBinding("u_p", "PROJECTION_MATRIX");
    projectionAndModelView->setParameterAutoBinding("u_mv", "MODEL_VIEW_MATRIX");
    auto* appliedOnce = cc::GLProgramState::create(single);
    appliedOnce->applyAutoBinding("u_mvp", "VIEW_PROJECTION_MATRIX");  // the value now, outside a draw
    EXPECT_TRUE(appliedOnce->getAutoBindings().empty());
    // A name the engine does not have binds nothing, with a log line.
    std::vector<std::string> lines;
    const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    auto* unknown = cc::GLProgramState::create(single);
    unknown->setParameterAutoBinding("u_mvp", "NO_SUCH_VALUE");
    cc::removeLogObserver(observer);
    EXPECT_TRUE(unknown->getAutoBindings().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("NO_SUCH_VALUE"), std::string::npos) << lines[0];

    struct Case {
        const char* name;
        cc::GLProgramState* state;
        Color4B color;
        Vec2 at;
    };
    const Case cases[] = {
        {"set by hand", byHand, Color4B(255, 0, 0, 255), Vec2(40, 40)},
        {"view-projection", viewProjection, Color4B(0, 255, 0, 255), Vec2(100, 40)},
        {"model-view-projection", modelViewProjection, Color4B(0, 0, 255, 255), Vec2(160, 40)},
        {"projection times model-view", projectionAndModelView, Color4B(255, 255, 0, 255), Vec2(40, 110)},
        {"applied once", appliedOnce, Color4B(0, 255, 255, 255), Vec2(100, 110)},
    };
    for (const Case& c : cases) sprite(c.color, c.at, c.state);
    const Frame frame = capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int box[4] = {0, 0, 0, 0};
        const Color4B want = c.color;
        ASSERT_TRUE(frame.inkedBox([&](const Pixel& p) { return near(p, want.r, want.g, want.b, 8); }, box));
        EXPECT_EQ(box[0], static_cast<int>(c.at.x) - 10);
        EXPECT_EQ(box[1], static_cast<int>(c.at.y) - 10);
        EXPECT_EQ(box[2], static_cast<int>(c.at.x) + 9);
        EXPECT_EQ(box[3], static_cast<int>(c.at.y) + 9);
    }
}

TEST_F(AutoBindingPixels, TimeReachesTheShaderAtEachDraw) {
    // The red channel is the time times a scale set by hand to half over the time the
    // director has run: 0.5 of 255 (0 if the time did not arrive).
    cc::GLProgram* timed = program("uniform mat4 u_mvp;\nuniform float u_time;\nuniform float u_scale;\n",
                                   "u_mvp * a_position", "vec4(u_time * u_scale, 1.0, 1.0, 1.0)");
    ASSERT_NE(timed, nullptr);
    auto* bound = cc::GLProgramState::create(timed);
    bound->setParameterAutoBinding("u_mvp", "VIEW_PROJECTION_MATRIX");
    bound->setParameterAutoBinding("u_time", "TIME");
    sprite(Color4B(255, 0, 0, 255), Vec2(60, 80), bound);
    director->mainLoop(0.5f);
    director->mainLoop(0.25f);
    const float time = static_cast<float>(director->getRunningTime());
    ASSERT_GT(time, 0.7f);
    bound->setUniformFloat("u_scale", 0.5f / time);
    const Frame frame = capture();  // a frame of no time: the time stays
    EXPECT_PIXEL(frame, 60, 80, 128, 0, 0);
}

} // namespace
