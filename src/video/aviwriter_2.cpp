/*
 * Turns a run of pictures into an AVI movie along one of two paths. Uncompressed frames go to a
 * TAVICreator, and ThrowCreatorError turns its Boolean failures into EAviWriterError. Compressed
 * frames pass through an FFmpeg encoder, scaler and AVI muxer, all held in one TCompressedMovie
 * and written into a QSaveFile. A compressor is chosen beforehand by four-character code (Choose),
 * and option settings are kept per encoder name. A movie runs BeginMovie, AddMovieFrame per
 * picture, then (compressed) RequestFinish before FinishMovie; FActivePath records the open path,
 * and a new BeginMovie or the destructor completes it.
 */
#include "aviwriter_2.h"

#include "encoders.h"
#include "ffmpegapi.h"
#include "fileio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QSet>

#include <cerrno>
#include <cstring>

using namespace Encoders;

namespace {

// Size of the buffer FFmpeg's I/O context collects output in before calling WritePacket; the
// QSaveFile is opened unbuffered because of it.
constexpr int kIoBufferSize = 64 * 1024;

// Casting to quint32 shows a negative FFmpeg error code in two's complement, so -1 reads FFFFFFFF;
// the width of 8 pads short codes with leading zeros.
QString Hex8(int code) {
    return QString("%1").arg(quint32(code), 8, 16, QChar('0')).toUpper();
}

QString Quoted(const QString& path) {
    return '"' + path + '"';
}

// Used when a write fails mid-movie; the movie has already been abandoned by then, so the wording
// about removal holds.
QString WriteFailedMessage(const QString& path, const QString& reason) {
    return QString("Could not write the movie file %1 (%2); the incomplete file was removed")
        .arg(Quoted(path), reason);
}

// Same as WriteFailedMessage, for failures while completing a movie: flushing, writing the trailer
// or the final rename.
QString CompleteFailedMessage(const QString& path, const QString& reason) {
    return QString("Could not complete the movie file %1 (%2); the incomplete file was removed")
        .arg(Quoted(path), reason);
}

// A picture that cannot give pixels (a null image): errno's "invalid argument".
EAviWriterError NoPixelsError() {
    return EAviWriterError("Failed to retrieve bitmap header and pixels. Err: " +
                           QString::number(EINVAL));
}

// True for the "J" pixel formats, which are the plain YUV layouts in full range; OpenEncoding uses
// this to set the scaler's range.
bool IsFullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

// Maps each "J" format to the plain format with the same layout, so the scaler is created without
// the deprecated formats; any other format passes through unchanged.
AVPixelFormat PlainFormat(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// FFmpeg writes the compressed movie through these into a QSaveFile.
int WritePacket(void* opaque, uint8_t* buffer, int size) {
    // The opaque pointer is the movie's QSaveFile, passed to avio_alloc_context in OpenEncoding;
    // FFmpeg expects the byte count on success and a negative code on failure.
    auto* file = static_cast<QSaveFile*>(opaque);
    return FileIo::WriteAll(*file, reinterpret_cast<const char*>(buffer), size) ? size
                                                                                : AVERROR(EIO);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<QSaveFile*>(opaque);
    // AVSEEK_FORCE is only a hint and is cleared so the comparisons below see the plain mode.
    whence &= ~AVSEEK_FORCE;
    // AVSEEK_SIZE asks for the file's size without moving the position.
    if (whence == AVSEEK_SIZE)
        return file->size();
    // A whence not handled below leaves target at -1 and so reports EIO.
    qint64 target = -1;
    // Example: at position 100, SEEK_CUR with offset -20 gives target 80; a result below zero is
    // refused before seeking.
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = file->pos() + offset;
    else if (whence == SEEK_END)
        target = file->size() + offset;
    if (target < 0 || !file->seek(target))
        return AVERROR(EIO);
    return target;
}

} // namespace

// Everything one compressed movie holds, released together. The settings are
// taken when the movie begins, so choosing another compressor meanwhile does
// not touch it.
struct TCompressedMovie {
    // Target file path; the QSaveFile replaces it only on commit.
    QString Path;
    // Four-character code of the chosen compressor, used as the stream's codec tag when the
    // encoder gives none.
    quint32 Tag = 0;
    const AVCodec* Codec = nullptr;
    // Width, height, frame time, quality and options fixed when the movie begins; every frame is
    // fitted to Setup.Width x Setup.Height.
    TEncoderSetup Setup;
    // Every KeyInterval-th frame is forced to be a key frame; kept at least 1 because WriteFrame
    // divides by it.
    int KeyInterval = 1;
    std::unique_ptr<QSaveFile> File;
    // Custom I/O context that routes the muxer's output through WritePacket and SeekFile into
    // File.
    AVIOContext* Io = nullptr;
    AVFormatContext* Format = nullptr;
    AVStream* Stream = nullptr;
    AVCodecContext* Encoder = nullptr;
    SwsContext* Scaler = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    // Set once a frame has reached the encoder; FreeEncoder is told of it.
    bool FramesSent = false;

    // The I/O context records a failed WritePacket or SeekFile as a negative error, which the
    // muxer's return value may not carry; callers check this to report the file system's reason.
    bool IoFailed() const { return Io && Io->error < 0; }

