/*
 * Gathers file and text helpers used across the framework. File writes go through QSaveFile, so a
 * target is replaced only when the whole new content was written: SaveFileData writes unbuffered
 * through WriteFully and then commits, SaveFileDataOrThrow and BmpFileToJpeg turn its failures
 * into EToolsError, and copyOneFile does the same for the copies made by CopyFiles. ShellOpenFile
 * checks the file itself before handing it to the desktop services and picks one ShellErrorText
 * message for each failure. The rest turn numbers, durations, enum keys and paths into text, with
 * folder paths always ending in a separator.
 */
#include "vk_tools.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cmath>

QString ApplicationFolder() {
    // The current folder is the fallback when no application object exists yet.
    QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(QDir::toNativeSeparators(dir));
}

QString ShellErrorText(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("The operating system is out of memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied access to the specified file.");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).");
    case 26:
        return QStringLiteral("A sharing violation occurred.");
    case 27:
        return QStringLiteral("The filename association is incomplete or invalid.");
    case 28:
        return QStringLiteral(
            "The DDE transaction could not be completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not be completed because other DDE "
                              "transactions were being processed.");
    case 31:
        return QStringLiteral(
            "There is no application associated with the given filename extension.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found.");
    default:
        // Any code not listed gives an empty text.
        return QString();
    }
}

void ShellOpenFile(const QString& path) {
    // The desktop services tell apart only the failures we can check first.
    QFileInfo info(path);
    if (!info.exists()) {
        // An existing folder means only the file is missing (text 2); otherwise the path itself is
        // missing (text 3).
        throw EToolsError(ShellErrorText(info.dir().exists() ? 2 : 3));
    }
    if (!info.isReadable()) {
        throw EToolsError(ShellErrorText(5));
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) {
        // A failed open is always reported as a missing association, since the desktop services
        // give no reason.
        throw EToolsError(ShellErrorText(31));
    }
}

// Copies one file so that an existing target is replaced only once the copy is
// complete: a failed copy leaves the old target as it was.
static bool copyOneFile(const QString& from, const QString& target) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The target's folder is created first, since QSaveFile does not create folders.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // Commit replaces the target; before this point every failure leaves the old file untouched.
    return out.commit();
}

static bool copyRecursively(const QString& from, const QString& to) {
    QFileInfo src(from);
    if (src.isDir()) {
        if (!QDir().mkpath(to)) {
            return false;
        }
        QDir dir(from);
        const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
        for (const QFileInfo& e : entries) {
            if (!copyRecursively(e.absoluteFilePath(), QDir(to).filePath(e.fileName()))) {
                // The first failure stops the copy, and whatever was already copied stays in
                // place.
                return false;
            }
        }
        return true;
    }
    QString target = to;
    // A file copied onto an existing folder lands inside it under its own name.
    if (QFileInfo(to).isDir()) {
        target = QDir(to).filePath(src.fileName());
    }
    // A target that does not exist has an empty canonical path and cannot match the existing
    // source.
    if (QFileInfo(target).canonicalFilePath() == src.canonicalFilePath()) {
        return true; // copying a file onto itself would truncate it
    }
    return copyOneFile(from, target);
}

bool CopyFiles(const QString& from, const QString& to, bool, bool) {
    if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from)) {
        return false;
    }
    return copyRecursively(from, to);
}

bool DeleteFiles(const QString& path, bool, bool) {
    if (path.isEmpty()) {
        return false;
    }
    QFileInfo info(path);
    // A link to a folder goes to QFile::remove, so only the link is removed and the folder it
    // points to is left as it is.
    if (info.isDir() && !info.isSymLink()) {
        return QDir(path).removeRecursively();
    }
    return QFile::remove(path);
}

QString AddBackslash(const QString& path) {
    const QChar sep = QDir::separator();
    // A path ending in either the native separator or '/' is returned unchanged; an empty path
    // gives the separator alone.
    if (path.endsWith(sep) || path.endsWith(QLatin1Char('/'))) {
        return path;
    }
    return path + sep;
}

double TextToFloat(const QString& text, double defaultValue) {
    QLocale locale;
    // A thousands separator is not a number here: "1,000.5" has two decimal
    // separators after the replacement and must give the default.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    const QString sep = locale.decimalPoint();
    QString t = text;
    // Both ',' and '.' become the locale's decimal point, so "3,5" and "3.5" both read as 3.5 in
    // any locale.
    t.replace(QLatin1Char(','), sep);
    t.replace(QLatin1Char('.'), sep);
    bool ok = false;
    const double value = locale.toDouble(t.trimmed(), &ok);
    // "inf" and "nan" are not numbers a user or a settings file means.
    return ok && std::isfinite(value) ? value : defaultValue;
}

