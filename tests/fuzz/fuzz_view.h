#pragma once

// The view that the script targets drive. One view serves the whole run, so
// its workers start once instead of once an input; before each input it is
// put back into the same state, so that an input replays alone as it ran in
// the campaign.

#include "dsmandel.h"
#include "dsscript.h"
#include "fuzz_common.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

// A picture can end at once, as if it had been computed: what follows its end
// (statistics, the next lines of a playback) runs without the workers.
class TFuzzView : public TDSMandel {
public:
    void EndPictureNow() {
        Stop();
        ImageFinished();
    }
};

// Puts the view into the state every input starts from.
inline void ResetFuzzView(TFuzzView& v, int width, int height, int maxIter) {
    v.Cancel();
    // What the last input left queued (the hand-off of a stopped picture, a
    // slice of a playback) runs now, against the old state, and is released
    // with it; the program's event loop would have run it too.
    QCoreApplication::sendPostedEvents();
    v.EvalStrings.clear();
    v.SetRecording(false);
    v.ScriptIndex = 0;
    v.ScriptErrorLine = 0;
    v.MaxIterAuto = false;
    v.ComputeMode = cmAuto;
    v.ZoomMode = zmNormal;
    v.EndSequence();
    v.SetZoomFactor(zf_2);
    v.ZoomDirection = zdIn;
    // The constructor's view; SetBounds fits it to the picture's shape and
    // forgets the old pixels.
    v.SetView(TDSView());
    v.SetBounds(0, 0, width, height);
    v.SetMaxIter(maxIter);
}

// The view for one input, in the same state whichever inputs ran before.
// When the input ends the view is put back, so that nothing of it (the lines
// of a recording, pictures of another size) is held while the next one runs:
// memory an input leaves behind makes libFuzzer search for leaks at length.
class TFuzzViewInput {
public:
    TFuzzViewInput(int width, int height, int maxIter)
        : View(Shared()), Width(width), Height(height), MaxIter(maxIter) {
        ResetFuzzView(View, Width, Height, MaxIter);
    }
    ~TFuzzViewInput() { ResetFuzzView(View, Width, Height, MaxIter); }
    TFuzzViewInput(const TFuzzViewInput&) = delete;
    TFuzzViewInput& operator=(const TFuzzViewInput&) = delete;

    TFuzzView& View;

private:
    static TFuzzView& Shared() {
        FuzzApplication<QGuiApplication>();
        static TFuzzView* const view = new TFuzzView;
        return *view;
    }
    const int Width;
    const int Height;
    const int MaxIter;
};

// The view must stay one that the arithmetic holds, and what it writes of
// itself (StoreView, as a saved recording holds it) must read back as
// commands: a line that cannot be read back is a recording lost.
inline void CheckStoredView(TDSMandel& view) {
    try {
        view.View().Check();
    } catch (const EDSException&) {
        __builtin_trap();
    }
    const QStringList saved = view.EvalStrings;
    view.StoreView();
    for (const QString& line : view.EvalStrings) {
        try {
            if (ParseScriptLine(line).Command < 0) {
                __builtin_trap();
            }
        } catch (const EDSException&) {
            __builtin_trap();
        }
    }
    view.EvalStrings = saved;
}
