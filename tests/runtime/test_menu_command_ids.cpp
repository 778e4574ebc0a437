// Command ids come from one counter shared by every menu service: the first item in
// the process gets 4097, the next 4098. (Alone in its file: it needs a fresh process.)
#include "runtime/PlayerMenuServiceWin.h"
#include <gtest/gtest.h>

TEST(MenuCommandIds, CountFrom4097AcrossServices) {
    player::PlayerMenuServiceWin first;
    auto* a = static_cast<player::PlayerMenuItemWin*>(first.addItem("A", "a"));
    player::PlayerMenuServiceWin second;
    auto* b = static_cast<player::PlayerMenuItemWin*>(second.addItem("B", "b"));
    EXPECT_EQ(a->getCommandId(), 4097);
    EXPECT_EQ(b->getCommandId(), 4098);
    EXPECT_EQ(first.findItemByCommandId(4097), a);
    EXPECT_EQ(first.findItemByCommandId(4098), nullptr);
    EXPECT_EQ(second.findItemByCommandId(4098), b);
}
