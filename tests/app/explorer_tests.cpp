// The gestures, keys, history, menu bar, read-outs and readable lists of the
// main window, driven through real Qt events as a user drives them.
#include "dsnumbers.h"
#include "dspaintbox.h"
#include "dsscript.h"
#include "mandelbrot_str.h"
#include "mb_history.h"
#include "vk_dlgeditmemo.h"
#include "vk_label.h"
#include "vk_stringlist.h"
#include "windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <functional>

namespace {

// A point of the plane.
struct TPoint {
    long double X, Y;
};

class Explorer : public MainWindow {
protected:
    TDSMandel& View() { return form->DSMandel; }
    TDSPaintBox* Box() { return form->DSMandelBox; }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease
                ? Qt::NoButton
                : (type == QEvent::MouseMove ? Qt::MouseButtons(FHeld) : Qt::MouseButtons(button));
        if (type == QEvent::MouseButtonPress) {
            FHeld = button;
        } else if (type == QEvent::MouseButtonRelease) {
            FHeld = Qt::NoButton;
        }
        QMouseEvent e(type, QPointF(at), Box()->mapToGlobal(QPointF(at)), button, held, modifiers);
        QApplication::sendEvent(Box(), &e);
    }
    // A left drag from `from` to `to` through a few intermediate moves.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, from, modifiers);
        for (int i = 1; i <= 4; ++i) {
            Mouse(QEvent::MouseMove, Qt::NoButton, from + (to - from) * i / 4, modifiers);
        }
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, to, modifiers);
    }
    void Wheel(QPoint at, int delta) {
        QWheelEvent e(QPointF(at), Box()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Box(), &e);
    }
    // A key as the keyboard gives it: to the widget with the focus.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && form->isAncestorOf(focus) ? focus : form.get(),
                        static_cast<Qt::Key>(key), modifiers);
    }
    // The point at pixel position (x, y) of a view, which may lie between
    // pixels: its pixels are (W - 1) spacings apart, the first on XMin.
    TPoint PointAt(const TDSView& v, double x, double y) {
        return {v.XMin() + x * Spacing(v), v.YMin() + y * (v.YMax() - v.YMin()) / (H() - 1)};
    }
    // The very point the picture computes for pixel (x, y).
    TPoint PixelPoint(int x, int y) {
        const KernelParams p = View().CurrentParams();
        return {PixelToCx(p, x), PixelToCy(p, y)};
    }
    long double W() { return View().ImageWidth; }
    long double H() { return View().ImageHeight; }
    long double Spacing(const TDSView& v) { return (v.XMax() - v.XMin()) / (W() - 1); }
    long double CenterX(const TDSView& v) { return (v.XMax() + v.XMin()) / 2; }
    long double CenterY(const TDSView& v) { return (v.YMax() + v.YMin()) / 2; }
    long double Width(const TDSView& v) { return v.XMax() - v.XMin(); }

    // The finished picture is the picture of its view, pixel for pixel and
    // figure for figure, whatever it took from the old one; `kept` of its
    // pixels were taken (not iterated; -1: any number), and it took fewer
    // iterations.
    void ExpectFreshPicture(int64_t kept) {
        const TDSStatistic& s = *View().Statistic;
        TDSMandel fresh;
        fresh.RefreshMode = rmTimer;
        fresh.MaxIterAuto = false;
        fresh.SetBounds(0, 0, View().ImageWidth, View().ImageHeight);
        fresh.SetViewport(View().Viewport());
        fresh.SetPalette(View().Palette());
        fresh.SetMaxIter(View().MaxIter());
        fresh.ComputeMode = View().ComputeMode;
        fresh.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.Statistic->Finished; }, kWait));
        const TDSStatistic& f = *fresh.Statistic;
        EXPECT_EQ(View().Image, fresh.Image);
        EXPECT_EQ(s.OutsideCount, f.OutsideCount);
        EXPECT_EQ(s.LoopCount, f.LoopCount);
        EXPECT_EQ(s.HighIterCount, f.HighIterCount);
        EXPECT_EQ(s.MinIteration, f.MinIteration);
        EXPECT_EQ(s.MaxIteration, f.MaxIteration);
        EXPECT_EQ(s.IterSum, f.IterSum);
        if (kept >= 0) {
            EXPECT_EQ(s.GuessedCount, f.GuessedCount + kept);
        }
        if (kept > 0) {
            EXPECT_LT(s.IterTotal, f.IterTotal);
        }
    }

private:
    Qt::MouseButton FHeld = Qt::NoButton;
};

// --- the wheel ---

struct TWheelCase {
    const char* Name;
    int Delta; // in eighths of a degree; 120 is a notch
    QPoint At;
    double Factor; // the width is divided by it
};

class WheelZoom : public Explorer, public ::testing::WithParamInterface<TWheelCase> {};

