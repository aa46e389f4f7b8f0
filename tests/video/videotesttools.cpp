/*
 * Helpers for the video tests: they build deterministic test pictures, read little-endian integers
 * and four-character codes out of file bytes, and run ffprobe and ffmpeg as child processes
 * through Run, parsing their text output into a TProbe, decoder errors, a raw first frame or
 * key-frame indices. On Unix a file-size limit can be set in a forked child, so a test can watch
 * writes fail without affecting the test process.
 */
#include "videotesttools.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace VideoTest {

// Each channel is masked to 0..255 and qRgb makes it opaque. Red follows x, green follows y, blue
// mixes both, and seed shifts all three. For example, x=1, y=2, seed=0 gives red 7, green 10 and
// blue 2 ^ 9 ^ 0 = 11.
QImage Picture(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7 + seed * 13) & 0xFF, (y * 5 + seed * 3) & 0xFF,
                           ((x * y) ^ (x + y) * 3 ^ seed) & 0xFF);
    }
    return image;
}

// Little-endian: bytes 01 02 03 04 give 0x04030201. The offset must leave four bytes in the array.
quint32 U32(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 U16(const QByteArray& bytes, qsizetype offset) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
    return quint16(p[0] | p[1] << 8);
}

// mid returns fewer than four bytes near the end, so a comparison with a four-character code then
// fails.
QByteArray Code(const QByteArray& bytes, qsizetype offset) {
    return bytes.mid(offset, 4);
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Waits up to 120 seconds. On a timeout or crash, ExitCode stays -1 and Err says so, so callers
// that check for exit code 0 see a failure.
TRun Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    TRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.Err = "did not finish";
        return run;
    }
    run.ExitCode = process.exitCode();
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}

bool HaveTools() {
    return !QStandardPaths::findExecutable(FFPROBE_PROGRAM).isEmpty() &&
           !QStandardPaths::findExecutable(FFMPEG_PROGRAM).isEmpty();
}

// -count_frames makes ffprobe read the whole stream to fill nb_read_frames. Ok is set only on exit
// code 0, and unknown keys are skipped. A non-numeric value such as N/A becomes 0 through toInt.
TProbe Probe(const QString& path) {
    const TRun run = Run(FFPROBE_PROGRAM,
                         {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames",
                          "-of", "default=noprint_wrappers=1", path});
    TProbe probe;
    probe.Error = QString::fromUtf8(run.Err);
    if (run.ExitCode != 0)
        return probe;
    probe.Ok = true;
    for (const QByteArray& line : run.Out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "codec_name")
            probe.Codec = value;
        else if (key == "width")
            probe.Width = value.toInt();
        else if (key == "height")
            probe.Height = value.toInt();
        else if (key == "r_frame_rate")
            probe.FrameRate = value;
        else if (key == "nb_frames")
            probe.Frames = value;
        else if (key == "nb_read_frames")
            probe.ReadFrames = value.toInt();
    }
    return probe;
}

QString DecodeErrors(const QString& path) {
    const TRun run =
        Run(FFMPEG_PROGRAM, {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
    // A failure with no message still yields non-empty text, so callers that test isEmpty() do not
    // take it for a clean decode.
    if (run.ExitCode != 0 && run.Err.isEmpty())
        return "ffmpeg failed";
    return QString::fromUtf8(run.Err);
}

QImage FirstFrame(const QString& path, int width, int height) {
    const TRun run = Run(FFMPEG_PROGRAM, {"-v", "error", "-nostdin", "-i", path, "-frames:v", "1",
                                          "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    // The output must be exactly width*height*4 bytes (160x128 gives 81920); anything else yields
    // a null image.
    if (run.ExitCode != 0 || run.Out.size() != qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), run.Out.constData() + qsizetype(y) * width * 4,
               size_t(width) * 4);
    return image;
}

QList<int> KeyFrames(const QString& path) {
    const TRun run = Run(FFPROBE_PROGRAM, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=flags", "-of", "csv=p=0", path});
    QList<int> keys;
    int index = 0;
    // Each non-blank csv line is one packet, so the index is the packet's position, and flags
    // containing K mark a key frame.
    for (const QByteArray& line : run.Out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (line.contains('K'))
            keys.append(index);
        ++index;
    }
    return keys;
}

#ifdef Q_OS_UNIX
bool CanLimitFileSize() {
    return true;
}

// The child ignores SIGXFSZ, so writes past the soft limit fail instead of killing it. An
// exception from body counts as failure, and _exit ends the child without running the copied
// process's exit handlers. The parent returns the exit code, or 128 plus the signal number.
int RunWithFileSizeLimit(long fileSizeLimit, const std::function<bool()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void LiftFileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is raised; it cannot go beyond the hard limit.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}
#else
bool CanLimitFileSize() {
    return false;
}

// Returns -1 where fork is unavailable; callers check CanLimitFileSize first.
int RunWithFileSizeLimit(long, const std::function<bool()>&) {
    return -1;
}

void LiftFileSizeLimit() {}
#endif

} // namespace VideoTest
