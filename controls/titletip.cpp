// The title tip of cut-off cells and the tree control with topmost tooltips.
#include "controls/titletip.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "controls/listheader.h"

CTitleTip::CTitleTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("ZTitleTip"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

CTitleTip::~CTitleTip()
{
    if (m_owner != nullptr)
        m_owner->removeEventFilter(this);
    Dismiss();
}

bool CTitleTip::Create(QWidget* owner)
{
    if (m_owner != nullptr)
        m_owner->removeEventFilter(this);
    m_owner = owner;
    if (owner != nullptr)
        owner->installEventFilter(this);
    return owner != nullptr;
}

void CTitleTip::Show(const RECT& cell, const char16_t* text, int xOffset, int yOffset, bool force)
{
    if (isVisible() || m_owner == nullptr)
        return;
    const QPoint origin = m_owner->mapToGlobal(QPoint(0, 0));
    const RECT screen{cell.left + origin.x(), cell.top + origin.y(), cell.right + origin.x(), cell.bottom + origin.y()};
    const char16_t* shown = text != nullptr ? text : u"";
    const bool sameCell = screen.left == m_cell.left && screen.top == m_cell.top && screen.right == m_cell.right &&
                          screen.bottom == m_cell.bottom;
    if (sameCell && m_text.Compare(shown) == 0)
        return;
    m_cell = screen;
    m_text = shown;
    if (m_text.IsEmpty())
        return;
    // Each line's advance, and the lines' height.
    const QFontMetrics metrics(m_owner->font());
    const QStringList lines = QString::fromUtf16(m_text.Get()).split(QLatin1Char('\n'));
    m_textWidth = 0;
    for (const QString& line : lines)
        m_textWidth = std::max(m_textWidth, metrics.horizontalAdvance(line));
    m_textHeight = metrics.height() + (static_cast<int>(lines.size()) - 1) * metrics.lineSpacing();
    if (!force && m_textWidth < RectWidth(cell) - 2)
        return;
    setFont(m_owner->font());
    setGeometry(screen.left + xOffset, screen.top + yOffset, m_textWidth + 5, m_textHeight + 5);
    show();
    raise();
    repaint();
    grabMouse();
    ++m_shows;
}

void CTitleTip::Dismiss()
{
    m_doubleClicked = false;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    hide();
}

void CTitleTip::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), ListQColor(ListSysColor(*this, kColorInfoBk)));
    dc.setPen(QColor(Qt::black));
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
    dc.setFont(m_owner != nullptr ? m_owner->font() : font());
    dc.setPen(ListQColor(ListSysColor(*this, kColorInfoText)));
    const QRect client = rect().adjusted(1, 1, -1, -1);
    const QRect textRect = client.adjusted((client.width() - m_textWidth) / 2, 0, 0, 0);
    dc.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf16(m_text.Get()));
}

QWidget* CTitleTip::TargetAt(const QPoint& global) const
{
    QWidget* under = QApplication::widgetAt(global);
    if (under == nullptr || under == this)
        return m_owner;
    return under;
}

void CTitleTip::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint global = e->globalPosition().toPoint();
    if (global.x() >= m_cell.left && global.x() < m_cell.right && global.y() >= m_cell.top &&
        global.y() < m_cell.bottom)
        return;
    Dismiss();
    QWidget* target = TargetAt(global);
    if (target == nullptr)
        return;
    auto* move = new QMouseEvent(QEvent::MouseMove, QPointF(target->mapFromGlobal(global)), QPointF(global),
                                 Qt::NoButton, e->buttons(), e->modifiers());
    QApplication::postEvent(target, move);
}

void CTitleTip::mousePressEvent(QMouseEvent* e)
{
    // A left press on the cell leaves the tip up and holding the mouse, so that the second click
    // of a double click lands here too and Qt pairs the two. Any other press ends the tip first:
    // a menu may follow.
    const QPoint global = e->globalPosition().toPoint();
    const bool inCell = global.x() >= m_cell.left && global.x() < m_cell.right && global.y() >= m_cell.top &&
                        global.y() < m_cell.bottom;
    if (e->button() != Qt::LeftButton || !inCell)
        Dismiss();
    Forward(e);
}

void CTitleTip::mouseReleaseEvent(QMouseEvent* e)
{
    Forward(e);
    // The release that ends a double click ends the tip: the double click may open something.
    if (m_doubleClicked)
        Dismiss();
}

void CTitleTip::mouseDoubleClickEvent(QMouseEvent* e)
{
    m_doubleClicked = true;
    Forward(e);
}

void CTitleTip::Forward(QMouseEvent* e)
{
    e->accept();
    if (m_owner == nullptr)
        return;
    // The same event at the same screen point, for the list.
    const QPoint global = e->globalPosition().toPoint();
    auto* copy = new QMouseEvent(e->type(), QPointF(m_owner->mapFromGlobal(global)), QPointF(global), e->button(),
                                 e->buttons(), e->modifiers());
    copy->setTimestamp(e->timestamp());
    QApplication::postEvent(m_owner, copy);
}

void CTitleTip::wheelEvent(QWheelEvent* e)
{
    // The tip holds the mouse, so the wheel comes here: it goes on to the window under the
    // cursor (the owner when that is the tip), and the tip goes, as the cell moves away.
    const QPoint global = e->globalPosition().toPoint();
    Dismiss();
    QWidget* target = TargetAt(global);
    if (target == nullptr)
        return;
    auto* wheel = new QWheelEvent(QPointF(target->mapFromGlobal(global)), QPointF(global), e->pixelDelta(),
                                  e->angleDelta(), e->buttons(), e->modifiers(), e->phase(), e->inverted(),
                                  e->source());
    QApplication::postEvent(target, wheel);
    e->accept();
}

bool CTitleTip::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_owner && isVisible()) {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Hide:
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
            // The key still reaches the list.
            Dismiss();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

bool CTopTipTreeCtrl::viewportEvent(QEvent* e)
{
    const bool result = QTreeWidget::viewportEvent(e);
    if (e->type() == QEvent::ToolTip) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible())
                w->raise();
        }
    }
    return result;
}