// The point under the pointer stays there to the last bit, the width
// changes by 5/4 a notch, a zoom in shows the enlarged old picture, a zoom
// out keeps the old pixels it puts on new ones (one in 16 a notch) and
// computes the others: the picture is the view's own either way.
TEST_P(WheelZoom, ZoomsAboutThePointer) {
    const TWheelCase& c = GetParam();
    Open();
    const TDSView before = View().View();
    const QImage old = View().Image.copy();
    const TPoint under = PixelPoint(c.At.x(), c.At.y());
    Wheel(c.At, c.Delta);
    const TDSView after = View().View();
    EXPECT_NEAR(double(Width(after) / Width(before)), 1 / c.Factor, 1e-12);
    const TPoint now = PixelPoint(c.At.x(), c.At.y());
    EXPECT_LE(std::fabs(double((now.X - under.X) / Spacing(after))), 1e-9);
    EXPECT_LE(std::fabs(double((now.Y - under.Y) / Spacing(after))), 1e-9);
    // The preview: the old picture moved about the pointer.
    EXPECT_NE(View().Image, old);
    EXPECT_EQ(View().Image.pixel(c.At), old.pixel(c.At));
    WaitPicture();
    // A zoom in lands some pixels on old points too; the doubles of the
    // whole set's view may round others onto them.
    int64_t kept = -1;
    if (c.Factor < 1) {
        // Every fourth row and column from the pointer's within the shrunk
        // old picture (the whole set is scanned: every old pixel was
        // iterated).
        const auto lattice = [](int at, int n, double factor) {
            int count = 0;
            for (int x = 0; x < n; ++x) {
                const double old = at + (x - at) / factor;
                count += (x - at) % 4 == 0 && old >= 0 && old <= n - 1;
            }
            return count;
        };
        kept = int64_t(lattice(c.At.x(), View().ImageWidth, c.Factor)) *
               lattice(c.At.y(), View().ImageHeight, c.Factor);
    }
    ExpectFreshPicture(kept);
}

const TWheelCase kWheelCases[] = {
    {"InAtCentre", 120, {280, 240}, 1.25},     {"InNearCorner", 120, {60, 50}, 1.25},
    {"TwoNotchesIn", 240, {400, 300}, 1.5625}, {"OutNearEdge", -120, {500, 200}, 0.8},
    {"OutAtCentre", -120, {280, 240}, 0.8},
};
INSTANTIATE_TEST_SUITE_P(Gestures, WheelZoom, ::testing::ValuesIn(kWheelCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Explorer, PartialWheelTurnsAddUp) {
    Open();
    const long double width = Width(View().View());
    Wheel({280, 240}, 60);
    EXPECT_EQ(Width(View().View()), width) << "half a notch does nothing yet";
    Wheel({280, 240}, 60);
    EXPECT_NEAR(double(Width(View().View()) / width), 0.8, 1e-12);
    View().Stop();
}

// --- the left drag ---

struct TDragCase {
    const char* Name;
    QPoint From, To;
    bool Pans; // else it stays a click
};

class LeftDrag : public Explorer, public ::testing::WithParamInterface<TDragCase> {};

TEST_P(LeftDrag, PansBeyondFourPixelsAndClicksWithin) {
    const TDragCase& c = GetParam();
    Open();
    const TDSView before = View().View();
    const QImage old = View().Image.copy();
    const QPoint moved = c.To - c.From;
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, c.From);
    Mouse(QEvent::MouseMove, Qt::NoButton, c.To);
    if (c.Pans) {
        // While the button is down the picture follows the hand, and the
        // view has not changed yet.
        EXPECT_TRUE(Box()->Dragging());
        EXPECT_EQ(View().View(), before);
        const QImage shown = Box()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown.pixel(QPoint(200, 200) + moved), old.pixel(200, 200));
    }
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, c.To);
    const TDSView after = View().View();
    if (!c.Pans) {
        // Today's click: a zoom in by 2 at the release point.
        EXPECT_NEAR(double(Width(after) / Width(before)), 0.5, 1e-12);
        WaitPicture();
        return;
    }
    EXPECT_NEAR(double(Width(after) / Width(before)), 1, 1e-15);
    // By whole pixel spacings (rows are their own spacing apart).
    const long double sy = (before.YMax() - before.YMin()) / (H() - 1);
    EXPECT_NEAR(double((CenterX(after) - CenterX(before)) / Spacing(before)), -moved.x(), 1e-6);
    EXPECT_NEAR(double((CenterY(after) - CenterY(before)) / sy), -moved.y(), 1e-6);
    // The old picture shifted with the hand, every pixel that stays in
    // sight kept.
    const TRect k = View().KeptRect;
    EXPECT_EQ(k.Right - k.Left, View().ImageWidth - std::abs(moved.x()));
    EXPECT_EQ(k.Bottom - k.Top, View().ImageHeight - std::abs(moved.y()));
    for (const QPoint p : {QPoint(k.Left, k.Top), QPoint(k.Right - 1, k.Bottom - 1),
                           QPoint((k.Left + k.Right) / 2, (k.Top + k.Bottom) / 2)}) {
        EXPECT_EQ(View().Image.pixel(p), old.pixel(p - moved)) << p.x() << "," << p.y();
    }
    WaitPicture();
    ExpectFreshPicture(int64_t(k.Right - k.Left) * (k.Bottom - k.Top));
}

