// The tree-list window: Qt's events turned into the core's messages, the scroll bars, the
// header's place, the context menu and the layout timer.
#include "controls/treelist.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include "controls/commands.h"
#include "controls/titletip.h"

namespace {

// Maps Qt's Shift, Ctrl and Alt modifiers to the core's key flags; any other modifier adds no bit.
unsigned KeyFlagsOf(Qt::KeyboardModifiers mods)
{
    unsigned flags = 0;
    if ((mods & Qt::ShiftModifier) != 0)
        flags |= kKeyShift;
    if ((mods & Qt::ControlModifier) != 0)
        flags |= kKeyCtrl;
    if ((mods & Qt::AltModifier) != 0)
        flags |= kKeyAlt;
    return flags;
}

// Adds the left and right button bits to the key flags; the middle button adds no bit. Qt's
// buttons() still holds the button being pressed, but no longer holds the button being released.
unsigned MouseFlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    unsigned flags = KeyFlagsOf(mods);
    if ((buttons & Qt::LeftButton) != 0)
        flags |= kKeyLButton;
    if ((buttons & Qt::RightButton) != 0)
        flags |= kKeyRButton;
    return flags;
}

// The virtual key of a Qt key, 0 for keys the list does not know.
int VirtualKeyOf(int key)
{
    // Only these ten keys reach the core; any other key gives 0, and the callers then pass the
    // event on to QWidget.
    switch (key) {
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_PageUp: return kVkPageUp;
    case Qt::Key_PageDown: return kVkPageDown;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_A: return kVkA;
    default: return 0;
    }
}

}  // namespace

namespace {
// Characters that are drawn one by one, each with its own advance: no joining, combining,
// reordering or surrogate pairs.
bool IsSimpleUnit(char16_t c)
{
    // A true result lets MeasureText add up cached advances one character at a time. Characters
    // that join, combine or reorder must be measured as a whole string instead. Control characters
    // below 0x20 always force whole-string measuring.
    if (c < 0x20)
        return false;
    if (c < 0x0300)
        return true;
    if (c >= 0x0370 && c < 0x0590)
        return true;  // Greek, Cyrillic, Armenian
    // U+200B to U+206F holds the zero-width and direction controls, so a text containing them is
    // measured whole.
    if (c >= 0x2000 && c < 0x2E80)
        return c < 0x200B || c > 0x206F;  // punctuation and symbols, without the format controls
    if (c >= 0x3000 && c < 0x3100)
        return true;  // CJK punctuation, kana
    if (c >= 0x3130 && c < 0x3190)
        return true;  // Hangul compatibility letters
    if (c >= 0x4E00 && c < 0xA000)
        return true;  // CJK ideographs
    if (c >= 0xAC00 && c < 0xD7A4)
        return true;  // Hangul syllables
    return c >= 0xFF00 && c < 0xFFEF;  // full- and half-width forms
}
}  // namespace

void CTreeListWnd::CFontMeasure::SetFont(const QFont& font)
{
    // The cached advances belong to the old font, so the cache is emptied.
    m_metrics = QFontMetrics(font);
    m_advance.clear();
}

// For a text made only of simple characters, the width is the sum of per-character advances. Each
// advance is measured once and kept in a 65536-entry table, allocated on first use, where -1 means
// not yet measured. Example: "ab" with advances 7 and 6 gives 13. Any other text is shaped whole.
// The height is always the font's line height, so an empty text measures 0 wide.
SIZE CTreeListWnd::CFontMeasure::MeasureText(const char16_t* text, int length) const
{
    int width = 0;
    bool simple = true;
    for (int i = 0; i < length && simple; ++i)
        simple = IsSimpleUnit(text[i]);
    if (simple) {
        if (m_advance.empty())
            m_advance.assign(0x10000, -1);
        for (int i = 0; i < length; ++i) {
            // A char16_t is always below 0x10000, so it indexes the table directly.
            int& advance = m_advance[text[i]];
            if (advance < 0)
                advance = m_metrics.horizontalAdvance(QChar(text[i]));
            width += advance;
        }
    } else {
        width = m_metrics.horizontalAdvance(QString::fromUtf16(text, length));
    }
    return SIZE{width, m_metrics.height()};
}

