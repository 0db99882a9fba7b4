/*
 * Builds each browser from a page, a view and a web-channel bridge, and forwards the engine's
 * signals to the browser's CBrowserClient. Page queries arrive through the bridge's slots. A long
 * query's text is fetched by a take script, one take at a time, while later calls wait in a queue;
 * each query is then passed to the client's CMessageRouter. Main-frame navigation, renderer end
 * and close drop the pending queries. Navigations are filtered by page-file ownership, the
 * program-pages-only setting and the site lock. A global id map of live browsers serves FromPage,
 * FromIdentifier and CloseAllBrowsers, and loads whose end the engine does not report are polled
 * until they complete.
 */
#include "platform/web/webbrowser.h"

#include <signal.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMimeData>
#include <QMenu>
#include <QStringEncoder>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "foundation/urlcheck.h"
#include "platform/web/downloadorigin.h"
#include "platform/web/browserclient.h"
#include "platform/web/answerask.h"
#include "platform/web/pagescripts.h"
#include "platform/web/queryrouter.h"
#include "platform/web/sitelock.h"
#include "platform/web/webbrowser_p.h"
#include "platform/web/webengine.h"
#include "platform/web/webinternal.h"

namespace {

// Ids start at 1 and only grow, so an id is never given twice in one process.
int g_nextBrowserId = 1;
// Holds raw pointers: the constructor adds each browser and the destructor removes it, so every
// entry is a live browser.
std::map<int, CWebBrowser*> g_browsers;

const char kBridgeScriptName[] = "kst-bridge";
// Used by GrabPixels as the longest wait for the view's own redraw once the page has reported its
// frame.
constexpr int kSettleMs = 50;
// A load whose end the engine does not report is looked at this often, for two minutes at most.
constexpr int kUnreportedLoadCheckMs = 100;
// CheckUnreportedLoad stops the polling timer once its counter passes this number.
constexpr int kUnreportedLoadChecks = 1200;
// The status of the end reported for such a load (none of the engine's).
constexpr int kUnreportedLoadEnd = -1;
// Calls done once, after the watched widget's next timer event (its redraw) or on Fire().
class CRenderWatch final : public QObject {
public:
    // The watch is a child of the widget, so it goes with the widget even if it never fires.
    CRenderWatch(QWidget* widget, std::function<void()> done) : QObject(widget), m_done(std::move(done))
    {
        widget->installEventFilter(this);
    }
    void Fire()
    {
        // Only the first call counts: a timer event and the kSettleMs fallback may both arrive.
        if (m_fired)
            return;
        m_fired = true;
        // Posted rather than called, so done runs after the event that triggered it has finished.
        QTimer::singleShot(0, m_done);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        (void)watched;
        if (event->type() == QEvent::Timer)
            Fire();  // the redraw runs in this event; the grab comes after it
        return false;
    }

private:
    std::function<void()> m_done;
    bool m_fired = false;
};

// Engine addresses, such as the internal scheme behind the pseudo host, are turned into the
// address the page asked for before any client sees them.
QString Visible(const QUrl& url) { return WebToVisibleUrl(url).toString(); }

// The document's own title. The engine names a document that has none (yet) by its address;
// the current history entry holds only what the document set, so a title it does not hold is
// that stand-in, and the document has no title: empty.
QString DocumentTitle(QWebEnginePage* page, const QString& title)
{
    // An empty title, or no page, gives an empty title without looking at the history.
    if (title.isEmpty() || !page)
        return QString();
    const QWebEngineHistoryItem current = page->history()->currentItem();
    // A reported title that differs from the current history item's title, or a history with no
    // valid item, gives an empty string.
    return current.isValid() && current.title() == title ? title : QString();
}

EPermission PermissionOf(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Geolocation: return kPermissionGeolocation;
    case QWebEnginePage::MediaAudioCapture: return kPermissionMediaAudio;
    case QWebEnginePage::MediaVideoCapture: return kPermissionMediaVideo;
    case QWebEnginePage::MediaAudioVideoCapture: return kPermissionMediaAudioVideo;
    case QWebEnginePage::Notifications: return kPermissionNotifications;
    case QWebEnginePage::MouseLock: return kPermissionMouseLock;
    case QWebEnginePage::DesktopVideoCapture: return kPermissionDesktopVideo;
    case QWebEnginePage::DesktopAudioVideoCapture: return kPermissionDesktopAudioVideo;
    }
    // Any feature not listed above maps to kPermissionOther.
    return kPermissionOther;
}

unsigned ModifiersOf(Qt::KeyboardModifiers m, bool autoRepeat)
{
    // Each modifier sets one flag. Example: Shift+Control held on an auto-repeated key gives
    // kEventFlagShiftDown | kEventFlagControlDown | kEventFlagIsRepeat.
    unsigned flags = kEventFlagNone;
    if (m & Qt::ShiftModifier)
        flags |= kEventFlagShiftDown;
    if (m & Qt::ControlModifier)
        flags |= kEventFlagControlDown;
    if (m & Qt::AltModifier)
        flags |= kEventFlagAltDown;
    if (m & Qt::MetaModifier)
        flags |= kEventFlagCommandDown;
    if (m & Qt::KeypadModifier)
        flags |= kEventFlagIsKeyPad;
    if (autoRepeat)
        flags |= kEventFlagIsRepeat;
    return flags;
}

}  // namespace

// ---- key codes ----

int WindowsKeyCodeOf(int key, const QString& text)
{
    // Qt's values for A to Z and 0 to 9 equal their ASCII codes, which are also the Windows key
    // codes, so they are returned as they are.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;  // 'A'..'Z'
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key;  // '0'..'9'
    // The function keys are consecutive in both numberings. Example: F5 gives 0x70 + 4 = 0x74, and
    // F24 gives 0x87.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    // Keys that share a physical key, such as Comma and Less, map to one code, so a shifted
    // character reports the same key as the plain one.
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Hangul: return 0x15;
    case Qt::Key_Hangul_Hanja: return 0x19;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Help: return 0x2F;
    case Qt::Key_Meta: return 0x5B;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: break;
    }
    // Shifted digits keep the digit's key.
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    // Qt reports a shifted digit by its symbol, for example Qt::Key_Exclam for "!", and that
    // symbol is not in the switch. Its text finds the digit by position: "!" is at index 1 and
    // gives '1'. Any other key gives 0.
    if (text.size() == 1) {
        const char16_t c = text.at(0).unicode();
        for (int i = 0; i < 10; ++i)
            if (c == static_cast<char16_t>(kShiftedDigits[i]))
                return '0' + i;
    }
    return 0;
}

// ---- CFillParent ----

CFillParent::CFillParent(QWidget* child) : QObject(child), m_child(child)
{
    // Without a parent at construction nothing is watched, and the child is never resized.
    if (QWidget* parent = child->parentWidget()) {
        parent->installEventFilter(this);
        child->setGeometry(parent->rect());
    }
}

bool CFillParent::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the child's current parent are followed. Returning false lets the parent
    // handle its own resize as usual.
    if (event->type() == QEvent::Resize && m_child && watched == m_child->parentWidget())
        m_child->setGeometry(m_child->parentWidget()->rect());
    return false;
}

// ---- CWebBridge ----

CWebBridge::CWebBridge(CWebBrowser* browser) : QObject(browser), m_browser(browser), m_channel(new QWebChannel(this))
{
    // The bridge script reaches these slots by this object name through the channel that Build
    // installs on the page.
    m_channel->registerObject(QString::fromLatin1(kBridgeObjectName), this);
}

CHeldTakeKnobs& HeldTakeKnobs()
{
    // A single function-local instance is shared by every bridge in the process, so changing the
    // take limits, timeout or hold-back affects all browsers at once.
    static CHeldTakeKnobs knobs;
    return knobs;
}

