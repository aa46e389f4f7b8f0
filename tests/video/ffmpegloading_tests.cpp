// FFmpeg is loaded when a movie first needs it: a picture or an uncompressed
// movie maps none of its libraries, a compressed movie maps them all, and a
// machine without them still makes uncompressed movies and says why it cannot
// compress. Checked on fresh child processes: this test executable has long
// loaded FFmpeg for the other video tests.
#include "aviwriter_2.h"
#include "videotesttools.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)

using namespace VideoTest;

namespace {

const QStringList kFfmpegLibraries = {"libavutil", "libswscale", "libavcodec", "libavformat"};

TRun RunWith(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    TRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.Err = "did not finish: " + process.readAllStandardError();
        return run;
    }
    run.ExitCode = process.exitCode();
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

// With LD_DEBUG=libs the dynamic loader writes every library it maps, at
// start-up or later, to the child's standard error.
TRun RunTracingLibraries(const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_DEBUG", "libs");
    return RunWith(program, arguments, environment);
}

// With FFmpeg's libraries hidden from the loader (hideffmpeg.cpp). A
// sanitizer runtime would refuse to come second after the preloaded library.
TRun RunWithoutFfmpeg(const QString& program, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", HIDE_FFMPEG_LIBRARY);
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       (asan.isEmpty() ? "" : asan + ':') + "verify_asan_link_order=0");
    return RunWith(program, arguments, environment);
}

QStringList Lines(const QByteArray& output) {
    return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
}

bool IsAvi(const QString& path) {
    const QByteArray bytes = ReadFile(path);
    return bytes.size() > 12 && Code(bytes, 0) == "RIFF" && Code(bytes, 8) == "AVI ";
}

TEST(FfmpegLoading, RendererMapsFfmpegOnlyForCompressedMovies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList movie = {"--size", "64x48", "--width", "3", "--quiet", "--zoom-out-movie"};
    const struct {
        const char* Name;
        QStringList Arguments;
        QString Output;
        bool MapsFfmpeg;
    } cases[] = {
        {"picture", {"--size", "64x48", "-o", dir.filePath("picture.png")}, "picture.png", false},
        {"uncompressed movie", movie + QStringList{dir.filePath("plain.avi")}, "plain.avi", false},
        {"compressed movie", movie + QStringList{dir.filePath("mjpg.avi"), "--codec", "MJPG"},
         "mjpg.avi", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunTracingLibraries(MANDELBROT_RENDER_PROGRAM, c.Arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.right(2000).toStdString();
        EXPECT_GT(QFileInfo(dir.filePath(c.Output)).size(), 0);
        const QString trace = QString::fromUtf8(run.Err);
        // The trace itself works: Qt is mapped in every run.
        ASSERT_TRUE(trace.contains("libQt6Core")) << trace.left(2000).toStdString();
        for (const QString& library : kFfmpegLibraries)
            EXPECT_EQ(trace.contains(library), c.MapsFfmpeg) << library.toStdString();
    }
}

TEST(FfmpegLoading, WithoutFfmpegTheWriterOffersNoCompressorAndSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("plain.avi");
    const TRun run = RunWithoutFfmpeg(VIDEO_WITHOUT_FFMPEG_PROGRAM, {path});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 7) << run.Out.toStdString();
    EXPECT_EQ(lines[0], "compressors: No Compression");
    // Why the list is that short, naming the library the loader missed.
    EXPECT_TRUE(lines[1].startsWith("unavailable: Only uncompressed movies can be made: the "
                                    "FFmpeg libraries could not be loaded ("))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("libavutil")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("select: No compressor for MJPG available: the FFmpeg "
                                    "libraries could not be loaded ("))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains("libavutil")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "chosen: ");
    EXPECT_EQ(lines[4], "options: none");
    EXPECT_EQ(lines[5], "uncompressed: written");
    EXPECT_EQ(lines[6], "ffmpeg: missing");
    EXPECT_TRUE(IsAvi(path));
    if (HaveTools()) {
        const TProbe probe = Probe(path);
        ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
        EXPECT_EQ(probe.ReadFrames, 2);
    }
}

TEST(FfmpegLoading, WithFfmpegNothingIsUnavailable) {
    // This process has FFmpeg (the other video tests compress with it).
    EXPECT_EQ(TAviWriter_2::CompressorsUnavailable(), QString());
}

TEST(FfmpegLoading, WithoutFfmpegTheRendererFailsOnlyCompressedMovies) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList movie = {"--size", "64x48", "--width", "3", "--quiet", "--zoom-out-movie"};

    const TRun compressed =
        RunWithoutFfmpeg(MANDELBROT_RENDER_PROGRAM,
                         movie + QStringList{dir.filePath("mjpg.avi"), "--codec", "MJPG"});
    EXPECT_EQ(compressed.ExitCode, 1) << compressed.Err.toStdString();
    const QString message = QString::fromUtf8(compressed.Err);
    EXPECT_TRUE(message.contains("No compressor for MJPG available: the FFmpeg libraries could "
                                 "not be loaded"))
        << message.toStdString();
    EXPECT_TRUE(message.contains("libavutil")) << message.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("mjpg.avi")));

    const TRun plain =
        RunWithoutFfmpeg(MANDELBROT_RENDER_PROGRAM, movie + QStringList{dir.filePath("plain.avi")});
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    EXPECT_TRUE(IsAvi(dir.filePath("plain.avi")));
}

} // namespace

#endif
