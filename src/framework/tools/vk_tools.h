#pragma once

#include <QIODevice>
#include <QMetaEnum>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

// Small stateless routines shared by the engine and the framework. Routines
// that need widgets (ConfirmBox) live in the framework library.

class EToolsError : public std::runtime_error {
public:
    explicit EToolsError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// Folder of the program file, with a trailing separator.
QString ApplicationFolder();

// Text for a shell-open result code; empty for codes it does not know.
QString ShellErrorText(int code);

// Opens Path with the desktop's default application. Raises EToolsError with
// the text of the matching failure.
void ShellOpenFile(const QString& path);

// Copies (recursively for folders) or deletes a file or folder. Failure is
// reported through the result only. A copy replaces an existing target only
// once it is complete, so a failed copy leaves the old file intact.
bool CopyFiles(const QString& from, const QString& to, bool showProgress = false,
               bool confirm = false);
bool DeleteFiles(const QString& path, bool showProgress = false, bool confirm = false);

// Path with a separator appended when it does not already end with one.
QString AddBackslash(const QString& path);

// Reads a number with either "," or "." as decimal separator; any failure
// gives the default.
double TextToFloat(const QString& text, double defaultValue);

// "m:ss" up to one hour (inclusive), "h:mm:ss" beyond.
QString FormatDuration(int64_t seconds);

// The folder for temporary files, with a trailing separator.
QString TempFolder();

// a..z become A..Z; everything else is returned unchanged.
QChar UpCaseChar(QChar c);

// Member names of an enumeration for every ordinal from its lowest to its
// highest value (entry i has ordinal lowest + i). A null list is left alone.
void FillEnumNames(const QMetaEnum& enumType, QStringList* strings);
QString EnumName(const QMetaEnum& enumType, int value);

template <typename E> QString EnumName(E value) {
    return EnumName(QMetaEnum::fromType<E>(), static_cast<int>(value));
}

// Left <= x < Right and Top <= y < Bottom: right and bottom edges excluded.
// The rectangle's Right and Bottom are exclusive coordinates here.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};
bool PointInRect(int x, int y, const TRect& rect);

// Loads a bitmap file and writes it as a baseline JPEG at quality 90. The
// target is replaced only when the whole file has been written.
void BmpFileToJpeg(const QString& bmpFile, const QString& jpegFile);

// Writes all of data to an unbuffered device; a short write is tried again,
// so that a failure carries the system's reason (disk full, file too large)
// in the device's error string.
bool WriteFully(QIODevice& device, const QByteArray& data);

// Writes data to fileName through a temporary file in the same folder that
// replaces it only when everything was written, so that a failure leaves the
// earlier file as it was. Returns what went wrong (the file could not be
// created, or not written) with the system's reason; None on success.
enum class TSaveFailure { None, Create, Write };
TSaveFailure SaveFileData(const QString& fileName, const QByteArray& data, QString* reason);
// The same, raising EToolsError "Cannot create/write "<file>": <reason>".
void SaveFileDataOrThrow(const QString& fileName, const QByteArray& data);
