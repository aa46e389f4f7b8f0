/*
 * Writes an uncompressed AVI movie to a file through QSaveFile, so the target is replaced only
 * when the movie is completed. TDib turns a QImage into bottom-up rows in blue-first byte order
 * with each row padded to four bytes. OpenMovie writes the RIFF, hdrl and strl headers and the
 * frame format, then opens the "movi" list. Each AddBitmapFrame or AddFrameData call appends a
 * "00db" chunk, records an index entry and sometimes adds a JUNK chunk. CloseMovie writes the idx1
 * index, patches the sizes and counts left at zero in the headers, and commits. Any write failure
 * abandons the temporary file.
 */
#include "avicreator.h"

#include "fileio.h"

#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Packs the four characters so that the first one is the lowest byte, which gives the same bytes
// that PutCode writes; "00db" stores '0' at the lowest byte and 'b' at the highest.
constexpr quint32 FourCC(const char (&code)[5]) {
    return quint32(quint8(code[0])) | quint32(quint8(code[1])) << 8 |
           quint32(quint8(code[2])) << 16 | quint32(quint8(code[3])) << 24;
}

// The caller must have sized the array to at least offset + 4.
void Put32(QByteArray& bytes, qsizetype offset, quint32 value) {
    qToLittleEndian<quint32>(value, bytes.data() + offset);
}

void Put16(QByteArray& bytes, qsizetype offset, quint16 value) {
    qToLittleEndian<quint16>(value, bytes.data() + offset);
}

// Copies only the four characters, never the terminating zero.
void PutCode(QByteArray& bytes, qsizetype offset, const char (&code)[5]) {
    std::memcpy(bytes.data() + offset, code, 4);
}

// Offsets of the fields that are patched when the movie closes.
constexpr int kRiffSizeOffset = 4;
// This is the size field of the "LIST hdrl" that starts at offset 12; the fields at 36 and 48 lie
// inside the avih data, which begins at 32.
constexpr int kHeaderListSizeOffset = 16;
constexpr int kMaxBytesPerSecOffset = 36;
constexpr int kTotalFramesOffset = 48;
// 12 bytes of RIFF header, then 12 of LIST hdrl, then the 8-byte avih header and its 56 bytes of
// data.
constexpr int kMainHeaderSize = 88;
// The strl LIST header, the 8-byte strh header with 64 bytes of data, and the strf header; the
// strf data (the info header) is written after it.
constexpr int kStreamListSize = 92;
constexpr int kStreamLengthOffset = 140 - kMainHeaderSize; // inside the stream list image
// Once a frame ends more than this many bytes past the last JUNK chunk, another JUNK chunk follows
// it.
constexpr qint64 kJunkDistance = 20000;
constexpr quint32 kKeyFrameFlag = 16;

// Rounds numerator / denominator to the nearest integer, ties to even.
quint64 RoundHalfEven(quint64 numerator, quint64 denominator) {
    // The denominator must be above zero; CloseMovie calls this only with frames written and a
    // frame time above zero. 7/2 gives quotient 3 with an exact half, and 3 is odd, so the result
    // is 4; 5/2 gives 2.
    const quint64 quotient = numerator / denominator;
    const quint64 twice = 2 * (numerator % denominator);
    if (twice > denominator || (twice == denominator && (quotient & 1)))
        return quotient + 1;
    return quotient;
}

} // namespace

// --- TDib ---

TDib TDib::FromImage(const QImage& image) {
    // A null image gives an empty dib. RGB888 is converted to BGR888 because a DIB stores blue
    // first, BGR888 and ARGB32 are kept as they are, and every other format becomes ARGB32.
    TDib dib;
    if (image.isNull())
        return dib;
    switch (image.format()) {
    case QImage::Format_BGR888:
        dib.Image = image;
        break;
    case QImage::Format_RGB888:
        dib.Image = image.convertToFormat(QImage::Format_BGR888);
        break;
    case QImage::Format_ARGB32:
        dib.Image = image;
        break;
    default:
        dib.Image = image.convertToFormat(QImage::Format_ARGB32);
        break;
    }
    return dib;
}

