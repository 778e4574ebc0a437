// Program states and displayed colours of drawing nodes.
#include "engine/nodes/NodeDrawing.h"
#include "engine/scene/Node.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/nodes/Sprite.h"
#include <cstring>
#include <initializer_list>
#include <utility>

namespace cc {

GLProgramState* drawStateOf(const Node* node, const char* defaultProgram) {
    if (node) {
        if (GLProgramState* state = node->getGLProgramState()) return state;
        if (GLProgram* program = node->getGLProgram()) return GLProgramState::getOrCreateWithGLProgram(program);
    }
    // Without a context nothing draws: no shared state is made for nothing.
    if (!GL::hasContext()) return nullptr;
    // Every node of a frame asks for one of a few names: the answers are kept while the
    // program cache says they hold (a lookup builds a string and walks two maps).
    // Most callers pass the cache's name constants, whose pointers tell without a comparison
    // of the characters (other names, which may sit in a buffer used again, are compared).
    struct Known {
        char name[40];
        const char* asked;
        GLProgramState* state;
        unsigned int version;
    };
    static Known known[4] = {};
    static unsigned int next = 0;
    const unsigned int version = GLProgramCache::version();
    for (const Known& k : known)
        if (k.state && k.version == version && (k.asked == defaultProgram || std::strcmp(k.name, defaultProgram) == 0))
            return k.state;
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(defaultProgram);
    if (state && std::strlen(defaultProgram) < sizeof known[0].name) {
        Known& k = known[next];
        std::strcpy(k.name, defaultProgram);
        const bool constant = defaultProgram == GLProgramCache::POSITION_TEXTURE_COLOR ||
                              defaultProgram == GLProgramCache::POSITION_COLOR;
        k.asked = constant ? defaultProgram : nullptr;
        k.state = state;
        k.version = GLProgramCache::version();
        next = (next + 1) % 4;
    }
    return state;
}

Color4B displayedColorOf(const Node* node) {
    if (!node) return Color4B(255, 255, 255, 255);
    const Color3B& c = node->getDisplayedColor();
    return Color4B(c.r, c.g, c.b, node->getDisplayedOpacity());
}

Color4B vertexColorOf(const Node* node) {
    const Color4B color = displayedColorOf(node);
    return node && node->isOpacityModifyRGB() ? premultiplied(color) : color;
}

void shadeVertices(const Node* node, V3F_C4B_T2F* verts, size_t count, bool premultiplied, BoxPlacement place) {
    const GradientShade shade(node->getGradient(), node->getContentSize(), premultiplied);
    for (size_t i = 0; i < count; ++i) {
        V3F_C4B_T2F& v = verts[i];
        v.colors = shade(v.colors, v.vertices.x * place.scaleX + place.moveX, v.vertices.y * place.scaleY + place.moveY);
    }
}

void shadeQuads(const Node* node, V3F_C4B_T2F_Quad* quads, size_t count, bool premultiplied, BoxPlacement place) {
    const GradientShade shade(node->getGradient(), node->getContentSize(), premultiplied);
    for (size_t i = 0; i < count; ++i)
        for (V3F_C4B_T2F* v : {&quads[i].bl, &quads[i].tl, &quads[i].br, &quads[i].tr})
            v->colors = shade(v->colors, v->vertices.x * place.scaleX + place.moveX, v->vertices.y * place.scaleY + place.moveY);
}

void nineSliceBands(float capStart, float capEnd, float length, float out[3]) {
    const float caps = capStart + capEnd;
    if (length >= caps) {
        out[0] = capStart;
        out[1] = length - caps;
        out[2] = capEnd;
        return;
    }
    const float share = caps > 0 ? length / caps : 0;
    out[0] = capStart * share;
    out[1] = 0;
    out[2] = length - out[0];
}

void spriteCornerTexCoords(const Sprite* sprite, Tex2F& bl, Tex2F& br, Tex2F& tl, Tex2F& tr) {
    const Texture2D* texture = sprite->getTexture();
    rectCornerTexCoords(sprite->getTextureRect(), sprite->isTextureRectRotated(), sprite->isFlippedX(),
                        sprite->isFlippedY(), static_cast<float>(texture->getPixelsWide()),
                        static_cast<float>(texture->getPixelsHigh()), Texture2D::getContentScale(), bl, br, tl, tr);
}

} // namespace cc
