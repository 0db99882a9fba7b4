/*
 * Keeps the window-independent state of the tree list: a tree of rows whose flags say shown,
 * expanded, selected or checked, and whose cached heights, widths and displayed-child counts are
 * patched upward on every change or rebuilt in one pass. Positions come from those sums:
 * ContentTopOf and FindRowAtOffset turn rows into content offsets and back, and HitTest, layout,
 * scrolling and the wheel build on them. The selection is a circular ring threaded through the
 * rows in the order they were selected; focus, anchor and tracked pointers sit beside it and are
 * cleared when their subtree is freed. Painting, sizes and keyboard focus are reached only through
 * virtual calls the window implements, and bulk and redraw-suspend counters hold back width passes
 * and repaints until the outermost call ends. Mouse and key messages become focus moves, selection
 * changes and expand toggles through OnRowMouse and PreTranslateKeyDown, and commands reach the
 * selection through CommandOnCheckedRows.
 */
#include "controls/treelist_core.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "foundation/cmdui.h"

namespace {

using Row = CTreeListRow;
// Short names for the row flags. kOffsetsValid is cleared on a parent whenever its children's
// extents may have moved, so its cached child offsets are rebuilt before use. kNotLoaded marks a
// row whose children come through OnExpandRow.
constexpr uint32_t kShown = Row::kRowShown;
constexpr uint32_t kExpanded = Row::kRowExpanded;
constexpr uint32_t kSelected = Row::kRowSelected;
constexpr uint32_t kChecked = Row::kRowChecked;
constexpr uint32_t kOffsetsValid = Row::kRowOffsetsValid;
constexpr uint32_t kNotLoaded = Row::kRowChildrenNotLoaded;

bool IsSelected(const Row* row) { return (row->m_flags & kSelected) != 0; }
// Every message from a left-button press through a right-button double click counts as a button
// message; OnRowMouse ignores all others.
bool IsMouseButtonMessage(unsigned m) { return m >= kMsgLButtonDown && m <= kMsgRButtonDblClk; }

// Contribution of a row to its parent's subtree width before a change, for each row from a
// changed row up to the root.
// Most trees are shallow: the chain lives on the stack unless it is deeper than the buffer.
struct WidthLink {
    Row* row;
    int contribution;
};
// Each entry pairs a row with what it added to its parent's subtree width before a change, from
// the changed row up to the root, so the later width update can compare old and new values.
// skipped means a full width pass is already due, so nothing was recorded.
struct WidthChain {
    static constexpr size_t kInline = 24;
    // Only the first count entries, up to kInline, are ever written or read; entries past the
    // buffer go to more.
    WidthLink inlineItems[kInline];  // left unset until added
    std::vector<WidthLink> more;
    size_t count = 0;
    bool skipped = false;
    void Add(Row* row, int contribution)
    {
        if (count < kInline)
            inlineItems[count] = WidthLink{row, contribution};
        else
            more.push_back(WidthLink{row, contribution});
        ++count;
    }
    // i must be below count: the first kInline entries come from the buffer, the rest from the
    // vector in order.
    const WidthLink& At(size_t i) const { return i < kInline ? inlineItems[i] : more[i - kInline]; }
};

// Walks displayed, expanded rows in pre-order, one step at a time.
class VisibleWalk {
public:
    // Rebuilds the path from the root down to start as (parent, child index) pairs, so Next can
    // resume after start without scanning from the top. The ancestors' expanded state is not
    // checked here.
    VisibleWalk(const Row* root, Row* start) : m_cur(start)
    {
        std::vector<std::pair<Row*, int>> path;
        // Climbs until the root or a row without a parent. The root appears only as the parent of
        // the top entry, so the walk ends once its last displayed child's subtree is done.
        for (Row* r = start; r != nullptr && r != root; r = r->m_parent) {
            if (r->m_parent == nullptr)
                break;
            path.emplace_back(r->m_parent, r->m_parent->IndexOfChild(r));
        }
        // Reversed so the innermost parent sits at the back, where Next looks first.
        m_stack.assign(path.rbegin(), path.rend());
    }
    Row* Current() const { return m_cur; }
    Row* Next()
    {
        if (m_cur == nullptr)
            return nullptr;
        // Pre-order step: an expanded row with displayed children goes down to its first displayed
        // child; hidden children are passed over and collapsed subtrees are skipped whole.
        if (m_cur->IsExpanded() && m_cur->m_shownChildCount > 0) {
            for (int i = 0; i < m_cur->GetChildCount(); ++i) {
                if (m_cur->GetChild(i)->IsDisplayed()) {
                    m_stack.emplace_back(m_cur, i);
                    m_cur = m_cur->GetChild(i);
                    return m_cur;
                }
            }
        }
        // Otherwise it climbs. Each stack entry remembers the index of the child taken last, so
        // the search resumes at the next sibling; an exhausted parent is popped and its own parent
        // tried.
        while (!m_stack.empty()) {
            auto& top = m_stack.back();
            for (int j = top.second + 1; j < top.first->GetChildCount(); ++j) {
                if (top.first->GetChild(j)->IsDisplayed()) {
                    top.second = j;
                    m_cur = top.first->GetChild(j);
                    return m_cur;
                }
            }
            m_stack.pop_back();
        }
        // Past the last row, Current becomes null and every further Next returns null.
        m_cur = nullptr;
        return nullptr;
    }

private:
    Row* m_cur;
    std::vector<std::pair<Row*, int>> m_stack;
};

// Linear scans; a child counts when IsDisplayed, so rows that are not displayed are skipped.
Row* FirstDisplayedChild(const Row* row)
{
    for (int i = 0; i < row->GetChildCount(); ++i) {
        if (row->GetChild(i)->IsDisplayed())
            return row->GetChild(i);
    }
    return nullptr;
}

Row* LastDisplayedChild(const Row* row)
{
    for (int i = row->GetChildCount() - 1; i >= 0; --i) {
        if (row->GetChild(i)->IsDisplayed())
            return row->GetChild(i);
    }
    return nullptr;
}

RECT MakeRect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

}  // namespace

// Moves each of the three low colour bytes of a toward b by n/d of their difference; the top byte
// of the result stays zero. Example: a channel at 255 moving toward 0 with n 3 and d 5 gives 255 -
// 3*255/5 = 102. A d of 0 returns a unchanged.
COLORREF BlendColor(COLORREF a, COLORREF b, unsigned n, unsigned d)
{
    if (d == 0)
        return a;
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned ca = (a >> shift) & 0xFF;
        const unsigned cb = (b >> shift) & 0xFF;
        // The two branches keep the unsigned arithmetic from going below zero: a falling channel
        // subtracts, a rising one adds.
        const unsigned c = cb < ca ? ca - n * (ca - cb) / d : ca + (cb - ca) * n / d;
        out |= (c & 0xFF) << shift;
    }
    return out;
}

CTreeListCore::CTreeListCore(uint32_t style) : m_style(style) {}

CTreeListCore::~CTreeListCore()
{
    // The window normally drops its root when it goes; here only the rows it owns are freed,
    // without calling into a derived class that is already gone.
    if (m_root == nullptr)
        return;
    Row* root = m_root;
    m_root = nullptr;
    if (m_ownership == kOwnDescendants || m_ownership == kOwnTree) {
        // Children are taken from the end so no index shifts; each one is unlinked from the root
        // before it is deleted.
        while (root->GetChildCount() > 0) {
            Row* child = root->GetChild(root->GetChildCount() - 1);
            root->m_children.RemoveAt(root->GetChildCount() - 1, 1);
            child->m_parent = nullptr;
            delete child;
        }
        // Under kOwnDescendants the root outlives the list, so its sums are reset to those of an
        // empty row.
        root->m_shownChildCount = 0;
        root->m_subtreeHeight = 0;
        root->m_subtreeWidth = 0;
        if (m_ownership == kOwnTree)
            delete root;  // children first, as everywhere
    }
}

// ---- Root and ownership ------------------------------------------------------------------------

void CTreeListCore::SetRootRow(CTreeListRow* root, int ownership)
{
    if (m_root != nullptr) {
        // Tearing down the old tree holds redraw (the counter is below zero while suspended) and
        // runs as one bulk, so hiding and freeing rows neither repaints row by row nor recounts
        // widths after each one.
        --m_redrawSuspend;
        BeginBulk();
        // Clearing the focus first repaints the old focus row while the tree is still intact.
        SetFocusRow(nullptr);
        Row* old = m_root;
        // Rows the list frees are hidden one by one as they go, children first; the others are
        // only hidden.
        if (m_ownership == kOwnDescendants || m_ownership == kOwnTree)
            RemoveSubtree(old);
        else
            SetChildrenState(old, 0, kShown);
        // Whatever is still in the ring is emptied, so no row of the old tree stays selected.
        DeselectEverything();
        // Focus, anchor and tracked row may point into rows that were just freed.
        m_focus = m_anchor = m_tracked = nullptr;
        // Kept because m_ownership falls back to the default before the old root is freed.
        const int oldOwnership = m_ownership;
        // The bulk ends while the old root is still set, so its closing width pass runs over the
        // emptied old tree.
        EndBulk();
        m_root = nullptr;
        m_ownership = kOwnDescendants;
        // Only kOwnTree gives the list the root itself. FreeRow never deletes the root, so it is
        // freed here, after its children.
        if (oldOwnership == kOwnTree)
            FreeRowOwned(old, oldOwnership);
        // Matches the suspend above; the empty list repaints and lays out only when no outer
        // suspension remains.
        ++m_redrawSuspend;
        if (m_redrawSuspend == 0) {
            InvalidateClient(nullptr);
            RecalcLayout(true);
        }
    }
    if (root != nullptr) {
        // The root is forced shown and expanded so its children count toward the content; its own
        // row is never placed, because ContentTopOf leaves out its height.
        root->m_flags |= kShown | kExpanded;
        m_root = root;
        m_ownership = ownership;
        // Only widths are recounted here. Heights and shown counts are left to MeasureSubtree and
        // SetChildrenState.
        m_widthsDirty = true;
        EnsureWidths();
    }
}

// Deletes only under the owning modes; otherwise the row stays with its owner, detached from the
// tree.
void CTreeListCore::FreeRowOwned(CTreeListRow* row, int ownership)
{
    if (ownership == kOwnDescendants || ownership == kOwnTree)
        delete row;
}

// Counterpart of a suspend that lowered the counter. Nested suspends stack, and only the call that
// brings the counter back to zero repaints everything and lays out, since row repaints were
// dropped in the meantime.
void CTreeListCore::ResumeRedraw()
{
    if (++m_redrawSuspend == 0) {
        InvalidateClient(nullptr);
        RecalcLayout(true);
    }
}

// Bulks nest, and only the outermost EndBulk runs the pending width pass and the deferred
// whole-client repaint. Resetting to zero keeps an extra EndBulk from driving the counter
// negative. The repaint is skipped while redraw is suspended, because resuming repaints everything
// anyway.
void CTreeListCore::EndBulk()
{
    if (--m_bulk > 0)
        return;
    m_bulk = 0;
    EnsureWidths();
    if (m_bulkRepaint) {
        m_bulkRepaint = false;
        if (m_redrawSuspend >= 0)
            InvalidateClient(nullptr);
    }
}

// ---- Row state ---------------------------------------------------------------------------------

int CTreeListCore::RowExtent(const CTreeListRow* row)
{
    // The vertical space a row takes in its parent: its own height plus, when expanded, the height
    // of its displayed subtree; 0 for a row that is not displayed. Example: height 18 with 54
    // below it gives 72 expanded and 18 collapsed.
    if (row == nullptr || !row->IsDisplayed())
        return 0;
    return row->m_height + (row->IsExpanded() ? row->m_subtreeHeight : 0);
}

// Row widths already include the indent (see MeasureRow). The widest point of a branch is
// therefore the larger of the row's own width and, when expanded, its subtree's width; a collapsed
// branch adds only its own row.
int CTreeListCore::WidthContribution(const CTreeListRow* row)
{
    if (!row->IsDisplayed())
        return 0;
    return row->IsExpanded() ? std::max(row->m_width, row->m_subtreeWidth) : row->m_width;
}

// Needed when the widest child shrank or left: the parent's maximum can then only be found by
// looking at every child again.
int CTreeListCore::RescanSubtreeWidth(const CTreeListRow* row)
{
    int widest = 0;
    for (int i = 0; i < row->GetChildCount(); ++i)
        widest = std::max(widest, WidthContribution(row->GetChild(i)));
    return widest;
}

