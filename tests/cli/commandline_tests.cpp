// mandelbrot-render as a command in a shell: what each command line does
// (status and message), the picture on standard output, the lists, the
// progress line, --version and the figures of a picture where no point
// escapes. Every case runs the built program.
#include "dstypes.h"
#include "mandel_version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Outcome {
    // The exit code after a normal exit; -2 when the run did not finish within the wait or did not
    // exit normally. It stays -1 when RenderOnTerminal cannot open a pseudo-terminal, so such a
    // run never matches an expected status.
    int Status = -1;
    QByteArray Out, Err;
    // Wall time from just before the start to the end of the wait, set only by Render;
    // RenderOnTerminal leaves it 0.
    qint64 Milliseconds = 0;
};

// "@" in an argument stands for the folder.
QStringList InFolder(const QStringList& args, const QString& folder) {
    // Every '@' is replaced, wherever it stands in the argument: with folder /tmp/x, "-o@/a.png"
    // becomes "-o/tmp/x/a.png". Each argument is copied first because QString::replace changes the
    // string it is called on.
    QStringList result;
    for (const QString& arg : args) {
        result << QString(arg).replace(QLatin1Char('@'), folder);
    }
    return result;
}

// The default environment is the test's own, so the program sees the same variables as the test
// unless a case passes another.
Outcome Render(const QStringList& args,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    // The program's path comes from the MANDELBROT_RENDER macro.
    p.start(QStringLiteral(MANDELBROT_RENDER), args);
    // Waits up to 120000 ms, two minutes; if the program is still running then, finished is false
    // and the QProcess destructor kills it when p goes out of scope.
    const bool finished = p.waitForFinished(120000);
    Outcome run;
    run.Milliseconds = clock.elapsed();
    // exitCode is only meaningful after a normal exit, so a crash or timeout becomes -2 and cannot
    // match any expected status.
    run.Status = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    // Both streams are read only after the wait, from what QProcess buffered while the program
    // ran.
    run.Out = p.readAllStandardOutput();
    run.Err = p.readAllStandardError();
    return run;
}

#ifdef HIDE_FFMPEG_LIBRARY
// As on a machine without FFmpeg's libraries (tests/video/hideffmpeg.cpp).
QProcessEnvironment WithoutFfmpeg() {
    // Builds the test's environment with the hiding library preloaded into the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", HIDE_FFMPEG_LIBRARY);
    const QString asan = environment.value("ASAN_OPTIONS");
    // Existing AddressSanitizer options are kept and joined with ':'; "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0". Without that flag, an instrumented program
    // refuses to start when a preloaded library comes before the sanitizer runtime.
    environment.insert("ASAN_OPTIONS",
                       (asan.isEmpty() ? "" : asan + ':') + "verify_asan_link_order=0");
    return environment;
}
#endif

QStringList Lines(const QByteArray& text) {
    // Empty parts are dropped, so a trailing newline adds no empty entry: "a\nb\n" gives two
    // lines.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// --- every rule of the command line: arguments, status, what is said ---

struct LineCase {
    // Used by the test-name generator and by operator<<, so it must be a valid, unique test-name
    // suffix.
    const char* Name;
    QStringList Args;
    // The expected exit status: 0 for success, 1 when the work itself fails, 2 when the command
    // line is refused.
    int Status;
    // Part of standard error, or of standard output when the status is 0;
    // nullptr: nothing looked for.
    const char* Says;
    // A file the run writes into the folder; nullptr: none.
    const char* Writes = nullptr;
    // Prints only the name, so gtest shows a readable label instead of raw bytes of the parameter.
    friend std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.Name; }
};

class RenderCommandLine : public ::testing::TestWithParam<LineCase> {};

