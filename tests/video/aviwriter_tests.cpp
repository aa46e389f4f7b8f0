// The AVI writer: properties, frame fitting, the compressor list and choice,
// compressed and uncompressed movies checked with ffprobe/ffmpeg, the state
// rules and the failures.
#include "aviwriter_2.h"
#include "ffmpegapi.h"
#include "videotesttools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace VideoTest;

namespace {

// FFmpeg's progress notes would drown the test report.
const bool QuietFFmpeg = [] {
    // Runs once when the test binary starts. When FfmpegApi() gives null, the log level is left
    // alone.
    if (const TFfmpegApi* api = FfmpegApi())
        api->av_log_set_level(AV_LOG_ERROR);
    // The value exists only so that the lambda runs at start-up.
    return true;
}();

class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 160 and 128 are multiples of 16, so the setters' rounding leaves them unchanged. A frame
        // time of 20 ms gives 50 frames per second.
        Writer.SetWidth(160);
        Writer.SetHeight(128);
        Writer.SetFrameTime(20);
        // Without stretching, pictures of another size are cut or centred by FitFrame.
        Writer.SetStretch(false);
        Writer.SetFileName(Path());
    }
    QString Path(const QString& name = "movie.avi") const { return Dir.filePath(name); }
    QStringList Files() const { return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Chooses the compressor, or skips the test when this FFmpeg has none for it.
    bool Choose(const QString& code) {
        // A code this FFmpeg build cannot use raises EAviWriterError, and returning false lets the
        // caller skip.
        try {
            Writer.SelectCompressor(code);
            return true;
        } catch (const EAviWriterError&) {
            return false;
        }
    }

    void WriteMovie(int frames, int width = 160, int height = 128) {
        // BeginMovie takes a picture but adds no frame, so the movie holds exactly the requested
        // number of frames.
        Writer.BeginMovie(Picture(width, height, 0));
        for (int i = 0; i < frames; ++i)
            Writer.AddMovieFrame(Picture(width, height, i));
        // The request comes before FinishMovie because the compressed path throws without it, as
        // CompressedStateRules shows.
        Writer.RequestFinish();
        Writer.FinishMovie();
    }

    // Returns the thrown message, or an empty string when the action throws nothing. Other
    // exception types are not caught here.
    static QString MessageOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const EAviWriterError& error) {
            return error.Message();
        }
        return QString();
    }

    QTemporaryDir Dir;
    TAviWriter_2 Writer;
};

TEST_F(AviWriterTest, DefaultsAndSizeRounding) {
    TAviWriter_2 fresh;
    // The defaults follow the primary screen: a tenth of each side, rounded down to a multiple of
    // 16.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(fresh.Width(), screen.width() / 10 / 16 * 16);
    EXPECT_EQ(fresh.Height(), screen.height() / 10 / 16 * 16);
    EXPECT_EQ(fresh.FrameTime(), 1000);
    EXPECT_TRUE(fresh.Stretch());
    EXPECT_EQ(fresh.PixelFormat(), 24);
    // A quality that looks good: a first movie at 0 would be all blocks.
    EXPECT_EQ(fresh.CompressionQuality(), 7500);
    EXPECT_TRUE(fresh.CompressorFourCC().isEmpty());
    EXPECT_TRUE(fresh.OnTheFly());
    EXPECT_FALSE(fresh.VideoInitialized());

    // Each side is rounded down to a multiple of 16: 569 becomes 560, 487 becomes 480, and 15
    // falls to 0.
    fresh.SetWidth(569);
    fresh.SetHeight(487);
    EXPECT_EQ(fresh.Width(), 560);
    EXPECT_EQ(fresh.Height(), 480);
    fresh.SetWidth(15);
    EXPECT_EQ(fresh.Width(), 0);
    // Quality is clamped to 10000.
    fresh.SetCompressionQuality(12000);
    EXPECT_EQ(fresh.CompressionQuality(), 10000);
}

struct TKeyCase {
    int FrameTime;
    int Interval;
};
class KeyFrameIntervalTest : public ::testing::TestWithParam<TKeyCase> {};

// The interval is 1000 divided by the frame time, rounded to the nearest integer with halves going
// to even, so 2.5 gives 2 and 0.5 gives 0.
TEST_P(KeyFrameIntervalTest, OneKeyFramePerSecondRoundedHalfToEven) {
    EXPECT_EQ(TAviWriter_2::KeyFrameInterval(GetParam().FrameTime), GetParam().Interval);
}

// A frame time of 0 gives 0 instead of dividing by zero.
INSTANTIATE_TEST_SUITE_P(FrameTimes, KeyFrameIntervalTest,
                         ::testing::Values(TKeyCase{20, 50}, TKeyCase{25, 40}, TKeyCase{1000, 1},
                                           TKeyCase{400, 2},  // 2.5 -> 2
                                           TKeyCase{1500, 1}, // 0.67 -> 1
                                           TKeyCase{2000, 0}, // 0.5 -> 0
                                           TKeyCase{3000, 0}, TKeyCase{600, 2}, TKeyCase{0, 0}));

TEST(FitFrameTest, LargerPictureIsCutFourThreeFiveFour) {
    const QImage picture = Picture(569, 487, 7);
    // The picture is 9 pixels wider and 7 taller than the frame. The excess is split with the
    // smaller half on the near side: 4 left and 5 right, 3 top and 4 bottom.
    const QImage frame = TAviWriter_2::FitFrame(picture, 560, 480, false);
    ASSERT_EQ(frame.size(), QSize(560, 480));
    EXPECT_EQ(frame.pixel(0, 0), picture.pixel(4, 3));
    EXPECT_EQ(frame.pixel(559, 479), picture.pixel(563, 482)); // 5 and 4 cut on the far sides
    EXPECT_EQ(frame.pixel(100, 200), picture.pixel(104, 203));
}

