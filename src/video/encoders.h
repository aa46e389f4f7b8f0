// The FFmpeg side of choosing a compressor: which software encoders the AVI
// container can hold, under which four-character code, with which pixel
// format and quality scale, and opening one for a given frame format.
// Internal to the video library.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <cstdarg>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace Encoders {

using TSettings = QList<QPair<QString, QString>>;

const AVOutputFormat* AviFormat();

// The four bytes of the code, lowest first, as four characters.
QString FourCCToText(quint32 code);
// The first four characters as a code, padded with spaces.
quint32 TextToFourCC(const QString& text);

// The AVI code under which the muxer stores the encoder's streams; 0 when the
// container cannot hold them.
quint32 AviTag(const AVCodec* codec);
// A video encoder that runs in software (no hardware device or driver).
bool IsSoftwareVideoEncoder(const AVCodec* codec);
// The pixel format the movie's frames are converted to for this encoder.
AVPixelFormat FramePixelFormat(const AVCodec* codec);

// How the writer's quality 0..10000 reaches the encoder.
struct TQualityScale {
    enum TKind {
        qkNone,          // the encoder has no quality setting we can drive
        qkQScale,        // fixed quantiser through global_quality (value: quantiser)
        qkGlobalQuality, // the encoder's own 0..10 scale through global_quality
        qkOption,        // a private option such as crf
    };
    TKind Kind = qkNone;
    const char* Option = nullptr; // qkOption: its name
    double Worst = 0;             // value at quality 0
    double Best = 0;              // value at quality 10000
    bool ZeroBitRate = false;     // constant-quality mode needs bit rate 0
    int MaxQuantizer = 0;         // > 0: quantiser range 0..this, so every level is allowed

    double ValueFor(int quality) const;
};
TQualityScale QualityScale(const AVCodec* codec);

// Rounds 1000 / frameTime to the nearest integer, ties to even: one key frame
// per second of movie; 0 for frames of 2 seconds or more (and bad frame times).
int KeyFrameInterval(int frameTime);

struct TEncoderSetup {
    int Width = 0;
    int Height = 0;
    int FrameTime = 1000; // milliseconds per frame
    int Quality = 5000;   // 0..10000
    TSettings Options;    // the encoder's private options
};

// Allocates and opens an encoder context for the setup; null on failure with
// the FFmpeg error code in *error and, when reason is given, FFmpeg's own
// words for the refusal (what the encoder logged, else the error code's text).
AVCodecContext* OpenEncoder(const AVCodec* codec, const TEncoderSetup& setup, int* error,
                            QString* reason = nullptr);
// Frees an encoder context; framesSent tells whether it has seen a frame.
void FreeEncoder(AVCodecContext** context, bool framesSent);
// Whether the encoder opens for the setup (FFmpeg's log silenced meanwhile);
// when it does not, reason (if given) receives FFmpeg's words.
bool EncoderOpens(const AVCodec* codec, const TEncoderSetup& setup, QString* reason = nullptr);
// The code the encoder's streams get when it opens for the setup: its own
// when it names the variant it writes (Ut Video: "ULRG" for planar RGB),
// otherwise its AVI code; 0 when it does not open.
quint32 OpenedCode(const AVCodec* codec, const TEncoderSetup& setup);

// Every software video encoder with an AVI code, in FFmpeg's order.
QList<const AVCodec*> AviEncoders();
// The encoders that write the code: those listed under this very code first,
// then those of the format the code stands for.
QList<const AVCodec*> EncodersFor(quint32 code);
// The first encoder for the code that opens for the setup; null when none.
const AVCodec* FindEncoder(quint32 code, const TEncoderSetup& setup);

// FFmpeg's words for an error code.
QString ErrorText(int error);

// Silences FFmpeg's log while it lives (probing prints every refusal) and
// keeps its error messages instead: an encoder explains a refusal only there
// ("H.263 does not support resolutions above 2048x1152"), its return code
// says no more than "Invalid argument". Used from one thread; nests.
class TQuietLog {
public:
    TQuietLog();
    ~TQuietLog();
    TQuietLog(const TQuietLog&) = delete;
    TQuietLog& operator=(const TQuietLog&) = delete;

    // The error messages logged since it was made, one line each, joined.
    QString Errors() const;
    void ClearErrors();

private:
    static void Capture(void* context, int level, const char* format, va_list arguments);

    int FLevel;
    TQuietLog* FOuter;
    QString FErrors;
};

} // namespace Encoders
