// Painting of the tree-list: one buffered pass over the rows of the update rectangle, each row
// with its selection fill, tree parts, check box, icons, cell texts, focus rectangle and grid.
#include <algorithm>
#include <vector>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "controls/treelist.h"

namespace {

using Row = CTreeListRow;

// A line as the lists draw them: from a to b, b itself left out (horizontal or vertical only).
void Line(QPainter& dc, const QColor& c, int x0, int y0, int x1, int y1)
{
    // Only axis-aligned lines draw: a diagonal pair of points, or a = b, paints nothing, and a is
    // always included while b is not, in either direction.
    if (y0 == y1) {
        if (x1 > x0)
            dc.fillRect(QRect(x0, y0, x1 - x0, 1), c);
        else if (x1 < x0)
            dc.fillRect(QRect(x1 + 1, y0, x0 - x1, 1), c);
    } else if (x0 == x1) {
        // Reached only when x0 == x1 and y0 != y1. For an upward line from y0 = 10 to y1 = 4, the
        // rectangle covers rows 5 to 10.
        if (y1 > y0)
            dc.fillRect(QRect(x0, y0, 1, y1 - y0), c);
        else
            dc.fillRect(QRect(x0, y1 + 1, 1, y0 - y1), c);
    }
}

// A diagonal from a towards b, b left out.
void Diagonal(QPainter& dc, const QColor& c, int x0, int y0, int x1, int y1)
{
    // One pixel per step, moving one unit along each axis that differs. For example, (0,0) towards
    // (3,3) gives n = 3 and fills (0,0), (1,1) and (2,2).
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int sx = x1 > x0 ? 1 : (x1 < x0 ? -1 : 0);
    const int sy = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
    for (int i = 0; i < n; ++i)
        dc.fillRect(QRect(x0 + i * sx, y0 + i * sy, 1, 1), c);
}

// A rectangle's outline, inside the rectangle.
void Frame(QPainter& dc, const QColor& c, const RECT& r)
{
    // RECT right and bottom are exclusive, so the last column and row are right - 1 and bottom -
    // 1. A 3x3 frame at (0,0) outlines x 0 to 2 and y 0 to 2, leaving (1,1) untouched.
    if (RectWidth(r) <= 0 || RectHeight(r) <= 0)
        return;
    dc.fillRect(QRect(r.left, r.top, RectWidth(r), 1), c);
    dc.fillRect(QRect(r.left, r.bottom - 1, RectWidth(r), 1), c);
    dc.fillRect(QRect(r.left, r.top, 1, RectHeight(r)), c);
    dc.fillRect(QRect(r.right - 1, r.top, 1, RectHeight(r)), c);
}

// Dotted focus rectangle.
void FocusFrame(QPainter& dc, const RECT& r)
{
    if (RectWidth(r) <= 0 || RectHeight(r) <= 0)
        return;
    const QColor c(Qt::black);
    // Every second pixel from the left or top edge. With a width of 5, the top and bottom rows get
    // x = left, left+2 and left+4. The right edge is always hit when the width is odd.
    for (int x = r.left; x < r.right; x += 2) {
        dc.fillRect(QRect(x, r.top, 1, 1), c);
        dc.fillRect(QRect(x, r.bottom - 1, 1, 1), c);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        dc.fillRect(QRect(r.left, y, 1, 1), c);
        dc.fillRect(QRect(r.right - 1, y, 1, 1), c);
    }
}

RECT Intersect(const RECT& a, const RECT& b)
{
    // Disjoint or touching rectangles give the all-zero rectangle rather than an inverted one, so
    // callers only need IsEmpty.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

// Treats zero-width, zero-height and inverted rectangles alike as empty.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Each side of d moves that edge inward; RECT{1,1,1,1} shrinks a rectangle by one pixel all round.
RECT Deflate(const RECT& r, const RECT& d) { return RECT{r.left + d.left, r.top + d.top, r.right - d.right, r.bottom - d.bottom}; }

// Even widths and heights grow by one at the right or bottom.
RECT MakeOdd(RECT r)
{
    // An odd size has a middle pixel, so the minus and plus strokes in DrawTreeParts sit centred.
    // A width of 8 becomes 9, with its middle at left + 4.
    if (RectWidth(r) % 2 == 0)
        ++r.right;
    if (RectHeight(r) % 2 == 0)
        ++r.bottom;
    return r;
}

// Answers whether any displayed sibling follows the row. The scan runs from the parent's last
// child backwards, and hidden siblings are passed over. A row without a parent, or one not found
// among its parent's children, counts as last.
bool IsLastDisplayedChild(const Row* row)
{
    const Row* p = row->m_parent;
    if (p == nullptr)
        return true;
    for (int i = p->GetChildCount() - 1; i >= 0; --i) {
        const Row* c = p->GetChild(i);
        if (c == row)
            return true;
        if (c->IsDisplayed())
            return false;
    }
    return true;
}

// Kept for the life of the process and never destroyed: a pixmap must not outlive the
// application object, and these are static.
QPixmap& CheckedMark()
{
    static QPixmap* pixmap = new QPixmap;
    return *pixmap;
}

QPixmap& UncheckedMark()
{
    static QPixmap* pixmap = new QPixmap;
    return *pixmap;
}

QPixmap& MixedMark()
{
    static QPixmap* pixmap = new QPixmap;
    return *pixmap;
}

}  // namespace

// The three pixmaps are process-wide statics, so setting them changes the marks for every
// tree-list. While a pixmap stays null, DrawCheckMark draws its own box instead.
void CTreeListWnd::SetCheckMarkIcons(const QPixmap& checked, const QPixmap& unchecked, const QPixmap& mixed)
{
    CheckedMark() = checked;
    UncheckedMark() = unchecked;
    MixedMark() = mixed;
}

// Positive states map to checked, zero to unchecked, and negative to mixed.
const QPixmap& CTreeListWnd::CheckStateIcon(int state)
{
    if (state > 0)
        return CheckedMark();
    return state == 0 ? UncheckedMark() : MixedMark();
}

// Without keyboard focus, the selection uses BlendColor of the window colour and the highlight,
// with 3 and 5 as its weights.
COLORREF CTreeListWnd::GetSelectionColour() const
{
    const COLORREF highlight = ListSysColor(*this, kColorHighlight);
    if (hasFocus())
        return highlight;
    return BlendColor(ListSysColor(*this, kColorWindow), highlight, 3, 5);
}

// The border is painted in widget coordinates before the translation. Everything after that point
// is drawn in client coordinates through an off-screen buffer.
void CTreeListWnd::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    const QRect all = rect();
    // The border around the client area.
    painter.fillRect(QRect(0, 0, all.width(), kBorder), QColor(100, 100, 100));
    painter.fillRect(QRect(0, all.height() - kBorder, all.width(), kBorder), QColor(100, 100, 100));
    painter.fillRect(QRect(0, 0, kBorder, all.height()), QColor(100, 100, 100));
    painter.fillRect(QRect(all.width() - kBorder, 0, kBorder, all.height()), QColor(100, 100, 100));
    const RECT client = GetClientRect();
    // When both scroll bars are shown, the corner square between them lies outside the client
    // area. It is filled here because the row painting never reaches it.
    if (IsVScrollShown() && IsHScrollShown()) {
        const SIZE interior = GetInteriorSize();
        painter.fillRect(QRect(kBorder + client.right, kBorder + client.bottom, interior.cx - client.right,
                               interior.cy - client.bottom),
                         ListQColor(ListSysColor(*this, kColorBtnFace)));
    }
    // The event rectangle is moved into client coordinates, matching the translation below, then
    // cut to the client area. An update touching only the border stops here.
    RECT update = ListRect(e->rect().translated(-kBorder, -kBorder));
    update = Intersect(update, client);
    if (IsEmpty(update))
        return;
    painter.translate(kBorder, kBorder);
    painter.setClipRect(ListQRect(client));
    // All row drawing goes to the buffer's painter. Flush, at the end, puts the result on screen,
    // so nothing reaches the widget if Flush is skipped.
    CBufferedDC buffer(&painter, &update, this);
    QPainter& dc = buffer.Dc();
    dc.setFont(font());
    dc.setPen(ListQColor(ListSysColor(*this, kColorWindowText)));
    PaintRows(dc, update);
    buffer.Flush();
}

