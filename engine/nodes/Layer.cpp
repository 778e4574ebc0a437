// Layer input delivered to the script engine; the colour, gradient and multiplexing layers.
#include "engine/nodes/Layer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptEngine.h"
#include "engine/scene/Touch.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"
#include <cmath>

namespace cc {

// The new layer is handed to the autorelease pool, so a caller that wants to keep it must retain
// it or add it to a parent.
Layer* Layer::create() {
    auto* layer = new Layer();
    layer->init();
    layer->autorelease();
    return layer;
}

// A layer is placed by its bottom-left corner: its centred anchor does not move it.
Layer::Layer() {
    _anchorPoint = Vec2(0.5f, 0.5f);
    _ignoreAnchorPointForPosition = true;
}

namespace {

Size windowSize() { return Director::getInstance()->getWinSize(); }

} // namespace

// The window size is read once, here; the subclasses below call this first and may then set a size
// of their own.
bool Layer::init() {
    setContentSize(windowSize());
    return true;
}

// Returns the listener with a reference added by the retain, which the caller must release. The
// callbacks hold a plain pointer to this layer, so the listener must not be called once the layer
// is gone. As it swallows touches, one that onTouchBegan accepts does not go on to the listeners
// behind it.
EventListenerTouchOneByOne* Layer::addSwallowingTouchListener() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->retain();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return listener;
}

// Wraps the touch in a script event and returns the script's answer. Only onTouchBegan uses that
// answer; the other phases drop it.
int Layer::sendTouch(int phase, Touch* touch) {
    return ScriptEngineManager::sendScriptEvent(LayerTouchEvent{phase, static_cast<Ref*>(this), touch});
}

int Layer::sendTouches(int phase, const std::vector<Touch*>& touches) {
    // The event is given this local list, which lives until the script call returns, so the
    // dispatcher's own list is not the one handed out. Only the pointers are copied; the touches
    // are the same objects.
    std::vector<Touch*> copy(touches);
    return ScriptEngineManager::sendScriptEvent(LayerTouchesEvent{phase, static_cast<Ref*>(this), copy});
}

// Any non-zero answer from the script claims the touch, and zero declines it.
bool Layer::onTouchBegan(Touch* touch, Event*) { return sendTouch(TouchBegan, touch) != 0; }
void Layer::onTouchMoved(Touch* touch, Event*) { sendTouch(TouchMoved, touch); }
void Layer::onTouchEnded(Touch* touch, Event*) { sendTouch(TouchEnded, touch); }
void Layer::onTouchCancelled(Touch* touch, Event*) { sendTouch(TouchCancelled, touch); }
// The multi-touch handlers return nothing, so the script's answer cannot claim or refuse these
// touches.
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchBegan, touches); }
void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchMoved, touches); }
void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchEnded, touches); }
void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchCancelled, touches); }

void Layer::onKeyReleased(int keyCode, Event*) {
    ScriptEngineManager::sendScriptEvent(LayerKeypadEvent{keyCode, static_cast<Ref*>(this)});
}

// In this event the layer comes first, while in the touch and key events it comes second; the
// braces fill the fields by position.
void Layer::onAcceleration(Acceleration* acc, Event*) {
    ScriptEngineManager::sendScriptEvent(LayerAccelerationEvent{static_cast<Ref*>(this), acc});
}

LayerColor* LayerColor::create() {
    auto* l = new LayerColor();
    return making::autoreleasedIf(l, l->init());
}

LayerColor* LayerColor::create(const Color4B& color) {
    auto* l = new LayerColor();
    return making::autoreleasedIf(l, l->initWithColor(color));
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    auto* l = new LayerColor();
    return making::autoreleasedIf(l, l->initWithColor(color, width, height));
}

// Transparent black at the size of the window, so the layer shows nothing until it is given a
// colour and an opacity.
bool LayerColor::init() { return initWithColor(Color4B(0, 0, 0, 0)); }

bool LayerColor::initWithColor(const Color4B& color) {
    const Size size = windowSize();
    return initWithColor(color, size.width, size.height);
}

// Layer::init sets the window's size, so the size asked for has to be set after it. The colour is
// split: its alpha becomes the node's opacity, and drawing reads both back as the displayed
// colour.
bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
    Layer::init();
    // Goes back to the default blending, so initialising a layer again drops a blend function set
    // earlier.
    _blendFunc = BlendFunc();
    setColor(Color3B(color.r, color.g, color.b));
    setOpacity(color.a);
    setContentSize(Size(width, height));
    return true;
}

namespace {

// Clamps after multiplying, and never multiplies the alpha itself. For example (1, 0.5, 0, 0.5)
// gives 128, 64, 0, 128 premultiplied and 255, 128, 0, 128 otherwise.
Color4B toColor4B(const Color4F& c, bool premultiply) {
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)); };
    const float k = premultiply ? c.a : 1.0f;
    return Color4B(byte(c.r * k), byte(c.g * k), byte(c.b * k), byte(c.a));
}

