/*
 * Picks the default folder for recordings from the program's folder or the documents folder, with
 * an override kept in a function-local static that RecordingFolder consults first.
 */
#include "mb_recordingfolder.h"

#include "vk_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString& FolderOverride() {
    static QString folder;
    return folder;
}
} // namespace

QString RecordingFolderFor(const QString& applicationFolder, const QString& documentsFolder) {
    const QFileInfo languages(QDir(applicationFolder).filePath(QStringLiteral("Languages")));
    if (languages.isDir() && languages.isWritable()) {
        return QDir::cleanPath(QDir(applicationFolder).filePath(QStringLiteral("Recording")));
    }
    return QDir::cleanPath(QDir(documentsFolder).filePath(QStringLiteral("Mandelbrot/Recording")));
}

QString RecordingFolder() {
    // A non-empty override wins and is returned already cleaned by SetRecordingFolder.
    if (!FolderOverride().isEmpty()) {
        return FolderOverride();
    }
    return RecordingFolderFor(ApplicationFolder(),
                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void ForceFolder(const QString& folder) {
    // An empty name is refused before mkpath is called; mkpath succeeds when the folder already
    // exists.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        throw EToolsError(QStringLiteral("Unable to create the folder \"%1\".")
                              .arg(QDir::toNativeSeparators(folder)));
    }
}

QString ForceRecordingFolder() {
    const QString folder = RecordingFolder();
    ForceFolder(folder);
    return folder;
}

void SetRecordingFolder(const QString& folder) {
    FolderOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString InRecordingFolder(const QString& fileName) {
    // Empty and absolute names come back untouched; a relative one such as "a/../b.avi" becomes
    // "<folder>/b.avi" after cleanPath.
    if (fileName.isEmpty() || !QFileInfo(fileName).isRelative()) {
        return fileName;
    }
    return QDir::cleanPath(QDir(RecordingFolder()).filePath(fileName));
}
