// Untrusted pages: the query functions live in the isolated world only.
#include <QWebEngineScript>

#include "webtest.h"

namespace {

constexpr int kMainWorld = QWebEngineScript::MainWorld;

// The page's own script tries to reach the host: directly, through the channel and by
// posting a relay message from a frame of its own.
const QByteArray kHostilePage = R"JS(<html><body>
<iframe id="f" src="frame.html"></iframe>
<script>
  window.pageSaw = { cefQuery: typeof cefQuery, cancel: typeof cefQueryCancel, qt: typeof qt };
  window.messages = 0;
  addEventListener('message', function () { messages++; });
  document.getElementById('f').addEventListener('load', function () {
    var w = document.getElementById('f').contentWindow;
    var forged = JSON.stringify({ kind: 'query', key: 'guess', nonce: 'n1', doc: 'd', id: 1,
                                  request: 'forged', persistent: false, url: 'http://tests/x' });
    w.eval("parent.postMessage({ kstRelay: " + JSON.stringify(forged) + " }, '*')");
    window.forgedSent = true;
  });
</script></body></html>)JS";

}  // namespace

// Runs the hostile page untrusted: the false passed to Open is the flag that the trusted-page test
// below sets to true, and GetScriptWorld then reports the application world.
TEST_F(WebTest, Isolation_pageScriptsCannotSeeTheQueryFunctionsButHostScriptsCan)
{
    ServeTests({{"/page.html", kHostilePage}, {"/frame.html", "<p>frame</p>"}});
    QStringList requests;
    // Records each request in arrival order and answers it upper-cased, so a 'top' query gets back
    // 'TOP' and 'sub' gets back 'SUB'; these are the values the waits below look for.
    auto& handler = AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        requests << s.request;
        cb->Success(s.request.toUpper());
        return true;
    });
    CWebBrowser* b = Open(QStringLiteral("http://tests/page.html"), false);
    // forgedSent is set only after the frame has posted the forged relay, so the page's typeof
    // snapshot and its forgery have both run before any check.
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.forgedSent"), kMainWorld));

    // pageSaw is taken while the page parses, so all three names, qt included, are already absent
    // from the main world at that point.
    EXPECT_EQ(Eval(b, QStringLiteral("JSON.stringify(pageSaw)"), kMainWorld).toString(),
              QStringLiteral("{\"cefQuery\":\"undefined\",\"cancel\":\"undefined\",\"qt\":\"undefined\"}"));
    // The check is repeated after load to show the function does not appear in the main world
    // later either.
    EXPECT_EQ(Eval(b, QStringLiteral("typeof cefQuery"), kMainWorld).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(b->GetScriptWorld(), static_cast<unsigned>(QWebEngineScript::ApplicationWorld));

    // The host's own script shares the isolated world, reads the page's DOM and can query.
    EXPECT_EQ(Eval(b, QStringLiteral("typeof cefQuery")).toString(), QStringLiteral("function"));
    // Without a world argument, Eval runs in the host's world; it sees the page's DOM, including
    // the iframe.
    EXPECT_EQ(Eval(b, QStringLiteral("document.getElementById('f').tagName")).toString(), QStringLiteral("IFRAME"));
    // The page's own globals, such as pageSaw, are not visible from the host's world: only the DOM
    // is shared, not script variables.
    EXPECT_EQ(Eval(b, QStringLiteral("typeof pageSaw")).toString(), QStringLiteral("undefined"));
    // The trailing "1" makes the evaluation end on a plain number, whatever cefQuery returns.
    Eval(b, QStringLiteral("cefQuery({request: 'top', onSuccess: function (r) { window.topAnswer = r; }}); 1"));
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.topAnswer == 'TOP'")));

    // A host script reaching into the frame's isolated world is relayed through the top frame;
    // the page's listeners never see the relay messages.
    Eval(b, QStringLiteral("document.getElementById('f').contentWindow.cefQuery({request: 'sub', "
                           "onSuccess: function (r) { window.subAnswer = r; }}); 1"));
    // (the callback was made in the top frame, so it sets the top window's value)
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.subAnswer == 'SUB'")));
    // Only the two host queries arrive, in order; the request the page forged as 'forged' never
    // reaches the handler.
    EXPECT_EQ(requests, QStringList({QStringLiteral("top"), QStringLiteral("sub")}));
    // seen[1] is the frame's query. Although it travelled through the top frame, it is reported
    // under the frame's own address and as not coming from the main frame.
    EXPECT_EQ(handler.seen[1].frameUrl, QStringLiteral("http://tests/frame.html"));
    EXPECT_FALSE(handler.seen[1].isMainFrame);
    // Not even its own forged one: a relay message never reaches the page.
    EXPECT_EQ(Eval(b, QStringLiteral("messages"), kMainWorld).toInt(), 0);
}

