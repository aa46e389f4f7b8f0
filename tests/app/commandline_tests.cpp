// "mandelbrot FILE.mbf": the command line, and the window opening the
// recording once it has restored its settings; on the offscreen platform
// with temporary settings and files.
#include "dsmandel.h"
#include "mandel_version.h"
#include "mb_commandline.h"
#include "mb_fmain.h"
#include "vk_contexte.h"
#include "vk_error.h"
#include "vk_framework.h"
#include "vk_language.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include <sys/stat.h>

namespace {

constexpr int kWait = 60000;

// --- the arguments ---

struct ParseCase {
    const char* name;
    QStringList arguments;
    TMandelCommandLine::TAction action;
    QString recording;     // relative to the current folder; empty: none
    const char* complaint; // part of the usage line; nullptr: none
    friend std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.name; }
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, ActionFileAndComplaint) {
    const ParseCase& c = GetParam();
    const TMandelCommandLine result = ParseMandelCommandLine(c.arguments);
    EXPECT_EQ(result.Action, c.action);
    EXPECT_EQ(result.RecordingFile,
              c.recording.isEmpty() ? QString() : QDir::current().absoluteFilePath(c.recording));
    if (c.complaint) {
        EXPECT_TRUE(result.Message.contains(QLatin1String(c.complaint)))
            << result.Message.toStdString();
        EXPECT_TRUE(result.Message.endsWith(MandelUsage())) << result.Message.toStdString();
        EXPECT_FALSE(result.Message.contains(QLatin1Char('\n')));
    } else {
        EXPECT_TRUE(result.Message.isEmpty()) << result.Message.toStdString();
    }
}

using A = TMandelCommandLine;
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        ParseCase{"nothing", {}, A::caRun, {}, nullptr},
        // Kept absolute: the settings remember the name for the next start,
        // which may be in another folder.
        ParseCase{"relative_recording", {"sub/zoom.mbf"}, A::caRun, "sub/zoom.mbf", nullptr},
        ParseCase{"absolute_recording", {"/data/a.mbf"}, A::caRun, "/data/a.mbf", nullptr},
        ParseCase{"extension_in_capitals", {"ZOOM.MBF"}, A::caRun, "ZOOM.MBF", nullptr},
        ParseCase{"dash_name_after_double_dash", {"--", "-x.mbf"}, A::caRun, "-x.mbf", nullptr},
        ParseCase{"help", {"--help"}, A::caHelp, {}, nullptr},
        ParseCase{"short_help", {"-h"}, A::caHelp, {}, nullptr},
        ParseCase{"unknown_option", {"--zoom"}, A::caUsageError, {}, "\"--zoom\""},
        ParseCase{"unknown_option_after_a_file", {"a.mbf", "-x"}, A::caUsageError, {}, "\"-x\""},
        ParseCase{"two_recordings", {"a.mbf", "b.mbf"}, A::caUsageError, {}, "\"b.mbf\""},
        ParseCase{"not_a_recording", {"picture.png"}, A::caUsageError, {}, "\"picture.png\""},
        ParseCase{"no_extension", {"zoom"}, A::caUsageError, {}, "\"zoom\""},
        ParseCase{
            "help_does_not_hide_an_error", {"-h", "--zoom"}, A::caUsageError, {}, "\"--zoom\""},
        ParseCase{"version", {"--version"}, A::caVersion, {}, nullptr},
        ParseCase{"help_before_version", {"--version", "-h"}, A::caHelp, {}, nullptr},
        ParseCase{
            "flag_with_a_value", {"--version=2"}, A::caUsageError, {}, "--version takes no value"},
        ParseCase{"unknown_among_short_options", {"-hx"}, A::caUsageError, {}, "\"-hx\""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the program: what reaches the user, and the exit status ---

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// display: whether the program is given one (offscreen); without, neither
// X11 nor Wayland nor a platform is named. environment: "NAME=value" set
// after that.
ProgramRun RunProgram(const QStringList& arguments, bool display,
                      const QStringList& environment = {}) {
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        env.remove(QString::fromLatin1(name));
    }
    if (display) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Should the program start its window after all, it must not touch the
    // user's settings; and it is stopped below.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // Without it Qt warns on standard error, next to the line looked for.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    for (const QString& setting : environment) {
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MANDELBROT_PROGRAM), arguments);
    ProgramRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(CommandLineProgram, AnyOtherArgumentGetsOneUsageLineAndStatus2) {
    struct Case {
        QStringList arguments;
        bool display;
    };
    // Judged before the toolkit starts, so no display is needed; except
    // where a single dash may begin one of Qt's own options, which the
    // toolkit takes first (and which keep working).
    const Case cases[] = {
        {{"--zoom"}, false},
        {{"a.mbf", "b.mbf"}, false},
        {{"picture.png"}, false},
        {{"-x"}, true},
        {{"-platform", "offscreen", "--zoom"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = RunProgram(c.arguments, c.display);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.endsWith(MandelUsage() + QLatin1Char('\n'))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    }
}

TEST(CommandLineProgram, HelpPrintsTheUsageOnStandardOutputWithoutADisplay) {
    const ProgramRun run = RunProgram({QStringLiteral("--help")}, false);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, MandelUsage() + QLatin1Char('\n'));
}

TEST(CommandLineProgram, VersionNamesTheProgramQtAndFfmpegWithoutADisplay) {
    const ProgramRun run = RunProgram({QStringLiteral("--version")}, false);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("mandelbrot " MANDEL_VERSION));
    EXPECT_EQ(lines[1], QStringLiteral("Qt ") + QLatin1String(qVersion()));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("FFmpeg "))) << lines[2].toStdString();
}