// Paints the visible rows top to bottom without recursion. A stack of levels reproduces the
// depth-first order, starting from the row that FindRowAtOffset locates at the scroll offset.
void CTreeListWnd::PaintRows(QPainter& dc, const RECT& update)
{
    const QColor window = ListQColor(ListSysColor(*this, kColorWindow));
    Row* root = GetRootRow();
    const int scrollY = GetScrollY();
    CRowLocation loc;
    // An empty tree, a scroll offset outside the tree's total height, or a failed lookup leaves
    // the update area plain window colour.
    if (root == nullptr || scrollY < 0 || scrollY >= root->m_subtreeHeight || !FindRowAtOffset(nullptr, scrollY, &loc)) {
        dc.fillRect(ListQRect(update), window);
        return;
    }
    const RECT area = GetRowAreaRect();
    dc.fillRect(ListQRect(area), window);
    // Whatever lies below the rows of the area (a header gap) keeps the window colour too.
    dc.fillRect(ListQRect(update), window);
    CColumnLayout columns = GetColumnLayout();

    // The walk keeps, for each level, the parent and the index of the current child.
    struct Level {
        // The level's current child is parent->GetChild(index). index reaching the child count
        // means the level is finished.
        Row* parent;
        int index;
        // Marks that no displayed sibling has been drawn before the current child at this level;
        // it becomes kRowPosFirst.
        bool first;
    };
    // Each ancestor level resumes at the displayed sibling after the ancestor, which lies above
    // the view with its subtree.
    auto nextDisplayed = [](Row* parent, int index) {
        while (index < parent->GetChildCount() && !parent->GetChild(index)->IsDisplayed())
            ++index;
        return index;
    };
    std::vector<Level> path;
    // Walks up from the start row's parent to just below the root. Each ancestor adds a level for
    // its own parent, pointing at the next displayed sibling after it. Those levels never start as
    // first, since the ancestor preceded them.
    for (Row* r = loc.parent; r != root && r != nullptr && r->m_parent != nullptr; r = r->m_parent)
        path.push_back(Level{r->m_parent, nextDisplayed(r->m_parent, r->m_parent->IndexOfChild(r) + 1), false});
    // The walk collected the innermost level first. Reversing puts the outermost level at the
    // bottom of the stack, so the start row's level, pushed next, is on top.
    std::reverse(path.begin(), path.end());
    bool first = true;
    // The start row is first at its level only if no displayed sibling comes before it.
    for (int i = loc.index - 1; i >= 0; --i) {
        if (loc.parent->GetChild(i)->IsDisplayed()) {
            first = false;
            break;
        }
    }
    path.push_back(Level{loc.parent, loc.index, first});
    int depth = loc.depth;
    // A start row may begin above the area. For example, with loc.top = 40, scrollY = 50 and
    // area.top = 20, top is 10, and the clip cuts off the row's upper part.
    int top = area.top + loc.top - scrollY;
    // The walk ends once a row would start at or below the area's bottom, or once every level has
    // been used up.
    while (!path.empty() && top < area.bottom) {
        Level& level = path.back();
        Row* row = level.parent->GetChild(level.index);
        const int next = nextDisplayed(level.parent, level.index + 1);
        // The row is last when no displayed sibling follows it, however many hidden ones remain.
        const bool last = next >= level.parent->GetChildCount();
        uint32_t flags = 0;
        if (level.first)
            flags |= kRowPosFirst;
        if (last)
            flags |= kRowPosLast;
        DrawRow(dc, row, depth, top, flags, columns);
        top += row->m_height;
        level.index = next;
        level.first = false;
        // An expanded row with visible height descends: its children form a new level whose first
        // displayed child is marked first. Depth grows by one to match.
        if (row->IsExpanded() && row->m_subtreeHeight > 0) {
            path.push_back(Level{row, nextDisplayed(row, 0), true});
            ++depth;
            continue;
        }
        // Finished levels are dropped and depth falls with each one. This continues until a level
        // with a remaining child is on top, or the stack is empty.
        while (!path.empty() && path.back().index >= path.back().parent->GetChildCount()) {
            path.pop_back();
            --depth;
        }
    }
}

