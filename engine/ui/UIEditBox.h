// The text-input widget: a box with a background, its text or placeholder, the input mode,
// flag, return type and length limit. Touching it opens the keyboard: the box attaches to the
// input method and shows the host's native edit window over itself; typed text arrives
// through the IME dispatcher (headless, the view's injected IME input). Scripts hear the
// editing events ("began", "changed", "ended", "return") and height changes by handler id.
#pragma once
#include "engine/scene/IMEDispatcher.h"
#include "engine/ui/UIWidget.h"
#include <functional>
#include <string>
#include <vector>

namespace cc {
class Label;
namespace ui {

class RichText;
class Scale9Sprite;

class EditBox : public Widget, public IMEDelegate {
public:
    enum class KeyboardReturnType { DEFAULT = 0, DONE, SEND, SEARCH, GO, NEXT };
    // ANY is a multi-line box, where the return key starts a new line; every other mode is one line.
    enum class InputMode { ANY = 0, EMAIL_ADDRESS, NUMERIC, PHONE_NUMBER, URL, DECIMAL, SINGLE_LINE };
    enum class InputFlag {
        PASSWORD = 0, SENSITIVE, INITIAL_CAPS_WORD, INITIAL_CAPS_SENTENCE, INITIAL_CAPS_ALL_CHARACTERS,
        LOWERCASE_ALL_CHARACTERS
    };
    enum class TextHAlignment { LEFT = 0, CENTER, RIGHT };

    // The host's native edit window, shown over a box that is being edited (in the window's
    // client pixels, origin top left).
    class EditWindowHost {
    public:
        virtual ~EditWindowHost() = default;
        virtual void showEditWindow(const Rect& framePixels, bool multiLine, const std::string& fontName,
                                    int fontSize) = 0;
    };
    static void setEditWindowHost(EditWindowHost* host);
    static EditWindowHost* getEditWindowHost();