// Checks, for one command line, the status, the message, the files left in the folder and, for
// refusals, the shape of the error.
TEST_P(RenderCommandLine, StatusAndMessage) {
    const LineCase& c = GetParam();
    // A new folder per case, so the file list below holds only what this run wrote.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome run = Render(InFolder(c.Args, dir.path()));
    // An assertion, so a wrong status stops the case before any message is checked; standard error
    // is printed to show why.
    ASSERT_EQ(run.Status, c.Status) << run.Err.toStdString();
    if (c.Says) {
        // A successful run says what it has to say on standard output, a failed one on standard
        // error.
        const QByteArray& where = c.Status == 0 ? run.Out : run.Err;
        EXPECT_TRUE(where.contains(c.Says)) << where.toStdString();
    }
    // Only the folder's top level is listed. In "missing_folder" the program does not create
    // no/such, so the list stays empty.
    const QStringList written = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // The list must be exactly the one expected name, or empty; a stray extra file also fails the
    // case.
    EXPECT_EQ(written, c.Writes ? QStringList{c.Writes} : QStringList());
    if (c.Status == 2) {
        // One line, before anything is computed.
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        EXPECT_TRUE(run.Err.startsWith("mandelbrot-render: ")) << run.Err.toStdString();
        // Exactly one newline: the refusal is a single line.
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        // With kDeepView, a refusal that came only after rendering would exceed this 20 s bound.
        EXPECT_LT(run.Milliseconds, 20000);
    }
}

// A 4096 x 4096 view at an iteration limit of 100000000 on a single thread; used where a refusal
// is expected, so that the 20 s bound on status-2 runs shows the refusal came before any
// computing.
const QStringList kDeepView = {"--size", "4096x4096", "--center",  "-0.75,0.1", "--width",
                               "0.0001", "--maxiter", "100000000", "--threads", "1"};

