// Layer input delivered to the script engine; the colour, gradient and multiplexing layers.
#include "engine/nodes/Layer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptEngine.h"
#include "engine/scene/Touch.h"
#include "engine/base/internal/Making.h"

namespace cc {

Layer* Layer::create() {
    auto* layer = new Layer();
    layer->init();
    layer->autorelease();
    return layer;
}

// A layer is placed by its lower left corner: at the origin it covers the window.
Layer::Layer() {
    _anchorPoint = Vec2(0.5f, 0.5f);
    _ignoreAnchorPointForPosition = true;
}

namespace {

Size windowSize() { return Director::getInstance()->getWinSize(); }

} // namespace

bool Layer::init() {
    setContentSize(windowSize());
    return true;
}

EventListenerTouchOneByOne* Layer::addSwallowingTouchListener() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->retain();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    return listener;
}

int Layer::sendTouch(int phase, Touch* touch) {
    TouchEventArgs args{phase, static_cast<Ref*>(this), touch};
    return ScriptEngineManager::sendScriptEvent(LayerTouchScriptEvent, &args);
}

int Layer::sendTouches(int phase, const std::vector<Touch*>& touches) {
    std::vector<Touch*> copy(touches);
    TouchEventArgs args{phase, static_cast<Ref*>(this), &copy};
    return ScriptEngineManager::sendScriptEvent(LayerTouchesScriptEvent, &args);
}

bool Layer::onTouchBegan(Touch* touch, Event*) { return sendTouch(TouchBegan, touch) != 0; }
void Layer::onTouchMoved(Touch* touch, Event*) { sendTouch(TouchMoved, touch); }
void Layer::onTouchEnded(Touch* touch, Event*) { sendTouch(TouchEnded, touch); }
void Layer::onTouchCancelled(Touch* touch, Event*) { sendTouch(TouchCancelled, touch); }
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchBegan, touches); }
void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchMoved, touches); }
void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchEnded, touches); }
void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event*) { sendTouches(TouchCancelled, touches); }

void Layer::onKeyReleased(int keyCode, Event*) {
    KeypadEventArgs args{keyCode, static_cast<Ref*>(this)};
    ScriptEngineManager::sendScriptEvent(LayerKeypadScriptEvent, &args);
}

void Layer::onAcceleration(Acceleration* acc, Event*) {
    ObjectEventArgs args{static_cast<Ref*>(this), acc};
    ScriptEngineManager::sendScriptEvent(LayerAccelerometerScriptEvent, &args);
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

bool LayerColor::init() { return initWithColor(Color4B(0, 0, 0, 0)); }

bool LayerColor::initWithColor(const Color4B& color) {
    const Size size = windowSize();
    return initWithColor(color, size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
    Layer::init();
    _blendFunc = BlendFunc();
    setColor(Color3B(color.r, color.g, color.b));
    setOpacity(color.a);
    setContentSize(Size(width, height));
    return true;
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

bool LayerGradient::init() { return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255)); }

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end) {
    return initWithColor(start, end, Vec2(0, -1));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& v) {
    _startColor = Color3B(start.r, start.g, start.b);
    _endColor = Color3B(end.r, end.g, end.b);
    _startOpacity = start.a;
    _endOpacity = end.a;
    _alongVector = v;
    _compressedInterpolation = true;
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
    for (Layer* layer : _layers)
        if (layer) layer->release();
}

bool LayerMultiplex::initWithArray(const Vector<Layer*>& layers) {
    if (!Layer::init()) return false;
    for (Layer* layer : _layers)
        if (layer) layer->release();
    _layers.clear();
    for (ssize_t i = 0; i < layers.size(); ++i) addLayer(layers.at(i));
    _enabledLayer = 0;
    if (Layer* first = shown()) addChild(first);
    return true;
}

void LayerMultiplex::addLayer(Layer* layer) {
    if (!layer) return;
    layer->retain();
    _layers.push_back(layer);
}

Layer* LayerMultiplex::shown() const {
    if (_enabledLayer < 0 || _enabledLayer >= static_cast<int>(_layers.size())) return nullptr;
    return _layers[static_cast<size_t>(_enabledLayer)];
}

bool LayerMultiplex::validIndex(int n, const char* row) const {
    if (n >= 0 && n < static_cast<int>(_layers.size()) && _layers[static_cast<size_t>(n)]) return true;
    log("LayerMultiplex:%s: no layer %d (the multiplex holds %d)", row, n, static_cast<int>(_layers.size()));
    return false;
}

void LayerMultiplex::switchTo(int n, bool cleanup) {
    if (!validIndex(n, "switchTo")) return;
    if (Layer* old = shown()) removeChild(old, cleanup);
    _enabledLayer = n;
    addChild(_layers[static_cast<size_t>(n)]);
}

void LayerMultiplex::switchToAndReleaseMe(int n) {
    if (!validIndex(n, "switchToAndReleaseMe")) return;
    if (Layer* old = shown()) {
        if (n == _enabledLayer) return; // letting go of the layer about to be shown would free it
        removeChild(old, true);
        _layers[static_cast<size_t>(_enabledLayer)] = nullptr;
        old->release();
    }
    _enabledLayer = n;
    addChild(_layers[static_cast<size_t>(n)]);
}

} // namespace cc