namespace {

// The bridge script's document tokens and keys: 32 hex digits (they go into the take script).
bool IsBridgeKey(const QString& s)
{
    // Only exactly 32 lower-case hex digits pass; upper-case digits fail. The token and the key
    // are spliced between quotes in the take script, so only these characters ever reach it.
    if (s.size() != 32)
        return false;
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// The text of a take script's value: a string, or pieces (strings, and numbers for lone
// surrogates).
bool HeldText(const QVariant& value, QString* text)
{
    // A plain string is taken as it is.
    if (value.typeId() == QMetaType::QString) {
        *text = value.toString();
        return true;
    }
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList parts = value.toList();
    // The first pass only sizes the result: a string counts its length and a number counts one
    // unit.
    qsizetype size = 0;
    for (const QVariant& part : parts)
        size += part.typeId() == QMetaType::QString ? part.toString().size() : 1;
    text->clear();
    text->reserve(size);
    for (const QVariant& part : parts) {
        if (part.typeId() == QMetaType::QString) {
            *text += part.toString();
            continue;
        }
        bool ok = false;
        const int unit = part.toInt(&ok);
        // A number outside D800 to DFFF, or a part that is neither a string nor a number, rejects
        // the whole value. Example: ["ab", 55357] gives "ab" followed by the single unit D83D,
        // three units in all.
        if (!ok || unit < 0xD800 || unit > 0xDFFF)
            return false;
        *text += QChar(static_cast<char16_t>(unit));
    }
    return true;
}

}  // namespace

void CWebBridge::hello(const QString& documentToken)
{
    // Repeated greetings from the same document change nothing.
    if (documentToken == m_currentDocument)
        return;
    // A new document in the top frame: queries of the one before are gone.
    if (!m_currentDocument.isEmpty())
        m_browser->DropQueries();
    DropTransfers();
    m_currentDocument = documentToken;
}

void CWebBridge::query(const QString& documentToken, int pageId, const QString& request, bool persistent,
                       const QString& frameUrl, bool isMainFrame)
{
    // Calls from a document that is no longer current are ignored without a reply.
    if (documentToken != m_currentDocument)
        return;
    // The limit is checked before queuing, so an oversize request is refused even while a take
    // runs, and the refusal itself then waits its turn.
    if (request.size() > HeldTakeKnobs().maxChars) {
        RefuseTooLong(documentToken, pageId);
        return;
    }
    // While a long text is being taken, later calls wait, so that they reach the router in the
    // order the page sent them. Replaying the call checks the document token again.
    if (m_taking) {
        m_waiting.push_back({[this, documentToken, pageId, request, persistent, frameUrl, isMainFrame]() {
                                 query(documentToken, pageId, request, persistent, frameUrl, isMainFrame);
                             },
                             documentToken, pageId});
        return;
    }
    Route(documentToken, pageId, request, persistent, frameUrl, isMainFrame);
}

void CWebBridge::queryHeld(const QString& documentToken, int pageId, const QString& key, int length, bool persistent,
                           const QString& frameUrl, bool isMainFrame)
{
    // Malformed calls are ignored silently, because the key and token go into a script and a
    // length of zero or less announces nothing to take.
    if (documentToken != m_currentDocument || !IsBridgeKey(documentToken) || !IsBridgeKey(key) || length <= 0)
        return;
    if (length > HeldTakeKnobs().maxChars) {
        // Never taken: the page drops the text when it hears of the failure.
        RefuseTooLong(documentToken, pageId);
        return;
    }
    CHeld held;
    held.documentToken = documentToken;
    held.pageId = pageId;
    held.key = key;
    held.length = length;
    held.persistent = persistent;
    held.frameUrl = frameUrl;
    held.isMainFrame = isMainFrame;
    if (m_taking) {
        m_waiting.push_back({[this, held]() {
                                 queryHeld(held.documentToken, held.pageId, held.key, held.length, held.persistent,
                                           held.frameUrl, held.isMainFrame);
                             },
                             documentToken, pageId});
        return;
    }
    StartTake(held);
}

// Sends the failure with state 2, the too-long message and kQueryTooLongCode; no handler hears of
// the query.
void CWebBridge::RefuseTooLong(const QString& documentToken, int pageId)
{
    if (m_taking) {
        // After the ones before it, so that the page hears of its queries in order.
        m_waiting.push_back({[this, documentToken, pageId]() { RefuseTooLong(documentToken, pageId); }, documentToken,
                             pageId});
        return;
    }
    emit reply(documentToken, pageId, 2, QString::fromLatin1(kQueryTooLongMessage), kQueryTooLongCode);
}

// A take asks the page for one held text. The new serial makes any answer or timeout of an earlier
// take stale, and the timer ends this take with an empty value, which counts as a failed transfer.
void CWebBridge::StartTake(const CHeld& held)
{
    m_taking = true;
    m_held = held;
    const int serial = ++m_takeSerial;
    CHeldTakeKnobs& knobs = HeldTakeKnobs();
    QTimer::singleShot(knobs.timeoutMs, this, [this, serial]() { EndTake(serial, QVariant()); });
    // The take function is called with the token and key only if the page defines it; otherwise
    // the script yields null, and the take then fails as a transfer.
    const QString code = QStringLiteral("(function (f) { return typeof f === 'function' ? f('%1', '%2') : null; })(window.%3)")
                             .arg(held.documentToken, held.key, QString::fromLatin1(kTakeHeldFunction));
    const QPointer<CWebBridge> self = this;
    // The page is looked up when the take runs, not when it is built, because a held-back take may
    // run much later.
    auto take = [self, serial, code]() {
        QWebEnginePage* page = self ? self->m_browser->GetPage() : nullptr;
        if (!page)
            return;
        // The script runs in the browser's own script world, where the bridge script defines the
        // take function.
        page->runJavaScript(code, self->m_browser->GetScriptWorld(), [self, serial](const QVariant& value) {
            if (self)
                self->EndTake(serial, value);
        });
    };
    // With holdBack set the take is only stored in the shared knobs, and whoever runs it later
    // starts the script; the timeout stays armed meanwhile.
    if (knobs.holdBack)
        knobs.heldBack.push_back(take);
    else
        take();
}

void CWebBridge::EndTake(int serial, const QVariant& value)
{
    // A late answer, or the timeout after an answer, finds a newer serial or no take running and
    // does nothing.
    if (!m_taking || serial != m_takeSerial)
        return;  // dropped, timed out or already ended
    m_taking = false;
    // The state is cleared before routing, because a handler answering or cancelling from inside
    // Route must find no take in progress.
    const CHeld held = m_held;
    m_held = CHeld();
    QString text;
    const QPointer<CWebBridge> self = this;
    // The text must have exactly the announced length in UTF-16 units. A shorter or longer text, a
    // null value or the timeout's empty value all fail the transfer.
    if (HeldText(value, &text) && text.size() == held.length) {
        Route(held.documentToken, held.pageId, text, held.persistent, held.frameUrl, held.isMainFrame);
    } else {
        // Handlers never saw it: the page alone hears of the failure.
        emit reply(held.documentToken, held.pageId, 2, QString::fromLatin1(kQueryTransferFailedMessage),
                   kQueryTransferFailedCode);
    }
    // Routing may delete the bridge, for example when a handler closes the browser, so the queue
    // is run only while the bridge still exists.
    if (self)
        RunWaiting();
}

void CWebBridge::RunWaiting()
{
    const QPointer<CWebBridge> self = this;
    // Runs queued calls in order until one starts a new take; the rest wait for that take's
    // EndTake.
    while (self && !m_taking && !m_waiting.empty()) {
        std::function<void()> next = std::move(m_waiting.front().run);
        m_waiting.pop_front();
        next();
    }
}

void CWebBridge::DropTransfers()
{
    std::vector<std::pair<QString, int>> dropped;
    // Queued cancels carry page id -1 and are skipped, so the page gets a forget reply only for
    // its own queries, not for its cancels.
    if (m_taking)
        dropped.emplace_back(m_held.documentToken, m_held.pageId);
    for (const CWaiting& w : m_waiting)
        if (w.pageId >= 0)
            dropped.emplace_back(w.documentToken, w.pageId);
    m_waiting.clear();
    m_taking = false;
    // Raising the serial turns any script answer or timeout of the dropped take into a stale call.
    ++m_takeSerial;
    m_held = CHeld();
    // The page forgets them (and their held texts) without calling back.
    for (const auto& [token, pageId] : dropped)
        emit reply(token, pageId, 3, QString(), 0);
}

void CWebBridge::Route(const QString& documentToken, int pageId, const QString& request, bool persistent,
                       const QString& frameUrl, bool isMainFrame)
{
    CMessageRouter* router = m_browser->Router();
    // Without a router the query fails at once with the unhandled code, just as when no handler
    // takes it.
    if (!router) {
        emit reply(documentToken, pageId, 2, QString::fromLatin1(kQueryUnhandledMessage), kQueryUnhandledCode);
        return;
    }
    CMessageRouter::CPageQuery q;
    q.documentToken = documentToken;
    q.pageId = pageId;
    // The frame address is turned into its visible form, which handlers see and which the page
    // itself chose.
    q.frameUrl = Visible(QUrl(frameUrl));
    q.isMainFrame = isMainFrame;
    q.request = request;
    q.persistent = persistent;
    // Handlers may ask which in-memory page sent it (a host tells its pages apart by that).
    const QPointer<CWebBrowser> browser = m_browser;
    // The previous value is saved and restored, so a query routed while another is being routed
    // leaves the outer one's number in place. The restore is skipped when the browser was deleted
    // during routing.
    const int previous = m_browser->m_queryingPage;
    m_browser->m_queryingPage = MemoryPageNumber(QUrl(frameUrl));
    router->RouteQuery(m_browser, q);
    if (browser)
        browser->m_queryingPage = previous;
}

void CWebBridge::cancel(const QString& documentToken, int pageId)
{
    if (m_taking) {
        // Queued with page id -1, so DropTransfers sends no reply for a cancel that never ran.
        m_waiting.push_back({[this, documentToken, pageId]() { cancel(documentToken, pageId); }, QString(), -1});
        return;
    }
    if (CMessageRouter* router = m_browser->Router())
        router->RoutePageCancel(m_browser, documentToken, pageId);
}

void CWebBridge::focus(bool editable) { m_browser->OnFocusReport(editable); }

void CWebBridge::frameReady(int serial) { emit frameArrived(serial); }

void SendQueryReply(CWebBrowser* browser, const QString& documentToken, int pageId, int state, const QString& text,
                    int code)
{
    // Replies for a browser that is gone are dropped.
    if (browser)
        browser->PostQueryReply(documentToken, pageId, state, text, code);
}

bool IsRefusedDrop(const QList<QUrl>& urls)
{
    // A single local file, or a single address that CheckWebAddress does not accept, refuses the
    // whole drop. An empty list refuses nothing.
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            return true;
        const QString text = url.toString(QUrl::FullyEncoded);
        CWideText address(reinterpret_cast<const char16_t*>(text.utf16()));
        if (CheckWebAddress(address, false, kNoDefaultScheme, false, false) != kAddressAccepted)
            return true;
    }
    return false;
}