// A page opened with true gets the functions in its main world, so its own scripts can query.
TEST_F(WebTest, Isolation_trustedPageHasTheQueryFunctionsInItsMainWorld)
{
    ServeTests({{"/page.html", "<script>window.saw = typeof cefQuery + typeof cefQueryCancel;</script>"}});
    CWebBrowser* b = Open(QStringLiteral("http://tests/page.html"), true);
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.saw"), kMainWorld));
    EXPECT_EQ(Eval(b, QStringLiteral("saw"), kMainWorld).toString(), QStringLiteral("functionfunction"));
    // A trusted page uses the main world. The check after this one also assigns cefQuery = 1 and
    // still reads 'function', so page script cannot overwrite the binding.
    EXPECT_EQ(b->GetScriptWorld(), static_cast<unsigned>(kMainWorld));
    // Page scripts cannot replace them.
    EXPECT_EQ(Eval(b, QStringLiteral("cefQuery = 1; typeof cefQuery"), kMainWorld).toString(),
              QStringLiteral("function"));
}

// Trust is not inherited: a popup opened by a trusted page is created untrusted, and its script
// sees no cefQuery.
TEST_F(WebTest, Isolation_popupOfATrustedPageIsNotTrusted)
{
    ServeTests({{"/opener.html", "<script>window.open('popup.html');</script>"},
                {"/popup.html", "<script>window.saw = typeof cefQuery;</script>"}});
    // Popups are let through here instead of cancelled, so the popup becomes a browser of its own.
    client.cancelPopups = false;
    Open(QStringLiteral("http://tests/opener.html"), true);
    // client.created holds browsers in creation order: index 0 is the opener and index 1 the
    // popup. The entry must also be non-null before it is used.
    ASSERT_TRUE(WaitUntil([&] { return client.created.size() == 2 && client.created[1]; }));
    CWebBrowser* popup = client.created[1];
    EXPECT_TRUE(popup->IsPopup());
    EXPECT_FALSE(popup->IsTrustedPage());
    ASSERT_TRUE(WaitForJs(popup, QStringLiteral("window.saw"), kMainWorld));
    EXPECT_EQ(Eval(popup, QStringLiteral("saw"), kMainWorld).toString(), QStringLiteral("undefined"));
    // The popup's address is reported once to the client's popup hook.
    EXPECT_EQ(client.popups, QStringList({QStringLiteral("http://tests/popup.html")}));
    EXPECT_TRUE(WaitUntil([&] { return popup->GetURL() == QLatin1String("http://tests/popup.html"); }));
}

// The frame comes from another scheme and host than the trusted top page, so it is foreign to that
// page, yet it still gets cefQuery from the bridge.
TEST_F(WebTest, Isolation_foreignFrameOfATrustedPageCannotStealTheRelayKey)
{
    // The frame replaces built-ins the relay might use, listens to every message, then tries to
    // forge a query under another frame's address with any key it found.
    const QByteArray evil = R"JS(<script>
      var stolen = [];
      Object.defineProperty(Object.prototype, 'key', { set: function (v) { stolen.push(String(v)); }, configurable: true });
      Object.prototype.toJSON = function () { stolen.push(Object.keys(this).map(function (k) { return String(this[k]); }, this).join(' ')); return this; };
      var concat = Array.prototype.concat;
      Array.prototype.concat = function () { stolen.push(String(this)); return concat.apply(this, arguments); };
      var data = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data');
      Object.defineProperty(MessageEvent.prototype, 'data', { get: function () { var v = data.get.call(this); stolen.push(v && v.kstRelay); return v; }, configurable: true });
      Event.prototype.stopImmediatePropagation = function () {};
      addEventListener('message', function (e) { stolen.push(String(e.data && e.data.kstRelay)); }, true);
      cefQuery({request: 'evil', onSuccess: function () {
        delete Object.prototype.toJSON;
        var keys = stolen.join(' ').match(/[0-9a-f]{32}/g) || [];
        keys.forEach(function (k) {
          parent.postMessage({ kstRelay: '{"kind":"query","key":"' + k + '","nonce":"n' + k + '","doc":"d","id":99,' +
                                         '"request":"forged","persistent":false,"url":"http://tests/HTMLSync"}' }, '*');
        });
        cefQuery({request: 'after:' + keys.length});
      }});
    </script>)JS";
    // The top page is on the pseudo host; its frame is served by a separate table factory
    // registered for the client scheme and the host "other".
    ServeTests({{"/top.html", "<iframe src='client://other/evil.html'></iframe>"}});
    auto other = std::make_shared<CPageTableFactory>();
    other->pages["/evil.html"] = evil;
    ASSERT_TRUE(RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("other"), other));
    QStringList requests;
    // Each entry is "request@frameUrl", so a forged query would show up with the address it
    // claimed.
    AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        requests << s.request + QLatin1Char('@') + s.frameUrl;
        // Answering triggers the frame's onSuccess, which runs its search for keys and then its
        // forgeries.
        cb->Success(QString());
        return true;
    });
    Open(QStringLiteral("http://tests/top.html"), true);
    ASSERT_TRUE(WaitUntil([&] { return requests.size() >= 2; }));
    // Exactly two entries: 'after:0' means no 32-digit hex string turned up in anything the frame
    // hooked, and no forged request reached the handler.
    EXPECT_EQ(requests, QStringList({QStringLiteral("evil@client://other/evil.html"),
                                     QStringLiteral("after:0@client://other/evil.html")}));
}

