// The splitter: pane arithmetic (placement, minimums, hiding and showing the bottom pane) and
// the window: creation result, panes moved, the bar dragged with the mouse, Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "controls/splitter.h"
#include "platform/ddx.h"

namespace {

// Compares the four edges one by one, so two upside-down or empty rectangles are equal only when
// every coordinate matches.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a rectangle as (left,top,right,bottom) for failure messages, so a wrong rectangle is
// printed next to the expectation.
std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Takes the expected edges as loose arguments and builds the RECT inline, so a check reads as one
// line; on failure it prints the actual rectangle.
#define EXPECT_RECT(actual, ...) EXPECT_TRUE(SameRect(actual, RECT{__VA_ARGS__})) << Describe(actual)

// Builds a layout in the order client, minimums, then SetUpPanes; every layout test starts from
// this state, with the bottom pane empty at the client's lower edge.
CSplitterLayout FreshLayout(int width, int height, int minTop = 0, int minBottom = 0)
{
    CSplitterLayout layout;
    layout.SetClient(RECT{0, 0, width, height});
    layout.SetMinimums(minTop, minBottom);
    layout.SetUpPanes();
    return layout;
}

TEST(SplitterLayout, FreshPanes_bottomHasNoHeightAndBarSitsThreeAboveTheEdge)
{
    CSplitterLayout layout = FreshLayout(400, 300);
    // The bar's y is 297 here: the bar rectangle spans 6 above and 6 below it (291..303), so it
    // reaches past the 300-pixel client.
    EXPECT_RECT(layout.BarRect(), 0, 291, 400, 303);
    EXPECT_RECT(layout.BottomRect(), 0, 300, 400, 300);
    // The top pane stops 3 above the bar's y (297 - 3 = 294), and the bottom pane starts 3 below
    // it at 300, where it has no height.
    EXPECT_RECT(layout.TopRect(), 0, 0, 400, 294);
    EXPECT_EQ(layout.BottomPaneHeight(), 0);
}

TEST(SplitterLayout, BarPosition_leavesAGapOfTheBarThickness)
{
    struct Case {
        int y;
        RECT top, bottom, bar;
    };
    // For y 200 the panes end at 197 and start at 203, and the bar spans 194..206. SetBarPosHorz
    // does not clamp: the last two rows pin the rectangles it gives near the top edge, including
    // an upside-down top rectangle for y 0.
    const Case cases[] = {
        {200, {0, 0, 400, 197}, {0, 203, 400, 300}, {0, 194, 400, 206}},
        {3, {0, 0, 400, 0}, {0, 6, 400, 300}, {0, -3, 400, 9}},
        {0, {0, 0, 400, -3}, {0, 3, 400, 300}, {0, -6, 400, 6}},
    };
    for (const Case& c : cases) {
        CSplitterLayout layout = FreshLayout(400, 300);
        layout.SetBarPosHorz(c.y);
        EXPECT_TRUE(SameRect(layout.TopRect(), c.top)) << c.y << Describe(layout.TopRect());
        EXPECT_TRUE(SameRect(layout.BottomRect(), c.bottom)) << c.y << Describe(layout.BottomRect());
        EXPECT_TRUE(SameRect(layout.BarRect(), c.bar)) << c.y << Describe(layout.BarRect());
    }
}

TEST(SplitterLayout, Recalc_growthGoesToTheTopPaneWithinTheMinimums)
{
    struct Case {
        const char* name;
        int height;      // the new client height
        int bottomPane;  // the remembered bottom-pane height
        int minTop;
        int minBottom;
        int expectBarY;
    };
    // Bar y = height - bottom pane - 3, then clamped to the range from minTop to height -
    // minBottom. For example, grown: 500 - 97 - 3 = 400. Bottom minimum: 300 - 10 - 3 = 287 is
    // above 250, so 250. Top minimum: 300 - 280 - 3 = 17 is below 40, so 40. Both minimums: 100 -
    // 80 = 20 is below 80, and the top bound wins. Taller than the window: negative, raised to 0.
    const Case cases[] = {
        {"grown", 500, 97, 0, 0, 400},
        {"shrunk", 200, 97, 0, 0, 100},
        {"bottom minimum lowers the bar no further", 300, 10, 0, 50, 250},
        {"top minimum raises the bar", 300, 280, 40, 0, 40},
        {"both cannot hold: the top one wins", 100, 50, 80, 80, 80},
        {"bottom pane taller than the window", 100, 500, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CSplitterLayout layout = FreshLayout(400, 300, c.minTop, c.minBottom);
        layout.SetBottomPaneHeight(c.bottomPane);
        layout.SetClient(RECT{0, 0, 400, c.height});
        layout.RecalcLayout();
        // The bar's y is recovered from its rectangle, whose top lies kBarThickness above it.
        EXPECT_EQ(layout.BarRect().top + CSplitterLayout::kBarThickness, c.expectBarY) << c.name;
        // Whatever the clamping does, the bottom pane always ends at the new client bottom.
        EXPECT_EQ(layout.BottomRect().bottom, c.height) << c.name;
    }
}

TEST(SplitterLayout, HideAndShow_restoreTheFormerHeight)
{
    CSplitterLayout layout = FreshLayout(400, 300);
    layout.SetBarPosHorz(200);
    // Bar at 200, so the bottom pane runs 203..300: 97 pixels is remembered as the height to
    // restore.
    layout.SetBottomPaneHeight(RectHeight(layout.BottomRect()));
    ASSERT_EQ(layout.BottomPaneHeight(), 97);

    // Hiding reports a change only the first time; a second hide returns false and changes
    // nothing.
    EXPECT_TRUE(layout.HideBottomPane());
    EXPECT_FALSE(layout.HideBottomPane());
    EXPECT_RECT(layout.TopRect(), 0, 0, 400, 300);
    // While the bottom is hidden, the point on the bar's y no longer hits a bar.
    EXPECT_FALSE(layout.HitsBar(POINT{100, 200}));
    EXPECT_RECT(layout.BottomRect(), 0, 203, 400, 300);  // kept
    layout.SetClient(RECT{0, 0, 400, 600});
    layout.RecalcLayout();
    // A recalculation while hidden still gives the top pane the whole client, here 600 high.
    EXPECT_RECT(layout.TopRect(), 0, 0, 400, 600);

    layout.ShowBottomPane();
    EXPECT_FALSE(layout.IsBottomHidden());
    EXPECT_EQ(RectHeight(layout.BottomRect()), 97);
    // Shown again in the 600-pixel client, the remembered 97 puts the bottom at 600 - 97 = 503.
    EXPECT_RECT(layout.BottomRect(), 0, 503, 400, 600);
}

TEST(SplitterLayout, Show_usesTheSetHeightWhileTheBottomRectangleIsEmpty)
{
    CSplitterLayout layout = FreshLayout(400, 300);
    layout.HideBottomPane();
    layout.SetBottomPaneHeight(120);  // as the owner does before showing DevTools
    layout.ShowBottomPane();
    // The fresh bottom rectangle is empty, so showing takes the set 120: bottom 300 - 120 = 180,
    // bar at 177, top ending at 174.
    EXPECT_RECT(layout.BottomRect(), 0, 180, 400, 300);
    EXPECT_RECT(layout.TopRect(), 0, 0, 400, 174);
}

TEST(SplitterLayout, ClampAndBand)
{
    CSplitterLayout layout = FreshLayout(400, 300, 20, 30);
    // With minimums 20 and 30 in a 300-pixel client, bar y is kept within 20..270.
    EXPECT_EQ(layout.ClampBarY(-50), 20);
    EXPECT_EQ(layout.ClampBarY(150), 150);
    EXPECT_EQ(layout.ClampBarY(290), 270);
    layout.SetBarPosHorz(150);
    // Splitter at (110, 220) on the screen, its parent at (100, 200): the band covers the gap.
    const RECT band = layout.TrackingBand(RECT{110, 220, 510, 520}, POINT{100, 200});
    // The band is the 147..153 gap around the bar at 150, moved into parent coordinates by the
    // splitter's offset (10, 20) from its parent: x 10..410, y 167..173.
    EXPECT_RECT(band, 10, 167, 410, 173);
}

// ---- The window -----------------------------------------------------------------------------

constexpr unsigned kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CSSplitter::kStackedPanes;

class SplitterWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent is a little larger than the splitter's 400 x 300 at (10, 20), so the splitter
        // fits inside it.
        parent.resize(420, 340);
        top = new QWidget();
        bottom = new QWidget();
        // Create takes the panes and control id 5300. The rectangle is in the parent's coordinates
        // and becomes the splitter geometry (10, 20, 400, 300).
        ASSERT_TRUE(splitter.Create(kStyle, &parent, top, bottom, 5300, RECT{10, 20, 410, 320}, 0, 0));
        // The panes become children of the splitter after creation. RecalcLayout then places them
        // again, and the placement depends on the panes' parent, as the last test shows.
        top->setParent(&splitter);
        bottom->setParent(&splitter);
        splitter.RecalcLayout();
        top->show();
        bottom->show();
        parent.show();
    }

