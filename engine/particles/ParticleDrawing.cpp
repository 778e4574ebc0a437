// The quads of a particle system's live particles, and the built-in round texture.
#include "engine/nodes/NodeDrawing.h"
#include "engine/particles/Particles.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace cc {

Texture2D* ParticleSystemQuad::getBuiltInTexture() {
    static Texture2D* texture = [] {
        constexpr int kSide = 32;
        std::vector<uint8_t> pixels(kSide * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const float dx = (x + 0.5f) / kSide * 2 - 1, dy = (y + 0.5f) / kSide * 2 - 1;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Opaque in the middle, fading to nothing at the rim.
                const float a = std::max(0.0f, std::min(1.0f, (1 - d) * 2));
                const uint8_t v = static_cast<uint8_t>(std::lround(a * 255));
                uint8_t* p = &pixels[(y * kSide + x) * 4];
                p[0] = p[1] = p[2] = p[3] = v;  // white, premultiplied
            }
        }
        auto* t = new Texture2D();
        t->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, kSide,
                        kSide, Size(kSide, kSide));
        t->setPremultipliedAlpha(true);
        return t;
    }();
    return texture;
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer || _particleCount == 0) return;
    Texture2D* texture = getTexture();
    Rect rect = _textureRect;
    if (!texture) {
        texture = getBuiltInTexture();
        rect = Rect();
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    const float tw = static_cast<float>(std::max(1, texture->getPixelsWide()));
    const float th = static_cast<float>(std::max(1, texture->getPixelsHigh()));
    // The corners' texture coordinates (rows from the top, t = 0). A quarter-turned rect
    // lies in the texture with its width running down: its left edge is the texture
    // region's top.
    Tex2F bl{0, 1}, br{1, 1}, tl{0, 0}, tr{1, 0};
    if (rect.size.width > 0 && rect.size.height > 0) {
        const bool turned = _textureRectRotated;
        const float across = turned ? rect.size.height : rect.size.width;
        const float down = turned ? rect.size.width : rect.size.height;
        const float left = rect.origin.x * scale / tw, right = (rect.origin.x + across) * scale / tw;
        const float top = rect.origin.y * scale / th, bottom = (rect.origin.y + down) * scale / th;
        if (turned) {
            bl = {left, top}, br = {left, bottom}, tl = {right, top}, tr = {right, bottom};
        } else {
            bl = {left, bottom}, br = {right, bottom}, tl = {left, top}, tr = {right, top};
        }
    }
    const bool premultipliedTexture = texture->hasPremultipliedAlpha();
    const Color4B tint = displayedColorOf(this);
    const ParticleData& d = _particleData;
    const unsigned int count = std::min(_particleCount, d.maxCount);
    _drawQuads.resize(count);
    // What getParticlePosition gives, with the world-to-node transform of free particles
    // worked out once for the whole system instead of once per particle.
    const PositionType type = _positionType;
    const Mat4 toNode = type == PositionType::FREE ? getWorldToNodeTransform() : Mat4();
    const Vec2 origin = _position;
    auto channel = [](float v) {
        // v clamped to [0, 1], times 255, rounded half away from zero (lround of a
        // non-negative number).
        const float x = (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 255;
        return static_cast<uint8_t>(std::lround(x));
    };
    const float* posx = d.posx.data();
    const float* posy = d.posy.data();
    const float* startX = d.startPosX.data();
    const float* startY = d.startPosY.data();
    const float* sizes = d.size.data();
    const float* spins = d.rotation.data();
    const float* red = d.colorR.data();
    const float* green = d.colorG.data();
    const float* blue = d.colorB.data();
    const float* alpha = d.colorA.data();
    V3F_C4B_T2F_Quad* quads = _drawQuads.data();
    for (unsigned int i = 0; i < count; ++i) {
        Vec2 pos(posx[i], posy[i]);
        if (type == PositionType::FREE) {
            const float sx = startX[i], sy = startY[i];
            pos = pos + Vec2(toNode.m[0] * sx + toNode.m[4] * sy + toNode.m[12],
                             toNode.m[1] * sx + toNode.m[5] * sy + toNode.m[13]);
        } else if (type == PositionType::RELATIVE) {
            pos = pos + Vec2(startX[i], startY[i]) - origin;
        }
        const float h = std::max(0.0f, sizes[i]) * 0.5f;
        float c = 1, s = 0;
        if (spins[i] != 0) {
            const float r = -spins[i] * static_cast<float>(M_PI) / 180.0f;  // clockwise degrees
            c = std::cos(r), s = std::sin(r);
        }
        const float a = alpha[i] * tint.a / 255.0f;
        const float k = premultipliedTexture ? a : 1.0f;
        const Color4B color(channel(red[i] * tint.r / 255.0f * k), channel(green[i] * tint.g / 255.0f * k),
                            channel(blue[i] * tint.b / 255.0f * k), channel(a));
        const float hc = h * c, hs = h * s;
        V3F_C4B_T2F_Quad& q = quads[i];
        // Corner (x, y) turned: (x c - y s, x s + y c), with x, y = +-h.
        q.bl.vertices = Vec3(pos.x + (hs - hc), pos.y + (-hs - hc), 0);
        q.br.vertices = Vec3(pos.x + (hc + hs), pos.y + (hs - hc), 0);
        q.tl.vertices = Vec3(pos.x + (-hc - hs), pos.y + (hc - hs), 0);
        q.tr.vertices = Vec3(pos.x + (hc - hs), pos.y + (hs + hc), 0);
        q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = color;
        q.bl.texCoords = bl, q.br.texCoords = br, q.tl.texCoords = tl, q.tr.texCoords = tr;
    }
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_TEXTURE_COLOR);
    _command.init(getGlobalZOrder(), texture, state, _blendFunc, _drawQuads.data(), _drawQuads.size(), transform);
    renderer->addCommand(&_command);
}

} // namespace cc
