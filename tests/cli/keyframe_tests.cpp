/*
 * Checks the keyframe workflow. It plans a series of widths from a deep view out to the whole set,
 * picks a MaxIter for each keyframe and refuses bad option combinations. It renders keyframes into
 * a folder whose manifest later runs must match and can resume from, and it assembles the
 * keyframes into a movie. The planning functions (PlanKeyframes, AutoKeyframeMaxIter,
 * AssemblyFrameCount, AssemblyFrame, ComposeFrame) are called directly. Render takes whole command
 * lines, and the tests inspect its exit code, its output and the files left behind. Each rendering
 * test works in its own QTemporaryDir, and the movie tests skip when ffmpeg or ffprobe is absent.
 */
#include "assemble.h"
#include "keyframes.h"
#include "renderoptions.h"
#include "renderprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

// Reads manifest.json from a keyframe folder. Neither the open nor the parse is checked, so a
// missing or unparsable file yields an empty object and the field checks that follow simply fail.
QJsonObject Manifest(const QString& dir) {
    QFile f(QDir(dir).filePath("manifest.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Returns the whole file, or an empty array if it cannot be opened; used to compare outputs byte
// for byte and to prove a file was left untouched.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Both tools are needed: ffmpeg decodes the movie and ffprobe reads its rate, frame count and
// duration.
bool HaveFfmpeg() {
    return !QStandardPaths::findExecutable("ffmpeg").isEmpty() &&
           !QStandardPaths::findExecutable("ffprobe").isEmpty();
}

// The frames of a movie as ffmpeg decodes them, opaque ARGB32.
std::vector<QImage> DecodeFrames(const QString& movie, int width, int height) {
    QProcess p;
    // Decodes to raw BGRA bytes on stdout. On a little-endian host those bytes match the memory
    // layout of QImage::Format_ARGB32, which is why a plain memcpy fills each frame.
    p.start("ffmpeg", {"-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    // Only stdout is read, so an ffmpeg error shows up as too few frames rather than as a message.
    p.waitForFinished(120000);
    const QByteArray raw = p.readAllStandardOutput();
    // Bytes per frame, for example 80 * 60 * 4 = 19200. ARGB32 rows are 4-byte aligned with no
    // padding, so the image's bits form one contiguous block of that size.
    const qsizetype size = qsizetype(width) * height * 4;
    std::vector<QImage> frames;
    // Takes whole frames only; a trailing partial frame is dropped, so a short decode shows up as
    // a wrong frame count.
    for (qsizetype at = 0; at + size <= raw.size(); at += size) {
        QImage frame(width, height, QImage::Format_ARGB32);
        std::memcpy(frame.bits(), raw.constData() + at, static_cast<size_t>(size));
        // The movie keeps no alpha worth comparing: every pixel is opaque.
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < width; ++x) {
                row[x] |= 0xFF000000u;
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

// Loads a picture in the same ARGB32 format that DecodeFrames produces, so QImage equality
// compares pixels of like formats.
QImage Opaque(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// --- the series: widths, names, its end ---

struct SeriesCase {
    // Test name given to gtest for this instantiation.
    const char* name;
    // View options only; the test appends --keyframes itself.
    QStringList options;
    // Expected number of keyframes in the planned series.
    int count;
    // Widths by index, exactly as the manifest writes them.
    std::vector<std::pair<int, const char*>> widths;
};

class KeyframeSeries : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(KeyframeSeries, WidthsNamesAndLastKeyframe) {
    const SeriesCase& c = GetParam();
    // --keyframes must be present for the parse to describe a series; the folder is never touched
    // because only PlanKeyframes runs.
    const RenderOptions o =
        ParseRenderOptions(c.options + QStringList{"--keyframes", "unused-folder"});
    // FarFromTheMiddle: the Home view is 4 high about the real axis, so a centre at imaginary part
    // 1 needs a half-height of 3, which is a 4:3 width of 8. 5.12 falls short and 10.24 holds, so
    // this series also ends at index 10.
    const TKeyframeSeries s = PlanKeyframes(o);
    // ASSERT so that the indexed width checks below never read past the series.
    ASSERT_EQ(s.Count(), c.count);
    for (const auto& [index, width] : c.widths) {
        // Widths are compared as text, so the manifest's exact spelling, including the uppercase
        // exponent of the deep cases, is pinned down.
        EXPECT_EQ(s.Keyframes[static_cast<size_t>(index)].Width.toStdString(), width)
            << "keyframe " << index;
    }
    // The last shows the whole set; the one before it does not yet.
    const TDSView home = HomeView(s.PictureWidth, s.PictureHeight);
    // The last keyframe is the first one wide enough for the Home view, so a series stops as soon
    // as the whole set fits and not one step later.
    EXPECT_TRUE(ViewHolds(s.View(s.Count() - 1), home));
    if (s.Count() > 1) {
        EXPECT_FALSE(ViewHolds(s.View(s.Count() - 2), home));
    }
    // Names are zero-padded to at least five digits and counted from 0.
    EXPECT_EQ(s.FileName(0), "keyframe-00000.png");
    EXPECT_EQ(s.FileName(s.Count() - 1),
              QStringLiteral("keyframe-%1.png").arg(s.Count() - 1, 5, 10, QLatin1Char('0')));
    // An iteration map shares its keyframe's number, with a .npy extension.
    EXPECT_EQ(s.MapName(3), "keyframe-00003.npy");
}

// The Home view of a 4:3 picture is 16/3 x 4 about -0.5: from a centre at
// -0.75 + 0.1i it is held from a width of 16/3 + 0.5 on.
INSTANTIATE_TEST_SUITE_P(
    Plans, KeyframeSeries,
    ::testing::Values(
        SeriesCase{"ShallowByTwo",
                   {"--center", "-0.75,0.1", "--width", "0.01"},
                   11,
                   {{0, "0.01"}, {1, "0.02"}, {5, "0.32"}, {10, "10.24"}}},
        SeriesCase{"ShallowByTen",
                   {"--center", "-0.75,0.1", "--width", "0.01", "--keyframe-factor", "10"},
                   4,
                   {{0, "0.01"}, {1, "0.1"}, {2, "1"}, {3, "10"}}},
        SeriesCase{"DeepByTwo",
                   {"--center", "-0.75,0.1", "--width", "1e-100"},
                   336,
                   {{0, "1e-100"},
                    {1, "2E-100"},
                    {10, "1.024E-97"},
                    {100, "1.2676506002282294015E-70"},
                    {335, "6.999202319305638158"}}},
        SeriesCase{"DeepByTen",
                   {"--center", "-0.75,0.1", "--width", "1e-100", "--keyframe-factor", "10"},
                   102,
                   {{1, "1E-99"}, {50, "1E-50"}, {101, "10"}}},
        // Off to a side of the Home view, the series goes on until that
        // side is in too.
        SeriesCase{"FarFromTheMiddle",
                   {"--center", "0.25,1", "--width", "0.01", "--size", "160x120"},
                   11,
                   {{10, "10.24"}}},
        SeriesCase{"AlreadyWhole", {"--center", "-0.5,0", "--width", "6"}, 1, {{0, "6"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Padding widens only when the largest index needs it. With 100000 keyframes the last index is
// 99999, five digits; with 100001 it is 100000, so every name gets six digits, including 42.
TEST(KeyframeNames, PaddedForTheCount) {
    TKeyframeSeries s;
    const struct {
        int count, index;
        const char* name;
    } cases[] = {{1, 0, "keyframe-00000.png"},
                 {100000, 99999, "keyframe-99999.png"},
                 {100001, 42, "keyframe-000042.png"},
                 {320000, 319999, "keyframe-319999.png"}};
    for (const auto& c : cases) {
        // FileName depends only on the count, so default keyframes are enough to fill the series.
        s.Keyframes.assign(static_cast<size_t>(c.count), TKeyframe{});
        EXPECT_EQ(s.FileName(c.index), c.name) << c.count;
    }
}

// --- MaxIter by depth ---

TEST(KeyframeMaxIter, FallsWithTheLogarithmOfTheWidth) {
    // log2 of the Home view's width of 16/3 is about 2.415; the deepest, log2(1e-100), is about
    // -332.2.
    const double home = std::log2(16.0 / 3);
    const double deepest = std::log2(1e-100);
    const struct {
        int maxIter;
        double log2Width;
        int expected;
    } cases[] = {{100000, deepest, 100000},             // keyframe 0 keeps --maxiter
                 {100000, (deepest + home) / 2, 50000}, // half the doublings, half the limit
                 {100000, home, 255},                   // the whole set
                 {100000, home + 3, 255},               // wider still
                 {100, (deepest + home) / 2, 100},      // never above --maxiter
                 {1000, deepest + (home - deepest) * 0.9, 255}}; // never below 255
    for (const auto& c : cases) {
        // The expectations fit this rule: scale --maxiter by the share of doublings still left
        // before the Home view, raise the result to 255 and cap it at --maxiter. At the midpoint,
        // 100000 * 0.5 = 50000. With 1000 at nine tenths, 100 is raised to 255. With 100 at the
        // midpoint, 50 would be raised to 255, but the cap keeps 100.
        EXPECT_EQ(AutoKeyframeMaxIter(c.maxIter, deepest, c.log2Width, home), c.expected)
            << c.maxIter << " " << c.log2Width;
    }
}

// Without --auto-maxiter every keyframe keeps --maxiter. With it, the limit starts at --maxiter at
// keyframe 0, ends at the 255 floor on the whole set and never rises along the way.
TEST(KeyframeMaxIter, OnePerKeyframeOnlyWithAutoMaxIter) {
    const QStringList view = {"--center",  "-0.75,0.1", "--width",     "1e-20",
                              "--maxiter", "20000",     "--keyframes", "unused"};
    const TKeyframeSeries fixed = PlanKeyframes(ParseRenderOptions(view));
    const TKeyframeSeries automatic =
        PlanKeyframes(ParseRenderOptions(view + QStringList{"--auto-maxiter"}));
    // Auto MaxIter must not change how many keyframes are planned.
    ASSERT_EQ(fixed.Count(), automatic.Count());
    for (int i = 0; i < fixed.Count(); ++i) {
        EXPECT_EQ(fixed.Keyframes[static_cast<size_t>(i)].MaxIter, 20000);
    }
    EXPECT_EQ(automatic.Keyframes.front().MaxIter, 20000);
    EXPECT_EQ(automatic.Keyframes.back().MaxIter, 255);
    for (int i = 1; i < automatic.Count(); ++i) {
        EXPECT_LE(automatic.Keyframes[static_cast<size_t>(i)].MaxIter,
                  automatic.Keyframes[static_cast<size_t>(i - 1)].MaxIter);
    }
}

// --- options ---

TEST(KeyframeOptions, UsageErrors) {
    // A valid view to build each rejected combination on, so the added option alone decides the
    // outcome.
    const QStringList view = {"--center", "-0.75,0.1", "--width", "0.01"};
    const QStringList series = view + QStringList{"--keyframes", "k"};
    const QStringList assemble = {"--assemble", "k", "--movie", "m.avi"};
    // Every line must throw UsageError; the accepted parses at the end show that the same options
    // pass when combined properly.
    const QList<QStringList> cases = {
        {"--keyframes", "k"},                     // no view
        {"--keyframes", "k", "--width", "0.01"},  // no centre
        series + QStringList{"--range", "5"},     // not START:END
        series + QStringList{"--range", "a:b"},   //
        series + QStringList{"--range", "-1:3"},  //
        series + QStringList{"--range", "3:1"},   // START above END
        series + QStringList{"--range", "1:2:3"}, //
        series + QStringList{"--range", ":4"},    //
        series + QStringList{"--range", "4:"},    //
        series + QStringList{"--keyframe-factor", "1"},
        series + QStringList{"--keyframe-factor", "33"},
        series + QStringList{"--keyframe-factor", "2.5"},
        series + QStringList{"-o", "x.png"}, // a keyframe is its own file
        series + QStringList{"--supersample", "2"},
        series + QStringList{"--size", "8200x100"},
        series + assemble,                                    // one at a time
        view + QStringList{"--range", "0:3", "--print-view"}, // needs --keyframes
        view + QStringList{"--count-only", "--print-view"},   //
        view + QStringList{"--keyframe-factor", "4", "--print-view"},
        {"--assemble", "k"},                                   // no movie
        assemble + QStringList{"--size", "80x60"},             // the keyframes' own
        assemble + QStringList{"--maxiter", "300"},            //
        assemble + QStringList{"--nearest-minibrot"},          //
        assemble + QStringList{"--seconds-per-doubling", "0"}, //
        assemble + QStringList{"--seconds-per-doubling", "x"}, //
        {"--seconds-per-doubling", "1", "--print-view"},       // needs --assemble
        {"--reverse", "--print-view"}};
    for (const QStringList& args : cases) {
        // The command line is printed on failure, so the case that was wrongly accepted can be
        // identified.
        EXPECT_THROW(ParseRenderOptions(args), UsageError) << args.join(' ').toStdString();
    }
    // The range is inclusive and kept as given: 2:7 yields first 2 and second 7.
    const RenderOptions o = ParseRenderOptions(series + QStringList{"--range", "2:7"});
    ASSERT_TRUE(o.Range);
    EXPECT_EQ(o.Range->first, 2);
    EXPECT_EQ(o.Range->second, 7);
    // --frame-time is accepted alongside --assemble, unlike the series options refused above.
    const RenderOptions a = ParseRenderOptions(
        assemble + QStringList{"--seconds-per-doubling", "0.5", "--reverse", "--frame-time", "40"});
    EXPECT_EQ(a.SecondsPerDoubling, 0.5);
    EXPECT_TRUE(a.Reverse);
}

// --- rendering: resume, manifest, ranges ---

const QStringList kSmallSeries = {
    "--center",  "-0.75,0.1",          "--width", "0.01", "--size", "80x60", "--maxiter", "300",
    "--palette", "psChromatic64_Soft", "-q"};

// --count-only plans the series and writes only the manifest, printing the keyframe count, 11 for
// this view.
TEST(KeyframeRendering, CountOnlyWritesTheManifest) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("series");
    const RenderResult r =
        Render(kSmallSeries + QStringList{"--keyframes", folder, "--count-only"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "11");
    const QJsonObject m = Manifest(folder);
    EXPECT_EQ(m["CenterX"].toString(), "-0.75");
    EXPECT_EQ(m["Width"].toString(), "0.01");
    EXPECT_EQ(m["Size"].toString(), "80x60");
    EXPECT_EQ(m["Palette"].toString(), "psChromatic64_Soft");
    EXPECT_EQ(m["Count"].toInt(), 11);
    EXPECT_EQ(m["Keyframes"].toArray().at(10).toObject()["Width"].toString(), "10.24");
    // Hidden files are listed too, so a leftover dot-file from writing the manifest would be
    // counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left beside the manifest";
    // Readable by the other users of a shared folder, as any new file of the
    // user's is (a temporary file alone would be the owner's only).
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(QDir(folder).filePath("manifest.json")).constData(), &st), 0);
    // 0666 masked by the umask is the mode a plain new file gets, for example 0644 under umask
    // 022.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Every task of a series towards the nearest minibrot finds the same
// nucleus, digit for digit: the manifest takes it and the next task agrees.
TEST(KeyframeRendering, TasksAgreeOnTheNearestMinibrot) {
    QTemporaryDir dir;
    // Options given twice: the last one counts.
    const QStringList series =
        kSmallSeries + QStringList{"--center",           "-1.75,0.001", "--width",  "0.02",
                                   "--nearest-minibrot", "--keyframes", dir.path(), "--count-only"};
    // The second run finds the manifest the first one wrote, so any difference in the nucleus it
    // finds would change its output or its exit code.
    const RenderResult first = Render(series);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const RenderResult second = Render(series);
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, first.out);
    const QJsonObject m = Manifest(dir.path());
    // Compared as a prefix of the text, so the manifest must keep at least this many digits.
    EXPECT_TRUE(m["CenterX"].toString().startsWith("-1.7548776662466927"))
        << m["CenterX"].toString().toStdString();
    // On the real axis, to far below the copy's size.
    EXPECT_LT(std::fabs(m["CenterY"].toString().toDouble()), 1e-30);
}

// With 11 keyframes numbered 0 to 10, a range ending at 11 is refused with exit code 2 before any
// keyframe, even 9, is written.
TEST(KeyframeRendering, ARangeBeyondTheSeriesIsRefused) {
    QTemporaryDir dir;
    const RenderResult r =
        Render(kSmallSeries + QStringList{"--keyframes", dir.path(), "--range", "9:11"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("11 keyframes, 0 to 10")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("keyframe-00009.png")));
}

struct Mismatch {
    const char* name;
    // Appended after kSmallSeries, so each option overrides one setting the manifest recorded.
    QStringList options;
    // The manifest field that the refusal message must name.
    const char* field;
};

class KeyframeManifestMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(KeyframeManifestMismatch, IsRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    // A count-only run writes the manifest that the second run must then match.
    ASSERT_EQ(
        Render(kSmallSeries + QStringList{"--keyframes", dir.path(), "--count-only"}).exitCode, 0);
    const QByteArray before = Bytes(dir.filePath("manifest.json"));
    // Options given twice: the last one counts.
    const RenderResult r = Render(kSmallSeries + GetParam().options +
                                  QStringList{"--keyframes", dir.path(), "--range", "0:0"});
    // Exit code 1 marks the mismatch, unlike the 2 of a usage error. --range 0:0 asks for a single
    // keyframe, so a keyframe-00000.png found afterwards would show that rendering began before
    // the check.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("another keyframe series")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(GetParam().field)) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("keyframe-00000.png")));
    // The refused run must leave the earlier manifest exactly as it was.
    EXPECT_EQ(Bytes(dir.filePath("manifest.json")), before);
}

// Each case changes one recorded setting. The centre case moves only the imaginary part, so the
// message must name CenterY, and --keyframe-iterations is recorded as IterationMaps.
INSTANTIATE_TEST_SUITE_P(
    Options, KeyframeManifestMismatch,
    ::testing::Values(Mismatch{"Width", {"--width", "0.02"}, "Width"},
                      Mismatch{"Centre", {"--center", "-0.75,0.11"}, "CenterY"},
                      Mismatch{"Size", {"--size", "96x72"}, "Size"},
                      Mismatch{"MaxIter", {"--maxiter", "301"}, "MaxIter"},
                      Mismatch{"AutoMaxIter", {"--auto-maxiter"}, "AutoMaxIter"},
                      Mismatch{"Palette", {"--palette", "psRed"}, "Palette"},
                      Mismatch{"Smooth", {"--smooth"}, "Smooth"},
                      Mismatch{"Factor", {"--keyframe-factor", "4"}, "Factor"},
                      Mismatch{"Maps", {"--keyframe-iterations"}, "IterationMaps"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyframeRendering, AForeignManifestIsRefused) {
    QTemporaryDir dir;
    // A manifest that is not JSON must be refused and left as it is, not replaced by a new series.
    QFile f(dir.filePath("manifest.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not json");
    f.close();
    const RenderResult r = Render(kSmallSeries + QStringList{"--keyframes", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("no keyframe manifest")) << r.err.toStdString();
    EXPECT_EQ(Bytes(dir.filePath("manifest.json")), "not json");

    // A file where the folder should be.
    const RenderResult file =
        Render(kSmallSeries + QStringList{"--keyframes", dir.filePath("manifest.json")});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_TRUE(file.err.contains("is not a folder")) << file.err.toStdString();
}

struct FileStamp {
    // A file replaced by another one gets a new inode, so an equal inode shows the file was not
    // swapped.
    ino_t inode;
    // Modification time in nanoseconds, so even a rewrite within the same second changes it.
    long long mtime;
};
// A failed stat goes unchecked and leaves zero fields, which would then differ from a real file's
// stamp.
FileStamp Stamp(const QString& path) {
    struct stat st {};
    stat(QFile::encodeName(path).constData(), &st);
    return {st.st_ino, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// Keyframe 7 of a complete run, and a run cut short and resumed, give the
// same files; what the resumed run found whole it leaves alone.
TEST(KeyframeRendering, AnInterruptedSeriesCompletesWithTheSameFiles) {
    QTemporaryDir whole, resumed;
    // --keyframe-iterations adds a .npy map beside each picture, so resuming is checked for both
    // kinds of file.
    const QStringList opts = kSmallSeries + QStringList{"--keyframe-iterations"};
    RenderResult r = Render(opts + QStringList{"--keyframes", whole.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The resumed folder first gets only keyframes 0 to 5.
    r = Render(opts + QStringList{"--keyframes", resumed.path(), "--range", "0:5"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(resumed.filePath("keyframe-00006.png")));
    // One picture gone, one cut short by another tool, one map cut short.
    QFile::remove(resumed.filePath("keyframe-00002.png"));
    {
        QFile cut(resumed.filePath("keyframe-00004.png"));
        // Half a PNG: the file exists but is incomplete, so the resumed run has to judge content
        // and not just presence.
        ASSERT_TRUE(cut.resize(cut.size() / 2));
        QFile map(resumed.filePath("keyframe-00005.npy"));
        // Four bytes cut from the end of the map, damage much smaller than the picture's.
        ASSERT_TRUE(map.resize(map.size() - 4));
    }
    // Keyframes 0 and 3 stay whole, so their stamps must survive the resumed run.
    const FileStamp kept0 = Stamp(resumed.filePath("keyframe-00000.png"));
    const FileStamp kept3 = Stamp(resumed.filePath("keyframe-00003.png"));
    // No --range: the whole series, redoing only what is missing or cut short.
    r = Render(opts + QStringList{"--keyframes", resumed.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (int i = 0; i < 11; ++i) {
        for (const char* ext : {"png", "npy"}) {
            const QString name = QStringLiteral("keyframe-%1.%2")
                                     .arg(i, 5, 10, QLatin1Char('0'))
                                     .arg(QLatin1String(ext));
            // Every file must equal the uninterrupted run's file byte for byte, whether it was
            // redone or kept.
            EXPECT_EQ(Bytes(resumed.filePath(name)), Bytes(whole.filePath(name)))
                << name.toStdString();
        }
    }
    const FileStamp now0 = Stamp(resumed.filePath("keyframe-00000.png"));
    const FileStamp now3 = Stamp(resumed.filePath("keyframe-00003.png"));
    EXPECT_EQ(now0.inode, kept0.inode);
    EXPECT_EQ(now0.mtime, kept0.mtime);
    EXPECT_EQ(now3.inode, kept3.inode);
    EXPECT_EQ(now3.mtime, kept3.mtime);
    // 11 pictures + 11 maps + 1 manifest = 23 files, hidden ones included.
    EXPECT_EQ(QDir(resumed.path()).entryList(QDir::Files | QDir::Hidden).size(), 23)
        << "11 pictures, 11 maps and the manifest; no temporary file";
}

// Each keyframe is the still the same options give at its width and
// MaxIter, for a shallow series and for a deep one through perturbation
// (whose reference orbit one process shares between its keyframes).
TEST(KeyframeRendering, EachKeyframeIsTheStillOfItsView) {
    // The shallow view lets MaxIter fall with --auto-maxiter. The deep one, at 1e-28, computes by
    // perturbation, and keyframe 60 is reached in the same process as keyframe 0.
    const struct {
        QStringList view;
        std::vector<int> checked;
    } cases[] = {
        {{"--center", "-0.75,0.1", "--width", "0.01", "--maxiter", "300", "--auto-maxiter"},
         {0, 4, 10}},
        {{"--center",
          "-1.999966194450370304184346885063505796755312,"
          "-0.000000000000000000000000000000000300138243",
          "--width", "1e-28", "--maxiter", "3000", "--compute", "perturbation", "--auto-maxiter"},
         {0, 1, 3, 60}}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QStringList common = c.view + QStringList{"--size", "80x60", "-q"};
        const RenderResult r = Render(common + QStringList{"--keyframes", dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The manifest supplies each keyframe's width, MaxIter and file name.
        const QJsonArray frames = Manifest(dir.path())["Keyframes"].toArray();
        for (int k : c.checked) {
            // ASSERT so that an index beyond a short series never reads past the array.
            ASSERT_LT(k, frames.size());
            QStringList still = c.view;
            // The still at the keyframe's width and limit, not the series' first.
            still << "--width" << frames[k].toObject()["Width"].toString() << "--maxiter"
                  << QString::number(frames[k].toObject()["MaxIter"].toInt());
            // The appended --width and --maxiter override the view's own, since the last option
            // counts. --auto-maxiter is dropped so the still renders at exactly the keyframe's
            // MaxIter.
            still.removeAll("--auto-maxiter");
            const QString png = dir.filePath(QStringLiteral("still-%1.png").arg(k));
            const RenderResult s = Render(still + QStringList{"--size", "80x60", "-q", "-o", png});
            ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
            // Both sides go through Opaque, so the comparison is of pixels in one format.
            EXPECT_EQ(Opaque(png), Opaque(dir.filePath(frames[k].toObject()["File"].toString())))
                << c.view.join(' ').toStdString() << " keyframe " << k;
        }
    }
}

// --- assembly ---

TEST(KeyframeAssembly, FrameCountsAndPlaces) {
    // Tracing the cases: 12 keyframes by factor 2 are 11 doublings, and 1 s at 40 ms a frame is 25
    // frames per doubling, so 275 steps plus the last frame make 276. At 0.08 s it is 2 frames per
    // doubling, so 22 + 1 = 23. 4 keyframes by 10 are 3 log2(10) ≈ 9.966 doublings, which gives
    // 249 steps plus one, so 250.
    const struct {
        int keyframes, factor;
        double seconds;
        int frameTime, frames;
    } cases[] = {{12, 2, 1, 40, 276},   // 11 doublings x 25 frames, and the last
                 {12, 2, 0.08, 40, 23}, // two frames a doubling
                 {4, 10, 1, 40, 250},   // 3 log2(10) = 9.966 doublings: 249 steps
                 {2, 2, 0.001, 40, 2},  // at least the two keyframes
                 {1, 2, 1, 40, 1}};     // nothing to zoom
    for (const auto& c : cases) {
        EXPECT_EQ(AssemblyFrameCount(c.keyframes, c.factor, c.seconds, c.frameTime), c.frames)
            << c.keyframes << " " << c.seconds;
    }
    // Zooming in: from the outermost keyframe to keyframe 0, every second
    // frame on a keyframe at two frames a doubling.
    const int frames = 23;
    for (int j = 0; j < frames; ++j) {
        // Zooming in starts at the outermost keyframe: j = 0 is keyframe 11 and j = 22 is keyframe
        // 0. j = 1 lies halfway between keyframes 11 and 10, so Inner is 10 and Fraction 0.5.
        const TAssemblyFrame in = AssemblyFrame(12, frames, j, false);
        // Reversed, the same frame numbers count up from keyframe 0.
        const TAssemblyFrame out = AssemblyFrame(12, frames, j, true);
        EXPECT_EQ(in.OnKeyframe, j % 2 == 0) << j;
        if (in.OnKeyframe) {
            EXPECT_EQ(in.Inner, 11 - j / 2) << j;
            EXPECT_EQ(out.Inner, j / 2) << j;
        } else {
            EXPECT_EQ(in.Inner, 10 - j / 2) << j;
            EXPECT_DOUBLE_EQ(in.Fraction, 0.5) << j;
        }
        // Nothing is enlarged by more than the factor.
        EXPECT_LE(in.InnerScale(2), 1.0);
        EXPECT_GT(in.OuterScale(2), 1.0);
        EXPECT_LE(in.OuterScale(2), 2.0);
    }
    // The factor-10 case. Off a keyframe the frame lies between Inner and Inner + 1 of 4
    // keyframes, so Inner is at most 2; the small epsilon allows for rounding in the outer scale.
    for (int j = 0; j < 250; ++j) {
        const TAssemblyFrame f = AssemblyFrame(4, 250, j, false);
        ASSERT_GE(f.Inner, 0);
        ASSERT_LE(f.Inner, f.OnKeyframe ? 3 : 2);
        EXPECT_LE(f.OuterScale(10), 10.0 + 1e-12);
        EXPECT_LE(f.InnerScale(10), 1.0);
    }
}

// Two keyframes of a plane that is a linear ramp (what the tent filter
// reproduces exactly) composed at a fraction must give the ramp at the
// frame's width: a wrong centre, scale or blend shows at once.
TEST(KeyframeAssembly, ComposedFrameShowsThePlaneAtItsWidth) {
    // A 4:3 size, so the ramp's plane height is its width * 36/48.
    const int w = 48, h = 36;
    // Pixel (x, y) of a picture of plane width `width` lies at
    // ((x - c) width / (w - 1), (y - c) height / (h - 1)) from the centre.
    const auto ramp = [&](double width) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Plane offsets of the pixel from the centre; at width 1, px spans -0.5..0.5 and
                // py spans -0.375..0.375.
                const double px = (x - (w - 1) / 2.0) * width / (w - 1);
                const double py = (y - (h - 1) / 2.0) * width * h / w / (h - 1);
                // Channels linear in the plane position. At width 1, red spans 128 ± 125, green
                // 128 ± 120 and blue at most 128 ± 105, all within 0..255, so nothing clips and
                // the ramp stays exactly linear.
                image.setPixel(x, y,
                               qRgb(std::lround(128 + 250 * px), std::lround(128 + 320 * py),
                                    std::lround(128 + 120 * px - 120 * py)));
            }
        }
        return image;
    };
    // Inner keyframe at plane width 0.5 and outer at 1.0, one factor-2 step apart.
    const QImage inner = ramp(0.5), outer = ramp(1.0);
    for (const double fraction : {0.25, 0.5, 0.9}) {
        const QImage frame = ComposeFrame(inner, outer, 2, fraction);
        // At fraction f the frame's width is 0.5 * 2^f, for example 0.5 * 2^0.5 ≈ 0.707 for the
        // midway frame.
        const QImage expected = ramp(0.5 * std::pow(2.0, fraction));
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb a = frame.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // At most one level of rounding per channel is allowed.
        EXPECT_LE(worst, 1) << "fraction " << fraction;
    }
    // At fraction 0 the frame is exactly the inner keyframe.
    EXPECT_EQ(ComposeFrame(inner, outer, 2, 0), inner);
}

struct AssemblyCase {
    const char* name;
    // Whether --reverse is given, zooming out instead of in.
    bool reverse;
};

class KeyframeMovie : public ::testing::TestWithParam<AssemblyCase> {};

// A movie at two frames a doubling: every second frame is a keyframe
// exactly, the rest lie between; its rate and length are the options'.
TEST_P(KeyframeMovie, FramesOnKeyframesAreTheKeyframes) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    QTemporaryDir dir;
    RenderResult r = Render(kSmallSeries + QStringList{"--keyframes", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString movie = dir.filePath("zoom.avi");
    // Two frames a doubling (0.08 s at 40 ms) over the series' 10 doublings gives 20 steps plus
    // the last, so 21 frames lasting 0.84 s at 25 frames a second.
    QStringList assemble = {
        "--assemble", dir.path(),  "--movie", movie, "--frame-time", "40", "--seconds-per-doubling",
        "0.08",       "--progress"};
    // The movie's permissions: an earlier file's, else a new file's.
    const mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    if (GetParam().reverse) {
        assemble << "--reverse";
        // An existing movie file set to mode 0640 must keep that mode when it is replaced.
        QFile earlier(movie);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        ASSERT_EQ(chmod(QFile::encodeName(movie).constData(), 0640), 0);
        mode = 0640;
    }
    r = Render(assemble);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(movie).constData(), &st), 0);
    // The mode is checked both for a new movie and for a replaced one.
    EXPECT_EQ(st.st_mode & 0777, mode);
    // --progress reports on stderr, and the report must reach the last frame.
    EXPECT_TRUE(r.err.contains("21 frames")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("frame 21 of 21")) << r.err.toStdString();
    QProcess probe;
    // Prints key=value lines for the first video stream only, without section wrappers.
    probe.start("ffprobe",
                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=r_frame_rate,nb_frames,duration", "-of", "default=nw=1", movie});
    probe.waitForFinished(60000);
    const QByteArray info = probe.readAllStandardOutput();
    EXPECT_TRUE(info.contains("r_frame_rate=25/1")) << info.toStdString();
    EXPECT_TRUE(info.contains("nb_frames=21")) << info.toStdString();
    EXPECT_TRUE(info.contains("duration=0.84")) << info.toStdString();
    // Decoded at the series' 80x60 size.
    const std::vector<QImage> frames = DecodeFrames(movie, 80, 60);
    ASSERT_EQ(frames.size(), 21u);
    for (int j = 0; j < 21; j += 2) {
        // Zooming in, frame 0 is the outermost keyframe 10 and frame 20 is keyframe 0; reversed,
        // frame j is keyframe j / 2.
        const int k = GetParam().reverse ? j / 2 : 10 - j / 2;
        EXPECT_EQ(
            frames[static_cast<size_t>(j)],
            Opaque(dir.filePath(QStringLiteral("keyframe-%1.png").arg(k, 5, 10, QLatin1Char('0')))))
            << "frame " << j << " is keyframe " << k;
    }
    // Between two keyframes a frame is neither.
    EXPECT_NE(frames[1], frames[0]);
    EXPECT_NE(frames[1], frames[2]);
}

INSTANTIATE_TEST_SUITE_P(Directions, KeyframeMovie,
                         ::testing::Values(AssemblyCase{"ZoomIn", false},
                                           AssemblyCase{"ZoomOut", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Assembly must fail, leaving an existing movie untouched, when any keyframe is missing or
// damaged.
TEST(KeyframeAssembly, MissingOrBrokenKeyframesKeepTheEarlierMovie) {
    QTemporaryDir dir;
    RenderResult r = Render(kSmallSeries + QStringList{"--keyframes", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString movie = dir.filePath("zoom.avi");
    {
        QFile earlier(movie);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        // Content that cannot be a real movie, so any rewrite would show.
        earlier.write("an earlier movie");
    }
    const QStringList assemble = {"--assemble", dir.path(), "--movie", movie, "-q"};
    // The folder listing before the failing runs, used to prove they leave no extra files.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    // Cut short after its header: found only when the frames reach it.
    {
        QFile cut(dir.filePath("keyframe-00001.png"));
        // Two thirds of the file remain, header included.
        ASSERT_TRUE(cut.resize(cut.size() * 2 / 3));
    }
    r = Render(assemble);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("keyframe-00001.png")) << r.err.toStdString();
    EXPECT_EQ(Bytes(movie), "an earlier movie");

    QFile::remove(dir.filePath("keyframe-00003.png"));
    QFile::remove(dir.filePath("keyframe-00007.png"));
    r = Render(assemble);
    EXPECT_EQ(r.exitCode, 1);
    // All missing keyframes are named at once, in order and comma-separated, not only the first.
    EXPECT_TRUE(r.err.contains("keyframe-00003.png, keyframe-00007.png")) << r.err.toStdString();
    EXPECT_EQ(Bytes(movie), "an earlier movie");

    // Only the two removed keyframes are gone. entryList sorts by name, so both lists are in the
    // same order.
    QStringList after = before;
    after.removeAll("keyframe-00003.png");
    after.removeAll("keyframe-00007.png");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), after)
        << "no temporary file is left";

    // A folder with no manifest, here one that does not exist at all.
    const RenderResult none = Render({"--assemble", dir.filePath("nothing"), "--movie", movie});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains("manifest.json is missing")) << none.err.toStdString();
}

TEST(KeyframeAssembly, AMovieThatCannotBeWrittenIsAnError) {
    QTemporaryDir dir;
    RenderResult r = Render(kSmallSeries + QStringList{"--keyframes", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Render(
        {"--assemble", dir.path(), "--movie", dir.filePath("no/such/folder/zoom.avi"), "-q"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot write the movie")) << r.err.toStdString();
}

} // namespace