    // Every press, move and release lands at x 200, inside the bar's full width, so only y decides
    // whether the bar is hit.
    void Press(int y) { QTest::mousePress(&splitter, Qt::LeftButton, Qt::NoModifier, QPoint(200, y)); }
    // With the button held, the test library delivers the move to the widget.
    void Move(int y) { QTest::mouseMove(&splitter, QPoint(200, y)); }
    void Release(int y) { QTest::mouseRelease(&splitter, Qt::LeftButton, Qt::NoModifier, QPoint(200, y)); }

    // Declared before the splitter, so it is destroyed after it; the panes belong to the splitter
    // once reparented.
    QWidget parent;
    CSSplitter splitter;
    QWidget* top = nullptr;
    QWidget* bottom = nullptr;
};

TEST(SplitterCreate, ReportsTheRealCreationResult)
{
    QWidget pane;
    pane.setGeometry(5, 6, 70, 80);
    CSSplitter orphan;
    // A null parent fails creation, and the pane's geometry shows that nothing was laid out before
    // the failure.
    EXPECT_FALSE(orphan.Create(kStyle, nullptr, &pane, nullptr, 1, RECT{0, 0, 100, 100}, 0, 0));
    EXPECT_FALSE(orphan.IsCreated());
    EXPECT_EQ(pane.geometry(), QRect(5, 6, 70, 80));  // nothing set up

    QWidget parent;
    CSSplitter splitter;
    EXPECT_TRUE(splitter.Create(kStyle, &parent, nullptr, nullptr, 5300, RECT{0, 0, 100, 100}, 0, 0));
    EXPECT_EQ(ControlId(&splitter), 5300);
    // A second Create on a window that already exists fails.
    EXPECT_FALSE(splitter.Create(kStyle, &parent, nullptr, nullptr, 5300, RECT{0, 0, 100, 100}, 0, 0));
}

