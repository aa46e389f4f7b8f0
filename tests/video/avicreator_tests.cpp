// The uncompressed AVI builder, byte by byte, and its files as FFmpeg reads them.
#include "avicreator.h"
#include "videotesttools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VideoTest;

namespace {

// Each test gets a fresh temporary folder and a fresh builder. The builder is declared after the
// folder, so it is destroyed first.
class AviCreatorTest : public ::testing::Test {
protected:
    QString Path(const QString& name = "movie.avi") const { return Dir.filePath(name); }
    // Hidden files are included so that any temporary file the builder leaves behind would show up
    // in the list.
    QStringList Files() const { return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir Dir;
    TAVICreator Creator;
};

struct TSizeCase {
    int Width;
    int Height;
    bool Opens;
};

class AviCreatorSizeTest : public AviCreatorTest,
                           public ::testing::WithParamInterface<TSizeCase> {};

// Width and height must both be even and above zero, so 561, 481 and 0 are refused. The picture's
// size is used instead of the 0, 0 passed as width and height. A refused movie sets LastError to
// aeBadSize and creates no file at all.
TEST_P(AviCreatorSizeTest, OpensOnlyEvenNonZeroSizes) {
    const TSizeCase c = GetParam();
    const QImage picture = Picture(c.Width, c.Height);
    EXPECT_EQ(Creator.OpenMovie(Path(), 0, 0, 40, 100, &picture), c.Opens);
    EXPECT_EQ(Creator.IsOpen(), c.Opens);
    if (!c.Opens) {
        EXPECT_EQ(Creator.LastError(), TAVICreator::aeBadSize);
        EXPECT_TRUE(Files().isEmpty()) << "a refused movie writes nothing";
    }
    // Abandons whatever was opened so the next case starts clean.
    Creator.CloseMovie(true);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AviCreatorSizeTest,
                         ::testing::Values(TSizeCase{560, 480, true}, TSizeCase{2, 2, true},
                                           TSizeCase{561, 480, false}, TSizeCase{560, 481, false},
                                           TSizeCase{560, 0, false}, TSizeCase{0, 480, false}));

TEST_F(AviCreatorTest, RefusesZeroOrOddSizesWithoutBitmap) {
    // Without a picture, the width and height arguments are used and checked by the same rule.
    EXPECT_FALSE(Creator.OpenMovie(Path(), 561, 480, 40, 100, nullptr));
    EXPECT_FALSE(Creator.OpenMovie(Path(), 560, 0, 40, 100, nullptr));
    EXPECT_TRUE(Files().isEmpty());
}

// Two 560 x 480 frames at 32 bits, frame time 20: every field of the file.
TEST_F(AviCreatorTest, TwoFramesGiveTheDocumentedLayout) {
    const QImage first = Picture(560, 480, 1);
    const QImage second = Picture(560, 480, 2);
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 20, 100, &first));
    ASSERT_TRUE(Creator.AddBitmapFrame(first));
    ASSERT_TRUE(Creator.AddBitmapFrame(second));
    ASSERT_TRUE(Creator.CloseMovie(false));
    EXPECT_EQ(Creator.LastError(), TAVICreator::aeNone);

    const QByteArray f = ReadFile(Path());
    // D is one frame's pixel bytes: 560 x 480 x 4 = 1,075,200.
    const quint32 D = 560 * 480 * 4;
    ASSERT_EQ(D, 1075200u);
    // H is where the movie list begins, right after the bitmap header.
    const qsizetype H = 220; // 180 + S, S = 40
    // Skips the list header (8 bytes) and the "movi" code (4 bytes).
    const qsizetype frame1 = H + 12;
    // Each frame chunk is an 8-byte header plus D bytes. A 10-byte JUNK chunk follows each frame
    // here: an 8-byte header and size 1, padded to 2.
    const qsizetype junk1 = frame1 + 8 + D;
    const qsizetype frame2 = junk1 + 10;
    const qsizetype junk2 = frame2 + 8 + D;
    const qsizetype E = junk2 + 10;
    // The index ends the file: 8 header bytes, then one 16-byte entry per frame.
    ASSERT_EQ(f.size(), E + 8 + 2 * 16);

