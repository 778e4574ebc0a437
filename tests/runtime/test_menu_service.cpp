// The menu service: placement and order, refused items and their log lines, removal,
// the state each entry shows, and the player that holds the services.
#include "runtime/PlayerWin.h"
#include "tests/host/LogCapture.h"
#include <gtest/gtest.h>

namespace {

using player::PlayerMenuItemWin;
using player::PlayerMenuServiceWin;

// Turns each item into "id@order", so one comparison checks both the item's place in the vector
// and the order number stored in it; the two must agree after each insertion or removal.
std::vector<std::string> idsOf(const cc::Vector<PlayerMenuItemWin*>& items) {
    std::vector<std::string> ids;
    for (PlayerMenuItemWin* item : items) ids.push_back(item->getItemId() + "@" + std::to_string(item->getItemOrder()));
    return ids;
}

// The cast is unchecked, so pass only items that a PlayerMenuServiceWin made. A null stays null,
// which lets callers still test a refused addItem() after the cast.
PlayerMenuItemWin* win(player::PlayerMenuItem* item) { return static_cast<PlayerMenuItemWin*>(item); }

TEST(MenuService, OrderPlacesItemsAndSiblingsAreRenumbered) {
    PlayerMenuServiceWin menu;
    auto* view = win(menu.addItem("VIEW", "View"));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isGroupItem());
    struct Row {
        const char* id;
        int order;
    };
    // Each row is added in turn; the order is the position, clamped to 0..count.
    const Row rows[] = {{"A", 9999}, {"B", 0}, {"C", -5}, {"D", 2}, {"E", 100}};
    // Step by step: A's 9999 is cut to 0 in the empty group; B at 0 gives B A; C's -5 is raised to
    // 0 and gives C B A; D at 2 gives C B D A; E's 100 is cut to 4 and lands at the end.
    for (const Row& r : rows) ASSERT_NE(menu.addItem(r.id, r.id, "VIEW", r.order), nullptr) << r.id;
    EXPECT_TRUE(view->isGroupItem()) << "its first child makes an item a group";
    EXPECT_EQ(idsOf(view->children()), (std::vector<std::string>{"C@0", "B@1", "D@2", "A@3", "E@4"}));

    // The title "-" makes the separator, not the id. It takes an order number like any other item,
    // so B, D, A and E each move up by one.
    auto* sep = win(menu.addItem("SEP", "-", "VIEW", 1));
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_EQ(idsOf(view->children()), (std::vector<std::string>{"C@0", "SEP@1", "B@2", "D@3", "A@4", "E@5"}));

    // No parent and an unknown parent both mean the root, at the end.
    menu.addItem("HELP", "Help");
    menu.addItem("ORPHAN", "orphan", "NO_SUCH_PARENT", 9999);
    EXPECT_EQ(idsOf(menu.topLevelItems()), (std::vector<std::string>{"VIEW@0", "HELP@1", "ORPHAN@2"}));
    EXPECT_EQ(win(menu.getItem("A"))->getParent(), view);
}

// An empty id, an empty title and an id already in use each give null and one log line. The log is
// compared whole, so the successful addItem() must log nothing: five calls leave four lines.
TEST(MenuService, RefusedItemsAreLoggedAndTheFirstItemStays) {
    PlayerMenuServiceWin menu;
    LogCapture log;
    EXPECT_EQ(menu.addItem("", "x"), nullptr);
    EXPECT_EQ(menu.addItem("X", ""), nullptr);
    auto* first = win(menu.addItem("X", "first"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(menu.addItem("X", "again"), nullptr);
    EXPECT_EQ(menu.getItem("NOPE"), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "MenuServiceWin::addItem() - menuId and title must is non-empty",
                             "MenuServiceWin::addItem() - menuId and title must is non-empty",
                             "MenuServiceWin::addItem() - menu id (X) is exists",
                             "MenuServiceWin::getItem() - Invalid menu id (NOPE)",
                         }));
    // The refused duplicate must leave no trace in the lookup by id, in the lookup by command id
    // or in the root's list of children.
    EXPECT_EQ(menu.getItem("X"), first);
    EXPECT_EQ(first->getItemTitle(), "first");
    EXPECT_EQ(menu.findItemByCommandId(first->getCommandId()), first);
    EXPECT_EQ(menu.topLevelItems().size(), 1);
}

