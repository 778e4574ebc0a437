// Touches injected through the view reach the extension's table view, its controls and their
// Lua delegates and handlers: each touch.lua drives them with inject_touch and step and
// returns its failures.
#include "bindings/ModuleInstallers.h"
#include "tests/bindings/ViewInjection.h"
#include <gtest/gtest.h>

namespace {

TEST(ExtensionTouch, InjectedTouchesReachTableCells) {
    EXPECT_EQ(view_injection::runTouchScript(install_extension_module, "extension", "tests/lua/extension/touch.lua"), "");
}

// A table view's zoom reaches its delegate's Lua function with the view.
TEST(ExtensionTouch, TableDelegateHearsZooms) {
    EXPECT_EQ(view_injection::runTouchScript(install_extension_module, "extension", "tests/lua/extension/table_zoom.lua"),
              "");
}

TEST(ExtensionTouch, InjectedTouchesDriveControls) {
    EXPECT_EQ(view_injection::runTouchScript(install_extension_module, "extension", "tests/lua/extension_controls/touch.lua"),
              "");
}

} // namespace
