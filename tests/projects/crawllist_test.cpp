// The crawl list in its step views: header sorting and checking, the kind cells of the rules
// step, the check icon, and the list commands by button, context menu and key.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/htmlsyncowner.h"
#include "controls/commands.h"
#include "controls/titletip.h"
#include "platform/ddx.h"
#include "projects/crawldesk.h"
#include "projects/crawllist.h"
#include "support/listcell.h"
#include "support/scripted_ui.h"
#include "support/user_mouse.h"

namespace {

// Gives the view the minimum it needs from a sync owner: it owns the frame widget that every
// frame-window query returns, reports no result browser and no target for GetKsaInfosTarget, and
// shows no guide.
class CListSyncOwner final : public IHtmlSyncOwner {
public:
    QWidget* GetFrameWindow() override { return &m_frame; }
    bool IsResultBrowser(const CHTMLSync*) override { return false; }
    IKsaInfosTarget* GetKsaInfosTarget() override { return nullptr; }
    bool ShowGuide(unsigned) override { return false; }
    QWidget m_frame;
};

// Host for the desk. The crawl settings round-trip through m_settings, so a Get returns the last
// Set. Batch and status calls do nothing. GetFrameWindow returns the sync owner's frame, so both
// interfaces hand out one widget.
class CListDeskHost final : public ICrawlDeskHost {
public:
    IHtmlSyncOwner* GetHtmlSyncOwner() override { return &m_owner; }
    QWidget* GetFrameWindow() override { return &m_owner.m_frame; }
    CCrawlSettings GetCrawlSettings() override { return m_settings; }
    void SetCrawlSettings(const CCrawlSettings& s) override { m_settings = s; }
    IBatchSaveHost* GetBatchSaveHost() override { return nullptr; }
    void BeginBatch() override {}
    void EndBatch() override {}
    void PushStatusText(const char16_t*) override {}

    CListSyncOwner m_owner;
    CCrawlSettings m_settings;
};

// Records the items of the context menu as it opens and chooses one.
class CMenuRecorder final : public IPopupMenuTracker {
public:
    // Installs this recorder as the popup tracker and keeps the one it replaces; the destructor
    // puts that one back. A recorder therefore catches only the menus opened during its own scope.
    CMenuRecorder() { m_previous = SetPopupMenuTracker(this); }
    ~CMenuRecorder() override { SetPopupMenuTracker(m_previous); }
    // Instead of showing the menu, records each command item with its enabled state and returns
    // the action whose id equals choose. When choose is 0 or matches no item it returns null, so
    // nothing is chosen. If several actions share the id, the last one wins.
    QAction* Track(QMenu* menu, const QPoint& screenPoint, unsigned, QWidget*) override
    {
        ++calls;
        point = screenPoint;
        // Cleared on every call, so items always describes the latest menu only.
        items.clear();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            const unsigned id = ActionCommandId(action);
            // Items without a command id are left out of the record and can never be chosen.
            if (id == 0)
                continue;
            items.emplace_back(id, action->isEnabled());
            if (id == choose)
                chosen = action;
        }
        return chosen;
    }
    // Looks up a recorded item by id. An id the last menu did not have records a non-fatal failure
    // and reads as disabled.
    bool Enabled(unsigned id) const
    {
        for (const auto& item : items)
            if (item.first == id)
                return item.second;
        ADD_FAILURE() << "no item " << id;
        return false;
    }
    std::vector<unsigned> Ids() const
    {
        std::vector<unsigned> ids;
        for (const auto& item : items)
            ids.push_back(item.first);
        return ids;
    }

    int calls = 0;
    QPoint point;
    // The command Track hands back; the default 0 chooses nothing, because items with id 0 are
    // skipped.
    unsigned choose = 0;
    std::vector<std::pair<unsigned, bool>> items;

private:
    IPopupMenuTracker* m_previous = nullptr;
};

// Each test gets a fresh desk built on m_host; a view exists only after Open.
class CrawlListTest : public ::testing::Test {
protected:
    void SetUp() override { m_desk = std::make_unique<CCrawlDesk>(&m_host); }
    void TearDown() override
    {
        // The view reads the desk's session as it goes.
        delete m_view;
        // Reset only after the view is gone. When no view was opened, m_view is still null and
        // deleting it does nothing.
        m_desk.reset();
    }

