// The error screen of a failed start shows a bounded part of a long error: its start, its end
// and how much lies between, so that a huge message neither blanks the screen nor takes the
// memory and the frame time of a label of millions of letters.
#include "engine/scene/Scene.h"
#include "engine/text/Label.h"
#include "host/StartErrorScreen.h"
#include <gtest/gtest.h>
#include <string>

namespace {

size_t linesOf(const std::string& text) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Whether `text` is whole UTF-8 (no character cut).
bool wholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string manyLines(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text + "the end";
}

} // namespace

TEST(StartErrorScreen, ShortErrorsAreShownWhole) {
    for (const std::string& text : {std::string("main.lua: boom"), std::string(kStartErrorHeadBytes, 'x'),
                                    manyLines(kStartErrorHeadLines + kStartErrorTailLines - 1)})
        EXPECT_EQ(startErrorShownText(text), text);
}

TEST(StartErrorScreen, LongErrorsShowTheirStartTheirEndAndTheCountLeftOut) {
    struct Case {
        const char* name;
        std::string text;
    };
    // "é" is two bytes: a cut at a fixed byte count would fall inside one half the time.
    std::string accented;
    for (int i = 0; i < 900000; ++i) accented += "\xc3\xa9";
    const Case cases[] = {
        {"18 MB on one line", "START" + std::string(18 * 1000 * 1000, 'x') + "END"},
        {"200,000 short lines", manyLines(200000)},
        {"two-byte characters", "START" + accented + "END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = startErrorShownText(c.text);
        EXPECT_LE(shown.size(), kStartErrorHeadBytes + kStartErrorTailBytes + 64);
        EXPECT_LE(linesOf(shown), kStartErrorHeadLines + kStartErrorTailLines + 2);
        EXPECT_TRUE(wholeUtf8(shown));
        const size_t marker = shown.find(" characters left out ...");
        ASSERT_NE(marker, std::string::npos);
        const size_t open = shown.rfind("\n... ", marker);
        ASSERT_NE(open, std::string::npos);
        const std::string head = shown.substr(0, open);
        const std::string tail = shown.substr(shown.find('\n', marker) + 1);
        EXPECT_EQ(c.text.compare(0, head.size(), head), 0) << "the start, as it is";
        EXPECT_EQ(c.text.compare(c.text.size() - tail.size(), tail.size(), tail), 0) << "the end, as it is";
        // The count is of the characters between them.
        size_t left = 0;
        for (size_t i = head.size(); i < c.text.size() - tail.size(); ++i)
            left += (static_cast<unsigned char>(c.text[i]) & 0xC0) != 0x80;
        EXPECT_EQ(shown.substr(open + 5, marker - open - 5), std::to_string(left));
    }
}

// A byte that is not valid UTF-8 is shown as one replacement character (3 bytes on the screen),
// and counted as one among those left out.
TEST(StartErrorScreen, InvalidBytesAreShownAndCountedAsOneCharacterEach) {
    const std::string replacement = "\xEF\xBF\xBD";
    const auto repeated = [](const std::string& piece, size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string head, tail; // as shown
        size_t left;
    };
    const size_t big = 20 * 1000 * 1000;
    // 4,000 / 3 = 1,333 replacements fit the head, 2,000 / 3 = 666 the tail.
    const Case cases[] = {
        {"stray continuation bytes", std::string(big, '\x80'), repeated(replacement, 1333), repeated(replacement, 666),
         big - 1333 - 666},
        {"a start, then bytes that begin no character", "X" + std::string(big, '\xff'),
         "X" + repeated(replacement, 1333), repeated(replacement, 666), big + 1 - 1334 - 666},
        // "\xe2\x82" is a cut three-byte character: two invalid bytes.
        {"cut characters between valid ones", repeated("\xe2\x82" "a", big / 3),
         repeated(replacement + replacement + "a", 571) + replacement,
         replacement + "a" + repeated(replacement + replacement + "a", 285), big / 3 * 3 - (571 * 3 + 1) - (285 * 3 + 2)},
        {"a surrogate's three bytes, then a valid end", "\xed\xa0\x80" + repeated("\xc3\xa9", big / 2) + "END",
         repeated(replacement, 3) + repeated("\xc3\xa9", 1995), repeated("\xc3\xa9", 998) + "END",
         big / 2 - 1995 - 998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = startErrorShownText(c.text);
        EXPECT_TRUE(wholeUtf8(shown));
        const std::string marker = "\n... " + std::to_string(c.left) + " characters left out ...\n";
        const size_t at = shown.find(marker);
        ASSERT_NE(at, std::string::npos) << shown.substr(0, 200);
        EXPECT_EQ(shown.substr(0, at), c.head);
        EXPECT_EQ(shown.substr(at + marker.size()), c.tail);
        EXPECT_LE(shown.size(), kStartErrorHeadBytes + kStartErrorTailBytes + 64);
    }
    // A short text with an invalid byte is shown whole, the byte replaced.
    EXPECT_EQ(startErrorShownText("main.lua:1: bad \xff here"), "main.lua:1: bad " + replacement + " here");
}

TEST(StartErrorScreen, TheScreensLabelHoldsTheBoundedText) {
    const std::string text = "main.lua: " + std::string(2 * 1000 * 1000, 'y') + "\nstack traceback:\n\tthe end";
    cc::Scene* scene = makeStartErrorScene(text);
    ASSERT_NE(scene, nullptr);
    auto* label = dynamic_cast<cc::Label*>(scene->getChildByName(kStartErrorLabelName));
    ASSERT_NE(label, nullptr);
    const std::string shown = label->getString();
    EXPECT_EQ(shown.compare(0, 10, "main.lua: "), 0);
    EXPECT_NE(shown.find("characters left out"), std::string::npos);
    EXPECT_NE(shown.find("stack traceback:\n    the end"), std::string::npos) << "tabs shown as spaces";
    EXPECT_LE(shown.size(), kStartErrorHeadBytes + kStartErrorTailBytes + 64);
}
