/*
 * Connects the writer to FFmpeg's encoders. It finds the software video encoders that the AVI
 * muxer has a tag for, maps a four-character code to them, picks each encoder's pixel format, and
 * turns the 0..10000 quality into each encoder's own scale. OpenEncoder is the one place that
 * configures a context. EncoderOpens, OpenedCode and FindEncoder each open a trial context and
 * release it through FreeEncoder, which first feeds SVT-AV1 a blank frame. TQuietLog silences
 * FFmpeg's log while it lives and collects error messages into the innermost living instance;
 * instances nest through a global pointer guarded by a mutex.
 */
#include "encoders.h"

#include "ffmpegapi.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Encoders {

namespace {

// The names are compared exactly, with letter case significant.
bool NameIs(const AVCodec* codec, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(codec->name, name) == 0)
            return true;
    return false;
}

bool HasPrivateOption(const AVCodec* codec, const char* name) {
    // AV_OPT_SEARCH_FAKE_OBJ searches the class itself, so no context needs to be allocated.
    return codec->priv_class && Ff().av_opt_find(const_cast<AVClass**>(&codec->priv_class), name,
                                                 nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// SVT-AV1 (1.4 with FFmpeg 5.1) never returns from closing an encoder that
// has not received a frame; it gets one blank frame first.
bool NeedsFrameBeforeClose(const AVCodec* codec) {
    return NameIs(codec, {"libsvtav1"});
}

// Allocates one frame in the context's format and size, zeroes its buffers and sends it with time
// stamp 0. It then flushes the encoder and throws away every packet, so the close that follows has
// input behind it.
void FeedBlankFrame(AVCodecContext* context) {
    AVFrame* frame = Ff().av_frame_alloc();
    if (!frame)
        return;
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    if (Ff().av_frame_get_buffer(frame, 0) >= 0) {
        // Stops at the first plane with no buffer.
        for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane)
            std::memset(frame->buf[plane]->data, 0, frame->buf[plane]->size);
        frame->pts = 0;
        Ff().avcodec_send_frame(context, frame);
    }
    Ff().av_frame_free(&frame);
    // A null frame starts draining; receiving continues until the encoder reports an error or end
    // of stream.
    Ff().avcodec_send_frame(context, nullptr);
    AVPacket* packet = Ff().av_packet_alloc();
    while (packet && Ff().avcodec_receive_packet(context, packet) >= 0)
        Ff().av_packet_unref(packet);
    Ff().av_packet_free(&packet);
}

} // namespace

const AVOutputFormat* AviFormat() {
    // The function-local static is looked up once, on the first call, and reused after that.
    static const AVOutputFormat* format = Ff().av_guess_format("avi", nullptr, nullptr);
    return format;
}

QString FourCCToText(quint32 code) {
    // Byte 0 is the lowest byte of the code, so the characters come out in the order they are
    // stored in the file.
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QChar(char((code >> (8 * i)) & 0xFF));
    return text;
}

quint32 TextToFourCC(const QString& text) {
    // Keeps the first four characters and pads shorter text with spaces, so "DX5" becomes "DX5 ".
    // Each character goes into the code lowest byte first, the reverse of FourCCToText.
    const QByteArray bytes = text.left(4).toLatin1().leftJustified(4, ' ');
    return quint32(quint8(bytes[0])) | quint32(quint8(bytes[1])) << 8 |
           quint32(quint8(bytes[2])) << 16 | quint32(quint8(bytes[3])) << 24;
}

quint32 AviTag(const AVCodec* codec) {
    // Gives 0 when the AVI muxer has no tag for the codec's id; AviEncoders leaves such codecs
    // out.
    return Ff().av_codec_get_tag(AviFormat()->codec_tag, codec->id);
}

bool IsSoftwareVideoEncoder(const AVCodec* codec) {
    // Leaves out any encoder that declares itself hardware, and any encoder that has even one
    // hardware configuration.
    return Ff().av_codec_is_encoder(codec) && codec->type == AVMEDIA_TYPE_VIDEO &&
           !(codec->capabilities & AV_CODEC_CAP_HARDWARE) &&
           Ff().avcodec_get_hw_config(codec, 0) == nullptr;
}