    CCrawlSession& Session() { return m_desk->Session(); }
    CCrawlEntry* Add(const char16_t* name, int kind, const char16_t* title = u"", int status = kCrawlStatusNone)
    {
        auto* e = new CCrawlEntry(nullptr, (std::u16string(u"http://site.test/") + name).c_str());
        e->m_kind = kind;
        e->m_title.Set(title);
        e->m_doneTick = 7;
        e->m_status = status;
        EXPECT_TRUE(Session().AddEntry(e));
        return e;
    }
    // Creates the view for one step and requires Setup to succeed. It sizes the desk to 1000x600,
    // lays the view over it and shows both. The processed events apply that geometry, and the
    // recalculated layout gives rows and cells their rectangles before any CellPoint or header
    // click.
    CURLCrawlView* Open(int step)
    {
        m_view = new CURLCrawlView(step, m_desk.get(), &Session(), &m_host);
        EXPECT_TRUE(m_view->Setup());
        m_desk->resize(1000, 600);
        m_view->setGeometry(m_desk->rect());
        m_desk->show();
        m_view->show();
        QApplication::processEvents();
        List().RecalcLayout(true);
        return m_view;
    }
    CCrawlList& List() { return *m_view->GetList(); }
    // Checks through the list with the selected bit as both mask and value. IsChecked, by
    // contrast, reads the entry's flag directly.
    void Check(CCrawlEntry* e) { List().SetRowState(e, CTreeListRow::kRowSelected, CTreeListRow::kRowSelected); }
    bool IsChecked(const CCrawlEntry* e) const { return (e->m_flags & CTreeListRow::kRowSelected) != 0; }
    // Passing a bool pointer asks DispatchCommand for the command's enabled state instead of
    // running it. A command the view does not handle is reported with its id and reads as off.
    bool Enabled(unsigned id)
    {
        bool on = false;
        EXPECT_TRUE(m_view->DispatchCommand(id, &on)) << id;
        return on;
    }
    // The session's order by the entries' addresses after "http://site.test/".
    std::vector<std::u16string> Order()
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < Session().GetEntryCount(); ++i)
            out.push_back(Session().GetEntry(i)->m_address.Get() + 17);
        return out;
    }
    // A point inside a cell, in list widget coordinates.
    QPoint CellPoint(CTreeListRow* row, int column) { return CellCentre(List(), row, column); }
    // Clicks the middle of the header item shown for a column; FindColumn maps the column to its
    // header index. With besideTheIcon, it clicks halfway between the item's left edge and the
    // check icon. For example, left 100 and icon left 140 give x = 120.
    void ClickHeader(int column, bool besideTheIcon = false)
    {
        CListHeaderCtrl* header = List().GetHeaderIfWindow();
        ASSERT_NE(header, nullptr);
        const int index = List().FindColumn(column);
        const RECT item = header->GetItemRect(index);
        int x = (item.left + item.right) / 2;
        if (besideTheIcon) {
            const RECT icon = header->GetCheckIconRect(index);
            // Needs at least 8 pixels left of the icon so the click lands clearly off it. A
            // failure here leaves only this helper, not the test.
            ASSERT_GE(icon.left - item.left, 8);
            x = item.left + (icon.left - item.left) / 2;
        }
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(x, (item.top + item.bottom) / 2));
    }

    CScriptedUiSeam m_ui;
    CListDeskHost m_host;
    std::unique_ptr<CCrawlDesk> m_desk;
    CURLCrawlView* m_view = nullptr;
};

// ---- header ----