// Must run before the change. It snapshots each row's contribution from the changed row up to the
// root, or to the top of a detached branch. Nothing is recorded while widths are dirty, because
// EnsureWidths will recount everything.
void CTreeListCore::TakeWidthChain(CTreeListRow* from, void* chainOut) const
{
    auto* chain = static_cast<WidthChain*>(chainOut);
    if (m_widthsDirty) {
        chain->skipped = true;  // a full pass follows anyway
        return;
    }
    for (Row* r = from; r != nullptr; r = r->m_parent) {
        chain->Add(r, WidthContribution(r));
        if (r == m_root)
            break;
    }
}

// Walks the chain in (child, parent) pairs from the bottom. A child that now reaches at least the
// parent's subtree width raises it; a child that was the widest and shrank forces a rescan of the
// parent's children; any other change leaves the parent alone. firstGone makes the first row count
// as 0, for a row leaving its parent.
void CTreeListCore::FixWidthChain(const void* chainIn, bool firstGone)
{
    const auto* chain = static_cast<const WidthChain*>(chainIn);
    if (m_widthsDirty || chain->skipped)
        return;  // a full pass follows
    for (size_t i = 0; i + 1 < chain->count; ++i) {
        Row* child = chain->At(i).row;
        Row* parent = chain->At(i + 1).row;
        const int oldC = chain->At(i).contribution;
        const int newC = (i == 0 && firstGone) ? 0 : WidthContribution(child);
        if (newC == oldC)
            continue;
        // Example: a parent at 200 from child A, with sibling B at 150. A grows to 230: the parent
        // takes 230. A shrinks to 120: the old 200 was the maximum, so the rescan finds 150. B
        // grows to 180: neither test holds and the parent stays at 200.
        if (newC >= parent->m_subtreeWidth) {
            parent->m_subtreeWidth = newC;
        } else if (oldC >= parent->m_subtreeWidth) {
            if (m_bulk > 0) {
                // Many siblings may go in a row: one pass over the tree at the end instead.
                m_widthsDirty = true;
                return;
            }
            parent->m_subtreeWidth = RescanSubtreeWidth(parent);
        }
    }
}

void CTreeListCore::RecomputeAllWidths()
{
    if (m_root == nullptr)
        return;
    // Post-order: every child's subtree width before its parent's, each row read once; a
    // finished row hands its contribution to the parent's running maximum.
    struct Level {
        Row* row;
        int index;
        int widest;
    };
    std::vector<Level> stack;
    stack.push_back(Level{m_root, 0, 0});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.index < top.row->GetChildCount()) {
            Row* child = top.row->GetChild(top.index++);
            // Leaves are finished at once without a stack entry: their subtree width is 0 and
            // their contribution goes straight to the parent's running maximum.
            if (child->GetChildCount() == 0) {
                child->m_subtreeWidth = 0;
                top.widest = std::max(top.widest, WidthContribution(child));
            } else {
                stack.push_back(Level{child, 0, 0});
            }
            continue;
        }
        // Once every child is done, the maximum becomes the row's subtree width, and the row's own
        // contribution, which depends on it, is passed up.
        Row* done = top.row;
        done->m_subtreeWidth = top.widest;
        stack.pop_back();
        if (!stack.empty())
            stack.back().widest = std::max(stack.back().widest, WidthContribution(done));
    }
}

// Clears the flag before recounting, so the pass runs once per batch of changes.
void CTreeListCore::EnsureWidths()
{
    if (!m_widthsDirty)
        return;
    m_widthsDirty = false;
    RecomputeAllWidths();
}

// A full post-order recount of shown-child counts, subtree heights and widths. Hidden and
// collapsed rows get their sums too, so showing or expanding them later adds the right extent.
// Every row's offset cache is invalidated, and widths count as fresh afterwards.
void CTreeListCore::RebuildSizes()
{
    if (m_root == nullptr)
        return;
    std::vector<std::pair<Row*, int>> stack;
    stack.emplace_back(m_root, 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        // A row is finished only after all its children, so RowExtent and WidthContribution read
        // the children's new sums.
        if (top.second < top.first->GetChildCount()) {
            Row* child = top.first->GetChild(top.second++);
            stack.emplace_back(child, 0);
            continue;
        }
        Row* r = top.first;
        int count = 0;
        int height = 0;
        int width = 0;
        for (int i = 0; i < r->GetChildCount(); ++i) {
            Row* c = r->GetChild(i);
            if (!c->IsDisplayed())
                continue;
            ++count;
            height += RowExtent(c);
            width = std::max(width, WidthContribution(c));
        }
        r->m_shownChildCount = count;
        r->m_subtreeHeight = height;
        r->m_subtreeWidth = width;
        r->m_flags &= ~kOffsetsValid;
        stack.pop_back();
    }
    m_widthsDirty = false;
}

// Adds delta to each ancestor's subtree height while that ancestor's own extent changes. The walk
// stops after the root, after a collapsed ancestor (its subtree grows but its extent does not), or
// before an ancestor that is not displayed.
void CTreeListCore::AdjustSubtreeHeights(CTreeListRow* row, int delta)
{
    for (Row* anc = row->m_parent; anc != nullptr; anc = anc->m_parent) {
        if (!anc->IsDisplayed() && anc != m_root)
            break;
        anc->m_subtreeHeight += delta;
        anc->m_flags &= ~kOffsetsValid;
        if (anc == m_root || !anc->IsExpanded())
            break;
    }
}

// A row has become displayed (sign +1) or stopped being displayed (sign -1), taking amount pixels
// of extent. Each ancestor gains or loses the amount and one displayed child. A parent that is not
// shown itself follows its children: with its first displayed child it appears, with its last it
// vanishes, and either way its whole extent moves to the next level.
void CTreeListCore::AddExtentUpward(CTreeListRow* row, int sign, int amount)
{
    Row* child = row;
    for (Row* p = row->m_parent; p != nullptr; child = p, p = p->m_parent) {
        // The subtree height from before the change is kept, because a vanishing expanded parent
        // takes that height away along with its own row.
        const int parentOldExtentBody = p->m_subtreeHeight;
        p->m_subtreeHeight += sign * amount;
        p->m_shownChildCount += sign;
        p->m_flags &= ~kOffsetsValid;
        if (p == m_root)
            return;
        const bool parentShown = (p->m_flags & kShown) != 0;
        // Example: an unshown, expanded parent of height 18 with an empty subtree gains its first
        // child of height 18. Its subtree becomes 18, and the next level up gains 36.
        if (sign > 0 && !parentShown && p->m_shownChildCount == 1) {
            amount = RowExtent(p);  // it has just become displayed
            continue;
        }
        if (sign < 0 && !parentShown && p->m_shownChildCount == 0) {
            // It has just disappeared with its last displayed child.
            amount = p->m_height + (p->IsExpanded() ? parentOldExtentBody : 0);
            // A row that has vanished may not stay in the selection ring.
            if (IsSelected(p))
                SelectRow(m_root, p, false);
            continue;
        }
        // A displayed parent passes the change on only when expanded; a collapsed one keeps its
        // extent.
        if (p->IsExpanded())
            AdjustSubtreeHeights(p, sign * amount);
        return;
    }
    (void)child;
}

// The content top of the row, or of its nearest visible ancestor when the row is not visible.
// INT_MAX when neither is visible, which callers treat as nothing to repaint.
int CTreeListCore::NearestVisibleTop(CTreeListRow* row)
{
    for (Row* r = row; r != nullptr && r != m_root; r = r->m_parent) {
        if (IsRowVisible(r) == 1) {
            int depth = 0;
            return ContentTopOf(r, &depth);
        }
    }
    return INT_MAX;
}

// Applies value under mask and keeps every counter in step: shown changes move extents up the
// tree, expanded changes move the subtree's height, selection goes through the ring, and checked
// spreads to descendants. Returns the flags from before the call; a request that changes nothing
// returns at once without notification.
uint32_t CTreeListCore::SetRowState(CTreeListRow* row, uint32_t value, uint32_t mask)
{
    if (row == nullptr)
        return 0;
    const uint32_t old = row->m_flags;
    uint32_t wanted = (value & mask) | (old & ~mask);
    if (wanted == old)
        return old;
    // Expanding a row whose children are not loaded asks OnExpandRow first, and a result of 0 or
    // more marks the row loaded. Flags outside the mask are then reread from the row, so changes
    // OnExpandRow made to them survive.
    if ((wanted & kExpanded) != 0 && (old & kExpanded) == 0 && (row->m_flags & kNotLoaded) != 0) {
        if (OnExpandRow(row, wanted) >= 0) {
            row->m_flags &= ~kNotLoaded;
            wanted &= ~kNotLoaded;
        }
        wanted = (wanted & mask) | (row->m_flags & ~mask);
    }

    // The repaint start is taken before the change and again after it, and the higher of the two
    // is used, because rows move from wherever the change began.
    const bool repaintable = !IsRedrawSuspended() && HasWindow() && m_root != nullptr;
    const int topBefore = repaintable ? NearestVisibleTop(row) : INT_MAX;
    WidthChain chain;
    TakeWidthChain(row, &chain);

    bool sized = false;
    if ((mask & kShown) != 0 && ((wanted ^ row->m_flags) & kShown) != 0) {
        // A row with displayed children is displayed whether or not kShown is set, so only the bit
        // flips and no size moves.
        if (row->m_shownChildCount > 0) {
            row->m_flags ^= kShown;
        } else if ((wanted & kShown) != 0) {
            row->m_flags |= kShown;
            AddExtentUpward(row, 1, RowExtent(row));
            sized = true;
        } else {
            // The extent is read while the row still counts as displayed; afterwards RowExtent
            // would give 0.
            const int extent = RowExtent(row);
            // Hiding drops the row from the selection. kSelected also leaves wanted, so the
            // selection step below does not try to select a row that is no longer displayed.
            if (IsSelected(row))
                SelectRow(m_root, row, false);
            row->m_flags &= ~kShown;
            wanted &= ~kSelected;
            AddExtentUpward(row, -1, extent);
            sized = true;
        }
    }
    // Expanding a displayed row adds its subtree height to the ancestors, and collapsing takes it
    // away. The parent's offset cache is invalidated either way, because the later siblings move.
    if (((wanted ^ row->m_flags) & kExpanded) != 0) {
        row->m_flags ^= kExpanded;
        if (row->IsDisplayed()) {
            const int delta = row->IsExpanded() ? row->m_subtreeHeight : -row->m_subtreeHeight;
            if (delta != 0)
                AdjustSubtreeHeights(row, delta);
            sized = true;
        }
        if (row->m_parent != nullptr)
            row->m_parent->m_flags &= ~kOffsetsValid;
    }
    // The selected bit goes through the ring so flag and ring never disagree.
    if ((mask & kSelected) != 0 && ((wanted ^ row->m_flags) & kSelected) != 0)
        SelectRow(m_root, row, (wanted & kSelected) != 0);
    const bool checkChanged = (mask & kChecked) != 0 && ((wanted ^ row->m_flags) & kChecked) != 0;
    if (checkChanged)
        row->m_flags ^= kChecked;

    // A size change repaints from the row's top down to the bottom of the rows area, since every
    // later row moved; during a bulk without a repaintable window the repaint is only remembered.
    // Otherwise only the row itself repaints.
    if (sized) {
        FixWidthChain(&chain, false);
        if (repaintable) {
            const int top = std::min(topBefore, NearestVisibleTop(row));
            if (top != INT_MAX)
                InvalidateFromContentTop(top);
        } else if (m_bulk > 0) {
            m_bulkRepaint = true;
        }
    } else {
        InvalidateRow(row);
    }
    // SetCheckRecursive at depth 0 leaves out the row itself, whose bit has already flipped, and
    // copies the new check to every descendant.
    if (checkChanged)
        SetCheckRecursive(row, row->m_flags, 0);
    // Called once all counters agree, so an override can read positions and sizes.
    OnRowStateChanged(row, old, row->m_flags);
    return old;
}

// Converts a content offset to client coordinates (plus the header inset, minus the scroll) and
// invalidates from there down to the rows area's bottom. Example: content 100, header 20, scrolled
// 40 gives client 80. A top at or below the area's bottom repaints nothing.
void CTreeListCore::InvalidateFromContentTop(int contentTop)
{
    const RECT area = GetRowAreaRect();
    const int clientTop = contentTop + m_insets.top - m_view.top;
    if (clientTop >= area.bottom)
        return;
    RECT r{area.left, std::max(area.top, clientTop), area.right, area.bottom};
    InvalidateClient(&r);
}

