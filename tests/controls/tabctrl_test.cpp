// The tab control as a widget: the tab model with its notifications, mouse input, the scroll
// repeat, focus tracking, tooltips and the painted look.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include "support/shown_text.h"

#include "controls/tabctrl.h"

namespace {

// Scroll-repeat timers run by the test, never by the clock.
class TestTabCtrl final : public TabCtrl {
public:
    // Records the timers the control asks for, so a test can check which ids are running at what
    // interval and fire them itself.
    std::map<int, int> timers;  // running timer id -> interval
    // Calls the control's timer handler directly, as if timer id had elapsed.
    void Fire(int id) { OnTimer(id); }
    // Lets a test end the mouse capture, which a real capture loss would otherwise have to
    // trigger.
    void LoseCapture() { OnCaptureChanged(); }

protected:
    // Replaces the real timer, so no repeat ever fires by itself during a test.
    void SetTimer(int id, int ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
};

// Turns a tab's caption into text for event strings; a null tab becomes "null", as in right clicks
// outside any tab.
std::string Name(const CTabCtrlItem* tab)
{
    return tab ? QString::fromUtf16(tab->caption.Get()).toStdString() : std::string("null");
}

// Turns each notification into one string, in call order, so a test can compare the whole sequence
// at once.
class Recorder final : public CTabCtrlNotify {
public:
    std::vector<std::string> events;

    void OnInsertingTab(TabCtrl*, QWidget*, const char16_t* caption, int) override
    {
        events.push_back("inserting " + QString::fromUtf16(caption).toStdString());
    }
    void OnTabInserted(TabCtrl* ctrl, CTabCtrlItem* tab) override
    {
        // The index is looked up during the notification, so the string shows that the tab is
        // already in the list when it is reported.
        events.push_back("inserted " + Name(tab) + " at " + std::to_string(ctrl->IndexOf(tab)));
    }
    void OnDeletingTab(TabCtrl*, CTabCtrlItem* tab) override { events.push_back("deleting " + Name(tab)); }
    void OnTabSelected(TabCtrl*, CTabCtrlItem* tab) override { events.push_back("selected " + Name(tab)); }
    void OnTabPressed(TabCtrl*, CTabCtrlItem* tab, int, int) override { events.push_back("pressed " + Name(tab)); }
    void OnTabDblClick(TabCtrl*, CTabCtrlItem* tab, int, int) override { events.push_back("dblclick " + Name(tab)); }
    void OnTabRButtonDown(TabCtrl*, CTabCtrlItem* tab, int, int) override
    {
        events.push_back("rdown " + Name(tab));
    }
    void OnTabRButtonUp(TabCtrl*, CTabCtrlItem* tab, int, int) override { events.push_back("rup " + Name(tab)); }
};

// Seven 14 x 14 glyphs on magenta, each with a black 4 x 4 block at (5, 5).
QImage MakeGlyphs()
{
    // 98 = 7 glyphs x 14 pixels. Magenta is the colour SetImageList turns transparent, as the
    // configuration test checks.
    QImage image(98, 14, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRect(i * 14 + 5, 5, 4, 4), Qt::black);
    return image;
}

// Distinct colours for every system colour the look uses.
const QColor kFace(0xF0, 0xF0, 0xF0);
// Each role gets its own colour, so a pixel read from a grab tells which role painted it.
const QColor kShadow(0xA0, 0xA0, 0xA0);
const QColor kDarkShadow(0x69, 0x69, 0x69);
const QColor kWindow(0xFF, 0xFF, 0xFF);
const QColor kText(0x00, 0x00, 0x00);
const QColor kGray(0x6D, 0x6D, 0x6D);
const QColor kHighlight(0x00, 0x78, 0xD7);
const QColor kWorkspace(0xAB, 0xAB, 0xAB);

QPalette TestPalette()
{
    QPalette pal;
    pal.setColor(QPalette::Button, kFace);
    pal.setColor(QPalette::Dark, kShadow);
    pal.setColor(QPalette::Shadow, kDarkShadow);
    pal.setColor(QPalette::Base, kWindow);
    pal.setColor(QPalette::ButtonText, kText);
    // Only the disabled text colour is set, so grey glyphs show up as kGray and not the normal
    // text colour.
    pal.setColor(QPalette::Disabled, QPalette::Text, kGray);
    pal.setColor(QPalette::Highlight, kHighlight);
    // The Mid role carries kWorkspace, the colour a control without tabs fills itself with.
    pal.setColor(QPalette::Mid, kWorkspace);
    return pal;
}

// Reads a COLORREF as red in the low byte, then green, then blue.
QColor FromColorRef(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Packs the channels the same way, so colours can go through MixColors and back for comparison
// with grabbed pixels.
COLORREF ToColorRef(const QColor& c) { return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16); }

class TabCtrlTest : public ::testing::Test {
protected:
    // Notify target and glyphs are set before Create, so the control exists with its notifications
    // wired and scroll buttons available. The palette comes after Create and before anything is
    // painted.
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(400, 200);
        ctrl = new TestTabCtrl;
        ctrl->SetNotify(&rec);
        const QImage glyphs = MakeGlyphs();
        ASSERT_TRUE(ctrl->SetImageList(&glyphs, 14, 14));
        // 400 x 200 at the host's origin; kTabCtrlStyleVisible makes the control shown together
        // with the host.
        ASSERT_TRUE(ctrl->Create(host.get(), kTabCtrlStyleVisible, RECT{0, 0, 400, 200}, 0xE900));
        ctrl->setPalette(TestPalette());
        host->show();
    }

