// The browser host window and its client, in a real browser, with a fake main frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWebEnginePage>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/htmlsync.h"
#include "browser/webclient.h"
#include "browser_env.h"
#include "foundation/encoding.h"
#include "foundation/files.h"
#include "platform/web/schemehandler.h"
#include "support/scripted_ui.h"

namespace {

// Views the QString's own UTF-16 buffer without copying; the pointer holds only while that QString
// lives unchanged, so it is passed straight into a call.
const char16_t* U(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }
// A null pointer gives a null QString, which compares equal to an empty one.
QString Q(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

// The main frame as the hosts see it; also the work view the result page's queries go to.
class CFakeSyncOwner final : public IHtmlSyncOwner, public IKsaInfosTarget {
public:
    // The window the host reports as the main frame; a test sets it null to see how a host whose
    // frame window is gone treats the page's queries.
    QWidget* frame = nullptr;
    // False makes GetKsaInfosTarget return null, so routed queries reach nothing.
    bool hasTarget = true;
    // Whether the host counts as the result browser: only then are its own page's queries heard,
    // and it picks the text of the right-click message.
    bool resultBrowser = false;
    // Marks the host whose downloads are saved as the setup package instead of going to the crawl
    // hook.
    bool setupHost = false;
    bool offersSetup = true;
    uint32_t offeredVersion = 0x02010300;

    // One entry per call, kept in order, for the tests' checks.
    std::vector<std::pair<unsigned, std::string>> checkCommands;
    QStringList pageMessages;
    std::vector<unsigned> guides;
    QStringList statusTexts;
    int crawlDownloads = 0;

    QWidget* GetFrameWindow() override { return frame; }
    bool IsResultBrowser(const CHTMLSync*) override { return resultBrowser; }
    IKsaInfosTarget* GetKsaInfosTarget() override { return hasTarget ? this : nullptr; }
    // Tagged pages: the target kept under the tag (null when missing).
    std::map<intptr_t, IKsaInfosTarget*> taggedTargets;
    // An unknown tag gives null, so a page whose target was erased reaches nobody.
    IKsaInfosTarget* GetKsaInfosTargetFor(intptr_t tag) override
    {
        const auto it = taggedTargets.find(tag);
        return it == taggedTargets.end() ? nullptr : it->second;
    }
    bool ShowGuide(unsigned item) override
    {
        guides.push_back(item);
        return true;
    }
    bool IsSetupDownloadHost(const CHTMLSync*) override { return setupHost; }
    bool GetOfferedSetupVersion(uint32_t* version) override
    {
        *version = offeredVersion;
        return offersSetup;
    }
    void SetUpdateStatusText(const char16_t* text) override { statusTexts << Q(text); }
    // Counts the downloads handed to the crawl hook; the setup download must never come here.
    bool CrawlOnBeforeDownload(CHTMLSync*, CWebBrowser*, const CDownloadItem&, const QString&,
                               CDownloadCallback&) override
    {
        ++crawlDownloads;
        return false;
    }

    void RunCheckCommand(unsigned commandId, const char* parameter) override
    {
        // A null parameter is kept as "", so the cases compare it with an empty string.
        checkCommands.emplace_back(commandId, parameter ? parameter : "");
    }
    bool OnPageMessage(const char16_t* text) override
    {
        pageMessages << Q(text);
        return true;
    }
};

// A work view as a tagged page's target: it lists the texts it gets.
class CListTarget final : public IKsaInfosTarget {
public:
    QStringList messages;
    void RunCheckCommand(unsigned commandId, const char* parameter) override
    {
        // Keeps a check command as "id:parameter", so one list shows both kinds of call in their
        // order.
        messages << QStringLiteral("%1:%2").arg(commandId).arg(QString::fromLatin1(parameter ? parameter : ""));
    }
    bool OnPageMessage(const char16_t* text) override
    {
        messages << Q(text);
        return true;
    }
};

// Pages of "client://frames/": one page for every address.
class CFramePageFactory final : public CSchemeHandlerFactory {
public:
    explicit CFramePageFactory(QByteArray html) : m_html(std::move(html)) {}
    // Every address under the registered host gets the same bytes as text/html.
    std::unique_ptr<CResourceHandler> Create(const CWebRequest&) override
    {
        return std::make_unique<CBytesResourceHandler>("text/html", m_html);
    }

private:
    QByteArray m_html;
};

// The page sends through send(request); refused queries are listed in window.refused.
const char kSendScript[] =
    "<script>window.refused = [];"
    "function send(r) { cefQuery({request: r, onFailure: function (c) { refused.push(c); }}); }</script>";

// Each test gets a shown 800x600 frame window and a scripted UI seam that answers boxes and
// prompts; Make builds the host on it.
class HtmlSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WebEngineIsInitialized());
        m_frame = std::make_unique<QWidget>();
        m_frame->resize(800, 600);
        m_frame->show();
        m_owner.frame = m_frame.get();
    }
    void TearDown() override
    {
        // The host goes before the frame window it was made with; processEvents then runs the
        // deletions left pending before the next test.
        m_sync.reset();
        m_frame.reset();
        QCoreApplication::processEvents();
    }

    // Builds a new host each call, replacing any earlier one; trusted sets the trusted-page flag,
    // and an empty start address opens about:blank. True only when Create made a browser.
    bool Make(bool trusted = true, const QString& startUrl = QString())
    {
        m_sync = std::make_unique<CHTMLSync>(&m_owner, m_frame.get());
        m_sync->resize(640, 480);
        m_sync->SetTrustedPage(trusted);
        m_sync->SetStartUrl(startUrl);
        m_sync->show();
        return m_sync->Create() && m_sync->GetBrowser() != nullptr;
    }

    // A script's value in the page's main world.
    QVariant Eval(const QString& code)
    {
        bool done = false;
        QVariant value;
        m_sync->GetBrowser()->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 0);
        EXPECT_TRUE(WaitFor([&] { return done; })) << code.toStdString();
        return value;
    }
    // Waits for a complete page whose body carries data-page="name".
    bool WaitForPage(const QString& name)
    {
        // Evaluates to '' until the document is complete and has a body, so a page still loading
        // never matches; a page left from before matches only under the same name, which is why
        // every load uses a name of its own.
        return WaitFor([&] {
            return Eval(QStringLiteral("document.readyState === 'complete' && document.body ? "
                                       "(document.body.dataset.page || '') : ''"))
                       .toString() == name;
        });
    }
    // False when LoadHTML refuses (no browser) or the named page never arrives.
    bool Show(const QString& html, const QString& name)
    {
        return m_sync->LoadHTML(U(html), false) && WaitForPage(name);
    }

    // Constructed before and destroyed after the other members, so the seam outlives the host and
    // its frame window.
    CScriptedUiSeam m_seam;
    CFakeSyncOwner m_owner;
    std::unique_ptr<QWidget> m_frame;
    std::unique_ptr<CHTMLSync> m_sync;
};

}  // namespace

