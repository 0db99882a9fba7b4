// Local files: a local page reads no other local file, and no drop onto a browser view opens a
// file: address (or any address that could not be typed).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "support/drop_events.h"
#include "support/local_http_server.h"
#include "webtest.h"

namespace {

constexpr int kMainWorld = QWebEngineScript::MainWorld;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A page that tries to read each address of targets ("name url" separated by spaces) by fetch,
// request, frame and picture, and to show picture; read.done once every try has ended.
QByteArray ReaderPage(const QString& targets, const QString& picture)
{
    return QStringLiteral(R"(<!DOCTYPE html><body><script>
  window.read = {};
  var pending = 0, frames = [];
  function end(key, value) { read[key] = value; if (--pending == 0) read.done = true; }
  function tryRead(name, url) {
    pending += 3;
    fetch(url).then(function (r) { return r.text(); })
      .then(function (t) { end(name + ' fetch', t ? 'read' : 'refused'); }, function () { end(name + ' fetch', 'refused'); });
    try {
      var x = new XMLHttpRequest();
      x.open('GET', url);
      x.onload = function () { end(name + ' xhr', x.responseText ? 'read' : 'refused'); };
      x.onerror = function () { end(name + ' xhr', 'refused'); };
      x.send();
    } catch (e) { end(name + ' xhr', 'refused'); }
    var i = new Image();
    i.onload = function () { end(name + ' picture', 'loaded'); };
    i.onerror = function () { end(name + ' picture', 'refused'); };
    i.src = url;
    var f = document.createElement('iframe');
    f.src = url;
    document.body.appendChild(f);
    frames.push([name, f]);
  }
  '%1'.split(' ').forEach(function (t, n, all) { if (n % 2 == 0) tryRead(t, all[n + 1]); });
  pending++;
  var p = new Image();
  p.onload = function () { end('site picture', 'loaded'); };
  p.onerror = function () { end('site picture', 'refused'); };
  p.src = '%2';
  // The page's own load waits for its frames.
  pending++;
  addEventListener('load', function () {
    frames.forEach(function (f) {
      try { read[f[0] + ' frame'] = f[1].contentDocument.body.textContent.indexOf('secret') >= 0 ? 'read' : 'refused'; }
      catch (e) { read[f[0] + ' frame'] = 'refused'; }
    });
    end('loaded', true);
  });
</script></body>)")
        .arg(targets, picture)
        .toUtf8();
}

// What read holds, keys in order.
QString ReadSummary(CWebBrowser* b)
{
    return Eval(b, QStringLiteral("Object.keys(read).filter(function (k) { return k != 'done' && k != 'loaded'; })"
                                  ".sort().map(function (k) { return k + ' ' + read[k]; }).join()"),
                kMainWorld)
        .toString();
}

}  // namespace

