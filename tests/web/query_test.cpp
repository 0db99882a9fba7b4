// The query router: page calls, answers, cancellation and frames.
#include "webtest.h"

namespace {

// The page sends three queries as soon as it runs: one the handler answers with success, one it
// answers with failure, and one that no handler takes. Each answer is pushed as 'ok:value' or
// 'fail:code:message'.
const QByteArray kAskPage = R"(<html><body><script>
  window.results = [];
  function ask(r) {
    return cefQuery({request: r,
                     onSuccess: function (x) { results.push('ok:' + x); },
                     onFailure: function (c, m) { results.push('fail:' + c + ':' + m); }});
  }
  ask('echo:abc'); ask('fail'); ask('nobody');
</script></body></html>)";

// Returns true only when it takes the request. For "echo:abc", mid(5) cuts off the five characters
// of "echo:" and answers "abc". "fail" gets code 42. Any other request returns false, so the
// router has nothing to answer it with.
bool Answer(const CFunctionQueryHandler::CSeen& s, const CQueryCallbackRef& cb)
{
    if (s.request.startsWith(QLatin1String("echo:"))) {
        cb->Success(s.request.mid(5));
        return true;
    }
    if (s.request == QLatin1String("fail")) {
        cb->Failure(42, QStringLiteral("nope"));
        return true;
    }
    return false;
}

}  // namespace

// The declined "nobody" request reaches the page as code -1 with "Unhandled request", which is the
// router's own answer when every handler returns false.
TEST_F(WebTest, Query_successFailureAndUnhandledReachThePage)
{
    ServeTests({{"/q.html", kAskPage}});
    auto& handler = AddHandler(Answer);
    CWebBrowser* b = Open(QStringLiteral("http://tests/q.html"), true);

    ASSERT_TRUE(WaitForJs(b, QStringLiteral("results.length == 3")));
    // Answers may arrive in any order, so they are sorted before being compared.
    QStringList results = Eval(b, QStringLiteral("results.sort().join('|')")).toString().split('|');
    EXPECT_EQ(results, QStringList({QStringLiteral("fail:-1:Unhandled request"), QStringLiteral("fail:42:nope"),
                                    QStringLiteral("ok:abc")}));
    // The handler records every request it was asked about, the one it declined included, so there
    // are three entries.
    ASSERT_EQ(handler.seen.size(), 3u);
    for (const auto& s : handler.seen) {
        EXPECT_EQ(s.browser, b);
        EXPECT_EQ(s.frameUrl, QStringLiteral("http://tests/q.html"));
        EXPECT_TRUE(s.isMainFrame);
        EXPECT_FALSE(s.persistent);
    }
    // All three queries have been answered, so none is left pending.
    EXPECT_EQ(client.router.GetPendingCount(), 0);
}

TEST_F(WebTest, Query_handlersAreAskedInOrderUntilOneTakesIt)
{
    ServeTests({{"/q.html", "<script>cefQuery({request: 'x', onSuccess: function (r) { window.r = r; }});</script>"}});
    std::vector<int> order;
    // Answers and takes the query. It is added first but is expected to be asked second.
    AddHandler([&](const auto&, const CQueryCallbackRef& cb) {
        order.push_back(2);
        cb->Success(QStringLiteral("second"));
        return true;
    });
    AddHandler([&](const auto&, const CQueryCallbackRef&) {
        order.push_back(3);
        return true;
    });
    // Added last, with true as the second argument. The expected order shows that it is asked
    // first. It declines, so asking moves on.
    auto& first = AddHandler(
        [&](const auto&, const CQueryCallbackRef&) {
            order.push_back(1);
            return false;
        },
        true);
    // A handler that is already registered is refused a second time.
    EXPECT_FALSE(client.router.AddHandler(&first));
    CWebBrowser* b = Open(QStringLiteral("http://tests/q.html"), true);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.r == 'second'")));
    // The handler that records 3 is never asked, because the one before it already took the query.
    EXPECT_EQ(order, std::vector<int>({1, 2}));
}

