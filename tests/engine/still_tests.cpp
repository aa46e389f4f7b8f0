// Large stills: tiles of one pixel grid, supersampling, the PNG written
// strip by strip, cancelling, and the sizes refused.
#include "dsexception.h"
#include "dsmandel.h"
#include "pngstripwriter.h"
#include "tiledstill.h"
#include "viewwait.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The height follows the pixel aspect so that pixels stay square. For example, width 5.5 over 61 x
// 47 gives a height of 5.5 * 47 / 61, about 4.24.
TDSView Around(Extended cx, Extended cy, Extended width, int w, int h) {
    const Extended height = width * h / w;
    return TDSView::FromBounds(cx - width / 2, cx + width / 2, cy - height / 2, cy + height / 2);
}

// The picture of one view of the whole size.
QImage OneView(const TStillSettings& s, int w, int h) {
    TDSMandel view;
    view.ComputeMode = s.Compute;
    // The fixed MaxIter of the settings must hold in both renderings being compared, so the
    // automatic limit is off.
    view.MaxIterAuto = false;
    view.SetPalette(s.Palette);
    view.SetSmoothColouring(s.Smooth);
    view.SetBounds(0, 0, w, h);
    view.SetView(s.View);
    view.SetMaxIter(s.MaxIter);
    view.Start();
    EXPECT_TRUE(WaitFinished(view));
    return view.Image.copy();
}

// Joins what Render hands to the callback into one image, copying each strip row by row from its
// first row down. The checks require strips to come top-down with no gap, and to cover exactly
// Height rows in the end.
QImage Tiled(TTiledStill& still) {
    const TStillSettings& s = still.Settings();
    QImage out(s.Width, s.Height, QImage::Format_ARGB32);
    // Starting transparent means that any row no strip covered would differ from the reference
    // picture.
    out.fill(Qt::transparent);
    int next = 0;
    const bool done = still.Render([&](const QImage& strip, int first) {
        EXPECT_EQ(first, next); // strips arrive in order, from the top
        EXPECT_EQ(strip.width(), s.Width);
        for (int y = 0; y < strip.height(); ++y) {
            // An ARGB32 scan line is read as an array of Width QRgb values.
            std::copy_n(reinterpret_cast<const QRgb*>(strip.constScanLine(y)), s.Width,
                        reinterpret_cast<QRgb*>(out.scanLine(first + y)));
        }
        next = first + strip.height();
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(next, s.Height);
    return out;
}

// One picture size, view, kernel, smooth flag and tile size. Tile sides that do not divide the
// picture leave smaller tiles at the right and bottom edges.
struct TileCase {
    const char* Name;
    int W, H;
    Extended Cx, Cy, Width;
    TdsComputeMode Mode;
    bool Smooth;
    int TileW, TileH;
};

// Printing only the name lets gtest show a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TileCase& c) {
    return os << c.Name;
}

class StillTiles : public ::testing::TestWithParam<TileCase> {};

// Renders the settings as tiles and as one view of the whole size. ASSERT stops at the first
// differing pixel and reports its position.
TEST_P(StillTiles, JoinIntoTheOneViewPicture) {
    const TileCase& c = GetParam();
    TStillSettings s;
    s.Width = c.W;
    s.Height = c.H;
    s.View = Around(c.Cx, c.Cy, c.Width, c.W, c.H);
    s.MaxIter = 300;
    s.Compute = c.Mode;
    s.Palette = psChromatic36_Soft;
    s.Smooth = {c.Smooth, 2, 0.5};
    s.TileWidth = c.TileW;
    s.TileHeight = c.TileH;
    TTiledStill still(s);
    const QImage tiled = Tiled(still);
    const QImage one = OneView(s, c.W, c.H);
    ASSERT_EQ(tiled.size(), one.size());
    for (int y = 0; y < c.H; ++y) {
        for (int x = 0; x < c.W; ++x) {
            ASSERT_EQ(tiled.pixel(x, y), one.pixel(x, y)) << "pixel " << x << "," << y;
        }
    }
}

// For example, 61 over tiles 4 wide leaves one column, and 47 over tiles 2 high leaves one row. A
// tile as wide as the picture gives whole-width strips.
const TileCase kTiles[] = {
    // Wide views are scanned pixel by pixel, tiles and all.
    {"DoubleTinyTiles", 61, 47, -0.5L, 0, 5.5L, cmDouble, false, 5, 3},
    {"DoubleOnePixelLeftOver", 61, 47, -0.5L, 0.1L, 6, cmDouble, false, 4, 2},
    {"ExtendedTiles", 40, 33, -0.6L, 0.05L, 5, cmExtended, false, 7, 6},
    {"IntegerTiles", 52, 40, -0.5L, 0, 5.2L, cmInteger, false, 13, 9},
    {"SmoothTiles", 61, 47, -0.5L, 0, 5.5L, cmDouble, true, 6, 5},
    {"WholeWidthStrips", 48, 36, -0.5L, 0, 5.5L, cmDouble, false, 48, 4},
    // (Narrow views are guessed tile by tile: the guessing may fill other
    // blocks than in one view, so only the wide ones compare to the pixel.)
};
INSTANTIATE_TEST_SUITE_P(Table, StillTiles, ::testing::ValuesIn(kTiles),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- supersampling ---

// Each n x n block of the big picture, averaged channel by channel.
QImage Averaged(const QImage& big, int n) {
    // The output size is the integer quotient, so leftover rows or columns of the big picture are
    // dropped. Adding half of n*n before dividing rounds each channel to nearest: with n = 2, a
    // red sum of 6 gives (6 + 2) / 4 = 2.
    QImage out(big.width() / n, big.height() / n, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    const QRgb p = big.pixel(x * n + i, y * n + j);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                    a += qAlpha(p);
                }
            }
            const int nn = n * n;
            out.setPixel(
                x, y,
                qRgba((r + nn / 2) / nn, (g + nn / 2) / nn, (b + nn / 2) / nn, (a + nn / 2) / nn));
        }
    }
    return out;
}

