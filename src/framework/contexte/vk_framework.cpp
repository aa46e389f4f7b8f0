#include "vk_framework.h"

#include "vk_contexte.h"
#include "vk_language.h"
#include "vk_str.h"
#include "vk_stringlist.h"

TvkFramework::TvkFramework(const QString& configFolder, const QString& systemLanguage) {
    delete GlobalStrings;
    GlobalStrings = new TvkStringList;
    GlobalContexte = nullptr;
    new TvkContexte(configFolder); // registers itself as GlobalContexte
    GlobalLanguage = nullptr;
    new TvkLanguage(systemLanguage); // registers itself as GlobalLanguage
    vkRegisterFrameworkStrings();
}

TvkFramework::~TvkFramework() {
    delete GlobalLanguage;
    delete GlobalContexte;
    delete GlobalStrings;
    GlobalStrings = nullptr;
}
