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

constexpr int kIoBufferSize = 64 * 1024;

QString Hex8(int code) {
    return QString("%1").arg(quint32(code), 8, 16, QChar('0')).toUpper();
}

QString Quoted(const QString& path) {
    return '"' + path + '"';
}

QString WriteFailedMessage(const QString& path, const QString& reason) {
    return QString("Could not write the movie file %1 (%2); the incomplete file was removed")
        .arg(Quoted(path), reason);
}

QString CompleteFailedMessage(const QString& path, const QString& reason) {
    return QString("Could not complete the movie file %1 (%2); the incomplete file was removed")
        .arg(Quoted(path), reason);
}

// A picture that cannot give pixels (a null image): errno's "invalid argument".
EAviWriterError NoPixelsError() {
    return EAviWriterError("Failed to retrieve bitmap header and pixels. Err: " +
                           QString::number(EINVAL));
}

bool IsFullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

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
    auto* file = static_cast<QSaveFile*>(opaque);
    return FileIo::WriteAll(*file, reinterpret_cast<const char*>(buffer), size) ? size
                                                                                : AVERROR(EIO);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<QSaveFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return file->size();
    qint64 target = -1;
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
    QString Path;
    quint32 Tag = 0;
    const AVCodec* Codec = nullptr;
    TEncoderSetup Setup;
    int KeyInterval = 1;
    std::unique_ptr<QSaveFile> File;
    AVIOContext* Io = nullptr;
    AVFormatContext* Format = nullptr;
    AVStream* Stream = nullptr;
    AVCodecContext* Encoder = nullptr;
    SwsContext* Scaler = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    bool HeaderWritten = false;
    bool FramesSent = false;

    bool IoFailed() const { return Io && Io->error < 0; }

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
            Format->pb = nullptr;
            Ff().avformat_free_context(Format);
        }
        if (Io) {
            Ff().av_freep(&Io->buffer);
            Ff().avio_context_free(&Io);
        }
        if (File)
            File->cancelWriting(); // the temporary file goes; the target stays untouched
    }
};

TAviWriter_2::TAviWriter_2() : FCreator(std::make_unique<TAVICreator>()) {
    // Nothing of FFmpeg here: every view owns a writer, and most never write
    // a compressed movie (the loader quietens FFmpeg's log, see ffmpegapi.cpp).
    QSize screen(640, 480);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->size();
    SetWidth(screen.width() / 10);
    SetHeight(screen.height() / 10);
}

TAviWriter_2::~TAviWriter_2() {
    // A movie still open is completed, as releasing its file would.
    try {
        EndActiveMovie();
    } catch (const EAviWriterError&) {
    }
}

void TAviWriter_2::SetWidth(int value) {
    FWidth = std::max(0, value) / 16 * 16;
}

void TAviWriter_2::SetHeight(int value) {
    FHeight = std::max(0, value) / 16 * 16;
}

void TAviWriter_2::SetCompressionQuality(int value) {
    FCompressionQuality = std::clamp(value, 0, 10000);
}

int TAviWriter_2::KeyFrameInterval(int frameTime) {
    return Encoders::KeyFrameInterval(frameTime);
}

QImage TAviWriter_2::FitFrame(const QImage& picture, int width, int height, bool stretch) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    if (source.width() == width && source.height() == height)
        return source;
    if (stretch)
        return source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    QImage frame(width, height, QImage::Format_ARGB32);
    frame.fill(0xFF000000);
    // Integer division truncates toward zero: a larger picture loses the odd
    // pixel on the right and bottom, a smaller one sits that much left and up.
    const int dx = (width - source.width()) / 2;
    const int dy = (height - source.height()) / 2;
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