TEST_F(CrawlListTest, HeaderClicksSortTheSessionAndMoveTheMark)
{
    // Session order b, a, c. Ascending by title ignoring ASCII case gives Alpha, beta, gamma, that
    // is a, b, c.
    Add(u"b", kCrawlFound, u"beta");
    Add(u"a", kCrawlFound, u"Alpha");
    Add(u"c", kCrawlFound, u"gamma");
    Open(kCrawlStepSave);
    CCrawlHeaderCtrl* header = List().GetCrawlHeader();
    // The page-name column starts with the descending mark and nothing is sorted yet.
    EXPECT_EQ(header->GetSortFlags(kCrawlColumnTitle), kHeaderSortDown);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"b", u"a", u"c"}));

    // Each step is a click on a column, then the session order and the sort flags of both columns
    // that the click must leave.
    struct Step {
        int column;
        std::vector<std::u16string> order;
        unsigned titleFlags, addressFlags;
    } steps[] = {
        // The first click on the marked column sorts ascending (letter case of ASCII ignored).
        {kCrawlColumnTitle, {u"a", u"b", u"c"}, kHeaderSortUp, 0},
        {kCrawlColumnTitle, {u"c", u"b", u"a"}, kHeaderSortDown, 0},
        // Another column: ascending, and the old mark goes.
        {kCrawlColumnAddress, {u"a", u"b", u"c"}, 0, kHeaderSortUp},
        {kCrawlColumnAddress, {u"c", u"b", u"a"}, 0, kHeaderSortDown},
    };
    // The clicks run in turn, so each step's expectation builds on the steps before it.
    for (const Step& s : steps) {
        ClickHeader(s.column);
        EXPECT_EQ(Order(), s.order) << s.column;
        EXPECT_EQ(header->GetSortFlags(kCrawlColumnTitle), s.titleFlags);
        EXPECT_EQ(header->GetSortFlags(kCrawlColumnAddress), s.addressFlags);
    }
    // Only left clicks on items of control 1 count.
    const int index = List().FindColumn(kCrawlColumnTitle);
    // Each call changes one argument of a counting click (control 1, item click, last argument 0):
    // the last argument, the control, then the code. None of them moves the sort off address
    // descending.
    List().OnHeaderNotify(1, kHeaderItemClickW, index, 1);
    List().OnHeaderNotify(2, kHeaderItemClickW, index, 0);
    List().OnHeaderNotify(1, kHeaderNotifyClick, index, 0);
    EXPECT_EQ(List().GetSortColumn(), kCrawlColumnAddress);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"c", u"b", u"a"}));
}

TEST_F(CrawlListTest, CheckColumnHeaderChecksAllThenSorts)
{
    // a and b are shown; the not-HTML entry is not shown in the save step.
    CCrawlEntry* a = Add(u"a", kCrawlFound);
    CCrawlEntry* b = Add(u"b", kCrawlFound);
    CCrawlEntry* hidden = Add(u"x", kCrawlFound, u"", kCrawlStatusNotHtml);
    Open(kCrawlStepSave);
    ASSERT_FALSE(hidden->m_flags & CTreeListRow::kRowShown);
    Check(a);
    // Beside the icon: the header item's click; every shown row is checked, then the column
    // becomes the sorted one (every pair equal).
    ClickHeader(kCheckColumnData, true);
    EXPECT_TRUE(IsChecked(a) && IsChecked(b));
    EXPECT_FALSE(IsChecked(hidden));
    EXPECT_EQ(List().GetSortColumn(), kCheckColumnData);
    EXPECT_TRUE(List().IsSortAscending());
    // With another column sorted, the page-name column loses its mark.
    EXPECT_EQ(List().GetCrawlHeader()->GetSortFlags(kCrawlColumnTitle), 0u);
    // A hidden entry is never checked: the icon stays mixed.
    EXPECT_EQ(List().GetCrawlHeader()->GetCheckIconState(), -1);
    // A second click beside the icon unchecks every shown row and reverses the sort to descending.
    // With nothing checked, the icon reads 0.
    ClickHeader(kCheckColumnData, true);
    EXPECT_FALSE(IsChecked(a) || IsChecked(b));
    EXPECT_FALSE(List().IsSortAscending());
    EXPECT_EQ(List().GetCrawlHeader()->GetCheckIconState(), 0);
    // On the icon itself only the checks change.
    ClickHeader(kCheckColumnData);
    EXPECT_TRUE(IsChecked(a) && IsChecked(b));
    EXPECT_FALSE(List().IsSortAscending());
}

