// A real browser for the tests of this folder: a host window, a client with the test pages'
// query handlers, and helpers that wait for loads and script results.
#pragma once

#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "browser/testscheme.h"
#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"

// Waits in an event loop until done() holds or the time is over; the engine needs the loop to
// run freely (a sleeping wait between checks slows every page down).
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
{
    return KstWaitUntil(done, timeoutMs);
}

class CTestPageClient final : public CBrowserClient {
public:
    CTestPageClient()
    {
        RegisterDialogTestHandler(m_handlers);
        RegisterWindowTestHandler(m_handlers);
        for (const auto& handler : m_handlers)
            m_router.AddHandler(handler.get());
    }

    CMessageRouter* GetMessageRouter() override { return &m_router; }
    void OnLoadError(CWebBrowser*, bool isMainFrame, int errorCode, const QString&, const QString& failedUrl) override
    {
        if (isMainFrame && errorCode != kNetErrAborted)
            m_errors.push_back({errorCode, failedUrl});
    }

    struct CLoadError {
        int code;
        QString url;
    };
    std::vector<CLoadError> m_errors;

private:
    // Declared before the router, which cancels its queries through them when it goes.
    CQueryHandlerSet m_handlers;
    CMessageRouter m_router;
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WebEngineIsInitialized());
        m_host = std::make_unique<QWidget>();
        m_host->resize(640, 480);
        m_host->show();
    }
    void TearDown() override
    {
        if (m_browser)
            m_browser->Close();
        m_host.reset();
        QCoreApplication::processEvents();
    }

    // Opens url in a browser whose page has the query functions in its own world; true once its
    // document is complete (or its load failed).
    bool Open(const QString& url)
    {
        CBrowserSettings settings;
        settings.trustedPage = true;
        m_browser = CWebBrowser::Create(m_host.get(), &m_client, url, settings);
        if (!m_browser)
            return false;
        return WaitForDocument(url.startsWith(QLatin1String("about:")));
    }
    bool WaitForDocument(bool blank = false)
    {
        const QString ready = blank ? QStringLiteral("document.readyState==='complete'")
                                    : QStringLiteral("document.readyState==='complete'&&location.protocol!=='about:'");
        return WaitFor([&] { return !m_client.m_errors.empty() || Eval(ready).toBool(); });
    }

    // The value of a script in the page's main world (invalid for undefined or an error).
    QVariant Eval(const QString& code)
    {
        bool done = false;
        QVariant value;
        m_browser->EvaluateJavaScript(code, [&](const QVariant& v) {
            value = v;
            done = true;
        }, 0);
        EXPECT_TRUE(WaitFor([&] { return done; })) << code.toStdString();
        return value;
    }

    // Polls a script until it gives a non-empty text.
    QString WaitForText(const QString& code, int timeoutMs = 60000)
    {
        QString text;
        const bool found = WaitFor([&] {
            text = Eval(code).toString();
            return !text.isEmpty();
        }, timeoutMs);
        EXPECT_TRUE(found) << code.toStdString();
        return text;
    }

    std::unique_ptr<QWidget> m_host;
    CTestPageClient m_client;
    CWebBrowserRef m_browser;
};