const TDragCase kDragCases[] = {
    {"Right", {200, 200}, {260, 200}, true},
    {"UpLeft", {300, 300}, {270, 250}, true},
    {"JustBeyondFour", {280, 240}, {285, 240}, true},
    {"FourIsStillAClick", {280, 240}, {284, 236}, false},
    {"Still", {280, 240}, {280, 240}, false},
};
INSTANTIATE_TEST_SUITE_P(Gestures, LeftDrag, ::testing::ValuesIn(kDragCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Shift + drag: the rectangle ---

TEST_F(Explorer, ShiftDragZoomsIntoTheRectangle) {
    Open();
    const TDSView before = View().View();
    const int w = View().ImageWidth;
    const int h = View().ImageHeight;
    const QRect band(QPoint(100, 120), QPoint(239, 219)); // 140 x 100
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, band.topLeft(), Qt::ShiftModifier);
    Mouse(QEvent::MouseMove, Qt::NoButton, band.bottomRight(), Qt::ShiftModifier);
    EXPECT_EQ(Box()->Band(), band);
    EXPECT_EQ(View().View(), before);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, band.bottomRight(), Qt::ShiftModifier);
    const TDSView after = View().View();
    const double factor = std::min(double(w) / band.width(), double(h) / band.height());
    EXPECT_NEAR(double(Width(after) / Width(before)), 1 / factor, 1e-12);
    // Centred on the middle of the band's first and last pixels.
    const TPoint middle = PointAt(before, band.left() + (band.width() - 1) / 2.0,
                                  band.top() + (band.height() - 1) / 2.0);
    EXPECT_NEAR(double((CenterX(after) - middle.X) / Spacing(after)), 0, 1e-6);
    EXPECT_NEAR(double((CenterY(after) - middle.Y) / Spacing(after)), 0, 1e-6);
    // The rectangle's corners are in sight.
    const TPoint corner = PointAt(before, band.left(), band.top());
    EXPECT_GE(corner.X, after.XMin() - Spacing(after) / 2);
    EXPECT_GE(corner.Y, after.YMin() - Spacing(after) / 2);
    WaitPicture();
}

// --- recording the gestures ---

struct TGestureCase {
    const char* Name;
    std::function<void(Explorer&)> Act;
};

class RecordedGesture : public Explorer, public ::testing::WithParamInterface<TGestureCase> {
public:
    using Explorer::Drag;
    using Explorer::Wheel;
};

// Each gesture writes the view it reaches; the lines played back give that
// view again.
TEST_P(RecordedGesture, WritesTheViewItReaches) {
    Open();
    View().SetRecording(true);
    const int start = View().EvalStrings.size();
    GetParam().Act(*this);
    const TDSView reached = View().View();
    const QStringList added = View().EvalStrings.mid(start);
    ASSERT_FALSE(added.isEmpty());
    bool width = false;
    bool centre = false;
    for (const QString& line : added) {
        const TDSParsedLine parsed = ParseScriptLine(line);
        if (parsed.Command == scMandelWidth) {
            width = true;
            EXPECT_NEAR(double(ArgAsReal(parsed.Args[0]) / Width(reached)), 1, 1e-12)
                << line.toStdString();
        }
        if (parsed.Command == scMandelCenter) {
            centre = true;
            EXPECT_NEAR(double((ArgAsReal(parsed.Args[0]) - CenterX(reached)) / Spacing(reached)),
                        0, 0.01)
                << line.toStdString();
            EXPECT_NEAR(double((ArgAsReal(parsed.Args[1]) - CenterY(reached)) / Spacing(reached)),
                        0, 0.01)
                << line.toStdString();
        }
    }
    EXPECT_TRUE(centre) << added.join(QLatin1Char('|')).toStdString();
    // A pan keeps the width: its centre line says it all.
    EXPECT_TRUE(width || std::string(GetParam().Name) == "Drag")
        << added.join(QLatin1Char('|')).toStdString();
    WaitPicture();
    View().SetRecording(false);
}