TEST(CrawlListHeader, CollectingStepIgnoresHeaderClicksAndIconStates)
{
    // Built without a desk or view: entries go straight into a session, and their rows are marked
    // shown by hand.
    CCrawlSession session;
    auto* a = new CCrawlEntry(nullptr, u"http://site.test/b");
    a->m_title.Set(u"b");
    auto* b = new CCrawlEntry(nullptr, u"http://site.test/a");
    b->m_title.Set(u"a");
    session.AddEntry(a);
    session.AddEntry(b);
    a->m_flags |= CTreeListRow::kRowShown;
    b->m_flags |= CTreeListRow::kRowShown;
    QWidget parent;
    {
        // Each list lives in its own block, so it is destroyed before the next is built on the
        // same session.
        CCrawlList list(kCrawlStepCollect, &session, &parent);
        list.SelectRow(&session, a, true);
        EXPECT_EQ(list.GetCrawlHeader()->GetSortFlags(kCrawlColumnTitle), 0u);
        // A counting click in the collect step leaves the session order (a first), the descending
        // direction, the absent mark and the one checked row. The sort column still reads as the
        // title one, as in the rules-step list below.
        list.OnHeaderNotify(1, kHeaderItemClickW, list.FindColumn(kCrawlColumnTitle), 0);
        EXPECT_EQ(session.GetEntry(0), a);
        EXPECT_EQ(list.GetSortColumn(), kCrawlColumnTitle);
        EXPECT_FALSE(list.IsSortAscending());
        EXPECT_EQ(list.GetCrawlHeader()->GetSortFlags(kCrawlColumnTitle), 0u);
        EXPECT_EQ(list.GetSelectedCount(), 1);
        // Rules step: no page-name column, so no mark.
        list.SelectAll(false, nullptr);
    }
    {
        CCrawlList list(kCrawlStepRules, &session, &parent);
        EXPECT_EQ(list.GetCrawlHeader()->GetSortFlags(kCrawlColumnTitle), 0u);
        EXPECT_EQ(list.GetSortColumn(), kCrawlColumnTitle);
        a->m_flags |= CTreeListRow::kRowShown;
        b->m_flags |= CTreeListRow::kRowShown;
        list.RebuildSizes();
        // Icon: every entry checked, some, none; and mixed for an empty session.
        list.SelectRow(&session, a, true);
        EXPECT_EQ(list.GetCrawlHeader()->GetCheckIconState(), -1);
        list.SelectRow(&session, b, true);
        EXPECT_EQ(list.GetCrawlHeader()->GetCheckIconState(), 1);
        list.SelectAll(false, nullptr);
        EXPECT_EQ(list.GetCrawlHeader()->GetCheckIconState(), 0);
    }
    CCrawlSession empty;
    CCrawlList list(kCrawlStepSave, &empty, &parent);
    EXPECT_EQ(list.GetCrawlHeader()->GetCheckIconState(), -1);
}

// INT_MAX against -2: a subtraction would need INT_MAX + 2, past int's range, and would wrap to a
// negative result. The expected signs show a plain ordering, reversed when the third argument is
// false.
TEST(CrawlListCompare, CountsCompareWithoutOverflow)
{
    CCrawlEntry big(nullptr, u"http://site.test/a");
    CCrawlEntry small(nullptr, u"http://site.test/b");
    big.m_imageCount = INT_MAX;
    small.m_imageCount = -2;
    EXPECT_GT(big.Compare(small, kCrawlColumnImages, true), 0);
    EXPECT_LT(big.Compare(small, kCrawlColumnImages, false), 0);
    EXPECT_LT(small.Compare(big, kCrawlColumnImages, true), 0);
}

// ---- mouse ----

TEST_F(CrawlListTest, KindCellsFlipTheRuleAndTheClickFocusesTheRow)
{
    // The tree rule only fills a row above; every click goes to the page rule.
    Add(u"a/", kCrawlCollectTree);
    CCrawlEntry* rule = Add(u"b.html", kCrawlCollectPage);
    Open(kCrawlStepRules);
    struct Click {
        int column, kind;
    } clicks[] = {
        {kCrawlColumnKind, kCrawlExcludePage},     // collect -> exclude, this page only
        {kCrawlColumnSubPages, kCrawlExcludeTree}, // this page only -> with sub-pages
        {kCrawlColumnKind, kCrawlCollectTree},
        {kCrawlColumnSubPages, kCrawlCollectPage},
        {kCrawlColumnAddress, kCrawlCollectPage},  // other cells leave the kind
    };
    // All clicks hit the same rule, so each kind follows from the one before. The kind cell
    // switches collect and exclude, and the sub-pages cell switches page only and with sub-pages.
    // CollectPage goes to ExcludePage, ExcludeTree, CollectTree and back to CollectPage; an
    // address click keeps it.
    for (const Click& c : clicks) {
        QTest::mouseClick(&List(), Qt::LeftButton, Qt::NoModifier, CellPoint(rule, c.column));
        EXPECT_EQ(rule->m_kind, c.kind) << c.column;
    }
    // The clicks also made the rule the focus row and checked it.
    EXPECT_EQ(List().PeekFocusRow(), rule);
    EXPECT_TRUE(IsChecked(rule));
    // Moving over a cell offers its whole text to the title tip.
    QTest::mouseMove(&List(), CellPoint(rule, kCrawlColumnSubPages));
    EXPECT_EQ(std::u16string(List().GetTitleTip()->GetText().Get()), u"제외");
    // The double click itself is swallowed: no flip, no focus change.
    List().SetFocusRow(nullptr);
    // The double-click message is sent straight to OnMouseMessage, at the point converted by
    // ToClient, so no single click comes before it. A true result means the list took the message.
    const QPoint p = CTreeListWnd::ToClient(CellPoint(rule, kCrawlColumnKind));
    EXPECT_TRUE(List().OnMouseMessage(kMsgLButtonDblClk, kKeyLButton, p.x(), p.y()));
    EXPECT_EQ(rule->m_kind, kCrawlCollectPage);
    EXPECT_EQ(List().PeekFocusRow(), nullptr);
}