TEST(FitFrameTest, SmallerPictureIsCentredOnBlack) {
    const QImage picture = Picture(101, 51, 2);
    // A smaller picture is not scaled. Everything outside it is black, and it sits at ((160 - 101)
    // / 2, (128 - 51) / 2) = (29, 38).
    const QImage frame = TAviWriter_2::FitFrame(picture, 160, 128, false);
    // (160 - 101) / 2 = 29, (128 - 51) / 2 = 38
    EXPECT_EQ(frame.pixel(29, 38), picture.pixel(0, 0));
    // The picture's last pixel (100, 50) lands at 29 + 100, 38 + 50.
    EXPECT_EQ(frame.pixel(129, 88), picture.pixel(100, 50));
    EXPECT_EQ(frame.pixel(28, 38), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(130, 88), qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(29, 89), qRgb(0, 0, 0));
}

TEST(FitFrameTest, StretchScalesToTheFrame) {
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(qRgb(200, 10, 30));
    // A single colour survives scaling, so every frame pixel, corners included, must keep it.
    const QImage frame = TAviWriter_2::FitFrame(picture, 160, 128, true);
    EXPECT_EQ(frame.size(), QSize(160, 128));
    EXPECT_EQ(frame.pixel(80, 64), qRgb(200, 10, 30));
    EXPECT_EQ(frame.pixel(0, 127), qRgb(200, 10, 30));
}

TEST_F(AviWriterTest, ListsNoCompressionThenOneEntryPerCode) {
    const QStringList list = Writer.ListCompressors();
    ASSERT_FALSE(list.isEmpty());
    // Entry 0 is the uncompressed choice, and the rest are four-character code and name pairs.
    EXPECT_EQ(list.first(), "No Compression");
    EXPECT_TRUE(list.contains("MJPG mjpeg"));
    EXPECT_TRUE(list.contains("FFV1 ffv1"));
    QSet<QString> codes;
    // Four characters, a space, then one word without blanks.
    const QRegularExpression entry("^.{4} \\S+$");
    for (const QString& item : list.mid(1)) {
        EXPECT_TRUE(entry.match(item).hasMatch()) << item.toStdString();
        // Each four-character code appears only once.
        EXPECT_FALSE(codes.contains(item.left(4))) << item.toStdString();
        codes.insert(item.left(4));
        EXPECT_FALSE(item.contains("vaapi") || item.contains("nvenc") || item.contains("qsv"))
            << "hardware encoders are not listed: " << item.toStdString();
    }
    // Every listed entry can be chosen.
    for (const QString& item : list.mid(1))
        EXPECT_NO_THROW(Writer.SelectCompressor(item.left(4))) << item.toStdString();
}

// Every entry the dialog can offer writes a movie, at both ends of the quality scale.
TEST_F(AviWriterTest, EveryListedCompressorWritesMoviesAtBothQualityEnds) {
    // Each encoder writes two-frame movies at quality 0 and 10000. The inner loop stops after the
    // first quality for an encoder without a quality setting.
    for (const QString& item : Writer.ListCompressors().mid(1)) {
        Writer.SelectCompressor(item.left(4));
        for (int quality : {0, 10000}) {
            Writer.SetCompressionQuality(quality);
            EXPECT_NO_THROW(WriteMovie(2)) << item.toStdString() << " at quality " << quality;
            // The decode check runs once per encoder, at quality 0.
            if (HaveTools() && quality == 0) {
                EXPECT_EQ(Probe(Path()).ReadFrames, 2) << item.toStdString();
                EXPECT_EQ(DecodeErrors(Path()), "") << item.toStdString();
            }
            if (!Writer.CompressorHasQuality())
                break;
        }
    }
}

TEST_F(AviWriterTest, SelectCompressorReportsWhatTheEncoderIs) {
    // Only the first four characters count; the rest of the argument is ignored.
    Writer.SelectCompressor("MJPGextra");
    EXPECT_EQ(Writer.CompressorFourCC(), "MJPG");
    EXPECT_EQ(Writer.CompressorName(), "mjpeg");
    EXPECT_EQ(Writer.CompressorDescription(), "MJPEG (Motion JPEG)");
    EXPECT_TRUE(Writer.CompressorHasQuality());
    Writer.SelectCompressor("FFV1");
    EXPECT_EQ(Writer.CompressorName(), "ffv1");
    EXPECT_FALSE(Writer.CompressorHasQuality());
    // An empty code clears the choice and goes back to uncompressed movies.
    Writer.SelectCompressor("");
    EXPECT_TRUE(Writer.CompressorFourCC().isEmpty());
    EXPECT_TRUE(Writer.CompressorName().isEmpty());
}

struct TUnknownCase {
    const char* FourCC;
    const char* Reason; // FFmpeg's words that follow the message, empty: none
};
class UnknownCompressorTest : public AviWriterTest,
                              public ::testing::WithParamInterface<TUnknownCase> {};

TEST_P(UnknownCompressorTest, RaisesAndLeavesNoCompressorChosen) {
    // Choosing a valid code first shows that the failed selection clears it rather than leaving
    // MJPG chosen.
    Writer.SelectCompressor("MJPG");
    const QString code = GetParam().FourCC;
    const QString reason = GetParam().Reason;
    const QString message = MessageOf([&] { Writer.SelectCompressor(code); });
    // Without an FFmpeg reason the message is exact. With one, only its start is fixed, because
    // FFmpeg's text may go on.
    if (reason.isEmpty())
        EXPECT_EQ(message, "No compressor for " + code + " available");
    else
        EXPECT_TRUE(message.startsWith("No compressor for " + code + " available: " + reason))
            << message.toStdString();
    EXPECT_TRUE(Writer.CompressorFourCC().isEmpty());
    // The writer goes on with uncompressed movies.
    WriteMovie(2);
    EXPECT_EQ(U32(ReadFile(Path()), 48), 2u);
}

// ZZZZ: no such code; dvsd: DV, whose encoder refuses 160 x 128 and 352 x 288.
INSTANTIATE_TEST_SUITE_P(Codes, UnknownCompressorTest,
                         ::testing::Values(TUnknownCase{"ZZZZ", ""},
                                           TUnknownCase{"dvsd", "Found no DV profile"}),
                         [](const auto& info) { return std::string(info.param.FourCC); });