// Applies the state to every descendant of row, but not to row itself, parents before their
// children, all in one bulk.
void CTreeListCore::SetChildrenState(CTreeListRow* row, uint32_t value, uint32_t mask)
{
    if (row == nullptr)
        return;
    BeginBulk();
    // Over the whole tree one width pass at the end costs less than following each row.
    if (row == m_root)
        m_widthsDirty = true;
    // Each child, then its subtree; an explicit stack keeps deep trees off the call stack.
    std::vector<std::pair<Row*, int>> stack;
    stack.emplace_back(row, 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        Row* child = top.first->GetChild(top.second++);
        // The parent's state is set before its children are visited. When a tree is shown, each
        // parent is added first and its children then add to its subtree.
        SetRowState(child, value, mask);
        stack.emplace_back(child, 0);
    }
    EndBulk();
}

// Flips only kExpanded; the other bits of the value are masked off.
void CTreeListCore::ToggleExpand(CTreeListRow* row)
{
    if (row != nullptr)
        SetRowState(row, row->m_flags ^ kExpanded, kExpanded);
}

// Returns false when there is nothing to do and true once the request is made. A lazily loaded row
// is loaded through SetRowState.
bool CTreeListCore::ExpandRow(CTreeListRow* row)
{
    if (row == nullptr || row->IsExpanded())
        return false;
    SetRowState(row, kExpanded, kExpanded);
    return true;
}

bool CTreeListCore::CollapseRow(CTreeListRow* row)
{
    if (row == nullptr || !row->IsExpanded())
        return false;
    SetRowState(row, 0, kExpanded);
    return true;
}

// Copies the checked bit of flags to every descendant below the starting row (depth 0 is left
// alone) and repaints each row that changed. It sets the bits directly, so descendants get no
// OnRowStateChanged and no further spreading through SetRowState. The recursion goes as deep as
// the tree.
bool CTreeListCore::SetCheckRecursive(CTreeListRow* row, uint32_t flags, int depth)
{
    if (row == nullptr)
        return false;
    if (depth > 0) {
        const uint32_t before = row->m_flags;
        row->m_flags = (row->m_flags & ~kChecked) | (flags & kChecked);
        if (row->m_flags != before)
            InvalidateRow(row);
    }
    for (int i = 0; i < row->GetChildCount(); ++i)
        SetCheckRecursive(row->GetChild(i), flags, depth + 1);
    return false;
}

// Takes only a detached row (a row that already has a parent is refused) and links it under parent
// at index, or at the end when index is out of range. The row's height should be measured first,
// because showing it adds its extent.
bool CTreeListCore::InsertRow(CTreeListRow* parent, CTreeListRow* row, int index, bool show)
{
    if (parent == nullptr || row == nullptr || row->m_parent != nullptr)
        return false;
    // A row arrives with no display state of its own.
    row->m_flags &= ~(kShown | kSelected | kOffsetsValid);
    if (index < 0 || index >= parent->GetChildCount()) {
        if (!parent->AppendChild(row))
            return false;
    } else {
        if (!parent->m_children.InsertAt(index, row))
            return false;
        row->m_parent = parent;
    }
    // The cached offsets of later siblings are now stale.
    parent->m_flags &= ~kOffsetsValid;
    // Without show, the row stays out of every count until it is shown.
    if (show)
        ShowRow(row);
    return true;
}

// True when row is top or lies below it; a null row gives false.
bool CTreeListCore::InSubtree(const CTreeListRow* top, const CTreeListRow* row) const
{
    for (const Row* r = row; r != nullptr; r = r->m_parent) {
        if (r == top)
            return true;
    }
    return false;
}

// Hides every shown descendant of row, children before parents and last child first; row itself
// keeps its state. Leaves go first because a row with displayed children only flips its bit when
// hidden, while one without them gives its extent back to its ancestors.
void CTreeListCore::HideSubtreeBottomUp(CTreeListRow* row)
{
    std::vector<std::pair<Row*, int>> stack;
    stack.emplace_back(row, row->GetChildCount() - 1);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= 0) {
            Row* child = top.first->GetChild(top.second--);
            stack.emplace_back(child, child->GetChildCount() - 1);
            continue;
        }
        Row* done = top.first;
        stack.pop_back();
        if (done != row && (done->m_flags & kShown) != 0)
            SetRowState(done, 0, kShown);
    }
}

// Removes every child of row, last first, which under the owning modes also frees them; row itself
// stays.
void CTreeListCore::RemoveSubtree(CTreeListRow* row)
{
    if (row == nullptr)
        return;
    BeginBulk();
    for (int i = row->GetChildCount() - 1; i >= 0; --i) {
        // The count is checked again because removal calls into overrides that may change the
        // children.
        if (i < row->GetChildCount())
            RemoveRow(row->GetChild(i), i);
    }
    EndBulk();
}

// Takes row and its subtree out of the tree: descendants first, then the row's own extent and
// selection, then the link to its parent, the width update and FreeRow. The whole step is one
// bulk, so a removal inside a larger bulk only adds to that bulk's closing pass. index is a hint;
// a wrong one falls back to a search.
void CTreeListCore::RemoveRow(CTreeListRow* row, int index)
{
    if (row == nullptr)
        return;
    Row* parent = row->m_parent;
    WidthChain chain;
    // Taken before anything moves, so the row's old contribution is known when it leaves.
    TakeWidthChain(row, &chain);
    BeginBulk();
    // Bottom-up: every descendant leaves the counts and heights of its ancestors before the row.
    if (m_ownership == kOwnDescendants || m_ownership == kOwnTree)
        RemoveSubtree(row);
    else
        HideSubtreeBottomUp(row);
    // With its children gone the row no longer counts as displayed through them, so clearing
    // kShown takes its extent out of the ancestors.
    if ((row->m_flags & kShown) != 0)
        SetRowState(row, 0, kShown);
    if (IsSelected(row))
        SelectRow(m_root, row, false);
    if (parent != nullptr) {
        if (index >= 0 && index < parent->GetChildCount() && parent->GetChild(index) == row) {
            row->m_parent = nullptr;
            parent->m_children.RemoveAt(index, 1);
        } else {
            parent->m_children.DetachChild(row);
        }
        parent->m_flags &= ~kOffsetsValid;
    }
    // firstGone: the removed row now contributes nothing to its former parent.
    FixWidthChain(&chain, true);
    // Freed last, once nothing in the tree refers to it; focus, anchor and tracked row inside it
    // are cleared there.
    FreeRow(row);
    EndBulk();
}

// Clears focus, anchor and tracked row when they lie in the freed subtree, then deletes the row
// when the list owns it. During removal each row's descendants are freed before the row itself.
void CTreeListCore::FreeRow(CTreeListRow* row)
{
    if (row == nullptr)
        return;
    if (InSubtree(row, m_focus))
        m_focus = nullptr;
    if (InSubtree(row, m_anchor))
        m_anchor = nullptr;
    if (InSubtree(row, m_tracked))
        m_tracked = nullptr;
    if (row == m_root)
        return;  // the root goes with SetRootRow
    // Rows are deleted children-first: a derived row's destructor finds its children gone.
    FreeRowOwned(row, m_ownership);
}

// ---- Measuring ---------------------------------------------------------------------------------

uint32_t CTreeListCore::GetItemParts(CTreeListRow*) { return m_style & 0xFE; }

// The expand button has a size of its own; every other part uses the common part size.
SIZE CTreeListCore::GetPartSize(uint32_t part) { return part == kPartButton ? m_buttonSize : m_partSize; }

// Default text: the row's label in the tree column, or in every column when there is no header.
// Other columns get a placeholder naming their item data, which derived lists replace.
CWideText CTreeListCore::GetCellText(CTreeListRow* row, int itemData)
{
    if (!m_hasHeader || itemData == GetTreeColumn())
        return row->m_label;
    CWideText text;
    text.Format(u"Col %d", itemData);
    return text;
}

// Without a measure object every text measures 0 by 0.
SIZE CTreeListCore::MeasureCellText(CTreeListRow* row, int itemData)
{
    const CWideText text = GetCellText(row, itemData);
    if (m_measure == nullptr)
        return SIZE{0, 0};
    return m_measure->MeasureText(text.Get(), text.GetLength());
}

// Height is the larger of the parts' height and the text height with its insets, then made odd
// under TLS_ODDHEIGHTS and even otherwise. Example: text 15, insets 1 and 1, parts 16 gives 17,
// which stays odd or becomes 18 for even rows. Width adds the text insets and the whole indent.
// The tree's sums are not touched; RefreshRow or MeasureSubtree bring them up to date.
void CTreeListCore::MeasureRow(CTreeListRow* row)
{
    if (row == nullptr)
        return;
    const CRowIndent indent = CalcIndent(row);
    const SIZE text = MeasureCellText(row, GetTreeColumn());
    int height = std::max(indent.height, text.cy + m_textInsets.top + m_textInsets.bottom);
    if ((m_style & TLS_ODDHEIGHTS) != 0) {
        if (height % 2 == 0)
            ++height;
    } else if (height % 2 != 0) {
        ++height;
    }
    row->m_height = height;
    row->m_width = m_textInsets.left + text.cx + m_textInsets.right + indent.width;
    if (row->m_parent != nullptr)
        row->m_parent->m_flags &= ~kOffsetsValid;
}

// Measures every descendant of row, but not row itself. If any of them is displayed and row
// belongs to this list's tree, the sizes of the whole tree are recounted in one pass.
void CTreeListCore::MeasureSubtree(CTreeListRow* row)
{
    if (row == nullptr)
        return;
    bool displayed = false;
    std::vector<std::pair<Row*, int>> stack;
    stack.emplace_back(row, 0);
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        Row* child = top.first->GetChild(top.second++);
        MeasureRow(child);
        displayed = displayed || child->IsDisplayed();
        stack.emplace_back(child, 0);
    }
    // Displayed rows changed size behind the bookkeeping: sum the tree again.
    if (displayed && m_root != nullptr && InSubtree(m_root, row))
        RebuildSizes();
}

// Re-measures one row after its text changed and patches the tree: a height change goes up the
// ancestors, a width change through the width chain. A row that is not displayed is only measured,
// since it counts nowhere. Repaints the row alone when its height held, and everything from its
// top down otherwise.
void CTreeListCore::RefreshRow(CTreeListRow* row)
{
    if (row == nullptr)
        return;
    if (!row->IsDisplayed()) {
        MeasureRow(row);
        return;
    }
    const int oldHeight = row->m_height;
    const int oldWidth = row->m_width;
    WidthChain chain;
    TakeWidthChain(row, &chain);
    MeasureRow(row);
    if (row->m_height != oldHeight)
        AdjustSubtreeHeightsOfRow(row, row->m_height - oldHeight);
    if (row->m_width != oldWidth)
        FixWidthChain(&chain, false);
    if (IsRedrawSuspended() || !HasWindow())
        return;
    if (row->m_height == oldHeight) {
        InvalidateRow(row);
    } else {
        const int top = NearestVisibleTop(row);
        if (top != INT_MAX)
            InvalidateFromContentTop(top);
    }
}

// The parent's subtree height changes in every case; the ancestors above it change only when that
// parent is expanded, displayed and not the root.
void CTreeListCore::AdjustSubtreeHeightsOfRow(CTreeListRow* row, int delta)
{
    // A displayed row's own height is part of its parent's subtree height.
    Row* parent = row->m_parent;
    if (parent == nullptr)
        return;
    parent->m_subtreeHeight += delta;
    parent->m_flags &= ~kOffsetsValid;
    if (parent != m_root && parent->IsExpanded() && parent->IsDisplayed())
        AdjustSubtreeHeights(parent, delta);
}

// The width of the whole tree: the root row and, when expanded, its subtree.
int CTreeListCore::GetRootDisplayWidth() const
{
    if (m_root == nullptr)
        return 0;
    return m_root->IsExpanded() ? std::max(m_root->m_width, m_root->m_subtreeWidth) : m_root->m_width;
}

// With a header the columns decide the scrollable width; without one the tree's widest row does.
int CTreeListCore::GetContentWidth() const
{
    if (m_hasHeader) {
        int total = 0;
        GetColumnCount(&total);
        return total;
    }
    return GetRootDisplayWidth();
}

// The root row itself takes no space: the content is its subtree.
int CTreeListCore::GetContentHeight() const { return m_root != nullptr ? m_root->m_subtreeHeight : 0; }