TEST(DropRule, refusesWhatCouldNotBeTyped)
{
    const struct {
        const char* urls;  // separated by spaces
        bool refused;
    } cases[] = {
        {"https://example.org/a.html", false},
        {"http://example.org/ https://example.net/", false},
        {"file:///etc/hostname", true},
        {"FILE:///etc/hostname", true},
        {"file://server/share/a.html", true},
        {"https://example.org/ file:///etc/passwd", true},
        {"javascript:alert(1)", true},
        {"data:text/html,<p>x</p>", true},
        {"ftp://example.org/a", true},
        {"about:blank", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urls);
        QList<QUrl> urls;
        for (const QString& u : QString::fromLatin1(c.urls).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            urls << QUrl(u);
        EXPECT_EQ(IsRefusedDrop(urls), c.refused);
    }
}

// A local page's fetch, request and frame of a file beside it all fail to read it.
TEST_F(WebTest, LocalFiles_aLocalPageReadsNoOtherLocalFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(WriteFile(folder.filePath(QStringLiteral("secret.txt")), "secret words"));
    ASSERT_TRUE(WriteFile(folder.filePath(QStringLiteral("page.html")), R"(<!DOCTYPE html><body><script>
  window.read = {};
  fetch('secret.txt').then(function (r) { return r.text(); })
    .then(function (t) { read.fetch = t ? 'read' : 'refused'; }, function () { read.fetch = 'refused'; });
  try {
    var x = new XMLHttpRequest();
    x.open('GET', 'file:///etc/hostname');
    x.onload = function () { read.xhr = x.responseText ? 'read' : 'refused'; };
    x.onerror = function () { read.xhr = 'refused'; };
    x.send();
  } catch (e) { read.xhr = 'refused'; }
  var f = document.createElement('iframe');
  f.src = 'secret.txt';
  document.body.appendChild(f);
  // The page's own load waits for its frame.
  addEventListener('load', function () {
    try { read.frame = f.contentDocument.body.textContent.indexOf('secret') >= 0 ? 'read' : 'refused'; }
    catch (e) { read.frame = 'refused'; }
  });
</script></body>)"));
    CWebBrowser* b = Open(QUrl::fromLocalFile(folder.filePath(QStringLiteral("page.html"))).toString(), false);
    ASSERT_TRUE(WaitLoaded(client, 0));
    ASSERT_TRUE(WaitForJs(b, QStringLiteral("read.fetch && read.xhr && read.frame"), kMainWorld));
    EXPECT_EQ(Eval(b, QStringLiteral("['fetch ' + read.fetch, 'xhr ' + read.xhr, 'frame ' + read.frame].join()"),
                   kMainWorld)
                  .toString(),
              QStringLiteral("fetch refused,xhr refused,frame refused"));
}

// A drag of a file (copy only, as a file manager offers it) or of another address that could
// not be typed is refused by every view before the page sees it, so its drop opens nothing; a
// web address dragged the same way still reaches the page.
TEST_F(WebTest, Drops_ofLocalFilesNeverReachThePage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("dropped.html"));
    ASSERT_TRUE(WriteFile(file, "<title>dropped</title>"));
    ServeTests({{"/start.html", "<title>start</title><p>drop here</p><script>window.seen = [];"
                                "['dragenter', 'dragover', 'drop'].forEach(function (n) {"
                                "  addEventListener(n, function () { seen.push(n); }); });</script>"}});

    const struct {
        const char* what;
        bool programPagesOnly;
        bool windowless;
    } views[] = {
        {"a page of any address", false, false},
        {"a view of the program's pages", true, false},
        {"an off-screen view", false, true},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.what);
        CRecordingClient c;
        CBrowserSettings settings;
        settings.programPagesOnly = view.programPagesOnly;
        settings.windowless = view.windowless;
        CWebBrowser* b = CWebBrowser::Create(host.get(), &c, QStringLiteral("http://tests/start.html"), settings);
        browsers.push_back(b);
        ASSERT_TRUE(WaitLoaded(c, 0));
        b->GetView()->resize(host->size());
        const QList<QUrl> refused[] = {
            {QUrl::fromLocalFile(file)},
            {QUrl(QStringLiteral("http://tests/start.html")), QUrl::fromLocalFile(file)},
            {QUrl(QStringLiteral("javascript:document.title='script'"))},
        };
        for (const QList<QUrl>& urls : refused) {
            for (Qt::DropActions actions : {Qt::DropActions(Qt::CopyAction), Qt::CopyAction | Qt::MoveAction}) {
                EXPECT_FALSE(DropUrls(b->GetView(), urls, actions)) << urls.last().toString().toStdString();
            }
        }
        EXPECT_EQ(Eval(b, QStringLiteral("seen.join()"), kMainWorld).toString(), QString());
        // A web address dragged the same way reaches the page: the drags above were delivered.
        EXPECT_TRUE(DropUrls(b->GetView(), {QUrl(QStringLiteral("http://tests/start.html"))}, Qt::CopyAction));
        EXPECT_TRUE(WaitForJs(b, QStringLiteral("seen.indexOf('dragover') >= 0"), kMainWorld));
        for (const QString& address : c.addresses)
            EXPECT_FALSE(address.startsWith(QLatin1String("file:"))) << address.toStdString();
        EXPECT_FALSE(c.titles.contains(QStringLiteral("dropped")));
        EXPECT_FALSE(c.titles.contains(QStringLiteral("script")));
        b->Close();
    }
}