AVPixelFormat FramePixelFormat(const AVCodec* codec) {
    // An encoder that lists no formats is given 4:2:0.
    if (!codec->pix_fmts)
        return AV_PIX_FMT_YUV420P;
    // Lossy encoders get 4:2:0, which every player decodes, in the variant
    // the encoder lists first; lossless ones the closest format to the picture.
    const AVCodecDescriptor* descriptor = Ff().avcodec_descriptor_get(codec->id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY)) {
        for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
            if (*format == AV_PIX_FMT_YUV420P || *format == AV_PIX_FMT_YUVJ420P)
                return *format;
    }
    // Also reached by a lossy encoder that lists no 4:2:0 variant; FFmpeg picks the listed format
    // that loses least when converting from BGR0, ignoring alpha.
    return Ff().avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR0, 0, nullptr);
}

double TQualityScale::ValueFor(int quality) const {
    // Clamps the quality to 0..10000 before scaling. With 51 and 0 as the ends, quality 7500 gives
    // 51 + (0 - 51) * 0.75 = 12.75, which rounds to 13.
    const double q = std::clamp(quality, 0, 10000) / 10000.0;
    return std::round(Worst + (Best - Worst) * q);
}

TQualityScale QualityScale(const AVCodec* codec) {
    TQualityScale scale;
    // The branches are tried in order and the first match wins. The crf and qp branches also need
    // the named private option, so a build without it falls through to the later branches.
    if (NameIs(codec, {"libx264", "libx264rgb"}) && HasPrivateOption(codec, "crf")) {
        scale = {TQualityScale::qkOption, "crf", 51, 0, false};
    } else if (NameIs(codec, {"libvpx", "libvpx-vp9"}) && HasPrivateOption(codec, "crf")) {
        // libvpx wants the level inside its quantiser range, which starts at 4.
        scale = {TQualityScale::qkOption, "crf", 63, 0, true, 63};
    } else if (NameIs(codec, {"libaom-av1", "libsvtav1"}) && HasPrivateOption(codec, "crf")) {
        scale = {TQualityScale::qkOption, "crf", 63, 0, true};
    } else if (NameIs(codec, {"librav1e"}) && HasPrivateOption(codec, "qp")) {
        scale = {TQualityScale::qkOption, "qp", 255, 0, false};
    } else if (NameIs(codec, {"libtheora"})) {
        scale = {TQualityScale::qkGlobalQuality, nullptr, 0, 10, false};
    } else if (NameIs(codec, {"libxvid"}) || HasPrivateOption(codec, "mpv_flags")) {
        // The MPEG-video family (MJPEG, MPEG-4, H.263, ...) and Xvid: quantiser 31 to 1.
        scale = {TQualityScale::qkQScale, nullptr, 31, 1, false};
    }
    return scale;
}

// Rounds 1000 / frameTime to the nearest integer, with ties going to the even one. 40 ms gives 25;
// 30 ms gives 33 (remainder 10, doubled 20, less than 30); 400 ms gives 2 (a tie, 2 is even); 2000
// ms gives 0, which OpenEncoder raises to 1. A non-positive frameTime gives 0.
int KeyFrameInterval(int frameTime) {
    if (frameTime <= 0)
        return 0;
    const int quotient = 1000 / frameTime;
    const int twice = 2 * (1000 % frameTime);
    if (twice > frameTime || (twice == frameTime && (quotient & 1)))
        return quotient + 1;
    return quotient;
}