TEST_F(SplitterWidgetTest, Create_placesThePanesWithAnEmptyBottom)
{
    EXPECT_EQ(splitter.geometry(), QRect(10, 20, 400, 300));
    // The panes match the fresh layout in splitter coordinates: top 294 high, bottom empty.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 294));
    EXPECT_EQ(bottom->geometry().height(), 0);
}

TEST_F(SplitterWidgetTest, Drag_movesTheBarAndTheBottomKeepsItsNewHeightOnResize)
{
    splitter.SetBarPosHorz(200);
    // 201 lies within 6 pixels of the bar's y of 200, so the press starts tracking.
    Press(201);
    ASSERT_TRUE(splitter.IsTracking());
    ASSERT_NE(splitter.TrackingBandWindow(), nullptr);
    EXPECT_TRUE(splitter.TrackingBandWindow()->isVisible());
    Move(150);
    // The band is drawn in the parent, over the panes, moved with the drag.
    EXPECT_EQ(splitter.TrackingBandWindow()->geometry(), QRect(10, 20 + 197 - 51, 400, 6));
    Release(150);
    EXPECT_FALSE(splitter.IsTracking());
    EXPECT_FALSE(splitter.TrackingBandWindow()->isVisible());
    // On release the bar's y is the release point's 150: the top pane ends at 147 and the bottom
    // starts at 153, so the bottom pane is 300 - 153 = 147 high.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 147));
    EXPECT_EQ(bottom->geometry(), QRect(0, 153, 400, 147));
    EXPECT_EQ(splitter.GetBottomPaneHeight(), 147);

    splitter.resize(400, 400);
    // The remembered 147 stays with the bottom pane; the 100 extra pixels go to the top, and the
    // bottom starts at 400 - 147 = 253.
    EXPECT_EQ(bottom->geometry(), QRect(0, 253, 400, 147));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 247));
}

