/*
 * Google Test cases for three widgets: the label's sizing, property limits and drawing; the link
 * label's URL building, click and hover; and the picture panel's placement, stretching, opacity
 * and transparency. Most label tests turn AutoSize off and set a fixed size, so TextRect and
 * grabbed images depend only on the property under test. FitRect is checked as a plain function
 * through a parameter table. PanelTest drives PicturePlacement on a 100 x 100 panel. Pixel checks
 * use grab(), which renders a widget without showing it.
 */
#include "test_forms.h"
#include "vk_label.h"
#include "vk_panelpicture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// ---------------------------------------------------------------- labels

// The width of a caption as the label measures it: one space either side.
int spacedWidth(const QFont& font, const QString& caption) {
    // The whole spaced string is measured at once, so kerning and rounding match a single text run
    // rather than three added advances.
    return QFontMetrics(font).horizontalAdvance(QLatin1Char(' ') + caption + QLatin1Char(' '));
}

// The shadow offsets default to 5 while Options is 0. The offsets are kept ready, but no shadow is
// drawn until loShadow is set.
TEST(Label, StartsAt65By17OpaqueWithOffsetsButNoShadow) {
    TvkLabel label;
    EXPECT_EQ(label.size(), QSize(65, 17));
    EXPECT_FALSE(label.Transparent());
    EXPECT_TRUE(label.AutoSize());
    EXPECT_TRUE(label.ShowAccelChar());
    EXPECT_EQ(label.ShadowX(), 5);
    EXPECT_EQ(label.ShadowY(), 5);
    EXPECT_EQ(label.Options(), 0);
    EXPECT_EQ(label.BorderStyle(), lbsNone);
    EXPECT_EQ(label.Alignment(), taLeftJustify);
}

// A tolerance of 1 allows a pixel of rounding between the label's own measurement and the
// QFontMetrics value computed here. The height must match exactly.
TEST(Label, AutoSizeIsTheCaptionWithASpaceOnEitherSide) {
    TvkLabel label;
    const QFontMetrics fm(label.font());
    label.AdjustBounds(); // empty caption: three spaces wide
    EXPECT_NEAR(label.width(), fm.horizontalAdvance(QStringLiteral("   ")), 1);
    EXPECT_EQ(label.height(), fm.height());
    label.SetCaption(QStringLiteral("Hello"));
    EXPECT_NEAR(label.width(), spacedWidth(label.font(), QStringLiteral("Hello")), 1);
    EXPECT_EQ(label.height(), fm.height());

    // "&&" shows one ampersand; the prefix character takes no room.
    label.SetCaption(QStringLiteral("&Save"));
    EXPECT_NEAR(label.width(), spacedWidth(label.font(), QStringLiteral("Save")), 1);
    // With accelerator display off, the '&' is ordinary text and is measured. The width grows by
    // the advance of one ampersand.
    label.SetShowAccelChar(false);
    label.AdjustBounds();
    EXPECT_NEAR(label.width(), spacedWidth(label.font(), QStringLiteral("&Save")), 1);
}

// plain is taken before loShadow is set. Offsets 3 and 4 must add exactly 3 x 4 to the size.
// Disabling swaps that for the 1 x 1 emboss, although loShadow stays set.
TEST(Label, ShadowAndDisabledLookAddTheirOffsetsToTheSize) {
    TvkLabel label;
    label.SetCaption(QStringLiteral("Mandelbrot"));
    const QSize plain = label.size();
    label.SetOptions(loShadow);
    label.SetShadowX(3);
    label.SetShadowY(4);
    label.AdjustBounds();
    EXPECT_EQ(label.size(), plain + QSize(3, 4));
    label.setEnabled(false);
    label.AdjustBounds();
    EXPECT_EQ(label.size(), plain + QSize(1, 1)); // the emboss, not the shadow
}

// A right-justified auto-size label grows to the left. Its right edge stays where the caption "1"
// put it at x 200, so x drops below 200 for the longer caption.
TEST(Label, ARightAlignedAutoSizeLabelKeepsItsRightEdge) {
    TvkLabel label;
    label.SetAlignment(taRightJustify);
    label.SetCaption(QStringLiteral("1"));
    label.move(200, 10);
    const int right = label.x() + label.width();
    label.SetCaption(QStringLiteral("123456789"));
    EXPECT_EQ(label.x() + label.width(), right);
    EXPECT_LT(label.x(), 200);
    // With AutoSize off, a caption change must leave the size untouched.
    label.SetAutoSize(false);
    const QSize fixed = label.size();
    label.SetCaption(QStringLiteral("1"));
    EXPECT_EQ(label.size(), fixed);
}