// ---- Positions ---------------------------------------------------------------------------------

int CTreeListCore::RowDepth(const CTreeListRow* row)
{
    // Counts ancestors: children of the root are at depth 1, while the root and null are at 0.
    int depth = 0;
    for (const Row* p = row != nullptr ? row->m_parent : nullptr; p != nullptr; p = p->m_parent)
        ++depth;
    return depth;
}

// 1 when visible; -1 when displayed but below a collapsed ancestor; 0 for null, the root, a row
// not displayed or a row outside this tree. Example: a displayed row whose grandparent is
// collapsed gives -1.
int CTreeListCore::IsRowVisible(const CTreeListRow* row) const
{
    if (row == nullptr || m_root == nullptr || row == m_root || !row->IsDisplayed())
        return 0;
    int result = 1;
    const Row* p = row->m_parent;
    for (; p != nullptr && p != m_root; p = p->m_parent) {
        if (!p->IsExpanded())
            result = -1;
    }
    // Reaching null instead of the root means the row hangs outside this list's tree.
    return p == m_root ? result : 0;
}

// Adds up, level by level, the extents of the siblings before the row and the height of each
// parent row above it, leaving out the root's row. With TLS_OFFSETCACHE each parent's cached child
// offsets replace the sums. Example: a second child after a sibling of extent 18, under a parent
// of height 18 that follows top-level rows of extent 18 and 54, gives 18 + 18 + 72 = 108. depth
// receives the number of levels climbed.
int CTreeListCore::ContentTopOf(CTreeListRow* row, int* depth)
{
    int top = 0;
    int d = 0;
    for (Row* r = row; r != m_root && r->m_parent != nullptr; r = r->m_parent) {
        Row* p = r->m_parent;
        ++d;
        if ((m_style & TLS_OFFSETCACHE) != 0) {
            p->BuildOffsetCache();
            top += r->m_offset;
        } else {
            for (int i = 0; i < p->GetChildCount(); ++i) {
                Row* s = p->GetChild(i);
                if (s == r)
                    break;
                top += RowExtent(s);
            }
        }
        if (p != m_root)
            top += p->m_height;
    }
    if (depth != nullptr)
        *depth = d;
    return top;
}

// The content position plus the header inset, before scrolling. A row that is not visible leaves
// top at the most negative int and returns its visibility code.
int CTreeListCore::GetRowPosition(CTreeListRow* row, int* depth, int* top)
{
    if (depth != nullptr)
        *depth = RowDepth(row);
    const int visible = IsRowVisible(row);
    if (visible != 1) {
        if (top != nullptr)
            *top = static_cast<int>(0x80000000u);
        return visible;
    }
    const int t = ContentTopOf(row, nullptr);
    if (top != nullptr)
        *top = m_insets.top + t;
    return 1;
}

// The client rectangle of a visible row: scrolled vertically and spanning the view's width from
// the left inset, whatever the horizontal scroll. An all-zero rectangle otherwise.
int CTreeListCore::GetRowRect(CTreeListRow* row, RECT* rect, int* depth)
{
    int top = 0;
    const int visible = GetRowPosition(row, depth, &top);
    if (rect != nullptr) {
        if (visible == 1) {
            const int clientTop = top - m_view.top;
            *rect = MakeRect(m_insets.left, clientTop, m_insets.left + RectWidth(m_view), clientTop + row->m_height);
        } else {
            *rect = RECT{0, 0, 0, 0};
        }
    }
    return visible;
}

// While redraw is held the repaint is only noted for the end of the bulk; otherwise only a visible
// row repaints.
void CTreeListCore::InvalidateRow(CTreeListRow* row)
{
    if (row == nullptr)
        return;
    if (IsRedrawSuspended()) {
        if (m_bulk > 0)
            m_bulkRepaint = true;
        return;
    }
    if (!HasWindow())
        return;
    RECT r;
    if (GetRowRect(row, &r) == 1)
        InvalidateClient(&r);
}

// Finds the row covering content offset y below parent (the root when null), one level at a time.
// The child whose extent contains y is taken; when y falls below that child's own row and it is
// expanded, y becomes relative to its children. Example: top-level extents 18 and 72 (height 18,
// expanded): y 30 hits the second row itself (local 12), while y 50 goes into its children with y
// 14. Returns false when y is outside every extent.
bool CTreeListCore::FindRowAtOffset(CTreeListRow* parent, int y, CRowLocation* out)
{
    Row* p = parent != nullptr ? parent : m_root;
    if (p == nullptr || y < 0)
        return false;
    int top = 0;
    int depth = RowDepth(p) + 1;
    for (;;) {
        Row* found = nullptr;
        int index = -1;
        int offset = 0;
        if ((m_style & TLS_OFFSETCACHE) != 0) {
            p->BuildOffsetCache();
            // The last child whose offset is at most y holds y, when y is inside the parent.
            int lo = 0;
            int hi = p->GetChildCount() - 1;
            while (lo <= hi) {
                const int mid = lo + (hi - lo) / 2;
                if (p->GetChild(mid)->m_offset <= y) {
                    index = mid;
                    lo = mid + 1;
                } else {
                    hi = mid - 1;
                }
            }
            if (index >= 0) {
                Row* c = p->GetChild(index);
                // Rows that are not displayed have extent 0, so they are never the result.
                if (y < c->m_offset + RowExtent(c)) {
                    found = c;
                    offset = c->m_offset;
                }
            }
        } else {
            int sum = 0;
            for (int i = 0; i < p->GetChildCount(); ++i) {
                Row* c = p->GetChild(i);
                const int extent = RowExtent(c);
                if (y >= sum && y < sum + extent) {
                    found = c;
                    index = i;
                    offset = sum;
                    break;
                }
                sum += extent;
            }
        }
        if (found == nullptr)
            return false;
        const int local = y - offset;
        if (found->IsExpanded() && local >= found->m_height) {
            y = local - found->m_height;
            // top collects the content offset of the level being searched, so out->top becomes the
            // row's content top.
            top += offset + found->m_height;
            p = found;
            ++depth;
            continue;
        }
        if (out != nullptr) {
            out->row = found;
            out->parent = p;
            out->index = index;
            out->top = top + offset;
            out->depth = depth;
        }
        return true;
    }
}

// Client y to content offset: add the scroll, then take off the header inset.
CTreeListRow* CTreeListCore::RowFromY(int y)
{
    if (m_root == nullptr)
        return nullptr;
    const int cy = y + m_view.top - m_insets.top;
    if (cy < 0 || cy >= m_root->m_subtreeHeight)
        return nullptr;
    CRowLocation loc;
    return FindRowAtOffset(nullptr, cy, &loc) ? loc.row : nullptr;
}

// Computes the space before a row's label: the indent for its depth plus the widths of its parts,
// with the tallest part's height. Flat lists indent every row by one button width when any tree
// style is on. Other lists indent by one button width per level (the first level only with
// TLS_LINESATROOT) and show a button from depth 2 on, or at every depth with TLS_LINESATROOT.
// Example: depth 3, button 16, no TLS_LINESATROOT gives an indent of 32.
CRowIndent CTreeListCore::CalcIndent(const CTreeListRow* row, int depth)
{
    CRowIndent out;
    if (row == nullptr)
        return out;
    if (depth <= 0)
        depth = RowDepth(row);
    Row* r = const_cast<Row*>(row);
    // The row's parts, with the button left to be decided below by depth and style.
    uint32_t parts = GetItemParts(r) & ~kPartButton;
    const bool anyTree = (m_style & (TLS_BUTTONS | TLS_LINES | TLS_LINESATROOT)) != 0;
    const int buttonWidth = GetPartSize(kPartButton).cx;
    int indent = 0;
    if ((m_style & TLS_FLAT) != 0) {
        if ((m_style & TLS_BUTTONS) != 0)
            parts |= kPartButton;
        indent = anyTree ? buttonWidth : 0;
    } else {
        if (anyTree && (depth > 1 || (m_style & TLS_LINESATROOT) != 0))
            parts |= kPartButton;
        indent = ((m_style & TLS_LINESATROOT) != 0 ? depth : depth - 1) * buttonWidth;
    }
    int width = indent;
    int height = (parts & kPartButton) != 0 ? GetPartSize(kPartButton).cy : 0;
    // Each part bit in turn adds its width, and the height becomes that of the tallest part.
    for (uint32_t bit = 0x2; bit <= 0x80; bit <<= 1) {
        if ((parts & bit) == 0)
            continue;
        const SIZE s = GetPartSize(bit);
        width += s.cx;
        height = std::max(height, static_cast<int>(s.cy));
    }
    out.parts = parts;
    out.width = width;
    out.height = height;
    out.indent = indent;
    return out;
}

// Turns the client point into content coordinates, finds the row, then the column by its edges.
// Outside the tree column the whole cell counts as label. In the tree column, a point past the
// indent and parts is the label (up to the row's width) or the space right of it; before that, the
// parts are tried from the label leftward, then the indent. Rectangles are in content coordinates.
CTreeListHit CTreeListCore::HitTest(int x, int y)
{
    CTreeListHit hit;
    if (m_root == nullptr)
        return hit;
    const int cx = x + m_view.left;
    const int cy = y + m_view.top - m_insets.top;
    if (cy < 0 || cy >= m_root->m_subtreeHeight)
        return hit;
    CRowLocation loc;
    if (!FindRowAtOffset(nullptr, cy, &loc))
        return hit;
    Row* row = loc.row;
    const int top = loc.top;
    const int bottom = top + row->m_height;
    const CColumnLayout cols = GetColumnLayout();
    for (int i = 0; i < cols.Count(); ++i) {
        const int left = cols.edges[i];
        const int right = cols.edges[i + 1];
        if (cx < left || cx >= right)
            continue;
        hit.row = row;
        hit.column = cols.data[i];
        if (cols.data[i] != cols.treeColumn) {
            hit.part = kHitLabel;
            hit.rect = MakeRect(left, top, right, bottom);
            return hit;
        }
        const CRowIndent indent = CalcIndent(row, loc.depth);
        const int labelLeft = left + indent.width;
        if (cx >= labelLeft) {
            // Row widths include the indent, so the label ends at the column's left plus the row's
            // width.
            const int labelRight = left + row->m_width;
            if (cx < labelRight) {
                hit.part = kHitLabel;
                hit.rect = MakeRect(labelLeft, top, labelRight, bottom);
            } else {
                hit.part = kHitRightOfLabel;
                // The max keeps the rectangle's left edge at the label start when the row is
                // narrower than its indent.
                hit.rect = MakeRect(std::max(labelLeft, labelRight), top, right, bottom);
            }
            return hit;
        }
        int x1 = labelLeft;
        // Parts are tried from the highest bit down, the highest being taken as nearest the label.
        // Example: label at 40 with 16-pixel parts: the highest spans 24 to 40, the next 8 to 24.
        for (uint32_t bit = 0x80; bit != 0; bit >>= 1) {
            if ((indent.parts & bit) == 0)
                continue;
            const int x0 = x1 - GetPartSize(bit).cx;
            if (cx >= x0) {
                hit.part = static_cast<int>(bit);
                hit.rect = MakeRect(x0, top, x1, bottom);
                return hit;
            }
            x1 = x0;
        }
        hit.part = kHitIndent;
        hit.rect = MakeRect(left, top, x1, bottom);
        return hit;
    }
    // With TLS_HITBEYONDCOLUMNS a point right of the last column still hits the row, as a label in
    // the pseudo-column kColumnBeyond.
    if ((m_style & TLS_HITBEYONDCOLUMNS) != 0 && cx >= 0) {
        hit.row = row;
        hit.column = kColumnBeyond;
        hit.part = kHitLabel;
        hit.rect = MakeRect(0, top, std::max(cols.edges.back(), m_view.right), bottom);
        return hit;
    }
    return hit;
}

// ---- Order -------------------------------------------------------------------------------------

CTreeListRow* CTreeListCore::NextRowInTree(const CTreeListRow* row, const CTreeListRow* top)
{
    // Pre-order successor over all rows, displayed or not, that stays within top: the first child,
    // else the next sibling of the nearest ancestor below top that has one.
    if (row == nullptr)
        return nullptr;
    if (row->GetChildCount() > 0)
        return row->GetChild(0);
    for (const Row* r = row; r != nullptr && r != top; r = r->m_parent) {
        const Row* p = r->m_parent;
        if (p == nullptr)
            return nullptr;
        const int i = p->IndexOfChild(r);
        if (i + 1 < p->GetChildCount())
            return p->GetChild(i + 1);
    }
    return nullptr;
}