    EXPECT_EQ(Code(f, 0), "RIFF");
    // The RIFF size counts everything after its own 8-byte header.
    EXPECT_EQ(U32(f, 4), f.size() - 8);
    EXPECT_EQ(Code(f, 8), "AVI ");
    EXPECT_EQ(Code(f, 12), "LIST");
    // The header list size runs from "hdrl" at offset 20 up to H, which is 200 bytes.
    EXPECT_EQ(U32(f, 16), H - 20);
    EXPECT_EQ(Code(f, 20), "hdrl");
    EXPECT_EQ(Code(f, 24), "avih");
    EXPECT_EQ(U32(f, 28), 56u);
    EXPECT_EQ(U32(f, 32), 20000u);    // microseconds per frame
    EXPECT_EQ(U32(f, 36), 53760400u); // (2 x 1,075,208) / 2 x 1000 / 20
    EXPECT_EQ(U32(f, 40), 0u);
    EXPECT_EQ(U32(f, 44), 0x10010u);
    // The total frame count. Other tests read this field at offset 48 to count a movie's frames.
    EXPECT_EQ(U32(f, 48), 2u);
    EXPECT_EQ(U32(f, 52), 0u);
    EXPECT_EQ(U32(f, 56), 1u);
    EXPECT_EQ(U32(f, 60), 0u);
    EXPECT_EQ(U32(f, 64), 560u);
    EXPECT_EQ(U32(f, 68), 480u);
    EXPECT_EQ(f.mid(72, 16), QByteArray(16, '\0'));

    EXPECT_EQ(Code(f, 88), "LIST");
    // The strl list holds 4 bytes for its code, 72 for strh with its header and 8 for the strf
    // header, plus the 40-byte bitmap header: 124 bytes.
    EXPECT_EQ(U32(f, 92), 84u + 40u);
    EXPECT_EQ(Code(f, 96), "strl");
    EXPECT_EQ(Code(f, 100), "strh");
    EXPECT_EQ(U32(f, 104), 64u);
    EXPECT_EQ(Code(f, 108), "vids");
    EXPECT_EQ(U32(f, 112), 0u);
    EXPECT_EQ(U32(f, 116), 0u);
    EXPECT_EQ(U32(f, 120), 0u); // priority and language
    EXPECT_EQ(U32(f, 124), 0u);
    EXPECT_EQ(U32(f, 128), 20u);   // scale
    EXPECT_EQ(U32(f, 132), 1000u); // rate: 50 frames per second
    EXPECT_EQ(U32(f, 136), 0u);
    // The stream length in frames, matching the frame count at offset 48.
    EXPECT_EQ(U32(f, 140), 2u);
    EXPECT_EQ(U32(f, 144), 0u);
    // The 100 passed to OpenMovie is stored here as 10000.
    EXPECT_EQ(U32(f, 148), 10000u);
    EXPECT_EQ(U32(f, 152), 0u);
    EXPECT_EQ(f.mid(156, 16), QByteArray(16, '\0'));
    EXPECT_EQ(Code(f, 172), "strf");
    EXPECT_EQ(U32(f, 176), 40u);

    // BITMAPINFOHEADER
    EXPECT_EQ(U32(f, 180), 40u);
    EXPECT_EQ(U32(f, 184), 560u);
    // The height is positive, so rows are stored bottom-up, as the pixel check at the end
    // confirms.
    EXPECT_EQ(U32(f, 188), 480u);
    EXPECT_EQ(U16(f, 192), 1u);
    EXPECT_EQ(U16(f, 194), 32u);
    EXPECT_EQ(U32(f, 196), 0u);
    // The image size equals D, one frame's pixel bytes.
    EXPECT_EQ(U32(f, 200), D);
    EXPECT_EQ(f.mid(204, 16), QByteArray(16, '\0'));

    EXPECT_EQ(Code(f, H), "LIST");
    EXPECT_EQ(U32(f, H + 4), E - (H + 8)) << "movie list: from \"movi\" to \"idx1\"";
    EXPECT_EQ(Code(f, H + 8), "movi");