AVCodecContext* OpenEncoder(const AVCodec* codec, const TEncoderSetup& setup, int* error,
                            QString* reason) {
    // When a reason is wanted, the function calls itself without one under a TQuietLog, so
    // FFmpeg's logged errors become the reason. If nothing was logged, the reason is the text of
    // the error code. error must not be null on either path.
    if (reason) {
        TQuietLog log;
        AVCodecContext* context = OpenEncoder(codec, setup, error, nullptr);
        if (!context)
            *reason = log.Errors().isEmpty() ? ErrorText(*error) : log.Errors();
        return context;
    }
    *error = 0;
    AVCodecContext* context = Ff().avcodec_alloc_context3(codec);
    if (!context) {
        *error = AVERROR(ENOMEM);
        return nullptr;
    }
    context->width = setup.Width;
    context->height = setup.Height;
    context->pix_fmt = FramePixelFormat(codec);
    // One tick is one frame: at 40 ms the time base is 40/1000 s and the frame rate 1000/40, which
    // is 25.
    context->time_base = AVRational{setup.FrameTime, 1000};
    context->framerate = AVRational{1000, setup.FrameTime};
    context->sample_aspect_ratio = AVRational{1, 1};
    context->gop_size = std::max(1, KeyFrameInterval(setup.FrameTime));
    context->max_b_frames = 0; // AVI has no time stamps to reorder frames by
    // A count of 0 lets FFmpeg choose the number of threads.
    context->thread_count = 0;
    // Asks the encoder for global headers whenever the AVI muxer's flags call for them.
    if (AviFormat()->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const TQualityScale scale = QualityScale(codec);
    const double value = scale.ValueFor(setup.Quality);
    switch (scale.Kind) {
    case TQualityScale::qkQScale:
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // For the quantiser scale, the rounded quantiser is turned into FFmpeg's lambda units.
        context->global_quality = int(value) * FF_QP2LAMBDA;
        break;
    case TQualityScale::qkGlobalQuality:
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = int(std::lround(value * FF_QP2LAMBDA));
        break;
    case TQualityScale::qkOption:
        // The result of setting the option is not checked. For the libvpx branch, MaxQuantizer 63
        // sets the quantiser range to 0..63.
        Ff().av_opt_set_double(context->priv_data, scale.Option, value, 0);
        if (scale.ZeroBitRate)
            context->bit_rate = 0;
        if (scale.MaxQuantizer > 0) {
            context->qmin = 0;
            context->qmax = scale.MaxQuantizer;
        }
        break;
    case TQualityScale::qkNone:
        break;
    }

    // The chosen options are applied after the quality, so an option of the same name replaces the
    // value set above. The first option refused frees the context and reports its code.
    for (const auto& [name, text] : setup.Options) {
        const int result = Ff().av_opt_set(context->priv_data, name.toUtf8().constData(),
                                           text.toUtf8().constData(), 0);
        if (result < 0) {
            *error = result;
            Ff().avcodec_free_context(&context);
            return nullptr;
        }
    }

    const int result = Ff().avcodec_open2(context, codec, nullptr);
    if (result < 0) {
        *error = result;
        Ff().avcodec_free_context(&context); // not opened: nothing to drain
        return nullptr;
    }
    return context;
}

void FreeEncoder(AVCodecContext** context, bool framesSent) {
    if (!*context)
        return;
    // A null context is a no-op. A blank frame is sent only when the encoder opened, received no
    // frame and is one of those that need it; avcodec_free_context then sets *context to null.
    if (!framesSent && Ff().avcodec_is_open(*context) && NeedsFrameBeforeClose((*context)->codec))
        FeedBlankFrame(*context);
    Ff().avcodec_free_context(context);
}

bool EncoderOpens(const AVCodec* codec, const TEncoderSetup& setup, QString* reason) {
    // This path goes through OpenedCode, so an encoder that opens but yields no tag counts as one
    // that does not open.
    if (!reason)
        return OpenedCode(codec, setup) != 0;
    int error = 0;
    AVCodecContext* context = OpenEncoder(codec, setup, &error, reason);
    const bool opened = context != nullptr;
    FreeEncoder(&context, false);
    return opened;
}

quint32 OpenedCode(const AVCodec* codec, const TEncoderSetup& setup) {
    TQuietLog quiet;
    int error = 0;
    AVCodecContext* context = OpenEncoder(codec, setup, &error);
    if (!context)
        return 0;
    // Prefers the tag the opened encoder set for itself; otherwise uses the AVI muxer's tag for
    // the codec id.
    const quint32 code = context->codec_tag ? context->codec_tag : AviTag(codec);
    FreeEncoder(&context, false);
    return code;
}

QList<const AVCodec*> AviEncoders() {
    QList<const AVCodec*> encoders;
    // Without FFmpeg's libraries the list is empty, so every encoder lookup finds nothing.
    if (!FfmpegApi())
        return encoders; // no FFmpeg, no encoders: movies stay uncompressed
    void* iterator = nullptr;
    while (const AVCodec* codec = Ff().av_codec_iterate(&iterator))
        if (IsSoftwareVideoEncoder(codec) && AviTag(codec) != 0)
            encoders.append(codec);
    return encoders;
}

QList<const AVCodec*> EncodersFor(quint32 code) {
    const QList<const AVCodec*> encoders = AviEncoders();
    // First the encoders listed under this very code (as ListCompressors
    // shows them), then those of the format the code stands for ("XVID" is
    // MPEG-4 part 2, "X264" is H.264), with letter case ignored.
    QList<const AVCodec*> found;
    for (const AVCodec* codec : encoders)
        if (AviTag(codec) == code)
            found.append(codec);
    const AVCodecID id =
        encoders.isEmpty() ? AV_CODEC_ID_NONE : Ff().av_codec_get_id(AviFormat()->codec_tag, code);
    if (id != AV_CODEC_ID_NONE)
        for (const AVCodec* codec : encoders)
            if (codec->id == id && !found.contains(codec))
                found.append(codec);
    return found;
}

const AVCodec* FindEncoder(quint32 code, const TEncoderSetup& setup) {
    // Returns the first encoder, in EncodersFor's order, that opens with setup, or null when none
    // does.
    for (const AVCodec* codec : EncodersFor(code))
        if (EncoderOpens(codec, setup))
            return codec;
    return nullptr;
}

QString ErrorText(int error) {
    // The buffer starts zeroed, so a code av_strerror writes nothing for gives an empty string.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ff().av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

namespace {
// The innermost living TQuietLog, which receives the messages. Encoders may
// log from their own threads, hence the lock.
std::mutex gLogMutex;
// Each instance keeps the previous one in FOuter, so the instances form a stack and gCapturing is
// its top.
TQuietLog* gCapturing = nullptr;
// Capture adds nothing more once this many characters are held.
constexpr qsizetype kMaxLoggedErrors = 1000; // characters kept
} // namespace

// Saves the log level and sets it to quiet; Capture filters messages by level itself.
TQuietLog::TQuietLog() : FLevel(Ff().av_log_get_level()) {
    Ff().av_log_set_level(AV_LOG_QUIET);
    {
        const std::lock_guard lock(gLogMutex);
        FOuter = gCapturing;
        gCapturing = this;
    }
    // Only the outermost instance installs the callback; the inner ones take over reception by
    // becoming gCapturing.
    if (!FOuter)
        Ff().av_log_set_callback(&TQuietLog::Capture);
}

// Restores the instance that was current before this one, so instances must end in the reverse
// order of their creation. The outermost instance puts back FFmpeg's default callback, and every
// instance restores the level it saved.
TQuietLog::~TQuietLog() {
    {
        const std::lock_guard lock(gLogMutex);
        gCapturing = FOuter;
    }
    if (!FOuter)
        Ff().av_log_set_callback(Ff().av_log_default_callback);
    Ff().av_log_set_level(FLevel);
}

QString TQuietLog::Errors() const {
    const std::lock_guard lock(gLogMutex);
    return FErrors;
}

void TQuietLog::ClearErrors() {
    const std::lock_guard lock(gLogMutex);
    FErrors.clear();
}

// Keeps only errors and worse, discarding warnings and lower levels. The message is formatted into
// 1024 bytes, and anything longer is cut. va_copy leaves the caller's argument list unused.
void TQuietLog::Capture(void*, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR)
        return;
    char text[1024];
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    const std::lock_guard lock(gLogMutex);
    if (!gCapturing || gCapturing->FErrors.size() >= kMaxLoggedErrors)
        return;
    // Each line is trimmed and emptied of repeated spaces; lines are joined with single spaces,
    // and blank lines are dropped.
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        const QString simplified = line.simplified();
        if (simplified.isEmpty())
            continue;
        if (!gCapturing->FErrors.isEmpty())
            gCapturing->FErrors += ' ';
        gCapturing->FErrors += simplified;
    }
    // A message that passes the limit is cut to 1000 characters plus "..."; the text is then long
    // enough that later messages are skipped.
    if (gCapturing->FErrors.size() > kMaxLoggedErrors)
        gCapturing->FErrors = gCapturing->FErrors.left(kMaxLoggedErrors) + "...";
}

} // namespace Encoders
