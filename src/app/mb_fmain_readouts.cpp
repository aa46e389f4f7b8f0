// The main window's read-outs: the toolbar's view bounds, statistics and
// progress bars, and the status bar's pointer position and magnification.
#include "mb_fmain.h"

#include "dsnumbers.h"
#include "mandelbrot_str.h"
#include "mb_fmain_internal.h"
#include "vk_label.h"
#include "vk_stringlist.h"
#include "vk_tools.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

QString IntText(int64_t value) {
    return QString::number(value);
}

} // namespace

// --- status panel ---

void TFrmMandelBrot::DSMandelChangeZoom(QObject*) {
    ShowViewInfo();
    ShowMagnification();
}

void TFrmMandelBrot::DSMandelStart(QObject*) {
    if (!Activated) {
        return;
    }
    _sbStartStop->setText(vkString(idxStop));
    ShowViewInfo();
}

void TFrmMandelBrot::DSMandelStop(QObject*) {
    if (Activated) {
        _sbStartStop->setText(vkString(idxStart));
    }
}

// The update is queued to the event loop of the bar's thread, so this returns at once and the bar
// changes later; bar and percent are captured by value, so they are not read again when the call
// runs.
void TFrmMandelBrot::DSMandelPercentChange(int percent) {
    QProgressBar* bar = ProgressBar;
    QMetaObject::invokeMethod(
        bar, [bar, percent] { bar->setValue(percent); }, Qt::QueuedConnection);
}

void TFrmMandelBrot::ShowViewInfo() {
    const TDSView& view = DSMandel.View();
    // A view that is not deep shows each bound as a plain double with 15 significant digits. A
    // deep view rebuilds each bound from the centre plus or minus half the side, in big floats.
    if (!view.Deep()) {
        _lbXmin->SetCaption(FormatGeneral(view.XMin(), 15));
        _lbXMax->SetCaption(FormatGeneral(view.XMax(), 15));
        _lbYMin->SetCaption(FormatGeneral(view.YMin(), 15));
        _lbYMax->SetCaption(FormatGeneral(view.YMax(), 15));
    } else {
        // Fifteen digits no longer tell the bounds apart: each gets the
        // digits the pixel spacing needs (all of them in its tooltip).
        const int digits = view.CenterDigits(DSMandel.ImageWidth, 15);
        const auto bound = [&](TvkLabel* label, const TBigFloat& centre, const TBigFloat& side,
                               double half) {
            const QString text =
                FormatBig(centre.Plus(side.Times(half)), digits, UserDecimalSeparator());
            label->SetCaption(text);
            label->setToolTip(text);
        };
        bound(_lbXmin, view.CenterX(), view.Width(), -0.5);
        bound(_lbXMax, view.CenterX(), view.Width(), 0.5);
        bound(_lbYMin, view.CenterY(), view.Height(), -0.5);
        bound(_lbYMax, view.CenterY(), view.Height(), 0.5);
    }
    _lbSize->SetCaption(QStringLiteral("%1x%2").arg(DSMandel.ImageWidth).arg(DSMandel.ImageHeight));
    // The guard keeps UpdatingMaxIter set until the method returns, which covers the setText
    // below.
    TFlagGuard updating(UpdatingMaxIter);
    edMaxIter->setText(IntText(DSMandel.MaxIter()));
}

// With a count of 250 and a percent of 12.5, this gives "250 (12.50%)". The decimal separator
// comes from the default locale, and no group separators are added.
QString TFrmMandelBrot::ShareText(int32_t count, double percent) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("%1 (%2%)").arg(count).arg(locale.toString(percent, 'f', 2));
}

// The milliseconds are padded to four digits, so 12345 ms reads "12:0345".
QString TFrmMandelBrot::ImageDurationText(int64_t milliseconds) {
    return QStringLiteral("%1:%2")
        .arg(milliseconds / 1000)
        .arg(milliseconds % 1000, 4, 10, QLatin1Char('0'));
}