void CTreeListWnd::DrawRow(QPainter& dc, CTreeListRow* row, int depth, int top, uint32_t posFlags,
                           CColumnLayout& columns)
{
    const RECT area = GetRowAreaRect();
    // The row spans the full view width from the area's left edge, independent of the horizontal
    // scroll. Cells, by contrast, move with scrollX.
    const RECT rowRect{area.left, top, area.left + RectWidth(GetView()), top + row->m_height};
    // The layout carries the current row and cell rectangles, so the part and text drawers receive
    // them through columns.
    columns.rowRect = rowRect;
    const bool selected = (row->m_flags & CTreeListRow::kRowSelected) != 0;
    const bool fullRow = (m_style & TLS_FULLROWSELECT) != 0;
    const QColor selection = ListQColor(GetSelectionColour());
    const QColor grid = ListQColor(m_gridColour);
    if (fullRow && selected)
        dc.fillRect(ListQRect(rowRect), selection);
    const int scrollX = GetScrollX();
    const bool focusRow = row == PeekFocusRow();
    // Each cell is drawn whole, fitted to its own edges; the row's edges cut it like any drawing.
    dc.save();
    dc.setClipRect(ListQRect(rowRect), Qt::IntersectClip);
    // Column i spans edges[i] to edges[i+1], so edges holds Count() + 1 entries.
    for (int i = 0; i < columns.Count(); ++i) {
        const RECT cell{area.left + columns.edges[i] - scrollX, rowRect.top, area.left + columns.edges[i + 1] - scrollX,
                        rowRect.bottom};
        columns.cellRect = cell;
        const RECT clip = Intersect(cell, rowRect);
        if (!IsEmpty(clip)) {
            if (columns.data[i] == columns.treeColumn) {
                const CRowIndent indent = CalcIndent(row, depth);
                dc.save();
                if (columns.hasHeader)
                    dc.setClipRect(ListQRect(clip), Qt::IntersectClip);
                int x1 = cell.left + indent.width;
                // Indent parts are laid from the label start leftwards, in bit order from 0x80
                // down. For example, with indent.width 40 and two 16-pixel parts, the first slot
                // is 24 to 40 and the next is 8 to 24.
                for (uint32_t bit = 0x80; bit != 0; bit >>= 1) {
                    if ((indent.parts & bit) == 0)
                        continue;
                    const SIZE size = GetPartSize(bit);
                    const RECT slot{x1 - size.cx, rowRect.top, x1, rowRect.bottom};
                    // The part box is centred vertically. A 20-pixel row with a 16-pixel part
                    // gives boxTop = top + 2.
                    const int boxTop = rowRect.top + (RectHeight(rowRect) - size.cy) / 2;
                    const RECT box{slot.left, boxTop, slot.right, boxTop + size.cy};
                    if (bit == kPartButton)
                        DrawTreeParts(dc, row, depth, slot, box, posFlags, columns);
                    else
                        DrawPart(dc, row, bit, slot, box, posFlags, columns);
                    x1 = slot.left;
                }
                dc.restore();
                // The label runs from the end of the indent to cell.left + m_width. Without
                // full-row selection, only the visible part of the label is highlighted.
                RECT label{cell.left + indent.width, rowRect.top, cell.left + row->m_width, rowRect.bottom};
                if (!fullRow && selected && !IsEmpty(Intersect(label, clip)))
                    dc.fillRect(ListQRect(Intersect(label, clip)), selection);
                DrawCellText(dc, row, label, cell, posFlags, columns.data[i], columns.format[i]);
                if (focusRow && !fullRow) {
                    // DrawCellText takes the label by reference and rewrites it when measuring. A
                    // fresh rectangle therefore guarantees the focus frame matches the label's
                    // geometry.
                    const RECT labelNow{cell.left + indent.width, rowRect.top, cell.left + row->m_width, rowRect.bottom};
                    FocusFrame(dc, Deflate(labelNow, RECT{1, 1, 1, 1}));
                }
            } else {
                if (!fullRow && selected)
                    dc.fillRect(ListQRect(clip), selection);
                RECT text = cell;
                DrawCellText(dc, row, text, cell, posFlags, columns.data[i], columns.format[i]);
            }
        }
        // The vertical grid line takes the cell's last column. It is drawn even for a cell that is
        // clipped away, and the row clip still bounds it.
        if ((m_style & TLS_GRIDLINES) != 0)
            Line(dc, grid, cell.right - 1, cell.top, cell.right - 1, cell.bottom);
    }
    dc.restore();
    // Drawn after the restore, so the full-row focus frame and the bottom grid line are limited
    // only by the outer clip.
    if (fullRow && focusRow)
        FocusFrame(dc, Deflate(rowRect, RECT{1, 1, 1, 1}));
    if ((m_style & TLS_GRIDLINES) != 0)
        Line(dc, grid, rowRect.left, rowRect.bottom - 1, rowRect.right, rowRect.bottom - 1);
}

