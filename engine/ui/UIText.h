// Text widgets over the labels: a text label (system or TrueType font), a character-map text, a
// bitmap-font text, and the text field that takes input-method text.
#pragma once
#include "engine/scene/IMEDispatcher.h"
#include "engine/text/Label.h"
#include "engine/ui/UIWidget.h"
#include <memory>

namespace cc {
namespace ui {

class ColorShapes;

// The widget adapts to its label's size unless told otherwise; then the label wraps in the widget.
class Text : public Widget {
public:
    enum class Type { SYSTEM = 0, TTF };
    static Text* create();
    static Text* create(const std::string& textContent, const std::string& fontName, float fontSize);
    static Ref* createInstance();
    Text();
    virtual bool init(const std::string& textContent, const std::string& fontName, float fontSize);
    bool init() override { return Widget::init(); }

    void setString(const std::string& text);
    const std::string& getString() const { return _labelRenderer->getString(); }
    ssize_t getStringLength() const { return _labelRenderer->getStringLength(); }
    void setFontSize(float size);
    float getFontSize() const { return _fontSize; }
    // A font file that exists makes the text TTF; any other name a system font.
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    Type getType() const { return _type; }
    void setTouchScaleChangeEnabled(bool enabled) { _touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return _touchScaleChangeEnabled; }
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const { return _labelRenderer->getDimensions(); }
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const { return _labelRenderer->getHorizontalAlignment(); }
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const { return _labelRenderer->getVerticalAlignment(); }
    void setTextColor(const Color4B& color) { _labelRenderer->setTextColor(color); }
    const Color4B& getTextColor() const { return _labelRenderer->getTextColor(); }
    // The text's own size, without the widget's size as its bounds.
    virtual Size getAutoRenderSize();

    void enableShadow(const Color4B& shadowColor = Color4B(0, 0, 0, 255), const Size& offset = Size(2, -2),
                      int blurRadius = 0);
    void enableOutline(const Color4B& outlineColor, int outlineSize = 1);
    void enableGlow(const Color4B& glowColor) { _labelRenderer->enableGlow(glowColor); }
    void disableEffect() { _labelRenderer->disableEffect(); }
    void disableEffect(LabelEffect effect) { _labelRenderer->disableEffect(effect); }
    bool isShadowEnabled() const { return _labelRenderer->isShadowEnabled(); }
    Size getShadowOffset() const { return _labelRenderer->getShadowOffset(); }
    float getShadowBlurRadius() const { return _labelRenderer->getShadowBlurRadius(); }
    Color4B getShadowColor() const;
    int getOutlineSize() const { return static_cast<int>(_labelRenderer->getOutlineSize()); }
    LabelEffect getLabelEffectType() const { return _labelRenderer->getLabelEffectType(); }
    Color4B getEffectColor() const;
    virtual Sprite* getLetter(int index) { return _labelRenderer->getLetter(index); }

    Size getVirtualRendererSize() const override { return _labelRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _labelRenderer; }
    void ignoreContentAdaptWithSize(bool ignore) override;

protected:
    void onSizeChanged() override;
    void labelChanged(); // the widget's size follows a new text or font
    Widget* createCloneInstance() override { return create(); }
    void copySpecialProperties(Widget* model) override;

    Label* _labelRenderer = nullptr;
    std::string _fontName = "Arial";
    float _fontSize = 10;
    Type _type = Type::SYSTEM;
    bool _touchScaleChangeEnabled = false;
};

// Text drawn from a character map: cells of one size, the first cell standing for a start character.
class TextAtlas : public Widget {
public:
    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap);
    static Ref* createInstance();
    TextAtlas();
    // The start character is the first byte of `startCharMap` (0 when empty). A map that does
    // not load is logged and leaves the record empty.
    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
                     const std::string& startCharMap);
    void setString(const std::string& value);
    std::string getString() const { return _labelAtlasRenderer->getString(); }
    ssize_t getStringLength() const { return _labelAtlasRenderer->getStringLength(); }
    ResourceData getRenderFile() const { return _renderFile; }
    virtual void adaptRenderers();
    Size getVirtualRendererSize() const override { return _labelAtlasRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _labelAtlasRenderer; }

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }

private:
    Label* _labelAtlasRenderer = nullptr;
    ResourceData _renderFile;
};

// Text in a bitmap font (.fnt).
class TextBMFont : public Widget {
public:
    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    static Ref* createInstance();
    TextBMFont();
    // A font that does not load is logged and leaves the record empty.
    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    const std::string& getString() const { return _labelBMFontRenderer->getString(); }
    ssize_t getStringLength() const { return _labelBMFontRenderer->getStringLength(); }
    ResourceData getRenderFile() const { return _renderFile; }
    // Lays the text out again in its font.
    void resetRender();
    Size getVirtualRendererSize() const override { return _labelBMFontRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _labelBMFontRenderer; }

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }

private:
    Label* _labelBMFontRenderer = nullptr;
    ResourceData _renderFile;
};

