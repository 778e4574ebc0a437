// The text field: input-method text, the length limit, password display, the cursor.
#include "engine/ui/UITextField.h"
#include "engine/text/Fonts.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/internal/ColorShapes.h"
#include "engine/ui/internal/WidgetTextures.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/base/Geometry3D.h"
#include <cmath>
#include <vector>

namespace cc {
namespace ui {

namespace {

// Byte offsets of the characters of valid UTF-8 text, and its length as the last entry.
std::vector<std::size_t> characterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    // A byte of the form 10xxxxxx continues a character, so the others mark starts. For "aé"
    // (bytes 61 C3 A9) the result is 0, 1, 3.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    // The closing entry makes starts[i + 1] - starts[i] the byte length of character i, the last
    // one included. Empty text yields one entry, so size() - 1 never wraps below zero.
    starts.push_back(text.size());
    return starts;
}

std::size_t characterCount(const std::string& text) { return characterStarts(text).size() - 1; }

// The first `count` characters of valid UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count) {
    const std::vector<std::size_t> starts = characterStarts(text);
    // The test holds when the text has at most `count` characters. For "aé" and a count of 1 there
    // are three entries, 2 >= 3 fails, and the first starts[1] = 1 byte is returned.
    return count + 1 >= starts.size() ? text : text.substr(0, starts[count]);
}

bool validUtf8(const std::string& text) {
    // The decoded text is thrown away; only the success of the conversion counts.
    std::u32string decoded;
    return utf8ToUtf32(text, decoded);
}

} // namespace

// Turns the input method's callbacks into calls on the field. Attach and detach merely raise
// flags, which update() later reports. The owner is a plain pointer, not retained: the field owns
// its receiver through a unique_ptr.
class TextField::Receiver : public IMEDelegate {
public:
    explicit Receiver(TextField* owner) : _owner(owner) {}

protected:
    void didAttachWithIME() override { _owner->_attachWithIME = true; }
    void didDetachWithIME() override { _owner->_detachWithIME = true; }
    void insertText(const std::string& text) override { _owner->insertFromIME(text); }
    void deleteBackward() override { _owner->deleteFromIME(); }
    void editingKey(IMEEditingKey key) override { _owner->editingKeyFromIME(key); }

private:
    TextField* _owner;
};

TextField::TextField() : _receiver(new Receiver(this)), _cursorBar(new ColorShapes()) {
    _ignoreSize = true;
    _textFieldRenderer = Label::create();
    _textFieldRenderer->setSystemFontName(_fontName);
    _textFieldRenderer->setSystemFontSize(static_cast<float>(_fontSize));
    addProtectedChild(_textFieldRenderer, -1);
    // The listener's events are sent from update(), so without this the flags would be raised and
    // never reported.
    scheduleUpdate();
}

// Defined here because the unique_ptr members need the complete Receiver and ColorShapes, which
// the header only declares.
TextField::~TextField() = default;

bool TextField::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

TextField* TextField::create() { return making::created<TextField>(); }

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize) {
    TextField* field = create();
    if (field) {
        // The size is stored before the font is set, since setFontName() passes _fontSize on to
        // the label.
        field->_fontSize = fontSize;
        field->setFontName(fontName);
        field->setPlaceHolder(placeholder);
    }
    return field;
}

Ref* TextField::createInstance() { return create(); }

int TextField::getStringLength() const { return static_cast<int>(characterCount(_text)); }

void TextField::setString(const std::string& text) {
    // Refused before anything changes, because the character functions assume valid UTF-8 in
    // _text.
    if (!validUtf8(text)) {
        cc::log("TextField: the text is not valid UTF-8; kept the previous text");
        return;
    }
    // A negative limit counts as 0 and so empties the text.
    _text = _maxLengthEnabled ? firstCharacters(text, static_cast<std::size_t>(std::max(0, _maxLength))) : text;
    _cursorPosition = characterCount(_text);
    showText();
}

void TextField::setPlaceHolder(const std::string& value) {
    _placeHolder = value;
    showText();
}

void TextField::setPlaceHolderColor(const Color4B& color) {
    _placeHolderColor = color;
    showText();
}

void TextField::setTextColor(const Color4B& textColor) {
    _textColor = textColor;
    showText();
}