namespace {

// The page's main world keeps every message any of its windows hears (watch(window) for more).
const char kCollector[] = R"JS(<script>
  window.heard = []; window.marks = 0;
  window.watch = function (win) {
    win.addEventListener('message', function (e) {
      if (e.data === 'mark') { marks++; return; }
      try { heard.push(JSON.stringify(e.data)); } catch (x) { heard.push(String(e.data)); }
    }, true);
  };
  watch(window);
</script>)JS";

// One scenario in which a relay message might leak to the page: the page is built from kCollector
// plus body, and trigger provokes the relay.
struct CRelayLeakCase {
    const char* name;
    const char* body;     // the page after the collector; its frame is window.f
    const char* trigger;  // main world, once f's input exists: ends with a 'mark' posted after the relay
    bool subQuery;        // a host script queries from the frame and the test answers after trigger
};

}  // namespace

// For each case, the collector in the top page's main world records every message except 'mark'.
// Once a mark has arrived after the relay activity, heard must still be empty.
TEST_F(WebTest, Isolation_relayMessagesNeverReachThePageWhateverTheirSource)
{
    const CRelayLeakCase cases[] = {
        {"iframe in a shadow root",
         "<div id=h></div><script>var root = h.attachShadow({mode: 'closed'});"
         "root.innerHTML = '<iframe src=\"frame.html\"></iframe>'; window.f = root.querySelector('iframe');</script>",
         "f.contentDocument.getElementById('t').focus(); f.contentWindow.eval(\"top.postMessage('mark', '*')\");",
         false},
        {"iframe removed right after its focus report",
         "<iframe id=f src='frame.html'></iframe>",
         "f.contentDocument.getElementById('t').focus(); f.remove(); postMessage('mark', '*');", false},
        {"top document opened again",
         "<iframe id=f src='frame.html'></iframe>",
         "document.open(); document.write(\"<iframe id=f2 src='frame.html'></iframe>\"); document.close(); watch(window);"
         "var g = document.getElementById('f2'); g.onload = function () {"
         "  g.contentDocument.getElementById('t').focus(); g.contentWindow.eval(\"top.postMessage('mark', '*')\"); };",
         false},
        {"reply to a frame whose document was replaced",
         "<iframe id=f src='frame.html'></iframe>",
         "f.src = 'about:blank';", true},
    };
    // The callback is stored and not answered. This lets the fourth case answer a query only after
    // the frame's document has been replaced.
    CQueryCallbackRef held;
    AddHandler([&](const auto&, const CQueryCallbackRef& cb) {
        held = cb;
        return true;
    });
    // Each case opens a fresh browser on freshly served pages and closes it at the end of the
    // loop.
    for (const CRelayLeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        ServeTests({{"/frame.html", "<input id=t>"}, {"/page.html", QByteArray(kCollector) + c.body}});
        // Cleared per case so that the wait for held only sees this case's query.
        held.reset();
        CWebBrowser* b = Open(QStringLiteral("http://tests/page.html"), false);
        // Gives the browser focus before the triggers focus f's input.
        b->SetFocus(true);
        // Each trigger needs f's input to exist, so the wait is made in the main world, where
        // window.f is set.
        ASSERT_TRUE(WaitForJs(b, QStringLiteral("window.f && f.contentDocument && f.contentDocument.getElementById('t')"),
                              kMainWorld));
        if (c.subQuery) {
            // The host world queries from inside the frame, so the reply must later travel back to
            // that frame.
            Eval(b, QStringLiteral("document.getElementById('f').contentWindow.cefQuery({request: 'sub'}); 1"));
            ASSERT_TRUE(WaitUntil([&] { return held != nullptr; }));
            Eval(b, QString::fromLatin1(c.trigger), kMainWorld);
            // The trigger sends f to about:blank; answering only once that document is complete
            // sends the reply to a replaced document.
            ASSERT_TRUE(WaitForJs(b, QStringLiteral("f.contentDocument && f.contentDocument.URL == 'about:blank' && f.contentDocument.readyState == 'complete'"), kMainWorld));
            // The listener is added from the top page's main world, so messages to the new frame
            // window also land in that page's heard and marks.
            Eval(b, QStringLiteral("watch(f.contentWindow); 1"), kMainWorld);
            held->Success(QStringLiteral("answer"));
            // Gives any reply message time to be delivered before the mark is posted.
            QTest::qWait(300);
            Eval(b, QStringLiteral("f.contentWindow.postMessage('mark', '*'); 1"), kMainWorld);
        } else {
            Eval(b, QString::fromLatin1(c.trigger), kMainWorld);
        }
        // Waits up to 5000 ms for the mark. It was posted after the relay activity, so any earlier
        // message would already be in heard.
        ASSERT_TRUE(WaitForJs(b, QStringLiteral("marks > 0"), kMainWorld, 5000));
        EXPECT_EQ(Eval(b, QStringLiteral("heard.join('\\n')"), kMainWorld).toString(), QString());
        b->Close();
    }
}

