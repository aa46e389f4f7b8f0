// The model of the compressor options dialog, and how the writer keeps and
// uses the options chosen in it.
#include "aviwriter_2.h"
#include "compressoroptions.h"
#include "videotesttools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VideoTest;

namespace {

// Collects each value's Name in list order, so a whole value list can be compared with one
// QStringList literal.
QStringList Names(const QList<TCompressorOptionValue>& values) {
    QStringList names;
    for (const TCompressorOptionValue& value : values)
        names << value.Name;
    return names;
}

// Returns the message of the EAviWriterError that action throws, or an empty QString when it
// returns normally; other exception types pass through. Tests use an empty result to mean the call
// was accepted, and isEmpty() to check a refusal without matching its wording.
QString MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EAviWriterError& error) {
        return error.Message();
    }
    return QString();
}

// Each test gets a fresh writer with 160x128 frames, a frame time of 40 and a file inside a
// temporary directory. Writer is declared after Dir, so it is destroyed before the directory is
// removed.
class CompressorOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Writer.SetWidth(160);
        Writer.SetHeight(128);
        Writer.SetFrameTime(40);
        Writer.SetFileName(Dir.filePath("movie.avi"));
    }
    // Turns a refused code into false rather than an exception, so the H.264 tests can skip on
    // machines without that encoder.
    bool Choose(const QString& code) {
        try {
            Writer.SelectCompressor(code);
            return true;
        } catch (const EAviWriterError&) {
            return false;
        }
    }
    // The pictures match the 160x128 set in SetUp. Returning the raw file bytes lets a test search
    // for text the encoder writes into the stream.
    QByteArray WriteMovie() {
        Writer.BeginMovie(Picture(160, 128));
        Writer.AddMovieFrame(Picture(160, 128));
        Writer.RequestFinish();
        Writer.FinishMovie();
        return ReadFile(Writer.FileName());
    }

    QTemporaryDir Dir;
    TAviWriter_2 Writer;
};

// Without a chosen compressor both views are empty, and setting settings is refused rather than
// kept for later.
TEST_F(CompressorOptionsTest, NoCompressorHasNoOptions) {
    EXPECT_TRUE(Writer.CompressorOptions().IsEmpty());
    EXPECT_TRUE(Writer.CompressorSettings().isEmpty());
    EXPECT_EQ(MessageOf([&] {
                  Writer.SetCompressorSettings({{"preset", "fast"}});
              }),
              "No compressor is chosen");
}