struct NoDisplayCase {
    const char* name;
    QStringList environment;
    QStringList arguments;
    const char* says;
    friend std::ostream& operator<<(std::ostream& os, const NoDisplayCase& c) {
        return os << c.name;
    }
};

class CommandLineWithoutADisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// Instead of Qt's abort after a screenful of advice about plugins: one line
// and status 1.
TEST_P(CommandLineWithoutADisplay, OneLineAndStatus1) {
    const NoDisplayCase& c = GetParam();
    const ProgramRun run = RunProgram(c.arguments, false, c.environment);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("mandelbrot: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineWithoutADisplay,
    ::testing::Values(
        NoDisplayCase{"nothing_set", {}, {}, "no display"},
        NoDisplayCase{"with_a_recording", {}, {"zoom.mbf"}, "no display"},
        // A display named but not there, and platforms that do not exist.
        NoDisplayCase{"display_unreachable", {"DISPLAY=:59"}, {}, "display :59"},
        NoDisplayCase{
            "platform_unknown", {"QT_QPA_PLATFORM=no-such-platform"}, {}, "no-such-platform"},
        NoDisplayCase{
            "platform_option_unknown", {}, {"-platform", "no-such-platform"}, "no-such-platform"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the window ---

class OpenFromCommandLine : public ::testing::Test {
protected:
    QTemporaryDir config;
    QTemporaryDir languages;
    QTemporaryDir files;
    std::unique_ptr<TvkFramework> framework;
    std::unique_ptr<TFrmMandelBrot> form;
    QStringList errors;
    TvkErrorHandler previousHandler;

    void SetUp() override {
        ASSERT_TRUE(config.isValid() && languages.isValid() && files.isValid());
        framework = std::make_unique<TvkFramework>(config.path(), QStringLiteral("English"));
        GlobalContexte->AppName = QStringLiteral("Mandelbrot");
        GlobalLanguage->SetFolders(languages.filePath(QStringLiteral("Languages")), {});
        previousHandler = vkSetErrorHandler([this](const QString& m) { errors.append(m); });
        // What the last session left: its recording's name and a limit that
        // the recording's own must win over.
        GlobalContexte->WriteInitialString(QStringLiteral("MandelbrotFile"), File("last.mbf"));
        GlobalContexte->WriteInitialBool(QStringLiteral("MaxIterAuto"), false);
        GlobalContexte->WriteInitialInteger(QStringLiteral("MaxIter"), 500);
    }
    void TearDown() override {
        form.reset();
        vkSetErrorHandler(previousHandler);
        framework.reset();
    }

    QString File(const char* name) const { return files.filePath(QString::fromUtf8(name)); }

    // The window as main() starts it with a recording on the command line.
    void Start(const QString& recording) {
        form.reset(CreateForm<TFrmMandelBrot>());
        form->OpenRecordingAfterActivation(recording);
        form->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Activated; }, kWait));
    }
    void WaitPicture() {
        TDSMandel& view = form->DSMandel;
        for (int settled = 0; settled < 2;) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !view.Playing && view.Mode() == mbIdle && view.Statistic->Finished; },
                kWait));
            QTest::qWait(50);
            settled = (!view.Playing && view.Mode() == mbIdle && view.Statistic->Finished)
                          ? settled + 1
                          : 0;
        }
    }
};