class StillSupersample : public ::testing::TestWithParam<int> {};

// A still with Supersample n must equal one view n times larger in each direction, box-filtered
// down. For n = 2 the reference is 62 x 46, and for n = 4 it is 124 x 92.
TEST_P(StillSupersample, IsTheBigPictureBoxFiltered) {
    const int n = GetParam();
    TStillSettings s;
    s.Width = 31;
    s.Height = 23;
    s.Supersample = n;
    s.View = Around(-0.5L, 0, 5.5L, s.Width, s.Height);
    s.MaxIter = 200;
    s.Compute = cmDouble;
    s.Palette = psChromatic16;
    // Tiles that cut the big picture in several places.
    s.TileWidth = 20;
    s.TileHeight = 14;
    TTiledStill still(s);
    const QImage got = Tiled(still);
    const QImage expected = Averaged(OneView(s, s.Width * n, s.Height * n), n);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
}
INSTANTIATE_TEST_SUITE_P(Factors, StillSupersample, ::testing::Values(2, 3, 4));

// --- the PNG file ---

class StillFile : public ::testing::Test {
protected:
    // The temporary folder is removed with the fixture, so each test starts with an empty folder.
    QTemporaryDir Dir;
    QString Path(const char* name) const { return Dir.filePath(QLatin1String(name)); }
    static TStillSettings Small() {
        TStillSettings s;
        s.Width = 45;
        s.Height = 34;
        s.View = Around(-0.5L, 0, 5.5L, s.Width, s.Height);
        s.MaxIter = 100;
        s.Compute = cmDouble;
        s.TileWidth = 16;
        s.TileHeight = 8;
        return s;
    }
    // Hidden and system entries are listed too, so a leftover temporary file of any kind would
    // show up.
    QStringList Entries() const {
        return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

// The file is compared with a second still of the same settings rendered in memory, after both are
// brought to ARGB32.
TEST_F(StillFile, PngReadsBackAsThePicture) {
    TTiledStill still(Small());
    ASSERT_TRUE(still.WritePng(Path("still.png")));
    TTiledStill again(Small());
    const QImage expected = Tiled(again);
    QImageReader reader(Path("still.png"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage read = reader.read().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(Entries(), QStringList{"still.png"});
}

TEST_F(StillFile, CancelKeepsTheEarlierFile) {
    // Known bytes are written first so that the test can tell that the cancelled write left them
    // untouched.
    const QByteArray earlier("the earlier picture");
    {
        QFile f(Path("still.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    TTiledStill still(Small());
    // Cancelled once the first strip is under way.
    int strips = 0;
    // The first Progress with done above zero makes CancelRequested answer true, so the cancel
    // comes after work has begun and not before it.
    QObject::connect(&still, &TTiledStill::Progress, &still, [&](qint64 done, qint64) {
        if (done > 0) {
            strips += 1;
        }
    });
    still.CancelRequested = [&] { return strips > 0; };
    EXPECT_FALSE(still.WritePng(Path("still.png")));
    EXPECT_TRUE(still.WasCancelled());
    QFile f(Path("still.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    // No temporary file is left behind.
    EXPECT_EQ(Entries(), QStringList{"still.png"});
}

// The message must name the path that could not be written.
TEST_F(StillFile, AFolderThatIsNotThereIsAClearError) {
    TTiledStill still(Small());
    try {
        still.WritePng(Path("no-such-folder/still.png"));
        FAIL() << "no error";
    } catch (const EDSException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("no-such-folder/still.png")) << e.what();
    }
}

// Opened for 4 x 2, two rows fill the picture; a further row throws, and no file appears at the
// path.
TEST_F(StillFile, StripWriterRefusesMoreRowsThanThePictureHas) {
    TPngStripWriter writer;
    writer.Open(Path("rows.png"), 4, 2);
    // Twelve values hold three rows of 4, so both calls read inside the array.
    const QRgb rows[12] = {};
    writer.WriteRows(rows, 2, 4);
    EXPECT_THROW(writer.WriteRows(rows, 1, 4), EDSException);
    EXPECT_FALSE(QFile::exists(Path("rows.png")));
}

// Opened for 4 x 3 but given only 2 rows: Commit throws and leaves no file at all, final or
// temporary.
TEST_F(StillFile, StripWriterRefusesAnIncompletePicture) {
    TPngStripWriter writer;
    writer.Open(Path("rows.png"), 4, 3);
    const QRgb rows[8] = {};
    writer.WriteRows(rows, 2, 4);
    EXPECT_THROW(writer.Commit(), EDSException);
    EXPECT_FALSE(QFile::exists(Path("rows.png")));
    EXPECT_EQ(Entries(), QStringList{});
}

// --- sizes ---

struct SizeCase {
    const char* Name;
    int W, H, N;
    // A word the message must hold; null: the size is accepted.
    const char* Says;
};

class StillSize : public ::testing::TestWithParam<SizeCase> {};

// A null Says means the size must pass; otherwise CheckStillSize must throw with that text in its
// message.
TEST_P(StillSize, IsCheckedWithAClearMessage) {
    const SizeCase& c = GetParam();
    if (c.Says == nullptr) {
        EXPECT_NO_THROW(CheckStillSize(c.W, c.H, c.N));
        return;
    }
    try {
        CheckStillSize(c.W, c.H, c.N);
        FAIL() << "accepted";
    } catch (const EDSException& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.Says))) << e.what();
    }
}

// Each side may range from 2 to 32768, and the supersampled size counts: 8192 x 4 = 32768 passes,
// while 16384 x 3 = 49152 fails. Factors 1 and 4 pass, and 0 and 5 are refused.
const SizeCase kSizes[] = {
    {"Smallest", 2, 2, 1, nullptr},
    {"Largest", 32768, 32768, 1, nullptr},
    {"LargestFourTimes", 8192, 8192, 4, nullptr},
    {"Zero", 0, 100, 1, "0 x 100"},
    {"OnePixel", 100, 1, 1, "100 x 1"},
    {"TooWide", 32769, 100, 1, "32769 x 100"},
    {"TooHigh", 100, 32769, 1, "32768"},
    {"Negative", -5, 100, 1, "-5 x 100"},
    {"HugeSupersampled", 16384, 100, 3, "49152"},
    {"SupersampleZero", 100, 100, 0, "Supersampling 0"},
    {"SupersampleFive", 100, 100, 5, "Supersampling 5"},
};
INSTANTIATE_TEST_SUITE_P(Table, StillSize, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