void CTreeListWnd::DrawTreeParts(QPainter& dc, CTreeListRow* row, int depth, const RECT& slot, const RECT& box,
                                 uint32_t posFlags, CColumnLayout&)
{
    const int cx = (box.left + box.right) / 2;
    const int cy = (box.top + box.bottom) / 2;
    const bool lines = (m_style & TLS_LINES) != 0 && (m_style & TLS_FLAT) == 0;
    const QColor lineColour = ListQColor(0x00C0C0C0);
    const bool last = (posFlags & kRowPosLast) != 0;
    // Only the first displayed child of the root omits the line from above, since no row above it
    // connects there.
    const bool firstTop = (posFlags & kRowPosFirst) != 0 && row->m_parent == GetRootRow();
    if (lines) {
        // Drawing starts one slot width left of the button centre and steps left per ancestor.
        // Each ancestor with a later displayed sibling gets a full-height line. With
        // TLS_LINESATROOT set, one more level is drawn.
        const int levels = (m_style & TLS_LINESATROOT) != 0 ? depth - 1 : depth - 2;
        const int step = RectWidth(slot);
        int x = cx;
        const Row* anc = row->m_parent;
        for (int k = 0; k < levels && anc != nullptr && anc != GetRootRow(); ++k, anc = anc->m_parent) {
            x -= step;
            if (!IsLastDisplayedChild(anc))
                Line(dc, lineColour, x, slot.top, x, slot.bottom);
        }
    }
    int kind = 0;  // 1 minus, 2 plus
    // A minus shows for expanded rows with shown children and a plus for collapsed ones. A plus
    // also shows for rows whose children are not loaded yet, when TLS_UNLOADEDBUTTONS is set.
    if (row->m_shownChildCount > 0)
        kind = row->IsExpanded() ? 1 : 2;
    else if ((m_style & TLS_UNLOADEDBUTTONS) != 0 && (row->m_flags & CTreeListRow::kRowChildrenNotLoaded) != 0)
        kind = 2;
    if ((m_style & TLS_BUTTONS) != 0 && kind != 0) {
        const RECT b = MakeOdd(Deflate(box, m_buttonInsets));
        const QColor black(Qt::black);
        Frame(dc, black, b);
        const int mx = b.left + RectWidth(b) / 2;
        const int my = b.top + RectHeight(b) / 2;
        // The minus runs from left + 2 up to right - 2, excluded. For a box 9 wide at 0, that is x
        // = 2 to 6, centred on mx = 4.
        Line(dc, black, b.left + 2, my, b.right - 2, my);
        if (kind == 2)
            Line(dc, black, mx, b.top + 2, mx, b.bottom - 2);
        // The connectors stop at the box edges, so no line crosses the button.
        if (lines) {
            if (!firstTop)
                Line(dc, lineColour, mx, slot.top, mx, b.top);
            Line(dc, lineColour, b.right, my, slot.right, my);
            if (!last)
                Line(dc, lineColour, mx, b.bottom, mx, slot.bottom);
        }
        return;
    }
    // Without a button, the connectors meet at the box centre: from above unless first at the top,
    // to the slot's right edge, and downward unless last.
    if (lines) {
        if (!firstTop)
            Line(dc, lineColour, cx, slot.top, cx, cy);
        Line(dc, lineColour, cx, cy, slot.right, cy);
        if (!last)
            Line(dc, lineColour, cx, cy, cx, slot.bottom);
    }
}

