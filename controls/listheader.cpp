// The lists' header and the buffered paint pass.
#include "controls/listheader.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include "controls/treelist.h"

namespace {
// Fill colour of the one-pixel line drawn on each item's right edge and along the header's bottom
// row.
constexpr COLORREF kSeparatorColour = 0x00C0C0C0;
constexpr int kCheckIconSize = 16;
// Pixels on either side of a column's right edge that still count as a hit on that divider, both
// ends included.
constexpr int kDividerSlack = 3;

// Half-open test: left and top edges count as inside, right and bottom edges do not.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

// A COLORREF keeps red in the low byte, green in the next and blue in the third; the top byte is
// ignored, so the colour is always opaque.
QColor ListQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Inverse of ListQColor; the alpha of the QColor is dropped.
COLORREF ListColorRef(const QColor& c)
{
    return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
}

QRect ListQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

RECT ListRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Always reads the Active colour group, whatever the widget's focus state; an index outside the
// eight roles gives 0, which is black.
COLORREF ListSysColor(const QWidget& widget, int index)
{
    const QPalette& pal = widget.palette();
    switch (index) {
    case kColorWindow: return ListColorRef(pal.color(QPalette::Active, QPalette::Base));
    case kColorWindowText: return ListColorRef(pal.color(QPalette::Active, QPalette::Text));
    case kColorHighlight: return ListColorRef(pal.color(QPalette::Active, QPalette::Highlight));
    case kColorHighlightText: return ListColorRef(pal.color(QPalette::Active, QPalette::HighlightedText));
    case kColorBtnFace: return ListColorRef(pal.color(QPalette::Active, QPalette::Button));
    case kColorBtnText: return ListColorRef(pal.color(QPalette::Active, QPalette::ButtonText));
    case kColorInfoText: return ListColorRef(pal.color(QPalette::Active, QPalette::ToolTipText));
    case kColorInfoBk: return ListColorRef(pal.color(QPalette::Active, QPalette::ToolTipBase));
    default: return 0;
    }
}

// ---- CBufferedDC -------------------------------------------------------------------------------

CBufferedDC::CBufferedDC(QPainter* target, const RECT* rect, const QWidget* owner) : m_target(target)
{
    // Choosing the rectangle: an explicit rect wins, then a non-empty clip box of the painter,
    // then the owner's whole rectangle. With none of these it stays empty, so no picture is made.
    if (rect != nullptr) {
        m_rect = *rect;
    } else if (target->hasClipping() && !target->clipBoundingRect().isEmpty()) {
        m_rect = ListRect(target->clipBoundingRect().toAlignedRect());
    } else if (owner != nullptr) {
        m_rect = ListRect(owner->rect());
    }
    QPaintDevice* device = target->device();
    const bool printing = device != nullptr && device->devType() == QInternal::Printer;
    // A printer, or an empty rectangle, leaves m_memory false, so Dc hands out the target painter
    // itself and Flush copies nothing.
    if (printing || RectWidth(m_rect) <= 0 || RectHeight(m_rect) <= 0)
        return;
    const qreal ratio = device != nullptr ? device->devicePixelRatioF() : 1.0;
    // The picture has device pixels: at ratio 1.5 a 100 x 20 rectangle gives a 150 x 30 image,
    // rounded to the nearest pixel.
    m_bitmap = QImage(int(RectWidth(m_rect) * ratio + 0.5), int(RectHeight(m_rect) * ratio + 0.5),
                      QImage::Format_ARGB32_Premultiplied);
    if (m_bitmap.isNull())
        return;  // nothing shows, as with a failed bitmap
    m_bitmap.setDevicePixelRatio(ratio);
    m_bitmap.fill(Qt::transparent);
    m_mem = std::make_unique<QPainter>(&m_bitmap);
    // Shifting by the rectangle's corner lets callers draw in the target's coordinates; a point at
    // (rect.left, rect.top) lands on the image's first pixel.
    m_mem->translate(-m_rect.left, -m_rect.top);
    m_mem->setFont(target->font());
    m_mem->setPen(target->pen());
    // The memory painter is only used if it actually started on the image.
    m_memory = m_mem->isActive();
}

CBufferedDC::~CBufferedDC() { Flush(); }

QPainter& CBufferedDC::Dc() { return m_memory ? *m_mem : *m_target; }

void CBufferedDC::Flush()
{
    // The destructor calls Flush as well, so this guard keeps an explicit Flush followed by
    // destruction from drawing the picture twice.
    if (m_flushed)
        return;
    m_flushed = true;
    if (!m_memory)
        return;
    // The painter must end before the image is read. The image's device pixel ratio makes it cover
    // the rectangle's logical size on the target.
    m_mem->end();
    m_target->drawImage(QPoint(m_rect.left, m_rect.top), m_bitmap);
}

// ---- CListHeaderCtrl ---------------------------------------------------------------------------

CListHeaderCtrl::CListHeaderCtrl(CTreeListWnd* list) : QWidget(nullptr), m_list(list)
{
    // Tracking delivers moves with no button held, so mouseMoveEvent can switch the cursor over
    // dividers.
    setMouseTracking(true);
    // paintEvent fills every pixel with the button face, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CListHeaderCtrl::~CListHeaderCtrl() = default;

bool CListHeaderCtrl::IsCheckColumn(int itemData)
{
    // Needs both the list's check-column variant flag and the column data marker; without a list
    // it is never a check column.
    return m_list != nullptr && (m_list->GetVariants() & kVariantCheckColumn) != 0 && itemData == kCheckColumnData;
}

int CListHeaderCtrl::GetCount()
{
    // Zero without a list or a root row.
    CTreeListRow* root = m_list != nullptr ? m_list->GetRootRow() : nullptr;
    return root != nullptr ? root->m_shownChildCount : 0;
}

int CListHeaderCtrl::GetSelectedCount()
{
    // Like GetCount, top-level rows only: selected children would make it exceed the count.
    return m_list != nullptr && m_list->GetRootRow() != nullptr ? m_list->GetSelectedTopLevelCount() : 0;
}

int CListHeaderCtrl::GetColumnData(int index) { return m_list != nullptr ? m_list->GetColumnData(index) : -1; }

void CListHeaderCtrl::SetAllChecked(bool select)
{
    if (m_list != nullptr)
        m_list->SelectAll(select, nullptr);
}

int CListHeaderCtrl::GetItemCount() const { return m_list != nullptr ? m_list->GetColumnCount() : 0; }

RECT CListHeaderCtrl::GetItemRect(int index) const
{
    // Column rectangles run left to right from x = 0 with no gaps. With widths 50 and 80, index 1
    // covers x 50 to 130 and the header's full height.
    if (m_list == nullptr || index < 0 || index >= m_list->GetColumnCount())
        return RECT{0, 0, 0, 0};
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += m_list->GetColumnWidth(i);
    return RECT{x, 0, x + m_list->GetColumnWidth(index), height()};
}

RECT CListHeaderCtrl::GetCheckIconRect(int index) const
{
    const RECT item = GetItemRect(index);
    // Centred in the item: a 40 x 20 item puts the icon at left + 12 and top + 2. An item smaller
    // than 16 gives a negative offset, so the icon overhangs it.
    const int x = item.left + (RectWidth(item) - kCheckIconSize) / 2;
    const int y = item.top + (RectHeight(item) - kCheckIconSize) / 2;
    return RECT{x, y, x + kCheckIconSize, y + kCheckIconSize};
}

void CListHeaderCtrl::DrawCheckIcon(QPainter& dc, int index, const RECT&)
{
    // Three states: none, some, every row selected.
    const RECT icon = GetCheckIconRect(index);
    const int selected = GetSelectedCount();
    const int count = GetCount();
    // 1 when the list has rows and all top-level rows are selected. Otherwise -1 when some are
    // selected, counting selected children too; 0 when none are.
    const int state = count > 0 && selected >= count
                          ? 1
                          : (selected > 0 || (m_list != nullptr && m_list->GetSelectedCount() > 0) ? -1 : 0);
    const QPixmap& picture = CTreeListWnd::CheckStateIcon(state);
    // The list's own icon is preferred; the hand-drawn box below is only a fallback for an empty
    // pixmap.
    if (!picture.isNull()) {
        dc.drawPixmap(QRect(icon.left, icon.top, kCheckIconSize, kCheckIconSize), picture);
        return;
    }
    // A 13 x 13 white box inset one pixel into the icon square, with a one-pixel black border.
    const RECT box{icon.left + 1, icon.top + 1, icon.left + 14, icon.top + 14};
    const QColor black(Qt::black);
    dc.fillRect(ListQRect(box), Qt::white);
    dc.fillRect(QRect(box.left, box.top, RectWidth(box), 1), black);
    dc.fillRect(QRect(box.left, box.bottom - 1, RectWidth(box), 1), black);
    dc.fillRect(QRect(box.left, box.top, 1, RectHeight(box)), black);
    dc.fillRect(QRect(box.right - 1, box.top, 1, RectHeight(box)), black);
    if (state > 0) {
        // Two strokes, each two pixels tall: three columns going down, then five going up, make
        // the check mark.
        for (int i = 0; i < 3; ++i) {
            dc.fillRect(QRect(box.left + 3 + i, box.top + 6 + i, 1, 2), black);
        }
        for (int i = 0; i < 5; ++i)
            dc.fillRect(QRect(box.left + 6 + i, box.top + 8 - i, 1, 2), black);
    } else if (state < 0) {
        // The partial state is a solid 5 x 5 square, inset four pixels from the box edges.
        dc.fillRect(QRect(box.left + 4, box.top + 4, RectWidth(box) - 8, RectHeight(box) - 8), black);
    }
}

void CListHeaderCtrl::DrawItem(QPainter& target, int index, const RECT& rect)
{
    // Each item is drawn through its own buffer, clipped to the item rectangle, and copied to the
    // header painter when Flush runs at the end.
    CBufferedDC buffer(&target, &rect, this);
    QPainter& dc = buffer.Dc();
    dc.fillRect(ListQRect(rect), ListQColor(ListSysColor(*this, kColorBtnFace)));
    if (IsCheckColumn(GetColumnData(index))) {
        DrawCheckIcon(dc, index, rect);
    } else if (const CListColumn* column = m_list->GetColumn(index)) {
        const RECT textRect{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
        const QString title = QString::fromUtf16(column->title.Get());
        const QFontMetrics metrics(font());
        const QString shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, RectWidth(textRect)));
        // Only the low byte of the format is compared; titles are right-aligned for the right
        // format and centred for any other.
        const int align = (column->format & 0xFF) == kColumnFormatRight ? Qt::AlignRight : Qt::AlignHCenter;
        dc.setFont(font());
        dc.setPen(ListQColor(ListSysColor(*this, kColorBtnText)));
        dc.drawText(ListQRect(textRect), align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    dc.fillRect(QRect(rect.right - 1, rect.top, 1, RectHeight(rect)), ListQColor(kSeparatorColour));
    buffer.Flush();
}

void CListHeaderCtrl::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const QColor face = ListQColor(ListSysColor(*this, kColorBtnFace));
    // Filling the whole widget first also paints the area right of the last column. Columns of
    // zero width are skipped below.
    dc.fillRect(rect(), face);
    for (int i = 0; i < GetItemCount(); ++i) {
        const RECT item = GetItemRect(i);
        if (RectWidth(item) > 0)
            DrawItem(dc, i, item);
    }
    dc.fillRect(QRect(0, height() - 1, width(), 1), ListQColor(kSeparatorColour));
}

int CListHeaderCtrl::ItemAt(int x) const
{
    int left = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        // Half-open ranges: a point on a column's right edge belongs to the next column; past the
        // last column the result is -1.
        const int right = left + m_list->GetColumnWidth(i);
        if (x >= left && x < right)
            return i;
        left = right;
    }
    return -1;
}

int CListHeaderCtrl::DividerAt(int x) const
{
    int edge = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        edge += m_list->GetColumnWidth(i);
        // Edges are tested from the left, so where two ranges overlap (columns six pixels or
        // narrower) the lower index wins. With widths 50 and 80, x 47 to 53 gives 0 and x 127 to
        // 133 gives 1.
        if (x >= edge - kDividerSlack && x <= edge + kDividerSlack)
            return i;
    }
    return -1;
}