// The content rectangle's corners in the node's space.
void setRectCorners(V3F_C4B_T2F_Quad& quad, const Size& size) {
    // Only the positions are written; the colours already in the quad stay until the caller sets
    // them.
    quad.bl.vertices = Vec3(0, 0, 0);
    quad.br.vertices = Vec3(size.width, 0, 0);
    quad.tl.vertices = Vec3(0, size.height, 0);
    quad.tr.vertices = Vec3(size.width, size.height, 0);
}

} // namespace

// Fills the corners in the order bottom left, bottom right, top left, top right, which draw()
// relies on. A plain layer gives all four the same colour, not yet premultiplied.
void LayerColor::cornerColors(Color4F colors[4]) const {
    const Color4B c = displayedColorOf(this);
    for (int i = 0; i < 4; ++i) colors[i] = Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform) {
    // A layer without area queues no command.
    if (!renderer || _contentSize.width <= 0 || _contentSize.height <= 0) return;
    Color4F colors[4];
    cornerColors(colors);
    // A source factor of one takes colours as premultiplied: they are premultiplied here,
    // so a half-transparent layer blends the same under either convention.
    const bool premultiply = _blendFunc.src == 1;
    setRectCorners(_quad, _contentSize);
    _quad.bl.colors = toColor4B(colors[0], premultiply);
    _quad.br.colors = toColor4B(colors[1], premultiply);
    _quad.tl.colors = toColor4B(colors[2], premultiply);
    _quad.tr.colors = toColor4B(colors[3], premultiply);
    // Comes after the corners and colours are written, as it is handed the quad itself, and it is
    // told whether those colours are premultiplied.
    if (_drawsGradient) shadeQuads(this, &_quad, 1, premultiply);
    // The command and the quad are members and are passed by address, so they are still there
    // after this call returns, when the renderer works through its queue.
    _command.setOwner(this);
    _command.init(getGlobalZOrder(), nullptr, drawStateOf(this, GLProgramCache::POSITION_COLOR), _blendFunc, &_quad, 1,
                  transform);
    renderer->addCommand(&_command);
}

void LayerGradient::cornerColors(Color4F colors[4]) const {
    // Only the alpha of the displayed colour is used: the layer's opacity fades both ends, while
    // its own colour does not tint the gradient.
    const Color4B shown = displayedColorOf(this);
    const float opacity = shown.a / 255.0f;
    const Color4F start(_startColor.r / 255.0f, _startColor.g / 255.0f, _startColor.b / 255.0f,
                        _startOpacity / 255.0f * opacity);
    const Color4F end(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f, _endOpacity / 255.0f * opacity);
    const float length = std::sqrt(_alongVector.x * _alongVector.x + _alongVector.y * _alongVector.y);
    // Without a direction there is nothing to spread the colours along, so every corner takes the
    // start colour; the negated test covers NaN as well.
    if (!(length > 0)) {
        for (int i = 0; i < 4; ++i) colors[i] = start;
        return;
    }
    // The start colour lies where the vector comes from, the end where it points; the
    // corners take their place along it. Compressed, the nearest corners reach both colours.
    const float c = std::sqrt(2.0f);
    float ux = _alongVector.x / length, uy = _alongVector.y / length;
    if (_compressedInterpolation) {
        // Stretches the direction until its two parts add up to the square root of two, which
        // brings the shares below to exactly 0 and 1 at the extreme corners. The sum cannot be
        // zero, since the vector has a length.
        const float k = c / (std::fabs(ux) + std::fabs(uy));
        ux *= k;
        uy *= k;
    }
    // For the direction (0,-1), compressed, the bottom corners get 0 and the top ones 1, so the
    // start colour is at the top. Uncompressed they get about 0.146 and 0.854, and neither pure
    // colour is reached.
    const float along[4] = {(c + ux + uy) / (2 * c), (c - ux + uy) / (2 * c), (c + ux - uy) / (2 * c),
                            (c - ux - uy) / (2 * c)};
    for (int i = 0; i < 4; ++i) {
        const float t = along[i];  // the share of the start colour
        colors[i] = Color4F(end.r + (start.r - end.r) * t, end.g + (start.g - end.g) * t, end.b + (start.b - end.b) * t,
                            end.a + (start.a - end.a) * t);
    }
}

namespace {

const char* const kRadialProgram = "layer_radial_gradient";

// Colours by distance from the centre (in the frame's points, as the vertices arrive).
const char* const kRadialVertex = R"(#version 120
attribute vec4 a_position;
uniform mat4 u_MVPMatrix;
varying vec2 v_position;
void main() {
    gl_Position = u_MVPMatrix * a_position;
    v_position = a_position.xy;
}
)";