// An editable line: a tap attaches it to the input method, whose text it takes (at the cursor,
// when the cursor is enabled) and whose delete removes the character before. The length limit
// counts UTF-8 characters and never splits one; text that is not valid UTF-8 is refused whole.
// The events (attach, detach, insert, delete) reach the listener at the next frame's update.
class TextField : public Widget {
public:
    enum class EventType { ATTACH_WITH_IME = 0, DETACH_WITH_IME, INSERT_TEXT, DELETE_BACKWARD };
    using ccTextFieldCallback = std::function<void(Ref*, EventType)>;
    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, int fontSize);
    static Ref* createInstance();
    TextField();
    ~TextField() override;
    bool init() override;

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    int getStringLength() const;
    void setPlaceHolder(const std::string& value);
    const std::string& getPlaceHolder() const { return _placeHolder; }
    void setPlaceHolderColor(const Color4B& color);
    const Color4B& getPlaceHolderColor() const { return _placeHolderColor; }
    void setTextColor(const Color4B& textColor);
    const Color4B& getTextColor() const { return _textColor; }
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const { return _textFieldRenderer->getHorizontalAlignment(); }
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const { return _textFieldRenderer->getVerticalAlignment(); }

    void setMaxLengthEnabled(bool enable);
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int length);
    int getMaxLength() const { return _maxLength; }
    // The label shows one style character per character of the text.
    void setPasswordEnabled(bool enable);
    bool isPasswordEnabled() const { return _passwordEnabled; }
    // One character (UTF-8 allowed); anything else is refused with a log line.
    void setPasswordStyleText(const char* styleText);
    const char* getPasswordStyleText() const { return _passwordStyleText.c_str(); }
    // What the label shows: the text, its masked form, or the placeholder when empty.
    const std::string& getDisplayedText() const { return _textFieldRenderer->getString(); }

    void attachWithIME();
    void didNotSelectSelf();
    // The input method's flags: set when it attached, detached, inserted or deleted, cleared
    // when the next update has told the listener.
    void setAttachWithIME(bool attach) { _attachWithIME = attach; }
    bool getAttachWithIME() const { return _attachWithIME; }
    void setDetachWithIME(bool detach) { _detachWithIME = detach; }
    bool getDetachWithIME() const { return _detachWithIME; }
    void setInsertText(bool insertText) { _insertText = insertText; }
    bool getInsertText() const { return _insertText; }
    void setDeleteBackward(bool deleteBackward) { _deleteBackward = deleteBackward; }
    bool getDeleteBackward() const { return _deleteBackward; }
    void addEventListener(const ccTextFieldCallback& callback) { _eventCallback = callback; }

    // Touches hit a rectangle of this size around the centre while the touch area is enabled.
    void setTouchAreaEnabled(bool enable) { _useTouchArea = enable; }
    void setTouchSize(const Size& size) { _touchSize = size; }
    Size getTouchSize() const { return _touchSize; }
    bool hitTest(const Vec2& point, const Camera* camera, Vec3* nodePoint) const override;

    // The cursor: a position in characters, where input goes while it is enabled. While the
    // field has the keyboard a thin bar in the text colour marks where input goes (with the
    // cursor disabled: after the last character).
    void setCursorEnabled(bool enabled) { _cursorEnabled = enabled; }
    bool isCursorEnabled() const { return _cursorEnabled; }
    void setCursorChar(char cursor) { _cursorChar = cursor; }
    char getCursorChar() const { return _cursorChar; }
    void setCursorPosition(std::size_t position);
    std::size_t getCursorPosition() const { return _cursorPosition; }
    // The character boundary nearest to a world point, on the label's first line.
    void setCursorFromPoint(const Vec2& point, const Camera* camera);

    virtual Size getAutoRenderSize();
    Size getVirtualRendererSize() const override { return _textFieldRenderer->getContentSize(); }
    Node* getVirtualRenderer() override { return _textFieldRenderer; }
    void update(float delta) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void draw(Renderer* renderer, const Mat4& transform) override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return create(); }
    void copySpecialProperties(Widget* model) override;

private:
    class Receiver; // the field's side of the input method
    void insertFromIME(const std::string& text);
    void deleteFromIME();
    void editingKeyFromIME(IMEEditingKey key);
    void showText();
    void dispatch(EventType type);

    Label* _textFieldRenderer = nullptr;
    std::unique_ptr<Receiver> _receiver;
    std::string _text, _placeHolder;
    Color4B _textColor{255, 255, 255, 255}, _placeHolderColor{127, 127, 127, 255};
    std::string _fontName = "Arial";
    int _fontSize = 10;
    bool _maxLengthEnabled = false;
    int _maxLength = 10;
    bool _passwordEnabled = false;
    std::string _passwordStyleText = "*";
    bool _attachWithIME = false, _detachWithIME = false, _insertText = false, _deleteBackward = false;
    bool _useTouchArea = false;
    Size _touchSize;
    bool _cursorEnabled = false;
    char _cursorChar = '|';
    std::size_t _cursorPosition = 0;
    std::unique_ptr<ColorShapes> _cursorBar;
    ccTextFieldCallback _eventCallback;
};

} // namespace ui
} // namespace cc
