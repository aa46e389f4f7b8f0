// The script as the view runs it: lines, messages, StoreView and playback.
#include "dsmandel.h"
#include "testsupport.h"
#include "viewwait.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace {

class ViewScript : public LocaleTest {
protected:
    TDSMandel view;
    void SetUp() override {
        LocaleTest::SetUp();
        view.MaxIterAuto = false;
        view.SetBounds(0, 0, 64, 48);
    }
    // The message of the failure, or "" when the line ran.
    QString Fails(const QString& line) {
        try {
            view.ExecuteScriptLine(line);
        } catch (const EDSException& e) {
            return e.Message();
        }
        return QString();
    }
    void WaitIdle() {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (view.Mode() == mbIdle && !view.Playing) {
                loop.quit();
            }
        });
        poll.start(5);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

struct LineCase {
    const char* line;
    const char* error; // "" when the line runs
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ScriptLines : public ViewScript, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ScriptLines, RunOrFailWithTheUsageMessage) {
    EXPECT_EQ(Fails(QString::fromLatin1(GetParam().line)), QString::fromLatin1(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptLines,
    ::testing::Values(LineCase{"Screen(80 60)", ""}, LineCase{"screen 80 60", ""},
                      LineCase{"SCREEN((80)) 60)", ""},
                      LineCase{"Screen(80, 60)", "Error : Screen(Width, Height)"},
                      LineCase{"Screen(80)", "Error : Screen(Width, Height)"},
                      LineCase{"Screen(1 60)", "Error : Screen(Width, Height)"},
                      LineCase{"Screen(9000 60)", "Error : Screen(Width, Height)"},
                      LineCase{"MandelWidth(2.5)", ""}, LineCase{"MandelWidth(2,5)", ""},
                      LineCase{"MandelWidth(abc)", "Error : MandelWidth(Width)"},
                      LineCase{"MandelWidth(0)", "Error : MandelWidth(Width)"},
                      LineCase{"MandelWidth(-1)", "Error : MandelWidth(Width)"},
                      LineCase{"Center(2147483647 0)", "Error : Center(X, Y)"},
                      LineCase{"Center(0 -2147483648)", "Error : Center(X, Y)"},
                      LineCase{"Center(64 0)", "Error : Center(X, Y)"},
                      LineCase{"Center(0 48)", "Error : Center(X, Y)"},
                      LineCase{"Center(63 47)", ""},
                      LineCase{"MandelWidth()", "Error : MandelWidth(Width)"},
                      LineCase{"MandelCenter(-0.5 0)", ""},
                      LineCase{"MandelCenter(1)", "Error : MandelCenter(X, Y)"},
                      LineCase{"MaxIter(300)", ""}, LineCase{"MaxIter(0)", "Error : MaxIter(Max)"},
                      LineCase{"MaxIter(-15)", "Error : MaxIter(Max)"}, LineCase{"MaxIter(1)", ""},
                      LineCase{"MaxIter(1.5)", "Error : MaxIter(Max)"},
                      LineCase{"ZoomFactor(4)", ""},
                      LineCase{"ZoomFactor(2.5)", "Error : ZoomFactor(Zoom)"},
                      LineCase{"ZoomFactor(0)", "Error : ZoomFactor(Zoom)"},
                      LineCase{"Center(x 3)", "Error : Center(X, Y)"}, LineCase{"ZoomIn", ""},
                      LineCase{"ZoomOut some words", ""}, LineCase{"", ""}, LineCase{"   ( ) ", ""},
                      LineCase{"\tScreen(80 60)", ""}, LineCase{"Screen;(80 60)", ""},
                      LineCase{"// a comment", ""}, LineCase{"Unknown(1 2)", ""}));

TEST_F(ViewScript, CommandsChangeTheView) {
    EXPECT_FALSE(view.ExecuteScriptLine("Screen(80 40)"));
    EXPECT_EQ(view.ImageWidth, 80);
    EXPECT_EQ(view.ImageHeight, 40);
    EXPECT_FALSE(view.ExecuteScriptLine("MandelWidth(2)"));
    EXPECT_EQ(view.XMax - view.XMin, 2);
    EXPECT_EQ(view.YMax - view.YMin, 1);
    EXPECT_FALSE(view.ExecuteScriptLine("MandelCenter(0.25 -0.5)"));
    EXPECT_EQ(view.CenterX(), 0.25L);
    EXPECT_EQ(view.CenterY(), -0.5L);
    EXPECT_EQ(view.XMax - view.XMin, 2);
    EXPECT_FALSE(view.ExecuteScriptLine("MaxIter(777)"));
    EXPECT_EQ(view.MaxIter(), 777);
    EXPECT_FALSE(view.ExecuteScriptLine("ZoomFactor(5)"));
    EXPECT_EQ(view.ZoomFactorValue, 5);
    EXPECT_EQ(view.ZoomFactor(), zf_2) << "the property keeps its value";
    EXPECT_FALSE(view.ExecuteScriptLine("ZoomOut"));
    EXPECT_EQ(view.ZoomDirection, zdOut);
    EXPECT_EQ(view.Mode(), mbIdle) << "none of these computes";
    EXPECT_TRUE(view.ExecuteScriptLine("Zoom"));
    EXPECT_EQ(view.Mode(), mbRendering);
    view.Stop();
    EXPECT_EQ(view.XMax - view.XMin, 10) << "zoomed out by 5";
    EXPECT_TRUE(view.ExecuteScriptLine("Center(0 0)"));
    view.Stop();
}

TEST_F(ViewScript, FailingLineChangesNothing) {
    const Extended xmin = view.XMin;
    EXPECT_FALSE(Fails("MandelCenter(0.5 x)").isEmpty());
    EXPECT_EQ(view.XMin, xmin);
    // Too narrow for the arithmetic at this centre: the bounds would collapse.
    EXPECT_EQ(Fails("MandelWidth(1E-30)"), "Error : MandelWidth(Width)");
    EXPECT_EQ(Fails("MandelCenter(1E30 0)"), "Error : MandelCenter(X, Y)");
    EXPECT_EQ(view.XMin, xmin);
    EXPECT_FALSE(Fails("Screen(100 x)").isEmpty());
    EXPECT_EQ(view.ImageWidth, 64);
}

// A picture of another shape fits the view to it; where that fitted view
// would collapse (far from the set, narrower than the arithmetic's steps
// there) the line is refused and nothing changes (found by the recording
// fuzzer: the collapsed view was then saved as lines that do not read back).
TEST_F(ViewScript, AShapeThatWouldCollapseTheViewIsRefused) {
    view.XMin = -0.58L;
    view.XMax = -0.42L;
    view.YMin = 9223372036854775808.0L - 1;
    view.YMax = 9223372036854775808.0L + 2;
    EXPECT_EQ(Fails("Screen(17 25)"), "Error : Screen(Width, Height)");
    EXPECT_EQ(view.ImageWidth, 64);
    EXPECT_EQ(view.YMax, 9223372036854775808.0L + 2);
    view.StoreView();
    for (const QString& line : view.EvalStrings) {
        EXPECT_NO_THROW(ParseScriptLine(line)) << line.toStdString();
    }
}

TEST_F(ViewScript, StoreViewRoundTripsInBothLocales) {
    for (bool french : {false, true}) {
        if (french) {
            UseFrench();
        }
        view.SetBounds(0, 0, 80, 60);
        view.XMin = -0.743643887037151L - 1e-11L;
        view.XMax = -0.743643887037151L + 1e-11L;
        view.YMin = 0.131825904205330L - 0.75e-11L;
        view.YMax = 0.131825904205330L + 0.75e-11L;
        view.SetMaxIter(5000);
        view.ZoomDirection = zdOut;
        view.Recording = true;
        view.EvalStrings = QStringList{"captured 1", "captured 2"};
        view.StoreView();
        ASSERT_EQ(view.EvalStrings.size(), 5);
        EXPECT_EQ(view.EvalStrings[0], "Screen(80 60)");
        EXPECT_TRUE(view.EvalStrings[1].contains("E-11")) << view.EvalStrings[1].toStdString();
        EXPECT_EQ(view.EvalStrings[1].contains(','), french);
        EXPECT_EQ(view.EvalStrings[4], "ZoomOut");

        TDSMandel other;
        other.MaxIterAuto = false;
        other.EvalStrings = view.EvalStrings;
        other.RunScript();
        EXPECT_FALSE(other.Playing);
        EXPECT_EQ(other.Mode(), mbIdle) << "a five-line file computes nothing";
        EXPECT_EQ(other.ImageWidth, 80);
        EXPECT_EQ(other.MaxIter(), 5000);
        EXPECT_EQ(other.ZoomDirection, zdOut);
        // Restored to double precision: the reals pass through a double.
        EXPECT_EQ(double(other.XMax - other.XMin), double(view.XMax - view.XMin));
        EXPECT_EQ(double(other.CenterX()), double(view.CenterX()));
        EXPECT_EQ(double(other.CenterY()), double(view.CenterY()));
        view.Recording = false;
    }
}

TEST_F(ViewScript, PlaybackRunsOneComputationAtATime) {
    view.EvalStrings = QStringList{"Screen(64 48)",
                                   "MandelWidth(3)",
                                   "MandelCenter(-0.5 0)",
                                   "ZoomFactor(4)",
                                   "Zoom",
                                   "Zoom",
                                   "ZoomOut",
                                   "Zoom"};
    int finishes = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finishes; });
    view.RunScript();
    EXPECT_EQ(view.ScriptIndex, 5) << "stopped after the first Zoom";
    EXPECT_TRUE(view.Playing);
    WaitIdle();
    EXPECT_EQ(finishes, 3);
    EXPECT_FALSE(view.Playing);
    EXPECT_EQ(view.XMax - view.XMin, 0.75L);
}

