// A mouse as the window system drives it: each event goes to the window that holds the mouse,
// else to the top-level window under the pointer, stamped with the window system's time, so
// that Qt itself makes a double click of two quick clicks wherever they land. Posted events are
// handled between events, as the event loop does.
#pragma once

#include <ostream>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

class CUserMouse final {
public:
    void Move(const QPoint& global) { Send(global, Qt::NoButton, QEvent::MouseMove); }
    void Press(const QPoint& global, Qt::MouseButton button)
    {
        m_buttons |= button;
        Send(global, button, QEvent::MouseButtonPress);
    }
    void Release(const QPoint& global, Qt::MouseButton button)
    {
        m_buttons &= ~Qt::MouseButtons(button);
        Send(global, button, QEvent::MouseButtonRelease);
    }
    void Click(const QPoint& global, Qt::MouseButton button = Qt::LeftButton)
    {
        Press(global, button);
        Release(global, button);
        Pause();
    }
    void DoubleClick(const QPoint& global, Qt::MouseButton button = Qt::LeftButton)
    {
        Press(global, button);
        Release(global, button);
        Press(global, button);
        Release(global, button);
        Pause();
    }
    // Long enough that the next click starts a new gesture.
    static void Pause() { QTest::lastMouseTimestamp += 2 * QTest::mouseDoubleClickInterval; }

    // The window the next event at global reaches.
    static QWindow* TargetAt(const QPoint& global)
    {
        QWidget* target = QWidget::mouseGrabber();
        if (target == nullptr)
            target = QApplication::topLevelAt(global);
        return target != nullptr ? target->window()->windowHandle() : nullptr;
    }

private:
    void Send(const QPoint& global, Qt::MouseButton button, QEvent::Type type)
    {
        QApplication::processEvents();
        QWindow* window = TargetAt(global);
        if (window == nullptr)
            return;
        QTest::lastMouseTimestamp += 20;
        qt_handleMouseEvent(window, QPointF(window->mapFromGlobal(global)), QPointF(global), m_buttons, button, type,
                            Qt::NoModifier, QTest::lastMouseTimestamp);
        QApplication::processEvents();
    }

    Qt::MouseButtons m_buttons;
};

// The mouse button events a widget receives, with their screen points.
class CButtonEvents final : public QObject {
public:
    struct Event {
        QEvent::Type type;
        Qt::MouseButton button;
        QPoint global;
        bool operator==(const Event& o) const { return type == o.type && button == o.button && global == o.global; }
    };

    explicit CButtonEvents(QWidget* widget) { widget->installEventFilter(this); }
    // The events of a double click at a point.
    static std::vector<Event> DoubleClick(const QPoint& global, Qt::MouseButton button = Qt::LeftButton)
    {
        return {{QEvent::MouseButtonPress, button, global},
                {QEvent::MouseButtonRelease, button, global},
                {QEvent::MouseButtonDblClick, button, global},
                {QEvent::MouseButtonRelease, button, global}};
    }
    static std::vector<Event> Click(const QPoint& global, Qt::MouseButton button = Qt::LeftButton)
    {
        return {{QEvent::MouseButtonPress, button, global}, {QEvent::MouseButtonRelease, button, global}};
    }

    std::vector<Event> events;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(e);
            events.push_back(Event{e->type(), m->button(), m->globalPosition().toPoint()});
            break;
        }
        default: break;
        }
        return false;
    }
};

inline void PrintTo(const CButtonEvents::Event& e, std::ostream* os)
{
    *os << "{" << int(e.type) << ", " << int(e.button) << ", " << e.global.x() << "," << e.global.y() << "}";
}