void TAviWriter_2::ListCompressors(QStringList& strings) const {
    strings.clear();
    strings << "No Compression";
    const TEncoderSetup setup{FWidth, FHeight, FFrameTime, FCompressionQuality, {}};
    QSet<quint32> listed;
    for (const AVCodec* codec : AviEncoders()) {
        if (listed.contains(AviTag(codec)))
            continue;
        const quint32 code = OpenedCode(codec, setup);
        if (code == 0 || listed.contains(code))
            continue;
        listed.insert(AviTag(codec));
        listed.insert(code);
        strings << FourCCToText(code) + ' ' + QString::fromUtf8(codec->name);
    }
}

QStringList TAviWriter_2::ListCompressors() const {
    QStringList strings;
    ListCompressors(strings);
    return strings;
}

void TAviWriter_2::SelectCompressor(const QString& fourCC) {
    const QString code = fourCC.left(4);
    FCompressorFourCC.clear();
    FCompressorName.clear();
    FCompressorDescription.clear();
    FCompressorHasQuality = false;
    FCodec = nullptr;
    if (code.isEmpty())
        return;
    // The first point where the writer needs FFmpeg; without it only
    // uncompressed movies can be made, and the user hears why.
    if (!FfmpegApi())
        throw EAviWriterError("No compressor for " + code +
                              " available: the FFmpeg libraries could not be loaded (" +
                              FfmpegLoadError() + ')');
    const TEncoderSetup setup{FWidth, FHeight, FFrameTime, FCompressionQuality, {}};
    const AVCodec* codec = FindEncoder(TextToFourCC(code), setup);
    if (!codec)
        throw EAviWriterError("No compressor for " + code + " available");
    FCompressorFourCC = code;
    FCodec = codec;
    FCompressorName = QString::fromUtf8(codec->name);
    FCompressorDescription = QString::fromUtf8(codec->long_name ? codec->long_name : codec->name);
    FCompressorHasQuality = QualityScale(codec).Kind != TQualityScale::qkNone;
}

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
    if (options.Codec() != FCodec)
        throw EAviWriterError(QString("These options are for the compressor %1, not for %2")
                                  .arg(options.Encoder(), FCompressorName));
    const TEncoderSetup setup{FWidth, FHeight, FFrameTime, FCompressionQuality, options.Chosen()};
    int error = 0;
    AVCodecContext* context;
    {
        TQuietLog quiet;
        context = OpenEncoder(FCodec, setup, &error);
    }
    if (!context)
        throw EAviWriterError(
            QString("The compressor %1 does not start with these options").arg(FCompressorName),
            ErrorText(error));
    FreeEncoder(&context, false);
    FSettings[FCompressorName] = options.Chosen();
}

TAviWriter_2::TSettings TAviWriter_2::CompressorSettings() const {
    return FCodec ? FSettings.value(FCompressorName) : TSettings();
}

void TAviWriter_2::SetCompressorSettings(const TSettings& settings) {
    TCompressorOptions options = CompressorOptions();
    if (!FCodec) {
        if (!settings.isEmpty())
            throw EAviWriterError("No compressor is chosen");
        return;
    }
    options.SetChosen(settings);
    SetCompressorOptions(options);
}

void TAviWriter_2::ConfigureCompressor(QObject* parent) {
    if (!FCodec || !OnConfigureCompressor)
        return;
    TCompressorOptions options = CompressorOptions();
    if (options.IsEmpty())
        return;
    if (OnConfigureCompressor(parent, options))
        SetCompressorOptions(options);
}

// --- movie ---

void TAviWriter_2::CheckFrameTime() const {
    if (FFrameTime < 1)
        throw EAviWriterError(
            QString("The frame time must be at least 1 millisecond, not %1").arg(FFrameTime));
}

void TAviWriter_2::EndActiveMovie() {
    if (FActivePath == mpUncompressed)
        FinishUncompressed();
    else if (FActivePath == mpCompressed)
        CompleteCompressed();
}