// ---- CWebBrowserPage ----

CWebBrowserPage::CWebBrowserPage(QWebEngineProfile* profile, CWebBrowser* browser)
    : QWebEnginePage(profile, browser), m_browser(browser)
{
}

bool CWebBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const QUrl visible = WebToVisibleUrl(url);
    const bool isRedirect = type == NavigationTypeRedirect;
    // The pseudo host's own step to the internal scheme is not a navigation of its own.
    if (isRedirect && url.scheme() == QLatin1String(kInternalScheme) && visible == m_lastRequest)
        return true;
    // Set only on main-frame navigations that are not redirects. Redirects keep the value, so
    // TakeStartRedirect sees whether the chain began at the program's start address, ignoring
    // fragments.
    if (isMainFrame && !isRedirect)
        m_browser->m_startChain = url.adjusted(QUrl::RemoveFragment) ==
                                  m_browser->m_programUrl.adjusted(QUrl::RemoveFragment);
    // The start page's own redirect to its "www." twin moves a site lock to that host.
    // A page file is shown by the browser it was written for and by no other.
    const bool othersPageFile = IsPageFileUrl(url) && !IsMemoryPageOf(m_browser->m_id, url);
    // Refused are a page file of another browser, and, with programPagesOnly, any navigation
    // outside the program's addresses, unless it is the start page's one main-frame redirect that
    // TakeStartRedirect accepts. A refusal is counted and its address kept.
    if (othersPageFile ||
        (m_browser->m_settings.programPagesOnly && !m_browser->IsProgramNavigation(url, isMainFrame) &&
         !(isRedirect && isMainFrame && m_browser->TakeStartRedirect(url)))) {
        ++m_browser->m_refusedNavigations;
        m_browser->m_lastRefusedNavigation = visible.toString();
        return false;
    }
    // Kept only for navigations that pass these checks; the internal-scheme test above compares
    // against it.
    m_lastRequest = visible;
    const bool userGesture = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted;
    // A client returning true from OnBeforeBrowse cancels the navigation. m_lastRequest has
    // already changed by then.
    if (CBrowserClient* client = m_browser->ActiveClient())
        if (client->OnBeforeBrowse(m_browser, visible.toString(), isMainFrame, isRedirect, userGesture))
            return false;
    if (isMainFrame && !isRedirect) {
        // Only a fragment change within the shown document keeps queries alive. Example: x.html to
        // x.html#b keeps them, while reloading x.html#b, or going to y.html, drops them.
        const bool sameDocument = url.hasFragment() && type != NavigationTypeReload &&
                                  url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment);
        if (!sameDocument)
            m_browser->DropQueries();
    }
    return true;
}

void CWebBrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    CJSDialogResult result;
    CBrowserClient* client = m_browser->ActiveClient();
    // A client that handles the dialog suppresses the engine's own.
    if (client && client->OnJSDialog(m_browser, Visible(securityOrigin), kJSDialogAlert, msg, QString(), result))
        return;
    // Without a client no alert is shown at all; with a client that declines, the engine shows its
    // own.
    if (client)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool CWebBrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    CJSDialogResult result;
    CBrowserClient* client = m_browser->ActiveClient();
    // A handled confirm returns the client's answer.
    if (client && client->OnJSDialog(m_browser, Visible(securityOrigin), kJSDialogConfirm, msg, QString(), result))
        return result.success;
    // Without a client the confirm answers false, with no dialog shown.
    return client ? QWebEnginePage::javaScriptConfirm(securityOrigin, msg) : false;
}

bool CWebBrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                       QString* result)
{
    CJSDialogResult answer;
    CBrowserClient* client = m_browser->ActiveClient();
    if (client && client->OnJSDialog(m_browser, Visible(securityOrigin), kJSDialogPrompt, msg, defaultValue, answer)) {
        // result is written only on success, and only when the engine gave a place for it.
        if (answer.success && result)
            *result = answer.userInput;
        return answer.success;
    }
    return client ? QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result) : false;
}

void CWebBrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                               int lineNumber, const QString& sourceID)
{
    // Every level other than error and warning is passed on as info.
    const EConsoleLevel l = level == ErrorMessageLevel     ? kConsoleError
                            : level == WarningMessageLevel ? kConsoleWarning
                                                           : kConsoleInfo;
    CBrowserClient* client = m_browser->ActiveClient();
    if (client && client->OnConsoleMessage(m_browser, l, message, Visible(QUrl(sourceID)), lineNumber))
        return;
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

QStringList CWebBrowserPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                         const QStringList& acceptedMimeTypes)
{
    CBrowserClient* client = m_browser->ActiveClient();
    // Without a client no dialog opens and no file is chosen.
    if (!client)
        return {};
    QStringList selected;
    // Every mode other than open-multiple is offered as a single open.
    const EFileDialogMode m = mode == FileSelectOpenMultiple ? kFileDialogOpenMultiple : kFileDialogOpen;
    if (client->OnFileDialog(m_browser, m, acceptedMimeTypes, selected))
        return selected;
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

QWebEnginePage* CWebBrowserPage::createWindow(WebWindowType type)
{
    (void)type;
    // Returning null here means no window is created through this path.
    return nullptr;  // new windows go through newWindowRequested
}

// ---- CWebBrowserView ----

CWebBrowserView::CWebBrowserView(CWebBrowser* browser, QWidget* parent) : QWebEngineView(parent), m_browser(browser)
{
    // Drops must be accepted for the drag checks of RefuseDrag to run.
    setAcceptDrops(true);
}

bool CWebBrowserView::event(QEvent* event)
{
    // The engine's render widget is a child of the view and receives the keys and drags, so every
    // child widget is watched.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        WatchChild(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::event(event);
}

void CWebBrowserView::WatchChild(QObject* child)
{
    // Both ChildAdded and ChildPolished arrive for one child; the property keeps the filter from
    // being installed twice.
    if (!child || !child->isWidgetType() || child->property("kstWatched").toBool())
        return;
    child->setProperty("kstWatched", true);
    child->installEventFilter(this);
}

bool CWebBrowserView::FilterKey(QKeyEvent* event)
{
    CBrowserClient* client = m_browser->ActiveClient();
    // Without a client no key is consumed.
    if (!client)
        return false;
    CKeyEvent key;
    key.windowsKeyCode = WindowsKeyCodeOf(event->key(), event->text());
    key.nativeKeyCode = static_cast<int>(event->nativeScanCode());
    key.modifiers = ModifiersOf(event->modifiers(), event->isAutoRepeat());
    key.focusOnEditableField = m_browser->IsFocusOnEditable();
    auto offer = [&](const CKeyEvent& k) {
        bool shortcut = false;
        // A key taken by OnPreKeyEvent is not offered to OnKeyEvent.
        if (client->OnPreKeyEvent(m_browser, k, shortcut))
            return true;
        return client->OnKeyEvent(m_browser, k);
    };
    // A release is offered once, as a key-up event.
    if (event->type() == QEvent::KeyRelease) {
        key.type = kKeyEventKeyUp;
        return offer(key);
    }
    key.type = kKeyEventRawKeyDown;
    bool consumed = offer(key);
    const QString text = event->text();
    // A press offers a raw key-down first, then a char event for printable text; control
    // characters below 0x20 and DEL send no char. Example: pressing a gives a raw key-down with
    // code 0x41, then a char event with 'a'.
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F) {
        CKeyEvent ch = key;
        ch.type = kKeyEventChar;
        ch.character = text.at(0).unicode();
        // The char is offered even when the key-down was consumed, and either one consuming the
        // key consumes the press.
        consumed = offer(ch) || consumed;
    }
    return consumed;
}

