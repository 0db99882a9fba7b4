// The command layer: one set of update handlers drives menus, toolbar buttons and dialog
// controls; popup menus are loaded, vetoed, filled, updated and tracked.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "controls/commands.h"
#include "platform/ddx.h"

namespace {

// A window that serves commands from a map and records what it was asked.
class CRecordingTarget : public QWidget, public ICommandTarget {
public:
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override
    {
        if (cmdUI)
            offered.push_back(id);
        return map.Dispatch(id, cmdUI);
    }
    intptr_t OnPopupMenuNotify(unsigned message, CMenu* popup, CPopupMenuRequest* request) override
    {
        notifications.push_back(message);
        lastRequest = *request;
        lastPopup = popup;
        return onNotify ? onNotify(popup, request) : 0;
    }

    CCommandMap map;
    std::vector<unsigned> offered;
    std::vector<unsigned> run;
    std::vector<unsigned> notifications;
    CPopupMenuRequest lastRequest;
    CMenu* lastPopup = nullptr;
    std::function<intptr_t(CMenu*, CPopupMenuRequest*)> onNotify;
};

// The menu as the user would see it when it opens: the ids of the items and their state.
struct CSeenItem {
    unsigned id;
    bool enabled;
    bool checked;
    bool subMenu;
};

class CScriptedTracker final : public IPopupMenuTracker {
public:
    CScriptedTracker() { m_previous = SetPopupMenuTracker(this); }
    ~CScriptedTracker() override { SetPopupMenuTracker(m_previous); }

    QAction* Track(QMenu* menu, const QPoint& screenPoint, unsigned flags, QWidget* owner) override
    {
        ++calls;
        point = screenPoint;
        lastFlags = flags;
        lastOwner = owner;
        seen.clear();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            seen.push_back(CSeenItem{ActionCommandId(action), action->isEnabled(), action->isChecked(),
                                     action->menu() != nullptr});
            if (choose != 0 && ActionCommandId(action) == choose)
                chosen = action;
        }
        return chosen;
    }

    unsigned choose = 0;
    int calls = 0;
    QPoint point;
    unsigned lastFlags = 0;
    QWidget* lastOwner = nullptr;
    std::vector<CSeenItem> seen;

private:
    IPopupMenuTracker* m_previous = nullptr;
};

constexpr unsigned kTestMenu = 9701;

QAction* AddCommandAction(QToolBar* toolBar, unsigned id)
{
    QAction* action = toolBar->addAction(QString::number(id));
    SetActionCommandId(action, id);
    return action;
}

CMenuTemplate TestMenu()
{
    return CMenuTemplate{
        MenuPopup(u"Context",
                  {MenuItem(100, u"Enabled by handler"), MenuItem(101, u"Disabled by handler"), MenuSeparator(),
                   MenuItem(102, u"Checked by handler"), MenuItem(103, u"No handler"),
                   MenuItem(104, u"No handler, grayed", MF_GRAYED),
                   MenuPopup(u"Pruned", {MenuItem(110, u"gone 1"), MenuItem(111, u"gone 2")}),
                   MenuPopup(u"Kept", {MenuItem(120, u"stays")}), MenuItem(105, u"Old text")}),
        MenuPopup(u"Second", {MenuItem(200, u"Only")}),
    };
}

// Handlers shared by the menu, the toolbar and the dialog tests.
void AddStateHandlers(CRecordingTarget& target)
{
    target.map.On(
        100, [&target](unsigned id) { target.run.push_back(id); }, [](unsigned, CCmdUI* ui) { ui->Enable(true); });
    target.map.On(
        101, [&target](unsigned id) { target.run.push_back(id); }, [](unsigned, CCmdUI* ui) { ui->Enable(false); });
    target.map.OnUpdate(102, 102, [](unsigned, CCmdUI* ui) { ui->SetCheck(1); });
    target.map.OnUpdate(105, 105, [](unsigned, CCmdUI* ui) { ui->SetText(u"New text"); });
    // The items of "Pruned" remove themselves.
    target.map.OnUpdate(110, 111, [](unsigned id, CCmdUI* ui) {
        if (CMenu* menu = CmdUIMenu(ui))
            menu->DeleteMenu(id, MF_BYCOMMAND);
    });
}

class CommandUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMenuResource(kTestMenu, TestMenu());
        AddStateHandlers(target);
    }

    CRecordingTarget target;
};

