/*
 * Tests the settings store of TvkContexte and the text format behind it. They cover how a program
 * path becomes the application key, how typed values reach a per-application file in a temporary
 * folder and come back, and how vkReadSettings and vkWriteSettings treat damaged or foreign lines.
 * They also cover how form placement is saved, restored and fitted to the screen by
 * vkFitPlacement. Most store tests write through one TvkContexte and read through a second one
 * opened on the same folder, so only what reached the file counts. The kept-lines tests compare
 * whole files byte for byte with data files, and the placement tests depend on the primary
 * screen's available geometry.
 */
#include "test_forms.h"
#include "vk_contexte.h"
#include "vk_settingsformat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace {

// The values a read understood, without the lines it keeps for the writer.
QSettings::SettingsMap Understood(QSettings::SettingsMap map) {
    // The map is taken by value, so dropping the kept-lines entry leaves the caller's copy whole
    // for later writing and comparing.
    map.remove(vkKeptLinesKey());
    return map;
}

// ---------------------------------------------------------------- the key

struct KeyCase {
    const char* program;
    const char* key;
};

class ApplicationKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Rows trace the rule. "C:/Tools/MandelBrot.exe" loses its folder and ".exe", is lowered to
// "mandelbrot" and becomes "Mandelbrot". An upper-case ".EXE" is stripped too. "3DView.exe" gives
// "3dview" because a digit has no capital. "my.App.exe" keeps its inner dot, so only the last
// suffix goes. "ÉCLAIR.exe" keeps its É while the ASCII letters after it are lowered.
TEST_P(ApplicationKeyTest, LowersAsciiThenCapitalisesTheFirstLetter) {
    EXPECT_EQ(TvkContexte::ApplicationKeyFor(QString::fromUtf8(GetParam().program)).toStdString(),
              GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplicationKeyTest,
                         ::testing::Values(KeyCase{"Mandelbrot.exe", "Mandelbrot"},
                                           KeyCase{"MANDELBROT.EXE", "Mandelbrot"},
                                           KeyCase{"mandelbrot", "Mandelbrot"},
                                           KeyCase{"/usr/bin/mandelbrot", "Mandelbrot"},
                                           KeyCase{"C:/Tools/MandelBrot.exe", "Mandelbrot"},
                                           KeyCase{"3DView.exe", "3dview"},
                                           KeyCase{"my.App.exe", "My.app"},
                                           KeyCase{"ÉCLAIR.exe", "Éclair"}));

// ---------------------------------------------------------------- the store

class SettingsTest : public ::testing::Test {
protected:
    // AppName is set in capitals here while reopen() uses "Mandelbrot". Reads through a reopened
    // store only find the values if both spellings give the same application key.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Each test gets its own QTemporaryDir, so no test sees another's file.
        store = std::make_unique<TvkContexte>(dir.path());
        store->AppName = QStringLiteral("MANDELBROT");
        // The default locale is saved because the float tests change it.
        savedLocale = QLocale();
    }
    // Restoring the locale keeps a de_DE or fr_FR default from leaking into tests that run later.
    void TearDown() override { QLocale::setDefault(savedLocale); }
    // A second store on the same folder: reads what reached the file.
    std::unique_ptr<TvkContexte> reopen() {
        auto other = std::make_unique<TvkContexte>(dir.path());
        other->AppName = QStringLiteral("Mandelbrot");
        return other;
    }
    QTemporaryDir dir;
    std::unique_ptr<TvkContexte> store;
    QLocale savedLocale;
};

TEST_F(SettingsTest, LivesInTheOstmereFolderUnderTheApplicationKey) {
    // The registry-style path uses backslashes. The file path puts the key plus ".conf" in an
    // Ostmere folder under the folder given to the constructor.
    EXPECT_EQ(store->RegistryPath(), QStringLiteral("\\Software\\Ostmere\\Mandelbrot"));
    EXPECT_EQ(store->StoreFileName(), dir.filePath(QStringLiteral("Ostmere/Mandelbrot.conf")));
}