    // Releases the encoder, scaler, frame and packet; the FFmpeg free calls used here reset their
    // pointers, and Scaler is reset by hand.
    void FreeEncoding() {
        FreeEncoder(&Encoder, FramesSent);
        Ff().sws_freeContext(Scaler);
        Scaler = nullptr;
        Ff().av_frame_free(&Frame);
        Ff().av_packet_free(&Packet);
    }

    ~TCompressedMovie() {
        FreeEncoding();
        if (Format) {
            // The format context is detached from Io first, because Io and its buffer are freed
            // separately just below.
            Format->pb = nullptr;
            Ff().avformat_free_context(Format);
        }
        if (Io) {
            // The buffer is freed through Io->buffer, not the pointer first allocated, because the
            // context may have replaced its buffer.
            Ff().av_freep(&Io->buffer);
            Ff().avio_context_free(&Io);
        }
        if (File)
            File->cancelWriting(); // the temporary file goes; the target stays untouched
    }
};

// Only a default frame size is set here, from the primary screen when a GUI application runs, or
// 640 x 480 otherwise.
TAviWriter_2::TAviWriter_2() : FCreator(std::make_unique<TAVICreator>()) {
    // Nothing of FFmpeg here: every view owns a writer, and most never write
    // a compressed movie (the loader quietens FFmpeg's log, see ffmpegapi.cpp).
    QSize screen(640, 480);
    // qobject_cast guards against a console application, where asking for screens is not possible.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->size();
    // A tenth of the screen, rounded down to a multiple of 16 by SetWidth and SetHeight: 1920 x
    // 1080 gives 192 x 108, then 192 x 96.
    SetWidth(screen.width() / 10);
    SetHeight(screen.height() / 10);
}

TAviWriter_2::~TAviWriter_2() {
    // A movie still open is completed, as releasing its file would.
    try {
        // Only EAviWriterError is caught, so a movie that fails to complete does not throw out of
        // the destructor.
        EndActiveMovie();
    } catch (const EAviWriterError&) {
    }
}

void TAviWriter_2::SetWidth(int value) {
    // Negative values become 0, and others round down to a multiple of 16: 100 becomes 96, 15
    // becomes 0.
    FWidth = std::max(0, value) / 16 * 16;
}

void TAviWriter_2::SetHeight(int value) {
    FHeight = std::max(0, value) / 16 * 16;
}

void TAviWriter_2::SetCompressionQuality(int value) {
    // Values outside 0..10000 are clamped to the nearest end.
    FCompressionQuality = std::clamp(value, 0, 10000);
}

int TAviWriter_2::KeyFrameInterval(int frameTime) {
    return Encoders::KeyFrameInterval(frameTime);
}

// Returns an ARGB32 picture of exactly width x height: the picture itself when its size already
// matches, else scaled to fill (stretch) or centred on opaque black, cropped where it is larger.
QImage TAviWriter_2::FitFrame(const QImage& picture, int width, int height, bool stretch) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    if (source.width() == width && source.height() == height)
        return source;
    // Scaling may return another format, so the result is converted again to keep 4 bytes per
    // pixel for the encoder.
    if (stretch)
        return source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    QImage frame(width, height, QImage::Format_ARGB32);
    frame.fill(0xFF000000);
    // Integer division truncates toward zero: a larger picture loses the odd
    // pixel on the right and bottom, a smaller one sits that much left and up.
    const int dx = (width - source.width()) / 2;
    const int dy = (height - source.height()) / 2;
    // x0..x1 and y0..y1 are the frame's columns and rows the picture covers; the loop copies
    // nothing when the picture does not overlap the frame horizontally.
    const int x0 = std::max(0, dx);
    const int x1 = std::min(width, dx + source.width());
    const int y0 = std::max(0, dy);
    const int y1 = std::min(height, dy + source.height());
    for (int y = y0; y < y1 && x0 < x1; ++y)
        std::memcpy(frame.scanLine(y) + x0 * 4, source.constScanLine(y - dy) + (x0 - dx) * 4,
                    size_t(x1 - x0) * 4);
    return frame;
}

// --- compressor choice ---

namespace {

// What a picture size becomes as a compressed movie's frame (Width, Height).
int FrameSide(int picture) {
    // Same rounding as SetWidth: 100 gives 96, negative gives 0.
    return std::max(0, picture) / 16 * 16;
}

// A format nearly every encoder takes (CIF at 25 frames per second), for a
// choice made before the movie's own format is known.
constexpr QSize kCommonSize(352, 288);
constexpr int kCommonFrameTime = 40;

// Appended to a message: where and why, in the system's or FFmpeg's words.
QString At(const QString& path, const QString& reason) {
    return QString(" for %1 (%2)").arg(Quoted(path), reason);
}

} // namespace

// Uses the writer's own frame size and frame time.
void TAviWriter_2::ListCompressors(QStringList& strings) const {
    ListCompressors(strings, FWidth, FHeight, FFrameTime);
}

QStringList TAviWriter_2::ListCompressors() const {
    QStringList strings;
    ListCompressors(strings);
    return strings;
}

