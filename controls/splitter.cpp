/*
 * Splits a widget's area into a top and a bottom pane with a draggable horizontal gap.
 * CSplitterLayout only computes rectangles in client coordinates. Before each placement CSSplitter
 * hands it the current client rectangle, then moves the pane widgets into the results, so layout
 * calls always see the current size. A left press on the bar starts a drag that moves a separate
 * band widget over the parent, clamped to the minimums. The release places the bar there and
 * records the bottom pane's height, which later resizes and ShowBottomPane keep; Escape during a
 * drag drops the band and leaves the panes where they were.
 */
#include "controls/splitter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/ddx.h"

namespace {

// Zero or negative width or height counts as empty.
bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// ---- CSplitterLayout ------------------------------------------------------------------------

void CSplitterLayout::SetMinimums(int minTop, int minBottom)
{
    m_minTop = minTop;
    m_minBottom = minBottom;
}

void CSplitterLayout::SetUpPanes()
{
    // The recorded height is cleared, so a later RecalcLayout puts the bar just above the bottom
    // edge with a bottom pane of no height.
    m_bottomHeight = 0;
    if (!m_hidden)
        SetBarPosHorz(m_client.bottom - kBarThickness / 2);
    else
        m_top = m_client;
}

void CSplitterLayout::SetBarPosHorz(int y)
{
    // With t = 6 and y = 100, the bar's hit rectangle runs 94..106, the bottom pane starts at 103
    // and the top pane ends at 97, leaving a 6-pixel gap centred on y. The bar starts at x 0, the
    // panes at the client's left.
    const int t = kBarThickness;
    m_bar = RECT{0, y - t, m_client.right, y + t};
    m_bottom = RECT{m_client.left, y + t / 2, m_client.right, m_client.bottom};
    m_top = RECT{m_client.left, m_client.top, m_client.right, m_bottom.top - t};
}

int CSplitterLayout::ClampBarY(int y) const
{
    // The bottom limit is applied first and the top limit last, so the top minimum wins. Example:
    // client 0..100, minTop 80, minBottom 40: 50 is not above 60, then is raised to 80.
    if (y > m_client.bottom - m_minBottom)
        y = m_client.bottom - m_minBottom;
    if (y < m_client.top + m_minTop)
        y = m_client.top + m_minTop;
    return y;
}

void CSplitterLayout::RecalcLayout()
{
    if (m_hidden) {
        m_top = m_client;
        return;
    }
    // The bar goes back so the bottom pane keeps its recorded height: client 0..300 and height 100
    // give y 197, so the bottom pane runs 200..300; the clamp may shorten it.
    const int y = m_client.bottom - kBarThickness / 2 - m_bottomHeight - m_client.top;
    SetBarPosHorz(ClampBarY(y));
}

bool CSplitterLayout::HideBottomPane()
{
    if (m_hidden)
        return false;
    m_hidden = true;
    // An empty bar rectangle makes HitsBar false for every point, so no drag can start while
    // hidden.
    m_bar = RECT{0, 0, 0, 0};
    m_top = m_client;
    return true;
}

void CSplitterLayout::ShowBottomPane()
{
    m_hidden = false;
    // A non-empty last rectangle overrides the recorded height; the new bar position is not
    // clamped.
    if (!IsRectEmpty(m_bottom))
        m_bottomHeight = RectHeight(m_bottom);
    SetBarPosHorz(m_client.bottom - kBarThickness / 2 - m_bottomHeight);
}

bool CSplitterLayout::HitsBar(POINT pt) const
{
    return pt.x >= m_bar.left && pt.x < m_bar.right && pt.y >= m_bar.top && pt.y < m_bar.bottom;
}

RECT CSplitterLayout::TrackingBand(const RECT& trackRect, POINT parentOrigin) const
{
    const int t = kBarThickness;
    const int left = trackRect.left - parentOrigin.x;
    // bar.top + 3 is the gap's top (y - 3), shifted by how far trackRect has moved on screen, then
    // taken into the parent's coordinates.
    const int top = trackRect.top + m_bar.top + t / 2 - parentOrigin.y;
    return RECT{left, top, left + RectWidth(trackRect), top + t};
}

// ---- CSSplitter -----------------------------------------------------------------------------

CSSplitter::CSSplitter() : QWidget(nullptr)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);  // it takes the focus only while the bar is dragged
    // The paint event fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CSSplitter::~CSSplitter()
{
    // The band is a child of the parent, not of the splitter, so it is deleted here; QPointer
    // reads null when the parent already deleted it.
    delete m_band.data();
}

bool CSSplitter::Create(unsigned styleAndFlags, QWidget* parent, QWidget* topPane, QWidget* bottomPane, int id,
                        const RECT& rect, int minTop, int minBottom)
{
    // The id is stored even when creation is refused.
    m_id = id;
    if (m_created || !parent)
        return false;
    setParent(parent);
    SetControlId(this, id);
    setGeometry(rect.left, rect.top, std::max(0, RectWidth(rect)), std::max(0, RectHeight(rect)));
    setEnabled((styleAndFlags & WS_DISABLED) == 0);
    m_created = true;
    m_layout.SetMinimums(minTop, minBottom);
    if (styleAndFlags & kStackedPanes) {
        m_topPane = topPane;
        m_bottomPane = bottomPane;
        m_layout.SetClient(ClientRect());
        m_layout.SetUpPanes();
        if (m_layout.IsBottomHidden() && m_bottomPane)
            m_bottomPane->hide();
        ApplyPanes(!m_layout.IsBottomHidden());
    }
    if (styleAndFlags & WS_VISIBLE)
        show();
    return true;
}

