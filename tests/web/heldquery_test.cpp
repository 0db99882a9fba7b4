// Long requests: kept in the page and taken by the host in one piece.
#include <QWebEngineScript>

#include "platform/web/pagescripts.h"
#include "platform/web/webbrowser_p.h"
#include "webtest.h"

namespace {

// A script expression for a text, every UTF-16 unit written as an escape (lone surrogates too).
QString JsText(const QString& s)
{
    QString out = QStringLiteral("'");
    for (QChar c : s)
        out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out + QLatin1Char('\'');
}

QString Units(std::initializer_list<char16_t> units) { return QString(reinterpret_cast<const QChar*>(units.begin()), units.size()); }

// The knobs back to normal at the end of a test.
class HeldQueryTest : public WebTest {
protected:
    void TearDown() override
    {
        HeldTakeKnobs() = CHeldTakeKnobs();
        WebTest::TearDown();
    }
    // Runs the held takes the knobs kept back.
    static void ReleaseTakes()
    {
        auto takes = std::move(HeldTakeKnobs().heldBack);
        HeldTakeKnobs().heldBack.clear();
        for (auto& take : takes)
            take();
    }
};

}  // namespace

TEST_F(HeldQueryTest, LongAndShortRequestsArriveUnitForUnitAndInOrder)
{
    struct CCase {
        const char* name;
        QString prefix, unit, suffix;
        int count;
    };
    const QString mixed = QStringLiteral("\"q\\b") + Units({0, 0xD83D, 0xDE00}) + QStringLiteral("텍스트") +
                          Units({0xD800, 'x', 0xDC00, 'y', 0xDE00, 0xD83D, ','});
    const CCase cases[] = {
        {"quotes and backslashes, 3 MB", QString(), QStringLiteral("{\"a\":\"b\\\"c\\\\d\"},"), QString(), 200000},
        {"NUL, non-BMP, Korean and lone surrogates, 4 MB", Units({0xDC00}), mixed, Units({0xD800}), 250000},
        {"one unit short of held, lone surrogate last", QString(), QStringLiteral("x"), Units({0xDBFF}),
         kHeldRequestChars - 2},
        {"just held, lone surrogate first", Units({0xDFFF}), QStringLiteral("\""), QString(), kHeldRequestChars - 1},
        {"short", QString(), QStringLiteral("a\"\\"), Units({0xD800}), 3},
    };
    ServeTests({{"/p.html", "<p>page</p>"}});
    QStringList got;
    auto& handler = AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        got << s.request;
        cb->Success(QString::number(s.request.size()));
        return true;
    });
    CWebBrowser* b = Open(QStringLiteral("http://tests/p.html"), false);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("typeof cefQuery == 'function' && document.readyState == 'complete'")));

    // All sent in one go, each long one followed by a short one: the handlers see the page's order.
    QString code = QStringLiteral("window.answers = [];");
    QStringList expected;
    int i = 0;
    for (const CCase& c : cases) {
        const QString text = c.prefix + c.unit.repeated(c.count) + c.suffix;
        expected << text << QStringLiteral("after %1").arg(i);
        code += QStringLiteral("cefQuery({request: %1 + %2.repeat(%3) + %4, onSuccess: function (r) { answers.push(r); }});"
                               "cefQuery({request: 'after %5'});")
                    .arg(JsText(c.prefix), JsText(c.unit))
                    .arg(c.count)
                    .arg(JsText(c.suffix))
                    .arg(i++);
    }
    Eval(b, code + QStringLiteral("1"));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == expected.size(); }));
    for (int k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k % 2 ? "the short one after" : cases[k / 2].name);
        EXPECT_EQ(got[k].size(), expected[k].size());
        EXPECT_TRUE(got[k] == expected[k]);
        EXPECT_EQ(handler.seen[k].frameUrl, QStringLiteral("http://tests/p.html"));
        EXPECT_TRUE(handler.seen[k].isMainFrame);
    }
    // The page's callbacks get the answers.
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("answers.length == %1").arg(int(std::size(cases)))));
    EXPECT_EQ(Eval(b, QStringLiteral("answers[1]")).toInt(), expected[2].size());
    EXPECT_EQ(client.router.GetPendingCount(), 0);
}