struct TCodecCase {
    const char* FourCC;
    const char* Codec; // as ffprobe names it
};
class CompressedMovieTest : public AviWriterTest,
                            public ::testing::WithParamInterface<TCodecCase> {};

TEST_P(CompressedMovieTest, FFprobeAndFFmpegAcceptTheMovie) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    // Encoders missing from this FFmpeg build make the test skip rather than fail.
    if (!Choose(GetParam().FourCC))
        GTEST_SKIP() << "no encoder for " << GetParam().FourCC;
    WriteMovie(7);
    EXPECT_EQ(Writer.FrameCount(), 7);
    // Finishing resets the initialized state.
    EXPECT_FALSE(Writer.VideoInitialized());
    // No temporary file is left next to the movie.
    EXPECT_EQ(Files(), QStringList{"movie.avi"});
    const TProbe probe = Probe(Path());
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
    EXPECT_EQ(probe.Codec, GetParam().Codec);
    EXPECT_EQ(probe.Width, 160);
    EXPECT_EQ(probe.Height, 128);
    EXPECT_EQ(probe.FrameRate, "50/1");
    EXPECT_EQ(probe.Frames, "7");
    EXPECT_EQ(probe.ReadFrames, 7);
    EXPECT_EQ(DecodeErrors(Path()), "");
}

INSTANTIATE_TEST_SUITE_P(Encoders, CompressedMovieTest,
                         ::testing::Values(TCodecCase{"MJPG", "mjpeg"}, TCodecCase{"FFV1", "ffv1"},
                                           TCodecCase{"FMP4", "mpeg4"}, TCodecCase{"XVID", "mpeg4"},
                                           TCodecCase{"H264", "h264"}, TCodecCase{"VP80", "vp8"}),
                         [](const auto& info) { return std::string(info.param.FourCC); });

// A flat colour comes back as itself: the conversion to the encoder's YUV
// format keeps the range (full for MJPEG, limited for the others).
TEST_P(CompressedMovieTest, ColoursSurviveTheRoundTrip) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    if (!Choose(GetParam().FourCC))
        GTEST_SKIP() << "no encoder for " << GetParam().FourCC;
    // At top quality the encoder's error stays small, so a tolerance of 6 per channel is enough.
    Writer.SetCompressionQuality(10000);
    QImage flat(160, 128, QImage::Format_ARGB32);
    flat.fill(qRgb(200, 60, 30));
    Writer.BeginMovie(flat);
    Writer.AddMovieFrame(flat);
    Writer.RequestFinish();
    Writer.FinishMovie();
    // Decoded at the movie's size and sampled at the centre.
    const QImage decoded = FirstFrame(Path(), 160, 128);
    ASSERT_FALSE(decoded.isNull());
    const QRgb pixel = decoded.pixel(80, 64);
    EXPECT_NEAR(qRed(pixel), 200, 6);
    EXPECT_NEAR(qGreen(pixel), 60, 6);
    EXPECT_NEAR(qBlue(pixel), 30, 6);
}

TEST_F(AviWriterTest, FrameTimeGivesTheFrameRate) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    Writer.SelectCompressor("MJPG");
    Writer.SetFrameTime(40);
    WriteMovie(2);
    // 40 ms gives 25 frames per second.
    EXPECT_EQ(Probe(Path()).FrameRate, "25/1");
    Writer.SetFrameTime(30);
    WriteMovie(2);
    // 30 ms gives 1000/30, which ffprobe reports reduced to 100/3, so the rate is kept as an exact
    // fraction.
    EXPECT_EQ(Probe(Path()).FrameRate, "100/3");
}

TEST_F(AviWriterTest, KeyFrameEveryFiftyFramesAtFrameTimeTwenty) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    Writer.SelectCompressor("FMP4");
    WriteMovie(120);
    // KeyFrameInterval(20) is 50, so 120 frames have key frames at 0, 50 and 100.
    EXPECT_EQ(KeyFrames(Path()), (QList<int>{0, 50, 100}));
}

TEST_F(AviWriterTest, HigherQualityGivesLargerFiles) {
    Writer.SelectCompressor("MJPG");
    Writer.SetCompressionQuality(0);
    WriteMovie(3);
    const qint64 low = QFileInfo(Path()).size();
    Writer.SetCompressionQuality(10000);
    WriteMovie(3);
    const qint64 high = QFileInfo(Path()).size();
    // For the same three frames, quality 10000 must give more than twice the file size of quality
    // 0.
    EXPECT_GT(high, low * 2);
}

// A lossless encoder shows exactly where the picture went in the frame.
TEST_F(AviWriterTest, CompressedFrameIsTheCentredPicture) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    Writer.SelectCompressor("FFV1");
    // 569 x 487 rounds down to a 560 x 480 movie, and the picture is then cut by FitFrame.
    Writer.SetWidth(569);
    Writer.SetHeight(487);
    const QImage picture = Picture(569, 487, 9);
    Writer.BeginMovie(picture);
    Writer.AddMovieFrame(picture);
    Writer.RequestFinish();
    Writer.FinishMovie();
    const QImage decoded = FirstFrame(Path(), 560, 480);
    ASSERT_FALSE(decoded.isNull());
    // FFV1 is lossless, so the decoded frame must equal FitFrame's result pixel for pixel.
    EXPECT_EQ(decoded, TAviWriter_2::FitFrame(picture, 560, 480, false));
    EXPECT_EQ(decoded.pixel(0, 0), picture.pixel(4, 3));
}

TEST_F(AviWriterTest, UncompressedMovieIsTheCreatorsAndKeepsThePictures) {
    if (!HaveTools())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed";
    const QImage first = Picture(200, 100, 4);
    // With no compressor chosen, the movie takes the first picture's size, 200 x 100. It uses
    // neither the writer's 160 x 128 nor rounding to 16.
    Writer.BeginMovie(first);
    Writer.AddMovieFrame(first);
    Writer.AddMovieFrame(Picture(220, 90, 5)); // fitted to the first frame's size
    Writer.RequestFinish();
    Writer.FinishMovie();
    const TProbe probe = Probe(Path());
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
    EXPECT_EQ(probe.Codec, "rawvideo");
    EXPECT_EQ(probe.Width, 200);
    EXPECT_EQ(probe.Height, 100);
    EXPECT_EQ(probe.FrameRate, "50/1");
    EXPECT_EQ(probe.ReadFrames, 2);
    EXPECT_EQ(DecodeErrors(Path()), "");
    // Uncompressed frames come back unchanged.
    EXPECT_EQ(FirstFrame(Path(), 200, 100), first);
    EXPECT_EQ(U32(ReadFile(Path()), 148), 10000u) << "quality 100 per cent";
}

