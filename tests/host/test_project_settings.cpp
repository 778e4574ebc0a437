// Project settings: command-line options, stored path forms, argument lines, the summary and the start-up order.
#include "engine/files/FileUtils.h"
#include "engine/studio/Localization.h"
#include "host/ConfigJsonReader.h"
#include "host/LaunchSettings.h"
#include "host/ProjectSettings.h"
#include "tests/host/LogCapture.h"
#include "tests/support/TempDir.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Checks how project settings are read from a command line and a config file, and how they turn
// back into paths, argument lines, log lines and Lua values. Most tests flatten a ProjectSettings
// into named texts with fields and compare it with a default record through changes, so an
// unexpected side effect fails a row as surely as a wrong value. parsed runs the argument parser
// alone, while the start-up tests on ProjectFolder call loadProjectSettings and then
// applyCommandLine. The config reader, the launch settings and the language handler are shared by
// the process, so tests reset them.
std::string joined(const std::vector<std::string>& items, const char* separator = "|") {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

// Default stream formatting drops trailing zeros, so 1280.0f reads "1280" and 0.5f reads "0.5",
// which keeps the expected texts short.
std::string num(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Every field of the record as text, by name, so that table rows can name what they check.
std::map<std::string, std::string> fields(const ProjectSettings& s) {
    // The map sorts by name, so the expected texts in the tables must list their fields in
    // alphabetical order, capitals before small letters. A new setting has to be added here, or
    // changes will not notice when an option alters it.
    return {
        {"projectDirectory", s.projectDirectory()},
        {"scriptFile", s.scriptFile()},
        {"resolvedScriptPath", s.resolvedScriptPath()},
        {"writablePath", s.writablePath()},
        {"resolvedWritablePath", s.resolvedWritablePath()},
        {"searchPathText", s.searchPathText()},
        {"frameSize", num(s.frameSize().width) + "x" + num(s.frameSize().height)},
        {"frameScale", num(s.frameScale())},
        {"showConsole", s.isShowConsole() ? "true" : "false"},
        {"writeDebugLog", s.isWriteDebugLog() ? "true" : "false"},
        {"debugLogFilePath", s.debugLogFilePath()},
        {"windowOffset", num(s.windowOffset().x) + "," + num(s.windowOffset().y)},
        {"debuggerKind", std::to_string(s.debuggerKind())},
        {"appMenu", s.isAppMenu() ? "true" : "false"},
        {"resizeWindow", s.isResizeWindow() ? "true" : "false"},
        {"retinaDisplay", s.isRetinaDisplay() ? "true" : "false"},
        {"consolePort", std::to_string(s.consolePort())},
        {"uploadPort", std::to_string(s.uploadPort())},
        {"bindAddress", s.bindAddress()},
        {"searchPaths", joined(s.searchPaths())},
        {"firstSearchPaths", joined(s.firstSearchPaths())},
        {"ignoreUserDefault", s.ignoreUserDefault() ? "true" : "false"},
        {"ignoreNetConfig", s.ignoreNetConfig() ? "true" : "false"},
        {"account", s.account()},
        {"password", s.password()},
        {"socketAccountAddrPool", s.socketAccountAddrPool()},
        {"httpNetConfigAddress", s.httpNetConfigAddress()},
        {"subRoom", s.subRoom()},
    };
}

// The fields that differ from a default record, as "name=value" lines.
std::string changes(const ProjectSettings& s) {
    // Not const, because looking up a name with operator[] may insert an entry.
    auto defaults = fields(ProjectSettings());
    std::string text;
    for (auto& [name, value] : fields(s))
        if (defaults[name] != value) text += name + "=" + value + "\n";
    return text;
}

// Puts a program path in front, since the parser expects a whole argument vector and does not read
// its first element as an option. Complaints are logged, as in a normal start.
ProjectSettings parsed(const Args& args) {
    ProjectSettings s;
    Args full{"/usr/bin/simulator"};
    full.insert(full.end(), args.begin(), args.end());
    s.parseArguments(full);
    return s;
}

TEST(ProjectSettings, DefaultRecord) {
    // Two default records must give equal texts, or each comparison made through changes would be
    // unreliable.
    EXPECT_EQ(changes(ProjectSettings()), "");
    auto f = fields(ProjectSettings());
    // The values are spelled out because the tables below show only differences: a changed default
    // would silently change what an empty expectation means.
    EXPECT_EQ(f["frameSize"], "960x640");
    EXPECT_EQ(f["frameScale"], "1");
    EXPECT_EQ(f["showConsole"], "true");
    EXPECT_EQ(f["writeDebugLog"], "true");
    EXPECT_EQ(f["debugLogFilePath"], "debug.log");
    EXPECT_EQ(f["appMenu"], "true");
    EXPECT_EQ(f["consolePort"], "6010");
    EXPECT_EQ(f["uploadPort"], "6020");
    EXPECT_EQ(f["writablePath"], "");
    EXPECT_EQ(f["scriptFile"], "");
}

// Each row lists every field the options change; all others must keep their defaults.
TEST(ProjectSettings, ParsesOptions) {
    // One case: the options without the program name, and the complete list of differences they
    // must cause.
    struct Row {
        const char* name;
        Args args;
        std::string expected;
    };
    // An empty expectation covers both a refused value and one equal to the default. "-portrait"
    // then "-landscape" goes from 960x640 to 640x960 and back, so nothing differs. "-console"
    // compares its value exactly: "enable" keeps true, while "Enable" and "on" both give false.
    // "-workdir" alone changes five fields, because the log, script and writable paths are derived
    // from the project folder; a writable path given before it is kept.
    const Row rows[] = {
        {"resolution", {"-resolution", "1280x720"}, "frameSize=1280x720\n"},
        {"resolution with unit", {"-resolution", "1280x720px"}, "frameSize=1280x720\n"},
        {"resolution without width", {"-resolution", "x720"}, ""},
        {"resolution with zero side", {"-resolution", "0x720"}, ""},
        {"resolution without x", {"-resolution", "1280"}, ""},
        {"portrait", {"-portrait"}, "frameSize=640x960\n"},
        {"landscape after portrait", {"-portrait", "-landscape"}, ""},
        {"scale", {"-scale", "0.5"}, "frameScale=0.5\n"},
        {"scale zero", {"-scale", "0"}, ""},
        {"scale text", {"-scale", "big"}, ""},
        {"workdir",
         {"-workdir", "/home/dev/proj"},
         "debugLogFilePath=/home/dev/proj/debug.log\nprojectDirectory=/home/dev/proj/\n"
         "resolvedScriptPath=/home/dev/proj/\nresolvedWritablePath=/home/dev/proj/\nwritablePath=$(PROJDIR)/\n"},
        {"workdir with windows separators",
         {"-workdir", "/home/dev\\proj\\"},
         "debugLogFilePath=/home/dev/proj/debug.log\nprojectDirectory=/home/dev/proj/\n"
         "resolvedScriptPath=/home/dev/proj/\nresolvedWritablePath=/home/dev/proj/\nwritablePath=$(PROJDIR)/\n"},
        {"writable path before workdir stays",
         {"-writable-path", "/var/save", "-workdir", "/p"},
         "debugLogFilePath=/p/debug.log\nprojectDirectory=/p/\nresolvedScriptPath=/p/\n"
         "resolvedWritablePath=/var/save/\nwritablePath=/var/save/\n"},
        {"writable path after workdir replaces it",
         {"-workdir", "/p", "-writable-path", "/p/save"},
         "debugLogFilePath=/p/debug.log\nprojectDirectory=/p/\nresolvedScriptPath=/p/\n"
         "resolvedWritablePath=/p/save/\nwritablePath=$(PROJDIR)/save/\n"},
        {"absolute entry inside the project",
         {"-workdir", "/p", "-entry", "/p/src/main.lua"},
         "debugLogFilePath=/p/debug.log\nprojectDirectory=/p/\nresolvedScriptPath=/p/src/main.lua\n"
         "resolvedWritablePath=/p/\nscriptFile=$(PROJDIR)/src/main.lua\nwritablePath=$(PROJDIR)/\n"},
        {"relative entry",
         {"-workdir", "/p", "-entry", "src\\main.lua"},
         "debugLogFilePath=/p/debug.log\nprojectDirectory=/p/\nresolvedScriptPath=/p/src/main.lua\n"
         "resolvedWritablePath=/p/\nscriptFile=$(PROJDIR)/src/main.lua\nwritablePath=$(PROJDIR)/\n"},
        {"entry outside the project",
         {"-entry", "/opt/game/main.lua"},
         "resolvedScriptPath=/opt/game/main.lua\nscriptFile=/opt/game/main.lua\n"},
        {"project folder is compared whole",
         {"-workdir", "/p", "-entry", "/pp/main.lua"},
         "debugLogFilePath=/p/debug.log\nprojectDirectory=/p/\nresolvedScriptPath=/pp/main.lua\n"
         "resolvedWritablePath=/p/\nscriptFile=/pp/main.lua\nwritablePath=$(PROJDIR)/\n"},
        {"debug log name", {"-write-debug-log", "run.log"}, "debugLogFilePath=run.log\n"},
        {"absolute debug log",
         {"-workdir", "/p", "-write-debug-log", "/var/log/run.log"},
         "debugLogFilePath=/var/log/run.log\nprojectDirectory=/p/\nresolvedScriptPath=/p/\n"
         "resolvedWritablePath=/p/\nwritablePath=$(PROJDIR)/\n"},
        {"console enable", {"-console", "enable"}, ""},
        {"console Enable", {"-console", "Enable"}, "showConsole=false\n"},
        {"console on", {"-console", "on"}, "showConsole=false\n"},
        {"position", {"-position", "100,300"}, "windowOffset=100,300\n"},
        {"position with zero x", {"-position", "0,300"}, "windowOffset=0,300\n"},
        {"position without x", {"-position", ",300"}, ""},
        {"position without comma", {"-position", "100"}, ""},
        {"debugger codeide", {"-debugger", "codeide"}, "debuggerKind=2\n"},
        {"debugger studio", {"-debugger", "studio"}, "debuggerKind=3\n"},
        {"debugger ldt", {"-debugger", "ldt"}, ""},
        {"window flags",
         {"-app-menu", "-resize-window", "-retina-display"},
         "resizeWindow=true\nretinaDisplay=true\n"},
        {"port takes no value", {"-port", "8080", "-listen", "127.0.0.1"}, "bindAddress=127.0.0.1\n"},
        {"listen last stops", {"-account", "a", "-listen"}, "account=a\n"},
        {"search paths", {"-search-path", "a;b;"}, "searchPaths=a|b\n"},
        {"search paths keep empty pieces", {"-search-path", "a;;b"}, "searchPaths=a||b\n"},
        {"second search path list wins", {"-search-path", "a;b", "-search-path", "c"}, "searchPaths=c\n"},
        {"first search paths", {"-first-search-path", "/x;/y"}, "firstSearchPaths=/x|/y\n"},
        {"ignore flags", {"-isIgnoreUserDefault", "true", "-isIgnoreNetConfig", "true"},
         "ignoreNetConfig=true\nignoreUserDefault=true\n"},
        {"ignore flags need exactly true", {"-isIgnoreUserDefault", "TRUE", "-isIgnoreNetConfig", "1"}, ""},
        {"game values",
         {"-account", "acc", "-password", "pw", "-socketAccountAddrPool", "h1:1;h2:2", "-httpNetConfigAddress",
          "http://cfg/", "-subRoom", "{\"id\":3}"},
         "account=acc\nhttpNetConfigAddress=http://cfg/\npassword=pw\nsocketAccountAddrPool=h1:1;h2:2\n"
         "subRoom={\"id\":3}\n"},
        {"value that looks like an option", {"-account", "-password", "x"}, "account=-password\n"},
        {"unknown option skipped", {"-fullscreen", "-account", "a"}, "account=a\n"},
        {"options are case-sensitive", {"-Account", "a"}, ""},
        {"utf-8 bytes survive", {"-account", "j\xc3\xbcrgen"}, "account=j\xc3\xbcrgen\n"},
    };
    // Each row starts from a new record, so no option carries over to the next row.
    for (const Row& row : rows) EXPECT_EQ(changes(parsed(row.args)), row.expected) << row.name;
}

// Each row has one fault, and the parser must name it in one line while the record keeps its
// defaults.
TEST(ProjectSettings, UnusableOptionsAreLoggedOnceAndChangeNothing) {
    struct Row {
        const char* name;
        Args args;
        const char* logged;
    };
    // The text is a fragment of the expected line, not the whole. 1e39 is a valid double but lies
    // above the largest float, about 3.4e38, so it would become infinity if it were simply
    // converted. 100.5 is finite and is refused for passing the limit of 100.
    const Row rows[] = {
        {"resolution without width", {"-resolution", "x720"}, "-resolution \"x720\""},
        {"resolution without value", {"-resolution"}, "option -resolution has no value"},
        {"unknown option", {"-fullscreen"}, "unknown option -fullscreen"},
        {"bad scale", {"-scale", "-2"}, "-scale \"-2\""},
        {"scale beyond a float", {"-scale", "1e39"}, "-scale \"1e39\""},
        {"infinite scale", {"-scale", "inf"}, "-scale \"inf\""},
        {"scale above the limit", {"-scale", "100.5"}, "at most 100"},
        {"bad position", {"-position", "12"}, "-position \"12\""},
        {"unknown debugger", {"-debugger", "ldt"}, "-debugger \"ldt\""},
        {"unfinished port option", {"-port"}, "TODO:"},
    };
    for (const Row& row : rows) {
        // Has to exist before the parse, as it collects what is logged during its lifetime.
        LogCapture log;
        ProjectSettings s = parsed(row.args);
        EXPECT_EQ(changes(s), "") << row.name;
        // Exactly one line: a fault reported twice fails as well. ASSERT also keeps the index
        // below from reading an empty list.
        ASSERT_EQ(log.lines.size(), 1u) << row.name;
        EXPECT_NE(log.lines[0].find(row.logged), std::string::npos) << row.name << ": " << log.lines[0];
    }
    // A preliminary parse stays quiet.
    LogCapture log;
    ProjectSettings s;
    // The last argument, false, turns the reports off. The line holds an unknown option, a bad
    // value and a language file, each of which would log something in a normal parse.
    s.parseArguments({"prog", "-fullscreen", "-resolution", "x1", "-language-data-path", "zh.json"}, false);
    EXPECT_TRUE(log.lines.empty());
}

// The README's option table and the host agree: every option it lists is one the host
// takes, and the menu bar it describes is there by default, so "-app-menu" changes nothing.
TEST(ProjectSettings, TheReadmeOptionTableIsTheHosts) {
    // The path comes from a macro set by the build, so the test reads the README in the source
    // tree.
    std::ifstream readme(std::string(HOST_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.good());
    std::string line, appMenuRow;
    bool inTable = false;
    int options = 0;
    while (std::getline(readme, line)) {
        if (line == "### Command-line options") inTable = true;
        if (!inTable) continue;
        // The next heading of the same level ends the table; the table's own heading must not.
        if (line.rfind("### ", 0) == 0 && line != "### Command-line options") break;
        if (line.rfind("| `-", 0) != 0) continue;
        // Keeps the first cell. The row's opening bar has no space before it, so the first " | "
        // found is the one that closes the cell.
        const std::string cell = line.substr(0, line.find(" | "));
        if (cell.find("`-app-menu`") != std::string::npos) appMenuRow = line;
        // Each `-option VALUE` of the first cell, parsed with a value after it.
        for (size_t at = cell.find("`-"); at != std::string::npos; at = cell.find("`-", at + 1)) {
            // Cuts from the dash to the next space or backtick. In "| `-scale N`" the backtick is
            // at 2 and the space at 9, so 9 - 2 - 1 = 6 characters are taken from 3 on: "-scale".
            const std::string option = cell.substr(at + 1, cell.find_first_of(" `", at + 1) - at - 1);
            LogCapture log;
            // The value fits "-resolution" and may be wrong for other options. That does not
            // matter, since the check below looks for "unknown option" and lets other complaints
            // pass.
            parsed({option, "1x1"});
            EXPECT_FALSE(log.anyContains("unknown option")) << option;
            ++options;
        }
    }
    // Guards the loop itself: if the heading or the table's layout changed, no option would be
    // found and the checks above would pass without testing anything.
    EXPECT_GT(options, 20);
    EXPECT_TRUE(ProjectSettings().isAppMenu());
    EXPECT_EQ(changes(parsed({"-app-menu"})), "");
    EXPECT_NE(appMenuRow.find("shown by default"), std::string::npos) << appMenuRow;
}

TEST(ProjectSettings, PathForms) {
    ProjectSettings s;
    // Given without a closing slash; the record adds it, and the rows below depend on it.
    s.setProjectDirectory("/p");
    // Both results are computed from the same path, not one from the other.
    struct Row {
        const char* path;
        const char* relative;
        const char* resolved;
    };
    // toProjectRelativePath takes a relative path as lying in the project, while resolvePath
    // leaves it as it is and replaces just the $(PROJDIR) mark. The mark gives one slash whether
    // or not one follows it, so "$(PROJDIR)/res" and "$(PROJDIR)res" both become "/p/res". "/p"
    // itself is not below "/p/" and keeps its form. An empty path stays empty in the stored form
    // but resolves to the project folder.
    const Row rows[] = {
        {"/p/src/main.lua", "$(PROJDIR)/src/main.lua", "/p/src/main.lua"},
        {"src/main.lua", "$(PROJDIR)/src/main.lua", "src/main.lua"},
        {"$(PROJDIR)/res", "$(PROJDIR)/res", "/p/res"},
        {"$(PROJDIR)res", "$(PROJDIR)res", "/p/res"},
        {"/other/x", "/other/x", "/other/x"},
        {"/p", "/p", "/p"},
        {"", "", "/p/"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(s.toProjectRelativePath(row.path), row.relative) << row.path;
        EXPECT_EQ(s.resolvePath(row.path), row.resolved) << row.path;
    }

    // Without a project folder there is nothing to be relative to, so the path comes back
    // unchanged.
    ProjectSettings outside;
    EXPECT_EQ(outside.toProjectRelativePath("/p/x"), "/p/x");
}

TEST(ProjectSettings, SearchPathText) {
    ProjectSettings s;
    s.setProjectDirectory("/p");
    s.addSearchPathText("/p/res");
    // An empty entry is skipped, so the text does not gain an empty piece between two semicolons.
    s.addSearchPathText("");
    s.addSearchPathText("lib\\ext");
    s.addSearchPathText("/usr/share/game");
    // Entries are stored in project form with forward slashes: "lib\ext" is relative and so
    // becomes "$(PROJDIR)/lib/ext", while a folder outside the project stays absolute.
    EXPECT_EQ(s.searchPathText(), "$(PROJDIR)/res;$(PROJDIR)/lib/ext;/usr/share/game");
    EXPECT_EQ(joined(s.splitSearchPathText()), "$(PROJDIR)/res|$(PROJDIR)/lib/ext|/usr/share/game");
    // The expanded form ends each entry with a semicolon, the last one too, unlike the stored
    // text.
    EXPECT_EQ(s.expandedSearchPath(), "/p/res;/p/lib/ext;/usr/share/game;");

    ProjectSettings empty;
    // Even an empty list gives the closing semicolon, so callers cannot test this text for
    // emptiness.
    EXPECT_EQ(empty.expandedSearchPath(), ";");
    // Setting the text whole stores it as given, without the clean-up that addSearchPathText does.
    // Splitting then drops the empty pieces but keeps the backslash, and expanding does the
    // reverse: it keeps the empty pieces and turns the backslash.
    empty.setSearchPathText(";;a\\b;");
    EXPECT_EQ(joined(empty.splitSearchPathText()), "a\\b");
    EXPECT_EQ(empty.expandedSearchPath(), ";;a/b;");
}

TEST(ProjectSettings, FrameOrientation) {
    struct Row {
        float w, h;
        // A pointer to a member function, so that each row can name the method it applies to its
        // frame size.
        void (ProjectSettings::*change)();
        const char* expected;
    };
    // makeLandscape and makePortrait swap the sides just when the orientation is wrong, so calling
    // them twice does no harm; swapFrameOrientation swaps them regardless. A square frame stays as
    // it is.
    const Row rows[] = {
        {960, 640, &ProjectSettings::makeLandscape, "960x640"}, {640, 960, &ProjectSettings::makeLandscape, "960x640"},
        {960, 640, &ProjectSettings::makePortrait, "640x960"},  {640, 960, &ProjectSettings::makePortrait, "640x960"},
        {500, 500, &ProjectSettings::makeLandscape, "500x500"}, {960, 640, &ProjectSettings::swapFrameOrientation, "640x960"},
    };
    for (const Row& row : rows) {
        ProjectSettings s;
        s.setFrameSize({row.w, row.h});
        (s.*row.change)();
        EXPECT_EQ(fields(s)["frameSize"], row.expected);
    }
    ProjectSettings s;
    // A zero side and a negative scale are refused by the setters too, not just by the parser, so
    // the record still has 960x640 and scale 1.
    s.setFrameSize({0, 100});
    s.setFrameScale(-1);
    EXPECT_EQ(changes(s), "");
    EXPECT_TRUE(s.isLandscapeFrame());
    s.makePortrait();
    EXPECT_TRUE(s.isPortraitFrame());
}

TEST(ProjectSettings, Helpers) {
    EXPECT_EQ(quotePath(""), "\"\"");
    EXPECT_EQ(quotePath("/p/"), "\"/p/\"");
    // A closing backslash would escape the quote after it on a command line, so it is doubled. The
    // path has 8 characters; one more backslash and two quotes make 11.
    EXPECT_EQ(quotePath("C:\\proj\\"), "\"C:\\proj\\\\\"");
    EXPECT_EQ(quotePath("C:\\proj\\").size(), 11u);

    struct Split {
        const char* text;
        const char* expected;
        // Needed beside the joined text, because no pieces and one empty piece both join to an
        // empty string.
        size_t count;
    };
    // A separator at the end closes the piece before it and opens no new one: "a;" gives one piece
    // and ";" gives one empty piece. Empty pieces in the middle are kept, and an empty text gives
    // none.
    const Split splits[] = {{"a;b", "a|b", 2}, {"a;;b", "a||b", 3}, {"a;", "a", 1}, {"", "", 0}, {";", "", 1}};
    for (const Split& row : splits) {
        auto pieces = splitOnChar(row.text, ';');
        EXPECT_EQ(joined(pieces), row.expected) << row.text;
        EXPECT_EQ(pieces.size(), row.count) << row.text;
    }

    std::string path = "a\\b/c";
    // Changes the string in place. Both kinds of slash are replaced, and the replacement may be
    // longer than one character, as the second call shows.
    replacePathSeparators(path);
    EXPECT_EQ(path, "a/b/c");
    replacePathSeparators(path, "::");
    EXPECT_EQ(path, "a::b::c");

    EXPECT_TRUE(isAbsolutePath("/x"));
    EXPECT_FALSE(isAbsolutePath("x/y"));
    // A drive letter does not make a path absolute here; a leading slash does.
    EXPECT_FALSE(isAbsolutePath("C:/x"));
    EXPECT_FALSE(isAbsolutePath(""));
}

TEST(ProjectSettings, BuildsArgumentLines) {
    struct Row {
        const char* name;
        Args args;
        // Each bit selects a group of options, and a bit without a group adds nothing to the line.
        unsigned mask;
        const char* expected;
    };
    // Values that cannot or need not be written are left out. A scale is written for 0.5 and 0.75
    // but not for 1 or 2, with at most two decimals, so 0.3333333 becomes 0.33. A position with a
    // zero coordinate is omitted, while negative ones are written. A width of 99999999999 does not
    // fit an int and is written as 2147483647. Account, password and the other game values do not
    // appear even with the full mask.
    const Row rows[] = {
        {"defaults", {}, ProjectSettings::kArgumentsAll,
         "-resolution 960x640 -write-debug-log debug.log -console enable"},
        {"project",
         {"-workdir", "/p", "-entry", "src/main.lua"},
         ProjectSettings::kArgumentsAll,
         "-workdir \"/p/\" -entry \"/p/src/main.lua\" -writable-path \"/p/\" -resolution 960x640 "
         "-write-debug-log /p/debug.log -console enable"},
        {"scale", {"-scale", "0.5"}, 0x20, "-scale 0.5"},
        {"scale three quarters", {"-scale", "0.75"}, 0x20, "-scale 0.75"},
        {"scale one third", {"-scale", "0.3333333"}, 0x20, "-scale 0.33"},
        {"scale one", {"-scale", "1"}, 0x20, ""},
        {"scale two", {"-scale", "2"}, 0x20, ""},
        {"position", {"-position", "100,300"}, 0x200, "-position 100,300"},
        {"position with zero", {"-position", "0,300"}, 0x200, ""},
        {"negative position", {"-position", "-5,-7"}, 0x200, "-position -5,-7"},
        {"huge resolution saturates", {"-resolution", "99999999999x5"}, 0x10, "-resolution 2147483647x5"},
        {"debuggers", {"-debugger", "studio"}, 0x400, "-debugger studio"},
        {"console off", {"-console", "off"}, 0x40, "-console disable"},
        {"listen", {"-listen", "0.0.0.0"}, 0x800, "-listen 0.0.0.0"},
        {"search paths", {"-search-path", "a;/b", "-first-search-path", "c"}, 0x3000,
         "-search-path \"a\";\"/b\"; -first-search-path \"c\";"},
        {"mask selects groups", {"-workdir", "/p"}, 0x10 | 0x1, "-workdir \"/p/\" -resolution 960x640"},
        {"unused bits", {}, 0x4 | 0x80, ""},
        {"game values never written",
         {"-account", "a", "-password", "pw", "-subRoom", "{}", "-isIgnoreNetConfig", "true", "-retina-display"},
         ProjectSettings::kArgumentsAll, "-resolution 960x640 -write-debug-log debug.log -console enable"},
    };
    for (const Row& row : rows) EXPECT_EQ(parsed(row.args).buildArgumentLine(row.mask), row.expected) << row.name;
}

TEST(ProjectSettings, UnquotedArgumentsRoundTrip) {
    // Uses just settings that an argument line can carry. Adding "-account" here, for example,
    // would make the comparison fail, because that value is not written. The project folder
    // contains a space to show that the list needs no quoting.
    ProjectSettings original = parsed({"-workdir", "/home/dev/my proj", "-entry", "src/main.lua", "-writable-path",
                                       "/tmp/save", "-resolution", "1136x640", "-scale", "0.5", "-console", "disable",
                                       "-position", "40,60", "-debugger", "studio", "-listen", "127.0.0.1",
                                       "-search-path", "a;b", "-first-search-path", "/f"});
    Args args{"prog"};
    // With false the values come without quotes. Each is a list element of its own, and the parser
    // would take quotes as part of the value.
    for (auto& arg : original.buildArguments(ProjectSettings::kArgumentsAll, false)) args.push_back(arg);
    ProjectSettings copy;
    copy.parseArguments(args);
    EXPECT_EQ(changes(copy), changes(original));
}

TEST(ProjectSettings, SecretsStayOutOfLogsAndPrintedLines) {
    // The unknown option and the missing value at the end are there to make the parser log
    // something, which must then not contain the password.
    Args args{"prog", "-password", "hunter2", "-account", "acc", "-fullscreen", "-resolution"};
    EXPECT_EQ(describeArguments(args), "prog -password ****** -account acc -fullscreen -resolution");
    // With nothing after "-password" there is nothing to mask, and no asterisks are added.
    EXPECT_EQ(describeArguments({"prog", "-password"}), "prog -password");

    LogCapture log;
    ProjectSettings s;
    s.parseArguments(args);
    s.logSummary();
    // The record keeps the real password for the game; just the text made from it leaves the
    // password out.
    EXPECT_EQ(s.password(), "hunter2");
    EXPECT_EQ(s.buildArgumentLine().find("hunter2"), std::string::npos);
    EXPECT_FALSE(log.anyContains("hunter2"));
}

TEST(ProjectSettings, LanguageDataGoesToTheInstalledHandler) {
    std::vector<std::string> calls;
    setLanguageDataHandler([&calls](const std::string& path, bool isJson) {
        calls.push_back(path + (isJson ? ":json" : ":bin"));
    });
    // The ending decides the format, and it must be exactly ".json": "json" has no dot and
    // "a.JSON" differs in case, so both count as binary, while a bare ".json" counts as JSON.
    for (const char* path : {"lang/zh.json", "lang/zh.bin", ".json", "json", "a.JSON"})
        parsed({"-language-data-path", path});
    // The handler refers to the local list calls, so it must be removed before the test returns.
    setLanguageDataHandler(nullptr);
    EXPECT_EQ(joined(calls), "lang/zh.json:json|lang/zh.bin:bin|.json:json|json:bin|a.JSON:bin");
}

// A temporary project folder, and the process-wide readers reset around each case.
class ProjectFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The reader is shared by the process and may still hold the config file of an earlier
        // test.
        ConfigJsonReader::purge();
        // Relative file names are looked up in this test's folder; the slash is added because a
        // root path is a prefix to file names.
        cc::FileUtils::getInstance()->setDefaultResourceRootPath(root + "/");
        LaunchSettings::reset();
    }
    void TearDown() override {
        ConfigJsonReader::purge();
        LaunchSettings::reset();
    }
    void write(const std::string& relative, const std::string& text) { dir.write(relative, text); }

    // Must stay above root: members are initialised in the order they are declared, and root
    // copies this folder's path.
    testsupport::TempDir dir;
    const std::string root = dir.path();
};

TEST_F(ProjectFolder, ConfigFileThenCommandLine) {
    // Each value differs from its default, so a key that is not read shows up as a missing line in
    // the first row.
    write("proj/config.json", R"({"init_cfg":{"width":640,"height":960,"isLandscape":false,"entry":"src/main.lua",
        "consolePort":7000,"uploadPort":7001,"isShowConsole":false,"isWriteDebugLogToFile":false}})");
    const std::string proj = root + "/proj";

    struct Row {
        const char* name;
        Args extra;
        std::string expected;
    };
    // In the second row the command line replaces the size and the entry. "-console enable" brings
    // the console back to its default, so showConsole is absent from the list. The ports and the
    // debug log switch have no option here and keep the file's values.
    const Row rows[] = {
        {"file only", {},
         "consolePort=7000\ndebugLogFilePath=" + proj + "/debug.log\nframeSize=640x960\nprojectDirectory=" + proj +
             "/\nresolvedScriptPath=" + proj + "/src/main.lua\nresolvedWritablePath=" + proj +
             "/\nscriptFile=$(PROJDIR)/src/main.lua\nshowConsole=false\nuploadPort=7001\n"
             "writablePath=$(PROJDIR)/\nwriteDebugLog=false\n"},
        {"command line wins", {"-resolution", "1280x720", "-entry", "boot.lua", "-console", "enable"},
         "consolePort=7000\ndebugLogFilePath=" + proj + "/debug.log\nframeSize=1280x720\nprojectDirectory=" + proj +
             "/\nresolvedScriptPath=" + proj + "/boot.lua\nresolvedWritablePath=" + proj +
             "/\nscriptFile=$(PROJDIR)/boot.lua\nuploadPort=7001\n"
             "writablePath=$(PROJDIR)/\nwriteDebugLog=false\n"},
    };
    for (const Row& row : rows) {
        // Each row starts with an empty reader, so its result cannot come from the config file
        // read for the row before.
        ConfigJsonReader::purge();
        Args args{"prog", "-workdir", proj};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        ProjectSettings s;
        // The order matters: the config file is loaded first and the options are applied over it.
        // The other way round, the file would overwrite what the user typed.
        loadProjectSettings(s, args);
        applyCommandLine(s, args);
        EXPECT_EQ(changes(s), row.expected) << row.name;
        EXPECT_EQ(ConfigJsonReader::getInstance()->configFilePath(), proj + "/config.json");
    }
}