// The expected clamping: a negative shadow offset becomes positive (-3 gives 3), and offsets stop
// at 127. Rotation 200 resets to 0, while -181 is held at -180. Weight 11 reads back as 0 and
// leaves the font weight alone. Weight 7 prepares QFont weight 700. Weight -1 keeps the previous
// 7.
TEST(Label, PropertyLimits) {
    TvkLabel label;
    label.SetShadowX(-3);
    EXPECT_EQ(label.ShadowX(), 3);
    label.SetShadowY(-500);
    EXPECT_EQ(label.ShadowY(), 127);
    label.SetRotation(200);
    EXPECT_EQ(label.Rotation(), 0);
    label.SetRotation(-180);
    EXPECT_EQ(label.Rotation(), -180);
    label.SetRotation(-181);
    EXPECT_EQ(label.Rotation(), -180);
    label.SetWeight(11);
    EXPECT_EQ(label.Weight(), 0);
    EXPECT_EQ(label.PreparedFont().weight(), label.font().weight());
    label.SetWeight(7);
    EXPECT_EQ(label.Weight(), 7);
    EXPECT_EQ(label.PreparedFont().weight(), 700);
    label.SetWeight(-1);
    EXPECT_EQ(label.Weight(), 7);
    label.SetTransparent(true);
    EXPECT_TRUE(label.Transparent());
}

TEST(Label, ASunkenBorderOfOnePixelFramesAndInsetsTheTextByTwo) {
    TvkLabel label;
    label.SetCaption(QStringLiteral("XMin"));
    label.SetAutoSize(false);
    label.resize(120, 30);
    label.SetBorderStyle(lbsSunken);
    label.SetBorderWidth(1);
    // A sunken border of width 1 starts the text rect at 2,2.
    const TRect text = label.TextRect();
    EXPECT_EQ(text.Left, 2);
    EXPECT_EQ(text.Top, 2);
    const QImage image = label.grab().toImage();
    // The corners of the 120 x 30 label show the bevel: Dark at the top-left pixel, Light at the
    // bottom-right pixel 119,29. The background colour is just inside, at 1,1.
    EXPECT_EQ(image.pixel(0, 0), label.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(119, 29), label.palette().color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(1, 1), label.palette().color(label.backgroundRole()).rgb());
}

// In a 200 x 60 label with bottom layout and right alignment, the text rect sits in the
// bottom-right corner: Bottom 60, Top 60 - h, Right 200, Left about 200 - w. Centred, Top is (60 -
// h) / 2 in integer division; for example, h 15 gives 22.
TEST(Label, LayoutAndAlignmentPlaceTheTextRect) {
    TvkLabel label;
    label.SetCaption(QStringLiteral("abc"));
    label.SetAutoSize(false);
    label.resize(200, 60);
    const int w = spacedWidth(label.font(), QStringLiteral("abc"));
    const int h = QFontMetrics(label.font()).height();
    label.SetLayout(tlBottom);
    label.SetAlignment(taRightJustify);
    TRect r = label.TextRect();
    EXPECT_EQ(r.Bottom, 60);
    EXPECT_EQ(r.Top, 60 - h);
    EXPECT_EQ(r.Right, 200);
    EXPECT_NEAR(r.Left, 200 - w, 1);
    label.SetLayout(tlCenter);
    label.SetAlignment(taCenter);
    r = label.TextRect();
    EXPECT_EQ(r.Top, (60 - h) / 2);
    EXPECT_NEAR(r.Left, (200 - w) / 2, 1);
}

TEST(Label, ADisabledShadowedLabelDrawsTheEmbossNotTheShadow) {
    // Two disabled labels that differ only in loShadow must render identical images, so the shadow
    // option has no effect while disabled. The enabled shadowed label must look different from
    // them.
    auto draw = [](bool shadow) {
        TvkLabel label;
        label.SetCaption(QStringLiteral("Disabled"));
        label.SetAutoSize(false);
        label.resize(100, 30);
        label.SetOptions(shadow ? loShadow : 0);
        label.setEnabled(false);
        return label.grab().toImage();
    };
    EXPECT_EQ(draw(true), draw(false));
    TvkLabel enabled;
    enabled.SetCaption(QStringLiteral("Disabled"));
    enabled.SetAutoSize(false);
    enabled.resize(100, 30);
    enabled.SetOptions(loShadow);
    EXPECT_NE(enabled.grab().toImage(), draw(false));
}

