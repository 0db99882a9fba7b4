// Close requests of the window system for a top-level window while a modal dialog blocks it.
// Qt drops those: the window gets no close event and nothing is said. The watcher hands them to
// the window's own handler instead. On X11 the request is the window manager's WM_DELETE_WINDOW
// (its close button, its close key).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class CBlockedCloseWatcher final : public QAbstractNativeEventFilter {
public:
    // Installs itself in the application for its lifetime. onClose runs later from the event
    // loop, once per request that arrived while a modal dialog was up.
    CBlockedCloseWatcher(QWidget* window, std::function<void()> onClose);
    ~CBlockedCloseWatcher() override;
    CBlockedCloseWatcher(const CBlockedCloseWatcher&) = delete;
    CBlockedCloseWatcher& operator=(const CBlockedCloseWatcher&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether an X11 event (xcb_generic_event_t) is a client message that asks window to close.
    static bool IsXcbDeleteWindow(const void* event, uint32_t window, uint32_t protocolsAtom, uint32_t deleteAtom);
    // The atoms the watcher compares with (read from the X server on first use otherwise).
    void SetAtoms(uint32_t protocolsAtom, uint32_t deleteAtom);

private:
    bool ReadAtoms();

    QPointer<QWidget> m_window;
    std::function<void()> m_onClose;
    uint32_t m_protocolsAtom = 0;
    uint32_t m_deleteAtom = 0;
    bool m_atomsRead = false;
};