// The measure starts with the widget's current font. It is handed to the core before anything is
// measured.
CTreeListWnd::CTreeListWnd(uint32_t style, QWidget* parent)
    : QWidget(parent), CTreeListCore(style), m_fontMeasure(font())
{
    setWindowTitle(QStringLiteral("ATree"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetMeasure(&m_fontMeasure);
    // The scroll bars stay hidden until OnScrollBarsChanged shows them. With NoFocus, clicking a
    // bar does not take keys away from the list.
    m_vScroll = new QScrollBar(Qt::Vertical, this);
    m_hScroll = new QScrollBar(Qt::Horizontal, this);
    m_vScroll->hide();
    m_hScroll->hide();
    m_vScroll->setFocusPolicy(Qt::NoFocus);
    m_hScroll->setFocusPolicy(Qt::NoFocus);
    connect(m_vScroll, &QScrollBar::valueChanged, this, [this](int v) { OnBarValue(true, v); });
    connect(m_hScroll, &QScrollBar::valueChanged, this, [this](int v) { OnBarValue(false, v); });
}

CTreeListWnd::~CTreeListWnd()
{
    // The root row is cleared and the layout timer deleted while the window is still whole.
    SetRootRow(nullptr);
    KillLayoutTimer();
}

// Fails only when there is no parent. Otherwise the list takes the parent's font and is placed and
// shown.
bool CTreeListWnd::Create(QWidget* parent, const RECT& rect, unsigned id)
{
    if (parent == nullptr)
        return false;
    setParent(parent);
    m_id = id;
    setObjectName(QStringLiteral("ATree"));
    SetListFont(parent->font(), true);
    setGeometry(ListQRect(rect));
    show();
    return true;
}

// The measure gets the same font, so cached advances always match the font the list draws with.
void CTreeListWnd::SetListFont(const QFont& f, bool redraw)
{
    setFont(f);
    m_fontMeasure.SetFont(f);
    if (redraw)
        update();
}

void CTreeListWnd::changeEvent(QEvent* e)
{
    // A font change that arrives from outside, such as one inherited from the parent, also resets
    // the measure and refits the columns to their texts.
    if (e->type() == QEvent::FontChange) {
        m_fontMeasure.SetFont(font());
        FitColumnsToCellTexts();
    }
    QWidget::changeEvent(e);
}

// ---- Timer ---------------------------------------------------------------------------------------

void CTreeListWnd::StartLayoutTimer()
{
    // Starting again replaces the running timer. The QTimer repeats, so RecalcLayout runs on every
    // timeout until KillLayoutTimer is called.
    KillLayoutTimer();
    m_layoutTimer = new QTimer(this);
    connect(m_layoutTimer, &QTimer::timeout, this, [this] { RecalcLayout(true); });
    m_layoutTimer->start(kLayoutTimerMs);
}

void CTreeListWnd::KillLayoutTimer()
{
    delete m_layoutTimer;
    m_layoutTimer = nullptr;
}

bool CTreeListWnd::IsLayoutTimerActive() const { return m_layoutTimer != nullptr && m_layoutTimer->isActive(); }

// ---- What the core asks of the window ------------------------------------------------------------

SIZE CTreeListWnd::GetInteriorSize() const
{
    // Interior is the widget minus kBorder on each side, clamped at 0 for a widget narrower than
    // two borders.
    return SIZE{std::max(0, width() - 2 * kBorder), std::max(0, height() - 2 * kBorder)};
}

SIZE CTreeListWnd::GetScrollBarSize() const
{
    // Both bars use the style's scroll bar extent, so the size is square.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return SIZE{extent, extent};
}

void CTreeListWnd::InvalidateClient(const RECT* rect)
{
    // A null rectangle repaints the whole widget. Otherwise the core's interior rectangle is
    // shifted past the border.
    if (rect == nullptr)
        update();
    else
        update(ListQRect(*rect).translated(kBorder, kBorder));
}

// Copies the core's scroll state into the Qt bars.
void CTreeListWnd::OnScrollBarsChanged()
{
    const SIZE interior = GetInteriorSize();
    const SIZE bars = GetScrollBarSize();
    // While this flag is set, OnBarValue ignores the valueChanged signals that setRange and
    // setValue emit, so the core does not get its own position back.
    m_syncingBars = true;
    const bool v = IsVScrollShown();
    const bool h = IsHScrollShown();
    if (v) {
        const ScrollInfo& si = GetScrollInfo(true);
        // When both bars show, the vertical bar is shortened by the horizontal bar's height, and
        // the horizontal bar is shortened by the vertical bar's width. This leaves the corner
        // empty.
        m_vScroll->setGeometry(kBorder + interior.cx - bars.cx, kBorder, bars.cx, interior.cy - (h ? bars.cy : 0));
        // Qt's maximum is the last first-visible position. Example: min 0, max 999, page 100 gives
        // a range of 0 to 900. A page larger than the content clamps the range to min.
        m_vScroll->setRange(si.min, std::max(si.min, si.max - si.page + 1));
        m_vScroll->setPageStep(std::max(1, si.page));
        m_vScroll->setSingleStep(m_lineStepY);
        m_vScroll->setValue(si.pos);
    }
    if (h) {
        const ScrollInfo& si = GetScrollInfo(false);
        m_hScroll->setGeometry(kBorder, kBorder + interior.cy - bars.cy, interior.cx - (v ? bars.cx : 0), bars.cy);
        m_hScroll->setRange(si.min, std::max(si.min, si.max - si.page + 1));
        m_hScroll->setPageStep(std::max(1, si.page));
        m_hScroll->setSingleStep(m_lineStepX);
        m_hScroll->setValue(si.pos);
    }
    m_vScroll->setVisible(v);
    m_hScroll->setVisible(h);
    m_syncingBars = false;
}

// Only a user's move of a bar reaches the core, as a thumb-position scroll. A horizontal move also
// shifts the header.
void CTreeListWnd::OnBarValue(bool vertical, int value)
{
    if (m_syncingBars)
        return;
    if (value == (vertical ? GetScrollY() : GetScrollX()))
        return;
    OnScroll(vertical, kScrollThumbPosition, value);
    if (m_header != nullptr && !vertical)
        LayoutHeader();
}

void CTreeListWnd::OnHeaderChanged()
{
    // Repaints the header control, if one has been made.
    if (m_header != nullptr)
        m_header->update();
}

// MouseFocusReason is the reason passed to setFocus here.
void CTreeListWnd::TakeKeyboardFocus() { setFocus(Qt::MouseFocusReason); }

bool CTreeListWnd::HasKeyboardFocus() const { return hasFocus(); }

// ---- Header --------------------------------------------------------------------------------------

CListHeaderCtrl* CTreeListWnd::GetHeaderIfWindow() const { return HasHeader() ? m_header.data() : nullptr; }

// Recalculates the layout after the header is added or removed, because the header takes rows'
// space.
void CTreeListWnd::ToggleHeader()
{
    if (HasHeader())
        DestroyHeader();
    else
        CreateHeader();
    RecalcLayout(true);
    update();
}

void CTreeListWnd::OnHeaderItemClick(int, int itemData)
{
    // A header click acts only when the list has the check-column variant and the click was on the
    // check column. Clicking it toggles selecting every row.
    if ((GetVariants() & kVariantCheckColumn) == 0 || itemData != kCheckColumnData)
        return;
    ToggleSelectAll();
    update();
}

void CTreeListWnd::RepaintHeader()
{
    if (CListHeaderCtrl* header = GetHeaderIfWindow())
        header->update();
}

// The header control comes from GetHeaderCtrl and is moved into this widget if needed. It is sized
// to the interior first, then LayoutHeader places it for the current horizontal scroll.
bool CTreeListWnd::CreateHeader()
{
    CListHeaderCtrl* header = GetHeaderCtrl();
    if (header == nullptr)
        return false;
    m_header = header;
    if (header->parentWidget() != this)
        header->setParent(this);
    header->setFont(font());
    header->setGeometry(kBorder, kBorder, GetInteriorSize().cx, GetHeaderHeight());
    SetHeaderExists(true);
    header->show();
    LayoutHeader();
    return true;
}

void CTreeListWnd::DestroyHeader()
{
    // The header is only hidden and m_header is kept. With HasHeader false, LayoutHeader and
    // GetHeaderIfWindow treat it as absent.
    if (m_header != nullptr)
        m_header->hide();
    SetHeaderExists(false);
    RecalcLayout(true);
    update();
}

// Moves the header left by the horizontal scroll and widens it by the same amount, so its right
// edge stays at the client's right. Example: scroll 40, client 300 wide puts it at kBorder - 40,
// 340 wide.
bool CTreeListWnd::LayoutHeader()
{
    if (m_header == nullptr || !HasHeader())
        return false;
    const RECT client = GetClientRect();
    const int x = GetScrollX();
    m_header->setGeometry(kBorder - x, kBorder, RectWidth(client) + x, GetHeaderHeight());
    m_header->show();
    return true;
}

int CTreeListWnd::GetHeaderHeight()
{
    const QFont f = m_header != nullptr ? m_header->font() : font();
    // Example: a font height of 15 gives 21, unless m_headerHeight is larger.
    return std::max(m_headerHeight, QFontMetrics(f).height() + 6);
}

int CTreeListWnd::GetHeaderTextWidth(const char16_t* text)
{
    // Gives 0 when the header is not shown or the text is null.
    if (!HasHeader() || m_header == nullptr || text == nullptr)
        return 0;
    return QFontMetrics(m_header->font()).horizontalAdvance(QString::fromUtf16(text));
}

int CTreeListWnd::GetCellTextWidth(const char16_t* text)
{
    // Shaped whole, as the cell draws it.
    return text != nullptr ? QFontMetrics(font()).horizontalAdvance(QString::fromUtf16(text)) : 0;
}

// ---- Input ---------------------------------------------------------------------------------------

bool CTreeListWnd::event(QEvent* e)
{
    // Accepting ShortcutOverride for keys the list handles makes Qt deliver them as key presses,
    // instead of letting an application shortcut take them first.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        const int vk = VirtualKeyOf(key->key());
        if (vk != 0 && HandlesKey(vk, KeyFlagsOf(key->modifiers()))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void CTreeListWnd::keyPressEvent(QKeyEvent* e)
{
    const int vk = VirtualKeyOf(e->key());
    const unsigned flags = KeyFlagsOf(e->modifiers());
    if (vk == 0) {
        QWidget::keyPressEvent(e);
        return;
    }
    // A key with Alt held goes to the core as a system key-down, as the message kinds distinguish.
    const unsigned message = (flags & kKeyAlt) != 0 ? kMsgSysKeyDown : kMsgKeyDown;
    const bool consumed = OnKeyDown(message, vk, flags);
    // Keys of the list stay with it even when nothing moved (the end of the list).
    if (consumed || HandlesKey(vk, flags))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

// Passes the click to the core in client coordinates. If the core does not handle it and a row
// menu is set, bit 2 of m_menuFlags chooses the button: clear opens the menu on the left button,
// set opens it on the right. The event is always accepted.
void CTreeListWnd::MouseMessage(unsigned message, QMouseEvent* e)
{
    const QPoint p = ToClient(e->position().toPoint());
    const unsigned flags = MouseFlagsOf(e->buttons(), e->modifiers());
    const bool handled = OnMouseMessage(message, flags, p.x(), p.y());
    if (!handled && m_menuId != 0) {
        if ((message == kMsgLButtonDown && (m_menuFlags & 2) == 0) ||
            (message == kMsgRButtonDown && (m_menuFlags & 2) != 0))
            ShowRowMenu(p);
    }
    e->accept();
}

void CTreeListWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        MouseMessage(kMsgLButtonDown, e);
    else if (e->button() == Qt::RightButton)
        MouseMessage(kMsgRButtonDown, e);
    else
        QWidget::mousePressEvent(e);
}

void CTreeListWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        MouseMessage(kMsgLButtonUp, e);
    else if (e->button() == Qt::RightButton)
        MouseMessage(kMsgRButtonUp, e);
    else
        QWidget::mouseReleaseEvent(e);
}

void CTreeListWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        MouseMessage(kMsgLButtonDblClk, e);
    else if (e->button() == Qt::RightButton)
        MouseMessage(kMsgRButtonDblClk, e);
    else
        QWidget::mouseDoubleClickEvent(e);
}

void CTreeListWnd::mouseMoveEvent(QMouseEvent* e) { MouseMessage(kMsgMouseMove, e); }

// A wheel that turns only sideways is sent as a vertical delta with Shift. A zero delta, or one
// the core does not use, goes on to QWidget.
void CTreeListWnd::wheelEvent(QWheelEvent* e)
{
    const QPoint p = ToClient(e->position().toPoint());
    unsigned flags = MouseFlagsOf(e->buttons(), e->modifiers());
    int delta = e->angleDelta().y();
    if (delta == 0 && e->angleDelta().x() != 0) {
        delta = e->angleDelta().x();  // a sideways wheel scrolls as Shift and the wheel do
        flags |= kKeyShift;
    }
    if (delta == 0 || !OnMouseWheel(delta, flags, p.x(), p.y()))
        QWidget::wheelEvent(e);
    else
        e->accept();
    // The header is laid out again after every wheel event, since the wheel may have scrolled
    // sideways.
    if (m_header != nullptr)
        LayoutHeader();
}

void CTreeListWnd::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Repaints so the list can show that it has focus.
    update();
}

void CTreeListWnd::focusOutEvent(QFocusEvent* e)
{
    // Repaints so the focus look is removed.
    update();
    QWidget::focusOutEvent(e);
}

void CTreeListWnd::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A new size changes the interior, so the core lays out its rows and bars again.
    RecalcLayout(true);
}

