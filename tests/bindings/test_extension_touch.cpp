// Touches injected through the view reach the extension's table view and its Lua delegate:
// tests/lua/extension/touch.lua drives them with inject_touch and step and returns its failures.
#include "bridge/LuaModuleInstallers.h"
#include "tests/bindings/ViewInjection.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ExtensionTouch, InjectedTouchesReachTableCells) {
    const std::string script = std::string(HOST_SOURCE_DIR) + "/tests/lua/extension/touch.lua";
    EXPECT_EQ(view_injection::runTouchScript(install_extension_module, "extension", script), "");
}

} // namespace
