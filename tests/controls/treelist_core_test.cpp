// The tree-list without a window: bookkeeping under random changes, indentation, hit tests,
// layout, scrolling, the wheel, selection, focus, keys and commands.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/cmdui.h"
#include "treelist_fixture.h"

namespace {

using Row = CTreeListRow;
constexpr uint32_t kShown = Row::kRowShown;
constexpr uint32_t kExpanded = Row::kRowExpanded;
constexpr uint32_t kSelected = Row::kRowSelected;
constexpr uint32_t kChecked = Row::kRowChecked;

// Reads the flag straight off the row instead of asking the list, so the checks see exactly the
// bits the list left in each row.
bool Selected(const Row* r) { return (r->m_flags & kSelected) != 0; }

// Measured, shown and (for rows with children) expanded.
std::vector<Row*> Fill(TestList& list, Row* root, const std::vector<RowSpec>& rows, bool expand = true)
{
    // The returned rows come in spec order, which is the tree's pre-order. Every caller indexes
    // them by the position of their spec.
    std::vector<Row*> made = BuildTree(root, rows);
    // kOwnTree hands the list the root as well as every row under it, so the callers never delete
    // these rows themselves.
    list.SetRootRow(root, kOwnTree);
    // Measuring comes before showing, so the heights the list adds into m_subtreeHeight and the
    // content height are already set when rows become shown.
    list.MeasureSubtree(root);
    // The call takes a value and then a mask. With expand false, kExpanded is in the mask but not
    // in the value, so the rows are shown and left collapsed.
    list.SetChildrenState(root, kShown | (expand ? kExpanded : 0), kShown | kExpanded);
    // Brings the content size, the bars and the view up to date before any caller reads them.
    list.RecalcLayout(true);
    return made;
}

// Collects every row under root, shown or hidden, in tree order, leaving root itself out. The walk
// stops when NextRowInTree returns nullptr.
std::vector<Row*> AllRows(Row* root)
{
    std::vector<Row*> out;
    for (Row* r = CTreeListCore::NextRowInTree(root, root); r != nullptr; r = CTreeListCore::NextRowInTree(r, root))
        out.push_back(r);
    return out;
}

std::string RectText(const RECT& r)
{
    // Puts the four edges into one string, so a failed EXPECT_EQ on two rectangles prints their
    // coordinates.
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// A list that counts how often it is asked to load children.
class LoadingList : public TestList {
public:
    using TestList::TestList;
    // Each call counts itself and adds one measured child. This lets a caller see whether the list
    // asked a second time for rows it already loaded.
    int OnExpandRow(CTreeListRow* row, uint32_t) override
    {
        ++loads;
        auto* child = new CountedRow(u"loaded");
        MeasureRow(child);
        InsertRow(row, child);
        return 0;
    }
    // Starts at zero and rises by one on each call to OnExpandRow.
    int loads = 0;
};

}  // namespace

// ---- The bookkeeping under a random sequence of changes -----------------------------------------

class TreeListRandom : public ::testing::TestWithParam<uint32_t> {};

// Runs 1500 random changes on one list and checks the list's bookkeeping against CheckInvariants
// after each change. At the end it checks that every row was freed and that no row was freed
// before its children.
TEST_P(TreeListRandom, BookkeepingMatchesARecountAfterEveryStep)
{
    const uint32_t style = GetParam();
    // Three fixed seeds for each style. The failure message names the seed, the step and the
    // operation, so a failing run can be replayed.
    for (uint32_t seed : {1u, 7u, 1234u}) {
        // ChildrenAtDeath is a static counter, so it is reset for each seed before that seed's
        // check at the end.
        CountedRow::ChildrenAtDeath() = 0;
        std::mt19937 rng(seed);
        // Returns a value in 0..n-1 by modulo, so n must be positive. For example, pick(5) gives 0
        // to 4.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        {
            // The list lives in an inner scope, so it is destroyed before the Alive and
            // ChildrenAtDeath checks below.
            TestList list(style);
            auto* root = new CountedRow(u"root");
            list.SetRootRow(root, kOwnTree);
            list.RecalcLayout(true);
            int serial = 0;
            for (int step = 0; step < 1500; ++step) {
                // The rows are collected again on every step, because the previous operation may
                // have added, removed or freed rows.
                std::vector<Row*> rows = AllRows(root);
                // With no rows, only operation 4 (insert) can run, and row stays nullptr.
                // Otherwise one of the 15 operations 0 to 14 is picked.
                const int op = rows.empty() ? 4 : pick(15);
                Row* row = rows.empty() ? nullptr : rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))];
                switch (op) {
                case 0: list.ShowRow(row); break;
                case 1: list.HideRow(row); break;
                case 2: list.ExpandRow(row); break;
                case 3: list.CollapseRow(row); break;
                case 4:
                case 5: {
                    // Skips the insert once there are more than 120 rows, which holds the tree to
                    // about that size.
                    if (rows.size() > 120)
                        break;
                    // The label is 1 to 12 'x' characters, then '#' and a letter that cycles a..z.
                    // For example, serial 27 gives 'b', since 27 % 26 = 1.
                    std::u16string label(static_cast<size_t>(1 + pick(12)), u'x');
                    label += std::u16string(u"#") + static_cast<char16_t>(u'a' + serial++ % 26);
                    auto* fresh = new CountedRow(label.c_str());
                    list.MeasureRow(fresh);
                    // A third of inserts, and every insert into an empty tree, go under root. The
                    // rest go under the picked row, so the tree also grows in depth.
                    Row* parent = rows.empty() || pick(3) == 0 ? root : row;
                    // Gives an index from -1 up to the child count. For example, with 3 children,
                    // pick(5) - 1 ranges over -1..3, so both ends of the range are exercised.
                    const int index = pick(parent->GetChildCount() + 2) - 1;
                    // The last argument is true in 7 of 10 inserts. The insert must succeed for
                    // every index in the range above.
                    ASSERT_TRUE(list.InsertRow(parent, fresh, index, pick(10) < 7));
                    break;
                }
                // Calls RemoveRow with either -1 or the row's real index, so both forms run.
                // m_parent is never null here, because AllRows leaves root out.
                case 6: list.RemoveRow(row, pick(2) == 0 ? -1 : row->m_parent->IndexOfChild(row)); break;
                case 7: {
                    // The focus only moves to rows that the brute-force visibility check lists. A
                    // Shift move happens half the time.
                    const std::vector<Row*> visible = VisibleRowsByBruteForce(list);
                    if (!visible.empty())
                        list.MoveFocus(kMsgKeyDown, pick(2) == 0 ? kKeyShift : 0,
                                       visible[static_cast<size_t>(pick(static_cast<int>(visible.size())))], false);
                    break;
                }
                // Flips the row's current selection.
                case 8: list.SelectRow(root, row, !Selected(row)); break;
                case 9:
                    // Picks root a quarter of the time. The value and the mask are chosen
                    // independently, so the value bit may lie outside the mask.
                    list.SetChildrenState(pick(4) == 0 ? root : row, pick(2) == 0 ? kShown : 0,
                                          pick(2) == 0 ? kShown : kExpanded);
                    break;
                case 10:
                    // Switching between a one-letter label and a long one changes the measured
                    // width. RefreshRow must bring the widths back in line before the invariants
                    // are checked.
                    row->m_label = pick(2) == 0 ? u"w" : u"a much longer label than before";
                    list.RefreshRow(row);
                    break;
                // Listed as a change because GetFocusRow can itself move the focus and expand
                // ancestors, as the focus tests below show.
                case 11: list.GetFocusRow(); break;
                case 12: list.RemoveSubtree(row); break;
                case 13: list.SelectAll(pick(2) == 0, pick(2) == 0 ? row : nullptr); break;
                // Presses one of the four key codes from kVkDown - 3 to kVkDown, with Shift in a
                // third of presses.
                case 14: list.OnKeyDown(kMsgKeyDown, kVkDown + pick(4) - 3, pick(3) == 0 ? kKeyShift : 0); break;
                }
                // An ASSERT, so the first broken step ends the run instead of piling up later
                // failures that follow from it.
                ASSERT_TRUE(CheckInvariants(list)) << "seed " << seed << " step " << step << " op " << op;
            }
            // Under kOwnTree, detaching the root frees the whole tree. The ownership cases below
            // check this.
            list.SetRootRow(nullptr);
        }
        EXPECT_TRUE(CountedRow::Alive().empty()) << "rows left alive: " << CountedRow::Alive().size();
        // Stays zero only if every row was freed after all of its children.
        EXPECT_EQ(CountedRow::ChildrenAtDeath(), 0) << "a row died before its children";
    }
}