    EXPECT_EQ(Code(f, frame1), "00db");
    EXPECT_EQ(U32(f, frame1 + 4), D);
    EXPECT_EQ(Code(f, junk1), "JUNK");
    // The JUNK chunk holds one byte, and its data is padded to two zero bytes so chunks stay even.
    EXPECT_EQ(U32(f, junk1 + 4), 1u);
    EXPECT_EQ(U16(f, junk1 + 8), 0u);
    EXPECT_EQ(Code(f, frame2), "00db");
    EXPECT_EQ(U32(f, frame2 + 4), D);
    EXPECT_EQ(Code(f, junk2), "JUNK");

    EXPECT_EQ(Code(f, E), "idx1");
    EXPECT_EQ(U32(f, E + 4), 32u);
    const qsizetype offsets[] = {frame1, frame2};
    for (int i = 0; i < 2; ++i) {
        const qsizetype entry = E + 8 + 16 * i;
        EXPECT_EQ(Code(f, entry), "00db");
        EXPECT_EQ(U32(f, entry + 4), 16u);
        EXPECT_EQ(U32(f, entry + 8), offsets[i]) << "absolute offset of the chunk header";
        EXPECT_EQ(U32(f, entry + 12), D);
    }

    // The pixels: rows bottom-up, B G R A.
    const QByteArray pixels = f.mid(frame1 + 8, D);
    for (int y : {0, 1, 239, 479}) {
        // Picture row y is file row 479 - y, because the file stores the last scanline first.
        const QByteArray row = pixels.mid(qsizetype(479 - y) * 560 * 4, 560 * 4);
        // Raw scanline bytes are compared directly, which checks that the file keeps the picture's
        // in-memory byte order of blue, green, red, alpha.
        EXPECT_EQ(row, QByteArray(reinterpret_cast<const char*>(first.constScanLine(y)), 560 * 4))
            << "row " << y;
    }
}

TEST_F(AviCreatorTest, TwentyFourBitRowsArePaddedToFourBytes) {
    // Converting to RGB888 makes the builder write 24 bits per pixel. Six pixels give 18 bytes per
    // row, padded to 20.
    QImage picture = Picture(6, 2, 3).convertToFormat(QImage::Format_RGB888);
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 40, 100, &picture));
    ASSERT_TRUE(Creator.AddBitmapFrame(picture));
    ASSERT_TRUE(Creator.CloseMovie(false));
    const QByteArray f = ReadFile(Path());
    EXPECT_EQ(U16(f, 194), 24u);
    EXPECT_EQ(U32(f, 200), 40u); // (6 x 3 padded to 20) x 2
    // The first frame's data starts at 220 (the movie list) + 12 + 8 (the chunk header) = 240.
    const qsizetype data = 220 + 12 + 8;
    EXPECT_EQ(U32(f, data - 4), 40u);
    for (int row = 0; row < 2; ++row) {
        // File row 0 holds picture row 1, because rows are stored bottom-up.
        const int y = 1 - row;
        for (int x = 0; x < 6; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const qsizetype at = data + row * 20 + x * 3;
            // Each pixel's bytes run blue, green, red.
            EXPECT_EQ(uchar(f[at]), qBlue(pixel));
            EXPECT_EQ(uchar(f[at + 1]), qGreen(pixel));
            EXPECT_EQ(uchar(f[at + 2]), qRed(pixel));
        }
        // Bytes 18 and 19 of each row are the zero padding.
        EXPECT_EQ(f.mid(data + row * 20 + 18, 2), QByteArray(2, '\0'));
    }
}