QByteArray TDib::InfoHeader(int width, int height, int bitCount) {
    QByteArray info(40, '\0');
    // Rows are rounded up to four bytes: a width of 10 at 24 bits gives 30 bytes, then (30 + 3) /
    // 4 * 4 = 32.
    const qint64 rowSize = (qint64(width) * bitCount / 8 + 3) / 4 * 4;
    Put32(info, 0, 40);
    Put32(info, 4, quint32(width));
    Put32(info, 8, quint32(height)); // positive: rows bottom-up
    Put16(info, 12, 1);
    Put16(info, 14, quint16(bitCount));
    Put32(info, 16, 0); // BI_RGB
    Put32(info, 20, quint32(rowSize * height));
    return info; // pixels per metre, colours used and important colours stay 0
}

// dest must hold RowSize() * Height() bytes. Output row 0 takes the image's last scan line, and
// each row's padding is zeroed.
void TDib::CopyBits(char* dest) const {
    const qint64 rowSize = RowSize();
    const int width = Width();
    const int height = Height();
    for (int row = 0; row < height; ++row) {
        char* out = dest + rowSize * row;
        const uchar* in = Image.constScanLine(height - 1 - row);
        qint64 used;
        if (BitCount() == 32) {
            // ARGB32 pixels are 32-bit values 0xAARRGGBB; a DIB stores them little-endian.
            qToLittleEndian<quint32>(in, width, out);
            used = qint64(width) * 4;
        } else {
            used = qint64(width) * 3;
            std::memcpy(out, in, size_t(used));
        }
        std::memset(out + used, 0, size_t(rowSize - used));
    }
}

// --- TAVICreator ---

TAVICreator::TAVICreator() = default;

TAVICreator::~TAVICreator() {
    // A movie still open when the builder goes away is completed, not lost.
    if (FIsOpen)
        CloseMovie(false);
}

// Records the error and returns false, so callers can write "return Fail(...)".
bool TAVICreator::Fail(TError error, const QString& text) {
    FLastError = error;
    FLastErrorText = text;
    return false;
}

bool TAVICreator::Abandon(TError error) {
    // The reason is read before CloseMovie resets FFile, because after the reset nothing is left
    // to ask.
    const QString text = FFile ? FileIo::Reason(*FFile) : QString();
    CloseMovie(true);
    return Fail(error, text);
}

// Valid only while FFile exists, that is, between a successful open and the close.
bool TAVICreator::Write(const char* data, qint64 size) {
    return FileIo::WriteAll(*FFile, data, size);
}

bool TAVICreator::SeekTo(qint64 position) {
    return FFile->seek(position);
}