// Four style sets: the offset cache with multiple selection; no style bits at all; buttons, lines
// and unloaded buttons on top of both; and the flat style with buttons.
INSTANTIATE_TEST_SUITE_P(Styles, TreeListRandom,
                         ::testing::Values(TLS_OFFSETCACHE | TLS_MULTISELECT, 0u,
                                           TLS_BUTTONS | TLS_LINES | TLS_OFFSETCACHE | TLS_MULTISELECT |
                                               TLS_UNLOADEDBUTTONS,
                                           TLS_FLAT | TLS_BUTTONS | TLS_OFFSETCACHE));

// ---- Row state edge cases ----------------------------------------------------------------------

TEST(TreeListState, HidingTheOnlyShownChildOfAHiddenParentTakesTheParentsWholeExtent)
{
    TestList list(TLS_OFFSETCACHE);
    auto* root = new CountedRow(u"root");
    // G and "after" are top-level rows, P is G's child and C is P's child.
    auto rows = Fill(list, root, {{1, u"G"}, {2, u"P"}, {3, u"C"}, {1, u"after"}});
    Row* g = rows[0];
    Row* p = rows[1];
    Row* c = rows[2];
    list.HideRow(p);  // still displayed through C
    ASSERT_TRUE(p->IsDisplayed());
    // Taken while P is hidden but still displayed through C, so both heights are still inside G's
    // extent.
    const int before = g->m_subtreeHeight;
    list.HideRow(c);
    EXPECT_FALSE(p->IsDisplayed());
    // Once C is hidden, P has nothing left to show, so G loses both heights in one step. For
    // example, with 20-pixel rows, G drops by 40.
    EXPECT_EQ(g->m_subtreeHeight, before - p->m_height - c->m_height);
    // Both of G's children are now hidden, so G counts none as shown.
    EXPECT_EQ(g->m_shownChildCount, 0);
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListState, ShowingUnderACollapsedParentChangesItsSubtreeButNotTheContent)
{
    TestList list(TLS_OFFSETCACHE);
    auto* root = new CountedRow(u"root");
    // Built collapsed, so C1 and C2 are under a parent that is not expanded.
    auto rows = Fill(list, root, {{1, u"P"}, {2, u"C1"}, {2, u"C2"}}, false);
    list.HideRow(rows[2]);
    const int content = list.GetContentHeight();
    const int subtree = rows[0]->m_subtreeHeight;
    list.ShowRow(rows[2]);
    // P's m_subtreeHeight counts C2 again even though P is collapsed. The content height counts
    // only what is on screen, so it stays the same.
    EXPECT_EQ(rows[0]->m_subtreeHeight, subtree + rows[2]->m_height);
    EXPECT_EQ(list.GetContentHeight(), content);
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListState, UnloadedChildrenAreAskedForOnceAndTheFlagClears)
{
    LoadingList list(TLS_OFFSETCACHE | TLS_UNLOADEDBUTTONS);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"lazy"}}, false);
    // The flag is set by hand on a row with no children. HasExpandableChildren must still report
    // it as expandable.
    rows[0]->m_flags |= Row::kRowChildrenNotLoaded;
    EXPECT_TRUE(list.HasExpandableChildren(rows[0]));
    list.ExpandRow(rows[0]);
    // The first expand calls OnExpandRow, which adds one child and clears kRowChildrenNotLoaded.
    EXPECT_EQ(list.loads, 1);
    EXPECT_EQ(rows[0]->m_flags & Row::kRowChildrenNotLoaded, 0u);
    list.CollapseRow(rows[0]);
    list.ExpandRow(rows[0]);
    // Once the flag is clear, collapsing and expanding again does not call OnExpandRow a second
    // time.
    EXPECT_EQ(list.loads, 1);
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListState, CheckingARowChecksItsWholeSubtree)
{
    TestList list(TLS_OFFSETCACHE | TLS_CHECKBOXES);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"P"}, {2, u"C"}, {3, u"G"}, {1, u"other"}});
    // SetRowState takes a value and a mask. Checking P also checks its child C and its grandchild
    // G, but not its sibling "other".
    list.SetRowState(rows[0], kChecked, kChecked);
    EXPECT_TRUE(Row::IsChecked(rows[0]));
    EXPECT_TRUE(Row::IsChecked(rows[1]));
    EXPECT_TRUE(Row::IsChecked(rows[2]));
    EXPECT_FALSE(Row::IsChecked(rows[3]));
    // Unchecking P clears the flag again all the way down to G.
    list.SetRowState(rows[0], 0, kChecked);
    EXPECT_FALSE(Row::IsChecked(rows[2]));
}

TEST(TreeListState, RemovingARowDisplayedOnlyThroughItsChildrenLeavesNoExtentAndNoDanglingFocus)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"G"}, {2, u"P"}, {3, u"C1"}, {3, u"C2"}, {1, u"after"}});
    Row* p = rows[1];
    // P itself is hidden, but C1 and C2 keep it displayed.
    list.HideRow(p);  // P stays displayed through its children
    // Focuses C2, and the anchor and tracked row below point at C1. The list now holds three
    // pointers into P's subtree.
    list.MoveFocus(kMsgKeyDown, 0, rows[3], false);
    list.SetAnchorRow(rows[2]);
    list.SetTrackedRow(rows[2]);
    // Under kOwnTree, removing P frees it with its children. The focus, anchor and tracked
    // pointers must all be cleared, and C2's selection must be dropped.
    list.RemoveRow(p, -1);
    EXPECT_EQ(list.PeekFocusRow(), nullptr);
    EXPECT_EQ(list.GetAnchorRow(), nullptr);
    EXPECT_EQ(list.GetTrackedRow(), nullptr);
    // P was G's only child, so G is left with no extent at all.
    EXPECT_EQ(rows[0]->m_subtreeHeight, 0);
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_TRUE(CheckInvariants(list));
    // C1, the anchor and tracked row, has been freed.
    EXPECT_EQ(CountedRow::Alive().count(rows[2]), 0u);
}

TEST(TreeListState, RemovingFromACallerOwnedTreeDetachesOnlyTheRow)
{
    TestList list(TLS_OFFSETCACHE);
    // The root is on the stack and the list is given kOwnNothing, so the list may detach rows but
    // must never free them.
    CountedRow root(u"root");
    auto rows = BuildTree(&root, {{1, u"P"}, {2, u"C"}, {1, u"other"}});
    list.SetRootRow(&root, kOwnNothing);
    list.MeasureSubtree(&root);
    list.SetChildrenState(&root, kShown | kExpanded, kShown | kExpanded);
    // P is detached from the tree but keeps its child C, which is no longer displayed. The root's
    // extent shrinks to the height of "other" alone.
    list.RemoveRow(rows[0], -1);
    EXPECT_EQ(rows[0]->m_parent, nullptr);
    EXPECT_EQ(rows[1]->m_parent, rows[0]);  // its subtree stays whole for the caller
    EXPECT_FALSE(rows[1]->IsDisplayed());
    EXPECT_EQ(root.m_subtreeHeight, rows[2]->m_height);
    EXPECT_TRUE(CheckInvariants(list));
    // The root is detached from the list before the caller frees P, which the list no longer
    // refers to.
    list.SetRootRow(nullptr);
    delete rows[0];
}

