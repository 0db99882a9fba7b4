/*
 * Keeps a process-wide table of resource handler factories, keyed by lower-case scheme and host,
 * and serves request jobs from it. ServeWithFactory looks up the factory for the job's scheme and
 * host, trying the exact host first and then the any-host entry. It lets that factory create one
 * handler, reads the handler's whole answer into memory in 64 KiB chunks and replies with a
 * buffer, or fails the job. CBytesResourceHandler answers fixed bytes through the same
 * ProcessRequest, GetResponseHeaders, ReadResponse sequence. Registration accepts only registered
 * custom schemes and the http pseudo host.
 */
#include "platform/web/schemehandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/web/webengine.h"

bool IsRegisteredCustomScheme(const QString& scheme);  // webengine.cpp

namespace {

using CFactoryKey = std::pair<QString, QString>;  // scheme, host (lower case; empty host = any)
std::map<CFactoryKey, std::shared_ptr<CSchemeHandlerFactory>> g_factories;

std::shared_ptr<CSchemeHandlerFactory> FindFactory(const QString& scheme, const QString& host)
{
    // Both key parts are lowered here as well as at registration, so a lookup for host "Tests"
    // finds a factory registered for "tests". When no factory has that host, the entry with an
    // empty host, which stands for every host, answers.
    auto it = g_factories.find({scheme.toLower(), host.toLower()});
    if (it != g_factories.end())
        return it->second;
    it = g_factories.find({scheme.toLower(), QString()});
    return it == g_factories.end() ? nullptr : it->second;
}

}  // namespace

// ---- CBytesResourceHandler ----

CBytesResourceHandler::CBytesResourceHandler(QByteArray mimeType, QByteArray data)
    : m_mimeType(std::move(mimeType)), m_data(std::move(data))
{
}

bool CBytesResourceHandler::ProcessRequest(const CWebRequest& request)
{
    (void)request;
    // The request is not looked at: the same bytes are served for any request, and the handler
    // fails only when it was built with an empty MIME type.
    return !m_mimeType.isEmpty();
}

void CBytesResourceHandler::GetResponseHeaders(CWebResponse& response, int64_t& length)
{
    response.mimeType = m_mimeType;
    response.status = 200;
    length = m_data.size();
}

bool CBytesResourceHandler::ReadResponse(char* buffer, int bytesWanted, int& bytesRead)
{
    bytesRead = 0;
    // m_offset counts the bytes already handed out. Once it reaches the data's size, every further
    // call returns false with bytesRead 0, which ends the caller's read loop.
    if (m_offset >= m_data.size() || bytesWanted <= 0)
        return false;
    // Example: 100000 bytes read with 65536 wanted per call give 65536, then 34464, then false.
    const int n = std::min<int>(bytesWanted, static_cast<int>(m_data.size()) - m_offset);
    std::memcpy(buffer, m_data.constData() + m_offset, static_cast<size_t>(n));
    m_offset += n;
    bytesRead = n;
    return true;
}

// ---- registration ----

bool RegisterSchemeHandlerFactory(const QString& scheme, const QString& domain,
                                  std::shared_ptr<CSchemeHandlerFactory> factory)
{
    const QString s = scheme.toLower();
    const QString d = domain.toLower();
    // The pseudo host is accepted only as the http scheme with exactly that domain. http with any
    // other domain falls through to the custom-scheme check and is refused.
    const bool pseudo = s == QLatin1String("http") && d == QLatin1String(kPseudoHost);
    if (!pseudo && !IsRegisteredCustomScheme(s))
        return false;
    if (factory)
        g_factories[{s, d}] = std::move(factory);
    else
        g_factories.erase({s, d});
    return true;
}

void ClearSchemeHandlerFactories() { g_factories.clear(); }

// ---- serving ----

void ServeBytes(QWebEngineUrlRequestJob* job, const QByteArray& mimeType, const QByteArray& data)
{
    // The buffer is a child of the job, so it lives as long as the job that reads it.
    auto* buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mimeType, buffer);
}

void ServeWithFactory(QWebEngineUrlRequestJob* job, const QString& scheme, const QString& host,
                      const QUrl& visibleUrl)
{
    std::shared_ptr<CSchemeHandlerFactory> factory = FindFactory(scheme, host);
    CWebRequest request;
    request.url = visibleUrl;
    request.method = job->requestMethod();
    request.headers = job->requestHeaders();
    request.initiator = WebToVisibleUrl(job->initiator());
    // A missing factory, a null handler and a false ProcessRequest all end the same way, in
    // UrlNotFound.
    std::unique_ptr<CResourceHandler> handler = factory ? factory->Create(request) : nullptr;
    if (!handler || !handler->ProcessRequest(request)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    CWebResponse response;
    int64_t length = -1;
    handler->GetResponseHeaders(response, length);
    QByteArray data;
    // A known length only reserves memory. The bytes kept are whatever ReadResponse yields, even
    // when their count differs from length.
    if (length > 0)
        data.reserve(static_cast<qsizetype>(length));
    char chunk[65536];
    int got = 0;
    while (handler->ReadResponse(chunk, static_cast<int>(sizeof chunk), got) && got > 0)
        data.append(chunk, got);
    // The status and headers are not passed on. Only an empty MIME type, checked after all
    // reading, fails the job, with RequestFailed.
    if (response.mimeType.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    ServeBytes(job, response.mimeType, data);
}