void TextField::setFontSize(int size) {
    _fontSize = size;
    setLabelFontSize(_textFieldRenderer, static_cast<float>(size));
    showText();
}

void TextField::setFontName(const std::string& name) {
    setLabelFont(_textFieldRenderer, name, static_cast<float>(_fontSize));
    _fontName = name;
    showText();
}

void TextField::setTextAreaSize(const Size& size) {
    _textFieldRenderer->setDimensions(size.width, size.height);
    showText();
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment) {
    _textFieldRenderer->setAlignment(alignment, _textFieldRenderer->getVerticalAlignment());
    showText();
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment) {
    _textFieldRenderer->setAlignment(_textFieldRenderer->getHorizontalAlignment(), alignment);
    showText();
}

void TextField::setMaxLengthEnabled(bool enable) {
    _maxLengthEnabled = enable;
    // Runs the current text through the limit again. Characters cut here are lost: switching the
    // limit off later does not bring them back. The cursor also moves to the end.
    setString(_text);
}

void TextField::setMaxLength(int length) {
    _maxLength = length;
    setString(_text);
}

void TextField::setPasswordEnabled(bool enable) {
    _passwordEnabled = enable;
    showText();
}

void TextField::setPasswordStyleText(const char* styleText) {
    const std::string style = styleText ? styleText : "";
    // A null pointer has become an empty string by now; its count of 0 is refused like a longer
    // style.
    if (!validUtf8(style) || characterCount(style) != 1) {
        cc::log("TextField: a password style is one character; kept '%s'", _passwordStyleText.c_str());
        return;
    }
    _passwordStyleText = style;
    showText();
}

// Brings the label in line with the text, placeholder, colours and password state. Setters that
// change one of these end here, and so do the edits from the input method.
void TextField::showText() {
    std::string shown;
    if (_text.empty()) {
        shown = _placeHolder;
        _textFieldRenderer->setTextColor(_placeHolderColor);
    } else {
        if (_passwordEnabled) {
            // One style per character, not per byte, keeps label positions equal to text
            // positions, which the cursor code relies on. "é1" is three bytes but shows as "**".
            for (std::size_t i = characterCount(_text); i > 0; --i) shown += _passwordStyleText;
        } else {
            shown = _text;
        }
        _textFieldRenderer->setTextColor(_textColor);
    }
    _textFieldRenderer->setString(shown);
    setContentSize(_customSize);
}

void TextField::attachWithIME() { _receiver->attachWithIME(); }
void TextField::didNotSelectSelf() { _receiver->detachWithIME(); }

void TextField::insertFromIME(const std::string& input) {
    // A line break ends the input: the text before it goes in, then the field lets go.
    const std::size_t lineBreak = input.find('\n');
    // Without a line break the position is npos and substr takes the whole input. From "ab\ncd"
    // only "ab" is used and "cd" is dropped.
    const std::string text = input.substr(0, lineBreak);
    if (!validUtf8(text)) {
        cc::log("TextField: the input is not valid UTF-8; nothing inserted");
        return;
    }
    std::string piece = text;
    if (_maxLengthEnabled) {
        const std::size_t length = characterCount(_text);
        // The comparison comes before the subtraction because the values are unsigned and would
        // wrap. A limit of 10 with 8 characters leaves room for 2; a full field or a limit of 0 or
        // less leaves none.
        const std::size_t room = _maxLength > 0 && static_cast<std::size_t>(_maxLength) > length
                                     ? static_cast<std::size_t>(_maxLength) - length
                                     : 0;
        piece = firstCharacters(text, room);
    }
    if (!piece.empty()) {
        const std::vector<std::size_t> starts = characterStarts(_text);
        // The last index stands for the end of the text, where input goes when the cursor is
        // disabled. The stored position is clamped so it cannot index past `starts`.
        const std::size_t at = _cursorEnabled ? std::min(_cursorPosition, starts.size() - 1) : starts.size() - 1;
        // Positions count characters while insert() wants bytes. With "aé" and the cursor at 1,
        // "b" goes in at byte 1, giving "abé" and a cursor of 2.
        _text.insert(starts[at], piece);
        _cursorPosition = at + characterCount(piece);
        _insertText = true;
        showText();
    }
    if (lineBreak != std::string::npos) _receiver->detachWithIME();
}