// The next row in display order. From null it is the first displayed top-level row. Otherwise it
// is the first displayed child of an expanded row, else the next displayed sibling of the row or
// of an ancestor; when that result lies under a collapsed ancestor, the walk goes on until it
// reaches a visible row.
CTreeListRow* CTreeListCore::GetNextVisibleRow(const CTreeListRow* row) const
{
    if (m_root == nullptr)
        return nullptr;
    if (row == nullptr) {
        Row* first = FirstDisplayedChild(m_root);
        return first;
    }
    const Row* r = row;
    for (;;) {
        const Row* next = nullptr;
        if (r->IsDisplayed() && r->IsExpanded() && r->m_shownChildCount > 0 && r != m_root)
            next = FirstDisplayedChild(r);
        for (const Row* c = r; next == nullptr && c != nullptr && c != m_root; c = c->m_parent) {
            const Row* p = c->m_parent;
            if (p == nullptr)
                return nullptr;
            for (int i = p->IndexOfChild(c) + 1; i < p->GetChildCount(); ++i) {
                if (p->GetChild(i)->IsDisplayed()) {
                    next = p->GetChild(i);
                    break;
                }
            }
        }
        // Past the last row the result is null.
        if (next == nullptr)
            return nullptr;
        if (IsRowVisible(next) == 1)
            return const_cast<Row*>(next);
        r = next;
    }
}

// The previous row in display order. From null it is the last visible row: the last displayed
// top-level row, then its last displayed descendants while they are expanded. Otherwise it is the
// deepest last visible descendant of the previous displayed sibling, or else the parent; children
// of the root have no parent row to go to.
CTreeListRow* CTreeListCore::GetPrevVisibleRow(const CTreeListRow* row) const
{
    if (m_root == nullptr)
        return nullptr;
    const Row* r = row;
    if (r == nullptr) {
        r = LastDisplayedChild(m_root);
        if (r == nullptr)
            return nullptr;
        while (r->IsExpanded() && r->m_shownChildCount > 0)
            r = LastDisplayedChild(r);
        return const_cast<Row*>(r);
    }
    for (;;) {
        const Row* p = r->m_parent;
        if (p == nullptr)
            return nullptr;
        const Row* prev = nullptr;
        for (int i = p->IndexOfChild(r) - 1; i >= 0; --i) {
            if (p->GetChild(i)->IsDisplayed()) {
                prev = p->GetChild(i);
                break;
            }
        }
        if (prev != nullptr) {
            while (prev->IsExpanded() && prev->m_shownChildCount > 0)
                prev = LastDisplayedChild(prev);
        } else {
            if (p == m_root)
                return nullptr;
            prev = p;
        }
        if (IsRowVisible(prev) == 1)
            return const_cast<Row*>(prev);
        r = prev;
    }
}

// Orders two rows as a pre-order walk would: negative when a comes first, positive when it comes
// after, 0 when they are equal or in different trees. The ancestor paths are compared from the top
// down; an ancestor comes before its descendants, and otherwise the positions of the first
// differing ancestors under their common parent decide. Example: a under top-level index 2, b
// under index 5 gives 2 - 5 = -3.
int CTreeListCore::CompareRowOrder(const CTreeListRow* a, const CTreeListRow* b) const
{
    if (a == b)
        return 0;
    std::vector<const Row*> pa;
    std::vector<const Row*> pb;
    for (const Row* r = a; r != nullptr; r = r->m_parent)
        pa.push_back(r);
    for (const Row* r = b; r != nullptr; r = r->m_parent)
        pb.push_back(r);
    // From the top down to the first difference.
    size_t ia = pa.size();
    size_t ib = pb.size();
    while (ia > 0 && ib > 0 && pa[ia - 1] == pb[ib - 1]) {
        --ia;
        --ib;
    }
    if (ia == 0)
        return -1;  // a is an ancestor of b
    if (ib == 0)
        return 1;
    const Row* branchA = pa[ia - 1];
    const Row* branchB = pb[ib - 1];
    const Row* common = branchA->m_parent;
    if (common == nullptr || common != branchB->m_parent)
        return 0;
    return common->IndexOfChild(branchA) - common->IndexOfChild(branchB);
}

// A row has something to expand when it has displayed children, or, with TLS_UNLOADEDBUTTONS,
// while its children are still to be loaded.
bool CTreeListCore::HasExpandableChildren(const CTreeListRow* row) const
{
    if (row == nullptr)
        return false;
    if (row->m_shownChildCount > 0)
        return true;
    return (m_style & TLS_UNLOADEDBUTTONS) != 0 && (row->m_flags & kNotLoaded) != 0;
}

// ---- Layout ------------------------------------------------------------------------------------

RECT CTreeListCore::GetClientRect() const
{
    // The interior size minus the bars that are on, never negative.
    const SIZE interior = GetInteriorSize();
    const SIZE bars = GetScrollBarSize();
    RECT r{0, 0, interior.cx - (m_vBar ? bars.cx : 0), interior.cy - (m_hBar ? bars.cy : 0)};
    r.right = std::max(r.right, 0);
    r.bottom = std::max(r.bottom, 0);
    return r;
}

