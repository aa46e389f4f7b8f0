#pragma once

#include <QString>
#include <QStringList>

#include <QtGlobal>

// Larger files are not language or about files: they are ignored (with a
// warning) instead of being loaded into memory.
constexpr qint64 kMaxTextFileSize = 16 * 1024 * 1024;

// Language and about files are UTF-8. Older files in an 8-bit code page are
// still read: bytes that are not valid UTF-8 are taken as Windows-1252 (or
// Latin-1 where that codec is not available). A missing, unreadable or
// oversized file gives ok == false and an empty text.
QString vkReadTextFile(const QString& fileName, bool* ok = nullptr);
// Lines split at CR LF, LF or CR; no empty last line for a final line end.
QStringList vkReadTextLines(const QString& fileName, bool* ok = nullptr);
// Writes UTF-8 lines ending with CR LF through a temporary file renamed over
// the target. Raises EToolsError with the reason when that fails; the old
// file is then untouched.
void vkWriteTextLines(const QString& fileName, const QStringList& lines);
