// What a finished picture leads to in each state of the zoom sequences.
#include "sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using P = TSequencePhase;
using A = TSequenceAction;
using F = TSequenceStep::TFrames;
using After = TAfterPicture;

struct TStepCase {
    const char* Name;
    TSequenceState State;
    TdsZoomMode Mode;
    bool Wider = false;    // the view is wider than the border
    bool Reference = true; // the border cycle's reference is usable
    bool Playing = false;  // a recording plays
    bool EndMovie = false; // the movie ends with this picture
    // Expected:
    A Action;
    double Factor;
    TSequenceState Next;
    bool TakeReference = false;
    bool KeepNothing = false;
    F Frames = F::Keep;
    After Then = After::Nothing;
};

// Rules: frames of 1.25 towards a zoom of 2; border frames of 1.5, cycles of 3.
const TSequenceRules kRules{1.25, 2, 1.5, 3};

const TStepCase kSteps[] = {
    // No sequence: the picture ends; playback goes on, or a movie ends.
    {"NormalMode", {}, zmNormal, false, true, false, false, A::None, 1, {}, false, false, F::Reset},
    {"NormalModePlaying",
     {},
     zmNormal,
     false,
     true,
     true,
     false,
     A::None,
     1,
     {},
     false,
     false,
     F::Reset,
     After::ContinuePlayback},
    {"NormalModeLastMoviePicture",
     {},
     zmNormal,
     false,
     true,
     false,
     true,
     A::None,
     1,
     {},
     false,
     false,
     F::Reset,
     After::EndMovie},
    {"ProgressiveModeNotArmed",
     {},
     zmProgressive,
     false,
     true,
     false,
     false,
     A::None,
     1,
     {},
     false,
     false,
     F::Reset},
    // A progressive zoom left for another mode ends.
    {"ProgressiveLeftForNormal",
     {P::Progressive, 1.25},
     zmNormal,
     false,
     true,
     false,
     false,
     A::None,
     1,
     {P::Idle, 1.25},
     false,
     false,
     F::Reset},
    // Progressive: the re-centred picture starts the frames; each frame
    // zooms by the ratio while the product stays within the factor.
    {"ProgressiveFirst",
     {P::ProgressiveArmed},
     zmProgressive,
     false,
     true,
     false,
     false,
     A::Zoom,
     1.25,
     {P::Progressive, 1.25},
     false,
     false,
     F::Start},
    {"ProgressiveNext",
     {P::Progressive, 1.25},
     zmProgressive,
     false,
     true,
     false,
     false,
     A::Zoom,
     1.25,
     {P::Progressive, 1.5625},
     false,
     false,
     F::Advance},
    {"ProgressiveAtTheFactor",
     {P::Progressive, 1.6},
     zmProgressive,
     false,
     true,
     false,
     false,
     A::Zoom,
     1.25,
     {P::Progressive, 2},
     false,
     false,
     F::Advance},
    {"ProgressivePastTheFactor",
     {P::Progressive, 1.953125},
     zmProgressive,
     false,
     true,
     true,
     false,
     A::Finished,
     1,
     {P::ProgressiveFinished, 2.44140625},
     false,
     false,
     F::Advance,
     After::ContinuePlayback},
    // Stopped (past its factor): the frame under way ends it.
    {"ProgressiveStopped",
     {P::ProgressiveFinished, 3},
     zmProgressive,
     false,
     true,
     false,
     false,
     A::Finished,
     1,
     {P::ProgressiveFinished, 3.75},
     false,
     false,
     F::Advance},
    // To the border: the first picture becomes the reference; frames zoom
    // from it; after the cycle a frame is computed in full and a new cycle
    // begins with it.
    {"BorderStart",
     {P::ToBorder, 1, 0},
     zmToBorder,
     false,
     true,
     false,
     false,
     A::ZoomReference,
     1.5,
     {P::ToBorder, 1.5, 1},
     true,
     false,
     F::Advance},
    {"BorderFrame",
     {P::ToBorder, 1.5, 1},
     zmToBorder,
     false,
     true,
     false,
     false,
     A::ZoomReference,
     2.25,
     {P::ToBorder, 2.25, 2},
     false,
     false,
     F::Advance},
    {"BorderCycleEnds",
     {P::ToBorder, 3.375, 3},
     zmToBorder,
     false,
     true,
     false,
     false,
     A::ZoomReference,
     5.0625,
     {P::ToBorder, 5.0625, 0},
     false,
     true,
     F::Advance},
    {"BorderReferenceOfAnotherPalette",
     {P::ToBorder, 2.25, 2},
     zmToBorder,
     false,
     false,
     false,
     false,
     A::ZoomReference,
     1.5,
     {P::ToBorder, 1.5, 1},
     true,
     false,
     F::Advance},
    // Any picture in that mode steps it, whatever the phase was.
    {"BorderModeFromIdle",
     {P::Idle, 1, 2},
     zmToBorder,
     false,
     true,
     false,
     false,
     A::ZoomReference,
     1.5,
     {P::ToBorder, 1.5, 3},
     false,
     false,
     F::Advance},
    // Wider than the border, or stopped: over (playback does not go on).
    {"BorderReached",
     {P::ToBorder, 2.25, 2},
     zmToBorder,
     true,
     true,
     true,
     false,
     A::AtBorder,
     1,
     {P::ToBorder, 2.25, 2}},
    {"BorderStopped",
     {P::ToBorder, 2.25, 2, true},
     zmToBorder,
     false,
     true,
     false,
     false,
     A::AtBorder,
     1,
     {P::ToBorder, 2.25, 2, true}},
};

class SequenceStep : public ::testing::TestWithParam<TStepCase> {};

TEST_P(SequenceStep, AfterAFinishedPicture) {
    const TStepCase& c = GetParam();
    const TSequenceStep s =
        NextSequenceStep(c.State, c.Mode, kRules, c.Wider, c.Reference, c.Playing, c.EndMovie);
    EXPECT_EQ(s.Action, c.Action);
    if (c.Action == A::Zoom || c.Action == A::ZoomReference) {
        EXPECT_DOUBLE_EQ(s.Factor, c.Factor);
    }
    EXPECT_EQ(s.Next.Phase, c.Next.Phase);
    EXPECT_DOUBLE_EQ(s.Next.Progress, c.Next.Progress);
    EXPECT_EQ(s.Next.BorderFrame, c.Next.BorderFrame);
    EXPECT_EQ(s.Next.BorderStopping, c.Next.BorderStopping);
    EXPECT_EQ(s.TakeReference, c.TakeReference);
    EXPECT_EQ(s.KeepNothing, c.KeepNothing);
    EXPECT_EQ(s.Frames, c.Frames);
    EXPECT_EQ(s.After, c.Then);
}

INSTANTIATE_TEST_SUITE_P(States, SequenceStep, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.Name); });

// A user's stop: a progressive zoom goes past its factor, the zoom out to
// the border stops at its next picture; other modes change nothing.
TEST(SequenceCancel, EndsTheRunningSequenceAtItsNextPicture) {
    const TSequenceState running{P::Progressive, 1.5};
    const TSequenceState progressive = CancelledSequence(running, zmProgressive, 2);
    EXPECT_EQ(progressive.Phase, P::ProgressiveFinished);
    EXPECT_EQ(progressive.Progress, 3);
    const TSequenceState border = CancelledSequence({P::ToBorder, 2, 1}, zmToBorder, 2);
    EXPECT_TRUE(border.BorderStopping);
    EXPECT_EQ(border.BorderFrame, 1);
    EXPECT_EQ(CancelledSequence(running, zmNormal, 2), running);
}

} // namespace
