// The tree-list window under the offscreen platform: mouse and keys through Qt, scroll bars,
// the wheel, painting (selection, check boxes, check marks), the header's check-all icon, the
// title tip and the buffered paint pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include "controls/commands.h"
#include "controls/listheader.h"
#include "controls/titletip.h"
#include "controls/treelist.h"
#include "support/event_wait.h"
#include "treelist_fixture.h"

namespace {

using Row = CTreeListRow;
constexpr uint32_t kShown = Row::kRowShown;
constexpr uint32_t kExpanded = Row::kRowExpanded;

// Fixed palette colours, so pixel checks can compare against known values: the focused selection
// fill and the window background.
const QColor kHighlight(0, 0, 200);
const QColor kWindow(255, 255, 255);

// Reads the flag directly, without going through the list.
bool Selected(const Row* r) { return (r->m_flags & Row::kRowSelected) != 0; }

// A list with a header, a title tip fed by mouse moves, and a fixed palette.
class TestWnd : public CTreeListWnd {
public:
    // Sets the palette and a 12-pixel list font before the window exists, and creates the title
    // tip with this list as its owner.
    explicit TestWnd(uint32_t style) : CTreeListWnd(style), header(this)
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Base, kWindow);
        pal.setColor(QPalette::Text, Qt::black);
        pal.setColor(QPalette::Highlight, kHighlight);
        pal.setColor(QPalette::HighlightedText, Qt::white);
        setPalette(pal);
        QFont f = font();
        f.setPixelSize(12);
        SetListFont(f);
        tip.Create(this);
    }
    // Lists built without a header report none, so they lay out as headerless.
    CListHeaderCtrl* GetHeaderCtrl() override { return withHeader ? &header : nullptr; }
    // Records each click, then forwards it so the base behaviour, such as toggling all rows on the
    // check column's title, still runs.
    void OnHeaderItemClick(int index, int itemData) override
    {
        headerClicks.emplace_back(index, itemData);
        CTreeListWnd::OnHeaderItemClick(index, itemData);
    }
    std::vector<std::pair<int, int>> headerClicks;
    bool OnMouseMessage(unsigned message, unsigned keyFlags, int x, int y) override
    {
        // The title tip sees every mouse move before the list handles it.
        if (message == kMsgMouseMove)
            UpdateTitleTip(&tip, x, y);
        return CTreeListWnd::OnMouseMessage(message, keyFlags, x, y);
    }
    // The rows a paint pass drew, with their tops.
    void DrawRow(QPainter& dc, Row* row, int depth, int top, uint32_t posFlags, CColumnLayout& columns) override
    {
        // Records rows in the order the paint pass draws them, with their tops.
        drawn.emplace_back(row, top);
        CTreeListWnd::DrawRow(dc, row, depth, top, posFlags, columns);
    }
    std::vector<std::pair<Row*, int>> drawn;
    // Client point of a row's label (plus dx).
    QPoint RowPoint(int index, int dx = 0) const
    {
        // Eight pixels past the left inset, halfway down the row at index. This assumes every row
        // is rowHeight high: with no header and 20-pixel rows, index 3 gives client y 70, which
        // FromClient turns into widget coordinates.
        return FromClient(QPoint(GetInsets().left + 8 + dx, GetInsets().top + index * rowHeight + rowHeight / 2));
    }

    bool withHeader = false;
    // Set by Fixture from the first row; it stays 0 for an empty tree.
    int rowHeight = 0;
    CListHeaderCtrl header;
    CTitleTip tip;
};

// A host window with a 10-pixel margin around the list, the list itself, and the built rows in
// input order.
struct Fixture {
    std::unique_ptr<QWidget> host;
    TestWnd* list = nullptr;
    std::vector<Row*> rows;

    Fixture(uint32_t style, const std::vector<RowSpec>& specs, bool header = false,
            std::vector<CTreeListCore::ColumnSpec> columns = {}, uint32_t variants = 0, QSize size = QSize(300, 200))
    {
        // The host is 20 pixels larger than the list in each direction, leaving room for the
        // 10-pixel offset Create uses.
        host = std::make_unique<QWidget>();
        host->resize(size.width() + 20, size.height() + 20);
        list = new TestWnd(style);
        list->withHeader = header;
        // Variants are switched on before Create.
        list->EnableVariants(variants);
        list->Create(host.get(), RECT{10, 10, 10 + size.width(), 10 + size.height()});
        list->SetListFont(list->font());
        // The header and its columns exist before the tree is attached.
        if (header) {
            list->CreateHeader();
            list->SetColumns(false, columns);
        }
        auto* root = new CountedRow(u"root");
        rows = BuildTree(root, specs);
        // kOwnTree gives the root to the list; TestWnd never deletes rows itself.
        list->SetRootRow(root, kOwnTree);
        list->MeasureSubtree(root);
        // With the mask equal to the value, both flags are set on the rows, so nested rows such as
        // b1x in the subtree test are drawn.
        list->SetChildrenState(root, kShown | kExpanded, kShown | kExpanded);
        list->RecalcLayout(true);
        // Row heights come from the fixed font, so the first row's height stands for every row in
        // these tests.
        list->rowHeight = rows.empty() ? 0 : rows[0]->m_height;
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void Activate()
    {
        // Focus-dependent behaviour, such as the selection colour and keyboard handling, needs the
        // host to be the active window first.
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        list->setFocus();
    }
    // RGB32 drops alpha, so pixelColor compares equal to opaque QColors.
    QImage Grab() const { return list->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

bool SendShortcutOverride(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    // The event starts ignored. If the list accepts it, the list claims the key before any
    // shortcut can take it.
    QKeyEvent e(QEvent::ShortcutOverride, key, mods);
    e.ignore();
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

}  // namespace

TEST(TreeListWnd, MouseAndKeysSelectAndMoveTheFocus)
{
    // Six top-level rows, so RowPoint(i) is row i.
    Fixture f(TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_FULLROWSELECT, std::vector<RowSpec>(6, RowSpec{1, u"row"}));
    f.Activate();
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::NoModifier, f.list->RowPoint(1));
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[1]);
    EXPECT_TRUE(f.list->hasFocus());
    // Shift+click extends from the focus row 1 to row 3, which selects 1, 2 and 3.
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::ShiftModifier, f.list->RowPoint(3));
    EXPECT_EQ(f.list->GetSelectedCount(), 3);
    // An unmodified arrow moves the focus to row 4 and collapses the selection to that row.
    QTest::keyClick(f.list, Qt::Key_Down);
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[4]);
    EXPECT_EQ(f.list->GetSelectedCount(), 1);
    // Two Shift+Up presses extend from row 4 up to row 2, so rows 2 to 4 are selected.
    QTest::keyClick(f.list, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(f.list, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(f.list->GetSelectedCount(), 3);
    QTest::keyClick(f.list, Qt::Key_Space);
    EXPECT_FALSE(Selected(f.rows[2]));  // toggled once
    QTest::keyClick(f.list, Qt::Key_End);
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[5]);
    QTest::mouseDClick(f.list, Qt::LeftButton, Qt::NoModifier, f.list->RowPoint(0));
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[0]);
    EXPECT_TRUE(CheckInvariants(*f.list));
}