TEST_F(ViewScript, APictureFinishingBetweenLinesDoesNotRunTheScriptAhead) {
    // A picture the user started finishes while the script lets events run
    // between its lines: the script goes on once, in order.
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        lines << "ZoomIn";
    }
    lines << "Zoom"
          << "MaxIter(300)";
    view.EvalStrings = lines;
    const Extended width = view.XMax - view.XMin;
    int finishes = 0;
    QObject::connect(&view, &TDSMandel::OnFinish, [&] { ++finishes; });
    view.Start();
    view.RunScript();
    EXPECT_EQ(view.ScriptIndex, 301);
    EXPECT_TRUE(view.Playing);
    WaitIdle();
    EXPECT_EQ(view.ScriptIndex, 302);
    EXPECT_EQ(view.MaxIter(), 300);
    EXPECT_EQ(view.XMax - view.XMin, width / 2);
    EXPECT_GE(finishes, 1);
}

TEST_F(ViewScript, FailingLineDuringPlaybackStopsItAndIsReported) {
    view.EvalStrings = QStringList{"Zoom", "MaxIter(x)", "Zoom"};
    QString error;
    QObject::connect(&view, &TDSMandel::OnError, [&](const QString& m) { error = m; });
    view.RunScript();
    WaitIdle();
    EXPECT_EQ(error, "Error : MaxIter(Max)");
    EXPECT_FALSE(view.Playing);
    EXPECT_EQ(view.ScriptIndex, 1) << "left on the failing line";
    // The view computes again at once.
    view.Start();
    WaitIdle();
    EXPECT_TRUE(view.Statistic->Finished);
}

