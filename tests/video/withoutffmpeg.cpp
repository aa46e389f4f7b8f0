// Run by the loading tests with FFmpeg's libraries hidden: what the writer
// offers and does without them, one line per question, for the test to read.
// Usage: mandel_video_without_ffmpeg MOVIE.avi
#include "aviwriter_2.h"
#include "ffmpegapi.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>

namespace {

void Print(const char* question, const QString& answer) {
    std::printf("%s: %s\n", question, qPrintable(answer));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mandel_video_without_ffmpeg MOVIE.avi\n");
        return 2;
    }
    TAviWriter_2 writer;
    Print("compressors", writer.ListCompressors().join('|'));
    Print("unavailable", TAviWriter_2::CompressorsUnavailable());
    try {
        writer.SelectCompressor("MJPG");
        Print("select", "chosen");
    } catch (const EAviWriterError& e) {
        Print("select", e.Message());
    }
    Print("chosen", writer.CompressorFourCC());
    Print("options", writer.CompressorOptions().IsEmpty() ? "none" : "some");

    writer.SetFileName(QString::fromLocal8Bit(argv[1]));
    writer.SetFrameTime(40);
    QImage picture(32, 24, QImage::Format_ARGB32);
    picture.fill(0xFF2060A0);
    try {
        writer.BeginMovie(picture);
        writer.AddMovieFrame(picture);
        writer.AddMovieFrame(picture);
        writer.RequestFinish();
        writer.FinishMovie();
        Print("uncompressed", "written");
    } catch (const EAviWriterError& e) {
        Print("uncompressed", e.Message());
    }
    Print("ffmpeg", FfmpegApi() ? "loaded" : "missing");
    return 0;
}