bool TAVICreator::OpenMovie(const QString& fileName, int width, int height, int frameTime,
                            int quality, const QImage* firstBitmap) {
    // Completes any movie still open before its state is reset.
    CloseMovie(false);
    FFileName = fileName;
    FChunkBytes = 0;
    FFramesWritten = 0;
    FIsOpen = false;
    FFrameTime = frameTime;
    FMoviStart = 0;
    FLastJunkEnd = 0;
    FLastError = aeNone;
    FLastErrorText.clear();

    TDib dib;
    QByteArray info;
    // With a first bitmap, the size and bit depth come from the image and the width and height
    // arguments are ignored; either way both sides must be even and positive.
    if (firstBitmap) {
        dib = TDib::FromImage(*firstBitmap);
        if (dib.Width() < 1 || dib.Height() < 1 || dib.Width() % 2 || dib.Height() % 2)
            return Fail(aeBadSize);
        info = dib.Info();
        FFrameWidth = dib.Width();
        FFrameHeight = dib.Height();
        FFrameBitCount = dib.BitCount();
    } else {
        if (width <= 0 || height <= 0 || width % 2 || height % 2)
            return Fail(aeBadSize);
        info = TDib::InfoHeader(width, height, 24);
        Put32(info, 20, quint32(width) * quint32(height) * 3); // as stated, rows unpadded
        FFrameWidth = width;
        FFrameHeight = height;
        FFrameBitCount = 24;
    }

    // The index is reserved up front, so adding frames does not allocate for it; an allocation
    // failure is reported before any file is created.
    try {
        FIndexEntries.clear();
        FIndexEntries.reserve(size_t(std::max(IndexCapacity, 0)));
    } catch (const std::bad_alloc&) {
        FIndexEntries = {};
        return Fail(aeOutOfMemory);
    }

    FFile = std::make_unique<QSaveFile>(fileName);
    if (!FFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString text = FFile->errorString();
        FFile.reset();
        FIndexEntries = {};
        return Fail(aeCreateFailed, text);
    }
    FIsOpen = true; // from here a failure abandons the movie

    // The format header's size, which is counted in both the strl LIST size and the strf size.
    const int S = int(info.size());
    FMainHeader = QByteArray(kMainHeaderSize, '\0');
    PutCode(FMainHeader, 0, "RIFF");
    PutCode(FMainHeader, 8, "AVI ");
    PutCode(FMainHeader, 12, "LIST");
    PutCode(FMainHeader, 20, "hdrl");
    PutCode(FMainHeader, 24, "avih");
    Put32(FMainHeader, 28, 56);
    // Microseconds per frame, with frameTime in milliseconds: 40 gives 40000.
    Put32(FMainHeader, 32, quint32(frameTime) * 1000);
    Put32(FMainHeader, 44, 0x10010); // has index, was capture file
    Put32(FMainHeader, 56, 1);       // streams
    Put32(FMainHeader, 64, quint32(FFrameWidth));
    Put32(FMainHeader, 68, quint32(FFrameHeight));

    FStreamList = QByteArray(kStreamListSize, '\0');
    PutCode(FStreamList, 0, "LIST");
    Put32(FStreamList, 4, quint32(84 + S));
    PutCode(FStreamList, 8, "strl");
    PutCode(FStreamList, 12, "strh");
    Put32(FStreamList, 16, 64);
    PutCode(FStreamList, 20, "vids");
    // scale / rate is the seconds per frame: a frameTime of 40 gives 40/1000, that is, 25 frames
    // per second.
    Put32(FStreamList, 40, quint32(frameTime)); // scale
    Put32(FStreamList, 44, 1000);               // rate
    Put32(FStreamList, 60, quint32(quality) * 100);
    PutCode(FStreamList, 84, "strf");
    Put32(FStreamList, 88, quint32(S));

    if (!Write(FMainHeader) || !Write(FStreamList) || !Write(info))
        return Abandon(aeWriteFailed);
    const qint64 H = FFile->pos();
    // The hdrl list data starts at offset 20, right after its size field, so its size runs from
    // there to H.
    FHeaderListSize = H - 20;

    // The size is left at zero until CloseMovie patches it at FMoviStart - 8.
    QByteArray movieList(12, '\0');
    PutCode(movieList, 0, "LIST");
    PutCode(movieList, 8, "movi");
    if (!Write(movieList))
        return Abandon(aeWriteFailed);
    // FMoviStart points at "movi", where the list's counted bytes begin.
    FMoviStart = H + 8;

    // The frame buffer's presence is what the Add methods check before accepting a frame.
    FFrameBuffer = std::make_unique<QByteArray>();
    return true;
}

