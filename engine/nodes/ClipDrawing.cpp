// Stencil and scissor clipping as custom commands around groups of their own.
#include "engine/nodes/ClipDrawing.h"
#include "engine/base/Log.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace cc {

bool clippingAncestorsContain(const Node* node, const Vec2& worldPoint) {
    for (const Node* p = node ? node->getParent() : nullptr; p; p = p->getParent()) {
        auto* area = dynamic_cast<const ChildClipArea*>(p);
        if (area && !area->clipAreaContains(worldPoint)) return false;
    }
    return true;
}

namespace {

// Queues `group` at `globalZ` with what `fill` queues inside it.
void queueGroup(Renderer* renderer, GroupCommand& group, float globalZ, const std::function<void()>& fill) {
    group.init(globalZ, renderer);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    if (fill) fill();
    renderer->popGroup();
}

// `stencil`: whether the command may use the frame's stencil (the scissor's do not).
void queueCustom(Renderer* renderer, CustomCommand& command, std::function<void()> func, bool stencil = true) {
    command.init(0);
    command.setUsesDepthOrStencil(stencil);
    command.func = std::move(func);
    renderer->addCommand(&command);
}

} // namespace

// ---- Stencil ----------------------------------------------------------------------

namespace {

// The stencil bits taken by the clippers whose content is being drawn, outermost first.
int s_stencilLayers = 0;
bool s_warnedBits = false;

// Every bit below and including `layer`.
GLuint maskThrough(int layer) { return (2u << layer) - 1u; }

// The test every clipper's content is drawn with: all bits through `layer` set.
void testThrough(int layer) {
    GL::Stencil s;
    s.test = true;
    s.func = GL_EQUAL;
    s.ref = static_cast<int>(maskThrough(layer));
    s.readMask = maskThrough(layer);
    s.fail = s.depthFail = s.pass = GL_KEEP;
    s.writeMask = 0;
    GL::setStencil(s);
}

} // namespace

StencilClipper::StencilClipper() = default;

int StencilClipper::layersInUse() { return s_stencilLayers; }

void StencilClipper::queue(Renderer* renderer, float globalZ, Ref* owner, bool inverted,
                           const std::function<void()>& drawStencil, const std::function<void()>& drawContent) {
    Visit& v = _visits.next(renderer);
    v.inverted = inverted;
    for (RenderCommand* command : std::initializer_list<RenderCommand*>{
             &v.group, &v.stencilGroup, &v.contentGroup, &v.beginCommand, &v.switchCommand, &v.endCommand})
        command->setOwner(owner);
    // Everything sits at one order inside the outer group, so it runs as queued; the
    // stencil's and the content's commands are sorted inside their own groups.
    Visit* at = &v;
    queueGroup(renderer, v.group, globalZ, [&] {
        queueCustom(renderer, v.beginCommand, [at] { begin(*at); });
        queueGroup(renderer, v.stencilGroup, 0, drawStencil);
        queueCustom(renderer, v.switchCommand, [at] { beginContent(*at); });
        queueGroup(renderer, v.contentGroup, 0, drawContent);
        queueCustom(renderer, v.endCommand, [at] { end(*at); });
    });
}

void StencilClipper::begin(Visit& v) {
    v.layer = -1;
    v.refused = false;
    if (!GL::hasContext()) return;
    const int bits = GL::stencilBits();
    if (s_stencilLayers >= std::min(bits, 31)) {
        if (!s_warnedBits)
            cc::log("clipping: %d stencil bits cannot hold another clipping level; its content is clipped by "
                    "the levels around it only",
                    bits);
        s_warnedBits = true;
        // The stencil still must not show.
        GL::setColorMask(0);
        v.refused = true;
        return;
    }
    v.layer = s_stencilLayers++;
    const GLuint bit = 1u << v.layer;
    // Clear this level's bit: to 1 when inverted (the stencil then takes its shape away),
    // else to 0 (the stencil adds its shape).
    GL::Stencil s = GL::stencil();
    s.test = true;
    s.writeMask = bit;
    GL::setStencil(s);
    GL::setClearStencil(v.inverted ? static_cast<int>(bit) : 0);
    glClear(GL_STENCIL_BUFFER_BIT);
    // Every fragment of the stencil fails the test, so nothing reaches the colour buffer,
    // and a failing fragment writes the reference into this level's bit.
    s.func = GL_NEVER;
    s.ref = v.inverted ? 0 : static_cast<int>(bit);
    s.readMask = bit;
    s.fail = GL_REPLACE;
    s.depthFail = s.pass = GL_KEEP;
    GL::setStencil(s);
}

void StencilClipper::beginContent(Visit& v) {
    if (v.refused) GL::setColorMask(0xF);
    v.refused = false;
    if (v.layer < 0 || !GL::hasContext()) return;
    testThrough(v.layer);
}

void StencilClipper::end(Visit& v) {
    if (v.layer < 0) return;
    s_stencilLayers = v.layer;
    if (GL::hasContext()) {
        if (v.layer == 0) {
            GL::Stencil s = GL::stencil();
            s.test = false;
            s.writeMask = ~0u;
            s.func = GL_ALWAYS;
            s.ref = 0;
            s.readMask = ~0u;
            GL::setStencil(s);
        } else {
            testThrough(v.layer - 1);
        }
    }
    v.layer = -1;
}

// ---- Scissor ----------------------------------------------------------------------

