// Message boxes, file dialogs and edit windows: the filter conversion, scripted
// answers (never blocking), the toolkit driven as a child program with its argument
// vector, and the edit windows' state.
#include "host/ProjectSettings.h"
#include "platform/Dialogs.h"
#include "platform/System.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "runtime/PlayerWin.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include "tests/host/LogCapture.h"
#include <gtest/gtest.h>

namespace {

using player::FileDialogFilter;
using player::PlayerEditBoxServiceWin;
using player::PlayerFileDialogServiceWin;
using player::PlayerMessageBoxServiceWin;
using MB = player::PlayerMessageBoxServiceProtocol;

// The scripted answers and the toolkit path belong to the whole process, not to a service object.
// They are therefore reset around each test, and TearDown does so even when an ASSERT ends the
// test early. Environment variables are not covered here: tests that set DISPLAY unset it
// themselves.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { platform::stopScriptingDialogs(); }
    void TearDown() override {
        platform::stopScriptingDialogs();
        platform::setDialogToolkitPath("/usr/bin/zenity");
    }
};

TEST(FileDialogFilter, TextBecomesDisplayStringsAndPatterns) {
    struct Row {
        const char* text;
        std::vector<FileDialogFilter> expected;
    };
    // Entries are separated by ';', a '|' parts the name from the patterns, and ',' between
    // patterns becomes ';'. So "Lua|*.lua,*.luac" gives the pattern "*.lua;*.luac" and the display
    // text "Lua (*.lua;*.luac)". Without a '|' the pattern doubles as the name, a third field is
    // ignored, and an empty text means all files.
    const Row rows[] = {
        {"", {{"All Files (*.*)", "*.*"}}},
        {"*.lua", {{"*.lua (*.lua)", "*.lua"}}},
        {"Lua|*.lua,*.luac", {{"Lua (*.lua;*.luac)", "*.lua;*.luac"}}},
        {"Lua|*.lua;Images|*.png,*.jpg", {{"Lua (*.lua)", "*.lua"}, {"Images (*.png;*.jpg)", "*.png;*.jpg"}}},
        {"Lua|*.lua;", {{"Lua (*.lua)", "*.lua"}}},
        // An empty entry in the middle no longer hides the entries after it.
        {"Lua|*.lua;;Text|*.txt", {{"Lua (*.lua)", "*.lua"}, {"Text (*.txt)", "*.txt"}}},
        {"A|*.a|ignored", {{"A (*.a)", "*.a"}}},
    };
    for (const Row& r : rows) EXPECT_EQ(player::buildFileDialogFilter(r.text), r.expected) << r.text;

    // Empty fields are kept, also at the end, and an empty text still gives one field. Callers
    // that want no empty entries have to drop them.
    EXPECT_EQ(player::splitText("a;;b;", ';'), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(player::splitText("", ';'), (std::vector<std::string>{""}));
}

TEST_F(Dialogs, ScriptedAnswersAreTakenInOrderAndAnExhaustedListCancels) {
    // Nine answers for eleven dialogs: message boxes and file dialogs draw from this one list, so
    // the order of the calls below must match it, and the last two calls find it empty.
    platform::setScriptedDialogAnswers({"no", "OK", "yes", "/tmp/a.lua", "/p/one.lua\n/p/two.lua\n/p/three.lua",
                                        "", "/tmp/save.txt", "/tmp/folder", "maybe"});
    PlayerMessageBoxServiceWin box(nullptr);
    PlayerFileDialogServiceWin files(nullptr);
    LogCapture log;
    EXPECT_EQ(box.showMessageBox("Quit", "Really?", MB::BUTTONS_YES_NO), MB::BUTTON_NO);
    // The answer "OK" is in capitals while the others are in lower case; both forms are accepted.
    EXPECT_EQ(box.showMessageBox("Note", "Done", 7), MB::BUTTON_OK);
    EXPECT_EQ(box.showMessageBox("Q", "?", MB::BUTTONS_YES_NO_CANCEL), MB::BUTTON_YES);
    EXPECT_EQ(files.chooseFile("Open", "", "Lua|*.lua"), "/tmp/a.lua");
    // One answer can carry several paths, separated by newlines; it still counts as a single entry
    // of the list.
    EXPECT_EQ(files.chooseFiles("Open", "/p", ""),
              (std::vector<std::string>{"/p/one.lua", "/p/two.lua", "/p/three.lua"}));
    EXPECT_EQ(files.chooseFiles("Open", "/p", ""), std::vector<std::string>{}) << "an empty answer is a cancel";
    EXPECT_EQ(files.saveFile("Save", "x.txt"), "/tmp/save.txt");
    EXPECT_EQ(files.chooseDirectory("Folder", ""), "/tmp/folder");
    // The unusable answer "maybe" is still taken off the list. A message box without a usable
    // answer returns BUTTON_OK, whatever set of buttons it was given.
    EXPECT_EQ(box.showMessageBox("Odd", "?", MB::BUTTONS_OK_CANCEL), MB::BUTTON_OK);
    // From here the list is exhausted. Scripting stays in force, so the call returns an empty path
    // at once and opens no real dialog.
    EXPECT_EQ(files.chooseFile("Open", "", ""), "");
    EXPECT_EQ(box.showMessageBox("Late", "?", MB::BUTTONS_OK_CANCEL), MB::BUTTON_OK);

    EXPECT_TRUE(log.anyContains("PlayerMessageBoxServiceWin::showMessageBox() - title = Quit, message = Really?"));
    EXPECT_TRUE(log.anyContains("PlayerMessageBoxServiceWin::showMessageBox() - result = 3"));
    EXPECT_TRUE(log.anyContains(
        "PlayerMessageBoxServiceWin::showMessageBox() - scripted answer \"maybe\" is not ok, cancel, yes or no"));
    // The line names openMultipleInternal() although chooseFile() was called: choosing one file
    // goes through the same method as choosing several.
    EXPECT_TRUE(log.anyContains("PlayerFileDialogServiceWin::openMultipleInternal() - no scripted dialog answer left; "
                        "answered as cancelled, title (Open)"));
    EXPECT_TRUE(log.anyContains("PlayerMessageBoxServiceWin::showMessageBox() - no scripted dialog answer left; answered as "
                        "cancelled"));
}

TEST_F(Dialogs, WithoutADisplayNothingIsShownAndNothingWaits) {
    // Both variables are cleared, so that neither an X11 nor a Wayland session of the machine
    // running the test counts as a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PlayerFileDialogServiceWin files(nullptr);
    PlayerMessageBoxServiceWin box(nullptr);
    EXPECT_EQ(files.chooseFile("Open", "", ""), "");
    EXPECT_EQ(box.showMessageBox("T", "M", MB::BUTTONS_YES_NO), MB::BUTTON_OK);
    // The native openAlbum dialog shares the scripted list.
    platform::queueFileDialogAnswer("/tmp/photo.png");
    // One queued answer serves one call; the next call finds nothing left and returns an empty
    // path without waiting.
    EXPECT_EQ(platform::openFileDialog("pick"), "/tmp/photo.png");
    EXPECT_EQ(platform::openFileDialog("pick"), "");
}

TEST_F(Dialogs, TheToolkitGetsAnArgumentVectorAndItsRepliesAreRead) {
    testsupport::TempDir dir;
    const std::string argsFile = dir / "args.txt";
    // Without a display no toolkit would be started, as the test above shows, so one has to be
    // named before the services are used.
    setenv("DISPLAY", ":99", 1);
    setenv("FIXTURE_TOOLKIT", "1", 1);
    setenv("FIXTURE_ARGS_FILE", argsFile.c_str(), 1);
    // The child program takes the toolkit's place and is steered by the FIXTURE_ variables: where
    // it records its arguments, what it prints and which status it exits with.
    platform::setDialogToolkitPath(PLAYER_TASK_CHILD);
    ASSERT_TRUE(platform::isDialogToolkitAvailable());
    PlayerFileDialogServiceWin files(nullptr);

    // The space in the first path shows that the reply is split at newlines only; the newline at
    // the end must not add an empty path.
    setenv("FIXTURE_REPLY", "/home/u/a b.lua\n/home/u/c.luac\n", 1);
    setenv("FIXTURE_STATUS", "0", 1);
    // The title contains shell syntax on purpose. It has to reach the child unchanged, which holds
    // only while the arguments are passed as a vector and not through a shell.
    EXPECT_EQ(files.chooseFiles("Pick $(x)", dir.path(), "Lua|*.lua,*.luac"),
              (std::vector<std::string>{"/home/u/a b.lua", "/home/u/c.luac"}));
    // Each argument is recorded on its own line. The blank line belongs to --separator=, whose
    // value is itself a newline. The folder gets a trailing slash, and the patterns are joined
    // with ';' in the label but with spaces in the list after the '|'.
    EXPECT_EQ(testsupport::TempDir::read(argsFile),
              "--file-selection\n--title=Pick $(x)\n--filename=" + dir.path() +
                  "/\n--multiple\n--separator=\n\n--file-filter=Lua (*.lua;*.luac) | *.lua *.luac\n");

    LogCapture log;
    setenv("FIXTURE_STATUS", "1", 1);
    // FIXTURE_REPLY still holds the two paths from before, so the empty result comes from the exit
    // status and not from missing output. A cancel writes nothing to the log; the status 5 below
    // does.
    EXPECT_EQ(files.chooseFile("Open", "", ""), "") << "status 1 is a cancel";
    setenv("FIXTURE_STATUS", "5", 1);
    EXPECT_EQ(files.saveFile("Save", "out.txt"), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "PlayerFileDialogServiceWin::saveFile() - failed, title (Save),  error code = 5"}));

    // Message boxes: the toolkit's exit status (and the extra button's label) to the button pressed.
    struct Row {
        int buttons;
        const char* reply;
        const char* status;
        int expected;
    };
    // With three buttons, status 1 stands for both No and Cancel, and the printed label decides:
    // no output means No, "Cancel" means Cancel. The 7 is answered with OK.
    const Row rows[] = {
        {MB::BUTTONS_OK_CANCEL, "", "0", MB::BUTTON_OK},
        {MB::BUTTONS_OK_CANCEL, "", "1", MB::BUTTON_CANCEL},
        {MB::BUTTONS_YES_NO, "", "0", MB::BUTTON_YES},
        {MB::BUTTONS_YES_NO, "", "1", MB::BUTTON_NO},
        {MB::BUTTONS_YES_NO_CANCEL, "", "0", MB::BUTTON_YES},
        {MB::BUTTONS_YES_NO_CANCEL, "", "1", MB::BUTTON_NO},
        {MB::BUTTONS_YES_NO_CANCEL, "Cancel\n", "1", MB::BUTTON_CANCEL},
        {7, "", "0", MB::BUTTON_OK},
    };
    PlayerMessageBoxServiceWin box(nullptr);
    for (const Row& r : rows) {
        setenv("FIXTURE_REPLY", r.reply, 1);
        setenv("FIXTURE_STATUS", r.status, 1);
        EXPECT_EQ(box.showMessageBox("T", "M", r.buttons), r.expected) << r.buttons << " " << r.status;
    }
    // The file holds only the last run, the row with 7, which is shown as an information box. The
    // --no-markup option makes zenity show the message as plain text, so characters such as '<' or
    // '&' are not read as markup.
    EXPECT_EQ(testsupport::TempDir::read(argsFile), "--info\n--title=T\n--text=M\n--no-markup\n");
    // The environment outlives the test; with DISPLAY left set, later dialogs in this process
    // could try to start a toolkit.
    unsetenv("DISPLAY");
    unsetenv("FIXTURE_TOOLKIT");
}

