/*
 * Serves the browser's test content and answers the test pages' queries. A fixed table maps test
 * file names to ids of embedded resources, whose bytes are copied into byte arrays. The "client"
 * scheme handler either builds a page that echoes the request or returns the logo image. The pages
 * factory serves named embedded files and a request echo under the pseudo host. The dialog and
 * window query handlers act only after IsTestPageQuery has checked both the frame address a query
 * names and the browser's own address. They then either show a file dialog, deferred to the event
 * loop, or move, minimise, maximise or restore the browser's top-level window.
 */
#include "browser/testscheme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "foundation/uiseam.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"

namespace {

// Pairs a test file name with the id of its embedded resource; GetTestResourceId scans these
// linearly.
struct CTestResource {
    const char* fileName;
    unsigned id;
};

// Only names listed here can be served by file name. A name missing from the table yields id 0,
// which LoadTestResource rejects. Every name and id here is distinct.
const CTestResource kTestResources[] = {
    {"binding.html", 1000},      {"dialogs.html", 1001},      {"localstorage.html", 1003},
    {"logo.png", 1004},          {"osr_test.html", 1006},     {"other_tests.html", 1007},
    {"performance.html", 1008},  {"performance2.html", 1012}, {"transparency.html", 1009},
    {"window.html", 1010},       {"xmlhttprequest.html", 1011},
};

// The resource type passed to FindResourceEntry for every test resource, given as UTF-16 text like
// the resource name.
constexpr char16_t kTestResourceType[] = u"256";

const char kHandlerPageHead[] =
    "<html><head><title>Client Scheme Handler</title></head><body bgcolor=\"white\">"
    "This contents of this page page are served by the ClientSchemeHandler class handling the client:// "
    "protocol.<br/>You should see an image:<br/><img src=\"client://tests/logo.png\"><pre>";
const char kHandlerPageTail[] =
    "</pre><br/>Try the test form:<form method=\"POST\" action=\"handler.html\">"
    "<input type=\"text\" name=\"field1\"><input type=\"text\" name=\"field2\"><input type=\"submit\">"
    "</form></body></html>";

// Prefers the browser's host widget and falls back to its view; returns null when the browser is
// null or has neither.
QWidget* TopLevelWindow(CWebBrowser* browser)
{
    if (!browser)
        return nullptr;
    QWidget* widget = browser->GetHostWidget();
    if (!widget)
        widget = browser->GetView();
    return widget ? widget->window() : nullptr;
}

}  // namespace

// ---- Test resources ------------------------------------------------------------------------

unsigned GetTestResourceId(const QString& fileName)
{
    // Compares the UTF-8 bytes exactly with each C string, so "Logo.png" gives 0 while "logo.png"
    // gives 1004.
    const QByteArray name = fileName.toUtf8();
    for (const CTestResource& r : kTestResources) {
        if (name == r.fileName)
            return r.id;
    }
    return 0;
}

bool LoadTestResource(unsigned id, const unsigned char** bytes, uint32_t* size)
{
    if (id == 0)
        return false;
    // The resource name is the decimal text of the id; for example, 1004 becomes u"1004".
    const std::u16string name = QString::number(id).toStdU16String();
    const CResourceEntry* entry = FindResourceEntry(KstTestResources(), name.c_str(), kTestResourceType);
    // An empty entry counts as missing. The output pointers are left untouched whenever this
    // returns false.
    if (!entry || entry->size == 0 || !entry->data)
        return false;
    *bytes = entry->data;
    *size = entry->size;
    return true;
}

bool LoadBinaryResource(const QString& fileName, QByteArray& out)
{
    const unsigned char* bytes = nullptr;
    uint32_t size = 0;
    if (!LoadTestResource(GetTestResourceId(fileName), &bytes, &size))
        return false;
    // Copies the resource bytes into out; on failure, out keeps its previous contents.
    out = QByteArray(reinterpret_cast<const char*>(bytes), int(size));
    return true;
}

// ---- Request dump --------------------------------------------------------------------------

QByteArray DumpRequestContents(const CWebRequest& request)
{
    QByteArray dump = "URL: " + request.url.toEncoded();
    dump += "\nMethod: " + request.method;
    if (!request.headers.isEmpty()) {
        dump += "\nHeaders:";
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
            dump += "\n\t" + it.key() + ": " + it.value();
    }
    return dump;
}