// ---- routing of the page's queries, without a browser ----

TEST(HtmlSyncRouting, OnKsaInfos_routesByCommandToTheTarget)
{
    CFakeSyncOwner owner;
    CHTMLSync sync(&owner);
    // The Korean code page makes the first case's selector arrive as that code page's bytes; it is
    // reset to 0 after the loop.
    SetActiveCodePage(kCodePageKorean);
    struct Case {
        const char16_t* payload;
        const char* check;       // expected check command parameter, or null
        int guide;               // expected guideline item, or -1
        bool toPageMessage;
    };
    // The payload is a command and TAB-separated fields: Tr&data-XSPath sends its third field as a
    // highlight, pop_guide reads its fifth as a number (0 when not a non-negative number), and any
    // other command goes whole to OnPageMessage. With fewer than four TABs nothing is called.
    const Case cases[] = {
        {u"Tr&data-XSPath\t0\tdiv#본문 > p\tcb\t\t", "div#\xBA\xBB\xB9\xAE > p", -1, false},
        {u"Tr&data-XSPath\t0\t\tcb\t", "", -1, false},
        {u"pop_guide\t0\t0\tcb\t3\t", nullptr, 3, false},
        {u"pop_guide\t0\t0\tcb\tabc\t", nullptr, 0, false},
        {u"pop_guide\t0\t0\tcb\t-7\t", nullptr, 0, false},
        {u"putScore\t0\t0\tcb\t{}\t", nullptr, -1, true},
        {u"tr&data-XSPath\t0\tp\tcb\t\t", nullptr, -1, true},  // commands are case-sensitive
        {u"pop_guideX\t0\t0\tcb\t3\t", nullptr, -1, true},
        {u"putScore\t0\t0\tcb", nullptr, -1, false},           // fewer than four TABs
    };
    for (const Case& c : cases) {
        owner.checkCommands.clear();
        owner.guides.clear();
        owner.pageMessages.clear();
        // True for every payload, even one that reaches nobody.
        EXPECT_TRUE(sync.OnKsaInfos(c.payload));
        const std::string what = Utf8ForTest(c.payload);
        if (c.check) {
            ASSERT_EQ(owner.checkCommands.size(), 1u) << what;
            EXPECT_EQ(owner.checkCommands[0].first, kCheckCmdHighlightFinding);
            EXPECT_EQ(owner.checkCommands[0].second, c.check) << what;
        } else {
            EXPECT_TRUE(owner.checkCommands.empty()) << what;
        }
        // A guide of -1 in a case means no guide is shown.
        EXPECT_EQ(owner.guides, c.guide < 0 ? std::vector<unsigned>() : std::vector<unsigned>{unsigned(c.guide)})
            << what;
        // The page message is the whole payload, unchanged.
        EXPECT_EQ(owner.pageMessages, c.toPageMessage ? QStringList{Q(c.payload)} : QStringList()) << what;
    }
    SetActiveCodePage(0);

    // Without a work view to act on nothing happens, not even the guide.
    owner.hasTarget = false;
    owner.guides.clear();
    owner.pageMessages.clear();
    // pop_guide goes to the owner's ShowGuide, not to the target, yet without a target it is
    // dropped as well.
    EXPECT_TRUE(sync.OnKsaInfos(u"pop_guide\t0\t0\tcb\t3\t"));
    EXPECT_TRUE(sync.OnKsaInfos(u"putScore\t0\t0\tcb\t{}\t"));
    EXPECT_TRUE(owner.guides.empty());
    EXPECT_TRUE(owner.pageMessages.empty());
}