    // Destroys the host, and with it the control, while rec still exists. In member order rec
    // would be destroyed before host.
    void TearDown() override { host.reset(); }

    QWidget* AddTab(const char16_t* caption, bool withWindow = true)
    {
        // A window made a child of the control, or none; the paint and scroll tests use tabs
        // without windows.
        QWidget* window = withWindow ? new QWidget(ctrl) : nullptr;
        // Index -1 appends.
        ctrl->InsertItem(-1, window, caption, -1);
        return window;
    }

    QPoint Centre(int index) const
    {
        RECT r{};
        ctrl->GetItemRect(index, &r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    static QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

    // Press and double-click events carry their own button as held, while release and move carry
    // none. The event is sent straight to the control, so no real cursor or capture is involved.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint pos)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                          ? Qt::MouseButtons(Qt::NoButton)
                                          : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(pos), QPointF(ctrl->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(ctrl, &e);
    }
    void Move(QPoint pos) { Mouse(QEvent::MouseMove, Qt::NoButton, pos); }
    // Moving first lets the control update its hover state at the point before the press arrives,
    // as a real pointer would.
    void Click(QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        Move(pos);
        Mouse(QEvent::MouseButtonPress, button, pos);
        Mouse(QEvent::MouseButtonRelease, button, pos);
    }

    // Enough wide tabs to scroll in a 400-pixel control; the first one selected.
    void AddManyTabs()
    {
        // Twelve identical long captions are far wider than 400 pixels, so the strip must scroll.
        // The assertion leaves room for several 15-pixel steps.
        for (int i = 0; i < 12; ++i)
            AddTab(u"A rather long tab caption", false);
        // Recomputes the layout, so the scroll buttons and offsets below are up to date.
        ctrl->Update(true);
        ASSERT_GT(ctrl->GetLayout().GetLargestOffset(), 100);
    }

    // Grabs a fresh rendering at every call, so the colour reflects the control's state right now.
    QColor Pixel(QPoint p) const { return ctrl->grab().toImage().pixelColor(p); }

    std::unique_ptr<QWidget> host;
    // Owned by the host widget, not by the fixture.
    TestTabCtrl* ctrl = nullptr;
    Recorder rec;
};

}  // namespace

TEST_F(TabCtrlTest, InsertFirstTab_selectsItAndShowsItsWindowAtTheNextUpdate)
{
    QWidget* first = AddTab(u"First");
    EXPECT_EQ(ctrl->GetCurSel(), 0);
    // The selected tab's window stays hidden until Update lays the control out.
    EXPECT_FALSE(first->isVisible());
    ctrl->Update(true);
    EXPECT_TRUE(first->isVisible());
    // The window area less its insets (1 left, 1 right, 1 bottom).
    const RECT area = ctrl->GetWindowArea();
    EXPECT_EQ(first->geometry(), QRect(area.left + 1, area.top, area.right - area.left - 2, area.bottom - area.top - 1));

    QWidget* second = new QWidget(ctrl);
    second->show();
    ctrl->InsertItem(-1, second, u"Second", -1);
    // A window that was shown is hidden on insertion when its tab is not selected.
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(ctrl->GetCurSel(), 0);
    // Each insertion reports "inserting" with the caption before the tab exists, then "inserted"
    // with its final index.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"inserting First", "inserted First at 0", "inserting Second",
                                                    "inserted Second at 1"}));
}

