// TAVICreator: writes an uncompressed AVI 1.0 file by itself, chunk by chunk.
// One video stream of "00db" chunks holding device-independent-bitmap pixel
// data (rows bottom-up, padded to 4 bytes), an "idx1" index with absolute
// offsets, and 10-byte JUNK chunks between frames. Headers are written with
// placeholders when the movie opens and patched when it closes.
//
// Every operation answers with a Boolean and throws nothing; LastError() says
// why the last one failed, so that the writer above can tell the user. The
// file is written through QSaveFile: an abandoned movie leaves no partial file
// behind and never destroys a file that was already at the target path.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QSaveFile;

// A picture as a device-independent bitmap: 32 bits per pixel (bytes B, G, R,
// A) for every picture except the 24-bit formats, which keep 24 bits (B, G, R).
struct TDib {
    QImage Image; // Format_ARGB32 or Format_BGR888, top-down; null when empty

    static TDib FromImage(const QImage& image);
    static QByteArray InfoHeader(int width, int height, int bitCount); // 40 bytes, BI_RGB

    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }
    int BitCount() const { return Image.format() == QImage::Format_BGR888 ? 24 : 32; }
    qint64 RowSize() const { return (qint64(Width()) * BitCount() / 8 + 3) / 4 * 4; }
    qint64 ImageSize() const { return RowSize() * Height(); }
    QByteArray Info() const { return InfoHeader(Width(), Height(), BitCount()); }
    // Writes ImageSize() bytes: rows bottom-up, each padded with zeros to 4 bytes.
    void CopyBits(char* dest) const;
};

class TAVICreator {
public:
    enum TError {
        aeNone,
        aeNotOpen,      // no movie is open
        aeBadSize,      // the picture's size cannot start a movie (zero or odd)
        aeBadBitmap,    // no picture given
        aeOutOfMemory,  // the index or a buffer could not be allocated
        aeCreateFailed, // the file could not be created
        aeWriteFailed,  // a write, seek or the final rename failed; the movie was abandoned
        aeIndexFull,    // the index is full; the movie was completed without the frame
                        // (abandoned when that was its first frame)
        aeSizeLimit,    // the next frame would pass SizeLimit; the movie was completed
                        // without it (abandoned when that was its first frame)
    };

    static constexpr qint64 DefaultSizeLimit = 2'000'000'000;
    static constexpr int DefaultIndexCapacity = 1'000'000;

    TAVICreator();
    ~TAVICreator();
    TAVICreator(const TAVICreator&) = delete;
    TAVICreator& operator=(const TAVICreator&) = delete;

    // Closes any open movie normally, then creates the file and writes the
    // headers. With a first bitmap its size and format describe the movie and
    // width and height are not used; without one, a 24-bit width x height.
    bool OpenMovie(const QString& fileName, int width, int height, int frameTime, int quality,
                   const QImage* firstBitmap);
    // Appends the picture's pixels as the next frame.
    bool AddBitmapFrame(const QImage& bitmap);
    // Appends raw frame data as the next "00db" chunk (the picture path ends here).
    bool AddFrameData(const char* data, qint64 size);
    // Abandon False completes the file; True closes and deletes it.
    bool CloseMovie(bool abandon);
    // Appends a JUNK chunk holding text (size at least minSize).
    bool WriteJunk(const QByteArray& text, int minSize);

    bool IsOpen() const { return FIsOpen; }
    int FramesWritten() const { return FFramesWritten; }
    qint64 ChunkBytes() const { return FChunkBytes; }
    const QString& FileName() const { return FFileName; }
    QSize FrameSize() const { return {FFrameWidth, FFrameHeight}; }
    int FrameBitCount() const { return FFrameBitCount; }

    TError LastError() const { return FLastError; }
    // The file system's words for the last failure, when it has any.
    const QString& LastErrorText() const { return FLastErrorText; }

    // An AVI 1.0 file describes itself with 32-bit sizes; a frame that would
    // make the completed file larger than this completes the movie instead.
    qint64 SizeLimit = DefaultSizeLimit;
    // Entries the index has room for; the frame beyond them completes the
    // movie instead, as SizeLimit does.
    int IndexCapacity = DefaultIndexCapacity;

private:
    struct TIndexEntry {
        quint32 Offset;
        quint32 Size;
        quint32 ChunkId;
    };

    bool WriteFrameBuffer(qint64 size);
    bool CompleteAtLimit(TError limit);
    bool Fail(TError error, const QString& text = QString());
    bool Abandon(TError error);
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    bool SeekTo(qint64 position);

    bool FIsOpen = false;
    QString FFileName;
    std::unique_ptr<QSaveFile> FFile;
    std::vector<TIndexEntry> FIndexEntries;
    std::unique_ptr<QByteArray> FFrameBuffer;
    qint64 FChunkBytes = 0;
    int FFramesWritten = 0;
    int FFrameTime = 0;
    qint64 FMoviStart = 0;
    qint64 FLastJunkEnd = 0;
    qint64 FHeaderListSize = 0;
    QByteArray FMainHeader; // bytes 0..87
    QByteArray FStreamList; // bytes 88..179
    int FFrameWidth = 0;
    int FFrameHeight = 0;
    int FFrameBitCount = 0;
    TError FLastError = aeNone;
    QString FLastErrorText;
};