TEST_F(SplitterWidgetTest, Drag_staysInsideTheClientArea)
{
    splitter.SetBarPosHorz(200);
    Press(200);
    Move(1000);
    Release(1000);
    // A drag far below the client stops with the bar's y at the client height of 300, so the top
    // pane is 297 high.
    EXPECT_EQ(splitter.GetBarRect().top + 6, 300);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 297));
    // The press at 300 hits the bar that now sits at the bottom edge; dragging to -80 stops the
    // bar at 0.
    Press(300);
    Move(-80);
    Release(-80);
    EXPECT_EQ(splitter.GetBarRect().top + 6, 0);
    EXPECT_EQ(bottom->geometry(), QRect(0, 3, 400, 297));
}

TEST_F(SplitterWidgetTest, Escape_endsTheDragWithTheBarWhereItWas)
{
    splitter.SetBarPosHorz(200);
    const QRect topBefore = top->geometry();
    Press(200);
    Move(100);
    // Escape ends tracking before the release, so the release at 100 no longer moves the bar.
    QTest::keyClick(&splitter, Qt::Key_Escape);
    EXPECT_FALSE(splitter.IsTracking());
    EXPECT_FALSE(splitter.TrackingBandWindow()->isVisible());
    Release(100);
    EXPECT_EQ(top->geometry(), topBefore);
}

TEST_F(SplitterWidgetTest, HiddenBottom_givesTheTopEverythingAndNoDragStarts)
{
    splitter.SetBarPosHorz(200);
    splitter.SetBottomPaneHeight(97);
    splitter.HideBottomPane();
    EXPECT_TRUE(splitter.IsBottomPaneHidden());
    EXPECT_FALSE(bottom->isVisible());
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 300));
    // A press at the bar's former y starts no drag while the bottom pane is hidden.
    Press(200);
    EXPECT_FALSE(splitter.IsTracking());
    Release(200);

    splitter.ShowBottomPane();
    EXPECT_TRUE(bottom->isVisible());
    // The 97 set before hiding comes back: bottom 203..300, bar at 200, top ending at 197.
    EXPECT_EQ(bottom->geometry(), QRect(0, 203, 400, 97));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 197));
}

TEST_F(SplitterWidgetTest, PanesOutsideTheSplitterAreMovedInTheirOwnCoordinates)
{
    // Panes that are siblings of the splitter in the same parent.
    top->setParent(&parent);
    bottom->setParent(&parent);
    splitter.SetBarPosHorz(100);
    // Reparented to the splitter's parent, the panes get the layout's rectangles shifted by the
    // splitter's (10, 20). The top pane ends at 97 + 20 and the bottom pane starts at 103 + 20 =
    // 123, 300 - 103 = 197 high.
    EXPECT_EQ(top->geometry(), QRect(10, 20, 400, 97));
    EXPECT_EQ(bottom->geometry(), QRect(10, 123, 400, 197));
}

}  // namespace