TEST_F(TabCtrlTest, InsertItem_placesAndKeepsTheSelectedTab)
{
    AddTab(u"A");
    AddTab(u"B");
    ctrl->SetCurSel(1);
    // Out of range appends; an index in range inserts before that tab.
    EXPECT_EQ(ctrl->InsertItem(99, nullptr, u"C", -1), 2);
    // A null caption gives an empty caption, shown as "" below.
    EXPECT_EQ(ctrl->InsertItem(0, nullptr, nullptr, -1), 0);
    EXPECT_EQ(ctrl->InsertItem(1, nullptr, u"D", -1), 1);
    ASSERT_EQ(ctrl->GetItemCount(), 5);
    const char* order[] = {"", "D", "A", "B", "C"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Name(ctrl->GetItem(i)), order[i]) << i;
    // The selection follows its tab: inserting before it moves its index.
    EXPECT_EQ(Name(ctrl->GetSelectedItem()), "B");
    // B started at 1; the two insertions at 0 and 1 put it at 3.
    EXPECT_EQ(ctrl->GetCurSel(), 3);
    EXPECT_EQ(ctrl->GetItem(5), nullptr);
    EXPECT_EQ(ctrl->GetItem(-1), nullptr);
}

TEST_F(TabCtrlTest, DeleteItem_selectsNeighbourPassingOverInactiveTabs)
{
    struct Case {
        int selected;
        int inactive;  // -1: none
        int deleted;
        const char* expected;
    } cases[] = {
        {1, -1, 1, "C"},  // middle: right neighbour
        {3, -1, 3, "C"},  // last: left neighbour
        {1, 2, 1, "D"},   // the inactive right neighbour is passed over
        {3, 2, 3, "B"},   // and the inactive left one too
        {0, -1, 2, "A"},  // another tab: the selection stays
    };
    for (const Case& c : cases) {
        // Each case starts again from four fresh tabs A..D, deleting from the front until none is
        // left.
        while (ctrl->GetItemCount() > 0)
            ctrl->DeleteItem(0);
        for (const char16_t* caption : {u"A", u"B", u"C", u"D"})
            AddTab(caption);
        if (c.inactive >= 0)
            ctrl->SetItemInactive(ctrl->GetItem(c.inactive), true);
        ctrl->SetCurSel(c.selected);
        // Laid out before deletion, so the deleted tab's window is visible and its hiding can be
        // checked.
        ctrl->Update(true);
        QWidget* window = ctrl->GetItem(c.deleted)->window;
        rec.events.clear();
        ctrl->DeleteItem(c.deleted);
        EXPECT_EQ(Name(ctrl->GetSelectedItem()), c.expected) << c.selected << " " << c.deleted;
        EXPECT_FALSE(window->isVisible());
        // The single event is the "deleting" notification: choosing the neighbour sends no
        // "selected".
        EXPECT_EQ(rec.events.size(), 1u);
    }
    // Indices out of range are ignored; the last case left three tabs.
    ctrl->DeleteItem(7);
    ctrl->DeleteItem(-1);
    EXPECT_EQ(ctrl->GetItemCount(), 3);
}

TEST_F(TabCtrlTest, DeleteLastTab_clearsSelectionAndScrolling)
{
    AddManyTabs();
    // Hovers, presses and releases the scroll-right button to scroll by one step.
    Move(Centre(ctrl->GetLayout().GetScrollRightRect()));
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Centre(ctrl->GetLayout().GetScrollRightRect()));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Centre(ctrl->GetLayout().GetScrollRightRect()));
    ASSERT_GT(ctrl->GetLayout().GetScrollOffset(), 0);
    // After scrolling, the first tabs may lie outside the tabs area, so the first tab with a
    // visible part is the one hovered.
    int hovered = -1;
    for (int i = 0; i < ctrl->GetItemCount() && hovered < 0; ++i) {
        if (!TabRect::IsEmpty(ctrl->GetLayout().VisiblePart(*ctrl->GetItem(i))))
            hovered = i;
    }
    Move(Centre(hovered));
    ASSERT_EQ(ctrl->GetHotTab(), ctrl->GetItem(hovered));
    while (ctrl->GetItemCount() > 0)
        ctrl->DeleteItem(0);
    // With the last tab gone there is no selection, no scroll offset and no hot tab or element,
    // because the hot tab would point at a deleted item.
    EXPECT_EQ(ctrl->GetCurSel(), -1);
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 0);
    EXPECT_FALSE(ctrl->GetLayout().IsScrollLeftEnabled());
    EXPECT_EQ(ctrl->GetHotElement(), TabElement::None);
    EXPECT_EQ(ctrl->GetHotTab(), nullptr);
}