TEST(TreeListWnd, ShortcutOverrideIsTakenForExactlyTheKeysTheListHandles)
{
    // kVariantCtrlA makes Ctrl+A one of the keys the list handles.
    Fixture f(TLS_OFFSETCACHE | TLS_MULTISELECT, {{1, u"a"}}, false, {}, kVariantCtrlA);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool taken;
    } cases[] = {
        {Qt::Key_Down, Qt::NoModifier, true},
        {Qt::Key_Down, Qt::AltModifier, false},
        {Qt::Key_Left, Qt::AltModifier, false},
        {Qt::Key_Left, Qt::NoModifier, true},
        {Qt::Key_PageDown, Qt::ShiftModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},
        {Qt::Key_Space, Qt::ControlModifier, false},
        {Qt::Key_A, Qt::ControlModifier, true},
        {Qt::Key_A, Qt::NoModifier, false},
        {Qt::Key_F5, Qt::NoModifier, false},
        {Qt::Key_Delete, Qt::NoModifier, false},
    };
    // Each case: the key, its modifiers and whether the list accepts the override.
    for (const Case& c : cases)
        EXPECT_EQ(SendShortcutOverride(f.list, c.key, c.mods), c.taken) << c.key << " " << int(c.mods);
    // Without the Ctrl+A behaviour the list leaves Ctrl+A to the window.
    Fixture plain(TLS_OFFSETCACHE, {{1, u"a"}});
    EXPECT_FALSE(SendShortcutOverride(plain.list, Qt::Key_A, Qt::ControlModifier));
}

TEST(TreeListWnd, ScrollBarReachesTheLastPixelAndTheWheelAddsUpSmallDeltas)
{
    // Forty rows overflow the 200-pixel window, so the vertical bar appears.
    Fixture f(TLS_OFFSETCACHE, std::vector<RowSpec>(40, RowSpec{1, u"row"}));
    QScrollBar* bar = f.list->VerticalBar();
    ASSERT_TRUE(bar->isVisible());
    // At the bar's maximum, the view's bottom must reach the last content pixel.
    bar->setValue(bar->maximum());
    EXPECT_EQ(f.list->GetView().bottom, f.list->GetContentHeight());
    bar->setValue(0);
    ASSERT_EQ(f.list->GetScrollY(), 0);
    const QPointF pos(f.list->RowPoint(0));
    // Two deltas of -40 add up to 80, short of the 120 of one wheel notch in Qt's units, so the
    // list must not move yet.
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(pos, f.list->mapToGlobal(pos), QPoint(), QPoint(0, -40), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.list, &e);
    }
    EXPECT_EQ(f.list->GetScrollY(), 0);
    QWheelEvent e(pos, f.list->mapToGlobal(pos), QPoint(), QPoint(0, -40), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // The third delta brings the total to 120, a whole notch, and the list scrolls.
    QApplication::sendEvent(f.list, &e);
    EXPECT_GT(f.list->GetScrollY(), 0);
    EXPECT_EQ(bar->value(), f.list->GetScrollY());
}

