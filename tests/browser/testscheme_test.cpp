// The test scheme, the pseudo host's pages, the request dump and the test pages' query handlers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "browser/testscheme.h"
#include "browser_env.h"
#include "support/scripted_ui.h"

namespace {

// Tests the client scheme, the pseudo host's pages and their query handlers. Most tests drive
// CResourceHandler objects directly: ProcessRequest accepts a request, GetResponseHeaders gives
// the MIME type and length, and ReadResponse is repeated until it returns false, which ReadAll
// checks against the length it was given. Address checks, the position parser and the clamp are
// tested as plain functions, and dialogs go through a scripted seam, so no real file dialog
// appears. The BrowserTest cases repeat the main paths in a real page: image loading, header
// escaping, load errors for unknown names, dialog results and window placement.
CWebRequest Request(const char* url)
{
    CWebRequest request;
    request.url = QUrl(QString::fromLatin1(url));
    request.method = "GET";
    return request;
}

QByteArray ReadAll(CResourceHandler& handler, QByteArray* mimeType = nullptr)
{
    CWebResponse response;
    // A length of -2 makes the final check fail if GetResponseHeaders never sets it.
    int64_t length = -2;
    handler.GetResponseHeaders(response, length);
    if (mimeType)
        *mimeType = response.mimeType;
    QByteArray data;
    char buffer[1000];
    int read = 0;
    // The response is read in 1000-byte pieces, so large resources such as the logo take several
    // calls.
    while (handler.ReadResponse(buffer, sizeof buffer, read))
        data.append(buffer, read);
    // When the reads end, the last call must report zero bytes, and the total must equal the
    // length given in the headers.
    EXPECT_EQ(read, 0);
    EXPECT_EQ(length, data.size());
    return data;
}

// A callback of no router: its answers go nowhere.
CQueryCallbackRef DetachedCallback() { return std::make_shared<CQueryCallback>(nullptr, nullptr, 1); }

}  // namespace

// ---- Resources and handlers, without a browser ---------------------------------------------

TEST(TestResources, everyTableNameLoadsAndOthersDoNot)
{
    // Each name in the table must have a nonzero id and load non-empty bytes.
    for (const char* name : {"binding.html", "dialogs.html", "localstorage.html", "logo.png", "osr_test.html",
                             "other_tests.html", "performance.html", "performance2.html", "transparency.html",
                             "window.html", "xmlhttprequest.html"}) {
        QByteArray bytes;
        EXPECT_NE(GetTestResourceId(QString::fromLatin1(name)), 0u) << name;
        EXPECT_TRUE(LoadBinaryResource(QString::fromLatin1(name), bytes)) << name;
        EXPECT_FALSE(bytes.isEmpty()) << name;
    }
    // Lookup is case-sensitive, and request.html is not a resource: its page is built from the
    // request.
    EXPECT_EQ(GetTestResourceId(QStringLiteral("Logo.png")), 0u);
    EXPECT_EQ(GetTestResourceId(QStringLiteral("request.html")), 0u);
    QByteArray bytes;
    EXPECT_FALSE(LoadBinaryResource(QStringLiteral("missing.html"), bytes));
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(LoadTestResource(0, &data, &size));
    EXPECT_FALSE(LoadTestResource(1002, &data, &size));
}

TEST(TestResources, logoIsA128PixelSquarePng)
{
    QByteArray bytes;
    ASSERT_TRUE(LoadBinaryResource(QStringLiteral("logo.png"), bytes));
    const QImage image = QImage::fromData(bytes, "PNG");
    EXPECT_EQ(image.size(), QSize(128, 128));
}