TEST_F(TabCtrlTest, SetCurSel_swapsWindowsWithoutNotifying)
{
    QWidget* a = AddTab(u"A");
    QWidget* b = AddTab(u"B");
    ctrl->Update(true);
    rec.events.clear();
    ctrl->SetCurSel(1);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(ctrl->GetCurSel(), 1);
    // Indices out of range, 5 and -1, leave the selection as it was.
    ctrl->SetCurSel(5);
    ctrl->SetCurSel(-1);
    EXPECT_EQ(ctrl->GetCurSel(), 1);
    // Selecting through the API swaps the windows but sends no notification.
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(TabCtrlTest, InactiveSelectedTab_isReplacedAtTheNextLayout)
{
    QWidget* a = AddTab(u"A");
    QWidget* b = AddTab(u"B");
    ctrl->Update(true);
    ctrl->SetItemInactive(ctrl->GetItem(0), true);
    EXPECT_EQ(ctrl->GetCurSel(), 0);  // only the record changed
    ctrl->Update(true);
    // At the next Update the inactive selected tab is replaced by the next active one, B, and its
    // window shown.
    EXPECT_EQ(ctrl->GetCurSel(), 1);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    // An inactive tab takes no width in the strip.
    EXPECT_EQ(ctrl->GetItem(0)->width, 0);
    // Both neighbours of B are skipped: A is inactive and there is no tab after B.
    EXPECT_EQ(ctrl->GetNextItem(ctrl->GetItem(1)), nullptr);
    EXPECT_EQ(ctrl->GetPrevItem(ctrl->GetItem(1)), nullptr);

    // Every tab inactive: none is selected.
    ctrl->SetItemInactive(ctrl->GetItem(1), true);
    ctrl->Update(true);
    EXPECT_EQ(ctrl->GetCurSel(), -1);
}

TEST_F(TabCtrlTest, Click_selectsTabAndNotifies)
{
    QWidget* a = AddTab(u"A");
    AddTab(u"B");
    QWidget* c = AddTab(u"C");
    ctrl->Update(true);
    rec.events.clear();

    // A press on an unselected tab reports the press, then the selection.
    Click(Centre(2));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"pressed C", "selected C"}));
    EXPECT_EQ(ctrl->GetCurSel(), 2);
    EXPECT_TRUE(c->isVisible());
    EXPECT_FALSE(a->isVisible());

    // Pressing the selected tab tells of the press only.
    rec.events.clear();
    Click(Centre(2));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"pressed C"}));

    // A click into the window area or the strip beside the tabs does nothing.
    rec.events.clear();
    Click(QPoint(200, 150));
    // Three short captions end long before x 300, so this point is strip with no tab under it.
    Click(QPoint(300, 10));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(ctrl->GetCurSel(), 2);

    // The point is the centre of tab 1. The hit test reports the index and TCHT_ONITEM on a tab,
    // and -1 with TCHT_NOWHERE in the window area.
    TCHITTESTINFO info{{Centre(1).x(), Centre(1).y()}, 0};
    EXPECT_EQ(ctrl->HitTest(&info), 1);
    EXPECT_EQ(info.flags, TCHT_ONITEM);
    info.pt = POINT{200, 150};
    EXPECT_EQ(ctrl->HitTest(&info), -1);
    EXPECT_EQ(info.flags, TCHT_NOWHERE);
}

TEST_F(TabCtrlTest, DoubleClick_pressesAgainThenNotifies)
{
    AddTab(u"A");
    AddTab(u"B");
    ctrl->Update(true);
    rec.events.clear();
    const QPoint p = Centre(1);
    Move(p);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, p);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, p);
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, p);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, p);
    // The double-click event reports another press before the double click. B is already selected
    // by then, so no second "selected" follows.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"pressed B", "selected B", "pressed B", "dblclick B"}));
}

TEST_F(TabCtrlTest, RightClick_reportsTabOrNull)
{
    AddTab(u"A");
    AddTab(u"B");
    ctrl->Update(true);
    rec.events.clear();
    Click(Centre(1), Qt::RightButton);
    Click(QPoint(200, 150), Qt::RightButton);
    // Down and up are both reported, with the tab under the pointer or null outside the tabs.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"rdown B", "rup B", "rdown null", "rup null"}));
    // A right click does not select.
    EXPECT_EQ(ctrl->GetCurSel(), 0);
}

