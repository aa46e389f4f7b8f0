/*
 * Tests the helper routines from vk_tools.h with GoogleTest: duration and number text, the shell
 * error table, opening a file through the desktop, rectangle and character checks, path and folder
 * helpers, enumeration names, and file copy, delete and BMP-to-JPEG conversion. Most routines are
 * driven by parameterized tables where each row holds an input and the result it must give. Tests
 * that touch the disk work inside a QTemporaryDir, so their files go away with the test. The
 * file-opening tests route the file URL scheme to a recorder object, so no real application
 * starts. Because that recorder is a Q_OBJECT class defined in this source, the moc output is
 * included at the end.
 */
#include "test_enums.h"
#include "vk_tools.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

namespace {

// ---------------------------------------------------------------- durations

struct DurationCase {
    // Signed, so the table can hold negative durations as well as the extremes.
    int64_t seconds;
    const char* text;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationCase> {};

// The name marks the switch point: 3600 seconds still prints as minutes ("60:00"), and only 3601
// gains an hour field.
TEST_P(FormatDurationTest, FormatsMinutesUpToOneHourInclusive) {
    EXPECT_EQ(FormatDuration(GetParam().seconds).toStdString(), GetParam().text);
}

// 90061 s is 25 h (90000 s), 1 min and 1 s, so hours do not wrap at a day. For -61, truncating
// division gives -1 minute and a remainder of -1 second, and each part is printed with its own
// sign.
INSTANTIATE_TEST_SUITE_P(Table, FormatDurationTest,
                         ::testing::Values(DurationCase{0, "0:00"}, DurationCase{59, "0:59"},
                                           DurationCase{60, "1:00"}, DurationCase{61, "1:01"},
                                           DurationCase{3599, "59:59"}, DurationCase{3600, "60:00"},
                                           DurationCase{3601, "1:00:01"},
                                           DurationCase{36000, "10:00:00"},
                                           DurationCase{90061, "25:01:01"},
                                           // Negative durations keep the sign in front of the
                                           // padded digits, as "%2.2d" does.
                                           DurationCase{-5, "0:-05"}, DurationCase{-61, "-1:-01"}));

// Int64 minimum divided by 60 is -153722867280912930 minutes with remainder -8, and being negative
// it stays in the minutes form. The maximum divided by 3600 is 2562047788015215 hours, which
// leaves 1807 s, that is 30 min 7 s.
TEST(FormatDuration, ExtremeValuesDoNotOverflow) {
    EXPECT_EQ(FormatDuration(std::numeric_limits<int64_t>::min()).toStdString(),
              "-153722867280912930:-08");
    EXPECT_EQ(FormatDuration(std::numeric_limits<int64_t>::max()).toStdString(),
              "2562047788015215:30:07");
}

// ---------------------------------------------------------------- numbers

struct FloatCase {
    const char* text;
    double expected;
};

// Parameterized on a default locale and a text row, so every row runs under each of the four
// locales. A decimal comma or point must therefore parse whatever separator the locale itself
// uses.
class TextToFloatTest : public ::testing::TestWithParam<std::tuple<const char*, FloatCase>> {
protected:
    void SetUp() override {
        // Saves the current default locale so that TearDown can restore it and the change cannot
        // leak into later tests.
        saved = QLocale();
        QLocale::setDefault(QLocale(QString::fromLatin1(std::get<0>(GetParam()))));
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

TEST_P(TextToFloatTest, AcceptsCommaAndPointWhateverTheLocale) {
    const FloatCase& c = std::get<1>(GetParam());
    // The fallback -7.0 differs from every expected parsed value, so a failure that returns the
    // fallback can never pass as a successful parse.
    EXPECT_DOUBLE_EQ(TextToFloat(QString::fromUtf8(c.text), -7.0), c.expected) << c.text;
}

// The rejection rows show the accepted form. Surrounding spaces and exponents are allowed. A group
// separator ("1,000.5"), trailing characters, an out-of-range exponent, infinity and NaN all give
// the fallback.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToFloatTest,
    ::testing::Combine(::testing::Values("C", "en_US", "de_DE", "fr_FR"),
                       ::testing::Values(FloatCase{"2,5", 2.5}, FloatCase{"2.5", 2.5},
                                         FloatCase{"1,01", 1.01}, FloatCase{"1.01", 1.01},
                                         FloatCase{"-0.25", -0.25}, FloatCase{" 3 ", 3.0},
                                         FloatCase{"1e3", 1000.0},
                                         // failures give the default
                                         FloatCase{"", -7.0}, FloatCase{"abc", -7.0},
                                         FloatCase{"1,000.5", -7.0}, FloatCase{"2.5x", -7.0},
                                         FloatCase{"1e999", -7.0}, FloatCase{"inf", -7.0},
                                         FloatCase{"nan", -7.0})));

// ---------------------------------------------------------------- shell texts

struct ShellCase {
    int code;
    const char* text;
};

class ShellErrorTextTest : public ::testing::TestWithParam<ShellCase> {};

// Each code in the table maps to a fixed sentence. Codes outside it (1, 33, -1) give an empty
// string rather than throwing.
TEST_P(ShellErrorTextTest, MatchesTable) {
    EXPECT_EQ(ShellErrorText(GetParam().code).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellErrorTextTest,
    ::testing::Values(
        ShellCase{0, "The operating system is out of memory or resources."},
        ShellCase{2, "The specified file was not found."},
        ShellCase{3, "The specified path was not found."},
        ShellCase{5, "The operating system denied access to the specified file."},
        ShellCase{8, "There was not enough memory to complete the operation."},
        ShellCase{11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
        ShellCase{26, "A sharing violation occurred."},
        ShellCase{27, "The filename association is incomplete or invalid."},
        ShellCase{28, "The DDE transaction could not be completed because the request timed out."},
        ShellCase{29, "The DDE transaction failed."},
        ShellCase{30, "The DDE transaction could not be completed because other DDE transactions "
                      "were being processed."},
        ShellCase{31, "There is no application associated with the given filename extension."},
        ShellCase{32, "The specified dynamic-link library was not found."}, ShellCase{1, ""},
        ShellCase{33, ""}, ShellCase{-1, ""}));

// ---------------------------------------------------------------- opening files

// Stands in for the desktop: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the handler, in call order. The tests check how many there are and what
    // the first one is.
    QList<QUrl> opened;
public slots:
    // Invoked by name, because the fixture passes the string "open" to setUrlHandler. It must stay
    // a slot with this name and a single QUrl parameter.
    void open(const QUrl& url) { opened.append(url); }
};

class ShellOpenFileTest : public ::testing::Test {
protected:
    // Registering the handler for the file scheme makes ShellOpenFile's request reach the recorder
    // instead of the desktop.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    }
    // Unregistering before the fixture's members are destroyed keeps QDesktopServices from holding
    // a pointer to a recorder that no longer exists.
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QTemporaryDir dir;
    UrlRecorder recorder;
};

TEST_F(ShellOpenFileTest, OpensAnExistingFileAsFileUrl) {
    // The file must really exist, since ShellOpenFile checks the path before handing it on, as the
    // next two tests show.
    const QString path = dir.filePath(QStringLiteral("CaptionList.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ShellOpenFile(path);
    ASSERT_EQ(recorder.opened.size(), 1);
    // The path arrives as a file URL built by QUrl::fromLocalFile, not as a raw string.
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(path));
}

TEST_F(ShellOpenFileTest, MissingFileRaisesFileNotFound) {
    try {
        ShellOpenFile(dir.filePath(QStringLiteral("missing.txt")));
        // Reached only when no EToolsError was thrown. The expected message is the table's text
        // for code 2.
        FAIL() << "no exception";
    } catch (const EToolsError& e) {
        EXPECT_EQ(e.Message().toStdString(), "The specified file was not found.");
    }
    // The missing file is caught before any URL is passed on.
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(ShellOpenFileTest, MissingFolderRaisesPathNotFound) {
    try {
        ShellOpenFile(dir.filePath(QStringLiteral("nowhere/missing.txt")));
        FAIL() << "no exception";
    } catch (const EToolsError& e) {
        // A missing parent folder is told apart from a missing file and gives the text for code 3.
        EXPECT_EQ(e.Message().toStdString(), "The specified path was not found.");
    }
}

// ---------------------------------------------------------------- small routines

TEST(PointInRect, RightAndBottomEdgesAreOutside) {
    // The fields are left, top, right and bottom, and the checks show that right (30) and bottom
    // (40) are excluded. The inside therefore spans x 10..29 and y 20..39.
    const TRect r{10, 20, 30, 40};
    EXPECT_TRUE(PointInRect(10, 20, r));
    EXPECT_TRUE(PointInRect(29, 39, r));
    EXPECT_FALSE(PointInRect(30, 20, r));
    EXPECT_FALSE(PointInRect(10, 40, r));
    EXPECT_FALSE(PointInRect(9, 25, r));
    EXPECT_FALSE(PointInRect(15, 19, r));
    // A default, zero-sized rectangle contains no point, not even its own corner.
    EXPECT_FALSE(PointInRect(0, 0, TRect{}));
}

TEST(UpCaseChar, OnlyAsciiLettersChange) {
    EXPECT_EQ(UpCaseChar(QLatin1Char('a')), QLatin1Char('A'));
    EXPECT_EQ(UpCaseChar(QLatin1Char('z')), QLatin1Char('Z'));
    // Upper-case letters, digits, punctuation, space and accented letters in both cases all come
    // back unchanged, so only a to z are mapped.
    for (QChar c : QStringLiteral("AZ09_-é\u00e0\u00c9 ")) {
        EXPECT_EQ(UpCaseChar(c), c) << QString(c).toStdString();
    }
}

TEST(AddBackslash, AppendsOneSeparatorOnlyWhenMissing) {
    // QDir::separator() is the native separator, so these checks hold with either slash.
    const QString sep = QDir::separator();
    EXPECT_EQ(AddBackslash(QStringLiteral("/tmp")), QStringLiteral("/tmp") + sep);
    // A forward slash already counts as a trailing separator, even where the native one differs,
    // so no second separator is added.
    EXPECT_EQ(AddBackslash(QStringLiteral("/tmp/")), QStringLiteral("/tmp/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/tmp") + sep), QStringLiteral("/tmp") + sep);
}

TEST(Folders, EndWithASeparatorAndExist) {
    // Callers append file names to these folders directly, hence the checks that each ends with a
    // separator and exists.
    for (const QString& folder : {TempFolder(), ApplicationFolder()}) {
        EXPECT_TRUE(folder.endsWith(QDir::separator())) << folder.toStdString();
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    }
}

TEST(EnumNames, FollowTheOrdinals) {
    // The list starts non-empty to show that FillEnumNames replaces its contents rather than
    // appending to them.
    QStringList names{QStringLiteral("stale")};
    FillEnumNames(QMetaEnum::fromType<ToolsTestEnums::TZoomMode>(), &names);
    EXPECT_EQ(names, (QStringList{"zmNormal", "zmProgressive", "zmToBorder"}));

    FillEnumNames(QMetaEnum::fromType<ToolsTestEnums::TSparse>(), &names);
    // The list runs from the lowest value to the highest, each entry's index being its value minus
    // the lowest: 3, 4, 5, 6. The missing 5 is filled with its number as text.
    EXPECT_EQ(names, (QStringList{"spThree", "spFour", "5", "spSix"}));

    // A null list pointer is accepted and has no visible effect.
    FillEnumNames(QMetaEnum::fromType<ToolsTestEnums::TZoomMode>(), nullptr); // no crash

    EXPECT_EQ(EnumName(ToolsTestEnums::zmToBorder), QStringLiteral("zmToBorder"));
    // Looks a name up from the meta enum and a raw integer; here 1 gives the second name.
    EXPECT_EQ(EnumName(QMetaEnum::fromType<ToolsTestEnums::TZoomMode>(), 1),
              QStringLiteral("zmProgressive"));
}

// ---------------------------------------------------------------- files

static bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // True only when the file opened and every byte was written, so a short write counts as a
    // failure.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

static QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened and an empty file both give an empty array. The tests never
    // write empty content, so here an empty result always means a failure.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CopyFiles, CopiesAFileCreatingFoldersAndReplacingTheTarget) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("CaptionList.txt"));
    // The French and sub folders do not exist yet, so CopyFiles must create them.
    const QString to = dir.filePath(QStringLiteral("French/sub/CaptionList.txt"));
    ASSERT_TRUE(writeFile(from, "new"));
    ASSERT_TRUE(CopyFiles(from, to));
    EXPECT_EQ(readFile(to), QByteArray("new"));
    // The second copy lands on an existing target and must replace it, neither failing nor
    // appending.
    ASSERT_TRUE(writeFile(from, "newer"));
    ASSERT_TRUE(CopyFiles(from, to));
    EXPECT_EQ(readFile(to), QByteArray("newer"));
}

TEST(CopyFiles, FailureLeavesTheTargetIntact) {
    QTemporaryDir dir;
    const QString to = dir.filePath(QStringLiteral("target.txt"));
    ASSERT_TRUE(writeFile(to, "keep me"));
    // A missing source and an empty source path both return false without touching the existing
    // target.
    EXPECT_FALSE(CopyFiles(dir.filePath(QStringLiteral("missing.txt")), to));
    EXPECT_FALSE(CopyFiles(QString(), to));
    EXPECT_EQ(readFile(to), QByteArray("keep me"));
    // Onto itself: nothing to do, nothing lost.
    EXPECT_TRUE(CopyFiles(to, to));
    EXPECT_EQ(readFile(to), QByteArray("keep me"));
}

TEST(DeleteFiles, RemovesFilesAndFoldersAndReportsFailure) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.bmp"));
    ASSERT_TRUE(writeFile(file, "x"));
    // Deleting succeeds once, and a second call on the now missing path returns false.
    EXPECT_TRUE(DeleteFiles(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(DeleteFiles(file));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub/deeper")));
    // A folder holding a nested subfolder is removed as a whole.
    EXPECT_TRUE(DeleteFiles(dir.filePath(QStringLiteral("sub"))));
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("sub"))).exists());
    EXPECT_FALSE(DeleteFiles(QString()));
}

TEST(BmpFileToJpeg, WritesAJpegThatQtReadsBack) {
    QTemporaryDir dir;
    // A solid colour saved as BMP gives a predictable source for the lossy round trip.
    QImage image(32, 16, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40));
    const QString bmp = dir.filePath(QStringLiteral("in.bmp"));
    const QString jpg = dir.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(image.save(bmp, "BMP"));
    BmpFileToJpeg(bmp, jpg);
    QImageReader reader(jpg);
    // QImageReader detects the format from the content, so this proves JPEG data was written and
    // not just a file with a .jpg name.
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(32, 16));
    // JPEG is lossy, so the red channel only has to come within 8 of 200.
    EXPECT_NEAR(qRed(back.pixel(5, 5)), 200, 8);
}

TEST(BmpFileToJpeg, BadInputRaisesAndKeepsTheTarget) {
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.bmp"));
    const QString jpg = dir.filePath(QStringLiteral("out.jpg"));
    // Content that is not a bitmap must be rejected, and so must a missing file.
    ASSERT_TRUE(writeFile(junk, "not a bitmap"));
    ASSERT_TRUE(writeFile(jpg, "old"));
    EXPECT_THROW(BmpFileToJpeg(junk, jpg), EToolsError);
    EXPECT_THROW(BmpFileToJpeg(dir.filePath(QStringLiteral("missing.bmp")), jpg), EToolsError);
    // Both failures are raised before the target is replaced.
    EXPECT_EQ(readFile(jpg), QByteArray("old"));
}

} // namespace

#include "tools_tests.moc"
