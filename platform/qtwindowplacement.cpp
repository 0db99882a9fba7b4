/*
 * Connects the program's window-placement interface to a Qt top-level widget and the desktop
 * metrics to the primary screen. The widget is held by a QPointer, so once it is deleted every
 * getter returns false and every setter does nothing. Qt window states are translated to SW_ show
 * commands, and QRect to RECT with exclusive right and bottom edges.
 */
#include "platform/qtwindowplacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// QRect(10, 20, 300, 200) becomes {10, 20, 310, 220}.
RECT ToRect(const QRect& r) { return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

constexpr Qt::WindowStates kSizedStates = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;

}  // namespace

bool CQtPlacementWindow::IsWindow() const { return !m_widget.isNull(); }

bool CQtPlacementWindow::IsWindowVisible() const { return m_widget && m_widget->isVisible(); }

bool CQtPlacementWindow::GetWindowPlacement(CWindowPlacement& placement) const
{
    if (!m_widget)
        return false;
    const Qt::WindowStates states = m_widget->windowState();
    // Maximized is tested first, so a window that is both maximized and minimized reports
    // SW_SHOWMAXIMIZED.
    if (states & Qt::WindowMaximized)
        placement.showCmd = SW_SHOWMAXIMIZED;
    else if (states & Qt::WindowMinimized)
        placement.showCmd = SW_SHOWMINIMIZED;
    else
        placement.showCmd = SW_SHOWNORMAL;
    QRect normal = m_widget->geometry();
    // The saved normal geometry is used only while the window is maximized, minimized or full
    // screen and Qt holds a valid one. Otherwise the current geometry is the normal one.
    if ((states & kSizedStates) && m_widget->normalGeometry().isValid())
        normal = m_widget->normalGeometry();
    placement.normalPosition = ToRect(normal);
    return true;
}

bool CQtPlacementWindow::SetWindowPlacement(const CWindowPlacement& placement)
{
    if (!m_widget)
        return false;
    const RECT& r = placement.normalPosition;
    // The normal rectangle can only be set on a window in its normal state.
    if (m_widget->windowState() & kSizedStates)
        m_widget->setWindowState(m_widget->windowState() & ~kSizedStates);
    m_widget->setGeometry(r.left, r.top, RectWidth(r), RectHeight(r));
    switch (placement.showCmd) {
    case SW_HIDE: m_widget->hide(); break;
    case SW_SHOWMAXIMIZED: m_widget->showMaximized(); break;
    case SW_SHOWMINIMIZED: m_widget->showMinimized(); break;
    // SW_SHOWNORMAL and every other command re-show the window only if it is already visible, so a
    // hidden window stays hidden with its new geometry.
    default:
        if (m_widget->isVisible())
            m_widget->showNormal();
        break;
    }
    return true;
}

void CQtPlacementWindow::ShowMaximized()
{
    if (m_widget)
        m_widget->showMaximized();
}

bool CQtPlacementWindow::GetWorkArea(RECT& area) const
{
    QScreen* screen = m_widget ? m_widget->screen() : nullptr;
    if (!screen)
        return false;
    area = ToRect(screen->availableGeometry());
    return true;
}

void InstallQtDesktopMetrics()
{
    SetDesktopMetrics(
        [](RECT& area) {
            QScreen* screen = QGuiApplication::primaryScreen();
            // Without a primary screen the work area is reported as unavailable, and the screen
            // size as 0 by 0.
            if (!screen)
                return false;
            area = ToRect(screen->availableGeometry());
            return true;
        },
        []() {
            QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? SIZE{screen->size().width(), screen->size().height()} : SIZE{0, 0};
        });
}