// ---- Indentation -------------------------------------------------------------------------------

TEST(TreeListLayout, CalcIndentTable)
{
    // Each field is compared with the CRowIndent member of the same name. The parts value is
    // compared as a whole number.
    struct Case {
        uint32_t style;
        int depth;
        uint32_t parts;
        int width, height, indent;
    } cases[] = {
        {0, 1, 0, 0, 0, 0},
        {0, 3, 0, 40, 0, 40},                                // plain indentation by depth
        {TLS_BUTTONS, 1, 0, 0, 0, 0},                        // no button at the top level
        {TLS_BUTTONS, 2, 1, 20, 20, 20},                     // the button slot is the last level
        {TLS_BUTTONS | TLS_LINESATROOT, 1, 1, 20, 20, 20},   // ... and at the top with 0x200
        {TLS_BUTTONS | TLS_LINESATROOT, 2, 1, 40, 20, 40},
        {TLS_BUTTONS | TLS_CHECKBOXES, 2, 3, 40, 20, 20},
        {TLS_LINES, 2, 1, 20, 20, 20},                       // lines alone use the slot too
        {TLS_FLAT | TLS_BUTTONS, 3, 1, 20, 20, 20},          // flat: one slot whatever the depth
        {TLS_FLAT | TLS_LINES, 3, 0, 20, 0, 20},             // flat with lines: a slot but no button
        {TLS_FLAT, 3, 0, 0, 0, 0},
        {TLS_CHECKBOXES | 0x4, 1, 6, 40, 20, 0},             // check box and one icon
        {TLS_CHECKBOXES | 0x4 | 0x80, 2, 0x86, 80, 20, 20},
    };
    // Each case uses a fresh list and an empty row, so only the style and the depth decide the
    // result. In the plain rows, depth 3 gives 40, which is 20 pixels for each level below the
    // top.
    for (const Case& c : cases) {
        TestList list(c.style);
        CountedRow row;
        const CRowIndent got = list.CalcIndent(&row, c.depth);
        EXPECT_EQ(got.parts, c.parts) << "style " << c.style << " depth " << c.depth;
        EXPECT_EQ(got.width, c.width) << "style " << c.style << " depth " << c.depth;
        EXPECT_EQ(got.height, c.height) << "style " << c.style << " depth " << c.depth;
        EXPECT_EQ(got.indent, c.indent) << "style " << c.style << " depth " << c.depth;
    }
}

TEST(TreeListLayout, MeasuredHeightsAreEvenOrOddByStyle)
{
    struct Case {
        uint32_t style;
        int textHeight;
        int height;
        int width;
    } cases[] = {
        {0, 13, 18, 4 + 14 + 4},               // 13 + 4 = 17, made even
        {TLS_ODDHEIGHTS, 12, 17, 22},          // 12 + 4 = 16, made odd
        {TLS_ODDHEIGHTS, 13, 17, 22},          // already odd
        {TLS_CHECKBOXES, 13, 20, 22 + 20},     // the part is taller; the part widens the row
    };
    for (const Case& c : cases) {
        TestList list(c.style);
        // FixedMeasure fixes the text height at the case's value, so only the style decides how
        // that height is rounded.
        FixedMeasure measure(c.textHeight);
        list.SetMeasure(&measure);
        CountedRow root(u"root");
        auto* row = new CountedRow(u"ab");
        root.AppendChild(row);
        // MeasureRow sets both m_height and m_width. With check boxes, the 20-pixel part is taller
        // than 13 + 4, and it adds 20 to the width.
        list.MeasureRow(row);
        EXPECT_EQ(row->m_height, c.height) << "style " << c.style;
        EXPECT_EQ(row->m_width, c.width) << "style " << c.style;
    }
}

// ---- Hit testing -------------------------------------------------------------------------------

TEST(TreeListLayout, HitTestTable)
{
    // A (top level: check box only) with child A1 (button slot and check box), then B; every
    // row 20 high. A is 35 wide (20 parts + 4 + 7 + 4), A1 55.
    struct Case {
        // These bits are added on top of the base style each case builds.
        uint32_t extraStyle;
        int x, y;
        int row;  // index into A, A1, B; -1 none
        // Negative part values mark a point that is not on a row part. With TLS_HITBEYONDCOLUMNS,
        // a point right of the column still reports row A.
        int column, part;
    } cases[] = {
        {0, 5, 5, 0, 0, 2},        // A's check box
        {0, 25, 5, 0, 0, 0},       // A's label
        {0, 40, 5, 0, 0, -2},      // right of A's label, inside the column
        {0, 60, 5, -1, -1, -3},    // right of the only column
        {TLS_HITBEYONDCOLUMNS, 60, 5, 0, -4, 0},
        {0, 5, 25, 1, 0, 1},       // A1's button slot
        {0, 25, 25, 1, 0, 2},      // A1's check box
        {0, 45, 25, 1, 0, 0},      // A1's label
        {0, 5, 45, 2, 0, 2},
        {0, 5, 65, -1, -1, -3},    // below the rows
    };
    // Every case rebuilds the same three 20-pixel rows, so y 5, 25 and 45 fall in A, A1 and B, and
    // y 65 lies below them.
    for (const Case& c : cases) {
        TestList list(TLS_BUTTONS | TLS_CHECKBOXES | TLS_OFFSETCACHE | c.extraStyle);
        auto* root = new CountedRow(u"root");
        auto rows = Fill(list, root, {{1, u"A"}, {2, u"1"}, {1, u"B"}});
        const CTreeListHit hit = list.HitTest(c.x, c.y);
        Row* want = c.row < 0 ? nullptr : rows[static_cast<size_t>(c.row)];
        EXPECT_EQ(hit.row, want) << c.x << "," << c.y;
        EXPECT_EQ(hit.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(hit.part, c.part) << c.x << "," << c.y;
    }
}

TEST(TreeListLayout, HitTestReportsTheIndentationAndContentRectangles)
{
    // Without buttons, A1 at depth 2 starts with 20 plain indentation pixels. Its check box
    // follows, then its label.
    TestList list(TLS_CHECKBOXES | TLS_OFFSETCACHE);  // no buttons: depth 2 is plain indentation
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {2, u"1"}});
    // (5, 25) lies in A1's row, which spans y 20 to 40, inside the indentation. The reported
    // rectangle is the indentation's 20 pixels.
    CTreeListHit hit = list.HitTest(5, 25);
    EXPECT_EQ(hit.part, kHitIndent);
    EXPECT_EQ(RectText(hit.rect), RectText(RECT{0, 20, 20, 40}));
    // A1's label starts after 20 pixels of indentation and a 20-pixel check box, at x 40. The
    // label "1" is 7 + 4 + 4 = 15 wide, so it ends at 55.
    hit = list.HitTest(45, 25);
    EXPECT_EQ(hit.part, kHitLabel);
    EXPECT_EQ(RectText(hit.rect), RectText(RECT{40, 20, 55, 40}));
}