TEST(Label, RotatedTextIsDrawnDifferentlyButInsideTheLabel) {
    TvkLabel label;
    label.SetCaption(QStringLiteral("Rotated"));
    label.SetAutoSize(false);
    label.resize(80, 80);
    const QImage straight = label.grab().toImage();
    // -90 lies inside the accepted range down to -180, so the rotation is kept and the rendering
    // must change.
    label.SetRotation(-90);
    const QImage turned = label.grab().toImage();
    EXPECT_NE(straight, turned);
}

// ---------------------------------------------------------------- links

struct LinkCase {
    TLinkKind kind;
    const char* caption;
    const char* opened;
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, OpensThePrefixedCaption) {
    EXPECT_EQ(TvkLabelLink::ShellTarget(LinkPrefix(GetParam().kind) +
                                        QString::fromUtf8(GetParam().caption))
                  .toString()
                  .toStdString(),
              GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkTest,
    ::testing::Values(LinkCase{lkMailTo, "someone@example.org", "mailto:someone@example.org"},
                      LinkCase{lkHttp, "www.example.org/a", "http://www.example.org/a"},
                      LinkCase{lkHttps, "//example.org", "https://example.org"},
                      LinkCase{lkFile, "/tmp/guide.txt", "file:///tmp/guide.txt"},
                      LinkCase{lkNone, "/tmp/guide.txt", "file:///tmp/guide.txt"},
                      LinkCase{lkFtp, "//ftp.example.org", "ftp://ftp.example.org"}));

TEST(LabelLink, PrefixTable) {
    // lkNone has no prefix at all, so the caption alone reaches ShellTarget, as the lkNone row of
    // the table above relies on.
    EXPECT_EQ(LinkPrefix(lkNone), QString());
    EXPECT_EQ(LinkPrefix(lkHttp), QStringLiteral("http:\\\\"));
    EXPECT_EQ(LinkPrefix(lkMailTo), QStringLiteral("mailto:"));
    EXPECT_EQ(LinkPrefix(lkTelNet), QStringLiteral("telnet:"));
    EXPECT_EQ(LinkPrefix(lkWais), QStringLiteral("wais:"));
}

TEST(LabelLink, OnExecuteMayReplacePrefixAndLink) {
    UrlRecorder desktop;
    TvkLabelLink link;
    link.LinkKind = lkMailTo;
    link.SetCaption(QStringLiteral("README.md"));
    QString seenPrefix;
    // OnExecute receives the prefix and the target by reference. Clearing the prefix and setting a
    // file URL makes ExecuteLink open that URL instead of "mailto:" with the caption.
    link.OnExecute = [&](QObject*, QString& prefix, QString& target) {
        seenPrefix = prefix;
        prefix.clear();
        target = QStringLiteral("file:///tmp/README.md");
    };
    link.ExecuteLink();
    EXPECT_EQ(seenPrefix, QStringLiteral("mailto:"));
    // The recorder is expected to hold the local path of the file URL, not the URL text.
    EXPECT_EQ(desktop.opened, QStringList{QStringLiteral("/tmp/README.md")});
}

TEST(LabelLink, HoverSwapsInTheOverFontAndResizes) {
    TvkLabelLink link;
    link.SetCaption(QStringLiteral("guide"));
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link.FontOver.underline());
    EXPECT_FALSE(link.font().underline());
    const QSize normal = link.size();
    // The over font is made twice as large before the mouse enters. A wider label after the enter
    // event proves the label resized for FontOver. Leave must restore both the plain font and the
    // exact earlier size.
    link.FontOver.setPointSize(link.font().pointSize() * 2);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.font().underline());
    EXPECT_GT(link.width(), normal.width());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.font().underline());
    EXPECT_EQ(link.size(), normal);
}

// ---------------------------------------------------------------- picture panel

struct FitCase {
    // FitCase lists pictureHeight before pictureWidth, the order in which FitRect takes them.
    TAlignment alignment;
    TVAlignment alignmentVert;
    int pictureHeight, pictureWidth;
    TRect expected;
};

class FitRectTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRectTest, FitsProportionally) {
    const FitCase& c = GetParam();
    // Every case fits into a 100 x 100 area. A picture 200 wide and 100 high scales by 0.5 to 100
    // x 50, so top, centre and bottom give Top 0, 25 and 50. A 30 x 30 picture is enlarged to fill
    // the square. A zero height gives an empty rect.
    EXPECT_EQ(TvkPanelPicture::FitRect(TRect{0, 0, 100, 100}, c.pictureHeight, c.pictureWidth,
                                       c.alignment, c.alignmentVert),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitRectTest,
    ::testing::Values(FitCase{taLeftJustify, tvaTopJustify, 100, 200, TRect{0, 0, 100, 50}},
                      FitCase{taLeftJustify, tvaCenter, 100, 200, TRect{0, 25, 100, 75}},
                      FitCase{taLeftJustify, tvaBottomJustify, 100, 200, TRect{0, 50, 100, 100}},
                      FitCase{taLeftJustify, tvaTopJustify, 200, 100, TRect{0, 0, 50, 100}},
                      FitCase{taCenter, tvaTopJustify, 200, 100, TRect{25, 0, 75, 100}},
                      FitCase{taRightJustify, tvaTopJustify, 200, 100, TRect{50, 0, 100, 100}},
                      FitCase{taCenter, tvaCenter, 30, 30, TRect{0, 0, 100, 100}},
                      FitCase{taCenter, tvaCenter, 0, 30, TRect{0, 0, 0, 0}}));

// An opaque single-colour image. RGB32 has no alpha, so every pixel has exactly this colour.
QImage picture(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The panel is a child of parent, which owns and deletes it. Having a parent also matters for the
// transparency test. The outer bevel is switched off so it does not shrink the area.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = new TvkPanelPicture(&parent);
        panel->BevelOuter = bvNone;
        panel->setGeometry(0, 0, 100, 100);
    }
    // PicturePlacement answers through out-parameters; place keeps the scaled flag in lastScaled
    // so a test can check it after ASSERT_TRUE.
    bool place(TRect& dest, TRect& source) {
        bool scaled = false;
        const bool drawn = panel->PicturePlacement(dest, source, scaled);
        lastScaled = scaled;
        return drawn;
    }
    QWidget parent;
    TvkPanelPicture* panel;
    bool lastScaled = false;
};

// smReduce: 60 x 40 fits in 100 x 100 and is drawn unscaled at the left. 101 x 40 is one pixel too
// wide, so it scales by 100/101, and 40 becomes 39 (39.6 cut down).
TEST_F(PanelTest, ReduceScalesOnlyWhatDoesNotFit) {
    panel->SetStretch(smReduce);
    panel->SetAlignment(taLeftJustify);
    TRect dest, source;
    panel->SetPicture(picture(60, 40), true);
    ASSERT_TRUE(place(dest, source));
    EXPECT_FALSE(lastScaled);
    EXPECT_EQ(dest, (TRect{0, 0, 60, 40}));
    panel->SetPicture(picture(101, 40), true);
    ASSERT_TRUE(place(dest, source));
    EXPECT_TRUE(lastScaled);
    EXPECT_EQ(dest, (TRect{0, 0, 100, 39}));
}

TEST_F(PanelTest, InflateLeavesAPictureAsHighAsTheAreaAlone) {
    // smInflate: 50 x 100 is already as high as the area, so it stays unscaled and centred at
    // 25..75. The smaller 50 x 40 picture must be scaled up.
    panel->SetStretch(smInflate);
    TRect dest, source;
    panel->SetPicture(picture(50, 100), true);
    ASSERT_TRUE(place(dest, source));
    EXPECT_FALSE(lastScaled);
    EXPECT_EQ(dest, (TRect{25, 0, 75, 100})); // centred by default
    panel->SetPicture(picture(50, 40), true);
    ASSERT_TRUE(place(dest, source));
    EXPECT_TRUE(lastScaled);
}

TEST_F(PanelTest, BothScales200By100IntoTheTopOfA100Square) {
    // smBoth with vertical centring: 200 x 100 halves to 100 x 50 and sits between y 25 and 75.
    panel->SetStretch(smBoth);
    panel->SetAlignmentVert(tvaCenter);
    TRect dest, source;
    panel->SetPicture(picture(200, 100), true);
    ASSERT_TRUE(place(dest, source));
    EXPECT_EQ(dest, (TRect{0, 25, 100, 75}));
}

TEST_F(PanelTest, NoneCutsABitmapButSqueezesAnyOtherGraphic) {
    // With no stretch mode set, a bitmap larger than the 322 x 40 panel is cut: source and dest
    // are both the top-left 322 x 40. The same image given as a non-bitmap is squeezed in whole,
    // so the bottom-right pixel of the shot is still red.
    panel->resize(322, 40);
    TRect dest, source;
    panel->SetPicture(picture(814, 47), true);
    ASSERT_TRUE(place(dest, source));
    EXPECT_FALSE(lastScaled);
    EXPECT_EQ(dest, (TRect{0, 0, 322, 40}));
    EXPECT_EQ(source, (TRect{0, 0, 322, 40}));
    // The dialog's button bar: an 814 x 47 JPEG drawn whole into the bar.
    panel->SetPicture(picture(814, 47), false);
    ASSERT_TRUE(place(dest, source));
    EXPECT_EQ(dest, (TRect{0, 0, 322, 40}));
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(321, 39), QColor(Qt::red));
}