TEST_F(Dialogs, AToolkitThatCannotStartIsLoggedAndAnswersAsCancelled) {
    testsupport::TempDir dir;
    const std::string broken = dir.write("toolkit", "not a program");
    // The execute permission makes the file look like a program; its content is neither a binary
    // nor a script with a "#!" line, so the failure comes only when it is started.
    ASSERT_EQ(chmod(broken.c_str(), 0755), 0);
    setenv("DISPLAY", ":99", 1);
    platform::setDialogToolkitPath(broken);
    PlayerFileDialogServiceWin files(nullptr);
    LogCapture log;
    EXPECT_EQ(files.chooseDirectory("Folder", "/tmp"), "");
    // A failed start is reported once, with no second line about an exit status. The number after
    // "errno" is left out of the comparison.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.anyContains("PlayerFileDialogServiceWin::chooseDirectory() - the dialog toolkit could not be "
                                "started (errno "));
    unsetenv("DISPLAY");
}

TEST(EditBox, FontHeightFromPointsAndPixelsPerInch) {
    struct Row {
        int points, ppi, height;
    };
    // The height is points * ppi / 72, made negative: 12 * 96 / 72 = 16 gives -16, and 9 * 120 /
    // 72 = 15 gives -15. For 10 points at 96 the 13.33 becomes 13; no row here has a fraction of
    // one half or more, so none tells rounding from cutting.
    const Row rows[] = {{12, 96, -16}, {9, 96, -12}, {10, 96, -13}, {9, 120, -15}, {12, 144, -24}, {0, 96, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(PlayerEditBoxServiceWin::fontHeightFor(r.points, r.ppi), r.height) << r.points << "pt " << r.ppi;

    PlayerEditBoxServiceWin edit(nullptr, 96);
    EXPECT_FALSE(edit.hasFont());
    edit.setFont("DejaVu Sans", 12);
    EXPECT_TRUE(edit.hasFont());
    EXPECT_EQ(edit.fontFaceName(), "DejaVu Sans");
    EXPECT_EQ(edit.fontHeight(), -16);
}

TEST(EditBox, RectanglesAreCutToWholePixelsAndTheShownWindowHasTheFocus) {
    PlayerEditBoxServiceWin edit(nullptr, 96);
    EXPECT_FALSE(edit.singleLineEdit().shown);
    // Each of the four values is cut on its own, not the right and bottom edges: 10.7 and 100.9
    // become 10 and 100, so the window ends at 110 although the rectangle ends at 111.6.
    edit.showSingleLineEdit(cc::Rect(10.7f, 20.2f, 100.9f, 30.5f));
    const player::EditWindowState& single = edit.singleLineEdit();
    EXPECT_TRUE(single.shown);
    EXPECT_TRUE(single.focused);
    EXPECT_EQ((std::vector<int>{single.x, single.y, single.width, single.height}),
              (std::vector<int>{10, 20, 100, 30}));
    // Showing one window takes the focus from the other but leaves it visible, so "shown" alone
    // does not tell which one is being edited.
    edit.showMultiLineEdit(cc::Rect(0, 0, 50, 60));
    EXPECT_TRUE(edit.multiLineEdit().focused);
    EXPECT_FALSE(edit.singleLineEdit().focused);
    EXPECT_TRUE(edit.singleLineEdit().shown) << "nothing hides an edit window once shown";
}

// An engine edit box that starts editing shows the player's edit window over itself, in its
// font: one-line boxes the single-line window, multi-line boxes (input mode ANY) the other.
TEST(EditBox, AnEditingBoxShowsThePlayersEditWindowOverItself) {
    cc::Director* director = cc::Director::getInstance();
    // The director is shared by the whole process, so a view that already exists is reused and its
    // frame height is read instead of assumed.
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::create("edit"));
    const float frameHeight = director->getOpenGLView()->getFrameSize().height;
    auto edit = std::make_unique<PlayerEditBoxServiceWin>(nullptr, 96);
    // The host is one setting for all edit boxes, and it points at a service it does not own.
    cc::ui::EditBox::setEditWindowHost(edit.get());
    cc::ui::EditBox* box = cc::ui::EditBox::create(cc::Size(120.5f, 30), "");
    // The test takes its own reference, because a box from create() is not otherwise held by any
    // parent here; the release() at the end gives it back.
    box->retain();
    // With the anchor in the lower left corner, the position is that corner, which keeps the
    // expected rectangle below simple.
    box->setAnchorPoint(cc::Vec2(0, 0));
    box->setPosition(cc::Vec2(10, 20));
    box->setFont("DejaVu Sans", 12);
    box->openKeyboard();
    const player::EditWindowState& single = edit->singleLineEdit();
    EXPECT_TRUE(single.shown);
    // The scene counts y upwards from the bottom and the window downwards from the top. The box's
    // upper edge is at 20 + 30 = 50, so the window starts at frameHeight - 50. The width 120.5 is
    // cut to 120.
    EXPECT_EQ((std::vector<int>{single.x, single.y, single.width, single.height}),
              (std::vector<int>{10, static_cast<int>(frameHeight - 50), 120, 30}));
    EXPECT_EQ(edit->fontFaceName(), "DejaVu Sans");
    EXPECT_EQ(edit->fontHeight(), -16);
    EXPECT_TRUE(director->getOpenGLView()->isIMEKeyboardOpen());
    box->closeKeyboard();
    EXPECT_FALSE(director->getOpenGLView()->isIMEKeyboardOpen());
    // The mode is changed while the keyboard is closed; the next openKeyboard() picks the window
    // from it.
    box->setInputMode(cc::ui::EditBox::InputMode::ANY);
    box->openKeyboard();
    EXPECT_TRUE(edit->multiLineEdit().focused);
    box->closeKeyboard();
    // Destroying the service must also clear the host pointer, or the next openKeyboard() would
    // call into a dead object. Nothing read through the service may be used after this.
    edit.reset();
    EXPECT_EQ(cc::ui::EditBox::getEditWindowHost(), nullptr) << "a service that goes leaves no host behind";
    box->openKeyboard(); // and a box still edits without one
    EXPECT_TRUE(box->isEditing());
    box->release();
}

TEST_F(Dialogs, TheCommandLineScriptsTheAnswers) {
    ProjectSettings settings;
    // The option may be repeated: its values are collected in order, and other options in between,
    // here -workdir, do not disturb the list.
    settings.parseArguments(
        {"simulator", "-dialog-answer", "yes", "-workdir", "/tmp", "-dialog-answer", "/tmp/x.lua"});
    EXPECT_EQ(settings.dialogAnswers(), (std::vector<std::string>{"yes", "/tmp/x.lua"}));
}

} // namespace