TEST_F(AviWriterTest, CompressedStateRules) {
    Writer.SelectCompressor("MJPG");
    // A frame added before BeginMovie is refused.
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128)); }),
              "Video must be initialized.");
    Writer.BeginMovie(Picture(160, 128));
    EXPECT_TRUE(Writer.VideoInitialized());
    Writer.AddMovieFrame(Picture(160, 128));
    Writer.AddMovieFrame(Picture(160, 128, 1));
    EXPECT_EQ(Writer.FrameCount(), 2);
    // A null picture is refused with this message.
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(QImage()); }),
              "Failed to retrieve bitmap header and pixels. Err: 22");
    // RequestFinish ends the initialized state at once, so later frames are refused even before
    // FinishMovie.
    Writer.RequestFinish();
    EXPECT_FALSE(Writer.VideoInitialized());
    EXPECT_TRUE(Writer.FinishRequested());
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128)); }),
              "Video must be initialized.");
    Writer.FinishMovie();
    // FinishMovie clears the request.
    EXPECT_FALSE(Writer.FinishRequested());
    EXPECT_EQ(Files(), QStringList{"movie.avi"});

    // Finishing without the request still completes the file, and says so.
    Writer.BeginMovie(Picture(160, 128));
    Writer.AddMovieFrame(Picture(160, 128));
    // Without the request, FinishMovie still completes the file and then throws; the one-frame
    // probe below confirms the file.
    EXPECT_EQ(MessageOf([&] { Writer.FinishMovie(); }), "Video must be finalized");
    EXPECT_FALSE(Writer.VideoInitialized());
    if (HaveTools()) {
        EXPECT_EQ(Probe(Path()).ReadFrames, 1);
    }

    // Never begun: after the request nothing happens; without it, the message.
    Writer.RequestFinish();
    // A pending request with nothing open makes FinishMovie quiet. That call clears the request,
    // so the next call throws.
    EXPECT_NO_THROW(Writer.FinishMovie());
    EXPECT_EQ(MessageOf([&] { Writer.FinishMovie(); }), "Video must be finalized");
}

TEST_F(AviWriterTest, UncompressedStateRules) {
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128)); }),
              "Video must be initialized.");
    EXPECT_NO_THROW(Writer.FinishMovie()) << "nothing open: nothing to finish";
    Writer.BeginMovie(Picture(160, 128));
    Writer.AddMovieFrame(Picture(160, 128));
    Writer.FinishMovie(); // the request is not needed on this path
    // The frame count at offset 48 confirms the single frame.
    EXPECT_EQ(U32(ReadFile(Path()), 48), 1u);
}

TEST_F(AviWriterTest, BeginMovieCompletesAMovieStillOpen) {
    Writer.SelectCompressor("MJPG");
    Writer.BeginMovie(Picture(160, 128));
    Writer.AddMovieFrame(Picture(160, 128));
    // File name and compressor changes made while a movie is open apply only to the next movie.
    Writer.SetFileName(Path("second.avi"));
    Writer.SelectCompressor(""); // does not disturb the open movie
    Writer.AddMovieFrame(Picture(160, 128));
    // A second BeginMovie completes movie.avi with its two MJPG frames, then opens second.avi
    // uncompressed.
    Writer.BeginMovie(Picture(160, 128));
    Writer.AddMovieFrame(Picture(160, 128));
    Writer.FinishMovie();
    if (HaveTools()) {
        EXPECT_EQ(Probe(Path()).ReadFrames, 2);
    }
    // second.avi uses the uncompressed layout, so its frame count is at offset 48.
    EXPECT_EQ(U32(ReadFile(Path("second.avi")), 48), 1u);
}

TEST_F(AviWriterTest, CompressedFileThatCannotBeCreated) {
    Writer.SelectCompressor("MJPG");
    Writer.SetFileName(Path("missing/movie.avi"));
    // The compressed path reports an error number and the system text, with the path in quotes.
    EXPECT_EQ(MessageOf([&] { Writer.BeginMovie(Picture(160, 128)); }),
              "Failed to create AVI video file. Err: $FFFFFFFE for \"" + Path("missing/movie.avi") +
                  "\" (No such file or directory)");
    EXPECT_FALSE(Writer.VideoInitialized());
    // A failed start leaves the writer usable for a new movie.
    Writer.SetFileName(Path());
    WriteMovie(1);
    EXPECT_EQ(Files(), QStringList{"movie.avi"});
}

// A folder where the movie should go is refused before anything is written,
// on both paths, and stays as it was.
TEST_F(AviWriterTest, FolderInPlaceOfTheFile) {
    // A non-empty folder stands where the movie should go.
    ASSERT_TRUE(QDir(Dir.path()).mkpath("busy.avi/inside"));
    Writer.SetFileName(Path("busy.avi"));
    // The uncompressed path refuses with its own wording; the text after the opening parenthesis
    // depends on the system.
    const QString uncompressed = MessageOf([&] { Writer.BeginMovie(Picture(160, 128)); });
    EXPECT_TRUE(
        uncompressed.startsWith("Could not create the movie file \"" + Path("busy.avi") + "\" ("))
        << uncompressed.toStdString();
    Writer.SelectCompressor("MJPG");
    const QString compressed = MessageOf([&] { Writer.BeginMovie(Picture(160, 128)); });
    EXPECT_TRUE(compressed.startsWith("Failed to create AVI video file. Err: $") &&
                compressed.contains(" for \"" + Path("busy.avi") + "\" ("))
        << compressed.toStdString();
    EXPECT_FALSE(Writer.VideoInitialized());
    EXPECT_TRUE(QFileInfo(Path("busy.avi/inside")).isDir());
    // QDir::Files lists no folders, so an empty list means no file was created at all.
    EXPECT_EQ(Files(), QStringList());
}