TEST_F(WebTest, Query_persistentAnswersManyTimesAndCancelReachesTheHandler)
{
    ServeTests({{"/p.html", R"(<script>
      window.got = [];
      window.pid = cefQuery({request: 'stream', persistent: true,
                             onSuccess: function (x) { got.push(x); },
                             onFailure: function (c, m) { got.push('F' + c + m); }});
      window.hid = cefQuery({request: 'hold', onSuccess: function (x) { got.push('hold:' + x); }});
    </script>)"},
                {"/other.html", "<p>other</p>"}});
    // Maps each request text to its query id and callback. Returning true without answering keeps
    // the query pending, so the test can answer it later.
    std::map<QString, std::pair<int64_t, CQueryCallbackRef>> kept;
    auto& handler = AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        kept[s.request] = {s.queryId, cb};
        return true;
    });
    CWebBrowser* b = Open(QStringLiteral("http://tests/p.html"), true);
    ASSERT_TRUE(WaitUntil([&] { return kept.size() == 2; }));
    EXPECT_TRUE(handler.seen[0].persistent);
    // Both the "stream" and "hold" queries are waiting.
    EXPECT_EQ(client.router.GetPendingCount(b), 2);

    auto stream = kept[QStringLiteral("stream")].second;
    stream->Success(QStringLiteral("1"));
    stream->Success(QStringLiteral("2"));
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("got.join() == '1,2'")));
    // A persistent query stays pending after each success and can be answered again.
    EXPECT_TRUE(stream->IsPending());
    stream->Failure(7, QStringLiteral("end"));
    EXPECT_FALSE(stream->IsPending());
    // After Failure has ended the query, this success never reaches the page: the expected text
    // has no "late". F7end is 'F' + 7 + 'end'.
    stream->Success(QStringLiteral("late"));
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("got.join() == '1,2,F7end'")));

    // The page cancels the held query: the handler hears of it, its callback goes quiet.
    auto hold = kept[QStringLiteral("hold")];
    // hid is the id that cefQuery returned in the page.
    Eval(b, QStringLiteral("cefQueryCancel(hid)"));
    ASSERT_TRUE(WaitUntil([&] { return !handler.canceled.empty(); }));
    EXPECT_EQ(handler.canceled, std::vector<int64_t>({hold.first}));
    EXPECT_FALSE(hold.second->IsPending());
    EXPECT_EQ(client.router.GetPendingCount(b), 0);

    // A query still pending when the main frame navigates is dropped.
    kept.clear();
    Eval(b, QStringLiteral("cefQuery({request: 'again'}); 1"));
    ASSERT_TRUE(WaitUntil([&] { return kept.size() == 1; }));
    const int64_t again = kept.begin()->second.first;
    // Moving the main frame cancels the query that is still pending. The canceled list then holds
    // two ids: "hold" and "again".
    b->LoadURL(QStringLiteral("http://tests/other.html"));
    ASSERT_TRUE(WaitUntil([&] { return handler.canceled.size() == 2; }));
    EXPECT_EQ(handler.canceled.back(), again);
    EXPECT_FALSE(kept.begin()->second.second->IsPending());
}

TEST_F(WebTest, Query_removingAHandlerCancelsItsQueries)
{
    ServeTests({{"/q.html", "<script>cefQuery({request: 'keep'});</script>"}});
    CQueryCallbackRef kept;
    auto& handler = AddHandler([&](const auto&, const CQueryCallbackRef& cb) {
        kept = cb;
        return true;
    });
    Open(QStringLiteral("http://tests/q.html"), true);
    ASSERT_TRUE(WaitUntil([&] { return kept != nullptr; }));
    // Removing the handler cancels its pending query at once. Removing it again returns false
    // because it is no longer registered.
    EXPECT_TRUE(client.router.RemoveHandler(&handler));
    EXPECT_EQ(handler.canceled.size(), 1u);
    EXPECT_FALSE(kept->IsPending());
    EXPECT_FALSE(client.router.RemoveHandler(&handler));
}

TEST_F(WebTest, Query_fromSameOriginAndCrossOriginFramesWithTheirAddresses)
{
    // Each frame asks with its own address. When answered, it sends "ack:" plus that answer, so
    // two acks, one per frame, prove that answers reached both frames.
    const QByteArray frame = R"(<script>
      cefQuery({request: 'from:' + location.href,
                onSuccess: function (x) { cefQuery({request: 'ack:' + x}); }});
    </script>)";
    ServeTests({{"/top.html", R"(<iframe src="same.html"></iframe><iframe src="client://other/cross.html"></iframe>)"},
                {"/same.html", frame}});
    auto other = std::make_shared<CPageTableFactory>();
    other->pages["/cross.html"] = frame;
    ASSERT_TRUE(RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("other"), other));
    QStringList acks;
    auto& handler = AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        if (s.request.startsWith(QLatin1String("from:")))
            cb->Success(QStringLiteral("R"));
        else
            acks << s.frameUrl + QLatin1Char(' ') + s.request;
        return true;
    });
    Open(QStringLiteral("http://tests/top.html"), true);
    ASSERT_TRUE(WaitUntil([&] { return acks.size() == 2; }));
    // The frames may answer in any order.
    acks.sort();
    // The address given to the handlers is the one asked for, not the engine's internal one.
    EXPECT_EQ(acks, QStringList({QStringLiteral("client://other/cross.html ack:R"),
                                 QStringLiteral("http://tests/same.html ack:R")}));
    // Every query came from a subframe, so none is marked as the main frame.
    for (const auto& s : handler.seen)
        EXPECT_FALSE(s.isMainFrame);
}