bool CWebBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    (void)watched;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A consumed key is accepted and stopped here, so the engine never sees it.
        if (FilterKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // A refused drag is stopped before the render widget gets it; accepted drags go on
        // untouched.
        if (RefuseDrag(static_cast<QDropEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return false;
}

bool CWebBrowserView::RefuseDrag(QDropEvent* event)
{
    // A drag without MIME data is refused.
    bool refused = !event->mimeData() || IsRefusedDrop(event->mimeData()->urls());
    if (!refused) {
        // Qt's possible actions are turned into the client's flags, and a client returning true
        // from OnDragEnter refuses the drag.
        int ops = kDragOpNone;
        if (event->possibleActions() & Qt::CopyAction)
            ops |= kDragOpCopy;
        if (event->possibleActions() & Qt::LinkAction)
            ops |= kDragOpLink;
        if (event->possibleActions() & Qt::MoveAction)
            ops |= kDragOpMove;
        CBrowserClient* client = m_browser->ActiveClient();
        refused = client && client->OnDragEnter(m_browser, ops);
    }
    // Runs for enter, move and drop alike, so a drag refused at any step is ignored there.
    if (refused)
        event->ignore();
    return refused;
}

void CWebBrowserView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!RefuseDrag(event))
        QWebEngineView::dragEnterEvent(event);
}

void CWebBrowserView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!RefuseDrag(event))
        QWebEngineView::dragMoveEvent(event);
}

void CWebBrowserView::dropEvent(QDropEvent* event)
{
    if (!RefuseDrag(event))
        QWebEngineView::dropEvent(event);
}

void CWebBrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    CBrowserClient* client = m_browser->ActiveClient();
    QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    // Without a client or an engine request no menu opens; the event is still accepted, so nothing
    // else shows a menu.
    if (!client || !request) {
        event->accept();
        return;
    }
    CContextMenuParams params;
    params.x = request->position().x();
    params.y = request->position().y();
    params.linkUrl = Visible(request->linkUrl());
    params.sourceUrl = Visible(request->mediaUrl());
    params.pageUrl = m_browser->GetURL();
    params.selectionText = request->selectedText();
    params.isEditable = request->isContentEditable();
    // Every menu is of the page kind; link, media, selection and editable add their flags to that.
    params.typeFlags = kMenuTypePage;
    if (!request->linkUrl().isEmpty())
        params.typeFlags |= kMenuTypeLink;
    if (request->mediaType() != QWebEngineContextMenuRequest::MediaTypeNone)
        params.typeFlags |= kMenuTypeMedia;
    if (!params.selectionText.isEmpty())
        params.typeFlags |= kMenuTypeSelection;
    if (params.isEditable)
        params.typeFlags |= kMenuTypeEditable;

    // The engine's usual items, by the standard command ids, in the program's language.
    CMenuModel model;
    // One menu is built: editing items for an editable place, else Copy for a selection, else
    // navigation, print and source.
    if (params.isEditable) {
        model.AddItem(kMenuIdUndo, QStringLiteral("실행 취소(&U)"));
        model.AddItem(kMenuIdRedo, QStringLiteral("다시 실행(&R)"));
        model.AddSeparator();
        model.AddItem(kMenuIdCut, QStringLiteral("잘라내기(&T)"));
        model.AddItem(kMenuIdCopy, QStringLiteral("복사(&C)"));
        model.AddItem(kMenuIdPaste, QStringLiteral("붙여넣기(&P)"));
        model.AddItem(kMenuIdDelete, QStringLiteral("삭제(&D)"));
        // The engine knows whether the place clicked has a selection to remove.
        model.SetEnabled(kMenuIdDelete, (request->editFlags() & QWebEngineContextMenuRequest::CanDelete) != 0);
        model.AddSeparator();
        model.AddItem(kMenuIdSelectAll, QStringLiteral("모두 선택(&A)"));
    } else if (!params.selectionText.isEmpty()) {
        model.AddItem(kMenuIdCopy, QStringLiteral("복사(&C)"));
    } else {
        model.AddItem(kMenuIdBack, QStringLiteral("뒤로(&B)"));
        model.AddItem(kMenuIdForward, QStringLiteral("앞으로(&F)"));
        model.SetEnabled(kMenuIdBack, m_browser->CanGoBack());
        model.SetEnabled(kMenuIdForward, m_browser->CanGoForward());
        model.AddSeparator();
        model.AddItem(kMenuIdPrint, QStringLiteral("인쇄(&P)..."));
        model.AddItem(kMenuIdViewSource, QStringLiteral("소스 보기(&O)"));
    }
    // The client may add, remove or change items before the menu is shown.
    client->OnBeforeContextMenu(m_browser, params, model);
    event->accept();
    // A menu the client emptied is not shown.
    if (model.GetCount() == 0)
        return;

    // The menu outlives this call, so actions hold a guarded pointer and do nothing once the
    // browser is gone.
    QPointer<CWebBrowser> browser = m_browser;
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CMenuModel::CItem& item : model.Items()) {
        if (item.type == CMenuModel::kItemSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        const int id = item.commandId;
        connect(action, &QAction::triggered, this, [browser, params, id]() {
            if (!browser)
                return;
            CBrowserClient* c = browser->ActiveClient();
            // A command the client handles, or any command when the browser has no client, runs no
            // default action.
            if (!c || c->OnContextMenuCommand(browser, params, id))
                return;
            QWebEnginePage* page = browser->GetPage();
            switch (id) {
            case kMenuIdBack: browser->GoBack(); break;
            case kMenuIdForward: browser->GoForward(); break;
            case kMenuIdReload: browser->Reload(); break;
            case kMenuIdReloadNoCache: browser->ReloadIgnoreCache(); break;
            case kMenuIdStopLoad: browser->StopLoad(); break;
            case kMenuIdUndo: page->triggerAction(QWebEnginePage::Undo); break;
            case kMenuIdRedo: page->triggerAction(QWebEnginePage::Redo); break;
            case kMenuIdCut: page->triggerAction(QWebEnginePage::Cut); break;
            case kMenuIdCopy: page->triggerAction(QWebEnginePage::Copy); break;
            case kMenuIdPaste: page->triggerAction(QWebEnginePage::Paste); break;
            // Delete goes through DeleteSelection, which removes only a selection and never the
            // character before a caret.
            case kMenuIdDelete: browser->DeleteSelection(); break;
            case kMenuIdSelectAll: page->triggerAction(QWebEnginePage::SelectAll); break;
            case kMenuIdViewSource: page->triggerAction(QWebEnginePage::ViewSource); break;
            default: break;  // printing and unknown ids do nothing
            }
        });
    }
    // popup does not block; the actions run later, from the event loop.
    menu->popup(event->globalPos());
}

// ---- Editing ----

namespace {

// Finds the focused document through frames of the page's origin and removes the selection of its
// focused field or editable content. Answers "deleted", "none" (nothing selected, or not
// editable) or "frame" (a frame of another origin has the focus). %1: whether the engine reports
// a selection, for fields that do not tell theirs (such as e-mail fields).
const char kDeleteSelectionScript[] = R"js((function (engineSelection) {
  var doc = document;
  for (var depth = 0; depth < 64; ++depth) {
    var focused = doc.activeElement;
    if (!focused || (focused.localName !== 'iframe' && focused.localName !== 'frame')) break;
    var inner = null;
    try { inner = focused.contentDocument; } catch (e) { inner = null; }
    if (!inner) return 'frame';
    doc = inner;
  }
  var el = doc.activeElement;
  if (el && (el.localName === 'input' || el.localName === 'textarea')) {
    if (el.readOnly || el.disabled) return 'none';
    var start = null, end = null;
    try { start = el.selectionStart; end = el.selectionEnd; } catch (e) { start = null; }
    if (start === null ? !engineSelection : start === end) return 'none';
  } else {
    var selection = doc.getSelection();
    if (!selection || selection.isCollapsed || !el || !el.isContentEditable) return 'none';
  }
  return doc.execCommand('delete') ? 'deleted' : 'none';
})(%1))js";

}  // namespace

// False without a page.
bool CWebBrowser::HasSelection() const { return m_page && m_page->hasSelection(); }

void CWebBrowser::DeleteSelection(std::function<void(bool)> done)
{
    // Without a page the answer is false at once, called synchronously.
    if (!m_page) {
        if (done)
            done(false);
        return;
    }
    // The editing command of the script deletes the character before a caret: the script runs it
    // only on a selection.
    const bool engineSelection = m_page->hasSelection();
    // The script's single placeholder gets true or false.
    const QString code = QString::fromLatin1(kDeleteSelectionScript).arg(engineSelection ? "true" : "false");
    QPointer<CWebBrowser> self(this);
    m_page->runJavaScript(code, GetScriptWorld(), [self, engineSelection, done](const QVariant& value) {
        const QString answer = value.toString();
        // Only "deleted" counts as a deletion; "none" and any other value answer false.
        bool deleted = answer == QLatin1String("deleted");
        // For a focused frame of another origin the Delete key is sent to the view's focus proxy,
        // which the engine passes to that frame. Success is then reported without knowing whether
        // the frame removed anything.
        if (answer == QLatin1String("frame") && engineSelection && self && self->m_view) {
            // No script reaches into a frame of another origin: its selection goes as the delete
            // key takes it, which the engine sends to the focused frame.
            QWidget* target = self->m_view->focusProxy() ? self->m_view->focusProxy() : self->m_view.data();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
            deleted = true;
        }
        // done is called later, from the script result; an empty done is skipped.
        if (done)
            done(deleted);
    });
}