    static EditBox* create(const Size& size, const std::string& normalImage,
                           TextureResType texType = TextureResType::LOCAL);
    static EditBox* create(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite = nullptr,
                           Scale9Sprite* disabledSprite = nullptr);
    EditBox();
    ~EditBox() override;
    bool initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalImage,
                                         TextureResType texType = TextureResType::LOCAL);
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite);
    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite,
                                         Scale9Sprite* disabledSprite);
    // The background of each state and the file it came from.
    Scale9Sprite* getBackgroundSprite(int state) const;
    const std::string& getBackgroundFile() const { return _backgroundFile; }

    // The text is cut to the maximum length (in characters) when one is set.
    void setText(const std::string& text);
    const std::string& getText() const { return _text; }
    void setPlaceHolder(const std::string& text) { _placeHolder = text; refreshLabel(); }
    const std::string& getPlaceHolder() const { return _placeHolder; }
    void setFont(const std::string& name, int size);
    void setFontName(const std::string& name) { setFont(name, _fontSize); }
    const std::string& getFontName() const { return _fontName; }
    void setFontSize(int size) { setFont(_fontName, size); }
    int getFontSize() const { return _fontSize; }
    void setFontColor(const Color3B& color) { setFontColor(Color4B(color.r, color.g, color.b, 255)); }
    void setFontColor(const Color4B& color) { _fontColor = color; refreshLabel(); }
    const Color4B& getFontColor() const { return _fontColor; }
    void setPlaceholderFont(const std::string& name, int size);
    void setPlaceholderFontName(const std::string& name) { setPlaceholderFont(name, _placeholderFontSize); }
    const std::string& getPlaceholderFontName() const { return _placeholderFontName; }
    void setPlaceholderFontSize(int size) { setPlaceholderFont(_placeholderFontName, size); }
    int getPlaceholderFontSize() const { return _placeholderFontSize; }
    void setPlaceholderFontColor(const Color3B& c) { setPlaceholderFontColor(Color4B(c.r, c.g, c.b, 255)); }
    void setPlaceholderFontColor(const Color4B& color) { _placeholderFontColor = color; refreshLabel(); }
    const Color4B& getPlaceholderFontColor() const { return _placeholderFontColor; }
    void setInputMode(InputMode mode) { _inputMode = mode; }
    InputMode getInputMode() const { return _inputMode; }
    void setInputFlag(InputFlag flag) { _inputFlag = flag; refreshLabel(); }
    InputFlag getInputFlag() const { return _inputFlag; }
    void setReturnType(KeyboardReturnType type) { _returnType = type; }
    KeyboardReturnType getReturnType() const { return _returnType; }
    // A length of 0 or less takes any length.
    void setMaxLength(int length);
    int getMaxLength() const { return _maxLength; }
    void setTextHorizontalAlignment(TextHAlignment alignment) { _alignment = alignment; refreshLabel(); }
    TextHAlignment getTextHorizontalAlignment() const { return _alignment; }

    // Editing.
    void openKeyboard();
    void closeKeyboard();
    bool isEditing() const { return isAttachedWithIME(); }
    void requestFocus() { openKeyboard(); }
    // Leaves editing as closeKeyboard does.
    void cleanFocus() { closeKeyboard(); }
    // An ended touch inside the box opens the keyboard.
    void touchDownAction(Ref* sender, TouchEventType type);
    // Deletes the character at `index` (counted in characters), the last one for a negative index.
    void deleteChar(int index);
    // Inserts one character by its code point at the end of the text, as typed.
    void insertEmoji(int codePoint);

    // A rich box shows its text as the rich text widget's markup (ccui.RichText's XML over the
    // box's font, size and colour); text that is not well-formed markup yet (while it is being
    // typed) shows as it is. The text itself stays the markup.
    void setIsRichText(bool rich);
    bool isRichText() const { return _isRichText; }
    void setIsGLLabelNeverVisible(bool never) { _labelNeverVisible = never; refreshLabel(); }
    bool isGLLabelNeverVisible() const { return _labelNeverVisible; }
    // Parsing emoji, an emoji sequence (joined by zero-width joiners, with skin tones,
    // variation selectors, keycaps or tags, and flag pairs) is one character for deleting,
    // the length limit and a password's bullets.
    void setIsParseRichTextEmoji(bool parse) { _parseRichTextEmoji = parse; refreshLabel(); }
    bool isParseRichTextEmoji() const { return _parseRichTextEmoji; }
    // Leaving a blank, a text that is not empty keeps one blank after it: typed text goes in
    // before that blank, a backspace deletes what is before it, and the blank does not count
    // toward the length limit.
    void setIsAutoLeaveABlankSpace(bool leave);
    bool isAutoLeaveABlankSpace() const { return _autoLeaveBlankSpace; }
    void setIsTextDirty(bool dirty) { _textDirty = dirty; if (dirty) refreshLabel(); }
    bool isTextDirty() const { return _textDirty; }
    // The editing view over the box (the host's edit window): hidden, it is not shown and what
    // is typed is dropped until it is shown again, and the box shows its text meanwhile.
    // Opening the keyboard shows it.
    void hideView();
    void displayView();
    bool isViewDisplayed() const { return _viewDisplayed; }
    // A multi-line box grows with its text up to this many lines (0: it keeps its height).
    void setFrameMaxHeightByLineCount(float lines);
    float getFrameMaxHeightByLineCount() const { return _maxLineCount; }
    void setLineSpacing(int spacing);
    int getLineSpacing() const { return _lineSpacing; }
    // The label that shows the text or the placeholder.
    Label* getTextLabel() const { return _label; }
    // The rich text that shows a rich box's text (null while the label shows it).
    RichText* getRichTextRenderer() const { return _richText; }

    // Script handler ids (0 for none). The box releases an id it is given when the id is
    // replaced or unregistered, or when the box goes.
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler();
    int getScriptEditBoxHandler() const { return _scriptEditBoxHandler; }
    void setScriptEditBoxHeightChangeHandler(int handler);
    int getScriptEditBoxHeightChangeHandler() const { return _heightChangeHandler; }

    // IMEDelegate
    bool canAttachWithIME() override { return isEnabled() && isVisible(); }
    void didAttachWithIME() override;
    void didDetachWithIME() override;
    void insertText(const char* text, size_t length) override;
    void deleteBackward() override;
    // Escape ends the editing (without a return).
    void editingKey(IMEEditingKey key) override;
    const std::string& getContentText() override { return _text; }
    // The native edit window's whole text after the user changed it: kept as typed text
    // (the mode's characters only, cut to the maximum length; scripts hear "changed").
    void setTextFromEditWindow(const std::string& text);
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override { _keyboardRect = info.end; }
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override { _keyboardRect = info.end; }
    void keyboardWillHide(IMEKeyboardNotificationInfo&) override {}
    void keyboardDidHide(IMEKeyboardNotificationInfo&) override { _keyboardRect = Rect(); }

    void onTouchEnded(Touch* touch, Event* event) override;
    void onExit() override;
    void setContentSize(const Size& size) override;
    std::string getDescription() const override { return "EditBox"; }

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void sendEvent(int handler, const char* name);
    void releaseHandler(int& handler);
    void changeText(std::string text, bool typed);
    std::string accepted(const std::string& typed) const;
    void refreshLabel();
    void refreshRichText(bool shown);
    // Where each character of `text` starts (emoji sequences as one while parsing them).
    std::vector<size_t> characters(const std::string& text) const;
    // The length of the text without the blank left after it.
    size_t textEnd() const;
    void updateHeight();
    void setBackground(int state, Scale9Sprite* sprite);

    std::string _text, _placeHolder;
    std::string _fontName = "Arial", _placeholderFontName = "Arial";
    int _fontSize = 20, _placeholderFontSize = 20;
    Color4B _fontColor = Color4B(255, 255, 255, 255);
    Color4B _placeholderFontColor = Color4B(128, 128, 128, 255);
    InputMode _inputMode = InputMode::SINGLE_LINE;
    InputFlag _inputFlag = InputFlag::INITIAL_CAPS_SENTENCE;
    KeyboardReturnType _returnType = KeyboardReturnType::DEFAULT;
    int _maxLength = -1;
    TextHAlignment _alignment = TextHAlignment::LEFT;
    bool _isRichText = false, _labelNeverVisible = false, _parseRichTextEmoji = false;
    bool _autoLeaveBlankSpace = false, _textDirty = false, _viewDisplayed = true;
    float _maxLineCount = 0;
    int _lineSpacing = 0;
    float _baseHeight = 0;
    Rect _keyboardRect;
    Label* _label = nullptr;
    RichText* _richText = nullptr;  // a protected child while shown
    std::string _richShown;         // the markup it was built from
    Scale9Sprite* _backgrounds[3] = {nullptr, nullptr, nullptr};
    std::string _backgroundFile;
    int _scriptEditBoxHandler = 0, _heightChangeHandler = 0;
};

} // namespace ui
} // namespace cc
