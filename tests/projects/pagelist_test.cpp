/*
 * Tests a saved-page list and a check-item list, both Qt widgets, with GoogleTest. Each fixture
 * builds its list, attaches the data and sets up columns before a test runs. Page tests add
 * records through the host, change their state fields, then read back cell texts, counts, header
 * state and what the host recorded: open attempts, removed addresses, views. Layout, paint and
 * mouse tests show the widget and wait until it is exposed. They record drawn text through a
 * capturing paint device, or drive real pointer moves and double clicks and compare the button
 * events the list receives.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>

#include "controls/listheader.h"
#include "controls/titletip.h"
#include "evaluation/catalogue.h"
#include "evaluation/itemrows.h"
#include "foundation/options.h"
#include "projects/pagelist.h"
#include "projects/siivlist.h"
#include "projects/urlmgrview.h"
#include "tests/projects/project_support.h"
#include "savedpages_fixture.h"
#include "support/event_wait.h"
#include "support/listcell.h"
#include "support/scripted_ui.h"
#include "support/user_mouse.h"

namespace {

// Copies the characters of a CWideText into a std::u16string, so EXPECT_EQ can compare them with
// u"" literals and print both sides on failure.
std::u16string S(const CWideText& t) { return std::u16string(t.Get()); }

// Owns a scripted UI seam, a host and a list built on that host; m_host.list points back at the
// list, and the delete and open tests queue dialog answers on m_ui.
class PageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_CheckGoWorkView is process-wide and openPageAsksUnlessToldAndRefusesOtherSchemes
        // changes it, so each test starts with it at 1 and TearDown puts back the value from
        // before.
        m_savedGo = g_CheckGoWorkView;
        g_CheckGoWorkView = 1;
        m_list = std::make_unique<CPageList>(&m_host);
        m_list->resize(800, 300);
        m_host.list = m_list.get();
        // The collection is attached before SetupColumns, so the columns are set up on a list that
        // already has its data source.
        m_list->AttachCollection(&m_host.pages);
        m_list->SetupColumns();
    }
    void TearDown() override
    {
        // Resetting here destroys the list before the flag is restored and before the fixture's
        // m_host and m_ui go, so the list never outlives the host it was built on.
        m_list.reset();
        g_CheckGoWorkView = m_savedGo;
    }
    std::u16string Cell(CPageRecord* page, int column) { return S(m_list->GetCellText(page, column)); }
    // Only the kRowSelected bit is set or cleared, since the third argument is the mask. The check
    // column and the checked counts follow that bit.
    void Check(CPageRecord* page, bool on)
    {
        m_list->SetRowState(page, on ? CTreeListRow::kRowSelected : 0, CTreeListRow::kRowSelected);
    }

    // Hands the queued AnswerMessageBox and AnswerAsk replies to the list's dialogs and keeps the
    // text of each message box shown, for the delete and open tests.
    CScriptedUiSeam m_ui;
    CListHost m_host;
    std::unique_ptr<CPageList> m_list;
    // The flag's value from before SetUp, written back in TearDown.
    int m_savedGo = 0;
};

// ---- Cell texts ------------------------------------------------------------------------------

struct StateCase {
    int state;
    // Whether a check time is stored before the cell is read.
    bool checkTime;
    const char16_t* text;
};

// The time shows only for a ready page that has one. A ready page without a time reads like a new
// page. The empty-page and failed-check states show their own text even when a time is stored.
TEST_F(PageListTest, checkTimeColumnNamesTheStateOrTheTime)
{
    const StateCase cases[] = {
        {kPageStateEmpty, true, u"미검사 : Empty Page"},
        {kPageStateFrameset, false, u"미검사 : Frameset"},
        {kPageStateTimedOut, false, u"미검사 : Delayed"},
        {kPageStateRedirected, false, u"미검사 : Redirected"},
        {kPageStateLoadError, false, u"미검사 : Page Error"},
        {kPageStateNew, false, u"미검사"},
        {kPageStateReady, false, u"미검사"},
        {kPageStateReady, true, u"2024년 03월 01일 09:05:07"},
        {kPageStateCheckFailed, true, u"처리중 오류 발생 페이지(재시도 필요)"},
    };
    CPageRecord* page = m_host.Add(u"http://a.example/", true);
    for (const StateCase& c : cases) {
        // The case's index, found by pointer difference, names the failing row of the table.
        SCOPED_TRACE(int(&c - cases));
        page->m_checkState = c.state;
        // The time is cleared on every round, so one case's time cannot leak into the next.
        page->m_checkTime.Empty();
        if (c.checkTime)
            page->m_checkTime = Stamp(2024, 3, 1, 9, 5, 7);
        EXPECT_EQ(Cell(page, kPageColCheckTime), c.text);
    }
}

// A page whose last check failed, or whose load now fails, keeps the scores of the check
// before, which are not shown as the page's.
TEST_F(PageListTest, failedCheckShowsNoScores)
{
    // Each failing state is tried on a fresh page, so the second round does not start from the
    // first round's state.
    for (const int failed : {kPageStateCheckFailed, kPageStateLoadError}) {
        SCOPED_TRACE(failed);
        CPageRecord* page = m_host.Add(u"http://a.example/", true);
        page->SetScores(kNoWorkView, nullptr, u"/altText:4:3:0:1:0/pageTitle:1:1:0:0:0");
        page->m_checkState = kPageStateReady;
        // While the page is ready, the same scores do fill both columns, so the later "-" comes
        // from the state alone.
        EXPECT_NE(Cell(page, kPageColItems), u"-");
        EXPECT_NE(Cell(page, kPageColScore), u"-");
        page->m_checkState = failed;
        EXPECT_EQ(Cell(page, kPageColItems), u"-");
        EXPECT_EQ(Cell(page, kPageColScore), u"-");
        // The scores are still held; they are only hidden.
        EXPECT_TRUE(page->HasScores());
    }
}

TEST_F(PageListTest, columnsOfSavedAndUnsavedPages)
{
    CPageRecord* a = m_host.Add(u"http://a.example/", true, u"A page");
    CPageRecord* live = m_host.Add(u"http://live.example/", false);
    CPageRecord* b = m_host.Add(u"http://b.example/", true);
    // dup repeats a's address, so both get the duplicate prefix in the address column.
    CPageRecord* dup = m_host.Add(u"http://a.example/", true);
    Check(b, true);

    struct CellCase {
        CPageRecord* page;
        int column;
        const char16_t* text;
    };
    // Numbers count only saved rows, in collection order: a is 1, b is 2 and dup is 3. The unsaved
    // page shows "?".
    const CellCase cases[] = {
        {a, kPageColNumber, u"1"},
        {b, kPageColNumber, u"2"},  // the live page between them is not counted
        {dup, kPageColNumber, u"3"},
        {live, kPageColNumber, u"?"},
        {a, kPageColTitle, u"A page"},
        {a, kPageColAddress, u"[중복] http://a.example/"},
        {dup, kPageColAddress, u"[중복] http://a.example/"},
        {b, kPageColAddress, u"http://b.example/"},
        {a, kPageColCheck, u"□"},
        {b, kPageColCheck, u"√"},
        {a, kPageColItems, u"-"},
        {a, kPageColScore, u"-"},
        {a, kPageColOpen, u"⇒"},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        EXPECT_EQ(Cell(c.page, c.column), c.text);
    }
    // Only saved pages show a row.
    EXPECT_EQ(m_list->CountSavedPages(), 3);
    EXPECT_EQ(m_list->IsRowVisible(live), 0);
}

TEST_F(PageListTest, columnsTitlesCarryTheirLayout)
{
    // Everything below indexes the eight columns, so a different count stops the test here.
    ASSERT_EQ(m_list->GetColumnCount(), 8);
    // Each column's data value set by SetupColumns, compared in column order.
    const int data[] = {1, 3, 4, 5, 7, 8, 9, 16};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m_list->GetColumnData(i), data[i]);
    // The address column both takes the spare width and carries the tree.
    EXPECT_EQ(m_list->GetStretchColumn(), int(kPageColAddress));
    EXPECT_EQ(m_list->GetTreeColumn(), int(kPageColAddress));
    EXPECT_EQ(S(m_list->GetColumn(2)->title), u"페이지명");
}

TEST_F(PageListTest, aPageThatBecomesSavedGetsItsRowAndNumber)
{
    CPageRecord* a = m_host.Add(u"http://a.example/", true);
    CPageRecord* live = m_host.Add(u"http://live.example/", false);
    EXPECT_EQ(m_list->CountSavedPages(), 1);
    // Only the flag changes here, so SyncAllRows is called to bring rows and numbers in line.
    live->m_saved = 1;
    m_list->SyncAllRows();
    EXPECT_EQ(m_list->CountSavedPages(), 2);
    EXPECT_EQ(m_list->IsRowVisible(live), 1);
    EXPECT_EQ(Cell(live, kPageColNumber), u"2");
    a->m_saved = 0;
    // SyncRowVisibility updates one row. With a hidden, live becomes row 1 and the content is
    // exactly live's height.
    m_list->SyncRowVisibility(a, true);
    EXPECT_EQ(m_list->CountSavedPages(), 1);
    EXPECT_EQ(Cell(live, kPageColNumber), u"1");
    EXPECT_EQ(m_list->GetContentHeight(), live->m_height);
}

// ---- Layout ------------------------------------------------------------------------------------

// With more rows than fit, the columns end where the vertical bar begins: the last column (이동)
// and its header show whole beside the bar and no horizontal bar shows; when the rows fit again
// the columns take the bar's width back.
TEST_F(PageListTest, columnsFitTheWidthTheVerticalBarLeaves)
{
    // With the layout timer running, column fitting happens asynchronously, so each case waits up
    // to 30000 ms for the bar to match.
    m_list->StartLayoutTimer();  // as the saved-page list view runs it
    m_list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_list.get()));
    std::vector<CPageRecord*> pages;
    const struct {
        const char* what;
        int saved;
        bool vBar;
    } cases[] = {{"rows that fit", 3, false}, {"more rows than fit", 40, true}, {"they fit again", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        while (int(pages.size()) < c.saved) {
            CWideText address;
            address.Format(u"http://p%d.example/", int(pages.size()));
            pages.push_back(m_host.Add(address.Get(), true));
        }
        for (int i = 0; i < int(pages.size()); ++i) {
            pages[size_t(i)]->m_saved = i < c.saved ? 1 : 0;
            m_list->SyncRowVisibility(pages[size_t(i)], true);
        }
        ASSERT_TRUE(KstWaitUntil([&] { return m_list->VerticalBar()->isVisible() == c.vBar; }, 30000));
        EXPECT_FALSE(m_list->HorizontalBar()->isVisible());
        int total = 0;
        // total receives the columns' combined width, as its comparison with the row area width
        // shows.
        m_list->GetColumnCount(&total);
        // After subtracting the scroll offset, the columns fill the row area exactly: no gap and
        // no overflow that would bring back the horizontal bar.
        EXPECT_EQ(total - m_list->GetScrollX(), RectWidth(m_list->GetRowAreaRect()));
        CListHeaderCtrl* header = m_list->GetHeaderIfWindow();
        ASSERT_NE(header, nullptr);
        EXPECT_LE(total, header->width());
        if (c.vBar) {
            // With the vertical bar up, the header must end at or before the bar's left edge, so
            // the last column is not hidden under it.
            EXPECT_LE(header->geometry().right(), m_list->VerticalBar()->geometry().left());
        }
    }
}

// A paint device that keeps the texts a paint pass draws, one per cell: a text shaped in several
// fonts comes in pieces, which are joined until the clip changes for the next cell.
class CDrawnTexts final : public QPaintDevice {
public:
    // The DPI is taken from the widget, so text measured and laid out on this device matches the
    // real list.
    CDrawnTexts(const QSize& size, const QWidget& like) : m_size(size), m_dpiX(like.logicalDpiX()), m_dpiY(like.logicalDpiY()) {}
    // paintEngine() is const but hands out the mutable engine, so QPainter can record into it.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<QString>& Texts() const { return m_engine.texts; }
    // Where each text starts.
    const std::vector<QPointF>& Points() const { return m_engine.points; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres from pixels at the widget's DPI, in integers: width × 25.4 / dpi. For
        // example, 800 px at 96 dpi gives 800 × 254 / 960 = 211 mm.
        case PdmWidthMM: return m_size.width() * 254 / (10 * m_dpiX);
        case PdmHeightMM: return m_size.height() * 254 / (10 * m_dpiY);
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX: return m_dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY: return m_dpiY;
        case PdmDevicePixelRatio: return 1;
        // The device ratio is 1, so the scaled value is just the scale factor.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    // Records each text item and where it starts, and drops every other drawing call.
    class Engine final : public QPaintEngine {
    public:
        // Claiming every feature keeps QPainter from emulating on its own, so text reaches
        // drawTextItem as text items.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            // Any change of clip means the painter has moved to another cell, so the next text
            // starts a new entry.
            if (state.state() & (DirtyClipRegion | DirtyClipPath | DirtyClipEnabled))
                fresh = true;
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            // A new entry begins on a fresh clip or on the first text; later pieces under the same
            // clip are appended, and the point kept is where the first piece started.
            if (fresh || texts.empty()) {
                texts.push_back(item.text());
                points.push_back(p);
            } else
                texts.back() += item.text();
            fresh = false;
        }
        Type type() const override { return QPaintEngine::User; }
        std::vector<QString> texts;
        std::vector<QPointF> points;
        bool fresh = true;
    };
    // Mutable, because the QPaintDevice interface returns the engine from a const method.
    mutable Engine m_engine;
    QSize m_size;
    int m_dpiX;
    int m_dpiY;
};

// At the list's font, also one set later, a fixed-format text (the check time, a state) is drawn
// whole in its column whatever the width of the column's title; a text its column cannot hold
// ends in "…".
TEST_F(PageListTest, cellTextsAreDrawnWholeOrEndInAnEllipsis)
{
    // 60 characters of title and a 300-character path are longer than any column can hold, so both
    // must be cut.
    const std::u16string longTitle(60, u'가');
    const std::u16string longAddress = u"http://long.example/" + std::u16string(300, u'a');
    CPageRecord* timed = m_host.Add(u"http://a.example/", true, u"짧은 제목");
    timed->m_checkState = kPageStateReady;
    timed->SetScores(kNoWorkView, nullptr, u"/altText:4:4:0:0:0/pageTitle:1:1:0:0:0");
    // Asserting the score text first means the "100.0" case below tests drawing, not scoring.
    ASSERT_EQ(Cell(timed, kPageColScore), u"100.0");
    timed->m_checkTime = Stamp(2026, 12, 15, 5, 42, 17);
    CPageRecord* failed = m_host.Add(u"http://b.example/", true, longTitle.c_str());
    failed->m_checkState = kPageStateLoadError;
    CPageRecord* far = m_host.Add(longAddress.c_str(), true, u"888888888888888888888888888888888888888888");
    far->m_checkState = kPageStateEmpty;
    m_list->RecalcLayout(true);

    struct Case {
        std::u16string text;
        bool whole;
    };
    // whole = false means the full text must not appear; only a prefix ending in an ellipsis may.
    const Case cases[] = {
        {u"2026년 12월 15일 05:42:17", true},
        {u"미검사 : Page Error", true},
        {u"미검사 : Empty Page", true},
        {u"100.0", true},
        {u"짧은 제목", true},
        {u"http://a.example/", true},
        {longTitle, false},
        {u"888888888888888888888888888888888888888888", false},
        {longAddress, false},
    };
    // The list's default font, then a larger one set later.
    for (const qreal scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // After the font grows, the list is widened, its rows are measured again and the layout is
        // recomputed before painting, as the list would do for a font set later.
        if (scale != 1.0) {
            QFont larger = m_list->font();
            larger.setPointSizeF(larger.pointSizeF() * scale);
            m_list->setFont(larger);
            m_list->resize(1400, 400);  // room for every column
            m_list->MeasureSubtree(m_list->GetRootRow());
            m_list->RecalcLayout(true);
        }
        const RECT client = m_list->GetClientRect();
        CDrawnTexts device(QSize(client.right, client.bottom), *m_list);
        {
            // The painter is scoped so it ends before the recorded texts are read.
            QPainter dc(&device);
            dc.setFont(m_list->font());
            m_list->PaintRows(dc, client);
        }
        QStringList drawn;
        for (const QString& text : device.Texts())
            drawn << text;
        for (const Case& c : cases) {
            const QString full = QString::fromStdU16String(c.text);
            // The trace joins every drawn text with '|', so a failure shows what was drawn.
            SCOPED_TRACE(full.left(30).toStdString() + " among: " + drawn.join(u'|').toStdString());
            EXPECT_EQ(drawn.contains(full), c.whole);
            if (c.whole)
                continue;
            bool cut = false;
            for (const QString& text : drawn)
                cut = cut || (text.size() > 1 && text.endsWith(u'\u2026') && full.startsWith(text.chopped(1)));
            EXPECT_TRUE(cut);
        }
    }
    // A column half scrolled out of view keeps its text fitted to the whole cell: the score is
    // drawn whole, centred in its cell, and the list's edge cuts it like any drawing.
    m_list->resize(500, 400);
    m_list->RecalcLayout(true);
    const CColumnLayout columns = m_list->GetColumnLayout();
    const size_t score = size_t(m_list->FindColumn(kPageColScore));
    const int viewWidth = RectWidth(m_list->GetView());
    // Scrolls so the view's right edge falls in the middle of the score column. With edges 600 and
    // 680 and a 500-pixel view, the scroll is 140 and the edge lands at content x 640.
    m_list->OnScroll(false, kScrollThumbPosition, (columns.edges[score] + columns.edges[score + 1]) / 2 - viewWidth);
    // Content x becomes client x by adding the row area's left and subtracting the scroll; the
    // view edge is that left plus the view width.
    const int cellLeft = m_list->GetRowAreaRect().left + columns.edges[score] - m_list->GetScrollX();
    const int cellRight = m_list->GetRowAreaRect().left + columns.edges[score + 1] - m_list->GetScrollX();
    const int edge = m_list->GetRowAreaRect().left + viewWidth;
    ASSERT_LT(cellLeft, edge);
    // The cell must straddle the edge, with more than the text inset and 10 pixels past it, so a
    // text fitted only to the visible part would start visibly elsewhere.
    ASSERT_GT(cellRight - kCellTextInset - 10, edge);
    const RECT client = m_list->GetClientRect();
    CDrawnTexts device(QSize(client.right, client.bottom), *m_list);
    {
        QPainter dc(&device);
        dc.setFont(m_list->font());
        m_list->PaintRows(dc, client);
    }
    const auto& texts = device.Texts();
    const auto at = std::find(texts.begin(), texts.end(), QStringLiteral("100.0"));
    ASSERT_NE(at, texts.end());
    const int width = QFontMetrics(m_list->font()).horizontalAdvance(QStringLiteral("100.0"));
    // The score starts centred in the whole cell, to within 1 pixel. With cell 600–680 and text
    // width 30, it starts at 625.
    EXPECT_NEAR(device.Points()[size_t(at - texts.begin())].x(), cellLeft + (cellRight - cellLeft - width) / 2, 1);
}

// ---- Mouse -------------------------------------------------------------------------------------

// A double click on a row that is not selected opens its page once, wherever it lands: on a cell
// that fits or, through the title tip that holds the mouse, on a cut title or address.
TEST_F(PageListTest, aDoubleClickOpensTheRowThroughTheTitleTipToo)
{
    const std::u16string longTitle(60, u'가');
    const std::u16string longAddress = u"http://long.example/" + std::u16string(300, u'a');
    CPageRecord* titled = m_host.Add(u"http://a.example/", true, longTitle.c_str());
    CPageRecord* far = m_host.Add(longAddress.c_str(), true, u"짧은 제목");
    CPageRecord* plain = m_host.Add(u"http://c.example/", true, u"짧은 제목");
    m_list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->RecalcLayout(true);
    m_list->repaint();
    CTitleTip* tip = m_list->GetTitleTip();
    // Cell centres are mapped to global coordinates because CUserMouse moves the real pointer.
    auto cellPoint = [&](CTreeListRow* row, int column) { return m_list->mapToGlobal(CellCentre(*m_list, row, column)); };
    struct Case {
        CPageRecord* page;
        int column;
        bool cut;
    };
    const Case cases[] = {
        {titled, kPageColTitle, true},
        {far, kPageColAddress, true},
        {plain, kPageColNumber, false},
    };
    CUserMouse mouse;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Selection and focus are cleared, so the double-clicked row is never already selected.
        m_list->SelectAll(false, nullptr);
        m_list->SetFocusRow(nullptr);
        const int opened = m_host.openAttempts;
        const QPoint at = cellPoint(c.page, c.column);
        // The pointer first rests on another cell of the same row, so the move onto the target is
        // a real change that can raise or skip the title tip.
        mouse.Move(cellPoint(c.page, kPageColCheckTime));
        mouse.Move(at);
        // The tip must be up exactly when the cell text is cut, so the cut cases do go through the
        // tip.
        ASSERT_EQ(tip->isVisible(), c.cut);
        CButtonEvents seen(m_list.get());
        mouse.DoubleClick(at);
        // The list must see the same button event sequence as a plain double click at that point,
        // whether or not the tip was under the mouse.
        EXPECT_EQ(seen.events, CButtonEvents::DoubleClick(at));
        // Exactly one more open attempt: the double click opens the page once.
        EXPECT_EQ(m_host.openAttempts, opened + 1);
        EXPECT_TRUE(m_host.HasWorkView(c.page));
        EXPECT_FALSE(tip->isVisible());
        // Nothing may keep the mouse grab after the tip closes.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

// ---- Header and selection ----------------------------------------------------------------------

TEST_F(PageListTest, headerCountsFollowTheDisplayedRows)
{
    // As these expectations fix: 1 when every row is checked, 0 when none of a non-empty list is,
    // and -1 otherwise, including when there are no rows.
    EXPECT_EQ(HeaderCheckState(m_list->CountSavedPages(), m_list->CountCheckedPages()), -1);  // no page
    m_host.Add(u"http://live.example/", false);
    CPageRecord* a = m_host.Add(u"http://a.example/", true);
    CPageRecord* b = m_host.Add(u"http://b.example/", true);
    auto* header = static_cast<CPageListHeader*>(m_list->GetHeaderCtrl());
    // The header counts rows, so the unsaved page does not count.
    EXPECT_EQ(header->GetCount(), 2);
    EXPECT_EQ(HeaderCheckState(header->GetCount(), header->GetSelectedCount()), 0);
    Check(a, true);
    EXPECT_EQ(HeaderCheckState(header->GetCount(), header->GetSelectedCount()), -1);
    // The live page has no row, so "all" is reachable.
    header->SetAllChecked(true);
    EXPECT_EQ(header->GetSelectedCount(), 2);
    EXPECT_EQ(HeaderCheckState(header->GetCount(), header->GetSelectedCount()), 1);
    header->SetAllChecked(false);
    EXPECT_EQ(header->GetSelectedCount(), 0);
    (void)b;
}

TEST_F(PageListTest, theCheckColumnsHeaderChecksAllOrNoneOnTheIconAndBesideIt)
{
    m_host.Add(u"http://live.example/", false);
    m_host.Add(u"http://a.example/", true);
    m_host.Add(u"http://b.example/", true);
    m_list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_list.get()));
    CListHeaderCtrl* header = m_list->GetHeaderCtrl();
    ASSERT_TRUE(header != nullptr && header->isVisible());
    const RECT icon = header->GetCheckIconRect(0);
    // The icon must start more than 2 pixels in, so half its left edge is a point clearly beside
    // it.
    ASSERT_GT(icon.left, 2);
    const int y = (icon.top + icon.bottom) / 2;
    const QPoint onIcon((icon.left + icon.right) / 2, y);
    const QPoint beside(icon.left / 2, y);
    struct Step {
        QPoint at;
        bool doubleClick;
        int checked;
    } steps[] = {
        {beside, false, 2}, {beside, false, 0}, {onIcon, false, 2}, {beside, false, 0},
        {beside, true, 2},  // the second press of a double click does not undo the first
        {onIcon, true, 0},
    };
    for (const Step& step : steps) {
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, step.at);
        // Click, then mouseDClick and a release, give press, release, double click, release. The
        // double-click press must not flip the state back, so each double-click step flips it
        // once.
        if (step.doubleClick) {
            QTest::mouseDClick(header, Qt::LeftButton, Qt::NoModifier, step.at);
            QTest::mouseRelease(header, Qt::LeftButton, Qt::NoModifier, step.at);
        }
        EXPECT_EQ(m_list->CountCheckedPages(), step.checked) << step.at.x() << " " << step.doubleClick;
    }
}

TEST_F(PageListTest, shiftClickChecksTheRangeInCollectionOrder)
{
    CPageRecord* p[5];
    p[0] = m_host.Add(u"http://a.example/", true);
    p[1] = m_host.Add(u"http://live.example/", false);
    p[2] = m_host.Add(u"http://b.example/", true);
    p[3] = m_host.Add(u"http://c.example/", true);
    p[4] = m_host.Add(u"http://d.example/", true);
    // A plain click on p[0] sets the anchor. The shift click on p[3] then checks the rows between
    // them in collection order, skipping p[1], which has no row.
    m_list->MoveFocus(kMsgLButtonDown, 0, p[0], true);
    m_list->MoveFocus(kMsgLButtonDown, kKeyShift, p[3], true);
    std::vector<CPageRecord*> checked;
    m_list->GetCheckedPages(&checked);
    EXPECT_EQ(checked, (std::vector<CPageRecord*>{p[0], p[2], p[3]}));
    // Focus goes to the shift-clicked row.
    EXPECT_EQ(m_list->PeekFocusRow(), p[3]);
    // A plain click starts again.
    m_list->MoveFocus(kMsgLButtonDown, 0, p[4], true);
    checked.clear();
    m_list->GetCheckedPages(&checked);
    EXPECT_EQ(checked, (std::vector<CPageRecord*>{p[4]}));
}

// ---- Delete ------------------------------------------------------------------------------------

TEST_F(PageListTest, deleteAsksOnceAndClearsTheDuplicateMark)
{
    CPageRecord* a = m_host.Add(u"http://a.example/", true);
    CPageRecord* b = m_host.Add(u"http://b.example/", true);
    CPageRecord* dup = m_host.Add(u"http://a.example/", true);
    // a shares dup's address, so it is marked duplicate before the delete.
    ASSERT_TRUE(a->m_duplicate);
    Check(a, true);
    Check(b, true);

    // Answering no leaves all three pages, and the single box names the two checked pages.
    m_ui.AnswerMessageBox(IDNO);
    m_list->CommandOnCheckedRows(kCmdPageDelete, nullptr, nullptr);
    ASSERT_EQ(m_ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(m_ui.MessageBoxes()[0].text, u"2개의 저장된 페이지를 목록에서 삭제하시겠습니까?");
    EXPECT_EQ(m_host.pages.GetPageCount(), 3);

    // The command asks again; only the yes answer removes anything, and the two boxes are counted
    // together.
    m_ui.AnswerMessageBox(IDYES);
    m_list->CommandOnCheckedRows(kCmdPageDelete, nullptr, nullptr);
    EXPECT_EQ(m_ui.MessageBoxes().size(), 2u);
    // The host is told of each removed address in collection order.
    EXPECT_EQ(m_host.removed, (std::vector<std::u16string>{u"http://a.example/", u"http://b.example/"}));
    ASSERT_EQ(m_host.pages.GetPageCount(), 1);
    EXPECT_EQ(m_host.pages.GetPage(0), dup);
    // With a gone, dup's address is unique again, so its mark is cleared; it is renumbered 1 and
    // no selection remains.
    EXPECT_FALSE(dup->m_duplicate);
    EXPECT_TRUE(m_host.modified);
    EXPECT_EQ(m_list->CountSavedPages(), 1);
    EXPECT_EQ(m_list->GetSelectedCount(), 0);
    EXPECT_EQ(Cell(dup, kPageColNumber), u"1");
}

TEST_F(PageListTest, openPageAsksUnlessToldAndRefusesOtherSchemes)
{
    CPageRecord* a = m_host.Add(u"http://a.example/", true);
    CPageRecord* file = m_host.Add(u"file:///etc/passwd", true);
    // With the flag at 0, OpenPage asks first; answering no returns false and creates no view.
    g_CheckGoWorkView = 0;
    m_ui.AnswerAsk(IDNO);
    EXPECT_FALSE(m_list->OpenPage(a, true));
    EXPECT_TRUE(m_host.views.empty());
    // The yes answer with the second argument true leaves g_CheckGoWorkView at 1. The page becomes
    // current, gets a work view and is put in the pane and activated.
    m_ui.AnswerAsk(IDYES, true);
    EXPECT_TRUE(m_list->OpenPage(a, true));
    EXPECT_EQ(g_CheckGoWorkView, 1);
    EXPECT_EQ(m_host.current, a);
    EXPECT_TRUE(m_host.HasWorkView(a));
    EXPECT_EQ(m_host.inPane, a);
    EXPECT_EQ(m_host.activated, a);

    // A file: address is refused with a message box, answered OK here, and gets no work view.
    m_ui.AnswerMessageBox(IDOK);
    EXPECT_FALSE(m_list->OpenPage(file, true));
    EXPECT_FALSE(m_host.HasWorkView(file));
    ASSERT_FALSE(m_ui.MessageBoxes().empty());
    EXPECT_EQ(m_ui.MessageBoxes().back().text, u"http://와 https:// 형태의 주소만 IE창 띄우기가 가능합니다.");
}

// ---- Check-item list ---------------------------------------------------------------------------

class SiivListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The children are built before the list is attached, so the list is set up on a full
        // root.
        m_root.BuildChildren();
        m_list = std::make_unique<CSIIVList>();
        m_list->resize(400, 600);
        m_list->AttachItems(&m_root);
        m_list->SetupColumns();
        // Keeps the last required item and the first optional one; either may stay null, which the
        // tests check before using them.
        for (int i = 0; i < m_root.GetItemCount(); ++i) {
            if (m_root.GetItem(i)->m_entry->IsRequired())
                m_required = m_root.GetItem(i);
            else if (m_optional == nullptr)
                m_optional = m_root.GetItem(i);
        }
    }
    void TearDown() override { m_list.reset(); }
    bool Click(CCheckItemRow* row)
    {
        // A left-button press on the label of the show column, with an empty rect and zero extras;
        // returns whether the list handled it.
        return m_list->OnRowMouse(kMsgLButtonDown, row, kSiivColShow, kHitLabel, RECT{}, 0, 0, 0);
    }

    CCheckItemRow m_root;
    std::unique_ptr<CSIIVList> m_list;
    CCheckItemRow* m_required = nullptr;
    CCheckItemRow* m_optional = nullptr;
};

TEST_F(SiivListTest, cellsAndClicks)
{
    ASSERT_NE(m_optional, nullptr);
    CCheckItemRow* first = m_root.GetItem(0);
    // Names start with their one-based index, " 1. " for the first.
    EXPECT_EQ(S(m_list->GetCellText(first, kSiivColName)).substr(0, 4), u" 1. ");
    EXPECT_EQ(S(m_list->GetCellText(m_optional, kSiivColShow)), u"√");
    CTreeListRow* focus = m_list->PeekFocusRow();
    // A click toggles an optional item's show mark: it becomes hidden and its cell empty, while
    // focus stays where it was.
    EXPECT_TRUE(Click(m_optional));
    EXPECT_EQ(m_optional->m_hidden, 1);
    EXPECT_EQ(S(m_list->GetCellText(m_optional, kSiivColShow)), u"");
    EXPECT_EQ(m_list->PeekFocusRow(), focus);  // the click does not move the focus
    // A required item cannot be hidden; the click leaves it shown with its required text.
    if (m_required != nullptr) {
        EXPECT_TRUE(Click(m_required));
        EXPECT_EQ(m_required->m_hidden, 0);
        EXPECT_EQ(S(m_list->GetCellText(m_required, kSiivColShow)), u"필수");
    }
}

// A double click on a row works the same wherever it lands: through the title tip on a cut
// name it focuses the row as on any cell; on the show mark it toggles the mark once.
TEST_F(SiivListTest, aDoubleClickThroughTheTitleTipReachesTheListAsItIs)
{
    ASSERT_NE(m_optional, nullptr);
    m_list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_list.get()));
    m_list->RecalcLayout(true);
    m_list->repaint();
    CTitleTip* tip = m_list->GetTitleTip();
    ASSERT_NE(tip, nullptr);
    // In a large font the longest name is cut.
    QFont large = m_list->font();
    // A 40-pixel font makes rows wider than the name column, so the widest name is cut.
    large.setPixelSize(40);
    m_list->setFont(large);
    m_list->MeasureSubtree(&m_root);
    m_list->RecalcLayout(true);
    CCheckItemRow* named = nullptr;
    for (int i = 0; i < m_root.GetItemCount(); ++i) {
        RECT r{0, 0, 0, 0};
        CCheckItemRow* row = m_root.GetItem(i);
        // Keeps the widest row, other than m_optional, whose rect lies wholly inside the client
        // area, so its centre can be clicked.
        if (row != m_optional && m_list->GetRowRect(row, &r) == 1 && r.bottom < m_list->GetClientRect().bottom &&
            (named == nullptr || row->m_width > named->m_width))
            named = row;
    }
    ASSERT_NE(named, nullptr);
    auto cellPoint = [&](CTreeListRow* row, int column) { return m_list->mapToGlobal(CellCentre(*m_list, row, column)); };
    struct Case {
        CCheckItemRow* row;
        int column;
        bool cut;
        int hidden;  // after the double click
    };
    const Case cases[] = {
        {named, kSiivColName, true, named->m_hidden},
        {m_optional, kSiivColShow, false, 1},
    };
    CUserMouse mouse;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        m_list->SelectAll(false, nullptr);
        m_list->SetFocusRow(nullptr);
        const QPoint at = cellPoint(c.row, c.column);
        // The pointer first rests on the other case's row, so reaching the target is a real move.
        mouse.Move(cellPoint(c.row == named ? m_optional : named, kSiivColShow));
        mouse.Move(at);
        ASSERT_EQ(tip->isVisible(), c.cut);
        CButtonEvents seen(m_list.get());
        mouse.DoubleClick(at);
        EXPECT_EQ(seen.events, CButtonEvents::DoubleClick(at));
        EXPECT_EQ(c.row->m_hidden, c.hidden);
        // Either way, the double-clicked row takes the focus.
        EXPECT_EQ(m_list->PeekFocusRow(), c.row);
        EXPECT_FALSE(tip->isVisible());
    }
}

TEST_F(SiivListTest, headerShowsAllOrHidesEveryOptionalItem)
{
    CListHeaderCtrl* header = m_list->GetHeaderCtrl();
    // 1 means every item is shown.
    EXPECT_EQ(m_list->GetShowState(), 1);
    // Every item shown: the click hides every optional item.
    header->SetAllChecked(header->GetSelectedCount() != header->GetCount());
    for (int i = 0; i < m_root.GetItemCount(); ++i)
        EXPECT_EQ(m_root.GetItem(i)->m_hidden, m_root.GetItem(i)->m_entry->IsRequired() ? 0 : 1);
    // -1 while some required item stays shown; 0 when there is none.
    EXPECT_EQ(m_list->GetShowState(), m_required != nullptr ? -1 : 0);
    // Some hidden: the click shows them all.
    header->SetAllChecked(header->GetSelectedCount() != header->GetCount());
    EXPECT_EQ(m_list->GetShowState(), 1);
}

}  // namespace
