/*
 * Shows a platform dialog request inside the game window and turns the user's action into an
 * answer string. The request's kind selects a message box or a file dialog, and each hands the
 * view's modal loop a closure that draws one ImGui frame and returns true once the dialog is over.
 * What must outlast a frame, such as the choice, the browser and the first-frame flag, lives in
 * locals around that loop, captured by reference. Texts go to the overlay's noteText so that their
 * glyphs get baked, and drawn controls are recorded by name so that their places can be found.
 */
#include "host/WindowDialogs.h"

#include "host/DesktopView.h"
#include "host/FileBrowser.h"
#include "host/WindowOverlay.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace {

// A centred dialog window; its title bar shows the request's title.
bool beginDialog(const std::string& title, const ImVec2& size, bool& first) {
    const ImGuiIO& io = ImGui::GetIO();
    // Set on every frame, with the pivot at the window's middle, so the dialog stays centred when
    // the game window is resized.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A width of 0 means the dialog fits its content, through the auto-resize flag below.
    if (size.x > 0) ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Focus is asked for once; repeating it each frame would take it back from the dialog's own
    // child windows and popups.
    if (first) ImGui::SetNextWindowFocus();
    first = false;
    // ImGui builds the window's identity only from "###dialog", so the title can be any text
    // without changing it.
    const std::string label = (title.empty() ? std::string(" ") : title) + "###dialog";
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    if (size.x <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    // The caller must call ImGui::End whatever this returns.
    return ImGui::Begin(label.c_str(), nullptr, flags);
}

// The false turns key repeat off, so a held key counts once.
bool keyPressed(int glfwKey) { return ImGui::IsKeyPressed(glfwKey, false); }

} // namespace

// Order matters to presentMessage: Enter gives the first answer, and the last is the fallback when
// there is no Cancel. The strings are literals, so pointers to them outlive the vector.
std::vector<WindowDialogs::Button> WindowDialogs::messageButtons(int buttons) {
    switch (buttons) {
    case 1: return {{"OK", "ok"}, {"Cancel", "cancel"}};
    case 2: return {{"Yes", "yes"}, {"No", "no"}};
    case 3: return {{"Yes", "yes"}, {"No", "no"}, {"Cancel", "cancel"}};
    default: return {{"OK", "ok"}};
    }
}

bool WindowDialogs::present(const platform::DialogRequest& request, std::string& answer) {
    // False means that nothing was shown, and the answer is left untouched.
    if (!_view || !_view->overlay()) return false;
    if (request.kind == platform::DialogRequest::Kind::Message) return presentMessage(request, answer);
    return presentFiles(request, answer);
}

bool WindowDialogs::presentMessage(const platform::DialogRequest& request, std::string& answer) {
    WindowOverlay* overlay = _view->overlay();
    const std::vector<Button> buttons = messageButtons(request.buttons);
    // Escape is the Cancel button where there is one; an OK box takes it as OK.
    const char* escapeAnswer = nullptr;
    // With Yes and No only, this stays null and Escape does nothing.
    for (const Button& b : buttons)
        if (std::string(b.answer) == "cancel") escapeAnswer = b.answer;
    if (buttons.size() == 1) escapeAnswer = buttons[0].answer;
    const char* chosen = nullptr;
    bool first = true;
    // Noted before the loop, so the glyphs are baked when the first frame begins.
    overlay->noteText(request.title);
    overlay->noteText(request.message);
    const bool finished = _view->runModal([&] {
        if (beginDialog(request.title, ImVec2(0, 0), first)) {
            // The wrap width follows the window: 800 wide gives 480, 400 gives 340, and 200 gives
            // the minimum of 160.
            const float wrap = std::min(480.0f, std::max(160.0f, ImGui::GetIO().DisplaySize.x - 60));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
            ImGui::TextUnformatted(request.message.c_str());
            ImGui::PopTextWrapPos();
            ImGui::Spacing();
            for (size_t i = 0; i < buttons.size(); ++i) {
                if (i) ImGui::SameLine();
                // A click only records the answer; the frame is still drawn to its end, so Begin
                // and End stay paired.
                if (ImGui::Button(buttons[i].label, ImVec2(80, 0))) chosen = buttons[i].answer;
                overlay->recordSpot(buttons[i].label);
            }
            if (!chosen && (keyPressed(GLFW_KEY_ENTER) || keyPressed(GLFW_KEY_KP_ENTER))) chosen = buttons[0].answer;
            if (!chosen && escapeAnswer && keyPressed(GLFW_KEY_ESCAPE)) chosen = escapeAnswer;
        }
        ImGui::End();
        return chosen != nullptr;
    });
    // A box closed with the window answers as its Cancel button, or its last one.
    answer = finished && chosen ? chosen : (escapeAnswer ? escapeAnswer : buttons.back().answer);
    return true;
}