TEST_F(SettingsTest, FirstRunReadsDefaultsAndCreatesNothing) {
    // With no file yet, each read returns the caller's default, or an empty string, 0 or false
    // when none is given.
    EXPECT_EQ(store->ReadInitialString(QStringLiteral("MandelbrotFile")), QString());
    EXPECT_EQ(store->ReadString(QStringLiteral("Initial"), QStringLiteral("FourCC"),
                                QStringLiteral("DIB ")),
              QStringLiteral("DIB "));
    EXPECT_EQ(store->ReadInitialInteger(QStringLiteral("MaxIter"), 255), 255);
    EXPECT_EQ(store->ReadInitialInteger(QStringLiteral("MaxIter")), 0);
    EXPECT_FALSE(store->ReadInitialBool(QStringLiteral("MaxIterAuto")));
    EXPECT_DOUBLE_EQ(store->ReadInitialFloat(QStringLiteral("ZoomProgressiveRatio"), 1.01), 1.01);
    // Neither the reads nor this OpenSection call may create the file, which the next line checks.
    EXPECT_FALSE(store->OpenSection(QStringLiteral("Initial"), false));
    EXPECT_FALSE(QFile::exists(store->StoreFileName()));
}

TEST_F(SettingsTest, ValuesSurviveInTheFileWithTheirType) {
    // Backslashes, a newline, equals signs, a non-ASCII letter, brackets and a percent sign are
    // all characters a line-based format must escape or keep intact.
    const QString awkward = QStringLiteral("C:\\path\\new\nline=é;[x]%");
    ASSERT_TRUE(store->WriteInitialString(QStringLiteral("MandelbrotFile"), awkward));
    // INT_MIN is spelled -2147483647 - 1 because the literal 2147483648 does not fit an int. The
    // read default of 1 makes a fallback visible.
    ASSERT_TRUE(store->WriteInitialInteger(QStringLiteral("MaxIter"), -2147483647 - 1));
    ASSERT_TRUE(store->WriteInitialBool(QStringLiteral("FloatingToolbar"), true));
    // The backslash in the section name is expected to show up later as the nested group
    // "Settings".
    ASSERT_TRUE(store->WriteInteger(QStringLiteral("Settings\\FrmMandelBrot"),
                                    QStringLiteral("Left"), 120));
    // Equals signs in both the section and the name must not be taken for the separator between
    // key and value.
    ASSERT_TRUE(store->WriteString(QStringLiteral("Odd=Section"), QStringLiteral("a=b"),
                                   QStringLiteral("v")));
    auto other = reopen();
    EXPECT_EQ(other->ReadInitialString(QStringLiteral("MandelbrotFile")), awkward);
    EXPECT_EQ(other->ReadInitialInteger(QStringLiteral("MaxIter"), 1), -2147483647 - 1);
    EXPECT_TRUE(other->ReadInitialBool(QStringLiteral("FloatingToolbar")));
    EXPECT_EQ(
        other->ReadInteger(QStringLiteral("Settings\\FrmMandelBrot"), QStringLiteral("Left"), 0),
        120);
    EXPECT_EQ(other->ReadString(QStringLiteral("Odd=Section"), QStringLiteral("a=b"), QString()),
              QStringLiteral("v"));
    EXPECT_TRUE(other->OpenSection(QStringLiteral("Settings"), false));
    other->CloseSection();
}