// The client area below the header, at least empty.
RECT CTreeListCore::GetRowAreaRect()
{
    RECT r = GetClientRect();
    if (m_hasHeader)
        r.top += GetHeaderHeight();
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// insets is the gap from the client area to the rows area (the header's height on top); content is
// the view: the scroll position with the rows area's size.
void CTreeListCore::GetVisibleArea(RECT* content, RECT* insets)
{
    const RECT client = GetClientRect();
    const RECT area = GetRowAreaRect();
    if (insets != nullptr)
        *insets = RECT{area.left - client.left, area.top - client.top, client.right - area.right,
                       client.bottom - area.bottom};
    if (content != nullptr)
        *content = RECT{m_view.left, m_view.top, m_view.left + RectWidth(area), m_view.top + RectHeight(area)};
}

// The largest scroll offsets that still fill the view; 0 when the content fits.
int CTreeListCore::MaxTop() const { return std::max(0, GetContentHeight() - RectHeight(m_view)); }
int CTreeListCore::MaxLeft() const { return std::max(0, GetContentWidth() - RectWidth(m_view)); }

// Notifies the window only when a bar actually appears or goes.
void CTreeListCore::SetScrollBars(bool vertical, bool horizontal)
{
    if (vertical == m_vBar && horizontal == m_hBar)
        return;
    m_vBar = vertical;
    m_hBar = horizontal;
    OnScrollBarsChanged();
}

// Skipped without a window and while a layout is running, since the layout itself calls back into
// the window and the header.
void CTreeListCore::RecalcLayout(bool noScroll)
{
    if (!HasWindow() || m_layoutGuard != 0)
        return;
    // A stretch column that gives the vertical bar its width, or takes it back, changes the
    // content's width and so what the bars show: the layout runs again (a second fit changes
    // nothing, the third pass is a guard).
    for (int pass = 0; pass < 3; ++pass) {
        LayOutOnce(noScroll);
        if (!FitStretchColumn(nullptr))
            break;
    }
}

// One layout pass: decides which bars are needed, scrolls the focus row into view unless noScroll,
// clamps the view to the content, fills the bars' ranges, and repaints everything when the view or
// insets changed. The guard keeps callbacks from starting another pass.
void CTreeListCore::LayOutOnce(bool noScroll)
{
    m_layoutGuard = 1;
    EnsureWidths();
    RECT view;
    RECT insets;
    if (m_root == nullptr) {
        SetScrollBars(false, false);
        GetVisibleArea(&view, &insets);
        view = RECT{0, 0, RectWidth(view), RectHeight(view)};
    } else {
        CTreeListRow* focus = GetFocusRow();
        const int contentW = GetContentWidth();
        const int contentH = GetContentHeight();
        const SIZE interior = GetInteriorSize();
        const SIZE bars = GetScrollBarSize();
        const int headerH = m_hasHeader ? GetHeaderHeight() : 0;
        const int wNoV = interior.cx;
        const int wV = interior.cx - bars.cx;
        const int hNoH = interior.cy - headerH;
        const int hH = interior.cy - headerH - bars.cy;
        // A vertical bar narrows the width, and a horizontal bar shortens the height, which can
        // call for the vertical bar after all. Example: interior 300 by 200, header 20, bars 16,
        // content 310 by 170. 170 fits in 180, but 310 exceeds 300, so the horizontal bar comes;
        // 170 then exceeds 164, so the vertical bar comes too.
        bool needV = contentH > hNoH;
        bool needH = contentW > (needV ? wV : wNoV);
        if (needH && !needV && contentH > hH) {
            needV = true;
        }
        SetScrollBars(needV, needH);
        GetVisibleArea(&view, &insets);
        const int viewW = RectWidth(view);
        const int viewH = RectHeight(view);
        // Without a bar on an axis, the view cannot be scrolled along it.
        if (!m_hBar)
            view.left = 0;
        if (!m_vBar)
            view.top = 0;
        if (focus != nullptr && !noScroll && (m_hBar || m_vBar)) {
            int depth = 0;
            const int rowTop = ContentTopOf(focus, &depth);
            const int rowBottom = rowTop + focus->m_height;
            const int viewBottom = view.top + viewH;
            // The smallest move that shows the whole row, with its top winning when the row is
            // taller than the view. Example: a row from 400 to 418 with the view from 200 to 380
            // sets top to 238, putting the row at the bottom; a row at 100 sets top to 100.
            view.top = std::min(rowTop, rowBottom > viewBottom ? rowBottom - viewH : view.top);
            const CRowIndent indent = CalcIndent(focus, depth);
            // Horizontally the label start, or with TLS_SCROLLTOPARTS the start of the parts, is
            // kept in view together with the row's right end (with a header, the content's width).
            const int x = (m_style & TLS_SCROLLTOPARTS) != 0 ? indent.indent : indent.width;
            const int rightEdge = m_hasHeader ? std::max(contentW, x) : focus->m_width;
            const int viewRight = view.left + viewW;
            view.left = std::min(x, rightEdge > viewRight ? rightEdge - viewW : view.left);
        }
        // Clamping: the view never starts before the content, and it ends with the content's last
        // pixel when the content is longer than the view.
        view.top = std::max(0, std::min(view.top, contentH - viewH));
        view.left = std::max(0, std::min(view.left, contentW - viewW));
        view.right = view.left + viewW;
        view.bottom = view.top + viewH;
        if (m_vBar) {
            m_vInfo.min = 0;
            // The bar's range spans every content pixel and page is the visible part, so the
            // largest position is the content minus the page.
            m_vInfo.max = contentH - 1;
            m_vInfo.page = std::min(contentH, viewH);
            m_vInfo.pos = std::max(0, std::min(view.top, m_vInfo.max));
        }
        if (m_hBar) {
            m_hInfo.min = 0;
            m_hInfo.max = contentW - 1;
            m_hInfo.page = std::min(contentW, viewW);
            m_hInfo.pos = std::max(0, std::min(view.left, m_hInfo.max));
        }
    }
    // Any change of scroll or header inset moves every row on screen, hence the full repaint.
    if (!TabRectEqual(view, m_view) || !TabRectEqual(insets, m_insets)) {
        m_view = view;
        m_insets = insets;
        InvalidateClient(nullptr);
    }
    // A bar that is off reports an empty range.
    if (!m_vBar)
        m_vInfo = ScrollInfo{};
    if (!m_hBar)
        m_hInfo = ScrollInfo{};
    OnScrollBarsChanged();
    LayoutHeader();
    m_layoutGuard = 0;
}

bool CTreeListCore::TabRectEqual(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void CTreeListCore::UpdateLayout() { RecalcLayout(false); }

// Sets the scroll position without clamping; callers clamp, and the RecalcLayout that follows
// clamps again.
void CTreeListCore::ScrollTo(int left, int top)
{
    const int w = RectWidth(m_view);
    const int h = RectHeight(m_view);
    m_view = RECT{left, top, left + w, top + h};
    InvalidateClient(nullptr);
}

// Maps a bar code to a new position: lines by the line step, pages by the page, thumb codes to
// trackPos, top and bottom to the two ends. Example: content 500 with a 180 page has the range 0
// to 499 and the last position 320.
void CTreeListCore::OnScroll(bool vertical, int code, int trackPos)
{
    if (code < 0 || code > kScrollBottom)
        return;
    if (vertical ? !m_vBar : !m_hBar)
        return;
    const ScrollInfo si = vertical ? m_vInfo : m_hInfo;
    const int line = vertical ? m_lineStepY : m_lineStepX;
    // The last position shows the content's last pixel at the view's end.
    const int last = si.max - si.page + 1;
    int pos = si.pos;
    switch (code) {
    case kScrollLineUp: pos -= line; break;
    case kScrollLineDown: pos += line; break;
    case kScrollPageUp: pos -= si.page; break;
    case kScrollPageDown: pos += si.page; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: pos = trackPos; break;
    case kScrollTop: pos = si.min; break;
    case kScrollBottom: pos = last; break;
    default: return;
    }
    pos = std::max(si.min, std::min(pos, last));
    if (vertical)
        ScrollTo(m_view.left, pos);
    else
        ScrollTo(pos, m_view.top);
    // Lays out without scrolling to the focus, which would undo the move.
    RecalcLayout(true);
}

// Example: two events of half a notch each give one whole notch on the second. The division
// truncates toward zero, so the rest keeps the sign of the deltas. Returns true without scrolling
// while less than a notch has gathered.
bool CTreeListCore::OnMouseWheel(int delta, unsigned keyFlags, int x, int y)
{
    const bool shift = (keyFlags & kKeyShift) != 0;
    // Touchpads send small deltas: they add up to whole notches; a turn the other way or a
    // change of direction key starts again.
    if (shift != m_wheelRestShift || (m_wheelRest != 0 && (m_wheelRest < 0) != (delta < 0)))
        m_wheelRest = 0;
    m_wheelRestShift = shift;
    m_wheelRest += delta;
    const int whole = m_wheelRest / kWheelDelta * kWheelDelta;
    m_wheelRest -= whole;
    if (whole == 0)
        return true;
    const CTreeListHit hit = HitTest(x, y);
    return OnWheel(hit.row, hit.column, hit.part, hit.rect, whole, keyFlags, x, y);
}

// Scrolls at most three notches per event, one step at a time. With Shift it scrolls sideways by
// 32 pixels, or by a view width with Ctrl. Vertically, Ctrl moves a view height; otherwise each
// step moves by whole rows: down brings the row just below the view fully in at the bottom, and up
// brings the row just above it in at the top. A step that changes nothing ends the loop.
bool CTreeListCore::OnWheel(CTreeListRow*, int, int, const RECT&, int delta, unsigned keyFlags, int, int)
{
    const int notches = std::max(-3, std::min(3, delta / kWheelDelta));
    if (notches == 0)
        return true;
    const bool shift = (keyFlags & kKeyShift) != 0;
    const bool ctrl = (keyFlags & kKeyCtrl) != 0;
    const int steps = notches < 0 ? -notches : notches;
    for (int n = 0; n < steps; ++n) {
        const int viewW = RectWidth(m_view);
        const int viewH = RectHeight(m_view);
        int left = m_view.left;
        int top = m_view.top;
        if (shift) {
            if (!m_hBar)
                break;
            const int step = ctrl ? viewW : std::min(viewW, 32);
            // Positive notches move toward the start.
            left += notches > 0 ? -step : step;
            left = std::max(0, std::min(left, GetContentWidth() - viewW));
        } else {
            if (!m_vBar)
                break;
            if (ctrl) {
                top += notches > 0 ? -viewH : viewH;
            } else if (notches < 0) {
                CRowLocation loc;
                if (!FindRowAtOffset(nullptr, top + viewH, &loc))
                    break;
                // Example: a view 180 high at 200, where the row covering 380 spans 370 to 388.
                // top becomes 208, showing that row's last pixel at the view's bottom.
                top = loc.top + loc.row->m_height - viewH;
            } else {
                if (top <= 0)
                    break;
                CRowLocation loc;
                if (!FindRowAtOffset(nullptr, top - 1, &loc))
                    break;
                top = loc.top;
            }
            top = std::max(0, std::min(top, MaxTop()));
        }
        if (left == m_view.left && top == m_view.top)
            break;
        ScrollTo(left, top);
        RecalcLayout(true);
    }
    return true;
}

// ---- Columns -----------------------------------------------------------------------------------

int CTreeListCore::GetHeaderTextWidth(const char16_t* text)
{
    // Measures with the base cell measure even when a derived class overrides GetCellTextWidth.
    // Without a header, titles take no width.
    return m_hasHeader ? CTreeListCore::GetCellTextWidth(text) : 0;
}

// Counts UTF-16 units up to the terminator; a null text or a missing measure object gives 0.
int CTreeListCore::GetCellTextWidth(const char16_t* text)
{
    if (m_measure == nullptr || text == nullptr)
        return 0;
    int n = 0;
    while (text[n] != 0)
        ++n;
    return m_measure->MeasureText(text, n).cx;
}

// Widens each column to its widest sample text plus the title margin; columns are never narrowed
// here. Any widening refits the stretch column (outside a layout) and tells the header.
void CTreeListCore::FitColumnsToCellTexts()
{
    bool widened = false;
    for (CListColumn& col : m_columns) {
        for (const CWideText& text : col.fits) {
            const int width = GetCellTextWidth(text.Get()) + kColumnTitleMargin;  // the margin a title gets
            if (col.width < width) {
                col.width = width;
                widened = true;
            }
        }
    }
    if (widened && m_layoutGuard == 0)
        FitStretchColumn(nullptr);
    if (widened)
        OnHeaderChanged();
}

// Rebuilds the columns from their specs. Control characters at the start of a title are layout
// codes: alignment, stretch, owner-draw toggle and tree column; the rest is the title. Data -1
// means the column's position. Each column starts at its title's width plus the margin, then grows
// to fit its sample texts. Without a header the list keeps no columns and 0 is returned.
int CTreeListCore::SetColumns(bool ownerDrawDefault, const std::vector<ColumnSpec>& columns)
{
    m_columns.clear();
    m_stretchColumn = -1;
    m_stretchFitted = false;
    m_stretchBarShare = 0;
    m_treeColumn = 0;
    if (!m_hasHeader)
        return 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const char16_t* p = columns[i].title != nullptr ? columns[i].title : u"";
        bool ownerDraw = ownerDrawDefault;
        int format = kColumnFormatLeft;
        bool stretch = false;
        bool tree = false;
        // Codes are read only up to the first printable character.
        for (; *p != 0 && *p < 0x20; ++p) {
            switch (*p) {
            case kColumnLeft: format = kColumnFormatLeft; break;
            case kColumnCentre: format = kColumnFormatCentre; break;
            case kColumnRight: format = kColumnFormatRight; break;
            case kColumnFormat3: format = 3; break;
            case kColumnStretch: stretch = true; break;
            // Owner-draw flips the default, so a list that draws all its columns itself can mark
            // one column as plain.
            case kColumnOwnerDraw: ownerDraw = !ownerDraw; break;
            case kColumnTree: tree = true; break;
            default: break;
            }
        }
        const int raw = columns[i].data;
        const int data = raw == -1 ? static_cast<int>(i) : raw;
        // With several stretch codes, the last column marked wins; its title's width is the least
        // it may shrink to.
        if (stretch) {
            m_stretchColumn = data;
            m_stretchMinWidth = GetHeaderTextWidth(p);
        }
        if (tree)
            m_treeColumn = data;
        CListColumn col;
        col.itemData = data;
        col.format = format | (ownerDraw ? kColumnFormatOwnerDraw : 0);
        col.width = GetHeaderTextWidth(p) + kColumnTitleMargin;
        col.fits = columns[i].fits;
        // The shown title: trimmed, without fillers, at most 128 characters.
        CWideText title;
        for (const char16_t* q = p; *q != 0; ++q) {
            if (*q != kColumnFiller)
                title.Append(q, 1);
        }
        title.TrimLeft();
        title.TrimRight();
        if (title.GetLength() > 128) {
            CWideText cut;
            cut.Assign(title.Get(), 128);
            title = cut;
        }
        col.title = title;
        m_columns.push_back(std::move(col));
    }
    FitColumnsToCellTexts();
    if (m_layoutGuard == 0)
        FitStretchColumn(nullptr);
    OnHeaderChanged();
    return static_cast<int>(m_columns.size());
}

// Returns the column count and, when asked, the sum of all widths.
int CTreeListCore::GetColumnCount(int* totalWidth) const
{
    if (totalWidth != nullptr) {
        int total = 0;
        for (const auto& c : m_columns)
            total += c.width;
        *totalWidth = total;
    }
    return static_cast<int>(m_columns.size());
}

// The index of the column with this item data, or -1 when there is none.
int CTreeListCore::FindColumn(int itemData) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].itemData == itemData)
            return static_cast<int>(i);
    }
    return -1;
}

int CTreeListCore::GetColumnWidth(int index) const
{
    return index >= 0 && index < static_cast<int>(m_columns.size()) ? m_columns[index].width : 0;
}

// Sets a width; a negative one gives 0. A new width on the stretch column clears its fitted state
// and its share of the vertical bar, so the next fit starts from the width that was set.
void CTreeListCore::SetColumnWidth(int index, int width)
{
    if (index < 0 || index >= static_cast<int>(m_columns.size()) || m_columns[index].width == width)
        return;
    if (m_columns[index].itemData == m_stretchColumn) {
        m_stretchFitted = false;
        m_stretchBarShare = 0;
    }
    m_columns[index].width = std::max(0, width);
    OnHeaderChanged();
}

int CTreeListCore::GetColumnData(int index) const
{
    return index >= 0 && index < static_cast<int>(m_columns.size()) ? m_columns[index].itemData : -1;
}

int CTreeListCore::GetColumnFormat(int index) const
{
    return index >= 0 && index < static_cast<int>(m_columns.size()) ? m_columns[index].format : 0;
}

const CListColumn* CTreeListCore::GetColumn(int index) const
{
    return index >= 0 && index < static_cast<int>(m_columns.size()) ? &m_columns[index] : nullptr;
}

// Column edges start at 0, with one more edge than there are columns, each the sum of the widths
// before it. Without a header, one tree column spans the tree's width after any pending width
// pass. Formats leave out the owner-draw bit.
CColumnLayout CTreeListCore::GetColumnLayout()
{
    CColumnLayout layout;
    layout.hasHeader = m_hasHeader;
    layout.edges.push_back(0);
    if (!m_hasHeader) {
        layout.treeColumn = 0;
        layout.data.push_back(0);
        layout.format.push_back(0);
        EnsureWidths();
        layout.edges.push_back(GetRootDisplayWidth());
        return layout;
    }
    layout.treeColumn = GetTreeColumn();
    int x = 0;
    for (const auto& c : m_columns) {
        layout.data.push_back(c.itemData);
        layout.format.push_back(c.format & ~kColumnFormatOwnerDraw);
        x += c.width;
        layout.edges.push_back(x);
    }
    return layout;
}

// Makes the stretch column fill the rows area. The target is the area's width with the vertical
// bar's width added back, so the target stays put as the bar comes and goes. When the bar is on,
// the column then gives the bar up to its width, never going below its minimum, and remembers that
// share. It grows when there is room, shrinks only when GetShrinkStretchColumn allows, and returns
// true when its width changed.
bool CTreeListCore::FitStretchColumn(const RECT* area)
{
    if (m_layoutGuard != 0)
        return false;
    const int index = FindColumn(m_stretchColumn);
    if (m_stretchColumn == -1 || index < 0)
        return false;
    const RECT r = area != nullptr ? *area : GetRowAreaRect();
    const int areaWidth = RectWidth(r);
    const int bar = m_vBar ? GetScrollBarSize().cx : 0;
    int total = 0;
    GetColumnCount(&total);
    const int others = total - m_columns[index].width;
    int width = m_columns[index].width + m_stretchBarShare;
    const int diff = areaWidth + bar - (others + width);
    // fitted stays set once the column has been fitted, so later passes keep giving the bar its
    // share.
    bool fitted = m_stretchFitted || diff == 0;
    if (diff > 0 || (diff < 0 && GetShrinkStretchColumn())) {
        width = std::max(m_stretchMinWidth, width + diff);
        fitted = true;
    }
    int share = 0;
    if (fitted && bar > 0)
        share = std::clamp(others + width - areaWidth, 0, std::min(bar, std::max(0, width - m_stretchMinWidth)));
    m_stretchFitted = fitted;
    m_stretchBarShare = share;
    if (m_columns[index].width == width - share)
        return false;
    m_columns[index].width = width - share;
    OnHeaderChanged();
    return true;
}