TEST(TreeListLayout, HitTestInOtherColumnsGivesTheCell)
{
    TestList list(TLS_OFFSETCACHE);
    // A header must exist before columns can be inserted, as NothingIsInsertedWithoutAHeader
    // shows.
    list.CreateHeader();
    list.SetColumns(false, {{u"\x09Name", 7}, {u"Size", 3}});
    auto* root = new CountedRow(u"root");
    Fill(list, root, {{1, u"A"}});
    const int nameWidth = list.GetColumnWidth(0);
    // "Name" is 4 characters of 7 pixels each, plus kColumnTitleMargin.
    EXPECT_EQ(nameWidth, 4 * 7 + kColumnTitleMargin);
    const CTreeListHit hit = list.HitTest(nameWidth + 3, 20 + 5);  // below the 20-pixel header
    // The hit reports the column's data value, 3 for Size, not its position. The same rule gives 7
    // for the Name column below.
    EXPECT_EQ(hit.column, 3);
    EXPECT_EQ(hit.part, kHitLabel);
    // The cell rectangle starts at the column's left edge.
    EXPECT_EQ(hit.rect.left, nameWidth);
    EXPECT_EQ(list.HitTest(nameWidth - 1, 25).column, 7);
}

// ---- Layout, scroll codes and the wheel --------------------------------------------------------

TEST(TreeListLayout, ScrollBarsTable)
{
    struct Case {
        int cx, cy;
        // The row count times 20 gives the content height, and the label length sets the content
        // width.
        int rows, labelLength;  // rows of 20 pixels; width 8 + 7 x label length
        bool vBar, hBar;
    } cases[] = {
        {300, 200, 10, 5, false, false},  // content 200 high fits exactly
        {300, 199, 10, 5, true, false},
        {50, 300, 3, 10, false, true},    // 78 wide
        {50, 70, 3, 10, true, true},      // the horizontal bar leaves 53 for 60
        {80, 50, 3, 10, true, true},      // the vertical bar leaves 63 for 78
        {100, 50, 3, 10, true, false},
    };
    for (const Case& c : cases) {
        // The second argument sets the interior size the layout works with.
        TestList list(TLS_OFFSETCACHE, SIZE{c.cx, c.cy});
        auto* root = new CountedRow(u"root");
        std::u16string label(static_cast<size_t>(c.labelLength), u'w');
        std::vector<RowSpec> specs(static_cast<size_t>(c.rows), RowSpec{1, label.c_str()});
        Fill(list, root, specs);
        EXPECT_EQ(list.IsVScrollShown(), c.vBar) << c.cx << "x" << c.cy;
        EXPECT_EQ(list.IsHScrollShown(), c.hBar) << c.cx << "x" << c.cy;
        const RECT view = list.GetView();
        // Each bar that shows takes 17 pixels from the view.
        EXPECT_EQ(RectWidth(view), c.cx - (c.vBar ? 17 : 0));
        EXPECT_EQ(RectHeight(view), c.cy - (c.hBar ? 17 : 0));
        if (c.vBar) {
            // The range runs up to the content height minus one, and the page is the view height.
            // For example, 10 rows in a 199-pixel view give max 199 and page 199.
            EXPECT_EQ(list.GetScrollInfo(true).max, c.rows * 20 - 1);
            EXPECT_EQ(list.GetScrollInfo(true).page, RectHeight(view));
        }
    }
}

TEST(TreeListLayout, ScrollCodesTable)
{
    // 30 rows of 20 in a 200-pixel view: the last top is 400, where the view ends with the content.
    struct Case {
        // start is the position before the code, and track is the position passed along with it.
        int start, code, track, expected;
    } cases[] = {
        {0, kScrollLineDown, 0, 20},
        {0, kScrollLineUp, 0, 0},
        {100, kScrollPageDown, 0, 300},
        {300, kScrollPageDown, 0, 400},
        {100, kScrollPageUp, 0, 0},
        {0, kScrollBottom, 0, 400},
        {250, kScrollTop, 0, 0},
        {0, kScrollThumbTrack, 123, 123},
        {0, kScrollThumbPosition, 999, 400},
        {390, kScrollLineDown, 0, 400},
        {60, kScrollEnd, 0, 60},
        {60, 9, 0, 60},
    };
    for (const Case& c : cases) {
        TestList list(TLS_OFFSETCACHE, SIZE{300, 200});
        auto* root = new CountedRow(u"root");
        Fill(list, root, std::vector<RowSpec>(30, RowSpec{1, u"row"}));
        // kScrollThumbPosition is used to set the starting position; the ASSERT confirms it took.
        list.OnScroll(true, kScrollThumbPosition, c.start);
        ASSERT_EQ(list.GetScrollY(), c.start);
        list.OnScroll(true, c.code, c.track);
        EXPECT_EQ(list.GetScrollY(), c.expected) << "code " << c.code << " from " << c.start;
        // Whatever the code, the view never ends past the content.
        EXPECT_LE(list.GetView().bottom, list.GetContentHeight());
    }
}

TEST(TreeListLayout, TheLastScrollPositionShowsTheContentsLastPixel)
{
    TestList list(TLS_OFFSETCACHE, SIZE{300, 200});
    auto* root = new CountedRow(u"root");
    // 15 rows make 300 pixels in a 200-pixel view, so the last top is 100, whose view ends at 300.
    Fill(list, root, std::vector<RowSpec>(15, RowSpec{1, u"row"}));  // 300 pixels
    list.OnScroll(true, kScrollBottom, 0);
    EXPECT_EQ(list.GetView().bottom, 300);
    // A track far past the end is held at the same last position.
    list.OnScroll(true, kScrollThumbTrack, 5000);
    EXPECT_EQ(list.GetView().bottom, 300);
    // The layout keeps the view there when the content shrinks.
    list.HideRow(root->GetChild(14));
    // Hiding the last row shrinks the content to 280. The layout then pulls the top back from 100
    // to 80, so the view still ends at the last pixel.
    list.RecalcLayout(true);
    EXPECT_EQ(list.GetView().bottom, 280);
}

TEST(TreeListLayout, WheelTable)
{
    // The deltas are fed in order, and keys holds the modifier flags for every one of them.
    struct Case {
        int start;
        std::vector<int> deltas;
        unsigned keys;
        int expected;
    } cases[] = {
        {0, {-120}, 0, 20},          // the row cut by the bottom edge shows whole
        {10, {-120}, 0, 20},
        {0, {-240}, 0, 40},
        {0, {-720}, 0, 60},          // three notches, not six
        {0, {-1200}, 0, 60},
        {100, {120}, 0, 80},         // the row above the view becomes the top row
        {100, {360}, 0, 40},
        {0, {-120}, kKeyCtrl, 200},  // a page
        {390, {-120}, kKeyCtrl, 400},
        {0, {120}, 0, 0},
        {0, {-40, -40}, 0, 0},       // a touchpad: nothing until a whole notch
        {0, {-40, -40, -40}, 0, 20},
        {0, {-60, 30, -60}, 0, 0},   // a turn back starts the sum again
        {0, {-100, -100, -100}, 0, 40},
    };
    // Each case starts from a fresh list, so no sum left over from an earlier case carries into
    // the next.
    for (const Case& c : cases) {
        TestList list(TLS_OFFSETCACHE, SIZE{300, 200});
        auto* root = new CountedRow(u"root");
        Fill(list, root, std::vector<RowSpec>(30, RowSpec{1, u"row"}));
        list.OnScroll(true, kScrollThumbPosition, c.start);
        for (int d : c.deltas)
            list.OnMouseWheel(d, c.keys, 10, 10);
        EXPECT_EQ(list.GetScrollY(), c.expected) << "from " << c.start << " first delta " << c.deltas[0];
    }
}

