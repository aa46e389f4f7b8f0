// The view's side of the recording script: running lines and playback.
#include "dsmandel.h"
#include "dsscript.h"

#include <QElapsedTimer>

#include <algorithm>

bool TDSMandel::ExecuteScriptLine(const QString& line) {
    QString rest = line;
    const int command = FindScriptCommand(NextToken(rest));
    if (command < 0) {
        return false;
    }
    const TDSCommandInfo& info = ScriptCommands()[command];
    if (info.ArgCount == 0) {
        return ExecuteCommand(command, {});
    }
    // Conversion and command share one guarded block: whatever fails in it
    // reads as the command's usage message.
    try {
        const TDSParsedLine parsed = ParseScriptLine(line);
        return ExecuteCommand(parsed.Command, parsed.Args);
    } catch (const std::exception&) {
        throw EDSException(QString::fromLatin1(info.Usage));
    }
}

bool TDSMandel::ExecuteCommand(int command, const QVector<TDSArgument>& args) {
    if (command < 0 || command >= kScriptCommandCount) {
        return false;
    }
    CheckScriptArguments(command, args);
    switch (command) {
    case scScreen: {
        // Frames of that size: pictures the supersampling's times larger.
        const int n = std::max(MovieSupersample, 1);
        const qint64 w = qint64(ArgAsInteger(args[0])) * n;
        const qint64 h = qint64(ArgAsInteger(args[1])) * n;
        if (n > 1 && (w > kMaxViewSide || h > kMaxViewSide)) {
            throw EDSException(QStringLiteral("Frames of %1 x %2 supersampled %3 times would be "
                                              "computed at %4 x %5 pixels; at most %6 a side "
                                              "can be.")
                                   .arg(ArgAsInteger(args[0]))
                                   .arg(ArgAsInteger(args[1]))
                                   .arg(n)
                                   .arg(w)
                                   .arg(h)
                                   .arg(kMaxViewSide));
        }
        SetBounds(BoundsLeft, BoundsTop, static_cast<int>(w), static_cast<int>(h));
        return false;
    }
    case scMandelWidth:
    case scMandelCenter: {
        // Lines run between pictures; should one come while computing, the
        // picture starts afresh over the new bounds once the workers were
        // parked for the change.
        const bool computing = FMode == mbRendering && !Workers.empty();
        if (!Workers.empty()) {
            Gate.Park();
        }
        const TViewport next = command == scMandelWidth
                                   ? FViewport.WithWidth(ArgAsTyped(args[0]))
                                   : FViewport.WithCenter(ArgAsTyped(args[0]), ArgAsTyped(args[1]));
        // Also refused: a width too small for the arithmetic at this centre.
        next.View().Check();
        FViewport = next;
        // The old pixels show another view now.
        ForgetPicture();
        if (computing) {
            ResumeWorkers();
        }
        return false;
    }
    case scMaxIter: {
        // A limit below one iteration computes nothing, and its statistics
        // would count negative iterations.
        const int32_t limit = ArgAsInteger(args[0]);
        if (limit < 1) {
            throw EDSException(QString::fromLatin1(ScriptCommands()[scMaxIter].Usage));
        }
        SetMaxIter(limit);
        return false;
    }
    case scCenter: {
        // A pixel of the picture: the pan's rectangles are formed from it.
        const int32_t x = ArgAsInteger(args[0]);
        const int32_t y = ArgAsInteger(args[1]);
        if (x < 0 || x >= ImageWidth || y < 0 || y >= ImageHeight) {
            throw EDSException(QString::fromLatin1(ScriptCommands()[scCenter].Usage));
        }
        CenterOn(x, y);
        Recompute();
        return true;
    }
    case scZoomFactor:
        ZoomFactorValue = ArgAsInteger(args[0]);
        return false;
    case scZoom:
        ZoomAtCenter();
        Recompute();
        return true;
    case scZoomIn:
        ZoomDirection = zdIn;
        return false;
    case scZoomOut:
        ZoomDirection = zdOut;
        return false;
    }
    return false;
}