void TAviWriter_2::BeginMovie(const QImage& bitmap) {
    EndActiveMovie(); // a movie still open is completed first
    if (!FWavFileName.isEmpty())
        throw EAviWriterError("Movies with sound are not supported");
    CheckFrameTime();
    FSizeLimitHit = false;
    if (FCompressorFourCC.isEmpty())
        BeginUncompressed(bitmap);
    else
        BeginCompressed();
}

void TAviWriter_2::AddMovieFrame(const QImage& bitmap) {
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
    WriteFrame(FitFrame(bitmap, FMovie->Setup.Width, FMovie->Setup.Height, FStretch));
}

void TAviWriter_2::RequestFinish() {
    FVideoInitialized = false;
    FFinishRequested = true;
}

void TAviWriter_2::FinishMovie() {
    const TMoviePath path = FActivePath != mpNone         ? FActivePath
                            : FCompressorFourCC.isEmpty() ? mpUncompressed
                                                          : mpCompressed;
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
    FFinishRequested = false;
    if (FMovie)
        CompleteCompressed();
}

// --- uncompressed path ---

void TAviWriter_2::ThrowCreatorError() {
    const TAVICreator& creator = *FCreator;
    const QString path = Quoted(creator.FileName());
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
        throw EAviWriterError(QString("The movie %1 has more frames than its index holds (%2); "
                                      "the incomplete file was removed")
                                  .arg(path)
                                  .arg(FCreator->IndexCapacity));
    case TAVICreator::aeSizeLimit:
        FSizeLimitHit = true;
        FLimitMessage = QString("The movie %1 reached the size limit of an AVI file (%2 bytes); it "
                                "was completed with the %3 frames written before")
                            .arg(path)
                            .arg(FCreator->SizeLimit)
                            .arg(creator.FramesWritten());
        throw EAviWriterError(FLimitMessage);
    case TAVICreator::aeBadBitmap:
        throw NoPixelsError();
    case TAVICreator::aeNotOpen:
        throw EAviWriterError("Video must be initialized.");
    case TAVICreator::aeWriteFailed:
    case TAVICreator::aeNone:
        break;
    }
    throw EAviWriterError(WriteFailedMessage(creator.FileName(), creator.LastErrorText()));
}

void TAviWriter_2::BeginUncompressed(const QImage& bitmap) {
    if (!FCreator->OpenMovie(FFileName, 0, 0, FFrameTime, 100, &bitmap))
        ThrowCreatorError();
    FActivePath = mpUncompressed;
}

void TAviWriter_2::AddUncompressed(const QImage& bitmap) {
    if (!FCreator->IsOpen()) {
        if (FSizeLimitHit)
            throw EAviWriterError(FLimitMessage); // the frame is not in the movie
        throw EAviWriterError("Video must be initialized.");
    }
    QImage frame = bitmap;
    // Every frame takes the first one's size and depth, which the headers describe.
    const QSize size = FCreator->FrameSize();
    if (!frame.isNull() && frame.size() != size)
        frame = FitFrame(frame, size.width(), size.height(), FStretch);
    if (!frame.isNull())
        frame = frame.convertToFormat(FCreator->FrameBitCount() == 24 ? QImage::Format_BGR888
                                                                      : QImage::Format_ARGB32);
    if (!FCreator->AddBitmapFrame(frame))
        ThrowCreatorError();
}

void TAviWriter_2::FinishUncompressed() {
    FActivePath = mpNone;
    if (FCreator->CloseMovie(false) || FCreator->LastError() == TAVICreator::aeNotOpen)
        return;
    if (FCreator->LastError() == TAVICreator::aeWriteFailed)
        throw EAviWriterError(
            CompleteFailedMessage(FCreator->FileName(), FCreator->LastErrorText()));
    ThrowCreatorError();
}

// --- compressed path ---

