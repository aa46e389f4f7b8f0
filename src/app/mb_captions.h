#pragma once

#include <QString>

// Writes the base caption list (every caption and hint of the main window,
// of its dialogs and the string table, as built) into fileName. Needs the framework
// running with the built-in English texts; raises EToolsError when the
// file cannot be written.
void ExportBaseCaptionList(const QString& fileName);

// The program's hidden switch "--export-captions <folder>": builds the main
// window offscreen with a throw-away settings folder and writes
// <folder>/CaptionList.txt. Returns the process exit code.
int RunCaptionExport(int argc, char** argv, const QString& folder);
