#pragma once

#include "dstypes.h"

// The zoom sequences of the view: a progressive zoom (one zoom step split
// into many small frames) and the zoom out to the border (frames ever wider
// until the whole set is in sight, each cycle of them zoomed from a
// reference picture). What a finished picture leads to is one pure function
// of the sequence's state, the zoom mode and two facts about the picture,
// so that every path through it is a row of a table test.

enum class TSequencePhase {
    Idle,                // no sequence
    ProgressiveArmed,    // a progressive zoom's first picture (the view re-centred) computes
    Progressive,         // a progressive zoom's frames compute
    ProgressiveFinished, // a progressive zoom reached its factor or was stopped
    ToBorder,            // the zoom out to the border runs (in that zoom mode only)
};

struct TSequenceState {
    TSequencePhase Phase = TSequencePhase::Idle;
    // The zoom reached so far: of a progressive zoom from its first frame,
    // or of the border cycle's frame from its reference.
    double Progress = 1;
    // Frames of the border cycle done since its reference (0: the next
    // finished picture becomes the reference).
    int BorderFrame = 0;
    // The zoom out to the border ends at the next finished picture.
    bool BorderStopping = false;

    friend bool operator==(const TSequenceState&, const TSequenceState&) = default;
};

struct TSequenceRules {
    double ProgressiveRatio = 1.01; // each progressive frame's zoom
    double ZoomFactor = 2;          // a progressive zoom's whole zoom
    double BorderRatio = 1.01;      // each border frame's zoom out
    int BorderPeriod = 25;          // border frames zoomed from one reference
};

enum class TSequenceAction {
    None,          // no sequence runs: the picture ends there
    Finished,      // a progressive zoom's last picture: the sequence ends there
    AtBorder,      // the zoom out to the border is over (or was stopped)
    Zoom,          // zoom the view about its centre by Factor, and compute
    ZoomReference, // zoom the reference view about its centre by Factor, and compute
};

// What comes after the picture ends (None, Finished, AtBorder): playback
// goes on with its next lines, or a movie whose last picture this was ends.
enum class TAfterPicture { Nothing, ContinuePlayback, EndMovie };

struct TSequenceStep {
    TSequenceAction Action = TSequenceAction::None;
    double Factor = 1;
    TSequenceState Next;
    // Before the zoom, the finished picture becomes the cycle's reference.
    bool TakeReference = false;
    // The next frame keeps nothing of the reference: it is computed in full
    // and becomes the next reference.
    bool KeepNothing = false;
    // The frame counters: a progressive zoom's first frame starts them
    // (its frame count, index 1); every other sequence frame advances the
    // index; outside sequences they are reset (count 1, index 0).
    enum class TFrames { Reset, Start, Advance, Keep } Frames = TFrames::Keep;
    TAfterPicture After = TAfterPicture::Nothing;
};

// The step after a finished picture. `widerThanBorder`: the picture's view
// is wider than the border (8); `referenceUsable`: the cycle's reference
// still matches the palette, MaxIter and arithmetic; `playing`: a recording
// is being played; `endMovieAfter`: the movie ends with this picture.
TSequenceStep NextSequenceStep(const TSequenceState& state, TdsZoomMode mode,
                               const TSequenceRules& rules, bool widerThanBorder,
                               bool referenceUsable, bool playing, bool endMovieAfter);

// The state a user's stop leaves: the running sequence ends at its next
// finished picture (a progressive zoom past its factor, the zoom out to the
// border stopping).
TSequenceState CancelledSequence(const TSequenceState& state, TdsZoomMode mode, double factor);