void TextField::deleteFromIME() {
    const std::vector<std::size_t> starts = characterStarts(_text);
    const std::size_t count = starts.size() - 1;
    const std::size_t at = _cursorEnabled ? std::min(_cursorPosition, count) : count;
    // Nothing lies before the cursor, so no event is flagged, and starts[at - 1] below stays in
    // range.
    if (at == 0) return;
    // Removes all bytes of the character. In "aé" at position 2 that is 3 - 1 = 2 bytes from byte
    // 1.
    _text.erase(starts[at - 1], starts[at] - starts[at - 1]);
    _cursorPosition = at - 1;
    _deleteBackward = true;
    showText();
}

// With the cursor enabled the cursor keys move it and delete takes the character after it
// (without a cursor input goes at the end, where nothing follows); escape lets the field go.
void TextField::editingKeyFromIME(IMEEditingKey key) {
    const std::size_t count = characterCount(_text);
    const std::size_t at = std::min(_cursorPosition, count);
    switch (key) {
    case IMEEditingKey::Escape: _receiver->detachWithIME(); return;
    case IMEEditingKey::Left: if (_cursorEnabled && at > 0) _cursorPosition = at - 1; return;
    case IMEEditingKey::Right: if (_cursorEnabled && at < count) _cursorPosition = at + 1; return;
    case IMEEditingKey::Home: if (_cursorEnabled) _cursorPosition = 0; return;
    case IMEEditingKey::End: if (_cursorEnabled) _cursorPosition = count; return;
    case IMEEditingKey::Delete: {
        if (!_cursorEnabled || at >= count) return;
        const std::vector<std::size_t> starts = characterStarts(_text);
        _text.erase(starts[at], starts[at + 1] - starts[at]);
        // The position stays as it was, because the following characters move up to it.
        _cursorPosition = at;
        // Listeners get the same event for this key as for a backward delete.
        _deleteBackward = true;
        showText();
        return;
    }
    }
}

void TextField::setCursorPosition(std::size_t position) {
    _cursorPosition = std::min(position, characterCount(_text));
}

void TextField::setCursorFromPoint(const Vec2& point, const Camera*) {
    const Vec2 local = _textFieldRenderer->convertToNodeSpace(point);
    const auto& places = _textFieldRenderer->getLetterPlaces();
    const auto& lines = _textFieldRenderer->getLines();
    std::size_t position = 0;
    // With empty text the label's letters belong to the placeholder and are no positions in the
    // text, so the cursor goes to 0.
    if (!_text.empty() && !lines.empty()) {
        for (int index : lines.front()) {
            if (index < 0 || static_cast<std::size_t>(index) >= places.size()) continue;
            const Rect& box = places[index].box;
            // A letter is passed once its middle lies left of the point. With boxes 0 to 10 and 10
            // to 20, x = 12 passes only the first middle, 5, and gives position 1; x = 16 gives 2.
            if (places[index].laidOut && box.origin.x + box.size.width / 2 < local.x)
                position = static_cast<std::size_t>(index) + 1;
        }
    }
    setCursorPosition(position);
}

bool TextField::hitTest(const Vec2& point, const Camera* camera, Vec3* nodePoint) const {
    if (!_useTouchArea) return Widget::hitTest(point, camera, nodePoint);
    const Vec2 local = convertToNodeSpace(point);
    if (nodePoint) *nodePoint = Vec3(local.x, local.y, 0);
    // The origin may be negative, letting the area reach beyond the field. A 100 x 20 field with a
    // 140 x 60 touch size starts at (-20, -20).
    const Rect area(_contentSize.width / 2 - _touchSize.width / 2, _contentSize.height / 2 - _touchSize.height / 2,
                    _touchSize.width, _touchSize.height);
    return area.containsPoint(local);
}

bool TextField::onTouchBegan(Touch* touch, Event* event) {
    RefKeeper keep(this);
    const bool claimed = Widget::onTouchBegan(touch, event);
    // A touch the widget does not claim, such as one outside it, ends the editing.
    if (claimed)
        attachWithIME();
    else
        didNotSelectSelf();
    return claimed;
}

