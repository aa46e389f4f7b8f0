/*
 * Reads language and about files into text, tolerating a byte order mark and 8-bit code pages,
 * splits them into lines, and writes lines back as UTF-8 through SaveFileData, turning any failure
 * into EToolsError.
 */
#include "vk_textfile.h"

#include "vk_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtDebug>

QString vkReadTextFile(const QString& fileName, bool* ok) {
    // Cleared first so that every early return reports failure.
    if (ok) {
        *ok = false;
    }
    QFile file(fileName);
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        return QString();
    }
    if (info.size() > kMaxTextFileSize) {
        qWarning().noquote() << QStringLiteral("\"%1\" is ignored: at %2 bytes it is too large "
                                               "for a language or about file.")
                                    .arg(QDir::toNativeSeparators(fileName))
                                    .arg(info.size());
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return QString();
    }
    // Dropping the UTF-8 byte order mark keeps it out of the first line's name.
    if (data.startsWith("\xEF\xBB\xBF")) {
        data.remove(0, 3);
    }
    // Success means the bytes were read; a fallback decoding below still counts as success.
    if (ok) {
        *ok = true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    // One invalid byte anywhere makes the whole file be decoded again as Windows-1252.
    if (!utf8.hasError()) {
        return text;
    }
    QStringDecoder legacy("windows-1252");
    if (legacy.isValid()) {
        return legacy(data);
    }
    return QString::fromLatin1(data);
}

QStringList vkReadTextLines(const QString& fileName, bool* ok) {
    const QString text = vkReadTextFile(fileName, ok);
    // An empty file would otherwise split into one empty line.
    if (text.isEmpty()) {
        return QStringList();
    }
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    // For example "a\r\nb\r\n" splits into "a", "b" and "", and the last is dropped.
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void vkWriteTextLines(const QString& fileName, const QStringList& lines) {
    QByteArray data;
    for (const QString& line : lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    QString reason;
    if (SaveFileData(fileName, data, &reason) != TSaveFailure::None) {
        throw EToolsError(QStringLiteral("Cannot write \"%1\": %2")
                              .arg(QDir::toNativeSeparators(fileName), reason));
    }
}