TEST_F(TabCtrlTest, ScrollRightHeld_stepsAtOnceThenRepeatsWhileOverTheButton)
{
    AddManyTabs();
    const QPoint button = Centre(ctrl->GetLayout().GetScrollRightRect());
    rec.events.clear();
    Move(button);
    EXPECT_EQ(ctrl->GetHotElement(), TabElement::ScrollRight);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, button);
    EXPECT_EQ(ctrl->GetPressedButton(), TabElement::ScrollRight);
    // The press steps at once by 15 pixels and starts the delay timer, id 3 at 300 ms.
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 15);
    EXPECT_EQ(ctrl->timers, (std::map<int, int>{{3, 300}}));

    ctrl->Fire(3);
    // When the delay elapses it is replaced by the repeat timer, id 4 at 20 ms.
    EXPECT_EQ(ctrl->timers, (std::map<int, int>{{4, 20}}));
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 15);  // the delay itself does not scroll
    ctrl->Fire(4);
    ctrl->Fire(4);
    // Each repeat adds another 15: 15 + 2 x 15 = 45.
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 45);

    // Off the held button the repeat pauses; back over it, it resumes.
    Move(QPoint(200, 150));
    ctrl->Fire(4);
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 45);
    Move(button);
    ctrl->Fire(4);
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 60);

    // The offset stops at the largest one.
    for (int i = 0; i < 200; ++i)
        ctrl->Fire(4);
    // 200 more steps go far past the end; the offset stays at the largest offset and the right
    // button turns off.
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), ctrl->GetLayout().GetLargestOffset());
    EXPECT_FALSE(ctrl->GetLayout().IsScrollRightEnabled());

    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, button);
    EXPECT_EQ(ctrl->GetPressedButton(), TabElement::None);
    EXPECT_TRUE(ctrl->timers.empty());
    // Scroll buttons send no tab notifications.
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(TabCtrlTest, ScrollLeft_stopsAtZeroAndCaptureLossReleases)
{
    AddManyTabs();
    const QPoint left = Centre(ctrl->GetLayout().GetScrollLeftRect());
    Move(left);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, left);
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 0);
    // The left button uses its own pair of ids: 1 for the 300 ms delay and 2 for the 20 ms repeat.
    EXPECT_EQ(ctrl->timers, (std::map<int, int>{{1, 300}}));
    ctrl->Fire(1);
    ctrl->Fire(2);
    // Already at 0, a repeat cannot scroll any further left.
    EXPECT_EQ(ctrl->GetLayout().GetScrollOffset(), 0);
    EXPECT_EQ(ctrl->timers, (std::map<int, int>{{2, 20}}));

    // A released button's delay timer starts no repeat.
    ctrl->LoseCapture();
    EXPECT_EQ(ctrl->GetPressedButton(), TabElement::None);
    EXPECT_TRUE(ctrl->timers.empty());
    // The delay id fired after the release starts nothing, because no button is pressed any more.
    ctrl->Fire(1);
    EXPECT_TRUE(ctrl->timers.empty());
}

TEST_F(TabCtrlTest, ScrollButtons_neverHotOrPressedWithoutSelection)
{
    AddManyTabs();
    for (int i = 0; i < ctrl->GetItemCount(); ++i)
        ctrl->SetItemInactive(ctrl->GetItem(i), true);
    // With every tab inactive the layout leaves no tab selected.
    ctrl->Update(true);
    ASSERT_EQ(ctrl->GetCurSel(), -1);
    const QPoint button = Centre(ctrl->GetLayout().GetScrollRightRect());
    Move(button);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, button);
    EXPECT_EQ(ctrl->GetHotElement(), TabElement::None);
    EXPECT_EQ(ctrl->GetPressedButton(), TabElement::None);
    EXPECT_TRUE(ctrl->timers.empty());
}

TEST_F(TabCtrlTest, FocusIntoControl_passesToSelectedTabWindow)
{
    QWidget* a = AddTab(u"A");
    QWidget* b = AddTab(u"B");
    ctrl->Update(true);
    // Focus only moves inside the active window, so the host is activated and the test waits for
    // that before checking focus.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));

    ctrl->setFocus();
    // Focus given to the control goes on to the selected tab's window.
    EXPECT_TRUE(a->hasFocus());
    // A click on another tab selects it and moves the focus into its window.
    Click(Centre(1));
    EXPECT_TRUE(b->hasFocus());
}

TEST_F(TabCtrlTest, FocusTracking_registryFollowsFocusInsideTheControl)
{
    // One hook object for the process; controls register with it to hear about focus changes.
    CTabCtrlCallWndHook& hook = CTabCtrlCallWndHook::Get();
    QWidget* a = AddTab(u"A");
    ctrl->Update(true);
    // A grandchild of the control, used to show that descendants at any depth count.
    QWidget* inner = new QWidget(a);
    auto* outside = new QLineEdit(host.get());
    // A sibling outside the control that can take focus.
    outside->setGeometry(0, 190, 50, 10);
    outside->show();

    EXPECT_FALSE(hook.IsRegistered(ctrl));
    ctrl->SetTrackFocus(true);
    EXPECT_TRUE(hook.IsRegistered(ctrl));
    EXPECT_FALSE(ctrl->IsActive());

    // Messages for a descendant reach the control; messages for other windows do not.
    hook.OnFocusMessage(true, inner);
    EXPECT_TRUE(ctrl->IsActive());
    // Focus lost by a window outside the control does not touch the state.
    hook.OnFocusMessage(false, outside);
    EXPECT_TRUE(ctrl->IsActive());
    hook.OnFocusMessage(false, inner);
    EXPECT_FALSE(ctrl->IsActive());

    // Real focus changes of the application drive it too.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    a->setFocus();
    EXPECT_TRUE(ctrl->IsActive());
    outside->setFocus();
    EXPECT_FALSE(ctrl->IsActive());

    // Turning tracking off leaves the registry and the inactive state.
    hook.OnFocusMessage(true, a);
    ctrl->SetTrackFocus(false);
    EXPECT_FALSE(hook.IsRegistered(ctrl));
    EXPECT_FALSE(ctrl->IsActive());

    // The window's end unregisters a tracking control.
    ctrl->SetTrackFocus(true);
    // Tracking is on again here, so this step checks that destroying the window unregisters the
    // control.
    ctrl->DestroyWindow();
    EXPECT_FALSE(hook.IsRegistered(ctrl));
}

