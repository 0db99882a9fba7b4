/*
 * Builds and runs the guideline viewer. GuideAddress turns the profile setting into the https
 * address of the guideline page, and BuildGuidePage writes an offline HTML page from the
 * check-item catalogue. CGuidePopupDlg hosts a CHTMLSync browser in a modeless window: ShowItem
 * starts the site's load and marks it pending, and OnLoadingChanged falls back to the built page
 * when that load fails or is refused. The window placement lives in one store that is loaded
 * lazily, captured on every move and resize, and saved on close or destruction. ShowGuideViewer
 * reuses an open viewer found in g_GuidePopups, which the constructor and destructor maintain.
 */
#include "projects/guidepopup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

#include "browser/htmlsync.h"
#include "evaluation/catalogue.h"
#include "foundation/encoding.h"
#include "foundation/uiseam.h"
#include "platform/msgbox.h"
#include "platform/qtwindowplacement.h"
#include "platform/uifont.h"
#include "platform/web/webbrowser.h"

const char16_t kGuideSettingSection[] = u"Guide";
const char16_t kGuideSettingValue[] = u"GuideSite";
const char16_t kGuidePath[] = u"/KST/KWCAG2.1/KWCAG2.1.html";

// Holds raw pointers; the dialog constructor adds each viewer and the destructor erases it.
std::vector<CGuidePopupDlg*> g_GuidePopups;

namespace {

constexpr char16_t kPlacementSection[] = u"Window Layout";
constexpr char16_t kPlacementKey[] = u"Pop Guide";
constexpr unsigned kIdsGuideSiteRefused = 4177;  // "%s": the setting

QString Q(const char16_t* text)
{
    return QString::fromUtf16(text);
}

bool StartsNoCase(const char16_t* text, const char16_t* prefix)
{
    return CompareWideNoCaseN(text, prefix, WideLength(prefix)) == 0;
}

void AppendEscapedText(CWideText& out, const char16_t* text)
{
    CWideText escaped;
    // HtmlEscape writes into the temporary, and its result is appended. Every catalogue text goes
    // through here, so a name holding < or & cannot break the markup.
    out.Append(HtmlEscape(escaped, text));
}

}  // namespace

CWideText GuideAddress(unsigned item, CWideText* refused)
{
    CWideText address;
    // Cleared first, so refused is empty on every return except the rejected-setting one.
    if (refused)
        refused->Empty();
    CProfile* profile = GetAppProfile();
    // With no profile, or a blank setting after trimming, the result is an empty address with
    // nothing refused.
    if (!profile)
        return address;
    CWideText site(profile->GetString(kGuideSettingSection, kGuideSettingValue, u""));
    site.TrimLeft();
    site.TrimRight();
    if (site.IsEmpty())
        return address;
    if (!StartsNoCase(site, u"https://") || QUrl(Q(site)).host().isEmpty()) {
        if (refused)
            refused->Set(site);
        return address;
    }
    while (!site.IsEmpty() && site.Get()[site.GetLength() - 1] == u'/')
        site.ReleaseBuffer(site.GetLength() - 1);
    address.Format(u"%s%s", site.Get(), kGuidePath);
    // Item 0 leaves the start of the page without a query; item 7 appends "?goto=7".
    if (item != 0)
        address.AppendFormat(u"?goto=%u", item);
    return address;
}

