// The edit box: its state, editing through the input method, the events scripts hear and the
// height a multi-line box grows to.
#include "engine/ui/UIEditBox.h"
#include "engine/scene/Director.h"
#include "engine/text/Fonts.h"
#include "engine/scene/GLView.h"
#include "engine/text/Label.h"
#include "engine/base/RefKeeper.h"
#include "engine/ui/UIRichText.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <tinyxml2.h>

namespace cc::ui {

namespace {

EditBox::EditWindowHost* s_editWindowHost = nullptr;

// Characters of UTF-8 text: the byte offset where each one starts.
std::vector<size_t> characterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

// Code points that belong to the emoji before them: variation selectors, skin tones, the
// keycap mark and tags.
bool extendsEmoji(char32_t c) {
    return c == 0xFE0E || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

bool regionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// True when `text` reads as the rich text widget's markup (one root is put around it, as the
// widget does). Checked quietly: half-typed markup is no fault.
bool wellFormedMarkup(const std::string& text) {
    tinyxml2::XMLDocument document;
    const std::string wrapped = "<rich>" + text + "</rich>";
    return document.Parse(wrapped.c_str(), wrapped.size()) == tinyxml2::XML_SUCCESS;
}

// The characters a mode takes from the keyboard (nullptr: every character).
const char* allowedCharacters(EditBox::InputMode mode) {
    switch (mode) {
    case EditBox::InputMode::NUMERIC: return "0123456789";
    case EditBox::InputMode::DECIMAL: return "0123456789.";
    case EditBox::InputMode::PHONE_NUMBER: return "0123456789+*#()- ";
    default: return nullptr;
    }
}

} // namespace

void EditBox::setEditWindowHost(EditWindowHost* host) { s_editWindowHost = host; }
EditBox::EditWindowHost* EditBox::getEditWindowHost() { return s_editWindowHost; }

std::vector<size_t> EditBox::characters(const std::string& text) const {
    std::vector<size_t> starts = characterStarts(text);
    std::u32string points;
    if (!_parseRichTextEmoji || !utf8ToUtf32(text, points) || points.size() != starts.size()) return starts;
    std::vector<size_t> grouped;
    bool joinNext = false; // the last code point was a zero-width joiner
    int regionals = 0;     // regional indicators in the character under way
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        const bool regional = regionalIndicator(c);
        const bool joins = !grouped.empty() && (joinNext || c == 0x200D || extendsEmoji(c) || (regional && regionals == 1));
        if (!joins) {
            grouped.push_back(starts[i]);
            regionals = 0;
        }
        if (regional) ++regionals;
        joinNext = c == 0x200D;
    }
    return grouped;
}

size_t EditBox::textEnd() const {
    return _autoLeaveBlankSpace && !_text.empty() && _text.back() == ' ' ? _text.size() - 1 : _text.size();
}

EditBox::EditBox() = default;

EditBox::~EditBox() {
    // No event from a box that is going; the input method forgets it with the delegate.
    if (isAttachedWithIME()) IMEDispatcher::sharedDispatcher()->forgetDelegate(this);
    if (_richText) _richText->release();
    releaseHandler(_scriptEditBoxHandler);
    releaseHandler(_heightChangeHandler);
    for (Scale9Sprite* sprite : _backgrounds)
        if (sprite) sprite->release();
}

EditBox* EditBox::create(const Size& size, const std::string& normalImage, TextureResType texType) {
    auto* box = new EditBox();
    if (box->initWithSizeAndBackgroundSprite(size, normalImage, texType)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* normal, Scale9Sprite* pressed, Scale9Sprite* disabled) {
    auto* box = new EditBox();
    if (box->initWithSizeAndBackgroundSprite(size, normal, pressed, disabled)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, const std::string& normalImage,
                                              TextureResType texType) {
    Scale9Sprite* sprite = nullptr;
    if (!normalImage.empty()) {
        sprite = Scale9Sprite::create();
        const bool loaded = texType == TextureResType::PLIST ? sprite->initWithSpriteFrameName(normalImage)
                                                             : sprite->initWithFile(normalImage);
        if (!loaded) sprite = nullptr; // the box works without a background
    }
    if (!initWithSizeAndBackgroundSprite(size, sprite)) return false;
    _backgroundFile = normalImage;
    return true;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normalSprite) {
    return initWithSizeAndBackgroundSprite(size, normalSprite, nullptr, nullptr);
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normal, Scale9Sprite* pressed,
                                              Scale9Sprite* disabled) {
    if (!Widget::init()) return false;
    Scale9Sprite* sprites[3] = {normal, pressed, disabled};
    for (int i = 0; i < 3; ++i) setBackground(i, sprites[i]);
    if (!_label) {
        _label = Label::createWithSystemFont("", _fontName, static_cast<float>(_fontSize));
        _label->setAnchorPoint(Vec2(0, 0.5f));
        addProtectedChild(_label, 1);
    }
    setTouchEnabled(true);
    _baseHeight = size.height;
    setContentSize(size);
    refreshLabel();
    return true;
}

void EditBox::setBackground(int state, Scale9Sprite* sprite) {
    Scale9Sprite*& slot = _backgrounds[state];
    if (slot == sprite) return;
    if (slot) {
        if (slot->getParent() == this) removeProtectedChild(slot);
        slot->release();
    }
    slot = sprite;
    if (sprite) {
        sprite->retain();
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setVisible(state == 0);
        if (!sprite->getParent()) addProtectedChild(sprite, 0);
    }
}

Scale9Sprite* EditBox::getBackgroundSprite(int state) const {
    return state >= 0 && state < 3 ? _backgrounds[state] : nullptr;
}

void EditBox::setContentSize(const Size& size) {
    _baseHeight = size.height;
    Widget::setContentSize(size);
    for (Scale9Sprite* sprite : _backgrounds)
        if (sprite) sprite->setContentSize(size);
    if (_label) {
        _label->setDimensions(std::max(0.f, size.width), 0);
        refreshLabel();
    }
}

void EditBox::setFont(const std::string& name, int size) {
    _fontName = name;
    _fontSize = size;
    refreshLabel();
}

void EditBox::setPlaceholderFont(const std::string& name, int size) {
    _placeholderFontName = name;
    _placeholderFontSize = size;
    refreshLabel();
}

void EditBox::setMaxLength(int length) {
    _maxLength = length;
    if (length > 0 && characters(_text.substr(0, textEnd())).size() > static_cast<size_t>(length)) setText(_text);
}

void EditBox::setIsRichText(bool rich) {
    _isRichText = rich;
    refreshLabel();
}

void EditBox::setIsAutoLeaveABlankSpace(bool leave) {
    _autoLeaveBlankSpace = leave;
    changeText(_text, false);
}

void EditBox::hideView() {
    _viewDisplayed = false;
    refreshLabel();
}

void EditBox::displayView() {
    _viewDisplayed = true;
    refreshLabel();
}

void EditBox::setText(const std::string& text) { changeText(text, false); }

// Keeps the text (cut to the length limit) and shows it; typed changes tell the scripts.
// Leaving a blank, a trailing blank of `text` is taken as that blank.
void EditBox::changeText(std::string text, bool typed) {
    const bool blank = _autoLeaveBlankSpace && !text.empty() && text.back() == ' ';
    if (blank) text.pop_back();
    const std::vector<size_t> starts = characters(text);
    if (_maxLength > 0 && starts.size() > static_cast<size_t>(_maxLength)) text.resize(starts[_maxLength]);
    if (_autoLeaveBlankSpace && !text.empty()) text += ' ';
    if (text == _text) return;
    _text = std::move(text);
    refreshLabel();
    updateHeight();
    if (typed) sendEvent(_scriptEditBoxHandler, "changed");
}

// The label shows the text (bullets for a password) in the text font, else the placeholder;
// a rich box's markup shows through its rich text instead. Both hide while the editing view
// over the box shows the text.
void EditBox::refreshLabel() {
    if (!_label) return;
    const bool placeholder = _text.empty();
    std::string shown = _text;
    if (!placeholder && _inputFlag == InputFlag::PASSWORD)
        shown = std::string(characters(_text.substr(0, textEnd())).size(), '*') + _text.substr(textEnd());
    const bool visible = !_labelNeverVisible && (!isEditing() || !_viewDisplayed);
    refreshRichText(visible && _isRichText && !placeholder && _inputFlag != InputFlag::PASSWORD);
    _label->setSystemFontName(placeholder ? _placeholderFontName : _fontName);
    _label->setSystemFontSize(static_cast<float>(placeholder ? _placeholderFontSize : _fontSize));
    _label->setTextColor(placeholder ? _placeholderFontColor : _fontColor);
    _label->setLineSpacing(static_cast<float>(_lineSpacing));
    _label->setAlignment(static_cast<cc::TextHAlignment>(static_cast<int>(_alignment)));
    _label->setString(placeholder ? _placeHolder : shown);
    _label->setPosition(Vec2(0, _contentSize.height / 2));
    _label->setVisible(visible && !_richText);
}

// Builds the rich text from the markup when it changed; drops it when it is not wanted or the
// text is not well-formed markup (the label shows the text then).
void EditBox::refreshRichText(bool wanted) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", _fontColor.r, _fontColor.g, _fontColor.b);
    const std::string key = _text + '\0' + _fontName + '\0' + std::to_string(_fontSize) + colour +
                            std::to_string(_contentSize.width) + std::to_string(static_cast<int>(_alignment));
    if (wanted && _richText && key == _richShown) {
        _richText->setOpacity(_fontColor.a);
        return;
    }
    if (_richText) {
        removeProtectedChild(_richText);
        _richText->release();
        _richText = nullptr;
        _richShown.clear();
    }
    if (!wanted || !wellFormedMarkup(_text)) return;
    ValueMap defaults;
    defaults[RichText::KEY_FONT_FACE] = Value(_fontName);
    defaults[RichText::KEY_FONT_SIZE] = Value(static_cast<float>(_fontSize));
    defaults[RichText::KEY_FONT_COLOR] = Value(std::string(colour));
    defaults[RichText::KEY_HORIZONTAL_ALIGNMENT] = Value(static_cast<int>(_alignment));
    RichText* rich = RichText::createWithXML(_text, defaults);
    if (!rich) return;
    rich->retain();
    _richText = rich;
    _richShown = key;
    if (_contentSize.width > 0) {
        rich->ignoreContentAdaptWithSize(false);
        rich->setContentSize(Size(_contentSize.width, 0));
    }
    rich->setAnchorPoint(Vec2(0, 0.5f));
    rich->setPosition(Vec2(0, _contentSize.height / 2));
    rich->setOpacity(_fontColor.a);
    addProtectedChild(rich, 1);
}

// What the box's mode and flag make of typed text.
std::string EditBox::accepted(const std::string& typed) const {
    const char* allowed = allowedCharacters(_inputMode);
    std::string out;
    for (char c : typed) {
        if (allowed && !std::strchr(allowed, c)) continue;
        if (_inputFlag == InputFlag::INITIAL_CAPS_ALL_CHARACTERS) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (_inputFlag == InputFlag::LOWERCASE_ALL_CHARACTERS) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += c;
    }
    return out;
}

// The text with `added` put in before the blank left after it (at the end without one).
static std::string insertedBeforeBlank(const std::string& text, size_t end, const std::string& added) {
    return text.substr(0, end) + added + text.substr(end);
}

void EditBox::insertText(const char* text, size_t length) {
    if (!_viewDisplayed) return; // the editing view is hidden: nothing reaches the box
    RefKeeper keep(this);
    std::string typed(text, length);
    // In a one-line box the return key ends the editing.
    const size_t ret = _inputMode == InputMode::ANY ? std::string::npos : typed.find('\n');
    if (ret != std::string::npos) typed.resize(ret);
    if (!typed.empty()) changeText(insertedBeforeBlank(_text, textEnd(), accepted(typed)), true);
    if (ret != std::string::npos && isEditing()) {
        closeKeyboard();
        sendEvent(_scriptEditBoxHandler, "return");
    }
}

void EditBox::deleteBackward() {
    if (_viewDisplayed) deleteChar(-1);
}

void EditBox::editingKey(IMEEditingKey key) {
    if (_viewDisplayed && key == IMEEditingKey::Escape) closeKeyboard();
}

void EditBox::setTextFromEditWindow(const std::string& text) {
    if (!_viewDisplayed) return;
    RefKeeper keep(this);
    changeText(accepted(text), true);
}

// Deletes a character of the text before the blank left after it (the blank stays while
// any text does).
void EditBox::deleteChar(int index) {
    const size_t textLength = textEnd();
    const std::vector<size_t> starts = characters(_text.substr(0, textLength));
    if (starts.empty()) return;
    const size_t at = index < 0 ? starts.size() - 1 : static_cast<size_t>(index);
    if (at >= starts.size()) return;
    const size_t end = at + 1 < starts.size() ? starts[at + 1] : textLength;
    std::string text = _text;
    text.erase(starts[at], end - starts[at]);
    changeText(std::move(text), true);
}

void EditBox::insertEmoji(int codePoint) {
    if (codePoint <= 0) return;
    const std::string character = utf32ToUtf8(std::u32string(1, static_cast<char32_t>(codePoint)));
    if (!character.empty()) changeText(insertedBeforeBlank(_text, textEnd(), character), true);
}

void EditBox::openKeyboard() { attachWithIME(); }

void EditBox::closeKeyboard() { detachWithIME(); }

void EditBox::didAttachWithIME() {
    RefKeeper keep(this);
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view) view->setIMEKeyboardState(true);
    if (s_editWindowHost) {
        // The window's client pixels count from its top left.
        Rect rect = Helper::convertBoundingBoxToScreen(this);
        if (view) rect.origin.y = view->getFrameSize().height - rect.origin.y - rect.size.height;
        s_editWindowHost->showEditWindow(rect, _inputMode == InputMode::ANY, _fontName, _fontSize);
    }
    _viewDisplayed = true;
    refreshLabel();
    sendEvent(_scriptEditBoxHandler, "began");
}

void EditBox::didDetachWithIME() {
    RefKeeper keep(this);
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(false);
    refreshLabel();
    sendEvent(_scriptEditBoxHandler, "ended");
}

void EditBox::touchDownAction(Ref*, TouchEventType type) {
    if (type == TouchEventType::ENDED) openKeyboard();
}

void EditBox::onTouchEnded(Touch* touch, Event* event) {
    RefKeeper keep(this);
    const bool inside = _highlight;
    Widget::onTouchEnded(touch, event);
    if (inside) touchDownAction(this, TouchEventType::ENDED);
}

void EditBox::onExit() {
    closeKeyboard();
    Widget::onExit();
}

void EditBox::setFrameMaxHeightByLineCount(float lines) {
    _maxLineCount = lines;
    updateHeight();
}

void EditBox::setLineSpacing(int spacing) {
    _lineSpacing = spacing;
    refreshLabel();
    updateHeight();
}

// A multi-line box with a line limit is as high as its text's lines (up to the limit) and
// never lower than it was made.
void EditBox::updateHeight() {
    if (_maxLineCount <= 0 || _inputMode != InputMode::ANY || !_label) return;
    const int lines = std::max(1, _label->getStringNumLines());
    const int shown = std::min(lines, static_cast<int>(_maxLineCount));
    const float height = std::max(_baseHeight, shown * _label->getLineHeight() + (shown - 1) * _lineSpacing);
    if (height == _contentSize.height) return;
    const float base = _baseHeight;
    setContentSize(Size(_contentSize.width, height));
    _baseHeight = base;
    sendEvent(_heightChangeHandler, "heightChanged");
}

void EditBox::registerScriptEditBoxHandler(int handler) {
    if (handler == _scriptEditBoxHandler) return;
    releaseHandler(_scriptEditBoxHandler);
    _scriptEditBoxHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler() { releaseHandler(_scriptEditBoxHandler); }

void EditBox::setScriptEditBoxHeightChangeHandler(int handler) {
    if (handler == _heightChangeHandler) return;
    releaseHandler(_heightChangeHandler);
    _heightChangeHandler = handler;
}

void EditBox::releaseHandler(int& handler) {
    if (!handler) return;
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->releaseHandler(handler);
    handler = 0;
}

// The handler hears (event name, the box).
void EditBox::sendEvent(int handler, const char* name) {
    if (!handler) return;
    NamedHandlerEvent event{};
    event.handler = handler;
    std::strncpy(event.eventName, name, sizeof event.eventName - 1);
    event.source = this;
    std::strncpy(event.sourceClassName, "ccui.EditBox", sizeof event.sourceClassName - 1);
    ScriptEngineManager::sendScriptEvent(event);
}

Widget* EditBox::createCloneInstance() {
    auto* box = new EditBox();
    box->initWithSizeAndBackgroundSprite(Size(), nullptr);
    box->autorelease();
    return box;
}

void EditBox::copySpecialProperties(Widget* model) {
    auto* other = dynamic_cast<EditBox*>(model);
    if (!other) return;
    _placeHolder = other->_placeHolder;
    _fontName = other->_fontName;
    _fontSize = other->_fontSize;
    _fontColor = other->_fontColor;
    _placeholderFontName = other->_placeholderFontName;
    _placeholderFontSize = other->_placeholderFontSize;
    _placeholderFontColor = other->_placeholderFontColor;
    _inputMode = other->_inputMode;
    _inputFlag = other->_inputFlag;
    _returnType = other->_returnType;
    _maxLength = other->_maxLength;
    _alignment = other->_alignment;
    _maxLineCount = other->_maxLineCount;
    _lineSpacing = other->_lineSpacing;
    _baseHeight = other->_baseHeight;
    _isRichText = other->_isRichText;
    _labelNeverVisible = other->_labelNeverVisible;
    _parseRichTextEmoji = other->_parseRichTextEmoji;
    _autoLeaveBlankSpace = other->_autoLeaveBlankSpace;
    setText(other->_text);
}

} // namespace cc::ui