const TGestureCase kGestures[] = {
    {"WheelIn",
     [](Explorer& e) {
         static_cast<RecordedGesture&>(e).Wheel({100, 100}, 120);
     }},
    {"WheelOut",
     [](Explorer& e) {
         static_cast<RecordedGesture&>(e).Wheel({400, 300}, -120);
     }},
    {"Drag",
     [](Explorer& e) {
         static_cast<RecordedGesture&>(e).Drag({200, 200}, {150, 260});
     }},
    {"Rectangle",
     [](Explorer& e) {
         static_cast<RecordedGesture&>(e).Drag({100, 100}, {300, 200}, Qt::ShiftModifier);
     }},
};
INSTANTIATE_TEST_SUITE_P(Gestures, RecordedGesture, ::testing::ValuesIn(kGestures),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- keys ---

struct TKeyCase {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    double Width;   // the new width against the old
    QPointF Centre; // where the new centre lies, in pixel positions of the old view
};

class ViewKey : public Explorer, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(ViewKey, MovesTheView) {
    const TKeyCase& c = GetParam();
    Open();
    const TDSView before = View().View();
    Key(c.Key, c.Modifiers);
    const TDSView after = View().View();
    EXPECT_NEAR(double(Width(after) / Width(before)), c.Width, 1e-12);
    const TPoint centre = PointAt(before, c.Centre.x(), c.Centre.y());
    EXPECT_NEAR(double((CenterX(after) - centre.X) / Spacing(before)), 0, 1e-6);
    EXPECT_NEAR(double((CenterY(after) - centre.Y) / Spacing(before)), 0, 1e-6);
    WaitPicture();
}

// The window's view is 560 x 480, its middle at pixel position (279.5,
// 239.5): an eighth is 70 x 60 pixels. Zoom in is the Zoom button's (its
// point at 280 / 560 of the width); zoom out doubles the spacing about
// pixel (280, 240), so that every new pixel on the old picture lands on an
// old one.
const TKeyCase kKeyCases[] = {
    {"Plus", Qt::Key_Plus, Qt::NoModifier, 0.5, {279.5, 239.5}},
    {"Equal", Qt::Key_Equal, Qt::NoModifier, 0.5, {279.5, 239.5}},
    {"Minus", Qt::Key_Minus, Qt::NoModifier, 2, {279, 239}},
    {"Left", Qt::Key_Left, Qt::NoModifier, 1, {209.5, 239.5}},
    {"Right", Qt::Key_Right, Qt::NoModifier, 1, {349.5, 239.5}},
    {"Up", Qt::Key_Up, Qt::NoModifier, 1, {279.5, 179.5}},
    {"Down", Qt::Key_Down, Qt::NoModifier, 1, {279.5, 299.5}},
};
INSTANTIATE_TEST_SUITE_P(Keys, ViewKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Explorer, HomeShowsTheWholeSetAsAtStart) {
    Open();
    const TDSView start = View().View();
    Key(Qt::Key_Plus);
    Key(Qt::Key_Right);
    ASSERT_NE(View().View(), start);
    Key(Qt::Key_Home);
    EXPECT_EQ(View().View(), start);
    WaitPicture();
}

TEST_F(Explorer, SpaceStartsAndStopsEscapeStops) {
    Open();
    ASSERT_EQ(View().Mode(), mbIdle);
    Key(Qt::Key_Space);
    EXPECT_EQ(View().Mode(), mbRendering);
    Key(Qt::Key_Space);
    EXPECT_EQ(View().Mode(), mbIdle);
    Key(Qt::Key_Space);
    ASSERT_EQ(View().Mode(), mbRendering);
    Key(Qt::Key_Escape);
    EXPECT_EQ(View().Mode(), mbIdle);
}

// A list with the focus keeps its keys; the picture takes them again once
// clicked.
TEST_F(Explorer, AFocusedListKeepsItsKeys) {
    Open();
    const TDSView before = View().View();
    form->cbZoom->setFocus();
    ASSERT_EQ(form->cbZoom->currentIndex(), zmNormal);
    Key(Qt::Key_Down);
    EXPECT_EQ(form->cbZoom->currentIndex(), zmProgressive);
    EXPECT_EQ(View().View(), before);
    EXPECT_EQ(View().ZoomMode, zmProgressive);
    Key(Qt::Key_Up);
    EXPECT_EQ(View().ZoomMode, zmNormal);
    form->_sbStartStop->setFocus();
    Key(Qt::Key_Space);
    EXPECT_EQ(View().Mode(), mbRendering) << "the button was pressed once";
    Key(Qt::Key_Escape);
    WaitIdle();
    QTest::mouseClick(Box(), Qt::RightButton, Qt::NoModifier, QPoint(280, 240));
    EXPECT_TRUE(Box()->hasFocus());
    WaitPicture();
    const TDSView zoomed = View().View();
    Key(Qt::Key_Down);
    EXPECT_NE(View().View(), zoomed);
    WaitPicture();
}

TEST_F(Explorer, CtrlSSavesThePicture) {
    Open();
    int asked = 0;
    TFileDialog::OnExecute = [&](TFileDialog& d) {
        ++asked;
        EXPECT_TRUE(d.Filter.contains(QStringLiteral("*.png")));
        return false;
    };
    Key(Qt::Key_S, Qt::ControlModifier);
    TFileDialog::OnExecute = nullptr;
    EXPECT_EQ(asked, 1);
}

TEST_F(Explorer, F11EntersAndLeavesFullScreen) {
    Open();
    Key(Qt::Key_F11);
    EXPECT_TRUE(form->IsFullScreen());
    EXPECT_TRUE(form->ToolbarFloating());
    WaitPicture();
    Key(Qt::Key_F11);
    EXPECT_FALSE(form->IsFullScreen());
    // The toolbar still floats, and shows.
    EXPECT_TRUE(form->ToolbarFloating());
    EXPECT_TRUE(form->_pnDock->isVisible());
    WaitPicture();
}

// --- history ---

TEST_F(Explorer, BackAndForwardByKeysAndMouseButtons) {
    Open();
    const TDSView a = View().View();
    Key(Qt::Key_Plus);
    const TDSView b = View().View();
    WaitPicture();
    Wheel({100, 100}, 120);
    const TDSView c = View().View();
    WaitPicture();
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(View().View(), b);
    WaitPicture();
    Mouse(QEvent::MouseButtonPress, Qt::BackButton, {10, 10});
    Mouse(QEvent::MouseButtonRelease, Qt::BackButton, {10, 10});
    EXPECT_EQ(View().View(), a);
    EXPECT_FALSE(form->cmBack->isEnabled());
    WaitPicture();
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(View().View(), b);
    WaitPicture();
    Mouse(QEvent::MouseButtonPress, Qt::ForwardButton, {10, 10});
    Mouse(QEvent::MouseButtonRelease, Qt::ForwardButton, {10, 10});
    EXPECT_EQ(View().View(), c);
    EXPECT_FALSE(form->cmForward->isEnabled());
    WaitPicture();
    // Going somewhere new from an earlier view drops the views ahead.
    Key(Qt::Key_Left, Qt::AltModifier);
    WaitPicture();
    Key(Qt::Key_Down);
    WaitPicture();
    EXPECT_FALSE(form->cmForward->isEnabled());
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(View().View(), b);
    WaitPicture();
}

// Back shows the earlier picture at once, and its picture then computes
// nothing: every pixel is the held picture's.
TEST_F(Explorer, BackShowsTheEarlierPictureAtOnce) {
    Open();
    Wheel({200, 150}, 240);
    WaitPicture();
    const QImage earlier = View().Image.copy();
    const int32_t outside = View().Statistic->OutsideCount;
    Drag({300, 300}, {250, 280});
    WaitPicture();
    ASSERT_NE(View().Image, earlier);
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(View().Image, earlier) << "not shown at once";
    WaitPicture();
    EXPECT_EQ(View().Image, earlier);
    EXPECT_EQ(View().Statistic->OutsideCount, outside);
    EXPECT_EQ(View().Statistic->IterTotal, 0);
}

// The wheel about a still pointer, 100 notches in and 100 out: the point
// under the pointer stays under it all the way (the old zoom drifted by half
// a pixel a notch, and more each notch).
TEST_F(Explorer, AStillPointerKeepsItsPointThrough100NotchesInAndOut) {
    Open();
    // Aimed at the period-3 copy.
    const QPoint at(54, 240);
    const TPoint start = PixelPoint(at.x(), at.y());
    for (int i = 0; i < 200; ++i) {
        Wheel(at, i < 100 ? 120 : -120);
        const TPoint now = PixelPoint(at.x(), at.y());
        const long double spacing = Spacing(View().View());
        ASSERT_LT(std::fabs(double((now.X - start.X) / spacing)), 1e-3) << "notch " << i;
        ASSERT_LT(std::fabs(double((now.Y - start.Y) / spacing)), 1e-3) << "notch " << i;
    }
    WaitPicture();
}

// --- the nearest minibrot ---

class NearestMinibrot : public Explorer {
protected:
    // Beside the period-3 island, 0.02 wide, as if the user had gone there.
    void GoBesideTheIsland() {
        const double shape = double(View().ImageHeight) / View().ImageWidth;
        View().SetView(TDSView::FromCenter(TBigFloat(-1.75), TBigFloat(0.001), TBigFloat(0.02),
                                           TBigFloat(0.02 * shape)));
        View().CaptureView();
        View().Recompute();
        form->NoteView();
        WaitPicture();
    }
    // The search runs on its own thread; its end comes as an event.
    void WaitSearch() {
        for (int i = 0; i < 1000 && !form->cmNearestMinibrot->isEnabled(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_TRUE(form->cmNearestMinibrot->isEnabled());
    }
    QString Message() { return form->statusBar()->currentMessage(); }
};

TEST_F(NearestMinibrot, MShowsTheCopyAndBackReturns) {
    Open();
    View().SetMaxIter(255);
    GoBesideTheIsland();
    const TDSView before = View().View();
    Key(Qt::Key_M);
    EXPECT_FALSE(form->cmNearestMinibrot->isEnabled());
    EXPECT_EQ(Message(), QStringLiteral("Looking for the nearest minibrot…"));
    WaitSearch();
    EXPECT_EQ(Message(), QStringLiteral("Minibrot of period 3"));
    const TDSView at = View().View();
    EXPECT_NEAR(double(CenterX(at)), -1.7548776662466928, 1e-15);
    EXPECT_NEAR(double(CenterY(at)), 0, 1e-15);
    // 16/3 of the island's size, 0.0190; MaxIter a hundred periods.
    EXPECT_NEAR(double(Width(at)), 0.1015, 0.001);
    EXPECT_EQ(View().MaxIter(), 300);
    WaitPicture();
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(View().View(), before);
    WaitPicture();
}

// Esc stops the search, and a view the user has left meanwhile is not taken
// from under them: both whatever the search had found.
TEST_F(NearestMinibrot, EscOrAnotherViewMeanwhileLeavesTheViewAlone) {
    Open();
    GoBesideTheIsland();
    const TDSView before = View().View();
    Key(Qt::Key_M);
    Key(Qt::Key_Escape);
    EXPECT_TRUE(form->cmNearestMinibrot->isEnabled());
    EXPECT_EQ(Message(), QStringLiteral("The search for a minibrot was stopped."));
    QTest::qWait(50);
    EXPECT_EQ(View().View(), before);

    Key(Qt::Key_M);
    Key(Qt::Key_Plus);
    const TDSView zoomed = View().View();
    WaitSearch();
    EXPECT_EQ(Message(), QStringLiteral("The search for a minibrot was stopped."));
    EXPECT_EQ(View().View(), zoomed);
    WaitPicture();
}

TEST_F(Explorer, HistoryOutlivesARestart) {
    Open();
    Key(Qt::Key_Plus);
    WaitPicture();
    const TDSView b = View().View();
    // A deep view: its centre needs far more digits than a double has.
    View().ExecuteScriptLine(QStringLiteral("MandelWidth(1e-40)"));
    View().ExecuteScriptLine(QStringLiteral("MandelCenter(-0.743643887037158704752191506114774 "
                                            "0.131825904205311970493132056385139)"));
    View().Start();
    form->NoteView();
    const TDSView deep = View().View();
    ASSERT_TRUE(deep.Deep());
    WaitPicture();
    Close();

    Open();
    const TDSView start = View().View();
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(View().View(), deep) << "the last view of the run before, every digit";
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(View().View(), b);
    Key(Qt::Key_Right, Qt::AltModifier);
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(View().View(), start);
    WaitPicture();
}

TEST(ViewHistory, KeepsTheLastThousandAndDropsTheViewsAhead) {
    TViewHistory history;
    const auto view = [](int i) { return TDSView::FromBounds(i, i + 1, 0, 1); };
    for (int i = 0; i < TViewHistory::kCapacity + 5; ++i) {
        history.Visit(view(i));
    }
    EXPECT_EQ(history.Count(), TViewHistory::kCapacity);
    EXPECT_EQ(history.At(0), view(5));
    history.Visit(view(TViewHistory::kCapacity + 4)); // the current one again
    EXPECT_EQ(history.Count(), TViewHistory::kCapacity);
    TDSView v;
    ASSERT_TRUE(history.Step(-1, v));
    ASSERT_TRUE(history.Step(-1, v));
    EXPECT_EQ(v, view(TViewHistory::kCapacity + 2));
    history.Visit(view(-7));
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.Count(), TViewHistory::kCapacity - 1);
    EXPECT_FALSE(history.Step(1, v));
}

TEST(ViewHistory, TextKeepsEveryDigitAndRefusesDamage) {
    const TDSView held = TDSView::FromBounds(-0.1L / 3, 0.7L / 3, -1.0L / 7, 1.0L / 9);
    TBigFloat cx, cy;
    ASSERT_TRUE(TBigFloat::Parse("-1.7685374910013378292834638192837463829182736451e0", 300, cx));
    ASSERT_TRUE(TBigFloat::Parse("0.00312345678901234567890123456789012345678901", 300, cy));
    const TDSView deep = TDSView::FromCenter(cx, cy, TBigFloat(3e-70), TBigFloat(2e-70));
    ASSERT_TRUE(deep.Deep());
    for (const TDSView& v : {held, deep, TDSView()}) {
        TDSView back;
        ASSERT_TRUE(TViewHistory::FromText(TViewHistory::ToText(v), back))
            << TViewHistory::ToText(v).toStdString();
        EXPECT_EQ(back, v) << TViewHistory::ToText(v).toStdString();
    }
    for (const char* bad : {"", "B 1 2 3", "B 2 1 0 1", "C 64 64 0 0 -1 1", "X 1 2 3 4",
                            "C 99999999 64 0 0 1 1", "B a b c d"}) {
        TDSView v;
        EXPECT_FALSE(TViewHistory::FromText(QString::fromLatin1(bad), v)) << bad;
    }
}

// --- the menu bar ---

TEST_F(Explorer, MenuBarHoldsThePopupsCommandsWithTheirKeys) {
    Open();
    QStringList titles;
    QList<QAction*> reachable;
    std::function<void(QMenu*)> collect = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            reachable.append(a);
            if (a->menu()) {
                collect(a->menu());
            }
        }
    };
    for (QAction* a : form->menuBar()->actions()) {
        titles.append(a->text());
        reachable.append(a);
        collect(a->menu());
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Movie"),
                           QStringLiteral("Languages"), QStringLiteral("Help")}));
    for (QAction* a : form->PopupMenu->actions()) {
        if (!a->isSeparator() && a->isVisible()) {
            EXPECT_TRUE(reachable.contains(a)) << a->objectName().toStdString();
        }
    }
    const std::pair<QAction*, QKeySequence> keys[] = {
        {form->cmStart, QKeySequence(Qt::Key_Space)},
        {form->cmStop, QKeySequence(Qt::Key_Escape)},
        {form->cmSaveToFile, QKeySequence(Qt::ControlModifier | Qt::Key_S)},
        {form->cmFullScreen, QKeySequence(Qt::Key_F11)},
        {form->cmBack, QKeySequence(Qt::AltModifier | Qt::Key_Left)},
        {form->cmForward, QKeySequence(Qt::AltModifier | Qt::Key_Right)},
        {form->cmHome, QKeySequence(Qt::Key_Home)},
        {form->cmZoomIn, QKeySequence(Qt::Key_Plus)},
        {form->cmNearestMinibrot, QKeySequence(Qt::Key_M)},
        {form->cmZoomOut, QKeySequence(Qt::Key_Minus)},
    };
    for (const auto& [action, key] : keys) {
        EXPECT_TRUE(reachable.contains(action)) << action->objectName().toStdString();
        EXPECT_EQ(action->shortcut(), key) << action->objectName().toStdString();
    }
    // The popup menu itself stays as it was.
    EXPECT_FALSE(form->PopupMenu->actions().contains(form->cmZoomIn));
}

