// A whole recording file: loaded from disk and played by the view's
// interpreter (RunScript, the steps that follow each picture and the slices
// run from the event loop). Every picture a line starts ends at once, as if
// computed: the time goes into reading the file and the view's handling of
// its lines, not into pictures.
#include "dsmandel.h"
#include "dsscript.h"
#include "fuzz_common.h"
#include "fuzz_view.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Pictures are never computed, but a "Screen" line allocates three of them.
constexpr int kMaxSide = 64;

// Lines a fuzzer cannot afford: large pictures.
bool Affordable(const QStringList& lines) {
    for (const QString& line : lines) {
        try {
            const TDSParsedLine parsed = ParseScriptLine(line);
            if (parsed.Command == scScreen && (ArgAsInteger(parsed.Args[0]) > kMaxSide ||
                                               ArgAsInteger(parsed.Args[1]) > kMaxSide)) {
                return false;
            }
        } catch (const EDSException&) {
            // Playback stops on this line; the lines after it never run.
            return true;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication<QGuiApplication>();
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("recording.mbf"));
    if (!FuzzWriteFile(path, data, size)) {
        return 0;
    }
    QStringList lines;
    try {
        lines = LoadScriptLines(path);
    } catch (const EDSException&) {
        return 0;
    }
    if (!Affordable(lines)) {
        return 0;
    }

    TFuzzViewInput input(4, 3, 50);
    TFuzzView& view = input.View;
    QString failure;
    QObject receiver; // the connection ends with the input
    QObject::connect(&view, &TDSMandel::OnError, &receiver, [&](const QString& message) {
        failure = message.isEmpty() ? QStringLiteral("(no message)") : message;
    });
    view.EvalStrings = lines;
    try {
        view.RunScript();
    } catch (const EDSException& e) {
        failure = QString::fromStdString(e.what());
    }
    // Each line starts at most one picture, and a slice runs at least one
    // line: a playback that needs more rounds than that has stopped moving.
    const qsizetype rounds = 2 * lines.size() + 2;
    for (qsizetype round = 0;; ++round) {
        if (round > rounds) {
            __builtin_trap();
        }
        if (view.Mode() == mbRendering) {
            view.EndPictureNow();
        } else if (view.ScriptYielded) {
            // The next slice, as the event loop would run it.
            QCoreApplication::sendPostedEvents();
        } else {
            break;
        }
    }
    if (view.Playing) {
        __builtin_trap();
    }
    if (failure.isEmpty()) {
        // A playback that ended without an error ran every line.
        if (view.ScriptIndex != lines.size()) {
            __builtin_trap();
        }
    } else if (view.ScriptErrorLine < 1 || view.ScriptErrorLine > lines.size()) {
        // An error names the line it came from.
        __builtin_trap();
    }
    CheckStoredView(view);
    return 0;
}