TEST(TreeListWnd, AViewStartingInsideASubtreeDrawsTheRowsWhereAClickFindsThem)
{
    // Visible order: a, a1, a2, a3, b, b1, b1x, b1y, c, then the twelve "more" rows. A scroll of n
    // row heights puts visible row n at the top.
    std::vector<RowSpec> specs = {{1, u"a"},  {2, u"a1"},  {2, u"a2"}, {2, u"a3"}, {1, u"b"},
                                  {2, u"b1"}, {3, u"b1x"}, {3, u"b1y"}, {1, u"c"}};
    for (int i = 0; i < 12; ++i)
        specs.push_back(RowSpec{1, u"more"});
    Fixture f(TLS_OFFSETCACHE | TLS_FULLROWSELECT, specs);
    const int rowH = f.list->rowHeight;
    ASSERT_GT(f.list->GetContentHeight(), f.list->GetView().bottom);
    const std::vector<Row*> visible = VisibleRowsByBruteForce(*f.list);
    struct Case {
        int scrollY;
        const char16_t* firstDrawn;
    } cases[] = {
        {0, u"a"},
        {2 * rowH, u"a2"},             // inside a's children
        {3 * rowH + rowH / 2, u"a3"},  // half a row into the last child
        {6 * rowH, u"b1x"},            // two levels down: b1, then b resume after it
        {7 * rowH + 1, u"b1y"},
    };
    // For each scroll, the first row drawn must be the expected one.
    for (const Case& c : cases) {
        f.list->VerticalBar()->setValue(c.scrollY);
        ASSERT_EQ(f.list->GetScrollY(), c.scrollY);
        f.list->drawn.clear();
        f.Grab();
        ASSERT_FALSE(f.list->drawn.empty());
        EXPECT_EQ(std::u16string(f.list->drawn[0].first->m_label.Get()), c.firstDrawn) << c.scrollY;
        // The rows follow one another as the visible walk has them, each where a hit finds it.
        const auto start = std::find(visible.begin(), visible.end(), f.list->drawn[0].first);
        ASSERT_NE(start, visible.end());
        for (size_t i = 0; i < f.list->drawn.size(); ++i) {
            const auto& [row, top] = f.list->drawn[i];
            ASSERT_LT(start + i, visible.end()) << c.scrollY;
            EXPECT_EQ(row, *(start + i)) << c.scrollY << " row " << i;
            EXPECT_EQ(f.list->RowFromY(top + rowH / 2), row) << c.scrollY << " row " << i;
        }
    }
    // A click where c is drawn selects c.
    f.list->VerticalBar()->setValue(6 * rowH);
    f.list->drawn.clear();
    f.Grab();
    for (const auto& [row, top] : f.list->drawn) {
        if (row == f.rows[8]) {
            QTest::mouseClick(f.list, Qt::LeftButton, Qt::NoModifier,
                              CTreeListWnd::FromClient(QPoint(40, top + rowH / 2)));
        }
    }
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[8]);
    EXPECT_TRUE(CheckInvariants(*f.list));
}

TEST(TreeListWnd, SelectedRowsAreFilledWithTheFocusedOrTheBlendedColour)
{
    // Full-row selection fills the whole row width, so a point 200 pixels in lands in the fill and
    // not on the text.
    Fixture f(TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_FULLROWSELECT, std::vector<RowSpec>(4, RowSpec{1, u"row"}));
    f.Activate();
    f.list->SelectRow(f.list->GetRootRow(), f.rows[1], true);
    const QPoint inRow1 = f.list->RowPoint(1, 200);  // far right of the row, away from text
    const QPoint inRow2 = f.list->RowPoint(2, 200);
    QImage image = f.Grab();
    EXPECT_EQ(image.pixelColor(inRow1), kHighlight);
    EXPECT_EQ(image.pixelColor(inRow2), kWindow);
    // Unfocused: 3/5 of the way from white to the highlight colour.
    auto* other = new QWidget(f.host.get());
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 0, 5, 5);
    other->show();
    other->setFocus();
    ASSERT_FALSE(f.list->hasFocus());
    image = f.Grab();
    EXPECT_EQ(image.pixelColor(inRow1), ListQColor(BlendColor(0x00FFFFFF, ListColorRef(kHighlight), 3, 5)));
}

