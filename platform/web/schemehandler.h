// Resource handlers for custom schemes and for the pseudo host "http://tests/".
//
// A factory is registered for a scheme and a domain; for every request of that scheme and host
// it creates one handler, which answers MIME type, status, headers and bytes, or fails the
// request. Everything runs on the UI thread. The engine reads the answer after ProcessRequest
// and GetResponseHeaders; ReadResponse is called until it returns false.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

struct CWebRequest {
    QUrl url;              // as the page asked for it ("http://tests/x.html", "client://tests/y")
    QByteArray method;     // "GET", "POST"
    QMap<QByteArray, QByteArray> headers;
    QUrl initiator;        // origin of the page that asked, may be empty
};

struct CWebResponse {
    QByteArray mimeType = "text/html";
    int status = 200;      // only 200 is passed on by this engine; other values are kept for the log
    QString statusText = QStringLiteral("OK");
    QList<QPair<QByteArray, QByteArray>> headers;  // not passed on by this engine version
};

class CResourceHandler {
public:
    virtual ~CResourceHandler() = default;
    // False fails the request (the page sees a load error).
    virtual bool ProcessRequest(const CWebRequest& request) = 0;
    // The response's MIME type and status; length -1 when unknown.
    virtual void GetResponseHeaders(CWebResponse& response, int64_t& length) = 0;
    // Copies up to bytesWanted bytes; false at the end (bytesRead 0).
    virtual bool ReadResponse(char* buffer, int bytesWanted, int& bytesRead) = 0;
};

// A handler over bytes given at once (an empty MIME type or a failed flag fails the request).
class CBytesResourceHandler final : public CResourceHandler {
public:
    CBytesResourceHandler(QByteArray mimeType, QByteArray data);
    bool ProcessRequest(const CWebRequest& request) override;
    void GetResponseHeaders(CWebResponse& response, int64_t& length) override;
    bool ReadResponse(char* buffer, int bytesWanted, int& bytesRead) override;

private:
    QByteArray m_mimeType;
    QByteArray m_data;
    int m_offset = 0;
};

class CSchemeHandlerFactory {
public:
    virtual ~CSchemeHandlerFactory() = default;
    // A new handler for one request, or null: the request fails.
    virtual std::unique_ptr<CResourceHandler> Create(const CWebRequest& request) = 0;
};

// Registers a factory for scheme + domain (host, case-insensitive; empty = every host). The
// scheme is a custom scheme registered in WebEnginePreInit, or "http" with the domain "tests"
// (the pseudo host). Replaces an earlier factory of the same pair; a null factory removes it.
// Works before and after WebEngineInit. False for any other scheme.
bool RegisterSchemeHandlerFactory(const QString& scheme, const QString& domain,
                                  std::shared_ptr<CSchemeHandlerFactory> factory);
void ClearSchemeHandlerFactories();