TEST(TreeListLayout, ShiftWheelScrollsSidewaysWithinTheContent)
{
    TestList list(TLS_OFFSETCACHE, SIZE{100, 300});
    auto* root = new CountedRow(u"root");
    // 20 characters of 7 pixels plus 8 make 148 pixels, wider than the 100-pixel view, so a
    // horizontal bar shows.
    Fill(list, root, {{1, u"wwwwwwwwwwwwwwwwwwww"}});  // 148 wide
    ASSERT_TRUE(list.IsHScrollShown());
    list.OnMouseWheel(-120, kKeyShift, 5, 5);
    // With Shift, one notch moves 32 pixels sideways.
    EXPECT_EQ(list.GetScrollX(), 32);
    list.OnMouseWheel(-120, kKeyShift | kKeyCtrl, 5, 5);
    // Ctrl with Shift would move a whole view width, but the last left position is 148 - 100 = 48.
    EXPECT_EQ(list.GetScrollX(), 48);  // a view width, held at the content's end
    list.OnMouseWheel(120, kKeyShift, 5, 5);
    // A notch the other way moves back 32 pixels, from 48 to 16.
    EXPECT_EQ(list.GetScrollX(), 16);
}

TEST(TreeListLayout, FocusRowIsScrolledIntoView)
{
    TestList list(TLS_OFFSETCACHE, SIZE{300, 200});
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(30, RowSpec{1, u"row"}));
    list.MoveFocus(kMsgKeyDown, 0, rows[20], false);
    // Row 20 spans 400 to 420, so the view scrolls until its bottom meets the row's bottom: 420 -
    // 200 = 220.
    EXPECT_EQ(list.GetScrollY(), 420 - 200);
    list.MoveFocus(kMsgKeyDown, 0, rows[2], false);
    // Row 2 lies above the view, so it becomes the top row, at 40.
    EXPECT_EQ(list.GetScrollY(), 40);
}

// ---- Columns -----------------------------------------------------------------------------------

TEST(TreeListColumns, LayoutCodesFillersAndTheStretchColumn)
{
    TestList list(TLS_OFFSETCACHE, SIZE{400, 200});
    list.CreateHeader();
    // "Size" followed by three filler characters. The fillers are dropped from the title but still
    // counted in the width.
    const char16_t filled[] = {u'S', u'i', u'z', u'e', 0x3164, 0x3164, 0x3164, 0};
    // Each title begins with layout codes that are read and then removed. The second value is the
    // column's data.
    list.SetColumns(false, {{u"\x03\x01Page", -1}, {u"\x09\x06Word", 5}, {filled, -1}, {u"\x02\x07 Mid ", -1}});
    ASSERT_EQ(list.GetColumnCount(), 4);
    EXPECT_EQ(list.GetColumnData(0), 0);
    EXPECT_EQ(list.GetColumnFormat(0), kColumnFormatLeft);  // the last code wins
    EXPECT_EQ(list.GetColumnData(1), 5);
    // Both the tree column and the stretch column are reported by the data value 5 of the "Word"
    // column, not by position.
    EXPECT_EQ(list.GetTreeColumn(), 5);
    EXPECT_EQ(list.GetStretchColumn(), 5);
    // The minimum is the width of the 4-character title "Word", at 7 pixels per character.
    EXPECT_EQ(list.GetStretchMinWidth(), 4 * 7);
    EXPECT_EQ(std::u16string(list.GetColumn(1)->title.Get()), u"Word");
    EXPECT_EQ(std::u16string(list.GetColumn(2)->title.Get()), u"Size");
    // 4 letters and 3 fillers make 7 characters at 7 pixels each, plus the margin.
    EXPECT_EQ(list.GetColumnWidth(2), 7 * 7 + kColumnTitleMargin);  // measured with its fillers
    EXPECT_EQ(list.GetColumnFormat(3), kColumnFormatCentre | kColumnFormatOwnerDraw);
    // The spaces around "Mid" are trimmed from the stored title.
    EXPECT_EQ(std::u16string(list.GetColumn(3)->title.Get()), u"Mid");
    // The stretch column takes the rest of the 400 pixels.
    int total = 0;
    // Given a pointer, GetColumnCount also writes the total width of all the columns.
    list.GetColumnCount(&total);
    EXPECT_EQ(total, 400);
}

// The stretch column fills the width the vertical bar leaves: it gives the bar its width when more
// rows come than fit and takes it back when they go, so no horizontal bar shows; a width the user
// set is kept, and a narrower window does not shrink the column.
TEST(TreeListColumns, TheColumnsFitTheWidthTheVerticalBarLeaves)
{
    TestList list(TLS_OFFSETCACHE, SIZE{400, 200});
    list.CreateHeader();
    list.SetColumns(false, {{u"\x01Page", -1}, {u"\x09\x06Word", 5}, {u"Size", -1}});
    // The width of the columns that do not stretch. The stretch column alone absorbs the changes
    // below.
    const int others = list.GetColumnWidth(0) + list.GetColumnWidth(2);
    // The steps run on one list in order, so each step starts from the columns the previous step
    // left. The total field is the sum of all column widths.
    struct Step {
        const char* what;
        int rows;
        int userWidth;  // 0: none set
        int interior;   // 0: unchanged
        bool vBar, hBar;
        int total;
    } steps[] = {
        {"rows that fit", 3, 0, 0, false, false, 400},
        {"more rows than fit", 30, 0, 0, true, false, 383},
        {"the rows go again", 3, 0, 0, false, false, 400},
        {"and come back", 30, 0, 0, true, false, 383},
        {"a wider window", 30, 0, 500, true, false, 483},
        {"the user widens the column", 30, 600, 0, true, true, others + 600},
        {"fewer rows keep the user's width", 3, 0, 0, false, true, others + 600},
        {"the user narrows it: the fit takes the rest", 30, 50, 0, true, false, 483},
        {"a narrower window: the column keeps its width", 30, 0, 300, true, true, 483},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.interior != 0)
            list.interior = SIZE{s.interior, 200};
        auto* root = new CountedRow(u"root");
        std::vector<RowSpec> specs(static_cast<size_t>(s.rows), RowSpec{1, u"row"});
        Fill(list, root, specs);
        // Setting a width and then calling OnColumnsResized stands for the user dragging the
        // column edge.
        if (s.userWidth != 0) {
            list.SetColumnWidth(1, s.userWidth);
            list.OnColumnsResized();
        }
        EXPECT_EQ(list.IsVScrollShown(), s.vBar);
        EXPECT_EQ(list.IsHScrollShown(), s.hBar);
        int total = 0;
        list.GetColumnCount(&total);
        // Worked totals: 400 - 17 = 383 when the vertical bar shows, and 500 - 17 = 483 in the
        // wider window.
        EXPECT_EQ(total, s.total);
        if (!s.hBar) {
            // When no horizontal bar shows, the columns fill the row area exactly.
            EXPECT_EQ(total, RectWidth(list.GetRowAreaRect()));
        }
    }
}

TEST(TreeListColumns, NothingIsInsertedWithoutAHeader)
{
    TestList list(0);
    // No header, so no column is inserted and neither lookup finds a column. The layout still
    // counts one column.
    EXPECT_EQ(list.SetColumns(false, {{u"A", -1}}), 0);
    EXPECT_EQ(list.FindColumn(0), -1);
    EXPECT_EQ(list.GetColumnData(0), -1);
    const CColumnLayout layout = list.GetColumnLayout();
    EXPECT_EQ(layout.Count(), 1);
}

TEST(TreeListColumns, BlendColorMovesEachChannelWithUnsignedDivision)
{
    struct Case {
        COLORREF a, b;
        unsigned n, d;
        COLORREF expected;
    } cases[] = {
        {0x00FFFFFF, 0x00000000, 3, 5, 0x00666666},   // 255 - 3 * 255 / 5 = 102
        {0x00000000, 0x00FFFFFF, 3, 5, 0x00999999},   // 0 + 255 * 3 / 5 = 153
        {0x00FF0010, 0x0000FF20, 1, 2, 0x00807F18},  // 255 - 127 down, 0 + 127 up
        {0x00123456, 0x00ABCDEF, 0, 5, 0x00123456},
        {0x00123456, 0x00ABCDEF, 5, 5, 0x00ABCDEF},
    };
    // n = 0 returns the first color unchanged, and n = d returns the second.
    for (const Case& c : cases)
        EXPECT_EQ(BlendColor(c.a, c.b, c.n, c.d), c.expected) << std::hex << c.a << " " << c.b;
}

