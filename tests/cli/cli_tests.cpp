/*
 * Checks the command-line renderer from the outside, first by calling the option parser directly
 * and then by running the program and inspecting its exit code, standard output, standard error
 * and the files it writes. `Render` runs the program with the given arguments and returns its exit
 * code and the two output streams; the stats JSON and the `--print-view` lines are read back from
 * standard output. Movie tests use ffprobe or ffmpeg when installed and are skipped otherwise.
 * Signal tests start the renderer themselves, wait until /proc shows it catches the signal, then
 * check the exit status and what is left on disk. Iteration-map tests recompute pixels with the
 * kernels and compare them with the written .npy map and picture.
 */
#include "kernels.h"
#include "palette.h"
#include "renderoptions.h"
#include "renderprocess.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

namespace {

// `--print-view` is the only argument, so the parse has something to produce; every other field
// must then hold its default, and the optional view fields stay empty.
TEST(RenderOptions, Defaults) {
    const RenderOptions o = ParseRenderOptions({"--print-view"});
    EXPECT_EQ(o.Width, 640);
    EXPECT_EQ(o.Height, 480);
    EXPECT_FALSE(o.CenterX);
    EXPECT_FALSE(o.ViewWidth);
    EXPECT_EQ(o.MaxIter, 255);
    EXPECT_EQ(o.Compute, cmAuto);
    EXPECT_EQ(o.Palette, psDefault);
    EXPECT_FALSE(o.Stats);
}

// Mixes the `--name value` and `--name=value` spellings in one call; the format comes from the
// extension given with `-o`.
TEST(RenderOptions, ValuesInBothSpellings) {
    const RenderOptions o =
        ParseRenderOptions({"--size", "800x600", "--center=-0.743643887037151,0.13182590420533",
                            "--width", "1e-3", "--maxiter=1000", "--compute", "extended",
                            "--palette", "psChromatic64_Soft", "-o", "x.png", "--stats"});
    EXPECT_EQ(o.Width, 800);
    EXPECT_EQ(o.Height, 600);
    // Exact equality against long double literals: the parser must round the typed decimal once,
    // straight to extended precision, not pass it through a double.
    EXPECT_EQ(o.CenterX->ToExtended(), -0.743643887037151L);
    EXPECT_EQ(o.CenterY->ToExtended(), 0.13182590420533L)
        << "typed digits are read in extended precision";
    EXPECT_EQ(o.ViewWidth->ToExtended(), 1e-3L);
    EXPECT_EQ(o.MaxIter, 1000);
    EXPECT_EQ(o.Compute, cmExtended);
    EXPECT_EQ(o.Palette, psChromatic64_Soft);
    EXPECT_EQ(o.Output, "x.png");
    EXPECT_EQ(o.Format, "png");
    EXPECT_TRUE(o.Stats);
}

TEST(RenderOptions, UsageErrors) {
    // Covers sizes out of range at both ends, centres without exactly two parts, non-finite or
    // non-positive widths, a non-integer iteration limit, unknown enum names, a value missing at
    // the end, an empty output path, and flags given a value.
    const QStringList cases[] = {{"--bogus"},
                                 {"--size", "1x100"},
                                 {"--size", "8193x10"},
                                 {"--size", "640"},
                                 {"--size", "axb"},
                                 {"--width", "0"},
                                 {"--width", "-1"},
                                 {"--width", "inf"},
                                 {"--width", "nan"},
                                 {"--center", "1"},
                                 {"--center", "1,2,3"},
                                 {"--center", "0,5,1"},
                                 {"--center", "a,b"},
                                 {"--maxiter", "1.5"},
                                 {"--compute", "quad"},
                                 {"--palette", "red"},
                                 {"--maxiter"},
                                 {"-o", ""},
                                 {"--width", "1,5"},
                                 // Flags take no value.
                                 {"--stats=1"},
                                 {"--quiet=x"},
                                 {"--print-view=yes"},
                                 {"--auto-maxiter=1"},
                                 {"--nearest-minibrot=1"},
                                 {"--help=1"},
                                 {"--stats="}};
    // Each with something to make, so that it is refused for its own fault.
    for (const QStringList& args : cases) {
        // Every case must throw `UsageError`, not return options; the joined arguments name the
        // failing case in the message.
        EXPECT_THROW(ParseRenderOptions(args + QStringList{"--print-view"}), UsageError)
            << args.join(' ').toStdString();
    }
}

// `ParseExtended` returns an empty result instead of throwing: blanks, trailing text, hex,
// infinities, NaN, an exponent that overflows and a doubled sign are all refused.
TEST(RenderOptions, ExtendedParserAcceptsOnlyFiniteDecimalNumbers) {
    EXPECT_EQ(*ParseExtended("-0.5"), -0.5L);
    EXPECT_EQ(*ParseExtended("+2"), 2.0L);
    EXPECT_EQ(*ParseExtended("1e-300"), 1e-300L);
    for (const char* bad : {"", " ", "1.5x", "0x10", "inf", "-nan", "1e99999", "--1"}) {
        EXPECT_FALSE(ParseExtended(bad)) << bad;
    }
}

TEST(RenderCommand, HomeViewBmpAndStats) {
    // Each test gets its own temporary directory, removed with everything in it when `dir` goes
    // out of scope.
    QTemporaryDir dir;
    const QString bmp = dir.filePath("home.bmp");
    const RenderResult r = Render({"--size", "640x480", "--stats", "-o", bmp});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A BMP with a 54-byte header and 4 bytes per pixel: 54 + 4 × 307200 = 1,228,854 bytes.
    EXPECT_EQ(QFile(bmp).size(), 54 + 4 * 640 * 480);
    // Without `--print-view`, standard output is the stats object alone, so the whole stream
    // parses as JSON.
    const QJsonObject s = QJsonDocument::fromJson(r.out).object();
    ASSERT_FALSE(s.isEmpty()) << r.out.toStdString();
    for (const char* key : {"PointCount",
                            "OutsideCount",
                            "InsideCount",
                            "LoopCount",
                            "GuessedCount",
                            "HighIterCount",
                            "MinIteration",
                            "MaxIteration",
                            "AverageIteration",
                            "IterSum",
                            "IterTotal",
                            "Duration",
                            "Speed",
                            "ComputeMode",
                            "ZoomLevel",
                            "FrameCountToBorder",
                            "BorderMovieTime",
                            "MaxIter",
                            "XMin",
                            "XMax",
                            "YMin",
                            "YMax"}) {
        EXPECT_TRUE(s.contains(key)) << key;
    }
    // 640 × 480 = 307200 points, and every point is counted as either outside or inside.
    EXPECT_EQ(s["PointCount"].toInt(), 307200);
    EXPECT_EQ(s["OutsideCount"].toInt() + s["InsideCount"].toInt(), 307200);
    EXPECT_EQ(s["GuessedCount"].toInt(), 0) << "16/3 wide: pixel scan";
    EXPECT_EQ(s["ComputeMode"].toString(), "cmDouble");
    EXPECT_EQ(s["ZoomLevel"].toInt(), -5);
    EXPECT_EQ(s["MaxIter"].toInt(), 255);
    // YMax of 2 makes the view 4 high, so the 4:3 frame is 16/3 wide; an XMin of -3.1666… puts its
    // left edge 8/3 left of -0.5. It is compared as a string, in extended-precision digits.
    EXPECT_EQ(s["XMin"].toString(), "-3.16666666666666666674");
    EXPECT_EQ(s["YMax"].toString(), "2");
}

TEST(RenderCommand, NarrowViewIsGuessed) {
    const RenderResult r =
        Render({"--size", "160x120", "--center", "-0.743643887037151,0.13182590420533", "--width",
                "0.005", "--maxiter", "1000", "--stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject s = QJsonDocument::fromJson(r.out).object();
    // At 0.005 wide the renderer guesses some pixels instead of scanning them all, unlike the home
    // view above.
    EXPECT_GT(s["GuessedCount"].toInt(), 0);
    EXPECT_EQ(s["MaxIter"].toInt(), 1000);
    // The width passes through a double, as a recording's "MandelWidth"
    // takes it: the double of 0.005 is a little above it.
    EXPECT_EQ(s["ZoomLevel"].toInt(), 199);
    // XMin = centre - width/2 in extended precision.
    EXPECT_EQ(s["XMin"].toString().left(17), "-0.74614388703715");
}

// The PNG and the BMP of one view must hold the same pixels once both are converted to the same
// 32-bit format.
TEST(RenderCommand, SameViewSamePictureInEveryFormat) {
    QTemporaryDir dir;
    const QStringList view = {"--size", "64x48", "--palette", "psChromatic16"};
    ASSERT_EQ(Render(view + QStringList{"-o", dir.filePath("a.png")}).exitCode, 0);
    ASSERT_EQ(Render(view + QStringList{"-o", dir.filePath("a.bmp")}).exitCode, 0);
    const QImage png(dir.filePath("a.png")), bmp(dir.filePath("a.bmp"));
    ASSERT_FALSE(png.isNull());
    // `QImage::operator==` compares size, format and pixels, so converting both first leaves only
    // the pixels to differ.
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32),
              bmp.convertToFormat(QImage::Format_ARGB32));
}

// Writes the bytes as given, without the text flag, so "\r\n" line ends reach the renderer
// unchanged; returns the path for use as an argument.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

TEST(RenderCommand, FiveLineRecordingReproducesTheView) {
    QTemporaryDir dir;
    // A recording with CRLF line ends; its `Screen` line has to win over the default size.
    const QByteArray five = "Screen(96 72)\r\nMandelWidth(0.005)\r\n"
                            "MandelCenter(-0.743643887037151 0.13182590420533)\r\n"
                            "MaxIter(1000)\r\nZoomOut\r\n";
    const RenderResult r = Render({WriteFile(dir, "five.mbf", five), "--print-view", "--stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 6);
    const QJsonObject s = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(s["PointCount"].toInt(), 96 * 72) << "the recording's size overrides --size";
    EXPECT_EQ(s["MaxIter"].toInt(), 1000);
    EXPECT_EQ(lines[1], "Screen(96 72)");
    // The printed digits show the value of the double nearest 0.005, not the typed text.
    EXPECT_EQ(lines[2], "MandelWidth(0.0050000000000000001)") << "the real passed a double";
    EXPECT_EQ(lines[3], "MandelCenter(-0.743643887037151008 0.131825904205329997)");
    EXPECT_EQ(lines[4], "MaxIter(1000)");
    EXPECT_EQ(lines[5], "ZoomOut");
}

// A recording 1e-990 wide whose centre has 1,000 digits: --print-view
// prints the centre with the digits the pixels need, the same ones the
// view's own StoreView writes, and --center/--width reach the same view.
TEST(RenderCommand, DeepRecordingPrintsItsCentre) {
    QTemporaryDir dir;
    QByteArray re = "-1.", im = "0.";
    // A fixed-seed linear congruential step, so the 1,000 digits are the same on every run.
    uint32_t seed = 3;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The real and imaginary digits take different bits of the same state, so the two parts
        // differ.
        re += char('0' + (seed >> 16) % 10);
        im += char('0' + (seed >> 8) % 10);
    }
    const QByteArray deep =
        "Screen(64 48)\nMandelWidth(1E-990)\nMandelCenter(" + re + " " + im + ")\nMaxIter(200)\n";
    const RenderResult r =
        Render({WriteFile(dir, "deep.mbf", deep), "--print-view", "--stats", "--threads", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 6);
    const QJsonObject s = QJsonDocument::fromJson(lines[0]).object();
    // At a width of 1e-990 the renderer must choose perturbation.
    EXPECT_EQ(s["ComputeMode"].toString(), "cmPerturbation");
    EXPECT_NEAR(s["ZoomLevelLog10"].toDouble(), 990, 0.01);
    EXPECT_GT(s["FrameCountToBorder"].toInt(), 200000);
    // Its reference: the bits 1e-990 needs, at most MaxIter long, timed.
    const QJsonObject ref = s["Reference"].toObject();
    // The reference orbit needs about log2(1e990) ≈ 3288.7 bits, plus a margin below the pixel
    // spacing.
    EXPECT_GE(ref["Bits"].toInt(), 3289 + 64) << "log2(1e990) + the spacing's margin";
    EXPECT_LE(ref["Iterations"].toInt(), 200);
    // At least 16 bytes for each stored orbit point, counting the starting point as well as each
    // iteration.
    EXPECT_GE(ref["Bytes"].toInt(), 16 * (ref["Iterations"].toInt() + 1));
    EXPECT_TRUE(ref["Milliseconds"].isDouble());
    EXPECT_EQ(lines[2], "MandelWidth(1E-990)");
    const QByteArray centre = lines[3];
    ASSERT_TRUE(centre.startsWith("MandelCenter(")) << centre.toStdString();
    // `mid(13)` skips "MandelCenter(" and `chopped(1)` drops the closing parenthesis, leaving the
    // two coordinates split by one space.
    const QList<QByteArray> xy = centre.mid(13).chopped(1).split(' ');
    ASSERT_EQ(xy.size(), 2);
    // A width of 1e-990 needs at least about 990 decimal places to tell pixels apart.
    EXPECT_GE(xy[0].size(), 990);
    // The printed digits are a prefix of the recording's digits, apart from the last one, which
    // may be rounded.
    EXPECT_TRUE(re.startsWith(xy[0].chopped(1)));
    EXPECT_TRUE(im.startsWith(xy[1].chopped(1)));
    // The printed view given on the command line is that view again.
    const RenderResult again = Render({"--size", "64x48", "--maxiter", "200", "--center",
                                       xy[0] + "," + xy[1], "--width", "1e-990", "--print-view"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.split('\n').value(2), centre);
}

// A centre with more digits than a double, at widths of 1e-100 and 1e-300:
// --center reads it in the bits the pixel spacing needs (the digits typed
// come back exactly), and gives the very view and picture the same numbers
// give in a recording.
TEST(RenderCommand, DeepCentreOptionsAreTheRecordingsView) {
    QTemporaryDir dir;
    // Forty-three decimal places, far more than the 17 significant digits a double keeps.
    const QString x = QStringLiteral("-1.999966194450370304184346885063505796755312");
    for (const QString& width : {QStringLiteral("1e-100"), QStringLiteral("1e-300")}) {
        // Tags every failure in this pass with the width being tried.
        SCOPED_TRACE(width.toStdString());
        // The same file name is rewritten on each pass, so the second width replaces the first
        // recording.
        const QString rec = WriteFile(
            dir, "deep.mbf",
            QStringLiteral("Screen(64 48)\nMandelWidth(%1)\nMandelCenter(%2 0)\nMaxIter(300)\n")
                .arg(width, x)
                .toUtf8());
        const RenderResult recorded =
            Render({rec, "--print-view", "-o", dir.filePath("recorded.png")});
        const RenderResult typed =
            Render({"--size", "64x48", "--maxiter", "300", "--center", x + ",0", "--width", width,
                    "--print-view", "-o", dir.filePath("typed.png")});
        ASSERT_EQ(recorded.exitCode, 0) << recorded.err.toStdString();
        ASSERT_EQ(typed.exitCode, 0) << typed.err.toStdString();
        // The whole printed view must be equal, byte for byte.
        EXPECT_EQ(typed.out, recorded.out);
        // The centre comes back exactly as typed, so no digit was lost in reading it.
        EXPECT_EQ(typed.out.split('\n').value(2), "MandelCenter(" + x.toUtf8() + " 0)");
        // Both pictures are loaded and compared pixel by pixel.
        EXPECT_EQ(QImage(dir.filePath("typed.png")), QImage(dir.filePath("recorded.png")));
    }
}

// `--nearest-minibrot` moves the view onto a nearby minibrot and reports on standard error what it
// found and what it changed.
TEST(RenderCommand, NearestMinibrotTakesTheViewToTheCopy) {
    // Beside the period-3 island: the view becomes the island's, as the
    // whole set's view shows the set, with MaxIter a hundred periods.
    const RenderResult r = Render({"--size", "64x48", "--center", "-1.75,0.001", "--width", "0.02",
                                   "--nearest-minibrot", "--print-view", "--stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("nearest minibrot: period 3")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("MaxIter raised to 300")) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 5);
    ASSERT_TRUE(lines[2].startsWith("MandelWidth(")) << lines[2].toStdString();
    // 16/3 of the island's size, 0.0190.
    EXPECT_NEAR(lines[2].mid(12).chopped(1).toDouble(), 0.1015, 0.001);
    EXPECT_TRUE(lines[3].startsWith("MandelCenter(-1.754877666246692")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "MaxIter(300)");
    const QJsonObject s = QJsonDocument::fromJson(lines[0]).object();
    // The island must take up a noticeable but not dominant share of the picture: between 3.5% and
    // 14% of the points are inside.
    const double inside = s["InsideCount"].toDouble() / s["PointCount"].toDouble();
    EXPECT_GT(inside, 0.035);
    EXPECT_LT(inside, 0.14);
    // A higher limit is kept, and --quiet says nothing.
    const RenderResult quiet =
        Render({"--size", "64x48", "--center", "-1.75,0.001", "--width", "0.02", "--maxiter",
                "1000", "--nearest-minibrot", "--print-view", "-q"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.out.split('\n').value(3), "MaxIter(1000)");
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
}

TEST(RenderCommand, ZoomLinesEndOnTheirView) {
    QTemporaryDir dir;
    // Zoom lines at a factor of 4; `--print-view` must print the view these lines end on, in the
    // five-line form with the default MaxIter of 255.
    const QByteArray zooms = "Screen(64 48)\nMandelWidth(3)\nMandelCenter(-0.5 0)\n"
                             "ZoomFactor(4)\nZoom\nZoom\nZoomOut\nZoom\n";
    const RenderResult r = Render({WriteFile(dir, "zooms.mbf", zooms), "--print-view"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Screen(64 48)\nMandelWidth(0.75)\nMandelCenter(-0.5 0)\nMaxIter(255)\n"
                     "ZoomOut\n");
}

// The third line gives `MandelCenter` one number; the error must name the file and line, and no
// picture may be written after a failed recording.
TEST(RenderCommand, FailingLineNamesFileAndLine) {
    QTemporaryDir dir;
    const QString bad = WriteFile(dir, "bad.mbf", "Screen(64 48)\nZoom\nMandelCenter(1)\n");
    const RenderResult r = Render({bad, "-o", dir.filePath("never.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("bad.mbf:3: Error : MandelCenter(X, Y)")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("never.png")));
    // A recording that does not exist fails with status 1, and the message names the file.
    const RenderResult missing = Render({dir.filePath("missing.mbf"), "--print-view"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("missing.mbf")) << missing.err.toStdString();
}

// Returns the number of frames ffprobe decodes in the first video stream, or -1 when ffprobe
// fails, times out or prints no count; it also fills the codec name and frame rate when pointers
// are given.
int ProbeFrames(const QString& path, QByteArray* codec = nullptr, QByteArray* rate = nullptr) {
    QProcess p;
    p.start("ffprobe",
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames,codec_name,r_frame_rate", "-of", "default=nw=1", path});
    // Gives ffprobe at most 60 seconds; `-count_frames` decodes every frame, so the count is the
    // number of frames actually readable.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return -1;
    }
    int frames = -1;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("nb_read_frames=")) {
            // `mid(15)`, `mid(11)` and `mid(13)` skip the lengths of "nb_read_frames=",
            // "codec_name=" and "r_frame_rate=".
            frames = line.mid(15).toInt();
        } else if (line.startsWith("codec_name=") && codec) {
            *codec = line.mid(11);
        } else if (line.startsWith("r_frame_rate=") && rate) {
            *rate = line.mid(13);
        }
    }
    return frames;
}

TEST(RenderCommand, ZoomOutMovies) {
    // The renderer writes the AVI itself; ffprobe is needed only to read the result back.
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    QTemporaryDir dir;
    const QString raw = dir.filePath("raw.avi");
    const RenderResult r = Render(
        {"--size", "96x64", "--width", "5", "--zoom-out-movie", raw, "--stats", "--progress"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QByteArray codec, rate;
    // With no `--codec` or `--frame-time`, the movie is raw video at 50 frames a second.
    EXPECT_EQ(ProbeFrames(raw, &codec, &rate), 49);
    EXPECT_EQ(codec, "rawvideo");
    EXPECT_EQ(rate, "50/1");
    const QJsonObject s = QJsonDocument::fromJson(r.out).object();
    // The stats report the frames written, and they must agree with what ffprobe decodes.
    EXPECT_EQ(s["AviFrameCount"].toInt(), 49);
    EXPECT_EQ(s["FrameCount"].toInt(), 49);
    EXPECT_TRUE(r.err.contains("frame 49")) << "a progress line";

    const QString mjpg = dir.filePath("mjpg.avi");
    // A frame time of 40 ms is 1000 / 40 = 25 frames a second, which ffprobe shows as "25/1".
    const RenderResult c = Render({"--size", "96x64", "--width", "7", "--zoom-out-movie", mjpg,
                                   "--codec", "MJPG", "--frame-time", "40", "--quiet"});
    ASSERT_EQ(c.exitCode, 0) << c.err.toStdString();
    EXPECT_FALSE(c.err.contains("frame 1 of")) << "--quiet";
    EXPECT_EQ(ProbeFrames(mjpg, &codec, &rate), 15);
    EXPECT_EQ(codec, "mjpeg");
    EXPECT_EQ(rate, "25/1");

    // An unknown codec fails with status 1 before any file is created.
    const RenderResult bad =
        Render({"--size", "96x64", "--zoom-out-movie", dir.filePath("x.avi"), "--codec", "ZZZZ"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.avi")));
}

// A supersampled movie: frames of the size asked for, each the picture
// computed N times larger and box-filtered, as a supersampled still is; a
// recording's "Screen" line sizes the frames.
TEST(RenderCommand, SupersampledMovieFramesAreSupersampledStills) {
    // ffmpeg extracts the movie's first frame as a PNG, to be compared with a still of the same
    // view.
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    QTemporaryDir dir;
    const QStringList view = {"--width", "0.5", "--center", "-0.75,0.1", "--supersample", "3"};
    const QString movie = dir.filePath("m.avi");
    const QString still = dir.filePath("still.png");
    ASSERT_EQ(
        Render(QStringList{"--size", "40x30", "--zoom-out-movie", movie, "-q"} + view).exitCode, 0);
    ASSERT_EQ(Render(QStringList{"--size", "40x30", "-o", still} + view).exitCode, 0);
    const QString frame = dir.filePath("frame.png");
    QProcess ffmpeg;
    // `-frames:v 1` writes only the first frame.
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", movie, "-frames:v", "1", frame});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QImage first(frame);
    ASSERT_EQ(first.size(), QSize(40, 30));
    // The first frame, computed at three times the size and box-filtered, must equal the
    // supersampled still pixel for pixel.
    EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32),
              QImage(still).convertToFormat(QImage::Format_RGB32));

    // "Screen" in a recording played into a movie: frames of that size.
    const QString played = dir.filePath("played.avi");
    // The recording's `Screen(24 16)` sizes the frames; no `--size` is given.
    const RenderResult r = Render({WriteFile(dir, "s.mbf",
                                             "Screen(24 16)\nMandelWidth(0.5)\n"
                                             "MandelCenter(-0.75 0.1)\n"),
                                   "--movie", played, "--supersample", "2", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString playedFrame = dir.filePath("played.png");
    // The same QProcess is started again after the first run has finished.
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", played, "-frames:v", "1", playedFrame});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(QImage(playedFrame).size(), QSize(24, 16));
}

// The movie's frame size is said before its frames are written, and an
// encoder is checked for that size and frame rate before anything is
// computed: an earlier file of the name stays when it cannot make them.
TEST(RenderCommand, MovieFormatIsCheckedAndSaidUpFront) {
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    QTemporaryDir dir;
    const QString cut = dir.filePath("cut.avi");
    const RenderResult r =
        Render({"--size", "100x75", "--width", "7", "--zoom-out-movie", cut, "--codec", "MJPG"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The first line on standard error states the frame size, cut from 100 × 75 to 96 × 64, and
    // the codec before any frame is computed.
    EXPECT_TRUE(r.err.startsWith("mandelbrot-render: " + cut.toUtf8() +
                                 ": 96 x 64 pixels (pictures of 100 x 75 cut to size), MJPG"))
        << r.err.toStdString();

    // A file already present under the movie's name, which a failed run must leave as it is.
    const QString earlier = WriteFile(dir, "big.avi", "an earlier movie");
    const RenderResult big = Render({"--size", "2400x1300", "--width", "7", "--zoom-out-movie",
                                     earlier, "--codec", "H263", "--quiet"});
    EXPECT_EQ(big.exitCode, 1);
    // 1300 rows become 1296, each side being a multiple of 16, as 96 × 64 above also is; the
    // codec's refusal names that size.
    EXPECT_TRUE(big.err.contains("2400 x 1296")) << big.err.toStdString();
    QFile f(earlier);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The earlier file's contents are unchanged, so nothing was opened for writing before the
    // encoder was checked.
    EXPECT_EQ(f.readAll(), "an earlier movie");

    // MPEG-1 takes only its own frame rates: 40 ms is 25 frames/s.
    const QString mpeg = dir.filePath("mpeg.avi");
    // With MPEG-1 and 40 ms frames, the movie must still come out with 15 frames.
    const RenderResult m = Render({"--size", "96x64", "--width", "7", "--zoom-out-movie", mpeg,
                                   "--codec", "mpg1", "--frame-time", "40", "--quiet"});
    ASSERT_EQ(m.exitCode, 0) << m.err.toStdString();
    EXPECT_EQ(ProbeFrames(mpeg), 15);
}

TEST(RenderCommand, RecordingMovieAndItsUsageErrors) {
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    QTemporaryDir dir;
    // A recording with one Zoom line, played into a movie at a zoom rate of 1.05 per frame.
    const QString rec = WriteFile(dir, "zoom.mbf", "Screen(96 64)\nMandelWidth(3)\nZoom\n");
    const QString movie = dir.filePath("zoom.avi");
    const RenderResult r = Render({rec, "--movie", movie, "--zoom-rate", "1.05", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 1.05^14 ≈ 1.980 and 1.05^15 ≈ 2.079, so 15 frames cover the doubling.
    EXPECT_EQ(ProbeFrames(movie), 15) << "1.05^15 is the first power past 2";
    // Usage errors, each with status 2: `--movie` without a recording, both movie options
    // together, a zoom rate of 1, a frame time of 0, and a quality of 10001.
    for (const QStringList& args : {QStringList{"--movie", movie},
                                    QStringList{rec, "--movie", movie, "--zoom-out-movie", movie},
                                    QStringList{rec, "--movie", movie, "--zoom-rate", "1"},
                                    QStringList{rec, "--movie", movie, "--frame-time", "0"},
                                    QStringList{rec, "--movie", movie, "--quality", "10001"}}) {
        EXPECT_EQ(Render(args).exitCode, 2) << args.join(' ').toStdString();
    }
}

// One signal to send: `Status` is the exit code expected afterwards, and `Name` is both the word
// expected in the message and the test's name.
struct SignalCase {
    int Signal;
    int Status;
    const char* Name;
};

// Waits until the process catches the signal (Linux tells it in
// /proc/PID/status): sent earlier, it would find the default action.
bool WaitCatching(const QProcess& p, int signal) {
    // Polls every 10 ms, up to 600 times (about six seconds).
    for (int i = 0; i < 600; ++i) {
        QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
        // A status file that can no longer be opened means the process has gone, so it can no
        // longer catch the signal.
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("SigCgt:") &&
                (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1)) {
                return true;
            }
        }
        QThread::msleep(10);
    }
    return false;
}

// Parameterised over `SignalCase`, so each test below runs once for each signal.
class RenderInterrupted : public ::testing::TestWithParam<SignalCase> {};

// Runs the renderer with `args` until its standard error shows `marker`,
// sends the signal once the renderer catches it, and waits for the end;
// it must end normally with the signal's status. Its standard error goes
// to `err`.
void InterruptWhen(const QStringList& args, const QByteArray& marker, const SignalCase& c,
                   QByteArray& err) {
    // Uses ASSERT in a void function, so a failure returns early; callers wrap the call in
    // `ASSERT_NO_FATAL_FAILURE` to stop as well.
    QProcess p;
    p.start(QStringLiteral(MANDELBROT_RENDER), args);
    ASSERT_TRUE(p.waitForStarted());
    // Reads standard error in steps of up to 100 ms, up to 600 times, until the marker shows that
    // the renderer has reached the stage to interrupt.
    for (int i = 0; i < 600 && !err.contains(marker); ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(WaitCatching(p, c.Signal));
    // The renderer must still be working, so the signal interrupts it rather than arriving after
    // it has ended.
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), c.Signal);
    ASSERT_TRUE(p.waitForFinished(60000));
    err += p.readAllStandardError();
    // A caught signal must lead to an ordinary exit with a status, not a death by the signal.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.Status) << err.toStdString();
}

// Ctrl+C, SIGTERM (session end) and SIGHUP (terminal closed) complete the
// movie with the frames written so far, each with its own status.
TEST_P(RenderInterrupted, MovieKeepsItsFrames) {
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    QTemporaryDir dir;
    const QString movie = dir.filePath("long.avi");
    // A movie 0.0001 wide zooming out runs long enough to be interrupted after a few frames.
    QProcess p;
    p.start(QStringLiteral(MANDELBROT_RENDER),
            {"--size", "96x64", "--width", "0.0001", "--center", "-0.75,0.1", "--zoom-out-movie",
             movie, "--progress"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray err;
    // The trailing space matches the progress line of frame 3 only, not that of frame 30 or later.
    for (int i = 0; i < 600 && !err.contains("frame 3 "); ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(WaitCatching(p, GetParam().Signal));
    ::kill(static_cast<pid_t>(p.processId()), GetParam().Signal);
    ASSERT_TRUE(p.waitForFinished(60000));
    err += p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().Status) << err.toStdString();
    const int frames = ProbeFrames(movie);
    // The frames written before the signal stay readable in a complete file.
    EXPECT_GE(frames, 3);
    EXPECT_TRUE(err.contains(QByteArray("interrupted by ") + GetParam().Name)) << err.toStdString();
    // The closing message must state the same frame count that ffprobe finds.
    EXPECT_TRUE(err.contains(QByteArray::number(frames) + " frame(s)")) << err.toStdString();
}

// A still picture interrupted: the same status, no picture, and no word of
// frames.
TEST_P(RenderInterrupted, StillWritesNothing) {
    QTemporaryDir dir;
    QProcess p;
    // Extended precision, a huge iteration limit and one thread keep the still computing for a
    // long time.
    p.start(QStringLiteral(MANDELBROT_RENDER),
            {"--size", "640x480", "--compute", "extended", "--maxiter", "100000000", "--center",
             "-0.743643887037151,0.13182590420533", "--width", "0.00001", "--threads", "1", "-o",
             dir.filePath("x.png")});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(WaitCatching(p, GetParam().Signal));
    // Used only as a 100 ms pause; the process is then required to be still running.
    p.waitForFinished(100);
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), GetParam().Signal);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().Status) << err.toStdString();
    // A still run has no frames, so its message says nothing of them.
    EXPECT_FALSE(err.contains("frame")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("x.png")));
}

// A still in tiles interrupted: the same status, and an earlier file of
// that name as it was, with no temporary file left beside it.
TEST_P(RenderInterrupted, TiledStillKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("x.png");
    const QByteArray earlier("the earlier picture");
    WriteFile(dir, "x.png", earlier);
    QByteArray err;
    // 9000 × 6000 is rendered in tiles; the marker is the progress line that announces the still.
    ASSERT_NO_FATAL_FAILURE(
        InterruptWhen({"--size", "9000x6000", "--maxiter", "100000000", "--center",
                       "-0.743643887037151,0.13182590420533", "--width", "0.00001", "--threads",
                       "1", "--progress", "-o", target},
                      "still 9000 x 6000", GetParam(), err));
    EXPECT_TRUE(err.contains(QByteArray("interrupted by ") + GetParam().Name)) << err.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    // `QDir::Hidden` also lists dot-named files, so any temporary file left beside the target
    // fails the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"x.png"});
}

// A keyframe series interrupted: no keyframe half written, the manifest as it
// was, and nothing left under a temporary name.
TEST_P(RenderInterrupted, KeyframeSeriesWritesNoPartialKeyframe) {
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(MANDELBROT_RENDER),
            {"--size", "640x480", "--compute", "extended", "--maxiter", "100000000", "--center",
             "-0.743643887037151,0.13182590420533", "--width", "0.00001", "--threads", "1",
             "--keyframes", dir.path()});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(WaitCatching(p, GetParam().Signal));
    // Waits up to about six seconds for the manifest, so the renderer has started keyframe 0 when
    // the signal comes.
    for (int i = 0; i < 600 && !QFile::exists(dir.filePath("manifest.json")); ++i) {
        QThread::msleep(10);
    }
    p.waitForFinished(100);
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), GetParam().Signal);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().Status) << err.toStdString();
    // The message must say that the keyframe being computed was not written.
    EXPECT_TRUE(err.contains("keyframe 0 was not written")) << err.toStdString();
    // Only the manifest may remain: no keyframe file, whole or partial, and no temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"manifest.json"});
}

// An assembly interrupted: no movie, an earlier file of that name as it was.
TEST_P(RenderInterrupted, AssemblyKeepsTheEarlierMovie) {
    QTemporaryDir dir;
    QProcess render;
    // A quick keyframe render first, so the interrupted run has a series to assemble.
    render.start(QStringLiteral(MANDELBROT_RENDER),
                 {"--size", "80x60", "--center", "-0.75,0.1", "--width", "0.01", "-q",
                  "--keyframes", dir.path()});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0);
    const QByteArray earlier("the earlier movie");
    WriteFile(dir, "zoom.avi", earlier);
    // The directory listing before assembly, which must be unchanged afterwards.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Hours of movie at a frame a millisecond: it is still being made when
    // the signal comes, after the progress line of a frame (10 doublings of
    // 3,600,000 frames).
    QByteArray err;
    // 10 doublings × 3600 s at a 1 ms frame make 36,000,000 frames plus the first, so the marker "
    // of 36000001," appears in the progress line of the first frame.
    ASSERT_NO_FATAL_FAILURE(
        InterruptWhen({"--assemble", dir.path(), "--movie", dir.filePath("zoom.avi"),
                       "--frame-time", "1", "--seconds-per-doubling", "3600", "--progress"},
                      " of 36000001,", GetParam(), err));
    EXPECT_TRUE(err.contains("no movie was written")) << err.toStdString();
    QFile f(dir.filePath("zoom.avi"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    // No movie and no temporary file may have been added.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// Each status is 128 plus the signal's number: SIGINT 2, SIGTERM 15, SIGHUP 1.
INSTANTIATE_TEST_SUITE_P(Signals, RenderInterrupted,
                         ::testing::Values(SignalCase{SIGINT, 130, "SIGINT"},
                                           SignalCase{SIGTERM, 143, "SIGTERM"},
                                           SignalCase{SIGHUP, 129, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Views whose width is zero, negative or lost below the arithmetic's
// precision: refused where they are set, or the sequence ends with an error
// within seconds instead of writing a movie that grows until the disk is
// full.
TEST(RenderCommand, ViewsThatCannotGrowEndWithAnError) {
    QTemporaryDir dir;
    const QString movie = dir.filePath("m.avi");
    const QString zero = WriteFile(dir, "zero.mbf", "MandelWidth(0)\n");
    const QString negative = WriteFile(dir, "negative.mbf", "MandelWidth(-1)\n");
    // A bad width given as an option fails with status 2, naming the option; a bad width in a
    // recording fails with status 1, naming the file and line.
    const struct {
        QStringList Args;
        int Status;
        const char* Says;
    } cases[] = {
        {{"--width", "1e-99999"}, 2, "--width"},
        {{"--width", "0"}, 2, "--width"},
        {{"--width", "-1"}, 2, "--width"},
        {{zero}, 1, "zero.mbf:1: Error : MandelWidth(Width)"},
        {{negative}, 1, "negative.mbf:1: Error : MandelWidth(Width)"},
    };
    for (const auto& c : cases) {
        const RenderResult r =
            Render(c.Args + QStringList{"--size", "32x24", "--zoom-out-movie", movie, "--quiet"});
        // 1e-99999 is below the smallest long double and does not yield a usable width, so it is
        // refused like 0.
        EXPECT_EQ(r.exitCode, c.Status) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.Says)) << r.err.toStdString();
        // Removes any file a case may have left, so the next case starts without one.
        QFile::remove(movie);
    }
}

// A zoom rate whose zoom steps would take millions of pictures is refused at
// once.
TEST(RenderCommand, ZoomRatesTooCloseToOne) {
    QTemporaryDir dir;
    const QString rec = WriteFile(dir, "zoom.mbf", "Screen(32 24)\nZoom\n");
    const RenderResult rate =
        Render({rec, "--movie", dir.filePath("z.avi"), "--zoom-rate", "1.0000000000000002"});
    // Refused as a usage error, before the movie file is created.
    EXPECT_EQ(rate.exitCode, 2);
    EXPECT_TRUE(rate.err.contains("--zoom-rate")) << rate.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("z.avi")));
}

// A recording that computes nothing still makes the movie asked for: its
// final view as the one frame, replacing an earlier file of that name.
TEST(RenderCommand, RecordingMovieWithoutZoomLinesHasItsView) {
    if (QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        GTEST_SKIP() << "ffprobe is not installed";
    }
    QTemporaryDir dir;
    const QString rec = WriteFile(dir, "five.mbf",
                                  "Screen(96 64)\r\nMandelWidth(0.5)\r\nMandelCenter(-0.75 0.1)"
                                  "\r\nMaxIter(300)\r\nZoomIn\r\n");
    const QString movie = WriteFile(dir, "five.avi", "an older movie");
    const RenderResult r = Render({rec, "--movie", movie, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A movie of exactly one frame, the final view, replacing the earlier file.
    EXPECT_EQ(ProbeFrames(movie), 1);
}

// A .npy file as NumPy reads it: version 1.0, its dictionary, the data at a
// multiple of 64 bytes, 32-bit little-endian integers in C order.
struct NpyMap {
    QString Trouble; // empty when the file is one
    // Both stay at -1 until a header has been parsed.
    int Height = -1, Width = -1;
    // Row-major values: the pixel at (x, y) is at `y * Width + x`.
    std::vector<int32_t> Values;
};

// Accepts only the exact header layout that the renderer is expected to write; any other layout is
// reported in `Trouble` with no values.
NpyMap ReadNpy(const QString& path) {
    NpyMap m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m.Trouble = "cannot open " + path;
        return m;
    }
    const QByteArray b = f.readAll();
    // The six-byte magic and version 1.0; version 1.0 then has a two-byte header length.
    if (!b.startsWith(QByteArray("\x93NUMPY\x01\x00", 8)) || b.size() < 10) {
        m.Trouble = "no .npy file of version 1.0";
        return m;
    }
    // The dictionary's length, little-endian, at byte 8; the dictionary starts at byte 10.
    const int length = qFromLittleEndian<uint16_t>(b.constData() + 8);
    const QString dict = QString::fromLatin1(b.mid(10, length));
    const QRegularExpressionMatch match =
        QRegularExpression("^\\{'descr': '<i4', 'fortran_order': False, 'shape': "
                           "\\((\\d+), (\\d+)\\), \\} *\n$")
            .match(dict);
    // The 10 fixed bytes plus the padded dictionary must end on a multiple of 64, where the data
    // begins.
    if ((10 + length) % 64 != 0 || !match.hasMatch()) {
        m.Trouble = "header: " + dict;
        return m;
    }
    m.Height = match.captured(1).toInt();
    m.Width = match.captured(2).toInt();
    const QByteArray data = b.mid(10 + length);
    // `qsizetype` keeps 4 × Height × Width from overflowing int; the data must be exactly that
    // many bytes.
    if (data.size() != qsizetype(4) * m.Height * m.Width) {
        m.Trouble = QStringLiteral("%1 bytes of data").arg(data.size());
        return m;
    }
    m.Values.resize(data.size() / 4);
    // Converts every little-endian value in one call, whatever the host's byte order.
    qFromLittleEndian<int32_t>(data.constData(), qsizetype(m.Values.size()), m.Values.data());
    return m;
}

// One view for the iteration-map test: its arguments, an optional recording, the expected map
// size, the palette the picture uses and whether the renderer is expected to guess pixels.
struct MapRun {
    const char* Name;
    QStringList Args;
    const char* Recording; // played first when not null
    int Width, Height;
    TdsPalette Palette;
    bool Guessed;
};

class RenderIterationMap : public ::testing::TestWithParam<MapRun> {};

// The map read back has the picture's shape; each pixel's count is the one
// its colour in the picture file comes from (row 0 being the file's top
// row); in the pixel scan it is the count the kernel gives for that pixel of
// the view the figures name.
TEST_P(RenderIterationMap, ReadBackAgreesWithThePicture) {
    const MapRun& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args = c.Args;
    // The recording path goes first, as recordings are given in the other tests; its `Screen` line
    // sets the map size.
    if (c.Recording) {
        args.prepend(WriteFile(dir, "view.mbf", c.Recording));
    }
    const QString npy = dir.filePath("map.npy"), bmp = dir.filePath("picture.bmp");
    // One run writes the map, a BMP picture and the stats, so all three describe the same
    // computation.
    const RenderResult r = Render(args + QStringList{"--iterations", npy, "-o", bmp, "--stats"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const NpyMap map = ReadNpy(npy);
    ASSERT_TRUE(map.Trouble.isEmpty()) << map.Trouble.toStdString();
    EXPECT_EQ(map.Height, c.Height);
    EXPECT_EQ(map.Width, c.Width);
    const QImage picture = QImage(bmp).convertToFormat(QImage::Format_ARGB32);
    // The picture and the map must have the same shape before they are compared pixel by pixel.
    ASSERT_EQ(picture.size(), QSize(map.Width, map.Height));
    const QJsonObject s = QJsonDocument::fromJson(r.out).object();
    // Guessing must occur exactly in the cases marked `Guessed`; those skip the per-pixel count
    // check below.
    EXPECT_EQ(s["GuessedCount"].toInt() > 0, c.Guessed);

    TColorTable colours{};
    // `count` is the number of colours the palette cycles through; the table is zeroed first.
    const int count = BuildPalette(c.Palette, colours, 255);
    KernelParams p;
    // `strtold` reads the printed bounds back in extended precision, so the kernel sees the view
    // the renderer used.
    p.XMin = std::strtold(s["XMin"].toString().toLatin1().constData(), nullptr);
    p.XMax = std::strtold(s["XMax"].toString().toLatin1().constData(), nullptr);
    p.YMin = std::strtold(s["YMin"].toString().toLatin1().constData(), nullptr);
    p.YMax = std::strtold(s["YMax"].toString().toLatin1().constData(), nullptr);
    p.ImageWidth = map.Width;
    p.ImageHeight = map.Height;
    p.MaxIter = s["MaxIter"].toInt();
    p.ColorCount = count;
    // Any other mode name, cmPerturbation included, falls to cmDouble; the kernel is only called
    // for runs that scan every pixel.
    const TdsComputeMode mode = s["ComputeMode"].toString() == "cmInteger"    ? cmInteger
                                : s["ComputeMode"].toString() == "cmExtended" ? cmExtended
                                                                              : cmDouble;
    int colourDiffers = 0, countDiffers = 0;
    for (int y = 0; y < map.Height; ++y) {
        for (int x = 0; x < map.Width; ++x) {
            const int32_t v = map.Values[size_t(y) * size_t(map.Width) + size_t(x)];
            // An inside pixel (-1) takes colour 0; an escape count v takes colour v mod count + 1.
            colourDiffers += picture.pixel(x, y) != colours[v < 0 ? 0 : v % count + 1];
            if (!c.Guessed) {
                KernelCounters k;
                ComputeWithMode(mode, p, x, y, k);
                // The kernel reports an escape through `OutsideCount`; its `LastEscapeIter` must
                // equal the map value, and a pixel that does not escape must be -1 in the map.
                countDiffers += v != (k.OutsideCount != 0 ? k.LastEscapeIter : -1);
            }
        }
    }
    EXPECT_EQ(colourDiffers, 0);
    EXPECT_EQ(countDiffers, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Views, RenderIterationMap,
    ::testing::Values(MapRun{"Scan",
                             {"--size", "48x36", "--width", "6", "--maxiter", "300", "--compute",
                              "double", "--palette", "psChromatic16"},
                             nullptr,
                             48,
                             36,
                             psChromatic16,
                             false},
                      MapRun{"Guessed",
                             {"--size", "64x48", "--center", "-0.743643887037151,0.13182590420533",
                              "--width", "0.005", "--maxiter", "1000", "--compute", "extended"},
                             nullptr,
                             64,
                             48,
                             psDefault,
                             true},
                      // Perturbation at a published deep view's centre, 1e-30 wide.
                      MapRun{"Deep",
                             {"--size", "48x36", "--center",
                              "-1.999966194450370304184346885063505796755312415407248515117619"
                              "22944801584242342684381376129778868913812287046406560949864,"
                              "-0.000000000000000000000000000000000300138243679093832407249730"
                              "39775924987346831190773335270174257280120474975614823581185647",
                              "--width", "1e-30", "--maxiter", "20000"},
                             nullptr,
                             48,
                             36,
                             psDefault,
                             true},
                      // The map of the last picture a recording computes, at its size.
                      MapRun{"AfterARecording",
                             {"--size", "20x10", "--compute", "integer"},
                             "Screen(40 30)\nMandelWidth(6)\nMandelCenter(-0.5 0)\nZoom\n",
                             40,
                             30,
                             psDefault,
                             true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A named pipe (or any file that is not a regular one) as a recording is
// refused at once instead of blocking the renderer.
TEST(RenderCommand, ARecordingThatIsNoRegularFileIsRefused) {
    // Both a named pipe and a directory must be refused with status 1 before any read could block.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.mbf");
    // Creates the FIFO with mode 0600; the test needs it to exist.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, dir.path()}) {
        const RenderResult r = Render({path, "--size", "16x12", "--print-view"});
        EXPECT_EQ(r.exitCode, 1) << path.toStdString();
        EXPECT_TRUE(r.err.contains("not a regular file")) << r.err.toStdString();
    }
}

// Past the file-size limit of ulimit -f the write fails as on a full disk:
// status 1 with the reason, the earlier file as it was, not a death by
// SIGXFSZ.
TEST(RenderCommand, AFileSizeLimitFailsTheWriteAndKeepsTheEarlierFile) {
    QTemporaryDir dir;
    // A BMP, a movie and an iteration map, each written over an earlier file under a file-size
    // limit.
    for (const auto& [name, option] :
         {std::pair{"big.bmp", "-o"}, std::pair{"big.avi", "--zoom-out-movie"},
          std::pair{"big.npy", "--iterations"}}) {
        const QString target = WriteFile(dir, name, "the earlier file");
        QProcess p;
        // `exec` replaces the shell, so the limit applies to the renderer and the status seen is
        // its own; `$0` is the renderer's path and `$@` the arguments after it.
        p.start("/bin/sh", {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", MANDELBROT_RENDER, "--size",
                            "320x240", "--width", "7", "--quiet", option, target});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(p.exitCode(), 1) << name << ": " << err.toStdString();
        // The message must name the file that could not be written, and the earlier contents must
        // be unchanged.
        EXPECT_TRUE(err.contains(name)) << err.toStdString();
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "the earlier file") << name;
    }
}

TEST(RenderCommand, ExitCodes) {
    QTemporaryDir dir;
    // A size of 1 × 1 is refused as a usage error with status 2.
    const RenderResult usage = Render({"--size", "1x1"});
    EXPECT_EQ(usage.exitCode, 2);
    // The usage error is reported on exactly one line of standard error.
    EXPECT_EQ(usage.err.count('\n'), 1) << usage.err.toStdString();
    // A folder that does not exist fails the write with status 1, naming the file.
    const RenderResult missingFolder =
        Render({"--size", "16x12", "-o", dir.filePath("no/such/folder/x.bmp")});
    EXPECT_EQ(missingFolder.exitCode, 1);
    EXPECT_TRUE(missingFolder.err.contains("x.bmp")) << missingFolder.err.toStdString();
    // An unknown extension is a usage error, status 2, and no file is created.
    const RenderResult badExtension = Render({"--size", "16x12", "-o", dir.filePath("x.tiff")});
    EXPECT_EQ(badExtension.exitCode, 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.tiff")));
    // `--help` succeeds with status 0 and prints the options on standard output.
    const RenderResult help = Render({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--maxiter"));
}

} // namespace