// A line that fails ends the playback: its error is shown once, not again
// when the next picture (the user's click) finishes.
TEST_F(ViewScript, AFailedLineIsReportedOnce) {
    view.EvalStrings = QStringList{"MaxIter(x)", "Zoom"};
    EXPECT_THROW(view.RunScript(), EDSException);
    EXPECT_FALSE(view.Playing);
    EXPECT_EQ(view.ScriptIndex, 0);
    EXPECT_EQ(view.ScriptErrorLine, 1);
    int errors = 0;
    QObject::connect(&view, &TDSMandel::OnError, [&] { ++errors; });
    view.BoxMouseUp(Qt::LeftButton, {}, 32, 24);
    WaitIdle();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(view.ScriptIndex, 0) << "the script did not go on";
}

// Lines that compute nothing run in slices between which events run: a
// stop ends the playback at any line, and destroying the view while a slice
// waits is safe.
TEST_F(ViewScript, PlaybackCanBeStoppedBetweenAnyLines) {
    QStringList lines(200000, QStringLiteral("MandelCenter(-0.5 0)"));
    lines << QStringLiteral("MaxIter(300)");
    view.EvalStrings = lines;
    view.RunScript();
    ASSERT_TRUE(view.Playing);
    ASSERT_LT(view.ScriptIndex, lines.size() - 1) << "runs in slices";
    Spin(1);
    view.Cancel();
    const int stoppedAt = view.ScriptIndex;
    Spin(50);
    EXPECT_EQ(view.ScriptIndex, stoppedAt);
    EXPECT_FALSE(view.Playing);
    EXPECT_NE(view.MaxIter(), 300);

    // Left alone, it plays to the end.
    view.RunScript();
    WaitIdle();
    EXPECT_EQ(view.ScriptIndex, lines.size());
    EXPECT_EQ(view.MaxIter(), 300);

    auto other = std::make_unique<TDSMandel>();
    other->EvalStrings = lines;
    other->RunScript();
    other.reset();
    Spin(20);
}