// ---- Selection, focus and keys -----------------------------------------------------------------

TEST(TreeListSelection, ShiftMovesSelectExactlyTheSpanFromTheAnchor)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(8, RowSpec{1, u"row"}));
    // A plain move puts the focus on row 3 and sets no anchor yet.
    list.MoveFocus(kMsgKeyDown, 0, rows[3], false);
    for (int i = 0; i < 3; ++i)
        list.OnKeyDown(kMsgKeyDown, kVkDown, kKeyShift);
    EXPECT_EQ(list.PeekFocusRow(), rows[6]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Selected(rows[static_cast<size_t>(i)]), i >= 3 && i <= 6) << i;
    for (int i = 0; i < 5; ++i)
        list.OnKeyDown(kMsgKeyDown, kVkUp, kKeyShift);
    EXPECT_EQ(list.PeekFocusRow(), rows[1]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Selected(rows[static_cast<size_t>(i)]), i >= 1 && i <= 3) << i;
    // A plain move starts again.
    list.OnKeyDown(kMsgKeyDown, kVkDown, 0);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_EQ(list.GetAnchorRow(), nullptr);
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListSelection, FlatCollectionOrderDecidesShiftRanges)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(5, RowSpec{1, u"row"}));
    // The owner's order reverses the tree's; row 2 is hidden and is passed over.
    CPtrVector order(8);
    for (int i = 4; i >= 0; --i)
        order.Add(rows[static_cast<size_t>(i)]);
    list.SetCollectionOrder(&order);
    list.HideRow(rows[2]);
    list.MoveFocus(kMsgKeyDown, 0, rows[4], false);
    // In the owner's order the rows run 4, 3, 2, 1, so Shift from row 4 to row 1 selects 4, 3 and
    // 1. Row 2 is hidden and is passed over.
    list.MoveFocus(kMsgKeyDown, kKeyShift, rows[1], false);
    EXPECT_TRUE(Selected(rows[4]));
    EXPECT_TRUE(Selected(rows[3]));
    EXPECT_FALSE(Selected(rows[2]));
    EXPECT_TRUE(Selected(rows[1]));
    EXPECT_FALSE(Selected(rows[0]));
    // Moving to row 3 shrinks the span to rows 4 and 3, so row 1 is deselected.
    list.MoveFocus(kMsgKeyDown, kKeyShift, rows[3], false);
    EXPECT_FALSE(Selected(rows[1]));
    EXPECT_TRUE(Selected(rows[4]));
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListSelection, SingleSelectionKeepsOneRowAndRepaintsTheWholeWindowPastFive)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(8, RowSpec{1, u"row"}));
    for (int i = 0; i < 7; ++i)
        list.SelectRow(root, rows[static_cast<size_t>(i)], true);
    // The same list switches to single selection while seven rows are still selected.
    list.SetStyle(TLS_OFFSETCACHE);
    const int whole = list.wholeRepaints;
    // Selecting row 8 clears the other seven. The whole window is repainted once instead of row by
    // row.
    list.SelectRow(root, rows[7], true);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_TRUE(Selected(rows[7]));
    EXPECT_EQ(list.wholeRepaints, whole + 1);
}

TEST(TreeListSelection, SelectedRowsComeInTheOrderTheyWereSelected)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(4, RowSpec{1, u"row"}));
    for (int i : {2, 0, 3})
        list.SelectRow(root, rows[static_cast<size_t>(i)], true);
    CPtrVector got(4);
    // Returns the count and fills the rows in the order they were selected, not in tree order.
    EXPECT_EQ(list.GetSelectedRows(&got), 3);
    EXPECT_EQ(got.GetAt<Row>(0), rows[2]);
    EXPECT_EQ(got.GetAt<Row>(1), rows[0]);
    EXPECT_EQ(got.GetAt<Row>(2), rows[3]);
    CPtrVector first(4);
    // The second argument caps how many rows are returned.
    EXPECT_EQ(list.GetSelectedRows(&first, 1), 1);
}

TEST(TreeListKeys, NavigationTable)
{
    // P (expanded, children C1 C2), Q, R: visible order P C1 C2 Q R.
    struct Case {
        // consumed is what OnKeyDown returns, and focus is where the focus ends up.
        int start;  // index into P C1 C2 Q R
        int vk;
        unsigned flags;
        bool consumed;
        int focus;
    } cases[] = {
        {3, kVkDown, 0, true, 4},
        {4, kVkDown, 0, false, 4},        // nothing below: the key passes on
        {0, kVkUp, 0, false, 0},
        {3, kVkUp, kKeyAlt, false, 3},
        {3, kVkHome, 0, true, 0},
        {0, kVkEnd, 0, true, 4},
        {4, kVkPageDown, 0, false, 4},    // on the last row nothing moves
        {0, kVkPageDown, 0, true, 4},     // five rows fit: the last one
        {4, kVkPageUp, 0, true, 0},
        {1, kVkLeft, 0, true, 0},         // a child goes to its parent
        {3, kVkLeft, 0, true, 2},         // a top-level row moves up
        {3, kVkRight, 0, true, 4},        // nothing to expand: as Down
    };
    // Each case uses a fresh list with the same five rows, P expanded.
    for (const Case& c : cases) {
        TestList list(TLS_OFFSETCACHE, SIZE{300, 200});
        auto* root = new CountedRow(u"root");
        auto rows = Fill(list, root, {{1, u"P"}, {2, u"C1"}, {2, u"C2"}, {1, u"Q"}, {1, u"R"}});
        list.MoveFocus(kMsgKeyDown, 0, rows[static_cast<size_t>(c.start)], false);
        EXPECT_EQ(list.OnKeyDown(kMsgKeyDown, c.vk, c.flags), c.consumed) << "key " << c.vk << " at " << c.start;
        EXPECT_EQ(list.PeekFocusRow(), rows[static_cast<size_t>(c.focus)]) << "key " << c.vk << " at " << c.start;
    }
}

TEST(TreeListKeys, LeftCollapsesAndRightExpandsThenMovesDown)
{
    TestList list(TLS_OFFSETCACHE, SIZE{300, 200});
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"P"}, {2, u"C1"}, {1, u"Q"}});
    list.MoveFocus(kMsgKeyDown, 0, rows[0], false);
    // Left on an expanded row collapses it and keeps the focus there.
    EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkLeft, 0));
    EXPECT_FALSE(rows[0]->IsExpanded());
    EXPECT_EQ(list.PeekFocusRow(), rows[0]);
    // Right on a collapsed row expands it and moves the focus to its first child.
    EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkRight, 0));
    EXPECT_TRUE(rows[0]->IsExpanded());
    EXPECT_EQ(list.PeekFocusRow(), rows[1]);
}

TEST(TreeListKeys, SpaceTogglesTheFocusRowOnceAndPassesTheKeyOn)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {1, u"B"}});
    list.MoveFocus(kMsgKeyDown, 0, rows[0], false);
    ASSERT_TRUE(Selected(rows[0]));
    // Space flips the focus row's selection but returns false, so the key still goes on to the
    // caller.
    EXPECT_FALSE(list.OnKeyDown(kMsgKeyDown, kVkSpace, 0));
    EXPECT_FALSE(Selected(rows[0]));
    EXPECT_FALSE(list.OnKeyDown(kMsgKeyDown, kVkSpace, 0));
    EXPECT_TRUE(Selected(rows[0]));
    // HandlesKey claims Space only without Ctrl.
    EXPECT_TRUE(list.HandlesKey(kVkSpace, 0));
    EXPECT_FALSE(list.HandlesKey(kVkSpace, kKeyCtrl));
}