QString TFrmMandelBrot::MovieLengthText(int64_t frames, int frameTime) {
    // Without a positive frame time there is no length, and the result is empty.
    if (frameTime <= 0) {
        return QString();
    }
    // Negative frame counts count as zero. For example, 250 frames at 40 ms make 10000 ms.
    const int64_t milliseconds = std::max<int64_t>(0, frames) * frameTime;
    // Under a minute the length is shown in seconds with two decimals, so 10000 ms reads "10.00
    // s". From a minute up it is rounded to the nearest second: 90500 ms becomes 91 s.
    if (milliseconds < 60000) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(milliseconds / 1000.0, 'f', 2) + QStringLiteral(" s");
    }
    return FormatDuration((milliseconds + 500) / 1000);
}

QString TFrmMandelBrot::FrameCountText(int32_t frames, int frameTime, int64_t seconds) {
    if (frameTime <= 0) {
        // No movie length without a frame time.
        return QStringLiteral("%1 - [%2]").arg(QString::number(frames), FormatDuration(seconds));
    }
    return QStringLiteral("%1 - %2 [%3]")
        .arg(QString::number(frames), MovieLengthText(frames, frameTime), FormatDuration(seconds));
}

// The labels come from the caption list: one substitution pass, so that a
// "%" in a translation stays as it is.
QString TFrmMandelBrot::FrameCountHint(int32_t frames, int frameTime, int64_t seconds) {
    // Each label is followed by its value, with lines separated by CR LF. Without a frame time the
    // movie duration line is left out.
    if (frameTime <= 0) {
        return QStringLiteral("%1 : %2 \r\n%3 : %4")
            .arg(vkString(idxFrameCount), QString::number(frames), vkString(idxEstimatedTime),
                 FormatDuration(seconds));
    }
    return QStringLiteral("%1 : %2 \r\n%3 : %4\r\n%5 : %6")
        .arg(vkString(idxFrameCount), QString::number(frames), vkString(idxMovieDuration),
             MovieLengthText(frames, frameTime), vkString(idxEstimatedTime),
             FormatDuration(seconds));
}

void TFrmMandelBrot::DSMandelFinish(QObject*) {
    // A finish that arrives while the window is being destroyed leaves the widgets alone.
    if (FDestroying) {
        return;
    }
    const TDSStatistic& s = *DSMandel.Statistic;
    const int32_t points = s.PointCount();
    _lbNbPoint->SetCaption(IntText(points));
    // The progressive bar follows the frame index out of the frame count, even when the run has
    // not finished.
    ProgressiveBar->setMaximum(s.FrameCount);
    ProgressiveBar->setValue(s.FrameIndex);
    _lbComputeMode->SetCaption(EnumName<TdsComputeMode>(s.ComputeMode()));
    // Beyond 64 bits the zoom level reads in scientific notation.
    if (s.ZoomLevel() == INT64_MAX) {
        // For example, a level of 20.3 splits into exponent 20 and mantissa 10^0.3, which is about
        // 2.
        const double level = s.ZoomLevelLog10();
        const double exponent = std::floor(level);
        _lbZoomFactor->SetCaption(FormatGeneral(Extended(std::pow(10.0, level - exponent)), 3) +
                                  QLatin1Char('E') +
                                  QString::number(static_cast<qint64>(exponent)));
    } else {
        _lbZoomFactor->SetCaption(IntText(s.ZoomLevel()));
    }
    // Durations, iteration figures and shares are only shown once the statistic reports Finished.
    // Until then the labels keep their earlier text.
    if (s.Finished) {
        // A zoom to the border shows the whole sequence's duration in whole seconds. Any other
        // mode shows the last image's time in milliseconds.
        if (DSMandel.ZoomMode == zmToBorder) {
            _lbDuration->SetCaption(FormatDuration(s.SequenceDuration / 1000));
        } else {
            _lbDuration->SetCaption(ImageDurationText(s.Duration));
        }
        // With no points the divisor is 1, so every share reads 0.00% instead of being divided by
        // zero.
        const double total = points > 0 ? points : 1;
        _lbGuess->SetCaption(ShareText(s.GuessedCount, s.GuessedCount * 100.0 / total));
        _lbIterMin->SetCaption(IntText(s.MinIteration));
        _lbIterMax->SetCaption(IntText(s.MaxIteration));
        _lbIterAverage->SetCaption(IntText(s.AverageIteration()));
        _lbSpeed->SetCaption(IntText(s.Speed()));
        _lbDiverge->SetCaption(ShareText(s.OutsideCount, s.OutsideCount / total * 100));
        _lbDivergeIter->SetCaption(ShareText(s.InsideCount(), s.InsideCount() / total * 100));
        _lbDivergeBuf->SetCaption(ShareText(s.LoopCount, s.LoopCount / total * 100));
        // AviBitrate is passed as the frame time. The settings table stores it the same way.
        if (DSMandel.ZoomMode == zmNormal) {
            const int32_t n = s.FrameCountToBorder();
            const int64_t t = s.BorderMovieTime();
            _lbFrameCount->SetCaption(FrameCountText(n, DSMandel.AviBitrate, t));
            _lbFrameCount->setToolTip(FrameCountHint(n, DSMandel.AviBitrate, t));
        }
    }
    // The direction box is synchronised on every finish, including unfinished ones.
    cbZoomDirection->setCurrentIndex(DSMandel.ZoomDirection);
}

