// Layout panels that place their widget children (absolute, vertical, horizontal, relative), with
// background colour, gradient and image, clipping and focus passing; and the preset boxes.
#pragma once
#include "engine/nodes/ClipDrawing.h"
#include "engine/ui/UIWidget.h"
#include <memory>

namespace cc {
namespace ui {

class LayoutBackground;

class Layout : public Widget, public ChildClipArea {
public:
    enum class Type { ABSOLUTE = 0, VERTICAL, HORIZONTAL, RELATIVE };
    enum class ClippingType { STENCIL = 0, SCISSOR };
    enum class BackGroundColorType { NONE = 0, SOLID, GRADIENT };

    static Layout* create();
    static Ref* createInstance();
    Layout();
    ~Layout() override;

    // Every addChild form ends here: a widget child gets the parameter kind this layout uses.
    using Widget::addChild;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return _layoutType; }
    // The children are placed again at the next visit, or at once by forceDoLayout.
    virtual void requestDoLayout() { _doLayoutDirty = true; }
    virtual void forceDoLayout();
    bool isLayoutDirty() const { return _doLayoutDirty; }

    // Background colour: none, one colour, or a gradient along a vector.
    void setBackGroundColorType(BackGroundColorType type) { _colorType = type; }
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color) { _color = color; }
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundColor() const { return _color; }
    const Color3B& getBackGroundStartColor() const { return _startColor; }
    const Color3B& getBackGroundEndColor() const { return _endColor; }
    void setBackGroundColorOpacity(uint8_t opacity) { _backGroundColorOpacity = opacity; }
    uint8_t getBackGroundColorOpacity() const { return _backGroundColorOpacity; }
    void setBackGroundColorVector(const Vec2& vector) { _alongVector = vector; }
    const Vec2& getBackGroundColorVector() const { return _alongVector; }

    // Background image: the texture is loaded to learn its size; a file that does not load leaves none.
    void setBackGroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void removeBackGroundImage();
    ResourceData getRenderFile() const;
    const Size& getBackGroundImageTextureSize() const { return _backGroundImageTextureSize; }
    void setBackGroundImageScale9Enabled(bool enabled) { _backGroundScale9Enabled = enabled; }
    bool isBackGroundImageScale9Enabled() const { return _backGroundScale9Enabled; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return _backGroundImageCapInsets; }
    void setBackGroundImageColor(const Color3B& color) { _backGroundImageColor = color; }
    const Color3B& getBackGroundImageColor() const { return _backGroundImageColor; }
    void setBackGroundImageOpacity(uint8_t opacity) { _backGroundImageOpacity = opacity; }
    uint8_t getBackGroundImageOpacity() const { return _backGroundImageOpacity; }

    // With clipping on, the children draw only inside the layout's rectangle: through the
    // stencil (its exact shape, turned as the layout is) or the scissor test (the box around
    // it on screen); each visit that clips is counted per kind. Children outside are not hit.
    virtual void setClippingEnabled(bool enabled) { _clippingEnabled = enabled; }
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    void setClippingType(ClippingType type) { _clippingType = type; }
    ClippingType getClippingType() const { return _clippingType; }
    unsigned int getClippingVisitCount(ClippingType type) const { return _clipVisits[static_cast<int>(type)]; }

    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    std::string getDescription() const override;
    bool clipAreaContains(const Vec2& worldPoint) const override;

protected:
    // Every visit (shown or not) lays the children out when asked for and brings the
    // background up to date first.
    void prepareVisit() override;
    // With clipping on, the layout and its children go inside the clip.
    void visitAround(const NodeVisit& visiting, const Mat4& parentTransform, const Mat4& transform) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void onSizeChanged() override;
    virtual void doLayout();

private:
    void supplyLayoutParameter(Node* child);
    void layoutLinear(bool vertical);
    void layoutRelative();
    Widget* firstFocusable();
    Widget* passedFocus(Widget* widget);
    void recordClipping();

    Type _layoutType = Type::ABSOLUTE;
    bool _doLayoutDirty = true;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    Color3B _color = Color3B::WHITE, _startColor = Color3B::WHITE, _endColor = Color3B::WHITE;
    uint8_t _backGroundColorOpacity = 255;
    Vec2 _alongVector{0, -1};
    std::string _backGroundImageFileName;
    TextureResType _bgImageTexType = TextureResType::LOCAL;
    Size _backGroundImageTextureSize;
    bool _backGroundScale9Enabled = false;
    Rect _backGroundImageCapInsets;
    Color3B _backGroundImageColor = Color3B::WHITE;
    uint8_t _backGroundImageOpacity = 255;
    bool _clippingEnabled = false;
    ClippingType _clippingType = ClippingType::STENCIL;
    unsigned int _clipVisits[2] = {0, 0};
    StencilClipper _stencilClipper;
    ScissorClipper _scissorClipper;
    DrawNode* _clippingShape = nullptr;  // retained: the rectangle drawn into the stencil
    Size _clippingShapeSize{-1, -1};
    bool _loopFocus = false, _passFocusToChild = true;
    std::unique_ptr<LayoutBackground> _background;  // made at the first visit
};

// Preset layouts: a horizontal row, a vertical column and a relative panel; each is its own class.
template <class Self, Layout::Type kType>
class PresetBox : public Layout {
public:
    static Self* create() { return made(nullptr); }
    static Self* create(const Size& size) { return made(&size); }
    PresetBox() { setLayoutType(kType); }
    virtual bool initWithSize(const Size& size) {
        if (!init()) return false;
        setContentSize(size);
        return true;
    }

protected:
    Widget* createCloneInstance() override { return Self::create(); }

private:
    static Self* made(const Size* size) {
        auto* box = new Self();
        if (!(size ? box->initWithSize(*size) : box->init())) {
            delete box;
            return nullptr;
        }
        box->autorelease();
        return box;
    }
};

class HBox : public PresetBox<HBox, Layout::Type::HORIZONTAL> {};
class VBox : public PresetBox<VBox, Layout::Type::VERTICAL> {};
class RelativeBox : public PresetBox<RelativeBox, Layout::Type::RELATIVE> {};

} // namespace ui
} // namespace cc
