#pragma once

// Waiting for the view's pictures in tests: the event loop runs meanwhile,
// as it does in the program.
#include "dsmandel.h"

#include <QEventLoop>
#include <QTimer>

// Runs the event loop until the view finishes a picture (or the time is up).
inline bool WaitFinished(TDSMandel& view, int timeoutMs = 120000) {
    QEventLoop loop;
    bool finished = false;
    auto c = QObject::connect(&view, &TDSMandel::OnFinish, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return finished;
}

// Runs the event loop for a while.
inline void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