TEST(TabCtrlFocus, TrackingSetBeforeCreate_registersAtCreate)
{
    // Declared before the control, so the host outlives it.
    QWidget host;
    TabCtrl ctrl;
    ctrl.SetTrackFocus(true);
    // Tracking asked for before Create only takes effect once the window exists.
    EXPECT_FALSE(CTabCtrlCallWndHook::Get().IsRegistered(&ctrl));
    ASSERT_TRUE(ctrl.Create(&host, 0, RECT{0, 0, 100, 50}, 1));
    EXPECT_TRUE(CTabCtrlCallWndHook::Get().IsRegistered(&ctrl));
    // A second creation, or one without a parent, fails.
    EXPECT_FALSE(ctrl.Create(&host, 0, RECT{0, 0, 100, 50}, 1));
    TabCtrl orphan;
    EXPECT_FALSE(orphan.Create(nullptr, 0, RECT{0, 0, 100, 50}, 1));
}

TEST_F(TabCtrlTest, DestroyWindow_takesEveryTabDown)
{
    QWidget* a = AddTab(u"A");
    AddTab(u"B");
    ctrl->Update(true);
    rec.events.clear();
    ctrl->DestroyWindow();
    // One "deleting" per tab, in list order.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"deleting A", "deleting B"}));
    EXPECT_EQ(ctrl->GetItemCount(), 0);
    EXPECT_EQ(ctrl->GetCurSel(), -1);
    EXPECT_FALSE(a->isVisible());
    // The tooltip control goes down with the window.
    EXPECT_EQ(ctrl->GetToolTips(), nullptr);
}

TEST_F(TabCtrlTest, Tooltips_scrollButtonsCutOffCaptionsAndOwnerTools)
{
    // A short tab comes first, so tab 0 fits while a later, long one is cut by the area's edge.
    AddTab(u"Short");
    AddManyTabs();
    const CTabStripLayout& layout = ctrl->GetLayout();
    EXPECT_EQ(QString::fromUtf16(ctrl->GetScrollLeftTip()), "Scroll Left");

    Move(Centre(layout.GetScrollLeftRect()));
    EXPECT_EQ(QString::fromUtf16(ctrl->GetTooltipText()), "Scroll Left");
    Move(Centre(layout.GetScrollRightRect()));
    EXPECT_EQ(QString::fromUtf16(ctrl->GetTooltipText()), "Scroll Right");

    // A fully visible tab has no tip; one cut by the tabs area's edge shows its whole caption.
    Move(Centre(0));
    // A fully visible tab gives an empty tip.
    EXPECT_EQ(QString::fromUtf16(ctrl->GetTooltipText()), "");
    int cut = -1;
    for (int i = 0; i < ctrl->GetItemCount() && cut < 0; ++i) {
        if (layout.IsCutOff(*ctrl->GetItem(i)))
            cut = i;
    }
    // Greater than 0, because tab 0 is the short one and is never cut.
    ASSERT_GT(cut, 0);
    const RECT visible = layout.VisiblePart(*ctrl->GetItem(cut));
    // y 10 lies within the strip; x is the middle of the tab's visible part.
    const QPoint inCut((visible.left + visible.right) / 2, 10);
    Move(inCut);
    EXPECT_EQ(QString::fromUtf16(ctrl->GetTooltipText()), "A rather long tab caption");
    Move(QPoint(200, 150));
    EXPECT_EQ(QString::fromUtf16(ctrl->GetTooltipText()), "");

    // An owner's tool over a tab wins over the control's answer, but not over a scroll button.
    CTabToolTipCtrl* tips = ctrl->GetToolTips();
    ASSERT_NE(tips, nullptr);
    // An owner tool covering the whole strip, with id 1.
    tips->AddTool(1, layout.GetStripRect(), u"owner text");
    EXPECT_EQ(QString::fromUtf16(ctrl->TooltipTextAt(POINT{inCut.x(), inCut.y()}, nullptr)), "owner text");
    const QPoint button = Centre(layout.GetScrollRightRect());
    // Over a scroll button the control's own text still wins over the owner tool.
    EXPECT_EQ(QString::fromUtf16(ctrl->TooltipTextAt(POINT{button.x(), button.y()}, nullptr)), "Scroll Right");
    EXPECT_EQ(tips->GetToolCount(), 1);
    tips->DelTool(1);
    EXPECT_EQ(QString::fromUtf16(ctrl->TooltipTextAt(POINT{inCut.x(), inCut.y()}, nullptr)),
              "A rather long tab caption");

    // The help event shows the answer.
    QHelpEvent help(QEvent::ToolTip, button, ctrl->mapToGlobal(button));
    QApplication::sendEvent(ctrl, &help);
    EXPECT_EQ(QToolTip::text(), "Scroll Right");
    QToolTip::hideText();
}