// Every row is measured again after the columns changed, then laid out without scrolling and
// repainted.
void CTreeListCore::OnColumnsResized()
{
    if (m_root == nullptr)
        return;
    MeasureSubtree(m_root);
    RecalcLayout(true);
    InvalidateClient(nullptr);
}

// ---- Selection ---------------------------------------------------------------------------------

void CTreeListCore::UnlinkSelected(CTreeListRow* row)
{
    // Takes a row out of the circular ring: a single member empties it, and removing the head
    // passes the head on. The row's links and kSelected are cleared; a row that is not selected is
    // left alone.
    if (!IsSelected(row))
        return;
    if (row->m_nextSelected == row) {
        m_selHead = nullptr;
    } else {
        row->m_prevSelected->m_nextSelected = row->m_nextSelected;
        row->m_nextSelected->m_prevSelected = row->m_prevSelected;
        if (m_selHead == row)
            m_selHead = row->m_nextSelected;
    }
    row->m_prevSelected = row->m_nextSelected = nullptr;
    row->m_flags &= ~kSelected;
    --m_selCount;
}

// Adds at the tail, just before the head, so walking from the head gives the order of selection.
// Rows that are not displayed are refused.
void CTreeListCore::SelectOne(CTreeListRow* row, bool select)
{
    if (!select) {
        UnlinkSelected(row);
        return;
    }
    if (IsSelected(row) || !row->IsDisplayed())
        return;
    if (m_selHead == nullptr) {
        m_selHead = row;
        row->m_prevSelected = row->m_nextSelected = row;
    } else {
        Row* tail = m_selHead->m_prevSelected;
        tail->m_nextSelected = row;
        row->m_prevSelected = tail;
        row->m_nextSelected = m_selHead;
        m_selHead->m_prevSelected = row;
    }
    row->m_flags |= kSelected;
    ++m_selCount;
}

// Changes one row's selection through the ring and repaints it. Without TLS_MULTISELECT, selecting
// first empties the ring: up to five deselected rows repaint one by one, and with six or more the
// whole client repaints as well. root only has to be non-null.
void CTreeListCore::SelectRow(CTreeListRow* root, CTreeListRow* row, bool select)
{
    if (root == nullptr || row == nullptr)
        return;
    if (select) {
        if (IsSelected(row) || !row->IsDisplayed())
            return;
        if ((m_style & TLS_MULTISELECT) == 0) {
            int n = 0;
            while (m_selHead != nullptr) {
                Row* r = m_selHead;
                UnlinkSelected(r);
                if (n < 5)
                    InvalidateRow(r);
                ++n;
            }
            if (n > 5 && !IsRedrawSuspended() && HasWindow())
                InvalidateClient(nullptr);
        }
        SelectOne(row, true);
    } else {
        if (!IsSelected(row))
            return;
        UnlinkSelected(row);
    }
    InvalidateRow(row);
}

void CTreeListCore::DeselectEverything()
{
    // Each row goes through SelectRow so derived handling sees it; without a root the ring is
    // emptied directly.
    while (m_selHead != nullptr) {
        Row* r = m_selHead;
        if (m_root != nullptr)
            SelectRow(m_root, r, false);
        else
            UnlinkSelected(r);
        if (m_selHead == r)
            UnlinkSelected(r);  // an override that refused leaves the ring as it was
    }
}

// Drops the anchor first. Deselecting keeps only except selected; selecting walks the visible rows
// in order, selecting each one and deselecting except.
void CTreeListCore::SelectAll(bool select, CTreeListRow* except)
{
    m_anchor = nullptr;
    if (m_root == nullptr)
        return;
    BeginBulk();
    if (!select) {
        DeselectEverything();
        if (except != nullptr)
            SelectRow(m_root, except, true);
    } else {
        VisibleWalk walk(m_root, FirstDisplayedChild(m_root));
        for (Row* r = walk.Current(); r != nullptr; r = walk.Next())
            SelectRow(m_root, r, r != except);
    }
    EndBulk();
}

// With every displayed top-level row selected, Ctrl+A clears the selection; otherwise it selects
// every visible row. Selected child rows do not count toward every top-level row being selected. A
// single-selection list only selects the focus row when nothing is selected.
void CTreeListCore::ToggleSelectAll()
{
    if (m_root == nullptr)
        return;
    if ((m_style & TLS_MULTISELECT) == 0) {
        // One row at most can be selected: keep it, or select the focus row.
        Row* focus = GetFocusRow();
        if (m_selCount == 0 && focus != nullptr)
            SelectRow(m_root, focus, true);
    } else if (GetSelectedTopLevelCount() != m_root->m_shownChildCount) {
        SelectAll(true, nullptr);
    } else {
        m_anchor = nullptr;
        DeselectEverything();
    }
    if ((m_variants & (kVariantFocusHeaderRepaint | kVariantCheckColumn)) != 0)
        OnHeaderChanged();
}

// Walks the ring from the head for m_selCount steps.
int CTreeListCore::GetSelectedTopLevelCount() const
{
    int count = 0;
    const Row* r = m_selHead;
    for (int i = 0; i < m_selCount && r != nullptr; ++i, r = r->m_nextSelected) {
        if (r->m_parent == m_root && r->IsDisplayed())
            ++count;
    }
    return count;
}

// Appends to rows, which is not emptied first, in order of selection, stopping once rows holds
// maximum entries; a negative maximum takes all. Returns the vector's new length.
int CTreeListCore::GetSelectedRows(CPtrVector* rows, int maximum) const
{
    if (rows == nullptr)
        return 0;
    Row* r = m_selHead;
    for (int i = 0; i < m_selCount && r != nullptr; ++i, r = r->m_nextSelected) {
        if (maximum >= 0 && rows->GetCount() >= maximum)
            break;
        rows->Add(r);
    }
    return rows->GetCount();
}

// ---- Focus -------------------------------------------------------------------------------------

CTreeListRow* CTreeListCore::SetFocusRow(CTreeListRow* row)
{
    // Moves the focus and repaints both rows. A new focus row is added to the selection, but
    // nothing is deselected and OnFocusChanged is not called. Returns the previous focus.
    Row* old = m_focus;
    if (row == old)
        return old;
    InvalidateRow(old);
    m_focus = row;
    InvalidateRow(row);
    if (row != nullptr && !IsSelected(row))
        SelectRow(m_root, row, true);
    return old;
}

// Returns the focus after repairing it. A row under collapsed ancestors gets them expanded, which
// may load children; a row no longer displayed hands the focus to the next visible row, or else
// the previous one, if CanChangeFocus agrees. Reading the focus can therefore change the tree and
// the focus.
CTreeListRow* CTreeListCore::GetFocusRow()
{
    Row* f = m_focus;
    if (f == nullptr || m_root == nullptr)
        return f;
    const int visible = IsRowVisible(f);
    if (visible == 1)
        return f;
    if (visible == -1) {
        for (Row* p = f->m_parent; p != nullptr && p != m_root; p = p->m_parent) {
            if (!p->IsExpanded())
                ExpandRow(p);
        }
        return m_focus;
    }
    // The row is gone from view: the focus moves on, leaving the user's selection alone.
    Row* target = GetNextVisibleRow(f);
    if (target == nullptr)
        target = GetPrevVisibleRow(f);
    // No visible row is left, so the focus is cleared.
    if (target == nullptr) {
        if (IsSelected(f))
            SelectRow(m_root, f, false);
        m_focus = nullptr;
        return nullptr;
    }
    if (CanChangeFocus(0, 0, f, target) > 0) {
        InvalidateRow(target);
        m_focus = target;
        OnFocusChanged(0, f, target);
    } else {
        m_focus = nullptr;
    }
    return m_focus;
}

// Greater than 0 allows the move and 0 refuses it; OnRowMouse also treats below 0 as ignoring the
// click. The default allows any row except null.
int CTreeListCore::CanChangeFocus(unsigned, unsigned, CTreeListRow*, CTreeListRow* newRow)
{
    return newRow != nullptr ? 1 : 0;
}

// Default reaction: repaints the header for that variant, and lays out with scrolling so the new
// focus comes into view.
void CTreeListCore::OnFocusChanged(unsigned, CTreeListRow*, CTreeListRow*)
{
    if ((m_variants & kVariantFocusHeaderRepaint) != 0)
        OnHeaderChanged();
    RecalcLayout(false);
}

void CTreeListCore::NotifyFocusChanged(unsigned message, CTreeListRow* oldRow, CTreeListRow* newRow)
{
    OnFocusChanged(message, oldRow, newRow);
}

// Returns -1 when there is nothing to do, 0 when CanChangeFocus refuses and 1 when the focus
// moved. The selection changes first, then the layout scrolls, then OnFocusChanged is told.
int CTreeListCore::MoveFocus(unsigned message, unsigned keyFlags, CTreeListRow* newRow, bool noScroll)
{
    if (m_root == nullptr || newRow == m_focus)
        return -1;
    if (CanChangeFocus(message, keyFlags, m_focus, newRow) <= 0)
        return 0;
    Row* old = m_focus;
    ExtendSelection(old, message, keyFlags, newRow);
    RecalcLayout(noScroll);
    OnFocusChanged(message, old, newRow);
    return 1;
}

// Shift in a multi-selection list extends from the anchor, which is set to the old focus on the
// first Shift move and kept afterwards; any other move clears the anchor and the selection. The
// new row is then selected and focused.
void CTreeListCore::ExtendSelection(CTreeListRow* oldFocus, unsigned, unsigned keyFlags, CTreeListRow* newRow)
{
    if (oldFocus != nullptr && m_root != nullptr && (keyFlags & kKeyShift) != 0 &&
        (m_style & TLS_MULTISELECT) != 0) {
        if (m_anchor == nullptr)
            m_anchor = oldFocus;
        ExtendInOrder(m_anchor, oldFocus, newRow);
    } else {
        m_anchor = nullptr;
        DeselectEverything();
    }
    if (newRow != nullptr && m_root != nullptr)
        SelectRow(m_root, newRow, true);
    SetFocusRow(newRow);
    if ((m_variants & kVariantFocusHeaderRepaint) != 0)
        OnHeaderChanged();
}

// Selects the rows between anchor and newRow, and deselects the rest of the span reached by the
// old focus, so shrinking a range undoes its excess. With an order array, positions come from it;
// otherwise the tree's visible order is walked from the earliest of the three rows to the latest.
// Example in the array: anchor 2, old focus 6, new 4: rows 2 to 4 are selected, 5 and 6
// deselected.
void CTreeListCore::ExtendInOrder(CTreeListRow* anchor, CTreeListRow* oldFocus, CTreeListRow* newRow)
{
    if (newRow == nullptr)
        return;
    if (m_order != nullptr) {
        // The owner's array decides the order; rows not displayed are passed over.
        const int a = m_order->Find(anchor);
        const int o = m_order->Find(oldFocus);
        const int n = m_order->Find(newRow);
        // Without the anchor or the new row in the array nothing changes; an old focus outside it
        // counts as the anchor.
        if (a < 0 || n < 0)
            return;
        const int lo = std::min({a, n, o < 0 ? a : o});
        const int hi = std::max({a, n, o < 0 ? a : o});
        const int segLo = std::min(a, n);
        const int segHi = std::max(a, n);
        for (int i = lo; i <= hi; ++i) {
            Row* r = m_order->GetAt<Row>(i);
            if (r == nullptr || !r->IsDisplayed())
                continue;
            SelectRow(m_root, r, (i >= segLo && i <= segHi) || r == anchor);
        }
        return;
    }
    // The tree's order over visible rows. An anchor out of view starts again from the old focus.
    if (IsRowVisible(anchor) != 1)
        anchor = m_anchor = (IsRowVisible(oldFocus) == 1 ? oldFocus : newRow);
    // An old focus out of view is replaced by the anchor, so the span runs just from anchor to new
    // row.
    if (IsRowVisible(oldFocus) != 1)
        oldFocus = anchor;
    Row* first = anchor;
    Row* last = anchor;
    for (Row* r : {oldFocus, newRow}) {
        if (CompareRowOrder(r, first) < 0)
            first = r;
        if (CompareRowOrder(r, last) > 0)
            last = r;
    }
    VisibleWalk walk(m_root, first);
    bool inside = false;
    for (Row* r = walk.Current(); r != nullptr; r = walk.Next()) {
        // The first of anchor and new row met opens the selected range and the second closes it;
        // when they are the same row, it opens and closes at once.
        const bool edge = r == anchor || r == newRow;
        if (edge && !inside) {
            inside = true;
            SelectRow(m_root, r, true);
            if (anchor == newRow)
                inside = false;
        } else if (edge) {
            SelectRow(m_root, r, true);
            inside = false;
        } else {
            SelectRow(m_root, r, inside);
        }
        if (r == last)
            break;
    }
}