// --- read-outs ---

TEST_F(Explorer, PointerAndMagnificationReadOuts) {
    Open();
    Mouse(QEvent::MouseMove, Qt::NoButton, {140, 120});
    const TDSView v = View().View();
    const QString shown = form->_lbPointer->text();
    ASSERT_EQ(View().ImageWidth, 560);
    ASSERT_EQ(View().ImageHeight, 480);
    EXPECT_EQ(shown, TFrmMandelBrot::PointText(v, 560, 480, 140, 120));
    // x = xmin + 140 / 559 of the width.
    const QStringList parts = shown.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(parts.size(), 6);
    const double x = QString(parts[2]).replace(UserDecimalSeparator(), QLatin1Char('.')).toDouble();
    EXPECT_NEAR(x, double(v.XMin() + (v.XMax() - v.XMin()) * 140 / 559), 1e-4);
    EXPECT_EQ(form->_lbMagnification->text(), QStringLiteral("Magnification ×1"));
    Key(Qt::Key_Plus);
    EXPECT_EQ(form->_lbMagnification->text(), QStringLiteral("Magnification ×2"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Box(), &leave);
    EXPECT_TRUE(form->_lbPointer->text().trimmed().isEmpty());
    WaitPicture();
}

TEST_F(Explorer, DeepViewsShowTheDigitsThatTellPixelsApart) {
    Open();
    TBigFloat cx;
    ASSERT_TRUE(TBigFloat::Parse("-1.76853749100133782928346381928374638291827364", 256, cx));
    TBigFloat cy;
    ASSERT_TRUE(TBigFloat::Parse("0.001", 256, cy));
    const TDSView deep = TDSView::FromCenter(cx, cy, TBigFloat(4e-30), TBigFloat(3e-30));
    ASSERT_TRUE(deep.Deep());
    const QString a = TFrmMandelBrot::PointText(deep, 640, 480, 300, 200);
    const QString b = TFrmMandelBrot::PointText(deep, 640, 480, 301, 200);
    const QString c = TFrmMandelBrot::PointText(deep, 640, 480, 300, 201);
    EXPECT_NE(a.section(QLatin1Char(' '), 0, 2), b.section(QLatin1Char(' '), 0, 2));
    EXPECT_NE(a.section(QLatin1Char(' '), 3), c.section(QLatin1Char(' '), 3));
    // The whole set at start is 16/3 wide in a 4:3 picture.
    EXPECT_EQ(TFrmMandelBrot::MagnificationText(deep, 640, 480), FormatGeneral(1.33L, 3) + "E30");
}

// --- readable lists ---

struct TListCase {
    const char* Combo;
    int Index;
    const char* English;
    const char* French;
};

const TListCase kLists[] = {
    {"cbCompute", 0, "Auto", "Auto"},
    {"cbCompute", 3, "Extended", "Étendu"},
    {"cbCompute", 4, "Perturbation", "Perturbation"},
    {"cbZoomDirection", 1, "Zoom out", "Zoom arrière"},
    {"cbZoomFactor", 0, "×2", "×2"},
    {"cbZoomFactor", 5, "×32", "×32"},
    {"cbZoom", 2, "To the border", "Jusqu'au bord"},
    {"cbPalette", 0, "Default", "Par défaut"},
    {"cbPalette", 9, "Chromatic 64 soft", "Chromatique 64 doux"},
    {"cbPalette", 14, "Chromatic 16 bis", "Chromatique 16 bis"},
};

class ReadableList : public Explorer, public ::testing::WithParamInterface<TListCase> {};

TEST_P(ReadableList, ShowsNamesInTheChosenLanguage) {
    const TListCase& c = GetParam();
    Open();
    auto* box = form->findChild<QComboBox*>(QString::fromLatin1(c.Combo));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->itemText(c.Index), QString::fromUtf8(c.English));
    EXPECT_EQ(box->itemData(c.Index).toInt(), c.Index);
    ChooseFrench();
    EXPECT_EQ(box->itemText(c.Index), QString::fromUtf8(c.French));
    EXPECT_EQ(box->itemData(c.Index).toInt(), c.Index);
}
INSTANTIATE_TEST_SUITE_P(Lists, ReadableList, ::testing::ValuesIn(kLists), [](const auto& info) {
    return std::string(info.param.Combo) + std::to_string(info.param.Index);
});

