/*
 * Routes page queries to host handlers and carries the handlers' answers back to the page.
 * RouteQuery gives each query an id, records where its reply must go, and offers it to the
 * handlers in order until one takes it. A CQueryCallback holds the id and answers through Answer
 * for as long as the query is still pending. A query ends in one of three ways: with a final
 * answer, with a dropped reply sent by EndQuery, or silently through RoutePageCancel.
 */
#include "platform/web/queryrouter.h"

#include <algorithm>

#include "platform/web/webbrowser.h"

// Sends a reply to the page document of a browser (webbrowser.cpp).
void SendQueryReply(CWebBrowser* browser, const QString& documentToken, int pageId, int state,
                    const QString& text, int code);

namespace {
int64_t g_nextQueryId = 1;  // process-wide, so an id names one query in every router

// Reply states understood by the page script.
enum { kReplySuccessMore = 0, kReplySuccessEnd = 1, kReplyFailureEnd = 2, kReplyDropped = 3 };
}  // namespace

// ---- CQueryCallback ----

CQueryCallback::CQueryCallback(CMessageRouter* router, QObject* guard, int64_t queryId)
    : m_routerGuard(guard), m_router(router), m_queryId(queryId)
{
}

void CQueryCallback::Success(const QString& response)
{
    if (IsPending())
        m_router->Answer(m_queryId, true, response, 0);
}

void CQueryCallback::Failure(int errorCode, const QString& errorMessage)
{
    if (IsPending())
        m_router->Answer(m_queryId, false, errorMessage, errorCode);
}

// The guard check comes first, because m_router must not be touched once the router's guard object
// is gone.
bool CQueryCallback::IsPending() const { return m_routerGuard && m_router->IsPending(m_queryId); }

// ---- CMessageRouter ----

CMessageRouter::CMessageRouter() : m_guard(std::make_unique<QObject>()) {}

CMessageRouter::~CMessageRouter()
{
    // A null browser matches every entry, so each open query sends a dropped reply and its handler
    // is told before the guard goes.
    CancelPending(nullptr);
    m_guard.reset();  // outstanding callbacks go quiet
}

bool CMessageRouter::AddHandler(CQueryHandler* handler, bool first)
{
    // A null handler, or one already in the list, is refused; adding it twice would offer each
    // query to it twice.
    if (!handler || std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end())
        return false;
    if (first)
        m_handlers.insert(m_handlers.begin(), handler);
    else
        m_handlers.push_back(handler);
    return true;
}

bool CMessageRouter::RemoveHandler(CQueryHandler* handler)
{
    auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it == m_handlers.end())
        return false;
    m_handlers.erase(it);
    std::vector<int64_t> ids;
    for (const auto& [id, p] : m_pending)
        if (p.handler == handler)
            ids.push_back(id);
    // Queries this handler had taken end with a dropped reply and a cancel notice to it.
    for (int64_t id : ids)
        EndQuery(id, true);
    return true;
}

// A null browser matches all browsers, and a negative queryId matches every id. Ids are collected
// first because EndQuery erases entries from m_pending.
void CMessageRouter::CancelPending(CWebBrowser* browser, int64_t queryId)
{
    std::vector<int64_t> ids;
    for (const auto& [id, p] : m_pending)
        if ((!browser || p.browserKey == browser) && (queryId < 0 || id == queryId))
            ids.push_back(id);
    for (int64_t id : ids)
        EndQuery(id, true);
}

int CMessageRouter::GetPendingCount(CWebBrowser* browser) const
{
    int n = 0;
    for (const auto& [id, p] : m_pending)
        if (!browser || p.browserKey == browser)
            ++n;
    return n;
}

bool CMessageRouter::IsPending(int64_t queryId) const { return m_pending.count(queryId) != 0; }

void CMessageRouter::RouteQuery(CWebBrowser* browser, const CPageQuery& query)
{
    const int64_t queryId = g_nextQueryId++;
    CPending entry;
    entry.browser = browser;
    entry.browserKey = browser;
    entry.documentToken = query.documentToken;
    entry.pageId = query.pageId;
    entry.persistent = query.persistent;
    // The entry exists before any handler runs, so a handler that answers synchronously finds the
    // query pending.
    m_pending.emplace(queryId, entry);

    // Handlers may be removed while one runs: walk a copy, skipping removed ones.
    const std::vector<CQueryHandler*> handlers = m_handlers;
    for (CQueryHandler* handler : handlers) {
        if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
            continue;
        auto it = m_pending.find(queryId);
        if (it == m_pending.end())
            return;  // answered or cancelled meanwhile
        it->second.handler = handler;
        auto callback = std::make_shared<CQueryCallback>(this, m_guard.get(), queryId);
        // A true result means the handler has taken the query. It may already have answered, which
        // erases the entry; that is why the entry is looked up again below.
        if (handler->OnQuery(browser, query.frameUrl, query.isMainFrame, queryId, query.request,
                             query.persistent, callback))
            return;
        it = m_pending.find(queryId);
        if (it == m_pending.end())
            return;
        it->second.handler = nullptr;
    }
    // The erase succeeds only when no handler took the query and nothing answered it meanwhile.
    // The page then gets a final failure.
    if (m_pending.erase(queryId))
        SendQueryReply(browser, query.documentToken, query.pageId, kReplyFailureEnd,
                       QString::fromLatin1(kQueryUnhandledMessage), kQueryUnhandledCode);
}

void CMessageRouter::RoutePageCancel(CWebBrowser* browser, const QString& documentToken, int pageId)
{
    for (const auto& [id, p] : m_pending) {
        if (p.browserKey == browser && p.documentToken == documentToken && p.pageId == pageId) {
            const int64_t queryId = id;
            CQueryHandler* handler = p.handler;
            m_pending.erase(queryId);  // the page dropped it already: nothing to send
            if (handler)
                handler->OnQueryCanceled(browser, queryId);
            return;
        }
    }
}

void CMessageRouter::Answer(int64_t queryId, bool success, const QString& response, int errorCode)
{
    auto it = m_pending.find(queryId);
    if (it == m_pending.end())
        return;
    CPending& p = it->second;
    // A persistent success gives state 0 and keeps the entry; a non-persistent success gives 1 and
    // erases it. Any failure gives 2 and erases it.
    const bool ends = !success || !p.persistent;
    const int state = success ? (ends ? kReplySuccessEnd : kReplySuccessMore) : kReplyFailureEnd;
    QPointer<CWebBrowser> browser = p.browser;
    const QString token = p.documentToken;
    const int pageId = p.pageId;
    if (ends)
        m_pending.erase(it);
    if (browser)
        SendQueryReply(browser, token, pageId, state, response, errorCode);
}

void CMessageRouter::EndQuery(int64_t queryId, bool notifyHandler)
{
    auto it = m_pending.find(queryId);
    if (it == m_pending.end())
        return;
    // Copied because erasing the entry invalidates it. The page receives the dropped reply before
    // the handler's cancel notice.
    CPending p = it->second;
    m_pending.erase(it);
    if (p.browser)
        SendQueryReply(p.browser, p.documentToken, p.pageId, kReplyDropped, QString(), 0);
    if (notifyHandler && p.handler)
        p.handler->OnQueryCanceled(p.browser.data(), queryId);
}