// Lists "No Compression" first, then one line "CODE name" for each encoder that opens for the
// picture's frame size at frameTime.
void TAviWriter_2::ListCompressors(QStringList& strings, int pictureWidth, int pictureHeight,
                                   int frameTime) const {
    strings.clear();
    strings << "No Compression";
    const TEncoderSetup setup{
        FrameSide(pictureWidth), FrameSide(pictureHeight), frameTime, FCompressionQuality, {}};
    // Frame sides below 16 round to 0 here, so small pictures list only "No Compression".
    if (setup.Width == 0 || setup.Height == 0 || frameTime < 1)
        return; // no encoder makes frames of nothing
    QSet<quint32> listed;
    for (const AVCodec* codec : AviEncoders()) {
        // An encoder whose code is already listed is skipped, so each code appears once, under its
        // first encoder.
        if (listed.contains(AviTag(codec)))
            continue;
        // A code of 0 means the encoder gave none for this setup and is not listed; both the
        // encoder's own tag and the opened code are marked as listed.
        const quint32 code = OpenedCode(codec, setup);
        if (code == 0 || listed.contains(code))
            continue;
        listed.insert(AviTag(codec));
        listed.insert(code);
        strings << FourCCToText(code) + ' ' + QString::fromUtf8(codec->name);
    }
}

QStringList TAviWriter_2::ListCompressors(int pictureWidth, int pictureHeight,
                                          int frameTime) const {
    QStringList strings;
    ListCompressors(strings, pictureWidth, pictureHeight, frameTime);
    return strings;
}

QString TAviWriter_2::CompressorsUnavailable() {
    // Empty when the FFmpeg libraries loaded.
    if (FfmpegApi())
        return {};
    return "Only uncompressed movies can be made: the FFmpeg libraries could not be loaded (" +
           FfmpegLoadError() + ')';
}

void TAviWriter_2::SelectCompressor(const QString& fourCC) {
    // Not strict: the frame size is not final, so the current size at FFrameTime, the common size
    // at FFrameTime and the common size at 40 ms are tried in turn.
    Choose(fourCC, {QSize(FWidth, FHeight), kCommonSize}, FFrameTime, false);
}

void TAviWriter_2::SelectCompressor(const QString& fourCC, int pictureWidth, int pictureHeight,
                                    int frameTime) {
    // Strict: only the picture's own frame size and frameTime count.
    Choose(fourCC, {QSize(FrameSide(pictureWidth), FrameSide(pictureHeight))}, frameTime, true);
}

// Chooses the first encoder for the code that opens for one of the frame
// sizes at frameTime (strict) or, failing that, for the common format.
void TAviWriter_2::Choose(const QString& fourCC, const QList<QSize>& sizes, int frameTime,
                          bool strict) {
    // Only the first four characters are the code, so a line from ListCompressors such as "CODE
    // name" selects its code.
    const QString code = fourCC.left(4);
    // The previous choice is cleared before anything can throw, so a failed choice leaves no
    // compressor chosen, which means uncompressed movies.
    FCompressorFourCC.clear();
    FCompressorName.clear();
    FCompressorDescription.clear();
    FCompressorHasQuality = false;
    FCodec = nullptr;
    // An empty code chooses uncompressed movies.
    if (code.isEmpty())
        return;
    // The first point where the writer needs FFmpeg; without it only
    // uncompressed movies can be made, and the user hears why.
    if (!FfmpegApi())
        throw EAviWriterError("No compressor for " + code +
                              " available: the FFmpeg libraries could not be loaded (" +
                              FfmpegLoadError() + ')');
    const QList<const AVCodec*> candidates = EncodersFor(TextToFourCC(code));
    QList<TEncoderSetup> setups;
    for (const QSize& size : sizes)
        setups.append({size.width(), size.height(), frameTime, FCompressionQuality, {}});
    if (!strict)
        setups.append(
            {kCommonSize.width(), kCommonSize.height(), kCommonFrameTime, FCompressionQuality, {}});
    const AVCodec* codec = nullptr;
    QString reason; // why the first try failed: the movie's own format
    // Setups are tried in order, and every encoder for the code within each one; the first encoder
    // that opens wins.
    for (const TEncoderSetup& base : setups) {
        for (const AVCodec* candidate : candidates) {
            TEncoderSetup setup = base;
            // Each encoder is tried with the options saved under its own name.
            setup.Options = FSettings.value(QString::fromUtf8(candidate->name));
            QString why = setup.Width < 16 || setup.Height < 16
                              ? QString("a compressed movie needs frames of at least 16 x 16 "
                                        "pixels")
                              : QString();
            if (why.isEmpty() && setup.FrameTime > 0 && EncoderOpens(candidate, setup, &why)) {
                codec = candidate;
                break;
            }
            // Only the first failure is kept, which is the movie's own format on the first
            // encoder.
            if (reason.isEmpty())
                reason = why;
        }
        if (codec)
            break;
    }
    if (!codec) {
        QString message = "No compressor for " + code + " available";
        // The format appears in the message only when strict, since otherwise the first setup is
        // not final.
        if (strict)
            message += QString(" for frames of %1 x %2 at %3 ms per frame")
                           .arg(sizes.first().width())
                           .arg(sizes.first().height())
                           .arg(frameTime);
        if (!reason.isEmpty())
            message += ": " + reason;
        throw EAviWriterError(message);
    }
    FCompressorFourCC = code;
    FCodec = codec;
    FCompressorName = QString::fromUtf8(codec->name);
    FCompressorDescription = QString::fromUtf8(codec->long_name ? codec->long_name : codec->name);
    // Whether the encoder takes a quality setting at all, by QualityScale.
    FCompressorHasQuality = QualityScale(codec).Kind != TQualityScale::qkNone;
}