// The start colour is flat out to u_expand, a fraction of the radius, and then blends to the end
// colour at the full radius. With u_expand 0.5, a point at 0.75 of the radius is an even mix. A
// radius of zero counts as distance 1 everywhere, and the 0.0001 avoids dividing by zero when
// u_expand is 1. The colours are mixed first and premultiplied last.
const char* const kRadialFragment = R"(#version 120
uniform vec4 u_startColor;
uniform vec4 u_endColor;
uniform vec2 u_center;
uniform float u_radius;
uniform float u_expand;
varying vec2 v_position;
void main() {
    float d = u_radius > 0.0 ? distance(v_position, u_center) / u_radius : 1.0;
    float t = d <= u_expand ? 0.0 : clamp((d - u_expand) / max(1.0 - u_expand, 0.0001), 0.0, 1.0);
    vec4 c = mix(u_startColor, u_endColor, t);
    gl_FragColor = vec4(c.rgb * c.a, c.a);
}
)";

// Builds the program on first use and shares it through the cache under its name. Without a
// context, or when linking fails, it returns null and stores nothing, so the next draw tries
// again. A cached program that is not linked is built anew.
GLProgram* radialProgram() {
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* program = cache->getGLProgram(kRadialProgram);
    if (program && program->isLinked()) return program;
    if (!GL::hasContext()) return nullptr;
    program = GLProgram::createWithByteArrays(kRadialVertex, kRadialFragment);
    if (!program || !program->link()) return nullptr;
    cache->addGLProgram(program, kRadialProgram);
    return program;
}

} // namespace

LayerRadialGradient::~LayerRadialGradient() {
    // Gives back the reference that draw() took; a layer that was never drawn has no state.
    if (_state) _state->release();
}

void LayerRadialGradient::draw(Renderer* renderer, const Mat4& transform) {
    if (!renderer || _contentSize.width <= 0 || _contentSize.height <= 0) return;
    GLProgram* program = radialProgram();
    // Without the program there is nothing to draw the gradient with, so no command is queued this
    // time.
    if (!program) return;
    // The state is kept from frame to frame and replaced only when the cache hands out another
    // program. The old one's reference is released first, and the new one is retained until the
    // destructor or the next replacement.
    if (!_state || _state->getGLProgram() != program) {
        if (_state) _state->release();
        _state = GLProgramState::create(program);
        _state->retain();
    }
    // The centre and radius in the frame's points: the vertices reach the program there.
    const float* m = transform.m;
    // The matrix is stored by columns, with the translation in elements 12 and 13. A scale of 2
    // and a move of (100,50) take the centre (10,10) to (120,70).
    const Vec2 centre(m[0] * _center.x + m[4] * _center.y + m[12], m[1] * _center.x + m[5] * _center.y + m[13]);
    // The length of the transformed x axis, which a rotation leaves unchanged, so a turned layer
    // keeps its radius.
    const float scale = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    const float opacity = displayedColorOf(this).a / 255.0f;
    // The opacity scales the alpha only. Both colours are sent without premultiplying, because the
    // fragment program does that after mixing them.
    _state->setUniformVec4("u_startColor", Vec4(_startColor.r / 255.0f, _startColor.g / 255.0f, _startColor.b / 255.0f,
                                                _startColor.a / 255.0f * opacity));
    _state->setUniformVec4("u_endColor", Vec4(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                                              _endColor.a / 255.0f * opacity));
    _state->setUniformVec2("u_center", centre);
    _state->setUniformFloat("u_radius", _radius * scale);
    _state->setUniformFloat("u_expand", _expand);
    // Only the corner positions matter here: the program takes its colours from the uniforms and
    // reads no vertex colour.
    setRectCorners(_quad, _contentSize);
    // Its colours are premultiplied by the program.
    _command.setOwner(this);
    _command.init(getGlobalZOrder(), nullptr, _state, BlendFunc{1, 0x0303}, &_quad, 1, transform);
    renderer->addCommand(&_command);
}

LayerGradient* LayerGradient::create() {
    auto* l = new LayerGradient();
    return making::autoreleasedIf(l, l->init());
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end) {
    auto* l = new LayerGradient();
    return making::autoreleasedIf(l, l->initWithColor(start, end));
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& v) {
    auto* l = new LayerGradient();
    return making::autoreleasedIf(l, l->initWithColor(start, end, v));
}