CWideText BuildGuidePage(unsigned item)
{
    // Dereferenced without a check, so the catalogue must exist before a page is built.
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    CWideText page(
        u"<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>KWCAG 2.1</title><style>"
        u"body{font-family:\"Malgun Gothic\",\"Noto Sans CJK KR\",sans-serif;font-size:14px;margin:16px 24px;color:#222}"
        u"h1{font-size:20px;color:#1f4e79;border-bottom:2px solid #1f4e79;padding-bottom:4px}"
        u".sel{border:2px solid #1f4e79;background:#eef6fc;padding:10px 14px;margin:12px 0 20px}"
        u".sel h2{margin:0 0 6px;font-size:17px}table{border-collapse:collapse;width:100%}"
        u"th,td{border:1px solid #999;padding:5px 8px;vertical-align:top}th{background:#dde6f0}"
        u"tr.cur td{background:#fff7d6;font-weight:bold}.kind{white-space:nowrap;text-align:center}"
        u"</style></head><body><h1>한국형 웹 콘텐츠 접근성 지침 2.1 "
        u"(KWCAG 2.1) 검사 항목</h1>");
    // First pass: only the top-level item whose number equals item gets the highlighted box. When
    // none matches, the page begins with the table alone.
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        const CCheckItem* e = catalogue.GetAt(i);
        if (!e->IsTopLevel() || e->m_number != int(item))
            continue;
        page.AppendFormat(u"<div class=\"sel\" id=\"item%d\"><h2>%d. ", e->m_number, e->m_number);
        AppendEscapedText(page, e->m_name);
        page.Append(u"</h2><p>");
        AppendEscapedText(page, e->m_description);
        page.Append(u"</p><p>검사 방법: ");
        CWideText longKind;
        // The long method text is a string id: the item's kind id plus kKindLongOffset. A kind id
        // of 0 leaves it empty.
        if (e->m_kindId)
            longKind.LoadString(nullptr, e->m_kindId + kKindLongOffset);
        AppendEscapedText(page, longKind);
        page.Append(u"</p></div>");
    }
    page.Append(u"<table><thead><tr><th>번호</th><th>검사 항목</th><th>내용</th>"
                u"<th>방법</th></tr></thead><tbody>");
    // Second pass: every top-level item gets a table row, and the current item's row gets the
    // "cur" class.
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        const CCheckItem* e = catalogue.GetAt(i);
        if (!e->IsTopLevel())
            continue;
        page.AppendFormat(u"<tr%s><td>%d</td><td>", e->m_number == int(item) ? u" class=\"cur\"" : u"", e->m_number);
        AppendEscapedText(page, e->m_name);
        page.Append(u"</td><td>");
        AppendEscapedText(page, e->m_description);
        page.Append(u"</td><td class=\"kind\">");
        AppendEscapedText(page, e->m_kindText);
        page.Append(u"</td></tr>");
    }
    page.Append(u"</tbody></table></body></html>");
    return page;
}

// Loads on the first call only; later calls return the same store, into which moves and resizes
// are captured.
CWindowPlacementStore& GuidePlacement()
{
    static CWindowPlacementStore store;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        store.Load(kPlacementSection, kPlacementKey, false);
        // Without the desktop's metrics the work area is empty and would squash the record to
        // nothing: the window's own screen clamps it when it is applied.
        const RECT area = GetWorkArea();
        if (area.right > area.left && area.bottom > area.top)
            store.Clamp(kClampKeepInside);
    }
    return store;
}

// ---- The window -----------------------------------------------------------------------------------

CGuidePopupDlg::CGuidePopupDlg(IHtmlSyncOwner* owner) : m_owner(owner)
{
    // Registered at once, so ShowGuideViewer can find the viewer; HasWindow stays false until
    // Create succeeds.
    g_GuidePopups.push_back(this);
}

CGuidePopupDlg::~CGuidePopupDlg()
{
    // Destroyed with its window still open (the program quitting): the placement is kept too.
    if (m_created && !m_closed)
        GuidePlacement().Save(kPlacementSection, kPlacementKey);
    // Unregisters the viewer so the registry never holds a deleted one.
    g_GuidePopups.erase(std::remove(g_GuidePopups.begin(), g_GuidePopups.end(), this), g_GuidePopups.end());
}

