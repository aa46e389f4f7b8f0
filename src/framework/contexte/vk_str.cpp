#include "vk_str.h"

#include "vk_stringlist.h"

int idxLanguageToAdd = -1;
int idxName = -1;
int idxAbout = -1;
int idxEditAboutFile = -1;
int idxOK = -1;
int idxCancel = -1;
int idxAdd = -1;
int idxDelete = -1;
int idxReplace = -1;

void vkRegisterFrameworkStrings() {
    // The order is the files' key order: never change it.
    idxLanguageToAdd = GlobalStrings->Add(QStringLiteral("Language to add"));
    idxName = GlobalStrings->Add(QStringLiteral("Name :"));
    idxAbout = GlobalStrings->Add(QStringLiteral("About"));
    idxEditAboutFile = GlobalStrings->Add(QStringLiteral("Edit about file"));
    // Read by no window, but they hold their indices and the application's.
    idxOK = GlobalStrings->Add(QStringLiteral("OK"));
    idxCancel = GlobalStrings->Add(QStringLiteral("Cancel"));
    idxAdd = GlobalStrings->Add(QStringLiteral("Add"));
    idxDelete = GlobalStrings->Add(QStringLiteral("Delete"));
    idxReplace = GlobalStrings->Add(QStringLiteral("Replace"));
}
