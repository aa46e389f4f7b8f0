// GoogleTest main of the fault tests: the program's application object on the
// offscreen platform. Qt's own event dispatcher instead of GLib's: the tests
// fork, and GLib's main context does not expect to live on in a child.
#include "mb_application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_NO_GLIB", "1");
    TMandelApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