bool TAVICreator::AddBitmapFrame(const QImage& bitmap) {
    if (!FIsOpen || !FFrameBuffer)
        return Fail(aeNotOpen);
    if (bitmap.isNull())
        return Fail(aeBadBitmap); // the movie stays open
    const TDib dib = TDib::FromImage(bitmap);
    const qint64 size = dib.ImageSize();
    try {
        FFrameBuffer->clear();
        // Room for the chunk header and a pad byte for odd sizes: a size of 30 gives 38 bytes, and
        // 31 gives 40.
        FFrameBuffer->resize(8 + size + (size & 1));
    } catch (const std::bad_alloc&) {
        return Abandon(aeOutOfMemory);
    }
    dib.CopyBits(FFrameBuffer->data() + 8);
    return WriteFrameBuffer(size);
}

bool TAVICreator::AddFrameData(const char* data, qint64 size) {
    if (!FIsOpen || !FFrameBuffer)
        return Fail(aeNotOpen);
    // A size of 0 is accepted and writes an empty chunk.
    if (size < 0 || (!data && size > 0))
        return Fail(aeBadBitmap);
    try {
        FFrameBuffer->clear();
        FFrameBuffer->resize(8 + size + (size & 1));
    } catch (const std::bad_alloc&) {
        return Abandon(aeOutOfMemory);
    }
    if (size > 0)
        std::memcpy(FFrameBuffer->data() + 8, data, size_t(size));
    return WriteFrameBuffer(size);
}

// A frame the movie has no room for ends it with the frames it holds.
bool TAVICreator::CompleteAtLimit(TError limit) {
    // Both branches return false; the movie closes either way.
    if (FFramesWritten == 0) {
        // Nothing to complete: a movie without frames would only replace
        // whatever stood at the target.
        CloseMovie(true);
        return Fail(limit);
    }
    if (!CloseMovie(false))
        return false; // completing failed: abandoned, LastError says why
    return Fail(limit);
}

// FrameBuffer holds the frame's data after 8 bytes of room for its header.
bool TAVICreator::WriteFrameBuffer(qint64 size) {
    const qint64 chunkSize = 8 + size + (size & 1);
    PutCode(*FFrameBuffer, 0, "00db");
    Put32(*FFrameBuffer, 4, quint32(size));
    if (size & 1)
        (*FFrameBuffer)[chunkSize - 1] = '\0';

    // The completed file must stay within what 32-bit sizes describe: this
    // frame, the JUNK chunk after it and the grown index must still fit.
    const qint64 position = FFile->pos();
    const qint64 end = position + chunkSize;
    const qint64 junk = end > FLastJunkEnd + kJunkDistance ? 10 : 0;
    const qint64 completed = end + junk + 8 + 16 * (qint64(FIndexEntries.size()) + 1);
    if (completed > std::min<qint64>(SizeLimit, 0xFFFFFFFFLL))
        return CompleteAtLimit(aeSizeLimit);
    if (qint64(FIndexEntries.size()) >= IndexCapacity)
        return CompleteAtLimit(aeIndexFull);
    // The entry is added before the write; if the write fails, Abandon discards the index together
    // with the file.
    FIndexEntries.push_back({quint32(position), quint32(size), FourCC("00db")});

    if (!Write(FFrameBuffer->constData(), chunkSize))
        return Abandon(aeWriteFailed);
    FChunkBytes += chunkSize;
    ++FFramesWritten;

    if (FFile->pos() > FLastJunkEnd + kJunkDistance)
        return WriteJunk(QByteArray(), 1);
    return true;
}

bool TAVICreator::WriteJunk(const QByteArray& text, int minSize) {
    if (!FIsOpen)
        return Fail(aeNotOpen);
    // The size counts the text plus a terminating zero: "abc" gives 4. The stored length is
    // rounded up to even, while the size field keeps the unrounded value.
    const qint64 size = std::max<qint64>(text.size() + 1, minSize);
    const qint64 stored = (size + 1) / 2 * 2;
    QByteArray chunk;
    try {
        chunk = QByteArray(8 + stored, '\0');
    } catch (const std::bad_alloc&) {
        return true; // the chunk is only padding: skip it
    }
    PutCode(chunk, 0, "JUNK");
    Put32(chunk, 4, quint32(size));
    std::memcpy(chunk.data() + 8, text.constData(), size_t(text.size()));
    if (!Write(chunk))
        return Abandon(aeWriteFailed);
    FLastJunkEnd = FFile->pos();
    return true;
}