TEST(HtmlSyncRouting, WithoutBrowser_loadsNothingAndKeepsItsFields)
{
    CFakeSyncOwner owner;
    CHTMLSync sync(&owner);
    EXPECT_EQ(sync.GetBrowser(), nullptr);
    // Without Create there is no browser: every load returns false, and LoadURL does nothing.
    EXPECT_FALSE(sync.LoadHTML(u"<p>x</p>", true));
    EXPECT_FALSE(sync.LoadHTML(nullptr, true));
    EXPECT_FALSE(sync.LoadHTMLBytes(nullptr, -1, true));
    sync.LoadURL(QStringLiteral("about:blank"));

    // IsBusy writes the count only while busy: 7 stays with a count of 0 and becomes 1 after
    // SetBusyCount(1).
    int busy = 7;
    sync.IsBusy(0, &busy);
    EXPECT_EQ(busy, 7);  // left alone while not busy
    sync.SetBusyCount(1);
    sync.IsBusy(0, &busy);
    EXPECT_EQ(busy, 1);

    EXPECT_EQ(sync.GetDownloadState(), kSetupDownloadNone);
    EXPECT_EQ(sync.GetDownloadPercent(), -1);
    EXPECT_TRUE(sync.GetDownloadPath().IsEmpty());
    sync.SetOwnerData(2, 42);
    // Slot 3 is outside the owner data, so the write is dropped and the read gives 0; slot 2 is
    // inside it.
    sync.SetOwnerData(3, 43);  // out of range: ignored
    EXPECT_EQ(sync.GetOwnerData(2), 42);
    EXPECT_EQ(sync.GetOwnerData(3), 0);
}

TEST(HtmlSyncRules, AddressQuotaAndProtocol)
{
    // Scheme, host and path must match exactly and case-sensitively; a fragment is allowed, while
    // a query, a trailing slash, a longer path, https, another scheme or an empty address is not.
    EXPECT_TRUE(IsHtmlSyncAddress(QStringLiteral("http://tests/HTMLSync")));
    EXPECT_TRUE(IsHtmlSyncAddress(QStringLiteral("http://tests/HTMLSync#row3")));
    for (const char* other : {"http://tests/HTMLSync?x=1", "http://tests/htmlsync", "http://TESTS/HTMLSync",
                              "http://tests/HTMLSync/", "http://tests/HTMLSyncX", "https://tests/HTMLSync",
                              "about:srcdoc", "client://frames/HTMLSync", ""})
        EXPECT_FALSE(IsHtmlSyncAddress(QString::fromLatin1(other))) << other;

    // The limit is inclusive: 20971520 bytes are granted, one byte more is not.
    EXPECT_TRUE(IsPageQuotaGranted(20971520));
    EXPECT_FALSE(IsPageQuotaGranted(20971521));
    EXPECT_TRUE(IsOsHandledProtocol(QStringLiteral("spotify:track:1")));
    EXPECT_FALSE(IsOsHandledProtocol(QStringLiteral("mailto:a@b.example")));
}

// ---- loading ----

TEST_F(HtmlSyncTest, LoadHtml_over2MBFromMemoryUnderThePseudoAddress)
{
    ASSERT_TRUE(Make());
    // A page larger than 2 MB whose 3 MiB of fill is hidden, followed by a marker; both the fill's
    // full length and the marker arriving show that nothing was cut.
    QString html = QStringLiteral("<body data-page=\"big\"><pre id=\"fill\" style=\"display:none\">");
    html += QString(3 * 1024 * 1024, QLatin1Char('x'));
    html += QStringLiteral("</pre><p id=\"end\">끝</p></body>");
    ASSERT_TRUE(Show(html, QStringLiteral("big")));
    // An in-memory page stays under the pseudo address, not a data address.
    EXPECT_EQ(m_sync->GetBrowser()->GetURL(), QString::fromLatin1(kHtmlSyncAddress));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('fill').textContent.length")).toInt(), 3 * 1024 * 1024);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('end').textContent")).toString(), QStringLiteral("끝"));
}