// A gesture on a row that is not checked works the same wherever it lands: on a cell that fits
// or, through the title tip that holds the mouse, on a cut title or address. The double click
// checks the row once (its second click is the swallowed double click); the right click checks
// it and opens the step menu at its point.
TEST_F(CrawlListTest, GesturesThroughTheTitleTipReachTheListAsTheyAre)
{
    // A 200-character title and a 300-character address are too long for their cells, so the tip
    // shows over them. The short title and the row number fit.
    const std::u16string longTitle(200, u'제');
    const std::u16string longName = u"page/" + std::u16string(300, u'a');
    CCrawlEntry* titled = Add(u"t", kCrawlFound, longTitle.c_str());
    CCrawlEntry* far = Add(longName.c_str(), kCrawlFound, u"짧은 제목");
    CCrawlEntry* plain = Add(u"p", kCrawlFound, u"짧은 제목");
    Open(kCrawlStepSave);
    List().repaint();
    CTitleTip* tip = List().GetTitleTip();
    struct Case {
        CCrawlEntry* entry;
        int column;
        bool cut;
        Qt::MouseButton button;
    };
    const Case cases[] = {
        {titled, kCrawlColumnTitle, true, Qt::LeftButton},
        {far, kCrawlColumnAddress, true, Qt::LeftButton},
        {plain, 3, false, Qt::LeftButton},  // the row's number
        {titled, kCrawlColumnTitle, true, Qt::RightButton},
        {far, kCrawlColumnAddress, true, Qt::RightButton},
    };
    // The recorder catches the step menu that right clicks open; choose stays 0, so no command
    // runs. CUserMouse works in global screen points.
    CMenuRecorder menu;
    CUserMouse mouse;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.button);
        // Each case starts with nothing checked and no focus, so what follows comes from its own
        // gesture only.
        List().SelectAll(false, nullptr);
        List().SetFocusRow(nullptr);
        const int menus = menu.calls;
        const QPoint at = List().mapToGlobal(CellPoint(c.entry, c.column));
        // Moving over the images cell of the same row first makes the move to the target a change
        // of cell. The tip must then show exactly when the target cell's text is cut.
        mouse.Move(List().mapToGlobal(CellPoint(c.entry, kCrawlColumnImages)));
        mouse.Move(at);
        ASSERT_EQ(tip->isVisible(), c.cut);
        // Records the button events the list itself receives. They must equal those of a plain
        // gesture at the same point, whether or not the tip lay over it.
        CButtonEvents seen(&List());
        if (c.button == Qt::LeftButton) {
            mouse.DoubleClick(at);
            EXPECT_EQ(seen.events, CButtonEvents::DoubleClick(at));
            EXPECT_EQ(menu.calls, menus);
        } else {
            // The menu opens on the press and takes the release, so only the press counts.
            mouse.Click(at, c.button);
            ASSERT_FALSE(seen.events.empty());
            EXPECT_EQ(seen.events[0], CButtonEvents::Click(at, c.button)[0]);
            // At most the press and its release reach the list.
            EXPECT_LE(seen.events.size(), 2u);
            EXPECT_EQ(menu.calls, menus + 1);
            EXPECT_EQ(menu.point, at);
        }
        // Whichever gesture it was: only this entry is checked and focused, the tip is hidden and
        // no widget keeps the mouse grabbed.
        EXPECT_TRUE(IsChecked(c.entry));
        EXPECT_EQ(List().GetCheckedEntries().size(), 1u);
        EXPECT_EQ(List().PeekFocusRow(), c.entry);
        EXPECT_FALSE(tip->isVisible());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