void TDSMandel::StoreView() {
    const TDSView& view = View();
    const int digits = view.CenterDigits(ImageWidth, kStoreViewDigits);
    EvalStrings = StoreViewLines(
        ImageWidth, ImageHeight, TDSArgument::FromBig(view.Width(), kStoreViewDigits),
        TDSArgument::FromBig(view.CenterX(), digits), TDSArgument::FromBig(view.CenterY(), digits),
        FMaxIter, ZoomDirection);
}

void TDSMandel::SetRecording(bool value) {
    if (value == Recording) {
        return;
    }
    Recording = value;
    if (value) {
        const TDSView& view = View();
        const int digits = view.CenterDigits(ImageWidth, kCaptureDigits);
        EvalStrings << RecordingStartLines(ImageWidth, ImageHeight,
                                           TDSArgument::FromBig(view.Width(), kCaptureDigits),
                                           TDSArgument::FromBig(view.CenterX(), digits),
                                           TDSArgument::FromBig(view.CenterY(), digits), FMaxIter,
                                           ZoomDirection, static_cast<int>(ZoomFactorValue));
    }
}

void TDSMandel::RunScript() {
    ScriptIndex = 0;
    ScriptErrorLine = 0;
    Playing = true;
    ++ScriptRun;
    ScriptYielded = false;
    ScriptStep();
}

void TDSMandel::PlayScript() {
    if (!EvalStrings.isEmpty()) {
        RunScript();
    }
}

void TDSMandel::ScriptStep() {
    // A step that gave way to the event loop goes on by itself; a picture
    // the user started that finishes meanwhile must not run the script
    // ahead of it. Nor may a step start inside another (a line whose
    // handlers run a nested event loop).
    if (ScriptYielded || InScriptStep) {
        return;
    }
    InScriptStep = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{InScriptStep};
    bool started = false;
    QElapsedTimer slice;
    slice.start();
    while (ScriptIndex < EvalStrings.size()) {
        if (slice.elapsed() >= kScriptSliceMs) {
            // A long run of lines that compute nothing: the window stays
            // responsive, and a stop or Quit ends the playback between lines.
            ScriptYielded = true;
            QMetaObject::invokeMethod(
                this, [this, run = ScriptRun] { ContinueScript(run); }, Qt::QueuedConnection);
            return;
        }
        try {
            started = ExecuteScriptLine(EvalStrings[ScriptIndex]);
        } catch (...) {
            // Playback ends on the failing line (ScriptIndex stays on it), so
            // its error is shown once and not again at the next picture; a
            // movie of the script ends with the frames it has.
            Playing = false;
            ScriptErrorLine = ScriptIndex + 1;
            if (AviActive) {
                try {
                    SetAviActive(false);
                } catch (const std::exception&) {
                    // The line's error is the one to report.
                }
            }
            throw;
        }
        ScriptIndex += 1;
        if (started) {
            break;
        }
    }
    Playing = ScriptIndex < EvalStrings.size();
    if (AviActive && !Playing) {
        // The last line's pictures belong in the movie: when it started a
        // computation, the movie ends once that has finished. A script that
        // computed nothing gets its final view as the one frame, so the
        // movie asked for exists.
        if (started) {
            EndMovieAfterPicture = true;
        } else if (!AviOpened) {
            EndMovieAfterPicture = true;
            Recompute();
        } else {
            SetAviActive(false);
        }
    }
}

void TDSMandel::ContinueScript(uint64_t run) {
    if (run != ScriptRun || !ScriptYielded) {
        return;
    }
    ScriptYielded = false;
    if (!Playing) {
        return;
    }
    // From the event loop nothing may escape: a failing line ends playback
    // and the movie as a failure at the end of a picture does.
    try {
        ScriptStep();
    } catch (const std::exception& e) {
        AbandonSequence(QString::fromStdString(e.what()));
    }
}
