// The activation message between processes of the program.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <vector>

#include "browser/instancechannel.h"
#include "support/test_env.h"

namespace {

// Each test gets its own socket name under the test root's runtime directory, so a listener left
// by one test never answers another test's sends.
QString SocketPath(const char* name) { return QString::fromStdString(TestRoot() + "/runtime/") + QLatin1String(name); }

}  // namespace

TEST(InstanceActivation, messageReachesTheListeningProcess)
{
    std::vector<std::pair<uint32_t, uint32_t>> received;
    // received is declared before server, so it is destroyed after it and the captured reference
    // stays valid while the server can still call back; pairs are stored in arrival order.
    CInstanceActivationServer server([&](uint32_t w, uint32_t l) { received.push_back({w, l}); });
    const QString path = InstanceActivationSocketPath(QString::fromStdString(TestRoot() + "/runtime/"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Kestrane-{3B271820-EC79-41d8-B6A2-FE9876543210}")));
    ASSERT_TRUE(server.Listen(path));

    // The send with no extra arguments is expected to arrive as the pair kInstanceActivateWParam,
    // kInstanceActivateLParam, which the first check below relies on.
    ASSERT_TRUE(SendInstanceActivation(path));
    ASSERT_TRUE(SendInstanceActivation(path, 1, 2));
    // Delivery is asynchronous: qWaitFor runs the event loop for up to 5000 ms until both messages
    // have been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received[0], std::make_pair(kInstanceActivateWParam, kInstanceActivateLParam));
    EXPECT_EQ(received[1], std::make_pair(1u, 2u));
}

TEST(InstanceActivation, aSecondListenerLeavesTheFirstAlone)
{
    const QString path = SocketPath("second");
    int first = 0;
    CInstanceActivationServer one([&](uint32_t, uint32_t) { ++first; });
    ASSERT_TRUE(one.Listen(path));
    CInstanceActivationServer two([](uint32_t, uint32_t) { ADD_FAILURE() << "second listener got a message"; });
    // Listen on a path that a live server already holds returns false, and this callback fails the
    // test if any message reaches it.
    EXPECT_FALSE(two.Listen(path));
    ASSERT_TRUE(SendInstanceActivation(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first == 1; }, 5000));
}

TEST(InstanceActivation, staleSocketFileIsReplacedAndNobodyListeningFailsTheSend)
{
    const QString path = SocketPath("stale");
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    // An ordinary file sits at the socket path and nobody listens, so the send with a 200 ms
    // timeout returns false.
    EXPECT_FALSE(SendInstanceActivation(path, kInstanceActivateWParam, kInstanceActivateLParam, 200));
    CInstanceActivationServer server([](uint32_t, uint32_t) {});
    // Listen still succeeds over the leftover file, so a stale file does not block a new server.
    EXPECT_TRUE(server.Listen(path));
}