// The generator names each case by its Name. Before a run, '@' in the arguments becomes the case's
// temporary folder, so "@/zoom.mbf" names a file there. Worked figures in the expectations: a 4x3
// view has 4 * 3 = 12 points; 9000 with supersample 4 gives 36000 a side; 4000 x 100 with
// supersample 3 gives 12000 x 300.
INSTANTIATE_TEST_SUITE_P(
    Rules, RenderCommandLine,
    ::testing::Values(
        // Nothing computed for nothing.
        LineCase{"nothing_to_make", {}, 2, "nothing to make"},
        LineCase{"a_view_alone", {"--size", "64x48", "--maxiter", "1000"}, 2, "nothing to make"},
        LineCase{"a_recording_alone", {"@/zoom.mbf"}, 2, "nothing to make"},
        LineCase{"stats_suffice", {"--size", "4x3", "--stats"}, 0, "\"PointCount\": 12,"},
        LineCase{"print_view_suffices", {"--size", "4x3", "--print-view"}, 0, "Screen(4 3)"},
        // The picture's format is known before anything is computed.
        LineCase{"unsupported_extension", {"-o", "@/x.tiff"}, 2, "x.tiff"},
        LineCase{"no_extension", {"-o", "@/picture"}, 2, "--format"},
        LineCase{"format_for_a_name_without_extension",
                 {"--size", "4x3", "-o", "@/picture", "--format", "bmp"},
                 0,
                 nullptr,
                 "picture"},
        LineCase{"format_against_the_extension",
                 {"-o", "@/x.png", "--format", "jpg"},
                 2,
                 "--format jpg"},
        LineCase{"format_agreeing_with_the_extension",
                 {"--size", "4x3", "-o", "@/x.jpeg", "--format", "JPG"},
                 0,
                 nullptr,
                 "x.jpeg"},
        LineCase{"unknown_format", {"-o", "-", "--format", "gif"}, 2, "\"gif\""},
        LineCase{"format_without_a_picture",
                 {"--stats", "--format", "png"},
                 2,
                 "--format applies to a picture"},
        // The iteration map: a file of its own, for one picture.
        LineCase{"iterations_suffice",
                 {"--size", "4x3", "--iterations", "@/map.npy"},
                 0,
                 nullptr,
                 "map.npy"},
        LineCase{"iterations_without_a_name", {"--iterations", ""}, 2, "--iterations needs a file"},
        LineCase{"iterations_on_stdout", {"--iterations", "-"}, 2, "not standard output"},
        LineCase{"iterations_with_a_movie",
                 {"--iterations", "@/map.npy", "--zoom-out-movie", "@/m.avi"},
                 2,
                 "--iterations needs a single picture"},
        LineCase{"iterations_with_a_list",
                 {"--list-palettes", "--iterations", "@/map.npy"},
                 2,
                 "compute nothing"},
        LineCase{"iterations_into_a_missing_folder",
                 {"--size", "4x3", "--iterations", "@/no/such/map.npy"},
                 1,
                 "no/such/map.npy\": No such file or directory"},
        // The iteration limit's range.
        LineCase{"maxiter_zero",
                 {"--stats", "--maxiter", "0"},
                 2,
                 "--maxiter: must be from 1 to 2147483647"},
        LineCase{"maxiter_negative", {"--stats", "--maxiter", "-5"}, 2, "--maxiter: must be"},
        LineCase{
            "maxiter_past_int", {"--stats", "--maxiter", "2147483648"}, 2, "--maxiter: must be"},
        LineCase{
            "maxiter_one", {"--size", "4x3", "--stats", "--maxiter", "1"}, 0, "\"MaxIter\": 1,"},
        // Movie options without a movie.
        LineCase{"codec_without_a_movie", {"-o", "@/x.png", "--codec", "MJPG"}, 2, "--codec"},
        LineCase{"quality_without_a_movie", {"--stats", "--quality", "5000"}, 2, "--quality"},
        LineCase{"refused_before_a_long_picture",
                 kDeepView + QStringList{"--quality", "1", "-o", "@/x.png"}, 2, "--quality"},
        // Standard output holds the picture alone.
        LineCase{"picture_on_stdout", {"--size", "4x3", "-o", "-"}, 0, "\x89PNG\r\n"},
        LineCase{"picture_and_stats_on_stdout", {"-o", "-", "--stats"}, 2, "-o -"},
        LineCase{"picture_and_view_on_stdout", {"-o", "-", "--print-view"}, 2, "-o -"},
        // Flags, values and unknown words.
        LineCase{"flag_with_a_value", {"--stats=1"}, 2, "--stats takes no value"},
        LineCase{
            "progress_with_a_value", {"--stats", "--progress=yes"}, 2, "--progress takes no value"},
        LineCase{
            "progress_and_quiet", {"--stats", "--progress", "-q"}, 2, "--progress and --quiet"},
        LineCase{"quiet_in_short", {"--size", "4x3", "--stats", "-q"}, 0, "PointCount"},
        LineCase{"value_missing", {"--stats", "--maxiter"}, 2, "--maxiter needs a value"},
        LineCase{"unknown_option", {"--stats", "--bogus"}, 2, "unknown option \"--bogus\""},
        LineCase{"unknown_short_option", {"--stats", "-x"}, 2, "unknown option \"-x\""},
        LineCase{"two_recordings",
                 {"a.mbf", "b.mbf", "--stats"},
                 2,
                 "one recording at a time, not also \"b.mbf\""},
        // GNU conventions.
        LineCase{"short_option_with_its_value_attached",
                 {"--size", "4x3", "-o@/a.png"},
                 0,
                 nullptr,
                 "a.png"},
        LineCase{
            "long_option_with_equals", {"--size=4x3", "--output=@/b.png"}, 0, nullptr, "b.png"},
        LineCase{"negative_numbers_as_values",
                 {"--size", "4x3", "--center", "-0.5,-0.25", "--print-view"},
                 0,
                 "MandelCenter(-0.5 -0.25)"},
        LineCase{"double_dash_ends_the_options", {"--print-view", "--", "-x.mbf"}, 1, "-x.mbf"},
        LineCase{"options_after_the_recording", {"@/none.mbf", "--print-view"}, 1, "none.mbf"},
        // Questions answered without computing.
        LineCase{"list_with_a_picture", {"--list-palettes", "-o", "@/x.png"}, 2, "compute nothing"},
        LineCase{"list_with_a_recording", {"--list-codecs", "a.mbf"}, 2, "compute nothing"},
        LineCase{"list_palettes", {"--list-palettes"}, 0, "psChromatic16_2\n"},
        LineCase{"list_codecs",
                 {"--list-codecs", "--size", "96x64", "--frame-time", "40"},
                 0,
                 "MJPG mjpeg\n"},
        LineCase{"help", {"--help"}, 0, "--list-codecs"},
        LineCase{"help_before_anything_else", {"--help", "--codec", "MJPG"}, 0, "Usage:"},
        LineCase{"version", {"--version"}, 0, "mandelbrot-render " MANDEL_VERSION "\n"},
        // No least escape count where nothing escaped.
        LineCase{"stats_without_escapes",
                 {"--size", "16x12", "--center", "-0.1,0", "--width", "0.01", "--stats"},
                 0,
                 "\"MinIteration\": null,"},
        // A failure of the work itself.
        LineCase{"missing_folder", {"--size", "4x3", "-o", "@/no/such/x.png"}, 1, "x.png"},
        // Smooth colours.
        LineCase{"smooth_picture",
                 {"--size", "8x6", "--smooth", "--palette-offset", "-2.5", "--palette-density",
                  "0.25", "-o", "@/s.png"},
                 0,
                 nullptr,
                 "s.png"},
        LineCase{"palette_offset_without_smooth",
                 {"--stats", "--palette-offset", "3"},
                 2,
                 "add --smooth"},
        LineCase{"palette_density_zero",
                 {"--stats", "--smooth", "--palette-density", "0"},
                 2,
                 "--palette-density: expected a number above 0"},
        LineCase{"palette_offset_not_a_number",
                 {"--stats", "--smooth", "--palette-offset", "inf"},
                 2,
                 "--palette-offset"},
        // Stills beyond one view and supersampled ones: tiles, PNG only.
        LineCase{"size_above_the_largest",
                 {"--size", "32769x100", "-o", "@/x.png"},
                 2,
                 "each side must be from 2 to 32768"},
        LineCase{"size_zero", {"--size", "0x100", "-o", "@/x.png"}, 2, "from 2 to 32768"},
        LineCase{"tall_still", {"--size", "3x9000", "-o", "@/t.png"}, 0, nullptr, "t.png"},
        LineCase{"large_still_as_bmp",
                 {"--size", "9000x4", "-o", "@/x.bmp"},
                 2,
                 "a still above 8192 a side is written as a PNG file strip by strip"},
        LineCase{"large_still_on_stdout", {"--size", "9000x4", "-o", "-"}, 2, "-o FILE.png"},
        LineCase{"large_still_with_stats",
                 {"--size", "9000x4", "-o", "@/x.png", "--stats"},
                 2,
                 "from the options' view alone"},
        LineCase{"supersampled_still",
                 {"--size", "8x6", "--supersample", "3", "-o", "@/ss.png"},
                 0,
                 nullptr,
                 "ss.png"},
        LineCase{"supersample_five",
                 {"--size", "8x6", "--supersample", "5", "-o", "@/x.png"},
                 2,
                 "--supersample: must be from 1 to 4"},
        LineCase{"supersampled_beyond_the_largest",
                 {"--size", "9000x9000", "--supersample", "4", "-o", "@/x.png"},
                 2,
                 "36000 x 36000"},
        LineCase{"supersampled_movie_beyond_a_view",
                 {"--size", "4000x100", "--supersample", "3", "--zoom-out-movie", "@/m.avi"},
                 2,
                 "12000 x 300"},
        LineCase{"movie_above_a_view",
                 {"--size", "9000x100", "--zoom-out-movie", "@/m.avi"},
                 2,
                 "at most 8192 a side"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- -o -: the picture, and nothing else, on standard output ---

class PictureOnStandardOutput : public ::testing::TestWithParam<const char*> {};

// The bytes are those the same picture gets in a file of that format (named
// by its extension or by --format), and they decode to the picture's size.
TEST_P(PictureOnStandardOutput, SameBytesAsTheFile) {
    // The parameter is the format name, which is also the file extension used below.
    const QString format = QString::fromLatin1(GetParam());
    QTemporaryDir dir;
    const QStringList view = {"--size",   "64x48",     "--palette", "psChromatic16",
                              "--center", "-0.75,0.1", "--width",   "0.5"};
    // PNG is the format for -o - when none is named, so the PNG case passes no --format, while bmp
    // and jpg name theirs.
    const QStringList asked = format == "png" ? QStringList{} : QStringList{"--format", format};
    const Outcome piped = Render(view + QStringList{"-o", "-"} + asked);
    ASSERT_EQ(piped.Status, 0) << piped.Err.toStdString();
    const QString file = dir.filePath("picture." + format);
    // This run names no format; the extension alone must pick it.
    ASSERT_EQ(Render(view + QStringList{"-o", file}).Status, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A whole-byte comparison, so the encoder must give identical bytes on each run, JPEG
    // included.
    EXPECT_EQ(piped.Out, f.readAll());
    // A name without extension takes the format --format names.
    const QString bare = dir.filePath("picture");
    // The same picture written a third time, under a name without an extension.
    ASSERT_EQ(Render(view + QStringList{"-o", bare, "--format", format}).Status, 0);
    QFile b(bare);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(piped.Out, b.readAll());
    // Decoding with the format named, so Qt does not guess it from the bytes; the result must be a
    // 64 x 48 image.
    const QImage image = QImage::fromData(piped.Out, format.toLatin1().constData());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 48));
}

// One case each for PNG, BMP and JPEG.
INSTANTIATE_TEST_SUITE_P(Formats, PictureOnStandardOutput, ::testing::Values("png", "bmp", "jpg"));

// --- the lists ---

TEST(RenderLists, EveryPaletteListedIsAccepted) {
    const Outcome run = Render({"--list-palettes"});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList names = Lines(run.Out);
    // One line for each key of TdsPalette as Qt's meta-object system records it, so a palette left
    // out of the list, or listed twice, changes the count.
    EXPECT_EQ(names.size(), QMetaEnum::fromType<TdsPalette>().keyCount());
    // The list begins with psDefault.
    EXPECT_EQ(names.value(0), "psDefault");
    for (const QString& name : names) {
        // Each listed name must be accepted by --palette; a 2x2 statistics run is the smallest
        // that uses it.
        const Outcome use = Render({"--size", "2x2", "--stats", "--palette", name});
        EXPECT_EQ(use.Status, 0) << name.toStdString() << ": " << use.Err.toStdString();
    }
}

// Each encoder listed for a size and frame time makes that movie.
TEST(RenderLists, EveryCodecListedMakesTheMovie) {
    // The same size and frame time serve both for the list and for the movies, because the list
    // depends on them.
    const QStringList format = {"--size", "96x64", "--frame-time", "40"};
    const Outcome run = Render(QStringList{"--list-codecs"} + format);
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList codecs = Lines(run.Out);
    // MJPG is required to be listed, so the loop below cannot pass by having no lines at all.
    ASSERT_TRUE(codecs.contains("MJPG mjpeg")) << run.Out.toStdString();
    QTemporaryDir dir;
    for (const QString& line : codecs) {
        // "CODE encoder"; a code may end in spaces ("dpx ").
        ASSERT_EQ(line.indexOf(QLatin1Char(' '), 4), 4) << line.toStdString();
        // left(4) keeps any trailing space, so the code is passed exactly as listed.
        const QString code = line.left(4);
        // Two frames.
        const Outcome movie =
            Render(format + QStringList{"--width", "8", "--quiet", "--codec", code,
                                        "--zoom-out-movie", dir.filePath("m.avi")});
        EXPECT_EQ(movie.Status, 0) << line.toStdString() << ": " << movie.Err.toStdString();
    }
}

struct CodecCase {
    // Used by the name generator and operator<<, as in LineCase.
    const char* Name;
    // Options added after --list-codecs; empty means the program's defaults.
    QStringList Format;
    const char* Code;
    // Whether Code is expected among the listed codes.
    bool Listed;
    friend std::ostream& operator<<(std::ostream& os, const CodecCase& c) { return os << c.Name; }
};

class CodecListForAMovie : public ::testing::TestWithParam<CodecCase> {};

// The list depends on the size and frame rate given, as the encoders do.
TEST_P(CodecListForAMovie, ListsOnlyWhatWorks) {
    const CodecCase& c = GetParam();
    // Only the list is asked for; no movie is made here.
    const Outcome run = Render(QStringList{"--list-codecs"} + c.Format);
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    QStringList codes;
    for (const QString& line : Lines(run.Out)) {
        // The first four characters of each line are its code, as the previous test checks.
        codes << line.left(4);
    }
    // Exact comparison with the four-character code, so "mpg1" must match in full.
    EXPECT_EQ(codes.contains(c.Code), c.Listed) << run.Out.toStdString();
    // An empty list is still status 0, but standard error must then say why.
    if (codes.isEmpty()) {
        EXPECT_TRUE(run.Err.contains("no encoder can write movies of")) << run.Err.toStdString();
    }
}

// --frame-time is in milliseconds per frame: 40 ms gives 25 frames/s, 8 ms gives 125.
INSTANTIATE_TEST_SUITE_P(
    Formats, CodecListForAMovie,
    ::testing::Values(
        // H.263 has a handful of picture sizes, none above 2048 x 1152.
        CodecCase{"h263_cif", {"--size", "352x288", "--frame-time", "40"}, "H263", true},
        CodecCase{"h263_too_large", {"--size", "2400x1300", "--frame-time", "40"}, "H263", false},
        // MPEG-1 takes only its own frame rates: 25 frames/s, not 125.
        CodecCase{"mpeg1_25fps", {"--size", "96x64", "--frame-time", "40"}, "mpg1", true},
        CodecCase{"mpeg1_125fps", {"--size", "96x64", "--frame-time", "8"}, "mpg1", false},
        // The defaults are a movie's: 640 x 480 at 50 frames/s.
        CodecCase{"defaults", {}, "MJPG", true},
        CodecCase{"frames_too_small", {"--size", "8x8"}, "MJPG", false}),
    [](const auto& info) { return std::string(info.param.Name); });

#ifdef HIDE_FFMPEG_LIBRARY
TEST(RenderLists, WithoutFfmpegTheCodecListIsEmptyAndSaysWhy) {
    // Only the environment differs: the FFmpeg libraries are hidden from the program by
    // preloading.
    const Outcome run = Render({"--list-codecs"}, WithoutFfmpeg());
    // Missing libraries are not a failure: status 0 with nothing listed.
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("the FFmpeg libraries could not be loaded"))
        << run.Err.toStdString();
    // The reason names the library that could not be loaded.
    EXPECT_TRUE(run.Err.contains("libavutil")) << run.Err.toStdString();
}
#endif

// --- --version ---

TEST(RenderVersion, ProgramQtAndFfmpeg) {
    // Expects three lines: the program, Qt and FFmpeg.
    const Outcome run = Render({"--version"});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3) << run.Out.toStdString();
    EXPECT_EQ(lines[0], "mandelbrot-render " MANDEL_VERSION);
    // Compares with qVersion() of the test process, so the test and the program must load the same
    // Qt.
    EXPECT_EQ(lines[1], QStringLiteral("Qt ") + QLatin1String(qVersion()));
    EXPECT_TRUE(lines[2].startsWith("FFmpeg libavutil ")) << lines[2].toStdString();
    // The FFmpeg line must carry a three-part number for libavcodec, as in "libavcodec 60.3.100".
    EXPECT_TRUE(lines[2].contains(QRegularExpression("libavcodec \\d+\\.\\d+\\.\\d+")))
        << lines[2].toStdString();
}

