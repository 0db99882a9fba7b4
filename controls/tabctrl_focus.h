// Focus tracking for tab controls: one process-wide registry of controls that want to know
// whether the keyboard focus is inside them. Every focus change of the application is passed to
// the controls whose window is the focus window or one of its ancestors.
#pragma once

#include <map>
#include <mutex>

#include <QMetaObject>

class QWidget;

// Told when a window at or below the registered window gains (true) or loses (false) the focus.
class IFocusHookListener {
public:
    virtual ~IFocusHookListener() = default;
    virtual void OnFocusHook(bool active, QWidget* window) = 0;
};

class CTabCtrlCallWndHook final {
public:
    // The registry, made the first time it is needed and kept to process exit.
    static CTabCtrlCallWndHook& Get();

    CTabCtrlCallWndHook(const CTabCtrlCallWndHook&) = delete;
    CTabCtrlCallWndHook& operator=(const CTabCtrlCallWndHook&) = delete;

    // Adds or replaces the listener's entry; false when it cannot be stored.
    bool Register(IFocusHookListener* listener, QWidget* window);
    void Unregister(IFocusHookListener* listener);
    bool IsRegistered(IFocusHookListener* listener) const;

    // One focus message (set or kill) for a window: every registered listener whose window is
    // that window or one of its ancestors hears of it.
    void OnFocusMessage(bool setFocus, QWidget* window);

private:
    CTabCtrlCallWndHook() = default;
    ~CTabCtrlCallWndHook();
    // Hooks the application's focus changes once an application object exists.
    void InstallHook();

    mutable std::recursive_mutex m_Lock;
    std::map<IFocusHookListener*, QWidget*> m_Entries;
    QMetaObject::Connection m_Hook;
    bool m_Hooked = false;
};
