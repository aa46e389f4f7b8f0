/*
 * Decides what a zoom sequence does after each finished picture. NextSequenceStep sends
 * zoom-to-border mode to BorderStep and a running progressive zoom to ProgressiveStep; every other
 * case returns an idle step that resets the frame counters. For steps that end the picture (None
 * or Finished), it then fills After from AfterEnd. Each helper copies the incoming state into Next
 * and changes only the fields that move, so the caller stores Next and passes it back with the
 * next picture. CancelledSequence only marks the state, so that the next NextSequenceStep call
 * ends the sequence.
 */
#include "sequence.h"

namespace {

// Playback wins: a picture that is both played back and a movie's last gives ContinuePlayback.
TAfterPicture AfterEnd(bool playing, bool endMovieAfter) {
    return playing         ? TAfterPicture::ContinuePlayback
           : endMovieAfter ? TAfterPicture::EndMovie
                           : TAfterPicture::Nothing;
}

TSequenceStep BorderStep(const TSequenceState& state, const TSequenceRules& rules,
                         bool widerThanBorder, bool referenceUsable) {
    TSequenceStep step;
    step.Next = state;
    step.Next.Phase = TSequencePhase::ToBorder;
    // AtBorder is neither None nor Finished, so NextSequenceStep leaves After at Nothing and
    // Frames stays Keep.
    if (state.BorderStopping || widerThanBorder) {
        step.Action = TSequenceAction::AtBorder;
        return step;
    }
    step.Action = TSequenceAction::ZoomReference;
    step.Frames = TSequenceStep::TFrames::Advance;
    // With BorderPeriod 25 and ratio 1.01: BorderFrame 0 takes the reference (Progress 1.01, frame
    // 1); frames 1..24 multiply Progress up to 1.01^25; at frame 25 Progress becomes 1.01^26 with
    // KeepNothing and the count returns to 0.
    if (state.BorderFrame >= rules.BorderPeriod) {
        // The cycle's last frame: the next one is computed in full and
        // becomes the new reference.
        step.KeepNothing = true;
        step.Next.Progress = state.Progress * rules.BorderRatio;
        step.Next.BorderFrame = 0;
    } else if (state.BorderFrame >= 1 && referenceUsable) {
        step.Next.Progress = state.Progress * rules.BorderRatio;
        step.Next.BorderFrame = state.BorderFrame + 1;
    } else {
        // A cycle begins; or the reference no longer matches the palette,
        // MaxIter or arithmetic, and this frame takes its place.
        step.TakeReference = true;
        step.Next.Progress = rules.BorderRatio;
        step.Next.BorderFrame = 1;
    }
    // Factor is the zoom from the reference, not from the previous frame, because ZoomReference
    // zooms the reference view.
    step.Factor = step.Next.Progress;
    return step;
}

TSequenceStep ProgressiveStep(const TSequenceState& state, const TSequenceRules& rules) {
    TSequenceStep step;
    step.Next = state;
    if (state.Phase == TSequencePhase::ProgressiveArmed) {
        step.Action = TSequenceAction::Zoom;
        step.Factor = rules.ProgressiveRatio;
        step.Frames = TSequenceStep::TFrames::Start;
        step.Next.Phase = TSequencePhase::Progressive;
        step.Next.Progress = rules.ProgressiveRatio;
        return step;
    }
    step.Frames = TSequenceStep::TFrames::Advance;
    step.Next.Progress = state.Progress * rules.ProgressiveRatio;
    // Only Progressive continues: a ProgressiveFinished state, such as one from CancelledSequence,
    // finishes whatever its Progress. With ratio 1.01 and ZoomFactor 2, calls 1..69 zoom (1.01^69
    // ≈ 1.994) and call 70 (≈ 2.007) finishes.
    if (state.Phase == TSequencePhase::Progressive && step.Next.Progress <= rules.ZoomFactor) {
        step.Action = TSequenceAction::Zoom;
        step.Factor = rules.ProgressiveRatio;
        return step;
    }
    step.Action = TSequenceAction::Finished;
    step.Next.Phase = TSequencePhase::ProgressiveFinished;
    return step;
}

} // namespace

TSequenceStep NextSequenceStep(const TSequenceState& state, TdsZoomMode mode,
                               const TSequenceRules& rules, bool widerThanBorder,
                               bool referenceUsable, bool playing, bool endMovieAfter) {
    TSequenceStep step;
    if (mode == zmToBorder) {
        step = BorderStep(state, rules, widerThanBorder, referenceUsable);
    } else if (mode == zmProgressive && state.Phase != TSequencePhase::Idle &&
               state.Phase != TSequencePhase::ToBorder) {
        step = ProgressiveStep(state, rules);
    } else {
        step.Next = state;
        step.Next.Phase = TSequencePhase::Idle;
        step.Frames = TSequenceStep::TFrames::Reset;
    }
    if (step.Action == TSequenceAction::None || step.Action == TSequenceAction::Finished) {
        step.After = AfterEnd(playing, endMovieAfter);
    }
    return step;
}

TSequenceState CancelledSequence(const TSequenceState& state, TdsZoomMode mode, double factor) {
    TSequenceState next = state;
    if (mode == zmProgressive) {
        // Past its factor: the frame under way ends the zoom.
        next.Phase = TSequencePhase::ProgressiveFinished;
        // Any Progress above the factor makes ProgressiveStep's test fail, even if the phase were
        // Progressive again.
        next.Progress = factor + 1;
    }
    if (mode == zmToBorder) {
        next.BorderStopping = true;
    }
    return next;
}