// --- read-outs of the status bar ---

QString TFrmMandelBrot::PointText(const TDSView& view, int width, int height, int x, int y) {
    // Pixel i of n lies at i / (n - 1) of the side.
    const auto along = [](const TBigFloat& centre, const TBigFloat& side, int at, int n) {
        // For a width of 5, pixel 0 maps to centre − 0.5·side, pixel 2 to the centre and pixel 4
        // to centre + 0.5·side. A one-pixel side uses divisor 1.
        return centre.Plus(side.Times(double(at) / double(std::max(n - 1, 1)) - 0.5));
    };
    // The precision is taken from the longer side, with 6 digits where the toolbar asks for 15.
    const int digits = view.CenterDigits(std::max(width, height), 6);
    const QChar point = UserDecimalSeparator();
    return vkString(idxPointerPosition)
        .arg(FormatBig(along(view.CenterX(), view.Width(), x, width), digits, point),
             FormatBig(along(view.CenterY(), view.Height(), y, height), digits, point));
}

QString TFrmMandelBrot::MagnificationText(const TDSView& view, int width, int height) {
    // Against the width of the whole set at start in a picture of that shape.
    const double log10 =
        (HomeView(width, height).Width().ToFloatExp().Log2() - view.Width().ToFloatExp().Log2()) *
        std::log10(2.0);
    // Below 10^6 the value is written out in full: 3 gives "1000". A view wider than home has a
    // negative log and gets 3 significant digits, so −0.3 gives "0.501".
    if (log10 < 6) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(std::pow(10.0, log10), 'g', log10 < 0 ? 3 : 4);
    }
    const double exponent = std::floor(log10);
    double mantissa = std::pow(10.0, log10 - exponent);
    qint64 e = static_cast<qint64>(exponent);
    // This carry stops a mantissa that rounds to 10 at three digits. For example, 6.99999 gives
    // 9.9998, which becomes 0.99998 with exponent 7.
    if (std::round(mantissa * 100) >= 1000) {
        mantissa /= 10;
        ++e;
    }
    return FormatGeneral(Extended(mantissa), 3) + QLatin1Char('E') + QString::number(e);
}

void TFrmMandelBrot::ShowPointer(const QPoint& at) {
    // A position off the picture, including one just past its last column or row, blanks the label
    // with a single space.
    if (at.x() < 0 || at.y() < 0 || at.x() >= DSMandel.ImageWidth ||
        at.y() >= DSMandel.ImageHeight) {
        _lbPointer->setText(QStringLiteral(" "));
        return;
    }
    _lbPointer->setText(
        PointText(DSMandel.View(), DSMandel.ImageWidth, DSMandel.ImageHeight, at.x(), at.y()));
}

void TFrmMandelBrot::ShowMagnification() {
    _lbMagnification->setText(
        vkString(idxMagnification)
            .arg(MagnificationText(DSMandel.View(), DSMandel.ImageWidth, DSMandel.ImageHeight)));
}
