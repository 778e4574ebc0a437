// The screen a window shows when the game's entry scripts failed: the error and its traceback as
// readable text, instead of a black window.
#pragma once
#include <string>

namespace cc {
class Scene;
}

// The scene of the error screen: a heading, the text (wrapped to the visible width and shrunk
// to fit the height) and a line saying the log has it too. Its body label is named
// kStartErrorLabelName.
cc::Scene* makeStartErrorScene(const std::string& text);

// Shows the error screen in place of the running scene (or as the first one).
void showStartErrorScreen(const std::string& text);

constexpr const char* kStartErrorLabelName = "startErrorText";

// What the screen shows of `text` (the log has it whole): all of it when it is short, else its
// first kStartErrorHeadLines lines (at most kStartErrorHeadBytes bytes on the screen), a line
// saying how many characters are left out ("... 123456 characters left out ...") and its last
// kStartErrorTailLines lines (at most kStartErrorTailBytes bytes), cut between characters. Each
// byte that is not part of valid UTF-8 is shown, and counted, as one replacement character
// (U+FFFD). A screen of bounded size is laid out once, however long the error.
std::string startErrorShownText(const std::string& text);
constexpr size_t kStartErrorHeadBytes = 4000, kStartErrorTailBytes = 2000;
constexpr size_t kStartErrorHeadLines = 40, kStartErrorTailLines = 20;
