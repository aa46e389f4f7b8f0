// TAviWriter_2: turns a sequence of pictures into an AVI movie. With no
// compressor chosen the movie is written uncompressed by TAVICreator; with one,
// an FFmpeg encoder compresses the frames and FFmpeg's AVI muxer writes them.
//
// Used from one thread (the user-interface thread); it starts no threads of
// its own apart from those an encoder may run inside FFmpeg. Failures are
// EAviWriterError exceptions; the writer never shows anything itself.
#pragma once

#include "avicreator.h"
#include "avierror.h"
#include "compressoroptions.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct AVCodec;
struct TCompressedMovie;

class TAviWriter_2 {
public:
    using TSettings = TCompressorOptions::TSettings;

    TAviWriter_2();
    ~TAviWriter_2();
    TAviWriter_2(const TAviWriter_2&) = delete;
    TAviWriter_2& operator=(const TAviWriter_2&) = delete;

    // --- properties ---
    // Movie frame size for compressed movies; every value is rounded down to
    // a multiple of 16. Defaults: a tenth of the screen.
    int Width() const { return FWidth; }
    void SetWidth(int value);
    int Height() const { return FHeight; }
    void SetHeight(int value);
    // Duration of one frame in milliseconds: 1000 / FrameTime frames per second.
    int FrameTime() const { return FFrameTime; }
    void SetFrameTime(int value) { FFrameTime = value; }
    // A picture of another size is scaled to the frame (True) or centred on
    // black without scaling (False).
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value) { FStretch = value; }
    // Bits per pixel of the frames handed to the encoder: always 24.
    int PixelFormat() const { return 24; }
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    // Sound is not supported: BeginMovie refuses a non-empty name.
    const QString& WavFileName() const { return FWavFileName; }
    void SetWavFileName(const QString& value) { FWavFileName = value; }
    // Frames are always written as they arrive; kept for the callers that set it.
    bool OnTheFly() const { return FOnTheFly; }
    void SetOnTheFly(bool value) { FOnTheFly = value; }

    // --- compressor ---
    // Four characters; empty: uncompressed movies.
    const QString& CompressorFourCC() const { return FCompressorFourCC; }
    // 0..10000 (best); mapped onto the encoder's own scale.
    int CompressionQuality() const { return FCompressionQuality; }
    // The quality nobody has chosen yet: pictures that look good (a level
    // that still shows blocks would be a poor first movie).
    static constexpr int DefaultCompressionQuality = 7500;
    void SetCompressionQuality(int value);
    const QString& CompressorName() const { return FCompressorName; }
    const QString& CompressorDescription() const { return FCompressorDescription; }
    bool CompressorHasQuality() const { return FCompressorHasQuality; }

    // "No Compression", then one "CODE name" entry per software encoder that
    // the AVI container can hold and that opens for the current frame format
    // (Width x Height at FrameTime), or for a movie of pictures pictureWidth x
    // pictureHeight at frameTime milliseconds per frame.
    void ListCompressors(QStringList& strings) const;
    QStringList ListCompressors() const;
    void ListCompressors(QStringList& strings, int pictureWidth, int pictureHeight,
                         int frameTime) const;
    QStringList ListCompressors(int pictureWidth, int pictureHeight, int frameTime) const;
    // Why the lists hold nothing but "No Compression" whatever the movie:
    // FFmpeg's libraries could not be loaded (the loader's words name the
    // missing file). Empty when they are loaded.
    static QString CompressorsUnavailable();
    // Chooses the encoder for a four-character code (only the first four
    // characters count), or none with an empty string. An encoder counts when
    // it opens for the current Width, Height and FrameTime or, since those are
    // often not yet the movie's (the stored choice restored at start), for a
    // common format: 352 x 288 at 25 frames per second. The movie's own
    // format is checked when it begins, and beforehand by CheckMovie.
    void SelectCompressor(const QString& fourCC);
    // The same for a movie of pictures pictureWidth x pictureHeight at
    // frameTime milliseconds per frame: raises, with FFmpeg's reason, when no
    // encoder for the code can write it.
    void SelectCompressor(const QString& fourCC, int pictureWidth, int pictureHeight,
                          int frameTime);
    // Shows the options dialog for the chosen encoder through
    // OnConfigureCompressor (the widget layer sets it), owned by parent; the
    // options chosen there are used from the next movie on.
    void ConfigureCompressor(QObject* parent);
    // The dialog: edits the model and answers True to keep the result.
    std::function<bool(QObject* parent, TCompressorOptions& options)> OnConfigureCompressor;

    // The chosen encoder's options with the values chosen so far (empty model
    // without a compressor). Options are kept per encoder.
    TCompressorOptions CompressorOptions() const;
    // Keeps the chosen values of a model of the chosen encoder; throws when
    // the model is for another encoder or the encoder does not open with them.
    void SetCompressorOptions(const TCompressorOptions& options);
    TSettings CompressorSettings() const;
    void SetCompressorSettings(const TSettings& settings);

    // --- the movie a caller is about to make ---
    // The frame size of a movie of pictures pictureWidth x pictureHeight with
    // the current choice: the pictures' own size when uncompressed; with a
    // compressor each side rounded down to a multiple of 16, as Width and
    // Height round (the picture is then centred and cut, or scaled with
    // Stretch).
    QSize MovieFrameSize(int pictureWidth, int pictureHeight) const;
    // Why a movie of pictures pictureWidth x pictureHeight at frameTime
    // milliseconds per frame cannot be written with the current choice
    // (compressor or none), as a sentence with FFmpeg's reason; empty when it
    // can. BeginMovie makes the same check before it touches any file.
    QString CheckMovie(int pictureWidth, int pictureHeight, int frameTime) const;

    // --- movie ---
    // Starts a movie in FileName; the picture gives an uncompressed movie its
    // size and format (a compressed movie is Width x Height). Nothing is
    // written to FileName itself until the movie is complete: both paths
    // write a temporary file beside it (beside a symbolic link's target: the
    // link stays and the movie replaces what it points to) and rename it over
    // the target at the end. A movie that cannot be made with these settings
    // is refused here, before any file is touched.
    void BeginMovie(const QImage& bitmap);
    // Adds a frame. A picture of another size than the movie's is fitted to
    // it (Stretch); on the uncompressed path the movie's size is the first
    // picture's. A failed write ends the movie and removes its file; on the
    // uncompressed path a frame that would pass the AVI size limit, or the
    // frames its index holds, completes the movie instead, and this and every
    // later frame raise the message.
    void AddMovieFrame(const QImage& bitmap);
    void RequestFinish();
    // Completes the file; afterwards the writer is ready for the next movie.
    // A movie that received no frame writes nothing: an earlier file of that
    // name stays as it was (MovieFrames() is then 0).
    void FinishMovie();

    bool VideoInitialized() const { return FVideoInitialized; }
    bool FinishRequested() const { return FFinishRequested; }
    // Frames written to the compressed stream of the current movie.
    int FrameCount() const { return FFrameCount; }
    // Frames of the movie being written or, once it has ended, of the file it
    // left; 0 when it left none (no frame arrived, or it failed and its
    // partial file was removed), so that an earlier file of that name is not
    // the new movie.
    int MovieFrames() const;
    // The uncompressed builder (its SizeLimit and IndexCapacity can be
    // lowered for tests).
    TAVICreator& Creator() { return *FCreator; }

    // Frames every key frame: one per second of movie (see Encoders).
    static int KeyFrameInterval(int frameTime);
    // The picture fitted to width x height: scaled, or centred on black with
    // offsets (width - picture width) / 2 and (height - picture height) / 2
    // truncated toward zero. Format_ARGB32.
    static QImage FitFrame(const QImage& picture, int width, int height, bool stretch);