void CListHeaderCtrl::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() != Qt::LeftButton || m_list == nullptr) {
        QWidget::mousePressEvent(e);
        return;
    }
    // Check icons are tested first. A hit selects all rows unless all are already selected, in
    // which case it clears them, and only that header item is repainted.
    for (int i = 0; i < GetItemCount(); ++i) {
        if (!IsCheckColumn(GetColumnData(i)))
            continue;
        if (Inside(GetCheckIconRect(i), p.x(), p.y())) {
            SetAllChecked(GetSelectedCount() != GetCount());
            update(ListQRect(GetItemRect(i)));
            e->accept();
            return;
        }
    }
    // Dividers take priority over items, so a press near an edge starts a resize rather than a
    // click.
    const int divider = DividerAt(p.x());
    m_pressedItem = -1;
    if (divider >= 0) {
        m_tracking = divider;
        m_trackStartX = p.x();
        m_trackStartWidth = m_list->GetColumnWidth(divider);
    } else {
        m_pressedItem = ItemAt(p.x());
    }
    e->accept();
}

void CListHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The first click of a double click on a check column has toggled already; the second
    // press would toggle back.
    const QPoint p = e->position().toPoint();
    // A double click elsewhere is handled as another press, so it can start a resize or a click
    // again.
    const int item = ItemAt(p.x());
    if (e->button() == Qt::LeftButton && m_list != nullptr && item >= 0 && DividerAt(p.x()) < 0 &&
        IsCheckColumn(GetColumnData(item))) {
        m_pressedItem = -1;
        e->accept();
        return;
    }
    mousePressEvent(e);
}