void ScissorClipper::queue(Renderer* renderer, float globalZ, Ref* owner, const Rect& rect, const Mat4& transform,
                           const std::function<void()>& drawContent) {
    Visit& v = _visits.next(renderer);
    v.rect = rect;
    v.transform = transform;
    for (RenderCommand* command :
         std::initializer_list<RenderCommand*>{&v.group, &v.contentGroup, &v.beginCommand, &v.endCommand})
        command->setOwner(owner);
    Visit* at = &v;
    queueGroup(renderer, v.group, globalZ, [&] {
        queueCustom(renderer, v.beginCommand, [at, renderer] { begin(*at, renderer); }, false);
        queueGroup(renderer, v.contentGroup, 0, drawContent);
        queueCustom(renderer, v.endCommand, [at] { end(*at); }, false);
    });
}

void ScissorClipper::begin(Visit& v, Renderer* renderer) {
    if (!GL::hasContext()) return;
    v.previous = GL::scissor();
    const GL::Viewport& port = GL::viewport();
    const int viewport[4] = {port.x, port.y, port.width, port.height};
    const Mat4 m = renderer->getProjection() * v.transform;
    float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    const Vec2 corners[4] = {Vec2(v.rect.getMinX(), v.rect.getMinY()), Vec2(v.rect.getMaxX(), v.rect.getMinY()),
                             Vec2(v.rect.getMinX(), v.rect.getMaxY()), Vec2(v.rect.getMaxX(), v.rect.getMaxY())};
    for (const Vec2& c : corners) {
        const float* a = m.m;
        const float w = a[3] * c.x + a[7] * c.y + a[15];
        if (!(std::fabs(w) > 1e-12f)) continue;
        const float nx = (a[0] * c.x + a[4] * c.y + a[12]) / w, ny = (a[1] * c.x + a[5] * c.y + a[13]) / w;
        const float px = viewport[0] + (nx + 1) * 0.5f * viewport[2];
        const float py = viewport[1] + (ny + 1) * 0.5f * viewport[3];
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    // A pixel is inside when its centre is: the same pixels a triangle over the box covers.
    auto edge = [](float v) {
        const float limit = 1 << 24;
        return static_cast<GLint>(std::ceil(std::clamp(v, -limit, limit) - 0.5f));
    };
    GLint left = x0 <= x1 ? edge(x0) : 0, right = x0 <= x1 ? edge(x1) : 0;
    GLint bottom = y0 <= y1 ? edge(y0) : 0, top = y0 <= y1 ? edge(y1) : 0;
    const GL::Scissor& outer = v.previous;
    if (outer.test) {
        left = std::max(left, outer.x);
        bottom = std::max(bottom, outer.y);
        right = std::min(right, outer.x + outer.width);
        top = std::min(top, outer.y + outer.height);
    }
    GL::setScissor(GL::Scissor{true, left, bottom, std::max(0, right - left), std::max(0, top - bottom)});
}

void ScissorClipper::end(Visit& v) {
    if (!GL::hasContext()) return;
    GL::setScissor(v.previous);
}

// ---- The alpha test -----------------------------------------------------------------

namespace {

const char* const kAlphaTestVertex[2] = {
    "#version 120\nattribute vec4 a_position;\nattribute vec4 a_color;\nuniform mat4 u_MVPMatrix;\n"
    "varying vec4 v_color;\n"
    "void main() {\n    gl_Position = u_MVPMatrix * a_position;\n    v_color = a_color;\n}\n",
    "#version 120\nattribute vec4 a_position;\nattribute vec4 a_color;\nattribute vec2 a_texCoord;\n"
    "uniform mat4 u_MVPMatrix;\nvarying vec4 v_color;\nvarying vec2 v_texCoord;\n"
    "void main() {\n    gl_Position = u_MVPMatrix * a_position;\n    v_color = a_color;\n"
    "    v_texCoord = a_texCoord;\n}\n"};
const char* const kAlphaTestFragment[2] = {
    "#version 120\nvarying vec4 v_color;\nuniform float u_alphaThreshold;\n"
    "void main() {\n    if (v_color.a <= u_alphaThreshold) discard;\n    gl_FragColor = v_color;\n}\n",
    "#version 120\nvarying vec4 v_color;\nvarying vec2 v_texCoord;\nuniform sampler2D u_texture0;\n"
    "uniform float u_alphaThreshold;\n"
    "void main() {\n    vec4 c = v_color * texture2D(u_texture0, v_texCoord);\n"
    "    if (c.a <= u_alphaThreshold) discard;\n    gl_FragColor = c;\n}\n"};

// The two programs, built again for each new context.
GLProgram* alphaTestProgram(bool textured) {
    static GLProgram* programs[2] = {nullptr, nullptr};
    static unsigned int generations[2] = {0, 0};
    const int i = textured ? 1 : 0;
    if (!GL::hasContext()) return nullptr;
    if (!programs[i]) programs[i] = new GLProgram();  // lives as long as the process
    if (!programs[i]->isLinked() || generations[i] != GL::contextGeneration()) {
        programs[i]->reset();
        if (!programs[i]->initWithByteArrays(kAlphaTestVertex[i], kAlphaTestFragment[i]) || !programs[i]->link())
            return nullptr;
        programs[i]->updateUniforms();
        generations[i] = GL::contextGeneration();
    }
    return programs[i];
}

} // namespace

GLProgramState* createAlphaTestState(bool textured, float threshold) {
    GLProgram* program = alphaTestProgram(textured);
    if (!program) return nullptr;
    GLProgramState* state = GLProgramState::create(program);
    if (state) state->setUniformFloat("u_alphaThreshold", threshold);
    return state;
}

} // namespace cc