bool TAVICreator::CloseMovie(bool abandon) {
    FFrameBuffer.reset();
    // Abandoning returns false even when nothing was open.
    if (abandon) {
        if (FIsOpen) {
            FFile->cancelWriting();
            FFile.reset(); // discards the temporary file; the target is untouched
            FIndexEntries = {};
            FIsOpen = false;
        }
        return false;
    }
    if (!FIsOpen) {
        FIndexEntries = {};
        return Fail(aeNotOpen);
    }

    // The movi list ends where idx1 begins, so its end is taken before the index is written.
    const qint64 E = FFile->pos();
    if (!FIndexEntries.empty()) {
        QByteArray index;
        try {
            index = QByteArray(8 + 16 * qint64(FIndexEntries.size()), '\0');
        } catch (const std::bad_alloc&) {
            return Abandon(aeOutOfMemory);
        }
        PutCode(index, 0, "idx1");
        Put32(index, 4, quint32(FIndexEntries.size() * 16));
        qsizetype at = 8;
        for (const TIndexEntry& entry : FIndexEntries) {
            Put32(index, at, entry.ChunkId);
            Put32(index, at + 4, kKeyFrameFlag);
            Put32(index, at + 8, entry.Offset);
            Put32(index, at + 12, entry.Size);
            at += 16;
        }
        if (!Write(index))
            return Abandon(aeWriteFailed);
    }

    // Without frames or without a frame time, the RIFF size, hdrl size, rate and counts stay zero.
    // As an example, 3 frames totalling 120008 chunk bytes at a frameTime of 40 give 120008000 /
    // 120, which rounds to 1000067 bytes per second.
    if (FFramesWritten > 0 && FFrameTime > 0) {
        const qint64 fileSize = FFile->pos();
        const quint64 bytesPerSec = RoundHalfEven(quint64(FChunkBytes) * 1000,
                                                  quint64(FFramesWritten) * quint64(FFrameTime));
        // The RIFF size excludes the 8-byte RIFF header itself.
        Put32(FMainHeader, kRiffSizeOffset, quint32(fileSize - 8));
        Put32(FMainHeader, kHeaderListSizeOffset, quint32(FHeaderListSize));
        Put32(FMainHeader, kMaxBytesPerSecOffset,
              quint32(std::min<quint64>(bytesPerSec, 0xFFFFFFFF)));
        Put32(FMainHeader, kTotalFramesOffset, quint32(FFramesWritten));
        Put32(FStreamList, kStreamLengthOffset, quint32(FFramesWritten));
        // The headers are rewritten in place with their original lengths, so nothing after them
        // moves.
        if (!SeekTo(0) || !Write(FMainHeader) || !SeekTo(kMainHeaderSize) || !Write(FStreamList))
            return Abandon(aeWriteFailed);
    }

    QByteArray movieList(8, '\0');
    PutCode(movieList, 0, "LIST");
    // Counts "movi", the frame chunks and the JUNK chunks, but not idx1.
    Put32(movieList, 4, quint32(E - FMoviStart));
    if (!SeekTo(FMoviStart - 8) || !Write(movieList))
        return Abandon(aeWriteFailed);

    // On failure, QSaveFile has not replaced the target; the state is cleared as it is after a
    // successful close.
    if (!FFile->commit()) {
        const QString text = FileIo::Reason(*FFile);
        FFile.reset();
        FIndexEntries = {};
        FIsOpen = false;
        return Fail(aeWriteFailed, text);
    }
    FFile.reset();
    FIndexEntries = {};
    FIsOpen = false;
    FLastError = aeNone;
    FLastErrorText.clear();
    return true;
}
