#include "vk_signals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// Shared with the signal handler, which may run on any thread: lock-free
// atomics are safe there.
std::atomic<int> gWriteEnd{-1};
std::atomic<bool> gHandling{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    if (gHandling.exchange(true)) {
        // The first signal is still being handled: this one ends the
        // program the default way as soon as the handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signalNumber, &fallback, nullptr);
        ::raise(signalNumber);
        errno = savedErrno;
        return;
    }
    const auto byte = static_cast<unsigned char>(signalNumber);
    // The socket does not block: when it is full a byte is already waiting,
    // and one is enough to wake the bridge.
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

struct TvkSignalBridge::TSaved {
    int ReadEnd = -1;
    int WriteEnd = -1;
    std::vector<std::pair<int, struct sigaction>> Previous;
};

TvkSignalBridge::TvkSignalBridge(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), FSaved(std::make_unique<TSaved>()) {
    if (gWriteEnd.load() >= 0) {
        qWarning("Process signals already reach another bridge.");
        return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        qWarning("Process signals cannot be caught: %s", std::strerror(errno));
        return;
    }
    FSaved->ReadEnd = ends[0];
    FSaved->WriteEnd = ends[1];
    gHandling.store(false);
    gWriteEnd.store(ends[1]);
    FNotifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TvkSignalBridge::ReadPending);
    for (const int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(number, &action, &previous) == 0) {
            FSaved->Previous.emplace_back(number, previous);
        }
    }
    FActive = true;
}

TvkSignalBridge::~TvkSignalBridge() {
    if (!FActive) {
        return;
    }
    for (const auto& [number, previous] : FSaved->Previous) {
        ::sigaction(number, &previous, nullptr);
    }
    FNotifier.reset();
    gWriteEnd.store(-1);
    ::close(FSaved->WriteEnd);
    ::close(FSaved->ReadEnd);
    gHandling.store(false);
}

void TvkSignalBridge::ReadPending() {
    unsigned char bytes[16];
    int received = 0;
    for (ssize_t n; (n = ::read(FSaved->ReadEnd, bytes, sizeof bytes)) > 0;) {
        received = bytes[n - 1];
    }
    if (received != 0) {
        emit Received(received);
    }
    // Handled: the next signal is caught again.
    gHandling.store(false);
}

#else

// Elsewhere the system ends the session through its own messages.
struct TvkSignalBridge::TSaved {};

TvkSignalBridge::TvkSignalBridge(std::initializer_list<int>, QObject* parent)
    : QObject(parent), FSaved(std::make_unique<TSaved>()) {}

TvkSignalBridge::~TvkSignalBridge() = default;

void TvkSignalBridge::ReadPending() {}

#endif