bool CGuidePopupDlg::Create(int mode, const char16_t* title, const char16_t* address, const char16_t* html,
                            QWidget* parent)
{
    m_mode = mode;
    m_title = title;
    m_address = address;
    m_html = html;
    // The Qt::Window flag keeps the dialog a separate top-level window owned by parent, rather
    // than a child embedded in it.
    setParent(parent, Qt::Window);
    setModal(false);
    setSizeGripEnabled(true);
    QFont font;
    CreateUiFont(&font, 9, false);
    setFont(font);
    setWindowIcon(QApplication::windowIcon());
    setWindowTitle(Q(m_title));
    // A default size of 894 by 455 at 96 dpi, scaled to the screen; ShowGuideViewer then sets the
    // real geometry.
    const int dpi = ScreenLogicalDpi();
    resize(ScaleForDpi(894, dpi), ScaleForDpi(455, dpi));

    // The browser fills the client area, and resizeEvent keeps it that way.
    m_browser = new CHTMLSync(m_owner, this);
    m_browser->setObjectName(QStringLiteral("GuideBrowser"));
    m_browser->setGeometry(rect());
    // It stays on the guideline site and the viewer's own page, opens no windows and keeps a
    // store of its own.
    m_browser->SetSiteViewer(true);
    m_browser->SetOwnSite(Q(m_address));
    m_browser->Create();
    // Without a browser engine the dialog ends as cancelled and returns false; ShowGuideViewer
    // then deletes it.
    if (!m_browser->GetBrowser()) {
        done(IDCANCEL);
        return false;
    }
    // Load reports from the page drive the fallback to the built page in OnLoadingChanged.
    if (QWebEngineView* view = m_browser->GetBrowser()->GetView())
        connect(view->page(), &QWebEnginePage::loadingChanged, this,
                [this](const QWebEngineLoadingInfo& info) { OnLoadingChanged(info); });
    // Set only after the browser exists, so a failed window never reports HasWindow and never
    // saves a placement.
    m_created = true;
    // Enter and Escape close the window wherever its focus is, the web view included, which
    // would take them for its page.
    qApp->installEventFilter(this);
    // The first load: the given address, else the given HTML, else a blank page. The viewer passes
    // neither, so ShowItem performs the real load.
    if (!m_address.IsEmpty())
        m_browser->LoadURL(Q(m_address));
    else if (!m_html.IsEmpty())
        m_browser->LoadHTML(m_html, false);
    else
        m_browser->LoadURL(QStringLiteral("about:blank"));
    return true;
}

void CGuidePopupDlg::ShowItem(unsigned item)
{
    m_item = item;
    CWideText refused;
    const CWideText address = GuideAddress(item, &refused);
    // Warns only when the refused setting differs from the one last told, so the same bad setting
    // warns once. A good or empty setting resets m_refusedSite, so a later return to the bad
    // setting warns again.
    if (!refused.IsEmpty() && refused.Compare(m_refusedSite) != 0)
        TellRefusedSite(refused);
    m_refusedSite = refused;
    // The site lock follows the address, which is empty when there is no usable site.
    m_browser->SetOwnSite(Q(address));
    if (address.IsEmpty()) {
        ShowOwnPage();
        return;
    }
    m_ownPage = false;
    // Arms the site load: m_siteLoadStarted waits for the engine's start report, and the
    // refused-navigation count is recorded so OnLoadingChanged can tell a refusal that happens
    // during this load.
    m_loadingSite = true;
    m_siteLoadStarted = false;
    CWebBrowser* browser = m_browser->GetBrowser();
    m_refusedBeforeLoad = browser ? browser->GetRefusedNavigationCount() : 0;
    m_browser->LoadURL(Q(address));
}

void CGuidePopupDlg::TellRefusedSite(const CWideText& site)
{
    CWideText text;
    text.FormatResource(nullptr, kIdsGuideSiteRefused, site.Get());
    // After the call that opened the viewer has returned: it may come from a page's query.
    QMetaObject::invokeMethod(this, [self = QPointer<CGuidePopupDlg>(this), text] {
        if (self && self->HasWindow())
            MsgBox(self->parentWidget(), text, nullptr, MB_OK | MB_ICONWARNING, self);
    }, Qt::QueuedConnection);
}

void CGuidePopupDlg::ShowOwnPage()
{
    m_loadingSite = false;
    m_ownPage = true;
    // Builds the page for m_item, the item ShowItem stored last.
    if (m_browser)
        m_browser->LoadHTML(BuildGuidePage(m_item), false);
}

void CGuidePopupDlg::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // Ignored unless a site load is pending; a success, a failure, or ShowOwnPage clears the flag.
    if (!m_loadingSite)
        return;
    // Only the site's own load decides: the blank start page, cut short by it, or the viewer's
    // own page say nothing about the site.
    const QString scheme = info.url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    // The engine tells of a load's start and end after the fact: the end of the page shown
    // before may come after the site's load was asked for, and says nothing about it.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_siteLoadStarted = true;
        return;
    }
    // An end reported before this load's start belongs to an earlier load.
    if (!m_siteLoadStarted)
        return;
    // A load stopped because the site lock refused where it went (a redirect elsewhere) failed
    // too; one cut short by the next item's load did not.
    CWebBrowser* browser = m_browser ? m_browser->GetBrowser() : nullptr;
    // For example, a count of 2 when the load began and 3 now: the stop was a refusal, so the
    // built page is shown.
    const bool refused = browser && browser->GetRefusedNavigationCount() > m_refusedBeforeLoad;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_loadingSite = false;
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus ||
               (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus && refused)) {
        m_loadingSite = false;
        ShowOwnPage();
    }
}

