#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>

class QSocketNotifier;

// Brings process signals (SIGTERM when the session ends or the system shuts
// down, SIGHUP when the terminal closes, SIGINT for Ctrl+C) into the event
// loop. The signal handler itself only writes the signal's number into a
// socket pair; the notifier on the other end emits Received on the thread
// that made the bridge, where any Qt call is safe. While a received signal is
// being handled, a second one ends the program at once in the signal's
// default way, so a stuck shutdown can still be ended.
//
// One bridge at a time: a second one while the first lives catches nothing
// (Active() is false). The destructor puts the previous handlers back.
class TvkSignalBridge : public QObject {
    Q_OBJECT
public:
    explicit TvkSignalBridge(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~TvkSignalBridge() override;
    TvkSignalBridge(const TvkSignalBridge&) = delete;
    TvkSignalBridge& operator=(const TvkSignalBridge&) = delete;

    bool Active() const { return FActive; }

signals:
    void Received(int signalNumber);

private:
    void ReadPending();

    bool FActive = false;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct TSaved;
    std::unique_ptr<TSaved> FSaved;
};