// The encoder that writes the chosen code and opens for the format: the
// chosen one, else another for the same code; null with FFmpeg's reason why
// the chosen one does not.
const AVCodec* TAviWriter_2::EncoderFor(int width, int height, int frameTime,
                                        QString* reason) const {
    // The chosen encoder comes first; the others for the same code are tried after it. reason must
    // not be null, and only the first failure is kept in it.
    QList<const AVCodec*> candidates{FCodec};
    for (const AVCodec* codec : EncodersFor(TextToFourCC(FCompressorFourCC)))
        if (codec != FCodec)
            candidates.append(codec);
    for (const AVCodec* codec : candidates) {
        const TEncoderSetup setup{width, height, frameTime, FCompressionQuality,
                                  FSettings.value(QString::fromUtf8(codec->name))};
        QString why;
        if (EncoderOpens(codec, setup, &why))
            return codec;
        if (reason->isEmpty())
            *reason = why;
    }
    return nullptr;
}

// Uncompressed movies keep the picture's size, clamped to 0 or more; compressed ones cut each side
// to a multiple of 16: 100 x 75 gives 96 x 64.
QSize TAviWriter_2::MovieFrameSize(int pictureWidth, int pictureHeight) const {
    if (FCompressorFourCC.isEmpty())
        return {std::max(0, pictureWidth), std::max(0, pictureHeight)};
    return {FrameSide(pictureWidth), FrameSide(pictureHeight)};
}

// Returns empty when a movie of this picture size and frame time can start with the current
// choice, else the reason in the user's words.
QString TAviWriter_2::CheckMovie(int pictureWidth, int pictureHeight, int frameTime) const {
    if (frameTime < 1)
        return QString("The frame time must be at least 1 millisecond, not %1").arg(frameTime);
    if (FCompressorFourCC.isEmpty()) {
        // The same rule TAVICreator enforces with aeBadSize: 101 x 50 and 1 x 1 are refused, 2 x 2
        // passes.
        if (pictureWidth < 2 || pictureHeight < 2 || pictureWidth % 2 || pictureHeight % 2)
            return QString("An uncompressed movie needs a picture of even width and height, at "
                           "least 2 x 2, not %1 x %2")
                .arg(pictureWidth)
                .arg(pictureHeight);
        return {};
    }
    const QSize frame = MovieFrameSize(pictureWidth, pictureHeight);
    return CheckCompressed(frame.width(), frame.height(), frameTime);
}

// Why the chosen compressor cannot make frames of width x height at
// frameTime; empty when it can, with the encoder that will in *codec.
QString TAviWriter_2::CheckCompressed(int width, int height, int frameTime,
                                      const AVCodec** codec) const {
    // Checked before FFmpeg is needed, so tiny frames are refused even when the libraries are
    // missing.
    if (width < 16 || height < 16)
        return QString("A compressed movie needs frames of at least 16 x 16 pixels (each side is "
                       "cut to a multiple of 16), not %1 x %2")
            .arg(width)
            .arg(height);
    if (!FfmpegApi())
        return "No compressor for " + FCompressorFourCC +
               " available: the FFmpeg libraries could not be loaded (" + FfmpegLoadError() + ')';
    QString reason;
    const AVCodec* found = EncoderFor(width, height, frameTime, &reason);
    if (!found)
        return QString("The compressor %1 (%2) cannot make frames of %3 x %4 at %5 ms per frame: "
                       "%6")
            .arg(FCompressorFourCC, FCompressorName)
            .arg(width)
            .arg(height)
            .arg(frameTime)
            .arg(reason);
    // codec may be null when only the answer is wanted.
    if (codec)
        *codec = found;
    return {};
}

// Empty without a chosen compressor; otherwise the encoder's options, naming its quality option
// when it has one, with the saved settings marked as chosen.
TCompressorOptions TAviWriter_2::CompressorOptions() const {
    if (!FCodec)
        return {};
    const TQualityScale scale = QualityScale(FCodec);
    TCompressorOptions options(FCodec, scale.Kind == TQualityScale::qkOption
                                           ? QString::fromUtf8(scale.Option)
                                           : QString());
    options.SetChosen(FSettings.value(FCompressorName));
    return options;
}

void TAviWriter_2::SetCompressorOptions(const TCompressorOptions& options) {
    if (!FCodec)
        throw EAviWriterError("No compressor is chosen");
    // Options built for another encoder are refused, since settings are stored under the current
    // compressor's name.
    if (options.Codec() != FCodec)
        throw EAviWriterError(QString("These options are for the compressor %1, not for %2")
                                  .arg(options.Encoder(), FCompressorName));
    // Checked like the choice: the movie's own format is not known yet.
    QString reason;
    bool opens = false;
    // The same trial formats as a non-strict choice: the current size at FFrameTime, then the
    // common size at 40 ms; the first that opens accepts the options.
    for (const QSize size : {QSize(FWidth, FHeight), kCommonSize}) {
        const TEncoderSetup setup{size.width(), size.height(),
                                  size == kCommonSize ? kCommonFrameTime : FFrameTime,
                                  FCompressionQuality, options.Chosen()};
        QString why;
        // A zero side or frame time counts as not opening, without asking FFmpeg.
        opens = setup.Width > 0 && setup.Height > 0 && setup.FrameTime > 0 &&
                EncoderOpens(FCodec, setup, &why);
        if (opens)
            break;
        if (reason.isEmpty())
            reason = why;
    }
    if (!opens)
        throw EAviWriterError(
            QString("The compressor %1 does not start with these options: %2")
                .arg(FCompressorName, reason.isEmpty() ? QString("no reason given") : reason));
    // Saved only after the encoder opened with them, keyed by encoder name.
    FSettings[FCompressorName] = options.Chosen();
}