// Both ends are opaque black, unlike a plain colour layer, which starts transparent.
bool LayerGradient::init() { return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255)); }

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end) {
    // The direction points down, so the start colour is at the top and the end colour at the
    // bottom.
    return initWithColor(start, end, Vec2(0, -1));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& v) {
    _startColor = Color3B(start.r, start.g, start.b);
    _endColor = Color3B(end.r, end.g, end.b);
    _startOpacity = start.a;
    _endOpacity = end.a;
    _alongVector = v;
    _compressedInterpolation = true;
    // The base is given full opacity because cornerColors multiplies each end's own alpha by the
    // layer's opacity. Passing start.a here would count it twice: 128 would show as about 64.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

LayerRadialGradient* LayerRadialGradient::create() {
    auto* l = new LayerRadialGradient();
    return making::autoreleasedIf(l, l->init());
}

LayerRadialGradient* LayerRadialGradient::create(const Color4B& start, const Color4B& end, float radius,
                                                 const Vec2& center, float expand) {
    auto* l = new LayerRadialGradient();
    return making::autoreleasedIf(l, l->initWithColor(start, end, radius, center, expand));
}

bool LayerRadialGradient::initWithColor(const Color4B& start, const Color4B& end, float radius, const Vec2& center,
                                        float expand) {
    // The layer covers the window, whatever the radius; the centre is in the layer's own space and
    // is moved by the transform at each draw.
    Layer::init();
    _startColor = start;
    _endColor = end;
    _radius = radius;
    _center = center;
    _expand = expand;
    return true;
}

LayerMultiplex* LayerMultiplex::create() {
    auto* l = new LayerMultiplex();
    return making::autoreleasedIf(l, l->init());
}

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers) {
    auto* l = new LayerMultiplex();
    return making::autoreleasedIf(l, l->initWithArray(layers));
}

LayerMultiplex::~LayerMultiplex() {
    // Each layer still held carries one reference from addLayer; slots emptied by
    // switchToAndReleaseMe are null and are skipped.
    for (Layer* layer : _layers)
        if (layer) layer->release();
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers) {
    if (!Layer::init()) return false;
    // Initialising again first gives back the references of the layers held before.
    for (Layer* layer : _layers)
        if (layer) layer->release();
    _layers.clear();
    for (ssize_t i = 0; i < layers.size(); ++i) addLayer(layers.at(i));
    _enabledLayer = 0;
    // Only the layer shown is a child of the multiplex; the rest wait in the list. With an empty
    // list shown() is null and nothing is added.
    if (Layer* first = shown()) addChild(first);
    return true;
}

void LayerMultiplex::addLayer(Layer* layer) {
    if (!layer) return;
    // A layer that is not shown has no parent here to keep it alive, so the list holds its own
    // reference. Adding a layer does not show it.
    layer->retain();
    _layers.push_back(layer);
}

// Null when the index is out of range, as in an empty multiplex, or when the slot was emptied.
Layer* LayerMultiplex::shown() const {
    if (_enabledLayer < 0 || _enabledLayer >= static_cast<int>(_layers.size())) return nullptr;
    return _layers[static_cast<size_t>(_enabledLayer)];
}

// An emptied slot is refused like an index out of range. The count in the message is of slots,
// emptied ones included, so an index below it may still be refused.
bool LayerMultiplex::validIndex(int n, const char* row) const {
    if (n >= 0 && n < static_cast<int>(_layers.size()) && _layers[static_cast<size_t>(n)]) return true;
    log("LayerMultiplex:%s: no layer %d (the multiplex holds %d)", row, n, static_cast<int>(_layers.size()));
    return false;
}

void LayerMultiplex::switchTo(int n, bool cleanup) {
    // The check comes before anything is removed, so a bad index leaves the current layer on show.
    if (!validIndex(n, "switchTo")) return;
    // The list's reference keeps the removed layer alive, so it can be shown again later.
    // Switching to the layer already shown takes it out and adds it back.
    if (Layer* old = shown()) removeChild(old, cleanup);
    _enabledLayer = n;
    addChild(_layers[static_cast<size_t>(n)]);
}

// Switches like switchTo, but lets go of the layer that was shown. Its slot stays as null so that
// the other indices keep their meaning: going from 0 to 2 leaves 1 and 2 valid, and a later switch
// to 0 is logged and refused.
void LayerMultiplex::switchToAndReleaseMe(int n) {
    if (!validIndex(n, "switchToAndReleaseMe")) return;
    if (Layer* old = shown()) {
        if (n == _enabledLayer) return; // letting go of the layer about to be shown would free it
        removeChild(old, true);
        // _enabledLayer must still name the old layer here, so it is changed only afterwards. The
        // slot is cleared before the release, which may destroy the layer, so the list never holds
        // a dead pointer.
        _layers[static_cast<size_t>(_enabledLayer)] = nullptr;
        old->release();
    }
    _enabledLayer = n;
    addChild(_layers[static_cast<size_t>(n)]);
}

} // namespace cc