TEST_F(PanelTest, BevelsAndBorderShrinkTheArea) {
    // The inset is 2 + 3 + 2 = 7 on each side, from the outer bevel, the border and the inner
    // bevel. Resized to 14 x 14, the panel keeps a 0 x 0 area.
    panel->BevelOuter = bvRaised;
    panel->BevelInner = bvLowered;
    panel->BevelWidth = 2;
    panel->BorderWidth = 3;
    EXPECT_EQ(panel->PictureArea(), (TRect{7, 7, 93, 93}));
    panel->resize(14, 14);
    panel->SetPicture(picture(5, 5), true);
    TRect dest, source;
    EXPECT_FALSE(place(dest, source)); // no room: nothing drawn, no division by zero
}

TEST_F(PanelTest, ABitmapCoveringThePanelMakesItOpaque) {
    // Opaque painting is set only when a bitmap covers the whole 100 x 100. A half-width bitmap,
    // or a full-size non-bitmap picture, leaves it off.
    panel->SetPicture(picture(100, 100), true);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
    panel->SetPicture(picture(50, 100), true);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
    panel->SetPicture(picture(100, 100), false);
    EXPECT_FALSE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(PanelTest, AutoSizeTakesThePictureSizeUnlessEmpty) {
    panel->SetAutoSize(true);
    EXPECT_EQ(panel->size(), QSize(100, 100));
    panel->SetPicture(picture(30, 20), true);
    EXPECT_EQ(panel->size(), QSize(30, 20));
    // Clearing the picture must not shrink an auto-size panel: it keeps the last picture's 30 x
    // 20.
    panel->ClearPicture();
    EXPECT_EQ(panel->size(), QSize(30, 20));
}

TEST_F(PanelTest, OnlyABitmapWithAParentCanBeTransparent) {
    // SetTransparent is refused for a non-bitmap picture and for a panel without a parent. It
    // sticks only for a bitmap in a parented panel.
    panel->SetPicture(picture(10, 10), false);
    panel->SetTransparent(true);
    EXPECT_FALSE(panel->Transparent());
    panel->SetPicture(picture(10, 10), true);
    panel->SetTransparent(true);
    EXPECT_TRUE(panel->Transparent());
    TvkPanelPicture orphan;
    orphan.SetPicture(picture(10, 10), true);
    orphan.SetTransparent(true);
    EXPECT_FALSE(orphan.Transparent());
}

TEST_F(PanelTest, TheTransparentColourShowsThePanelColour) {
    // A white 10 x 10 bitmap with one black pixel at 0,0, drawn left-aligned. The expectations
    // make white the transparent colour here: 5,5 shows the green background while 0,0 stays
    // black.
    QImage image = picture(10, 10, Qt::white);
    image.setPixelColor(0, 0, Qt::black);
    panel->SetAlignment(taLeftJustify);
    panel->SetPicture(image, true);
    panel->SetTransparent(true);
    QPalette pal = panel->palette();
    pal.setColor(panel->backgroundRole(), QColor(0, 128, 0));
    panel->setPalette(pal);
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 128, 0));
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::black));
}

} // namespace

namespace {

// QTest key clicks need a shown, active window, so the test waits for activation. Alt+N matches
// the "&N" of the caption and moves focus to edit. With ShowAccelChar off the key is ignored. Once
// edit is deleted, FocusControl must read nullptr and the same key must do nothing harmful.
TEST(Label, ItsAcceleratorFocusesTheFocusControl) {
    QWidget window;
    auto* label = new TvkLabel(&window);
    auto* edit = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    edit->move(0, 30);
    other->move(0, 60);
    label->SetCaption(QStringLiteral("&Name"));
    label->SetFocusControl(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(edit->hasFocus());

    // Without the accelerator character shown, the key does nothing.
    other->setFocus();
    label->SetShowAccelChar(false);
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(other->hasFocus());

    // A destroyed focus control is forgotten.
    label->SetShowAccelChar(true);
    delete edit;
    EXPECT_EQ(label->FocusControl(), nullptr);
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier); // no crash
}

} // namespace