TAviWriter_2::TSettings TAviWriter_2::CompressorSettings() const {
    return FCodec ? FSettings.value(FCompressorName) : TSettings();
}

void TAviWriter_2::SetCompressorSettings(const TSettings& settings) {
    // Taken before the check below; without a compressor it is empty and unused.
    TCompressorOptions options = CompressorOptions();
    if (!FCodec) {
        // Clearing settings without a compressor does nothing; giving some is an error.
        if (!settings.isEmpty())
            throw EAviWriterError("No compressor is chosen");
        return;
    }
    options.SetChosen(settings);
    SetCompressorOptions(options);
}

void TAviWriter_2::ConfigureCompressor(QObject* parent) {
    // Nothing happens without a chosen compressor, a dialog callback or options to show.
    if (!FCodec || !OnConfigureCompressor)
        return;
    TCompressorOptions options = CompressorOptions();
    if (options.IsEmpty())
        return;
    // The callback returns true when the user accepted; the edited options are then checked and
    // saved, and may throw.
    if (OnConfigureCompressor(parent, options))
        SetCompressorOptions(options);
}

// --- movie ---

void TAviWriter_2::CheckFrameTime() const {
    if (FFrameTime < 1)
        throw EAviWriterError(
            QString("The frame time must be at least 1 millisecond, not %1").arg(FFrameTime));
}

// Completes whichever movie is open; no-op when none is.
void TAviWriter_2::EndActiveMovie() {
    if (FActivePath == mpUncompressed)
        FinishUncompressed();
    else if (FActivePath == mpCompressed)
        CompleteCompressed();
}

// While a movie is open, the frames written so far; otherwise the frames of the last completed
// movie, 0 when it was discarded.
int TAviWriter_2::MovieFrames() const {
    if (FActivePath == mpUncompressed)
        return FCreator->FramesWritten();
    if (FActivePath == mpCompressed)
        return FFrameCount;
    return FMovieFrames;
}

void TAviWriter_2::BeginMovie(const QImage& bitmap) {
    // Done first so an error below does not leave the previous movie open.
    EndActiveMovie(); // a movie still open is completed first
    FMovieFrames = 0;
    if (!FWavFileName.isEmpty())
        throw EAviWriterError("Movies with sound are not supported");
    CheckFrameTime();
    FLimitHit = false;
    // The compressed path ignores the bitmap; its frames are FWidth x FHeight, and every picture
    // is fitted to them.
    if (FCompressorFourCC.isEmpty())
        BeginUncompressed(bitmap);
    else
        BeginCompressed();
}

void TAviWriter_2::AddMovieFrame(const QImage& bitmap) {
    // With no movie open the chosen compressor decides, so the matching path reports that no movie
    // was begun.
    const TMoviePath path = FActivePath != mpNone         ? FActivePath
                            : FCompressorFourCC.isEmpty() ? mpUncompressed
                                                          : mpCompressed;
    if (path == mpUncompressed) {
        AddUncompressed(bitmap);
        return;
    }
    if (!FVideoInitialized || !FMovie)
        throw EAviWriterError("Video must be initialized.");
    if (bitmap.isNull())
        throw NoPixelsError();
    // FitFrame converts to ARGB32, the layout the scaler reads.
    WriteFrame(FitFrame(bitmap, FMovie->Setup.Width, FMovie->Setup.Height, FStretch));
}

void TAviWriter_2::RequestFinish() {
    // Stops further frames; FinishMovie then completes the compressed movie without complaint.
    FVideoInitialized = false;
    FFinishRequested = true;
}

void TAviWriter_2::FinishMovie() {
    const TMoviePath path = FActivePath != mpNone         ? FActivePath
                            : FCompressorFourCC.isEmpty() ? mpUncompressed
                                                          : mpCompressed;
    // The uncompressed path needs no request first.
    if (path == mpUncompressed) {
        FinishUncompressed();
        return;
    }
    if (!FFinishRequested) {
        // Released without a request: the file is still completed, as
        // releasing it would, but the caller hears of the wrong order.
        if (FMovie)
            CompleteCompressed();
        FVideoInitialized = false;
        throw EAviWriterError("Video must be finalized");
    }
    // Cleared first so a failure below leaves no stale request for the next movie.
    FFinishRequested = false;
    if (FMovie)
        CompleteCompressed();
}

// --- uncompressed path ---

