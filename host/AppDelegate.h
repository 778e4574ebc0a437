// The host's application object: turns the started engine into the game and
// forwards the application's events to the scripts.
#pragma once
#include "engine/Application.h"

struct lua_State;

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

private:
    lua_State* _L = nullptr;
};

// Registers the host's own Lua modules on the script engine's state; returns 0.
int registerGameModules();
