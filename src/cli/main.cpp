// mandelbrot-render: one picture of the explorer's engine, without a window.

#include "dsmandel.h"
#include "renderoptions.h"
#include "vk_tools.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <clocale>
#include <cstdio>
#include <exception>

namespace {

QString Ext(Extended v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return QString::fromLatin1(buf);
}

QString StatsJson(const TDSMandel& view) {
    const TDSStatistic& s = *view.Statistic;
    QStringList f;
    auto num = [&](const char* key, qint64 v) {
        f << QStringLiteral("\"%1\": %2").arg(QLatin1String(key)).arg(v);
    };
    auto str = [&](const char* key, const QString& v) {
        f << QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(key), v);
    };
    num("PointCount", s.PointCount());
    num("OutsideCount", s.OutsideCount);
    num("InsideCount", s.InsideCount());
    num("LoopCount", s.LoopCount);
    num("GuessedCount", s.GuessedCount);
    num("HighIterCount", s.HighIterCount);
    num("MinIteration", s.MinIteration);
    num("MaxIteration", s.MaxIteration);
    num("AverageIteration", s.AverageIteration());
    num("IterSum", s.IterSum);
    num("IterTotal", s.IterTotal);
    num("Duration", s.Duration);
    num("Speed", s.Speed());
    str("ComputeMode", EnumName(s.ComputeMode()));
    num("ZoomLevel", s.ZoomLevel());
    num("FrameCountToBorder", s.FrameCountToBorder());
    num("BorderMovieTime", s.BorderMovieTime());
    num("MaxIter", view.MaxIter());
    str("XMin", Ext(view.XMin));
    str("XMax", Ext(view.XMax));
    str("YMin", Ext(view.YMin));
    str("YMax", Ext(view.YMax));
    return QStringLiteral("{") + f.join(QStringLiteral(", ")) + QStringLiteral("}");
}

void ApplyView(TDSMandel& view, const RenderOptions& o) {
    view.SetBounds(0, 0, o.Width, o.Height);
    if (o.CenterX || o.ViewWidth) {
        const Extended cx = o.CenterX ? *o.CenterX : view.CenterX();
        const Extended cy = o.CenterY ? *o.CenterY : view.CenterY();
        const Extended w = o.ViewWidth ? *o.ViewWidth : view.XMax - view.XMin;
        const Extended h = w * o.Height / o.Width;
        view.XMin = cx - w / 2;
        view.XMax = cx + w / 2;
        view.YMin = cy - h / 2;
        view.YMax = cy + h / 2;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Everything printed uses "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    RenderOptions options;
    try {
        options = ParseRenderOptions(app.arguments().mid(1));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(e.Message));
        return 2;
    }
    if (options.Help) {
        std::fputs(qPrintable(RenderUsage()), stdout);
        return 0;
    }
    if (!kHasExtendedPrecision) {
        std::fprintf(stderr, "mandelbrot-render: warning: this build has no 80-bit extended "
                             "type; extended computations use the widest type available\n");
    }

    try {
        TDSMandel view;
        view.RefreshMode = rmTimer;
        view.IncrementMode = imBitmap;
        view.MaxIterAuto = false;
        view.ComputeMode = options.Compute;
        view.SetPalette(options.Palette);
        ApplyView(view, options);
        view.SetMaxIter(options.MaxIter);

        QEventLoop loop;
        bool finished = false;
        QObject::connect(&view, &TDSMandel::OnFinish, &loop, [&] {
            finished = true;
            loop.quit();
        });
        view.Start();
        if (!finished) {
            loop.exec();
        }
        if (!options.Output.isEmpty()) {
            view.SaveImage(options.Output);
        }
        if (options.Stats) {
            std::printf("%s\n", qPrintable(StatsJson(view)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 1;
    }
    return 0;
}
