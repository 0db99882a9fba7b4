/*
 * Builds row trees for the tree-list tests and checks a list core's cached bookkeeping against
 * values recomputed from the rows' own flags and sizes. Recompute walks the tree bottom-up into a
 * map of expected counts, heights and widths. CheckInvariants compares that map with each row's
 * stored fields and offset caches. It then checks the selection ring against the rows' selected
 * flags, and the next and previous walks, hit tests, row positions and content height against the
 * brute-force visible list. It returns at the first disagreement, so later checks may assume the
 * earlier ones held.
 */
#include "treelist_fixture.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace {

using Row = CTreeListRow;

// Turns a label into a plain string for failure messages: it stops at the first zero unit and
// writes every unit of 128 or above as '?'.
std::string Name(const Row* r)
{
    std::string s;
    for (const char16_t* p = r->m_label.Get(); *p != 0; ++p)
        s += static_cast<char>(*p < 128 ? *p : '?');
    return s;
}

// What a row should carry if its cached fields are right; the defaults are what a row with no
// displayed children gets.
struct Expected {
    bool displayed = false;
    int count = 0;
    int subtreeHeight = 0;
    int subtreeWidth = 0;
};

// Bottom-up, straight from the definitions.
Expected Recompute(const Row* r, std::map<const Row*, Expected>& out)
{
    // The counts and sizes describe the row's children only; the row's own height and width are
    // added by its parent's loop.
    Expected e;
    for (int i = 0; i < r->GetChildCount(); ++i) {
        const Row* c = r->GetChild(i);
        const Expected ce = Recompute(c, out);
        // A child that is neither shown nor has a displayed descendant adds nothing: no count, no
        // height, no width.
        if (!ce.displayed)
            continue;
        ++e.count;
        const bool expanded = (c->m_flags & Row::kRowExpanded) != 0;
        // A child adds its own height, plus its subtree only when expanded: a 20-pixel child over
        // 40 pixels of displayed rows adds 60 if expanded and 20 if collapsed.
        e.subtreeHeight += c->m_height + (expanded ? ce.subtreeHeight : 0);
        // The width is the widest displayed child, taking its subtree's width into account only
        // when the child is expanded.
        e.subtreeWidth = std::max(e.subtreeWidth, expanded ? std::max(c->m_width, ce.subtreeWidth) : c->m_width);
    }
    // A hidden row still counts as displayed when any child is, so the ancestors of a shown row
    // stay reachable.
    e.displayed = (r->m_flags & Row::kRowShown) != 0 || e.count > 0;
    // Every row visited lands in the map, displayed or not, so the checks below cover the whole
    // tree.
    out[r] = e;
    return e;
}

// Collects displayed rows in pre-order, without the starting row itself, and descends only into
// expanded ones. It decides "displayed" from the list's own m_shownChildCount, which
// CheckInvariants has already verified against Recompute.
void VisibleWalk(const Row* r, std::vector<Row*>& out)
{
    for (int i = 0; i < r->GetChildCount(); ++i) {
        Row* c = r->GetChild(i);
        const bool displayed = (c->m_flags & Row::kRowShown) != 0 || c->m_shownChildCount > 0;
        if (!displayed)
            continue;
        out.push_back(c);
        if ((c->m_flags & Row::kRowExpanded) != 0)
            VisibleWalk(c, out);
    }
}

// Follows parent links up from row; a row counts as in the tree when it is the root itself or the
// root is among its ancestors.
bool InTree(const Row* root, const Row* row)
{
    for (const Row* r = row; r != nullptr; r = r->m_parent) {
        if (r == root)
            return true;
    }
    return false;
}

}  // namespace

// The stack holds the current chain of ancestors, so stack[d - 1] is the parent of an entry of
// depth d. For depths 1, 2, 2, 1: a hangs under root, the first 2 under a, and the second 2 also
// under a, because the resize drops the first 2 from the stack. The last 1 goes back under root.
// Each depth must lie between 1 and one more than the previous entry's depth. The rows come back
// in input order.
std::vector<CTreeListRow*> BuildTree(CTreeListRow* root, const std::vector<RowSpec>& rows)
{
    std::vector<CTreeListRow*> made;
    std::vector<CTreeListRow*> stack{root};
    for (const RowSpec& entry : rows) {
        stack.resize(static_cast<size_t>(entry.depth));
        auto* row = new CountedRow(entry.label);
        stack.back()->AppendChild(row);
        stack.push_back(row);
        made.push_back(row);
    }
    return made;
}

// With no root the list is empty; the root itself is never part of it.
std::vector<CTreeListRow*> VisibleRowsByBruteForce(const CTreeListCore& list)
{
    std::vector<Row*> out;
    if (list.GetRootRow() != nullptr)
        VisibleWalk(list.GetRootRow(), out);
    return out;
}

