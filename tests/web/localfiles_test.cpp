// Local files: a local page reads no other local file, and no drop onto a browser view opens a
// file: address (or any address that could not be typed).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "support/drop_events.h"
#include "webtest.h"

namespace {

constexpr int kMainWorld = QWebEngineScript::MainWorld;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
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
