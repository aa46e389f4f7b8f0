// A whole recording file: loaded from disk and played on a small view, with
// a bounded time per input.
#include "dsmandel.h"
#include "dsscript.h"
#include "fuzz_common.h"

#include <QEventLoop>
#include <QTemporaryFile>
#include <QTimer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication<QGuiApplication>();
    QTemporaryFile file;
    if (!file.open()) {
        return 0;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    QStringList lines;
    try {
        lines = LoadScriptLines(file.fileName());
    } catch (const EDSException&) {
        return 0;
    }
    // Keep the run short: small pictures, few lines, modest limits.
    if (lines.size() > 64) {
        return 0;
    }
    for (const QString& line : lines) {
        try {
            const TDSParsedLine parsed = ParseScriptLine(line);
            if ((parsed.Command == scScreen &&
                 (ArgAsInteger(parsed.Args[0]) > 48 || ArgAsInteger(parsed.Args[1]) > 48)) ||
                (parsed.Command == scMaxIter && ArgAsInteger(parsed.Args[0]) > 1000)) {
                return 0;
            }
        } catch (const EDSException&) {
        }
    }
    TDSMandel view;
    view.MaxIterAuto = false;
    view.SetBounds(0, 0, 24, 16);
    view.EvalStrings = lines;
    try {
        view.RunScript();
    } catch (const EDSException&) {
        return 0;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (view.Mode() == mbIdle && !view.Playing) {
            loop.quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    view.Cancel();
    return 0;
}
