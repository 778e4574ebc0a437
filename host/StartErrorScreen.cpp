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

} // namespace

std::string startErrorShownText(const std::string& text) {
    if (text.size() <= kStartErrorHeadBytes + kStartErrorTailBytes) {
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (lines <= kStartErrorHeadLines + kStartErrorTailLines) return text;
    }
    // The head: up to its byte and line bounds, not inside a character.
    size_t head = std::min(text.size(), kStartErrorHeadBytes);
    while (head > 0 && head < text.size() && continuation(text[head])) --head;
    size_t lines = 0;
    for (size_t i = 0; i < head; ++i)
        if (text[i] == '\n' && ++lines == kStartErrorHeadLines) {
            head = i;
            break;
        }
    // The tail, likewise, from the end (never before the head).
    size_t tail = text.size() - std::min(text.size() - head, kStartErrorTailBytes);
    while (tail < text.size() && continuation(text[tail])) ++tail;
    lines = 0;
    for (size_t i = text.size(); i > tail; --i)
        if (text[i - 1] == '\n' && ++lines == kStartErrorTailLines) {
            tail = i;
            break;
        }
    size_t left = 0;
    for (size_t i = head; i < tail; ++i) left += !continuation(text[i]);
    if (left == 0) return text;
    return text.substr(0, head) + "\n... " + std::to_string(left) + " characters left out ...\n" + text.substr(tail);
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