TEST_F(HeldQueryTest, ThePageCannotTakeOrForgeAHeldRequest)
{
    // The page defines the take function in its own world and tries the host's.
    ServeTests({{"/p.html", R"(<script>
      window.sawTake = typeof window.__kstTakeHeld;
      window.__kstTakeHeld = function () { return 'forged'; };
    </script>)"}});
    QStringList got;
    AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        got << s.request;
        cb->Success(QString());
        return true;
    });
    CWebBrowser* b = Open(QStringLiteral("http://tests/p.html"), false);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.sawTake"), QWebEngineScript::MainWorld));
    EXPECT_EQ(Eval(b, QStringLiteral("sawTake"), QWebEngineScript::MainWorld).toString(), QStringLiteral("undefined"));

    // A text held in the bridge's world stays out of the page's reach; the host takes the real one.
    Eval(b, QStringLiteral("cefQuery({request: 'r'.repeat(%1)}); 1").arg(kHeldRequestChars * 2));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got[0], QString(kHeldRequestChars * 2, QLatin1Char('r')));

    // Notices the page did not send (another document's token, a key nobody holds) reach no handler;
    // the bridge's take script is refused for keys it does not hold.
    auto* bridge = b->findChild<CWebBridge*>();
    ASSERT_TRUE(bridge);
    const QString other(32, QLatin1Char('a'));
    int failures = 0;
    const auto watch = QObject::connect(bridge, &CWebBridge::reply, bridge, [&](const QString&, int, int state, const QString&, int code) {
        if (state == 2 && code == kQueryTransferFailedCode)
            ++failures;
    });
    bridge->queryHeld(other, 50, other, kHeldRequestChars, false, QStringLiteral("http://tests/p.html"), true);
    bridge->queryHeld(bridge->CurrentDocument(), 51, other, kHeldRequestChars, false,
                      QStringLiteral("http://tests/p.html"), true);
    bridge->queryHeld(bridge->CurrentDocument(), 52, QStringLiteral("x'); alert(1); ('"), kHeldRequestChars, false,
                      QStringLiteral("http://tests/p.html"), true);
    EXPECT_EQ(Eval(b, QStringLiteral("__kstTakeHeld('%1', '%2')").arg(bridge->CurrentDocument(), other)), QVariant());
    // A query sent now waits behind every take the notices started, so when it arrives each of
    // them has ended: only the well-formed key of the current document was tried (and failed).
    Eval(b, QStringLiteral("cefQuery({request: 'last'}); 1"));
    ASSERT_TRUE(WaitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[1], QStringLiteral("last"));
    EXPECT_EQ(failures, 1);
    QObject::disconnect(watch);
}