void CListHeaderCtrl::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_tracking >= 0) {
        // The new width is the starting width plus the drag offset, clamped at 0. Starting at 80
        // wide and x = 130, a move to x = 100 gives 50.
        m_list->SetColumnWidth(m_tracking, std::max(0, m_trackStartWidth + p.x() - m_trackStartX));
        m_list->RecalcLayout(true);
        m_list->update();
        update();
    } else {
        // Cursor feedback only, outside a drag.
        setCursor(DividerAt(p.x()) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
    }
    e->accept();
}

void CListHeaderCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    // The release of any button ends a resize. The last column then takes up any free width before
    // the list is told the columns changed.
    if (m_tracking >= 0) {
        const int column = m_tracking;
        m_tracking = -1;
        FitColumns(column, m_list->GetColumnWidth(column));
        m_list->OnColumnsResized();
    } else if (m_pressedItem >= 0 && e->button() == Qt::LeftButton &&
               ItemAt(e->position().toPoint().x()) == m_pressedItem) {
        const int item = m_pressedItem;
        m_pressedItem = -1;
        m_list->OnHeaderItemClick(item, GetColumnData(item));
    }
    m_pressedItem = -1;
    e->accept();
}

void CListHeaderCtrl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Here no column is excluded: all widths are compared against the whole header width.
    FitColumns(-1, 0);
}

void CListHeaderCtrl::FitColumns(int column, int width)
{
    if (!m_stretchLastColumn || m_list == nullptr)
        return;
    const int count = GetItemCount();
    if (count == 0)
        return;
    // The free width (beside a column just resized to width) against every other column.
    const int available = this->width() - (column >= 0 ? width : 0);
    int others = 0;
    for (int i = 0; i < count; ++i) {
        if (i != column)
            others += m_list->GetColumnWidth(i);
    }
    if (others < available)
        m_list->SetColumnWidth(count - 1, m_list->GetColumnWidth(count - 1) + available - others);
    update();
}