#ifdef HIDE_FFMPEG_LIBRARY
TEST(RenderVersion, WithoutFfmpegSaysWhy) {
    // The same three lines are expected even without FFmpeg; only the third changes.
    const Outcome run = Render({"--version"}, WithoutFfmpeg());
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QStringList lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3) << run.Out.toStdString();
    EXPECT_TRUE(lines[2].startsWith("FFmpeg not loaded (")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains("libavutil")) << lines[2].toStdString();
}
#endif

// --- the progress line ---

// Runs the renderer with standard error on a new pseudo-terminal and
// returns what reached it.
Outcome RenderOnTerminal(const QStringList& args) {
    // Status stays -1 and Milliseconds 0 unless set below.
    Outcome run;
    // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must succeed before the slave side can be opened.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        run.Err = "no pseudo-terminal";
        return run;
    }
    // The slave is opened through the name ptsname gives for this master.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess p;
    // Runs in the child after fork and before exec, so only the program's standard error becomes
    // the terminal; its standard output stays a QProcess pipe.
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    p.start(QStringLiteral(MANDELBROT_RENDER), args);
    ::close(slave);
    const auto drain = [&] {
        char buffer[4096];
        // Reads until read returns 0 or -1; with the master non-blocking, -1 also means no data at
        // the moment.
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            run.Err.append(buffer, n);
        }
    };
    // At most 1200 waits of 100 ms, the same two minutes as Render. Draining between waits keeps
    // the terminal's buffer from filling, which would block the program on writing its progress.
    for (int i = 0; i < 1200 && !p.waitForFinished(100); ++i) {
        drain();
    }
    // A last read for what was written just before the program ended.
    drain();
    ::close(master);
    // The loop can also end at its limit with the program still running; state() distinguishes
    // that case, which gives -2.
    run.Status = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit
                     ? p.exitCode()
                     : -2;
    // Standard output went through QProcess's pipe, not the terminal.
    run.Out = p.readAllStandardOutput();
    return run;
}