TEST_F(CrawlListTest, ShiftClickChecksTheSpanInSessionOrderPassingHiddenRows)
{
    // Session order c, a, h, b, d. The hidden h has the title "b", so sorting by title puts h next
    // to b.
    CCrawlEntry* c = Add(u"c", kCrawlFound, u"c");
    CCrawlEntry* a = Add(u"a", kCrawlFound, u"a");
    CCrawlEntry* h = Add(u"h", kCrawlFound, u"b", kCrawlStatusNotHtml);
    CCrawlEntry* b = Add(u"b", kCrawlFound, u"b");
    CCrawlEntry* d = Add(u"d", kCrawlFound, u"d");
    Open(kCrawlStepSave);
    ClickHeader(kCrawlColumnTitle);  // a, b|h, c, d
    ASSERT_EQ(Session().GetEntry(0), a);
    QTest::mouseClick(&List(), Qt::LeftButton, Qt::NoModifier, CellPoint(a, kCrawlColumnAddress));
    // Shift-click spans from the first click's row a to c in session order. The hidden h inside
    // the span stays unchecked, and the focus moves to c.
    QTest::mouseClick(&List(), Qt::LeftButton, Qt::ShiftModifier, CellPoint(c, kCrawlColumnAddress));
    EXPECT_TRUE(IsChecked(a) && IsChecked(b) && IsChecked(c));
    EXPECT_FALSE(IsChecked(h) || IsChecked(d));
    EXPECT_EQ(List().PeekFocusRow(), c);
    EXPECT_EQ(List().GetCheckedEntries(), (std::vector<CCrawlEntry*>{a, b, c}));
}

// ---- commands ----

TEST_F(CrawlListTest, MoveUpAndDownTakeTheCheckedShownRowsAsOneBlock)
{
    // Order a, h, b, c, d. h has the moved status, which keeps it out of the save step's shown
    // rows.
    Add(u"a", kCrawlFound);
    Add(u"h", kCrawlFound, u"", kCrawlStatusMoved);  // hidden in the save step
    CCrawlEntry* b = Add(u"b", kCrawlFound);
    Add(u"c", kCrawlFound);
    CCrawlEntry* d = Add(u"d", kCrawlFound);
    Open(kCrawlStepSave);
    EXPECT_FALSE(Enabled(kCrawlListCmdMoveUp));
    Check(b);
    Check(d);
    EXPECT_TRUE(Enabled(kCrawlListCmdMoveUp));
    EXPECT_TRUE(Enabled(kCrawlListCmdMoveDown));
    // Without a pointer, DispatchCommand runs the command. The block b, d goes before a, the last
    // unchecked shown row above b.
    m_view->DispatchCommand(kCrawlListCmdMoveUp);
    // Before the last unchecked shown row above the first checked one; the hidden row stays put.
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"b", u"d", u"a", u"h", u"c"}));
    EXPECT_TRUE(IsChecked(b) && IsChecked(d));
    // With the block at the top nothing lies above it, so move up is off and running it changes
    // nothing.
    EXPECT_FALSE(Enabled(kCrawlListCmdMoveUp));
    m_view->DispatchCommand(kCrawlListCmdMoveUp);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"b", u"d", u"a", u"h", u"c"}));
    // Alt+Down: after the last unchecked row that follows a checked one.
    QTest::keyClick(&List(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"a", u"b", u"d", u"h", u"c"}));
    QTest::keyClick(&List(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"a", u"h", u"c", u"b", u"d"}));
    EXPECT_FALSE(Enabled(kCrawlListCmdMoveDown));
    QTest::keyClick(&List(), Qt::Key_Up, Qt::AltModifier);
    // From a, h, c, b, d, the block goes before c. In a, h, b, d, c the numbers count shown rows
    // only: a 1, b 2, d 3, c 4.
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"a", u"h", u"b", u"d", u"c"}));
    // The numbers follow the new order.
    EXPECT_EQ(std::u16string(List().GetCellText(d, 3).Get()), u"3");
    // Each tick the buttons follow.
    m_view->OnTimerTick();
    // The move-up button is found by its object name. A tick enables it while rows are checked and
    // disables it once none are.
    auto* up = m_view->findChild<QWidget*>(QStringLiteral("crawl1503"));
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(up->isEnabled());
    List().SelectAll(false, nullptr);
    m_view->OnTimerTick();
    EXPECT_FALSE(up->isEnabled());
}

