/*
 * Clears what a camera draws on before its scene is drawn: depth alone, depth and colour, or depth
 * followed by a sky box. The camera calls drawBackground on its brush once its target and viewport
 * are set, since the clear covers just the viewport in force at that moment. The sky itself is
 * drawn by a hook installed from outside and shared by all sky box brushes. The factories return
 * autoreleased brushes, so whoever keeps one has to retain it.
 */
#include "engine/scene/CameraBackgroundBrush.h"
#include "engine/base/internal/Making.h"
#include "engine/scene/Camera.h"
#include "engine/render/GLState.h"
#include "engine/render/TextureCube.h"
#include <GL/glew.h>
#include <algorithm>

namespace cc {

CameraBackgroundBrush* CameraBackgroundBrush::createNoneBrush() {
    return making::autoreleased(new CameraBackgroundBrush());
}

CameraBackgroundDepthBrush* CameraBackgroundBrush::createDepthBrush(float depth) {
    return CameraBackgroundDepthBrush::create(depth);
}

CameraBackgroundColorBrush* CameraBackgroundBrush::createColorBrush(const Color4F& color, float depth) {
    return CameraBackgroundColorBrush::create(color, depth);
}

CameraBackgroundSkyBoxBrush* CameraBackgroundBrush::createSkyboxBrush(const std::string& positiveX, const std::string& negativeX,
                                                                      const std::string& positiveY, const std::string& negativeY,
                                                                      const std::string& positiveZ, const std::string& negativeZ) {
    return CameraBackgroundSkyBoxBrush::create(positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ);
}

CameraBackgroundDepthBrush* CameraBackgroundDepthBrush::create(float depth) {
    auto* brush = making::autoreleased(new CameraBackgroundDepthBrush());
    brush->_depth = depth;
    return brush;
}

CameraBackgroundColorBrush* CameraBackgroundColorBrush::create(const Color4F& color, float depth) {
    auto* brush = making::autoreleased(new CameraBackgroundColorBrush());
    brush->_color = color;
    brush->_depth = depth;
    return brush;
}

CameraBackgroundSkyBoxBrush* CameraBackgroundSkyBoxBrush::create() {
    return making::autoreleased(new CameraBackgroundSkyBoxBrush());
}

CameraBackgroundSkyBoxBrush* CameraBackgroundSkyBoxBrush::create(const std::string& positiveX, const std::string& negativeX,
                                                                 const std::string& positiveY, const std::string& negativeY,
                                                                 const std::string& positiveZ, const std::string& negativeZ) {
    TextureCube* cube = TextureCube::create(positiveX, negativeX, positiveY, negativeY, positiveZ, negativeZ);
    // No brush is made when the cube map cannot be, so the caller has to check for null.
    if (!cube) return nullptr;
    auto* brush = making::autoreleased(new CameraBackgroundSkyBoxBrush());
    brush->setTexture(cube);
    return brush;
}

namespace {

// Clears the depth, and the colour when one is given, of the bound target inside the current
// viewport only.
void clearInsideViewport(const Color4F* color, float depth) {
    if (!GL::hasContext()) return;
    const GL::Viewport port = GL::viewport();
    const GL::Scissor scissor = GL::scissor();
    // A GL clear ignores the viewport but obeys the scissor, so the scissor takes the viewport's
    // rectangle for the clear and is put back afterwards. Without it a camera on half the window
    // would wipe the other half too.
    GL::setScissor(GL::Scissor{true, port.x, port.y, port.width, port.height});
    GL::ClearValues values;
    values.depth = std::min(1.0f, std::max(0.0f, depth));
    if (color) values.color = GL::ClearColor{color->r, color->g, color->b, color->a};
    GL::clearTarget(GL_DEPTH_BUFFER_BIT | (color ? GL_COLOR_BUFFER_BIT : 0), values);
    GL::setScissor(scissor);
}

// A function's static is built on first use, so setDrawHook also works while other statics are
// still being constructed.
CameraBackgroundSkyBoxBrush::DrawHook& skyDrawHook() {
    static CameraBackgroundSkyBoxBrush::DrawHook hook;
    return hook;
}

} // namespace

void CameraBackgroundDepthBrush::drawBackground(Camera* camera) {
    ++_draws;
    // Holds for an exact 1.0 alone, as that is the depth the window was cleared to; the call still
    // counts in _draws.
    if (_depth == 1.0f && camera && camera->beganOnClearedWindow()) return; // the depth is 1.0 already
    clearInsideViewport(nullptr, _depth);
}

void CameraBackgroundColorBrush::drawBackground(Camera*) {
    ++_draws;
    clearInsideViewport(&_color, _depth);
}

void CameraBackgroundSkyBoxBrush::setDrawHook(DrawHook hook) { skyDrawHook() = std::move(hook); }

void CameraBackgroundSkyBoxBrush::drawBackground(Camera* camera) {
    ++_draws;
    // The sky is drawn with the depth test, so older depth values have to go first or they could
    // hide it.
    clearInsideViewport(nullptr, 1);
    if (camera && isValid() && skyDrawHook() && GL::hasContext()) skyDrawHook()(this, camera);
}

CameraBackgroundSkyBoxBrush::~CameraBackgroundSkyBoxBrush() {
    if (_texture) _texture->release();
}

void CameraBackgroundSkyBoxBrush::setTexture(TextureCube* texture) {
    if (texture == _texture) return;
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

} // namespace cc
