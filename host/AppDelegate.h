// The host's application object: turns the started engine into the game and
// forwards the application's events to the scripts.
#pragma once
#include "engine/scene/Application.h"

class LuaStack;

class AppDelegate : public cc::Application {
public:
    AppDelegate();
    ~AppDelegate() override;
    bool onLaunchFinished() override;
    void onEnterBackground() override;
    void onEnterForeground() override;
    void onVmClose() override;
    void setupGLContextAttributes() override;
    void onScreenSizeChanged(int width, int height) override;
    // After a restart: the scripts' state closes and the launch runs again with a new one.
    bool relaunch() override;

    // How a start whose entry scripts failed (did not compile, raised, or main.lua missing) ends:
    // in a window the launch goes on and the window shows the error (showStartErrorScreen);
    // without one (the default) the launch fails, so the run ends with status 1.
    void setStartErrorsShown(bool shown) { _startErrorsShown = shown; }

    // Ends the audio engines and writes the hourly log's queued lines. The
    // destructor does it; a process ended by a script's os.exit, which runs no destructor of
    // ours, does it as an exit step (platform/ProcessEnd.h).
    void endServices();

private:
    // Lets go of this launch's Lua stack and script engine.
    void closeScripts();
    LuaStack* _stack = nullptr;
    bool _startErrorsShown = false;
};

// Registers the host's own Lua modules on the script engine's state; returns 0.
int registerGameModules();

// Applies "launch_config.xml" to the launch settings (unless the command line
// gave an HTTP net-config address).
void applyLaunchConfig();