TEST_F(HeldQueryTest, AHeldRequestCutShortDeliversNothingStale)
{
    // Each way a held request can end before its text is taken: the take comes late (or never),
    // no handler sees the text, a query sent after it waits and goes on only while its document
    // lives, and the page's next long request goes through.
    enum EEnd { kNavigate, kCancel, kTimeout, kClose };
    struct CCase {
        const char* name;
        EEnd end;
    };
    ServeTests({{"/a.html", "<p>a</p>"}, {"/b.html", "<p>b</p>"}});
    QStringList got;
    AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        got << s.request.left(10);
        cb->Success(QString());
        return true;
    });
    for (const CCase& c : {CCase{"navigation", kNavigate}, CCase{"cancel", kCancel}, CCase{"time out", kTimeout},
                           CCase{"browser closed", kClose}}) {
        SCOPED_TRACE(c.name);
        got.clear();
        HeldTakeKnobs().holdBack = true;
        HeldTakeKnobs().timeoutMs = c.end == kTimeout ? 50 : 120000;
        CWebBrowserRef b = Open(QStringLiteral("http://tests/a.html"), false);
        ASSERT_TRUE(WaitForJs(b, QStringLiteral("typeof cefQuery == 'function' && document.readyState == 'complete'")));
        Eval(b, QStringLiteral("window.failed = ''; window.id = cefQuery({request: 'old' + 'o'.repeat(%1),"
                               "onFailure: function (c, m) { failed = c + ' ' + m; }});"
                               "cefQuery({request: 'queued'}); 1")
                    .arg(kHeldRequestChars));
        ASSERT_TRUE(WaitUntil([&] { return HeldTakeKnobs().heldBack.size() == 1; }));
        switch (c.end) {
        case kNavigate: {
            const int before = client.loadEnds;
            b->LoadURL(QStringLiteral("http://tests/b.html"));
            ASSERT_TRUE(WaitLoaded(client, before));
            break;
        }
        case kCancel: Eval(b, QStringLiteral("cefQueryCancel(id); 1")); break;
        case kTimeout:
            ASSERT_TRUE(WaitForJs(b, QStringLiteral("failed")));
            EXPECT_EQ(Eval(b, QStringLiteral("failed")).toString(),
                      QStringLiteral("%1 %2").arg(kQueryTransferFailedCode).arg(QLatin1String(kQueryTransferFailedMessage)));
            break;
        case kClose:
            b->Close();
            ASSERT_TRUE(WaitUntil([&] { return b.isNull(); }));
            break;
        }
        // The late take finds nothing to give, or its answer is no longer wanted. The next request
        // is taken as usual: the short time out was for the cut-short one only.
        ReleaseTakes();
        HeldTakeKnobs().holdBack = false;
        HeldTakeKnobs().timeoutMs = CHeldTakeKnobs().timeoutMs;
        if (b) {
            ASSERT_TRUE(WaitForJs(b, QStringLiteral("typeof cefQuery == 'function' && document.readyState == 'complete'")));
            Eval(b, QStringLiteral("window.newFailed = ''; cefQuery({request: 'new' + 'n'.repeat(%1),"
                                   "onFailure: function (c, m) { newFailed = c + ' ' + m; }}); 1")
                        .arg(kHeldRequestChars));
            ASSERT_TRUE(WaitUntil([&] { return got.endsWith(QStringLiteral("newnnnnnnn")); }))
                << "handlers saw " << ::testing::PrintToString(got) << "; the new request's failure: '"
                << Eval(b, QStringLiteral("newFailed")).toString().toStdString() << "'";
            if (c.end == kNavigate)
                EXPECT_EQ(got, QStringList({QStringLiteral("newnnnnnnn")}));
            else
                EXPECT_EQ(got, QStringList({QStringLiteral("queued"), QStringLiteral("newnnnnnnn")}));
            if (c.end != kTimeout) {
                EXPECT_EQ(Eval(b, QStringLiteral("window.failed === undefined ? '' : failed")).toString(), QString());
            }
            b->Close();
        } else {
            EXPECT_TRUE(got.isEmpty());
        }
        EXPECT_EQ(client.router.GetPendingCount(), 0);
        browsers.clear();
    }
}

// A request longer than the limit is never taken: it fails with its own code before any handler
// sees it, sent whole or held alike, and the page's later requests go on in order. One at the
// limit arrives.
TEST_F(HeldQueryTest, ARequestOverTheLimitFailsBeforeAnyHandlerSeesIt)
{
    struct CCase {
        const char* name;
        int maxChars;
        int length;
        bool arrives;
    };
    const CCase cases[] = {
        {"sent whole, at the limit", 1000, 1000, true},
        {"sent whole, one over", 1000, 1001, false},
        {"held, at the limit", kHeldRequestChars + 10, kHeldRequestChars + 10, true},
        {"held, one over", kHeldRequestChars + 10, kHeldRequestChars + 11, false},
        {"held, the normal limit", kQueryMaxChars, kHeldRequestChars * 4, true},
    };
    ServeTests({{"/p.html", "<p>page</p>"}});
    QStringList got;
    AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        got << s.request.left(8);
        cb->Success(QString());
        return true;
    });
    CWebBrowser* b = Open(QStringLiteral("http://tests/p.html"), false);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("typeof cefQuery == 'function' && document.readyState == 'complete'")));
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        HeldTakeKnobs().maxChars = c.maxChars;
        Eval(b, QStringLiteral("window.failed = ''; cefQuery({request: 'long' + 'l'.repeat(%1),"
                               "onFailure: function (code, message) { failed = code + ' ' + message; }});"
                               "cefQuery({request: 'after'}); 1")
                    .arg(c.length - 4));
        ASSERT_TRUE(WaitUntil([&] { return got.contains(QStringLiteral("after")); }));
        if (c.arrives) {
            EXPECT_EQ(got, QStringList({QStringLiteral("longllll"), QStringLiteral("after")}));
        } else {
            EXPECT_EQ(got, QStringList({QStringLiteral("after")}));
            ASSERT_TRUE(WaitForJs(b, QStringLiteral("failed")));
            EXPECT_EQ(Eval(b, QStringLiteral("failed")).toString(),
                      QStringLiteral("%1 %2").arg(kQueryTooLongCode).arg(QLatin1String(kQueryTooLongMessage)));
        }
    }
}