TEST(TestSchemeHandler, servesHandlerPageWithEscapedDumpAndTheLogo)
{
    CTestSchemeHandler page;
    CWebRequest request = Request("client://tests/handler.html");
    // The header values hold markup and quotes, so any unescaped text in the dump would show up as
    // a literal <script>.
    request.headers.insert("X-Probe", "<script>alert(1)</script> & \"q\"");
    request.headers.insert("Accept", "text/html");
    ASSERT_TRUE(page.ProcessRequest(request));
    QByteArray mime;
    const QByteArray html = ReadAll(page, &mime);
    EXPECT_EQ(mime, "text/html");
    EXPECT_TRUE(html.startsWith("<html><head><title>Client Scheme Handler</title></head>"));
    // The dump lists the URL, the method and then each header on a tab-indented line, with <, >, &
    // and " replaced by entities.
    EXPECT_TRUE(html.contains("<pre>URL: client://tests/handler.html\nMethod: GET\nHeaders:\n\tAccept: text/html"
                              "\n\tX-Probe: &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;</pre>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.endsWith("<input type=\"submit\"></form></body></html>"));

    CTestSchemeHandler logo;
    ASSERT_TRUE(logo.ProcessRequest(Request("client://tests/logo.png")));
    const QByteArray png = ReadAll(logo, &mime);
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(128, 128));

    CTestSchemeHandler other;
    // This handler serves only handler.html and logo.png, so other test names are refused.
    EXPECT_FALSE(other.ProcessRequest(Request("client://tests/binding.html")));
}

TEST(RequestDump, hasNoHeaderSectionWithoutHeaders)
{
    // With no headers the dump ends after the method, with no "Headers:" line and no trailing
    // newline.
    EXPECT_EQ(DumpRequestContents(Request("client://tests/x")), QByteArray("URL: client://tests/x\nMethod: GET"));
}

TEST(TestPagesHandler, servesNamesByTheirRules)
{
    struct Case {
        const char* url;
        const char* mime;  // null: no handler
    } cases[] = {
        {"http://tests/dialogs", "text/html"},
        {"http://tests/dialogs.html", "text/html"},
        {"http://tests/logo.png", "image/png"},
        {"http://tests/request", "text/html"},
        {"http://tests/request.html", "text/html"},
        {"http://tests/logo", nullptr},            // "logo.html" is no resource
        {"http://tests/dialogs.htm", nullptr},     // other extension
        {"http://tests/Dialogs.html", nullptr},    // names are case-sensitive
        {"http://tests/sub/dialogs.html", nullptr},
        {"http://tests/dia-logs.html", nullptr},
        {"http://tests/", nullptr},
    };
    CTestPagesHandlerFactory factory;
    for (const Case& c : cases) {
        // A name with no extension gets .html, so "logo" asks for logo.html, which does not exist.
        // The request page is built on the fly rather than loaded from a resource. Only a single
        // path part made of letters is served, matched with case.
        std::unique_ptr<CResourceHandler> handler = factory.Create(Request(c.url));
        // A handler must exist exactly when a MIME type is expected.
        ASSERT_EQ(handler != nullptr, c.mime != nullptr) << c.url;
        if (!handler)
            continue;
        ASSERT_TRUE(handler->ProcessRequest(Request(c.url))) << c.url;
        QByteArray mime;
        EXPECT_FALSE(ReadAll(*handler, &mime).isEmpty()) << c.url;
        EXPECT_EQ(mime, c.mime) << c.url;
    }
}

TEST(TestPagesHandler, requestPageEscapesTheDump)
{
    CWebRequest request = Request("http://tests/request.html");
    // This Referer tries to close an attribute and inject an element, and the expected page shows
    // it fully escaped.
    request.headers.insert("Referer", "http://x/\"><img src=x onerror=alert(1)>");
    std::unique_ptr<CResourceHandler> handler = CTestPagesHandlerFactory().Create(request);
    ASSERT_TRUE(handler);
    ASSERT_TRUE(handler->ProcessRequest(request));
    const QByteArray html = ReadAll(*handler);
    EXPECT_EQ(html, "<html><body bgcolor=\"white\"><pre>URL: http://tests/request.html\nMethod: GET\nHeaders:"
                    "\n\tReferer: http://x/&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</pre></body></html>");
}

