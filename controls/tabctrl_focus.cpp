/*
 * Turns every application focus change into focus messages for listeners kept in one process-wide
 * map from listener to window. Get builds the registry once and tries to hook on every call, so it
 * connects as soon as an application object exists. Each change becomes a kill message for the old
 * widget and then a set message for the new one. The recursive mutex lets a listener register or
 * unregister from inside its own callback.
 */
#include "controls/tabctrl_focus.h"

#include <new>
#include <vector>

#include <QApplication>
#include <QWidget>

CTabCtrlCallWndHook& CTabCtrlCallWndHook::Get()
{
    static CTabCtrlCallWndHook registry;
    registry.InstallHook();
    return registry;
}

CTabCtrlCallWndHook::~CTabCtrlCallWndHook()
{
    if (m_Hooked)
        QObject::disconnect(m_Hook);
}

void CTabCtrlCallWndHook::InstallHook()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_Hooked || !qApp)
        return;
    // A focus change is the kill message of the old window, then the set message of the new one.
    m_Hook = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget* old, QWidget* now) {
        if (old)
            OnFocusMessage(false, old);
        if (now)
            OnFocusMessage(true, now);
    });
    m_Hooked = true;
}

bool CTabCtrlCallWndHook::Register(IFocusHookListener* listener, QWidget* window)
{
    if (!listener)
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    try {
        // A listener already present gets its window replaced and is not stored twice.
        m_Entries[listener] = window;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CTabCtrlCallWndHook::Unregister(IFocusHookListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_Entries.erase(listener);
}

bool CTabCtrlCallWndHook::IsRegistered(IFocusHookListener* listener) const
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Entries.count(listener) != 0;
}

void CTabCtrlCallWndHook::OnFocusMessage(bool setFocus, QWidget* window)
{
    if (!window)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    std::vector<IFocusHookListener*> hits;
    // Matches are collected before any callback runs, so the map is not being walked while a
    // callback changes it.
    for (const auto& entry : m_Entries) {
        for (QWidget* w = window; w; w = w->parentWidget()) {
            if (w == entry.second) {
                hits.push_back(entry.first);
                break;
            }
        }
    }
    // A listener may leave the registry while another one is told.
    for (IFocusHookListener* listener : hits) {
        if (m_Entries.count(listener))
            listener->OnFocusHook(setFocus, window);
    }
}
