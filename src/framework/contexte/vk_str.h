#pragma once

// The framework's own texts in the string table, registered first (indices
// 0 to 8) by vkRegisterFrameworkStrings at module start-up.
extern int idxLanguageToAdd; // "Language to add"
extern int idxName;          // "Name :"
extern int idxAbout;         // "About"
extern int idxEditAboutFile; // "Edit about file"
extern int idxOK;            // "OK"
extern int idxCancel;        // "Cancel"
extern int idxAdd;           // "Add"
extern int idxDelete;        // "Delete"
extern int idxReplace;       // "Replace"

void vkRegisterFrameworkStrings();
