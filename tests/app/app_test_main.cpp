// GoogleTest main for widget tests: the program's application object on the
// offscreen platform, with one screen of 1920 x 1200 (the platform's own
// screen of 800 x 800 has no room for the larger screen-size presets beside
// the docked toolbar).
#include "mb_application.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir platform;
    const QByteArray given = qgetenv("QT_QPA_PLATFORM");
    if (given.isEmpty() || given == "offscreen") {
        const QString config = platform.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (platform.isValid() && file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920,)"
                       R"( "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    TMandelApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