TEST_F(CommandUpdateTest, MenuPass_enablesChecksRetitlesAndPrunes)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kTestMenu));
    CMenu popup = menu.GetSubMenu(0);
    UpdatePopupMenuItems(&target, &popup);

    EXPECT_EQ(popup.GetMenuState(100, MF_BYCOMMAND), MF_ENABLED);
    EXPECT_EQ(popup.GetMenuState(101, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(popup.GetMenuState(102, MF_BYCOMMAND), MF_CHECKED);
    // Without an update handler the item keeps what the menu description gives it.
    EXPECT_EQ(popup.GetMenuState(103, MF_BYCOMMAND), MF_ENABLED);
    EXPECT_EQ(popup.GetMenuState(104, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(popup.GetMenuString(105, MF_BYCOMMAND).Compare(u"New text"), 0);

    // The emptied sub-menu is gone; the other one stays.
    std::vector<unsigned> ids;
    for (int i = 0; i < popup.GetMenuItemCount(); ++i)
        ids.push_back(popup.GetMenuItemID(i));
    EXPECT_EQ(ids, (std::vector<unsigned>{100, 101, 0, 102, 103, 104, kMenuSubMenuId, 105}));
    EXPECT_EQ(popup.GetSubMenu(6).GetMenuItemID(0), 120u);

    // Every command item was offered once, sub-menu items included; separators never.
    std::multiset<unsigned> offered(target.offered.begin(), target.offered.end());
    EXPECT_EQ(offered, (std::multiset<unsigned>{100, 101, 102, 103, 104, 110, 111, 120, 105}));
}

TEST_F(CommandUpdateTest, MenuPass_handlerThatRemovesItemsSkipsNoLaterItem)
{
    struct Case {
        const char* name;
        std::vector<unsigned> removeOnUpdate;  // the ids a handler of 1 removes
        std::vector<unsigned> expectOffered;   // each at least once (a step back may ask again)
    };
    const Case cases[] = {
        {"removes itself", {1}, {1, 2, 3}},
        {"removes itself and the next", {1, 2}, {1, 3}},
        {"removes all after it", {2, 3}, {1}},
    };
    for (const Case& c : cases) {
        CRecordingTarget local;
        local.map.OnUpdate(1, 1, [&c](unsigned, CCmdUI* ui) {
            for (unsigned id : c.removeOnUpdate)
                CmdUIMenu(ui)->DeleteMenu(id, MF_BYCOMMAND);
        });
        local.map.OnUpdate(2, 3, [](unsigned, CCmdUI* ui) { ui->Enable(false); });
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 1, u"one");
        menu.AppendMenu(MF_STRING, 2, u"two");
        menu.AppendMenu(MF_STRING, 3, u"three");
        UpdatePopupMenuItems(&local, &menu);
        for (unsigned id : c.expectOffered)
            EXPECT_GE(std::count(local.offered.begin(), local.offered.end(), id), 1) << c.name << " id " << id;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            EXPECT_EQ(menu.GetMenuState(unsigned(i), MF_BYPOSITION) & MF_GRAYED,
                      menu.GetMenuItemID(i) == 1 ? 0u : MF_GRAYED)
                << c.name;
    }
}

TEST_F(CommandUpdateTest, MenuPass_deletedSubMenuDoesNotHideTheNextSubMenu)
{
    // Three sub-menus in a row: the middle one empties; the last one must still be updated.
    CMenu menu;
    menu.CreatePopupMenu();
    CMenu first, middle, last;
    first.CreatePopupMenu();
    first.AppendMenu(MF_STRING, 120, u"stays");
    middle.CreatePopupMenu();
    middle.AppendMenu(MF_STRING, 110, u"gone");
    last.CreatePopupMenu();
    last.AppendMenu(MF_STRING, 101, u"to be disabled");
    menu.AppendSubMenu(std::move(first), u"first");
    menu.AppendSubMenu(std::move(middle), u"middle");
    menu.AppendSubMenu(std::move(last), u"last");

    UpdatePopupMenuItems(&target, &menu);
    ASSERT_EQ(menu.GetMenuItemCount(), 2);
    EXPECT_EQ(menu.GetMenuString(1, MF_BYPOSITION).Compare(u"last"), 0);
    EXPECT_EQ(menu.GetMenuState(101, MF_BYCOMMAND), MF_GRAYED);
}

TEST_F(CommandUpdateTest, ToolBarAndControls_followTheSameHandlers)
{
    QToolBar toolBar;
    QAction* enabled = AddCommandAction(&toolBar, 100);
    QAction* disabled = AddCommandAction(&toolBar, 101);
    QAction* checked = AddCommandAction(&toolBar, 102);
    toolBar.addSeparator();
    disabled->setEnabled(true);
    UpdateToolBarButtons(&target, &toolBar);
    EXPECT_TRUE(enabled->isEnabled());
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_TRUE(checked->isChecked());
    EXPECT_EQ(target.offered, (std::vector<unsigned>{100, 101, 102}));

    // The same ids as dialog controls: a button, a check box, and a label without an id.
    QWidget dialog;
    auto* button = new QPushButton(QStringLiteral("Run"), &dialog);
    SetControlId(button, 101);
    auto* box = new QCheckBox(QStringLiteral("Check"), &dialog);
    SetControlId(box, 102);
    auto* text = new QLabel(QStringLiteral("Old text"), &dialog);
    SetControlId(text, 105);
    auto* label = new QLabel(QStringLiteral("static"), &dialog);
    SetControlId(label, -1);
    new QLabel(QStringLiteral("no id"), &dialog);
    target.offered.clear();
    UpdateChildControlsThrough(&dialog, &target, nullptr, 0);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(text->text(), QStringLiteral("New text"));
    EXPECT_EQ(std::set<unsigned>(target.offered.begin(), target.offered.end()), (std::set<unsigned>{101, 102, 105}));
}

TEST_F(CommandUpdateTest, ChildControls_skipLabelsAndExcludedIdsAndWalkIntoContainers)
{
    CRecordingTarget window;
    window.map.OnUpdate(1, 60000, [](unsigned, CCmdUI* ui) { ui->Enable(false); });
    auto* group = new QGroupBox(QStringLiteral("group"), &window);  // no id: a frame holding controls
    auto* inner = new QPushButton(QStringLiteral("inner"), group);
    SetControlId(inner, 300);
    auto* excluded = new QPushButton(QStringLiteral("excluded"), &window);
    SetControlId(excluded, 301);
    auto* own = new QPushButton(QStringLiteral("own"), &window);
    SetControlId(own, 302);
    auto* labelZero = new QLabel(QStringLiteral("zero"), &window);
    SetControlId(labelZero, 0);
    auto* labelStatic = new QLabel(QStringLiteral("static"), &window);
    SetControlId(labelStatic, -1);

    const unsigned skip[] = {301};
    UpdateChildControls(&window, skip, 1);
    EXPECT_EQ(std::set<unsigned>(window.offered.begin(), window.offered.end()), (std::set<unsigned>{300, 302}));
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_TRUE(excluded->isEnabled());
    EXPECT_TRUE(labelZero->isEnabled());

    // The listed form: ids without a control are passed over.
    window.offered.clear();
    const unsigned listed[] = {302, 999, 301};
    RunOwnControlUpdates(&window, listed, 3);
    EXPECT_EQ(window.offered, (std::vector<unsigned>{302, 301}));
    EXPECT_FALSE(excluded->isEnabled());
}

TEST_F(CommandUpdateTest, RunCommand_asksTheStateFirst)
{
    EXPECT_TRUE(RunCommand(&target, 100));
    EXPECT_TRUE(RunCommand(&target, 101));  // handled, but disabled: not run
    EXPECT_FALSE(RunCommand(&target, 4242));
    EXPECT_EQ(target.run, (std::vector<unsigned>{100}));
}

TEST_F(CommandUpdateTest, MenuBar_updatesEachMenuAsItOpensAndRunsChosenItems)
{
    QMenuBar bar;
    BuildMenuBar(&bar, TestMenu());
    ConnectMenuBarCommands(&bar, &target);
    QMenu* first = bar.actions()[0]->menu();
    ASSERT_NE(first, nullptr);
    emit first->aboutToShow();
    CMenu handle(first);
    EXPECT_EQ(handle.GetMenuState(101, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(handle.GetMenuState(102, MF_BYCOMMAND), MF_CHECKED);
    // A menu bar's sub-menus are updated when they open, and not removed from the bar.
    EXPECT_EQ(handle.GetMenuItemCount(), 9);

    emit bar.triggered(handle.GetItemAction(0));
    emit bar.triggered(handle.GetItemAction(1));
    EXPECT_EQ(target.run, (std::vector<unsigned>{100}));
}

// ---- Popup menus ----------------------------------------------------------------------------

constexpr unsigned kNotify = 1145;

TEST_F(CommandUpdateTest, Popup_missingMenuOrSubMenuShowsNothing)
{
    CScriptedTracker tracker;
    const POINT at{10, 20};
    EXPECT_EQ(ShowPopupMenu(&target, &target, 9799, 0, 0, &at, 0, nullptr), 0);
    EXPECT_EQ(ShowPopupMenu(&target, &target, kTestMenu, 7, 0, &at, 0, nullptr), 0);
    EXPECT_EQ(TrackUpdatedPopupMenu(&target, &target, nullptr, 0, &at), 0);
    EXPECT_EQ(tracker.calls, 0);
}

TEST_F(CommandUpdateTest, Popup_vetoKeepsTheMenuFromAppearing)
{
    CScriptedTracker tracker;
    int data = 7;
    target.onNotify = [](CMenu*, CPopupMenuRequest*) -> intptr_t { return -1; };
    const POINT at{30, 40};
    EXPECT_EQ(ShowPopupMenu(&target, &target, kTestMenu, 1, TPM_RETURNCMD, &at, kNotify, &data), 0);
    EXPECT_EQ(tracker.calls, 0);
    ASSERT_EQ(target.notifications, (std::vector<unsigned>{kNotify}));
    EXPECT_EQ(target.lastRequest.menuId, kTestMenu);
    EXPECT_EQ(target.lastRequest.subMenuPos, 1);
    EXPECT_EQ(target.lastRequest.trackFlags, TPM_RETURNCMD);
    EXPECT_EQ(target.lastRequest.point->x, 30);
    EXPECT_EQ(target.lastRequest.point->y, 40);
    EXPECT_EQ(target.lastRequest.data, &data);
    EXPECT_EQ(target.lastRequest.popupMenu, target.lastPopup);
}

TEST_F(CommandUpdateTest, Popup_ownerFillsTheMenuAndTheChosenIdComesBack)
{
    CScriptedTracker tracker;
    target.onNotify = [](CMenu* popup, CPopupMenuRequest*) -> intptr_t {
        while (popup->GetMenuItemCount() > 0)
            popup->DeleteMenu(0, MF_BYPOSITION);
        popup->AppendMenu(MF_STRING, 30000, u"http://a.example/");
        popup->AppendMenu(MF_STRING, 30001, u"http://b.example/");
        return 0;
    };
    tracker.choose = 30001;
    const POINT at{5, 6};
    EXPECT_EQ(ShowPopupMenu(&target, &target, kTestMenu, 0, TPM_LEFTBUTTON | TPM_RETURNCMD, &at, kNotify, nullptr),
              30001);
    ASSERT_EQ(tracker.seen.size(), 2u);
    EXPECT_EQ(tracker.seen[0].id, 30000u);
    EXPECT_EQ(tracker.point, QPoint(5, 6));
    EXPECT_EQ(tracker.lastOwner, &target);
}

TEST_F(CommandUpdateTest, Popup_shownMenuIsUpdatedAndPostsTheChosenCommand)
{
    CScriptedTracker tracker;
    tracker.choose = 100;
    const POINT at{1, 2};
    EXPECT_EQ(ShowContextMenu(&target, &target, kTestMenu, 0, 0, &at, 0), 1);
    // What the user saw: handler states applied, the emptied sub-menu gone.
    std::vector<unsigned> ids;
    for (const CSeenItem& item : tracker.seen)
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<unsigned>{100, 101, 0, 102, 103, 104, 0, 105}));
    EXPECT_FALSE(tracker.seen[1].enabled);
    EXPECT_TRUE(tracker.seen[3].checked);
    EXPECT_TRUE(tracker.seen[4].enabled);  // no handler: as in the description
    EXPECT_TRUE(tracker.seen[6].subMenu);
    // The command arrives after the menu, as a posted message would.
    EXPECT_TRUE(target.run.empty());
    QApplication::processEvents();
    EXPECT_EQ(target.run, (std::vector<unsigned>{100}));
}

TEST_F(CommandUpdateTest, Popup_withoutPointOpensAtTheCursorAndWithoutTargetIsNotUpdated)
{
    CScriptedTracker tracker;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 101, u"kept enabled");
    EXPECT_EQ(TrackUpdatedPopupMenu(nullptr, nullptr, &menu, TPM_RETURNCMD, nullptr), 0);
    EXPECT_EQ(tracker.point, QCursor::pos());
    ASSERT_EQ(tracker.seen.size(), 1u);
    EXPECT_TRUE(tracker.seen[0].enabled);
}

TEST_F(CommandUpdateTest, Popup_chosenCommandGoesToTheOwnersTarget)
{
    // The owner is a child of the window that serves the commands.
    CScriptedTracker tracker;
    tracker.choose = 100;
    QWidget* child = new QWidget(&target);
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 100, u"run");
    menu.AppendMenu(MF_STRING, 101, u"disabled");
    EXPECT_EQ(TrackUpdatedPopupMenu(child, nullptr, &menu, 0, nullptr), 1);
    tracker.choose = 101;  // chosen while its state says disabled: not run
    EXPECT_EQ(TrackUpdatedPopupMenu(child, nullptr, &menu, 0, nullptr), 1);
    QApplication::processEvents();
    EXPECT_EQ(target.run, (std::vector<unsigned>{100}));
}

