// Without a dialog toolkit, the player's dialogs go to the window's presenter: what it is
// asked, how its answers become results, and what scripted answers and a presenter that
// cannot draw do.
#include "platform/Dialogs.h"
#include "runtime/PlayerWin.h"
#include "tests/host/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using MB = player::PlayerMessageBoxServiceProtocol;

// Answers from a list, keeping what it was asked.
class ListPresenter : public platform::DialogPresenter {
public:
    // The request is recorded before canShow is looked at, so a refused dialog also counts as
    // asked. Answers are used up from the front, and an exhausted list answers with an empty
    // string.
    bool present(const platform::DialogRequest& request, std::string& answer) override {
        asked.push_back(request);
        if (!canShow) return false;
        answer = answers.empty() ? std::string() : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return true;
    }
    std::vector<platform::DialogRequest> asked;
    std::vector<std::string> answers;
    bool canShow = true;
};

// Puts every test on the presenter route: scripted answers are off and the toolkit path names a
// program that does not exist. These settings outlive a test, so TearDown sets them again.
class WindowDialogRoute : public ::testing::Test {
protected:
    void SetUp() override {
        platform::stopScriptingDialogs();
        platform::setDialogToolkitPath("/nonexistent/dialog-toolkit");
        platform::setDialogPresenter(&presenter);
    }
    void TearDown() override {
        // The presenter is a member of the fixture, so the pointer to it must be cleared before
        // the fixture is destroyed.
        platform::setDialogPresenter(nullptr);
        platform::stopScriptingDialogs();
        platform::setDialogToolkitPath("/usr/bin/zenity");
    }
    ListPresenter presenter;
    player::PlayerMessageBoxServiceWin box{nullptr};
    player::PlayerFileDialogServiceWin files{nullptr};
};

TEST_F(WindowDialogRoute, MessageBoxesAskThePresenterAndMapItsAnswer) {
    struct Case {
        int buttons;
        const char* answer;
        int result;
    };
    // Kind 1 with "cancel" shows that the answer decides the result even when the box offers only
    // OK; 7 stands for a kind the service does not know.
    const Case cases[] = {{3, "no", MB::BUTTON_NO},   {3, "cancel", MB::BUTTON_CANCEL}, {2, "yes", MB::BUTTON_YES},
                          {1, "ok", MB::BUTTON_OK},   {1, "cancel", MB::BUTTON_CANCEL}, {7, "ok", MB::BUTTON_OK}};
    for (const Case& c : cases) {
        presenter.answers = {c.answer};
        EXPECT_EQ(box.showMessageBox("Title", "Message", c.buttons), c.result) << c.buttons << " " << c.answer;
        ASSERT_FALSE(presenter.asked.empty());
        const auto& asked = presenter.asked.back();
        EXPECT_EQ(asked.kind, platform::DialogRequest::Kind::Message);
        EXPECT_EQ(asked.title, "Title");
        EXPECT_EQ(asked.message, "Message");
        EXPECT_EQ(asked.buttons, c.buttons == 7 ? 0 : c.buttons) << "an unknown kind is shown as OK alone";
    }
}

TEST_F(WindowDialogRoute, FileDialogsAskWithTheirKindFolderAndFilters) {
    // One answer for each of the five calls below, in order. The second holds two paths separated
    // by a newline, which chooseFiles must return as two entries.
    presenter.answers = {"/games/a.lua", "/games/a.lua\n/games/b.lua", "", "/saves/slot 1.sav", "/games"};
    EXPECT_EQ(files.chooseFile("Open", "/games", "Lua|*.lua,*.luac;Text|*.txt"), "/games/a.lua");
    EXPECT_EQ(files.chooseFiles("Open", "/games", ""), (std::vector<std::string>{"/games/a.lua", "/games/b.lua"}));
    EXPECT_EQ(files.chooseFile("Open", "/games", ""), "") << "an empty answer is a cancel";
    EXPECT_EQ(files.saveFile("Save", "/saves/slot.sav"), "/saves/slot 1.sav");
    EXPECT_EQ(files.chooseDirectory("Folder", "/games"), "/games");
    ASSERT_EQ(presenter.asked.size(), 5u);
    using K = platform::DialogRequest::Kind;
    EXPECT_EQ(presenter.asked[0].kind, K::OpenFile);
    // The folder is passed on with a slash added at its end.
    EXPECT_EQ(presenter.asked[0].folder, "/games/");
    ASSERT_EQ(presenter.asked[0].filters.size(), 2u);
    // In the filter text ";" separates filters, "|" separates a name from its patterns and ","
    // separates patterns. "Lua|*.lua,*.luac" thus becomes the patterns "*.lua;*.luac", which are
    // also shown in brackets after the name.
    EXPECT_EQ(presenter.asked[0].filters[0].display, "Lua (*.lua;*.luac)");
    EXPECT_EQ(presenter.asked[0].filters[0].patterns, "*.lua;*.luac");
    EXPECT_EQ(presenter.asked[1].kind, K::OpenFiles);
    // An empty filter text still yields one filter, which matches everything.
    EXPECT_EQ(presenter.asked[1].filters[0].patterns, "*.*");
    EXPECT_EQ(presenter.asked[3].kind, K::SaveFile);
    // The save path is split after its last slash: "/saves/slot.sav" becomes the folder "/saves/"
    // and the suggested name "slot.sav".
    EXPECT_EQ(presenter.asked[3].folder, "/saves/");
    EXPECT_EQ(presenter.asked[3].fileName, "slot.sav");
    EXPECT_EQ(presenter.asked[4].kind, K::ChooseFolder);
    EXPECT_TRUE(presenter.asked[4].filters.empty());
}

TEST_F(WindowDialogRoute, ScriptedAnswersComeFirstAndAPresenterThatCannotDrawCancels) {
    platform::setScriptedDialogAnswers({"yes"});
    EXPECT_EQ(box.showMessageBox("T", "M", 2), MB::BUTTON_YES);
    EXPECT_TRUE(presenter.asked.empty()) << "scripted runs show nothing";
    // Scripting has to stop here, or the calls below would not reach the presenter.
    platform::stopScriptingDialogs();

    presenter.canShow = false;
    LogCapture log;
    // A message box that cannot be shown reports OK, even for kind 3, whereas the file dialog
    // below returns the empty string of a cancel.
    EXPECT_EQ(box.showMessageBox("T", "M", 3), MB::BUTTON_OK);
    EXPECT_TRUE(log.anyContains("the window could not show the dialog"));
    EXPECT_EQ(files.chooseFile("Open", "/", ""), "");
}

} // namespace