// The check part always yields a null pixmap, so DrawPart draws that box itself. Any other part
// gets the style's standard icon at the requested size, or 16x16 when no size is given.
QPixmap CTreeListWnd::GetPartIcon(CTreeListRow*, uint32_t part, uint32_t, SIZE* size)
{
    if (part == kPartCheck)
        return QPixmap();
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    return icon.pixmap(size != nullptr ? size->cx : 16, size != nullptr ? size->cy : 16);
}

void CTreeListWnd::DrawPart(QPainter& dc, CTreeListRow* row, uint32_t part, const RECT& slot, const RECT& box,
                            uint32_t posFlags, CColumnLayout&)
{
    SIZE size = m_iconSize;
    // GetPartIcon receives the size by pointer, and the centring below uses whatever size it
    // leaves there.
    const QPixmap icon = GetPartIcon(row, part, posFlags, &size);
    if (!icon.isNull()) {
        const int x = slot.left + (RectWidth(slot) - size.cx) / 2;
        const int y = slot.top + (RectHeight(slot) - size.cy) / 2;
        dc.drawPixmap(QRect(x, y, size.cx, size.cy), icon);
        return;
    }
    // A part other than the check box, with no icon, leaves its slot empty.
    if (part != kPartCheck)
        return;
    const RECT b = MakeOdd(Deflate(box, m_checkInsets));
    const QColor black(Qt::black);
    // The inside is filled first so that the frame and the cross drawn over it stay visible on a
    // selected row.
    dc.fillRect(ListQRect(Deflate(b, RECT{1, 1, 1, 1})), ListQColor(ListSysColor(*this, kColorWindow)));
    Frame(dc, black, b);
    if (CTreeListRow::IsChecked(row)) {
        Diagonal(dc, black, b.left + 2, b.top + 2, b.right - 2, b.bottom - 2);
        Diagonal(dc, black, b.left + 2, b.bottom - 3, b.right - 2, b.top + 1);
    }
}