TEST(MenuService, RemovingAGroupTakesItsChildrenFirstAndRenumbersTheRest) {
    PlayerMenuServiceWin menu;
    menu.addItem("BEFORE", "before");
    menu.addItem("G", "g");
    menu.addItem("AFTER", "after");
    menu.addItem("C1", "c1", "G", 9999);
    menu.addItem("C2", "c2", "G", 9999);
    // GC turns C1 into a group inside G, so the removal has three levels to walk.
    menu.addItem("GC", "gc", "C1", 0);
    // The command ids are copied now because the items are destroyed with the group; their
    // pointers must not be used after removeItem().
    const uint16_t childId = win(menu.getItem("C2"))->getCommandId();
    const uint16_t groupId = win(menu.getItem("G"))->getCommandId();
    {
        // The block ends this capture, so the later one sees only the lines of the second removal.
        LogCapture log;
        EXPECT_TRUE(menu.removeItem("G"));
        // Destructors write to the same log, so only lines starting with the removal text are kept
        // before the order is compared.
        std::vector<std::string> removals;
        for (const std::string& l : log.lines)
            if (l.rfind("MenuServiceWin::removeItem() - remove menu item (", 0) == 0) removals.push_back(l);
        // Children go before their parent at each level: GC before C1, then C2, and G last.
        EXPECT_EQ(removals, (std::vector<std::string>{"MenuServiceWin::removeItem() - remove menu item (GC)",
                                                      "MenuServiceWin::removeItem() - remove menu item (C1)",
                                                      "MenuServiceWin::removeItem() - remove menu item (C2)",
                                                      "MenuServiceWin::removeItem() - remove menu item (G)"}));
        // These lines come from the destructors, so they show that the items were really freed and
        // not just taken off the list.
        EXPECT_TRUE(log.anyContains("PlayerMenuItemWin::~PlayerMenuItemWin() - C1 (HMENU)"));
        EXPECT_TRUE(log.anyContains("PlayerMenuItemWin::~PlayerMenuItemWin() - C2"));
    }
    // AFTER moves from order 2 to 1, closing the gap that G left.
    EXPECT_EQ(idsOf(menu.topLevelItems()), (std::vector<std::string>{"BEFORE@0", "AFTER@1"}));
    EXPECT_EQ(menu.findItemByCommandId(childId), nullptr);
    EXPECT_EQ(menu.findItemByCommandId(groupId), nullptr);
    LogCapture log;
    // GC went with its group, so its id is now unknown: the call returns false and logs only the
    // invalid id.
    EXPECT_FALSE(menu.removeItem("GC"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"MenuServiceWin::removeItem() - Invalid menu id (GC)"}));
}

TEST(MenuService, EntriesShowEnabledCheckedAndTopLevelState) {
    PlayerMenuServiceWin menu;
    auto* file = win(menu.addItem("FILE", "File"));
    auto* open = win(menu.addItem("OPEN", "Open", "FILE", 0));
    EXPECT_FALSE(open->isShownGrayed());
    EXPECT_FALSE(open->isShownChecked());

    open->setEnabled(false);
    open->setChecked(true);
    // An item has its own state (isItemEnabled, isItemChecked) and what its entry displays
    // (isShownGrayed, isShownChecked); the two are tested apart because the top-level flag changes
    // only the display.
    EXPECT_FALSE(open->isItemEnabled());
    EXPECT_TRUE(open->isItemChecked());
    EXPECT_TRUE(open->isShownGrayed());
    EXPECT_TRUE(open->isShownChecked());
    open->setEnabled(true);
    EXPECT_FALSE(open->isShownGrayed());

    open->setShortcutText("Ctrl+O");
    EXPECT_EQ(open->getShortcutText(), "Ctrl+O");

    // Top-level items are grayed while the flag is off, whatever their own state.
    menu.setTopLevelItemsEnabled(false);
    EXPECT_TRUE(file->isShownGrayed());
    EXPECT_TRUE(file->isItemEnabled());
    // Updating the check mark while the flag is off must not bring the entry back to its enabled
    // look.
    file->setChecked(true);
    EXPECT_TRUE(file->isShownGrayed());
    EXPECT_TRUE(file->isShownChecked());
    EXPECT_FALSE(open->isShownGrayed()) << "only the root's children follow the flag";
    menu.setTopLevelItemsEnabled(true);
    // The item's own enabled state was kept throughout, so turning the flag on is enough to
    // restore the entry.
    EXPECT_FALSE(file->isShownGrayed());

    LogCapture log;
    // An empty title is refused with a log line and the old one stays.
    open->setTitle("");
    EXPECT_EQ(open->getItemTitle(), "Open");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"MenuServiceWin::setTitle() - can not set menu title to empty, menu id (OPEN)"}));
    // Being a separator follows the current title, so it can be switched on and off after the item
    // is made.
    open->setTitle("-");
    EXPECT_TRUE(open->isSeparator());
    open->setTitle("Open...");
    EXPECT_FALSE(open->isSeparator());
    EXPECT_EQ(open->getItemTitle(), "Open...");
}

TEST(MenuService, AnItemKeptByItsUserOutlivesTheService) {
    PlayerMenuItemWin* kept = nullptr;
    {
        PlayerMenuServiceWin menu;
        menu.addItem("G", "g");
        kept = win(menu.addItem("C", "c", "G", 0));
        // This extra reference is what keeps C alive when the service goes at the end of the
        // block.
        kept->retain();
    }
    EXPECT_EQ(kept->getItemId(), "C");
    // The parent is still valid here because the child holds a reference to it, even though the
    // service that listed both is gone.
    EXPECT_EQ(kept->getParent()->getItemId(), "G");
    kept->release(); // releases its parent, and the parent the root
}

TEST(Player, OnePlayerWithFiveServices) {
    EXPECT_EQ(player::PlayerProtocol::getInstance(), nullptr);
    auto* p = player::PlayerWin::createForWindow(nullptr);
    EXPECT_EQ(player::PlayerProtocol::getInstance(), p);
    EXPECT_NE(p->menuService(), nullptr);
    EXPECT_NE(p->messageBoxService(), nullptr);
    EXPECT_NE(p->fileDialogService(), nullptr);
    EXPECT_NE(p->editBoxService(), nullptr);
    EXPECT_NE(p->taskService(), nullptr);
    // Both getters give the same object; menuServiceWin() only offers it under the more specific
    // type.
    EXPECT_EQ(p->menuServiceWin(), p->menuService());
    // The pointer p is dead after this call; only getInstance() may be asked, and it gives null
    // again.
    player::PlayerProtocol::destroyInstance();
    EXPECT_EQ(player::PlayerProtocol::getInstance(), nullptr);
}

} // namespace
