// mandelbrot-render: one picture of the explorer's engine, without a window.

#include "dsmandel.h"
#include "dsscript.h"
#include "renderoptions.h"
#include "vk_tools.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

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

struct ComputedView {
    bool Valid = false;
    Extended XMin = 0, XMax = 0, YMin = 0, YMax = 0;
    int Width = 0, Height = 0, MaxIter = 0;
    static ComputedView Of(const TDSMandel& v) {
        return {true, v.XMin, v.XMax, v.YMin, v.YMax, v.ImageWidth, v.ImageHeight, v.MaxIter()};
    }
    friend bool operator==(const ComputedView&, const ComputedView&) = default;
};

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
    // Everything printed and written uses "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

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
        view.MaxIterAuto = options.AutoMaxIter;
        view.ComputeMode = options.Compute;
        view.SetPalette(options.Palette);
        ApplyView(view, options);
        view.SetMaxIter(options.MaxIter);

        // The view being computed, taken when a picture starts; it becomes
        // the last computed one when that picture finishes (a sequence has
        // already moved the view on by then).
        ComputedView computing, computed;
        QString failure;
        QEventLoop loop;
        auto quitWhenIdle = [&] {
            if (view.Mode() == mbIdle && !view.Playing) {
                loop.quit();
            }
        };
        QObject::connect(&view, &TDSMandel::OnStart, &loop,
                         [&] { computing = ComputedView::Of(view); });
        QObject::connect(&view, &TDSMandel::OnFinish, &loop, [&] {
            computed = computing;
            // Decide once the end of the picture has been handled in full.
            QTimer::singleShot(0, &loop, quitWhenIdle);
        });
        QObject::connect(&view, &TDSMandel::OnError, &loop, [&](const QString& message) {
            failure = message;
            loop.quit();
        });
        auto lineError = [&](const QString& message) {
            return QStringLiteral("%1:%2: %3")
                .arg(options.Recording)
                .arg(view.ScriptIndex + 1)
                .arg(message);
        };

        if (!options.Recording.isEmpty()) {
            view.EvalStrings = LoadScriptLines(options.Recording);
            try {
                view.RunScript();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "mandelbrot-render: %s\n",
                             qPrintable(lineError(QString::fromStdString(e.what()))));
                return 1;
            }
            if (view.Mode() == mbRendering || view.Playing) {
                loop.exec();
            }
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(lineError(failure)));
                return 1;
            }
        }
        if (!computed.Valid || !(computed == ComputedView::Of(view))) {
            view.Start();
            loop.exec();
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "mandelbrot-render: %s\n", qPrintable(failure));
                return 1;
            }
        }
        if (!options.Output.isEmpty()) {
            view.SaveImage(options.Output);
        }
        if (options.Stats) {
            std::printf("%s\n", qPrintable(StatsJson(view)));
        }
        if (options.PrintView) {
            view.StoreView();
            for (const QString& line : view.EvalStrings) {
                std::printf("%s\n", qPrintable(line));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mandelbrot-render: %s\n", e.what());
        return 1;
    }
    return 0;
}
