// Development menus: built-in screen sizes, zoom, orientation, and the listeners
// that act on menu commands and dropped project folders.
#include "host/DevMenus.h"
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "host/AppEvent.h"
#include "host/DeviceIdentity.h"
#include "host/JsonText.h"
#include "host/ProjectSettings.h"
#include "runtime/PlayerWin.h"
#include "runtime/RuntimeEngine.h"
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>

// ---- ScreenPresetTable ----

ScreenPresetTable* ScreenPresetTable::getInstance() {
    static ScreenPresetTable table;
    return &table;
}

// Each row holds the short side first, because indexOfSize compares against a sorted size; a row
// entered as landscape would never be found. A row's position is also its menu number:
// buildDevelopmentMenus writes it into the item id and onMenuItemClicked reads it back. The
// 375x812 row carries the device's full resolution only in its title, so a frame of 1125x2436
// matches no row.
ScreenPresetTable::ScreenPresetTable()
    : _rows{{"iPhone 3Gs (320x480)", 320, 480},     {"iPhone 4 (640x960)", 640, 960},
            {"iPhone 5 (640x1136)", 640, 1136},      {"iPhone 6 (750x1334)", 750, 1334},
            {"iPhone 6Plus (1242x2208)", 1242, 2208}, {"iPhone X (1125x2436) 33%", 375, 812},
            {"iPad (768x1024)", 768, 1024},          {"iPad Retina (1536x2048)", 1536, 2048},
            {"Android (480x800)", 480, 800},         {"Android (480x854)", 480, 854},
            {"Android (540x960)", 540, 960},         {"Android (600x1024)", 600, 1024},
            {"Android (720x1280)", 720, 1280},       {"Android (800x1280)", 800, 1280},
            {"Android (1080x1920)", 1080, 1920}} {}

// An index outside the table gives an untitled 0x0 preset instead of reading past the rows.
ScreenPreset ScreenPresetTable::presetAt(int index) const {
    if (index < 0 || index >= count()) return ScreenPreset("", 0, 0);
    return _rows[static_cast<size_t>(index)];
}

// Finds a preset whichever way the frame is turned: the sides are cut to whole numbers and sorted
// first. For 960x640, w becomes 640 and h 960, which is row 1. A size that is not in the table
// gives -1.
int ScreenPresetTable::indexOfSize(const cc::Size& size) const {
    int a = static_cast<int>(size.width), b = static_cast<int>(size.height);
    int w = std::min(a, b), h = std::max(a, b);
    for (int i = 0; i < count(); ++i)
        if (_rows[static_cast<size_t>(i)].width == w && _rows[static_cast<size_t>(i)].height == h) return i;
    return -1;
}

// ---- LanguageTable ----

static LanguageTable* s_languages = nullptr;

// The first call creates the table and reads the file. After purge() the next call does so again,
// with a fresh object whose _loaded no longer blocks the read.
LanguageTable* LanguageTable::getInstance() {
    if (!s_languages) {
        s_languages = new LanguageTable();
        s_languages->load();
    }
    return s_languages;
}

// Pointers obtained from getInstance() earlier are invalid after this. Calling it twice, or before
// the table exists, does nothing harmful, since deleting null is allowed.
void LanguageTable::purge() {
    delete s_languages;
    s_languages = nullptr;
}

void LanguageTable::load() {
    if (_loaded) return;
    _loaded = true; // a failed load is not repeated
    const char* name = "lang";
    cc::FileUtils* files = cc::FileUtils::getInstance();
    if (!files->isFileExist(name)) {
        // Said in every language: English titles need no table, but its absence may be a
        // packaging fault all the same.
        cc::log("[WARNING]:not find %s", name);
        return;
    }
    std::string text = files->getStringFromFile(files->fullPathForFilename(name), true);
    // An empty file ends here without a log line; only a missing file or a parse failure is
    // reported.
    if (text.empty()) return;
    JsonTextResult parsed = parseJsonText(text, _doc);
    if (parsed.tooDeep)
        cc::log("[WARNING]:read json file %s failed: nested deeper than %d levels", name, kMaxJsonNesting);
    else if (!parsed.ok)
        cc::log("[WARNING]:read json file %s failed because of %d", name, static_cast<int>(parsed.code));
}

// The document is read as an object of languages, each an object of English key to translated
// string. Whatever is missing or of the wrong type along the way returns the key itself, so a menu
// always has a title even when load() got nothing.
std::string LanguageTable::lookup(const std::string& language, const std::string& key) const {
    if (!_doc.IsObject()) return key;
    auto lang = _doc.FindMember(language.c_str());
    if (lang == _doc.MemberEnd() || !lang->value.IsObject()) return key;
    auto entry = lang->value.FindMember(key.c_str());
    if (entry == lang->value.MemberEnd() || !entry->value.IsString()) return key;
    return entry->value.GetString();
}

// ---- Menus ----