TEST_F(TabCtrlTest, Tooltip_showsAPageTitleAsWritten)
{
    AddManyTabs();
    const CTabStripLayout& layout = ctrl->GetLayout();
    int cut = -1;
    for (int i = 0; i < ctrl->GetItemCount() && cut < 0; ++i) {
        if (layout.IsCutOff(*ctrl->GetItem(i)))
            cut = i;
    }
    ASSERT_GT(cut, 0);
    const QString title = kMarkupTitle + QStringLiteral(" and a long rest of the title");
    // The caption is set to a title with markup, followed by enough text to keep the tab cut off.
    ctrl->SetItemText(ctrl->GetItem(cut), reinterpret_cast<const char16_t*>(title.utf16()));
    // A relayout follows the new caption, so the visible part and the cut check below use the new
    // width.
    ctrl->Update(true);
    const RECT visible = ctrl->GetLayout().VisiblePart(*ctrl->GetItem(cut));
    ASSERT_TRUE(ctrl->GetLayout().IsCutOff(*ctrl->GetItem(cut)));
    const QPoint inCut((visible.left + visible.right) / 2, 10);
    Move(inCut);
    QHelpEvent help(QEvent::ToolTip, inCut, ctrl->mapToGlobal(inCut));
    QApplication::sendEvent(ctrl, &help);
    // ShownText gives the text as a tooltip with Qt::AutoText would display it. Its equality with
    // the title shows the caption as written, with the markup not taken as formatting.
    EXPECT_EQ(ShownText(QToolTip::text(), Qt::AutoText), title);
    QToolTip::hideText();
}

TEST_F(TabCtrlTest, Paint_noTabFillsClientWithWorkspaceColour)
{
    const QImage image = ctrl->grab().toImage();
    // Corners and centre: with no tab, every part of the client shows the workspace colour.
    for (const QPoint& p : {QPoint(0, 0), QPoint(399, 0), QPoint(200, 100), QPoint(0, 199), QPoint(399, 199)})
        EXPECT_EQ(image.pixelColor(p), kWorkspace) << p.x() << "," << p.y();
}

TEST_F(TabCtrlTest, Paint_selectedTabOutlineAndWindowFrame)
{
    AddTab(u"A", false);
    AddTab(u"B", false);
    AddTab(u"C", false);
    ctrl->Update(true);
    RECT a{}, b{}, c{};
    ctrl->GetItemRect(0, &a);
    ctrl->GetItemRect(1, &b);
    ctrl->GetItemRect(2, &c);
    const RECT area = ctrl->GetWindowArea();
    QImage image = ctrl->grab().toImage();
    // The first tab selected: its left edge runs down to the window-area frame.
    EXPECT_EQ(image.pixelColor(a.left, a.bottom - 1), kShadow);
    // Three pixels in, the bottom row has the window colour: the selected tab has no bottom line
    // and opens into the window area.
    EXPECT_EQ(image.pixelColor(a.left + 3, a.bottom - 1), kWindow);  // opens into the window area
    // The window area's frame is drawn in shadow on the left and at the bottom right.
    EXPECT_EQ(image.pixelColor(area.left, area.top + 10), kShadow);
    EXPECT_EQ(image.pixelColor(area.right - 1, area.bottom - 1), kShadow);
    // Tabs right of the selected one draw their right edge, not their left one.
    EXPECT_EQ(image.pixelColor(c.right - 1, c.top + 5), kShadow);
    // 8 pixels down the left edge of C there is no shadow: tabs right of the selected one draw
    // their right edge only.
    EXPECT_NE(image.pixelColor(c.left, c.top + 8), kShadow);

    // Any other selected tab leaves a one-pixel gap at the bottom of its left edge.
    ctrl->SetCurSel(1);
    ctrl->Update(true);
    image = ctrl->grab().toImage();
    // With B selected, its left edge stops one row short of its bottom, leaving the window colour
    // there.
    EXPECT_EQ(image.pixelColor(b.left, b.bottom - 1), kWindow);
    EXPECT_EQ(image.pixelColor(b.left, b.bottom - 2), kShadow);
    // The strip's bottom line runs under the tabs that are not selected.
    EXPECT_EQ(image.pixelColor(a.left + 3, a.bottom - 1), kShadow);
}