struct ProgressCase {
    const char* Name;
    QStringList Args;
    // Chooses between RenderOnTerminal and Render.
    bool Terminal;     // standard error a terminal, else a pipe
    const char* Shows; // part of the progress line; nullptr: none shown
    friend std::ostream& operator<<(std::ostream& os, const ProgressCase& c) {
        return os << c.Name;
    }
};

class RenderProgress : public ::testing::TestWithParam<ProgressCase> {};

// The progress line appears when standard error is a terminal or --progress is given, and -q or
// --quiet suppresses it.
TEST_P(RenderProgress, OnlyOnATerminalOrWhenAsked) {
    const ProgressCase& c = GetParam();
    QTemporaryDir dir;
    // '@' in the arguments becomes this case's folder, as in the command-line rules.
    const QStringList args = InFolder(c.Args, dir.path());
    const Outcome run = c.Terminal ? RenderOnTerminal(args) : Render(args);
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    if (c.Shows) {
        EXPECT_TRUE(run.Err.contains(c.Shows)) << run.Err.toStdString();
    } else {
        // With Shows null there is nothing specific to look for, so any text containing " elapsed"
        // counts as a progress line.
        EXPECT_FALSE(run.Err.contains(" elapsed")) << run.Err.toStdString();
    }
}

// A 320 x 240 still at an iteration limit of 2000, written as a PNG into the case's folder.
const QStringList kStill = {"--size",    "320x240", "--maxiter", "2000", "--center",
                            "-0.75,0.1", "--width", "0.01",      "-o",   "@/still.png"};