TEST_F(ViewScript, PlayingDoesNotCaptureItsOwnLines) {
    view.EvalStrings = QStringList{"MaxIter(300)", "Zoom"};
    view.Recording = true;
    view.RunScript();
    WaitIdle();
    EXPECT_EQ(view.EvalStrings.size(), 2);
    EXPECT_FALSE(view.Playing);
}

TEST_F(ViewScript, PlayScriptOnAnEmptyListDoesNothing) {
    view.PlayScript();
    EXPECT_FALSE(view.Playing);
    view.RunScript();
    EXPECT_FALSE(view.Playing);
}

} // namespace

namespace {

TEST_F(ViewScript, CaptureOpensWithEightLinesOnce) {
    view.EvalStrings = QStringList{"kept"};
    view.SetZoomFactor(zf_4);
    view.SetRecording(true);
    view.SetRecording(true);
    ASSERT_EQ(view.EvalStrings.size(), 9);
    EXPECT_EQ(view.EvalStrings[0], "kept");
    EXPECT_EQ(view.EvalStrings[1], "Screen(64 48)");
    EXPECT_TRUE(view.EvalStrings[2].startsWith("MandelWidth("));
    EXPECT_TRUE(view.EvalStrings[3].startsWith("MandelCenter("));
    EXPECT_EQ(view.EvalStrings[4], "MaxIter(255)");
    EXPECT_EQ(view.EvalStrings[5], "ZoomIn");
    EXPECT_EQ(view.EvalStrings[6], "ZoomFactor(1)");
    EXPECT_EQ(view.EvalStrings[7], "Zoom");
    EXPECT_EQ(view.EvalStrings[8], "ZoomFactor(4)");
    view.SetRecording(false);
    view.SetRecording(true);
    EXPECT_EQ(view.EvalStrings.size(), 17) << "off and on again appends them again";
}

TEST_F(ViewScript, ViewChangesAreCaptured) {
    view.SetRecording(true);
    view.EvalStrings.clear();
    view.SetBounds(0, 0, 80, 40);
    view.SetMaxIter(500);
    view.SetZoomFactor(zf_8);
    view.SetZoomDirection(zdOut);
    view.XMin = -2;
    view.XMax = 2;
    view.YMin = -1;
    view.YMax = 1;
    view.ImageComplete = true;
    view.CenterOn(60, 30);
    view.Stop();
    view.SetZoomDirection(zdIn);
    view.ZoomAtPoint(40, 20);
    view.Stop();
    EXPECT_EQ(view.EvalStrings, (QStringList{"Screen(80 40)", view.EvalStrings[1], "MaxIter(500)",
                                             "ZoomFactor(8)", "ZoomOut", "MandelCenter(1 0.5)",
                                             "ZoomIn", "MandelCenter(1 0.5)", "Zoom"}))
        << view.EvalStrings.join(" | ").toStdString();
}

TEST_F(ViewScript, CapturedZoomsPlayBackToTheSameView) {
    view.SetRecording(true);
    view.BoxMouseUp(Qt::LeftButton, {}, 40, 20);
    WaitIdle();
    view.BoxMouseUp(Qt::RightButton, {}, 20, 30);
    WaitIdle();
    view.BoxMouseUp(Qt::LeftButton, {}, 30, 25);
    WaitIdle();
    view.SetRecording(false);
    const QStringList script = view.EvalStrings;
    const Extended x0 = view.XMin, x1 = view.XMax, y0 = view.YMin;

    TDSMandel other;
    other.MaxIterAuto = false;
    other.SetBounds(0, 0, 64, 48);
    other.EvalStrings = script;
    other.RunScript();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (other.Mode() == mbIdle && !other.Playing) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    // Reals pass through 15 digits and a double: the same view to that.
    EXPECT_NEAR(double(other.XMin), double(x0), 1e-12);
    EXPECT_NEAR(double(other.XMax), double(x1), 1e-12);
    EXPECT_NEAR(double(other.YMin), double(y0), 1e-12);
}

} // namespace