TEST_F(OpenFromCommandLine, TheRecordingRunsAfterTheSettingsAreRestored) {
    const QString path = File("zoom.mbf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MandelWidth(2)\r\nMandelCenter(-0.75 0.1)\r\nMaxIter(300)\r\n"
                "ZoomFactor(4)\r\nZoomIn\r\nZoom\r\n");
    }
    Start(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->RecordingFileName == path; }, kWait));
    WaitPicture();
    TDSMandel& view = form->DSMandel;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("zoom.mbf — Mandelbrot"));
    EXPECT_EQ(view.EvalStrings.size(), 6);
    EXPECT_EQ(view.MaxIter(), 300);
    // The "Zoom" line ran: a quarter of the recording's width, around its
    // centre.
    EXPECT_NEAR(static_cast<double>(view.View().XMax() - view.View().XMin()), 0.5, 1e-12);
    EXPECT_NEAR(static_cast<double>(view.View().CenterX().ToExtended()), -0.75, 1e-12);
    EXPECT_NEAR(static_cast<double>(view.View().CenterY().ToExtended()), 0.1, 1e-12);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OpenFromCommandLine, AFileThatCannotBeReadIsReportedAndChangesNothing) {
    // Named on the command line, and opened later the same way (at once,
    // since the window is active by then).
    const QString missing = File("missing.mbf");
    Start(missing);
    WaitPicture();
    const QString folder = File("folder.mbf");
    ASSERT_TRUE(QDir().mkpath(folder));
    form->OpenRecordingAfterActivation(folder);

    ASSERT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Cannot read the recording file")) &&
                errors[0].contains(missing))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(folder)) << errors[1].toStdString();
    // The program goes on with what the settings gave.
    EXPECT_EQ(form->RecordingFileName, File("last.mbf"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mandelbrot"));
    EXPECT_EQ(form->DSMandel.MaxIter(), 500);
    EXPECT_TRUE(form->DSMandel.EvalStrings.isEmpty());
    EXPECT_TRUE(form->DSMandel.Statistic->Finished);
}

// Closing the window (Quit) ends a long playback at the line it has reached,
// instead of leaving it to play on with no window.
TEST_F(OpenFromCommandLine, QuitEndsAPlaybackBetweenItsLines) {
    const QString path = File("long.mbf");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 300000; ++i) {
            f.write("MandelCenter(-0.5 0)\r\n");
        }
        f.write("MaxIter(321)\r\n");
    }
    Start(path);
    TDSMandel& view = form->DSMandel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.ScriptIndex > 0; }, kWait));
    ASSERT_TRUE(view.Playing) << "the playback ended before the window closed";
    form->close();
    EXPECT_FALSE(view.Playing);
    const int at = view.ScriptIndex;
    QTest::qWait(100);
    EXPECT_EQ(view.ScriptIndex, at);
    EXPECT_NE(view.MaxIter(), 321);
}

// A named pipe on the command line would block the window at start-up,
// waiting for a writer that never comes: it is refused with a message.
TEST_F(OpenFromCommandLine, ANamedPipeIsRefusedWithoutBlocking) {
    const QString fifo = File("pipe.mbf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Start(fifo);
    WaitPicture();
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("not a regular file")) &&
                errors[0].contains(fifo))
        << errors[0].toStdString();
    EXPECT_EQ(form->RecordingFileName, File("last.mbf"));
}

} // namespace