TEST(CommandMenu, DefaultTrackerRunsTheMenuAlignedAtThePoint)
{
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 7, u"first");
    menu.AppendMenu(MF_STRING, 8, u"second");
    QPoint shownAt;
    QTimer::singleShot(0, [&shownAt]() {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        shownAt = popup->pos();
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    const POINT at{400, 300};
    EXPECT_EQ(TrackUpdatedPopupMenu(nullptr, nullptr, &menu, TPM_CENTERALIGN | TPM_RETURNCMD, &at), 8);
    EXPECT_EQ(shownAt, QPoint(400 - menu.GetSafeHmenu()->sizeHint().width() / 2, 300));
}

TEST(CommandMenu, ItemsAddRemoveAndReportState)
{
    CMenu menu;
    EXPECT_EQ(menu.GetMenuItemCount(), -1);
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, u"a");
    menu.AppendMenu(MF_SEPARATOR);
    menu.InsertMenu(0, MF_STRING | MF_GRAYED | MF_CHECKED, 2, u"b");
    EXPECT_EQ(menu.GetMenuItemCount(), 3);
    EXPECT_EQ(menu.GetMenuItemID(0), 2u);
    EXPECT_EQ(menu.GetMenuItemID(2), 0u);
    EXPECT_EQ(menu.GetMenuItemID(3), kMenuSubMenuId);
    EXPECT_EQ(menu.GetMenuState(2, MF_BYCOMMAND), MF_GRAYED | MF_CHECKED);
    EXPECT_EQ(menu.EnableMenuItem(2, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(menu.CheckMenuItem(0, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(menu.GetMenuState(2, MF_BYCOMMAND), 0u);
    EXPECT_EQ(menu.EnableMenuItem(77, MF_BYCOMMAND), kMenuNoItem);
    EXPECT_TRUE(menu.DeleteMenu(1, MF_BYCOMMAND));
    EXPECT_FALSE(menu.DeleteMenu(1, MF_BYCOMMAND));
    EXPECT_EQ(menu.GetMenuItemCount(), 2);
    EXPECT_FALSE(menu.LoadMenu(9798));
    EXPECT_TRUE(menu.IsNull());
}

TEST(CommandMenu, OwnerDrawnItemsShowTheirTextWithoutAccessKeys)
{
    // An address with a query string: its '&' is text, not an access key.
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    const char16_t* address = u"http://a.example/list?x=1&y=2&&z=3";
    menu.AppendMenu(MF_STRING | MF_OWNERDRAW, 1, address);
    menu.AppendMenu(MF_STRING, 2, u"&Open");
    const QList<QAction*> actions = menu.GetSafeHmenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->iconText(), QString::fromUtf16(address)) << "shown as it is";
    EXPECT_TRUE(QKeySequence::mnemonic(actions[0]->text()).isEmpty());
    EXPECT_EQ(QKeySequence::mnemonic(actions[1]->text()), QKeySequence(Qt::ALT | Qt::Key_O)) << "menu texts keep theirs";
    EXPECT_EQ(menu.GetMenuString(1, MF_BYCOMMAND).Compare(address), 0);
    ASSERT_TRUE(menu.SetMenuString(1, MF_BYCOMMAND, u"http://b.example/?a&b"));
    EXPECT_EQ(actions[0]->iconText(), QStringLiteral("http://b.example/?a&b"));
}

TEST(CommandMenu, SharedMenuResourceKeepsEachOwnersSubMenu)
{
    // Windows that share a menu resource set their own sub-menus in any order.
    const unsigned id = 9870;
    RegisterSubMenuResource(id, 3, MenuPopup(u"three", {MenuItem(30, u"x")}));
    RegisterSubMenuResource(id, 0, MenuPopup(u"zero", {}));
    RegisterSubMenuResource(id, 1, MenuPopup(u"one", {MenuItem(10, u"y")}));
    const CMenuTemplate* menu = FindMenuResource(id);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->size(), 4u);
    EXPECT_EQ((*menu)[0].text, u"zero");
    EXPECT_EQ((*menu)[1].items.at(0).id, 10u);
    EXPECT_TRUE((*menu)[2].popup && (*menu)[2].items.empty());
    EXPECT_EQ((*menu)[3].items.at(0).id, 30u);
    CMenu loaded;
    ASSERT_TRUE(loaded.LoadMenu(id));
    EXPECT_EQ(loaded.GetSubMenu(3).GetMenuItemID(0), 30u);
}

}  // namespace