::testing::AssertionResult CheckInvariants(CTreeListCore& list)
{
    // Without a root the only rule left is that nothing is selected.
    Row* root = list.GetRootRow();
    if (root == nullptr) {
        if (list.GetSelectedCount() != 0)
            return ::testing::AssertionFailure() << "selection without a root";
        return ::testing::AssertionSuccess();
    }
    std::map<const Row*, Expected> expected;
    Recompute(root, expected);
    std::set<const Row*> flagged;
    // The map is ordered by address, so the "first disagreement" is the first in pointer order,
    // not in tree order.
    for (const auto& [row, e] : expected) {
        if (row->m_shownChildCount != e.count)
            return ::testing::AssertionFailure() << Name(row) << ": displayed children " << row->m_shownChildCount
                                                 << ", expected " << e.count;
        if (row->m_subtreeHeight != e.subtreeHeight)
            return ::testing::AssertionFailure() << Name(row) << ": subtree height " << row->m_subtreeHeight
                                                 << ", expected " << e.subtreeHeight;
        if (row->m_subtreeWidth != e.subtreeWidth)
            return ::testing::AssertionFailure() << Name(row) << ": subtree width " << row->m_subtreeWidth
                                                 << ", expected " << e.subtreeWidth;
        // Cached offsets are checked only on rows that claim them valid. Each child's offset must
        // be the running sum of RowExtent over its earlier siblings, counting hidden siblings too,
        // since this loop skips none.
        if ((row->m_flags & Row::kRowOffsetsValid) != 0) {
            int sum = 0;
            for (int i = 0; i < row->GetChildCount(); ++i) {
                const Row* c = row->GetChild(i);
                if (c->m_offset != sum)
                    return ::testing::AssertionFailure() << Name(c) << ": cached offset " << c->m_offset
                                                         << ", expected " << sum;
                sum += CTreeListCore::RowExtent(c);
            }
        }
        // Selected rows are gathered for the ring comparison, and each must be displayed.
        if ((row->m_flags & Row::kRowSelected) != 0) {
            flagged.insert(row);
            if (!e.displayed)
                return ::testing::AssertionFailure() << Name(row) << ": selected but not displayed";
        }
    }
    // The ring: every selected row once, links both ways, count right.
    std::set<const Row*> ring;
    const Row* head = list.GetSelectionHead();
    const Row* r = head;
    // Takes exactly GetSelectedCount steps from the head. Each step needs a forward link whose
    // target links back to the current row.
    for (int i = 0; i < list.GetSelectedCount(); ++i) {
        if (r == nullptr || r->m_nextSelected == nullptr || r->m_nextSelected->m_prevSelected != r)
            return ::testing::AssertionFailure() << "broken selection ring at " << i;
        if (!ring.insert(r).second)
            return ::testing::AssertionFailure() << "row twice in the ring";
        r = r->m_nextSelected;
    }
    // After count steps the walk must be back at the head; with a count of zero the head is not
    // looked at.
    if (list.GetSelectedCount() > 0 && r != head)
        return ::testing::AssertionFailure() << "ring does not close after its count";
    // The ring and the flags must name the same rows. This catches a flagged row missing from the
    // ring as well as a ring member without the flag.
    if (ring != flagged)
        return ::testing::AssertionFailure() << "ring holds " << ring.size() << " rows, " << flagged.size()
                                             << " carry the selected flag";
    // Each of the three pointers may be null; otherwise it must reach the root by parent links.
    for (const Row* p : {list.PeekFocusRow(), list.GetAnchorRow(), list.GetTrackedRow()}) {
        if (p != nullptr && !InTree(root, p))
            return ::testing::AssertionFailure() << "focus, anchor or tracked row outside the tree";
    }
    // Walks and offsets against the brute-force list of visible rows.
    const std::vector<Row*> visible = VisibleRowsByBruteForce(list);
    // A walk from nullptr yields the first visible row; it must match the brute-force list step by
    // step and then end in nullptr.
    const Row* walk = list.GetNextVisibleRow(nullptr);
    for (size_t i = 0; i < visible.size(); ++i, walk = list.GetNextVisibleRow(walk)) {
        if (walk != visible[i])
            return ::testing::AssertionFailure() << "next-visible walk differs at " << i;
    }
    if (walk != nullptr)
        return ::testing::AssertionFailure() << "next-visible walk runs past the last row";
    // Started from nullptr, the backward walk yields the last visible row and must match the list
    // in reverse.
    walk = list.GetPrevVisibleRow(nullptr);
    for (size_t i = visible.size(); i-- > 0; walk = list.GetPrevVisibleRow(walk)) {
        if (walk != visible[i])
            return ::testing::AssertionFailure() << "previous-visible walk differs at " << i;
    }
    // y is each visible row's top in content coordinates, the sum of the heights above it.
    int y = 0;
    for (Row* v : visible) {
        // Probes the first and the last pixel of each row. A zero-height row has no pixels, and
        // its last-pixel probe would fall on y - 1, so it is skipped.
        for (int probe : {y, y + v->m_height - 1}) {
            if (v->m_height == 0)
                continue;
            CRowLocation loc;
            // The hit must name the probed row and report that row's top, not the probe's offset.
            if (!list.FindRowAtOffset(nullptr, probe, &loc) || loc.row != v || loc.top != y)
                return ::testing::AssertionFailure() << "offset " << probe << " finds the wrong row";
        }
        int top = 0;
        // Positions come back in client coordinates, which include the top inset (the header's
        // height), so it is subtracted before comparing.
        if (list.GetRowPosition(v, nullptr, &top) != 1 || top - list.GetInsets().top != y)
            return ::testing::AssertionFailure() << Name(v) << ": position " << top << ", expected " << y;
        y += v->m_height;
    }
    // The content height must equal the sum of the visible rows' heights.
    if (y != list.GetContentHeight())
        return ::testing::AssertionFailure() << "content height " << list.GetContentHeight() << ", rows sum " << y;
    CRowLocation past;
    // The first offset past the last row must hit nothing.
    if (list.FindRowAtOffset(nullptr, y, &past))
        return ::testing::AssertionFailure() << "a row below the last one";
    return ::testing::AssertionSuccess();
}