void TAviWriter_2::ThrowCreatorError() {
    // Always throws: maps the creator's last error to a message for the user.
    const TAVICreator& creator = *FCreator;
    const QString path = Quoted(creator.FileName());
    // When the creator closed the movie itself (abandoned, or completed at a limit), no movie is
    // active any more.
    if (!creator.IsOpen())
        FActivePath = mpNone;
    switch (creator.LastError()) {
    case TAVICreator::aeBadSize:
        throw EAviWriterError(QString("Could not start the movie %1: an uncompressed movie needs a "
                                      "picture of even width and height, at least 2 x 2")
                                  .arg(path));
    case TAVICreator::aeCreateFailed:
        throw EAviWriterError(
            QString("Could not create the movie file %1 (%2)").arg(path, creator.LastErrorText()));
    case TAVICreator::aeOutOfMemory:
        throw EAviWriterError(
            QString("Not enough memory to write the movie file %1; the incomplete file was removed")
                .arg(path));
    case TAVICreator::aeIndexFull:
    case TAVICreator::aeSizeLimit:
        // The movie was completed without this frame; this and every later
        // frame say so.
        FLimitHit = true;
        // The creator already completed the file, so its frame count is the movie's result.
        FMovieFrames = creator.FramesWritten();
        if (creator.LastError() == TAVICreator::aeSizeLimit && creator.FramesWritten() > 0)
            FLimitMessage = QString("The movie %1 reached the size limit of an AVI file (%2 "
                                    "bytes); it was completed with the %3 frames written before")
                                .arg(path)
                                .arg(FCreator->SizeLimit)
                                .arg(creator.FramesWritten());
        else if (creator.LastError() == TAVICreator::aeSizeLimit)
            FLimitMessage = QString("A frame of the movie %1 is larger than an AVI file can hold "
                                    "(%2 bytes); nothing was written")
                                .arg(path)
                                .arg(FCreator->SizeLimit);
        else if (creator.FramesWritten() > 0)
            FLimitMessage = QString("The movie %1 reached the most frames its index holds (%2); "
                                    "it was completed with the %3 frames written before")
                                .arg(path)
                                .arg(FCreator->IndexCapacity)
                                .arg(creator.FramesWritten());
        else
            FLimitMessage = QString("The index of the movie %1 holds no frames (%2); nothing was "
                                    "written")
                                .arg(path)
                                .arg(FCreator->IndexCapacity);
        // FLimitMessage is kept so AddUncompressed repeats it for every later frame.
        throw EAviWriterError(FLimitMessage);
    case TAVICreator::aeBadBitmap:
        throw NoPixelsError();
    case TAVICreator::aeNotOpen:
        throw EAviWriterError("Video must be initialized.");
    // A write failure and an unknown state both fall through to the write-failed message after the
    // switch.
    case TAVICreator::aeWriteFailed:
    case TAVICreator::aeNone:
        break;
    }
    throw EAviWriterError(WriteFailedMessage(creator.FileName(), creator.LastErrorText()));
}

void TAviWriter_2::BeginUncompressed(const QImage& bitmap) {
    // Width and height are passed as 0 because the first bitmap's size and format describe the
    // movie.
    if (!FCreator->OpenMovie(FFileName, 0, 0, FFrameTime, 100, &bitmap))
        ThrowCreatorError();
    FActivePath = mpUncompressed;
}

void TAviWriter_2::AddUncompressed(const QImage& bitmap) {
    if (!FCreator->IsOpen()) {
        // After a limit the creator has closed the movie; later frames get the same message rather
        // than "not initialized".
        if (FLimitHit)
            throw EAviWriterError(FLimitMessage); // the frame is not in the movie
        throw EAviWriterError("Video must be initialized.");
    }
    // A null picture goes to the creator unchanged, whose failure ThrowCreatorError reports.
    QImage frame = bitmap;
    // Every frame takes the first one's size and depth, which the headers describe.
    const QSize size = FCreator->FrameSize();
    if (!frame.isNull() && frame.size() != size)
        frame = FitFrame(frame, size.width(), size.height(), FStretch);
    // Converted to the depth the headers describe: BGR888 for 24 bits, ARGB32 otherwise, as TDib
    // expects.
    if (!frame.isNull())
        frame = frame.convertToFormat(FCreator->FrameBitCount() == 24 ? QImage::Format_BGR888
                                                                      : QImage::Format_ARGB32);
    if (!FCreator->AddBitmapFrame(frame))
        ThrowCreatorError();
}

void TAviWriter_2::FinishUncompressed() {
    // Cleared first so a failure below does not leave this path marked active.
    FActivePath = mpNone;
    if (FCreator->IsOpen() && FCreator->FramesWritten() == 0) {
        // No frame: no movie, and whatever stood at the target stays.
        FCreator->CloseMovie(true);
        FMovieFrames = 0;
        return;
    }
    // Read before closing, which ends the movie.
    const int frames = FCreator->FramesWritten();
    if (FCreator->CloseMovie(false)) {
        FMovieFrames = frames;
        return;
    }
    if (FCreator->LastError() == TAVICreator::aeNotOpen)
        return; // completed at a limit, or never begun
    // Any failure while closing leaves no movie, so no frames are counted.
    FMovieFrames = 0;
    if (FCreator->LastError() == TAVICreator::aeWriteFailed)
        throw EAviWriterError(
            CompleteFailedMessage(FCreator->FileName(), FCreator->LastErrorText()));
    ThrowCreatorError();
}

// --- compressed path ---

