// Start-up application: runs the project's main.lua in a plain Lua state.
#pragma once
#include "engine/Application.h"
#include <string>

struct lua_State;

class BootstrapApp : public cc::Application {
public:
    explicit BootstrapApp(std::string workdir);
    ~BootstrapApp() override;
    bool onLaunchFinished() override;
    void onEnterBackground() override {}
    void onEnterForeground() override {}

private:
    std::string _workdir;
    lua_State* _L = nullptr;
};