TEST(TreeListWnd, CheckBoxesDrawAnXOnlyWhenChecked)
{
    // Only row 0 gets the checked flag; row 1 is the unchecked control.
    Fixture f(TLS_OFFSETCACHE | TLS_CHECKBOXES, {{1, u"on"}, {1, u"off"}});
    f.list->SetRowState(f.rows[0], Row::kRowChecked, Row::kRowChecked);
    const QImage image = f.Grab();
    // The check box's part is 20 x 20 at the row's left; the box inside it is 13 x 13 from (4, 4).
    const int rowH = f.list->rowHeight;
    const QPoint origin = CTreeListWnd::FromClient(QPoint(0, 0));
    // Centres the 20-pixel part in the row, then adds 4 for the box. With 20-pixel rows, boxTop is
    // 4 and the box's centre is at (10, 10).
    const int boxTop = (rowH - 20) / 2 + 4;
    // The centre pixel of a checked box lies on the X, so it is black; the unchecked row's centre
    // stays the window colour.
    const QPoint centre0 = origin + QPoint(4 + 6, boxTop + 6);
    const QPoint centre1 = origin + QPoint(4 + 6, rowH + boxTop + 6);
    EXPECT_EQ(image.pixelColor(centre0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(centre1), kWindow);
    EXPECT_EQ(image.pixelColor(origin + QPoint(4, boxTop)), QColor(Qt::black));        // frame corner
    EXPECT_EQ(image.pixelColor(origin + QPoint(4 + 12, boxTop + 12)), QColor(Qt::black));  // odd: 13 wide
    // Column 17 is just past the 13-pixel box.
    EXPECT_EQ(image.pixelColor(origin + QPoint(4 + 13, boxTop + 6)), kWindow);
}

TEST(TreeListWnd, CheckColumnShowsMarksAndTheHeaderIconTogglesAll)
{
    Fixture f(TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_FULLROWSELECT, {{1, u"a"}, {1, u"b"}, {1, u"c"}}, true,
              {{u"\x02V", 1}, {u"\x09\x06Name", 0}}, kVariantCheckColumn | kVariantCtrlA);
    // The header belongs to TestWnd and is returned because the fixture asked for one.
    CListHeaderCtrl& header = f.list->header;
    ASSERT_TRUE(header.isVisible());
    f.list->SetColumnWidth(0, 60);  // room beside the icon, away from the column edge
    f.list->RecalcLayout(true);
    // The icon's rectangle in header coordinates; its centre is where the clicks below land.
    const RECT icon = header.GetCheckIconRect(0);
    const QPoint centre((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    // A click on the icon selects all three rows, and a second click clears them. Neither click
    // reaches OnHeaderItemClick.
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(f.list->GetSelectedCount(), 3);
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(f.list->GetSelectedCount(), 0);
    EXPECT_TRUE(f.list->headerClicks.empty());  // the icon takes its clicks
    // Just outside the square: a plain header click, which the list hears of; on the check
    // column's title it toggles all or none too.
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(icon.right, centre.y()));
    ASSERT_EQ(f.list->headerClicks.size(), 1u);
    EXPECT_EQ(f.list->headerClicks[0], std::make_pair(0, 1));
    EXPECT_EQ(f.list->GetSelectedCount(), 3);
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(icon.left - 2, centre.y()));
    EXPECT_EQ(f.list->GetSelectedCount(), 0);
    // Other columns' titles leave the selection alone.
    QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier,
                      QPoint(f.list->GetColumnWidth(0) + f.list->GetColumnWidth(1) / 2, centre.y()));
    EXPECT_EQ(f.list->headerClicks.back(), std::make_pair(1, 0));
    EXPECT_EQ(f.list->GetSelectedCount(), 0);
    // A double click (press, release, double-click press, release) on the icon or beside it
    // toggles once, as its first click did.
    for (const QPoint at : {centre, QPoint(icon.right + 1, centre.y())}) {
        const int before = f.list->GetSelectedCount();
        QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(&header, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(&header, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(f.list->GetSelectedCount(), before == 0 ? 3 : 0) << at.x();
    }
    // Under kVariantCtrlA, Ctrl+A toggles between all rows and none.
    QTest::keyClick(f.list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.list->GetSelectedCount(), 3);
    QTest::keyClick(f.list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.list->GetSelectedCount(), 0);
    // A click in the check column toggles one row without Ctrl; the mark follows the selection
    // also when the list has no focus.
    const int checkX = f.list->GetColumnWidth(0) / 2;
    const int headerH = f.list->GetInsets().top;
    const int rowH = f.list->rowHeight;
    // Without Ctrl, a click on row b and then one on row a leaves both selected, so each click
    // toggles its own row instead of replacing the selection.
    const QPoint rowB = CTreeListWnd::FromClient(QPoint(checkX, headerH + rowH + rowH / 2));
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::NoModifier, rowB);
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::NoModifier,
                      CTreeListWnd::FromClient(QPoint(checkX, headerH + rowH / 2)));
    EXPECT_TRUE(Selected(f.rows[0]));
    EXPECT_TRUE(Selected(f.rows[1]));
    EXPECT_FALSE(Selected(f.rows[2]));
    f.list->clearFocus();
    const QImage image = f.Grab();
    // The fallback mark of a selected row has a tick through its box; an unselected box is empty.
    const int markX = CTreeListWnd::FromClient(QPoint(checkX, 0)).x();
    // Counts pixels with a lightness below 60 in the 9 x 9 square around the given row's mark.
    auto darkPixels = [&](int rowIndex) {
        int dark = 0;
        const int y0 = CTreeListWnd::FromClient(QPoint(0, headerH + rowIndex * rowH + rowH / 2)).y();
        for (int y = y0 - 4; y <= y0 + 4; ++y)
            for (int x = markX - 4; x <= markX + 4; ++x)
                dark += image.pixelColor(x, y).lightness() < 60 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(darkPixels(1), 0);
    EXPECT_EQ(darkPixels(2), 0);
}

TEST(TreeListWnd, TheCheckAllIconCountsTopLevelRowsAndShowsTheSuppliedPictures)
{
    // Solid pictures, so a single pixel tells which of the three icons was drawn.
    auto solid = [](QColor c) {
        QPixmap p(16, 16);
        p.fill(c);
        return p;
    };
    const QColor on(0, 160, 0), off(200, 0, 0), mixed(0, 0, 220);
    // The icons are set through a static call, so they stay in force for every list until reset at
    // the end of this test.
    CTreeListWnd::SetCheckMarkIcons(solid(on), solid(off), solid(mixed));
    Fixture f(TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_FULLROWSELECT,
              {{1, u"a"}, {2, u"a1"}, {2, u"a2"}, {1, u"b"}, {1, u"c"}}, true,
              {{u"\x02V", 1}, {u"\x09\x06Name", 0}}, kVariantCheckColumn | kVariantCtrlA);
    CListHeaderCtrl& header = f.list->header;
    f.list->SetColumnWidth(0, 60);
    f.list->RecalcLayout(true);
    const RECT icon = header.GetCheckIconRect(0);
    const QPoint centre((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    auto headerIcon = [&] { return header.grab().toImage().pixelColor(centre); };
    const int headerH = f.list->GetInsets().top;
    const int rowH = f.list->rowHeight;
    // The colour at the middle of the check column in a given visible row.
    auto rowMark = [&](int index) {
        return f.Grab().pixelColor(
            CTreeListWnd::FromClient(QPoint(f.list->GetColumnWidth(0) / 2, headerH + index * rowH + rowH / 2)));
    };
    EXPECT_EQ(headerIcon(), off);
    // Only a1 selected: the header shows the mixed picture, a1's row shows "on" and a's row shows
    // "off".
    f.list->SelectRow(f.list->GetRootRow(), f.rows[1], true);  // a child only
    EXPECT_EQ(headerIcon(), mixed);
    EXPECT_EQ(rowMark(1), on);
    EXPECT_EQ(rowMark(0), off);
    // The icon and the title beside it: all, then none, with the expanded children selected too.
    for (const QPoint at : {centre, QPoint(icon.right + 1, centre.y())}) {
        QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(f.list->GetSelectedCount(), 5) << at.x();
        EXPECT_EQ(headerIcon(), on);
        QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(f.list->GetSelectedCount(), 0) << at.x();
        EXPECT_EQ(headerIcon(), off);
    }
    CTreeListWnd::SetCheckMarkIcons(QPixmap(), QPixmap(), QPixmap());
}

TEST(TreeListWnd, CutOffCellTextShowsItsTitleTip)
{
    // At 60 pixels the first column fits "short" but cuts off the long label in row 1.
    Fixture f(TLS_OFFSETCACHE | TLS_FULLROWSELECT,
              {{1, u"short"}, {1, u"a label far too long for its narrow column"}}, true,
              {{u"\x09Name", 0}, {u"Other", 1}}, 0, QSize(300, 200));
    f.list->SetColumnWidth(0, 60);
    f.list->RecalcLayout(true);
    // Without tracking, a move with no button held would not reach the list, and the tip would
    // never be updated.
    f.list->setMouseTracking(true);
    CTitleTip& tip = f.list->tip;
    QTest::mouseMove(f.list, f.list->RowPoint(0));
    EXPECT_FALSE(tip.isVisible());
    QTest::mouseMove(f.list, f.list->RowPoint(1));
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(std::u16string(tip.GetText().Get()), u"a label far too long for its narrow column");
    // Just below the cell, 8 pixels in.
    const QPoint cellTopLeft = f.list->mapToGlobal(CTreeListWnd::FromClient(QPoint(0, 0)));
    // The tip's top is the bottom of row 1's cell: the header height plus two row heights, in
    // screen coordinates.
    EXPECT_EQ(tip.geometry().top(), cellTopLeft.y() + f.list->GetInsets().top + 2 * f.list->rowHeight);
    // A key hides it and still reaches the list.
    f.Activate();
    // Puts the focus on row 0 so that Down has a known target.
    f.list->MoveFocus(kMsgKeyDown, 0, f.rows[0], false);
    QTest::keyClick(f.list, Qt::Key_Down);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[1]);
}

TEST(TreeListWnd, TitleTipShowsAtTheCellWidthMinusTwoAndNotTwiceForTheSameCell)
{
    QWidget owner;
    owner.resize(300, 100);
    owner.show();
    CTitleTip tip;
    tip.Create(&owner);
    const QString text = QStringLiteral("measured text");
    // The text's width in the owner's font; the rectangles below are sized relative to it.
    const int width = QFontMetrics(owner.font()).horizontalAdvance(text);
    const std::u16string t = text.toStdU16String();
    // A cell 3 pixels wider than the text does not show the tip, but one 2 pixels wider does. The
    // tip shows once the text's width reaches the cell's width minus two.
    tip.Show(RECT{0, 0, width + 3, 20}, t.c_str(), 0, 0, false);
    EXPECT_FALSE(tip.isVisible());
    tip.Show(RECT{0, 20, width + 2, 40}, t.c_str(), 0, 0, false);
    EXPECT_TRUE(tip.isVisible());
    // The show count tells whether a Show call produced a new tip.
    EXPECT_EQ(tip.GetShowCount(), 1);
    tip.Show(RECT{0, 20, width + 2, 40}, t.c_str(), 0, 0, false);  // up already
    tip.Dismiss();
    // After a dismissal, the same cell with the same text is not shown again.
    tip.Show(RECT{0, 20, width + 2, 40}, t.c_str(), 0, 0, false);  // same cell and text
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(tip.GetShowCount(), 1);
    tip.Show(RECT{0, 40, width + 2, 60}, t.c_str(), 0, 0, false);  // another cell
    EXPECT_TRUE(tip.isVisible());
    tip.Dismiss();
    // The forced flag shows "x" even though it fits easily in a 500-pixel cell.
    tip.Show(RECT{0, 0, 500, 20}, u"x", 0, 0, true);  // forced
    EXPECT_TRUE(tip.isVisible());
    // Moves inside the cell keep it; a move out of the cell hides it.
    const QPoint cellInTip = owner.mapToGlobal(QPoint(100, 10)) - tip.geometry().topLeft();
    QTest::mouseMove(&tip, cellInTip);
    EXPECT_TRUE(tip.isVisible());
    QTest::mouseMove(&tip, owner.mapToGlobal(QPoint(100, 50)) - tip.geometry().topLeft());
    EXPECT_FALSE(tip.isVisible());
}

TEST(TreeListWnd, AClickOnTheTitleTipReachesTheList)
{
    Fixture f(TLS_OFFSETCACHE | TLS_FULLROWSELECT,
              {{1, u"short"}, {1, u"a label far too long for the column"}, {1, u"third"}, {1, u"fourth"}}, true,
              {{u"\x09Name", 0}, {u"Other", 1}});
    f.list->SetColumnWidth(0, 60);
    f.list->RecalcLayout(true);
    // The move over row 0 comes first, so the move to row 1 enters the cut-off cell from outside
    // it.
    QTest::mouseMove(f.list, f.list->RowPoint(0));
    QTest::mouseMove(f.list, f.list->RowPoint(1));
    ASSERT_TRUE(f.list->tip.isVisible());
    // The tip lies just below row 1's cell, over row 2: the click lands on row 2 of the list.
    QTest::mouseClick(&f.list->tip, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_FALSE(f.list->tip.isVisible());
    // The click reaches the list later, so the test waits up to 2000 ms for the focus to move.
    EXPECT_TRUE(KstWaitUntil([&] { return f.list->PeekFocusRow() == f.rows[2]; }, 2000));
}

TEST(TreeListWnd, TheWheelOverACutOffCellScrollsTheList)
{
    // Thirty rows give room to scroll; only row 1 is too long for the narrowed column.
    std::vector<RowSpec> specs(30, RowSpec{1, u"row"});
    specs[1] = RowSpec{1, u"a label far too long for the column"};
    Fixture f(TLS_OFFSETCACHE | TLS_FULLROWSELECT, specs, true, {{u"\x09Name", 0}, {u"Other", 1}});
    f.list->SetColumnWidth(0, 60);
    f.list->RecalcLayout(true);
    QTest::mouseMove(f.list, f.list->RowPoint(0));
    QTest::mouseMove(f.list, f.list->RowPoint(1));
    CTitleTip& tip = f.list->tip;
    ASSERT_TRUE(tip.isVisible());
    // While it is up, the tip grabs the mouse, so mouse events go to it rather than to the list.
    ASSERT_EQ(QWidget::mouseGrabber(), &tip);
    ASSERT_EQ(f.list->GetScrollY(), 0);
    // The tip holds the mouse, so the wheel reaches the tip.
    const QPointF global(f.list->mapToGlobal(f.list->RowPoint(1)));
    // One notch downward, with the position given in the tip's own coordinates.
    QWheelEvent e(tip.mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&tip, &e);
    EXPECT_FALSE(tip.isVisible());
    EXPECT_NE(QWidget::mouseGrabber(), &tip);
    // The list scrolls later, so the test waits for it.
    EXPECT_TRUE(KstWaitUntil([&] { return f.list->GetScrollY() > 0; }, 2000));
}

TEST(TreeListWnd, BufferedPaintingReachesTheTargetOnlyWhenFlushed)
{
    QImage target(40, 30, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    // The buffered area, in target coordinates: x 10 to 30, y 5 to 25.
    const RECT area{10, 5, 30, 25};
    {
        CBufferedDC dc(&painter, &area);
        ASSERT_TRUE(dc.IsMemory());
        // The fill covers the whole target, but only the area is buffered, and nothing reaches the
        // target before Flush.
        dc.Dc().fillRect(QRect(0, 0, 40, 30), Qt::red);  // target coordinates, clipped to the area
        EXPECT_EQ(target.pixelColor(15, 10), QColor(Qt::white));
        dc.Flush();
        EXPECT_EQ(target.pixelColor(15, 10), QColor(Qt::red));
        // (5, 10) lies left of the area, so the flush leaves it white.
        EXPECT_EQ(target.pixelColor(5, 10), QColor(Qt::white));
        // Drawing after the flush and the buffer's destruction at the closing brace must leave the
        // flushed pixels red.
        dc.Dc().fillRect(QRect(0, 0, 40, 30), Qt::blue);  // after the flush nothing more arrives
    }
    painter.end();
    EXPECT_EQ(target.pixelColor(15, 10), QColor(Qt::red));
}

TEST(TreeListWnd, HeaderTitlesAreRightAlignedOnlyForTheRightFormat)
{
    // Two columns with different title formats; each is set to 90 pixels below.
    Fixture f(TLS_OFFSETCACHE, {{1, u"a"}}, true, {{u"\x03R", 0}, {u"\x01L", 1}});
    for (int i = 0; i < 2; ++i)
        f.list->SetColumnWidth(i, 90);
    f.list->header.update();
    const QImage image = f.list->header.grab().toImage();
    // The leftmost dark pixel of each title, relative to its column.
    auto firstDark = [&](int column) {
        for (int x = column * 90; x < column * 90 + 88; ++x)
            for (int y = 0; y < image.height() - 1; ++y)
                if (image.pixelColor(x, y).lightness() < 100)
                    return x - column * 90;
        return -1;
    };
    EXPECT_GT(firstDark(0), 60);               // right-aligned
    EXPECT_GT(firstDark(1), 30);               // left format is centred
    EXPECT_LT(firstDark(1), 60);
}

namespace {
class MenuTracker final : public IPopupMenuTracker {
public:
    // Installs itself as the popup tracker and restores the previous one on destruction, so the
    // override lasts only for the test's scope.
    MenuTracker() { m_previous = SetPopupMenuTracker(this); }
    ~MenuTracker() override { SetPopupMenuTracker(m_previous); }
    // Records the call, the point and the number of items. It returns nullptr, so no item is ever
    // chosen.
    QAction* Track(QMenu* menu, const QPoint& screenPoint, unsigned, QWidget*) override
    {
        ++calls;
        point = screenPoint;
        items = menu->actions().size();
        return nullptr;
    }
    int calls = 0;
    int items = 0;
    QPoint point;

private:
    IPopupMenuTracker* m_previous = nullptr;
};

class NoCommands final : public ICommandTarget {
public:
    // Handles no command and updates no command state.
    bool OnCmdMsg(unsigned, CCmdUI*) override { return false; }
};
}  // namespace

TEST(TreeListWnd, TheContextMenuOpensOnTheButtonItsFlagsName)
{
    // A menu resource with two popups. m_subMenu = 1 below picks the second popup, "one", whose
    // two items the tracker must count.
    RegisterMenuResource(9801, CMenuTemplate{MenuPopup(u"zero", {MenuItem(1, u"x")}),
                                             MenuPopup(u"one", {MenuItem(2, u"a"), MenuItem(3, u"b")})});
    MenuTracker tracker;
    NoCommands target;
    Fixture f(TLS_OFFSETCACHE | TLS_FULLROWSELECT, {{1, u"a"}, {1, u"b"}});
    f.list->m_menuId = 9801;
    f.list->m_subMenu = 1;
    // With these flags a left click opens no menu and a right click does; with 0 a left click
    // opens one.
    f.list->m_menuFlags = 2;
    f.list->m_menuTarget = &target;
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::NoModifier, f.list->RowPoint(0));
    EXPECT_EQ(tracker.calls, 0);
    QTest::mouseClick(f.list, Qt::RightButton, Qt::NoModifier, f.list->RowPoint(1));
    EXPECT_EQ(tracker.calls, 1);
    EXPECT_EQ(tracker.items, 2);
    // The menu opens at the click's screen position.
    EXPECT_EQ(tracker.point, f.list->mapToGlobal(f.list->RowPoint(1)));
    EXPECT_EQ(f.list->PeekFocusRow(), f.rows[1]);  // the row logic ran first
    f.list->m_menuFlags = 0;
    QTest::mouseClick(f.list, Qt::LeftButton, Qt::NoModifier, f.list->RowPoint(0));
    EXPECT_EQ(tracker.calls, 2);
}

TEST(TreeListWnd, ExpandButtonsShowMinusWhenExpandedAndPlusWhenCollapsed)
{
    // Rows in input order: open (0), its child x (1), shut (2) and its child y (3).
    Fixture f(TLS_OFFSETCACHE | TLS_BUTTONS | TLS_LINESATROOT | TLS_LINES, {{1, u"open"}, {2, u"x"}, {1, u"shut"}, {2, u"y"}});
    // Collapsing shut hides y, so shut stays the third visible row and RowPoint-style indices
    // still match rows 0 to 2.
    f.list->CollapseRow(f.rows[2]);
    const QImage image = f.Grab();
    const int rowH = f.list->rowHeight;
    const QPoint origin = CTreeListWnd::FromClient(QPoint(0, 0));
    // The 20 x 20 box inset by 4 is 13 x 13 (made odd) from (4, 4); its centre is (10, 10).
    auto centre = [&](int row) { return origin + QPoint(10, row * rowH + (rowH - 20) / 2 + 10); };
    const QColor black(Qt::black);
    EXPECT_EQ(image.pixelColor(centre(0) + QPoint(-3, 0)), black);  // minus: horizontal stroke
    EXPECT_NE(image.pixelColor(centre(0) + QPoint(0, -3)), black);   // ... and no vertical one
    EXPECT_EQ(image.pixelColor(centre(2) + QPoint(-3, 0)), black);  // plus: both strokes
    EXPECT_EQ(image.pixelColor(centre(2) + QPoint(0, -3)), black);
    // A leaf has no box but a tree line through its slot's centre.
    EXPECT_NE(image.pixelColor(centre(1) + QPoint(20 - 3, 0)), black);
    EXPECT_EQ(image.pixelColor(centre(1) + QPoint(20 + 2, 0)), QColor(0xC0, 0xC0, 0xC0));
}

TEST(TreeListWnd, TheLayoutTimerRunsUntilKilledAndTheRootGoesWithTheWindow)
{
    // The root is built outside the list, and the list takes it over below.
    auto* root = new CountedRow(u"root");
    auto rows = BuildTree(root, {{1, u"a"}});
    {
        CTreeListWnd list(TLS_OFFSETCACHE);
        // With kOwnTree the list deletes the tree when it is destroyed, which the Alive check
        // after the block confirms.
        list.SetRootRow(root, kOwnTree);
        list.StartLayoutTimer();
        EXPECT_TRUE(list.IsLayoutTimerActive());
        list.StartLayoutTimer();  // a second start replaces the first
        EXPECT_TRUE(list.IsLayoutTimerActive());
        list.KillLayoutTimer();
        EXPECT_FALSE(list.IsLayoutTimerActive());
    }
    EXPECT_EQ(CountedRow::Alive().count(root), 0u);
}

TEST(TreeListWnd, ToggleHeaderTwiceLeavesTheHeaderAsItWas)
{
    // A header is needed so that the top inset starts above 0.
    Fixture f(TLS_OFFSETCACHE, {{1, u"a"}, {1, u"b"}}, true, {{u"\x09Name", 0}, {u"Size", 1}});
    const int top = f.list->GetInsets().top;
    ASSERT_GT(top, 0);
    // Hiding the header drops the top inset to 0, so the first row moves up to y = 0.
    f.list->ToggleHeader();
    EXPECT_FALSE(f.list->HasHeader());
    EXPECT_FALSE(f.list->header.isVisible());
    EXPECT_EQ(f.list->GetInsets().top, 0);
    EXPECT_EQ(f.list->RowFromY(f.list->rowHeight / 2), f.rows[0]);
    f.list->ToggleHeader();
    EXPECT_TRUE(f.list->HasHeader());
    EXPECT_TRUE(f.list->header.isVisible());
    EXPECT_EQ(f.list->GetInsets().top, top);
    EXPECT_EQ(f.list->RowFromY(top + f.list->rowHeight / 2), f.rows[0]);
}

TEST(TreeListWnd, TheHeaderGivesTheLastColumnTheFreeWidth)
{
    Fixture f(TLS_OFFSETCACHE, {{1, u"a"}}, true, {{u"\x09Name", 0}, {u"Size", 1}, {u"Date", 2}});
    CListHeaderCtrl& header = f.list->header;
    // With stretching on, fitting gives the last column whatever width the first two leave free.
    header.m_stretchLastColumn = true;
    f.list->SetColumnWidth(0, 50);
    f.list->SetColumnWidth(1, 50);
    f.list->SetColumnWidth(2, 50);
    // Three 50-pixel columns: the last grows to the header width minus the first two's 100 pixels.
    header.FitColumns(-1, 0);
    EXPECT_EQ(f.list->GetColumnWidth(2), header.width() - 100);
    // A column dragged wider leaves the last one as it is once they no longer fit.
    header.FitColumns(0, header.width());
    EXPECT_EQ(f.list->GetColumnWidth(2), header.width() - 100);
}

TEST(TreeListWnd, RowsAreMeasuredInTheListFontCloseToTheShapedWidth)
{
    CTreeListWnd list(TLS_OFFSETCACHE);
    QFont f = list.font();
    f.setPixelSize(13);
    list.SetListFont(f);
    const QFontMetrics metrics(f);
    // The rows need a parent for measuring; this stack root deletes them when the test ends.
    CountedRow root(u"root");
    struct Case {
        const char16_t* text;
        // Shaped strings are measured whole, so their tolerance is 0.
        int tolerance;  // summed advances leave kerning out
    } cases[] = {
        {u"Plain words, digits 0123456789", 3},
        {u"\uD55C\uAD6D\uC5B4 \uC81C\uBAA9\uACFC Latin", 3},  // Hangul syllables
        {u"e\u0301 combining", 0},                          // shaped whole
        {u"\U0001F600 outside the first plane", 0},
    };
    for (const Case& c : cases) {
        auto* row = new CountedRow(c.text);
        root.AppendChild(row);
        list.MeasureRow(row);
        const int exact = metrics.horizontalAdvance(QString::fromUtf16(c.text));
        // A measured width is the shaped text width plus 8. A row's height is the font height plus
        // 4, rounded up to even: a 15-pixel font gives 19, then 20.
        EXPECT_NEAR(row->m_width - 8, exact, c.tolerance) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(row->m_height, (metrics.height() + 4) % 2 == 0 ? metrics.height() + 4 : metrics.height() + 5);
    }
}

TEST(TreeListWnd, GridLinesRunAlongEveryRowAndColumnEdge)
{
    Fixture f(TLS_OFFSETCACHE | TLS_GRIDLINES, {{1, u"a"}, {1, u"b"}}, true, {{u"\x09Name", 0}, {u"Size", 1}});
    // With widths 80 and 60, the columns' right edges are at pixels 79 and 139.
    f.list->SetColumnWidth(0, 80);
    f.list->SetColumnWidth(1, 60);
    f.list->RecalcLayout(true);
    const QImage image = f.Grab();
    const int top = f.list->GetInsets().top;
    const int rowH = f.list->rowHeight;
    const QColor grid(0xC0, 0xC0, 0xC0);
    const QPoint origin = CTreeListWnd::FromClient(QPoint(0, top));
    EXPECT_EQ(image.pixelColor(origin + QPoint(79, 3)), grid);            // first column's right edge
    EXPECT_EQ(image.pixelColor(origin + QPoint(139, rowH + 3)), grid);    // second column's, second row
    // The grid line takes each row's last pixel (rowH - 1); the pixel above it stays the window
    // colour.
    EXPECT_EQ(image.pixelColor(origin + QPoint(100, rowH - 1)), grid);    // the first row's bottom
    EXPECT_EQ(image.pixelColor(origin + QPoint(100, rowH - 2)), kWindow);
    // A colour given as 0x00D0D0D0 is drawn as the grey D0, D0, D0.
    f.list->SetGridColour(0x00D0D0D0);
    f.list->update();
    EXPECT_EQ(f.Grab().pixelColor(origin + QPoint(79, 3)), QColor(0xD0, 0xD0, 0xD0));
}

TEST(TreeListWnd, TheTopmostTipTreeRaisesItsTooltipEachTimeItShows)
{
    // Raising a window sends it a z-order change; the counter sees those of the tooltip window.
    class RaiseCounter final : public QObject {
    public:
        // Counts z-order changes of Qt's tooltip label only, and never filters the event out.
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::ZOrderChange && watched->inherits("QTipLabel"))
                ++raises;
            return false;
        }
        int raises = 0;
    } counter;
    // An application-wide filter, so the tooltip window is seen wherever it is created; it is
    // removed at the end.
    QApplication::instance()->installEventFilter(&counter);
    // The same two tooltips from a plain tree and from the topmost-tip tree.
    auto raisesShowingTwoTips = [&counter](QTreeWidget* tree) {
        // The lambda owns the tree it is given, so each tree is deleted before the next call.
        std::unique_ptr<QTreeWidget> owned(tree);
        tree->resize(200, 100);
        auto* first = new QTreeWidgetItem(tree, QStringList{QStringLiteral("first")});
        first->setToolTip(0, QStringLiteral("the first tip"));
        auto* second = new QTreeWidgetItem(tree, QStringList{QStringLiteral("second")});
        second->setToolTip(0, QStringLiteral("the second tip"));
        tree->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tree));
        // The count restarts after the window is exposed, so raises from showing the tree itself
        // are left out.
        counter.raises = 0;
        for (QTreeWidgetItem* item : {first, second}) {
            const QPoint at = tree->visualItemRect(item).center();
            // A tooltip request at the item's centre, sent to the viewport, which is where item
            // tooltips are handled.
            QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree->viewport(), &help);
            bool shown = false;
            // Checks that some visible tooltip label exists after each request.
            for (QWidget* w : QApplication::topLevelWidgets())
                shown = shown || (w->inherits("QTipLabel") && w->isVisible());
            EXPECT_TRUE(shown);
        }
        // Hides the tip, so the next tree starts without one.
        QToolTip::hideText();
        return counter.raises;
    };
    const int plain = raisesShowingTwoTips(new QTreeWidget);
    const int topmost = raisesShowingTwoTips(new CTopTipTreeCtrl);
    // Two tips are shown in each tree, so the topmost-tip tree must raise exactly twice more than
    // the plain one.
    EXPECT_EQ(topmost, plain + 2);  // one more each time a tip shows
    QApplication::instance()->removeEventFilter(&counter);
}