TEST_F(HtmlSyncTest, LoadHtmlBytes_decodesUtf8AndAnsiAndShowsNoResultsForEmpty)
{
    ASSERT_TRUE(Make());
    SetActiveCodePage(kCodePageKorean);
    struct Case {
        const char* bytes;
        int count;
        const char16_t* text;
    };
    // A count of -1 takes the bytes up to the terminator. UTF-8 with a byte-order mark, or bytes
    // that do not form UTF-8, decide the decoding; in the last case 30 bytes end inside the
    // closing tag, so "tail" is never loaded.
    const Case cases[] = {
        {"\xEF\xBB\xBF<body data-page=\"1\">\xED\x95\x9C\xEA\xB8\x80</body>", -1, u"한글"},  // BOM + UTF-8
        {"<body data-page=\"2\">\xC7\xD1\xB1\xDB</body>", -1, u"한글"},                      // code page 949
        {"<body data-page=\"3\">\xC7\xD1\xB1\xDB\xEA\xB0</body>", -1, u"한글"},              // broken UTF-8: 949
        {"<body data-page=\"4\">ascii</body>tail", 30, u"ascii"},                             // count cuts
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        ASSERT_TRUE(m_sync->LoadHTMLBytes(c.bytes, c.count, false));
        // Each case's page has its own number, so the wait cannot be met by the page before it.
        ASSERT_TRUE(WaitForPage(QString::number(n))) << n;
        EXPECT_TRUE(Eval(QStringLiteral("document.body.textContent")).toString().startsWith(Q(c.text))) << n;
    }
    SetActiveCodePage(0);

    // An empty text (a bare byte-order mark too) shows the "no results" text.
    ASSERT_TRUE(m_sync->LoadHTMLBytes("\xEF\xBB\xBF", 3, false));
    ASSERT_TRUE(WaitFor([&] {
        return Eval(QStringLiteral("document.readyState === 'complete' && document.body ? "
                                   "document.body.textContent : ''"))
                   .toString() == QStringLiteral("웹 접근성 검사 결과가 없습니다.");
    }));
}

TEST_F(HtmlSyncTest, Create_emptyStartShowsBlankAndNoPageCanPrint)
{
    // An untrusted host with no start address shows about:blank.
    ASSERT_TRUE(Make(false));
    EXPECT_TRUE(WaitFor([&] {
        return m_sync->GetBrowser()->GetURL() == QLatin1String("about:blank") &&
               Eval(QStringLiteral("document.readyState")).toString() == QLatin1String("complete");
    }));
    ASSERT_TRUE(Show(QStringLiteral("<title>결과 페이지</title><body data-page=\"p\"><iframe srcdoc=\"x\"></iframe>"),
                     QStringLiteral("p")));
    // The page's print function is replaced by an empty one, so a script cannot print.
    EXPECT_EQ(Eval(QStringLiteral("String(window.print)")).toString(), QStringLiteral("function(){}"));
    // The host window's text follows the page's title.
    EXPECT_TRUE(WaitFor([&] { return m_sync->windowTitle() == QStringLiteral("결과 페이지"); }));

    // After Destroy there is no browser, and a load returns false as it does before Create.
    m_sync->Destroy();
    EXPECT_EQ(m_sync->GetBrowser(), nullptr);
    EXPECT_FALSE(m_sync->LoadHTML(u"<p>late</p>", true));
}

// ---- the page's queries ----

TEST_F(HtmlSyncTest, KsaInfos_fromTheOwnPageReachTheRoutingSink)
{
    m_owner.resultBrowser = true;
    ASSERT_TRUE(Make());
    SetActiveCodePage(kCodePageKorean);
    // The query carries the "KSAInfos:" prefix; the owner gets the rest, unchanged.
    ASSERT_TRUE(Show(QString::fromLatin1(kSendScript) + QStringLiteral(
                         "<body data-page=\"ksa\"><script>"
                         "send('KSAInfos:putScore\\t0\\t0\\tcb\\t{\"a\":1}\\t');</script></body>"),
                     QStringLiteral("ksa")));
    ASSERT_TRUE(WaitFor([&] { return m_owner.pageMessages.size() == 1; }));
    EXPECT_EQ(m_owner.pageMessages[0], QStringLiteral("putScore\t0\t0\tcb\t{\"a\":1}\t"));

    // A jump inside the result page keeps it the same document.
    Eval(QStringLiteral("location.hash = 'row3'; send('KSAInfos:Tr&data-XSPath\\t0\\tdiv#본문 > p\\tcb\\t\\t');"
                        "send('KSAInfos:pop_guide\\t0\\t0\\tcb\\t12\\t');"));
    ASSERT_TRUE(WaitFor([&] { return !m_owner.guides.empty(); }));
    ASSERT_EQ(m_owner.checkCommands.size(), 1u);
    EXPECT_EQ(m_owner.checkCommands[0].second, "div#\xBA\xBB\xB9\xAE > p");
    EXPECT_EQ(m_owner.guides, std::vector<unsigned>{12});
    // None of the queries above was refused.
    EXPECT_EQ(Eval(QStringLiteral("refused.length")).toInt(), 0);
    SetActiveCodePage(0);
}