// Works byte by byte. Multibyte UTF-8 sequences pass through unchanged, because none of their
// bytes equals one of the five ASCII characters. For example, "a<b" becomes "a&lt;b".
QByteArray EscapeHtml(const QByteArray& text)
{
    QByteArray out;
    // Reserves only the input size; each escape grows the result beyond it.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// ---- The "client" scheme -------------------------------------------------------------------

bool CTestSchemeHandler::ProcessRequest(const CWebRequest& request)
{
    // Matches the names as substrings anywhere in the encoded URL, query included. A URL
    // containing both names gets the handler page, because that check comes first.
    const QByteArray url = request.url.toEncoded();
    if (url.contains("handler.html")) {
        m_data = kHandlerPageHead;
        m_data += EscapeHtml(DumpRequestContents(request));
        m_data += kHandlerPageTail;
        m_mimeType = "text/html";
        return true;
    }
    // If the logo resource cannot be loaded, the request falls through to false.
    if (url.contains("logo.png") && LoadBinaryResource(QStringLiteral("logo.png"), m_data)) {
        m_mimeType = "image/png";
        return true;
    }
    return false;
}

// The status is always 200. The length is the whole of m_data, which ReadResponse then hands out
// in pieces.
void CTestSchemeHandler::GetResponseHeaders(CWebResponse& response, int64_t& length)
{
    response.mimeType = m_mimeType;
    response.status = 200;
    length = m_data.size();
}

bool CTestSchemeHandler::ReadResponse(char* buffer, int bytesWanted, int& bytesRead)
{
    bytesRead = 0;
    // False marks the end of the data. For example, 5000 bytes read 4096 at a time give 4096, then
    // 904, then false.
    if (m_offset >= m_data.size() || bytesWanted <= 0)
        return false;
    const int count = std::min(bytesWanted, int(m_data.size()) - m_offset);
    std::memcpy(buffer, m_data.constData() + m_offset, size_t(count));
    m_offset += count;
    bytesRead = count;
    return true;
}

// Creates a fresh handler for each request, so m_offset starts at 0 every time.
std::unique_ptr<CResourceHandler> CTestSchemeHandlerFactory::Create(const CWebRequest& request)
{
    (void)request;
    return std::make_unique<CTestSchemeHandler>();
}

std::unique_ptr<CResourceHandler> CTestPagesHandlerFactory::Create(const CWebRequest& request)
{
    QString name = request.url.path();
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.isEmpty())
        return nullptr;
    // Only ASCII letters, digits, '_' and '.' pass. A '/' (subfolders), '%' or any other character
    // gets no handler.
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                             u == '_' || u == '.';
        if (!allowed)
            return nullptr;
    }
    QByteArray mimeType;
    // Uses the last dot, so "a.b.html" has the extension "html". "dialogs" becomes "dialogs.html"
    // as text/html, "logo.png" is image/png, and "x.txt" or "file." gets no handler.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        name += QStringLiteral(".html");
        mimeType = "text/html";
    } else {
        const QString extension = name.mid(dot + 1);
        if (extension == QLatin1String("html"))
            mimeType = "text/html";
        else if (extension == QLatin1String("png"))
            mimeType = "image/png";
        else
            return nullptr;
    }
    QByteArray data;
    // The echo page is generated rather than loaded, so it needs no table entry. "request" without
    // a dot reaches here too, as "request.html".
    if (name == QLatin1String("request.html")) {
        data = "<html><body bgcolor=\"white\"><pre>" + EscapeHtml(DumpRequestContents(request)) +
               "</pre></body></html>";
    } else if (!LoadBinaryResource(name, data)) {
        return nullptr;
    }
    return std::make_unique<CBytesResourceHandler>(mimeType, data);
}

void RegisterTestCustomScheme(CSchemeRegistrar& registrar)
{
    registrar.AddCustomScheme(QString::fromLatin1(kTestScheme), kSchemeStandard);
}

bool RegisterTestSchemeHandlerFactory()
{
    // Both factories are registered even if the first fails; the result is true only when both
    // succeed.
    const bool scheme = RegisterSchemeHandlerFactory(QString::fromLatin1(kTestScheme),
                                                     QString::fromLatin1(kTestDomain),
                                                     std::make_shared<CTestSchemeHandlerFactory>());
    const bool pages = RegisterSchemeHandlerFactory(QStringLiteral("http"), QString::fromLatin1(kPseudoHost),
                                                    std::make_shared<CTestPagesHandlerFactory>());
    return scheme && pages;
}