TEST_F(AviWriterTest, UncompressedFileThatCannotBeCreated) {
    Writer.SetFileName(Path("missing/movie.avi"));
    const QString message = MessageOf([&] { Writer.BeginMovie(Picture(160, 128)); });
    EXPECT_EQ(message, "Could not create the movie file \"" + Path("missing/movie.avi") +
                           "\" (No such file or directory)");
    Writer.SetFileName(Path());
    WriteMovie(1);
    EXPECT_EQ(Files(), QStringList{"movie.avi"});
}

TEST_F(AviWriterTest, UncompressedMovieOfOddSizeIsRefused) {
    // 569 x 487 is odd on both sides. The uncompressed path needs even sides of at least 2 x 2 and
    // refuses before creating a file.
    EXPECT_EQ(MessageOf([&] { Writer.BeginMovie(Picture(569, 487)); }),
              "Could not start the movie \"" + Path() +
                  "\": an uncompressed movie needs a picture of even width and height, at "
                  "least 2 x 2");
    EXPECT_TRUE(Files().isEmpty());
    // The refused start leaves nothing open.
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(Picture(569, 487)); }),
              "Video must be initialized.");
}

TEST_F(AviWriterTest, UnsupportedSettingsAreRefused) {
    // A frame time of 0 is refused when the movie begins, not when it is set.
    Writer.SetFrameTime(0);
    EXPECT_EQ(MessageOf([&] { Writer.BeginMovie(Picture(160, 128)); }),
              "The frame time must be at least 1 millisecond, not 0");
    Writer.SetFrameTime(40);
    // Any sound file name makes BeginMovie refuse.
    Writer.SetWavFileName(Path("sound.wav"));
    EXPECT_EQ(MessageOf([&] { Writer.BeginMovie(Picture(160, 128)); }),
              "Movies with sound are not supported");
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(AviWriterTest, SizeLimitCompletesTheMovieAndSaysSo) {
    // Creator() gives access to the uncompressed builder, so its limit can be lowered. With a
    // 10-byte JUNK after each large frame, the headers and three frames take 232 + 3 x 81,938 =
    // 246,046 bytes, and a fourth frame would reach 327,984.
    Writer.Creator().SizeLimit = 300000; // frames of 160 x 128 x 4 = 81,920 bytes
    Writer.BeginMovie(Picture(160, 128));
    int written = 0;
    QString message;
    // Stops at the first message or after 10 frames.
    for (; written < 10 && message.isEmpty(); ++written)
        message = MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128, written)); });
    const QString expected = "The movie \"" + Path() +
                             "\" reached the size limit of an AVI file (300000 bytes); it was "
                             "completed with the 3 frames written before";
    // The message names the limit and the number of frames kept, 3.
    EXPECT_EQ(message, expected);
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128)); }), expected)
        << "later frames are not silently dropped";
    Writer.RequestFinish();
    // The movie was already completed when the limit was hit, so finishing is quiet.
    EXPECT_NO_THROW(Writer.FinishMovie());
    EXPECT_LE(QFileInfo(Path()).size(), 300000);
    if (HaveTools()) {
        EXPECT_EQ(Probe(Path()).ReadFrames, 3);
        EXPECT_EQ(DecodeErrors(Path()), "");
    }
    // The next movie starts afresh.
    Writer.SetFileName(Path("next.avi"));
    WriteMovie(2);
    EXPECT_EQ(U32(ReadFile(Path("next.avi")), 48), 2u);
}

// Both limits of an uncompressed movie end it the same way: the frame that
// does not fit, and every later one, raise the message; the movie is
// completed with the frames before it (nothing replaces an earlier file when
// there were none), MovieFrames() tells them, and FinishMovie is quiet.
struct TLimitCase {
    const char* Name;
    qint64 SizeLimit;
    int IndexCapacity;
    int Frames;
    const char* Message; // %1: the movie's path in quotes
};

class MovieLimitTest : public AviWriterTest, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(MovieLimitTest, CompletesTheMovieAndSaysSo) {
    const TLimitCase& c = GetParam();
    {
        QFile old(Path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older movie");
    }
    // Both limits are set on the builder before the movie begins.
    Writer.Creator().SizeLimit = c.SizeLimit;
    Writer.Creator().IndexCapacity = c.IndexCapacity;
    Writer.BeginMovie(Picture(160, 128)); // frames of 160 x 128 x 4 = 81,920 bytes
    int written = 0;
    QString message;
    // written counts the accepted frames, because the loop breaks before incrementing on the first
    // refusal.
    for (; written < 10; ++written) {
        message = MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128, written)); });
        if (!message.isEmpty())
            break;
    }
    // The %1 slot in each row takes the quoted path.
    const QString expected = QString::fromUtf8(c.Message).arg("\"" + Path() + "\"");
    EXPECT_EQ(written, c.Frames);
    EXPECT_EQ(message, expected);
    // MovieFrames gives the number of frames the movie holds, which tells a kept movie from an
    // empty one.
    EXPECT_EQ(Writer.MovieFrames(), c.Frames);
    EXPECT_EQ(MessageOf([&] { Writer.AddMovieFrame(Picture(160, 128)); }), expected)
        << "later frames are not silently dropped";
    Writer.RequestFinish();
    EXPECT_NO_THROW(Writer.FinishMovie());
    EXPECT_EQ(Writer.MovieFrames(), c.Frames);
    EXPECT_EQ(Files(), QStringList{"movie.avi"}) << "no temporary file left";
    // With no frames, the earlier file is untouched.
    if (c.Frames == 0) {
        EXPECT_EQ(ReadFile(Path()), "older movie");
    } else {
        EXPECT_EQ(U32(ReadFile(Path()), 48), quint32(c.Frames));
        if (HaveTools()) {
            EXPECT_EQ(Probe(Path()).ReadFrames, c.Frames);
            EXPECT_EQ(DecodeErrors(Path()), "");
        }
    }
    // The next movie starts afresh.
    Writer.Creator().SizeLimit = TAVICreator::DefaultSizeLimit;
    Writer.Creator().IndexCapacity = TAVICreator::DefaultIndexCapacity;
    Writer.SetFileName(Path("next.avi"));
    WriteMovie(4);
    EXPECT_EQ(U32(ReadFile(Path("next.avi")), 48), 4u);
}