// ---- CWebBrowser ----

CWebBrowser::CWebBrowser(QWidget* host, CBrowserClient* client, const CBrowserSettings& settings, bool popup)
    : QObject(host), m_id(g_nextBrowserId++), m_client(client), m_settings(settings), m_popup(popup)
{
    // Registered at once, so FromIdentifier finds the browser even before Build.
    g_browsers[m_id] = this;
}

CWebBrowser::~CWebBrowser()
{
    // A browser deleted without Close still tells the client and cancels its router queries; after
    // Close these steps have already run.
    if (!m_closing) {
        // The host went first: the close steps now.
        m_closing = true;
        if (m_client)
            m_client->OnBeforeClose(this);
        if (CMessageRouter* router = m_client ? m_client->GetMessageRouter() : nullptr)
            router->CancelPending(this);
    }
    g_browsers.erase(m_id);
    // The memory pages written for this browser go with it.
    MemoryPagesDropBrowser(m_id);
    // The dev tools page is detached before either page is deleted.
    if (m_page)
        m_page->setDevToolsPage(nullptr);
    delete m_devTools.data();
    delete m_view.data();  // the view before its page
    delete m_page;
    m_page = nullptr;
    // A window the browser created for itself goes last, after the view that lived in it.
    m_ownWindow.reset();
}

CWebBrowser* CWebBrowser::Create(QWidget* host, CBrowserClient* client, const QString& url,
                                 const CBrowserSettings& settings)
{
    // Without the default profile no browser is made.
    if (!WebEngineProfile())
        return nullptr;
    auto* browser = new CWebBrowser(host, client, settings, false);
    browser->Build(host);
    if (client)
        client->OnAfterCreated(browser);
    // OnAfterCreated may close the browser, and then no load starts; the closing browser is still
    // returned.
    if (!browser->m_closing)
        browser->LoadURL(url);
    return browser;
}

CWebBrowser* CWebBrowser::FromPage(const QWebEnginePage* page)
{
    if (!page)
        return nullptr;
    // A linear search over the live browsers; an unknown page gives null.
    for (const auto& [id, browser] : g_browsers)
        if (browser->m_page == page)
            return browser;
    return nullptr;
}

CWebBrowser* CWebBrowser::FromIdentifier(int id)
{
    auto it = g_browsers.find(id);
    return it == g_browsers.end() ? nullptr : it->second;
}

void CWebBrowser::Build(QWidget* host)
{
    QWidget* parent = host;
    // Without a host the browser makes an 800 by 600 window of its own. The window is not deleted
    // on close, because the unique_ptr owns it.
    if (!parent) {
        m_ownWindow = std::make_unique<QWidget>();
        m_ownWindow->resize(800, 600);
        m_ownWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        parent = m_ownWindow.get();
    }
    // The isolated profile wins over the viewer profile, and a missing chosen profile falls back
    // to the default one.
    QWebEngineProfile* profile = m_settings.isolatedProfile ? WebEngineIsolatedProfile()
                                 : m_settings.viewerProfile ? WebEngineViewerProfile()
                                                            : WebEngineProfile();
    m_page = new CWebBrowserPage(profile ? profile : WebEngineProfile(), this);
    // A page file is local content: it may still load what a page from memory may (its own
    // content policy decides), while reading other local files stays refused.
    if (m_settings.pagesFromFiles)
        m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_view = new CWebBrowserView(this, parent);
    m_view->setPage(m_page);
    // The view follows the host's size from now on.
    new CFillParent(m_view);
    m_bridge = new CWebBridge(this);
    // The channel is installed in the same world as the bridge script, so only scripts of that
    // world reach the bridge.
    m_page->setWebChannel(m_bridge->Channel(), GetScriptWorld());
    InstallScripts();
    ConnectPage();
    m_view->show();
    if (m_ownWindow)
        m_ownWindow->show();
}

unsigned CWebBrowser::GetScriptWorld() const
{
    // Trusted pages share the main world with the page's own scripts; any other page runs the
    // bridge in the application world, apart from them.
    return m_settings.trustedPage ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
}

void CWebBrowser::InstallScripts()
{
    QWebEngineScript script;
    // The bridge script runs at document creation in every frame and gets a new secret each time
    // the scripts are installed.
    script.setName(QString::fromLatin1(kBridgeScriptName));
    script.setWorldId(GetScriptWorld());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    // The test-page script is added only for an untrusted browser with testPageQueries set, in the
    // main world of the top frame only.
    const bool testPages = m_settings.testPageQueries && !m_settings.trustedPage;
    script.setSourceCode(BuildBridgeScript(MakeBridgeSecret(), m_settings.trustedPage, testPages));
    m_page->scripts().insert(script);
    if (testPages) {
        QWebEngineScript testPages;
        testPages.setName(QStringLiteral("kst-test-pages"));
        testPages.setWorldId(QWebEngineScript::MainWorld);
        testPages.setInjectionPoint(QWebEngineScript::DocumentCreation);
        testPages.setRunsOnSubFrames(false);
        testPages.setSourceCode(BuildTestPageScript());
        m_page->scripts().insert(testPages);
    }
}

void CWebBrowser::ConnectPage()
{
    QWebEnginePage* page = m_page;
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Every loading report goes through HandleLoadingChanged, which also follows loads the
        // engine does not report.
        HandleLoadingChanged(static_cast<int>(info.status()), static_cast<int>(info.errorDomain()), info.errorCode(),
                             info.errorString(), info.url());
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (CBrowserClient* client = ActiveClient())
            client->OnAddressChange(this, true, Visible(url));
    });
    connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (CBrowserClient* client = ActiveClient())
            client->OnTitleChange(this, DocumentTitle(m_page, title));
    });
    connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        if (CBrowserClient* client = ActiveClient())
            client->OnStatusMessage(this, url.isEmpty() ? url : Visible(QUrl(url)));
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // Queries end with the renderer. The renderer's pid is kept, so IsRendererGone can
                // tell a replacement renderer from the one that ended.
                DropQueries();
                m_lastEditable = false;
                m_rendererGone = true;
                m_gonePid = m_page->renderProcessPid();
                // Any other termination status is reported as abnormal.
                const ETerminationStatus s = status == QWebEnginePage::NormalTerminationStatus ? kTerminationNormal
                                             : status == QWebEnginePage::KilledTerminationStatus
                                                 ? kTerminationKilled
                                             : status == QWebEnginePage::CrashedTerminationStatus
                                                 ? kTerminationCrashed
                                                 : kTerminationAbnormal;
                if (CBrowserClient* client = ActiveClient())
                    client->OnRenderProcessTerminated(this, s, exitCode);
            });
    connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        // A copy is taken because accepting or rejecting needs a non-const error.
        QWebEngineCertificateError e = error;
        CBrowserClient* client = ActiveClient();
        // The certificate is rejected unless a client exists and returns true.
        if (client && client->OnCertificateError(this, static_cast<int>(e.type()), Visible(e.url())))
            e.acceptCertificate();
        else
            e.rejectCertificate();
    });
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                CBrowserClient* client = ActiveClient();
                // The permission is denied unless a client exists and grants it.
                const bool grant = client && client->OnPermissionRequest(this, Visible(origin), PermissionOf(feature));
                m_page->setFeaturePermission(origin, feature,
                                             grant ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        HandlePopup(request.requestedUrl(), request.isUserInitiated(), request);
    });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this]() {
        CBrowserClient* client = ActiveClient();
        // A client returning true from DoClose handles the close itself; otherwise the browser
        // closes.
        if (client && client->DoClose(this))
            return;
        Close();
    });
    // Printing is never started: printRequested stays unconnected.
}

void CWebBrowser::HandlePopup(const QUrl& url, bool userGesture, QWebEngineNewWindowRequest& request)
{
    CBrowserClient* client = ActiveClient();
    // With no client, or a client that returns true, nothing opens the request, and no window
    // appears.
    if (!client || client->OnBeforePopup(this, Visible(url), userGesture))
        return;  // not taken: the engine drops the new window
    // The popup gets default settings except the ones set here: a window of its own, no trust, and
    // its opener's profile choice.
    CBrowserSettings settings;
    settings.windowless = false;
    settings.trustedPage = false;  // a popup never gets the trusted query functions
    settings.isolatedProfile = m_settings.isolatedProfile;  // its opener's profile
    settings.viewerProfile = m_settings.viewerProfile;
    auto* popup = new CWebBrowser(nullptr, client, settings, true);
    popup->Build(nullptr);
    client->OnAfterCreated(popup);
    // OnAfterCreated may close the popup; the request is then left unopened.
    if (!popup->m_closing)
        request.openIn(popup->m_page);
}

