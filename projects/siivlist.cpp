/*
 * Implements the settings-desk check-item list and its header over the top-level children of an
 * attached root row; each row's hidden flag is the only value edited. The header gets its
 * tri-state icon and its count from the list and forwards its check-all to OnHeaderCheckAll. The
 * list draws and toggles each row's show cell and repaints the header after every change, so the
 * header icon follows the rows. Both edit paths, the header's check-all and a click in the show
 * cell, keep required rows shown. The root row is never owned.
 */
#include "projects/siivlist.h"

#include <QPainter>

#include "controls/titletip.h"
#include "evaluation/catalogue.h"
#include "evaluation/itemrows.h"
#include "projects/pagelist.h"

namespace {

// dynamic_cast gives null for any row that is not a check item, and every caller skips such rows.
CCheckItemRow* ItemOf(CTreeListRow* row) { return dynamic_cast<CCheckItemRow*>(row); }

// A row counts as required only when it has an entry that says so; null rows and rows without an
// entry are not required.
bool IsRequiredRow(const CCheckItemRow* row) { return row != nullptr && row->m_entry && row->m_entry->IsRequired(); }

}  // namespace

CSIIVListHeader::CSIIVListHeader(CSIIVList* list) : CListHeaderCtrl(list), m_siiv(list) {}

int CSIIVListHeader::GetSelectedCount() { return m_siiv->CountShownOrRequired(); }

void CSIIVListHeader::SetAllChecked(bool show) { m_siiv->OnHeaderCheckAll(show); }

// The cell rectangle is ignored: the icon goes where the header places its check icon, in the
// state from GetShowState (1, 0 or -1).
void CSIIVListHeader::DrawCheckIcon(QPainter& dc, int index, const RECT&)
{
    const RECT icon = GetCheckIconRect(index);
    DrawListCheckIcon(dc, icon.left, icon.top, m_siiv->GetShowState());
}

CSIIVList::CSIIVList(QWidget* parent)
    : CTreeListWnd(kStyle, parent), m_header(new CSIIVListHeader(this)), m_tip(std::make_unique<CTitleTip>())
{
    EnableVariants(kVariantFlatHeader);
}

// Detaches the root with kOwnNothing, as AttachItems attaches it, since the rows belong to the
// caller.
CSIIVList::~CSIIVList() { SetRootRow(nullptr, kOwnNothing); }

void CSIIVList::AttachItems(CCheckItemRow* root)
{
    // A null root is still set, which empties the list, but nothing is then measured or laid out.
    SetRootRow(root, kOwnNothing);
    if (root == nullptr)
        return;
    // Every child gets the kRowShown row state before measuring, so all rows take part in the
    // layout.
    SetChildrenState(root, CTreeListRow::kRowShown, CTreeListRow::kRowShown);
    MeasureSubtree(root);
    RecalcLayout(true);
}

void CSIIVList::SetupColumns()
{
    // The header and the tip are only made when missing, so a second call only redefines the
    // columns.
    if (!HasHeader())
        ToggleHeader();
    if (m_tip->GetOwner() == nullptr)
        m_tip->Create(this);
    CWideText name;
    // The leading codes are column format marks read by SetColumns, followed by the caption from
    // string 4272; the show column only carries the centre mark.
    const char16_t nameCodes[] = {kColumnTree, kColumnStretch, kColumnCentre, 0};
    name.Append(nameCodes);
    CWideText text;
    text.LoadString(nullptr, 4272);
    name.Append(text);
    CWideText show;
    const char16_t showCodes[] = {kColumnCentre, 0};
    show.Append(showCodes);
    text.LoadString(nullptr, 4273);
    show.Append(text);
    SetColumns(true, {ColumnSpec{name.Get(), kSiivColName}, ColumnSpec{show.Get(), kSiivColShow}});
    // New columns change the widths, so an attached tree is measured again; before AttachItems
    // there is nothing to measure.
    if (GetRootRow() != nullptr) {
        MeasureSubtree(GetRootRow());
        RecalcLayout(true);
    }
}

// With two shown items and one hidden one, both flags end true and the result is -1; with no
// check-item children both stay false, which also gives -1.
int CSIIVList::GetShowState() const
{
    CTreeListRow* root = GetRootRow();
    bool shown = false;
    bool hidden = false;
    for (int i = 0; root != nullptr && i < root->GetChildCount(); ++i) {
        const CCheckItemRow* item = ItemOf(root->GetChild(i));
        if (item == nullptr)
            continue;
        (item->m_hidden != 0 ? hidden : shown) = true;
    }
    if (shown == hidden)
        return -1;
    return shown ? 1 : 0;
}