SIZE CTreeListWnd::MeasureCellText(CTreeListRow* row, int itemData)
{
    // The check column always measures 16x16, the size DrawCheckMark centres in its cell.
    if ((GetVariants() & kVariantCheckColumn) != 0 && itemData == kCheckColumnData)
        return SIZE{16, 16};
    return CTreeListCore::MeasureCellText(row, itemData);
}

void CTreeListWnd::DrawCheckMark(QPainter& dc, const RECT& clip, bool checked)
{
    // The mark is centred in the cell. A 30-pixel-wide cell gives x = left + 7.
    const int x = clip.left + (RectWidth(clip) - 16) / 2;
    const int y = clip.top + (RectHeight(clip) - 16) / 2;
    const QPixmap& mark = CheckStateIcon(checked ? 1 : 0);
    if (!mark.isNull()) {
        dc.drawPixmap(QRect(x, y, 16, 16), mark);
        return;
    }
    // The fallback box spans x+1 to x+14, 13 pixels, inside the 16-pixel square. The tick is drawn
    // as two strokes, each doubled one pixel lower.
    const RECT box{x + 1, y + 1, x + 14, y + 14};
    const QColor black(Qt::black);
    dc.fillRect(ListQRect(Deflate(box, RECT{1, 1, 1, 1})), Qt::white);
    Frame(dc, black, box);
    if (checked) {
        Diagonal(dc, black, box.left + 3, box.top + 6, box.left + 6, box.top + 9);
        Diagonal(dc, black, box.left + 6, box.top + 9, box.left + 11, box.top + 3);
        Diagonal(dc, black, box.left + 3, box.top + 7, box.left + 6, box.top + 10);
        Diagonal(dc, black, box.left + 6, box.top + 10, box.left + 11, box.top + 4);
    }
}

