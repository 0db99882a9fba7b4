// Waiting for the browser engine in tests and benchmarks: an event loop polled every few
// milliseconds. QTest::qWait sleeps between checks and stalls page loads.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// True when done() became true within timeoutMs; events keep flowing meanwhile.
inline bool KstWaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 5)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(pollMs);
    loop.exec();
    return done();
}