TEST_F(Explorer, ListChoicesStoreTheSameValuesAsBefore) {
    Open();
    const auto choose = [](QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    choose(form->cbPalette, psGrey);
    choose(form->cbZoom, zmProgressive);
    choose(form->cbZoomFactor, zf_8);
    choose(form->cbCompute, cmExtended);
    choose(form->cbZoomDirection, zdOut);
    EXPECT_EQ(View().Palette(), psGrey);
    EXPECT_EQ(View().ZoomFactorValue, 8);
    WaitPicture();
    Close();
    EXPECT_EQ(Store().ReadInitialInteger(QStringLiteral("Palette")), psGrey);
    EXPECT_EQ(Store().ReadInitialInteger(QStringLiteral("ZoomMode")), zmProgressive);
    EXPECT_EQ(Store().ReadInitialInteger(QStringLiteral("ZoomFactor")), zf_8);
    EXPECT_EQ(Store().ReadInitialInteger(QStringLiteral("ComputeMode")), cmExtended);
    EXPECT_EQ(Store().ReadInitialInteger(QStringLiteral("ZoomDirection")), zdOut);
    Open();
    EXPECT_EQ(form->cbPalette->currentText(), QStringLiteral("Grey"));
    EXPECT_EQ(form->cbZoomFactor->currentText(), QStringLiteral("×8"));
}

// --- polish ---

TEST_F(Explorer, TitleIconAndImageFormats) {
    Open();
    form->SetRecordingFileName(QStringLiteral("/tmp/some/where/x.mbf"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("x.mbf — Mandelbrot"));
    form->SetRecordingFileName(QString());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mandelbrot"));
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_TRUE(form->SaveImageDialog.Filter.contains(QStringLiteral("*.png")));
}

TEST_F(Explorer, TheRecordingEditorOpensCentredAndResizable) {
    Open();
    QRect shown;
    bool resizable = false;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            shown = w->frameGeometry();
            resizable = w->minimumSize() != w->maximumSize();
            w->resize(600, 400);
            qobject_cast<TFrmEditMemo*>(w)->BtCancel->click();
        }
    });
    timer->start();
    form->cmEditRecording->trigger();
    EXPECT_TRUE(resizable);
    EXPECT_LE((shown.center() - form->frameGeometry().center()).manhattanLength(), 4)
        << shown.x() << "," << shown.y();
}

