/*
 * Carries the activation message between processes over a local socket. A listening process reads
 * fixed 8-byte messages, two little-endian 32-bit numbers, and passes them to its handler. A
 * sending process connects, writes one message and disconnects. Listen first probes the path so
 * that a live listener keeps its socket; only a socket file nobody answers on is removed and
 * replaced. Each accepted connection is read for one message, then disconnected, and it deletes
 * itself once the disconnect arrives.
 */
#include "browser/instancechannel.h"

#include <QLocalSocket>
#include <QPointer>

namespace {

constexpr int kMessageBytes = 8;

uint32_t ReadLe32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Byte 0 is the lowest byte: the bytes 78 56 34 12 give 0x12345678.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void WriteLe32(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xFF);
}

}  // namespace

QString InstanceActivationSocketPath(const QString& folder) { return folder + QLatin1String(kInstanceActivateMessage); }

CInstanceActivationServer::CInstanceActivationServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    // Only the same user may connect to the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &CInstanceActivationServer::OnNewConnection);
}

CInstanceActivationServer::~CInstanceActivationServer() { Close(); }

bool CInstanceActivationServer::Listen(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    // A process that answers keeps its socket (listening would replace the file under it).
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    // The probe waits up to 200 ms. An answer means another process is listening, so this one
    // gives up and leaves that process's socket file alone.
    if (probe.waitForConnected(200)) {
        probe.disconnectFromServer();
        return false;
    }
    if (m_server.listen(socketPath))
        return true;
    if (m_server.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Left from a process that ended without closing it.
    QLocalServer::removeServer(socketPath);
    return m_server.listen(socketPath);
}

void CInstanceActivationServer::Close()
{
    if (m_server.isListening())
        m_server.close();
}

void CInstanceActivationServer::OnNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The read lambda can run later from readyRead, after the socket may have been deleted on
        // disconnect; the guard lets it see that.
        QPointer<QLocalSocket> guard(socket);
        auto read = [this, guard]() {
            // Fewer than eight bytes stay buffered until the next readyRead brings the rest.
            if (!guard || guard->bytesAvailable() < kMessageBytes)
                return;
            const QByteArray bytes = guard->read(kMessageBytes);
            // One message is taken per connection; the disconnected signal then frees the socket
            // through deleteLater.
            guard->disconnectFromServer();
            if (m_handler)
                m_handler(ReadLe32(bytes.constData()), ReadLe32(bytes.constData() + 4));
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Bytes that arrived before the readyRead connection was made are read at once.
        read();
    }
}

bool SendInstanceActivation(const QString& socketPath, uint32_t wParam, uint32_t lParam, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    char bytes[kMessageBytes];
    WriteLe32(bytes, wParam);
    WriteLe32(bytes + 4, lParam);
    // A short write, or one not flushed within the timeout, counts as failure.
    if (socket.write(bytes, kMessageBytes) != kMessageBytes || !socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}
