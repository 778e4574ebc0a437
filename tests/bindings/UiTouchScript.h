// Runs a Lua script of touches on ccui widgets (tests/lua/...) under the Lua engine, with the ui
// module installed, inject_touch/step registered and source_dir set; the script returns its failures, one a line.
#pragma once
#include "bridge/LuaEngine.h"
#include "bindings/ModuleInstallers.h"
#include "engine/scene/Events.h"
#include "tests/bindings/ViewInjection.h"
#include <gtest/gtest.h>
#include <string>

namespace view_injection {

inline void runUiTouchScript(const char* relativePath, const char* viewName) {
    EXPECT_EQ(runTouchScript(install_ui_module, viewName, relativePath), "");
}

} // namespace view_injection
