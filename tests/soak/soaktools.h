// Helpers of the soak tests: waiting on the view by running the event loop,
// and a fixed view to compare pictures on.
#pragma once

#include "dsmandel.h"
#include "viewwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace Soak {

using ::SetView;
using ::Spin;

// Runs the event loop until done() holds or the time is up.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        Spin(2);
    }
    return true;
}

// The view is idle with a finished picture, and stays so for a moment: a
// sequence that restarts from the finish handler is not taken for the end.
inline bool WaitSettled(TDSMandel& view, int timeoutMs = 60000) {
    for (int settled = 0; settled < 2;) {
        if (!SpinUntil([&] { return view.Mode() == mbIdle && view.Statistic->Finished; },
                       timeoutMs)) {
            return false;
        }
        Spin(10);
        settled = (view.Mode() == mbIdle && view.Statistic->Finished) ? settled + 1 : 0;
    }
    return true;
}

// The seed of a random session: MANDEL_SOAK_SEED when set (to replay or
// vary a session), else the fixed one.
inline unsigned Seed(unsigned fixed) {
    bool ok = false;
    const unsigned seed = qEnvironmentVariable("MANDEL_SOAK_SEED").toUInt(&ok);
    return ok ? seed : fixed;
}

} // namespace Soak
