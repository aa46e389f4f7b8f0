#pragma once

// Running the renderer that was built with the tests, as a user would.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct RenderResult {
    int exitCode = -1; // -2: it did not end normally
    QByteArray out, err;
};

inline RenderResult Render(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(MANDELBROT_RENDER), args);
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