// The zoom frame must show whatever the colours under it: where inverting
// gives nearly the same colour (mid-tones), the frame still stands out.
class ZoomFrame : public Explorer, public ::testing::WithParamInterface<int> {};

TEST_P(ZoomFrame, StandsOutOnEveryPalette) {
    Open();
    const int palette = GetParam();
    if (palette >= 0) {
        View().SetPalette(palette);
        View().Reset();
        View().Start();
        WaitPicture();
    } else {
        // A picture of one mid-grey: the hardest case for an inverting line.
        View().Image.fill(qRgb(128, 128, 128));
    }
    Mouse(QEvent::MouseMove, Qt::NoButton, {280, 240});
    ASSERT_TRUE(View().FocusVisible);
    const TRect f = View().FocusRect;
    const QImage shot = Box()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto contrast = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b))});
    };
    // Every stretch of 8 pixels along the top edge has a pixel that differs
    // strongly from the picture under it.
    int weak = 0;
    for (int x = f.Left + 2; x + 8 < f.Right - 2; x += 8) {
        int best = 0;
        for (int dx = 0; dx < 8; ++dx) {
            for (const int y : {f.Top, f.Top + 1}) {
                best =
                    std::max(best, contrast(shot.pixel(x + dx, y), View().Image.pixel(x + dx, y)));
            }
        }
        weak += best < 96 ? 1 : 0;
    }
    EXPECT_EQ(weak, 0);
}
INSTANTIATE_TEST_SUITE_P(Palettes, ZoomFrame, ::testing::Range(-1, 15));

} // namespace

