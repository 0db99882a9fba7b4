// The query router: the page functions cefQuery / cefQueryCancel and their host half.
//
// In the page:
//   var id = cefQuery({request: "text", persistent: false,
//                      onSuccess: function(response) {}, onFailure: function(code, message) {}});
//   cefQueryCancel(id);
// Each query is offered to the router's handlers in order until one answers true; a query no
// handler takes fails at once with kQueryUnhandledCode. A handler may answer at once or keep the
// callback and answer later; a persistent query may succeed any number of times and ends with
// its first failure or its cancellation. Pending queries of a browser are cancelled (the taking
// handler's OnQueryCanceled) when its main frame navigates, when its renderer ends, when it
// closes, and by cefQueryCancel. Queries from sub-frames arrive too (relayed by the top frame),
// with the address the sub-frame gives and isMainFrame false: a handler that acts for one page
// only trusts isMainFrame and the browser's own address, never that frame address. An untrusted
// browser relays only the sub-frames of the top frame's origin (pagescripts.cpp).
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CWebBrowser;
class CMessageRouter;

inline constexpr int kQueryUnhandledCode = -1;
inline constexpr const char kQueryUnhandledMessage[] = "Unhandled request";
// A long request whose text never reached the host (the page went or did not give it): the
// query fails with this code before any handler sees it.
inline constexpr int kQueryTransferFailedCode = -2;
inline constexpr const char kQueryTransferFailedMessage[] = "Request not received";
// A request longer than kQueryMaxChars (UTF-16 units) is never taken from the page: it fails
// with this code before any handler sees it. The longest check reply of a big ordinary page
// (an 8.4 MB one-page API manual) is about 8.4 million units; the limit leaves four times that
// while the host's copies of a reply stay within a few hundred MiB.
inline constexpr int kQueryTooLongCode = -3;
inline constexpr const char kQueryTooLongMessage[] = "Request too long";
inline constexpr int kQueryMaxChars = 32 * 1024 * 1024;

// The answer side of one query, handed to the handler that takes it. Calls after the query
// ended (answered, cancelled, browser gone) do nothing.
class CQueryCallback final {
public:
    void Success(const QString& response);
    void Failure(int errorCode, const QString& errorMessage);
    // True while the query waits for (more) answers.
    bool IsPending() const;

    CQueryCallback(CMessageRouter* router, QObject* guard, int64_t queryId);  // made by the router only

private:
    QPointer<QObject> m_routerGuard;
    CMessageRouter* m_router;
    int64_t m_queryId;
};
using CQueryCallbackRef = std::shared_ptr<CQueryCallback>;

class CQueryHandler {
public:
    virtual ~CQueryHandler() = default;
    // True when this handler takes the query (then it owns the answer).
    virtual bool OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame,
                         int64_t queryId, const QString& request, bool persistent,
                         CQueryCallbackRef callback) = 0;
    // A query this handler took was cancelled; its callback no longer answers.
    virtual void OnQueryCanceled(CWebBrowser* browser, int64_t queryId)
    {
        (void)browser;
        (void)queryId;
    }
};

// One per browser client (CBrowserClient::GetMessageRouter). Handlers are not owned.
class CMessageRouter final {
public:
    CMessageRouter();
    ~CMessageRouter();  // cancels every pending query
    CMessageRouter(const CMessageRouter&) = delete;
    CMessageRouter& operator=(const CMessageRouter&) = delete;

    // first: offered before the handlers already added. False when already added or null.
    bool AddHandler(CQueryHandler* handler, bool first = false);
    // Cancels the handler's pending queries first. False when not added.
    bool RemoveHandler(CQueryHandler* handler);

    // Cancels pending queries: one (queryId >= 0) or every one (queryId -1) of a browser, or
    // every query of every browser (browser null).
    void CancelPending(CWebBrowser* browser, int64_t queryId = -1);
    int GetPendingCount(CWebBrowser* browser = nullptr) const;

    // Used by the browser layer.
    struct CPageQuery {
        QString documentToken;  // the page document that asked
        int pageId = 0;         // the page's own id of the query
        QString frameUrl;
        bool isMainFrame = true;
        QString request;
        bool persistent = false;
    };
    void RouteQuery(CWebBrowser* browser, const CPageQuery& query);
    void RoutePageCancel(CWebBrowser* browser, const QString& documentToken, int pageId);
    void Answer(int64_t queryId, bool success, const QString& response, int errorCode);
    bool IsPending(int64_t queryId) const;

private:
    struct CPending {
        QPointer<CWebBrowser> browser;
        CWebBrowser* browserKey = nullptr;
        CQueryHandler* handler = nullptr;
        QString documentToken;
        int pageId = 0;
        bool persistent = false;
    };
    void EndQuery(int64_t queryId, bool notifyHandler);

    std::vector<CQueryHandler*> m_handlers;
    std::map<int64_t, CPending> m_pending;
    std::unique_ptr<QObject> m_guard;
};
