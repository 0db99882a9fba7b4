#include <gtest/gtest.h>

#include <QUrl>

#include "platform/qtuiseam.h"

namespace {

// What the desktop is handed for a shell "open": addresses as addresses, paths as local files, and
// nothing for a text that looks like an address but is none.
TEST(ShellOpenUrl, addressesPathsAndRefusals)
{
    struct Case {
        const char16_t* target;
        const char* url;  // empty: refused
    };
    const Case cases[] = {
        {u"http://a.example/x?q=1", "http://a.example/x?q=1"},
        {u"HTTPS://A.example/", "https://a.example/"},
        {u"mailto:someone@example.com", "mailto:someone@example.com"},
        {u"http://a.example/\uD55C\uAE00?q=a|b", "http://a.example/\xED\x95\x9C\xEA\xB8\x80?q=a%7Cb"},
        {u"/home/user/report.html", "file:///home/user/report.html"},
        {u"/home/user/a:b.html", "file:///home/user/a:b.html"},
        // Web addresses that do not parse, or have no host, never become local paths.
        {u"http://exa mple.com/", ""},
        {u"http://[broken/", ""},
        {u"https:relative/path", ""},
        {u"http://", ""},
        {u"http:// /etc/passwd", ""},
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.target).toStdString());
        const QUrl url = ShellOpenUrl(c.target);
        if (c.url[0] == '\0') {
            EXPECT_FALSE(url.isValid()) << url.toString().toStdString();
        } else {
            ASSERT_TRUE(url.isValid());
            EXPECT_EQ(url.toString().toStdString(), c.url);
        }
    }
}

}  // namespace