void CGuidePopupDlg::CapturePlacement()
{
    // A hidden or closed window's geometry is not recorded.
    if (!m_created || m_closed || !isVisible())
        return;
    CQtPlacementWindow window(this);
    GuidePlacement().Capture(&window);
}

void CGuidePopupDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    CapturePlacement();
}

void CGuidePopupDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_browser)
        m_browser->setGeometry(rect());
    CapturePlacement();
}

void CGuidePopupDlg::CloseWindow()
{
    // Close events, reject, accept and the Enter and Escape keys all end here, so the close runs
    // only once.
    if (m_closed)
        return;
    // Captures before setting m_closed, because CapturePlacement does nothing once the window is
    // closed.
    CapturePlacement();
    m_closed = true;
    qApp->removeEventFilter(this);
    GuidePlacement().Save(kPlacementSection, kPlacementKey);
    if (m_browser)
        m_browser->Destroy();
    hide();
    // Deleted later rather than at once, because this runs inside the window's own event handling.
    deleteLater();
}

bool CGuidePopupDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool closingKey = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Passes the key on when it is not a closing key, when it carries a modifier other than the
    // keypad, when it belongs to another window, when the window is already closing, or while a
    // popup is open and should take the key itself.
    if (!closingKey || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !widget ||
        widget->window() != this || m_closed || QApplication::activePopupWidget())
        return QDialog::eventFilter(watched, event);
    // Accepting ShortcutOverride claims the key from shortcuts, so it arrives as a KeyPress that
    // schedules the close. Returning true keeps the key from the page.
    event->accept();
    if (type == QEvent::KeyPress) {
        // After the key's delivery: the browser goes with the window.
        QMetaObject::invokeMethod(this, [this] { CloseWindow(); }, Qt::QueuedConnection);
    }
    return true;
}

void CGuidePopupDlg::closeEvent(QCloseEvent* event)
{
    CloseWindow();
    event->accept();
}

void CGuidePopupDlg::reject()
{
    CloseWindow();
}

void CGuidePopupDlg::accept()
{
    CloseWindow();
}

// ---- Showing the guide -------------------------------------------------------------------------------

bool ShowGuideViewer(IHtmlSyncOwner* owner, QWidget* frame, unsigned item)
{
    // Only a viewer-mode window that is still open is reused; it is brought to the front before
    // showing the item.
    for (CGuidePopupDlg* popup : g_GuidePopups) {
        if (popup->GetMode() == kGuideModeViewer && popup->HasWindow()) {
            popup->show();
            popup->raise();
            popup->activateWindow();
            popup->ShowItem(item);
            return true;
        }
    }
    // Reads the stored record from a copy taken before the new window is made.
    CWindowPlacementStore placement = GuidePlacement();
    auto* popup = new CGuidePopupDlg(owner);
    if (!popup->Create(kGuideModeViewer, u"KWCAG 2.1", nullptr, nullptr, frame)) {
        delete popup;
        return false;
    }
    popup->ShowItem(item);
    // No stored position: the default size is scaled to the dpi, at least 96, and centred on the
    // frame's window. At 144 dpi, 1280 by 600 becomes 1920 by 900; left and top are clamped to 0.
    if (placement.IsHorizontalUnset() || placement.IsVerticalUnset()) {
        const int dpi = std::max(96, ScreenLogicalDpi());
        const int width = kGuideClientWidth * dpi / 96;
        const int height = kGuideClientHeight * dpi / 96;
        // Without a frame the rectangle equals the window's size at the origin, so the window is
        // placed at 0, 0.
        const QRect outer = frame ? frame->window()->frameGeometry() : QRect(0, 0, width, height);
        const int left = std::max(0, outer.x() + (outer.width() - width) / 2);
        const int top = std::max(0, outer.y() + (outer.height() - height) / 2);
        popup->setGeometry(left, top, width, height);
    } else {
        // Kept inside the work area of the window's own screen.
        CQtPlacementWindow window(popup);
        placement.Apply(&window, true, kClampKeepInside);
    }
    // A new viewer takes the keyboard as a reused one does: the key that opened it was the
    // user's last in the frame.
    popup->show();
    popup->raise();
    popup->activateWindow();
    return true;
}
