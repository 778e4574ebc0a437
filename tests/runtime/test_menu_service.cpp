// The menu service: tree order, command ids, rejected items and their log lines.
#include "engine/Log.h"
#include "runtime/PlayerWin.h"
#include <gtest/gtest.h>

namespace {

using player::PlayerMenuServiceWin;

TEST(MenuService, ItemsKeepTheirPlacesAndCommandIds) {
    PlayerMenuServiceWin menu;
    auto* file = menu.addItem("FILE_MENU", "File");
    auto* view = menu.addItem("VIEW_MENU", "View");
    ASSERT_TRUE(file && view);
    auto* a = menu.addItem("A", "a", "VIEW_MENU", 9999);
    auto* b = menu.addItem("B", "b", "VIEW_MENU", 0);
    auto* c = menu.addItem("C", "c", "VIEW_MENU", -3);
    auto* sep = menu.addItem("S", "-", "VIEW_MENU", 1);
    auto* orphanParent = menu.addItem("T", "t", "NO_SUCH", 9999);
    ASSERT_TRUE(a && b && c && sep && orphanParent);

    auto& kids = static_cast<player::PlayerMenuItemWin*>(view)->children();
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0]->getItemId(), "C");
    EXPECT_EQ(kids[1]->getItemId(), "S");
    EXPECT_EQ(kids[2]->getItemId(), "B");
    EXPECT_EQ(kids[3]->getItemId(), "A");
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_EQ(menu.topLevelItems().size(), 3u) << "an unknown parent means the root";

    auto* aw = static_cast<player::PlayerMenuItemWin*>(a);
    auto* bw = static_cast<player::PlayerMenuItemWin*>(b);
    EXPECT_NE(aw->getCommandId(), bw->getCommandId());
    EXPECT_EQ(menu.findItemByCommandId(aw->getCommandId()), aw);
    EXPECT_EQ(menu.findItemByCommandId(0), nullptr);

    EXPECT_FALSE(a->isItemChecked());
    a->setChecked(true);
    EXPECT_TRUE(a->isItemChecked());
    EXPECT_EQ(a->getItemId(), "A");
}

TEST(MenuService, RejectedItemsAreLoggedAndReturnNull) {
    PlayerMenuServiceWin menu;
    std::vector<std::string> lines;
    int obs = cc::addLogObserver([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(menu.addItem("", "x"), nullptr);
    EXPECT_EQ(menu.addItem("X", ""), nullptr);
    ASSERT_NE(menu.addItem("X", "x"), nullptr);
    EXPECT_EQ(menu.addItem("X", "again"), nullptr);
    cc::removeLogObserver(obs);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "MenuServiceWin::addItem() - menuId and title must is non-empty");
    EXPECT_EQ(lines[2], "MenuServiceWin::addItem() - menu id (X) is exists");
}

TEST(MenuService, RemovingAGroupForgetsItsChildrenAndTheirCommandIds) {
    PlayerMenuServiceWin menu;
    menu.addItem("G", "g");
    auto* child = static_cast<player::PlayerMenuItemWin*>(menu.addItem("C", "c", "G", 0));
    unsigned short id = child->getCommandId();
    EXPECT_TRUE(menu.removeItem("G"));
    EXPECT_EQ(menu.getItem("C"), nullptr);
    EXPECT_EQ(menu.findItemByCommandId(id), nullptr);
    EXPECT_FALSE(menu.removeItem("G"));
}

TEST(Player, OnePlayerPerProcess) {
    EXPECT_EQ(player::PlayerProtocol::getInstance(), nullptr);
    auto* p = player::PlayerWin::createForWindow(nullptr);
    EXPECT_EQ(player::PlayerProtocol::getInstance(), p);
    EXPECT_NE(p->menuService(), nullptr);
    player::PlayerProtocol::purgeInstance();
    EXPECT_EQ(player::PlayerProtocol::getInstance(), nullptr);
}

} // namespace