void TAviWriter_2::BeginCompressed() {
    QFileInfo existing(FFileName);
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(FFileName))
        throw EAviWriterError("Could not delete " + FFileName +
                              " file might be in use. Try to close the folder if it's open in "
                              "Explorer");

    auto movie = std::make_unique<TCompressedMovie>();
    movie->Path = FFileName;
    movie->Codec = FCodec;
    movie->Tag = TextToFourCC(FCompressorFourCC);
    movie->Setup = {FWidth, FHeight, FFrameTime, FCompressionQuality,
                    FSettings.value(FCompressorName)};
    movie->KeyInterval = std::max(1, Encoders::KeyFrameInterval(FFrameTime));

    movie->File = std::make_unique<QSaveFile>(FFileName);
    errno = 0;
    if (!movie->File->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int code = AVERROR(errno ? errno : EIO);
        throw EAviWriterError("Failed to create AVI video file. Err: $" + Hex8(code),
                              movie->File->errorString());
    }
    auto* buffer = static_cast<unsigned char*>(Ff().av_malloc(kIoBufferSize));
    if (buffer)
        movie->Io = Ff().avio_alloc_context(buffer, kIoBufferSize, 1, movie->File.get(), nullptr,
                                            WritePacket, SeekFile);
    if (!movie->Io) {
        Ff().av_free(buffer);
        throw EAviWriterError("Failed to create AVI video file. Err: $" + Hex8(AVERROR(ENOMEM)));
    }
    const int result = Ff().avformat_alloc_output_context2(&movie->Format, AviFormat(), nullptr,
                                                           FFileName.toUtf8().constData());
    if (result < 0)
        throw EAviWriterError("Failed to create AVI video file. Err: $" + Hex8(result));
    movie->Format->pb = movie->Io;

    movie->Stream = Ff().avformat_new_stream(movie->Format, nullptr);
    if (!movie->Stream)
        throw EAviWriterError("Failed to create AVI video stream");
    movie->Stream->time_base = AVRational{FFrameTime, 1000};
    movie->Stream->avg_frame_rate = AVRational{1000, FFrameTime};

    FMovie = std::move(movie);
    FFrameCount = 0;
    FVideoInitialized = true;
    FFinishRequested = false;
    FActivePath = mpCompressed;
}

void TAviWriter_2::AbandonCompressed(const QString& message) {
    FMovie.reset(); // closes and removes the incomplete file
    FVideoInitialized = false;
    FActivePath = mpNone;
    throw EAviWriterError(message);
}