static std::string tr(const std::string& english) {
    // The language is asked for at each call, but the result is a plain string: a title already
    // given to a menu item does not follow a later change of language.
    return LanguageTable::getInstance()->lookup(DeviceIdentity::getInstance()->uiLanguage(), english);
}

// Picks the zoom item to check while the menu is being built. A scale of 0.5 gives 50; one without
// an item, such as 0.6, falls back to 100, so one entry is always chosen. checkZoomItemFor has no
// such fallback.
static int zoomPercent(float scale) {
    int percent = static_cast<int>(scale * 100);
    return (percent == 100 || percent == 75 || percent == 50 || percent == 25) ? percent : 100;
}

void checkZoomItemFor(float scale) {
    auto* player = player::PlayerProtocol::getInstance();
    if (!player) return;
    // Only a zoom of the menu's is checked: any other item stays clickable.
    const int percent = static_cast<int>(std::lround(scale * 100));
    // Every zoom item is set, not just the matching one, so the old check mark goes away. A scale
    // of 0.75 checks item 75, while 0.6 rounds to 60 and leaves all four unchecked. Items the menu
    // does not have are skipped.
    for (int each : {100, 75, 50, 25})
        if (player::PlayerMenuItem* item = player->menuService()->getItem("VIEW_SCALE_MENU_" + std::to_string(each)))
            item->setChecked(each == percent);
}

// Builds the menus from the current settings, then registers the two listeners that act on them.
// Both keep the addresses of settings and actions, so these must outlive the listeners, which are
// returned to the caller. Without a player nothing is added or registered and the list is empty.
std::vector<cc::EventListener*> buildDevelopmentMenus(ProjectSettings& settings, DevMenuActions& actions) {
    auto* player = player::PlayerProtocol::getInstance();
    if (!player) return {};
    player::PlayerMenuServiceProtocol* menu = player->menuService();

    menu->addItem("FILE_MENU", tr("File"));
    menu->addItem("EXIT_MENU", tr("Exit"), "FILE_MENU", 9999);
    menu->addItem("VIEW_MENU", tr("View"));

    ScreenPresetTable* presets = ScreenPresetTable::getInstance();
    // This is -1 for a frame size outside the table, and then no size item gets a check mark in
    // the loop below.
    int current = presets->indexOfSize(settings.frameSize());
    for (int i = 0; i < presets->count(); ++i) {
        player::PlayerMenuItem* item =
            menu->addItem("VIEWSIZE_ITEM_MENU_" + std::to_string(i), presets->presetAt(i).title, "VIEW_MENU", 9999);
        if (item && i == current) item->setChecked(true);
    }

    menu->addItem("DIRECTION_MENU_SEP", "-", "VIEW_MENU", 9999);
    if (auto* portrait = menu->addItem("DIRECTION_PORTRAIT_MENU", tr("Portrait"), "VIEW_MENU", 9999))
        portrait->setChecked(settings.isPortraitFrame());
    if (auto* landscape = menu->addItem("DIRECTION_LANDSCAPE_MENU", tr("Landscape"), "VIEW_MENU", 9999))
        landscape->setChecked(settings.isLandscapeFrame());

    menu->addItem("VIEW_SCALE_MENU_SEP", "-", "VIEW_MENU", 9999);
    std::vector<player::PlayerMenuItem*> zoomItems;
    const int checkedZoom = zoomPercent(settings.frameScale());
    for (int percent : {100, 75, 50, 25}) {
        std::string suffix = " (" + std::to_string(percent) + "%)";
        // The number in the id is the zoom itself: onMenuItemClicked parses it back and
        // checkZoomItemFor looks items up by it. Only the words are translated; the percentage is
        // appended afterwards.
        player::PlayerMenuItem* item = menu->addItem("VIEW_SCALE_MENU_" + std::to_string(percent),
                                                     tr("Zoom Out") + suffix, "VIEW_MENU", 9999);
        if (item) {
            zoomItems.push_back(item);
            if (percent == checkedZoom) item->setChecked(true);
        }
    }

    menu->addItem("HELP_MENU", tr("Help"));
    menu->addItem("ABOUT_MENUITEM", tr("About"), "HELP_MENU", 9999);
    menu->addItem("REFRESH_MENU_SEP", "-", "VIEW_MENU", 9999);
    menu->addItem("REFRESH_MENU", tr("Refresh"), "VIEW_MENU", 9999);

    cc::EventDispatcher* dispatcher = cc::Director::getInstance()->getEventDispatcher();
    ProjectSettings* s = &settings;
    DevMenuActions* a = &actions;
    // The item list is captured by value because the local vector ends with this function. The
    // pointers in it still refer to the menu's own items, so those must exist for as long as the
    // listener can run.
    cc::EventListener* menuListener = cc::EventListenerCustom::create(
        "APP.EVENT", [s, a, zoomItems](cc::EventCustom* e) { onMenuItemClicked(e, *s, zoomItems, *a); });
    cc::EventListener* dropListener =
        cc::EventListenerCustom::create("APP.EVENT.DROP", [s](cc::EventCustom* e) { onProjectFolderDropped(e, *s); });
    dispatcher->addEventListenerWithFixedPriority(menuListener, 1);
    dispatcher->addEventListenerWithFixedPriority(dropListener, 1);
    return {menuListener, dropListener};
}

static bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Acts on a message of the form {"name":"menuClicked","data":"<item id>"} whose user data is the
// clicked item. Events of another type, unreadable text and other names are ignored without a log
// line.
void onMenuItemClicked(cc::EventCustom* event, ProjectSettings& settings,
                       const std::vector<player::PlayerMenuItem*>& zoomItems, DevMenuActions& actions) {
    auto* appEvent = dynamic_cast<AppEvent*>(event);
    if (!appEvent) return;
    rapidjson::Document doc;
    std::string text = appEvent->getDataText();
    if (!parseJsonText(text, doc).ok || !doc.IsObject()) return;
    auto name = doc.FindMember("name");
    auto data = doc.FindMember("data");
    if (name == doc.MemberEnd() || !name->value.IsString() || std::string(name->value.GetString()) != "menuClicked")
        return;
    if (data == doc.MemberEnd() || !data->value.IsString()) return;
    auto* item = static_cast<player::PlayerMenuItem*>(appEvent->getUserData());
    // A checked item is the choice already in force, so clicking it again does nothing: no project
    // switch and no change of zoom.
    if (!item || item->isItemChecked()) return;

    DevMenuActions* sim = &actions;
    const std::string id(data->value.GetString(), data->value.GetStringLength());
    if (id == "CLOSE_MENU" || id == "EXIT_MENU") {
        sim->endApplication();
    } else if (id == "REFRESH_MENU") {
        sim->restartPlayer();
    } else if (startsWith(id, "VIEW_SCALE_MENU_")) {
        // The digits after the prefix are the percentage: "VIEW_SCALE_MENU_75" gives 75, then
        // 0.75. The zoom is applied to the running view at once, with no switch of project, and
        // that is why this branch moves the check mark itself.
        float scale = static_cast<float>(std::atof(id.c_str() + std::strlen("VIEW_SCALE_MENU_")) / 100.0);
        settings.setFrameScale(scale);
        if (cc::GLView* view = cc::Director::getInstance()->getOpenGLView()) view->setFrameZoomFactor(scale);
        for (player::PlayerMenuItem* zoom : zoomItems) zoom->setChecked(false);
        // This has to follow the loop, since the clicked item is normally in zoomItems too and
        // would be cleared with the others.
        item->setChecked(true);
    } else if (startsWith(id, "VIEWSIZE_ITEM_MENU_")) {
        // 19 is the length of "VIEWSIZE_ITEM_MENU_", so "VIEWSIZE_ITEM_MENU_3" gives preset 3,
        // 750x1334. The two must change together.
        ScreenPreset preset = ScreenPresetTable::getInstance()->presetAt(std::atoi(id.c_str() + 19));
        cc::Size size(static_cast<float>(preset.width), static_cast<float>(preset.height));
        // Presets are portrait, so a landscape frame takes them turned: 750x1334 becomes 1334x750.
        // The orientation is asked before setFrameSize stores the new size, so the choice rests on
        // the frame in use until now.
        if (settings.isLandscapeFrame()) std::swap(size.width, size.height);
        settings.setFrameSize(size);
        // The window's present position goes into the settings before they are handed to
        // switchToProject.
        settings.setWindowOffset(cc::Vec2(static_cast<float>(sim->windowLeft()), static_cast<float>(sim->windowTop())));
        sim->switchToProject(settings);
    } else if (id == "DIRECTION_PORTRAIT_MENU") {
        settings.makePortrait();
        sim->switchToProject(settings);
    } else if (id == "DIRECTION_LANDSCAPE_MENU") {
        settings.makeLandscape();
        sim->switchToProject(settings);
    } else if (id == "ABOUT_MENUITEM") {
        sim->showAboutDialog();
    }
}

// Takes a dropped path as a project only if it is a directory with a config.json in it; any other
// drop leaves the settings untouched. For "/home/me/game" the file looked for is
// "/home/me/game/config.json".
void onProjectFolderDropped(cc::EventCustom* event, ProjectSettings& settings) {
    auto* appEvent = dynamic_cast<AppEvent*>(event);
    if (!appEvent) return;
    std::string folder = appEvent->getDataText() + "/";
    std::string config = folder + "config.json";
    cc::FileUtils* files = cc::FileUtils::getInstance();
    if (!files->isDirectoryExist(folder) || !files->isFileExist(config)) return;
    ConfigJsonReader* reader = ConfigJsonReader::getInstance();
    // The reader is a shared instance, so the file must be read before entryFile() is asked for
    // this project's script.
    reader->readFile(config);
    settings.setProjectDirectory(folder);
    settings.setScriptFile(reader->entryFile());
    settings.setWritablePath(folder);
    // Handed over last, once directory, script and writable path all point at the dropped folder.
    RuntimeEngine::getInstance()->setProjectSettings(settings);
}