TEST_F(SettingsTest, AReadOfTheWrongTypeGivesTheDefault) {
    // Each value keeps its written type and is not converted. The string "3" gives an integer read
    // its default 9 and a bool read false, and the integer 7 reads as an empty string.
    store->WriteInitialString(QStringLiteral("Palette"), QStringLiteral("3"));
    store->WriteInitialInteger(QStringLiteral("FourCC"), 7);
    store->WriteInitialInteger(QStringLiteral("ZoomProgressiveRatio"), 2);
    auto other = reopen();
    EXPECT_EQ(other->ReadInitialInteger(QStringLiteral("Palette"), 9), 9);
    EXPECT_FALSE(other->ReadInitialBool(QStringLiteral("Palette")));
    EXPECT_EQ(other->ReadInitialString(QStringLiteral("FourCC")), QString());
    // An integer where a float text belongs: the default, not an error that
    // would cut the start-up restore short.
    EXPECT_DOUBLE_EQ(other->ReadInitialFloat(QStringLiteral("ZoomProgressiveRatio"), 1.05), 1.05);
}

TEST_F(SettingsTest, AnyNonZeroIntegerIsTrue) {
    // Bools share the integer form. A stored 2 reads true, and false written as a bool reads back
    // as integer 0 rather than the default 5.
    store->WriteInitialInteger(QStringLiteral("MaxIterAuto"), 2);
    EXPECT_TRUE(store->ReadInitialBool(QStringLiteral("MaxIterAuto")));
    store->WriteInitialBool(QStringLiteral("MaxIterAuto"), false);
    EXPECT_EQ(store->ReadInitialInteger(QStringLiteral("MaxIterAuto"), 5), 0);
}

struct FloatTextCase {
    const char* locale;
    const char* stored;
    double expected;
};

class SettingsFloatTest : public SettingsTest,
                          public ::testing::WithParamInterface<FloatTextCase> {};

TEST_P(SettingsFloatTest, ReadsCommaOrPointWhateverTheLocale) {
    // The text is written before the locale changes. The C and de_DE rows then show that both
    // separators parse under either locale, while "abc" or empty text yields the default -1.0.
    store->WriteInitialString(QStringLiteral("ZoomProgressiveRatio"),
                              QString::fromUtf8(GetParam().stored));
    QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale)));
    EXPECT_DOUBLE_EQ(store->ReadInitialFloat(QStringLiteral("ZoomProgressiveRatio"), -1.0),
                     GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFloatTest,
    ::testing::Values(FloatTextCase{"C", "1,01", 1.01}, FloatTextCase{"C", "1.01", 1.01},
                      FloatTextCase{"de_DE", "1,01", 1.01}, FloatTextCase{"de_DE", "1.01", 1.01},
                      FloatTextCase{"fr_FR", "abc", -1.0}, FloatTextCase{"C", "", -1.0}));

TEST_F(SettingsTest, FloatsAreWrittenWithTheUsersSeparator) {
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // Under de_DE, 1234567.25 is expected as "1234567,25", with the locale's comma and no group
    // separators, and it still parses under C.
    store->WriteInitialFloat(QStringLiteral("ZoomProgressiveRatio"), 1234567.25);
    EXPECT_EQ(store->ReadInitialString(QStringLiteral("ZoomProgressiveRatio")),
              QStringLiteral("1234567,25"));
    QLocale::setDefault(QLocale::c());
    EXPECT_DOUBLE_EQ(store->ReadInitialFloat(QStringLiteral("ZoomProgressiveRatio"), 0),
                     1234567.25);
    // Under C, 0.1 must come out as "0.1" and not as a longer expansion of its binary value.
    store->WriteInitialFloat(QStringLiteral("Tiny"), 0.1);
    EXPECT_EQ(store->ReadInitialString(QStringLiteral("Tiny")), QStringLiteral("0.1"));
}

TEST_F(SettingsTest, AnUnwritableStoreReportsTheFailedWrite) {
    // The configuration folder is a file: nothing can be created below it.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Passing a plain file as the folder makes every write fail, and each write must report that
    // by returning false.
    TvkContexte broken(blocker);
    broken.AppName = QStringLiteral("Mandelbrot");
    EXPECT_FALSE(broken.WriteInitialInteger(QStringLiteral("MaxIter"), 1));
    EXPECT_FALSE(broken.WriteInitialString(QStringLiteral("FourCC"), QStringLiteral("x")));
}