bool WindowDialogs::presentFiles(const platform::DialogRequest& request, std::string& answer) {
    using Kind = platform::DialogRequest::Kind;
    WindowOverlay* overlay = _view->overlay();
    FileBrowser browser(request);
    const char* acceptLabel = request.kind == Kind::SaveFile       ? "Save"
                              : request.kind == Kind::ChooseFolder ? "Choose"
                                                                   : "Open";
    bool done = false, accepted = false;
    bool first = true;
    const bool finished = _view->runModal([&] {
        const ImGuiIO& io = ImGui::GetIO();
        // At 1000 by 300 the dialog is 640 by 260.
        const ImVec2 size(std::min(640.0f, io.DisplaySize.x - 20), std::min(440.0f, io.DisplaySize.y - 40));
        // Noted each frame because the folder, the name and the entries change while the dialog is
        // open.
        overlay->noteText(request.title);
        overlay->noteText(browser.folder());
        overlay->noteText(browser.fileName());
        for (const auto& entry : browser.entries()) overlay->noteText(entry.name);
        for (const auto& filter : browser.filters()) overlay->noteText(filter.display);
        if (!browser.error().empty()) overlay->noteText(browser.error());
        if (beginDialog(request.title, size, first)) {
            if (ImGui::Button("Up")) browser.up();
            overlay->recordSpot("Up");
            ImGui::SameLine();
            ImGui::TextUnformatted(browser.folder().c_str());
            // Room kept under the list: the filter row, the button row and a line of text, plus
            // the name field when saving. The negative child height below reserves it.
            const float footer = ImGui::GetFrameHeightWithSpacing() * (request.kind == Kind::SaveFile ? 3.0f : 2.0f) +
                                 ImGui::GetTextLineHeightWithSpacing();
            if (ImGui::BeginChild("entries", ImVec2(0, -footer), true)) {
                const auto& entries = browser.entries();
                for (size_t i = 0; i < entries.size(); ++i) {
                    const std::string label = entries[i].folder ? entries[i].name + "/" : entries[i].name;
                    // The index keeps entries with equal labels apart.
                    ImGui::PushID(static_cast<int>(i));
                    // Without the double-click flag, the second click of a pair would not be
                    // reported here.
                    if (ImGui::Selectable(label.c_str(), browser.isSelected(i), ImGuiSelectableFlags_AllowDoubleClick)) {
                        if (ImGui::IsMouseDoubleClicked(0)) {
                            if (browser.activate(i, answer)) done = accepted = true;
                        } else {
                            browser.select(i, io.KeyCtrl || io.KeyShift);
                        }
                    }
                    overlay->recordSpot("entry " + entries[i].name);
                    ImGui::PopID();
                    if (done) break;
                }
                if (browser.truncated()) ImGui::TextDisabled("(only the first %zu entries are shown)", FileBrowser::kMaxEntries);
            }
            ImGui::EndChild();
            if (request.kind == Kind::SaveFile) {
                ImGui::SetNextItemWidth(-1);
                // Enter in the field works as the Save button does; when accept refuses, the
                // dialog stays open.
                if (ImGui::InputTextWithHint("##name", "file name", &browser.fileName(),
                                             ImGuiInputTextFlags_EnterReturnsTrue) &&
                    browser.accept(answer))
                    done = accepted = true;
                overlay->recordSpot("file name");
            }
            if (request.kind != Kind::ChooseFolder) {
                const auto& filters = browser.filters();
                const int current = browser.filterIndex();
                ImGui::SetNextItemWidth(std::min(300.0f, size.x / 2));
                if (ImGui::BeginCombo("##filter", filters[static_cast<size_t>(current)].display.c_str())) {
                    for (size_t i = 0; i < filters.size(); ++i)
                        if (ImGui::Selectable(filters[i].display.c_str(), static_cast<int>(i) == current))
                            browser.setFilter(static_cast<int>(i));
                    ImGui::EndCombo();
                }
                // Puts the error, if there is one, beside the filter.
                ImGui::SameLine();
            }
            // Passed through "%s" so that a percent sign in the error is not read as a format.
            if (!browser.error().empty()) ImGui::TextColored(ImVec4(0.7f, 0.1f, 0.1f, 1), "%s", browser.error().c_str());
            ImGui::NewLine();
            // The check of done keeps accept from running again after the name field or a double
            // click has already answered in this frame.
            if (ImGui::Button(acceptLabel, ImVec2(90, 0)) && !done && browser.accept(answer)) done = accepted = true;
            overlay->recordSpot(acceptLabel);
            ImGui::SameLine();
            if (ImGui::Button("Cancel", ImVec2(90, 0))) done = true;
            overlay->recordSpot("Cancel");
            if (!done && ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) done = true;
        }
        ImGui::End();
        return done;
    });
    // Cancel, Escape and a loop that ended early all give an empty answer, whatever the string
    // held before.
    if (!finished || !accepted) answer.clear();
    return true;
}