// ---- Query handlers ------------------------------------------------------------------------

bool IsTestPageAddress(const QString& frameUrl, const char* pageName)
{
    const QUrl url(frameUrl);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host() != QLatin1String(kPseudoHost) ||
        url.port() != -1 || !url.userInfo().isEmpty() || url.hasQuery())
        return false;
    // For the page name "window", accepts exactly the paths "/window" and "/window.html".
    const QString page = QLatin1Char('/') + QString::fromLatin1(pageName);
    return url.path() == page || url.path() == page + QStringLiteral(".html");
}

bool IsTestPageQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, const char* pageName,
                     const TestPagesOpenedFn& opened)
{
    // The frame address comes from the query, so the browser's own address is checked separately
    // below.
    if (!browser || !isMainFrame || !IsTestPageAddress(frameUrl, pageName))
        return false;
    // The engine's own address of the top frame, not one the page names.
    if (!IsTestPageAddress(browser->GetURL(), pageName))
        return false;
    // An empty opened function adds no further condition.
    return !opened || opened(browser);
}

void DialogTestFileCallback::OnFileDialogDismissed(const std::vector<QString>& paths)
{
    // m_callback is reset after the first answer, so a later call does nothing and each query is
    // answered at most once.
    if (!m_callback)
        return;
    QStringList parts;
    for (const QString& path : paths)
        parts << path;
    // For example, two chosen paths a.txt and b.txt give "a.txt|b.txt"; no paths give the empty
    // string.
    m_callback->Success(parts.join(QLatin1Char('|')));
    m_callback.reset();
}

bool CDialogTestHandler::OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                                 const QString& request, bool persistent, CQueryCallbackRef callback)
{
    (void)queryId;
    (void)persistent;
    if (!IsTestPageQuery(browser, frameUrl, isMainFrame, "dialogs", m_opened))
        return false;

    CFileDialogRequest dialog;
    // All three dialogs share this filter; the branches below only set title, initial file, flags
    // and direction.
    dialog.filter = u"Text files (*.txt;*.log;*.patch)|*.txt;*.log;*.patch|";
    if (request == QLatin1String("DialogTest.FileOpen")) {
        dialog.title = u"My Open Dialog";
        dialog.initialFile = u"test.txt";
        dialog.flags = OFN_FILEMUSTEXIST;
    } else if (request == QLatin1String("DialogTest.FileOpenMultiple")) {
        dialog.title = u"My Open Multiple Dialog";
        dialog.flags = OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;
    } else if (request == QLatin1String("DialogTest.FileSave")) {
        dialog.open = false;
        dialog.title = u"My Save Dialog";
        dialog.initialFile = u"test.txt";
        dialog.flags = OFN_OVERWRITEPROMPT;
    } else {
        return true;  // taken, never answered
    }
    // The owner window is resolved now and copied into the deferred call along with the rest of
    // the request.
    dialog.owner = TopLevelWindow(browser);

    // The dialog runs from the event loop, after the query has been taken.
    auto pending = std::make_shared<DialogTestFileCallback>(std::move(callback));
    QTimer::singleShot(0, [dialog, pending]() {
        CFileDialogResult result;
        std::vector<QString> paths;
        // When the dialog fails or is cancelled, paths stays empty, so the query is answered with
        // the empty string.
        if (UiSeam().FileDialog(dialog, &result)) {
            for (const CWideText& path : result.paths)
                paths.push_back(QString::fromUtf16(path.Get()));
        }
        pending->OnFileDialogDismissed(paths);
    });
    return true;
}