TEST_F(TabCtrlTest, Paint_scrollButtonFaceFollowsHotAndPressed)
{
    AddManyTabs();
    const RECT r = ctrl->GetLayout().GetScrollRightRect();
    // One pixel inside the corner is face; (6, 6) lies in the glyph's black 4 x 4 block at (5, 5).
    const QPoint face(r.left + 1, r.top + 1);
    const QPoint glyph(r.left + 6, r.top + 6);
    const COLORREF highlight = ToColorRef(kHighlight);
    const COLORREF window = ToColorRef(kWindow);
    // Hot faces are the highlight mixed with the window colour, 30 percent of highlight when only
    // hot and 22 when hot and pressed, converted back to QColor for comparison.
    const QColor at30 = FromColorRef(MixColors(highlight, window, 30));
    const QColor at22 = FromColorRef(MixColors(highlight, window, 22));

    // Before any hover, the glyph's opaque block is drawn in the text colour.
    EXPECT_EQ(Pixel(glyph), kText);
    Move(Centre(r));
    EXPECT_EQ(Pixel(face), at30);  // hot
    // A hot button also gets a highlight border, seen at its top left corner.
    EXPECT_EQ(Pixel(QPoint(r.left, r.top)), kHighlight);
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Centre(r));
    EXPECT_EQ(Pixel(face), at22);  // hot and pressed
    Move(QPoint(200, 150));
    // Moved off while still pressed, the face goes back to the hot colour, not to plain.
    EXPECT_EQ(Pixel(face), at30);  // pressed, not hot
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(200, 150));
    // Released away from the button, it is neither hot nor pressed, so the hot face is gone.
    EXPECT_NE(Pixel(face), at30);

    // With no tab selected every glyph is grey.
    for (int i = 0; i < ctrl->GetItemCount(); ++i)
        ctrl->SetItemInactive(ctrl->GetItem(i), true);
    ctrl->Update(true);
    // The glyph block turns to the disabled text colour once no tab is selected.
    EXPECT_EQ(Pixel(glyph), kGray);
}

TEST(TabCtrlConfig, ImageListAndFontsAndSamples)
{
    QWidget host;  // before the control, which it must outlive
    TabCtrl ctrl;
    const QImage glyphs = MakeGlyphs();
    EXPECT_TRUE(ctrl.SetImageList(&glyphs, 14, 14));
    EXPECT_TRUE(ctrl.HasImages());
    // The magenta background becomes fully transparent, and the black block keeps its colour.
    EXPECT_EQ(ctrl.GetGlyphs().pixelColor(0, 0).alpha(), 0);  // magenta is transparent
    EXPECT_EQ(ctrl.GetGlyphs().pixelColor(5, 5), QColor(Qt::black));
    // 200-pixel glyphs do not fit in the 98-pixel strip; the call fails and leaves no images set.
    EXPECT_FALSE(ctrl.SetImageList(&glyphs, 200, 14));
    EXPECT_FALSE(ctrl.HasImages());
    // A null image succeeds and clears the images.
    EXPECT_TRUE(ctrl.SetImageList(nullptr, 14, 14));
    EXPECT_FALSE(ctrl.HasImages());

    LOGFONTW lf{};
    // A negative height of -11 becomes a pixel size of 11.
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    const char16_t face[] = u"DejaVu Sans";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    EXPECT_TRUE(ctrl.SetNormalFont(lf));
    EXPECT_EQ(ctrl.GetNormalFont().pixelSize(), 11);
    EXPECT_TRUE(ctrl.GetNormalFont().bold());
    // Filling the whole face name removes its terminating zero, and SetNormalFont then refuses the
    // font.
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'x');
    EXPECT_FALSE(ctrl.SetNormalFont(lf));  // a face name without its end

    // Samples bound the widths of the tabs in the control's fonts.
    ctrl.SetWidthSample(kTabMinSampleNormal, u"MMMMMMMMMM");
    ctrl.SetWidthSample(kTabMinSampleSelected, u"MMMMMMMMMM");
    ASSERT_TRUE(ctrl.Create(&host, 0, RECT{0, 0, 600, 100}, 1));
    ctrl.InsertItem(-1, nullptr, u"i", -1);
    ctrl.Update(false);
    RECT r{};
    ASSERT_TRUE(ctrl.GetItemRect(0, &r));
    const int bound = std::min(ctrl.GetLayout().GetSampleWidth(kTabMinSampleNormal),
                               ctrl.GetLayout().GetSampleWidth(kTabMinSampleSelected));
    EXPECT_GT(bound, 20);
    // The raised width plus the tab's insets of 3 on each side.
    EXPECT_EQ(RectWidth(r), bound + 6);
    // Asking for a tab that does not exist returns false.
    EXPECT_FALSE(ctrl.GetItemRect(1, &r));
}