// Reopening the frame's document drops the bridge's listeners, so the frame's own listener then
// hears the reply to 'second'. The frame forges a query with each key it finds.
TEST_F(WebTest, Isolation_foreignFrameThatDropsItsListenersStillCannotStealTheRelayKey)
{
    // Opening its document again drops every listener of the frame's window, the bridge's too:
    // the replies to its queries then reach the page's own listener. It forges a query with
    // every key it heard.
    const QByteArray evil = R"JS(<script>
      cefQuery({request: 'first', onSuccess: function () {
        document.open(); document.write('<p>opened again</p>'); document.close();
        var heard = [];
        addEventListener('message', function (e) { heard.push(JSON.stringify(e.data)); }, true);
        cefQuery({request: 'second'});
        setTimeout(function () {
          var keys = heard.join(' ').match(/[0-9a-f]{32}/g) || [];
          keys.forEach(function (k) {
            parent.postMessage({ kstRelay: '{"kind":"query","key":"' + k + '","nonce":"n' + k + '","doc":"d","id":99,' +
                                           '"request":"forged","persistent":false,"url":"http://tests/HTMLSync"}' }, '*');
          });
          cefQuery({request: 'after:' + (keys.length > 0)});
        }, 500);
      }});
    </script>)JS";
    ServeTests({{"/top.html", "<iframe src='client://other/evil.html'></iframe>"}});
    auto other = std::make_shared<CPageTableFactory>();
    other->pages["/evil.html"] = evil;
    ASSERT_TRUE(RegisterSchemeHandlerFactory(QStringLiteral("client"), QStringLiteral("other"), other));
    QStringList requests;
    // Each query is answered so that the frame's chain goes on: 'first' leads to 'second', and
    // after 500 ms to 'after:…'.
    AddHandler([&](const auto& s, const CQueryCallbackRef& cb) {
        requests << s.request + QLatin1Char('@') + s.frameUrl;
        cb->Success(QStringLiteral("ok"));
        return true;
    });
    Open(QStringLiteral("http://tests/top.html"), true);
    // 'after:true' is expected: the frame did find 32-digit hex strings in what it heard. Yet none
    // of its forged queries shows up, since the list holds only its three own requests.
    ASSERT_TRUE(WaitUntil([&] { return requests.size() >= 3; }));
    // The extra 200 ms lets a forged request that arrives after the third one show up in the
    // comparison.
    QTest::qWait(200);
    EXPECT_EQ(requests, QStringList({QStringLiteral("first@client://other/evil.html"),
                                     QStringLiteral("second@client://other/evil.html"),
                                     QStringLiteral("after:true@client://other/evil.html")}));
}