void TAviWriter_2::BeginCompressed() {
    // Everything that can refuse this movie is asked before the file is
    // created: an encoder that opens for these frames, then the file.
    const AVCodec* codec = nullptr;
    // The encoder is chosen for this movie's exact format; CheckCompressed may pick another
    // encoder for the same code when the chosen one does not open.
    const QString problem = CheckCompressed(FWidth, FHeight, FFrameTime, &codec);
    if (!problem.isEmpty())
        throw EAviWriterError(
            QString("Could not start the movie %1: %2").arg(Quoted(FFileName), problem));

    auto movie = std::make_unique<TCompressedMovie>();
    movie->Path = FFileName;
    movie->Codec = codec;
    movie->Tag = TextToFourCC(FCompressorFourCC);
    movie->Setup = {FWidth, FHeight, FFrameTime, FCompressionQuality,
                    FSettings.value(QString::fromUtf8(codec->name))};
    // At least 1, since WriteFrame takes the frame count modulo this value.
    movie->KeyInterval = std::max(1, Encoders::KeyFrameInterval(FFrameTime));
    FMovie = std::move(movie);
    try {
        // OpenEncoding works on FMovie, so the movie is stored before calling it.
        OpenEncoding();
    } catch (...) {
        // Destroying the movie frees what was built and cancels the QSaveFile, so a failed start
        // writes nothing at the target.
        FMovie.reset(); // nothing of it reached the disk
        throw;
    }
    FFrameCount = 0;
    FVideoInitialized = true;
    FFinishRequested = false;
    FActivePath = mpCompressed;
}