// "%2.2d": at least two digits, the sign in front of them.
static QString twoDigits(int64_t value) {
    // The negation is done unsigned, so the smallest int64 value gets its magnitude without
    // overflow.
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const QString digits = QString::number(magnitude).rightJustified(2, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString FormatDuration(int64_t seconds) {
    // Up to one hour gives minutes and seconds, 3600 giving "60:00"; above it, 3661 gives
    // "1:01:01".
    if (seconds <= 3600) {
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(twoDigits((seconds % 3600) / 60), twoDigits(seconds % 60));
}

QString TempFolder() {
    return AddBackslash(QDir::toNativeSeparators(QDir::tempPath()));
}

QChar UpCaseChar(QChar c) {
    // Only ASCII letters change; 'é' is returned as it is.
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
        return QChar(c.unicode() - 'a' + 'A');
    }
    return c;
}

void FillEnumNames(const QMetaEnum& enumType, QStringList* strings) {
    if (!strings) {
        return;
    }
    strings->clear();
    const int count = enumType.keyCount();
    if (count == 0) {
        return;
    }
    // Every value from the lowest to the highest is listed, and gaps get their number: values 0
    // and 2 give the key for 0, "1" and the key for 2.
    int low = enumType.value(0);
    int high = low;
    for (int i = 1; i < count; ++i) {
        low = std::min(low, enumType.value(i));
        high = std::max(high, enumType.value(i));
    }
    for (int value = low; value <= high; ++value) {
        strings->append(EnumName(enumType, value));
    }
}

QString EnumName(const QMetaEnum& enumType, int value) {
    const char* key = enumType.valueToKey(value);
    return key ? QString::fromLatin1(key) : QString::number(value);
}

bool PointInRect(int x, int y, const TRect& rect) {
    // Right and Bottom are excluded, so a 10-wide rect starting at 0 holds x from 0 to 9.
    return rect.Left <= x && x < rect.Right && rect.Top <= y && y < rect.Bottom;
}

void BmpFileToJpeg(const QString& bmpFile, const QString& jpegFile) {
    QImageReader reader(bmpFile, "bmp");
    QImage image = reader.read();
    if (image.isNull()) {
        throw EToolsError(QStringLiteral("Cannot read the picture \"%1\": %2")
                              .arg(bmpFile, reader.errorString()));
    }
    // JPEG has no alpha; drop it rather than let the encoder guess.
    image = image.convertToFormat(QImage::Format_RGB32);
    // Encoded in memory first: the JPEG encoder does not notice a write the
    // disk cuts short, and a buffered save file would commit the truncated
    // file as a success. Unbuffered writes show every short write.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality 90 on Qt's 0 to 100 scale.
    writer.setQuality(90);
    if (!writer.write(image)) {
        throw EToolsError(
            QStringLiteral("Cannot write \"%1\": %2").arg(jpegFile, writer.errorString()));
    }
    SaveFileDataOrThrow(jpegFile, jpeg);
}

void SaveFileDataOrThrow(const QString& fileName, const QByteArray& data) {
    QString reason;
    switch (SaveFileData(fileName, data, &reason)) {
    case TSaveFailure::None:
        return;
    case TSaveFailure::Create:
        throw EToolsError(QStringLiteral("Cannot create \"%1\": %2").arg(fileName, reason));
    case TSaveFailure::Write:
        throw EToolsError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, reason));
    }
}

// Loops because one write may take fewer bytes than offered; a write of zero counts as failure so
// the loop cannot spin forever.
bool WriteFully(QIODevice& device, const QByteArray& data) {
    for (qsizetype done = 0; done < data.size();) {
        const qint64 n = device.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

TSaveFailure SaveFileData(const QString& fileName, const QByteArray& data, QString* reason) {
    // Unbuffered: a buffered save file loses a write the disk cuts short
    // when it flushes, and would commit the truncated file as a success.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return TSaveFailure::Create;
    }
    if (!WriteFully(file, data) || !file.commit()) {
        *reason = file.errorString();
        // Discards the partly written temporary file so the old target stays.
        file.cancelWriting();
        return TSaveFailure::Write;
    }
    return TSaveFailure::None;
}