// One option of each kind from the MJPG encoder: choice, bool, flags, float and integer. The
// encoder is reported by its FFmpeg name "mjpeg", not by the FourCC.
TEST_F(CompressorOptionsTest, OptionsCarryKindsValuesAndDefaults) {
    Writer.SelectCompressor("MJPG");
    const TCompressorOptions options = Writer.CompressorOptions();
    EXPECT_EQ(options.Encoder(), "mjpeg");

    const TCompressorOption* huffman = options.Find("huffman");
    ASSERT_NE(huffman, nullptr);
    EXPECT_EQ(huffman->Kind, okChoice);
    EXPECT_EQ(Names(huffman->Values), (QStringList{"default", "optimal"}));
    EXPECT_EQ(huffman->Default, "optimal");
    EXPECT_FALSE(huffman->Help.isEmpty());

    const TCompressorOption* matrix = options.Find("force_duplicated_matrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->Kind, okBool);
    EXPECT_EQ(Names(matrix->Values), (QStringList{"false", "true"}));
    EXPECT_EQ(matrix->Default, "false");

    const TCompressorOption* flags = options.Find("mpv_flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->Kind, okFlags);
    EXPECT_TRUE(Names(flags->Values).contains("skip_rd"));

    const TCompressorOption* squish = options.Find("qsquish");
    ASSERT_NE(squish, nullptr);
    EXPECT_EQ(squish->Kind, okFloat);
    EXPECT_EQ(squish->Maximum, 99);

    const TCompressorOption* lmin = options.Find("lmin");
    ASSERT_NE(lmin, nullptr);
    EXPECT_EQ(lmin->Kind, okInteger);
    EXPECT_EQ(lmin->Default, "236");
}

// SetValue checks each value and throws on refusal, leaving the old value. Chosen() lists only
// values set explicitly, not defaults.
TEST_F(CompressorOptionsTest, ValuesAreCheckedByTheEncoder) {
    Writer.SelectCompressor("MJPG");
    TCompressorOptions options = Writer.CompressorOptions();
    options.SetValue("huffman", "default");
    options.SetValue("lmin", "300");
    EXPECT_EQ(options.Value("huffman"), "default");
    EXPECT_TRUE(options.IsChosen("huffman"));
    EXPECT_EQ(options.Chosen(),
              (TCompressorOptions::TSettings{{"huffman", "default"}, {"lmin", "300"}}));

    EXPECT_EQ(MessageOf([&] { options.SetValue("huffman", "bogus"); }),
              "The value \"bogus\" is not valid for the option \"huffman\" of the compressor "
              "mjpeg");
    EXPECT_FALSE(MessageOf([&] { options.SetValue("qsquish", "100"); }).isEmpty())
        << "out of range";
    EXPECT_EQ(MessageOf([&] { options.SetValue("nope", "1"); }),
              "The compressor mjpeg has no option \"nope\"");
    EXPECT_EQ(options.Value("huffman"), "default") << "a refused value changes nothing";

    // SetChosen is all or nothing: "many" is refused for lmin, so the valid huffman "optimal" in
    // the same call is not applied either and "default" remains.
    EXPECT_FALSE(MessageOf([&] {
                     options.SetChosen({{"huffman", "optimal"}, {"lmin", "many"}});
                 }).isEmpty());
    EXPECT_EQ(options.Value("huffman"), "default") << "all or nothing";

    // Resetting drops the explicit value, so Value falls back to the option's Default, "optimal".
    options.ResetValue("huffman");
    EXPECT_FALSE(options.IsChosen("huffman"));
    EXPECT_EQ(options.Value("huffman"), "optimal");
}

// preset is okText, so SetValue accepts any string for it; the next test shows where such a value
// is refused. crf is absent because the writer's own quality setting drives it.
TEST_F(CompressorOptionsTest, H264OffersPresetAndTuneButNotTheQualityOption) {
    if (!Choose("H264"))
        GTEST_SKIP() << "no H.264 encoder";
    const TCompressorOptions options = Writer.CompressorOptions();
    const TCompressorOption* preset = options.Find("preset");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->Kind, okText);
    EXPECT_EQ(preset->Default, "medium");
    EXPECT_TRUE(Names(preset->Values).contains("ultrafast"));
    const TCompressorOption* tune = options.Find("tune");
    ASSERT_NE(tune, nullptr);
    EXPECT_TRUE(Names(tune->Values).contains("animation"));
    EXPECT_EQ(options.Find("crf"), nullptr) << "the writer's quality sets it";
}

// x264 writes its settings into the stream: ultrafast turns CABAC off.
TEST_F(CompressorOptionsTest, ChosenOptionsAreKeptPerEncoderAndUsedForTheNextMovie) {
    if (!Choose("H264"))
        GTEST_SKIP() << "no H.264 encoder";
    // With the default preset x264 writes "cabac=1" into the stream.
    EXPECT_TRUE(WriteMovie().contains("cabac=1"));

    Writer.SetCompressorSettings({{"preset", "ultrafast"}});
    EXPECT_EQ(Writer.CompressorSettings(), (TAviWriter_2::TSettings{{"preset", "ultrafast"}}));
    // Settings are kept per encoder: MJPG shows none, and returning to H264 restores "ultrafast",
    // which the next movie uses and which writes "cabac=0".
    Writer.SelectCompressor("MJPG");
    EXPECT_TRUE(Writer.CompressorSettings().isEmpty());
    Writer.SelectCompressor("H264");
    EXPECT_EQ(Writer.CompressorOptions().Value("preset"), "ultrafast");
    EXPECT_TRUE(WriteMovie().contains("cabac=0"));
}

TEST_F(CompressorOptionsTest, OptionsTheEncoderDoesNotStartWithAreRefused) {
    if (!Choose("H264"))
        GTEST_SKIP() << "no H.264 encoder";
    Writer.SetCompressorSettings({{"preset", "fast"}});
    TCompressorOptions options = Writer.CompressorOptions();
    // SetValue accepts this string; only SetCompressorOptions, which opens the encoder, refuses
    // it.
    options.SetValue("preset", "nonsense"); // a string: only opening the encoder tells
    // With the encoder's own words for why.
    const QString message = MessageOf([&] { Writer.SetCompressorOptions(options); });
    EXPECT_TRUE(message.startsWith("The compressor libx264 does not start with these options: ") &&
                message.contains("nonsense"))
        << message.toStdString();
    // The refused options leave the settings applied before them in place.
    EXPECT_EQ(Writer.CompressorSettings(), (TAviWriter_2::TSettings{{"preset", "fast"}}));

    Writer.SelectCompressor("MJPG");
    // Options carry the encoder they were built for, and are refused when another compressor is
    // chosen.
    EXPECT_EQ(MessageOf([&] { Writer.SetCompressorOptions(options); }),
              "These options are for the compressor libx264, not for mjpeg");
}

// The callback receives the owner and the options, edits them, and its return value decides
// whether ConfigureCompressor keeps the edits. Without a compressor it is not called, and a null
// callback is tolerated.
TEST_F(CompressorOptionsTest, ConfigureCompressorRunsTheDialogAndKeepsWhatItAccepts) {
    QObject parent;
    int shown = 0;
    bool accept = false;
    Writer.OnConfigureCompressor = [&](QObject* owner, TCompressorOptions& options) {
        ++shown;
        EXPECT_EQ(owner, &parent);
        EXPECT_EQ(options.Encoder(), "mjpeg");
        options.SetValue("huffman", "default");
        return accept;
    };
    Writer.ConfigureCompressor(&parent);
    EXPECT_EQ(shown, 0) << "no compressor, no dialog";

    Writer.SelectCompressor("MJPG");
    Writer.ConfigureCompressor(&parent);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(Writer.CompressorSettings().isEmpty()) << "cancelled";
    accept = true;
    Writer.ConfigureCompressor(&parent);
    EXPECT_EQ(Writer.CompressorSettings(), (TAviWriter_2::TSettings{{"huffman", "default"}}));

    Writer.OnConfigureCompressor = nullptr;
    EXPECT_NO_THROW(Writer.ConfigureCompressor(&parent));
}

} // namespace