bool ParseWindowTestPosition(const QString& request, int values[4])
{
    // 20 is the length of "WindowTest.Position:". For example, "WindowTest.Position:10,
    // 20,300,200" gives the parts "10", " 20", "300" and "200", which are trimmed before
    // conversion.
    constexpr int kValuesStart = 20;
    // The bare prefix, with nothing after it, fails here.
    if (request.size() <= kValuesStart)
        return false;
    const QStringList parts = request.mid(kValuesStart).split(QLatin1Char(','));
    // "1,2,3" and "1,2,3,4,5" are both rejected. On a later failure, values may already be partly
    // written.
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// Example: for a work area at (0,40) of size 1920 by 1040, a request of (1900, 0, 50, 2000)
// becomes x 1900, y 40, width 100 and height 1040. The right edge is then pulled in, giving x
// 1820, and the result is {1820, 40, 1920, 1080}.
RECT ClampWindowTestRect(int x, int y, int width, int height, const RECT& workArea)
{
    const int wx = workArea.left;
    const int wy = workArea.top;
    const int ww = RectWidth(workArea);
    const int wh = RectHeight(workArea);
    // x and y are offsets from the area's top-left corner; negative offsets end up at the edge.
    x += wx;
    y += wy;
    if (x < wx)
        x = wx;
    if (y < wy)
        y = wy;
    // The minimum is applied first. Only a width of at least 100 is compared with the area, so an
    // area narrower than 100 still gets width 100.
    if (width < 100)
        width = 100;
    else if (width > ww)
        width = ww;
    if (height < 100)
        height = 100;
    else if (height > wh)
        height = wh;
    // Shifts the rectangle back so its far edge lies on the area's edge; the size is kept.
    if (x + width >= wx + ww)
        x = wx + ww - width;
    if (y + height >= wy + wh)
        y = wy + wh - height;
    return RECT{x, y, x + width, y + height};
}

void MoveWindowForTest(QWidget* window, int x, int y, int width, int height)
{
    if (!window)
        return;
    // Uses the restored geometry when valid, so a maximised or minimised window finds the screen
    // of its normal position.
    const QRect normal = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    QScreen* screen = QGuiApplication::screenAt(normal.center());
    // Falls back to the window's own screen, then to the primary screen; with neither, the window
    // stays as it is.
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const RECT r = ClampWindowTestRect(x, y, width, height,
                                       RECT{area.left(), area.top(), area.left() + area.width(),
                                            area.top() + area.height()});
    // Restoring first makes the new geometry apply to the normal state rather than being lost when
    // the window is later restored.
    if (window->isMinimized() || window->isMaximized())
        window->showNormal();
    // The rectangle is the outer one, frame included.
    const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
    // Example: if the frame adds 16 by 39 pixels and the target is 800 by 600, the client area
    // becomes 784 by 561. Each side is kept at least 1.
    window->resize(std::max(1, RectWidth(r) - frameExtra.width()), std::max(1, RectHeight(r) - frameExtra.height()));
    window->move(r.left, r.top);
}

bool CWindowTestHandler::OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                                 const QString& request, bool persistent, CQueryCallbackRef callback)
{
    (void)queryId;
    (void)persistent;
    if (!IsTestPageQuery(browser, frameUrl, isMainFrame, "window", m_opened))
        return false;
    // With no window, the command is skipped but the query is still answered.
    QWidget* window = TopLevelWindow(browser);
    if (window) {
        int values[4];
        // A malformed position is ignored silently; the query is still answered as a success.
        if (request.startsWith(QLatin1String("WindowTest.Position"))) {
            if (ParseWindowTestPosition(request, values))
                MoveWindowForTest(window, values[0], values[1], values[2], values[3]);
        } else if (request == QLatin1String("WindowTest.Minimize")) {
            // Minimize and Maximize toggle: a second request restores the window.
            if (window->isMinimized())
                window->showNormal();
            else
                window->showMinimized();
        } else if (request == QLatin1String("WindowTest.Maximize")) {
            if (window->isMaximized())
                window->showNormal();
            else
                window->showMaximized();
        } else if (request == QLatin1String("WindowTest.Restore")) {
            window->showNormal();
        }
    }
    // Every query that passes the page check gets an empty success, including unknown commands.
    callback->Success(QString());
    return true;
}

void RegisterDialogTestHandler(CQueryHandlerSet& handlers, TestPagesOpenedFn opened)
{
    // The set takes ownership of the handler, which keeps the opened function.
    handlers.push_back(std::make_unique<CDialogTestHandler>(std::move(opened)));
}

void RegisterWindowTestHandler(CQueryHandlerSet& handlers, TestPagesOpenedFn opened)
{
    handlers.push_back(std::make_unique<CWindowTestHandler>(std::move(opened)));
}
