/*
 * Passes the window manager's close requests to the watched window's handler while another widget
 * is the active modal dialog. The watcher is an application-wide native event filter, present from
 * construction to destruction. For each X11 client message it checks that the message targets the
 * window and carries WM_PROTOCOLS with WM_DELETE_WINDOW. A matching message is consumed, and the
 * callback is queued on the event loop. The two atoms are looked up once, through the
 * already-loaded X protocol library, or come from SetAtoms.
 */
#include "platform/closerequest.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

// Compared with an event's first byte after its top bit, which marks events sent by another
// client, is masked off.
constexpr uint8_t kXcbClientMessage = 33;

// The parts of the X protocol library the watcher calls, reached in the library the platform
// plugin already loaded (the program does not link it).
struct CXcbCookie {
    unsigned int sequence;
};
// The X protocol library allocates and fills this reply, so the field order and sizes must match
// its own reply layout; only atom is read.
struct CXcbAtomReply {
    uint8_t responseType;
    uint8_t pad0;
    uint16_t sequence;
    uint32_t length;
    uint32_t atom;
};
using XcbInternAtom = CXcbCookie (*)(void* connection, uint8_t onlyIfExists, uint16_t length, const char* name);
using XcbInternAtomReply = CXcbAtomReply* (*)(void* connection, CXcbCookie cookie, void** error);

// Interns the name with onlyIfExists 0, so the server creates the atom if it is missing, and waits
// for the reply. Without a reply it returns 0. The library allocates both the error and the reply,
// and they are freed here.
uint32_t InternAtom(void* connection, XcbInternAtom intern, XcbInternAtomReply reply, const char* name)
{
    void* error = nullptr;
    CXcbAtomReply* answer = reply(connection, intern(connection, 0, uint16_t(std::strlen(name)), name), &error);
    std::free(error);
    if (answer == nullptr)
        return 0;
    const uint32_t atom = answer->atom;
    std::free(answer);
    return atom;
}

}  // namespace

CBlockedCloseWatcher::CBlockedCloseWatcher(QWidget* window, std::function<void()> onClose)
    : m_window(window), m_onClose(std::move(onClose))
{
    // With no application instance yet, the filter is never installed and the watcher sees no
    // events.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

CBlockedCloseWatcher::~CBlockedCloseWatcher()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void CBlockedCloseWatcher::SetAtoms(uint32_t protocolsAtom, uint32_t deleteAtom)
{
    m_protocolsAtom = protocolsAtom;
    m_deleteAtom = deleteAtom;
    m_atomsRead = true;
}

bool CBlockedCloseWatcher::ReadAtoms()
{
    // m_atomsRead is set before the lookup, so a failed lookup is not retried on every later
    // event. The result stays "no delete atom", and nothing matches.
    if (m_atomsRead)
        return m_deleteAtom != 0;
    m_atomsRead = true;
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    void* connection = x11 ? static_cast<void*>(x11->connection()) : nullptr;
    // RTLD_NOLOAD only returns a handle when the library is already in the process, so nothing new
    // is loaded. The dlclose below balances the reference this takes.
    void* library = connection ? dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (library == nullptr)
        return false;
    auto intern = reinterpret_cast<XcbInternAtom>(dlsym(library, "xcb_intern_atom"));
    auto reply = reinterpret_cast<XcbInternAtomReply>(dlsym(library, "xcb_intern_atom_reply"));
    if (intern != nullptr && reply != nullptr) {
        m_protocolsAtom = InternAtom(connection, intern, reply, "WM_PROTOCOLS");
        m_deleteAtom = InternAtom(connection, intern, reply, "WM_DELETE_WINDOW");
    }
    dlclose(library);
#endif
    return m_deleteAtom != 0;
}

bool CBlockedCloseWatcher::IsXcbDeleteWindow(const void* event, uint32_t window, uint32_t protocolsAtom,
                                             uint32_t deleteAtom)
{
    // xcb_client_message_event_t: type, format, sequence, window, message type, 20 bytes of data.
    const auto* bytes = static_cast<const uint8_t*>(event);
    // Bytes 0 and 1 are the response type and the format; a format of 32 means the data is a list
    // of 32-bit words. The values are copied out with memcpy because the event pointer need not be
    // aligned for 32-bit reads.
    if (bytes == nullptr || (bytes[0] & 0x7f) != kXcbClientMessage || bytes[1] != 32)
        return false;
    uint32_t target = 0;
    uint32_t type = 0;
    uint32_t first = 0;
    std::memcpy(&target, bytes + 4, 4);
    std::memcpy(&type, bytes + 8, 4);
    std::memcpy(&first, bytes + 12, 4);
    // The deleteAtom check keeps a zero atom, meaning never read, from matching a zero data word.
    return target == window && type == protocolsAtom && first == deleteAtom && deleteAtom != 0;
}

bool CBlockedCloseWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    (void)result;
    if (!m_window || eventType != "xcb_generic_event_t")
        return false;
    // Without a modal dialog the window's close event comes as usual.
    QWidget* modal = QApplication::activeModalWidget();
    // When the watched window is itself the modal widget, Qt delivers its close event normally.
    if (modal == nullptr || modal == m_window)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(message);
    // This cheap type check comes before ReadAtoms, so the server is only queried once a client
    // message appears. Checking WA_WState_Created keeps winId() from creating a native window just
    // to compare ids.
    if (bytes == nullptr || (bytes[0] & 0x7f) != kXcbClientMessage || !m_window->testAttribute(Qt::WA_WState_Created))
        return false;
    if (!ReadAtoms() || !IsXcbDeleteWindow(message, uint32_t(m_window->winId()), m_protocolsAtom, m_deleteAtom))
        return false;
    // Answered from the event loop, not inside the platform's event handling.
    QTimer::singleShot(0, m_window, [onClose = m_onClose] { onClose(); });
    // Returning true stops Qt from handling the request as well.
    return true;
}