void CTreeListWnd::DrawCellText(QPainter& dc, CTreeListRow* row, RECT& rect, const RECT& clip, uint32_t flags,
                                int itemData, int format)
{
    const bool selected = (row->m_flags & CTreeListRow::kRowSelected) != 0;
    if ((GetVariants() & kVariantCheckColumn) != 0 && itemData == kCheckColumnData) {
        if ((flags & kCellMeasure) != 0) {
            rect = RECT{0, 0, RectWidth(clip), RectHeight(clip)};
            return;
        }
        // In the check column, the mark shown follows the row's selection flag.
        DrawCheckMark(dc, clip, selected);
        return;
    }
    const CWideText text = GetCellText(row, itemData);
    QString s = QString::fromUtf16(text.Get());
    const QFontMetrics metrics(dc.font());
    int w = metrics.horizontalAdvance(s);
    const int h = metrics.height();
    // In measure mode, only the text's size is returned, at origin 0, and nothing is drawn.
    if ((flags & kCellMeasure) != 0) {
        rect = RECT{0, 0, w, h};
        return;
    }
    int x = 0;
    if (format == kColumnFormatLeft)
        x = rect.left + kCellTextInset;
    else if (format == kColumnFormatRight)
        x = rect.right - w - kCellTextInset;
    else
        x = rect.left + (RectWidth(rect) - w) / 2;
    // The text may run from the rectangle's start to the cell's end (a tree label's rectangle may
    // end before its text); one that does not fit ends in an ellipsis there.
    const int first = rect.left + kCellTextInset;
    // The text must fit between first and last. A text that overflows on either side is shortened
    // with an ellipsis to last - first and placed as close to its aligned position as that range
    // allows.
    const int last = clip.right - kCellTextInset;
    if (x < first || x + w > last) {
        s = metrics.elidedText(s, Qt::ElideRight, std::max(0, last - first));
        w = metrics.horizontalAdvance(s);
        x = std::max(first, std::min(x, last - w));
    }
    const int y = rect.top + (RectHeight(rect) - h) / 2;
    dc.save();
    dc.setClipRect(ListQRect(clip), Qt::IntersectClip);
    if (selected)
        dc.setPen(ListQColor(ListSysColor(*this, kColorHighlightText)));
    // drawText takes a baseline, so the ascent is added to the centred top of the line.
    dc.drawText(QPoint(x, y + metrics.ascent()), s);
    dc.restore();
}