CMessageRouter* CWebBrowser::Router() const
{
    CBrowserClient* client = ActiveClient();
    // Null when ActiveClient gives no client, which makes Route fail queries as unhandled.
    return client ? client->GetMessageRouter() : nullptr;
}

void CWebBrowser::DropQueries()
{
    // Transfers are dropped before the router's queries are cancelled.
    if (m_bridge)
        m_bridge->DropTransfers();
    if (CMessageRouter* router = Router())
        router->CancelPending(this);
}

void CWebBrowser::HandleLoadingChanged(int status, int errorDomain, int errorCode, const QString& errorText,
                                       const QUrl& url)
{
    CBrowserClient* client = ActiveClient();
    const QString visible = Visible(url);
    // Which in-memory page the end below is about (kept for the client's calls only).
    struct CLoadingPage {
        QPointer<CWebBrowser> browser;
        int previous;
        QString previousUrl;
        ~CLoadingPage()
        {
            if (browser) {
                browser->m_loadingPage = previous;
                browser->m_loadingUrl = previousUrl;
            }
        }
    } loading{this, m_loadingPage, m_loadingUrl};
    m_loadingPage = MemoryPageNumber(url);
    m_loadingUrl = visible;
    // A report counts as the requested load's when its address equals the requested one without
    // fragments.
    const bool requested =
        !m_requestedUrl.isEmpty() && url.adjusted(QUrl::RemoveFragment) == m_requestedUrl.adjusted(QUrl::RemoveFragment);
    // A started report, or any report of the requested load, means the engine is following loads
    // again, so any polling stops.
    if (status == QWebEngineLoadingInfo::LoadStartedStatus || requested) {
        // The engine's reports follow the loads again.
        m_requestReported = true;
        if (m_unreportedWatch)
            m_unreportedWatch->stop();
    } else if (!m_requestReported && !m_closing && m_page) {
        // Another load ended after the requested one began: the requested one's end goes
        // unreported.
        m_requestReported = true;
        if (!m_unreportedWatch) {
            m_unreportedWatch = new QTimer(this);
            m_unreportedWatch->setInterval(kUnreportedLoadCheckMs);
            connect(m_unreportedWatch, &QTimer::timeout, this, &CWebBrowser::CheckUnreportedLoad);
        }
        m_unreportedChecks = 0;
        m_unreportedWatch->start();
    }
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_isLoading = true;
        // A new load ends the gone state, so IsRendererGone answers false until the next end.
        m_rendererGone = false;  // the load runs in a renderer of its own
        if (client) {
            client->OnLoadingStateChange(this, true, CanGoBack(), CanGoForward());
            // OnLoadStart is called only if ActiveClient still gives a client after the state
            // change call.
            if (ActiveClient())
                client->OnLoadStart(this, true);
        }
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        ApplyZoom();
        m_isLoading = false;
        if (client) {
            client->OnLoadEnd(this, true,
                              errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain ? errorCode : 200);
        }
        break;
    case kUnreportedLoadEnd:
        ApplyZoom();
        m_isLoading = false;
        // A polled end has no status to give, so 0 is reported.
        if (client)
            client->OnLoadEnd(this, true, 0);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_isLoading = false;
        if (client) {
            if (errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                client->OnLoadEnd(this, true, errorCode);  // an answer with an error status still loads
            else
                client->OnLoadError(this, true, errorCode < 0 ? errorCode : -errorCode, errorText, visible);
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_isLoading = false;
        if (client)
            client->OnLoadError(this, true, kNetErrAborted, QStringLiteral("net::ERR_ABORTED"), visible);
        break;
    default:
        // Other statuses notify nobody.
        return;
    }
    // The closing state change is skipped once the client calls have left the browser without an
    // active client.
    if (ActiveClient())
        client->OnLoadingStateChange(this, false, CanGoBack(), CanGoForward());
}

void CWebBrowser::NoteRequestedLoad(const QUrl& engineUrl)
{
    m_requestedUrl = engineUrl;
    // Marks the new load as not yet reported and stops the polling left from an earlier load.
    m_requestReported = false;
    if (m_unreportedWatch)
        m_unreportedWatch->stop();
}

bool CWebBrowser::IsRequestedLoadPending() const
{
    // True until the engine reports the requested load, and also while polling waits for its end.
    return !m_closing && m_page && (!m_requestReported || (m_unreportedWatch && m_unreportedWatch->isActive()));
}

void CWebBrowser::CheckUnreportedLoad()
{
    // Polling stops after kUnreportedLoadChecks checks, or once the browser is closing or has no
    // page.
    if (m_closing || !m_page || ++m_unreportedChecks > kUnreportedLoadChecks) {
        m_unreportedWatch->stop();
        return;
    }
    const QUrl wanted = m_requestedUrl;
    // Asked of the document itself, out of its scripts' sight.
    m_page->runJavaScript(
        QStringLiteral("[location.href, document.readyState]"), QWebEngineScript::ApplicationWorld,
        [self = QPointer<CWebBrowser>(this), wanted](const QVariant& value) {
            // The answer is dropped when the browser went away, polling stopped, or another load
            // was requested since the check was asked.
            if (!self || self->m_closing || !self->m_unreportedWatch || !self->m_unreportedWatch->isActive() ||
                self->m_requestedUrl != wanted)
                return;
            const QVariantList state = value.toList();
            // The load counts as ended only when the document is complete at the requested
            // address, fragments aside.
            if (state.size() != 2 || state[1].toString() != QLatin1String("complete") ||
                QUrl(state[0].toString()).adjusted(QUrl::RemoveFragment) != wanted.adjusted(QUrl::RemoveFragment))
                return;
            self->m_unreportedWatch->stop();
            // Nobody told the answer that brought it: the end carries no status.
            self->HandleLoadingChanged(kUnreportedLoadEnd, QWebEngineLoadingInfo::NoErrorDomain, 0, QString(),
                                       self->m_page->url());
        });
}

QString CWebBrowser::VisibleAddressOf(const QString& documentHref) { return Visible(QUrl(documentHref)); }

int CWebBrowser::PageNumberOf(const QString& documentHref) { return MemoryPageNumber(QUrl(documentHref)); }

void CWebBrowser::AskAnswer(const QString& address, std::function<void(int)> done)
{
    // A closing browser, a browser without a page, or a profile without an asker answers 0 later,
    // from the event loop, so done is always called asynchronously.
    CAnswerAsker* asker = m_page && !m_closing ? CAnswerAsker::ForProfile(m_page->profile()) : nullptr;
    if (!asker) {
        QTimer::singleShot(0, this, [done]() {
            if (done)
                done(0);
        });
        return;
    }
    asker->Ask(WebToVisibleUrl(QUrl(address)), this, std::move(done), kAskAnswerLimitMs);
}

// The view's parent is the host widget, or the browser's own window when no host was given.
QWidget* CWebBrowser::GetHostWidget() const { return m_view ? m_view->parentWidget() : nullptr; }

QWebEngineView* CWebBrowser::GetView() const { return m_view.data(); }

QWebEnginePage* CWebBrowser::GetPage() const { return m_page; }

// ---- loading ----

void CWebBrowser::LoadURL(const QString& url)
{
    if (m_closing || !m_page)
        return;
    // An empty or invalid address loads about:blank instead.
    QUrl u(url.trimmed());
    if (url.trimmed().isEmpty() || !u.isValid())
        u = QUrl(QStringLiteral("about:blank"));
    // The program's start address is kept in the engine's form; acceptNavigationRequest compares
    // against it to find the start chain, and a new one re-allows the single start redirect.
    m_programUrl = WebToEngineUrl(u);
    m_startRedirectTaken = false;
    NoteRequestedLoad(m_programUrl);
    m_page->load(m_programUrl);
}

// Any address that is not http or https with a host gives an empty lock, which holds no address.
void CWebBrowser::SetOwnSite(const QUrl& site) { m_ownSite = SiteLockOrigin(site); }

bool CWebBrowser::TakeStartRedirect(const QUrl& engineUrl)
{
    // Only a redirect in the chain that began at the start address, and only the first one
    // accepted since LoadURL, may move the lock.
    if (!m_startChain || m_startRedirectTaken)
        return false;
    const QUrl lock = SiteLockAfterStartRedirect(m_ownSite, engineUrl);
    if (lock.isEmpty())
        return false;
    m_ownSite = lock;
    m_startRedirectTaken = true;
    return true;
}

bool CWebBrowser::IsProgramNavigation(const QUrl& engineUrl, bool isMainFrame) const
{
    // The site lock admits frames as well as the top frame.
    if (IsInSiteLock(m_ownSite, engineUrl))
        return true;
    if (!isMainFrame)
        return false;
    // Memory pages of this browser and the start address are admitted only in the top frame.
    return IsMemoryPageOf(m_id, engineUrl) ||
           engineUrl.adjusted(QUrl::RemoveFragment) == m_programUrl.adjusted(QUrl::RemoveFragment);
}

int CWebBrowser::LoadString(QStringView html, const QString& url)
{
    if (m_closing || !m_page)
        return 0;
    QUrl visible(url.isEmpty() ? QStringLiteral("http://tests/HTMLSync") : url);
    if (!visible.isValid())
        visible = QUrl(QStringLiteral("http://tests/HTMLSync"));
    // The byte-order mark fixes the text's encoding whatever the page declares. The engine takes
    // a page in at a few megabytes a second, so the shorter of UTF-8 and UTF-16 goes (a mostly
    // Korean text is a third shorter in UTF-16). The bytes are encoded into one block sized for
    // the longest encoding: only the part written is ever touched, so only that part takes memory.
    qsizetype utf8Length = 0;
    for (const QChar c : html)
        utf8Length += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
    // UTF-16 takes 2 bytes a unit. Example: 1000 Hangul syllables need 3000 UTF-8 bytes against
    // 2000, so UTF-16 goes; 1000 ASCII characters need 1000 against 2000, so UTF-8 goes.
    const bool wide = utf8Length > 2 * html.size();
    QStringEncoder encoder(wide ? QStringEncoder::Utf16LE : QStringEncoder::Utf8);
    const qsizetype mark = wide ? 2 : 3;
    // The mark takes 2 bytes before UTF-16 and 3 before UTF-8, and the block is cut to the end the
    // encoder reports.
    QByteArray bytes(mark + encoder.requiredSpace(html.size()), Qt::Uninitialized);
    std::memcpy(bytes.data(), wide ? "\xFF\xFE" : "\xEF\xBB\xBF", size_t(mark));
    char* end = encoder.appendToBuffer(bytes.data() + mark, html);
    bytes.truncate(end - bytes.data());
    const QUrl engine = MemoryPageRegister(m_id, visible, bytes, m_settings.pagesFromFiles);
    NoteRequestedLoad(engine);
    m_page->load(engine);
    // Returns the memory page's number in its engine address.
    return MemoryPageNumber(engine);
}

// 0 without a page.
int CWebBrowser::GetShownPageNumber() const { return m_page ? MemoryPageNumber(m_page->url()) : 0; }

QString CWebBrowser::GetURL() const { return m_page ? Visible(m_page->url()) : QString(); }

QString CWebBrowser::GetTitle() const { return m_page ? DocumentTitle(m_page, m_page->title()) : QString(); }

bool CWebBrowser::CanGoBack() const { return m_page && m_page->history()->canGoBack(); }

bool CWebBrowser::CanGoForward() const { return m_page && m_page->history()->canGoForward(); }

void CWebBrowser::GoBack()
{
    if (m_page && !m_closing)
        m_page->triggerAction(QWebEnginePage::Back);
}

void CWebBrowser::GoForward()
{
    if (m_page && !m_closing)
        m_page->triggerAction(QWebEnginePage::Forward);
}

void CWebBrowser::Reload()
{
    if (m_page && !m_closing)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void CWebBrowser::ReloadIgnoreCache()
{
    if (m_page && !m_closing)
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void CWebBrowser::StopLoad()
{
    if (m_page && !m_closing)
        m_page->triggerAction(QWebEnginePage::Stop);
}

bool CWebBrowser::IsRendererGone() const
{
    // A renderer not marked gone, or a browser without a page, answers the mark as it is.
    if (!m_rendererGone || !m_page)
        return m_rendererGone;
    // A load carried on in another site's renderer starts nothing new: that renderer lives.
    const qint64 pid = m_page->renderProcessPid();
    // After an end, no pid or the same pid as the one that ended counts as gone; a different pid
    // is a renderer that lives.
    return pid <= 0 || pid == m_gonePid;
}

bool CWebBrowser::EndRenderer(qint64 onlyPid)
{
    // No page, or a renderer already gone, ends nothing.
    if (!m_page || IsRendererGone())
        return false;
    // The engine has no call for it: a renderer stuck in a script answers no message, so its
    // process is ended from here (the engine then reports it gone, like a crash).
    const qint64 pid = m_page->renderProcessPid();
    if (pid <= 0 || pid == qint64(getpid()))
        return false;  // none yet, or a renderer inside this process
    if (onlyPid > 0 && pid != onlyPid)
        return false;  // another renderer holds the page now
    // True only when the signal was sent; the engine's later termination report runs the usual
    // renderer-end steps.
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

// -1 without a page.
int CWebBrowser::GetHistoryIndex() const { return m_page ? m_page->history()->currentItemIndex() : -1; }

QString CWebBrowser::GetHistoryUrl(int index) const
{
    if (!m_page || index < 0 || index >= m_page->history()->count())
        return QString();
    return Visible(m_page->history()->itemAt(index).url());
}

bool CWebBrowser::GoToHistoryIndex(int index)
{
    // Out-of-range indexes, a closing browser and a missing page all answer false.
    if (!m_page || m_closing || index < 0 || index >= m_page->history()->count())
        return false;
    m_page->history()->goToItem(m_page->history()->itemAt(index));
    return true;
}

qint64 CWebBrowser::GetRendererPid() const
{
    if (!m_page || IsRendererGone())
        return 0;
    const qint64 pid = m_page->renderProcessPid();
    // 0 when there is no page, the renderer is gone or the engine gives no pid.
    return pid > 0 ? pid : 0;
}

void CWebBrowser::StartDownload(const QString& url)
{
    // The address is turned into the engine's form first, so a pseudo-host address reaches its
    // internal scheme.
    if (m_page && !m_closing)
        m_page->download(WebToEngineUrl(QUrl(url)));
}

// ---- scripts ----

void CWebBrowser::ExecuteJavaScript(const QString& code, const QString& scriptUrl, int startLine)
{
    (void)startLine;
    // Nothing runs once the browser is closing.
    if (!m_page || m_closing)
        return;
    QString source = code;
    // The source name is added as a trailing comment line. A name with a line break is left out,
    // since its second line would run as code.
    if (!scriptUrl.isEmpty() && !scriptUrl.contains(QLatin1Char('\n')))
        source += QStringLiteral("\n//# sourceURL=") + scriptUrl;
    m_page->runJavaScript(source, GetScriptWorld());
}

void CWebBrowser::ExecuteJavaScriptInWorld(const QString& code, unsigned worldId)
{
    // Runs in the world the caller names, not in the browser's own.
    if (m_page && !m_closing)
        m_page->runJavaScript(code, worldId);
}

void CWebBrowser::EvaluateJavaScript(const QString& code, std::function<void(const QVariant&)> result, int worldId)
{
    if (!m_page || m_closing)
        return;
    // A negative world id means the browser's own script world.
    const unsigned world = worldId < 0 ? GetScriptWorld() : static_cast<unsigned>(worldId);
    // An empty result callback simply ignores the value.
    m_page->runJavaScript(code, world, [result = std::move(result)](const QVariant& v) {
        if (result)
            result(v);
    });
}

void CWebBrowser::GetSource(std::function<void(const QString&)> visitor)
{
    // The visitor is called later with the page's HTML; with no page, or while closing, it is
    // never called.
    if (m_page && !m_closing)
        m_page->toHtml([visitor = std::move(visitor)](const QString& s) { visitor(s); });
}

void CWebBrowser::GetText(std::function<void(const QString&)> visitor)
{
    // Like GetSource, but with the page's plain text.
    if (m_page && !m_closing)
        m_page->toPlainText([visitor = std::move(visitor)](const QString& s) { visitor(s); });
}

// ---- view ----

void CWebBrowser::ApplyZoom()
{
    if (!m_page)
        return;
    // The factor is 1.2 raised to the level, kept between 0.25 and 5. Example: level 0 gives 1.0,
    // level 1 gives 1.2, and level -10 gives 0.16, raised to 0.25.
    const double factor = std::clamp(std::pow(1.2, m_zoomLevel), 0.25, 5.0);
    // The factor is set only when it changes; each successful load applies it again.
    if (std::abs(m_page->zoomFactor() - factor) > 1e-9)
        m_page->setZoomFactor(factor);
}

void CWebBrowser::SetZoomLevel(double level)
{
    // The level is kept even without a page and applied at the next load.
    m_zoomLevel = level;
    ApplyZoom();
}

void CWebBrowser::SetFocus(bool focus)
{
    if (!m_view)
        return;
    if (focus)
        m_view->setFocus();
    else
        m_view->clearFocus();
}

void CWebBrowser::WasHidden(bool hidden)
{
    if (m_view)
        m_view->setVisible(!hidden);
}

void CWebBrowser::ShowDevTools(QWidget* pane, QPoint inspectAt)
{
    // Nothing happens without a page or a pane, or while closing.
    if (!m_page || m_closing || !pane)
        return;
    // Tools shown in another pane are closed and made again in the new one.
    if (m_devTools && m_devTools->parentWidget() != pane)
        CloseDevTools();
    if (!m_devTools) {
        auto* view = new QWebEngineView(pane);
        // The tools page always uses the default profile and is owned by its view.
        auto* page = new QWebEnginePage(WebEngineProfile(), view);
        view->setPage(page);
        new CFillParent(view);
        m_page->setDevToolsPage(page);
        view->show();
        m_devTools = view;
    }
    // The engine inspects an element only at the point of the last context menu.
    if (inspectAt.x() >= 0 && inspectAt.y() >= 0 && m_view && m_view->lastContextMenuRequest())
        m_page->triggerAction(QWebEnginePage::InspectElement);
}

void CWebBrowser::CloseDevTools()
{
    // The tools page is detached before its view is deleted.
    if (m_page)
        m_page->setDevToolsPage(nullptr);
    if (m_devTools) {
        QWebEngineView* view = m_devTools;
        m_devTools = nullptr;
        view->hide();
        view->deleteLater();
    }
}

bool CWebBrowser::HasDevTools() const { return !m_devTools.isNull(); }

void CWebBrowser::GrabPixels(std::function<void(const QImage&)> done, int timeoutMs)
{
    // Without a view or page, or while closing, done gets an empty image from the event loop.
    if (!m_view || !m_page || m_closing) {
        QTimer::singleShot(0, this, [done]() { done(QImage()); });
        return;
    }
    // A hidden view gets no frames: it is shown for the grab on an off-screen stage of its own
    // size and put back afterwards.
    // The stage is never deleted by the grab's callbacks going away (they may be destroyed
    // with the event dispatcher, after the application object): it goes with deleteLater when
    // the grab ends, or with the browser.
    struct CStage {
        QPointer<QWidget> window;
        QPointer<QWidget> parent;
        QRect geometry;
        bool explicitlyHidden = false;
    };
    auto stage = std::make_shared<CStage>();
    // A view that is not visible is moved onto an off-screen window of its own size, or 800 by 600
    // when it has none, and shown there.
    if (!m_view->isVisible()) {
        QSize size = m_view->size();
        if (size.isEmpty())
            size = QSize(800, 600);
        stage->window = new QWidget;
        // The stage window is deleted with the browser if the grab has not ended first.
        connect(this, &QObject::destroyed, stage->window.data(), &QObject::deleteLater);
        stage->window->setAttribute(Qt::WA_DontShowOnScreen);
        stage->window->resize(size);
        stage->parent = m_view->parentWidget();
        stage->geometry = m_view->geometry();
        // Whether the view was hidden on purpose is kept, so it is hidden again afterwards and not
        // merely left visible.
        stage->explicitlyHidden = m_view->isHidden();
        m_view->setParent(stage->window.data());
        m_view->setGeometry(QRect(QPoint(0, 0), size));
        m_view->show();
        stage->window->show();
    }
    // The serial ties the page's frame report to this grab; reports of earlier grabs are ignored.
    const int serial = ++m_frameSerial;
    auto finished = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<CWebBrowser> self = this;
    // finish runs once, whichever comes first of the frame path and the timeout. A browser or view
    // that went away gives an empty image.
    auto finish = [self, done, finished, connection, stage]() {
        if (*finished)
            return;
        *finished = true;
        QObject::disconnect(*connection);
        if (!self || !self->m_view) {
            done(QImage());
            return;
        }
        QImage image = self->m_view->grab().toImage();
        // The view returns to its parent, geometry and visibility before done runs, and the stage
        // is deleted later.
        if (stage->window) {
            QWidget* view = self->m_view;
            view->setParent(stage->parent);
            view->setGeometry(stage->geometry);
            view->setVisible(!stage->explicitlyHidden);
            stage->window->hide();
            stage->window->deleteLater();
            stage->window.clear();
        }
        done(image);
    };
    // After the page has drawn (four animation frames), the view still has to take the frame:
    // its render widget redraws on a timer of its own. The grab waits for that redraw, or at most
    // kSettleMs when the frame had come already.
    QPointer<QWidget> renderWidget = m_view->focusProxy();
    *connection = connect(m_bridge, &CWebBridge::frameArrived, this, [this, serial, finish, renderWidget](int arrived) {
        if (arrived != serial)
            return;
        // Without a render widget the grab runs on the next turn of the event loop.
        if (!renderWidget) {
            QTimer::singleShot(0, this, finish);
            return;
        }
        auto* watch = new CRenderWatch(renderWidget, finish);
        // The grab waits for the render widget's next timer event, or for kSettleMs, whichever
        // comes first.
        QTimer::singleShot(kSettleMs, watch, [watch]() { watch->Fire(); });
    });
    // The timeout finishes the grab even if the page never reports a frame; a negative timeout
    // counts as 0.
    QTimer::singleShot(std::max(timeoutMs, 0), this, finish);
    // The page's frame function, when defined, later reports the serial through frameReady.
    m_page->runJavaScript(QStringLiteral("window.__kstRequestFrame && window.__kstRequestFrame(%1)").arg(serial),
                          GetScriptWorld());
}

QImage CWebBrowser::GrabPixelsNow(int timeoutMs)
{
    QImage result;
    bool done = false;
    QEventLoop loop;
    // GrabPixels always answers from the event loop, so the nested loop runs until done. Other
    // events, including client calls, are handled while it waits.
    GrabPixels(
        [&](const QImage& image) {
            result = image;
            done = true;
            loop.quit();
        },
        timeoutMs);
    if (!done)
        loop.exec();
    return result;
}

void CWebBrowser::Close()
{
    // A second Close does nothing.
    if (m_closing)
        return;
    CBrowserClient* client = m_client;
    // The router is fetched before OnBeforeClose, so the queries are cancelled even if the client
    // changes during that call.
    CMessageRouter* router = client ? client->GetMessageRouter() : nullptr;
    // The client hears of the close before m_closing is set, while the browser still works for it.
    if (client)
        client->OnBeforeClose(this);
    m_closing = true;
    if (m_bridge)
        m_bridge->DropTransfers();
    if (router)
        router->CancelPending(this);
    if (m_page)
        m_page->setDevToolsPage(nullptr);
    if (m_devTools)
        m_devTools->hide();
    if (m_view)
        m_view->hide();
    if (m_ownWindow)
        m_ownWindow->hide();
    // Deletion waits for the event loop; the destructor then skips the steps done here.
    deleteLater();
}

// ---- messages from the page scripts ----

void CWebBrowser::PostQueryReply(const QString& documentToken, int pageId, int state, const QString& text, int code)
{
    // Sends the reply to the page through the bridge's signal.
    if (m_bridge)
        emit m_bridge->reply(documentToken, pageId, state, text, code);
}

void CWebBrowser::OnFocusReport(bool editable)
{
    // Only changes are delivered. The renderer-end handler resets the value to false, so a later
    // editable report is sent again.
    if (editable == m_lastEditable)
        return;
    m_lastEditable = editable;
    DeliverProcessMessage(QString::fromLatin1(kFocusedNodeChangedMessage), {QVariant(editable)});
}

void CWebBrowser::DeliverProcessMessage(const QString& name, const QVariantList& arguments)
{
    // Delivered as a process message only while the browser has an active client.
    if (CBrowserClient* client = ActiveClient())
        client->OnProcessMessageReceived(this, CProcessMessage{name, arguments});
}

// ---- process-wide ----

void CloseAllBrowsers()
{
    // Works on a copy, because the client calls inside Close may change the live map.
    std::vector<CWebBrowser*> all;
    for (const auto& [id, browser] : g_browsers)
        all.push_back(browser);
    for (CWebBrowser* browser : all)
        browser->Close();
    // Deleted now: the profile goes right after.
    while (!g_browsers.empty())
        delete g_browsers.begin()->second;
}

void RouteDownload(QWebEngineDownloadRequest* request)
{
    // A download whose page belongs to no browser, or to a closing one, or to a browser without a
    // client, is cancelled.
    CWebBrowser* browser = CWebBrowser::FromPage(DownloadOriginPage(request));
    CBrowserClient* client = browser && !browser->IsClosing() ? browser->GetClient() : nullptr;
    if (!client) {
        request->cancel();
        return;
    }
    QPointer<CWebBrowser> owner = browser;
    // Later progress and state changes reach the client only while the browser lives, is not
    // closing and has a client; the connections use the browser as context and end with it.
    auto update = [owner, request]() {
        if (!owner || owner->IsClosing() || !owner->GetClient())
            return;
        CDownloadItem item(request);
        CDownloadCallback callback(request);
        owner->GetClient()->OnDownloadUpdated(owner, item, callback);
    };
    QObject::connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, browser, update);
    QObject::connect(request, &QWebEngineDownloadRequest::stateChanged, browser, update);
    CDownloadItem item(request);
    CDownloadCallback callback(request);
    client->OnBeforeDownload(browser, item, request->suggestedFileName(), callback);
    // A download still in the requested state after OnBeforeDownload was neither accepted nor
    // cancelled by the client.
    if (request->state() == QWebEngineDownloadRequest::DownloadRequested)
        request->cancel();  // no decision: refused
}