RECT CSSplitter::ClientRect() const { return RECT{0, 0, width(), height()}; }

void CSSplitter::MovePane(QWidget* pane, const RECT& rect)
{
    if (!pane)
        return;
    QRect target(rect.left, rect.top, std::max(0, RectWidth(rect)), std::max(0, RectHeight(rect)));
    QWidget* holder = pane->parentWidget();
    // The rect is in splitter coordinates; a pane under another parent is mapped through screen
    // coordinates into that parent's, and a top-level pane gets screen coordinates.
    if (holder != this) {
        const QPoint global = mapToGlobal(target.topLeft());
        target.moveTopLeft(holder ? holder->mapFromGlobal(global) : global);
    }
    pane->setGeometry(target);
    pane->update();
}

void CSSplitter::ApplyPanes(bool bottomToo)
{
    if (bottomToo)
        MovePane(m_bottomPane, m_layout.BottomRect());
    MovePane(m_topPane, m_layout.TopRect());
}

void CSSplitter::SetBarPosHorz(int y)
{
    // No clamp to the minimums here, and both panes are moved even when the bottom one is hidden.
    m_layout.SetClient(ClientRect());
    m_layout.SetBarPosHorz(y);
    ApplyPanes(true);
}

void CSSplitter::RecalcLayout()
{
    m_layout.SetClient(ClientRect());
    m_layout.RecalcLayout();
    ApplyPanes(!m_layout.IsBottomHidden());
}

void CSSplitter::HideBottomPane()
{
    if (m_layout.IsBottomHidden() || !m_bottomPane)
        return;
    m_layout.SetClient(ClientRect());
    m_layout.HideBottomPane();
    m_bottomPane->hide();
    MovePane(m_topPane, m_layout.TopRect());
}

void CSSplitter::ShowBottomPane()
{
    m_layout.SetClient(ClientRect());
    m_layout.ShowBottomPane();
    ApplyPanes(true);
    if (m_bottomPane)
        m_bottomPane->show();
}

void CSSplitter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void CSSplitter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_created)
        RecalcLayout();
}

void CSSplitter::DrawBand()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // Made once, in the parent, so it can lie over panes that are not the splitter's children;
    // mouse-transparent so moves keep reaching the splitter.
    if (!m_band) {
        m_band = new QWidget(parent);
        m_band->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_band->setAutoFillBackground(true);
        QPalette palette = m_band->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Button).darker(130));
        m_band->setPalette(palette);
    }
    const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
    const RECT band = m_layout.TrackingBand(m_trackRect, POINT{origin.x(), origin.y()});
    m_band->setGeometry(band.left, band.top, RectWidth(band), RectHeight(band));
    m_band->raise();
    m_band->show();
}

void CSSplitter::EraseBand()
{
    if (m_band)
        m_band->hide();
}

void CSSplitter::mousePressEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_layout.HitsBar(POINT{pt.x(), pt.y()})) {
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        // The splitter's screen rectangle at press time; each move shifts it by the clamped delta,
        // and TrackingBand derives the band from it.
        m_trackRect = RECT{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
        m_pressY = pt.y();
        m_lastY = pt.y();
        m_pressed = true;
        m_tracking = true;
        DrawBand();
        // Focus is taken so Escape reaches this widget during the drag; the previous holder gets
        // it back on cancel.
        m_focusBefore = QApplication::focusWidget();
        setFocus(Qt::MouseFocusReason);
        setCursor(Qt::SizeVerCursor);
    }
    QWidget::mousePressEvent(event);
}

void CSSplitter::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pt = event->position().toPoint();
    if (m_layout.HitsBar(POINT{pt.x(), pt.y()}))
        setCursor(Qt::SizeVerCursor);
    else if (!m_tracking)
        unsetCursor();
    // trackRect moves by the clamped change, so the band stops at the minimums: last 100 and
    // clamped 120 move it 20 pixels down.
    if (m_tracking) {
        EraseBand();
        m_layout.SetClient(ClientRect());
        const int y = m_layout.ClampBarY(pt.y());
        m_trackRect.top += y - m_lastY;
        m_trackRect.bottom += y - m_lastY;
        DrawBand();
        m_lastY = y;
    }
    QWidget::mouseMoveEvent(event);
}

void CSSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_tracking && m_pressed) {
        m_layout.SetClient(ClientRect());
        const int y = m_layout.ClampBarY(event->position().toPoint().y());
        EraseBand();
        SetBarPosHorz(y);
        // Recording the new height lets RecalcLayout and ShowBottomPane keep it after resizes.
        m_layout.SetBottomPaneHeight(RectHeight(m_layout.BottomRect()));
        m_tracking = false;
        m_pressed = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void CSSplitter::CancelTracking()
{
    // The layout is never changed during a drag, so the panes stay where they were before the
    // press.
    EraseBand();
    if (m_focusBefore && m_focusBefore != this)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_tracking = false;
}

void CSSplitter::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_tracking) {
        CancelTracking();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CSSplitter::event(QEvent* event)
{
    // Escape ends a drag before any shortcut of the window can take it.
    if (event->type() == QEvent::ShortcutOverride && m_tracking &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}