// A 96 x 64 zoom-out movie starting from a width of 5; the expected progress reaches frame 49.
const QStringList kMovie = {"--size", "96x64", "--width", "5", "--zoom-out-movie", "@/movie.avi"};

// For the still and the movie alike: a pipe, a pipe with --progress, a terminal, and a terminal
// with the short or long quiet option.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderProgress,
    ::testing::Values(
        ProgressCase{"still_to_a_pipe", kStill, false, nullptr},
        ProgressCase{"still_to_a_pipe_asked", kStill + QStringList{"--progress"}, false,
                     "picture 100 %"},
        ProgressCase{"still_to_a_terminal", kStill, true, "picture 100 %"},
        ProgressCase{"still_to_a_terminal_quiet", kStill + QStringList{"-q"}, true, nullptr},
        ProgressCase{"movie_to_a_pipe", kMovie, false, nullptr},
        ProgressCase{"movie_to_a_pipe_asked", kMovie + QStringList{"--progress"}, false,
                     "frame 49 "},
        ProgressCase{"movie_to_a_terminal", kMovie, true, "frame 49 "},
        ProgressCase{"movie_to_a_terminal_quiet", kMovie + QStringList{"--quiet"}, true, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- the figures ---

// Where no point escapes there is no least escape count; the other figures
// are as always.
TEST(RenderStats, MinIterationOfAPictureWithoutEscapesIsNull) {
    // 16 x 12 = 192 points, all of which are expected inside.
    const Outcome inside =
        Render({"--size", "16x12", "--center", "-0.1,0", "--width", "0.01", "--stats"});
    ASSERT_EQ(inside.Status, 0) << inside.Err.toStdString();
    // Output that is not a JSON object gives an empty object, which the next assertion turns into
    // a failure showing the output.
    const QJsonObject s = QJsonDocument::fromJson(inside.Out).object();
    ASSERT_FALSE(s.isEmpty()) << inside.Out.toStdString();
    // Every point inside: 192 inside, none outside.
    EXPECT_EQ(s["InsideCount"].toInt(), 192);
    EXPECT_EQ(s["OutsideCount"].toInt(), 0);
    // A missing key would read as undefined rather than null; checking for the key first keeps
    // that case apart.
    ASSERT_TRUE(s.contains("MinIteration"));
    EXPECT_TRUE(s["MinIteration"].isNull()) << inside.Out.toStdString();
    // With no escapes, the largest escape count is reported as 0, while the least is null.
    EXPECT_EQ(s["MaxIteration"].toInt(), 0);

    // The default view, for comparison: it has escaping points, so the least escape count is a
    // number.
    const Outcome home = Render({"--size", "16x12", "--stats"});
    const QJsonObject h = QJsonDocument::fromJson(home.Out).object();
    // QJsonValue stores every JSON number as a double.
    EXPECT_TRUE(h["MinIteration"].isDouble()) << home.Out.toStdString();
    EXPECT_LE(h["MinIteration"].toInt(), h["MaxIteration"].toInt());
}

} // namespace