void TAviWriter_2::PrepareCompression() {
    TCompressedMovie& m = *FMovie;
    int error = 0;
    m.Encoder = OpenEncoder(m.Codec, m.Setup, &error);
    if (m.Encoder) {
        // The "J" formats are the plain ones in full range; saying so keeps
        // the scaler from warning about them on every movie.
        m.Scaler = Ff().sws_getContext(
            m.Setup.Width, m.Setup.Height, AV_PIX_FMT_0RGB32, m.Setup.Width, m.Setup.Height,
            PlainFormat(m.Encoder->pix_fmt), SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (m.Scaler && IsFullRangeFormat(m.Encoder->pix_fmt)) {
            const int* table = Ff().sws_getCoefficients(SWS_CS_DEFAULT);
            Ff().sws_setColorspaceDetails(m.Scaler, table, 1, table, 1, 0, 1 << 16, 1 << 16);
        }
        m.Frame = Ff().av_frame_alloc();
        m.Packet = Ff().av_packet_alloc();
        if (m.Frame) {
            m.Frame->format = m.Encoder->pix_fmt;
            m.Frame->width = m.Setup.Width;
            m.Frame->height = m.Setup.Height;
            error = Ff().av_frame_get_buffer(m.Frame, 0);
        }
    }
    if (!m.Encoder || !m.Scaler || !m.Frame || !m.Packet || error < 0) {
        m.FreeEncoding(); // the movie stays open: the next frame tries again
        throw EAviWriterError("Failed to create compressed stream", ErrorText(error));
    }

    AVCodecParameters* parameters = m.Stream->codecpar;
    Ff().avcodec_parameters_from_context(parameters, m.Encoder);
    // An encoder that names the variant it writes knows its code best.
    if (parameters->codec_tag == 0)
        parameters->codec_tag = m.Tag;
    const int result = Ff().avformat_write_header(m.Format, nullptr);
    if (result < 0 || m.IoFailed()) {
        if (m.IoFailed())
            AbandonCompressed(WriteFailedMessage(m.Path, FileIo::Reason(*m.File)));
        AbandonCompressed("Failed to set AVI stream format");
    }
    m.HeaderWritten = true;
}

// Hands every finished packet to the muxer: 0, or the encoder's error code.
// A failed write abandons the movie.
int TAviWriter_2::DrainPackets() {
    TCompressedMovie& m = *FMovie;
    for (;;) {
        int result = Ff().avcodec_receive_packet(m.Encoder, m.Packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        Ff().av_packet_rescale_ts(m.Packet, m.Encoder->time_base, m.Stream->time_base);
        m.Packet->stream_index = m.Stream->index;
        result = Ff().av_interleaved_write_frame(m.Format, m.Packet);
        if (m.IoFailed())
            AbandonCompressed(WriteFailedMessage(m.Path, FileIo::Reason(*m.File)));
        if (result < 0)
            return result;
    }
}

void TAviWriter_2::WriteFrame(const QImage& frame) {
    if (!FMovie->HeaderWritten)
        PrepareCompression();
    TCompressedMovie& m = *FMovie;
    int result = Ff().av_frame_make_writable(m.Frame);
    if (result >= 0) {
        const uint8_t* source[1] = {frame.constBits()};
        const int stride[1] = {int(frame.bytesPerLine())};
        Ff().sws_scale(m.Scaler, source, stride, 0, frame.height(), m.Frame->data,
                       m.Frame->linesize);
        m.Frame->pts = FFrameCount;
        m.Frame->pict_type =
            FFrameCount % m.KeyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        m.Frame->quality = m.Encoder->global_quality;
        result = Ff().avcodec_send_frame(m.Encoder, m.Frame);
    }
    if (result < 0)
        throw EAviWriterError("Failed to add Frame. Err: " + Hex8(result), ErrorText(result));
    m.FramesSent = true;
    result = DrainPackets();
    if (result < 0)
        throw EAviWriterError("Failed to add Frame. Err: " + Hex8(result), ErrorText(result));
    ++FFrameCount;
}

void TAviWriter_2::CompleteCompressed() {
    FActivePath = mpNone;
    FVideoInitialized = false;
    TCompressedMovie& m = *FMovie;
    int result = 0;
    if (!m.HeaderWritten) {
        // No frame arrived: describe the stream without encoding anything.
        AVCodecParameters* parameters = m.Stream->codecpar;
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->codec_id = m.Codec->id;
        parameters->codec_tag = m.Tag;
        parameters->width = m.Setup.Width;
        parameters->height = m.Setup.Height;
        parameters->format = FramePixelFormat(m.Codec);
        result = Ff().avformat_write_header(m.Format, nullptr);
        m.HeaderWritten = result >= 0;
    } else {
        result = Ff().avcodec_send_frame(m.Encoder, nullptr);
        if (result >= 0)
            result = DrainPackets();
    }
    if (result >= 0 && !m.IoFailed())
        result = Ff().av_write_trailer(m.Format);
    if (result >= 0 && !m.IoFailed())
        Ff().avio_flush(m.Io);
    if (m.IoFailed())
        AbandonCompressed(CompleteFailedMessage(m.Path, FileIo::Reason(*m.File)));
    if (result < 0)
        AbandonCompressed(CompleteFailedMessage(m.Path, ErrorText(result)));
    if (!m.File->commit())
        AbandonCompressed(CompleteFailedMessage(m.Path, FileIo::Reason(*m.File)));
    m.File.reset();
    FMovie.reset();
}