TEST(SettingsFormat, SkipsDamagedLinesAndKeepsTheRest) {
    // Only MaxIter, FourCC and Still are understood. The skipped lines are the one without '=',
    // the dword with trailing letters, the qword type, the string ending in a lone backslash and
    // the unclosed header. Because that header is skipped, Still stays in Initial, and the
    // trailing space of "DIB " is kept.
    QByteArray text = "junk without equals\n[Initial]\nMaxIter=dword:300\nBad=dword:12x\n"
                      "Odd=qword:5\nFourCC=sz:DIB \nBroken=sz:ends with \\\n[unterminated\n"
                      "Still=sz:in Initial\n";
    QBuffer buffer(&text);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QSettings::SettingsMap map;
    // The read still succeeds as a whole despite the damaged lines.
    EXPECT_TRUE(vkReadSettings(buffer, map));
    EXPECT_EQ(Understood(map).size(), 3);
    EXPECT_EQ(map.value(QStringLiteral("Initial/MaxIter")), QVariant(300));
    EXPECT_EQ(map.value(QStringLiteral("Initial/FourCC")), QVariant(QStringLiteral("DIB ")));
    EXPECT_EQ(map.value(QStringLiteral("Initial/Still")), QVariant(QStringLiteral("in Initial")));
}

TEST(SettingsFormat, KeysWithEmptyNamesAreSkipped) {
    // Found by fuzzing: such a key could not be written back the same way.
    QByteArray text = "[Group]\nName/=sz:a\nA//B=sz:b\nGood=sz:c\n[/Lead]\nX=dword:1\n";
    QBuffer buffer(&text);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QSettings::SettingsMap map;
    EXPECT_TRUE(vkReadSettings(buffer, map));
    EXPECT_EQ(Understood(map).size(), 1);
    EXPECT_EQ(map.value(QStringLiteral("Group/Good")), QVariant(QStringLiteral("c")));
}

// Found by fuzzing: a name whose second part begins with a byte order mark
// is written as that part under its group's header, and read back it must
// keep the mark.
TEST(SettingsFormat, AByteOrderMarkStartingANameSurvivesASave) {
    // \xef\xbb\xbf is the UTF-8 encoding of U+FEFF, placed here at the start of both the name's
    // second part and the value.
    QByteArray text = "Group/\xef\xbb\xbf"
                      "Name=sz:\xef\xbb\xbf"
                      "text\n";
    QBuffer in(&text);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QSettings::SettingsMap map;
    ASSERT_TRUE(vkReadSettings(in, map));
    const QString key = QStringLiteral("Group/") + QChar(0xFEFF) + QStringLiteral("Name");
    ASSERT_EQ(map.value(key), QVariant(QChar(0xFEFF) + QStringLiteral("text")));
    QByteArray written;
    QBuffer out(&written);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Writing the map and reading it again must give an equal map, with the mark kept in both the
    // name and the value.
    ASSERT_TRUE(vkWriteSettings(out, map));
    out.close();
    QBuffer again(&written);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    QSettings::SettingsMap reread;
    ASSERT_TRUE(vkReadSettings(again, reread));
    EXPECT_EQ(reread, map);
}

// ---------------------------------------------------------------- lines kept

