// The simulator's application object: start-up from config.json and the command
// line, the window and its procedure, new instances and restarts.
#pragma once
#include "engine/scene/GLView.h"
#include "host/DebugLogFile.h"
#include "host/DevMenus.h"
#include "host/ProjectSettings.h"
#include "platform/ProcessEnd.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cc {
class Application;
class EventListener;
}

class WindowDialogs;
class DebugLogChannel;

class SimulatorWin : public DevMenuActions {
public:
    static SimulatorWin* getInstance();
    // For tests: ends the instance so that the next getInstance builds a new one.
    static void destroyInstance();
    virtual ~SimulatorWin();

    // The whole start-up; returns the application loop's result.
    int startSimulator(const std::vector<std::string>& args);

    void endApplication() override;
    void restartPlayer() override;
    virtual void spawnPlayer();
    virtual void spawnPlayerWithSettings(const ProjectSettings& settings);
    void switchToProject(const ProjectSettings& settings) override;
    int windowLeft() override;
    int windowTop() override;

    void applyFrameZoom(float scale);
    bool isShowConsole() const { return _settings.isShowConsole(); }
    void writeDebugLogLine(const std::string& text);
    void buildMenus();
    ProjectSettings& settings() { return _settings; }

    // The window procedure: menu commands, dropped files, copy-data text, close, resize, and
    // the window hidden or shown (the application enters the background or comes back).
    void windowProcedure(const cc::WindowEvent& event);

    // How a new instance is started; tests replace it to see the argument vector.
    using Spawner = std::function<bool(const std::vector<std::string>& argv)>;
    void setSpawner(Spawner spawner) { _spawner = std::move(spawner); }
    // Number of About dialogs asked for (no dialog can be shown headless or while dialogs
    // are scripted; otherwise, with a window, each is shown in it and closed before this returns).
    int aboutDialogRequests() const { return _aboutRequests; }
    void showAboutDialog() override;

    static std::string getExecutableDirectory();
    // Pixels per logical inch to the frame scale: 1.0, 1.25, 1.5 or 2.0.
    static float dpiScaleFor(int pixelsPerInch);

private:
    SimulatorWin();
    // Stops the debug log's reader and closes the log.
    void closeDebugLog();

    ProjectSettings _settings;
    cc::GLView* _window = nullptr;
    std::unique_ptr<cc::Application> _app;
    DebugLogFile _debugLog;
    std::unique_ptr<DebugLogChannel> _debugLogChannel; // text from other programs, while the debug log is open
    int _debugLogObserver = 0;
    platform::ExitStepId _exitStep = 0; // ends the services and the debug log when a script ends the process
    std::vector<cc::EventListener*> _menuListeners; // retained; removed with the simulator
    Spawner _spawner;
    int _aboutRequests = 0;
    bool _inBackground = false; // the window is iconified or hidden: the application is in the background
    std::unique_ptr<WindowDialogs> _windowDialogs; // the window's own dialogs, while it has a window
};