void CTreeListWnd::ShowRowMenu(const QPoint& clientPoint)
{
    // A client point is mapped to widget coordinates, then to the screen. Without a menu owner,
    // the list owns the menu.
    const QPoint global = mapToGlobal(FromClient(clientPoint));
    POINT pt{global.x(), global.y()};
    QWidget* owner = m_menuOwner != nullptr ? m_menuOwner.data() : this;
    ShowContextMenu(owner, m_menuTarget, m_menuId, m_subMenu, 0, &pt, m_menuMessage);
}

// Shows the tip only over a cell's label part.
void CTreeListWnd::UpdateTitleTip(CTitleTip* tip, int x, int y)
{
    if (tip == nullptr)
        return;
    const CTreeListHit hit = HitTest(x, y);
    if (hit.row == nullptr || hit.column < 0 || hit.part != kHitLabel)
        return;
    // The text is cut where its column ends.
    RECT content = hit.rect;
    const CColumnLayout columns = GetColumnLayout();
    // The label is cut at the right edge of the slot where its column is shown.
    for (int i = 0; i < columns.Count(); ++i) {
        if (columns.data[i] == hit.column)
            content.right = std::min(content.right, columns.edges[i + 1]);
    }
    // The hit rectangle is in content coordinates; the tip wants the owner's.
    const RECT& insets = GetInsets();
    const RECT hitRect = content;
    // Converts from content to client coordinates by subtracting the scroll and adding the insets.
    // Example: left 200, scroll 50, inset 2 gives 152. FromClient then moves it into the widget.
    RECT cell{hitRect.left - GetScrollX() + insets.left, hitRect.top - GetScrollY() + insets.top,
              hitRect.right - GetScrollX() + insets.left, hitRect.bottom - GetScrollY() + insets.top};
    const QPoint origin = FromClient(QPoint(0, 0));
    cell = RECT{cell.left + origin.x(), cell.top + origin.y(), cell.right + origin.x(), cell.bottom + origin.y()};
    const CWideText text = GetCellText(hit.row, hit.column);
    tip->Show(cell, text.Get(), 8, RectHeight(cell), false);
}
