// The view's side of the recording script: running lines and playback.
#include "dsmandel.h"
#include "dsscript.h"

#include <QCoreApplication>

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
    case scScreen:
        SetBounds(BoundsLeft, BoundsTop, ArgAsInteger(args[0]), ArgAsInteger(args[1]));
        return false;
    case scMandelWidth:
    case scMandelCenter: {
        // Lines run between pictures; should one come while computing, the
        // picture starts afresh over the new bounds once the workers were
        // parked for the change.
        const bool computing = FMode == mbRendering && !Workers.empty();
        if (!Workers.empty()) {
            Gate.Park();
        }
        const double r = static_cast<double>(ImageHeight) / static_cast<double>(ImageWidth);
        if (command == scMandelWidth) {
            const Extended w = ArgAsReal(args[0]);
            const Extended cx = CenterX();
            const Extended cy = CenterY();
            XMin = cx - w / 2;
            XMax = cx + w / 2;
            YMin = cy - w * r / 2;
            YMax = cy + w * r / 2;
        } else {
            const Extended x = ArgAsReal(args[0]);
            const Extended y = ArgAsReal(args[1]);
            const Extended d = XMax - XMin;
            XMin = x - d / 2;
            XMax = x + d / 2;
            YMin = y - d * r / 2;
            YMax = y + d * r / 2;
        }
        // The old pixels show another view now.
        ForgetPicture();
        if (computing) {
            ResumeWorkers();
        }
        return false;
    }
    case scMaxIter:
        SetMaxIter(ArgAsInteger(args[0]));
        return false;
    case scCenter:
        CenterOn(ArgAsInteger(args[0]), ArgAsInteger(args[1]));
        Recompute();
        return true;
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
    EvalStrings = StoreViewLines(ImageWidth, ImageHeight, XMax - XMin, CenterX(), CenterY(),
                                 FMaxIter, ZoomDirection);
}

void TDSMandel::SetRecording(bool value) {
    if (value == Recording) {
        return;
    }
    Recording = value;
    if (value) {
        EvalStrings << RecordingStartLines(ImageWidth, ImageHeight, XMax - XMin, CenterX(),
                                           CenterY(), FMaxIter, ZoomDirection,
                                           static_cast<int>(ZoomFactorValue));
    }
}

void TDSMandel::RunScript() {
    ScriptIndex = 0;
    Playing = true;
    ScriptStep();
}

void TDSMandel::PlayScript() {
    if (!EvalStrings.isEmpty()) {
        RunScript();
    }
}

void TDSMandel::ScriptStep() {
    // Pending events run between lines so that a long script leaves the
    // window responsive; but a picture that finishes meanwhile must not start
    // a second step inside this one (the script would run ahead of its
    // pictures), and none can finish after a line that started one, because
    // the step ends there.
    if (InScriptStep) {
        return;
    }
    InScriptStep = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{InScriptStep};
    bool started = false;
    while (ScriptIndex < EvalStrings.size()) {
        started = ExecuteScriptLine(EvalStrings[ScriptIndex]);
        ScriptIndex += 1;
        if (started) {
            break;
        }
        QCoreApplication::processEvents();
    }
    Playing = ScriptIndex < EvalStrings.size();
    if (AviActive && !Playing) {
        // The last line's pictures belong in the movie: when it started a
        // computation, the movie ends once that has finished.
        if (started) {
            EndMovieAfterPicture = true;
        } else {
            SetAviActive(false);
        }
    }
}
