// A small HTTP server on 127.0.0.1 for browser tests: serves fixed bodies by path (at once, late
// or never), answers everything else with 404; over plain HTTP, or over TLS with a test certificate that only a
// test process trusts (CTestTlsTrust). Header-only, so that only the test programs that include
// it link Qt Network.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The test certificate of "127.0.0.1" (self-signed, valid 2000 to 2100) and its key.
inline QSslCertificate TestTlsCertificate()
{
    return QSslCertificate(QByteArrayLiteral(R"PEM(-----BEGIN CERTIFICATE-----
MIIBWzCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABNKtTjf8bKawb+pP
l0reZFmWgIkZ7Q03Eiy8e9YChIwy9PPDj+6V705S8fw1xdJewF8OCLnA+7LVy061
i2J9Ol2jQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQUcDMnMnzD2rMTOsDFyigVkjnMW5QwCgYIKoZIzj0EAwIDRwAwRAIgF572
eYohnMWpRL4GPynr64P6HzBnVpBSujju8jNqpYgCIGZfyARjTt/eYiFM6Q0tULbF
wDYYUiErgqev7NIGnCcq
-----END CERTIFICATE-----
)PEM"));
}

inline QSslKey TestTlsKey()
{
    return QSslKey(QByteArrayLiteral(R"PEM(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgwSsz8GeS9qoebrpS
uvpki4VF63tk4hXE/7maY9G+F6uhRANCAATSrU43/GymsG/qT5dK3mRZloCJGe0N
NxIsvHvWAoSMMvTzw4/ule9OUvH8NcXSXsBfDgi5wPuy1ctOtYtifTpd
-----END PRIVATE KEY-----
)PEM"),
                   QSsl::Ec);
}

// While it lives, this test process trusts the test certificate (the default TLS configuration
// of new requests holds it besides the system's authorities).
class CTestTlsTrust final {
public:
    CTestTlsTrust() : m_previous(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_previous;
        trusting.addCaCertificate(TestTlsCertificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~CTestTlsTrust() { QSslConfiguration::setDefaultConfiguration(m_previous); }
    CTestTlsTrust(const CTestTlsTrust&) = delete;
    CTestTlsTrust& operator=(const CTestTlsTrust&) = delete;

private:
    QSslConfiguration m_previous;
};

// Before the browser engine of a test process starts: its switches so that it takes the test
// certificate (by its public key, for any host name) and reaches this machine under the test
// host names "*.kst-test" (so "https://www.guide.kst-test:<port>/" is the local TLS server).
inline void AddEngineTestTlsSwitches()
{
    // base64 of the SHA-256 of the certificate's public key (SubjectPublicKeyInfo).
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--ignore-certificate-errors-spki-list=18yqSB2g1uWgzhYpY47PX6joVVmVKivhJ9p5gRDxAb8= "
             "--host-resolver-rules=\"MAP *.kst-test 127.0.0.1\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

class CLocalHttpServer final {
public:
    // tls: every connection is served over TLS with the test certificate.
    explicit CLocalHttpServer(bool tls = false)
    {
        m_server.tls = tls;
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() { Accept(); });
    }

    // Starts listening on a free port of 127.0.0.1; false when that fails.
    bool Start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" + path ("https://..." over TLS).
    QString Url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_server.tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(Port())
            .arg(path);
    }

    // Serves body under path (which starts with "/"; a query part of the request is ignored).
    void Put(const QString& path, const QByteArray& body,
             const QByteArray& contentType = QByteArrayLiteral("text/html; charset=utf-8"))
    {
        m_pages.insert(path, Page{contentType, body, QByteArray(), false});
    }
    // Answers path with an HTTP error status (404, 500, ...) and body as an HTML page, as servers
    // show their error pages.
    void PutError(const QString& path, int status, const QByteArray& body,
                  const QByteArray& contentType = QByteArrayLiteral("text/html; charset=utf-8"))
    {
        Page page{contentType, body, QByteArray(), false};
        page.status = status;
        m_pages.insert(path, page);
    }
    // Answers path once with an HTTP error status and errorBody, and with body from then on (a
    // page that lets a visitor in on its second request, as a challenge page does).
    void PutErrorThen(const QString& path, int status, const QByteArray& errorBody, const QByteArray& body)
    {
        Page page{QByteArrayLiteral("text/html; charset=utf-8"), errorBody, QByteArray(), false};
        page.status = status;
        page.then = body;
        page.once = true;
        m_pages.insert(path, page);
    }
    // Answers path once with body and status 200, and with an HTTP error status from then on (a
    // one-time link: a password reset, a download token).
    void PutOnceThenError(const QString& path, const QByteArray& body, int thenStatus, const QByteArray& thenBody)
    {
        Page page{QByteArrayLiteral("text/html; charset=utf-8"), body, QByteArray(), false};
        page.then = thenBody;
        page.thenStatus = thenStatus;
        page.once = true;
        m_pages.insert(path, page);
    }
    // Answers a POST of path with body (a form's result page) and any other request with "405".
    void PutPostOnly(const QString& path, const QByteArray& body)
    {
        Page page{QByteArrayLiteral("text/html; charset=utf-8"), body, QByteArray(), false};
        page.postOnly = true;
        m_pages.insert(path, page);
    }
    // Answers path with "302 Found" to location.
    void PutRedirect(const QString& path, const QByteArray& location)
    {
        m_pages.insert(path, Page{QByteArrayLiteral("text/html"), QByteArray(), location, false});
    }
    // Serves body under path as a file to save (an attachment).
    void PutDownload(const QString& path, const QByteArray& body)
    {
        m_pages.insert(path, Page{QByteArrayLiteral("application/octet-stream\r\nContent-Disposition: attachment; "
                                                    "filename=\"file.bin\""),
                                  body, QByteArray(), false});
    }
    // Serves the start of a page under path and never the rest: the page stays loading.
    void PutStalled(const QString& path)
    {
        m_pages.insert(path, Page{QByteArrayLiteral("text/html"), QByteArrayLiteral("<html><body>"), QByteArray(), true});
    }
    // Takes every request of path and answers none: each stays open until the server goes (a
    // host that never answers, a picture that never comes).
    void PutSilent(const QString& path)
    {
        Page page{QByteArrayLiteral("text/html"), QByteArray(), QByteArray(), false};
        page.silent = true;
        m_pages.insert(path, page);
    }
    // Serves body under path once; every later request of path is closed without an answer.
    void PutOnce(const QString& path, const QByteArray& body)
    {
        Page page{QByteArrayLiteral("text/html; charset=utf-8"), body, QByteArray(), false};
        page.dropLater = true;
        m_pages.insert(path, page);
    }
    // Serves body under path delayMs after each request (a server that answers late).
    void PutLate(const QString& path, const QByteArray& body, int delayMs,
                 const QByteArray& contentType = QByteArrayLiteral("text/html; charset=utf-8"))
    {
        Page page{contentType, body, QByteArray(), false};
        page.delayMs = delayMs;
        m_pages.insert(path, page);
    }
    // Requests of path taken and not answered whose connection is still open.
    int OpenRequests(const QString& path) const
    {
        int open = 0;
        for (const auto& held : m_held)
            open += held.socket && held.path == path && held.socket->state() == QAbstractSocket::ConnectedState;
        return open;
    }
    // Answers the held requests of path (PutSilent) with body; later requests of path get body too.
    void Release(const QString& path, const QByteArray& body,
                 const QByteArray& contentType = QByteArrayLiteral("text/html; charset=utf-8"))
    {
        Put(path, body, contentType);
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                                 QByteArray::number(body.size()) +
                                 "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->path == path) {
                if (it->socket && it->socket->state() == QAbstractSocket::ConnectedState) {
                    it->socket->write(reply);
                    it->socket->disconnectFromHost();
                }
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    void Clear() { m_pages.clear(); }
    int RequestCount() const { return m_requests; }
    // Every request line's method and path ("GET /a.html"), in order.
    const QStringList& RequestLog() const { return m_log; }
    // The requests of path with method (a query part counts).
    int Requests(const QString& method, const QString& path) const
    {
        int n = 0;
        for (const QString& line : m_log)
            n += line == method + QLatin1Char(' ') + path || line.startsWith(method + QLatin1Char(' ') + path + QLatin1Char('?'));
        return n;
    }
    // The header lines of each request, in the order of RequestLog.
    const QList<QByteArray>& RequestHeads() const { return m_heads; }

private:
    // Over TLS a connection is a server-side TLS socket, handed out once its handshake began.
    class CServer final : public QTcpServer {
    public:
        bool tls = false;

    protected:
        void incomingConnection(qintptr descriptor) override
        {
            if (!tls) {
                QTcpServer::incomingConnection(descriptor);
                return;
            }
            auto* socket = new QSslSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            socket->setLocalCertificate(TestTlsCertificate());
            socket->setPrivateKey(TestTlsKey());
            addPendingConnection(socket);
            socket->startServerEncryption();
        }
    };

    struct Page {
        QByteArray type;
        QByteArray body;
        QByteArray location;  // not empty: a redirect
        bool stalled = false;
        int status = 200;
        bool once = false;  // answered once, then body "then" with status thenStatus
        QByteArray then{};
        int thenStatus = 200;
        bool postOnly = false;  // a POST is answered, anything else gets 405
        bool silent = false;  // never answered
        int delayMs = 0;      // answered this long after the request
        bool dropped = false;  // every request's connection is closed without an answer
        bool dropLater = false;  // answered once, then dropped
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        QString path;
    };

    void Accept()
    {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s]() { Serve(s); });
        }
    }

    void Serve(QTcpSocket* s)
    {
        QByteArray buffer = s->property("kstBuffer").toByteArray() + s->readAll();
        int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            s->setProperty("kstBuffer", buffer);
            return;
        }
        s->setProperty("kstBuffer", QByteArray());
        ++m_requests;
        QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        QString path = first.size() > 1 ? QString::fromUtf8(first[1]) : QString();
        m_log << QString::fromUtf8(first.value(0)) + QLatin1Char(' ') + path;
        m_heads << buffer.left(end);
        const bool post = first.value(0) == "POST";
        int q = path.indexOf(QLatin1Char('?'));
        if (q >= 0)
            path.truncate(q);
        auto it = m_pages.constFind(path);
        QByteArray reply;
        if (it == m_pages.constEnd()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                    "Connection: close\r\n\r\nnot found";
        } else if (!it->location.isEmpty()) {
            reply = "HTTP/1.1 302 Found\r\nLocation: " + it->location +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (it->postOnly && !post) {
            reply = "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Type: text/html\r\nContent-Length: 31\r\n"
                    "Connection: close\r\n\r\n<html><p>not allowed</p></html>";
        } else if (it->dropped) {
            s->disconnectFromHost();
            return;
        } else if (it->silent) {
            m_held.append(Held{s, path});
            return;  // open until the client or the server goes
        } else if (it->stalled) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: " + it->type + "\r\nContent-Length: 100000\r\n\r\n" + it->body);
            return;  // the connection stays open, the rest never comes
        } else {
            const QByteArray statusLine = it->status == 200 ? QByteArrayLiteral("200 OK")
                                                            : QByteArray::number(it->status) + " Error";
            reply = "HTTP/1.1 " + statusLine + "\r\nContent-Type: " + it->type + "\r\nContent-Length: " +
                    QByteArray::number(it->body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                    it->body;
        }
        if (it != m_pages.constEnd() && it->dropLater) {
            Page gone = *it;
            gone.dropped = true;
            m_pages.insert(path, gone);
        }
        if (it != m_pages.constEnd() && it->once) {
            Page then{it->type, it->then, QByteArray(), false};
            then.status = it->thenStatus;
            m_pages.insert(path, then);
        }
        if (it != m_pages.constEnd() && it->delayMs > 0) {
            QTimer::singleShot(it->delayMs, s, [s, reply]() {
                s->write(reply);
                s->disconnectFromHost();
            });
            return;
        }
        s->write(reply);
        s->disconnectFromHost();
    }

    CServer m_server;
    QHash<QString, Page> m_pages;
    int m_requests = 0;
    QStringList m_log;
    QList<QByteArray> m_heads;
    QList<Held> m_held;
};
