// Program states and displayed colours of drawing nodes.
#include "engine/nodes/NodeDrawing.h"
#include "engine/scene/Node.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"

namespace cc {

GLProgramState* drawStateOf(const Node* node, const char* defaultProgram) {
    if (node) {
        if (GLProgramState* state = node->getGLProgramState()) return state;
        if (GLProgram* program = node->getGLProgram()) return GLProgramState::getOrCreateWithGLProgram(program);
    }
    // Without a context nothing draws: no shared state is made for nothing.
    if (!GL::hasContext()) return nullptr;
    return GLProgramState::getOrCreateWithGLProgramName(defaultProgram);
}

Color4B displayedColorOf(const Node* node) {
    if (!node) return Color4B(255, 255, 255, 255);
    unsigned r = node->getColor().r, g = node->getColor().g, b = node->getColor().b, a = node->getOpacity();
    bool colour = true, opacity = true;
    for (const Node* parent = node->getParent(); parent && (colour || opacity); parent = parent->getParent()) {
        colour = colour && parent->isCascadeColorEnabled();
        opacity = opacity && parent->isCascadeOpacityEnabled();
        if (colour) {
            r = r * parent->getColor().r / 255;
            g = g * parent->getColor().g / 255;
            b = b * parent->getColor().b / 255;
        }
        if (opacity) a = a * parent->getOpacity() / 255;
    }
    return Color4B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
}

} // namespace cc