QByteArray DataFile(const QString& name) {
    // MANDEL_FRAMEWORK_TEST_DATA is joined to "/settings/" as an adjacent literal, so it must be a
    // string literal. A missing file fails the test with its name but still returns empty bytes.
    QFile file(QStringLiteral(MANDEL_FRAMEWORK_TEST_DATA "/settings/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QSettings::SettingsMap ReadSettings(QByteArray text) {
    // The text is taken by value because QBuffer needs a non-const QByteArray to wrap.
    QBuffer buffer(&text);
    EXPECT_TRUE(buffer.open(QIODevice::ReadOnly));
    QSettings::SettingsMap map;
    EXPECT_TRUE(vkReadSettings(buffer, map));
    return map;
}

QByteArray WriteSettings(const QSettings::SettingsMap& map) {
    // The buffer writes straight into text, so the returned bytes are exactly what vkWriteSettings
    // produced.
    QByteArray text;
    QBuffer buffer(&text);
    EXPECT_TRUE(buffer.open(QIODevice::WriteOnly));
    EXPECT_TRUE(vkWriteSettings(buffer, map));
    return text;
}

// A settings file (<file>.conf) that the program did not write alone, and
// the file after the program has written one value (<saved>.saved.conf).
struct KeptCase {
    const char* file;
    const char* saved;
    const char* section;
    const char* name;
    QVariant value; // int or QString
};

// Prints a case as its file and key, so a failing row is named readably in gtest output.
void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.file << ".conf, " << c.section << "/" << c.name;
}

class KeptLinesTest : public SettingsTest, public ::testing::WithParamInterface<KeptCase> {
protected:
    // WriteInteger or WriteString is chosen by the variant's type, so each table row decides how
    // its value is stored.
    void Store(TvkContexte& store) const {
        const KeptCase& c = GetParam();
        const QString section = QString::fromUtf8(c.section);
        const QString name = QString::fromUtf8(c.name);
        if (c.value.typeId() == QMetaType::Int) {
            ASSERT_TRUE(store.WriteInteger(section, name, c.value.toInt()));
        } else {
            ASSERT_TRUE(store.WriteString(section, name, c.value.toString()));
        }
    }
};

// Four checks run in order. The saved file must equal the .saved.conf data byte for byte, and its
// values must be the original's plus the one written. A second store writing the same value must
// change nothing, and the writer must reproduce the saved file from its own read.
TEST_P(KeptLinesTest, SurviveASaveInTheirPlace) {
    const KeptCase& c = GetParam();
    const QByteArray original = DataFile(QString::fromUtf8(c.file) + QStringLiteral(".conf"));
    const QByteArray expected =
        DataFile(QString::fromUtf8(c.saved) + QStringLiteral(".saved.conf"));
    const QString fileName = store->StoreFileName();
    // The Ostmere folder does not exist yet in a fresh temporary folder, so it is made before the
    // original text is planted.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).path()));
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The enclosing block closes the file, flushing it, before Store writes through the store.
        file.write(original);
    }
    Store(*store);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    EXPECT_EQ(saved.toStdString(), expected.toStdString());

    // Every value read before is read back, beside the one written.
    QSettings::SettingsMap values = Understood(ReadSettings(original));
    QString key = QString::fromUtf8(c.section) + QLatin1Char('/') + QString::fromUtf8(c.name);
    // Sections such as "Settings\FrmDlgCodec" appear in the map with slashes, so the expected key
    // is converted the same way.
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    values.insert(key, c.value);
    EXPECT_EQ(Understood(ReadSettings(saved)), values);

    // Saved again, by a program that read the saved file, nothing moves.
    Store(*reopen());
    // The file was closed after the first read, so it is opened again to see the second save.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected.toStdString());
    // And the file's own round trip keeps what it kept.
    const QSettings::SettingsMap read = ReadSettings(saved);
    EXPECT_EQ(ReadSettings(WriteSettings(read)), read);
    EXPECT_EQ(WriteSettings(read).toStdString(), saved.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeptLinesTest,
    ::testing::Values(
        KeptCase{"nothing_to_keep", "nothing_to_keep", "Initial", "Palette", 4},
        KeptCase{"comments", "comments", "Initial", "MaxIter", 500},
        // A value the program writes replaces the line it could not read.
        KeptCase{"other_types", "other_types", "Initial", "MaxIter", 300},
        KeptCase{"unusable_sections", "unusable_sections", "Initial", "Palette", 4},
        KeptCase{"broken_lines", "broken_lines", "Initial", "ZoomMode", 2},
        KeptCase{"unknown_section", "unknown_section", "Settings\\FrmDlgCodec", "Left", 30},
        KeptCase{"unknown_section", "future_value", "Future", "Shading", QStringLiteral("on")}),
    [](const ::testing::TestParamInfo<KeptCase>& info) {
        // Names are built from the saved file rather than the original, because unknown_section
        // appears twice; this gives unknown_section_Left and future_value_Shading.
        return std::string(info.param.saved) + "_" + info.param.name;
    });

// ---------------------------------------------------------------- placement

TEST(PlacementSection, FollowsTheClassNameUnlessNamed) {
    TFrmTest form;
    // Without SettingsName the section is "Settings\" plus the class name without its leading T. A
    // SettingsName replaces that part, and an explicit section is used exactly as given.
    EXPECT_EQ(TvkContexte::PlacementSection(&form), QStringLiteral("Settings\\FrmTest"));
    form.SettingsName = QStringLiteral("Other");
    EXPECT_EQ(TvkContexte::PlacementSection(&form), QStringLiteral("Settings\\Other"));
    EXPECT_EQ(TvkContexte::PlacementSection(&form, QStringLiteral("Mine")), QStringLiteral("Mine"));
    TFrmFixed dialog;
    EXPECT_EQ(TvkContexte::PlacementSection(&dialog), QStringLiteral("Settings\\FrmFixed"));
}

TEST_F(SettingsTest, ASizeableFormGetsPositionAndSizeBack) {
    TFrmTest saved;
    saved.setGeometry(40, 50, 300, 200);
    store->SavePlacement(&saved);
    auto other = reopen();
    // The file holds the client width of 300, and the restore brings back both the position and
    // the 300 x 200 size over a 100 x 100 start.
    EXPECT_EQ(other->ReadInteger(QStringLiteral("Settings\\FrmTest"), QStringLiteral("Width"), 0),
              300);
    TFrmTest restored;
    restored.setGeometry(0, 0, 100, 100);
    other->RestorePlacement(&restored);
    EXPECT_EQ(restored.pos(), saved.pos());
    EXPECT_EQ(restored.size(), QSize(300, 200));
}

TEST_F(SettingsTest, AFixedSizeDialogGetsOnlyItsPositionBack) {
    store->WriteInteger(QStringLiteral("Settings\\FrmFixed"), QStringLiteral("Left"), 30);
    store->WriteInteger(QStringLiteral("Settings\\FrmFixed"), QStringLiteral("Top"), 60);
    store->WriteInteger(QStringLiteral("Settings\\FrmFixed"), QStringLiteral("Width"), 700);
    store->WriteInteger(QStringLiteral("Settings\\FrmFixed"), QStringLiteral("Height"), 500);
    // The dialog takes Left and Top, but keeps the size it was built with rather than the stored
    // 700 x 500.
    TFrmFixed dialog;
    store->RestorePlacement(&dialog);
    EXPECT_EQ(dialog.pos(), QPoint(30, 60));
    EXPECT_EQ(dialog.size(), QSize(322, 207));
}

TEST_F(SettingsTest, AMaximisedFormSavesNothingAndIsNotMoved) {
    TFrmTest form;
    form.setGeometry(40, 50, 300, 200);
    store->SavePlacement(&form);
    form.setGeometry(10, 10, 400, 300);
    form.setWindowState(Qt::WindowMaximized);
    // Saving while maximised writes nothing, so Width stays at the 300 from the first save.
    store->SavePlacement(&form);
    EXPECT_EQ(store->ReadInteger(QStringLiteral("Settings\\FrmTest"), QStringLiteral("Width"), 0),
              300);
    const QRect before = form.geometry();
    // A restore leaves a maximised form's geometry as it was.
    store->RestorePlacement(&form);
    EXPECT_EQ(form.geometry(), before);
    store->SavePlacement(nullptr); // nothing, no crash
    store->RestorePlacement(nullptr);
}

TEST_F(SettingsTest, APlacementOffEveryScreenComesBackOntoTheNearestOne) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString section = QStringLiteral("Settings\\FrmTest");
    // Left lies 3000 pixels past the right edge. The form is expected to be moved back so that its
    // right edge meets the screen's at right + 1 - 200, with Top kept.
    store->WriteInteger(section, QStringLiteral("Left"), screen.right() + 3000);
    store->WriteInteger(section, QStringLiteral("Top"), screen.top() + 20);
    store->WriteInteger(section, QStringLiteral("Width"), 200);
    store->WriteInteger(section, QStringLiteral("Height"), 100);
    TFrmTest form;
    store->RestorePlacement(&form);
    EXPECT_TRUE(screen.contains(QRect(form.pos(), form.size()))) << form.x() << "," << form.y();
    EXPECT_EQ(form.x(), screen.right() + 1 - 200);
    EXPECT_EQ(form.y(), screen.top() + 20);

    // Partly visible is visible enough: left where the user put it.
    store->WriteInteger(section, QStringLiteral("Left"), screen.right() - 100);
    store->RestorePlacement(&form);
    EXPECT_EQ(form.x(), screen.right() - 100);

    // Off both the left and top edges, the form lands at the screen's top-left corner.
    store->WriteInteger(section, QStringLiteral("Left"), -5000);
    store->WriteInteger(section, QStringLiteral("Top"), -5000);
    store->RestorePlacement(&form);
    EXPECT_EQ(form.pos(), screen.topLeft());
}