TEST_F(CrawlListTest, CopyPutsTheCheckedAddressesOnTheClipboard)
{
    // Checked as c then a, yet copied in session order, a then c.
    CCrawlEntry* a = Add(u"a", kCrawlFound);
    Add(u"b", kCrawlFound);
    CCrawlEntry* c = Add(u"c", kCrawlFound);
    Open(kCrawlStepSave);
    EXPECT_FALSE(Enabled(kCrawlListCmdCopy));
    Check(c);
    Check(a);
    // The scripted UI answers the next message box before it opens.
    m_ui.AnswerMessageBox(IDOK);
    QApplication::clipboard()->clear();
    m_view->DispatchCommand(kCrawlListCmdCopy);
    // One address per line, joined by CR LF, with none after the last.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://site.test/a\r\nhttp://site.test/c"));
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text, u"선택된 페이지의 주소가 클립보드에 복사 되었습니다.");
    // Ctrl+C in the list copies without a word.
    QApplication::clipboard()->clear();
    List().setFocus();
    QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("http://site.test/a\r\nhttp://site.test/c"));
    // The key copy opened no box; the count is still the one from the command.
    EXPECT_EQ(m_ui.MessageBoxes().size(), 1u);
}

TEST_F(CrawlListTest, DeleteAsksThenRemovesRulesButOnlyHidesPagesToSave)
{
    // Two checked rules, with the focus on one of them.
    CCrawlEntry* a = Add(u"a/", kCrawlCollectTree);
    CCrawlEntry* b = Add(u"b/", kCrawlExcludeTree);
    Add(u"c/", kCrawlCollectTree);
    Open(kCrawlStepRules);
    Check(a);
    Check(b);
    List().SetFocusRow(b);
    // No leaves the session, the checks and the changed count as they were. The question is owned
    // by the desk.
    m_ui.AnswerMessageBox(IDNO);
    m_view->DispatchCommand(kCrawlCmdDelete);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text, u"2개의 저장된 페이지를 목록에서 삭제하시겠습니까?");
    EXPECT_EQ(m_ui.MessageBoxes()[0].owner, m_desk.get());
    EXPECT_EQ(Session().GetEntryCount(), 3);
    EXPECT_TRUE(IsChecked(a) && IsChecked(b));
    EXPECT_EQ(Session().m_changed, 0);

    // Yes removes both rules, clears the focus and the checks, and counts one change. With nothing
    // checked, delete is then off.
    m_ui.AnswerMessageBox(IDYES);
    m_view->DispatchCommand(kCrawlCmdDelete);
    EXPECT_EQ(Order(), (std::vector<std::u16string>{u"c/"}));
    EXPECT_EQ(List().PeekFocusRow(), nullptr);
    EXPECT_EQ(List().GetSelectedCount(), 0);
    EXPECT_EQ(Session().m_changed, 1);
    EXPECT_FALSE(Enabled(kCrawlCmdDelete));
}

// In the save step a deleted page stays in the session, marked removed, hidden and unchecked. The
// session's shown count drops from 2 to 1.
TEST_F(CrawlListTest, DeleteInTheSaveStepKeepsTheEntryHiddenAndRemoved)
{
    CCrawlEntry* a = Add(u"a", kCrawlFound);
    Add(u"b", kCrawlFound);
    Open(kCrawlStepSave);
    Check(a);
    m_ui.AnswerMessageBox(IDYES);
    m_view->DispatchCommand(kCrawlCmdDelete);
    EXPECT_EQ(Session().GetEntryCount(), 2);
    EXPECT_EQ(a->m_status, kCrawlStatusRemoved);
    EXPECT_FALSE(a->m_flags & CTreeListRow::kRowShown);
    EXPECT_FALSE(IsChecked(a));
    EXPECT_EQ(Session().m_shownChildCount, 1);
}

// ---- context menus and keys ----

