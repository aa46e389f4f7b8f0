// scripts/run, without a display, renders what the window would show at its
// first start instead: the renderer with the arguments of the script's
// FIRST_PICTURE line must give the window's first picture, pixel for pixel
// (view, size, palette and iteration limit of a start with no settings).
#include "windowfixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The words between the parentheses of FIRST_PICTURE=( ... ) in scripts/run.
QStringList FirstPictureArguments() {
    QFile script(QStringLiteral(MANDEL_SOURCE_DIR "/scripts/run"));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QRegularExpression line(QStringLiteral("^FIRST_PICTURE=\\(([^)]*)\\)$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(script.readAll()));
    if (!match.hasMatch())
        return {};
    return match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The window fixture under a name of this file's own (each test file gets
// its own copy of the fixture class).
class FirstPicture : public MainWindow {};

TEST_F(FirstPicture, RunScriptWithoutDisplayRendersIt) {
    const QStringList arguments = FirstPictureArguments();
    ASSERT_FALSE(arguments.isEmpty()) << "scripts/run has no FIRST_PICTURE=(...) line";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("first.png"));
    QProcess render;
    render.start(QStringLiteral(MANDELBROT_RENDER_PROGRAM),
                 arguments + QStringList{QStringLiteral("-o"), file});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();

    Open();
    const QImage shown = form->DSMandel.Image.convertToFormat(QImage::Format_RGB32);
    const QImage rendered = QImage(file).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(rendered.size(), shown.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != rendered.pixel(x, y);
    EXPECT_EQ(differing, 0) << "of " << shown.width() * shown.height() << " pixels";
}

} // namespace
