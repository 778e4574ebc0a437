// The error screen of a failed start: the text on a dark background, laid out in the visible part
// of the design resolution the script may have set before it failed.
#include "host/StartErrorScreen.h"
#include "engine/nodes/Layer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/text/Label.h"
#include <algorithm>
#include <string>

namespace {

const cc::Color4B kBackground(36, 38, 52, 255);
const cc::Color4B kHeading(255, 208, 96, 255);
const cc::Color4B kBody(236, 236, 236, 255);
const cc::Color4B kFootnote(160, 164, 180, 255);

// A label of the monospaced (or, without it, the fallback) system font, top-left aligned.
cc::Label* textLabel(const std::string& text, float size, const cc::Color4B& color, const cc::Size& box) {
    cc::Label* label = cc::Label::createWithSystemFont(text, "DejaVu Sans Mono", size, box, cc::TextHAlignment::LEFT,
                                                       cc::TextVAlignment::TOP);
    label->setTextColor(color);
    label->setAnchorPoint(cc::Vec2(0, 1));
    return label;
}

// Whether `c` continues a UTF-8 character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The replacement character: a label shows a text only up to its first invalid byte, so each
// invalid byte is shown as this one character.
const char kReplacement[] = "\xEF\xBF\xBD";
constexpr size_t kReplacementBytes = sizeof(kReplacement) - 1;

// The length of the valid UTF-8 character at `at` (1 to 4), or 0 when the byte there begins
// none (a stray continuation, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
size_t validCharLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;      // overlong
        else if (c == 0xED) high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;      // overlong
        else if (c == 0xF4) high = 0x8F; // past U+10FFFF
    } else
        return 0;
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (!continuation(text[at + k])) return 0;
    return length;
}

// The character of the screen that begins at `at`: its bytes in the text and on the screen.
struct ShownChar {
    size_t bytes, shownBytes;
};
ShownChar charAt(const std::string& text, size_t at) {
    const size_t length = validCharLength(text, at);
    return length ? ShownChar{length, length} : ShownChar{1, kReplacementBytes};
}

// The character of the screen that ends at `end` (a boundary between characters).
ShownChar charBefore(const std::string& text, size_t end) {
    // Only the lead byte of a valid character can begin one that ends here; an invalid byte is
    // a character of its own.
    for (size_t start = end - 1, back = 0; back < 4; --start, ++back) {
        if (!continuation(text[start])) {
            const size_t length = validCharLength(text, start);
            if (length == end - start) return ShownChar{length, length};
            break;
        }
        if (start == 0) break;
    }
    return ShownChar{1, kReplacementBytes};
}

// The text between `from` and `to` (boundaries) as the screen shows it.
std::string shownPart(const std::string& text, size_t from, size_t to) {
    std::string out;
    out.reserve(to - from);
    while (from < to) {
        const size_t length = validCharLength(text, from);
        if (length) out.append(text, from, length);
        else out += kReplacement;
        from += length ? length : 1;
    }
    return out;
}

} // namespace

std::string startErrorShownText(const std::string& text) {
    // The head: whole characters up to its byte and line bounds on the screen.
    size_t head = 0, shown = 0, lines = 0;
    while (head < text.size()) {
        const ShownChar c = charAt(text, head);
        if (shown + c.shownBytes > kStartErrorHeadBytes) break;
        if (text[head] == '\n' && ++lines == kStartErrorHeadLines) break;
        shown += c.shownBytes;
        head += c.bytes;
    }
    // The tail, likewise, from the end (never before the head).
    size_t tail = text.size();
    shown = lines = 0;
    while (tail > head) {
        const ShownChar c = charBefore(text, tail);
        if (shown + c.shownBytes > kStartErrorTailBytes) break;
        if (text[tail - 1] == '\n' && ++lines == kStartErrorTailLines) break;
        shown += c.shownBytes;
        tail -= c.bytes;
    }
    // A text that fits the screen's bounds is shown whole.
    if (tail == head || text.size() <= kStartErrorHeadBytes + kStartErrorTailBytes) {
        const std::string whole = shownPart(text, 0, text.size());
        size_t wholeLines = 1;
        for (char c : text) wholeLines += c == '\n';
        if (whole.size() <= kStartErrorHeadBytes + kStartErrorTailBytes &&
            wholeLines <= kStartErrorHeadLines + kStartErrorTailLines)
            return whole;
    }
    // Characters as the screen shows them: an invalid byte is one.
    size_t left = 0;
    for (size_t at = head; at < tail; ++left) at += charAt(text, at).bytes;
    return shownPart(text, 0, head) + "\n... " + std::to_string(left) + " characters left out ...\n" +
           shownPart(text, tail, text.size());
}

cc::Scene* makeStartErrorScene(const std::string& text) {
    cc::Director* director = cc::Director::getInstance();
    const cc::Size visible = director->getVisibleSize();
    const cc::Vec2 origin = director->getVisibleOrigin();
    // Sizes in design points follow the visible height, so a small design still reads.
    const float unit = std::max(6.0f, std::min(visible.width, visible.height) / 40);
    const float margin = unit * 1.5f;

    cc::Scene* scene = cc::Scene::create();
    cc::LayerColor* background = cc::LayerColor::create(kBackground, visible.width, visible.height);
    background->setPosition(origin);
    scene->addChild(background);

    const float width = std::max(1.0f, visible.width - 2 * margin);
    cc::Label* heading = textLabel("The game did not start", unit * 1.6f, kHeading, cc::Size(width, 0));
    heading->setPosition(origin + cc::Vec2(margin, visible.height - margin));
    scene->addChild(heading);

    cc::Label* footnote = textLabel("The log has this text too. Fix the script and start the game again.", unit * 0.9f,
                                    kFootnote, cc::Size(width, 0));
    footnote->setAnchorPoint(cc::Vec2(0, 0));
    footnote->setPosition(origin + cc::Vec2(margin, margin));
    scene->addChild(footnote);

    const float top = visible.height - margin - heading->getContentSize().height - unit;
    const float bottom = margin + footnote->getContentSize().height + unit;
    // The traceback's lines start with tabs, which a label does not indent.
    std::string shown = startErrorShownText(text);
    for (size_t at = shown.find('\t'); at != std::string::npos; at = shown.find('\t', at + 4)) shown.replace(at, 1, "    ");
    cc::Label* body = textLabel(shown, unit, kBody, cc::Size(width, std::max(1.0f, top - bottom)));
    // A long traceback is made smaller until it fits, rather than cut off.
    body->setOverflow(cc::Label::Overflow::SHRINK);
    body->setName(kStartErrorLabelName);
    body->setPosition(origin + cc::Vec2(margin, top));
    scene->addChild(body);
    return scene;
}

void showStartErrorScreen(const std::string& text) {
    cc::Director* director = cc::Director::getInstance();
    cc::Scene* scene = makeStartErrorScene(text);
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
}