TEST(TreeListKeys, CtrlATogglesAllOrNoneOnMultipleSelection)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    // Ctrl+A only does anything once kVariantCtrlA is enabled.
    list.EnableVariants(kVariantCtrlA);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {2, u"A1"}, {1, u"B"}, {1, u"C"}});
    for (Row* r : {rows[0], rows[2], rows[3]})
        list.SelectRow(root, r, true);  // every top-level row
    // Every top-level row is selected, and that counts as all, so the press clears the selection
    // even though the expanded child A1 is not selected.
    EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkA, kKeyCtrl));
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkA, kKeyCtrl));
    // The next press selects every visible row, including A1.
    EXPECT_EQ(list.GetSelectedCount(), 4);  // expanded children too
    EXPECT_TRUE(Selected(rows[1]));
    // Everything selected, children included: the next press clears.
    EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkA, kKeyCtrl));
    EXPECT_EQ(list.GetSelectedCount(), 0);
    // As many selected rows as top-level rows, but one of them a child: not all, so all.
    for (Row* r : {rows[0], rows[1], rows[2]})
        list.SelectRow(root, r, true);
    // The count equals the number of shown top-level rows, but A1 takes B's place among them. Not
    // every top-level row is selected, so the press selects all four.
    ASSERT_EQ(list.GetSelectedCount(), root->m_shownChildCount);
    EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkA, kKeyCtrl));
    EXPECT_EQ(list.GetSelectedCount(), 4);
    EXPECT_TRUE(list.HandlesKey(kVkA, kKeyCtrl));
    EXPECT_FALSE(list.HandlesKey(kVkA, 0));
}

TEST(TreeListKeys, CtrlAOnSingleSelectionKeepsOneRowSelected)
{
    TestList list(TLS_OFFSETCACHE);
    list.EnableVariants(kVariantCtrlA);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {1, u"B"}, {1, u"C"}});
    list.MoveFocus(kMsgKeyDown, 0, rows[1], false);
    // Under single selection, each press leaves just the focus row selected.
    for (int press = 0; press < 3; ++press) {
        EXPECT_TRUE(list.OnKeyDown(kMsgKeyDown, kVkA, kKeyCtrl));
        EXPECT_EQ(list.GetSelectedCount(), 1);
        EXPECT_TRUE(Selected(rows[1]));
    }
    // With nothing selected, the focus row becomes the one.
    list.SelectRow(root, rows[1], false);
    list.OnKeyDown(kMsgKeyDown, kVkA, kKeyCtrl);
    EXPECT_TRUE(Selected(rows[1]));
    EXPECT_EQ(list.GetSelectedCount(), 1);
}

// ---- Mouse -------------------------------------------------------------------------------------

TEST(TreeListMouse, ClicksSelectToggleAndExtend)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_FULLROWSELECT, SIZE{300, 200});
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(5, RowSpec{1, u"row"}));
    // Clicks at x 10 and in the middle of the given 20-pixel row.
    auto click = [&](unsigned msg, unsigned keys, int row) { list.OnMouseMessage(msg, keys, 10, row * 20 + 5); };
    click(kMsgLButtonDown, kKeyLButton, 1);
    // A click gives the list the keyboard focus.
    EXPECT_TRUE(list.focused);
    EXPECT_EQ(list.PeekFocusRow(), rows[1]);
    click(kMsgLButtonDown, kKeyLButton | kKeyCtrl, 3);  // toggles row 3 in
    EXPECT_TRUE(Selected(rows[1]));
    EXPECT_TRUE(Selected(rows[3]));
    // Shift extends from row 3, the focus left by the Ctrl click, to row 4.
    click(kMsgLButtonDown, kKeyLButton | kKeyShift, 4);  // from the old focus 3
    EXPECT_TRUE(Selected(rows[3]));
    EXPECT_TRUE(Selected(rows[4]));
    // A right click on a selected row that is not the focus keeps the selection.
    const int count = list.GetSelectedCount();
    // A right click on a selected row moves only the focus. The selection count stays the same.
    click(kMsgRButtonDown, kKeyRButton, 1);
    EXPECT_EQ(list.PeekFocusRow(), rows[1]);
    EXPECT_EQ(list.GetSelectedCount(), count);
    // A plain click on the focus row leaves it alone selected.
    click(kMsgLButtonDown, kKeyLButton, 1);
    EXPECT_EQ(list.GetSelectedCount(), 1);
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListMouse, CheckColumnTogglesWithoutCtrlAndButtonsToggleExpansion)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT | TLS_BUTTONS | TLS_LINESATROOT | TLS_CHECKBOXES,
                  SIZE{300, 200});
    // kVariantCheckColumn makes clicks in the column with data 1 toggle the selection as if Ctrl
    // were held.
    list.EnableVariants(kVariantCheckColumn);
    list.CreateHeader();
    list.SetColumns(false, {{u"\x09Name", 0}, {u"V", 1}});
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {2, u"A1"}, {1, u"B"}});
    // A point just inside the second column. The rows start below the 20-pixel header.
    const int checkX = list.GetColumnWidth(0) + 2;
    const int header = 20;
    // Two plain clicks there leave both B and A selected, where plain clicks elsewhere would keep
    // only one.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, checkX, header + 45);  // B's check column
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, checkX, header + 5);   // A's
    EXPECT_TRUE(Selected(rows[2]));
    EXPECT_TRUE(Selected(rows[0]));
    // Clicking B's check column again removes B alone and repaints the header.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, checkX, header + 45);
    EXPECT_FALSE(Selected(rows[2]));
    EXPECT_TRUE(Selected(rows[0]));
    EXPECT_GT(list.headerRepaints, 0);
    // The check box part toggles the checked flag; the button toggles the expansion.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, 25, header + 5);
    EXPECT_TRUE(Row::IsChecked(rows[0]));
    EXPECT_TRUE(Row::IsChecked(rows[1]));
    // A click in the button slot collapses A.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, 5, header + 5);
    EXPECT_FALSE(rows[0]->IsExpanded());
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListMouse, SingleExpansionCollapsesTheOldFocusRow)
{
    TestList list(TLS_OFFSETCACHE | TLS_SINGLEEXPAND | TLS_FULLROWSELECT, SIZE{300, 300});
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {2, u"A1"}, {1, u"B"}, {2, u"B1"}}, false);
    // With full-row selection, the click at (10, 5) focuses A, and single expansion expands it.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, 10, 5);
    EXPECT_TRUE(rows[0]->IsExpanded());
    // Clicking B collapses the old focus row A and expands B.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, 10, 45);  // B, below A1
    EXPECT_FALSE(rows[0]->IsExpanded());
    EXPECT_TRUE(rows[2]->IsExpanded());
    // A is collapsed now, so y 45 is on B1. B1 is a descendant of the old focus B, so B stays
    // expanded.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, 10, 45);  // B1 is a descendant
    EXPECT_TRUE(rows[2]->IsExpanded());
}

// ---- Commands ----------------------------------------------------------------------------------

namespace {
class CommandList : public TestList {
public:
    using TestList::TestList;
    // Refuses only rows labelled "no".
    bool CanApplyCommand(unsigned, CCmdUI*, CTreeListRow* row) override { return row->m_label.Compare(u"no") != 0; }
    // Records each row the command is applied to, in order.
    void ApplyCommand(unsigned, CTreeListRow* row) override { applied.push_back(row); }
    std::vector<CTreeListRow*> applied;
};
}  // namespace

