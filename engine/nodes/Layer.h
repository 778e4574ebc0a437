// Layers: the node that receives touches, keypad keys and accelerometer readings
// (injected by the view or by tests) and hands them to its script handler, and the
// colour, gradient and multiplexing layers built on it.
#pragma once
#include "engine/scene/Node.h"
#include "engine/base/Vector.h"
#include "engine/render/Renderer.h"
#include <vector>

namespace cc {

class Touch;
class Event;
class Acceleration;
class GLProgramState;
class EventListenerTouchOneByOne;

class Layer : public Node {
public:
    // Phases of LayerTouchEvent and LayerTouchesEvent.
    enum TouchPhase { TouchBegan = 0, TouchMoved = 1, TouchEnded = 2, TouchCancelled = 3 };
    // Keypad keys the script side names.
    enum KeypadKey { KeyBack = 6, KeyMenu = 18 };

    static Layer* create();
    // A layer covers the window: init gives it the director's window size.
    bool init() override;

    // One touch: began answers whether the layer (its script) claims the touch.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // Several touches at once.
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onKeyReleased(int keyCode, Event* event);
    virtual void onAcceleration(Acceleration* acc, Event* event);

    Layer();

protected:
    // A new swallowing one-by-one listener, retained for the caller, that hands the touches to
    // this layer's onTouch* functions; added with the layer's scene graph priority.
    EventListenerTouchOneByOne* addSwallowingTouchListener();
    int sendTouch(int phase, Touch* touch);
    int sendTouches(int phase, const std::vector<Touch*>& touches);
};

// A layer of one colour (the node's colour and opacity) and a blend function.
class LayerColor : public Layer {
public:
    static LayerColor* create();
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);
    bool init() override;
    // The window's size when no size is given.
    bool initWithColor(const Color4B& color);
    bool initWithColor(const Color4B& color, float width, float height);
    void changeWidth(float width) { setContentSize(Size(width, _contentSize.height)); }
    void changeHeight(float height) { setContentSize(Size(_contentSize.width, height)); }
    void changeWidthAndHeight(float width, float height) { setContentSize(Size(width, height)); }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    // The content rectangle, one colour per corner.
    void draw(Renderer* renderer, const Mat4& transform) override;

    LayerColor() = default;

protected:
    // The corners' colours (bottom-left, bottom-right, top-left, top-right), straight alpha.
    virtual void cornerColors(Color4F colors[4]) const;
    BlendFunc _blendFunc;
    V3F_C4B_T2F_Quad _quad;
    QuadCommand _command;
};

// A linear gradient from a start colour and opacity to an end colour and opacity along a
// vector; compressed interpolation stretches it so that a diagonal vector still reaches
// both colours at the corners.
class LayerGradient : public LayerColor {
public:
    static LayerGradient* create();
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& v);
    bool init() override;
    bool initWithColor(const Color4B& start, const Color4B& end);
    bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& v);

    const Color3B& getStartColor() const { return _startColor; }
    void setStartColor(const Color3B& color) { _startColor = color; }
    const Color3B& getEndColor() const { return _endColor; }
    void setEndColor(const Color3B& color) { _endColor = color; }
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setStartOpacity(uint8_t opacity) { _startOpacity = opacity; }
    uint8_t getEndOpacity() const { return _endOpacity; }
    void setEndOpacity(uint8_t opacity) { _endOpacity = opacity; }
    const Vec2& getVector() const { return _alongVector; }
    void setVector(const Vec2& v) { _alongVector = v; }
    bool isCompressedInterpolation() const { return _compressedInterpolation; }
    void setCompressedInterpolation(bool compressed) { _compressedInterpolation = compressed; }

    LayerGradient() = default;

protected:
    void cornerColors(Color4F colors[4]) const override;

private:
    Color3B _startColor = Color3B(0, 0, 0), _endColor = Color3B(0, 0, 0);
    uint8_t _startOpacity = 255, _endOpacity = 255;
    Vec2 _alongVector = Vec2(0, -1);
    bool _compressedInterpolation = true;
};

// A radial gradient: the start colour at the centre fading to the end colour at the radius;
// `expand` (0 to 1) holds the start colour further out before the fade.
class LayerRadialGradient : public Layer {
public:
    static LayerRadialGradient* create();
    static LayerRadialGradient* create(const Color4B& start, const Color4B& end, float radius, const Vec2& center,
                                       float expand);
    bool initWithColor(const Color4B& start, const Color4B& end, float radius, const Vec2& center, float expand);

    const Color4B& getStartColor() const { return _startColor; }
    Color3B getStartColor3B() const { return Color3B(_startColor.r, _startColor.g, _startColor.b); }
    void setStartColor(const Color4B& color) { _startColor = color; }
    void setStartColor(const Color3B& color) { _startColor = Color4B(color.r, color.g, color.b, 255); }
    const Color4B& getEndColor() const { return _endColor; }
    Color3B getEndColor3B() const { return Color3B(_endColor.r, _endColor.g, _endColor.b); }
    void setEndColor(const Color4B& color) { _endColor = color; }
    void setEndColor(const Color3B& color) { _endColor = Color4B(color.r, color.g, color.b, 255); }
    uint8_t getStartOpacity() const { return _startColor.a; }
    void setStartOpacity(uint8_t opacity) { _startColor.a = opacity; }
    uint8_t getEndOpacity() const { return _endColor.a; }
    void setEndOpacity(uint8_t opacity) { _endColor.a = opacity; }
    float getRadius() const { return _radius; }
    void setRadius(float radius) { _radius = radius; }
    const Vec2& getCenter() const { return _center; }
    void setCenter(const Vec2& center) { _center = center; }
    float getExpand() const { return _expand; }
    void setExpand(float expand) { _expand = expand; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    // The content rectangle, each pixel coloured by its distance from the centre.
    void draw(Renderer* renderer, const Mat4& transform) override;

    LayerRadialGradient() = default;
    ~LayerRadialGradient() override;

private:
    V3F_C4B_T2F_Quad _quad;
    QuadCommand _command;
    GLProgramState* _state = nullptr;  // its own uniforms: centre, radius, colours
    Color4B _startColor = Color4B(0, 0, 0, 0), _endColor = Color4B(0, 0, 0, 0);
    float _radius = 0, _expand = 0;
    Vec2 _center;
    BlendFunc _blendFunc;
};

// Holds several layers and shows one of them as its only multiplexed child.
class LayerMultiplex : public Layer {
public:
    static LayerMultiplex* create();
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);
    bool initWithArray(const Vector<Layer*>& layers);
    void addLayer(Layer* layer);
    // Shows layer n instead of the one shown (which is removed with cleanup unless told
    // otherwise); an index out of range is refused with a log line.
    void switchTo(int n) { switchTo(n, true); }
    void switchTo(int n, bool cleanup);
    // The same, and the multiplex lets go of the layer it stops showing.
    void switchToAndReleaseMe(int n);
    int getEnabledLayer() const { return _enabledLayer; }
    ssize_t getLayerCount() const { return _layers.size(); }

    LayerMultiplex() = default;
    ~LayerMultiplex() override;

private:
    bool validIndex(int n, const char* row) const;
    Layer* shown() const;
    int _enabledLayer = 0;
    std::vector<Layer*> _layers; // retained; a slot let go by switchToAndReleaseMe is null
};

} // namespace cc