TEST_F(HtmlSyncTest, KsaInfos_refusedFromOtherFramesAddressesAndPrefixes)
{
    // Reports to the parent whether its query was taken, refused (with the code) or not offered at
    // all.
    const QByteArray framePage =
        "<script>try { cefQuery({request: 'KSAInfos:putScore\\t0\\t0\\tcb\\tframe\\t',"
        " onSuccess: function () { parent.postMessage('taken', '*'); },"
        " onFailure: function (c) { parent.postMessage('refused:' + c, '*'); }});"
        "} catch (e) { parent.postMessage('noquery', '*'); }</script>";
    ASSERT_TRUE(RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("frames"),
                                             std::make_shared<CFramePageFactory>(framePage)));
    m_owner.resultBrowser = true;
    ASSERT_TRUE(Make());
    QString srcdoc = QString::fromLatin1(framePage);
    // The page is escaped for the srcdoc attribute, ampersands first so the quotes' entities are
    // not escaped again.
    srcdoc.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"));
    ASSERT_TRUE(Show(QString::fromLatin1(kSendScript) +
                         QStringLiteral("<body data-page=\"frames\"><script>window.fromFrames = [];"
                                        "addEventListener('message', function (e) { fromFrames.push(e.data); });"
                                        "</script><iframe src=\"client://frames/f.html\"></iframe>"
                                        "<iframe srcdoc=\"") +
                         srcdoc + QStringLiteral("\"></iframe></body>"),
                     QStringLiteral("frames")));
    // The frame of another origin is never loaded: the trusted host shows no document it was not
    // given. The frame of the page's own origin (no navigation of its own) is refused at once.
    CWebBrowser* browser = m_sync->GetBrowser();
    ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("fromFrames.length")).toInt() == 1; }));
    EXPECT_EQ(browser->GetRefusedNavigationCount(), 1);
    EXPECT_EQ(browser->GetLastRefusedNavigation(), QStringLiteral("client://frames/f.html"));
    const QString refused = QStringLiteral("refused:%1").arg(kQueryUnhandledCode);
    EXPECT_EQ(Eval(QStringLiteral("fromFrames.join(',')")).toString(), refused);

    // The prefix counts only at the start and only as written.
    Eval(QStringLiteral("send('ksainfos:putScore\\t0\\t0\\tcb\\t{}\\t');"
                        "send('x KSAInfos:putScore\\t0\\t0\\tcb\\t{}\\t');"));
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("refused.length")).toInt() == 2; }));

    // Once the frame's window is gone the page is no longer heard.
    m_owner.frame = nullptr;
    Eval(QStringLiteral("send('KSAInfos:putScore\\t0\\t0\\tcb\\t{}\\t');"));
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("refused.length")).toInt() == 3; }));
    m_owner.frame = m_frame.get();

    // The same page shown under another address.
    m_sync->GetBrowser()->LoadString(QString::fromLatin1(kSendScript) +
                                         QStringLiteral("<body data-page=\"other\"><script>"
                                                        "send('KSAInfos:putScore\\t0\\t0\\tcb\\t{}\\t');</script>"),
                                     QStringLiteral("http://tests/Other"));
    ASSERT_TRUE(WaitForPage(QStringLiteral("other")));
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("refused.length")).toInt() == 1; }));

    // Any other host at the in-memory address: its page changes no page record.
    m_owner.resultBrowser = false;
    ASSERT_TRUE(Show(QString::fromLatin1(kSendScript) + QStringLiteral("<body data-page=\"guide\"><script>"
                                                                        "send('KSAInfos:putScore\\t0\\t0\\tcb\\t{}\\t');"
                                                                        "</script>"),
                     QStringLiteral("guide")));
    EXPECT_TRUE(WaitFor([&] { return Eval(QStringLiteral("refused.length")).toInt() == 1; }));

    // None of the refused queries reached the owner.
    EXPECT_TRUE(m_owner.pageMessages.isEmpty()) << m_owner.pageMessages.join(' ').toStdString();
    // Registering null removes the factory, so later tests cannot load these pages.
    RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("frames"), nullptr);
}

TEST_F(HtmlSyncTest, KsaInfos_ofATaggedPageReachItsOwnTarget_afterOtherPagesAndBackInHistory)
{
    m_owner.resultBrowser = true;
    CListTarget first;
    CListTarget second;
    // Tag 11 belongs to the first page's target, 22 to the second's; SetLoadTag before each load
    // binds the page to its tag.
    m_owner.taggedTargets = {{11, &first}, {22, &second}};
    ASSERT_TRUE(Make());
    const QString page = QString::fromLatin1(kSendScript) + QStringLiteral("<body data-page=\"%1\"></body>");
    m_sync->SetLoadTag(11);
    ASSERT_TRUE(Show(page.arg(QStringLiteral("first")), QStringLiteral("first")));
    m_sync->SetLoadTag(22);
    ASSERT_TRUE(Show(page.arg(QStringLiteral("second")), QStringLiteral("second")));
    Eval(QStringLiteral("send('KSAInfos:putScore\\t0\\t0\\tcb\\tsecond\\t');"));
    ASSERT_TRUE(WaitFor([&] { return second.messages.size() == 1; }));

    // The first page again, through the history: its commands go to its own target, not to the
    // one of the page loaded last.
    m_sync->GetBrowser()->GoBack();
    ASSERT_TRUE(WaitForPage(QStringLiteral("first")));
    Eval(QStringLiteral("send('KSAInfos:putScore\\t0\\t0\\tcb\\tfirst\\t');"
                        "send('KSAInfos:Tr&data-XSPath\\t0\\tdiv > p\\tcb\\t\\t');"));
    ASSERT_TRUE(WaitFor([&] { return first.messages.size() == 2; }));
    EXPECT_EQ(first.messages[0], QStringLiteral("putScore\t0\t0\tcb\tfirst\t"));
    // The highlight comes as "id:parameter" from the list target.
    EXPECT_EQ(first.messages[1], QStringLiteral("%1:div > p").arg(kCheckCmdHighlightFinding));
    EXPECT_EQ(second.messages.size(), 1);

    // A page whose target is gone reaches nobody, not the current target.
    m_owner.taggedTargets.erase(11);
    Eval(QStringLiteral("send('KSAInfos:putScore\\t0\\t0\\tcb\\tlate\\t');"));
    m_sync->SetLoadTag(22);
    ASSERT_TRUE(Show(page.arg(QStringLiteral("third")), QStringLiteral("third")));
    Eval(QStringLiteral("send('KSAInfos:putScore\\t0\\t0\\tcb\\tthird\\t');"));
    // Only the third page's message reaches the second target, so it has two and the first keeps
    // two.
    ASSERT_TRUE(WaitFor([&] { return second.messages.size() == 2; }));
    EXPECT_EQ(first.messages.size(), 2);
    EXPECT_TRUE(m_owner.pageMessages.isEmpty()) << "untagged routing is not used once pages carry tags";
}