TEST_F(ProjectFolder, StartUpHandsLanguageDataOverOnce) {
    write("game/config.json", "{}");
    const Args args{"prog", "-workdir", root + "/game", "-language-data-path", "zh.json"};
    {
        LogCapture log;
        ProjectSettings s;
        loadProjectSettings(s, args);
        applyCommandLine(s, args);
        int reports = 0;
        // Without an installed handler, the language file shows up in the log. Both start-up steps
        // see the same arguments, yet the sum must be 1.
        for (const std::string& line : log.lines) reports += line.find("language data zh.json") != std::string::npos;
        EXPECT_EQ(reports, 1);
    }
    int calls = 0;
    // The same check with a handler installed, which counts the calls directly instead of the log
    // lines.
    setLanguageDataHandler([&calls](const std::string&, bool) { ++calls; });
    ProjectSettings s;
    loadProjectSettings(s, args);
    applyCommandLine(s, args);
    setLanguageDataHandler(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(ProjectFolder, LanguageDataReachesTheStudioManagers) {
    using namespace cc::studio;
    write("zh.json", R"({"Exit": "\u9000\u51fa", "count": 3, "Open": "Open file"})");
    // Valid JSON nested 100000 arrays deep, which could exhaust the stack of a parser that
    // recurses for each level. It has to be refused with a log line instead.
    write("nested.json", std::string(100000, '[') + std::string(100000, ']'));
    write("zh.bin", "\x01\x02");
    // No handler is installed here, so the parser's own path to the studio managers is the one
    // tested.
    parsed({"-language-data-path", root + "/zh.json"});
    ASSERT_EQ(LocalizationHelper::getCurrentManager(), JsonLocalizationManager::getInstance());
    EXPECT_FALSE(LocalizationHelper::isBinaryManager());
    LocalizationManager* json = LocalizationHelper::getCurrentManager();
    EXPECT_EQ(json->lookup("Exit"), "\xe9\x80\x80\xe5\x87\xba");
    EXPECT_EQ(json->lookup("Open"), "Open file");
    EXPECT_EQ(json->lookup("count"), "count"); // not a text
    // A key without a text comes back as itself, so the interface shows the untranslated word.
    EXPECT_EQ(json->lookup("Missing"), "Missing");
    {
        LogCapture log;
        parsed({"-language-data-path", root + "/nested.json"});
        EXPECT_TRUE(log.anyContains("is not a JSON object of texts"));
        EXPECT_EQ(json->lookup("Exit"), "Exit"); // a failed load holds nothing
        // The binary manager becomes the current one although its data cannot be read, and its
        // lookups return the key.
        parsed({"-language-data-path", root + "/zh.bin"});
        EXPECT_TRUE(log.anyContains("binary language data format is not known"));
    }
    EXPECT_EQ(LocalizationHelper::getCurrentManager(), BinLocalizationManager::getInstance());
    EXPECT_TRUE(LocalizationHelper::isBinaryManager());
    EXPECT_EQ(LocalizationHelper::getCurrentManager()->lookup("Exit"), "Exit");
    // The current manager is shared by the process; clearing it keeps later tests from seeing the
    // binary one.
    LocalizationHelper::setCurrentManager(nullptr, false);
}

// The folder given without "-workdir" is the project folder wherever it stands among
// the options, its config.json read as for "-workdir"; every other bare argument is
// named in one log line and changes nothing.
TEST_F(ProjectFolder, AFolderArgumentIsTheProjectFolderWhereverItStands) {
    // The port differs from the default 6010, so 7100 in a row proves that this file was read.
    write("game/config.json", R"({"init_cfg":{"name":"lone","consolePort":7100}})");
    const std::string game = root + "/game";
    struct Row {
        const char* name;
        Args args;
        std::string project;
        int debugger;
        int consolePort;
        std::vector<std::string> logged;
    };
    // A folder given as a bare argument also sets debugger kind 2, the one "-debugger codeide"
    // gives, while "-workdir" leaves it at 0. The first bare folder is taken, and "-workdir" goes
    // before any. The row with the relative folder keeps port 6010. A stray argument is quoted in
    // the log, but the one after an unknown option is not, since it may be a secret whose option
    // was mistyped.
    const Row rows[] = {
        {"absolute folder alone", {"prog", game}, game + "/", 2, 7100, {}},
        {"relative folder alone", {"prog", "game"}, "game/", 2, 6010, {}},
        {"folder before an option", {"prog", game, "-headless"}, game + "/", 2, 7100, {}},
        {"folder after an option", {"prog", "-headless", game}, game + "/", 2, 7100, {}},
        {"folder between options", {"prog", "-console", "enable", game, "-portrait"}, game + "/", 2, 7100, {}},
        {"workdir given", {"prog", "-workdir", game}, game + "/", 0, 7100, {}},
        {"workdir and a folder", {"prog", "-workdir", game, "other"}, game + "/", 0, 7100,
         {"ProjectSettings: argument \"other\" is not used; ignored"}},
        {"two folders", {"prog", game, "-headless", "/elsewhere"}, game + "/", 2, 7100,
         {"ProjectSettings: argument \"/elsewhere\" is not used; ignored"}},
        {"option alone", {"prog", "-portrait"}, "", 0, 6010, {}},
        {"a port before the folder", {"prog", "-port", "8080", game}, game + "/", 2, 7100,
         {"ProjectSettings: \"8080\" after -port is not used; ignored"}},
        {"an option after -port", {"prog", "-port", "-workdir", game}, game + "/", 0, 7100, {}},
        {"a mistyped option's value", {"prog", "-workdir", game, "-pasword", "s3cret"}, game + "/", 0, 7100,
         {"ProjectSettings: the argument after \"-pasword\" is not used; ignored"}},
    };
    for (const Row& row : rows) {
        ConfigJsonReader::purge();
        ProjectSettings s;
        // Covers both start-up steps, so an argument reported by each of them would appear twice
        // and fail.
        LogCapture log;
        loadProjectSettings(s, row.args);
        applyCommandLine(s, row.args);
        EXPECT_EQ(s.projectDirectory(), row.project) << row.name;
        EXPECT_EQ(s.debuggerKind(), row.debugger) << row.name;
        EXPECT_EQ(s.consolePort(), row.consolePort) << row.name;
        std::vector<std::string> unused;
        // Keeps just the reports about unused arguments, because other lines, such as the one for
        // "-port", are logged as well.
        for (const std::string& line : log.lines)
            if (line.find("is not used") != std::string::npos) unused.push_back(line);
        EXPECT_EQ(unused, row.logged) << row.name;
        // Looks through all lines, not just the filtered ones, for the value typed after the
        // mistyped option.
        for (const std::string& line : log.lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

TEST_F(ProjectFolder, GameOptionsReachTheLaunchSettingsAndLua) {
    Args args{"prog", "-account", "acc", "-password", "pw", "-socketAccountAddrPool", "h1:1;h2:2",
              "-httpNetConfigAddress", "http://cfg/net", "-subRoom", R"({"room":[1,2],"n":"x"})",
              "-isIgnoreUserDefault", "true", "-isIgnoreNetConfig", "true"};
    ProjectSettings s;
    applyCommandLine(s, args);
    // Copies the values into the store shared by the process, which the Lua functions below read;
    // the record itself is not passed to Lua.
    storeLaunchSettings(s);

    lua_State* L = luaL_newstate();
    register_launch_settings_globals(L);
    // The seven results stay on the stack in the order returned, so index 1 is the account and
    // index 7 is isIgnoreNetConfig.
    ASSERT_EQ(luaL_dostring(L, "return getAccount(), getPassword(), getAccountSocketAddrPool(), "
                               "getHttpNetConfigAddress(), getSubRoomJsonStrLua(), isIgnoreUserDefault(), "
                               "isIgnoreNetConfig()"),
              0);
    EXPECT_STREQ(lua_tostring(L, 1), "acc");
    EXPECT_STREQ(lua_tostring(L, 2), "pw");
    EXPECT_STREQ(lua_tostring(L, 3), "h1:1;h2:2");
    EXPECT_STREQ(lua_tostring(L, 4), "http://cfg/net");
    // The room's JSON reaches Lua as the text that was typed, not as a table.
    EXPECT_STREQ(lua_tostring(L, 5), R"({"room":[1,2],"n":"x"})");
    // lua_toboolean alone is true for any value but nil and false, so the type is checked first.
    EXPECT_TRUE(lua_isboolean(L, 6) && lua_toboolean(L, 6));
    EXPECT_TRUE(lua_isboolean(L, 7) && lua_toboolean(L, 7));
    lua_close(L);

    // Without the options the store goes back to its initial values.
    ProjectSettings plain;
    // Storing a default record overwrites the earlier values; nothing is merged with what was
    // there.
    storeLaunchSettings(plain);
    EXPECT_EQ(LaunchSettings::getAccount(), "");
    EXPECT_EQ(LaunchSettings::getPassword(), "");
    EXPECT_FALSE(LaunchSettings::isIgnoreNetConfig());
}

TEST_F(ProjectFolder, Validate) {
    // Writing the script also creates the project folder, which serves as the writable folder when
    // none is given. There is no config.json, so the valid row shows that validate does not need
    // one.
    write("proj/src/main.lua", "return 0\n");
    struct Row {
        const char* name;
        Args args;
        bool valid;
    };
    const std::string proj = root + "/proj";
    // The script and the writable folder are each made missing while the rest is in place. In the
    // last row the project folder itself is missing, and with it the paths derived from it.
    const Row rows[] = {
        {"complete", {"prog", "-workdir", proj, "-entry", "src/main.lua"}, true},
        {"missing script", {"prog", "-workdir", proj, "-entry", "src/none.lua"}, false},
        {"missing writable folder", {"prog", "-workdir", proj, "-entry", "src/main.lua", "-writable-path", "/nonexistent/w"}, false},
        {"missing project", {"prog", "-workdir", root + "/none", "-entry", "src/main.lua"}, false},
    };
    for (const Row& row : rows) {
        ProjectSettings s;
        // Only the arguments are parsed, as validate depends on the record and the disk.
        s.parseArguments(row.args);
        EXPECT_EQ(s.validate(), row.valid) << row.name;
    }
}

TEST_F(ProjectFolder, SummaryLines) {
    write("proj/config.json", "{}");
    const std::string proj = root + "/proj";
    ProjectSettings s;
    s.parseArguments({"prog", "-workdir", proj, "-entry", "src/main.lua", "-scale", "0.5", "-listen", "127.0.0.1",
                      "-search-path", "a;b", "-debugger", "codeide"});
    // Parsing the arguments does not read the config file, so the reader is given it here; the
    // summary takes its "Config file path" line from the reader.
    ConfigJsonReader::getInstance()->readFile(proj + "/config.json");
    // Starts after the set-up, so the comparison holds the summary's lines and nothing logged
    // before it.
    LogCapture log;
    s.logSummary();
    // The whole list is compared, so the order and the indentation count too. The writable path
    // and the script appear in their stored $(PROJDIR) form, while the project folder and the log
    // file are shown in full. The scale has two decimals here, unlike in an argument line.
    const std::vector<std::string> expected = {
        "Project Config:",
        "    project dir: " + proj + "/",
        "    writable path: $(PROJDIR)/",
        "    script file: $(PROJDIR)/src/main.lua",
        "    frame size: 960 x 640",
        "    frame scale: 0.50",
        "    show console: YES",
        "    write debug log: " + proj + "/debug.log (" + proj + "/debug.log)",
        "    listen: 127.0.0.1",
        "    Config file path: " + proj + "/config.json",
        "    debugger: Code IDE",
        "    add searching path:",
        "        a",
        "        b",
        "", // the closing blank lines, trimmed by the log
    };
    EXPECT_EQ(log.lines, expected);

    LogCapture quiet;
    ProjectSettings plain;
    // Switched off because the default is on, to reach the "NO" form of the line.
    plain.setWriteDebugLog(false);
    plain.logSummary();
    // A setting without a value is shown as a dash, so the line does not look cut off.
    EXPECT_TRUE(quiet.anyContains("    writable path: -"));
    EXPECT_TRUE(quiet.anyContains("    write debug log: NO ()"));
    EXPECT_TRUE(quiet.anyContains("    debugger: none"));
}

} // namespace