namespace {

// A translation file as Qt's tools write it, with one message.
QByteArray QmFile(const char* context, const char* source, const QString& translation) {
    const auto u32 = [](QByteArray& out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.append(char((v >> shift) & 0xff));
        }
    };
    const auto elfHash = [](const QByteArray& text) {
        quint32 h = 0;
        for (const char c : text) {
            h = (h << 4) + static_cast<uchar>(c);
            if (const quint32 g = h & 0xf0000000u) {
                h ^= g >> 24;
                h &= ~g;
            }
        }
        return h ? h : 1u;
    };
    QByteArray message;
    message.append(char(3)); // the translation, UTF-16 big-endian
    u32(message, static_cast<quint32>(translation.size() * 2));
    for (const QChar ch : translation) {
        message.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xff));
    }
    message.append(char(6)); // the source text
    u32(message, static_cast<quint32>(qstrlen(source)));
    message.append(source);
    message.append(char(7)); // the context
    u32(message, static_cast<quint32>(qstrlen(context)));
    message.append(context);
    message.append(char(1)); // the end of the message
    QByteArray file = QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd");
    QByteArray hashes;
    u32(hashes, elfHash(QByteArray(source)));
    u32(hashes, 0);
    file.append(char(0x42));
    u32(file, static_cast<quint32>(hashes.size()));
    file.append(hashes);
    file.append(char(0x69));
    u32(file, static_cast<quint32>(message.size()));
    file.append(message);
    return file;
}

TEST_F(Explorer, QtsOwnTextsFollowTheChosenLanguage) {
    Open();
    const QString french = languages.filePath(QStringLiteral("Languages/French"));
    ASSERT_TRUE(QDir().mkpath(french));
    QFile qm(french + QStringLiteral("/qtbase_fr.qm"));
    ASSERT_TRUE(qm.open(QIODevice::WriteOnly));
    qm.write(QmFile("QPlatformTheme", "Cancel", QStringLiteral("Annuler")));
    qm.close();
    QFile list(french + QStringLiteral("/CaptionList.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("strings.13=D\xc3\xa9marrer\r\n");
    list.close();
    GlobalLanguage->ListLanguages(GlobalLanguage->Languages);
    ASSERT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    GlobalLanguage->SetLanguageIndex(1);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    GlobalLanguage->SetLanguageIndex(0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

} // namespace