// The trusted host (the result browser) shows only the pages the program gives it: a link
// followed in it, a script's own navigation (even to the in-memory address) and an address
// dropped onto it are refused; the pages it was given still come back through its history.
TEST_F(HtmlSyncTest, TrustedHost_refusesEveryNavigationItWasNotGiven)
{
    // If this page were ever loaded, its query would appear among the owner's page messages.
    ASSERT_TRUE(RegisterSchemeHandlerFactory(
        QStringLiteral("client"), QStringLiteral("elsewhere"),
        std::make_shared<CFramePageFactory>("<body data-page=\"intruder\"><script>try { cefQuery({request: "
                                            "'KSAInfos:putScore\\t0\\t0\\tcb\\tforged\\t'}); } catch (e) {}</script>")));
    m_owner.resultBrowser = true;
    ASSERT_TRUE(Make());
    CWebBrowser* browser = m_sync->GetBrowser();
    ASSERT_TRUE(Show(QStringLiteral("<body data-page=\"result\"><a id=\"plain\" href=\"client://elsewhere/a.html\">a</a>"
                                    "</body>"),
                     QStringLiteral("result")));
    // Each navigation must be refused and counted one more time, its address kept as the last
    // refused, while the result page stays shown.
    const struct {
        const char* what;
        std::function<void()> navigate;
        const char* address;
    } cases[] = {
        {"link", [&] { Eval(QStringLiteral("document.getElementById('plain').click(); true")); }, "client://elsewhere/a.html"},
        {"script", [&] { Eval(QStringLiteral("location.href = 'http://tests/HTMLSync'; true")); }, "http://tests/HTMLSync"},
        {"dropped address", [&] { browser->GetPage()->load(QUrl(QStringLiteral("client://elsewhere/b.html"))); },
         "client://elsewhere/b.html"},
    };
    int refused = browser->GetRefusedNavigationCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.navigate();
        ASSERT_TRUE(WaitFor([&] { return browser->GetRefusedNavigationCount() == refused + 1; }));
        ++refused;
        EXPECT_EQ(browser->GetLastRefusedNavigation(), QLatin1String(c.address));
        EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.page")).toString(), QStringLiteral("result"));
    }
    // What the program gives it, it shows; its own pages come back through the history.
    ASSERT_TRUE(Show(QStringLiteral("<body data-page=\"second\"></body>"), QStringLiteral("second")));
    browser->GoBack();
    ASSERT_TRUE(WaitForPage(QStringLiteral("result")));
    m_sync->LoadURL(QStringLiteral("about:blank"));
    ASSERT_TRUE(WaitFor([&] { return browser->GetURL() == QLatin1String("about:blank"); }));
    EXPECT_EQ(browser->GetRefusedNavigationCount(), refused);
    EXPECT_TRUE(m_owner.pageMessages.isEmpty());

    // A host without the trusted functions follows the link as any browser does.
    ASSERT_TRUE(Make(false));
    ASSERT_TRUE(Show(QStringLiteral("<body data-page=\"plain\"><a id=\"plain\" href=\"client://elsewhere/a.html\">a</a>"
                                    "</body>"),
                     QStringLiteral("plain")));
    Eval(QStringLiteral("document.getElementById('plain').click(); true"));
    EXPECT_TRUE(WaitForPage(QStringLiteral("intruder")));
    EXPECT_EQ(m_sync->GetBrowser()->GetRefusedNavigationCount(), 0);
    // Removes the factory so it stays out of other tests.
    RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("elsewhere"), nullptr);
}

// ---- popups and dialogs ----