TEST(TreeListCommands, CommandsRunOnTheSelectionAndUpdatesFilterIt)
{
    CommandList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"no"}, {1, u"yes"}, {1, u"also"}});
    list.SelectRow(root, rows[0], true);
    list.SelectRow(root, rows[1], true);
    CCmdUIProbe probe(5);
    // With a CCmdUI, the call only updates the command's state, and only the first selected row is
    // asked. That row refuses, so the command is disabled and the row is deselected.
    EXPECT_EQ(list.CommandOnCheckedRows(5, &probe, nullptr), 1);  // only the first is asked
    EXPECT_FALSE(probe.IsEnabled());
    EXPECT_FALSE(Selected(rows[0]));  // the refused row is dropped from the selection
    CCmdUIProbe again(5);
    // A second update asks "yes", now the first selected row, and the command is enabled.
    list.CommandOnCheckedRows(5, &again, nullptr);
    EXPECT_TRUE(again.IsEnabled());
    list.SelectRow(root, rows[2], true);
    // Without a CCmdUI, the command runs on every selected row in selection order and returns how
    // many rows it ran on.
    EXPECT_EQ(list.CommandOnCheckedRows(5, nullptr, nullptr), 2);
    ASSERT_EQ(list.applied.size(), 2u);
    EXPECT_EQ(list.applied[0], rows[1]);
    EXPECT_EQ(list.applied[1], rows[2]);
}

TEST(TreeListCommands, AnEmptyListDisablesTheCommand)
{
    CommandList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    CCmdUIProbe probe(5);
    // With no rows there is nothing to ask, so the command is disabled and the call returns 0.
    EXPECT_EQ(list.CommandOnCheckedRows(5, &probe, nullptr), 0);
    EXPECT_FALSE(probe.IsEnabled());
}

// ---- Focus reachability, ownership and repaints ------------------------------------------------

TEST(TreeListFocus, AHiddenFocusRowPassesTheFocusOnAndLeavesTheSelectionAlone)
{
    TestList list(TLS_OFFSETCACHE | TLS_MULTISELECT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(4, RowSpec{1, u"row"}));
    list.MoveFocus(kMsgKeyDown, 0, rows[1], false);
    list.SelectRow(root, rows[3], true);
    list.HideRow(rows[1]);
    // Hiding the focus row passes the focus to the next visible row, row 2. The other selected
    // row, row 3, stays selected.
    EXPECT_EQ(list.GetFocusRow(), rows[2]);
    EXPECT_TRUE(Selected(rows[3]));  // the user's other selected row stays
    list.HideRow(rows[2]);
    list.HideRow(rows[3]);
    // With no visible row after it, the focus goes to the row before.
    EXPECT_EQ(list.GetFocusRow(), rows[0]);  // nothing after it: the one before
    list.HideRow(rows[0]);
    // With every row hidden, there is no focus row and no selection left.
    EXPECT_EQ(list.GetFocusRow(), nullptr);
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListFocus, AFocusRowInACollapsedBranchOpensItsAncestors)
{
    TestList list(TLS_OFFSETCACHE);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {2, u"B"}, {3, u"C"}});
    list.MoveFocus(kMsgKeyDown, 0, rows[2], false);
    list.CollapseRow(rows[1]);
    list.CollapseRow(rows[0]);
    // Asking for the focus row expands the collapsed ancestors above it again.
    EXPECT_EQ(list.GetFocusRow(), rows[2]);
    EXPECT_TRUE(rows[0]->IsExpanded());
    EXPECT_TRUE(rows[1]->IsExpanded());
    EXPECT_TRUE(CheckInvariants(list));
}

TEST(TreeListFocus, CollapsingAroundTheFocusRowMovesTheFocusToTheButtonsRow)
{
    TestList list(TLS_OFFSETCACHE | TLS_BUTTONS | TLS_LINESATROOT);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, {{1, u"A"}, {2, u"A1"}, {1, u"B"}});
    list.MoveFocus(kMsgKeyDown, 0, rows[1], false);
    // A click on A's button collapses A while the focus is on A1, inside A. The focus moves to A,
    // which becomes selected.
    list.OnMouseMessage(kMsgLButtonDown, kKeyLButton, 5, 5);  // A's button
    EXPECT_FALSE(rows[0]->IsExpanded());
    EXPECT_EQ(list.PeekFocusRow(), rows[0]);
    EXPECT_TRUE(Selected(rows[0]));
}

TEST(TreeListOwnership, TheListFreesWhatItOwnsAndNothingElse)
{
    struct Case {
        int ownership;
        bool rootAlive;
        bool childrenAlive;
    } cases[] = {
        {kOwnDescendants, true, false},
        {kOwnTree, false, false},
        {kOwnNothing, true, true},
    };
    for (const Case& c : cases) {
        auto* root = new CountedRow(u"root");
        auto rows = BuildTree(root, {{1, u"A"}, {2, u"A1"}, {1, u"B"}});
        {
            TestList list(TLS_OFFSETCACHE);
            // kOwnDescendants frees every row below the root but leaves the root. kOwnTree frees
            // the root as well, and kOwnNothing frees nothing.
            list.SetRootRow(root, c.ownership);
            list.MeasureSubtree(root);
            list.SetChildrenState(root, kShown | kExpanded, kShown | kExpanded);
            // Detaching the root is what frees the owned rows. The list's destructor then has
            // nothing left to free.
            list.SetRootRow(nullptr);
            EXPECT_EQ(list.GetRootRow(), nullptr);
        }
        EXPECT_EQ(CountedRow::Alive().count(root) == 1, c.rootAlive) << c.ownership;
        EXPECT_EQ(CountedRow::Alive().count(rows[1]) == 1, c.childrenAlive) << c.ownership;
        if (c.rootAlive) {
            // A root that survives is left with its counters at zero, so it can be reused.
            EXPECT_EQ(root->m_shownChildCount, 0);
            EXPECT_EQ(root->m_subtreeHeight, 0);
            delete root;
        }
    }
    // Every row made across the three cases has been freed.
    EXPECT_TRUE(CountedRow::Alive().empty());
}

TEST(TreeListRepaint, SuspendedChangesRepaintNothingUntilTheLastResume)
{
    TestList list(TLS_OFFSETCACHE);
    auto* root = new CountedRow(u"root");
    auto rows = Fill(list, root, std::vector<RowSpec>(5, RowSpec{1, u"row"}));
    list.repaints.clear();
    const int whole = list.wholeRepaints;
    // The suspends nest, so only the second resume repaints.
    list.SuspendRedraw();
    list.SuspendRedraw();
    list.HideRow(rows[1]);
    list.SelectRow(root, rows[2], true);
    list.ResumeRedraw();
    EXPECT_TRUE(list.repaints.empty());
    EXPECT_EQ(list.wholeRepaints, whole);
    list.ResumeRedraw();
    // The changes made while suspended come out as exactly one whole repaint.
    EXPECT_EQ(list.wholeRepaints, whole + 1);
    // A single change repaints from the row down; a selection repaints the row alone.
    list.repaints.clear();
    list.HideRow(rows[3]);
    ASSERT_EQ(list.repaints.size(), 1u);
    // Rows 0 and 2 remain above row 3, so row 3 started at 40. The repaint runs from there to the
    // view's bottom at 200.
    EXPECT_EQ(list.repaints[0].top, 40);  // rows 0 and 2 remain above
    EXPECT_EQ(list.repaints[0].bottom, 200);
    list.repaints.clear();
    list.SelectRow(root, rows[4], true);
    ASSERT_FALSE(list.repaints.empty());
    // With rows 1 and 3 hidden, row 4 now spans 40 to 60, and only that strip is repainted.
    EXPECT_EQ(list.repaints.back().top, 40);
    EXPECT_EQ(list.repaints.back().bottom, 60);
}