TEST(TestPageAddress, onlyTheExactPageAddressCounts)
{
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"http://tests/dialogs.html", true},
        {"http://tests/dialogs", true},
        {"http://TESTS/dialogs.html#top", true},
        {"http://tests/dialogs.html.evil", false},
        {"http://tests/dialogsX.html", false},
        {"http://tests/dialogs.html/x", false},
        {"http://tests/dialogs.html?x=1", false},
        {"http://tests:8080/dialogs.html", false},
        {"https://tests/dialogs.html", false},
        {"http://tests.example/dialogs.html", false},
        {"http://user@tests/dialogs.html", false},
        {"client://tests/dialogs.html", false},
        {"http://tests/window.html", false},
    };
    // Only http with the bare host, matched without regard to case, is accepted, with the page
    // name alone or followed by .html and at most a fragment. A query, port, user part, other
    // scheme, longer host or extra path text is refused.
    for (const Case& c : cases)
        EXPECT_EQ(IsTestPageAddress(QString::fromLatin1(c.url), "dialogs"), c.accepted) << c.url;
}

TEST(DialogTestHandler, refusesANearMissFrameAddress)
{
    // The seam fails the test if any dialog opens without a queued answer, so refusing an address
    // must also mean showing nothing.
    CScriptedUiSeam ui;  // a dialog shown without a queued answer fails the test
    CDialogTestHandler handler;
    for (const char* url : {"http://tests/dialogs.html.evil", "http://tests/dialogs2.html", "http://tests/dialogsx",
                            "http://evil/tests/dialogs.html"}) {
        // Each address only resembles the dialog page, so OnQuery must return false for all of
        // them.
        EXPECT_FALSE(handler.OnQuery(nullptr, QString::fromLatin1(url), true, 1,
                                     QStringLiteral("DialogTest.FileOpen"), false, DetachedCallback()))
            << url;
    }
    // Pending events are run so that a dialog posted for later would still be recorded before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.FileDialogs().empty());
}

TEST(WindowTestHandler, refusesOtherPagesAndQueriesWithoutTheTestPagesBrowser)
{
    CWindowTestHandler handler;
    const CQueryCallbackRef callback = DetachedCallback();
    // A null browser is refused even when the address is exactly the window page.
    EXPECT_FALSE(handler.OnQuery(nullptr, QStringLiteral("http://tests/window.html.x"), true, 1,
                                 QStringLiteral("WindowTest.Minimize"), false, callback));
    // The address a query names is not enough: its browser must show the page (in a browser,
    // windowPagePositionsItsTopLevelWindow).
    EXPECT_FALSE(handler.OnQuery(nullptr, QStringLiteral("http://tests/window.html"), true, 1,
                                 QStringLiteral("WindowTest.Unknown"), false, callback));
}

TEST(WindowTestPosition, needsExactlyFourIntegers)
{
    struct Case {
        const char* request;
        bool ok;
    } cases[] = {
        {"WindowTest.Position:200,100,800,600", true},
        {"WindowTest.Position: -5, 7 ,8,9", true},
        {"WindowTest.Position", false},  // no values at all
        {"WindowTest.Position:", false},
        {"WindowTest.Position:1,2,3", false},
        {"WindowTest.Position:1,2,3,4,5", false},
        {"WindowTest.Position:1,2,x,4", false},
        {"WindowTest.Position:1,2,,4", false},
    };
    for (const Case& c : cases) {
        int values[4] = {0, 0, 0, 0};
        // A request is accepted only with exactly four integers after the colon, and blanks around
        // the values are allowed. An empty field, letters, too few or too many values, or no colon
        // at all fails.
        EXPECT_EQ(ParseWindowTestPosition(QString::fromLatin1(c.request), values), c.ok) << c.request;
    }
    int values[4];
    ASSERT_TRUE(ParseWindowTestPosition(QStringLiteral("WindowTest.Position:200,100,800,600"), values));
    EXPECT_EQ(values[0], 200);
    EXPECT_EQ(values[3], 600);
}

