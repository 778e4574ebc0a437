// The development menus, one simulator run per row: check marks for screen sizes,
// orientation and zoom, the commands (sizes, orientation, exit, about), the title
// table with its fallback to English, and a dropped project folder.
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "host/ConfigJsonReader.h"
#include "host/DevMenus.h"
#include "host/DeviceIdentity.h"
#include "host/SimulatorWin.h"
#include "runtime/PlayerWin.h"
#include "tests/support/SimulatorRun.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>

namespace {

// Each table row starts the simulator on a project folder of its own, acts on it from a callback
// and compares what the run left behind. Clicks and drops enter as a cc::WindowEvent through
// windowProcedure. The callback copies check marks, titles, the ending flag and the project folder
// into locals while the simulator is up, and the expectations compare them once runSimulator has
// returned. The language table and the config reader are purged before a run, so that nothing read
// from an earlier folder is used for the next one.
enum class Action { None, Click, Drop };

struct Row {
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::string target;   // an item id to click, or a folder (below the project) to drop
    std::string checked;  // the checked size, orientation and zoom items after the action, in menu order
    std::string spawned;  // the new instance's arguments hold this; "" when none may start
    bool ending;          // the director was asked to end
    std::map<std::string, std::string> titles;
    std::string logged;   // a line the run logs
    std::string project;  // the settings' project folder afterwards, below the old one ("" = unchanged)
};

// static_cast checks nothing, so call this only where the protocol instance really is a PlayerWin,
// as the callbacks inside a simulator run do.
player::PlayerMenuServiceWin* menuService() {
    return static_cast<player::PlayerWin*>(player::PlayerProtocol::getInstance())->menuServiceWin();
}

// The order here fixes the order of ids in Row::checked: sizes 0 to 14, then the two orientations,
// then zoom from 100 down to 25. The caller uses the result of getItem without a null check, so
// all 21 ids must exist in the menu.
std::vector<std::string> checkableIds() {
    std::vector<std::string> ids;
    for (int i = 0; i < 15; ++i) ids.push_back("VIEWSIZE_ITEM_MENU_" + std::to_string(i));
    for (const char* id : {"DIRECTION_PORTRAIT_MENU", "DIRECTION_LANDSCAPE_MENU", "VIEW_SCALE_MENU_100",
                           "VIEW_SCALE_MENU_75", "VIEW_SCALE_MENU_50", "VIEW_SCALE_MENU_25"})
        ids.push_back(id);
    return ids;
}

TEST(DevMenus, CommandsAndCheckMarks) {
    const std::string lang = DeviceIdentity::getInstance()->uiLanguage();
    // Keyed by the language the identity reports, so the translated row works whatever the machine
    // speaks. Exit has no entry and must come back in English. "Zoom Out" is stored without its
    // percentage, yet the expected title is "Reduire (25%)", so the number is no part of the
    // lookup key.
    const std::string translated = "{\"" + lang + "\": {\"File\": \"Fichier\", \"View\": \"Vue\", \"Zoom Out\": \"Reduire\"}}";
    // A size matches either way round: 640x960 and 960x640 both check item 1, while 1000x700
    // checks no size at all. After a click the old marks are still expected, because the change
    // happens in a new instance: item 12 on a 960x640 frame starts one with -resolution 1280x720,
    // asks this one to end, and leaves item 1 checked here.
    const Row rows[] = {
        {"portrait frame", {"-resolution", "640x960"}, Action::None, "",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_PORTRAIT_MENU VIEW_SCALE_MENU_100", "", false, {}, "", ""},
        {"orientation does not matter for the size", {"-resolution", "960x640"}, Action::None, "",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false, {}, "", ""},
        {"ipad", {"-resolution", "1024x768", "-scale", "0.25"}, Action::None, "",
         "VIEWSIZE_ITEM_MENU_6 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_25", "", false, {}, "", ""},
        {"no size row, odd scale", {"-resolution", "1000x700", "-scale", "0.6"}, Action::None, "",
         "DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false, {}, "", ""},
        {"a size keeps the orientation", {"-resolution", "960x640"}, Action::Click, "VIEWSIZE_ITEM_MENU_12",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "-resolution 1280x720", true, {}, "", ""},
        {"portrait restarts turned", {"-resolution", "960x640"}, Action::Click, "DIRECTION_PORTRAIT_MENU",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "-resolution 640x960", true, {}, "", ""},
        {"a checked item does nothing", {"-resolution", "960x640"}, Action::Click, "DIRECTION_LANDSCAPE_MENU",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false, {}, "", ""},
        {"exit", {}, Action::Click, "EXIT_MENU", "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100",
         "", true, {}, "", ""},
        {"no lang file: English titles", {}, Action::None, "",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false,
         {{"FILE_MENU", "File"}, {"EXIT_MENU", "Exit"}, {"VIEW_SCALE_MENU_50", "Zoom Out (50%)"},
          {"VIEWSIZE_ITEM_MENU_5", "iPhone X (1125x2436) 33%"}},
         "", ""},
        {"lang file: translations, English where one is missing", {}, Action::None, "",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false,
         {{"FILE_MENU", "Fichier"}, {"VIEW_MENU", "Vue"}, {"EXIT_MENU", "Exit"}, {"VIEW_SCALE_MENU_25", "Reduire (25%)"}},
         "", ""},
        {"a dropped project folder is taken", {}, Action::Drop, "other",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false, {}, "", "other/"},
        {"a dropped folder without config.json is not", {}, Action::Drop, "plain",
         "VIEWSIZE_ITEM_MENU_1 DIRECTION_LANDSCAPE_MENU VIEW_SCALE_MENU_100", "", false, {}, "", ""},
    };
    for (const Row& row : rows) {
        testsupport::TempDir dir; // the project, with the folders to drop inside it
        // Rows without a -resolution argument expect size item 1 and landscape, in agreement with
        // the 960x640 given here.
        dir.write("config.json", R"({"init_cfg": {"width": 960, "height": 640}})");
        dir.write("src/main.lua", "");
        // rfind from position 0 is a prefix test. It matches "lang file: ..." but not "no lang
        // file: ...", so a single row gets a table, and renaming that row would take its file
        // away.
        if (std::string(row.name).rfind("lang file", 0) == 0) dir.write("lang", translated);
        dir.write("other/config.json", R"({"init_cfg": {"entry": "boot.lua"}})");
        dir.write("plain/readme.txt", "no config here");
        LanguageTable::purge();
        ConfigJsonReader::purge();

        std::string checked, projectAfter;
        bool ending = false;
        std::map<std::string, std::string> titles;
        testsupport::SimulatorRun run = testsupport::runSimulator(dir, row.args, [&](SimulatorWin* sim, cc::GLView*) {
            player::PlayerMenuServiceWin* menu = menuService();
            const std::string before = sim->settings().projectDirectory();
            if (row.action == Action::Click) {
                auto* item = static_cast<player::PlayerMenuItemWin*>(menu->getItem(row.target));
                // A failed ASSERT leaves only this callback, not the test, so the checks after the
                // run still execute. It keeps a null item away from getCommandId below.
                ASSERT_NE(item, nullptr) << row.target;
                cc::WindowEvent e;
                e.kind = cc::WindowEvent::Kind::MenuCommand;
                // The event carries a number and not the item's name, so the number is asked from
                // the item first.
                e.commandId = item->getCommandId();
                sim->windowProcedure(e);
            } else if (row.action == Action::Drop) {
                cc::WindowEvent e;
                e.kind = cc::WindowEvent::Kind::DropFiles;
                e.paths = {dir / row.target};
                sim->windowProcedure(e);
            }
            for (const std::string& id : checkableIds())
                if (menu->getItem(id)->isItemChecked()) checked += (checked.empty() ? "" : " ") + id;
            // Only the titles a row names are fetched; the map comparison below therefore says
            // nothing about other items.
            for (const auto& title : row.titles) titles[title.first] = menu->getItem(title.first)->getItemTitle();
            ending = cc::Director::getInstance()->isEnding();
            // Stays empty when the folder is unchanged, which is what an empty Row::project is
            // compared with.
            if (sim->settings().projectDirectory() != before) projectAfter = sim->settings().projectDirectory();
        });
        EXPECT_EQ(run.status, 0) << row.name;
        EXPECT_EQ(checked, row.checked) << row.name;
        EXPECT_EQ(ending, row.ending) << row.name;
        if (row.spawned.empty()) {
            EXPECT_TRUE(run.spawned.empty()) << row.name;
        } else {
            ASSERT_EQ(run.spawned.size(), 1u) << row.name;
            // A substring is enough here, so the remaining arguments of the new instance are left
            // unchecked.
            EXPECT_NE(run.spawned[0].find(row.spawned), std::string::npos) << row.name << ": " << run.spawned[0];
        }
        EXPECT_EQ(titles, row.titles) << row.name;
        if (!row.logged.empty()) {
            EXPECT_TRUE(run.logged(row.logged)) << row.name;
        }
        // The folder is dropped as "other" but expected as "other/": the settings keep it with a
        // closing slash.
        EXPECT_EQ(projectAfter, row.project.empty() ? "" : dir / row.project) << row.name;
    }
    LanguageTable::purge();
    ConfigJsonReader::purge();
}

// Without a "lang" file the menus speak English, and the log says the table is missing
// whatever the user's language.
TEST(DevMenus, AMissingTitleTableIsToldInEveryLanguage) {
    const char* kept = std::getenv("LANGUAGE");
    // Copied because the setenv calls below may invalidate the text getenv points to. After that,
    // kept only tells whether the variable was set.
    const std::string before = kept ? kept : "";
    for (const char* language : {"en_GB", "fr_FR"}) {
        SCOPED_TRACE(language);
        setenv("LANGUAGE", language, 1);
        // Changing the variable does not reach the identity by itself; its language has to be
        // loaded again.
        DeviceIdentity::getInstance()->loadUiLanguage();
        testsupport::TempDir dir;
        dir.write("config.json", R"({"init_cfg": {"width": 960, "height": 640}})");
        dir.write("src/main.lua", "");
        LanguageTable::purge();
        ConfigJsonReader::purge();
        std::string title;
        testsupport::SimulatorRun run = testsupport::runSimulator(dir, {}, [&](SimulatorWin*, cc::GLView*) {
            title = menuService()->getItem("FILE_MENU")->getItemTitle();
        });
        EXPECT_EQ(title, "File");
        EXPECT_TRUE(run.logged("[WARNING]:not find lang"));
    }
    // The language the other tests run in.
    setenv("LANGUAGE", "en", 1);
    // Loaded while LANGUAGE is still "en", before the variable gets its old value back, so later
    // tests see English whatever the environment holds.
    DeviceIdentity::getInstance()->loadUiLanguage();
    if (kept)
        setenv("LANGUAGE", before.c_str(), 1);
    else
        unsetenv("LANGUAGE");
    LanguageTable::purge();
    ConfigJsonReader::purge();
}

} // namespace
