// The movie dialog on a machine without FFmpeg's libraries (they are only
// recommended by the package): the list offers "No Compression" alone and
// the dialog says why, naming what the loader missed. Checked on a child
// process, since this one has long loaded FFmpeg.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)

namespace {

QStringList DialogLines(bool hideFfmpeg) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (hideFfmpeg) {
        environment.insert("LD_PRELOAD", HIDE_FFMPEG_LIBRARY);
        // A sanitizer runtime would refuse to come second after the
        // preloaded library.
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS",
                           (asan.isEmpty() ? "" : asan + ':') + "verify_asan_link_order=0");
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(CODEC_DIALOG_PROGRAM, {});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {"failed: " + QString::fromUtf8(process.readAllStandardError())};
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(CodecDialogWithoutFfmpeg, SaysWhyNoCompressorIsListed) {
    const QStringList lines = DialogLines(true);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "list: No Compression");
    EXPECT_EQ(lines[1], "selected: 0");
    EXPECT_EQ(lines[2], "info: No compressor: the FFmpeg libraries are missing. Movies are "
                        "written uncompressed.");
    EXPECT_TRUE(lines[3].startsWith("tooltip: Only uncompressed movies can be made: the FFmpeg "
                                    "libraries could not be loaded ("))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains("libavutil")) << lines[3].toStdString();
}

TEST(CodecDialogWithoutFfmpeg, WithFfmpegTheDialogSaysNothingOfIt) {
    const QStringList lines = DialogLines(false);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("list: No Compression|")) << lines[0].toStdString();
    EXPECT_EQ(lines[2], "info: ");
    EXPECT_EQ(lines[3], "tooltip: ");
}

} // namespace

#endif