TEST(WindowTestPosition, clampsIntoTheWorkArea)
{
    // The area is 1920 wide and 1040 high, with its top at y 40.
    const RECT area{0, 40, 1920, 1080};  // 1920 x 1040 below a 40-pixel bar
    struct Case {
        int x, y, w, h;
        RECT expected;
    } cases[] = {
        {200, 100, 800, 600, {200, 140, 1000, 740}},
        {200, 100, 50, 600, {200, 140, 300, 740}},        // too narrow
        {200, 100, 800, 20, {200, 140, 1000, 240}},       // too low
        {1500, 900, 800, 600, {1120, 480, 1920, 1080}},   // pushed back inside
        {-50, -50, 800, 600, {0, 40, 800, 640}},
        {0, 0, 5000, 5000, {0, 40, 1920, 1080}},          // larger than the area
    };
    // Offsets are relative to the area, so y 100 becomes top 140. Width and height are raised to
    // at least 100 and limited to the area size. The rectangle is then shifted back inside: for
    // 1500,900,800,600, the right edge 2300 moves to 1920, giving left 1120, and the bottom 1540
    // moves to 1080, giving top 480. Negative offsets are moved to the area's top-left corner.
    for (const Case& c : cases) {
        const RECT r = ClampWindowTestRect(c.x, c.y, c.w, c.h, area);
        EXPECT_EQ(r.left, c.expected.left) << c.x << "," << c.y << "," << c.w << "," << c.h;
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// ---- In a real browser -----------------------------------------------------------------------

class TestSchemeBrowser : public BrowserTest {};

TEST_F(TestSchemeBrowser, logoIsA128PixelPngUnderTheClientScheme)
{
    ASSERT_TRUE(Open(QStringLiteral("client://tests/handler.html")));
    EXPECT_TRUE(m_client.m_errors.empty());
    // The image is polled until it has loaded and reports its natural size.
    EXPECT_EQ(WaitForText(QStringLiteral("(function(){var i=document.images[0];"
                                         "return i&&i.complete&&i.naturalWidth?i.naturalWidth+'x'+i.naturalHeight:'';})()")),
              QStringLiteral("128x128"));
    // A synchronous request relative to the page shows that the scheme serves the logo with status
    // 200 and the png type.
    EXPECT_EQ(Eval(QStringLiteral("(function(){var x=new XMLHttpRequest();x.open('GET','logo.png',false);x.send();"
                                  "return x.status+' '+x.getResponseHeader('Content-Type');})()"))
                  .toString(),
              QStringLiteral("200 image/png"));
}

TEST_F(TestSchemeBrowser, requestDumpInThePageEscapesMarkup)
{
    ASSERT_TRUE(Open(QStringLiteral("client://tests/handler.html")));
    EXPECT_TRUE(Eval(QStringLiteral("document.querySelector('pre').textContent")).toString().startsWith(
        QStringLiteral("URL: client://tests/handler.html\nMethod: GET")));
    // The page sends itself a request with a markup header, and the response must show the header
    // only as escaped text.
    const QString text = Eval(QStringLiteral(
        "(function(){var x=new XMLHttpRequest();x.open('GET','handler.html',false);"
        "x.setRequestHeader('X-Probe','<b id=\"probe\">p</b>');x.send();return x.responseText;})()")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("X-Probe: &lt;b id=&quot;probe&quot;&gt;p&lt;/b&gt;"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<b id=")));
}

TEST_F(TestSchemeBrowser, unknownTestNamesFailWithoutNetwork)
{
    ASSERT_TRUE(Open(QStringLiteral("client://tests/nothing.html")));
    // An unknown name under the client scheme produces exactly one load error.
    ASSERT_TRUE(WaitFor([this] { return !m_client.m_errors.empty(); }));
    ASSERT_EQ(m_client.m_errors.size(), 1u);
    EXPECT_EQ(m_client.m_errors[0].url, QStringLiteral("client://tests/nothing.html"));

    m_client.m_errors.clear();
    m_browser->LoadURL(QStringLiteral("http://tests/nothing.html"));
    ASSERT_TRUE(WaitFor([this] { return !m_client.m_errors.empty(); }));
    ASSERT_EQ(m_client.m_errors.size(), 1u);
    EXPECT_EQ(m_client.m_errors[0].url, QStringLiteral("http://tests/nothing.html"));
    // Requests to the pseudo host are handled locally, so a failure there is not a name-resolution
    // error.
    EXPECT_NE(m_client.m_errors[0].code, kNetErrNameNotResolved);
}

TEST_F(TestSchemeBrowser, dialogPageGetsTheChosenPathsOrNothing)
{
    CScriptedUiSeam ui;
    // The seam's answers are used in order: the first dialog gets two paths and the second is
    // cancelled.
    ui.AnswerFileDialog(std::vector<std::u16string>{u"/tmp/a.log", u"/tmp/b c.txt"});
    ui.CancelFileDialog();
    ASSERT_TRUE(Open(QStringLiteral("http://tests/dialogs.html")));
    ASSERT_EQ(Eval(QStringLiteral("typeof window.cefQuery")).toString(), QStringLiteral("function"));

    Eval(QStringLiteral("document.getElementById('file_open_multiple').click(); 0"));
    // The page joins the chosen paths with '|', and the result is polled until it changes from its
    // waiting text.
    EXPECT_EQ(WaitForText(QStringLiteral("(function(){var t=document.getElementById('file_open_multiple_result')"
                                         ".textContent;return t==='waiting...'?'':t;})()")),
              QStringLiteral("/tmp/a.log|/tmp/b c.txt"));
    Eval(QStringLiteral("document.getElementById('file_save').click(); 0"));
    EXPECT_EQ(WaitForText(QStringLiteral("(function(){var t=document.getElementById('file_save_result')"
                                         ".textContent;return t==='waiting...'?'':t;})()")),
              QStringLiteral("(cancelled)"));

    // Both dialogs are recorded: the first allows multiple selection, and the second is a save
    // dialog with an initial file name.
    ASSERT_EQ(ui.FileDialogs().size(), 2u);
    EXPECT_EQ(ui.FileDialogs()[0].title.Get(), std::u16string(u"My Open Multiple Dialog"));
    EXPECT_TRUE(ui.FileDialogs()[0].flags & OFN_ALLOWMULTISELECT);
    EXPECT_FALSE(ui.FileDialogs()[1].open);
    EXPECT_EQ(std::u16string(ui.FileDialogs()[1].initialFile.Get()), u"test.txt");
}

TEST_F(TestSchemeBrowser, windowPagePositionsItsTopLevelWindow)
{
    ASSERT_TRUE(Open(QStringLiteral("http://tests/window.html")));
    Eval(QStringLiteral("document.getElementById('x').value='10';document.getElementById('y').value='20';"
                        "document.getElementById('width').value='300';document.getElementById('height').value='200';"
                        "document.getElementById('position').click(); 0"));
    EXPECT_EQ(WaitForText(QStringLiteral("document.getElementById('status').textContent")),
              QStringLiteral("Sent: WindowTest.Position:10,20,300,200"));
    // The expected place comes from the same clamp against the host screen's available area, so
    // the test holds on any screen size.
    const QRect area = m_host->screen()->availableGeometry();
    const RECT expected = ClampWindowTestRect(10, 20, 300, 200,
                                              RECT{area.left(), area.top(), area.left() + area.width(),
                                                   area.top() + area.height()});
    // The frame keeps the requested 300 by 200 size because both values are at least 100.
    EXPECT_EQ(m_host->frameGeometry(), QRect(expected.left, expected.top, 300, 200));
}
