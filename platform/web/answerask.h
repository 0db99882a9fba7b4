// Asks an address again as the browser's own navigation asked it, to learn the HTTP status of its
// answer when the engine does not tell it (it tells it only at the document's load event, which a
// part of the page that never comes holds back for good).
//
// The request is a GET with the profile's cookies (HttpOnly ones too, mirrored from its cookie
// store as the engine sets them) and the headers a navigation sends, made by the toolkit's own
// network client: on connections of its own, so that the requests a site holds open in the
// engine (six at most to one host) cannot keep it waiting. Redirects are followed; the answer's
// body is not read, and nothing of the answer is kept (no cookie it sets).
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineProfile;
class CMirroredCookieJar;

class CAnswerAsker final : public QObject {
public:
    // The asker of profile, made on first use and owned by the profile. Made when the profile is,
    // so that it has every cookie the engine ever set in it.
    static CAnswerAsker* ForProfile(QWebEngineProfile* profile);

    static constexpr int kLimitMs = 15000;
    static constexpr int kMaxRedirects = 20;
    // done gets the HTTP status of the last answer (after redirects), or 0 when none came (not
    // http(s), no connection, a TLS failure, too many redirects, the limit passed); later, on the
    // UI thread, once, unless context went first (then never).
    void Ask(const QUrl& address, QObject* context, std::function<void(int)> done, int limitMs = kLimitMs);

    // The asks under way.
    int RunningCount() const { return m_running; }

    ~CAnswerAsker() override;

private:
    explicit CAnswerAsker(QWebEngineProfile* profile);
    struct CAsk;
    void Send(const std::shared_ptr<CAsk>& ask, const QUrl& url);
    void Finish(const std::shared_ptr<CAsk>& ask, int status);
    void Drop(QNetworkReply* reply);

    QPointer<QWebEngineProfile> m_profile;
    QNetworkAccessManager* m_network;
    CMirroredCookieJar* m_cookies;
    int m_running = 0;
};
