// Whether a download request still knows the page it came from.
//
// Qt 6.4 hands out download requests whose page has already gone (closed before the engine
// settled the download's target) and then crashes in QWebEngineDownloadRequest::page(), which
// reads the missing page without looking. Later versions look first.
#include "platform/web/downloadorigin.h"

#include <QWebEngineDownloadRequest>
#include <QtGlobal>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
// Only the layout is used, never a function of the private class.
#ifndef Q_WEBENGINECORE_PRIVATE_EXPORT
#define Q_WEBENGINECORE_PRIVATE_EXPORT
#endif
#include <QtWebEngineCore/private/qwebenginedownloadrequest_p.h>

namespace {

// The request's private part is protected; a member pointer named through a derived class
// reaches it without casting the request.
struct CRequestPeek : QWebEngineDownloadRequest {
    static QWebEngineDownloadRequestPrivate* Private(QWebEngineDownloadRequest* request)
    {
        auto member = &CRequestPeek::d_ptr;
        return (request->*member).data();
    }
};

}  // namespace
#endif

QWebEnginePage* DownloadOriginPage(QWebEngineDownloadRequest* request)
{
    if (!request)
        return nullptr;
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    const QWebEngineDownloadRequestPrivate* d = CRequestPeek::Private(request);
    if (!d || !d->adapterClient)
        return nullptr;
#endif
    return request->page();
}
