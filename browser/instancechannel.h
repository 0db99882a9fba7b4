// The activation message between processes of the program: a process listens on a local socket
// named "Kestrane-{3B271820-EC79-41d8-B6A2-FE9876543210}" in the user's private runtime folder;
// another process (or a tool) that sends the two numbers 256 and 0x12345678 there brings its main
// window to the front. Only the first process of a user listens; later ones leave it alone.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

constexpr char kInstanceActivateMessage[] = "Kestrane-{3B271820-EC79-41d8-B6A2-FE9876543210}";
constexpr uint32_t kInstanceActivateWParam = 256;
constexpr uint32_t kInstanceActivateLParam = 0x12345678;

// The socket path of the activation message in a folder that ends with a separator.
QString InstanceActivationSocketPath(const QString& folder);

class CInstanceActivationServer final : public QObject {
    Q_OBJECT

public:
    // Called with the two numbers of each message received.
    using Handler = std::function<void(uint32_t wParam, uint32_t lParam)>;

    explicit CInstanceActivationServer(Handler handler, QObject* parent = nullptr);
    ~CInstanceActivationServer() override;

    // Listens at the path, replacing a socket file that nobody answers on. False when another
    // process listens there already or the socket cannot be made.
    bool Listen(const QString& socketPath);
    void Close();
    bool IsListening() const { return m_server.isListening(); }

private:
    void OnNewConnection();

    QLocalServer m_server;
    Handler m_handler;
};

// Sends one activation message (8 bytes, little-endian) to the process listening at the path;
// false when none answers within the time.
bool SendInstanceActivation(const QString& socketPath, uint32_t wParam = kInstanceActivateWParam,
                            uint32_t lParam = kInstanceActivateLParam, int timeoutMs = 1000);