private:
    enum TMoviePath { mpNone, mpUncompressed, mpCompressed };

    void CheckFrameTime() const;
    void Choose(const QString& fourCC, const QList<QSize>& sizes, int frameTime, bool strict);
    const AVCodec* EncoderFor(int width, int height, int frameTime, QString* reason) const;
    QString CheckCompressed(int width, int height, int frameTime,
                            const AVCodec** codec = nullptr) const;
    void BeginUncompressed(const QImage& bitmap);
    void BeginCompressed();
    void AddUncompressed(const QImage& bitmap);
    void FinishUncompressed();
    void CompleteCompressed();
    void OpenEncoding();
    void WriteFrame(const QImage& frame);
    int DrainPackets();
    [[noreturn]] void AbandonCompressed(const QString& message);
    [[noreturn]] void ThrowCreatorError();
    void EndActiveMovie();

    int FWidth;
    int FHeight;
    int FFrameTime = 1000;
    bool FStretch = true;
    QString FFileName;
    QString FWavFileName;
    bool FOnTheFly = true;

    QString FCompressorFourCC;
    int FCompressionQuality = DefaultCompressionQuality;
    QString FCompressorName;
    QString FCompressorDescription;
    bool FCompressorHasQuality = false;
    const AVCodec* FCodec = nullptr;
    QHash<QString, TSettings> FSettings; // by encoder name

    bool FVideoInitialized = false;
    bool FFinishRequested = false;
    int FFrameCount = 0;
    int FMovieFrames = 0; // of the movie that ended last
    TMoviePath FActivePath = mpNone;
    bool FLimitHit = false;
    QString FLimitMessage;

    std::unique_ptr<TAVICreator> FCreator;
    std::unique_ptr<TCompressedMovie> FMovie;
};
