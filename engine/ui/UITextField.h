// The text field: an editable line that takes input-method text.
#pragma once
#include "engine/scene/IMEDispatcher.h"
#include "engine/text/Label.h"
#include "engine/ui/UIWidget.h"
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace cc {
namespace ui {

class ColorShapes;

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
