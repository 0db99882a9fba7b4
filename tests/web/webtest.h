// Helpers of the browser layer tests: a recording client, waits and a host window.
#pragma once

#include "support/event_wait.h"
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <vector>

#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/schemehandler.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webengine.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }

// Generous: the first page of a run starts the engine's helper processes, and pages and
// requests of several megabytes cross to the engine on a machine that may be busy.
inline constexpr int kWebWaitMs = 120000;

// Waits in an event loop (QTest::qWaitFor sleeps between its checks, which stalls the engine's
// work on this thread).
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWebWaitMs)
{
    return KstWaitUntil(done, timeoutMs);
}

// Runs code in the browser's script world (or worldId) and waits for its value.
inline QVariant Eval(CWebBrowser* browser, const QString& code, int worldId = -1)
{
    QVariant value;
    bool done = false;
    browser->EvaluateJavaScript(code, [&](const QVariant& v) { value = v; done = true; }, worldId);
    WaitUntil([&] { return done; });
    return value;
}

// Records what a browser reports; answers queries through handlers set by the test.
class CRecordingClient : public CBrowserClient {
public:
    CMessageRouter router;
    std::vector<CWebBrowserRef> created;
    std::vector<CWebBrowser*> closed;
    QStringList addresses;
    QStringList titles;
    QStringList popups;
    std::vector<int> loadErrors;
    QStringList loadErrorUrls;
    int loadEnds = 0;
    int lastHttpStatus = 0;
    std::vector<bool> focusReports;
    bool cancelPopups = true;
    std::function<bool(EJSDialogType, const QString&, const QString&, CJSDialogResult&)> dialogs;
    std::function<bool(const CKeyEvent&)> preKey;
    std::vector<CKeyEvent> keys;
    std::function<void(CWebBrowser*, const CDownloadItem&, const QString&, CDownloadCallback&)> beforeDownload;
    std::vector<std::pair<CWebBrowser*, bool>> downloadUpdates;  // browser, complete
    QStringList consoleMessages;

    CMessageRouter* GetMessageRouter() override { return &router; }
    void OnAfterCreated(CWebBrowser* browser) override { created.push_back(browser); }
    void OnBeforeClose(CWebBrowser* browser) override { closed.push_back(browser); }
    bool OnBeforePopup(CWebBrowser*, const QString& targetUrl, bool) override
    {
        popups << targetUrl;
        return cancelPopups;
    }
    void OnLoadEnd(CWebBrowser*, bool, int httpStatusCode) override
    {
        ++loadEnds;
        lastHttpStatus = httpStatusCode;
    }
    void OnLoadError(CWebBrowser*, bool, int errorCode, const QString&, const QString& failedUrl) override
    {
        loadErrors.push_back(errorCode);
        loadErrorUrls << failedUrl;
    }
    void OnAddressChange(CWebBrowser*, bool, const QString& url) override { addresses << url; }
    void OnTitleChange(CWebBrowser*, const QString& title) override { titles << title; }
    bool OnConsoleMessage(CWebBrowser*, EConsoleLevel, const QString& message, const QString&, int) override
    {
        consoleMessages << message;
        return true;
    }
    bool OnJSDialog(CWebBrowser*, const QString&, EJSDialogType type, const QString& message,
                    const QString& defaultPrompt, CJSDialogResult& result) override
    {
        return dialogs ? dialogs(type, message, defaultPrompt, result) : true;
    }
    bool OnPreKeyEvent(CWebBrowser*, const CKeyEvent& event, bool&) override
    {
        keys.push_back(event);
        return preKey && preKey(event);
    }
    void OnBeforeDownload(CWebBrowser* browser, const CDownloadItem& item, const QString& name,
                          CDownloadCallback& callback) override
    {
        if (beforeDownload)
            beforeDownload(browser, item, name, callback);
    }
    void OnDownloadUpdated(CWebBrowser* browser, const CDownloadItem& item, CDownloadCallback&) override
    {
        downloadUpdates.emplace_back(browser, item.IsComplete());
    }
    bool OnProcessMessageReceived(CWebBrowser*, const CProcessMessage& message) override
    {
        if (message.name != QLatin1String(kFocusedNodeChangedMessage) || message.arguments.size() != 1)
            return false;
        focusReports.push_back(message.arguments[0].toBool());
        return true;
    }
};

