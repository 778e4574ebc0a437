// The development menus (File, View, Help), the built-in screen sizes and the
// translation table of menu titles.
#pragma once
#include "engine/base/Types.h"
#include "host/ConfigJsonReader.h"
#include <rapidjson/document.h>
#include <string>
#include <vector>

namespace player {
class PlayerMenuItem;
}
class ProjectSettings;
namespace cc {
class EventCustom;
class EventListener;
} // namespace cc

class ScreenPresetTable {
public:
    static ScreenPresetTable* getInstance();
    int count() const { return static_cast<int>(_rows.size()); }
    ScreenPreset presetAt(int index) const;
    // The row whose width is the smaller and height the larger side of `size`; -1 when none.
    int indexOfSize(const cc::Size& size) const;

private:
    ScreenPresetTable();
    std::vector<ScreenPreset> _rows;
};

class LanguageTable {
public:
    static LanguageTable* getInstance();
    // Forgets the table; the next getInstance loads the "lang" file again.
    static void purge();
    std::string lookup(const std::string& language, const std::string& key) const;
    void load();

private:
    LanguageTable() = default;
    bool _loaded = false;
    rapidjson::Document _doc;
};

// What the development menus ask of the simulator's window (SimulatorWin is the one).
class DevMenuActions {
public:
    virtual void endApplication() = 0;
    virtual void restartPlayer() = 0;
    virtual void switchToProject(const ProjectSettings& settings) = 0;
    virtual int windowLeft() = 0;
    virtual int windowTop() = 0;
    virtual void showAboutDialog() = 0;

protected:
    ~DevMenuActions() = default;
};

// Adds the menus to the player's menu service and registers the listeners of
// "APP.EVENT" and "APP.EVENT.DROP", which it returns: they refer to `settings`,
// to `actions` and to the menu items, so their owner removes them before those go.
std::vector<cc::EventListener*> buildDevelopmentMenus(ProjectSettings& settings, DevMenuActions& actions);
void onMenuItemClicked(cc::EventCustom* event, ProjectSettings& settings,
                       const std::vector<player::PlayerMenuItem*>& zoomItems, DevMenuActions& actions);
void onProjectFolderDropped(cc::EventCustom* event, ProjectSettings& settings);
// After the zoom changed outside the menu (the window resized by hand): the View menu's
// zoom item of that scale is checked, the others not.
void checkZoomItemFor(float scale);