TEST_F(AviCreatorTest, OddDataGetsAPadByteThatOnlyChunkBytesCount) {
    // With no picture and a 1000 ms frame time, this is a 2 x 2 movie at one frame per second, fed
    // raw bytes.
    ASSERT_TRUE(Creator.OpenMovie(Path(), 2, 2, 1000, 100, nullptr));
    ASSERT_TRUE(Creator.AddFrameData("abcde", 5));
    // 8 header + 5 data + 1 pad byte = 14. The pad byte keeps the next chunk at an even offset.
    EXPECT_EQ(Creator.ChunkBytes(), 14);
    ASSERT_TRUE(Creator.CloseMovie(false));
    const QByteArray f = ReadFile(Path());
    // The first chunk is at 220 + 12, because the headers keep the same size without a picture.
    const qsizetype chunk = 232;
    EXPECT_EQ(Code(f, chunk), "00db");
    EXPECT_EQ(U32(f, chunk + 4), 5u);
    EXPECT_EQ(f.mid(chunk + 8, 6), QByteArray("abcde\0", 6));
    // No JUNK: the frame is not 20,000 bytes past the last one.
    const qsizetype E = chunk + 14;
    EXPECT_EQ(Code(f, E), "idx1");
    EXPECT_EQ(U32(f, E + 8 + 12), 5u) << "the index counts no pad byte";
    EXPECT_EQ(U32(f, 36), 14u) << "14 bytes per frame at one frame per second";
    // Without a bitmap: a 24-bit header of width x height.
    EXPECT_EQ(U16(f, 194), 24u);
    // The header's image size here is plain width x height x 3 = 12, with no row padding.
    EXPECT_EQ(U32(f, 200), 2u * 2u * 3u);
}

TEST_F(AviCreatorTest, JunkChunksHoldTheirTextAndKeepEvenLengths) {
    ASSERT_TRUE(Creator.OpenMovie(Path(), 2, 2, 40, 100, nullptr));
    // The stored size is the text plus a terminating zero, or the second argument when that is
    // larger: "abc" with 1 gives 4, and "" with 7 gives 7.
    ASSERT_TRUE(Creator.WriteJunk("abc", 1)); // size 4
    ASSERT_TRUE(Creator.WriteJunk("ab", 1));  // size 3, stored 4
    ASSERT_TRUE(Creator.WriteJunk("", 7));    // size 7, stored 8
    ASSERT_TRUE(Creator.CloseMovie(false));
    const QByteArray f = ReadFile(Path());
    qsizetype at = 232;
    // An odd size gets one pad byte after the data, so every chunk takes an even number of bytes.
    EXPECT_EQ(f.mid(at, 12), QByteArray("JUNK\x04\0\0\0abc\0", 12));
    at += 12;
    EXPECT_EQ(f.mid(at, 12), QByteArray("JUNK\x03\0\0\0ab\0\0", 12));
    at += 12;
    EXPECT_EQ(f.mid(at, 16), QByteArray("JUNK\x07\0\0\0\0\0\0\0\0\0\0\0", 16));
    at += 16;
    EXPECT_EQ(f.size(), at) << "no frames: no index";
}

TEST_F(AviCreatorTest, MovieWithoutFramesKeepsThePlaceholders) {
    const QImage picture = Picture(4, 4);
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 40, 100, &picture));
    ASSERT_TRUE(Creator.CloseMovie(false));
    const QByteArray f = ReadFile(Path());
    // 232 bytes: all the headers and the empty "movi" list, with no index.
    ASSERT_EQ(f.size(), 232);
    // The RIFF size, header list size, frame count and stream length stay 0 when no frame was
    // written.
    EXPECT_EQ(U32(f, 4), 0u);
    EXPECT_EQ(U32(f, 16), 0u);
    EXPECT_EQ(U32(f, 48), 0u);
    EXPECT_EQ(U32(f, 140), 0u);
    EXPECT_EQ(U32(f, 224), 4u) << "the movie list size is written anyway";
}

TEST_F(AviCreatorTest, AbandonRemovesTheMovieAndKeepsAnOlderFile) {
    {
        QFile old(Path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older movie");
    }
    const QImage picture = Picture(8, 8);
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 40, 100, &picture));
    ASSERT_TRUE(Creator.AddBitmapFrame(picture));
    // Abandoning returns false and removes the new movie, while the earlier file at the same path
    // is left as it was.
    EXPECT_FALSE(Creator.CloseMovie(true));
    EXPECT_FALSE(Creator.IsOpen());
    EXPECT_EQ(ReadFile(Path()), "older movie");
    EXPECT_EQ(Files(), QStringList{"movie.avi"}) << "no temporary file left";
    // Once the movie is closed, frames are refused with aeNotOpen and closing again fails.
    EXPECT_FALSE(Creator.AddBitmapFrame(picture));
    EXPECT_EQ(Creator.LastError(), TAVICreator::aeNotOpen);
    EXPECT_FALSE(Creator.CloseMovie(false));
}