// ---- Mouse -------------------------------------------------------------------------------------

bool CTreeListCore::OnMouseMessage(unsigned message, unsigned keyFlags, int x, int y)
{
    // Hit-tests the point and passes the result to OnRowMouse.
    const CTreeListHit hit = HitTest(x, y);
    return OnRowMouse(message, hit.row, hit.column, hit.part, hit.rect, keyFlags, x, y);
}

// Hook that runs before any row handling, even when no row was hit.
void CTreeListCore::PreRowMouse(CTreeListRow*, int, int, const RECT&, unsigned, int, int) {}

// A click in the check column toggles the row, with the header repainted so a check-all icon
// follows; so does a left press with Ctrl.
bool CTreeListCore::IsToggleClick(unsigned message, CTreeListRow*, int column, int, const RECT&, unsigned keyFlags,
                                  int, int)
{
    if ((m_variants & kVariantCheckColumn) != 0 && column == kCheckColumnData) {
        OnHeaderChanged();
        return true;
    }
    return message == kMsgLButtonDown && (keyFlags & kKeyCtrl) != 0;
}

// Handles button messages on a row: takes keyboard focus, then acts on the part hit. The base
// version returns false on every path, leaving the click to the window's own handling.
bool CTreeListCore::OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect,
                               unsigned keyFlags, int x, int y)
{
    if (!IsMouseButtonMessage(message))
        return false;
    if (!HasKeyboardFocus())
        TakeKeyboardFocus();
    PreRowMouse(row, column, part, rect, message, x, y);
    if (row == nullptr || m_root == nullptr)
        return false;
    switch (part) {
    case static_cast<int>(kPartCheck):
        // A check box toggles on a left press, through SetRowState so its descendants follow.
        if (message == kMsgLButtonDown)
            SetRowState(row, row->m_flags ^ kChecked, kChecked);
        return false;
    case static_cast<int>(kPartButton):
        if ((message == kMsgLButtonDown && (m_style & TLS_BUTTONS) != 0) || message == kMsgLButtonDblClk) {
            // If the focus is inside a subtree about to collapse, it moves to the row first; when
            // that move is refused, the row stays expanded.
            const bool focusInside = m_focus != nullptr && m_focus != row && InSubtree(row, m_focus);
            if (focusInside && row->IsExpanded() && MoveFocus(message, keyFlags, row, false) <= 0)
                return false;
            ToggleExpand(row);
        }
        return false;
    case kHitIndent:
    case kHitRightOfLabel:
        // Clicks left of the parts or right of the label count only with the full-row styles.
        if ((m_style & (TLS_FULLROWSELECT | TLS_ROWCLICKS)) == 0)
            return false;
        break;
    case kHitLabel:
    case 4:
    case kHitNowhere:
    case kColumnBeyond:
        break;
    default:
        return false;
    }
    // Only a left press, a right press and a left double click go on to focus and selection.
    if (message != kMsgLButtonDown && message != kMsgRButtonDown && message != kMsgLButtonDblClk)
        return false;
    const bool toggle = IsToggleClick(message, row, column, part, rect, keyFlags, x, y);
    // A click on another row asks CanChangeFocus: below 0 ignores the click, and 0 refuses the
    // focus but still lets a double click toggle expansion.
    if (row != m_focus) {
        const int can = CanChangeFocus(message, keyFlags, m_focus, row);
        if (can < 0)
            return false;
        if (can == 0) {
            if (message == kMsgLButtonDblClk)
                ToggleExpand(row);
            return false;
        }
        Row* old = m_focus;
        InvalidateRow(old);
        // TLS_SINGLEEXPAND collapses the old focus when neither row lies in the other's subtree,
        // and expands the new one.
        if ((m_style & TLS_SINGLEEXPAND) != 0 && old != nullptr && !InSubtree(old, row) && !InSubtree(row, old))
            CollapseRow(old);
        m_focus = row;
        InvalidateRow(row);
        if ((m_style & TLS_SINGLEEXPAND) != 0)
            ExpandRow(row);
        // A right press on a selected row keeps the selection, so a context menu acts on all of
        // it.
        if (!(message == kMsgRButtonDown && IsSelected(row))) {
            if (toggle)
                SelectRow(m_root, row, !IsSelected(row));
            else
                ExtendSelection(old, message, keyFlags, row);
        }
        OnFocusChanged(message, old, row);
        return false;
    }
    // Clicks on the focus row: Ctrl or the check column toggles it, a plain left press leaves it
    // the only row selected, a press on it while unselected selects it, and a double click toggles
    // expansion.
    if (toggle) {
        SelectRow(m_root, row, !IsSelected(row));
    } else if (message == kMsgLButtonDown && (keyFlags & kKeyShift) == 0) {
        SelectAll(false, row);
        OnFocusChanged(message, row, row);
    } else if ((message == kMsgLButtonDown || message == kMsgRButtonDown) && !IsSelected(row)) {
        SelectRow(m_root, row, true);
        OnFocusChanged(message, row, row);
    } else if (message == kMsgLButtonDblClk) {
        ToggleExpand(row);
    }
    return false;
}

// ---- Keyboard ----------------------------------------------------------------------------------

bool CTreeListCore::OnKeyDown(unsigned message, int vk, unsigned keyFlags)
{
    // Key presses go straight to PreTranslateKeyDown.
    return PreTranslateKeyDown(message, vk, keyFlags);
}

// The keys the list takes for itself: Space only without modifiers, and A only with Ctrl when the
// Ctrl+A variant is on.
bool CTreeListCore::HandlesKey(int vk, unsigned keyFlags) const
{
    // Alt with a key belongs to the window's own shortcuts.
    if ((keyFlags & kKeyAlt) != 0)
        return false;
    switch (vk) {
    case kVkSpace: return keyFlags == 0;
    case kVkPageUp:
    case kVkPageDown:
    case kVkHome:
    case kVkEnd:
    case kVkLeft:
    case kVkRight: return true;
    case kVkUp:
    case kVkDown: return true;
    case kVkA: return (m_variants & kVariantCtrlA) != 0 && (keyFlags & kKeyCtrl) != 0;
    default: return false;
    }
}

// The row one view height below or above the middle of the focus row. Example: focus at 300,
// height 18, view 180: Page Down looks at 489. Without a focus, or beyond the content, Page Down
// goes to the last visible row and Page Up to the first.
CTreeListRow* CTreeListCore::PageTarget(bool down)
{
    Row* focus = GetFocusRow();
    if (focus != nullptr && IsRowVisible(focus) == 1) {
        const int centre = ContentTopOf(focus, nullptr) + focus->m_height / 2;
        const int y = down ? centre + RectHeight(m_view) : centre - RectHeight(m_view);
        CRowLocation loc;
        if (FindRowAtOffset(nullptr, y, &loc))
            return loc.row;
    }
    return down ? GetPrevVisibleRow(nullptr) : GetNextVisibleRow(nullptr);
}

// Turns a key press into a focus move and returns true when the focus moved. Space toggles the
// focus row's selection but returns false. Left collapses an expanded focus, else goes to the
// parent, else to the previous row; Right expands and goes on to the next row. Moves to a parent
// or child drop the key flags, so Shift does not extend the selection there.
bool CTreeListCore::PreTranslateKeyDown(unsigned message, int vk, unsigned keyFlags)
{
    if (message != kMsgKeyDown && message != kMsgSysKeyDown)
        return false;
    if (vk == kVkA && (m_variants & kVariantCtrlA) != 0 && (keyFlags & kKeyCtrl) != 0) {
        ToggleSelectAll();
        return true;
    }
    Row* focus = m_root != nullptr ? GetFocusRow() : nullptr;
    Row* target = nullptr;
    unsigned flags = keyFlags;
    switch (vk) {
    case kVkSpace:
        if (keyFlags == 0 && m_root != nullptr && focus != nullptr)
            SelectRow(m_root, focus, !IsSelected(focus));
        return false;
    case kVkPageUp:
    case kVkPageDown:
        if (m_root == nullptr)
            return false;
        target = PageTarget(vk == kVkPageDown);
        break;
    case kVkHome: target = GetNextVisibleRow(nullptr); break;
    case kVkEnd: target = GetPrevVisibleRow(nullptr); break;
    case kVkLeft:
        if (keyFlags == 0 && focus != nullptr && focus->m_shownChildCount > 0 && focus->IsExpanded()) {
            CollapseRow(focus);
            RecalcLayout(false);
            return true;
        }
        if (focus != nullptr && focus->m_parent != nullptr && focus->m_parent != m_root) {
            target = focus->m_parent;
            flags = 0;
            break;
        }
        target = GetPrevVisibleRow(focus);
        if (target == nullptr)
            return false;
        break;
    case kVkUp:
        if ((keyFlags & kKeyAlt) != 0)
            return false;
        target = GetPrevVisibleRow(focus);
        if (target == nullptr)
            return false;
        break;
    case kVkRight:
        if (keyFlags == 0 && focus != nullptr && HasExpandableChildren(focus)) {
            // An already expanded row is repainted instead.
            if (!ExpandRow(focus))
                InvalidateRow(focus);
            target = GetNextVisibleRow(focus);
            flags = 0;
            if (target == nullptr)
                return false;
            break;
        }
        target = GetNextVisibleRow(focus);
        if (target == nullptr)
            return false;
        break;
    case kVkDown:
        if ((keyFlags & kKeyAlt) != 0)
            return false;
        target = GetNextVisibleRow(focus);
        if (target == nullptr)
            return false;
        break;
    default: return false;
    }
    if (target == nullptr)
        return false;
    return MoveFocus(message, flags, target, false) > 0;
}

// ---- Commands ----------------------------------------------------------------------------------

int CTreeListCore::CommandOnCheckedRows(unsigned command, CCmdUI* cmdUI, CPtrVector* rows)
{
    // Runs a command over the selection, or with cmdUI only decides whether it is enabled; in that
    // case only the first selected row is collected, which is enough to decide. When rows is
    // given, the collected list goes back to the caller. Returns how many rows were collected
    // before filtering; an empty tree disables and returns 0.
    if (m_root == nullptr || m_root->m_shownChildCount == 0) {
        if (cmdUI != nullptr)
            cmdUI->Enable(false);
        return 0;
    }
    CPtrVector local(16);
    CPtrVector* list = rows != nullptr ? rows : &local;
    GetSelectedRows(list, cmdUI != nullptr ? 1 : -1);
    const int count = list->GetCount();
    const bool remain = FilterRowsForCommand(command, cmdUI, list);
    if (remain) {
        if (cmdUI != nullptr)
            cmdUI->Enable(true);
        else
            ApplyCommandToRows(command, list);
    } else if (cmdUI != nullptr) {
        cmdUI->Enable(false);
    }
    return count;
}

// In update mode, rows that CanApplyCommand refuses are removed from the list and from the
// selection; when applying, every row passes. Returns true when any row remains.
bool CTreeListCore::FilterRowsForCommand(unsigned command, CCmdUI* cmdUI, CPtrVector* rows)
{
    if (cmdUI != nullptr) {
        for (int i = rows->GetCount() - 1; i >= 0; --i) {
            Row* r = rows->GetAt<Row>(i);
            if (!CanApplyCommand(command, cmdUI, r)) {
                rows->RemoveAt(i, 1);
                SelectRow(m_root, r, false);
            }
        }
    }
    return rows->GetCount() > 0;
}

// Default hooks: every row takes every command, and applying does nothing.
bool CTreeListCore::CanApplyCommand(unsigned, CCmdUI*, CTreeListRow*) { return true; }

void CTreeListCore::ApplyCommand(unsigned, CTreeListRow*) {}

// Calls ApplyCommand for each row in list order.
void CTreeListCore::ApplyCommandToRows(unsigned command, CPtrVector* rows)
{
    for (int i = 0; i < rows->GetCount(); ++i)
        ApplyCommand(command, rows->GetAt<Row>(i));
}

void CTreeListCore::OnRowStateChanged(CTreeListRow*, uint32_t, uint32_t) {}

// 0 means the children are loaded; a negative result leaves the row marked as not loaded.
int CTreeListCore::OnExpandRow(CTreeListRow*, uint32_t) { return 0; }
