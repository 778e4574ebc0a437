// What the window's menu bar and file dialogs decide without drawing: shortcut texts and
// the file browser's listing, filters, selection and answers, on a folder the test makes.
#include "host/FileBrowser.h"
#include "host/WindowDialogs.h"
#include "host/WindowOverlay.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <fstream>
#include <sys/stat.h>

namespace {

// Pins down the shortcut grammar: modifier names ignore case, the part after the last separator is
// the key, and function keys are accepted up to F12 but not F13. "Ctrl++" splits into Ctrl and the
// plus sign, which is reported as GLFW_KEY_EQUAL. An unknown modifier or key rejects the whole
// text.
TEST(MenuShortcut, TextsNameKeysAndModifiers) {
    struct Case {
        const char* text;
        bool ok;
        int key;
        int mods;
    };
    const Case cases[] = {
        {"Ctrl+R", true, GLFW_KEY_R, GLFW_MOD_CONTROL},
        {"ctrl+shift+s", true, GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT},
        {"Alt+F4", true, GLFW_KEY_F4, GLFW_MOD_ALT},
        {"F5", true, GLFW_KEY_F5, 0},
        {"F12", true, GLFW_KEY_F12, 0},
        {"Ctrl++", true, GLFW_KEY_EQUAL, GLFW_MOD_CONTROL},
        {"Ctrl+-", true, GLFW_KEY_MINUS, GLFW_MOD_CONTROL},
        {"Cmd+Enter", true, GLFW_KEY_ENTER, GLFW_MOD_SUPER},
        {"Ctrl+PgDn", true, GLFW_KEY_PAGE_DOWN, GLFW_MOD_CONTROL},
        {"7", true, GLFW_KEY_7, 0},
        {"", false, GLFW_KEY_UNKNOWN, 0},
        {"Ctrl+", false, GLFW_KEY_UNKNOWN, 0},
        {"Hyper+R", false, GLFW_KEY_UNKNOWN, 0},
        {"F13", false, GLFW_KEY_UNKNOWN, 0},
        {"Ctrl+Banana", false, GLFW_KEY_UNKNOWN, 0},
        {"Ctrl+é", false, GLFW_KEY_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        // -2 matches no expected key or modifier value (GLFW_KEY_UNKNOWN is -1), so the checks
        // prove that both outputs are written even when the text is refused.
        int key = -2, mods = -2;
        EXPECT_EQ(parseMenuShortcut(c.text, key, mods), c.ok) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
        EXPECT_EQ(mods, c.mods) << c.text;
    }
    int key = 0, mods = 0;
    EXPECT_FALSE(parseMenuShortcut(std::string(100, 'A'), key, mods)) << "an overlong text names no key";
}

// Labels and answers run in parallel: the button at a position gives the answer at the same
// position. Kinds outside 0 to 3, such as 7 and -1, fall back to a single OK button.
TEST(MessageBoxButtons, KindsGiveTheirButtonsAndAnswers) {
    struct Case {
        int kind;
        std::vector<std::string> labels, answers;
    };
    const Case cases[] = {
        {0, {"OK"}, {"ok"}},
        {1, {"OK", "Cancel"}, {"ok", "cancel"}},
        {2, {"Yes", "No"}, {"yes", "no"}},
        {3, {"Yes", "No", "Cancel"}, {"yes", "no", "cancel"}},
        {7, {"OK"}, {"ok"}},
        {-1, {"OK"}, {"ok"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels, answers;
        for (const auto& b : WindowDialogs::messageButtons(c.kind)) {
            labels.push_back(b.label);
            answers.push_back(b.answer);
        }
        EXPECT_EQ(labels, c.labels) << c.kind;
        EXPECT_EQ(answers, c.answers) << c.kind;
    }
}

// Patterns are separated by semicolons and one match is enough. Case is ignored, and a pattern
// must cover the whole name, so "*.lua" refuses main.luac. "*.*" lets through a name without a
// dot, an empty list matches nothing, and an empty part, as in ";*.txt", is skipped.
TEST(FileBrowser, PatternsMatchAsTheFilterSays) {
    struct Case {
        const char* patterns;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README", true},  {"*", "a.b", true},           {"*.lua", "main.lua", true},
        {"*.lua", "MAIN.LUA", true}, {"*.lua", "main.luac", false}, {"*.lua;*.luac", "main.luac", true},
        {"", "x", false},          {";*.txt", "a.txt", true},     {"*.png", "png", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FileBrowser::matches(c.patterns, c.name), c.match) << c.patterns << " " << c.name;
}

// Googletest builds a new fixture for each test, so the tests do not see each other's folder. The
// files are made out of order, b.lua before a.lua, and include names that the browser has to leave
// out.
class FileBrowserFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters: paths below are made by plain joining, and folder() is
        // compared with this form.
        root = dir.path() + "/";
        // The folders come first because an ofstream does not create them, and src/inner.lua needs
        // src.
        mkdir((root + "src").c_str(), 0755);
        mkdir((root + "res").c_str(), 0755);
        for (const char* name : {"b.lua", "a.lua", "notes.txt", ".hidden", "line\nbreak.lua", "src/inner.lua"})
            std::ofstream(root + name) << "x";
    }
    platform::DialogRequest request(platform::DialogRequest::Kind kind) const {
        platform::DialogRequest r;
        r.kind = kind;
        r.folder = root;
        return r;
    }
    // Marks folders with a slash so that one list of strings shows both the order and the type of
    // the entries.
    std::vector<std::string> names(const FileBrowser& browser) const {
        std::vector<std::string> out;
        for (const auto& e : browser.entries()) out.push_back(e.folder ? e.name + "/" : e.name);
        return out;
    }
    testsupport::TempDir dir;
    std::string root;
};

TEST_F(FileBrowserFolder, ListsFoldersFirstThenTheFilesTheFilterLetsThrough) {
    auto r = request(platform::DialogRequest::Kind::OpenFile);
    r.filters = {{"Lua (*.lua)", "*.lua"}, {"Text (*.txt)", "*.txt"}};
    FileBrowser browser(r);
    EXPECT_EQ(browser.folder(), root);
    // The first filter applies from the start: notes.txt is missing until setFilter(1), while the
    // folders stay under either filter.
    EXPECT_EQ(names(browser), (std::vector<std::string>{"res/", "src/", "a.lua", "b.lua"}))
        << "hidden files and names that cannot be answered one a line are left out";
    browser.setFilter(1);
    EXPECT_EQ(names(browser), (std::vector<std::string>{"res/", "src/", "notes.txt"}));
    browser.setFilter(5); // no such filter: nothing changes
    EXPECT_EQ(browser.filterIndex(), 1);

    FileBrowser folders(request(platform::DialogRequest::Kind::ChooseFolder));
    EXPECT_EQ(names(folders), (std::vector<std::string>{"res/", "src/"}));
}

// The select() indexes follow the listing order: 0 is res/, 1 is src/, 2 is a.lua and 3 is b.lua.
// A false from accept() has two meanings: the choice was refused, or it was a folder that has now
// been entered. Adding a file to the fixture can shift these numbers.
TEST_F(FileBrowserFolder, AnswersArePathsOneALine) {
    using Kind = platform::DialogRequest::Kind;
    std::string answer;
    {
        FileBrowser open(request(Kind::OpenFile));
        EXPECT_FALSE(open.accept(answer)) << "nothing chosen yet";
        EXPECT_FALSE(open.error().empty());
        open.select(2, false); // a.lua
        ASSERT_TRUE(open.accept(answer));
        EXPECT_EQ(answer, root + "a.lua");
        open.select(1, false); // src/: accepting enters it
        EXPECT_FALSE(open.accept(answer));
        EXPECT_EQ(open.folder(), root + "src/");
        EXPECT_TRUE(open.up());
        EXPECT_EQ(open.folder(), root);
    }
    {
        FileBrowser several(request(Kind::OpenFiles));
        several.select(2, false);
        // With true as the second argument, select() toggles the entry and keeps the rest of the
        // selection. Index 3 is toggled three times, so it ends up chosen.
        several.select(3, true);
        several.select(3, true); // a second click takes it out again
        several.select(3, true);
        ASSERT_TRUE(several.accept(answer));
        // A newline stands between the paths and none follows the last one. This format is why a
        // name with a line break cannot be listed.
        EXPECT_EQ(answer, root + "a.lua\n" + root + "b.lua");
    }
    {
        FileBrowser save(request(Kind::SaveFile));
        // Refused names: an empty one, the parent folder, and one that holds a path separator.
        for (const char* bad : {"", "..", "a/b"}) {
            save.fileName() = bad;
            EXPECT_FALSE(save.accept(answer)) << bad;
        }
        save.fileName() = "res"; // a folder's name enters it
        EXPECT_FALSE(save.accept(answer));
        EXPECT_EQ(save.folder(), root + "res/");
        // The file need not exist yet, a space is allowed, and the answer lies in the folder
        // entered just before.
        save.fileName() = "new game.sav";
        ASSERT_TRUE(save.accept(answer));
        EXPECT_EQ(answer, root + "res/new game.sav");
    }
    {
        FileBrowser folder(request(Kind::ChooseFolder));
        ASSERT_TRUE(folder.accept(answer));
        // The answer drops the trailing slash that folder() keeps.
        EXPECT_EQ(answer, root.substr(0, root.size() - 1)) << "nothing chosen: the folder shown";
        // When choosing a folder, accepting a selected one answers with it instead of entering it
        // as the file kinds do.
        folder.select(0, false);
        ASSERT_TRUE(folder.accept(answer));
        EXPECT_EQ(answer, root + "res");
    }
}

// A start folder that cannot be read leaves the browser usable: it shows some other folder, and
// error() names the one that failed.
TEST_F(FileBrowserFolder, AnUnreadableStartFallsBackAndSaysWhy) {
    auto r = request(platform::DialogRequest::Kind::OpenFile);
    r.folder = root + "missing/";
    FileBrowser browser(r);
    EXPECT_NE(browser.error().find("missing"), std::string::npos) << browser.error();
    EXPECT_FALSE(browser.folder().empty());
    EXPECT_FALSE(browser.open(root + "notes.txt")) << "a file is no folder";
}

} // namespace