// The bar is drawn after the label (a child below the field), so it shows over the text.
void TextField::draw(Renderer* renderer, const Mat4& transform) {
    // Cleared before the early return, so no bar from the previous frame remains once the field
    // has let go.
    _cursorBar->clear();
    if (!_receiver->isAttachedWithIME()) return;
    // While the placeholder shows, input goes before it.
    const std::size_t count = characterCount(_text);
    const std::size_t at = _text.empty() ? 0 : _cursorEnabled ? std::min(_cursorPosition, count) : count;
    float x = 0, bottom = 0, top = 0;
    if (!_textFieldRenderer->getBoundaryPlace(at, &x, &bottom, &top)) {
        // Nothing laid out (no text, no placeholder): a bar of the font's size at the label's start.
        top = static_cast<float>(_fontSize);
    }
    // A twelfth of the line's height, rounded, but at least 1: a height of 24 gives 2, a height of
    // 10 gives 1.
    const float width = std::max(1.0f, std::round((top - bottom) / 12));
    const Mat4 labelToField = _textFieldRenderer->getNodeToParentTransform();
    const Vec3 low = vec3::transformPoint(labelToField, Vec3(x, bottom, 0));
    const Vec3 high = vec3::transformPoint(labelToField, Vec3(x + width, top, 0));
    const Color4B shown = displayedColorOf(this);
    // Each channel is scaled by the field's displayed colour, with 255 leaving it unchanged: 200
    // under 128 becomes 100. The bar thus fades and tints with the field.
    const Color4B color(static_cast<uint8_t>(_textColor.r * shown.r / 255), static_cast<uint8_t>(_textColor.g * shown.g / 255),
                        static_cast<uint8_t>(_textColor.b * shown.b / 255), static_cast<uint8_t>(_textColor.a * shown.a / 255));
    // A label transform that mirrors an axis swaps the corners, so the smaller coordinate and the
    // absolute difference are used.
    _cursorBar->addRect(Rect(std::min(low.x, high.x), std::min(low.y, high.y), std::abs(high.x - low.x),
                             std::abs(high.y - low.y)),
                        color);
    _cursorBar->submit(this, renderer, transform);
}

Size TextField::getAutoRenderSize() { return unboundedSize(_textFieldRenderer); }

void TextField::onSizeChanged() {
    Widget::onSizeChanged();
    // The label does not exist until the constructor has created it, and a size change may come
    // earlier.
    if (_textFieldRenderer) centreRenderer(this, _textFieldRenderer, !_ignoreSize);
}

void TextField::dispatch(EventType type) {
    if (!_eventCallback) return;
    // The copy keeps the running function alive if the listener replaces itself through
    // addEventListener().
    ccTextFieldCallback callback = _eventCallback;
    callback(this, type);
}

// Several inserts between two updates give a single event, and the order of events is fixed here,
// whatever order the actions came in.
void TextField::update(float) {
    RefKeeper keep(this);
    if (_attachWithIME) {
        // Each flag is cleared before its dispatch, so one that the listener raises again is kept
        // for a later update instead of being wiped.
        _attachWithIME = false;
        dispatch(EventType::ATTACH_WITH_IME);
    }
    if (_detachWithIME) {
        _detachWithIME = false;
        dispatch(EventType::DETACH_WITH_IME);
    }
    if (_insertText) {
        _insertText = false;
        dispatch(EventType::INSERT_TEXT);
    }
    if (_deleteBackward) {
        _deleteBackward = false;
        dispatch(EventType::DELETE_BACKWARD);
    }
}

void TextField::copySpecialProperties(Widget* model) {
    auto* field = dynamic_cast<TextField*>(model);
    if (!field) return;
    // Copied first because setFontName() sizes the label from it.
    _fontSize = field->_fontSize;
    setFontName(field->_fontName);
    _placeHolder = field->_placeHolder;
    _placeHolderColor = field->_placeHolderColor;
    _textColor = field->_textColor;
    _maxLengthEnabled = field->_maxLengthEnabled;
    _maxLength = field->_maxLength;
    _passwordEnabled = field->_passwordEnabled;
    _passwordStyleText = field->_passwordStyleText;
    _useTouchArea = field->_useTouchArea;
    _touchSize = field->_touchSize;
    _cursorEnabled = field->_cursorEnabled;
    _cursorChar = field->_cursorChar;
    _eventCallback = field->_eventCallback;
    // Comes last, so the text is cut and shown under the copied limit, password and colour
    // settings. The cursor lands at the end; the model's own position is not taken over.
    setString(field->_text);
}

} // namespace ui
} // namespace cc
