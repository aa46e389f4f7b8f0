#pragma once

#include <QString>

// Where recordings, pictures and movies go by default. Beside the program
// when it runs from a folder of its own (a writable "Languages" folder stands
// beside it, as in the build tree); otherwise under the user's documents, in
// Mandelbrot/Recording.
QString RecordingFolderFor(const QString& applicationFolder, const QString& documentsFolder);

// The folder for this run (or the one set by SetRecordingFolder), without a
// trailing separator. Nothing is created.
QString RecordingFolder();

// The folder, created with any missing parents. Raises EToolsError when it
// cannot be created.
QString ForceRecordingFolder();

// Replaces the folder for this run (tests); empty restores the rule.
void SetRecordingFolder(const QString& folder);

// Creates a folder with any missing parents; raises EToolsError when it
// cannot.
void ForceFolder(const QString& folder);

// A name without a folder (or relative) taken inside the recording folder;
// an absolute path is returned unchanged.
QString InRecordingFolder(const QString& fileName);