int CSIIVList::CountShownOrRequired() const
{
    CTreeListRow* root = GetRootRow();
    int count = 0;
    for (int i = 0; root != nullptr && i < root->GetChildCount(); ++i) {
        const CCheckItemRow* item = ItemOf(root->GetChild(i));
        // Only displayed rows count, and a required row counts even when its hidden flag is set.
        if (item != nullptr && item->IsDisplayed() && (IsRequiredRow(item) || item->m_hidden == 0))
            ++count;
    }
    return count;
}

void CSIIVList::OnHeaderCheckAll(bool show)
{
    CTreeListRow* root = GetRootRow();
    for (int i = 0; root != nullptr && i < root->GetChildCount(); ++i) {
        CCheckItemRow* item = ItemOf(root->GetChild(i));
        if (item == nullptr)
            continue;
        // Required rows always get 0 (shown); the others get 0 to show and 1 to hide.
        const int want = IsRequiredRow(item) ? 0 : (show ? 0 : 1);
        // Required rows are rewritten and invalidated every time, which clears any hidden flag
        // they carry; other rows are touched only when their flag changes.
        if (item->m_hidden != want || IsRequiredRow(item)) {
            item->m_hidden = want;
            InvalidateRow(item);
        }
    }
    RepaintHeader();
}

CWideText CSIIVList::GetCellText(CTreeListRow* row, int itemData)
{
    CWideText text;
    const CCheckItemRow* item = ItemOf(row);
    if (item == nullptr || item->m_entry == nullptr)
        return text;
    if (itemData == kSiivColName) {
        // The number is padded to two places, so entry 7 gives " 7. " before its name.
        text.Format(u"%2u. %s", unsigned(item->m_entry->m_number), item->m_entry->m_name.Get());
    } else if (itemData == kSiivColShow) {
        // Required rows show string 4271 in place of a mark, shown rows a square-root sign, and
        // hidden rows an empty text.
        if (IsRequiredRow(item))
            text.LoadString(nullptr, 4271);
        else if (item->m_hidden == 0)
            text.Set(u"\u221A");
    }
    return text;
}

void CSIIVList::DrawCellText(QPainter& dc, CTreeListRow* row, RECT& rect, const RECT& clip, uint32_t flags,
                             int itemData, int format)
{
    const CCheckItemRow* item = ItemOf(row);
    if (itemData == kSiivColShow && item != nullptr) {
        // When measuring, the show cell claims the whole clip, so its text does not size the
        // column.
        if ((flags & kCellMeasure) != 0) {
            rect = RECT{0, 0, RectWidth(clip), RectHeight(clip)};
            return;
        }
        // Rows that are not required get a 16-pixel icon centred in place of text: a 40×20 clip at
        // (100,0) puts it at (112,2). Required rows fall through to the base, which draws their
        // text.
        if (!IsRequiredRow(item)) {
            const int x = clip.left + (RectWidth(clip) - 16) / 2;
            const int y = clip.top + (RectHeight(clip) - 16) / 2;
            DrawListCheckIcon(dc, x, y, item->m_hidden == 0 ? 1 : 0);
            return;
        }
    }
    CTreeListWnd::DrawCellText(dc, row, rect, clip, flags, itemData, format);
}

bool CSIIVList::OnRowMouse(unsigned message, CTreeListRow* row, int column, int part, const RECT& rect,
                           unsigned keyFlags, int x, int y)
{
    CCheckItemRow* item = ItemOf(row);
    if (message == kMsgLButtonDown && column == kSiivColShow && item != nullptr) {
        // A left press in the show cell flips the hidden flag, but a required row is set back to
        // 0; returning true keeps the base handler from seeing the press.
        item->m_hidden = IsRequiredRow(item) ? 0 : (item->m_hidden != 0 ? 0 : 1);
        InvalidateRow(item);
        RepaintHeader();
        return true;
    }
    if (message == kMsgMouseMove) {
        // Mouse moves only update the title tip and return false without reaching the base
        // handler.
        UpdateTitleTip(m_tip.get(), x, y);
        return false;
    }
    return CTreeListWnd::OnRowMouse(message, row, column, part, rect, keyFlags, x, y);
}

void CSIIVList::ExtendSelection(CTreeListRow* oldFocus, unsigned message, unsigned keyFlags, CTreeListRow* newRow)
{
    // Selection does not change the value, but the header is repainted after every change of it.
    CTreeListWnd::ExtendSelection(oldFocus, message, keyFlags, newRow);
    RepaintHeader();
}
