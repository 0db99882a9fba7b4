/*
 * Requests a web address again through its own QNetworkAccessManager to read the HTTP status of
 * the answer. ForProfile keeps one asker per profile in a dynamic property. The constructor
 * mirrors the profile's cookie store into a jar that is used only to build Cookie headers. Ask
 * wraps each request in a shared CAsk that the reply and timer lambdas hold. Send issues a GET
 * without automatic redirects and follows 3xx answers itself. Finish runs once per ask, ends its
 * reply and timer, and posts done to the event loop.
 */
#include "platform/web/answerask.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

// The engine's cookies as it sets and drops them.
class CMirroredCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // These make the jar's protected insert and delete reachable from the cookie store's signals.
    void Add(const QNetworkCookie& cookie) { insertCookie(cookie); }
    void Remove(const QNetworkCookie& cookie) { deleteCookie(cookie); }
};

// The ask is shared by Ask, Send and every lambda. over stops late signals from acting twice.
// reply is the one current request, and the slots compare against it so that an older reply is
// ignored. redirects counts the hops followed.
struct CAnswerAsker::CAsk {
    QPointer<QObject> context;
    std::function<void(int)> done;
    QPointer<QNetworkReply> reply;
    QTimer limit;
    int redirects = 0;
    bool over = false;
};

namespace {

const char kAskerProperty[] = "kstAnswerAsker";

// What a navigation the user typed accepts.
const char kNavigationAccept[] =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
    "application/signed-exchange;v=b3;q=0.9";

bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The engine sends the fetch metadata only to secure origins (and this machine).
bool TakesFetchMetadata(const QUrl& url)
{
    const QString host = url.host().toLower();
    return url.scheme().toLower() == QLatin1String("https") || host == QLatin1String("localhost") ||
           host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

}  // namespace

CAnswerAsker* CAnswerAsker::ForProfile(QWebEngineProfile* profile)
{
    if (!profile)
        return nullptr;
    // A later call returns the stored asker. The asker's parent is the profile, so the asker goes
    // when the profile is deleted.
    if (auto* asker = profile->property(kAskerProperty).value<QObject*>())
        return static_cast<CAnswerAsker*>(asker);
    auto* asker = new CAnswerAsker(profile);
    profile->setProperty(kAskerProperty, QVariant::fromValue<QObject*>(asker));
    return asker;
}

CAnswerAsker::CAnswerAsker(QWebEngineProfile* profile)
    : QObject(profile), m_profile(profile), m_network(new QNetworkAccessManager(this)),
      m_cookies(new CMirroredCookieJar(this))
{
    // Never from a cache: the answer is the site's now.
    m_network->setCache(nullptr);
    QWebEngineCookieStore* store = profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) { m_cookies->Add(c); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { m_cookies->Remove(c); });
    // Those set before (the store tells each again).
    store->loadAllCookies();
}

CAnswerAsker::~CAnswerAsker() = default;

void CAnswerAsker::Ask(const QUrl& address, QObject* context, std::function<void(int)> done, int limitMs)
{
    auto ask = std::make_shared<CAsk>();
    ask->context = context;
    ask->done = std::move(done);
    // The count goes up here and goes down only in Finish, which each ask reaches once.
    ++m_running;
    const QUrl url = address.adjusted(QUrl::RemoveFragment);
    if (!IsWebAddress(url)) {
        // An address that is not a web address still finishes through the event loop, so done
        // never runs inside Ask.
        QTimer::singleShot(0, this, [this, ask]() { Finish(ask, 0); });
        return;
    }
    ask->limit.setSingleShot(true);
    // A limitMs of 0 or less uses kLimitMs. The timer starts once, so the limit covers the whole
    // redirect chain.
    ask->limit.setInterval(limitMs > 0 ? limitMs : kLimitMs);
    connect(&ask->limit, &QTimer::timeout, this, [this, ask]() { Finish(ask, 0); });
    ask->limit.start();
    Send(ask, url);
}

void CAnswerAsker::Send(const std::shared_ptr<CAsk>& ask, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The cookies go as the engine would send them; none of the answer's is kept.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The jar selects cookies by its domain, path and secure rules. The name-value pairs are
    // joined as in "a=1; b=2".
    const QList<QNetworkCookie> cookies = m_cookies->cookiesForUrl(url);
    if (!cookies.isEmpty()) {
        QByteArray header;
        for (const QNetworkCookie& cookie : cookies) {
            if (!header.isEmpty())
                header += "; ";
            header += cookie.name() + '=' + cookie.value();
        }
        request.setRawHeader("Cookie", header);
    }
    if (m_profile) {
        request.setHeader(QNetworkRequest::UserAgentHeader, m_profile->httpUserAgent());
        if (!m_profile->httpAcceptLanguage().isEmpty())
            request.setRawHeader("Accept-Language", m_profile->httpAcceptLanguage().toLatin1());
    }
    request.setRawHeader("Accept", kNavigationAccept);
    request.setRawHeader("Upgrade-Insecure-Requests", "1");
    if (TakesFetchMetadata(url)) {
        request.setRawHeader("Sec-Fetch-Site", "none");
        request.setRawHeader("Sec-Fetch-Mode", "navigate");
        request.setRawHeader("Sec-Fetch-Dest", "document");
    }
    QNetworkReply* reply = m_network->get(request);
    ask->reply = reply;
    // The answer's head is all that counts: the body is never read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, ask, reply]() {
        if (ask->over || ask->reply != reply)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The metadata can change before a status is known. A status of 0 waits for a later
        // change.
        if (status <= 0)
            return;
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (status >= 300 && status < 400 && target.isValid()) {
            const QUrl next = reply->url().resolved(target).adjusted(QUrl::RemoveFragment);
            ask->reply = nullptr;
            Drop(reply);
            // The counter goes up before the test, so with kMaxRedirects at 20 the 21st redirect
            // ends the ask with 0. A target that is not http(s) also ends it with 0.
            if (++ask->redirects > kMaxRedirects || !IsWebAddress(next))
                return Finish(ask, 0);
            return Send(ask, next);
        }
        Finish(ask, status);
    });
    connect(reply, &QNetworkReply::finished, this, [this, ask, reply]() {
        if (ask->over || ask->reply != reply)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // This matters only when no metadata handler finished the ask first, as with a connection
        // or TLS error. Then a missing status or a 3xx status gives 0.
        Finish(ask, status > 0 && (status < 300 || status >= 400) ? status : 0);
    });
}

void CAnswerAsker::Drop(QNetworkReply* reply)
{
    // Not from within the reply's own signal: ended once that is over.
    disconnect(reply, nullptr, this, nullptr);
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    reply->deleteLater();
}

void CAnswerAsker::Finish(const std::shared_ptr<CAsk>& ask, int status)
{
    // The over flag makes a second call do nothing, so m_running goes down exactly once per ask.
    if (ask->over)
        return;
    ask->over = true;
    --m_running;
    ask->limit.stop();
    ask->limit.disconnect();  // its slot holds the ask
    if (QNetworkReply* reply = ask->reply.data()) {
        ask->reply = nullptr;
        Drop(reply);
    }
    // done is moved out so the ask no longer holds it. The posted lambda keeps its own copies of
    // done and the context pointer.
    std::function<void(int)> done = std::move(ask->done);
    const QPointer<QObject> context = ask->context;
    // Always later than the ask, and never to a context that went.
    QTimer::singleShot(0, this, [done, context, status]() {
        if (context && done)
            done(status);
    });
}
