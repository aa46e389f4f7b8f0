// Process signals reach the event loop through the bridge; nothing runs in the
// signal handler but a write into a socket pair.
#include "vk_signals.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

bool HandlerIs(int number, void (*handler)(int)) {
    struct sigaction current {};
    sigaction(number, nullptr, &current);
    return current.sa_handler == handler;
}

TEST(SignalBridge, BringsASignalIntoTheEventLoop) {
    ASSERT_TRUE(HandlerIs(SIGUSR1, SIG_DFL));
    {
        TvkSignalBridge bridge({SIGUSR1, SIGUSR2});
        ASSERT_TRUE(bridge.Active());
        QSignalSpy received(&bridge, &TvkSignalBridge::Received);
        Qt::HANDLE where = nullptr;
        QObject::connect(&bridge, &TvkSignalBridge::Received,
                         [&] { where = QThread::currentThreadId(); });
        // Raised on another thread: the handler may run anywhere.
        std::thread([] { ::kill(::getpid(), SIGUSR2); }).join();
        ASSERT_TRUE(received.wait(10000));
        EXPECT_EQ(received.at(0).at(0).toInt(), SIGUSR2);
        EXPECT_EQ(where, QThread::currentThreadId()) << "on the bridge's thread";
        // Handled: the next one is caught again.
        ::raise(SIGUSR1);
        ASSERT_TRUE(received.wait(10000));
        EXPECT_EQ(received.at(1).at(0).toInt(), SIGUSR1);

        TvkSignalBridge second({SIGUSR1});
        EXPECT_FALSE(second.Active()) << "one bridge at a time";
    }
    EXPECT_TRUE(HandlerIs(SIGUSR1, SIG_DFL)) << "the previous handler is back";
    EXPECT_TRUE(HandlerIs(SIGUSR2, SIG_DFL));
}

} // namespace