// The encoder, then the temporary file with the AVI header. The target is
// neither removed nor touched: QSaveFile writes beside it (beside the
// target of a symbolic link) and renames over it when the movie completes.
void TAviWriter_2::OpenEncoding() {
    TCompressedMovie& m = *FMovie;
    int error = 0;
    QString reason;
    m.Encoder = OpenEncoder(m.Codec, m.Setup, &error, &reason);
    // Scaler, frame and packet are only built when the encoder opened; any missing piece is
    // reported together below.
    if (m.Encoder) {
        // The "J" formats are the plain ones in full range; saying so keeps
        // the scaler from warning about them on every movie.
        m.Scaler = Ff().sws_getContext(
            m.Setup.Width, m.Setup.Height, AV_PIX_FMT_0RGB32, m.Setup.Width, m.Setup.Height,
            PlainFormat(m.Encoder->pix_fmt), SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (m.Scaler && IsFullRangeFormat(m.Encoder->pix_fmt)) {
            const int* table = Ff().sws_getCoefficients(SWS_CS_DEFAULT);
            // Source and destination are both marked full range; brightness 0, and contrast and
            // saturation 1 << 16, which is 1.0 in the 16.16 fixed point these take.
            Ff().sws_setColorspaceDetails(m.Scaler, table, 1, table, 1, 0, 1 << 16, 1 << 16);
        }
        m.Frame = Ff().av_frame_alloc();
        m.Packet = Ff().av_packet_alloc();
        if (m.Frame) {
            m.Frame->format = m.Encoder->pix_fmt;
            m.Frame->width = m.Setup.Width;
            m.Frame->height = m.Setup.Height;
            // Allocates the frame's planes for the encoder's pixel format; alignment 0 lets FFmpeg
            // choose.
            error = Ff().av_frame_get_buffer(m.Frame, 0);
            if (error < 0)
                reason = ErrorText(error);
        }
    }
    // With no FFmpeg reason recorded, the failure is reported as out of memory.
    if (!m.Encoder || !m.Scaler || !m.Frame || !m.Packet || error < 0)
        throw EAviWriterError("Failed to create compressed stream" +
                              At(m.Path, reason.isEmpty() ? ErrorText(AVERROR(ENOMEM)) : reason));

    m.File = std::make_unique<QSaveFile>(m.Path);
    // errno is cleared so a stale value is not reported; without one, EIO is reported.
    errno = 0;
    // Unbuffered because the I/O context already buffers kIoBufferSize bytes.
    if (!m.File->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int code = AVERROR(errno ? errno : EIO);
        throw EAviWriterError("Failed to create AVI video file. Err: $" + Hex8(code) +
                              At(m.Path, m.File->errorString()));
    }
    auto* buffer = static_cast<unsigned char*>(Ff().av_malloc(kIoBufferSize));
    if (buffer)
        m.Io = Ff().avio_alloc_context(buffer, kIoBufferSize, 1, m.File.get(), nullptr, WritePacket,
                                       SeekFile);
    if (!m.Io) {
        // Only reached when the context was not made, so the buffer is freed here.
        Ff().av_free(buffer);
        throw EAviWriterError("Failed to create AVI video file. Err: $" + Hex8(AVERROR(ENOMEM)) +
                              At(m.Path, ErrorText(AVERROR(ENOMEM))));
    }
    // The file name only labels the context; output goes through Io, set as pb below.
    int result = Ff().avformat_alloc_output_context2(&m.Format, AviFormat(), nullptr,
                                                     m.Path.toUtf8().constData());
    if (result < 0)
        throw EAviWriterError("Failed to create AVI video file. Err: $" + Hex8(result) +
                              At(m.Path, ErrorText(result)));
    m.Format->pb = m.Io;

    m.Stream = Ff().avformat_new_stream(m.Format, nullptr);
    if (!m.Stream)
        throw EAviWriterError("Failed to create AVI video stream" +
                              At(m.Path, ErrorText(AVERROR(ENOMEM))));
    // One tick per frame: 40 ms gives a time base of 40/1000 s and a frame rate of 1000/40, which
    // is 25.
    m.Stream->time_base = AVRational{m.Setup.FrameTime, 1000};
    m.Stream->avg_frame_rate = AVRational{1000, m.Setup.FrameTime};

    AVCodecParameters* parameters = m.Stream->codecpar;
    Ff().avcodec_parameters_from_context(parameters, m.Encoder);
    // An encoder that names the variant it writes knows its code best.
    if (parameters->codec_tag == 0)
        parameters->codec_tag = m.Tag;
    // Writes the AVI header into the temporary file through Io.
    result = Ff().avformat_write_header(m.Format, nullptr);
    // A file-system failure is checked before the muxer's result so the user sees the system's
    // reason.
    if (m.IoFailed())
        throw EAviWriterError(WriteFailedMessage(m.Path, FileIo::Reason(*m.File)));
    if (result < 0)
        throw EAviWriterError("Failed to set AVI stream format" + At(m.Path, ErrorText(result)));
}

// Always throws. Destroying the movie cancels the QSaveFile, so a file already at the target
// stays.
void TAviWriter_2::AbandonCompressed(const QString& message) {
    FMovie.reset(); // closes and removes the incomplete file
    FVideoInitialized = false;
    FActivePath = mpNone;
    FMovieFrames = 0;
    throw EAviWriterError(message);
}

// Hands every finished packet to the muxer: 0, or the encoder's error code.
// A failed write abandons the movie.
int TAviWriter_2::DrainPackets() {
    TCompressedMovie& m = *FMovie;
    for (;;) {
        // EAGAIN means the encoder needs more input; EOF follows the flush in CompleteCompressed;
        // either ends the drain without error.
        int result = Ff().avcodec_receive_packet(m.Encoder, m.Packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        // Packet times come in the encoder's time base and must be in the stream's before muxing.
        Ff().av_packet_rescale_ts(m.Packet, m.Encoder->time_base, m.Stream->time_base);
        m.Packet->stream_index = m.Stream->index;
        result = Ff().av_interleaved_write_frame(m.Format, m.Packet);
        // A write failure abandons the movie and throws, ending the loop; other muxer errors are
        // returned to the caller.
        if (m.IoFailed())
            AbandonCompressed(WriteFailedMessage(m.Path, FileIo::Reason(*m.File)));
        if (result < 0)
            return result;
    }
}

void TAviWriter_2::WriteFrame(const QImage& frame) {
    TCompressedMovie& m = *FMovie;
    // The encoder may still hold the previous frame's buffers; this gives the frame buffers it may
    // overwrite.
    int result = Ff().av_frame_make_writable(m.Frame);
    if (result >= 0) {
        const uint8_t* source[1] = {frame.constBits()};
        const int stride[1] = {int(frame.bytesPerLine())};
        Ff().sws_scale(m.Scaler, source, stride, 0, frame.height(), m.Frame->data,
                       m.Frame->linesize);
        // With a time base of one tick per frame, the frame number is its presentation time.
        m.Frame->pts = FFrameCount;
        // Forces a key frame every KeyInterval frames: with 25, frames 0, 25, 50 and so on; the
        // encoder decides the others.
        m.Frame->pict_type =
            FFrameCount % m.KeyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // Carries the encoder's quality setting on each frame.
        m.Frame->quality = m.Encoder->global_quality;
        result = Ff().avcodec_send_frame(m.Encoder, m.Frame);
    }
    if (result < 0)
        throw EAviWriterError("Failed to add Frame. Err: " + Hex8(result) +
                              At(m.Path, ErrorText(result)));
    m.FramesSent = true;
    result = DrainPackets();
    if (result < 0)
        throw EAviWriterError("Failed to add Frame. Err: " + Hex8(result) +
                              At(m.Path, ErrorText(result)));
    // Counted only after the frame was sent and its packets written, so a failed frame is not
    // counted.
    ++FFrameCount;
}

void TAviWriter_2::CompleteCompressed() {
    // Cleared first so the movie is no longer active even if completing it throws.
    FActivePath = mpNone;
    FVideoInitialized = false;
    if (FFrameCount == 0) {
        // No frame: no movie, and whatever stood at the target stays.
        FMovie.reset();
        FMovieFrames = 0;
        return;
    }
    TCompressedMovie& m = *FMovie;
    // A null frame flushes the encoder, and the drain then writes its remaining packets.
    int result = Ff().avcodec_send_frame(m.Encoder, nullptr);
    if (result >= 0)
        result = DrainPackets();
    if (result >= 0 && !m.IoFailed())
        result = Ff().av_write_trailer(m.Format);
    if (result >= 0 && !m.IoFailed())
        Ff().avio_flush(m.Io);
    // A file-system failure takes precedence over FFmpeg's result, since it carries the system's
    // reason.
    if (m.IoFailed())
        AbandonCompressed(CompleteFailedMessage(m.Path, FileIo::Reason(*m.File)));
    if (result < 0)
        AbandonCompressed(CompleteFailedMessage(m.Path, ErrorText(result)));
    // Commit renames the temporary file over the target; a failed rename leaves the target as it
    // was and abandons the movie.
    if (!m.File->commit())
        AbandonCompressed(CompleteFailedMessage(m.Path, FileIo::Reason(*m.File)));
    // Released after the commit, so the movie's destructor finds no file to cancel.
    m.File.reset();
    FMovie.reset();
    FMovieFrames = FFrameCount;
}
