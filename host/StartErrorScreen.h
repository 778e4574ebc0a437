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