// The result host shows its pages from files of the program's own. Such a page reads no other
// local file (another browser's page file, any file) and still shows a site's picture as a page
// from memory does (a result page shows the checked page's pictures); no page of another
// browser reaches the file: neither a checked site's script (fetch, request, frame, picture,
// moving its page there) nor the program told to load it there.
TEST_F(WebTest, LocalFiles_pageFilesReadNoOtherFileAndNoOtherPageReachesThem)
{
    CLocalHttpServer site;
    ASSERT_TRUE(site.Start());
    site.Put(QStringLiteral("/pic.gif"),
             QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="),
             QByteArrayLiteral("image/gif"));

    // Another result host's page holds the secret.
    CRecordingClient otherClient;
    CWebBrowser* other = OpenWith(QString(), ResultHostSettings(), &otherClient);
    ASSERT_TRUE(WaitLoaded(otherClient, 0));
    int before = otherClient.loadEnds;
    other->LoadString(QStringLiteral("<p>secret words</p>"), QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(otherClient, before));
    const QUrl secret = other->GetPage()->url();
    ASSERT_TRUE(secret.isLocalFile());
    const QString targets = QStringLiteral("secret ") + secret.toString() + QStringLiteral(" hostname file:///etc/hostname");
    const QString refused = QStringLiteral(
        "hostname fetch refused,hostname frame refused,hostname picture refused,hostname xhr refused,"
        "secret fetch refused,secret frame refused,secret picture refused,secret xhr refused,site picture %1");

    // The result page.
    CWebBrowser* result = OpenWith(QString(), ResultHostSettings());
    ASSERT_TRUE(WaitLoaded(client, 0));
    before = client.loadEnds;
    result->LoadString(QString::fromUtf8(ReaderPage(targets, site.Url(QStringLiteral("/pic.gif")))),
                       QStringLiteral("http://tests/HTMLSync"));
    ASSERT_TRUE(WaitLoaded(client, before));
    ASSERT_TRUE(result->GetPage()->url().isLocalFile());
    ASSERT_TRUE(WaitForJs(result, QStringLiteral("read.done"), kMainWorld));
    EXPECT_EQ(ReadSummary(result), refused.arg(QStringLiteral("loaded")));

    // A checked page of a site.
    site.Put(QStringLiteral("/checked.html"), ReaderPage(targets, site.Url(QStringLiteral("/pic.gif"))));
    CRecordingClient checkedClient;
    CWebBrowser* checked = Open(site.Url(QStringLiteral("/checked.html")), false, &checkedClient);
    ASSERT_TRUE(WaitForJs(checked, QStringLiteral("window.read && read.done"), kMainWorld));
    EXPECT_EQ(ReadSummary(checked), refused.arg(QStringLiteral("loaded")));
    // Its script moves its page to the file: the engine refuses it at once.
    Eval(checked, QStringLiteral("location.href = '%1'; 1").arg(secret.toString()), kMainWorld);
    ASSERT_TRUE(WaitUntil([&] {
        return checkedClient.consoleMessages.filter(QStringLiteral("Not allowed to load local resource")).size() > 0 ||
               checked->GetRefusedNavigationCount() > 0;
    }));
    // The program told to load it in the checked page's browser.
    const int refusals = checked->GetRefusedNavigationCount();
    checked->LoadURL(secret.toString());
    ASSERT_TRUE(WaitUntil([&] { return checked->GetRefusedNavigationCount() > refusals; }));
    EXPECT_EQ(checked->GetURL(), site.Url(QStringLiteral("/checked.html")));
    EXPECT_EQ(Eval(checked, QStringLiteral("document.body.textContent.indexOf('secret words')"), kMainWorld).toInt(), -1);
    EXPECT_TRUE(ReadSummary(checked).startsWith(QStringLiteral("hostname fetch refused")));
    checked->Close();
    other->Close();
}