TEST_F(HtmlSyncTest, Busy_suppressesPopupsAndDialogs)
{
    ASSERT_TRUE(Make());
    const QString page = QStringLiteral(
        "<body data-page=\"%1\"><script>window.open('about:blank'); alert('알림');"
        "document.body.dataset.confirmed = String(confirm('확인?'));"
        "document.body.dataset.prompted = String(prompt('입력', '기본'));</script></body>");

    // Busy: nothing is shown (the scripted seam fails on any box), every dialog ends cancelled.
    m_sync->SetBusyCount(1);
    ASSERT_TRUE(Show(page.arg(QStringLiteral("busy")), QStringLiteral("busy")));
    EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.confirmed")).toString(), QStringLiteral("false"));
    EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.prompted")).toString(), QStringLiteral("null"));
    EXPECT_EQ(m_sync->GetClient()->GetPopupCount(), 0);
    EXPECT_TRUE(m_seam.MessageBoxes().empty());

    // A guarded load puts the counter back.
    m_sync->SetBusyCount(0);
    // The guarded load ends with the busy count it started with.
    m_sync->LoadURLGuarded(QStringLiteral("about:blank"));
    EXPECT_EQ(m_sync->GetBusyCount(), 0);

    // Not busy: the popup opens as a window of its own, the dialogs go through the UI seam.
    m_seam.AnswerMessageBox(IDOK);
    m_seam.AnswerMessageBox(IDOK);
    m_seam.AnswerTextPrompt(u"기본");
    ASSERT_TRUE(Show(page.arg(QStringLiteral("idle")), QStringLiteral("idle")));
    EXPECT_TRUE(WaitFor([&] { return m_sync->GetClient()->GetPopupCount() == 1; }));
    EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.confirmed")).toString(), QStringLiteral("true"));
    EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.prompted")).toString(), QStringLiteral("기본"));
    ASSERT_EQ(m_seam.MessageBoxes().size(), 2u);
    EXPECT_EQ(m_seam.MessageBoxes()[0].text, u"알림");
    EXPECT_EQ(m_seam.MessageBoxes()[0].owner, m_frame.get());
    EXPECT_EQ(m_seam.MessageBoxes()[0].caption, u"Kestrane");
    // The alert is a plain box owned by the frame window; the confirm asks OK or cancel with a
    // question icon.
    EXPECT_EQ(m_seam.MessageBoxes()[0].type, 0u);
    EXPECT_EQ(m_seam.MessageBoxes()[1].text, u"확인?");
    EXPECT_EQ(m_seam.MessageBoxes()[1].type, MB_OKCANCEL | MB_ICONQUESTION);
    ASSERT_EQ(m_seam.TextPrompts().size(), 1u);
    EXPECT_EQ(m_seam.TextPrompts()[0].text, u"입력");

    // The popup closes with its host.
    m_sync->Destroy();
    EXPECT_EQ(m_sync->GetClient()->GetPopupCount(), 0);
}

TEST_F(HtmlSyncTest, Dialogs_askThroughTheUiSeam_aPromptTakesTheTextTyped)
{
    ASSERT_TRUE(Make());
    const QString page = QStringLiteral("<body data-page=\"%1\"><script>"
                                        "document.body.dataset.r = confirm('a') + ',' + prompt('이름?', '기본');"
                                        "</script></body>");
    // Cancel for both dialogs gives "false,null".
    m_seam.AnswerMessageBox(IDCANCEL);
    m_seam.CancelTextPrompt();
    ASSERT_TRUE(Show(page.arg(QStringLiteral("cancel")), QStringLiteral("cancel")));
    EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.r")).toString(), QStringLiteral("false,null"));

    m_seam.AnswerMessageBox(IDOK);
    m_seam.AnswerTextPrompt(u"홍길동");
    ASSERT_TRUE(Show(page.arg(QStringLiteral("typed")), QStringLiteral("typed")));
    EXPECT_EQ(Eval(QStringLiteral("document.body.dataset.r")).toString(), QStringLiteral("true,홍길동"));
    ASSERT_EQ(m_seam.TextPrompts().size(), 2u);
    EXPECT_EQ(m_seam.TextPrompts()[1].text, u"이름?");
    // The second run's prompt is entry 1; it opens with the page's own default text.
    EXPECT_EQ(m_seam.TextPrompts()[1].initial, u"기본") << "the page's default text is there to change";
    EXPECT_EQ(m_seam.TextPrompts()[1].owner, m_frame.get());
}

TEST_F(HtmlSyncTest, EngineTexts_comeFromItsKoreanLocale)
{
    ASSERT_TRUE(Make());
    // The form field's message and navigator.language are the engine's own, so they show its
    // locale.
    ASSERT_TRUE(Show(QStringLiteral("<body data-page='form'><input id='name' required></body>"), QStringLiteral("form")));
    // The engine's own words in a page: a form field's message, the language it reports.
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('name').validationMessage")).toString(),
              QStringLiteral("이 입력란을 작성하세요."));
    EXPECT_EQ(Eval(QStringLiteral("navigator.language")).toString(), QStringLiteral("ko"));
}