// Stored placements that do not suit the screen are fitted to it; the
// values may be anything a 32-bit integer holds.
struct FitCase {
    const char* name;
    // qint64 lets rows hold values at the edges of the int range, and beyond it once added,
    // without overflowing the table itself.
    qint64 left, top, width, height;
};

class FitPlacement : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPlacement, KeepsTheWindowOnTheScreenAndWithinItsLimits) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const FitCase& c = GetParam();
    // The frame is the extra outer size around the client area. The fitted client size plus the
    // frame must lie inside the available geometry.
    const QSize frame(4, 30);
    // The arguments after the frame are the window's minimum 120 x 90 and maximum 16384 x 16384
    // client sizes, which the checks below rely on.
    const QRect placed = vkFitPlacement(c.left, c.top, c.width, c.height, frame, QSize(120, 90),
                                        QSize(16384, 16384));
    const QRect outer(placed.topLeft(), placed.size() + frame);
    EXPECT_TRUE(screen.contains(outer))
        << placed.x() << "," << placed.y() << " " << placed.width() << " x " << placed.height();
    EXPECT_GE(placed.width(), 120);
    EXPECT_GE(placed.height(), 90);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, FitPlacement,
    ::testing::Values(FitCase{"LargerThanTheScreen", 0, 0, 3840, 2160},
                      FitCase{"LargerAndShifted", 500, 100, 3840, 2160},
                      FitCase{"Huge", 0, 0, 16000, 16000},
                      FitCase{"NearIntMax", INT_MAX - 10, INT_MAX - 10, 300, 200},
                      FitCase{"NearIntMin", INT_MIN + 5, INT_MIN + 5, 300, 200},
                      FitCase{"IntMaxSize", 0, 0, INT_MAX, INT_MAX},
                      FitCase{"NegativeSize", 10, 10, -5, -20}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(FitPlacementLimits, APlacementThatFitsStaysAsItIs) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A rectangle already inside the screen, with no frame, must come back unchanged.
    const QRect placed = vkFitPlacement(screen.left() + 40, screen.top() + 50, 300, 200,
                                        QSize(0, 0), QSize(10, 10), QSize(16384, 16384));
    EXPECT_EQ(placed, QRect(screen.left() + 40, screen.top() + 50, 300, 200));
    // The window's own limits hold too.
    EXPECT_EQ(vkFitPlacement(screen.left(), screen.top(), 300, 200, QSize(0, 0), QSize(10, 10),
                             QSize(250, 150))
                  .size(),
              QSize(250, 150));
}

} // namespace
