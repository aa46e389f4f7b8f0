/*
 * Sets up the framework's globals in a fixed order and tears them down in the reverse order. Each
 * global pointer is reset before its object is created, so that the new object registers itself as
 * the global one. The tool-tip filter is created and installed only when an application object
 * exists.
 */
#include "vk_framework.h"

#include "vk_contexte.h"
#include "vk_language.h"
#include "vk_plaintext.h"
#include "vk_str.h"
#include "vk_stringlist.h"

#include <QCoreApplication>

TvkFramework::TvkFramework(const QString& configFolder, const QString& systemLanguage) {
    delete GlobalStrings;
    GlobalStrings = new TvkStringList;
    GlobalContexte = nullptr;
    new TvkContexte(configFolder); // registers itself as GlobalContexte
    GlobalLanguage = nullptr;
    new TvkLanguage(systemLanguage); // registers itself as GlobalLanguage
    vkRegisterFrameworkStrings();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        FPlainToolTips = std::make_unique<TvkPlainToolTips>();
        app->installEventFilter(FPlainToolTips.get());
    }
}

TvkFramework::~TvkFramework() {
    FPlainToolTips.reset(); // leaves the application's filters with it
    delete GlobalLanguage;
    delete GlobalContexte;
    delete GlobalStrings;
    GlobalStrings = nullptr;
}