// A size limit of 50,000 is below one 81,928-byte chunk, so the first frame is refused and nothing
// is written. An index capacity of 0 does the same. The Size and Frames rows keep three frames.
INSTANTIATE_TEST_SUITE_P(
    Limits, MovieLimitTest,
    ::testing::Values(
        TLimitCase{"Size", 300000, TAVICreator::DefaultIndexCapacity, 3,
                   "The movie %1 reached the size limit of an AVI file (300000 bytes); it was "
                   "completed with the 3 frames written before"},
        TLimitCase{"SizeAtTheFirstFrame", 50000, TAVICreator::DefaultIndexCapacity, 0,
                   "A frame of the movie %1 is larger than an AVI file can hold (50000 bytes); "
                   "nothing was written"},
        TLimitCase{"Frames", TAVICreator::DefaultSizeLimit, 3, 3,
                   "The movie %1 reached the most frames its index holds (3); it was completed "
                   "with the 3 frames written before"},
        TLimitCase{"FramesAtTheFirstFrame", TAVICreator::DefaultSizeLimit, 0, 0,
                   "The index of the movie %1 holds no frames (0); nothing was written"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The disk fills: files may not grow past 200 kB in a child process. The
// movie that stood there before stays, on both paths.
class DiskFullTest : public AviWriterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DiskFullTest, FailedWriteIsReportedAndLeavesNoFile) {
    if (!CanLimitFileSize())
        GTEST_SKIP() << "needs fork and setrlimit";
    const QString code = GetParam();
    const QString path = Path();
    const QString dir = Dir.path();
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older movie");
    }
    // The 200,000-byte cap is hit well before 200 frames of 320 x 240. Inside the child, failures
    // return false, and the test expects the result 0.
    const int result = RunWithFileSizeLimit(200000, [&] {
        TAviWriter_2 writer;
        writer.SetWidth(320);
        writer.SetHeight(240);
        writer.SetFrameTime(40);
        writer.SetFileName(path);
        if (!code.isEmpty())
            writer.SelectCompressor(code);
        QString message;
        try {
            writer.BeginMovie(Picture(320, 240));
            for (int i = 0; i < 200; ++i)
                writer.AddMovieFrame(Picture(320, 240, i * 37));
            writer.RequestFinish();
            writer.FinishMovie();
        } catch (const EAviWriterError& error) {
            message = error.Message();
        }
        // Printed to stderr so that the child's actual message appears in the log when the check
        // below fails.
        fprintf(stderr, "message: %s\n", qPrintable(message));
        if (message != "Could not write the movie file \"" + path +
                           "\" (File too large); the incomplete file was removed")
            return false;
        // Both paths keep the earlier movie, and nothing beside it.
        if (QDir(dir).entryList(QDir::Files | QDir::Hidden) != QStringList{"movie.avi"})
            return false;
        if (ReadFile(path) != "older movie")
            return false;
        // The failed movie is fully reset: the writer is not initialized and no frames are
        // counted.
        if (writer.VideoInitialized() || writer.MovieFrames() != 0)
            return false;
        // With the cap lifted, the same writer must make a complete movie.
        LiftFileSizeLimit();
        writer.BeginMovie(Picture(320, 240));
        writer.AddMovieFrame(Picture(320, 240));
        writer.RequestFinish();
        writer.FinishMovie();
        return QFileInfo(path).size() > 1000;
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, DiskFullTest, ::testing::Values("", "FFV1"), [](const auto& info) {
    // The empty code is named Uncompressed, because a test name cannot be empty.
    return std::string(*info.param ? info.param : "Uncompressed");
});

// --- the movie's own format, checked before anything is written ---

void WriteEarlier(const QString& path) {
    // On failure, ASSERT_TRUE here returns only from this helper, and the calling test goes on.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older movie");
}

struct TFormatCase {
    const char* FourCC;
    int Width; // of the pictures
    int Height;
    int FrameTime;
    const char* Refusal; // empty: the movie is made; else what the reason holds
};

// Lets GoogleTest print a case readably when a parameterized test fails.
void PrintTo(const TFormatCase& c, std::ostream* os) {
    *os << c.FourCC << ' ' << c.Width << 'x' << c.Height << " at " << c.FrameTime << " ms";
}

class MovieFormatTest : public AviWriterTest, public ::testing::WithParamInterface<TFormatCase> {};

// The check takes the movie's size and frame time, not the writer's defaults:
// MPEG-1 knows only the standard frame rates, H.263 no frames above 2048 x 1152.
TEST_P(MovieFormatTest, CheckedWithTheMoviesSizeAndFrameTime) {
    const TFormatCase& c = GetParam();
    // Skips when the code is not listed even for a plain 352 x 288 movie at 40 ms (25 frames per
    // second).
    if (Writer.ListCompressors(352, 288, 40)
            .filter(QRegularExpression("^" + QString(c.FourCC) + ' '))
            .isEmpty())
        GTEST_SKIP() << "this FFmpeg has no encoder for " << c.FourCC;
    // The writer's own format (a tenth of the screen, one frame a second)
    // does not decide whether the code can be chosen.
    TAviWriter_2 fresh;
    fresh.SetFileName(Path());
    // Selecting without a format must succeed even where the writer's default of one frame per
    // second would be refused, as it is for mpg1.
    ASSERT_NO_THROW(fresh.SelectCompressor(c.FourCC)) << "refused on the writer's defaults";
    EXPECT_EQ(fresh.CompressorFourCC(), QString(c.FourCC));

    // CheckMovie, ListCompressors and SelectCompressor with a format are all asked about the same
    // movie, and the test expects their answers to agree.
    const QString problem = fresh.CheckMovie(c.Width, c.Height, c.FrameTime);
    const QStringList listed = fresh.ListCompressors(c.Width, c.Height, c.FrameTime);
    const bool inList = std::any_of(listed.begin(), listed.end(), [&](const QString& item) {
        return item.startsWith(QString(c.FourCC) + ' ');
    });
    // A separate writer is used so that a refusal here cannot clear fresh's choice.
    QString chosen = MessageOf([&] {
        TAviWriter_2 other;
        other.SelectCompressor(c.FourCC, c.Width, c.Height, c.FrameTime);
    });

    WriteEarlier(Path());
    fresh.SetWidth(c.Width);
    fresh.SetHeight(c.Height);
    fresh.SetFrameTime(c.FrameTime);
    const QString begun = MessageOf([&] {
        fresh.BeginMovie(Picture(c.Width, c.Height));
        fresh.AddMovieFrame(Picture(c.Width, c.Height));
        fresh.AddMovieFrame(Picture(c.Width, c.Height, 1));
        fresh.RequestFinish();
        fresh.FinishMovie();
    });
    // An accepted case must give no problem, be listed and selectable, and make a two-frame movie.
    if (*c.Refusal == 0) {
        EXPECT_EQ(problem, "");
        EXPECT_TRUE(inList) << listed.join(", ").toStdString();
        EXPECT_EQ(chosen, "");
        EXPECT_EQ(begun, "");
        EXPECT_EQ(fresh.MovieFrames(), 2);
        if (HaveTools()) {
            EXPECT_EQ(Probe(Path()).ReadFrames, 2);
        }
        return;
    }
    // In a refused case, the reason text appears in every answer and in BeginMovie's message.
    EXPECT_TRUE(problem.contains(c.Refusal)) << problem.toStdString();
    EXPECT_TRUE(problem.startsWith(QString("The compressor %1 (").arg(c.FourCC)))
        << problem.toStdString();
    EXPECT_FALSE(inList) << listed.join(", ").toStdString();
    EXPECT_TRUE(
        chosen.startsWith(QString("No compressor for %1 available for frames of ").arg(c.FourCC)) &&
        chosen.contains(c.Refusal))
        << chosen.toStdString();
    // Refused up front, with the reason; the earlier movie is untouched.
    EXPECT_EQ(begun, "Could not start the movie \"" + Path() + "\": " + problem);
    EXPECT_FALSE(fresh.VideoInitialized());
    EXPECT_EQ(fresh.MovieFrames(), 0);
    EXPECT_EQ(Files(), QStringList{"movie.avi"});
    EXPECT_EQ(ReadFile(Path()), "older movie");
}

// mpg1 passes at 20 ms (50 frames per second) and fails at 1000 ms (1 per second). H263 passes at
// 352 x 288 and fails at 2400 x 1300.
INSTANTIATE_TEST_SUITE_P(
    Encoders, MovieFormatTest,
    ::testing::Values(TFormatCase{"mpg1", 160, 128, 20, ""},
                      TFormatCase{"mpg1", 160, 128, 1000, "MPEG-1/2 does not support 1/1 fps"},
                      TFormatCase{"H263", 352, 288, 40, ""},
                      TFormatCase{"H263", 2400, 1300, 40,
                                  "H.263 does not support resolutions above 2048x1152"}),
    [](const auto& info) {
        // The test names combine the code, size and frame time.
        return QString("%1_%2x%3_%4ms")
            .arg(info.param.FourCC)
            .arg(info.param.Width)
            .arg(info.param.Height)
            .arg(info.param.FrameTime)
            .toStdString();
    });

struct TSizeCase {
    const char* FourCC; // empty: uncompressed
    int Width;          // of the pictures
    int Height;
    int FrameWidth; // of the movie
    int FrameHeight;
    const char* Refusal; // empty: accepted
};

void PrintTo(const TSizeCase& c, std::ostream* os) {
    *os << (*c.FourCC ? c.FourCC : "uncompressed") << ' ' << c.Width << 'x' << c.Height;
}

class MovieSizeTest : public AviWriterTest, public ::testing::WithParamInterface<TSizeCase> {};

// The size the movie gets is known before it is written; a size the path
// cannot take is refused before the earlier movie is touched.
TEST_P(MovieSizeTest, KnownBeforehandAndKept) {
    const TSizeCase& c = GetParam();
    Writer.SelectCompressor(c.FourCC);
    // MovieFrameSize predicts the movie's size. Uncompressed keeps the picture's size, and MJPG
    // cuts each side to a multiple of 16: 100 x 75 becomes 96 x 64, and 15 x 40 becomes 0 x 32.
    EXPECT_EQ(Writer.MovieFrameSize(c.Width, c.Height), QSize(c.FrameWidth, c.FrameHeight));
    const QString problem = Writer.CheckMovie(c.Width, c.Height, 20);
    // Only the start of a refusal is fixed; an accepted size gives an empty text.
    EXPECT_TRUE(*c.Refusal ? problem.startsWith(c.Refusal) : problem.isEmpty())
        << problem.toStdString();

    WriteEarlier(Path());
    // As the view starts a movie: its picture size into Width and Height.
    Writer.SetWidth(c.Width);
    Writer.SetHeight(c.Height);
    const QString begun = MessageOf([&] {
        Writer.BeginMovie(Picture(c.Width, c.Height));
        Writer.AddMovieFrame(Picture(c.Width, c.Height));
        Writer.RequestFinish();
        Writer.FinishMovie();
    });
    // A refused size makes BeginMovie throw before the earlier movie is replaced.
    if (*c.Refusal) {
        EXPECT_TRUE(begun.startsWith("Could not start the movie \"" + Path() + "\": "))
            << begun.toStdString();
        EXPECT_EQ(ReadFile(Path()), "older movie");
        EXPECT_EQ(Files(), QStringList{"movie.avi"});
        return;
    }
    EXPECT_EQ(begun, "");
    // The probed size must match what MovieFrameSize predicted.
    if (HaveTools()) {
        const TProbe probe = Probe(Path());
        EXPECT_EQ(probe.Width, c.FrameWidth);
        EXPECT_EQ(probe.Height, c.FrameHeight);
        EXPECT_EQ(probe.ReadFrames, 1);
    }
}

// The 15 x 40 row has one side cut to 0 and is refused. The 101 x 75 uncompressed row fails on its
// odd sides.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MovieSizeTest,
    ::testing::Values(
        TSizeCase{"", 100, 76, 100, 76, ""}, TSizeCase{"MJPG", 100, 75, 96, 64, ""},
        TSizeCase{"FFV1", 160, 128, 160, 128, ""},
        TSizeCase{"MJPG", 15, 40, 0, 32,
                  "A compressed movie needs frames of at least 16 x 16 pixels (each side is "
                  "cut to a multiple of 16), not 0 x 32"},
        TSizeCase{"", 101, 75, 101, 75,
                  "An uncompressed movie needs a picture of even width and height"}),
    [](const auto& info) {
        return QString("%1_%2x%3")
            .arg(*info.param.FourCC ? info.param.FourCC : "Uncompressed")
            .arg(info.param.Width)
            .arg(info.param.Height)
            .toStdString();
    });

// --- the earlier movie, temporary files and symbolic links ---

struct TEndCase {
    const char* FourCC; // empty: uncompressed
    int Frames;         // before the movie is finished
};

class MovieEndTest : public AviWriterTest, public ::testing::WithParamInterface<TEndCase> {};

// A movie replaces the earlier file only when it is complete, and only with
// frames: finished without one (a sequence stopped before its first picture)
// it leaves the earlier file as it was and no temporary file; stopped early it
// keeps the frames written so far. MovieFrames tells the caller which.
TEST_P(MovieEndTest, TheEarlierFileGoesOnlyForACompleteMovie) {
    const TEndCase& c = GetParam();
    Writer.SelectCompressor(c.FourCC);
    WriteEarlier(Path());
    // The earlier file must stay unchanged after every frame added.
    Writer.BeginMovie(Picture(160, 128));
    for (int i = 0; i < c.Frames; ++i) {
        Writer.AddMovieFrame(Picture(160, 128, i));
        EXPECT_EQ(ReadFile(Path()), "older movie") << "replaced before the movie was complete";
    }
    // MovieFrames counts the frames both before and after finishing.
    EXPECT_EQ(Writer.MovieFrames(), c.Frames);
    Writer.RequestFinish();
    Writer.FinishMovie();
    EXPECT_EQ(Writer.MovieFrames(), c.Frames);
    EXPECT_EQ(Files(), QStringList{"movie.avi"}) << "a temporary file stayed";
    // With no frames, the earlier file is kept.
    if (c.Frames == 0) {
        EXPECT_EQ(ReadFile(Path()), "older movie");
        return;
    }
    // The file is now a RIFF AVI, so bytes 8 to 11 read "AVI ".
    EXPECT_EQ(Code(ReadFile(Path()), 8), "AVI ");
    if (HaveTools()) {
        EXPECT_EQ(Probe(Path()).ReadFrames, c.Frames);
        EXPECT_EQ(DecodeErrors(Path()), "");
    }
}

// The writer's destructor ends an open movie by the same rule (the view and
// the renderer close a movie that way when they are stopped).
TEST_P(MovieEndTest, ADestroyedWriterEndsItsMovieByTheSameRule) {
    const TEndCase& c = GetParam();
    WriteEarlier(Path());
    {
        // Destroyed at the end of this block without RequestFinish or FinishMovie.
        TAviWriter_2 writer;
        writer.SetWidth(160);
        writer.SetHeight(128);
        writer.SetFrameTime(20);
        writer.SetFileName(Path());
        writer.SelectCompressor(c.FourCC);
        writer.BeginMovie(Picture(160, 128));
        for (int i = 0; i < c.Frames; ++i)
            writer.AddMovieFrame(Picture(160, 128, i));
    }
    EXPECT_EQ(Files(), QStringList{"movie.avi"});
    if (c.Frames == 0) {
        EXPECT_EQ(ReadFile(Path()), "older movie");
    } else if (HaveTools()) {
        EXPECT_EQ(Probe(Path()).ReadFrames, c.Frames);
    }
}

// Each path is run with no frames and with three frames.
INSTANTIATE_TEST_SUITE_P(Paths, MovieEndTest,
                         ::testing::Values(TEndCase{"", 0}, TEndCase{"", 3}, TEndCase{"MJPG", 0},
                                           TEndCase{"MJPG", 3}),
                         [](const auto& info) {
                             return QString("%1_%2Frames")
                                 .arg(*info.param.FourCC ? info.param.FourCC : "Uncompressed")
                                 .arg(info.param.Frames)
                                 .toStdString();
                         });

class SymbolicLinkTest : public AviWriterTest, public ::testing::WithParamInterface<const char*> {};

// One rule for every path: a movie saved through a symbolic link is written
// to the link's target, and the link stays.
TEST_P(SymbolicLinkTest, WritesThroughToTheTargetAndKeepsTheLink) {
    const QString target = Path("elsewhere/real.avi");
    ASSERT_TRUE(QDir(Dir.path()).mkdir("elsewhere"));
    WriteEarlier(target);
    // Platforms where QFile::link cannot create the link skip the test.
    if (!QFile::link(target, Path()))
        GTEST_SKIP() << "no symbolic links here";
    Writer.SelectCompressor(GetParam());
    WriteMovie(2);
    // The link itself must not be replaced by the new file.
    EXPECT_TRUE(QFileInfo(Path()).isSymLink()) << "the link was replaced";
    EXPECT_EQ(QFileInfo(Path()).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(Code(ReadFile(target), 8), "AVI ");
    // No temporary file is left next to the target either.
    EXPECT_EQ(QDir(Path("elsewhere")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"real.avi"});
    if (HaveTools()) {
        EXPECT_EQ(Probe(Path()).ReadFrames, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SymbolicLinkTest, ::testing::Values("", "MJPG"),
                         [](const auto& info) {
                             return std::string(*info.param ? info.param : "Uncompressed");
                         });

} // namespace