TEST_F(AviCreatorTest, OpeningAgainCompletesThePreviousMovie) {
    const QImage picture = Picture(8, 8);
    ASSERT_TRUE(Creator.OpenMovie(Path("one.avi"), 0, 0, 40, 100, &picture));
    ASSERT_TRUE(Creator.AddBitmapFrame(picture));
    // A second OpenMovie first completes one.avi, with its frame count and RIFF size, then starts
    // two.avi.
    ASSERT_TRUE(Creator.OpenMovie(Path("two.avi"), 0, 0, 40, 100, &picture));
    const QByteArray one = ReadFile(Path("one.avi"));
    EXPECT_EQ(U32(one, 48), 1u);
    EXPECT_EQ(U32(one, 4), one.size() - 8);
    // Abandons two.avi, which has no frames.
    Creator.CloseMovie(true);
}

TEST_F(AviCreatorTest, FileThatCannotBeCreatedIsReported) {
    const QImage picture = Picture(8, 8);
    // The missing folder is not created, so opening fails with aeCreateFailed and an explanatory
    // text.
    EXPECT_FALSE(Creator.OpenMovie(Path("missing/movie.avi"), 0, 0, 40, 100, &picture));
    EXPECT_EQ(Creator.LastError(), TAVICreator::aeCreateFailed);
    EXPECT_FALSE(Creator.LastErrorText().isEmpty());
    EXPECT_FALSE(Creator.IsOpen());
}

TEST_F(AviCreatorTest, SizeLimitCompletesTheMovieWithTheFramesSoFar) {
    const QImage picture = Picture(64, 48);
    const qint64 chunk = 8 + 64 * 48 * 4; // 12,296 bytes: JUNK after every second frame
    // The limit is 232 (headers) + 36,888 (three chunks) + 10 (one JUNK) + 8 (index header) + 48
    // (three entries) + 100 spare = 37,286 bytes. A fourth chunk of 12,296 bytes cannot fit, so
    // the fourth AddBitmapFrame fails.
    Creator.SizeLimit = 232 + 3 * chunk + 10 + 8 + 3 * 16 + 100;
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 40, 100, &picture));
    int written = 0;
    // Counts frames until one is refused; that refusal also closes the movie.
    while (Creator.AddBitmapFrame(picture))
        ++written;
    EXPECT_EQ(written, 3);
    EXPECT_EQ(Creator.LastError(), TAVICreator::aeSizeLimit);
    EXPECT_FALSE(Creator.IsOpen());
    const QByteArray f = ReadFile(Path());
    // The completed file, index included, stays within the limit.
    EXPECT_LE(f.size(), Creator.SizeLimit);
    EXPECT_EQ(U32(f, 48), 3u);
    EXPECT_EQ(U32(f, 4), f.size() - 8);
    // The remaining checks need the external tools and are skipped without them.
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    const TProbe probe = Probe(Path());
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
    EXPECT_EQ(probe.ReadFrames, 3);
    EXPECT_EQ(DecodeErrors(Path()), "");
}

// The frame beyond the index's room ends the movie as the size limit does:
// completed with the frames before it, abandoned when it was the first.
struct TIndexCase {
    // The most index entries the builder may write.
    int Capacity;
    int Frames; // in the movie
};

class AviCreatorIndexTest : public AviCreatorTest,
                            public ::testing::WithParamInterface<TIndexCase> {};