TEST_F(HtmlSyncTest, ContextMenu_isReplacedByAMessageAndPrintingRefused)
{
    ASSERT_TRUE(Make());
    CWebClient* client = m_sync->GetClient();
    CWebBrowser* browser = m_sync->GetBrowser();
    CContextMenuParams params;
    params.typeFlags = kMenuTypePage;
    for (const bool result : {true, false}) {
        m_owner.resultBrowser = result;
        CMenuModel model;
        model.AddItem(kMenuIdBack, QStringLiteral("Back"));
        model.AddItem(kMenuIdPrint, QStringLiteral("Print"));
        m_seam.AnswerMessageBox(IDOK);
        // The menu is emptied whatever it held, and one message is shown, its text chosen by
        // whether the host is the result browser.
        client->OnBeforeContextMenu(browser, params, model);
        EXPECT_EQ(model.GetCount(), 0);
        EXPECT_EQ(m_seam.MessageBoxes().back().text,
                  result ? u"[웹 접근성 검사] 영역에서 우클릭 동작을 지원하지 않습니다."
                         : u"우클릭 동작을 지원하지 않습니다.");
    }
    m_seam.AnswerMessageBox(IDOK);
    // Print is taken and refused with a message; back and forward are taken without one, and
    // reload is left to the engine: three boxes in all.
    EXPECT_TRUE(client->OnContextMenuCommand(browser, params, kMenuIdPrint));
    EXPECT_EQ(m_seam.MessageBoxes().back().text, u"인쇄기능을 지원하지 않습니다.");
    EXPECT_TRUE(client->OnContextMenuCommand(browser, params, kMenuIdBack));
    EXPECT_TRUE(client->OnContextMenuCommand(browser, params, kMenuIdForward));
    EXPECT_FALSE(client->OnContextMenuCommand(browser, params, kMenuIdReload));
    EXPECT_EQ(m_seam.MessageBoxes().size(), 3u);
}

// ---- the setup download ----

TEST_F(HtmlSyncTest, SetupDownload_savedWithoutDialogUnderLocalAppData)
{
    m_owner.setupHost = true;
    ASSERT_TRUE(Make(false));
    char16_t dataFolder[kMaxPath];
    GetFolderPath(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, dataFolder);
    // The setup package goes into the local application data folder under a fixed name.
    const QString expected = QDir(Q(dataFolder)).filePath(QStringLiteral("Halvorix/KestraneSetup_2.13.exe"));

    m_sync->GetBrowser()->StartDownload(QStringLiteral("http://tests/logo.png"));
    // Waits until the download is complete or its state turns negative, which means it failed.
    ASSERT_TRUE(WaitFor([&] { return m_sync->GetDownloadState() == kSetupDownloadComplete ||
                                     m_sync->GetDownloadState() < 0; }))
        << "state " << m_sync->GetDownloadState();
    EXPECT_EQ(m_sync->GetDownloadState(), kSetupDownloadComplete);
    EXPECT_EQ(m_sync->GetDownloadPercent(), 100);
    EXPECT_EQ(QDir::cleanPath(Q(m_sync->GetDownloadPath())), QDir::cleanPath(expected));
    EXPECT_GT(QFileInfo(expected).size(), 0);
    ASSERT_FALSE(m_owner.statusTexts.isEmpty());
    EXPECT_EQ(m_owner.statusTexts.front(), QStringLiteral("다운로드를 시작합니다..."));
    // The setup host's download never reaches the crawl hook.
    EXPECT_EQ(m_owner.crawlDownloads, 0);
}

TEST_F(HtmlSyncTest, SetupDownload_keepsAPathMadeAlready)
{
    m_owner.setupHost = true;
    ASSERT_TRUE(Make(false));
    char16_t dataFolder[kMaxPath];
    GetFolderPath(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, dataFolder);
    const QString kept = QDir(Q(dataFolder)).filePath(QStringLiteral("kept-setup.exe"));
    // A path set before the download starts is used as it is, not replaced by the fixed name.
    m_sync->SetDownloadPath(U(kept));
    m_sync->GetBrowser()->StartDownload(QStringLiteral("http://tests/logo.png?kept"));
    ASSERT_TRUE(WaitFor([&] { return m_sync->GetDownloadState() == kSetupDownloadComplete ||
                                     m_sync->GetDownloadState() < 0; }))
        << "state " << m_sync->GetDownloadState();
    EXPECT_EQ(m_sync->GetDownloadState(), kSetupDownloadComplete);
    EXPECT_EQ(QDir::cleanPath(Q(m_sync->GetDownloadPath())), QDir::cleanPath(kept));
    EXPECT_GT(QFileInfo(kept).size(), 0);
    EXPECT_EQ(m_owner.crawlDownloads, 0);
}

TEST_F(HtmlSyncTest, Download_ofAnotherHostGoesToTheCrawlHookAndIsNotSaved)
{
    ASSERT_TRUE(Make(false));
    // Without the setup host the download goes to the crawl hook once; no state, path or status
    // text is set.
    m_sync->GetBrowser()->StartDownload(QStringLiteral("http://tests/logo.png"));
    ASSERT_TRUE(WaitFor([&] { return m_owner.crawlDownloads == 1; }));
    EXPECT_EQ(m_sync->GetDownloadState(), kSetupDownloadNone);
    EXPECT_TRUE(m_sync->GetDownloadPath().IsEmpty());
    EXPECT_TRUE(m_owner.statusTexts.isEmpty());
}