TEST(CrawlListMenus, EachStepHasItsSubMenu)
{
    // The crawl menus are registered before the resource lookup.
    RegisterCrawlListMenus();
    const CMenuTemplate* menu = FindMenuResource(kCrawlListMenuId);
    ASSERT_NE(menu, nullptr);
    // Picks the step's sub-menu, requires its index to lie inside the template, and collects its
    // nonzero item ids in order.
    auto ids = [&](int step) {
        std::vector<unsigned> out;
        const size_t at = size_t(CrawlListSubMenu(step));
        EXPECT_LT(at, menu->size());
        for (const CMenuTemplateItem& item : (*menu)[at].items)
            if (item.id != 0)
                out.push_back(item.id);
        return out;
    };
    // The save step has every item the rules step has, plus 1506; the collect step has only 5400.
    EXPECT_EQ(ids(kCrawlStepRules), (std::vector<unsigned>{5400, 1502, 1503, 1504, 1505}));
    EXPECT_EQ(ids(kCrawlStepCollect), (std::vector<unsigned>{5400}));
    EXPECT_EQ(ids(kCrawlStepSave), (std::vector<unsigned>{5400, 1502, 1503, 1504, 1505, 1506}));
    EXPECT_EQ((*menu)[3].text, u"Crawl - Reg");
    EXPECT_EQ((*menu)[4].text, u"Crawl - Scan");
}

TEST_F(CrawlListTest, RightClickOpensTheStepMenuWithItsStatesAndRunsTheChoice)
{
    CCrawlEntry* a = Add(u"a", kCrawlFound);
    CCrawlEntry* b = Add(u"b", kCrawlFound);
    Open(kCrawlStepSave);
    Check(b);
    // The recorder picks move up from the menu the right click opens.
    CMenuRecorder menu;
    menu.choose = kCrawlListCmdMoveUp;
    // On a checked row the checks stay as they are.
    QTest::mouseClick(&List(), Qt::RightButton, Qt::NoModifier, CellPoint(b, kCrawlColumnAddress));
    ASSERT_EQ(menu.calls, 1);
    EXPECT_EQ(menu.Ids(), (std::vector<unsigned>{5400, 1502, 1503, 1504, 1505, 1506}));
    // With b, the last row, checked, move up is on and move down is off; register pages is off in
    // the save step.
    EXPECT_TRUE(menu.Enabled(kCrawlCmdDelete));
    EXPECT_TRUE(menu.Enabled(kCrawlListCmdMoveUp));
    EXPECT_FALSE(menu.Enabled(kCrawlListCmdMoveDown));
    EXPECT_TRUE(menu.Enabled(kCrawlListCmdCopy));
    EXPECT_FALSE(menu.Enabled(kCrawlListCmdRegisterPages));
    // The chosen command reaches the view.
    QApplication::processEvents();
    EXPECT_EQ(Session().GetEntry(0), b);
    EXPECT_EQ(Session().GetEntry(1), a);
}

TEST_F(CrawlListTest, EnterInTheAddressEditAddsARuleCtrlAnExcludeOne)
{
    Open(kCrawlStepRules);
    QLineEdit* edit = nullptr;
    // The address edit is found by its control id; the view must have exactly such an edit.
    for (QLineEdit* e : m_view->findChildren<QLineEdit*>())
        if (ControlId(e) == 1562)
            edit = e;
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("http://site.test/x/"));
    // Return with Alt adds no rule.
    QTest::keyClick(edit, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(Session().GetEntryCount(), 0);
    // Return with Ctrl adds an exclude rule for the page only, although the address ends in a
    // slash.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(Session().GetEntryCount(), 1);
    EXPECT_EQ(Session().GetEntry(0)->m_kind, kCrawlExcludePage);
    edit->setText(QStringLiteral("http://site.test/y/"));
    // The keypad Enter adds a collect rule with sub-pages, appended after the first rule.
    QTest::keyClick(edit, Qt::Key_Enter);
    ASSERT_EQ(Session().GetEntryCount(), 2);
    EXPECT_EQ(Session().GetEntry(1)->m_kind, kCrawlCollectTree);
    // The new rule is the one checked row.
    EXPECT_EQ(List().GetCheckedEntries(), (std::vector<CCrawlEntry*>{Session().GetEntry(1)}));
    // Adding rules by key opens no message box.
    EXPECT_TRUE(m_ui.MessageBoxes().empty());
}

}  // namespace