TEST_P(AviCreatorIndexTest, FullIndexCompletesTheMovieWithTheFramesSoFar) {
    const TIndexCase c = GetParam();
    {
        QFile old(Path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older movie");
    }
    // A capacity of 0 refuses even the first frame. That abandons the movie and leaves the earlier
    // file.
    Creator.IndexCapacity = c.Capacity;
    const QImage picture = Picture(4, 4);
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 40, 100, &picture));
    int written = 0;
    // The bound Capacity + 5 stops the loop even if the index never fills.
    while (written < c.Capacity + 5 && Creator.AddBitmapFrame(picture))
        ++written;
    EXPECT_EQ(written, c.Frames);
    EXPECT_EQ(Creator.LastError(), TAVICreator::aeIndexFull);
    EXPECT_FALSE(Creator.IsOpen());
    EXPECT_EQ(Creator.FramesWritten(), c.Frames);
    EXPECT_EQ(Files(), QStringList{"movie.avi"}) << "no temporary file left";
    const QByteArray f = ReadFile(Path());
    if (c.Frames == 0) {
        EXPECT_EQ(f, "older movie");
        return;
    }
    ASSERT_GE(f.size(), 232 + 8 + 16 * c.Frames) << "not a movie";
    EXPECT_EQ(U32(f, 48), quint32(c.Frames));
    EXPECT_EQ(U32(f, 4), f.size() - 8);
    // idx1 is the last chunk, so its size field sits just before its 16-byte entries.
    EXPECT_EQ(U32(f, f.size() - 16 * c.Frames - 4), quint32(16 * c.Frames)) << "idx1 size";
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    const TProbe probe = Probe(Path());
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
    EXPECT_EQ(probe.ReadFrames, c.Frames);
    EXPECT_EQ(DecodeErrors(Path()), "");
}

INSTANTIATE_TEST_SUITE_P(Capacities, AviCreatorIndexTest,
                         ::testing::Values(TIndexCase{0, 0}, TIndexCase{1, 1}, TIndexCase{3, 3}),
                         [](const auto& info) {
                             // Names the cases Capacity0, Capacity1 and Capacity3 in the report.
                             return "Capacity" + std::to_string(info.param.Capacity);
                         });

TEST_F(AviCreatorTest, FailedWriteAbandonsAndRemovesTheFile) {
    // Runs only where the file size can be capped for a child process.
    if (!CanLimitFileSize())
        GTEST_SKIP() << "needs fork and setrlimit";
    const QString path = Path();
    const QString dir = Dir.path();
    // The lambda runs under a 300,000-byte file size cap. It reports a broken expectation by
    // returning false instead of using EXPECT macros, and the test expects the result 0.
    const int result = RunWithFileSizeLimit(300000, [&] {
        TAVICreator creator;
        // One frame is past the cap, so the very first frame's write fails.
        const QImage picture = Picture(560, 480); // 1 MB frames
        if (!creator.OpenMovie(path, 0, 0, 40, 100, &picture))
            return false;
        // The first frame must be refused with aeWriteFailed and the system's text for a file that
        // grew too large.
        if (creator.AddBitmapFrame(picture) || creator.LastError() != TAVICreator::aeWriteFailed ||
            creator.LastErrorText() != "File too large")
            return false;
        // The failed movie must be closed and its file removed, leaving the folder empty.
        if (creator.IsOpen() || !QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty())
            return false;
        // The builder is ready for the next movie.
        LiftFileSizeLimit();
        return creator.OpenMovie(path, 0, 0, 40, 100, &picture) &&
               creator.AddBitmapFrame(picture) && creator.CloseMovie(false);
    });
    EXPECT_EQ(result, 0);
    // Only the second movie remains.
    EXPECT_EQ(Files(), QStringList{"movie.avi"});
}

TEST_F(AviCreatorTest, FFmpegReadsTheMovieAndItsFirstFrameIsThePicture) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    const QImage first = Picture(160, 120, 5);
    // A frame time of 20 ms is 50 frames per second, hence "50/1" below.
    ASSERT_TRUE(Creator.OpenMovie(Path(), 0, 0, 20, 100, &first));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Creator.AddBitmapFrame(i == 0 ? first : Picture(160, 120, i)));
    ASSERT_TRUE(Creator.CloseMovie(false));

    const TProbe probe = Probe(Path());
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
    EXPECT_EQ(probe.Codec, "rawvideo");
    EXPECT_EQ(probe.Width, 160);
    EXPECT_EQ(probe.Height, 120);
    EXPECT_EQ(probe.FrameRate, "50/1");
    // Frames is the count stored in the file header; ReadFrames counts the frames actually
    // decoded.
    EXPECT_EQ(probe.Frames, "5");
    EXPECT_EQ(probe.ReadFrames, 5);
    EXPECT_EQ(DecodeErrors(Path()), "");
    // Uncompressed frames decode back to exactly the first picture.
    EXPECT_EQ(FirstFrame(Path(), 160, 120), first);
}

} // namespace
