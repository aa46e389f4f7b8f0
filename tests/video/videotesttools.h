// Helpers of the video tests: pictures, little-endian reads, and the FFmpeg
// command-line tools that check our files from the outside.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Readable QStrings in test failure reports.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace VideoTest {

// An opaque picture whose pixels differ from row to row and column to column.
QImage Picture(int width, int height, int seed = 0);

quint32 U32(const QByteArray& bytes, qsizetype offset);
quint16 U16(const QByteArray& bytes, qsizetype offset);
QByteArray Code(const QByteArray& bytes, qsizetype offset); // four characters
QByteArray ReadFile(const QString& path);

struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};
TRun Run(const QString& program, const QStringList& arguments);
bool HaveTools(); // ffprobe and ffmpeg

struct TProbe {
    bool Ok = false;
    QString Codec;
    int Width = 0;
    int Height = 0;
    QString FrameRate;   // r_frame_rate, e.g. "50/1"
    QString Frames;      // nb_frames as the header states it
    int ReadFrames = -1; // frames ffprobe counted by reading the file
    QString Error;
};
TProbe Probe(const QString& path);
// Decodes every frame; the decoder's complaints, empty when there were none.
QString DecodeErrors(const QString& path);
// The first frame decoded to 32-bit BGRA (as QImage ARGB32).
QImage FirstFrame(const QString& path, int width, int height);
// Indices of the packets flagged as key frames.
QList<int> KeyFrames(const QString& path);

// Whether RunWithFileSizeLimit works here (it needs fork and setrlimit).
bool CanLimitFileSize();
// Runs body in a forked child whose files may not grow past fileSizeLimit
// bytes (SIGXFSZ ignored, so writes fail with EFBIG). The child's exit code
// is returned: 0 when body returned true.
int RunWithFileSizeLimit(long fileSizeLimit, const std::function<bool()>& body);
// Lifts the limit again inside the child (up to the hard limit).
void LiftFileSizeLimit();

} // namespace VideoTest