// A query handler made of a function; records cancellations.
class CFunctionQueryHandler final : public CQueryHandler {
public:
    struct CSeen {
        CWebBrowser* browser;
        QString frameUrl;
        bool isMainFrame;
        int64_t queryId;
        QString request;
        bool persistent;
    };
    using Fn = std::function<bool(const CSeen&, const CQueryCallbackRef&)>;
    explicit CFunctionQueryHandler(Fn fn) : m_fn(std::move(fn)) {}

    std::vector<CSeen> seen;
    std::vector<int64_t> canceled;

    bool OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                 const QString& request, bool persistent, CQueryCallbackRef callback) override
    {
        CSeen s{browser, frameUrl, isMainFrame, queryId, request, persistent};
        seen.push_back(s);
        return m_fn(s, callback);
    }
    void OnQueryCanceled(CWebBrowser*, int64_t queryId) override { canceled.push_back(queryId); }

private:
    Fn m_fn;
};

// Pages served under a scheme and host from a table (name -> html); counts requests.
class CPageTableFactory final : public CSchemeHandlerFactory {
public:
    std::map<QString, QByteArray> pages;  // path ("/a.html") -> bytes
    QStringList requests;
    QByteArray mimeType = "text/html";

    std::unique_ptr<CResourceHandler> Create(const CWebRequest& request) override
    {
        requests << request.url.toString();
        auto it = pages.find(request.url.path());
        if (it == pages.end())
            return nullptr;
        return std::make_unique<CBytesResourceHandler>(mimeType, it->second);
    }
};

// A shown host window with one browser, and the client; closes the browser at the end.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        host->show();
    }
    void TearDown() override
    {
        for (auto& b : browsers)
            if (b)
                b->Close();
        browsers.clear();
        for (auto& b : client.created)
            if (b)
                b->Close();  // popups have windows of their own
        host.reset();
        ClearSchemeHandlerFactories();
    }
    CWebBrowser* Open(const QString& url, bool trusted, CRecordingClient* c = nullptr, QWidget* in = nullptr)
    {
        CBrowserSettings settings;
        settings.trustedPage = trusted;
        return OpenWith(url, settings, c, in);
    }
    CWebBrowser* OpenWith(const QString& url, const CBrowserSettings& settings, CRecordingClient* c = nullptr,
                          QWidget* in = nullptr)
    {
        CWebBrowser* b = CWebBrowser::Create(in ? in : host.get(), c ? c : &client, url, settings);
        browsers.push_back(b);
        return b;
    }
    // The settings of the program's result host: trusted, its own pages only, pages from files.
    static CBrowserSettings ResultHostSettings()
    {
        CBrowserSettings settings;
        settings.trustedPage = true;
        settings.programPagesOnly = true;
        settings.pagesFromFiles = true;
        return settings;
    }
    // Waits until the browser has ended a load (loadEnds grows past before).
    bool WaitLoaded(CRecordingClient& c, int before) { return WaitUntil([&] { return c.loadEnds > before; }); }

    // A handler that lives as long as the test's client (handlers are not owned by a router).
    CFunctionQueryHandler& AddHandler(CFunctionQueryHandler::Fn fn, bool first = false)
    {
        handlers.push_back(std::make_unique<CFunctionQueryHandler>(std::move(fn)));
        client.router.AddHandler(handlers.back().get(), first);
        return *handlers.back();
    }

    std::vector<std::unique_ptr<CFunctionQueryHandler>> handlers;  // outlive the client's router
    std::unique_ptr<QWidget> host;
    CRecordingClient client;
    std::vector<CWebBrowserRef> browsers;
};

// Polls a script expression until it is true (the page answers asynchronously).
inline bool WaitForJs(CWebBrowser* browser, const QString& expression, int worldId = -1, int timeoutMs = kWebWaitMs)
{
    return WaitUntil([&] { return Eval(browser, QStringLiteral("!!(%1)").arg(expression), worldId).toBool(); },
                     timeoutMs);
}

// Registers a page table for "http://tests/".
inline std::shared_ptr<CPageTableFactory> ServeTests(std::map<QString, QByteArray> pages)
{
    auto factory = std::make_shared<CPageTableFactory>();
    factory->pages = std::move(pages);
    RegisterSchemeHandlerFactory(QStringLiteral("http"), QStringLiteral("tests"), factory);
    return factory;
}
